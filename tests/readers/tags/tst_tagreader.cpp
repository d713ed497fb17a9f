// The tag front end: precedence of the formats, where pictures and attributes
// come from, file-type detection, reuse of one object for many files, and the
// conversions' naming of fields.
#include "readers/tags/uTagReader.h"

#include "support/AudioFixtures.h"
#include "support/ByteBuilder.h"
#include "support/Id3Fixtures.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using id3fix::frame23;
using id3fix::frame24;
using testsupport::ByteBuilder;
using testsupport::riffChunk;

namespace {

// Latin-1 text frame content of version 2.3.
QByteArray text23(const QByteArray &text)
{
    // The leading zero byte names the encoding, Latin-1. It is made by count because a plain "\0"
    // literal would convert to an empty array and the first letter would be read as the encoding.
    return QByteArray(1, '\0') + text;
}

// Builds the content of a user text frame: encoding byte, description, a zero, then the value,
// which runs to the end of the frame without a terminator.
QByteArray txxx(const QByteArray &description, const QByteArray &value)
{
    return QByteArray(1, '\0') + description + '\0' + value;
}

// Builds the content of a picture frame: encoding, MIME type and its zero, one byte of picture
// type, the description and its zero, then the picture to the end. Type 3 is a front cover and 4 a
// back cover.
QByteArray apic(const QByteArray &mime, quint8 type, const QByteArray &picture)
{
    return QByteArray(1, '\0') + mime + '\0' + char(type) + "desc" + '\0' + picture;
}

// One item for apeTag(). Text and binary items have the same layout and differ only in the flags
// word.
struct ApeItem {
    QByteArray key;
    QByteArray value;
    bool binary = false;
};

// An APE tag of version 2.0 (items and footer, no header).
QByteArray apeTag(const QList<ApeItem> &items)
{
    // An item is its value's length, its flags, the key with a closing zero, and the value. Only
    // the value is counted in the length, so the key has to be found by its zero.
    ByteBuilder body;
    for (const ApeItem &item : items)
        body.le32(quint32(item.value.size()))
            .le32(item.binary ? 2 : 0)
            .zstr(item.key)
            .bytes(item.value);
    // The footer takes 32 bytes, and the size it states covers the items and itself. A lone item
    // TOTALTRACKS = 12 takes 4 + 4 + 12 + 2 = 22 bytes, so the size would be 54; a reader goes
    // back that far from the end of the footer to find the first item.
    return ByteBuilder(body)
        .bytes("APETAGEX")
        .le32(2000)
        .le32(quint32(body.size() + 32))
        .le32(quint32(items.size()))
        .le32(0)
        .pad(8);
}

// A RIFF WAVE file of silence with extra chunks after the data.
QByteArray riffWave(const QByteArray &extraChunks)
{
    // The audio is 4410 frames of 4 bytes, which is 0.1 seconds at 44100 Hz. The extra chunks must
    // already carry their own names and sizes.
    ByteBuilder body;
    body.bytes("WAVE")
        .bytes("fmt ")
        .le32(16)
        .le16(1)
        .le16(2)
        .le32(44100)
        .le32(44100 * 4)
        .le16(4)
        .le16(16)
        .bytes("data")
        .le32(4 * 4410)
        .pad(4 * 4410)
        .bytes(extraChunks);
    // The size is taken once the body is complete, so it covers everything behind the 8-byte RIFF
    // header, extra chunks included.
    return ByteBuilder().bytes("RIFF").le32(quint32(body.size())).bytes(body.data());
}

// Returns an empty path when writing fails. Most callers pass it straight on to a load, whose
// check for success then fails in its place.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    return testsupport::writeFile(path, bytes) ? path : QString();
}

// A tone encoded by ffmpeg without any tag; empty when ffmpeg fails.
QString encodeTone(const QTemporaryDir &dir, const QString &name, const QStringList &codecArgs,
                   double seconds = 2)
{
    // The source carries a prefix and a second suffix, so encoding to `x.wav` reads
    // `src_x.wav.wav` and ffmpeg isn't asked to overwrite its own input. `codecArgs` comes after
    // the option that drops metadata, so a caller can still set tags through it.
    const QString wav = testsupport::makeToneWav(dir.path(), u"src_"_s + name + u".wav"_s, seconds);
    const QString path = dir.filePath(name);
    if (wav.isEmpty() ||
        !testsupport::runFfmpeg(QStringList{u"-i"_s, wav, u"-map_metadata"_s, u"-1"_s} + codecArgs +
                                QStringList{path}))
        return {};
    return path;
}

// Keeps the order of the list and any repeats, so callers can count how often a name occurs.
QStringList tagNames(const TTags &tags)
{
    QStringList names;
    for (const auto &tag : tags.Tags)
        names << tag->Name;
    return names;
}

// A native FLAC file with one comment block (and no audio frames).
QByteArray flacWithComments(const QList<QByteArray> &entries)
{
    // The stream information takes 34 bytes. The four single bytes pack several fields: 0x0AC44 in
    // the first 20 bits is 44100 Hz, the next three bits are the channels less one (1, so stereo),
    // and the next five the bits per sample less one (15, so 16). The 441000 samples then make 10
    // seconds.
    ByteBuilder info;
    info.be16(4096).be16(4096).be24(0).be24(0).u8(0x0A).u8(0xC4).u8(0x42).u8(0xF0).be32(441000).pad(
        16);
    // In contrast to the rest of a FLAC file, the lengths inside a comment block are
    // little-endian: the vendor text first, then the number of entries, then each entry behind its
    // own length.
    ByteBuilder comments;
    comments.le32(4).bytes("test").le32(quint32(entries.size()));
    for (const QByteArray &entry : entries)
        comments.le32(quint32(entry.size())).bytes(entry);
    // A block header is a type byte and a 24-bit length. 0x84 is type 4, the comments, with the
    // top bit set to mark the last block, so the bytes that follow aren't taken for another one.
    return ByteBuilder()
        .bytes("fLaC")
        .u8(0)
        .be24(quint32(info.size()))
        .bytes(info.data())
        .u8(0x84)
        .be24(quint32(comments.size()))
        .bytes(comments.data())
        .pad(64, '\x42');
}

} // namespace

// Most tests load a file into a TTags and compare its merged list, its single readers (ID3v2Tag,
// APEv2Tag and so on) or its SourceAudioAttributes with what was written. initTestCase() fills the
// members and the tests only read them, so the slots don't build on each other; a test that needs
// other files makes them in a folder of its own, or under new names in `m_dir`.
class TestTagReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void precedence_data();
    void precedence();
    void mpegAttributes();
    void noPicturesWhenSwitchedOff();
    void fileTypes_data();
    void fileTypes();
    void secondFileLeavesNothing();
    void sharedOpenMatchesOwnOpens_data();
    void sharedOpenMatchesOwnOpens();
    void splitKeepsWalking_data();
    void splitKeepsWalking();
    void oggPlayTime_data();
    void oggPlayTime();
    void streamHeaders_data();
    void streamHeaders();
    void id3v2Fields();
    void wmaFields_data();
    void wmaFields();
    void wavFields();
    void mp4Fields();
    void missingFileAndRanges();
    void pictureStreamType_data();
    void pictureStreamType();
    void survivesDamagedFiles();
    void wmaStreamProperties();
    void manyItems_data();
    void manyItems();
    void compressedPicturesAreBounded();

private:
    QTemporaryDir m_dir;
    QString m_mp3; // ID3v2 artist A with two pictures, APEv2 artist B with one
    // The PNG is in the ID3v2 tag and the JPEG in the APEv2 tag of `m_mp3`, so the format of a
    // loaded picture tells which tag it came from.
    QByteArray m_png;
    QByteArray m_jpeg;
};

