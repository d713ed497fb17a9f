// The FFmpeg decoder behind AudioDecoder, built as a module of its own that the
// program loads on the first decode.

#include "platform/audio/DecoderBackend.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Only demuxers of audio formats the program plays; nothing that follows references
// to other files or URLs (playlists, concat, HLS) is reachable.
const char *const kFormatWhitelist = "mp3,ogg,wav,w64,flac,ac3,eac3,aac,wv,ape,mpc,mpc8,tta,"
                                     "aiff,dsf,iff,truehd,mlp,mov,asf,caf,dts";

constexpr int kIoBufferSize = 32768;
// Bytes looked at to choose a demuxer by a sync word.
constexpr qsizetype kSniffBytes = 65536;
// Consecutive broken packets after which a stream counts as ended.
constexpr int kMaxBadPackets = 64;
constexpr int kMaxChannels = 32;
constexpr int kMaxSampleRate = 768000;

// FFmpeg calls io_open when a demuxer wants a further file or address. Refusing it leaves demuxers
// with the bytes that ioRead() hands out.
int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

QString avErrorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// The sync must have four bytes; fromRawData() wraps them without a copy. Gives -1 when it is not
// found.
qsizetype indexOfSync(const QByteArray &head, const char *sync)
{
    return head.indexOf(QByteArray::fromRawData(sync, 4));
}

// Accepts the TrueHD (ba) and the MLP (bb) form. The pointer must have four readable bytes and
// point at the sync itself, which lies four bytes into an access unit.
bool isMajorSync(const uchar *p)
{
    return p[0] == 0xf8 && p[1] == 0x72 && p[2] == 0x6f && (p[3] == 0xba || p[3] == 0xbb);
}

} // namespace

// Everything one open stream needs. FFmpeg's I/O context keeps a pointer to this object for
// ioRead() and ioSeek(), so it must stay at one address while a stream is open; FfmpegDecoder
// therefore holds it through a unique_ptr.
struct Private {
    AudioSource source;
    int code = StreamFormat::AutoDetect;
    int fd = -1;
    qint64 base = 0;   // offset of the stream in the file
    qint64 length = 0; // bytes of the stream
    // Counts from the start of the stream, not of the file; readRaw() adds base.
    qint64 ioPos = 0;

    AVFormatContext *fmt = nullptr;
    AVIOContext *avio = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int streamIndex = -1;
    // Time stamp of the stream's beginning in its own time base. It is subtracted from frame times
    // and added to seek targets, so that frame 0 is the first one even when the stamps do not
    // start at zero.
    qint64 startPts = 0;

    AudioFormat out;
    qint64 durationMs = 0;
    // The number of the next frame nextChunk() will hand out. Frames waiting in leftover are
    // already counted, those in pending are not yet.
    qint64 nextFrame = 0;
    // flushed means the codec has been told that no packets follow, though it may still hold
    // frames; ended means that no frame will come any more. A successful demuxer seek clears both.
    bool flushed = false;
    bool ended = false;
    QByteArray pending;  // PCM decoded ahead (the rest of a chunk cut by a seek)
    QByteArray leftover; // PCM that did not fit into the last read()
    QString error;
    const std::atomic<bool> *interrupt = nullptr;

    // Frames whose format differs from the one the stream opened with (a stream
    // that changes from mono to stereo) go through a resampler to that format.
    SwrContext *swr = nullptr;
    AVChannelLayout swrInLayout{};
    int swrInRate = 0;
    int swrInFormat = -1;

    bool interrupted() const { return interrupt && interrupt->load(std::memory_order_relaxed); }

    ~Private() { release(); }

