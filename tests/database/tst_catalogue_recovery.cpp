// A catalogue stays usable after what users do to it: a program killed in
// the middle of an upgrade, a file or folder it may not write, and old files
// large enough that a slow conversion would be killed by its user.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/uDBValidator.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReleases = 20000;
constexpr int kTracksPerRelease = 5;

// A version-1000 catalogue of kReleases releases, each with a large and a
// thumbnail picture and five tracks; in a rollback journal, as old files were.
bool makeLargeVersion1000(const QString &path)
{
    if (!catfix::makeVersion1000(path))
        return false;
    const QString series = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 "
                                          "FROM n WHERE i < %1) ")
                               .arg(kReleases + 2);
    return catfix::runSql(
        path,
        {QStringLiteral("BEGIN"),
         QStringLiteral("INSERT INTO Releases (ID, Artist, ReleaseName, \"No\", MediaTypeID, "
                        "GenreID, StatusID) ") +
             series +
             QStringLiteral("SELECT i, 'Artist ' || (i % 500), 'Album ' || i, i, 1, 1 + i % 2, 1 "
                            "FROM n"),
         QStringLiteral("INSERT INTO LargePictures (ReleaseID, Picture) ") + series +
             QStringLiteral("SELECT i, randomblob(3000) FROM n"),
         QStringLiteral("INSERT INTO ThumbPictures (ReleaseID, Picture) ") + series +
             QStringLiteral("SELECT i, randomblob(300) FROM n"),
         QStringLiteral("INSERT INTO Tracks (ReleaseId, TrackNo, TrackTitle, TrackLength, "
                        "GenreID) ") +
             series +
             QStringLiteral(", t(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM t WHERE k < %1) "
                            "SELECT i, k, 'Track ' || k, 0.002, 1 FROM n, t")
                 .arg(kTracksPerRelease),
         QStringLiteral("COMMIT")});
}

// What the upgraded file must hold: every release and track of the fixture.
struct Counts {
    qint64 releases = -1, tracks = -1, pictures = -1;
};

Counts countsOf(SqlConnection &c)
{
    return {c.scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2")).toLongLong(),
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM Tracks2")).toLongLong(),
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE LargePicture IS NOT "
                                    "NULL"))
                .toLongLong()};
}

