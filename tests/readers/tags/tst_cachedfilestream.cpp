#include "readers/tags/CachedFileStream.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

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
    QByteArray m_bytes;
};

void TestCachedFileStream::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // More blocks than the stream keeps, so that reads also evict blocks.
    m_bytes.resize(TCachedFileStream::BlockSize * 11 + 1234);
    QRandomGenerator random(42);
    for (char &c : m_bytes)
        c = char(random.bounded(256));
    m_path = m_dir.filePath(u"data.bin"_s);
    QVERIFY(testsupport::writeFile(m_path, m_bytes));
}

void TestCachedFileStream::readsMatchTheFile_data()
{
    QTest::addColumn<qint64>("at");
    QTest::addColumn<qint64>("count");
    constexpr qint64 block = TCachedFileStream::BlockSize;
    QTest::newRow("head") << qint64(0) << qint64(16);
    QTest::newRow("across a seam") << block - 3 << qint64(8);
    QTest::newRow("one whole block") << block << block;
    QTest::newRow("several blocks from a seam") << block * 2 << block * 3 + 5;
    QTest::newRow("several blocks off a seam") << block + 7 << block * 4;
    QTest::newRow("tail") << qint64(block * 11 + 1200) << qint64(100);
    QTest::newRow("everything") << qint64(0) << qint64(block * 12);
    QTest::newRow("at the end") << qint64(block * 11 + 1234) << qint64(10);
    QTest::newRow("beyond the end") << qint64(block * 20) << qint64(10);
}

void TestCachedFileStream::readsMatchTheFile()
{
    QFETCH(qint64, at);
    QFETCH(qint64, count);
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TCachedFileStream stream(&file);
    QCOMPARE(stream.size(), qint64(m_bytes.size()));
    // Twice: once from the file, once from what the stream kept.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(stream.seek(at));
        const QByteArray expected = at < m_bytes.size() ? m_bytes.mid(at, count) : QByteArray();
        QCOMPARE(stream.read(count), expected);
        QCOMPARE(stream.pos(), at + expected.size());
        QCOMPARE(stream.atEnd(), at + expected.size() >= m_bytes.size());
    }
}

void TestCachedFileStream::randomReadsMatchTheFile()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TCachedFileStream stream(&file);
    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        const qint64 at = random.bounded(m_bytes.size() + 100);
        // Mostly the small reads of tag parsers, now and then a long one.
        const qint64 count = i % 10 == 0 ? random.bounded(70000) : random.bounded(40);
        QVERIFY(stream.seek(at));
        if (i % 3 == 0) {
            QCOMPARE(stream.peek(count), m_bytes.mid(at, count));
            QCOMPARE(stream.pos(), at);
        }
        const QByteArray got = stream.read(count);
        if (got != m_bytes.mid(at, count))
            QFAIL(qPrintable(u"read of %1 bytes at %2 differs"_s.arg(count).arg(at)));
        char c = 0;
        QCOMPARE(stream.getChar(&c), at + got.size() < m_bytes.size());
    }
}

void TestCachedFileStream::staysReadOnly()
{
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TCachedFileStream stream(&file);
    QVERIFY(!stream.isWritable());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u".*ReadOnly.*|.*not open.*"_s));
    QCOMPARE(stream.write("x"), qint64(-1));
    QCOMPARE(testsupport::readFile(m_path), m_bytes);
}

QTEST_GUILESS_MAIN(TestCachedFileStream)
#include "tst_cachedfilestream.moc"
