#pragma once
// The one object through which the rest of the program reads an audio file's
// metadata: every tag reader runs on the file, and what they found becomes one
// list of items under common upper-case names, the embedded pictures and the
// stream's audio attributes. It only reads; nothing is written back.

#include "readers/tags/Monkey.h"
#include "readers/tags/Musepack.h"
#include "readers/tags/WAVPackFile.h"
#include "readers/tags/uAPEv2Tags.h"
#include "readers/tags/uFlacTags.h"
#include "readers/tags/uID3v1Tags.h"
#include "readers/tags/uID3v2Tags.h"
#include "readers/tags/uMP4Tags.h"
#include "readers/tags/uOggTags.h"
#include "readers/tags/uWAVTags.h"
#include "readers/tags/uWMATags.h"

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class TCachedFileStream;

// Results of TTags::LoadFromFile.
enum : int {
    TAGSLIBRARY_SUCCESS = 0,
    TAGSLIBRARY_ERROR_DOESNT_EXIST = 5,
    // No reader found anything and the first bytes are no audio format.
    TAGSLIBRARY_ERROR_NOT_AUDIO = 6,
};

enum TTagType : qint32 {
    ttNone,
    ttAutomatic,
    ttAPEv2,
    ttFlac,
    ttID3v1,
    ttID3v2,
    ttMP4,
    ttOpusVorbis,
    ttWAV,
    ttWMA,
    ttMP4Xtra,
    ttLyrics2
};
// Precedence of the tag formats, strongest first.
using TTagPriority = std::array<TTagType, 9>;

enum TExtTagType { ettUnknown, ettTXXX, ettWXXX };
enum TTagPictureFormat { tpfUnknown, tpfJPEG, tpfPNG, tpfBMP, tpfGIF, tpfTIFF };

class TTags;

// One item: a common field name (or a free-form name as stored) and its text.
class TTag
{
public:
    explicit TTag(TTags *parent) : Parent(parent) {}

    // Position in the parent's Tags, -1 when absent.
    int Index() const;
    // Removes this item from the parent (which frees it); the readers are not touched.
    bool Remove();

    QString Name;
    QString Value;
    QString Language; // ID3v2 comment and lyrics frames; three blanks for other ID3v2 frames
    QString Description;
    TExtTagType ExtTagType = ettUnknown;
    TTags *Parent = nullptr;
    bool AlreadyParsed = false;
};

// One embedded picture with what its format says about it.
class TCoverArt
{
public:
    explicit TCoverArt(TTags *parent) : Parent(parent) {}

    int Index() const;

    QString Name;
    QByteArray Stream; // the picture bytes
    QString Description;
    quint32 CoverType = 0; // the ID3v2 picture-type number, 0 to 20
    QString MIMEType;
    TTagPictureFormat PictureFormat = tpfUnknown;
    quint32 Width = 0; // these four only for FLAC and Ogg pictures
    quint32 Height = 0;
    quint32 ColorDepth = 0;
    quint32 NoOfColors = 0;
    TTags *Parent = nullptr;
    bool AlreadyParsed = false;
};

// The six stream facts of a file.
struct TAudioAttributes {
    quint16 Channels = 0;
    quint32 SamplesPerSec = 0;
    quint16 BitsPerSample = 0;
    double PlayTime = 0; // seconds
    qint64 SampleCount = 0;
    qint32 BitRate = 0; // kbit/s
};

// The stream facts of the loaded file, looked up on every read in the stream-header
// readers and in what the tag readers measured. Answers 0 after TTags::Clear.
class TSourceAudioAttributes
{
public:
    explicit TSourceAudioAttributes(TTags *parent) : Parent(parent) {}

    // All six at once: each reader's measurements, merged in the order of preference.
    TAudioAttributes Values() const;

    quint16 Channels() const;
    quint32 SamplesPerSec() const;
    quint16 BitsPerSample() const;
    double PlayTime() const; // seconds
    qint64 SampleCount() const;
    qint32 BitRate() const; // kbit/s

    std::unique_ptr<TWAVPackfile> WAVPackAttributes;
    std::unique_ptr<TMPEGplus> MusePackAttributes;
    std::unique_ptr<TMonkey> MonkeyAttributes;
    TTags *Parent = nullptr;
};

// The switches of a TTags, as its defaults give them.
struct TTagsOptions {
    bool UpperCaseFieldNamesToWrite = true;
    bool MP4KeepPadding = true;
    bool ParseWavPackAudioAttributes = false;
    bool ParseMusePackAudioAttributes = false;
    bool ParseMonkeyAudioAttributes = false;
    bool ParseAudioAttributes = true;
    bool ParseCoverArts = true;
    bool ID3v2WriteUTF8Text = false;
    bool PreserveFileDateTime = false;
};

// Settings copied into every new TTags: its switches and those of its readers.
struct TTagsDefaults : TTagsOptions {
    TTagPriority TagLoadPriority{ttFlac,  ttOpusVorbis, ttMP4, ttWAV, ttID3v2,
                                 ttAPEv2, ttID3v1,      ttWMA, ttNone};
    int PaddingToWrite = 4096;
    // On, so that Ogg Vorbis and Opus files get a play time and a bit rate.
    bool OggParsePlayTime = true;
};
// Read-only: readers on several threads copy them at once.
extern const TTagsDefaults TagsDefaults;

