// The importer list and the headless runner: the list's order and facts, the place of the
// 32-bit-only importer, and zrv-import's events and exit codes.

#include "ImportStandIns.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One expected importer entry. The rows are filled by position, so a field added or moved here
// shifts the values of every row below, and the four flags at the end would be mixed up without a
// compiler error.
struct Row {
    const char *className;
    const char *name; // in English
    // Compared with the "nameKey" value of the tool's list, while `name` holds the English text in
    // either case.
    bool nameIsKey;
    const char *input;
    // Empty for the importers that take a folder or a string, as no file is chosen for them.
    const char *ext;
    bool select, paste, drop, driver;
};

// The importer list of the 64-bit build, written out independently of the code.
const Row kTable[] = {
    {"TZRVImporter_ZRV", "Zorvane", false, "iitFile", "db", true, false, false, false},
    {"TZRVImporter_CSV", "CSV file / Copy and paste from Excel", true, "iitFile", "csv", false,
     true, false, false},
    {"TZRVImporter_MP3s", "Digital files (MP3, FLAC, OGG, WMA, etc)", true, "iitFolder", "", false,
     false, true, false},
    {"TZRVImporter_Catraxx", "Catraxx", false, "iitFile", "mdb", true, false, false, true},
    {"TZRVImporter_Collectorz_Chunked", "Collectorz Music Collector", false, "iitFile", "xml", true,
     false, false, false},
    {"TZRVImporter_MusicLabel", "CodeAero MusicLabel", false, "iitFile", "fdb", true, false, false,
     false},
    {"TZRVImporter_OrangeCD", "OrangeCD", false, "iitFile", "oxl", true, false, false, false},
    {"TZRVImporter_CDPedia", "CDPedia", false, "iitFile", "xml", true, false, false, false},
    {"TZRVImporter_GSoft4U_MC", "GSOFT4U Music Collection", false, "iitFile", "mdb", true, false,
     false, true},
    {"TZRVImporter_VinylManager", "Vinyl Manager", false, "iitFile", "xml", true, false, false,
     false},
    {"TZRVImporter_MusicNizer", "MusicNizer", false, "iitFile", "dmu", true, false, false, false},
    {"TZRVImporter_CD_Trustee", "CD Trustee", false, "iitFile", "mdb", true, false, false, true},
    {"TZRVImporter_Extreme_Music_Manager", "Extreme Music Manager", false, "iitFile", "mdb", true,
     false, false, true},
    {"TZRVImporter_Album_Player", "AlbumPlayer", false, "iitFile", "mdb", true, false, false, true},
    {"TZRVImporter_Wensoft", "Wensoftware Music Library", false, "iitFile", "dbd", true, false,
     false, true},
    {"TZRVImporter_Music_Database_2000", "Music Database 2000", false, "iitFile", "mdb", true,
     false, false, true},
    {"TZRVImporter_MTN", "Mixonaut", false, "iitFile", "mtn", false, false, true, false},
    {"TZRVImporter_MusicCatalogMaster", "Music Catalog Master", false, "iitFolder", "", true, false,
     false, false},
    {"TZRVImporter_MusicWizard8", "Music Wizard 8", false, "iitFile", "abs", true, false, false,
     false},
    {"TZRVImporter_Hitbase2012", "Hitbase 2012", false, "iitFile", "hdbx", true, false, false,
     false},
    {"TZRVImporter_AudioCatalog", "Audio Catalog", false, "iitFile", "ac", false, false, true,
     false},
    {"TZRVImporter_Playlist", "Playlist (M3U / PLS)", false, "iitFile", "m3u", false, false, true,
     false},
    {"TZRVImporter_DiscogsCollectionByUsername", "Discogs collection (online)", true, "iitString",
     "", false, false, false, false},
    {"TZRVImporter_DiscogsCollectionByCSV", "Discogs collection (exported CSV file)", true,
     "iitFile", "csv", false, true, false, false},
};
// Kept apart from the table because it belongs only to the list with the 32-bit-only importer;
// expectedRows puts it in place.
const Row kMelomania = {
    "TZRVImporter_Melomania", "Melomania", false, "iitFile", "imc", true, false, false, false};

// Returns a fresh copy of the table on each call, so the insertion never touches the constant rows
// that the other tests use.
QList<Row> expectedRows(bool withMelomania)
{
    QList<Row> rows(std::begin(kTable), std::end(kTable));
    // Index 16 counts from 0 and is where TZRVImporter_MTN stands in the table. Inserting here
    // moves that row to index 17, which is position 18 when counted from 1. A row added to the
    // table before it means changing this index too.
    if (withMelomania)
        rows.insert(16, kMelomania);
    return rows;
}

