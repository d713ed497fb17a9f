/*
 * Reads the tables of contents of an SACD image and turns a single track into a DSF file in
 * memory. Open drops any earlier image, takes the album data from the master TOC, then keeps the
 * first area's TOC in FArea1Buf while a walker fills the track list from its sub-sectors.
 * Extraction relies on that list and on the stream still being open: it collects the track's
 * sectors into whole frames, separates the channels and wraps them in DSF headers and blocks.
 * Image positions are counted in sectors of 2048 bytes, and the reader's own accesses pass through
 * ReadSectors.
 */
#include "readers/discs/uSACDReader.h"

#include "core/uDebug.h"
#include "platform/codepage/CodePage.h"
#include "readers/ByteOrder.h"

#include <QFileInfo>
#include <QStringDecoder>

using namespace byteorder;

namespace {

constexpr qint64 kSector = 2048;
// Sector 510 has to be present in full, hence 511 sectors.
constexpr qint64 kMinImageSize = 511 * kSector;
constexpr quint32 kMasterTOCSector = 510;
// 2822400 one-bit samples per second / 8 / 75 = 4704 bytes.
constexpr int kFrameBytesPerChannel = 4704; // 1/75 s of DSD64
constexpr qint64 kDSFBlock = 4096;
// These two bounds only limit the first reservation in ReadTrackDSD; the buffers may still grow
// past the upper one.
constexpr qint64 kMinReserve = 1024 * 1024;
constexpr qint64 kMaxReserve = 209715200;

// The range check comes first, so a buffer too short to hold the eight bytes counts as a mismatch
// and is not read past its end.
bool hasSignature(const QByteArray &b, qint64 at, const char *sig)
{
    return at >= 0 && at + 8 <= b.size() && memcmp(b.constData() + at, sig, 8) == 0;
}

// Reads a field of fixed width that may end early with a NUL; control characters are dropped and
// padding blanks trimmed.
QString fixedText(const QByteArray &b, qint64 at, int length)
{
    QByteArray out;
    for (int i = 0; i < length; ++i) {
        const char c = char(u8At(b, at + i));
        if (c == 0)
            break;
        if (uchar(c) >= 32)
            out.append(c);
    }
    return platform::decodeAnsi(out).trimmed();
}

// Stores the lowest byte first, so 28 becomes 1C 00 00 00. The buffer must already reach past the
// last byte written.
void putLE32(QByteArray &b, qint64 at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (8 * i));
}
void putLE64(QByteArray &b, qint64 at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char(v >> (8 * i));
}

// Mirrors the bits by swapping nibbles, then pairs, then neighbours: 0x01 becomes 0x10, 0x40 and
// finally 0x80.
uchar reverseBits(uchar v)
{
    v = uchar((v & 0xF0) >> 4 | (v & 0x0F) << 4);
    v = uchar((v & 0xCC) >> 2 | (v & 0x33) << 2);
    v = uchar((v & 0xAA) >> 1 | (v & 0x55) << 1);
    return v;
}

} // namespace

bool IsSACDImage(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < kMinImageSize)
        return false;
    if (!f.seek(qint64(kMasterTOCSector) * kSector))
        return false;
    return f.read(8) == "SACDMTOC";
}

TSACDReader::TSACDReader() = default;

TSACDReader::~TSACDReader()
{
    Close();
}

// Brings every field back to its initial state. Open depends on this, because the walker appends
// to FTracks and would otherwise add to the list of the previous image.
void TSACDReader::Close()
{
    FStream.reset();
    FTracks.clear();
    FAlbum = TSACDAlbumInfo();
    FValid = false;
    FArea1LSN = FArea1Size = FArea2LSN = FArea2Size = 0;
    FArea1Buf.clear();
    FChannels = FLoudspeakerConfig = FCharset = FTrackCount = FTrackOffset = 0;
    FDSDRate = 0;
    FDSTEncoded = false;
}

// Succeeds only if the whole range lies inside the image and was read in full; callers must not
// use the buffer after a false result.
bool TSACDReader::ReadSectors(quint32 first, quint32 count, QByteArray &out)
{
    if (!FStream)
        return false;
    // Widened before multiplying, since a 32-bit product would wrap from sector 2097152 on, at 4
    // GiB.
    const qint64 start = qint64(first) * kSector;
    const qint64 length = qint64(count) * kSector;
    if (FStream->size() < start + length || !FStream->seek(start))
        return false;
    out = FStream->read(length);
    return out.size() == length;
}

