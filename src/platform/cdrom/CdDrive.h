#pragma once
// A CD drive as the disc-id code sees it: the table of contents in the drive's
// own layout, and the door. The Linux drive speaks the CD-ROM ioctls; tests put
// a drive of their own in its place.

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct CdTocEntry {
    quint8 control = 0; // low four bits of the sub-channel control field; 4 = data track
    quint8 trackNo = 0;
    int address = 0; // sector address (LBA), without the 150 sectors of lead-in
};

// Entry t - 1 describes track t; the entry at the position equal to the last
// track number describes the lead-out.
struct CdToc {
    int firstTrack = 0;
    int lastTrack = 0;
    std::array<CdTocEntry, 100> entries{};
};

inline constexpr quint8 kCdControlDataTrack = 4;

class CdDrive
{
public:
    virtual ~CdDrive() = default;
    // Empty on failure, with the reason in `error` when given.
    virtual std::optional<CdToc> readToc(QString *error = nullptr) = 0;
    // Opens the tray; false when the drive refused.
    virtual bool eject() = 0;
};

// Opens a device such as "/dev/sr0"; null when it cannot be opened.
using CdDriveOpener = std::function<std::unique_ptr<CdDrive>(const QString &device)>;

std::unique_ptr<CdDrive> openCdDrive(const QString &device);
// Tests replace the opener (and the list of drives); an empty function restores
// the system's.
void setCdDriveOpener(CdDriveOpener opener);
void setCdDriveLister(std::function<QStringList()> lister);

// The system's CD-ROM devices: /dev/sr*, and the udev "cdrom" links that point
// at a device not listed yet, in name order.
QStringList listCdDrives();

} // namespace platform
