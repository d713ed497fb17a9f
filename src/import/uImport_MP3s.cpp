/*
 * Turns chosen music folders, loose audio files and disc images into catalogue releases. Source
 * paths are grouped by folder and sibling disc folders are merged, so that a group stands for one
 * release, while a disc image becomes a release of its own. A thread pool reads the files and
 * prepares cue sheets and covers ahead; the importing thread takes the results strictly in path
 * order and writes them in short transactions. Fields missing from tags are filled from file and
 * folder names, and a cue sheet replaces whole-file records by its tracks. Grouping and merging
 * must be finished before reading starts, because both sides address files by their position in
 * the groups.
 */
#include "import/uImport_MP3s.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/uAudioFileUtils.h"
#include "online/uCompleteRelease.h"
#include "readers/discs/uDVDAReader.h"
#include "readers/discs/uISOReader.h"
#include "readers/discs/uM2TSReader.h"
#include "readers/discs/uSACDReader.h"
#include "readers/discs/uUDFReader.h"
#include "readers/tags/AudioStreamCheck.h"
#include "readers/tags/uTagReader.h"

#include <QBuffer>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QRunnable>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <dirent.h>
#include <exception>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// HasFileExtension looks for the extension between two semicolons, so each entry needs one on both
// sides, the first and last included. Entries must be lower case and carry their dot, since the
// extension is lowered before the search: "Song.FLAC" is looked up as ";.flac;".
const QString AudioFileExtensions =
    u";.mp3;.mp2;.m4a;.m4b;.mp1;.ogg;.oga;.opus;.flac;.fla;.ape;.mac;.wv;.mpc;.mp+;.mpp;.ofr;"
    u".ofs;.tta;.wma;.wav;.aac;.ac3;.aif;.aiff;.alac;.dsf;.dff;.iso;.m2ts;"_s;
// A file that plays shorter than this holds no track, only the start of a cut one.
constexpr double MinPlayableSeconds = 0.5;
// Same form as the audio list. It decides which files count as pictures both in folders and inside
// disc images.
const QString ImageFileExtensions = u";.jpg;.jpeg;.jpe;.png;.gif;.bmp;"_s;
// Upper case is required here, because DiscNumberFromFolderName raises the folder name to upper
// case before it searches for these words.
const QStringList DiscFolderWords{u"CD"_s, u"DISC"_s, u"DISK"_s, u"MEDIA"_s};
// The order matters: FindCoverFiles scans matching subfolders in this order and the first fitting
// picture keeps its slot, so a front picture in "covers" wins over one in "scans".
const QStringList CoverFolderNames{u"covers"_s,        u"cover"_s, u"artwork"_s,
                                   u"covers & info"_s, u"info"_s,  u"pics"_s,
                                   u"pic"_s,           u"scan"_s,  u"scans"_s};

namespace {

// Folder walks stop this deep; real music trees stay far above it.
constexpr int MaxFolderDepth = 64;
// Inner files of an image read into memory: a cue sheet is a page of text, a cover a
// picture; anything larger of that name is not what it claims.
constexpr quint32 MaxInnerCueBytes = 4 * 1024 * 1024;
constexpr quint32 MaxInnerCoverBytes = 64 * 1024 * 1024;
// The age from which an open batch is committed. It is only checked before a file is taken and
// after a folder's release is written, so a batch can live longer while one slow file is being
// waited for.
constexpr qint64 CommitEveryMs = 250;

int roundHalfEven(double value)
{
    return int(std::nearbyint(value));
}

// A path that ends in a slash gives an empty name, so folders are passed without their trailing
// delimiter.
QString fileNameOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The folder of a path, without a trailing delimiter.
QString folderOf(const QString &path)
{
    // Given a file this yields its folder, and given a folder without a trailing slash it yields
    // the parent; MergeDiscFolderGroups applies it twice for that reason.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    // The root keeps its slash: "/a.mp3" gives "/", where cutting at position 0 would leave an
    // empty text that means "no folder".
    return slash == 0 ? u"/"_s : path.left(slash);
}

// The closing slash makes prefix tests stop at whole folder names: "/music/" is no prefix of
// "/music2/", while "/music" would be one. Folder comparisons in this code expect both sides in
// this form.
QString withDelimiter(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The name is cut out first, so a dot in a folder name is not taken for an extension. Only the
// last dot counts: "a.iso.wv" gives ".wv". The dot stays in the result, and a name without one
// gives an empty text.
QString lowerExtension(const QString &path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Only the last extension goes: "01. Song.mp3" gives "01. Song".
QString baseNameOf(const QString &path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.left(dot);
}

const QCollator &nameCollator()
{
    // Numeric and case-insensitive, so that "CD2" follows "CD1" and "Track 10" "Track 9".
    // QCollator::compare is const, but one object per thread keeps ICU state private.
    thread_local const QCollator collator = [] {
        // The C locale's collation has no numeric mode; English sorts names as users expect.
        const QLocale locale = QLocale().language() == QLocale::C
                                   ? QLocale(QLocale::English, QLocale::UnitedStates)
                                   : QLocale();
        QCollator c(locale);
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// The sort is stable, so names that the collator holds equal, such as two that differ only in
// case, keep the order they came in.
void sortNames(QStringList &names)
{
    const QCollator &collator = nameCollator();
    std::stable_sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) {
        return collator.compare(a, b) < 0;
    });
}

// The leading integer of a text: blanks skipped, an optional sign, then digits.
int leadingNumber(const QString &text)
{
    // Text after the digits is ignored, which is what lets "3/12" give track 3 and "1999-05-01"
    // give year 1999. A result of 0 stands for "nothing usable", and callers treat it as a missing
    // value.
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'-' || text.at(i) == u'+')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    qint64 value = 0;
    bool any = false;
    while (i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9') {
        value = value * 10 + (text.at(i).unicode() - '0');
        any = true;
        // Tested after each digit, so the 64-bit value cannot overflow however long the digits
        // run. A number past the int range gives 0 instead of a clamped value: 2147483648 yields
        // 0.
        if (value > std::numeric_limits<int>::max())
            return 0;
        ++i;
    }
    if (!any)
        return 0;
    return int(negative ? -value : value);
}

// QChar::isDigit would also accept the digits of other scripts, which the arithmetic on '0' in
// leadingNumber cannot handle.
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// --- folder scan --------------------------------------------------------------------------

struct FolderScan {
    // Held by reference, so the caller's text must outlive the scan.
    const QString &extensions;
    QSet<QString> visited; // canonical paths, so that a link back into the tree is left
    TFolderScanReport *report = nullptr;
    QStringList roots; // the chosen folders, canonical and with a trailing delimiter
    void skip(const QString &item, const QString &reason)
    {
        // The report is optional; without one, items are passed over silently.
        if (report)
            report->Skipped.append({item, reason});
    }
    // A link is followed only when where it leads lies inside a chosen folder: a link to
    // "/" would otherwise import the whole system.
    bool leadsOut(const QFileInfo &info) const
    {
        // Only the entry itself is tested. A plain file or folder below a followed link is no link
        // and passes here.
        if (!info.isSymLink())
            return false;
        const QString target = info.canonicalFilePath();
        // An empty canonical path means that the link's target does not exist; such a link is
        // counted as leading out and so gets reported.
        if (target.isEmpty())
            return true;
        // With the delimiter added, a link to a chosen folder itself also matches its root:
        // "/music" becomes "/music/". For a file target the extra slash does no harm, as only the
        // beginning is compared.
        const QString inner = withDelimiter(target);
        for (const QString &root : roots)
            if (inner.startsWith(root))
                return false;
        return true;
    }
};

// Names whose bytes are not UTF-8 never reach a Qt listing, and no text path could name
// them in the catalogue; they are found here, through the bytes, to be reported.
void reportUndecodableNames(const QString &folder, FolderScan &scan)
{
    // The folder is opened by its encoded name and read as raw bytes. A folder that cannot be
    // opened ends the check quietly.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const auto closing = qScopeGuard([dir] { ::closedir(dir); });
    const QString prefix = withDelimiter(folder);
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(name);
        // Names that decode without error, "." and ".." among them, are left to the Qt listing in
        // scanFolderTree, so no item is handled twice.
        if (!decoder.hasError())
            continue;
        struct stat st = {};
        // The bytes of the name are appended unchanged, because encoding the decoded text again
        // would not give back the name on disk and stat would miss the entry.
        const QByteArray full = QFile::encodeName(prefix) + name;
        const bool isDir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        // Only what the import would have used is worth a report: folders, and names with a wanted
        // extension. The extension can still be read from the damaged text, as its ASCII
        // characters survive the decoding.
        if (isDir || HasFileExtension(text, scan.extensions))
            scan.skip(prefix + text, u"the name is not valid UTF-8, so the catalogue cannot "
                                     "store its path"_s);
    }
}

// Walks depth first. Subfolders are handled inside the loop and the folder's own files are added
// at the end, so the groups of its subfolders come before its own group in the result.
void scanFolderTree(const QString &folder, FolderScan &scan, int depth, TFileGroups &result)
{
    // The chosen folder has depth 0, so a folder at depth 64 is still read and one at depth 65 is
    // reported.
    if (depth > MaxFolderDepth) {
        scan.skip(folder, u"the folder lies more than %1 levels below the chosen folder"_s.arg(
                              MaxFolderDepth));
        return;
    }
    // The canonical path is the key for visited folders, so a folder reached both directly and
    // through a link, or below two chosen folders, is read once and a circle of links comes to an
    // end.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || scan.visited.contains(canonical))
        return;
    scan.visited.insert(canonical);

    QDir dir(folder);
    // Hidden and System bring in entries that a plain listing leaves out, FIFOs and devices among
    // them; without them the reports on irregular files below could not be made.
    QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    sortNames(names);
    const QString prefix = withDelimiter(folder);
    QStringList own;
    for (const QString &name : std::as_const(names)) {
        const QString path = prefix + name;
        const QFileInfo info(path);
        // This test comes before the folder test, so that a link leading out is never descended
        // into. It is limited to folders and wanted extensions, which keeps links to unrelated
        // files out of the report.
        if ((info.isDir() || HasFileExtension(name, scan.extensions)) && scan.leadsOut(info)) {
            scan.skip(path, u"a link that leads out of the chosen folder"_s);
        } else if (info.isDir()) {
            // The path as walked is passed on, not the canonical one, so files below a followed
            // link keep the path through that link.
            scanFolderTree(path, scan, depth + 1, result);
        } else if (HasFileExtension(name, scan.extensions)) {
            // A FIFO or device of an audio file's name would make the reader wait for good.
            if (info.isFile())
                own << path;
            else
                scan.skip(path, u"not a regular file"_s);
        } else if (lowerExtension(name) == u".cue"_s && info.exists() && !info.isFile()) {
            // Said here, as the search for a folder's sheet only looks at regular files.
            scan.skip(path, u"not a regular file"_s);
        }
    }
    reportUndecodableNames(folder, scan);
    sortNames(own);
    if (!own.isEmpty())
        result << own;
}

// The folder must be passed with its trailing delimiter. Looking at a group's first file is enough
// while each group holds one folder, that is, before MergeDiscFolderGroups has run.
int findFolderGroup(const TFileGroups &groups, const QString &folder)
{
    for (int i = 0; i < groups.size(); ++i) {
        const QStringList &g = groups.at(i);
        if (!g.isEmpty() && withDelimiter(folderOf(g.first())) == folder)
            return i;
    }
    return -1;
}

// --- tags ---------------------------------------------------------------------------------

int firstNumber(const TTags &tags, const QStringList &names)
{
    // The first name with a non-empty value decides, before any number is read from it. If that
    // value has no leading number the result is 0, and later names are not tried.
    return leadingNumber(GetFirstTag(tags, names));
}

bool containsRemix(const QString &title)
{
    return title.contains(u"remix"_s, Qt::CaseInsensitive);
}

// --- disc images --------------------------------------------------------------------------

QByteArray extractInner(TISOReader &reader, const TISOFile &entry, quint32 maxBytes)
{
    // The size is tested before anything is read, so an oversized entry costs no memory. An empty
    // result stands for too large, failed and empty alike; callers pass over all three.
    if (entry.Size > maxBytes)
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!reader.ExtractToStream(entry, buffer))
        return QByteArray();
    return bytes;
}