bool TSACDReader::Open(const QString &ISOPath)
{
    Close();
    if (!QFileInfo(ISOPath).isFile())
        return false;
    FStream = std::make_unique<QFile>(ISOPath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[SACD] Open error: ") + FStream->errorString());
        Close();
        return false;
    }
    if (FStream->size() < kMinImageSize)
        return false;
    if (!ReadMasterTOC())
        return false;
    const qint64 sectors = FStream->size() / kSector;
    // An area with no address or no size is absent. A TOC that cannot be read is not reported
    // here: it leaves the track list empty, and that alone decides the result below.
    if (FArea1LSN != 0 && FArea1Size != 0 && FArea1LSN < sectors) {
        if (ReadAreaTOC())
            ReadAreaSubSectors();
    }
    FValid = !FTracks.isEmpty();
    return FValid;
}

bool TSACDReader::ReadMasterTOC()
{
    // Only the first two sectors are used; a short image still gives them.
    QByteArray toc;
    // Sectors left from the master TOC to the end of the image: with 515 sectors in all, 5 are
    // read, and a larger image gives at most 10.
    const qint64 available = FStream->size() / kSector - kMasterTOCSector;
    if (!ReadSectors(kMasterTOCSector, quint32(qBound(qint64(1), available, qint64(10))), toc)) {
        DebugLog(QStringLiteral("[SACD] Open error: cannot read the master TOC"));
        return false;
    }
    if (!hasSignature(toc, 0, "SACDMTOC")) {
        DebugLog(QStringLiteral("[SACD] Master TOC signature mismatch"));
        return false;
    }
    // Disc numbers outside 1 to 99 are replaced by 1, so the album data never shows a disc 0.
    auto mend = [](qint32 v) { return v == 0 || v >= 100 ? 1 : v; };
    FAlbum.DiscCount = mend(qint32(be16At(toc, 16)));
    FAlbum.DiscNo = mend(qint32(be16At(toc, 18)));
    FAlbum.CatalogNumber = fixedText(toc, 24, 16);
    FArea1LSN = be32At(toc, 64);
    FArea2LSN = be32At(toc, 72);
    FAlbum.IsHybrid = (u8At(toc, 80) & 1) != 0;
    FArea1Size = be16At(toc, 84);
    FArea2Size = be16At(toc, 86);
    const qint32 year = qint32(be16At(toc, 120));
    const qint32 month = qint32(u8At(toc, 122));
    const qint32 day = qint32(u8At(toc, 123));
    // Each part of the date is checked on its own, and 0 marks an unusable one: 2004 with month 13
    // keeps the year and gets month 0.
    FAlbum.Year = year >= 1900 && year <= 2100 ? year : 0;
    FAlbum.Month = month >= 1 && month <= 12 ? month : 0;
    FAlbum.Day = day >= 1 && day <= 31 ? day : 0;
    // Has to be set before the text sector is read, because DecodeText picks its code page from
    // it.
    FCharset = quint8(u8At(toc, 138) & 7);
    // The text sector is optional; without its signature the album keeps empty texts and the open
    // goes on.
    if (hasSignature(toc, kSector, "SACDText"))
        ReadMasterText(toc.mid(kSector, kSector));
    DebugLogFmt("[SACD] MasterTOC: catalog=\"%s\" disc=%d/%d hybrid=%d area1=LSN%u+%u "
                "area2=LSN%u+%u date=%d-%d-%d",
                qUtf8Printable(FAlbum.CatalogNumber), FAlbum.DiscNo, FAlbum.DiscCount,
                FAlbum.IsHybrid ? 1 : 0, FArea1LSN, FArea1Size, FArea2LSN, FArea2Size, FAlbum.Year,
                FAlbum.Month, FAlbum.Day);
    return true;
}

