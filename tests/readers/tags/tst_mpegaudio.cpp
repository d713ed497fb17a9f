/*
 * Checks how TID3v2Tag finds the first MPEG frame in a stream and turns its header, and the Xing,
 * Info, VBRI, LAME, TLEN and APE data near it, into bit rate, play time and sizes. Most cases
 * build bytes in memory with frame, frames and vbrBody, send them through load and compare the
 * tag's values with ones worked out by hand. encodedFiles runs real encoders instead and measures
 * against ffprobe or the source's known length. The search is checked by fixed positions and
 * against walkForFrame, a slow reference that FindMPEGFrame has to match. Options of the tag are
 * set before it reads.
 */
#include "readers/tags/uID3v2Tags.h"

#include "support/ByteBuilder.h"
#include "support/Id3Fixtures.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;
using id3fix::frame23;
using testsupport::ByteBuilder;

namespace {

// A frame with this header takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417, the length
// passed with it throughout. The two must change together, or the next header is not where the
// search looks for it.
constexpr quint32 kCbr128 = 0xFFFB9000; // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo

// One frame: the header and zeros up to its length.
QByteArray frame(quint32 header, int length, const QByteArray &body = {})
{
    return ByteBuilder().be32(header).bytes(body).padTo(length);
}

// Two frames are the least the search accepts, since a header counts when another one follows at
// its frame length.
QByteArray frames(int count)
{
    return frame(kCbr128, 417).repeated(count);
}

// A Xing or Info block with frame count, byte count and quality, then the LAME fields.
QByteArray vbrBody(const char *kind, quint32 frameCount, const QByteArray &delayBytes)
{
    ByteBuilder b;
    // The 32 bytes stand for the side information of an MPEG-1 stereo frame. Flags 1, 2 and 8
    // announce frame count, byte count and quality; flag 4, the seek table, is left out, so
    // quality follows the byte count directly. Setting it without adding the table's 100 bytes
    // would shift the fields behind it.
    b.pad(32).bytes(kind).be32(1 | 2 | 8).be32(frameCount).be32(123456).be32(57);
    // 195 is the low-pass frequency in units of 100 Hz, which xingHeader expects back as 19500.
    b.bytes("LAME3.100").u8(0x13).u8(195).pad(4).pad(2).pad(2).u8(0x27).u8(128);
    // delayBytes holds 12 bits of encoder delay, then 12 bits of padding: 24 04 80 splits into
    // 0x240 = 576 and 0x480 = 1152. Callers pass a plain literal, which ends at its first zero
    // byte, so a value containing one needs a QByteArray of explicit length to keep the later
    // fields in place.
    b.bytes(delayBytes).u8(0).u8(0).pad(2).be32(0).pad(2).pad(2);
    return b;
}

int load(TID3v2Tag &t, const QByteArray &bytes)
{
    // The buffer ends with this call, so the cases compare what the tag took over during the load.
    // Some load one tag several times, which also checks that a new load replaces the earlier
    // results.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return t.LoadFromStream(&buffer, true);
}

double ffprobeDuration(const QString &path)
{
    const auto r = testsupport::runTool(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
    // A failed run or output that is not a number gives 0 here. The caller's check for more than 9
    // s turns that into a test failure.
    return r.out.trimmed().toDouble();
}

} // namespace

// Qt Test finds the cases through the private slots: one ending in _data fills the rows for the
// slot named before the suffix, so a pair has to be renamed together.
class TestMPEGAudio : public QObject
{
    Q_OBJECT
private slots:
    void encodedFiles_data();
    void encodedFiles();
    void headerDecoding_data();
    void headerDecoding();
    void frameSearch_data();
    void frameSearch();
    void frameSearchAsByteWalk_data();
    void frameSearchAsByteWalk();
    void xingHeader();
    void lameDelayBytes();
    void infoHeader();
    void vbriHeader();
    void constantBitRateWithID3v1();
    void playTimeFromTLEN();
    void apeTagSize();
};

void TestMPEGAudio::encodedFiles_data()
{
    // Rows with a constant bit rate must begin with -b and the rate, because encodedFiles reads
    // the expected rate from the second argument.
    QTest::addColumn<QStringList>("lameArgs");
    QTest::addColumn<bool>("vbr");
    // ffprobe counts the encoder's delay and padding as play time; with 576-sample
    // frames they pass 0.05 s, so there the source's 10 s are the reference.
    QTest::addColumn<bool>("againstFFprobe");
    QTest::newRow("CBR 128") << QStringList{"-b", "128"} << false << true;
    QTest::newRow("CBR without Info header") << QStringList{"-b", "192", "-t"} << false << true;
    QTest::newRow("VBR") << QStringList{"-V", "4"} << true << true;
    QTest::newRow("VBR mono 22 kHz")
        << QStringList{"-V", "6", "-m", "m", "--resample", "22.05"} << true << false;
}

void TestMPEGAudio::encodedFiles()
{
    QFETCH(QStringList, lameArgs);
    QFETCH(bool, vbr);
    QFETCH(bool, againstFFprobe);
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    ZRV_REQUIRE_TOOL("lame");
    QTemporaryDir dir;
    const QString wav = dir.filePath("in.wav");
    const QString mp3 = dir.filePath("out.mp3");
    QVERIFY(testsupport::runTool("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                                            "anoisesrc=duration=10:amplitude=0.3:seed=7", "-ac",
                                            "2", "-ar", "44100", wav})
                .ok());
    const auto encoded =
        testsupport::runTool("lame", QStringList{"--quiet"} + lameArgs + QStringList{wav, mp3});
    QVERIFY2(encoded.ok(), encoded.err.constData());

