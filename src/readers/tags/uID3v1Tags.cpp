/*
 * Reads the 128 bytes at the end of a stream, cuts them into fixed-width text fields, and then
 * looks for a block of tagged lyrics fields directly in front of them. The file entry points end
 * in the stream loader, which clears the object, fills the short fields first and then lets the
 * lyrics pass add frames and lengthen title, artist and album. That order matters, because the
 * lyrics pass compares its values with the short ones. A missing lyrics block is normal, while a
 * malformed one empties the object and fails the load. The genre functions at the end turn the
 * genre byte into text and can be called without a tag object.
 */
#include "readers/tags/uID3v1Tags.h"

#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"
#include "readers/tags/TagCommon.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <optional>

const TID3v1Defaults ID3v1TagDefaults{};

namespace {

// The position in this list is the genre number stored in the file, so entries may be appended but
// not moved or removed. The array size must match the number of names: missing ones would become
// null pointers that the bounds checks in the genre functions do not catch.
constexpr std::array<const char *, 192> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Trash Metal", "Anime", "JPop", "SynthPop", "Abstract", "Art Rock", "Baroque", "Bhangra",
    "Big Beat", "Breakbeat", "Chillout", "Downtempo", "Dub", "EBM", "Eclectic", "Electro",
    "Electroclash", "Emo", "Experimental", "Garage", "Global", "IDM", "Illbient", "Industro-Goth",
    "Jam Band", "Krautrock", "Leftfield", "Lounge", "Math Rock", "New Romantic", "Nu-Breakz",
    "Post-Punk", "Post-Rock", "Psytrance", "Shoegaze", "Space Rock", "Trop Rock", "World Music",
    "Neoclassical", "Audiobook", "Audio Theatre", "Neue Deutsche Welle", "Podcast", "Indie Rock",
    "G-Funk", "Dubstep", "Garage Rock", "Psybient"};

constexpr qint64 kTagSize = 128;

// Bytes at an absolute offset; fewer when the stream ends first.
QByteArray readAt(QIODevice *stream, qint64 offset, qint64 count)
{
    // A negative offset arises when a size field claims more than the stream holds. It yields an
    // empty array, which then fails the caller's signature comparison.
    if (offset < 0 || !stream->seek(offset))
        return {};
    return stream->read(count);
}

// A decimal field of the Lyrics3 block; nothing when it is not a number.
std::optional<qint64> decimal(const QByteArray &digits)
{
    // Padding around the digits is accepted, so " 00042" gives 42, but an all-blank field is no
    // number rather than 0.
    const QByteArray text = digits.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // The callers pass at most six digits, so the value stays at or below 999999 and the
    // multiplication cannot overflow.
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The text ends at the first zero byte even when more bytes follow, so a field holding "AB", a
// zero and "CD" gives "AB". A field without a zero uses its full width.
QString byteField(const QByteArray &tag, int offset, int width, bool ansi)
{
    QByteArray field = tag.mid(offset, width);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return ansi ? platform::decodeAnsi(field) : QString::fromLatin1(field);
}

} // namespace

// The position is searched for on each call, so it stays right after other frames have been
// deleted. A frame without a parent gives -1.
int TID3LyricsFrame::Index() const
{
    return Parent ? tagio::indexOfOwned(Parent->LyricsFrames, this) : -1;
}

TID3v1Tag::TID3v1Tag()
    : TrimText(ID3v1TagDefaults.TrimText),
      TreatUnknownGenresAsOther(ID3v1TagDefaults.TreatUnknownGenresAsOther),
      ReturnANSIText(ID3v1TagDefaults.ReturnANSIText), SetANSIText(ID3v1TagDefaults.SetANSIText),
      PreserveFileDateTime(ID3v1TagDefaults.PreserveFileDateTime)
{
    Clear();
}

TID3v1Tag::~TID3v1Tag() = default;

void TID3v1Tag::Clear()
{
    // The content is reset but the option fields, such as TrimText and ReturnANSIText, are left
    // alone, so a caller's settings survive the Clear() at the start of each load.
    SourceFileName.clear();
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Genre.clear();
    TrackString.clear();
    Loaded = false;
    Revision1 = false;
    Track = 0;
    LyricsFrames.clear();
    LyricsHasTimeStamp = false;
    InhibitTracksForRandomSelection = false;
    FLyricsTagSize = 0;
    FFileSize = 0;
}

