/*
 * Keeps a named QtSql connection open, runs SQL on it and tracks the open transaction levels.
 * General SQL goes through prepare(), binding and execPrepared(), which turns an engine error into
 * a DatasetError; starts and commits of levels use the cached library statements, with exec() as
 * the way for other drivers. m_depth and m_levelSerials change together, and m_lostEngineCode
 * notes that the engine has ended those levels itself, which starting, committing and rolling back
 * check before they act. Driver, file name, options and open statements take effect in open(), so
 * they are set before it.
 */
#include "platform/dataset/SqlConnection.h"

#include "platform/dataset/SqliteStatement.h"

#include <QAtomicInt>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlRecord>

namespace {

QAtomicInt g_connectionCounter;

// Tries the wanted name first and numbers it only when it is taken: with "main" in use and the
// counter at 0, the next name is "main#1". The counter is shared by all names, so the numbers of
// one name may have gaps.
QString uniqueConnectionName(const QString &wanted)
{
    QString name = wanted.isEmpty() ? QStringLiteral("connection") : wanted;
    while (QSqlDatabase::contains(name))
        name = wanted + QLatin1Char('#') +
               QString::number(g_connectionCounter.fetchAndAddOrdered(1) + 1);
    return name;
}

// QtSql hands the engine's code over as text. Text that is no number becomes code 0, for which
// fromEngine() has no wording, so the technical text is then the message itself.
[[noreturn]] void fail(const QString &what, const QSqlError &error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown error");
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    throw DatasetError::fromEngine(what + QStringLiteral(": ") + text, numeric ? code : 0);
}

// The engine's results a user can do something about, in words; empty for the others.
// A full disk is said with what became of the change (`outcome`).
QString engineResultInWords(int engineCode,
                            const QString &outcome = QStringLiteral("the change was not made"))
{
    // SQLite keeps the primary code in the low byte and the extended part above it: 261 & 0xff is
    // 5, so an extended busy code gets the same words as the plain one.
    switch (engineCode & 0xff) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("Another program is using the catalogue and keeps it locked. Try "
                              "again once that program has finished with it.");
    case 8: // SQLITE_READONLY
        return QStringLiteral("The catalogue cannot be written to, so the change was not made.");
    case 10: // SQLITE_IOERR
        return QStringLiteral("The disk reported an error while the catalogue was read or "
                              "written.");
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return QStringLiteral("The catalogue is damaged: parts of it cannot be read.");
    case 13: // SQLITE_FULL
        return QStringLiteral("The disk that holds the catalogue is full, so %1. Free some "
                              "space and try again.")
            .arg(outcome);
    default:
        return {};
    }
}

} // namespace

DatasetError::DatasetError(const QString &message, int engineCode, const QString &detail)
    : std::runtime_error(message.toStdString()), m_message(message), m_detail(detail),
      m_engineCode(engineCode)
{
}

DatasetError DatasetError::fromEngine(const QString &technical, int engineCode)
{
    const QString words = engineResultInWords(engineCode);
    if (words.isEmpty())
        return DatasetError(technical, engineCode);
    return DatasetError(words, engineCode, technical);
}

bool DatasetError::isBusy() const
{
    // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended part.
    const int primary = m_engineCode & 0xff;
    return primary == 5 || primary == 6;
}

SqlConnection::SqlConnection(const QString &name, QObject *parent)
    : QObject(parent), m_name(uniqueConnectionName(name))
{
    // Registering the name at once keeps two live connections from taking it.
    QSqlDatabase::addDatabase(m_driver, m_name);
}

void SqlConnection::prepareDriver(const QString &driver)
{
    const QString name = uniqueConnectionName(QStringLiteral("driver loading"));
    // Adding a connection is what makes QtSql load the plugin; this one is never opened and its
    // name is free again at once.
    QSqlDatabase::addDatabase(driver, name);
    QSqlDatabase::removeDatabase(name);
}

SqlConnection::~SqlConnection()
{
    // QtSql wants no handle of a connection left when its name is removed. close() keeps its
    // handle in its own scope, so that one is gone by the next line.
    close();
    QSqlDatabase::removeDatabase(m_name);
}