// The entry an image's cover comes from: "front", "cover" or "folder" at once, then a name
// that begins or ends with "front", else the first picture.
const TISOFile *chooseImageCover(const QList<TISOFile> &files)
{
    // The result points into the list passed in and is valid only while that list stays unchanged.
    // Both name tests return at once, so the first matching entry in listing order wins, whichever
    // test it meets.
    const TISOFile *firstImage = nullptr;
    for (const TISOFile &f : files) {
        if (f.IsDirectory || !IsImageFile(f.Name))
            continue;
        const QString base = baseNameOf(f.Name).toLower();
        if (base == u"front" || base == u"cover" || base == u"folder")
            return &f;
        if (base.startsWith(u"front") || base.endsWith(u"front"))
            return &f;
        if (!firstImage)
            firstImage = &f;
    }
    return firstImage;
}

QString trackTitleNo(int no)
{
    // The precision pads to at least two digits and does not cut longer numbers: 7 gives "Track
    // 07" and 123 gives "Track 123".
    return QString::asprintf("Track %.2d", no);
}

// --- reading ahead ------------------------------------------------------------------------

// What reading one path of a group gave.
struct FileRead {
    // Told from the path alone, so it is set even when the reading fails, and Import can still
    // choose the right branch.
    bool isImage = false;
    TZRV_MP3_TrackList tracks; // one record for a file, the listed tracks for an image
    QString error;
};

bool isDiscImagePath(const QString &path)
{
    // The double extension needs its own test, because lowerExtension sees only ".wv" there and
    // the file would be read as a plain WavPack track.
    return lowerExtension(path) == u".iso" || path.toLower().endsWith(u".iso.wv");
}

// Runs on the pool's threads. No exception may leave a pool task, so each one is turned into the
// error text that Import reports later on its own thread.
FileRead readPath(const QString &path)
{
    FileRead r;
    r.isImage = isDiscImagePath(path);
    try {
        if (r.isImage) {
            // Tracks are appended directly to the result, so those listed before an exception stay
            // in it. A read can thus carry both tracks and an error, and Import still writes the
            // tracks.
            ProcessISO(path, r.tracks);
            if (r.tracks.empty())
                r.error = u"the image holds no playable stream"_s;
        } else {
            QString why;
            if (auto track = TZRVImporter_MP3s::ProcessFile(path, &why))
                r.tracks.push_back(std::move(*track));
            else
                r.error = why.isEmpty() ? u"not a readable audio file"_s : why;
        }
    } catch (const std::exception &e) {
        r.error = QString::fromUtf8(e.what());
    } catch (...) {
        r.error = u"unknown error"_s;
    }
    return r;
}

// What the pool prepares for a folder's release besides its files' reads.
struct GroupAhead {
    // Import uses the prepared sheet only if this equals the path of its own first record. It
    // stays empty when nothing was prepared, and then Import looks for the sheet itself.
    QString cueFor; // the audio file the cue sheet was looked for beside
    QString cue;
    TReleaseAhead release;
};

// The picture files of a folder's release that CreateReleaseFromTracks loads, in its order,
// with their types; the front one only when no embedded cover is taken.
QList<QPair<TCoverPictureType, QString>> coverFilesToLoad(const TFoundCovers &covers, bool embedded)
{
    // The pool and CreateReleaseFromTracks both call this, so what is read ahead is what the
    // writer asks for, provided both pass the same value for the embedded cover.
    QList<QPair<TCoverPictureType, QString>> files;
    if (!embedded && !covers.Front.isEmpty())
        files.append({cptFrontLarge, covers.Front});
    if (MP3ScanLookForBackCover && !covers.Back.isEmpty())
        files.append({cptBackLarge, covers.Back});
    if (MP3ScanLookForMediaCover && !covers.Media.isEmpty())
        files.append({cptMediaLarge, covers.Media});
    // The named pictures are compared again here so that none is added twice. A front file that
    // gives way to an embedded cover is therefore not brought back as an "other" picture either.
    if (MP3ScanImportOtherImages)
        for (const QString &other : covers.Others)
            if (other.compare(covers.Front, Qt::CaseInsensitive) != 0 &&
                other.compare(covers.Back, Qt::CaseInsensitive) != 0 &&
                other.compare(covers.Media, Qt::CaseInsensitive) != 0)
                files.append({cptOther, other});
    return files;
}

// Reads the files of the run on a pool of threads, a bounded stretch ahead of the one
// thread that takes the results in order and writes the releases. Once a folder's files
// are read, the pool also prepares its release: it checks the embedded covers in order up
// to the first that decodes (the one the release takes) and makes its thumbnail, looks for
// the cue sheet and the cover files, and reads and checks those.
class ReadAhead
{
public:
    ReadAhead(const TFileGroups &groups, int threads)
    {
        // Flattens the groups into one list of paths. Groups of 2 and 3 files give the starts 0, 2
        // and 5, the group numbers 0, 0, 1, 1, 1 and the open counts 2 and 3.
        for (const QStringList &group : groups) {
            FGroupStart.push_back(FPaths.size());
            FLeft.push_back(group.size());
            for (const QString &path : group) {
                FGroupOf.push_back(FGroupStart.size() - 1);
                FPaths << path;
            }
        }
        // The extra entry marks the end, so that group g always spans from its own start to the
        // start of g + 1, the last group included.
        FGroupStart.push_back(FPaths.size());
        FPool.setMaxThreadCount(std::max(1, threads));
        // The window limits how many finished reads, with their covers, can pile up in memory
        // before they are taken. Four threads give 64 paths and eight give 128.
        FWindow = std::max(64, 16 * FPool.maxThreadCount());
        FResults.resize(FPaths.size());
        FDone.assign(FPaths.size(), false);
        FFirstCovers.resize(FPaths.size());
        FFileRead.assign(FPaths.size(), false);
        FAhead.resize(groups.size());
        FPrepared.assign(groups.size(), false);
        // An empty group has no read that could bring its count to zero, so it is marked prepared
        // from the start; takeAhead would otherwise wait for it without end.
        for (size_t g = 0; g < FLeft.size(); ++g)
            FPrepared[g] = FLeft[g] == 0;
    }
    ~ReadAhead()
    {
        // With the flag set, tasks still queued run through without reading. The wait must happen
        // here in the body, because members declared after the pool, the mutex and the results
        // among them, are destroyed before the pool itself.
        FCancelled = true;
        FPool.waitForDone();
    }
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The read of path `index`, counted over the groups in order.
    FileRead take(qsizetype index)
    {
        // Tops up the reads to one window beyond the index: with a window of 64, take(0) starts
        // paths 0 to 63 and take(1) adds path 64. No lock is needed for the counter, as only the
        // one taking thread touches it.
        while (FNext < FPaths.size() && FNext < index + FWindow)
            startOne(FNext++);
        QMutexLocker lock(&FMutex);
        // The condition is shared by all paths and groups, so a wake-up may be for another one;
        // the flag has to be tested again each time.
        while (!FDone[index])
            FReady.wait(&FMutex);
        // The result is moved out, so each index may be taken only once.
        return std::move(FResults[index]);
    }

    // What was prepared for group `group`; called once its files were taken.
    GroupAhead takeAhead(qsizetype group)
    {
        // If files of the group had not been taken yet, some might lie beyond the window and never
        // have been started, and this wait would not end. Like the reads, each group's preparation
        // is moved out and can be had once.
        QMutexLocker lock(&FMutex);
        while (!FPrepared[group])
            FReady.wait(&FMutex);
        return std::move(FAhead[group]);
    }

private:
    void startOne(qsizetype index)
    {
        FPool.start([this, index] {
            FileRead r;
            // A cancelled task skips the reading but still does the bookkeeping below, so the
            // counts and flags stay consistent.
            if (!FCancelled)
                r = readPath(FPaths.at(index));
            const size_t group = FGroupOf[index];
            bool groupRead = false;
            {
                // The lock is taken only after the reading, so that the threads hold each other up
                // for the short bookkeeping alone.
                QMutexLocker lock(&FMutex);
                // A disc image is a release of its own, not a track of the folder's.
                if (!r.isImage && !r.tracks.empty())
                    FFirstCovers[index] = r.tracks.front().Cover;
                FFileRead[index] = !r.isImage && !r.tracks.empty();
                // The read is moved away here, so whatever is needed from it has to be taken in
                // the lines above.
                FResults[index] = std::move(r);
                FDone[index] = true;
                // The count goes down under the lock, so exactly one task sees it reach zero and
                // the group is prepared once.
                groupRead = --FLeft[group] == 0;
                FReady.wakeAll();
            }
            // Ahead of the reads still queued: the writing thread needs it first.
            if (groupRead)
                FPool.start([this, group] { prepare(group); }, 1);
        });
    }

