#pragma once
// One database connection (QtSql) with nested transactions: the first level is
// BEGIN, deeper levels are save points; commit and rollback end the innermost.

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>
#include <unordered_map>

class SqliteStatement;

// How the outermost level of a transaction starts. A writer takes the write
// lock at once (IMMEDIATE), so that a second program writing the same file
// makes it wait out the busy time-out instead of failing when it first writes.
enum class TransactionMode { Deferred, Immediate };

// The data layer's error: SQL failures, required fields left empty, calls in
// the wrong state. Command handlers catch it and show its message.
class DatasetError : public std::runtime_error
{
public:
    explicit DatasetError(const QString &message, int engineCode = 0, const QString &detail = {});
    // An error of the database engine: a result a user can act on (another program's
    // lock, a full disk, a file that cannot be written or read) is said in words, and
    // `technical` (the statement and the engine's text) is kept as the detail.
    static DatasetError fromEngine(const QString &technical, int engineCode);
    QString message() const { return m_message; }
    // What the engine said, for the log; empty when the message says all.
    QString detail() const { return m_detail; }
    // The database engine's result code (SQLite's, extended codes kept), 0
    // when the error did not come from the engine.
    int engineCode() const { return m_engineCode; }
    // Another connection holds the lock the statement needed, past the
    // connection's busy time-out.
    bool isBusy() const;

private:
    QString m_message;
    QString m_detail;
    int m_engineCode = 0;
};

class SqlConnection : public QObject
{
    Q_OBJECT
public:
    // `name` is the QtSql connection name; a number is appended when another
    // connection of this process already uses it.
    explicit SqlConnection(const QString &name, QObject *parent = nullptr);
    ~SqlConnection() override;

    // Loads the driver's plugin ahead of the first connection, from any thread once the
    // application object exists; the plugin stays loaded, and the connections made later
    // find it so.
    static void prepareDriver(const QString &driver = QStringLiteral("QSQLITE"));

    void setDriver(const QString &driver) { m_driver = driver; }
    QString driver() const { return m_driver; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }
    QString databaseName() const { return m_databaseName; }
    // Driver options ("QSQLITE_OPEN_READONLY", "QSQLITE_BUSY_TIMEOUT=5000").
    void setConnectOptions(const QString &options) { m_options = options; }
    // How long a statement waits for another connection's lock before it fails as busy
    // (QSQLITE): written into the driver options, so that later opens keep it, and applied
    // at once when the connection is open.
    void setBusyTimeout(int ms);
    int busyTimeout() const; // 5000, the driver's own, when the options do not say
    // Statements run right after every open (PRAGMAs).
    void setOpenStatements(const QStringList &statements) { m_openStatements = statements; }

    void open();  // throws DatasetError
    void close(); // closes the datasets first (aboutToClose)
    bool isOpen() const;
    QString connectionName() const { return m_name; }
    QSqlDatabase database() const;

    // Runs one statement with positional or named parameters; throws on error.
    void exec(const QString &sql, const QVariantList &params = {});
    void exec(const QString &sql, const QVariantMap &params);
    // Runs several statements separated by ";" (quotes and comments respected).
    void execScript(const QString &script);
    // First column of the first row, or a null variant without rows.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    // A prepared, forward-only query; throws when preparing fails.
    QSqlQuery prepare(const QString &sql);
    void execPrepared(QSqlQuery &query);
    // The statement of `sql` straight on the SQLite library, prepared once
    // while the connection stays open and then reused (the library prepares
    // it again by itself after a schema change). Null when the driver is not
    // QSQLITE. Users run it to its end and reset it before they return.
    // Throws DatasetError when it does not prepare.
    SqliteStatement *cachedStatement(const QString &sql);
    // Changes whenever a statement that cachedStatement() handed out may have
    // been finalised (the cache was cleared or trimmed, the connection closed),
    // so that a caller may keep the pointer while it stays the same.
    quint64 statementGeneration() const { return m_statementGeneration; }
    // Counts the opens, so that what was learnt about one open file is not
    // taken for the next.
    quint64 openCount() const { return m_openCount; }
    // Differs between two calls when anything may have changed the file in
    // between: rows changed on this connection, commits of other
    // connections, a schema change, another open. Empty when the driver
    // cannot tell (not QSQLITE).
    QList<qint64> changeStamp();

    // Datasets on a QSQLITE connection read and write straight through the
    // SQLite library on statements prepared once (on by default); off, they
    // work through QtSql and read each posted row again. For comparisons.
    void setDirectSqliteReads(bool on) { m_directReads = on; }
    bool directSqliteReads() const { return m_directReads; }

    // A level cannot start inside levels the engine has ended (see levelsLost()).
    void startTransaction(TransactionMode mode = TransactionMode::Deferred);
    // Starts the outermost level IMMEDIATE without waiting: false, with no level started,
    // while another connection holds the write lock, so that a caller off the main thread
    // can wait between tries instead of the main thread waiting in the library. Deeper
    // levels start as startTransaction() starts them. Other failures throw.
    bool tryStartWriteTransaction();
    // Innermost level; nothing without one. Throws, leaving the level open, when the
    // engine has ended it: its work is gone, and only a rollback ends it.
    void commit();
    void rollback(); // innermost level; nothing without one
    void commitAll();
    // After some errors (a full disk, an interrupted statement) SQLite rolls the whole
    // transaction back by itself while the levels are still counted open here. From then
    // on until they are rolled back, statements that begin, keep or commit a level throw
    // instead of writing on their own outside any transaction, and a rollback ends a level
    // without a statement. True while such levels are open.
    bool levelsLost() const { return m_lostEngineCode != 0; }
    int depth() const { return m_depth; }
    bool inTransaction() const { return m_depth > 0; }
    // A number that names the open level `level` (1 = outermost) for as long
    // as it stays open; 0 when no such level is open. No two levels ever get
    // the same number, so a guard can tell its own level from a later one.
    quint64 levelSerial(int level) const;

    static QStringList splitStatements(const QString &script);

signals:
    void aboutToClose();

private:
    QString m_name;
    QString m_driver = QStringLiteral("QSQLITE");
    QString m_databaseName;
    QString m_options;
    QStringList m_openStatements;
    void execTransactionStatement(const QString &sql);
    // Notes whether the engine ended the open levels by itself after an error.
    void noticeEngineRollback();
    [[noreturn]] void throwLevelsLost() const;

    int m_depth = 0;
    int m_lostEngineCode = 0; // the error after which the engine ended the open levels
    QString m_lostText;
    quint64 m_openCount = 0;
    bool m_directReads = true;
    QList<quint64> m_levelSerials; // of the open levels, outermost first
    quint64 m_nextLevelSerial = 0;
    std::unordered_map<QString, std::unique_ptr<SqliteStatement>> m_statements;
    quint64 m_statementGeneration = 1;
};
