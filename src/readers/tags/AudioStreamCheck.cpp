/*
 * Checks whether a file's bytes really are the audio its extension claims and estimates how much
 * of the declared audio it still holds. CheckAudioStream opens the file, wraps it in a Reader and
 * lets check pick a routine by extension; that routine walks headers, frames or chunks and answers
 * through notStream or stream. Formats that declare a size also yield a share held, and some yield
 * a play time worked out from the bytes. HeldPlayTime is the second step: it combines that result
 * with the play time a tag reader found. The routines read small pieces at computed positions, so
 * a large file is not loaded whole.
 */
#include "readers/tags/AudioStreamCheck.h"

#include "core/uDebug.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// How far past its tags a stream's first frame is looked for, and how much of a file's end
// is searched for its last FLAC frame.
constexpr qint64 kSyncWindow = 64 * 1024;
constexpr qint64 kTailWindow = 64 * 1024;
// Consecutive MPEG or ADTS frames that make a stream rather than a chance sync in noise.
constexpr int kChainedFrames = 4;
// Below this average rate no audio format holds sound; a longer header is a false one.
constexpr double kLowestBitsPerSecond = 800.0;

// Gives bounded reads at absolute positions. Only a reference to the file is kept, so the QFile
// must outlive the reader; the size is taken once, so all position arithmetic in a check works
// with the same end.
class Reader
{
public:
    explicit Reader(QFile &file) : m_file(file), m_size(file.size()) {}
    qint64 size() const { return m_size; }
    // Up to `count` bytes at `pos`; fewer at the end of the file.
    QByteArray at(qint64 pos, qint64 count)
    {
        // A position outside the file gives an empty array instead of an error. Callers rely on
        // this: they pass offsets such as end - 32, which is negative in a tiny file, and then
        // test only the length or content they got.
        if (pos < 0 || pos >= m_size || count <= 0 || !m_file.seek(pos))
            return {};
        return m_file.read(std::min(count, m_size - pos));
    }

private:
    QFile &m_file;
    qint64 m_size;
};

// Like its siblings below, returns 0 when the field is not wholly inside the array, so a short
// read looks like a value that was not declared. Only the upper bound is tested; the offset must
// not be negative.
quint32 be32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
}
quint32 le32(const QByteArray &b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.constData() + at) : 0;
}
quint64 le64(const QByteArray &b, qsizetype at)
{
    return at + 8 <= b.size() ? qFromLittleEndian<quint64>(b.constData() + at) : 0;
}
quint64 be64(const QByteArray &b, qsizetype at)
{
    return at + 8 <= b.size() ? qFromBigEndian<quint64>(b.constData() + at) : 0;
}
quint8 byteAt(const QByteArray &b, qsizetype at)
{
    return at < b.size() ? quint8(b[at]) : 0;
}

TAudioStreamCheck notStream(const QString &why)
{
    TAudioStreamCheck c;
    c.IsStream = false;
    c.Why = why;
    return c;
}

// A play time of -1 means that none could be worked out from the bytes; HeldPlayTime then falls
// back on the share. The defaults describe a stream with nothing known to be missing.
TAudioStreamCheck stream(double share = 1.0, double playTime = -1.0)
{
    TAudioStreamCheck c;
    c.IsStream = true;
    c.HeldShare = std::clamp(share, 0.0, 1.0);
    c.PlayTime = playTime;
    return c;
}

// A declared size of 0 counts as unknown, hence whole, which also avoids the division by zero.
// Otherwise 750 bytes held of 1000 declared give 0.75, and surplus bytes are capped at 1.
double shareOf(qint64 held, quint64 declared)
{
    if (declared == 0)
        return 1.0;
    return std::clamp(double(std::max<qint64>(0, held)) / double(declared), 0.0, 1.0);
}

// Where the audio starts: after every ID3v2 tag at the file's start.
qint64 afterID3v2(Reader &r)
{
    qint64 pos = 0;
    // Tags can follow one another, so the search repeats from the end of the last one; the limit
    // of eight bounds the work on odd files.
    for (int tags = 0; tags < 8; ++tags) {
        const QByteArray h = r.at(pos, 10);
        if (h.size() < 10 || !h.startsWith("ID3"))
            break;
        quint32 size = 0;
        for (int i = 6; i < 10; ++i) {
            // Size bytes carry seven bits each, so a set top bit means this is no valid tag and
            // the audio is taken to start here. Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, and
            // the position moves by 267, or by 277 when the flag for a 10-byte footer is set.
            if (byteAt(h, i) & 0x80)
                return pos;
            size = (size << 7) | byteAt(h, i);
        }
        pos += 10 + qint64(size) + ((byteAt(h, 5) & 0x10) ? 10 : 0);
    }
    return pos;
}

