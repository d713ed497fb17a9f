// Friends and loans without their windows: lending, returning and the history in the
// file, the one-open-loan rule, the status of a loan and the loan manager's filters.

#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uLoans.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/TransactionGuard.h"
#include "support/OpenedCatalogues.h"
#include "support/TestSupport.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

// Checks the loan functions on a real catalogue file without any window, which is why a main
// function without a GUI is enough. open() creates three releases and two friends; the tests then
// write through the qLoans dataset, and history() queries the file by its path, so a loan counts
// only once it is stored. The status tests need no catalogue: they pass dates and a fixed current
// time straight to the functions. cleanup() closes the catalogue after each test.
class TestLoans : public QObject
{
    Q_OBJECT

private:
    catfix::OpenedCatalogues m_cat;

    // The IDs are given explicitly so that tests can name releases and friends by number. Release
    // 3 never gets a loan and serves as the free one.
    void open()
    {
        QVERIFY(m_cat.open(u"loans"_s,
                           {u"INSERT INTO Releases2 (ID, Artist, ReleaseName, \"No\") VALUES "
                            "(1, 'The Tides', 'Blue Water', 1), (2, 'Quiet Field', 'Morning', 2), "
                            "(3, 'Stone Choir', 'Echoes', 3)"_s,
                            u"INSERT INTO Friends2 (ID, Name) VALUES (1, 'Mara'), (2, 'Olek')"_s}));
    }

