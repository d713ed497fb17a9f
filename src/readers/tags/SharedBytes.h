#pragma once
// A picture is usually the last part of the bytes its reader read (an ID3v2 APIC
// frame, a FLAC picture block, an MP4 data atom): handing out that last part without
// copying it keeps a picture of a few hundred kilobytes to the one copy its read made.

#include <QByteArray>

namespace tagio {

// The bytes of `whole` from `offset` to its end. They share `whole`'s memory (which
// stays alive as long as either does; a change to either copies first), so they end
// where `whole` ends, with its terminating zero.
inline QByteArray sharedTail(const QByteArray &whole, qsizetype offset)
{
    offset = qBound<qsizetype>(0, offset, whole.size());
    QByteArray owner = whole;
    QByteArray::DataPointer &d = owner.data_ptr();
    if (!d.d_ptr() || offset == whole.size())
        return whole.sliced(offset); // data the array does not own, or nothing
    d.d_ptr()->ref();
    return QByteArray(QByteArray::DataPointer(d.d_ptr(), d.data() + offset, d.size - offset));
}

} // namespace tagio
