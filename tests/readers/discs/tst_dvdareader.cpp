/*
 * Builds small DVD-Audio images and checks what TDVDAReader lists, extracts and refuses. The
 * shared setup encodes a two-second MLP tone with ffmpeg, wraps it in 2048-byte packs, spreads the
 * packs over two AOB files and has genisoimage put them on a disc. The listing and extraction
 * tests read that one image and compare the result with the kept MLP bytes, so they need the setup
 * to have run. Tests for odd or broken discs make their own image, and the reason for a refusal is
 * looked up in the captured debug log.
 */
#include "readers/discs/uDVDAReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using discfix::DvdaTrackSpec;
using testsupport::readFile;
using testsupport::writeFile;

class TestDVDAReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listsTracksAcrossTwoAOBFiles();
    void mlpExtractStartsAtMajorSync();
    void lpcmTrackRefused();
    void indexCountMismatchStillListed();
    void notDvdAudio();
    void announcedSizesBeyondImage();
    void rateCodes_data();
    void rateCodes();

private:
    QString makeImage(const QString &name, const QByteArray &ifo, const QByteArray &aob1,
                      const QByteArray &aob2, bool extraTitleSet);

    QTemporaryDir tmp;
    // Reference stream from ffmpeg. Extraction has to give back exactly these bytes, and other
    // tests pack it again for their own images.
    QByteArray mlp;
    QString image;
    // Length of the first AOB file in sectors, which is also the number of the first sector lying
    // in the second file.
    quint32 aob1Sectors = 0;
};

// Lays out AUDIO_TS in a source folder named after `name` and turns it into an ISO image. Use a
// fresh name for a new image: files from an earlier call with the same name would stay in the
// folder, so an old ATS_01_2.AOB could slip in when `aob2` is empty.
QString TestDVDAReader::makeImage(const QString &name, const QByteArray &ifo,
                                  const QByteArray &aob1, const QByteArray &aob2,
                                  bool extraTitleSet)
{
    const QString root = tmp.filePath(name + u"_src"_s);
    QDir().mkpath(root + u"/AUDIO_TS"_s);
    writeFile(root + u"/AUDIO_TS/ATS_01_0.IFO"_s, ifo);
    writeFile(root + u"/AUDIO_TS/ATS_01_1.AOB"_s, aob1);
    if (!aob2.isEmpty())
        writeFile(root + u"/AUDIO_TS/ATS_01_2.AOB"_s, aob2);
    if (extraTitleSet)
        writeFile(root + u"/AUDIO_TS/ATS_02_0.IFO"_s, ifo);
    const QString out = tmp.filePath(name + u".iso"_s);
    const auto r = testsupport::runTool(u"genisoimage"_s,
                                        {u"-quiet"_s, u"-V"_s, u"DVDA TEST"_s, u"-o"_s, out, root});
    // QVERIFY contains a bare return and can't be used in a function that returns a value, so a
    // failed run just warns here and shows up in the caller as a failing Open.
    if (!r.ok())
        qWarning() << r.err;
    return out;
}

void TestDVDAReader::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("genisoimage");
    QVERIFY(tmp.isValid());
    const QString mlpPath = tmp.filePath(u"a.mlp"_s);
    const auto r = testsupport::runTool(
        u"ffmpeg"_s,
        {u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"sine=frequency=440:duration=2:sample_rate=48000"_s, u"-ac"_s, u"2"_s, u"-c:a"_s,
         u"mlp"_s, u"-strict"_s, u"-2"_s, u"-f"_s, u"mlp"_s, mlpPath});
    QVERIFY2(r.ok(), r.err.constData());
    mlp = readFile(mlpPath);
    // An MLP access unit begins with four header bytes, so the major sync of the first unit sits
    // at offset 4.
    QCOMPARE(mlp.mid(4, 4), QByteArray("\xf8\x72\x6f\xbb"));

    // Track 1 is LPCM (3 sectors); track 2 is MLP led by an access unit without a
    // major sync and runs from the first AOB file into the second; the third IFO
    // entry lies outside the AOB space; the fourth is MLP again, wholly in file 2.
    const QByteArray lead = QByteArray("\xf0\x04\x00\x00\x12\x34\x56\x78", 8);
    const QByteArray lpcm = discfix::dvdaPacks(QByteArray(5000, char(0x11)), 0xA0);
    // The lead unit goes into the packs but is not part of `mlp`, so comparing the extracted track
    // with `mlp` proves that it was dropped.
    const QByteArray mlp2 = discfix::dvdaPacks(lead + mlp, 0xA1);
    const QByteArray mlp4 = discfix::dvdaPacks(mlp, 0xA1);
    // Halving in whole sectors keeps a pack from being cut in two: 21 sectors would split after
    // 10, at byte 20480.
    const qint64 split = (mlp2.size() / 2048 / 2) * 2048;
    const QByteArray aob1 = lpcm + mlp2.left(split);
    const QByteArray aob2 = mlp2.mid(split) + mlp4;
    aob1Sectors = quint32(aob1.size() / 2048);
    const quint32 total = quint32((aob1.size() + aob2.size()) / 2048);
    const quint32 n2 = quint32(mlp2.size() / 2048);
    const quint32 n4 = quint32(mlp4.size() / 2048);
    // Fields are first sector, last sector (inclusive), start and length, with times in 90 kHz
    // ticks. The highest valid sector is total - 1, so the third entry overshoots by a single
    // sector.
    const QList<DvdaTrackSpec> specs = {
        {0, 2, 0, 90000},
        {3, 3 + n2 - 1, 90000, 180000},
        {0, total, 0, 1000},
        {3 + n2, 3 + n2 + n4 - 1, 270000, 180000},
    };
    // Guards the literal 3 in the specs: it fails as soon as the LPCM payload no longer fills
    // exactly three sectors.
    QCOMPARE(3 + n2 + n4, total);
    image = makeImage(u"dvda"_s, discfix::dvdaIfo(specs), aob1, aob2, true);
}

