#pragma once
// Importers of a Discogs collection: by user name over the Discogs web API, or by the
// release ids of the CSV file that Discogs exports. Each id is fetched through the services
// catalogue's Discogs get-release action and added to the catalogue.

#include "import/uImporterClass.h"

#include <QList>
#include <QString>
#include <QStringList>

// The host the collection listing is asked from, unless the settings name another.
inline constexpr const char *kDiscogsDefaultHost = "https://api.discogs.com";
// The settings value that names another host (a mirror, or a test server).
inline constexpr const char *kDiscogsHostSetting = "DiscogsAPIHost";
// No collection is listed beyond this many pages of 100, whatever an answer announces.
inline constexpr int kDiscogsMaxListingPages = 2000;
// An exported collection is read up to these bounds (far beyond the largest collection: one
// line per release, each release a second's request); what lies beyond is reported.
inline constexpr qint64 MaxDiscogsCSVBytes = qint64(64) * 1024 * 1024;
inline constexpr qint64 MaxDiscogsCSVLineBytes = 64 * 1024;
inline constexpr qsizetype MaxDiscogsCSVLines = 1000000;

// The listing address of one page; the user name is sent in URL form.
QString DiscogsCollectionPageURL(const QString &host, const QString &userName, int page);
// One line of a Discogs export: TAB-separated, else comma-separated; quoted fields honoured.
QStringList SplitDiscogsCSVLine(const QString &line);
// The release ids of an export's lines (the "release_id" column).
QList<qint64> DiscogsReleaseIdsFromCSV(const QStringList &lines);

class TZRVImporter_DiscogsCollectionByUsername : public TZRVImporter
{
    Q_OBJECT

public:
    using TZRVImporter::TZRVImporter;
    static TZRVImporterClass Describe(TZRVImporterClass c);

    // The API host; empty: the settings value, else the real host.
    QString Host;
    // The pause between two release requests, in ms.
    int WaitBetweenReleasesMs = 1000;

    // Filled by the listing: pages asked for, and pages that could not be read.
    int ListingPagesRead = 0;
    int ListingPagesFailed = 0;

protected:
    void Import() override;
    // Fetches and adds the releases of the ids, in order.
    void ProcessReleaseIds(const QList<qint64> &ids);
    QString EffectiveHost() const;
};

class TZRVImporter_DiscogsCollectionByCSV : public TZRVImporter_DiscogsCollectionByUsername
{
    Q_OBJECT

public:
    using TZRVImporter_DiscogsCollectionByUsername::TZRVImporter_DiscogsCollectionByUsername;
    static TZRVImporterClass Describe(TZRVImporterClass c);

protected:
    void Import() override;
};
