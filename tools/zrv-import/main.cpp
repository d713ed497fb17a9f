// zrv-import: runs an importer headless, as the import wizard runs it, and prints each of
// its events as one JSON line; --list prints the importer list.
//
//   zrv-import --list
//   zrv-import CLASS SOURCE CATALOGUE [--create] [--list-releases] [--select ID...]
//              [CSV settings]
//
// The branding beside the tool and the services catalogue of the user's data folder are
// read as the program reads them at start (the catalogue's default files are installed
// there when missing), so importers that look releases up online (CSV, Discogs) run here
// too. --create makes a missing catalogue.
//
// The CSV importer takes the wizard's settings:
//   --map FIELD=COLUMN   the column (from 0) that fills a release field; repeatable
//   --delimiter C        the field separator: one character, or "tab"; default ","
//   --quote C            the text qualifier; default the double quote
//   --headers            the first line holds column headers
//   --code-page N        the code page of the file; default a byte-order mark or UTF-8
//   --search KIND        artist, barcode, catno, asin, discogs or musicbrainz; default the
//                        first one the map allows, in that order
//   --service NAME       the service whose search looks the rows up; default the first
//
// Exit status: 0 after a done event with everything stored, 1 after the error event that
// ends a failed run, 2 when the catalogue or the branding cannot be opened, 3 after a done
// event when releases could not be stored (each named in an error event), 5 when another
// program keeps the catalogue locked so that it cannot be opened (busy), 64 on a usage
// error.
// ZRV_IMPORT_LOCK_WAIT_MS bounds the wait for another program's write lock.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "database/dmMain.h"
#include "import/uImport.h"
#include "import/uImportRun.h"
#include "import/uImport_CSV.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "readers/tags/uTagReader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <optional>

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
    printError(QStringLiteral(
        "usage: zrv-import --list\n"
        "       zrv-import CLASS SOURCE CATALOGUE [--create] [--list-releases] [--select ID...]\n"
        "                  [--map FIELD=COLUMN...] [--delimiter C] [--quote C] [--headers]\n"
        "                  [--code-page N] [--search KIND] [--service NAME]\n"
        "exit status: 0 done, everything stored; 1 the run failed; 2 the catalogue or the\n"
        "  branding cannot be opened; 3 done, but releases were not stored; 5 busy: another\n"
        "  program keeps the catalogue locked; 64 usage error"));
    return 64;
}

// The wizard's CSV settings as given on the command line.
struct CsvSettings {
    TZRVImporter_CSV_MapFields map;
    QChar delimiter = QLatin1Char(',');
    QChar quote = QLatin1Char('"');
    bool headers = false;
    int codePage = 0;
    QString search;
    QString service;
    bool given = false;
};

