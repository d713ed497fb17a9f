// The disc id and TOC texts of audio CDs, checked against an independent
// implementation of the published disc ID calculation (python3), through a
// stand-in drive and through the zrv-discid tool.

#include "online/uDiscId.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace testsupport;

namespace {

// The published calculation, written separately in Python: SHA-1 over the
// upper-case hex of first, last and 100 offsets (lead-out first), then Base64
// with ".", "_" and "-".
const char *kReference = R"PY(
import sys, hashlib, base64
n = [int(x) for x in sys.argv[1:]]
first, last, offsets = n[0], n[1], n[2:]
text = "%02X%02X" % (first, last)
table = offsets + [0] * (100 - len(offsets))
text += "".join("%08X" % o for o in table)
digest = hashlib.sha1(text.encode("ascii")).digest()
print(base64.b64encode(digest).decode().replace("+", ".").replace("/", "_").replace("=", "-"))
)PY";

// The script receives first, last, lead-out and then the track offsets, and fills up with zeros to
// 100 numbers. The lead-out must therefore precede the tracks. The trim removes the newline that
// print adds.
QString referenceId(int first, int last, int leadOut, const QList<int> &offsets)
{
    QStringList args{QStringLiteral("-c"), QString::fromLatin1(kReference), QString::number(first),
                     QString::number(last), QString::number(leadOut)};
    for (int o : offsets)
        args << QString::number(o);
    const ToolResult r = runTool(QStringLiteral("python3"), args);
    return QString::fromLatin1(r.out).trimmed();
}

// A TOC as a drive returns it, from offsets that include the 150 sectors of
// lead-in; the tracks in `dataTracks` carry the data bit.
platform::CdToc makeToc(int first, const QList<int> &offsets, int leadOut,
                        const QList<int> &dataTracks = {})
{
    platform::CdToc toc;
    toc.firstTrack = first;
    // The numbering has no gaps: with first = 1 and 12 offsets the last track is 12.
    toc.lastTrack = first + int(offsets.size()) - 1;
    for (int i = 0; i < offsets.size(); ++i) {
        const int t = first + i;
        // Track t sits at index t - 1. Drive addresses do not count the lead-in, so offset 150
        // becomes address 0 and 22767 becomes 22617.
        toc.entries[size_t(t - 1)] = {
            quint8(dataTracks.contains(t) ? platform::kCdControlDataTrack : 0), quint8(t),
            offsets[i] - 150};
    }
    // 0xAA is the track number that CD drives report for the lead-out. Its entry directly follows
    // the last track: with 12 tracks at indexes 0 to 11 it is index 12.
    toc.entries[size_t(toc.lastTrack)] = {0, 0xAA, leadOut - 150};
    return toc;
}

// Gives back the same TOC on every reading, or a failed reading when built with nullopt. The
// counter belongs to the test and has to outlive the drive, because the drive itself is handed
// over to the code being tested.
class FakeDrive final : public platform::CdDrive
{
public:
    FakeDrive(std::optional<platform::CdToc> toc, int *reads)
        : m_toc(std::move(toc)), m_reads(reads)
    {
    }
    std::optional<platform::CdToc> readToc(QString *) override
    {
        // Counted before the answer is given, so failed readings count as well.
        ++*m_reads;
        return m_toc;
    }
    bool eject() override { return true; }

private:
    std::optional<platform::CdToc> m_toc;
    int *m_reads;
};

// Start sectors with the 150 of lead-in included, in rising order. The tests pair them with a
// lead-out at 267257.
const QList<int> kTwelve{150,    22767,  41887,  58317,  72102,  91375,
                         104652, 115380, 132165, 143932, 159870, 174597};

} // namespace

// Slots run in the order of declaration, each _data slot just ahead of its test.
class TestDiscId : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The expected ids come from referenceId(), which runs python3, so the tool is asked for once
    // before the tests start.
    void initTestCase() { ZRV_REQUIRE_TOOL(QStringLiteral("python3")); }
    // QtTest calls this after each test function and each data row, failed ones included. The
    // openers set below capture local variables by reference, so they must not stay installed once
    // the test has returned.
    void cleanup()
    {
        platform::setCdDriveOpener({});
        platform::setCdDriveLister({});
    }

    void discIds_data();
    void discIds();
    void refusedTocs_data();
    void refusedTocs();
    void offsetsAndLengths();
    void tocTexts();
    void readsThroughTheDrive();
    void driveFailures();
    void toolMatchesReference();
};

