/*
 * Gathers the audio of one track or file into memory and pairs it with the format code a decoder
 * needs. Each case opens its own reader, checks the track number or codec, then fills the stream
 * and sets the code only when extraction worked. Most cases meet again after the switch, where a
 * result lacking either half becomes an empty one. A lone transport stream returns from its own
 * case, because its TrueHD bytes are first tried on a decoder and may be replaced by the AC-3
 * core.
 */
#include "readers/discs/uDiscTrackStream.h"

#include "core/uDebug.h"
#include "platform/audio/AudioDecoder.h"
#include "readers/discs/uDVDAReader.h"
#include "readers/discs/uM2TSReader.h"
#include "readers/discs/uMP4Reader.h"
#include "readers/discs/uSACDReader.h"
#include "readers/discs/uUDFReader.h"

namespace {

using platform::StreamFormat::AC3;
using platform::StreamFormat::DSD;
using platform::StreamFormat::TrueHD;

// The TrueHD stream of a reader when it carries one, else its AC-3 stream;
// 0 when neither was gathered.
int playableAudio(TM2TSReader &reader, QByteArray &buffer)
{
    buffer.clear();
    if (reader.StreamType() == 0x83 && reader.ExtractTrueHD(buffer) && !buffer.isEmpty())
        return TrueHD;
    // A TrueHD attempt that failed or came back empty must not leave bytes in front of the AC-3
    // data.
    buffer.clear();
    if (reader.ExtractAC3Core(buffer) && !buffer.isEmpty())
        return AC3;
    buffer.clear();
    return 0;
}

// A track number within the `count` tracks of an image; says so in the log if not.
bool trackInRange(const char *label, qint32 trackNo, qsizetype count)
{
    if (trackNo <= count)
        return true;
    DebugLogFmt("[Player] %s track %d out of range (1..%d)", label, trackNo, int(count));
    return false;
}

// A transport stream whose audio the player can play; says why not in the log.
bool playable(TM2TSReader &reader, const QString &label)
{
    if (reader.IsPlayable())
        return true;
    DebugLog(QStringLiteral("[Player] %1 unsupported audio codec: ").arg(label) +
             reader.CodecName());
    return false;
}

// A TrueHD stream the decoder cannot take falls back to the AC-3 core, found out on
// the worker so that the main thread never extracts twice.
void fallBackToAC3(const QString &path, TExtractedTrack &out)
{
    platform::AudioDecoder probe;
    if (probe.open(platform::AudioSource::fromMemory(out.Stream), out.Code))
        return;
    DebugLog(QStringLiteral("[Player] M2TS TrueHD open failed, trying AC-3 core: ") +
             probe.errorString());
    // Dropping the TrueHD bytes also resets the code to 0, so a failed second pass ends as an
    // empty result.
    out = {};
    // The caller's reader is already gone, so the file is opened and parsed afresh for the core.
    TM2TSReader again;
    if (again.Open(path) && again.ExtractAC3Core(out.Stream) && !out.Stream.isEmpty())
        out.Code = AC3;
    else
        out.Stream.clear();
}

} // namespace

QString DiscStreamCodecLabel(int Code)
{
    // Every code other than TrueHD gets the AC-3 name, even 0, so the label only makes sense for a
    // successful transport-stream result.
    return Code == TrueHD ? QStringLiteral("TrueHD") : QStringLiteral("AC-3 core");
}

TExtractedTrack ExtractDiscTrackStream(TExtractKind Kind, const QString &Path, qint32 TrackNo,
                                       const QString &InnerPath)
{
    TExtractedTrack out;
    // What the log says when the stream could not be gathered, once the source opened.
    QString failure;
    switch (Kind) {
    case TExtractKind::ekSACD: {
        TSACDReader reader;
        if (!reader.Open(Path)) {
            DebugLog(QStringLiteral("[Player] SACD open failed: ") + Path);
            return {};
        }
        if (!trackInRange("SACD", TrackNo, reader.Tracks().size()))
            return {};
        // Callers count tracks from 1 and the reader from 0, so track 1 is index 0.
        if (reader.ExtractTrackToDSF(TrackNo - 1, out.Stream))
            out.Code = DSD;
        // Set whether or not extraction worked; it is logged only if the check after the switch
        // finds no stream.
        failure = QStringLiteral("[Player] SACD DSF extraction failed");
        break;
    }
    case TExtractKind::ekDVDA: {
        TDVDAReader reader;
        if (!reader.Open(Path)) {
            DebugLog(QStringLiteral("[Player] DVDA open failed: ") + Path);
            return {};
        }
        if (!trackInRange("DVDA", TrackNo, reader.Tracks.size()))
            return {};
        // The MLP stream is handed on under the TrueHD code; there is no separate code for it
        // here.
        if (reader.ExtractTrackMLP(TrackNo - 1, out.Stream))
            out.Code = TrueHD;
        failure = QStringLiteral("[Player] DVDA MLP extraction failed");
        break;
    }
    case TExtractKind::ekBDISO: {
        TUDFReader udf;
        TUDFFile file;
        if (!udf.Open(Path) || !udf.FindFile(InnerPath, file)) {
            DebugLog(QStringLiteral("[Player] BDISO inner file not found: ") + InnerPath);
            return {};
        }
        // One extent means the file is a single run of bytes in the image, which one offset and
        // one size can describe to the transport-stream reader.
        if (file.Extents.size() != 1) {
            DebugLog(QStringLiteral("[Player] BDISO fragmented inner file not supported: ") +
                     InnerPath);
            return {};
        }
        TM2TSReader m2ts;
        if (!m2ts.OpenWindow(Path, file.Extents.first().Offset, file.Size)) {
            DebugLog(QStringLiteral("[Player] BDISO m2ts open failed: ") + InnerPath);
            return {};
        }
        if (!playable(m2ts, QStringLiteral("BDISO")))
            return {};
        out.Code = playableAudio(m2ts, out.Stream);
        failure = QStringLiteral("[Player] BDISO audio extraction failed");
        break;
    }
    case TExtractKind::ekM2TS: {
        {
            // The inner block ends this reader's life before the decoder probe and a possible
            // second reader start.
            TM2TSReader reader;
            if (!reader.Open(Path)) {
                DebugLog(QStringLiteral("[Player] M2TS open failed: ") + Path);
                return {};
            }
            if (!playable(reader, QStringLiteral("M2TS")))
                return {};
            out.Code = playableAudio(reader, out.Stream);
        }
        // Checked before the fallback, since the probe needs actual bytes to open.
        if (out.Code == 0 || out.Stream.isEmpty()) {
            DebugLog(QStringLiteral("[Player] M2TS audio extraction failed"));
            return {};
        }
        if (out.Code == TrueHD)
            fallBackToAC3(Path, out);
        return out;
    }
    case TExtractKind::ekMP4: {
        TMP4Reader reader;
        if (reader.Open(Path) && reader.ExtractTrueHD(out.Stream))
            out.Code = TrueHD;
        break;
    }
    }
    // Callers get both a code and bytes or neither, never a half-filled result.
    if (out.Code == 0 || out.Stream.isEmpty()) {
        if (!failure.isEmpty())
            DebugLog(failure);
        return {};
    }
    return out;
}
