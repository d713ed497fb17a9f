/*
 * Tests the APEv2 tag reader on tags assembled byte by byte, plus one file tagged by the wavpack
 * tool. item, footer and apeTag build the tag, load feeds it through a QBuffer and returns the
 * reader's result code, and texts turns the loaded frames into lines that are easy to compare. The
 * codes seen here are 0 for success, 1 for no tag found, 7 for a broken item, 8 for an unsupported
 * version and 0xFFFF for sizes or counts that can't be right. Items read before an error stay in
 * the tag.
 */
#include "readers/tags/uAPEv2Tags.h"

#include "support/ByteBuilder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// The type occupies bits 1 and 2 of the item flags, and these values are already shifted into
// place, so they can be passed as flags directly.
enum ItemType : quint32 { Text = 0, Binary = 2, Locator = 4 };

// The size field counts the value only, not the key or its closing zero. Title with value T
// therefore takes 8 + 6 + 1 = 15 bytes and stores a size of 1.
QByteArray item(const QByteArray &key, const QByteArray &value, quint32 flags = Text)
{
    return ByteBuilder().le32(quint32(value.size())).le32(flags).zstr(key).bytes(value);
}

// The size must cover the items and these 32 bytes. It is a parameter, not computed, so that the
// tests can store a wrong one.
QByteArray footer(quint32 size, quint32 count, quint32 version = 2000, quint32 flags = 0x80000000)
{
    return ByteBuilder().bytes("APETAGEX").le32(version).le32(size).le32(count).le32(flags).pad(8);
}

// Builds a consistent tag: one 15-byte item gives a stored size of 47 and a count of 1.
QByteArray apeTag(const QList<QByteArray> &items, quint32 version = 2000)
{
    const QByteArray body = items.isEmpty() ? QByteArray() : items.join();
    return body + footer(quint32(body.size() + 32), quint32(items.size()), version);
}

// The six digits count the block from LYRICSBEGIN on, but neither themselves nor the end mark: 24
// bytes here, written as 000024.
QByteArray lyrics3()
{
    const QByteArray block = "LYRICSBEGINLYR00005words";
    return block + QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
}

// An ID3v1 tag is always 128 bytes long, and a reader finds it by that distance from the end.
const QByteArray kID3v1 = QByteArray("TAG").leftJustified(128, '\0');

// Starts a third of the way into the data to show that the tag is found wherever the stream
// stands. After a successful load the position must be back there; if not, the result is -1, which
// no test expects. After an error the position is not checked.
int load(TAPEv2Tag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(bytes.size() / 3);
    const qint64 before = buffer.pos();
    const int result = tag.LoadFromStream(&buffer);
    if (result == 0 && buffer.pos() != before)
        return -1; // the position must come back
    return result;
}

QStringList texts(TAPEv2Tag &tag)
{
    QStringList out;
    for (auto &frame : tag.Frames)
        out << frame->Name + u'=' + frame->GetAsText();
    return out;
}

} // namespace

class TestAPEv2Tags : public QObject
{
    Q_OBJECT
private slots:
    // The size texts below expect a decimal point, which the machine's own locale might replace
    // with a comma.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void fileTaggedByWavPack();
    void tagPlacement_data();
    void tagPlacement();
    void itemsAndTypes();
    void version1000AnsiText();
    void pictures_data();
    void pictures();
    void lists();
    void brokenSizes_data();
    void brokenSizes();
    void byteSizeText_data();
    void byteSizeText();
};

