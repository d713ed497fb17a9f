/*
 * Stages an Access file in SQLite by running the mdbtools programs and replaying the SQL they
 * print. The table list comes first; then each table in turn is created from its schema output,
 * filled from its export output, and has its hexadecimal binary values turned back into bytes.
 * Both outputs pass through SplitSQLStatements, because each statement is executed on its own.
 * Failures of a tool or of a replayed statement leave as exceptions, so the target file is
 * complete only after a normal return; after an exception it may hold just the tables committed so
 * far.
 */
#include "import/databases/uSQLImportAccess.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Ten minutes, 600000 ms, for one wait on a tool's output. The wait starts anew after each piece
// of output, so a long export may run longer than this in total as long as it keeps writing.
constexpr int ToolTimeoutMs = 10 * 60 * 1000;

// The noreturn mark lets callers go on after a failed check without an else branch. The text
// travels as UTF-8 inside the exception.
[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Runs one mdbtools program with an argument list (no shell) and gives its output.
QByteArray runTool(const QString &program, const QStringList &args)
{
    // The same lookup as in MdbToolsAvailable; the full path it finds is then started, so the
    // program checked is the program run.
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        fail(u"%1 is not installed (package mdbtools)"_s.arg(program));
    QProcess process;
    process.setProgram(path);
    process.setArguments(args);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted())
        fail(u"Cannot run %1: %2"_s.arg(program, process.errorString()));
    process.closeWriteChannel();
    QByteArray out;
    while (process.state() != QProcess::NotRunning) {
        // A false result means either that the time ran out or that the process ended while
        // waiting, so the state is asked again and only a process that is still running gets
        // killed.
        if (!process.waitForReadyRead(ToolTimeoutMs) && process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            fail(u"%1 did not finish"_s.arg(program));
        }
        out += process.readAllStandardOutput();
    }
    // Output that arrived between the last read and the end of the process is still in the buffer
    // here; without this read the last statements of an export could be lost.
    out += process.readAllStandardOutput();
    // The exit code has a meaning only after a normal exit, so a crash is tested first. The tool's
    // error output was kept apart from the SQL all along and becomes the message.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(u"%1 failed: %2"_s.arg(
            program, QString::fromLocal8Bit(process.readAllStandardError()).trimmed()));
    return out;
}

// Makes a table or column name usable inside SQL text, since names cannot be bound as parameters.
// Inner quotes are doubled: Size "A" becomes "Size ""A""". The replacement works on a copy,
// because it changes the string in place.
QString quoteIdent(const QString &name)
{
    return u'"' + QString(name).replace(u'"', u"\"\""_s) + u'"';
}

// Runs one statement and raises on failure, which ends the whole staging. The query is local, so
// it has let go of the connection by the time the caller's clean-up removes it.
void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        fail(u"Cannot stage the Access table: %1"_s.arg(q.lastError().text()));
}

} // namespace

