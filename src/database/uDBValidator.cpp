#include "database/uDBValidator.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "database/uDBSchema.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace {

QAtomicInt g_validatorConnections;

} // namespace

QString DatabaseValidationKey(int code)
{
    switch (code) {
    case dbvFileNotFound:
        return QStringLiteral("cSDBFileNotFound");
    case dbvFileTooSmall:
        return QStringLiteral("cSDBFileEmpty");
    case dbvNotSQLite:
        return QStringLiteral("cSDBFileNotSQLite");
    case dbvNotCatalogue:
        return QStringLiteral("cSDBFileNotZRV");
    default:
        return {};
    }
}

QString DatabaseValidationText(int code)
{
    switch (code) {
    case dbvInUse:
        return QStringLiteral("Another program is using this database and keeps it locked. "
                              "Open it again once that program has finished with it.");
    case dbvUnreadable:
        return QStringLiteral("This file cannot be read: the program may not read it, or the "
                              "disk reported an error.");
    case dbvDamaged:
        return QStringLiteral("This SQLite database is damaged: parts of it cannot be read.");
    case dbvFolder:
        return QStringLiteral("This is a folder, not a database file.");
    default:
        break;
    }
    const QString key = DatabaseValidationKey(code);
    return key.isEmpty() ? QString() : GetLangString(key);
}

namespace {

// The file's first 16 bytes against the SQLite header: nullopt when they cannot be read.
std::optional<bool> hasSQLiteHeader(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray head = f.read(16);
    if (head.size() < 16 && f.error() != QFileDevice::NoError)
        return std::nullopt;
    return head.size() == 16 && head == QByteArray("SQLite format 3\0", 16);
}

bool catalogueTables(const QString &path, QString *detail, int *engineCode);

} // namespace

int ValidateDatabaseFile(const QString &path, QString *detail)
{
    if (path.isEmpty())
        return dbvFileNotFound;
    const QFileInfo info(path); // follows links
    if (info.isDir())
        return dbvFolder;
    if (!info.exists() || !info.isFile())
        return dbvFileNotFound;
    if (info.size() < 4096)
        return dbvFileTooSmall;
    const std::optional<bool> header = hasSQLiteHeader(path);
    if (!header)
        return dbvUnreadable;
    if (!*header)
        return dbvNotSQLite;
    int engineCode = 0;
    if (!catalogueTables(path, detail, &engineCode)) {
        switch (engineCode & 0xff) {
        case 5: // SQLITE_BUSY
        case 6: // SQLITE_LOCKED
            return dbvInUse;
        case 3:  // SQLITE_PERM
        case 10: // SQLITE_IOERR
        case 14: // SQLITE_CANTOPEN
            return dbvUnreadable;
        case 11: // SQLITE_CORRUPT
        case 26: // SQLITE_NOTADB
            return dbvDamaged;
        default:
            return dbvNotCatalogue;
        }
    }
    return dbvOK;
}

bool IsSQLiteFile(const QString &path)
{
    return hasSQLiteHeader(path).value_or(false);
}

namespace {

// Byte 18 of the header: 2 when the file is in write-ahead-log mode.
bool isWalFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(20);
    return head.size() == 20 && head.at(18) == 2;
}

QStringList columnsOf(const QSqlDatabase &db, const QString &table, bool *ok)
{
    QStringList columns;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The main schema's table, not one of the same name in the connection's own temporary
    // schema.
    q.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?, 'main')"));
    q.addBindValue(table);
    *ok = q.exec();
    while (*ok && q.next())
        columns << q.value(0).toString();
    if (q.lastError().isValid())
        *ok = false;
    return columns;
}

// What a table set lacks: the first missing table or the missing columns of the first
// table that lacks some; empty when nothing.
QString missingFrom(const QSqlDatabase &db, const QStringList &tables,
                    const QList<TCatalogueTableColumns> &required)
{
    for (const TCatalogueTableColumns &want : required) {
        const auto found = std::find_if(tables.cbegin(), tables.cend(), [&want](const QString &t) {
            return t.compare(want.Table, Qt::CaseInsensitive) == 0;
        });
        if (found == tables.cend())
            return QStringLiteral("the table %1 is missing").arg(want.Table);
        bool ok = false;
        const QStringList have = columnsOf(db, *found, &ok);
        if (!ok)
            return QStringLiteral("the columns of the table %1 cannot be read").arg(want.Table);
        QStringList lacking;
        for (const QString &column : want.Columns)
            if (!have.contains(column, Qt::CaseInsensitive))
                lacking << column;
        if (!lacking.isEmpty())
            return QStringLiteral("the table %1 lacks the column%2 %3")
                .arg(want.Table, lacking.size() > 1 ? QStringLiteral("s") : QString(),
                     lacking.join(QStringLiteral(", ")));
    }
    return {};
}

