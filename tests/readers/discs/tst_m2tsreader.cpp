/*
 * Checks how TM2TSReader picks an audio stream, measures its duration and takes its payload out of
 * 192-byte transport packets. Two tests run real ffmpeg output through the reader. The others join
 * hand-made packets: a PAT and PMT that announce the streams, followed by PES packets with chosen
 * PIDs and time stamps. Such a stream goes through a temporary file into Open or OpenWindow, and
 * the extract calls work on whatever the last successful open found.
 */
#include "readers/discs/uM2TSReader.h"
#include "support/DiscFixtures.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using discfix::tsPat;
using discfix::tsPes;
using discfix::tsPmt;
using discfix::TsStream;
using testsupport::readFile;

namespace {

constexpr int kPmtPid = 0x100;

// PAT and PMT take one 192-byte packet each for the short stream lists used here, which the
// 576-byte test relies on.
QByteArray header(const QList<TsStream> &streams)
{
    return tsPat(kPmtPid) + tsPmt(kPmtPid, streams);
}

QByteArray nullPackets(int count)
{
    QByteArray out;
    // PID 0x1FFF marks null packets, which carry no stream. The 184 payload bytes and a 4-byte
    // header make 188, and the 4-byte BDAV prefix brings the packet to 192.
    const QByteArray one = discfix::tsPacket(0x1FFF, false, QByteArray(184, char(0xFF)));
    out.reserve(qint64(count) * 192);
    for (int i = 0; i < count; ++i)
        out += one;
    return out;
}

// ffprobe writes the duration as a JSON string. If the run fails, the missing keys fall through to
// an empty string and 0.0, which the caller's tolerance check then rejects. The format is given by
// name because raw streams have no container to detect.
double probeDuration(const QString &path, const QString &format)
{
    const auto p = testsupport::runTool(u"ffprobe"_s,
                                        {u"-v"_s, u"error"_s, u"-f"_s, format, u"-show_entries"_s,
                                         u"format=duration"_s, u"-of"_s, u"json"_s, path});
    return QJsonDocument::fromJson(p.out)
        .object()
        .value(u"format"_s)
        .toObject()
        .value(u"duration"_s)
        .toString()
        .toDouble();
}

} // namespace

class TestM2TSReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ffmpegAC3Stream();
    void ffmpegTrueHDStream();
    void streamChoice_data();
    void streamChoice();
    void codecNames_data();
    void codecNames();
    void ptsWrap();
    void headAndTailScan();
    void smallestWindow();
    void windowInsideLargerFile();
    void trueHDAndAC3PartsSeparated();
    void notATransportStream();

private:
    QString ffmpegStream(const QString &name, const QStringList &codecArgs);
    discfix::FixtureDir tmp;
};

void TestM2TSReader::initTestCase()
{
    // Tools are not asked for here but in the two tests that run them, so the hand-made streams
    // don't depend on ffmpeg.
    QVERIFY(tmp.isValid());
}

QString TestM2TSReader::ffmpegStream(const QString &name, const QStringList &codecArgs)
{
    const QString out = tmp.filePath(name);
    QStringList args = {u"-hide_banner"_s, u"-loglevel"_s,
                        u"error"_s,        u"-y"_s,
                        u"-f"_s,           u"lavfi"_s,
                        u"-i"_s,           u"sine=frequency=440:duration=10:sample_rate=48000"_s,
                        u"-ac"_s,          u"2"_s};
    // The m2ts mode makes ffmpeg write 192-byte packets with the 4-byte prefix in place of plain
    // 188-byte ones.
    args << codecArgs << u"-f"_s << u"mpegts"_s << u"-mpegts_m2ts_mode"_s << u"1"_s << out;
    const auto r = testsupport::runTool(u"ffmpeg"_s, args);
    if (!r.ok())
        qWarning() << r.err;
    return out;
}

void TestM2TSReader::ffmpegAC3Stream()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    const QString path = ffmpegStream(u"ac3.m2ts"_s, {u"-c:a"_s, u"ac3"_s});
    TM2TSReader r;
    QVERIFY(r.Open(path));
    QCOMPARE(r.StreamType(), quint8(0x81));
    QCOMPARE(r.CodecName(), u"AC-3"_s);
    QVERIFY(r.IsPlayable());
    // An exact 10 s can't be expected: an AC-3 frame holds 1536 samples, or 32 ms at 48 kHz, and
    // 480000 samples are 312.5 frames.
    QVERIFY2(qAbs(r.DurationSec() - 10.0) <= 0.1, qPrintable(QString::number(r.DurationSec())));
    QByteArray thd;
    // The stream is plain AC-3, so asking for TrueHD must fail without hindering the AC-3
    // extraction that follows.
    QVERIFY(!r.ExtractTrueHD(thd));
    QByteArray ac3;
    QVERIFY(r.ExtractAC3Core(ac3));
    QCOMPARE(ac3.left(2), QByteArray("\x0b\x77"));
    const double seconds = probeDuration(tmp.write(u"out.ac3"_s, ac3), u"ac3"_s);
    QVERIFY2(qAbs(seconds - 10.0) <= 0.1, qPrintable(QString::number(seconds)));
}

