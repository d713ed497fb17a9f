/*
 * Merges the contents of eight tag readers into one list of named text items and one list of
 * pictures, and derives a single set of audio attributes from the same readers. A load clears the
 * object, runs the readers over one shared stream, and then converts each loaded reader in the
 * order of TagLoadPriority, weakest first, so that a stronger format replaces the names it also
 * holds. Deleting an item works the other way: reverse name tables and an index of keys find its
 * counterparts in the readers. The removal counter FRemovals ties these parts together, since
 * remembered positions hold just while it stands still.
 */
#include "readers/tags/uTagReader.h"

#include "core/uDebug.h"
#include "readers/ByteOrder.h"
#include "readers/tags/CachedFileStream.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cmath>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The constructor of TTags takes its priority list, paddings and option values from this object.
const TTagsDefaults TagsDefaults{};

namespace {

// Audio formats that the type detection does not list but the audio-folder importer takes:
// True Audio, AAC in ADTS frames and AC-3, each by its first bytes.
bool hasOtherAudioSignature(QIODevice *stream)
{
    // The stream is null when load works without a shared stream; the answer is then simply no.
    if (!stream || !stream->seek(0))
        return false;
    const QByteArray head = stream->read(4);
    if (head.size() < 2)
        return false;
    const auto b0 = quint8(head[0]), b1 = quint8(head[1]);
    // The mask 0xF6 ignores the version bit and the protection bit but keeps the two layer bits,
    // which are zero in ADTS. So 0xF0, 0xF1, 0xF8 and 0xF9 pass, while 0xFB of an MPEG layer III
    // frame gives 0xF2 and does not.
    return head.startsWith("TTA1") || (b0 == 0xFF && (b1 & 0xF6) == 0xF0) ||
           (b0 == 0x0B && b1 == 0x77);
}

// Names compare ignoring the case of ASCII letters only, as the readers do.
char16_t asciiUpper(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

// Folding maps one UTF-16 unit to one unit, so different lengths settle the answer at once. The
// folding has to stay the same as in asciiUpperText: Delete looks up keys built with that function
// and then compares the items with this one.
bool sameText(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
            return false;
    return true;
}

QString asciiUpperText(QStringView text)
{
    QString upper;
    upper.reserve(text.size());
    for (const QChar c : text)
        upper.append(QChar(asciiUpper(c.unicode())));
    return upper;
}

// The id must hold at least four bytes, because reversed() copies exactly four from it. A shorter
// atom name is therefore padded in the table, as in "xid " with its trailing blank.
struct IdName {
    const char *id;
    const char16_t *name;
};

// ID3v2 frame ids and their common names.
constexpr IdName kID3v2Names[] = {
    {"TPE1", u"ARTIST"},
    {"TIT2", u"TITLE"},
    {"TPE2", u"ALBUMARTIST"},
    {"TCOM", u"COMPOSER"},
    {"TIT3", u"SUBTITLE"},
    {"TPE4", u"MIXARTIST"},
    {"TALB", u"ALBUM"},
    {"TCOP", u"COPYRIGHT"},
    {"TIT1", u"GROUPING"},
    {"TCON", u"GENRE"},
    {"TDRL", u"RELEASEDATE"},
    {"TDRC", u"RECORDINGDATE"},
    {"TYER", u"YEAR"},
    {"TRCK", u"TRACKNUMBER"},
    {"TPOS", u"DISCNUMBER"},
    {"TBPM", u"BPM"},
    {"TKEY", u"KEY"},
    {"TPE3", u"CONDUCTOR"},
    {"TEXT", u"LYRICIST"},
    {"TPRO", u"PRODUCED"},
    {"TSTU", u"STUDIO"},
    {"TPUB", u"PUBLISHER"},
    {"TENC", u"ENCODEDBY"},
    {"TSSE", u"SOFTWARESETTINGS"},
    {"TSRC", u"ISRC"},
    {"TSST", u"DISCSUBTITLE"},
    {"TLAN", u"LANGUAGE"},
    {"TMED", u"MEDIA"},
    {"TIPL", u"TIPL"},
    {"TMCL", u"TMCL"},
    {"TMOO", u"MOOD"},
    {"COMM", u"COMMENT"},
    {"TOWN", u"FILEOWNER"},
    {"TRSN", u"RADIOSTATIONNAME"},
    {"TRSO", u"RADIOSTATIONOWNER"},
    {"USLT", u"LYRICS"},
    {"TSOP", u"ARTISTSORT"},
    {"TSOT", u"TITLESORT"},
    {"TSO2", u"ALBUMARTISTSORT"},
    {"TSOA", u"ALBUMSORT"},
    {"TOPE", u"ORIGINALARTIST"},
    {"TOAL", u"ORIGINALTITLE"},
    {"TOLY", u"ORIGINALLYRICIST"},
    {"TOFN", u"ORIGINALFILENAME"},
    {"TDOR", u"ORIGINALRELEASEDATE"},
    {"WOAR", u"ARTISTURL"},
    {"WOAF", u"AUDIOFILEURL"},
    {"WCOM", u"BUYCDURL"},
    {"WPUB", u"PUBLISHERURL"},
    {"WORS", u"RADIOSTATIONURL"},
    {"WCOP", u"COPYRIGHTURL"},
    {"WOAS", u"OFFICIALAUDIOSOURCEURL"},
    {"WPAY", u"PAYMENTURL"},
};

// MP4 atom names (octal 251, 0xA9, is the copyright sign of the iTunes atoms).
constexpr IdName kMP4Names[] = {
    {"\251ART", u"ARTIST"},
    {"\251nam", u"TITLE"},
    {"aART", u"ALBUMARTIST"},
    {"\251wrt", u"COMPOSER"},
    {"\251alb", u"ALBUM"},
    {"cprt", u"COPYRIGHT"},
    {"\251grp", u"GROUPING"},
    {"\251day", u"RELEASEDATE"},
    {"pgap", u"GAPLESSPLAYBACK"},
    {"cpil", u"PARTOFCOMPILATION"},
    {"tmpo", u"BPM"},
    {"SErg", u"RATING"},
    {"tvnn", u"TVNETWORK"},
    {"tvsh", u"SHOW"},
    {"tven", u"EPISODE"},
    {"tvsn", u"SEASONNUMBER"},
    {"tves", u"EPISODENUMBER"},
    {"hdvd", u"HDVIDEO"},
    {"desc", u"DESCRIPTION"},
    {"ldes", u"LONGDESCRIPTION"},
    {"\251cmt", u"COMMENT"},
    {"stdo", u"STUDIO"},
    {"TPUB", u"PUBLISHER"},
    {"\251enc", u"ENCODEDBY"},
    {"\251too", u"ENCODERTOOL"},
    {"TIPL", u"TIPL"},
    {"TMCL", u"TMCL"},
    {"\251lyr", u"LYRICS"},
    {"soar", u"ARTISTSORT"},
    {"sonm", u"TITLESORT"},
    {"soaa", u"ALBUMARTISTSORT"},
    {"soal", u"ALBUMSORT"},
    {"soco", u"COMPOSERSORT"},
    {"sosn", u"SHOWSORT"},
    {"pcst", u"PODCAST"},
    {"purl", u"PODCASTURL"},
    {"keyw", u"PODCASTKEYWORDS"},
    {"catg", u"PODCASTCATEGORY"},
    {"apID", u"PURCHASEACCOUNT"},
    {"akID", u"PURCHASEACCOUNTTYPE"},
    {"purd", u"PURCHASEDATE"},
    {"SEpc", u"PLAYCOUNT"},
    {"plID", u"ITUNESALBUMID"},
    {"atID", u"ITUNESARTISTID"},
    {"cmID", u"ITUNESCOMPOSERID"},
    {"sfID", u"ITUNESCOUNTRYID"},
    {"geID", u"ITUNESGENREID"},
    {"xid ", u"XID"},
};

// RIFF INFO chunk ids.
constexpr IdName kRIFFNames[] = {
    {"IART", u"ARTIST"},      {"INAM", u"TITLE"},
    {"ICOM", u"COMPOSER"},    {"IURL", u"URL"},
    {"IALB", u"ALBUM"},       {"IPRD", u"ALBUM"},
    {"ICOP", u"COPYRIGHT"},   {"BCPR", u"COPYRIGHT"},
    {"IGNR", u"GENRE"},       {"ICRD", u"RECORDINGDATE"},
    {"IYER", u"YEAR"},        {"ITRK", u"TRACKNUMBER"},
    {"itrk", u"TRACKNUMBER"}, {"IBPM", u"BPM"},
    {"BKEY", u"KEY"},         {"BTPO", u"TEMPO"},
    {"IENG", u"PRODUCED"},    {"STDO", u"STUDIO"},
    {"IPUB", u"PUBLISHER"},   {"ITCH", u"ENCODEDBY"},
    {"ISFT", u"ENCODERTOOL"}, {"IKEY", u"KEYWORDS"},
    {"ISRF", u"MEDIA"},       {"TIPL", u"TIPL"},
    {"TMCL", u"TMCL"},        {"BEND", u"MUSICEND"},
    {"BERG", u"MUSICENERGY"}, {"BTXR", u"MUSICTEXTURE"},
    {"HKST", u"HOOKSTART"},   {"HKEN", u"HOOKEND"},
    {"ICMT", u"COMMENT"},     {"ILYR", u"LYRICS"},
    {"ISBJ", u"SUBJECT"},     {"IARL", u"ARCHIVAL LOCATION"},
};

// Both names are full-length strings here, since WMA attributes have no fixed-size ids. wmaName
// reads the pairs from left to right and reverseWMA from right to left.
struct NameName {
    const char16_t *from;
    const char16_t *to;
};

// WMA attributes with a common name.
constexpr NameName kWMANames[] = {
    {u"Author", u"ARTIST"},
    {u"Title", u"TITLE"},
    {u"WM/AlbumArtist", u"ALBUMARTIST"},
    {u"WM/Composer", u"COMPOSER"},
    {u"WM/SubTitle", u"SUBTITLE"},
    {u"WM/ModifiedBy", u"MIXARTIST"},
    {u"WM/AlbumTitle", u"ALBUM"},
    {u"Copyright", u"COPYRIGHT"},
    {u"WM/ContentGroupDescription", u"GROUPING"},
    {u"WM/Genre", u"GENRE"},
    {u"WM/ReleaseYear", u"RELEASEDATE"},
    {u"WM/Year", u"YEAR"},
    {u"WM/Track", u"TRACK"},
    {u"WM/TrackNumber", u"TRACKNUMBER"},
    {u"WM/PartOfSet", u"DISC"},
    {u"WM/BeatsPerMinute", u"BPM"},
    {u"WM/InitialKey", u"KEY"},
    {u"WM/Conductor", u"CONDUCTOR"},
    {u"WM/Writer", u"LYRICIST"},
    {u"WM/Produced", u"PRODUCED"},
    {u"WM/Studio", u"STUDIO"},
    {u"WM/Publisher", u"PUBLISHER"},
    {u"WM/EncodedBy", u"ENCODEDBY"},
    {u"WM/EncodingSettings", u"SOFTWARESETTINGS"},
    {u"WM/ISRC", u"ISRC"},
    {u"WM/CatalogNo", u"CATALOGNUMBER"},
    {u"WM/SetSubTitle", u"DISCSUBTITLE"},
    {u"WM/PartOfSeries", u"PARTOFSERIES"},
    {u"WM/Language", u"LANGUAGE"},
    {u"WM/Media", u"MEDIA"},
    {u"WM/RadioURL", u"RADIOSTATIONURL"},
    {u"WM/AudioSourceURL", u"OFFICIALAUDIOSOURCEURL"},
    {u"WM/FileOwner", u"FILEOWNER"},
    {u"WM/RadioStationOwner", u"RADIOSTATIONOWNER"},
    {u"WM/Producer", u"PRODUCER"},
    {u"WM/Arranger", u"ARRANGER"},
    {u"WM/Engineer", u"ENGINEER"},
    {u"WM/DJMixer", u"DJMIXER"},
    {u"WM/Mixer", u"MIXER"},
    {u"WM/TIPL", u"TIPL"},
    {u"WM/TMCL", u"TMCL"},
    {u"WM/SharedUserRating", u"RATING"},
    {u"WM/Popularity", u"POPULARITY"},
    {u"WM/Quality", u"QUALITY"},
    {u"WM/Mood", u"MOOD"},
    {u"WM/Situation", u"SITUATION"},
    {u"WM/Preference", u"PREFERENCE"},
    {u"Description", u"COMMENT"},
    {u"WM/Lyrics", u"LYRICS"},
    {u"WM/Tempo", u"TEMPO"},
    {u"WM/ArtistSortOrder", u"ARTISTSORT"},
    {u"WM/TitleSortOrder", u"TITLESORT"},
    {u"WM/AlbumArtistSortOrder", u"ALBUMARTISTSORT"},
    {u"WM/AlbumSortOrder", u"ALBUMSORT"},
    {u"WM/OriginalArtist", u"ORIGINALARTIST"},
    {u"WM/OriginalTitle", u"ORIGINALTITLE"},
    {u"WM/OriginalLyricist", u"ORIGINALLYRICIST"},
    {u"WM/OriginalFilename", u"ORIGINALFILENAME"},
    {u"WM/OriginalReleaseYear", u"ORIGINALRELEASEDATE"},
    {u"WM/PromotionURL", u"URL"},
    {u"WM/AuthorURL", u"ARTISTURL"},
    {u"WM/AudioFileURL", u"AUDIOFILEURL"},
    {u"WM/BuyCDURL", u"BUYCDURL"},
    {u"WM/PublisherURL", u"PUBLISHERURL"},
    {u"CopyrightURL", u"COPYRIGHTURL"},
    {u"WM/PaymentURL", u"PAYMENTURL"},
    {u"WM/RadioStationName", u"RADIOSTATIONNAME"},
    {u"WM/Playcount", u"PLAYCOUNT"},
};

// Stream facts and housekeeping attributes of WMA files: not tag items.
constexpr const char16_t *kWMASkipped[] = {
    u"Duration",
    u"Bitrate",
    u"Seekable",
    u"Stridable",
    u"Broadcast",
    u"Is_Protected",
    u"Is_Trusted",
    u"Signature_Name",
    u"HasAudio",
    u"HasImage",
    u"HasScript",
    u"HasVideo",
    u"CurrentBitrate",
    u"OptimalBitrate",
    u"HasAttachedImages",
    u"Can_Skip_Backward",
    u"Can_Skip_Forward",
    u"NumberOfFrames",
    u"FileSize",
    u"HasArbitraryDataStream",
    u"HasFileTransferStream",
    u"WM/ContainerFormat",
    u"WMFSDKVersion",
    u"WMFSDKNeeded",
    u"IsVBR",
    u"WM/ASFPacketCount",
    u"WM/ASFSecurityObjectsSize",
    u"WM/Picture",
    u"WM/StreamTypeInfo",
    u"WM/PeakBitrate",
    u"ASFLeakyBucketPairs",
};

// The MP4 Xtra fields that become items, in this order.
constexpr const char16_t *kMP4XtraFields[] = {
    u"WM/SharedUserRating",
    u"WM/AuthorURL",
    u"WM/PromotionURL",
    u"WM/SubTitle",
    u"WM/Category",
    u"WM/Producer",
    u"WM/EncodedBy",
    u"WM/Conductor",
    u"WM/ParentalRating",
    u"WM/Writer",
    u"WM/Director",
    u"WM/Publisher",
    u"WM/Mood",
    u"WM/ContentDistributor",
    u"WM/InitialKey",
    u"WM/Period",
    u"WM/PartOfSet",
    u"WM/MediaClassPrimaryID",
    u"WM/MediaClassSecondaryID",
    u"WM/WMContentID",
    u"WM/WMCollectionID",
    u"WM/WMCollectionGroupID",
};

// The ID3v2 picture-type descriptions, numbered 0 to 20.
constexpr const char16_t *kPictureTypeNames[] = {
    u"Other",
    u"32x32 pixels 'file icon' (PNG only)",
    u"Other file icon",
    u"Cover (front)",
    u"Cover (back)",
    u"Leaflet page",
    u"Media (e.g. label side of CD)",
    u"Lead artist/lead performer/soloist",
    u"Artist/performer",
    u"Conductor",
    u"Band/Orchestra",
    u"Composer",
    u"Lyricist/text writer",
    u"Recording Location",
    u"During recording",
    u"During performance",
    u"Movie/video screen capture",
    u"A bright coloured fish",
    u"Illustration",
    u"Band/artist logotype",
    u"Publisher/Studio logotype",
};

// Reads each four-byte id as one big-endian number, so that a lookup hashes an integer rather than
// a string. The callers keep the result in a function-local static, which C++ builds once, on
// first use, even when several threads arrive together.
template <size_t N> QHash<quint32, QString> byFourCC(const IdName (&table)[N])
{
    QHash<quint32, QString> hash;
    for (const IdName &entry : table)
        hash.insert(byteorder::be32(entry.id), QString::fromUtf16(entry.name));
    return hash;
}

// A name that stood in the table twice would keep the id of its last row, because insert replaces
// an earlier value. The order of rows would then decide which id Delete looks for.
template <size_t N> QHash<QString, QByteArray> reversed(const IdName (&table)[N])
{
    QHash<QString, QByteArray> hash;
    for (const IdName &entry : table)
        hash.insert(QString::fromUtf16(entry.name), QByteArray(entry.id, 4));
    return hash;
}

const QHash<quint32, QString> &id3v2Names()
{
    static const auto table = byFourCC(kID3v2Names);
    return table;
}

const QHash<quint32, QString> &mp4Names()
{
    static const auto table = byFourCC(kMP4Names);
    return table;
}

const QHash<quint32, QString> &riffNames()
{
    static const auto table = byFourCC(kRIFFNames);
    return table;
}

// An id that the table does not list gives an empty string. LoadID3v2Tags takes that as the sign
// to look at the frame by its id, as it does for TXXX, WXXX, PCNT, POPM and APIC.
QString id3v2Name(const TFrameID &id)
{
    return id3v2Names().value(byteorder::be32(id));
}

QString mp4Name(const TAtomName &id)
{
    return mp4Names().value(byteorder::be32(id));
}

// Latin-1 gives one byte for each character, so the length test makes sure that there are four
// bytes to read. The lookup respects case, which is why the table lists both ITRK and itrk.
QString riffName(const QString &chunkId)
{
    const QByteArray id = chunkId.toLatin1();
    return id.size() == 4 ? riffNames().value(byteorder::be32(id)) : QString();
}

// The WMA common name; the attribute's own name when the table has none; empty
// for the skipped attributes.
QString wmaName(const QString &attribute)
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> hash;
        for (const NameName &entry : kWMANames)
            hash.insert(QString::fromUtf16(entry.from), QString::fromUtf16(entry.to));
        for (const char16_t *skipped : kWMASkipped)
            hash.insert(QString::fromUtf16(skipped), QString());
        return hash;
    }();
    // Three outcomes are kept apart here. A listed attribute gives its common name, a skipped one
    // is found with an empty string as its value, and an unlisted one is not found and comes back
    // under its own name.
    const auto it = names.constFind(attribute);
    return it == names.cend() ? attribute : *it;
}

