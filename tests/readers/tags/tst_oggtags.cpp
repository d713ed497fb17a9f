/*
 * Checks how TOpusTag reads comments, cover art, stream parameters and play time from Ogg files
 * holding Vorbis or Opus. Some cases encode a generated tone with oggenc or opusenc and load the
 * result; the others join hand-made pages from page, opusHead and commentPacket and pass them
 * through load. The header pages give the format and the comments, and the granule position of the
 * last page, looked for from the end of the file, gives the play time. That last step is asked for
 * with ParsePlayTime, which has to be set before loading. Damaged and foreign streams check the
 * result codes and what the tag keeps.
 */
#include "readers/tags/uOggTags.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// One Ogg page holding one whole packet (checksum left 0: the reader ignores it).
QByteArray page(const QByteArray &packet, qint64 granule, quint32 number)
{
    ByteBuilder lacing;
    qsizetype rest = packet.size();
    int segments = 0;
    while (rest >= 255) {
        lacing.u8(255);
        rest -= 255;
        ++segments;
    }
    // A value below 255 ends the packet, so this byte is needed even when nothing is left: 510
    // bytes give 255, 255, 0, and an empty packet gives a single 0. The 600-byte packet used below
    // gives 255, 255, 90.
    lacing.u8(unsigned(rest));
    ++segments;
    // The segment count is one byte, so a packet can have at most 254 * 255 + 254 = 65024 bytes
    // here. Page number 0 also sets the flag for the beginning of the stream, so the first page
    // has to carry that number.
    return ByteBuilder()
        .bytes("OggS")
        .u8(0)
        .u8(number == 0 ? 2 : 0)
        .le64(quint64(granule))
        .le32(0x1234)
        .le32(number)
        .le32(0)
        .u8(unsigned(segments))
        .bytes(lacing.data())
        .bytes(packet);
}

QByteArray opusHead()
{
    // Two channels, a pre-skip of 312 samples and an input rate of 44100 Hz. That rate is
    // information about the source; Opus granule positions count at 48 kHz whatever it says.
    return ByteBuilder().bytes("OpusHead").u8(1).u8(2).le16(312).le32(44100).le16(0).u8(0);
}

QByteArray commentPacket(QByteArrayView magic, const QList<QByteArray> &entries,
                         int lengthOverride = -1)
{
    ByteBuilder b;
    // This layout is shared by Vorbis and Opus, which differ in the magic in front. Vorbis also
    // wants a framing byte at the end, which the caller has to append.
    b.bytes(magic).le32(6).bytes("vendor").le32(quint32(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        // An override of 0 or more replaces the stored length of the last entry alone, while its
        // bytes stay as they are, so the entries in front remain readable.
        const bool lie = i == entries.size() - 1 && lengthOverride >= 0;
        b.le32(lie ? quint32(lengthOverride) : quint32(entries[i].size())).bytes(entries[i]);
    }
    return b;
}

int load(TOpusTag &tag, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return tag.LoadFromStream(buffer);
}

QStringList textItems(const TOpusTag &tag)
{
    QStringList items;
    // Cover art is left out so that the lists hold plain NAME=value text. The order is that of the
    // tag's frames.
    for (const auto &frame : tag.Frames)
        if (!frame->IsCoverArt())
            items << frame->Name + u'=' + frame->GetAsText();
    return items;
}

// Noise hardly compresses, so even this small picture makes a large PNG. A failed run returns an
// empty array, which the caller's size check catches.
QByteArray noisePicture(const QString &path)
{
    if (!testsupport::runFfmpeg({"-f", "lavfi", "-i", "color=gray:s=256x256,noise=alls=100:allf=u",
                                 "-frames:v", "1", path}))
        return {};
    return testsupport::readFile(path);
}

} // namespace