    // Frees whatever exists and resets the fields, so it works on a half-built stream and may run
    // twice. The source, the code, the error text and the interrupt flag stay. The format context
    // goes before the I/O context, because it still refers to it.
    void release()
    {
        if (frame)
            av_frame_free(&frame);
        if (packet)
            av_packet_free(&packet);
        if (codec)
            avcodec_free_context(&codec);
        if (fmt)
            avformat_close_input(&fmt);
        swr_free(&swr);
        av_channel_layout_uninit(&swrInLayout);
        swrInRate = 0;
        swrInFormat = -1;
        if (avio) {
            // Freed through the context and not through the pointer first allocated, since FFmpeg
            // may have replaced the buffer with another one meanwhile.
            av_freep(&avio->buffer);
            avio_context_free(&avio);
        }
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        base = 0;
        length = 0;
        ioPos = 0;
        streamIndex = -1;
        out = {};
        durationMs = 0;
        nextFrame = 0;
        flushed = false;
        ended = false;
        pending.clear();
        leftover.clear();
    }

    // Reads at a position of the stream and cuts the count at its end: with a length of 1000,
    // asking for 200 bytes at 900 gives 100, and at 1000 gives 0. Short reads are continued; after
    // an error the bytes read so far are returned.
    qint64 readRaw(qint64 pos, char *dest, qint64 count)
    {
        count = std::min(count, length - pos);
        if (count <= 0)
            return 0;
        if (source.kind == AudioSource::Kind::Memory) {
            std::memcpy(dest, source.memory.constData() + pos, size_t(count));
            return count;
        }
        qint64 done = 0;
        while (done < count) {
            const ssize_t n =
                ::pread(fd, dest + done, size_t(count - done), off_t(base + pos + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        return done;
    }

    static int ioRead(void *opaque, uint8_t *buf, int size)
    {
        auto *p = static_cast<Private *>(opaque);
        const qint64 n = p->readRaw(p->ioPos, reinterpret_cast<char *>(buf), size);
        // The I/O layer expects AVERROR_EOF and not 0 when nothing more comes.
        if (n <= 0)
            return AVERROR_EOF;
        p->ioPos += n;
        return int(n);
    }

    static int64_t ioSeek(void *opaque, int64_t offset, int whence)
    {
        auto *p = static_cast<Private *>(opaque);
        // A question for the size, not a move, so it is answered before whence is compared with
        // the SEEK values and leaves ioPos alone.
        if (whence & AVSEEK_SIZE)
            return p->length;
        whence &= ~AVSEEK_FORCE;
        qint64 target = 0;
        if (whence == SEEK_SET)
            target = offset;
        else if (whence == SEEK_CUR)
            target = p->ioPos + offset;
        else if (whence == SEEK_END)
            target = p->length + offset;
        else
            return AVERROR(EINVAL);
        // The end itself is a valid target, where the next read reports the end of the file. A
        // refused seek keeps the old position.
        if (target < 0 || target > p->length)
            return AVERROR(EINVAL);
        p->ioPos = target;
        return target;
    }

    bool openBytes()
    {
        switch (source.kind) {
        case AudioSource::Kind::Memory:
            base = 0;
            length = source.memory.size();
            return true;
        case AudioSource::Kind::File:
        case AudioSource::Kind::FileWindow: {
            // Opened without blocking, so that a FIFO or a device is refused
            // instead of waiting for a writer forever.
            fd = ::open(QFile::encodeName(source.path).constData(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat st {
            };
            // On this and the later failures the descriptor stays in fd, and release() closes it.
            if (fd < 0 || ::fstat(fd, &st) != 0) {
                error = QStringLiteral("cannot open %1").arg(source.path);
                return false;
            }
            if (!S_ISREG(st.st_mode)) {
                error = QStringLiteral("not a regular file: %1").arg(source.path);
                return false;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const qint64 fileSize = st.st_size;
            // For a file of 1000 bytes, a window at 600 with size 500 gives base 600 and length
            // 400. A negative offset counts as 0, and a negative size means up to the end of the
            // file.
            base = source.kind == AudioSource::Kind::File ? 0 : std::max<qint64>(0, source.offset);
            if (base > fileSize) {
                error = QStringLiteral("window beyond the end of %1").arg(source.path);
                return false;
            }
            length = fileSize - base;
            if (source.kind == AudioSource::Kind::FileWindow && source.size >= 0)
                length = std::min(length, source.size);
            return true;
        }
        }
        return false;
    }

    // The demuxer a stream-format code fixes; none lets FFmpeg probe.
    const AVInputFormat *demuxerFor()
    {
        // Null, here or when no marker is found below, leaves the choice to avformat_open_input(),
        // within the format whitelist.
        if (code != StreamFormat::AC3 && code != StreamFormat::DSD && code != StreamFormat::TrueHD)
            return nullptr;
        QByteArray head(int(std::min<qint64>(kSniffBytes, length)), Qt::Uninitialized);
        head.resize(int(readRaw(0, head.data(), head.size())));
        const char *name = nullptr;
        if (code == StreamFormat::AC3) {
            const qsizetype at = head.indexOf(QByteArray("\x0b\x77", 2));
            // A bitstream id above 10 marks E-AC-3, which has its own demuxer.
            if (at >= 0 && at + 5 < head.size())
                name = (quint8(head.at(at + 5)) >> 3) > 10 ? "eac3" : "ac3";
        } else if (code == StreamFormat::DSD) {
            if (head.startsWith("DSD "))
                name = "dsf";
            else if (head.startsWith("FRM8"))
                name = "iff";
        } else {
            const qsizetype thd = indexOfSync(head, "\xf8\x72\x6f\xba");
            const qsizetype mlp = indexOfSync(head, "\xf8\x72\x6f\xbb");
            // When both syncs occur, the earlier one decides, as the later one may be a chance
            // match in the audio data.
            if (thd >= 0 && (mlp < 0 || thd < mlp))
                name = "truehd";
            else if (mlp >= 0)
                name = "mlp";
        }
        return name ? av_find_input_format(name) : nullptr;
    }

    // Builds the chain from bytes through demuxer to codec, then the output format and the length.
    // A failure returns at once and leaves the parts made so far in the members, so the caller has
    // to release them, as FfmpegDecoder::open() does.
    bool openStream()
    {
        if (!openBytes())
            return false;
        if (length <= 0) {
            error = QStringLiteral("empty stream");
            return false;
        }
        auto *ioBuffer = static_cast<unsigned char *>(av_malloc(kIoBufferSize));
        avio = avio_alloc_context(ioBuffer, kIoBufferSize, 0, this, &Private::ioRead, nullptr,
                                  &Private::ioSeek);
        fmt = avformat_alloc_context();
        if (!ioBuffer || !avio || !fmt) {
            // Once the I/O context exists it holds the buffer and release() frees both; without
            // one the buffer would leak.
            if (!avio)
                av_free(ioBuffer);
            error = QStringLiteral("out of memory");
            return false;
        }
        fmt->pb = avio;
        // Tells FFmpeg that the I/O context belongs to us, so closing the input does not free it
        // and release() must.
        fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
        fmt->io_open = &refuseNestedOpen;
        // A copy from FFmpeg's own allocator, because the format context frees this string along
        // with itself.
        fmt->format_whitelist = av_strdup(kFormatWhitelist);
        const AVInputFormat *forced = demuxerFor();
        int rc = avformat_open_input(&fmt, "", forced, nullptr);
        if (rc < 0) {
            error = QStringLiteral("not a known audio stream: %1").arg(avErrorText(rc));
            return false; // fmt was freed by FFmpeg
        }
        rc = avformat_find_stream_info(fmt, nullptr);
        if (rc < 0) {
            error = QStringLiteral("stream information unreadable: %1").arg(avErrorText(rc));
            return false;
        }
        const AVCodec *decoder = nullptr;
        streamIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (streamIndex < 0 || !decoder) {
            error = QStringLiteral("no playable audio stream");
            streamIndex = -1;
            return false;
        }
        AVStream *stream = fmt->streams[streamIndex];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0) {
            error = QStringLiteral("decoder set-up failed");
            return false;
        }
        // The codec needs the unit of the packet times to work out the times of its frames, which
        // seeking relies on.
        codec->pkt_timebase = stream->time_base;
        rc = avcodec_open2(codec, decoder, nullptr);
        if (rc < 0) {
            error = QStringLiteral("decoder cannot open: %1").arg(avErrorText(rc));
            return false;
        }
        out.sampleRate = codec->sample_rate;
        out.channels = codec->ch_layout.nb_channels;
        // With at most 768000 Hz, 32 channels and 4 bytes a sample, a second takes no more than
        // 98304000 bytes, which fits an int.
        if (out.sampleRate <= 0 || out.sampleRate > kMaxSampleRate || out.channels <= 0 ||
            out.channels > kMaxChannels) {
            error = QStringLiteral("unsupported sample rate or channel count");
            out = {};
            return false;
        }
        // The packed form stands for its planar twin too, so both take the same case. A 24-bit
        // stream decoded to 32-bit integers is put out with 32 bits, one with up to 16 meaningful
        // bits with 16, and floating-point streams with 16.
        switch (av_get_packed_sample_fmt(codec->sample_fmt)) {
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
            out.bitsPerSample =
                (codec->bits_per_raw_sample > 0 && codec->bits_per_raw_sample <= 16) ? 16 : 32;
            break;
        default:
            out.bitsPerSample = 16;
            break;
        }
        startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        // The stream's own length goes first, the container's is second choice. The latter counts
        // microseconds, so 5000000 / 1000 gives 5000 ms.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            durationMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
        else if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0)
            durationMs = fmt->duration / (AV_TIME_BASE / 1000);
        if (durationMs <= 0 &&
            (codec->codec_id == AV_CODEC_ID_TRUEHD || codec->codec_id == AV_CODEC_ID_MLP))
            durationMs = mlpDurationMs();
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!packet || !frame) {
            error = QStringLiteral("out of memory");
            return false;
        }
        return true;
    }

    // Raw TrueHD and MLP streams state no length: count their access units. Each
    // unit opens with its length in 16-bit words and holds 40 samples at 44.1 or
    // 48 kHz, 80 at twice that and 160 at four times.
    qint64 mlpDurationMs()
    {
        const int rate = out.sampleRate;
        // 96000 Hz belongs to the 48000 family with factor 2, hence 80 samples a unit; 88200
        // reaches the same factor from 44100. A rate in neither family, such as 32000, gives 0 for
        // unknown. This local hides the member of the same name, which readRaw() still adds.
        const int base = rate % 48000 == 0 ? 48000 : 44100;
        if (rate % base != 0)
            return 0;
        const qint64 unitSamples = 40LL * (rate / base);
        constexpr qint64 kBlock = 1 << 20;
        QByteArray block;
        qint64 blockStart = 0;
        // Looks at the stream through a block of up to 1 MiB that is reloaded to start at `pos`
        // whenever the wanted bytes are not all inside, so they never straddle two blocks. The
        // pointer holds only until the next call. Null means that fewer than `count` bytes could
        // be read.
        auto bytesAt = [&](qint64 pos, qint64 count) -> const uchar * {
            if (pos < blockStart || pos + count > blockStart + block.size()) {
                blockStart = pos;
                block.resize(qsizetype(std::min(kBlock, length - pos)));
                block.resize(qsizetype(readRaw(pos, block.data(), block.size())));
                if (block.size() < count)
                    return nullptr;
            }
            return reinterpret_cast<const uchar *>(block.constData()) + (pos - blockStart);
        };
        // Finds the next unit that carries a major sync at or after `pos`.
        auto resync = [&](qint64 pos) -> qint64 {
            // Needs eight bytes: the four that open a unit and the four of the sync behind them.
            for (qint64 at = pos; at + 8 <= length; ++at) {
                const uchar *p = bytesAt(at, 8);
                if (!p)
                    return -1;
                if (isMajorSync(p + 4))
                    return at;
            }
            return -1;
        };
        qint64 units = 0;
        qint64 pos = resync(0);
        while (pos >= 0 && pos + 4 <= length) {
            // Walking a long file takes time, so the count is given up on request and the length
            // stays unknown.
            if (interrupted())
                return 0;
            const uchar *p = bytesAt(pos, 4);
            if (!p)
                break;
            // The length has twelve bits; the upper half of the first byte is something else and
            // is masked off. Bytes 51 20 give 0x120, or 288 words, or 576 bytes.
            const qint64 unitBytes = qint64(((p[0] & 0x0f) << 8) | p[1]) * 2;
            // A unit shorter than its own opening or reaching past the end means the walk has lost
            // its place. Searching from the next byte on makes sure that it moves forward.
            if (unitBytes < 4 || pos + unitBytes > length) {
                pos = resync(pos + 1);
                continue;
            }
            ++units;
            pos += unitBytes;
        }
        // At 48000 Hz, 1200 units of 40 samples are 48000 samples, so 1000 ms.
        return units * unitSamples * 1000 / rate;
    }

    // The decoded frame in the output format through the resampler, which is set
    // up again whenever the frame's format changes.
    bool resample(QByteArray &pcm)
    {
        if (!swr || swrInRate != frame->sample_rate || swrInFormat != frame->format ||
            av_channel_layout_compare(&swrInLayout, &frame->ch_layout) != 0) {
            swr_free(&swr);
            av_channel_layout_uninit(&swrInLayout);
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, out.channels);
            const AVSampleFormat outFormat =
                out.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
            // A frame that states no rate is taken to have the output rate.
            const int inRate = frame->sample_rate > 0 ? frame->sample_rate : out.sampleRate;
            int rc =
                swr_alloc_set_opts2(&swr, &outLayout, outFormat, out.sampleRate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), inRate, 0, nullptr);
            av_channel_layout_uninit(&outLayout);
            if (rc < 0 || swr_init(swr) < 0) {
                swr_free(&swr);
                return false;
            }
            // The layout is copied, as the frame is emptied after the conversion while the next
            // frame must still be compared with this one.
            av_channel_layout_copy(&swrInLayout, &frame->ch_layout);
            swrInRate = frame->sample_rate;
            swrInFormat = frame->format;
        }
        // An upper limit that includes samples the resampler still holds. The buffer is cut to the
        // real count afterwards, which may be 0 while it collects input; decodeNext() then goes on
        // to the next frame.
        const int room = swr_get_out_samples(swr, frame->nb_samples);
        if (room < 0)
            return false;
        pcm.resize(qsizetype(room) * out.blockAlign());
        auto *dst = reinterpret_cast<uint8_t *>(pcm.data());
        const int n = swr_convert(
            swr, &dst, room, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (n < 0)
            return false;
        pcm.resize(qsizetype(n) * out.blockAlign());
        return true;
    }

    // Interleaved PCM of the decoded frame in the output format.
    bool convert(QByteArray &pcm)
    {
        const int n = frame->nb_samples;
        const int ch = frame->ch_layout.nb_channels;
        if (n <= 0)
            return false;
        // Only another channel count or rate needs the resampler. A change of sample format alone
        // is dealt with below, since the format is read from each frame.
        if (ch != out.channels || (frame->sample_rate != 0 && frame->sample_rate != out.sampleRate))
            return resample(pcm);
        const auto format = AVSampleFormat(frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const auto packed = av_get_packed_sample_fmt(format);
        const int bps = av_get_bytes_per_sample(format);
        const int outBytes = out.bitsPerSample / 8;
        pcm.resize(qsizetype(n) * ch * outBytes);
        char *dst = pcm.data();
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < ch; ++c) {
                // Planar data has one array for each channel, packed data has them interleaved in
                // the first. For sample 10 of the second channel in 16-bit stereo, that is byte 20
                // of plane 1 or byte (10 * 2 + 1) * 2 = 42 of plane 0.
                const uint8_t *src = planar
                                         ? frame->extended_data[c] + qsizetype(i) * bps
                                         : frame->extended_data[0] + (qsizetype(i) * ch + c) * bps;
                qint64 v = 0;   // sample scaled to 32 bits
                double f = 0.0; // float sample, -1..1
                bool isFloat = false;
                switch (packed) {
                case AV_SAMPLE_FMT_U8:
                    // Unsigned 8-bit audio has its zero at 128: 128 becomes 0 and 255 becomes 127
                    // << 24.
                    v = qint64(int(*src) - 128) << 24;
                    break;
                case AV_SAMPLE_FMT_S16: {
                    qint16 s;
                    std::memcpy(&s, src, 2);
                    v = qint64(s) << 16;
                    break;
                }
                case AV_SAMPLE_FMT_S32: {
                    qint32 s;
                    std::memcpy(&s, src, 4);
                    v = s;
                    break;
                }
                case AV_SAMPLE_FMT_S64: {
                    qint64 s;
                    std::memcpy(&s, src, 8);
                    v = s >> 32;
                    break;
                }
                case AV_SAMPLE_FMT_FLT: {
                    float s;
                    std::memcpy(&s, src, 4);
                    f = s;
                    isFloat = true;
                    break;
                }
                case AV_SAMPLE_FMT_DBL: {
                    double s;
                    std::memcpy(&s, src, 8);
                    f = s;
                    isFloat = true;
                    break;
                }
                default:
                    // A sample format without a case fails the whole frame, which makes
                    // decodeNext() end the stream.
                    return false;
                }
                if (outBytes == 2) {
                    // Full scale has to be limited: 1.0 * 32768 is one above the largest 16-bit
                    // value and becomes 32767, while 0.5 gives 16384. Integer samples just keep
                    // their upper 16 bits.
                    qint16 s = isFloat
                                   ? qint16(std::clamp(std::lrint(f * 32768.0), -32768L, 32767L))
                                   : qint16(v >> 16);
                    std::memcpy(dst, &s, 2);
                } else {
                    if (isFloat)
                        v = std::clamp<qint64>(std::llrint(f * 2147483648.0), INT32_MIN, INT32_MAX);
                    const qint32 s = qint32(v);
                    std::memcpy(dst, &s, 4);
                }
                dst += outBytes;
            }
        }
        return true;
    }

    // The next decoded frame as PCM with the frame it starts at (-1 when the
    // stream gives no time); false at the end.
    bool decodeNext(QByteArray &pcm, qint64 &startFrame)
    {
        // Counts within one call, so each chunk handed out starts the tolerance anew. The 65th
        // failure ends the stream.
        int badPackets = 0;
        while (!ended) {
            // The codec is emptied before it is fed, because one packet may yield several frames
            // or none. EAGAIN is its normal request for another packet and does not count as a
            // failure.
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                startFrame = -1;
                const qint64 pts = frame->best_effort_timestamp;
                // With a time base of 1/1000, a start of 25 and a stamp of 1525, the frame begins
                // 1500 ms in, which is frame 66150 at 44100 Hz.
                if (pts != AV_NOPTS_VALUE)
                    startFrame = av_rescale_q(pts - startPts, fmt->streams[streamIndex]->time_base,
                                              AVRational{1, out.sampleRate});
                const bool ok = convert(pcm);
                av_frame_unref(frame);
                if (!ok) {
                    ended = true;
                    return false;
                }
                if (pcm.isEmpty())
                    continue; // the resampler holds the samples back for now
                return true;
            }
            if (rc == AVERROR_EOF) {
                ended = true;
                return false;
            }
            if (rc != AVERROR(EAGAIN) && ++badPackets > kMaxBadPackets) {
                ended = true;
                return false;
            }
            // After the final flush there is no further packet to offer, so a codec that still
            // gives no frame is done; without this the loop would go on reading at the end.
            if (flushed) {
                ended = true;
                return false;
            }
            // Leaves `ended` unset, so callers can tell an interruption from the end and decoding
            // can go on later.
            if (interrupted())
                return false;
            rc = av_read_frame(fmt, packet);
            if (rc < 0) {
                // The empty packet makes the codec give out the frames it still holds, which would
                // otherwise be missing from the end of the sound. A read error is handled like the
                // end of the file.
                avcodec_send_packet(codec, nullptr);
                flushed = true;
                continue;
            }
            if (packet->stream_index == streamIndex) {
                rc = avcodec_send_packet(codec, packet);
                if (rc < 0 && rc != AVERROR(EAGAIN) && ++badPackets > kMaxBadPackets)
                    ended = true;
            }
            av_packet_unref(packet);
        }
        return false;
    }