int TID3v1Tag::LoadFromFile(const QString &FileName)
{
    // Clearing before the existence test means that a failed load leaves an empty tag and not the
    // values of the previous file.
    Clear();
    if (!QFileInfo::exists(FileName))
        return ID3V1LIBRARY_ERROR_DOESNT_EXIST;
    return tagio::loadNamedFile(*this, FileName, ID3V1LIBRARY_ERROR_NOT_SUPPORTED);
}

int TID3v1Tag::LoadFromOpenFile(QIODevice &File, const QString &FileName)
{
    Clear();
    if (!File.seek(0))
        return ID3V1LIBRARY_ERROR_NOT_SUPPORTED;
    const int result = LoadFromStream(&File);
    if (result == ID3V1LIBRARY_SUCCESS)
        SourceFileName = FileName;
    return result;
}

int TID3v1Tag::LoadFromStream(QIODevice *TagStream)
{
    Loaded = false;
    Clear();
    if (!TagStream || !TagStream->isOpen())
        return ID3V1LIBRARY_ERROR_READING_FILE;
    FFileSize = TagStream->size();

    // A 1000-byte stream is read from offset 872. Streams of 128 bytes or less are read from their
    // start.
    const qint64 start = FFileSize < kTagSize + 1 ? 0 : FFileSize - kTagSize;
    QByteArray tag = readAt(TagStream, start, kTagSize);
    // A short read is filled up with zeros so that the fixed offsets below, up to byte 127, can be
    // indexed without further checks.
    if (tag.size() < kTagSize)
        tag.append(kTagSize - tag.size(), '\0');
    if (!tag.startsWith("TAG"))
        return ID3V1LIBRARY_ERROR_NOT_SUPPORTED;

    Title = byteField(tag, 3, 30, ReturnANSIText);
    Artist = byteField(tag, 33, 30, ReturnANSIText);
    Album = byteField(tag, 63, 30, ReturnANSIText);
    Year = byteField(tag, 93, 4, ReturnANSIText);
    Comment = byteField(tag, 97, 30, ReturnANSIText);
    const int genre = quint8(tag.at(127));
    Genre = TreatUnknownGenresAsOther ? ID3v1GenreNameOrOther(genre) : ID3v1GenreName(genre);
    if (TrimText) {
        Title = TrimLow(Title);
        Artist = TrimLow(Artist);
        Album = TrimLow(Album);
        Year = TrimLow(Year);
        Comment = TrimLow(Comment);
        Genre = TrimLow(Genre);
    }
    // A zero at offset 125 marks the version 1.1 layout, in which the next byte is the track
    // number. The comment field read above then ends at or before that zero, so the track byte
    // does not leak into the text.
    if (tag.at(125) == '\0') {
        Track = quint8(tag.at(126));
        TrackString = QString::number(Track);
        Revision1 = true;
    }

    // This must follow the fields above, because the lyrics fields may replace them with longer
    // versions. "Not supported" merely means there is no usable block and is ignored here. A
    // reading error discards what has been read so far.
    if (FFileSize > kTagSize && LoadLyricsTag(TagStream) == ID3V1LIBRARY_ERROR_READING_FILE) {
        Clear();
        return ID3V1LIBRARY_ERROR_READING_FILE;
    }
    Loaded = true;
    return ID3V1LIBRARY_SUCCESS;
}

