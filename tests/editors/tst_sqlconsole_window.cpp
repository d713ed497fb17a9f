// The SQL console as a window on the program's data module: OK runs the statement,
// reports the rows it changed and closes; errors come in a message box with the text
// kept; Execute shows a bounded result; Stop and Close end a statement that runs; and
// nothing a statement did outlives the window on the program's own connection.

#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "database/uDBValidator.h"
#include "database/uSQLConsole.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmExecSQL.h"
#include "platform/dataset/SqlConnection.h"
#include "support/MessageAnswer.h"
#include "support/OpenedCatalogues.h"
#include "support/TestSupport.h"
#include "support/WindowShots.h"

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::answerNextMessage;

namespace {

const QString kEndless = u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                         "SELECT COUNT(*) FROM n"_s;

} // namespace

class TestSQLConsoleWindow : public QObject
{
    Q_OBJECT

private:
    catfix::OpenedCatalogues m_cat;

    void open()
    {
        QVERIFY(
            m_cat.open(u"console"_s,
                       {u"INSERT INTO Releases2 (ID, Artist, ReleaseName) VALUES (1, 'A', 'One'), "
                        "(2, 'B', 'Two'), (3, 'B', 'Three')"_s}));
    }
    int releasesInFile()
    {
        return testsupport::queryFile(m_cat.path, u"SELECT COUNT(*) FROM Releases2"_s)
            .value(0)
            .value(0)
            .toInt();
    }
    // Clicks a button of the window and waits until the request it started has ended.
    static bool clickAndWait(TExecSQLForm &form, QPushButton *button)
    {
        QSignalSpy done(&form, &TExecSQLForm::requestDone);
        button->click();
        return done.wait(30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cat.isValid());
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
    }
    void cleanup() { m_cat.close(); }