// Common name to ID3v2 frame id, for Delete.
QByteArray reverseID3v2(const QString &upperName)
{
    static const QHash<QString, QByteArray> table = [] {
        auto hash = reversed(kID3v2Names);
        // The forward table knows just TRACKNUMBER and DISCNUMBER, but items named TRACK or DISC
        // can come from other formats, for example from WM/Track and WM/PartOfSet. These aliases
        // let Delete reach the same ID3v2 frames from them.
        hash.insert(u"TRACK"_s, "TRCK");
        hash.insert(u"DISC"_s, "TPOS");
        return hash;
    }();
    return table.value(upperName);
}

QByteArray reverseMP4(const QString &upperName)
{
    static const QHash<QString, QByteArray> table = [] {
        auto hash = reversed(kMP4Names);
        // With these three entries taken out, deleting an item called RATING, PUBLISHER or
        // PLAYCOUNT does not lead to the atoms SErg, TPUB and SEpc through this table.
        hash.remove(u"RATING"_s);
        hash.remove(u"PUBLISHER"_s);
        hash.remove(u"PLAYCOUNT"_s);
        hash.insert(u"ALBUM ARTIST"_s, "aART");
        hash.insert(u"RELEASE DATE"_s, "\251day");
        // YEAR and RELEASEDATE lead to the same atom, so deleting an item of either name removes
        // the one date that the MP4 reader holds.
        hash.insert(u"YEAR"_s, "\251day");
        hash.insert(u"PART OF COMPILATION"_s, "cpil");
        return hash;
    }();
    return table.value(upperName);
}

QString reverseWMA(const QString &upperName)
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> hash;
        for (const NameName &entry : kWMANames)
            hash.insert(QString::fromUtf16(entry.to), QString::fromUtf16(entry.from));
        // These inserts must follow the loop, because they override what it stored. TRACK, for
        // example, was just entered as WM/Track and now points to WM/TrackNumber.
        hash.insert(u"RECORDINGDATE"_s, u"WM/Year"_s);
        hash.insert(u"YEAR"_s, u"WM/Year"_s);
        hash.insert(u"TRACKNUMBER"_s, u"WM/TrackNumber"_s);
        hash.insert(u"TRACK"_s, u"WM/TrackNumber"_s);
        hash.insert(u"DISCNUMBER"_s, u"WM/PartOfSet"_s);
        hash.insert(u"DISC"_s, u"WM/PartOfSet"_s);
        return hash;
    }();
    // An unlisted name falls back to itself, the mirror of wmaName passing unlisted attributes
    // through. What comes back is then in upper case, while a listed attribute keeps the table's
    // mixed case, so the caller has to compare without regard to case.
    return table.value(upperName, upperName);
}

// An id shorter than four bytes leaves zero bytes at the end, and a longer one is cut.
TAtomName atomName(const QByteArray &id)
{
    TAtomName name{};
    for (int i = 0; i < 4 && i < id.size(); ++i)
        name[size_t(i)] = quint8(id[i]);
    return name;
}

// Each line ended by CR LF, as list items are shown.
QString linesText(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + u"\r\n"_s;
    return text;
}

QString coverArtName(int number)
{
    return u"Cover art "_s + QString::number(number);
}

// A TIFF picture gives an empty MIME type here, just as an unknown one does.
QString mimeTypeOf(TTagPictureFormat format)
{
    switch (format) {
    case tpfJPEG:
        return u"image/jpeg"_s;
    case tpfPNG:
        return u"image/png"_s;
    case tpfGIF:
        return u"image/gif"_s;
    case tpfBMP:
        return u"image/bmp"_s;
    default:
        return {};
    }
}

// The position of `item` in `items` after the list may have changed under a walk;
// when it is gone, the one before `oldIndex`, so that the walk goes on with the
// item that moved into its place. Deletions only move an item towards the front,
// so the search runs back from where it stood.
template <typename List> int positionAfterChange(const List &items, const void *item, int oldIndex)
{
    // The item is compared as an address and never followed, for it may already be destroyed. If
    // the walk stood at 5 and two earlier items went, the search finds the item at 3 and the
    // caller's ++i goes on to 4. The clamp keeps the start inside a list that has shrunk; for an
    // empty list it is -1 and the loop does not run.
    for (int i = std::min(oldIndex, int(items.size()) - 1); i >= 0; --i)
        if (items[size_t(i)].get() == item)
            return i;
    // With the item gone from position 5 this gives 4, and the caller's ++i leads back to 5, where
    // the next item now stands. At position 0 it gives -1, which the same ++i turns into 0.
    return oldIndex - 1;
}

// What a reader holds, as keys with their counts, and the list they were taken
// from; a list that changed in any other way than through Delete is taken again.
struct ReaderKeys {
    // A key without an entry means that no item has it, so an entry must be erased when its count
    // reaches zero.
    QHash<QString, int> counts;
    // Size and the two end addresses form a fingerprint of the list that current() can check in
    // constant time, however long the list is. The addresses are compared and not followed.
    size_t size = 0;
    const void *first = nullptr;
    const void *last = nullptr;
    bool taken = false;

