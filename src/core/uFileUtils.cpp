/*
 * Finds the program's folders, takes paths apart, and creates, copies, deletes and reads files.
 * Paths are split at "/" only; the application, language and temporary folders come back with a
 * trailing slash, the special folders without one. Failure is mostly told by an empty or false
 * result, while CreateEmptyFile throws and the bounded reader returns a status with a reason. Both
 * ways of opening a regular file share openRegular, which checks the opened descriptor before
 * anything is read.
 */
#include "core/uFileUtils.h"

#include "core/uDebug.h"
#include "platform/codepage/CodePage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The extension as the platform's extract routine finds it: from the last dot of the file
// name part, dot included; empty when the name has no dot.
QString extractFileExt(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder: "/a.b/c" has its dot at 2 and its slash at
    // 4, so there is no extension.
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot);
}

QString extractFileName(const QString &path)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole text is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString AddPathDelimiter(const QString &path)
{
    // An empty path becomes "/", the root, which is why GetTempFolder and GetUniqueTempFileName
    // test for an empty folder themselves.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString GetSpecialFolder(QStandardPaths::StandardLocation folder, bool create)
{
    QString path = QStandardPaths::writableLocation(folder);
    if (path.isEmpty())
        return {};
    // The size test keeps the root folder "/" from being cut down to an empty text.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (create)
        QDir().mkpath(path);
    return path;
}

QString GetAppDataFolder()
{
    return GetSpecialFolder(QStandardPaths::GenericDataLocation, true);
}

QString FormatFileSize(quint64 size)
{
    const QLocale locale;
    constexpr quint64 kb = 1024;
    constexpr quint64 mb = kb * 1024;
    constexpr quint64 gb = mb * 1024;
    constexpr quint64 tb = gb * 1024;
    auto format = [&](quint64 unit, const char *suffix) {
        return locale.toString(double(size) / double(unit), 'f', 1) + QLatin1String(suffix);
    };
    // Largest unit first, so the first match is the right one: 1536 fails down to KB and gives 1.5
    // KB, with the decimal sign of the locale; 1023 stays a plain byte count.
    if (size >= tb)
        return format(tb, " TB");
    if (size >= gb)
        return format(gb, " GB");
    if (size >= mb)
        return format(mb, " MB");
    if (size >= kb)
        return format(kb, " KB");
    return QString::number(size) + QStringLiteral(" bytes");
}

bool DeleteFileIfExists(const QString &fileName)
{
    const QFileInfo info(fileName);
    // exists() follows links, so a link whose target is gone counts as missing; the second test
    // still lets such a link be deleted.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (info.isDir())
        return false;
    return QFile::remove(fileName);
}

bool CopyFileChecked(const QString &source, const QString &target)
{
    if (!QFileInfo(source).isFile())
        return false;
    // Two spellings or links may name one file. Without this test the removal below would delete
    // the source before it is copied.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return QFileInfo::exists(target);
    // QFile::copy does not overwrite, so an existing target has to go first.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    return QFile::copy(source, target) && QFileInfo::exists(target);
}

QString ForceFolder(const QString &folder)
{
    // mkdir makes one level only, so the parent folder must already exist.
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    return AddPathDelimiter(folder);
}

QString GetAppFolder()
{
    return AddPathDelimiter(QCoreApplication::applicationDirPath());
}

QString ExtractFileNameWithoutExt(const QString &path)
{
    return extractFileName(StripFileExt(path));
}

QStringList GetFilesInFolder(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    // The entries are bare names in no particular order, without the folder in front.
    return dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

TFileVersionParts GetFileVersionParts(const QString &moduleFileName)
{
    TFileVersionParts result;
    const QFileInfo module(moduleFileName);
    const QFileInfo self(QCoreApplication::applicationFilePath());
    // Only the running program's own version is known; another module or a missing file gets the
    // untouched record. Canonical paths let a link to the program match as well.
    if (!module.exists() || module.canonicalFilePath() != self.canonicalFilePath())
        return result;
    const QStringList numbers = QStringLiteral(ZRV_VERSION).split(QLatin1Char('.'));
    // Missing or non-numeric parts count as 0 and parts after the fourth are dropped: 0.1.0 gives
    // 0.1.0.0.
    for (int i = 0; i < 4; ++i)
        result.Parts[i] = i < numbers.size() ? numbers[i].toInt() : 0;
    result.Text = QStringLiteral("%1.%2.%3.%4")
                      .arg(result.Parts[0])
                      .arg(result.Parts[1])
                      .arg(result.Parts[2])
                      .arg(result.Parts[3]);
    return result;
}

QString GetFileVersionStr(const QString &moduleFileName)
{
    return GetFileVersionParts(moduleFileName).Text;
}

QString GetLangFolder()
{
    return GetAppFolder() + QStringLiteral("Lang/");
}

QString GetTempFolder()
{
    const QString path = QDir::tempPath();
    if (path.isEmpty())
        return {};
    // Links in the path are resolved; the canonical path is empty for a folder that does not
    // exist, and then the plain path serves.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return AddPathDelimiter(canonical.isEmpty() ? path : canonical);
}

// On success the file exists, empty and closed, and the caller has to remove it. The extension is
// appended as given, so it must bring its own dot.
QString GetUniqueTempFileName(const QString &extension, const QString &folder)
{
    QString dir = folder.isEmpty() ? GetTempFolder() : AddPathDelimiter(folder);
    if (dir.isEmpty())
        return {};
    QDir().mkpath(dir);
    // Taking the name by creating the file exclusively leaves no gap between the check
    // and the use in which another process could take it.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString id = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
        const QString path = dir + id + extension;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        // When nothing holds the name, the failure has another cause, such as a folder without
        // write permission, and further names would fail too. A dangling link does hold the name,
        // though exists() denies it, so the loop tries again.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            DebugLog(QStringLiteral("[Files] cannot create a temporary file in %1: %2")
                         .arg(dir, file.errorString()));
            return {};
        }
    }
    return {};
}

