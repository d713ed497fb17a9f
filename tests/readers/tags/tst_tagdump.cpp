// zrv-tagdump on a corpus that ffmpeg and metaflac tag: what the tools wrote
// comes back, one JSON line per file.
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The first item of that name, ignoring case, as GetTag finds it.
QString firstValue(const QJsonObject &dump, const QString &name)
{
    // Walks the array in its stored order, so among repeated names the first one wins. A name that
    // isn't there gives an empty string, which a comparison can't tell from a tag with an empty
    // value.
    for (const QJsonValue &item : dump.value(u"tags"_s).toArray())
        if (item[u"name"_s].toString().compare(name, Qt::CaseInsensitive) == 0)
            return item[u"value"_s].toString();
    return {};
}

} // namespace

// The slots share one folder and depend on their order: initTestCase() makes the tone and the
// pictures, corpus() encodes the tagged files, and pictures() reads two of those. Running
// pictures() by itself stops at its check that the files exist.
class TestTagDump : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void corpus_data();
    void corpus();
    void pictures();
    void missingFile();

private:
    QJsonObject dumpOne(const QString &path, int *exitCode = nullptr);

    // Holds the sources, the encoded corpus and the pictures; it is removed along with the test
    // object, so files last from one slot to the next.
    QTemporaryDir m_dir;
    QString m_wav;
    // The picture files' bytes, kept to compare their size and SHA-1 with what the dump reports.
    QByteArray m_jpeg;
    QByteArray m_png;
};

// Runs the program on one path and parses its single output line. Anything but one line gives an
// empty object, on which the callers' comparisons then fail; the exit code is handed out before
// that check, so it is there in either case.
QJsonObject TestTagDump::dumpOne(const QString &path, int *exitCode)
{
    const auto result = testsupport::runTool(testsupport::builtProgram(u"zrv-tagdump"_s), {path});
    if (exitCode)
        *exitCode = result.exitCode;
    // Trimming takes off the newline that ends the last line; without it the split would add an
    // empty item and count two lines. No output at all splits into one empty line, which parses to
    // an empty object.
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    if (lines.size() != 1)
        return {};
    return QJsonDocument::fromJson(lines.first()).object();
}

void TestTagDump::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("ffprobe");
    ZRV_REQUIRE_TOOL("metaflac");
    QVERIFY(QFile::exists(testsupport::builtProgram(u"zrv-tagdump"_s)));
    QVERIFY(m_dir.isValid());
    m_wav = testsupport::makeToneWav(m_dir.path(), u"tone.wav"_s, 3);
    m_jpeg = testsupport::makePicture(m_dir.filePath(u"cover.jpg"_s), u"green"_s);
    m_png = testsupport::makePicture(m_dir.filePath(u"cover.png"_s), u"yellow"_s);
    QVERIFY(!m_wav.isEmpty() && !m_jpeg.isEmpty() && !m_png.isEmpty());
}

// Runs after initTestCase(), so the picture paths point at finished files. `codecArgs` is placed
// behind the tone's own `-i`, which makes a picture added there input 1; the two `-map` options
// then take both inputs.
void TestTagDump::corpus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("codecArgs");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hasTrack");
    const QString cover = m_dir.filePath(u"cover.jpg"_s);
    const QString png = m_dir.filePath(u"cover.png"_s);
    // Copying the video stream leaves the JPEG as it is, and pictures() relies on that when it
    // compares the hash.
    QTest::newRow("MP3") << u"a.mp3"_s
                         << QStringList{u"-i"_s,   cover,     u"-map"_s,           u"0"_s,
                                        u"-map"_s, u"1"_s,    u"-c:a"_s,           u"libmp3lame"_s,
                                        u"-c:v"_s, u"copy"_s, u"-id3v2_version"_s, u"3"_s}
                         << 4 << true;
    QTest::newRow("FLAC") << u"a.flac"_s << QStringList{u"-c:a"_s, u"flac"_s} << 2 << true;
    QTest::newRow("M4A")
        << u"a.m4a"_s << QStringList{u"-i"_s,   png,       u"-map"_s,           u"0"_s,
                                     u"-map"_s, u"1"_s,    u"-c:a"_s,           u"aac"_s,
                                     u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s}
        << 5 << true;
    QTest::newRow("Ogg Vorbis") << u"a.ogg"_s << QStringList{u"-c:a"_s, u"libvorbis"_s} << 7
                                << true;
    QTest::newRow("Opus") << u"a.opus"_s << QStringList{u"-c:a"_s, u"libopus"_s} << 6 << true;
    // ffmpeg writes no track number into RIFF INFO.
    QTest::newRow("WAV") << u"a.wav"_s << QStringList{} << 9 << false;
    QTest::newRow("WMA") << u"a.wma"_s << QStringList{u"-c:a"_s, u"wmav2"_s} << 0 << true;
    // APEv2 tags; the play time comes from the WavPack header.
    QTest::newRow("WavPack") << u"a.wv"_s << QStringList{u"-c:a"_s, u"wavpack"_s} << 17 << true;
}