    template <typename List> bool current(const List &items) const
    {
        // An empty list has no front or back to ask, so its size alone decides.
        return taken && items.size() == size &&
               (items.empty() || (items.front().get() == first && items.back().get() == last));
    }
    template <typename List> void note(const List &items)
    {
        size = items.size();
        first = items.empty() ? nullptr : items.front().get();
        last = items.empty() ? nullptr : items.back().get();
        taken = true;
    }
    // A yes means that a walk over the items is worthwhile, and a no means that it can be left
    // out. The whole list is counted again just when the fingerprint no longer fits; after that a
    // run of deletes costs one hash lookup per reader. keyOf must build its keys exactly as the
    // caller built `key`, including the folding of case.
    template <typename List, typename KeyOf>
    bool mayHold(const List &items, const QString &key, KeyOf keyOf)
    {
        if (!current(items)) {
            counts.clear();
            for (const auto &item : items)
                ++counts[keyOf(*item)];
            note(items);
        }
        return counts.contains(key);
    }
    // After a delete that removed every item of the key.
    template <typename List> void removedAll(const List &items, const QString &key)
    {
        counts.remove(key);
        // The fingerprint has to follow the caller's own deletion. Without this the next mayHold
        // would take the list for a changed one and count all of it again.
        note(items);
    }
    // After a delete that removed one item of the key.
    template <typename List> void removedOne(const List &items, const QString &key)
    {
        // The erase at zero matters because mayHold asks whether the key is present, not how high
        // its count is. A key that is not there is left alone.
        if (auto it = counts.find(key); it != counts.end() && --*it <= 0)
            counts.erase(it);
        note(items);
    }
};

// A name and a value as Delete compares them: ASCII letters in upper case.
QString nameValueKey(QStringView name, QStringView value)
{
    // The zero character between the parts keeps pairs apart that would otherwise run together:
    // "AB" with "C" and "A" with "BC" would both give "ABC".
    return asciiUpperText(name) + QChar(0) + asciiUpperText(value);
}

bool isTrackName(const QString &name)
{
    return sameText(name, u"TRACKNUMBER") || sameText(name, u"TRACK");
}

// One text field of the broadcast-wave or cart chunk as an item, and how Delete
// clears it.
struct ChunkField {
    const char16_t *name;
    // Both functions receive the tag as an argument and hold no reference to one. That is what
    // allows the tables below to be static and shared by all TTags objects.
    std::function<QString(const TWAVTag &)> get;
    std::function<void(TWAVTag &)> clear;
};

const std::vector<ChunkField> &bextFields()
{
    // The order of the rows is the order in which the items appear. LoadWAVTags adds an item for
    // each row once the chunk is loaded, even where the text is empty or the number is 0. Clearing
    // a field writes that same empty text or 0 back.
    static const std::vector<ChunkField> fields = {
        {u"BEXT Description", [](const TWAVTag &t) { return t.BEXT.Description(); },
         [](TWAVTag &t) { t.BEXT.SetDescription({}); }},
        {u"BEXT Originator", [](const TWAVTag &t) { return t.BEXT.Originator(); },
         [](TWAVTag &t) { t.BEXT.SetOriginator({}); }},
        {u"BEXT OriginatorReference", [](const TWAVTag &t) { return t.BEXT.OriginatorReference(); },
         [](TWAVTag &t) { t.BEXT.SetOriginatorReference({}); }},
        {u"BEXT OriginationDate", [](const TWAVTag &t) { return t.BEXT.OriginationDate(); },
         [](TWAVTag &t) { t.BEXT.SetOriginationDate({}); }},
        {u"BEXT OriginationTime", [](const TWAVTag &t) { return t.BEXT.OriginationTime(); },
         [](TWAVTag &t) { t.BEXT.SetOriginationTime({}); }},
        {u"BEXT TimeReference",
         [](const TWAVTag &t) { return QString::number(t.BEXT.TimeReference()); },
         [](TWAVTag &t) { t.BEXT.SetTimeReference(0); }},
        {u"BEXT Version", [](const TWAVTag &t) { return QString::number(t.BEXT.Version()); },
         [](TWAVTag &t) { t.BEXT.SetVersion(0); }},
        {u"BEXT UMID", [](const TWAVTag &t) { return t.BEXT.UMID(); },
         [](TWAVTag &t) { t.BEXT.SetUMID({}); }},
        {u"BEXT LoudnessValue",
         [](const TWAVTag &t) { return QString::number(t.BEXT.LoudnessValue()); },
         [](TWAVTag &t) { t.BEXT.SetLoudnessValue(0); }},
        {u"BEXT LoudnessRange",
         [](const TWAVTag &t) { return QString::number(t.BEXT.LoudnessRange()); },
         [](TWAVTag &t) { t.BEXT.SetLoudnessRange(0); }},
        {u"BEXT MaxTruePeakLevel",
         [](const TWAVTag &t) { return QString::number(t.BEXT.MaxTruePeakLevel()); },
         [](TWAVTag &t) { t.BEXT.SetMaxTruePeakLevel(0); }},
        {u"BEXT MaxMomentaryLoudness",
         [](const TWAVTag &t) { return QString::number(t.BEXT.MaxMomentaryLoudness()); },
         [](TWAVTag &t) { t.BEXT.SetMaxMomentaryLoudness(0); }},
        {u"BEXT MaxShortTermLoudness",
         [](const TWAVTag &t) { return QString::number(t.BEXT.MaxShortTermLoudness()); },
         [](TWAVTag &t) { t.BEXT.SetMaxShortTermLoudness(0); }},
        {u"BEXT CodingHistory", [](const TWAVTag &t) { return t.BEXT.CodingHistory(); },
         [](TWAVTag &t) { t.BEXT.SetCodingHistory({}); }},
    };
    return fields;
}

ChunkField postTimerField(int index)
{
    static const char16_t *const names[] = {
        u"CART PostTimer0", u"CART PostTimer1", u"CART PostTimer2", u"CART PostTimer3",
        u"CART PostTimer4", u"CART PostTimer5", u"CART PostTimer6", u"CART PostTimer7"};
    // The index must lie between 0 and 7, as it picks from the eight names unchecked. The lambdas
    // capture it by value because they live on in a static table after this call has returned. The
    // item shows the usage, a blank and the timer's number.
    return {names[index],
            [index](const TWAVTag &t) {
                TCART_TIMER timer;
                t.CART.GetPostTimer(index, timer);
                return timer.Usage + u' ' + QString::number(timer.Value);
            },
            [index](TWAVTag &t) { t.CART.ClearPostTimer(index); }};
}

// One word yields the item name, the getter and the setter: ZRV_CART_TEXT(Artist) gives the name
// "CART Artist", reads CART.Artist() and clears through CART.SetArtist({}). It fits just those
// fields that have both methods and hold text, so the level reference and the timers are written
// out by hand.
#define ZRV_CART_TEXT(Field)                                                                       \
    ChunkField                                                                                     \
    {                                                                                              \
        u"CART " #Field, [](const TWAVTag &t) { return t.CART.Field(); },                          \
            [](TWAVTag &t) { t.CART.Set##Field({}); }                                              \
    }

const std::vector<ChunkField> &cartFields()
{
    // The list is put together in steps because the number and the timers stand between the text
    // fields, and the order of pushing is the order of the items.
    static const std::vector<ChunkField> fields = [] {
        std::vector<ChunkField> list = {
            ZRV_CART_TEXT(Version),        ZRV_CART_TEXT(Title),
            ZRV_CART_TEXT(Artist),         ZRV_CART_TEXT(CutID),
            ZRV_CART_TEXT(ClientID),       ZRV_CART_TEXT(Category),
            ZRV_CART_TEXT(Classification), ZRV_CART_TEXT(OutCue),
            ZRV_CART_TEXT(StartDate),      ZRV_CART_TEXT(StartTime),
            ZRV_CART_TEXT(EndDate),        ZRV_CART_TEXT(EndTime),
            ZRV_CART_TEXT(ProducerAppID),  ZRV_CART_TEXT(ProducerAppVersion),
            ZRV_CART_TEXT(UserDef),
        };
        list.push_back({u"CART LevelReference",
                        [](const TWAVTag &t) { return QString::number(t.CART.LevelReference()); },
                        [](TWAVTag &t) { t.CART.SetLevelReference(0); }});
        for (int i = 0; i < 8; ++i)
            list.push_back(postTimerField(i));
        list.push_back(ZRV_CART_TEXT(URL));
        list.push_back(ZRV_CART_TEXT(Reserved));
        list.push_back(ZRV_CART_TEXT(TagText));
        return list;
    }();
    return fields;
}

#undef ZRV_CART_TEXT

// Runs one reader's load; a failure inside it only leaves that reader unloaded.
template <typename F> void guarded(const char *reader, F &&load)
{
    // Failures are logged and not passed on, so the readers that come after still run and load can
    // convert what they found. The second handler takes exceptions that do not derive from
    // std::exception.
    try {
        load();
    } catch (const std::exception &e) {
        DebugLog(u"[Tags] %1 reader failed: %2"_s.arg(QString::fromLatin1(reader),
                                                      QString::fromUtf8(e.what())));
    } catch (...) {
        DebugLog(u"[Tags] %1 reader failed"_s.arg(QString::fromLatin1(reader)));
    }
}

} // namespace

// Holds the key counts that Delete consults. The APEv2, FLAC and Ogg counts use name and value
// together, the WAV count the frame name, and the WMA count the attribute name in upper case. ID3
// and MP4 have no entry, since Delete goes to those readers directly. The index outlives a single
// Delete call and is dropped by Clear and LoadTags.
struct TTags::DeleteIndex {
    ReaderKeys ape, flac, ogg, wav, wma;
};

// ---- items and pictures

int TTag::Index() const
{
    // The position is looked up at each call and not stored, so it stays right when earlier items
    // go. An item without an owner gives -1.
    return Parent ? tagio::indexOfOwned(Parent->Tags, this) : -1;
}

// This goes through TTags::Remove, so just the item list changes and the tag readers keep their
// frames; TTags::Delete is the call that reaches those too. The list owns the item, so nothing of
// it may be used after a success.
bool TTag::Remove()
{
    return Parent && Parent->Remove(Index());
}

int TCoverArt::Index() const
{
    return Parent ? tagio::indexOfOwned(Parent->CoverArts, this) : -1;
}

// ---- TTags

TTags::TTags()
    : APEv2Tag(std::make_unique<TAPEv2Tag>()), FlacTag(std::make_unique<TFlacTag>()),
      ID3v1Tag(std::make_unique<TID3v1Tag>()), ID3v2Tag(std::make_unique<TID3v2Tag>()),
      MP4Tag(std::make_unique<TMP4Tag>()), OggVorbisAndOpusTag(std::make_unique<TOpusTag>()),
      WAVTag(std::make_unique<TWAVTag>()), WMATag(std::make_unique<TWMATag>()),
      SourceAudioAttributes(std::make_unique<TSourceAudioAttributes>(this))
{
    // The readers start empty: nothing to clear.
    Tags.reserve(256);
    // DeleteAllTags and DeleteAllCoverArts go back to the same 256 and 128, so a change here has
    // to be made there as well.
    CoverArts.reserve(128);
    const TTagsDefaults &d = TagsDefaults;
    TagLoadPriority = d.TagLoadPriority;
    FlacTag->PaddingSizeToWrite = d.PaddingToWrite;
    ID3v2Tag->PaddingToWrite = quint32(d.PaddingToWrite);
    MP4Tag->PaddingToWrite = quint32(d.PaddingToWrite);
    OggVorbisAndOpusTag->PaddingSizeToWrite = d.PaddingToWrite;
    OggVorbisAndOpusTag->ParsePlayTime = d.OggParsePlayTime;
    // Assigns the option part of the defaults in one step, seen as the TTagsOptions that this
    // object also is. An option added to that type is then covered without a line here.
    static_cast<TTagsOptions &>(*this) = d;
    ID3v2FramesContext = ID3v2Tag.get();
}

// Written in this file because destroying the owned DeleteIndex needs its full definition, which
// stands above.
TTags::~TTags() = default;

// Appends without looking for an item of the same name, since repeated names are legal, such as
// several ARTIST values. A caller that wants to replace calls RemoveNamed first. The pointer stays
// good while the list grows, because the list holds owning pointers and not the items themselves.
TTag *TTags::Add(const QString &Name)
{
    TTag *tag = tagio::appendOwned(Tags, this);
    tag->Name = Name;
    return tag;
}

// Gives the position of the first match, or -1. The scan is linear, which is why the loaders for
// large files remember what they found instead of asking again for each value.
int TTags::Exists(const QString &Name) const
{
    for (size_t i = 0; i < Tags.size(); ++i)
        if (sameText(Tags[i]->Name, Name))
            return int(i);
    return -1;
}

