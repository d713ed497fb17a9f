#pragma once
// Whether a file holds an audio stream of the kind its extension names, and which share of
// the stream its header describes the file still holds, so that a cut file plays as long as
// what is left of it and bytes of another kind never pass for audio.

#include <QString>

struct TAudioStreamCheck {
    bool IsStream = false;
    // The share of the described stream that the file holds, from 0 to 1.
    double HeldShare = 1.0;
    // Seconds the held audio plays when the check measures them itself; below 0 when the
    // header's play time (times HeldShare) stands.
    double PlayTime = -1.0;
    // Why the file is not taken, in words, when IsStream is false.
    QString Why;
};

// Checks the file's content against the kind that its lower-case extension (with the dot)
// names; an extension the check does not know passes with the header's play time.
TAudioStreamCheck CheckAudioStream(const QString &FileName, const QString &Extension);

// The play time that a file holds: the header's time bounded by what the check found, and,
// by a floor on the bit rate that no audio format goes below.
double HeldPlayTime(const TAudioStreamCheck &Check, double HeaderPlayTime, qint64 FileSize);
