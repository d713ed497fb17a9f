/*
 * Runs SQL statements against the open catalogue, one at a time, and holds their changes in a
 * transaction until they are committed or rolled back. A session owns the connection: Execute
 * wraps a statement in a save point, the engine asks Allowed about what the statement does, and a
 * failed or stopped statement is undone by itself where the engine permits. Commit first checks
 * that the catalogue can still be opened. The runner keeps the session on a worker thread, queues
 * requests to it and emits finished on its own thread; a shared stop flag bypasses that queue.
 */
#include "database/uSQLConsole.h"

#include "core/uDebug.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/uDBValidator.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/SqliteHooks.h"
#include "platform/dataset/SqliteStatement.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace {

const QString kSavepoint = QStringLiteral("zrv_console");

QString transactionRefusal()
{
    return QStringLiteral("Transaction statements cannot be executed here; use OK to keep the "
                          "changes or Roll back to undo them.");
}

// Statements that end or open transactions behind the console's back would break the
// save point each statement runs in; OK and Roll back do that work.
bool isTransactionControl(const QString &statement)
{
    // Anchored at the start, so a column called commit further on does not match. A keyword behind
    // a leading SQL comment is not seen here; Allowed refuses such a statement when the engine
    // reports it.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

// ALTER TABLE [schema.]table ADD [COLUMN] ...: the one change of a catalogue table's shape
// that leaves every column the program reads in place.
bool addsColumn(const QString &statement)
{
    // One identifier, in double quotes (a doubled quote stands for one), brackets, backticks or
    // bare. It goes in for both %1 marks below, so ALTER TABLE main.[My Table] ADD x matches,
    // while the same text with RENAME TO x does not.
    static const QString name =
        QStringLiteral("(?:\"(?:[^\"]|\"\")*\"|\\[[^\\]]*\\]|`[^`]*`|\\w+)");
    static const QRegularExpression re(
        QStringLiteral("^\\s*ALTER\\s+TABLE\\s+(?:%1\\s*\\.\\s*)?%1\\s*ADD\\b").arg(name),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

bool isCatalogueTable(const QString &name)
{
    return CatalogueTableNames().contains(name, Qt::CaseInsensitive) ||
           OldestCatalogueTableNames().contains(name, Qt::CaseInsensitive);
}

bool isMainSchema(const QString &schema)
{
    // A table of the same name in another schema, such as temp, is not the catalogue's and is left
    // to the user.
    return schema.isEmpty() || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0;
}

// Pragmas that only report, even when given an argument (a table's name).
bool isReportingPragma(const QString &name)
{
    static const QStringList reporting = {
        QStringLiteral("table_info"),       QStringLiteral("table_xinfo"),
        QStringLiteral("table_list"),       QStringLiteral("index_list"),
        QStringLiteral("index_info"),       QStringLiteral("index_xinfo"),
        QStringLiteral("foreign_key_list"), QStringLiteral("foreign_key_check"),
        QStringLiteral("integrity_check"),  QStringLiteral("quick_check"),
        QStringLiteral("collation_list"),   QStringLiteral("database_list"),
        QStringLiteral("function_list"),    QStringLiteral("module_list"),
        QStringLiteral("pragma_list"),      QStringLiteral("compile_options")};
    return reporting.contains(name, Qt::CaseInsensitive);
}

// A value as the console shows it: blobs by their size, long texts cut.
QVariant shown(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return QStringLiteral("(%1 bytes)").arg(value.toByteArray().size());
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.size() > TSQLConsoleSession::TextLimit)
            return text.left(TSQLConsoleSession::TextLimit) + QChar(0x2026);
    }
    return value;
}

QString busyText()
{
    return QStringLiteral("Another program is writing to the catalogue, and it stayed locked "
                          "for %1 seconds; the statement was not run.")
        .arg(CatalogueBusyTimeoutMs / 1000);
}

TSQLConsoleResult failure(const QString &message, bool pending)
{
    TSQLConsoleResult result;
    result.Error = message;
    result.Pending = pending;
    return result;
}

} // namespace

