/*
 * Decides whether the online services catalogue needs renewing and, when it does, fetches a zip
 * package from the configured server and moves its files into the services folder.
 * IsServicesUpdateDue is the start-up test; TServicesUpdateJob::run then goes from the version
 * check through the download into a temporary file to ExtractServicesPackage. The registry values
 * "ServicesVer" and "Last Updated" link one run to the next: a run writes them and the later
 * checks read them. Within a run, the pointer to the current request is shared with cancel(), so
 * it is set and cleared under a lock.
 */
#include "online/uServicesUpdater.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uDownloader.h"
#include "core/uFileUtils.h"
#include "core/uRegistry.h"
#include "online/uInfoGrabber.h"
#include "online/uServicesArchiveModule.h"
#include "platform/modules/ProgramModule.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int kMaxAttempts = 3;
// Both paths start with a slash because ServicesUpdateServer strips the trailing ones from the
// address they are appended to.
const QString kVersionPath = QStringLiteral("/zorvane/Services.ver");
const QString kPackagePath = QStringLiteral("/zorvane/Services.zip");
// The package is a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kMaxPackageSize = 32 * 1024 * 1024;
// The name under which the program reads the services catalogue.
const QString kCatalogueName = QStringLiteral("infograbber.xml");

// A name inside the package that stays inside the folder it is unpacked to.
bool isSafeEntryName(const QString &name)
{
    // A leading slash must be refused because QDir::filePath returns an absolute name unchanged,
    // which would drop the staging folder from the path.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name.contains(QChar(0)))
        return false;
    // Refuses drive-style names such as "C:x".
    if (name.size() >= 2 && name[1] == QLatin1Char(':'))
        return false;
    // Whole parts are compared, so "a..b.xml" passes while "a/../b.xml" does not. Skipping empty
    // parts lets a folder entry such as "styles/" count as the single part "styles".
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return !parts.isEmpty();
}

// libzip lives in a module loaded on the first unpacking.
struct ArchiveFunctions {
    ServicesArchiveOpenFn open = nullptr;
    ServicesArchiveCloseFn close = nullptr;
    ServicesArchiveCountFn count = nullptr;
    ServicesArchiveNameFn name = nullptr;
    ServicesArchiveOpenEntryFn openEntry = nullptr;
    ServicesArchiveReadFn read = nullptr;
    ServicesArchiveCloseEntryFn closeEntry = nullptr;
    QString error; // why the functions are missing
};

// Resolves the module's functions by name. When the module cannot be loaded, all pointers stay
// null and error says why, so a caller has to test one of them before use.
ArchiveFunctions archiveFunctions()
{
    const platform::ProgramModule &module = platform::LoadProgramModule(
        QStringLiteral("libzrv_zip.so"),
        {kServicesArchiveOpenSymbol, kServicesArchiveCloseSymbol, kServicesArchiveCountSymbol,
         kServicesArchiveNameSymbol, kServicesArchiveOpenEntrySymbol, kServicesArchiveReadSymbol,
         kServicesArchiveCloseEntrySymbol});
    ArchiveFunctions f;
    f.error = module.error;
    if (!module.loaded())
        return f;
    // The indexes are positions in the symbol list passed to LoadProgramModule above. A symbol
    // inserted there shifts the ones after it, and the casts would then give a pointer the wrong
    // signature.
    f.open = module.function<ServicesArchiveOpenFn>(0);
    f.close = module.function<ServicesArchiveCloseFn>(1);
    f.count = module.function<ServicesArchiveCountFn>(2);
    f.name = module.function<ServicesArchiveNameFn>(3);
    f.openEntry = module.function<ServicesArchiveOpenEntryFn>(4);
    f.read = module.function<ServicesArchiveReadFn>(5);
    f.closeEntry = module.function<ServicesArchiveCloseEntryFn>(6);
    return f;
}

// The close function is known only once the module is loaded, so the deleter carries it as a
// pointer. unique_ptr does not call the deleter for a null archive.
struct ArchiveCloser {
    ServicesArchiveCloseFn close;
    void operator()(ServicesArchive *archive) const { close(archive); }
};
struct EntryCloser {
    ServicesArchiveCloseEntryFn close;
    void operator()(ServicesArchiveEntry *entry) const { close(entry); }
};

// Returns false in every case, so that callers can log, report and leave in one return statement;
// error may be null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    DebugLog(QStringLiteral("[Services] ") + text);
    return false;
}

} // namespace