// Qt Test calls this before the other slots and runs none of them if it fails.
void TestTagReader::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    QVERIFY(m_dir.isValid());
    m_png = testsupport::makePicture(m_dir.filePath(u"p.png"_s), u"red"_s);
    m_jpeg = testsupport::makePicture(m_dir.filePath(u"p.jpg"_s), u"blue"_s);
    QVERIFY(!m_png.isEmpty() && !m_jpeg.isEmpty());

    // A stream without any tag at a constant 128 kbit/s and 3 seconds long; mpegAttributes()
    // compares with these figures.
    const QString plain = encodeTone(m_dir, u"plain.mp3"_s,
                                     {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s,
                                      u"-id3v2_version"_s, u"0"_s, u"-write_id3v1"_s, u"0"_s},
                                     3);
    QVERIFY(!plain.isEmpty());
    // The two tags disagree on the artist, while the title is only in this one and the album only
    // in the APEv2 tag. That lets one file show both who wins a conflict and that fields held by a
    // single tag aren't lost.
    const QByteArray tag =
        id3fix::tag(3, frame23("TPE1", text23("Artist A")) + frame23("TIT2", text23("Title A")) +
                           frame23("APIC", apic("image/png", 3, m_png)) +
                           frame23("APIC", apic("image/png", 4, m_png)));
    // A binary cover item starts with a file name and a zero; the picture begins after that.
    const QByteArray ape =
        apeTag({{"Artist", "Artist B"},
                {"Album", "Album B"},
                {"Cover Art (Front)", "c.jpg" + QByteArray(1, '\0') + m_jpeg, true}});
    // An ID3v2 tag belongs in front of the audio and an APEv2 tag behind it, where its footer is
    // looked for.
    m_mp3 = write(m_dir, u"both.mp3"_s, tag + testsupport::readFile(plain) + ape);
    QVERIFY(!m_mp3.isEmpty());
}

// Pictures come from the winning format alone: two PNGs from ID3v2, or one JPEG from APEv2. The
// APEv2 cover is expected with type 0, although its key says front.
void TestTagReader::precedence_data()
{
    QTest::addColumn<bool>("apeFirst");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QStringList>("pictureNames");
    QTest::addColumn<QList<quint32>>("coverTypes");
    QTest::addColumn<int>("format");
    QTest::newRow("default priority: ID3v2 before APEv2")
        << false << u"Artist A"_s << QStringList{u"Cover art 1"_s, u"Cover art 2"_s}
        << QList<quint32>{3, 4} << int(tpfPNG);
    QTest::newRow("APEv2 moved ahead of ID3v2")
        << true << u"Artist B"_s << QStringList{u"Cover Art (Front)"_s} << QList<quint32>{0}
        << int(tpfJPEG);
}

// Loads the same file under both orders of the formats, so that only `TagLoadPriority` can account
// for the difference.
void TestTagReader::precedence()
{
    QFETCH(bool, apeFirst);
    QFETCH(QString, artist);
    QFETCH(QStringList, pictureNames);
    QFETCH(QList<quint32>, coverTypes);
    QFETCH(int, format);

    TTags tags;
    // Has to be set before the load, since the list is merged while loading. In this order APEv2
    // stands before ID3v2.
    if (apeFirst)
        tags.TagLoadPriority = {ttFlac,  ttOpusVorbis, ttMP4, ttWAV, ttAPEv2,
                                ttID3v2, ttID3v1,      ttWMA, ttNone};
    QCOMPARE(tags.LoadFromFile(m_mp3), 0);
    QVERIFY(tags.Loaded);
    QCOMPARE(tags.GetTag(u"artist"_s), artist);
    // Names that only one format holds come through from either.
    QCOMPARE(tags.GetTag(u"TITLE"_s), u"Title A"_s);
    QCOMPARE(tags.GetTag(u"ALBUM"_s), u"Album B"_s);
    // The artist of the format that lost is dropped, not added as a second item. The pattern is
    // anchored so that longer names which contain the word aren't counted.
    QCOMPARE(
        tagNames(tags)
            .filter(QRegularExpression(u"^artist$"_s, QRegularExpression::CaseInsensitiveOption))
            .size(),
        1);

    QCOMPARE(tags.CoverArtCount(), pictureNames.size());
    for (int i = 0; i < pictureNames.size(); ++i) {
        const TCoverArt &art = *tags.CoverArts[size_t(i)];
        QCOMPARE(art.Name, pictureNames[i]);
        QCOMPARE(art.CoverType, coverTypes[i]);
        QCOMPARE(int(art.PictureFormat), format);
        QCOMPARE(art.Stream, format == tpfPNG ? m_png : m_jpeg);
        QCOMPARE(art.Index(), i);
    }
    // Each picture is held once: the ID3v2 frames it came from keep their header
    // fields, not a second copy of the picture.
    for (const auto &frame : tags.ID3v2Tag->Frames) {
        if (frame->ID == TFrameID{'A', 'P', 'I', 'C'})
            QVERIFY(!frame->Stream.contains(m_png) && !frame->Stream.contains(m_jpeg));
    }
}

void TestTagReader::mpegAttributes()
{
    TTags tags;
    QCOMPARE(tags.LoadFromFile(m_mp3), 0);
    const TSourceAudioAttributes &a = *tags.SourceAudioAttributes;
    // The ID3v2 reader's measurement of the MPEG stream answers, not the tags.
    QCOMPARE(a.BitRate(), 128);
    QVERIFY2(qAbs(a.PlayTime() - 3.0) < 0.1, qPrintable(QString::number(a.PlayTime())));
    QCOMPARE(a.SamplesPerSec(), 44100u);
    QCOMPARE(a.Channels(), quint16(2));
    // MPEG audio has no fixed sample size, so 0 is the answer and not a failed read.
    QCOMPARE(a.BitsPerSample(), quint16(0));
    // An encoder adds padding in whole frames, so a difference of less than two frames of 1152
    // samples from 132300 is accepted.
    QVERIFY(qAbs(a.SampleCount() - 3 * 44100) < 2 * 1152);
}

// The switch is set before loading and affects pictures alone; the text fields of the same tag
// still arrive.
void TestTagReader::noPicturesWhenSwitchedOff()
{
    TTags tags;
    tags.ParseCoverArts = false;
    QCOMPARE(tags.LoadFromFile(m_mp3), 0);
    QCOMPARE(tags.CoverArtCount(), 0);
    QCOMPARE(tags.GetTag(u"ARTIST"_s), u"Artist A"_s);
}

// `kind` selects how fileTypes() makes the file, and `code` is the number the detection must give.
// WMA and a file of zeros both give 0, which stands for a readable file of no type known here.
void TestTagReader::fileTypes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::newRow("Monkey's Audio") << u"ape"_s << 1;
    QTest::newRow("FLAC") << u"flac"_s << 2;
    QTest::newRow("FLAC behind a 4096-byte ID3v2 tag") << u"id3flac"_s << 2;
    QTest::newRow("Ogg FLAC") << u"oggflac"_s << 3;
    QTest::newRow("MPEG audio without a tag") << u"mp3"_s << 4;
    QTest::newRow("MPEG audio with ID3v2 and APEv2") << u"both"_s << 4;
    QTest::newRow("MP4") << u"m4a"_s << 5;
    QTest::newRow("Opus") << u"opus"_s << 6;
    QTest::newRow("Ogg Vorbis") << u"ogg"_s << 7;
    QTest::newRow("Ogg Theora") << u"ogv"_s << 8;
    QTest::newRow("RIFF WAVE") << u"wav"_s << 9;
    QTest::newRow("RF64") << u"rf64"_s << 10;
    QTest::newRow("AIFF") << u"aiff"_s << 11;
    QTest::newRow("AIFF-C") << u"aifc"_s << 12;
    QTest::newRow("DSDIFF") << u"dff"_s << 13;
    QTest::newRow("DSF") << u"dsf"_s << 14;
    QTest::newRow("OptimFROG") << u"ofr"_s << 15;
    QTest::newRow("Musepack") << u"mpc"_s << 16;
    QTest::newRow("WavPack") << u"wv"_s << 17;
    QTest::newRow("WMA is left to the WMA reader") << u"wma"_s << 0;
    QTest::newRow("a file of zeros") << u"zeros"_s << 0;
}