TSQLConsoleSession::TSQLConsoleSession(const QString &path, std::shared_ptr<SqliteStop> stop)
    : FStop(stop ? std::move(stop) : std::make_shared<SqliteStop>())
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw DatasetError(QStringLiteral("No catalogue is open."));
    FStop->busyTimeoutMs = CatalogueBusyTimeoutMs;
    FConnection = std::make_unique<SqlConnection>(QStringLiteral("SQLConsole"));
    // "mode=rw": a catalogue removed meanwhile is not made again as an empty file.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(QStringLiteral("mode=rw"));
    FConnection->setDatabaseName(uri.toString(QUrl::FullyEncoded));
    // Without QSQLITE_OPEN_URI the driver would take the whole URI, mode=rw included, as a plain
    // file name.
    FConnection->setConnectOptions(CatalogueConnectOptions() + QStringLiteral(";QSQLITE_OPEN_URI"));
    FConnection->setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
    FConnection->open();
    FAuthorizer = std::make_unique<SqliteAuthorizer>(
        [this](const SqliteAction &action) { return Allowed(action); });
    const QSqlDatabase db = FConnection->database();
    // The hooks attach to the engine's open handle, so they come after open(). The destructor does
    // not run when a constructor throws, which is why the connection is closed here first.
    if (!SqliteHooks::setAuthorizer(db, FAuthorizer.get()) ||
        !SqliteHooks::setStopFlag(db, FStop.get())) {
        FConnection->close();
        throw DatasetError(QStringLiteral("The console needs the SQLite library's hooks, and "
                                          "they are not reachable."));
    }
    FVersionRows = VersionRows();
}

QString TSQLConsoleSession::VersionRows() const
{
    // The program opens (or upgrades) a catalogue by the one row of its version table.
    try {
        // One row with version 7 gives "1: 7", an empty table "0: ". IFNULL is needed because
        // GROUP_CONCAT over no rows is null, and that would turn the whole text null. The main
        // prefix keeps a temporary table called version from being read instead.
        return FConnection
            ->scalar(QStringLiteral("SELECT COUNT(*) || ': ' || IFNULL(GROUP_CONCAT(version, "
                                    "', '), '') FROM (SELECT version FROM main.version "
                                    "ORDER BY 1)"))
            .toString();
    } catch (const DatasetError &e) {
        // A dropped or altered table thus gives a text unlike the one taken at the start, so
        // Commit notices it instead of failing with an exception.
        return QStringLiteral("unreadable: ") + e.message();
    }
}

TSQLConsoleSession::~TSQLConsoleSession()
{
    try {
        Rollback();
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[SQL] rollback at the end failed: %1")
                     .arg(QString::fromUtf8(e.what())));
    }
    const QSqlDatabase db = FConnection->database();
    // The hooks were given raw pointers to the authorizer and the stop flag, so they are removed
    // before those members go.
    SqliteHooks::setAuthorizer(db, nullptr);
    SqliteHooks::setStopFlag(db, nullptr);
    FConnection->close();
}

void TSQLConsoleSession::Stop()
{
    // The flag stays set until someone clears it, and Execute would report later statements as
    // stopped too. TSQLConsoleRunner::Post clears it before each request.
    FStop->requested = true;
}

bool TSQLConsoleSession::InTransaction() const
{
    return SqliteHooks::inTransaction(FConnection->database());
}

bool TSQLConsoleSession::Run(const QString &sql, QString *error)
{
    QSqlQuery q(FConnection->database());
    const bool ok = q.exec(sql);
    if (!ok) {
        const QSqlError e = q.lastError();
        if (error)
            *error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        DebugLog(QStringLiteral("[SQL] %1 failed: %2").arg(sql, e.text()));
    }
    q.finish();
    return ok;
}

