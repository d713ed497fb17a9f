/*
 * Builds ID3v1 tags and Lyrics3 blocks byte by byte in memory and checks what TID3v1Tag reads out
 * of them. id3v1() lays out the 128-byte tag, lyrics3() the block that goes directly in front of
 * it, and load() hands the joined bytes to the tag through a QBuffer. Two tests use the file
 * system instead: one lets the id3v2 tool write the tag, the other opens a path that does not
 * exist. The expected values are worked out from these byte layouts, so a change to a helper
 * breaks them.
 */
#include "readers/tags/uID3v1Tags.h"

#include "support/ByteBuilder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// Input for id3v1(). The defaults give blank text, no track and genre 255, which reads back as an
// empty genre name, so a test sets only what it checks.
struct V1Fields {
    QByteArray title, artist, album, year, comment;
    int track = -1; // -1: version 1.0 (the comment fills all 30 bytes)
    int genre = 255;
};

// The widths must add up to 128: 3 for the mark, three times 30, 4 for the year, 30 for comment
// and track together, 1 for the genre.
QByteArray id3v1(const V1Fields &f)
{
    auto field = [](const QByteArray &text, int width) {
        // Cuts as well as pads: "Artist" gets 24 zero bytes, a text of 40 bytes loses its last 10.
        // Without the fixed width the later fields would move.
        return text.left(width).leftJustified(width, '\0');
    };
    ByteBuilder b;
    b.bytes("TAG").bytes(field(f.title, 30)).bytes(field(f.artist, 30)).bytes(field(f.album, 30));
    b.bytes(field(f.year, 4));
    // Track 0 goes this way too. The zero at byte 125 is what tells version 1.1 from a 30-byte
    // comment; the number follows at byte 126.
    if (f.track >= 0)
        b.bytes(field(f.comment, 28)).u8(0).u8(unsigned(f.track));
    else
        b.bytes(field(f.comment, 30));
    return b.u8(unsigned(f.genre));
}

// "LYRICSBEGIN", the fields, the six-digit size and "LYRICS200".
QByteArray lyrics3(const QList<std::pair<QByteArray, QByteArray>> &fields)
{
    QByteArray block = "LYRICSBEGIN";
    for (const auto &[id, value] : fields)
        block += id + QByteArray::number(value.size()).rightJustified(5, '0') + value;
    // The size covers LYRICSBEGIN and the fields, but not its own six digits or the end mark. One
    // LYR field "words" gives 11 + 3 + 5 + 5 = 24, stored as "000024".
    return block + QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
}

int load(TID3v1Tag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    // QBuffer ignores setData() while it is open, so the bytes go in first.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(&buffer);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself but fills
// the rows for the slot of the same name, so the two must be renamed together.
class TestID3v1Tags : public QObject
{
    Q_OBJECT
private slots:
    void fileTaggedByTool();
    void layout_data();
    void layout();
    void genres_data();
    void genres();
    void lyrics3Block();
    void brokenLyricsSizeFailsLoad();
    void lyricsProperty();
    void missingFile();
};

void TestID3v1Tags::fileTaggedByTool()
{
    ZRV_REQUIRE_TOOL("id3v2");
    QTemporaryDir dir;
    const QString path = dir.filePath("tagged.mp3");
    QVERIFY(testsupport::writeFile(path, QByteArray(4000, '\x55')));
    const auto result =
        testsupport::runTool("id3v2", {"-1", "-t", "A Title", "-a", "Some Artist", "-A", "An Album",
                                       "-y", "1999", "-T", "7", "-g", "29", "-c", "hello", path});
    QVERIFY2(result.ok(), result.err.constData());
    TID3v1Tag tag;
    QCOMPARE(tag.LoadFromFile(path), int(ID3V1LIBRARY_SUCCESS));
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.SourceFileName, path);
    QCOMPARE(tag.Title, u"A Title"_s);
    QCOMPARE(tag.Artist, u"Some Artist"_s);
    QCOMPARE(tag.Album, u"An Album"_s);
    QCOMPARE(tag.Year, u"1999"_s);
    QCOMPARE(tag.Comment, u"hello"_s);
    QCOMPARE(int(tag.Track), 7);
    QCOMPARE(tag.TrackString, u"7"_s);
    QVERIFY(tag.Revision1);
    QCOMPARE(tag.Genre, u"Jazz+Funk"_s);
    QCOMPARE(tag.FileSize(), 4128);
}