namespace {

const QRegularExpression &busyTimeoutOption()
{
    static const QRegularExpression option(QStringLiteral("QSQLITE_BUSY_TIMEOUT=(\\d+)"));
    return option;
}

} // namespace

int SqlConnection::busyTimeout() const
{
    // The options text is the one place the time-out is kept, so a value given through
    // setConnectOptions() is found here as well.
    const QRegularExpressionMatch match = busyTimeoutOption().match(m_options);
    return match.hasMatch() ? match.captured(1).toInt() : 5000;
}

void SqlConnection::setBusyTimeout(int ms)
{
    // Replaces an entry that is there and otherwise appends one: "QSQLITE_OPEN_READONLY" with 2000
    // becomes "QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000". The other options stay as they
    // were.
    const QString option = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ms);
    if (busyTimeoutOption().match(m_options).hasMatch())
        m_options.replace(busyTimeoutOption(), option);
    else
        m_options = m_options.isEmpty() ? option : m_options + QLatin1Char(';') + option;
    if (isOpen())
        SqliteStatement::setBusyTimeout(database(), ms);
}

QSqlDatabase SqlConnection::database() const
{
    // False keeps QtSql from opening the connection as a side effect; without it isOpen() could
    // open the file it asks about.
    return QSqlDatabase::database(m_name, false);
}

bool SqlConnection::isOpen() const
{
    return database().isOpen();
}

void SqlConnection::open()
{
    // An open connection is closed first, so opening again discards pending work and ends every
    // level.
    close();
    {
        QSqlDatabase db = database();
        // setDriver() only stores the name, while the registration still has the driver it was
        // made with. A changed driver therefore needs a new registration, and the local handle is
        // emptied first because a connection must not be removed while a handle refers to it.
        if (db.driverName() != m_driver) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            QSqlDatabase::addDatabase(m_driver, m_name);
        }
    }
    QSqlDatabase db = database();
    if (!db.isValid())
        throw DatasetError(QStringLiteral("database driver %1 is not available").arg(m_driver));
    db.setDatabaseName(m_databaseName);
    db.setConnectOptions(m_options);
    if (!db.open())
        fail(QStringLiteral("cannot open %1").arg(m_databaseName), db.lastError());
    m_depth = 0;
    m_lostEngineCode = 0;
    m_levelSerials.clear();
    // Counted before the open statements run and only after the file did open, so a failed open
    // leaves the count alone.
    ++m_openCount;
    // If an open statement throws, the file is closed again and the caller finds the connection
    // closed, not open with half its settings. This closes the handle directly, so aboutToClose is
    // not emitted.
    auto closeOnError = qScopeGuard([&db] { db.close(); });
    for (const QString &statement : std::as_const(m_openStatements))
        exec(statement);
    closeOnError.dismiss();
}

void SqlConnection::close()
{
    if (!isOpen())
        return;
    // Emitted while the file is still open, so receivers connected directly can still use the
    // connection to finish.
    emit aboutToClose();
    // Statements must be finalised before the library lets the file go.
    m_statements.clear();
    // Pointers handed out by cachedStatement() are dead from here on; the new number tells their
    // holders to ask again.
    ++m_statementGeneration;
    QSqlDatabase db = database();
    if (m_depth > 0) {
        // Closing with pending work discards it, as the engine would.
        QSqlQuery q(db);
        // The result is ignored on purpose: close() also runs from the destructor, where exec()
        // throwing would end the program. The query goes out of scope before the file is closed.
        q.exec(QStringLiteral("ROLLBACK"));
    }
    m_depth = 0;
    m_lostEngineCode = 0;
    m_levelSerials.clear();
    db.close();
}

QSqlQuery SqlConnection::prepare(const QString &sql)
{
    if (!isOpen())
        throw DatasetError(QStringLiteral("the database is not open"));
    QSqlQuery q(database());
    // Has to be set before the query runs. QtSql then need not keep rows already read, and callers
    // can only move forward through the result.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(QStringLiteral("cannot prepare \"%1\"").arg(sql.left(200)), q.lastError());
    return q;
}

