/*
 * Checks TBufferedStream by sending reads, writes and seeks through it over an in-memory device or
 * a temporary file and comparing bytes, position and size with what the plain data or a plain
 * device gives. The device is opened first and outlives the stream, because the stream flushes
 * pending writes into it when it is destroyed. Once the stream exists, the data goes through it
 * alone, and the device is looked at directly just to see what has reached it.
 */
#include "readers/tags/BufferedStream.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The i / 256 term shifts the sequence by one per 256 bytes, so that data from a wrong block does
// not pass as right: byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1. The bytes repeat after
// 65536, far beyond the sizes used here.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 256) & 0xff);
    return bytes;
}

// A memory stream that counts the reads that reach it.
class CountingBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;
    // Counts calls, not bytes. A test may set it back to 0 to measure from a later point.
    int reads = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        ++reads;
        return QBuffer::readData(data, maxSize);
    }
};

} // namespace

class TestBufferedStream : public QObject
{
    Q_OBJECT
private slots:
    void readsAcrossBufferAndDirect();
    void seekBackInsideBufferNeedsNoRead();
    void seekIsClamped_data();
    void seekIsClamped();
    void startsAtStreamPosition();
    void smallWriteThenRead();
    void largeWriteLandsAtLogicalPosition();
    void destroyFlushesWrites();
    void mixedWritesAndSeeksMatchPlainStream();
    void setSizeOnFile();
};

void TestBufferedStream::readsAcrossBufferAndDirect()
{
    const QByteArray data = pattern(10000);
    QBuffer under;
    under.setData(data);
    QVERIFY(under.open(QIODevice::ReadOnly));
    TBufferedStream s(&under);
    QCOMPARE(s.size(), 10000);
    // Small, large, small: the 2000 bytes start right behind the first 4 and are more than 1024,
    // and the last read shows that buffer and position still agree at 4 + 2000 = 2004.
    QCOMPARE(s.read(4), data.mid(0, 4));
    QCOMPARE(s.read(2000), data.mid(4, 2000));
    QCOMPARE(s.read(4), data.mid(2004, 4));
    QCOMPARE(s.pos(), 2008);
    // A read over the end delivers what is there.
    s.seek(9998);
    QCOMPARE(s.read(10), data.mid(9998));
}

void TestBufferedStream::seekBackInsideBufferNeedsNoRead()
{
    const QByteArray data = pattern(5000);
    CountingBuffer under;
    under.setData(data);
    // Unbuffered asks QIODevice for no buffer of its own, which would hide how often the stream
    // wants data.
    QVERIFY(under.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    TBufferedStream s(&under);
    QCOMPARE(s.read(10), data.mid(0, 10));
    const int readsBefore = under.reads;
    QCOMPARE(s.Seek(-2, TBufferedStream::soCurrent), 8);
    QCOMPARE(s.read(2), data.mid(8, 2));
    QCOMPARE(under.reads, readsBefore);
    // Small reads touch the underlying stream once per 1024 bytes.
    s.seek(0);
    under.reads = 0;
    for (int i = 0; i < 1000; ++i)
        QCOMPARE(s.read(4), data.mid(i * 4, 4));
    // 1000 reads of 4 bytes cover 4000 bytes, which takes four fills of 1024; the limit leaves
    // room for one more.
    QVERIFY2(under.reads <= 5, qPrintable(QString::number(under.reads)));
}

void TestBufferedStream::seekIsClamped_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("origin");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("beyond end") << qint64(20000) << int(TBufferedStream::soBeginning)
                                << qint64(10000);
    QTest::newRow("before start") << qint64(-5) << int(TBufferedStream::soBeginning) << qint64(0);
    QTest::newRow("from end") << qint64(-10) << int(TBufferedStream::soEnd) << qint64(9990);
    QTest::newRow("past end from end")
        << qint64(10) << int(TBufferedStream::soEnd) << qint64(10000);
    // The test reads 4 bytes before it seeks, hence 4 + 100 = 104.
    QTest::newRow("from current") << qint64(100) << int(TBufferedStream::soCurrent) << qint64(104);
}

void TestBufferedStream::seekIsClamped()
{
    QFETCH(qint64, offset);
    QFETCH(int, origin);
    QFETCH(qint64, expected);
    const QByteArray data = pattern(10000);
    QBuffer under;
    under.setData(data);
    QVERIFY(under.open(QIODevice::ReadOnly));
    TBufferedStream s(&under);
    s.read(4);
    QCOMPARE(s.Seek(offset, TBufferedStream::TSeekOrigin(origin)), expected);
    QCOMPARE(s.pos(), expected);
    QCOMPARE(s.read(4), data.mid(expected, 4));
    if (expected == 10000) {
        char c;
        // At the end the raw read reports 0 bytes, not an error value.
        QCOMPARE(s.read(&c, 1), 0);
    }
}

