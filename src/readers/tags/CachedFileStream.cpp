/*
 * Serves reads from a small set of 16384-byte blocks, each holding the bytes from Index *
 * BlockSize on, and reuses the one unused for longest. readData splits a request at block
 * boundaries and takes the pieces from block(), while long aligned runs go to readAt without being
 * stored. readAt uses the file handle where there is one and otherwise seeks and reads the source.
 * FSize, set at construction, bounds the requests.
 */
#include "readers/tags/CachedFileStream.h"

#include <QFileDevice>

#include <cerrno>
#include <cstring>

#include <unistd.h>

TCachedFileStream::TCachedFileStream(QIODevice *source, QObject *parent)
    : QIODevice(parent), FSource(source), FSize(source ? source->size() : 0)
{
    // A source without a handle, such as a QBuffer, leaves FHandle at -1, which sends readAt
    // through the source itself.
    if (const auto *file = qobject_cast<const QFileDevice *>(source))
        FHandle = file->handle();
    // Unbuffered: the blocks are the buffer, and a seek must not throw away
    // what QIODevice would otherwise have read ahead.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TCachedFileStream::TCachedFileStream(int ownedHandle, qint64 size, QObject *parent)
    : QIODevice(parent), FSource(nullptr), FHandle(ownedHandle), FOwnsHandle(true),
      FSize(qMax<qint64>(0, size))
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

TCachedFileStream::~TCachedFileStream()
{
    if (FOwnsHandle && FHandle >= 0)
        ::close(FHandle);
}

qint64 TCachedFileStream::readAt(qint64 at, char *to, qint64 count)
{
    if (FHandle < 0) {
        if (!FSource || !FSource->seek(at))
            return -1;
        return FSource->read(to, count);
    }
    qint64 done = 0;
    while (done < count) {
        // pread takes its offset as an argument and leaves the handle's own position alone. It may
        // return less than asked, hence the loop; an error after some bytes gives those bytes, not
        // -1.
        const ssize_t got = ::pread(FHandle, to + done, size_t(count - done), off_t(at + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return done > 0 ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

const TCachedFileStream::Block *TCachedFileStream::block(qint64 index)
{
    Block *oldest = &FBlocks[0];
    for (Block &b : FBlocks) {
        if (b.Index == index) {
            b.LastUse = ++FUses;
            return &b;
        }
        // Blocks never filled have LastUse 0, so they are taken before a filled one is replaced.
        if (b.LastUse < oldest->LastUse)
            oldest = &b;
    }
    const qint64 start = index * BlockSize;
    if (start >= FSize)
        return nullptr;
    oldest->Bytes.resize(qMin(BlockSize, FSize - start));
    const qint64 got = readAt(start, oldest->Bytes.data(), oldest->Bytes.size());
    if (got <= 0) {
        // The old content is already overwritten, so the block is marked free; under its old index
        // it would serve wrong bytes.
        oldest->Index = -1;
        oldest->LastUse = 0;
        return nullptr;
    }
    oldest->Bytes.truncate(got);
    oldest->Index = index;
    oldest->LastUse = ++FUses;
    return oldest;
}

qint64 TCachedFileStream::readData(char *data, qint64 maxSize)
{
    qint64 at = pos();
    const qint64 wanted = qMin(maxSize, qMax<qint64>(0, FSize - at));
    qint64 delivered = 0;
    while (delivered < wanted) {
        const qint64 index = at / BlockSize;
        const qint64 offset = at - index * BlockSize;
        // A long read that starts on a block boundary and covers whole blocks
        // (a picture, an audio scan) goes straight to the file.
        if (offset == 0 && wanted - delivered >= BlockSize) {
            bool cached = false;
            for (const Block &b : FBlocks)
                cached = cached || b.Index == index;
            if (!cached) {
                // Rounded down to whole blocks: 40000 bytes wanted at 16384 read 32768 directly,
                // and the other 7232 come through block(). Long reads thus do not push the head
                // and tail out of the cache.
                const qint64 direct = (wanted - delivered) / BlockSize * BlockSize;
                const qint64 got = readAt(at, data + delivered, direct);
                if (got <= 0)
                    break;
                delivered += got;
                at += got;
                if (got < direct)
                    break;
                continue;
            }
        }
        const Block *b = block(index);
        // A block cut short by a short read ends the request here.
        if (!b || offset >= b->Bytes.size())
            break;
        const qint64 n = qMin<qint64>(b->Bytes.size() - offset, wanted - delivered);
        std::memcpy(data + delivered, b->Bytes.constData() + offset, size_t(n));
        delivered += n;
        at += n;
    }
    return delivered;
}

qint64 TCachedFileStream::writeData(const char *, qint64)
{
    return -1;
}
