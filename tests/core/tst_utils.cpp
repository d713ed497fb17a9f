/*
 * Checks small helpers for text, numbers, dates, XML and files by comparing their results with
 * fixed expectations. Most tests are tables: a data function lists inputs and results, and the
 * test of the same name runs once for each row. File tests build what they need in a temporary
 * folder that goes away with the test, so rows do not depend on each other. The default locale is
 * set to C before the first test, which keeps locale-dependent text the same on every machine.
 */
#include "core/uFileUtils.h"
#include "core/uKWTypes.h"
#include "core/uStringUtils.h"
#include "core/uTextToDate.h"
#include "core/uXMLUtils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Qt Test finds the tests through the private slots and pairs "name_data" with "name" by that
// spelling. The column names and types in a data function must match the QFETCH lines of its test,
// which is checked when the test runs and not by the compiler.
class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void splitByString_data();
    void splitByString();
    void countOccurrences_data();
    void countOccurrences();
    void secondsToMinSec_data();
    void secondsToMinSec();
    void decodeBase64Ansi_data();
    void decodeBase64Ansi();
    void intToHexStr();
    void asciiCaseCompare_data();
    void asciiCaseCompare();
    void nullValue_data();
    void nullValue();
    void formatFileSize_data();
    void formatFileSize();
    void textToDate_data();
    void textToDate();
    void textToDateRaisesAboveYear9999();
    void fileNameParts_data();
    void fileNameParts();
    void expandEnvStrings_data();
    void expandEnvStrings();
    void xmlLookupIgnoresCase();
    void xmlAttrDateTime_data();
    void xmlAttrDateTime();
    void loadXmlFromString();
    void readTextFile_data();
    void readTextFile();
    void fileRoutines();
    void uniqueTempFileIsTakenExclusively();
    void resourceText();
    void regularFileRead_data();
    void regularFileRead();
    void pathInsideFolder_data();
    void pathInsideFolder();
};

void TestUtils::initTestCase()
{
    // QLocale() returns this default from here on. It has to be set before the data functions run,
    // because xmlAttrDateTime_data formats its input with it.
    QLocale::setDefault(QLocale::c());
}

// The number of pieces is the number of separators plus one, and empty pieces are kept: "a,b," has
// two commas and gives "a", "b" and an empty text. Empty input still gives one empty piece, and an
// empty separator returns the whole text as one piece.
void TestUtils::splitByString_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("trailing separator")
        << u","_s << u"a,b,"_s << QStringList{u"a"_s, u"b"_s, QString()};
    QTest::newRow("empty text") << u","_s << QString() << QStringList{QString()};
    QTest::newRow("no separator in text") << u"|"_s << u"abc"_s << QStringList{u"abc"_s};
    QTest::newRow("empty separator") << QString() << u"a,b"_s << QStringList{u"a,b"_s};
    // Two line ends in a row enclose an empty piece. The separator is matched as a unit, not
    // character by character, which would give five pieces.
    QTest::newRow("long separator")
        << u"\r\n"_s << u"x\r\n\r\ny"_s << QStringList{u"x"_s, QString(), u"y"_s};
}

void TestUtils::splitByString()
{
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QCOMPARE(SplitByString(separator, text), pieces);
}

void TestUtils::countOccurrences_data()
{
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    // The search goes on behind a match. In "aaaa" it finds positions 0 and 2, so the count is 2
    // and not the 3 of overlapping matches; in "aaa" one letter is left over and the count is 1.
    QTest::newRow("non-overlapping") << u"aa"_s << u"aaaa"_s << 2;
    QTest::newRow("odd run") << u"aa"_s << u"aaa"_s << 1;
    // An empty search text counts as 0 occurrences, though it could be said to match at each
    // position.
    QTest::newRow("empty sub") << QString() << u"abc"_s << 0;
    QTest::newRow("case matters") << u"A"_s << u"aAa"_s << 1;
}

