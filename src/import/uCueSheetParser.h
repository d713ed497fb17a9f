#pragma once
// Cue sheets: the text files that describe the tracks inside one or more audio files or a
// disc image, read as far as the audio-folder importer needs them.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TCueTrack {
    int No = 0; // the number after TRACK, 0 when not a number
    QString Title;
    QString Artist;
    double StartSec = 0; // INDEX 01, fractions from frames
    QString FileName;    // the FILE in force at INDEX 01, else when the TRACK line was read
};

struct TCueSheet {
    QStringList FileNames; // distinct FILE names in order of first appearance
    QString AlbumTitle;
    QString AlbumArtist;
    QString Genre;
    int Year = 0; // REM DATE as a plain number, else 0
    QString Comment;
    QList<TCueTrack> Tracks;
};

// Throws std::runtime_error when the file cannot be read; content never makes it fail.
TCueSheet ParseCueSheet(const QString &path);
// The same for a sheet already in memory (one found inside a disc image).
TCueSheet ParseCueSheetBytes(const QByteArray &bytes);

// The cue sheet of an audio file: "<name>.cue" beside it, else the first "*.cue" of its
// folder; empty when none.
QString FindCueFile(const QString &audioPath);

// "mm:ss:ff" (75 frames a second) in seconds; 0 with fewer than two parts.
double CueTimeToSeconds(const QString &text);
// Trimmed, and one pair of surrounding double quotes removed.
QString UnquoteCueValue(const QString &text);
