/*
 * Checks that TID3v2Tag finds an ID3v2 tag inside WAVE, RF64, AIFF, DSF and DSDIFF files and works
 * out the audio properties from the chunks around it. The helpers nest from the inside out: a
 * chunk function wraps data with ID and size, a form function wraps the joined chunks, and load()
 * reads the result from memory. Many sound chunks state a size far beyond the bytes present, which
 * lets a small buffer stand for ten seconds of audio. Tag and audio data are judged apart, so
 * either may be absent or broken while the other still reads.
 */
#include "readers/tags/uID3v2Tags.h"
#include "readers/tags/uTExtendedX87.h"

#include "support/ByteBuilder.h"
#include "support/Id3Fixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;
using testsupport::riffChunk;

namespace {

// A version 2.3 tag with one title frame.
QByteArray titleTag(const QByteArray &title)
{
    // The zero in front is the text encoding byte, Latin-1. Adding a char to the QByteArray keeps
    // it, where a C string would end at it.
    return id3fix::tag(3, id3fix::frame23("TIT2", '\0' + title), 0, 0);
}

QByteArray iffChunk(const char *id, const QByteArray &data)
{
    ByteBuilder b;
    // The size leaves out the pad byte: 7 bytes of data are stored with size 7 and take 8. A
    // reader that steps by the bare size would miss the next chunk.
    b.bytes(id).be32(quint32(data.size())).bytes(data);
    if (data.size() % 2)
        b.u8(0);
    return b;
}

QByteArray dffChunk(const char *id, const QByteArray &data)
{
    ByteBuilder b;
    // DSDIFF uses the same big-endian scheme with a 64-bit size, so a chunk header here is 12
    // bytes, not 8.
    b.bytes(id).be64(quint64(data.size())).bytes(data);
    if (data.size() % 2)
        b.u8(0);
    return b;
}

QByteArray wave(const QByteArray &chunks)
{
    // The RIFF size leaves out "RIFF" and itself but includes the 4 bytes of "WAVE", hence the 4
    // added to the chunks.
    return ByteBuilder().bytes("RIFF").le32(quint32(chunks.size() + 4)).bytes("WAVE").bytes(chunks);
}

QByteArray pcmFormat(quint16 channels, quint32 rate, quint16 bits, bool cbSize = false)
{
    // Bytes for one sample across all channels: 2 channels of 16 bits give 4, and at 44100 Hz a
    // byte rate of 176400. Zero channels would give 0.
    const quint16 align = quint16(channels * bits / 8);
    ByteBuilder b;
    b.le16(1).le16(channels).le32(rate).le32(rate * align).le16(align).le16(bits);
    // The extra size field makes the chunk 18 bytes instead of 16, another common form of the same
    // PCM format.
    if (cbSize)
        b.le16(0);
    return b;
}

// The rate as an 80-bit big-endian extended float, the form a COMM chunk holds. The exponent
// 0x400E less the bias 16383 is 15, and the leading mantissa bits 0xAC44 are 44100. The _ba suffix
// keeps the embedded zeros, which a plain C string would cut off.
const QByteArray kRate44100 = "\x40\x0E\xAC\x44\0\0\0\0\0\0"_ba;

QByteArray aiffComm(quint32 frames, bool aifc = false)
{
    ByteBuilder b;
    b.be16(2).be32(frames).be16(16).bytes(kRate44100);
    // AIFC adds a compression ID and a Pascal string. The text has 13 characters, so with its
    // count byte it takes an even 14.
    if (aifc)
        b.bytes("sowt").u8(13).bytes("little-endian");
    return iffChunk("COMM", b);
}

// Lays out header (28 bytes), format (52), data (12 + 8192) and the tag at the end. The data is
// one block of 4096 bytes for each of two channels whatever the sample count says, so the play
// time can only come from the fields.
QByteArray dsf(quint32 rate, quint64 samples, const QByteArray &tag)
{
    const QByteArray fmt = ByteBuilder()
                               .bytes("fmt ")
                               .le64(52)
                               .le32(1)
                               .le32(0)
                               .le32(2)
                               .le32(2)
                               .le32(rate)
                               .le32(1)
                               .le64(samples)
                               .le32(4096)
                               .le32(0);
    const QByteArray data = ByteBuilder().bytes("data").le64(12 + 8192).pad(8192, '\x69');
    // Offset of the tag from the start of the file, 28 + 52 + 8204 = 8284. Zero says that there is
    // none, so an empty tag must not get an offset.
    const quint64 metadata = tag.isEmpty() ? 0 : 28 + fmt.size() + data.size();
    const QByteArray head = ByteBuilder()
                                .bytes("DSD ")
                                .le64(28)
                                .le64(28 + fmt.size() + data.size() + tag.size())
                                .le64(metadata);
    return head + fmt + data + tag;
}

// The property chunk is itself a container: "SND " followed by chunks of its own. The two channel
// IDs are written whatever count is given, so a test can state zero channels and keep the layout.
QByteArray dffProperties(quint32 rate, quint16 channels, const char *compression)
{
    ByteBuilder snd;
    snd.bytes("SND ");
    snd.bytes(dffChunk("FS  ", ByteBuilder().be32(rate)));
    snd.bytes(dffChunk("CHNL", ByteBuilder().be16(channels).bytes("SLFTSRGT")));
    snd.bytes(dffChunk("CMPR", ByteBuilder().bytes(compression).u8(3).bytes("xyz")));
    snd.bytes(dffChunk("ABSS", ByteBuilder().be16(0).u8(0).u8(0).be32(0)));
    // The first two version bytes, 1 and 5, are what the tests expect as "1.5".
    return dffChunk("FVER", "\x01\x05\x00\x00"_ba) + dffChunk("PROP", snd);
}

QByteArray dff(const QByteArray &chunks)
{
    // As in wave(), the size includes the 4 bytes of the form type.
    return ByteBuilder().bytes("FRM8").be64(quint64(chunks.size() + 4)).bytes("DSD ").bytes(chunks);
}

int load(TID3v2Tag &t, const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return t.LoadFromStream(&buffer, true);
}

} // namespace