// Where the audio ends: before an ID3v1 tag and an APEv2 tag at the file's end.
qint64 beforeEndTags(Reader &r, qint64 start)
{
    qint64 end = r.size();
    // The ID3v1 tag occupies the very last 128 bytes, so it has to be taken off first; only then
    // does the APEv2 footer sit in the 32 bytes before the end. Both steps refuse to move the end
    // before the start of the audio.
    if (end - 128 >= start && r.at(end - 128, 3) == "TAG")
        end -= 128;
    const QByteArray footer = r.at(end - 32, 32);
    if (end - 32 >= start && footer.startsWith("APETAGEX")) {
        // The size in the footer covers the items and the footer but not the optional 32-byte
        // header, which the top flag bit announces. A size of 200 with that flag removes 232
        // bytes.
        const qint64 size = le32(footer, 12) + ((le32(footer, 20) & 0x80000000u) ? 32 : 0);
        if (size >= 32 && end - size >= start)
            end -= size;
    }
    return end;
}

// ---- MPEG audio

struct MpegFrame {
    int version = 0; // 1, 2 or 25 (2.5)
    int layer = 0;
    int bitRate = 0; // kbit/s
    int sampleRate = 0;
    int length = 0; // bytes
    int samples = 0;
    bool mono = false;
};

// Decodes a four-byte header; the caller must supply all four bytes. For example FF FB 90 00 is
// version 1, layer 3, 128 kbit/s at 44100 Hz, which gives 144 * 128000 / 44100 = 417 bytes and
// 1152 samples.
bool parseMpeg(const uchar *h, MpegFrame &f)
{
    static constexpr std::array<std::array<int, 16>, 5> kRates{{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    }};
    static constexpr int kSampleRates[3] = {44100, 48000, 32000};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int rateIndex = h[2] >> 4;
    const int sampleIndex = (h[2] >> 2) & 3;
    // Reserved codes are refused, and so is rate index 0 (free format): it names no bit rate, so
    // the position of the next frame could not be computed.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 ||
        sampleIndex == 3 || (h[3] & 3) == 2)
        return false;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.layer = 4 - layerBits;
    // Version 1 has a row of its own for each layer (0 to 2). The lower versions use row 3 for
    // layer 1 and share row 4 between layers 2 and 3.
    const int table = f.version == 1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
    f.bitRate = kRates[size_t(table)][size_t(rateIndex)];
    f.sampleRate = kSampleRates[sampleIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    const int padding = (h[2] >> 1) & 1;
    f.mono = (h[3] >> 6) == 3;
    if (f.layer == 1) {
        // Layer 1 counts its length in slots of four bytes, so the division must be cut to whole
        // slots and the padding slot added before multiplying by 4.
        f.length = (12 * f.bitRate * 1000 / f.sampleRate + padding) * 4;
        f.samples = 384;
    } else {
        // The factor is the samples per frame divided by 8 bits: 1152 / 8 = 144, or 576 / 8 = 72
        // for layer 3 of the lower versions.
        const int factor = (f.layer == 3 && f.version != 1) ? 72 : 144;
        f.length = factor * f.bitRate * 1000 / f.sampleRate + padding;
        f.samples = (f.layer == 3 && f.version != 1) ? 576 : 1152;
    }
    return f.length >= 4;
}

// Frames of the same version, layer and rate that follow each other from `at`, counted up to
// kChainedFrames; a chain that ends exactly at the end of the audio counts as complete.
bool mpegChainAt(const QByteArray &window, qint64 windowPos, qint64 at, qint64 audioEnd, Reader &r,
                 MpegFrame &first)
{
    // Takes the header from the window already in memory and goes back to the file only when a
    // frame of the chain starts beyond it, as happens when the sync is found near the window's
    // end.
    auto headerAt = [&](qint64 pos, uchar out[4]) {
        const qint64 i = pos - windowPos;
        if (i >= 0 && i + 4 <= window.size()) {
            std::copy_n(reinterpret_cast<const uchar *>(window.constData() + i), 4, out);
            return true;
        }
        const QByteArray b = r.at(pos, 4);
        if (b.size() < 4)
            return false;
        std::copy_n(reinterpret_cast<const uchar *>(b.constData()), 4, out);
        return true;
    };
    uchar h[4];
    if (!headerAt(at, h) || !parseMpeg(h, first))
        return false;
    qint64 pos = at + first.length;
    for (int n = 1; n < kChainedFrames; ++n) {
        if (pos == audioEnd)
            return true;
        MpegFrame next;
        // The bit rate is deliberately left out of the comparison because it may change from frame
        // to frame in a variable-rate stream. A frame that runs past the end of the audio breaks
        // the chain.
        if (pos > audioEnd || !headerAt(pos, h) || !parseMpeg(h, next) ||
            next.version != first.version || next.layer != first.layer ||
            next.sampleRate != first.sampleRate)
            return false;
        pos += next.length;
    }
    return true;
}

