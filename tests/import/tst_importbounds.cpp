// Sources at the edges, run headless through zrv-import: FIFOs, devices, huge sparse files,
// endless lines, links out of the chosen folder, names holding "|" and cue times beyond the
// file. Each run simply returns; its summary names what it passed over, its counts say
// what was stored and its exit status how it ended.

#include "import/uBoundedLines.h"
#include "import/uImport_MP3s.h"

#include "support/AudioFixtures.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Builds awkward sources in a temporary folder, hands them to the zrv-import program and judges
// the run by its exit status, its JSON events and the database it leaves. runImport starts the
// tool and parses its output into an ImportRun, which the tests compare with the expected counts
// and with parts of the expected messages. Two tests call the line reader and the path splitter
// directly, without the tool. Large inputs are sparse files, so they test size limits without
// filling the disk.
constexpr qint64 GB = qint64(1024) * 1024 * 1024;
// The first factor is a qint64, so products such as 300 * MB are computed in 64 bits; 3 * GB would
// not fit an int.
constexpr qint64 MB = qint64(1024) * 1024;

// The exit code starts at -1, so a run that was never filled in matches neither 0 nor 1, the two
// codes expected here.
struct ImportRun {
    int exitCode = -1;
    QList<QJsonObject> events;
    QByteArray err;
    // Without events this gives an empty object, so a lookup such as "event" yields an empty
    // string and the comparison fails cleanly.
    QJsonObject last() const { return events.isEmpty() ? QJsonObject() : events.last(); }
    // "item: message" of every skipped event.
    QStringList skipped() const
    {
        QStringList lines;
        for (const QJsonObject &e : events)
            if (e.value(u"event"_s).toString() == u"skipped")
                lines << e.value(u"item"_s).toString() + u": "_s + e.value(u"message"_s).toString();
        return lines;
    }
};

// The tool is looked up beside the test program. It reads its source in a process of its own, so a
// test sees just what a user of the command would: output, errors and status.
ImportRun runImport(const QString &className, const QString &source, const QString &db)
{
    const auto tool =
        testsupport::runTool(QCoreApplication::applicationDirPath() + u"/zrv-import"_s,
                             {className, source, db, u"--create"_s});
    ImportRun run;
    run.exitCode = tool.exitCode;
    run.err = tool.err;
    // The output holds one JSON object per line. The newline at its end leaves an empty piece,
    // which is skipped; a line that isn't JSON becomes an empty object and so has no event name.
    for (const QByteArray &line : tool.out.split('\n'))
        if (!line.trimmed().isEmpty())
            run.events << QJsonDocument::fromJson(line).object();
    return run;
}

// Used as the failure message, so that a failed check shows the exit code, the events and the
// error output of the run.
QString describe(const ImportRun &run)
{
    QString text = u"exit %1\n"_s.arg(run.exitCode);
    for (const QJsonObject &e : run.events)
        text += QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact)) + u'\n';
    return text + QString::fromUtf8(run.err);
}

bool makeFifo(const QString &path)
{
    // Opening a FIFO for reading normally blocks until a writer appears, and no test provides one.
    // An importer that simply opened it would never return.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A file of `size` bytes that takes no disk: `head` at its start, `tail` at its end, holes
// of zeros between.
bool makeSparse(const QString &path, qint64 size, const QByteArray &head = {},
                const QByteArray &tail = {})
{
    // `size` must be at least the length of head and tail together, or the resize would cut into
    // the head.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(head) != head.size())
        return false;
    // The file is first stretched to where the tail begins, then the tail is written there. With a
    // size of 100 and a tail of 10 bytes, the tail fills offsets 90 to 99. An empty tail leaves
    // the file at its full size.
    if (!f.resize(size - tail.size()) || !f.seek(size - tail.size()))
        return false;
    return f.write(tail) == tail.size();
}

// A tagged MP3 tone of two seconds.
bool makeTaggedTone(const QString &path, const QString &artist, const QString &album,
                    const QString &title)
{
    // Each tag is one argument of the form name=value after its own -metadata, so spaces in a
    // value need no quoting.
    return audiofix::makeTone(path, 2.0, 44100,
                              {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-metadata"_s,
                               u"artist="_s + artist, u"-metadata"_s, u"album="_s + album,
                               u"-metadata"_s, u"title="_s + title});
}

// The query sets no order, so the names are sorted to make the comparison independent of how rows
// come back.
QStringList releaseNames(const QString &db)
{
    QStringList names = importfix::sqlRows(db, u"SELECT ReleaseName FROM Releases2"_s);
    names.sort();
    return names;
}

// Every expected part occurs in one of the lines.
QString missingParts(const QStringList &lines, const QStringList &parts)
{
    // Returns the first part that no line contains, or an empty string if nothing is missing.
    // Extra lines go unnoticed here, which is why callers also compare the number of skipped
    // events.
    for (const QString &part : parts) {
        bool found = false;
        for (const QString &line : lines)
            found = found || line.contains(part);
        if (!found)
            return part;
    }
    return {};
}

} // namespace

