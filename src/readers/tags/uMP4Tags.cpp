/*
 * Parses MP4 metadata from a seekable stream and answers lookups on the result. Each load clears
 * the tag and runs parse, which demands a leading ftyp atom, measures the first mdat, takes the
 * playtime from mvhd and optionally the media facts from the trak atoms. It then walks moov, udta,
 * meta and ilst to fill Atoms, and Xtra to fill Xtras. The walks share one stream position, so
 * their order and the seeks between them matter. Getters find an item by its four-byte name and
 * decode its first data value on demand. Loads return 0 once items were read, otherwise 1, 4, 5 or
 * 9.
 */
#include "readers/tags/uMP4Tags.h"

#include "core/uStringUtils.h"

#include "core/uDebug.h"
#include "readers/tags/BufferedStream.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"
#include "readers/tags/uID3v1Tags.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <stdexcept>

using namespace tagio;

namespace {

// Thrown by readHeader when it validates. It derives from std::runtime_error so that the
// std::exception handlers of the walks take it together with read errors: parse turns it into
// result 5, readPlaytime into a playtime of 0, and readMediaAttributes keeps what it has.
struct CorruptAtom : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The array of five chars is four characters and the terminator, so a literal of another length
// does not compile.
constexpr TAtomName name4(const char (&text)[5])
{
    return {quint8(text[0]), quint8(text[1]), quint8(text[2]), quint8(text[3])};
}

constexpr TAtomName kftyp = name4("ftyp");
constexpr TAtomName kmdat = name4("mdat");
constexpr TAtomName kmoov = name4("moov");
constexpr TAtomName kmvhd = name4("mvhd");
constexpr TAtomName kudta = name4("udta");
constexpr TAtomName kmeta = name4("meta");
constexpr TAtomName kilst = name4("ilst");
constexpr TAtomName kXtra = name4("Xtra");
constexpr TAtomName ktrak = name4("trak");
constexpr TAtomName ktkhd = name4("tkhd");
constexpr TAtomName kmdia = name4("mdia");
constexpr TAtomName kminf = name4("minf");
constexpr TAtomName kstbl = name4("stbl");
constexpr TAtomName kstsd = name4("stsd");
constexpr TAtomName kmp4a = name4("mp4a");
constexpr TAtomName kalac = name4("alac");
constexpr TAtomName kac3 = name4("ac-3");
constexpr TAtomName kdata = name4("data");
constexpr TAtomName kmean = name4("mean");
constexpr TAtomName kname = name4("name");
constexpr TAtomName kcovr = name4("covr");
// Serves as the placeholder ID of an item not read yet, and as a mark that ends the walks in
// findFirstMdat and readMediaAttributes.
constexpr TAtomName kzero = {0, 0, 0, 0};

// Lays out 16 bytes as a GUID whose first three fields are little-endian and whose last eight
// bytes stand in order. Bytes 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF give
// {33221100-5544-7766-8899-AABBCCDDEEFF}.
QString guidText(const QByteArray &bytes)
{
    // Pads short input with zeros and, through the last argument, cuts long input, so the fixed
    // offsets below stay inside the buffer.
    const QByteArray b = bytes.leftJustified(16, '\0', true);
    const auto *u = reinterpret_cast<const uchar *>(b.constData());
    const QUuid guid(qFromLittleEndian<quint32>(u), qFromLittleEndian<quint16>(u + 4),
                     qFromLittleEndian<quint16>(u + 6), u[8], u[9], u[10], u[11], u[12], u[13],
                     u[14], u[15]);
    return guid.toString(QUuid::WithBraces).toUpper();
}

// The size counts the header itself, so start + size is the first byte after the atom. The length
// is 8, or 16 when a 64-bit size follows the name.
struct AtomHeader {
    qint64 start = 0;
    quint64 size = 0;
    TAtomName type{};
    int length = 8;
};

// Reads an atom header at the current position. At or past the end of the stream
// nothing is read and false comes back, the header keeping its earlier values.
bool readHeader(QIODevice &s, AtomHeader &h, bool validate)
{
    if (s.pos() >= s.size())
        return false;
    h.start = s.pos();
    const quint32 size32 = readBE<quint32>(s);
    const QByteArray type = readExact(s, 4);
    std::copy_n(reinterpret_cast<const quint8 *>(type.constData()), 4, h.type.begin());
    h.size = size32;
    h.length = 8;
    // A 32-bit size of 1 announces that the real size follows the name as a 64-bit number, which
    // makes the header 16 bytes long.
    if (size32 == 1) {
        h.size = readBE<quint64>(s);
        h.length = 16;
    }
    // With validation a size must cover at least a plain header and fit into the rest of the
    // stream, so start + size cannot overflow or pass the end. A size of 0 is rejected too; walks
    // that must get past such atoms read without validation.
    if (validate && (h.size < 8 || h.size > quint64(s.size() - h.start)))
        throw CorruptAtom("Corrupted MP4 file. Atom name: " +
                          std::string(reinterpret_cast<const char *>(h.type.data()), 4));
    return true;
}

// To the end of the atom; an atom shorter than its own header ends any walk.
void skipAtom(QIODevice &s, const AtomHeader &h)
{
    if (h.size < quint64(h.length) || h.size > quint64(s.size()))
        seekTo(s, s.size());
    else
        seekTo(s, h.start + qint64(h.size));
}

// Where an atom ends when its header is taken to be 8 bytes long, as "ftyp" is
// skipped; a size beyond the stream gives its end.
qint64 afterAtomWithShortHeader(const QIODevice &s, const AtomHeader &h)
{
    // For an ordinary header the result below is start + size: an ftyp at 0 with size 32 ends at
    // 32. With a 16-byte header and the same size it would be 40.
    if (h.size > quint64(s.size()))
        return s.size();
    return h.start + h.length + qint64(h.size) - 8;
}

// Walks forward from the current position to the first atom of that type, skipping
// the others; the position is then after its header.
bool descendTo(QIODevice &s, const TAtomName &type)
{
    AtomHeader h;
    while (s.pos() < s.size()) {
        readHeader(s, h, true);
        if (h.type == type)
            return true;
        skipAtom(s, h);
    }
    return false;
}

// The order is significant: the index is the store number minus kFirstStoreFront. 143441 gives the
// first entry and 143444 the fourth, United Kingdom. New names can only be appended while the
// numbers stay consecutive.
const char *const kStoreFronts[] = {
    "United States", "France",    "Germany",     "United Kingdom", "Austria",    "Belgium",
    "Finland",       "Greece",    "Ireland",     "Italy",          "Luxembourg", "Netherlands",
    "Portugal",      "Spain",     "Canada",      "Sweden",         "Norway",     "Denmark",
    "Switzerland",   "Australia", "New Zealand", "Japan"};
constexpr quint32 kFirstStoreFront = 143441;

// A number pair (track or disc): the number in the high half of the low
// double word, the total in its low half.
quint16 pairHalf(const TMP4Tag &tag, QStringView atomName, bool total)
{
    quint32 low = 0;
    quint64 value = 0;
    if (!tag.GetInteger48(atomName, low, 0, value))
        return 0;
    return total ? quint16(low & 0xFFFF) : quint16(low >> 16);
}

} // namespace

