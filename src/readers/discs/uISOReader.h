#pragma once
// ISO 9660 image reader: lists the files and folders of an image's primary volume
// and copies an inner file out or tells where its bytes lie in the image.

#include <QFile>
#include <QIODevice>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

struct TISOFile {
    QString Name;     // own name, ";1" version suffix removed
    QString FullPath; // names from the root down joined by "/", no leading "/"
    qint64 Offset = 0;
    quint32 Size = 0;
    bool IsDirectory = false;
};

class TISOReader
{
public:
    // Folder depth at which the walk stops; real images stay far below it.
    static constexpr int MaxDirectoryDepth = 64;

    TISOReader();
    ~TISOReader();
    TISOReader(const TISOReader &) = delete;
    TISOReader &operator=(const TISOReader &) = delete;

    QList<TISOFile> Files;
    QString VolumeLabel;

    bool Open(const QString &ISOPath);
    void Close();
    bool ExtractToStream(const TISOFile &ISOFile, QIODevice &OutStream);
    bool ExtractToFile(const TISOFile &ISOFile, const QString &OutPath);
    bool GetFileOffset(const QString &FileName, qint64 &Offset, quint32 &Size) const;

private:
    void ReadDirectory(quint32 extent, quint32 length, const QString &parentPath, int depth);

    std::unique_ptr<QFile> FStream;
    QSet<quint32> FWalking; // extents of the folders walked so far
};

// True when the text names a file inside an ISO image (image path, ">>", inner path).
// A path that is itself an existing file is never an inner path, since Linux file
// names may hold ">>".
bool IsISOInnerPath(const QString &Path);
// Splits at the first ">>" whose left side is an existing file, else at the first
// ">>"; without ">>" the whole text is the image path and the inner path is empty.
void SplitISOInnerPath(const QString &Source, QString &ImagePath, QString &InnerPath);
