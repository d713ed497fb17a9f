#pragma once
// The table of contents of an audio CD and its MusicBrainz disc id, and the two
// TOC texts the online services ask for. Reading blocks for as long as the drive
// needs: call it from a worker.

#include "platform/cdrom/CdDrive.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

class TDiscId
{
public:
    // Reads the disc in `device` and fills the fields; false with ErrorMsg set
    // when the disc cannot be read or holds no audio track.
    bool Read(const QString &device);
    // The same from a table of contents already read.
    bool ReadToc(const platform::CdToc &toc);

    QString GetId();
    int GetFirstTrackNum() const;
    int GetLastTrackNum() const;
    int GetTrackOffset(int trackNum) const;
    int GetTrackLength(int trackNum) const;
    // The lead-out offset, -1 without a successful read.
    int GetLeadOut() const;

    int FirstTrackNum = 0;
    int LastTrackNum = 0;
    // Index 0: the lead-out; index t: track t. Sector offsets with the 150
    // sectors of lead-in.
    std::array<int, 100> TrackOffsets{};
    QByteArray Id;
    QString ErrorMsg;
    bool Success = false;

private:
    void Reset();
};

// The CD-ROM devices of this machine ("/dev/sr0", ...), in name order.
QStringList GetCDDrives();
// Opens the tray of `drive`; a drive that cannot be opened is left alone.
void EjectCD(const QString &drive);
// True with the three texts filled when the disc was read; false with empty
// texts otherwise. Never throws.
bool GetTOCAndDiscID(const QString &device, QString &toc, QString &tocMicrosoft, QString &discId);
// The TOC texts of a successful read.
QString DiscIdTocText(const TDiscId &disc);
QString DiscIdTocMicrosoftText(const TDiscId &disc);
