// zrv-import: runs an importer headless, as the import wizard runs it, and prints each of
// its events as one JSON line; --list prints the importer list.
//
//   zrv-import --list
//   zrv-import CLASS SOURCE CATALOGUE [--create] [--list-releases] [--select ID...]
//
// The services catalogue is read as the program reads it at start, so importers that look
// releases up online (CSV, Discogs) run here too. --create makes a missing catalogue.
//
// Exit status: 0 after a done event with everything stored, 1 after the error event that
// ends a failed run, 2 when the catalogue cannot be opened, 3 after a done event when
// releases could not be stored (each named in an error event), 5 when another program keeps
// the catalogue locked so that it cannot be opened (busy), 64 on a usage error.
// ZRV_IMPORT_LOCK_WAIT_MS bounds the wait for another program's write lock.

#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "import/uImport.h"
#include "import/uImportRun.h"
#include "online/uInfoGrabber.h"
#include "readers/tags/uTagReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

void printLine(const QJsonObject &object)
{
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).append('\n').constData(),
               stdout);
    std::fflush(stdout);
}

void printError(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

QString inputTypeName(TZRVImporterInputType type)
{
    switch (type) {
    case iitFile:
        return QStringLiteral("iitFile");
    case iitFolder:
        return QStringLiteral("iitFolder");
    case iitString:
        return QStringLiteral("iitString");
    case iitLink:
        return QStringLiteral("iitLink");
    case iitMemo:
        return QStringLiteral("iitMemo");
    }
    return QString();
}

int listImporters()
{
    const QList<TZRVImporterClass> &classes = ImporterClasses();
    for (int i = 0; i < classes.size(); ++i) {
        const TZRVImporterClass &c = classes.at(i);
        printLine(QJsonObject{{QStringLiteral("index"), i + 1},
                              {QStringLiteral("class"), c.ClassName},
                              {QStringLiteral("name"), c.GetDisplayName()},
                              {QStringLiteral("nameKey"), c.DisplayNameIsKey},
                              {QStringLiteral("input"), inputTypeName(c.ImporterType)},
                              {QStringLiteral("ext"), c.FileExt},
                              {QStringLiteral("select"), c.CanSelectWhichAlbumsToImport},
                              {QStringLiteral("paste"), c.CanCopyAndPasteData},
                              {QStringLiteral("drop"), c.AllowsDragNDrop},
                              {QStringLiteral("driver"), c.NeedToCheckForMissingDrivers},
                              {QStringLiteral("available"), c.IsAvailable()}});
    }
    return 0;
}

int usage()
{
    printError(QStringLiteral("usage: zrv-import --list\n"
                              "       zrv-import CLASS SOURCE CATALOGUE [--create] "
                              "[--list-releases] [--select ID...]\n"
                              "exit status: 0 done, everything stored; 1 the run failed; 2 the "
                              "catalogue cannot be opened;\n"
                              "  3 done, but releases were not stored; 5 busy: another program "
                              "keeps the catalogue locked;\n"
                              "  64 usage error"));
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    ConfigureHeapForReading();
    QCoreApplication app(argc, argv);
    try {
        LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    } catch (const std::exception &) {
        // Without the language table key-based names are empty; classes still tell.
    }
    QStringList args = app.arguments().mid(1);
    if (args == QStringList{QStringLiteral("--list")})
        return listImporters();

    QStringList positional;
    TZRVImporterJobType jobType = ijtImport;
    QVariantList ids;
    bool selecting = false;
    bool create = false;
    for (const QString &arg : std::as_const(args)) {
        if (arg == QLatin1String("--list-releases")) {
            jobType = ijtGetReleasesList;
            selecting = false;
        } else if (arg == QLatin1String("--select")) {
            selecting = true;
        } else if (arg == QLatin1String("--create")) {
            create = true;
            selecting = false;
        } else if (selecting) {
            ids << ImportIdFromText(arg);
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional << arg;
        }
    }
    if (positional.size() != 3)
        return usage();

    const QList<TZRVImporterClass> &classes = ImporterClasses();
    const int index = IndexOfImporterClass(classes, positional.at(0));
    if (index < 0) {
        printError(QStringLiteral("zrv-import: no importer class %1").arg(positional.at(0)));
        return 64;
    }

    const QString catalogue = positional.at(2);
    TDataModuleMain dm;
    if (create && !QFileInfo::exists(catalogue)) {
        try {
            dm.CreateNewDB(catalogue, TDataModuleMain::GetNewDatabaseSQL());
        } catch (const std::exception &e) {
            printError(QStringLiteral("zrv-import: cannot create %1: %2")
                           .arg(catalogue, QString::fromUtf8(e.what())));
            return 2;
        }
    }
    if (!QFileInfo(catalogue).isFile()) {
        printError(QStringLiteral("zrv-import: no catalogue file %1").arg(catalogue));
        return 2;
    }
    DataModuleMain = &dm;
    bool warned = false;
    QObject::connect(&dm, &TDataModuleMain::warning, [&warned](const QString &text) {
        warned = true;
        printError(text);
    });
    // An older catalogue is not upgraded behind the caller's back.
    dm.OnQuestion = [](const QString &) { return mrNo; };
    bool busy = false;
    try {
        dm.ConnectToDB(catalogue);
    } catch (const DatasetError &e) {
        printError(e.message());
        busy = e.isBusy();
        warned = true;
    } catch (const std::exception &e) {
        printError(QString::fromUtf8(e.what()));
        warned = true;
    }
    if (warned || !dm.IsConnected()) {
        DataModuleMain = nullptr;
        return busy ? 5 : 2;
    }

    InfoGrabber().Parse();
    const int result =
        RunImporterClass(classes.at(index), &dm, positional.at(1), jobType, ids, printLine);
    DataModuleMain = nullptr;
    return result;
}