// Makes a single file per row and detects its type. A `kind` without a branch leaves the path
// empty and fails at the check below the chain, so a new row needs a new branch.
void TestTagReader::fileTypes()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QTemporaryDir dir;
    QString path;
    const auto tone = [&](const QString &name, const QStringList &args) {
        return encodeTone(dir, name, args, 1);
    };
    if (kind == u"ape") {
        // A signature, a version and filler are enough here: the row needs no stream that could be
        // played.
        path = write(dir, u"x.ape"_s, ByteBuilder().bytes("MAC ").le16(3990).pad(200, 1));
    } else if (kind == u"flac") {
        path = tone(u"x.flac"_s, {u"-c:a"_s, u"flac"_s});
    } else if (kind == u"id3flac") {
        const QString flac = tone(u"x.flac"_s, {u"-c:a"_s, u"flac"_s});
        QVERIFY(!flac.isEmpty());
        // The size field of an ID3v2 tag leaves out its own 10-byte header, hence 4096 - 10 =
        // 4086. Stored with seven bits to a byte, that is 31 * 128 + 118, the bytes 00 00 1F 76.
        // Padding to 4096 makes the FLAC signature start exactly where the tag says it ends.
        const QByteArray tag = ByteBuilder()
                                   .bytes("ID3")
                                   .u8(3)
                                   .u8(0)
                                   .u8(0)
                                   .syncsafe32(4096 - 10)
                                   .bytes(frame23("TPE1", text23("A")))
                                   .padTo(4096);
        path = write(dir, u"tagged.flac"_s, tag + testsupport::readFile(flac));
    } else if (kind == u"oggflac") {
        // The tool is asked for inside the branch, so the rows that don't use it don't depend on
        // it.
        ZRV_REQUIRE_TOOL("flac");
        const QString wav = testsupport::makeToneWav(dir.path(), u"t.wav"_s, 1);
        path = dir.filePath(u"x.oga"_s);
        const auto r = testsupport::runTool(u"flac"_s, {u"--ogg"_s, u"-s"_s, u"-o"_s, path, wav});
        QVERIFY2(r.ok(), r.err.constData());
    } else if (kind == u"mp3") {
        // With neither an ID3v2 tag nor a Xing header, the detection has only plain MPEG frames to
        // go by.
        path = tone(u"x.mp3"_s, {u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s, u"0"_s,
                                 u"-write_xing"_s, u"0"_s});
    } else if (kind == u"both") {
        path = m_mp3;
    } else if (kind == u"m4a") {
        path = tone(u"x.m4a"_s, {u"-c:a"_s, u"aac"_s});
    } else if (kind == u"opus") {
        path = tone(u"x.opus"_s, {u"-c:a"_s, u"libopus"_s});
    } else if (kind == u"ogg") {
        path = tone(u"x.ogg"_s, {u"-c:a"_s, u"libvorbis"_s});
    } else if (kind == u"ogv") {
        // Built straight with ffmpeg, because encodeTone() makes sound only and this row needs a
        // video stream. The picture and the tone come from ffmpeg's own generators.
        path = dir.filePath(u"x.ogv"_s);
        QVERIFY(testsupport::runFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                                        u"testsrc=size=64x64:rate=5"_s, u"-f"_s, u"lavfi"_s,
                                        u"-i"_s, u"sine=duration=1"_s, u"-t"_s, u"1"_s, u"-c:v"_s,
                                        u"libtheora"_s, u"-c:a"_s, u"libvorbis"_s, path}));
    } else if (kind == u"wav") {
        path = tone(u"x.wav"_s, {});
    } else if (kind == u"rf64") {
        // ffmpeg would write a plain RIFF header for a file this small, so RF64 has to be forced.
        path = tone(u"x.wav"_s, {u"-rf64"_s, u"always"_s});
    } else if (kind == u"aiff") {
        path = tone(u"x.aiff"_s, {});
    } else if (kind == u"aifc") {
        path = tone(u"x.aifc"_s, {u"-c:a"_s, u"pcm_f32be"_s});
    } else if (kind == u"dff") {
        // This format is big-endian, and its sizes take 64 bits.
        path = write(dir, u"x.dff"_s,
                     ByteBuilder().bytes("FRM8").be64(100).bytes("DSD ").bytes("FVER").pad(100));
    } else if (kind == u"dsf") {
        path = write(dir, u"x.dsf"_s, audiofix::dsfFile(2));
    } else if (kind == u"ofr") {
        path = write(dir, u"x.ofr"_s, ByteBuilder().bytes("OFR ").pad(200));
    } else if (kind == u"mpc") {
        ZRV_REQUIRE_TOOL("mpcenc");
        const QString wav = testsupport::makeToneWav(dir.path(), u"t.wav"_s, 1);
        path = dir.filePath(u"x.mpc"_s);
        const auto r = testsupport::runTool(u"mpcenc"_s, {u"--silent"_s, wav, path});
        QVERIFY2(r.ok(), r.err.constData());
    } else if (kind == u"wv") {
        ZRV_REQUIRE_TOOL("wavpack");
        const QString wav = testsupport::makeToneWav(dir.path(), u"t.wav"_s, 1);
        path = dir.filePath(u"x.wv"_s);
        const auto r = testsupport::runTool(u"wavpack"_s, {u"-q"_s, u"-y"_s, wav, u"-o"_s, path});
        QVERIFY2(r.ok(), r.err.constData());
    } else if (kind == u"wma") {
        path = tone(u"x.wma"_s, {u"-c:a"_s, u"wmav2"_s});
    } else if (kind == u"zeros") {
        path = write(dir, u"zeros.bin"_s, QByteArray(20000, '\0'));
    }
    QVERIFY(!path.isEmpty());
    // No result becomes -1, which is none of the codes, so a file that can't be opened isn't
    // mistaken for one of unknown type, 0.
    QCOMPARE(DetectAudioFileType(path).value_or(-1), code);
}

// Loads three files into one object. The first leaves tags and pictures behind, the second the
// WavPack attributes, and after the third nothing of either may be left.
void TestTagReader::secondFileLeavesNothing()
{
    const QString opus = encodeTone(m_dir, u"second.opus"_s,
                                    {u"-c:a"_s, u"libopus"_s, u"-metadata"_s, u"title=Opus"_s});
    QVERIFY(!opus.isEmpty());
    ZRV_REQUIRE_TOOL("wavpack");
    const QString wav = testsupport::makeToneWav(m_dir.path(), u"wvsrc.wav"_s, 1);
    const QString wv = m_dir.filePath(u"second.wv"_s);
    QVERIFY(testsupport::runTool(u"wavpack"_s, {u"-q"_s, u"-y"_s, wav, u"-o"_s, wv}).ok());

    TTags tags;
    // Without this switch the WavPack header isn't read, and there would be no attributes for the
    // third load to clear.
    tags.ParseWavPackAudioAttributes = true;
    QCOMPARE(tags.LoadFromFile(m_mp3), 0);
    // Makes sure that there is something to clear; otherwise the checks after the last load would
    // pass without proving anything.
    QVERIFY(tags.CoverArtCount() > 0 && tags.ID3v2Tag->Loaded && tags.APEv2Tag->Loaded);
    QCOMPARE(tags.LoadFromFile(wv), 0);
    QVERIFY(tags.SourceAudioAttributes->WAVPackAttributes);
    QCOMPARE(tags.LoadFromFile(opus), 0);

    QCOMPARE(tags.FileName, opus);
    QCOMPARE(tags.GetTag(u"TITLE"_s), u"Opus"_s);
    // Exists() gives the index of a name, or -1 when no item has it.
    QCOMPARE(tags.Exists(u"ARTIST"_s), -1);
    QCOMPARE(tags.Exists(u"ALBUM"_s), -1);
    QCOMPARE(tags.CoverArtCount(), 0);
    QVERIFY(!tags.ID3v2Tag->Loaded);
    QCOMPARE(tags.ID3v2Tag->FrameCount(), 0);
    QVERIFY(!tags.APEv2Tag->Loaded);
    QCOMPARE(tags.APEv2Tag->Count(), 0);
    QVERIFY(!tags.SourceAudioAttributes->WAVPackAttributes);
    // A reference into `tags` that is used again after Clear(), so Clear() has to empty this
    // object and not replace it.
    const TSourceAudioAttributes &a = *tags.SourceAudioAttributes;
    // Opus is decoded at 48000 Hz whatever the rate of the source, which is why the 2-second tone
    // isn't reported at 44100.
    QCOMPARE(a.SamplesPerSec(), 48000u);
    QCOMPARE(a.BitsPerSample(), quint16(0));
    QVERIFY(qAbs(a.PlayTime() - 2.0) < 0.1);

    tags.Clear();
    // The attributes are asked again through the same reference: the zeros show that they don't
    // hold on to figures of the last file.
    QCOMPARE(tags.Count(), 0);
    QCOMPARE(a.PlayTime(), 0.0);
    QCOMPARE(a.BitRate(), 0);
    QCOMPARE(a.SamplesPerSec(), 0u);
}

