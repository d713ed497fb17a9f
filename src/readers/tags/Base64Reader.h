#pragma once
// Base64 decoded a piece at a time, straight into the caller's memory: a picture block
// in a comment (METADATA_BLOCK_PICTURE) is decoded once, its header into small fields
// and its picture bytes into the picture's own buffer, with no copy of the whole block.
// It decodes as QByteArray::fromBase64 does with its default options: characters
// outside the alphabet ('=' and line breaks among them) are skipped.

#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace tagio {

class Base64Reader
{
public:
    explicit Base64Reader(QByteArrayView text) : m_at(text.data()), m_end(text.data() + text.size())
    {
    }

    // Decodes up to `count` bytes into `out`; fewer when the text ends first.
    qsizetype read(char *out, qsizetype count)
    {
        qsizetype done = 0;
        const auto &table = values();
        while (done < count) {
            // Whole groups of four characters while no bits are pending.
            if (m_bits == 0) {
                while (count - done >= 3 && m_end - m_at >= 4) {
                    const auto *p = reinterpret_cast<const unsigned char *>(m_at);
                    const std::uint32_t a = table[p[0]], b = table[p[1]], c = table[p[2]],
                                        d = table[p[3]];
                    if ((a | b | c | d) & kSkip)
                        break;
                    const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
                    out[done] = char(group >> 16);
                    out[done + 1] = char(group >> 8);
                    out[done + 2] = char(group);
                    done += 3;
                    m_at += 4;
                }
                if (done == count)
                    break;
            }
            // One character at a time: a skipped one, pending bits or the last bytes.
            if (m_at == m_end)
                break;
            const std::uint32_t value = table[static_cast<unsigned char>(*m_at++)];
            if (value & kSkip)
                continue;
            m_buffer = (m_buffer << 6) | value;
            m_bits += 6;
            if (m_bits >= 8) {
                m_bits -= 8;
                out[done++] = char(m_buffer >> m_bits);
                m_buffer &= (1u << m_bits) - 1;
            }
        }
        return done;
    }

    // At least as many bytes as the rest of the text decodes to.
    qsizetype remainingAtMost() const { return (m_end - m_at) * 3 / 4 + 1; }

private:
    static constexpr std::uint8_t kSkip = 0x80;

    static const std::array<std::uint8_t, 256> &values()
    {
        static const std::array<std::uint8_t, 256> table = [] {
            std::array<std::uint8_t, 256> t{};
            t.fill(kSkip);
            const char *alphabet =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            for (std::uint8_t i = 0; i < 64; ++i)
                t[static_cast<unsigned char>(alphabet[i])] = i;
            return t;
        }();
        return table;
    }

    const char *m_at;
    const char *m_end;
    std::uint32_t m_buffer = 0;
    int m_bits = 0;
};

} // namespace tagio
