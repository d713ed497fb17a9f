// Files under audio extensions that hold no stream of their kind, or only the start of one:
// the audio-folder importer passes them over and counts them, and a cut file plays as long
// as what it still holds.

#include "import/uImport_MP3s.h"

#include "support/AudioFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Random bytes that hold every byte value, MPEG and ADTS sync bytes among them.
QByteArray randomBytes(quint32 seed, int size)
{
    // A fixed seed gives the same bytes in each run, so a failing row can be repeated.
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random.bounded(256));
    // The positions are drawn from the size, so the size must be above zero.
    for (int value = 0; value < 256; ++value)
        bytes[int(random.bounded(quint32(size)))] = char(value);
    return bytes;
}

// A small GIF image: header, screen, a two-colour table, one 1x1 image and the trailer.
QByteArray gifBytes()
{
    return QByteArray::fromHex("474946383961010001008000000000" // header, screen, flags
                               "ffffff"                         // colour 1
                               "2c00000000010001000002024401003b");
}

// The list is built once, on the first call, and then shared by reference. The entries keep their
// dot, so a file name is made by plain joining.
const QStringList &audioExtensions()
{
    static const QStringList list{
        u".mp3"_s, u".mp2"_s, u".mp1"_s, u".flac"_s, u".ogg"_s, u".oga"_s, u".opus"_s,
        u".m4a"_s, u".wma"_s, u".wav"_s, u".aiff"_s, u".ape"_s, u".wv"_s,  u".mpc"_s,
        u".tta"_s, u".ofr"_s, u".ac3"_s, u".aac"_s,  u".dsf"_s, u".dff"_s, u".m2ts"_s};
    return list;
}

// A 15-second tone encoded by ffmpeg with `codec`.
QString encodeTone(const QString &path, const QStringList &codec, double seconds = 15.0)
{
    // A failed encoding gives an empty string, which callers must check before they read the file.
    return audiofix::makeTone(path, seconds, 44100, codec) ? path : QString();
}

// Extensions not named here get 16-bit PCM, which suits .wav. The fixed 128 kbit/s makes sizes
// predictable: 15 seconds come to about 240,000 bytes, so 4 KB of such a file is about a quarter
// of a second.
QStringList codecFor(const QString &ext)
{
    if (ext == u".flac")
        return {u"-c:a"_s, u"flac"_s};
    if (ext == u".mp3")
        return {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s};
    if (ext == u".wma")
        return {u"-c:a"_s, u"wmav2"_s, u"-b:a"_s, u"128k"_s};
    return {u"-c:a"_s, u"pcm_s16le"_s};
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestImportStreams : public QObject
{
    Q_OBJECT

private slots:
    void notAStreamOfItsKind_data();
    void notAStreamOfItsKind();
    void cutFilesPlayWhatTheyHold_data();
    void cutFilesPlayWhatTheyHold();
    void headlessRunCountsWhatItPassesOver();
};

void TestImportStreams::notAStreamOfItsKind_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    // Twelve files for each of the 21 extensions. The size varies with the seed: seed 1 gives 4096
    // + 5273 = 9369 bytes, while seed 12 wraps round at 60000 and gives 4096 + 3276 = 7372. The
    // random seed adds only the length of the extension, so .mp3 and .ogg get the same noise.
    for (const QString &ext : audioExtensions())
        for (quint32 seed = 1; seed <= 12; ++seed)
            QTest::addRow("random %s %u", qPrintable(ext), seed)
                << u"01 Noise"_s + ext
                << randomBytes(seed * 7919u + quint32(ext.size()),
                               int(4096 + (seed * 5273u) % 60000));
    QTest::newRow("gif as ogg") << u"01 Picture.ogg"_s << gifBytes();
    QTest::newRow("gif as mp3") << u"01 Picture.mp3"_s << gifBytes();
    QTest::newRow("page as flac") << u"01 Page.flac"_s
                                  << QByteArray("<!DOCTYPE html><html><body>404</body></html>");
    // The length is passed in because the bytes contain zeros, at the first of which a plain C
    // string would end. The RIFF row below needs it for the same reason.
    QTest::newRow("tag without audio") << u"01 Tag.mp3"_s
                                       << QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0A"
                                                     "TIT2\x00\x00\x00\x02\x00\x00\x00X",
                                                     21) +
                                              QByteArray(512, '\0');
    QTest::newRow("flac marker only") << u"01 Marker.flac"_s << QByteArray("fLaC");
    QTest::newRow("riff without data")
        << u"01 Header.wav"_s << QByteArray("RIFF\x04\x00\x00\x00WAVE", 12) + randomBytes(3, 2000);
}

void TestImportStreams::notAStreamOfItsKind()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(testsupport::writeFile(path, bytes));
    QString why;
    const auto track = TZRVImporter_MP3s::ProcessFile(path, &why);
    // The message reads the length only if there is a track, since on success there is none.
    QVERIFY2(!track, qPrintable(u"a track of %1 s"_s.arg(track ? track->DurationSec : 0)));
    QVERIFY(!why.isEmpty());
}