// The exact text is the key, so two spellings of one statement are prepared twice. A null result
// is not cached, and callers take it as the sign to go through QtSql.
SqliteStatement *SqlConnection::cachedStatement(const QString &sql)
{
    if (!isOpen())
        throw DatasetError(QStringLiteral("the database is not open"));
    if (const auto it = m_statements.find(sql); it != m_statements.end())
        return it->second.get();
    std::unique_ptr<SqliteStatement> statement = SqliteStatement::prepare(database(), sql);
    if (!statement)
        return nullptr;
    // The writers use a few dozen statements; a catalogue window that builds
    // many different ones starts the cache afresh rather than growing it.
    if (m_statements.size() >= 256) {
        // Trimming happens before the new statement goes in, so the pointer returned below is not
        // affected by it. Statements that report themselves running are kept, since a caller is
        // still stepping them, but the generation changes for them too.
        ++m_statementGeneration;
        for (auto it = m_statements.begin(); it != m_statements.end();)
            it = it->second->running() ? std::next(it) : m_statements.erase(it);
    }
    return m_statements.emplace(sql, std::move(statement)).first->second.get();
}

QList<qint64> SqlConnection::changeStamp()
{
    const qint64 changes = SqliteStatement::totalChanges(database());
    if (changes < 0)
        return {};
    // A stamp has four numbers, for instance {1, 12, 3, 7}: open count, rows changed on this
    // connection, data version and schema version. The first is needed because the second belongs
    // to one open connection and starts again with the next. SQLite's data_version moves on
    // commits of other connections, not on those of this one, so both are needed.
    QList<qint64> stamp{qint64(m_openCount), changes};
    for (const char *pragma : {"PRAGMA data_version", "PRAGMA schema_version"}) {
        SqliteStatement *s = cachedStatement(QLatin1String(pragma));
        if (!s)
            return {};
        const StatementRun run(*s);
        stamp << (s->step() ? s->int64(0) : -1);
    }
    return stamp;
}

void SqlConnection::execPrepared(QSqlQuery &query)
{
    if (!query.exec()) {
        // Must come before fail(), which throws, and before any other library call, since it reads
        // the connection's last error.
        noticeEngineRollback();
        fail(QStringLiteral("statement failed \"%1\"").arg(query.lastQuery().left(200)),
             query.lastError());
    }
}

void SqlConnection::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    execPrepared(q);
    // Ends the statement here, so that it holds no read lock and is not pending when a following
    // COMMIT runs.
    q.finish();
}

void SqlConnection::exec(const QString &sql, const QVariantMap &params)
{
    QSqlQuery q = prepare(sql);
    // Keys are given without the colon: "id" fills ":id" in the statement.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        q.bindValue(QLatin1Char(':') + it.key(), it.value());
    execPrepared(q);
    q.finish();
}

QVariant SqlConnection::scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = prepare(sql);
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, params.at(i));
    execPrepared(q);
    QVariant result;
    // Rows after the first are not read. Without a row the variant stays invalid.
    if (q.next())
        result = q.value(0);
    q.finish();
    return result;
}