// Keeps the low eight bits of each character, so U+00A9 becomes the single byte A9 used in atom
// names. Shorter text leaves zero bytes at the end, and characters after the fourth are ignored.
TAtomName AtomNameFromText(QStringView text)
{
    TAtomName name{};
    for (qsizetype i = 0; i < 4 && i < text.size(); ++i)
        name[size_t(i)] = quint8(text[i].unicode() & 0xFF);
    return name;
}

// Maps each byte to the character with the same code, which makes it the inverse of
// AtomNameFromText for four-byte names.
QString AtomNameToText(const TAtomName &name)
{
    QString text;
    for (quint8 b : name)
        text.append(QChar(b));
    return text;
}

// ---- data atoms

QString TMP4AtomData::GetAsText() const
{
    if (DataType != 1 || Data.isEmpty())
        return {};
    AlreadyParsed = true;
    return utf8OrEmpty(Data);
}

// Data types 0 and 21 are the ones treated as integers, here and in the wider getters. Zero stands
// both for a stored zero and for a value that cannot be read.
quint8 TMP4AtomData::GetAsInteger8() const
{
    if (DataType != 0 && DataType != 21)
        return 0;
    return Data.isEmpty() ? 0 : quint8(Data[0]);
}

// Reads the first two bytes in big-endian order. Padding is added on the right, so a single byte 5
// reads as 0x0500, or 1280; callers that expect one-byte values have to check the size first, as
// GetMediaType does.
quint16 TMP4AtomData::GetAsInteger16() const
{
    if (DataType != 0 && DataType != 21)
        return 0;
    return beAt<quint16>(Data.leftJustified(2, '\0'), 0);
}

// Unlike the other widths this one demands exactly four bytes, and neither pads nor cuts.
quint32 TMP4AtomData::GetAsInteger32() const
{
    if ((DataType != 0 && DataType != 21) || Data.size() != 4)
        return 0;
    return beAt<quint32>(Data, 0);
}

// The first two bytes are the high word and the next four the low double word. Longer values are
// accepted and their remaining bytes ignored, which is how an eight-byte track item can be read
// here.
bool TMP4AtomData::GetAsInteger48(quint32 &lowDWord, quint16 &highWord, quint64 &value) const
{
    if (DataType != 0 && DataType != 21)
        return false;
    const QByteArray b = Data.leftJustified(6, '\0');
    highWord = beAt<quint16>(b, 0);
    lowDWord = beAt<quint32>(b, 2);
    value = quint64(highWord) << 32 | lowDWord;
    return true;
}

// Shorter values are padded on the right with zeros, which shifts them up: they are not
// numerically equal to the stored number. GetAsInteger avoids this by calling it for eight bytes
// only.
bool TMP4AtomData::GetAsInteger64(quint32 &lowDWord, quint32 &highDWord, quint64 &value) const
{
    if (DataType != 0 && DataType != 21)
        return false;
    value = beAt<quint64>(Data.leftJustified(8, '\0'), 0);
    highDWord = quint32(value >> 32);
    lowDWord = quint32(value);
    return true;
}

// Picks the getter by the stored length. For 1, 2 and 4 bytes true means only that the length
// fits, and the value is 0 when the data type is no integer; for 6 and 8 bytes the data type
// decides the result as well.
bool TMP4AtomData::GetAsInteger(quint64 &value) const
{
    value = 0;
    quint32 low = 0, high32 = 0;
    quint16 high16 = 0;
    switch (Data.size()) {
    case 1:
        value = GetAsInteger8();
        return true;
    case 2:
        value = GetAsInteger16();
        return true;
    case 4:
        value = GetAsInteger32();
        return true;
    case 6:
        return GetAsInteger48(low, high16, value);
    case 8:
        return GetAsInteger64(low, high32, value);
    default:
        return false;
    }
}

