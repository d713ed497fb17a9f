/*
 * Finds the first TrueHD track of an MP4 file and joins its samples into one stream. Opening walks
 * the nested boxes down to the sample tables and keeps those of the first complete track.
 * Extraction combines three of them: where each chunk lies, how many samples it holds and how
 * large the samples are. All steps share the position of one open file, so each loop seeks to the
 * next box itself, and extraction needs a successful open before it.
 */
#include "readers/discs/uMP4Reader.h"

#include "core/uDebug.h"
#include "readers/ByteOrder.h"

namespace {

constexpr int kMaxDepth = 8;
constexpr quint32 kMaxSizes = 49999999;
constexpr quint32 kMaxEntries = 10000000;

// A failed read inside the walk; ends the walk with what was found so far.
struct ReadFailure {
    QString Message;
};

quint32 readBE32(QFile &f)
{
    const QByteArray b = f.read(4);
    if (b.size() != 4)
        throw ReadFailure{QStringLiteral("unexpected end of file at %1").arg(f.pos())};
    return byteorder::be32(b);
}

qint64 readBE64(QFile &f)
{
    // The high half is read in a statement of its own, because the order in which the operands of
    // | are evaluated is not fixed.
    const quint64 hi = readBE32(f);
    return qint64(hi << 32 | readBE32(f));
}

void skip(QFile &f, qint64 n)
{
    if (!f.seek(f.pos() + n))
        throw ReadFailure{QStringLiteral("cannot seek to %1").arg(f.pos() + n)};
}

// The table of `count` entries of `entryBytes` must fit before `end`, so a count
// read from the file never sizes more than the file holds.
bool fits(const QFile &f, quint64 count, qint64 entryBytes, qint64 end)
{
    return f.pos() + qint64(count) * entryBytes <= end;
}

} // namespace

TMP4Reader::~TMP4Reader() = default;

// On success the file stands at the first content byte and boxEnd is an absolute position. Size 1
// means a 64-bit size follows, size 0 that the box runs to the limit. A box at 100 with a 64-bit
// size of 5000 has its contents at 116 and ends at 5100.
bool TMP4Reader::ReadBoxHeader(qint64 limit, QByteArray &type, qint64 &boxEnd)
{
    const qint64 start = FStream->pos();
    if (limit - start < 8)
        return false;
    const QByteArray head = FStream->read(8);
    if (head.size() != 8)
        return false;
    qint64 size = byteorder::be32(head);
    type = head.mid(4, 4);
    qint64 headerSize = 8;
    if (size == 1) {
        if (limit - start < 16)
            return false;
        size = readBE64(*FStream);
        headerSize = 16;
    } else if (size == 0) {
        size = limit - start;
    }
    // A size below the header's would stop the walk from advancing, and a child may not reach past
    // its parent.
    if (size < headerSize || size > limit - start)
        return false;
    boxEnd = start + size;
    return true;
}

bool TMP4Reader::Open(const QString &FilePath)
{
    FStream.reset();
    FFound = false;
    FTrack = {};

    FStream = std::make_unique<QFile>(FilePath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        FStream.reset();
        return false;
    }
    FFileSize = FStream->size();
    try {
        WalkBoxes(0, FFileSize, 0);
    } catch (const ReadFailure &e) {
        // A read failure does not undo a track found before it, so the open can still succeed.
        DebugLog(QStringLiteral("[MP4] Parse error: ") + e.Message);
    }
    if (FFound)
        DebugLogFmt("[MP4] TrueHD (mlpa) track: %u samples, %d Hz, %d ch", FTrack.SampleCount,
                    FTrack.SampleRate, FTrack.Channels);
    return FFound;
}