QString TTags::GetTag(const QString &Name) const
{
    const int index = Exists(Name);
    // A missing item and an item with an empty value both read as empty text; Exists tells them
    // apart.
    return index < 0 ? QString() : Tags[size_t(index)]->Value;
}

bool TTags::Remove(int Index)
{
    if (!tagio::eraseOwned(Tags, Index))
        return false;
    // The counter tells SplitCount and LoadWMATags whether a position or a finding they remembered
    // still holds. Code that takes something out of Tags has to raise it, or those two would trust
    // outdated knowledge.
    ++FRemovals;
    return true;
}

void TTags::RemoveNamed(const QString &Name)
{
    // The counter moves by one for a call that removed something, however many items went. A call
    // without a match leaves it alone, so that remembered positions stay usable.
    if (std::erase_if(
            Tags, [&](const std::unique_ptr<TTag> &tag) { return sameText(tag->Name, Name); }) > 0)
        ++FRemovals;
}

// The set must hold names folded by asciiUpperText, as the item names are folded before the
// lookup. All names go in a single pass over the list, where the version for one name would need a
// pass for each.
void TTags::RemoveNamed(const QSet<QString> &UpperNames)
{
    if (UpperNames.isEmpty() || Tags.empty())
        return;
    if (std::erase_if(Tags, [&](const std::unique_ptr<TTag> &tag) {
            return UpperNames.contains(asciiUpperText(tag->Name));
        }) > 0)
        ++FRemovals;
}

TTags::DeleteIndex &TTags::deleteIndex()
{
    if (!FDeleteIndex)
        FDeleteIndex = std::make_unique<DeleteIndex>();
    return *FDeleteIndex;
}

// Takes the item out of the list and its counterparts out of the readers. Comment-style formats
// and user-defined ID3v2 frames must match in name and value; ID3v1 fields, the other ID3v2
// frames, MP4 atoms, chunk fields and WMA attributes go by name alone. An index out of range
// returns false and changes nothing, which SplitCount relies on when it passes -1.
bool TTags::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return false;
    const TTag &item = *Tags[size_t(Index)];
    const QString N = asciiUpperText(item.Name);
    // V refers to the item inside the list, so the item has to live until the readers are done;
    // that is why the erase comes at the very end.
    const QString &V = item.Value;
    // Readers known to hold nothing of this item are not walked: splitting many
    // "n/m" values deletes once per value.
    DeleteIndex &index = deleteIndex();
    const QString key = nameValueKey(N, V);
    const auto commentKey = [](auto &frame) { return nameValueKey(frame.Name, frame.GetAsText()); };

    if (index.ape.mayHold(APEv2Tag->Frames, key, commentKey)) {
        // Runs from the back, so that a deletion does not shift the items still to be visited. The
        // index tells just that some frame matches, and the walk compares again to find which
        // ones.
        for (int i = APEv2Tag->Count() - 1; i >= 0; --i) {
            auto &frame = *APEv2Tag->Frames[size_t(i)];
            if (sameText(frame.Name, N) && sameText(frame.GetAsText(), V))
                APEv2Tag->DeleteFrame(i);
        }
        index.ape.removedAll(APEv2Tag->Frames, key);
    }
    if (index.flac.mayHold(FlacTag->Frames, key, commentKey)) {
        for (int i = FlacTag->Count() - 1; i >= 0; --i) {
            const auto &comment = *FlacTag->Frames[size_t(i)];
            if (sameText(comment.Name, N) && sameText(comment.GetAsText(), V))
                FlacTag->DeleteFrame(i);
        }
        index.flac.removedAll(FlacTag->Frames, key);
    }
    if (index.ogg.mayHold(OggVorbisAndOpusTag->Frames, key, commentKey)) {
        for (int i = OggVorbisAndOpusTag->Count() - 1; i >= 0; --i) {
            const auto &frame = *OggVorbisAndOpusTag->Frames[size_t(i)];
            if (sameText(frame.Name, N) && sameText(frame.GetAsText(), V))
                OggVorbisAndOpusTag->DeleteFrame(i);
        }
        index.ogg.removedAll(OggVorbisAndOpusTag->Frames, key);
    }

    // ID3v1 has one fixed field for each name, so the field is emptied without comparing its
    // value. Empty text and track 0 are the states that LoadID3v1Tags takes as absent.
    if (N == u"TITLE")
        ID3v1Tag->Title.clear();
    else if (N == u"ARTIST")
        ID3v1Tag->Artist.clear();
    else if (N == u"ALBUM")
        ID3v1Tag->Album.clear();
    else if (N == u"YEAR")
        ID3v1Tag->Year.clear();
    else if (N == u"COMMENT")
        ID3v1Tag->Comment.clear();
    else if (N == u"GENRE")
        ID3v1Tag->Genre.clear();
    else if (N == u"TRACKNUMBER" || N == u"TRACK")
        ID3v1Tag->Track = 0;

    // All user-defined frames share the id TXXX or WXXX, so the id alone cannot pick one. The
    // description, which became the item's name on loading, and the value together do.
    if (item.ExtTagType == ettTXXX || item.ExtTagType == ettWXXX) {
        const bool text = item.ExtTagType == ettTXXX;
        for (int i = ID3v2Tag->FrameCount() - 1; i >= 0; --i) {
            if (!FrameIDIs(ID3v2Tag->Frames[size_t(i)]->ID, text ? u"TXXX" : u"WXXX"))
                continue;
            QString description;
            const QString value =
                text ? ID3v2Tag->GetUnicodeUserDefinedTextInformation(i, description)
                     : ID3v2Tag->GetUnicodeUserDefinedURLLink(i, description);
            if (sameText(description, item.Name) && sameText(value, V))
                ID3v2Tag->DeleteFrame(i);
        }
    } else {
        // An empty id means that the table has no ordinary frame for this name, and the reader is
        // left as it is.
        const QByteArray frameId = reverseID3v2(N);
        if (!frameId.isEmpty())
            ID3v2Tag->DeleteFrame(QString::fromLatin1(frameId));
    }

    const QByteArray atom = reverseMP4(N);
    if (!atom.isEmpty())
        MP4Tag->DeleteAtom(atomName(atom));
    // Free-form atoms all have the id "----" and carry their real name inside. They are therefore
    // looked up by the item's own name, whether or not the table gave an ordinary atom above.
    if (!MP4Tag->Atoms.empty())
        if (TMP4Atom *freeForm = MP4Tag->FindAtomCommon(u"----", item.Name, u"com.apple.iTunes"_s))
            freeForm->Delete();

    // A chunk field has a fixed place and is emptied, not deleted. The flag then keeps the same
    // name from being searched among the ordinary WAV frames.
    bool chunkField = false;
    for (const auto *fields : {&bextFields(), &cartFields()}) {
        for (const ChunkField &field : *fields) {
            if (sameText(QStringView(field.name), N)) {
                field.clear(*WAVTag);
                chunkField = true;
            }
        }
    }
    if (!chunkField &&
        index.wav.mayHold(WAVTag->Frames, N, [](const TWAVTagFrame &f) { return f.Name; })) {
        // One frame goes per call here, so the index lowers its count by one, where the readers
        // above drop the whole key.
        if (WAVTag->DeleteFrameByName(N))
            index.wav.removedOne(WAVTag->Frames, N);
    }

    // The attribute may be in the table's mixed case or, by the fallback, in upper case. The index
    // key and the comparison below both fold it for that reason. Frames of this attribute go
    // whatever their value is.
    const QString attribute = reverseWMA(N);
    const QString upperAttribute = asciiUpperText(attribute);
    if (index.wma.mayHold(WMATag->Frames, upperAttribute,
                          [](const TWMATagFrame &f) { return asciiUpperText(f.Name); })) {
        for (int i = WMATag->Count() - 1; i >= 0; --i)
            if (sameText(WMATag->Frames[size_t(i)]->Name, attribute))
                WMATag->DeleteFrame(i);
        index.wma.removedAll(WMATag->Frames, upperAttribute);
    }

    Tags.erase(Tags.begin() + Index);
    ++FRemovals;
    return true;
}

void TTags::DeleteAllTags()
{
    // Raised without asking whether the list held anything; at worst a later search starts from
    // the front again.
    ++FRemovals;
    Tags.clear();
    // A list that grew past its usual room gives the memory back.
    if (Tags.capacity() != 256) {
        // clear() leaves the capacity as it is, and reserve() cannot lower it. The list has to be
        // shrunk first and then given its usual room.
        Tags.shrink_to_fit();
        Tags.reserve(256);
    }
}

void TTags::DeleteAllCoverArts()
{
    // FRemovals stays as it is, because it counts removals from Tags and not from the pictures.
    CoverArts.clear();
    if (CoverArts.capacity() != 128) {
        CoverArts.shrink_to_fit();
        CoverArts.reserve(128);
    }
}

void TTags::Clear()
{
    DeleteAllTags();
    DeleteAllCoverArts();
    APEv2Tag->Clear();
    FlacTag->Clear();
    ID3v1Tag->Clear();
    ID3v2Tag->Clear();
    MP4Tag->Clear();
    OggVorbisAndOpusTag->Clear();
    // The Ogg reader's Clear keeps the stream format, which the attributes consult.
    OggVorbisAndOpusTag->Format = ofUnknown;
    WAVTag->Clear();
    WMATag->Clear();
    // These three exist just after a load whose extension asked for them. Values() tests them for
    // null, so a record left over from the previous file would come first among its answers.
    SourceAudioAttributes->WAVPackAttributes.reset();
    SourceAudioAttributes->MusePackAttributes.reset();
    SourceAudioAttributes->MonkeyAttributes.reset();
    // The index describes lists that were just emptied. A new list might have the same size and
    // get the same addresses back from the heap, and would then pass for the old one.
    FDeleteIndex.reset();
    FileName.clear();
    Loaded = false;
}

TCoverArt *TTags::AddCoverArt(const QString &Name)
{
    CoverArts.push_back(std::make_unique<TCoverArt>(this));
    TCoverArt *art = CoverArts.back().get();
    art->Name = Name;
    // A placeholder that stands until the loader hands Description over to its reader or sets it
    // from the picture's own data.
    art->Description = u"No description"_s;
    return art;
}

// Judges by the first two bytes, or the first four for TIFF, so a known type does not mean that
// the rest can be decoded. Data shorter than the mark gives tpfUnknown. The loaders use this in
// preference to a declared MIME type.
TTagPictureFormat TTags::PictureStreamType(const QByteArray &Picture)
{
    if (Picture.size() >= 2) {
        const auto b0 = quint8(Picture[0]);
        const auto b1 = quint8(Picture[1]);
        if (b0 == 'G' && b1 == 'I')
            return tpfGIF;
        if (b0 == 'B' && b1 == 'M')
            return tpfBMP;
        if (b0 == 0x89 && b1 == 0x50)
            return tpfPNG;
        if (b0 == 0xFF && b1 == 0xD8)
            return tpfJPEG;
    }
    // The length is given because the TIFF mark contains a zero byte, at which a plain C string
    // would end. "II" and "MM" are the two byte orders of the format.
    if (Picture.size() >= 4 && (Picture.startsWith(QByteArray("II\x2A\x00", 4)) ||
                                Picture.startsWith(QByteArray("MM\x00\x2A", 4))))
        return tpfTIFF;
    return tpfUnknown;
}

TTagPictureFormat TTags::PictureStreamType(QIODevice *PictureStream)
{
    // A missing, empty or unseekable stream counts as an unknown picture and not as an error.
    if (!PictureStream || PictureStream->size() == 0 || !PictureStream->seek(0))
        return tpfUnknown;
    const QByteArray head = PictureStream->read(4);
    // The stream is left at its start, not where the caller had it, ready to be read as a whole.
    PictureStream->seek(0);
    return PictureStreamType(head);
}