// Splits text data into lines and these into name and value entries. The list is emptied first, so
// it holds nothing from an earlier call, and false covers both other data types and text without
// entries.
bool TMP4AtomData::GetAsList(QStringList &list) const
{
    list.clear();
    if (DataType != 1)
        return false;
    appendNameValuePairs(crlfLines(Data), utf8OrEmpty, list);
    AlreadyParsed = true;
    return !list.isEmpty();
}

void TMP4AtomData::Clear()
{
    DataType = 0;
    Data.clear();
}

// Data of mean and name atoms is kept with its leading four bytes of version and flags, as
// ReadAtom stores it, so the text starts at offset 4. Exactly four bytes give empty text.
QString TMP4AtomText::GetAsText() const
{
    if (Data.size() < 4)
        return {};
    AlreadyParsed = true;
    return utf8OrEmpty(QByteArrayView(Data).sliced(4));
}

// ---- items

TMP4Atom::TMP4Atom(TMP4Tag *parent) : Parent(parent)
{
    mean.Parent = this;
    name.Parent = this;
}

// Searched for in the owner's list on each call, so it stays right after other items are deleted.
// An item without a parent gives -1.
int TMP4Atom::Index() const
{
    return Parent ? indexOfOwned(Parent->Atoms, this) : -1;
}

// The item owns the new value; the returned pointer is good until Datas is cleared. Index is
// stored here as the position at the time of adding.
TMP4AtomData *TMP4Atom::AddData()
{
    Datas.push_back(std::make_unique<TMP4AtomData>());
    TMP4AtomData *data = Datas.back().get();
    data->Parent = this;
    data->Index = qint32(Datas.size()) - 1;
    return data;
}

// Looks only at the first value, even when the item holds several. Text is returned as it is and a
// readable integer as decimal digits; anything else gives an empty string.
QString TMP4Atom::GetAsText() const
{
    if (Datas.empty())
        return {};
    const TMP4AtomData &data = *Datas.front();
    if (data.DataType == 1)
        return data.GetAsText();
    quint64 value = 0;
    return data.GetAsInteger(value) ? QString::number(value) : QString();
}

bool TMP4Atom::GetAsInteger(quint64 &value) const
{
    value = 0;
    return !Datas.empty() && Datas.front()->GetAsInteger(value);
}

quint16 TMP4Atom::GetAsInteger16() const
{
    return Datas.empty() ? 0 : Datas.front()->GetAsInteger16();
}

// The high word is taken by value, which lets pairHalf pass a literal 0. A caller that needs those
// bits finds them above bit 31 of value.
bool TMP4Atom::GetAsInteger48(quint32 &lowDWord, quint16 highWord, quint64 &value) const
{
    if (Datas.empty())
        return false;
    return Datas.front()->GetAsInteger48(lowDWord, highWord, value);
}

bool TMP4Atom::GetAsList(QStringList &list) const
{
    list.clear();
    return !Datas.empty() && Datas.front()->GetAsList(list);
}

QString TMP4Atom::GetAsCommonText(QString &nameText, QString &meanText) const
{
    nameText = name.GetAsText();
    meanText = mean.GetAsText();
    return GetAsText();
}

// Drops the contents but keeps ID, Size and Parent, so the item stays in its place in the list.
void TMP4Atom::Clear()
{
    Datas.clear();
    mean.Clear();
    name.Clear();
}

// Computed from the current contents, not from the Size field read from the file. Each mean or
// name costs 8 header bytes plus its data, and each value 16 for size, name, type and reserved
// word. One five-byte text gives 8 + 16 + 5 = 29.
quint32 TMP4Atom::CalculateAtomSize() const
{
    quint32 size = 8;
    if (!mean.Data.isEmpty())
        size += quint32(mean.Data.size()) + 8;
    if (!name.Data.isEmpty())
        size += quint32(name.Data.size()) + 8;
    for (const auto &data : Datas)
        size += quint32(data->Data.size()) + 16;
    return size;
}

// The owner's list holds the item, so this ends the life of the object itself: neither this nor a
// pointer to the item may be used after the call.
void TMP4Atom::Delete()
{
    if (Parent)
        Parent->DeleteAtom(Index());
}

// ---- Xtra entries

int TMP4XtraProperty::Index() const
{
    return Parent ? indexOfOwned(Parent->Properties, this) : -1;
}

// Property values are little-endian, in contrast to the big-endian lengths around them in
// LoadXtra. One, two and four bytes are widened as unsigned numbers, eight are taken as signed,
// and other lengths give false with value untouched.
bool TMP4XtraProperty::GetAsInteger(qint64 &value) const
{
    switch (Data.size()) {
    case 1:
        value = quint8(Data[0]);
        return true;
    case 2:
        value = leAt<quint16>(Data, 0);
        return true;
    case 4:
        value = leAt<quint32>(Data, 0);
        return true;
    case 8:
        value = leAt<qint64>(Data, 0);
        return true;
    default:
        return false;
    }
}