class TTags : public TTagsOptions
{
public:
    TTags();
    ~TTags();
    TTags(const TTags &) = delete;
    TTags &operator=(const TTags &) = delete;

    // 0 when the file holds a tag or audio, 5 when it does not exist, 6 when it is
    // neither (an empty file, a web page or noise under an audio file's name).
    int LoadFromFile(const QString &FileName);
    // As LoadFromFile, reading through a device the caller has opened over that
    // file (for instance to look at the file's type too without a second open);
    // 5 when the device is not open for reading.
    int LoadFromOpenFile(QIODevice &File, const QString &FileName);
    // Turns what the loaded readers hold into items and pictures, weakest format
    // first, so that the strongest format's values replace the others.
    void LoadTags();

    void LoadAPEv2Tags();
    void LoadFlacTags();
    void LoadID3v1Tags();
    void LoadID3v2Tags();
    void LoadMP4Tags();
    void LoadOggVorbisAndOpusTags();
    void LoadWAVTags();
    void LoadWMATags();

    TTag *Add(const QString &Name);
    // Index of the first item of that name, ignoring the case of ASCII letters; -1 when none.
    int Exists(const QString &Name) const;
    QString GetTag(const QString &Name) const;
    int Count() const { return int(Tags.size()); }
    int CoverArtCount() const { return int(CoverArts.size()); }
    // Frees and removes one item; the readers are not touched.
    bool Remove(int Index);
    // Removes one item and the data that it came from in every reader.
    bool Delete(int Index);
    void DeleteAllTags();
    void DeleteAllCoverArts();
    void Clear();
    TCoverArt *AddCoverArt(const QString &Name);
    // The image format by the stream's first bytes; the stream is left at position 0.
    static TTagPictureFormat PictureStreamType(QIODevice *PictureStream);
    static TTagPictureFormat PictureStreamType(const QByteArray &Picture);
    // Sum of the sizes of the loaded tags.
    qint64 Size() const;

    QString FileName;
    bool Loaded = false;
    TTagPriority TagLoadPriority{};
    std::unique_ptr<TAPEv2Tag> APEv2Tag;
    std::unique_ptr<TFlacTag> FlacTag;
    std::unique_ptr<TID3v1Tag> ID3v1Tag;
    std::unique_ptr<TID3v2Tag> ID3v2Tag;
    std::unique_ptr<TMP4Tag> MP4Tag;
    std::unique_ptr<TOpusTag> OggVorbisAndOpusTag;
    std::unique_ptr<TWAVTag> WAVTag;
    std::unique_ptr<TWMATag> WMATag;
    std::vector<std::unique_ptr<TTag>> Tags;
    std::vector<std::unique_ptr<TCoverArt>> CoverArts;
    std::unique_ptr<TSourceAudioAttributes> SourceAudioAttributes;
    std::unique_ptr<QObject> User1;
    std::unique_ptr<QObject> User2;
    TID3v2Frames *ID3v2FramesContext = nullptr;
    // Pictures only: text items are skipped (with the exceptions of the conversions).
    bool OnlyParseCoverArts = false;

private:
    struct DeleteIndex;
    // Where the search for the first item of a total's name may start: no item
    // before `from` has that name as long as no item was removed since.
    struct TotalHint {
        qsizetype from = 0;
        quint64 removals = ~quint64(0);
    };

    void RemoveNamed(const QString &Name);
    // Removes every item whose name, in ASCII upper case, is in the set: one pass.
    void RemoveNamed(const QSet<QString> &UpperNames);
    // "n/m" into the number item and the total item.
    void SplitCount(const QString &Value, const QString &NumberName, const QString &TotalName);
    DeleteIndex &deleteIndex();
    // Reads through `shared` when given (an open stream over the file), else
    // opens the file by name.
    int load(const QString &FileName, const QString &Suffix,
             std::unique_ptr<TCachedFileStream> shared);
    void loadStreamHeaders(const QString &FileName, const QString &Extension, QIODevice *Shared);

    // Which data the readers hold, so that Delete skips the readers that hold
    // nothing of an item; built when Delete first needs it after a load.
    std::unique_ptr<DeleteIndex> FDeleteIndex;
    TotalHint FTotalHints[2];
    quint64 FRemovals = 0; // items removed from Tags, ever
};

// File types by their first bytes: 0 not recognised, 1 Monkey's Audio, 2 FLAC,
// 3 Ogg FLAC, 4 MPEG audio, 5 MP4, 6 Opus, 7 Ogg Vorbis, 8 Ogg Theora, 9 RIFF WAVE,
// 10 RF64, 11 AIFF, 12 AIFF-C, 13 DSDIFF, 14 DSF, 15 OptimFROG, 16 Musepack, 17 WavPack.
int DetectAudioStreamType(QIODevice &Stream);
// The type of a file; none when it cannot be opened.
std::optional<int> DetectAudioFileType(const QString &FileName);

// Heap settings for a process that reads many files in a row: freed memory, pictures of a
// few hundred kilobytes included, stays in the heap for the next file instead of going
// back to the system and being faulted in again. The program and every tool that reads
// tags call this once at their start.
void ConfigureHeapForReading();
