#pragma once
// Reads the comment header of Ogg streams carrying Opus, Vorbis or Theora: the
// vendor text, the comments (pictures among them) and the identification values.

#include "readers/tags/StreamInfo.h"
#include "readers/tags/TagCommon.h"
#include "readers/tags/uFlacTags.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

enum TOggFormat { ofUnknown, ofVorbis, ofOpus, ofTheora };

struct TOpusHeader {
    std::array<char, 8> ID{};
    quint8 BitstreamVersion = 0;
    quint8 ChannelCount = 0;
    quint16 PreSkip = 0;
    quint32 SampleRate = 0;
    qint16 OutputGain = 0;
    quint8 MappingFamily = 0;
};

struct TVorbisHeader {
    std::array<char, 7> ID{};
    quint32 BitstreamVersion = 0;
    quint8 ChannelMode = 0; // the channel count
    quint32 SampleRate = 0;
    qint32 BitRateMaximal = 0;
    qint32 BitRateNominal = 0;
    qint32 BitRateMinimal = 0;
    quint8 BlockSize = 0;
    quint8 StopFlag = 0;
};

struct TOpusTags {
    std::array<char, 8> ID{};
    quint32 Fields = 0;
};

struct TVorbisTag {
    std::array<char, 7> ID{};
    quint32 Fields = 0;
};

struct TFileInfo {
    TOggHeader FPage, SPage, LPage;
    TOpusHeader OpusParameters;
    TOpusTags Tag; // Fields: the comment count of every format
    TVorbisHeader VorbisParameters;
    TVorbisTag VorbisTag;
    std::array<quint8, 8> ChannelMapping{};
    QByteArray TheoraHeader;
    qint64 FileSize = 0; // 64-bit: Ogg files may exceed 2 GiB
    qint32 ID3v2Size = 0;
    qint64 SPagePos = 0;
    qint64 TagEndPos = 0;
    qint32 TagCount = 0;
    qint64 DataPageNumberStartsFrom = 0;
    qint64 HeaderOggPageCount = 0;
    qint64 SampleCount = 0;
    double PlayTime = 0;
    qint32 BitRate = 0;
};

using TOpusVorbisCoverArtInfo = TFlacPictureInfo;

enum TOpusTagFrameFormat { otffUnknown, otffText, otffCoverArt, otffBinary };

class TOpusTag;

// Stream: the value bytes after "=".
class TOpusTagFrame : public tagio::TagFrame<TOpusTag, TOpusTagFrameFormat, otffUnknown>
{
public:
    using TagFrame::TagFrame;

    QString GetAsText() const;
    bool GetAsList(QStringList &list) const { return utf8NameValueList(otffText, list); }
    bool IsCoverArt() const { return Format == otffCoverArt; }
    qint64 CalculateTotalFrameSize() const;
};

class TOpusTag : public tagio::FrameList<TOpusTag, TOpusTagFrame>
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TOpusTag();
    ~TOpusTag();

    // 0 read; 4 cannot open; 7 the comments run past the pages or the file;
    // 65535 no Opus, Vorbis or Theora comment header.
    int LoadFromFile(const QString &fileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &file, const QString &fileName);
    int LoadFromStream(QIODevice &stream);

    int FrameExists(const QString &name) const;
    void Clear();
    void ClearInfo() { Info = TFileInfo(); }

    bool GetCoverArtFromFrame(int index, QByteArray &pictureStream,
                              TOpusVorbisCoverArtInfo &info) const;
    qint64 CalculateTotalFramesSize() const;
    qint64 CalculateTagSize(bool includePadding) const;

    qint64 FileSize() const { return FFileSize; }

    QString FileName;
    bool Loaded = false;
    TFileInfo Info;
    QString VendorString;
    QByteArray FirstOGGPage;
    bool WritePadding = false;
    int PaddingSizeToWrite = 2048;
    bool UpperCaseFieldNamesToWrite = true;
    bool ParsePlayTime = false;
    bool DeepOpusBitRateScan = false;
    bool DeepVorbisBitRateScan = false;
    TOggFormat Format = ofUnknown;
    QByteArray VorbisData;
    bool PreserveFileDateTime = false;

private:
    void FillDefault();
    int GetInfo(QIODevice &stream);
    void measurePlayTime(QIODevice &stream);
    void SetTagItem(QByteArrayView entry);

    qint64 FFileSize = 0;
};
