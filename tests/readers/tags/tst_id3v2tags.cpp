/*
 * Builds ID3v2 tags of versions 2.2, 2.3 and 2.4 from single frames and checks how TID3v2Tag
 * parses, decodes and bounds them. The frame helpers give header plus content, text() puts the
 * encoding byte in front, and tag() or unsynchronisedTag() adds the tag header before load() reads
 * it all from memory. Most checks then address a frame by its position in Frames, so the order in
 * which a test joins its frames matters. One test has eyeD3 write a real MP3 file, to compare with
 * a tag made by other software.
 */
#include "readers/tags/uID3v2Tags.h"

#include "support/ByteBuilder.h"
#include "support/Id3Fixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using id3fix::frame22;
using id3fix::frame23;
using id3fix::frame24;
using id3fix::tag;
using testsupport::ByteBuilder;

namespace {

// The bytes unsynchronised: a 0x00 after every 0xFF that comes before a byte of
// 0xE0 or more, before 0x00, or at the end.
QByteArray unsynchronise(const QByteArray &bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out.append(bytes[i]);
        // The cast is needed because char may be signed, and then no byte would equal 0xFF. The
        // end test stands first so that the next byte is not read past the end. FF E0 becomes FF
        // 00 E0, and FF 00 becomes FF 00 00.
        if (quint8(bytes[i]) == 0xFF &&
            (i + 1 == bytes.size() || quint8(bytes[i + 1]) >= 0xE0 || bytes[i + 1] == 0))
            out.append('\0');
    }
    return out;
}

// A tag whose frames (headers included) are unsynchronised as a whole, as
// versions 2.2 and 2.3 store them.
QByteArray unsynchronisedTag(int major, const QByteArray &frames)
{
    // The frames are finished before the zero bytes go in, so the sizes in their headers count the
    // original content, while the tag size below counts the longer body. The reader must undo the
    // scheme first and split into frames afterwards.
    const QByteArray body = unsynchronise(frames) + QByteArray(16, '\0');
    return ByteBuilder()
        .bytes("ID3")
        .u8(unsigned(major))
        .u8(0)
        .u8(0x80)
        .syncsafe32(quint32(body.size()))
        .bytes(body);
}

// Text frame content: encoding byte then the bytes.
QByteArray text(int encoding, const QByteArray &bytes)
{
    // Encoding 0 is Latin-1, 1 is UTF-16 with a byte order mark, 2 is UTF-16 big-endian and 3 is
    // UTF-8.
    return QByteArray(1, char(encoding)) + bytes;
}

int load(TID3v2Tag &t, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return t.LoadFromStream(&buffer, true);
}

QStringList ids(const TID3v2Frames &frames)
{
    QStringList out;
    for (const auto &f : frames.Frames)
        out << FrameIDToText(f->ID);
    return out;
}

// zlib data of the bytes (qCompress adds a 4-byte length in front).
QByteArray zlib(const QByteArray &bytes)
{
    // What remains is the plain zlib stream a compressed frame holds.
    return qCompress(bytes).mid(4);
}

// The interpreter that runs the eyeD3 program, so that its module is importable.
QString eyeD3Python()
{
    // If eyeD3 is not installed the path is empty, the open fails and the result is an empty
    // string, which the caller checks.
    QFile script(QStandardPaths::findExecutable("eyeD3"));
    if (!script.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = script.readLine().trimmed();
    // Drops "#!" and keeps the first word, so arguments to the interpreter are left out.
    return first.startsWith("#!") ? QString::fromUtf8(first.mid(2)).split(u' ').first() : QString();
}

} // namespace

class TestID3v2Tags : public QObject
{
    Q_OBJECT
private slots:
    void fileTaggedByTool_data();
    void fileTaggedByTool();
    void version22ReadsAsVersion23();
    void extendedHeaders();
    void frameErrorsEndTheList();
    void skippedPictures();
    void unsynchronisation();
    void compressedFrames();
    void compressedFramesShareOneBound();
    void wholeTagUnsynchronisation_data();
    void wholeTagUnsynchronisation();
    void chapters();
    void deepChaptersAreBounded();
    void textAccessors_data();
    void textAccessors();
    void otherAccessors();
    void frameKinds_data();
    void frameKinds();
    void genreExpansion_data();
    void genreExpansion();
    void unsupportedVersion();
};

void TestID3v2Tags::fileTaggedByTool_data()
{
    QTest::addColumn<int>("major");
    QTest::newRow("2.3") << 3;
    QTest::newRow("2.4") << 4;
}

