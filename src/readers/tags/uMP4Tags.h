/*
 * Models the metadata as a tree of owned objects: a tag holds its atoms and Xtra fields through
 * unique_ptr, and those in turn hold their data values or properties. Raw Parent pointers lead
 * back up the tree and own nothing. The load methods report an int code, and the stream facts and
 * atom positions are kept in private fields behind plain getters. Lookups by text are first turned
 * into the four stored bytes, while Xtra fields are looked up by their full name.
 */
#pragma once
// Reads the metadata of MP4 and M4A files: the "ilst" items under moov/udta/meta,
// the Windows Media "Xtra" atom, and the stream facts (play time, bit rate,
// channels, sample size and rate, audio codec, video frame size).

#include "readers/tags/StreamInfo.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>
#include <vector>

// An atom type as stored: 4 bytes.
using TAtomName = std::array<quint8, 4>;
// The low byte of each of the first four characters; missing positions are 0, so
// "©gen" matches the stored bytes A9 67 65 6E.
TAtomName AtomNameFromText(QStringView text);
QString AtomNameToText(const TAtomName &name);

// mp4afUnknown is zero and is the value a new TMP4Tag starts with, so it also stands for "no audio
// codec set yet".
enum TMP4AudioFormat { mp4afUnknown = 0, mp4afAAC = 1, mp4afALAC = 2, mpfafAC3 = 3 };
enum TMP4XtraUsageConversion {
    mp4eucNone,
    mp4eucParse,
    mp4eucWrite,
    mp4eucParseAndWrite,
    mp4eucWriteJustXtra
};
// A new tag starts with mp4epXtraHasPriority.
enum TMP4XtraPriority { mp4epXtraHasPriority, mp4epCommonHasPriority };

// Declared ahead because the value classes below keep pointers to owners that are defined after
// them.
class TMP4Tag;
class TMP4Atom;

// One value of an atom, owned by the Datas list of that atom. Pointers to it become invalid once
// the list drops it.
class TMP4AtomData
{
public:
    QByteArray Data; // the value after the 16-byte data-atom header
    quint32 DataType = 0;
    quint32 Reserved = 0;
    TMP4Atom *Parent = nullptr;
    // A stored number, unlike TMP4Atom::Index(), which is a method. Erasing an entry from Datas
    // does not by itself renumber the others.
    qint32 Index = 0;
    // Mutable so that the const getters can set it.
    mutable bool AlreadyParsed = false;

    QString GetAsText() const;
    // The bool result keeps a failed read apart from a value of 0. The getters below that return
    // the number directly cannot make that distinction.
    bool GetAsInteger(quint64 &value) const;
    quint8 GetAsInteger8() const;
    quint16 GetAsInteger16() const;
    quint32 GetAsInteger32() const;
    bool GetAsInteger48(quint32 &lowDWord, quint16 &highWord, quint64 &value) const;
    bool GetAsInteger64(quint32 &lowDWord, quint32 &highDWord, quint64 &value) const;
    bool GetAsList(QStringList &list) const;
    void Clear();
};

// Payload of a "mean" or "name" sub-atom: 4 version and flag bytes, then UTF-8 text.
class TMP4AtomText
{
public:
    QByteArray Data;
    TMP4Atom *Parent = nullptr;
    mutable bool AlreadyParsed = false;

    QString GetAsText() const;
    void Clear() { Data.clear(); }
};
using TMP4Atommean = TMP4AtomText;
using TMP4Atomname = TMP4AtomText;

class TMP4Atom
{
public:
    explicit TMP4Atom(TMP4Tag *parent);

    // Starts as four zero bytes until a name is assigned.
    TAtomName ID{};
    quint32 Size = 0;
    // Held by value, so both sub-atoms exist in each atom, with empty Data until something fills
    // them.
    TMP4Atommean mean;
    TMP4Atomname name;
    // Held through unique_ptr so that a TMP4AtomData keeps its address when the vector grows.
    // Parent pointers and pointers handed to callers rely on this.
    std::vector<std::unique_ptr<TMP4AtomData>> Datas;
    quint32 Flags = 0;
    TMP4Tag *Parent = nullptr;
    mutable bool AlreadyParsed = false;