void TSACDReader::ReadMasterText(const QByteArray &sector)
{
    // The sector holds 16-bit offsets counted from its own start. Zero means no text, and one past
    // the sector gives an empty string; the remaining length limits a text that lacks its NUL.
    auto text = [&](qint64 at) {
        const qint64 pos = be16At(sector, at);
        if (pos == 0 || pos >= sector.size())
            return QString();
        return DecodeText(sector.constData() + pos, int(sector.size() - pos));
    };
    FAlbum.Title = text(16);
    FAlbum.Artist = text(18);
    FAlbum.Publisher = text(20);
    FAlbum.Copyright = text(22);
    FAlbum.DiscTitle = text(32);
    FAlbum.DiscArtist = text(34);
    // The album fields fall back to the disc fields, so a disc that fills only the latter still
    // shows a title and an artist.
    if (FAlbum.Title.isEmpty())
        FAlbum.Title = FAlbum.DiscTitle;
    if (FAlbum.Artist.isEmpty())
        FAlbum.Artist = FAlbum.DiscArtist;
    DebugLogFmt("[SACD] MasterText: title=\"%s\" artist=\"%s\" publisher=\"%s\"",
                qUtf8Printable(FAlbum.Title), qUtf8Printable(FAlbum.Artist),
                qUtf8Printable(FAlbum.Publisher));
}

QString TSACDReader::DecodeText(const char *bytes, int maxLength) const
{
    QByteArray raw;
    // Control characters become blanks, which keeps a text with line breaks on one line. The cast
    // matters where char is signed: bytes from 0x80 up would otherwise compare as negative and be
    // lost.
    for (int i = 0; i < maxLength && bytes[i] != 0; ++i)
        raw.append(uchar(bytes[i]) < 32 ? ' ' : bytes[i]);
    if (raw.isEmpty())
        return QString();
    // UTF-8 is tried before the declared character set, as text in another encoding rarely forms
    // valid UTF-8. Being stateless, the decoder also reports a sequence cut off at the end as an
    // error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8(raw);
    if (!utf8.hasError())
        return asUtf8;
    // Western text is the default; the cases select the Windows code pages for Japanese, Korean,
    // simplified Chinese and traditional Chinese.
    int page = 1252;
    switch (FCharset) {
    case 3:
        page = 932;
        break;
    case 4:
        page = 949;
        break;
    case 5:
        page = 936;
        break;
    case 6:
        page = 950;
        break;
    default:
        break;
    }
    return platform::decodeCodePage(page, raw).trimmed();
}

bool TSACDReader::ReadAreaTOC()
{
    // Loads the complete area TOC, not just its first sector, since the sub-sector walker and the
    // track readers work on this buffer afterwards.
    if (!ReadSectors(FArea1LSN, FArea1Size, FArea1Buf) || FArea1Buf.size() < 160 ||
        !(hasSignature(FArea1Buf, 0, "TWOCHTOC") || hasSignature(FArea1Buf, 0, "MULCHTOC"))) {
        DebugLog(QStringLiteral("[SACD] Area TOC signature mismatch"));
        FArea1Buf.clear();
        return false;
    }
    FDSDRate = u8At(FArea1Buf, 20) == 8 ? 5644800 : 2822400;
    // A low nibble of 0 marks DST-compressed audio. The flag is copied to each track, and
    // ReadTrackDSD refuses such tracks.
    FDSTEncoded = (u8At(FArea1Buf, 21) & 0x0F) == 0;
    FChannels = quint8(u8At(FArea1Buf, 32));
    if (FChannels == 0 || FChannels > 6)
        FChannels = 2;
    FLoudspeakerConfig = quint8(u8At(FArea1Buf, 33) >> 3);
    FTrackOffset = quint8(u8At(FArea1Buf, 68));
    FTrackCount = quint8(u8At(FArea1Buf, 69));
    // An implausible count is treated as no tracks, which makes Open fail.
    if (FTrackCount >= 100)
        FTrackCount = 0;
    DebugLogFmt("[SACD] AreaTOC: rate=%u channels=%d dst=%d tracks=%d area_size=%u", FDSDRate,
                int(FChannels), FDSTEncoded ? 1 : 0, int(FTrackCount), be16At(FArea1Buf, 10));
    return true;
}