// An empty name stands for the shared `m_mp3`; the other rows are encoded on the spot. The MPEG
// row without a tag passes no metadata, so its artist is expected to be empty.
void TestTagReader::sharedOpenMatchesOwnOpens_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("args");
    const QStringList meta = {u"-metadata"_s, u"artist=Shared"_s, u"-metadata"_s, u"title=Open"_s};
    QTest::newRow("MPEG with ID3v2 and APEv2") << QString() << QStringList();
    QTest::newRow("MPEG without a tag")
        << u"s.mp3"_s << QStringList{u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s, u"0"_s};
    QTest::newRow("FLAC") << u"s.flac"_s << QStringList{u"-c:a"_s, u"flac"_s} + meta;
    QTest::newRow("MP4") << u"s.m4a"_s << QStringList{u"-c:a"_s, u"aac"_s} + meta;
    QTest::newRow("Ogg Vorbis") << u"s.ogg"_s << QStringList{u"-c:a"_s, u"libvorbis"_s} + meta;
    QTest::newRow("Opus") << u"s.opus"_s << QStringList{u"-c:a"_s, u"libopus"_s} + meta;
    QTest::newRow("WAVE") << u"s.wav"_s << meta;
    QTest::newRow("WMA") << u"s.wma"_s << QStringList{u"-c:a"_s, u"wmav2"_s} + meta;
}

// The front end lets every reader read through one open of the file; each
// reader opening the file by name must come to the same results.
void TestTagReader::sharedOpenMatchesOwnOpens()
{
    QFETCH(QString, name);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString path = name.isEmpty() ? m_mp3 : encodeTone(dir, name, args, 2);
    QVERIFY(!path.isEmpty());

    // `shared` loads through the front end. `own` is never loaded as a whole: its readers are
    // called one by one with the path, and each result is compared with its counterpart.
    TTags shared;
    QCOMPARE(shared.LoadFromFile(path), 0);
    TTags own;
    // As the front end of `own` doesn't run, its switches have to be handed to the readers here;
    // otherwise the two sides could read with different settings.
    own.ID3v2Tag->ParseAudioAttributes = own.ParseAudioAttributes;
    own.ID3v2Tag->ParseCoverArts = own.ParseCoverArts;
    own.MP4Tag->ParseCoverArts = own.ParseCoverArts;
    // The load happens inside this comparison, so it has to stay ahead of the one for the count.
    QCOMPARE(shared.APEv2Tag->Loaded, own.APEv2Tag->LoadFromFile(path) == 0);
    QCOMPARE(shared.APEv2Tag->Count(), own.APEv2Tag->Count());
    // The results of this load and those below are dropped on purpose: most readers don't match
    // the file at hand, and what matters is that both sides end up with the same `Loaded` state,
    // empty or not.
    own.FlacTag->LoadFromFile(path, true);
    QCOMPARE(shared.FlacTag->Loaded, own.FlacTag->Loaded);
    QCOMPARE(shared.FlacTag->Count(), own.FlacTag->Count());
    QCOMPARE(shared.FlacTag->Playtime(), own.FlacTag->Playtime());
    QCOMPARE(shared.FlacTag->Bitrate(), own.FlacTag->Bitrate());
    own.ID3v1Tag->LoadFromFile(path);
    QCOMPARE(shared.ID3v1Tag->Loaded, own.ID3v1Tag->Loaded);
    own.ID3v2Tag->LoadFromFile(path, true);
    QCOMPARE(shared.ID3v2Tag->Loaded, own.ID3v2Tag->Loaded);
    QCOMPARE(shared.ID3v2Tag->FrameCount(), own.ID3v2Tag->FrameCount());
    QCOMPARE(shared.ID3v2Tag->SourceFileType(), own.ID3v2Tag->SourceFileType());
    // Where the MPEG stream begins is compared too, because a device shared by several readers can
    // be left at any position by the one before.
    QCOMPARE(shared.ID3v2Tag->MPEGInfo.Position, own.ID3v2Tag->MPEGInfo.Position);
    QCOMPARE(shared.ID3v2Tag->PlayTime(), own.ID3v2Tag->PlayTime());
    QCOMPARE(shared.ID3v2Tag->BitRate(), own.ID3v2Tag->BitRate());
    // A reader that is given an open device must still come to know the name of the file.
    QCOMPARE(shared.ID3v2Tag->SourceFileName, own.ID3v2Tag->SourceFileName);
    own.MP4Tag->LoadFromFile(path);
    QCOMPARE(shared.MP4Tag->Loaded(), own.MP4Tag->Loaded());
    QCOMPARE(shared.MP4Tag->Count(), own.MP4Tag->Count());
    QCOMPARE(shared.MP4Tag->Playtime(), own.MP4Tag->Playtime());
    QCOMPARE(shared.MP4Tag->BitRate(), own.MP4Tag->BitRate());
    own.OggVorbisAndOpusTag->LoadFromFile(path);
    QCOMPARE(shared.OggVorbisAndOpusTag->Loaded, own.OggVorbisAndOpusTag->Loaded);
    QCOMPARE(shared.OggVorbisAndOpusTag->Count(), own.OggVorbisAndOpusTag->Count());
    QCOMPARE(shared.OggVorbisAndOpusTag->Info.SampleCount,
             own.OggVorbisAndOpusTag->Info.SampleCount);
    QCOMPARE(shared.OggVorbisAndOpusTag->Info.BitRate, own.OggVorbisAndOpusTag->Info.BitRate);
    QCOMPARE(shared.OggVorbisAndOpusTag->FileName, own.OggVorbisAndOpusTag->FileName);
    own.WAVTag->LoadFromFile(path);
    QCOMPARE(shared.WAVTag->Loaded, own.WAVTag->Loaded);
    QCOMPARE(shared.WAVTag->Count(), own.WAVTag->Count());
    QCOMPARE(shared.WAVTag->PlayTime, own.WAVTag->PlayTime);
    QCOMPARE(shared.WAVTag->FileName, own.WAVTag->FileName);
    // The WMA reader is called under this condition only: no ID3v2 tag, no WAVE tag and an unknown
    // file type. For other files it stays untouched on this side, and the comparisons below then
    // require that the front end left it alone too.
    if (!own.ID3v2Tag->Loaded && !own.WAVTag->Loaded && DetectAudioFileType(path) == 0)
        own.WMATag->LoadFromFile(path);
    QCOMPARE(shared.WMATag->Loaded, own.WMATag->Loaded);
    QCOMPARE(shared.WMATag->Count(), own.WMATag->Count());
    QCOMPARE(shared.WMATag->Duration(), own.WMATag->Duration());
    QCOMPARE(shared.WMATag->FileSize(), own.WMATag->FileSize());
    QCOMPARE(shared.GetTag(u"ARTIST"_s), name.isEmpty()                      ? u"Artist A"_s
                                         : args.contains(u"artist=Shared"_s) ? u"Shared"_s
                                                                             : QString());
}