void TestM2TSReader::ffmpegTrueHDStream()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    const QString path =
        ffmpegStream(u"thd.m2ts"_s, {u"-c:a"_s, u"truehd"_s, u"-strict"_s, u"-2"_s});
    TM2TSReader r;
    QVERIFY(r.Open(path));
    QCOMPARE(r.CodecName(), u"Dolby TrueHD"_s);
    QVERIFY(r.IsPlayable());
    QVERIFY(qAbs(r.DurationSec() - 10.0) <= 0.1);
    QByteArray thd;
    QVERIFY(r.ExtractTrueHD(thd));
    // TrueHD has its sync word at offset 4 like MLP, but it ends in BA where MLP has BB.
    QCOMPARE(thd.mid(4, 4), QByteArray("\xf8\x72\x6f\xba"));
    const auto p = testsupport::runTool(u"ffprobe"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"truehd"_s,
                                                       u"-show_streams"_s, u"-of"_s, u"json"_s,
                                                       tmp.write(u"out.thd"_s, thd)});
    QVERIFY2(p.ok(), p.err.constData());
    const QJsonObject stream =
        QJsonDocument::fromJson(p.out).object().value(u"streams"_s).toArray().at(0).toObject();
    QCOMPARE(stream.value(u"codec_name"_s).toString(), u"truehd"_s);
    QCOMPARE(stream.value(u"sample_rate"_s).toString(), u"48000"_s);
    QCOMPARE(stream.value(u"channels"_s).toInt(), 2);
}

// PIDs count up from 0x1100 in list order, so 0x1101 means that the second stream won. The rows
// fix the ranking (TrueHD before AC-3, LPCM before DTS), the first of two equals, and that a
// stream can be chosen without being playable.
void TestM2TSReader::streamChoice_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("playable");
    QTest::newRow("AC-3 then TrueHD") << QList<int>{0x81, 0x83} << 0x1101 << 0x83 << true;
    QTest::newRow("two AC-3 keep the first") << QList<int>{0x81, 0x81} << 0x1100 << 0x81 << true;
    QTest::newRow("only DTS-HD MA") << QList<int>{0x86} << 0x1100 << 0x86 << false;
    QTest::newRow("video then E-AC-3") << QList<int>{0x1B, 0x84} << 0x1101 << 0x84 << false;
    QTest::newRow("LPCM over DTS") << QList<int>{0x82, 0x80} << 0x1101 << 0x80 << false;
}

void TestM2TSReader::streamChoice()
{
    QFETCH(QList<int>, types);
    QList<TsStream> streams;
    for (int i = 0; i < types.size(); ++i)
        streams.append({quint8(types[i]), 0x1100 + i});
    QFETCH(int, pid);
    // Data is put on the expected PID alone; the choice itself has to come from the types in the
    // PMT.
    const QByteArray ts = header(streams) + tsPes(pid, 0xBD, -1, 900, QByteArray(100, 'a'));
    TM2TSReader r;
    QVERIFY(r.Open(tmp.write(u"choice.m2ts"_s, ts)));
    QTEST(r.AudioPID(), "pid");
    QTEST(int(r.StreamType()), "type");
    QTEST(r.IsPlayable(), "playable");
}

void TestM2TSReader::codecNames_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::newRow("80") << 0x80 << u"LPCM"_s;
    QTest::newRow("84") << 0x84 << u"E-AC-3"_s;
    QTest::newRow("86") << 0x86 << u"DTS-HD MA"_s;
    QTest::newRow("A1") << 0xA1 << u"E-AC-3 (secondary)"_s;
    QTest::newRow("A2") << 0xA2 << u"DTS Express"_s;
    // Types without a known name are shown as two upper-case hex digits after a dollar sign.
    QTest::newRow("90") << 0x90 << u"type $90"_s;
    QTest::newRow("AB") << 0xAB << u"type $AB"_s;
}

void TestM2TSReader::codecNames()
{
    QFETCH(int, type);
    QTEST(TM2TSReader::CodecNameOf(quint8(type)), "name");
}

void TestM2TSReader::ptsWrap()
{
    // PTS values have 33 bits and start again at 0. From wrap - 90000 to 45000 is 90000 + 45000 =
    // 135000 ticks, or 1.5 s; a plain subtraction would come out negative.
    const qint64 wrap = qint64(1) << 33;
    const QByteArray ts = header({{0x81, 0x1100}}) +
                          tsPes(0x1100, 0xBD, -1, wrap - 90000, QByteArray(50, 'a')) +
                          tsPes(0x1100, 0xBD, -1, 45000, QByteArray(50, 'b'));
    TM2TSReader r;
    QVERIFY(r.Open(tmp.write(u"wrap.m2ts"_s, ts)));
    QCOMPARE(r.DurationSec(), 1.5);
}

