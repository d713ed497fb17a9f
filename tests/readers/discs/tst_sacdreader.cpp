/*
 * Tests the SACD reader against small disc images that the fixtures build in memory and write to
 * one temporary folder. The usual path is twoTracks, then sacdImage, then Open on a TSACDReader,
 * after which a test checks the album and track lists or the DSF bytes from ExtractTrackToDSF.
 * Variants come from SacdOptions, which changes what is built, or from editing the finished bytes,
 * which damages a good image. Some tests also compare debug log lines, so rewording those messages
 * in the reader breaks them. Extraction needs a successful Open first, and Close empties the track
 * list.
 */
#include "readers/discs/uSACDReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using discfix::SacdOptions;
using discfix::SacdTrack;

namespace {

// Moves bit i to bit 7 - i, so 0x01 becomes 0x80 and 0x06 becomes 0x60. The disc stores the
// earliest DSD sample in the top bit and the DSF built here in the lowest, so this predicts output
// bytes from input bytes.
uchar reversed(uchar v)
{
    uchar r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i))
            r |= uchar(0x80 >> i);
    return r;
}

// Gathers eight bytes stored lowest first, starting from the last: 10 01 followed by six zeros
// gives 0x0110, or 272. The array must reach at least to at + 7.
quint64 le64At(const QByteArray &b, int at)
{
    quint64 v = 0;
    // The uchar cast stops a byte such as 0xFF from being sign-extended over the higher bytes
    // already gathered.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | uchar(b[at + i]);
    return v;
}

// One track has full texts and 10 frames, the other only a title and 3 frames. The sizes expected
// below follow from these counts at 4,704 bytes per frame and channel. For mono, change this
// argument and SacdOptions::channels together.
QList<SacdTrack> twoTracks(int channels = 2)
{
    return {SacdTrack{u"Opening"_s, u"The Players"_s, u"A. Composer"_s,
                      discfix::dsdFrames(10, channels, 1)},
            SacdTrack{u"Second"_s, QString(), QString(), discfix::dsdFrames(3, channels, 2)}};
}

} // namespace

class TestSACDReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listsTracksAndTexts();
    void allSubSectorKindsWalked();
    void unknownSubSectorStopsWalk();
    void mendedMasterValues_data();
    void mendedMasterValues();
    void shortFileIsNoImage();
    void trackTextDecoding_data();
    void trackTextDecoding();
    void stereoTrackToDSF();
    void dsfAcceptedByFFprobe();
    void monoTrackToDSF();
    void dstAreaRefused();
    void imageCutInsideTrack();
    void badIndexRefused();

private:
    // Shared by the whole run. Tests use different file names, and a data-driven test overwrites
    // its own file on the next row.
    discfix::FixtureDir tmp;
};

// Qt Test runs this first and skips the tests when it fails, so they can write files without
// checking the folder again.
void TestSACDReader::initTestCase()
{
    QVERIFY(tmp.isValid());
}

void TestSACDReader::listsTracksAndTexts()
{
    const QString path = tmp.write(u"sacd.iso"_s, discfix::sacdImage(twoTracks()));
    QVERIFY(IsSACDImage(path));
    TSACDReader r;
    QVERIFY(r.Open(path));
    QVERIFY(r.Valid());
    QCOMPARE(r.Album().Title, u"Album"_s);
    QCOMPARE(r.Album().Artist, u"Band"_s);
    QCOMPARE(r.Album().CatalogNumber, u"CAT-0001"_s);
    QCOMPARE(r.Album().Year, 2004);
    QCOMPARE(r.Album().Month, 5);
    QCOMPARE(r.Album().Day, 17);
    QCOMPARE(r.Tracks().size(), 2);
    const TSACDTrackInfo &t = r.Tracks()[0];
    QCOMPARE(t.TrackNo, 1);
    QCOMPARE(t.Title, u"Opening"_s);
    QCOMPARE(t.Performer, u"The Players"_s);
    QCOMPARE(t.Artist, u"The Players"_s);
    QCOMPARE(t.Composer, u"A. Composer"_s);
    // The disc runs at 75 frames a second, so 10 frames last about 0.133 s.
    QCOMPARE(t.DurationSec, 10 / 75.0);
    QCOMPARE(t.Channels, quint8(2));
    QCOMPARE(t.DSDRate, 2822400u);
    QVERIFY(!t.DSTEncoded);
    QVERIFY(t.StartLSN > 0);
    QCOMPARE(r.Tracks()[1].Title, u"Second"_s);
    // A track without a performer keeps an empty artist; the album's "Band" is not filled in for
    // it.
    QVERIFY(r.Tracks()[1].Artist.isEmpty());
    r.Close();
    QVERIFY(r.Tracks().isEmpty());
    QVERIFY(!r.Valid());
}

