// Copying and moving releases between catalogue files: content equality as
// the sqlite3 shell sees it, moves, refusals and atomicity.

#include "support/CatalogueFixtures.h"

#include "database/uCopyReleases.h"
#include "database/uDBSchema.h"
#include "support/CatalogueFixtures.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Lists the columns of a table as X."name" terms, in the table's own order, ready for a select
// that aliases the table as X. The names come from the file itself, so a new column joins the
// comparison without a change here. Names in skip are matched without regard to case.
QStringList columnsExcept(const QString &db, const QString &table, const QStringList &skip)
{
    SqlConnection c(QStringLiteral("cols"));
    c.setDatabaseName(db);
    c.open();
    // The query is declared after the connection, so it is destroyed first and never outlives what
    // it reads through.
    QSqlQuery q(c.database());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    QStringList out;
    while (q.next()) {
        // Field 1 of a table_info row is the column's name; field 0 is its position.
        const QString name = q.value(1).toString();
        if (!skip.contains(name, Qt::CaseInsensitive))
            out.append(QStringLiteral("X.\"%1\"").arg(name));
    }
    return out;
}

// Selects that describe every copied row by content: keys replaced by the
// release's unique name (and a track's number), so two files compare equal
// when they hold the same releases under any keys.
QStringList contentSelects(const QString &db)
{
    // The column list is read from this one file but used for both sides of the comparison. A
    // column the other file lacks therefore makes the shell report an error, while one only the
    // other file has goes unseen.
    const QString rel = columnsExcept(db, QStringLiteral("Releases2"), {QStringLiteral("ID")})
                            .join(QStringLiteral(", "));
    const QString trk = columnsExcept(db, QStringLiteral("Tracks2"),
                                      {QStringLiteral("ID"), QStringLiteral("ReleaseId")})
                            .join(QStringLiteral(", "));
    // Only %1 is filled here. The %s marks stay in the text for compareInShell to replace with a
    // schema name. Credits need two selects because a musician can hang on a track or directly on
    // a release, and the IS NULL columns show whether the other key is set as well.
    return {
        QStringLiteral("SELECT %1 FROM %s.Releases2 X").arg(rel),
        QStringLiteral("SELECT R.ReleaseName, %1 FROM %s.Tracks2 X JOIN %s.Releases2 R ON "
                       "R.ID = X.ReleaseId")
            .arg(trk),
        QStringLiteral("SELECT R.ReleaseName, T.TrackNo, M.Musician, M.Instrument, "
                       "M.ReleaseId IS NULL FROM %s.Musicians2 M JOIN %s.Tracks2 T ON T.ID = "
                       "M.TrackId JOIN %s.Releases2 R ON R.ID = T.ReleaseId"),
        QStringLiteral("SELECT R.ReleaseName, M.Musician, M.Instrument, M.TrackId IS NULL FROM "
                       "%s.Musicians2 M JOIN %s.Releases2 R ON R.ID = M.ReleaseId"),
        QStringLiteral("SELECT R.ReleaseName, P.Picture FROM %s.OtherPictures2 P JOIN "
                       "%s.Releases2 R ON R.ID = P.ReleaseId"),
    };
}

// The sqlite3 shell's report on `a` against `b`: per table the row counts
// of both and the rows of each that the other lacks.
QString compareInShell(const QString &a, const QString &b)
{
    // The shell opens `a` as main and attaches `b`, so one script can read both files. The report
    // has one line per select, such as Releases2|1000|1000 or missing|0.
    QString script = QStringLiteral("ATTACH '%1' AS b;\n").arg(b);
    for (const char *t : {"Releases2", "Tracks2", "Musicians2", "OtherPictures2"})
        script += QStringLiteral("SELECT '%1', (SELECT COUNT(*) FROM main.%1), "
                                 "(SELECT COUNT(*) FROM b.%1);\n")
                      .arg(QLatin1String(t));
    for (const QString &sel : contentSelects(a)) {
        QString inA = sel, inB = sel;
        inA.replace(QLatin1String("%s"), QLatin1String("main"));
        inB.replace(QLatin1String("%s"), QLatin1String("b"));
        // Both texts go into one arg call, which fills the marks in a single pass and does not
        // search the inserted SQL for marks again. EXCEPT compares sets, so a row stored twice on
        // one side does not show here; the table counts above cover that.
        script += QStringLiteral("SELECT 'missing', COUNT(*) FROM (%1 EXCEPT %2);\n").arg(inA, inB);
        script += QStringLiteral("SELECT 'extra', COUNT(*) FROM (%2 EXCEPT %1);\n").arg(inA, inB);
        // Counts what side `a` feeds into the comparison. Without it, a join that matches nothing
        // would give missing|0 and extra|0 and look like a success.
        script += QStringLiteral("SELECT 'rows', COUNT(*) FROM (%1);\n").arg(inA);
    }
    QString error;
    const QString out = catfix::sqlite3(a, script, &error);
    // The prefix lets a caller tell a failed script from a report, since both come back as plain
    // text.
    return error.isEmpty() ? out : QStringLiteral("ERROR ") + error;
}