void TestID3v2Tags::fileTaggedByTool()
{
    QFETCH(int, major);
    ZRV_REQUIRE_TOOL("eyeD3");
    ZRV_REQUIRE_TOOL("lame");
    ZRV_REQUIRE_TOOL("ffmpeg");
    // The module may be installed for one interpreter only, so the script below must not run under
    // just any Python.
    const QString python = eyeD3Python();
    QVERIFY2(!python.isEmpty(), "cannot find the interpreter of eyeD3");
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString mp3 = dir.filePath("tagged.mp3");
    const QString png = dir.filePath("cover.png");
    QVERIFY(testsupport::runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=1", wav})
                .ok());
    QVERIFY(testsupport::runTool("lame", {"--quiet", "-b", "128", wav, mp3}).ok());
    QVERIFY(testsupport::runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                                            "color=red:s=8x8", "-frames:v", "1", png})
                .ok());
    // The raw string leaves the backslashes alone, so Python and not C++ turns \x00 into the
    // separator between two artists. Version 2.3 has no UTF-8, which is why the encoding depends
    // on the version.
    const QByteArray script = R"(
import sys
from eyed3.id3 import Tag
path, ver, cover = sys.argv[1], sys.argv[2], sys.argv[3]
version = (2, 3, 0) if ver == "3" else (2, 4, 0)
t = Tag(version=version)
t.artist = "A\x00B"
t.title = "Song \u00e9"
t.album = "Album"
t.track_num = 7
t.user_text_frames.set("my value", "MYKEY")
t.comments.set("first comment", "desc1", b"eng")
t.comments.set("second comment", "desc2", b"eng")
t.images.set(3, open(cover, "rb").read(), "image/png", "front")
t.save(path, version=version, encoding="utf16" if ver == "3" else "utf8")
)";
    const QString scriptPath = dir.filePath("tag.py");
    QVERIFY(testsupport::writeFile(scriptPath, script));
    const auto run = testsupport::runTool(python, {scriptPath, mp3, QString::number(major), png});
    QVERIFY2(run.ok(), run.err.constData());

    TID3v2Tag t;
    QCOMPARE(t.LoadFromFile(mp3, true), int(ID3V2LIBRARY_SUCCESS));
    QVERIFY(t.Loaded);
    QCOMPARE(int(t.MajorVersion), major);
    QCOMPARE(t.SourceFileType(), sftMPEG);

    QStringList values;
    // FrameExists() gives the position of the frame, which the accessors take as their first
    // argument.
    QVERIFY(t.GetUnicodeTextMultiple(t.FrameExists(TextToFrameID(u"TPE1")), values));
    QCOMPARE(values, QStringList({u"A"_s, u"B"_s}));
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Song \u00e9"_s);
    QCOMPARE(t.GetUnicodeText(u"TRCK"_s), u"07"_s); // eyeD3 pads the number

    QString description;
    QCOMPARE(
        t.GetUnicodeUserDefinedTextInformation(t.FrameExists(TextToFrameID(u"TXXX")), description),
        u"my value"_s);
    QCOMPARE(description, u"MYKEY"_s);

    // Both comments have the same frame ID and differ in description. A reader that kept one frame
    // for each ID would lose the second.
    QCOMPARE(t.FrameTypeCount(u"COMM"_s), 2);
    QStringList comments;
    for (int i = 0; i < t.FrameCount(); ++i) {
        if (!FrameIDIs(t.Frames[size_t(i)]->ID, u"COMM"))
            continue;
        TLanguageID language{};
        QString desc;
        // Position, not ID, picks the frame here, as FrameExists() alone could not reach both
        // comments.
        const QString value = t.GetUnicodeContent(i, language, desc);
        QCOMPARE(LanguageIDToText(language), u"eng"_s);
        comments << desc + u':' + value;
    }
    QCOMPARE(comments, QStringList({u"desc1:first comment"_s, u"desc2:second comment"_s}));

    QByteArray picture;
    QString mime;
    int coverType = -1;
    QVERIFY(t.GetUnicodeCoverPictureStream(t.FrameExists(TextToFrameID(u"APIC")), picture, mime,
                                           description, coverType));
    QCOMPARE(mime, u"image/png"_s);
    QCOMPARE(coverType, 3);
    QCOMPARE(description, u"front"_s);
    // Comparing all the bytes shows that the picture starts right behind the description, with
    // nothing lost or added.
    QCOMPARE(picture, testsupport::readFile(png));
}