// Goes through guidText, so short data is filled with zeros and the result is true for every
// input; empty data gives the null GUID.
bool TMP4XtraProperty::GetAsGUID(QUuid &guid) const
{
    guid = QUuid(guidText(Data));
    return true;
}

bool TMP4XtraProperty::GetAsDateTime(QDateTime &dateTime) const
{
    // A Windows file time: 100-nanosecond units since 1601-01-01 UTC.
    const quint64 ticks = leAt<quint64>(Data.leftJustified(8, '\0'), 0);
    const QDateTime epoch(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC);
    // Ten thousand units make one millisecond, and the remainder is dropped. 864000000000 units
    // are 86400000 ms, which is 1601-01-02 00:00 UTC before the change to local time.
    dateTime = epoch.addMSecs(qint64(ticks / 10000)).toLocalTime();
    return true;
}

QString TMP4XtraProperty::GetAsText() const
{
    AlreadyParsed = true;
    switch (PropType) {
    case 8: {
        QByteArrayView bytes(Data);
        // Removes one UTF-16 terminator if there is one, since a counted string would otherwise
        // keep the zero as a character. An odd last byte is lost in the division by 2 below.
        if (bytes.size() >= 2 && bytes.at(bytes.size() - 1) == 0 && bytes.at(bytes.size() - 2) == 0)
            bytes.chop(2);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data()),
                                  bytes.size() / 2);
    }
    case 19: {
        qint64 value = 0;
        return GetAsInteger(value) ? QString::number(value) : QString();
    }
    case 21: {
        QDateTime dateTime;
        GetAsDateTime(dateTime);
        return QLocale().toString(dateTime, QLocale::ShortFormat);
    }
    case 72:
        return guidText(Data);
    default:
        return QString::number(Data.size()) + QStringLiteral(" bytes");
    }
}

void TMP4XtraProperty::Clear()
{
    PropType = 0;
    Data.clear();
}

int TMP4Xtra::Index() const
{
    return Parent ? indexOfOwned(Parent->Xtras, this) : -1;
}

TMP4XtraProperty *TMP4Xtra::AddProperty()
{
    Properties.push_back(std::make_unique<TMP4XtraProperty>());
    Properties.back()->Parent = this;
    return Properties.back().get();
}

// With several properties and multipleValues off the result is empty rather than the first value,
// so a caller asking for a single text never gets part of a list.
QString TMP4Xtra::GetAsText(bool multipleValues) const
{
    if (Properties.empty())
        return {};
    if (Properties.size() == 1)
        return Properties.front()->GetAsText();
    if (!multipleValues)
        return {};
    QStringList texts;
    for (const auto &property : Properties)
        texts.append(property->GetAsText());
    return texts.join(u';');
}

// ---- the tag

TMP4Tag::TMP4Tag()
{
    Atoms.reserve(256);
    Xtras.reserve(256);
    Clear();
}

TMP4Tag::~TMP4Tag() = default;

// Every load starts here, so a failed one leaves no values of the previous file behind. The
// switches ParseMediaAttributes, ParseCoverArts and ParseXtra are not touched and hold across
// loads. Pointers to items handed out earlier become invalid.
void TMP4Tag::Clear()
{
    Atoms.clear();
    Xtras.clear();
    FValid = false;
    FLoaded = false;
    FFileSize = 0;
    // -1 says that no mdat was found, because 0 would be a possible position.
    FAtommdatPosition = -1;
    FAtommdatSize = 0;
    FPlaytime = 0;
    FAudioChannelCount = 0;
    FAudioResolution = 0;
    FAudioSampleRate = 0;
    FBitRate = 0;
    FVideoWidth = 0;
    FVideoHeight = 0;
    FAudioFormat = mp4afUnknown;
    FAtommoovPosition = FAtommoovSize = 0;
    FAtomudtaPosition = FAtomudtaSize = 0;
    FAtommetaPosition = FAtommetaSize = 0;
    FAtomilstPosition = FAtomilstSize = 0;
    FileName.clear();
    Version = 0;
    Flags = 0;
}

int TMP4Tag::LoadFromFile(const QString &fileName)
{
    Clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 4;
    return LoadFromStream(file, true);
}

// The device stays open and belongs to the caller. A device that cannot seek to its start gives 4,
// the same result as a file that cannot be opened.
int TMP4Tag::LoadFromOpenFile(QIODevice &file, const QString &)
{
    Clear();
    if (!file.seek(0))
        return 4;
    return LoadFromStream(file, true);
}

// The buffering wrapper lives only for this call and stands between the parser and the caller's
// stream, so parse does all its seeking on the wrapper.
int TMP4Tag::LoadFromStream(QIODevice &stream, bool buffered)
{
    Clear();
    if (!buffered)
        return parse(stream);
    TBufferedStream wrapper(&stream);
    return parse(wrapper);
}