class TestID3v2HostFiles : public QObject
{
    Q_OBJECT
private slots:
    void waveMadeByTools();
    void aiffMadeByTool();
    void waveLayouts_data();
    void waveLayouts();
    void rf64();
    void aiffLayouts();
    void dsfFile();
    void dsdiffFiles_data();
    void dsdiffFiles();
    void dsdiffDstAndLeadingTag();
    void brokenAudioFieldsKeepTheTag_data();
    void brokenAudioFieldsKeepTheTag();
    void extendedConversions_data();
    void extendedConversions();
};

void TestID3v2HostFiles::waveMadeByTools()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("id3v2");
    QTemporaryDir dir;
    const QString wav = dir.filePath("a.wav");
    QVERIFY(testsupport::runTool("ffmpeg",
                                 {"-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=2",
                                  "-ac", "2", "-ar", "48000", "-c:a", "pcm_s24le", wav})
                .ok());
    // The tag comes from the id3v2 tool, written into an "id3 " chunk.
    const QString tagFile = dir.filePath("tag.mp3");
    // The tool gets an empty file, so what it leaves behind is the bare tag, ready to be wrapped
    // in a chunk.
    QVERIFY(testsupport::writeFile(tagFile, {}));
    QVERIFY(
        testsupport::runTool("id3v2", {"--id3v2-only", "-t", "Hello", "-a", "Wave Artist", tagFile})
            .ok());
    QByteArray tagBytes = testsupport::readFile(tagFile);
    QVERIFY(tagBytes.startsWith("ID3"));
    QByteArray file = testsupport::readFile(wav) + riffChunk("id3 ", tagBytes);
    ByteBuilder fixed(file);
    // Appending the chunk made the file longer, so the RIFF size at offset 4 has to be set again
    // to the file size less the 8 bytes before "WAVE".
    fixed.putLe32(4, quint32(file.size() - 8));
    QVERIFY(testsupport::writeFile(wav, fixed));

    TID3v2Tag t;
    QCOMPARE(t.LoadFromFile(wav), 0);
    QCOMPARE(t.SourceFileType(), sftWAVE);
    QCOMPARE(t.WAVInfo.Channels, quint16(2));
    QCOMPARE(t.WAVInfo.SamplesPerSec, 48000u);
    QCOMPARE(t.WAVInfo.BitsPerSample, quint16(24));
    QCOMPARE(t.SampleCount(), 96000);
    QCOMPARE(t.PlayTime(), 2.0);
    // 48000 Hz times 2 channels times 24 bits is 2,304,000 bits a second, given in thousands.
    QCOMPARE(t.BitRate(), 2304);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Hello"_s);
    QCOMPARE(t.GetUnicodeText(u"TPE1"_s), u"Wave Artist"_s);
}