// Runs the catalogue inspector as a user that owns nothing here when the
// tests run as root (who may write anything), else as ourselves.
testsupport::ToolResult runUnprivileged(const QStringList &args)
{
    QProcess p;
    if (::geteuid() == 0) {
        p.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(125);
        });
    }
    p.start(testsupport::builtProgram(QStringLiteral("zrvdb")), args);
    testsupport::ToolResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class TestCatalogueRecovery : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_qs, u"English"_qs));
    }

    // The conversion of a version-1000 file finds each release's pictures
    // and lookups through an index, never by reading a whole table per row.
    void conversionLooksRowsUpByIndex()
    {
        const QString file = m_dir.filePath(u"plan1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(file));
        SqlConnection c(u"plan"_qs);
        c.setDatabaseName(file);
        c.open();
        c.startTransaction();
        int inserts = 0;
        for (const QString &statement : SqlConnection::splitStatements(UpgradeScript1000To2000())) {
            if (!statement.startsWith(u"INSERT", Qt::CaseInsensitive)) {
                c.exec(statement);
                continue;
            }
            ++inserts;
            QSqlQuery q = c.prepare(u"EXPLAIN QUERY PLAN "_qs + statement);
            c.execPrepared(q);
            QStringList scans;
            while (q.next())
                if (q.value(3).toString().startsWith(u"SCAN"))
                    scans << q.value(3).toString();
            q.finish();
            // The one table being copied is read through, nothing else.
            QVERIFY2(scans.size() <= 1,
                     qPrintable(statement.left(60) + u": "_qs + scans.join(u"; "_qs)));
        }
        c.rollback();
        QVERIFY(inserts >= 6);
    }

    // The program killed at any point of the upgrade of an old file (rollback
    // journal) loses nothing: the next start recovers the journal, finds a
    // catalogue and converts it.
    void killDuringUpgradeLosesNothing()
    {
        const QString original = m_dir.filePath(u"large1000.db"_qs);
        QVERIFY(makeLargeVersion1000(original));
        const qint64 releases = kReleases + 2;
        const qint64 tracks = qint64(kReleases) * kTracksPerRelease + 4;

        // One whole run tells how long the conversion takes here.
        const QString whole = m_dir.filePath(u"whole.db"_qs);
        QVERIFY(QFile::copy(original, whole));
        QElapsedTimer timer;
        timer.start();
        const auto run =
            testsupport::runTool(testsupport::builtProgram(u"zrvdb"_qs), {u"open"_qs, whole});
        const qint64 duration = timer.elapsed();
        QVERIFY2(run.ok(), run.err.constData());
        const QJsonObject tables =
            QJsonDocument::fromJson(run.out).object().value(u"tables"_qs).toObject();
        QCOMPARE(tables.value(u"Releases2"_qs).toInteger(), releases);
        QCOMPARE(tables.value(u"Tracks2"_qs).toInteger(), tracks);
        qInfo("conversion of %d releases, start to end of the inspector: %lld ms", kReleases + 2,
              duration);

        int hotJournals = 0;
        for (const int percent : {15, 30, 45, 60, 75, 90}) {
            const QString file = m_dir.filePath(u"killed%1.db"_qs.arg(percent));
            QVERIFY(QFile::copy(original, file));
            QProcess p;
            p.start(testsupport::builtProgram(u"zrvdb"_qs), {u"open"_qs, file});
            QVERIFY(p.waitForStarted());
            p.waitForFinished(int(duration * percent / 100));
            p.kill();
            p.waitForFinished();
            if (QFileInfo(file + u"-journal"_qs).size() > 0)
                ++hotJournals;

            TDataModuleMain dm;
            QStringList warnings;
            connect(&dm, &TDataModuleMain::warning, this,
                    [&warnings](const QString &text) { warnings << text; });
            dm.OnQuestion = [](const QString &) { return mrYes; };
            dm.ConnectToDB(file);
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
            QVERIFY(dm.IsConnected());
            QCOMPARE(dm.GetDBVersion(), CurrentDBVersion);
            const Counts counts = countsOf(*dm.ADConnection);
            QCOMPARE(counts.releases, releases);
            QCOMPARE(counts.tracks, tracks);
            QCOMPARE(counts.pictures, releases - 1);
            dm.ADConnection->close();
            QFile::remove(file);
        }
        // The kills must have hit the conversion, or this test showed nothing.
        QVERIFY2(hotJournals > 0, "no kill landed inside the conversion");
    }

    // A catalogue the program may not write is reported as exactly that,
    // never as a foreign file, and is left as it was.
    void unwritableCatalogueIsReportedAsSuch_data()
    {
        QTest::addColumn<bool>("folderWritable");
        QTest::newRow("read-only file") << true;
        QTest::newRow("read-only folder") << false;
    }
    void unwritableCatalogueIsReportedAsSuch()
    {
        QFETCH(bool, folderWritable);
        const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + u"/catalogue.db"_qs;
        {
            TDataModuleMain dm;
            dm.CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
            dm.ConnectToDB(file);
            dm.ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('kept')"_qs);
        }
        QVERIFY(!QFileInfo::exists(file + u"-wal"_qs));
        const QByteArray before = testsupport::readFile(file);
        // The other user reaches the folder; only we may write it.
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderWritable ? 0777 : 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);

        const auto open = runUnprivileged({u"open"_qs, file});
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY2(open.exitCode != 0 && open.exitCode != 125, open.err.constData());
        QVERIFY2(open.err.contains("cannot be opened for writing"), open.err.constData());
        QVERIFY2(!open.err.contains(DatabaseValidationText(dbvNotCatalogue).toUtf8()),
                 open.err.constData());
        QCOMPARE(testsupport::readFile(file), before);

        // The validator alone still knows it for a catalogue.
        const auto validate = runUnprivileged({u"validate"_qs, file});
        QCOMPARE(validate.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRecovery)
#include "tst_catalogue_recovery.moc"
