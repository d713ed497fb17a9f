#pragma once
// An importer's descriptor: what the wizard may ask before an importer object exists, and
// the factory that makes one. Each importer's unit fills in its own (its Describe).

#include "import/uImportAbstract.h"

#include <QString>

#include <functional>
#include <memory>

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