// Qt Test pairs each test with the slot of the same name ending in _data, which supplies its rows.
// The last test has no such slot and runs once.
class TestImportBounds : public QObject
{
    Q_OBJECT

private slots:
    void linesWithinBounds_data();
    void linesWithinBounds();
    void sourcePathsHoldingBars_data();
    void sourcePathsHoldingBars();
    void playlistsAreReadWithinBounds_data();
    void playlistsAreReadWithinBounds();
    void discogsExportIsReadWithinBounds_data();
    void discogsExportIsReadWithinBounds();
    void folderWalkAtItsEdges_data();
    void folderWalkAtItsEdges();
    void musicCatalogMasterTablesThatAreFifos_data();
    void musicCatalogMasterTablesThatAreFifos();
    void collectorzElementBeyondTheBound();
};

// --- reading within bounds ---------------------------------------------------------------

void TestImportBounds::linesWithinBounds_data()
{
    // `longLines` is the number of lines left out for their length; `cut` tells whether the byte
    // bound ended the reading before the end of the file.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("maxLineBytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<qint64>("longLines");
    QTest::addColumn<bool>("cut");
    const QStringList abc{u"a"_s, u"bb"_s, u"ccc"_s};
    QTest::newRow("LF, CR LF and CR, last line unended")
        << QByteArray("a\nbb\r\nccc") << qint64(1000) << qint64(100) << abc << qint64(0) << false;
    // The bytes hold four line ends: LF, CR LF, a lone CR and LF. The second and third close empty
    // lines, and the last one closes "bb" without adding a fifth, empty line.
    QTest::newRow("empty lines kept, ended last line")
        << QByteArray("a\n\r\n\rbb\n") << qint64(1000) << qint64(100)
        << QStringList{u"a"_s, u""_s, u""_s, u"bb"_s} << qint64(0) << false;
    // A CR LF pair split over two reads is still one line end.
    QByteArray split(65535, 'x');
    split += "\r\ny";
    QTest::newRow("CR LF over a read boundary")
        << split << qint64(1 << 20) << qint64(1 << 20) << QStringList{QString(65535, u'x'), u"y"_s}
        << qint64(0) << false;
    // With a bound of 4 bytes, "aaaa" fits and "bbbbb" doesn't. Reading goes on after the long
    // line, so "cc" is still returned.
    QTest::newRow("line at the length bound is kept, one past it is not")
        << QByteArray("aaaa\nbbbbb\ncc") << qint64(1000) << qint64(4)
        << QStringList{u"aaaa"_s, u"cc"_s} << qint64(1) << false;
    // The middle line is many times longer than the bound of 1000, but it counts as one line
    // passed over and must not swallow the "b" behind it.
    QByteArray longMiddle = "a\n" + QByteArray(300000, 'z') + "\nb";
    QTest::newRow("long line over many reads") << longMiddle << qint64(1 << 20) << qint64(1000)
                                               << QStringList{u"a"_s, u"b"_s} << qint64(1) << false;
    // Both the file and the bound are 4 bytes. Reaching the bound exactly at the end of the file
    // isn't a cut.
    QTest::newRow("file of exactly the byte bound")
        << QByteArray("a\nbb") << qint64(4) << qint64(100) << QStringList{u"a"_s, u"bb"_s}
        << qint64(0) << false;
    // Six bytes reach just into the third line: "a", "bb" and their ends take five, and the sixth
    // is the first "c". The fragment is dropped so that half a line is never taken for a whole
    // one.
    QTest::newRow("byte bound inside a line drops that line")
        << QByteArray("a\nbb\nccc") << qint64(6) << qint64(100) << QStringList{u"a"_s, u"bb"_s}
        << qint64(0) << true;
    // The length is given because the text holds zero bytes. Its last character, U+200A, is stored
    // as 0A 20, so a search for the single byte 0A would break the line there. The literal is
    // split after FE because the following "a" would be read as part of the hex escape.
    QTest::newRow("UTF-16 LE with its mark")
        << QByteArray("\xFF\xFE"
                      "a\0\n\0\xE9\0\r\0\n\0\x0A\x20",
                      14)
        << qint64(1000) << qint64(100) << QStringList{u"a"_s, u"\u00E9"_s, u"\u200A"_s} << qint64(0)
        << false;
    // The same trap in the other byte order: U+010A is stored as 01 0A and its second byte is no
    // line end.
    QTest::newRow("UTF-16 BE with its mark")
        << QByteArray("\xFE\xFF\0a\0\n\x01\x0A", 8) << qint64(1000) << qint64(100)
        << QStringList{u"a"_s, u"\u010A"_s} << qint64(0) << false;
    // The mark itself must not become part of the first line.
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xEF\xBB\xBF\xC3\xA9\nb") << qint64(1000) << qint64(100)
        << QStringList{u"\u00E9"_s, u"b"_s} << qint64(0) << false;
}