    int Index() const;
    TMP4AtomData *AddData();
    QString GetAsText() const;
    bool GetAsInteger(quint64 &value) const;
    quint16 GetAsInteger16() const;
    bool GetAsInteger48(quint32 &lowDWord, quint16 highWord, quint64 &value) const;
    bool GetAsList(QStringList &list) const;
    // Gives back three texts at once: the value as the result, the two sub-atom texts through the
    // references.
    QString GetAsCommonText(QString &nameText, QString &meanText) const;
    void Clear();
    quint32 CalculateAtomSize() const;
    void Delete();
};

class TMP4Xtra;

// One typed value of an Xtra field. The getters convert the same Data bytes, and all but GetAsText
// report through their bool whether that worked.
class TMP4XtraProperty
{
public:
    quint16 PropType = 0;
    QByteArray Data;
    TMP4Xtra *Parent = nullptr;
    mutable bool AlreadyParsed = false;

    int Index() const;
    QString GetAsText() const;
    bool GetAsInteger(qint64 &value) const;
    bool GetAsGUID(QUuid &guid) const;
    bool GetAsDateTime(QDateTime &dateTime) const;
    void Clear();
};

class TMP4Xtra
{
public:
    // The parent may be null, so an Xtra field can exist outside a tag.
    explicit TMP4Xtra(TMP4Tag *parent = nullptr) : Parent(parent) {}

    QString Name;
    std::vector<std::unique_ptr<TMP4XtraProperty>> Properties;
    TMP4Tag *Parent = nullptr;
    mutable bool AlreadyParsed = false;

    int Index() const;
    TMP4XtraProperty *AddProperty();
    QString GetAsText(bool multipleValues) const;
    // Destroys the properties, which leaves earlier pointers to them dangling. Name and Parent
    // keep their values.
    void Clear() { Properties.clear(); }
};

class TMP4Tag
{
public:
    // What this reader found out about the audio stream.
    TStreamInfo StreamInfo() const;
    TMP4Tag();
    ~TMP4Tag();
    // Not copyable, because atoms and Xtra fields point back to the tag that owns them. Declaring
    // these also suppresses the implicit moves, so the tag stays at the address its children hold.
    TMP4Tag(const TMP4Tag &) = delete;
    TMP4Tag &operator=(const TMP4Tag &) = delete;

    // 0 items read; 1 MP4 without items; 4 cannot open; 5 a corrupt atom ended the
    // walk; 9 not an MP4 stream.
    int LoadFromFile(const QString &fileName);
    // As LoadFromFile, reading from a stream the caller has opened over that
    // file (from its start), so that several readers can share one open.
    int LoadFromOpenFile(QIODevice &file, const QString &fileName);
    int LoadFromStream(QIODevice &stream, bool buffered);

    TMP4Atom *AddAtom(const TAtomName &atomName);
    // Names shorter than four characters are filled with zero bytes: "TV" becomes 54 56 00 00,
    // which differs from "TV" followed by two spaces.
    TMP4Atom *AddAtom(QStringView atomName) { return AddAtom(AtomNameFromText(atomName)); }
    TMP4Xtra *AddXtra(const QString &fieldName);
    // Counts the atoms alone; Xtras has to be counted separately.
    int Count() const { return int(Atoms.size()); }
    void Clear();
    bool DeleteAtom(int index);
    bool DeleteAtom(const TAtomName &atomName);
    bool DeleteAtom(QStringView atomName) { return DeleteAtom(AtomNameFromText(atomName)); }
    qint64 CalculateSize() const;