void TestUtils::countOccurrences()
{
    QFETCH(QString, sub);
    QFETCH(QString, text);
    QFETCH(int, count);
    QCOMPARE(CountOccurrences(sub, text), count);
}

// Minutes are not padded and do not roll over into hours, while seconds have two digits: 185 is 3
// * 60 + 5, so "3:05", and 7265 is 121 * 60 + 5, so "121:05".
void TestUtils::secondsToMinSec_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("185") << qint64(185) << u"3:05"_s;
    QTest::newRow("59") << qint64(59) << u"0:59"_s;
    QTest::newRow("600") << qint64(600) << u"10:00"_s;
    QTest::newRow("0") << qint64(0) << u"0:00"_s;
    QTest::newRow("long") << qint64(7265) << u"121:05"_s;
}

void TestUtils::secondsToMinSec()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(SecondsToMinSec(seconds), text);
}

void TestUtils::decodeBase64Ansi_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("full groups") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("one pad") << QByteArray("TWE=") << QByteArray("Ma");
    QTest::newRow("two pads") << QByteArray("TQ==") << QByteArray("M");
    // Uses the two characters of the alphabet that are neither letters nor digits. The values 63,
    // 62 and 60 give the bits 111111 111110 111100, of which the first sixteen are FF EF.
    QTest::newRow("high bytes") << QByteArray("/+8=") << QByteArray("\xff\xef");
    // Five characters are not whole groups of four. The result is empty, not the "Man" that the
    // first group alone would give.
    QTest::newRow("length not multiple of 4") << QByteArray("TWFuT") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The length is a multiple of four, but there is no character that carries data, so the result
    // is empty.
    QTest::newRow("all outside") << QByteArray("====") << QByteArray();
}

void TestUtils::decodeBase64Ansi()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(DecodeBase64Ansi(text), bytes);
}

void TestUtils::intToHexStr()
{
    // The second argument is a minimum width: 255 is padded to four digits, while 0x12345 keeps
    // its five digits although two were asked for.
    QCOMPARE(IntToHexStr(255, 4), u"00FF"_s);
    QCOMPARE(IntToHexStr(0x12345, 2), u"12345"_s);
    // A negative int appears as its 32-bit pattern, eight digits, and is not widened to sixteen.
    // The qint64 case below keeps all nine digits of its value and gets three zeros in front.
    QCOMPARE(IntToHexStr(-1, 2), u"FFFFFFFF"_s);
    QCOMPARE(IntToHexStr(qint64(0xABCDEF012), 12), u"000ABCDEF012"_s);
}

void TestUtils::asciiCaseCompare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order"); // sign of CompareTextAscii; 0 means SameTextAscii
    QTest::newRow("same") << u"Vinyl"_s << u"Vinyl"_s << 0;
    QTest::newRow("ascii case") << u"-DEBUG"_s << u"-debug"_s << 0;
    // After folding, "cd" is a prefix of "cd2", and the shorter text comes first.
    QTest::newRow("shorter first") << u"cd"_s << u"CD2"_s << -1;
    // Shows the direction of folding: "a" is 0x61 and "_" is 0x5F, so "a" is greater. Folded to
    // upper case it would be 0x41 and the sign would turn round.
    QTest::newRow("letters before 'Z'+1") << u"a"_s << u"_"_s << 1; // folded to lower case
    // Only ASCII letters fold: no Unicode case mapping, no locale.
    QTest::newRow("e acute") << u"\u00c9t\u00e9"_s << u"\u00e9T\u00c9"_s << -1;
    // U+0130 is compared by its own code, which is above that of "i" (0x69). A Unicode case
    // mapping could relate the two letters.
    QTest::newRow("dotted I") << u"\u0130"_s << u"i"_s << 1;
    // A null QString and an empty one compare as equal.
    QTest::newRow("empty") << QString() << u""_s << 0;
}