    // Rows come in ID order, which is the order of lending, and a column without a value compares
    // equal to QString().
    QList<QStringList> history()
    {
        return testsupport::queryFile(m_cat.path,
                                      u"SELECT ReleaseId, FriendID, LoanDate, DueDate, "
                                      "ReturnDate, Description FROM Loans2 ORDER BY ID"_s);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cat.isValid());
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
    }
    void cleanup() { m_cat.close(); }

    // Lend, return and lend again: the file keeps both loans as history.
    void lendReturnHistory()
    {
        open();
        Dataset &loans = *m_cat.dm->qLoans;
        {
            // The commit comes before the block ends, so history() below reads finished rows.
            TransactionGuard level(*m_cat.dm->ADConnection);
            TLoanRequest r;
            // One request with two releases becomes two loan rows that share friend, dates and
            // description.
            r.ReleaseIds = {1, 2};
            r.FriendId = 1;
            r.LoanDate = QDate(2026, 3, 1);
            r.DueDate = QDate(2026, 4, 1);
            r.Description = u"for the trip"_s;
            LendReleases(loans, r);
            level.commit();
        }
        QCOMPARE(history(), (QList<QStringList>{{u"1"_s, u"1"_s, u"2026-03-01"_s, u"2026-04-01"_s,
                                                 QString(), u"for the trip"_s},
                                                {u"2"_s, u"1"_s, u"2026-03-01"_s, u"2026-04-01"_s,
                                                 QString(), u"for the trip"_s}}));
        QCOMPARE(OpenLoanFriendOf(loans, 1).toInt(), 1);

        // The result tells whether there was an open loan to close: true for release 1, false for
        // release 3. Release 2 is left out on lent.
        QVERIFY(ReturnRelease(loans, 1, QDate(2026, 3, 20)));
        QVERIFY(!ReturnRelease(loans, 3, QDate(2026, 3, 20))); // never lent
        QVERIFY(OpenLoanFriendOf(loans, 1).isNull());

        // Release 1 is free again, so this adds a third row and leaves the first one with its
        // return date. The due date and description are not set and stay empty in the file.
        TLoanRequest again;
        again.ReleaseIds = {1};
        again.FriendId = 2;
        again.LoanDate = QDate(2026, 3, 21);
        LendReleases(loans, again);
        QCOMPARE(history(), (QList<QStringList>{{u"1"_s, u"1"_s, u"2026-03-01"_s, u"2026-04-01"_s,
                                                 u"2026-03-20"_s, u"for the trip"_s},
                                                {u"2"_s, u"1"_s, u"2026-03-01"_s, u"2026-04-01"_s,
                                                 QString(), u"for the trip"_s},
                                                {u"1"_s, u"2"_s, u"2026-03-21"_s, QString(),
                                                 QString(), QString()}}));
    }

    // A release on an open loan is refused with a message naming it and the friend, and
    // nothing of the request is written; a returned loan entered afterwards is history
    // and allowed.
    void lendTwiceRefused()
    {
        open();
        Dataset &loans = *m_cat.dm->qLoans;
        TLoanRequest first;
        first.ReleaseIds = {1};
        first.FriendId = 1;
        first.LoanDate = QDate(2026, 1, 5);
        LendReleases(loans, first);

        TLoanRequest second;
        // The free release comes first on purpose: if each one were checked and written in turn,
        // release 3 would already be stored when release 1 is refused. The history size of 1 below
        // shows that it is not.
        second.ReleaseIds = {3, 1};
        second.FriendId = 2;
        second.LoanDate = QDate(2026, 1, 6);
        try {
            LendReleases(loans, second);
            QFAIL("a lent release was lent a second time");
        } catch (const DatasetError &e) {
            QCOMPARE(e.message(), u"\"The Tides - Blue Water\" is already lent to Mara. It can "
                                  "be lent again once that loan has a return date."_s);
        }
        QCOMPARE(history().size(), 1);

        // The same check guards rows edited in place in the loan manager.
        const int check = loans.beforePost.add([](Dataset &d) { CheckSingleOpenLoan(d); });
        loans.append();
        loans.setValue(u"ReleaseId"_s, 1);
        loans.setValue(u"FriendID"_s, 2);
        loans.setValue(u"LoanDate"_s, QDate(2026, 1, 7));
        // The refused post leaves the new row open for editing, so the return date below goes into
        // the same row. With that date the loan is no longer open, and the second post succeeds.
        QVERIFY_THROWS_EXCEPTION(DatasetError, loans.post());
        loans.setValue(u"ReturnDate"_s, QDate(2026, 1, 8));
        loans.post();
        loans.beforePost.remove(check);
        QCOMPARE(history().size(), 2);
    }

    void status_data()
    {
        QTest::addColumn<QVariant>("returnDate");
        QTest::addColumn<QVariant>("dueDate");
        QTest::addColumn<QString>("key");
        // Letters that are absent matter too: "AR" means that OnLoan and Overdue must reject the
        // loan. Each row matches All and exactly one other filter, so an overdue loan is not
        // listed as on loan.
        QTest::addColumn<QString>("filters"); // A all, L on loan, R returned, O overdue
        const QDate today(2026, 5, 10);
        // A return date outweighs a due date that passed 30 days ago.
        QTest::newRow("returned, overdue due date")
            << QVariant(today.addDays(-1)) << QVariant(today.addDays(-30)) << u"cSReturned"_s
            << u"AR"_s;
        // Without a due date an open loan cannot become overdue.
        QTest::newRow("no due date") << QVariant() << QVariant() << u"cSOnLoan"_s << u"AL"_s;
        QTest::newRow("due today is overdue all day")
            << QVariant() << QVariant(today) << u"cSOverdue"_s << u"AO"_s;
        QTest::newRow("due tomorrow")
            << QVariant() << QVariant(today.addDays(1)) << u"cSOnLoan"_s << u"AL"_s;
        QTest::newRow("due yesterday")
            << QVariant() << QVariant(today.addDays(-1)) << u"cSOverdue"_s << u"AO"_s;
    }
    void status()
    {
        QFETCH(QVariant, returnDate);
        QFETCH(QVariant, dueDate);
        QFETCH(QString, key);
        QFETCH(QString, filters);
        // One second past midnight is the hard case for a loan due today: 10 May already counts as
        // overdue, while 11 May is still on loan.
        const QDateTime now(QDate(2026, 5, 10), QTime(0, 0, 1));
        QCOMPARE(LoanStatusKey(LoanStatus(returnDate, dueDate, now)), key);
        const QList<std::pair<QChar, TLoanFilter>> all{{u'A', TLoanFilter::All},
                                                       {u'L', TLoanFilter::OnLoan},
                                                       {u'R', TLoanFilter::Returned},
                                                       {u'O', TLoanFilter::Overdue}};
        // All four filters are tried for every row, so a wrong match fails just as a missing one
        // does.
        for (const auto &[letter, filter] : all)
            QCOMPARE(LoanMatchesFilter(filter, returnDate, dueDate, now), filters.contains(letter));
    }
};

QTEST_GUILESS_MAIN(TestLoans)
#include "tst_loans.moc"
