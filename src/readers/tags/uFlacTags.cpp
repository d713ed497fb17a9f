/*
 * Reads the metadata of native and Ogg FLAC streams into a TFlacTag and supplies the Ogg page
 * reader. parse() steps over a leading ID3v2 tag, recognises the container, takes the stream facts
 * from the fixed-size start and hands the remaining blocks to walkBlocks(). That walk draws its
 * bytes from a BlockSource, so the same loop serves a plain stream and the joined data of Ogg
 * pages. Comments become frames, pictures and other blocks are kept as raw bodies, and picture
 * fields are parsed from those bodies on request. Running out of data is signalled inside by
 * ReadError, which the load functions turn into a result code or a partial read. Valid() decides
 * whether derived figures such as play time and bit rate are given at all.
 */
#include "readers/tags/uFlacTags.h"

#include "core/uDebug.h"
#include "readers/tags/BufferedStream.h"
#include "readers/tags/SharedBytes.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cmath>

using namespace tagio;

namespace {

struct PictureFields {
    TFlacTagCoverArtInfo info;
    // Offset of the picture's bytes within the block body, just behind the last length field.
    qsizetype dataOffset = 0;
};

// The fields of a PICTURE block body; false when a length runs past its end.
bool parsePicture(const QByteArray &body, PictureFields &out)
{
    // Next unread byte. Each length is compared with what is left behind it before it is used, so
    // pos cannot pass the end of the body.
    qsizetype pos = 0;
    auto u32 = [&](quint32 &value) {
        if (pos + 4 > body.size())
            return false;
        value = beAt<quint32>(body, pos);
        pos += 4;
        return true;
    };
    auto text = [&](QByteArray &bytes) {
        quint32 length = 0;
        // The length is unsigned 32 bits, so the comparison is made in 64 bits: a claimed
        // 0xFFFFFFFF stays a huge number and is refused instead of turning negative.
        if (!u32(length) || length > quint64(body.size() - pos))
            return false;
        bytes = body.mid(pos, length);
        pos += length;
        return true;
    };
    QByteArray mime, description;
    TFlacTagCoverArtInfo &info = out.info;
    // The order of the calls is the order of the fields in the block; || stops at the first one
    // that does not fit. The numeric fields read until then stay in `out`, so a caller must ignore
    // it after false.
    if (!u32(info.PictureType) || !text(mime) || !text(description) || !u32(info.Width) ||
        !u32(info.Height) || !u32(info.ColorDepth) || !u32(info.NoOfColors) ||
        !u32(info.SizeOfPictureData))
        return false;
    if (info.SizeOfPictureData > quint64(body.size() - pos))
        return false;
    info.MIMEType = QString::fromLatin1(mime);
    info.Description = utf8OrEmpty(description);
    out.dataOffset = pos;
    return true;
}

// The body of the PICTURE block at `index`, its fields in `info` and the picture's offset
// in `dataOffset`; null, with `info` cleared, when out of range or malformed.
const QByteArray *pictureAt(const TFlacTag &tag, int index, TFlacTagCoverArtInfo &info,
                            qsizetype &dataOffset)
{
    // Cleared before any check, so no failure leaves old fields behind. `info` may be the
    // CoverArtInfo of the very block being parsed; that works because the fields come from Data,
    // which is not touched.
    info = TFlacTagCoverArtInfo();
    if (index < 0 || index >= tag.CoverArtCount())
        return nullptr;
    const QByteArray &body = tag.MetaBlocksCoverArts[size_t(index)].Data;
    // Parsed into a local record so that a half-read block does not reach `info`.
    PictureFields fields;
    if (!parsePicture(body, fields))
        return nullptr;
    info = fields.info;
    dataOffset = fields.dataOffset;
    return &body;
}

} // namespace

// Moves the stream's position and does not restore it, so the caller has to seek afterwards.
qint64 GetID3v2SizeAtStart(QIODevice &stream)
{
    if (!stream.seek(0))
        return 0;
    const QByteArray head = stream.read(10);
    if (head.size() < 10 || !head.startsWith("ID3"))
        return 0;
    // The size is stored as four bytes of 7 bits each and excludes the 10-byte header. Bytes 00 00
    // 02 01 give 2 * 128 + 1 = 257, so the result is 267. The mask also removes the sign bits that
    // a negative char would bring along.
    const qint64 size = 10 + ((qint64(head[6]) & 0x7F) << 21 | (qint64(head[7]) & 0x7F) << 14 |
                              (qint64(head[8]) & 0x7F) << 7 | (qint64(head[9]) & 0x7F));
    return size > stream.size() ? 0 : size;
}

