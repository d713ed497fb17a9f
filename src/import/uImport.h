#pragma once
// The importer list: one descriptor per importer (what the wizard may ask before an
// importer object exists) and its factory, in the order the wizard shows them.

#include "import/uImportAbstract.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// Whether this build carries the importer that only the 32-bit build of the original had.
#ifdef ZRV_WITH_MELOMANIA
inline constexpr bool ZRVWithMelomania = true;
#else
inline constexpr bool ZRVWithMelomania = false;
#endif

struct TZRVImporterClass {
    QString ClassName;   // "TZRVImporter_MP3s"
    QString DisplayName; // a language key when DisplayNameIsKey, else the fixed text
    bool DisplayNameIsKey = false;
    TZRVImporterInputType ImporterType = iitFile;
    QString FileExt; // default extension of the open dialog, without a dot
    bool CanSelectWhichAlbumsToImport = false;
    bool CanCopyAndPasteData = false;
    bool AllowsDragNDrop = false;
    bool NeedToCheckForMissingDrivers = false;

    // Supplied by the importer's unit; empty until that importer is part of the build.
    std::function<QString()> DisplayDesc;
    std::function<QString()> SelectSourceDescription;
    std::function<QString()> FileExtFilter;
    std::function<bool()> CheckForMissingDrivers; // true: the driver is installed
    QString MissingDriversURL;
    QString MissingDriversName;
    std::function<std::unique_ptr<TZRVImporter>()> Create;

    QString GetDisplayName() const; // translated when it is a key
    QString GetDisplayDesc() const { return DisplayDesc ? DisplayDesc() : QString(); }
    QString GetSelectSourceDescription() const
    {
        return SelectSourceDescription ? SelectSourceDescription() : QString();
    }
    QString GetImporterFileExtFilter() const;
    bool DriversPresent() const { return !CheckForMissingDrivers || CheckForMissingDrivers(); }
    // Whether this build can create the importer.
    bool IsAvailable() const { return bool(Create); }
};

// The program's list, made once.
const QList<TZRVImporterClass> &ImporterClasses();
// The list as the build with or without the 32-bit-only importer has it.
QList<TZRVImporterClass> BuildImporterClasses(bool withMelomania);
// Position of the class in the list; -1 when absent.
int IndexOfImporterClass(const QList<TZRVImporterClass> &classes, const QString &className);

// The text "<class> is not available in this build" shown for an importer without a factory.
QString ImporterNotAvailableText(const TZRVImporterClass &importerClass);