TAudioStreamCheck checkMpeg(Reader &r)
{
    const qint64 start = afterID3v2(r);
    const qint64 end = beforeEndTags(r, start);
    const QByteArray window = r.at(start, std::min(kSyncWindow, end - start));
    MpegFrame first;
    qint64 found = -1;
    for (qsizetype i = 0; i + 4 <= window.size(); ++i) {
        // The test for 0xFF spares most positions the full chain check. Each attempt may overwrite
        // first, but the loop stops at the first success, so afterwards it describes the frame at
        // found.
        if (quint8(window[i]) == 0xFF && mpegChainAt(window, start, start + i, end, r, first)) {
            found = start + i;
            break;
        }
    }
    if (found < 0)
        return notStream(u"holds no MPEG audio frames"_s);
    // A Xing, Info or VBRI header in the first frame says how many bytes and frames the
    // whole stream has, so a cut file holds only a share of it.
    const QByteArray frame = r.at(found, first.length);
    const int sideInfo = first.version == 1 ? (first.mono ? 17 : 32) : (first.mono ? 9 : 17);
    quint32 frames = 0, bytes = 0;
    // The Xing or Info mark follows the 4-byte header and the side information, whose size depends
    // on version and channels: offset 36 for version 1 stereo, 21 for version 1 mono.
    const qsizetype xing = 4 + sideInfo;
    if (frame.mid(xing, 4) == "Xing" || frame.mid(xing, 4) == "Info") {
        const quint32 flags = be32(frame, xing + 4);
        qsizetype at = xing + 8;
        // The fields are present only if their flag is set, and frames come before bytes. The
        // offset therefore moves on by 4 only when a frame count is really there.
        if (flags & 1) {
            frames = be32(frame, at);
            at += 4;
        }
        if (flags & 2)
            bytes = be32(frame, at);
    } else if (frame.mid(36, 4) == "VBRI") {
        // A VBRI header sits at offset 36 whatever the channel mode, and it stores the byte count
        // before the frame count, the reverse of Xing.
        bytes = be32(frame, 36 + 10);
        frames = be32(frame, 36 + 14);
    }
    const qint64 held = end - found;
    if (bytes > 0) {
        const double share = shareOf(held, bytes);
        // The full length is scaled by the share held: 10000 frames of 1152 samples at 44100 Hz
        // last about 261 s, so half of the bytes give about 131 s.
        if (frames > 0)
            return stream(share, double(frames) * first.samples / first.sampleRate * share);
        return stream(share);
    }
    if (frames > 0)
        return stream();
    // Without a header of the whole stream: what the bytes hold at the first frame's rate.
    return stream(1.0, double(held) * 8.0 / (first.bitRate * 1000.0));
}

// ---- FLAC

quint8 crc8(const uchar *data, int size)
{
    // The CRC uses polynomial 0x07, starts at 0 and takes the highest bit first, as FLAC frame
    // headers require. The single byte 01 gives 07.
    quint8 crc = 0;
    for (int i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? quint8((crc << 1) ^ 0x07) : quint8(crc << 1);
    }
    return crc;
}

struct FlacFrame {
    quint64 number = 0; // frame number (fixed block size) or first sample (variable)
    bool variable = false;
    quint32 blockSize = 0;
};

