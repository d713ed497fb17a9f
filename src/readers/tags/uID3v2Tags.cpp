/*
 * Reads an ID3v2 tag from a bare stream or from inside a WAVE, AIFF, DSF or DFF container, and
 * measures the audio that goes with it. Loading looks at the first 16 bytes to choose the
 * container, finds the tag's offset, splits the tag into frames, and then searches for MPEG frames
 * if no container was recognised. Frames keep their content as raw bytes, and the accessors decode
 * text, pictures and counters from those bytes on request. Frame lists nest through chapter
 * frames, and the nested lists share the tag at the root for its version, settings and error flag.
 * Unsynchronisation has to be undone before decompression, and play time and bit rate draw on the
 * header fields collected during loading.
 */
#include "readers/tags/uID3v2Tags.h"

#include "core/uDebug.h"
#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"
#include "readers/tags/BufferedStream.h"
#include "readers/tags/SharedBytes.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"
#include "readers/tags/uID3v1Tags.h"
#include "readers/tags/uTExtendedX87.h"

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

const TID3v2Defaults ID3v2TagDefaults{};
// This is consulted each time encoding 0 text is decoded and not when the tag is loaded, so a
// change also affects frames already in memory. Being atomic, it can be switched while other
// threads decode.
std::atomic<bool> ID3v2DecodeLatin1AsANSI{false};

namespace {

// Chapter frames may hold chapter frames; deeper nesting is kept as plain frames.
constexpr int kMaxChapterDepth = 4;
// Compressed frames never inflate beyond this, one frame or all frames of a tag
// together, whatever their data claim.
constexpr qsizetype kMaxInflatedSize = 64 * 1024 * 1024;
// This lies outside the encoding bytes 0 to 3 that a file can hold, so it reaches the default
// branch of ReadEncodedString, which decodes with the ANSI code page.
constexpr int kEncodingAnsi = 255;

// Reads fields from a stream. A read that the stream cannot satisfy fails
// without allocating, and every later read then fails too, so a parser can
// check once at the end of a group of fields.
class Reader
{
public:
    // The size is taken once, while the position is asked of the device each time. A Reader can
    // therefore be mixed with direct reads and with other Readers on the same device, but each
    // Reader has its own failure state.
    explicit Reader(QIODevice *device) : m_dev(device), m_size(device->size()) {}

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    qint64 pos() const { return m_dev->pos(); }
    qint64 size() const { return m_size; }
    qint64 remaining() const { return std::max<qint64>(0, m_size - pos()); }

    bool seek(qint64 position)
    {
        // The end itself is a valid target. A position beyond it fails the reader and leaves the
        // device where it was.
        if (!m_ok || position < 0 || position > m_size || !m_dev->seek(position))
            m_ok = false;
        return m_ok;
    }
    // Moves `count` bytes on; fails when that passes the end.
    bool skip(quint64 count)
    {
        // The comparison is made in unsigned 64 bits before any cast, so a huge size from a file
        // is refused instead of turning into a negative step.
        if (!m_ok || count > quint64(remaining()))
            m_ok = false;
        return m_ok && seek(pos() + qint64(count));
    }
    QByteArray bytes(qint64 count)
    {
        if (!m_ok || count < 0 || count > remaining()) {
            m_ok = false;
            return {};
        }
        QByteArray data = m_dev->read(count);
        if (data.size() != count) {
            m_ok = false;
            return {};
        }
        return data;
    }
    // The bytes are consumed whether or not they match, so a caller that wants to try something
    // else must seek back. `length` has to equal the length of the signature.
    bool is(const char *signature, int length = 4) { return bytes(length) == signature; }
    quint8 u8() { return quint8(number(1)); }
    quint16 be16() { return quint16(number(2)); }
    quint32 be24() { return quint32(number(3)); }
    quint32 be32() { return quint32(number(4)); }
    quint64 be64() { return number(8); }
    quint16 le16() { return quint16(number(2, false)); }
    quint32 le32() { return quint32(number(4, false)); }
    quint64 le64() { return number(8, false); }

private:
    // A failed read yields 0, which looks like a stored 0, so callers check ok() where the
    // difference matters. The bytes 01 02 give 258 as big-endian and 513 as little-endian.
    quint64 number(int width, bool bigEndian = true)
    {
        const QByteArray data = bytes(width);
        if (data.size() != width)
            return 0;
        quint64 value = 0;
        for (int i = 0; i < width; ++i) {
            const quint8 b = quint8(data.at(bigEndian ? i : width - 1 - i));
            value = (value << 8) | b;
        }
        return value;
    }

    QIODevice *m_dev;
    qint64 m_size;
    bool m_ok = true;
};

// Each byte carries seven bits and its top bit is ignored, so the bytes 00 00 02 01 give 2 * 128 +
// 1 = 257.
quint32 syncsafe(quint32 coded)
{
    return ((coded >> 24) & 0x7f) << 21 | ((coded >> 16) & 0x7f) << 14 |
           ((coded >> 8) & 0x7f) << 7 | (coded & 0x7f);
}

// The bytes without unsynchronisation: a 0x00 right after a 0xFF is dropped. The
// state comes from every byte read, dropped or not, so FF 00 00 gives FF 00.
QByteArray resynchronised(const QByteArray &bytes)
{
    const char *from = bytes.constData();
    const char *const end = from + bytes.size();
    const void *first = std::memchr(from, 0xFF, size_t(bytes.size()));
    if (!first)
        return bytes;
    QByteArray out(bytes.size(), Qt::Uninitialized);
    char *to = out.data();
    while (from < end) {
        // Whole runs up to and including the next 0xFF are copied at once, then one zero directly
        // behind it is stepped over. For FF 00 00 the first run copies FF and skips a zero, and
        // the second run copies the remaining zero.
        const auto *hit = static_cast<const char *>(std::memchr(from, 0xFF, size_t(end - from)));
        const char *stop = hit ? hit + 1 : end;
        std::memcpy(to, from, size_t(stop - from));
        to += stop - from;
        from = stop;
        if (hit && from < end && *from == 0)
            ++from;
    }
    out.truncate(to - out.constData());
    return out;
}

bool isIdChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Zero bytes are no id characters, so padding behind the last frame fails this test, and that is
// how the frame loops notice the end of the frames.
bool isValidId(const QByteArray &id, int length)
{
    return id.size() == length && std::all_of(id.begin(), id.end(), isIdChar);
}

// A string list's text assignment: one entry per line, CR LF, CR or LF ending a
// line, no empty entry for a final line break.
void setListText(QStringList &list, const QString &text)
{
    list.clear();
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            list.append(line);
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            line.append(c);
        }
    }
    // Empty lines inside the text are kept, so "a", two line breaks and "b" give three entries,
    // the middle one empty.
    if (!line.isEmpty())
        list.append(line);
}

// An in-memory view of a frame's content, positioned at its start.
class FrameContent
{
public:
    explicit FrameContent(const QByteArray &bytes)
    {
        // QBuffer ignores setData() once it is open, so the data must be set first.
        m_buffer.setData(bytes);
        m_buffer.open(QIODevice::ReadOnly);
    }
    QIODevice *device() { return &m_buffer; }
    bool atEnd() const { return m_buffer.pos() >= m_buffer.size(); }
    qint64 pos() const { return m_buffer.pos(); }

private:
    QBuffer m_buffer;
};

// The content of a user-defined frame (TXXX, WXXX): its text encoding and
// description are read; the device stands at the value.
struct DescribedContent {
    // The byte order found in the description stays in `bigEndian` and is handed on to
    // readValue(), so a UTF-16 value without a mark of its own is read in the description's order.
    // `terminated` tells the caller whether a value can follow at all.
    explicit DescribedContent(const QByteArray &bytes) : content(bytes)
    {
        encoding = ReadTextEncoding(content.device());
        description = ReadEncodedString(content.device(), encoding, bigEndian, terminated);
    }
    // The encoding is a parameter because the link in a WXXX frame is read with encoding 0
    // whatever its description uses, while a TXXX value shares the description's encoding.
    QString readValue(int valueEncoding)
    {
        return ReadEncodedString(content.device(), valueEncoding, bigEndian, terminated);
    }

    FrameContent content;
    int encoding = 0;
    bool bigEndian = false;
    bool terminated = false;
    QString description;
};

bool isSecondSyncByte(quint8 b)
{
    switch (b) {
    case 0xF9:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xF2:
    case 0xF3:
    case 0xE3:
        return true;
    default:
        return false;
    }
}

// Rates are in kbit/s, indexed by the four-bit field of the header. Index 0 is handled before the
// lookup, and index 15 gives 0, which frameLengthOf() treats as an invalid header.
constexpr quint16 kBitRatesV1[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},    // layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},     // layer III
};
constexpr quint16 kBitRatesV2[2][16] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}, // layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},      // layers II and III
};
// The rows follow the version order used in decodeMPEGHeader(). Sample rate index 3 has no column
// and must be excluded before the lookup.
constexpr quint32 kSampleRates[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};

TMPEGHeader decodeMPEGHeader(quint32 header)
{
    TMPEGHeader h;
    h.Header = header;
    // Both arrays are indexed directly by two header bits, so the order of their entries is the
    // bit coding and the unknown entries hold the reserved values.
    static constexpr TMPEGVersion versions[] = {tmpegv25, tmpegvUnknown, tmpegv2, tmpegv1};
    static constexpr TMPEGLayer layers[] = {tmpeglUnknown, tmpegl3, tmpegl2, tmpegl1};
    h.Version = versions[(header >> 19) & 3];
    h.Layer = layers[(header >> 17) & 3];
    // The bit is inverted in the stream: 0 means that a checksum follows the header.
    h.CRC = ((header >> 16) & 1) == 0;
    const int bitRateIndex = (header >> 12) & 15;
    if (bitRateIndex == 0) {
        // Index 0 means a free-format stream whose rate the header does not tell. 65535 marks it,
        // and runMPEGSequence() checks for that value before it takes a rate over from an audio
        // frame.
        h.BitRate = 65535;
    } else if (h.Layer != tmpeglUnknown && h.Version != tmpegvUnknown) {
        const int layer = h.Layer == tmpegl1 ? 0 : h.Layer == tmpegl2 ? 1 : 2;
        h.BitRate = h.Version == tmpegv1 ? kBitRatesV1[layer][bitRateIndex]
                                         : kBitRatesV2[layer == 0 ? 0 : 1][bitRateIndex];
    }
    const int rateIndex = (header >> 10) & 3;
    if (rateIndex < 3 && h.Version != tmpegvUnknown) {
        const int row = h.Version == tmpegv1 ? 0 : h.Version == tmpegv2 ? 1 : 2;
        h.SampleRate = kSampleRates[row][rateIndex];
    }
    h.Padding = (header >> 9) & 1;
    h._Private = (header >> 8) & 1;
    static constexpr TMPEGChannelMode modes[] = {tmpegcmStereo, tmpegcmJointStereo,
                                                 tmpegcmDualChannel, tmpegcmMono};
    h.ChannelMode = modes[(header >> 6) & 3];
    h.ModeExtension = tmpegmeNone;
    if (h.ChannelMode == tmpegcmJointStereo) {
        static constexpr TMPEGModeExtension ext[] = {tmpegmeNone, tmpegmeIntensity, tmpegmeMS,
                                                     tmpegmeIntensityMS};
        h.ModeExtension = ext[(header >> 4) & 3];
    }
    h.Copyrighted = (header >> 3) & 1;
    h.Original = (header >> 2) & 1;
    static constexpr TMPEGEmphasis emphases[] = {tmpegeNo, tmpege5015, tmpegeUnknown,
                                                 tmpegeCCITJ17};
    h.Emphasis = emphases[header & 3];
    // The length in bytes is derived from rate and sample rate, and the cast drops the fraction.
    // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144000 * 128 / 44100 = 417.96, so 417
    // bytes, or 418 with padding. Without a sample rate the division is skipped.
    if (h.SampleRate != 0) {
        const double pad = h.Padding ? 1 : 0;
        double length = 0;
        if (h.Layer == tmpegl1)
            length = (12000.0 * h.BitRate / h.SampleRate + pad) * 4;
        else if (h.Version == tmpegv1 || h.Layer == tmpegl2)
            length = 144000.0 * h.BitRate / h.SampleRate + pad;
        else
            length = 72000.0 * h.BitRate / h.SampleRate + pad;
        h.FrameSize = qint32(std::min(length, 1e9));
    }
    return h;
}

} // namespace