void TestUtils::asciiCaseCompare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(SameTextAscii(a, b), order == 0);
    const int got = CompareTextAscii(a, b);
    // Reduces the result to -1, 0 or 1, because the table fixes the sign and not the size of the
    // difference.
    QCOMPARE((got > 0) - (got < 0), order);
    // Swapping the arguments must negate the very same number, so both directions have to use the
    // same measure.
    QCOMPARE(CompareTextAscii(b, a), -got);
}

void TestUtils::nullValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("null");
    QTest::newRow("invalid") << QVariant() << true;
    // A QVariant built from a type alone has that type but no value, and it counts as null just
    // like an invalid one. Empty text, zero and false are real values and do not.
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << true;
    QTest::newRow("null int") << QVariant(QMetaType::fromType<int>()) << true;
    QTest::newRow("empty text") << QVariant(u""_s) << false;
    QTest::newRow("zero") << QVariant(0) << false;
    QTest::newRow("false") << QVariant(false) << false;
}

void TestUtils::nullValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, null);
    QCOMPARE(IsNullValue(value), null);
}

// Units change at powers of 1024: 1023 is still shown in bytes, and 1024 becomes "1.0 KB". From KB
// upwards there is one decimal place.
void TestUtils::formatFileSize_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << quint64(1023) << u"1023 bytes"_s;
    QTest::newRow("1024") << quint64(1024) << u"1.0 KB"_s;
    QTest::newRow("1536") << quint64(1536) << u"1.5 KB"_s;
    QTest::newRow("MB") << quint64(5) * 1024 * 1024 << u"5.0 MB"_s;
    // The first factor is already 64 bits wide, so the product is formed without overflow before
    // it is halved to 1.5 GB.
    QTest::newRow("GB") << quint64(3) * 1024 * 1024 * 1024 / 2 << u"1.5 GB"_s;
    QTest::newRow("TB") << (quint64(1) << 40) << u"1.0 TB"_s;
    // TB is the largest unit. 2^64 - 1 divided by 2^40 is just under 2^24, and rounding to one
    // decimal gives 16777216.0.
    QTest::newRow("max") << ~quint64(0) << u"16777216.0 TB"_s;
}

void TestUtils::formatFileSize()
{
    QFETCH(quint64, size);
    QFETCH(QString, text);
    QCOMPARE(FormatFileSize(size), text);
}

// A year alone means its first of January, and months and days may lack a leading zero. Text that
// gives no date returns a null QDate without an exception, including zero, negative numbers and
// month 13.
void TestUtils::textToDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("year") << u"1985"_s << QDate(1985, 1, 1);
    QTest::newRow("full date") << u"1985-07-01"_s << QDate(1985, 7, 1);
    QTest::newRow("short parts") << u"1985-7-1"_s << QDate(1985, 7, 1);
    QTest::newRow("year 9999") << u"9999"_s << QDate(9999, 1, 1);
    QTest::newRow("zero") << u"0"_s << QDate();
    QTest::newRow("negative") << u"-5"_s << QDate();
    QTest::newRow("empty") << QString() << QDate();
    QTest::newRow("not a date") << u"1985-13-01"_s << QDate();
    QTest::newRow("words") << u"summer"_s << QDate();
    // Eleven digits do not fit a 32-bit integer. This is treated as text that is no number, unlike
    // 10000 in the next test, which raises an exception.
    QTest::newRow("too large for a number") << u"99999999999"_s << QDate();
}

void TestUtils::textToDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(TextToDate(text), date);
}

void TestUtils::textToDateRaisesAboveYear9999()
{
    // 10000 can be read as a number but lies just above the last accepted year, 9999, so the call
    // throws and does not return a null date.
    QVERIFY_THROWS_EXCEPTION(EConvertError, TextToDate(u"10000"_s));
}

