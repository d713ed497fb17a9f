/*
 * Keeps one buffer in front of another QIODevice and uses it either for read-ahead or for bytes
 * waiting to be written, told apart by FWriting. FStreamPos is the stream offset of the buffer's
 * first byte, so the position callers see is FStreamPos + FBufPos. A change between reading and
 * writing settles the buffer and seeks the stream, whose own position can differ from the
 * callers'. Requests over 1024 bytes go around the buffer.
 */
#include "readers/tags/BufferedStream.h"

#include <QBuffer>
#include <QFileDevice>

#include <algorithm>
#include <cstring>

TBufferedStream::TBufferedStream(QIODevice *stream, QObject *parent)
    : QIODevice(parent), FStream(stream)
{
    if (!FStream || !FStream->isOpen())
        return;
    FStreamPos = FStream->pos();
    FStreamSize = FStream->size();
    // Our own buffer replaces QIODevice's, which would otherwise read ahead again.
    QIODevice::open((FStream->openMode() & QIODevice::ReadWrite) | QIODevice::Unbuffered);
    // Opening sets the base class to position 0, so it is moved to where the stream already
    // stands.
    QIODevice::seek(FStreamPos);
}

TBufferedStream::~TBufferedStream()
{
    flushIfWriting();
}

void TBufferedStream::close()
{
    flushIfWriting();
    QIODevice::close();
}

void TBufferedStream::FlushBuffer()
{
    if (FBufSize > 0)
        FStream->write(FBuf, FBufSize);
    FStreamPos += FBufSize;
    FBufPos = 0;
    FBufSize = 0;
}

void TBufferedStream::flushIfWriting()
{
    // Only bytes from writes may go out; without the FWriting test, read-ahead would be written to
    // the stream a second time.
    if (FWriting && FBufSize > 0 && FStream)
        FlushBuffer();
}

qint64 TBufferedStream::readData(char *data, qint64 maxSize)
{
    if (!FStream)
        return -1;
    if (FWriting) {
        // The position is taken before the flush, which moves FStreamPos to the end of the written
        // bytes. After 100 bytes written at 0 and a seek back to 40, the flush leaves the stream
        // at 100 and the read must start at 40.
        const qint64 pos = logicalPos();
        FlushBuffer();
        FWriting = false;
        FStreamPos = pos;
        FStream->seek(pos);
        FBufPos = 0;
        FBufSize = 0;
    }

    if (maxSize <= BufferSize) {
        qint64 delivered = 0;
        while (delivered < maxSize) {
            if (FBufPos == FBufSize) {
                // Steps past the used-up bytes before refilling. At the end of the stream FBufSize
                // becomes 0, so a repeated read adds nothing to the position.
                FStreamPos += FBufSize;
                const qint64 got = FStream->read(FBuf, BufferSize);
                FBufPos = 0;
                FBufSize = got > 0 ? qint32(got) : 0;
                if (FBufSize == 0)
                    break;
            }
            const qint64 n = std::min<qint64>(FBufSize - FBufPos, maxSize - delivered);
            std::memcpy(data + delivered, FBuf + FBufPos, size_t(n));
            FBufPos += qint32(n);
            delivered += n;
        }
        return delivered;
    }

    FStream->seek(logicalPos());
    const qint64 got = FStream->read(data, maxSize);
    FStreamPos = FStream->pos();
    FBufPos = 0;
    FBufSize = 0;
    return got;
}

qint64 TBufferedStream::writeData(const char *data, qint64 maxSize)
{
    if (!FStream)
        return -1;
    if (maxSize <= BufferSize) {
        if (!FWriting) {
            FWriting = true;
            // Read-ahead is dropped here. After a 4-byte read at 0 the stream may stand at 1024,
            // but the write belongs at 4.
            FStreamPos = logicalPos();
            FStream->seek(FStreamPos);
            FBufPos = 0;
            FBufSize = 0;
        }
        qint64 taken = 0;
        while (taken < maxSize) {
            const qint64 n = std::min<qint64>(BufferSize - FBufPos, maxSize - taken);
            std::memcpy(FBuf + FBufPos, data + taken, size_t(n));
            FBufPos += qint32(n);
            taken += n;
            if (FBufPos > FBufSize) {
                FBufSize = FBufPos;
                // Counts bytes still in the buffer, so that seek() can reach them before they are
                // flushed.
                FStreamSize = std::max(FStreamSize, FStreamPos + FBufSize);
            }
            if (FBufPos == BufferSize)
                FlushBuffer();
        }
        return maxSize;
    }

    const qint64 pos = logicalPos();
    if (FWriting && FBufSize > 0)
        FlushBuffer();
    FWriting = false;
    FStream->seek(pos);
    const qint64 written = FStream->write(data, maxSize);
    FStreamPos = FStream->pos();
    FStreamSize = FStream->size();
    FBufPos = 0;
    FBufSize = 0;
    return written;
}

bool TBufferedStream::seek(qint64 pos)
{
    if (!FStream || !isOpen())
        return false;
    const qint64 target = std::clamp<qint64>(pos, 0, FStreamSize);
    // The upper bound is included: at the end of the buffered bytes a write still appends to them
    // and a read refills.
    if (target >= FStreamPos && target <= FStreamPos + FBufSize) {
        FBufPos = qint32(target - FStreamPos);
    } else {
        flushIfWriting();
        FStream->seek(target);
        FStreamPos = target;
        FBufPos = 0;
        FBufSize = 0;
    }
    return QIODevice::seek(target);
}

qint64 TBufferedStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 base = 0;
    if (origin == soCurrent)
        base = logicalPos();
    else if (origin == soEnd)
        base = FStreamSize;
    seek(base + offset);
    return logicalPos();
}

bool TBufferedStream::SetSize(qint64 newSize)
{
    if (!FStream || newSize < 0)
        return false;
    if (newSize == FStreamSize)
        return true;
    // Waiting bytes go out first, as writing them after the resize could lengthen a stream that
    // was just cut.
    flushIfWriting();
    bool ok = false;
    if (auto *file = qobject_cast<QFileDevice *>(FStream)) {
        ok = file->resize(newSize);
    } else if (auto *buffer = qobject_cast<QBuffer *>(FStream)) {
        buffer->buffer().resize(newSize);
        ok = true;
    }
    if (!ok)
        return false;
    FStream->seek(newSize);
    FStreamPos = newSize;
    FStreamSize = newSize;
    FBufPos = 0;
    FBufSize = 0;
    QIODevice::seek(newSize);
    return true;
}
