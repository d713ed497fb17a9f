/*
 * Turns the table of contents of a CD into track offsets, a disc id and two hexadecimal TOC texts.
 * Read opens the drive and hands the table to ReadToc, which checks it, leaves out data tracks
 * after the last audio track and fills TrackOffsets; GetId, the getters and the text functions
 * work from those fields. GetTOCAndDiscID runs the whole chain for one device and turns a failure
 * or an exception into false.
 */
#include "online/uDiscId.h"

#include "core/uDebug.h"

#include <QCryptographicHash>

namespace {

constexpr int kLeadIn = 150;
// A data session after the audio tracks starts 11,400 sectors (152 s of lead-out
// and lead-in between the sessions) after the audio session ends.
constexpr int kSessionGap = 11400;

QString hexUpper(int value)
{
    return QString::number(value, 16).toUpper();
}

} // namespace

void TDiscId::Reset()
{
    Success = false;
    Id.clear();
    ErrorMsg.clear();
    // GetId hashes all 100 slots, so offsets left from an earlier disc with more tracks would
    // change the next id.
    TrackOffsets.fill(0);
    FirstTrackNum = 0;
    LastTrackNum = 0;
}

bool TDiscId::Read(const QString &device)
{
    Reset();
    auto drive = platform::openCdDrive(device);
    if (!drive) {
        ErrorMsg = QStringLiteral("Cannot open the CD audio device '%1'").arg(device);
        return false;
    }
    // The first reading after a disc change can be stale on some drives; the
    // second one is used.
    auto toc = drive->readToc();
    // The second result replaces the first even when it is a failure, so both readings have to
    // succeed.
    if (toc)
        toc = drive->readToc();
    if (!toc) {
        ErrorMsg = QStringLiteral("Error while reading the CD TOC");
        return false;
    }
    return ReadToc(*toc);
}

bool TDiscId::ReadToc(const platform::CdToc &toc)
{
    Reset();
    if (toc.firstTrack < 1) {
        ErrorMsg = QStringLiteral("Invalid CD TOC - first track number must be 1 or higher");
        return false;
    }
    // TrackOffsets has 100 slots with index 0 kept for the lead-out, so 99 is the highest track
    // that fits.
    if (toc.lastTrack > 99) {
        ErrorMsg = QStringLiteral("Invalid CD TOC - last track number must be 99 or lower");
        return false;
    }
    int lastAudio = 0;
    // Data tracks before the last audio track stay in the range. With a last track below the first
    // the loop does not run, and the disc is reported as having no audio.
    for (int t = toc.firstTrack; t <= toc.lastTrack; ++t) {
        if (!(toc.entries[size_t(t - 1)].control & platform::kCdControlDataTrack))
            lastAudio = t;
    }
    if (lastAudio == 0) {
        ErrorMsg = QStringLiteral("No actual audio tracks on disc: CDROM or DVD?");
        return false;
    }
    FirstTrackNum = toc.firstTrack;
    LastTrackNum = lastAudio;
    auto address = [&toc](int track) { return toc.entries[size_t(track - 1)].address; };
    for (int t = FirstTrackNum; t <= LastTrackNum; ++t) {
        const int a = address(t);
        TrackOffsets[size_t(t)] = a > 0 ? a + kLeadIn : kLeadIn;
    }
    // With a data track behind the audio, the audio lead-out is worked back from that track's
    // start: address 200000 gives 200000 + 150 - 11400 = 188750. Otherwise the table entry after
    // the last track holds the lead-out.
    if (lastAudio < toc.lastTrack)
        TrackOffsets[0] = address(lastAudio + 1) + kLeadIn - kSessionGap;
    else
        TrackOffsets[0] = toc.entries[size_t(toc.lastTrack)].address + kLeadIn;
    // A lead-out before the last audio track's start drops that track.
    while (LastTrackNum > FirstTrackNum && TrackOffsets[0] < TrackOffsets[size_t(LastTrackNum)]) {
        --LastTrackNum;
        TrackOffsets[size_t(LastTrackNum + 1)] = 0;
        TrackOffsets[0] = address(LastTrackNum + 1) + kLeadIn - kSessionGap;
    }
    Success = true;
    return true;
}