void TestID3v2Tags::version22ReadsAsVersion23()
{
    // Bytes FF E0 inside the picture must stay as they are, as neither tag says that it is
    // unsynchronised.
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(40, '\x11');
    // The literals are split after \x03 and \xFE because the next letter is a hex digit, and C++
    // would read "\x03c" as one longer escape. PIC states its format in three letters where APIC
    // has a MIME type, so JPG has to become image/jpeg.
    const QByteArray v22 = tag(2, frame22("TT2", text(0, "Title")) +
                                      frame22("TP1", text(1, "\xFF\xFE"
                                                             "A\0r\0t\0"_ba)) +
                                      frame22("COM", text(0, "engdesc\0words"_ba)) +
                                      frame22("PIC", text(0, "JPG\x03"
                                                             "cover\0"_ba +
                                                                 jpeg)) +
                                      frame22("XYZ", "raw"));
    const QByteArray v23 = tag(3, frame23("TIT2", text(0, "Title")) +
                                      frame23("TPE1", text(1, "\xFF\xFE"
                                                              "A\0r\0t\0"_ba)) +
                                      frame23("COMM", text(0, "engdesc\0words"_ba)) +
                                      frame23("APIC", text(0, "image/jpeg\0\x03"
                                                              "cover\0"_ba +
                                                                  jpeg)));
    TID3v2Tag t22;
    TID3v2Tag t23;
    QCOMPARE(load(t22, v22), 0);
    QCOMPARE(load(t23, v23), 0);
    // Known three-letter IDs come out in their four-letter form. XYZ has none and stays, with a
    // zero as its fourth byte.
    QCOMPARE(ids(t22), QStringList({u"TIT2"_s, u"TPE1"_s, u"COMM"_s, u"APIC"_s, u"XYZ"_s}));
    QCOMPARE(t22.Frames[4]->ID[3], '\0');
    // Frames 0 and 1 are the title and the artist, one Latin-1 and one UTF-16.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(t22.GetUnicodeText(i), t23.GetUnicodeText(i));
    TLanguageID lang22{}, lang23{};
    QString desc22, desc23;
    QCOMPARE(t22.GetUnicodeContent(2, lang22, desc22), t23.GetUnicodeContent(2, lang23, desc23));
    QCOMPARE(desc22, desc23);
    QCOMPARE(lang22, lang23);

    QByteArray pic22, pic23;
    QString mime22, mime23;
    int type22 = 0, type23 = 0;
    QVERIFY(t22.GetUnicodeCoverPictureStream(3, pic22, mime22, desc22, type22));
    QVERIFY(t23.GetUnicodeCoverPictureStream(3, pic23, mime23, desc23, type23));
    QCOMPARE(mime22, u"image/jpeg"_s);
    QCOMPARE(mime22, mime23);
    QCOMPARE(desc22, u"cover"_s);
    QCOMPARE(type22, type23);
    QCOMPARE(pic22, jpeg);
}

void TestID3v2Tags::extendedHeaders()
{
    const QByteArray frames = frame23("TIT2", text(0, "One")) + frame23("TALB", text(0, "Two"));
    // Flag set, but a frame follows the header directly.
    TID3v2Tag t;
    // Taking the flag at its word would read the letters "TIT2" as a header size and lose the
    // first frame.
    QCOMPARE(load(t, tag(3, frames, 0x40)), 0);
    QVERIFY(!t.ExtendedHeader);
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"TALB"_s}));

    // A real version 2.3 extended header with CRC.
    const QByteArray ext3 = ByteBuilder().be32(10).be16(0x8000).be32(0).be32(0x12345678);
    QCOMPARE(load(t, tag(3, ext3 + frames, 0x40)), 0);
    QVERIFY(t.ExtendedHeader);
    QVERIFY(t.ExtendedHeader3->CRCPresent);
    // What follows the flags is kept: the padding size and the CRC, 4 bytes each.
    QCOMPARE(t.ExtendedHeader3->Data.size(), 8);
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"TALB"_s}));

    // Version 2.4 with CRC and restrictions.
    const QByteArray frames4 = frame24("TIT2", text(3, "One")) + frame24("TALB", text(3, "Two"));
    const QByteArray ext4 = ByteBuilder()
                                .syncsafe32(15)
                                .u8(1)
                                .u8(0x30)
                                .u8(5)
                                .bytes("\x01\x02\x03\x04\x05")
                                .u8(1)
                                .u8(0x42);
    QCOMPARE(load(t, tag(4, ext4 + frames4, 0x40)), 0);
    QVERIFY(t.ExtendedHeader4->CRCPresent);
    QVERIFY(t.ExtendedHeader4->TagRestrictions);
    // 5 bytes of CRC and 1 of restrictions. The length byte in front of each is not part of the
    // data, as the next check shows.
    QCOMPARE(t.ExtendedHeader4->ExtendedFlagsDataSize, 6u);
    QCOMPARE(t.ExtendedHeader4->ExtendedFlagsData, QByteArray("\x01\x02\x03\x04\x05\x42"));
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"TALB"_s}));
    QCOMPARE(t.GetUnicodeText(1), u"Two"_s);
}