// Runs a select that yields one number. An error gives -1, so a failed query cannot pass for the 0
// that many checks expect. Text that is not a number, including empty output, converts to 0.
qint64 count(const QString &db, const QString &sql)
{
    QString error;
    const QString out = catfix::sqlite3(db, sql + QLatin1Char(';'), &error);
    return error.isEmpty() ? out.trimmed().toLongLong() : -1;
}

// Ids in ascending order, kept as 64-bit values. An error is not reported, so a caller that
// depends on a full list has to check its size.
QList<qint64> allIds(const QString &db)
{
    QString error;
    const QString out =
        catfix::sqlite3(db, QStringLiteral("SELECT ID FROM Releases2 ORDER BY ID;"), &error);
    QList<qint64> ids;
    // The output ends in a newline; skipping empty parts keeps the piece after it from becoming an
    // id of 0.
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids.append(line.toLongLong());
    return ids;
}

// Opens both files for one copy or move. The connection names are fixed, so only one of these
// should exist at a time. Tests hold it in an inner block, so that both connections are gone
// before the files are hashed or read by the shell.
struct Sides {
    SqlConnection source{QStringLiteral("ConnectionLeft")};
    SqlConnection target{QStringLiteral("ConnectionRight")};
    Sides(const QString &a, const QString &b)
    {
        OpenSideConnection(source, a);
        OpenSideConnection(target, b);
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first and each _data
// slot feeding the test of the same name. The tests share only m_base and otherwise work on files
// of their own in m_dir, so none depends on another's result.
class TestCopyReleases : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void joinIdsInChunks_data();
    void joinIdsInChunks();
    void copyKeepsEveryRowAndTheSource();
    void moveLeavesReleasesOnlyInTarget();
    void olderTargetIsRefusedUntouched_data();
    void olderTargetIsRefusedUntouched();
    void failedCopyWritesNothingAndMoveDeletesNothing();
    void olderSourceIsCopiedByColumnName();
    void copyIntoSameFileDuplicates();
    void listSelectsOnlyShownColumns();
    void killedMoveLosesNoRelease_data();
    void killedMoveLosesNoRelease();

private:
    // The directory and every file in it are removed when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_base; // the generated 1,000-release catalogue, never changed
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString freshCopyOfBase(const QString &name)
    {
        // QFile::copy refuses to overwrite, so a file left by an earlier data row has to go first
        // or the test would run on used data.
        QFile::remove(path(name));
        QFile::copy(m_base, path(name));
        return path(name);
    }
};

void TestCopyReleases::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    // A trial run of the shell. Nearly every check below reads its results through it, so a shell
    // that cannot start should fail here once, with its own message.
    catfix::sqlite3(QStringLiteral(":memory:"), QStringLiteral("SELECT 1;"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_base = path(QStringLiteral("base.db"));
    catfix::makeCurrent(m_base, catfix::Journal::Rollback);
    catfix::fillGenerated(m_base, 1000);
    // Later tests rely on exactly 1000 releases, for instance in the size of the returned map and
    // in the names counted after a kill.
    QCOMPARE(count(m_base, QStringLiteral("SELECT COUNT(*) FROM Releases2")), 1000);
}

void TestCopyReleases::joinIdsInChunks_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<int>("chunks");
    QTest::addColumn<int>("lastSize");
    // The rows sit around the limit of 500 ids per chunk: 500 ids still fit one chunk, 501 make
    // two with a single id in the last, and 1001 make three (500, 500 and 1).
    QTest::newRow("none") << 0 << qint64(1) << 0 << 0;
    QTest::newRow("one") << 1 << qint64(1) << 1 << 1;
    QTest::newRow("exactly 500") << 500 << qint64(1) << 1 << 500;
    QTest::newRow("501") << 501 << qint64(1) << 2 << 1;
    // Starting at 5000000000 shows that ids are not cut down to 32 bits on their way into the
    // text.
    QTest::newRow("1001 past 32 bits") << 1001 << qint64(5000000000) << 3 << 1;
}

void TestCopyReleases::joinIdsInChunks()
{
    QFETCH(int, n);
    QFETCH(qint64, first);
    QFETCH(int, chunks);
    QFETCH(int, lastSize);
    QList<qint64> ids;
    for (int i = 0; i < n; ++i)
        ids.append(first + i);
    const QStringList parts = JoinIDsChunked(ids);
    QCOMPARE(parts.size(), chunks);
    // An empty list gives no chunks at all, and the checks below would call last() and first() on
    // an empty list.
    if (chunks == 0) {
        QCOMPARE(JoinIDs(ids), QString());
        return;
    }
    QCOMPARE(parts.last().split(QStringLiteral(", ")).size(), lastSize);
    // Joining the chunks with the separator must give the unchunked text, which proves that no id
    // is lost, repeated or moved at a chunk border.
    QCOMPARE(parts.join(QStringLiteral(", ")), JoinIDs(ids));
    // With more than one id the separator is part of the expected start, so a longer number that
    // merely begins with the same digits does not match.
    QVERIFY(parts.first().startsWith(QString::number(first) + (n > 1 ? ", " : "")));
}

void TestCopyReleases::copyKeepsEveryRowAndTheSource()
{
    const QString src = freshCopyOfBase(QStringLiteral("copy-src.db"));
    const QString dst = path(QStringLiteral("copy-dst.db"));
    catfix::makeCurrent(dst, catfix::Journal::Rollback);
    // The hash is taken before any connection opens, so the later comparison covers every byte of
    // the source file.
    const QByteArray before = catfix::sha(src);
    const QList<qint64> ids = allIds(src);
    QCOMPARE(ids.size(), 1000);
    {
        Sides sides(src, dst);
        const auto map = CopyReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree());
        // The returned map has one entry per copied release, leading from its old id to its new
        // one.
        QCOMPARE(map.size(), 1000);
    }
    QCOMPARE(catfix::sha(src), before);
    const QString report = compareInShell(src, dst);
    QVERIFY2(!report.startsWith(QLatin1String("ERROR")), qPrintable(report));
    // One missing line is expected for each of the five content selects. A script that stopped
    // early would leave fewer lines, and the loop below would then check only those.
    QCOMPARE(report.count(QLatin1String("missing|")), 5);
    // Lines come in three shapes: missing or extra with a count that must be 0, rows with a count
    // that must be above 0, and a table name with both counts, which must be equal and above 0.
    for (const QString &line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        if (f.first() == QLatin1String("missing") || f.first() == QLatin1String("extra"))
            QVERIFY2(f.at(1) == QLatin1String("0"), qPrintable(report));
        else if (f.first() == QLatin1String("rows"))
            QVERIFY2(f.at(1).toInt() > 0, qPrintable(report));
        else
            QVERIFY2(f.at(1) == f.at(2) && f.at(1).toInt() > 0, qPrintable(report));
    }
    // Loans stay behind; the target's keys of copied rows are its own.
    QCOMPARE(count(dst, QStringLiteral("SELECT COUNT(*) FROM Loans2")), 0);
    QCOMPARE(count(dst, QStringLiteral("PRAGMA foreign_key_check")), 0);
}

