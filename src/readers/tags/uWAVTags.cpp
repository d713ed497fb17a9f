/*
 * Reads the metadata and stream facts of WAVE audio in RIFF and RF64 form. TWAVTag::LoadFromStream
 * searches the stream once for each part it wants, the INFO list, then "bext", "cart" and "EVNT",
 * and restarts from the form's header for each search; readFormatFacts comes last and derives play
 * time and bit rate. Texts stay in memory as the stored bytes and are decoded when a getter asks.
 * The setters change those bytes in memory and write nothing to a stream. Clear has to run before
 * any getter or setter, because it gives the fixed chunks the size their offsets rely on.
 */
#include "readers/tags/uWAVTags.h"

#include "core/uDebug.h"
#include "platform/codepage/CodePage.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"

#include <QStringDecoder>

using namespace tagio;

namespace {

// Chunk texts are UTF-8, or the ANSI code page when they are not valid UTF-8.
QString decodeText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. "caf" followed by the lone byte E9 therefore fails as UTF-8 and goes to the ANSI
    // code page.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return platform::decodeAnsi(bytes);
    return text;
}

QString decodeUpToZero(QByteArrayView bytes)
{
    // A field filled to its full width has no zero, so then all of its bytes are text.
    const qsizetype zero = bytes.indexOf('\0');
    return decodeText(zero < 0 ? bytes : bytes.first(zero));
}

// The bytes a text field is written with: ANSI when the text survives the code
// page unchanged, else UTF-8 cut back by whole characters to `limit` bytes.
QByteArray fieldBytes(const QString &text, qsizetype limit)
{
    const QByteArray ansi = platform::encodeAnsi(text);
    // Encoding and decoding again shows whether the code page lost a character; a lossy result is
    // thrown away in favour of UTF-8.
    if (platform::decodeAnsi(ansi) == text)
        return ansi;
    QString cut = text;
    QByteArray utf8 = cut.toUtf8();
    // A negative limit means no cut. With a limit of 10, four characters of 3 bytes each take 12
    // bytes, so one is dropped and 9 remain.
    while (limit >= 0 && utf8.size() > limit && !cut.isEmpty()) {
        // A low surrogate at the end is the second half of a pair; both halves go together, or
        // half a character would be left to encode.
        cut.chop(cut.size() > 1 && cut.back().isLowSurrogate() ? 2 : 1);
        utf8 = cut.toUtf8();
    }
    return utf8;
}

QString textAt(const QByteArray &chunk, int offset, int width)
{
    // The chunk must reach at least offset + width bytes, as sliced does no clamping. Clear and
    // readSplitChunk see to that by filling the fixed part with zeros.
    return decodeUpToZero(QByteArrayView(chunk).sliced(offset, width));
}

void setTextAt(QByteArray &chunk, int offset, int width, const QString &text)
{
    const QByteArray bytes = fieldBytes(text, width);
    // The whole field is zeroed first, so that a shorter text leaves nothing of a longer one
    // behind it.
    for (int i = 0; i < width; ++i)
        chunk[offset + i] = 0;
    // Copying stops at the field's width or at a zero in the text, since textAt would not read
    // past that zero. A text of exactly the full width is stored without a terminator.
    for (int i = 0; i < width && i < bytes.size() && bytes[i] != '\0'; ++i)
        chunk[offset + i] = bytes[i];
}

// The type of the value decides how many bytes are overwritten, so callers must pass exactly the
// field's width: a quint16 for 2 bytes, a quint64 for 8.
template <typename T> void setLE(QByteArray &chunk, int offset, T value)
{
    qToLittleEndian(value, chunk.data() + offset);
}

bool startsWith(QIODevice &stream, qint64 at, const char *id)
{
    // The position is capped at the stream's end, where the peek gives fewer than 4 bytes and the
    // comparison fails.
    if (!stream.seek(qMin(at, stream.size())))
        return false;
    // Peeking leaves the position on the form's id, which is where findChunk expects to begin.
    const QByteArray head = stream.peek(4);
    return head == QByteArrayView(id, 4);
}