int TMP4Tag::parse(QIODevice &s)
{
    int result = 1;
    AtomHeader first;
    try {
        seekTo(s, 0);
        readHeader(s, first, false);
    } catch (const std::exception &) {
        DebugLogCaught(QStringLiteral("[MP4] reading the first atom"));
    }
    // A failed read or an empty stream leaves the name at zeros, so both end here with 9, just
    // like a file that begins with another atom.
    if (first.type != kftyp)
        return 9;
    // Valid means only that the ftyp atom is there; FLoaded tells whether tag items were read.
    FValid = true;
    FFileSize = s.size();

    findFirstMdat(s);
    readPlaytime(s);
    // Bytes per second divided by 125 are kilobits per second: 3840000 bytes in 240 seconds are
    // 16000 bytes per second, or 128. The added half is for rounding. This needs both preceding
    // calls, and without a playtime the rate stays 0.
    if (FPlaytime != 0)
        FBitRate = clampedInt<qint32>(double(FAtommdatSize) / FPlaytime / 125 + 0.5);

    try {
        // "ftyp" is skipped as if its header were 8 bytes long, as every writer makes it.
        const qint64 afterFtyp = afterAtomWithShortHeader(s, first);
        seekTo(s, afterFtyp);
        if (ParseMediaAttributes)
            readMediaAttributes(s);
        // The media walk leaves the position wherever it stopped, so the tag walk has to start
        // again from the same place.
        seekTo(s, afterFtyp);

        AtomHeader top;
        while (s.pos() < s.size()) {
            readHeader(s, top, true);
            if (top.type != kmoov) {
                skipAtom(s, top);
                continue;
            }
            FAtommoovPosition = top.start;
            FAtommoovSize = qint64(top.size);
            const qint64 moovEnd = top.start + qint64(top.size);
            AtomHeader child;
            // Every way out of this loop returns or throws, so only the first moov is searched,
            // and in it only the first udta. Running out of children means no tag, and result is
            // still 1.
            for (;;) {
                if (s.pos() >= s.size() || s.pos() >= moovEnd)
                    return result;
                readHeader(s, child, true);
                if (child.type != kudta) {
                    skipAtom(s, child);
                    continue;
                }
                FAtomudtaPosition = child.start;
                FAtomudtaSize = qint64(child.size);
                const qint64 udtaEnd = child.start + qint64(child.size);
                bool xtraRead = false;
                AtomHeader entry;
                while (s.pos() < udtaEnd && s.pos() < s.size()) {
                    readHeader(s, entry, true);
                    if (entry.type == kmeta) {
                        FAtommetaPosition = entry.start;
                        FAtommetaSize = qint64(entry.size);
                        // Here meta has four bytes of version and flags before its children; they
                        // must be consumed for the next header to line up.
                        Version = quint8(readExact(s, 1)[0]);
                        const QByteArray flags = readExact(s, 3);
                        Flags = quint32(quint8(flags[0])) << 16 | quint32(quint8(flags[1])) << 8 |
                                quint8(flags[2]);
                        // Not bounded by the end of "meta": without an "ilst" this runs on
                        // over the atoms that follow, as files in the wild expect.
                        AtomHeader inner;
                        while (s.pos() < s.size()) {
                            readHeader(s, inner, true);
                            if (inner.type == kilst) {
                                FAtomilstPosition = inner.start;
                                FAtomilstSize = qint64(inner.size);
                                const qint64 ilstEnd = inner.start + qint64(inner.size);
                                // The validated header keeps ilstEnd within the stream, and a
                                // failing ReadAtom moves to the end of the stream, so the loop
                                // ends on damaged items too. The item is added before it is read,
                                // so one that was cut short stays in the list.
                                while (s.pos() < ilstEnd) {
                                    TMP4Atom *atom = AddAtom(kzero);
                                    ReadAtom(s, *atom);
                                    result = 0;
                                    FLoaded = true;
                                }
                                // When Xtra is wanted and was not met before meta, the walk
                                // continues after the end of meta to look for it. Otherwise
                                // nothing more is needed and the load ends here.
                                if (ParseXtra && !xtraRead) {
                                    seekTo(s, entry.start + qint64(entry.size));
                                    break;
                                }
                                return result;
                            }
                            skipAtom(s, inner);
                            if (s.pos() + qint64(inner.size) >= s.size())
                                break;
                        }
                    } else if (entry.type == kXtra && ParseXtra) {
                        LoadXtra(s, entry.size - quint64(entry.length));
                        xtraRead = true;
                        // Xtra may stand on either side of meta. If the items are already loaded
                        // the work is done; if not, the loop goes on to look for meta. Xtra alone
                        // does not change result from 1.
                        if (FLoaded)
                            return result;
                    } else {
                        skipAtom(s, entry);
                    }
                }
                return result;
            }
        }
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[MP4] %1").arg(QString::fromUtf8(e.what())));
        // Reached even after items were read, for instance when a following Xtra entry is damaged.
        // Atoms, Xtras and FLoaded then keep what was stored before the error.
        return 5;
    }
    return result;
}

// Scans the top level from the start without validating sizes, so an mdat that claims more than a
// cut-off file holds is still found. The position is put back at the end, because parse treats
// this as a side trip.
void TMP4Tag::findFirstMdat(QIODevice &s)
{
    const qint64 position = s.pos();
    try {
        seekTo(s, 0);
        AtomHeader h;
        while (s.pos() < s.size()) {
            readHeader(s, h, false);
            // A zero size gives no next atom to go to and an all-zero name is taken as padding, so
            // either one ends the search.
            if (h.size == 0 || h.type == kzero)
                break;
            if (h.type == kmdat) {
                FAtommdatPosition = h.start;
                // A cut-off file counts only the bytes it holds.
                FAtommdatSize = qint64(qMin<quint64>(h.size, quint64(s.size() - h.start)));
                break;
            }
            skipAtom(s, h);
        }
    } catch (const std::exception &) {
        FAtommdatPosition = -1;
        FAtommdatSize = 0;
    }
    s.seek(position);
}

