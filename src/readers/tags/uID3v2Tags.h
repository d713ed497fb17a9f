#pragma once
// Reader of ID3v2 tags (versions 2.2 to 2.4) into raw frames, the accessors that
// decode frame contents, and the audio attributes of the files that carry such
// tags: MPEG audio, RIFF WAVE, RF64, AIFF, DSF and DSDIFF.

#include "readers/tags/StreamInfo.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include "readers/tags/WaveFmt.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// The frame id as stored; a version 2.2 id keeps a zero fourth byte until converted.
using TFrameID = std::array<char, 4>;
// An ISO 639-2 language code as stored.
using TLanguageID = std::array<char, 3>;

// Results of TID3v2Tag::LoadTagFromStream / LoadFromStream / LoadFromFile.
enum : int {
    ID3V2LIBRARY_SUCCESS = 0,
    ID3V2LIBRARY_ERROR_NO_TAG_FOUND = 1,
    ID3V2LIBRARY_ERROR_OPENING_FILE = 4,
    ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION = 8,
};

enum TAPICTextEncoding { ateUnicode, ateUTF8, ateANSI };
enum TID3v2SaveVersion { sfid3v2NoChange, sfid3v23, sfid3v24 };
enum TSourceFileType { sftUnknown, sftMPEG, sftWAVE, sftRF64, sftAIFF, sftDSF, sftDFF };

enum TMPEGVersion { tmpegvUnknown, tmpegv1, tmpegv2, tmpegv25 };
enum TMPEGLayer { tmpeglUnknown, tmpegl1, tmpegl2, tmpegl3 };
enum TMPEGChannelMode {
    tmpegcmUnknown,
    tmpegcmMono,
    tmpegcmDualChannel,
    tmpegcmJointStereo,
    tmpegcmStereo
};
enum TMPEGModeExtension {
    tmpegmeUnknown,
    tmpegmeNone,
    tmpegmeIntensity,
    tmpegmeMS,
    tmpegmeIntensityMS
};
enum TMPEGEmphasis { tmpegeUnknown, tmpegeNo, tmpege5015, tmpegeCCITJ17 };

// The first MPEG frame header with what the Xing, Info or VBRI header and the
// LAME extension of that frame announce.
struct TMPEGHeader {
    qint64 Position = 0;
    quint32 Header = 0;
    qint32 FrameSize = 0;
    TMPEGVersion Version = tmpegvUnknown;
    TMPEGLayer Layer = tmpeglUnknown;
    bool CRC = false;
    quint32 BitRate = 0; // kbit/s; 65535 for the free format
    quint32 SampleRate = 0;
    bool Padding = false;
    bool _Private = false;
    TMPEGChannelMode ChannelMode = tmpegcmUnknown;
    TMPEGModeExtension ModeExtension = tmpegmeUnknown;
    bool Copyrighted = false;
    bool Original = false;
    TMPEGEmphasis Emphasis = tmpegeUnknown;
    bool VBR = false;
    qint64 FrameCount = 0;
    quint32 Quality = 0;
    qint64 Bytes = 0;
    bool HasInfo = false;
    bool HasXing = false;
    bool HasVBRI = false;
    QString EncoderShortVersionString;
    quint8 InfoTagRevision = 0;
    quint8 VBRMethod = 0;
    qint32 LowpassFilterValue = 0;
    float PeakSignalSmplitude = 0; // the four bytes in file order
    quint16 RadioReplayGain = 0;   // LAME fields below keep their file byte order
    quint16 AudiophileReplayGain = 0;
    quint8 EncodingFlags = 0;
    quint8 ATHType = 0;
    quint8 ABROrMinimalBitrate = 0;
    qint32 EncoderDelay = 0;
    qint32 EncoderPadding = 0;
    quint8 Misc = 0;
    quint8 MP3Gain = 0;
    quint16 PresetAndSurroundInfo = 0;
    quint32 MusicLength = 0;
    quint16 MusicCRC = 0;
    quint16 CRC16OfInfoTag = 0;
};

// The AIFF common chunk.
struct TAIFFInformation {
    quint16 Channels = 0;
    quint32 SampleFrames = 0;
    quint16 SampleSize = 0;
    double SampleRate = 0;
    QString CompressionID; // AIFC only
    QString Compression;   // AIFC only
};