qint64 leadingId3v2Size(QIODevice &stream)
{
    stream.seek(0);
    const QByteArray head = readUpTo(stream, 10);
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    // Each size byte carries 7 bits, and the 10 header bytes are not counted in it. Bytes 0, 0, 2,
    // 1 give 2 * 128 + 1 = 257, so the tag takes 267 bytes.
    const qint64 size = ((qint64(head[6]) & 0x7F) << 21 | (qint64(head[7]) & 0x7F) << 14 |
                         (qint64(head[8]) & 0x7F) << 7 | (qint64(head[9]) & 0x7F)) +
                        10;
    // A size beyond the stream's end cannot be right and counts as no tag.
    return size > stream.size() ? 0 : size;
}

qint64 roundedToEven(qint64 size)
{
    // RIFF chunks start at even offsets, so a body of 5 bytes occupies 6. The sum is done in 64
    // bits, so the largest 32-bit size does not wrap to 0.
    return size + (size & 1);
}

// Walks the chunks of a RIFF or RF64 form from the current position to the chunk
// `wanted`. Gives its rounded size plus the 8 header bytes and leaves the position
// after its header (after the list type for the INFO list), or 0 when it is not
// there or the walk fails.
qint64 findChunk(QIODevice &stream, const char *wanted, bool rf64)
{
    // INFO is the type inside a LIST chunk and not a chunk id, so it needs a comparison of its
    // own.
    const bool infoWalk = qstrncmp(wanted, "INFO", 4) == 0;
    try {
        skip(stream, 4);
        readLE<quint32>(stream);
        if (readExact(stream, 4) != "WAVE")
            return 0;
        quint64 ds64DataSize = 0;
        // Eight bytes are the smallest chunk, an id and a size; a header with nothing behind it at
        // the very end is not examined.
        while (stream.pos() + 8 < stream.size()) {
            const QByteArray id = readExact(stream, 4);
            const quint32 storedSize = readLE<quint32>(stream);
            const qint64 size = roundedToEven(storedSize);
            if (infoWalk && id == "LIST") {
                // Other lists are walked into, so that their sub-chunks count as top-level ones.
                if (readExact(stream, 4) == "INFO")
                    return size + 8;
                continue;
            }
            if (!infoWalk && id == QByteArrayView(wanted, 4))
                return size + 8;
            // The 64-bit sizes stand in the first 28 bytes of the body, with the data size at
            // offset 8. Whatever follows them in the chunk is skipped.
            if (rf64 && id == "ds64") {
                const QByteArray body = readExact(stream, 28);
                ds64DataSize = leAt<quint64>(body, 8);
                skip(stream, qMax<qint64>(0, qint64(storedSize) - 28));
                continue;
            }
            // In RF64 a "data" size of FFFFFFFF is a marker that the true size is in "ds64". That
            // chunk has to come first for the walk to step over the samples.
            if (rf64 && id == "data" && storedSize == 0xFFFFFFFFu) {
                // This check also keeps the value within qint64 for the conversion below.
                if (ds64DataSize > quint64(stream.size()))
                    return 0;
                skip(stream, roundedToEven(qint64(ds64DataSize)));
                continue;
            }
            skip(stream, size);
        }
    } catch (const ReadError &) {
    }
    return 0;
}

// The chunk walk of a form that starts at `start`, RIFF or RF64 alike; -1 when the
// stream holds neither there.
qint64 findChunkAt(QIODevice &stream, qint64 start, const char *wanted)
{
    // The two negative outcomes matter to LoadFromStream: 0 lets it go on to the next chunk, -1
    // ends the load with 9.
    if (startsWith(stream, start, "RIFF"))
        return findChunk(stream, wanted, false);
    if (startsWith(stream, start, "RF64"))
        return findChunk(stream, wanted, true);
    return -1;
}

// Looks for a chunk of a fixed part and a free tail (bext, cart) in the form at `start`
// and reads one that is there: its fixed part, filled up to `fixedSize`, and the rest.
// Gives the walk's answer: -1 when the stream holds no form there, 0 without the chunk.
qint64 readSplitChunk(QIODevice &stream, qint64 start, const char *id, int fixedSize,
                      QByteArray &fixed, QByteArray &tail)
{
    const qint64 size = findChunkAt(stream, start, id);
    if (size > 0) {
        // The position is just behind the 8 header bytes, and size includes them. For a header at
        // 100 and a stored size of 700 the tail ends at 100 + 708 = 808.
        const qint64 chunkStart = stream.pos() - 8;
        fixed = readUpTo(stream, fixedSize).leftJustified(fixedSize, '\0');
        tail = readUpTo(stream, chunkStart + size - stream.pos());
    }
    return size;
}

