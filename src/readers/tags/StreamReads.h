#pragma once
// Small bounded reads over a QIODevice for the tag readers of MP4, WAVE, FLAC,
// Ogg, WavPack, Musepack and Monkey's Audio files. A short read throws
// tagio::ReadError, which each reader catches before returning its result.

#include <QByteArray>
#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tagio {

struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline qint64 remaining(const QIODevice &device)
{
    return qMax<qint64>(0, device.size() - device.pos());
}

// Exactly `count` bytes, or ReadError. The count is checked against what the
// stream still holds before anything is allocated.
inline QByteArray readExact(QIODevice &device, qint64 count)
{
    if (count < 0 || count > remaining(device))
        throw ReadError("read past the end of the stream");
    QByteArray bytes = device.read(count);
    if (bytes.size() != count)
        throw ReadError("short read");
    return bytes;
}

// Up to `count` bytes; fewer at the end of the stream.
inline QByteArray readUpTo(QIODevice &device, qint64 count)
{
    return device.read(qBound<qint64>(0, count, remaining(device)));
}

template <typename T> T readLE(QIODevice &device)
{
    return qFromLittleEndian<T>(readExact(device, sizeof(T)).constData());
}

template <typename T> T readBE(QIODevice &device)
{
    return qFromBigEndian<T>(readExact(device, sizeof(T)).constData());
}

// Positions beyond the end stop at the end (as a file stream's reads would then
// deliver nothing); negative positions are an error.
inline void seekTo(QIODevice &device, qint64 position)
{
    if (position < 0)
        throw ReadError("seek before the start of the stream");
    if (!device.seek(qMin(position, device.size())))
        throw ReadError("seek failed");
}

inline void skip(QIODevice &device, qint64 count)
{
    seekTo(device, device.pos() + count);
}

template <typename T> T leAt(const QByteArray &bytes, qsizetype offset)
{
    if (offset < 0 || offset + qsizetype(sizeof(T)) > bytes.size())
        return T(0);
    return qFromLittleEndian<T>(bytes.constData() + offset);
}

template <typename T> T beAt(const QByteArray &bytes, qsizetype offset)
{
    if (offset < 0 || offset + qsizetype(sizeof(T)) > bytes.size())
        return T(0);
    return qFromBigEndian<T>(bytes.constData() + offset);
}

// A computed rate or count as an integer of type T: NaN gives 0, values beyond T's
// range stop at its ends (a cast out of range would be undefined).
template <typename T> T clampedInt(double value)
{
    if (std::isnan(value))
        return T(0);
    if (value <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

} // namespace tagio
