// A folder import at the catalogue's edges. A disk that fills up part of the way: what
// the run reports as stored is exactly what the catalogue holds, every other release is
// named as not stored, and the messages say in words that the disk is full. Another
// program that never lets the write lock go: the run gives up after one bound in all, not
// one per release.

#include "FlacFixture.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "import/uImport_MP3s.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestImportEdges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void countsAreWhatWasStored_data();
    void countsAreWhatWasStored();
    void aLockThatNeverEndsIsWaitedForOnce();

private:
    // `albums` folders "Album NN" of `tracksEach` tagged files under `root`.
    void makeAlbums(const QString &root, int albums, int tracksEach, const QString &comment);

    QTemporaryDir m_dir;
    flacfix::FlacParts m_audio;
};

void TestImportEdges::initTestCase()
{
    ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
    QVERIFY(m_dir.isValid());
    const QString base = m_dir.filePath(u"tone.flac"_s);
    const auto r =
        testsupport::runTool(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s,
                                           u"-i"_s, u"sine=frequency=440:duration=1"_s, u"-ac"_s,
                                           u"1"_s, u"-ar"_s, u"8000"_s, base});
    QVERIFY2(r.ok(), r.err.constData());
    m_audio = flacfix::splitFlac(testsupport::readFile(base));
    QVERIFY(m_audio.ok);
}

void TestImportEdges::makeAlbums(const QString &root, int albums, int tracksEach,
                                 const QString &comment)
{
    for (int a = 0; a < albums; ++a) {
        const QString album = u"Album %1"_s.arg(a, 2, 10, QChar(u'0'));
        for (int t = 1; t <= tracksEach; ++t) {
            const QString path = root + album + u"/%1.flac"_s.arg(t);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(testsupport::writeFile(
                path, flacfix::buildFlac(m_audio, {{u"ALBUM"_s, album},
                                                   {u"ARTIST"_s, u"Ann"_s},
                                                   {u"TITLE"_s, u"%1 %2"_s.arg(album).arg(t)},
                                                   {u"TRACKNUMBER"_s, QString::number(t)},
                                                   {u"COMMENT"_s, comment}})));
        }
    }
}

void TestImportEdges::countsAreWhatWasStored_data()
{
    // The pages the catalogue may still grow by: none, a few releases' worth, most of the
    // run's.
    QTest::addColumn<int>("room");
    QTest::newRow("full from the start") << 0;
    QTest::newRow("room for a few") << 6;
    QTest::newRow("room for most") << 40;
}