void TestImportStreams::cutFilesPlayWhatTheyHold_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<qint64>("keep"); // bytes kept; 0 keeps all, below 0 keeps that share
    QTest::addColumn<int>("lowest");  // seconds, or -1 for no track
    QTest::addColumn<int>("highest");
    // Half of a 15-second file is about 7.5 seconds; the range of 6 to 9 leaves room for headers
    // and for bit rates that vary. Even one channel of 16-bit sound at 44,100 Hz takes 88,200
    // bytes a second, so the first 4 KB of the .wav hold less than a twentieth of a second and
    // must give no track.
    for (const QString &ext : {u".flac"_s, u".mp3"_s, u".wma"_s, u".wav"_s}) {
        QTest::addRow("%s whole", qPrintable(ext)) << ext << qint64(0) << 15 << 15;
        QTest::addRow("%s first 4 KB", qPrintable(ext)) << ext << qint64(4096) << -1 << -1;
        QTest::addRow("%s first half", qPrintable(ext)) << ext << qint64(-50) << 6 << 9;
    }
    QTest::newRow(".mp3 first 3000 bytes") << u".mp3"_s << qint64(3000) << -1 << -1;
}

void TestImportStreams::cutFilesPlayWhatTheyHold()
{
    QFETCH(QString, ext);
    QFETCH(qint64, keep);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    QTemporaryDir dir;
    const QString whole = encodeTone(dir.filePath(u"whole"_s + ext), codecFor(ext));
    QVERIFY2(!whole.isEmpty(), "ffmpeg could not encode the tone");
    QByteArray bytes = fileBytes(whole);
    // A negative value is a percentage: -50 on a file of 240,000 bytes leaves 120,000. Zero meets
    // neither branch, and the file stays whole.
    if (keep > 0)
        bytes.truncate(keep);
    else if (keep < 0)
        bytes.truncate(bytes.size() * -keep / 100);
    // The cut goes into a file of its own, and the importer is given that one, so the whole file
    // plays no part in the result.
    const QString cut = dir.filePath(u"01 Tone"_s + ext);
    QVERIFY(testsupport::writeFile(cut, bytes));
    QString why;
    const auto track = TZRVImporter_MP3s::ProcessFile(cut, &why);
    // A lowest of -1 stands for no track. This branch returns, so the code below can rely on a
    // track being expected.
    if (lowest < 0) {
        QVERIFY2(!track, qPrintable(u"a track of %1 s"_s.arg(track ? track->DurationSec : 0)));
        QVERIFY(!why.isEmpty());
        return;
    }
    QVERIFY2(track, qPrintable(why));
    QVERIFY2(track->DurationSec >= lowest && track->DurationSec <= highest,
             qPrintable(u"%1 s"_s.arg(track->DurationSec)));
}

// Runs the importer as a separate program on a folder with one good track among many bad files,
// then checks the counts it prints against those files and the catalogue it wrote.
void TestImportStreams::headlessRunCountsWhatItPassesOver()
{
    QTemporaryDir dir;
    const QString album = dir.filePath(u"Night Ferry - Harbour Lights"_s);
    QVERIFY(QDir().mkpath(album));
    QVERIFY(!encodeTone(album + u"/01 Tide.mp3"_s, codecFor(u".mp3"_s), 3).isEmpty());
    // The start of a second track with the first one's tags.
    QVERIFY(testsupport::writeFile(album + u"/02 Tide cut.mp3"_s,
                                   fileBytes(album + u"/01 Tide.mp3"_s).left(3000)));
    int junk = 0;
    for (const QString &ext : audioExtensions()) {
        // The counter starts at 1 and 10 is added, so the 21 names run from "11 Noise" to "31
        // Noise" and do not collide with tracks 01 and 02 or picture 99.
        ++junk;
        QVERIFY(testsupport::writeFile(album + u"/%1 Noise%2"_s.arg(junk + 10).arg(ext),
                                       randomBytes(quint32(junk), 20000)));
    }
    QVERIFY(testsupport::writeFile(album + u"/99 Picture.ogg"_s, gifBytes()));
    // With 21 noise files this comes to 23.
    const int passedOver = junk + 2; // the cut, the noise and the picture

    const QString tool = QCoreApplication::applicationDirPath() + u"/zrv-import"_s;
    const QString db = dir.filePath(u"c.db"_s);
    const auto run = testsupport::runTool(tool, {u"TZRVImporter_MP3s"_s, album, db, u"--create"_s});
    QVERIFY2(run.ok(), run.err.constData());
    QJsonObject done;
    // The tool prints one JSON object per line. Each line replaces the one before, so the check
    // below also requires that "done" comes last.
    for (const QByteArray &line : run.out.split('\n'))
        if (!line.trimmed().isEmpty())
            done = QJsonDocument::fromJson(line).object();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(done.value(u"releases"_s).toInt(), 1);
    QCOMPARE(done.value(u"tracks"_s).toInt(), 1);
    QCOMPARE(done.value(u"skipped"_s).toInt(), passedOver);
    // TrackLength is a fraction of a day, so multiplying by the 86,400 seconds of a day gives back
    // the 3 seconds of the tone. Rounding takes away the small error of the fraction.
    QCOMPARE(importfix::sqlRows(db, u"SELECT CAST(ROUND(TrackLength * 86400) AS INTEGER) "
                                    "FROM Tracks2"_s),
             QStringList{u"3"_s});
}

QTEST_GUILESS_MAIN(TestImportStreams)
#include "tst_importstreams.moc"