void TestCopyReleases::moveLeavesReleasesOnlyInTarget()
{
    const QString src = freshCopyOfBase(QStringLiteral("move-src.db"));
    const QString dst = path(QStringLiteral("move-dst.db"));
    catfix::makeCurrent(dst, catfix::Journal::Rollback);
    const QList<qint64> ids = allIds(src);
    {
        Sides sides(src, dst);
        MoveReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree());
    }
    for (const char *t : {"Releases2", "Tracks2", "Musicians2", "OtherPictures2", "Loans2"})
        QCOMPARE(count(src, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0);
    // A friend does not belong to any release, so moving all releases away must leave that row in
    // place, although the loans are gone.
    QCOMPARE(count(src, QStringLiteral("SELECT COUNT(*) FROM Friends2")), 1);
    // The source is empty by now, so the target is compared with m_base, from which the source was
    // made.
    const QString report = compareInShell(m_base, dst);
    // Also fails when the shell reported an error, because such a text holds no extra lines.
    QCOMPARE(report.count(QLatin1String("extra|0")), 5);
    for (const QString &line : report.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('|'));
        // Table lines have three fields and must agree. The rows lines have two and match neither
        // branch, so they are passed over here.
        if (f.first() == QLatin1String("missing") || f.first() == QLatin1String("extra"))
            QVERIFY2(f.at(1) == QLatin1String("0"), qPrintable(report));
        else if (f.size() == 3)
            QVERIFY2(f.at(1) == f.at(2), qPrintable(report));
    }
}