void TestID3v2Tags::frameErrorsEndTheList()
{
    // The header promises 100000 bytes but 2 follow. The size is written by hand, since frame23()
    // takes the content itself.
    const QByteArray oversized =
        ByteBuilder().bytes("TALB").be32(100000).be16(0).bytes(text(0, "x"));
    TID3v2Tag t;
    // A broken frame does not fail the load. The result is 0, Error() reports it, and the frame
    // stays in the list with no content. Nothing after it is read, as its size gives no usable
    // start for the next one.
    QCOMPARE(load(t, tag(3, frame23("TIT2", text(0, "Kept")) + oversized +
                                frame23("TPE1", text(0, "Never")))),
             0);
    QVERIFY(t.Error());
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"TALB"_s}));
    QVERIFY(t.Frames[1]->Stream.isEmpty());

    // An empty frame is no error, in contrast to the one above: its size of 0 is true, so the next
    // frame is found.
    QCOMPARE(load(t, tag(3, frame23("TIT2", {}) + frame23("TPE1", text(0, "After")))), 0);
    QVERIFY(!t.Error());
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"TPE1"_s}));
    QVERIFY(t.Frames[0]->Stream.isEmpty());
    QCOMPARE(t.GetUnicodeText(1), u"After"_s);

    // A frame whose header extras are larger than the frame, and a tag cut inside a frame.
    QCOMPARE(load(t, tag(3, frame23("TIT2", "\x01\x02", 0x0080))), 0);
    QCOMPARE(t.FrameCount(), 1);
    // The frame holds 501 bytes, of which fewer than 200 survive the cut. It is listed without
    // content rather than with a part of it.
    const QByteArray cut = tag(3, frame23("TIT2", text(0, QByteArray(500, 'a'))), 0, 0).left(200);
    QCOMPARE(load(t, cut), 0);
    QCOMPARE(t.FrameCount(), 1);
    QVERIFY(t.Frames[0]->Stream.isEmpty());
}

void TestID3v2Tags::skippedPictures()
{
    const QByteArray body =
        frame23("APIC", text(0, "image/png\0\x03\0"_ba + QByteArray(3000, 'p'))) +
        frame23("TIT2", text(0, "Behind"));
    TID3v2Tag t;
    // Has to be set before the load, as it decides whether picture bytes are read at all.
    t.ParseCoverArts = false;
    QCOMPARE(load(t, tag(3, body)), 0);
    QCOMPARE(ids(t), QStringList({u"APIC"_s, u"TIT2"_s}));
    QVERIFY(t.Frames[0]->Stream.isEmpty());
    // 1 encoding byte, 12 bytes for MIME type, picture type and empty description, and 3000 of
    // picture. The size is kept though the content is not, and the reader still moves on by it to
    // reach the title.
    QCOMPARE(t.Frames[0]->Size, 3013u);
    QCOMPARE(t.GetUnicodeText(1), u"Behind"_s);
}

void TestID3v2Tags::unsynchronisation()
{
    // Version 2.3: the tag flag applies to every frame.
    TID3v2Tag t;
    // With the automatic removal off, the load leaves the zero bytes in, so that the explicit call
    // has work to do.
    t.AutoRemoveUnsynchronisation = false;
    // The content is stored as FF 00 00 FF 00 E0 z. It already holds an FF 00 of its own, which
    // makes removing too much visible.
    QCOMPARE(load(t, unsynchronisedTag(3, frame23("PRIV", "\xFF\x00\xFF\xE0z"_ba))), 0);
    QVERIFY(t.Unsynchronised);
    QVERIFY(t.RemoveUnsynchronisationOnAllFrames());
    QCOMPARE(t.Frames[0]->Stream, "\xFF\x00\xFF\xE0z"_ba);
    QVERIFY(t.Frames[0]->FWasUnsynchronised);
    QVERIFY(!t.Unsynchronised);
    // A second pass over the bytes would strip the real zero after the first FF. The cleared flag
    // prevents that, and the call still counts as a success.
    QVERIFY(t.RemoveUnsynchronisationOnAllFrames());
    QCOMPARE(t.Frames[0]->Stream, "\xFF\x00\xFF\xE0z"_ba);

    // Automatic removal at load; the border of a large frame is nothing special.
    QByteArray big(61439, 'a');
    big += "\xFF\x00\xFF"_ba + QByteArray(10, 'b');
    // The setting stays on the object from one load to the next, so it has to be switched back.
    t.AutoRemoveUnsynchronisation = true;
    QCOMPARE(load(t, unsynchronisedTag(3, frame23("PRIV", QByteArray(61439, 'a') + "\xFF\xFF"_ba +
                                                              QByteArray(10, 'b')))),
             0);
    QVERIFY(t.WasUnsynchronised());
    QCOMPARE(t.Frames[0]->Stream.size(), big.size() - 1);
    QCOMPARE(t.Frames[0]->Stream.mid(61439, 2), "\xFF\xFF"_ba);

    // Version 2.4: only frames with their own flag.
    QCOMPARE(
        load(t, tag(4, frame24("PRIV", "\xFF\x00"_ba, 0x0002) + frame24("PRIV", "\xFF\x00"_ba))),
        0);
    QCOMPARE(t.Frames[0]->Stream, "\xFF"_ba);
    QCOMPARE(t.Frames[1]->Stream, "\xFF\x00"_ba);
}