void TestID3v1Tags::layout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("revision1");
    QTest::addColumn<QString>("trackString");

    V1Fields f;
    f.title = "Exactly";
    f.comment = "c";
    f.track = 3;
    QTest::newRow("exactly 128 bytes") << id3v1(f) << 0 << u"Exactly"_s << u"c"_s << true << u"3"_s;
    // The cut leaves 3 bytes of the comment, which starts at byte 97. Bytes 125 and 126 then count
    // as zero, hence version 1.1 with track 0 instead of 3.
    QTest::newRow("100 bytes, rest as zeros")
        << id3v1(f).left(100) << 0 << u"Exactly"_s << u"c"_s << true << u"0"_s;
    f.track = 0;
    QTest::newRow("track byte zero")
        << QByteArray(50, 'x') + id3v1(f) << 0 << u"Exactly"_s << u"c"_s << true << u"0"_s;
    V1Fields full;
    full.title = "  padded title  ";
    full.comment = QByteArray(30, 'k');
    // Byte 125 is a k, not zero, so this is version 1.0 and the track text is empty rather than
    // "0". The spaces around the title are trimmed.
    QTest::newRow("30-byte comment, no track")
        << QByteArray(10, 'x') + id3v1(full) << 0 << u"padded title"_s << QString(30, u'k') << false
        << QString();
    V1Fields ansi;
    // Byte 0x80 must come out as the euro sign, as in Windows-1252; Latin-1 would give the control
    // character U+0080.
    ansi.title = "Caf\xe9 \x80";
    // An empty comment leaves byte 125 zero: a version 1.1 tag with track 0.
    QTest::newRow("ANSI text") << id3v1(ansi) << 0 << u"Caf\u00e9 \u20ac"_s << QString() << true
                               << u"0"_s;
    QTest::newRow("no TAG") << QByteArray(300, 'x') << 0xFFFF << QString() << QString() << false
                            << QString();
    QTest::newRow("empty stream") << QByteArray() << 0xFFFF << QString() << QString() << false
                                  << QString();
}

void TestID3v1Tags::layout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    QFETCH(QString, title);
    QFETCH(QString, comment);
    QFETCH(bool, revision1);
    QFETCH(QString, trackString);
    TID3v1Tag tag;
    QCOMPARE(load(tag, bytes), result);
    QCOMPARE(tag.Loaded, result == 0);
    QCOMPARE(tag.Title, title);
    QCOMPARE(tag.Comment, comment);
    QCOMPARE(tag.Revision1, revision1);
    QCOMPARE(tag.TrackString, trackString);
}

void TestID3v1Tags::genres_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("unknownAsOther");
    QTest::addColumn<QString>("genre");
    QTest::newRow("0") << 0 << false << u"Blues"_s;
    QTest::newRow("12") << 12 << false << u"Other"_s;
    QTest::newRow("14") << 14 << false << u"R&B"_s;
    QTest::newRow("29") << 29 << false << u"Jazz+Funk"_s;
    QTest::newRow("40") << 40 << false << u"AlternRock"_s;
    QTest::newRow("78") << 78 << false << u"Rock & Roll"_s;
    QTest::newRow("85") << 85 << false << u"Bebob"_s;
    QTest::newRow("123") << 123 << false << u"A capella"_s;
    QTest::newRow("144") << 144 << false << u"Trash Metal"_s;
    QTest::newRow("147") << 147 << false << u"SynthPop"_s;
    QTest::newRow("191") << 191 << false << u"Psybient"_s;
    QTest::newRow("200") << 200 << false << u"200"_s;
    QTest::newRow("200 as other") << 200 << true << u"Other"_s;
    QTest::newRow("255") << 255 << false << QString();
    QTest::newRow("255 as other") << 255 << true << u"Other"_s;
}

void TestID3v1Tags::genres()
{
    QFETCH(int, number);
    QFETCH(bool, unknownAsOther);
    QFETCH(QString, genre);
    V1Fields f;
    f.genre = number;
    TID3v1Tag tag;
    tag.TreatUnknownGenresAsOther = unknownAsOther;
    QCOMPARE(load(tag, id3v1(f)), 0);
    QCOMPARE(tag.Genre, genre);
    // The free functions must agree with the tag. For 200 the plain one gives the number as text
    // and for 255 nothing, where the other gives "Other" for both.
    QCOMPARE(unknownAsOther ? ID3v1GenreNameOrOther(number) : ID3v1GenreName(number), genre);
}

