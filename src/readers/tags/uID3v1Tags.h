#pragma once
// Reader of the 128-byte ID3v1 tag at the end of an audio file (with the
// version 1.1 track number) and of a Lyrics3 version 2 block in front of it.

#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

// Results of TID3v1Tag::LoadFromFile / LoadFromStream / LoadLyricsTag.
enum : int {
    ID3V1LIBRARY_SUCCESS = 0,
    ID3V1LIBRARY_ERROR_DOESNT_EXIST = 3,
    ID3V1LIBRARY_ERROR_READING_FILE = 4,
    ID3V1LIBRARY_ERROR_NOT_SUPPORTED = 0xFFFF, // no "TAG" (or no Lyrics3 block), or not opened
};

class TID3v1Tag;

// One Lyrics3 field: a three-letter id and its value.
class TID3LyricsFrame
{
public:
    explicit TID3LyricsFrame(TID3v1Tag *parent) : Parent(parent) {}
    int Index() const;

    TID3v1Tag *Parent = nullptr;
    QString ID;
    QString Data;
};

// Settings copied into every new TID3v1Tag.
struct TID3v1Defaults {
    bool TrimText = true;
    bool TreatUnknownGenresAsOther = false;
    bool ReturnANSIText = true;
    bool SetANSIText = true;
    bool PreserveFileDateTime = false;
};
// Read-only: readers on several threads copy them at once.
extern const TID3v1Defaults ID3v1TagDefaults;

class TID3v1Tag
{
public:
    TID3v1Tag();
    ~TID3v1Tag();
    TID3v1Tag(const TID3v1Tag &) = delete;
    TID3v1Tag &operator=(const TID3v1Tag &) = delete;

    void Clear();
    int LoadFromFile(const QString &FileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &File, const QString &FileName);
    int LoadFromStream(QIODevice *TagStream);
    int LoadLyricsTag(QIODevice *TagStream);

    TID3LyricsFrame *AddLyricsFrame(const QString &ID);
    bool DeleteLyricsFrame(int Index);
    QString GetLyrics() const;
    void SetLyrics(const QString &Text);

    // Bytes of the Lyrics3 block (its size field + 15), 0 when there is none.
    quint32 LyricsSize() const { return FLyricsTagSize; }
    qint64 FileSize() const { return FFileSize; }

    QString SourceFileName;
    bool Loaded = false;
    bool Revision1 = false;
    QString Title;
    QString Artist;
    QString Album;
    QString Year;
    QString Comment;
    quint8 Track = 0;
    QString TrackString;
    QString Genre;
    std::vector<std::unique_ptr<TID3LyricsFrame>> LyricsFrames;
    bool LyricsHasTimeStamp = false;
    bool InhibitTracksForRandomSelection = false;
    bool TrimText = true;
    bool TreatUnknownGenresAsOther = false;
    bool ReturnANSIText = true;
    bool SetANSIText = true;
    bool PreserveFileDateTime = false;

private:
    quint32 FLyricsTagSize = 0;
    qint64 FFileSize = 0;
};

// 0..191 the genre list's name, 255 empty, 192..254 the number as text.
QString ID3v1GenreName(int Number);
// 0..191 the genre list's name, any other number "Other".
QString ID3v1GenreNameOrOther(int Number);