void TestImportBounds::linesWithinBounds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, maxLineBytes);
    QFETCH(QStringList, lines);
    QFETCH(qint64, longLines);
    QFETCH(bool, cut);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lines.txt"_s);
    QVERIFY(testsupport::writeFile(path, bytes));
    TBoundedLineReader reader(maxBytes, maxLineBytes, 65001);
    QVERIFY2(reader.open(path), qPrintable(reader.why()));
    QStringList read;
    QString line;
    // Lines that are passed over never show up here; they are visible only in the counters checked
    // below.
    while (reader.readLine(line))
        read << line;
    QCOMPARE(read, lines);
    QCOMPARE(reader.longLinesPassedOver(), longLines);
    QCOMPARE(reader.cutAtBound(), cut);
    // All long lines share one message, however many there are, and a cut adds one more.
    QCOMPARE(reader.passedOver().size(), int(longLines > 0) + int(cut));
}

void TestImportBounds::sourcePathsHoldingBars_data()
{
    QTest::addColumn<QStringList>("entries"); // folders made first
    QTest::addColumn<QString>("joined");      // "@" stands for the temporary folder
    QTest::addColumn<QStringList>("paths");
    // Both "my|music" and "my" exist. The full path has to win, although the part before the bar
    // would be a valid folder too.
    QTest::newRow("a folder whose name holds a bar")
        << QStringList{u"my|music"_s, u"my"_s} << u"@/my|music"_s << QStringList{u"@/my|music"_s};
    // A drop puts a bar after each path, the last one included, and that final bar must not yield
    // an empty path.
    QTest::newRow("a drop of two folders")
        << QStringList{u"a"_s, u"b"_s} << u"@/a|@/b|"_s << QStringList{u"@/a"_s, u"@/b"_s};
    // The bar after "y" separates, while the one after "x" belongs to the name. Of the two bars at
    // the end, the first is part of "z|" and the second ends it. Only a look at what exists can
    // tell them apart.
    QTest::newRow("a drop of barred names")
        << QStringList{u"x|y"_s, u"z|"_s} << u"@/x|y|@/z||"_s << QStringList{u"@/x|y"_s, u"@/z|"_s};
    // Nothing here exists, so there is no name to keep together. The empty piece between the two
    // bars is dropped.
    QTest::newRow("names that do not exist split at every bar")
        << QStringList{} << u"@/p|@/q||@/r"_s << QStringList{u"@/p"_s, u"@/q"_s, u"@/r"_s};
}

void TestImportBounds::sourcePathsHoldingBars()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, joined);
    QFETCH(QStringList, paths);
    QTemporaryDir dir;
    for (const QString &entry : entries)
        QVERIFY(QDir().mkpath(dir.filePath(entry)));
    QStringList expected;
    // replace() changes the string in place, so it works on a copy of the constant entry.
    for (const QString &p : paths)
        expected << QString(p).replace(u'@', dir.path());
    QCOMPARE(SplitSourcePaths(QString(joined).replace(u'@', dir.path())), expected);
}