void TestAPEv2Tags::fileTaggedByWavPack()
{
    ZRV_REQUIRE_TOOL("wavpack");
    ZRV_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString jpg = dir.filePath("cover.jpg");
    const QString wv = dir.filePath("out.wv");
    QVERIFY(testsupport::runTool(
                "ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1", wav})
                .ok());
    QVERIFY(testsupport::runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                                            "color=blue:s=8x8", "-frames:v", "1", jpg})
                .ok());
    const auto run = testsupport::runTool("wavpack", {"-q", "-y", "-w", "Title=Hello \u00e9", "-w",
                                                      "Artist=Someone", "--write-binary-tag",
                                                      "Cover Art (Front)=@" + jpg, wav, "-o", wv});
    QVERIFY2(run.ok(), run.err.constData());

    TAPEv2Tag tag;
    QCOMPARE(tag.LoadFromFile(wv), 0);
    QCOMPARE(tag.FileName, wv);
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.Version, 2000u);
    QCOMPARE(tag.Count(), 3);
    // The size worked out from the loaded frames must equal the one stored in the file.
    QCOMPARE(tag.CalculateTagSize(), qint64(tag.Size));
    int cover = -1;
    // Looks for the cover by its content and not by position, so the test doesn't depend on the
    // order in which wavpack writes the items.
    for (int i = 0; i < tag.Count(); ++i) {
        if (tag.Frames[size_t(i)]->IsCoverArt())
            cover = i;
    }
    QVERIFY(cover >= 0);
    QByteArray picture;
    TAPEv2PictureFormat format = pfUnknown;
    QString description;
    QVERIFY(tag.GetCoverArtFromFrame(cover, picture, format, description));
    QCOMPARE(format, pfJPEG);
    // The result must be the bare JPEG, without the description stored in front of it.
    QCOMPARE(picture, testsupport::readFile(jpg));
    QVERIFY(texts(tag).contains(u"Title=Hello \u00e9"_s));
    QVERIFY(texts(tag).contains(u"Artist=Someone"_s));
}

void TestAPEv2Tags::tagPlacement_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    const QByteArray tag = apeTag({item("Title", "T")});
    const QByteArray audio(300, '\x42');
    QTest::newRow("at the end") << audio + tag << 0;
    QTest::newRow("before ID3v1") << audio + tag + kID3v1 << 0;
    QTest::newRow("before Lyrics3 and ID3v1") << audio + tag + lyrics3() + kID3v1 << 0;
    QTest::newRow("no footer") << audio << 1;
    // The search works from the end of the stream, so a tag with nothing but a header at the start
    // is not found.
    QTest::newRow("header only, at the start") << ByteBuilder()
                                                      .bytes("APETAGEX")
                                                      .le32(2000)
                                                      .le32(40)
                                                      .le32(1)
                                                      .le32(0xA0000000)
                                                      .pad(8)
                                                      .bytes(item("Title", "T"))
                                                      .bytes(audio)
                                                      .data()
                                               << 1;
    QTest::newRow("version 3000") << audio + item("Title", "T") + footer(40, 1, 3000) << 8;
    // The two bytes after the mark are 0xD0 0x07, a correct start of version 2000, so only the
    // missing rest makes this fail.
    QTest::newRow("footer cut short") << audio + QByteArray("APETAGEX\xd0\x07") << 1;
    QTest::newRow("empty stream") << QByteArray() << 1;
}

void TestAPEv2Tags::tagPlacement()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    TAPEv2Tag tag;
    QCOMPARE(load(tag, file), result);
    QCOMPARE(tag.Loaded, result == 0);
    if (result == 0)
        QCOMPARE(texts(tag), QStringList{u"Title=T"_s});
}

// Of five items the locator is left out, and the frames behind it move up, which gives Blob index
// 3. Spaces and zeros at the end of a text are cut off, a zero in the middle stays, and an empty
// value still makes a frame.
void TestAPEv2Tags::itemsAndTypes()
{
    TAPEv2Tag tag;
    QCOMPARE(
        load(tag, QByteArray(10, 'a') + apeTag({item("Artist", "First  \0\0"_ba),
                                                item("Related", "http://x.example/", Locator),
                                                item("Album", "A\0B"_ba), item("Empty", {}),
                                                item("Blob", QByteArray(1536, '\x01'), Binary)})),
        0);
    QCOMPARE(tag.Count(), 4);
    QCOMPARE(texts(tag), QStringList({u"Artist=First"_s, u"Album=A\u0000B"_s, u"Empty="_s,
                                      u"Blob=BINARY 1.50 KB"_s}));
    QCOMPARE(tag.Frames[3]->Format, ffBinary);
    QCOMPARE(tag.Frames[3]->Index(), 3);
    QVERIFY(!tag.Frames[3]->IsCoverArt());
    QVERIFY(tag.DeleteFrame(0));
    // Index 3 was valid a moment ago; after the first deletion only 0 to 2 remain.
    QVERIFY(!tag.DeleteFrame(3));
    QCOMPARE(tag.Count(), 3);
}

