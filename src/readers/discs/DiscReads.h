#pragma once
// Big-endian reads from a buffer of disc sectors, shared by the DVD-Audio and
// SACD readers. A field that lies outside the buffer reads as 0.

#include <QByteArray>

namespace discio {

inline quint32 u8At(const QByteArray &b, qint64 at)
{
    return at >= 0 && at < b.size() ? uchar(b[at]) : 0;
}

inline quint32 u16At(const QByteArray &b, qint64 at)
{
    return u8At(b, at) << 8 | u8At(b, at + 1);
}

inline quint32 u32At(const QByteArray &b, qint64 at)
{
    return u16At(b, at) << 16 | u16At(b, at + 2);
}

} // namespace discio
