/*
 * Finds the preferred audio stream in a transport stream of 192-byte packets, works out its
 * duration and gathers its payload in memory. Opening reads the start of the window, follows the
 * program tables to an audio PID and type, then compares time stamps from the start and the end.
 * Extraction reopens the file and walks the whole window, relying on the PID, type, base and size
 * that opening stored. No file handle is kept between calls, and the window lets the stream lie
 * inside a larger image.
 */
#include "readers/discs/uM2TSReader.h"

#include "core/uDebug.h"
#include "readers/ByteOrder.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>
#include <utility>

namespace {

// Four extra bytes precede each 188-byte transport packet, so sync bytes are expected at 4, 196,
// 388 and so on.
constexpr qint64 kPacket = 192;
constexpr qint64 kTSPacket = 188;
constexpr qint64 kMinWindow = 576; // three packets
constexpr qint64 kScanBytes = 4 * 1024 * 1024;
// 8388480 bytes, just under 8 MiB. Being a whole number of packets, it keeps every piece aligned
// so that no packet is split between two reads.
constexpr qint64 kExtractPiece = 43690 * kPacket;

using byteorder::u8At;

// Start of the packet's payload in `buf`, or -1 when it has none.
qint64 PayloadOffset(const QByteArray &buf, qint64 packet)
{
    // Bit 0 says a payload is present, bit 1 that an adaptation field comes before it.
    const quint32 control = (u8At(buf, packet + 3) >> 4) & 3;
    if ((control & 1) == 0)
        return -1;
    qint64 start = packet + 4;
    // The field's length byte does not count itself: a length of 7 puts the payload at packet +
    // 12.
    if (control & 2)
        start = packet + 5 + u8At(buf, packet + 4);
    if (start >= packet + kTSPacket || start > buf.size())
        return -1;
    return start;
}

// The fields of one PES header that the reader needs; -1 marks an extension or time stamp that was
// not present.
struct PESHeader {
    int StreamId = 0;
    qint64 HeaderLength = 0;
    int Extension = -1;
    qint64 PTS = -1;
};

bool ParsePESHeader(const QByteArray &buf, qint64 pos, qint64 available, PESHeader &h)
{
    h = PESHeader();
    // The fixed part is nine bytes: the start code 00 00 01, the stream id, two length bytes, two
    // flag bytes and the length of the optional data.
    if (available < 9 || u8At(buf, pos) != 0 || u8At(buf, pos + 1) != 0 || u8At(buf, pos + 2) != 1)
        return false;
    const int id = int(u8At(buf, pos + 3));
    // Accepts private stream 1 ($BD), the extended id ($FD) and MPEG audio ($C0 to $DF).
    if (id != 0xBD && id != 0xFD && (id < 0xC0 || id > 0xDF))
        return false;
    h.StreamId = id;
    const qint64 dataLength = u8At(buf, pos + 8);
    h.HeaderLength = 9 + dataLength;
    // Only the bytes of one packet are at hand, so a header running on into the next packet is
    // rejected.
    if (h.HeaderLength > available)
        return false;
    const quint32 flags = u8At(buf, pos + 7);
    auto inHeader = [&](qint64 q) { return q < h.HeaderLength; };
    // The 33-bit stamp is spread over five bytes as 3, 8, 7, 8 and 7 bits, with marker bits
    // between them that the shifts drop. The bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000,
    // one second of the 90 kHz clock.
    if ((flags & 0x80) && dataLength > 4) {
        const qint64 q = pos + 9;
        h.PTS = qint64((u8At(buf, q) >> 1) & 7) << 30 | qint64(u8At(buf, q + 1)) << 22 |
                qint64(u8At(buf, q + 2) >> 1) << 15 | qint64(u8At(buf, q + 3)) << 7 |
                qint64(u8At(buf, q + 4) >> 1);
    }
    // The optional fields before the extension, by their flag: PTS, DTS, ESCR, ES rate,
    // DSM trick mode, additional copy info, previous PES CRC.
    static constexpr std::pair<quint32, int> kOptionalFields[] = {
        {0x80, 5}, {0x40, 5}, {0x20, 6}, {0x10, 3}, {0x08, 1}, {0x04, 1}, {0x02, 2}};
    qint64 q = 9;
    // Adds up the sizes of the fields present to find the extension flags. With flags $81 only the
    // five PTS bytes come first, so they lie at offset 14.
    for (const auto &[flag, size] : kOptionalFields)
        if (flags & flag)
            q += size;
    // The extension has optional parts of its own, passed over in their fixed order: 16 bytes of
    // private data, a pack header led by its length, then two fields of 2 bytes. The stream id
    // extension comes last. If the flags at offset 14 are $01, its length byte is at 15 and the
    // value, such as $72, at 16.
    if ((flags & 0x01) && inHeader(q)) {
        const quint32 ext = u8At(buf, pos + q);
        ++q;
        if (ext & 0x80)
            q += 16;
        if ((ext & 0x40) && inHeader(q))
            q += 1 + u8At(buf, pos + q);
        if (ext & 0x20)
            q += 2;
        if (ext & 0x10)
            q += 2;
        if ((ext & 0x01) && inHeader(q)) {
            const quint32 extLength = u8At(buf, pos + q) & 0x7F;
            if (extLength != 0 && inHeader(q + 1))
                h.Extension = int(u8At(buf, pos + q + 1));
        }
    }
    return true;
}

int pidOf(const QByteArray &buf, qint64 packet)
{
    // The PID has 13 bits, so the flags above it are masked off: bytes $51 $00 give $1100.
    return int((u8At(buf, packet + 1) & 0x1F) << 8 | u8At(buf, packet + 2));
}

bool startsUnit(const QByteArray &buf, qint64 packet)
{
    return (u8At(buf, packet + 1) & 0x40) != 0;
}

// Calls fn(packet) for every transport packet of `buf` that carries its sync byte.
template <typename Fn> void forEachPacket(const QByteArray &buf, Fn fn)
{
    // Steps by whole packets from the first sync position. A packet without the sync byte is
    // skipped without searching for a new alignment, and the walk ends early when fn returns
    // false.
    for (qint64 p = 4; p + kTSPacket <= buf.size(); p += kPacket) {
        if (u8At(buf, p) == 0x47 && !fn(p))
            return;
    }
}

// The table section (PAT 0, PMT 2) that starts in packet `p` of `pid`; its
// limit stops at the end of the packet, as sections spanning packets are not read.
struct PsiSection {
    qint64 start;
    qint64 limit;
};

std::optional<PsiSection> psiSection(const QByteArray &buf, qint64 p, int pid, quint32 tableId)
{
    if (pidOf(buf, p) != pid || !startsUnit(buf, p))
        return std::nullopt;
    const qint64 pay = PayloadOffset(buf, p);
    if (pay < 0)
        return std::nullopt;
    // The first payload byte counts the bytes lying before the section, usually 0.
    const qint64 s = pay + 1 + u8At(buf, pay);
    const qint64 packetEnd = p + kTSPacket;
    // Twelve bytes must be present, which lets callers read the section up to s + 11 without a
    // further check.
    if (s + 12 > packetEnd || u8At(buf, s) != tableId)
        return std::nullopt;
    // The length counts from after the third byte and includes a 4-byte checksum, so the entries
    // end at s + 3 + length - 4. A PAT with one program has length 13 and its entries end at s +
    // 12.
    const qint64 sectionLength = (u8At(buf, s + 1) & 0x0F) << 8 | u8At(buf, s + 2);
    return PsiSection{s, qMin(s + sectionLength - 1, packetEnd)};
}

QByteArray readWindow(QFile &f, qint64 offset, qint64 length)
{
    if (!f.seek(offset))
        return QByteArray();
    return f.read(length);
}

} // namespace