// The stored bytes less the last one (the text's zero or the pad byte). An odd-sized
// text leaves its own zero before the pad byte; trailing zeros are dropped too, so
// that no name ends in a NUL character. Zeros inside the text stay.
QByteArray frameTextBytes(const QByteArray &stored)
{
    // The stored bytes must not be empty, which both callers check. "ab", its zero and a pad byte
    // come out as "ab".
    QByteArrayView bytes = QByteArrayView(stored).chopped(1);
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return bytes.toByteArray();
}

} // namespace

// ---- TWAVTagFrame

QString TWAVTagFrame::GetAsText() const
{
    if (Format != TWAVTagFrameFormat::ffText || Stream.isEmpty())
        return {};
    return decodeText(frameTextBytes(Stream));
}

bool TWAVTagFrame::GetAsList(QStringList &list) const
{
    // The list is emptied before the checks, so a false result never leaves a caller with old
    // entries.
    list.clear();
    if (Format != TWAVTagFrameFormat::ffText || Stream.isEmpty())
        return false;
    // The raw bytes are split into lines first, and decodeText is handed on instead of decoding
    // the text as a whole beforehand.
    appendNameValuePairs(crlfLines(frameTextBytes(Stream)), decodeText, list);
    return !list.isEmpty();
}

// ---- TBEXT

void TBEXT::Clear()
{
    // The chunk is refilled to its full length, not emptied, because the accessors index it
    // without checking. Loaded is not touched here; TWAVTag::Clear resets it.
    BEXTChunk = QByteArray(ChunkSize, '\0');
    CodingHistoryBytes.clear();
}

// The fields lie back to back, each offset being the one before plus its width: 0 + 256 = 256, 256
// + 32 = 288, 288 + 32 = 320, 320 + 10 = 330. A getter and its setter must use the same pair of
// numbers.
QString TBEXT::Description() const
{
    return textAt(BEXTChunk, 0, 256);
}
QString TBEXT::Originator() const
{
    return textAt(BEXTChunk, 256, 32);
}
QString TBEXT::OriginatorReference() const
{
    return textAt(BEXTChunk, 288, 32);
}
QString TBEXT::OriginationDate() const
{
    return textAt(BEXTChunk, 320, 10);
}
QString TBEXT::OriginationTime() const
{
    return textAt(BEXTChunk, 330, 8);
}
QString TBEXT::Reserved() const
{
    return textAt(BEXTChunk, 422, 180);
}
quint64 TBEXT::TimeReference() const
{
    return leAt<quint64>(BEXTChunk, 338);
}
quint16 TBEXT::Version() const
{
    return leAt<quint16>(BEXTChunk, 346);
}
// The loudness numbers are handed out as the raw 16 bits, without scaling and without looking at
// Version.
quint16 TBEXT::LoudnessValue() const
{
    return leAt<quint16>(BEXTChunk, 412);
}
quint16 TBEXT::LoudnessRange() const
{
    return leAt<quint16>(BEXTChunk, 414);
}
quint16 TBEXT::MaxTruePeakLevel() const
{
    return leAt<quint16>(BEXTChunk, 416);
}
quint16 TBEXT::MaxMomentaryLoudness() const
{
    return leAt<quint16>(BEXTChunk, 418);
}
quint16 TBEXT::MaxShortTermLoudness() const
{
    return leAt<quint16>(BEXTChunk, 420);
}
QString TBEXT::CodingHistory() const
{
    return decodeUpToZero(CodingHistoryBytes);
}

// Version 0 of the chunk has no UMID, so its bytes are not shown then. Otherwise the 64 bytes
// become 191 characters, two hex digits each with a space between them, as in "0A FF".
QString TBEXT::UMID() const
{
    if (Version() == 0)
        return {};
    return QString::fromLatin1(BEXTChunk.mid(348, 64).toHex(' ').toUpper());
}