// A frame header at `h` (`available` bytes), checked down to its CRC-8.
bool parseFlacFrame(const uchar *h, qsizetype available, FlacFrame &f)
{
    // Six bytes are the least a header can have: four fixed ones, one byte of number and the CRC.
    // The last bit of the sync pair is masked out because it tells fixed from variable block size.
    if (available < 6 || h[0] != 0xFF || (h[1] & 0xFE) != 0xF8)
        return false;
    f.variable = h[1] & 1;
    const int blockCode = h[2] >> 4;
    const int rateCode = h[2] & 15;
    const int channels = h[3] >> 4;
    if (blockCode == 0 || rateCode == 15 || channels > 10 || (h[3] & 1) != 0 ||
        ((h[3] >> 1) & 7) == 3)
        return false;
    qsizetype at = 4;
    int extra = 0;
    // The number is coded like UTF-8: the leading ones of the first byte tell how many
    // continuation bytes follow, each adding six bits. C2 80 starts with 2 and becomes 2 * 64 + 0
    // = 128. The longest form, starting with FE, is accepted only for sample numbers, which need
    // up to 36 bits.
    quint64 value = h[at];
    if ((h[at] & 0x80) == 0) {
        extra = 0;
    } else if ((h[at] & 0xE0) == 0xC0) {
        extra = 1, value = h[at] & 0x1F;
    } else if ((h[at] & 0xF0) == 0xE0) {
        extra = 2, value = h[at] & 0x0F;
    } else if ((h[at] & 0xF8) == 0xF0) {
        extra = 3, value = h[at] & 0x07;
    } else if ((h[at] & 0xFC) == 0xF8) {
        extra = 4, value = h[at] & 0x03;
    } else if ((h[at] & 0xFE) == 0xFC) {
        extra = 5, value = h[at] & 0x01;
    } else if (h[at] == 0xFE && f.variable) {
        extra = 6, value = 0;
    } else {
        return false;
    }
    ++at;
    for (int i = 0; i < extra; ++i, ++at) {
        if (at >= available || (h[at] & 0xC0) != 0x80)
            return false;
        value = (value << 6) | (h[at] & 0x3F);
    }
    f.number = value;
    // Codes 2 to 5 mean 576 to 4608 samples and codes 8 to 15 mean 256 to 32768. Codes 6 and 7
    // store the size minus one in one or two extra bytes, so 0F FF means 4096. Those bytes must be
    // consumed here, as they come before any sample rate bytes.
    if (blockCode == 1) {
        f.blockSize = 192;
    } else if (blockCode <= 5) {
        f.blockSize = 576u << (blockCode - 2);
    } else if (blockCode == 6) {
        if (at >= available)
            return false;
        f.blockSize = h[at++] + 1u;
    } else if (blockCode == 7) {
        if (at + 1 >= available)
            return false;
        f.blockSize = ((quint32(h[at]) << 8) | h[at + 1]) + 1u;
        at += 2;
    } else {
        f.blockSize = 256u << (blockCode - 8);
    }
    // The rate itself is not needed, but its extra bytes must be skipped so that the offset lands
    // on the CRC byte, which covers everything before it.
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    if (at >= available)
        return false;
    return crc8(h, int(at)) == h[at];
}

TAudioStreamCheck checkFlac(Reader &r)
{
    const qint64 start = afterID3v2(r);
    if (r.at(start, 4) != "fLaC")
        return notStream(u"holds no FLAC stream marker"_s);
    qint64 pos = start + 4;
    bool last = false;
    quint32 sampleRate = 0, maxBlock = 0;
    quint64 totalSamples = 0;
    for (int block = 0; !last; ++block) {
        const QByteArray h = r.at(pos, 4);
        if (h.size() < 4 || block > 10000)
            return notStream(u"holds no FLAC audio frames"_s);
        last = byteAt(h, 0) & 0x80;
        const int type = byteAt(h, 0) & 0x7F;
        const qint64 length = (qint64(byteAt(h, 1)) << 16) | (byteAt(h, 2) << 8) | byteAt(h, 3);
        // The stream information must be the first block and exactly 34 bytes long, since the
        // sample rate and total read from it are needed for the result below.
        if (block == 0) {
            const QByteArray info = r.at(pos + 4, 34);
            if (type != 0 || length != 34 || info.size() < 34)
                return notStream(u"holds no FLAC stream information"_s);
            maxBlock = (byteAt(info, 2) << 8) | byteAt(info, 3);
            // The rate is 20 bits wide and spans three bytes: 0A C4 40 gives 40960 + 3136 + 4 =
            // 44100.
            sampleRate = (quint32(byteAt(info, 10)) << 12) | (byteAt(info, 11) << 4) |
                         (byteAt(info, 12) >> 4);
            // The total has 36 bits, four of them from the byte before. A total of 0 means the
            // encoder did not know it; the share then stays 1 and the held samples are not capped.
            totalSamples = (quint64(byteAt(info, 13) & 0x0F) << 32) | be32(info, 14);
            if (sampleRate == 0)
                return notStream(u"holds no FLAC stream information"_s);
        } else if (type == 127) {
            return notStream(u"holds a broken FLAC metadata block"_s);
        }
        pos += 4 + length;
    }
    FlacFrame frame;
    const QByteArray head = r.at(pos, 32);
    if (!parseFlacFrame(reinterpret_cast<const uchar *>(head.constData()), head.size(), frame))
        return notStream(u"holds no FLAC audio frames"_s);
    // The last frame that the file still holds says how many samples precede its end.
    const qint64 tailStart = std::max(pos, r.size() - kTailWindow);
    const QByteArray tail = r.at(tailStart, r.size() - tailStart);
    const auto *bytes = reinterpret_cast<const uchar *>(tail.constData());
    // Going backwards, the first header that passes its CRC is the last one in the file. Chance
    // sync bytes inside compressed audio are mostly weeded out by that CRC.
    for (qsizetype i = tail.size() - 2; i >= 0; --i) {
        if (bytes[i] != 0xFF || !parseFlacFrame(bytes + i, tail.size() - i, frame))
            continue;
        // With a fixed block size the header holds a frame number, which must be multiplied by the
        // stream's block size and not by this frame's own, since the last frame may be shorter.
        // Frame 99 at 4096 with 1000 samples of its own ends at 405504 + 1000 = 406504.
        const quint64 first =
            frame.variable ? frame.number : frame.number * (maxBlock ? maxBlock : frame.blockSize);
        quint64 held = first + frame.blockSize;
        if (totalSamples > 0)
            held = std::min(held, totalSamples);
        return stream(shareOf(qint64(held), totalSamples), double(held) / sampleRate);
    }
    return stream();
}