void TestM2TSReader::headAndTailScan()
{
    // More than 4 MiB: the last PTS comes from the tail read, and its packet is the
    // window's very last one.
    const QByteArray ts = header({{0x81, 0x1100}}) +
                          tsPes(0x1100, 0xBD, -1, 1000, QByteArray(50, 'a')) + nullPackets(27000) +
                          tsPes(0x1100, 0xBD, -1, 1000 + 7 * 90000, QByteArray(50, 'b'));
    // 27000 null packets alone are 5,184,000 bytes, above the 4,194,304 of 4 MiB. Keep this margin
    // if the scan size changes, or the tail read is no longer tested.
    QVERIFY(ts.size() > 4 * 1024 * 1024);
    TM2TSReader r;
    QVERIFY(r.Open(tmp.write(u"long.m2ts"_s, ts)));
    QCOMPARE(r.DurationSec(), 7.0);
}

void TestM2TSReader::smallestWindow()
{
    const QByteArray ts = header({{0x81, 0x1100}}) + tsPes(0x1100, 0xBD, -1, 0, "x");
    // Three packets of 192 bytes: PAT, PMT and one PES.
    QCOMPARE(ts.size(), 576);
    TM2TSReader r;
    QVERIFY(r.Open(tmp.write(u"576.m2ts"_s, ts)));
    QVERIFY(!r.Open(tmp.write(u"575.m2ts"_s, ts.left(575))));
    // The same reader had found a stream before, so -1 shows that a failed Open drops the earlier
    // result.
    QCOMPARE(r.AudioPID(), -1);
}

void TestM2TSReader::windowInsideLargerFile()
{
    const QByteArray stream = header({{0x81, 0x1100}}) +
                              tsPes(0x1100, 0xBD, -1, 0, QByteArray(400, 'a')) +
                              tsPes(0x1100, 0xBD, -1, 2 * 90000, QByteArray(400, 'b'));
    // The filler is made of 0x47, the transport sync byte, so finding that byte is not enough to
    // accept the file. Offset 1000 is no multiple of 192 either, so packets must be counted from
    // the start of the window.
    const QString path =
        tmp.write(u"window.img"_s, QByteArray(1000, char(0x47)) + stream + QByteArray(5000, 'z'));
    TM2TSReader r;
    QVERIFY(!r.Open(path));
    QVERIFY(r.OpenWindow(path, 1000, stream.size()));
    QCOMPARE(r.DurationSec(), 2.0);
    QByteArray ac3;
    QVERIFY(r.ExtractAC3Core(ac3));
    // 400 bytes don't fit in two payloads of 184, so the parts have to be joined across packets,
    // with headers and stuffing left out.
    QCOMPARE(ac3, QByteArray(400, 'a') + QByteArray(400, 'b'));
}

void TestM2TSReader::trueHDAndAC3PartsSeparated()
{
    QByteArray thdPart, ac3Part, ts = header({{0x83, 0x1100}});
    for (int i = 0; i < 4; ++i) {
        const QByteArray t(300, char('A' + i)), a(200, char('a' + i));
        // Both parts share one PID and differ in the last id: 0x76 marks the AC-3 core and 0x72
        // the TrueHD data. Different lengths and letter case make a mix-up visible.
        ts += tsPes(0x1100, 0xFD, 0x76, 3000 * i, a) + tsPes(0x1100, 0xFD, 0x72, 3000 * i, t);
        thdPart += t;
        ac3Part += a;
    }
    TM2TSReader r;
    QVERIFY(r.Open(tmp.write(u"bd.m2ts"_s, ts)));
    QByteArray out;
    QVERIFY(r.ExtractAC3Core(out));
    QCOMPARE(out, ac3Part);
    // `out` still holds the AC-3 part, so the comparison also proves that an extract call replaces
    // the old content.
    QVERIFY(r.ExtractTrueHD(out));
    QCOMPARE(out, thdPart);
}

void TestM2TSReader::notATransportStream()
{
    testsupport::DebugLogCapture log;
    TM2TSReader r;
    QVERIFY(!r.Open(tmp.write(u"junk.m2ts"_s, QByteArray(5000, 'j'))));
    QVERIFY(log.contains(u"[M2TS] Not a BDAV transport stream: "_s));
    // The null packets bring this to four packets, above the 576-byte minimum, so the refusal is
    // due to the missing audio stream.
    QVERIFY(!r.Open(tmp.write(u"video.m2ts"_s, header({{0x1B, 0x1011}}) + nullPackets(2))));
    QVERIFY(log.contains(u"[M2TS] No audio stream found in PMT: "_s));
    QVERIFY(!r.Open(tmp.filePath(u"missing.m2ts"_s)));
    QByteArray out;
    QVERIFY(!r.ExtractAC3Core(out));
}

QTEST_GUILESS_MAIN(TestM2TSReader)
#include "tst_m2tsreader.moc"