void TestID3v2Tags::compressedFrames()
{
    const QByteArray content = text(0, QByteArray("Compressed title ").repeated(20));
    const QByteArray packed = zlib(content);
    // 2.3: flag bit 7 and a 4-byte decompressed size in front of the data.
    const QByteArray v23 = id3fix::compressedFrame23("TIT2", content.size(), packed);
    TID3v2Tag t;
    QCOMPARE(load(t, tag(3, v23 + frame23("TALB", text(0, "Plain")))), 0);
    QVERIFY(t.Frames[0]->Compressed);
    // Loading leaves the data packed; inflating is a separate step the caller asks for. Frames
    // that are not compressed pass through unchanged.
    QVERIFY(t.DeCompressAllFrames());
    QVERIFY(!t.Frames[0]->Compressed);
    QCOMPARE(t.Frames[0]->Stream, content);
    QCOMPARE(t.GetUnicodeText(1), u"Plain"_s);

    // 2.4: compression with a data length indicator.
    const QByteArray v24 = ByteBuilder()
                               .bytes("TIT2")
                               .syncsafe32(quint32(packed.size() + 4))
                               .be16(0x0009)
                               .syncsafe32(quint32(content.size()))
                               .bytes(packed);
    QCOMPARE(load(t, tag(4, v24)), 0);
    QVERIFY(t.Frames[0]->DataLengthIndicator);
    QCOMPARE(t.Frames[0]->DataLengthIndicatorValue, quint32(content.size()));
    QVERIFY(t.Frames[0]->DeCompress());
    QCOMPARE(t.Frames[0]->Stream, content);

    // Too short, not zlib, or truncated: kept as stored.
    for (const QByteArray &bad :
         {"\x78\x9c\x01\x02"_ba, "not zlib data at all"_ba, packed.left(packed.size() / 2)}) {
        // A frame needs no owning list to inflate its own content.
        TID3v2Frame frame(nullptr);
        frame.Stream = bad;
        frame.Compressed = true;
        // Failure must leave content and flag as they were. A cleared flag over packed bytes would
        // make them pass for text, and a half-inflated stream could not be tried again.
        QVERIFY(!frame.DeCompress());
        QCOMPARE(frame.Stream, bad);
        QVERIFY(frame.Compressed);
    }

    // A small frame that inflates to a huge size stops at the bound.
    TID3v2Frame bomb(nullptr);
    // 80 MiB of zeros pack into less than 200 KiB, so the stored size gives no warning of the
    // inflated one.
    bomb.Stream = zlib(QByteArray(80 * 1024 * 1024, '\0'));
    QVERIFY(bomb.Stream.size() < 200 * 1024);
    QVERIFY(!bomb.DeCompress());
}

void TestID3v2Tags::compressedFramesShareOneBound()
{
    // Five frames of 20 KiB of zlib data, each inflating to 20 MiB: one at a
    // time they stay under the bound, together they are far beyond it.
    const qsizetype inflated = 20 * 1024 * 1024;
    // A complete APIC content: encoding, MIME type, picture type 3, an empty description, then the
    // filler.
    const QByteArray content =
        text(0, "image/png\0"_ba) + '\x03' + '\0' + QByteArray(inflated, 'p');
    const QByteArray packed = zlib(content);
    QByteArray frames;
    for (int i = 0; i < 5; ++i)
        frames += id3fix::compressedFrame23("APIC", content.size(), packed);
    frames += frame23("TIT2", text(0, "After"));
    TID3v2Tag t;
    QCOMPARE(load(t, tag(3, frames)), 0);
    QCOMPARE(t.FrameCount(), 6);
    // Reaching the bound is not reported as a failure; the frames left over can be told by their
    // Compressed flag.
    QVERIFY(t.DeCompressAllFrames());

    qsizetype held = 0;
    int inflatedFrames = 0;
    // Adds up what all frames hold in memory, packed or not, and checks that each inflated one is
    // complete.
    for (const auto &frame : t.Frames) {
        held += frame->Stream.size();
        if (FrameIDIs(frame->ID, u"APIC") && !frame->Compressed) {
            QCOMPARE(frame->Stream, content);
            ++inflatedFrames;
        }
    }
    // Three frames come to about 60 MiB and fit into 64 MiB; a fourth would make 80.
    QCOMPARE(inflatedFrames, 3);
    // The slack of three packed sizes covers the two frames left compressed and the short title.
    QVERIFY2(held <= 64 * 1024 * 1024 + 3 * packed.size(), qPrintable(QString::number(held)));
    // The frames beyond the bound stay as stored, the others read as usual.
    QVERIFY(t.Frames[3]->Compressed);
    QCOMPARE(t.Frames[3]->Stream, packed);
    QCOMPARE(t.GetUnicodeText(5), u"After"_s);
}

void TestID3v2Tags::wholeTagUnsynchronisation_data()
{
    QTest::addColumn<int>("major");
    QTest::newRow("2.3") << 3;
    QTest::newRow("2.2") << 2;
}