void TestID3v2HostFiles::aiffMadeByTool()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    QTemporaryDir dir;
    const QString aiff = dir.filePath("a.aiff");
    QVERIFY(
        testsupport::runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                                        "sine=duration=3", "-ac", "2", "-ar", "44100", "-metadata",
                                        "title=Aiff Title", "-write_id3v2", "1", aiff})
            .ok());
    TID3v2Tag t;
    QCOMPARE(t.LoadFromFile(aiff), 0);
    QCOMPARE(t.SourceFileType(), sftAIFF);
    QCOMPARE(t.AIFFInfo.SampleRate, 44100.0);
    QCOMPARE(t.AIFFInfo.SampleFrames, 132300u);
    QCOMPARE(t.AIFFInfo.Channels, quint16(2));
    QCOMPARE(t.PlayTime(), 3.0);
    // 44100 x 2 x 16 is 1,411,200 bits a second; the fraction is dropped or rounded to 1411.
    QCOMPARE(t.BitRate(), 1411);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Aiff Title"_s);
}

void TestID3v2HostFiles::waveLayouts_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("samples");
    const QByteArray fmt = riffChunk("fmt ", pcmFormat(2, 44100, 16));
    // 4000 bytes at 4 bytes a sample make the 1000 samples expected in each row.
    const QByteArray data = riffChunk("data", QByteArray(4000, '\x01'));
    const QByteArray tag = riffChunk("id3 ", titleTag("Wave"));
    QTest::newRow("fmt data LIST id3")
        << wave(fmt + data + riffChunk("LIST", "INFOxxxx") + tag) << 0 << qint64(1000);
    QTest::newRow("18-byte format")
        << wave(riffChunk("fmt ", pcmFormat(2, 44100, 16, true)) + data + tag) << 0 << qint64(1000);
    // "INFOodd" has 7 bytes, so this is the row with an odd chunk size in front of the tag.
    QTest::newRow("odd LIST before id3")
        << wave(fmt + data + riffChunk("LIST", "INFOodd") + tag) << 0 << qint64(1000);
    QTest::newRow("ID32 chunk") << wave(fmt + data + riffChunk("ID32", titleTag("Wave"))) << 0
                                << qint64(1000);
    QTest::newRow("ID3 chunk in upper case")
        << wave(fmt + data + riffChunk("ID3 ", titleTag("Wave"))) << 0 << qint64(1000);
    // Result 1 stands for no tag, yet waveLayouts() still wants the format and the sample count. A
    // chunk with the right name but other content counts the same.
    QTest::newRow("no tag") << wave(fmt + data) << 1 << qint64(1000);
    QTest::newRow("chunk not an ID3 tag")
        << wave(fmt + data + riffChunk("id3 ", "nothing")) << 1 << qint64(1000);
}

void TestID3v2HostFiles::waveLayouts()
{
    QFETCH(QByteArray, file);
    QFETCH(int, result);
    QFETCH(qint64, samples);
    TID3v2Tag t;
    QCOMPARE(load(t, file), result);
    QCOMPARE(t.SourceFileType(), sftWAVE);
    QCOMPARE(t.WAVInfo.SamplesPerSec, 44100u);
    QCOMPARE(t.WAVInfo.BlockAlign, quint16(4));
    QCOMPARE(t.SampleCount(), samples);
    QCOMPARE(t.BitRate(), 1411);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), result == 0 ? u"Wave"_s : QString());
}

void TestID3v2HostFiles::rf64()
{
    // The 64-bit sizes of an RF64 file: 0 for the file, 4000 for the data, then 1000 samples and
    // an empty table.
    const QByteArray ds64 = riffChunk("ds64", ByteBuilder().le64(0).le64(4000).le64(1000).le32(0));
    // The 32-bit size holds only the marker 0xFFFFFFFF. The reader has to take 4000 from ds64
    // instead, both for the sample count and to get past the data to the tag.
    const QByteArray data = ByteBuilder().bytes("data").le32(0xFFFFFFFF).pad(4000, '\x02');
    const QByteArray body = ds64 + riffChunk("fmt ", pcmFormat(2, 44100, 16)) + data +
                            riffChunk("id3 ", titleTag("Sixty-four"));
    const QByteArray file = ByteBuilder().bytes("RF64").le32(0xFFFFFFFF).bytes("WAVE").bytes(body);
    TID3v2Tag t;
    QCOMPARE(load(t, file), 0);
    QCOMPARE(t.SourceFileType(), sftRF64);
    QCOMPARE(t.SampleCount(), 1000);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Sixty-four"_s);
}