// Reads one JSON object per line of tool output. Blank lines, such as the piece after the last
// line break, are passed over. A line that isn't a JSON object still adds an empty object, so
// stray output changes the line count that the tests compare.
QList<QJsonObject> jsonLines(const QByteArray &out)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    return lines;
}

QString tool()
{
    return testsupport::builtProgram(u"zrv-import"_s);
}

} // namespace

class TestImportList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void toolListFollowsTheTable();
    void melomaniaSitsBeforeMixonaut_data();
    void melomaniaSitsBeforeMixonaut();
    void toolRefusals_data();
    void toolRefusals();
    void headlessRunOfAStandIn();
    void headlessRunRefusals();
    void idsFromText_data();
    void idsFromText();

private:
    QTemporaryDir m_dir;
    // Path of an empty catalogue made once in initTestCase; toolRefusals puts it in place of
    // "@CAT@" in its arguments.
    QString m_catalogue;
};

void TestImportList::initTestCase()
{
    // Checked first, so that a missing program is reported once with the target to build and not
    // as a row of failed tool runs.
    QVERIFY2(QFileInfo(tool()).isExecutable(),
             qPrintable(u"%1 is not built (build the zrv-import target)"_s.arg(tool())));
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    m_catalogue = m_dir.filePath(u"catalogue.db"_s);
    // Needed only to create the file. It goes out of scope here, and the tool later opens the
    // catalogue by its path.
    TDataModuleMain dm;
    dm.CreateNewDB(m_catalogue, TDataModuleMain::GetNewDatabaseSQL());
}

void TestImportList::toolListFollowsTheTable()
{
    const testsupport::ToolResult r = testsupport::runTool(tool(), {u"--list"_s});
    QVERIFY2(r.ok(), r.err.constData());
    const QList<QJsonObject> lines = jsonLines(r.out);
    // The tool prints the list of its own build, so the expected rows follow the build's constant
    // and not a fixed choice.
    const QList<Row> rows = expectedRows(ZRVWithMelomania);
    // The loop below reads both lists with the same index, so their sizes have to agree first.
    QCOMPARE(lines.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        const QJsonObject &line = lines.at(i);
        // Names the failing row, as in "3 TZRVImporter_MP3s". Without it a failure in the loop
        // would show the expression but not which importer it was about.
        const QByteArray where = QByteArray::number(i + 1) + ' ' + row.className;
        // The tool counts from 1. A missing "index" would read as 0, which matches no row.
        QVERIFY2(line.value(u"index"_s).toInt() == i + 1, where);
        QVERIFY2(line.value(u"class"_s).toString() == QLatin1String(row.className), where);
        QVERIFY2(line.value(u"name"_s).toString() == QString::fromUtf8(row.name), where);
        QVERIFY2(line.value(u"nameKey"_s).toBool() == row.nameIsKey, where);
        QVERIFY2(line.value(u"input"_s).toString() == QLatin1String(row.input), where);
        QVERIFY2(line.value(u"ext"_s).toString() == QLatin1String(row.ext), where);
        QVERIFY2(line.value(u"select"_s).toBool() == row.select, where);
        QVERIFY2(line.value(u"paste"_s).toBool() == row.paste, where);
        QVERIFY2(line.value(u"drop"_s).toBool() == row.drop, where);
        QVERIFY2(line.value(u"driver"_s).toBool() == row.driver, where);
    }
}

void TestImportList::melomaniaSitsBeforeMixonaut_data()
{
    QTest::addColumn<bool>("withMelomania");
    QTest::newRow("64-bit list") << false;
    QTest::newRow("with the 32-bit-only importer") << true;
}

// BuildImporterClasses takes the choice as an argument, so both lists are tested whichever build
// this is. The order is checked against the table first, then three positions are checked as plain
// numbers that don't depend on the table.
void TestImportList::melomaniaSitsBeforeMixonaut()
{
    QFETCH(bool, withMelomania);
    const QList<TZRVImporterClass> classes = BuildImporterClasses(withMelomania);
    const QList<Row> rows = expectedRows(withMelomania);
    QCOMPARE(classes.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(classes.at(i).ClassName, QLatin1String(rows.at(i).className));
        QCOMPARE(classes.at(i).GetDisplayName(), QString::fromUtf8(rows.at(i).name));
    }
    // Positions as the wizard counts them, from 1.
    QCOMPARE(IndexOfImporterClass(classes, u"TZRVImporter_MP3s"_s) + 1, 3);
    QCOMPARE(IndexOfImporterClass(classes, u"TZRVImporter_MTN"_s) + 1, withMelomania ? 18 : 17);
    // An importer that isn't in the list has the index -1, so adding 1 gives 0. With it in the
    // list, the position is 17 and TZRVImporter_MTN follows at 18.
    QCOMPARE(IndexOfImporterClass(classes, u"TZRVImporter_Melomania"_s) + 1,
             withMelomania ? 17 : 0);
    // The program's own list is the one of its build.
    if (withMelomania == ZRVWithMelomania)
        QCOMPARE(ImporterClasses().size(), classes.size());
}

