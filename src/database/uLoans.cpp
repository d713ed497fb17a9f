/*
 * Works out loan states from return and due dates, and adds, closes and checks loans through a
 * loans dataset. The status and filter functions calculate from the values passed in alone.
 * Writing goes through the dataset's post, while the search for an open loan is a query on its
 * connection, so it sees posted rows and not an edit still in progress. A second open loan or an
 * incomplete row is refused with a DatasetError.
 */
#include "database/uLoans.h"

#include "core/uKWStrings.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"

namespace {

bool isNull(const QVariant &value)
{
    // An empty string counts as null too, matching the ReturnDate = '' tests in the queries below.
    return !value.isValid() || value.isNull() ||
           (value.typeId() == QMetaType::QString && value.toString().isEmpty());
}

QDateTime startOf(const QVariant &date)
{
    // Cuts off the time of day, so a due date compares from its midnight whether it is held as a
    // date or a date-time.
    if (date.typeId() == QMetaType::QDateTime)
        return QDateTime(date.toDateTime().date(), QTime(0, 0));
    return QDateTime(date.toDate(), QTime(0, 0));
}

QString textOr(const QString &key, const char *english)
{
    const QString text = GetLangString(key);
    return text.isEmpty() ? QString::fromUtf8(english) : text;
}

// "Artist - Release" of a release, for messages.
QString releaseTitle(SqlConnection &c, qint64 releaseId)
{
    QSqlQuery q =
        c.prepare(QStringLiteral("SELECT Artist, ReleaseName FROM Releases2 WHERE ID = ?"));
    q.addBindValue(releaseId);
    c.execPrepared(q);
    if (!q.next())
        return QString::number(releaseId);
    const QString artist = q.value(0).toString();
    const QString name = q.value(1).toString();
    return artist.isEmpty() ? name : artist + QStringLiteral(" - ") + name;
}

QString friendName(SqlConnection &c, const QVariant &friendId)
{
    return c.scalar(QStringLiteral("SELECT Name FROM Friends2 WHERE ID = ?"), {friendId})
        .toString();
}

[[noreturn]] void refuseSecondLoan(SqlConnection &c, qint64 releaseId, const QVariant &friendId)
{
    // The two-argument form of arg fills %1 and %2 in one pass, so a title that itself contains %2
    // is not filled in again.
    throw DatasetError(textOr(QStringLiteral("cSReleaseAlreadyLent"),
                              "\"%1\" is already lent to %2. It can be lent again once that "
                              "loan has a return date.")
                           .arg(releaseTitle(c, releaseId), friendName(c, friendId)));
}

} // namespace

TLoanStatus LoanStatus(const QVariant &returnDate, const QVariant &dueDate, const QDateTime &now)
{
    // The return date is tested first, so a loan brought back late is Returned and not Overdue.
    if (!isNull(returnDate))
        return TLoanStatus::Returned;
    if (isNull(dueDate))
        return TLoanStatus::OnLoan;
    // With a due date of today and a time of 09:00, midnight lies before now and the loan is
    // overdue; at exactly midnight it is still OnLoan.
    return startOf(dueDate) < now ? TLoanStatus::Overdue : TLoanStatus::OnLoan;
}

QString LoanStatusKey(TLoanStatus status)
{
    switch (status) {
    case TLoanStatus::Returned:
        return QStringLiteral("cSReturned");
    case TLoanStatus::Overdue:
        return QStringLiteral("cSOverdue");
    case TLoanStatus::OnLoan:
        break;
    }
    return QStringLiteral("cSOnLoan");
}

bool LoanMatchesFilter(TLoanFilter filter, const QVariant &returnDate, const QVariant &dueDate,
                       const QDateTime &now)
{
    const TLoanStatus status = LoanStatus(returnDate, dueDate, now);
    switch (filter) {
    case TLoanFilter::All:
        return true;
    case TLoanFilter::OnLoan:
        // An overdue loan does not match here although it is still open.
        return status == TLoanStatus::OnLoan;
    case TLoanFilter::Returned:
        return status == TLoanStatus::Returned;
    case TLoanFilter::Overdue:
        return status == TLoanStatus::Overdue;
    }
    return false;
}

