#pragma once
// Collectorz Music Collector XML exports can be very large, so the file is streamed and each
// "<music>...</music>" element is parsed on its own.

#include "import/uImporterClass.h"

#include <QDateTime>
#include <QDomElement>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <functional>

class TChunkedMusicReader
{
public:
    static constexpr qint64 BufferChars = 65536;
    // An element that grows beyond this many characters without its end tag is dropped,
    // so that a broken or hostile file cannot hold the whole of itself in memory.
    static constexpr qint64 DefaultMaxElementChars = qint64(64) * 1024 * 1024;

    // Raises when the file cannot be opened or is not a regular file (a FIFO would make
    // the open wait).
    explicit TChunkedMusicReader(const QString &FilePath,
                                 qint64 MaxElementChars = DefaultMaxElementChars);

    // The next element from "<music>" to its "</music>" inclusive; false at the end.
    bool ReadNextChunk(QString &XML);
    // Share of the file read so far, 0..1.
    double Progress() const;
    // The most characters the pending text ever held (for tests of the bound).
    qint64 PeakPending() const { return FPeakPending; }
    // Elements dropped so far for their size, and whether the file ended inside one.
    qint64 DroppedElements() const { return FDropped; }
    bool EndedInsideElement() const { return FEndedInside; }
    qint64 MaxElementChars() const { return FMaxElementChars; }

private:
    bool FillBuffer();

    QFile FFile;
    QStringDecoder FDecoder;
    qint64 FFileSize = 0;
    qint64 FMaxElementChars;
    QString FPending;
    QByteArray FReadBuf;
    qint64 FPeakPending = 0;
    qint64 FDropped = 0;
    bool FEndedInside = false;
};

QDomElement FindChild(const QDomElement &node, const QString &name);
QString ChildText(const QDomElement &node, const QString &name);
QString PathText(const QDomElement &node, const QString &path);
QString ChildAttr(const QDomElement &node, const QString &name, const QString &attribute);
QString ChildPathText(const QDomElement &node, const QString &a, const QString &b,
                      const QString &c);
// "M/d/yyyy" with or without a time; invalid when neither reads.
QDateTime ParseUSDate(const QString &text);
// The digits after the first "/release/"; empty without one.
QString DiscogsIDFromURL(const QString &url);

// Releases are a few levels deep; an element nested deeper than this is not parsed.
inline constexpr int MaxCollectorzDepth = 256;
// One linear pass over a "music" element: false (with the reason) when it is nested too
// deep, is not well-formed, or `terminated` asked to stop meanwhile.
bool CollectorzElementIsParseable(const QString &XML, const std::function<bool()> &terminated,
                                  QString *why = nullptr);

class TAlbumRelease;
// The release of one "music" element (pictures included), as the import job writes it.
void FillCollectorzRelease(TAlbumRelease &release, const QDomElement &music,
                           const QString &xmlFolder, const std::function<bool()> &terminated);

ZRV_IMPORTER_CLASS(TZRVImporter_Collectorz_Chunked, TZRVImporter)