// ---- Ogg pages

void TOggHeader::FromBytes(const QByteArray &bytes)
{
    // Padded with zeros or cut to exactly 282 bytes, so the fixed offsets below exist even for a
    // short or empty read.
    const QByteArray b = bytes.leftJustified(Size, '\0', true);
    std::copy_n(b.constData(), 4, ID.begin());
    StreamVersion = quint8(b[4]);
    TypeFlag = quint8(b[5]);
    AbsolutePosition = leAt<qint64>(b, 6);
    Serial = leAt<quint32>(b, 14);
    PageNumber = leAt<quint32>(b, 18);
    Checksum = leAt<quint32>(b, 22);
    Segments = quint8(b[26]);
    // All 255 places are filled, whatever Segments says. When the input runs on into the page's
    // data, the places from Segments onward hold that data, so only the first Segments entries
    // count as lacing values.
    for (int i = 0; i < 255; ++i)
        LacingValues[size_t(i)] = quint8(b[27 + i]);
}

// Sum of the lacing values in use, at most 255 * 255 = 65025 bytes.
qint64 TOggHeader::DataLength() const
{
    qint64 length = 0;
    for (int i = 0; i < Segments; ++i)
        length += LacingValues[size_t(i)];
    return length;
}

// Peeks at the page where the stream stands now and steps back, so the first page query still
// starts there. This need not be the first page of the file: parse() builds the object behind it.
TOGGStream::TOGGStream(QIODevice *sourceStream) : FStream(sourceStream)
{
    const qint64 start = FStream->pos();
    FirstOGGHeader.FromBytes(FStream->read(TOggHeader::Size));
    FStream->seek(start);
}

// Takes one page apart and appends only its data. On failure `stream` keeps its former content and
// LastPageQueried is not raised, but the source may already have moved past the page's header.
bool TOGGStream::GetNextPageData(QByteArray &stream)
{
    // The header and its lacing values in one buffer; the page's data is read straight
    // onto the end of `stream`.
    std::array<char, TOggHeader::HeaderSize + 255> header;
    if (remaining(*FStream) < TOggHeader::HeaderSize ||
        FStream->read(header.data(), TOggHeader::HeaderSize) != TOggHeader::HeaderSize)
        return false;
    // Byte 26 is the number of lacing values that follow the 27-byte header.
    const int segments = quint8(header[26]);
    if (remaining(*FStream) < segments ||
        FStream->read(header.data() + TOggHeader::HeaderSize, segments) != segments)
        return false;
    qint64 length = 0;
    for (int i = 0; i < segments; ++i)
        length += quint8(header[size_t(TOggHeader::HeaderSize + i)]);
    // Checked before the resize, so a page cut off by the end of the stream does not enlarge the
    // buffer.
    if (length > remaining(*FStream))
        return false;
    if (length > 0) {
        const qsizetype before = stream.size();
        stream.resize(before + length);
        if (FStream->read(stream.data() + before, length) != length) {
            stream.truncate(before);
            return false;
        }
    }
    ++LastPageQueried;
    return true;
}

// Reads the header to learn the page's size, then returns to its start to copy or skip the page
// whole, header included. Without the capture pattern the position is put back; after a ReadError
// it is not, and oggHeader may already be filled.
bool TOGGStream::GetNextPageHeader(TOggHeader &oggHeader, QByteArray *stream)
{
    oggHeader = TOggHeader();
    const qint64 start = FStream->pos();
    try {
        const QByteArray header = readExact(*FStream, TOggHeader::HeaderSize);
        if (!header.startsWith("OggS")) {
            FStream->seek(start);
            return false;
        }
        const QByteArray lacing = readExact(*FStream, quint8(header[26]));
        oggHeader.FromBytes(header + lacing);
        const qint64 total = TOggHeader::HeaderSize + lacing.size() + oggHeader.DataLength();
        seekTo(*FStream, start);
        if (stream)
            stream->append(readExact(*FStream, total));
        else
            seekTo(*FStream, start + total);
        ++LastPageQueried;
        return true;
    } catch (const ReadError &) {
        return false;
    }
}