void TestDiscId::discIds_data()
{
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<int>("leadOut");
    QTest::addColumn<QList<int>>("dataTracks");
    // What the id must be computed from (the published algorithm's input).
    QTest::addColumn<int>("expectLast");
    QTest::addColumn<int>("expectLeadOut");

    QTest::newRow("12 audio tracks") << kTwelve << 267257 << QList<int>{} << 12 << 267257;
    // The shortest table: lead-out, one offset and 98 zeros. It shows that unused places are
    // hashed as zeros and not left out.
    QTest::newRow("one track") << QList<int>{150} << 20000 << QList<int>{} << 1 << 20000;
    // Ten audio tracks followed by one that starts at 200000 and is marked as data in the row
    // below.
    QList<int> enhanced = kTwelve.mid(0, 10);
    enhanced << 200000;
    // The id covers the audio part alone. Track 11 is left out, and the lead-out becomes 200000 -
    // 11400 = 188600 instead of the disc's real end at 267257.
    QTest::newRow("enhanced CD, data track 11")
        << enhanced << 267257 << QList<int>{11} << 10 << 200000 - 11400;
}

void TestDiscId::discIds()
{
    QFETCH(QList<int>, offsets);
    QFETCH(int, leadOut);
    QFETCH(QList<int>, dataTracks);
    QFETCH(int, expectLast);
    QFETCH(int, expectLeadOut);

    TDiscId disc;
    QVERIFY(disc.ReadToc(makeToc(1, offsets, leadOut, dataTracks)));
    QCOMPARE(disc.GetLastTrackNum(), expectLast);
    QCOMPARE(disc.GetLeadOut(), expectLeadOut);
    const QString id = disc.GetId();
    // SHA-1 gives 20 bytes, which Base64 writes as 27 characters and one "=" of padding. With the
    // replaced alphabet that padding is the "-" expected at the end.
    QCOMPARE(id.size(), 28);
    QVERIFY(id.endsWith(QLatin1Char('-')));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9._-]{28}$")).match(id).hasMatch());
    // The reference gets the reduced values, with mid() cutting off the data track. The id
    // therefore matches only if ReadToc made the same reduction.
    QCOMPARE(id, referenceId(1, expectLast, expectLeadOut, offsets.mid(0, expectLast)));
    // The same TOC always gives the same id.
    TDiscId again;
    QVERIFY(again.ReadToc(makeToc(1, offsets, leadOut, dataTracks)));
    QCOMPARE(again.GetId(), id);
}

void TestDiscId::refusedTocs_data()
{
    // The TOC is built from first and last instead of an offset list, so that track numbers
    // outside 1 to 99 can be set.
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("allData");
    QTest::addColumn<QString>("message");
    QTest::newRow("first 0") << 0 << 5 << false
                             << "Invalid CD TOC - first track number must be 1 or higher";
    QTest::newRow("last 100") << 1 << 100 << false
                              << "Invalid CD TOC - last track number must be 99 or lower";
    // Both tracks carry the data bit, so the numbers are valid and the refusal depends on the
    // control field.
    QTest::newRow("data only") << 1 << 2 << true << "No actual audio tracks on disc: CDROM or DVD?";
}

void TestDiscId::refusedTocs()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, allData);
    QFETCH(QString, message);
    platform::CdToc toc;
    toc.firstTrack = first;
    toc.lastTrack = last;
    // The announced range may be invalid, the array index must not be: for first = 0 the loop
    // starts at 1, since t - 1 would be -1, and for last = 100 it stops at 99.
    for (int t = std::max(first, 1); t <= std::min(last, 99); ++t)
        toc.entries[size_t(t - 1)] = {quint8(allData ? platform::kCdControlDataTrack : 0),
                                      quint8(t), t * 1000};
    TDiscId disc;
    QVERIFY(!disc.ReadToc(toc));
    QCOMPARE(disc.ErrorMsg, message);
    // After a refusal the object holds no disc: the id is empty and the numbers read -1, so a
    // caller who overlooks the return value does not get figures from the rejected TOC.
    QCOMPARE(disc.GetId(), QString());
    QCOMPARE(disc.GetFirstTrackNum(), -1);
    QCOMPARE(disc.GetTrackLength(1), -1);
}