QString TM2TSReader::CodecNameOf(quint8 streamType)
{
    switch (streamType) {
    case 0x80:
        return QStringLiteral("LPCM");
    case 0x81:
        return QStringLiteral("AC-3");
    case 0x82:
        return QStringLiteral("DTS");
    case 0x83:
        return QStringLiteral("Dolby TrueHD");
    case 0x84:
        return QStringLiteral("E-AC-3");
    case 0x85:
        return QStringLiteral("DTS-HD HRA");
    case 0x86:
        return QStringLiteral("DTS-HD MA");
    case 0xA1:
        return QStringLiteral("E-AC-3 (secondary)");
    case 0xA2:
        return QStringLiteral("DTS Express");
    default:
        return QStringLiteral("type $%1").arg(QString::number(streamType, 16).toUpper());
    }
}

// Orders the audio types by preference; 0 means the type is not a known audio type and can never
// be chosen. The order is not the same as playability: E-AC-3 outranks LPCM, yet neither passes
// IsPlayable.
int TM2TSReader::StreamRank(quint8 streamType)
{
    switch (streamType) {
    case 0x83:
        return 5;
    case 0x81:
        return 4;
    case 0x84:
        return 3;
    case 0x80:
        return 2;
    case 0x82:
    case 0x85:
    case 0x86:
    case 0xA1:
    case 0xA2:
        return 1;
    default:
        return 0;
    }
}

