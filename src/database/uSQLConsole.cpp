#include "database/uSQLConsole.h"

#include "core/uDebug.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/TransactionGuard.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Statements that end or open transactions behind the program's back would break the
// nesting every window relies on; the console's own Keep and Roll back do that work.
bool isTransactionControl(const QString &statement)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(BEGIN|COMMIT|END|ROLLBACK|SAVEPOINT|RELEASE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(statement).hasMatch();
}

QString failed(TSQLConsoleResult &result, const QString &message)
{
    result.Ok = false;
    result.Error = message;
    return message;
}

} // namespace

TSQLConsoleSession::TSQLConsoleSession(SqlConnection &connection) : FConnection(connection) {}

TSQLConsoleSession::~TSQLConsoleSession() = default;

TSQLConsoleResult TSQLConsoleSession::Execute(const QString &sql)
{
    TSQLConsoleResult result;
    QStringList statements;
    for (const QString &s : SqlConnection::splitStatements(sql))
        if (!s.trimmed().isEmpty())
            statements << s;
    if (statements.isEmpty()) {
        failed(result, QStringLiteral("There is no statement to execute."));
        return result;
    }
    // The engine would run the first statement and ignore the rest silently.
    if (statements.size() > 1) {
        failed(result, QStringLiteral("Only one statement can be executed at a time."));
        return result;
    }
    if (isTransactionControl(statements.first())) {
        failed(result, QStringLiteral("Transaction statements cannot be executed here; use "
                                      "Keep changes or Roll back."));
        return result;
    }

    if (!FLevel || !FLevel->isActive())
        FLevel = std::make_unique<TransactionGuard>(FConnection);
    TransactionGuard statement(FConnection);
    QSqlQuery query(FConnection.database());
    query.setForwardOnly(true);
    if (!query.exec(statements.first())) {
        const QSqlError error = query.lastError();
        failed(result, error.databaseText().isEmpty() ? error.text() : error.databaseText());
        query.finish();
        statement.rollback();
        DebugLog(QStringLiteral("[SQL] failed: ") + result.Error);
        return result;
    }
    if (query.isSelect()) {
        result.ReturnsRows = true;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            result.Columns << record.fieldName(i);
        while (query.next()) {
            QVariantList row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i)
                row << query.value(i);
            result.Rows << row;
        }
        result.RowCount = int(result.Rows.size());
    } else {
        result.RowCount = query.numRowsAffected();
    }
    query.finish();
    statement.commit();
    result.Ok = true;
    FPending = true;
    return result;
}

void TSQLConsoleSession::Commit()
{
    if (FLevel && FLevel->isActive())
        FLevel->commit();
    FLevel.reset();
    FPending = false;
}

void TSQLConsoleSession::Rollback()
{
    if (FLevel)
        FLevel->rollback();
    FLevel.reset();
    FPending = false;
}