// Finds the duration in seconds as duration divided by time scale: 144000 units at 600 per second
// are 240. Anything missing, zero or damaged leaves 0, and the caller's position is restored on
// each way out.
void TMP4Tag::readPlaytime(QIODevice &s)
{
    const qint64 position = s.pos();
    FPlaytime = 0;
    try {
        seekTo(s, 0);
        AtomHeader h;
        readHeader(s, h, false);
        if (h.type != kftyp || h.size < 8)
            throw ReadError("no ftyp");
        seekTo(s, afterAtomWithShortHeader(s, h));
        while (s.pos() < s.size()) {
            readHeader(s, h, true);
            if (h.type != kmoov) {
                skipAtom(s, h);
                continue;
            }
            AtomHeader child;
            while (s.pos() < s.size()) {
                readHeader(s, child, true);
                if (child.type != kmvhd) {
                    skipAtom(s, child);
                    continue;
                }
                const quint8 version = quint8(readExact(s, 4)[0]);
                quint32 timeScale = 0;
                quint64 duration = 0;
                // Version 1 stores its two leading times in 64 bits each, so 16 bytes are skipped
                // and the duration has 64 bits; otherwise the times take 8 bytes and the duration
                // 32 bits. The time scale has 32 bits in both.
                if (version == 1) {
                    skip(s, 16);
                    timeScale = readBE<quint32>(s);
                    duration = readBE<quint64>(s);
                } else {
                    skip(s, 8);
                    timeScale = readBE<quint32>(s);
                    duration = readBE<quint32>(s);
                }
                if (timeScale != 0 && duration != 0)
                    FPlaytime = double(duration) / timeScale;
                s.seek(position);
                return;
            }
        }
    } catch (const std::exception &) {
        FPlaytime = 0;
    }
    s.seek(position);
}

void TMP4Tag::readMediaAttributes(QIODevice &s)
{
    FVideoWidth = 0;
    FVideoHeight = 0;
    try {
        AtomHeader top;
        // Any value above 0 would do: it only lets the loop start, and the first header read
        // replaces it.
        top.size = 1;
        while (s.pos() < s.size() && top.size > 0) {
            readHeader(s, top, false);
            if (top.type != kmoov) {
                skipAtom(s, top);
                continue;
            }
            AtomHeader child;
            while (s.pos() < s.size()) {
                readHeader(s, child, false);
                if (child.size == 0 || child.type == kzero)
                    return;
                if (child.type != ktrak) {
                    skipAtom(s, child);
                    continue;
                }
                // The track's children are walked twice, once for tkhd and once for mdia. Starting
                // both walks here makes them independent of the order in which the two atoms
                // stand.
                const qint64 insideTrak = s.pos();

                AtomHeader h;
                while (s.pos() < s.size()) {
                    readHeader(s, h, true);
                    if (h.type == ktkhd) {
                        // With 32-bit times, 76 bytes of flags, times, identifiers and matrix
                        // precede the width. Width and height are 16.16 numbers; the integer
                        // halves are read and the two fraction bytes between them skipped.
                        skip(s, 76);
                        const qint32 width = readBE<quint16>(s);
                        skip(s, 2);
                        const qint32 height = readBE<quint16>(s);
                        // Both sides must be at least as large as before, so an audio track with 0
                        // by 0 does not wipe out the 1920 by 1080 of an earlier video track.
                        if (width >= FVideoWidth && height >= FVideoHeight) {
                            FVideoWidth = width;
                            FVideoHeight = height;
                        }
                        break;
                    }
                    skipAtom(s, h);
                }
                seekTo(s, insideTrak);

                if (descendTo(s, kmdia) && descendTo(s, kminf) && descendTo(s, kstbl) &&
                    descendTo(s, kstsd)) {
                    skip(s, 4);
                    const quint32 count = readBE<quint32>(s);
                    // Only a track with a single sample description is examined. When several
                    // tracks qualify, each overwrites the audio facts, so the last one counts.
                    if (count == 1 && s.pos() < s.size()) {
                        AtomHeader sample;
                        readHeader(s, sample, true);
                        if (sample.type == kmp4a || sample.type == kalac || sample.type == kac3) {
                            // Eight bytes of the general sample entry and eight of version,
                            // revision and vendor fields stand before the channel count.
                            skip(s, 16);
                            FAudioChannelCount = readBE<quint16>(s);
                            FAudioResolution = readBE<quint16>(s);
                            // mp4a and ac-3: the packet-size word and the integer part of the
                            // 16.16 rate; alac: the rate of its configuration box.
                            skip(s, sample.type == kalac ? 40 : 2);
                            // The 40 bytes skipped for alac are the remaining 8 of the sample
                            // entry, 12 of box header and version, and 20 of configuration fields
                            // before the rate.
                            quint32 rate = readBE<quint32>(s);
                            // 96000 does not fit into the 16-bit integer part; 96000 - 65536 =
                            // 30464 is what remains of it.
                            if (rate == 30464)
                                rate = 96000;
                            FAudioSampleRate = rate;
                            FAudioFormat = sample.type == kmp4a   ? mp4afAAC
                                           : sample.type == kalac ? mp4afALAC
                                                                  : mpfafAC3;
                        }
                    }
                }
                seekTo(s, insideTrak);
                // The target is worked out from the start of the trak, so the next child is found
                // no matter how far the walks above ran.
                skipAtom(s, child);
            }
        }
    } catch (const std::exception &) {
        // The media facts read so far stay.
    }
}