// The stripped path keeps its folder, and the second name is the same result without it. An
// extension is looked for in the file name, so the dot in "/m.d/track" is left alone.
void TestUtils::fileNameParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("nameWithoutExt");
    QTest::newRow("plain") << u"/m/a.mp3"_s << u"/m/a"_s << u"a"_s;
    // When the same extension stands twice, both go. The comparison respects case, so in
    // "a.MP3.mp3" the two differ and just the last one is removed.
    QTest::newRow("doubled extension") << u"/m/a.mp3.mp3"_s << u"/m/a"_s << u"a"_s;
    QTest::newRow("no extension") << u"/m.d/track"_s << u"/m.d/track"_s << u"track"_s;
    QTest::newRow("case-sensitive") << u"/m/a.MP3.mp3"_s << u"/m/a.MP3"_s << u"a.MP3"_s;
    QTest::newRow("folder holds the extension") << u"/m/x.mp3/a.mp3"_s << u"/m/x.mp3/a"_s << u"a"_s;
    // A final dot is an extension without letters: the dot goes, and ".b" stays because it is not
    // the same extension.
    QTest::newRow("bare trailing dot") << u"/m.d/a.b."_s << u"/m.d/a.b"_s << u"a.b"_s;
    QTest::newRow("separator chars in name")
        << u"/m/x|CUE:1.flac"_s << u"/m/x|CUE:1"_s << u"x|CUE:1"_s;
}

void TestUtils::fileNameParts()
{
    QFETCH(QString, path);
    QFETCH(QString, stripped);
    QFETCH(QString, nameWithoutExt);
    QCOMPARE(StripFileExt(path), stripped);
    QCOMPARE(ExtractFileNameWithoutExt(path), nameWithoutExt);
}

