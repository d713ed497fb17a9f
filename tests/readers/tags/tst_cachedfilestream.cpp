/*
 * Checks that TCachedFileStream gives the same bytes, positions and end state as the data itself,
 * whichever source it reads from. initTestCase writes one data file and keeps its bytes;
 * openStream then builds a stream over the file, a buffer or a raw handle, and the tests compare
 * seeks, reads, peeks and single characters with slices of the kept bytes. A last test checks that
 * writes are refused.
 */
#include "readers/tags/CachedFileStream.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The three ways the stream reads: a file (at offsets through its handle), another
// device (a seek before each read), and a handle the stream owns.
enum class Source { File, Buffer, Handle };

// Keeps a stream together with the device it points to. The stream is declared last and so
// destroyed first, while file and buffer still exist.
struct Opened {
    QFile file;
    QBuffer buffer;
    std::unique_ptr<TCachedFileStream> stream;
};

// Returns null if the source can't be opened. The result lives on the heap, so the addresses of
// file and buffer given to the stream stay the same when the pointer is passed on. Only the buffer
// source reads from bytes itself; the other two read the file at path, which must hold the same
// data.
std::unique_ptr<Opened> openStream(Source source, const QString &path, const QByteArray &bytes)
{
    auto o = std::make_unique<Opened>();
    switch (source) {
    case Source::File:
        o->file.setFileName(path);
        if (!o->file.open(QIODevice::ReadOnly))
            return nullptr;
        o->stream = std::make_unique<TCachedFileStream>(&o->file);
        break;
    case Source::Buffer:
        o->buffer.setData(bytes);
        if (!o->buffer.open(QIODevice::ReadOnly))
            return nullptr;
        o->stream = std::make_unique<TCachedFileStream>(&o->buffer);
        break;
    case Source::Handle: {
        const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (handle < 0)
            return nullptr;
        // The length is passed along with the handle, taken from bytes. The handle is not closed
        // here, since the stream owns it.
        o->stream = std::make_unique<TCachedFileStream>(handle, qint64(bytes.size()));
        break;
    }
    }
    return o;
}

const std::pair<Source, const char *> kSources[] = {
    {Source::File, "file"}, {Source::Buffer, "buffer"}, {Source::Handle, "handle"}};

} // namespace

class TestCachedFileStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void readsMatchTheFile_data();
    void readsMatchTheFile();
    void randomReadsMatchTheFile();
    void staysReadOnly();

private:
    QTemporaryDir m_dir;
    QString m_path;
    // The expected content of the file at m_path. Both are set once in initTestCase, which Qt Test
    // runs before the other slots, and the tests must leave them unchanged.
    QByteArray m_bytes;
};

void TestCachedFileStream::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // More blocks than the stream keeps, so that reads also evict blocks.
    m_bytes.resize(TCachedFileStream::BlockSize * 11 + 1234);
    // The fixed seed gives the same file in each run.
    QRandomGenerator random(42);
    for (char &c : m_bytes)
        c = char(random.bounded(256));
    m_path = m_dir.filePath(u"data.bin"_s);
    QVERIFY(testsupport::writeFile(m_path, m_bytes));
}

void TestCachedFileStream::readsMatchTheFile_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("count");
    constexpr qint64 block = TCachedFileStream::BlockSize;
    // Offset and count of a read. "across a seam" takes 3 bytes from the first block and 5 from
    // the second; "tail" asks for 100 bytes at 1200 of the last 1234 and gets 34.
    const std::pair<const char *, std::pair<qint64, qint64>> reads[] = {
        {"head", {0, 16}},
        {"across a seam", {block - 3, 8}},
        {"one whole block", {block, block}},
        {"several blocks from a seam", {block * 2, block * 3 + 5}},
        {"several blocks off a seam", {block + 7, block * 4}},
        {"tail", {block * 11 + 1200, 100}},
        {"everything", {0, block * 12}},
        {"at the end", {block * 11 + 1234, 10}},
        {"beyond the end", {block * 20, 10}},
    };
    // Three sources times nine reads make 27 rows.
    for (const auto &[source, sourceName] : kSources)
        for (const auto &[name, read] : reads)
            QTest::addRow("%s, %s", sourceName, name) << int(source) << read.first << read.second;
}

void TestCachedFileStream::readsMatchTheFile()
{
    QFETCH(int, source);
    QFETCH(qint64, at);
    QFETCH(qint64, count);
    const auto opened = openStream(Source(source), m_path, m_bytes);
    QVERIFY(opened);
    TCachedFileStream &stream = *opened->stream;
    QCOMPARE(stream.size(), qint64(m_bytes.size()));
    // Twice: once from the file, once from what the stream kept.
    for (int pass = 0; pass < 2; ++pass) {
        // Seeking beyond the end has to succeed too. The read then delivers nothing and the
        // position stays at the offset.
        QVERIFY(stream.seek(at));
        const QByteArray expected = at < m_bytes.size() ? m_bytes.mid(at, count) : QByteArray();
        QCOMPARE(stream.read(count), expected);
        QCOMPARE(stream.pos(), at + expected.size());
        QCOMPARE(stream.atEnd(), at + expected.size() >= m_bytes.size());
    }
}

void TestCachedFileStream::randomReadsMatchTheFile()
{
    for (const auto &[source, sourceName] : kSources) {
        const auto opened = openStream(source, m_path, m_bytes);
        QVERIFY(opened);
        TCachedFileStream &stream = *opened->stream;
        // Seeded anew for each source, so all three go through the same offsets and counts.
        QRandomGenerator random(7);
        for (int i = 0; i < 2000; ++i) {
            // Offsets may lie up to 99 bytes beyond the end, where mid() and the stream both have
            // to give nothing.
            const qint64 at = random.bounded(m_bytes.size() + 100);
            // Mostly the small reads of tag parsers, now and then a long one.
            const qint64 count = i % 10 == 0 ? random.bounded(70000) : random.bounded(40);
            QVERIFY(stream.seek(at));
            // A peek must neither move the position nor change what the following read returns.
            if (i % 3 == 0) {
                QCOMPARE(stream.peek(count), m_bytes.mid(at, count));
                QCOMPARE(stream.pos(), at);
            }
            const QByteArray got = stream.read(count);
            if (got != m_bytes.mid(at, count))
                QFAIL(qPrintable(
                    u"%1: read of %2 bytes at %3 differs"_s.arg(QLatin1String(sourceName))
                        .arg(count)
                        .arg(at)));
            char c = 0;
            // Takes one more byte directly behind the read, which fails just when the read has
            // reached the end. The byte it consumes does no harm, as the next round seeks again.
            QCOMPARE(stream.getChar(&c), at + got.size() < m_bytes.size());
        }
    }
}

void TestCachedFileStream::staysReadOnly()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TCachedFileStream stream(&file);
    QVERIFY(!stream.isWritable());
    // Has to come before the write that causes the warning. Qt Test fails the test if no such
    // message arrives; the pattern accepts either wording.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*ReadOnly.*|.*not open.*"_s));
    QCOMPARE(stream.write("x"), qint64(-1));
    QCOMPARE(testsupport::readFile(m_path), m_bytes);
}

QTEST_GUILESS_MAIN(TestCachedFileStream)
#include "tst_cachedfilestream.moc"
