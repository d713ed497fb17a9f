#pragma once
// Hooks on the SQLite library behind an open QSQLITE connection, for a connection that
// runs text typed by a user: each statement is shown to an authoriser as it is prepared,
// and a stop flag ends a running statement, or its wait for a lock, from another thread.

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>

// What a statement asks to do, as the library tells the authoriser.
struct SqliteAction {
    enum Kind {
        DropTable,   // Name: the table
        AlterTable,  // Name: the table (renames, added and dropped columns alike)
        Pragma,      // Name: the pragma, Argument: its value, empty when none was given
        Attach,      // Name: the file
        Detach,      // Name: the schema
        Transaction, // BEGIN, COMMIT, ROLLBACK
        Savepoint,   // SAVEPOINT, RELEASE, ROLLBACK TO
        Other,
    };
    Kind kind = Other;
    QString name;
    QString argument;
    bool hasArgument = false;
    QString schema; // "main", "temp" or an attached schema's name, where the library says
};

// True allows the action; false makes the statement fail to prepare ("not authorized").
using SqliteAuthorizer = std::function<bool(const SqliteAction &action)>;

// A stop request for the statements of one connection, settable from any thread.
struct SqliteStop {
    std::atomic<bool> requested{false};
    int busyTimeoutMs = 5000; // how long a statement waits for a lock held elsewhere
};

namespace SqliteHooks {

// Installs `authorizer` (an empty function removes it). The caller keeps it alive until
// it is removed or the connection closes. False when the connection is not QSQLITE.
bool setAuthorizer(const QSqlDatabase &db, const SqliteAuthorizer *authorizer);

// While `stop->requested` is set, the statements of the connection end with
// SQLITE_INTERRUPT (checked every thousand steps of the library's machine) and a wait
// for a lock ends at once; otherwise a lock is waited for up to `stop->busyTimeoutMs`.
// Null removes the hooks. The caller keeps `stop` alive until then or until the
// connection closes.
bool setStopFlag(const QSqlDatabase &db, SqliteStop *stop);

// True while a transaction is open on the connection; the library ends one by itself
// after some errors (an interrupted change, a full disc).
bool inTransaction(const QSqlDatabase &db);

// Result codes the callers tell apart.
constexpr int Interrupted = 9;    // SQLITE_INTERRUPT
constexpr int NotAuthorized = 23; // SQLITE_AUTH

} // namespace SqliteHooks
