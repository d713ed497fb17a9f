// The friends list, the lend dialog and the loan manager as windows: the
// transaction level each opens ends with the window however it closes, Cancel restores,
// and refused loans keep the lend dialog open.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/uLoans.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmAddLoan.h"
#include "editors/frmFriends.h"
#include "editors/frmLoanManager.h"
#include "platform/dataset/Dataset.h"
#include "support/MessageAnswer.h"
#include "support/OpenedCatalogues.h"
#include "support/TestSupport.h"
#include "support/WindowShots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::answerNextMessage;

// Drives the loan manager, the friends list and the lend dialog against a real catalogue file.
// Tests call open() first to fill a fresh catalogue in the shared m_cat, and cleanup() closes it
// after each one. Forms mostly live in an inner block, so their destructors have run before the
// test looks at the connection depth and the rows. Results are checked twice where it matters: in
// the qLoans dataset the windows share, and in the file itself through queryFile().
class TestLoansWindow : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests but open only between open() and cleanup(); m_cat.dm is the data module
    // handed to the forms.
    catfix::OpenedCatalogues m_cat;

    // Three releases, two friends; release 1 lent to Mara (due long ago), release 2 lent
    // and returned.
    void open()
    {
        // Loan 1 has a past DueDate and no ReturnDate, so it counts as overdue; loan 2 has a
        // ReturnDate, so it counts as returned. The later tests rely on these two states and on
        // the ids 1 to 3.
        QVERIFY(m_cat.open(
            u"loanswin"_s,
            {u"INSERT INTO Releases2 (ID, Artist, ReleaseName) VALUES (1, 'The Tides', "
             "'Blue Water'), (2, 'Quiet Field', 'Morning'), (3, 'Stone Choir', 'Echoes')"_s,
             u"INSERT INTO Friends2 (ID, Name, Description) VALUES (1, 'Mara', 'Neighbour'), "
             "(2, 'Olek', 'Band mate')"_s,
             u"INSERT INTO Loans2 (ID, FriendID, ReleaseId, LoanDate, DueDate, ReturnDate) "
             "VALUES (1, 1, 1, '2026-01-02', '2026-01-20', NULL), "
             "(2, 2, 2, '2026-01-05', NULL, '2026-02-01')"_s}));
    }
    int loansInFile()
    {
        // Reads by file path instead of through qLoans, so a removal that shows in the dataset but
        // was rolled back is not counted.
        return int(testsupport::queryFile(m_cat.path, u"SELECT ID FROM Loans2"_s).size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cat.isValid());
        // The tests compare English captions and messages, so the language table has to be loaded
        // before a window is made.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        // A key of its own keeps this test's settings apart from those of the other tests.
        OpenSettings(u"Software\\ZorvaneTests\\LoansWindow"_s);
    }
    void cleanup() { m_cat.close(); }

    // Removing loans asks nothing; Cancel asks and restores them; the level is gone.
    void managerCancelRestores()
    {
        open();
        // Taken before the form exists, so the checks below measure only the level the form adds
        // and removes.
        const int depth = m_cat.dm->ADConnection->depth();
        {
            TLoanManagerForm form(*m_cat.dm);
            QCOMPARE(m_cat.dm->ADConnection->depth(), depth + 1);
            QString asked;
            // The handler stands in for the question box, and mrYes confirms the cancel. It stores
            // its text in a local by reference, so `asked` has to outlive the form.
            form.OnAsk = [&asked](const QString &text, unsigned, int) {
                asked = text;
                return mrYes;
            };
            form.tvLoans->selectAll();
            form.actRemoveSelected->trigger();
            // Both loans are gone from the dataset while the form's level is still open; the file
            // is checked only after Cancel.
            QCOMPARE(m_cat.dm->qLoans->recordCount(), 0);
            QVERIFY(form.actCancel->isEnabled());
            form.actCancel->trigger();
            QCOMPARE(asked, u"Are you sure you want to cancel changes?"_s);
            QCOMPARE(form.result(), int(QDialog::Rejected));
        }
        QCOMPARE(m_cat.dm->ADConnection->depth(), depth);
        QCOMPARE(loansInFile(), 2);
        // The dataset went down to 0 above, so 2 here means the rollback also reached the rows
        // that qLoans shows, not just the file.
        QCOMPARE(m_cat.dm->qLoans->recordCount(), 2);
    }

    // Closed by its close button: without changes it ends its level; with changes the
    // question decides (Yes keeps them).
    void managerClosing()
    {
        open();
        {
            TLoanManagerForm form(*m_cat.dm);
            form.show();
            // close() returns true only when the window accepts the close event, so a window that
            // refused to go would fail here.
            QVERIFY(form.close());
        }
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
        {
            TLoanManagerForm form(*m_cat.dm);
            // Yes answers the question about unsaved changes by keeping them, so the removal of
            // one of the two loans must reach the file.
            form.OnAsk = [](const QString &, unsigned, int) { return mrYes; };
            form.show();
            form.tvLoans->selectRow(0);
            form.actRemoveSelected->trigger();
            QVERIFY(form.close());
        }
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
        QCOMPARE(loansInFile(), 1);
    }

    // A window destroyed without any of its commands (the program ending under it) rolls
    // its level back.
    void managerDestroyedRollsBack()
    {
        open();
        {
            TLoanManagerForm form(*m_cat.dm);
            form.tvLoans->selectAll();
            // Neither a save nor a cancel follows, so the destructor at the end of this block is
            // the only thing left that can end the level.
            form.actRemoveSelected->trigger();
        }
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
        QCOMPARE(loansInFile(), 2);
    }

    // An added loan is kept only once it names a release and a friend: Save and close
    // refuses an unfinished row with a message and keeps the window and the row.
    void addedLoanNeedsReleaseAndFriend_data()
    {
        // The ids are QVariants so that an invalid one can stand for a field the user never filled
        // in.
        QTest::addColumn<QVariant>("release");
        QTest::addColumn<QVariant>("friendId");
        QTest::addColumn<bool>("kept");
        QTest::newRow("neither") << QVariant() << QVariant() << false;
        QTest::newRow("release only") << QVariant(3) << QVariant() << false;
        QTest::newRow("friend only") << QVariant() << QVariant(2) << false;
        QTest::newRow("both") << QVariant(3) << QVariant(2) << true;
    }
    void addedLoanNeedsReleaseAndFriend()
    {
        QFETCH(QVariant, release);
        QFETCH(QVariant, friendId);
        QFETCH(bool, kept);
        open();
        QStringList errors;
        // Collects the error text instead of showing it. The presenter is set for the whole
        // program and writes to a local list, so it is cleared again further down, before that
        // list goes away.
        SetCommandErrorPresenter([&errors](QWidget *, const QString &text) { errors << text; });
        {
            TLoanManagerForm form(*m_cat.dm);
            form.show();
            form.actAddLoan->trigger();
            Dataset *loans = m_cat.dm->qLoans;
            // The two loans of the catalogue plus the new row, which exists before it has a
            // release or a friend.
            QCOMPARE(loans->recordCount(), 3);
            loans->edit();
            loans->setValue(u"ReleaseId"_s, release);
            loans->setValue(u"FriendID"_s, friendId);
            // Posting the unfinished row succeeds; the refusal comes only with Save and close.
            loans->post();
            form.actSaveAndClose->trigger();
            // `kept` ties both outcomes together: a saved loan gives no error and a hidden window,
            // a refused one gives an error and a window that is still visible.
            QCOMPARE(errors.isEmpty(), kept);
            QCOMPARE(form.isVisible(), !kept);
            if (!kept)
                QVERIFY2(errors.first().contains(u"needs a release and a friend"_s),
                         qPrintable(errors.first()));
        }
        SetCommandErrorPresenter({});
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
        // In the refused cases the form was destroyed while still open, so its level was rolled
        // back and the added row never reached the file: 2 loans instead of 3.
        QCOMPARE(loansInFile(), kept ? 3 : 2);
    }

    void managerFilters_data()
    {
        // The enum travels as an int and is cast back to TLoanFilter in the test, so it needs no
        // metatype of its own.
        QTest::addColumn<int>("filter");
        QTest::addColumn<QList<qint64>>("shown");
        QTest::newRow("all") << int(TLoanFilter::All) << QList<qint64>{1, 2};
        // Empty although loan 1 is still out: an overdue loan is listed under Overdue and not
        // under OnLoan, and loan 2 has come back.
        QTest::newRow("on loan") << int(TLoanFilter::OnLoan) << QList<qint64>{};
        QTest::newRow("returned") << int(TLoanFilter::Returned) << QList<qint64>{2};
        QTest::newRow("overdue") << int(TLoanFilter::Overdue) << QList<qint64>{1};
    }
    void managerFilters()
    {
        QFETCH(int, filter);
        QFETCH(QList<qint64>, shown);
        open();
        TLoanManagerForm form(*m_cat.dm);
        form.SetFilter(TLoanFilter(filter));
        QCOMPARE(form.ShownLoanIds(), shown);
        // The status text counts the rows that pass the filter, not all loans, so the OnLoan row
        // expects "Items: 0" while the catalogue holds two.
        QCOMPARE(form.StatusItems->text(), u"Items: %1"_s.arg(shown.size()));
        form.Discard();
    }

    // Removing a friend with OK removes that friend's loans; Cancel and a window that just
    // goes away restore the friend.
    void friendsList()
    {
        open();
        {
            TFriendsForm form(*m_cat.dm);
            // Page 1 holds the table view, whose row selection is what RemoveSelected() works on
            // here.
            form.tcViews->setCurrentIndex(1);
            form.tvFriends->selectRow(0); // Mara
            form.RemoveSelected(false);
            // The first of three endings for the same removal: reject() here, plain destruction in
            // the next block, and the OK button in the last. Only the last may change the file.
            form.reject();
        }
        QCOMPARE(
            testsupport::queryFile(m_cat.path, u"SELECT Name FROM Friends2 ORDER BY ID"_s).size(),
            2);
        {
            TFriendsForm form(*m_cat.dm);
            form.tcViews->setCurrentIndex(1);
            form.tvFriends->selectRow(0);
            form.RemoveSelected(false);
        }
        QCOMPARE(m_cat.dm->ADConnection->depth(), 0);
        QCOMPARE(
            testsupport::queryFile(m_cat.path, u"SELECT Name FROM Friends2 ORDER BY ID"_s).size(),
            2);
        {
            TFriendsForm form(*m_cat.dm);
            form.tcViews->setCurrentIndex(1);
            form.tvFriends->selectRow(0);
            form.RemoveSelected(false);
            form.btnOK->click();
        }
        QCOMPARE(testsupport::queryFile(m_cat.path, u"SELECT Name FROM Friends2"_s),
                 (QList<QStringList>{{u"Olek"_s}}));
        // Loan 1 belonged to Mara and goes with her; loan 2, for release 2, belongs to Olek and
        // stays.
        QCOMPARE(testsupport::queryFile(m_cat.path, u"SELECT ReleaseId FROM Loans2"_s),
                 (QList<QStringList>{{u"2"_s}}));
        QCOMPARE(m_cat.dm->qLoans->recordCount(), 1);
    }

    // Two releases lent with one OK; a release already on loan is refused with its
    // message and the dialog stays open with nothing written.
    void lendDialog()
    {
        open();
        {
            TAddLoanForm form(*m_cat.dm);
            // Release 2 was lent before but has come back, so it may be lent again; release 3 was
            // never lent.
            form.AddAlbum(2, u"Quiet Field - Morning"_s);
            form.AddAlbum(3, u"Stone Choir - Echoes"_s);
            QVERIFY(!form.btnOK->isEnabled()); // no friend yet
            form.cbFriend->setCurrentIndex(form.cbFriend->findText(u"Olek"_s));
            QVERIFY(form.btnOK->isEnabled());
            form.btnOK->click();
            QCOMPARE(form.result(), int(QDialog::Accepted));
        }
        // The catalogue starts with loans 1 and 2, so ID > 2 picks just the new ones. Both carry
        // friend 2, which is Olek.
        QCOMPARE(
            testsupport::queryFile(
                m_cat.path, u"SELECT ReleaseId, FriendID FROM Loans2 WHERE ID > 2 ORDER BY ID"_s),
            (QList<QStringList>{{u"2"_s, u"2"_s}, {u"3"_s, u"2"_s}}));
        {
            TAddLoanForm form(*m_cat.dm);
            form.AddAlbum(1, u"The Tides - Blue Water"_s);
            form.cbFriend->setCurrentIndex(form.cbFriend->findText(u"Olek"_s));
            form.show();
            QString message;
            // Has to be set up before the click, because the message box runs its own event loop
            // and click() does not return until it is answered.
            answerNextMessage(QMessageBox::Ok, &message);
            form.btnOK->click();
            QCOMPARE(message, u"\"The Tides - Blue Water\" is already lent to Mara. It can be "
                              "lent again once that loan has a return date."_s);
            QVERIFY(form.isVisible());
            // 0 is also the value of QDialog::Rejected, so the visibility check above is what
            // shows that the dialog was not closed.
            QCOMPARE(form.result(), 0);
            // The refusal must not leave qLoans in the middle of an edit, or the next user of the
            // shared dataset would inherit it.
            QVERIFY(!m_cat.dm->qLoans->isEditing());
        }
        // The two loans from the start plus the two from the first dialog; the refused one added
        // nothing.
        QCOMPARE(loansInFile(), 4);
    }

    // The loan manager and the friends list in the light and the dark theme; with
    // ZRV_SHOT_DIR set they are saved there as pictures.
    void screens_data() { testsupport::addThemeRows(); }
    void screens()
    {
        QFETCH(int, theme);
        open();
        m_cat.dm->InitLanguage();
        // Applied before the forms are made, so that they are built in the theme under test.
        ApplyTheme(nullptr, theme, 1);
        const QString suffix = testsupport::themeName(theme) + u".png"_s;
        {
            TLoanManagerForm form(*m_cat.dm);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            QCOMPARE(form.windowTitle(), u"Loan manager"_s);
            QCOMPARE(form.tvLoans->model()->headerData(7, Qt::Horizontal).toString(), u"Status"_s);
            // Row 0 is loan 1. Its status is worked out from the dates, and the names in columns 1
            // and 2 come from the friend and release tables, as Loans2 holds only their ids.
            QCOMPARE(form.tvLoans->model()->index(0, 7).data().toString(), u"Overdue"_s);
            QCOMPARE(form.tvLoans->model()->index(0, 1).data().toString(), u"Mara"_s);
            QCOMPARE(form.tvLoans->model()->index(0, 2).data().toString(),
                     u"The Tides - Blue Water"_s);
            testsupport::saveShot(&form, u"loanmanager-"_s + suffix);
            form.Discard();
        }
        {
            TFriendsForm form(*m_cat.dm);
            form.show();
            testsupport::saveShot(&form, u"friends-"_s + suffix);
            form.tcViews->setCurrentIndex(1);
            testsupport::saveShot(&form, u"friends-table-"_s + suffix);
            form.reject();
        }
        {
            TAddLoanForm form(*m_cat.dm);
            form.AddAlbum(3, u"Stone Choir - Echoes"_s);
            form.show();
            testsupport::saveShot(&form, u"addloan-"_s + suffix);
        }
        // The theme belongs to the whole program, so it is set back for whatever runs next.
        ApplyTheme(nullptr, 4, 0);
    }
};

QTEST_MAIN(TestLoansWindow)
#include "tst_loanswindow.moc"