bool TSQLConsoleSession::Allowed(const SqliteAction &action)
{
    // The console's own statements (save points, commit) are not judged.
    if (!FJudging)
        return true;
    const auto refuse = [this](const QString &why) {
        // The engine itself would only say that the statement is not authorized, so the reason is
        // kept for Execute to show.
        FRefusal = why;
        return false;
    };
    switch (action.kind) {
    case SqliteAction::Transaction:
    case SqliteAction::Savepoint:
        return refuse(transactionRefusal());
    case SqliteAction::Attach:
    case SqliteAction::Detach:
        return refuse(QStringLiteral("Other database files cannot be attached or detached here: "
                                     "the console works on the open catalogue only."));
    case SqliteAction::Pragma:
        if (!action.hasArgument || isReportingPragma(action.name))
            return true;
        return refuse(QStringLiteral("PRAGMA %1 would change the connection's settings and "
                                     "cannot be executed here.")
                          .arg(action.name));
    case SqliteAction::DropTable:
        if (isMainSchema(action.schema) && isCatalogueTable(action.name))
            return refuse(
                QStringLiteral("The catalogue's table %1 cannot be dropped.").arg(action.name));
        return true;
    case SqliteAction::AlterTable:
        // The action names the table but not the kind of change, so the text in FStatement tells
        // ADD from RENAME and DROP.
        if (isMainSchema(action.schema) && isCatalogueTable(action.name) && !addsColumn(FStatement))
            return refuse(QStringLiteral("The catalogue's table %1 cannot be renamed, and its "
                                         "columns cannot be renamed or dropped; new columns can "
                                         "be added.")
                              .arg(action.name));
        return true;
    case SqliteAction::Other:
        return true;
    }
    return true;
}