void TestTagReader::splitKeepsWalking_data()
{
    // The total stands before the "3/12" item in the reader's list; the split
    // deletes it there, and the walk must still reach the artist after it.
    QTest::addColumn<QByteArray>("bytes");
    // The bytes in front let the tag sit at the end of a larger file, as it would behind audio.
    // The name TRACK isn't the one the front end uses, so this item is renamed as well as split.
    QTest::newRow("APEv2") << QByteArray(
        QByteArray(300, 'x') +
        apeTag({{"TOTALTRACKS", "12"}, {"TRACK", "3/12"}, {"ARTIST", "Walker"}}));
    QTest::newRow("ID3v2") << QByteArray(id3fix::tag(3, frame23("TXXX", txxx("TOTALTRACKS", "12")) +
                                                            frame23("TRCK", text23("3/12")) +
                                                            frame23("TPE1", text23("Walker"))) +
                                         QByteArray(300, '\0'));
}

// `3/12` becomes TRACKNUMBER 3 and TOTALTRACKS 12. The total was there before, so it must be found
// once and not twice, and the old name TRACK must be gone.
void TestTagReader::splitKeepsWalking()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = write(dir, u"split.bin"_s, bytes);
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QCOMPARE(tags.GetTag(u"ARTIST"_s), u"Walker"_s);
    QCOMPARE(tags.GetTag(u"TRACKNUMBER"_s), u"3"_s);
    QCOMPARE(tags.GetTag(u"TOTALTRACKS"_s), u"12"_s);
    QCOMPARE(tagNames(tags).count(u"TOTALTRACKS"_s), 1);
    QCOMPARE(tags.Exists(u"TRACK"_s), -1);
}

void TestTagReader::oggPlayTime_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("name");
    QTest::newRow("Vorbis") << u"libvorbis"_s << u"v.ogg"_s;
    QTest::newRow("Opus") << u"libopus"_s << u"o.opus"_s;
}

// Ogg files state no play time in their headers; it follows from the sample position in the last
// page. The bit rate depends on the encoder, so only a wide range in kbit/s is asked for.
void TestTagReader::oggPlayTime()
{
    QFETCH(QString, codec);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = encodeTone(dir, name, {u"-c:a"_s, codec}, 4);
    QVERIFY(!path.isEmpty());
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    const TSourceAudioAttributes &a = *tags.SourceAudioAttributes;
    QVERIFY2(qAbs(a.PlayTime() - 4.0) < 0.1, qPrintable(QString::number(a.PlayTime())));
    QVERIFY2(a.BitRate() > 16 && a.BitRate() < 400, qPrintable(QString::number(a.BitRate())));
    QCOMPARE(a.Channels(), quint16(2));
}

// An intact `MP+` or `MAC ` signature is enough for the load to succeed, although the header
// behind it is cut off. A cut-off WavPack block isn't, and neither is the extension of an empty
// file. The explicit lengths keep the zero bytes that end some of these literals.
void TestTagReader::streamHeaders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parse");
    QTest::addColumn<int>("result"); // a file with no tag and no audio signature is no audio
    QTest::newRow("cut-off WavPack block")
        << u"x.wv"_s << QByteArray("wvpk\x10\x00", 6) << true << int(TAGSLIBRARY_ERROR_NOT_AUDIO);
    QTest::newRow("cut-off Musepack 7 header")
        << u"x.mpc"_s << QByteArray("MP+\x07\x00", 5) << true << 0;
    QTest::newRow("cut-off Monkey's header")
        << u"x.ape"_s << QByteArray("MAC \x0f", 5) << true << 0;
    QTest::newRow("empty .wv") << u"x.wv"_s << QByteArray() << true
                               << int(TAGSLIBRARY_ERROR_NOT_AUDIO);
    // The bytes stay unused in this row; the name makes the test encode a real file.
    QTest::newRow("WavPack reading off") << u"real.wv"_s << QByteArray() << false << 0;
}

// Whatever the load returns, no attributes object may exist afterwards: in the damaged rows
// because the header can't be read, in the last one because reading it is switched off.
void TestTagReader::streamHeaders()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parse);
    QFETCH(int, result);
    QTemporaryDir dir;
    QString path;
    if (name == u"real.wv") {
        ZRV_REQUIRE_TOOL("wavpack");
        const QString wav = testsupport::makeToneWav(dir.path(), u"t.wav"_s, 1);
        path = dir.filePath(name);
        QVERIFY(testsupport::runTool(u"wavpack"_s, {u"-q"_s, u"-y"_s, wav, u"-o"_s, path}).ok());
    } else {
        path = write(dir, name, bytes);
    }
    TTags tags;
    // All three switches follow the row, so a cut-off header meets a reader that is really turned
    // on.
    tags.ParseWavPackAudioAttributes = parse;
    tags.ParseMusePackAudioAttributes = parse;
    tags.ParseMonkeyAudioAttributes = parse;
    QCOMPARE(tags.LoadFromFile(path), result);
    QVERIFY(!tags.SourceAudioAttributes->WAVPackAttributes);
    QVERIFY(!tags.SourceAudioAttributes->MusePackAttributes);
    QVERIFY(!tags.SourceAudioAttributes->MonkeyAttributes);
}

// Puts one frame of each awkward kind into a version 2.4 tag and checks the names and values that
// the conversion makes of them.
void TestTagReader::id3v2Fields()
{
    // The literals are split because an escape takes in all the digits that follow: `\x03` before
    // BARCODE would swallow the B and A, and `\0` before 0123 would be read as an octal number.
    // The byte counts are given because of the zeros inside. The text frame `lost` has an empty
    // description, so there is no name to list it under.
    const QByteArray frames = frame24("TRCK", text23("3/12")) + frame24("TPOS", text23("1/2")) +
                              frame24("TPE1", QByteArray("\x03"
                                                         "One\0Two",
                                                         8)) +
                              frame24("TXXX", QByteArray("\x03"
                                                         "BARCODE\0"
                                                         "0123\0  ",
                                                         17)) +
                              frame24("TXXX", QByteArray("\x03\0lost", 6)) +
                              frame24("COMM", QByteArray("\x03"
                                                         "engfirst\0First",
                                                         15)) +
                              frame24("COMM", QByteArray("\x03"
                                                         "deu\0Second",
                                                         11)) +
                              frame24("TCON", text23("(17)")) +
                              frame24("PCNT", QByteArray("\0\0\x01\0", 4)) +
                              frame24("POPM", QByteArray("a@b\0\xC8", 5));
    QTemporaryDir dir;
    // The zeros behind the tag are no MPEG stream, so the load has to succeed on the tag alone.
    const QString path =
        write(dir, u"fields.mp3"_s, id3fix::tag(4, frames) + QByteArray(200, '\0'));
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QCOMPARE(tags.GetTag(u"TRACKNUMBER"_s), u"3"_s);
    QCOMPARE(tags.GetTag(u"TOTALTRACKS"_s), u"12"_s);
    QCOMPARE(tags.GetTag(u"DISCNUMBER"_s), u"1"_s);
    QCOMPARE(tags.GetTag(u"TOTALDISCS"_s), u"2"_s);
    // Version 2.4 separates several values in one frame by a zero; they are joined with a line
    // break into one item.
    QCOMPARE(tags.GetTag(u"ARTIST"_s), u"One\r\nTwo"_s);
    // `(17)` refers to the numbered genre list of ID3v1, where 17 is Rock.
    QCOMPARE(tags.GetTag(u"GENRE"_s), u"Rock"_s);
    // The counter is a big-endian number: 00 00 01 00 is 256. The rating is the single byte after
    // the address in its frame, 0xC8 = 200.
    QCOMPARE(tags.GetTag(u"PLAYCOUNT"_s), u"256"_s);
    QCOMPARE(tags.GetTag(u"RATING"_s), u"200"_s);

    // The name comes from the frame's description and is found in any case. The value ends at its
    // first zero, so the blanks behind it aren't part of it.
    const int barcode = tags.Exists(u"barcode"_s);
    QVERIFY(barcode >= 0);
    QCOMPARE(tags.Tags[size_t(barcode)]->Value, u"0123"_s);
    QCOMPARE(tags.Tags[size_t(barcode)]->ExtTagType, ettTXXX);
    QCOMPARE(tagNames(tags).count(u"BARCODE"_s), 1);
    // The user text with the empty description must not show up as an item without a name.
    QVERIFY(!tagNames(tags).contains(u""_s));

    // Both comments are kept as separate items, and GetTag() answers with the first. Language and
    // description are fields of the item and aren't mixed into its value.
    const int comment = tags.Exists(u"comment"_s);
    QCOMPARE(tags.GetTag(u"COMMENT"_s), u"First"_s);
    QCOMPARE(tags.Tags[size_t(comment)]->Language, u"eng"_s);
    QCOMPARE(tags.Tags[size_t(comment)]->Description, u"first"_s);
    QCOMPARE(tagNames(tags).count(u"COMMENT"_s), 2);
    // A frame kind without a language field gives three blanks, not an empty string.
    QCOMPARE(tags.Tags[size_t(tags.Exists(u"ARTIST"_s))]->Language, u"   "_s);
}