// --- playlists ----------------------------------------------------------------------------

void TestImportBounds::playlistsAreReadWithinBounds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("releases");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QStringList>("summary");
    // Two messages come from one file: the line without an end exceeds the line bound, and the
    // reading also stops at the byte bound.
    const QStringList cut{u"1 line longer than 64.0 KB was passed over"_s,
                          u"only the first 64.0 MB of 3.0 GB were read; the rest was passed "
                          "over"_s};
    QTest::newRow("3 GB without a line end") << u"huge"_s << 0 << 0 << cut;
    QTest::newRow("300 MB of zeros")
        << u"zeros"_s << 0 << 0
        << QStringList{u"1 line longer than 64.0 KB was passed over"_s,
                       u"only the first 64.0 MB of 300.0 MB were read"_s};
    // A playlist that can't be read is something skipped, not an error: the run ends in done with
    // nothing stored.
    QTest::newRow("FIFO") << u"fifo"_s << 0 << 0 << QStringList{u"not a regular file"_s};
    // The bound applies to a line, not to the list, so the entries on both sides of the endless
    // line are still imported.
    QTest::newRow("one endless line among entries")
        << u"long line"_s << 1 << 2 << QStringList{u"1 line longer than 64.0 KB was passed over"_s};
    // The entry lies before the zeros and is complete, so it must survive even though the rest of
    // the file is given up.
    QTest::newRow("huge file whose start holds entries")
        << u"entries then zeros"_s << 1 << 1 << cut;
}

