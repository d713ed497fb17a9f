/*
 * Checks that TMP4Reader finds the first usable TrueHD track in an MP4 file and gathers its
 * samples. One test compares the result with ffmpeg's own stream copy. The rest describe tracks in
 * a TrackSpec, which trak() turns into nested boxes and fileWith() places behind the sample data.
 * Chunk offsets are absolute file positions, so they hold only while the data starts at
 * kDataStart. Open reads the boxes, and ExtractTrueHD then follows the sample tables, so a file
 * may open well and still be refused at extraction.
 */
#include "readers/discs/uMP4Reader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using discfix::be32;
using discfix::mp4Box;
using testsupport::readFile;

namespace {

struct TrackSpec {
    QByteArray format = "mlpa";
    int channels = 6;
    // 16.16 fixed point, with the rate in the upper half. 48000 << 16 is 3,145,728,000 and still
    // fits in 32 bits.
    quint32 rateField = 48000u << 16;
    // A non-zero value applies to the whole track; `sizes` is then ignored and sampleCount gives
    // the number of samples.
    quint32 uniformSize = 0;
    QList<quint32> sizes;                // listed sizes when uniformSize is 0
    quint32 sampleCount = 0;             // for a uniform size
    QList<QPair<quint32, quint32>> stsc; // first chunk, samples per chunk
    QList<quint32> chunkOffsets;
    // False leaves the stco box out, which makes a track whose samples can't be located.
    bool withStco = true;
};

QByteArray full(const QByteArray &body)
{
    return QByteArray(4, '\0') + body; // version and flags
}

// Builds the track from the inside out, because a box header holds the size of its finished
// content.
QByteArray trak(const TrackSpec &t)
{
    QByteArray entry = QByteArray(6, '\0') + discfix::be16(1) + QByteArray(8, '\0') +
                       discfix::be16(quint32(t.channels)) + discfix::be16(16) +
                       QByteArray(4, '\0') + be32(t.rateField);
    // The fields above add up to 28 bytes, so with its own size and type the entry is 36 bytes
    // long.
    entry = be32(quint32(8 + entry.size())) + t.format + entry;
    QByteArray stbl = mp4Box("stsd", full(be32(1) + entry));
    // The count follows the uniform size in both cases; a list of single sizes comes after it only
    // when the uniform size is 0.
    QByteArray stsz = be32(t.uniformSize);
    if (t.uniformSize) {
        stsz += be32(t.sampleCount);
    } else {
        stsz += be32(quint32(t.sizes.size()));
        for (quint32 s : t.sizes)
            stsz += be32(s);
    }
    stbl += mp4Box("stsz", full(stsz));
    QByteArray stsc = be32(quint32(t.stsc.size()));
    // The chunk number counts from 1. The trailing 1 refers to the single sample description in
    // stsd.
    for (const auto &e : t.stsc)
        stsc += be32(e.first) + be32(e.second) + be32(1);
    stbl += mp4Box("stsc", full(stsc));
    if (t.withStco) {
        QByteArray stco = be32(quint32(t.chunkOffsets.size()));
        for (quint32 o : t.chunkOffsets)
            stco += be32(o);
        stbl += mp4Box("stco", full(stco));
    }
    return mp4Box("trak", mp4Box("tkhd", full(QByteArray(80, '\0'))) +
                              mp4Box("mdia", mp4Box("minf", mp4Box("stbl", stbl))));
}

// ftyp, then mdat holding `data` (offsets into data + dataStart()), then `tail`.
constexpr quint32 kDataStart = 16 + 8;
// ftyp is 8 + 4 + 4 = 16 bytes and the mdat header 8, so data starts at byte 24. Changing either
// box means changing kDataStart too. With the moov in `tail`, its size doesn't shift the offsets.
QByteArray fileWith(const QByteArray &data, const QByteArray &tail)
{
    return mp4Box("ftyp", "isom" + be32(0)) + mp4Box("mdat", data) + tail;
}

QByteArray samples(int count, int size)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QByteArray(size, char('A' + i % 26));
    return out;
}

} // namespace

class TestMP4Reader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ffmpegTrueHD();
    void secondTrackAfterAAC();
    void firstCompleteTrueHDTrack();
    void oneStscEntryOverThreeChunks();
    void boxSizes_data();
    void boxSizes();
    void implausibleSize();
    void nestingBound();

private:
    discfix::FixtureDir tmp;
};

void TestMP4Reader::initTestCase()
{
    QVERIFY(tmp.isValid());
}

