/*
 * Builds WavPack, Musepack and Monkey's Audio streams with known header values and checks what the
 * three readers report for them. Two tests encode a real tone with an outside tool and load the
 * result; the others put headers together field by field with the builders in the anonymous
 * namespace and pass them in through a QBuffer or a temporary file. A builder's arguments are the
 * fields that the rows vary, so an expected value can be worked out by hand from the row. The last
 * test feeds the readers bytes of no format and paths that don't exist.
 */
#include "readers/tags/Monkey.h"
#include "readers/tags/Musepack.h"
#include "readers/tags/WAVPackFile.h"

#include "support/ByteBuilder.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using testsupport::ByteBuilder;

namespace {

// Runs `load` on an in-memory stream of `bytes`.
template <typename Load> bool onBuffer(const QByteArray &bytes, Load load)
{
    // The buffer lives only for this call, so a reader has to take all it needs before `load`
    // returns; the tests query the reader afterwards, when the device is gone.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return load(buffer);
}

// Builds the 32-byte block header of WavPack 4. The sample count goes in twice, as the total of
// the stream and as the count of this block, so the one block claims to hold the whole stream.
QByteArray wavPack4Block(quint32 flags, quint32 totalSamples)
{
    return ByteBuilder()
        .bytes("wvpk")
        .le32(1000)
        .le16(0x0410)
        .u8(0)
        .u8(0)
        .le32(totalSamples)
        .le32(0)
        .le32(totalSamples)
        .le32(flags)
        .le32(0);
}

// Builds a 24-byte PCM format chunk: 8 bytes of name and size, then 16 of content.
QByteArray riffFmt(quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes per sample frame: 2 channels of 16 bits give 2 * 16 / 8 = 4, and at 44100 Hz the byte
    // rate below becomes 176400.
    const quint16 align = quint16(channels * bits / 8);
    return ByteBuilder()
        .bytes("fmt ")
        .le32(16)
        .le16(1)
        .le16(channels)
        .le32(rate)
        .le32(rate * align)
        .le16(align)
        .le16(bits);
}

// Builds a 32-byte Musepack 7 header and 1000 bytes of filler. The paddings place `byte10` and
// `byte11` at those offsets and `encoder` at offset 27, so changing one pad shifts the fields
// behind it.
QByteArray sv7Header(quint32 w0, quint8 byte10, quint8 byte11, quint8 encoder, quint32 frames)
{
    ByteBuilder b;
    b.le32(w0).le32(frames).pad(2).u8(byte10).u8(byte11).pad(15).u8(encoder).pad(4);
    return b.padTo(32 + 1000, '\x11');
}

// Builds the newer Monkey's layout: a descriptor of 52 bytes, then a header of 24, the two lengths
// written into the descriptor. The 36 bytes of padding are what brings the descriptor up to 52 (4
// + 2 + 2 + 4 + 4 + 36).
QByteArray monkeyNew(quint16 version, quint16 level, quint32 blocksPerFrame, quint32 finalBlocks,
                     quint32 frames, quint16 bits, quint16 channels, quint32 rate)
{
    return ByteBuilder()
        .bytes("MAC ")
        .le16(version)
        .le16(0)
        .le32(52)
        .le32(24)
        .pad(36)
        .le16(level)
        .le16(0)
        .le32(blocksPerFrame)
        .le32(finalBlocks)
        .le32(frames)
        .le16(bits)
        .le16(channels)
        .le32(rate)
        .pad(5000, '\x01');
}

// Builds the older layout, where the level follows the version directly. Channels and rate are
// fixed at 2 and 44100, and there is no field for the sample size: the reader has to get it from
// `flags`.
QByteArray monkeyOld(quint16 version, quint16 level, quint16 flags, quint32 frames,
                     quint32 finalBlocks, quint32 peak)
{
    return ByteBuilder()
        .bytes("MAC ")
        .le16(version)
        .le16(level)
        .le16(flags)
        .le16(2)
        .le32(44100)
        .le32(0)
        .le32(0)
        .le32(frames)
        .le32(finalBlocks)
        .le32(peak)
        .pad(5000, '\x01');
}

} // namespace

// Qt Test runs the private slots as tests, except those ending in `_data`: it calls these first to
// fill the rows of the test they are named after. The column names and types must match the QFETCH
// lines there.
class TestStreamHeaders : public QObject
{
    Q_OBJECT
private slots:
    void wavPack4File();
    void wavPack4Header_data();
    void wavPack4Header();
    void wavPack3_data();
    void wavPack3();
    void musepack8File();
    void musepack8UnknownRate();
    void musepack7_data();
    void musepack7();
    void monkey_data();
    void monkey();
    void notTheirFormat();
};