QString TDiscId::GetId()
{
    if (!Success)
        return {};
    if (Id.isEmpty()) {
        // The hashed text is 804 characters long: two hex digits each for the first and last
        // track, then eight for each of the 100 slots, lead-out first. Tracks 1 to 12 make it
        // start with 010C.
        QByteArray text = QByteArray::number(FirstTrackNum, 16).toUpper().rightJustified(2, '0') +
                          QByteArray::number(LastTrackNum, 16).toUpper().rightJustified(2, '0');
        for (int offset : TrackOffsets)
            text += QByteArray::number(uint(offset), 16).toUpper().rightJustified(8, '0');
        const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha1);
        Id = digest.toBase64();
        // The 20-byte digest gives 28 Base64 characters, the last one "=". The three characters
        // that are reserved in URLs are replaced.
        for (char &c : Id) {
            if (c == '+')
                c = '.';
            else if (c == '/')
                c = '_';
            else if (c == '=')
                c = '-';
        }
    }
    return QString::fromLatin1(Id);
}

int TDiscId::GetFirstTrackNum() const
{
    return Success ? FirstTrackNum : -1;
}

int TDiscId::GetLastTrackNum() const
{
    return Success ? LastTrackNum : -1;
}

int TDiscId::GetTrackOffset(int trackNum) const
{
    if (!Success || trackNum < FirstTrackNum || trackNum > LastTrackNum)
        return -1;
    return TrackOffsets[size_t(trackNum)];
}

int TDiscId::GetTrackLength(int trackNum) const
{
    if (!Success || trackNum < FirstTrackNum || trackNum > LastTrackNum)
        return -1;
    // The last track ends at the lead-out in slot 0. Offsets 150 and 15150 give 15000 sectors,
    // which is 200 s at 75 sectors a second.
    const int next = trackNum < LastTrackNum ? TrackOffsets[size_t(trackNum + 1)] : TrackOffsets[0];
    return next - TrackOffsets[size_t(trackNum)];
}

int TDiscId::GetLeadOut() const
{
    return Success ? TrackOffsets[0] : -1;
}

QStringList GetCDDrives()
{
    return platform::listCdDrives();
}

void EjectCD(const QString &drive)
{
    if (auto cd = platform::openCdDrive(drive))
        cd->eject();
}

QString DiscIdTocText(const TDiscId &disc)
{
    // Offsets 150 and 15150 with the lead-out at 30150 give "96 96 3B2E 75C6"; the first 96 is the
    // lead-in, the second is track 1.
    QString text = hexUpper(kLeadIn) + QLatin1Char(' ');
    for (int t = disc.FirstTrackNum; t <= disc.LastTrackNum; ++t)
        text += hexUpper(disc.TrackOffsets[size_t(t)]) + QLatin1Char(' ');
    return text + hexUpper(disc.TrackOffsets[0]);
}

QString DiscIdTocMicrosoftText(const TDiscId &disc)
{
    // Starts with the number of tracks instead of the lead-in: the same disc gives "2 96 3B2E
    // 75C6".
    QString text = hexUpper(disc.LastTrackNum - disc.FirstTrackNum + 1) + QLatin1Char(' ');
    for (int t = disc.FirstTrackNum; t <= disc.LastTrackNum; ++t)
        text += hexUpper(disc.TrackOffsets[size_t(t)]) + QLatin1Char(' ');
    return text + hexUpper(disc.TrackOffsets[0]);
}

bool GetTOCAndDiscID(const QString &device, QString &toc, QString &tocMicrosoft, QString &discId)
{
    DebugLogFmt("GetTOCAndDiscID %s", qUtf8Printable(device));
    toc.clear();
    tocMicrosoft.clear();
    discId.clear();
    bool ok = false;
    try {
        TDiscId disc;
        if (disc.Read(device)) {
            discId = disc.GetId();
            toc = DiscIdTocText(disc);
            tocMicrosoft = DiscIdTocMicrosoftText(disc);
            ok = true;
        } else {
            DebugLog(QStringLiteral("GetTOCAndDiscID: ") + disc.ErrorMsg);
        }
    } catch (...) {
        DebugLogCaught(QStringLiteral("GetTOCAndDiscID"));
        // An exception can come after some of the texts were filled, so all three are emptied
        // again.
        toc.clear();
        tocMicrosoft.clear();
        discId.clear();
        ok = false;
    }
    DebugLogFmt("TOC = %s", qUtf8Printable(toc));
    DebugLogFmt("TOC_Microsoft = %s", qUtf8Printable(tocMicrosoft));
    DebugLogFmt("DiscID = %s", qUtf8Printable(discId));
    return ok;
}