    // Decodes and drops PCM until `target`, counting from the current frame; the
    // rest of the chunk that holds the target is kept for the next read.
    bool skipTo(qint64 target)
    {
        QByteArray pcm;
        qint64 start = 0;
        const int block = out.blockAlign();
        // From frame 4000 to target 4500 with a chunk of 1152 frames, the first 500 are dropped
        // and 652 wait in pending. A chunk that ends exactly on the target leaves nothing there.
        // On false, nextFrame tells how far it came.
        while (nextFrame < target) {
            if (interrupted() || !decodeNext(pcm, start))
                return false;
            const qint64 frames = pcm.size() / block;
            if (nextFrame + frames > target) {
                pending = pcm.mid(qsizetype(target - nextFrame) * block);
                nextFrame = target;
                return true;
            }
            nextFrame += frames;
        }
        return true;
    }

    // Starts the same source again from its first byte, with nextFrame at 0 and all FFmpeg objects
    // new. Pointers taken from the old ones are invalid afterwards.
    bool reopen()
    {
        const AudioSource src = source;
        const int c = code;
        release();
        source = src;
        code = c;
        return openStream();
    }
};

// Adds the public rules to Private: whole frames, position counting and the choice of seek method.
// Nothing here locks, so calls from several threads need a lock outside; only the interrupt flag
// may change during a call.
class FfmpegDecoder final : public DecoderBackend
{
public:
    bool open(const AudioSource &source, int streamFormatCode) override;
    void close() override;
    bool isOpen() const override;
    AudioFormat format() const override;
    qint64 durationMs() const override;
    bool nextChunk(QByteArray &pcm) override;
    qsizetype read(char *dest, qsizetype maxBytes) override;
    bool seekToFrame(qint64 frame) override;
    qint64 framePosition() const override;
    QString errorString() const override;
    void setInterruptFlag(const std::atomic<bool> *flag) override;

private:
    std::unique_ptr<Private> d = std::make_unique<Private>();
};