    void prepare(size_t group)
    {
        QString firstPath;
        QList<QByteArray> covers;
        {
            // Only the inputs are collected under the lock. The slow work on cue sheets and
            // pictures runs without it, so that reads and the writing thread can go on.
            QMutexLocker lock(&FMutex);
            for (qsizetype i = FGroupStart[group]; i < FGroupStart[group + 1]; ++i) {
                // The first file that gave a track becomes the group's reference, the same one
                // that Import finds at the front of its records.
                if (firstPath.isEmpty() && FFileRead[i])
                    firstPath = FPaths.at(i);
                // The cover is moved out of the shared table, which lets go of its reference there
                // once the group is being prepared.
                if (!FFirstCovers[i].isEmpty())
                    covers << std::exchange(FFirstCovers[i], QByteArray());
            }
        }
        GroupAhead ahead;
        try {
            if (!FCancelled && !firstPath.isEmpty())
                prepareRelease(firstPath, covers, ahead);
        } catch (...) {
            // The writing thread does what is missing itself and meets the error there.
            DebugLogCaught(u"[MP3 Scan] preparing a release ahead"_s);
        }
        // Reached after success, an exception or a cancellation alike. The flag must be set in all
        // three cases, or the writing thread would wait for this group without end.
        QMutexLocker lock(&FMutex);
        FAhead[group] = std::move(ahead);
        FPrepared[group] = true;
        FReady.wakeAll();
    }

    void prepareRelease(const QString &firstPath, const QList<QByteArray> &covers,
                        GroupAhead &ahead)
    {
        ahead.cueFor = firstPath;
        ahead.cue = FindCueFile(firstPath);
        bool embedded = false;
        // Pictures that do not decode are recorded too, so the writer finds their verdict and need
        // not check them again. The search ends at the first good one, because the release takes
        // no later embedded cover.
        for (const QByteArray &cover : covers) {
            ahead.release.Covers.push_back({cover, CheckPicture(cover)});
            if ((embedded = ahead.release.Covers.back().Check.Decodes))
                break;
        }
        if (!MP3ScanFindCoversLocally)
            return;
        TReleaseAhead &release = ahead.release;
        const QString folder = ReleaseFolderOf(firstPath);
        release.FolderCovers = FindCoverFiles(folder);
        // Set only after the search has returned. If the search throws, the folder stays empty,
        // matches no release folder, and CreateReleaseFromTracks searches by itself.
        release.Folder = folder;
        for (const auto &[type, path] : coverFilesToLoad(release.FolderCovers, embedded)) {
            // A file that cannot be read is left to the writing thread, which reports it.
            const TBoundedFileRead read = ReadRegularFile(path, MaxPictureFileBytes);
            // A picture that was read but does not decode is stored as well. That tells the writer
            // to pass over it, while a missing entry tells it to read the file itself.
            if (read.ok())
                release.CoverFiles.insert(path, {read.bytes, CheckPicture(read.bytes)});
        }
    }

    // The paths and the two tables after them are filled in the constructor and not changed later,
    // so the pool's threads read them without the lock.
    QStringList FPaths;
    std::vector<size_t> FGroupOf;       // the group of each path
    std::vector<qsizetype> FGroupStart; // the first path of each group, and the end
    std::vector<qsizetype> FLeft;       // paths of each group not read yet
    QThreadPool FPool;
    qsizetype FWindow = 64;
    qsizetype FNext = 0;
    // Atomic, because the destructor sets it without the mutex while tasks are reading it.
    std::atomic<bool> FCancelled{false};
    // Guards the open counts, results, first covers, prepared data and all flags below. The flags
    // need it even for different indexes, since std::vector of bool packs several of them into one
    // byte.
    QMutex FMutex;
    QWaitCondition FReady;
    std::vector<FileRead> FResults;
    std::vector<bool> FDone;
    std::vector<bool> FFileRead;          // an audio file that was read into a track
    std::vector<QByteArray> FFirstCovers; // each read file's first embedded cover
    std::vector<GroupAhead> FAhead;
    std::vector<bool> FPrepared;
};

// The English text is used when the language texts give nothing for the key.
QString langOr(const char *key, const QString &english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() ? english : text;
}

} // namespace

// --- extensions and grouping --------------------------------------------------------------

bool HasFileExtension(const QString &path, const QString &extensions)
{
    // The semicolons around the extension force a whole match: "x.mp" is looked up as ";.mp;" and
    // is not found, although ".mp" begins several entries. A name without a dot matches nothing.
    const QString ext = lowerExtension(path);
    return !ext.isEmpty() && extensions.contains(u';' + ext + u';');
}

bool IsImageFile(const QString &path)
{
    return HasFileExtension(path, ImageFileExtensions);
}

QStringList SplitSourcePaths(const QString &paths)
{
    // More bars than this in one name are not looked for, so that a long list costs a
    // bounded number of look-ups per path.
    constexpr qsizetype maxBarsInName = 16;
    // The bar separates paths but may also occur in a name, so the longest joined run that exists
    // on disk wins. For "/a|b|/c" the whole text is tried first, then "/a|b"; if that exists it is
    // one path and "/c" is the next.
    const QStringList pieces = paths.split(u'|');
    QStringList result;
    for (qsizetype i = 0; i < pieces.size();) {
        qsizetype taken = 1;
        // Sixteen bars in a name join at most 17 pieces, which bounds the look-ups made for each
        // position.
        const qsizetype longest = std::min(pieces.size() - i, maxBarsInName + 1);
        for (qsizetype n = longest; n > 1; --n) {
            const QString joined = pieces.mid(i, n).join(u'|');
            const QFileInfo info(joined);
            // A link whose target is gone does not count as existing, so it is asked for
            // separately to keep its name in one piece.
            if (info.exists() || info.isSymLink()) {
                taken = n;
                break;
            }
        }
        const QString path = pieces.mid(i, taken).join(u'|');
        // Empty pieces, from doubled bars or one at the end, are dropped. A path that does not
        // exist stays in the list as a single piece.
        if (!path.isEmpty())
            result << path;
        i += taken;
    }
    return result;
}

TFileGroups GroupFilesByFolder(const QString &paths, const QString &extensions,
                               TFolderScanReport *report)
{
    TFileGroups result;
    FolderScan scan{extensions, {}, report, {}};
    const QStringList pieces = SplitSourcePaths(paths);
    // All roots are collected before the first walk, so that a link from one chosen folder into
    // another counts as lying inside, whichever of the two comes first.
    for (const QString &piece : pieces) {
        const QFileInfo info(piece);
        if (info.isDir())
            scan.roots << withDelimiter(info.canonicalFilePath());
    }
    for (const QString &piece : pieces) {
        const QFileInfo info(piece);
        // Full paths, so that a release's folder and its covers are found whatever the
        // current folder is.
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            scanFolderTree(path, scan, 0, result);
        } else if (HasFileExtension(path, extensions) && info.exists() && !info.isFile()) {
            scan.skip(path, u"not a regular file"_s);
        } else if (info.isFile() && HasFileExtension(path, extensions)) {
            // Single files of one folder are gathered into one group even when other paths stand
            // between them, and they keep the order in which they were given.
            const int at = findFolderGroup(result, withDelimiter(folderOf(path)));
            if (at >= 0)
                result[at] << path;
            else
                result << QStringList{path};
        }
    }
    return result;
}

int DiscNumberFromFolderName(const QString &folderName)
{
    QString name = folderName.trimmed();
    // Only ASCII letters are raised, so the result does not depend on the locale and matches the
    // upper-case disc words.
    for (QChar &c : name)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    for (const QString &word : DiscFolderWords) {
        for (qsizetype at = name.indexOf(word); at >= 0; at = name.indexOf(word, at + 1)) {
            // A letter or digit right before the word means it is only the tail of another one:
            // "ABCD1" is no disc folder, while "Album CD2" gives 2. The search then goes on behind
            // this place.
            if (at > 0) {
                const QChar before = name.at(at - 1);
                if (isAsciiDigit(before) || (before >= u'A' && before <= u'Z'))
                    continue;
            }
            qsizetype i = at + word.size();
            while (i < name.size() && (name.at(i) == u' ' || name.at(i) == u'-' ||
                                       name.at(i) == u'.' || name.at(i) == u'_'))
                ++i;
            const qsizetype digitsFrom = i;
            while (i < name.size() && isAsciiDigit(name.at(i)))
                ++i;
            // Without digits, or with too many for an int, the conversion fails, so "Discography"
            // and a bare "CD" do not count. Zero is refused because 0 is the answer for "no disc
            // folder".
            bool ok = false;
            const int number = name.mid(digitsFrom, i - digitsFrom).toInt(&ok);
            if (ok && number > 0)
                return number;
        }
    }
    return 0;
}

bool IsDiscFolder(const QString &folderName)
{
    return DiscNumberFromFolderName(folderName) > 0;
}