// Three exit codes are told apart: 1 for a run that started and ended in an error event, 2 for a
// catalogue that doesn't exist, and 64 for arguments the tool can't accept, such as an unknown
// class or option or too few of them.
void TestImportList::toolRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("errorEvent"); // a fragment of the one error event; empty: none

    // An existing folder given where these importers expect a database file, so the path itself is
    // there but can't be read as a source.
    const QString folder = QDir::tempPath();
    // Every importer of this build exists now; a source it cannot read ends its
    // run in the one error event.
    QTest::newRow("source the importer cannot read")
        << QStringList{u"TZRVImporter_Catraxx"_s, folder, u"@CAT@"_s} << 1
        << u"Source database not found"_s;
    // The same bad source with a list job, which must fail with the same message and exit code as
    // an import.
    QTest::newRow("list job on a source the importer cannot read")
        << QStringList{u"TZRVImporter_ZRV"_s, folder, u"@CAT@"_s, u"--list-releases"_s} << 1
        << u"Source database not found"_s;
    QTest::newRow("unknown class")
        << QStringList{u"TZRVImporter_Nothing"_s, folder, u"@CAT@"_s} << 64 << QString();
    // The class is a known one here, so it is the catalogue path that gets refused.
    QTest::newRow("missing catalogue")
        << QStringList{u"TZRVImporter_MP3s"_s, folder, u"/nonexistent/x.db"_s} << 2 << QString();
    QTest::newRow("too few arguments") << QStringList{u"TZRVImporter_MP3s"_s} << 64 << QString();
    QTest::newRow("unknown option")
        << QStringList{u"TZRVImporter_MP3s"_s, folder, u"@CAT@"_s, u"--fast"_s} << 64 << QString();
}

void TestImportList::toolRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, errorEvent);
    // Replaces the mark inside each argument and leaves those without it as they are.
    args.replaceInStrings(u"@CAT@"_s, m_catalogue);
    const testsupport::ToolResult r = testsupport::runTool(tool(), args);
    QCOMPARE(r.exitCode, exitCode);
    const QList<QJsonObject> lines = jsonLines(r.out);
    // A refusal before the run starts sends no event at all: standard output stays empty and the
    // reason goes to the error output. A failed run, checked further down, sends exactly one error
    // event on standard output.
    if (errorEvent.isEmpty()) {
        QVERIFY2(lines.isEmpty(), r.out.constData());
        QVERIFY(!r.err.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().value(u"event"_s).toString(), u"error"_s);
    QVERIFY2(lines.first().value(u"message"_s).toString().contains(errorEvent), r.out.constData());
}

void TestImportList::headlessRunOfAStandIn()
{
    // A list job finds three releases; the import job hands back the ids it was given.
    const TZRVImporterClass standIn =
        standInClass(u"TZRVImporter_StandIn"_s, iitFile, true, [](StandInImporter &i) {
            if (i.JobType == ijtGetReleasesList) {
                i.DoOnReleaseFound(7, u"ABBA"_s, u"Arrival"_s, u"1976"_s, 10);
                i.DoOnReleaseFound(u"x-8"_s, u"Björk"_s, u"Post"_s, u"1995"_s, 11);
                // One progress text with a line break inside, which has to arrive as two items,
                // "one" and "two".
                i.DoOnProgress(1, 2, true, u"one\r\ntwo"_s);
                return; // no done of its own: the base reports what it counted
            }
            QStringList ids;
            // Writes each id with its type, such as "qlonglong:7", so that the event shows whether
            // a number arrived as a number or was turned into text on the way.
            for (const QVariant &id : std::as_const(i.IDsArray))
                ids << QString::fromLatin1(id.typeName()) + u':' + id.toString();
            i.DoOnProgress(0, 1, true, ids.join(u","_s) + u"|"_s + i.InputPath);
            // Reports its own counts: 2 from the number of ids and a fixed 3 for the tracks. The
            // done event must carry these, although no release was stored.
            i.DoOnImportDone(int(i.IDsArray.size()), 3);
        });

    QList<QJsonObject> events;
    const auto sink = [&events](const QJsonObject &e) { events << e; };
    QCOMPARE(RunImporterClass(standIn, nullptr, u"src"_s, ijtGetReleasesList, {}, sink), 0);
    // The release item is due at once; found releases wait for a batch or the end.
    QCOMPARE(events.size(), 4);
    QCOMPARE(events.at(0).value(u"event"_s).toString(), u"progress"_s);
    QCOMPARE(events.at(0).value(u"items"_s).toArray(), QJsonArray({u"one"_s, u"two"_s}));
    QCOMPARE(events.at(1).value(u"event"_s).toString(), u"found"_s);
    QCOMPARE(events.at(1).value(u"id"_s).toInt(), 7);
    QCOMPARE(events.at(1).value(u"release"_s).toString(), u"Arrival"_s);
    QCOMPARE(events.at(2).value(u"id"_s).toString(), u"x-8"_s);
    QCOMPARE(events.at(2).value(u"artist"_s).toString(), u"Björk"_s);
    QCOMPARE(events.at(2).value(u"tracks"_s).toInt(), 11);
    // The totals come from the found releases themselves: two of them, with 10 + 11 = 21 tracks.
    QCOMPARE(events.at(3), QJsonObject({{u"event"_s, u"done"_s},
                                        {u"releases"_s, 2},
                                        {u"tracks"_s, 21},
                                        {u"failed"_s, 0},
                                        {u"skipped"_s, 0}}));

    // The sink only appends, so the events of the list job have to be cleared before the next run
    // is counted.
    events.clear();
    const QVariantList ids{ImportIdFromText(u"7"_s), ImportIdFromText(u"x-8"_s)};
    QCOMPARE(RunImporterClass(standIn, nullptr, u"src"_s, ijtImport, ids, sink), 0);
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).value(u"items"_s).toArray(),
             QJsonArray({u"qlonglong:7,QString:x-8|src"_s}));
    QCOMPARE(events.at(1), QJsonObject({{u"event"_s, u"done"_s},
                                        {u"releases"_s, 2},
                                        {u"tracks"_s, 3},
                                        {u"failed"_s, 0},
                                        {u"skipped"_s, 0}}));
}

