/*
 * Lists the tracks of a DVD-Audio disc image and gathers one track's MLP audio into memory. Open
 * locates the IFO, lays the AOB files end to end as one sector space, then has ParseIFO fill
 * Tracks and DetectTrackFormats sample their first sectors. ExtractTrackMLP depends on the open
 * file, extents and sector total that a successful Open leaves behind. Both it and
 * DetectTrackFormats fetch data with ReadAOBSectors and find the audio payload with
 * FindPrivateStream1.
 */
#include "readers/discs/uDVDAReader.h"

#include "core/uDebug.h"
#include "readers/ByteOrder.h"
#include "readers/discs/uISOReader.h"

#include <QFileInfo>

using namespace byteorder;

namespace {

constexpr qint64 kSector = 2048;
constexpr quint32 kReadPiece = 512; // sectors per read while gathering a track

bool startsWithNoCase(const QString &s, QLatin1StringView prefix)
{
    return s.startsWith(prefix, Qt::CaseInsensitive);
}

// The payload of the first private-stream-1 packet of one 2,048-byte pack at
// `sector` of `buf`, as positions in `buf`.
bool FindPrivateStream1(const QByteArray &buf, qint64 sector, qint64 &start, qint64 &end)
{
    const qint64 limit = sector + kSector;
    if (limit > buf.size())
        return false;
    if (be32At(buf, sector) != 0x000001BA)
        return false;
    // The pack header is 14 bytes plus the stuffing counted in the low three bits of its last
    // byte: 0xF8 puts the first packet at 14, 0xFB at 17.
    qint64 p = sector + 14 + (u8At(buf, sector + 13) & 7);
    while (p + 6 <= limit && be16At(buf, p) == 0 && u8At(buf, p + 2) == 1) {
        // The length field counts the bytes after itself, hence the 6 for start code, stream id
        // and length. Even a zero length moves p forward, so the walk ends.
        const qint64 packetEnd = p + 6 + be16At(buf, p + 4);
        if (u8At(buf, p + 3) == 0xBD) {
            if (p + 9 > limit)
                return false;
            // Nine fixed bytes are followed by as many optional header bytes as byte 8 says, so a
            // 5 there puts the payload at p + 14. The outputs may be set even when the result is
            // false; callers must test it first.
            start = p + 9 + u8At(buf, p + 8);
            end = packetEnd;
            return start < end && end <= limit;
        }
        p = packetEnd;
    }
    return false;
}

} // namespace

bool IsDVDAudioImage(const QString &FileName)
{
    if (!QFileInfo(FileName).isFile())
        return false;
    TISOReader iso;
    if (!iso.Open(FileName))
        return false;
    qint64 offset = 0;
    quint32 size = 0;
    return iso.GetFileOffset(QStringLiteral("AUDIO_TS/ATS_01_0.IFO"), offset, size) && size > 0;
}

TDVDAReader::TDVDAReader() = default;
TDVDAReader::~TDVDAReader() = default;

// Bit 3 picks the 44,100 or 48,000 Hz base and the low three bits double it: code 1 gives 96,000,
// code 9 gives 88,200. Code 15 yields 0, which is also the value of a track not yet extracted.
qint32 TDVDAReader::MLPRateFromCode(int code)
{
    if (code == 15)
        return 0;
    const qint32 base = (code & 8) ? 44100 : 48000;
    return base << (code & 7);
}