void TestDVDAReader::listsTracksAcrossTwoAOBFiles()
{
    QVERIFY(IsDVDAudioImage(image));
    // The capture has to exist before Open, because the messages checked at the end are logged
    // while the image is being opened.
    testsupport::DebugLogCapture log;
    TDVDAReader r;
    QVERIFY(r.Open(image));
    QCOMPARE(r.AlbumTitle, u"DVDA TEST"_s);
    QCOMPARE(r.Tracks.size(), 3);
    QCOMPARE(r.Tracks[0].TrackNo, 1);
    QVERIFY(!r.Tracks[0].IsMLP);
    QCOMPARE(r.Tracks[0].DurationSec, 1.0);
    QCOMPARE(r.Tracks[1].TrackNo, 2);
    QVERIFY(r.Tracks[1].IsMLP);
    QCOMPARE(r.Tracks[1].FirstPTS, 90000);
    QCOMPARE(r.Tracks[1].DurationSec, 2.0);
    QVERIFY(r.Tracks[1].LastSector >= aob1Sectors); // crosses into the second file
    // The entry outside the AOB space is skipped and its number goes to the next.
    QCOMPARE(r.Tracks[2].TrackNo, 3);
    QCOMPARE(r.Tracks[2].FirstSector, r.Tracks[1].LastSector + 1);
    QVERIFY(log.contains(u"outside AOB space"_s));
    QVERIFY(log.contains(u"[DVDA] Extra title sets present (ATS_02+), only ATS_01 is read"_s));
}

// ExtractTrackMLP takes a zero-based index into Tracks, whereas TrackNo and the log lines count
// from 1.
void TestDVDAReader::mlpExtractStartsAtMajorSync()
{
    TDVDAReader r;
    QVERIFY(r.Open(image));
    QByteArray out;
    QVERIFY(r.ExtractTrackMLP(1, out));
    QCOMPARE(out.mid(4, 4), QByteArray("\xf8\x72\x6f\xbb"));
    QCOMPARE(out, mlp);
    QCOMPARE(r.Tracks[1].SampleRate, 48000);
    // The track wholly in the second AOB file.
    QVERIFY(r.ExtractTrackMLP(2, out));
    QCOMPARE(out, mlp);
    // Three tracks are listed, so index 3 is out of range. `out` still holds the previous track
    // here, which makes the next check prove that a failed call clears it.
    QVERIFY(!r.ExtractTrackMLP(3, out));
    QVERIFY(out.isEmpty());
}

void TestDVDAReader::lpcmTrackRefused()
{
    TDVDAReader r;
    QVERIFY(r.Open(image));
    testsupport::DebugLogCapture log;
    QByteArray out;
    QVERIFY(!r.ExtractTrackMLP(0, out));
    QVERIFY(log.contains(u"[DVDA] Track 1 is not MLP (LPCM?), extraction skipped"_s));
}

void TestDVDAReader::indexCountMismatchStillListed()
{
    const QByteArray aob = discfix::dvdaPacks(mlp, 0xA1);
    const quint32 n = quint32(aob.size() / 2048);
    // One entry is given but the second argument says 2, which sets up the count mismatch.
    const QString img =
        makeImage(u"mismatch"_s, discfix::dvdaIfo({{0, n - 1, 0, 90000}}, 2), aob, {}, false);
    testsupport::DebugLogCapture log;
    TDVDAReader r;
    QVERIFY(r.Open(img));
    QCOMPARE(r.Tracks.size(), 1);
    QVERIFY(log.contains(u"[DVDA] Title 1: track/index count mismatch, mapping ordinally"_s));
    QVERIFY(!log.contains(u"Extra title sets"_s));

    // A stream without any major sync is refused with its own line.
    QByteArray noSync = mlp;
    // Zeroing the first byte of a match destroys it, so the search can resume at the same position
    // and still end. The length stays the same, which keeps `n` valid for the second image.
    for (qsizetype at = noSync.indexOf("\xf8\x72\x6f\xbb"); at >= 0;
         at = noSync.indexOf("\xf8\x72\x6f\xbb", at))
        noSync[at] = 0;
    const QString img2 = makeImage(u"nosync"_s, discfix::dvdaIfo({{0, n - 1, 0, 90000}}),
                                   discfix::dvdaPacks(noSync, 0xA1), {}, false);
    TDVDAReader r2;
    QVERIFY(r2.Open(img2));
    QByteArray out;
    QVERIFY(!r2.ExtractTrackMLP(0, out));
    QVERIFY(log.contains(u"[DVDA] Track 1: no MLP major sync found"_s));
}