void TestID3v2Tags::wholeTagUnsynchronisation()
{
    QFETCH(int, major);
    // UTF-16 text starts with FF FE; the picture holds FF D8 FF E0, FF 00 and
    // ends with FF: all of them unsynchronised, frame headers included.
    const QByteArray title = "\x01\xFF\xFE"_ba + QByteArray("T\0\xFF\0t\0l\0e\0", 10);
    const QByteArray picture = "\xFF\xD8\xFF\xE0\x00\x10JFIF\xFF\x00\xFF\xFF\xFB\xFF"_ba;
    QByteArray frames;
    if (major == 3) {
        // The description is the single byte FF before its terminator, so it too gets an extra
        // zero. Removing too many or too few would shift the start of the picture.
        frames = frame23("TIT2", title) +
                 frame23("APIC", "\x00image/jpeg\0\x03\xFF\0"_ba + picture) +
                 frame23("TALB", text(0, "Album"));
    } else {
        frames = frame22("TT2", title) + frame22("PIC", "\x00JPG\x03\xFF\0"_ba + picture) +
                 frame22("TAL", text(0, "Album"));
    }
    TID3v2Tag t;
    // The automatic removal is on here without being set, so it is the default.
    QCOMPARE(load(t, unsynchronisedTag(major, frames)), 0);
    QVERIFY(t.WasUnsynchronised());
    QCOMPARE(ids(t), QStringList({u"TIT2"_s, u"APIC"_s, u"TALB"_s}));
    QCOMPARE(t.GetUnicodeText(0), u"T\u00FFtle"_s);
    QByteArray bytes;
    QString mime, description;
    int type = -1;
    QVERIFY(t.GetUnicodeCoverPictureStream(1, bytes, mime, description, type));
    QCOMPARE(bytes, picture);
    QCOMPARE(type, 3);
    QCOMPARE(description, u"\u00FF"_s);
    QCOMPARE(t.GetUnicodeText(2), u"Album"_s);
    // Nothing is left to undo, and undoing again changes nothing.
    QVERIFY(t.RemoveUnsynchronisationOnAllFrames());
    QCOMPARE(t.GetUnicodeText(0), u"T\u00FFtle"_s);
    QVERIFY(t.GetUnicodeCoverPictureStream(1, bytes, mime, description, type));
    QCOMPARE(bytes, picture);
}

void TestID3v2Tags::chapters()
{
    // Element ID, start and end time, then two byte offsets filled with ones, which in this format
    // means they are not used. The sub-frames follow with no count and run to the end of the
    // frame.
    const QByteArray chap = ByteBuilder()
                                .zstr("ch1")
                                .be32(0)
                                .be32(5000)
                                .be32(0xFFFFFFFF)
                                .be32(0xFFFFFFFF)
                                .bytes(frame24("TIT2", text(3, "Intro")));
    // Flags, then the number of child IDs. The count has to be right, since it is what separates
    // the child IDs from the sub-frames behind them.
    const QByteArray toc = ByteBuilder().zstr("toc").u8(3).u8(2).zstr("ch1").zstr("ch2").bytes(
        frame24("TIT2", text(3, "Contents")));
    TID3v2Tag t;
    QCOMPARE(load(t, tag(4, frame24("CTOC", toc) + frame24("CHAP", chap) +
                                frame24("TIT2", text(3, "Book")))),
             0);
    // The titles inside the chapter frames do not show up here; they sit in lists of their own.
    // Otherwise a search for TIT2 could return "Contents" instead of "Book".
    QCOMPARE(ids(t), QStringList({u"CTOC"_s, u"CHAP"_s, u"TIT2"_s}));
    // The parser creates a class of its own for this ID, and the cast gives null if it made a
    // plain frame.
    auto *c = dynamic_cast<TID3v2FrameCHAP *>(t.Frames[1].get());
    QVERIFY(c);
    QCOMPARE(c->ElementID, u"ch1"_s);
    QCOMPARE(c->EndTime, 5000u);
    QCOMPARE(c->SubFrames->FrameCount(), 1);
    // Each nested list points back to the tag at the top.
    QCOMPARE(c->SubFrames->Root, &t);
    QCOMPARE(c->SubFrames->GetUnicodeText(0), u"Intro"_s);
    auto *o = dynamic_cast<TID3v2FrameCTOC *>(t.Frames[0].get());
    QVERIFY(o);
    QCOMPARE(o->CTOCFlags, quint8(3));
    QCOMPARE(o->ChildElementIDs, QStringList({u"ch1"_s, u"ch2"_s}));
    QCOMPARE(o->SubFrames->GetUnicodeText(0), u"Contents"_s);
    QCOMPARE(t.GetUnicodeText(2), u"Book"_s);
}

void TestID3v2Tags::deepChaptersAreBounded()
{
    QByteArray inner = frame24("TIT2", text(3, "deep"));
    for (int level = 0; level < 40; ++level)
        inner = frame24("CHAP", ByteBuilder().zstr("c").pad(16).bytes(inner));
    TID3v2Tag t;
    // The load succeeds in spite of the nesting; only the depth is limited, so that a small file
    // cannot exhaust the stack.
    QCOMPARE(load(t, tag(4, inner)), 0);
    int depth = 0;
    const TID3v2Frames *list = &t;
    // Follows the first frame of each list down. It ends at an empty list, where the parser
    // stopped, or at a frame that is not a chapter.
    while (list->FrameCount() > 0) {
        auto *c = dynamic_cast<const TID3v2FrameCHAP *>(list->Frames[0].get());
        if (!c)
            break;
        list = c->SubFrames.get();
        ++depth;
    }
    QVERIFY(depth >= 1 && depth <= 8);
}