void TBEXT::SetDescription(const QString &text)
{
    setTextAt(BEXTChunk, 0, 256, text);
}
void TBEXT::SetOriginator(const QString &text)
{
    setTextAt(BEXTChunk, 256, 32, text);
}
void TBEXT::SetOriginatorReference(const QString &text)
{
    setTextAt(BEXTChunk, 288, 32, text);
}
void TBEXT::SetOriginationDate(const QString &text)
{
    setTextAt(BEXTChunk, 320, 10, text);
}
void TBEXT::SetOriginationTime(const QString &text)
{
    setTextAt(BEXTChunk, 330, 8, text);
}
void TBEXT::SetTimeReference(quint64 value)
{
    setLE(BEXTChunk, 338, value);
}
void TBEXT::SetVersion(quint16 value)
{
    setLE(BEXTChunk, 346, value);
}
void TBEXT::SetLoudnessValue(quint16 value)
{
    setLE(BEXTChunk, 412, value);
}
void TBEXT::SetLoudnessRange(quint16 value)
{
    setLE(BEXTChunk, 414, value);
}
void TBEXT::SetMaxTruePeakLevel(quint16 value)
{
    setLE(BEXTChunk, 416, value);
}
void TBEXT::SetMaxMomentaryLoudness(quint16 value)
{
    setLE(BEXTChunk, 418, value);
}
void TBEXT::SetMaxShortTermLoudness(quint16 value)
{
    setLE(BEXTChunk, 420, value);
}
// The history is the chunk's free tail, so it has no width to be cut to.
void TBEXT::SetCodingHistory(const QString &text)
{
    CodingHistoryBytes = fieldBytes(text, -1);
}

// Takes the form that UMID gives. Missing parts and parts that are not hex become 0, parts after
// the 64th are ignored, and a larger number keeps its low 8 bits. Version is left alone, so while
// it is 0 UMID still answers with an empty text.
void TBEXT::SetUMID(const QString &text)
{
    for (int i = 0; i < 64; ++i)
        BEXTChunk[348 + i] = 0;
    const QStringList parts = text.split(u' ');
    for (int i = 0; i < parts.size() && i < 64; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        BEXTChunk[348 + i] = char(ok ? value & 0xFF : 0);
    }
}

// ---- TCART

void TCART::Clear()
{
    CARTChunk = QByteArray(ChunkSize, '\0');
    TagTextBytes.clear();
}

// These fields are contiguous as well: the texts up to UserDef end at 616 + 64 = 680, then come
// the level reference (4 bytes) and eight timers of 8 bytes up to 748, the reserved bytes up to
// 1024 and the URL up to 2048.
QString TCART::Version() const
{
    return textAt(CARTChunk, 0, 4);
}
QString TCART::Title() const
{
    return textAt(CARTChunk, 4, 64);
}
QString TCART::Artist() const
{
    return textAt(CARTChunk, 68, 64);
}
QString TCART::CutID() const
{
    return textAt(CARTChunk, 132, 64);
}
QString TCART::ClientID() const
{
    return textAt(CARTChunk, 196, 64);
}
QString TCART::Category() const
{
    return textAt(CARTChunk, 260, 64);
}
QString TCART::Classification() const
{
    return textAt(CARTChunk, 324, 64);
}
QString TCART::OutCue() const
{
    return textAt(CARTChunk, 388, 64);
}
QString TCART::StartDate() const
{
    return textAt(CARTChunk, 452, 10);
}
QString TCART::StartTime() const
{
    return textAt(CARTChunk, 462, 8);
}
QString TCART::EndDate() const
{
    return textAt(CARTChunk, 470, 10);
}
QString TCART::EndTime() const
{
    return textAt(CARTChunk, 480, 8);
}
QString TCART::ProducerAppID() const
{
    return textAt(CARTChunk, 488, 64);
}
QString TCART::ProducerAppVersion() const
{
    return textAt(CARTChunk, 552, 64);
}
QString TCART::UserDef() const
{
    return textAt(CARTChunk, 616, 64);
}
QString TCART::Reserved() const
{
    return textAt(CARTChunk, 748, 276);
}
QString TCART::URL() const
{
    return textAt(CARTChunk, 1024, 1024);
}
QString TCART::TagText() const
{
    return decodeUpToZero(TagTextBytes);
}
quint32 TCART::LevelReference() const
{
    return leAt<quint32>(CARTChunk, 680);
}