class TestOggTags : public QObject
{
    Q_OBJECT
private slots:
    void vorbisComments();
    void opusCommentsAndPicture();
    void opusCommentsSpanningPages();
    void pictureWithLineBreaks();
    void vorbisAfterId3v2();
    void commentRunningPastTheFile();
    void playTimeFromLastGranule_data();
    void playTimeFromLastGranule();
    void lastPageBehindTrailingBytes_data();
    void lastPageBehindTrailingBytes();
    void otherStreams_data();
    void otherStreams();
};

void TestOggTags::vorbisComments()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("oggenc");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 3);
    QVERIFY(!wav.isEmpty());
    const QString path = dir.filePath("song.ogg");
    const auto r =
        testsupport::runTool("oggenc", {"-Q", "-b", "128", "-a", "Abba", "-t", "Fernando", "-c",
                                        "album=Arrival", "-o", path, wav});
    QVERIFY2(r.ok(), r.err.constData());

    TOpusTag tag;
    tag.ParsePlayTime = true;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QVERIFY(tag.Loaded);
    QCOMPARE(tag.Format, ofVorbis);
    QStringList items = textItems(tag);
    // Sorting keeps the comparison independent of the order in which the encoder writes its
    // comments. The album name was given in lower case and is expected back in capitals.
    items.sort();
    QCOMPARE(items, (QStringList{u"ALBUM=Arrival"_s, u"ARTIST=Abba"_s, u"TITLE=Fernando"_s}));
    QCOMPARE(tag.Info.VorbisParameters.ChannelMode, quint8(2));
    QCOMPARE(tag.Info.VorbisParameters.SampleRate, 44100u);
    // The reported rate is the nominal one from the identification header, in kbit/s, not a mean
    // worked out from the file size.
    QCOMPARE(tag.Info.BitRate, tag.Info.VorbisParameters.BitRateNominal / 1000);
    QCOMPARE(tag.Info.SampleCount, qint64(3 * 44100));
    QCOMPARE(tag.Info.PlayTime, 3.0);
    QVERIFY(!tag.VorbisData.isEmpty());
    // VorbisData has to begin with the setup header, the packet that follows the comments and that
    // a decoder needs.
    QVERIFY(tag.VorbisData.startsWith("\x05vorbis"));
}

void TestOggTags::opusCommentsAndPicture()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("opusenc");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 2, 2, 48000);
    const QByteArray png = testsupport::makePicture(dir.filePath("front.png"), "purple");
    QVERIFY(!wav.isEmpty() && !png.isEmpty());
    const QString path = dir.filePath("song.opus");
    const auto r = testsupport::runTool("opusenc", {"--quiet", "--artist", "Abba", "--title",
                                                    "Hasta Ma\u00f1ana", "--picture",
                                                    dir.filePath("front.png"), wav, path});
    QVERIFY2(r.ok(), r.err.constData());

    TOpusTag tag;
    tag.ParsePlayTime = true;
    QCOMPARE(tag.LoadFromFile(path), 0);
    QCOMPARE(tag.Format, ofOpus);
    QCOMPARE(tag.Info.OpusParameters.ChannelCount, quint8(2));
    QCOMPARE(tag.Info.OpusParameters.SampleRate, 48000u);
    QVERIFY(textItems(tag).contains(u"TITLE=Hasta Ma\u00f1ana"_s));
    QVERIFY(textItems(tag).contains(u"ARTIST=Abba"_s));
    // The lower-case name has to find the picture although opusCommentsSpanningPages asks for it
    // in capitals, so the lookup ignores case. A negative index would mean that no such frame
    // exists.
    const int picture = tag.FrameExists(u"metadata_block_picture"_s);
    QVERIFY(picture >= 0);
    QVERIFY(tag.Frames[size_t(picture)]->GetAsText().startsWith(u"COVER ART BINARY "_s));
    QByteArray bytes;
    TOpusVorbisCoverArtInfo info;
    QVERIFY(tag.GetCoverArtFromFrame(picture, bytes, info));
    // The picture must come back byte for byte, so both the Base64 and the picture block around
    // the PNG have to be taken off.
    QCOMPARE(bytes, png);
    QCOMPARE(info.MIMEType, u"image/png"_s);
    // 3 is the picture type for a front cover.
    QCOMPARE(info.PictureType, 3u);
    // The pre-skip is not taken off the granule position.
    QVERIFY(qAbs(tag.Info.PlayTime - 2.0) < 0.05);
    // The tolerance above leaves room for the pre-skip, which is small: 312 samples, for example,
    // are 0.0065 s at 48 kHz.
    QVERIFY(tag.Info.BitRate > 0);
}