void TestMP4Reader::ffmpegTrueHD()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    const QString mp4 = tmp.filePath(u"thd.mp4"_s);
    auto r = testsupport::runTool(
        u"ffmpeg"_s, {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                      u"-i"_s, u"sine=frequency=440:duration=3:sample_rate=48000"_s, u"-ac"_s,
                      u"2"_s, u"-c:a"_s, u"truehd"_s, u"-strict"_s, u"-2"_s, mp4});
    QVERIFY2(r.ok(), r.err.constData());
    // A stream copy gives the packets as ffmpeg reads them from the same file, an independent
    // reference for the extracted bytes.
    const QString raw = tmp.filePath(u"thd.thd"_s);
    r = testsupport::runTool(u"ffmpeg"_s,
                             {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-i"_s, mp4,
                              u"-c"_s, u"copy"_s, u"-f"_s, u"truehd"_s, raw});
    QVERIFY2(r.ok(), r.err.constData());
    const auto sizes =
        testsupport::runTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_entries"_s,
                                            u"packet=size"_s, u"-of"_s, u"csv=p=0"_s, mp4});
    qint64 total = 0;
    // The empty piece after the last line break converts to 0 and doesn't disturb the sum.
    for (const QByteArray &line : sizes.out.split('\n'))
        total += line.trimmed().toLongLong();

    TMP4Reader reader;
    QVERIFY(reader.Open(mp4));
    QCOMPARE(reader.SampleRate(), 48000);
    QCOMPARE(reader.Channels(), 2);
    QByteArray out;
    QVERIFY(reader.ExtractTrueHD(out));
    QCOMPARE(out.size(), total);
    QCOMPARE(out, readFile(raw));
}

void TestMP4Reader::secondTrackAfterAAC()
{
    const QByteArray data = samples(4, 10);
    TrackSpec aac;
    aac.format = "mp4a";
    aac.channels = 2;
    aac.uniformSize = 10;
    aac.sampleCount = 4;
    aac.stsc = {{1, 4}};
    aac.chunkOffsets = {kDataStart};
    // Both tracks point to the same samples, so the data can't tell which was chosen; the channel
    // count and rate do. 96000 << 16 would need more than 32 bits, which is why the rate is stored
    // unshifted.
    TrackSpec thd = aac;
    thd.format = "mlpa";
    thd.channels = 8;
    thd.rateField = 96000; // a plain rate, as Dolby's mapping stores it
    TMP4Reader r;
    QVERIFY(r.Open(tmp.write(u"two.mp4"_s, fileWith(data, mp4Box("moov", trak(aac) + trak(thd))))));
    QCOMPARE(r.Channels(), 8);
    QCOMPARE(r.SampleRate(), 96000);
    QByteArray out;
    QVERIFY(r.ExtractTrueHD(out));
    QCOMPARE(out, data);
}

void TestMP4Reader::firstCompleteTrueHDTrack()
{
    const QByteArray data = samples(3, 7);
    TrackSpec incomplete;
    incomplete.channels = 2;
    incomplete.sizes = {7, 7, 7};
    incomplete.stsc = {{1, 3}};
    incomplete.withStco = false;
    TrackSpec first = incomplete;
    // Channel counts 2, 6 and 4 act as labels. Getting 6 means that the track without chunk
    // offsets was passed over and the search stopped at the first complete one.
    first.withStco = true;
    first.channels = 6;
    first.chunkOffsets = {kDataStart};
    TrackSpec second = first;
    second.channels = 4;
    TMP4Reader r;
    QVERIFY(r.Open(
        tmp.write(u"complete.mp4"_s,
                  fileWith(data, mp4Box("moov", trak(incomplete) + trak(first) + trak(second))))));
    QCOMPARE(r.Channels(), 6);
    QCOMPARE(r.SampleRate(), 48000);
}