    TID3v2Tag t;
    // This result says that no ID3v2 tag was found, not that the load failed: the audio values
    // checked below are filled in all the same.
    QCOMPARE(t.LoadFromFile(mp3), int(ID3V2LIBRARY_ERROR_NO_TAG_FOUND));
    QCOMPARE(t.SourceFileType(), sftMPEG);
    const double expected = againstFFprobe ? ffprobeDuration(mp3) : 10.0;
    QVERIFY(expected > 9);
    QVERIFY2(std::abs(t.PlayTime() - expected) < 0.05,
             qPrintable(u"%1 vs ffprobe %2"_s.arg(t.PlayTime()).arg(expected)));
    QCOMPARE(t.MPEGInfo.VBR, vbr);
    if (vbr) {
        QVERIFY(t.MPEGInfo.HasXing);
        QVERIFY(t.MPEGInfo.FrameCount > 0);
        QCOMPARE(t.MPEGInfo.EncoderDelay, 576);
        QVERIFY(t.MPEGInfo.EncoderShortVersionString.startsWith(u"LAME"));
        // One kbit is 125 bytes, so bytes over seconds times 125 gives kbit/s. Bytes in front of
        // the first frame do not count, and the mean is rounded half up.
        const double average = (t.FileSize() - t.MPEGInfo.Position) / (t.PlayTime() * 125);
        QCOMPARE(t.BitRate(), qint32(std::floor(average + 0.5)));
        QVERIFY(t.SampleCount() > 0);
    } else {
        QCOMPARE(t.BitRate(), lameArgs.at(1).toInt());
    }
}