QString StripFileExt(const QString &path)
{
    const QString ext = extractFileExt(path);
    if (ext.isEmpty())
        return path;
    // Only the file name loses the extension: a folder whose name holds the same text
    // stays as it is, or the result would name another file.
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    QString name = path.mid(nameStart);
    // For "a.b." the extension is "." alone; the removal by text below would take both dots and
    // give "ab", while chop leaves "a.b".
    if (ext.size() == 1)
        name.chop(1); // a bare trailing dot
    else
        name.remove(ext, Qt::CaseSensitive);
    return path.left(nameStart) + name;
}

void ShellOpen(const QString &fileNameOrUrl)
{
    QUrl url = QUrl::fromUserInput(fileNameOrUrl, QDir::currentPath(), QUrl::AssumeLocalFile);
    // An existing file takes precedence over whatever address the text was parsed as; a relative
    // name is resolved against the current folder.
    if (QFileInfo::exists(fileNameOrUrl))
        url = QUrl::fromLocalFile(QFileInfo(fileNameOrUrl).absoluteFilePath());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void CreateEmptyFile(const QString &fileName)
{
    QFile file(fileName);
    // Content already in the file is lost. The destructor closes it on return.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot create file " + fileName.toStdString() + ": " +
                                 file.errorString().toStdString());
}

QString ReadTextFile(const QString &fileName, std::optional<int> codePage)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QString text;
    // A byte order mark decides the encoding even when the caller names a code page; the code page
    // counts only for files without a mark.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        text = decoder(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = codePage ? platform::decodeCodePage(*codePage, bytes)
                        : platform::decodeSystemCodePage(bytes);
    }
    // Lines end at CR LF, CR or LF; each one is ended again with CR LF.
    QString result;
    // The extra sixteenth leaves room for line ends that grow from one character to two; it is an
    // estimate, and the text still grows past it when needed.
    result.reserve(text.size() + text.size() / 16);
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            result.append(QStringView(text).mid(start, i - start));
            result.append(QStringLiteral("\r\n"));
            // The LF of a CR LF pair is skipped, or each pair would add an empty line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // A last line without an end gets one: "a\nb" becomes "a\r\nb\r\n". A text that already ends
    // with a line end gains nothing, and an empty one stays empty.
    if (start < n) {
        result.append(QStringView(text).mid(start));
        result.append(QStringLiteral("\r\n"));
    }
    return result;
}