void MergeDiscFolderGroups(TFileGroups &groups)
{
    // Keeps the parents in the order they were first seen, since the hash beside it has no fixed
    // order and the merge should give the same result on every run.
    QList<QString> parents;
    QHash<QString, QList<int>> byParent;
    for (int i = 0; i < groups.size(); ++i) {
        if (groups.at(i).isEmpty())
            continue;
        // The first step leads from the file to its folder and the second to that folder's parent:
        // "/m/Album/CD1/01.mp3" gives "/m/Album". Files lying directly in "/m/Album" are filed
        // under "/m" and do not join the discs.
        const QString parent = folderOf(folderOf(groups.at(i).first()));
        if (!byParent.contains(parent))
            parents << parent;
        byParent[parent] << i;
    }
    QList<int> removed;
    for (const QString &parent : std::as_const(parents)) {
        const QList<int> &indexes = byParent[parent];
        if (indexes.size() < 2)
            continue;
        QList<int> picked;
        for (const int i : indexes)
            if (IsDiscFolder(fileNameOf(folderOf(groups.at(i).first()))))
                picked << i;
        // One disc folder alone has nothing to be merged with. Siblings that are no disc folders,
        // such as "Bonus", stay groups of their own in either case.
        if (picked.size() < 2)
            continue;
        for (int k = 1; k < picked.size(); ++k) {
            groups[picked.first()] << groups.at(picked.at(k));
            removed << picked.at(k);
        }
    }
    // Removed from the highest index down, so that each removal leaves the remaining indexes
    // valid.
    std::sort(removed.begin(), removed.end(), std::greater<int>());
    for (const int i : std::as_const(removed))
        groups.removeAt(i);
}

// --- names --------------------------------------------------------------------------------