void TestUtils::expandEnvStrings_data()
{
    // The variables are prepared in the data function because it runs before the first row. The
    // second one is removed explicitly, so the row for an unset name holds even if the caller's
    // environment defines it.
    qputenv("ZRV_T_MUSIC", "/srv/music");
    qunsetenv("ZRV_T_UNSET");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("no references") << u"plain text"_s << u"plain text"_s;
    QTest::newRow("one reference") << u"%ZRV_T_MUSIC%/a"_s << u"/srv/music/a"_s;
    QTest::newRow("unset stays") << u"%ZRV_T_UNSET%/a"_s << u"%ZRV_T_UNSET%/a"_s;
    QTest::newRow("lone percent") << u"100% sure"_s << u"100% sure"_s;
    // The first percent sign is followed at once by another, so it encloses no name and stays as
    // text; the second one opens the reference.
    QTest::newRow("percent then reference") << u"5%%ZRV_T_MUSIC%"_s << u"5%/srv/music"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestUtils::expandEnvStrings()
{
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    const QString result = ExpandEnvStrings(text);
    QCOMPARE(result, expanded);
    // The length of the result must match its text, with no terminating zero character left inside
    // it.
    QVERIFY(!result.contains(QChar(0)));
}

void TestUtils::xmlLookupIgnoresCase()
{
    // The attribute names differ in case from those asked for below, and there are two children
    // whose names differ in nothing but case, so each lookup has to fold case to succeed.
    const QDomDocument doc = LoadXMLFromString(
        u"<Release Title=\"Abbey Road\" year=\"1969\" Price=\"12.5\" Bad=\"x1\" Empty=\"\">"
        u"<TRACKS/><tracks n=\"2\"/></Release>"_s);
    QVERIFY(!doc.isNull());
    const QDomElement root = doc.documentElement();
    QCOMPARE(GetXMLAttr(root, u"title"_s, u"d"_s), u"Abbey Road"_s);
    // An attribute that is present but empty is treated like a missing one and gives the default.
    QCOMPARE(GetXMLAttr(root, u"Empty"_s, u"d"_s), u"d"_s);
    // A null node is accepted and also gives the default, so callers can pass on the result of a
    // failed lookup.
    QCOMPARE(GetXMLAttr(QDomNode(), u"title"_s, u"d"_s), u"d"_s);
    QCOMPARE(GetXMLAttrInt(root, u"YEAR"_s, 0), 1969);
    // "x1" is not a whole number, so the default 7 comes back and not the digit 1 that is part of
    // the text.
    QCOMPARE(GetXMLAttrInt(root, u"Bad"_s, 7), 7);
    QCOMPARE(GetXMLAttrInt(root, u"Missing"_s, 7), 7);
    QCOMPARE(GetXMLAttrFloat(root, u"price"_s, 0), 12.5);
    QCOMPARE(GetXMLAttrFloat(root, u"Bad"_s, 1.5), 1.5);
    // The search looks at the given node before its children: asking the root for its own name
    // returns the root itself.
    QCOMPARE(FindXMLNode(root, u"RELEASE"_s), QDomNode(root));
    // The first direct child of that name, whatever its case.
    QVERIFY(FindXMLNode(root, u"Tracks"_s).toElement().attribute(u"n"_s).isEmpty());
    QVERIFY(FindXMLNode(root, u"Nothing"_s).isNull());
    QVERIFY(FindXMLAttrNode(root, u"PRICE"_s).isAttr());
}

// The value of D is read with the help of sibling attributes that carry its format and separators.
// In these formats "mm" is the month and "nn" the minutes. Whatever cannot be read gives the
// default of 2000-01-01.
void TestUtils::xmlAttrDateTime_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QDateTime>("value");
    const QDateTime def(QDate(2000, 1, 1), QTime(0, 0));
    QTest::newRow("format with separator")
        << u"D=\"2021-03-04\" D_DATE_FORMAT=\"yyyy-mm-dd\" D_DATE_SEPARATOR=\"-\""_s
        << QDateTime(QDate(2021, 3, 4), QTime(0, 0));
    QTest::newRow("day first with time")
        << u"D=\"04.03.2021 13:05:09\" D_DATE_FORMAT=\"dd.mm.yyyy\" D_DATE_SEPARATOR=\".\" "
           u"D_TIME_FORMAT=\"hh:nn:ss\" D_TIME_SEPARATOR=\":\""_s
        << QDateTime(QDate(2021, 3, 4), QTime(13, 5, 9));
    // Without separators the parts are cut by their width in the format: 2021, 03 and 04.
    QTest::newRow("no separator, digits only") << u"D=\"20210304\" D_DATE_FORMAT=\"yyyymmdd\""_s
                                               << QDateTime(QDate(2021, 3, 4), QTime(0, 0));
    QTest::newRow("no separator given but text needs one")
        << u"D=\"2021-03-04\" D_DATE_FORMAT=\"yyyy-mm-dd\""_s << def;
    // The text fits the format, but February has no 30th day, so the default is returned and the
    // date is not moved into March.
    QTest::newRow("invalid day")
        << u"D=\"2021-02-30\" D_DATE_FORMAT=\"yyyy-mm-dd\" D_DATE_SEPARATOR=\"-\""_s << def;
    const QDateTime when(QDate(2021, 3, 4), QTime(13, 5));
    // Without a format attribute the short format of the default locale applies. The input is made
    // with that same locale, so it is sure to fit.
    QTest::newRow("locale format")
        << u"D=\"%1\""_s.arg(QLocale().toString(when, QLocale::ShortFormat)) << when;
    QTest::newRow("locale format, date only")
        << u"D=\"%1\""_s.arg(QLocale().toString(when.date(), QLocale::ShortFormat))
        << QDateTime(when.date(), QTime(0, 0));
    QTest::newRow("missing") << QString() << def;
}

void TestUtils::xmlAttrDateTime()
{
    QFETCH(QString, attributes);
    QFETCH(QDateTime, value);
    const QDomDocument doc = LoadXMLFromString(u"<r "_s + attributes + u"/>"_s);
    QVERIFY(!doc.isNull());
    // The attribute is written "D" and asked for as "d", so the lookup of its name has to ignore
    // case here too.
    QCOMPARE(GetXMLAttrDateTime(doc.documentElement(), u"d"_s,
                                QDateTime(QDate(2000, 1, 1), QTime(0, 0))),
             value);
}