void TestMPEGAudio::headerDecoding_data()
{
    QTest::addColumn<quint32>("header");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sampleRate");
    QTest::addColumn<int>("bitRate");
    QTest::addColumn<int>("channelMode");
    // Layer III frames take 144 * bit rate / sample rate bytes in MPEG-1 and 72 * bit rate /
    // sample rate in MPEG-2 and 2.5, cut to whole bytes, plus one when the padding bit is set. 320
    // kbit/s at 48 kHz gives 960; 64 kbit/s at 22.05 kHz gives 208.98, so 208.
    QTest::newRow("128k no padding") << 0xFFFB9000u << 417 << 44100 << 128 << int(tmpegcmStereo);
    QTest::newRow("128k padding") << 0xFFFB9200u << 418 << 44100 << 128 << int(tmpegcmStereo);
    QTest::newRow("320k 48k joint")
        << 0xFFFBE440u << 960 << 48000 << 320 << int(tmpegcmJointStereo);
    QTest::newRow("MPEG-2 64k 22k mono") << 0xFFF380C0u << 208 << 22050 << 64 << int(tmpegcmMono);
    QTest::newRow("MPEG-2.5 index 0") << 0xFFE38000u << 417 << 11025 << 64 << int(tmpegcmStereo);
    // This index and the one in the next row give no usable frame, so the length is 0, the value
    // by which a search rejects a header. The other fields are still decoded: here 44100 Hz, there
    // 128 kbit/s.
    QTest::newRow("bit-rate index 15") << 0xFFFBF000u << 0 << 44100 << 0 << int(tmpegcmStereo);
    QTest::newRow("sample-rate index 3") << 0xFFFB9C00u << 0 << 0 << 128 << int(tmpegcmStereo);
}

void TestMPEGAudio::headerDecoding()
{
    QFETCH(quint32, header);
    QFETCH(int, length);
    QFETCH(int, sampleRate);
    QFETCH(int, bitRate);
    QFETCH(int, channelMode);
    QBuffer buffer;
    buffer.setData(ByteBuilder().be32(header).pad(8));
    buffer.open(QIODevice::ReadOnly);
    TID3v2Tag t;
    // Both calls have to put the position back. Had MPEGFrameLength moved on by the four header
    // bytes, ReadMPEGHeader would see nothing but zeros.
    QCOMPARE(t.MPEGFrameLength(&buffer), length);
    const TMPEGHeader h = t.ReadMPEGHeader(&buffer);
    QCOMPARE(buffer.pos(), 0);
    QCOMPARE(int(h.SampleRate), sampleRate);
    QCOMPARE(int(h.BitRate), bitRate);
    QCOMPARE(int(h.ChannelMode), channelMode);
}

void TestMPEGAudio::frameSearch_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<qint64>("position");
    // The _ba literal keeps the leading zero byte, the frame's text encoding, at which a plain
    // char pointer would already end.
    const QByteArray tag = id3fix::tag(3, frame23("TIT2", "\0ab"_ba), 0, 0);
    // The search length keeps its default in these rows and counts from the end of the tag: 4000
    // bytes of filler are within reach, 5000 are not.
    QTest::newRow("frame at 0") << frames(3) << true << qint64(0);
    QTest::newRow("after tag") << tag + frames(3) << true << qint64(tag.size());
    QTest::newRow("4000 bytes after tag")
        << tag + QByteArray(4000, '\0') + frames(3) << true << qint64(tag.size() + 4000);
    QTest::newRow("5000 bytes after tag")
        << tag + QByteArray(5000, '\0') + frames(3) << false << qint64(0);
    // The extra FF pairs up with the FF of the first header and leaves its FB alone, so the first
    // frame is missed and the second one, at 1 + 417 = 418, is the answer.
    QTest::newRow("FF FF FB 90") << QByteArray("\xFF") + frames(3) << true << qint64(1 + 417);
    QTest::newRow("one frame only") << frames(1) << false << qint64(0);
    QTest::newRow("not audio") << QByteArray(3000, 'q') << false << qint64(0);
}

void TestMPEGAudio::frameSearch()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(qint64, position);
    TID3v2Tag t;
    load(t, bytes);
    QCOMPARE(t.SourceFileType() == sftMPEG, found);
    if (found) {
        QCOMPARE(t.MPEGInfo.Position, position);
        QCOMPARE(t.BitRate(), 128);
    } else {
        QCOMPARE(t.BitRate(), 0);
        QCOMPARE(t.PlayTime(), 0.0);
    }
}

