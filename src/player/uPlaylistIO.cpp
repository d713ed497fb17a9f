/*
 * Writes a playlist as M3U or PLS text and reads both back, with the file name's extension
 * choosing the format in each direction. Saving builds all bytes in memory and then replaces the
 * file; loading decodes the bytes into lines and feeds them to a parser, which appends to the
 * model. The writers put a UTF-8 mark in front, which the reader uses to pick the decoding. The
 * parsers skip lines they cannot use instead of failing.
 */
#include "player/uPlaylistIO.h"

#include "core/uStringUtils.h"
#include "platform/codepage/CodePage.h"
#include "player/uPlaylist.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cmath>
#include <map>
#include <optional>

namespace {

QString fileNamePart(const QString &path)
{
    const qsizetype at = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(at + 1);
}

// A whole number of 32 bits; anything else (a fraction, overflow) is not one.
std::optional<qint32> wholeNumber(const QString &text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Seconds rounded half to even, within what the file's "%d" fields hold.
qint64 roundedSeconds(double seconds)
{
    // Half to even means 214.5 becomes 214 and 215.5 becomes 216. The negated test below also
    // turns NaN into 0.
    const double r = std::nearbyint(seconds);
    if (!(r > 0))
        return 0;
    return r > 2147483647.0 ? 2147483647 : qint64(r);
}

QByteArray withBomAndCrLf(const QStringList &lines)
{
    QByteArray bytes("\xef\xbb\xbf");
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// A value as one line of the file: a line break inside it would start another
// entry on reading, so each one is written as a space.
QString oneLine(QString text)
{
    // The pair goes first, or a Windows line break would leave two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool startsWithNoCase(const QString &text, QLatin1String prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

} // namespace

bool IsPLSFileName(const QString &FileName)
{
    return FileName.endsWith(QLatin1String(".pls"), Qt::CaseInsensitive);
}

QString PlaylistItemTitle(const TPlaylistItem &Item)
{
    if (!Item.Artist.isEmpty() && !Item.TrackTitle.isEmpty())
        return Item.Artist + QLatin1String(" - ") + Item.TrackTitle;
    if (!Item.TrackTitle.isEmpty())
        return Item.TrackTitle;
    return fileNamePart(Item.Filepath);
}

void SetArtistAndTitle(TPlaylistItem &Item, const QString &Text)
{
    // The first separator splits, so "A - B - C" gives artist A and title "B - C". Without one the
    // artist stays as it was.
    const qsizetype at = Text.indexOf(QLatin1String(" - "));
    if (at < 0) {
        Item.TrackTitle = Text;
        return;
    }
    Item.Artist = TrimLow(Text.left(at));
    Item.TrackTitle = TrimLow(Text.mid(at + 3));
}

QByteArray M3UPlaylistBytes(const TPlaylistModel &Model)
{
    QStringList lines{QStringLiteral("#EXTM3U")};
    for (int i = 0; i < Model.Count(); ++i) {
        const TPlaylistItem &item = *Model.GetItem(i);
        lines << QStringLiteral("#EXTINF:%1,%2")
                     .arg(roundedSeconds(item.TrackLengthSec))
                     .arg(oneLine(PlaylistItemTitle(item)));
        // The type has to precede the path, because the reader completes an entry at its path
        // line.
        if (!item.FileType.isEmpty())
            lines << QStringLiteral("#ZRVFILETYPE:") + oneLine(item.FileType);
        lines << oneLine(item.Filepath);
    }
    return withBomAndCrLf(lines);
}

QByteArray PLSPlaylistBytes(const TPlaylistModel &Model)
{
    QStringList lines{QStringLiteral("[playlist]")};
    for (int i = 0; i < Model.Count(); ++i) {
        const TPlaylistItem &item = *Model.GetItem(i);
        const int n = i + 1;
        // A length that rounds to 0 is written below as -1, the PLS value for unknown; the parser
        // ignores it and the entry keeps 0.
        const qint64 length = roundedSeconds(item.TrackLengthSec);
        lines << QStringLiteral("File%1=%2").arg(n).arg(oneLine(item.Filepath))
              << QStringLiteral("Title%1=%2").arg(n).arg(oneLine(PlaylistItemTitle(item)))
              << QStringLiteral("Length%1=%2").arg(n).arg(length > 0 ? length : -1);
        if (!item.FileType.isEmpty())
            lines << QStringLiteral("FileType%1=%2").arg(n).arg(oneLine(item.FileType));
    }
    lines << QStringLiteral("NumberOfEntries=%1").arg(Model.Count()) << QStringLiteral("Version=2");
    return withBomAndCrLf(lines);
}

bool SavePlaylistToFile(const QString &FileName, const TPlaylistModel *Model)
{
    if (!Model)
        return false;
    const QByteArray bytes =
        IsPLSFileName(FileName) ? PLSPlaylistBytes(*Model) : M3UPlaylistBytes(*Model);
    // QSaveFile writes to a temporary file and commit puts it in place of the old one; returning
    // before that leaves an existing playlist unchanged.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

QStringList PlaylistFileLines(const QByteArray &Bytes)
{
    QString text;
    // The byte order mark decides the decoding and is cut off; bytes without one are taken as ANSI
    // text.
    if (Bytes.startsWith("\xef\xbb\xbf")) {
        text = QString::fromUtf8(Bytes.mid(3));
    } else if (Bytes.startsWith("\xff\xfe") || Bytes.startsWith("\xfe\xff")) {
        auto decode = QStringDecoder(Bytes.startsWith("\xff\xfe") ? QStringConverter::Utf16LE
                                                                  : QStringConverter::Utf16BE,
                                     QStringConverter::Flag::Stateless);
        text = decode(Bytes.mid(2));
    } else {
        text = platform::decodeAnsi(Bytes);
    }
    // CRLF is reduced first, so that the next step, which makes a lone CR a line break, does not
    // turn it into two.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // Text that ends in a line break splits into one extra empty piece, which is dropped. Empty
    // input gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void ParseM3UPlaylist(const QStringList &Lines, TPlaylistModel &Model)
{
    QString title;
    QString fileType;
    qint32 length = -1; // none given
    for (const QString &raw : Lines) {
        const QString line = TrimLow(raw);
        if (line.isEmpty())
            continue;
        if (startsWithNoCase(line, QLatin1String("#EXTINF:"))) {
            const QString rest = line.mid(8);
            const qsizetype comma = rest.indexOf(u',');
            if (comma < 0)
                continue;
            title = TrimLow(rest.mid(comma + 1));
            const auto seconds = wholeNumber(TrimLow(rest.left(comma)));
            // A fraction or a negative number leaves the length as it was, while the title is
            // still used.
            if (seconds && *seconds >= 0)
                length = *seconds;
            continue;
        }
        if (startsWithNoCase(line, QLatin1String("#ZRVFILETYPE:"))) {
            fileType = line.mid(13);
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        auto item = std::make_unique<TPlaylistItem>();
        item->Filepath = line;
        item->FileType = fileType;
        if (!title.isEmpty())
            SetArtistAndTitle(*item, title);
        if (length >= 0)
            item->TrackLengthSec = length;
        Model.Add(std::move(item));
        // Reset so that a path without its own # lines does not inherit those of the entry before.
        title.clear();
        fileType.clear();
        length = -1;
    }
}

void ParsePLSPlaylist(const QStringList &Lines, TPlaylistModel &Model)
{
    struct Entry {
        QString file, title, length, fileType;
    };
    // Only the numbers that occur, so a huge entry number costs nothing.
    std::map<qint32, Entry> entries;
    // FileType must come before File: FileType3 also begins with File, and the rest, Type3, is no
    // number, so its value would be lost. The order also has to match the field array below.
    const QLatin1String prefixes[] = {QLatin1String("FileType"), QLatin1String("File"),
                                      QLatin1String("Title"), QLatin1String("Length")};
    for (const QString &line : Lines) {
        // The first = splits, so a path containing = stays whole.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = TrimLow(line.left(eq));
        const QString value = line.mid(eq + 1);
        int kind = -1;
        for (int k = 0; k < 4; ++k) {
            if (startsWithNoCase(key, prefixes[k])) {
                kind = k;
                break;
            }
        }
        if (kind < 0)
            continue;
        const auto number = wholeNumber(key.mid(prefixes[kind].size()));
        if (!number || *number <= 0)
            continue;
        // The lines of one entry may come in any order; a repeated key overwrites the earlier
        // value.
        Entry &e = entries[*number];
        QString *field[] = {&e.fileType, &e.file, &e.title, &e.length};
        *field[kind] = value;
    }
    // The map runs in ascending number order, so File10 follows File2 wherever the lines stood,
    // and gaps in the numbers close up.
    for (const auto &[number, e] : entries) {
        if (e.file.isEmpty())
            continue;
        auto item = std::make_unique<TPlaylistItem>();
        item->Filepath = e.file;
        item->FileType = e.fileType;
        if (!e.title.isEmpty())
            SetArtistAndTitle(*item, e.title);
        const auto length = wholeNumber(e.length);
        if (length && *length > 0)
            item->TrackLengthSec = *length;
        Model.Add(std::move(item));
    }
}

bool LoadPlaylistFromFile(const QString &FileName, TPlaylistModel *Model)
{
    if (!Model)
        return false;
    QFile file(FileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = PlaylistFileLines(file.readAll());
    // Cleared only once the file is open, so a file that cannot be opened leaves the playlist as
    // it was. Each entry then arrives as its own insert event.
    Model->Clear();
    if (IsPLSFileName(FileName))
        ParsePLSPlaylist(lines, *Model);
    else
        ParseM3UPlaylist(lines, *Model);
    return true;
}
