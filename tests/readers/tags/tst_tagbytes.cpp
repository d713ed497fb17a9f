// The byte helpers of the tag readers: Base64 decoded in pieces must give what a
// decode of the whole text gives, whatever the pieces and whatever the text holds
// besides the alphabet; a picture handed out as the tail of its frame must hold the
// same bytes and stay independent of the frame.
#include "readers/tags/Base64Reader.h"
#include "readers/tags/SharedBytes.h"

#include <QTest>

using tagio::Base64Reader;
using tagio::sharedTail;

class TestTagBytes : public QObject
{
    Q_OBJECT
private slots:
    void base64InPieces_data();
    void base64InPieces();
    void base64StopsAtTheEnd();
    void sharedTail_data();
    void sharedTail();
    void sharedTailOutlivesAndIgnoresItsWhole();
};

namespace {

QByteArray sampleBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : bytes) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    return bytes;
}

// Line breaks every `width` characters.
QByteArray wrapped(const QByteArray &text, int width, const char *breakText)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); i += width)
        out += text.mid(i, width) + breakText;
    return out;
}

} // namespace

void TestTagBytes::base64InPieces_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("piece");
    const QByteArray big = sampleBytes(10000).toBase64();
    QTest::newRow("empty") << QByteArray() << 5;
    QTest::newRow("one byte, padded") << QByteArray("QQ==") << 1;
    QTest::newRow("two bytes, padded") << QByteArray("QUI=") << 2;
    QTest::newRow("two bytes, unpadded") << QByteArray("QUI") << 7;
    QTest::newRow("whole, one piece") << big << 100000;
    QTest::newRow("whole, bytes one by one") << big << 1;
    QTest::newRow("whole, pieces of 4") << big << 4;
    QTest::newRow("whole, pieces of 1000") << big << 1000;
    QTest::newRow("CR LF every 76") << wrapped(big, 76, "\r\n") << 3;
    QTest::newRow("blank every 5") << wrapped(big, 5, " ") << 64;
    QTest::newRow("padding inside") << QByteArray("QQ==QUI=") << 2;
    QTest::newRow("URL alphabet is skipped") << QByteArray("ab-_cd+/") << 2;
    QTest::newRow("bytes above 127") << QByteArray("QU\xc3\xa9JD\xff") << 1;
    QTest::newRow("NUL inside") << QByteArray("QU\0JD", 5) << 4;
}

void TestTagBytes::base64InPieces()
{
    QFETCH(QByteArray, text);
    QFETCH(int, piece);
    const QByteArray expected = QByteArray::fromBase64(text);
    Base64Reader reader(text);
    QByteArray decoded;
    for (;;) {
        QVERIFY(reader.remainingAtMost() >= expected.size() - decoded.size());
        char buffer[100000];
        const qsizetype got = reader.read(buffer, piece);
        decoded.append(buffer, got);
        if (got < piece)
            break;
    }
    QCOMPARE(decoded, expected);
}

void TestTagBytes::base64StopsAtTheEnd()
{
    Base64Reader reader("QUJD"); // "ABC"
    char bytes[8] = {};
    QCOMPARE(reader.read(bytes, 2), 2);
    QCOMPARE(reader.read(bytes + 2, 8), 1);
    QCOMPARE(QByteArray(bytes, 3), QByteArray("ABC"));
    QCOMPARE(reader.read(bytes, 8), 0);
}

void TestTagBytes::sharedTail_data()
{
    QTest::addColumn<QByteArray>("whole");
    QTest::addColumn<int>("offset");
    const QByteArray bytes = sampleBytes(5000);
    QTest::newRow("from the middle") << bytes << 1234;
    QTest::newRow("from the start") << bytes << 0;
    QTest::newRow("the last byte") << bytes << 4999;
    QTest::newRow("past the end") << bytes << 6000;
    QTest::newRow("before the start") << bytes << -3;
    QTest::newRow("data it does not own") << QByteArray::fromRawData("abcdef", 6) << 2;
    QTest::newRow("empty") << QByteArray() << 0;
}

void TestTagBytes::sharedTail()
{
    QFETCH(QByteArray, whole);
    QFETCH(int, offset);
    const qsizetype from = qBound<qsizetype>(0, qsizetype(offset), whole.size());
    const QByteArray tail = tagio::sharedTail(whole, offset);
    QCOMPARE(tail, whole.sliced(from));
    // Every QByteArray ends in a zero for the C functions that take it.
    QCOMPARE(tail.constData()[tail.size()], '\0');
}

void TestTagBytes::sharedTailOutlivesAndIgnoresItsWhole()
{
    const QByteArray expected = sampleBytes(3000).sliced(1000);
    QByteArray tail;
    {
        QByteArray whole = sampleBytes(3000);
        tail = tagio::sharedTail(whole, 1000);
        // A change to the whole leaves the tail as it was, and the other way round.
        whole[2000] = char(whole[2000] + 1);
        QCOMPARE(tail, expected);
        QByteArray other = tagio::sharedTail(whole, 1000);
        other[0] = char(other[0] + 1);
        QCOMPARE(whole.sliced(1000, 1), QByteArray(1, char(expected[0])));
        tail.append("x"); // grows in place or copies; the whole must not see it
        QCOMPARE(whole.size(), 3000);
        tail.chop(1);
    }
    QCOMPARE(tail, expected);
}

QTEST_GUILESS_MAIN(TestTagBytes)
#include "tst_tagbytes.moc"