void TestSACDReader::allSubSectorKindsWalked()
{
    SacdOptions o;
    o.allSubSectorKinds = true;
    const QString path = tmp.write(u"kinds.iso"_s, discfix::sacdImage(twoTracks(), o));
    TSACDReader r;
    QVERIFY(r.Open(path));
    QCOMPARE(r.Tracks()[0].Title, u"Opening"_s); // the text sector after IGL and ACC
    QVERIFY(r.Tracks()[0].StartLSN > 0);
    QVERIFY(r.Tracks()[0].DurationSec > 0);
}

// Renames the first text sector's magic to one the reader doesn't know. The replacement is also 8
// bytes long, so nothing behind it moves.
void TestSACDReader::unknownSubSectorStopsWalk()
{
    QByteArray image = discfix::sacdImage(twoTracks());
    const qsizetype at = image.indexOf("SACDTTxt");
    image.replace(at, 8, "SACDXXXX");
    testsupport::DebugLogCapture log;
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"unknown.iso"_s, image)));
    QVERIFY(r.Tracks()[0].Title.isEmpty());
    QVERIFY(r.Tracks()[0].StartLSN > 0); // what came before stays
    QVERIFY(log.contains(u"[SACD] Unknown sub-sector magic, stopping walker"_s));
}

// A value out of range is replaced on its own: a set size of 0 or 100 becomes 1, and a bad year or
// month becomes 0 while its neighbours stay as written.
void TestSACDReader::mendedMasterValues_data()
{
    QTest::addColumn<int>("discCount");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("expectedCount");
    QTest::addColumn<int>("expectedYear");
    QTest::addColumn<int>("expectedMonth");
    QTest::newRow("set size 0") << 0 << 2004 << 5 << 1 << 2004 << 5;
    QTest::newRow("set size 100") << 100 << 2004 << 5 << 1 << 2004 << 5;
    QTest::newRow("year 2150") << 2 << 2150 << 5 << 2 << 0 << 5;
    QTest::newRow("month 13") << 2 << 1999 << 13 << 2 << 1999 << 0;
}

void TestSACDReader::mendedMasterValues()
{
    QFETCH(int, discCount);
    QFETCH(int, year);
    QFETCH(int, month);
    SacdOptions o;
    o.discCount = discCount;
    o.year = year;
    o.month = month;
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"mend.iso"_s, discfix::sacdImage(twoTracks(), o))));
    QTEST(r.Album().DiscCount, "expectedCount");
    QTEST(r.Album().Year, "expectedYear");
    QTEST(r.Album().Month, "expectedMonth");
}

void TestSACDReader::shortFileIsNoImage()
{
    // 511 sectors of 2048 bytes are 1,046,528 bytes, so this cut leaves sector 510 one byte short.
    QByteArray image = discfix::sacdImage(twoTracks()).left(1046527);
    const QString path = tmp.write(u"short.iso"_s, image);
    QVERIFY(!IsSACDImage(path));
    TSACDReader r;
    QVERIFY(!r.Open(path));
}