// ---- containers with a declared data size

TAudioStreamCheck checkWave(Reader &r)
{
    const QByteArray head = r.at(0, 12);
    const QByteArray riff = head.left(4);
    if ((riff != "RIFF" && riff != "RF64" && riff != "BW64") || head.mid(8, 4) != "WAVE")
        return notStream(u"holds no RIFF WAVE header"_s);
    qint64 pos = 12;
    bool format = false;
    quint64 ds64Data = 0;
    quint32 byteRate = 0;
    for (int chunk = 0; chunk < 10000; ++chunk) {
        const QByteArray h = r.at(pos, 8);
        if (h.size() < 8)
            break;
        const QByteArray id = h.left(4);
        const quint64 size = le32(h, 4);
        if (id == "ds64") {
            // The 64-bit data size is the second field of this chunk. It is used only when the
            // data chunk gives 0xFFFFFFFF as its own size, so this chunk has to come first.
            ds64Data = le64(r.at(pos + 8, 16), 8);
        } else if (id == "fmt ") {
            format = true;
            byteRate = le32(r.at(pos + 8, 16), 8);
        } else if (id == "data") {
            if (!format)
                return notStream(u"holds WAVE data before its format"_s);
            const qint64 held = r.size() - (pos + 8);
            // 0 (a stream writer that never came back) or a 64-bit size that is missing.
            const quint64 declared = size == 0xFFFFFFFFu ? ds64Data : size;
            // The bytes held at the format's rate: the reader may have timed the declared
            // size or what the file holds, and the shorter of the two is what plays.
            const qint64 playable = declared ? std::min<qint64>(held, qint64(declared)) : held;
            // With 176400 bytes per second, 1764000 bytes declared and 882000 held, the share is
            // 0.5 and the play time 5 s.
            if (byteRate)
                return stream(shareOf(playable, declared), double(playable) / byteRate);
            return stream(shareOf(held, declared));
        }
        // Chunks are padded to an even length and the padding is not part of their size: a chunk
        // of 5 bytes moves the position by 8 + 5 + 1 = 14.
        pos += 8 + qint64(size) + (size & 1);
    }
    return notStream(u"holds no WAVE data"_s);
}

TAudioStreamCheck checkAiff(Reader &r)
{
    const QByteArray head = r.at(0, 12);
    if (!head.startsWith("FORM") || (head.mid(8, 4) != "AIFF" && head.mid(8, 4) != "AIFC"))
        return notStream(u"holds no AIFF header"_s);
    qint64 pos = 12;
    bool common = false;
    double bytesPerSecond = 0;
    for (int chunk = 0; chunk < 10000; ++chunk) {
        const QByteArray h = r.at(pos, 8);
        if (h.size() < 8)
            break;
        const quint32 size = be32(h, 4);
        if (h.startsWith("COMM")) {
            common = true;
            const QByteArray c = r.at(pos + 8, 18);
            const int channels = (byteAt(c, 0) << 8) | byteAt(c, 1);
            const int bits = (byteAt(c, 6) << 8) | byteAt(c, 7);
            // The sample rate is an 80-bit extended number: sign, 15-bit exponent, mantissa.
            const int exponent = (((byteAt(c, 8) & 0x7F) << 8) | byteAt(c, 9)) - 16383;
            // The mantissa has its whole-number bit at the top, hence the 63 taken off the
            // exponent. Bytes 40 0E with mantissa AC44 followed by zeros give exponent 15 and a
            // rate of 44100.
            const double rate = std::ldexp(double(be64(c, 10)), exponent - 63);
            // Only plain AIFF gets a byte rate, because AIFC may hold compressed sound whose size
            // does not follow from channels and bits. Sample sizes are rounded up to whole bytes,
            // so 20 bits take 3.
            if (head.mid(8, 4) == "AIFF" && std::isfinite(rate))
                bytesPerSecond = rate * channels * ((bits + 7) / 8);
        } else if (h.startsWith("SSND")) {
            if (!common)
                return notStream(u"holds AIFF sound data before its description"_s);
            // The sound chunk opens with two 4-byte fields, offset and block size, which take up
            // no play time.
            const qint64 held = std::min<qint64>(r.size() - (pos + 8), size) - 8;
            if (bytesPerSecond > 0)
                return stream(shareOf(held, size), std::max<qint64>(0, held) / bytesPerSecond);
            return stream(shareOf(r.size() - (pos + 8), size));
        }
        pos += 8 + qint64(size) + (size & 1);
    }
    return notStream(u"holds no AIFF sound data"_s);
}