void TestID3v2Tags::textAccessors_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("native");
    QTest::addColumn<QString>("expected");
    // Zero separates several values in one frame, and the plain accessor joins them with a line
    // break.
    QTest::newRow("two UTF-8 values") << text(3, "A\0B"_ba) << false << u"A\r\nB"_s;
    // Only the first value has a byte order mark. The second must be read as big-endian too, or Y
    // would come out as U+5900.
    QTest::newRow("BOM inherited") << text(1, "\xFE\xFF\0X\0\0\0Y"_ba) << false << u"X\r\nY"_s;
    QTest::newRow("UTF-16 BE") << text(2, "\0\xe9\0!"_ba) << false << u"\u00e9!"_s;
    // The letter h is no encoding number, so it belongs to the text and must not be cut off.
    QTest::newRow("first byte above 3")
        << QByteArray("http://x.example/a") << false << u"http://x.example/a"_s;
    QTest::newRow("native UTF-8 as ANSI") << text(3, "\xc3\xa9"_ba) << true << u"\u00c3\u00a9"_s;
    QTest::newRow("UTF-8") << text(3, "\xc3\xa9"_ba) << false << u"\u00e9"_s;
    // Byte 0x80 stays U+0080 here, unlike in ID3v1 text, where it becomes the euro sign.
    QTest::newRow("latin-1") << text(0, "  Caf\xe9\x80  "_ba) << false << u"Caf\u00e9\u0080"_s;
    QTest::newRow("no terminator") << text(0, "end") << false << u"end"_s;
    QTest::newRow("trailing terminator") << text(0, "end\0"_ba) << false << u"end"_s;
    // The single q is half a UTF-16 unit and is dropped.
    QTest::newRow("odd UTF-16 byte") << text(1, "\xFF\xFEZ\0q"_ba) << false << u"Z"_s;
    QTest::newRow("only an encoding byte") << text(1, {}) << false << QString();
}

void TestID3v2Tags::textAccessors()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, native);
    QFETCH(QString, expected);
    TID3v2Tag t;
    QCOMPARE(load(t, tag(4, frame24("TPE1", content))), 0);
    QCOMPARE(t.GetUnicodeText(0, native), expected);
    QStringList list;
    t.GetUnicodeTextMultiple(0, list);
    // Values read one by one and joined must equal the joined text. The list accessor has no
    // native mode, so for that row it is held against the normal reading.
    QCOMPARE(list.join(u"\r\n"), native ? t.GetUnicodeText(0, false) : expected);
}

void TestID3v2Tags::otherAccessors()
{
    const QByteArray png = "\x89PNG\r\n\x1a\n"_ba + QByteArray(20, '\x07');
    // The frames are addressed by position below, from COMM at 0 to the second POPM at 8, so a new
    // one belongs at the end.
    const QByteArray body =
        frame24("COMM", text(0, "eng\0x"_ba)) +
        frame24("TIPL", text(3, "producer\0A\0mixer\0B"_ba)) + frame24("POPM", "\0\xC4"_ba) +
        frame24("PCNT", "\x01\x00\x00\x00\x05"_ba) + frame24("WOAR", "http://artist.example/") +
        frame24("APIC", text(0, "image/png\0\x03"
                                "front\0"_ba +
                                    png)) +
        frame24("WXXX", text(1, "\xFF\xFEh\0p\0\0\0http://u.example"_ba)) +
        frame24("TXXX", text(3, "KEY\0v1\0v2"_ba)) +
        frame24("POPM", "me@x\0\x80\x00\x00\x01\x02"_ba);
    TID3v2Tag t;
    QCOMPARE(load(t, tag(4, body)), 0);

    TLanguageID lang{};
    // The old text shows that the accessor clears its output when the frame has an empty
    // description.
    QString desc = u"stale"_s;
    QCOMPARE(t.GetUnicodeContent(0, lang, desc), u"x"_s);
    QCOMPARE(LanguageIDToText(lang), u"eng"_s);
    QVERIFY(desc.isEmpty());

    QStringList people;
    QVERIFY(t.GetUnicodeListFrame(1, people));
    // Names and roles alternate in the frame and are paired up, so four strings give two entries.
    QCOMPARE(people, QStringList({u"producer=A"_s, u"mixer=B"_s}));

    QString email = u"stale"_s;
    quint8 rating = 0;
    qint32 counter = -5;
    // This frame has an empty address, the rating C4 (196) and no counter. A missing counter must
    // read as 0 and replace the -5.
    QVERIFY(t.GetPopularimeter(2, email, rating, counter));
    QVERIFY(email.isEmpty());
    QCOMPARE(int(rating), 196);
    QCOMPARE(counter, 0);
    QVERIFY(t.GetPopularimeter(8, email, rating, counter));
    QCOMPARE(email, u"me@x"_s);
    // The counter has as many bytes as the writer chose: 00 00 01 02 is 258.
    QCOMPARE(counter, 0x0102);

    // A counter of five bytes, 2^32 + 5, comes back as its low 32 bits.
    QCOMPARE(t.GetPlayCount(3), 5u);
    QCOMPARE(t.GetURL(4), u"http://artist.example/"_s);

    QByteArray picture;
    QString mime;
    int type = 0;
    QVERIFY(t.GetUnicodeCoverPictureStream(5, picture, mime, desc, type));
    QCOMPARE(picture, png);
    QCOMPARE(desc, u"front"_s);

    // The encoding applies to the description alone, which ends with two zero bytes in UTF-16. The
    // address behind it is one byte to a character.
    QCOMPARE(t.GetUnicodeUserDefinedURLLink(6, desc), u"http://u.example"_s);
    QCOMPARE(desc, u"hp"_s);

    QStringList values;
    QVERIFY(t.GetUnicodeUserDefinedTextInformationMultiple(7, desc, values));
    QCOMPARE(desc, u"KEY"_s);
    QCOMPARE(values, QStringList({u"v1"_s, u"v2"_s}));

    // Out of range and empty frames give empty results.
    QVERIFY(t.GetUnicodeText(99).isEmpty());
    QVERIFY(!t.GetUnicodeCoverPictureStream(-1, picture, mime, desc, type));
    QCOMPARE(t.GetPlayCount(1000), 0u);
    QVERIFY(t.GetUnicodeText(u"TLEN"_s).isEmpty());
}