void TestCopyReleases::olderTargetIsRefusedUntouched_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("version");
    // Copy and move are each tried against a different older version, so two rows cover both calls
    // and both versions.
    QTest::newRow("copy into 2000") << false << 2000;
    QTest::newRow("move into 2001") << true << 2001;
}

void TestCopyReleases::olderTargetIsRefusedUntouched()
{
    QFETCH(bool, move);
    QFETCH(int, version);
    const QString src = freshCopyOfBase(QStringLiteral("old-src.db"));
    const QString dst = path(QStringLiteral("old-dst.db"));
    QFile::remove(dst);
    QVERIFY(version == 2000 ? catfix::makeVersion2000(dst) : catfix::makeVersion2001(dst));
    const QByteArray srcBefore = catfix::sha(src), dstBefore = catfix::sha(dst);
    {
        Sides sides(src, dst);
        // Confirms that the fixture really has the older version; otherwise the refusal below
        // could come from something else.
        QCOMPARE(CatalogueVersion(sides.target), version);
        const QList<qint64> ids = {1, 2, 3};
        bool refused = false;
        try {
            if (move)
                MoveReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree());
            else
                CopyReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree());
        } catch (const DatasetError &e) {
            // Only a message that names the current version counts as the refusal. Any other
            // DatasetError leaves the flag false and fails the test.
            refused = e.message().contains(QString::number(CurrentDBVersion));
        }
        QVERIFY(refused);
    }
    // A refusal has to come before the first write, so both files must keep the same bytes, even
    // the source of a move.
    QCOMPARE(catfix::sha(src), srcBefore);
    QCOMPARE(catfix::sha(dst), dstBefore);
    // A leftover -wal or -journal file would mean that a write had begun on the target. This is
    // checked after the block, once the connections are gone.
    QVERIFY(!QFile::exists(dst + QStringLiteral("-wal")));
    QVERIFY(!QFile::exists(dst + QStringLiteral("-journal")));
}

void TestCopyReleases::failedCopyWritesNothingAndMoveDeletesNothing()
{
    const QString src = freshCopyOfBase(QStringLiteral("fail-src.db"));
    const QString dst = path(QStringLiteral("fail-dst.db"));
    catfix::makeCurrent(dst, catfix::Journal::Rollback);
    // The target fails late: after every release and track went in.
    QString error;
    // The trigger lets 200 pictures in and aborts the insert of number 201. The source must
    // therefore hold more than 200 pictures, or nothing would fail.
    catfix::sqlite3(dst,
                    QStringLiteral("CREATE TRIGGER boom BEFORE INSERT ON OtherPictures2 WHEN "
                                   "(SELECT COUNT(*) FROM OtherPictures2) >= 200 BEGIN "
                                   "SELECT RAISE(ABORT, 'disk full'); END;"),
                    &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QByteArray srcBefore = catfix::sha(src);
    const QList<qint64> ids = allIds(src);
    // Copy and move run one after the other on the same pair of files. That works only because a
    // failed run must leave both as they were, so the second run meets the same trigger at the
    // same point.
    for (const bool move : {false, true}) {
        Sides sides(src, dst);
        QVERIFY_THROWS_EXCEPTION(
            DatasetError,
            move ? MoveReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree())
                 : CopyReleases(sides.source, sides.target, ids, *MakeReleasesCopyTree()));
        // Checked while the connection is still open, since it ends with this turn of the loop:
        // the error must not leave the target inside a transaction.
        QCOMPARE(sides.target.depth(), 0);
    }
    QCOMPARE(catfix::sha(src), srcBefore);
    // Releases and tracks had already gone in when the trigger fired, so a zero in each table
    // shows that the whole copy was undone, not just its last statement.
    for (const char *t : {"Releases2", "Tracks2", "Musicians2", "OtherPictures2"})
        QCOMPARE(count(dst, QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))), 0);
}

