// The SQL console's execution on a catalogue: row counts of queries and changes, the
// engine's own error text, the statements it refuses, the bound on what a query hands
// over, stopping a statement, and the transaction the user keeps or rolls back.

#include "database/dmMain.h"
#include "database/uDBValidator.h"
#include "database/uSQLConsole.h"
#include "platform/dataset/SqlConnection.h"
#include "support/OpenedCatalogues.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// Runs statements through the console on a small catalogue and checks what it reports, what it
// refuses and what ends up in the file. Most tests use TSQLConsoleSession directly, whose changes
// stay pending until Commit() and are undone by Rollback() or by the session's end.
// TSQLConsoleRunner takes the same requests but answers later through its finished signal, so the
// tests wait for that signal before they look at a result. The program's own connection, in m_cat,
// stays open beside the session to show what others can see, and the file is also read separately
// by its path.
class TestSQLConsole : public QObject
{
    Q_OBJECT

private:
    catfix::OpenedCatalogues m_cat;

    // Three releases, one by A and two by B; the expected counts in all the tests start from
    // these. Their labels are left unset, which stop() relies on at its end.
    void open()
    {
        QVERIFY(m_cat.open(
            u"sql"_s, {u"INSERT INTO Releases2 (ID, Artist, ReleaseName) VALUES (1, 'A', 'One'), "
                       "(2, 'B', 'Two'), (3, 'B', 'Three')"_s}));
    }
    // What the program's own connection sees.
    int releases()
    {
        return m_cat.dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt();
    }
    // Counts through the session, so pending changes are included, where releases() sees only what
    // is committed. A failed query gives -1, which cannot be mistaken for an empty table.
    static int count(TSQLConsoleSession &session, const QString &table)
    {
        const TSQLConsoleResult r = session.Execute(u"SELECT COUNT(*) FROM "_s + table);
        return r.Ok && !r.Rows.isEmpty() ? r.Rows.first().first().toInt() : -1;
    }

private slots:
    void initTestCase() { QVERIFY(m_cat.isValid()); }
    void cleanup() { m_cat.close(); }