namespace {

// The frame search written as the plain walk it stands for: one byte per
// attempt, two after a 0xFF; a sync word counts when its frame is followed by
// another valid header. Returns where the frame starts.
std::optional<qint64> walkForFrame(const QByteArray &bytes, qint64 from, int searchLength)
{
    TID3v2Tag t;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Lengths come from the class under test, so this reference checks the path of the search and
    // not the header decoding, which headerDecoding covers.
    auto lengthAt = [&](qint64 at) {
        buffer.seek(at);
        return t.MPEGFrameLength(&buffer);
    };
    qint64 pos = from;
    // The bound is inclusive: a searchLength of 4096 makes 4097 attempts, so a sync word behind
    // 4096 zeros is still found and one behind 4097 is not.
    for (int attempt = 0; attempt <= searchLength; ++attempt) {
        if (pos >= bytes.size())
            return std::nullopt;
        if (quint8(bytes[pos++]) != 0xFF)
            continue;
        if (pos >= bytes.size())
            return std::nullopt;
        // 0xFF is not in this set, so a run of them is used up in pairs, and an odd run also
        // swallows the first byte of the header behind it.
        if (!QByteArrayView("\xF9\xFA\xFB\xFC\xFD\xF2\xF3\xE3").contains(bytes[pos++]))
            continue;
        const qint64 header = pos - 2;
        const int length = lengthAt(header);
        // The next header has to start inside the data, so a frame that ends exactly at the end of
        // the bytes is not accepted.
        if (length > 0 && header + length < bytes.size() && lengthAt(header + length) > 0)
            return header;
        // The walk goes on right behind the two sync bytes, not behind the length the false header
        // claimed, so a real frame inside that stretch is still found.
        pos = header + 2;
    }
    return std::nullopt;
}

} // namespace

void TestMPEGAudio::frameSearchAsByteWalk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("searchLength");
    const QByteArray run = frames(3);
    // Sync words at the last attempts the search allows and just beyond them.
    for (const int gap : {4095, 4096, 4097})
        QTest::addRow("%d zeros", gap) << QByteArray(gap, '\0') + run << qint64(0) << 4096;
    // Each 0xFF takes its following byte along, so runs of them shift the walk.
    for (const int ffs : {1, 2, 3, 4, 2047, 2048, 2049})
        QTest::addRow("%d x FF", ffs) << QByteArray(ffs, '\xFF') + run << qint64(0) << 4096;
    QTest::newRow("FF pairs to the limit") << QByteArray(4096, '\xFF') + run << qint64(0) << 4096;
    // A sync word whose frame is not followed by another header, then a real run.
    const QByteArray falseSync = frame(kCbr128, 417).left(300) + QByteArray(50, '\0') + run;
    // The false header points to offset 417, which falls among the zeros of the real first frame
    // at 350. Attempt 0 takes two bytes, attempts 1 to 348 take offsets 2 to 349, and attempt 349
    // reaches the real frame. The limits below therefore fail up to 348 and succeed from 349.
    QTest::newRow("false sync first") << falseSync << qint64(0) << 4096;
    // ... with the real run at about the last attempt the search allows.
    for (int limit = 346; limit <= 351; ++limit)
        QTest::addRow("false sync, limit %d", limit) << falseSync << qint64(0) << limit;
    // Starting in the middle, and across the 8 KiB blocks the search reads.
    QTest::newRow("from the middle") << QByteArray(9000, '\0') + run << qint64(5000) << 4096;
    // A gap of 8191 puts the FF in the last byte of the first block and the FB in the first byte
    // of the second; 16383 does the same one block later.
    for (const int gap : {8190, 8191, 8192, 8193, 16383})
        QTest::addRow("long search, %d zeros", gap)
            << QByteArray(gap, '\0') + run << qint64(0) << 20000;
    // 840 bytes hold two whole frames and six bytes of a third. The frame at 10 still counts,
    // because the header at 427 is there to confirm it.
    QTest::newRow("frame cut off at the end")
        << QByteArray(10, '\0') + run.left(840) << qint64(0) << 4096;
    // With -1 even a frame at the very start is not found, while 0 in the next row still allows
    // one attempt.
    QTest::newRow("no attempts") << run << qint64(0) << -1;
    QTest::newRow("one attempt") << run << qint64(0) << 0;
    QTest::newRow("empty") << QByteArray() << qint64(0) << 4096;
    // Noise rich in 0xFF and sync bytes, with frames buried at random places.
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u}) {
        QRandomGenerator random(seed);
        QByteArray noise(12000, '\0');
        static constexpr char kAlphabet[] = "\xFF\xFB\xFA\xF3\xE3\x90\x00\x12";
        // bounded(8) covers the eight listed bytes and leaves out the literal's closing zero, so
        // the number has to follow the alphabet. The seed is fixed for each row, so a failing row
        // can be repeated.
        for (char &c : noise)
            c = kAlphabet[random.bounded(8)];
        noise.insert(random.bounded(12000), run);
        QTest::addRow("noise %u", seed) << noise << qint64(random.bounded(100)) << 8000;
    }
}

