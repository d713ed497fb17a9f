/*
 * Checks the conversion between code page bytes and QString in both directions, with tables of
 * known characters and with texts that must survive encoding and decoding. It also fixes what
 * happens to an unknown page, an unassigned byte and a character the page lacks.
 */
#include "platform/codepage/CodePage.h"

#include <QTest>

using namespace Qt::StringLiterals;
using platform::decodeCodePage;
using platform::encodeCodePage;

class TestCodePage : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void roundTrip_data();
    void roundTrip();
    void unmappableBecomesQuestionMark();
};

void TestCodePage::decode_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << 1252 << QByteArray("Abba") << u"Abba"_s;
    QTest::newRow("euro sign") << 1252 << QByteArray("\x80") << u"\u20ac"_s;
    QTest::newRow("e acute") << 1252 << QByteArray("Caf\xe9") << u"Caf\u00e9"_s;
    // A byte without a character in the page becomes the control character of the same value, so
    // it is not lost.
    QTest::newRow("unassigned 0x81") << 1252 << QByteArray("\x81") << u"\u0081"_s;
    QTest::newRow("cyrillic 1251") << 1251 << QByteArray("\xc0\xe1") << u"\u0410\u0431"_s;
    QTest::newRow("utf-8") << 65001 << QByteArray("\xc3\xb6") << u"\u00f6"_s;
    QTest::newRow("latin-2") << 28592 << QByteArray("\xb1") << u"\u0105"_s;
    QTest::newRow("shift-jis") << 932 << QByteArray("\x82\xa0") << u"\u3042"_s;
    // Byte 0x80 shows the fallback, because 1252 has the euro sign there and Latin-1 does not.
    QTest::newRow("unknown page as 1252") << 4242 << QByteArray("\x80") << u"\u20ac"_s;
}

void TestCodePage::decode()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeCodePage(codePage, bytes), text);
}

void TestCodePage::roundTrip_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    // Each text uses characters its page contains; others would come back as question marks.
    QTest::newRow("1252") << 1252 << u"\u20acuro Caf\u00e9 \u0160\u017e\u0178"_s;
    QTest::newRow("1251") << 1251 << u"\u041f\u0440\u0438\u0432\u0435\u0442"_s;
    QTest::newRow("866") << 866 << u"\u0414\u0430"_s;
}

void TestCodePage::roundTrip()
{
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QCOMPARE(decodeCodePage(codePage, encodeCodePage(codePage, text)), text);
}

void TestCodePage::unmappableBecomesQuestionMark()
{
    // One character gives one question mark, not one for each of its three UTF-8 bytes.
    QCOMPARE(encodeCodePage(1252, u"a\u3042b"), QByteArray("a?b"));
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