void TestOggTags::opusCommentsSpanningPages()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("opusenc");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 1, 1, 48000);
    const QByteArray big = noisePicture(dir.filePath("noise.png"));
    QVERIFY(!wav.isEmpty());
    QVERIFY(big.size() > 100000); // more than one page's worth once in Base64
    const QString path = dir.filePath("big.opus");
    const auto r =
        testsupport::runTool("opusenc", {"--quiet", "--picture", dir.filePath("noise.png"),
                                         "--comment", "AFTER=picture", wav, path});
    QVERIFY2(r.ok(), r.err.constData());

    TOpusTag tag;
    QCOMPARE(tag.LoadFromFile(path), 0);
    // 100000 bytes become more than 133000 characters in Base64. Two full pages hold 2 * 65025 =
    // 130050, so the comments need at least three pages besides the one with the Opus header.
    QVERIFY(tag.Info.HeaderOggPageCount > 3);
    QVERIFY(textItems(tag).contains(u"AFTER=picture"_s));
    QByteArray bytes;
    TOpusVorbisCoverArtInfo info;
    QVERIFY(tag.GetCoverArtFromFrame(tag.FrameExists(u"METADATA_BLOCK_PICTURE"_s), bytes, info));
    // A page header left in the joined packet, or a segment lost at a page boundary, would show up
    // as a difference here.
    QCOMPARE(bytes, big);
}

void TestOggTags::pictureWithLineBreaks()
{
    const QByteArray picture(3000, '\x5A');
    // The fields of a FLAC picture block, big-endian: type, MIME length and text, description
    // length, width, height, depth, colour count, data length and data. The 9 has to match the
    // length of image/gif, or the fields behind it are read from the wrong place.
    const QByteArray block = ByteBuilder()
                                 .be32(4)
                                 .be32(9)
                                 .bytes("image/gif")
                                 .be32(0)
                                 .be32(1)
                                 .be32(1)
                                 .be32(8)
                                 .be32(0)
                                 .be32(quint32(picture.size()))
                                 .bytes(picture);
    const QByteArray base64 = block.toBase64();
    QByteArray wrapped;
    // The block of 3041 bytes gives 4056 characters, so 54 lines, the last one short and also
    // closed by a line break.
    for (qsizetype i = 0; i < base64.size(); i += 76)
        wrapped += base64.mid(i, 76) + "\r\n";
    TOpusTag tag;
    for (const QByteArray &value : {base64, wrapped}) {
        // The frames are filled by hand without loading a file, so this checks the decoding alone.
        // They get the indexes 0 and 1 in the order in which they are added.
        TOpusTagFrame *frame = tag.AddFrame(u"COVERART"_s);
        frame->Format = otffCoverArt;
        frame->Stream = value;
    }
    QByteArray plain, broken;
    TOpusVorbisCoverArtInfo info;
    QVERIFY(tag.GetCoverArtFromFrame(0, plain, info));
    QVERIFY(tag.GetCoverArtFromFrame(1, broken, info));
    QCOMPARE(plain, picture);
    QCOMPARE(broken, picture);
    // Both calls fill the same info, so this reads what the wrapped picture gave.
    QCOMPARE(info.PictureType, 4u);
    // Index 2 is one past the last frame and has to be refused with false.
    QVERIFY(!tag.GetCoverArtFromFrame(2, plain, info));
}