// Replaces %NAME% with the variable's value in one pass; inserted values are not scanned again.
// With HOME set to /home/u and b not set, "a%b%HOME%" first keeps "a%b", then expands from the
// second percent sign and gives "a%b/home/u".
QString ExpandEnvStrings(const QString &text)
{
    constexpr qsizetype kMaxExpanded = 32767;
    QString result;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('%'), i);
        if (open < 0) {
            result.append(QStringView(text).mid(i));
            break;
        }
        const qsizetype close = text.indexOf(QLatin1Char('%'), open + 1);
        if (close < 0) {
            result.append(QStringView(text).mid(i));
            break;
        }
        result.append(QStringView(text).mid(i, open - i));
        const QString name = text.mid(open + 1, close - open - 1);
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            result.append(qEnvironmentVariable(name.toLocal8Bit().constData()));
            i = close + 1;
        } else {
            // Not a set variable: the first percent sign stays and the scan goes on at the
            // second, which may open a reference of its own.
            result.append(QStringView(text).mid(open, close - open));
            i = close;
        }
        // The length is checked after each pair of percent signs; beyond the limit the caller gets
        // the input unexpanded instead of a cut text.
        if (result.size() > kMaxExpanded)
            return text;
    }
    return result;
}

namespace {

// On Ok the file object owns the open descriptor and closes it; on every other status no
// descriptor stays open and why holds the reason.
TBoundedFileRead::Status openRegular(QFile &file, const QString &path, QString &why)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        why = QStringLiteral("no file name");
        return TBoundedFileRead::Missing;
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; the
    // descriptor is checked for what it really is before anything is read from it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // errno is saved at once, since later calls may change it.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            why = QStringLiteral("the file does not exist");
            return TBoundedFileRead::Missing;
        }
        why = QStringLiteral("the file cannot be opened: %1")
                  .arg(QString::fromLocal8Bit(strerror(error)));
        return TBoundedFileRead::Unreadable;
    }
    struct stat st = {};
    // The check uses the descriptor, not the path, so it concerns the very file that will be read
    // even if the name is given to another one meanwhile. A folder can be opened for reading too
    // and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = QStringLiteral("not a regular file");
        return TBoundedFileRead::NotRegular;
    }
    // The flag was needed for the opening only; reads go on in the ordinary blocking mode.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        why = file.errorString();
        return TBoundedFileRead::Unreadable;
    }
    return TBoundedFileRead::Ok;
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("the file is larger than %1").arg(FormatFileSize(quint64(maxBytes)));
}

} // namespace

bool OpenRegularFile(QFile &file, const QString &path, QString *why)
{
    QString text;
    const bool ok = openRegular(file, path, text) == TBoundedFileRead::Ok;
    // On success the reason is set to an empty text, so an old message does not remain.
    if (why)
        *why = text;
    return ok;
}

TBoundedFileRead ReadRegularFile(const QString &path, qint64 maxBytes)
{
    TBoundedFileRead result;
    QFile file;
    result.status = openRegular(file, path, result.why);
    if (!result.ok())
        return result;
    const auto tooLarge = [&] {
        result.status = TBoundedFileRead::TooLarge;
        result.why = tooLargeText(maxBytes);
        return result;
    };
    // The known size spares reading a file that is too large from the start.
    if (file.size() > maxBytes)
        return tooLarge();
    // A file that grows while it is read is still read no further than the bound.
    QByteArray bytes = file.read(maxBytes + 1);
    // One byte more than allowed was asked for, which tells a full file from an oversized one:
    // with a bound of 10, 10 bytes pass and 11 do not.
    if (bytes.size() > maxBytes)
        return tooLarge();
    // Bytes read before an error are dropped, so a caller does not mistake part of a file for all
    // of it.
    if (file.error() != QFileDevice::NoError) {
        result.status = TBoundedFileRead::Unreadable;
        result.why = file.errorString();
        return result;
    }
    result.bytes = std::move(bytes);
    return result;
}

bool IsPathInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const auto inside = [](const QString &p, const QString &f) {
        // The slash makes the match end at a folder name: "/data/music2/a" is not inside
        // "/data/music". The folder itself does not count as inside either.
        const QString base = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
        return p.startsWith(base);
    };
    const QString cleanFolder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // cleanPath resolves ".." first, so "/data/music/../x" is compared as "/data/x" and refused.
    if (!inside(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), cleanFolder))
        return false;
    // A link inside the folder may still lead out of it.
    const QString realFolder = QFileInfo(cleanFolder).canonicalFilePath();
    const QString realPath = QFileInfo(path).canonicalFilePath();
    // Canonical paths are empty for what does not exist, such as a file still to be written; the
    // comparison of the cleaned paths then decides, except that a dangling link is refused.
    if (realPath.isEmpty() || realFolder.isEmpty())
        return !QFileInfo(path).isSymLink();
    return inside(realPath, realFolder);
}
