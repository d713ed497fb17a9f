// What the importers of other cataloguers' files report is what they stored: a write lock
// held by another program is waited for (and, past the bound, every release that could
// not be stored is named and the run's result says so); a full catalogue stores nothing and
// reports nothing as stored. Also the bounds that keep a hostile source from hanging or
// exhausting a run: deep Collectorz nesting and huge playlists.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "import/databases/uImport_Collectorz.h"
#include "import/uImport.h"
#include "import/uImportRun.h"
#include "import/uImport_Playlist.h"

#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using importfix::DbfField;

namespace {

// The title goes into the XML as it stands, so it must hold no character that XML reserves, such
// as & or <. The one track is named after the title: "One" gives "One 1", the same names the other
// sources use, so one set of expectations fits all four importers.
QByteArray collectorzElement(int id, const QByteArray &title)
{
    return "<music><id>" + QByteArray::number(id) + "</id><title>" + title +
           "</title><artists><artist><displayname>Ann</displayname></artist></artists>"
           "<discs><disc><tracks><track><title>" +
           title + " 1</title><position>1</position></track></tracks></disc></discs></music>";
}

// Takes any run of music elements already joined together, so a test can mix elements from
// collectorzElement with ones it writes by hand, as the deep nesting test does.
QByteArray collectorzFile(const QByteArray &body)
{
    return "<?xml version=\"1.0\"?><musicinfo><musiclist>" + body + "</musiclist></musicinfo>";
}

// A source of two releases, "One" and "Two" by Ann with one track each, for the importer
// of `className`, made in `folder`; the path to hand to the importer.
QString twoReleaseSource(const QString &className, const QString &folder)
{
    // Each branch builds the format one importer reads. A class name that matches none falls
    // through to the empty string at the end, which the caller treats as a failed fixture.
    if (className == u"TZRVImporter_Collectorz_Chunked"_s) {
        const QString path = folder + u"/c.xml"_s;
        testsupport::writeFile(
            path, collectorzFile(collectorzElement(1, "One") + collectorzElement(2, "Two")));
        return path;
    }
    if (className == u"TZRVImporter_MusicCatalogMaster"_s) {
        // This importer gets the folder and not one file, since its data is spread over three
        // tables that refer to each other by key. Track T1 has RECORDID 1, which is the record
        // "One", and that record's ARTISTID A1 leads to "Ann".
        const QString data = folder + u"/DATA"_s;
        QDir().mkpath(data);
        testsupport::writeFile(
            data + u"/URECDS.DBF"_s,
            importfix::dbfTable({{"RECORDID", 'C', 4}, {"ARTISTID", 'C', 4}, {"TITLE", 'C', 10}},
                                {{{"1", "A1", "One"}}, {{"2", "A1", "Two"}}}));
        testsupport::writeFile(data + u"/UARTISTS.DBF"_s,
                               importfix::dbfTable({{"ARTISTID", 'C', 4}, {"ARTISTNAME", 'C', 10}},
                                                   {{{"A1", "Ann"}}}));
        testsupport::writeFile(
            data + u"/UTRCKS.DBF"_s,
            importfix::dbfTable({{"RECORDID", 'C', 4},
                                 {"TRACKID", 'C', 4},
                                 {"TRKTITLE", 'C', 10},
                                 {"TRKNUMBER", 'N', 3}},
                                {{{"1", "T1", "One 1", "1"}}, {{"2", "T2", "Two 1", "1"}}}));
        return data;
    }
    if (className == u"TZRVImporter_MusicWizard8"_s) {
        const QString path = folder + u"/m.abs"_s;
        testsupport::writeFile(
            // An album page is one only with a purchase date, a track page with a duration.
            path,
            importfix::absFile(
                {{"One", "Ann", "", "", "1.1.1999", "", "", "1999", "", "", "", 1},
                 {"Two", "Ann", "", "", "1.1.2000", "", "", "2000", "", "", "", 1}},
                {{"One 1", "Ann", "3:00", "1999", ""}, {"Two 1", "Ann", "3:00", "2000", ""}}));
        return path;
    }
    if (className == u"TZRVImporter_ZRV"_s) {
        // Another catalogue, read through the SQL importer.
        const QString path = folder + u"/source.db"_s;
        {
            // The block closes the data module before the file is opened again below through a
            // plain SQL connection.
            TDataModuleMain source;
            source.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        }
        {
            // The handle and the query must be gone before removeDatabase is called, because Qt
            // warns about a connection still in use and leaves its queries dead. The inner block
            // ends them in time.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"source"_s);
            db.setDatabaseName(path);
            if (!db.open())
                return QString();
            QSqlQuery q(db);
            // The releases get the fixed keys 1 and 2, so the second statement can name them as
            // ReleaseId without looking them up. That is why the order of the two statements
            // matters.
            for (const QString &sql :
                 {u"INSERT INTO Releases2 (ID, Artist, ReleaseName, No) VALUES "
                  "(1, 'Ann', 'One', 1), (2, 'Ann', 'Two', 2)"_s,
                  u"INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackTitle) VALUES "
                  "(1, 1, 'One 1'), (2, 1, 'Two 1')"_s})
                if (!q.exec(sql))
                    return QString();
        }
        QSqlDatabase::removeDatabase(u"source"_s);
        return path;
    }
    return QString();
}

// What one run reported, gathered while it went on, so that a test can compare it with what the
// catalogue holds afterwards.
struct Run {
    QList<QJsonObject> events; // all but progress
    // Stays at -1 if no importer could be created and the run did not start.
    int result = -1;
    int waits = 0; // times the run said it waits for the write lock