void TSACDReader::ReadAreaSubSectors()
{
    if (FArea1Buf.size() <= kSector)
        return;
    // The entries must exist before the walk: the sub-sector readers fill them by index and take
    // the number of tracks from the list.
    for (int i = 0; i < FTrackCount; ++i) {
        TSACDTrackInfo t;
        t.TrackNo = i + 1;
        t.Channels = FChannels;
        t.DSDRate = FDSDRate;
        t.DSTEncoded = FDSTEncoded;
        FTracks.append(t);
    }
    bool textsRead = false;
    qint64 s = 1;
    // Each known signature tells how many sectors its block covers, and s moves on by that number.
    // The condition guarantees that the eight signature bytes are in the buffer.
    while (s * kSector + 8 <= FArea1Buf.size()) {
        const qint64 at = s * kSector;
        const QByteArray sig = FArea1Buf.mid(at, 8);
        DebugLogFmt("[SACD] Sub-sector at +%lld: \"%s\"", s,
                    qUtf8Printable(QString::fromLatin1(sig)));
        if (sig == "SACDTTxt") {
            // Only the first text block counts; later ones are stepped over.
            if (!textsRead)
                ReadTrackTexts(int(at));
            textsRead = true;
            s += 1;
        } else if (sig == "SACD_IGL") {
            s += 2;
        } else if (sig == "SACD_ACC") {
            s += 32;
        } else if (sig == "SACDTRL1") {
            ReadTrackLSNs(int(at));
            s += 1;
        } else if (sig == "SACDTRL2") {
            ReadTrackTimes(int(at));
            s += 1;
        } else {
            // The length of an unknown block is not known, so the next one cannot be located. What
            // was read up to here is kept.
            DebugLog(QStringLiteral("[SACD] Unknown sub-sector magic, stopping walker"));
            break;
        }
    }
}

// Two parallel tables of 32-bit values, starts from byte 8 and lengths from byte 1028. For the
// third track, i = 2, they are read at +16 and +1036.
void TSACDReader::ReadTrackLSNs(int at)
{
    for (int i = 0; i < FTracks.size(); ++i) {
        FTracks[i].StartLSN = be32At(FArea1Buf, at + 8 + 4 * i);
        FTracks[i].LengthLSN = be32At(FArea1Buf, at + 1028 + 4 * i);
    }
}

void TSACDReader::ReadTrackTimes(int at)
{
    for (int i = 0; i < FTracks.size(); ++i) {
        const qint64 p = at + 1028 + 4 * i;
        // Minutes, seconds and frames of 1/75 s: the bytes 4, 30, 15 give 240 + 30 + 0.2 = 270.2
        // seconds.
        FTracks[i].DurationSec =
            u8At(FArea1Buf, p) * 60.0 + u8At(FArea1Buf, p + 1) + u8At(FArea1Buf, p + 2) / 75.0;
    }
}

void TSACDReader::ReadTrackTexts(int at)
{
    const char *data = FArea1Buf.constData();
    const qint64 end = FArea1Buf.size();
    for (int i = 0; i < FTracks.size(); ++i) {
        // The offset counts from the start of this sub-sector, not of the buffer; 0 means that the
        // track has no texts.
        const qint64 rel = be16At(FArea1Buf, at + 8 + 2 * i);
        const qint64 block = at + rel;
        if (rel == 0 || block >= end || block + 4 > end)
            continue;
        const int items = qMin<int>(uchar(data[block]), 16);
        TSACDTrackInfo &t = FTracks[i];
        // Items follow a four-byte head. Each has a type byte, one byte that is not used here, and
        // a text ending in NUL.
        qint64 p = block + 4;
        for (int k = 0; k < items && p + 2 <= end; ++k) {
            const int type = uchar(data[p]);
            qint64 textEnd = p + 2;
            while (textEnd < end && data[textEnd] != 0)
                ++textEnd;
            const QString text = DecodeText(data + p + 2, int(end - (p + 2)));
            // The first text of a kind wins; types 2 and 5 both serve as performer, 3 and 4 both
            // as composer.
            if (type == 1 && t.Title.isEmpty())
                t.Title = text;
            else if ((type == 2 || type == 5) && t.Performer.isEmpty())
                t.Performer = text;
            else if ((type == 3 || type == 4) && t.Composer.isEmpty())
                t.Composer = text;
            if (k + 1 < items) {
                // Items are padded with NULs, so the next one starts at the first non-zero byte
                // after the text. With p = 100 and "ABC", the terminator is at 105 and the search
                // starts there.
                qint64 q = text.isEmpty() ? p + 3 : textEnd;
                while (q < end && data[q] == 0)
                    ++q;
                p = q;
            }
        }
        if (t.Artist.isEmpty())
            t.Artist = t.Performer;
    }
}