void TestImportBounds::playlistsAreReadWithinBounds()
{
    QFETCH(QString, kind);
    QFETCH(int, releases);
    QFETCH(int, tracks);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.m3u"_s);
    // Both entries name the same folder, "2001 - Harbour", and so form one release called
    // "Harbour". The test doesn't create these files.
    const QByteArray entry1 = "#EXTINF:10,Ann - One\n/music/2001 - Harbour/01 One.mp3\n";
    const QByteArray entry2 = "#EXTINF:12,Ann - Two\n/music/2001 - Harbour/02 Two.mp3\n";
    // The head has no line end, so the zeros behind it continue the same line.
    if (kind == u"huge")
        QVERIFY(makeSparse(list, 3 * GB, "#EXTM3U"));
    else if (kind == u"zeros")
        QVERIFY(makeSparse(list, 300 * MB));
    else if (kind == u"fifo")
        QVERIFY(makeFifo(list));
    else if (kind == u"long line")
        QVERIFY(testsupport::writeFile(list, "#EXTM3U\r\n" + entry1 + QByteArray(200000, 'x') +
                                                 "\r\n" + entry2));
    else
        QVERIFY(makeSparse(list, 3 * GB, "#EXTM3U\n" + entry1));

    const QString db = dir.filePath(u"c.db"_s);
    const ImportRun run = runImport(u"TZRVImporter_Playlist"_s, list, db);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(run.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(run.last().value(u"releases"_s).toInt(), releases);
    QCOMPARE(run.last().value(u"tracks"_s).toInt(), tracks);
    // The count must match exactly and each expected part must occur; together they rule out both
    // missing and surplus messages.
    QCOMPARE(run.last().value(u"skipped"_s).toInt(), summary.size());
    QVERIFY2(missingParts(run.skipped(), summary).isEmpty(), qPrintable(describe(run)));
    if (releases > 0)
        QCOMPARE(releaseNames(db), QStringList{u"Harbour"_s});
}

// --- Discogs export -----------------------------------------------------------------------

void TestImportBounds::discogsExportIsReadWithinBounds_data()
{
    // An export that isn't a regular file ends the run with exit status 1, unlike a playlist,
    // because it is the one source there is.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("summary");
    QTest::newRow("FIFO") << u"fifo"_s << 1 << QStringList{u"not a regular file"_s};
    QTest::newRow("device") << u"/dev/zero"_s << 1 << QStringList{u"not a regular file"_s};
    // The line without an end is the header itself. It is passed over for its length, so no
    // release can come of it.
    QTest::newRow("3 GB without a line end")
        << u"huge"_s << 0
        << QStringList{u"1 line longer than 64.0 KB was passed over"_s,
                       u"only the first 64.0 MB of 3.0 GB were read"_s};
}

void TestImportBounds::discogsExportIsReadWithinBounds()
{
    QFETCH(QString, kind);
    QFETCH(int, exitCode);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    QString csv = dir.filePath(u"export.csv"_s);
    if (kind == u"fifo")
        QVERIFY(makeFifo(csv));
    else if (kind == u"huge")
        QVERIFY(makeSparse(csv, 3 * GB, "Catalog#,Artist,Title,release_id"));
    else
        csv = kind;
    const ImportRun run =
        runImport(u"TZRVImporter_DiscogsCollectionByCSV"_s, csv, dir.filePath(u"c.db"_s));
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    // In an error the reason is in the message of the last event, and there are no counts to
    // compare, so the test ends here.
    if (exitCode == 1) {
        QCOMPARE(run.last().value(u"event"_s).toString(), u"error"_s);
        QVERIFY2(missingParts({run.last().value(u"message"_s).toString()}, summary).isEmpty(),
                 qPrintable(describe(run)));
        return;
    }
    QCOMPARE(run.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(run.last().value(u"releases"_s).toInt(), 0);
    QCOMPARE(run.last().value(u"skipped"_s).toInt(), summary.size());
    QVERIFY2(missingParts(run.skipped(), summary).isEmpty(), qPrintable(describe(run)));
}

// --- audio folders ------------------------------------------------------------------------

void TestImportBounds::folderWalkAtItsEdges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("releases");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QStringList>("summary");
    QTest::newRow("folder named with a bar")
        << u"bar"_s << QStringList{u"Barred"_s} << 1 << QStringList{};
    // Following this link would take the walk over the whole file system. It is named in the
    // summary, and the album beside it is still imported.
    QTest::newRow("link to the root")
        << u"root link"_s << QStringList{u"Harbour"_s} << 1
        << QStringList{u"/system: a link that leads out of the chosen folder"_s};
    // The album can be reached by two paths but must be stored once. Since the link stays inside
    // the chosen folder, nothing is reported.
    QTest::newRow("link within the chosen folder")
        << u"inner link"_s << QStringList{u"Harbour"_s} << 1 << QStringList{};
    // An unreadable cue sheet costs only the sheet; the audio file is still imported as one track.
    QTest::newRow("FIFO cue sheet") << u"fifo cue"_s << QStringList{u"Harbour"_s} << 1
                                    << QStringList{u"album.cue: not a regular file"_s};
    QTest::newRow("FIFO cover") << u"fifo cover"_s << QStringList{u"Harbour"_s} << 1
                                << QStringList{u"cover.jpg: not a regular file"_s};
    // The same holds for a cover that is too large: the release is stored and the picture is named
    // in the summary.
    QTest::newRow("3 GB cover") << u"huge cover"_s << QStringList{u"Harbour"_s} << 1
                                << QStringList{u"cover.jpg: the file is larger than 64.0 MB"_s};
    // The sheet gives 1000000000 minutes, times 60 is 60000000000 seconds, more than 32 bits can
    // hold. Only that track is left out; the other two are stored.
    QTest::newRow("cue time beyond the file")
        << u"cue beyond"_s << QStringList{u"Harbour"_s} << 2
        << QStringList{u"01 One.mp3, cue track 3: the cue sheet starts the track at "
                       "60000000000 seconds, beyond the end of the file"_s};
}

void TestImportBounds::folderWalkAtItsEdges()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, releases);
    QFETCH(int, tracks);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    QString source = dir.filePath(u"chosen"_s);
    const QString album = source + u"/Harbour"_s;
    // This makes the chosen folder along with the album in it. The row with the bar uses another
    // source and leaves both empty.
    QVERIFY(QDir().mkpath(album));
    if (kind == u"bar") {
        // The part before the bar names a folder too, whose release must not be taken.
        QVERIFY(QDir().mkpath(dir.filePath(u"my"_s)));
        QVERIFY(
            makeTaggedTone(dir.filePath(u"my/01 Wrong.mp3"_s), u"Ann"_s, u"Wrong"_s, u"Wrong"_s));
        source = dir.filePath(u"my|music"_s);
        QVERIFY(QDir().mkpath(source));
        QVERIFY(makeTaggedTone(source + u"/01 One.mp3"_s, u"Ann"_s, u"Barred"_s, u"One"_s));
    } else {
        QVERIFY(makeTaggedTone(album + u"/01 One.mp3"_s, u"Ann"_s, u"Harbour"_s, u"One"_s));
    }
    if (kind == u"root link") {
        QVERIFY(QFile::link(u"/"_s, source + u"/system"_s));
    } else if (kind == u"inner link") {
        // The link points to a folder that the walk also meets under its real name.
        QVERIFY(QFile::link(album, source + u"/again"_s));
    } else if (kind == u"fifo cue") {
        QVERIFY(makeFifo(album + u"/album.cue"_s));
    } else if (kind == u"fifo cover") {
        QVERIFY(makeFifo(album + u"/cover.jpg"_s));
    } else if (kind == u"huge cover") {
        QVERIFY(makeSparse(album + u"/cover.jpg"_s, 3 * GB, "\xFF\xD8\xFF\xE0"));
    } else if (kind == u"cue beyond") {
        // Cue times are minutes, seconds and frames. Track 1 starts at 0 and track 2 after 1
        // second, both within the tone of 2 seconds.
        QVERIFY(testsupport::writeFile(album + u"/album.cue"_s,
                                       "PERFORMER \"Ann\"\nTITLE \"Harbour\"\n"
                                       "FILE \"01 One.mp3\" MP3\n"
                                       "  TRACK 01 AUDIO\n    TITLE \"A\"\n"
                                       "    INDEX 01 00:00:00\n"
                                       "  TRACK 02 AUDIO\n    TITLE \"B\"\n"
                                       "    INDEX 01 00:01:00\n"
                                       "  TRACK 03 AUDIO\n    TITLE \"C\"\n"
                                       "    INDEX 01 1000000000:00:00\n"));
    }
    const QString db = dir.filePath(u"c.db"_s);
    const ImportRun run = runImport(u"TZRVImporter_MP3s"_s, source, db);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(run.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(run.last().value(u"releases"_s).toInt(), releases.size());
    QCOMPARE(run.last().value(u"tracks"_s).toInt(), tracks);
    QCOMPARE(run.last().value(u"skipped"_s).toInt(), summary.size());
    QVERIFY2(missingParts(run.skipped(), summary).isEmpty(), qPrintable(describe(run)));
    QCOMPARE(releaseNames(db), releases);
    // TrackLength is a fraction of a day, so it is multiplied by 86400 to get seconds. Track 1
    // runs from 0 to 1 and track 2 from 1 to the end at 2. Taking the impossible start of track 3
    // as the end of track 2 would give a huge length here.
    if (kind == u"cue beyond")
        QCOMPARE(importfix::sqlRows(db, u"SELECT CAST(ROUND(TrackLength * 86400) AS INTEGER) "
                                        "FROM Tracks2 ORDER BY TrackNo"_s),
                 (QStringList{u"1"_s, u"1"_s}));
}

