#pragma once
// Music Catalog Master: its data folder is a set of dBASE tables with FoxPro memo files.
// TDBFReader reads one table record by record; the importer joins seven of them.

#include "core/uObjs.h"
#include "import/uImporterClass.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>
#include <QString>

#include <memory>

enum TDBFFieldType {
    dftChar,
    dftNumeric,
    dftLogical,
    dftDate,
    dftMemo,
    dftFloat,
    dftBlob,
    dftGeneral,
    dftInteger,
    dftDouble,
    dftUnknown
};

struct TDBFFieldDef {
    QString Name;
    TDBFFieldType FieldType = dftUnknown;
    int Size = 0;
    int DecimalCount = 0;
    int Offset = 0; // from the deletion flag, so the first field has 1
};

class TDBFRecord
{
public:
    TDBFRecord(QByteArray AData, const QList<TDBFFieldDef> *AFields, QFile *AFPTStream,
               int AFPTBlockSize);

    const QByteArray &Data() const { return FData; }
    int FindField(const QString &FieldName) const;
    QString GetString(const QString &FieldName) const;
    int GetInteger(const QString &FieldName) const;
    bool GetBoolean(const QString &FieldName) const;
    // A null date when the field holds none.
    QDate GetDate(const QString &FieldName) const;
    QString GetMemoText(const QString &FieldName) const;
    QByteArray GetBlobBytes(const QString &FieldName) const;

private:
    QString fieldString(const TDBFFieldDef &f) const;
    bool holds(const TDBFFieldDef &f, qint64 bytes) const;
    qint32 binaryInt(const TDBFFieldDef &f) const;
    QByteArray ReadMemoBlock(qint64 Block) const;

    QByteArray FData;
    const QList<TDBFFieldDef> *FFields;
    QFile *FFPTStream;
    int FFPTBlockSize;
};

class TDBFReader
{
public:
    // Raises when the table (or an existing memo file) cannot be opened, or when the table
    // ends inside its header.
    explicit TDBFReader(const QString &FilePath);
    ~TDBFReader();
    TDBFReader(const TDBFReader &) = delete;
    TDBFReader &operator=(const TDBFReader &) = delete;

    // The records the file holds, at most the count its header promises.
    int RecordCount() const { return FRecordCount; }
    // The count the header promises.
    qint64 DeclaredRecordCount() const { return FDeclaredRecordCount; }
    const QList<TDBFFieldDef> &Fields() const { return FFields; }
    // Owned by the reader; valid until the next ReadRecord.
    TDBFRecord *ReadRecord(int Index);

private:
    void ReadHeader();
    void OpenMemoFile(const QString &FilePath);

    QFile FStream;
    std::unique_ptr<QFile> FFPTStream;
    qint64 FDeclaredRecordCount = 0;
    int FRecordCount = 0;
    int FRecordSize = 0;
    int FHeaderSize = 0;
    QList<TDBFFieldDef> FFields;
    int FFPTBlockSize = 0;
    std::unique_ptr<TDBFRecord> FCurrentRecord;
    int FCurrentIndex = -1;
};

// Leading blanks, a sign, decimal digits ("$" or "0x" before hexadecimal ones); the value of
// the digits read before the first other character, 0 without any.
int DBFTextToInt(const QString &Text);
// "3:25" gives 205; 0 without a colon.
int ParseMinSec(const QString &Text);

// Picture steps shared by the importers of other cataloguers' files; each swallows errors.
void AddPictureFromBytes(TAlbumRelease &Release, const QByteArray &Bytes, TCoverPictureType Type);
void AddPictureFromFile(TAlbumRelease &Release, const QString &FileName, TCoverPictureType Type);
void DeriveThumbnail(TAlbumRelease &Release, TCoverPictureType FromType, TCoverPictureType ToType);
// A progress position kept within 0..Count.
int ClampProgress(qint64 Position, int Count);

ZRV_IMPORTER_CLASS(TZRVImporter_MusicCatalogMaster, TZRVImporter)