QString GetFirstTag(const TTags &tags, const QStringList &names)
{
    for (const QString &name : names) {
        const QString value = tags.GetTag(name);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

namespace {

// The values of a tag item that holds several: APEv2 separates them with zero characters,
// the ID3v2 reader gives them as lines.
QStringList tagValues(const QString &text)
{
    // Built once and shared; several pool threads use it at the same time through ProcessFile,
    // which the language's initialisation of local statics and the constant object allow.
    static const QRegularExpression separators(QStringLiteral("[\\x{0}\\r\\n]+"));
    QStringList values;
    for (const QString &value : text.split(separators, Qt::SkipEmptyParts))
        if (const QString v = value.trimmed(); !v.isEmpty())
            values << v;
    return values;
}

// A text field from a tag item: its values joined as the catalogue lists names.
QString singleLineText(const QString &text)
{
    // A text without separators is returned untouched, not even trimmed. Otherwise the values are
    // joined, so "A", a zero character and "B" become "A, B".
    if (!text.contains(QChar(0)) && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    return tagValues(text).join(QStringLiteral(", "));
}

// A list field (genres, artists) from a tag item: its values as the catalogue's list text.
QString listText(const QString &text)
{
    if (!text.contains(QChar(0)) && !text.contains(u'\r') && !text.contains(u'\n'))
        return text;
    return GenresToText(tagValues(text));
}

// A memo field (comments, lyrics) keeps its lines; values apart from zero characters
// become lines of their own.
QString memoText(const QString &text)
{
    if (!text.contains(QChar(0)))
        return text;
    // Once a zero character is present, its places and the existing line breaks are treated alike,
    // and blank lines are dropped: "a", zero, "b" becomes two lines. A text without zero
    // characters keeps its blank lines.
    return tagValues(QString(text).replace(QChar(0), u'\n')).join(QStringLiteral("\r\n"));
}

} // namespace

QDate ParseTagDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QDate();
    // Year, month and day joined by "-"; an MP4 or ID3v2 time stamp brings a time after it.
    QString day = t;
    // Position 10 lies right behind a full date: "2004-03-01T12:00:00" is cut to "2004-03-01".
    if (day.size() > 10 && (day.at(10) == u'T' || day.at(10) == u' '))
        day = day.left(10);
    const QStringList parts = day.split(u'-');
    // A bare "2004" or "2004-03" gives no date here; such tags still supply the year through
    // leadingNumber.
    if (parts.size() == 3) {
        bool okY = false, okM = false, okD = false;
        const int y = parts.at(0).toInt(&okY);
        const int m = parts.at(1).toInt(&okM);
        const int d = parts.at(2).toInt(&okD);
        // The calendar check refuses days that do not exist, such as 2004-02-30.
        if (okY && okM && okD && QDate::isValid(y, m, d))
            return QDate(y, m, d);
    }
    // The C locale has English month names, so "5 Mar 1999" is understood whatever language the
    // user has set.
    const QLocale c = QLocale::c();
    for (const QString &format : {u"d MMM yyyy"_s, u"dd MMM yyyy"_s}) {
        const QDate date = c.toDate(t, format);
        if (date.isValid())
            return date;
    }
    return QDate();
}

TArtistAlbumYear ParseArtistAlbumYear(const QString &nameIn)
{
    TArtistAlbumYear r;
    QString name = nameIn.trimmed();
    if (name.isEmpty())
        return r;
    const auto isOpen = [](QChar c) { return c == u'(' || c == u'['; };
    const auto isClose = [](QChar c) { return c == u')' || c == u']'; };

    // First choice is a year in brackets at the very end. In "X (1999)", 8 characters long, the
    // scan walks back from index 6 to the bracket at index 2, and 8 - 2 - 2 = 4 confirms exactly
    // four digits.
    if (name.size() >= 6 && isClose(name.back())) {
        qsizetype i = name.size() - 2;
        while (i >= 0 && isAsciiDigit(name.at(i)))
            --i;
        if (i >= 0 && isOpen(name.at(i)) && name.size() - 2 - i == 4) {
            const int year = name.mid(i + 1, 4).toInt();
            // The range keeps other four-digit numbers in the name: "Album (1234)" stays as it is,
            // with no year.
            if (year >= 1900 && year <= 2100) {
                r.Year = year;
                name = name.left(i).trimmed();
            }
        }
    }
    if (r.Year == 0) {
        // Without a year at the end, the first bracketed one anywhere is taken, as in "[1999]
        // Artist - Album". The opening and closing brackets need not be of the same kind.
        for (qsizetype p = 0; p + 6 <= name.size(); ++p) {
            if (!isOpen(name.at(p)) || !isClose(name.at(p + 5)))
                continue;
            bool digits = true;
            for (qsizetype k = p + 1; k <= p + 4; ++k)
                digits = digits && isAsciiDigit(name.at(k));
            if (!digits)
                continue;
            const int year = name.mid(p + 1, 4).toInt();
            if (year < 1900 || year > 2100)
                continue;
            r.Year = year;
            name = name.left(p) + name.mid(p + 6);
            // Cutting the year out can leave two blanks side by side: "Artist (1999) - Album"
            // becomes "Artist  - Album" and then "Artist - Album". The brackets and digits are
            // gone for good, so the album name carries no year.
            while (name.contains(u"  "_s))
                name.replace(u"  "_s, u" "_s);
            name = name.trimmed();
            break;
        }
    }
    // The first separator decides: "A - B - C" gives artist "A" and album "B - C". Without one the
    // whole name is the album and the artist stays empty, which callers take as the sign to look
    // elsewhere.
    const qsizetype dash = name.indexOf(u" - "_s);
    if (dash >= 0) {
        r.Artist = name.left(dash).trimmed();
        r.Album = name.mid(dash + 3).trimmed();
    } else {
        r.Album = name;
    }
    return r;
}

TTrackFileName ParseTrackFileName(const QString &path)
{
    TTrackFileName r;
    const QString base = baseNameOf(path).trimmed();
    if (base.isEmpty())
        return r;
    qsizetype digits = 0;
    while (digits < base.size() && isAsciiDigit(base.at(digits)))
        ++digits;
    // A name of digits only is kept as the title: "1999.flac" is not track 1999 without a name.
    if (digits == 0 || digits == base.size()) {
        r.Title = base;
        return r;
    }
    qsizetype i = digits;
    while (i < base.size() &&
           (base.at(i) == u' ' || base.at(i) == u'-' || base.at(i) == u'.' || base.at(i) == u'_'))
        ++i;
    bool ok = false;
    const int number = base.left(digits).toInt(&ok);
    // Numbers above 999 are more likely part of the title, so "1979 Song" stays whole, while "01 -
    // Song" gives number 1 and "Song".
    if (ok && number >= 1 && number <= 999) {
        r.No = number;
        r.Title = base.mid(i).trimmed();
    } else {
        r.Title = base;
    }
    return r;
}

TArtistAlbumYear ParseImageNames(const QString &imagePath)
{
    QString base = baseNameOf(imagePath);
    if (base.endsWith(u".dvd-a"_s, Qt::CaseInsensitive))
        base.chop(6);
    TArtistAlbumYear r = ParseArtistAlbumYear(base);
    // The folder is asked only when the file name holds no artist. Its artist and album are then
    // taken as a pair, so the two do not come from different names; a year found in the file name
    // is kept.
    if (r.Artist.isEmpty()) {
        const TArtistAlbumYear folder = ParseArtistAlbumYear(fileNameOf(folderOf(imagePath)));
        if (!folder.Artist.isEmpty()) {
            r.Artist = folder.Artist;
            r.Album = folder.Album;
            if (r.Year == 0)
                r.Year = folder.Year;
        } else if (r.Year == 0 && folder.Year > 0) {
            r.Year = folder.Year;
        }
    }
    // CreateReleaseFromTracks refuses a release without a name, so the bare file name steps in: an
    // image called "(1999).iso" would otherwise end up with a year and no album.
    if (r.Album.isEmpty())
        r.Album = base;
    return r;
}

// --- one file -----------------------------------------------------------------------------

std::unique_ptr<TZRV_MP3_Track> TZRVImporter_MP3s::ProcessFile(const QString &FilePath,
                                                               QString *Why)
{
    const QString ext = lowerExtension(FilePath);
    if (!HasFileExtension(FilePath, AudioFileExtensions) || !QFileInfo(FilePath).isFile())
        return nullptr;
    // Transport streams leave here, before the stream check and the tag reader, and get their
    // names from the path alone.
    if (ext == u".m2ts") {
        auto t = ProcessM2TSFile(FilePath);
        if (!t && Why)
            *Why = u"holds no transport stream"_s;
        return t;
    }

    // Bytes of another kind under an audio file's name never become a track.
    const TAudioStreamCheck stream = CheckAudioStream(FilePath, ext);
    // The reason is handed over only if the caller asked for one; readPath puts it into the
    // skipped-item report.
    if (!stream.IsStream) {
        if (Why)
            *Why = stream.Why;
        return nullptr;
    }
    TTags tags;
    tags.ParseWavPackAudioAttributes = true;
    tags.ParseMusePackAudioAttributes = true;
    tags.ParseMonkeyAudioAttributes = true;
    if (tags.LoadFromFile(FilePath) != TAGSLIBRARY_SUCCESS) {
        if (Why)
            *Why = u"holds no audio that the tag readers know"_s;
        return nullptr;
    }

    auto t = std::make_unique<TZRV_MP3_Track>();
    t->FilePath = FilePath;
    t->Artist = singleLineText(GetFirstTag(tags, {u"ARTIST"_s}));
    t->Title = singleLineText(GetFirstTag(tags, {u"TITLE"_s}));
    t->Album = singleLineText(GetFirstTag(tags, {u"ALBUM"_s}));
    // The release date closes both lists: MP4, ID3v2.4 and WMA files often carry only it.
    t->Year =
        firstNumber(tags, {u"YEAR"_s, u"ORIGINALYEAR"_s, u"DISCOGS_RELEASED"_s, u"RECORDINGDATE"_s,
                           u"RECORD DATE"_s, u"DATE"_s, u"RELEASEDATE"_s});
    t->ReleaseDate = ParseTagDate(
        GetFirstTag(tags, {u"ORIGINALDATE"_s, u"DISCOGS_RELEASED"_s, u"DATE"_s, u"RELEASEDATE"_s}));
    t->No = firstNumber(tags, {u"TRACKNUMBER"_s, u"TRACK"_s, u"DISCOGS_ORIGINAL_TRACK_NUMBER"_s});
    t->TotalTracks = firstNumber(tags, {u"TOTALTRACKS"_s, u"TRACKTOTAL"_s});
    t->DiscNo = firstNumber(tags, {u"DISCNUMBER"_s, u"DISC"_s});
    t->DiscCount = firstNumber(tags, {u"TOTALDISCS"_s, u"DISCTOTAL"_s});
    t->BPM = firstNumber(tags, {u"BPM"_s});
    double playTime = 0;
    if (tags.SourceAudioAttributes) {
        const TAudioAttributes attributes = tags.SourceAudioAttributes->Values();
        t->Bitrate = attributes.BitRate;
        playTime = attributes.PlayTime;
    }
    // A play time that rounds to zero counts as unknown, and for these two formats it is then
    // worked out from the file by a routine of its own.
    if (roundHalfEven(playTime) == 0 && ext == u".tta")
        playTime = GetTTAPlayTime(FilePath);
    if (roundHalfEven(playTime) == 0 && ext == u".opus")
        playTime = GetOggOpusPlayTime(FilePath);
    // A header tells how long the whole stream was; a cut file plays only what it holds.
    const double held = HeldPlayTime(stream, playTime, QFileInfo(FilePath).size());
    // A length can only be judged too short if something was learnt about it. When neither the
    // header nor the stream check gave a time and the file is not cut, the track is kept with the
    // duration that is known, even 0.
    const bool measured = playTime > 0 || stream.PlayTime >= 0 || stream.HeldShare < 1.0;
    if (measured && held < MinPlayableSeconds) {
        if (Why)
            *Why = u"holds less than half a second of audio"_s;
        return nullptr;
    }
    t->DurationSec = roundHalfEven(held);
    t->Genre = singleLineText(GetFirstTag(tags, {u"GENRE"_s, u"STYLE"_s}));
    t->EAN = GetFirstTag(tags, {u"BARCODE"_s, u"ISBN"_s});
    t->ASIN = GetFirstTag(tags, {u"ASIN"_s});
    t->CatalogNo = singleLineText(
        GetFirstTag(tags, {u"CATALOGNUMBER"_s, u"CATALOGID"_s, u"DISCOGS_CATALOG"_s}));
    t->Country =
        singleLineText(GetFirstTag(tags, {u"COUNTRY"_s, u"RELEASECOUNTRY"_s, u"DISCOGS_COUNTRY"_s,
                                          u"MusicBrainz Album Release Country"_s}));
    t->DiscogsID = GetFirstTag(tags, {u"DISCOGS_RELEASE_ID"_s});
    t->MusicBrainzTrackID =
        GetFirstTag(tags, {u"MUSICBRAINZ_TRACKID"_s, u"MUSICBRAINZ TRACK ID"_s});
    t->MusicBrainzAlbumID =
        GetFirstTag(tags, {u"MUSICBRAINZ_ALBUMID"_s, u"MUSICBRAINZ ALBUM ID"_s});
    t->Comments = memoText(GetFirstTag(tags, {u"COMMENT"_s, u"NOTES"_s}));
    t->Lyrics = memoText(GetFirstTag(tags, {u"LYRICS"_s}));
    t->lLabel = singleLineText(
        GetFirstTag(tags, {u"LABEL"_s, u"ORGANIZATION"_s, u"PUBLISHER"_s, u"DISCOGS_LABEL"_s}));
    t->Composer = singleLineText(GetFirstTag(tags, {u"COMPOSER"_s}));
    t->Conductor = singleLineText(GetFirstTag(tags, {u"CONDUCTOR"_s}));
    t->Styles = listText(GetFirstTag(tags, {u"STYLE"_s, u"STYLES"_s, u"DISCOGS_STYLE"_s}));
    t->Artists = listText(GetFirstTag(tags, {u"ARTISTS"_s, u"DISCOGS_ARTISTS"_s}));
    t->IsRemix = containsRemix(t->Title);

    // Only the first embedded picture is looked at, and it is taken only if its format was
    // recognised. Whether it really decodes is decided later by CheckPicture.
    if (!tags.CoverArts.empty() && tags.CoverArts.front()->PictureFormat != tpfUnknown)
        t->Cover = tags.CoverArts.front()->Stream;

    // Tags always win; names fill only what is empty. The year, too, is looked for in names only
    // when the artist or the album is missing.
    if (t->Album.isEmpty() || t->Artist.isEmpty()) {
        TArtistAlbumYear folder = ParseArtistAlbumYear(fileNameOf(folderOf(FilePath)));
        // The file name is asked only if the folder names no artist, and it lends artist and year
        // but no album, since a file is usually named after its track.
        if (folder.Artist.isEmpty()) {
            const TArtistAlbumYear file = ParseArtistAlbumYear(baseNameOf(FilePath));
            if (!file.Artist.isEmpty())
                folder.Artist = file.Artist;
            if (folder.Year == 0 && file.Year > 0)
                folder.Year = file.Year;
        }
        if (t->Artist.isEmpty() && !folder.Artist.isEmpty())
            t->Artist = folder.Artist;
        if (t->Album.isEmpty() && !folder.Album.isEmpty())
            t->Album = folder.Album;
        if (t->Year == 0 && folder.Year > 0)
            t->Year = folder.Year;
    }
    if (t->Title.isEmpty()) {
        const TTrackFileName name = ParseTrackFileName(FilePath);
        t->Title = name.Title;
        // The number in the file name counts only when no tag gave one: "07 - Song.mp3" supplies
        // the title "Song", while a tagged track number stays.
        if (t->No == 0 && name.No > 0)
            t->No = name.No;
    }
    return t;
}

std::unique_ptr<TZRV_MP3_Track> TZRVImporter_MP3s::ProcessM2TSFile(const QString &FilePath)
{
    auto t = std::make_unique<TZRV_MP3_Track>();
    t->FilePath = FilePath;
    t->DiscCount = 1;
    TM2TSReader reader;
    // If the file cannot be opened as a transport stream the half-filled record is dropped, and
    // ProcessFile supplies the reason.
    if (!reader.Open(FilePath))
        return nullptr;
    t->DurationSec = roundHalfEven(reader.DurationSec());
    const TTrackFileName name = ParseTrackFileName(FilePath);
    // A name of digits only, such as "00001.m2ts", gives the title "00001" and no track number.
    t->No = name.No;
    t->Title = name.Title;
    const TArtistAlbumYear folder = ParseArtistAlbumYear(fileNameOf(folderOf(FilePath)));
    t->Artist = folder.Artist;
    t->Album = folder.Album;
    t->Year = folder.Year;
    return t;
}

// --- disc images and cue sheets -----------------------------------------------------------

void ProcessISO(const QString &imagePath, TZRV_MP3_TrackList &list)
{
    // The special disc formats are tried before the plain file system. Each lister appends to the
    // list, so comparing the size before and after tells whether it found anything or the next way
    // has to be tried.
    if (IsSACDImage(imagePath)) {
        const size_t before = list.size();
        ListSACDTracks(imagePath, list);
        if (list.size() > before)
            return;
        DebugLog(u"[SACD] Reader produced no tracks, falling back to ISO 9660"_s);
    }
    if (IsDVDAudioImage(imagePath)) {
        const size_t before = list.size();
        ListDVDAudioTracks(imagePath, list);
        if (list.size() > before)
            return;
        DebugLog(u"[DVDA] Reader produced no tracks, falling back to ISO 9660"_s);
    }
    TISOReader reader;
    if (!reader.Open(imagePath)) {
        // An image without a readable ISO 9660 directory can still carry a UDF one; if it has
        // neither, the list stays as it is and readPath reports an image without streams.
        if (IsUDFImage(imagePath))
            ListBlurayTracks(imagePath, list);
        return;
    }
    // Blu-ray authoring writes an ISO 9660 directory beside the UDF one, with short names
    // or none of the streams: without other audio there, the streams are read through UDF.
    const bool otherAudio =
        std::any_of(reader.Files.cbegin(), reader.Files.cend(), [](const TISOFile &f) {
            // Inner images and transport streams do not count as other audio. An image that shows
            // only ".m2ts" files here is therefore still tried as a Blu-ray first.
            const QString ext = lowerExtension(f.Name);
            return !f.IsDirectory && HasFileExtension(f.Name, AudioFileExtensions) &&
                   ext != u".iso" && ext != u".m2ts";
        });
    if (!otherAudio && IsUDFImage(imagePath)) {
        const size_t before = list.size();
        ListBlurayTracks(imagePath, list);
        if (list.size() > before)
            return;
    }

    // The volume label is preferred; the image's file name serves only when the label gives no
    // album.
    TArtistAlbumYear names = ParseArtistAlbumYear(reader.VolumeLabel);
    if (names.Album.isEmpty())
        names = ParseArtistAlbumYear(baseNameOf(imagePath));
    int count = 0;
    for (const TISOFile &f : std::as_const(reader.Files)) {
        if (f.IsDirectory || !HasFileExtension(f.Name, AudioFileExtensions) ||
            lowerExtension(f.Name) == u".iso")
            continue;
        TZRV_MP3_Track t;
        t.FilePath = imagePath;
        // The inner name behind the prefix identifies the entry within the image.
        // FindCueSourceTrack strips these four characters again to compare it with the name in a
        // cue sheet.
        t.FileType = u"ISO:"_s + f.Name;
        t.Title = baseNameOf(f.Name);
        t.No = ++count;
        t.Artist = names.Artist;
        t.Album = names.Album;
        if (names.Year > 0)
            t.Year = names.Year;
        list.push_back(std::move(t));
    }

    // Inner cue sheets are read into memory: a fixed temporary name would let two imports
    // (or another user) overwrite each other's sheet.
    for (const TISOFile &f : std::as_const(reader.Files)) {
        if (f.IsDirectory || lowerExtension(f.Name) != u".cue")
            continue;
        const QByteArray bytes = extractInner(reader, f, MaxInnerCueBytes);
        if (bytes.isEmpty())
            continue;
        const TCueSheet sheet = ParseCueSheetBytes(bytes);
        // A sheet with a single track divides nothing, so the search goes on with the next sheet.
        if (sheet.Tracks.size() <= 1)
            continue;
        // A separate list is needed, because the records being split are read while the new ones
        // are appended.
        TZRV_MP3_TrackList split;
        SplitByCueSheet(sheet, list, split);
        if (!split.empty()) {
            // The first sheet that yields tracks replaces the whole list, and no other sheet is
            // applied to the result.
            list = std::move(split);
            break;
        }
    }

    // One cover on the first record is enough, as the release takes its front picture from the
    // first track whose cover decodes. This runs after the split, so the cover lands on a record
    // that stays.
    if (list.empty() || !list.front().Cover.isEmpty())
        return;
    try {
        if (const TISOFile *cover = chooseImageCover(reader.Files)) {
            const QByteArray bytes = extractInner(reader, *cover, MaxInnerCoverBytes);
            if (!bytes.isEmpty() && TTags::PictureStreamType(bytes) != tpfUnknown)
                list.front().Cover = bytes;
        }
    } catch (...) {
        // A cover that cannot be had leaves the release without one.
        DebugLogCaught(QStringLiteral("[MP3 Scan] reading the cover of a disc image"));
    }
}

void ListSACDTracks(const QString &imagePath, TZRV_MP3_TrackList &list)
{
    TSACDReader reader;
    if (!reader.Open(imagePath))
        return;
    const TSACDAlbumInfo &album = reader.Album();
    const QList<TSACDTrackInfo> &tracks = reader.Tracks();
    for (const TSACDTrackInfo &s : tracks) {
        TZRV_MP3_Track t;
        t.FilePath = imagePath;
        t.FileType = u"SACD:"_s + QString::number(s.TrackNo);
        t.No = s.TrackNo;
        t.Title = s.Title.isEmpty() ? trackTitleNo(s.TrackNo) : s.Title;
        // A track without an artist of its own takes the album's, so a compilation keeps its
        // single artists.
        t.Artist = s.Artist.isEmpty() ? album.Artist : s.Artist;
        t.Album = album.Title;
        t.DurationSec = roundHalfEven(s.DurationSec);
        t.DiscNo = album.DiscNo;
        t.DiscCount = album.DiscCount;
        if (album.Year > 0)
            t.Year = album.Year;
        t.CatalogNo = album.CatalogNumber;
        t.Genre = album.Genre;
        t.TotalTracks = int(tracks.size());
        DebugLogFmt("[SACD] track %d: title=\"%s\" dur=%d blank=%d hidden=%d instr=%d", t.No,
                    qUtf8Printable(t.Title), t.DurationSec, 0, 0, 0);
        list.push_back(std::move(t));
    }
}

void ListDVDAudioTracks(const QString &imagePath, TZRV_MP3_TrackList &list)
{
    TDVDAReader reader;
    if (!reader.Open(imagePath))
        return;
    const TArtistAlbumYear names = ParseImageNames(imagePath);
    int position = 0;
    for (const TDVDATrack &d : std::as_const(reader.Tracks)) {
        TZRV_MP3_Track t;
        t.FilePath = imagePath;
        // The running position, not the track number, goes into the file type, so each entry stays
        // distinct even if numbers repeat on the disc.
        t.FileType = u"DVDA:"_s + QString::number(++position);
        t.No = d.TrackNo;
        t.Title = trackTitleNo(d.TrackNo);
        t.Artist = names.Artist;
        t.Album = names.Album;
        t.Year = names.Year;
        t.DurationSec = roundHalfEven(d.DurationSec);
        t.DiscNo = 1;
        t.DiscCount = 1;
        list.push_back(std::move(t));
    }
    DebugLogFmt("[DVDA] %d tracks listed from %s", int(list.size()),
                qUtf8Printable(fileNameOf(imagePath)));
}

void ListBlurayTracks(const QString &imagePath, TZRV_MP3_TrackList &list)
{
    TUDFReader reader;
    if (!reader.Open(imagePath))
        return;
    const TArtistAlbumYear names = ParseImageNames(imagePath);
    // The pointers lead into the reader's file list, so the reader must outlive them and its list
    // must not change. Sorting pointers also avoids copying the file records.
    QList<const TUDFFile *> streams;
    for (const TUDFFile &f : std::as_const(reader.Files))
        if (f.Path.startsWith(u"BDMV/STREAM/"_s, Qt::CaseInsensitive) &&
            f.Path.endsWith(u".m2ts"_s, Qt::CaseInsensitive))
            streams << &f;
    std::sort(streams.begin(), streams.end(), [](const TUDFFile *a, const TUDFFile *b) {
        return a->Path.compare(b->Path, Qt::CaseInsensitive) < 0;
    });
    int count = 0;
    for (const TUDFFile *f : std::as_const(streams)) {
        // OpenWindow takes one offset and one size, so only a stream lying in one unbroken piece
        // of the image can be read this way.
        if (f->Extents.size() != 1) {
            DebugLog(u"[BDISO] Skipping fragmented stream file: "_s + f->Path);
            continue;
        }
        TM2TSReader m2ts;
        // The order matters: duration and playability are asked only of a stream that opened.
        // Streams shorter than 30 seconds are left out, and track numbers count only those kept,
        // so no gaps arise.
        if (!m2ts.OpenWindow(imagePath, f->Extents.first().Offset, f->Size) || !m2ts.IsPlayable() ||
            m2ts.DurationSec() < 30)
            continue;
        TZRV_MP3_Track t;
        t.FilePath = imagePath;
        t.FileType = u"BDISO:"_s + f->Path;
        t.No = ++count;
        t.Title = trackTitleNo(count);
        t.Artist = names.Artist;
        t.Album = names.Album;
        t.Year = names.Year;
        t.DurationSec = roundHalfEven(m2ts.DurationSec());
        t.DiscNo = 1;
        t.DiscCount = 1;
        list.push_back(std::move(t));
    }
    DebugLogFmt("[BDISO] %d tracks listed from %s", int(list.size()),
                qUtf8Printable(fileNameOf(imagePath)));
}

const TZRV_MP3_Track *FindCueSourceTrack(const TZRV_MP3_TrackList &sources,
                                         const QString &cueFileName)
{
    // Looks for the source in three steps: the same name, else a record with the same extension
    // (the last one wins), else the only record there is. The middle step covers sheets whose
    // audio file was renamed.
    const QString cueExt = lowerExtension(cueFileName);
    const TZRV_MP3_Track *candidate = nullptr;
    for (const TZRV_MP3_Track &s : sources) {
        // For a track inside an image the inner name is compared; the path would only name the
        // image itself.
        const QString key = s.FileType.startsWith(u"ISO:"_s, Qt::CaseInsensitive)
                                ? s.FileType.mid(4)
                                : fileNameOf(s.FilePath);
        if (key.compare(cueFileName, Qt::CaseInsensitive) == 0)
            return &s;
        if (lowerExtension(key) == cueExt)
            candidate = &s;
    }
    if (candidate)
        return candidate;
    // With several records and no match the answer is null, and SplitByCueSheet passes over the
    // cue track instead of guessing.
    return sources.size() == 1 ? &sources.front() : nullptr;
}

void SplitByCueSheet(const TCueSheet &sheet, const TZRV_MP3_TrackList &sources,
                     TZRV_MP3_TrackList &result)
{
    // The sources and the result must be two different lists, because the source is used through a
    // pointer that an append to the same list could invalidate.
    for (qsizetype i = 0; i < sheet.Tracks.size(); ++i) {
        const TCueTrack &cue = sheet.Tracks.at(i);
        const TZRV_MP3_Track *source = FindCueSourceTrack(sources, cue.FileName);
        if (!source)
            continue;
        TZRV_MP3_Track t;
        t.No = cue.No;
        t.Title = cue.Title;
        // The most specific value wins: the cue track's own, then the sheet's, then the source
        // file's tag. Album, genre and year below follow the same idea without a track level.
        t.Artist = !cue.Artist.isEmpty()          ? cue.Artist
                   : !sheet.AlbumArtist.isEmpty() ? sheet.AlbumArtist
                                                  : source->Artist;
        t.Album = !sheet.AlbumTitle.isEmpty() ? sheet.AlbumTitle : source->Album;
        t.Genre = !sheet.Genre.isEmpty() ? sheet.Genre : source->Genre;
        t.Year = sheet.Year >= 1 ? sheet.Year : source->Year;
        t.FilePath = source->FilePath;
        t.Bitrate = source->Bitrate;
        t.DiscNo = source->DiscNo;
        t.DiscCount = source->DiscCount;
        t.ReleaseDate = source->ReleaseDate;
        t.EAN = source->EAN;
        t.ASIN = source->ASIN;
        t.lLabel = source->lLabel;
        t.CatalogNo = source->CatalogNo;
        t.Country = source->Country;
        t.DiscogsID = source->DiscogsID;
        t.MusicBrainzAlbumID = source->MusicBrainzAlbumID;
        t.Comments = source->Comments;
        t.Styles = source->Styles;
        t.Artists = source->Artists;
        t.Composer = source->Composer;
        t.Conductor = source->Conductor;
        t.TotalTracks = int(sheet.Tracks.size());
        t.IsRemix = containsRemix(t.Title);

        // A time beyond the file's end (or, when its play time is unknown, beyond any
        // recording's) is no place in the file: such a track is passed over.
        const double limit =
            source->DurationSec > 0 ? source->DurationSec + 1.0 : double(MaxCueTimeSec);
        // The limit has one second to spare because the source's duration is rounded to whole
        // seconds. A start that is not a number fails both comparisons and is refused too.
        const auto placeable = [limit](double sec) { return sec >= 0 && sec <= limit; };
        if (!placeable(cue.StartSec)) {
            ReportSkippedImportItem(
                u"%1, cue track %2"_s.arg(source->FilePath).arg(cue.No),
                u"the cue sheet starts the track at %1 seconds, beyond the end of the file"_s.arg(
                    cue.StartSec, 0, 'f', 0));
            continue;
        }
        const int start = roundHalfEven(cue.StartSec);
        int duration = 0;
        // A track ends where the next one in the same file begins: starts at 180 and 400 seconds
        // give 220. The last track of a file takes the rest, so one starting at 400 in a file of
        // 600 seconds gets 200.
        if (i + 1 < sheet.Tracks.size() &&
            sheet.Tracks.at(i + 1).FileName.compare(cue.FileName, Qt::CaseInsensitive) == 0 &&
            placeable(sheet.Tracks.at(i + 1).StartSec)) {
            duration = roundHalfEven(sheet.Tracks.at(i + 1).StartSec - cue.StartSec);
        } else {
            duration = source->DurationSec - start;
            // With the file's length unknown the rest comes out below one, and the average length
            // of the tracks before it stands in: the third track (i = 2) starting at 400 seconds
            // gets 200.
            if (duration < 1 && i > 0)
                duration = roundHalfEven(cue.StartSec / double(i));
        }
        // Starts that run backwards in the sheet would give a negative length; they give 0
        // instead.
        duration = std::max(0, duration);
        t.DurationSec = duration;
        const QString span =
            u':' + QString::number(start) + u':' + QString::number(start + duration);
        // Start and end seconds become part of the file type: "CUE:180:400" for a file, or
        // "ISO:album.flac:180:400" for an entry in an image, where the inner name has to be kept.
        t.FileType =
            source->FileType.startsWith(u"ISO:"_s, Qt::CaseInsensitive)
                ? source->FileType + span
                : u"CUE:"_s + QString::number(start) + u':' + QString::number(start + duration);
        if (i == 0)
            t.Cover = source->Cover;
        result.push_back(std::move(t));
    }
}

// --- releases -----------------------------------------------------------------------------

bool HasVariousArtists(const TZRV_MP3_TrackList &tracks)
{
    if (tracks.empty())
        return false;
    // Tracks without an artist do not count as different, so one untagged file does not turn an
    // album into a compilation. Names are compared exactly, case included.
    const QString &first = tracks.front().Artist;
    return std::any_of(tracks.begin() + 1, tracks.end(), [&first](const TZRV_MP3_Track &t) {
        return !t.Artist.isEmpty() && t.Artist != first;
    });
}

bool CoverNameMatches(const QString &path, const QString &word)
{
    // The word has to stand at the beginning or end of the name: "Album-Front.jpg" and
    // "front_1.jpg" match "front", but "my front page.jpg" does not.
    const QString base = baseNameOf(path).toLower();
    const QString w = word.toLower();
    return base == w || base.endsWith(w) || base.startsWith(w);
}

// Each named slot is filled once, by the first match in scan order. With "cover.jpg" and
// "folder.jpg" side by side, the second one lands among the other pictures.
void ClassifyCoverFileName(const QString &path, TFoundCovers &covers)
{
    const auto matches = [&path](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&path](const char *w) {
            return CoverNameMatches(path, QLatin1String(w));
        });
    };
    if (covers.Front.isEmpty() && matches({"front", "folder", "cover"}))
        covers.Front = path;
    else if (covers.Back.isEmpty() && matches({"back", "rear"}))
        covers.Back = path;
    else if (covers.Media.isEmpty() && matches({"cd", "media"}))
        covers.Media = path;
    else
        covers.Others << path;
}

