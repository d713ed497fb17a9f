#pragma once
// File and folder routines. Folder texts they return end with "/" unless noted; routines
// that take a folder expect that delimiter. They catch their own errors and return a default
// (CreateEmptyFile raises).

#include <QByteArray>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

class QFile;

// Pictures a folder listing or an imported file names are read up to this size; a larger
// file is passed over (the tag readers give embedded pictures the same budget).
inline constexpr qint64 MaxPictureFileBytes = qint64(64) * 1024 * 1024;

// Opens `path` for reading only when it is a regular file (a link to one counts): a FIFO,
// a device or a socket of that name is refused without the open ever waiting on it. On
// failure `why` (when given) says in words what the path was.
bool OpenRegularFile(QFile &file, const QString &path, QString *why = nullptr);

// A whole regular file read within a size bound.
struct TBoundedFileRead {
    enum Status { Ok, Missing, NotRegular, TooLarge, Unreadable };
    Status status = Missing;
    QByteArray bytes; // the file's bytes when status is Ok
    QString why;      // what went wrong, in words; empty when Ok
    bool ok() const { return status == Ok; }
};
// Reads the file through OpenRegularFile; a file holding more than maxBytes is not read.
TBoundedFileRead ReadRegularFile(const QString &path, qint64 maxBytes);

// True when `path` names something inside `folder` (or below it), also once links are
// followed; for paths an imported file names, which must not lead out of its folder.
bool IsPathInsideFolder(const QString &path, const QString &folder);

// The path with "/" at its end.
QString AddPathDelimiter(const QString &path);

// The platform's folder of that kind (no trailing delimiter), created when `create` is set;
// empty when the platform has none.
QString GetSpecialFolder(QStandardPaths::StandardLocation folder, bool create);
// The user's data folder (XDG_DATA_HOME), created when missing; no trailing delimiter.
QString GetAppDataFolder();

// "1.5 KB", "1023 bytes": TB, GB, MB, KB from 1024 up, one decimal in the locale's form.
QString FormatFileSize(quint64 size);

bool DeleteFileIfExists(const QString &fileName);
// Copies, replacing the target; true only when the target exists afterwards.
bool CopyFileChecked(const QString &source, const QString &target);
// Creates the folder (one level) when missing and returns it with a trailing delimiter.
QString ForceFolder(const QString &folder);
// The program's folder, with trailing delimiter.
QString GetAppFolder();
// The file name with every occurrence of its extension text removed.
QString ExtractFileNameWithoutExt(const QString &path);
// Names of the plain files in the folder (no sub-folders), as the file system lists them.
QStringList GetFilesInFolder(const QString &folder);

struct TFileVersionParts {
    QString Text; // "major.minor.release.build", empty without version information
    std::array<int, 4> Parts{};
};
// The program itself carries the project version; other files have none.
TFileVersionParts GetFileVersionParts(const QString &moduleFileName);
QString GetFileVersionStr(const QString &moduleFileName);

// GetAppFolder() + "Lang/".
QString GetLangFolder();
// The system's temporary folder with trailing delimiter.
QString GetTempFolder();
// Folder (default the temporary folder; created when missing) + 8 upper-case hex digits of
// a new GUID + the extension. The file is created empty and exclusively, so no other
// process can take the same name; empty when no name could be taken.
QString GetUniqueTempFileName(const QString &extension, const QString &folder = QString());
// The path with every occurrence of its extension (dot included, case-sensitive) removed
// from the file name; the folders are left alone.
QString StripFileExt(const QString &path);
// Opens a file or an address with the desktop's default program (main thread).
void ShellOpen(const QString &fileNameOrUrl);
// Creates the file or truncates it to zero length; raises std::runtime_error on failure.
void CreateEmptyFile(const QString &fileName);
// The whole text: a byte-order mark decides the encoding, else the given code page, else
// the system code page (valid UTF-8, else ANSI); every line ended with CR LF. Empty when the file
// cannot be read.
QString ReadTextFile(const QString &fileName, std::optional<int> codePage = std::nullopt);
// Every %NAME% of a set environment variable replaced by its value; other text unchanged.
QString ExpandEnvStrings(const QString &text);
