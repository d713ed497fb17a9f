/*
 * Recognises the codec from the first bytes of the comment packet, then reads the vendor text and
 * each comment into a frame, pulling in further pages when a value crosses a page end. Loading
 * runs through LoadFromStream, which clears the old state, calls GetInfo and puts the stream
 * position back. GetInfo records where the headers end in Info, and the optional play time and bit
 * rate measurement depends on that position. Pictures stay as Base64 text in their frames until
 * GetCoverArtFromFrame decodes one.
 */
#include "readers/tags/uOggTags.h"

#include "core/uDebug.h"
#include "readers/tags/Base64Reader.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"
#include "readers/tags/uAPEv2Tags.h"

#include <QStringDecoder>

#include <cmath>

using namespace tagio;

namespace {

constexpr int kLastPageSearch = 40961;
// Upper limit on the pages searched for a Theora comment header, so an unrelated Ogg stream is
// given up early instead of being read to its end.
constexpr int kTheoraPageSearch = 17;

TOpusHeader opusHeaderFrom(const QByteArray &raw)
{
    // Padded with zeros and cut to exactly 19 bytes, so the fixed offsets below stay in range
    // after a short read; fields that were not read become 0.
    const QByteArray b = raw.leftJustified(19, '\0', true);
    TOpusHeader h;
    std::copy_n(b.constData(), 8, h.ID.begin());
    h.BitstreamVersion = quint8(b[8]);
    h.ChannelCount = quint8(b[9]);
    h.PreSkip = leAt<quint16>(b, 10);
    h.SampleRate = leAt<quint32>(b, 12);
    h.OutputGain = leAt<qint16>(b, 16);
    h.MappingFamily = quint8(b[18]);
    return h;
}

TVorbisHeader vorbisHeaderFrom(const QByteArray &raw)
{
    // Same scheme as for Opus, with 30 bytes: 7 of signature, then little-endian fields at
    // unaligned offsets, which is why leAt is used instead of a struct copy.
    const QByteArray b = raw.leftJustified(30, '\0', true);
    TVorbisHeader h;
    std::copy_n(b.constData(), 7, h.ID.begin());
    h.BitstreamVersion = leAt<quint32>(b, 7);
    h.ChannelMode = quint8(b[11]);
    h.SampleRate = leAt<quint32>(b, 12);
    h.BitRateMaximal = leAt<qint32>(b, 16);
    h.BitRateNominal = leAt<qint32>(b, 20);
    h.BitRateMinimal = leAt<qint32>(b, 24);
    h.BlockSize = quint8(b[28]);
    h.StopFlag = quint8(b[29]);
    return h;
}

// The comment packet as it is gathered: the bytes of the pages read so far, with
// the next page appended whenever a read needs more. What `take` returns looks into
// the gathered bytes and stays valid until the next `ensure`.
class PagedPacket
{
public:
    // The position given is the offset just past the codec signature, where the vendor length
    // starts. The page stream is held by reference and must outlive this object.
    PagedPacket(TOGGStream &pages, QByteArray data, qint64 pos)
        : m_pages(pages), m_data(std::move(data)), m_pos(pos)
    {
    }

    bool ensure(qint64 count)
    {
        // One page may not be enough. With 10 unread bytes, a count of 9000 and pages of 4080
        // bytes, two pages give 8170, so a third is read. On failure the position is unchanged.
        while (m_data.size() - m_pos < count)
            if (!m_pages.GetNextPageData(m_data))
                return false;
        return true;
    }
    // Does no range check of its own: call ensure with at least the same count first, or the slice
    // runs outside the gathered bytes.
    QByteArrayView take(qint64 count)
    {
        const QByteArrayView bytes = QByteArrayView(m_data).sliced(m_pos, count);
        m_pos += count;
        return bytes;
    }
    qint32 takeInt32() { return qFromLittleEndian<qint32>(take(4).data()); }
    // Returns a copy, so unlike the view from take it survives later page reads.
    QByteArray rest() const { return m_data.mid(m_pos); }
    qint64 pos() const { return m_pos; }
    void setPos(qint64 pos) { m_pos = pos; }
    qint64 size() const { return m_data.size(); }
    char at(qint64 pos) const { return m_data.at(pos); }

private:
    TOGGStream &m_pages;
    QByteArray m_data;
    qint64 m_pos;
};

} // namespace