// A mono tone of 24 bits at 96000 Hz, so that a reader which falls back on stereo, 16 bits or
// 44100 Hz is noticed. One second gives 96000 samples, and 96000 / 96000 is exactly 1.0.
void TestStreamHeaders::wavPack4File()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("wavpack");
    QTemporaryDir dir;
    const QString wav =
        testsupport::makeToneWav(dir.path(), "tone.wav", 1, 1, 96000, {"-c:a", "pcm_s24le"});
    QVERIFY(!wav.isEmpty());
    const QString wv = dir.filePath("tone.wv");
    const auto r = testsupport::runTool("wavpack", {"-q", "-y", wav, "-o", wv});
    QVERIFY2(r.ok(), r.err.constData());

    TWAVPackfile file;
    QVERIFY(file.LoadFromFile(wv, 0));
    QVERIFY(file.Valid());
    QCOMPARE(file.Version(), 4u);
    QCOMPARE(file.Channels(), 1u);
    QCOMPARE(file.Bits(), 24u);
    QCOMPARE(file.SampleRate(), 96000u);
    QCOMPARE(file.Samples(), qint64(96000));
    QCOMPARE(file.Duration(), 1.0);
    // Only the start is compared, as the text may go on after it; the bit rate depends on how well
    // the tool packs the tone, so it need only be above zero.
    QVERIFY(file.Encoder().startsWith(u"lossless"_s));
    QCOMPARE(file.ChannelMode(), u"Mono"_s);
    QVERIFY(file.Bitrate() > 0);
}

// In the flags, bits 0 and 1 hold the bytes per sample less one, bit 2 means mono, bit 3 hybrid,
// and the rate index starts at bit 23. The last row has index 14 for 192000 Hz, 8 for hybrid and 3
// for 4 bytes, thus 32 bits. Index 15 names no rate of its own and is expected to read as 44100.
void TestStreamHeaders::wavPack4Header_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<quint32>("channels");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("encoder");
    QTest::newRow("rate index 15") << (15u << 23 | 1u) << 44100u << 2u << 16u << u"lossless"_s;
    QTest::newRow("mono 8-bit 8000") << (1u << 23 | 4u) << 8000u << 1u << 8u << u"lossless"_s;
    QTest::newRow("hybrid 192000")
        << (14u << 23 | 8u | 3u) << 192000u << 2u << 32u << u"hybrid lossy"_s;
}

void TestStreamHeaders::wavPack4Header()
{
    QFETCH(quint32, flags);
    QFETCH(quint32, rate);
    QFETCH(quint32, channels);
    QFETCH(quint32, bits);
    QFETCH(QString, encoder);
    TWAVPackfile file;
    // The block claims a size of 1000 but only 132 bytes exist, so the load has to succeed on the
    // header alone.
    QVERIFY(onBuffer(wavPack4Block(flags, 1000) + QByteArray(100, '\0'),
                     [&](QIODevice &d) { return file.LoadFromStream(d, 0); }));
    QCOMPARE(file.SampleRate(), rate);
    QCOMPARE(file.Channels(), channels);
    QCOMPARE(file.Bits(), bits);
    QCOMPARE(file.Encoder(), encoder);
}

// WavPack 3 data sits inside a RIFF file: 12 bytes of RIFF header, the format chunk, a `data`
// header of size 0x24 = 36, then the 36 bytes that start with `wvpk`.
void TestStreamHeaders::wavPack3_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<QString>("encoder");
    // The `_ba` suffix takes the length from the literal, so the zeros inside survive; a
    // conversion from a plain C string would stop at the first one.
    const QByteArray riff = "RIFF\0\0\0\0WAVE"_ba;
    const QByteArray v3 = ByteBuilder()
                              .bytes("wvpk")
                              .le32(36)
                              .le16(3)
                              .le16(0)
                              .le16(0x10 | 0x8000)
                              .le16(0)
                              .le32(88200)
                              .pad(16);
    QTest::newRow("lossless, high mode") << riff + riffFmt(2, 44100, 16) + "data\x24\0\0\0"_ba + v3
                                         << qint64(88200) << u"lossless (high mode)"_s;
    const QByteArray lossy =
        ByteBuilder().bytes("wvpk").le32(36).le16(3).le16(5).le16(0x02).le16(0).le32(44100).pad(16);
    QTest::newRow("8-bit lossy fast") << riff + riffFmt(2, 44100, 16) + "data\x24\0\0\0"_ba + lossy
                                      << qint64(44100) << u"8-bit lossy fast"_s;
    // With a chunk between `fmt ` and `data` the load still succeeds, but no samples and no
    // encoder text are expected: the row pins that the WavPack header isn't reached then.
    QTest::newRow("LIST between fmt and data")
        << riff + riffFmt(2, 44100, 16) + "LIST\x04\0\0\0INFO"_ba + "data\x24\0\0\0"_ba + v3
        << qint64(0) << QString();
}

