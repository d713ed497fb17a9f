#pragma once
// Reads the metadata of native FLAC and Ogg FLAC streams: stream information,
// Vorbis comments, pictures and the other metadata blocks. Also holds the Ogg
// page reader that the Ogg Vorbis and Opus reader shares.

#include "readers/tags/StreamInfo.h"
#include "readers/tags/TagCommon.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// The size of an ID3v2 tag at the start of the stream (header included), 0 when
// there is none or when it claims more than the stream holds.
qint64 GetID3v2SizeAtStart(QIODevice &stream);

struct TOggHeader {
    std::array<char, 4> ID{};
    quint8 StreamVersion = 0;
    quint8 TypeFlag = 0;
    qint64 AbsolutePosition = 0; // granule position
    quint32 Serial = 0;
    quint32 PageNumber = 0;
    quint32 Checksum = 0;
    quint8 Segments = 0;
    std::array<quint8, 255> LacingValues{};

    static constexpr int HeaderSize = 27;
    static constexpr int Size = 282;
    // Fills the record from up to 282 bytes as they stand in the file.
    void FromBytes(const QByteArray &bytes);
    bool IsOggS() const { return ID == std::array<char, 4>{'O', 'g', 'g', 'S'}; }
    qint64 DataLength() const;
};

// Reads Ogg pages one after the other from a stream it does not own. Checks
// neither the capture pattern of data pages nor checksums; never throws.
class TOGGStream
{
public:
    explicit TOGGStream(QIODevice *sourceStream);

    // Appends the data of the page at the current position to `stream`.
    bool GetNextPageData(QByteArray &stream);
    // Copies (or, without a target, skips) the whole page at the current position.
    bool GetNextPageHeader(TOggHeader &oggHeader, QByteArray *stream);
    qint64 GetPosition() const { return FStream->pos(); }

    qint64 LastPageQueried = 0;
    TOggHeader FirstOGGHeader;

private:
    QIODevice *FStream;
};

// The fields of a PICTURE block, which Vorbis comments carry too (as
// METADATA_BLOCK_PICTURE).
struct TFlacPictureInfo {
    quint32 PictureType = 0;
    QString MIMEType;
    QString Description;
    quint32 Width = 0;
    quint32 Height = 0;
    quint32 ColorDepth = 0;
    quint32 NoOfColors = 0;
    quint32 SizeOfPictureData = 0;
};

struct TFlacTagCoverArtInfo : TFlacPictureInfo {
    const char *PictureData = nullptr; // into the stored block body
};

struct TMetaData {
    std::array<quint8, 4> MetaDataBlockHeader{};
    QByteArray Data;
    int BlockType = 0;
    TFlacTagCoverArtInfo CoverArtInfo;
};

enum TVorbisCommentFormat { vcfUnknown, vcfText, vcfBinary };
enum TFlacStreamType { fstUnknown, fstNativeFlac, fstOggFlac };

class TFlacTag;

// Stream: the value as UTF-8.
class TVorbisComment : public tagio::TagFrame<TFlacTag, TVorbisCommentFormat, vcfUnknown>
{
public:
    using TagFrame::TagFrame;

    QString GetAsText() const;
    bool GetAsList(QStringList &list) const { return utf8NameValueList(vcfText, list); }
};

class TFlacTag : public tagio::FrameList<TFlacTag, TVorbisComment>
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TFlacTag();
    ~TFlacTag();

    // 0 read; 1 only stream information; 4 cannot open or empty; 7 and 8 not FLAC
    // (see the unit's documentation); 65535 the data broke off.
    int LoadFromFile(const QString &fileName, bool buffered = true);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &file, const QString &fileName, bool buffered = true);
    int LoadFromStream(QIODevice &stream, bool buffered = true);

    void Clear();

    int CoverArtCount() const { return int(MetaBlocksCoverArts.size()); }
    bool GetCoverArt(int index, QByteArray &pictureStream, TFlacTagCoverArtInfo &info) const;
    bool GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo &info) const;
    int AddMetaDataCoverArt(const QByteArray &body);
    int AddMetaDataOther(const std::array<quint8, 4> &header, const QByteArray &body,
                         int blockType);

    qint64 CalculateVorbisCommentsSize();
    qint64 CalculateMetaBlocksSize(bool includePadding) const;
    qint64 CalculateTagSize(bool includePadding);

    quint8 Channels() const { return FChannels; }
    int SampleRate() const { return FSampleRate; }
    quint8 BitsPerSample() const { return FBitsPerSample; }
    qint64 FileSize() const { return FFileSize; }
    qint64 SampleCount() const { return FSamples; }
    int Bitrate() const { return FBitrate; }
    bool Exists() const { return FExists; }
    qint64 AudioOffset() const { return FAudioOffset; }
    qint64 AudioSize() const { return FAudioSize; }
    bool Valid() const;
    double Playtime() const;
    double Ratio() const;
    QString ChannelMode() const;

    // Where the metadata blocks stand, for the tag front end.
    int PaddingIndex() const { return FPaddingIndex; }
    bool PaddingLast() const { return FPaddingLast; }
    bool PaddingFragments() const { return FPaddingFragments; }
    int VorbisIndex() const { return FVorbisIndex; }
    int Padding() const { return FPadding; }

    QString FileName;
    QString VendorString;
    bool Loaded = false;
    std::vector<TMetaData> MetaBlocksCoverArts;
    std::vector<TMetaData> aMetaBlockOther;
    bool PreserveFileDateTime = false;
    int PaddingSizeToWrite = 4092;
    bool UpperCaseFieldNamesToWrite = true;
    bool ForceReWrite = false;
    TFlacStreamType StreamType = fstUnknown;

private:
    class BlockSource;
    void resetStreamData();
    void setStreamInfo(const QByteArray &info);
    int walkBlocks(BlockSource &source);
    void readComments(BlockSource &source, qint64 length);
    int parse(QIODevice &stream);

    QByteArray FHeader;        // 42 bytes
    QByteArray FOggFlacHeader; // 51 bytes
    int FPaddingIndex = 0;
    bool FPaddingLast = false;
    bool FPaddingFragments = false;
    int FVorbisIndex = 0;
    int FPadding = 0;
    qint64 FVCOffset = 0;
    qint64 FAudioOffset = 0;
    qint64 FAudioSize = 0;
    quint8 FChannels = 0;
    int FSampleRate = 0;
    quint8 FBitsPerSample = 0;
    int FBitrate = 0;
    qint64 FFileSize = 0;
    qint64 FSamples = 0;
    qint64 FTagSize = 0;
    int FMetaBlocksSize = 0;
    bool FExists = false;
};