void TCART::SetVersion(const QString &text)
{
    setTextAt(CARTChunk, 0, 4, text);
}
void TCART::SetTitle(const QString &text)
{
    setTextAt(CARTChunk, 4, 64, text);
}
void TCART::SetArtist(const QString &text)
{
    setTextAt(CARTChunk, 68, 64, text);
}
void TCART::SetCutID(const QString &text)
{
    setTextAt(CARTChunk, 132, 64, text);
}
void TCART::SetClientID(const QString &text)
{
    setTextAt(CARTChunk, 196, 64, text);
}
void TCART::SetCategory(const QString &text)
{
    setTextAt(CARTChunk, 260, 64, text);
}
void TCART::SetClassification(const QString &text)
{
    setTextAt(CARTChunk, 324, 64, text);
}
void TCART::SetOutCue(const QString &text)
{
    setTextAt(CARTChunk, 388, 64, text);
}
void TCART::SetStartDate(const QString &text)
{
    setTextAt(CARTChunk, 452, 10, text);
}
void TCART::SetStartTime(const QString &text)
{
    setTextAt(CARTChunk, 462, 8, text);
}
void TCART::SetEndDate(const QString &text)
{
    setTextAt(CARTChunk, 470, 10, text);
}
void TCART::SetEndTime(const QString &text)
{
    setTextAt(CARTChunk, 480, 8, text);
}
void TCART::SetProducerAppID(const QString &text)
{
    setTextAt(CARTChunk, 488, 64, text);
}
void TCART::SetProducerAppVersion(const QString &text)
{
    setTextAt(CARTChunk, 552, 64, text);
}
void TCART::SetUserDef(const QString &text)
{
    setTextAt(CARTChunk, 616, 64, text);
}
void TCART::SetReserved(const QString &text)
{
    setTextAt(CARTChunk, 748, 276, text);
}
void TCART::SetURL(const QString &text)
{
    setTextAt(CARTChunk, 1024, 1024, text);
}
void TCART::SetTagText(const QString &text)
{
    TagTextBytes = fieldBytes(text, -1);
}
void TCART::SetLevelReference(quint32 value)
{
    setLE(CARTChunk, 680, value);
}

bool TCART::GetPostTimer(int index, TCART_TIMER &timer) const
{
    if (index < 0 || index > 7)
        return false;
    // Timer 2 starts at 684 + 16 = 700, and the last one, 7, ends at 748 where the reserved bytes
    // begin. A wrong index has already returned, leaving the caller's timer unchanged.
    const int offset = 684 + index * 8;
    timer.Usage = textAt(CARTChunk, offset, 4);
    timer.Value = leAt<quint32>(CARTChunk, offset + 4);
    return true;
}

void TCART::ClearPostTimer(int index)
{
    if (index < 0 || index > 7)
        return;
    // Clears the 4 usage bytes and the 4 value bytes together.
    for (int i = 0; i < 8; ++i)
        CARTChunk[684 + index * 8 + i] = 0;
}

// ---- TWAVTag

TWAVTag::TWAVTag()
{
    // Gives the BEXT and CART chunks their full length, so that their accessors work on a tag that
    // was never loaded.
    Clear();
}

TWAVTag::~TWAVTag() = default;

int TWAVTag::LoadFromFile(const QString &fileName)
{
    Clear();
    Loaded = false;
    return loadNamedFile(*this, fileName, 4);
}

int TWAVTag::LoadFromOpenFile(QIODevice &file, const QString &fileName)
{
    // Clearing comes before the seek, so that a failed seek does not leave the previous file's
    // data in place.
    Clear();
    Loaded = false;
    if (!file.seek(0))
        return 4;
    const int result = LoadFromStream(file);
    // The name is set after the load because LoadFromStream clears it, and only a successful load
    // gets one.
    if (result == 0)
        FileName = fileName;
    return result;
}