std::optional<int> versionOf(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT version FROM main.version")) || !q.next())
        return std::nullopt;
    bool ok = false;
    const int version = q.value(0).toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(version) : std::nullopt;
}

// The catalogue check on a connection that is open; empty when the file is a catalogue.
// `engineCode`, when given, receives the engine's result when the tables could not be read.
QString schemaProblem(const QSqlDatabase &db, int *engineCode = nullptr)
{
    QStringList tables;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        const auto unreadable = [&q, engineCode] {
            if (engineCode)
                *engineCode = q.lastError().nativeErrorCode().toInt();
            return QStringLiteral("its tables cannot be read: ") + q.lastError().text();
        };
        if (!q.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type='table'")))
            return unreadable();
        while (q.next())
            tables << q.value(0).toString();
        if (q.lastError().isValid())
            return unreadable();
    }
    const QStringList current = CatalogueTableNames();
    const QStringList oldest = OldestCatalogueTableNames();
    int currentCount = 0;
    int oldestCount = 0;
    for (const QString &table : std::as_const(tables)) {
        if (current.contains(table, Qt::CaseInsensitive))
            ++currentCount;
        if (oldest.contains(table, Qt::CaseInsensitive))
            ++oldestCount;
    }
    if (currentCount != 7 && oldestCount != 7)
        return QStringLiteral("it does not hold the tables of a catalogue");
    // A file of the current format needs the columns of its version; the upgrades add
    // the later ones.
    QString problem;
    if (currentCount == 7) {
        problem = missingFrom(db, tables, CatalogueRequiredColumns(versionOf(db).value_or(0)));
        if (problem.isEmpty())
            return {};
    }
    if (oldestCount == 7) {
        const QString oldProblem = missingFrom(db, tables, OldestCatalogueRequiredColumns());
        if (oldProblem.isEmpty())
            return {};
        if (problem.isEmpty())
            problem = oldProblem;
    }
    return problem;
}

// Runs the check on a connection of its own; false when the file cannot be read with
// these options (`problem` then says why).
bool checkFile(const QString &databaseName, const QString &options, QString &problem,
               int &engineCode)
{
    const QString name =
        QStringLiteral("ZrvValidator#%1").arg(g_validatorConnections.fetchAndAddOrdered(1));
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(options);
        if (db.open()) {
            opened = true;
            engineCode = 0;
            problem = schemaProblem(db, &engineCode);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return opened;
}

} // namespace

QString CatalogueSchemaProblem(const QSqlDatabase &db)
{
    return schemaProblem(db);
}

bool HasCatalogueTables(const QString &path, QString *detail)
{
    int engineCode = 0;
    return catalogueTables(path, detail, &engineCode);
}

namespace {

bool catalogueTables(const QString &path, QString *detail, int *engineCode)
{
    // Read-only: another program's database must not be switched to WAL or
    // touched in any way, and a missing file must not be created. A file in
    // write-ahead-log mode without a log beside it holds all of its content and
    // nobody has it open: it is read as it stands, since even a read-only
    // connection would leave an empty log and its index beside it.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    uri.setQuery(QStringLiteral("immutable=1"));
    const QString asItStands = uri.toString(QUrl::FullyEncoded);
    const QString asItStandsOptions = QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
    const bool quiet = isWalFile(path) && !QFileInfo::exists(path + QStringLiteral("-wal"));
    QString problem;
    bool read =
        quiet ? checkFile(asItStands, asItStandsOptions, problem, *engineCode)
              : checkFile(path, QStringLiteral("QSQLITE_OPEN_READONLY"), problem, *engineCode);
    // A read-only open fails where SQLite would have to write beside the file:
    // a WAL file in a folder the program cannot write, or a hot journal. The
    // file is then read as it stands.
    if (!read && !quiet)
        read = checkFile(asItStands, asItStandsOptions, problem, *engineCode);
    if (!read) {
        problem = QStringLiteral("it cannot be read");
        *engineCode = 14; // SQLITE_CANTOPEN
    }
    if (!problem.isEmpty()) {
        DebugLog(QStringLiteral("[DB] %1 is not a catalogue: %2").arg(path, problem));
        if (detail)
            *detail = problem;
        return false;
    }
    return true;
}

} // namespace