    // The last event kept, whatever its kind. With no events it is an empty object, whose numbers
    // all read as 0, so a test that expects zeros must first check that the event is named "done".
    QJsonObject done() const { return events.isEmpty() ? QJsonObject() : events.constLast(); }
    // The items keep the order in which they were reported. Events of the kind that carry no item
    // are left out, so the length of the list can be below the number of such events.
    QStringList items(const QString &kind) const
    {
        QStringList out;
        for (const QJsonObject &e : events)
            if (e.value(u"event"_s).toString() == kind && e.contains(u"item"_s))
                out << e.value(u"item"_s).toString();
        return out;
    }
};

// Creates the importer by class name, runs it to its end and hands back its events. The callback
// onWait is called from inside the event handler, so it acts while the run is still going on; that
// is how a test can release a lock the importer is waiting for.
Run runImport(const QString &className, TDataModuleMain &dm, const QString &source,
              int lockWaitMs = TZRVImporter::DefaultWriteLockWaitMs,
              const std::function<void()> &onWait = {}, TZRVImporter **running = nullptr)
{
    Run run;
    const auto &classes = ImporterClasses();
    std::unique_ptr<TZRVImporter> importer =
        classes.value(IndexOfImporterClass(classes, className)).Create();
    // The run handed back then has no events, so a caller that checks for the "done" event fails
    // there.
    if (!importer)
        return run;
    importer->SetDataModule(&dm);
    importer->InputPath = source;
    importer->SetWriteLockWait(lockWaitMs);
    if (running)
        *running = importer.get();
    run.result = RunImporterToEnd(*importer, [&](const QJsonObject &e) {
        // Progress events are not kept, because their number depends on timing. They are only
        // searched for the notice about the write lock.
        if (e.value(u"event"_s).toString() != u"progress"_s) {
            run.events << e;
            return;
        }
        // The text to look for comes from the importer class itself, so the match does not depend
        // on its wording.
        if (e.value(u"items"_s).toArray().contains(TZRVImporter::WaitingForWriteLockText())) {
            ++run.waits;
            if (onWait)
                onWait();
        }
    });
    return run;
}

// Reads through the catalogue's own connection, the one the importer was given. A null result
// counts as 0.
int count(TDataModuleMain &dm, const QString &sql)
{
    return dm.ADConnection->scalar(sql).toInt();
}

} // namespace

class TestImportStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s); }

    void situations_data();
    void situations();

    void deepCollectorzNestingIsRefused();
    void stopEndsACollectorzRun();
    void hugePlaylistIsBounded();
};

void TestImportStorage::situations_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("situation");
    // Four importers times three situations make twelve rows. Dropping the first 13 characters
    // removes "TZRVImporter_", so a row is called, for example, "Collectorz_Chunked, full".
    for (const QString &className :
         {u"TZRVImporter_Collectorz_Chunked"_s, u"TZRVImporter_MusicCatalogMaster"_s,
          u"TZRVImporter_MusicWizard8"_s, u"TZRVImporter_ZRV"_s})
        for (const QString &situation :
             {u"lock released while waiting"_s, u"lock held past the bound"_s, u"full"_s})
            QTest::addRow("%s, %s", qPrintable(className.mid(13)), qPrintable(situation))
                << className << situation;
}

// Blocks the catalogue in one of three ways, runs the import, and then compares the rows in the
// tables with the numbers and names the run reported. The two situations that cannot be overcome
// share one set of expectations.
void TestImportStorage::situations()
{
    QFETCH(QString, className);
    QFETCH(QString, situation);
    QTemporaryDir dir;
    const QString source = twoReleaseSource(className, dir.path());
    QVERIFY(!source.isEmpty());
    const QString db = dir.filePath(u"c.db"_s);
    auto dm = importfix::connectedCatalogue(db);

    // True for both lock situations, while released is true for just one of them. The full
    // catalogue is the case where both are false.
    const bool locked = situation.startsWith(u"lock"_s);
    const bool released = situation == u"lock released while waiting"_s;
    const QString holderName = u"holder"_s;
    if (locked) {
        // Another program's transaction that has written and not yet committed.
        QSqlDatabase holder = QSqlDatabase::addDatabase(u"QSQLITE"_s, holderName);
        holder.setDatabaseName(db);
        QVERIFY(holder.open());
        QSqlQuery q(holder);
        // BEGIN IMMEDIATE takes SQLite's write lock at once and not at the first write. The
        // connection lives on under its name after this block, so the lock stays until
        // commitHolder runs.
        QVERIFY2(q.exec(u"BEGIN IMMEDIATE"_s), qPrintable(q.lastError().text()));
        QVERIFY(q.exec(u"INSERT INTO Releases2 (ReleaseName) VALUES ('other')"_s));
    } else {
        // No room left: the file may not grow, and the releases' page is full.
        dm->ADConnection->exec(u"INSERT INTO Releases2 (ReleaseName, Comments) "
                               "VALUES ('other', ?)"_s,
                               {QString(3900, u'x')});
        // With the limit equal to the present page count, a write that needs one more page fails
        // as a full database. The filler row has to go in first, so that its page is already
        // counted. SQLite keeps this limit per connection, so it must be set on the one the
        // importer writes through.
        dm->ADConnection->exec(
            u"PRAGMA max_page_count = %1"_s.arg(count(*dm, u"PRAGMA page_count"_s)));
    }
    // Finds the connection by name, as the handle that began the transaction is out of scope by
    // now. It serves both lock situations: called during the run to let the importer go on, or
    // after it.
    const auto commitHolder = [&] {
        QSqlDatabase holder = QSqlDatabase::database(holderName);
        QVERIFY(QSqlQuery(holder).exec(u"COMMIT"_s));
    };
    // Released: a bound no run comes near, as the lock goes once the wait is announced.
    const Run run = runImport(className, *dm, source, released ? 600000 : 20,
                              released ? std::function<void()>(commitHolder) : nullptr);
    // Here the lock outlasts the whole run, whose bound is only 20 ms. The commit still has to
    // follow, or the other program's row would be lost and the count of it below would be 0.
    if (locked && !released)
        commitHolder();
    // By now both the handle in the setup block and the one inside commitHolder have gone out of
    // scope, as removing a connection requires.
    if (locked)
        QSqlDatabase::removeDatabase(holderName);

    const QJsonObject done = run.done();
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    // The row named 'other' is left out, since it comes from the setup and not from the import.
    // The next check counts it alone and shows that the import neither removed nor doubled it.
    const int stored = count(*dm, u"SELECT count(*) FROM Releases2 WHERE ReleaseName <> 'other'"_s);
    QCOMPARE(count(*dm, u"SELECT count(*) FROM Releases2 WHERE ReleaseName = 'other'"_s), 1);
    if (released) {
        // Without this the test could pass on a run that did not meet the lock at all. The exact
        // number of notices depends on timing.
        QVERIFY(run.waits >= 1);
        QCOMPARE(run.result, int(ImportRunDone));
        QCOMPARE(stored, 2);
        QCOMPARE(count(*dm, u"SELECT count(*) FROM Tracks2"_s), 2);
        QCOMPARE(done.value(u"releases"_s).toInt(), 2);
        QCOMPARE(done.value(u"tracks"_s).toInt(), 2);
        QCOMPARE(done.value(u"failed"_s).toInt(), 0);
        QCOMPARE(run.items(u"error"_s), QStringList());
    } else {
        // Nothing stored, nothing counted, each release named, and a result that says so.
        QCOMPARE(stored, 0);
        QCOMPARE(count(*dm, u"SELECT count(*) FROM Tracks2"_s), 0);
        QCOMPARE(done.value(u"releases"_s).toInt(), 0);
        QCOMPARE(done.value(u"tracks"_s).toInt(), 0);
        QCOMPARE(done.value(u"failed"_s).toInt(), 2);
        // The names come in source order, in the form artist, dash, title. A release that fails
        // must not keep the next one from being tried and named.
        QCOMPARE(run.items(u"error"_s), (QStringList{u"Ann - One"_s, u"Ann - Two"_s}));
        QCOMPARE(run.result, int(ImportRunLostReleases));
    }
    // Stands outside both branches, so it holds after a run that lost its releases as well as
    // after a good one.
    QCOMPARE(dm->ADConnection->depth(), 0);
}