void TestUtils::loadXmlFromString()
{
    // A failure shows as a null document, not as an exception. That covers tags that do not match,
    // empty text and a declaration without a root element.
    QVERIFY(LoadXMLFromString(u"<a><b></a>"_s).isNull());
    QVERIFY(LoadXMLFromString(QString()).isNull());
    QVERIFY(LoadXMLFromString(u"<?xml version=\"1.0\"?>"_s).isNull());
    QVERIFY(!LoadXMLFromString(u"<a/>"_s).isNull());
}

// Each line of the result ends in CR LF, whichever of LF, CR or CR LF the file uses, and a last
// line without an end gets one. Without a byte order mark, the byte E9 is read as a single-byte
// character.
void TestUtils::readTextFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ansi, LF") << QByteArray("Caf\xe9\nB") << u"Caf\u00e9\r\nB\r\n"_s;
    QTest::newRow("utf-8 bom, CR LF kept")
        << QByteArray("\xef\xbb\xbf\xc3\xa9\r\nx\r\n") << u"\u00e9\r\nx\r\n"_s;
    // The length is given explicitly because the UTF-16 text contains zero bytes, at which a plain
    // C string would stop. Two bytes of mark and three characters of two bytes make eight.
    QTest::newRow("utf-16le bom, lone CR") << QByteArray("\xff\xfe"
                                                         "a\0\r\0b\0",
                                                         8)
                                           << u"a\r\nb\r\n"_s;
    // An empty file has no lines, so no line end is added.
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("blank lines") << QByteArray("\n\n") << u"\r\n\r\n"_s;
}

void TestUtils::readTextFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"t.txt"_s);
    QVERIFY(testsupport::writeFile(path, bytes));
    QCOMPARE(ReadTextFile(path), text);
}

void TestUtils::fileRoutines()
{
    QTemporaryDir dir;
    const QString folder = AddPathDelimiter(dir.path());
    // Adding the delimiter a second time changes nothing, so a path that already ends in one can
    // be passed in.
    QCOMPARE(AddPathDelimiter(folder), folder);
    QVERIFY(ReadTextFile(folder + u"missing.txt"_s).isEmpty());
    // Here the parent is a device and not a folder, so opening fails in another way than for a
    // missing file, yet the result is the same empty text.
    QVERIFY(ReadTextFile(u"/dev/null/x"_s).isEmpty());

    CreateEmptyFile(folder + u"a.txt"_s);
    QVERIFY(testsupport::writeFile(folder + u"b.txt"_s, "content"));
    // The file already has content, and the call must cut it to length zero.
    CreateEmptyFile(folder + u"b.txt"_s);
    QCOMPARE(QFileInfo(folder + u"b.txt"_s).size(), 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, CreateEmptyFile(folder + u"no/such/c.txt"_s));

    QCOMPARE(ForceFolder(folder + u"sub"_s), folder + u"sub/"_s);
    QVERIFY(QFileInfo(folder + u"sub"_s).isDir());
    // The folder also holds "sub" by now, so the comparison shows that subfolders are left out.
    // The list is sorted first because the test does not rely on any order.
    QStringList files = GetFilesInFolder(folder);
    files.sort();
    QCOMPARE(files, (QStringList{u"a.txt"_s, u"b.txt"_s}));
    QVERIFY(GetFilesInFolder(folder + u"none/"_s).isEmpty());

    QVERIFY(testsupport::writeFile(folder + u"src"_s, "new"));
    // The target is longer than the source on purpose: a copy that did not shorten it would leave
    // the tail of the old text behind.
    QVERIFY(testsupport::writeFile(folder + u"dst"_s, "old and longer"));
    QVERIFY(CopyFileChecked(folder + u"src"_s, folder + u"dst"_s));
    QCOMPARE(testsupport::readFile(folder + u"dst"_s), QByteArray("new"));
    QVERIFY(!CopyFileChecked(folder + u"nothing"_s, folder + u"dst2"_s));

    QVERIFY(DeleteFileIfExists(folder + u"a.txt"_s));
    // The result tells whether something was deleted, so a second call on the same name gives
    // false. A folder is not deleted and gives false as well.
    QVERIFY(!DeleteFileIfExists(folder + u"a.txt"_s));
    QVERIFY(!DeleteFileIfExists(folder + u"sub"_s));

    QVERIFY(GetAppFolder().endsWith(u"/"_s));
    QCOMPARE(GetLangFolder(), GetAppFolder() + u"Lang/"_s);
    QVERIFY(GetTempFolder().endsWith(u"/"_s));
    // The test needs XDG_DATA_HOME to be set in its environment. The folder is compared with the
    // variable unchanged, without a slash added.
    QCOMPARE(GetAppDataFolder(), qEnvironmentVariable("XDG_DATA_HOME"));
    // Three dots mean a version of four parts. A file that carries no version, such as the small
    // text file below, gives empty text.
    QCOMPARE(GetFileVersionStr(QCoreApplication::applicationFilePath()).count(u'.'), 3);
    QVERIFY(GetFileVersionStr(folder + u"src"_s).isEmpty());
}

