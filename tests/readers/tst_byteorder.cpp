// The byte-order reads every reader shares: each name reads the byte order it states,
// and the bounded forms read bytes outside the buffer as 0 instead of past its end.

#include "readers/ByteOrder.h"

#include <QtTest>

#include <array>

// boundedReads takes positions inside, across and outside the buffer, one row each; plainReads and
// leadingBytes cover the forms that take no position.
class TestByteOrder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void boundedReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<quint64>("expected");
        // Each byte is its offset plus one, so an expected value shows which bytes were read:
        // 0x0302 comes from offsets 2 and 1.
        const QByteArray b = QByteArray::fromHex("0102030405060708090a");
        QTest::newRow("u8") << b << qint64(9) << 1 << false << quint64(0x0a);
        QTest::newRow("le16") << b << qint64(1) << 2 << false << quint64(0x0302);
        QTest::newRow("be16") << b << qint64(1) << 2 << true << quint64(0x0203);
        QTest::newRow("le24") << b << qint64(0) << 3 << false << quint64(0x030201);
        QTest::newRow("le32") << b << qint64(2) << 4 << false << quint64(0x06050403);
        QTest::newRow("be32") << b << qint64(2) << 4 << true << quint64(0x03040506);
        QTest::newRow("le64") << b << qint64(1) << 8 << false << quint64(0x0908070605040302);
        QTest::newRow("be64") << b << qint64(1) << 8 << true << quint64(0x0203040506070809);
        // Sign extension on the way to 64 bits would give sixteen f digits instead of eight.
        QTest::newRow("high bit is no sign")
            << QByteArray::fromHex("ffffffff") << qint64(0) << 4 << true << quint64(0xffffffff);
        // Offsets 8 and 9 hold 09 and 0a, while 10 and 11 lie outside. Little-endian loses the
        // high bytes, which leaves 0x0a09; big-endian loses the low ones, which leaves 0x090a0000.
        QTest::newRow("le32 across the end") << b << qint64(8) << 4 << false << quint64(0x0a09);
        QTest::newRow("be32 across the end") << b << qint64(8) << 4 << true << quint64(0x090a0000);
        // Offset -1 supplies a 0 as the high byte and offset 0 the 01.
        QTest::newRow("be16 before the start") << b << qint64(-1) << 2 << true << quint64(0x01);
        QTest::newRow("le64 past the end") << b << qint64(10) << 8 << false << quint64(0);
        QTest::newRow("empty") << QByteArray() << qint64(0) << 4 << true << quint64(0);
    }
    void boundedReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, at);
        QFETCH(int, width);
        QFETCH(bool, bigEndian);
        QFETCH(quint64, expected);
        using namespace byteorder;
        quint64 read = 0;
        // Widths 1 and 3 ignore bigEndian, so a big-endian row of width 3 would still be read
        // little-endian. An unlisted width leaves read at 0.
        switch (width) {
        case 1:
            read = u8At(bytes, at);
            break;
        case 2:
            read = bigEndian ? be16At(bytes, at) : le16At(bytes, at);
            break;
        case 3:
            read = le24At(bytes, at);
            break;
        case 4:
            read = bigEndian ? be32At(bytes, at) : le32At(bytes, at);
            break;
        case 8:
            read = bigEndian ? be64At(bytes, at) : le64At(bytes, at);
            break;
        }
        // Compared as hexadecimal text, so a failure prints digits in the form the rows use.
        QCOMPARE(QByteArray::number(read, 16), QByteArray::number(expected, 16));
    }

    // The unbounded forms read the first bytes of whatever they are given.
    void plainReads()
    {
        // The last byte has its top bit set: widened as a signed char it would spill ones into the
        // other bytes.
        const std::array<char, 4> id{'R', 'I', 'F', '\xf0'};
        QCOMPARE(byteorder::be32(id), 0x524946f0u);
        QCOMPARE(byteorder::le32(id), 0xf0464952u);
        const uchar raw[] = {0x34, 0x12};
        QCOMPARE(byteorder::le16(raw), 0x1234u);
        // The literal has a fifth char, its closing zero, which must not be read.
        QCOMPARE(byteorder::be32("fmt "), 0x666d7420u);
        QCOMPARE(byteorder::be32(QByteArray("moov")), 0x6d6f6f76u);
    }

    // A prefix of a given width; bytes past the end count as 0.
    void leadingBytes()
    {
        // The ninth byte, ff, must not show up in the eight-byte read.
        const QByteArray b = QByteArray::fromHex("0102030405060708ff");
        QCOMPARE(byteorder::leFirst(b, 2), quint64(0x0201));
        QCOMPARE(byteorder::leFirst(b, 8), quint64(0x0807060504030201));
        QCOMPARE(byteorder::leFirst(QByteArray::fromHex("0102"), 4), quint64(0x0201));
        QCOMPARE(byteorder::leFirst(QByteArray(), 8), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestByteOrder)
#include "tst_byteorder.moc"
