#pragma once
// Reads the attributes of Windows Media (ASF) files such as WMA: every file-level
// attribute becomes one frame with its name, data type and value bytes.

#include "platform/asf/AsfHeaderReader.h"
#include "readers/tags/StreamInfo.h"
#include "readers/tags/TagCommon.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <vector>

class TWMATag;

// Attribute names that the tag front end uses.
namespace WMATagNames {
inline constexpr char16_t Track[] = u"WM/Track";
inline constexpr char16_t TrackNumber[] = u"WM/TrackNumber";
inline constexpr char16_t Picture[] = u"WM/Picture";
inline constexpr char16_t SharedUserRating[] = u"WM/SharedUserRating";
inline constexpr char16_t TIPL[] = u"WM/TIPL";
inline constexpr char16_t TMCL[] = u"WM/TMCL";
inline constexpr char16_t PartOfSet[] = u"WM/PartOfSet";
} // namespace WMATagNames

// The attribute data types under the Windows Media SDK's names, numbered as the header
// reader hands them out; WMT_TYPE_NONE marks a frame that holds none yet.
enum TWMAAttributeType : quint8 {
    WMT_TYPE_DWORD = platform::asf::TypeDWord,
    WMT_TYPE_STRING = platform::asf::TypeString,
    WMT_TYPE_BINARY = platform::asf::TypeBinary,
    WMT_TYPE_BOOL = platform::asf::TypeBool,
    WMT_TYPE_QWORD = platform::asf::TypeQWord,
    WMT_TYPE_WORD = platform::asf::TypeWord,
    WMT_TYPE_GUID = platform::asf::TypeGuid,
    WMT_TYPE_NONE = 7,
};

// Format: the attribute's data type.
class TWMATagFrame : public tagio::TagFrame<TWMATag, quint8, WMT_TYPE_NONE>
{
public:
    using TagFrame::TagFrame;

    QString GetAsText() const;
    qint64 GetAsInteger() const;
    QUuid GetAsGUID() const;
    bool GetAsList(QStringList &list) const;
    bool SetAsInteger(qint64 value, quint8 format);
};

class TWMATag : public tagio::FrameList<TWMATag, TWMATagFrame>
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;

    // 0 read; 1 no such file; 5 not a readable ASF file; 0xFFFF an unexpected error.
    int LoadFromFile(const QString &fileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file, so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &file, const QString &fileName);
    int LoadTags(const QString &fileName);

    void Clear();

    QString ReadFrameByNameAsText(const QString &name) const;
    qint64 ReadAsInteger(const QString &name) const;
    bool GetCoverArtFromFrame(int index, QByteArray &pictureStream, QString &mimeType,
                              quint8 &pictureType, QString &description) const;
    quint32 CalculateTagSize() const;

    // Stream facts taken from the attributes of the same names.
    qint64 Duration() const; // milliseconds
    qint64 BitRate() const;  // kbit/s
    qint64 CurrentBitrate() const { return ReadAsInteger(QStringLiteral("CurrentBitrate")); }
    qint64 OptimalBitrate() const { return ReadAsInteger(QStringLiteral("OptimalBitrate")); }
    qint64 NumberOfFrames() const { return ReadAsInteger(QStringLiteral("NumberOfFrames")); }
    bool Seekable() const { return flag(u"Seekable"); }
    bool Stridable() const { return flag(u"Stridable"); }
    bool Broadcast() const { return flag(u"Broadcast"); }
    bool IsProtected() const { return flag(u"Is_Protected"); }
    bool HasAudio() const { return flag(u"HasAudio"); }
    bool HasImage() const { return flag(u"HasImage"); }
    bool HasScript() const { return flag(u"HasScript"); }
    bool HasVideo() const { return flag(u"HasVideo"); }
    bool HasAttachedImages() const { return flag(u"HasAttachedImages"); }
    bool HasArbitraryDataStream() const { return flag(u"HasArbitraryDataStream"); }
    bool HasFileTransferStream() const { return flag(u"HasFileTransferStream"); }
    bool ContainerFormat() const { return flag(u"WM/ContainerFormat"); }
    // The first audio stream's format from the header's stream properties; 0 when none.
    quint16 Channels() const { return FAudio.channels; }
    quint32 SampleRate() const { return FAudio.sampleRate; }
    qint64 FileSize() const { return FFileSize; }

    QString FileName;
    bool Loaded = false;
    bool NormalizeRatingTo255 = false;
    bool PreserveFileDateTime = false;

private:
    int takeAttributes(const platform::asf::AsfHeaderReader &reader);
    bool flag(QStringView name) const { return ReadAsInteger(name.toString()) > 0; }
    const TWMATagFrame *findFrame(const QString &name) const;

    qint64 FFileSize = -1;
    struct {
        quint16 channels = 0;
        quint32 sampleRate = 0;
    } FAudio;
    QString FCodecInfo;
    QString FCodecDescription;
};
