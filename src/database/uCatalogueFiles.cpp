/*
 * Tells whether two paths lead to the same file, and writes a copy of the open catalogue through
 * SQLite. SaveCatalogueCopy first asks IsSameCatalogueFile to refuse the open file, then builds
 * the copy in a temporary folder, clears the target's name and renames the copy to it. Its
 * failures come back as false, with the reason in the optional error string.
 */
#include "database/uCatalogueFiles.h"

#include "platform/dataset/SqlConnection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

QString absoluteLocation(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A file that does not exist yet: its folder's canonical path and its name.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') +
                           info.fileName());
}

} // namespace

bool IsSameCatalogueFile(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {
    };
    struct stat sb {
    };
    // Device and inode also match for hard links, which have different canonical paths. When
    // either stat fails, the paths are compared instead.
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return absoluteLocation(a) == absoluteLocation(b);
}

bool SaveCatalogueCopy(SqlConnection &connection, const QString &openPath, const QString &target,
                       QString *error)
{
    if (IsSameCatalogueFile(openPath, target))
        return fail(error, QStringLiteral("%1 is the catalogue that is open").arg(target));
    const QFileInfo info(target);
    // Beside the target, so the final rename stays within one file system; the folder and a
    // half-written copy go when staging leaves scope.
    QTemporaryDir staging(info.absolutePath() + QStringLiteral("/.catalogue-XXXXXX"));
    if (!staging.isValid())
        return fail(error, QStringLiteral("Cannot write in %1").arg(info.absolutePath()));
    const QString temp = staging.filePath(QStringLiteral("copy.db"));
    QSqlQuery query(connection.database());
    query.prepare(QStringLiteral("VACUUM INTO ?"));
    query.addBindValue(temp);
    if (!query.exec())
        return fail(error, QStringLiteral("Cannot copy the catalogue to %1: %2")
                               .arg(target, query.lastError().text()));
    query.finish();
    // A file of the same name is replaced, and so are the log files a former
    // catalogue of that name may have left.
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        // QFile::rename does not overwrite, so the name must be free first; a stale -wal could
        // also be taken for the new file's own log.
        if (QFileInfo::exists(target + suffix) && !QFile::remove(target + suffix))
            return fail(error, QStringLiteral("Cannot replace %1").arg(target + suffix));
    }
    if (!QFile::rename(temp, target))
        return fail(error, QStringLiteral("Cannot write %1").arg(target));
    return true;
}
