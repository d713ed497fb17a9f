#pragma once
// An importer's descriptor: what the wizard may ask before an importer object exists, and
// the factory that makes one. Each importer's unit fills in its own (its Describe).

#include "import/uImportAbstract.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>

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

// A descriptor text in the user's language, looked up whenever the wizard shows it; the
// English text where the language file has none for the key.
std::function<QString()> ImporterLangText(const QString &key, const QString &english = QString());
// A descriptor text that is the same in every language.
std::function<QString()> ImporterFixedText(const QString &text);

// Completes an importer's descriptor with what the wizard shows of it (an unset text shows
// nothing) and with its factory.
template <class Importer>
TZRVImporterClass DescribeImporter(TZRVImporterClass c, std::function<QString()> desc,
                                   std::function<QString()> source, const QString &filter)
{
    c.DisplayDesc = std::move(desc);
    c.SelectSourceDescription = std::move(source);
    if (!filter.isEmpty())
        c.FileExtFilter = ImporterFixedText(filter);
    c.Create = [] { return std::make_unique<Importer>(); };
    return c;
}

// The same with the texts of the language keys "cSImporter<name>Desc" and
// "cSImporter<name>Source", and English texts for a language file that lacks them.
template <class Importer>
TZRVImporterClass DescribeImporterByKeys(TZRVImporterClass c, const QString &name,
                                         const QString &filter, const QString &desc = QString(),
                                         const QString &source = QString())
{
    const QString key = QStringLiteral("cSImporter") + name;
    return DescribeImporter<Importer>(c, ImporterLangText(key + QStringLiteral("Desc"), desc),
                                      ImporterLangText(key + QStringLiteral("Source"), source),
                                      filter);
}

// Declares an importer whose whole work is its Import and whose descriptor its Describe
// completes: the shape of most importers of other programs' files.
#define ZRV_IMPORTER_CLASS(Class, Base)                                                            \
    class Class : public Base                                                                      \
    {                                                                                              \
        Q_OBJECT                                                                                   \
                                                                                                   \
    public:                                                                                        \
        using Base::Base;                                                                          \
        static TZRVImporterClass Describe(TZRVImporterClass c);                                    \
                                                                                                   \
    protected:                                                                                     \
        void Import() override;                                                                    \
    };