void TestDVDAReader::notDvdAudio()
{
    const QString root = tmp.filePath(u"plain_src"_s);
    QDir().mkpath(root);
    writeFile(root + u"/A.TXT"_s, "x");
    const QString out = tmp.filePath(u"plain.iso"_s);
    QVERIFY(testsupport::runTool(u"genisoimage"_s, {u"-quiet"_s, u"-o"_s, out, root}).ok());
    QVERIFY(!IsDVDAudioImage(out));
    testsupport::DebugLogCapture log;
    TDVDAReader r;
    QVERIFY(!r.Open(out));
    QVERIFY(log.contains(u"[DVDA] AUDIO_TS/ATS_01_0.IFO not found"_s));
    QVERIFY(!r.Open(tmp.filePath(u"missing.iso"_s)));
}

void TestDVDAReader::announcedSizesBeyondImage()
{
    // The directory announces an AOB file of almost 4 GiB; the image holds a few sectors.
    using discfix::isoRecord;
    const QByteArray aob = discfix::dvdaPacks(mlp, 0xA1);
    // As an inclusive last sector this makes the first track slightly larger than the extraction
    // limit, while it still lies inside the announced AOB size.
    const quint32 huge = quint32(TDVDAReader::MaxExtractBytes / 2048) + 10;
    const QByteArray ifo = discfix::dvdaIfo({{0, huge, 0, 90000}, {0, 5000, 0, 90000}});
    auto img = discfix::isoImage("BIG", 18, 2048, 20);
    img.put(18 * 2048,
            isoRecord(18, 2048, true, QByteArray(1, '\0')) + isoRecord(19, 2048, true, "AUDIO_TS"));
    // 0xFFFFF800 is the largest multiple of 2048 that fits in 32 bits, or 2,097,151 sectors. The
    // IFO has sectors 20 and 21 to itself, so it must stay within 4096 bytes.
    img.put(19 * 2048, isoRecord(20, quint32(ifo.size()), false, "ATS_01_0.IFO;1") +
                           isoRecord(22, 0xFFFFF800u, false, "ATS_01_1.AOB;1"));
    img.put(20 * 2048, ifo);
    img.put(22 * 2048, aob);
    const QString path = tmp.filePath(u"announced.iso"_s);
    QVERIFY(writeFile(path, img.bytes));

    TDVDAReader r;
    // Open accepts both entries, as they fit the announced size; the lack of real data comes out
    // during extraction.
    QVERIFY(r.Open(path));
    QCOMPARE(r.Tracks.size(), 2);
    QVERIFY(r.Tracks[0].IsMLP);
    testsupport::DebugLogCapture log;
    QByteArray out;
    QVERIFY(!r.ExtractTrackMLP(0, out)); // past the stated in-memory bound
    QVERIFY(
        log.contains(u"[DVDA] Extract error, track 1: track larger than the in-memory limit"_s));
    QVERIFY(!r.ExtractTrackMLP(1, out)); // sectors the image does not hold
    QVERIFY(log.contains(u"[DVDA] AOB read error at sector"_s));
    QVERIFY(out.isEmpty());
}

// Bit 3 of the code picks the 44.1 kHz family and the low bits count doublings: 9 is 8 + 1, so
// 44100 * 2 = 88200. A code without a rate gives 0.
void TestDVDAReader::rateCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    QTest::newRow("0") << 0 << 48000;
    QTest::newRow("1") << 1 << 96000;
    QTest::newRow("2") << 2 << 192000;
    QTest::newRow("8") << 8 << 44100;
    QTest::newRow("9 (byte 0x90)") << 9 << 88200;
    QTest::newRow("10") << 10 << 176400;
    QTest::newRow("15") << 15 << 0;
}

void TestDVDAReader::rateCodes()
{
    QFETCH(int, code);
    QFETCH(int, rate);
    QCOMPARE(TDVDAReader::MLPRateFromCode(code), rate);
}

// The class is defined in a .cpp file, so the moc output has to be included below it for Q_OBJECT
// to link.
QTEST_GUILESS_MAIN(TestDVDAReader)
#include "tst_dvdareader.moc"