    // OK runs the statement, keeps it, says how many rows it changed (0 included) and
    // closes with OK.
    void okRunsReportsAndCloses_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("left");
        QTest::newRow("delete") << u"DELETE FROM Releases2 WHERE Artist = 'B'"_s << 2 << 1;
        QTest::newRow("no row changed")
            << u"UPDATE Releases2 SET Genre = 'x' WHERE ID = 99"_s << 0 << 3;
        QTest::newRow("a query changes nothing") << u"SELECT * FROM Releases2"_s << 0 << 3;
    }
    void okRunsReportsAndCloses()
    {
        QFETCH(QString, sql);
        QFETCH(int, rows);
        QFETCH(int, left);
        open();
        TExecSQLForm form(*m_cat.dm);
        form.show();
        form.memo->setPlainText(sql);
        QVERIFY(form.btnOK->isDefault());
        QString message;
        answerNextMessage(QMessageBox::Ok, &message);
        QVERIFY(clickAndWait(form, form.btnOK));
        QCOMPARE(message, u"Executed successfully. Rows affected: %1"_s.arg(rows));
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
        QCOMPARE(releasesInFile(), left);
    }

    // A failed statement shows the engine's message in a message box; the window stays
    // open with the text as typed, and nothing changed.
    void okErrorKeepsTheWindow_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("error");
        QTest::newRow("syntax") << u"DELET FROM Releases2"_s << u"near \"DELET\": syntax error"_s;
        QTest::newRow("catalogue column")
            << u"ALTER TABLE Releases2 DROP COLUMN Barcode"_s
            << u"The catalogue's table Releases2 cannot be renamed, and its columns cannot be "
               "renamed or dropped; new columns can be added."_s;
        const QString versionChanged =
            u"The changes were not kept: the catalogue would no longer open, as its version "
            "row was changed or removed. Roll them back, or undo that change first."_s;
        QTest::newRow("version row deleted") << u"DELETE FROM version"_s << versionChanged;
        QTest::newRow("version row changed")
            << u"UPDATE version SET version = '2000'"_s << versionChanged;
        QTest::newRow("second version row")
            << u"INSERT INTO version (version) VALUES ('3001')"_s << versionChanged;
    }
    void okErrorKeepsTheWindow()
    {
        QFETCH(QString, sql);
        QFETCH(QString, error);
        open();
        const auto versionRows = [this] {
            return testsupport::queryFile(m_cat.path, u"SELECT * FROM version"_s);
        };
        const auto versionBefore = versionRows();
        QCOMPARE(versionBefore.size(), 1);
        TExecSQLForm form(*m_cat.dm);
        form.show();
        form.memo->setPlainText(sql);
        QString message;
        answerNextMessage(QMessageBox::Ok, &message);
        QVERIFY(clickAndWait(form, form.btnOK));
        QCOMPARE(message, error);
        QCOMPARE(versionRows(), versionBefore);
        QVERIFY(form.isVisible());
        QCOMPARE(form.result(), 0);
        QCOMPARE(form.memo->toPlainText(), sql);
        form.reject();
        QCOMPARE(releasesInFile(), 3);
        m_cat.close();
        QCOMPARE(ValidateDatabaseFile(m_cat.path), int(dbvOK));
    }

    // Execute shows what a statement returned, at most the rows the console holds; OK then
    // keeps a change without running it a second time; Close undoes what was not kept.
    void executeThenOKOrClose()
    {
        open();
        {
            TExecSQLForm form(*m_cat.dm);
            form.show();
            form.memo->setPlainText(u"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                    "FROM n WHERE x < 5000) SELECT x FROM n"_s);
            QVERIFY(clickAndWait(form, form.btnExecute));
            QCOMPARE(form.grdResult->model()->rowCount(), TSQLConsoleSession::RowLimit);
            QCOMPARE(form.lblResult->text(),
                     u"Executed successfully. The query returns more rows than the %1 shown."_s.arg(
                         TSQLConsoleSession::RowLimit));
            QVERIFY(!form.btnRollback->isEnabled());

            form.memo->setPlainText(u"INSERT INTO Releases2 (ReleaseName) VALUES ('Four')"_s);
            QVERIFY(clickAndWait(form, form.btnExecute));
            QCOMPARE(form.lblResult->text(), u"Executed successfully. Rows affected: 1"_s);
            QVERIFY(form.btnRollback->isEnabled());
            QCOMPARE(releasesInFile(), 3);
            QString message;
            answerNextMessage(QMessageBox::Ok, &message);
            QVERIFY(clickAndWait(form, form.btnOK));
            QCOMPARE(message, u"Executed successfully. Rows affected: 1"_s);
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        QCOMPARE(releasesInFile(), 4);
        {
            TExecSQLForm form(*m_cat.dm);
            form.show();
            form.memo->setPlainText(u"DELETE FROM Releases2"_s);
            QVERIFY(clickAndWait(form, form.btnExecute));
            QVERIFY(clickAndWait(form, form.btnRollback));
            QCOMPARE(form.lblResult->text(), u"The changes were rolled back."_s);
            QVERIFY(!form.btnRollback->isEnabled());
            QVERIFY(clickAndWait(form, form.btnExecute));
            form.btnCancel->click();
            QVERIFY(!form.isVisible());
        }
        QCOMPARE(releasesInFile(), 4);
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
    }

    // Stop ends a statement that would run for ever and leaves the window usable; Close
    // while a statement runs stops it first and then closes. The window answers while
    // the statement runs: its buttons change and the statement ends on a click.
    void stopAndCloseWhileRunning()
    {
        open();
        TExecSQLForm form(*m_cat.dm);
        form.show();
        form.memo->setPlainText(kEndless);
        QSignalSpy done(&form, &TExecSQLForm::requestDone);
        form.btnExecute->click();
        QVERIFY(form.IsRunning());
        QVERIFY(form.btnStop->isEnabled());
        QVERIFY(!form.btnOK->isEnabled());
        QVERIFY(form.memo->isReadOnly());
        form.btnStop->click();
        QVERIFY(done.wait(30000));
        QVERIFY(!form.IsRunning());
        QVERIFY2(form.lblResult->text().startsWith(u"The statement was stopped"_s),
                 qPrintable(form.lblResult->text()));
        QVERIFY(!form.memo->isReadOnly());

        form.btnExecute->click();
        QVERIFY(form.IsRunning());
        form.reject();
        QVERIFY(form.isVisible());
        QVERIFY(done.wait(30000));
        QVERIFY(!form.isVisible());
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // Nothing a statement does outlives the window on the program's connection: after
    // these statements and Close (or Roll back), the program's connection has only its
    // main database, its settings as before, and it still writes.
    void nothingOutlivesTheWindow_data()
    {
        QTest::addColumn<bool>("rollBackFirst");
        QTest::newRow("close") << false;
        QTest::newRow("roll back, then close") << true;
    }
    void nothingOutlivesTheWindow()
    {
        QFETCH(bool, rollBackFirst);
        open();
        const QString attached = m_cat.filePath(u"attached-"_s + QFileInfo(m_cat.path).fileName());
        const auto setting = [this](const char *pragma) {
            return m_cat.dm->ADConnection->scalar(u"PRAGMA "_s + QLatin1String(pragma)).toString();
        };
        const QString queryOnly = setting("query_only");
        const QString lockingMode = setting("locking_mode");
        const QString foreignKeys = setting("foreign_keys");
        const QString journalMode = setting("journal_mode");
        {
            TExecSQLForm form(*m_cat.dm);
            form.show();
            for (const QString &sql :
                 {u"DELETE FROM Releases2 WHERE ID = 3"_s, u"PRAGMA query_only=1"_s,
                  u"ATTACH DATABASE '%1' AS other"_s.arg(attached),
                  u"PRAGMA locking_mode=EXCLUSIVE"_s, u"PRAGMA foreign_keys=OFF"_s}) {
                form.memo->setPlainText(sql);
                QVERIFY(clickAndWait(form, form.btnExecute));
            }
            if (rollBackFirst)
                QVERIFY(clickAndWait(form, form.btnRollback));
            form.btnCancel->click();
            QVERIFY(!form.isVisible());
        }
        QCOMPARE(
            m_cat.dm->ADConnection->scalar(u"SELECT COUNT(*) FROM pragma_database_list"_s).toInt(),
            1);
        QCOMPARE(
            m_cat.dm->ADConnection->scalar(u"SELECT name FROM pragma_database_list"_s).toString(),
            u"main"_s);
        QCOMPARE(setting("query_only"), queryOnly);
        QCOMPARE(setting("locking_mode"), lockingMode);
        QCOMPARE(setting("foreign_keys"), foreignKeys);
        QCOMPARE(setting("journal_mode"), journalMode);
        QVERIFY(!QFile::exists(attached));

        TAlbumRelease release;
        release.setItems2(u"ReleaseName"_s, u"Written after the console"_s);
        m_cat.dm->AddAlbumReleaseToDB(&release, true);
        QCOMPARE(releasesInFile(), 4);
        // Another connection writes too: the console left no lock behind.
        SqlConnection other(u"other"_s);
        other.setDatabaseName(m_cat.path);
        other.open();
        other.exec(u"UPDATE Releases2 SET Label = 'free' WHERE ID = 1"_s);
    }

    // The console in the light and the dark theme; with ZRV_SHOT_DIR set it is saved there.
    void screens_data() { testsupport::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        open();
        ApplyTheme(nullptr, theme, 1);
        TExecSQLForm form(*m_cat.dm);
        form.memo->setPlainText(u"SELECT ID, Artist, ReleaseName FROM Releases2"_s);
        form.show();
        QVERIFY(clickAndWait(form, form.btnExecute));
        QCOMPARE(form.grdResult->model()->rowCount(), 3);
        testsupport::saveShot(&form, u"sqlconsole-%1.png"_s.arg(testsupport::themeName(theme)));
        ApplyTheme(nullptr, 4, 0);
    }
};

QTEST_MAIN(TestSQLConsoleWindow)
#include "tst_sqlconsole_window.moc"