void TestMP4Reader::oneStscEntryOverThreeChunks()
{
    // 25 samples of listed sizes, 10 per chunk: 10, 10 and the last 5.
    QByteArray data;
    QList<quint32> sizes;
    QByteArray expected;
    QList<quint32> offsets;
    for (int c = 0; c < 3; ++c) {
        // Taken before the samples are added. The first chunk has 43 bytes of samples and a 4-byte
        // gap, so the second starts at 24 + 47 = 71.
        offsets << kDataStart + quint32(data.size());
        for (int i = 0; i < 10; ++i) {
            const int n = c * 10 + i;
            const QByteArray s(3 + n % 4, char('a' + n % 26));
            data += s;
            // The last chunk holds ten samples in the file, but five are listed. The reader has to
            // stop at sample 25 even though stsc promises ten per chunk.
            if (n < 25) {
                sizes << quint32(s.size());
                expected += s;
            }
        }
        // Bytes between chunks belong to no sample; reading straight on instead of going to the
        // next chunk offset would pick them up.
        data += "gap!";
    }
    TrackSpec t;
    t.sizes = sizes;
    // An stsc entry stays in force until the next one, so this single entry covers chunks 1 to 3.
    t.stsc = {{1, 10}};
    t.chunkOffsets = offsets;
    TMP4Reader r;
    QVERIFY(r.Open(tmp.write(u"chunks.mp4"_s, fileWith(data, mp4Box("moov", trak(t))))));
    QByteArray out;
    QVERIFY(r.ExtractTrueHD(out));
    QCOMPARE(out, expected);
}

void TestMP4Reader::boxSizes_data()
{
    TrackSpec t;
    t.uniformSize = 5;
    t.sampleCount = 2;
    t.stsc = {{1, 2}};
    t.chunkOffsets = {kDataStart};
    const QByteArray moov = mp4Box("moov", trak(t));
    const QByteArray data = samples(2, 5);
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("found");
    QTest::newRow("plain") << fileWith(data, moov) << true;
    QByteArray zero = moov;
    zero.replace(0, 4, be32(0));
    QTest::newRow("size 0 runs to the end") << fileWith(data, zero) << true;
    // A size below the 8-byte header can't be stepped over, so the moov behind it must stay
    // unfound.
    QTest::newRow("size 4 ends the walk") << fileWith(data, be32(4) + "free" + moov) << false;
    // Size 1 means that the real size follows the type as 64 bits. The header grows from 8 to 16
    // bytes: a 300-byte moov becomes 16 + 300 - 8 = 308.
    QByteArray wide = be32(1) + "moov" + discfix::be64(16 + moov.size() - 8) + moov.mid(8);
    QTest::newRow("64-bit size") << fileWith(data, wide) << true;
    // Cutting three bytes makes the moov claim more than the file holds.
    QTest::newRow("past the end") << fileWith(data, moov.left(moov.size() - 3)) << false;
}

void TestMP4Reader::boxSizes()
{
    QFETCH(QByteArray, file);
    TMP4Reader r;
    QTEST(r.Open(tmp.write(u"boxes.mp4"_s, file)), "found");
}

void TestMP4Reader::implausibleSize()
{
    TrackSpec t;
    // 536,870,912 bytes times three samples gives the 1,610,612,736 in the log. Open succeeds
    // because the sizes are not weighed against the file until extraction.
    t.uniformSize = 0x20000000;
    t.sampleCount = 3;
    t.stsc = {{1, 3}};
    t.chunkOffsets = {kDataStart};
    TMP4Reader r;
    QVERIFY(r.Open(tmp.write(u"huge.mp4"_s, fileWith("x", mp4Box("moov", trak(t))))));
    testsupport::DebugLogCapture log;
    QByteArray out;
    QVERIFY(!r.ExtractTrueHD(out));
    QVERIFY(log.contains(u"[MP4] Implausible TrueHD stream size: 1610612736"_s));

    // Sizes beyond what the file holds are refused too, whatever the bound.
    t.uniformSize = 1000;
    QVERIFY(r.Open(tmp.write(u"short.mp4"_s, fileWith("x", mp4Box("moov", trak(t))))));
    QVERIFY(!r.ExtractTrueHD(out));
    QVERIFY(log.contains(u"[MP4] Implausible TrueHD stream size: 3000"_s));
}

void TestMP4Reader::nestingBound()
{
    TrackSpec t;
    t.uniformSize = 5;
    t.sampleCount = 1;
    t.stsc = {{1, 1}};
    t.chunkOffsets = {kDataStart};
    // Wraps the track in `levels` moov boxes. Eight are accepted and nine refused, so a file can't
    // drive the walk to unlimited depth.
    auto nested = [&](int levels) {
        QByteArray box = trak(t);
        for (int i = 0; i < levels; ++i)
            box = mp4Box("moov", box);
        return fileWith("12345", box);
    };
    TMP4Reader r;
    QVERIFY(r.Open(tmp.write(u"eight.mp4"_s, nested(8))));
    QVERIFY(!r.Open(tmp.write(u"nine.mp4"_s, nested(9))));
}

QTEST_GUILESS_MAIN(TestMP4Reader)
#include "tst_mp4reader.moc"