enum TDSFChannelType {
    dsfctUnknown,
    dsfctMono,
    dsfctStereo,
    dsfct3Channels,
    dsfctQuad,
    dsfct4Channels,
    dsfct5Channels,
    dsfct51Channels
};

// The DSF format chunk.
class TDSFInfo
{
public:
    void Clear() { *this = TDSFInfo(); }
    // kbit/s; 0 when the play time is 0.
    quint32 BitRate() const;

    quint32 FormatVersion = 0;
    quint32 FormatID = 0;
    TDSFChannelType ChannelType = dsfctUnknown;
    quint32 ChannelNumber = 0;
    quint32 SamplingFrequency = 0;
    quint32 BitsPerSample = 0;
    quint64 SampleCount = 0;
    quint32 BlockSizePerChannel = 0;
    double PlayTime = 0;
};

// The properties of a DSDIFF file.
class TDFFInfo
{
public:
    void ResetData() { *this = TDFFInfo(); }
    // True when "FRM8" and "DSD " were found (after a leading ID3v2 tag, if any).
    bool LoadFromStream(QIODevice *Stream);

    QString FormatVersion;
    quint32 SampleRate = 0;
    quint16 ChannelNumber = 0;
    QString CompressionName;
    quint64 SampleCount = 0;
    double PlayTime = 0;
    quint32 BitRate = 0; // kbit/s
    quint64 SoundDataLength = 0;
    quint32 DSTFramesCount = 0;
    quint16 DSTFramesRate = 0;
    double Ratio = 0; // compressed size over uncompressed size
};

class TID3v2Tag;
class TID3v2Frames;

// One frame: its id, flags, header extras and content bytes.
class TID3v2Frame
{
public:
    explicit TID3v2Frame(TID3v2Frames *parent) : Parent(parent) {}
    virtual ~TID3v2Frame() = default;
    TID3v2Frame(const TID3v2Frame &) = delete;
    TID3v2Frame &operator=(const TID3v2Frame &) = delete;

    int Index() const;
    void DecodeFlags3();
    void DecodeFlags4();
    bool RemoveUnsynchronisation();
    // Inflates zlib content; false (frame unchanged) when it holds fewer than 5
    // bytes or is not valid zlib data.
    bool DeCompress();
    // As DeCompress, failing when the content inflates to more than Limit bytes.
    bool DeCompress(qsizetype Limit);

    bool FWasUnsynchronised = false;
    TFrameID ID{};
    TID3v2Frames *Parent = nullptr;
    quint32 Size = 0;
    QByteArray Stream;
    quint16 Flags = 0;
    bool TagAlterPreservation = false;
    bool FileAlterPreservation = false;
    bool ReadOnly = false;
    bool Compressed = false;
    bool Encrypted = false;
    bool GroupingIdentity = false;
    bool Unsynchronised = false;
    bool DataLengthIndicator = false;
    quint8 GroupIdentifier = 0;
    quint8 EncryptionMethod = 0;
    quint32 DataLengthIndicatorValue = 0;
    bool AlreadyParsed = false;
};

// An ordered list of frames with the accessors that decode their contents.
class TID3v2Frames
{
public:
    explicit TID3v2Frames(TID3v2Tag *root, int depth = 0);
    virtual ~TID3v2Frames();
    TID3v2Frames(const TID3v2Frames &) = delete;
    TID3v2Frames &operator=(const TID3v2Frames &) = delete;

    int FrameCount() const { return int(Frames.size()); }
    // Reads one frame header and its content; false at an invalid id, at a frame
    // larger than the tag, or after an error.
    bool LoadFrame(QIODevice *Stream);
    bool LoadFrameData(QIODevice *Stream, int FrameIndex);
    int AddFrame(const TFrameID &FrameID);
    bool Convertv2Tov3(int FrameIndex);
    bool Convertv2PICtoAPIC(int FrameIndex);
    bool SetUnicodeCoverPictureFromStream(int FrameIndex, const QString &Description,
                                          const QByteArray &PictureStream, const QString &MIMEType,
                                          quint8 CoverType);
    int FrameExists(const TFrameID &FrameID) const;
    int FrameTypeCount(const TFrameID &FrameID) const;
    int FrameTypeCount(const QString &FrameID) const;
    bool DeleteFrame(int FrameIndex);
    bool DeleteFrame(const TFrameID &FrameID);
    bool DeleteFrame(const QString &FrameID);
    void DeleteAllFrames();
    void Clear() { DeleteAllFrames(); }