void ScanCoverFolder(const QString &folder, TFoundCovers &covers)
{
    // Looks only at the folder's own files and adds to what earlier calls found, so the order of
    // the calls decides which folder fills a slot. Sorting the names makes the choice the same on
    // every run.
    QDir dir(folder);
    if (!dir.exists())
        return;
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    sortNames(names);
    const QString prefix = withDelimiter(folder);
    for (const QString &name : std::as_const(names))
        if (IsImageFile(name))
            ClassifyCoverFileName(prefix + name, covers);
}

TFoundCovers FindCoverFiles(const QString &folderIn)
{
    TFoundCovers covers;
    const QString folder = withDelimiter(folderIn);
    ScanCoverFolder(folder, covers);
    QStringList subfolders =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    sortNames(subfolders);
    // Linux names differ by case, so "Covers" is the cover folder as much as "covers" is.
    for (const QString &coverName : CoverFolderNames)
        for (const QString &sub : std::as_const(subfolders))
            if (sub.compare(coverName, Qt::CaseInsensitive) == 0)
                ScanCoverFolder(folder + sub, covers);
    // Other subfolders are searched only if no front picture has turned up so far. Disc folders
    // are left out, and so are the cover folders, whose pictures are listed already and would
    // otherwise appear twice.
    if (covers.Front.isEmpty()) {
        for (const QString &sub : std::as_const(subfolders)) {
            if (IsDiscFolder(sub) || CoverFolderNames.contains(sub, Qt::CaseInsensitive))
                continue;
            ScanCoverFolder(folder + sub, covers);
        }
    }
    // Any picture is better than no front. It is taken out of the others, so it is not added to
    // the release a second time.
    if (covers.Front.isEmpty() && !covers.Others.isEmpty())
        covers.Front = covers.Others.takeFirst();
    return covers;
}