// ---- TOpusTagFrame

QString TOpusTagFrame::GetAsText() const
{
    // Pictures and binary values are described by their size and not decoded. The text case alone
    // sets AlreadyParsed.
    switch (Format) {
    case otffCoverArt:
        return QStringLiteral("COVER ART BINARY ") + ByteSizeToText(Stream.size());
    case otffBinary:
        return QStringLiteral("BINARY ") + ByteSizeToText(Stream.size());
    case otffText:
        AlreadyParsed = true;
        return utf8OrEmpty(Stream);
    default:
        return {};
    }
}

qint64 TOpusTagFrame::CalculateTotalFrameSize() const
{
    // The extra 1 is the "=" between name and value: TITLE=Abc gives 5 + 3 + 1 = 9.
    return Name.size() + Stream.size() + 1;
}

// ---- TOpusTag

TOpusTag::TOpusTag()
{
    // Clear has to come first, since it replaces the whole of Info and would wipe the template.
    Clear();
    FillDefault();
}

TOpusTag::~TOpusTag() = default;

void TOpusTag::FillDefault()
{
    // A template for a new stream; the first load replaces it.
    Info.OpusParameters.ID = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
    Info.OpusParameters.BitstreamVersion = 1;
    Info.OpusParameters.ChannelCount = 2;
    Info.OpusParameters.SampleRate = 48000;
    Info.Tag.ID = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
}

int TOpusTag::LoadFromFile(const QString &fileName)
{
    Loaded = false;
    Format = ofUnknown;
    return loadNamedFile(*this, fileName, 4);
}

int TOpusTag::LoadFromOpenFile(QIODevice &file, const QString &fileName)
{
    // Reset here as well as in LoadFromStream, because a failed seek returns before that is
    // reached and would otherwise leave the result of an earlier load standing.
    Loaded = false;
    Format = ofUnknown;
    if (!file.seek(0))
        return 4;
    // The file name can be set only after this call, since the Clear inside it empties FileName.
    // After a failed load it stays empty.
    const int result = LoadFromStream(file);
    if (result == 0)
        FileName = fileName;
    return result;
}

int TOpusTag::LoadFromStream(QIODevice &stream)
{
    Loaded = false;
    Format = ofUnknown;
    Clear();
    FFileSize = stream.size();
    const qint64 start = stream.pos();
    int result = 65535;
    // An exception during parsing is logged and becomes 65535. Comments added before a failure
    // stay in the frame list, so callers must check Loaded or the result.
    try {
        result = GetInfo(stream);
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[Ogg] %1").arg(QString::fromUtf8(e.what())));
        result = 65535;
    }
    Loaded = result == 0;
    // Puts the caller's position back after success and failure alike, so another reader can use
    // the same open stream.
    stream.seek(qMin(start, stream.size()));
    return result;
}