// ---- comments

QString TVorbisComment::GetAsText() const
{
    if (Format != vcfText)
        return {};
    // Works on a copy, so Stream keeps the bytes as read. Bytes of multi-byte UTF-8 characters are
    // 0x80 or above and are not affected; a tab becomes a space.
    QByteArray bytes = Stream;
    for (char &c : bytes)
        if (quint8(c) < 0x20 && c != '\r' && c != '\n')
            c = ' ';
    AlreadyParsed = true;
    return utf8OrEmpty(bytes);
}

// ---- the block source: the stream itself, or the data of Ogg pages gathered on demand

class TFlacTag::BlockSource
{
public:
    explicit BlockSource(QIODevice &device) : m_device(&device) {}
    BlockSource(TOGGStream &pages, QByteArray firstPage)
        : m_pages(&pages), m_memory(std::move(firstPage))
    {
    }

    QByteArray read(qint64 count)
    {
        if (m_device)
            return readExact(*m_device, count);
        // A negative count would pass the loop below at once and then move m_pos backwards.
        if (count < 0)
            throw ReadError("negative length");
        // Later pages are appended as long as the block needs more than is there.
        while (m_memory.size() - m_pos < count) {
            if (!m_pages->GetNextPageData(m_memory))
                throw ReadError("the Ogg pages end inside a block");
        }
        // m_pos moves only after enough data has arrived, so a throw leaves the reading position
        // as it was.
        QByteArray bytes = m_memory.mid(m_pos, count);
        m_pos += count;
        return bytes;
    }
    // Reads from the stream itself (rather than from Ogg pages gathered in memory).
    bool readsStream() const { return m_device != nullptr; }
    // From the stream: up to `count` bytes, fewer where the stream ends first.
    QByteArray readUpTo(qint64 count)
    {
        Q_ASSERT(m_device);
        return tagio::readUpTo(*m_device, count);
    }
    // From the stream: steps back over the last `count` bytes read.
    void unread(qint64 count)
    {
        Q_ASSERT(m_device);
        seekTo(*m_device, m_device->pos() - count);
    }
    // A position in the stream itself, but for Ogg an offset into the gathered page data, counted
    // from the start of the second page's data.
    qint64 position() const { return m_device ? m_device->pos() : m_pos; }

private:
    // Exactly one of m_device and m_pages is set, and that selects the mode.
    QIODevice *m_device = nullptr;
    TOGGStream *m_pages = nullptr;
    // Grows page by page and is not trimmed; bytes before m_pos have been handed out.
    QByteArray m_memory;
    qint64 m_pos = 0;
};

namespace {

// A Vorbis comment block taken apart in memory: from the stream it is read at once (Ogg
// pages are in memory already). An entry that claims more than the block holds goes on
// reading past it, as reading entry by entry would; what the entries leave of the block
// is given back, so the stream stands where entry by entry would have left it.
template <typename Source> class CommentBlockReader
{
public:
    // For Ogg the block stays empty, which sends every read on to the source.
    CommentBlockReader(Source &source, qint64 length)
        : m_source(source), m_block(source.readsStream() ? source.readUpTo(length) : QByteArray())
    {
    }
    // Runs also when a read in readComments() throws. A destructor must not let an exception
    // escape, hence the catch.
    ~CommentBlockReader()
    {
        if (m_pos < m_block.size()) {
            try {
                m_source.unread(m_block.size() - m_pos);
            } catch (const ReadError &) {
                // An earlier position of the stream is always there to seek to.
            }
        }
    }
    CommentBlockReader(const CommentBlockReader &) = delete;
    CommentBlockReader &operator=(const CommentBlockReader &) = delete;

    // The next `count` bytes; valid until the next call.
    QByteArrayView read(qint64 count)
    {
        if (count < 0)
            throw ReadError("negative length");
        // With 2 bytes left and 6 wanted, 4 more come from the source and the two parts are joined
        // in m_beyond. Marking the block as used up then keeps the destructor from stepping back.
        const qint64 left = m_block.size() - m_pos;
        if (count <= left) {
            const QByteArrayView bytes(m_block.constData() + m_pos, count);
            m_pos += count;
            return bytes;
        }
        // Whatever throws here leaves the block where it was.
        QByteArray beyond = m_source.read(count - left);
        m_beyond = m_block.sliced(m_pos) + beyond;
        m_pos = m_block.size();
        return m_beyond;
    }
    qint32 readInt32LE() { return qFromLittleEndian<qint32>(read(4).data()); }

private:
    Source &m_source;
    QByteArray m_block;
    QByteArray m_beyond;
    qint64 m_pos = 0;
};

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; });
}

} // namespace