bool FfmpegDecoder::open(const AudioSource &source, int streamFormatCode)
{
    close();
    d->error.clear();
    d->source = source;
    d->code = streamFormatCode;
    if (d->openStream())
        return true;
    const QString error = d->error;
    close();
    d->error = error;
    return false;
}

void FfmpegDecoder::close()
{
    d->release();
    d->source = {};
}

bool FfmpegDecoder::isOpen() const
{
    // The codec exists before the rate and the channel count have been accepted, so it alone does
    // not prove a usable stream.
    return d->codec != nullptr && d->out.isValid();
}

AudioFormat FfmpegDecoder::format() const
{
    return d->out;
}

qint64 FfmpegDecoder::durationMs() const
{
    return d->durationMs;
}

bool FfmpegDecoder::nextChunk(QByteArray &pcm)
{
    if (!isOpen())
        return false;
    // The rest of a chunk cut by a seek goes out before anything new is decoded, or the sound
    // would skip it.
    if (!d->pending.isEmpty()) {
        pcm = std::move(d->pending);
        d->pending.clear();
    } else {
        qint64 start = 0;
        if (!d->decodeNext(pcm, start))
            return false;
    }
    d->nextFrame += pcm.size() / d->out.blockAlign();
    return true;
}

qsizetype FfmpegDecoder::read(char *dest, qsizetype maxBytes)
{
    if (!isOpen())
        return 0;
    const int block = d->out.blockAlign();
    // Rounds down to whole frames: 1000 bytes with 12-byte frames become 996. The result is
    // shorter than that only when no more PCM comes, by the end of the stream or an interruption.
    maxBytes -= maxBytes % block;
    qsizetype done = 0;
    while (done < maxBytes) {
        if (d->leftover.isEmpty() && !nextChunk(d->leftover))
            break;
        const qsizetype n = std::min(maxBytes - done, d->leftover.size());
        std::memcpy(dest + done, d->leftover.constData(), size_t(n));
        d->leftover.remove(0, n);
        done += n;
    }
    return done;
}

