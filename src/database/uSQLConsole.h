#pragma once
// The SQL console's execution: the one place where the user's own statement runs on the
// catalogue. A session works on a connection of its own to the catalogue file, so that
// nothing a statement does to a connection (attached files, pragmas, locks) reaches the
// program's, and it all ends with the session. Its statements run in one transaction that
// the user keeps or rolls back, each in a save point of it. Statements that would take the
// catalogue's tables or columns away, or change the connection's settings, are refused; a
// query hands over a bounded number of rows; a running statement can be stopped from
// another thread. The runner keeps a session on a thread of its own, so that a long
// statement never holds up the window.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>

class SqlConnection;
struct SqliteAction;
struct SqliteStop;

struct TSQLConsoleResult {
    bool Ok = false;
    bool Stopped = false;     // the user stopped the statement
    QString Error;            // why it failed, in words; the engine's message for its own errors
    bool ReturnsRows = false; // a query: Rows and Columns hold what it returned
    int RowCount = 0;         // rows held in Rows (a query), or rows changed
    bool MoreRows = false;    // the query returned more rows than Rows holds
    QStringList Columns;
    // At most TSQLConsoleSession::RowLimit rows; blobs appear as their size and long texts
    // are cut, so a query of any size takes little memory.
    QList<QVariantList> Rows;
    bool Pending = false; // the session holds changes not yet kept
};
Q_DECLARE_METATYPE(TSQLConsoleResult)

class TSQLConsoleSession
{
public:
    static constexpr int RowLimit = 1000;
    static constexpr int TextLimit = 2000;

    // Opens a connection of its own on the catalogue file at `path`, on the calling thread,
    // which then runs every call but Stop(). `stop` may be shared with whoever stops its
    // statements; without one the session makes its own. Throws DatasetError.
    explicit TSQLConsoleSession(const QString &path, std::shared_ptr<SqliteStop> stop = {});
    // Rolls back what was not kept and closes the connection.
    ~TSQLConsoleSession();
    TSQLConsoleSession(const TSQLConsoleSession &) = delete;
    TSQLConsoleSession &operator=(const TSQLConsoleSession &) = delete;

    // Runs `sql` as one statement. A failed or stopped statement leaves nothing behind;
    // what earlier statements changed stays pending.
    TSQLConsoleResult Execute(const QString &sql);
    bool HasPendingChanges() const { return FPending; }
    // Keeps what the session changed, once the catalogue still has every table and column
    // the program reads and its version row as it was; otherwise nothing is kept, the changes stay
    // pending and the result says what is missing.
    TSQLConsoleResult Commit();
    void Rollback();
    // From any thread: the running statement (or its wait for a lock) ends as stopped, and
    // so does every later statement of the session.
    void Stop();

private:
    std::unique_ptr<SqlConnection> FConnection;
    std::shared_ptr<SqliteStop> FStop;
    std::unique_ptr<std::function<bool(const SqliteAction &)>> FAuthorizer;
    bool FPending = false;
    // The version table's rows as the session found them; Commit keeps nothing that
    // changed them.
    QString FVersionRows;
    QString VersionRows() const;
    // While the user's statement is prepared and run, the authoriser judges it.
    bool FJudging = false;
    QString FStatement;
    QString FRefusal;
    bool Allowed(const SqliteAction &action);
    bool InTransaction() const;
    bool Run(const QString &sql, QString *error = nullptr);
};

// A session on a thread of its own. Each request runs there in turn and ends in one
// finished() signal on the runner's thread; Stop() acts at once.
class TSQLConsoleRunner : public QObject
{
    Q_OBJECT
public:
    enum Request { rqExecute, rqCommit, rqRollback };
    Q_ENUM(Request)

    explicit TSQLConsoleRunner(const QString &path, QObject *parent = nullptr);
    // Stops what runs, rolls back what was not kept and closes the session before it
    // returns.
    ~TSQLConsoleRunner() override;

    void Execute(const QString &sql);
    void Commit();
    void Rollback();
    void Stop();
    // A request was made and its finished() has not come yet.
    bool IsBusy() const { return FRunning > 0; }

signals:
    void finished(TSQLConsoleRunner::Request request, const TSQLConsoleResult &result);

private:
    struct Worker;
    QThread FThread;
    Worker *FWorker = nullptr;
    std::shared_ptr<SqliteStop> FStop;
    int FRunning = 0;
    void Post(Request request, const QString &sql);
};
