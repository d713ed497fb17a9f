#pragma once
// A read-only stream over an open file that keeps the blocks it has read, so
// that the tag front end can let every reader look at the same file: each one
// starts again at the head and the tail, and these reads then come from memory
// instead of the operating system. The file's size is taken once, and a file
// with a handle is read at its offsets, without a seek before every read.

#include <QByteArray>
#include <QIODevice>

#include <array>

class TCachedFileStream : public QIODevice
{
    Q_OBJECT
public:
    static constexpr qint64 BlockSize = 16384;

    // The source is not owned and must stay open while this object lives; it
    // must not change size meanwhile. This object opens itself for reading.
    explicit TCachedFileStream(QIODevice *source, QObject *parent = nullptr);
    // Over a file handle open for reading, which this object then owns and closes;
    // `size` is the file's size.
    TCachedFileStream(int ownedHandle, qint64 size, QObject *parent = nullptr);
    ~TCachedFileStream() override;

    bool isSequential() const override { return false; }
    qint64 size() const override { return FSize; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    static constexpr int BlockCount = 8;
    struct Block {
        qint64 Index = -1;
        quint64 LastUse = 0;
        QByteArray Bytes;
    };

    const Block *block(qint64 index);
    // Up to `count` bytes from `at`; what was read, or -1.
    qint64 readAt(qint64 at, char *to, qint64 count);

    QIODevice *FSource;
    int FHandle = -1; // the source's file handle, when it has one
    bool FOwnsHandle = false;
    qint64 FSize;
    quint64 FUses = 0;
    std::array<Block, BlockCount> FBlocks;
};