// Collects the track's audio as one byte stream per channel. The index must be valid, which
// ExtractTrackToDSF checks before calling.
bool TSACDReader::ReadTrackDSD(int index, QByteArray &ch0, QByteArray &ch1)
{
    const TSACDTrackInfo &t = FTracks[index];
    if (!FStream || t.StartLSN == 0 || t.LengthLSN == 0)
        return false;
    if (t.DSTEncoded) {
        DebugLog(QStringLiteral("[SACD] DST-encoded track not supported (needs DST decoder)"));
        return false;
    }
    const int channels = t.Channels;
    if (channels != 1 && channels != 2) {
        DebugLogFmt("[SACD] Unsupported channel count %d (stereo only)", channels);
        return false;
    }
    const int frameSize = channels * kFrameBytesPerChannel;
    // The first reservation follows the sectors the image really holds.
    const qint64 imageSectors = FStream->size() / kSector;
    // A start beyond the image gives a negative difference, which the lower bound turns into 0; a
    // length larger than the image is cut to what is there.
    const qint64 present = qBound<qint64>(0, imageSectors - t.StartLSN, t.LengthLSN);
    // In stereo, half of each 2048-byte sector belongs to a channel, so 10000 sectors reserve
    // 10240000 bytes.
    const qint64 reserve = qBound(kMinReserve, present * 1024, kMaxReserve);
    ch0.clear();
    ch1.clear();
    ch0.reserve(reserve);
    if (channels == 2)
        ch1.reserve(reserve);

    QByteArray frame;
    frame.reserve(frameSize);
    bool started = false;
    qint64 frames = 0;
    bool tooLong = false;
    auto emitFrame = [&]() {
        // Counts the new frame, the 92 header bytes and a full padding block per channel in
        // advance, so that audio accepted here also fits the size limit in BuildDSF.
        if (ch0.size() + ch1.size() + frameSize + 92 + kDSFBlock * channels > MaxDSFBytes) {
            tooLong = true;
            return;
        }
        if (channels == 1) {
            ch0.append(frame);
        } else {
            // Stereo bytes alternate: even positions go to the first channel, odd ones to the
            // second. Both buffers grow together, so one start position serves both.
            const qsizetype at = ch0.size();
            ch0.resize(at + frameSize / 2);
            ch1.resize(at + frameSize / 2);
            for (int i = 0; i < frameSize / 2; ++i) {
                ch0[at + i] = frame[2 * i];
                ch1[at + i] = frame[2 * i + 1];
            }
        }
        ++frames;
    };

    QByteArray sector;
    quint32 read = 0;
    for (; read < t.LengthLSN && !tooLong; ++read) {
        // A truncated image ends the track early, and the frames gathered so far are still used.
        if (!ReadSectors(t.StartLSN + read, 1, sector))
            break;
        const auto *s = reinterpret_cast<const uchar *>(sector.constData());
        // The first byte packs the packet count, the frame info count and the DST flag: 0x44 means
        // 2 packets, 1 frame info and no DST, so the data starts at 1 + 4 + 3 = 8.
        const int packets = s[0] >> 5;
        const int frameInfos = (s[0] >> 2) & 7;
        const bool dst = (s[0] & 1) != 0;
        if (packets == 0)
            continue;
        qint64 pos = 1 + 2 * packets + frameInfos * (dst ? 4 : 3);
        for (int k = 0; k < packets; ++k) {
            // Two bytes describe a packet: 0x97 0xE8 is a frame start of type 2 with 7 * 256 + 232
            // = 2024 bytes.
            const uchar d0 = s[1 + 2 * k], d1 = s[2 + 2 * k];
            const bool frameStart = (d0 & 0x80) != 0;
            const int dataType = (d0 >> 3) & 7;
            const int length = (d0 & 7) << 8 | d1;
            // Later packets are located by adding up the lengths, so after a bad one the rest of
            // the sector is unusable.
            if (length == 0 || length > 2045 || pos + length > kSector)
                break;
            // Only type 2 is collected as audio; other packets just move the position on.
            if (dataType == 2) {
                if (frameStart) {
                    // A frame is known to be finished only when the next one starts. Frames of any
                    // other size are dropped whole, which keeps the channel bytes in step.
                    if (frame.size() == frameSize)
                        emitFrame();
                    frame.clear();
                    // Packets before the first frame start belong to a frame whose beginning was
                    // not read, so they are ignored.
                    started = true;
                }
                if (started && frame.size() + length <= frameSize)
                    frame.append(sector.constData() + pos, length);
            }
            pos += length;
        }
    }
    // No further start follows the last frame, so it is delivered here.
    if (!tooLong && frame.size() == frameSize)
        emitFrame();
    if (tooLong) {
        DebugLogFmt("[SACD] Track %d exceeds the in-memory limit of %lld bytes", index + 1,
                    MaxDSFBytes);
        ch0.clear();
        ch1.clear();
        return false;
    }
    ch0.squeeze();
    ch1.squeeze();
    DebugLogFmt("[SACD] Extract track=%d sectors=%u frames=%lld ch0=%lld ch1=%lld", index + 1, read,
                frames, qint64(ch0.size()), qint64(ch1.size()));
    return !ch0.isEmpty();
}