TAudioStreamCheck checkDsf(Reader &r)
{
    const QByteArray head = r.at(0, 28);
    if (!head.startsWith("DSD ") || le64(head, 4) != 28)
        return notStream(u"holds no DSF header"_s);
    const QByteArray fmt = r.at(28, 12);
    if (!fmt.startsWith("fmt "))
        return notStream(u"holds no DSF format chunk"_s);
    // The chunk size is capped at the file size before it becomes signed. A nonsensical size then
    // leads past the end, where the read returns nothing and the data test fails.
    const qint64 dataAt = 28 + qint64(std::min<quint64>(le64(fmt, 4), quint64(r.size())));
    const QByteArray data = r.at(dataAt, 12);
    if (!data.startsWith("data"))
        return notStream(u"holds no DSF data"_s);
    const quint64 declared = le64(data, 4);
    const QByteArray format = r.at(28 + 24, 8);
    // DSD uses one bit per sample, so two channels at 2822400 Hz make 705600 bytes per second. The
    // 12 taken off below are the data chunk's own header, which its declared size includes.
    const double bytesPerSecond = double(le32(format, 4)) * le32(format, 0) / 8.0;
    const qint64 held = std::min<qint64>(r.size() - dataAt,
                                         qint64(std::min<quint64>(declared, quint64(r.size())))) -
                        12;
    if (bytesPerSecond > 0)
        return stream(shareOf(held, declared), std::max<qint64>(0, held) / bytesPerSecond);
    return stream(shareOf(r.size() - dataAt, declared));
}

TAudioStreamCheck checkWma(Reader &r)
{
    static const QByteArray kHeader = QByteArray::fromHex("3026B2758E66CF11A6D900AA0062CE6C");
    static const QByteArray kProperties = QByteArray::fromHex("A1DCAB8C47A9CF118EE400C00C205365");
    static const QByteArray kData = QByteArray::fromHex("3626B2758E66CF11A6D900AA0062CE6C");
    const QByteArray head = r.at(0, 30);
    if (!head.startsWith(kHeader))
        return notStream(u"holds no ASF header"_s);
    const quint64 headerSize = le64(head, 16);
    // This range test has to come before the size is used as a signed position; a header larger
    // than the file means that the file ends inside it.
    if (headerSize < 30 || headerSize > quint64(r.size()))
        return notStream(u"holds a cut ASF header"_s);
    quint64 packets = 0;
    quint32 packetSize = 0;
    qint64 pos = 30;
    for (quint32 object = 0; object < le32(head, 24) && pos + 24 <= qint64(headerSize); ++object) {
        const QByteArray h = r.at(pos, 24);
        const quint64 size = le64(h, 16);
        // An object's size includes its own 24-byte header, so a smaller value is invalid, and a
        // size of 0 would keep the walk on the same spot.
        if (size < 24)
            break;
        if (h.startsWith(kProperties)) {
            const QByteArray p = r.at(pos, 104);
            packets = le64(p, 56);
            // Packets can be counted by dividing bytes only if they all have one size, which is so
            // when the minimum and maximum agree. Otherwise the size stays 0 and the stream passes
            // without a share.
            if (le32(p, 92) == le32(p, 96))
                packetSize = le32(p, 92);
        }
        pos += qint64(size);
    }
    const qint64 dataAt = qint64(headerSize);
    if (!r.at(dataAt, 16).startsWith(kData))
        return notStream(u"holds no ASF data"_s);
    if (packets == 0 || packetSize == 0)
        return stream();
    // The data object has a 50-byte header before its packets, and the division drops a packet
    // that was cut. With packets of 1000 bytes, 62500 bytes hold 62; of 100 declared that is a
    // share of 0.62.
    const qint64 held = (r.size() - (dataAt + 50)) / packetSize;
    if (held <= 0)
        return notStream(u"holds no ASF data packets"_s);
    return stream(shareOf(held, packets));
}