// Walks the script once, copying it into `current` without comments and cutting at each ";"
// outside quotes and trigger bodies. "CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM b; END;
// SELECT 1" gives two statements: at the first ";" the last token is B, so the trigger goes on; at
// the second the last two are ";" and END, so it is cut there.
QStringList SqlConnection::splitStatements(const QString &script)
{
    QStringList out;
    QString current;
    QChar quote;
    // The statement's significant tokens so far, upper-cased words and single marks; a
    // trigger's body holds statements of its own and ends only at "; END ;", as the
    // library itself decides where a statement ends.
    QStringList tokens;
    QString word;
    const auto endWord = [&] {
        if (!word.isEmpty())
            tokens << word.toUpper();
        word.clear();
    };
    const auto inTriggerBody = [&tokens] {
        // Only the start and the last two tokens matter. value() gives an empty string past the
        // end, so a short or empty statement simply fails the comparisons.
        int i = 0;
        if (tokens.value(i) == u"EXPLAIN")
            ++i;
        if (tokens.value(i++) != u"CREATE")
            return false;
        if (tokens.value(i) == u"TEMP" || tokens.value(i) == u"TEMPORARY")
            ++i;
        if (tokens.value(i) != u"TRIGGER")
            return false;
        const qsizetype n = tokens.size();
        return !(n >= 2 && tokens.at(n - 1) == u"END" && tokens.at(n - 2) == u";");
    };
    const int n = script.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            current += c;
            // A doubled quote needs no case of its own: in 'a'';b' the second mark closes the text
            // and the third opens it again, so the ";" is still inside.
            if (c == quote) {
                quote = QChar();
                // One mark stands for any quoted piece, so a column named "END" is not taken for
                // the word that ends a trigger.
                tokens << QStringLiteral("'");
            }
            continue;
        }
        if (c.isLetterOrNumber() || c == u'_' || c == u'$') {
            word += c;
            current += c;
            continue;
        }
        endWord();
        if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
            current += c;
        } else if (c == u'[') {
            quote = u']';
            current += c;
        } else if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            // Stops on the line break, which the loop then steps over; the one added here replaces
            // it and keeps the words on both sides apart.
            while (i < n && script.at(i) != u'\n')
                ++i;
            current += u'\n';
        } else if (c == u'/' && i + 1 < n && script.at(i + 1) == u'*') {
            const int end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 1;
            current += u' ';
        } else if (c == u';') {
            if (inTriggerBody()) {
                tokens << QStringLiteral(";");
                current += c;
                continue;
            }
            // Drops empty pieces, as from ";;" or from a comment standing alone.
            if (!current.trimmed().isEmpty())
                out << current.trimmed();
            current.clear();
            tokens.clear();
        } else {
            if (!c.isSpace())
                tokens << QString(c);
            current += c;
        }
    }
    // The last statement needs no ";", and a trigger cut short also comes out here, for the engine
    // to report.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

void SqlConnection::execScript(const QString &script)
{
    // No transaction is opened here: when a statement fails, the ones before it stay done unless
    // the caller has a level open to roll back.
    const QStringList statements = splitStatements(script);
    for (const QString &statement : statements)
        exec(statement);
}

void SqlConnection::execTransactionStatement(const QString &sql)
{
    // Writers open and close a level for every release: kept prepared.
    if (SqliteStatement *s = cachedStatement(sql)) {
        const StatementRun run(*s);
        while (s->step()) {
        }
        return;
    }
    exec(sql);
}

void SqlConnection::noticeEngineRollback()
{
    // The first loss is the one kept, so later errors do not hide what ended the transaction.
    if (m_depth == 0 || m_lostEngineCode != 0 || !isOpen())
        return;
    const QSqlDatabase db = database();
    // 1 means the transaction still stands, -1 that the driver cannot tell; only 0 with levels
    // counted open here shows a loss.
    if (SqliteStatement::transactionState(db) != 0)
        return;
    QString text;
    const int code = SqliteStatement::lastErrorCode(db, &text);
    // A level ended by a statement of someone else's (a COMMIT typed into a console) counts
    // as lost too: what it held is no longer this connection's to commit.
    m_lostEngineCode = code != 0 ? code : -1;
    m_lostText = text;
}

void SqlConnection::throwLevelsLost() const
{
    const QString outcome = QStringLiteral("nothing written since the transaction began was kept");
    // A full disk (13) already says the outcome in its own sentence, so it is not added again; a
    // read error (10) gets it appended. The code -1 masks to 255, finds no words, takes the
    // general sentence and is reported as engine code 0.
    QString words = engineResultInWords(m_lostEngineCode, outcome);
    if (words.isEmpty())
        words = QStringLiteral("The database ended the transaction after an error.");
    if (!words.contains(outcome))
        words += QStringLiteral(" Nothing written since the transaction began was kept.");
    throw DatasetError(
        words, std::max(m_lostEngineCode, 0),
        QStringLiteral("the transaction was rolled back by the engine: %1")
            .arg(m_lostText.isEmpty() ? QStringLiteral("unknown error") : m_lostText));
}