qint64 TTags::Size() const
{
    // Readers without a loaded tag add nothing. ID3v1 has a fixed size of 128 bytes, ID3v2 and WAV
    // report their Size field, and the others calculate theirs. With just an ID3v1 tag and an
    // ID3v2 tag of 2048 bytes the sum is 2176.
    qint64 size = 0;
    if (APEv2Tag->Loaded)
        size += APEv2Tag->CalculateTagSize();
    if (FlacTag->Loaded)
        size += FlacTag->CalculateTagSize(true);
    if (ID3v1Tag->Loaded)
        size += 128;
    if (ID3v2Tag->Loaded)
        size += ID3v2Tag->Size;
    if (MP4Tag->Loaded())
        size += MP4Tag->CalculateSize();
    if (OggVorbisAndOpusTag->Loaded)
        size += OggVorbisAndOpusTag->CalculateTagSize(true);
    if (WAVTag->Loaded)
        size += WAVTag->Size;
    if (WMATag->Loaded)
        size += WMATag->CalculateTagSize();
    return size;
}

// ---- loading

int TTags::LoadFromFile(const QString &FileName)
{
    Clear();
    Loaded = false;
    const QString suffix = QFileInfo(FileName).suffix();
    // One open shared by every reader: opening and reading the file once per
    // reader cost more than the parsing itself. The open does not wait (on a
    // pipe), and what it opened tells whether it is a file and its size, so the
    // file is looked up once. Should the open fail, each reader opens the file on
    // its own and reports its own error as before. The shared stream keeps
    // blocks of the file, so the file itself needs no buffer.
    const QByteArray path = QFile::encodeName(FileName);
    // An empty path does not reach open() and takes the failure route. O_CLOEXEC keeps the
    // descriptor from being inherited by programs that this process starts.
    const int handle =
        path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        if (!QFileInfo(FileName).isFile())
            return TAGSLIBRARY_ERROR_DOESNT_EXIST;
        return load(FileName, suffix, nullptr);
    }
    struct stat st {
    };
    // open() succeeds on a directory or a device too, so what was opened is checked here. The
    // handle is closed by hand because no stream has been given it yet.
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(handle);
        return TAGSLIBRARY_ERROR_DOESNT_EXIST;
    }
    return load(FileName, suffix, std::make_unique<TCachedFileStream>(handle, qint64(st.st_size)));
}

int TTags::LoadFromOpenFile(QIODevice &File, const QString &FileName)
{
    Clear();
    Loaded = false;
    // Clear has already run, so a device that is refused leaves an empty object and not the
    // contents of the previous file.
    if (!File.isOpen() || !File.isReadable())
        return TAGSLIBRARY_ERROR_DOESNT_EXIST;
    return load(FileName, QFileInfo(FileName).suffix(), std::make_unique<TCachedFileStream>(&File));
}

// The order of the steps counts. The tag readers come first, because the WMA decision asks what
// they recognised and the stream headers need the sizes of their tags. Whether the file is audio
// at all is judged after that, while the stream is still there, and the conversion to items comes
// last. `shared` may be null; each reader then opens the file by its name.
int TTags::load(const QString &FileName, const QString &Suffix,
                std::unique_ptr<TCachedFileStream> shared)
{
    // "song.wv" gives ".WV", the form that loadStreamHeaders compares with. A name without a
    // suffix gives an empty string and so matches none of them.
    const QString extension = Suffix.isEmpty() ? QString() : u'.' + Suffix.toUpper();

    guarded("APEv2", [&] {
        shared ? APEv2Tag->LoadFromOpenFile(*shared, FileName) : APEv2Tag->LoadFromFile(FileName);
    });
    guarded("FLAC", [&] {
        shared ? FlacTag->LoadFromOpenFile(*shared, FileName, true)
               : FlacTag->LoadFromFile(FileName, true);
    });
    guarded("ID3v1", [&] {
        shared ? ID3v1Tag->LoadFromOpenFile(*shared, FileName) : ID3v1Tag->LoadFromFile(FileName);
    });
    // The options are handed over before the load, so that the reader has them while it parses.
    ID3v2Tag->ParseAudioAttributes = ParseAudioAttributes;
    ID3v2Tag->ParseCoverArts = ParseCoverArts;
    guarded("ID3v2", [&] {
        shared ? ID3v2Tag->LoadFromOpenFile(*shared, FileName, true)
               : ID3v2Tag->LoadFromFile(FileName, true);
        if (ID3v2Tag->Loaded) {
            // ID3v2 applies unsynchronisation last when a tag is written, so it has to be undone
            // before the frames can be inflated.
            ID3v2Tag->RemoveUnsynchronisationOnAllFrames();
            ID3v2Tag->DeCompressAllFrames();
        }
    });
    MP4Tag->ParseCoverArts = ParseCoverArts;
    guarded("MP4", [&] {
        shared ? MP4Tag->LoadFromOpenFile(*shared, FileName) : MP4Tag->LoadFromFile(FileName);
    });
    guarded("Ogg", [&] {
        shared ? OggVorbisAndOpusTag->LoadFromOpenFile(*shared, FileName)
               : OggVorbisAndOpusTag->LoadFromFile(FileName);
    });
    guarded("WAV", [&] {
        shared ? WAVTag->LoadFromOpenFile(*shared, FileName) : WAVTag->LoadFromFile(FileName);
    });

    // The WMA reader only for files that no other container claims. A stream the
    // Ogg reader recognised is one the type detection recognises too (it parses the
    // same pages from the same place), so the detection need not parse it again.
    const TOggFormat oggFormat = OggVorbisAndOpusTag->Format;
    const bool knownOgg = oggFormat == ofVorbis || oggFormat == ofOpus || oggFormat == ofTheora;
    int detected = -1; // the file type, when the detection ran to its end
    // A tag from the APEv2, FLAC, ID3v1 or MP4 reader does not stop the detection here; its own
    // answer then decides about the WMA reader.
    if (!ID3v2Tag->Loaded && !WAVTag->Loaded && !knownOgg) {
        guarded("WMA", [&] {
            if (!shared) {
                detected = DetectAudioFileType(FileName).value_or(-1);
                // 0 means that no format was recognised. The detection has no number for WMA, so
                // those are the files on which the WMA reader is tried. A file that could not be
                // opened stays at -1 and is not tried.
                if (detected == 0)
                    WMATag->LoadFromFile(FileName);
            } else if (shared->seek(0) && (detected = DetectAudioStreamType(*shared)) == 0) {
                WMATag->LoadFromOpenFile(*shared, FileName);
            }
        });
    }
    loadStreamHeaders(FileName, extension, shared.get());

    this->FileName = FileName;
    // Loaded speaks of tags alone: an untagged file with a readable stream header leaves it false
    // and still returns success.
    Loaded = APEv2Tag->Loaded || FlacTag->Loaded || ID3v1Tag->Loaded || ID3v2Tag->Loaded ||
             MP4Tag->Loaded() || OggVorbisAndOpusTag->Loaded || WMATag->Loaded || WAVTag->Loaded;
    // It takes all four signs together: no tag, a detection that recognised nothing, no other
    // known signature and no play time. A detection that was skipped or could not open the file
    // leaves -1 and so never leads to this error. The signature test reads the shared stream, so
    // this has to stand before the reset below.
    const bool notAudio = !Loaded && detected == 0 && !hasOtherAudioSignature(shared.get()) &&
                          SourceAudioAttributes->Values().PlayTime <= 0;
    // The conversion takes its data from what the readers already hold, so the shared stream can
    // go before it starts.
    shared.reset();
    LoadTags();
    return notAudio ? TAGSLIBRARY_ERROR_NOT_AUDIO : TAGSLIBRARY_SUCCESS;
}

void TTags::loadStreamHeaders(const QString &FileName, const QString &Extension, QIODevice *Shared)
{
    const quint32 apeSize = APEv2Tag->Size;
    const quint32 id3v2Size = ID3v2Tag->Size;
    // An APEv2 tag of 300 bytes together with an ID3v1 tag gives 428. The WavPack reader is handed
    // the APEv2 size alone; the other two get the ID3v2 size and this sum.
    const quint32 restSize = apeSize + (ID3v1Tag->Loaded ? 128 : 0);
    TSourceAudioAttributes &attributes = *SourceAudioAttributes;
    // A header reader that fails on an unreadable file leaves no object behind
    // and never takes the load down with it.
    try {
        // The extension picks at most one of the three header readers, and each has its own option
        // to switch it off.
        if (Extension == u".WV" && ParseWavPackAudioAttributes) {
            attributes.WAVPackAttributes = std::make_unique<TWAVPackfile>();
            // The tag readers have moved the shared stream, so it goes back to the start first.
            // Where there is none, or it cannot seek, the file is opened by name.
            if (Shared && Shared->seek(0))
                attributes.WAVPackAttributes->LoadFromStream(*Shared, apeSize);
            else
                attributes.WAVPackAttributes->LoadFromFile(FileName, apeSize);
            // An object without a valid header is dropped at once, so a pointer that is set means
            // usable attributes. Values() relies on that.
            if (!attributes.WAVPackAttributes->Valid())
                attributes.WAVPackAttributes.reset();
        } else if (Extension == u".MPC" && ParseMusePackAudioAttributes) {
            attributes.MusePackAttributes = std::make_unique<TMPEGplus>();
            if (Shared && Shared->seek(0))
                attributes.MusePackAttributes->LoadFromStream(*Shared, id3v2Size, restSize);
            else
                attributes.MusePackAttributes->LoadFromFile(FileName, id3v2Size, restSize);
            if (!attributes.MusePackAttributes->Valid())
                attributes.MusePackAttributes.reset();
        } else if (Extension == u".APE" && ParseMonkeyAudioAttributes) {
            attributes.MonkeyAttributes = std::make_unique<TMonkey>();
            if (Shared && Shared->seek(0))
                attributes.MonkeyAttributes->LoadFromStream(*Shared, id3v2Size, restSize);
            else
                attributes.MonkeyAttributes->LoadFromFile(FileName, id3v2Size, restSize);
            if (!attributes.MonkeyAttributes->Valid())
                attributes.MonkeyAttributes.reset();
        }
    } catch (...) {
        DebugLog(u"[Tags] stream header of %1 could not be read"_s.arg(FileName));
        // The exception may have come after an object was made and before it was asked whether it
        // is valid, so all three are dropped without asking which one failed.
        attributes.WAVPackAttributes.reset();
        attributes.MusePackAttributes.reset();
        attributes.MonkeyAttributes.reset();
    }
}

void TTags::LoadTags()
{
    // The readers may hold new lists by now, and counts taken from the old ones would let Delete
    // miss items.
    FDeleteIndex.reset();
    // Weakest first: each conversion replaces what weaker formats delivered.
    for (int i = int(TagLoadPriority.size()) - 1; i >= 0; --i) {
        // With ID3v2 ahead of ID3v1 in the list, ID3v1 is converted first. When both have a TITLE,
        // the ID3v2 loader removes the older one before it adds its own, while a name that just
        // ID3v1 has stays. A type that is missing from the list is not converted at all.
        switch (TagLoadPriority[size_t(i)]) {
        case ttAPEv2:
            if (APEv2Tag->Loaded)
                LoadAPEv2Tags();
            break;
        case ttFlac:
            if (FlacTag->Loaded)
                LoadFlacTags();
            break;
        case ttID3v1:
            // The loaders for ID3v1 and WAV add no pictures, so a load for pictures alone passes
            // them by.
            if (ID3v1Tag->Loaded && !OnlyParseCoverArts)
                LoadID3v1Tags();
            break;
        case ttID3v2:
            if (ID3v2Tag->Loaded)
                LoadID3v2Tags();
            break;
        case ttMP4:
            if (MP4Tag->Loaded())
                LoadMP4Tags();
            break;
        case ttOpusVorbis:
            if (OggVorbisAndOpusTag->Loaded)
                LoadOggVorbisAndOpusTags();
            break;
        case ttWAV:
            if (WAVTag->Loaded && !OnlyParseCoverArts)
                LoadWAVTags();
            break;
        case ttWMA:
            if (WMATag->Loaded)
                LoadWMATags();
            break;
        default:
            break;
        }
    }
}