// ---------------------------------------------------------------------------
// Frame ids and strings

QString FrameIDToText(const TFrameID &ID)
{
    QString text;
    for (int i = 0; i < 3; ++i)
        text.append(QChar(quint8(ID[i])));
    // Ids of version 2.2 have three letters and a zero fourth byte, which must not become part of
    // the text.
    if (ID[3] != 0)
        text.append(QChar(quint8(ID[3])));
    return text;
}

bool FrameIDIs(const TFrameID &ID, QStringView Text)
{
    return TextToFrameID(Text) == ID;
}

TFrameID TextToFrameID(QStringView Text)
{
    // Unused places stay zero, so "PIC" becomes the same four bytes that LoadFrame() stores for a
    // three-letter id and the two compare equal. Text beyond four characters is ignored.
    TFrameID id{};
    for (qsizetype i = 0; i < 4 && i < Text.size(); ++i)
        id[size_t(i)] = char(Text.at(i).unicode() & 0xff);
    return id;
}

// Returns the whole tag length including its 10-byte header, or 0 when no tag starts here. The
// position is put back, so callers can use this as a peek. A coded size of 257 gives 267.
quint32 ID3v2TagSizeAt(QIODevice *Stream)
{
    const qint64 at = Stream->pos();
    const QByteArray header = Stream->read(10);
    Stream->seek(at);
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    return syncsafe(qFromBigEndian<quint32>(header.constData() + 6)) + 10;
}

int ReadTextEncoding(QIODevice *Stream)
{
    char byte = 0;
    // An empty stream counts as encoding 0, and the string read that follows then returns empty
    // text.
    if (Stream->read(&byte, 1) != 1)
        return 0;
    if (quint8(byte) > 3) {
        // Not an encoding byte: it belongs to the text.
        Stream->seek(Stream->pos() - 1);
        return 0;
    }
    return quint8(byte);
}

// `BigEndian` goes in and out: with encoding 1 a byte order mark sets it, and without a mark the
// caller's value from an earlier string applies. `Terminated` tells a string closed by a zero from
// one that ran to the end of the data, which is how callers decide whether another string may
// follow.
QString ReadEncodedString(QIODevice *Stream, int Encoding, bool &BigEndian, bool &Terminated)
{
    Terminated = false;
    if (Encoding == 1) {
        const qint64 at = Stream->pos();
        const QByteArray mark = Stream->read(2);
        if (mark == "\xFF\xFE")
            BigEndian = false;
        else if (mark == "\xFE\xFF")
            BigEndian = true;
        else
            Stream->seek(at);
    }
    const int unit = (Encoding == 1 || Encoding == 2) ? 2 : 1;
    const qint64 start = Stream->pos();
    const qint64 size = Stream->size();
    // Read in blocks until the terminator, so that a short description in front
    // of a large picture does not copy the picture.
    QByteArray rest;
    qsizetype length = 0;
    for (;;) {
        // The scan moves in whole code units, so two zeros that straddle units are no terminator.
        // In the little-endian bytes 41 00 00 42 the zeros belong to two different characters.
        while (length + unit <= rest.size()) {
            if (rest.at(length) == 0 && (unit == 1 || rest.at(length + 1) == 0)) {
                Terminated = true;
                break;
            }
            length += unit;
        }
        if (Terminated)
            break;
        const QByteArray block = Stream->read(256);
        if (block.isEmpty())
            break;
        rest.append(block);
    }
    const QByteArray bytes = rest.left(length);
    // The block reads have usually run past the string, so the stream is set back to just behind
    // the terminator, where the next field starts. Without a terminator the target is limited to
    // the end of the stream.
    Stream->seek(std::min(size, start + length + unit));

    switch (Encoding) {
    case 0:
        return ID3v2DecodeLatin1AsANSI ? platform::decodeAnsi(bytes) : QString::fromLatin1(bytes);
    case 1:
    case 2: {
        QString text(bytes.size() / 2, Qt::Uninitialized);
        // Encoding 2 is big-endian by definition and ignores the remembered byte order, which
        // matters for encoding 1 alone.
        const bool big = Encoding == 2 || BigEndian;
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(big ? qFromBigEndian<quint16>(p + 2 * i)
                                : qFromLittleEndian<quint16>(p + 2 * i));
        return text;
    }
    case 3:
        return QString::fromUtf8(bytes);
    default:
        return platform::decodeAnsi(bytes);
    }
}

// The exact ids have to be tested before the prefix tests: WXXX before the general W, and TIPL,
// TMCL and TXXX before the general T. Otherwise the user-defined and list frames would be classed
// as plain links or plain text. Unknown ids fall through to 8.
int GetID3v2FrameKind(const TFrameID &FrameID)
{
    const QString id = FrameIDToText(FrameID);
    if (id == u"PRIV")
        return 11;
    if (id == u"PCNT")
        return 7;
    if (id == u"APIC" || id == u"GEOB" || id == u"SEBR" || id == u"SEFC" || id == u"SESC")
        return 8;
    if (id == u"WXXX")
        return 6;
    if (id.startsWith(u'W'))
        return 5;
    if (id == u"TIPL" || id == u"TMCL")
        return 4;
    if (id == u"COMM" || id == u"USLT")
        return 3;
    if (id == u"CHAP")
        return 10;
    if (id == u"CTOC")
        return 9;
    if (id == u"TXXX")
        return 2;
    if (id.startsWith(u'T'))
        return 1;
    return 8;
}

QString LanguageIDToText(const TLanguageID &LanguageID)
{
    QString text;
    // Zero bytes are left out, so a language field filled with zeros gives an empty text.
    for (const char c : LanguageID)
        if (c != 0)
            text.append(QChar(quint8(c)));
    return text;
}