// ---- TFlacTag

TFlacTag::TFlacTag()
{
    resetStreamData();
}

TFlacTag::~TFlacTag() = default;

// Resets what parse() derives from the audio stream. The two headers get their full length, so
// Valid() and parse() can index them before anything is read. Comments, pictures, VendorString and
// Loaded are left to Clear().
void TFlacTag::resetStreamData()
{
    FHeader = QByteArray(42, '\0');
    FOggFlacHeader = QByteArray(51, '\0');
    FPaddingIndex = 0;
    FPaddingLast = false;
    FPaddingFragments = false;
    FVorbisIndex = 0;
    FPadding = 0;
    FVCOffset = 0;
    FAudioOffset = 0;
    FAudioSize = 0;
    FChannels = 0;
    FSampleRate = 0;
    FBitsPerSample = 0;
    FBitrate = 0;
    FFileSize = 0;
    FSamples = 0;
    FTagSize = 0;
    FMetaBlocksSize = 0;
    FExists = false;
    StreamType = fstUnknown;
    aMetaBlockOther.clear();
}

void TFlacTag::Clear()
{
    DeleteAllFrames();
    MetaBlocksCoverArts.clear();
    resetStreamData();
    FileName.clear();
    Loaded = false;
    VendorString.clear();
}

int TFlacTag::LoadFromFile(const QString &fileName, bool buffered)
{
    Clear();
    return loadNamedFile(*this, fileName, 4, buffered);
}

int TFlacTag::LoadFromOpenFile(QIODevice &file, const QString &, bool buffered)
{
    Clear();
    if (!file.seek(0))
        return 4;
    return LoadFromStream(file, buffered);
}

// Does not call Clear(): on an object used before, new comments and pictures would join the old
// ones, so clear it first as the other two load functions do.
int TFlacTag::LoadFromStream(QIODevice &stream, bool buffered)
{
    if (!buffered)
        return parse(stream);
    TBufferedStream wrapper(&stream);
    return parse(wrapper);
}

void TFlacTag::setStreamInfo(const QByteArray &info)
{
    // Inside the stream information body: 20 bits of rate, 3 of channels less one,
    // 5 of bits per sample less one, 36 of total samples.
    const auto b = [&info](int i) { return quint64(quint8(info[i])); };
    // For 44100 Hz, stereo, 16 bits, bytes 10 to 13 are 0A C4 42 F0: 40960 + 3136 + 4 = 44100,
    // then 1 + 1 = 2 channels and 15 + 1 = 16 bits.
    FSampleRate = int(b(10) << 12 | b(11) << 4 | b(12) >> 4);
    FChannels = quint8(((b(12) >> 1) & 7) + 1);
    FBitsPerSample = quint8(((b(12) & 1) << 4 | b(13) >> 4) + 1);
    FSamples = qint64((b(13) & 0x0F) << 32 | b(14) << 24 | b(15) << 16 | b(16) << 8 | b(17));
}

