#pragma once
// The stream of one track of a disc image or of a file that must be gathered into
// memory before it can play: the DSD stream of an SACD track as DSF, the MLP stream of
// a DVD-Audio track, the TrueHD or AC-3 stream of a Blu-ray transport stream (inside a
// UDF image or on its own) and the TrueHD stream of an MP4 file. Runs on a worker
// thread: it reads only the files it is given. Each failure is logged with its reason.

#include <QByteArray>
#include <QString>

// The kinds of source a stream is gathered from.
enum class TExtractKind { ekSACD, ekDVDA, ekBDISO, ekM2TS, ekMP4 };

struct TExtractedTrack {
    QByteArray Stream;
    int Code = 0; // stream-format code; 0 when nothing was gathered (the reason is logged)
};

// `TrackNo` counts from 1 (SACD, DVD-Audio); `InnerPath` names the transport stream
// inside a Blu-ray image.
TExtractedTrack ExtractDiscTrackStream(TExtractKind Kind, const QString &Path, qint32 TrackNo,
                                       const QString &InnerPath = {});

// How the log names the codec of a transport stream's audio.
QString DiscStreamCodecLabel(int Code);
