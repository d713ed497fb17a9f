#pragma once
// Builds binary fixtures byte by byte: integers of either byte order, ID3
// syncsafe integers, padding and raw bytes. Every append returns the builder so
// that calls chain.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace testsupport {

class ByteBuilder
{
public:
    ByteBuilder() = default;
    explicit ByteBuilder(QByteArray start) : m_bytes(std::move(start)) {}

    ByteBuilder &u8(unsigned value);
    ByteBuilder &le16(std::uint16_t value);
    ByteBuilder &le32(std::uint32_t value);
    ByteBuilder &le64(std::uint64_t value);
    ByteBuilder &be16(std::uint16_t value);
    ByteBuilder &be24(std::uint32_t value);
    ByteBuilder &be32(std::uint32_t value);
    ByteBuilder &be64(std::uint64_t value);
    // Four bytes of seven bits each, most significant first (ID3v2 sizes).
    ByteBuilder &syncsafe32(std::uint32_t value);
    // Raw bytes. A plain string literal ends at its first zero byte; write
    // literals with embedded zeros as "a\0b"_ba.
    ByteBuilder &bytes(QByteArrayView data);
    // The text's bytes followed by one zero byte.
    ByteBuilder &zstr(QByteArrayView text);
    // `count` copies of `fill`.
    ByteBuilder &pad(qsizetype count, char fill = 0);
    // Pads with `fill` up to a total size of `size` bytes (nothing when already there).
    ByteBuilder &padTo(qsizetype size, char fill = 0);
    // Overwrites four bytes at `offset` (for size fields known only at the end).
    ByteBuilder &putLe32(qsizetype offset, std::uint32_t value);
    ByteBuilder &putBe32(qsizetype offset, std::uint32_t value);

    qsizetype size() const { return m_bytes.size(); }
    const QByteArray &data() const { return m_bytes; }
    operator QByteArray() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// A RIFF chunk: the four-letter id, the data's size as a little-endian 32-bit integer,
// the data, and a zero byte after data of odd size.
QByteArray riffChunk(const char *id, const QByteArray &data);

// Pseudo-random bytes from a fixed seed, for deterministic fuzz loops.
class SeededBytes
{
public:
    explicit SeededBytes(std::uint32_t seed) : m_state(seed ? seed : 1) {}
    std::uint32_t next();
    std::uint32_t below(std::uint32_t bound) { return bound ? next() % bound : 0; }
    QByteArray bytes(qsizetype count);
    // A copy of `data` with `flips` random bytes replaced.
    QByteArray mutate(QByteArray data, int flips);

private:
    std::uint32_t m_state;
};

} // namespace testsupport