// Gives 0 on success, 9 when no RIFF or RF64 form is found and FFFF when a read fails. The stream
// is put back to where it stood on entry. Items read before a failure are kept, while Loaded stays
// false.
int TWAVTag::LoadFromStream(QIODevice &tagStream)
{
    int result = 0xFFFF;
    Loaded = false;
    Clear();
    const qint64 start = tagStream.pos();
    FFileSize = tagStream.size();
    try {
        // INFO items; the walk starts behind a leading ID3v2 tag.
        const qint64 id3Size = leadingId3v2Size(tagStream);
        qint64 listSize = 0;
        // Without an ID3v2 tag id3Size is 0. The successful check leaves the position on the
        // form's id for findChunk.
        if (startsWith(tagStream, id3Size, "RIFF")) {
            listSize = findChunk(tagStream, "INFO", false);
        } else if (startsWith(tagStream, start, "RF64")) {
            listSize = findChunk(tagStream, "INFO", true);
        } else {
            tagStream.seek(start);
            return 9;
        }
        if (listSize > 0) {
            // For INFO the position is 12 bytes into the chunk: id, size and list type. With the
            // chunk at 36 and a stored size of 26, the position is 48, listSize is 34 and the list
            // ends at 70.
            const qint64 listStart = tagStream.pos() - 12;
            const qint64 listEnd = listStart + listSize;
            while (tagStream.pos() < listEnd) {
                const QByteArray id = readExact(tagStream, 4);
                const qint64 size = roundedToEven(readLE<quint32>(tagStream));
                // The pad byte of an odd-sized item is read along with it and stays in Stream;
                // frameTextBytes takes it off again.
                QByteArray payload = readExact(tagStream, size);
                TWAVTagFrame *frame =
                    AddFrame(QString::fromLatin1(QByteArray(id).replace('\0', "")));
                frame->Stream = std::move(payload);
                frame->Format = TWAVTagFrameFormat::ffText;
            }
        }

        // A leading ID3v2 tag is not looked behind again here, so such a file ends
        // with its INFO items only.
        const qint64 bextSize = readSplitChunk(tagStream, start, "bext", TBEXT::ChunkSize,
                                               BEXT.BEXTChunk, BEXT.CodingHistoryBytes);
        BEXT.Loaded = bextSize > 0;
        const qint64 cartSize = bextSize < 0
                                    ? -1
                                    : readSplitChunk(tagStream, start, "cart", TCART::ChunkSize,
                                                     CART.CARTChunk, CART.TagTextBytes);
        CART.Loaded = cartSize > 0;
        // A -1 from any of the searches is passed along, so that the later ones are skipped and
        // one exit handles them all.
        const qint64 evntSize = cartSize < 0 ? -1 : findChunkAt(tagStream, start, "EVNT");
        if (evntSize < 0) {
            tagStream.seek(start);
            return 9;
        }
        if (evntSize > 0) {
            const qint64 chunkEnd = tagStream.pos() - 8 + evntSize;
            while (tagStream.pos() < chunkEnd && tagStream.pos() < tagStream.size()) {
                // An event's fixed part is 2 + 2 + 4 + 8 + 4 + 4 = 24 bytes. One cut off by the
                // stream's end gets zeros for its missing fields.
                const QByteArray header = readUpTo(tagStream, 24).leftJustified(24, '\0');
                TSPEVENT event;
                event.EventID = leAt<quint16>(header, 0);
                event.ParamType = leAt<quint16>(header, 2);
                event.StreamNumber = leAt<quint32>(header, 4);
                event.AudioStreamOffset = leAt<quint64>(header, 8);
                event.wParam = leAt<quint32>(header, 16);
                event.lParam = leAt<quint32>(header, 20);
                // Events 3 and 4 are followed by wParam bytes of data, which must be consumed here
                // or they would be taken for the next event.
                if ((event.EventID == 3 || event.EventID == 4) && event.wParam > 0) {
                    const QByteArray data = readUpTo(tagStream, event.wParam);
                    (event.EventID == 3 ? event.TOKENDATA : event.BOOKMARK) = data;
                    // Moves on to a stream position divisible by 4: data ending at 110 is followed
                    // by two skipped bytes.
                    while (tagStream.pos() % 4 != 0 && tagStream.pos() < tagStream.size())
                        skip(tagStream, 1);
                    readUpTo(tagStream, 2);
                }
                EVNT.SPEVENTS.push_back(std::move(event));
            }
            EVNT.Loaded = true;
        }

        readFormatFacts(tagStream);
        Loaded = true;
        result = 0;
    } catch (const ReadError &e) {
        DebugLog(QStringLiteral("[WAV] %1").arg(QString::fromUtf8(e.what())));
        result = 0xFFFF;
    }
    // Also reached after a read error; the cap keeps the seek inside the stream.
    tagStream.seek(qMin(start, tagStream.size()));
    return result;
}

