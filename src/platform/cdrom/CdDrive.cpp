/*
 * Finds CD drives, opens them and reads their table of contents through the Linux CD-ROM ioctls. A
 * drive object owns one open descriptor from openSystemDrive until its destruction, and both
 * reading and ejecting go through it. The public open and list functions first look for a
 * replacement function, kept in globals under one mutex, and fall back to the system's version
 * when none is set.
 */
#include "platform/cdrom/CdDrive.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

class LinuxCdDrive final : public CdDrive
{
public:
    // Takes ownership of an open descriptor; the destructor closes it.
    explicit LinuxCdDrive(int fd) : m_fd(fd) {}
    ~LinuxCdDrive() override { ::close(m_fd); }

    // Reads the header for the track range, then one entry per track, then the lead-out. Any
    // failed ioctl discards the whole table. A range outside 1 to 99, or reversed, is not an error
    // here: the table comes back with its track numbers set and its entries still zero.
    std::optional<CdToc> readToc(QString *error) override
    {
        // Builds its message from errno, so it has to be called directly after the ioctl that
        // failed.
        auto fail = [error](const char *what) -> std::optional<CdToc> {
            if (error)
                *error = QString::fromLatin1("%1: %2").arg(QLatin1String(what),
                                                           QString::fromLocal8Bit(strerror(errno)));
            return std::nullopt;
        };
        cdrom_tochdr header{};
        if (::ioctl(m_fd, CDROMREADTOCHDR, &header) != 0)
            return fail("CDROMREADTOCHDR");
        CdToc toc;
        toc.firstTrack = header.cdth_trk0;
        toc.lastTrack = header.cdth_trk1;
        // The caller checks the range; only entries that fit the layout are read.
        if (toc.firstTrack < 1 || toc.lastTrack > 99 || toc.lastTrack < toc.firstTrack)
            return toc;
        auto readEntry = [this](int track, CdTocEntry &out) {
            cdrom_tocentry entry{};
            entry.cdte_track = quint8(track);
            // Selects which member of the address union the kernel fills; `lba` below is
            // meaningful only with this format.
            entry.cdte_format = CDROM_LBA;
            if (::ioctl(m_fd, CDROMREADTOCENTRY, &entry) != 0)
                return false;
            out.control = entry.cdte_ctrl & 0x0F;
            out.trackNo = quint8(track);
            out.address = entry.cdte_addr.lba;
            return true;
        };
        for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
            if (!readEntry(t, toc.entries[size_t(t - 1)]))
                return fail("CDROMREADTOCENTRY");
        }
        // The lead-out goes right behind the last track: with 12 tracks, they fill entries 0 to 11
        // and the lead-out entry 12. With 99 tracks it takes index 99, the last of the array.
        if (!readEntry(CDROM_LEADOUT, toc.entries[size_t(toc.lastTrack)]))
            return fail("CDROMREADTOCENTRY (lead-out)");
        return toc;
    }

    bool eject() override { return ::ioctl(m_fd, CDROMEJECT, 0) == 0; }

private:
    int m_fd;
};

std::unique_ptr<CdDrive> openSystemDrive(const QString &device)
{
    // O_NONBLOCK opens a drive with no disc or an open tray, as the ioctls expect.
    const QByteArray path = QFile::encodeName(device);
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<LinuxCdDrive>(fd);
}

QStringList listSystemDrives()
{
    const QDir dev(QStringLiteral("/dev"));
    QStringList drives;
    QSet<QString> targets;
    // QDir::System is needed because device nodes are not regular files. The resolved paths are
    // remembered so that links to these drives can be skipped below.
    for (const QString &name :
         dev.entryList({QStringLiteral("sr[0-9]*")}, QDir::System | QDir::Files)) {
        drives << dev.filePath(name);
        targets.insert(QFileInfo(dev.filePath(name)).canonicalFilePath());
    }
    for (const QString &name :
         dev.entryList({QStringLiteral("cdrom*")}, QDir::System | QDir::Files)) {
        const QString target = QFileInfo(dev.filePath(name)).canonicalFilePath();
        // An empty target is a dangling link. A link to /dev/sr0 is dropped when sr0 is already
        // listed, and of two links to one other device the first is kept.
        if (!target.isEmpty() && !targets.contains(target)) {
            drives << dev.filePath(name);
            targets.insert(target);
        }
    }
    QCollator collator;
    // Compares digit runs as numbers, so sr2 comes before sr10.
    collator.setNumericMode(true);
    std::sort(drives.begin(), drives.end(), collator);
    return drives;
}

QMutex g_mutex;
CdDriveOpener g_opener;
std::function<QStringList()> g_lister;

} // namespace

std::unique_ptr<CdDrive> openCdDrive(const QString &device)
{
    CdDriveOpener opener;
    {
        // Only the copy is made under the lock. The opener runs after it is released, so a slow
        // open blocks nobody and the opener may itself call the setters.
        QMutexLocker lock(&g_mutex);
        opener = g_opener;
    }
    return opener ? opener(device) : openSystemDrive(device);
}

void setCdDriveOpener(CdDriveOpener opener)
{
    QMutexLocker lock(&g_mutex);
    g_opener = std::move(opener);
}

void setCdDriveLister(std::function<QStringList()> lister)
{
    QMutexLocker lock(&g_mutex);
    g_lister = std::move(lister);
}

QStringList listCdDrives()
{
    std::function<QStringList()> lister;
    {
        QMutexLocker lock(&g_mutex);
        lister = g_lister;
    }
    return lister ? lister() : listSystemDrives();
}

} // namespace platform