// A descriptor is a name, a type and the raw value; type 0 is UTF-16 text and type 2 a truth
// value. The expected list is complete and in order, so an extra item fails the row as much as a
// missing one.
void TestTagReader::wmaFields_data()
{
    using testsupport::AsfDescriptor;
    using testsupport::asfUtf16z;
    QTest::addColumn<QList<AsfDescriptor>>("descriptors");
    QTest::addColumn<QStringList>("expected"); // name=value in list order
    const AsfDescriptor trackNumber{u"WM/TrackNumber"_s, 0, asfUtf16z(u"5"_s)};
    const AsfDescriptor track{u"WM/Track"_s, 0, asfUtf16z(u"4"_s)};
    QTest::newRow("WM/TrackNumber first")
        << QList<AsfDescriptor>{trackNumber, track} << QStringList{u"TRACKNUMBER=5"_s};
    // The order of the two names matters. With WM/TrackNumber first there is one item; with
    // WM/Track first there are two, and both are expected to hold 5, the value of WM/TrackNumber.
    QTest::newRow("WM/Track first") << QList<AsfDescriptor>{track, trackNumber}
                                    << QStringList{u"TRACKNUMBER=5"_s, u"TRACKNUMBER=5"_s};
    QTest::newRow("part of set stays whole")
        << QList<AsfDescriptor>{{u"WM/PartOfSet"_s, 0, asfUtf16z(u"1/2"_s)}}
        << QStringList{u"DISC=1/2"_s};
    // `7/9` is split into number and total, the unknown name passes unchanged, and the truth value
    // IsVBR gives no item.
    QTest::newRow("track n/m and a free-form name")
        << QList<AsfDescriptor>{{u"WM/TrackNumber"_s, 0, asfUtf16z(u"7/9"_s)},
                                {u"MyField"_s, 0, asfUtf16z(u"mine"_s)},
                                {u"IsVBR"_s, 2, QByteArray("\1\0\0\0", 4)}}
        << QStringList{u"TRACKNUMBER=7"_s, u"TOTALTRACKS=9"_s, u"MyField=mine"_s};
}

void TestTagReader::wmaFields()
{
    using testsupport::AsfDescriptor;
    QFETCH(QList<AsfDescriptor>, descriptors);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path =
        write(dir, u"x.wma"_s,
              testsupport::asfFile({testsupport::asfFileProperties(30000000, 0, 2, 128000),
                                    testsupport::asfExtendedContent(descriptors)}));
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QVERIFY(tags.WMATag->Loaded);
    QStringList items;
    for (const auto &tag : tags.Tags)
        items << tag->Name + u'=' + tag->Value;
    // Compares whole lists, so names, values, order and number of items are all fixed at once.
    QCOMPARE(items, expected);
}

// Checks two sources of fields in one WAVE file: the INFO list, whose chunk names are mapped to
// common names, and the cart chunk, whose fields appear with `CART ` in front.
void TestTagReader::wavFields()
{
    // A cart chunk has fields at fixed offsets, so it is filled with zeros first and the version
    // then replaces the first four bytes without changing the length.
    QByteArray cart(2048, '\0');
    cart.replace(0, 4, "0101");
    // The lengths count the closing zero of each value, and that zero must not turn up in the text
    // that is compared below.
    const QByteArray info = QByteArray("INFO") + riffChunk("IPRD", QByteArray("Product\0", 8)) +
                            riffChunk("IART", QByteArray("Wav Artist\0", 11)) +
                            riffChunk("ITRK", QByteArray("2/5\0", 4));
    QTemporaryDir dir;
    const QString path =
        write(dir, u"x.wav"_s, riffWave(riffChunk("LIST", info) + riffChunk("cart", cart)));
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QCOMPARE(tags.GetTag(u"ALBUM"_s), u"Product"_s);
    QCOMPARE(tags.GetTag(u"ARTIST"_s), u"Wav Artist"_s);
    QCOMPARE(tags.GetTag(u"TRACKNUMBER"_s), u"2"_s);
    QCOMPARE(tags.GetTag(u"TOTALTRACKS"_s), u"5"_s);
    int cartItems = 0;
    for (const auto &tag : tags.Tags)
        cartItems += tag->Name.startsWith(u"CART "_s) ? 1 : 0;
    // Only the version is filled in, yet all 27 fields are listed: empty ones count as items too.
    QCOMPARE(cartItems, 27);
    QCOMPARE(tags.GetTag(u"CART Version"_s), u"0101"_s);
    QCOMPARE(tags.SourceAudioAttributes->SamplesPerSec(), 44100u);
    // 4410 frames at 44100 Hz, as riffWave() writes them.
    QVERIFY(qAbs(tags.SourceAudioAttributes->PlayTime() - 0.1) < 0.01);
}

// ffmpeg writes the common fields, and AtomicParsley then adds what this test needs beyond them: a
// free-form field and two pictures.
void TestTagReader::mp4Fields()
{
    ZRV_REQUIRE_TOOL("AtomicParsley");
    QTemporaryDir dir;
    const QString path = encodeTone(dir, u"x.m4a"_s,
                                    {u"-c:a"_s, u"aac"_s, u"-metadata"_s, u"artist=Mp4 Artist"_s,
                                     u"-metadata"_s, u"title=Mp4 Title"_s, u"-metadata"_s,
                                     u"album=Mp4 Album"_s, u"-metadata"_s, u"track=4/11"_s});
    QVERIFY(!path.isEmpty());
    // The file is rewritten in place, so the path stays the same. The PNG is added before the
    // JPEG, and the lists of expected pictures below follow that order.
    const auto r = testsupport::runTool(u"AtomicParsley"_s,
                                        {path, u"--rDNSatom"_s, u"abc-123"_s, u"name=MBAlbumId"_s,
                                         u"domain=com.apple.iTunes"_s, u"--artwork"_s,
                                         m_dir.filePath(u"p.png"_s), u"--artwork"_s,
                                         m_dir.filePath(u"p.jpg"_s), u"--overWrite"_s});
    QVERIFY2(r.ok(), r.err.constData());

    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QVERIFY(tags.MP4Tag->Loaded());
    QCOMPARE(tags.GetTag(u"ARTIST"_s), u"Mp4 Artist"_s);
    QCOMPARE(tags.GetTag(u"TITLE"_s), u"Mp4 Title"_s);
    QCOMPARE(tags.GetTag(u"ALBUM"_s), u"Mp4 Album"_s);
    QCOMPARE(tags.GetTag(u"TRACKNUMBER"_s), u"4"_s);
    QCOMPARE(tags.GetTag(u"TOTALTRACKS"_s), u"11"_s);
    // A free-form name is kept as stored and found whatever its case.
    QVERIFY(tagNames(tags).contains(u"MBAlbumId"_s));
    QCOMPARE(tags.GetTag(u"MBALBUMID"_s), u"abc-123"_s);

    QCOMPARE(tags.CoverArtCount(), 2);
    const QList<QByteArray> pictures = {m_png, m_jpeg};
    const QStringList mimeTypes = {u"image/png"_s, u"image/jpeg"_s};
    for (int i = 0; i < 2; ++i) {
        const TCoverArt &art = *tags.CoverArts[size_t(i)];
        // MP4 stores no name for a picture, so the names are numbered from 1 while the index runs
        // from 0.
        QCOMPARE(art.Name, u"Cover art "_s + QString::number(i + 1));
        // MP4 has no picture type either; both pictures are reported as front covers, type 3.
        QCOMPARE(art.CoverType, 3u);
        QCOMPARE(art.Stream, pictures[i]);
        QCOMPARE(art.MIMEType, mimeTypes[i]);
    }
    QVERIFY(qAbs(tags.SourceAudioAttributes->PlayTime() - 2.0) < 0.1);
}