void TestTagDump::corpus()
{
    QFETCH(QString, name);
    QFETCH(QStringList, codecArgs);
    QFETCH(int, type);
    QFETCH(bool, hasTrack);
    const QString path = m_dir.filePath(name);
    // The accented letter checks that text outside ASCII survives both the tag format and the
    // JSON. `4/9` has to come back as two tags, the number and the total.
    const QStringList meta = {
        u"-metadata"_s, u"artist=Dump Artist"_s, u"-metadata"_s, u"title=Dump Title \u00e9"_s,
        u"-metadata"_s, u"album=Dump Album"_s,   u"-metadata"_s, u"track=4/9"_s};
    QVERIFY(
        testsupport::runFfmpeg(QStringList{u"-i"_s, m_wav} + codecArgs + meta + QStringList{path}));

    // Starts at a value that isn't success, so an exit code that was never filled in can't pass.
    int exitCode = -1;
    const QJsonObject dump = dumpOne(path, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(dump.value(u"file"_s).toString(), path);
    // The default of -1 keeps a missing key from passing as 0, which is a proper value for both
    // the result and, in the WMA row, the type.
    QCOMPARE(dump.value(u"result"_s).toInt(-1), 0);
    QCOMPARE(dump.value(u"type"_s).toInt(-1), type);
    QCOMPARE(firstValue(dump, u"ARTIST"_s), u"Dump Artist"_s);
    QCOMPARE(firstValue(dump, u"TITLE"_s), u"Dump Title \u00e9"_s);
    QCOMPARE(firstValue(dump, u"ALBUM"_s), u"Dump Album"_s);
    if (hasTrack) {
        QCOMPARE(firstValue(dump, u"TRACKNUMBER"_s), u"4"_s);
        QCOMPARE(firstValue(dump, u"TOTALTRACKS"_s), u"9"_s);
    }

    const QJsonObject attributes = dump.value(u"attributes"_s).toObject();
    const double probed = testsupport::probeDuration(path);
    QVERIFY(probed > 0);
    const double playtime = attributes.value(u"playtime"_s).toDouble(-1);
    // Up to a second of difference is accepted, as the play time and ffprobe's figure needn't
    // treat encoder padding alike.
    QVERIFY2(qAbs(playtime - probed) <= 1.0,
             qPrintable(u"%1 s against ffprobe's %2 s"_s.arg(playtime).arg(probed)));
    QVERIFY(attributes.value(u"bitrate"_s).toInt() > 0);
    if (name.endsWith(u".wv"_s))
        QCOMPARE(attributes.value(u"streamheader"_s).toString(), u"wavpack"_s);
    // Only the presence of these keys is checked, since their values differ from format to format.
    for (const char *key :
         {"samplerate", "channels", "bitspersample", "samplecount", "streamheader"})
        QVERIFY2(attributes.contains(QLatin1StringView(key)), key);
}

void TestTagDump::pictures()
{
    // Written by corpus(): the MP3 carries the JPEG, the FLAC gets the PNG here.
    const QString mp3 = m_dir.filePath(u"a.mp3"_s);
    const QString flac = m_dir.filePath(u"a.flac"_s);
    QVERIFY(QFile::exists(mp3) && QFile::exists(flac));
    // metaflac changes the file in place, so from here on the FLAC differs from what corpus()
    // wrote.
    const auto r = testsupport::runTool(
        u"metaflac"_s, {u"--import-picture-from="_s + m_dir.filePath(u"cover.png"_s), flac});
    QVERIFY2(r.ok(), r.err.constData());

    const QJsonArray mp3Pictures = dumpOne(mp3).value(u"pictures"_s).toArray();
    QCOMPARE(mp3Pictures.size(), 1);
    QCOMPARE(mp3Pictures[0][u"format"_s].toString(), u"jpeg"_s);
    QCOMPARE(mp3Pictures[0][u"size"_s].toInt(), m_jpeg.size());
    QCOMPARE(mp3Pictures[0][u"sha1"_s].toString().toLatin1(), testsupport::sha1Hex(m_jpeg));

    const QJsonArray flacPictures = dumpOne(flac).value(u"pictures"_s).toArray();
    QCOMPARE(flacPictures.size(), 1);
    const QJsonObject picture = flacPictures[0].toObject();
    // Type 3 is the front cover, which metaflac uses when no type is given.
    QCOMPARE(picture[u"type"_s].toInt(), 3);
    QCOMPARE(picture[u"format"_s].toString(), u"png"_s);
    QCOMPARE(picture[u"width"_s].toInt(), 16);
    QCOMPARE(picture[u"height"_s].toInt(), 16);
    QCOMPARE(picture[u"sha1"_s].toString().toLatin1(), testsupport::sha1Hex(m_png));
}

// One good path and one missing path in a single run: the missing file still gets its line, in the
// order of the arguments, and the exit code tells that something failed.
void TestTagDump::missingFile()
{
    const QString missing = m_dir.filePath(u"none.mp3"_s);
    const auto result =
        testsupport::runTool(testsupport::builtProgram(u"zrv-tagdump"_s), {m_wav, missing});
    QCOMPARE(result.exitCode, 1);
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(second.value(u"file"_s).toString(), missing);
    QCOMPARE(second.value(u"result"_s).toInt(), 5);
    // A key that is absent would give an undefined value, for which isNull() is false, so the dump
    // has to write an explicit null here.
    QVERIFY(second.value(u"type"_s).isNull());
    QVERIFY(second.value(u"tags"_s).toArray().isEmpty());
}

QTEST_GUILESS_MAIN(TestTagDump)
#include "tst_tagdump.moc"