bool LoadPictureFile(TCoverPicture &picture, const QString &path)
{
    const TBoundedFileRead read = ReadRegularFile(path, MaxPictureFileBytes);
    if (!read.ok()) {
        // A file that is simply not there is no news to the user; any other reason, such as its
        // size or kind, goes into the report.
        if (read.status != TBoundedFileRead::Missing)
            ReportSkippedImportItem(path, read.why);
        return false;
    }
    try {
        const TPictureCheck check = CheckPicture(read.bytes);
        if (check.Decodes) {
            picture.assignDecodableBytes(read.bytes, check.Format, check.Size);
            // Only the large front picture has its thumbnail handed over, as for the pictures
            // prepared ahead.
            if (picture.PictureType == cptFrontLarge)
                KeepThumbnailMadeAhead(read.bytes, check);
            return true;
        }
        // Bytes that do not decode leave an empty picture and a false result, and the caller then
        // adds nothing to the release.
        picture.clear();
    } catch (const std::exception &e) {
        DebugLog(u"[MP3 Scan] picture not loaded: "_s + path + u" - "_s +
                 QString::fromUtf8(e.what()));
    }
    return false;
}

TZRVImporterClass TZRVImporter_MP3s::Describe(TZRVImporterClass entry)
{
    // The texts are looked up each time they are asked for, not once when the entry is filled.
    entry.DisplayDesc = [] {
        return langOr("cSImporterMP3sDisplayDesc",
                      u"Import from MP3/FLAC/etc files stored on your computer."_s);
    };
    entry.SelectSourceDescription = [] {
        return langOr("cSImporterMP3sSelectSourceDescription",
                      u"Select the root folder where your digital music files are located."_s);
    };
    entry.Create = [] { return std::make_unique<TZRVImporter_MP3s>(); };
    return entry;
}

QString ReleaseFolderOf(const QString &firstFilePath)
{
    // Files in a disc folder belong to the album folder above it: "/m/Album/CD1/01.mp3" gives
    // "/m/Album/". The pool and the writer both use this function, so the comparison with the
    // prepared folder can hold.
    QString folder = folderOf(firstFilePath);
    if (IsDiscFolder(fileNameOf(folder)))
        folder = folderOf(folder);
    return withDelimiter(folder);
}