void TestOggTags::vorbisAfterId3v2()
{
    // One channel at 22050 Hz with a nominal rate of 64000 bit/s; the maximum and minimum rates
    // around it are 0. The three rates stand next to each other, so a wrong offset would read 0 as
    // the nominal rate.
    const QByteArray ident = ByteBuilder()
                                 .bytes("\x01vorbis")
                                 .le32(0)
                                 .u8(1)
                                 .le32(22050)
                                 .le32(0)
                                 .le32(64000)
                                 .le32(0)
                                 .u8(0xB8)
                                 .u8(1);
    // The stream ends after the comments, without a setup header or audio, and still has to load
    // with result 0.
    const QByteArray stream =
        page(ident, 0, 0) + page(commentPacket("\x03vorbis", {"ARTIST=Abba"}) + "\x01", 0, 1);
    // The size field leaves out the ten bytes of the ID3 header itself, so 200 bytes of content
    // make the expected ID3v2Size of 210. The first Ogg page starts right there.
    const QByteArray id3 = ByteBuilder().bytes("ID3").u8(3).u8(0).u8(0).syncsafe32(200).pad(200);
    TOpusTag tag;
    QCOMPARE(load(tag, id3 + stream), 0);
    QCOMPARE(tag.Format, ofVorbis);
    QCOMPARE(tag.Info.ID3v2Size, 210);
    QCOMPARE(tag.Info.VorbisParameters.SampleRate, 22050u);
    QCOMPARE(tag.Info.VorbisParameters.BitRateNominal, 64000);
    QCOMPARE(textItems(tag), QStringList{u"ARTIST=Abba"_s});
}

void TestOggTags::commentRunningPastTheFile()
{
    // The last entry claims 1 << 30 bytes, far more than the stream holds, while the two in front
    // of it are sound.
    const QByteArray stream =
        page(opusHead(), 0, 0) +
        page(commentPacket("OpusTags", {"TITLE=One", "ARTIST=Two", "ALBUM=Three"}, 1 << 30), 0, 1);
    TOpusTag tag;
    QCOMPARE(load(tag, stream), 7);
    QVERIFY(!tag.Loaded);
    // Result 7 and a cleared Loaded mark the failure, yet the entries read before the bad length
    // stay in the tag. Code that uses the frames has to look at the result first.
    QCOMPARE(textItems(tag), (QStringList{u"TITLE=One"_s, u"ARTIST=Two"_s}));
}

void TestOggTags::playTimeFromLastGranule_data()
{
    QTest::addColumn<qint64>("granule");
    QTest::addColumn<double>("playTime");
    QTest::addColumn<bool>("hasBitRate");
    QTest::newRow("480000") << qint64(480000) << 10.0 << true;
    // With a play time of 0 there is nothing to divide the size by, so no bit rate is expected,
    // but the load still succeeds.
    QTest::newRow("no samples") << qint64(0) << 0.0 << false;
}

void TestOggTags::playTimeFromLastGranule()
{
    QFETCH(qint64, granule);
    QFETCH(double, playTime);
    QFETCH(bool, hasBitRate);
    // The page before the last carries half the granule, so a reader that stopped there would
    // report 5 s instead of 480000 / 48000 = 10 s. The 44100 Hz in the Opus header must not be
    // used for this.
    const QByteArray stream =
        page(opusHead(), 0, 0) + page(commentPacket("OpusTags", {"TITLE=t"}), 0, 1) +
        page(QByteArray(4000, '\x33'), granule / 2, 2) + page(QByteArray(4000, '\x33'), granule, 3);
    TOpusTag tag;
    tag.ParsePlayTime = true;
    QCOMPARE(load(tag, stream), 0);
    QCOMPARE(tag.Info.SampleCount, granule);
    QCOMPARE(tag.Info.PlayTime, playTime);
    QCOMPARE(tag.Info.BitRate > 0, hasBitRate);
}