void TestDiscId::offsetsAndLengths()
{
    TDiscId disc;
    // Track 1 at address 0 or below counts from 150; the lead-out before track
    // 3's start drops track 3.
    platform::CdToc toc = makeToc(1, {150, 10150, 30150}, 25150);
    // Replaces the address 0 that makeToc worked out. Adding 150 to -5 would give 145, but the
    // offset is expected to be 150.
    toc.entries[0].address = -5;
    QVERIFY(disc.ReadToc(toc));
    QCOMPARE(disc.GetTrackOffset(1), 150);
    QCOMPARE(disc.GetLastTrackNum(), 2);
    // The raw array holds 0 for the dropped track, while GetTrackOffset(3) further down answers -1
    // because 3 is now out of range.
    QCOMPARE(disc.TrackOffsets[3], 0);
    // The new lead-out is reckoned from the start of the dropped track, 30150 - 11400 = 18750, and
    // not from the 25150 that the TOC gave.
    QCOMPARE(disc.GetLeadOut(), 30150 - 11400);
    // A length runs to the start of the next track: 10150 - 150 = 10000.
    QCOMPARE(disc.GetTrackLength(1), 10000);
    // The last remaining track has no successor, so it runs to the corrected lead-out: 18750 -
    // 10150 = 8600.
    QCOMPARE(disc.GetTrackLength(2), 30150 - 11400 - 10150);
    QCOMPARE(disc.GetTrackOffset(0), -1);
    QCOMPARE(disc.GetTrackOffset(3), -1);
    QCOMPARE(disc.GetTrackLength(3), -1);
}

void TestDiscId::tocTexts()
{
    TDiscId disc;
    QVERIFY(disc.ReadToc(makeToc(1, kTwelve, 267257)));
    const QString toc = DiscIdTocText(disc);
    const QString ms = DiscIdTocMicrosoftText(disc);
    // The numbers are upper-case hex: 96 is 150 and 58EF is 22767, the first two offsets. One more
    // 96 stands in front of them.
    QVERIFY(toc.startsWith(QStringLiteral("96 96 58EF ")));
    // 413F9 is 267257, so the lead-out closes the list here, although the disc id takes it first.
    QVERIFY(toc.endsWith(QStringLiteral(" 413F9")));
    // This form begins with the number of tracks, C for 12, followed directly by the first offset.
    QVERIFY(ms.startsWith(QStringLiteral("C 96 ")));
    // Both forms come to 14 fields: one leading field, twelve offsets and the lead-out.
    QCOMPARE(ms.split(QLatin1Char(' ')).size(), 1 + 12 + 1);
    QCOMPARE(toc.split(QLatin1Char(' ')).size(), 1 + 12 + 1);
}

void TestDiscId::readsThroughTheDrive()
{
    int reads = 0;
    QString opened;
    // Opening creates a new drive, but the count lives outside it. Two readings are therefore
    // counted whether they use one drive or two.
    platform::setCdDriveOpener([&](const QString &device) -> std::unique_ptr<platform::CdDrive> {
        opened = device;
        return std::make_unique<FakeDrive>(makeToc(1, kTwelve, 267257), &reads);
    });
    platform::setCdDriveLister([] { return QStringList{QStringLiteral("/dev/sr0")}; });
    QCOMPARE(GetCDDrives(), QStringList{QStringLiteral("/dev/sr0")});

    QString toc, ms, id;
    QVERIFY(GetTOCAndDiscID(QStringLiteral("/dev/sr0"), toc, ms, id));
    // The opener must be given the caller's device path unchanged.
    QCOMPARE(opened, QStringLiteral("/dev/sr0"));
    QCOMPARE(reads, 2); // the second reading is the one used
    // Compared with the reference rather than the format alone, so a mix-up of the three output
    // texts would show.
    QCOMPARE(id, referenceId(1, 12, 267257, kTwelve));
    QVERIFY(toc.startsWith(QStringLiteral("96 ")));
    QVERIFY(ms.startsWith(QStringLiteral("C ")));
}

