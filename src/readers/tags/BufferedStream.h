#pragma once
// A stream over another stream that serves small reads and writes from a
// 1024-byte buffer, so that tag readers parsing a few bytes at a time do not
// call the operating system for every field.

#include <QIODevice>

class TBufferedStream : public QIODevice
{
    Q_OBJECT
public:
    enum TSeekOrigin { soBeginning, soCurrent, soEnd };
    static constexpr int BufferSize = 1024;

    // Takes the stream's current position and size; the stream is not owned and
    // must stay open while this object lives. This object opens itself with the
    // stream's open mode.
    explicit TBufferedStream(QIODevice *stream, QObject *parent = nullptr);
    // Passes bytes still buffered by writes on to the underlying stream.
    ~TBufferedStream() override;

    bool isSequential() const override { return false; }
    // The cached size of the underlying stream; never asks the stream.
    qint64 size() const override { return FStreamSize; }
    // Positions are clamped to 0 ... size(): a seek beyond the end stops there.
    bool seek(qint64 pos) override;
    void close() override;

    // Seeks relative to an origin and returns the new, clamped position.
    qint64 Seek(qint64 offset, TSeekOrigin origin);
    // Resizes the underlying stream (a file or a QBuffer) and positions at the new end.
    bool SetSize(qint64 newSize);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    void FlushBuffer();
    void flushIfWriting();
    qint64 logicalPos() const { return FStreamPos + FBufPos; }

    char FBuf[BufferSize];
    qint32 FBufPos = 0;
    qint32 FBufSize = 0;
    QIODevice *FStream = nullptr;
    qint64 FStreamPos = 0;
    qint64 FStreamSize = 0;
    bool FWriting = false;
};
