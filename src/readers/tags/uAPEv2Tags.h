#pragma once
// Reader of the APE tag (version 2.0, and 1.0 with its ANSI texts) at the end
// of an audio file: text and binary items, embedded pictures among them.

#include "readers/tags/TagCommon.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Results of TAPEv2Tag::LoadFromFile / LoadFromStream.
enum : int {
    APEV2LIBRARY_SUCCESS = 0,
    APEV2LIBRARY_ERROR_NO_TAG = 1,
    APEV2LIBRARY_ERROR_OPENING_FILE = 4,
    APEV2LIBRARY_ERROR_BROKEN_TAG = 7, // an item's value is larger than the tag
    APEV2LIBRARY_ERROR_NOT_SUPPORTED_VERSION = 8,
    APEV2LIBRARY_ERROR_READING = 9, // footer shorter than 32 bytes
    APEV2LIBRARY_ERROR = 0xFFFF,    // any other read failure
};

enum TAPEv2FrameFormat { ffUnknown, ffText, ffBinary };
enum TAPEv2PictureFormat { pfUnknown = 0, pfJPEG = 1, pfPNG = 2, pfBMP = 3, pfGIF = 4 };

class TAPEv2Tag;

// One item: its key, its kind and the value bytes exactly as stored.
class TAPEv2Frame : public tagio::TagFrame<TAPEv2Tag, TAPEv2FrameFormat, ffUnknown>
{
public:
    using TagFrame::TagFrame;

    // Text of the value; "BINARY <size>" for binary items. Trailing characters
    // up to code 32 are removed.
    QString GetAsText();
    QString GetAsTextANSI();
    bool SetAsText(const QString &Text);
    // Reads a text value of CR LF separated name and value lines as "name=value" entries.
    bool GetAsList(QStringList &List);
    bool IsCoverArt() const;
};

// Settings copied into every new TAPEv2Tag.
struct TAPEv2Defaults {
    bool UpperCaseFieldNamesToWrite = false;
    bool PreserveFileDateTime = false;
};
// Read-only: readers on several threads copy them at once.
extern const TAPEv2Defaults APEv2TagDefaults;

class TAPEv2Tag : public tagio::FrameList<TAPEv2Tag, TAPEv2Frame>
{
public:
    TAPEv2Tag();
    ~TAPEv2Tag();

    int LoadFromFile(const QString &FileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &File, const QString &FileName);
    int LoadFromStream(QIODevice *TagStream);

    void Clear();
    qint64 CalculateTotalFramesSize() const;
    qint64 CalculateTagSize() const { return CalculateTotalFramesSize() + 32; }
    // The picture of a binary item: the bytes from the first image signature
    // after the description's zero byte to the end of the value.
    bool GetCoverArtFromFrame(int Index, QByteArray &PictureStream,
                              TAPEv2PictureFormat &PictureFormat, QString &Description);
    qint64 FileSize() const { return FFileSize; }

    QString FileName;
    bool Loaded = false;
    quint32 Version = 0;
    quint32 Flags = 0;
    quint32 Size = 0; // items plus the 32-byte footer, without a header
    bool UpperCaseFieldNamesToWrite = false;
    bool PreserveFileDateTime = false;

private:
    qint64 FFileSize = 0;
};

// "n Byte" below 1024, else the size in KB, MB, ... with two decimals.
QString ByteSizeToText(qint64 Size);