// --- databases of other programs ----------------------------------------------------------

void TestImportBounds::musicCatalogMasterTablesThatAreFifos_data()
{
    QTest::addColumn<QStringList>("fifos");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("summary");
    // Without the release table there is nothing to import, so the run fails.
    QTest::newRow("release table")
        << QStringList{u"URECDS.DBF"_s} << 1 << QStringList{u"not a regular file"_s};
    // Tracks and notes only add to a release. Losing both tables is reported as two skipped items,
    // and the release is still stored.
    QTest::newRow("track table and memo file")
        << QStringList{u"UTRCKS.DBF"_s, u"URECDS.FPT"_s} << 0
        << QStringList{u"UTRCKS.DBF: Cannot open file"_s, u"URECDS.FPT: not a regular file"_s};
}

void TestImportBounds::musicCatalogMasterTablesThatAreFifos()
{
    QFETCH(QStringList, fifos);
    QFETCH(int, exitCode);
    QFETCH(QStringList, summary);
    QTemporaryDir dir;
    // Names in `fifos` are left alone, because opening a FIFO for writing would block the test
    // itself until someone read from it.
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        if (!fifos.contains(name))
            QVERIFY(testsupport::writeFile(dir.filePath(name), bytes));
    };
    for (const QString &name : fifos)
        QVERIFY(makeFifo(dir.filePath(name)));
    // The rows are linked by their keys: the release names artist "A1", and the track table refers
    // back to record "1".
    put(u"URECDS.DBF"_s,
        importfix::dbfTable(
            {{"RECORDID", 'C', 4}, {"ARTISTID", 'C', 4}, {"TITLE", 'C', 20}, {"NOTES", 'M', 10}},
            {{{"1", "A1", "Harbour", "         1"}}}));
    put(u"URECDS.FPT"_s, importfix::fptMemo(64, {"Liner notes"}));
    put(u"UARTISTS.DBF"_s,
        importfix::dbfTable({{"ARTISTID", 'C', 4}, {"ARTISTNAME", 'C', 20}}, {{{"A1", "Ann"}}}));
    put(u"UTRCKS.DBF"_s,
        importfix::dbfTable({{"RECORDID", 'C', 4}, {"TRKTITLE", 'C', 12}}, {{{"1", "One"}}}));
    const QString db = dir.filePath(u"c.db"_s);
    const ImportRun run = runImport(u"TZRVImporter_MusicCatalogMaster"_s, dir.path(), db);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    if (exitCode == 1) {
        QCOMPARE(run.last().value(u"event"_s).toString(), u"error"_s);
        QVERIFY2(missingParts({run.last().value(u"message"_s).toString()}, summary).isEmpty(),
                 qPrintable(describe(run)));
        return;
    }
    QCOMPARE(run.last().value(u"event"_s).toString(), u"done"_s);
    QCOMPARE(run.last().value(u"releases"_s).toInt(), 1);
    QCOMPARE(run.last().value(u"skipped"_s).toInt(), summary.size());
    QVERIFY2(missingParts(run.skipped(), summary).isEmpty(), qPrintable(describe(run)));
    // The release must be there in both variants of a successful run, even though its tracks could
    // not be read.
    QCOMPARE(releaseNames(db), QStringList{u"Harbour"_s});
}