TAudioStreamCheck checkMp4(Reader &r)
{
    qint64 pos = 0;
    bool movie = false;
    quint64 declared = 0;
    qint64 held = 0;
    for (int box = 0; pos + 8 <= r.size() && box < 10000; ++box) {
        const QByteArray h = r.at(pos, 16);
        quint64 size = be32(h, 0);
        const QByteArray type = h.mid(4, 4);
        for (const char c : type)
            if (c < 0x20 || c > 0x7E)
                return notStream(u"holds no MP4 boxes"_s);
        if (box == 0 && type != "ftyp" && type != "moov")
            return notStream(u"holds no MP4 file type box"_s);
        // A size of 1 means the real size follows the type as 64 bits; a size of 0 means the box
        // reaches to the end of the file.
        if (size == 1)
            size = be64(h, 8);
        else if (size == 0)
            size = quint64(r.size() - pos);
        if (size < 8)
            return notStream(u"holds a broken MP4 box"_s);
        const qint64 available = r.size() - pos;
        // A movie box that runs past the end of the file does not count, because the description
        // needed to play the media data would be incomplete.
        if (type == "moov")
            movie = size <= quint64(available);
        if (type == "mdat") {
            // Media data may be split over several boxes, so declared and held bytes are summed. A
            // single box of 1000 bytes with 400 left in the file gives a share of 0.4.
            declared += size;
            held += qint64(std::min<quint64>(size, quint64(available)));
        }
        // The unsigned comparison comes before the cast, so a huge 64-bit size ends the walk here
        // and cannot turn into a negative step.
        if (size >= quint64(available))
            break;
        pos += qint64(size);
    }
    if (!movie)
        return notStream(u"holds no complete MP4 movie box"_s);
    return stream(shareOf(held, declared));
}

// ---- streams known by their first bytes

TAudioStreamCheck checkOgg(Reader &r, bool opusOnly)
{
    // Enough for the 27-byte page header, the longest possible segment table of 255 bytes and the
    // first 8 bytes of the packet. Byte 26 gives the table's real length, so with one segment the
    // packet starts at 28.
    const QByteArray page = r.at(0, 27 + 255 + 8);
    if (!page.startsWith("OggS") || byteAt(page, 4) != 0)
        return notStream(u"holds no Ogg page"_s);
    const QByteArray packet = page.mid(27 + byteAt(page, 26), 8);
    if (packet.startsWith("OpusHead"))
        return stream();
    if (opusOnly)
        return notStream(u"holds no Opus stream"_s);
    // The FLAC mark is written as two literals because the hex escape would otherwise take in the
    // letter F that follows it.
    if (packet.startsWith("\x01vorbis") ||
        packet.startsWith("\x7F"
                          "FLAC") ||
        packet.startsWith("Speex   "))
        return stream();
    return notStream(u"holds no Ogg audio stream"_s);
}

TAudioStreamCheck checkAdts(Reader &r)
{
    const qint64 start = afterID3v2(r);
    const QByteArray head = r.at(start, 8);
    // ADIF has a single header for the whole stream, so there are no frame headers to chain.
    if (head.startsWith("ADIF"))
        return stream();
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        return checkMp4(r);
    qint64 pos = start;
    const qint64 end = beforeEndTags(r, start);
    for (int n = 0; n < kChainedFrames && pos < end; ++n) {
        const QByteArray h = r.at(pos, 7);
        // The mask checks the 12 sync bits and the two layer bits, which must be 0, and ignores
        // the version and CRC bits, so F0, F1, F8 and F9 all pass.
        if (h.size() < 7 || byteAt(h, 0) != 0xFF || (byteAt(h, 1) & 0xF6) != 0xF0)
            return notStream(u"holds no AAC frames"_s);
        const int length = ((byteAt(h, 3) & 3) << 11) | (byteAt(h, 4) << 3) | (byteAt(h, 5) >> 5);
        // The length includes the header of at least 7 bytes; requiring that also guarantees that
        // the position moves forward.
        if (length < 7)
            return notStream(u"holds no AAC frames"_s);
        pos += length;
    }
    return stream();
}