void TestID3v2Tags::frameKinds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("kind");
    // IDs with the same layout share a number: COMM and USLT both have language and description,
    // TIPL and TMCL both hold pairs.
    const std::pair<const char *, int> rows[] = {
        {"TALB", 1}, {"TXXX", 2}, {"COMM", 3}, {"USLT", 3},  {"TIPL", 4},
        {"TMCL", 4}, {"WCOM", 5}, {"WXXX", 6}, {"PCNT", 7},  {"UFID", 8},
        {"APIC", 8}, {"GEOB", 8}, {"CTOC", 9}, {"CHAP", 10}, {"PRIV", 11}};
    for (const auto &[id, kind] : rows)
        QTest::newRow(id) << QString::fromLatin1(id) << kind;
}

void TestID3v2Tags::frameKinds()
{
    QFETCH(QString, id);
    QFETCH(int, kind);
    QCOMPARE(GetID3v2FrameKind(TextToFrameID(id)), kind);
}

void TestID3v2Tags::genreExpansion_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    // The text repeats what the number already says, so it appears once.
    QTest::newRow("ref and name") << u"(17)Rock"_s << u"Rock"_s;
    // Genre 4 is Disco and the text adds to it, so both are kept with a space between them.
    QTest::newRow("ref and refinement") << u"(4)Eurodisco"_s << u"Disco Eurodisco"_s;
    QTest::newRow("two refs") << u"(17)(6)"_s << u"Rock Grunge"_s;
    // A doubled parenthesis stands for a real one, so nothing here is a reference.
    QTest::newRow("escaped paren") << u"((Rock)"_s << u"(Rock)"_s;
    QTest::newRow("plain") << u"Rock"_s << u"Rock"_s;
    QTest::newRow("255") << u"(255)"_s << QString();
    QTest::newRow("remix and cover") << u"(RX)(CR)"_s << u"Remix Cover"_s;
    // The number does not fit 32 bits. It is left as text rather than cut down to some valid
    // genre.
    QTest::newRow("too large") << u"(99999999999)x"_s << u"(99999999999)x"_s;
    QTest::newRow("unclosed") << u"(12"_s << u"(12"_s;
}

void TestID3v2Tags::genreExpansion()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ExpandID3v2Genre(input), expected);
}

void TestID3v2Tags::unsupportedVersion()
{
    TID3v2Tag t;
    QByteArray bytes = tag(3, frame23("TIT2", text(0, "x")));
    // The byte after "ID3" is the major version. The rest stays a valid 2.3 tag, so the version
    // alone causes the refusal.
    bytes[3] = 5;
    QCOMPARE(load(t, bytes), int(ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION));
    QVERIFY(!t.Loaded);
    QCOMPARE(t.FrameCount(), 0);
    // The same object gives a different code when there is no tag at all, so callers can tell the
    // two cases apart.
    QCOMPARE(load(t, QByteArray(100, 'z')), int(ID3V2LIBRARY_ERROR_NO_TAG_FOUND));
    QCOMPARE(t.LoadFromFile(u"/nonexistent/zorvane.mp3"_s), int(ID3V2LIBRARY_ERROR_OPENING_FILE));
}

QTEST_GUILESS_MAIN(TestID3v2Tags)
#include "tst_id3v2tags.moc"