void TestID3v2HostFiles::aiffLayouts()
{
    // COMM, then the tag, then a sound chunk cut short (its size still counts).
    const QByteArray sound = ByteBuilder().bytes("SSND").be32(1764008).be32(0).be32(0).pad(100);
    const QByteArray body = aiffComm(441000) + iffChunk("ID3 ", titleTag("Aiff")) + sound;
    const QByteArray file =
        ByteBuilder().bytes("FORM").be32(quint32(body.size() + 4)).bytes("AIFF").bytes(body);
    TID3v2Tag t;
    QCOMPARE(load(t, file), 0);
    QCOMPARE(t.AIFFInfo.SampleRate, 44100.0);
    QCOMPARE(t.PlayTime(), 10.0);
    QCOMPARE(t.BitRate(), 1411);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Aiff"_s);
    QVERIFY(t.AIFFInfo.CompressionID.isEmpty());

    const QByteArray aifcBody = iffChunk("FVER", ByteBuilder().be32(0xA2805140)) +
                                aiffComm(44100, true) + iffChunk("ID3 ", titleTag("Aifc"));
    const QByteArray aifc = ByteBuilder()
                                .bytes("FORM")
                                .be32(quint32(aifcBody.size() + 4))
                                .bytes("AIFC")
                                .bytes(aifcBody);
    // The same object is loaded again, so values of the AIFF file before it must not survive; the
    // bit rate of 0 below shows it.
    QCOMPARE(load(t, aifc), 0);
    QCOMPARE(t.SourceFileType(), sftAIFF);
    QCOMPARE(t.AIFFInfo.CompressionID, u"sowt"_s);
    QCOMPARE(t.AIFFInfo.Compression, u"little-endian"_s);
    QCOMPARE(t.PlayTime(), 1.0);
    QCOMPARE(t.BitRate(), 0); // no sound chunk
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Aifc"_s);

    // The chunk name in lower case.
    const QByteArray lowerBody = aiffComm(44100) + iffChunk("id3 ", titleTag("Lower"));
    const QByteArray lower = ByteBuilder()
                                 .bytes("FORM")
                                 .be32(quint32(lowerBody.size() + 4))
                                 .bytes("AIFF")
                                 .bytes(lowerBody);
    QCOMPARE(load(t, lower), 0);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Lower"_s);
}

void TestID3v2HostFiles::dsfFile()
{
    TID3v2Tag t;
    QCOMPARE(load(t, dsf(2822400, 28224000, titleTag("Dsf"))), 0);
    QCOMPARE(t.SourceFileType(), sftDSF);
    QCOMPARE(t.DSFInfo->ChannelType, dsfctStereo);
    QCOMPARE(t.DSFInfo->ChannelNumber, 2u);
    QCOMPARE(t.DSFInfo->SamplingFrequency, 2822400u);
    QCOMPARE(t.PlayTime(), 10.0);
    QCOMPARE(t.SampleCount(), 28224000);
    // 2822400 Hz x 2 channels x 1 bit is 5,644,800 bits a second, rounded up to 5645.
    QCOMPARE(t.BitRate(), 5645);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Dsf"_s);

    // Without a tag the result is 1, but the play time still comes from the format chunk: 28224000
    // / 2822400 = 10.
    QCOMPARE(load(t, dsf(2822400, 28224000, {})), 1);
    QCOMPARE(t.PlayTime(), 10.0);
}

void TestID3v2HostFiles::dsdiffFiles_data()
{
    QTest::addColumn<quint64>("soundBytes");
    QTest::addColumn<bool>("tagFirst");
    QTest::addColumn<quint64>("samples");
    QTest::addColumn<double>("playTime");
    // With the sound chunk cut off, its size field alone counts.
    QTest::newRow("7,056,000 bytes") << quint64(7056000) << true << quint64(28224000) << 10.0;
    // The odd byte does not fill both channels and must not count. Multiplying by 8 before
    // dividing by 2 would give 28,224,004.
    QTest::newRow("7,056,001 bytes") << quint64(7056001) << true << quint64(28224000) << 10.0;
    QTest::newRow("tag after sound") << quint64(1411200) << false << quint64(5644800) << 2.0;
}