void TestStreamHeaders::wavPack3()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, samples);
    QFETCH(QString, encoder);
    TWAVPackfile file;
    QVERIFY(onBuffer(bytes, [&](QIODevice &d) { return file.LoadFromStream(d, 0); }));
    QVERIFY(file.Valid());
    QCOMPARE(file.Channels(), 2u);
    QCOMPARE(file.SampleRate(), 44100u);
    // Stays 16 even in the row whose encoder is "8-bit lossy fast", because it comes from the
    // format chunk.
    QCOMPARE(file.Bits(), 16u);
    QCOMPARE(file.Samples(), samples);
    QCOMPARE(file.Encoder(), encoder);
}

// Three seconds at 44100 Hz are 132300 samples, which divide back to exactly 3.0.
void TestStreamHeaders::musepack8File()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("mpcenc");
    QTemporaryDir dir;
    const QString wav = testsupport::makeToneWav(dir.path(), "tone.wav", 3);
    QVERIFY(!wav.isEmpty());
    const QString mpc = dir.filePath("tone.mpc");
    const auto r = testsupport::runTool("mpcenc", {"--silent", wav, mpc});
    QVERIFY2(r.ok(), r.err.constData());

    TMPEGplus file;
    QVERIFY(file.LoadFromFile(mpc, 0, 0));
    QVERIFY(file.Valid());
    QCOMPARE(file.StreamVersion(), quint8(8));
    QCOMPARE(file.SampleRate(), 44100u);
    QCOMPARE(file.ChannelCount(), quint8(2));
    QCOMPARE(file.SampleCount(), qint64(3 * 44100));
    QCOMPARE(file.Duration(), 3.0);
    QVERIFY(file.BitRate() > 0);
    QVERIFY(!file.Corrupted());
    QCOMPARE(file.ChannelMode(), QString());
}

// The sample count is stored seven bits to a byte, the top bit meaning that more follow: 0x87,
// 0x68 is 7 * 128 + 104 = 1000. The channel count is stored less one in the upper half of its
// byte, so 1 << 4 means two.
void TestStreamHeaders::musepack8UnknownRate()
{
    // Packet size, checksum, version 8, 1000 samples, no silence, rate index 5.
    const QByteArray bytes = ByteBuilder()
                                 .bytes("MPCKSH")
                                 .u8(16)
                                 .le32(0)
                                 .u8(8)
                                 .u8(0x87)
                                 .u8(0x68)
                                 .u8(0)
                                 .u8(5 << 5)
                                 .u8(1 << 4)
                                 .pad(100);
    TMPEGplus file;
    QVERIFY(onBuffer(bytes, [&](QIODevice &d) { return file.LoadFromStream(d, 0, 0); }));
    QCOMPARE(file.SampleCount(), qint64(1000));
    // An index without a known rate gives 0, and the duration and bit rate that would be worked
    // out from it must come out as 0 too. The sample count and channels stay readable.
    QCOMPARE(file.SampleRate(), 0u);
    QCOMPARE(file.Duration(), 0.0);
    QCOMPARE(file.BitRate(), quint16(0));
    QCOMPARE(file.ChannelCount(), quint8(2));
}

// The first word is little-endian, so 0x172B504D lies in the stream as `MP+` and 0x17: major
// version 7 in the low half, minor 1 in the high one. In `byte10` the upper half picks the profile
// and the two lowest bits the rate: 0xA1 is Standard at 48000 Hz. An encoder value of 116 reads as
// 1.16.
void TestStreamHeaders::musepack7_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("encoder");
    QTest::newRow("48000 Standard") << sv7Header(0x072B504D, 0xA1, 0x40, 116, 100) << 48000u
                                    << u"7.0"_s << u"Standard"_s << u"1.16 Beta"_s;
    QTest::newRow("7.1 release") << sv7Header(0x172B504D, 0x00, 0, 110, 100) << 44100u << u"7.1"_s
                                 << u"Unknown"_s << u"1.1 Release"_s;
    QTest::newRow("alpha") << sv7Header(0x072B504D, 0xF2, 0, 115, 100) << 37800u << u"7.0"_s
                           << u"--quality 10"_s << u"1.15 --Alpha--"_s;
}