void TestCopyReleases::olderSourceIsCopiedByColumnName()
{
    const QString src = path(QStringLiteral("v2001-src.db"));
    const QString dst = path(QStringLiteral("v2001-dst.db"));
    QFile::remove(src);
    QVERIFY(catfix::makeVersion2001(src));
    catfix::makeCurrent(dst, catfix::Journal::Rollback);
    // The target's table takes its columns in another order than the source's.
    QString error;
    // Foreign keys are turned off so that dropping the table does not run the row deletion SQLite
    // performs first when they are on. The new table starts with MediaColor and ReleaseYear, so
    // values matched by position would land in the wrong columns.
    catfix::sqlite3(dst,
                    QStringLiteral("PRAGMA foreign_keys=OFF; DROP TABLE Releases2; CREATE TABLE "
                                   "Releases2 (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                   "MediaColor NVARCHAR(500), ReleaseYear integer, ReleaseName "
                                   "nvarchar(500) NOT NULL, Artist nvarchar(200), Genres "
                                   "NVARCHAR(10000));"),
                    &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    {
        Sides sides(src, dst);
        CopyReleases(sides.source, sides.target, allIds(src), *MakeReleasesCopyTree());
    }
    // Both sides are read in id order, so the comparison also expects the copy to number the
    // releases in the order of the source.
    QString expected = catfix::sqlite3(
        src, QStringLiteral("SELECT Artist, ReleaseName, ReleaseYear FROM Releases2 ORDER BY ID;"),
        &error);
    // Without this, two empty outputs would compare equal and the test would pass on nothing.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(
        catfix::sqlite3(dst,
                        QStringLiteral("SELECT Artist, ReleaseName, ReleaseYear FROM Releases2 "
                                       "ORDER BY ID;"),
                        &error),
        expected);
    // A value in Genres would mean that a column had been matched by position instead of by name.
    QCOMPARE(count(dst, QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Genres IS NOT NULL")),
             0);
}

void TestCopyReleases::copyIntoSameFileDuplicates()
{
    const QString db = path(QStringLiteral("same.db"));
    catfix::makeCurrent(db, catfix::Journal::Rollback);
    catfix::fillGenerated(db, 10);
    // Counted before the copy, because source and target are the same file and the original
    // figures cannot be read afterwards.
    const qint64 tracksBefore = count(db, QStringLiteral("SELECT COUNT(*) FROM Tracks2"));
    const qint64 tracksOf12 =
        count(db, QStringLiteral("SELECT COUNT(*) FROM Tracks2 WHERE ReleaseId IN (1, 2)"));
    {
        Sides sides(db, db);
        const auto map = CopyReleases(sides.source, sides.target, {1, 2}, *MakeReleasesCopyTree());
        QCOMPARE(map.size(), 2);
        // Ids 1 to 10 are taken, so the copies must get new keys above 10 and must not replace the
        // rows they come from.
        QVERIFY(map.value(1) > 10 && map.value(2) > 10);
    }
    // Ten generated releases and two copies make twelve; the tracks grow by exactly those of
    // releases 1 and 2.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Releases2")), 12);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Tracks2")), tracksBefore + tracksOf12);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE ReleaseName = "
                                      "'Release 00001'")),
             2);
}

void TestCopyReleases::listSelectsOnlyShownColumns()
{
    // ID is not among the requested columns but still comes first in the statement, because the
    // list needs the key of each row. Columns that are not asked for, such as pictures, stay out.
    const QString sql = CopyListSql(
        *MakeReleasesCopyTree(),
        {QStringLiteral("Artist"), QStringLiteral("ReleaseName"), QStringLiteral("ReleaseYear")});
    QCOMPARE(sql, QStringLiteral("SELECT \"ID\", \"Artist\", \"ReleaseName\", \"ReleaseYear\" FROM "
                                 "\"Releases2\""));
}

void TestCopyReleases::killedMoveLosesNoRelease_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<int>("delayMs");
    // Two journal modes with five delays give ten rows. The delays are spread so that the kill
    // falls at different stages; on a fast machine the child may finish before the longer ones.
    for (const char *journal : {"delete", "wal"})
        for (const int delay : {40, 250, 700, 1500, 4000})
            QTest::newRow(QByteArray(journal) + " after " + QByteArray::number(delay) + " ms")
                << QString::fromLatin1(journal) << delay;
}

