// The dataset layer over SQLite: nested transactions, posting, handlers,
// computed and lazy fields, master-detail links and the item model.

#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/RowStore.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/SqliteStatement.h"
#include "platform/dataset/TransactionGuard.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

// Each test and each data row works on a database file of its own with two rows in M and three in
// D, so the expected keys and counts below start from there.
class TestDataset : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Owned here, while the datasets hold it as a plain pointer. They are locals of the tests, so
    // they are gone before cleanup() destroys the connection.
    std::unique_ptr<SqlConnection> m_conn;
    // Counts up for each init() and goes into the file name, so no test meets the tables or rows
    // of an earlier one.
    int m_fileNo = 0;

    // The text is put straight after FROM, so a caller can pass a condition with the table, as in
    // "M WHERE Name = 'outer'".
    qint64 count(const QString &table)
    {
        return m_conn->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toLongLong();
    }

private slots:
    void init()
    {
        m_conn = std::make_unique<SqlConnection>(QStringLiteral("test"));
        m_conn->setDatabaseName(m_dir.filePath(QStringLiteral("t%1.db").arg(++m_fileNo)));
        // SQLite keeps this setting per connection, not in the file, so it has to be among the
        // statements run at each open. The cascade from M to D and the refused MId in
        // failedPostLeavesStatementUsable depend on it.
        m_conn->setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
        m_conn->open();
        // Row 'a' gets ID 1 with two details and the only picture, row 'b' gets ID 2 with one
        // detail and a null picture. The next key is therefore 3 in M and 4 in D, which several
        // tests use to tell their own rows from these.
        m_conn->execScript(QStringLiteral(
            "CREATE TABLE M (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name nvarchar(50) "
            "NOT NULL, Score integer, Added DATETIME DEFAULT (CURRENT_TIMESTAMP), Day date, "
            "Pic blob, Flag bool);"
            "CREATE TABLE D (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, MId integer "
            "REFERENCES M(ID) ON DELETE CASCADE, Title text);"
            "INSERT INTO M (Name, Score, Pic) VALUES ('a', 4, x'0102');"
            "INSERT INTO M (Name, Score) VALUES ('b', 5);"
            "INSERT INTO D (MId, Title) VALUES (1, 'a1'), (1, 'a2'), (2, 'b1');"));
    }
    // Destroys the connection before init() makes the next one under the same name. Assigning over
    // the old pointer would construct the new connection while the old one still existed.
    void cleanup() { m_conn.reset(); }

    // The start loads the driver on a thread of its own: that leaves no connection behind,
    // and connections made afterwards on this thread open as before.
    void driverPreparedOnAnotherThread()
    {
        const QStringList before = QSqlDatabase::connectionNames();
        std::thread loader([] { SqlConnection::prepareDriver(); });
        // Waits for the loader to end, so that the names are compared after anything it opened has
        // had its chance to be removed again.
        loader.join();
        QCOMPARE(QSqlDatabase::connectionNames(), before);
        SqlConnection other(QStringLiteral("after the driver was loaded"));
        other.setDatabaseName(m_dir.filePath(QStringLiteral("other.db")));
        other.open();
        QCOMPARE(other.scalar(QStringLiteral("SELECT 6 * 7")).toInt(), 42);
    }

    void nestedTransactions()
    {
        m_conn->startTransaction();
        m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('outer')"));
        // A second start opens a level inside the first. Rolling it back takes 'inner' away and
        // leaves 'outer' pending, and the next level, once committed, hands 'kept' to the outer
        // one. Only the last commit, from depth 1 to 0, makes the rows permanent.
        m_conn->startTransaction();
        QCOMPARE(m_conn->depth(), 2);
        m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('inner')"));
        m_conn->rollback();
        QCOMPARE(m_conn->depth(), 1);
        m_conn->startTransaction();
        m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('kept')"));
        m_conn->commit();
        m_conn->commit();
        QCOMPARE(m_conn->depth(), 0);
        QCOMPARE(count(QStringLiteral("M WHERE Name = 'outer'")), 1);
        QCOMPARE(count(QStringLiteral("M WHERE Name = 'inner'")), 0);
        QCOMPARE(count(QStringLiteral("M WHERE Name = 'kept'")), 1);
        // Without a level both do nothing.
        m_conn->commit();
        m_conn->rollback();
        QCOMPARE(m_conn->depth(), 0);
    }

    // A guard ends the level it opened and no other, whichever way its scope
    // is left.
    void transactionGuardEndsItsOwnLevel()
    {
        // Lists the rows added by this test in the order of their insertion. The condition ID > 2
        // leaves out the two rows that init() wrote.
        const auto names = [this] {
            QStringList out;
            QSqlQuery q =
                m_conn->prepare(QStringLiteral("SELECT Name FROM M WHERE ID > 2 ORDER BY ID"));
            m_conn->execPrepared(q);
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        {
            // Stays open around both inner guards. What they commit reaches the file only through
            // this guard's own commit, and what they roll back must not touch the row 'kept'.
            TransactionGuard outer(*m_conn);
            m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('kept')"));
            {
                TransactionGuard inner(*m_conn);
                QCOMPARE(inner.level(), 2);
                m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('dropped')"));
            } // no commit: only the inner level goes
            QCOMPARE(m_conn->depth(), 1);
            {
                TransactionGuard inner(*m_conn);
                m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('inner kept')"));
                // A level left open inside it blocks the commit.
                m_conn->startTransaction();
                // At this point three levels are open and the guard owns the second, so committing
                // would end a level that is not its own. The refusal leaves the guard active: once
                // the third level is committed, the same call succeeds.
                QVERIFY_THROWS_EXCEPTION(DatasetError, inner.commit());
                m_conn->commit();
                inner.commit();
                // After its commit the guard is finished, so its destructor has nothing left to
                // roll back.
                QVERIFY(!inner.isActive());
            }
            outer.commit();
        }
        QCOMPARE(m_conn->depth(), 0);
        QCOMPARE(names(), (QStringList{QStringLiteral("kept"), QStringLiteral("inner kept")}));

        // A level ended by someone else (a vacuum commits every level) and a
        // new one opened at the same depth: the guard leaves that one alone.
        {
            TransactionGuard guard(*m_conn);
            // Ends the guard's level behind its back. The level started next has depth 1 again,
            // just like the lost one, so the guard cannot recognise its own level by depth alone.
            // If it did, the end of the scope would roll back the row inserted below.
            m_conn->commitAll();
            m_conn->startTransaction();
            m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('not the guard''s')"));
            QVERIFY(!guard.isActive());
        }
        // The new level survived the guard's destructor and still has to be committed here.
        QCOMPARE(m_conn->depth(), 1);
        m_conn->commit();
        QCOMPARE(names().last(), QStringLiteral("not the guard's"));

        // Levels leaked inside it go with it when it rolls back.
        {
            TransactionGuard guard(*m_conn);
            m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('leaked')"));
            // Together with the guard's own, three levels are open when the scope ends. The
            // rollback has to take the depth from 3 to 0, not to 2, or later work would run in
            // levels nobody ends.
            m_conn->startTransaction();
            m_conn->startTransaction();
        }
        QCOMPARE(m_conn->depth(), 0);
        QVERIFY(!names().contains(QStringLiteral("leaked")));
    }

    // A full disk makes SQLite roll the whole transaction back by itself. The levels it
    // ended are not taken for open ones: nothing after them writes outside a transaction
    // (each row committing on its own), their commit fails in words, and the rows in the
    // file are exactly those of the levels that committed.
    void levelsTheEngineEndedAreNotKept_data()
    {
        // Chooses the way rows are written: through the dataset's post or through a plain
        // statement. Both have to notice that the engine ended the transaction.
        QTest::addColumn<bool>("posted");
        QTest::newRow("rows posted by a dataset") << true;
        QTest::newRow("rows inserted by a statement") << false;
    }
    // Fills the file up to a page limit inside one outer level, with one inner level per row,
    // until a write fails. It then checks three things in turn: later levels are refused, the
    // outer commit throws, and the file holds the row count it started with.
    void levelsTheEngineEndedAreNotKept()
    {
        QFETCH(bool, posted);
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        const qint64 before = count(QStringLiteral("M"));
        // The limit is set relative to the present size, so it leaves eight pages to grow. Even
        // with SQLite's largest page of 65536 bytes these hold 524,288 bytes, while a thousand
        // rows of 1500 characters need 1,500,000, so the loop meets the limit before it runs out.
        const int pages = m_conn->scalar(QStringLiteral("PRAGMA page_count")).toInt();
        m_conn->exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 8));
        const QString big(1500, u'x');
        QString error;
        {
            TransactionGuard batch(*m_conn);
            // One level per row, as an import writes one per release, until the disk is full.
            for (int i = 0; i < 1000 && error.isEmpty(); ++i) {
                try {
                    // Lives inside the try block, so its destructor has run before the handler
                    // stores the message. That is why the depth is 1 and not 2 after the loop. The
                    // destructor also has to cope with a level that the engine has already ended.
                    TransactionGuard row(*m_conn);
                    if (posted) {
                        ds.append();
                        ds.setValue(QStringLiteral("Name"), big);
                        ds.post();
                    } else {
                        m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES (?)"), {big});
                    }
                    row.commit();
                } catch (const DatasetError &e) {
                    // A non-empty message ends the loop, so what is kept is the error of the first
                    // failing row.
                    error = e.message();
                }
            }
            QVERIFY2(!error.isEmpty(), "the disk never filled up");
            // The depth still counts the outer guard, although the engine no longer has a
            // transaction for it. The flag records that difference until the last level has ended,
            // and it is what makes new levels fail instead of starting a fresh transaction.
            QVERIFY(m_conn->levelsLost());
            QCOMPARE(m_conn->depth(), 1);
            // Later writes of the batch fail instead of committing on their own.
            for (int i = 0; i < 3; ++i)
                QVERIFY_THROWS_EXCEPTION(DatasetError, TransactionGuard{*m_conn});
            // The commit has to throw, because returning normally would tell the caller that its
            // rows are in the file. The message must explain the full disk in plain words and not
            // pass on the engine's complaint about a missing savepoint.
            try {
                batch.commit();
                QFAIL("a batch the engine rolled back was committed");
            } catch (const DatasetError &e) {
                QVERIFY2(e.message().startsWith(QStringLiteral(
                             "The disk that holds the catalogue is full, so nothing written "
                             "since the transaction began was kept.")),
                         qPrintable(e.message()));
                QVERIFY(!e.message().contains(QStringLiteral("SAVEPOINT")));
            }
        }
        // The outer guard's destructor has brought the depth to zero and cleared the lost state,
        // so the connection can be used again without being reopened.
        QCOMPARE(m_conn->depth(), 0);
        QVERIFY(!m_conn->levelsLost());
        // The rows of the levels the engine undid are gone, and none came in after them.
        QCOMPARE(count(QStringLiteral("M")), before);
        QVERIFY2(error.contains(QStringLiteral("disk that holds the catalogue is full")),
                 qPrintable(error));

        // With room again, levels begin and commit as ever.
        m_conn->exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        {
            // Two levels again, as in the failed batch, and this time the one row arrives.
            TransactionGuard batch(*m_conn);
            TransactionGuard row(*m_conn);
            m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('after')"));
            row.commit();
            batch.commit();
        }
        QCOMPARE(count(QStringLiteral("M")), before + 1);
    }

    // A writer waits for another connection's write to end instead of
    // failing on its first write with "database is locked".
    void writersWaitForTheWriteLock()
    {
        // The options and the open statements take effect when a connection opens, so it is closed
        // first and opened again with them.
        m_conn->close();
        m_conn->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        m_conn->setOpenStatements({QStringLiteral("PRAGMA journal_mode=WAL")});
        m_conn->open();
        // Released once the other thread holds the write lock. Without it the guard below could
        // start first, and the test would pass without any waiting.
        QSemaphore locked;
        const QString file = m_conn->databaseName();
        // The second connection is made, used and destroyed on the thread that runs it, because Qt
        // lets a database connection be used only from the thread that created it.
        QThread *other = QThread::create([&] {
            SqlConnection c(QStringLiteral("other"));
            c.setDatabaseName(file);
            c.open();
            // Takes the write lock at the start of the transaction and not at the first write.
            c.startTransaction(TransactionMode::Immediate);
            c.exec(QStringLiteral("INSERT INTO M (Name) VALUES ('other')"));
            locked.release();
            // Keeps the lock for 300 ms, long enough for the guard to run into it and far below
            // the busy timeout of 10000 ms.
            QThread::msleep(300);
            c.commit();
        });
        other->start();
        locked.acquire();
        {
            TransactionGuard guard(*m_conn); // waits here until the other commits
            // A read inside the level, as a writer reads the next number
            // before it writes.
            const qint64 rows = count(QStringLiteral("M"));
            m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('mine')"));
            guard.commit();
            // Two rows from init() and the other thread's one. A level that took the lock only at
            // its first write would have counted two rows before the other commit. Its insert
            // would then start from an outdated snapshot, which SQLite refuses at once in WAL
            // mode, whatever the timeout.
            QCOMPARE(rows, 3);
        }
        // The thread has to end before it is deleted, since destroying a running QThread aborts
        // the program.
        other->wait();
        delete other;
        QCOMPARE(count(QStringLiteral("M")), 4);
    }

    // Rows read on a worker arrive in chunks after the open; what this dataset settles while
    // they come (a row posted, a row read again after a change elsewhere, a refresh) is what
    // it holds afterwards, each row once. Inside a transaction, outside the log or on a
    // merged query the rows are read at once, as this connection sees them.
    void backgroundRead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        // Says whether the rows are expected from a worker, with an empty dataset at first, or
        // complete when openInBackground() returns.
        QTest::addColumn<bool>("background");
        QTest::newRow("nothing") << u"nothing"_s << true;
        QTest::newRow("a row posted") << u"insert"_s << true;
        QTest::newRow("a row changed elsewhere, read again") << u"changed"_s << true;
        QTest::newRow("refreshed") << u"refresh"_s << true;
        QTest::newRow("closed and opened again") << u"reopen"_s << true;
        QTest::newRow("in a transaction") << u"transaction"_s << false;
        QTest::newRow("without the log") << u"journal"_s << false;
    }
    // Opens 3000 rows in the background, makes one change while they arrive, waits for the end and
    // compares the whole content. Nothing is delivered until the event loop runs, so a change made
    // right after the open comes before the first chunk. The refresh and reopen cases wait for
    // some rows first.
    void backgroundRead()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, background);
        const int rows = 3000;
        // The write-ahead log lets another connection read while this one writes. The journal case
        // leaves it off and expects the rows to be read at once.
        if (meanwhile != u"journal")
            m_conn->exec(u"PRAGMA journal_mode=WAL"_s);
        // Adds the numbers 3 to 3000 behind the two existing rows, which makes 3000 in all with ID
        // equal to x. Row 2500 is therefore named 'row 2500', and its day is 1 + 2500 % 9 = 8,
        // stored as '2024-05-08'.
        m_conn->exec(u"WITH RECURSIVE n(x) AS (SELECT 3 UNION ALL SELECT x + 1 FROM n WHERE x < "
                     u"%1) INSERT INTO M (Name, Score, Day) SELECT 'row ' || x, x, '2024-05-0' || "
                     u"(1 + x % 9) FROM n"_s.arg(rows));
        if (meanwhile == u"transaction") {
            m_conn->startTransaction();
            // Until the commit this name is visible only on this connection. A worker with a
            // connection of its own would read 'b', so finding 'uncommitted' later proves where
            // the rows were read.
            m_conn->exec(u"UPDATE M SET Name = 'uncommitted' WHERE ID = 2"_s);
        }
        Dataset ds(u"all"_s);
        ds.setConnection(m_conn.get());
        ds.setSql(u"SELECT * FROM M ORDER BY ID"_s);
        ds.setUpdateTable(u"M"_s);
        ds.setLazyFields({u"Pic"_s});
        DatasetModel model(&ds);
        // Checks the model's row signals against its contents while the chunks come in, which a
        // comparison at the end could not do.
        QAbstractItemModelTester tester(&model);
        QSignalSpy finished(&ds, &Dataset::loadingFinished);
        ds.openInBackground();
        QVERIFY(ds.isOpen());
        QCOMPARE(ds.isLoading(), background);
        if (background)
            QCOMPARE(ds.recordCount(), 0); // the rows come from the event loop

        int expected = rows;
        // The posted row takes key 3001 while the dataset is still empty. The worker's snapshot
        // may or may not contain it, so the dataset has to keep it and must not add it a second
        // time.
        if (meanwhile == u"insert") {
            ds.append();
            ds.setValue(u"Name"_s, u"posted while loading"_s);
            ds.post();
            ++expected;
        } else if (meanwhile == u"changed") {
            // The worker may have begun its read before this update or may begin after it, so the
            // row it delivers can carry either name. The dataset has to end up with the new one.
            m_conn->exec(u"UPDATE M SET Name = 'changed while loading' WHERE ID = 2500"_s);
            QVERIFY(!ds.refreshRecord(2500)); // not read yet: taken when it comes
        } else if (meanwhile == u"refresh") {
            // Waits for the first rows so that the refresh replaces a partly filled dataset. Row 7
            // is then deleted, and it must not return with a chunk of the abandoned read.
            QVERIFY(QTest::qWaitFor([&] { return ds.recordCount() > 0; }, 60000));
            m_conn->exec(u"DELETE FROM M WHERE ID = 7"_s);
            ds.refresh();
            --expected;
        } else if (meanwhile == u"reopen") {
            // The close likewise comes after some rows have arrived, so the second read starts
            // while leftovers of the first may still be waiting in the event queue.
            QVERIFY(QTest::qWaitFor([&] { return ds.recordCount() > 0; }, 60000));
            ds.close();
            finished.clear(); // the first read may have ended before the close
            ds.openInBackground();
        }
        if (background)
            QVERIFY(QTest::qWaitFor([&] { return !ds.isLoading(); }, 120000));
        QTest::qWait(0); // hand-overs of a stopped read, if any, are dropped
        QVERIFY(!ds.isLoading());
        // One end is reported for one completed background read, even when a refresh replaced it.
        // Rows read at once report none.
        QCOMPARE(finished.size(), background ? 1 : 0);
        if (background)
            QCOMPARE(finished.constFirst().constFirst().toString(), QString());
        QCOMPARE(ds.recordCount(), expected);
        QCOMPARE(model.rowCount(), expected);

        // Each row once, with what the file or this dataset holds.
        QSet<qint64> ids;
        // The row count alone would not notice one row twice and another missing. The set of keys
        // has the expected size only if no key is repeated.
        for (int r = 0; r < ds.recordCount(); ++r)
            ids.insert(ds.valueAt(r, ds.fieldIndex(u"ID"_s)).toLongLong());
        QCOMPARE(ids.size(), expected);
        QVERIFY(ds.locate(u"ID"_s, 2500));
        QCOMPARE(ds.value(u"Name"_s).toString(),
                 meanwhile == u"changed" ? u"changed while loading"_s : u"row 2500"_s);
        // SQLite has no date type and returns text here. The column's declared type has to turn it
        // into a date on this path too.
        QCOMPARE(ds.value(u"Day"_s).typeId(), QMetaType::QDate);
        QVERIFY(ds.locate(u"ID"_s, 2));
        QCOMPARE(ds.value(u"Name"_s).toString(),
                 meanwhile == u"transaction" ? u"uncommitted"_s : u"b"_s);
        if (meanwhile == u"insert")
            QVERIFY(ds.locate(u"Name"_s, u"posted while loading"_s));
        if (meanwhile == u"refresh")
            QVERIFY(!ids.contains(7));
        // Pic is a lazy field and is fetched by key when asked for, so this works after any of the
        // ways the rows came in.
        QVERIFY(ds.locate(u"ID"_s, 1));
        QCOMPARE(ds.value(u"Pic"_s).toByteArray(), QByteArray("\x01\x02"));
        if (meanwhile == u"transaction")
            m_conn->rollback();
    }

    void rollbackAfterOpenKeepsRows()
    {
        // A ROLLBACK aborts statements with pending rows; the dataset has
        // read all of its rows and finished its query before.
        m_conn->startTransaction();
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM D"));
        ds.open();
        m_conn->rollback();
        // Had the query still been pending, the rollback would have cut it short, and rows not yet
        // fetched would be missing.
        QCOMPARE(ds.recordCount(), 3);
        ds.last();
        QCOMPARE(ds.value(QStringLiteral("Title")).toString(), QStringLiteral("b1"));
    }

    void postInsertEditDelete()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        int inserts = 0, posts = 0;
        // Runs when append() has created the new record. Name is NOT NULL, so the post further
        // down, made without setting anything itself, succeeds only because of this handler.
        ds.afterInsert.add([&](Dataset &d) {
            ++inserts;
            d.setValue(QStringLiteral("Name"), QStringLiteral("new"));
        });
        // Runs before the record is written, so the day it sets is part of the same write. It runs
        // for the later edit as well.
        ds.beforePost.add([&](Dataset &d) {
            ++posts;
            d.setValue(QStringLiteral("Day"), QDate(2024, 2, 29));
        });
        ds.open();
        // Both properties follow from the table's definition: AUTOINCREMENT on ID and NOT NULL on
        // Name. Nothing in the test sets them.
        QVERIFY(ds.field(QStringLiteral("ID"))->isAutoIncrement());
        QVERIFY(ds.field(QStringLiteral("Name"))->isRequired());

        ds.append();
        QCOMPARE(ds.state(), DatasetState::Insert);
        ds.post();
        QCOMPARE(inserts, 1);
        QCOMPARE(posts, 1);
        QCOMPARE(ds.recordCount(), 3);
        // The key was assigned by the file during the insert, so the post has to bring it back
        // into the row.
        QCOMPARE(ds.value(QStringLiteral("ID")).toLongLong(), 3);
        // The column default and the stored date came back from the file.
        QVERIFY(ds.value(QStringLiteral("Added")).toDateTime().isValid());
        // Dates are stored as ISO text. This reads the column without the dataset, so a wrong
        // format cannot be hidden by a matching wrong parser.
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Day FROM M WHERE ID = 3")).toString(),
                 QStringLiteral("2024-02-29"));

        ds.edit();
        // Six milliseconds have to be stored as .006 with both zeros, since .6 would mean 600 and
        // would also break the order of the texts.
        ds.setValue(QStringLiteral("Added"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6)));
        ds.setValue(QStringLiteral("Flag"), true);
        ds.post();
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Added FROM M WHERE ID = 3")).toString(),
                 QStringLiteral("2024-01-02 03:04:05.006"));
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Flag FROM M WHERE ID = 3")).toInt(), 1);

        ds.edit();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("changed"));
        // Throws the unposted name away, and the row shows the posted value again.
        ds.cancel();
        QCOMPARE(ds.value(QStringLiteral("Name")).toString(), QStringLiteral("new"));

        QVERIFY(ds.locate(QStringLiteral("Name"), QStringLiteral("a")));
        // Deletes the current row, which locate() has just moved to. Of three rows two remain, and
        // the file removes the two details of row 1 through the cascade.
        ds.deleteRecord();
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(count(QStringLiteral("M")), 2);
        QCOMPARE(count(QStringLiteral("D WHERE MId = 1")), 0);
    }

    void listenersSeeThePostedRow()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        const int name = ds.fieldIndex(QStringLiteral("Name"));
        QStringList seen;
        connect(&ds, &Dataset::rowChanged, this,
                [&](int row) { seen << ds.valueAt(row, name).toString(); });
        ds.edit();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("posted"));
        // Setting the value may already have announced a change. Clearing the list leaves just
        // what the post itself reports.
        seen.clear();
        ds.post();
        // Exactly one signal, and the listener reads the new value from inside it. The row
        // therefore has to be updated before the signal goes out.
        QCOMPARE(seen, QStringList{QStringLiteral("posted")});
    }

    // Every listener of a step runs, in the order added; one that throws refuses the post
    // and the ones after it do not run; a removed listener runs no more.
    void everyListenerOfAStepRuns()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        QStringList ran;
        bool refuse = false;
        ds.beforePost.add([&](Dataset &) { ran << QStringLiteral("first"); });
        // add() returns a number that remove() takes later. The listener throws only while the
        // flag is set, so one registration serves the accepted post and the refused one.
        const int check = ds.beforePost.add([&](Dataset &) {
            ran << QStringLiteral("check");
            if (refuse)
                throw DatasetError(QStringLiteral("refused"));
        });
        ds.beforePost.add([&](Dataset &) { ran << QStringLiteral("last"); });
        ds.afterPost.add([&](Dataset &) { ran << QStringLiteral("after 1"); });
        ds.afterPost.add([&](Dataset &) { ran << QStringLiteral("after 2"); });

        ds.edit();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("kept"));
        ds.post();
        QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("check"),
                                   QStringLiteral("last"), QStringLiteral("after 1"),
                                   QStringLiteral("after 2")}));

        ran.clear();
        refuse = true;
        ds.edit();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("refused"));
        QVERIFY_THROWS_EXCEPTION(DatasetError, ds.post());
        // 'last' is missing because the exception ended the round, and neither afterPost listener
        // ran because nothing was written.
        QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("check")}));
        // A refused post keeps the edit and its values. That is why the next post below works
        // without another edit() or setValue() and writes the name 'refused'.
        QCOMPARE(ds.state(), DatasetState::Edit);

        ran.clear();
        // Takes out the middle listener. The two around it have to keep their places.
        ds.beforePost.remove(check);
        ds.post();
        QCOMPARE(ran, (QStringList{QStringLiteral("first"), QStringLiteral("last"),
                                   QStringLiteral("after 1"), QStringLiteral("after 2")}));
        QCOMPARE(count(QStringLiteral("M WHERE Name = 'refused'")), 1);
    }

    void refusedWrites()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT M.*, (SELECT COUNT(*) FROM D WHERE D.MId = M.ID) AS N "
                                 "FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        // N comes from a subquery and not from a column of M, so there is nowhere to write it, and
        // the field is read-only without being told so.
        QVERIFY(ds.field(QStringLiteral("N"))->isReadOnly());
        QCOMPARE(ds.value(QStringLiteral("N")).toInt(), 2);
        ds.edit();
        QVERIFY_THROWS_EXCEPTION(DatasetError, ds.setValue(QStringLiteral("N"), 7));
        // Setting a required field to null is accepted while editing and refused by the post. A
        // user can therefore empty a field and fill it again before posting.
        ds.setValue(QStringLiteral("Name"), QVariant());
        QVERIFY_THROWS_EXCEPTION(DatasetError, ds.post());
        QCOMPARE(ds.state(), DatasetState::Edit);
        ds.cancel();
        // After the cancel no edit is open, and a value cannot be set outside one.
        QVERIFY_THROWS_EXCEPTION(DatasetError, ds.setValue(QStringLiteral("Name"), QString()));
        QCOMPARE(count(QStringLiteral("M WHERE Name IS NULL")), 0);
    }

    // The field is given no function for storing, so an entered value stays in Half until
    // beforePost turns it into a score: 1.5 * 2 = 3. After the post Half is computed from the
    // file's value again, 3 / 2 = 1.5.
    void computedField()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.addComputedField(QStringLiteral("Half"), FieldType::Float,
                            [](const Dataset &d, const Dataset::Record &r) -> QVariant {
                                // Reads from the record passed in and not from the current row,
                                // since the dataset also asks for rows that are not current. The
                                // check with valueAt(1, ...) expects 5 / 2 = 2.5 while row 0 is
                                // current.
                                return d.recordValue(r, QStringLiteral("Score")).toDouble() / 2;
                            });
        ds.beforePost.add([](Dataset &d) {
            // Rounds before the conversion to an integer. A product such as 2.9999 would otherwise
            // be cut down to 2.
            d.setValue(QStringLiteral("Score"),
                       qint64(std::nearbyint(d.value(QStringLiteral("Half")).toDouble() * 2)));
        });
        ds.open();
        QCOMPARE(ds.value(QStringLiteral("Half")).toDouble(), 2.0);
        QCOMPARE(ds.valueAt(1, ds.fieldIndex(QStringLiteral("Half"))).toDouble(), 2.5);
        ds.edit();
        ds.setValue(QStringLiteral("Half"), 1.5);
        ds.post();
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Score FROM M WHERE ID = 1")).toInt(), 3);
        QCOMPARE(ds.value(QStringLiteral("Half")).toDouble(), 1.5);
    }

    void lazyBlobs()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        // The query leaves out Pic. Naming it as a lazy field adds it to the dataset, and its
        // bytes are read for a row when they are first asked for.
        ds.setSql(QStringLiteral("SELECT ID, Name, Score FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.setLazyFields({QStringLiteral("Pic")});
        ds.open();
        Field *pic = ds.field(QStringLiteral("Pic"));
        QVERIFY(pic->isLazy());
        QVERIFY(pic->isBlob());
        QCOMPARE(pic->asBytes(), QByteArray("\x01\x02"));
        // Another program changes the picture: the cached value stays until dropped.
        m_conn->exec(QStringLiteral("UPDATE M SET Pic = x'0304' WHERE ID = 1"));
        // The file already holds 03 04, so getting the old bytes shows that the second access did
        // not read the file.
        QCOMPARE(pic->asBytes(), QByteArray("\x01\x02"));
        ds.dropBlobCache();
        QCOMPARE(pic->asBytes(), QByteArray("\x03\x04"));
        // Editing another field never writes a picture it has not read.
        ds.edit();
        ds.setValue(QStringLiteral("Score"), 9);
        ds.post();
        // The picture must survive the post unchanged. A post that wrote a lazy field nobody had
        // set could overwrite a picture with an outdated copy or with null.
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Pic FROM M WHERE ID = 1")).toByteArray(),
                 QByteArray("\x03\x04"));
        ds.edit();
        pic->setValue(QByteArray("\x05"));
        ds.post();
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Pic FROM M WHERE ID = 1")).toByteArray(),
                 QByteArray("\x05"));
        // The posted bytes also replace the cached ones, with no need to drop the cache first.
        QCOMPARE(pic->asBytes(), QByteArray("\x05"));

        // A bounded cache forgets older rows and reads them again.
        ds.setBlobCacheLimit(1);
        ds.next();
        // Row 2 has no picture, yet having read that fact takes the one place in the cache and
        // pushes row 1 out. Back on row 1 the field then returns 06, the value written meanwhile,
        // and not the 05 it held before.
        QVERIFY(pic->isNull());
        m_conn->exec(QStringLiteral("UPDATE M SET Pic = x'06' WHERE ID = 1"));
        ds.first();
        QCOMPARE(pic->asBytes(), QByteArray("\x06"));
    }

    void refreshRecordUsesItsOwnQuery()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT M.ID, M.Name, (SELECT COUNT(*) FROM D WHERE D.MId = M.ID) "
                                 "AS N FROM M ORDER BY ID"));
        // The same columns as the main query, limited to one row by :KEY, which receives the key
        // given to refreshRecord(). The count in N is computed by the query, so it cannot be read
        // from a row of M alone.
        ds.setRefreshSql(QStringLiteral("SELECT M.ID, M.Name, (SELECT COUNT(*) FROM D WHERE "
                                        "D.MId = M.ID) AS N FROM M WHERE M.ID = :KEY"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        m_conn->exec(QStringLiteral("INSERT INTO D (MId, Title) VALUES (2, 'b2')"));
        m_conn->exec(QStringLiteral("UPDATE M SET Name = 'bee' WHERE ID = 2"));
        // True means the key was found and its row replaced. The new detail raises N for row 2
        // from 1 to 2, and the name changes with it.
        QVERIFY(ds.refreshRecord(2));
        ds.last();
        QCOMPARE(ds.value(QStringLiteral("N")).toInt(), 2);
        QCOMPARE(ds.value(QStringLiteral("Name")).toString(), QStringLiteral("bee"));
        // A key whose row is gone drops it from the dataset.
        m_conn->exec(QStringLiteral("DELETE FROM M WHERE ID = 2"));
        // False here means that the file no longer has the row. Callers have to expect the record
        // count to have gone down.
        QVERIFY(!ds.refreshRecord(2));
        QCOMPARE(ds.recordCount(), 1);
    }

    void masterDetail()
    {
        Dataset master(QStringLiteral("master")), detail(QStringLiteral("detail"));
        master.setConnection(m_conn.get());
        master.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        master.setUpdateTable(QStringLiteral("M"));
        detail.setConnection(m_conn.get());
        detail.setSql(QStringLiteral("SELECT * FROM D WHERE MId = :MId ORDER BY ID"));
        detail.setUpdateTable(QStringLiteral("D"));
        // The master's ID supplies the parameter :MId of the detail query. Moving the master to
        // another row reads the details again with the new key: two rows for ID 1, one for ID 2.
        detail.setMaster(&master, QStringLiteral("ID"), QStringLiteral("MId"));
        master.open();
        detail.open();
        QCOMPARE(detail.recordCount(), 2);
        master.next();
        QCOMPARE(detail.recordCount(), 1);
        QCOMPARE(detail.value(QStringLiteral("Title")).toString(), QStringLiteral("b1"));

        // While held back, neither signals nor detail reads happen; enabling
        // catches both up.
        QSignalSpy resets(&master, &Dataset::reset);
        // Holding back is counted, so two calls need two enableControls(). The first one below
        // must release nothing, or an inner routine would switch the signals on for an outer one
        // still at work.
        master.disableControls();
        master.disableControls();
        master.first();
        // The master already stands on row 1, which has two details, but the detail dataset still
        // shows the one row that belongs to ID 2.
        QCOMPARE(detail.recordCount(), 1);
        master.enableControls();
        QCOMPARE(resets.count(), 0);
        master.enableControls();
        // One reset covers the whole time held back, however many moves were made in it.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(detail.recordCount(), 2);

        detail.clearMaster();
        master.next();
        // Without its master the detail keeps the rows it has. Were it still linked, moving to ID
        // 2 would leave one row.
        QCOMPARE(detail.recordCount(), 2);
    }

    void modelShowsAndEdits()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT ID, Name, Score FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        DatasetModel model(&ds);
        ds.open();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.columnCount(), 3);
        // A field's label is also the column header in the model, so views show it without a
        // setting of their own.
        ds.field(QStringLiteral("Score"))->setDisplayLabel(QStringLiteral("Points"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Points"));
        // Setting a cell edits and posts in one call: the file holds 42 right afterwards, without
        // a post in between.
        QVERIFY(model.setData(model.index(1, 2), 42));
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Score FROM M WHERE ID = 2")).toInt(), 42);
        // Name must not be null, so the post behind this call fails. The model turns the exception
        // into false and a message, and also ends the edit. Otherwise the dataset would stay in
        // Edit with a value that cannot be stored.
        QVERIFY(!model.setData(model.index(1, 1), QVariant()));
        QVERIFY(!model.lastError().isEmpty());
        QCOMPARE(ds.state(), DatasetState::Browse);

        // The opposite direction: rows added and deleted in the dataset itself have to appear in
        // and vanish from the model.
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("c"));
        ds.post();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("c"));
        ds.deleteRecord();
        QCOMPARE(model.rowCount(), 2);
    }

    // Views and the grid follow single rows: a post, an insert, a delete and
    // a single-row refresh arrive as that row's change; only reading every
    // row again resets the model.
    void modelFollowsSingleRows()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT ID, Name, Score FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        DatasetModel model(&ds);
        // In this mode the checker reports a broken model rule as a failure of the test. It
        // watches the signals through the whole sequence below.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
        // Returns the first and last row of each change reported since the previous call and then
        // empties the spy, so that each step is judged by its own signals.
        const auto changedRows = [&changed] {
            QList<QPair<int, int>> out;
            for (const auto &args : std::as_const(changed))
                out << qMakePair(args.at(0).toModelIndex().row(), args.at(1).toModelIndex().row());
            changed.clear();
            return out;
        };
        ds.open();
        QCOMPARE(resets.count(), 1);
        resets.clear();

        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("c"));
        ds.post();
        QCOMPARE(inserted.count(), 1);
        // The signal's arguments are parent, first row and last row. The new row follows the two
        // existing ones, so it has index 2.
        QCOMPARE(inserted.at(0).at(1).toInt(), 2);
        QCOMPARE(model.data(model.index(2, 1)).toString(), QStringLiteral("c"));
        // Drops the changes reported while the new row was filled in, which are not part of the
        // next step.
        changedRows();

        ds.setRow(0);
        ds.edit();
        ds.setValue(QStringLiteral("Score"), 11);
        ds.post();
        // Setting the score and posting may each report a change, so the number is left open. Each
        // report has to cover row 0 alone.
        for (const auto &rows : changedRows())
            QCOMPARE(rows, qMakePair(0, 0));
        QCOMPARE(model.data(model.index(0, 2)).toInt(), 11);

        m_conn->exec(QStringLiteral("UPDATE M SET Name = 'bee' WHERE ID = 2"));
        QVERIFY(ds.refreshRecord(2));
        // A refresh of one key reports exactly one change, for row 1 and no other.
        QCOMPARE(changedRows(), (QList<QPair<int, int>>{{1, 1}}));
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("bee"));
        m_conn->exec(QStringLiteral("DELETE FROM M WHERE ID = 2"));
        QVERIFY(!ds.refreshRecord(2));
        QCOMPARE(removed.count(), 1);
        // Row 1 held the deleted key 2. The rows with keys 1 and 3 remain, so row 1 is now the one
        // named 'c', and the next step deletes it.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);

        ds.setRow(1);
        ds.deleteRecord();
        QCOMPARE(removed.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        // Controls held back over no change reset nothing; labels come as
        // a header change.
        ds.disableControls();
        ds.setFieldLabel(QStringLiteral("Score"), QStringLiteral("Points"));
        ds.enableControls();
        // The label changed while the controls were held back. It is reported once they are
        // enabled, as a change of the header, which spares views the loss of selection and scroll
        // position that a reset brings.
        QCOMPARE(headers.count(), 1);
        QCOMPARE(resets.count(), 0);

        // Reading every row again is a reset, and so is a change made while
        // the controls were held back.
        ds.refresh();
        QCOMPARE(resets.count(), 1);
        ds.disableControls();
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("d"));
        ds.post();
        // The dataset already has two rows, but the model keeps showing the state it last
        // announced. A row count that changed without a signal would break the views attached to
        // it.
        QCOMPARE(model.rowCount(), 1);
        ds.enableControls();
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.rowCount(), 2);
        // Still the insertion from the start of the test: the row added while held back arrived
        // with the reset and is not announced a second time as an insertion.
        QCOMPARE(inserted.count(), 1);
        ds.close();
        QCOMPARE(resets.count(), 3);
        QCOMPARE(model.rowCount(), 0);
    }

    // Lazy values are cached by the row's key, whatever its type.
    void lazyBlobsByTextKey()
    {
        // The key is a text. One of the keys, '7', looks like a number, and its picture must still
        // be found under the text.
        m_conn->execScript(
            QStringLiteral("CREATE TABLE K (Code text PRIMARY KEY NOT NULL, Pic blob);"
                           "INSERT INTO K VALUES ('x', x'01'), ('y', x'02'), ('7', x'07');"));
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT Code FROM K ORDER BY Code DESC"));
        // The second argument names the key column, which the tables keyed by ID do not need.
        ds.setUpdateTable(QStringLiteral("K"), QStringLiteral("Code"));
        ds.setLazyFields({QStringLiteral("Pic")});
        ds.open();
        const int pic = ds.fieldIndex(QStringLiteral("Pic"));
        QCOMPARE(ds.valueAt(0, pic).toByteArray(), QByteArray("\x02"));
        QCOMPARE(ds.valueAt(1, pic).toByteArray(), QByteArray("\x01"));
        QCOMPARE(ds.valueAt(2, pic).toByteArray(), QByteArray("\x07"));
        // A row gone from the front does not shift the cached values.
        ds.deleteRecord();
        // Row numbers move up by one after the delete. A cache kept by row number would answer row
        // 0 with 02, the picture of the row that is gone.
        QCOMPARE(ds.valueAt(0, pic).toByteArray(), QByteArray("\x01"));
        QCOMPARE(ds.valueAt(1, pic).toByteArray(), QByteArray("\x07"));
    }

    // Lists texts as they can stand in a file and the time each should give. A broken date gives
    // an invalid value, while an unreadable rest behind a good date and time is ignored. Text
    // without a time counts as midnight.
    void storageTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value");
        QTest::newRow("with ms") << u"2023-05-06 07:08:09.123"_qs
                                 << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 123));
        QTest::newRow("column default")
            << u"2023-05-06 07:08:09"_qs << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9));
        QTest::newRow("date only") << u"2023-05-06"_qs << QDateTime(QDate(2023, 5, 6), QTime(0, 0));
        QTest::newRow("garbage") << u"yesterday"_qs << QDateTime();
        QTest::newRow("bad month") << u"2023-13-06 07:08:09"_qs << QDateTime();
        QTest::newRow("long tail") << u"2023-05-06 07:08:09.123 and a long tail of other words"_qs
                                   << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 123));
        QTest::newRow("letter after the time")
            << u"2023-05-06 07:08:09\u00e9"_qs << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9));
        // The letter takes the place of a digit in the month, so the whole text is refused and not
        // read in part.
        QTest::newRow("letter in the date") << u"2023-0\u00e95-06 07:08:09"_qs << QDateTime();
        // Reading stops at the letter, and the one digit before it counts as tenths: .1 is 100
        // milliseconds, not 1.
        QTest::newRow("letter in the fraction")
            << u"2023-05-06 07:08:09.1\u00e93"_qs
            << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 100));
        // The same text as an earlier row, after others.
        QTest::newRow("with ms again")
            << u"2023-05-06 07:08:09.123"_qs << QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9, 123));
    }
    // The last row repeats the first one's text after others have been read, so a result
    // remembered from an earlier call must still belong to its own text.
    void storageTexts()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        QCOMPARE(dateTimeFromStorageText(text), value);
    }

    void bothReadPathsAgree()
    {
        // The third row covers what the first two lack: letters outside ASCII, a null score,
        // milliseconds, a date and a set flag.
        m_conn->exec(QStringLiteral(
            "INSERT INTO M (Name, Score, Added, Day, Flag) VALUES ('d\u00e9j\u00e0', NULL, "
            "'2020-02-03 04:05:06.007', '2021-12-31', 1)"));
        // Reads the same dataset with direct SQLite reads switched on or off and returns its
        // values and field types. The switch is put back on before returning, so the order of the
        // two calls does not matter.
        const auto read = [this](bool direct) {
            m_conn->setDirectSqliteReads(direct);
            Dataset ds(QStringLiteral("ds"));
            ds.setConnection(m_conn.get());
            // Half, Blank and N are expressions without a declared column type. Each read path has
            // to choose a type for them from the values, and the two must choose alike.
            ds.setSql(QStringLiteral("SELECT M.*, 2.5 AS Half, NULL AS Blank, "
                                     "(SELECT COUNT(*) FROM D WHERE D.MId = M.ID) AS N FROM M "
                                     "WHERE ID >= :low ORDER BY ID"));
            // One parameter serves both the main query and the merged one below.
            ds.setParam(QStringLiteral("low"), 1);
            // Totals over the details read beside the rows, joined by key.
            ds.setMergedSql(QStringLiteral("SELECT MId, COUNT(*) AS Details FROM D WHERE MId >= "
                                           ":low GROUP BY MId"));
            ds.setInsertedRowValue(QStringLiteral("Details"), 0);
            ds.setUpdateTable(QStringLiteral("M"));
            ds.open();
            QList<QVariantList> rows;
            QList<FieldType> types;
            for (Field *f : ds.fields())
                types << f->type();
            for (int r = 0; r < ds.recordCount(); ++r) {
                QVariantList row;
                for (int c = 0; c < ds.fieldCount(); ++c)
                    row << ds.valueAt(r, c);
                rows << row;
            }
            m_conn->setDirectSqliteReads(true);
            return std::make_pair(rows, types);
        };
        const auto direct = read(true);
        const auto qtsql = read(false);
        QCOMPARE(direct.first.size(), 3);
        QCOMPARE(direct.second, qtsql.second);
        for (int r = 0; r < direct.first.size(); ++r)
            for (int c = 0; c < direct.first.at(r).size(); ++c) {
                // The types are compared as well, because a QVariant holding the integer 1 equals
                // one holding the double 1.0. A difference of that kind would pass the first test
                // alone.
                const QVariant a = direct.first.at(r).at(c), b = qtsql.first.at(r).at(c);
                QVERIFY2(a == b && a.typeId() == b.typeId(),
                         qPrintable(QStringLiteral("row %1 column %2: %3 / %4")
                                        .arg(r)
                                        .arg(c)
                                        .arg(a.toString(), b.toString())));
            }
        // Agreement alone would accept two equal mistakes, so a few cells of the third row are
        // checked against what was inserted. Columns 1, 3, 4 and 6 are Name, Added, Day and Flag.
        QCOMPARE(direct.first.at(2).at(1).toString(), u"d\u00e9j\u00e0"_qs);
        QCOMPARE(direct.first.at(2).at(3).toDateTime(),
                 QDateTime(QDate(2020, 2, 3), QTime(4, 5, 6, 7)));
        QCOMPARE(direct.first.at(2).at(4).toDate(), QDate(2021, 12, 31));
        QCOMPARE(direct.first.at(2).at(6).typeId(), int(QMetaType::Bool));
        // The merged column comes last. The three rows have two, one and no details.
        const int details = int(direct.first.at(0).size()) - 1;
        QCOMPARE(direct.first.at(0).at(details).toInt(), 2);
        QCOMPARE(direct.first.at(1).at(details).toInt(), 1);
        QCOMPARE(direct.first.at(2).at(details).toInt(), 0);
    }

    // An insert reads back only what the file fills in; the row it keeps must
    // equal what reading the whole row again gives (the QtSql path does).
    void insertKeepsWhatAReadGives_data()
    {
        // Pairs a column with a value whose stored form may differ from what was set. SQLite
        // converts by the column's declared type, so the row kept after the insert must show the
        // converted value and not the one given.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text into integer") << u"I"_qs << QVariant(u"5"_qs);
        // 'five' is no number, so the integer column keeps it as text.
        QTest::newRow("word into integer") << u"I"_qs << QVariant(u"five"_qs);
        QTest::newRow("whole double into integer") << u"I"_qs << QVariant(5.0);
        // An integer column keeps a fraction as a real, while the whole 5.0 in the row before
        // becomes the integer 5.
        QTest::newRow("fraction into integer") << u"I"_qs << QVariant(5.5);
        QTest::newRow("integer") << u"I"_qs << QVariant(qlonglong(-7));
        QTest::newRow("integer into real") << u"R"_qs << QVariant(3);
        QTest::newRow("text into real") << u"R"_qs << QVariant(u"2.5"_qs);
        // SQLite stores NaN as null, so the kept row must not hold a NaN, which would not even
        // equal itself.
        QTest::newRow("NaN into real") << u"R"_qs << QVariant(std::nan(""));
        // Numeric columns turn text that is a number into one: '1e-3' becomes 0.001 and ' -12 '
        // becomes -12. The date and the time in the rows between only begin like numbers and stay
        // text.
        QTest::newRow("exponent into numeric") << u"N"_qs << QVariant(u"1e-3"_qs);
        QTest::newRow("date text into numeric") << u"N"_qs << QVariant(u"2024-01-02"_qs);
        QTest::newRow("time text into numeric") << u"N"_qs << QVariant(u"10:11"_qs);
        QTest::newRow("signed text into numeric") << u"N"_qs << QVariant(u" -12 "_qs);
        QTest::newRow("number into text") << u"T"_qs << QVariant(42);
        QTest::newRow("null text") << u"V"_qs << QVariant(QString());
        QTest::newRow("empty text") << u"V"_qs << QVariant(u""_qs);
        // The size is given because the bytes begin with a zero, where a plain C string would end.
        QTest::newRow("bytes") << u"B"_qs << QVariant(QByteArray("\x00\x01", 2));
        // A column without a type converts nothing, so '12' stays a text.
        QTest::newRow("text without type") << u"U"_qs << QVariant(u"12"_qs);
        QTest::newRow("date") << u"D"_qs << QVariant(QDate(2024, 2, 29));
        QTest::newRow("date as text") << u"D"_qs << QVariant(u"2024-03-01"_qs);
        QTest::newRow("local date-time")
            << u"DT"_qs << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
        QTest::newRow("utc date-time")
            << u"DT"_qs << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        // Year 999 has three digits, which the four-digit storage form has to fill up.
        QTest::newRow("early date-time")
            << u"DT"_qs << QVariant(QDateTime(QDate(999, 5, 6), QTime(7, 8, 9)));
        QTest::newRow("flag") << u"F"_qs << QVariant(true);
        QTest::newRow("text into flag") << u"F"_qs << QVariant(u"true"_qs);
        QTest::newRow("null text into flag") << u"F"_qs << QVariant(QString());
        QTest::newRow("over a default") << u"Def"_qs << QVariant(8);
        // Stored as null, not as the column's default.
        QTest::newRow("null text over a default") << u"DefT"_qs << QVariant(QString());
        QTest::newRow("null date over a default") << u"DefDay"_qs << QVariant(QDate());
        QTest::newRow("null bytes") << u"B"_qs << QVariant(QByteArray());
    }
    // Inserts the same value twice, once on the direct path, which keeps most of the row it wrote,
    // and once on the path that reads the whole row again. The two rows are then compared in the
    // dataset and in the file, so the full read is the measure for the quick one.
    void insertKeepsWhatAReadGives()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        m_conn->execScript(QStringLiteral(
            "CREATE TABLE W (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, I integer, R real, "
            "N numeric, T text, V nvarchar(20), B blob, U, D date, DT datetime, F bool, "
            "Def integer DEFAULT 7, DefT text DEFAULT 'x', DefDay date DEFAULT '2000-01-01')"));
        // Turns direct reads on again however the test is left, also when a post throws between
        // the two switches in insert.
        struct Restore {
            SqlConnection *c;
            ~Restore() { c->setDirectSqliteReads(true); }
        } restore{m_conn.get()};
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM W ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("W"));
        ds.open();
        const auto insert = [&](bool direct) {
            m_conn->setDirectSqliteReads(direct);
            ds.append();
            ds.setValue(column, value);
            ds.post();
            m_conn->setDirectSqliteReads(true);
            return ds.row();
        };
        const int fast = insert(true);
        const int full = insert(false);
        QCOMPARE(ds.recordCount(), 2);
        // Starts at 1 because the two rows necessarily have different keys.
        for (int c = 1; c < ds.fieldCount(); ++c) {
            const QVariant a = ds.valueAt(fast, c), b = ds.valueAt(full, c);
            QVERIFY2(a == b && a.typeId() == b.typeId(),
                     qPrintable(u"%1: %2 (%3) / %4 (%5)"_qs.arg(
                         ds.fieldAt(c)->name(), a.toString(), QString::fromLatin1(a.typeName()),
                         b.toString(), QString::fromLatin1(b.typeName()))));
        }
        // Columns that were not set must show their defaults in the kept row, and a column that
        // was set must not. For DefDay the value set is a null date, which counts as set.
        QCOMPARE(ds.valueAt(fast, ds.fieldIndex(u"Def"_qs)).toInt(), column == u"Def" ? 8 : 7);
        QCOMPARE(ds.valueAt(fast, ds.fieldIndex(u"DefDay"_qs)).toDate(),
                 column == u"DefDay" ? QDate() : QDate(2000, 1, 1));
        // The file holds the same for both rows, column by column.
        QSqlQuery q(m_conn->database());
        QVERIFY(q.exec(u"SELECT * FROM W ORDER BY ID"_qs));
        QVERIFY(q.next());
        const QSqlRecord a = q.record();
        QVERIFY(q.next());
        const QSqlRecord b = q.record();
        // Nullness is checked separately, because a null text and an empty one compare as equal.
        for (int c = 1; c < a.count(); ++c)
            QVERIFY2(a.value(c) == b.value(c) && a.isNull(c) == b.isNull(c),
                     qPrintable(a.fieldName(c)));
    }

    // A column whose default comes from the library's clock holds, in the file
    // and in the row the dataset keeps, what the library itself would have
    // filled in: the time of the insert in its own form.
    void clockDefaultsAsTheFileFillsThem()
    {
        // Writes the clock in several forms: bare, in lower case within brackets, and with spaces.
        // Look has the same word in quotes, which makes it a constant text. Given has a clock
        // default that the test overrides.
        m_conn->execScript(QStringLiteral(
            "CREATE TABLE C (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name text, "
            "Stamp datetime DEFAULT CURRENT_TIMESTAMP, Day date DEFAULT (current_date), "
            "Clock text DEFAULT ( CURRENT_TIME ), Look text DEFAULT 'CURRENT_TIMESTAMP', "
            "Given datetime DEFAULT CURRENT_TIMESTAMP)"));
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM C ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("C"));
        ds.open();
        const QString timeNow = QStringLiteral("SELECT CURRENT_TIMESTAMP");
        const QDateTime given(QDate(2001, 2, 3), QTime(4, 5, 6));
        for (int i = 0; i < 3; ++i) {
            // Taken before and after the post, the two times enclose the insert. Text in the form
            // yyyy-MM-dd HH:mm:ss sorts in time order, so comparing strings is enough.
            const QString before = m_conn->scalar(timeNow).toString();
            ds.append();
            ds.setValue(QStringLiteral("Name"), QStringLiteral("n%1").arg(i));
            ds.setValue(QStringLiteral("Given"), given);
            ds.post();
            const QString after = m_conn->scalar(timeNow).toString();
            QSqlQuery q(m_conn->database());
            // Each comparison with datetime(), date() or time() is 1 only when the stored text is
            // already in SQLite's own form. A stamp with milliseconds, as the dataset writes for
            // its own values, would give 0.
            QVERIFY(q.prepare(u"SELECT Stamp, Day, Clock, Look, typeof(Stamp), "
                              u"Stamp = datetime(Stamp), Day = date(Day), Clock = time(Clock) "
                              u"FROM C WHERE ID = ?"_qs));
            q.addBindValue(ds.value(QStringLiteral("ID")));
            QVERIFY(q.exec() && q.next());
            const QString stamp = q.value(0).toString();
            QVERIFY2(before <= stamp && stamp <= after, qPrintable(stamp));
            QCOMPARE(q.value(4).toString(), u"text"_qs);
            for (int c = 5; c <= 7; ++c)
                QCOMPARE(q.value(c).toInt(), 1);
            // The first ten characters of the stamp are its day and those from position 11 its
            // time. Equality shows that the three columns were filled from one moment, even when a
            // second or midnight passes during the insert.
            QCOMPARE(q.value(1).toString(), stamp.left(10));
            QCOMPARE(q.value(2).toString(), stamp.mid(11));
            QCOMPARE(q.value(3).toString(), u"CURRENT_TIMESTAMP"_qs); // a text, not the clock
            QCOMPARE(ds.value(QStringLiteral("Given")).toDateTime(), given);
            // The row kept is the row a read of the file gives.
            QList<QVariant> kept;
            // Copies the row as the post left it, because refreshRecord() then replaces it with
            // what the file holds.
            for (int c = 0; c < ds.fieldCount(); ++c)
                kept << ds.value(c);
            QVERIFY(ds.refreshRecord());
            for (int c = 0; c < ds.fieldCount(); ++c)
                QVERIFY2(ds.value(c) == kept.at(c) && ds.value(c).typeId() == kept.at(c).typeId(),
                         qPrintable(ds.fieldAt(c)->name()));
        }
    }

    // Fields are looked up by name for every value handlers set: a name
    // whose text changes in the same storage, and a name after the query's
    // columns changed, still find their own field.
    void fieldLookupsFollowTheNameAndTheColumns()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT ID, Name, Pic, Flag FROM M ORDER BY ID"));
        ds.open();
        char16_t text[] = u"Name";
        // fromRawData makes no copy, so writing to the array changes the text of this string while
        // its address and length stay the same. A lookup that remembered fields by address would
        // return the old field.
        const QString name = QString::fromRawData(reinterpret_cast<const QChar *>(text), 4);
        const QString literal = QStringLiteral("Name");
        // The second round meets whatever the first one left remembered, including the answer for
        // a name that does not exist.
        for (int twice = 0; twice < 2; ++twice) {
            // Copies four characters, the length the string was given, and leaves the closing zero
            // in place.
            std::copy_n(u"Name", 4, text);
            QCOMPARE(ds.fieldIndex(name), 1);
            QCOMPARE(ds.fieldIndex(literal), 1);
            std::copy_n(u"Flag", 4, text);
            QCOMPARE(ds.fieldIndex(name), 3);
            std::copy_n(u"Pics", 4, text);
            // 'Pics' differs from the field Pic by one letter and must not be found, although the
            // same storage named a valid field a moment ago.
            QCOMPARE(ds.fieldIndex(name), -1);
            QCOMPARE(ds.field(literal)->name(), u"Name"_qs);
        }
        ds.close();
        ds.setSql(QStringLiteral("SELECT Flag, Name FROM M ORDER BY ID"));
        ds.open();
        // Name has index 1 in the old and the new query, while ID is gone and Flag has moved from
        // 3 to 0. Positions remembered from the old columns would be wrong for those two.
        QCOMPARE(ds.fieldIndex(literal), 1);
        QCOMPARE(ds.fieldIndex(u"ID"_qs), -1);
        std::copy_n(u"Flag", 4, text);
        QCOMPARE(ds.fieldIndex(name), 0);
        QCOMPARE(ds.value(literal).toString(), u"a"_qs);
        // Views look fields up on worker threads while the dataset's own
        // thread does too.
        const QStringList names{u"Flag"_qs, u"Name"_qs, u"Pic"_qs, u"name"_qs};
        const QList<int> expected{0, 1, -1, 1};
        // Both threads count their mismatches here, and the sum is checked once after the join.
        // The dataset is only read meanwhile; nothing opens, closes or changes its columns.
        std::atomic<int> wrong{0};
        std::thread worker([&] {
            for (int n = 0; n < 2000; ++n)
                if (ds.fieldIndex(names.at(n % 4)) != expected.at(n % 4))
                    ++wrong;
        });
        for (int n = 0; n < 2000; ++n)
            if (ds.fieldIndex(names.at(n % 4)) != expected.at(n % 4))
                ++wrong;
        worker.join();
        QCOMPARE(wrong.load(), 0);
    }

    // The stamp read in a transaction after its last write is the stamp the
    // file shows once it is committed (the release writer reads it there);
    // another connection's commit changes it.
    void changeStampKnownBeforeTheCommit()
    {
        m_conn->startTransaction();
        m_conn->exec(QStringLiteral("INSERT INTO M (Name) VALUES ('s')"));
        // Read after the last write of the level. A further write could change the stamp, and then
        // it would no longer match the file after the commit.
        const QList<qint64> inside = m_conn->changeStamp();
        QVERIFY(!inside.isEmpty());
        m_conn->commit();
        QCOMPARE(m_conn->changeStamp(), inside);
        {
            SqlConnection other(QStringLiteral("other"));
            other.setDatabaseName(m_conn->databaseName());
            other.open();
            other.exec(QStringLiteral("INSERT INTO M (Name) VALUES ('o')"));
        }
        // The other connection has committed and been destroyed by now, so its change has to show
        // in a stamp read on this one.
        QVERIFY(m_conn->changeStamp() != inside);
    }

    // Statements stay prepared between posts; a schema change or another
    // open of the file in between must not make a post write or read wrongly.
    void postsFollowSchemaChangesAndReopens()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        // Appends one row, posts it and returns its key as the dataset holds it after the post, so
        // each call checks that the key is read back as well.
        const auto add = [&ds](const QString &name, int score) {
            ds.append();
            ds.setValue(QStringLiteral("Name"), name);
            ds.setValue(QStringLiteral("Score"), score);
            ds.post();
            return ds.value(QStringLiteral("ID")).toLongLong();
        };
        const qint64 first = add(QStringLiteral("one"), 1);
        QVERIFY(ds.value(QStringLiteral("Added")).toDateTime().isValid());

        // A trigger that sets a column: the post reads its value back.
        m_conn->exec(QStringLiteral("CREATE TRIGGER MScore AFTER INSERT ON M BEGIN UPDATE M SET "
                                    "Score = NEW.Score * 10 WHERE ID = NEW.ID; END"));
        // The trigger was created after the first post had prepared its statements. It multiplies
        // 2 by 10 after the insert, so the row has to be read again from the file to show 20.
        const qint64 second = add(QStringLiteral("two"), 2);
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 20);
        m_conn->exec(QStringLiteral("DROP TRIGGER MScore"));
        add(QStringLiteral("three"), 3);
        // With the trigger dropped the score stays as set. Knowledge about the table kept from the
        // previous post would be outdated in this direction too.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 3);

        // A new column with a default, then a changed default of a column the
        // dataset already has (by rebuilding the table).
        m_conn->exec(QStringLiteral("ALTER TABLE M ADD COLUMN Extra integer DEFAULT 5"));
        // The dataset was opened before Extra existed and has no field for it, so the insert
        // leaves it out and the file fills in 5.
        const qint64 fourth = add(QStringLiteral("four"), 4);
        QCOMPARE(m_conn->scalar(u"SELECT Extra FROM M WHERE ID = ?"_qs, {fourth}).toInt(), 5);
        // SQLite cannot change a default in place, so the table is copied, dropped and renamed.
        // Foreign keys are off meanwhile, or dropping M would delete its details through the
        // cascade. The copy goes by position, so the columns have to keep their order, with Extra
        // at the end.
        m_conn->execScript(QStringLiteral(
            "PRAGMA foreign_keys=OFF; CREATE TABLE M2 (ID integer PRIMARY KEY AUTOINCREMENT NOT "
            "NULL, Name nvarchar(50) NOT NULL, Score integer DEFAULT 9, Added DATETIME, Day date, "
            "Pic blob, Flag bool, Extra integer); INSERT INTO M2 SELECT * FROM M; DROP TABLE M; "
            "ALTER TABLE M2 RENAME TO M; PRAGMA foreign_keys=ON"));
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("five"));
        ds.post();
        // The rebuilt table gives Score a default of 9 and takes the one of Added away. The row
        // posted without either must show 9 and null, not what the old definition would have
        // given.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 9);
        QVERIFY(!ds.value(QStringLiteral("Added")).isValid());

        // Closing the file drops the statements; the dataset opens again.
        m_conn->close();
        // Closing the connection closes its datasets too, so the dataset has to be opened again
        // before the next post.
        QVERIFY(!ds.isOpen());
        m_conn->open();
        ds.open();
        const qint64 sixth = add(QStringLiteral("six"), 6);
        // Two rows from init() and the six added here.
        QCOMPARE(count(QStringLiteral("M")), 8);
        QCOMPARE(m_conn->scalar(u"SELECT Name FROM M WHERE ID = ?"_qs, {sixth}).toString(),
                 QStringLiteral("six"));
        QVERIFY(first < second && second < sixth);
        QVERIFY(ds.locate(QStringLiteral("ID"), second));
        // The row was read anew from the reopened file, and it still holds the 20 that the trigger
        // stored.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 20);
    }

    // Inside one transaction nothing else can change the file, but this
    // connection can: each post still follows the schema it finds. Another
    // connection's change between transactions is followed too.
    void postsFollowSchemaChangesWithinATransaction()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        // An invalid score means that the column is not set at all, which is different from
        // setting it to null: the file then uses the column's default.
        const auto add = [&ds](const QString &name, const QVariant &score) {
            ds.append();
            ds.setValue(QStringLiteral("Name"), name);
            if (score.isValid())
                ds.setValue(QStringLiteral("Score"), score);
            ds.post();
            return ds.value(QStringLiteral("ID")).toLongLong();
        };
        {
            // From here to the commit the definition of M changes four times in one transaction. A
            // post must not assume that the table is the same just because the transaction is.
            TransactionGuard transaction(*m_conn);
            add(QStringLiteral("one"), 1);
            m_conn->exec(QStringLiteral("CREATE TRIGGER MScore AFTER INSERT ON M BEGIN UPDATE M "
                                        "SET Score = NEW.Score * 10 WHERE ID = NEW.ID; END"));
            add(QStringLiteral("two"), 2);
            QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 20);
            m_conn->exec(QStringLiteral("DROP TRIGGER MScore"));
            add(QStringLiteral("three"), 3);
            QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 3);
            // The same columns, now with a default for one the post leaves out.
            m_conn->execScript(QStringLiteral(
                "CREATE TABLE M2 (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name "
                "nvarchar(50) NOT NULL, Score integer DEFAULT 9, Added DATETIME DEFAULT "
                "(CURRENT_TIMESTAMP), Day date, Pic blob, Flag bool); INSERT INTO M2 SELECT * "
                "FROM M; DROP TABLE M; ALTER TABLE M2 RENAME TO M"));
            // Sets no score, so the value can come only from the new default. Names and order of
            // the columns did not change, so comparing these alone would miss the difference.
            add(QStringLiteral("four"), QVariant());
            QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 9);
            // A null text where the column now has a default stays null.
            m_conn->execScript(QStringLiteral(
                "CREATE TABLE M2 (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name "
                "nvarchar(50) NOT NULL, Score integer, Added DATETIME DEFAULT "
                "(CURRENT_TIMESTAMP), Day date DEFAULT '2001-01-01', Pic blob, Flag bool); "
                "INSERT INTO M2 SELECT * FROM M; DROP TABLE M; ALTER TABLE M2 RENAME TO M"));
            ds.append();
            ds.setValue(QStringLiteral("Name"), QStringLiteral("five"));
            // A null date is set on purpose and has to be written as null. Left out of the insert,
            // the column would be filled with 2001-01-01.
            ds.setValue(QStringLiteral("Day"), QDate());
            ds.post();
            const qint64 five = ds.value(QStringLiteral("ID")).toLongLong();
            // The file is asked as well as the dataset, since a row kept wrongly could show null
            // where the file has the default.
            QVERIFY(m_conn->scalar(u"SELECT Day FROM M WHERE ID = ?"_qs, {five}).isNull());
            QVERIFY(!ds.value(QStringLiteral("Day")).isValid());
            transaction.commit();
        }
        // Two rows from init() and five from the transaction.
        QCOMPARE(count(QStringLiteral("M")), 7);

        // Another connection to the same file adds a trigger.
        SqlConnection other(QStringLiteral("other"));
        other.setDatabaseName(m_conn->databaseName());
        other.open();
        other.exec(QStringLiteral("CREATE TRIGGER MScore AFTER INSERT ON M BEGIN UPDATE M SET "
                                  "Score = NEW.Score + 100 WHERE ID = NEW.ID; END"));
        const qint64 six = add(QStringLiteral("six"), 6);
        // The trigger came from another connection, after this one had prepared its insert, and
        // adds 100 to the 6. The dataset can learn of it only by checking the file's schema before
        // or during the post.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 106);
        other.exec(QStringLiteral("DROP TRIGGER MScore"));
        add(QStringLiteral("seven"), 7);
        // The other connection has removed the trigger again, so 7 stays 7.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 7);
        QVERIFY(ds.locate(QStringLiteral("ID"), six));
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 106);
    }

    // The statements a post keeps may be dropped from the connection's cache
    // (it trims itself when full) or replaced; posts then prepare them again.
    void postsOutliveTheStatementCache()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        // Each round posts twice and then floods the cache. The second post can use what the first
        // prepared, and the first post of the next round has to manage without it.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 2; ++i) {
                ds.append();
                ds.setValue(QStringLiteral("Name"), QStringLiteral("n%1-%2").arg(round).arg(i));
                ds.setValue(QStringLiteral("Score"), round * 10 + i);
                ds.post();
                QVERIFY(ds.value(QStringLiteral("Added")).toDateTime().isValid());
                const qint64 id = ds.value(QStringLiteral("ID")).toLongLong();
                QCOMPARE(m_conn->scalar(u"SELECT Score FROM M WHERE ID = ?"_qs, {id}).toInt(),
                         round * 10 + i);
            }
            // The number changes when cached statements are dropped, which lets a holder of a
            // statement pointer find out that the pointer is no longer valid.
            const quint64 generation = m_conn->statementGeneration();
            // The round and the counter make each text different, so 300 new statements go into
            // the cache and push older ones out.
            for (int n = 0; n < 300; ++n) {
                SqliteStatement *s =
                    m_conn->cachedStatement(u"SELECT %1 + %2"_qs.arg(round).arg(n));
                QVERIFY(s);
                // Encloses one use of the statement. It ends with the loop pass, so no statement
                // stays active when the cache wants to drop it.
                StatementRun run(*s);
                QVERIFY(s->step());
            }
            // Confirms that something really was dropped. If the cache grew larger than 300, this
            // would fail and show that the posts are no longer being tested for it.
            QVERIFY(m_conn->statementGeneration() != generation);
        }
        // Two rows from init() and six posted, in the file and in the dataset alike.
        QCOMPARE(count(QStringLiteral("M")), 8);
        QCOMPARE(ds.recordCount(), 8);
    }

    // Texts bound to a cached statement are stored as given, run after run: short and long,
    // ASCII and not, with a zero inside, and more of them in one run than a small buffer
    // holds. A later run's texts must not show through an earlier row.
    void boundTextsSurviveRuns()
    {
        constexpr int columns = 24;
        QStringList names, marks;
        for (int c = 0; c < columns; ++c) {
            names << u"V%1 text"_qs.arg(c);
            marks << u"?"_qs;
        }
        m_conn->exec(u"CREATE TABLE T (Run integer, %1)"_qs.arg(names.join(u", "_qs)));
        const QString sql = u"INSERT INTO T VALUES (?, %1)"_qs.arg(marks.join(u", "_qs));
        // Null and empty text have to stay apart, and the lengths 255, 256 and 257 lie on both
        // sides of a likely buffer size. The last text has a zero inside, so its length of 10 is
        // given; otherwise it would end after 'nul'.
        const QStringList shapes{QString(),
                                 u""_qs,
                                 u"a"_qs,
                                 QString(255, u'x'),
                                 QString(256, u'y'),
                                 QString(257, u'z'),
                                 u"Bj\u00f6rk"_qs,
                                 QString::fromUtf16(u"nul\0inside", 10)};
        std::map<int, QStringList> expected;
        for (int run = 0; run < 5; ++run) {
            SqliteStatement *s = m_conn->cachedStatement(sql);
            QVERIFY(s);
            StatementRun r(*s);
            s->bind(1, run);
            // A reference into the map, which remains valid while later runs add entries of their
            // own.
            QStringList &texts = expected[run];
            for (int c = 0; c < columns; ++c) {
                // The shapes shift by one column with each run, so a column gets another length
                // each time. Column 0 is null in run 0 and empty in run 1. With 24 columns each
                // shape occurs three times, which makes more than 2300 characters in one run.
                QString text = shapes[(run + c) % shapes.size()];
                // The appended number makes each text unique, so a text that lands in the wrong
                // row or column is noticed: run 2, column 3 ends in 203. Null is left out, since
                // appending would turn it into a text.
                if (!text.isNull())
                    text += QString::number(run * 100 + c);
                // Parameters count from 1 and the first is the run, so column c is parameter c +
                // 2.
                s->bind(c + 2, text);
                texts << text;
            }
            // step() returns true for a row of results. An insert gives none, so false is the
            // expected end, not an error.
            QVERIFY(!s->step());
        }
        QSqlQuery q(m_conn->database());
        QVERIFY(q.exec(u"SELECT * FROM T"_qs));
        int rows = 0;
        while (q.next()) {
            ++rows;
            // Rows are matched by their run number, so the order in which the query returns them
            // does not matter.
            const QStringList &want = expected.at(q.value(0).toInt());
            for (int c = 0; c < columns; ++c) {
                // A null text and an empty one would pass the comparison of texts below, so
                // nullness is compared first.
                QCOMPARE(q.value(c + 1).isNull(), want[c].isNull());
                QCOMPARE(q.value(c + 1).toString(), want[c]);
            }
        }
        QCOMPARE(rows, 5);
    }

    // A dataset moved to another connection writes to that one's file, also
    // when both connections look alike (the same opens, the same statements).
    void postsFollowANewConnection()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM D ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("D"));
        ds.open();
        const auto add = [&ds](const QString &title) {
            ds.append();
            ds.setValue(QStringLiteral("Title"), title);
            ds.post();
        };
        add(QStringLiteral("first"));
        SqlConnection other(QStringLiteral("other"));
        // A second file with a table D of its own, empty and without the reference to M.
        other.setDatabaseName(m_dir.filePath(QStringLiteral("other%1.db").arg(m_fileNo)));
        other.open();
        other.exec(QStringLiteral("CREATE TABLE D (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                  "MId integer, Title text)"));
        // Makes sure that the two connections cannot be told apart by how often they were opened.
        // A dataset that compared this number alone would go on using statements that belong to
        // the first connection.
        QCOMPARE(other.openCount(), m_conn->openCount());
        ds.setConnection(&other);
        ds.open();
        add(QStringLiteral("second"));
        // 'second' alone is in the new file, and the old one has its three rows and 'first', so no
        // row went to the wrong place.
        QCOMPARE(other.scalar(u"SELECT group_concat(Title) FROM D"_qs).toString(),
                 QStringLiteral("second"));
        QCOMPARE(count(QStringLiteral("D")), 4);
        // A schema change of the new connection's file is seen there.
        other.exec(QStringLiteral("CREATE TRIGGER DMark AFTER INSERT ON D BEGIN UPDATE D SET "
                                  "Title = NEW.Title || '!' WHERE ID = NEW.ID; END"));
        add(QStringLiteral("marked"));
        // The trigger exists in the second file only. The exclamation mark shows that the schema
        // is checked on the connection now in use.
        QCOMPARE(ds.value(QStringLiteral("Title")).toString(), QStringLiteral("marked!"));
        ds.setConnection(m_conn.get());
        ds.open();
        add(QStringLiteral("third"));
        // Three rows from init(), 'first' and 'third'. The other file keeps its two.
        QCOMPARE(count(QStringLiteral("D")), 5);
        QCOMPARE(other.scalar(u"SELECT COUNT(*) FROM D"_qs).toInt(), 2);
    }

    // A post with the key given writes that key; the next takes a new one.
    void postWithAGivenKey()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        ds.open();
        ds.append();
        // A key that was set has to be written, although the column would number itself. The row
        // then keeps 50 and must not look for the key the file would have assigned.
        ds.setValue(QStringLiteral("ID"), 50);
        ds.setValue(QStringLiteral("Name"), QStringLiteral("fifty"));
        ds.post();
        QCOMPARE(ds.value(QStringLiteral("ID")).toLongLong(), 50);
        QVERIFY(ds.value(QStringLiteral("Added")).toDateTime().isValid());
        ds.append();
        ds.setValue(QStringLiteral("Name"), QStringLiteral("next"));
        ds.post();
        // AUTOINCREMENT continues above the highest key used, so 51 follows 50. The insert is also
        // back to leaving the key out, after one that contained it.
        QCOMPARE(ds.value(QStringLiteral("ID")).toLongLong(), 51);
        QCOMPARE(m_conn->scalar(u"SELECT Name FROM M WHERE ID = 50"_qs).toString(),
                 QStringLiteral("fifty"));
    }

    // A bound text is the statement's own until the run ends, whatever
    // becomes of the value it came from; a new run takes new texts.
    void boundTextsLastTheRun()
    {
        SqliteStatement *s =
            m_conn->cachedStatement(QStringLiteral("INSERT INTO D (MId, Title) VALUES (?, ?)"));
        QVERIFY(s);
        for (int n = 0; n < 3; ++n) {
            // A new run for each pass. It ends the previous use of the statement, which can then
            // be bound and stepped again.
            StatementRun run(*s);
            s->bind(1, 2);
            {
                const QVariant text(QStringLiteral("temporary %1 \u00e9").arg(n));
                // The value is destroyed at the end of this block, before the statement runs. A
                // statement that kept only a pointer to its characters would store whatever stands
                // in that memory by then.
                s->bind(2, text);
            }
            // Something else takes the memory the text had.
            const QString other = QString(64, QLatin1Char('x'));
            QVERIFY(!s->step());
            QCOMPARE(other.size(), 64);
        }
        // The condition ID > 3 leaves out the detail written by init(). Each of the three runs
        // must have stored its own number and the accented letter.
        QCOMPARE(
            m_conn->scalar(u"SELECT group_concat(Title, '|') FROM D WHERE MId = 2 AND ID > 3"_qs)
                .toString(),
            QStringLiteral("temporary 0 \u00e9|temporary 1 \u00e9|temporary 2 \u00e9"));
    }

    // A failing statement leaves the kept statement ready for the next post.
    void failedPostLeavesStatementUsable()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM D ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("D"));
        ds.open();
        m_conn->startTransaction();
        ds.append();
        ds.setValue(QStringLiteral("MId"), 999); // no such row of M
        // Foreign keys are on, so the insert itself fails in the engine after the statement was
        // bound. This is a different failure from one thrown by a handler before anything runs.
        QVERIFY_THROWS_EXCEPTION(DatasetError, ds.post());
        // A failed post leaves the record in insert state, so it is cancelled before the rollback
        // and the next append.
        ds.cancel();
        m_conn->rollback();
        ds.append();
        ds.setValue(QStringLiteral("MId"), 2);
        ds.setValue(QStringLiteral("Title"), QStringLiteral("b2"));
        ds.post();
        // One detail from init() and the new one. The post worked outside the transaction that was
        // rolled back, with the same kind of insert that had failed.
        QCOMPARE(count(QStringLiteral("D WHERE MId = 2")), 2);
        QCOMPARE(ds.recordCount(), 4);
    }

    void computedFieldStoresIntoItsSource()
    {
        Dataset ds(QStringLiteral("ds"));
        ds.setConnection(m_conn.get());
        ds.setSql(QStringLiteral("SELECT * FROM M ORDER BY ID"));
        ds.setUpdateTable(QStringLiteral("M"));
        // The second function stores a value set on the computed field. Here it writes twice that
        // value to Score at once, so no beforePost handler is needed, unlike in computedField.
        ds.addComputedField(
            QStringLiteral("Half"), FieldType::Float,
            [](const Dataset &d, const Dataset::Record &r) -> QVariant {
                return d.recordValue(r, QStringLiteral("Score")).toDouble() / 2;
            },
            [](Dataset &d, const QVariant &v) {
                d.setValue(QStringLiteral("Score"), qint64(std::nearbyint(v.toDouble() * 2)));
            });
        ds.open();
        ds.edit();
        ds.setValue(QStringLiteral("Half"), 1.5);
        // Checked before the post: 1.5 has already become a score of 3 in the edited record, and
        // other code reading Score during the edit sees it.
        QCOMPARE(ds.value(QStringLiteral("Score")).toInt(), 3);
        ds.post();
        QCOMPARE(m_conn->scalar(QStringLiteral("SELECT Score FROM M WHERE ID = 1")).toInt(), 3);
        QCOMPARE(ds.value(QStringLiteral("Half")).toDouble(), 1.5);
    }

    // The values lie around the years 1000 and 9999, the limits within which a year has exactly
    // four digits, with one ordinary time that needs zeros in each part.
    void storageTextsAsQtWritesThem_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::newRow("common") << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        QTest::newRow("first year by hand") << QDateTime(QDate(1000, 1, 1), QTime(0, 0));
        QTest::newRow("last year by hand")
            << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
        QTest::newRow("early") << QDateTime(QDate(999, 12, 31), QTime(23, 59, 59, 999));
        QTest::newRow("late") << QDateTime(QDate(10000, 1, 1), QTime(0, 0));
    }
    // Qt's own formatting is the measure, so the faster or simpler form must not differ by a
    // character. The common row gives 2026-01-02 03:04:05.006.
    void storageTextsAsQtWritesThem()
    {
        QFETCH(QDateTime, value);
        QCOMPARE(dateTimeToStorageText(value), value.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_qs));
        QCOMPARE(dateToStorageText(value.date()), value.date().toString(u"yyyy-MM-dd"_qs));
    }

    // One value of each kind that a row can hold, with the neighbours that are easily confused:
    // null, zero, false and empty text must come back as four different things.
    void rowStoreKeepsValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("negative") << QVariant(qlonglong(-1234567890123));
        QTest::newRow("zero") << QVariant(qlonglong(0));
        QTest::newRow("double") << QVariant(0.0025);
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("ascii") << QVariant(u"Abba"_qs);
        QTest::newRow("empty text") << QVariant(u""_qs);
        QTest::newRow("unicode") << QVariant(u"Bj\u00f6rk \u2013 \U0001F3B5"_qs);
        // The size is given because of the zero byte at the start, which would otherwise leave an
        // empty array.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("date") << QVariant(QDate(1899, 12, 30));
        // Where clocks went from 2 to 3 on that night, as in Central Europe, this local time does
        // not exist. The store has to return the same value that QDateTime made of it.
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 3, 31), QTime(2, 30, 1, 999)));
    }
    void rowStoreKeepsValues()
    {
        QFETCH(QVariant, value);
        RowStore store;
        // The value stands between two others, so one stored with a wrong length would damage the
        // text behind it. The second row is shorter and begins with the same value.
        store.append({QVariant(qlonglong(1)), value, QVariant(u"after"_qs)});
        store.append({value});
        QCOMPARE(store.value(0, 1), value);
        // Equal variants can still differ in type, as an integer and a double do, so the type is
        // checked too.
        QCOMPARE(store.value(0, 1).typeId(), value.typeId());
        QCOMPARE(store.value(0, 2), QVariant(u"after"_qs));
        // Asking for three values of a row that has one fills the rest with nulls.
        QCOMPARE(store.values(1, 3), (QList<QVariant>{value, QVariant(), QVariant()}));
        // The new row is shorter and of another type than the old one. Row 1 must not be affected,
        // which the last check confirms.
        store.replace(0, {QVariant(u"x"_qs)});
        QCOMPARE(store.value(0, 0), QVariant(u"x"_qs));
        // A column beyond the end of the row reads as null and is not an error.
        QCOMPARE(store.value(0, 5), QVariant());
        store.erase(0);
        QCOMPARE(store.size(), 1);
        // Erasing row 0 moves the second row to its place with its value unchanged.
        QCOMPARE(store.value(0, 0), value);
    }

    void splitStatements()
    {
        const QStringList s = SqlConnection::splitStatements(
            QStringLiteral("INSERT INTO M (Name) VALUES ('a;b'); -- c;d\n"
                           "UPDATE M SET Name = \"x;\" ;;"));
        // Of seven semicolons only those that end a statement count. The ones in single quotes, in
        // double quotes and in the comment do not, and the empty statements at the end are left
        // out.
        QCOMPARE(s.size(), 2);
        QVERIFY(s.at(0).contains(QStringLiteral("'a;b'")));
    }

    // A trigger's body holds statements of its own: the trigger ends at "; END ;", as the
    // library itself decides, also with a CASE ... END inside and words that only look
    // like END.
    void splitTriggers_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<int>("count");
        // The first END closes the CASE and is followed by WHERE, so it must not end the trigger.
        // The second one stands after a semicolon and does. A split at each semicolon would cut
        // the body into three pieces.
        const QString body = QStringLiteral(
            "CREATE TRIGGER t AFTER INSERT ON M BEGIN UPDATE M SET Name = CASE WHEN NEW.ID > 1 "
            "THEN 'x' END WHERE ID = NEW.ID; DELETE FROM N; END");
        QTest::newRow("trigger then a statement")
            << body + QStringLiteral("; SELECT 1;") << QStringList{body} << 2;
        QTest::newRow("trigger without the last semicolon") << body << QStringList{body} << 1;
        // The comments disappear from the result. The line comment leaves its line break, and the
        // block comment becomes one space, which makes three spaces before 'end' with those on
        // both sides. The quoted "END" is a table name and ends nothing.
        QTest::newRow("temporary trigger, comments and an \"END\" name")
            << QStringLiteral("create temp trigger u before delete on M begin -- x;\n"
                              "insert into \"END\" values (1); /* ; */ end;")
            << QStringList{QStringLiteral("create temp trigger u before delete on M begin \n"
                                          "insert into \"END\" values (1);   end")}
            << 1;
        // In quotes the word is the name of a table. The statement is no trigger and ends at its
        // first semicolon.
        QTest::newRow("a table called trigger")
            << QStringLiteral("CREATE TABLE \"trigger\" (x); SELECT 2")
            << QStringList{QStringLiteral("CREATE TABLE \"trigger\" (x)")} << 2;
    }
    void splitTriggers()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, first);
        QFETCH(int, count);
        const QStringList s = SqlConnection::splitStatements(script);
        // The count is checked before first() is called, since first() must not be used on an
        // empty list.
        QCOMPARE(s.size(), count);
        QCOMPARE(s.first(), first.first());
    }
};

QTEST_GUILESS_MAIN(TestDataset)
#include "tst_dataset.moc"
