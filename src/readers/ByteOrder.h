#pragma once
// Integers of a stated byte order in the bytes of a file: `le` for little-endian
// (least significant byte first), `be` for big-endian. The `At` forms take an offset
// into a QByteArray and read every byte outside it as 0, so a short or hostile record
// is never read past its end; the plain forms read the first bytes of anything that
// can be indexed (a pointer, an array, a QByteArray the caller knows to be long enough).

#include <QByteArray>
#include <QByteArrayView>

namespace byteorder {

// The byte at `at`, or 0 outside the buffer.
inline quint32 u8At(const QByteArray &b, qint64 at)
{
    // Through a view: QByteArray::constData() of an unallocated array points at a one-byte
    // object, which makes GCC's bounds analysis warn about reads the size check excludes.
    const QByteArrayView bytes(b);
    return at >= 0 && at < bytes.size() ? quint8(bytes[at]) : 0;
}

inline quint32 le16At(const QByteArray &b, qint64 at)
{
    return u8At(b, at) | u8At(b, at + 1) << 8;
}
inline quint32 le24At(const QByteArray &b, qint64 at)
{
    return le16At(b, at) | u8At(b, at + 2) << 16;
}
inline quint32 le32At(const QByteArray &b, qint64 at)
{
    return le16At(b, at) | le16At(b, at + 2) << 16;
}
inline quint64 le64At(const QByteArray &b, qint64 at)
{
    return quint64(le32At(b, at)) | quint64(le32At(b, at + 4)) << 32;
}

inline quint32 be16At(const QByteArray &b, qint64 at)
{
    return u8At(b, at) << 8 | u8At(b, at + 1);
}
inline quint32 be32At(const QByteArray &b, qint64 at)
{
    return be16At(b, at) << 16 | be16At(b, at + 2);
}
inline quint64 be64At(const QByteArray &b, qint64 at)
{
    return quint64(be32At(b, at)) << 32 | be32At(b, at + 4);
}

// The first `width` bytes (at most 8) as a little-endian number; bytes past the end
// of the buffer count as 0.
inline quint64 leFirst(const QByteArray &b, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width && i < 8; ++i)
        value |= quint64(u8At(b, i)) << (8 * i);
    return value;
}

template <typename Bytes> quint32 le16(const Bytes &p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8;
}
template <typename Bytes> quint32 le32(const Bytes &p)
{
    return le16(p) | quint32(quint8(p[2])) << 16 | quint32(quint8(p[3])) << 24;
}
template <typename Bytes> quint32 be32(const Bytes &p)
{
    return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 |
           quint32(quint8(p[3]));
}

} // namespace byteorder
