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
#include <QRegularExpression>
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

// True when every user may enter `path` and each folder above it.
bool enterableByOthers(const QString &path)
{
    for (QString dir = QFileInfo(path).absoluteFilePath(); !dir.isEmpty() && dir != u"/"_qs;
         dir = QFileInfo(dir).absolutePath()) {
        struct stat st {
        };
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// A temporary folder that every user may enter: the one the tests are given when it
// is, else a shared one of the system; empty when there is none.
QString enterableTempFolder()
{
    for (const QString &base : {QDir::tempPath(), u"/tmp"_qs, u"/var/tmp"_qs})
        if (enterableByOthers(base))
            return base;
    return {};
}

// The catalogue inspector run as a user that owns nothing here when the tests run
// as root (who may write anything), else as ourselves. That user cannot enter a
// build tree below a private folder (a checkout in /root or in a `mktemp -d`
// folder), so the inspector and what it reads at run time are copied into a folder
// of the test's own that every user may enter.
class Unprivileged
{
public:
    // Empty when the inspector can be run from `folder`, in a folder every user may
    // enter; else why not. The sanitizers' options cannot name a file whose path holds a
    // space, so `folder` has none.
    QString prepare(const QString &folder)
    {
        m_folder = folder;
        if (::geteuid() != 0) {
            m_program = testsupport::builtProgram(QStringLiteral("zrvdb"));
            return {};
        }
        const QString bin = folder + QStringLiteral("/bin");
        const QString home = folder + QStringLiteral("/home");
        if (!QDir().mkpath(bin) || !QDir().mkpath(home))
            return QStringLiteral("cannot make %1").arg(bin);
        m_program = bin + QStringLiteral("/zrvdb");
        // The sanitizers read their suppressions when the program ends.
        const QString suppressions =
            QRegularExpression(QStringLiteral("(?:^|:)suppressions=([^:]*)"))
                .match(qEnvironmentVariable("LSAN_OPTIONS"))
                .captured(1);
        if (!suppressions.isEmpty()) {
            m_suppressions = bin + QStringLiteral("/lsan.supp");
            if (!QFile::copy(suppressions, m_suppressions))
                return QStringLiteral("cannot copy %1").arg(suppressions);
        }
        if (!QFile::copy(testsupport::builtProgram(QStringLiteral("zrvdb")), m_program))
            return QStringLiteral("cannot copy zrvdb into %1").arg(bin);
        for (const QString &path : {folder, bin, m_program})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        ::chmod(QFile::encodeName(home).constData(), 0777);
        return {};
    }

    testsupport::ToolResult run(const QStringList &args) const
    {
        QProcess p;
        if (::geteuid() == 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            const QString home = m_folder + QStringLiteral("/home");
            for (const char *name :
                 {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
                env.insert(QString::fromLatin1(name), home);
            QString lsan = env.value(QStringLiteral("LSAN_OPTIONS"));
            if (!m_suppressions.isEmpty())
                lsan.replace(QRegularExpression(QStringLiteral("(^|:)suppressions=[^:]*")),
                             QStringLiteral("\\1suppressions=") + m_suppressions);
            env.insert(QStringLiteral("LSAN_OPTIONS"), lsan);
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(home);
            p.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(125);
            });
        }
        p.start(m_program, args);
        testsupport::ToolResult r;
        if (!p.waitForFinished(120000)) {
            r.err = p.errorString().toUtf8();
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }

private:
    QString m_folder, m_program, m_suppressions;
};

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
        // Everything the other user reads lies in a folder they may enter.
        const QString base = ::geteuid() == 0 ? enterableTempFolder() : QDir::tempPath();
        if (base.isEmpty())
            QSKIP("another user can enter none of the temporary folders (TMPDIR, /tmp, /var/tmp)");
        QTemporaryDir shared(base + u"/tst_catalogue_recovery-XXXXXX"_qs);
        QVERIFY(shared.isValid());
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
        const QString folder = shared.filePath(tag);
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
        QVERIFY(::chmod(QFile::encodeName(shared.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), folderWritable ? 0777 : 0555) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);

        Unprivileged other;
        const QString why = other.prepare(shared.filePath(u"program-"_qs + tag));
        if (!why.isEmpty()) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
            QFAIL(qPrintable(why));
        }
        const auto open = other.run({u"open"_qs, file});
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(file).constData(), 0644) == 0);
        QVERIFY2(open.exitCode != 0 && open.exitCode != 125, open.err.constData());
        QVERIFY2(open.err.contains("cannot be opened for writing"), open.err.constData());
        QVERIFY2(!open.err.contains(DatabaseValidationText(dbvNotCatalogue).toUtf8()),
                 open.err.constData());
        QCOMPARE(testsupport::readFile(file), before);

        // The validator alone still knows it for a catalogue.
        const auto validate = other.run({u"validate"_qs, file});
        QVERIFY2(validate.exitCode == 0, validate.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRecovery)
#include "tst_catalogue_recovery.moc"