bool TSACDReader::BuildDSF(const QByteArray &ch0, const QByteArray &ch1, int channels,
                           quint32 sampleRate, QByteArray &out)
{
    out.clear();
    if (channels == 0)
        channels = 2;
    if (sampleRate == 0)
        sampleRate = 2822400;
    if (channels != 1 && channels != 2)
        return false;
    // Both channels must supply the same number of blocks, so the longer one is cut to the
    // shorter.
    const qint64 perChannel = channels == 1 ? ch0.size() : qMin<qint64>(ch0.size(), ch1.size());
    if (perChannel == 0)
        return false;
    // Rounded up to whole blocks: 4704 bytes need 2, which makes 16384 data bytes in stereo and a
    // file of 16476.
    const qint64 blocks = (perChannel + kDSFBlock - 1) / kDSFBlock;
    const qint64 dataSize = blocks * kDSFBlock * channels;
    if (92 + dataSize > MaxDSFBytes)
        return false;
    // The zero fill also supplies the padding of the last block, which the copy loop leaves
    // untouched.
    out = QByteArray(92 + dataSize, '\0');
    memcpy(out.data(), "DSD ", 4);
    putLE64(out, 4, 28);
    putLE64(out, 12, quint64(92 + dataSize));
    putLE64(out, 20, 0);
    memcpy(out.data() + 28, "fmt ", 4);
    putLE64(out, 32, 52);
    putLE32(out, 40, 1);
    putLE32(out, 44, 0);
    putLE32(out, 48, channels == 1 ? 1 : 2);
    putLE32(out, 52, quint32(channels));
    putLE32(out, 56, sampleRate);
    // Declares one bit per sample with the oldest in the lowest bit, the reverse of the disc's
    // order; this is why the copy loop mirrors each byte.
    putLE32(out, 60, 1);
    putLE64(out, 64, quint64(blocks) * kDSFBlock * 8);
    putLE32(out, 72, kDSFBlock);
    putLE32(out, 76, 0);
    memcpy(out.data() + 80, "data", 4);
    // The chunk size includes its own 12-byte head; 28 + 52 + 12 gives the 92 bytes before the
    // audio.
    putLE64(out, 84, quint64(dataSize + 12));

    const QByteArray *src[2] = {&ch0, &ch1};
    char *dst = out.data() + 92;
    // Blocks of the channels alternate: first block of channel 0, first of channel 1, then the
    // second of each. The target moves by a full block even when fewer bytes remain, as with 608
    // of 4704 in the second block.
    for (qint64 b = 0; b < blocks; ++b) {
        for (int c = 0; c < channels; ++c) {
            const qint64 from = b * kDSFBlock;
            const qint64 n = qMin(kDSFBlock, perChannel - from);
            const char *s = src[c]->constData() + from;
            for (qint64 i = 0; i < n; ++i)
                dst[i] = char(reverseBits(uchar(s[i])));
            dst += kDSFBlock;
        }
    }
    return true;
}

// Works in two steps, collecting and then wrapping, so both the channel buffers and the finished
// file are in memory for a while. On failure DSFBuf is left empty.
bool TSACDReader::ExtractTrackToDSF(int TrackIdx, QByteArray &DSFBuf)
{
    DSFBuf.clear();
    if (TrackIdx < 0 || TrackIdx >= FTracks.size())
        return false;
    QByteArray ch0, ch1;
    if (!ReadTrackDSD(TrackIdx, ch0, ch1))
        return false;
    const TSACDTrackInfo &t = FTracks[TrackIdx];
    const bool ok = BuildDSF(ch0, ch1, t.Channels, t.DSDRate, DSFBuf);
    DebugLogFmt("[SACD] Built DSF for track %d: %lld bytes", TrackIdx + 1, qint64(DSFBuf.size()));
    return ok;
}