void TWAVTag::readFormatFacts(QIODevice &stream)
{
    Attributes = TWaveFmt{};
    seekTo(stream, 0);
    const QByteArray form = readUpTo(stream, 8);
    // Leaving here keeps the facts at the zeros that Clear gave them; it does not fail the load.
    if (form.size() < 8 || readUpTo(stream, 4) != "WAVE")
        return;
    const bool rf64 = form.startsWith("RF64");
    if (rf64) {
        if (stream.peek(4) == "ds64") {
            skip(stream, 4);
            // These 32 bytes are the chunk's own size field and the 28 fixed bytes, so the data
            // size is at 4 + 8 = 12 and the sample count at 20.
            const QByteArray ds64 = readExact(stream, 32);
            const quint32 chunkSize = leAt<quint32>(ds64, 0);
            SampleDataSize = leAt<quint64>(ds64, 12);
            SampleCount = leAt<quint64>(ds64, 20);
            skip(stream, qMax<qint64>(0, qint64(chunkSize) - 28));
        }
    }

    // The format chunk.
    qint64 fmtPosition = -1;
    while (stream.pos() + 8 <= stream.size()) {
        const QByteArray id = readExact(stream, 4);
        if (id == "fmt ") {
            fmtPosition = stream.pos() - 4;
            break;
        }
        skip(stream, roundedToEven(readLE<quint32>(stream)));
    }
    if (fmtPosition < 0)
        return;
    // The id is already consumed, so the 44 bytes are the size field and up to 40 bytes of body. A
    // short chunk near the end is filled with zeros.
    const QByteArray fmt = readUpTo(stream, 44).leftJustified(44, '\0');
    Attributes.fmtSize = leAt<quint32>(fmt, 0);
    Attributes.FormatTag = leAt<quint16>(fmt, 4);
    Attributes.Channels = leAt<quint16>(fmt, 6);
    Attributes.SamplesPerSec = leAt<quint32>(fmt, 8);
    Attributes.AvgBytesPerSec = leAt<quint32>(fmt, 12);
    Attributes.BlockAlign = leAt<quint16>(fmt, 16);
    Attributes.BitsPerSample = leAt<quint16>(fmt, 18);
    // The extension fields are taken only from a 40-byte body. With a plain 16-byte one, offset 20
    // and beyond already belong to the next chunk.
    if (Attributes.FormatTag == 0xFFFE && Attributes.fmtSize == 40) {
        Attributes.cbSize = leAt<quint16>(fmt, 20);
        Attributes.ValidBitsPerSample = leAt<quint16>(fmt, 22);
        Attributes.ChannelMask = leAt<quint32>(fmt, 24);
        for (int i = 0; i < 16; ++i)
            Attributes.SubFormat[size_t(i)] = quint8(fmt[28 + i]);
    }

    // From the format chunk on to "data", noting the sample count of a "fact" chunk.
    seekTo(stream, fmtPosition);
    quint64 factSamples = 0;
    bool haveData = false;
    while (stream.pos() + 8 <= stream.size()) {
        const QByteArray id = readExact(stream, 4);
        // The loop stops before the size is read, which leaves it for the code below.
        if (id == "data") {
            haveData = true;
            break;
        }
        const quint32 size = readLE<quint32>(stream);
        // The next position is fixed before the sample count is read, so the walk is the same
        // whether or not the chunk's body was touched.
        const qint64 next = stream.pos() + roundedToEven(size);
        if (id == "fact" && size >= 4)
            factSamples = readLE<quint32>(stream);
        seekTo(stream, next);
    }
    quint64 dataSize = 0;
    if (haveData && stream.pos() + 4 <= stream.size())
        dataSize = readLE<quint32>(stream);
    SampleDataStartPosition = quint64(stream.pos());
    // A stored size larger than what is left, as in a truncated file, would give too long a play
    // time.
    dataSize = qMin<quint64>(dataSize, quint64(remaining(stream)));

    // A zero block size or rate leaves the facts at 0 instead of failing the load,
    // so that the file's items still come through.
    if (!rf64) {
        // For RF64 both values were taken from "ds64" above and must not be replaced by the 32-bit
        // size. Otherwise 176400 bytes in blocks of 4 give 44100 samples.
        SampleDataSize = dataSize;
        SampleCount = Attributes.BlockAlign ? dataSize / Attributes.BlockAlign : 0;
    }
    // For these formats size divided by byte rate is exact enough: 1764000 / 176400 = 10 seconds.
    // For others the "fact" count is preferred, so 441000 samples at 44100 also give 10.
    const bool pcmLike =
        Attributes.FormatTag == 1 || Attributes.FormatTag == 3 || Attributes.FormatTag == 0xFFFE;
    if (!pcmLike && factSamples > 0 && Attributes.SamplesPerSec > 0)
        PlayTime = double(factSamples) / Attributes.SamplesPerSec; // compressed data
    else if (Attributes.AvgBytesPerSec > 0)
        PlayTime = double(SampleDataSize) / Attributes.AvgBytesPerSec;
    else if (Attributes.SamplesPerSec > 0)
        PlayTime = double(SampleCount) / Attributes.SamplesPerSec;
    // Bytes per second times 8 and divided by 1000 is a division by 125: 176400 gives 1411, the
    // fraction dropped.
    BitRate = qint32(Attributes.AvgBytesPerSec / 125);
}

