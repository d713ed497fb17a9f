#pragma once
// A statement run straight on the SQLite library behind a QSQLITE
// connection: large reads fill a RowStore without a QVariant per cell, and
// the datasets' writes run on statements prepared once per connection.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class SqliteStatement
{
public:
    enum Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    // Null when the connection is not QSQLITE or the library is not reachable;
    // throws DatasetError when the statement does not prepare.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase &db, const QString &sql);
    ~SqliteStatement();

    // True when the library takes "RETURNING" (3.35 and later).
    static bool supportsReturning();
    // Rows inserted, changed or deleted on the connection since it opened;
    // -1 when it is not QSQLITE.
    static qint64 totalChanges(const QSqlDatabase &db);
    // How long the library waits for another connection's lock before it gives up; false
    // when the connection is not QSQLITE.
    static bool setBusyTimeout(const QSqlDatabase &db, int ms);
    // True when the connection's last failure was another connection's lock.
    static bool lastErrorWasBusy(const QSqlDatabase &db);
    // 1 while the library has a transaction open on the connection, 0 when it has none (it
    // ends one by itself after some errors, a full disk among them), -1 when the connection
    // is not QSQLITE.
    static int transactionState(const QSqlDatabase &db);
    // The connection's last result code as the library keeps it, and its text.
    static int lastErrorCode(const QSqlDatabase &db, QString *text = nullptr);

    int parameterCount() const;
    QString parameterName(int index) const;     // 1-based, with its ':'
    int parameterIndex(const char *name) const; // 0 when the statement has none
    void bind(int index, const QVariant &value);
    // Values bound as SQL NULL: as QtSql binds them, a null text, byte array
    // or date counts as well as an empty variant.
    static bool bindsAsNull(const QVariant &value);
    // Ends a run and clears every bound value, so the statement can run again.
    void reset();
    // Marks a run of a cached statement from a clean start to its reset, so
    // that the cache never drops a statement that is in use. A statement that
    // the last run left reset starts as it is.
    void beginRun()
    {
        ++m_runs;
        if (m_touched)
            reset();
    }
    void endRun()
    {
        if (m_touched)
            reset();
        --m_runs;
    }
    bool running() const { return m_runs > 0; }
    qint64 lastInsertRowId() const;
    QString sql() const;

    int columnCount() const;
    QString columnName(int column) const;
    QString declaredType(int column) const;

    bool step(); // false at the end; throws DatasetError on an error
    Type type(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // Text as UTF-8 bytes or blob bytes; valid until the next step().
    const char *bytes(int column, int *size) const;
    QVariant value(int column) const;

private:
    SqliteStatement() = default;
    void bindUtf8(int index, QByteArray &&text);
    void bindText(int index, const QString &text);
    void *m_db = nullptr;
    void *m_stmt = nullptr;
    int m_runs = 0;
    // Bound or stepped since the last reset.
    bool m_touched = true;
    // Texts bound since the last reset, which the library reads where they are.
    std::vector<QByteArray> m_held;
    // Short ASCII texts bound since the last reset, copied into blocks kept
    // from run to run, so that binding one costs no allocation.
    std::vector<std::unique_ptr<char[]>> m_textBlocks;
    size_t m_textBlock = 0, m_textBlockUsed = 0;
};

// One run of a cached statement: from a clean start to its reset, also when a
// step throws, so that it holds no lock and can run again.
class StatementRun
{
public:
    explicit StatementRun(SqliteStatement &statement) : m_statement(statement)
    {
        m_statement.beginRun();
    }
    ~StatementRun() { m_statement.endRun(); }
    StatementRun(const StatementRun &) = delete;
    StatementRun &operator=(const StatementRun &) = delete;

private:
    SqliteStatement &m_statement;
};