void TestStreamHeaders::musepack7()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, rate);
    QFETCH(QString, version);
    QFETCH(QString, profile);
    QFETCH(QString, encoder);
    // The header stands behind an ID3v2 tag of 100 bytes.
    const QByteArray tagged = QByteArray(100, '\0') + bytes;
    TMPEGplus file;
    QVERIFY(onBuffer(tagged, [&](QIODevice &d) { return file.LoadFromStream(d, 100, 0); }));
    QVERIFY(file.Valid());
    QCOMPARE(file.SampleRate(), rate);
    QCOMPARE(file.StreamStreamVersionString(), version);
    QCOMPARE(file.Profile(), profile);
    QCOMPARE(file.Encoder(), encoder);
    QCOMPARE(file.FrameCount(), 100u);
    // A frame holds 1152 samples: 100 frames at 48000 Hz last 115200 / 48000 = 2.4 seconds. The
    // 100.0 keeps the division from being done in integers.
    QCOMPARE(file.Duration(), 100.0 * 1152 / rate);
}

// The total is the full frames times the blocks per frame plus the final blocks: 99 * 73728 + 10 =
// 7299082 in the first row. Old headers don't store the blocks per frame, so they follow from
// version and level: 294912 for 3.97, 73728 for 3.80 at level 4000, 9216 at level 1500.
void TestStreamHeaders::monkey_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("versionText");
    QTest::addColumn<quint32>("bits");
    QTest::newRow("3.99 descriptor") << monkeyNew(3990, 2000, 73728, 10, 100, 24, 2, 44100)
                                     << qint64(99 * 73728 + 10) << u"Normal"_s << u"3.99"_s << 24u;
    QTest::newRow("3.97 extra high")
        << monkeyOld(3970, 4000, 0x20, 10, 100, 16384) << qint64(9 * 294912 + 100)
        << u"Extra High"_s << u"3.97"_s << 16u;
    QTest::newRow("3.80 level 4000") << monkeyOld(3800, 4000, 0x01, 2, 5, 0) << qint64(73728 + 5)
                                     << u"Extra High"_s << u"3.80"_s << 8u;
    // A level without a name is shown as its number. Flag 0x08 means 24 bits and 0x01 means 8;
    // with neither, as in the 3.97 row, it is 16.
    QTest::newRow("3.80 level 1500") << monkeyOld(3800, 1500, 0x08, 2, 5, 0) << qint64(9216 + 5)
                                     << u"1500"_s << u"3.80"_s << 24u;
}

void TestStreamHeaders::monkey()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, samples);
    QFETCH(QString, mode);
    QFETCH(QString, versionText);
    QFETCH(quint32, bits);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.ape");
    // Behind an ID3v2 tag of 32 bytes.
    QVERIFY(testsupport::writeFile(path, QByteArray(32, '\0') + bytes));
    TMonkey file;
    QVERIFY(file.LoadFromFile(path, 32, 0));
    QVERIFY(file.Valid());
    QCOMPARE(file.TotalSamples(), samples);
    QCOMPARE(file.CompressionModeStr(), mode);
    QCOMPARE(file.VersionStr(), versionText);
    QCOMPARE(file.Bits(), bits);
    QCOMPARE(file.Channels(), 2u);
    QCOMPARE(file.SampleRate(), 44100u);
    QVERIFY(file.Bitrate() > 0);
}

void TestStreamHeaders::notTheirFormat()
{
    const QByteArray junk(200, 'j');
    TWAVPackfile wv;
    QVERIFY(!onBuffer(junk, [&](QIODevice &d) { return wv.LoadFromStream(d, 0); }));
    TMPEGplus mpc;
    // The result of this load isn't looked at; what counts for Musepack here is that the reader
    // doesn't call itself valid.
    onBuffer(junk, [&](QIODevice &d) { return mpc.LoadFromStream(d, 0, 0); });
    QVERIFY(!mpc.Valid());
    TMonkey ape;
    QVERIFY(!onBuffer(junk, [&](QIODevice &d) { return ape.LoadFromStream(d, 0, 0); }));
    QVERIFY(!ape.LoadFromFile(u"/nonexistent/file.ape"_s, 0, 0));
    QVERIFY(!wv.LoadFromFile(u"/nonexistent/file.wv"_s, 0));
}

QTEST_GUILESS_MAIN(TestStreamHeaders)
#include "tst_streamheaders.moc"