bool FfmpegDecoder::seekToFrame(qint64 frame)
{
    if (!isOpen())
        return false;
    frame = std::max<qint64>(0, frame);
    // Both hold sound from before the seek and would be played ahead of the target.
    d->pending.clear();
    d->leftover.clear();
    AVStream *stream = d->fmt->streams[d->streamIndex];
    const qint64 ts =
        d->startPts + av_rescale_q(frame, AVRational{1, d->out.sampleRate}, stream->time_base);
    // Backward lands at or before the target, and the gap is then decoded and dropped. The codec
    // must be flushed, or it would mix frames from the old place with the new ones.
    if (av_seek_frame(d->fmt, d->streamIndex, ts, AVSEEK_FLAG_BACKWARD) >= 0) {
        avcodec_flush_buffers(d->codec);
        d->flushed = false;
        d->ended = false;
        QByteArray pcm;
        qint64 start = -1;
        // The first frame shows where the demuxer really landed. Without a time, or beyond the
        // target, the distance cannot be counted and the slow way below takes over.
        if (d->decodeNext(pcm, start) && start >= 0 && start <= frame) {
            const qint64 frames = pcm.size() / d->out.blockAlign();
            // For target 1000 and a chunk of 1152 frames starting at 576, playback begins 424
            // frames into it and 728 are kept.
            if (start + frames > frame) {
                d->pending = pcm.mid(qsizetype(frame - start) * d->out.blockAlign());
                d->nextFrame = frame;
                return true;
            }
            d->nextFrame = start + frames;
            if (d->skipTo(frame))
                return true;
            if (d->ended && d->nextFrame <= frame) {
                d->nextFrame = frame; // past the end: nothing more to play
                return true;
            }
        }
    }
    // Decoding from the start may take long, so it is not begun when the caller wants to stop.
    if (d->interrupted())
        return false;
    // The demuxer cannot seek exactly here (raw streams, missing times): decode
    // from the start and count.
    if (!d->reopen()) {
        d->error = QStringLiteral("stream cannot be read again");
        return false;
    }
    // When the stream ends before the target, the position still becomes the requested frame and
    // the next read brings nothing.
    if (!d->skipTo(frame))
        d->nextFrame = frame;
    return true;
}

void FfmpegDecoder::setInterruptFlag(const std::atomic<bool> *flag)
{
    // Only the address is kept, through close() and reopening alike, so the flag must stay alive
    // as long as decoding may run.
    d->interrupt = flag;
}

qint64 FfmpegDecoder::framePosition() const
{
    return d->nextFrame;
}

QString FfmpegDecoder::errorString() const
{
    return d->error;
}

} // namespace platform

// C linkage keeps the name as the loader looks it up, and the visibility attribute exports it even
// when the module hides its symbols by default. The caller owns the returned object.
extern "C" __attribute__((visibility("default"))) platform::DecoderBackend *
zrv_ffmpeg_create_decoder(int version)
{
    if (version != platform::kDecoderBackendVersion)
        return nullptr;
    // Failures reach the caller through errorString(); FFmpeg's own console
    // chatter about broken input is not wanted.
    static std::once_flag quiet;
    // The log level holds for the whole process, so setting it once is enough for all decoders.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    return new platform::FfmpegDecoder;
}