void TestDiscId::driveFailures()
{
    // An empty pointer is how an opener reports that the device could not be opened.
    platform::setCdDriveOpener(
        [](const QString &) { return std::unique_ptr<platform::CdDrive>(); });
    TDiscId disc;
    QVERIFY(!disc.Read(QStringLiteral("/dev/sr9")));
    QCOMPARE(disc.ErrorMsg, QStringLiteral("Cannot open the CD audio device '/dev/sr9'"));

    int reads = 0;
    // Now the opening succeeds and the reading fails, which has to lead to a different message.
    platform::setCdDriveOpener([&](const QString &) -> std::unique_ptr<platform::CdDrive> {
        return std::make_unique<FakeDrive>(std::nullopt, &reads);
    });
    QVERIFY(!disc.Read(QStringLiteral("/dev/sr0")));
    // The same object is used again, so this also shows that the message of the earlier failure is
    // replaced.
    QCOMPARE(disc.ErrorMsg, QStringLiteral("Error while reading the CD TOC"));

    // The texts start out filled, because empty ones would not show whether the failed call had
    // cleared them.
    QString toc = QStringLiteral("x"), ms = QStringLiteral("x"), id = QStringLiteral("x");
    QVERIFY(!GetTOCAndDiscID(QStringLiteral("/dev/sr0"), toc, ms, id));
    QVERIFY(toc.isEmpty() && ms.isEmpty() && id.isEmpty());
    // A real device path that is not a drive is refused quietly.
    platform::setCdDriveOpener({});
    QVERIFY(!disc.Read(QStringLiteral("/nonexistent/sr0")));
}

void TestDiscId::toolMatchesReference()
{
    // The tool takes first, last, lead-out and then the offsets, the same order as the reference
    // script.
    QStringList args{QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("267257")};
    for (int o : kTwelve)
        args << QString::number(o);
    ToolResult r = runTool(builtProgram(QStringLiteral("zrv-discid")), args);
    // The tool's error output is used as the failure message, so a crash or a usage error can be
    // read in the test log.
    QVERIFY2(r.ok(), r.err.constData());
    // Output that is not JSON gives an empty object, and the comparisons below then fail on
    // missing values.
    QJsonObject out = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(out.value(QStringLiteral("discid")).toString(), referenceId(1, 12, 267257, kTwelve));
    QVERIFY(out.value(QStringLiteral("toc")).toString().startsWith(QStringLiteral("96 ")));
    QVERIFY(out.value(QStringLiteral("toc_microsoft")).toString().startsWith(QStringLiteral("C ")));

    // With a data track after ten audio tracks.
    args = QStringList{QStringLiteral("1"), QStringLiteral("11"), QStringLiteral("267257")};
    // Ten offsets plus the one added below make the 11 tracks announced in the second argument.
    for (int i = 0; i < 10; ++i)
        args << QString::number(kTwelve[i]);
    // The "d" after the number marks the track as data, the command line's counterpart of the
    // control bit.
    args << QStringLiteral("200000d");
    r = runTool(builtProgram(QStringLiteral("zrv-discid")), args);
    QVERIFY2(r.ok(), r.err.constData());
    out = QJsonDocument::fromJson(r.out).object();
    QCOMPARE(out.value(QStringLiteral("last")).toInt(), 10);
    // Same reduction as in the enhanced CD row of discIds: ten tracks and a lead-out at 188600.
    QCOMPARE(out.value(QStringLiteral("discid")).toString(),
             referenceId(1, 10, 200000 - 11400, kTwelve.mid(0, 10)));

    // The second argument is not a number, and the tool must answer with exit code 2 rather than
    // an id.
    r = runTool(builtProgram(QStringLiteral("zrv-discid")),
                {QStringLiteral("1"), QStringLiteral("x")});
    QCOMPARE(r.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestDiscId)
#include "tst_discid.moc"