// Removes the first frame whose name matches exactly, case included; later ones of the same name
// stay. It returns straight after the erase, which makes the iterator invalid.
bool TWAVTag::DeleteFrameByName(const QString &name)
{
    for (auto it = Frames.begin(); it != Frames.end(); ++it) {
        if ((*it)->Name == name) {
            Frames.erase(it);
            return true;
        }
    }
    return false;
}

void TWAVTag::Clear()
{
    // readFormatFacts returns early on several paths and relies on the zeros set from here on;
    // without them a file would show the previous one's facts.
    DeleteAllFrames();
    FileName.clear();
    Loaded = false;
    Size = 0;
    BEXT.Clear();
    BEXT.Loaded = false;
    CART.Clear();
    CART.Loaded = false;
    EVNT.Clear();
    Attributes = TWaveFmt{};
    PlayTime = 0;
    SampleCount = 0;
    BitRate = 0;
    FFileSize = 0;
    SampleDataStartPosition = 0;
    SampleDataSize = 0;
    FixedOnSave = fwrFalse;
}

QString TWAVTag::Codec() const
{
    switch (Attributes.FormatTag) {
    case 1:
        return QStringLiteral("Windows PCM");
    case 2:
        return QStringLiteral("Microsoft ADPCM");
    case 3:
        return QStringLiteral("PCM Float or IEEE Float");
    case 6:
        return QStringLiteral("A-LAW");
    case 7:
        return QStringLiteral("MU-LAW");
    case 17:
        return QStringLiteral("DVI/IMA ADPCM");
    case 85:
        return QStringLiteral("MPEG Layer III");
    // The real format of such a file is in SubFormat, which is not consulted here.
    case 0xFFFE:
        return QStringLiteral("EXTENSIBLE");
    default:
        return QStringLiteral("Unknown");
    }
}

// Copies the facts of the last load into the common structure; after Clear the copied rate,
// channels, bits and play time are 0.
TStreamInfo TWAVTag::StreamInfo() const
{
    TStreamInfo m;
    m.channels = Attributes.Channels;
    m.rate = Attributes.SamplesPerSec;
    m.bits = Attributes.BitsPerSample;
    m.playTime = PlayTime;
    m.samples = tagio::sampleCountOf(SampleCount);
    m.bitRate = double(BitRate);
    return m;
}