    void counts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("returnsRows");
        QTest::addColumn<int>("count");
        QTest::newRow("query returns rows")
            << u"SELECT * FROM Releases2 WHERE Artist = 'B'"_s << true << 2;
        // The condition is false for each row. A query without rows must still say that it returns
        // rows, which sets it apart from a change that touched none.
        QTest::newRow("query without rows") << u"SELECT ID FROM Releases2 WHERE 0"_s << true << 0;
        // The semicolon at the end must not make this count as two statements.
        QTest::newRow("update") << u"UPDATE Releases2 SET Genre = 'Pop' WHERE Artist = 'B';"_s
                                << false << 2;
        QTest::newRow("update of no row")
            << u"UPDATE Releases2 SET Genre = 'x' WHERE ID = 99"_s << false << 0;
        QTest::newRow("delete") << u"DELETE FROM Releases2 WHERE ID = 1"_s << false << 1;
        // A statement that changes no row reports 0, not what the one before it changed.
        QTest::newRow("table made") << u"CREATE TABLE Notes (t text)"_s << false << 0;
        QTest::newRow("reporting pragma") << u"PRAGMA table_info(Friends2)"_s << true << 4;
    }
    void counts()
    {
        QFETCH(QString, sql);
        QFETCH(bool, returnsRows);
        QFETCH(int, count);
        open();
        TSQLConsoleSession session(m_cat.path);
        // Changes all three releases first, so that a count left over from this statement would
        // appear as 3 where the table made next must report 0.
        QVERIFY(session.Execute(u"UPDATE Releases2 SET Label = 'L'"_s).Ok);
        const TSQLConsoleResult r = session.Execute(sql);
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QCOMPARE(r.ReturnsRows, returnsRows);
        QCOMPARE(r.RowCount, count);
        if (returnsRows)
            QCOMPARE(r.Rows.size(), count);
    }

    void queryColumnsAndValues()
    {
        open();
        TSQLConsoleSession session(m_cat.path);
        const TSQLConsoleResult r =
            session.Execute(u"SELECT ID, ReleaseName FROM Releases2 ORDER BY ID DESC"_s);
        QCOMPARE(r.Columns, (QStringList{u"ID"_s, u"ReleaseName"_s}));
        // The descending order puts release 3 first, so this checks the values and the order
        // together.
        QCOMPARE(r.Rows.first(), (QVariantList{3, u"Three"_s}));
        // Reading alone leaves nothing to keep or roll back.
        QVERIFY(!r.Pending);
    }

    // A query hands over at most RowLimit rows, however many it returns; blobs come as
    // their size and long texts cut, so no query can fill the memory.
    void boundedRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("more");
        QTest::addColumn<QVariant>("first");
        // Generates the numbers 1 to %1 without any table, so the size of a result can be set
        // exactly around the limit.
        const QString counting = u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
                                 "n WHERE x < %1) SELECT x FROM n"_s;
        QTest::newRow("as many as shown") << counting.arg(TSQLConsoleSession::RowLimit)
                                          << TSQLConsoleSession::RowLimit << false << QVariant(1);
        // This row and the one before it fix the boundary: a result of exactly RowLimit rows must
        // not claim that there are more, and a single row beyond it must.
        QTest::newRow("one more") << counting.arg(TSQLConsoleSession::RowLimit + 1)
                                  << TSQLConsoleSession::RowLimit << true << QVariant(1);
        // Only RowLimit rows may be collected from such a result, and RowCount gives the rows
        // handed over, not the twenty million.
        QTest::newRow("twenty million")
            << counting.arg(20000000) << TSQLConsoleSession::RowLimit << true << QVariant(1);
        QTest::newRow("blob") << u"SELECT zeroblob(5000000)"_s << 1 << false
                              << QVariant(u"(5000000 bytes)"_s);
        // The query makes a text of 5000 letters. It must come back as the first TextLimit letters
        // and an ellipsis, one character longer than the limit.
        QTest::newRow("long text")
            << u"SELECT printf('%.*c', 5000, 'a')"_s << 1 << false
            << QVariant(QString(TSQLConsoleSession::TextLimit, u'a') + QChar(0x2026));
    }
    void boundedRows()
    {
        QFETCH(QString, sql);
        QFETCH(int, rows);
        QFETCH(bool, more);
        QFETCH(QVariant, first);
        open();
        TSQLConsoleSession session(m_cat.path);
        const TSQLConsoleResult r = session.Execute(sql);
        QVERIFY2(r.Ok, qPrintable(r.Error));
        QCOMPARE(r.Rows.size(), rows);
        QCOMPARE(r.RowCount, rows);
        QCOMPARE(r.MoreRows, more);
        // Compared as text, because the engine may return the number 1 in another integer type
        // than the one in the table.
        QCOMPARE(r.Rows.first().first().toString(), first.toString());
    }

    // The engine's message reaches the user; what the console refuses says why in words.
    // Either way nothing changed, the catalogue still opens, and the session goes on.
    void refusedAndFailed_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        // Only names a path in the test's folder; the file must not exist afterwards, which shows
        // that the refused ATTACH did not create it.
        const QString other = m_cat.filePath(u"other.db"_s);
        QTest::newRow("syntax") << u"SELEC * FROM Releases2"_s << u"near \"SELEC\": syntax error"_s;
        QTest::newRow("no table") << u"DELETE FROM Nowhere"_s << u"no such table: Nowhere"_s;
        // Refused as a whole: if the first DELETE ran before the second was noticed, the count
        // checked afterwards would be 0 instead of 2.
        QTest::newRow("two statements") << u"DELETE FROM Releases2; DELETE FROM Tracks2"_s
                                        << u"Only one statement can be executed at a time."_s;
        const QString transaction = u"Transaction statements cannot be executed here; use OK "
                                    "to keep the changes or Roll back to undo them."_s;
        QTest::newRow("commit") << u"commit"_s << transaction;
        // The keyword has to be recognised behind a leading comment, just as the row above needs
        // it recognised in small letters.
        QTest::newRow("savepoint after a comment") << u"/* mine */ SAVEPOINT a"_s << transaction;
        QTest::newRow("drop a catalogue table")
            << u"DROP TABLE Tracks2"_s << u"The catalogue's table Tracks2 cannot be dropped."_s;
        // Case and the schema prefix must not get round the check, and the message gives the name
        // as the catalogue spells it, Loans2.
        QTest::newRow("drop it in capitals, qualified")
            << u"DROP TABLE main.LOANS2"_s << u"The catalogue's table Loans2 cannot be dropped."_s;
        const QString alter = u"The catalogue's table %1 cannot be renamed, and its columns "
                              "cannot be renamed or dropped; new columns can be added."_s;
        QTest::newRow("drop a column")
            << u"ALTER TABLE Releases2 DROP COLUMN Barcode"_s << alter.arg(u"Releases2"_s);
        // The quoted table name must be recognised as the same table.
        QTest::newRow("rename a column")
            << u"ALTER TABLE \"Releases2\" RENAME COLUMN Barcode TO Code"_s
            << alter.arg(u"Releases2"_s);
        QTest::newRow("rename a table")
            << u"ALTER TABLE version RENAME TO old_version"_s << alter.arg(u"version"_s);
        QTest::newRow("attach") << u"ATTACH DATABASE '%1' AS other"_s.arg(other)
                                << u"Other database files cannot be attached or detached here: "
                                   "the console works on the open catalogue only."_s;
        const QString pragma =
            u"PRAGMA %1 would change the connection's settings and cannot be executed here."_s;
        QTest::newRow("query only") << u"PRAGMA query_only=1"_s << pragma.arg(u"query_only"_s);
        QTest::newRow("locking mode")
            << u"PRAGMA locking_mode = EXCLUSIVE"_s << pragma.arg(u"locking_mode"_s);
        QTest::newRow("writable schema")
            << u"PRAGMA writable_schema=ON"_s << pragma.arg(u"writable_schema"_s);
        QTest::newRow("journal mode")
            << u"PRAGMA journal_mode=DELETE"_s << pragma.arg(u"journal_mode"_s);
    }
    void refusedAndFailed()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        open();
        // Read before the session starts, for comparison at the end. The first 100 bytes are the
        // SQLite file header, and byte 18 tells whether the file is written with a write-ahead
        // log.
        const QByteArray header = testsupport::readFile(m_cat.path).left(100);
        {
            TSQLConsoleSession session(m_cat.path);
            // Leaves a pending change behind, so the test also shows that the statement refused
            // next does not undo it: two of the three releases remain.
            QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 1"_s).Ok);
            const TSQLConsoleResult r = session.Execute(sql);
            QVERIFY(!r.Ok);
            // A refusal or an engine error is not a stop; the flag is for statements the user
            // ended.
            QVERIFY(!r.Stopped);
            QCOMPARE(r.Error, error);
            // The change before it is still pending, and can be kept.
            QVERIFY(r.Pending);
            QCOMPARE(count(session, u"Releases2"_s), 2);
            QVERIFY(session.Commit().Ok);
            // Reading this setting is allowed although changing it is refused, and it also shows
            // that the session still works after the commit.
            QVERIFY(session.Execute(u"PRAGMA query_only"_s).Ok);
        }
        // After the commit the program's own connection sees the deletion too.
        QCOMPARE(releases(), 2);
        QVERIFY(!QFile::exists(m_cat.filePath(u"other.db"_s)));
        m_cat.close();
        // Checked after both the session and the program's connection have been closed.
        QCOMPARE(ValidateDatabaseFile(m_cat.path), int(dbvOK));
        // Still a write-ahead-log file.
        QCOMPARE(testsupport::readFile(m_cat.path).left(100).at(18), header.at(18));
    }

    // What may change: new columns, the user's own tables, the catalogue's rows, a
    // trigger written over several lines (one statement with its body).
    void allowed_data()
    {
        // After the commit, check runs on the file through another connection, and its single
        // value is compared with expected.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");
        QTest::newRow("add a column")
            << u"ALTER TABLE Releases2 ADD COLUMN Shelf TEXT"_s
            << u"SELECT COUNT(*) FROM pragma_table_info('Releases2') WHERE name = 'Shelf'"_s
            << u"1"_s;
        QTest::newRow("add a column, quoted and qualified")
            << u"alter table main.\"Tracks2\" add Mood"_s
            << u"SELECT COUNT(*) FROM pragma_table_info('Tracks2') WHERE name = 'Mood'"_s << u"1"_s;
        QTest::newRow("own table made")
            << u"CREATE TABLE Mine (x)"_s
            << u"SELECT COUNT(*) FROM sqlite_master WHERE name = 'Mine'"_s << u"1"_s;
        // The semicolons inside the body belong to the trigger, so the console must not count them
        // as ends of statements.
        QTest::newRow("trigger with a body")
            << u"CREATE TRIGGER stamp AFTER INSERT ON Friends2\nBEGIN\n  UPDATE Friends2 SET "
               "Description = 'new' WHERE ID = NEW.ID;\n  UPDATE Releases2 SET Label = "
               "'friend' WHERE ID = 1;\nEND"_s
            << u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'stamp'"_s
            << u"1"_s;
        // The temporary table exists only for the session's own connection. The file's Releases2
        // keeps its three rows, which is what the check counts from outside.
        QTest::newRow("a table of the same name in the console's own temporary schema")
            << u"CREATE TEMP TABLE Releases2 (x)"_s << u"SELECT COUNT(*) FROM Releases2"_s
            << u"3"_s;
    }
    void allowed()
    {
        QFETCH(QString, sql);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        open();
        {
            TSQLConsoleSession session(m_cat.path);
            const TSQLConsoleResult r = session.Execute(sql);
            QVERIFY2(r.Ok, qPrintable(r.Error));
            // Changes to the structure wait for the commit in the same way as changes to rows.
            QVERIFY(r.Pending);
            const TSQLConsoleResult kept = session.Commit();
            QVERIFY2(kept.Ok, qPrintable(kept.Error));
        }
        QCOMPARE(testsupport::queryFile(m_cat.path, check).value(0).value(0), expected);
        // Added columns, the user's own tables and a trigger must not make the catalogue fail its
        // validation.
        QCOMPARE(ValidateDatabaseFile(m_cat.path), int(dbvOK));
    }

    // Creates the trigger in the console and then inserts a friend through the program's
    // connection. The trigger fires there only if its whole body was stored and committed; the
    // table is empty before, so the one description read is that of the new row.
    void triggerRunsAsWritten()
    {
        open();
        {
            TSQLConsoleSession session(m_cat.path);
            QVERIFY(session
                        .Execute(u"CREATE TRIGGER stamp AFTER INSERT ON Friends2 BEGIN UPDATE "
                                 "Friends2 SET Description = 'new' WHERE ID = NEW.ID; END;"_s)
                        .Ok);
            QVERIFY(session.Commit().Ok);
        }
        m_cat.dm->ExecSQL(u"INSERT INTO Friends2 (Name) VALUES ('Ann')"_s);
        QCOMPARE(m_cat.dm->ADConnection->scalar(u"SELECT Description FROM Friends2"_s).toString(),
                 u"new"_s);
    }

    // The session's changes are its own until kept; Roll back undoes every statement, and
    // a session that ends without Commit rolls back too. The program's connection, inside
    // a transaction of its own or not, is never part of it.
    void rollBack()
    {
        open();
        // The program is inside a transaction of its own throughout, which must neither block the
        // session's deletes nor be ended by its rollback; the depth is checked for that below.
        m_cat.dm->StartTransaction();
        {
            TSQLConsoleSession session(m_cat.path);
            QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 1"_s).Ok);
            QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 2"_s).Ok);
            QCOMPARE(count(session, u"Releases2"_s), 1);
            // The session counts one release and the program still three, since nothing has been
            // committed.
            QCOMPARE(releases(), 3);
            QVERIFY(session.HasPendingChanges());
            session.Rollback();
            QVERIFY(!session.HasPendingChanges());
            QCOMPARE(count(session, u"Releases2"_s), 3);
            // Deletes again after the rollback and lets the block end without a commit, so the end
            // of the session has to undo this.
            QVERIFY(session.Execute(u"DELETE FROM Releases2"_s).Ok);
            QCOMPARE(count(session, u"Releases2"_s), 0);
        }
        QCOMPARE(releases(), 3);
        QCOMPARE(m_cat.dm->ADConnection->depth(), 1);
        m_cat.dm->CommitTransaction();
        QCOMPARE(testsupport::queryFile(m_cat.path, u"SELECT COUNT(*) FROM Releases2"_s),
                 (QList<QStringList>{{u"3"_s}}));
    }

    // Stop ends a statement that would never end, and a wait for a lock another program
    // holds; the runner hands over one result per request, and the session goes on.
    void stop_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("holdLock");
        // The recursion has no upper bound, so the count never arrives and only a stop can end the
        // statement.
        QTest::newRow("endless query") << u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT "
                                          "x + 1 FROM n) SELECT COUNT(*) FROM n"_s
                                       << false;
        // A change that never ends and never grows the file.
        QTest::newRow("endless change")
            << u"UPDATE Releases2 SET Label = (WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL "
               "SELECT x + 1 FROM n) SELECT COUNT(*) FROM n) WHERE ID = 2"_s
            << false;
        QTest::newRow("waiting for a lock") << u"DELETE FROM Releases2 WHERE ID = 2"_s << true;
    }
    void stop()
    {
        QFETCH(QString, sql);
        QFETCH(bool, holdLock);
        open();
        TSQLConsoleRunner runner(m_cat.path);
        QSignalSpy finished(&runner, &TSQLConsoleRunner::finished);
        // The result is the second argument of the signal; i is the number of the request, counted
        // from 0.
        const auto result = [&finished](int i) {
            return finished.at(i).at(1).value<TSQLConsoleResult>();
        };
        // Counts the requests sent. Each must produce exactly one signal, so waiting for an equal
        // count also catches a second answer to the same request.
        int requests = 0;
        SqlConnection other(u"other"_s);
        if (holdLock) {
            other.setDatabaseName(m_cat.path);
            other.open();
            // An immediate transaction takes the write lock at its start, so the runner's DELETE
            // has to wait for this connection.
            other.startTransaction(TransactionMode::Immediate);
            other.exec(u"UPDATE Releases2 SET Label = 'held' WHERE ID = 3"_s);
        } else {
            // A change made before the stop, pending in the session.
            runner.Execute(u"DELETE FROM Releases2 WHERE ID = 1"_s);
            ++requests;
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), requests, 30000);
            QVERIFY(result(0).Ok);
        }
        // The runner must be busy as soon as Execute returns. Stop follows at once, perhaps before
        // the statement has begun, and the outcome has to be the same.
        runner.Execute(sql);
        QVERIFY(runner.IsBusy());
        runner.Stop();
        ++requests;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), requests, 30000);
        QVERIFY(!runner.IsBusy());
        const TSQLConsoleResult stopped = result(requests - 1);
        QVERIFY(!stopped.Ok);
        QVERIFY(stopped.Stopped);
        // Only the beginning is compared, because the message may go on to say that earlier
        // changes were rolled back too.
        QVERIFY2(stopped.Error.startsWith(u"The statement was stopped; nothing it did is kept."_s),
                 qPrintable(stopped.Error));
        // Frees the lock and takes back the label held, which the last check relies on.
        if (holdLock)
            other.rollback();
        // Nothing of the stopped statement remains; the session still runs and keeps.
        runner.Execute(u"SELECT COUNT(*) FROM Friends2"_s);
        ++requests;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), requests, 30000);
        const TSQLConsoleResult friends = result(requests - 1);
        QVERIFY2(friends.Ok, qPrintable(friends.Error));
        QCOMPARE(friends.Rows.first().first().toInt(), 0);
        runner.Commit();
        ++requests;
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), requests, 30000);
        QVERIFY(result(requests - 1).Ok);
        // The release deleted before the stop is kept, unless the engine rolled the whole
        // transaction back with the stopped change and the result said so.
        const int left = testsupport::queryFile(m_cat.path, u"SELECT COUNT(*) FROM Releases2"_s)
                             .value(0)
                             .value(0)
                             .toInt();
        // With the lock held no delete came before, so three releases remain and nothing is
        // pending. Otherwise release 1 was deleted first, which leaves two, unless the message
        // says that it was undone as well, and then there are three again.
        const bool allUndone = holdLock || stopped.Error.contains(u"rolled back too"_s);
        QCOMPARE(left, allUndone ? 3 : 2);
        QCOMPARE(stopped.Pending, !allUndone);
        // Release 3 was changed only by the other connection, which rolled back, so its label must
        // be unset as at the start.
        QCOMPARE(testsupport::queryFile(m_cat.path, u"SELECT Label FROM Releases2 WHERE ID = 3"_s)
                     .value(0)
                     .value(0),
                 QString());
    }

    // A catalogue whose file is gone is not made again by the console.
    void missingCatalogue()
    {
        const QString gone = m_cat.filePath(u"gone.db"_s);
        // SQLite normally creates a missing file when it opens one, so the session has to refuse
        // by itself; it does so in its constructor.
        QVERIFY_THROWS_EXCEPTION(DatasetError, TSQLConsoleSession session(gone));
        // The runner can be made for a missing file without an exception and reports the problem
        // as the result of its first request, even for a query that needs no table.
        TSQLConsoleRunner runner(gone);
        QSignalSpy finished(&runner, &TSQLConsoleRunner::finished);
        runner.Execute(u"SELECT 1"_s);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(1).value<TSQLConsoleResult>().Error, u"No catalogue is open."_s);
        QVERIFY(!QFile::exists(gone));
    }
};

// Nothing here shows a window, so a core application without a display is enough; it still
// supplies the event loop that the runner's signals need.
QTEST_GUILESS_MAIN(TestSQLConsole)
#include "tst_sqlconsole.moc"