QString ServicesUpdateServer()
{
    QString server = RegistryReadString(HKEY_CURRENT_USER, AppRegKey,
                                        QString::fromLatin1(kServicesUpdateServerValue), QString())
                         .trimmed();
    // Removes all trailing slashes, so "host//" becomes "host". An address of slashes alone ends
    // up empty, which means no server.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return server;
}

bool IsServicesUpdateDue(const QDateTime &now)
{
    if (ServicesUpdateServer().isEmpty())
        return false;
    // Tested before "Auto Update", so a missing catalogue is fetched even when automatic updates
    // are switched off.
    if (!QFileInfo::exists(InfoGrabberFile))
        return true;
    if (!RegistryReadBool(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Auto Update"), true))
        return false;
    // The clamp keeps the stored number a valid index into kDays, whatever the registry holds.
    const int interval = std::clamp(RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey,
                                                        QStringLiteral("Auto Update Interval"), 0),
                                    0, 3);
    if (!RegistryValueExists(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated")))
        return true;
    const QDateTime last = RegistryReadDateTime(HKEY_CURRENT_USER, AppRegKey,
                                                QStringLiteral("Last Updated"), QDateTime());
    // Interval 0 means an update at each start; an unreadable date counts as never updated.
    if (interval == 0 || !last.isValid())
        return true;
    static constexpr int kDays[] = {0, 3, 7, 30};
    // Whole days: a part of a day does not count.
    const qint64 days = last.secsTo(now) / 86400;
    // With interval 2 the limit is 7 days: after 6 days and 23 hours, 601200 / 86400 gives 6 and
    // no update is due yet.
    return days >= kDays[interval];
}

namespace {

// The services catalogue as the program will read it at its next start: XML whose
// services list holds at least one service. Empty when it is one, else why not.
QString servicesCatalogueProblem(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("it cannot be read");
    // Parsed here first because ParseFile just leaves the catalogue empty for broken XML; this
    // pass supplies the line and message for the log.
    QDomDocument document;
    QString message;
    int line = 0;
    if (!document.setContent(file.readAll(), &message, &line))
        return QStringLiteral("it is not XML (line %1: %2)").arg(line).arg(message);
    // A local catalogue takes the trial parse, so the one behind InfoGrabber() that the program is
    // using is not touched.
    TInfoGrabber catalogue;
    catalogue.ParseFile(path);
    if (catalogue.InfoGrabberServices.Count() == 0)
        return QStringLiteral("it lists no services");
    return {};
}

} // namespace

bool ExtractServicesPackage(const QString &zipPath, const QString &folder, QString *error,
                            qint64 maxTotalSize, int maxEntries)
{
    const ArchiveFunctions zip = archiveFunctions();
    if (!zip.open)
        return fail(error, QStringLiteral("cannot unpack %1: %2").arg(zipPath, zip.error));
    ServicesArchive *opened = nullptr;
    const int openResult =
        zip.open(kServicesArchiveModuleVersion, QFile::encodeName(zipPath).constData(), &opened);
    if (openResult < 0)
        return fail(
            error,
            QStringLiteral("cannot unpack %1: the zip module is of another version").arg(zipPath));
    // Only a result of 1 hands over an archive; for 0 the pointer is left null and the next test
    // reports the file. The archive is declared before the loop's entries, so it is closed after
    // them, as the module requires.
    std::unique_ptr<ServicesArchive, ArchiveCloser> archive(openResult == 1 ? opened : nullptr,
                                                            ArchiveCloser{zip.close});
    if (!archive)
        return fail(error, QStringLiteral("not a zip archive: %1").arg(zipPath));

    QDir target(folder);
    if (!target.exists() && !QDir().mkpath(folder))
        return fail(error, QStringLiteral("cannot create %1").arg(folder));
    // The staging folder sits beside the services folder, on the same file
    // system, so that moving a file into place is a rename.
    QTemporaryDir staging(QFileInfo(QDir::cleanPath(folder)).absolutePath() +
                          QStringLiteral("/.services-XXXXXX"));
    // From here on, an early return also deletes whatever was unpacked, through the destructor of
    // QTemporaryDir.
    if (!staging.isValid())
        return fail(error, QStringLiteral("cannot create a staging folder beside %1").arg(folder));

    const std::int64_t count = zip.count(archive.get());
    if (count > maxEntries)
        return fail(error, QStringLiteral("the package holds %1 entries, more than the %2 a "
                                          "services package may hold")
                               .arg(count)
                               .arg(maxEntries));
    // Relative names of the extracted files, in archive order; folder entries are not listed. The
    // check of the catalogue and the final move work from this list.
    QStringList files;
    qint64 total = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const char *entryName = zip.name(archive.get(), i);
        if (!entryName)
            return fail(error, QStringLiteral("unreadable entry %1 in %2").arg(i).arg(zipPath));
        const QString name = QString::fromUtf8(entryName);
        if (!isSafeEntryName(name))
            return fail(error,
                        QStringLiteral("refused entry \"%1\": it would leave the services folder")
                            .arg(name));
        const QString path = staging.filePath(name);
        // A folder entry is only created in the staging folder. The move below makes the folders
        // that the files need.
        if (name.endsWith(QLatin1Char('/'))) {
            if (!QDir().mkpath(path))
                return fail(error, QStringLiteral("cannot create %1").arg(path));
            continue;
        }
        // An archive may hold "a/b.xml" without an entry for "a/", so the parent folder is made
        // for each file.
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::unique_ptr<ServicesArchiveEntry, EntryCloser> entry(zip.openEntry(archive.get(), i),
                                                                 EntryCloser{zip.closeEntry});
        if (!entry)
            return fail(error, QStringLiteral("cannot read entry \"%1\"").arg(name));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return fail(error, QStringLiteral("cannot write %1").arg(path));
        char buffer[64 * 1024];
        for (;;) {
            const std::int64_t n = zip.read(entry.get(), buffer, sizeof buffer);
            if (n < 0)
                return fail(error, QStringLiteral("broken entry \"%1\"").arg(name));
            if (n == 0)
                break;
            // Counts the bytes really unpacked, over all entries together, and checks before
            // writing. With the default limit of 67108864 bytes, 1024 full buffers of 65536 are
            // still accepted and one more byte ends the extraction.
            total += n;
            if (total > maxTotalSize)
                return fail(
                    error,
                    QStringLiteral("the package unpacks to more than %1 bytes").arg(maxTotalSize));
            if (out.write(buffer, n) != n)
                return fail(error, QStringLiteral("cannot write %1").arg(path));
        }
        // QFile buffers its writes, so a full disk may show only here. Without this test a
        // truncated file could be moved into place.
        if (!out.flush())
            return fail(error, QStringLiteral("cannot write %1").arg(path));
        files << name;
    }

    // Only a top-level entry with exactly this name is checked; a package without a catalogue,
    // holding stylesheets alone, is accepted.
    if (files.contains(kCatalogueName)) {
        const QString problem = servicesCatalogueProblem(staging.filePath(kCatalogueName));
        if (!problem.isEmpty())
            return fail(error, QStringLiteral("the package's services catalogue %1 was not "
                                              "installed: %2")
                                   .arg(kCatalogueName, problem));
    }

    // Every entry is out: move them into place.
    for (const QString &name : std::as_const(files)) {
        const QString from = staging.filePath(name);
        const QString to = target.filePath(name);
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::rename does not overwrite an existing file, so the old one has to go first.
        if (QFileInfo::exists(to) && !QFile::remove(to))
            return fail(error, QStringLiteral("cannot replace %1").arg(to));
        if (!QFile::rename(from, to))
            return fail(error, QStringLiteral("cannot move %1 into place").arg(to));
    }
    return true;
}

TServicesUpdateJob::TServicesUpdateJob(QString server, bool checkVersions, QString servicesFolder,
                                       QString servicesFile)
    : FServer(std::move(server)), FCheckVersions(checkVersions),
      FServicesFolder(std::move(servicesFolder)), FServicesFile(std::move(servicesFile))
{
}

TServicesUpdateJob::~TServicesUpdateJob() = default;

// The flag is set before the lock is taken, so a worker that has not yet published its request
// finds it set. Holding the lock keeps the downloader alive during the abort, because the worker
// needs the same lock to clear FDownloader before destroying the object.
void TServicesUpdateJob::cancel()
{
    FTerminating = true;
    QMutexLocker lock(&FDownloaderLock);
    if (FDownloader)
        FDownloader->AbortDownload();
}

// Returns true when the package should be downloaded. A failed request or an answer that is not a
// number also gives true, so only a readable version that is not newer stops the update.
bool TServicesUpdateJob::CheckVersions()
{
    auto downloader = CreateDownloader(nullptr);
    if (!downloader)
        return true;
    const QString url = FServer + kVersionPath;
    DebugLogFmt("Checking %s", qUtf8Printable(url));
    downloader->setURL(url);
    downloader->setAgent(ProgramUserAgent());
    // The answer is a single number, so a small limit is enough.
    downloader->MaxAnswerSize = 4096;
    {
        QMutexLocker lock(&FDownloaderLock);
        FDownloader = downloader.get();
    }
    QStringList lines;
    const bool ok = downloader->DownloadAsTStrings(lines, 65001);
    {
        QMutexLocker lock(&FDownloaderLock);
        FDownloader = nullptr;
    }
    bool isNumber = false;
    // The whole answer has to be one integer: "12" followed by a line break gives 12, while two
    // lines of numbers fail the conversion.
    const int web = lines.join(QLatin1Char('\n')).trimmed().toInt(&isNumber);
    if (!ok || !isNumber)
        return true;
    // The default of -1 makes a version that was never stored older than any version from 0
    // upwards.
    const int local =
        RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"), -1);
    DebugLogFmt("Services.ver == %d", web);
    DebugLogFmt("Services.local == %d", local);
    if (local < web) {
        // Kept for run(), which stores it only after the package has been unpacked.
        FVersionWeb = web;
        return true;
    }
    return false;
}

bool TServicesUpdateJob::DownloadPackage(const QString &tempFile)
{
    auto downloader = CreateDownloader(nullptr);
    if (!downloader)
        return false;
    downloader->setURL(FServer + kPackagePath);
    downloader->setAgent(ProgramUserAgent());
    downloader->setFilename(tempFile);
    downloader->MaxAnswerSize = kMaxPackageSize;
    downloader->OnProgressEvent = [this](TDownloader *, const QString &, qint64 dataSize,
                                         qint64 bytesRead, int, int, int, float, QIODevice *) {
        if (!FTerminating)
            emit progress(bytesRead, dataSize);
    };
    downloader->OnDownloaderErrorEvent = [this](TDownloader *, TDownloaderErrorType type, int,
                                                const QString &text) {
        // An abort comes from cancel() and is not worth an error line.
        if (!FTerminating && type != TDownloaderErrorType::detAbort)
            DebugLog(QStringLiteral("TServiceUpdaterForm.OnError ") + text);
    };
    {
        QMutexLocker lock(&FDownloaderLock);
        FDownloader = downloader.get();
    }
    // The flag is read after FDownloader is published: a cancel() that came earlier found no
    // request to abort, and is noticed here.
    const bool ok = !FTerminating && downloader->DownloadBinary(false);
    // The lock is declared after the downloader and so is released before the downloader is
    // destroyed; by then FDownloader is null.
    QMutexLocker lock(&FDownloaderLock);
    FDownloader = nullptr;
    return ok;
}

void TServicesUpdateJob::run()
{
    // The order of the tests matters: with the services file missing, the version is not asked for
    // and the package is fetched regardless of "ServicesVer".
    if (QFileInfo::exists(FServicesFile) && FCheckVersions && !CheckVersions()) {
        FResult = surNoUpdates;
        // Finding nothing new also counts as an update for the interval, so the next automatic
        // check waits its full number of days.
        RegistryWriteDateTime(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated"),
                              QDateTime::currentDateTime());
        emit finished(FResult);
        return;
    }
    const QString tempFile = GetUniqueTempFileName(QStringLiteral(".tmp"));
    bool downloaded = false;
    while (!FTerminating && FAttempt < kMaxAttempts && !downloaded) {
        ++FAttempt;
        downloaded = DownloadPackage(tempFile);
    }
    // Tested before the download result, so a package that arrived just as the job was cancelled
    // is not installed. Once unpacking has begun, cancel() no longer changes the outcome.
    if (FTerminating) {
        FResult = surTerminated;
    } else if (!downloaded) {
        FResult = surFailed;
    } else {
        QString error;
        if (ExtractServicesPackage(tempFile, FServicesFolder, &error)) {
            // FVersionWeb is still 0 when no newer version was read in this run; any positive
            // server version then counts as newer at the next check.
            RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("ServicesVer"),
                                 FVersionWeb);
            // Written on success only: a failed run leaves the old date, so the interval does not
            // start again.
            RegistryWriteDateTime(HKEY_CURRENT_USER, AppRegKey, QStringLiteral("Last Updated"),
                                  QDateTime::currentDateTime());
            FResult = surOK;
        } else {
            DebugLogFmt("Failed to move file from \"%s\" to \"%s\": %s", qUtf8Printable(tempFile),
                        qUtf8Printable(FServicesFile), qUtf8Printable(error));
            FResult = surFailedToCopy;
        }
    }
    // Removed on each path that reached the download, before listeners hear of the end.
    QFile::remove(tempFile);
    emit finished(FResult);
}
