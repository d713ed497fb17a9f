/*
 * Assembles binary test data in one growing byte array and draws repeatable pseudo-random bytes
 * from a 32-bit state. Wider integers are split in halves down to u8, so the order of the two
 * calls alone decides the byte order. The put functions overwrite instead of appending, so their
 * four bytes must already exist.
 */
#include "support/ByteBuilder.h"

namespace testsupport {

ByteBuilder &ByteBuilder::u8(unsigned value)
{
    m_bytes.append(char(value & 0xff));
    return *this;
}

ByteBuilder &ByteBuilder::le16(std::uint16_t value)
{
    return u8(value).u8(value >> 8);
}

ByteBuilder &ByteBuilder::le32(std::uint32_t value)
{
    return le16(std::uint16_t(value)).le16(std::uint16_t(value >> 16));
}

ByteBuilder &ByteBuilder::le64(std::uint64_t value)
{
    return le32(std::uint32_t(value)).le32(std::uint32_t(value >> 32));
}

ByteBuilder &ByteBuilder::be16(std::uint16_t value)
{
    return u8(value >> 8).u8(value);
}

ByteBuilder &ByteBuilder::be24(std::uint32_t value)
{
    // Bits 24 to 31 are dropped: 0x01020304 appends 02 03 04.
    return u8(value >> 16).u8(value >> 8).u8(value);
}

ByteBuilder &ByteBuilder::be32(std::uint32_t value)
{
    return be16(std::uint16_t(value >> 16)).be16(std::uint16_t(value));
}

ByteBuilder &ByteBuilder::be64(std::uint64_t value)
{
    return be32(std::uint32_t(value >> 32)).be32(std::uint32_t(value));
}

ByteBuilder &ByteBuilder::syncsafe32(std::uint32_t value)
{
    // 300 becomes 00 00 02 2C, as 300 = 2 * 128 + 44. Bits above the 28th are lost.
    return u8((value >> 21) & 0x7f)
        .u8((value >> 14) & 0x7f)
        .u8((value >> 7) & 0x7f)
        .u8(value & 0x7f);
}

ByteBuilder &ByteBuilder::bytes(QByteArrayView data)
{
    m_bytes.append(data);
    return *this;
}

ByteBuilder &ByteBuilder::zstr(QByteArrayView text)
{
    return bytes(text).u8(0);
}

ByteBuilder &ByteBuilder::pad(qsizetype count, char fill)
{
    // The count is negative when padTo gets a buffer already longer than its target.
    if (count > 0)
        m_bytes.append(count, fill);
    return *this;
}

ByteBuilder &ByteBuilder::padTo(qsizetype size, char fill)
{
    return pad(size - m_bytes.size(), fill);
}

ByteBuilder &ByteBuilder::putLe32(qsizetype offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[offset + i] = char((value >> (8 * i)) & 0xff);
    return *this;
}

ByteBuilder &ByteBuilder::putBe32(qsizetype offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[offset + i] = char((value >> (8 * (3 - i))) & 0xff);
    return *this;
}

std::uint32_t SeededBytes::next()
{
    // xorshift32: small, fast and the same on every platform.
    m_state ^= m_state << 13;
    // A nonzero state never becomes zero here, which is why the constructor turns seed 0 into 1.
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

QByteArray SeededBytes::bytes(qsizetype count)
{
    QByteArray out(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        out[i] = char(next() & 0xff);
    return out;
}

QByteArray SeededBytes::mutate(QByteArray data, int flips)
{
    if (data.isEmpty())
        return data;
    // Positions can repeat and a new byte can equal the old one, so at most `flips` bytes differ.
    for (int i = 0; i < flips; ++i)
        data[below(std::uint32_t(data.size()))] = char(next() & 0xff);
    return data;
}

QByteArray riffChunk(const char *id, const QByteArray &data)
{
    ByteBuilder b;
    b.bytes(QByteArrayView(id, 4)).le32(quint32(data.size())).bytes(data);
    // The pad byte is not counted in the size field: three data bytes give size 3 and a 12-byte
    // chunk.
    if (data.size() % 2)
        b.u8(0);
    return b;
}

} // namespace testsupport