TSQLConsoleResult TSQLConsoleSession::Execute(const QString &sql)
{
    QStringList statements;
    for (const QString &s : SqlConnection::splitStatements(sql))
        if (!s.trimmed().isEmpty())
            statements << s;
    if (statements.isEmpty())
        return failure(QStringLiteral("There is no statement to execute."), FPending);
    // The engine would run the first statement and ignore the rest silently.
    if (statements.size() > 1)
        return failure(QStringLiteral("Only one statement can be executed at a time."), FPending);
    const QString statement = statements.first();
    if (isTransactionControl(statement))
        return failure(transactionRefusal(), FPending);

    TSQLConsoleResult result;
    QString error;
    // BEGIN is sent when no transaction is open, so successive statements gather in one
    // transaction until Commit or Rollback. The save point inside it makes this statement undoable
    // by itself.
    if ((!InTransaction() && !Run(QStringLiteral("BEGIN"), &error)) ||
        !Run(QStringLiteral("SAVEPOINT ") + kSavepoint, &error)) {
        result.Error = error;
        result.Pending = FPending;
        return result;
    }

    const QSqlDatabase db = FConnection->database();
    // The difference afterwards shows whether a statement that returns rows also wrote some, as
    // INSERT ... RETURNING does.
    const qint64 changesBefore = SqliteStatement::totalChanges(db);
    bool ok = false;
    bool query = false;
    int affected = 0;
    QSqlError engineError;
    // The engine consults Allowed while it compiles the statement, so judging is switched on
    // before exec and off once the query has ended. FStatement and FRefusal belong to this one
    // statement.
    FJudging = true;
    FStatement = statement;
    FRefusal.clear();
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        ok = q.exec(statement);
        if (ok && q.isSelect()) {
            query = true;
            const QSqlRecord record = q.record();
            for (int i = 0; i < record.count(); ++i)
                result.Columns << record.fieldName(i);
            while (q.next()) {
                if (FStop->requested.load())
                    break;
                // Tested after next() has found a further row, so a result of exactly RowLimit
                // rows is complete and does not set MoreRows.
                if (result.Rows.size() == RowLimit) {
                    result.MoreRows = true;
                    break;
                }
                QVariantList row;
                row.reserve(record.count());
                for (int i = 0; i < record.count(); ++i)
                    row << shown(q.value(i));
                result.Rows << row;
            }
        } else if (ok) {
            affected = q.numRowsAffected();
        }
        // next() returns false both at the end and on an error, so an error while fetching shows
        // up here though exec succeeded.
        if (q.lastError().isValid()) {
            ok = false;
            engineError = q.lastError();
        }
        q.finish();
    }
    FJudging = false;
    const qint64 changed = SqliteStatement::totalChanges(db) - changesBefore;
    const bool stopped = FStop->requested.load() ||
                         engineError.nativeErrorCode().toInt() == SqliteHooks::Interrupted;

    if (!ok || stopped) {
        result = {};
        result.Stopped = stopped;
        // The low byte of an extended result code is the primary one: 517 & 0xff is 5, which gets
        // the busy text.
        const int code = engineError.nativeErrorCode().toInt();
        if (stopped)
            result.Error = QStringLiteral("The statement was stopped; nothing it did is kept.");
        else if ((code & 0xff) == SqliteHooks::NotAuthorized && !FRefusal.isEmpty())
            result.Error = FRefusal;
        else if ((code & 0xff) == 5 || (code & 0xff) == 6)
            result.Error = busyText();
        else
            result.Error = engineError.databaseText().isEmpty() ? engineError.text()
                                                                : engineError.databaseText();
        // ROLLBACK TO undoes this statement but leaves the save point on the stack; RELEASE then
        // removes it. The changes of earlier statements stay in the transaction.
        if (InTransaction()) {
            Run(QStringLiteral("ROLLBACK TO ") + kSavepoint);
            Run(QStringLiteral("RELEASE ") + kSavepoint);
        } else if (FPending) {
            // Some errors make the library roll the whole transaction back.
            result.Error += QStringLiteral(" The changes not yet kept were rolled back too.");
            FPending = false;
        }
        // With nothing pending, the transaction was there for this statement alone, and leaving it
        // open would hold on to its locks.
        if (!FPending && InTransaction())
            Run(QStringLiteral("ROLLBACK"));
        DebugLog(QStringLiteral("[SQL] failed: ") + result.Error);
        result.Pending = FPending;
        return result;
    }

    Run(QStringLiteral("RELEASE ") + kSavepoint);
    // CREATE TABLE changes no rows yet must be kept or undone, so a statement without a result set
    // counts as pending regardless; a query does so when the change counter moved.
    if (!query || changed > 0)
        FPending = true;
    // A query alone keeps no transaction (nor the snapshot it reads) open.
    if (!FPending && InTransaction())
        Run(QStringLiteral("ROLLBACK"));
    result.Ok = true;
    result.ReturnsRows = query;
    // An UPDATE of 3 rows reports 3. After CREATE TABLE the engine's affected count may still be
    // that of an earlier statement, so 0 is reported when no change was counted.
    result.RowCount = query ? int(result.Rows.size()) : (changed > 0 ? affected : 0);
    result.Pending = FPending;
    return result;
}

TSQLConsoleResult TSQLConsoleSession::Commit()
{
    TSQLConsoleResult result;
    if (InTransaction()) {
        // What a statement did to the catalogue's shape is checked once more before it
        // is kept: the program must still open the file.
        QString problem = CatalogueSchemaProblem(FConnection->database());
        // Both checks use the session's own connection and so see the changes before they are
        // committed. After a refusal the transaction stays open, so the user can mend or undo the
        // change.
        if (problem.isEmpty() && VersionRows() != FVersionRows)
            problem = QStringLiteral("its version row was changed or removed");
        if (!problem.isEmpty()) {
            result.Error = QStringLiteral("The changes were not kept: the catalogue would no "
                                          "longer open, as %1. Roll them back, or undo that "
                                          "change first.")
                               .arg(problem);
            result.Pending = FPending;
            return result;
        }
        QString error;
        // A failed COMMIT, for instance while another program is reading, keeps the changes
        // pending so that it can be tried again.
        if (!Run(QStringLiteral("COMMIT"), &error)) {
            result.Error = error;
            result.Pending = FPending;
            return result;
        }
    }
    FPending = false;
    result.Ok = true;
    return result;
}