int TOpusTag::GetInfo(QIODevice &stream)
{
    // An ID3v2 tag may stand before the first Ogg page. Its size is the base of the absolute
    // offsets used below.
    Info.ID3v2Size = qint32(GetID3v2SizeAtStart(stream));
    Info.FileSize = stream.size();
    seekTo(stream, Info.ID3v2Size);
    TOGGStream pages(&stream);
    if (!pages.FirstOGGHeader.IsOggS())
        return 65535;
    Info.FPage = pages.FirstOGGHeader;

    // The first page carries the identification header and is kept in FirstOGGPage. The comment
    // packet is expected to begin on the next page.
    pages.GetNextPageData(FirstOGGPage);
    Info.SPagePos = stream.pos();
    Info.TagEndPos = stream.pos();

    QByteArray packet;
    pages.GetNextPageData(packet);
    // Remembered because reading the identification header seeks backwards; without the return to
    // this point, the next page read would start in the wrong place.
    const qint64 afterSecondPage = stream.pos();
    qint64 commentsStart = 0;
    if (packet.startsWith("OpusTags")) {
        Format = ofOpus;
        // 28 skips the first page's header: 27 fixed bytes plus one segment table entry, which
        // suffices for a page holding one packet this short.
        seekTo(stream, Info.ID3v2Size + 28);
        Info.OpusParameters = opusHeaderFrom(readUpTo(stream, 19));
        seekTo(stream, afterSecondPage);
        commentsStart = 8;
    } else if (packet.startsWith("\x03vorbis")) {
        Format = ofVorbis;
        seekTo(stream, Info.ID3v2Size + 28);
        Info.VorbisParameters = vorbisHeaderFrom(readUpTo(stream, 30));
        seekTo(stream, afterSecondPage);
        commentsStart = 7;
    } else {
        // Pages of other streams may lie between, so the following pages are tried one by one. The
        // packet is cleared each time because page data is appended to it.
        for (int i = 0; i < kTheoraPageSearch; ++i) {
            Info.SPagePos = stream.pos();
            packet.clear();
            if (!pages.GetNextPageData(packet))
                break;
            if (packet.startsWith("\x81theora")) {
                Format = ofTheora;
                commentsStart = 7;
                break;
            }
        }
        if (Format != ofTheora)
            return 65535;
    }

    PagedPacket comments(pages, packet, commentsStart);
    const qint64 fileSize = stream.size();
    // Rejects a length that cannot fit before any page is gathered for it. The limit is the rest
    // of the file plus the unread gathered bytes: in a 1000-byte file at position 400 with 192
    // bytes unread, it is 600 + 192 = 792. Lengths of 2^31 and more read as negative and fail too.
    auto readLength = [&](qint32 &length) {
        if (!comments.ensure(4))
            return false;
        length = comments.takeInt32();
        return length >= 0 &&
               length <= fileSize - stream.pos() + (comments.size() - comments.pos());
    };

    qint32 vendorLength = 0;
    if (!readLength(vendorLength) || !comments.ensure(vendorLength))
        return 7;
    VendorString = utf8OrEmpty(comments.take(vendorLength));
    if (!comments.ensure(4))
        return 7;
    // The count is not checked against the file. If it is too high, the loop ends with 7 at the
    // first length or value that cannot be read.
    Info.Tag.Fields = quint32(comments.takeInt32());
    for (quint32 i = 0; i < Info.Tag.Fields; ++i) {
        qint32 length = 0;
        if (!readLength(length) || !comments.ensure(length))
            return 7;
        // The view passed here is valid until the next ensure, so SetTagItem has to copy what it
        // keeps.
        SetTagItem(comments.take(length));
    }

    if (Format == ofVorbis) {
        // The framing bit, then any zero bytes, then the setup header begins.
        qint64 pos = comments.pos() + 1;
        while (pos < comments.size() && comments.at(pos) == '\0')
            ++pos;
        // The step over the framing bit can land one past the end when the packet stops right
        // after the last comment. The limit keeps the position in range, and VorbisData is then
        // empty.
        comments.setPos(qMin(pos, comments.size()));
        VorbisData = comments.rest();
    } else if (Format == ofTheora) {
        VorbisData = comments.rest();
    }
    // Marks the end of the last page read for the comments. Set before measurePlayTime, which
    // counts audio bytes from here.
    Info.TagEndPos = stream.pos();
    Info.HeaderOggPageCount = pages.LastPageQueried;

    // Off by default, so play time, sample count and bit rate stay 0 unless the caller asks for
    // them. Theora streams are not measured.
    if (ParsePlayTime && (Format == ofVorbis || Format == ofOpus))
        measurePlayTime(stream);
    return 0;
}

void TOpusTag::SetTagItem(QByteArrayView entry)
{
    // An entry that is not valid UTF-8 or has no '=' is passed over.
    const qsizetype equals = entry.indexOf('=');
    if (equals < 0 || !entry.isValidUtf8())
        return;
    // The split is at the first "=", so "comment=a=b" gives the name COMMENT and the value "a=b".
    // Upper case lets the picture names below be compared exactly.
    const QString name = QString::fromUtf8(entry.first(equals)).toUpper();
    TOpusTagFrame *frame = AddFrame(name);
    frame->Stream = entry.sliced(equals + 1).toByteArray();
    frame->Format =
        (name == u"METADATA_BLOCK_PICTURE" || name == u"COVERART") ? otffCoverArt : otffText;
}