// Version 1000 texts and keys are read as Windows-1252, where 0x80 is the euro sign. Stream holds
// the value converted to UTF-8 and not the bytes from the file.
void TestAPEv2Tags::version1000AnsiText()
{
    TAPEv2Tag tag;
    QCOMPARE(load(tag, apeTag({item("Title", "Caf\xe9 \x80"), item("Key\xe9", "v")}, 1000)), 0);
    QCOMPARE(tag.Version, 1000u);
    QCOMPARE(tag.Frames[0]->GetAsText(), u"Caf\u00e9 \u20ac"_s);
    QCOMPARE(tag.Frames[0]->Stream, QByteArray("Caf\xc3\xa9 \xe2\x82\xac"));
    QCOMPARE(tag.Frames[1]->Name, u"Key\u00e9"_s);
}

void TestAPEv2Tags::pictures_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("cover");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("description");
    // Where the picture begins in the value, or -1 when none can be taken out. For "back.jpg" it
    // is 8 characters plus the zero, so 9.
    QTest::addColumn<int>("pictureStart");
    const QByteArray jpeg = "\xFF\xD8\xFF\xE0jpegdata"_ba;
    QTest::newRow("file name and JPEG")
        << "Cover Art (Back)"_ba
        << "back.jpg\0"_ba + jpeg << true << int(pfJPEG) << u"back.jpg"_s << 9;
    QTest::newRow("empty description") << "Some Picture"_ba
                                       << "\0"_ba + jpeg << true << int(pfJPEG) << QString() << 1;
    // The signature doesn't have to follow the description at once: d, the zero and four junk
    // bytes put it at 6.
    QTest::newRow("PNG after junk") << "Other"_ba
                                    << "d\0junk\x89PNGrest"_ba << true << int(pfPNG) << u"d"_s << 6;
    QTest::newRow("GIF") << "X"_ba
                         << "\0GIF89a"_ba << true << int(pfGIF) << QString() << 1;
    QTest::newRow("BMP") << "X"_ba
                         << "\0BMxx"_ba << true << int(pfBMP) << QString() << 1;
    // The key alone makes this a cover, but without a known signature there is no picture to hand
    // out, and the description comes back empty too.
    QTest::newRow("front key without picture")
        << "cover art (front)"_ba
        << "name\0none"_ba << true << int(pfUnknown) << QString() << -1;
    QTest::newRow("no picture") << "Data"_ba
                                << "name\0plain bytes"_ba << false << int(pfUnknown) << QString()
                                << -1;
    // A JPEG signature doesn't count as long as no zero byte ends the description.
    QTest::newRow("no zero byte") << "Data"_ba
                                  << "\xFF\xD8 without description end"_ba << false
                                  << int(pfUnknown) << QString() << -1;
}

void TestAPEv2Tags::pictures()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, cover);
    QFETCH(int, format);
    QFETCH(QString, description);
    QFETCH(int, pictureStart);
    TAPEv2Tag tag;
    QCOMPARE(load(tag, apeTag({item(key, value, Binary)})), 0);
    QCOMPARE(tag.Frames[0]->IsCoverArt(), cover);
    // The three outputs start with wrong values, so a call that leaves the format or description
    // untouched fails the checks below.
    QByteArray picture = "stale";
    TAPEv2PictureFormat found = pfBMP;
    QString text = u"stale"_s;
    QCOMPARE(tag.GetCoverArtFromFrame(0, picture, found, text), pictureStart >= 0);
    QCOMPARE(int(found), format);
    QCOMPARE(text, description);
    if (pictureStart >= 0)
        QCOMPARE(picture, value.mid(pictureStart));
    QVERIFY(!tag.GetCoverArtFromFrame(5, picture, found, text));
}

