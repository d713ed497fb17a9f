// The SQL console's execution on a catalogue: row counts of queries and changes, the
// engine's own error text, and the save point the user keeps or rolls back.

#include "database/dmMain.h"
#include "database/uSQLConsole.h"
#include "platform/dataset/SqlConnection.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

class TestSQLConsole : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModuleMain> dm;
    int m_fileNo = 0;

    void open()
    {
        dm.reset();
        const QString path = m_dir.filePath(u"sql%1.db"_s.arg(++m_fileNo));
        {
            TDataModuleMain creator;
            creator.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        }
        dm = std::make_unique<TDataModuleMain>();
        dm->ConnectToDB(path);
        dm->ExecSQL(u"INSERT INTO Releases2 (ID, Artist, ReleaseName) VALUES (1, 'A', 'One'), "
                    "(2, 'B', 'Two'), (3, 'B', 'Three')"_s);
    }
    int releases() { return dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(); }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { dm.reset(); }

    void counts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("returnsRows");
        QTest::addColumn<int>("count");
        QTest::newRow("query returns rows")
            << u"SELECT * FROM Releases2 WHERE Artist = 'B'"_s << true << 2;
        QTest::newRow("query without rows") << u"SELECT ID FROM Releases2 WHERE 0"_s << true << 0;
        QTest::newRow("update") << u"UPDATE Releases2 SET Genre = 'Pop' WHERE Artist = 'B';"_s
                                << false << 2;
        QTest::newRow("update of no row")
            << u"UPDATE Releases2 SET Genre = 'x' WHERE ID = 99"_s << false << 0;
        QTest::newRow("delete") << u"DELETE FROM Releases2 WHERE ID = 1"_s << false << 1;
    }
    void counts()
    {
        QFETCH(QString, sql);
        QFETCH(bool, returnsRows);
        QFETCH(int, count);
        open();
        TSQLConsoleSession session(*dm->ADConnection);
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
        TSQLConsoleSession session(*dm->ADConnection);
        const TSQLConsoleResult r =
            session.Execute(u"SELECT ID, ReleaseName FROM Releases2 ORDER BY ID DESC"_s);
        QCOMPARE(r.Columns, (QStringList{u"ID"_s, u"ReleaseName"_s}));
        QCOMPARE(r.Rows.first(), (QVariantList{3, u"Three"_s}));
    }

    // The engine's message reaches the user; a failed statement changes nothing and the
    // session goes on.
    void errorsAreTheEngines_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::newRow("syntax") << u"SELEC * FROM Releases2"_s << u"near \"SELEC\": syntax error"_s;
        QTest::newRow("no table") << u"DELETE FROM Nowhere"_s << u"no such table: Nowhere"_s;
        QTest::newRow("two statements") << u"DELETE FROM Releases2; DELETE FROM Tracks2"_s
                                        << u"Only one statement can be executed at a time."_s;
        QTest::newRow("commit") << u"commit"_s
                                << u"Transaction statements cannot be executed here; use Keep "
                                   "changes or Roll back."_s;
    }
    void errorsAreTheEngines()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        open();
        TSQLConsoleSession session(*dm->ADConnection);
        const TSQLConsoleResult r = session.Execute(sql);
        QVERIFY(!r.Ok);
        QCOMPARE(r.Error, error);
        QCOMPARE(releases(), 3);
        QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 3"_s).Ok);
        session.Commit();
        QCOMPARE(releases(), 2);
        QCOMPARE(dm->ADConnection->depth(), 0);
    }

    // Roll back undoes every statement of the session, inside the level of the window that
    // opened it; a session that ends without Keep rolls back too.
    void rollBack()
    {
        open();
        dm->StartTransaction(); // a window's level around the console
        {
            TSQLConsoleSession session(*dm->ADConnection);
            QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 1"_s).Ok);
            QVERIFY(session.Execute(u"DELETE FROM Releases2 WHERE ID = 2"_s).Ok);
            QCOMPARE(releases(), 1);
            QVERIFY(session.HasPendingChanges());
            session.Rollback();
            QCOMPARE(releases(), 3);
            QVERIFY(session.Execute(u"DELETE FROM Releases2"_s).Ok);
            QCOMPARE(releases(), 0);
        }
        QCOMPARE(releases(), 3);
        QCOMPARE(dm->ADConnection->depth(), 1);
        dm->CommitTransaction();
    }
};

QTEST_GUILESS_MAIN(TestSQLConsole)
#include "tst_sqlconsole.moc"