void TestBufferedStream::startsAtStreamPosition()
{
    const QByteArray data = pattern(3000);
    QBuffer under;
    under.setData(data);
    QVERIFY(under.open(QIODevice::ReadOnly));
    // Set before the stream is built, so the stream has to take over 1500 as its own start.
    under.seek(1500);
    TBufferedStream s(&under);
    QCOMPARE(s.pos(), 1500);
    QCOMPARE(s.read(8), data.mid(1500, 8));
}

void TestBufferedStream::smallWriteThenRead()
{
    QBuffer under;
    QVERIFY(under.open(QIODevice::ReadWrite));
    TBufferedStream s(&under);
    QCOMPARE(s.write("0123456789", 10), 10);
    // The size has to include bytes that may still wait in the buffer, see destroyFlushesWrites.
    QCOMPARE(s.size(), 10);
    s.seek(0);
    QCOMPARE(s.read(10), QByteArray("0123456789"));
    QCOMPARE(under.data(), QByteArray("0123456789"));
}

void TestBufferedStream::largeWriteLandsAtLogicalPosition()
{
    const QByteArray data = pattern(5000);
    QBuffer under;
    under.setData(data);
    QVERIFY(under.open(QIODevice::ReadWrite));
    TBufferedStream s(&under);
    // A small read may fetch ahead and leave the device beyond 10. The write still has to start at
    // 10, where the caller stands.
    QCOMPARE(s.read(10), data.mid(0, 10));
    const QByteArray block(3000, 'x');
    QCOMPARE(s.write(block), 3000);
    QCOMPARE(s.pos(), 3010);
    // Looked at while the stream is alive: a block this large is expected in the device without
    // waiting for the destructor.
    QCOMPARE(under.data().mid(10, 3000), block);
    QCOMPARE(under.data().mid(0, 10), data.mid(0, 10));
    QCOMPARE(s.read(5), data.mid(3010, 5));
}

void TestBufferedStream::destroyFlushesWrites()
{
    QBuffer under;
    QVERIFY(under.open(QIODevice::ReadWrite));
    {
        TBufferedStream s(&under);
        s.write("abc", 3);
        QCOMPARE(under.data().size(), 0);
    }
    QCOMPARE(under.data(), QByteArray("abc"));
}

// A random run of small and large reads, writes and seeks gives the same bytes
// as the same run on the plain stream.
void TestBufferedStream::mixedWritesAndSeeksMatchPlainStream()
{
    QBuffer plain;
    plain.setData(pattern(6000));
    QVERIFY(plain.open(QIODevice::ReadWrite));
    QBuffer under;
    under.setData(pattern(6000));
    QVERIFY(under.open(QIODevice::ReadWrite));
    {
        TBufferedStream s(&under);
        quint32 seed = 12345;
        auto next = [&seed](quint32 bound) {
            // A linear congruential generator with a fixed seed makes a failing run repeatable.
            // Its low bits have short cycles, so the lowest eight are dropped.
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        for (int step = 0; step < 400; ++step) {
            switch (next(3)) {
            case 0: {
                const qint64 to = next(7000);
                s.seek(to);
                // TBufferedStream clamps a seek beyond the end, but a writable QBuffer does not
                // stop there, so the plain target is clamped by hand: 6500 becomes 6000 while
                // nothing has been appended.
                plain.seek(std::min<qint64>(to, plain.size()));
                break;
            }
            case 1: {
                const int n = next(4) == 0 ? 1500 + int(next(500)) : int(next(40));
                QCOMPARE(s.read(n), plain.read(n));
                break;
            }
            default: {
                // Long writes of 1100 to 1599 bytes exceed 1024, and short ones of 0 to 39 include
                // the empty write.
                const int n = next(4) == 0 ? 1100 + int(next(500)) : int(next(40));
                const QByteArray bytes(n, char('a' + step % 26));
                QCOMPARE(s.write(bytes), plain.write(bytes));
                break;
            }
            }
            QCOMPARE(s.pos(), plain.pos());
            QCOMPARE(s.size(), plain.size());
        }
    }
    // Compared after the scope, as the last small writes may reach the device only when the stream
    // is destroyed.
    QCOMPARE(under.data(), plain.data());
}

void TestBufferedStream::setSizeOnFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("f.bin"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    file.write(pattern(4000));
    file.seek(0);
    TBufferedStream s(&file);
    s.write("zz", 2);
    // The two bytes written just before must survive the cut, and the position moves from 2 to the
    // new end.
    QVERIFY(s.SetSize(100));
    QCOMPARE(s.size(), 100);
    QCOMPARE(s.pos(), 100);
    QCOMPARE(file.size(), 100);
    s.seek(0);
    QCOMPARE(s.read(2), QByteArray("zz"));
}

QTEST_GUILESS_MAIN(TestBufferedStream)
#include "tst_bufferedstream.moc"