// Turns "3/12" into a number item 3 and a total item 12, where the new total replaces the first
// one already there. The value must contain a slash; the callers test for it. Delete is used for
// the old total and also removes matching frames from the readers, so a caller that is walking
// such a list has to find its place again afterwards.
void TTags::SplitCount(const QString &Value, const QString &NumberName, const QString &TotalName)
{
    const qsizetype slash = Value.indexOf(u'/');
    Add(NumberName)->Value = Value.left(slash);
    // The first total item, as Exists finds it; a file with thousands of "n/m"
    // values splits each one, so the search starts where the last split left off.
    TotalHint &hint = FTotalHints[TotalName == u"TOTALDISCS" ? 1 : 0];
    const qsizetype size = qsizetype(Tags.size());
    // While nothing was removed the list can only have grown at its end, so the items before the
    // hint are still known not to be the total. After a removal elsewhere the positions may have
    // shifted, and the search starts at 0.
    const qsizetype from = hint.removals == FRemovals ? std::min(hint.from, size) : 0;
    int first = -1;
    for (qsizetype i = from; i < size; ++i) {
        if (sameText(Tags[size_t(i)]->Name, TotalName)) {
            first = int(i);
            break;
        }
    }
    // With no earlier total this passes -1, and Delete returns without doing anything.
    Delete(first);
    Add(TotalName)->Value = Value.mid(slash + 1);
    // Say four items and no total yet: the number goes to position 4, the total to 5, and the hint
    // becomes 5. The next split puts its number at 6, finds the total at 5 straight away, deletes
    // it and appends the new one.
    hint.from = first >= 0 ? first : qsizetype(Tags.size()) - 1;
    // Taken after Delete, which has raised the counter itself; an earlier value would make this
    // hint useless at the next split.
    hint.removals = FRemovals;
}

// ---- comment-style tags: APEv2, FLAC, Ogg

namespace {

// The walk over a comment-style reader's items; `isText` and `isCover` classify an
// item, `addCover` turns one into a picture.
template <typename Items, typename IsText, typename IsCover, typename AddCover>
void convertCommentStyle(TTags &tags, const Items &items, bool holdsPictures, IsText isText,
                         IsCover isCover, AddCover addCover,
                         const std::function<void(const QSet<QString> &)> &removeNamed,
                         const std::function<void(const QString &)> &splitTrack)
{
    // The names are collected and removed before the first item is added. Removing them one at a
    // time during the walk would also take this reader's own earlier values, so that of two ARTIST
    // comments just the second would remain.
    if (!tags.OnlyParseCoverArts) {
        QSet<QString> names;
        for (const auto &item : items)
            if (isText(*item))
                names.insert(asciiUpperText(item->Name));
        removeNamed(names);
    }
    // Pictures are not merged between formats: a reader that has some replaces the whole list. It
    // has to happen before the walk, which adds the new ones.
    if (holdsPictures)
        tags.DeleteAllCoverArts();

    // The size is read afresh at each step, because a split can remove items from the very list
    // being walked.
    for (int i = 0; i < int(items.size()); ++i) {
        auto *item = items[size_t(i)].get();
        if (isText(*item)) {
            if (tags.OnlyParseCoverArts)
                continue;
            // The text is a copy, so it outlives the item if the split deletes that item. The item
            // pointer itself serves afterwards as an address to search for and nothing more.
            const QString text = item->GetAsText();
            // Just track values are split here. A DISCNUMBER of "1/2" from a comment-style tag
            // stays a single item with that text.
            if (isTrackName(item->Name) && text.contains(u'/')) {
                splitTrack(text);
                // The split may delete reader items before this one.
                i = positionAfterChange(items, item, i);
            } else if (sameText(item->Name, u"TIPL") || sameText(item->Name, u"TMCL")) {
                // These two hold lists, which are shown one entry to a line and not as the raw
                // text.
                QStringList lines;
                item->GetAsList(lines);
                tags.Add(item->Name)->Value = linesText(lines);
            } else {
                tags.Add(item->Name)->Value = text;
            }
        } else if (tags.ParseCoverArts && isCover(*item)) {
            addCover(i);
        }
    }
}

// A FLAC picture block and a Vorbis comment's picture describe a cover alike.
template <typename Info> void takePictureInfo(TCoverArt &art, const Info &info)
{
    art.CoverType = info.PictureType;
    art.MIMEType = info.MIMEType;
    art.Description = info.Description;
    art.Width = info.Width;
    art.Height = info.Height;
    art.ColorDepth = info.ColorDepth;
    art.NoOfColors = info.NoOfColors;
    // The stream has to be filled before this function is called, as the format is judged from its
    // bytes and not from the MIME type set above.
    art.PictureFormat = TTags::PictureStreamType(art.Stream);
}

} // namespace

void TTags::LoadAPEv2Tags()
{
    TAPEv2Tag &reader = *APEv2Tag;
    bool holdsPictures = false;
    // Goes through all frames up front, because the old pictures have to be cleared before the
    // first new one is added.
    for (const auto &frame : reader.Frames)
        holdsPictures = holdsPictures || frame->IsCoverArt();
    convertCommentStyle(
        *this, reader.Frames, holdsPictures,
        [](const TAPEv2Frame &f) { return f.Format == ffText; },
        [](const TAPEv2Frame &f) { return f.IsCoverArt(); },
        [&](int index) {
            const TAPEv2Frame &frame = *reader.Frames[size_t(index)];
            TCoverArt *art = AddCoverArt(frame.Name);
            TAPEv2PictureFormat format = pfUnknown;
            reader.GetCoverArtFromFrame(index, art->Stream, format, art->Description);
            // This reader reports the picture's format itself, so the bytes are not examined here.
            // The MIME type is then derived from the format.
            switch (format) {
            case pfJPEG:
                art->PictureFormat = tpfJPEG;
                break;
            case pfPNG:
                art->PictureFormat = tpfPNG;
                break;
            case pfBMP:
                art->PictureFormat = tpfBMP;
                break;
            case pfGIF:
                art->PictureFormat = tpfGIF;
                break;
            default:
                art->PictureFormat = tpfUnknown;
                break;
            }
            art->MIMEType = mimeTypeOf(art->PictureFormat);
            art->CoverType = 0;
            // The frame's name states what the picture shows, in the words of the ID3v2 table.
            // "Cover (front)" is entry 3, so CoverType becomes 3; a name that is not in the table
            // leaves 0, the entry "Other".
            for (quint32 n = 0; n < std::size(kPictureTypeNames); ++n)
                if (sameText(frame.Name, kPictureTypeNames[n]))
                    art->CoverType = n;
        },
        [this](const QSet<QString> &names) { RemoveNamed(names); },
        [this](const QString &text) { SplitCount(text, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s); });
}

void TTags::LoadFlacTags()
{
    TFlacTag &reader = *FlacTag;
    // The FLAC reader keeps its pictures apart from the comments. The walk is therefore told that
    // no comment is a cover, and the pictures are added after it; their count still decides
    // whether the older ones are cleared.
    convertCommentStyle(
        *this, reader.Frames, reader.CoverArtCount() > 0,
        [](const TVorbisComment &c) { return c.Format == vcfText; },
        [](const TVorbisComment &) { return false; }, [](int) {},
        [this](const QSet<QString> &names) { RemoveNamed(names); },
        [this](const QString &text) { SplitCount(text, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s); });
    if (!ParseCoverArts)
        return;
    for (int n = 0; n < reader.CoverArtCount(); ++n) {
        // Numbered from 1, while the reader counts its pictures from 0.
        TCoverArt *art = AddCoverArt(coverArtName(n + 1));
        TFlacTagCoverArtInfo info;
        reader.GetCoverArt(n, art->Stream, info);
        takePictureInfo(*art, info);
    }
}

void TTags::LoadOggVorbisAndOpusTags()
{
    TOpusTag &reader = *OggVorbisAndOpusTag;
    bool holdsPictures = false;
    // Unlike in FLAC, the pictures are frames among the comments here, so the walk itself meets
    // them and calls the lambda below with their index.
    for (const auto &frame : reader.Frames)
        holdsPictures = holdsPictures || frame->IsCoverArt();
    convertCommentStyle(
        *this, reader.Frames, holdsPictures,
        [](const TOpusTagFrame &f) { return f.Format == otffText; },
        [](const TOpusTagFrame &f) { return f.IsCoverArt(); },
        [&](int index) {
            TCoverArt *art = AddCoverArt(reader.Frames[size_t(index)]->Name);
            TOpusVorbisCoverArtInfo info;
            reader.GetCoverArtFromFrame(index, art->Stream, info);
            takePictureInfo(*art, info);
        },
        [this](const QSet<QString> &names) { RemoveNamed(names); },
        [this](const QString &text) { SplitCount(text, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s); });
}

// ---- ID3v1 and ID3v2

void TTags::LoadID3v1Tags()
{
    const TID3v1Tag &reader = *ID3v1Tag;
    const auto put = [this](const QString &name, const QString &value) {
        // An empty field means that ID3v1 has nothing to say, so the value a weaker format
        // delivered stays in place.
        if (value.isEmpty())
            return;
        RemoveNamed(name);
        Add(name)->Value = value;
    };
    put(u"TITLE"_s, reader.Title);
    put(u"ARTIST"_s, reader.Artist);
    put(u"ALBUM"_s, reader.Album);
    put(u"YEAR"_s, reader.Year);
    put(u"COMMENT"_s, reader.Comment);
    // 0 is the mark for no track. Both names are removed, because a weaker format may have left
    // its number under TRACK, and two differing numbers would then stand side by side.
    if (reader.Track != 0) {
        RemoveNamed(u"TRACKNUMBER"_s);
        RemoveNamed(u"TRACK"_s);
        Add(u"TRACKNUMBER"_s)->Value = QString::number(reader.Track);
    }
    put(u"GENRE"_s, reader.Genre);
}