void TestImportList::headlessRunRefusals()
{
    QList<QJsonObject> events;
    const auto sink = [&events](const QJsonObject &e) { events << e; };

    bool created = false;
    TZRVImporterClass needsDriver =
        standInClass(u"TZRVImporter_Driver"_s, iitFile, false, [](StandInImporter &) {});
    needsDriver.NeedToCheckForMissingDrivers = true;
    // Always answers that the driver isn't there, so the refusal doesn't depend on what is
    // installed on the machine.
    needsDriver.CheckForMissingDrivers = [] { return false; };
    needsDriver.MissingDriversName = u"Example ODBC"_s;
    // The original function is copied before the member is replaced. A wrapper that called
    // needsDriver.Create would end up calling itself.
    const auto create = needsDriver.Create;
    needsDriver.Create = [&created, create] {
        created = true;
        return create();
    };
    QCOMPARE(RunImporterClass(needsDriver, nullptr, u"s"_s, ijtImport, {}, sink), 1);
    QCOMPARE(events.size(), 1);
    QVERIFY(events.first()
                .value(u"message"_s)
                .toString()
                .contains(u"missing a required driver for Example ODBC."_s));
    // The driver check has to come before the importer is created, so a refused run never makes
    // one.
    QVERIFY(!created);

    // Writing without a catalogue is an error of the run, not a crash.
    events.clear();
    const TZRVImporterClass writer =
        standInClass(u"TZRVImporter_Writer"_s, iitFile, false, [](StandInImporter &i) {
            TAlbumRelease release;
            i.SyncAddAlbumReleaseToDB(&release, true);
        });
    // Clears the global data module too, so that neither the argument nor the global offers a
    // catalogue to write to.
    DataModuleMain = nullptr;
    QCOMPARE(RunImporterClass(writer, nullptr, u"s"_s, ijtImport, {}, sink), 1);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value(u"event"_s).toString(), u"error"_s);
}

// A plain whole number, with or without a minus sign, becomes a qlonglong. The last two rows could
// also be read as 42 but must stay text, because turning them into a number would lose the blank
// or the plus sign of the original id.
void TestImportList::idsFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("id");
    QTest::newRow("number") << u"42"_s << QVariant(qlonglong(42));
    QTest::newRow("negative") << u"-3"_s << QVariant(qlonglong(-3));
    QTest::newRow("text") << u"r-42"_s << QVariant(u"r-42"_s);
    QTest::newRow("padded") << u" 42"_s << QVariant(u" 42"_s);
    QTest::newRow("plus sign") << u"+42"_s << QVariant(u"+42"_s);
}

void TestImportList::idsFromText()
{
    QFETCH(QString, text);
    QFETCH(QVariant, id);
    const QVariant got = ImportIdFromText(text);
    // The type is compared on its own because QVariant compares numbers of different types by
    // value: an int 42 would equal a qlonglong 42 in the next check.
    QCOMPARE(got.typeId(), id.typeId());
    QCOMPARE(got, id);
}

QTEST_GUILESS_MAIN(TestImportList)
#include "tst_importlist.moc"