    // Content accessors. An index outside the list or an empty frame gives the
    // empty result; none of them changes a frame.
    QString GetUnicodeText(int FrameIndex, bool ReturnNativeText = false) const;
    QString GetUnicodeText(const QString &FrameID) const;
    bool GetUnicodeTextMultiple(int FrameIndex, QStringList &List) const;
    QString GetURL(int FrameIndex) const;
    QString GetUnicodeUserDefinedTextInformation(int FrameIndex, QString &Description) const;
    bool GetUnicodeUserDefinedTextInformationMultiple(int FrameIndex, QString &Description,
                                                      QStringList &List) const;
    QString GetUnicodeContent(int FrameIndex, TLanguageID &LanguageID, QString &Description) const;
    bool GetUnicodeCoverPictureStream(int FrameIndex, QByteArray &PictureStream, QString &MIMEType,
                                      QString &Description, int &CoverType) const;
    QString GetUnicodeUserDefinedURLLink(int FrameIndex, QString &Description) const;
    bool GetPopularimeter(int FrameIndex, QString &Email, quint8 &Rating,
                          qint32 &PlayCounter) const;
    quint32 GetPlayCount(int FrameIndex) const;
    QString GetUnicodeListFrameText(int FrameIndex) const;
    bool GetUnicodeListFrame(int FrameIndex, QStringList &List) const;

    TID3v2Tag *Root = nullptr;
    std::vector<std::unique_ptr<TID3v2Frame>> Frames;
    // Nesting level of chapter sub-lists; the tag's own list is 0.
    int Depth = 0;

protected:
    const TID3v2Frame *frameAt(int FrameIndex) const;
};

class TID3v2FrameWithSubFrames : public TID3v2Frame
{
public:
    TID3v2FrameWithSubFrames(TID3v2Frames *parent);
    std::unique_ptr<TID3v2Frames> SubFrames;
};

class TID3v2FrameCHAP : public TID3v2FrameWithSubFrames
{
public:
    using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
    QString ElementID;
    quint32 StartTime = 0;
    quint32 EndTime = 0;
    quint32 StartOffset = 0;
    quint32 EndOffset = 0;
};

class TID3v2FrameCTOC : public TID3v2FrameWithSubFrames
{
public:
    using TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames;
    QString ElementID;
    quint8 CTOCFlags = 0;
    QStringList ChildElementIDs;
};

struct TID3v2ExtendedHeader3 {
    quint32 Size = 0;
    quint32 CodedSize = 0;
    QByteArray Data;
    quint16 Flags = 0;
    bool CRCPresent = false;
};

struct TID3v2ExtendedHeader4 {
    quint32 Size = 0;
    quint32 CodedSize = 0;
    quint8 FlagBytes = 0;
    quint8 Flags = 0;
    quint32 ExtendedFlagsDataSize = 0;
    QByteArray ExtendedFlagsData;
    bool TagIsAnUpdate = false;
    bool CRCPresent = false;
    bool TagRestrictions = false;
};

// Settings copied into every new TID3v2Tag.
struct TID3v2Defaults {
    bool ParseAudioAttributes = true;
    bool TrimText = true;
    bool AutoRemoveUnsynchronisation = true;
    int BeginningSearchLength = 0;
    int MPEGSearchLength = 4096;
    TAPICTextEncoding APICTextEncodingToWrite = ateUnicode;
    bool PreserveFileDateTime = false;
    TID3v2SaveVersion WriteVersion = sfid3v2NoChange;
};
// Read-only: readers on several threads copy them at once.
extern const TID3v2Defaults ID3v2TagDefaults;
// Decode encoding-0 texts in the ANSI code page instead of ISO-8859-1.
extern std::atomic<bool> ID3v2DecodeLatin1AsANSI;