int TFlacTag::parse(QIODevice &stream)
{
    int result = 65535;
    resetStreamData();
    if (stream.size() == 0)
        return 4;
    FFileSize = stream.size();
    try {
        const qint64 id3Size = GetID3v2SizeAtStart(stream);
        seekTo(stream, id3Size);
        // 42 bytes are the 4-byte marker, a 4-byte block header and the 34-byte stream
        // information. A shorter file is padded, so the index below is valid.
        FHeader = readUpTo(stream, 42).leftJustified(42, '\0');
        if (FHeader.startsWith("fLaC")) {
            StreamType = fstNativeFlac;
            setStreamInfo(FHeader.mid(8, 18));
            // The top bit of a block header marks the last block. Here stream information is the
            // only one, so there is nothing to walk and the audio follows at once.
            if (quint8(FHeader[4]) & 0x80) {
                result = 1;
            } else {
                BlockSource source(stream);
                result = walkBlocks(source);
            }
            // The walk has read the blocks in sequence, so the stream now stands where they ended.
            if (Valid())
                FAudioOffset = stream.pos();
        } else {
            seekTo(stream, id3Size);
            const QByteArray page = readUpTo(stream, TOggHeader::Size);
            if (!page.startsWith("OggS"))
                return 8;
            // 28 bytes are the page header of 27 plus a single lacing value, the form of a first
            // page holding one short packet.
            seekTo(stream, id3Size + 28);
            FOggFlacHeader = readUpTo(stream, 51).leftJustified(51, '\0');
            const bool isOggFlac =
                quint8(FOggFlacHeader[0]) == 0x7F && FOggFlacHeader.mid(1, 4) == "FLAC" &&
                quint8(FOggFlacHeader[5]) == 1 && FOggFlacHeader.mid(9, 4) == "fLaC";
            // Byte 5 is the mapping's major version. An Ogg Vorbis file has the "i" of "vorbis"
            // there and gives 7; a 1 there with another marker missing gives 8.
            if (!isOggFlac)
                return quint8(FOggFlacHeader[5]) == 1 ? 8 : 7;
            StreamType = fstOggFlac;
            // The block header stands at 13 to 16 of the 51 bytes, so the stream information
            // begins at 17.
            setStreamInfo(FOggFlacHeader.mid(17, 18));
            if (quint8(FOggFlacHeader[13]) & 0x80) {
                result = 1;
            } else {
                // The 28 + 51 bytes read so far are the whole first page, so the page reader
                // starts at the second.
                TOGGStream pages(&stream);
                QByteArray secondPage;
                // The result can be ignored: with no data the first read of the walk asks for a
                // page again and throws if there is none.
                pages.GetNextPageData(secondPage);
                BlockSource source(pages, secondPage);
                result = walkBlocks(source);
            }
            if (Valid())
                FAudioOffset = stream.pos();
        }
    } catch (const ReadError &e) {
        DebugLog(QStringLiteral("[FLAC] %1").arg(QString::fromUtf8(e.what())));
        return 65535;
    }
    if (Valid()) {
        // Runs to the end of the file, so anything stored behind the audio is counted too.
        FAudioSize = FFileSize - FAudioOffset;
        if (Playtime() != 0)
            FBitrate = clampedInt<int>(
                std::nearbyint(double(FFileSize - FAudioOffset) / 1000 * 8 / Playtime()));
    }
    return result;
}