void TMP4Reader::WalkBoxes(qint64 start, qint64 end, int depth)
{
    if (depth > kMaxDepth)
        return;
    qint64 pos = start;
    while (FStream->seek(pos)) {
        QByteArray type;
        qint64 boxEnd = 0;
        if (!ReadBoxHeader(end, type, boxEnd))
            break;
        // Only moov is entered; other boxes, media data included, are passed over by their size.
        if (type == "moov")
            WalkBoxes(FStream->pos(), boxEnd, depth + 1);
        else if (type == "trak")
            ParseTrak(FStream->pos(), boxEnd);
        // Continuing from the box's own end makes it irrelevant where parsing its contents left
        // the file position.
        pos = boxEnd;
    }
}

void TMP4Reader::ParseTrak(qint64 start, qint64 end)
{
    if (FFound)
        return;
    // Filled locally, so a track that is rejected leaves FTrack untouched.
    TrackTables t;
    ParseTrakBoxes(start, end, 0, t);
    // Without any one of these tables the samples cannot be located, so the search goes on with
    // the next track.
    if (!t.IsTrueHD || t.ChunkOffsets.isEmpty() || t.StscFirst.isEmpty() ||
        (t.UniformSize == 0 && t.SampleSizes.isEmpty()))
        return;
    FFound = true;
    FTrack = std::move(t);
}

void TMP4Reader::ParseTrakBoxes(qint64 start, qint64 end, int depth, TrackTables &t)
{
    if (depth > kMaxDepth)
        return;
    qint64 pos = start;
    QFile &f = *FStream;
    while (f.seek(pos)) {
        QByteArray type;
        qint64 boxEnd = 0;
        if (!ReadBoxHeader(end, type, boxEnd))
            break;
        // These boxes only nest others, so their contents are gathered into the same tables.
        if (type == "mdia" || type == "minf" || type == "stbl") {
            ParseTrakBoxes(f.pos(), boxEnd, depth + 1, t);
        } else if (type == "stsd") {
            // Skips version and flags, then after the entry count the size of the first entry, to
            // reach its type. Later entries are not looked at.
            skip(f, 4);
            if (readBE32(f) != 0) {
                skip(f, 4);
                if (f.read(4) == "mlpa") {
                    t.IsTrueHD = true;
                    // Sixteen bytes of reserved fields and a reference index lie before the
                    // channel count, which shares a 32-bit word with the sample size: $00020010
                    // means 2 channels.
                    skip(f, 16);
                    t.Channels = qint32(readBE32(f) >> 16);
                    skip(f, 4);
                    // Ordinary audio entries hold 16.16 fixed point; TrueHD entries
                    // written to Dolby's mapping hold the plain rate, which a 16.16
                    // reading would turn into 0 Hz.
                    const quint32 rate = readBE32(f);
                    // $BB800000 has an empty low half and gives 48000, while a plain 192000 is
                    // $0002EE00 and is kept as it is.
                    t.SampleRate = qint32((rate & 0xFFFF) == 0 ? rate >> 16 : rate);
                }
            }
        } else if (type == "stsz") {
            skip(f, 4);
            // A size other than 0 applies to all samples and no table follows.
            t.UniformSize = readBE32(f);
            t.SampleCount = readBE32(f);
            // A count that is out of bounds or does not fit leaves the sizes empty, and ParseTrak
            // then refuses the track.
            if (t.UniformSize == 0 && t.SampleCount >= 1 && t.SampleCount <= kMaxSizes &&
                fits(f, t.SampleCount, 4, boxEnd)) {
                const QByteArray raw = f.read(qint64(t.SampleCount) * 4);
                if (raw.size() != qint64(t.SampleCount) * 4)
                    throw ReadFailure{QStringLiteral("short stsz table")};
                t.SampleSizes.resize(t.SampleCount);
                for (quint32 i = 0; i < t.SampleCount; ++i)
                    t.SampleSizes[i] = byteorder::be32At(raw, qint64(i) * 4);
            }
        } else if (type == "stsc") {
            skip(f, 4);
            const quint32 count = readBE32(f);
            if (count < kMaxEntries && fits(f, count, 12, boxEnd)) {
                t.StscFirst.clear();
                t.StscCount.clear();
                for (quint32 i = 0; i < count; ++i) {
                    t.StscFirst.append(readBE32(f));
                    t.StscCount.append(readBE32(f));
                    // The third value of each entry, the sample description index, is not used.
                    skip(f, 4);
                }
            }
        } else if (type == "stco" || type == "co64") {
            // The two boxes differ only in the width of their offsets, 4 or 8 bytes.
            const bool wide = type == "co64";
            skip(f, 4);
            const quint32 count = readBE32(f);
            if (count < kMaxEntries && fits(f, count, wide ? 8 : 4, boxEnd)) {
                t.ChunkOffsets.clear();
                for (quint32 i = 0; i < count; ++i)
                    t.ChunkOffsets.append(wide ? readBE64(f) : qint64(readBE32(f)));
            }
        }
        pos = boxEnd;
    }
}