void TestUtils::uniqueTempFileIsTakenExclusively()
{
    QTemporaryDir dir;
    // This folder does not exist yet, so the first call has to create it.
    const QString folder = dir.filePath(u"made/"_s);
    QSet<QString> names;
    for (int i = 0; i < 50; ++i) {
        const QString name = GetUniqueTempFileName(u".jpg"_s, folder);
        QVERIFY(name.startsWith(folder));
        QVERIFY(name.endsWith(u".jpg"_s));
        // Eight characters of name and four of ".jpg". The name is also compared with its
        // upper-case form, so it holds no lower-case letters.
        QCOMPARE(QFileInfo(name).fileName().size(), 8 + 4);
        const QString id = QFileInfo(name).completeBaseName();
        QCOMPARE(id, id.toUpper());
        QVERIFY(QFileInfo::exists(name)); // taken, so nobody else gets it
        names.insert(name);
    }
    // A set drops duplicates, so a size of 50 means that all names were different.
    QCOMPARE(names.size(), 50);
    // Without a folder argument the file is placed in the temporary folder.
    QVERIFY(GetUniqueTempFileName(u".tmp"_s).startsWith(GetTempFolder()));
    QFile::remove(GetUniqueTempFileName(u".tmp"_s));
}

void TestUtils::resourceText()
{
    // An unknown resource name raises an exception and does not return empty text.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, GetResourceText(u"NoSuchResource"_s));
    // The built-in language table is found whatever the case of the name.
    QVERIFY(GetResourceText(u"EnglishLang"_s).contains(u"<"_s));
}

void TestUtils::regularFileRead_data()
{
    // What the path is; the bound is 8 bytes.
    QTest::addColumn<QString>("kind");
    // The status is carried as an int, a type Qt can already store in a column, so the status type
    // needs no registration.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("small file") << u"file"_s << int(TBoundedFileRead::Ok) << QByteArray("12345");
    QTest::newRow("exactly the bound")
        << u"eight"_s << int(TBoundedFileRead::Ok) << QByteArray("12345678");
    // Nine bytes exceed the bound by one. The content is then not returned at all, not even its
    // first eight bytes.
    QTest::newRow("one byte over") << u"nine"_s << int(TBoundedFileRead::TooLarge) << QByteArray();
    // Links are followed and the target decides: a link to a small file is read, while the one to
    // /dev/zero is refused because its target is a device.
    QTest::newRow("link to a file")
        << u"link"_s << int(TBoundedFileRead::Ok) << QByteArray("12345");
    QTest::newRow("missing") << u"missing"_s << int(TBoundedFileRead::Missing) << QByteArray();
    QTest::newRow("folder") << u"folder"_s << int(TBoundedFileRead::NotRegular) << QByteArray();
    // Opening a FIFO without a writer would wait for good.
    QTest::newRow("FIFO") << u"fifo"_s << int(TBoundedFileRead::NotRegular) << QByteArray();
    QTest::newRow("link to /dev/zero")
        << u"zero"_s << int(TBoundedFileRead::NotRegular) << QByteArray();
}