void TestMPEGAudio::frameSearchAsByteWalk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, from);
    QFETCH(int, searchLength);
    const std::optional<qint64> expected = walkForFrame(bytes, from, searchLength);
    TID3v2Tag t;
    t.MPEGSearchLength = searchLength;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    buffer.seek(from);
    // The stream position tells where the frame is. When nothing is found, the position is not
    // compared, so where the search then stops is left open.
    QCOMPARE(t.FindMPEGFrame(&buffer), expected.has_value());
    if (expected)
        QCOMPARE(buffer.pos(), *expected);
}

void TestMPEGAudio::xingHeader()
{
    const QByteArray file = frame(kCbr128, 417, vbrBody("Xing", 1000, "\x24\x04\x80")) + frames(20);
    TID3v2Tag t;
    load(t, file);
    QVERIFY(t.MPEGInfo.HasXing);
    QVERIFY(t.MPEGInfo.VBR);
    QCOMPARE(t.MPEGInfo.FrameCount, 1000);
    QCOMPARE(t.MPEGInfo.Bytes, 123456);
    QCOMPARE(t.MPEGInfo.Quality, 57u);
    QCOMPARE(t.MPEGInfo.EncoderShortVersionString, u"LAME3.100"_s);
    QCOMPARE(t.MPEGInfo.LowpassFilterValue, 19500);
    QCOMPARE(t.MPEGInfo.EncoderDelay, 576);
    QCOMPARE(t.MPEGInfo.EncoderPadding, 1152);
    // 1000 frames of 1152 samples, less 576 of delay and 1152 of padding, leave 1150272 samples or
    // about 26.08 s.
    const double playTime = (1152000.0 - 1728) / 44100;
    QCOMPARE(t.PlayTime(), playTime);
    QCOMPARE(t.SampleCount(), 1152000 - 1728);
    // The rate follows from the real stream size: 21 frames of 417 bytes are 8757 bytes, which
    // gives 2.69 and so 3. The block's own byte count of 123456 would give 38.
    QCOMPARE(t.BitRate(), qint32(std::floor(file.size() / (playTime * 125) + 0.5)));
}

void TestMPEGAudio::lameDelayBytes()
{
    TID3v2Tag t;
    // The middle byte is shared: its high four bits end the delay and its low four begin the
    // padding. 24 03 C0 gives 0x240 = 576 and 0x3C0 = 960.
    load(t, frame(kCbr128, 417, vbrBody("Xing", 10, "\x24\x03\xC0")) + frames(2));
    QCOMPARE(t.MPEGInfo.EncoderDelay, 576);
    QCOMPARE(t.MPEGInfo.EncoderPadding, 960);
}

void TestMPEGAudio::infoHeader()
{
    TID3v2Tag t;
    load(t, frame(kCbr128, 417, vbrBody("Info", 1000, "\x24\x04\x80")) + frames(5));
    QVERIFY(t.MPEGInfo.HasInfo);
    QVERIFY(!t.MPEGInfo.VBR);
    // An Info block leaves VBR false, so the rate is the nominal one and not a mean over the
    // stream, while its frame count and delay still set the play time.
    QCOMPARE(t.BitRate(), 128);
    QCOMPARE(t.PlayTime(), (1152000.0 - 1728) / 44100);

    // An Info frame at 64 kbit/s in front of 128 kbit/s audio, as ffmpeg writes it:
    // the audio frames give the rate.
    load(t, frame(0xFFFB5000, 208, vbrBody("Info", 1000, "\x24\x04\x80")) + frames(5));
    QVERIFY(t.MPEGInfo.HasInfo);
    // This field keeps the rate of the Info frame's own header, whose 144 * 64000 / 44100 = 208.98
    // bytes explain the length of 208. BitRate() has to look past it.
    QCOMPARE(t.MPEGInfo.BitRate, 64u);
    QCOMPARE(t.BitRate(), 128);
    QCOMPARE(t.PlayTime(), (1152000.0 - 1728) / 44100);
}