void SqlConnection::startTransaction(TransactionMode mode)
{
    noticeEngineRollback();
    if (m_lostEngineCode != 0)
        throwLevelsLost();
    // Save points are named by the depth they start from: three starts in a row run BEGIN,
    // SAVEPOINT s1 and SAVEPOINT s2. The mode counts for the first only. Depth and serial change
    // after the statement has succeeded, so a failed start leaves the levels as they were.
    if (m_depth == 0)
        execTransactionStatement(mode == TransactionMode::Immediate
                                     ? QStringLiteral("BEGIN IMMEDIATE")
                                     : QStringLiteral("BEGIN"));
    else
        execTransactionStatement(QStringLiteral("SAVEPOINT s%1").arg(m_depth));
    ++m_depth;
    m_levelSerials.append(++m_nextLevelSerial);
}

bool SqlConnection::tryStartWriteTransaction()
{
    if (m_depth > 0 || !isOpen()) {
        startTransaction(TransactionMode::Immediate);
        return true;
    }
    const QSqlDatabase db = database();
    // With a time-out of 0 BEGIN IMMEDIATE fails at once when the lock is taken. A driver that
    // cannot set it gets the ordinary start, which may wait.
    if (!SqliteStatement::setBusyTimeout(db, 0)) {
        startTransaction(TransactionMode::Immediate);
        return true;
    }
    // The connection's own time-out comes back whatever happens.
    const int configured = busyTimeout();
    const auto restore = qScopeGuard([&] { SqliteStatement::setBusyTimeout(db, configured); });
    try {
        startTransaction(TransactionMode::Immediate);
    } catch (const DatasetError &) {
        // Asked of the library while the failed BEGIN is still its last error; the guard puts the
        // time-out back only after this answer is fixed.
        if (SqliteStatement::lastErrorWasBusy(db))
            return false;
        throw;
    }
    return true;
}

quint64 SqlConnection::levelSerial(int level) const
{
    return level >= 1 && level <= m_levelSerials.size() ? m_levelSerials.at(level - 1) : 0;
}

void SqlConnection::commit()
{
    if (m_depth == 0 || !isOpen())
        return;
    noticeEngineRollback();
    if (m_lostEngineCode != 0)
        throwLevelsLost();
    // The name mirrors startTransaction(): at depth 3 the innermost save point is s2. Releasing it
    // hands its work to the level around it, and only the outermost COMMIT makes it permanent. If
    // the statement throws, the level stays counted, so the caller can try again or roll back.
    if (m_depth == 1)
        execTransactionStatement(QStringLiteral("COMMIT"));
    else
        execTransactionStatement(QStringLiteral("RELEASE SAVEPOINT s%1").arg(m_depth - 1));
    --m_depth;
    m_levelSerials.removeLast();
}

void SqlConnection::rollback()
{
    if (m_depth == 0 || !isOpen())
        return;
    noticeEngineRollback();
    // The level ends even when the statement fails, so callers in an error
    // path never leave a level behind.
    const int level = --m_depth;
    m_levelSerials.removeLast();
    if (m_lostEngineCode != 0) {
        // The engine has undone it already; its save point is gone with it.
        if (level == 0)
            m_lostEngineCode = 0;
        return;
    }
    if (level == 0) {
        exec(QStringLiteral("ROLLBACK"));
    } else {
        // ROLLBACK TO undoes the work but leaves the save point on the engine's stack; RELEASE
        // takes it off, so that the engine's levels match m_depth again.
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT s%1").arg(level));
        exec(QStringLiteral("RELEASE SAVEPOINT s%1").arg(level));
    }
}

void SqlConnection::commitAll()
{
    // Works from the innermost level outwards. A commit that throws ends the loop with that level
    // and those around it still open.
    while (m_depth > 0)
        commit();
}