// Goes through the blocks after the stream information until one is flagged as last. It returns 0
// even when the data breaks off; Loaded is set only when the last block was reached.
int TFlacTag::walkBlocks(BlockSource &source)
{
    int ordinal = 0;
    try {
        for (;;) {
            const QByteArray headerBytes = source.read(4);
            std::array<quint8, 4> header;
            for (int i = 0; i < 4; ++i)
                header[size_t(i)] = quint8(headerBytes[i]);
            // Counts from 1 and includes empty blocks, so an index of 0 in FPaddingIndex or
            // FVorbisIndex means that no such block was found.
            ++ordinal;
            const bool last = header[0] & 0x80;
            const int type = header[0] & 0x7F;
            const qint64 length = qint64(header[1]) << 16 | qint64(header[2]) << 8 | header[3];

            // Tested before the type: an empty comment block has no vendor length to read, and
            // readComments() would take bytes of the next block for it.
            if (length == 0) {
                FMetaBlocksSize += 4;
            } else if (type == 4) {
                FVCOffset = source.position();
                FTagSize = length;
                // With several comment blocks these values describe the latest one, while the
                // comments of all of them are collected.
                FVorbisIndex = ordinal;
                // Only the first padding block is handled here, by its length alone. Later ones
                // fall through to the general branch and are stored like other blocks.
                readComments(source, length);
            } else if (type == 1 && FPaddingIndex == 0) {
                FPadding = int(length);
                FPaddingLast = last;
                FPaddingIndex = ordinal;
                source.read(length);
            } else if (type > 6) {
                // A type beyond the known ones ends the walk. With no samples Valid() is false, so
                // parse() gives neither audio offset nor bit rate.
                FSamples = 0;
                return 0;
            } else if (type == 6) {
                const int index = AddMetaDataCoverArt(source.read(length));
                // PictureData will point into this block's Data. It survives growth of the vector,
                // as moving a QByteArray keeps its buffer, but not a change of Data. A malformed
                // picture stays in the list with cleared info.
                GetCoverArtInfoPointer(index, MetaBlocksCoverArts[size_t(index)].CoverArtInfo);
                FMetaBlocksSize += int(length) + 4;
            } else {
                if (type == 1)
                    FPaddingFragments = true;
                AddMetaDataOther(header, source.read(length), type);
                FMetaBlocksSize += int(length) + 4;
            }
            if (last) {
                Loaded = true;
                return 0;
            }
        }
    } catch (const ReadError &) {
        // The data ended before a block flagged as last: keep what was read and the
        // stream facts, but the metadata walk did not finish.
        return 0;
    }
}

// Reads the vendor text, a count and that many entries, all with little-endian lengths. If the
// count promises more than there is, a read throws, walkBlocks() catches it, and the comments
// added so far remain.
void TFlacTag::readComments(BlockSource &source, qint64 length)
{
    CommentBlockReader<BlockSource> block(source, length);
    const qint32 vendorLength = block.readInt32LE();
    if (vendorLength > 0)
        VendorString = utf8OrEmpty(block.read(vendorLength));
    const qint32 count = block.readInt32LE();
    // Taken from the stated count, before any entry is read or found usable.
    FExists = count > 0;
    for (qint32 i = 0; i < count; ++i) {
        const qint32 entryLength = block.readInt32LE();
        if (entryLength <= 0)
            continue;
        const QByteArrayView entry = block.read(entryLength);
        // An ASCII entry is its own UTF-8 text: its name and value are cut from the bytes.
        // Any other is decoded first (an entry that is no UTF-8 has no name).
        if (isAscii(entry)) {
            const qsizetype equals = entry.indexOf('=');
            if (equals < 0)
                continue;
            // The first equals sign separates, so "a=b=c" gives the name "A" and the value "b=c".
            // Names are stored in upper case.
            TVorbisComment *comment = AddFrame(QString::fromLatin1(entry.first(equals)).toUpper());
            comment->Stream = entry.sliced(equals + 1).toByteArray();
            comment->Format = vcfText;
            continue;
        }
        const QString text = utf8OrEmpty(entry);
        const qsizetype equals = text.indexOf(u'=');
        if (equals < 0)
            continue;
        TVorbisComment *comment = AddFrame(text.left(equals).toUpper());
        comment->Stream = text.mid(equals + 1).toUtf8();
        comment->Format = vcfText;
    }
}

// Delivers the picture's bytes in `pictureStream`; info.PictureData stays null here. Returns false
// and leaves `pictureStream` alone when the index or the block is bad.
bool TFlacTag::GetCoverArt(int index, QByteArray &pictureStream, TFlacTagCoverArtInfo &info) const
{
    qsizetype offset = 0;
    const QByteArray *body = pictureAt(*this, index, info, offset);
    if (!body)
        return false;
    // A picture that ends its block shares the block's memory.
    pictureStream = offset + qint64(info.SizeOfPictureData) == body->size()
                        ? sharedTail(*body, offset)
                        : body->mid(offset, info.SizeOfPictureData);
    return true;
}

// Copies no picture data: info.PictureData borrows from the stored block and is valid only until
// Clear() or a change of that block.
bool TFlacTag::GetCoverArtInfoPointer(int index, TFlacTagCoverArtInfo &info) const
{
    qsizetype offset = 0;
    const QByteArray *body = pictureAt(*this, index, info, offset);
    if (!body)
        return false;
    info.PictureData = info.SizeOfPictureData ? body->constData() + offset : nullptr;
    return true;
}