void TOpusTag::measurePlayTime(QIODevice &stream)
{
    // The granule position of the last page gives the sample count.
    const qint64 size = stream.size();
    // The search covers at most the last 40964 bytes: for a file of 100000 bytes it starts at
    // 59036, and for a short file at 0.
    const qint64 windowStart = qMax<qint64>(0, size - 4 - (kLastPageSearch - 1));
    Info.SampleCount = 0;
    // The last "OggS" in the window, looked for a block at a time from the end:
    // the last page is usually within the last few kilobytes.
    constexpr qint64 kBlock = 8192;
    qint64 blockEnd = size;
    // A signature needs four bytes, so a smaller remainder is not searched. A full block moves the
    // end back by 8189 bytes, 8192 less the overlap.
    while (blockEnd - windowStart >= 4) {
        const qint64 blockStart = qMax(windowStart, blockEnd - kBlock);
        seekTo(stream, blockStart);
        const QByteArray block = readUpTo(stream, blockEnd - blockStart);
        if (const qsizetype at = block.lastIndexOf("OggS"); at >= 0) {
            seekTo(stream, blockStart + at);
            TOggHeader header;
            header.FromBytes(readUpTo(stream, TOggHeader::Size));
            Info.LPage = header;
            Info.SampleCount = header.AbsolutePosition;
            break;
        }
        // Stops at the window start or after a short read. SampleCount is then still 0, which the
        // play time code takes as unknown.
        if (blockStart == windowStart || block.size() != blockEnd - blockStart)
            break;
        // Keep three bytes of overlap so that a signature across the seam is seen.
        blockEnd = blockStart + 3;
    }

    const qint64 samples = Info.SampleCount;
    Info.PlayTime = 0;
    // Opus granule positions count at 48 kHz whatever input rate the header names, so 480000
    // samples are 10 seconds. Vorbis uses its own header rate.
    if (Format == ofOpus) {
        if (samples > 0)
            Info.PlayTime = double(samples) / 48000;
    } else if (samples > 0) {
        if (Info.VorbisParameters.SampleRate > 0)
            Info.PlayTime = double(samples) / Info.VorbisParameters.SampleRate;
    } else if (Info.VorbisParameters.BitRateNominal > 0 && Info.VorbisParameters.ChannelMode != 0) {
        // Without a last granule position: the stream's bits over the nominal rate.
        Info.PlayTime = double(size - Info.ID3v2Size) * 8 / Info.VorbisParameters.BitRateNominal;
    }

    // Adds up the data lengths of the pages after the comments. It visits page headers through to
    // the end of the stream, which is slow on large files, so it runs only when a deep scan option
    // is set.
    auto pageDataSum = [&]() {
        qint64 sum = 0;
        seekTo(stream, Info.TagEndPos);
        TOGGStream walker(&stream);
        TOggHeader header;
        while (walker.GetNextPageHeader(header, nullptr))
            sum += header.DataLength();
        return sum;
    };
    Info.BitRate = 0;
    const qint32 nominal = Info.VorbisParameters.BitRateNominal;
    // The nominal rate is in bits per second, so 192000 becomes 192. A deep scan replaces it with
    // the measured average, but only when the play time is known.
    if (Format == ofVorbis && nominal != 0) {
        Info.BitRate = nominal / 1000;
        if (DeepVorbisBitRateScan && Info.PlayTime > 0)
            Info.BitRate =
                clampedInt<qint32>(std::nearbyint(double(pageDataSum()) / Info.PlayTime / 125));
    } else if (Info.PlayTime > 0) {
        // Without the deep scan everything after the comments counts, page headers included.
        // Dividing by 125 turns bytes per second into kbit/s: 4800000 bytes over 240 seconds are
        // 20000 per second, or 160.
        const qint64 bytes = (Format == ofOpus && DeepOpusBitRateScan) ||
                                     (Format == ofVorbis && DeepVorbisBitRateScan)
                                 ? pageDataSum()
                                 : size - Info.TagEndPos;
        Info.BitRate = clampedInt<qint32>(std::nearbyint(double(bytes) / Info.PlayTime / 125));
    }
}