bool TMP4Tag::ReadAtom(QIODevice &s, TMP4Atom &atom)
{
    try {
        const qint64 start = s.pos();
        atom.Size = readBE<quint32>(s);
        const QByteArray type = readExact(s, 4);
        std::copy_n(reinterpret_cast<const quint8 *>(type.constData()), 4, atom.ID.begin());
        // Cover pictures still get their item and data type, so their presence can be seen, but
        // the bytes are passed over and Data stays empty.
        const bool skipValues = !ParseCoverArts && atom.ID == kcovr;
        const qint64 end = start + qint64(atom.Size);
        while (s.pos() < end) {
            const quint32 size = readBE<quint32>(s);
            const QByteArray raw = readExact(s, 4);
            TAtomName subType;
            std::copy_n(reinterpret_cast<const quint8 *>(raw.constData()), 4, subType.begin());
            if (subType == kmean || subType == kname) {
                if (size > 8)
                    (subType == kmean ? atom.mean : atom.name).Data = readExact(s, size - 8);
            } else if (subType == kdata) {
                // ReadAtomData reads the size and name itself, so the position goes back over the
                // 8 bytes just consumed.
                seekTo(s, s.pos() - 8);
                ReadAtomData(s, *atom.AddData(), skipValues);
            } else {
                // A size below 8 wraps to a skip of about 4 GiB, which ends the item and
                // the item list.
                skip(s, qint64(quint32(size - 8)));
            }
        }
        return true;
    } catch (const std::exception &) {
        // A value running past the end of the stream: keep what was read.
        s.seek(s.size());
        return false;
    }
}

// Size, name, type and reserved word make 16 bytes, and the rest is the value; a size of 16 or
// less leaves Data empty. A read error moves to the end of the stream, which also stops the item
// loop of the caller.
bool TMP4Tag::ReadAtomData(QIODevice &s, TMP4AtomData &atomData, bool skipLoadingOfDatas)
{
    try {
        const quint32 size = readBE<quint32>(s);
        const QByteArray type = readExact(s, 4);
        if (type != "data") {
            skip(s, qMax<qint64>(0, qint64(size) - 16));
            return false;
        }
        atomData.DataType = readBE<quint32>(s);
        atomData.Reserved = readBE<quint32>(s);
        if (skipLoadingOfDatas)
            skip(s, qMax<qint64>(0, qint64(size) - 16));
        else if (size > 16)
            atomData.Data = readExact(s, qint64(size) - 16);
        return true;
    } catch (const std::exception &) {
        s.seek(s.size());
        return false;
    }
}

// Reads entries made of a size, a counted name and a counted list of typed values, all lengths
// being big-endian. The limit is capped by the stream size before the conversion to a signed
// number, so a huge atom size cannot turn negative.
bool TMP4Tag::LoadXtra(QIODevice &s, quint64 xtraAtomSize)
{
    // The entry size is not used to find the next entry; errors reach the caller.
    const qint64 end = s.pos() + qint64(qMin<quint64>(xtraAtomSize, quint64(s.size())));
    bool any = false;
    while (s.pos() < end) {
        readBE<quint32>(s); // entry size
        const quint32 nameLength = readBE<quint32>(s);
        const QString name = utf8OrEmpty(readExact(s, nameLength));
        const quint32 count = readBE<quint32>(s);
        TMP4Xtra *xtra = AddXtra(name);
        any = true;
        for (quint32 i = 0; i < count; ++i) {
            const quint32 size = readBE<quint32>(s);
            const quint16 type = readBE<quint16>(s);
            TMP4XtraProperty *property = xtra->AddProperty();
            // A value's size includes its own four bytes and the two of the type, so a size of 14
            // leaves 8 bytes of data. The property is added first and stays, empty, if this read
            // throws.
            property->Data = readExact(s, qint64(size) - 6);
            property->PropType = type;
        }
    }
    return any;
}

TMP4Atom *TMP4Tag::AddAtom(const TAtomName &atomName)
{
    TMP4Atom *atom = appendOwned(Atoms, this);
    atom->ID = atomName;
    return atom;
}

TMP4Xtra *TMP4Tag::AddXtra(const QString &fieldName)
{
    TMP4Xtra *xtra = appendOwned(Xtras, this);
    xtra->Name = fieldName;
    return xtra;
}

bool TMP4Tag::DeleteAtom(int index)
{
    return eraseOwned(Atoms, index);
}

// Removes the first item of that name only; duplicates after it stay, and a further call is needed
// for each.
bool TMP4Tag::DeleteAtom(const TAtomName &atomName)
{
    for (size_t i = 0; i < Atoms.size(); ++i)
        if (Atoms[i]->ID == atomName)
            return DeleteAtom(int(i));
    return false;
}

// Gives the size of an ilst atom holding the current items: their sum plus an 8-byte header, or 16
// once the total no longer fits into 32 bits. Without items it is 0, with no header counted.
qint64 TMP4Tag::CalculateSize() const
{
    qint64 size = 0;
    for (const auto &atom : Atoms)
        size += atom->CalculateAtomSize();
    if (size > 0) {
        size += 8;
        if (size >= (qint64(1) << 32))
            size += 8;
    }
    return size;
}