    TMP4Atom *FindAtom(const TAtomName &atomName) const;
    TMP4Atom *FindAtom(QStringView atomName) const { return FindAtom(AtomNameFromText(atomName)); }
    // Takes the name and mean texts too, because free-form items share the atom name "----" and
    // the name alone cannot tell them apart.
    TMP4Atom *FindAtomCommon(QStringView atomName, const QString &nameText,
                             const QString &meanText) const;
    TMP4Xtra *FindAtomXtra(const QString &fieldName) const;

    QString GetText(QStringView atomName) const;
    bool GetInteger(QStringView atomName, quint64 &value) const;
    quint16 GetInteger16(QStringView atomName) const;
    bool GetInteger48(QStringView atomName, quint32 &lowDWord, quint16 highWord,
                      quint64 &value) const;
    QString GetTextXtra(const QString &fieldName, bool multipleValues) const;

    QString GetGenre() const;
    QString GetMediaType() const;
    quint16 GetTrack() const;
    quint16 GetTotalTracks() const;
    quint16 GetDisc() const;
    quint16 GetTotalDiscs() const;
    QString GetPurchaseCountry() const;

    bool Valid() const { return FValid; }
    bool Loaded() const { return FLoaded; }
    qint64 FileSize() const { return FFileSize; }
    qint64 mdatAtomPosition() const { return FAtommdatPosition; }
    qint64 mdatAtomSize() const { return FAtommdatSize; }
    double Playtime() const { return FPlaytime; }
    quint16 AudioChannelCount() const { return FAudioChannelCount; }
    qint32 AudioResolution() const { return FAudioResolution; }
    quint32 AudioSampleRate() const { return FAudioSampleRate; }
    qint32 BitRate() const { return FBitRate; }
    qint32 VideoWidth() const { return FVideoWidth; }
    TMP4AudioFormat AudioFormat() const { return FAudioFormat; }

    QString FileName;
    std::vector<std::unique_ptr<TMP4Atom>> Atoms;
    std::vector<std::unique_ptr<TMP4Xtra>> Xtras;
    quint8 Version = 0;
    quint32 Flags = 0;
    quint32 PaddingToWrite = 4096;
    // The parse switches are plain public fields, so set them before loading.
    bool ParseXtra = true;
    TMP4XtraUsageConversion XtraUsageConversion = mp4eucParseAndWrite;
    TMP4XtraPriority XtraPriority = mp4epXtraHasPriority;
    bool ParseCoverArts = true;
    bool ParseMediaAttributes = true;
    bool PreserveFileDateTime = false;

    bool ReadAtom(QIODevice &stream, TMP4Atom &atom);
    bool ReadAtomData(QIODevice &stream, TMP4AtomData &atomData, bool skipLoadingOfDatas);
    bool LoadXtra(QIODevice &stream, quint64 xtraAtomSize);

private:
    int parse(QIODevice &stream);
    void findFirstMdat(QIODevice &stream);
    void readPlaytime(QIODevice &stream);
    void readMediaAttributes(QIODevice &stream);

    bool FValid = false;
    bool FLoaded = false;
    qint64 FFileSize = 0;
    // Starts at -1 because 0 is a valid stream position. Callers should test mdatAtomPosition()
    // for it before seeking there.
    qint64 FAtommdatPosition = -1;
    qint64 FAtommdatSize = 0;
    double FPlaytime = 0;
    quint16 FAudioChannelCount = 0;
    qint32 FAudioResolution = 0;
    quint32 FAudioSampleRate = 0;
    qint32 FBitRate = 0;
    qint32 FVideoWidth = 0;
    qint32 FVideoHeight = 0;
    TMP4AudioFormat FAudioFormat = mp4afUnknown;
    // Positions and sizes are kept in 64 bits, so offsets beyond 4 GiB fit even though
    // TMP4Atom::Size has 32 bits.
    qint64 FAtommoovPosition = 0;
    qint64 FAtommoovSize = 0;
    qint64 FAtomudtaPosition = 0;
    qint64 FAtomudtaSize = 0;
    qint64 FAtommetaPosition = 0;
    qint64 FAtommetaSize = 0;
    qint64 FAtomilstPosition = 0;
    qint64 FAtomilstSize = 0;
};