void TestImportEdges::countsAreWhatWasStored()
{
    QFETCH(int, room);
    constexpr int albums = 30;
    constexpr int tracksEach = 3;
    const QString root = m_dir.filePath(u"room%1/"_s.arg(room));
    // Long comments make every release take pages of its own.
    makeAlbums(root, albums, tracksEach, QString(1500, u'c'));

    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = m_dir.filePath(u"room%1.db"_s.arg(room));
    auto dm = std::make_unique<TDataModuleMain>();
    dm->CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    QVERIFY(dm->ConnectToDB(db));
    // The disk's limit, as SQLite's own: the file may grow by `room` pages and no more.
    const int pages = dm->ADConnection->scalar(u"PRAGMA page_count"_s).toInt();
    dm->ADConnection->exec(u"PRAGMA max_page_count = %1"_s.arg(pages + room));

    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    QList<QJsonObject> errors;
    QJsonObject done;
    const int result = RunImporterToEnd(importer, [&](const QJsonObject &e) {
        const QString kind = e.value(u"event"_s).toString();
        if (kind == u"error"_s)
            errors << e;
        else if (kind == u"done"_s)
            done = e;
    });

    QCOMPARE(done.value(u"event"_s).toString(), u"done"_s);
    const int storedReleases =
        dm->ADConnection->scalar(u"SELECT count(*) FROM Releases2"_s).toInt();
    const int storedTracks = dm->ADConnection->scalar(u"SELECT count(*) FROM Tracks2"_s).toInt();
    // Nothing reported stored is missing, and nothing stored is reported lost.
    QCOMPARE(done.value(u"releases"_s).toInt(), storedReleases);
    QCOMPARE(done.value(u"tracks"_s).toInt(), storedTracks);
    QCOMPARE(storedTracks, storedReleases * tracksEach);
    QCOMPARE(done.value(u"failed"_s).toInt(), albums - storedReleases);
    QCOMPARE(int(errors.size()), albums - storedReleases);
    QCOMPARE(result, storedReleases == albums ? int(ImportRunDone) : int(ImportRunLostReleases));
    // Every release is in the catalogue once at most.
    QCOMPARE(
        dm->ADConnection->scalar(u"SELECT count(DISTINCT ReleaseName) FROM Releases2"_s).toInt(),
        storedReleases);
    if (room == 0)
        QCOMPARE(storedReleases, 0);
    QVERIFY(storedReleases < albums);
    for (const QJsonObject &e : std::as_const(errors)) {
        const QString message = e.value(u"message"_s).toString();
        QVERIFY2(message.contains(u"disk that holds the catalogue is full"_s), qPrintable(message));
        QVERIFY2(!message.contains(u"SAVEPOINT"_s) && !message.contains(u"COMMIT"_s),
                 qPrintable(message));
    }
    QCOMPARE(dm->ADConnection->depth(), 0);

    // Room again: the same folder is stored whole, and the releases stored before are
    // the only ones that are there twice.
    dm->ADConnection->exec(u"PRAGMA max_page_count = 1073741823"_s);
    TZRVImporter_MP3s again;
    again.InputPath = root;
    again.SetDataModule(dm.get());
    QJsonObject doneAgain;
    QCOMPARE(RunImporterToEnd(again,
                              [&](const QJsonObject &e) {
                                  if (e.value(u"event"_s).toString() == u"done"_s)
                                      doneAgain = e;
                              }),
             int(ImportRunDone));
    QCOMPARE(doneAgain.value(u"releases"_s).toInt(), albums);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT count(*) FROM Releases2"_s).toInt(),
             storedReleases + albums);
}

// The bound on the wait for another program's write lock is the run's: under a lock that
// never ends, forty releases cost one bound, not forty (with the bound of a real run, two
// minutes against an hour and twenty). Nothing is stored or counted, and each release is
// named with the reason.
void TestImportEdges::aLockThatNeverEndsIsWaitedForOnce()
{
    ZRV_REQUIRE_TOOL(u"sqlite3"_s);
    constexpr int albums = 40;
    const QString root = m_dir.filePath(u"locked/"_s);
    makeAlbums(root, albums, 1, QString());
    testsupport::resetOptions(QStringLiteral("DefaultValues."));
    const QString db = m_dir.filePath(u"locked.db"_s);
    auto dm = std::make_unique<TDataModuleMain>();
    dm->CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
    QVERIFY(dm->ConnectToDB(db));
    testsupport::CatalogueLockHolder holder;
    QString why;
    QVERIFY2(holder.hold(db, testsupport::CatalogueLockHolder::Write, &why), qPrintable(why));

    TZRVImporter_MP3s importer;
    importer.InputPath = root;
    importer.SetDataModule(dm.get());
    // Long enough that forty of them would outlast the test's own time limit many times.
    importer.SetWriteLockWait(30000);
    QStringList messages;
    QJsonObject done;
    const int result = RunImporterToEnd(importer, [&](const QJsonObject &e) {
        const QString kind = e.value(u"event"_s).toString();
        if (kind == u"error"_s)
            messages << e.value(u"message"_s).toString();
        else if (kind == u"done"_s)
            done = e;
    });
    holder.release();
    QCOMPARE(result, int(ImportRunLostReleases));
    QCOMPARE(done.value(u"releases"_s).toInt(), 0);
    QCOMPARE(done.value(u"tracks"_s).toInt(), 0);
    QCOMPARE(done.value(u"failed"_s).toInt(), albums);
    QCOMPARE(int(messages.size()), albums);
    for (const QString &message : std::as_const(messages))
        QVERIFY2(message.contains(u"another program kept the catalogue locked for writing"_s),
                 qPrintable(message));
    QCOMPARE(dm->ADConnection->scalar(u"SELECT count(*) FROM Releases2"_s).toInt(), 0);
    QCOMPARE(dm->ADConnection->depth(), 0);
}

QTEST_GUILESS_MAIN(TestImportEdges)
#include "tst_importedges.moc"