bool TDVDAReader::Open(const QString &ISOPath)
{
    // Old results go first, so a failed Open leaves Tracks empty.
    Tracks.clear();
    FAOBExtents.clear();
    FAOBTotalSectors = 0;
    FStream.reset();

    TISOReader iso;
    if (!iso.Open(ISOPath)) {
        DebugLog(QStringLiteral("[DVDA] Not an ISO9660 image: ") + ISOPath);
        return false;
    }
    qint64 ifoOffset = 0;
    quint32 ifoSize = 0;
    if (!iso.GetFileOffset(QStringLiteral("AUDIO_TS/ATS_01_0.IFO"), ifoOffset, ifoSize)) {
        DebugLog(QStringLiteral("[DVDA] AUDIO_TS/ATS_01_0.IFO not found"));
        return false;
    }
    AlbumTitle = iso.VolumeLabel;
    FStream = std::make_unique<QFile>(ISOPath);
    if (!FStream->open(QIODevice::ReadOnly)) {
        DebugLog(QStringLiteral("[DVDA] Open error: ") + FStream->errorString());
        FStream.reset();
        return false;
    }
    const qint64 imageSize = FStream->size();
    // The directory's offset and size are compared with the real file length before that many
    // bytes are requested.
    if (ifoOffset + qint64(ifoSize) > imageSize || !FStream->seek(ifoOffset)) {
        DebugLog(QStringLiteral("[DVDA] Open error: the IFO file lies past the end of the image"));
        FStream.reset();
        return false;
    }
    const QByteArray ifo = FStream->read(ifoSize);
    if (ifo.size() != qint64(ifoSize)) {
        DebugLog(QStringLiteral("[DVDA] Open error: cannot read the IFO file"));
        FStream.reset();
        return false;
    }

    // Track sectors are numbered across the AOB files joined together, so the extents must be
    // appended in file-number order, whatever order the directory lists them in.
    qint64 total = 0;
    for (int n = 1; n <= 9; ++n) {
        const QString wanted = QStringLiteral("AUDIO_TS/ATS_01_%1.AOB").arg(n);
        for (const TISOFile &f : std::as_const(iso.Files)) {
            if (!f.IsDirectory && f.FullPath.compare(wanted, Qt::CaseInsensitive) == 0) {
                FAOBExtents.append({f.Offset, qint64(f.Size)});
                total += f.Size;
            }
        }
    }
    if (FAOBExtents.isEmpty()) {
        DebugLog(QStringLiteral("[DVDA] No ATS_01_*.AOB files found"));
        FStream.reset();
        return false;
    }
    // A partial last sector is not counted: 5,000 bytes make 2 sectors. The total must be set
    // before ParseIFO, which checks track ranges against it.
    FAOBTotalSectors = quint32(total / kSector);
    DebugLogFmt("[DVDA] AOB space: %lld extents, %u sectors (%lld bytes)",
                qint64(FAOBExtents.size()), FAOBTotalSectors, total);
    for (const TISOFile &f : std::as_const(iso.Files)) {
        if (startsWithNoCase(f.Name, QLatin1StringView("ATS_02_"))) {
            DebugLog(
                QStringLiteral("[DVDA] Extra title sets present (ATS_02+), only ATS_01 is read"));
            break;
        }
    }
    if (ParseIFO(ifo))
        DetectTrackFormats();
    if (Tracks.isEmpty()) {
        DebugLog(QStringLiteral("[DVDA] No tracks found in ATS_01_0.IFO"));
        FStream.reset();
        return false;
    }
    return true;
}