// Goes from calls with bad indexes to real changes and then to paths that can't be read, all on
// one object, so the failed loads also have to clear what the first one left.
void TestTagReader::missingFileAndRanges()
{
    TTags tags;
    QCOMPARE(tags.LoadFromFile(m_mp3), 0);
    const int count = tags.Count();
    // Exists() answers -1 for the unknown name, so this checks that Delete() refuses a negative
    // index. The next line tries the first index past the end.
    QVERIFY(!tags.Delete(tags.Exists(u"NO SUCH NAME"_s)));
    QVERIFY(!tags.Remove(count));
    QCOMPARE(tags.Count(), count);

    // Delete takes the item out of the readers as well; Remove does not.
    QVERIFY(tags.Remove(tags.Exists(u"ALBUM"_s)));
    // Artist, album and the cover are all still in the APEv2 reader, although the album has gone
    // from the merged list.
    QCOMPARE(tags.APEv2Tag->Count(), 3);
    QVERIFY(tags.Delete(tags.Exists(u"TITLE"_s)));
    QCOMPARE(tags.ID3v2Tag->FrameTypeCount(u"TIT2"_s), 0);

    // The value 5 is what a load returns when there is no file to read. The object must be empty
    // afterwards and not still describe the earlier file.
    QCOMPARE(tags.LoadFromFile(m_dir.filePath(u"not-there.mp3"_s)), 5);
    QVERIFY(!tags.Loaded);
    QCOMPARE(tags.Count(), 0);
    QCOMPARE(tags.CoverArtCount(), 0);
    QVERIFY(!DetectAudioFileType(m_dir.filePath(u"not-there.mp3"_s)));

    // Neither a folder nor a pipe is a file: no tags, and no wait for a writer.
    QVERIFY(QDir(m_dir.path()).mkpath(u"folder.mp3"_s));
    QCOMPARE(tags.LoadFromFile(m_dir.filePath(u"folder.mp3"_s)), 5);
    // mkfifo() takes a path of bytes, so the name has to be put into the encoding of the file
    // system first.
    const QByteArray pipe = QFile::encodeName(m_dir.filePath(u"pipe.mp3"_s));
    QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
    QCOMPARE(tags.LoadFromFile(m_dir.filePath(u"pipe.mp3"_s)), 5);
    QVERIFY(!tags.Loaded);
}

// Formats are recognised by their first bytes alone. A single 0xFF begins a JPEG but doesn't
// suffice to name one, and the lengths are given so that the zero in the TIFF rows is kept.
void TestTagReader::pictureStreamType_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("format");
    QTest::newRow("TIFF big-endian") << QByteArray("MM\x00\x2A", 4) << int(tpfTIFF);
    QTest::newRow("TIFF little-endian") << QByteArray("II\x2A\x00", 4) << int(tpfTIFF);
    QTest::newRow("one byte") << QByteArray("\xFF", 1) << int(tpfUnknown);
    QTest::newRow("empty") << QByteArray() << int(tpfUnknown);
    QTest::newRow("JPEG") << QByteArray("\xFF\xD8\xFF", 3) << int(tpfJPEG);
    QTest::newRow("PNG") << QByteArray("\x89PNG", 4) << int(tpfPNG);
    QTest::newRow("GIF") << QByteArray("GIF8", 4) << int(tpfGIF);
    QTest::newRow("BMP") << QByteArray("BM..", 4) << int(tpfBMP);
}

void TestTagReader::pictureStreamType()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, format);
    QBuffer buffer;
    buffer.setData(bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // Moves off the start so that the function has to go back by itself; read from byte 1, no
    // signature would match. An empty buffer has no byte 1 to move to.
    if (!bytes.isEmpty())
        buffer.seek(1);
    QCOMPARE(int(TTags::PictureStreamType(&buffer)), format);
    // The device must be left at its start, ready for whoever reads the picture next. The overload
    // that takes bytes has to agree with the one that takes a device.
    QCOMPARE(buffer.pos(), 0);
    QCOMPARE(int(TTags::PictureStreamType(bytes)), format);
}

void TestTagReader::survivesDamagedFiles()
{
    // Every reader and every conversion on cut and scribbled copies of real files:
    // the load must return, and the attributes must answer (the test build runs
    // the sanitizers).
    QTemporaryDir dir;
    // Files of five formats, so damage reaches the ID3v2, APEv2, FLAC, Ogg, MP4 and WMA readers in
    // turn.
    QStringList sources = {m_mp3};
    for (const auto &[name, codec] :
         {std::pair{u"d.flac"_s, u"flac"_s}, std::pair{u"d.ogg"_s, u"libvorbis"_s},
          std::pair{u"d.m4a"_s, u"aac"_s}, std::pair{u"d.wma"_s, u"wmav2"_s}}) {
        const QString path = encodeTone(dir, name,
                                        {u"-c:a"_s, codec, u"-metadata"_s, u"track=3/12"_s,
                                         u"-metadata"_s, u"artist=Damaged"_s},
                                        1);
        QVERIFY(!path.isEmpty());
        sources << path;
    }
    // The seed is a constant, so the choice of damage doesn't depend on the clock or the run.
    testsupport::SeededBytes random(2026);
    // One object takes all 150 loads (5 sources, 30 rounds each), so whatever a damaged file
    // leaves behind meets the next one. The three switches below bring in the stream header
    // readers, should damage ever produce their signatures.
    TTags tags;
    tags.ParseWavPackAudioAttributes = true;
    tags.ParseMusePackAudioAttributes = true;
    tags.ParseMonkeyAudioAttributes = true;
    for (const QString &source : sources) {
        const QByteArray original = testsupport::readFile(source);
        // Keeps the extension of the source, so that the damaged copy is still offered under the
        // name its format would have.
        const QString suffix = source.section(u'.', -1);
        for (int round = 0; round < 30; ++round) {
            // The rounds take turns: 0, 3, 6 and so on cut the file at a random length, which may
            // be zero; the others change the bytes at up to 40 places chosen by mutate(). Each
            // third round, from 2 on, is then scribbled over as well.
            QByteArray damaged =
                round % 3 == 0 ? original.left(qsizetype(random.below(quint32(original.size()))))
                               : random.mutate(original, 1 + int(random.below(40)));
            // Scribble over the first kilobyte, where most headers stand.
            if (round % 3 == 2)
                for (int i = 0; i < 20 && !damaged.isEmpty(); ++i)
                    damaged[qsizetype(random.below(
                        quint32(qMin<qsizetype>(1024, damaged.size()))))] = char(random.next());
            const QString path = dir.filePath(u"damaged."_s + suffix);
            QVERIFY(testsupport::writeFile(path, damaged));
            // Damage may leave nothing that reads as audio; either way the load ends.
            const int loaded = tags.LoadFromFile(path);
            // Only these two results are accepted: a damaged file can be opened, so the code for a
            // missing file would be wrong here.
            QVERIFY2(loaded == TAGSLIBRARY_SUCCESS || loaded == TAGSLIBRARY_ERROR_NOT_AUDIO,
                     qPrintable(QString::number(loaded)));
            const TSourceAudioAttributes &a = *tags.SourceAudioAttributes;
            QVERIFY(a.PlayTime() >= 0);
            // The results are dropped because damaged headers have no right answer; the calls are
            // there so that their arithmetic runs on odd values.
            a.BitRate();
            a.Channels();
            a.SamplesPerSec();
            a.BitsPerSample();
            a.SampleCount();
            // Goes from the last item to the first, so a deletion doesn't move those still to
            // come. Deleting also reaches into the readers, which here hold whatever they made of
            // the damaged data.
            for (int i = tags.Count() - 1; i >= 0; --i)
                QVERIFY(tags.Delete(i));
        }
    }
}