bool TMP4Reader::ExtractTrueHD(QByteArray &Buffer)
{
    Buffer.clear();
    if (!FFound || !FStream)
        return false;
    const TrackTables &t = FTrack;
    qint64 total = 0;
    if (t.UniformSize != 0) {
        total = qint64(t.UniformSize) * t.SampleCount;
    } else {
        for (const quint32 s : std::as_const(t.SampleSizes))
            total += s;
    }
    // The samples lie in the file, so a total beyond it is as implausible as one
    // beyond the stated bound.
    if (total < 1 || total > MaxExtractBytes || total > FFileSize) {
        DebugLogFmt("[MP4] Implausible TrueHD stream size: %lld", total);
        return false;
    }
    auto sampleSize = [&](quint32 i) {
        return t.UniformSize != 0 ? qint64(t.UniformSize) : qint64(t.SampleSizes[i]);
    };
    // Left uninitialized since only the part actually written is kept in the end.
    QByteArray out(total, Qt::Uninitialized);
    qint64 written = 0;
    quint32 sample = 0;
    int entry = -1;
    for (qsizetype k = 0; k < t.ChunkOffsets.size(); ++k) {
        // Each entry holds from its first chunk, counted from 1, until the next entry starts. With
        // first chunks 1 and 5 and counts 8 and 3, chunks k = 0 to 3 hold 8 samples and those from
        // k = 4 on hold 3.
        while (entry + 1 < t.StscFirst.size() && t.StscFirst[entry + 1] <= quint64(k) + 1)
            ++entry;
        const quint32 n = entry >= 0 ? t.StscCount[entry] : 0;
        qint64 bytes = 0;
        // Added in 64 bits so that a huge count cannot wrap, then capped at the number of samples
        // in the track.
        const quint32 last = quint32(qMin<quint64>(quint64(sample) + n, t.SampleCount));
        if (t.UniformSize != 0)
            bytes = qint64(last - sample) * t.UniformSize;
        else
            for (quint32 i = sample; i < last; ++i)
                bytes += sampleSize(i);
        if (bytes != 0) {
            // Keeps the read within the space allocated for the total.
            bytes = qMin(bytes, total - written);
            if (!FStream->seek(t.ChunkOffsets[k]) ||
                FStream->read(out.data() + written, bytes) != bytes) {
                DebugLog(QStringLiteral("[MP4] Extract error: cannot read %1 bytes at %2")
                             .arg(bytes)
                             .arg(t.ChunkOffsets[k]));
                return false;
            }
            written += bytes;
            sample = last;
        }
        if (written >= total || sample >= t.SampleCount)
            break;
    }
    // If the chunks run out before the samples do, the stream is cut to what was read.
    out.truncate(written);
    if (out.isEmpty())
        return false;
    Buffer = out;
    DebugLogFmt("[MP4] TrueHD extracted: %lld bytes", qint64(Buffer.size()));
    return true;
}
