#pragma once
// UDF image reader (Blu-ray images): lists the files of the volume with their sizes
// and the byte ranges of the image that hold their data.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <memory>

struct TUDFExtent {
    qint64 Offset = 0; // byte position in the image file
    qint64 Size = 0;
};

struct TUDFFile {
    QString Path; // names from the root down joined by "/", no leading "/"
    qint64 Size = 0;
    QVector<TUDFExtent> Extents; // file order, touching neighbours merged
};

// The volume recognition sequence announces a UDF volume ("NSR02" or "NSR03").
bool IsUDFImage(const QString &FileName);

class TUDFReader
{
public:
    struct TPartitionMap {
        qint32 Kind = -1; // 0 physical, 1 metadata partition, -1 unusable
        quint16 PartitionNumber = 0;
        qint64 StartSector = -1;
        quint32 MetaFileLB = 0;
        quint32 MetaMirrorLB = 0;
    };

    TUDFReader();
    ~TUDFReader();
    TUDFReader(const TUDFReader &) = delete;
    TUDFReader &operator=(const TUDFReader &) = delete;

    QList<TUDFFile> Files;

    bool Open(const QString &FilePath);
    // "/"-separated path ("\" taken as "/"), letter case ignored.
    bool FindFile(const QString &Path, TUDFFile &F) const;

private:
    struct FileEntryInfo;

    void Clear();
    bool ReadAt(qint64 position, char *buffer, qint64 length);
    bool BlockToOffset(int partRef, quint32 block, qint64 &offset);
    bool ReadBlocks(int partRef, quint32 block, qint64 count, QByteArray &out);
    bool ParseVDS(quint32 location, quint32 length, quint32 &fsdBlock, quint16 &fsdPart);
    bool ParseFileEntry(const QByteArray &buf, int partRef, FileEntryInfo &info);
    bool LoadMetadataFile(const TPartitionMap &map);
    void WalkDirectory(quint32 block, quint16 partRef, const QString &path, int depth);
    QString DecodeDString(const char *bytes, int length);

    std::unique_ptr<QFile> FStream;
    qint64 FImageSize = 0;
    QVector<TPartitionMap> FMaps;
    QVector<TUDFExtent> FMetaExtents;
    qint32 FFileCount = 0;
    QSet<qint64> FWalked; // entry positions of the folders walked so far
};
