#pragma once
// Byte builders for the files of other cataloguers: dBASE tables with FoxPro memo files,
// Absolute Database pages and Hitbase catalogue structures.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

class TDataModuleMain;

namespace importfix {

struct DbfField {
    QByteArray name; // up to 11 bytes
    char type = 'C';
    int length = 10;
};

// One record: its field values in order, each padded with blanks (or cut) to the field's
// length; a deleted record gets the flag "*".
struct DbfRecord {
    QList<QByteArray> values;
    bool deleted = false;
};

QByteArray dbfTable(const QList<DbfField> &fields, const QList<DbfRecord> &records);
// A binary little-endian 32-bit value as a field's bytes ("I" fields, binary memo blocks).
QByteArray le32Field(qint32 value);

// A memo file: a header with `blockSize` (0 stores 0) and one block per text, each starting
// on a block boundary from block 1 (block n's number is n).
QByteArray fptMemo(int blockSize, const QList<QByteArray> &blocks);

struct AbsAlbum {
    QByteArray title{}, artist{}, duration{}, genre{}, purchaseDate{}, purchasePlace{}, price{},
        year{}, ean{}, packaging{}, coverFile{};
    qint32 trackCount = 0;
};
struct AbsTrack {
    QByteArray title{}, artist{}, duration{}, year{}, genre{};
};
// The signature, filler up to the first page, then one page per album and track.
QByteArray absFile(const QList<AbsAlbum> &albums, const QList<AbsTrack> &tracks);

// Hitbase structures.
// A medium record: F8, id, id, 00 80, name, 00, then 7 filler bytes (the next record starts
// 8 bytes after the name's zero byte).
QByteArray hbMediumRecord(quint32 id, const QByteArray &name);
// A row: the marker, end offsets of the columns, then the column bytes.
QByteArray hbRow(const QList<QByteArray> &columns);
// An artist row: the 6 signature bytes, the id and 8 filler bytes, so that the row marker
// lies 18 bytes after the signature's start.
QByteArray hbArtistRow(quint32 id, const QByteArray &name);

// Rows of a query on a catalogue file, each row's values joined by "|".
QStringList sqlRows(const QString &dbPath, const QString &sql);

// Runs the importer of the list entry `className` headless on a fresh catalogue at `dbPath`
// (created when missing) and gives every event of the run.
QList<QJsonObject> runImporter(const QString &className, const QString &dbPath,
                               const QString &source, bool listJob, const QVariantList &ids = {});

// A new catalogue at `path` with the default field values of a fresh start and a data
// module connected to it; the module's warnings go to the test's log.
std::unique_ptr<TDataModuleMain> connectedCatalogue(const QString &path);

} // namespace importfix