void TestOggTags::lastPageBehindTrailingBytes_data()
{
    // How far before the end of the file the last page's "OggS" starts. The end
    // is searched a block at a time, so the rows put the signature on, across
    // and beside the block seams and at both edges of the searched window.
    QTest::addColumn<qint64>("signatureFromEnd");
    QTest::addColumn<bool>("found");
    // The last page alone is 27 + 3 + 600 = 630 bytes long, so 0 puts its signature 630 bytes
    // before the end. Any value below 630 would give the same stream.
    QTest::newRow("page at the end") << qint64(0) << true;
    for (const qint64 at : {8190, 8191, 8192, 8193, 8194, 8195, 8196, 16379, 16380, 16381, 16382,
                            16383, 24572, 40964})
        QTest::addRow("%lld", at) << at << true;
    // One byte more than the last row above, which makes 40964 the farthest distance at which the
    // signature is still found.
    QTest::newRow("outside the window") << qint64(40965) << false;
}

void TestOggTags::lastPageBehindTrailingBytes()
{
    QFETCH(qint64, signatureFromEnd);
    QFETCH(bool, found);
    // The packet gets three lacing bytes, and its granule of 480000 is twice that of the page
    // before, so the two cannot be mistaken for each other.
    const QByteArray last = page(QByteArray(600, '\x33'), 480000, 3);
    QByteArray stream = page(opusHead(), 0, 0) +
                        page(commentPacket("OpusTags", {"TITLE=t"}), 0, 1) +
                        page(QByteArray(40000, '\x33'), 240000, 2) + last;
    // Zero bytes after the last page (0 keeps the page itself at the end).
    stream += QByteArray(qMax<qint64>(0, signatureFromEnd - last.size()), '\0');
    TOpusTag tag;
    tag.ParsePlayTime = true;
    // A last page that is not found does not fail the load. The sample count then stays 0, not
    // 240000, because the 40000-byte page in between puts its own signature even farther from the
    // end.
    QCOMPARE(load(tag, stream), 0);
    QCOMPARE(tag.Info.SampleCount, found ? qint64(480000) : qint64(0));
    QCOMPARE(tag.Info.PlayTime, found ? 10.0 : 0.0);
}

void TestOggTags::otherStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("result");
    QTest::newRow("empty") << QByteArray() << 65535;
    QTest::newRow("not ogg") << QByteArray(300, 'x') << 65535;
    // The literals are split because F and f are hex digits and would be drawn into the escapes
    // before them. The explicit length of 13 keeps the two zero bytes, at which the string would
    // otherwise end.
    const QByteArray oggFlac = QByteArray("\x7F"
                                          "FLAC\x01\x00\x00\x01"
                                          "fLaC",
                                          13)
                                   .leftJustified(51, '\0');
    QTest::newRow("ogg flac") << page(oggFlac, 0, 0) + page(QByteArray(40, '\x04'), 0, 1) << 65535;
    // The first page names another codec. The comments behind it are well formed, but they must
    // not be read without a known format.
    QTest::newRow("speex") << page(QByteArray("Speex   ").leftJustified(80, '\0'), 0, 0) +
                                  page(commentPacket("", {"A=b"}), 0, 1)
                           << 65535;
    // The header alone is valid, but no comment packet follows it, so the stream is turned down
    // like a foreign one.
    QTest::newRow("only one page") << page(opusHead(), 0, 0) << 65535;
}

void TestOggTags::otherStreams()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, result);
    TOpusTag tag;
    QCOMPARE(load(tag, bytes), result);
    // The format has to stay unknown even when the first page was a proper Opus header, as in the
    // row with a single page.
    QCOMPARE(tag.Format, ofUnknown);
    QVERIFY(!tag.Loaded);
}

// The class with Q_OBJECT is defined in this source, so the moc output has to be included below
// it. No window system is needed to run the cases.
QTEST_GUILESS_MAIN(TestOggTags)
#include "tst_oggtags.moc"
