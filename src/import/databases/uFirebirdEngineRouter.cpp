/*
 * Gates a Firebird import on the file's header first and the installed Qt driver last, so a
 * problem with the file is reported before one with the installation. Returning normally means
 * that both passed.
 */
#include "import/databases/uFirebirdEngineRouter.h"

#include "import/databases/uFbOdsDetect.h"

#include <QSqlDatabase>

void PrepareFirebirdEngine(const QString &SourcePath)
{
    // A file that cannot be opened raises a plain std::runtime_error here, which a handler for
    // EFbEngineRouter does not catch.
    const TFbOdsInfo info = ReadFirebirdHeader(SourcePath);
    if (!info.Valid)
        throw EFbEngineRouter(QStringLiteral("Cannot read Firebird database header from \"%1\". "
                                             "File is not a valid Firebird database.")
                                  .arg(SourcePath));
    // Leaves 11 to 13, the majors in the engine table, so the lookups below never come back empty.
    // An ODS 11 file passes here and then raises EFbEngineMissing with "fb25".
    if (info.OdsMajor <= 10 || info.OdsMajor > 13)
        throw EFbEngineUnsupported(
            QStringLiteral("Firebird ODS %1 in \"%2\" is not supported by ZRV.")
                .arg(DescribeOds(info), SourcePath));
    // Only one engine generation ships here, and an engine opens only its own ODS major;
    // the others need the file converted (backup and restore) by that generation.
    if (info.OdsMajor != BuiltInEngineOdsMajor) {
        const QString needed = GetEngineForOds(info.OdsMajor);
        throw EFbEngineMissing(
            QStringLiteral("Firebird engine for ODS %1 is not installed. Expected \"%2\". This "
                           "program opens ODS 12 (Firebird 3.0) files; convert the database "
                           "with a backup and restore in Firebird 3.0 to import it.")
                .arg(DescribeOds(info), needed),
            GetEngineFolderForOds(info.OdsMajor), needed);
    }
    // Only ODS 12 files get this far, so the folder reported is "fb30".
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE"))) {
        const QString needed = QStringLiteral("Qt QIBASE driver (libqt6sql6-ibase)");
        throw EFbEngineMissing(
            QStringLiteral("Firebird engine for ODS %1 is not installed. Expected \"%2\".")
                .arg(DescribeOds(info), needed),
            GetEngineFolderForOds(info.OdsMajor), needed);
    }
}