void TestSACDReader::trackTextDecoding_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("composer");
    // An item is a type byte, a space, the text and a closing zero.
    auto item = [](int type, const QByteArray &text) {
        return QByteArray(1, char(type)) + ' ' + text + QByteArray(1, '\0');
    };
    // The block starts with the number of list entries in one byte and three zero bytes. Whatever
    // is passed as an entry is counted, including the bare pair of zeros in the "empty item" row,
    // which makes that count 3.
    auto block = [](const QList<QByteArray> &items) {
        QByteArray b = QByteArray(1, char(items.size())) + QByteArray(3, '\0');
        for (const QByteArray &i : items)
            b += i;
        return b;
    };
    QTest::newRow("shift-jis, trimmed")
        << 3 << block({item(1, "\x82\xa0\x82\xa2  ")}) << u"\u3042\u3044"_s << QString();
    // The same charset number as the row above, but the bytes are valid UTF-8. They are decoded as
    // such, and the trailing space survives here.
    QTest::newRow("utf-8 kept as it stands")
        << 3 << block({item(1, "\xe3\x81\x82 ")}) << u"\u3042 "_s << QString();
    QTest::newRow("1252 for other sets")
        << 0 << block({item(1, "Caf\xe9")}) << u"Caf\u00e9"_s << QString();
    QTest::newRow("first title kept, composer from type 4")
        << 2 << block({item(1, "One"), item(1, "Two"), item(4, "Bach")}) << u"One"_s << u"Bach"_s;
    QTest::newRow("empty item then text")
        << 2 << block({item(2, ""), QByteArray(2, '\0'), item(1, "After")}) << u"After"_s
        << QString();
    QTest::newRow("control bytes become spaces")
        << 2 << block({item(1, "A\tB")}) << u"A B"_s << QString();
}

void TestSACDReader::trackTextDecoding()
{
    QFETCH(int, charset);
    QFETCH(QByteArray, block);
    SacdOptions o;
    o.charset = charset;
    o.rawTrackText = block;
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"text.iso"_s, discfix::sacdImage(twoTracks(), o))));
    QTEST(r.Tracks()[0].Title, "title");
    QTEST(r.Tracks()[0].Composer, "composer");
}

// Ten frames give 47,040 bytes per channel. At 4096 bytes a block that is 11.48 blocks, so each
// channel is padded to 12. The 92 bytes in front are the DSF headers: 28, 52 and 12 bytes.
void TestSACDReader::stereoTrackToDSF()
{
    const QList<SacdTrack> tracks = twoTracks();
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"dsf.iso"_s, discfix::sacdImage(tracks))));
    testsupport::DebugLogCapture log;
    QByteArray dsf;
    QVERIFY(r.ExtractTrackToDSF(0, dsf));
    QVERIFY(log.contains(u"[SACD] Built DSF for track 1: %1 bytes"_s.arg(92 + 12 * 4096 * 2)));
    QVERIFY(log.contains(u"ch0=47040 ch1=47040"_s));
    QCOMPARE(dsf.size(), 92 + 12 * 4096 * 2);
    QCOMPARE(dsf.left(4), QByteArray("DSD "));
    QCOMPARE(le64At(dsf, 12), quint64(dsf.size()));
    // The sample count includes the padding: 12 blocks of 4096 bytes hold 32,768 one-bit samples
    // each. The data chunk size checked next counts its own 12-byte header.
    QCOMPARE(le64At(dsf, 64), quint64(12 * 32768));
    QCOMPARE(le64At(dsf, 84), quint64(12 * 4096 * 2 + 12));
    // Channel 0 holds the frames' even bytes, bit-reversed; channel 1 the odd ones.
    const QByteArray &frames = tracks[0].frames;
    // Byte 4095 ends channel 0's first block; channel 1's first block follows directly, hence the
    // 4096 added below.
    for (int i : {0, 1, 4095}) {
        QCOMPARE(uchar(dsf[92 + i]), reversed(uchar(frames[2 * i])));
        QCOMPARE(uchar(dsf[92 + 4096 + i]), reversed(uchar(frames[2 * i + 1])));
    }
    // Blocks alternate between the channels, so channel 0's twelfth block starts after 11 pairs.
    // It holds 47,040 - 45,056 = 1,984 real bytes, then 2,112 zeros.
    const int lastBlock = 92 + 11 * 4096 * 2;
    const int tail = 47040 - 11 * 4096;
    QCOMPARE(uchar(dsf[lastBlock + tail - 1]), reversed(uchar(frames[2 * (47040 - 1)])));
    QCOMPARE(dsf.mid(lastBlock + tail, 4096 - tail), QByteArray(4096 - tail, '\0'));
}