void TestID3v2HostFiles::dsdiffFiles()
{
    QFETCH(quint64, soundBytes);
    QFETCH(bool, tagFirst);
    QFETCH(quint64, samples);
    QFETCH(double, playTime);
    const QByteArray tag = dffChunk("ID3 ", titleTag("Dff"));
    QByteArray chunks = dffProperties(2822400, 2, "DSD ");
    if (tagFirst) {
        // The sound chunk states its full size but holds 64 bytes. Nothing can be placed after
        // such a chunk, so the tag goes in front.
        chunks += tag + ByteBuilder().bytes("DSD ").be64(soundBytes).pad(64);
    } else {
        // Here the reader has to skip the sound to reach the tag, so all the bytes are really
        // there.
        chunks += dffChunk("DSD ", QByteArray(qsizetype(soundBytes), '\x55')) + tag;
    }
    TID3v2Tag t;
    QCOMPARE(load(t, dff(chunks)), 0);
    QCOMPARE(t.SourceFileType(), sftDFF);
    QCOMPARE(t.DFFInfo->FormatVersion, u"1.5"_s);
    QCOMPARE(t.DFFInfo->SampleRate, 2822400u);
    QCOMPARE(t.DFFInfo->ChannelNumber, quint16(2));
    QCOMPARE(t.DFFInfo->CompressionName, u"Not Compressed"_s);
    QCOMPARE(t.DFFInfo->SampleCount, samples);
    QCOMPARE(t.DFFInfo->PlayTime, playTime);
    QCOMPARE(t.DFFInfo->BitRate, 5645u);
    QCOMPARE(t.DFFInfo->Ratio, 1.0);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Dff"_s);
}

void TestID3v2HostFiles::dsdiffDstAndLeadingTag()
{
    // DST sound has no direct sample count. The FRTE chunk gives 750 frames at 75 a second, so 10
    // seconds, and from that 10 x 2822400 samples.
    const QByteArray dst = dffChunk("DST ", dffChunk("FRTE", ByteBuilder().be32(750).be16(75)) +
                                                QByteArray(1000, '\x33'));
    const QByteArray file = dff(dffProperties(2822400, 2, "DST ") + dst);
    TDFFInfo info;
    QBuffer buffer;
    // An ID3v2 tag in front of the form has to be stepped over before "FRM8" is looked for.
    buffer.setData(titleTag("Leading") + file);
    buffer.open(QIODevice::ReadOnly);
    QVERIFY(info.LoadFromStream(&buffer));
    QCOMPARE(info.CompressionName, u"DST Encoded"_s);
    QCOMPARE(info.DSTFramesCount, 750u);
    QCOMPARE(info.PlayTime, 10.0);
    QCOMPARE(info.SampleCount, quint64(28224000));
    QCOMPARE(info.BitRate, 5645u);
    // Only the 12 bytes of the chunk header are taken off; the FRTE chunk inside counts as sound
    // data.
    QCOMPARE(info.SoundDataLength, quint64(dst.size() - 12));
    // About a thousand bytes stand against 7,056,000 uncompressed, far below the bound. The bit
    // rate above is that of the uncompressed sound.
    QVERIFY(info.Ratio > 0 && info.Ratio < 0.01);

    // QBuffer takes new data only while closed, and opening it again starts at position 0.
    buffer.close();
    buffer.setData(QByteArray("FRM8 but nothing else"));
    buffer.open(QIODevice::ReadOnly);
    TDFFInfo none;
    QVERIFY(!none.LoadFromStream(&buffer));
}