// Lines are paired as role and name, joined with an equals sign. A last line without a partner is
// dropped, and spaces at a line's end are trimmed. Only a line feed separates: the lone carriage
// return in "guitar\rX" just disappears.
void TestAPEv2Tags::lists()
{
    TAPEv2Tag tag;
    QCOMPARE(load(tag, apeTag({item("TIPL", "producer\r\nSomeone \r\nmixer\r\nOther\r\nodd"),
                               item("TMCL", "guitar\rX\r\nY")})),
             0);
    QStringList list;
    QVERIFY(tag.Frames[0]->GetAsList(list));
    QCOMPARE(list, QStringList({u"producer=Someone"_s, u"mixer=Other"_s}));
    // The list still holds the two entries from above and must be replaced, not extended.
    QVERIFY(tag.Frames[1]->GetAsList(list));
    QCOMPARE(list, QStringList({u"guitarX=Y"_s}));
}

void TestAPEv2Tags::brokenSizes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("items");
    const QByteArray good = item("Title", "T");
    // A value larger than the whole tag.
    const QByteArray huge = ByteBuilder().le32(0x7FFFFFFF).le32(0).zstr("Big").bytes("x");
    QTest::newRow("value larger than tag")
        << QByteArray(50, 'a') + good + huge + footer(quint32(good.size() + huge.size() + 32), 2)
        << 7 << 1;
    // A value that fits the tag size but runs past the items into the footer.
    const QByteArray overrun = ByteBuilder().le32(30).le32(0).zstr("Over").bytes("x");
    QTest::newRow("value past the items")
        << QByteArray(50, 'a') + good + overrun +
               footer(quint32(good.size() + overrun.size() + 32), 2)
        << 7 << 1;
    QTest::newRow("item count past the items")
        << QByteArray(50, 'a') + good + footer(quint32(good.size() + 32), 1000) << 0xFFFF << 1;
    QTest::newRow("tag size beyond the file") << good + footer(0x7FFFFFF0, 1) << 0xFFFF << 0;
    QTest::newRow("tag size below the footer") << QByteArray(50, 'a') + footer(8, 1) << 0xFFFF << 0;
    // The length is given because the bytes contain zeros. The key's three letters run up to the
    // end of the items, and the stored size of 43 is right: 11 + 32.
    QTest::newRow("key without end")
        << QByteArray(50, 'a') + QByteArray("\x01\0\0\0\0\0\0\0Key", 11) + footer(43, 1) << 7 << 0;
    // Read as a signed number this count is -1, so no item is read and the load still succeeds.
    QTest::newRow("negative item count")
        << QByteArray(50, 'a') + good + footer(quint32(good.size() + 32), 0xFFFFFFFF) << 0 << 0;
    QTest::newRow("lyrics size not a number")
        << apeTag({good}) + "LYRICSBEGINxx" + "00x013LYRICS200" + kID3v1 << 0xFFFF << 0;
}

void TestAPEv2Tags::brokenSizes()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(int, items);
    TAPEv2Tag tag;
    QCOMPARE(load(tag, file), result);
    QCOMPARE(tag.Count(), items);
}

void TestAPEv2Tags::byteSizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << qint64(1023) << u"1023 Byte"_s;
    QTest::newRow("1024") << qint64(1024) << u"1.00 KB"_s;
    QTest::newRow("1536") << qint64(1536) << u"1.50 KB"_s;
    // 123.456 comes out as 123.50 and not 123.46, so the value is rounded more coarsely before two
    // decimals are printed.
    QTest::newRow("123.456 KB") << qint64(126419) << u"123.50 KB"_s;
    // The unit is chosen before rounding: one byte below a megabyte stays in KB, although it
    // rounds up to 1024.
    QTest::newRow("1023.999 KB") << qint64(1048575) << u"1024.00 KB"_s;
    QTest::newRow("1 MB") << qint64(1048576) << u"1.00 MB"_s;
    // The first factor must be 64-bit, as 3,221,225,472 doesn't fit in an int.
    QTest::newRow("3 GB") << qint64(3) * 1024 * 1024 * 1024 << u"3.00 GB"_s;
    QTest::newRow("2 bytes") << qint64(2) << u"2 Byte"_s;
}

void TestAPEv2Tags::byteSizeText()
{
    QFETCH(qint64, size);
    QFETCH(QString, text);
    QCOMPARE(ByteSizeToText(size), text);
}

QTEST_GUILESS_MAIN(TestAPEv2Tags)
#include "tst_apev2tags.moc"