void TestSACDReader::dsfAcceptedByFFprobe()
{
    ZRV_REQUIRE_TOOL("ffprobe");
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"probe.iso"_s, discfix::sacdImage(twoTracks()))));
    QByteArray dsf;
    QVERIFY(r.ExtractTrackToDSF(0, dsf));
    const QString out = tmp.write(u"track1.dsf"_s, dsf);
    const auto p = testsupport::runTool(
        u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-show_streams"_s, u"-of"_s, u"json"_s, out});
    QVERIFY2(p.ok(), p.err.constData());
    const QJsonObject stream =
        QJsonDocument::fromJson(p.out).object().value(u"streams"_s).toArray().at(0).toObject();
    QCOMPARE(stream.value(u"codec_name"_s).toString(), u"dsd_lsbf_planar"_s);
    QCOMPARE(stream.value(u"channels"_s).toInt(), 2);
    const double duration = stream.value(u"duration"_s).toString().toDouble();
    // The padded length is 0.1393 s and the bare 10 frames are 0.1333 s. The tolerance is below
    // that gap of 0.006 s, so a header giving the unpadded length would fail.
    QVERIFY2(qAbs(duration - 12 * 32768 / 2822400.0) < 0.005,
             qPrintable(QString::number(duration)));
}

void TestSACDReader::monoTrackToDSF()
{
    SacdOptions o;
    o.channels = 1;
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"mono.iso"_s, discfix::sacdImage(twoTracks(1), o))));
    QCOMPARE(r.Tracks()[0].Channels, quint8(1));
    QByteArray dsf;
    QVERIFY(r.ExtractTrackToDSF(1, dsf));
    // 3 frames of 4,704 bytes: 4 blocks of one channel.
    QCOMPARE(dsf.size(), 92 + 4 * 4096);
    QCOMPARE(uchar(dsf[48]), uchar(1));
    QCOMPARE(uchar(dsf[52]), uchar(1));
}

void TestSACDReader::dstAreaRefused()
{
    SacdOptions o;
    o.dst = true;
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"dst.iso"_s, discfix::sacdImage(twoTracks(), o))));
    QVERIFY(r.Tracks()[0].DSTEncoded);
    testsupport::DebugLogCapture log;
    // Filled beforehand to prove that a refused extraction clears the caller's buffer.
    QByteArray dsf("stale");
    QVERIFY(!r.ExtractTrackToDSF(0, dsf));
    QVERIFY(dsf.isEmpty());
    QVERIFY(log.contains(u"[SACD] DST-encoded track not supported (needs DST decoder)"_s));
}

// A truncated image still opens, and extraction succeeds with the frames that are complete. The 22
// sectors kept hold four frames and two sectors of a fifth, which is dropped: 4 x 4,704 = 18,816
// bytes per channel, padded to 5 blocks.
void TestSACDReader::imageCutInsideTrack()
{
    QByteArray image = discfix::sacdImage(twoTracks());
    TSACDReader probe;
    QVERIFY(probe.Open(tmp.write(u"whole.iso"_s, image)));
    // Taken as a copy because Close empties the list it comes from.
    const TSACDTrackInfo t = probe.Tracks()[0];
    probe.Close();
    // Keep the first 4 frames' sectors (5 sectors a frame) and a little more.
    image.truncate((qint64(t.StartLSN) + 22) * 2048);
    TSACDReader r;
    QVERIFY(r.Open(tmp.write(u"cut.iso"_s, image)));
    testsupport::DebugLogCapture log;
    QByteArray dsf;
    QVERIFY(r.ExtractTrackToDSF(0, dsf));
    QVERIFY(log.contains(u"frames=4 ch0=18816"_s));
    QCOMPARE(dsf.size(), 92 + 5 * 4096 * 2);
}

// Indexes count from 0, so with two tracks 2 is the first one past the end. Before Open there are
// no tracks, and even 0 is refused.
void TestSACDReader::badIndexRefused()
{
    TSACDReader r;
    QByteArray dsf;
    QVERIFY(!r.ExtractTrackToDSF(0, dsf));
    QVERIFY(r.Open(tmp.write(u"index.iso"_s, discfix::sacdImage(twoTracks()))));
    QVERIFY(!r.ExtractTrackToDSF(-1, dsf));
    QVERIFY(!r.ExtractTrackToDSF(2, dsf));
}

QTEST_GUILESS_MAIN(TestSACDReader)
#include "tst_sacdreader.moc"