class TID3v2Tag : public TID3v2Frames
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo();
    TID3v2Tag();
    ~TID3v2Tag() override;

    void Clear();
    // Reads a tag whose "ID3" signature starts at the stream's position.
    int LoadTagFromStream(QIODevice *Stream);
    // Finds the tag in an MPEG, RIFF WAVE, RF64, AIFF, DSF or DSDIFF file and
    // reads the file's audio attributes beside it.
    int LoadFromFile(const QString &FileName, bool Buffered = true);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &File, const QString &FileName, bool Buffered = true);
    int LoadFromStream(QIODevice *Stream, bool Buffered = true);
    bool RemoveUnsynchronisationOnAllFrames();
    bool DeCompressAllFrames();

    // MPEG audio.
    bool FindMPEGFrame(QIODevice *Stream);
    int MPEGFrameLength(QIODevice *Stream);
    TMPEGHeader ReadMPEGHeader(QIODevice *Stream);
    void ReadVBRHeader(QIODevice *Stream);
    int GetAPEv2TagSize(QIODevice *Stream);

    double PlayTime();
    qint64 SampleCount();
    qint32 BitRate() const { return FBitRate; }
    qint64 Position() const { return FPosition; }
    bool WasUnsynchronised() const { return FWasUnsynchronised; }
    bool Error() const { return FError; }
    qint64 FileSize() const { return FFileSize; }
    TSourceFileType SourceFileType() const { return FSourceFileType; }

    quint8 MajorVersion = 3;
    quint8 MinorVersion = 0;
    quint8 Flags = 0;
    bool Unsynchronised = false;
    bool Compressed = false; // version 2.2 only
    bool ExtendedHeader = false;
    bool Experimental = false;
    bool FooterPresent = false;
    quint32 CodedSize = 0;
    quint32 Size = 0; // including the 10-byte header, without a footer
    bool Loaded = false;
    std::unique_ptr<TID3v2ExtendedHeader3> ExtendedHeader3;
    std::unique_ptr<TID3v2ExtendedHeader4> ExtendedHeader4;

    bool ParseAudioAttributes = true;
    bool ParseCoverArts = true;
    bool TrimText = true;
    bool AutoRemoveUnsynchronisation = true;
    int BeginningSearchLength = 0;
    int MPEGSearchLength = 4096;
    bool UseTLENForPlaytime = false;
    TAPICTextEncoding APICTextEncodingToWrite = ateUnicode;
    quint32 PaddingSize = 0;
    quint32 PaddingToWrite = 4096;
    bool PreserveFileDateTime = false;
    TID3v2SaveVersion WriteVersion = sfid3v2NoChange;

    QString SourceFileName;
    TMPEGHeader MPEGInfo;
    TWaveFmt WAVInfo;
    TAIFFInformation AIFFInfo;
    std::unique_ptr<TDSFInfo> DSFInfo;
    std::unique_ptr<TDFFInfo> DFFInfo;
    qint32 APEv2TagSize = 0;

private:
    // Frame lists of the tag and its chapters set the tag's error flag.
    friend class TID3v2Frames;

    void clearAudioFields();
    void readExtendedHeader(QIODevice *Stream);
    void readRiffFormat(QIODevice *Stream, qint64 base);
    void readAiffCommon(QIODevice *Stream, qint64 base);
    void readDsfFormat(QIODevice *Stream, qint64 base);
    void runMPEGSequence(QIODevice *Stream);
    int samplesPerFrame() const;

    qint64 FPosition = 0;
    bool FWasUnsynchronised = false;
    // A 2.2 or 2.3 tag whose bytes were resynchronised before the frames were split.
    bool FTagResynchronised = false;
    bool FError = false;
    qint64 FFileSize = 0;
    TSourceFileType FSourceFileType = sftUnknown;
    double FPlayTime = 0;
    qint64 FSampleCount = 0;
    qint32 FBitRate = 0;
};

// Frame ids.
QString FrameIDToText(const TFrameID &ID);
bool FrameIDIs(const TFrameID &ID, QStringView Text);
TFrameID TextToFrameID(QStringView Text);
// The size (header included) of an ID3v2 tag at the stream's position, else 0;
// the position is restored.
quint32 ID3v2TagSizeAt(QIODevice *Stream);

// The string reader of the frame-content accessors. Encodings: 0 ISO-8859-1,
// 1 UTF-16 with byte-order mark, 2 UTF-16 big-endian, 3 UTF-8, others ANSI.
int ReadTextEncoding(QIODevice *Stream);
QString ReadEncodedString(QIODevice *Stream, int Encoding, bool &BigEndian, bool &Terminated);

// Frame kinds: 1 text, 2 user text, 3 text with language, 4 list, 5 URL,
// 6 user URL, 7 play counter, 8 binary, 9 table of contents, 10 chapter, 11 private.
int GetID3v2FrameKind(const TFrameID &FrameID);
QString LanguageIDToText(const TLanguageID &LanguageID);
// Expands "(17)Rock"-style genre references of a TCON text into names.
QString ExpandID3v2Genre(const QString &Text);