// Leading groups in brackets are turned into names and the free text behind them is appended.
// "(17)" gives "Rock", "(4)Eurodisco" gives "Disco Eurodisco", and "(17)Rock" gives "Rock" once,
// because text equal to the names found so far is not repeated.
QString ExpandID3v2Genre(const QString &Text)
{
    QString result;
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (n - i >= 2 && Text.at(i) == u'(') {
        const QChar next = Text.at(i + 1);
        QString name;
        // A doubled bracket is an escape for a literal one: "((Live" stops the group parsing and
        // leaves "(Live" as plain text.
        if (next == u'(') {
            ++i;
            break;
        }
        if (next == u')') {
            i += 2;
        } else if (next >= u'0' && next <= u'9') {
            qsizetype j = i + 1;
            int value = 0;
            while (j < n && Text.at(j) >= u'0' && Text.at(j) <= u'9') {
                // The cap keeps a long run of digits from overflowing the int, and the capped
                // value is still above 255 and so rejected below.
                value = std::min(value * 10 + (Text.at(j).unicode() - '0'), 100000);
                ++j;
            }
            // A number that is not closed by a bracket or lies above 255 is no genre reference.
            // The loop ends with `i` still at the bracket, so "(300)x" stays in the result as
            // written.
            if (j >= n || Text.at(j) != u')' || value > 255)
                break;
            // 255 has an empty name, so its group is consumed without adding text, while 192 to
            // 254 appear as their number.
            name = ID3v1GenreName(value);
            i = j + 1;
        } else if (QStringView(Text).sliced(i + 1).startsWith(u"RX)")) {
            name = QStringLiteral("Remix");
            i += 4;
        } else if (QStringView(Text).sliced(i + 1).startsWith(u"CR)")) {
            name = QStringLiteral("Cover");
            i += 4;
        } else {
            break;
        }
        if (!name.isEmpty()) {
            if (!result.isEmpty())
                result += u' ';
            result += name;
        }
    }
    const QString rest = TrimLow(Text.mid(i));
    if (!rest.isEmpty() && rest != result) {
        if (!result.isEmpty())
            result += u' ';
        result += rest;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Frames

int TID3v2Frame::Index() const
{
    return Parent ? tagio::indexOfOwned(Parent->Frames, this) : -1;
}

namespace {

// Where the frame flags of both versions stand: the bit numbers differ.
struct CommonFlagBits {
    int tagAlterPreservation, fileAlterPreservation, readOnly, compressed, encrypted, grouping;
};
// Versions 2.3 and 2.4 place the same six flags at different bits of the 16-bit field, so decoding
// with the wrong set would, for example, take a grouping flag for encryption or miss a compressed
// frame.
constexpr CommonFlagBits kFlagBits3{15, 14, 13, 7, 6, 5};
constexpr CommonFlagBits kFlagBits4{14, 13, 12, 3, 2, 6};

void decodeCommonFlags(TID3v2Frame &frame, const CommonFlagBits &bits)
{
    const auto flag = [&frame](int bit) { return (frame.Flags & (1 << bit)) != 0; };
    frame.TagAlterPreservation = flag(bits.tagAlterPreservation);
    frame.FileAlterPreservation = flag(bits.fileAlterPreservation);
    frame.ReadOnly = flag(bits.readOnly);
    frame.Compressed = flag(bits.compressed);
    frame.Encrypted = flag(bits.encrypted);
    frame.GroupingIdentity = flag(bits.grouping);
}

} // namespace

void TID3v2Frame::DecodeFlags3()
{
    decodeCommonFlags(*this, kFlagBits3);
}

void TID3v2Frame::DecodeFlags4()
{
    decodeCommonFlags(*this, kFlagBits4);
    // Two flags exist per frame in version 2.4 alone: bit 1 for unsynchronisation and bit 0 for a
    // stored data length.
    if (Flags & (1 << 1))
        Unsynchronised = true;
    DataLengthIndicator = Flags & 1;
}

// The content is processed without looking at the flag, so callers must test it first. A second
// pass would also drop genuine zeros that follow a 0xFF. The earlier state is kept in
// FWasUnsynchronised.
bool TID3v2Frame::RemoveUnsynchronisation()
{
    FWasUnsynchronised = Unsynchronised;
    Stream = resynchronised(Stream);
    Unsynchronised = false;
    return true;
}

bool TID3v2Frame::DeCompress()
{
    // A single call may use the full limit, whereas DeCompressAllFrames() passes what is left of
    // its shared budget.
    return DeCompress(kMaxInflatedSize);
}

bool TID3v2Frame::DeCompress(qsizetype Limit)
{
    if (Stream.size() < 5)
        return false;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef *>(Stream.data());
    zs.avail_in = uInt(Stream.size());
    // The announced size, when there is one, sizes the buffer once; it is only a
    // hint, bounded by the limit, and the data decide the real size.
    constexpr qsizetype chunk = 64 * 1024;
    const qsizetype announced = DataLengthIndicator ? qsizetype(DataLengthIndicatorValue) : 0;
    QByteArray out;
    // The buffer lies between 64 KiB and one byte more than the limit. An announced 100000 bytes
    // gives 100001, and no announcement gives 65536. The byte beyond the limit is what lets the
    // loop notice an overrun. The inner maximum keeps the upper bound from falling below the lower
    // one when little of the budget is left, as std::clamp requires.
    out.resize(std::clamp<qsizetype>(announced + 1, chunk, std::max(chunk, Limit + 1)));
    qsizetype used = 0;
    int ret = Z_OK;
    while (ret != Z_STREAM_END) {
        if (used > Limit) {
            DebugLog(QStringLiteral("[ID3v2] compressed frame %1 inflates beyond the limit")
                         .arg(FrameIDToText(ID)));
            inflateEnd(&zs);
            return false;
        }
        // The buffer doubles when it is full, but grows no further than the limit plus one byte or
        // one more chunk, whichever is larger. Output written so far is kept by the resize, and
        // `used` marks where inflation goes on.
        if (used == out.size())
            out.resize(std::min(out.size() * 2, std::max(out.size() + chunk, Limit + 1)));
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        zs.avail_out = uInt(std::min<qsizetype>(out.size() - used, 1 << 30));
        const uInt offered = zs.avail_out;
        ret = inflate(&zs, Z_NO_FLUSH);
        used += qsizetype(offered - zs.avail_out);
        // zlib errors end the attempt, and the frame still holds its stored bytes because Stream
        // is replaced at the very end.
        if (ret != Z_OK && ret != Z_STREAM_END) {
            inflateEnd(&zs);
            return false;
        }
        // Input used up without the end of the zlib data: truncated.
        if (ret == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
            inflateEnd(&zs);
            return false;
        }
    }
    inflateEnd(&zs);
    // The check at the top of the loop does not run again after the last inflate call. With a
    // remaining limit of 10000 bytes, the 64 KiB buffer could take 50000 bytes and finish in one
    // call, and that is caught here.
    if (used > Limit) {
        DebugLog(QStringLiteral("[ID3v2] compressed frame %1 inflates beyond the limit")
                     .arg(FrameIDToText(ID)));
        return false;
    }
    out.truncate(used);
    out.squeeze();
    // The flags change together with the content, so after success the frame no longer looks
    // compressed and a later DeCompressAllFrames() passes over it.
    Stream = out;
    Compressed = false;
    DataLengthIndicator = false;
    return true;
}

// The nested list gets the same root as its parent, so its frames are read with the tag's version,
// and a depth one greater, which AddFrame() uses to stop the nesting.
TID3v2FrameWithSubFrames::TID3v2FrameWithSubFrames(TID3v2Frames *parent)
    : TID3v2Frame(parent), SubFrames(std::make_unique<TID3v2Frames>(parent ? parent->Root : nullptr,
                                                                    parent ? parent->Depth + 1 : 1))
{
}

TID3v2Frames::TID3v2Frames(TID3v2Tag *root, int depth) : Root(root), Depth(depth)
{
    Frames.reserve(1024);
}

TID3v2Frames::~TID3v2Frames() = default;

// An index out of range, including the -1 of FrameExists(), gives null. The accessors depend on
// this, so the result of a search can be passed to them without a check.
const TID3v2Frame *TID3v2Frames::frameAt(int FrameIndex) const
{
    if (FrameIndex < 0 || size_t(FrameIndex) >= Frames.size())
        return nullptr;
    return Frames[size_t(FrameIndex)].get();
}

int TID3v2Frames::AddFrame(const TFrameID &FrameID)
{
    if (Frames.size() == Frames.capacity())
        Frames.reserve(Frames.capacity() + 1024);
    std::unique_ptr<TID3v2Frame> frame;
    // The class of the frame is fixed here by its id, and LoadFrameData() later recognises
    // chapters by that class. At the depth limit a chapter becomes a plain frame, so its content
    // is kept as bytes and not parsed any further, which bounds the recursion.
    const bool nestable = Depth < kMaxChapterDepth;
    if (nestable && FrameIDIs(FrameID, u"CHAP"))
        frame = std::make_unique<TID3v2FrameCHAP>(this);
    else if (nestable && FrameIDIs(FrameID, u"CTOC"))
        frame = std::make_unique<TID3v2FrameCTOC>(this);
    else
        frame = std::make_unique<TID3v2Frame>(this);
    frame->ID = FrameID;
    Frames.push_back(std::move(frame));
    return int(Frames.size()) - 1;
}

bool TID3v2Frames::LoadFrame(QIODevice *Stream)
{
    const int idLength = Root->MajorVersion == 2 ? 3 : 4;
    const QByteArray idBytes = Stream->read(idLength);
    // False is the normal end of a tag, reached at padding or at the end of the data, and the
    // callers stop their loops on it.
    if (!isValidId(idBytes, idLength))
        return false;
    TFrameID id{};
    std::memcpy(id.data(), idBytes.constData(), size_t(idLength));
    // The frame joins the list before its content is read, so a frame whose header or content is
    // cut short remains in the list with an empty Stream.
    return LoadFrameData(Stream, AddFrame(id));
}

bool TID3v2Frames::LoadFrameData(QIODevice *Stream, int FrameIndex)
{
    if (FrameIndex < 0 || size_t(FrameIndex) >= Frames.size())
        return false;
    TID3v2Frame *frame = Frames[size_t(FrameIndex)].get();
    TID3v2Tag *tag = Root;
    const int major = tag->MajorVersion;
    Reader r(Stream);

    quint32 size = 0;
    // The size field differs by version: three bytes without flags in 2.2, four plain bytes in
    // 2.3, four bytes of seven bits in 2.4. The bytes 00 00 02 01 mean 513 in 2.3 but 257 in 2.4,
    // so a wrong version would lose the position of the next frame.
    if (major == 2) {
        size = r.be24();
    } else {
        size = major == 3 ? r.be32() : syncsafe(r.be32());
        frame->Flags = r.be16();
    }
    // A header cut off by the end of the data is not marked as an error. The caller's loop stops
    // by itself when it fails to read another id.
    if (!r.ok())
        return !tag->FError;
    // No frame can be larger than its tag, so a bigger size means the position or the data are
    // broken. FError is set on the root, which ends the walk through this list and through the
    // lists that enclose it.
    if (size > tag->Size) {
        DebugLog(QStringLiteral("[ID3v2] frame %1 declares %2 bytes, more than the tag")
                     .arg(FrameIDToText(frame->ID))
                     .arg(size));
        tag->FError = true;
        return false;
    }

    if (size > 0) {
        // Header extras are taken off the size; a size too small for them is a broken frame.
        auto takeExtra = [&](quint32 bytes) {
            // `size` is unsigned, so subtracting more than it holds would wrap to a huge content
            // length. Failing the reader instead is noticed by the check after the version
            // branches.
            if (size < bytes)
                r.fail();
            else
                size -= bytes;
        };
        auto takeByte = [&](quint8 &field) {
            field = r.u8();
            takeExtra(1);
        };
        if (major == 3) {
            frame->DecodeFlags3();
            // Version 2.3 has no such flag per frame, so the tag's flag applies to the frame.
            frame->Unsynchronised = tag->Unsynchronised;
            if (tag->FTagResynchronised) {
                // The bytes were already restored when the whole tag was resynchronised, so the
                // frame must not be processed again. FWasUnsynchronised still records how it was
                // stored.
                frame->Unsynchronised = false;
                frame->FWasUnsynchronised = true;
            }
            if (frame->Compressed) {
                frame->DataLengthIndicatorValue = syncsafe(r.be32());
                frame->DataLengthIndicator = true;
                takeExtra(4);
            }
            if (frame->Encrypted)
                takeByte(frame->EncryptionMethod);
            if (frame->GroupingIdentity)
                takeByte(frame->GroupIdentifier);
        } else if (major >= 4) {
            frame->DecodeFlags4();
            // Version 4 puts the group byte before the encryption method.
            if (frame->GroupingIdentity)
                takeByte(frame->GroupIdentifier);
            if (frame->Encrypted)
                takeByte(frame->EncryptionMethod);
            if (frame->DataLengthIndicator) {
                frame->DataLengthIndicatorValue = syncsafe(r.be32());
                takeExtra(4);
            }
        } else {
            frame->Unsynchronised = tag->Unsynchronised;
            if (tag->FTagResynchronised) {
                frame->Unsynchronised = false;
                frame->FWasUnsynchronised = true;
            }
        }
        if (!r.ok())
            return !tag->FError;
        frame->Size = size;

        const bool picture = FrameIDIs(frame->ID, major == 2 ? u"PIC" : u"APIC");
        // With cover art switched off the picture frame stays in the list with its Size, but its
        // Stream is empty. The seek is limited to the end so that a cut file does not fail here.
        // The id is still in its original form at this point, hence the test against "PIC" for
        // version 2.2.
        if (!tag->ParseCoverArts && picture) {
            Stream->seek(std::min(r.size(), r.pos() + qint64(size)));
        } else {
            frame->Stream = r.bytes(size);
            if (!r.ok()) {
                // The content runs past the end of the stream: nothing follows it.
                Stream->seek(r.size());
                if (major == 2)
                    Convertv2Tov3(FrameIndex);
                return !tag->FError;
            }
        }
    }

    // The conversion comes after the content has been read because a picture frame has its content
    // rebuilt along with its id.
    if (major == 2)
        Convertv2Tov3(FrameIndex);

    // Chapter frames begin with fields of their own, followed by ordinary frames up to the end of
    // the content. Both are parsed from a private buffer, so an error in them cannot move the
    // position in the outer stream.
    if (auto *chapter = dynamic_cast<TID3v2FrameWithSubFrames *>(frame);
        chapter && !chapter->Stream.isEmpty()) {
        FrameContent content(chapter->Stream);
        QIODevice *device = content.device();
        Reader cr(device);
        bool bigEndian = false;
        bool terminated = false;
        if (auto *chap = dynamic_cast<TID3v2FrameCHAP *>(chapter)) {
            // ReadEncodedString() and the Reader work on the same device, so the numbers are read
            // from directly behind the zero that ends the element id.
            chap->ElementID = ReadEncodedString(device, 0, bigEndian, terminated);
            chap->StartTime = cr.be32();
            chap->EndTime = cr.be32();
            chap->StartOffset = cr.be32();
            chap->EndOffset = cr.be32();
        } else if (auto *toc = dynamic_cast<TID3v2FrameCTOC *>(chapter)) {
            toc->ElementID = ReadEncodedString(device, 0, bigEndian, terminated);
            toc->CTOCFlags = cr.u8();
            const int count = cr.u8();
            // The count byte can claim up to 255 entries, and the loop also stops when the content
            // is used up.
            for (int i = 0; i < count && cr.ok() && !content.atEnd(); ++i)
                toc->ChildElementIDs.append(ReadEncodedString(device, 0, bigEndian, terminated));
        }
        // If the fixed fields were incomplete there can be no sub-frames behind them, and the
        // position would not be a frame boundary.
        if (cr.ok()) {
            while (!content.atEnd() && chapter->SubFrames->LoadFrame(device)) {
            }
        }
    }
    // A sub-frame sets the error flag on the shared root, so an oversized frame inside a chapter
    // makes this call return false as well.
    return !tag->FError;
}

bool TID3v2Frames::Convertv2Tov3(int FrameIndex)
{
    static const char *const table[][2] = {
        {"PIC", "APIC"}, {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"},
        {"ETC", "ETCO"}, {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"GP1", "GRP1"}, {"IPL", "TIPL"},
        {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"}, {"MVI", "MVIN"}, {"MVN", "MVNM"},
        {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
        {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCP", "TCMP"},
        {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
        {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"},
        {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
        {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"},
        {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TRN", "TRSN"},
        {"TRO", "TRSO"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"}, {"TSI", "TSIZ"},
        {"TSP", "TSOP"}, {"TSS", "TSSE"}, {"TST", "TSOT"}, {"TT1", "TIT1"}, {"TT2", "TIT2"},
        {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"},
        {"ULT", "USLT"}, {"WAF", "WOAF"}, {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"},
        {"WCP", "WCOP"}, {"WPB", "WPUB"}, {"WXX", "WXXX"},
    };
    if (FrameIndex < 0 || size_t(FrameIndex) >= Frames.size())
        return false;
    TID3v2Frame *frame = Frames[size_t(FrameIndex)].get();
    for (const auto &entry : table) {
        // The zero fourth byte is part of the match, because the first three letters alone would
        // also fit finished ids: "TALB" starts with "TAL". An id without an entry is left as it is
        // and the function returns false.
        if (std::memcmp(frame->ID.data(), entry[0], 3) == 0 && frame->ID[3] == 0) {
            std::memcpy(frame->ID.data(), entry[1], 4);
            if (std::strcmp(entry[0], "PIC") == 0 && !frame->Stream.isEmpty())
                Convertv2PICtoAPIC(FrameIndex);
            return true;
        }
    }
    return false;
}

// The two picture layouts differ in one field: version 2.2 stores a fixed three-letter format
// where the later versions store a zero-terminated MIME type. The parts are read in the old order
// here and written in the new order by SetUnicodeCoverPictureFromStream().
bool TID3v2Frames::Convertv2PICtoAPIC(int FrameIndex)
{
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame)
        return false;
    FrameContent content(frame->Stream);
    QIODevice *device = content.device();
    const int encoding = ReadTextEncoding(device);
    const QByteArray format = device->read(3);
    char type = 0;
    if (format.size() != 3 || device->read(&type, 1) != 1)
        return false;
    bool bigEndian = false;
    bool terminated = false;
    const QString description = ReadEncodedString(device, encoding, bigEndian, terminated);
    const QByteArray picture = device->readAll();

    QString mime;
    for (const char c : format)
        if (c != 0)
            mime.append(QChar(quint8(c)));
    // Upper case makes "jpg" and "JPG" alike. A format that is not in the list is kept as its
    // three letters and becomes the MIME text of the new frame.
    mime = mime.toUpper();
    if (mime == u"JPG")
        mime = QStringLiteral("image/jpeg");
    else if (mime == u"PNG")
        mime = QStringLiteral("image/png");
    else if (mime == u"GIF")
        mime = QStringLiteral("image/gif");
    else if (mime == u"BMP")
        mime = QStringLiteral("image/bmp");
    return SetUnicodeCoverPictureFromStream(FrameIndex, description, picture, mime, quint8(type));
}

// Replaces the frame's content with encoding byte, MIME type, zero, cover type, description,
// terminator and picture bytes, in this order. GetUnicodeCoverPictureStream() reads the same
// sequence, so the two must be changed together.
bool TID3v2Frames::SetUnicodeCoverPictureFromStream(int FrameIndex, const QString &Description,
                                                    const QByteArray &PictureStream,
                                                    const QString &MIMEType, quint8 CoverType)
{
    if (FrameIndex < 0 || size_t(FrameIndex) >= Frames.size())
        return false;
    QByteArray out;
    const QByteArray mime = platform::encodeAnsi(MIMEType);
    switch (Root->APICTextEncodingToWrite) {
    case ateUnicode: {
        // The mark FF FE announces little-endian UTF-16, so the loop writes the low byte of each
        // character first. The terminator is two zero bytes wide, whereas the MIME type in front
        // is a byte string with a single zero.
        out.append('\x01').append(mime).append('\0').append(char(CoverType)).append("\xFF\xFE");
        for (const QChar c : Description) {
            out.append(char(c.unicode() & 0xff));
            out.append(char(c.unicode() >> 8));
        }
        out.append(2, '\0');
        break;
    }
    case ateUTF8:
        out.append('\x03').append(mime).append('\0').append(char(CoverType));
        out.append(Description.toUtf8()).append('\0');
        break;
    case ateANSI:
        out.append('\0').append(mime).append('\0').append(char(CoverType));
        out.append(platform::encodeAnsi(Description)).append('\0');
        break;
    }
    out.append(PictureStream);
    Frames[size_t(FrameIndex)]->Stream = out;
    return true;
}

// Returns the position of the first frame with this id, or -1. Later frames with the same id can
// be reached by index.
int TID3v2Frames::FrameExists(const TFrameID &FrameID) const
{
    for (size_t i = 0; i < Frames.size(); ++i)
        if (Frames[i]->ID == FrameID)
            return int(i);
    return -1;
}

int TID3v2Frames::FrameTypeCount(const TFrameID &FrameID) const
{
    return int(std::count_if(Frames.begin(), Frames.end(),
                             [&](const auto &frame) { return frame->ID == FrameID; }));
}

int TID3v2Frames::FrameTypeCount(const QString &FrameID) const
{
    return FrameTypeCount(TextToFrameID(FrameID));
}

bool TID3v2Frames::DeleteFrame(int FrameIndex)
{
    return tagio::eraseOwned(Frames, FrameIndex);
}

bool TID3v2Frames::DeleteFrame(const TFrameID &FrameID)
{
    // The lookup finds the first match, so repeated frames with one id take one call each.
    return DeleteFrame(FrameExists(FrameID));
}

bool TID3v2Frames::DeleteFrame(const QString &FrameID)
{
    return DeleteFrame(TextToFrameID(FrameID));
}

void TID3v2Frames::DeleteAllFrames()
{
    Frames.clear();
    // The memory of a tag with many frames is given back before the usual room for 1024 entries is
    // reserved again, so a reused object does not stay at its largest size.
    Frames.shrink_to_fit();
    Frames.reserve(1024);
}

// ---------------------------------------------------------------------------
// Content accessors

QString TID3v2Frames::GetUnicodeText(int FrameIndex, bool ReturnNativeText) const
{
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return {};
    FrameContent content(frame->Stream);
    int encoding = ReadTextEncoding(content.device());
    // When native text is asked for, a UTF-8 frame is decoded with the ANSI code page instead.
    // Other encodings are unaffected.
    if (ReturnNativeText && encoding == 3)
        encoding = kEncodingAnsi;
    // The byte order is declared outside the loop, so a mark at the first value also holds for
    // later values that have none.
    bool bigEndian = false;
    QString result;
    for (;;) {
        bool terminated = false;
        result += ReadEncodedString(content.device(), encoding, bigEndian, terminated);
        // A frame may hold several values separated by zeros: "A", zero, "B" gives "A", a line
        // break and "B". A zero at the very end closes the last value and adds no empty line.
        if (!terminated || content.atEnd())
            break;
        result += QStringLiteral("\r\n");
    }
    return Root && Root->TrimText ? TrimLow(result) : result;
}

QString TID3v2Frames::GetUnicodeText(const QString &FrameID) const
{
    // A missing frame gives -1 and therefore an empty string.
    return GetUnicodeText(FrameExists(TextToFrameID(FrameID)));
}

bool TID3v2Frames::GetUnicodeTextMultiple(int FrameIndex, QStringList &List) const
{
    const QString text = GetUnicodeText(FrameIndex, false);
    // The values were joined with line breaks and are split again here, so a line break inside one
    // value also starts a new entry.
    setListText(List, text);
    return !List.isEmpty();
}

QString TID3v2Frames::GetURL(int FrameIndex) const
{
    return GetUnicodeText(FrameIndex, false);
}

QString TID3v2Frames::GetUnicodeUserDefinedTextInformation(int FrameIndex,
                                                           QString &Description) const
{
    Description.clear();
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return {};
    DescribedContent content(frame->Stream);
    Description = content.description;
    QString result;
    // The first test looks at the description. If it ran to the end of the content without a
    // terminator, there is no value and the result stays empty. After that the flag belongs to the
    // value just read.
    while (content.terminated && !content.content.atEnd()) {
        result += content.readValue(content.encoding);
        if (content.terminated && !content.content.atEnd())
            result += QStringLiteral("\r\n");
    }
    return Root && Root->TrimText ? TrimLow(result) : result;
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(int FrameIndex,
                                                                QString &Description,
                                                                QStringList &List) const
{
    setListText(List, GetUnicodeUserDefinedTextInformation(FrameIndex, Description));
    return !List.isEmpty();
}

QString TID3v2Frames::GetUnicodeContent(int FrameIndex, TLanguageID &LanguageID,
                                        QString &Description) const
{
    // The outputs get their defaults before the first return, so a missing or broken frame yields
    // three spaces and an empty description instead of values from an earlier call.
    LanguageID = {' ', ' ', ' '};
    Description.clear();
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return {};
    FrameContent content(frame->Stream);
    const int encoding = ReadTextEncoding(content.device());
    const QByteArray language = content.device()->read(3);
    if (language.size() != 3)
        return {};
    std::memcpy(LanguageID.data(), language.constData(), 3);
    bool bigEndian = false;
    bool terminated = false;
    Description = ReadEncodedString(content.device(), encoding, bigEndian, terminated);
    // Reading starts directly behind the description, with the byte order found there as the
    // default. One string is read, and anything after its terminator is ignored.
    return ReadEncodedString(content.device(), encoding, bigEndian, terminated);
}

bool TID3v2Frames::GetUnicodeCoverPictureStream(int FrameIndex, QByteArray &PictureStream,
                                                QString &MIMEType, QString &Description,
                                                int &CoverType) const
{
    MIMEType.clear();
    Description.clear();
    CoverType = 0;
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return false;
    FrameContent content(frame->Stream);
    QIODevice *device = content.device();
    const int encoding = ReadTextEncoding(device);
    bool bigEndian = false;
    bool terminated = false;
    // The MIME type is a plain byte string whatever the encoding byte says, since that byte
    // applies to the description alone. Reading it as UTF-16 would swallow the cover type and the
    // description.
    MIMEType = ReadEncodedString(device, 0, bigEndian, terminated);
    char type = 0;
    if (device->read(&type, 1) != 1)
        return false;
    CoverType = quint8(type);
    bool descriptionBigEndian = false;
    Description = ReadEncodedString(device, encoding, descriptionBigEndian, terminated);
    // The picture's bytes are the rest of the frame: they share the frame's memory.
    PictureStream = tagio::sharedTail(frame->Stream, device->pos());
    return true;
}

QString TID3v2Frames::GetUnicodeUserDefinedURLLink(int FrameIndex, QString &Description) const
{
    Description.clear();
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return {};
    DescribedContent content(frame->Stream);
    Description = content.description;
    // The link is plain text even when the description is UTF-16, hence the fixed encoding 0.
    return content.readValue(0);
}

bool TID3v2Frames::GetPopularimeter(int FrameIndex, QString &Email, quint8 &Rating,
                                    qint32 &PlayCounter) const
{
    Email.clear();
    Rating = 0;
    PlayCounter = 0;
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return false;
    FrameContent content(frame->Stream);
    bool bigEndian = false;
    bool terminated = false;
    Email = ReadEncodedString(content.device(), 0, bigEndian, terminated);
    char rating = 0;
    if (content.device()->read(&rating, 1) != 1)
        return false;
    Rating = quint8(rating);
    quint32 counter = 0;
    // The counter has no fixed width, so the bytes left over are shifted in from the high end: 01
    // 00 gives 256. No bytes give 0, and beyond four bytes the lowest 32 bits remain.
    for (const char c : content.device()->readAll())
        counter = (counter << 8) | quint8(c);
    PlayCounter = qint32(counter);
    return content.atEnd();
}

quint32 TID3v2Frames::GetPlayCount(int FrameIndex) const
{
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame)
        return 0;
    quint32 count = 0;
    // The whole content is one big-endian number without an encoding byte, so the bytes 00 00 01
    // 2C give 300.
    for (const char c : frame->Stream)
        count = (count << 8) | quint8(c);
    return count;
}

QString TID3v2Frames::GetUnicodeListFrameText(int FrameIndex) const
{
    const TID3v2Frame *frame = frameAt(FrameIndex);
    if (!frame || frame->Stream.isEmpty())
        return {};
    FrameContent content(frame->Stream);
    const int encoding = ReadTextEncoding(content.device());
    bool bigEndian = false;
    QString result;
    // Names and values alternate as zero-terminated strings, and the flag chooses the separator.
    // "producer", "Ann", "mixer", "Bob" become the line "producer=Ann" and the line "mixer=Bob".
    bool nameNext = true;
    for (;;) {
        bool terminated = false;
        result += ReadEncodedString(content.device(), encoding, bigEndian, terminated);
        if (!terminated || content.atEnd())
            break;
        result += nameNext ? QStringLiteral("=") : QStringLiteral("\r\n");
        nameNext = !nameNext;
    }
    return Root && Root->TrimText ? TrimLow(result) : result;
}

bool TID3v2Frames::GetUnicodeListFrame(int FrameIndex, QStringList &List) const
{
    setListText(List, GetUnicodeListFrameText(FrameIndex));
    return !List.isEmpty();
}

// ---------------------------------------------------------------------------
// The tag

TID3v2Tag::TID3v2Tag()
    : TID3v2Frames(this), ExtendedHeader3(std::make_unique<TID3v2ExtendedHeader3>()),
      ExtendedHeader4(std::make_unique<TID3v2ExtendedHeader4>()),
      DSFInfo(std::make_unique<TDSFInfo>()), DFFInfo(std::make_unique<TDFFInfo>())
{
    // Clear() uses DSFInfo and DFFInfo, so both must already exist from the initialiser list. The
    // settings are assigned afterwards, and Clear() itself does not reset them, which lets them
    // survive later loads.
    Clear();
    const TID3v2Defaults &d = ID3v2TagDefaults;
    ParseAudioAttributes = d.ParseAudioAttributes;
    ParseCoverArts = true;
    TrimText = d.TrimText;
    AutoRemoveUnsynchronisation = d.AutoRemoveUnsynchronisation;
    BeginningSearchLength = d.BeginningSearchLength;
    MPEGSearchLength = d.MPEGSearchLength;
    UseTLENForPlaytime = false;
    APICTextEncodingToWrite = d.APICTextEncodingToWrite;
    PreserveFileDateTime = d.PreserveFileDateTime;
    WriteVersion = d.WriteVersion;
}

TID3v2Tag::~TID3v2Tag() = default;

void TID3v2Tag::Clear()
{
    DeleteAllFrames();
    SourceFileName.clear();
    Loaded = false;
    MajorVersion = 3;
    MinorVersion = 0;
    Flags = 0;
    Unsynchronised = false;
    Compressed = false;
    ExtendedHeader = false;
    Experimental = false;
    FooterPresent = false;
    FWasUnsynchronised = false;
    FTagResynchronised = false;
    Size = 0;
    CodedSize = 0;
    PaddingSize = 0;
    PaddingToWrite = 4096;
    FPosition = 0;
    FError = false;
    // Fresh objects are made instead of resetting fields one by one, so pointers taken from the
    // old extended headers end here.
    ExtendedHeader3 = std::make_unique<TID3v2ExtendedHeader3>();
    ExtendedHeader4 = std::make_unique<TID3v2ExtendedHeader4>();
    clearAudioFields();
}

void TID3v2Tag::clearAudioFields()
{
    FFileSize = 0;
    FSourceFileType = sftUnknown;
    FPlayTime = 0;
    FSampleCount = 0;
    FBitRate = 0;
    APEv2TagSize = 0;
    MPEGInfo = TMPEGHeader();
    WAVInfo = TWaveFmt();
    AIFFInfo = TAIFFInformation();
    // Unlike the extended headers, these two objects are kept and emptied, so pointers to them
    // remain valid for the life of the tag.
    DSFInfo->Clear();
    DFFInfo->ResetData();
}

// Expects the stream at the letters "ID3" and leaves it somewhere at or behind the frames that
// were read. Success means that the header was valid. A frame that ends the walk early does not
// undo it, and the frames before it are kept.
int TID3v2Tag::LoadTagFromStream(QIODevice *Stream)
{
    Reader r(Stream);
    if (!r.is("ID3", 3))
        return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    MajorVersion = r.u8();
    MinorVersion = r.u8();
    if (!r.ok())
        return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    if (MajorVersion > 4 || MajorVersion < 2)
        return ID3V2LIBRARY_ERROR_NOT_SUPPORTED_VERSION;
    Flags = r.u8();
    Unsynchronised = Flags & 0x80;
    // The same bit means compression in version 2.2 and an extended header from 2.3 on, so the
    // version has to be known before the flags are read.
    if (MajorVersion == 2) {
        Compressed = Flags & 0x40;
    } else {
        ExtendedHeader = Flags & 0x40;
        Experimental = Flags & 0x20;
        FooterPresent = Flags & 0x10;
    }
    CodedSize = r.be32();
    if (!r.ok())
        return ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    // The coded size leaves out the 10-byte header while Size includes it. FPosition + Size is
    // therefore the first byte behind the tag's counted data.
    Size = syncsafe(CodedSize) + 10;
    FPosition = r.pos() - 10;

    if (Unsynchronised && MajorVersion < 4) {
        // Before 2.4 the frame headers are unsynchronised along with their
        // contents, and the frame sizes count the resynchronised bytes: the tag
        // is resynchronised as a whole before it is split into frames.
        const QByteArray stored = Stream->read(std::min<qint64>(Size - 10, r.remaining()));
        QBuffer body;
        body.setData(resynchronised(stored));
        body.open(QIODevice::ReadOnly);
        FTagResynchronised = true;
        if (ExtendedHeader)
            readExtendedHeader(&body);
        while (body.pos() < body.size()) {
            if (!LoadFrame(&body))
                break;
        }
        // The frames were read from a copy, so the real stream is moved behind the tag here, or to
        // its end when the tag claims more than there is.
        Stream->seek(std::min(FPosition + qint64(Size), r.size()));
    } else {
        if (ExtendedHeader)
            readExtendedHeader(Stream);
        const qint64 end = FPosition + Size;
        // Three things end the walk: the declared end of the tag, bytes that are no frame id, such
        // as padding, and an error flagged by a frame.
        while (Stream->pos() < end) {
            if (!LoadFrame(Stream))
                break;
        }
    }
    Loaded = true;
    return ID3V2LIBRARY_SUCCESS;
}

void TID3v2Tag::readExtendedHeader(QIODevice *Stream)
{
    Reader r(Stream);
    const qint64 at = r.pos();
    // A real extended header starts with a small size such as 00 00 00 06, and those bytes are no
    // id characters. Four valid id characters therefore mean that the first frame already starts
    // here.
    if (isValidId(Stream->read(4), 4)) {
        // The flag was wrong: a frame follows the header directly.
        ExtendedHeader = false;
        Stream->seek(at);
        return;
    }
    Stream->seek(at);
    if (MajorVersion == 3) {
        auto &h = *ExtendedHeader3;
        h.CodedSize = r.be32();
        h.Size = syncsafe(h.CodedSize);
        h.Flags = r.be16();
        h.CRCPresent = h.Flags & 0x8000;
        // The size counts the two flag bytes just read, so the data are shorter by 2. The test
        // keeps the unsigned subtraction from wrapping.
        if (r.ok() && h.Size >= 2)
            h.Data = r.bytes(h.Size - 2);
        if (r.ok() && Unsynchronised && !FTagResynchronised)
            h.Data = resynchronised(h.Data);
    } else if (MajorVersion == 4) {
        auto &h = *ExtendedHeader4;
        h.CodedSize = r.be32();
        h.Size = syncsafe(h.CodedSize);
        h.FlagBytes = r.u8();
        h.Flags = r.u8();
        h.TagIsAnUpdate = h.Flags & 0x40;
        h.CRCPresent = h.Flags & 0x20;
        h.TagRestrictions = h.Flags & 0x10;
        // The optional parts follow in the order update, CRC, restrictions, each led by its own
        // length byte. The update part is read just to move past it. Changing the order would take
        // one part's length from another part's data.
        h.ExtendedFlagsDataSize = (h.CRCPresent ? 5 : 0) + (h.TagRestrictions ? 1 : 0);
        if (h.TagIsAnUpdate)
            r.bytes(r.u8());
        if (h.CRCPresent)
            h.ExtendedFlagsData.append(r.bytes(r.u8()));
        if (h.TagRestrictions)
            h.ExtendedFlagsData.append(r.bytes(r.u8()));
    }
}

bool TID3v2Tag::RemoveUnsynchronisationOnAllFrames()
{
    if (MajorVersion < 4) {
        // A tag resynchronised as a whole at load has nothing left to undo.
        if (Unsynchronised && !FTagResynchronised)
            for (auto &frame : Frames)
                frame->RemoveUnsynchronisation();
    } else {
        // In version 2.4 the flag belongs to the single frame, so frames without it are left
        // alone. Running this again changes nothing, because a processed frame has its flag
        // cleared.
        for (auto &frame : Frames)
            if (frame->Unsynchronised)
                frame->RemoveUnsynchronisation();
    }
    Unsynchronised = false;
    return true;
}

bool TID3v2Tag::DeCompressAllFrames()
{
    // One budget for the whole tag: a few kilobytes of zlib data can claim
    // gigabytes, and a tag may hold any number of compressed frames.
    qsizetype budget = kMaxInflatedSize;
    for (auto &frame : Frames) {
        if (!frame->Compressed)
            continue;
        // After a frame of 40 MiB, 24 MiB are left for the rest of the tag. A frame that fails
        // uses nothing of the budget and does not stop the others. Frames that are still
        // unsynchronised should be restored first, since the inserted zeros would spoil the zlib
        // data.
        if (frame->DeCompress(budget))
            budget -= frame->Stream.size();
        else
            DebugLog(QStringLiteral("[ID3v2] frame %1 could not be inflated; kept as stored")
                         .arg(FrameIDToText(frame->ID)));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Host files

namespace {

// Where a container keeps its ID3v2 tag (the chunk's data), if it has one.
std::optional<qint64> findRiffTag(QIODevice *s, qint64 base, bool rf64)
{
    Reader r(s);
    // The walk begins behind the four-letter signature and the 32-bit file size.
    if (!r.seek(base + 8) || !r.is("WAVE"))
        return std::nullopt;
    quint64 ds64DataSize = 0;
    while (r.ok() && r.remaining() > 8) {
        const QByteArray id = r.bytes(4);
        const quint32 size = r.le32();
        const qint64 data = r.pos();
        if (!r.ok())
            break;
        // Writers name the chunk "id3 " or "ID3 "; the case of the letters is no part of it.
        if (id.compare("id3 ", Qt::CaseInsensitive) == 0 || id == "ID32")
            return data;
        quint64 skip = size;
        // RF64 files keep their 64-bit sizes in the "ds64" chunk, and the "data" chunk then
        // carries 0xFFFFFFFF as a marker. The real length must be remembered here, otherwise the
        // walk could not get past the audio to a tag stored behind it.
        if (rf64 && id == "ds64") {
            r.le64(); // RIFF size
            ds64DataSize = r.le64();
        }
        if (rf64 && id == "data" && size == 0xFFFFFFFFu)
            skip = ds64DataSize;
        // Chunks start at even offsets, so an odd size is followed by one filler byte: a 7-byte
        // chunk moves the walk on by 8.
        skip += skip & 1;
        // Reading the "ds64" fields has moved the position, so the skip is measured from the start
        // of the chunk's data again.
        if (!r.seek(data) || !r.skip(skip))
            break;
    }
    return std::nullopt;
}

std::optional<qint64> findAiffTag(QIODevice *s, qint64 base)
{
    Reader r(s);
    if (!r.seek(base + 8))
        return std::nullopt;
    const QByteArray type = r.bytes(4);
    if (type != "AIFF" && type != "AIFC")
        return std::nullopt;
    while (r.ok() && r.remaining() > 8) {
        const QByteArray id = r.bytes(4);
        const quint32 size = r.be32();
        if (!r.ok())
            break;
        if (id.compare("ID3 ", Qt::CaseInsensitive) == 0)
            return r.pos();
        // The sum is made in 64 bits, so a size of 0xFFFFFFFF plus its filler byte does not wrap
        // to 0. A skip past the end fails the reader and ends the loop.
        r.skip(quint64(size) + (size & 1));
    }
    return std::nullopt;
}

std::optional<qint64> findDsfTag(QIODevice *s, qint64 base)
{
    Reader r(s);
    if (!r.seek(base + 20))
        return std::nullopt;
    const quint64 offset = r.le64();
    // The header holds a direct offset to the tag, counted from the start of the DSF data, and 0
    // means there is none. The comparison with the remaining size comes before the cast to a
    // signed position.
    if (!r.ok() || offset == 0 || offset >= quint64(r.size() - base))
        return std::nullopt;
    const qint64 place = base + qint64(offset);
    s->seek(place);
    if (ID3v2TagSizeAt(s) == 0)
        return std::nullopt;
    return place;
}

std::optional<qint64> findDffTag(QIODevice *s, qint64 base)
{
    Reader r(s);
    if (!r.seek(base + 4))
        return std::nullopt;
    const quint64 formSize = r.be64();
    if (!r.ok() || !r.seek(base + 16))
        return std::nullopt;
    // The form size does not count its own 12-byte prefix of signature and size field. Limiting it
    // to the stream size first keeps the addition from overflowing.
    const quint64 end = std::min<quint64>(formSize, quint64(r.size())) + 12;
    while (r.ok() && quint64(r.pos() - base) < end) {
        const QByteArray id = r.bytes(4);
        const quint64 size = r.be64();
        if (!r.ok())
            break;
        if (id == "ID3 ")
            return r.pos();
        // Sizes have 64 bits here, so adding the filler byte to the largest value would wrap to 0.
        // Comparing with what remains first rules that out.
        if (size > quint64(r.remaining()))
            break;
        r.skip(size + (size & 1));
    }
    return std::nullopt;
}

// Walks chunks with 32-bit sizes from the reader's position to the first with `wanted`
// id; the reader then stands at that chunk's data and its size is returned.
std::optional<quint32> walkToChunk(Reader &r, const char *wanted, bool bigEndian, qint64 end)
{
    // The walk ends at `end` or when no more than a bare chunk header is left. The returned size
    // is the one in the file and is not checked against the stream, so the data may be shorter.
    while (r.ok() && r.pos() < end && r.remaining() > 8) {
        const QByteArray id = r.bytes(4);
        const quint32 size = bigEndian ? r.be32() : r.le32();
        if (!r.ok())
            break;
        if (id == wanted)
            return size;
        r.skip(quint64(size) + (size & 1));
    }
    return std::nullopt;
}

} // namespace

quint32 TDSFInfo::BitRate() const
{
    if (PlayTime <= 0)
        return 0;
    // Bits divided by 8 and by the time give bytes per second, and dividing by 125 gives kbit/s.
    // Two channels of 1-bit samples at 2822400 Hz come to 705600 bytes per second, which is 5644.8
    // and rounds to 5645.
    return quint32(std::nearbyint(double(ChannelNumber) * double(SampleCount) *
                                  double(BitsPerSample) / 8.0 / PlayTime / 125.0));
}

bool TDFFInfo::LoadFromStream(QIODevice *Stream)
{
    const qint64 keep = Stream->pos();
    Reader r(Stream);
    r.seek(0);
    // The form is looked for behind a tag at the very start of the stream, if there is one, and
    // not at the current position. That position is restored on both ways out.
    const qint64 origin = ID3v2TagSizeAt(Stream);
    r.seek(origin);
    const bool isDff = r.is("FRM8") && r.skip(8) && r.is("DSD ");
    if (!isDff) {
        Stream->seek(keep);
        return false;
    }
    // Up to eight top-level chunks are visited, and an unknown id ends the walk. The function
    // still returns true then, because the form itself was recognised.
    for (int chunk = 0; chunk < 8 && r.ok(); ++chunk) {
        const QByteArray id = r.bytes(4);
        const quint64 size = r.be64();
        const qint64 data = r.pos();
        if (!r.ok())
            break;
        // Sound chunks are read by their size field alone, so one that runs past
        // the end of a cut file still counts; the walk ends after it.
        const quint64 padded = size + (size & 1);
        const bool last = size >= quint64(r.remaining());
        // The sum is used when the chunk ends before the stream does, so the cast cannot overflow,
        // and `padded` is not used for a size near the 64-bit maximum.
        const qint64 next = last ? r.size() : data + qint64(padded);
        if (id == "FVER") {
            const QByteArray v = r.bytes(4);
            if (v.size() == 4 && v.at(0) == 1 && (v.at(1) == 0 || (v.at(1) >= 3 && v.at(1) <= 5)))
                FormatVersion = QStringLiteral("1.%1").arg(int(v.at(1)));
        } else if (id == "PROP") {
            QBuffer prop;
            prop.setData(r.bytes(qint64(size)));
            prop.open(QIODevice::ReadOnly);
            Reader p(&prop);
            if (p.is("SND ")) {
                // The property chunk supplies SampleRate and ChannelNumber, which the sound chunks
                // below need, so it has to come before them in the file. An unknown sub-chunk ends
                // the list, while "ABSS" is passed over.
                for (int sub = 0; sub < 5 && p.ok(); ++sub) {
                    const QByteArray subId = p.bytes(4);
                    const quint64 subSize = p.be64();
                    const qint64 subData = p.pos();
                    if (!p.ok())
                        break;
                    if (subId == "FS  ") {
                        SampleRate = p.be32();
                    } else if (subId == "CHNL") {
                        ChannelNumber = p.be16();
                    } else if (subId == "CMPR") {
                        const QByteArray type = p.bytes(4);
                        if (type == "DSD ")
                            CompressionName = QStringLiteral("Not Compressed");
                        else if (type == "DST ")
                            CompressionName = QStringLiteral("DST Encoded");
                    } else if (subId != "ABSS") {
                        break;
                    }
                    // The fields above read a part of the sub-chunk, so the step to the next one
                    // starts from its data again.
                    if (!p.seek(subData) || !p.skip(subSize + (subSize & 1)))
                        break;
                }
            }
        } else if (id == "DSD ") {
            SoundDataLength = size;
            if (SampleRate > 0 && ChannelNumber > 0) {
                // With two channels, 4 * bytes / rate is the time in seconds. 1764000 bytes at
                // 2822400 Hz give 2.5, cut to 2 seconds and therefore 5644800 samples. Other
                // channel counts use the exact number of bits per channel.
                if (ChannelNumber == 2) {
                    // Whole seconds only, as the stereo files of this format are counted.
                    SampleCount = quint64(std::trunc(4.0 * double(SoundDataLength) / SampleRate)) *
                                  SampleRate;
                } else {
                    SampleCount = SoundDataLength * 8 / ChannelNumber;
                }
                PlayTime = double(SampleCount) / SampleRate;
                if (PlayTime > 0)
                    BitRate = quint32(std::nearbyint(double(SampleCount) * ChannelNumber / 8.0 /
                                                     PlayTime / 125.0));
                Ratio = 1;
            }
        } else if (id == "DST ") {
            SoundDataLength = size;
            // Compressed sound does not tell its length by its size, so the time comes from the
            // frame information chunk in front of it: 750 frames at 75 per second are 10 seconds.
            // The 8 bytes skipped are that chunk's own size.
            if (r.is("FRTE")) {
                r.skip(8);
                DSTFramesCount = r.be32();
                DSTFramesRate = r.be16();
                if (r.ok() && DSTFramesRate > 0) {
                    PlayTime = double(DSTFramesCount) / DSTFramesRate;
                    SampleCount = quint64(std::nearbyint(PlayTime * SampleRate));
                    if (PlayTime > 0)
                        BitRate = quint32(std::nearbyint(double(SampleCount) * ChannelNumber / 8.0 /
                                                         PlayTime / 125.0));
                    // The ratio compares the stored bytes with the bytes the same samples would
                    // take at one bit each. It is 0 when the channel count or sample count is
                    // unknown.
                    const double uncompressed = ChannelNumber / 8.0 * double(SampleCount);
                    Ratio = uncompressed > 0 ? double(SoundDataLength) / uncompressed : 0;
                }
            }
        } else if (id != "DSTI" && id != "COMT" && id != "DIIN" && id != "MANF" && id != "ID3 ") {
            break;
        }
        if (last)
            break;
        r.seek(next);
    }
    Stream->seek(keep);
    return true;
}

void TID3v2Tag::readRiffFormat(QIODevice *Stream, qint64 base)
{
    WAVInfo = TWaveFmt();
    const qint64 keep = Stream->pos();
    Reader r(Stream);
    r.seek(base);
    const bool rf64 = r.bytes(4) == "RF64";
    r.le32();
    if (!r.is("WAVE")) {
        Stream->seek(keep);
        return;
    }
    if (rf64) {
        // The "ds64" chunk is looked for directly behind "WAVE". If another chunk stands there the
        // reader goes back, so that the search for the format chunk does not miss it.
        const qint64 at = r.pos();
        if (r.is("ds64")) {
            const quint32 size = r.le32();
            r.le64(); // RIFF size
            r.le64(); // data size
            const quint64 samples = r.le64();
            if (r.ok())
                FSampleCount = qint64(std::min<quint64>(samples, quint64(INT64_MAX)));
            // The walk is set back to the chunk's data and then skips its full size, because the
            // chunk can be longer than the three numbers read from it.
            r.seek(at + 8);
            r.skip(quint64(size) + (size & 1));
        } else {
            r.seek(at);
        }
    }
    const qint64 end = r.size();
    if (walkToChunk(r, "fmt ", false, end)) {
        // The block is read from the size field on, 4 bytes before the chunk's data, so the
        // offsets below are 4 higher than those within the chunk.
        const qint64 sizeField = r.pos() - 4;
        Stream->seek(sizeField);
        QByteArray fmt = Stream->read(44);
        // A format chunk cut short by the end of the file reads as zeros.
        fmt.append(44 - fmt.size(), '\0');
        const auto *p = reinterpret_cast<const uchar *>(fmt.constData());
        WAVInfo.fmtSize = qFromLittleEndian<quint32>(p);
        WAVInfo.FormatTag = qFromLittleEndian<quint16>(p + 4);
        WAVInfo.Channels = qFromLittleEndian<quint16>(p + 6);
        WAVInfo.SamplesPerSec = qFromLittleEndian<quint32>(p + 8);
        WAVInfo.AvgBytesPerSec = qFromLittleEndian<quint32>(p + 12);
        WAVInfo.BlockAlign = qFromLittleEndian<quint16>(p + 16);
        WAVInfo.BitsPerSample = qFromLittleEndian<quint16>(p + 18);
        // The extra fields exist for the extensible format alone. In a plain format chunk those
        // bytes would belong to the next chunk.
        if (WAVInfo.FormatTag == 0xFFFE) {
            WAVInfo.cbSize = qFromLittleEndian<quint16>(p + 20);
            WAVInfo.ValidBitsPerSample = qFromLittleEndian<quint16>(p + 22);
            WAVInfo.ChannelMask = qFromLittleEndian<quint32>(p + 24);
            std::memcpy(WAVInfo.SubFormat.data(), p + 28, 16);
        }
        r.seek(sizeField + 4);
        r.skip(quint64(WAVInfo.fmtSize) + (WAVInfo.fmtSize & 1));
        // An RF64 file got its sample count from "ds64", and the 32-bit size of its data chunk may
        // be just a marker, so that count is kept. Otherwise 176400 bytes with 4 bytes per block
        // give 44100 samples.
        if (const auto dataSize = walkToChunk(r, "data", false, end); dataSize && !rf64)
            FSampleCount = WAVInfo.BlockAlign ? *dataSize / WAVInfo.BlockAlign : 0;
    }
    // A format without a rate gives no play time rather than a division by zero.
    FPlayTime = WAVInfo.SamplesPerSec ? double(FSampleCount) / WAVInfo.SamplesPerSec : 0;
    FBitRate = qint32(WAVInfo.AvgBytesPerSec / 125);
    Stream->seek(keep);
}

void TID3v2Tag::readAiffCommon(QIODevice *Stream, qint64 base)
{
    const qint64 keep = Stream->pos();
    Reader r(Stream);
    r.seek(base);
    const bool form = r.is("FORM");
    const quint32 formSize = r.be32();
    const QByteArray type = r.bytes(4);
    if (!form || (type != "AIFF" && type != "AIFC")) {
        Stream->seek(keep);
        return;
    }
    const bool aifc = type == "AIFC";
    // The form size counts from the form type on, 8 bytes into the file.
    const qint64 end = base + 8 + qint64(formSize);
    if (walkToChunk(r, "COMM", true, end)) {
        AIFFInfo.Channels = r.be16();
        AIFFInfo.SampleFrames = r.be32();
        AIFFInfo.SampleSize = r.be16();
        // The sample rate is an 80-bit floating-point number, hence ten bytes and a conversion of
        // its own.
        const QByteArray rate = r.bytes(10);
        if (rate.size() == 10)
            AIFFInfo.SampleRate = ExtendedToDouble(TExtendedX87::fromBigEndian(rate.constData()));
        if (aifc) {
            const QByteArray id = r.bytes(4);
            for (const char c : id)
                AIFFInfo.CompressionID.append(QChar(quint8(c)));
            // The name of the compression has its length in the byte in front of it.
            const QByteArray name = r.bytes(r.u8());
            AIFFInfo.Compression = platform::decodeAnsi(name);
        }
    }
    // The sound chunk may stand before or after "COMM", so a new reader starts over at the first
    // chunk. A fresh one is also needed because the first may have failed at the end of the file.
    Reader again(Stream);
    again.seek(base + 12);
    const quint32 soundSize = walkToChunk(again, "SSND", true, end).value_or(0);
    const double rate = AIFFInfo.SampleRate;
    // The rate comes from a floating-point field that can hold infinity or no number at all, so
    // both are excluded before the division. Without a play time the bit rate stays 0 too.
    FPlayTime = rate > 0 && std::isfinite(rate) ? AIFFInfo.SampleFrames / rate : 0;
    FBitRate = FPlayTime > 0 ? qint32(std::floor(soundSize / (FPlayTime * 125) + 0.5)) : 0;
    Stream->seek(keep);
}

void TID3v2Tag::readDsfFormat(QIODevice *Stream, qint64 base)
{
    const qint64 keep = Stream->pos();
    Reader r(Stream);
    r.seek(base + 4);
    quint64 dsdSize = r.le64();
    dsdSize += dsdSize & 1;
    // The size of the first chunk includes its own header, so the format chunk starts at base plus
    // that size: with a size of 28 it starts 28 bytes in. The comparison comes before the cast to
    // a signed position.
    if (r.ok() && dsdSize < quint64(r.size()) && r.seek(base + qint64(dsdSize)) && r.is("fmt ")) {
        r.skip(8);
        TDSFInfo &info = *DSFInfo;
        info.FormatVersion = r.le32();
        info.FormatID = r.le32();
        const quint32 channelType = r.le32();
        // The number is checked before it becomes an enumerator, so values outside 1 to 7 are
        // reported as unknown.
        info.ChannelType =
            channelType >= 1 && channelType <= 7 ? TDSFChannelType(channelType) : dsfctUnknown;
        info.ChannelNumber = r.le32();
        info.SamplingFrequency = r.le32();
        info.BitsPerSample = r.le32();
        info.SampleCount = r.le64();
        info.BlockSizePerChannel = r.le32();
        info.PlayTime =
            info.SamplingFrequency ? double(info.SampleCount) / info.SamplingFrequency : 0;
        FPlayTime = info.PlayTime;
        FSampleCount = qint64(std::min<quint64>(info.SampleCount, quint64(INT64_MAX)));
        FBitRate = qint32(info.BitRate());
    }
    Stream->seek(keep);
}

int TID3v2Tag::LoadFromFile(const QString &FileName, bool Buffered)
{
    Clear();
    Loaded = false;
    return tagio::loadNamedFile(*this, FileName, ID3V2LIBRARY_ERROR_OPENING_FILE, Buffered);
}

int TID3v2Tag::LoadFromOpenFile(QIODevice &File, const QString &FileName, bool Buffered)
{
    Clear();
    Loaded = false;
    if (!File.seek(0))
        return ID3V2LIBRARY_ERROR_OPENING_FILE;
    const int result = LoadFromStream(&File, Buffered);
    // Codes below this one still leave a usable object, for example one with audio data but no
    // tag. PlayTime() needs the name to open the file again for its ID3v1 tag. LoadFromStream()
    // sets no name.
    if (result < ID3V2LIBRARY_ERROR_OPENING_FILE)
        SourceFileName = FileName;
    return result;
}

int TID3v2Tag::LoadFromStream(QIODevice *Stream, bool Buffered)
{
    Loaded = false;
    // These checks come before Clear(), so a null or closed stream resets Loaded but leaves the
    // earlier frames in place.
    if (!Stream || !Stream->isOpen())
        return ID3V2LIBRARY_ERROR_OPENING_FILE;
    std::unique_ptr<TBufferedStream> buffer;
    QIODevice *s = Stream;
    if (Buffered) {
        buffer = std::make_unique<TBufferedStream>(Stream);
        s = buffer.get();
    }
    Clear();
    FFileSize = s->size();
    const qint64 start = s->pos();
    // Sixteen bytes cover the longest test below, a four-letter signature with the form type at
    // offset 12.
    const QByteArray head = s->read(16);

    std::optional<qint64> place;
    if (head.startsWith("ID3")) {
        place = start;
    } else if (head.startsWith("RIFF")) {
        FSourceFileType = sftWAVE;
        // The format readers restore the position, and the tag finders start from `start` in any
        // case, so leaving out the audio part does not change where the tag is found.
        if (ParseAudioAttributes)
            readRiffFormat(s, start);
        place = findRiffTag(s, start, false);
    } else if (head.startsWith("RF64")) {
        FSourceFileType = sftRF64;
        if (ParseAudioAttributes)
            readRiffFormat(s, start);
        place = findRiffTag(s, start, true);
    } else if (head.startsWith("FORM")) {
        FSourceFileType = sftAIFF;
        if (ParseAudioAttributes)
            readAiffCommon(s, start);
        place = findAiffTag(s, start);
    } else if (head.startsWith("DSD ")) {
        FSourceFileType = sftDSF;
        if (ParseAudioAttributes)
            readDsfFormat(s, start);
        place = findDsfTag(s, start);
    } else if (head.startsWith("FRM8") && head.mid(12, 4) == "DSD ") {
        FSourceFileType = sftDFF;
        if (ParseAudioAttributes)
            DFFInfo->LoadFromStream(s);
        place = findDffTag(s, start);
    } else if (BeginningSearchLength > 0) {
        // Without a known signature the letters "ID3" are searched for in the first
        // BeginningSearchLength bytes, and the tag may begin anywhere inside that window. A length
        // of 0 switches this off.
        s->seek(start);
        const QByteArray window = s->read(
            std::min<qint64>(BeginningSearchLength, std::max<qint64>(0, FFileSize - start)));
        const qsizetype hit = window.indexOf("ID3");
        if (hit >= 0)
            place = start + hit;
    }

    int result = ID3V2LIBRARY_ERROR_NO_TAG_FOUND;
    // A container chunk may carry the right name without holding a tag, so the letters are checked
    // before parsing.
    if (place && s->seek(*place) && s->peek(3) == "ID3")
        result = LoadTagFromStream(s);

    // The tag's state as stored is recorded before the removal below clears the flag.
    FWasUnsynchronised = Unsynchronised;
    if (AutoRemoveUnsynchronisation) {
        RemoveUnsynchronisationOnAllFrames();
        Unsynchronised = false;
    }
    // The audio follows the tag wherever the tag was found.
    s->seek(Loaded ? FPosition + Size : 0);
    // MPEG frames are searched for when no container was recognised. The outcome does not affect
    // the returned code, so audio data can be present although no tag was found.
    if (FSourceFileType == sftUnknown && FindMPEGFrame(s))
        runMPEGSequence(s);
    return result;
}

// ---------------------------------------------------------------------------
// MPEG audio

namespace {

// The length of the frame whose four header bytes these are, or 0 when they are
// no valid frame header.
int frameLengthOf(const uchar *header)
{
    if (header[0] != 0xFF || !isSecondSyncByte(header[1]))
        return 0;
    const TMPEGHeader h = decodeMPEGHeader(qFromBigEndian<quint32>(header));
    // The reserved bit patterns end here: rate index 15 decodes to a bit rate of 0, and sample
    // rate index 3 leaves the sample rate at 0. This keeps most chance matches of the sync bytes
    // from passing as frames.
    if (h.Version == tmpegvUnknown || h.Layer == tmpeglUnknown || h.BitRate == 0 ||
        h.SampleRate == 0)
        return 0;
    return h.FrameSize;
}

// Bytes of a stream served from a window that is read a block at a time, so
// that a byte-wise search costs no device call per byte.
class TByteWindow
{
public:
    explicit TByteWindow(QIODevice *stream) : FStream(stream), FSize(stream->size()) {}

    qint64 size() const { return FSize; }

    bool byteAt(qint64 at, uchar &out)
    {
        if (!ensure(at, 1))
            return false;
        out = uchar(FBytes[at - FStart]);
        return true;
    }

    // How many bytes from `at` come before the next 0xFF, looking at no more
    // than `limit` bytes and stopping at the end of the stream.
    qint64 bytesBeforeFF(qint64 at, qint64 limit)
    {
        qint64 skipped = 0;
        // Each round searches what the window still holds and then lets ensure() load the next
        // block. If no 0xFF turns up, the result is `limit` or the number of bytes up to the end
        // of the stream.
        while (skipped < limit && ensure(at + skipped, 1)) {
            const qint64 offset = at + skipped - FStart;
            const qint64 count = qMin(FBytes.size() - offset, limit - skipped);
            const char *from = FBytes.constData() + offset;
            if (const void *hit = std::memchr(from, 0xFF, size_t(count)))
                return skipped + (static_cast<const char *>(hit) - from);
            skipped += count;
        }
        return skipped;
    }

    // The frame length at `at`, 0 without four readable bytes there.
    int frameLengthAt(qint64 at)
    {
        if (!ensure(at, 4))
            return 0;
        return frameLengthOf(reinterpret_cast<const uchar *>(FBytes.constData()) + (at - FStart));
    }

private:
    static constexpr qint64 BlockSize = 8192;

    bool ensure(qint64 at, qint64 count)
    {
        // A request inside the window costs no device call. Otherwise the window is reloaded
        // starting at `at`, so a four-byte header that crosses the end of the old window is
        // complete in the new one, and moving backwards works as well.
        if (at >= FStart && at + count <= FStart + FBytes.size())
            return true;
        if (at < 0 || at + count > FSize || !FStream->seek(at))
            return false;
        FStart = at;
        FBytes = FStream->read(qMin(BlockSize, FSize - at));
        // The device may deliver less than asked for, so the request is checked against the bytes
        // that really arrived.
        return count <= FBytes.size();
    }

    QIODevice *FStream;
    qint64 FSize;
    qint64 FStart = 0;
    QByteArray FBytes;
};

} // namespace

int TID3v2Tag::MPEGFrameLength(QIODevice *Stream)
{
    const qint64 at = Stream->pos();
    const QByteArray bytes = Stream->read(4);
    // The position is restored, so this is a peek that can be repeated at the same place.
    Stream->seek(at);
    if (bytes.size() != 4)
        return 0;
    return frameLengthOf(reinterpret_cast<const uchar *>(bytes.constData()));
}

bool TID3v2Tag::FindMPEGFrame(QIODevice *Stream)
{
    // Byte by byte from the stream's position: a sync word counts when the frame
    // it starts is followed by another valid frame header. Each attempt moves on
    // by one byte, or by two after a 0xFF.
    TByteWindow bytes(Stream);
    qint64 pos = Stream->pos();
    bool found = false;
    for (qint64 attempt = 0; attempt <= MPEGSearchLength; ++attempt) {
        // Bytes other than 0xFF each use up one attempt.
        const qint64 skipped = bytes.bytesBeforeFF(pos, MPEGSearchLength - attempt + 1);
        attempt += skipped;
        pos += skipped;
        if (attempt > MPEGSearchLength)
            break;
        uchar b = 0;
        if (!bytes.byteAt(pos++, b))
            break;
        if (b != 0xFF)
            continue;
        if (!bytes.byteAt(pos++, b))
            break;
        if (!isSecondSyncByte(b))
            continue;
        const qint64 header = pos - 2;
        const int length = bytes.frameLengthAt(header);
        // The frame must end before the stream does and be followed by a second valid header. Two
        // sync bytes inside picture or text data rarely meet both conditions. It also means that a
        // single frame at the very end is not accepted.
        if (length > 0 && header + length < bytes.size() &&
            bytes.frameLengthAt(header + length) > 0) {
            pos = header;
            found = true;
            break;
        }
        pos = header + 2;
    }
    // After success the stream stands at the first byte of the frame header, where the readers in
    // runMPEGSequence() expect it. The limit is needed because `pos` has already moved on when a
    // byte read fails.
    Stream->seek(qMin(pos, bytes.size()));
    return found;
}

TMPEGHeader TID3v2Tag::ReadMPEGHeader(QIODevice *Stream)
{
    const qint64 at = Stream->pos();
    const QByteArray bytes = Stream->read(4);
    Stream->seek(at);
    TMPEGHeader h;
    if (bytes.size() == 4)
        h = decodeMPEGHeader(qFromBigEndian<quint32>(bytes.constData()));
    // The position is recorded even when fewer than four bytes were left. The other fields then
    // keep their defaults.
    h.Position = at;
    return h;
}

void TID3v2Tag::ReadVBRHeader(QIODevice *Stream)
{
    TMPEGHeader &m = MPEGInfo;
    m.VBR = false;
    m.FrameCount = 0;
    m.Quality = 0;
    m.Bytes = 0;
    const qint64 at = Stream->pos();
    const bool mono = m.ChannelMode == tmpegcmMono;
    // The header is stored in the audio area of the first frame, behind the 4-byte frame header
    // and the side information, whose length depends on version and channels. For MPEG-1 stereo
    // that is 4 + 32 = 36 bytes in. MPEGInfo must therefore be filled before this call.
    const int sideInfo = m.Version == tmpegv1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    Reader r(Stream);
    r.seek(at + 4 + sideInfo);
    const QByteArray tag = r.bytes(4);
    if (tag == "Xing" || tag == "Info") {
        m.HasXing = tag == "Xing";
        m.HasInfo = tag == "Info";
        // Both names share one layout, but "Info" marks a stream with a constant rate, so VBR is
        // set for "Xing" alone.
        m.VBR = m.HasXing;
        const quint32 flags = r.be32();
        // A field is present in the stream when its flag bit is set, so the tests must stay in
        // this order. Skipping the 100-byte seek table keeps the fields behind it in place.
        if (flags & 1)
            m.FrameCount = r.be32();
        if (flags & 2)
            m.Bytes = r.be32();
        if (flags & 4)
            r.skip(100);
        if (flags & 8)
            m.Quality = r.be32();
        for (const char c : r.bytes(9))
            m.EncoderShortVersionString.append(QChar(quint8(c)));
        const quint8 revision = r.u8();
        m.InfoTagRevision = revision >> 4;
        m.VBRMethod = revision & 15;
        m.LowpassFilterValue = r.u8() * 100;
        const QByteArray peak = r.bytes(4);
        if (peak.size() == 4)
            std::memcpy(&m.PeakSignalSmplitude, peak.constData(), 4);
        // A read past the end returns an empty array, and filling it up to the full width keeps
        // the conversion from reading outside it. The missing value then becomes 0.
        m.RadioReplayGain =
            qFromLittleEndian<quint16>(r.bytes(2).leftJustified(2, '\0').constData());
        m.AudiophileReplayGain =
            qFromLittleEndian<quint16>(r.bytes(2).leftJustified(2, '\0').constData());
        const quint8 encoding = r.u8();
        m.EncodingFlags = encoding >> 4;
        m.ATHType = encoding & 15;
        m.ABROrMinimalBitrate = r.u8();
        const QByteArray delays = r.bytes(3);
        if (delays.size() == 3) {
            const auto b1 = quint8(delays.at(0));
            const auto b2 = quint8(delays.at(1));
            const auto b3 = quint8(delays.at(2));
            // Three bytes hold two 12-bit numbers. 24 05 80 in hexadecimal give a delay of 0x24 *
            // 16 + 0 = 576 and a padding of 5 * 256 + 128 = 1408 samples.
            m.EncoderDelay = b1 * 16 + (b2 >> 4);
            m.EncoderPadding = (b2 & 0x0F) * 256 + b3;
        }
        m.Misc = r.u8();
        m.MP3Gain = r.u8();
        m.PresetAndSurroundInfo =
            qFromLittleEndian<quint16>(r.bytes(2).leftJustified(2, '\0').constData());
        m.MusicLength = qFromLittleEndian<quint32>(r.bytes(4).leftJustified(4, '\0').constData());
        m.MusicCRC = qFromLittleEndian<quint16>(r.bytes(2).leftJustified(2, '\0').constData());
        m.CRC16OfInfoTag =
            qFromLittleEndian<quint16>(r.bytes(2).leftJustified(2, '\0').constData());
    } else {
        // The first reader may have failed in a short frame, and a failed reader refuses every
        // later call, so the second header type gets its own. It has a fixed place, 36 bytes from
        // the frame start.
        Reader v(Stream);
        v.seek(at + 36);
        if (v.is("VBRI")) {
            m.HasVBRI = true;
            m.VBR = true;
            v.skip(4);
            const quint16 quality = v.be16();
            const quint32 bytes = v.be32();
            const quint32 frames = v.be32();
            // The values are taken over together or not at all, so a cut header does not leave a
            // frame count of 0 beside a valid quality.
            if (v.ok()) {
                m.Quality = quality;
                m.Bytes = bytes;
                m.FrameCount = frames;
            }
        }
    }
    Stream->seek(at);
}

int TID3v2Tag::GetAPEv2TagSize(QIODevice *Stream)
{
    const qint64 at = Stream->pos();
    const qint64 size = Stream->size();
    int result = 0;
    const bool id3v1 = size >= 128 && Stream->seek(size - 128) && Stream->read(3) == "TAG";
    // The 32-byte footer is the last thing in the file, or stands directly before a 128-byte ID3v1
    // tag, which gives 160. A tag without a footer at that place is not noticed and counts as size
    // 0.
    const qint64 footer = size - (id3v1 ? 160 : 32);
    if (footer >= 0 && Stream->seek(footer)) {
        const QByteArray bytes = Stream->read(32);
        if (bytes.size() == 32 && bytes.startsWith("APETAGEX"))
            result = qFromLittleEndian<qint32>(bytes.constData() + 12);
    }
    Stream->seek(at);
    return result;
}

int TID3v2Tag::samplesPerFrame() const
{
    switch (MPEGInfo.Layer) {
    case tmpegl1:
        return 384;
    case tmpegl2:
        return 1152;
    case tmpegl3:
        // Layer III frames hold half as many samples in MPEG-2 and 2.5. An unknown layer gives 0,
        // which leaves the sample count and play time at 0.
        return MPEGInfo.Version == tmpegv1 ? 1152 : 576;
    default:
        return 0;
    }
}

double TID3v2Tag::PlayTime()
{
    // A result other than 0 is kept, and 0 means "not known yet", so a failed calculation is tried
    // again at the next call. WAVE, AIFF and DSF files already have their time from loading.
    if (FPlayTime != 0)
        return FPlayTime;
    if (UseTLENForPlaytime) {
        // The TLEN frame holds milliseconds as text. If it is missing, not a number or not
        // positive, the time stays 0 and the calculation below takes over.
        const QString text = GetUnicodeText(QStringLiteral("TLEN"));
        if (!text.isEmpty()) {
            bool ok = false;
            const qint64 ms = text.toLongLong(&ok);
            FPlayTime = ok && ms > 0 ? ms / 1000.0 : 0;
        }
    }
    if (FPlayTime == 0 && FSourceFileType == sftMPEG) {
        if (MPEGInfo.FrameCount > 0) {
            // With a frame count the time is exact apart from rounding. 1000 frames of 1152
            // samples, less 576 of delay and 1408 of padding, leave 1150016 samples, about 26.08
            // seconds at 44100 Hz.
            const double samples = double(MPEGInfo.FrameCount) * samplesPerFrame() -
                                   MPEGInfo.EncoderDelay - MPEGInfo.EncoderPadding;
            if (MPEGInfo.SampleRate > 0 && samples > 0)
                FPlayTime = samples / MPEGInfo.SampleRate;
        } else {
            TID3v1Tag id3v1;
            // Tags behind the audio must not count as playing time. The file is opened again for
            // this, so an object loaded from a plain stream, having no file name, subtracts
            // nothing here.
            const qint64 trailing =
                !SourceFileName.isEmpty() &&
                        id3v1.LoadFromFile(SourceFileName) == ID3V1LIBRARY_SUCCESS
                    ? 128 + id3v1.LyricsSize()
                    : 0;
            if (FBitRate > 0) {
                const double audio =
                    double(FFileSize - MPEGInfo.Position - trailing - APEv2TagSize);
                // Bytes divided by kbit/s, times 8 and divided by 1000 give seconds: 4000000 bytes
                // at 128 kbit/s last 250 seconds. The lower bound of 0 covers files whose tags
                // claim more than their size.
                FPlayTime = std::max(0.0, audio / FBitRate * 8 / 1000);
            }
        }
    }
    return FPlayTime;
}

qint64 TID3v2Tag::SampleCount()
{
    // WAVE, RF64 and DSF files set this while loading. For MPEG it needs the frame count from a
    // Xing, Info or VBRI header, so a stream without one reports 0.
    if (FSampleCount != 0)
        return FSampleCount;
    if (FSourceFileType == sftMPEG && MPEGInfo.FrameCount > 0) {
        const qint64 samples = MPEGInfo.FrameCount * samplesPerFrame() - MPEGInfo.EncoderDelay -
                               MPEGInfo.EncoderPadding;
        FSampleCount = std::max<qint64>(0, samples);
    }
    return FSampleCount;
}

void TID3v2Tag::runMPEGSequence(QIODevice *Stream)
{
    FSourceFileType = sftMPEG;
    if (!ParseAudioAttributes)
        return;
    // The order is fixed: the header gives the version and channels that locate the VBR header,
    // and the frame count from there and the APEv2 size enter the calculations that follow. Each
    // of these calls puts the stream back at the frame.
    APEv2TagSize = GetAPEv2TagSize(Stream);
    MPEGInfo = ReadMPEGHeader(Stream);
    ReadVBRHeader(Stream);
    // The bit rate is still 0 here, so a variable-rate stream without a frame count gets no play
    // time, unless TLEN supplies one, and falls back to the rate in its first header.
    const double playTime = MPEGInfo.VBR ? PlayTime() : 0;
    if (MPEGInfo.VBR && playTime > 0) {
        const double audio = double(FFileSize - MPEGInfo.Position - APEv2TagSize);
        // The average is worked out from the time: 5000000 bytes in 200 seconds give 5000000 /
        // 25000 = 200 kbit/s, rounded to the nearest whole number.
        FBitRate = qint32(std::floor(audio / (playTime * 125) + 0.5));
    } else {
        FBitRate = qint32(MPEGInfo.BitRate);
        // The Info frame of a constant-rate stream holds no audio, and writers give
        // it whatever rate holds the header (ffmpeg often 64 kbit/s in a 128 kbit/s
        // stream): the first audio frame tells the stream's rate.
        if (MPEGInfo.HasInfo && MPEGInfo.FrameSize > 0 &&
            Stream->seek(MPEGInfo.Position + MPEGInfo.FrameSize)) {
            const QByteArray next = Stream->read(4);
            if (next.size() == 4 &&
                frameLengthOf(reinterpret_cast<const uchar *>(next.constData())) > 0) {
                const TMPEGHeader audio =
                    decodeMPEGHeader(qFromBigEndian<quint32>(next.constData()));
                // The next frame counts if it agrees in version, layer and sample rate, which
                // guards against a chance match, and if it is not free-format, whose marker 65535
                // is no rate.
                if (audio.Version == MPEGInfo.Version && audio.Layer == MPEGInfo.Layer &&
                    audio.SampleRate == MPEGInfo.SampleRate && audio.BitRate != 65535)
                    FBitRate = qint32(audio.BitRate);
            }
        }
    }
}

// The ID3v2 reader measured the stream in the container it found the tag in.
TStreamInfo TID3v2Tag::StreamInfo()
{
    TStreamInfo m;
    // The values come from the structure that matches the recognised file type, and an unknown
    // type returns the defaults. If ParseAudioAttributes was off during loading, the type is known
    // but most figures are still 0.
    switch (SourceFileType()) {
    case sftMPEG:
        switch (MPEGInfo.ChannelMode) {
        case tmpegcmMono:
            m.channels = 1;
            break;
        case tmpegcmDualChannel:
        case tmpegcmJointStereo:
        case tmpegcmStereo:
            m.channels = 2;
            break;
        default:
            break;
        }
        m.rate = MPEGInfo.SampleRate;
        if (MPEGInfo.SampleRate != 0)
            m.decisive |= TStreamInfo::kBits; // a lossy stream has no sample size
        m.playTime = PlayTime();
        m.samples = SampleCount();
        m.bitRate = BitRate();
        break;
    case sftWAVE:
    case sftRF64:
        m.channels = WAVInfo.Channels;
        m.rate = WAVInfo.SamplesPerSec;
        m.bits = WAVInfo.BitsPerSample;
        m.playTime = PlayTime();
        m.samples = SampleCount();
        m.bitRate = BitRate();
        break;
    case sftAIFF:
        m.channels = AIFFInfo.Channels;
        // The AIFF rate is a floating-point number from the file, so it is rounded and brought
        // into the integer's range before it is stored.
        m.rate = tagio::clampedInt<quint32>(std::nearbyint(AIFFInfo.SampleRate));
        m.bits = AIFFInfo.SampleSize;
        // The play time of AIFF files is reported in whole seconds, unlike that of the other
        // types.
        m.playTime = std::nearbyint(PlayTime());
        m.samples = AIFFInfo.SampleFrames;
        m.bitRate = BitRate();
        break;
    case sftDSF:
        m.channels = DSFInfo->ChannelNumber;
        m.rate = DSFInfo->SamplingFrequency;
        m.bits = DSFInfo->BitsPerSample;
        m.playTime = DSFInfo->PlayTime;
        // The count is an unsigned 64-bit number from the file, so it goes through the shared
        // conversion instead of a plain assignment.
        m.samples = tagio::sampleCountOf(DSFInfo->SampleCount);
        m.bitRate = DSFInfo->BitRate();
        break;
    case sftDFF:
        m.channels = DFFInfo->ChannelNumber;
        m.rate = DFFInfo->SampleRate;
        m.bits = 1;
        m.playTime = DFFInfo->PlayTime;
        m.samples = tagio::sampleCountOf(DFFInfo->SampleCount);
        m.bitRate = DFFInfo->BitRate;
        break;
    default:
        break;
    }
    return m;
}