void TTags::LoadID3v2Tags()
{
    TID3v2Tag &reader = *ID3v2Tag;
    const auto &frames = reader.Frames;
    if (!OnlyParseCoverArts) {
        // These frames leave the reader itself and not just the item list. The walk runs from the
        // back because each deletion moves the later frames down.
        for (int i = reader.FrameCount() - 1; i >= 0; --i) {
            const TFrameID &id = frames[size_t(i)]->ID;
            if (FrameIDIs(id, u"SESC") || FrameIDIs(id, u"SEFC") || FrameIDIs(id, u"SEBR"))
                reader.DeleteFrame(i);
        }
        // As in the other loaders, the names are gathered first and removed in one pass. A TXXX or
        // WXXX frame has no common name, so its description is taken, folded to upper case as
        // RemoveNamed needs it; the table's names are in upper case already.
        QSet<QString> names;
        for (int i = 0; i < reader.FrameCount(); ++i) {
            const TFrameID &id = frames[size_t(i)]->ID;
            const QString name = id3v2Name(id);
            QString description;
            if (!name.isEmpty())
                names.insert(name);
            else if (FrameIDIs(id, u"TXXX")) {
                reader.GetUnicodeUserDefinedTextInformation(i, description);
                names.insert(asciiUpperText(description));
            } else if (FrameIDIs(id, u"WXXX")) {
                reader.GetUnicodeUserDefinedURLLink(i, description);
                names.insert(asciiUpperText(description));
            }
        }
        RemoveNamed(names);
    }
    if (reader.FrameTypeCount(u"APIC"_s) > 0)
        DeleteAllCoverArts();

    for (int i = 0; i < reader.FrameCount(); ++i) {
        const TID3v2Frame *frame = frames[size_t(i)].get();
        const TFrameID &id = frame->ID;
        const QString name = id3v2Name(id);
        if (name == u"GENRE") {
            // The genre text goes through ExpandID3v2Genre before it is stored, so it is handled
            // ahead of the general text conversion.
            Add(name)->Value = ExpandID3v2Genre(reader.GetUnicodeText(i, false));
            continue;
        }
        // Takes the frames that have no common name and, in a load for pictures alone, the
        // remaining ones as well. The `continue` at its end keeps them all out of the text
        // conversion further down.
        if (name.isEmpty() || OnlyParseCoverArts) {
            if (!OnlyParseCoverArts) {
                QString description;
                if (FrameIDIs(id, u"TXXX")) {
                    QStringList values;
                    reader.GetUnicodeUserDefinedTextInformationMultiple(i, description, values);
                    // The description becomes the item's name, so a frame without one yields no
                    // item. Each value that is not blank becomes an item of its own: a TXXX frame
                    // with the values "A", " " and "B" gives two.
                    if (!description.isEmpty()) {
                        for (const QString &value : values) {
                            if (value.trimmed().isEmpty())
                                continue;
                            TTag *tag = Add(description);
                            tag->Value = value;
                            tag->Description = description;
                            tag->Language = u"   "_s;
                            // Delete reads this mark to search the TXXX frames by description and
                            // value; without it the name would be looked up among the ordinary
                            // frame ids.
                            tag->ExtTagType = ettTXXX;
                        }
                    }
                } else if (FrameIDIs(id, u"WXXX")) {
                    const QString url = reader.GetUnicodeUserDefinedURLLink(i, description);
                    if (!url.isEmpty() && !description.isEmpty()) {
                        TTag *tag = Add(description);
                        tag->Value = url;
                        tag->Description = description;
                        tag->Language = u"   "_s;
                        tag->ExtTagType = ettWXXX;
                    }
                } else if (FrameIDIs(id, u"PCNT")) {
                    Add(u"PLAYCOUNT"_s)->Value = QString::number(reader.GetPlayCount(i));
                } else if (FrameIDIs(id, u"POPM")) {
                    QString email;
                    quint8 rating = 0;
                    qint32 counter = 0;
                    reader.GetPopularimeter(i, email, rating, counter);
                    // Just the rating becomes an item, as the raw number from 0 to 255. The
                    // address and the counter of the frame are read because the call returns them,
                    // and are then dropped.
                    Add(u"RATING"_s)->Value = QString::number(rating);
                }
            }
            if (ParseCoverArts && FrameIDIs(id, u"APIC")) {
                // The number continues from the pictures already in the list, so repeated APIC
                // frames get the names 1, 2, 3 and so on.
                TCoverArt *art = AddCoverArt(coverArtName(CoverArtCount() + 1));
                int coverType = 0;
                reader.GetUnicodeCoverPictureStream(i, art->Stream, art->MIMEType, art->Description,
                                                    coverType);
                art->CoverType = quint32(coverType);
                art->PictureFormat = PictureStreamType(art->Stream);
                // The picture now lives in the cover art; the frame keeps its header
                // fields only, so a large (perhaps inflated) picture is held once.
                QByteArray &frameBytes = reader.Frames[size_t(i)]->Stream;
                // The cut takes as many bytes from the end as the picture has: a frame of 50000
                // bytes with a picture of 49980 keeps its first 20. The size test keeps that
                // difference from going negative. After this the picture can no longer be taken
                // from the frame.
                if (!art->Stream.isEmpty() && art->Stream.size() <= frameBytes.size())
                    frameBytes = frameBytes.left(frameBytes.size() - art->Stream.size());
            }
            continue;
        }

        QString value;
        QString description;
        // Three blanks stand for no language, the same mark that the user-defined items above
        // carry.
        TLanguageID language{' ', ' ', ' '};
        // Each kind of frame is read by its own method. Several text values are joined, so "A" and
        // "B" give "A" CR LF "B" without an ending at the last line, while a list ends each of its
        // lines. A kind that is not handled here leaves the value empty, and the item is added all
        // the same.
        switch (GetID3v2FrameKind(id)) {
        case 1: {
            QStringList values;
            reader.GetUnicodeTextMultiple(i, values);
            value = values.join(u"\r\n"_s);
            break;
        }
        case 3:
            value = reader.GetUnicodeContent(i, language, description);
            break;
        case 4: {
            QStringList lines;
            reader.GetUnicodeListFrame(i, lines);
            value = linesText(lines);
            break;
        }
        case 5:
            value = reader.GetURL(i);
            break;
        default:
            break;
        }
        if ((name == u"TRACKNUMBER" || name == u"TRACK") && value.contains(u'/')) {
            // The split may call Delete for an older total, and Delete can remove frames from this
            // very reader. After it neither `frame` nor `id` may be followed; the next line uses
            // `frame` just as an address.
            SplitCount(value, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s);
            // The split may delete frames before this one.
            i = positionAfterChange(frames, frame, i);
        } else if ((name == u"DISCNUMBER" || name == u"DISC") && value.contains(u'/')) {
            SplitCount(value, u"DISCNUMBER"_s, u"TOTALDISCS"_s);
            i = positionAfterChange(frames, frame, i);
        } else {
            TTag *tag = Add(name);
            tag->Value = value;
            tag->Description = description;
            tag->Language = LanguageIDToText(language);
        }
    }
}

// ---- MP4, RIFF WAVE, WMA

void TTags::LoadMP4Tags()
{
    TMP4Tag &reader = *MP4Tag;
    const TAtomName covr = AtomNameFromText(u"covr");
    const TAtomName freeForm = AtomNameFromText(u"----");
    if (!OnlyParseCoverArts) {
        QSet<QString> names;
        // Atoms without a common name are passed over here, so just the names in the table replace
        // those of weaker formats.
        for (const auto &atom : reader.Atoms) {
            const QString name = mp4Name(atom->ID);
            if (!name.isEmpty())
                names.insert(name);
        }
        RemoveNamed(names);
    }
    if (reader.FindAtom(covr))
        DeleteAllCoverArts();

    // A range loop is possible because nothing in its body deletes an atom. Track and disc numbers
    // need no splitting of text: the reader gives number and total apart, and they are fetched
    // after the loop.
    for (const auto &atom : reader.Atoms) {
        const QString name = mp4Name(atom->ID);
        if (!name.isEmpty() && !OnlyParseCoverArts) {
            // For these two atoms the common name equals the id, and their content is a list that
            // is shown line by line.
            if (name == u"TIPL" || name == u"TMCL") {
                QStringList lines;
                atom->GetAsList(lines);
                Add(AtomNameToText(atom->ID))->Value = linesText(lines);
            } else {
                Add(name)->Value = atom->GetAsText();
            }
        } else if (atom->ID == covr) {
            if (!ParseCoverArts)
                continue;
            // One covr atom can hold several pictures, one to a data entry, and each becomes a
            // cover of its own.
            for (size_t j = 0; j < atom->Datas.size(); ++j) {
                TCoverArt *art = AddCoverArt(coverArtName(int(j) + 1));
                art->Stream = atom->Datas[j]->Data;
                art->PictureFormat = PictureStreamType(art->Stream);
                art->MIMEType = mimeTypeOf(art->PictureFormat);
                // The atom has no picture type to read, so each cover is given 3, which is "Cover
                // (front)" in the table of picture types.
                art->CoverType = 3;
            }
        } else if (atom->ID == freeForm) {
            Add(atom->name.GetAsText())->Value = atom->GetAsText();
        }
    }

    if (OnlyParseCoverArts)
        return;
    // Replaces without testing for empty text; the conditions below make sure that there is
    // something to put.
    const auto put = [this](const QString &name, const QString &value) {
        RemoveNamed(name);
        Add(name)->Value = value;
    };
    if (const QString genre = reader.GetGenre(); !genre.isEmpty())
        put(u"GENRE"_s, genre);
    if (const QString media = reader.GetMediaType(); !media.isEmpty())
        put(u"MEDIA"_s, media);
    // 0 means that the atom gives no number, and the items of weaker formats then stay. TRACK is
    // removed too, so that the number does not stand in the list under both names.
    if (const quint16 track = reader.GetTrack()) {
        RemoveNamed(u"TRACK"_s);
        put(u"TRACKNUMBER"_s, QString::number(track));
    }
    if (const quint16 total = reader.GetTotalTracks())
        put(u"TOTALTRACKS"_s, QString::number(total));
    if (const quint16 disc = reader.GetDisc()) {
        RemoveNamed(u"DISC"_s);
        put(u"DISCNUMBER"_s, QString::number(disc));
    }
    if (const quint16 total = reader.GetTotalDiscs())
        put(u"TOTALDISCS"_s, QString::number(total));
    if (const QString country = reader.GetPurchaseCountry(); !country.isEmpty())
        put(u"PURCHASECOUNTRY"_s, country);

    // What follows comes from the Xtra fields alone, so a file without them is finished here.
    if (reader.Xtras.empty())
        return;
    for (const char16_t *field : kMP4XtraFields) {
        const QString fieldName = QString::fromUtf16(field);
        const bool multiple = fieldName == u"WM/Category";
        QString text = reader.GetTextXtra(fieldName, multiple);
        // A field that the file does not have gives no item.
        if (text.isEmpty())
            continue;
        if (fieldName == u"WM/SharedUserRating") {
            bool ok = false;
            const int rating = text.toInt(&ok);
            // Rescales a rating from 0 to 99 to the range up to 255 and cuts the fraction: 99
            // gives 255, and 50 gives 128 from 128.78. Text that is not a number counts as 0.
            text = QString::number(qint64(std::trunc((ok ? rating : 0) / 99.0 * 255)));
        }
        // Cuts off "WM/", so that "WM/Mood" becomes the item "Mood". Each entry of kMP4XtraFields
        // has to begin with these three characters for that reason.
        Add(fieldName.mid(3))->Value = text;
    }
}

void TTags::LoadWAVTags()
{
    TWAVTag &reader = *WAVTag;
    const auto &frames = reader.Frames;
    QSet<QString> names;
    for (const auto &frame : frames) {
        // An id without a common name gives no item, here and in the walk below.
        const QString name = riffName(frame->Name);
        if (!name.isEmpty())
            names.insert(name);
    }
    RemoveNamed(names);
    for (int i = 0; i < int(frames.size()); ++i) {
        const TWAVTagFrame *frame = frames[size_t(i)].get();
        const QString name = riffName(frame->Name);
        if (name.isEmpty())
            continue;
        const QString text = frame->GetAsText();
        // Values such as "3/12" are split as in the comment-style formats. The split may delete
        // frames of this reader, so the position is looked up again right after it.
        if (isTrackName(name) && text.contains(u'/')) {
            SplitCount(text, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s);
            i = positionAfterChange(frames, frame, i);
        } else if (sameText(frame->Name, u"TIPL") || sameText(frame->Name, u"TMCL")) {
            QStringList lines;
            frame->GetAsList(lines);
            Add(frame->Name)->Value = linesText(lines);
        } else {
            Add(name)->Value = text;
        }
    }
    // The fields of the two chunks follow the ordinary frames, in the order of their tables. Their
    // names begin with BEXT or CART, and Delete recognises them by these full names.
    if (reader.BEXT.Loaded)
        for (const ChunkField &field : bextFields())
            Add(QString::fromUtf16(field.name))->Value = field.get(reader);
    if (reader.CART.Loaded)
        for (const ChunkField &field : cartFields())
            Add(QString::fromUtf16(field.name))->Value = field.get(reader);
}

void TTags::LoadWMATags()
{
    TWMATag &reader = *WMATag;
    const auto &frames = reader.Frames;
    if (!OnlyParseCoverArts) {
        QSet<QString> names;
        for (const auto &frame : frames) {
            // An attribute outside the table comes back under its own name, in whatever case the
            // file has it, so it is folded before it goes into the set.
            const QString name = wmaName(frame->Name);
            if (!name.isEmpty())
                names.insert(asciiUpperText(name));
        }
        RemoveNamed(names);
    }
    // The old pictures are cleared once, before the walk. Clearing them at each picture frame
    // would leave just the last picture of the file.
    for (const auto &frame : frames)
        if (frame->Name == QStringView(WMATagNames::Picture)) {
            DeleteAllCoverArts();
            break;
        }

    // Holds the value of FRemovals at which a TRACKNUMBER item was known to exist; all bits set
    // means not known yet. Such an item can only go by a removal, so while both numbers agree the
    // list need not be searched again. This spares a scan for each repeated track attribute.
    quint64 trackSeenAt = ~quint64(0);
    for (int i = 0; i < int(frames.size()); ++i) {
        const TWMATagFrame *frame = frames[size_t(i)].get();
        const QString name = wmaName(frame->Name);
        if (frame->Name == QStringView(WMATagNames::Track)) {
            // Counted from 0; WM/TrackNumber, when it came first, wins. Once there
            // is such an item it stays until something is removed.
            if (trackSeenAt != FRemovals && Exists(u"TRACKNUMBER"_s) >= 0)
                trackSeenAt = FRemovals;
            if (trackSeenAt != FRemovals) {
                trackSeenAt = FRemovals;
                bool ok = false;
                const qint64 track = frame->GetAsText().toLongLong(&ok);
                // A stored "4" is shown as 5. Text that is not a number counts as 0 and so gives
                // 1.
                Add(u"TRACKNUMBER"_s)->Value = QString::number((ok ? track : 0) + 1);
            }
            continue;
        }
        if (frame->Name == QStringView(WMATagNames::TIPL) ||
            frame->Name == QStringView(WMATagNames::TMCL)) {
            QStringList lines;
            // Both attributes hold lists, so they are shown line by line and not as one text.
            frame->GetAsList(lines);
            Add(frame->Name)->Value = linesText(lines);
        } else if (!name.isEmpty()) {
            const QString text = frame->GetAsText();
            // The number before the slash becomes the track and the rest the total. The split can
            // remove frames from this reader, which is why the index is set anew after it.
            if (name == u"TRACKNUMBER" && text.contains(u'/')) {
                SplitCount(text, u"TRACKNUMBER"_s, u"TOTALTRACKS"_s);
                i = positionAfterChange(frames, frame, i);
            } else if (name == u"DISCNUMBER" && text.contains(u'/')) {
                SplitCount(text, u"DISCNUMBER"_s, u"TOTALDISCS"_s);
                i = positionAfterChange(frames, frame, i);
            } else {
                Add(name)->Value = text;
            }
        }
        if (ParseCoverArts && frame->Name == QStringView(WMATagNames::Picture)) {
            TCoverArt *art = AddCoverArt(coverArtName(CoverArtCount() + 1));
            // The MIME type, the picture type and the description come from the frame, but the
            // format is judged from the picture's own bytes.
            quint8 pictureType = 0;
            reader.GetCoverArtFromFrame(i, art->Stream, art->MIMEType, pictureType,
                                        art->Description);
            art->CoverType = pictureType;
            art->PictureFormat = PictureStreamType(art->Stream);
        }
    }
}