QString TM2TSReader::CodecName() const
{
    return CodecNameOf(FStreamType);
}

bool TM2TSReader::IsPlayable() const
{
    return FAudioPID >= 0 && (FStreamType == 0x81 || FStreamType == 0x83);
}

bool TM2TSReader::Open(const QString &FilePath)
{
    return OpenWindow(FilePath, 0, -1);
}

bool TM2TSReader::OpenWindow(const QString &FilePath, qint64 AOffset, qint64 ASize)
{
    // The results of an earlier open are cleared first. A failed open then leaves no PID, and the
    // choice of stream starts from type 0 with rank 0.
    FFilePath = FilePath;
    FAudioPID = -1;
    FStreamType = 0;
    FDurationSec = 0;
    QFile f(FilePath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    // Offset and size are both clamped to the file, so the window never reaches past its end.
    FBaseOfs = qBound<qint64>(0, AOffset, size);
    FFileSize = ASize < 0 ? size - FBaseOfs : qMin(ASize, size - FBaseOfs);
    if (FFileSize < kMinWindow)
        return false;

    const QByteArray head = readWindow(f, FBaseOfs, qMin(kScanBytes, FFileSize));
    // Two sync bytes 192 apart tell this format from plain transport streams with 188-byte
    // packets.
    if (head.size() < kMinWindow || u8At(head, 4) != 0x47 || u8At(head, 196) != 0x47) {
        DebugLog(QStringLiteral("[M2TS] Not a BDAV transport stream: ") + FilePath);
        return false;
    }
    if (!ParsePATPMT(head)) {
        DebugLog(QStringLiteral("[M2TS] No audio stream found in PMT: ") + FilePath);
        return false;
    }
    qint64 firstPTS = -1, lastPTS = -1;
    ScanPTS(head, firstPTS, lastPTS);
    if (FFileSize > kScanBytes) {
        const qint64 tailStart = (FFileSize - kScanBytes) / kPacket * kPacket;
        // Rounding the start down to a packet would leave up to 191 bytes unread
        // and with them the last packet; the tail therefore reaches the window's end.
        const QByteArray tail =
            readWindow(f, FBaseOfs + tailStart, qMin(kScanBytes + kPacket, FFileSize - tailStart));
        if (tail.size() > kPacket && u8At(tail, 4) == 0x47) {
            // Scanned into separate variables so that a tail without time stamps keeps the last
            // one found in the head.
            qint64 tailFirst = -1, tailLast = -1;
            ScanPTS(tail, tailFirst, tailLast);
            if (tailLast >= 0)
                lastPTS = tailLast;
        }
    }
    if (firstPTS >= 0 && lastPTS >= 0) {
        if (lastPTS < firstPTS)
            lastPTS += qint64(1) << 33; // the 33-bit clock wrapped
        // Dividing by 9 and then by 10000 turns 90 kHz ticks into seconds rounded to a tenth of a
        // millisecond: 8100450 ticks become 900050 and then 90.005 s.
        FDurationSec = std::nearbyint(double(lastPTS - firstPTS) / 9.0) / 10000.0;
    }
    DebugLogFmt("[M2TS] %s: audio PID=$%X type=$%X (%s) duration=%.1fs",
                qUtf8Printable(QFileInfo(FilePath).fileName()), unsigned(FAudioPID),
                unsigned(FStreamType), qUtf8Printable(CodecName()), FDurationSec);
    return true;
}

// Works in two passes over the same bytes: the PAT on PID 0 gives the PID of the PMT, and the PMT
// lists the streams.
bool TM2TSReader::ParsePATPMT(const QByteArray &buf)
{
    int pmtPid = -1;
    forEachPacket(buf, [&](qint64 p) {
        const auto section = psiSection(buf, p, 0, 0);
        if (!section)
            return true;
        const qint64 s = section->start;
        const qint64 limit = section->limit;
        for (qint64 e = s + 8; e + 4 <= limit; e += 4) {
            // Program number 0 points to network information rather than a PMT, so the first other
            // entry is taken.
            if ((u8At(buf, e) << 8 | u8At(buf, e + 1)) != 0) {
                pmtPid = int((u8At(buf, e + 2) & 0x1F) << 8 | u8At(buf, e + 3));
                return false;
            }
        }
        return true;
    });
    if (pmtPid < 0)
        return false;

    // Starts again from the first packet, so a PMT lying ahead of the PAT is found too.
    forEachPacket(buf, [&](qint64 p) {
        const auto section = psiSection(buf, p, pmtPid, 2);
        if (!section)
            return true;
        const qint64 s = section->start;
        const qint64 limit = section->limit;
        const qint64 programInfo = (u8At(buf, s + 10) & 0x0F) << 8 | u8At(buf, s + 11);
        // The stream list begins after the program descriptors, whose length varies.
        qint64 e = s + 12 + programInfo;
        while (e + 5 <= limit) {
            const quint8 type = quint8(u8At(buf, e));
            const int pid = int((u8At(buf, e + 1) & 0x1F) << 8 | u8At(buf, e + 2));
            const qint64 esInfo = (u8At(buf, e + 3) & 0x0F) << 8 | u8At(buf, e + 4);
            if (e + 5 + esInfo > limit)
                break;
            // Among streams of equal rank the first listed stays.
            if (StreamRank(type) > StreamRank(FStreamType)) {
                FAudioPID = pid;
                FStreamType = type;
            }
            // Each entry is five bytes plus its own descriptors.
            e += 5 + esInfo;
        }
        // Goes on to later PMT sections until one has yielded an audio stream.
        return FAudioPID < 0;
    });
    return FAudioPID >= 0;
}

// Takes stamps in stream order: the first is set once, the last is overwritten by each later one.
// Both must come in as -1 if nothing has been found yet.
void TM2TSReader::ScanPTS(const QByteArray &buf, qint64 &firstPTS, qint64 &lastPTS) const
{
    forEachPacket(buf, [&](qint64 p) {
        if (pidOf(buf, p) != FAudioPID || !startsUnit(buf, p))
            return true;
        const qint64 pay = PayloadOffset(buf, p);
        if (pay < 0)
            return true;
        PESHeader h;
        if (ParsePESHeader(buf, pay, p + kTSPacket - pay, h) && h.PTS >= 0) {
            lastPTS = h.PTS;
            if (firstPTS < 0)
                firstPTS = h.PTS;
        }
        return true;
    });
}

// Serves both formats with one pass over the window. Buffer is filled only at the very end, so
// every failure leaves it empty.
bool TM2TSReader::ExtractStream(bool trueHD, QByteArray &Buffer)
{
    Buffer.clear();
    const char *what = trueHD ? "TrueHD" : "AC-3 core";
    if (!IsPlayable())
        return false;
    QFile f(FFilePath);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(FBaseOfs))
        return false;
    QByteArray out;
    // Only the packet that starts a PES unit shows what the unit holds, so the decision is carried
    // over to the following packets, across pieces too. Starting at false drops the tail of a unit
    // cut off by the window's start.
    bool keep = false;
    bool tooLarge = false;
    qint64 done = 0;
    while (done < FFileSize && !tooLarge) {
        const QByteArray piece = f.read(qMin(kExtractPiece, FFileSize - done));
        if (piece.isEmpty())
            break;
        forEachPacket(piece, [&](qint64 p) {
            if (pidOf(piece, p) != FAudioPID)
                return true;
            const qint64 pay = PayloadOffset(piece, p);
            if (pay < 0)
                return true;
            const qint64 packetEnd = p + kTSPacket;
            qint64 from = pay;
            if (startsUnit(piece, p)) {
                PESHeader h;
                // Reset before parsing, so a unit whose header cannot be read is dropped whole
                // instead of inheriting the previous decision.
                keep = false;
                // There are three cases: the TrueHD part of a type $83 stream, a plain AC-3 stream
                // of type $81, and the AC-3 core that a type $83 stream carries beside its TrueHD
                // part under extension $76.
                if (ParsePESHeader(piece, pay, packetEnd - pay, h)) {
                    if (trueHD)
                        // Blu-ray discs tag the TrueHD part with extension $72; FFmpeg
                        // writes TrueHD alone in private-stream-1 packets.
                        keep = FStreamType == 0x83 &&
                               ((h.StreamId == 0xFD && h.Extension == 0x72) || h.StreamId == 0xBD);
                    else if (FStreamType == 0x81)
                        // Blu-ray authoring tools (and FFmpeg) also carry plain
                        // AC-3 in extended-stream-id packets.
                        keep = h.StreamId == 0xBD || (h.StreamId == 0xFD && h.Extension == 0x71);
                    else
                        keep = h.StreamId == 0xFD && h.Extension == 0x76;
                }
                from = pay + h.HeaderLength;
            }
            if (keep && from < packetEnd) {
                // Tested before appending, so the buffer never grows past the limit. The flag also
                // ends the outer loop.
                if (out.size() + (packetEnd - from) > MaxExtractBytes) {
                    tooLarge = true;
                    return false;
                }
                out.append(piece.constData() + from, packetEnd - from);
            }
            return true;
        });
        done += piece.size();
        // done already includes this piece, so it is taken off again to get the size that was
        // asked for; a shorter read means the file ended early.
        if (piece.size() < qMin(kExtractPiece, FFileSize - (done - piece.size())))
            break;
    }
    if (tooLarge) {
        DebugLogFmt("[M2TS] %s extraction exceeds the in-memory limit of %lld bytes", what,
                    MaxExtractBytes);
        return false;
    }
    if (out.isEmpty()) {
        DebugLogFmt("[M2TS] %s extraction produced no data", what);
        return false;
    }
    Buffer = out;
    DebugLogFmt("[M2TS] %s extracted: %lld bytes", what, qint64(Buffer.size()));
    return true;
}

bool TM2TSReader::ExtractTrueHD(QByteArray &Buffer)
{
    Buffer.clear();
    if (FStreamType != 0x83)
        return false;
    return ExtractStream(true, Buffer);
}

// For a type $81 stream this gathers the whole AC-3 audio, for type $83 only the core beside the
// TrueHD data.
bool TM2TSReader::ExtractAC3Core(QByteArray &Buffer)
{
    return ExtractStream(false, Buffer);
}
