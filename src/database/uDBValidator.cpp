#include "database/uDBValidator.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "database/uDBSchema.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>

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

bool HasCatalogueTables(const QString &path)
{
    const QStringList current = CatalogueTableNames();
    const QStringList oldest = OldestCatalogueTableNames();
    int currentCount = 0;
    int oldestCount = 0;
    const QString name =
        QStringLiteral("ZrvValidator#%1").arg(g_validatorConnections.fetchAndAddOrdered(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only: another program's database must not be switched to WAL or
        // touched in any way, and a missing file must not be created.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"))) {
                while (q.next()) {
                    const QString table = q.value(0).toString();
                    if (current.contains(table, Qt::CaseInsensitive))
                        ++currentCount;
                    if (oldest.contains(table, Qt::CaseInsensitive))
                        ++oldestCount;
                }
            } else {
                DebugLog(QStringLiteral("[DB] cannot list the tables of %1").arg(path));
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return currentCount == 7 || oldestCount == 7;
}