// ---- audio attributes

namespace {

// The first answer for one field over the readers in order.
template <typename T>
T firstAnswer(const std::vector<TStreamInfo> &order, T TStreamInfo::*field, unsigned bit)
{
    // A zero counts as "not known" and the question goes to the next reader, unless this one has
    // set its decisive bit for the field; then its zero is the final answer. With rates of 0
    // without the bit and then 44100 the result is 44100. If no reader answers, the result is
    // zero.
    for (const TStreamInfo &m : order)
        if (m.*field != 0 || (m.decisive & bit))
            return m.*field;
    return T(0);
}

} // namespace

// Asks the readers anew at each call and stores nothing, so the result follows their present
// state. Each field is settled on its own, and one result may combine the channels of one reader
// with the bit rate of another.
TAudioAttributes TSourceAudioAttributes::Values() const
{
    TTags &tags = *Parent;
    // The stream headers stand first because they were read from the audio itself; the tag readers
    // follow in the order of TagLoadPriority. The order decides wherever two records both have a
    // value.
    std::vector<TStreamInfo> order;
    order.reserve(12);
    if (WAVPackAttributes)
        order.push_back(WAVPackAttributes->StreamInfo());
    if (MusePackAttributes)
        order.push_back(MusePackAttributes->StreamInfo());
    if (MonkeyAttributes)
        order.push_back(MonkeyAttributes->StreamInfo());

    // Each tag reader's record, asked for once.
    std::array<std::optional<TStreamInfo>, ttLyrics2 + 1> found;
    // A reader is asked on first need and its record kept, since the general order and the
    // play-time order both want it. The type serves as an index into `found`, so no type passed in
    // may lie beyond ttLyrics2.
    const auto measure = [&](TTagType type) -> TStreamInfo {
        std::optional<TStreamInfo> &info = found[size_t(type)];
        if (!info) {
            switch (type) {
            case ttFlac:
                info = tags.FlacTag->StreamInfo();
                break;
            case ttID3v2:
                info = tags.ID3v2Tag->StreamInfo();
                break;
            case ttOpusVorbis:
                info = tags.OggVorbisAndOpusTag->StreamInfo();
                break;
            case ttWAV:
                info = tags.WAVTag->StreamInfo();
                break;
            case ttMP4:
                info = tags.MP4Tag->StreamInfo();
                break;
            case ttWMA:
                info = tags.WMATag->StreamInfo();
                break;
            default:
                // A type that is not handled above yields an empty record, so that the search
                // passes on to the next one.
                info = TStreamInfo();
                break;
            }
        }
        return *info;
    };

    // The play time alone follows a fixed order of formats, not the priority.
    std::vector<TStreamInfo> timeOrder(order.begin(), order.end());
    // For an MPEG file the ID3v2 reader is asked for the play time ahead of the WMA reader; for
    // other files it comes last.
    const bool mpeg = tags.ID3v2Tag->SourceFileType() == sftMPEG;
    for (const TTagType type : {ttFlac, ttOpusVorbis, ttWAV, ttMP4})
        timeOrder.push_back(measure(type));
    if (mpeg)
        timeOrder.push_back(measure(ttID3v2));
    timeOrder.push_back(measure(ttWMA));
    if (!mpeg)
        timeOrder.push_back(measure(ttID3v2));

    // measure returns the kept record for readers that the play-time order has asked already, so
    // this costs no second query.
    for (const TTagType type : tags.TagLoadPriority)
        order.push_back(measure(type));

    TAudioAttributes a;
    // Limited before it is narrowed: 65537 would otherwise lose its upper bits and turn into 1,
    // where now it gives 65535.
    a.Channels = quint16(
        qMin<quint64>(firstAnswer(order, &TStreamInfo::channels, TStreamInfo::kChannels), 0xFFFF));
    a.SamplesPerSec = quint32(
        qMin<quint64>(firstAnswer(order, &TStreamInfo::rate, TStreamInfo::kRate), 0xFFFFFFFFu));
    a.BitsPerSample =
        quint16(qMin<quint64>(firstAnswer(order, &TStreamInfo::bits, TStreamInfo::kBits), 0xFFFF));
    // The one field that is searched in timeOrder; the other fields use the general order.
    a.PlayTime = firstAnswer(timeOrder, &TStreamInfo::playTime, TStreamInfo::kPlayTime);
    a.SampleCount = firstAnswer(order, &TStreamInfo::samples, TStreamInfo::kSamples);
    a.BitRate =
        tagio::clampedInt<qint32>(firstAnswer(order, &TStreamInfo::bitRate, TStreamInfo::kBitRate));
    return a;
}

// Like the getters that follow, this builds the full record for the sake of one field. A caller
// that needs several does better to call Values() once.
quint16 TSourceAudioAttributes::Channels() const
{
    return Values().Channels;
}

quint32 TSourceAudioAttributes::SamplesPerSec() const
{
    return Values().SamplesPerSec;
}

quint16 TSourceAudioAttributes::BitsPerSample() const
{
    return Values().BitsPerSample;
}

double TSourceAudioAttributes::PlayTime() const
{
    return Values().PlayTime;
}

qint64 TSourceAudioAttributes::SampleCount() const
{
    return Values().SampleCount;
}

qint32 TSourceAudioAttributes::BitRate() const
{
    return Values().BitRate;
}

// ---- file-type detection

namespace {

bool bytesAt(QIODevice &stream, qint64 position, QByteArray &four)
{
    // A position beyond the end is refused before seeking. The end itself passes this test, but
    // the read then finds fewer than four bytes and the answer is no as well. On failure `four`
    // may hold its old content or a part, so it counts just after a yes.
    if (position < 0 || position > stream.size() || !stream.seek(position))
        return false;
    four = stream.read(4);
    return four.size() == 4;
}

// Answers with the number of the format, or 0 for none. The tests go from fixed signatures through
// trial parsing to a search for a frame sync, which could turn up by chance in other data and so
// has to come last. The stream is left at no particular position, and exceptions go up to
// DetectAudioStreamType.
int detect(QIODevice &stream)
{
    stream.seek(0);
    // P is the size of an ID3v2 tag at the front. The positions below are counted from it, so a
    // file with such a tag is recognised like one without.
    const qint64 P = ID3v2TagSizeAt(&stream);
    QByteArray four;

    if (bytesAt(stream, P, four)) {
        if (four == "RIFF")
            return 9;
        if (four == "RF64")
            return 10;
        if (four.startsWith("MAC"))
            return 1;
        if (four == "OFR ")
            return 15;
        if (four.startsWith("MP+") || four.startsWith("MPC"))
            return 16;
        if (four == "fLaC")
            return 2;
        if (four == "DSD ")
            return 14;
        if (four == "FRM8") {
            QByteArray kind;
            // In this container the id is followed by a size of eight bytes, so the kind stands at
            // 12.
            if (bytesAt(stream, P + 12, kind) && kind == "DSD ")
                return 13;
        }
        if (four == "OggS") {
            QByteArray codec;
            // An Ogg page header has 27 bytes and, for a single segment, one more for its length.
            // The first FLAC packet then starts with one marker byte, which puts its name at 29.
            if (bytesAt(stream, P + 29, codec) && codec == "FLAC")
                return 3;
            TOpusTag ogg;
            // The Ogg reader parses from the start of the stream, as it does during a load. A
            // codec it does not name is not settled here and goes on to the later tests.
            stream.seek(0);
            ogg.LoadFromStream(stream);
            switch (ogg.Format) {
            case ofVorbis:
                return 7;
            case ofOpus:
                return 6;
            case ofTheora:
                return 8;
            default:
                break;
            }
        }
        if (four == "FORM") {
            QByteArray kind;
            // The size takes four bytes in this container, so the kind stands at 8. A FORM of
            // another kind falls through.
            if (bytesAt(stream, P + 8, kind)) {
                if (kind == "AIFF")
                    return 11;
                if (kind == "AIFC")
                    return 12;
            }
        }
        // An ISO base-media box: size, then the type (a size of 1 is followed by
        // an eight-byte size, which is skipped as the format's first readers did).
        const quint32 boxSize = qFromBigEndian<quint32>(four.constData());
        QByteArray type;
        if (bytesAt(stream, boxSize == 1 ? P + 12 : P + 4, type) && type == "ftyp")
            return 5;
    }

    stream.seek(0);
    TWAVPackfile wavPack;
    // No short signature settles this format here; its reader has to find a valid header. It is
    // built anew for the test and nothing of it is kept.
    if (wavPack.LoadFromStream(stream, 0) && wavPack.Valid())
        return 17;
    stream.seek(0);
    TMPEGplus musepack;
    // Streams that do not begin with one of the two marks above get a second chance through the
    // reader, with the same number as the answer. The seek before it is needed because the
    // previous trial has moved the stream.
    if (musepack.LoadFromStream(stream, quint32(P), 0) && musepack.Valid())
        return 16;

    // An MPEG audio frame sync within the first bytes of the audio.
    if (!stream.seek(qMin(P, stream.size())))
        return 0;
    // Each attempt takes one byte, or two after a 0xFF: one read covers them all.
    constexpr int kAttempts = 1025;
    const QByteArray window = stream.read(2 * kAttempts);
    qsizetype at = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (at >= window.size())
            break;
        // In the bytes 00 FF FB the first attempt uses up the 00 and the second takes FF and FB
        // together, which gives 4. A pair is consumed whole even when its second byte does not
        // fit.
        if (quint8(window[at++]) != 0xFF)
            continue;
        if (at >= window.size())
            break;
        // Just these second bytes are accepted as a frame sync. 0xF1 of an ADTS stream is not
        // among them; load recognises that one through hasOtherAudioSignature.
        switch (quint8(window[at++])) {
        case 0xF2:
        case 0xF3:
        case 0xF9:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFD:
        case 0xE3:
            return 4;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

// An exception gives 0, the same answer as for an unknown format. load therefore tries the WMA
// reader on such a file too.
int DetectAudioStreamType(QIODevice &Stream)
{
    try {
        return detect(Stream);
    } catch (const std::exception &e) {
        DebugLog(u"[Tags] file type detection stopped: %1"_s.arg(QString::fromUtf8(e.what())));
    } catch (...) {
        DebugLog(u"[Tags] file type detection stopped"_s);
    }
    return 0;
}

// Tells two failures apart: no value means that the file could not be opened, and 0 that it was
// opened and not recognised. load turns the missing value into -1 and then leaves the WMA reader
// alone.
std::optional<int> DetectAudioFileType(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugLog(u"[Tags] cannot open %1: %2"_s.arg(FileName, file.errorString()));
        return std::nullopt;
    }
    return DetectAudioStreamType(file);
}

// Works on the whole process. Setting either value also switches off the C library's own
// adjustment of these thresholds. Blocks below 32 MiB then come from the heap and can be used
// again for the next file, where a mapping of their own would be made and returned to the system
// each time.
void ConfigureHeapForReading()
{
    // The C library takes at most 32 MiB as the threshold for mapping blocks of their own
    // (and ignores the call with a larger one); the trim threshold keeps up to twice that.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Free memory at the top of the heap goes back to the system just when it exceeds this amount,
    // so the buffers freed after one file are still at hand for the next.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}
