#pragma once
// A read-only stream over an open file that keeps the blocks it has read, so
// that the tag front end can let every reader look at the same file: each one
// starts again at the head and the tail, and these reads then come from memory
// instead of the operating system. The file's size is taken once.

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

    QIODevice *FSource;
    qint64 FSize;
    quint64 FUses = 0;
    std::array<Block, BlockCount> FBlocks;
};