void TestImportStorage::deepCollectorzNestingIsRefused()
{
    QTemporaryDir dir;
    // A release nested far deeper than any real one, between two plain ones.
    constexpr int levels = 20000;
    // Each <x> gets its </x>, so the element is well formed and its depth is the one thing that
    // can get it refused.
    QByteArray deep = "<music><id>2</id><title>Deep</title><notes>";
    for (int i = 0; i < levels; ++i)
        deep += "<x>";
    for (int i = 0; i < levels; ++i)
        deep += "</x>";
    deep += "</notes></music>";
    const QString path = dir.filePath(u"deep.xml"_s);
    QVERIFY(testsupport::writeFile(
        path, collectorzFile(collectorzElement(1, "One") + deep + collectorzElement(3, "Three"))));

    // The check is first called on its own, where the reason can be read. It must quote the limit,
    // so that a user can see why a release was passed over.
    QString why;
    QVERIFY(!CollectorzElementIsParseable(QString::fromLatin1(deep), {}, &why));
    QVERIFY2(why.contains(QString::number(MaxCollectorzDepth)), qPrintable(why));

    auto dm = importfix::connectedCatalogue(dir.filePath(u"c.db"_s));
    const Run run = runImport(u"TZRVImporter_Collectorz_Chunked"_s, *dm, path);
    QCOMPARE(run.done().value(u"releases"_s).toInt(), 2);
    // Number 2 is both the element's place in the list and its id. One refused element must not
    // end the run: the releases before and after it are stored, and the result is still
    // ImportRunDone.
    QCOMPARE(run.items(u"skipped"_s), QStringList{u"music element 2"_s});
    QCOMPARE(run.result, int(ImportRunDone));
    QCOMPARE(dm->ADConnection->scalar(u"SELECT group_concat(ReleaseName, ',') FROM Releases2"_s)
                 .toString(),
             u"One,Three"_s);
}

