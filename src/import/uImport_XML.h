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
    virtual QString StylesheetFileName() const = 0; // "orange_cd.xsl"
    virtual QString StylesheetResource() const = 0; // "orange_cd"
    void Import() override;
};

class TZRVImporter_VinylManager : public TZRVImporter_XML
{
    Q_OBJECT

public:
    using TZRVImporter_XML::TZRVImporter_XML;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    QString StylesheetFileName() const override { return QStringLiteral("vinyl_manager.xsl"); }
    QString StylesheetResource() const override { return QStringLiteral("vinyl_manager"); }
};

class TZRVImporter_OrangeCD : public TZRVImporter_XML
{
    Q_OBJECT

public:
    using TZRVImporter_XML::TZRVImporter_XML;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    QString StylesheetFileName() const override { return QStringLiteral("orange_cd.xsl"); }
    QString StylesheetResource() const override { return QStringLiteral("orange_cd"); }
};

class TZRVImporter_CDPedia : public TZRVImporter_XML
{
    Q_OBJECT

public:
    using TZRVImporter_XML::TZRVImporter_XML;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    QString StylesheetFileName() const override { return QStringLiteral("cdpedia.xsl"); }
    QString StylesheetResource() const override { return QStringLiteral("cdpedia"); }
};