void TestID3v2HostFiles::brokenAudioFieldsKeepTheTag_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("type");
    const QByteArray tag = titleTag("Still here");
    // Zero in the block size and the rate would be a division by zero if the reader did not check
    // before it computes.
    QTest::newRow("wave, zero format") << wave(riffChunk("fmt ", QByteArray(16, '\0')) +
                                               riffChunk("data", "abcd") + riffChunk("id3 ", tag))
                                       << int(sftWAVE);
    QTest::newRow("wave, no format") << wave(riffChunk("id3 ", tag)) << int(sftWAVE);
    // The format chunk states 16 bytes and ends after 2. It is appended after wave() has fixed the
    // RIFF size, so it also lies outside the form.
    QTest::newRow("wave, format cut")
        << wave(riffChunk("id3 ", tag)) + "fmt \x10\0\0\0\x01\0"_ba << int(sftWAVE);
    QTest::newRow("dsf, zero frequency") << dsf(0, 1000, tag) << int(sftDSF);
    QTest::newRow("dsf, zero everything") << dsf(0, 0, tag) << int(sftDSF);
    QTest::newRow("dsdiff, zero rate and channels")
        << dff(dffProperties(0, 0, "DSD ") + dffChunk("DSD ", "abcd") + dffChunk("ID3 ", tag))
        << int(sftDFF);
    // 750 frames at 0 a second: the length cannot be computed and must end up as 0, not infinity.
    QTest::newRow("dsdiff, zero frame rate")
        << dff(dffProperties(2822400, 2, "DST ") +
               dffChunk("DST ", dffChunk("FRTE", ByteBuilder().be32(750).be16(0))) +
               dffChunk("ID3 ", tag))
        << int(sftDFF);
    // The 10 padding bytes take the place of the extended float, giving a sample rate of zero.
    const QByteArray aiffBody = iffChunk("COMM", ByteBuilder().be16(2).be32(100).be16(16).pad(10)) +
                                iffChunk("SSND", "12345678") + iffChunk("ID3 ", tag);
    QTest::newRow("aiff, zero rate") << ByteBuilder()
                                            .bytes("FORM")
                                            .be32(quint32(aiffBody.size() + 4))
                                            .bytes("AIFF")
                                            .bytes(aiffBody)
                                            .data()
                                     << int(sftAIFF);
}

void TestID3v2HostFiles::brokenAudioFieldsKeepTheTag()
{
    QFETCH(QByteArray, file);
    QFETCH(int, type);
    TID3v2Tag t;
    QCOMPARE(load(t, file), 0);
    QCOMPARE(int(t.SourceFileType()), type);
    QCOMPARE(t.GetUnicodeText(u"TIT2"_s), u"Still here"_s);
    QCOMPARE(t.PlayTime(), 0.0);
    // Rows differ in which fields are usable, so the bit rate is only held to not being negative.
    QVERIFY(t.BitRate() >= 0);
    // Read for each host type, so DFFInfo must exist even after a WAVE or AIFF file was loaded.
    QVERIFY(std::isfinite(t.DFFInfo->Ratio));
}

void TestID3v2HostFiles::extendedConversions_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("rounded");
    QTest::addColumn<qint64>("truncated");
    QTest::newRow("44100") << 44100.0 << qint64(44100) << qint64(44100);
    // Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Truncation goes towards
    // zero, which is why -2.7 gives -2 in the last column.
    QTest::newRow("2.5 to even") << 2.5 << qint64(2) << qint64(2);
    QTest::newRow("3.5 to even") << 3.5 << qint64(4) << qint64(3);
    QTest::newRow("-2.5") << -2.5 << qint64(-2) << qint64(-2);
    QTest::newRow("-2.7") << -2.7 << qint64(-3) << qint64(-2);
    QTest::newRow("small") << 0.25 << qint64(0) << qint64(0);
    QTest::newRow("zero") << 0.0 << qint64(0) << qint64(0);
    QTest::newRow("2^62") << 4611686018427387904.0 << qint64(4611686018427387904LL)
                          << qint64(4611686018427387904LL);
    // Values outside the 64-bit range stop at its ends instead of wrapping round.
    QTest::newRow("huge") << 1e30 << std::numeric_limits<qint64>::max()
                          << std::numeric_limits<qint64>::max();
    QTest::newRow("-huge") << -1e30 << std::numeric_limits<qint64>::min()
                           << std::numeric_limits<qint64>::min();
}

void TestID3v2HostFiles::extendedConversions()
{
    QFETCH(double, value);
    QFETCH(qint64, rounded);
    QFETCH(qint64, truncated);
    const TExtendedX87 x = DoubleToExtended(value);
    // The extended format has more mantissa and exponent bits than a double, so the way there and
    // back loses nothing.
    QCOMPARE(ExtendedToDouble(x), value);
    QCOMPARE(ExtendedToInt64Round(x), rounded);
    QCOMPARE(ExtendedToInt64Trunc(x), truncated);
    // Only this row has a stored big-endian form to compare with; it ties the constant used by
    // aiffComm() to the converter.
    if (value == 44100.0)
        QCOMPARE(ExtendedToDouble(TExtendedX87::fromBigEndian(kRate44100.constData())), 44100.0);
}

QTEST_GUILESS_MAIN(TestID3v2HostFiles)
#include "tst_id3v2hostfiles.moc"