int TFlacTag::AddMetaDataCoverArt(const QByteArray &body)
{
    TMetaData block;
    // Only the type is set; the header's length bytes stay zero, so the size of a picture block
    // must be taken from Data.
    block.MetaDataBlockHeader[0] = 6;
    block.BlockType = 6;
    block.Data = body;
    MetaBlocksCoverArts.push_back(std::move(block));
    return int(MetaBlocksCoverArts.size()) - 1;
}

int TFlacTag::AddMetaDataOther(const std::array<quint8, 4> &header, const QByteArray &body,
                               int blockType)
{
    TMetaData block;
    block.MetaDataBlockHeader = header;
    block.BlockType = blockType;
    block.Data = body;
    aMetaBlockOther.push_back(std::move(block));
    return int(aMetaBlockOther.size()) - 1;
}

// Size of a comment block's body without its 4-byte header: vendor length, vendor text, count,
// then a length and "name=value" per comment. A 10-byte vendor and TITLE=Abc make 4 + 10 + 4 + 4 +
// 9 = 31. Comments with an empty text are left out.
qint64 TFlacTag::CalculateVorbisCommentsSize()
{
    // A missing vendor text is filled in for good, which is why this method is not const.
    if (VendorString.isEmpty())
        VendorString = QStringLiteral("reference libFLAC 1.1.0 20030126");
    qint64 size = 4 + VendorString.toUtf8().size() + 4;
    for (const auto &comment : Frames) {
        const QString value = comment->GetAsText();
        if (value.isEmpty())
            continue;
        const QString name = UpperCaseFieldNamesToWrite ? comment->Name.toUpper() : comment->Name;
        size += 4 + (name + u'=' + value).toUtf8().size();
    }
    return size;
}

qint64 TFlacTag::CalculateMetaBlocksSize(bool includePadding) const
{
    qint64 size = 0;
    // Padding found here is what followed the first padding block; the first one is not in this
    // list.
    for (const auto &block : aMetaBlockOther)
        if (block.BlockType != 1 || includePadding)
            size += block.Data.size() + 4;
    for (const auto &block : MetaBlocksCoverArts)
        size += block.Data.size() + 4;
    return size;
}

qint64 TFlacTag::CalculateTagSize(bool includePadding)
{
    qint64 size = CalculateVorbisCommentsSize() + CalculateMetaBlocksSize(includePadding);
    // The first padding block is known only by FPadding, so it is added apart from the stored
    // ones.
    if (includePadding)
        size += FPadding;
    return size;
}

bool TFlacTag::Valid() const
{
    bool marker = false;
    if (StreamType == fstNativeFlac)
        marker = FHeader.startsWith("fLaC");
    else if (StreamType == fstOggFlac)
        marker = FOggFlacHeader.mid(9, 4) == "fLaC";
    // A total of 0 samples, which FLAC uses for "unknown", counts as invalid. The checks also keep
    // the divisors in Playtime() and Ratio() from being zero.
    return marker && FChannels != 0 && FSampleRate > 0 && FBitsPerSample != 0 && FSamples > 0;
}

double TFlacTag::Playtime() const
{
    return Valid() ? double(FSamples) / FSampleRate : 0;
}

double TFlacTag::Ratio() const
{
    if (!Valid())
        return 0;
    // Percentage of the uncompressed size: 44100 stereo samples of 16 bits are 176400 bytes, so
    // 88200 bytes of audio give 50. Starting with a double keeps the product out of integer
    // arithmetic.
    return double(FAudioSize) / (double(FChannels) * FSamples * FBitsPerSample / 8) * 100;
}

QString TFlacTag::ChannelMode() const
{
    return Valid() ? channelModeText(FChannels, QLatin1StringView("Multi Channel")) : QString();
}

TStreamInfo TFlacTag::StreamInfo() const
{
    TStreamInfo m;
    m.channels = Channels();
    // A negative rate would become a huge number in the unsigned field.
    m.rate = quint64(qMax(0, SampleRate()));
    m.bits = BitsPerSample();
    m.playTime = Valid() ? Playtime() : 0.0;
    m.samples = SampleCount();
    m.bitRate = double(Bitrate());
    return m;
}