// With duplicates the first in file order wins. The tag keeps ownership of the result, and null
// means that there is no such item.
TMP4Atom *TMP4Tag::FindAtom(const TAtomName &atomName) const
{
    for (const auto &atom : Atoms)
        if (atom->ID == atomName)
            return atom.get();
    return nullptr;
}

// Tells apart items that share one atom name by their name and mean texts, all three of which must
// match. Comparing decodes the texts, so AlreadyParsed is set also on candidates that are then
// rejected.
TMP4Atom *TMP4Tag::FindAtomCommon(QStringView atomName, const QString &nameText,
                                  const QString &meanText) const
{
    const TAtomName id = AtomNameFromText(atomName);
    for (const auto &atom : Atoms)
        if (atom->ID == id && SameTextAscii(atom->name.GetAsText(), nameText) &&
            SameTextAscii(atom->mean.GetAsText(), meanText))
            return atom.get();
    return nullptr;
}

TMP4Xtra *TMP4Tag::FindAtomXtra(const QString &fieldName) const
{
    for (const auto &xtra : Xtras)
        if (SameTextAscii(xtra->Name, fieldName))
            return xtra.get();
    return nullptr;
}

QString TMP4Tag::GetText(QStringView atomName) const
{
    const TMP4Atom *atom = FindAtom(atomName);
    return atom ? atom->GetAsText() : QString();
}

bool TMP4Tag::GetInteger(QStringView atomName, quint64 &value) const
{
    value = 0;
    const TMP4Atom *atom = FindAtom(atomName);
    return atom && atom->GetAsInteger(value);
}

quint16 TMP4Tag::GetInteger16(QStringView atomName) const
{
    const TMP4Atom *atom = FindAtom(atomName);
    return atom ? atom->GetAsInteger16() : 0;
}

bool TMP4Tag::GetInteger48(QStringView atomName, quint32 &lowDWord, quint16 highWord,
                           quint64 &value) const
{
    const TMP4Atom *atom = FindAtom(atomName);
    return atom && atom->GetAsInteger48(lowDWord, highWord, value);
}

QString TMP4Tag::GetTextXtra(const QString &fieldName, bool multipleValues) const
{
    const TMP4Xtra *xtra = FindAtomXtra(fieldName);
    return xtra ? xtra->GetAsText(multipleValues) : QString();
}

// The gnre number counts from 1 and the ID3v1 table from 0, so 18 looks up entry 17. An absent
// item reads as 0, which like an unknown number falls back to the free genre text.
QString TMP4Tag::GetGenre() const
{
    const quint16 number = GetInteger16(u"gnre");
    if (number >= 1 && number <= 192) {
        const QString name = ID3v1GenreName(number - 1);
        if (!name.isEmpty())
            return name;
    }
    return GetText(u"\u00A9gen");
}

QString TMP4Tag::GetMediaType() const
{
    const TMP4Atom *atom = FindAtom(u"stik");
    if (!atom)
        return {};
    // Writers store the media kind in one byte; a two-byte value is read as written.
    quint16 kind = atom->GetAsInteger16();
    // The 16-bit getter pads a single byte on the right, so a stored 10 would arrive as 2560 and
    // match no case; one-byte values are therefore read again with the 8-bit getter.
    if (!atom->Datas.empty() && atom->Datas.front()->Data.size() == 1)
        kind = atom->Datas.front()->GetAsInteger8();
    switch (kind) {
    case 0:
    case 9:
        return QStringLiteral("Movie");
    case 1:
        return QStringLiteral("Music");
    case 2:
        return QStringLiteral("Audiobook");
    case 6:
        return QStringLiteral("Music Video");
    case 10:
        return QStringLiteral("TV Show");
    case 11:
        return QStringLiteral("Booklet");
    case 14:
        return QStringLiteral("Ringtone");
    default:
        return {};
    }
}

quint16 TMP4Tag::GetTrack() const
{
    return pairHalf(*this, u"trkn", false);
}

quint16 TMP4Tag::GetTotalTracks() const
{
    return pairHalf(*this, u"trkn", true);
}

quint16 TMP4Tag::GetDisc() const
{
    return pairHalf(*this, u"disk", false);
}

quint16 TMP4Tag::GetTotalDiscs() const
{
    return pairHalf(*this, u"disk", true);
}

QString TMP4Tag::GetPurchaseCountry() const
{
    quint64 value = 0;
    if (!GetInteger(u"sfID", value))
        return {};
    const quint32 id = quint32(value);
    if (id >= kFirstStoreFront && id < kFirstStoreFront + std::size(kStoreFronts))
        return QString::fromLatin1(kStoreFronts[id - kFirstStoreFront]);
    // A store number outside the table is shown as digits rather than dropped, while 0 counts as
    // no country.
    return id == 0 ? QString() : QString::number(id);
}

TStreamInfo TMP4Tag::StreamInfo() const
{
    TStreamInfo m;
    m.channels = AudioChannelCount();
    m.rate = AudioSampleRate();
    m.bits = quint64(qMax(0, int(AudioResolution())));
    m.playTime = Playtime();
    // Without a measured mdat the computed rate says nothing about the file, so the bit rate keeps
    // its default and is not marked as decisive.
    if (mdatAtomSize() != 0) {
        m.bitRate = BitRate();
        m.decisive |= TStreamInfo::kBitRate;
    }
    return m;
}