// Gives the index of the first match, ignoring case, or -1. Names may repeat, so later frames of
// the same name are not reported.
int TOpusTag::FrameExists(const QString &name) const
{
    for (size_t i = 0; i < Frames.size(); ++i)
        if (Frames[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Leaves Format and the parse and write options alone. The load methods reset Format themselves,
// and options set by the caller last through a load.
void TOpusTag::Clear()
{
    DeleteAllFrames();
    FileName.clear();
    Loaded = false;
    VendorString.clear();
    FFileSize = 0;
    FirstOGGPage.clear();
    VorbisData.clear();
    ClearInfo();
}

bool TOpusTag::GetCoverArtFromFrame(int index, QByteArray &pictureStream,
                                    TOpusVorbisCoverArtInfo &info) const
{
    // Emptied at once, so no failure leaves old picture facts in it. pictureStream, in contrast,
    // is untouched unless the whole block is read.
    info = TOpusVorbisCoverArtInfo();
    if (index < 0 || index >= Count())
        return false;
    // Characters outside the Base64 alphabet, such as line breaks, are skipped. The block
    // is decoded once, front to back: the picture's bytes go straight into their buffer.
    Base64Reader block(Frames[size_t(index)]->Stream);
    auto u32 = [&](quint32 &value) {
        char bytes[4];
        if (block.read(bytes, 4) != 4)
            return false;
        value = qFromBigEndian<quint32>(bytes);
        return true;
    };
    // The length is compared with what the block can still hold before the buffer is resized, so a
    // corrupt length near 4 GiB fails without a huge allocation.
    auto bytes = [&](QByteArray &out, quint32 length) {
        if (qint64(length) > block.remainingAtMost())
            return false;
        out.resize(qsizetype(length));
        return block.read(out.data(), out.size()) == out.size();
    };
    auto text = [&](QString &out) {
        quint32 length = 0;
        QByteArray raw;
        if (!u32(length) || !bytes(raw, length))
            return false;
        out = utf8OrEmpty(raw);
        return true;
    };
    TOpusVorbisCoverArtInfo read;
    QByteArray picture;
    // The order is that of the FLAC picture block, with big-endian numbers. The chain reads left
    // to right and stops at the first failure, so the calls must not be reordered.
    if (!u32(read.PictureType) || !text(read.MIMEType) || !text(read.Description) ||
        !u32(read.Width) || !u32(read.Height) || !u32(read.ColorDepth) || !u32(read.NoOfColors) ||
        !u32(read.SizeOfPictureData) || !bytes(picture, read.SizeOfPictureData))
        return false;
    pictureStream = std::move(picture);
    info = read;
    return true;
}

qint64 TOpusTag::CalculateTotalFramesSize() const
{
    qint64 size = 0;
    // The 4 added per frame is the length field stored before each comment.
    for (const auto &frame : Frames)
        size += frame->CalculateTotalFrameSize() + 4;
    return size;
}

qint64 TOpusTag::CalculateTagSize(bool includePadding) const
{
    // The 16 is the 8-byte OpusTags signature, the vendor length and the comment count. A vendor
    // text of 3 bytes and the single comment TITLE=Abc give 13 + 3 + 16 = 32.
    qint64 size = CalculateTotalFramesSize() + VendorString.toUtf8().size() + 16;
    if (!includePadding) {
        const int padding = FrameExists(QStringLiteral("PADDING"));
        if (padding >= 0)
            size -= Frames[size_t(padding)]->CalculateTotalFrameSize();
    }
    return size;
}

TStreamInfo TOpusTag::StreamInfo() const
{
    // For Theora or an unknown format, channels, rate and bit rate keep the defaults of
    // TStreamInfo. The decisive flags are set bit by bit, so Vorbis can carry two at once.
    TStreamInfo m;
    if (Format == ofOpus) {
        m.channels = Info.OpusParameters.ChannelCount;
        m.rate = Info.OpusParameters.SampleRate;
        if (m.channels != 0)
            m.decisive |= TStreamInfo::kBits;
    } else if (Format == ofVorbis) {
        m.channels = Info.VorbisParameters.ChannelMode;
        m.rate = Info.VorbisParameters.SampleRate;
        if (m.channels != 0)
            m.decisive |= TStreamInfo::kBits;
        m.decisive |= TStreamInfo::kBitRate; // the nominal rate, also when it is 0
    }
    if (Format == ofOpus || Format == ofVorbis)
        m.bitRate = Info.BitRate;
    m.playTime = Info.PlayTime;
    m.samples = Info.SampleCount;
    return m;
}