// One character, or the name of one the shell makes awkward to pass.
std::optional<QChar> characterArgument(const QString &text)
{
    if (text.compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('\t');
    if (text.compare(QLatin1String("space"), Qt::CaseInsensitive) == 0)
        return QLatin1Char(' ');
    if (text.size() == 1)
        return text.at(0);
    return std::nullopt;
}

// The service action that looks rows up, chosen as the wizard's last CSV page does.
const TInfoGrabberServiceAction *csvAction(const CsvSettings &csv, QString &why)
{
    const TZRVImporter_CSV_MapFields &map = csv.map;
    struct Kind {
        const char *name;
        bool possible;
    };
    const Kind kinds[] = {{"artist", map.IsArtistReleaseSearchPossible()},
                          {"barcode", map.IsBarcodeSearchPossible()},
                          {"catno", map.IsCatalogNoSearchPossible()},
                          {"asin", map.IsASINSearchPossible()},
                          {"discogs", map.IsDiscogsIDSearchPossible()},
                          {"musicbrainz", map.IsMusicBrainzIDSearchPossible()}};
    QString search = csv.search.toLower();
    for (const Kind &k : kinds) {
        if (search.isEmpty() && k.possible)
            search = QLatin1String(k.name);
        if (search == QLatin1String(k.name) && !k.possible) {
            why = QStringLiteral("the column map allows no %1 search").arg(search);
            return nullptr;
        }
    }
    if (search.isEmpty()) {
        why = QStringLiteral("the column map allows no search: map Artist and ReleaseName, "
                             "Barcode, CatalogNo, ASIN, DiscogsID or MusicBrainzID");
        return nullptr;
    }
    if (search == QLatin1String("discogs") || search == QLatin1String("musicbrainz")) {
        const QString name = search == QLatin1String("discogs") ? QStringLiteral("Discogs")
                                                                : QStringLiteral("MusicBrainz");
        const TInfoGrabberService *service =
            InfoGrabber().InfoGrabberServices.GetServiceByName(name);
        const TInfoGrabberServiceAction *action =
            service ? service->GetActionByType(satGetRelease) : nullptr;
        if (!action)
            why = QStringLiteral("the services catalogue has no %1 release lookup").arg(name);
        return action;
    }
    const TInfoGrabberSearchType type = search == QLatin1String("artist")    ? stArtistAndRelease
                                        : search == QLatin1String("barcode") ? stBarcode
                                        : search == QLatin1String("catno")   ? stCatNo
                                        : search == QLatin1String("asin")    ? stASIN
                                                                             : stArtistAndRelease;
    if (search != QLatin1String("artist") && type == stArtistAndRelease) {
        why = QStringLiteral("unknown search %1").arg(csv.search);
        return nullptr;
    }
    const TInfoGrabberSearch *actions = InfoGrabber().GetSearchByType(type);
    if (!actions || actions->Count() == 0) {
        why = QStringLiteral("the services catalogue offers no %1 search").arg(search);
        return nullptr;
    }
    if (csv.service.isEmpty())
        return actions->GetItem(0);
    if (const TInfoGrabberServiceAction *action = actions->GetItemByName(csv.service))
        return action;
    why = QStringLiteral("the service %1 offers no %2 search").arg(csv.service, search);
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    ConfigureHeapForReading();
    QCoreApplication app(argc, argv);
    // The program's name: it names the user's folders the settings and services live in.
    QCoreApplication::setApplicationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZRV_VERSION));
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
    CsvSettings csv;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // The CSV settings take a value each, but --headers.
        static const QStringList valued{QStringLiteral("--map"),    QStringLiteral("--delimiter"),
                                        QStringLiteral("--quote"),  QStringLiteral("--code-page"),
                                        QStringLiteral("--search"), QStringLiteral("--service")};
        if (arg == QLatin1String("--headers")) {
            csv.headers = csv.given = true;
            selecting = false;
            continue;
        }
        if (valued.contains(arg)) {
            if (i + 1 >= args.size())
                return usage();
            const QString value = args.at(++i);
            csv.given = true;
            selecting = false;
            if (arg == QLatin1String("--map")) {
                const qsizetype eq = value.lastIndexOf(QLatin1Char('='));
                bool ok = false;
                const int column = eq > 0 ? value.mid(eq + 1).toInt(&ok) : -1;
                if (!ok || column < 0)
                    return usage();
                csv.map << qMakePair(value.left(eq), column);
            } else if (arg == QLatin1String("--delimiter") || arg == QLatin1String("--quote")) {
                const std::optional<QChar> c = characterArgument(value);
                if (!c)
                    return usage();
                (arg == QLatin1String("--delimiter") ? csv.delimiter : csv.quote) = *c;
            } else if (arg == QLatin1String("--code-page")) {
                bool ok = false;
                csv.codePage = value.toInt(&ok);
                if (!ok || csv.codePage < 0)
                    return usage();
            } else if (arg == QLatin1String("--search")) {
                csv.search = value;
            } else {
                csv.service = value;
            }
            continue;
        }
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
    const bool isCsv = classes.at(index).ClassName == QLatin1String("TZRVImporter_CSV");
    if (csv.given && !isCsv) {
        printError(QStringLiteral("zrv-import: only the CSV importer takes CSV settings"));
        return 64;
    }
    if (isCsv && jobType == ijtImport && csv.map.isEmpty()) {
        printError(QStringLiteral("zrv-import: the CSV importer needs its column map (--map)"));
        return 64;
    }

    // The branding names the user's settings and services folder, as at the program's start.
    try {
        InitializeOptions();
    } catch (const std::exception &e) {
        printError(QStringLiteral("zrv-import: %1").arg(QString::fromUtf8(e.what())));
        return 2;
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

    InstallHTTPDownloader();
    InfoGrabber().Parse();
    const auto prepare = [&csv](TZRVImporter &importer) -> QString {
        auto *csvImporter = qobject_cast<TZRVImporter_CSV *>(&importer);
        if (!csvImporter)
            return {};
        QString why;
        csvImporter->Action = csvAction(csv, why);
        if (!csvImporter->Action)
            return why;
        csvImporter->MapFields = &csv.map;
        csvImporter->Delimiter = csv.delimiter;
        csvImporter->Quote = csv.quote;
        csvImporter->HasHeaders = csv.headers;
        csvImporter->CodePage = csv.codePage;
        return {};
    };
    const int result = RunImporterClass(classes.at(index), &dm, positional.at(1), jobType, ids,
                                        printLine, prepare);
    DataModuleMain = nullptr;
    return result;
}