void TestID3v1Tags::lyrics3Block()
{
    V1Fields f;
    // At 29 characters this fits the field uncut. The long ETT and EAL values replace the short
    // ones because they begin with them; EAR does not begin with "Artist" and is ignored.
    f.title = "A very long title that is cut";
    f.artist = "Artist";
    f.album = "Album";
    const QByteArray block = lyrics3({{"IND", "010"},
                                      {"ETT", "A very long title that is cut off by the old tag"},
                                      {"EAR", "Somebody else"},
                                      {"EAL", "Album, the extended edition"},
                                      {"LYR", "first lyrics"},
                                      {"LYR", "second lyrics"}});
    TID3v1Tag tag;
    QCOMPARE(load(tag, QByteArray(200, 'a') + block + id3v1(f)), 0);
    // The whole block counts here, 15 bytes more than the number stored in it.
    QCOMPARE(tag.LyricsSize(), quint32(block.size()));
    QCOMPARE(tag.LyricsFrames.size(), size_t(6));
    QVERIFY(tag.LyricsHasTimeStamp);
    QVERIFY(!tag.InhibitTracksForRandomSelection);
    QCOMPARE(tag.Title, u"A very long title that is cut off by the old tag"_s);
    QCOMPARE(tag.Artist, u"Artist"_s); // not an extension of the old value
    QCOMPARE(tag.Album, u"Album, the extended edition"_s);
    QCOMPARE(tag.GetLyrics(), u"second lyrics"_s);
    QCOMPARE(tag.LyricsFrames[2]->Index(), 2);

    // Markers that do not match leave the ID3v1 fields alone.
    QByteArray broken = block;
    broken.replace("LYRICSBEGIN", "LYRICSBEGIX");
    // Loading into the same object also shows that the frames and the extended title of the first
    // load are dropped.
    QCOMPARE(load(tag, QByteArray(200, 'a') + broken + id3v1(f)), 0);
    QVERIFY(tag.LyricsFrames.empty());
    QCOMPARE(tag.Title, u"A very long title that is cut"_s);
}

void TestID3v1Tags::brokenLyricsSizeFailsLoad()
{
    V1Fields f;
    f.title = "T";
    QByteArray block = lyrics3({{"LYR", "words"}});
    QByteArray badSize = block;
    // The six digits start 15 bytes before the end, in front of the nine of "LYRICS200". A letter
    // among them fails the whole load, although the ID3v1 part is intact.
    badSize.replace(badSize.size() - 15, 6, "00x019");
    TID3v1Tag tag;
    QCOMPARE(load(tag, badSize + id3v1(f)), int(ID3V1LIBRARY_ERROR_READING_FILE));
    QVERIFY(!tag.Loaded);
    QVERIFY(tag.Title.isEmpty());

    QByteArray badLength = block;
    // Offset 14 is the length of the first field, behind the 11 bytes of LYRICSBEGIN and the 3 of
    // the field ID.
    badLength.replace(11 + 3, 5, "0a005");
    QCOMPARE(load(tag, badLength + id3v1(f)), int(ID3V1LIBRARY_ERROR_READING_FILE));

    // A size reaching before the start of the file is no block at all.
    QByteArray huge = block;
    huge.replace(huge.size() - 15, 6, "999999");
    QCOMPARE(load(tag, huge + id3v1(f)), 0);
    QVERIFY(tag.LyricsFrames.empty());

    // A field length beyond the block takes only what the block holds.
    QByteArray longField = lyrics3({{"LYR", "words"}});
    longField.replace(11 + 3, 5, "99999");
    QCOMPARE(load(tag, longField + id3v1(f)), 0);
    QCOMPARE(tag.GetLyrics(), u"words"_s);
}

void TestID3v1Tags::lyricsProperty()
{
    TID3v1Tag tag;
    tag.SetLyrics(u"one"_s);
    QCOMPARE(tag.LyricsFrames.size(), size_t(1));
    tag.SetLyrics(u"two"_s);
    QCOMPARE(tag.GetLyrics(), u"two"_s);
    // A null string removes the frame instead of storing an empty one, so there is no index 0 left
    // to delete.
    tag.SetLyrics(QString());
    QVERIFY(tag.LyricsFrames.empty());
    QVERIFY(!tag.DeleteLyricsFrame(0));
}

void TestID3v1Tags::missingFile()
{
    TID3v1Tag tag;
    QCOMPARE(tag.LoadFromFile(u"/nonexistent/zorvane/file.mp3"_s),
             int(ID3V1LIBRARY_ERROR_DOESNT_EXIST));
}

// Needs no display, as it runs on a QCoreApplication. The .moc include has to follow because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestID3v1Tags)
#include "tst_id3v1tags.moc"