TAudioStreamCheck checkAc3(Reader &r)
{
    static constexpr int kRates[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                       192, 224, 256, 320, 384, 448, 512, 576, 640};
    qint64 pos = afterID3v2(r);
    for (int n = 0; n < kChainedFrames && pos < r.size(); ++n) {
        const QByteArray h = r.at(pos, 6);
        if (h.size() < 6 || byteAt(h, 0) != 0x0B || byteAt(h, 1) != 0x77)
            return notStream(u"holds no AC-3 frames"_s);
        int words = 0;
        // A stream identification above 10 marks E-AC-3, which stores the frame size directly as
        // 16-bit words minus one. Plain AC-3 needs the rate table.
        if ((byteAt(h, 5) >> 3) > 10) {
            words = (((byteAt(h, 2) & 7) << 8) | byteAt(h, 3)) + 1;
        } else {
            const int sampleCode = byteAt(h, 4) >> 6;
            const int sizeCode = byteAt(h, 4) & 0x3F;
            // Two size codes share each rate, so 38 codes cover the 19 entries and this limit
            // keeps the table index in range.
            if (sampleCode == 3 || sizeCode >= 38)
                return notStream(u"holds no AC-3 frames"_s);
            const int rate = kRates[sizeCode / 2];
            // A frame holds 1536 samples, so at 48 kHz it takes two words per kbit/s: 384 kbit/s
            // gives 768 words, or 1536 bytes. At 44.1 kHz the same rate gives 835 words, and the
            // odd size code adds one.
            words = sampleCode == 0   ? 2 * rate
                    : sampleCode == 2 ? 3 * rate
                                      : rate * 320 / 147 + (sizeCode & 1);
        }
        pos += 2 * qint64(words);
    }
    return stream();
}

// Compares only the first four bytes, so a mark must not be longer than that. Nothing is learnt
// about missing data, and a match therefore counts as a whole stream.
TAudioStreamCheck checkMagic(Reader &r, std::initializer_list<const char *> magics,
                             const QString &kind, bool afterTags)
{
    const qint64 start = afterTags ? afterID3v2(r) : 0;
    const QByteArray head = r.at(start, 4);
    for (const char *magic : magics)
        if (head.startsWith(magic))
            return stream();
    return notStream(u"holds no %1 stream header"_s.arg(kind));
}

// Expects the extension in lower case with its dot. One that is not listed passes as a stream, so
// a format without a check here is not rejected.
TAudioStreamCheck check(Reader &r, const QString &ext)
{
    if (ext == u".mp3" || ext == u".mp2" || ext == u".mp1")
        return checkMpeg(r);
    if (ext == u".flac" || ext == u".fla")
        return checkFlac(r);
    if (ext == u".ogg" || ext == u".oga")
        return checkOgg(r, false);
    if (ext == u".opus")
        return checkOgg(r, true);
    if (ext == u".m4a" || ext == u".m4b" || ext == u".alac" || ext == u".mp4")
        return checkMp4(r);
    if (ext == u".aac")
        return checkAdts(r);
    if (ext == u".ac3")
        return checkAc3(r);
    if (ext == u".wma")
        return checkWma(r);
    if (ext == u".wav")
        return checkWave(r);
    if (ext == u".aif" || ext == u".aiff")
        return checkAiff(r);
    if (ext == u".dsf")
        return checkDsf(r);
    if (ext == u".dff")
        return checkMagic(r, {"FRM8"}, u"DSDIFF"_s, false);
    if (ext == u".ape" || ext == u".mac")
        return checkMagic(r, {"MAC "}, u"Monkey's Audio"_s, true);
    if (ext == u".wv")
        return checkMagic(r, {"wvpk"}, u"WavPack"_s, true);
    if (ext == u".mpc" || ext == u".mp+" || ext == u".mpp")
        return checkMagic(r, {"MP+", "MPCK"}, u"Musepack"_s, true);
    if (ext == u".ofr" || ext == u".ofs")
        return checkMagic(r, {"OFR "}, u"OptimFROG"_s, true);
    if (ext == u".tta")
        return checkMagic(r, {"TTA1", "TTA2"}, u"TTA"_s, true);
    return stream();
}

} // namespace

TAudioStreamCheck CheckAudioStream(const QString &FileName, const QString &Extension)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return notStream(u"cannot be opened: "_s + file.errorString());
    Reader r(file);
    if (r.size() <= 0)
        return notStream(u"is empty"_s);
    TAudioStreamCheck result = check(r, Extension.toLower());
    if (!result.IsStream)
        DebugLog(u"[Stream] %1 %2"_s.arg(FileName, result.Why));
    return result;
}

// A play time worked out from the bytes takes precedence over the share, but may only shorten the
// header's time. A header of 300 s gives 130 s with a play time of 130, or 150 s with a share of
// 0.5 and no play time.
double HeldPlayTime(const TAudioStreamCheck &Check, double HeaderPlayTime, qint64 FileSize)
{
    double seconds = HeaderPlayTime * Check.HeldShare;
    if (Check.PlayTime >= 0)
        seconds = HeaderPlayTime > 0 ? std::min(HeaderPlayTime, Check.PlayTime) : Check.PlayTime;
    const double ceiling = double(std::max<qint64>(0, FileSize)) * 8.0 / kLowestBitsPerSecond;
    // This must come before the final minimum, which would let a NaN through. The ceiling allows
    // 10000 s for a file of 1000000 bytes.
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return std::min(seconds, ceiling);
}