void TSQLConsoleSession::Rollback()
{
    if (InTransaction())
        Run(QStringLiteral("ROLLBACK"));
    FPending = false;
}

// ---- runner ------------------------------------------------------------------------------

struct TSQLConsoleRunner::Worker : QObject {
    QString Path;
    std::shared_ptr<SqliteStop> Stop;
    std::unique_ptr<TSQLConsoleSession> Session;
    QString OpenError;

    // The session is opened on the worker's thread, by the first request.
    TSQLConsoleSession *session()
    {
        // A failed opening is remembered in OpenError, so later requests answer with the same text
        // and do not try again.
        if (!Session && OpenError.isEmpty()) {
            try {
                Session = std::make_unique<TSQLConsoleSession>(Path, Stop);
            } catch (const std::exception &e) {
                OpenError = QString::fromUtf8(e.what());
            }
        }
        return Session.get();
    }
};

TSQLConsoleRunner::TSQLConsoleRunner(const QString &path, QObject *parent)
    : QObject(parent), FStop(std::make_shared<SqliteStop>())
{
    // Made without a parent, as Qt does not move an object that has one to another thread; the
    // destructor deletes it.
    FWorker = new Worker;
    FWorker->Path = path;
    FWorker->Stop = FStop;
    FWorker->moveToThread(&FThread);
    FThread.setObjectName(QStringLiteral("SQLConsole"));
    FThread.start();
}

TSQLConsoleRunner::~TSQLConsoleRunner()
{
    FStop->requested = true;
    QMetaObject::invokeMethod(
        FWorker,
        [worker = FWorker] {
            // Queued after whatever ran: the stop has ended it, and the rollback must run.
            worker->Stop->requested = false;
            worker->Session.reset();
        },
        Qt::QueuedConnection);
    FThread.quit();
    FThread.wait();
    delete FWorker;
}

void TSQLConsoleRunner::Execute(const QString &sql)
{
    Post(rqExecute, sql);
}

void TSQLConsoleRunner::Commit()
{
    Post(rqCommit, QString());
}

void TSQLConsoleRunner::Rollback()
{
    Post(rqRollback, QString());
}

void TSQLConsoleRunner::Stop()
{
    // Set directly from the caller's thread: a queued request would wait behind the very statement
    // it is to end.
    FStop->requested = true;
}

void TSQLConsoleRunner::Post(Request request, const QString &sql)
{
    // FRunning is changed on the runner's own thread, here and in the queued answer, so it needs
    // no lock.
    Q_ASSERT(QThread::currentThread() == thread());
    ++FRunning;
    // The session does not clear the flag, so one left from an earlier stop would end this request
    // too.
    FStop->requested = false;
    QMetaObject::invokeMethod(
        FWorker,
        [worker = FWorker, runner = this, request, sql] {
            TSQLConsoleResult result;
            try {
                if (TSQLConsoleSession *session = worker->session()) {
                    switch (request) {
                    case rqExecute:
                        result = session->Execute(sql);
                        break;
                    case rqCommit:
                        result = session->Commit();
                        break;
                    case rqRollback:
                        session->Rollback();
                        result.Ok = true;
                        break;
                    }
                    result.Pending = session->HasPendingChanges();
                } else {
                    result.Error = worker->OpenError;
                }
            } catch (const std::exception &e) {
                result = {};
                result.Error = QString::fromUtf8(e.what());
            }
            // The runner outlives every request: its destructor waits for the thread.
            QMetaObject::invokeMethod(
                runner,
                [runner, request, result] {
                    // Counted down before the signal, so a slot sees this request as done.
                    --runner->FRunning;
                    emit runner->finished(request, result);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}