// The play time is stored in units of 100 nanoseconds, so 30000000 is 3.0 seconds, and the 128000
// bits per second are reported as 128.
void TestTagReader::wmaStreamProperties()
{
    QTemporaryDir dir;
    const QString path =
        write(dir, u"audio.wma"_s,
              testsupport::asfFile({testsupport::asfFileProperties(30000000, 0, 2, 128000),
                                    testsupport::asfAudioStream(1, 22050, 16),
                                    testsupport::asfContentDescription({u"Title"_s})}));
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QVERIFY(tags.WMATag->Loaded);
    // Values() gathers the attributes in one structure; the single getters are asked afterwards
    // and have to agree with it.
    const TAudioAttributes a = tags.SourceAudioAttributes->Values();
    QCOMPARE(a.SamplesPerSec, 22050u);
    QCOMPARE(a.Channels, quint16(1));
    QCOMPARE(a.BitRate, 128);
    QCOMPARE(a.PlayTime, 3.0);
    QCOMPARE(tags.SourceAudioAttributes->SamplesPerSec(), 22050u);
    QCOMPARE(tags.SourceAudioAttributes->Channels(), quint16(1));
}

void TestTagReader::manyItems_data()
{
    // Twenty thousand items of one kind or another load in well under a second;
    // a split that walks every item per "n/m" value took minutes.
    constexpr int n = 20000;
    // `trackNumbers` and `others` are the expected counts of TRACKNUMBER and ARTIST items, and
    // `total` is the value of the first TOTALTRACKS item.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("trackNumbers");
    QTest::addColumn<int>("others");
    QTest::addColumn<QString>("total");

    // `split` has 20000 comments that all need splitting. `mixed` repeats a group of four comments
    // 5000 times; TRACK and TRACKNUMBER both end up as TRACKNUMBER, which makes 10000, next to
    // 5000 artists.
    QList<QByteArray> split, mixed;
    for (int i = 1; i <= n; ++i)
        split << "TRACKNUMBER=" + QByteArray::number(i) + "/" + QByteArray::number(n);
    for (int i = 1; i <= n / 4; ++i)
        mixed << "TRACK=" + QByteArray::number(i) + "/50"
              << "TOTALTRACKS=50"
              << "ARTIST=A" + QByteArray::number(i) << "TRACKNUMBER=" + QByteArray::number(i);
    QTest::newRow("FLAC n/m") << flacWithComments(split) << u"x.flac"_s << n << 0
                              << QString::number(n);
    QTest::newRow("FLAC mixed") << flacWithComments(mixed) << u"x.flac"_s << n / 2 << n / 4
                                << u"50"_s;

    // Here the name has to be changed too, so each of the 20000 items is both renamed and split.
    QList<ApeItem> ape;
    for (int i = 1; i <= n; ++i)
        ape.append({"Track", QByteArray::number(i) + "/9"});
    QTest::newRow("APEv2 n/m") << QByteArray(QByteArray(300, 'x') + apeTag(ape)) << u"x.ape"_s << n
                               << 0 << u"9"_s;

    // Two frames per round, so 10000 rounds make 20000 frames. The user texts are called ARTIST
    // and have to be listed under that name like an ordinary artist.
    QByteArray frames;
    for (int i = 1; i <= n / 2; ++i)
        frames += frame23("TRCK", text23(QByteArray::number(i) + "/7")) +
                  frame23("TXXX", txxx("ARTIST", "A" + QByteArray::number(i)));
    QTest::newRow("ID3v2 n/m and user texts")
        << QByteArray(id3fix::tag(3, frames) + QByteArray(300, '\0')) << u"x.mp3"_s << n / 2
        << n / 2 << u"7"_s;

    // The list type comes first, then the chunks. These values have no closing zero and end where
    // their chunk ends.
    QByteArray info = "INFO";
    for (int i = 1; i <= n; ++i)
        info += riffChunk("ITRK", QByteArray::number(i) + "/5");
    QTest::newRow("RIFF INFO n/m")
        << riffWave(riffChunk("LIST", info)) << u"x.wav"_s << n << 0 << u"5"_s;

    // The same load for the WMA reader, where each value is UTF-16 text with a closing zero.
    QList<testsupport::AsfDescriptor> wma;
    for (int i = 1; i <= n; ++i)
        wma.append({u"WM/TrackNumber"_s, 0, testsupport::asfUtf16z(QString::number(i) + u"/3"_s)});
    QTest::newRow("WMA n/m") << testsupport::asfFile(
                                    {testsupport::asfFileProperties(30000000, 0, 2, 128000),
                                     testsupport::asfExtendedContent(wma)})
                             << u"x.wma"_s << n << 0 << u"3"_s;
}

// Repeated names are kept, one item per stored value, and GetTag() answers with the first, so the
// track number is 1 in all rows. How often the total is listed is left open; it only has to be
// there. No time is measured, so a slow walk would show as a long run.
void TestTagReader::manyItems()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(int, trackNumbers);
    QFETCH(int, others);
    QFETCH(QString, total);
    QTemporaryDir dir;
    const QString path = write(dir, name, bytes);
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QVERIFY(tags.Loaded);
    const QStringList names = tagNames(tags);
    QCOMPARE(names.count(u"TRACKNUMBER"_s), trackNumbers);
    QCOMPARE(names.count(u"ARTIST"_s), others);
    QVERIFY(names.count(u"TOTALTRACKS"_s) >= 1);
    QCOMPARE(tags.GetTag(u"TOTALTRACKS"_s), total);
    QCOMPARE(tags.GetTag(u"TRACKNUMBER"_s), u"1"_s);
}

void TestTagReader::compressedPicturesAreBounded()
{
    // Eight compressed pictures of nearly 16 MiB each in 16 KiB of zlib data apiece.
    const qsizetype pictureSize = 16 * 1024 * 1024 - 64;
    // The 13 bytes in front are the encoding, the MIME type and its zero, the type 3 and an empty
    // description. With them the content is 51 bytes short of 16 MiB.
    const QByteArray content = "\0image/png\0\x03\0"_ba + QByteArray(pictureSize, 'p');
    // qCompress() puts a length of 4 bytes before the zlib data. The frame states the unpacked
    // size by itself, so those bytes have to go.
    const QByteArray packed = qCompress(content).mid(4);
    QByteArray frames;
    for (int i = 0; i < 8; ++i)
        frames += id3fix::compressedFrame23("APIC", content.size(), packed);
    // Stands behind the pictures to show that reading goes on after the bound has been reached.
    frames += frame23("TIT2", text23("Bounded"));
    QTemporaryDir dir;
    const QString path = write(dir, u"bomb.mp3"_s, id3fix::tag(3, frames) + QByteArray(300, '\0'));
    TTags tags;
    QCOMPARE(tags.LoadFromFile(path), 0);
    QCOMPARE(tags.GetTag(u"TITLE"_s), u"Bounded"_s);
    QCOMPARE(tags.CoverArtCount(), 8);
    qsizetype pictures = 0, whole = 0;
    // Adds up what is really held and counts the pictures that have their full size.
    for (const auto &art : tags.CoverArts) {
        pictures += art->Stream.size();
        whole += art->Stream.size() == pictureSize ? 1 : 0;
    }
    // Four inflate within the bound of the tag; the rest stay as stored.
    QCOMPARE(whole, 4);
    // Four pictures of 16777152 bytes are 67108608, just 256 below 64 MiB, so a fifth can't fit.
    // The other four may add no more than their packed size each.
    QVERIFY2(pictures <= 64 * 1024 * 1024 + 4 * packed.size(),
             qPrintable(QString::number(pictures)));
}

QTEST_GUILESS_MAIN(TestTagReader)
#include "tst_tagreader.moc"