// Returns 0 when a field was read, $FFFF when there is no block, and 4 for a
// block whose numbers are not decimal (which fails the whole load).
int TID3v1Tag::LoadLyricsTag(QIODevice *TagStream)
{
    const qint64 size = TagStream->size();
    // Counted from the end: 128 bytes of tag, 9 of the closing signature and 6 size digits, 143
    // together. The signature therefore starts at size - 137 and the digits at size - 143.
    if (size < 143 || readAt(TagStream, size - 137, 9) != "LYRICS200")
        return ID3V1LIBRARY_ERROR_NOT_SUPPORTED;
    const auto blockSize = decimal(readAt(TagStream, size - 143, 6));
    if (!blockSize)
        return ID3V1LIBRARY_ERROR_READING_FILE;
    FLyricsTagSize = quint32(*blockSize + 15);
    // The size field counts from "LYRICSBEGIN" up to the digits. With a 10000-byte stream and a
    // size of 500, the block begins at 10000 - 143 - 500 = 9357.
    const qint64 begin = size - 143 - *blockSize;
    if (begin < 0 || readAt(TagStream, begin, 11) != "LYRICSBEGIN")
        return ID3V1LIBRARY_ERROR_NOT_SUPPORTED;

    const qint64 fieldsEnd = size - 143;
    int result = ID3V1LIBRARY_ERROR_NOT_SUPPORTED;
    // The loop relies on the position left by the signature read above, just behind "LYRICSBEGIN".
    // Each round takes a three-letter id, five digits of length and the value, and the size digits
    // end the walk.
    while (TagStream->pos() < fieldsEnd) {
        const QByteArray id = TagStream->read(3);
        const auto length = decimal(TagStream->read(5));
        if (id.size() < 3 || !length)
            return ID3V1LIBRARY_ERROR_READING_FILE;
        // A length beyond the block takes only what the block holds.
        const qint64 available = std::max<qint64>(0, fieldsEnd - TagStream->pos());
        const QByteArray value = TagStream->read(std::min(*length, available));
        TID3LyricsFrame *frame = AddLyricsFrame(QString::fromLatin1(id));
        frame->Data = QString::fromLatin1(value);
        if (frame->ID == u"IND") {
            LyricsHasTimeStamp = value.size() > 1 && value.at(1) == '1';
            InhibitTracksForRandomSelection = value.size() > 2 && value.at(2) == '1';
        } else if (frame->ID == u"EAL") {
            // The short tag cuts an album name at 30 bytes. The longer value replaces it when
            // nothing was there or when it contains the short text, so an unrelated name does not
            // override the tag. Artist and title follow the same rule.
            if (Album.isEmpty() || frame->Data.contains(Album))
                Album = frame->Data;
        } else if (frame->ID == u"EAR") {
            if (Artist.isEmpty() || frame->Data.contains(Artist))
                Artist = frame->Data;
        } else if (frame->ID == u"ETT") {
            if (Title.isEmpty() || frame->Data.contains(Title))
                Title = frame->Data;
        }
        result = ID3V1LIBRARY_SUCCESS;
    }
    return result;
}

TID3LyricsFrame *TID3v1Tag::AddLyricsFrame(const QString &ID)
{
    // The tag owns the frame. The returned pointer stays valid while the vector grows, since the
    // vector moves the owning pointers and not the frames, and it ends with the frame's deletion.
    auto frame = std::make_unique<TID3LyricsFrame>(this);
    frame->ID = ID;
    LyricsFrames.push_back(std::move(frame));
    return LyricsFrames.back().get();
}

bool TID3v1Tag::DeleteLyricsFrame(int Index)
{
    if (Index < 0 || size_t(Index) >= LyricsFrames.size())
        return false;
    LyricsFrames.erase(LyricsFrames.begin() + Index);
    return true;
}

QString TID3v1Tag::GetLyrics() const
{
    // The search runs from the back, so of several LYR fields the last one read is returned.
    for (auto it = LyricsFrames.rbegin(); it != LyricsFrames.rend(); ++it)
        if ((*it)->ID == u"LYR")
            return (*it)->Data;
    return {};
}

void TID3v1Tag::SetLyrics(const QString &Text)
{
    for (auto &frame : LyricsFrames) {
        if (frame->ID == u"LYR") {
            // Deleting a frame invalidates the iteration over the vector, which is why the
            // function returns straight after the first LYR frame has been handled.
            if (Text.isEmpty())
                DeleteLyricsFrame(frame->Index());
            else
                frame->Data = Text;
            return;
        }
    }
    if (!Text.isEmpty())
        AddLyricsFrame(QStringLiteral("LYR"))->Data = Text;
}

QString ID3v1GenreName(int Number)
{
    // 17 gives "Rock" and 200 gives "200". 255 stands for "no genre" and gives an empty string.
    if (Number >= 0 && Number < int(kGenres.size()))
        return QString::fromLatin1(kGenres[size_t(Number)]);
    if (Number == 255)
        return {};
    return QString::number(Number);
}

QString ID3v1GenreNameOrOther(int Number)
{
    if (Number >= 0 && Number < int(kGenres.size()))
        return QString::fromLatin1(kGenres[size_t(Number)]);
    return QStringLiteral("Other");
}
