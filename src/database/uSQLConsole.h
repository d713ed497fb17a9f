#pragma once
// The SQL console's execution: the one place where the user's own statement runs on the
// open catalogue. Each statement runs in a save point of the session's transaction level,
// so the user sees its result and then keeps or rolls back everything the session ran.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class SqlConnection;
class TransactionGuard;

struct TSQLConsoleResult {
    bool Ok = false;
    QString Error;            // the engine's message when the statement failed
    bool ReturnsRows = false; // a query: Rows and Columns hold its result
    int RowCount = 0;         // rows returned, or rows affected by a change
    QStringList Columns;
    QList<QVariantList> Rows;
};

class TSQLConsoleSession
{
public:
    explicit TSQLConsoleSession(SqlConnection &connection);
    // A session ended without Commit rolls back what it ran.
    ~TSQLConsoleSession();
    TSQLConsoleSession(const TSQLConsoleSession &) = delete;
    TSQLConsoleSession &operator=(const TSQLConsoleSession &) = delete;

    // Runs `sql` as one statement. A failed statement leaves nothing behind (its save point
    // is rolled back); what earlier statements changed stays pending.
    TSQLConsoleResult Execute(const QString &sql);
    // True once a statement ran since the last Commit or Rollback.
    bool HasPendingChanges() const { return FPending; }
    void Commit();
    void Rollback();

private:
    SqlConnection &FConnection;
    std::unique_ptr<TransactionGuard> FLevel;
    bool FPending = false;
};