bool TZRVImporter_MP3s::CreateReleaseFromTracks(const TZRV_MP3_TrackList &tracks,
                                                const TReleaseAhead &ahead)
{
    if (tracks.empty())
        return false;
    const TZRV_MP3_Track &first = tracks.front();
    // A release without a name is not written, so nothing else of it is worth building.
    if (first.Album.isEmpty())
        return false;

    // Album-level fields come from the first track alone; the other tracks influence only the
    // artist, the disc count and the cover.
    TAlbumRelease release;
    release.setItems2(u"Artist"_s, HasVariousArtists(tracks)
                                       ? langOr("cSVariousArtists", u"Various Artists"_s)
                                       : first.Artist);
    release.setItems2(u"ReleaseName"_s, first.Album);
    release.setItems2(u"ReleaseYear"_s, QString::number(first.Year));
    // A date value, not text in the regional format, so the writer reads it back exactly.
    release.setItems2(u"ReleaseDate"_s,
                      first.ReleaseDate.isValid() ? QVariant(first.ReleaseDate) : QVariant());
    release.setItems2(u"CatalogNo"_s, first.CatalogNo);
    release.setItems2(u"Label"_s, first.lLabel);
    release.setItems2(u"Barcode"_s, first.EAN);
    release.setItems2(u"ASIN"_s, first.ASIN);
    release.setItems2(u"DiscogsID"_s, first.DiscogsID);
    release.setItems2(u"MusicBrainzID"_s, first.MusicBrainzAlbumID);
    release.setItems2(u"CountryCode"_s, first.Country);
    release.setItems2(u"Genre"_s, first.Genre);
    release.setItems2(u"Genres"_s, first.Styles);
    release.setItems2(u"Artists"_s, first.Artists);
    release.setItems2(u"DataProvider"_s, u"MP3 Scan"_s);
    release.setItems2(u"Quantity"_s, u"1"_s);
    release.setItems2(u"MediaType"_s, langOr("cSDigital", u"Digital"_s));
    const QString folder = ReleaseFolderOf(first.FilePath);
    release.setItems2(u"FolderPath"_s, folder);
    // The highest disc number counts, not the number of different discs: tracks on discs 1 and 3
    // give 3. Tracks without a disc number leave it at 1 or more.
    int discCount = 1;
    for (const TZRV_MP3_Track &t : tracks)
        discCount = std::max(discCount, t.DiscNo);
    release.setItems2(u"DiscCount"_s, discCount);

    bool embedded = false;
    for (const TZRV_MP3_Track &t : tracks) {
        if (t.Cover.isEmpty())
            continue;
        // Looks for a check already made by the pool. Sizes are compared first and then the data
        // pointers, which are equal when both arrays share their bytes, so a full comparison is
        // rarely needed.
        const auto checked =
            std::find_if(ahead.Covers.begin(), ahead.Covers.end(), [&t](const TCheckedPicture &c) {
                return c.Bytes.size() == t.Cover.size() &&
                       (c.Bytes.constData() == t.Cover.constData() || c.Bytes == t.Cover);
            });
        const TPictureCheck check =
            checked != ahead.Covers.end() ? checked->Check : CheckPicture(t.Cover);
        if (check.Decodes) {
            auto picture = std::make_unique<TCoverPicture>(cptFrontLarge);
            picture->assignDecodableBytes(t.Cover, check.Format, check.Size);
            // The writer makes the release's thumbnail of it; this one is ready.
            KeepThumbnailMadeAhead(t.Cover, check);
            release.addPicture(std::move(picture));
            embedded = true;
            // One embedded front cover is enough. Only when a picture does not decode does the
            // loop go on to the next track.
            break;
        }
        DebugLog(u"[MP3 Scan] embedded picture does not decode: "_s + t.FilePath);
    }

    if (MP3ScanFindCoversLocally) {
        // Prepared covers count only for the same folder. A disc image comes without any
        // preparation, so its folder is searched here.
        const TFoundCovers covers =
            ahead.Folder == folder ? ahead.FolderCovers : FindCoverFiles(folder);
        for (const auto &[type, path] : coverFilesToLoad(covers, embedded)) {
            auto picture = std::make_unique<TCoverPicture>(type);
            const auto read = ahead.CoverFiles.constFind(path);
            // No entry means the pool did not read the file or could not; it is tried here, on the
            // writing thread, where a failure can be reported.
            if (read == ahead.CoverFiles.cend()) {
                if (LoadPictureFile(*picture, path))
                    release.addPicture(std::move(picture));
            } else if (read->Check.Decodes) {
                picture->assignDecodableBytes(read->Bytes, read->Check.Format, read->Check.Size);
                if (type == cptFrontLarge)
                    KeepThumbnailMadeAhead(read->Bytes, read->Check);
                release.addPicture(std::move(picture));
            }
        }
    }

    for (const TZRV_MP3_Track &t : tracks) {
        TAlbumTrack a;
        a.TrackNo = t.No;
        a.TrackName = t.Title;
        a.TrackArtist = t.Artist;
        a.TrackGenre = t.Genre;
        a.DurationSec = t.DurationSec;
        // An unknown disc number or count is stored as 1, so that each track belongs to a disc.
        a.DiscNo = t.DiscNo == 0 ? 1 : t.DiscNo;
        a.DiscCount = t.DiscCount == 0 ? 1 : t.DiscCount;
        a.BPM = t.BPM;
        a.Bitrate = t.Bitrate;
        a.Lyrics = t.Lyrics;
        a.Comments = t.Comments;
        a.Filepath = t.FilePath;
        a.Filetype = t.FileType;
        a.Side = t.Side;
        a.Composer = t.Composer;
        a.Composition = t.Composition;
        a.Conductor = t.Conductor;
        a.Orchestra = t.Orchestra;
        a.Chorus = t.Chorus;
        a.IsRemix = t.IsRemix;
        a.IsBlank = t.IsBlank;
        a.IsHidden = t.IsHidden;
        a.IsInstrumental = t.IsInstrumental;
        release.Tracks << a;
    }
    return SyncAddAlbumReleaseToDB(&release, true);
}

void TZRVImporter_MP3s::Import()
{
    // Releases are committed together a few times a second: a disk flush per release would
    // make the flushes, not the reading, the cost of a large import. Each release keeps its
    // own savepoint, so a failed one is rolled back alone and a killed run leaves whole
    // releases only. The batch takes the write lock when it starts, so another program's
    // write makes it wait instead of failing half-way.
    bool batchOpen = false;
    QElapsedTimer batchAge;
    const auto write = [&](const TZRV_MP3_TrackList &tracks, const TReleaseAhead &ahead) {
        // A release that will be refused anyway must not open a transaction and with it take the
        // write lock.
        if (tracks.empty() || tracks.front().Album.isEmpty())
            return CreateReleaseFromTracks(tracks, ahead);
        if (!batchOpen) {
            QString why;
            // A failed start costs only this release. The batch stays closed, so the next release
            // tries to open one again.
            if (!SyncStartTransaction(&why)) {
                const TZRV_MP3_Track &first = tracks.front();
                DoOnReleaseFailed(first.Artist.isEmpty() ? first.Album
                                                         : first.Artist + u" - "_s + first.Album,
                                  why);
                return false;
            }
            batchOpen = true;
            batchAge.start();
        }
        return CreateReleaseFromTracks(tracks, ahead);
    };
    const auto endBatch = [&] {
        if (batchOpen) {
            // Cleared before the commit: if the commit throws, the guard below finds no open batch
            // and does not commit a second time.
            batchOpen = false;
            SyncCommitTransaction();
        }
    };
    // Also before waiting for a slow file, so written releases never wait long uncommitted.
    const auto endOldBatch = [&] {
        if (batchOpen && batchAge.elapsed() >= CommitEveryMs)
            endBatch();
    };
    // Runs on every way out, also while an exception passes through, so nothing may be thrown from
    // here. The reader is declared later and thus destroyed first, which stops the pool before
    // this last commit.
    const auto keepWritten = qScopeGuard([&] {
        // An error that ends the run keeps the releases written before it.
        try {
            endBatch();
        } catch (...) {
            DebugLog(u"[MP3 Scan] the last releases could not be committed"_s);
        }
    });

    TFolderScanReport scanReport;
    TFileGroups groups = GroupFilesByFolder(InputPath, AudioFileExtensions, &scanReport);
    for (const auto &[item, reason] : std::as_const(scanReport.Skipped))
        DoOnItemSkipped(item, reason);
    // Must come before the reader is built, which numbers the files and groups as they stand; from
    // then on the groups may not change.
    MergeDiscFolderGroups(groups);
    int filesFound = 0;
    for (const QStringList &g : std::as_const(groups))
        filesFound += int(g.size());
    // The thread that writes the releases is the one that cannot be spread: it keeps a
    // core to itself.
    const int threads =
        FReaderThreads > 0 ? FReaderThreads : std::max(1, QThread::idealThreadCount() - 1);
    ReadAhead reader(groups, threads);

    int handled = 0;
    // Counts files over all groups, as the reader does. It has to advance once for each path,
    // failed ones too, or results would be matched with the wrong files.
    qsizetype next = 0;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        // Asked between folders only, so a folder that was begun is written whole. The releases
        // written so far are committed after the loop, and the reader's destructor cancels the
        // rest.
        if (Terminated())
            break;
        const QStringList &group = groups.at(g);
        TZRV_MP3_TrackList records;
        for (const QString &path : group) {
            endOldBatch();
            FileRead read = reader.take(next++);
            QString text;
            if (read.isImage) {
                if (!read.error.isEmpty()) {
                    DebugLog(u"ProcessISO error: "_s + path + u" - "_s + read.error);
                    if (read.tracks.empty())
                        DoOnItemSkipped(path, read.error);
                }
                // An image is written at once as a release of its own, so it precedes the release
                // made from the other files of its folder.
                write(read.tracks, {});
                text = fileNameOf(path);
            } else {
                if (!read.error.isEmpty()) {
                    DebugLog(u"ProcessFile error: "_s + path + u" - "_s + read.error);
                    // Passed over, and said so in the run's summary.
                    if (read.tracks.empty())
                        DoOnItemSkipped(path, read.error);
                }
                if (!read.tracks.empty()) {
                    TZRV_MP3_Track &t = read.tracks.front();
                    // The folder name supplies the disc number only where the tags give none;
                    // after a merge this is what tells apart the tracks of "CD1" and "CD2".
                    if (t.DiscNo == 0) {
                        const int disc = DiscNumberFromFolderName(fileNameOf(folderOf(path)));
                        if (disc > 0)
                            t.DiscNo = disc;
                    }
                    // Composed before the record is moved into the list, which leaves its texts
                    // unspecified.
                    text = t.Artist + u" - "_s + t.Album + u" - "_s + t.Title;
                    records.push_back(std::move(t));
                } else {
                    text = fileNameOf(path);
                }
            }
            DoOnProgress(++handled, filesFound, false, text);
        }
        const GroupAhead ahead = reader.takeAhead(g);
        if (!records.empty()) {
            const QString &first = records.front().FilePath;
            // Both sides mean the first file that gave a track, so the prepared sheet normally
            // fits. An empty prepared sheet is an answer too, namely that none was found.
            const QString cue = ahead.cueFor == first ? ahead.cue : FindCueFile(first);
            if (!cue.isEmpty()) {
                // A sheet that cannot be read costs its folder, not the rest of the run.
                std::optional<TCueSheet> sheet;
                try {
                    sheet = ParseCueSheet(cue);
                } catch (const std::exception &e) {
                    DoOnReleaseFailed(folderOf(records.front().FilePath),
                                      QString::fromUtf8(e.what()));
                    // Moving on to the next folder keeps the count right, as all files of this one
                    // have been taken already.
                    continue;
                }
                if (sheet->Tracks.size() > 1) {
                    TZRV_MP3_TrackList split;
                    SplitByCueSheet(*sheet, records, split);
                    // If no cue track could be placed, the files stay as whole tracks, so the
                    // folder still gives a release.
                    if (!split.empty())
                        records = std::move(split);
                }
            }
        }
        write(records, ahead.release);
        endOldBatch();
    }
    // The commit has to come before the totals are reported, so that the numbers stand for stored
    // releases.
    endBatch();
    // Counted as stored only once committed: releases and their tracks, not files found.
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