// A child process moves every release and is killed part way; whatever the
// moment, each release is whole in at least one of the two files.
void TestCopyReleases::killedMoveLosesNoRelease()
{
    QFETCH(QString, journal);
    QFETCH(int, delayMs);
    const QString src = freshCopyOfBase(QStringLiteral("kill-src.db"));
    const QString dst = path(QStringLiteral("kill-dst.db"));
    // An earlier row may have been killed and left these files behind. A stale -wal beside a fresh
    // database could be taken for its own, so they are removed along with the target.
    for (const QString &f : {dst, dst + QStringLiteral("-wal"), dst + QStringLiteral("-shm"),
                             src + QStringLiteral("-wal"), src + QStringLiteral("-shm")})
        QFile::remove(f);
    catfix::makeCurrent(dst, catfix::Journal::Rollback);
    QString error;
    // WAL mode is stored in the database file itself, so it stays in force for the connections the
    // child opens later.
    for (const QString &f : {src, dst}) {
        catfix::sqlite3(f, QStringLiteral("PRAGMA journal_mode=%1;").arg(journal), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable turns this same program into the child and carries both paths, source first,
    // separated by a newline.
    env.insert(QStringLiteral("ZRV_MOVE_CHILD"), src + QLatin1Char('\n') + dst);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The wait doubles as the timer: false means that the child was still running when the delay
    // ran out.
    const bool finished = child.waitForFinished(delayMs);
    qInfo("child %s after %d ms", finished ? "finished" : "killed", delayMs);
    if (!finished) {
        // After the kill the test waits for the process to end, so that its file locks are
        // released before the shell opens the files.
        child.kill();
        child.waitForFinished();
    }
    // The shell opens both files as the program would next time, rolling back
    // what the killed writer left half done.
    const QString report = catfix::sqlite3(
        dst,
        QStringLiteral(
            "ATTACH '%1' AS s; ATTACH '%2' AS base;\n"
            "SELECT COUNT(*) FROM (SELECT ReleaseName FROM main.Releases2 UNION SELECT "
            "ReleaseName FROM s.Releases2);\n"
            "SELECT COUNT(*) FROM (SELECT R.ReleaseName, T.TrackNo, T.TrackTitle FROM "
            "main.Tracks2 T JOIN main.Releases2 R ON R.ID = T.ReleaseId UNION ALL SELECT "
            "R.ReleaseName, T.TrackNo, T.TrackTitle FROM s.Tracks2 T JOIN s.Releases2 R ON R.ID = "
            "T.ReleaseId);\n"
            "SELECT (SELECT COUNT(*) FROM base.Tracks2) + (SELECT COUNT(*) FROM base.Tracks2 T "
            "JOIN "
            "base.Releases2 R ON R.ID = T.ReleaseId WHERE R.ReleaseName IN (SELECT ReleaseName "
            "FROM main.Releases2) AND R.ReleaseName IN (SELECT ReleaseName FROM s.Releases2));\n")
            .arg(src, m_base),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // UNION drops repeated names, so the total is 1000 whether a release is in one file or both:
    // 300 moved and 700 left behind, or all 1000 in each. Tracks are added up with UNION ALL, so
    // those of a release present in both files count twice, which the third figure allows for.
    QCOMPARE(lines.at(0), QStringLiteral("1000"));
    // Every track of every release is in each file that holds the release.
    QCOMPARE(lines.at(1), lines.at(2));
    if (finished)
        QCOMPARE(count(src, QStringLiteral("SELECT COUNT(*) FROM Releases2")), 0);
}

// The child of killedMoveLosesNoRelease: moves every release of the first
// file into the second.
int moveChild(const QString &paths)
{
    // value() gives an empty string for a missing part, where at() would stop the program.
    const QStringList files = paths.split(QLatin1Char('\n'));
    try {
        SqlConnection source(QStringLiteral("childSource")), target(QStringLiteral("childTarget"));
        OpenSideConnection(source, files.value(0));
        OpenSideConnection(target, files.value(1));
        MoveReleases(source, target, allIds(files.value(0)), *MakeReleasesCopyTree());
    } catch (const DatasetError &e) {
        // The error goes to the child's own output and becomes exit code 1; an exception leaving
        // main would end the process abruptly.
        qWarning("%s", qPrintable(e.message()));
        return 1;
    }
    return 0;
}

// Written out in place of QTEST_MAIN because the program has two roles, running the tests or
// acting as the child that gets killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Decided before any test object exists. A child that went on to the tests would start
    // children of its own, as they inherit the variable.
    if (qEnvironmentVariableIsSet("ZRV_MOVE_CHILD"))
        return moveChild(qEnvironmentVariable("ZRV_MOVE_CHILD"));
    TestCopyReleases test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_copyreleases.moc"