void TestImportStorage::stopEndsACollectorzRun()
{
    QTemporaryDir dir;
    // Many releases; the run is stopped when the first one is reported.
    QByteArray body;
    // The releases are named R1 to R400, one track each.
    for (int i = 1; i <= 400; ++i)
        body += collectorzElement(i, "R" + QByteArray::number(i));
    const QString path = dir.filePath(u"many.xml"_s);
    QVERIFY(testsupport::writeFile(path, collectorzFile(body)));
    auto dm = importfix::connectedCatalogue(dir.filePath(u"c.db"_s));

    const auto &classes = ImporterClasses();
    std::unique_ptr<TZRVImporter> importer =
        classes.value(IndexOfImporterClass(classes, u"TZRVImporter_Collectorz_Chunked"_s)).Create();
    QVERIFY(importer);
    importer->SetDataModule(dm.get());
    importer->InputPath = path;
    importer->SetDeliveryInterval(0);
    TZRVImporter *running = importer.get();
    QJsonObject done;
    // The stop comes from inside the event handler, while the run is going on. Later progress
    // events ask for it again. Any other event overwrites done, so the last one is what remains.
    RunImporterToEnd(*importer, [&](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"progress"_s)
            running->Terminate();
        else
            done = e;
    });
    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    const int stored = count(*dm, u"SELECT count(*) FROM Releases2"_s);
    // How many releases get in before the stop takes hold depends on timing, so only the limits
    // are checked: at least one, and fewer than all 400.
    QVERIFY2(stored >= 1 && stored < 400, qPrintable(QString::number(stored)));
    // A stopped run must report just the releases it kept, not the ones it had read.
    QCOMPARE(done.value(u"releases"_s).toInt(), stored);
}

void TestImportStorage::hugePlaylistIsBounded()
{
    QTemporaryDir dir;
    // Far more one-letter entries than the bound, then one that names a real folder.
    const qsizetype entries = MaxPlaylistEntries * 5;
    QByteArray text;
    // Each entry takes two bytes, the letter and the line break.
    text.reserve(entries * 2);
    for (qsizetype i = 0; i < entries; ++i)
        text += "a\n";
    const QString path = dir.filePath(u"huge.m3u"_s);
    QVERIFY(testsupport::writeFile(path, text));

    bool truncated = false;
    const QStringList lines = QString::fromLatin1(text).split(u'\n');
    QCOMPARE(qsizetype(ReadM3UEntries(lines, 10, &truncated).size()), qsizetype(10));
    QVERIFY(truncated);
    // The flag still holds true from the call before, so this also shows that the reader resets it
    // when five entries fit under a bound of ten.
    QCOMPARE(qsizetype(ReadM3UEntries(lines.mid(0, 5), 10, &truncated).size()), qsizetype(5));
    QVERIFY(!truncated);
    // Three entries against a bound of two: the first two are returned and the flag reports the
    // cut.
    QCOMPARE(
        qsizetype(ReadPLSEntries({u"File1=a"_s, u"File2=b"_s, u"File3=c"_s}, 2, &truncated).size()),
        qsizetype(2));
    QVERIFY(truncated);

    auto dm = importfix::connectedCatalogue(dir.filePath(u"c.db"_s));
    const Run run = runImport(u"TZRVImporter_Playlist"_s, *dm, path);
    QCOMPARE(run.done().value(u"event"_s).toString(), u"done"_s);
    // The item is the path of the playlist itself, named once, and the run still ends with its
    // "done" event.
    QCOMPARE(run.items(u"skipped"_s), QStringList{path});
}

QTEST_GUILESS_MAIN(TestImportStorage)
#include "tst_importstorage.moc"