void TestUtils::regularFileRead()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    // All kinds of path are made for every row, and the row then picks one by its name. "missing"
    // is the one name for which nothing is made.
    QVERIFY(testsupport::writeFile(dir.filePath(u"file"_s), "12345"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"eight"_s), "12345678"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"nine"_s), "123456789"));
    QVERIFY(QFile::link(dir.filePath(u"file"_s), dir.filePath(u"link"_s)));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0644) == 0);
    QVERIFY(QFile::link(u"/dev/zero"_s, dir.filePath(u"zero"_s)));

    const TBoundedFileRead read = ReadRegularFile(dir.filePath(kind), 8);
    QCOMPARE(int(read.status), status);
    QCOMPARE(read.bytes, bytes);
    // A reason is given exactly when the read did not succeed.
    QCOMPARE(read.why.isEmpty(), read.ok());
    QFile file;
    // Opening applies no size bound, so the nine-byte file opens although reading it with the
    // bound of 8 is refused.
    QCOMPARE(OpenRegularFile(file, dir.filePath(kind)),
             status == TBoundedFileRead::Ok || status == TBoundedFileRead::TooLarge);
}

void TestUtils::pathInsideFolder_data()
{
    QTest::addColumn<QString>("path"); // below the test's folder; "@" is that folder
    QTest::addColumn<bool>("inside");
    QTest::newRow("file in it") << u"@/export/a.jpg"_s << true;
    QTest::newRow("file below") << u"@/export/scans/a.jpg"_s << true;
    // The path need not exist, so a target can be checked before the file is written.
    QTest::newRow("not there yet") << u"@/export/none.jpg"_s << true;
    // The dots are resolved before the comparison: this path starts with the folder's name but
    // ends up beside it. The next row leaves a subfolder and stays inside.
    QTest::newRow("up and out") << u"@/export/../outside.jpg"_s << false;
    QTest::newRow("up and back in") << u"@/export/scans/../a.jpg"_s << true;
    // "export2" begins with the same letters as "export". A comparison of the text alone would
    // accept it, so the match has to end at a path separator.
    QTest::newRow("sibling with the same start") << u"@/export2/a.jpg"_s << false;
    // The link lies in the folder, but its target is outside.jpg one level up, and the target is
    // what counts.
    QTest::newRow("link out") << u"@/export/out.jpg"_s << false;
    QTest::newRow("absolute elsewhere") << u"/etc/passwd"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestUtils::pathInsideFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"export/scans"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"export2"_s));
    QVERIFY(testsupport::writeFile(dir.filePath(u"export/a.jpg"_s), "x"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"export/scans/a.jpg"_s), "x"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"outside.jpg"_s), "x"));
    QVERIFY(testsupport::writeFile(dir.filePath(u"export2/a.jpg"_s), "x"));
    QVERIFY(QFile::link(dir.filePath(u"outside.jpg"_s), dir.filePath(u"export/out.jpg"_s)));
    // The temporary folder is new for each row and unknown when the table is filled, so the
    // placeholder is replaced here. Rows without "@" stay as they are.
    path.replace(u"@"_s, dir.path());
    QCOMPARE(IsPathInsideFolder(path, dir.filePath(u"export"_s)), inside);
}

// None of these tests opens a window, so a core application without a display is enough; it is
// still needed for applicationFilePath.
QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
