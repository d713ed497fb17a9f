#pragma once
// Loans of releases to friends: a loan's status, the status filters of the loan manager,
// lending releases through the shared loans dataset and the rule that a release has at
// most one open loan.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

class Dataset;
class TDataModuleMain;

enum class TLoanStatus { OnLoan, Overdue, Returned };

// A loan is returned once it has a return date; an open loan whose due date (a date
// without time, so midnight) lies before `now` is overdue, so a loan due today is overdue
// the whole day.
TLoanStatus LoanStatus(const QVariant &returnDate, const QVariant &dueDate, const QDateTime &now);
// The status's language key: "cSReturned", "cSOnLoan" or "cSOverdue".
QString LoanStatusKey(TLoanStatus status);

enum class TLoanFilter { All, OnLoan, Returned, Overdue };
bool LoanMatchesFilter(TLoanFilter filter, const QVariant &returnDate, const QVariant &dueDate,
                       const QDateTime &now);

// The friend of the release's open loan (other than the loan `exceptLoanId`), or an
// invalid variant when the release is not lent. Reads through the loans dataset's
// connection, so rows posted in an open transaction count.
QVariant OpenLoanFriendOf(Dataset &loans, qint64 releaseId, qint64 exceptLoanId = -1);

struct TLoanRequest {
    QList<qint64> ReleaseIds; // in list order
    qint64 FriendId = 0;
    QDate LoanDate;
    QDate DueDate;    // null: none
    QDate ReturnDate; // null: still on loan
    QString Description;
};

// Appends and posts one row of `loans` (Loans2) for each release. Refuses the whole
// request, before writing anything, when an open loan would be added for a release that
// already has one; throws DatasetError with a message that names the release.
void LendReleases(Dataset &loans, const TLoanRequest &request);

// Puts a return date on the open loan of the release; false when it has none.
bool ReturnRelease(Dataset &loans, qint64 releaseId, const QDate &returnDate);

// The check LendReleases makes, as a before-post handler for the loans dataset while a
// window edits loans in place (a new open loan, or a return date removed). Throws
// DatasetError.
void CheckSingleOpenLoan(Dataset &loans);

// Refuses to keep a loan that names no release or no friend: throws DatasetError for the
// first row of `loans` that lacks either (a row added in a grid and left unfinished).
void CheckLoansComplete(const Dataset &loans);
