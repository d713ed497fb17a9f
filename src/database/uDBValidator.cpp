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
    const QString key = DatabaseValidationKey(code);
    return key.isEmpty() ? QString() : GetLangString(key);
}

int ValidateDatabaseFile(const QString &path)
{
    if (path.isEmpty())
        return dbvFileNotFound;
    const QFileInfo info(path); // follows links
    if (!info.exists() || !info.isFile())
        return dbvFileNotFound;
    if (info.size() < 4096)
        return dbvFileTooSmall;
    if (!IsSQLiteFile(path))
        return dbvNotSQLite;
    if (!HasCatalogueTables(path))
        return dbvNotCatalogue;
    return dbvOK;
}

bool IsSQLiteFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(16);
    return head.size() == 16 && head == QByteArray("SQLite format 3\0", 16);
}

namespace {

// The table names of the file, read on a connection of its own; false when
// the file cannot be read with these options.
bool listTables(const QString &databaseName, const QString &options, QStringList &tables)
{
    const QString name =
        QStringLiteral("ZrvValidator#%1").arg(g_validatorConnections.fetchAndAddOrdered(1));
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databaseName);
        db.setConnectOptions(options);
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
                ok = true;
                while (q.next())
                    tables << q.value(0).toString();
                ok = !q.lastError().isValid();
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

bool HasCatalogueTables(const QString &path)
{
    // Read-only: another program's database must not be switched to WAL or
    // touched in any way, and a missing file must not be created.
    QStringList tables;
    if (!listTables(path, QStringLiteral("QSQLITE_OPEN_READONLY"), tables)) {
        // A read-only open fails where SQLite would have to write beside the
        // file: a WAL file in a folder the program cannot write, or a hot
        // journal. The table names are then read from the file as it stands.
        tables.clear();
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        if (!listTables(uri.toString(QUrl::FullyEncoded),
                        QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"), tables)) {
            DebugLog(QStringLiteral("[DB] cannot list the tables of %1").arg(path));
            return false;
        }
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
    return currentCount == 7 || oldestCount == 7;
}