void TestMPEGAudio::vbriHeader()
{
    const QByteArray body =
        ByteBuilder().pad(32).bytes("VBRI").be16(1).be16(0).be16(75).be32(500000).be32(800);
    TID3v2Tag t;
    load(t, frame(kCbr128, 417, body) + frames(3));
    QVERIFY(t.MPEGInfo.HasVBRI);
    QCOMPARE(t.MPEGInfo.FrameCount, 800);
    QCOMPARE(t.MPEGInfo.Quality, 75u);
    // No delay or padding is taken off here: 800 * 1152 samples are about 20.9 s.
    QCOMPARE(t.PlayTime(), 800.0 * 1152 / 44100);
}

void TestMPEGAudio::constantBitRateWithID3v1()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cbr.mp3");
    const QByteArray id3v1 = QByteArray("TAG").leftJustified(128, '\0');
    const QByteArray audio = QByteArray(100, '\0') + frames(50);
    QVERIFY(testsupport::writeFile(path, audio + id3v1));
    TID3v2Tag t;
    t.LoadFromFile(path);
    QCOMPARE(t.MPEGInfo.Position, 100);
    // File size less the 100 leading bytes and the 128 of the ID3v1 tag leaves 50 * 417 = 20850
    // bytes, or 1.303125 s at 128 kbit/s. Counting the tag as audio would add 0.008 s.
    QCOMPARE(t.PlayTime(), (audio.size() + 128 - 100 - 128) * 8 / 128000.0);
}

void TestMPEGAudio::playTimeFromTLEN()
{
    // The literal is split behind \0 because the digits 2 and 1 would otherwise join the octal
    // escape. The value is in milliseconds, so 215000 becomes 215 s and overrides the 26.08 s of
    // the Xing block.
    const QByteArray tag = id3fix::tag(3,
                                       frame23("TLEN", "\0"
                                                       "215000"_ba),
                                       0, 0);
    TID3v2Tag t;
    t.UseTLENForPlaytime = true;
    load(t, tag + frame(kCbr128, 417, vbrBody("Xing", 1000, "\x24\x04\x80")) + frames(3));
    QCOMPARE(t.PlayTime(), 215.0);
    // Without the setting the frame count decides.
    TID3v2Tag plain;
    load(plain, tag + frame(kCbr128, 417, vbrBody("Xing", 1000, "\x24\x04\x80")) + frames(3));
    QCOMPARE(plain.PlayTime(), (1152000.0 - 1728) / 44100);
}

void TestMPEGAudio::apeTagSize()
{
    // The size of 64 covers the 32 item bytes and this 32-byte footer.
    const QByteArray footer =
        ByteBuilder().bytes("APETAGEX").le32(2000).le32(64).le32(1).le32(0).pad(8);
    const QByteArray id3v1 = QByteArray("TAG").leftJustified(128, '\0');
    TID3v2Tag t;
    load(t, frames(5) + QByteArray(32, 'i') + footer);
    QCOMPARE(t.APEv2TagSize, 64);
    // The ID3v1 tag moves the footer 128 bytes away from the end, and the size must stay the same.
    // The last load has no footer and reuses the tag, so the 64 must be cleared.
    load(t, frames(5) + QByteArray(32, 'i') + footer + id3v1);
    QCOMPARE(t.APEv2TagSize, 64);
    load(t, frames(5));
    QCOMPARE(t.APEv2TagSize, 0);
}

QTEST_GUILESS_MAIN(TestMPEGAudio)
#include "tst_mpegaudio.moc"