bool TDVDAReader::ParseIFO(const QByteArray &ifo)
{
    if (ifo.size() < kSector || !ifo.startsWith("DVDAUDIO-ATS")) {
        DebugLog(QStringLiteral("[DVDA] ATS IFO signature mismatch"));
        return false;
    }
    const quint32 tableSector = be32At(ifo, 204);
    // The pointer counts sectors from the start of the IFO, so a value of 1 means byte 2,048.
    const qint64 table = qint64(tableSector) * kSector;
    if (table + 8 > ifo.size()) {
        DebugLogFmt("[DVDA] ATS_PGCI sector %u out of range", tableSector);
        return false;
    }
    const int titles = int(be16At(ifo, table));
    DebugLogFmt("[DVDA] ATS_PGCI at IFO sector %u, %d title(s)", tableSector, titles);
    if (titles == 0 || titles >= 100)
        return false;

    int trackNo = 0;
    for (int t = 0; t < titles; ++t) {
        const qint64 entry = table + 8 + 8 * t;
        // Later entries lie even further on, so the loop stops here, whereas a bad record offset
        // below skips just that title.
        if (entry + 8 > ifo.size())
            break;
        if ((u8At(ifo, entry) & 0x80) == 0)
            DebugLogFmt("[DVDA] Title %d: unexpected type $%2.2X", t + 1, u8At(ifo, entry));
        // Record offsets count from the start of the table, not of the IFO; the sector table's
        // offset in turn counts from the record.
        const qint64 rec = table + be32At(ifo, entry + 4);
        if (rec + 16 > ifo.size()) {
            DebugLogFmt("[DVDA] Title %d record out of range", t + 1);
            continue;
        }
        const int trackCount = int(u8At(ifo, rec + 2));
        const int indexCount = int(u8At(ifo, rec + 3));
        const quint32 length = be32At(ifo, rec + 4);
        const qint64 sectorTable = rec + be16At(ifo, rec + 12);
        DebugLogFmt("[DVDA] Title %d: %d tracks, %d indexes, length %.1f s", t + 1, trackCount,
                    indexCount, length / 90000.0);
        if (trackCount != indexCount)
            DebugLogFmt("[DVDA] Title %d: track/index count mismatch, mapping ordinally", t + 1);
        for (int i = 0; i < trackCount; ++i) {
            // Track records are 20 bytes each after a 16-byte header and sector entries are 12
            // bytes; the third track (i = 2) is at rec + 56 and sectorTable + 24.
            const qint64 trec = rec + 16 + 20 * i;
            const qint64 sent = sectorTable + 12 * i;
            if (trec + 20 > ifo.size() || sent + 12 > ifo.size()) {
                DebugLogFmt("[DVDA] Title %d track %d: record out of range", t + 1, i + 1);
                break;
            }
            TDVDATrack track;
            track.TitleNo = t + 1;
            track.FirstPTS = be32At(ifo, trec + 6);
            // Times are in 90 kHz ticks: 27,000,000 is 300 seconds.
            track.DurationSec = be32At(ifo, trec + 10) / 90000.0;
            if (u8At(ifo, sent) != 1)
                DebugLogFmt("[DVDA] Track %d: unexpected sector entry flags $%8.8X", trackNo + 1,
                            be32At(ifo, sent));
            track.FirstSector = be32At(ifo, sent + 4);
            track.LastSector = be32At(ifo, sent + 8);
            // Accepted ranges are ordered and inside the AOB space, so the sector count in
            // ExtractTrackMLP cannot wrap around.
            if (track.LastSector < track.FirstSector || track.LastSector >= FAOBTotalSectors) {
                DebugLogFmt("[DVDA] Track %d: sector range %u..%u outside AOB space (%u), skipped",
                            trackNo + 1, track.FirstSector, track.LastSector, FAOBTotalSectors);
                continue;
            }
            // Numbers run on across titles and are taken by accepted tracks only, so a skipped one
            // leaves no gap.
            track.TrackNo = ++trackNo;
            Tracks.append(track);
        }
    }
    return !Tracks.isEmpty();
}

bool TDVDAReader::ReadAOBSectors(quint32 first, quint32 count, QByteArray &buffer)
{
    if (!FStream || qint64(first) + count > FAOBTotalSectors)
        return false;
    const qint64 want = qint64(count) * kSector;
    // The buffer grows but does not shrink, so after a shorter read old bytes may follow the new
    // ones; callers must go by count, not by size().
    if (buffer.size() < want)
        buffer.resize(want);
    qint64 pos = qint64(first) * kSector; // position in the AOB space
    qint64 done = 0;
    for (const TAOBExtent &e : std::as_const(FAOBExtents)) {
        if (done >= want)
            break;
        // Whole extents before the start are skipped, leaving pos relative to the one that holds
        // it. With extents of 10 and 20 sectors, reading 4 from sector 8 takes 2 from the first
        // and, with pos back at 0, 2 from the second.
        if (pos >= e.SizeBytes) {
            pos -= e.SizeBytes;
            continue;
        }
        const qint64 piece = qMin(e.SizeBytes - pos, want - done);
        if (!FStream->seek(e.ISOOffset + pos) ||
            FStream->read(buffer.data() + done, piece) != piece) {
            DebugLogFmt("[DVDA] AOB read error at sector %u: %s", first,
                        qUtf8Printable(FStream->errorString().isEmpty()
                                           ? QStringLiteral("short read")
                                           : FStream->errorString()));
            return false;
        }
        done += piece;
        pos = 0;
    }
    if (done < want) {
        DebugLogFmt("[DVDA] AOB read error at sector %u: %s", first, "past the AOB files");
        return false;
    }
    return true;
}

void TDVDAReader::DetectTrackFormats()
{
    QByteArray sector;
    for (int i = 0; i < Tracks.size(); ++i) {
        TDVDATrack &t = Tracks[i];
        // A track whose first sector cannot be read or has no such packet stays listed with IsMLP
        // false, and ExtractTrackMLP then refuses it.
        if (!ReadAOBSectors(t.FirstSector, 1, sector))
            continue;
        qint64 start = 0, end = 0;
        if (!FindPrivateStream1(sector, 0, start, end)) {
            DebugLogFmt("[DVDA] Track %d: no private_stream_1 packet in first sector", t.TrackNo);
            continue;
        }
        const quint32 id = u8At(sector, start);
        t.IsMLP = id == 0xA1;
        if (id != 0xA0 && id != 0xA1)
            DebugLogFmt("[DVDA] Track %d: unknown sub-stream id $%2.2X", t.TrackNo, id);
    }
}

