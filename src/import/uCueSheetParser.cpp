#include "import/uCueSheetParser.h"

#include "core/uFileUtils.h"
#include "platform/codepage/CodePage.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// UTF-8 first; bytes that are not UTF-8 are a sheet written by an older tool: a UTF-16
// mark says so, otherwise they are in the ANSI code page.
QString decodeSheet(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text; // the decoder drops a leading byte-order mark itself
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text;
    }
    return platform::decodeAnsi(bytes);
}

int wholeNumber(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString firstWord(const QString &text)
{
    const qsizetype blank = text.indexOf(u' ');
    return blank < 0 ? text : text.left(blank);
}

// Splits at the first blank or tab; false when there is none.
bool splitAtBlank(const QString &text, QString &head, QString &rest)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u' ' || text.at(i) == u'\t') {
            at = i;
            break;
        }
    if (at < 0)
        return false;
    head = text.left(at);
    rest = text.mid(at + 1).trimmed();
    return true;
}

} // namespace

QString UnquoteCueValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() > 1 && t.startsWith(u'"') && t.endsWith(u'"'))
        return t.mid(1, t.size() - 2);
    return t;
}

double CueTimeToSeconds(const QString &text)
{
    const QStringList parts = text.trimmed().split(u':');
    if (parts.size() < 2)
        return 0;
    const int minutes = wholeNumber(parts.at(0));
    const int seconds = wholeNumber(parts.at(1));
    const int frames = parts.size() > 2 ? wholeNumber(parts.at(2)) : 0;
    return minutes * 60.0 + seconds + frames / 75.0;
}

TCueSheet ParseCueSheetBytes(const QByteArray &bytes)
{
    TCueSheet sheet;
    QString currentFile;
    TCueTrack track;
    bool trackOpen = false;

    const QString text = decodeSheet(bytes);
    const QStringList lines = text.split(u'\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        QString keyword;
        QString rest;
        if (line.isEmpty() || !splitAtBlank(line, keyword, rest))
            continue;
        keyword = keyword.toUpper();

        if (keyword == QLatin1String("FILE")) {
            QString name;
            if (rest.startsWith(u'"')) {
                const qsizetype close = rest.indexOf(u'"', 1);
                name = close < 0 ? UnquoteCueValue(rest) : rest.mid(1, close - 1);
            } else {
                name = firstWord(rest);
            }
            currentFile = name;
            if (!sheet.FileNames.contains(name, Qt::CaseInsensitive))
                sheet.FileNames << name;
        } else if (keyword == QLatin1String("TITLE")) {
            (trackOpen ? track.Title : sheet.AlbumTitle) = UnquoteCueValue(rest);
        } else if (keyword == QLatin1String("PERFORMER")) {
            (trackOpen ? track.Artist : sheet.AlbumArtist) = UnquoteCueValue(rest);
        } else if (keyword == QLatin1String("REM")) {
            QString sub;
            QString value;
            if (!splitAtBlank(rest, sub, value))
                continue;
            sub = sub.toUpper();
            if (sub == QLatin1String("GENRE"))
                sheet.Genre = UnquoteCueValue(value);
            else if (sub == QLatin1String("DATE"))
                sheet.Year = wholeNumber(UnquoteCueValue(value));
            else if (sub == QLatin1String("COMMENT"))
                sheet.Comment = UnquoteCueValue(value);
        } else if (keyword == QLatin1String("TRACK")) {
            if (trackOpen && track.No > 0)
                sheet.Tracks << track;
            track = TCueTrack();
            track.FileName = currentFile;
            track.No = wholeNumber(firstWord(rest));
            trackOpen = true;
        } else if (keyword == QLatin1String("INDEX")) {
            QString number;
            QString time;
            if (trackOpen && splitAtBlank(rest, number, time) && number.trimmed() == u"01") {
                track.StartSec = CueTimeToSeconds(time);
                // A sheet that appends each gap to the file before lists the next TRACK
                // under that file and its FILE line between the gap and INDEX 01: the
                // track plays from the file its INDEX 01 is in.
                track.FileName = currentFile;
            }
        }
    }
    if (trackOpen && track.No > 0)
        sheet.Tracks << track;
    return sheet;
}

TCueSheet ParseCueSheet(const QString &path)
{
    // A cue sheet is a page of text; a huge file of that name is not one.
    constexpr qint64 maxBytes = 4 * 1024 * 1024;
    const TBoundedFileRead read = ReadRegularFile(path, maxBytes);
    if (!read.ok())
        throw std::runtime_error(
            QStringLiteral("cannot read the cue sheet %1: %2").arg(path, read.why).toStdString());
    return ParseCueSheetBytes(read.bytes);
}

QString FindCueFile(const QString &audioPath)
{
    const QFileInfo audio(audioPath);
    const QString candidate =
        audio.dir().filePath(audio.completeBaseName() + QStringLiteral(".cue"));
    if (QFileInfo(candidate).isFile())
        return candidate;
    // Only regular files: a FIFO or device of that name is not a sheet to wait on.
    QStringList names =
        audio.dir().entryList({QStringLiteral("*.cue")}, QDir::Files | QDir::Hidden);
    QCollator collator(QLocale().language() == QLocale::C
                           ? QLocale(QLocale::English, QLocale::UnitedStates)
                           : QLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), collator);
    return names.isEmpty() ? QString() : audio.dir().filePath(names.first());
}