void TestImportBounds::collectorzElementBeyondTheBound()
{
    QTemporaryDir dir;
    const QString xml = dir.filePath(u"export.xml"_s);
    // An element of 100 MB (zeros between its tags), then an ordinary one.
    QVERIFY(makeSparse(xml, 100 * MB,
                       "<?xml version=\"1.0\"?><musicinfo><musiclist><music><id>1</id>",
                       "</music>\n<music><id>2</id><title>Harbour</title><artists><artist>"
                       "<displayname>Ann</displayname></artist></artists></music>\n"
                       "</musiclist></musicinfo>"));
    const QString db = dir.filePath(u"c.db"_s);
    const ImportRun run = runImport(u"TZRVImporter_Collectorz_Chunked"_s, xml, db);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QCOMPARE(run.last().value(u"releases"_s).toInt(), 1);
    QCOMPARE(run.last().value(u"skipped"_s).toInt(), 1);
    // The bound in the message is 64 * 1024 * 1024 = 67108864 characters, well below the 100 MB
    // element. Reading resumes after it, which is why "Harbour" is still found.
    QVERIFY2(missingParts(run.skipped(),
                          {u"music element 1: the element is larger than 67108864 characters"_s})
                 .isEmpty(),
             qPrintable(describe(run)));
    QCOMPARE(releaseNames(db), QStringList{u"Harbour"_s});

    // The XML file has to go first, because mkfifo fails on a path that already exists.
    QVERIFY(QFile::remove(xml));
    QVERIFY(makeFifo(xml));
    const ImportRun fifo = runImport(u"TZRVImporter_Collectorz_Chunked"_s, xml, db);
    // As the only source of the run, a FIFO in place of the export is an error and not a skipped
    // item.
    QVERIFY2(fifo.exitCode == 1, qPrintable(describe(fifo)));
    QVERIFY2(fifo.last().value(u"message"_s).toString().contains(u"not a regular file"_s),
             qPrintable(describe(fifo)));
}

// Supplies a main function with a QCoreApplication and no graphical interface, so the tests run
// without a display. runImport relies on that application object to find the folder of the tool.
QTEST_GUILESS_MAIN(TestImportBounds)
#include "tst_importbounds.moc"