QVariant OpenLoanFriendOf(Dataset &loans, qint64 releaseId, qint64 exceptLoanId)
{
    SqlConnection *c = loans.connection();
    if (!c)
        throw DatasetError(QStringLiteral("The loans dataset has no connection"));
    // ID <> ? leaves out the loan being checked, so an edited loan does not collide with itself.
    // Of several open loans the one with the lowest ID answers.
    const QVariant id =
        c->scalar(QStringLiteral("SELECT FriendID FROM Loans2 WHERE ReleaseId = ? AND ID <> ? AND "
                                 "(ReturnDate IS NULL OR ReturnDate = '') ORDER BY ID LIMIT 1"),
                  {releaseId, exceptLoanId});
    return id;
}

void LendReleases(Dataset &loans, const TLoanRequest &request)
{
    SqlConnection *c = loans.connection();
    if (!c)
        throw DatasetError(QStringLiteral("The loans dataset has no connection"));
    // A request with a return date records finished loans, which cannot break the rule of one open
    // loan, so the checks are skipped.
    const bool opens = request.ReturnDate.isNull();
    if (opens) {
        QList<qint64> seen;
        for (qint64 releaseId : request.ReleaseIds) {
            const QVariant lentTo = OpenLoanFriendOf(loans, releaseId);
            if (lentTo.isValid() && !lentTo.isNull())
                refuseSecondLoan(*c, releaseId, lentTo);
            // Nothing is posted yet, so the query cannot see a repeat inside the request: for ids
            // 7, 7 the first passes and the second is refused here, naming the request's own
            // friend.
            if (seen.contains(releaseId))
                refuseSecondLoan(*c, releaseId, request.FriendId);
            seen.append(releaseId);
        }
    }
    const auto dateOrNull = [](const QDate &d) { return d.isNull() ? QVariant() : QVariant(d); };
    for (qint64 releaseId : request.ReleaseIds) {
        loans.append();
        loans.setValue(QStringLiteral("ReleaseId"), releaseId);
        loans.setValue(QStringLiteral("FriendID"), request.FriendId);
        loans.setValue(QStringLiteral("LoanDate"), dateOrNull(request.LoanDate));
        loans.setValue(QStringLiteral("DueDate"), dateOrNull(request.DueDate));
        loans.setValue(QStringLiteral("ReturnDate"), dateOrNull(request.ReturnDate));
        loans.setValue(QStringLiteral("Description"),
                       request.Description.isEmpty() ? QVariant() : QVariant(request.Description));
        loans.post();
    }
}

bool ReturnRelease(Dataset &loans, qint64 releaseId, const QDate &returnDate)
{
    SqlConnection *c = loans.connection();
    if (!c)
        return false;
    const QVariant loanId = c->scalar(
        QStringLiteral("SELECT ID FROM Loans2 WHERE ReleaseId = ? AND (ReturnDate IS NULL OR "
                       "ReturnDate = '') ORDER BY ID LIMIT 1"),
        {releaseId});
    // The loan is found in the database but changed through the dataset, so it must also be among
    // the dataset's rows; if locate misses it, nothing is written and the result is false.
    if (!loanId.isValid() || loanId.isNull() || !loans.locate(QStringLiteral("ID"), loanId))
        return false;
    loans.edit();
    loans.setValue(QStringLiteral("ReturnDate"), returnDate);
    loans.post();
    return true;
}

void CheckLoansComplete(const Dataset &loans)
{
    const int release = loans.fieldIndex(QStringLiteral("ReleaseId"));
    const int friendId = loans.fieldIndex(QStringLiteral("FriendID"));
    for (int row = 0; row < loans.recordCount(); ++row) {
        if (isNull(loans.valueAt(row, release)) || isNull(loans.valueAt(row, friendId)))
            throw DatasetError(textOr(QStringLiteral("cSLoanNeedsReleaseAndFriend"),
                                      "A loan needs a release and a friend. Choose both, or "
                                      "remove the loan."));
    }
}

void CheckSingleOpenLoan(Dataset &loans)
{
    if (!isNull(loans.value(QStringLiteral("ReturnDate"))))
        return;
    const QVariant release = loans.value(QStringLiteral("ReleaseId"));
    if (isNull(release))
        return;
    const QVariant id = loans.value(QStringLiteral("ID"));
    // A new loan has no ID yet; -1 then stands for it, the same value OpenLoanFriendOf takes by
    // default when no loan is to be left out.
    const qint64 self = isNull(id) ? -1 : id.toLongLong();
    const QVariant lentTo = OpenLoanFriendOf(loans, release.toLongLong(), self);
    if (lentTo.isValid() && !lentTo.isNull())
        refuseSecondLoan(*loans.connection(), release.toLongLong(), lentTo);
}