bool MdbToolsAvailable()
{
    for (const char *tool : {"mdb-tables", "mdb-schema", "mdb-export"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return false;
    return true;
}

// Walks the script once, remembering which quote character is open. Only that same character
// closes it, so the apostrophe in `Bob's` between backticks opens nothing. For INSERT INTO t
// VALUES ('a;b'); the first semicolon stays in the text and the second ends the statement.
// Semicolons that separate are dropped, blank statements are skipped, and a last statement without
// a semicolon is still returned.
QStringList SplitSQLStatements(const QString &Script)
{
    QStringList statements;
    QString current;
    QChar quote;
    for (const QChar c : Script) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar(); // a doubled quote closes and opens again
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u';') {
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

void StageAccessDatabase(const QString &MdbPath, const QString &SqlitePath)
{
    // An absolute path keeps its meaning in the child process, and a file name that starts with a
    // hyphen cannot be taken for an option.
    const QString source = QFileInfo(MdbPath).absoluteFilePath();
    const QStringList tables = QString::fromUtf8(runTool(u"mdb-tables"_s, {u"-1"_s, source}))
                                   .split(u'\n', Qt::SkipEmptyParts);
    // The address of a local variable makes the connection name differ between calls running at
    // the same time, as each has its own live list. Qt would replace an existing connection of the
    // same name.
    const QString name = u"zrv_mdb_stage_%1"_s.arg(quintptr(&tables), 0, 16);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(SqlitePath);
        if (!db.open())
            fail(u"Cannot create the staging database: %1"_s.arg(db.lastError().text()));
        // On an error the staging connection goes before the error does.
        auto dropConnection = qScopeGuard([&] {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        });
        {
            for (const QString &rawTable : tables) {
                const QString table = rawTable.trimmed();
                if (table.isEmpty())
                    continue;
                // Relations and not-null rules are left out because the tables are filled one
                // after another: a row may refer to a table that is not loaded yet, and the copy
                // only has to be read.
                const QString schema = QString::fromUtf8(runTool(
                    u"mdb-schema"_s,
                    {u"-T"_s, table, u"--no-indexes"_s, u"--no-relations"_s, u"--no-not-null"_s,
                     u"--no-default-values"_s, u"--no-comments"_s, source, u"sqlite"_s}));
                for (const QString &statement : SplitSQLStatements(schema))
                    if (!statement.startsWith(u"DROP"_s, Qt::CaseInsensitive))
                        exec(db, statement);
                // Rows come as INSERT statements with text in single quotes, and an inner quote is
                // escaped by another one, the form SplitSQLStatements understands. Dates are
                // written like 2004-03-15 00:00:00, so they sort correctly as text and SQLite's
                // date functions can read them.
                const QString rows = QString::fromUtf8(
                    runTool(u"mdb-export"_s,
                            {u"-I"_s, u"sqlite"_s, u"-q"_s, u"'"_s, u"-X"_s, u"'"_s, u"-D"_s,
                             u"%Y-%m-%d %H:%M:%S"_s, u"-b"_s, u"hex"_s, source, table}));
                // One transaction per table: otherwise SQLite would commit after each INSERT,
                // which is very slow for large tables. If a statement raises, closing the
                // connection rolls this table's rows back.
                db.transaction();
                for (const QString &statement : SplitSQLStatements(rows))
                    exec(db, statement);
                // Binary columns arrive as hexadecimal text.
                QSqlQuery info(db);
                info.exec(u"PRAGMA table_info("_s + quoteIdent(table) + u')');
                QStringList blobs;
                while (info.next())
                    if (info.value(2).toString().contains(u"BLOB"_s, Qt::CaseInsensitive))
                        blobs << info.value(1).toString();
                for (const QString &column : blobs) {
                    QSqlQuery read(db);
                    // Only values stored as text are picked, so nulls and values that are already
                    // blobs stay as they are. The rowid leads back to the row without needing a
                    // key in the source table.
                    read.exec(u"SELECT rowid, "_s + quoteIdent(column) + u" FROM "_s +
                              quoteIdent(table) + u" WHERE typeof("_s + quoteIdent(column) +
                              u") = 'text'"_s);
                    // The values are collected before the first UPDATE, so the table is not
                    // changed under an open SELECT. One column's binary values are therefore all
                    // in memory at once. The text 48656C becomes the three bytes 48, 65 and 6C.
                    QList<std::pair<qint64, QByteArray>> values;
                    while (read.next())
                        values << std::pair{read.value(0).toLongLong(),
                                            QByteArray::fromHex(read.value(1).toByteArray())};
                    QSqlQuery write(db);
                    write.prepare(u"UPDATE "_s + quoteIdent(table) + u" SET "_s +
                                  quoteIdent(column) + u" = ? WHERE rowid = ?"_s);
                    for (const auto &[rowid, bytes] : values) {
                        write.bindValue(0, bytes);
                        write.bindValue(1, rowid);
                        write.exec();
                    }
                }
                db.commit();
            }
        }
        // On success the guard must not run, since the connection is closed and removed below
        // instead.
        dropConnection.dismiss();
        db.close();
    }
    // Outside the block on purpose: Qt wants the database handle and its queries gone before a
    // connection is removed, and warns that it is still in use otherwise.
    QSqlDatabase::removeDatabase(name);
}
