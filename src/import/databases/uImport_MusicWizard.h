#pragma once
// Music Wizard 8 keeps its collection in one Absolute Database file; TABSReader finds the rows
// of its album and track tables by scanning the file's 4096-byte pages.

#include "import/uImporterClass.h"

#include <QDate>
#include <QFile>
#include <QList>
#include <QString>

struct TABSAlbumRec {
    qint64 PageOffset = 0;
    QString Title;
    QString Artist;
    QString Duration;
    QString Genre;
    QString PurchaseDate;
    QString PurchasePlace;
    QString Price;
    QString Year;
    QString EAN;
    QString Packaging;
    QString CoverFile;
    qint32 TrackCount = 0;
};

struct TABSTrackRec {
    QString Title;
    QString Artist;
    QString Duration;
    QString Year;
    QString Genre;
};

class TABSReader
{
public:
    static constexpr qint64 FirstPage = 380;
    static constexpr int PageSize = 4096;

    // Raises when the file cannot be opened.
    explicit TABSReader(const QString &FilePath);
    // Raises "Not an Absolute Database file" when the signature is wrong.
    void Parse();

    const QList<TABSAlbumRec> &Albums() const { return FAlbums; }
    const QList<TABSTrackRec> &Tracks() const { return FTracks; }
    qint64 FileSize() const { return FFileSize; }

private:
    QFile FStream;
    qint64 FFileSize = 0;
    QList<TABSAlbumRec> FAlbums;
    QList<TABSTrackRec> FTracks;
};

// "m:s" or "h:m:s" as a fraction of a day; 0 for anything else.
double ParseDurationToDays(const QString &Text);
// "d.m.yyyy"; a null date for anything else.
QDate ParseDMYDate(const QString &Text);
// A decimal comma or point; 0 when not a number.
double ParsePrice(const QString &Text);

ZRV_IMPORTER_CLASS(TZRVImporter_MusicWizard8, TZRVImporter)