// Works in two passes: it joins the MLP payloads of the track's sectors, then trims the result to
// whole access units starting at a major sync. Buffer stays empty on failure.
bool TDVDAReader::ExtractTrackMLP(int TrackIndex, QByteArray &Buffer)
{
    Buffer.clear();
    if (TrackIndex < 0 || TrackIndex >= Tracks.size() || !FStream)
        return false;
    TDVDATrack &t = Tracks[TrackIndex];
    if (!t.IsMLP) {
        DebugLogFmt("[DVDA] Track %d is not MLP (LPCM?), extraction skipped", t.TrackNo);
        return false;
    }
    const quint32 sectors = t.LastSector - t.FirstSector + 1;
    if (qint64(sectors) * kSector > MaxExtractBytes) {
        DebugLogFmt("[DVDA] Extract error, track %d: %s", t.TrackNo,
                    "track larger than the in-memory limit");
        return false;
    }
    QByteArray gathered;
    // The sector range rests on sizes stated in the directory, so the reservation is capped at the
    // image's real size.
    gathered.reserve(qMin(qint64(sectors) * kSector, FStream->size()));
    QByteArray piece;
    bool started = false;
    for (quint32 done = 0; done < sectors; done += kReadPiece) {
        // Pieces are at most 1 MiB; a track of 1,300 sectors is read as 512, 512 and 276.
        const quint32 count = qMin(kReadPiece, sectors - done);
        if (!ReadAOBSectors(t.FirstSector + done, count, piece))
            return false;
        for (quint32 s = 0; s < count; ++s) {
            qint64 start = 0, end = 0;
            if (!FindPrivateStream1(piece, qint64(s) * kSector, start, end))
                continue;
            if (u8At(piece, start) != 0xA1)
                continue;
            qint64 from = start + 10;
            if (!started) {
                // Until the stream has started, the audio position comes from this 16-bit value,
                // counted from start + 5: a 9 means start + 14. Packets whose value is 0, 0xFFFF
                // or points outside the payload are dropped; once started, a fixed 10 bytes are
                // skipped.
                const quint32 v = be16At(piece, start + 4);
                from = start + 5 + v;
                if (v == 0 || v == 0xFFFF || from < start + 10 || from >= end)
                    continue;
                started = true;
            }
            if (from < end)
                gathered.append(piece.constData() + from, end - from);
        }
    }
    if (gathered.size() <= 7) {
        DebugLogFmt("[DVDA] Track %d: no MLP payload found", t.TrackNo);
        return false;
    }

    qint64 sync = -1;
    qint64 off = 0;
    for (int units = 0; units < 10000 && off + 8 <= gathered.size(); ++units) {
        // The low 12 bits give the unit's length in 16-bit words, header included: 0x050 is 160
        // bytes. A length under 4 cannot hold the header and a zero would stall the walk, so the
        // search stops there.
        const qint64 len = qint64(be16At(gathered, off) & 0x0FFF) * 2;
        if (len < 4)
            break;
        if (be32At(gathered, off + 4) == 0xF8726FBB) {
            sync = off;
            break;
        }
        off += len;
    }
    if (sync < 0) {
        DebugLogFmt("[DVDA] Track %d: no MLP major sync found", t.TrackNo);
        return false;
    }
    // The rate code is the upper half of byte 9 of the sync unit, so 0x1F means code 1, or 96,000
    // Hz.
    t.SampleRate = MLPRateFromCode(int(u8At(gathered, sync + 9) >> 4));
    qint64 p = sync;
    while (p + 2 <= gathered.size()) {
        const qint64 len = qint64(be16At(gathered, p) & 0x0FFF) * 2;
        // A unit cut off by the end of the data is left out, so Buffer ends on a unit boundary.
        if (len < 4 || p + len > gathered.size())
            break;
        p += len;
    }
    // Reached when the sync unit itself is incomplete.
    if (p == sync) {
        DebugLogFmt("[DVDA] Track %d: no MLP major sync found", t.TrackNo);
        return false;
    }
    Buffer = gathered.mid(sync, p - sync);
    DebugLogFmt("[DVDA] Track %d: extracted %lld MLP bytes (sync at +%lld, %d Hz, %u sectors)",
                t.TrackNo, qint64(Buffer.size()), sync, t.SampleRate, sectors);
    return true;
}
