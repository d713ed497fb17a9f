#pragma once
// Importers of other cataloguers' XML exports: a stylesheet per source turns the export into
// the import release XML, which one reader turns into releases with tracks and pictures.

#include "import/uImporterClass.h"

#include <QDomElement>
#include <QString>

#include <memory>

class TAlbumRelease;

// One "Release" element of the import release XML as a release; `sourceFolder` (with its
// trailing delimiter) stands for "%RelativePath%" in picture paths.
std::unique_ptr<TAlbumRelease> ReleaseFromImportXML(const QDomElement &element,
                                                    const QString &sourceFolder);
// The digits that directly follow the first "/release/" of a link.
QString DiscogsIDFromLink(const QString &link);

class TZRVImporter_XML : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;

    // The stylesheet: the file of this name in StylesheetFolder when there is one, else the
    // built-in text. Raises when neither exists.
    QString GetStylesheet() const;
    // Where users put their own stylesheets; the program's folder unless set.
    QString StylesheetFolder;

protected:
    // The built-in stylesheet's resource name ("orange_cd"); the user's own is that name
    // with ".xsl".
    virtual QString StylesheetName() const = 0;
    void Import() override;
};

// A source whose export one stylesheet turns into the import release XML.
#define ZRV_XML_SOURCE(Class, Stylesheet)                                                          \
    class Class : public TZRVImporter_XML                                                          \
    {                                                                                              \
        Q_OBJECT                                                                                   \
                                                                                                   \
    public:                                                                                        \
        using TZRVImporter_XML::TZRVImporter_XML;                                                  \
        static TZRVImporterClass Describe(TZRVImporterClass c);                                    \
                                                                                                   \
    protected:                                                                                     \
        QString StylesheetName() const override { return QStringLiteral(Stylesheet); }             \
    };

ZRV_XML_SOURCE(TZRVImporter_VinylManager, "vinyl_manager")
ZRV_XML_SOURCE(TZRVImporter_OrangeCD, "orange_cd")
ZRV_XML_SOURCE(TZRVImporter_CDPedia, "cdpedia")

#undef ZRV_XML_SOURCE
