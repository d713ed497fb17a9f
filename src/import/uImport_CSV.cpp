/*
 * Turns CSV text into releases by looking each row up with an online service. The text is cut into
 * physical lines, the lines are joined into records where a quoted cell spans several, and each
 * record is split into cells that the column map assigns to release fields. Import runs these
 * steps in that order and stores what CompleteFromServiceLookup returns; a row without a result is
 * reported as skipped and the run goes on. The map and the action must be set before the run, and
 * both stay the property of the caller.
 */
#include "import/uImport_CSV.h"

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/uTextToDate.h"
#include "online/uDownloadRelease.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"
#include "platform/codepage/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <optional>
#include <stdexcept>

bool TZRVImporter_CSV_MapFields::IsMapped(const QString &fieldName) const
{
    // Only the name is compared, without regard to case; the column number plays no part in the
    // answer.
    for (const auto &pair : *this)
        if (pair.first.compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool TZRVImporter_CSV_MapFields::IsArtistReleaseSearchPossible() const
{
    return IsMapped(QStringLiteral("Artist")) && IsMapped(QStringLiteral("ReleaseName"));
}

bool TZRVImporter_CSV_MapFields::IsBarcodeSearchPossible() const
{
    return IsMapped(QStringLiteral("Barcode"));
}

bool TZRVImporter_CSV_MapFields::IsCatalogNoSearchPossible() const
{
    return IsMapped(QStringLiteral("CatalogNo"));
}

bool TZRVImporter_CSV_MapFields::IsASINSearchPossible() const
{
    return IsMapped(QStringLiteral("ASIN"));
}

bool TZRVImporter_CSV_MapFields::IsDiscogsIDSearchPossible() const
{
    return IsMapped(QStringLiteral("DiscogsID"));
}

bool TZRVImporter_CSV_MapFields::IsMusicBrainzIDSearchPossible() const
{
    return IsMapped(QStringLiteral("MusicBrainzID"));
}

// The index must stand on an opening quote, as the first step passes over it unseen. For the text
// "a""b",x the cell becomes a"b and the index ends at 6, on the comma. Without a target cell the
// text is only walked over, which is how quoteOpenAtEnd uses it.
bool ReadQuotedCell(QStringView text, qsizetype &i, QChar quote, QString *cell)
{
    ++i; // the opening quote
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == quote) {
            // A doubled quote has to be tested before the closing one, or the first of the pair
            // would end the cell.
            if (i + 1 < text.size() && text.at(i + 1) == quote) {
                if (cell)
                    cell->append(quote);
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        if (cell)
            cell->append(c);
        ++i;
    }
    return false;
}

QStringList SplitCSVLine(const QString &line, QChar delimiter, QChar quote)
{
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        QString field;
        // A quote counts only as the first character of a field: a"b,c gives a"b and c. After a
        // closed cell, "a"b,c gives the three fields a, b and c.
        if (i < n && line.at(i) == quote) {
            // The result is not needed: a cell that is never closed takes the rest of the line and
            // leaves the index at the end, which stops the loop.
            ReadQuotedCell(line, i, quote, &field);
            fields << field;
            // Text after the closing qualifier starts a field of its own.
            if (i < n && line.at(i) != delimiter)
                continue;
        } else {
            while (i < n && line.at(i) != delimiter)
                field += line.at(i++);
            fields << field;
        }
        if (i >= n)
            break;
        ++i; // the delimiter; one at the very end adds an empty last field
        // The loop would otherwise stop without the last field: "a," gives "a" and an empty one,
        // so the number of fields is one more than the number of delimiters here.
        if (i >= n) {
            fields << QString();
            break;
        }
    }
    return fields;
}

namespace {

// Whether a quoted cell is still open at the end of the text, read as SplitCSVLine reads it.
bool quoteOpenAtEnd(QStringView text, QChar delimiter, QChar quote)
{
    // This walk has to change together with SplitCSVLine. If the two disagreed on where a cell
    // begins, lines would be joined by one rule and split by another.
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        if (i < n && text.at(i) == quote) {
            if (!ReadQuotedCell(text, i, quote, nullptr))
                return true;
            if (i < n && text.at(i) != delimiter)
                continue;
        } else {
            while (i < n && text.at(i) != delimiter)
                ++i;
        }
        if (i >= n)
            return false;
        ++i;
    }
}

} // namespace

QStringList JoinCSVRecords(const QStringList &lines, QChar delimiter, QChar quote,
                           const QStringList &lineEnds)
{
    QStringList records;
    QString record;
    bool open = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (open) {
            const QString &end = i > 0 && i - 1 < lineEnds.size() ? lineEnds.at(i - 1) : QString();
            record += (end.isEmpty() ? QStringLiteral("\r\n") : end) + line;
        } else {
            record = line;
        }
        // The whole record is read again after each added line, because whether a quote opens or
        // closes a cell depends on everything before it.
        open = quoteOpenAtEnd(record, delimiter, quote);
        if (!open)
            records << record;
    }
    if (open)
        records << record; // a quote never closed: the rest is the last record
    return records;
}

// Both lists grow in step, one entry per line, and the line ends are appended to whatever the
// caller's list holds. The text a, CR LF, b, CR gives the lines a, b and an empty one, with the
// ends CR LF, CR and empty. An empty text gives one empty line.
QStringList SplitCSVText(const QString &text, QStringList *lineEnds)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        // CR LF is taken as one break of width 2; counted as two, it would put an empty line after
        // each line of such a file.
        const qsizetype width = (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ? 2 : 1;
        lines << text.mid(start, i - start);
        if (lineEnds)
            *lineEnds << text.mid(i, width);
        i += width - 1;
        start = i + 1;
    }
    lines << text.mid(start);
    if (lineEnds)
        *lineEnds << QString();
    return lines;
}

namespace {

// The file's text decoded as ReadTextFile decodes it, its line breaks as they stand: a break
// inside a quoted cell is part of the cell's text.
QString readCSVText(const QString &fileName, int codePage)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // A byte-order mark wins over the code page chosen by the caller. The mark itself must not
    // stay in the text, where it would become part of the first cell.
    if (const auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        QString text = decoder(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return codePage > 0 ? platform::decodeCodePage(codePage, bytes)
                        : platform::decodeSystemCodePage(bytes);
}

bool isDateField(const QString &name)
{
    static const QStringList dates{QStringLiteral("ReleaseDate"),
                                   QStringLiteral("OriginalReleaseDate"),
                                   QStringLiteral("DatePurchased"), QStringLiteral("DateAdded"),
                                   QStringLiteral("LastModified")};
    return dates.contains(name, Qt::CaseInsensitive);
}

bool isDecimalField(const QString &name)
{
    static const QStringList decimals{QStringLiteral("Price"), QStringLiteral("PriceValue"),
                                      QStringLiteral("SellingPrice")};
    return decimals.contains(name, Qt::CaseInsensitive);
}

} // namespace

QVariant CSVCellValue(const QString &fieldName, const QString &cell)
{
    const QString text = cell.trimmed();
    // A cell of blanks keeps its blanks, and a null text is turned into an empty one that is not
    // null.
    if (text.isEmpty())
        return cell.isNull() ? QStringLiteral("") : cell;
    // A spreadsheet writes dates and numbers as its user's regional settings have them.
    const QLocale locale;
    if (isDateField(fieldName)) {
        const QDateTime stamp = RegionalTextToDateTime(text, locale);
        // Midnight is taken to mean that no time was given, so the field gets a bare date; 14:30
        // keeps date and time. A text that is no valid date falls through and is stored as it
        // stands.
        if (stamp.isValid())
            return stamp.time() == QTime(0, 0) ? QVariant(stamp.date()) : QVariant(stamp);
    } else if (isDecimalField(fieldName)) {
        bool ok = false;
        // The regional reading goes first because the two can differ: under a German locale
        // "1.250" is 1250, while the C locale, asked only when the first reading fails, would give
        // 1.25.
        double value = locale.toDouble(text, &ok);
        if (!ok)
            value = QLocale::c().toDouble(text, &ok);
        if (ok)
            return value;
    }
    return cell;
}

TZRVImporterClass TZRVImporter_CSV::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_CSV>(
        c, ImporterLangText(QStringLiteral("cSImporterCSVDisplayDesc")),
        ImporterLangText(QStringLiteral("cSImporterCSVSelectSourceDescription")),
        QStringLiteral("CSV File (*.csv)|*.csv|All files (*.*)|*.*"));
}

// Null stands for no action, a failed download and an empty result alike; Import reports each as a
// row without a release. The row supplies both the search parameters and, after the download, the
// values merged into the release.
std::unique_ptr<TAlbumRelease>
TZRVImporter_CSV::CompleteFromServiceLookup(const TAlbumRelease &row) const
{
    if (!Action)
        return nullptr;
    TZRVParams params;
    params.AddPrivateKeysToParams();
    params.AddSearchParamsFromAlbumRelease(row);
    std::unique_ptr<TAlbumRelease> found;
    if (!DownloadReleaseByAction(*Action, params, found, Services) || !found)
        return nullptr;
    found->Merge(row, true);
    return found;
}

void TZRVImporter_CSV::Import()
{
    // Without them no row could be looked up: a run that did nothing is no success.
    if (!Action || !MapFields)
        throw std::runtime_error("the CSV import needs a column map and a service to look the "
                                 "rows up with");
    const TInfoGrabberServices &services = Services ? *Services : InfoGrabber().InfoGrabberServices;
    const TInfoGrabberService *service = services.GetServiceByName(Action->Name);
    // Milliseconds to sleep after each handled row; a service that the catalogue does not know
    // gets no pause.
    const int wait = service ? service->WaitBetweenRequests : 0;

    QStringList lines;
    QStringList lineEnds;
    // A readable path to a file takes precedence, and pasted text is used only when the path names
    // no file. With neither, the run ends normally with no rows.
    if (!InputPath.isEmpty() && QFileInfo(InputPath).isFile()) {
        lines = SplitCSVText(readCSVText(InputPath, CodePage), &lineEnds);
        // A file that ends its last line leaves an empty one after it.
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            // Both lists are shortened together, or the line ends would no longer match their
            // lines.
            lines.removeLast();
            lineEnds.removeLast();
        }
    } else if (!Data.isEmpty()) {
        lines = SplitCSVText(Data, &lineEnds);
    }
    // From here on the list holds records, no longer physical lines, so the line ends must not be
    // indexed with it.
    lines = JoinCSVRecords(lines, Delimiter, Quote, lineEnds);
    // A lookup by a service's own release id needs that id in the row.
    const bool byReleaseId = Action->ServiceActionType == satGetRelease;
    const int total = int(lines.size()) - (HasHeaders ? 1 : 0);

    int position = 0;
    QString text;
    for (int i = 0; i < lines.size(); ++i) {
        if (Terminated())
            break;
        const QString &line = lines.at(i);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList fields = SplitCSVLine(line, Delimiter, Quote);
        if (i == 0 && HasHeaders)
            continue;

        TAlbumRelease row;
        // A column outside the row leaves its field unset, so the service's value survives the
        // merge; a column number below 0 does the same.
        for (const auto &[field, column] : *MapFields)
            if (column >= 0 && column < fields.size()) {
                // An empty cell still replaces the service's value with an empty text.
                row.setItems2(field, CSVCellValue(field, fields.at(column)));
            }
        if (Action->Name == QLatin1String("Discogs"))
            row.ReleaseInternalID = row.Items2(QStringLiteral("DiscogsID")).toString();
        else if (Action->Name == QLatin1String("MusicBrainz"))
            row.ReleaseInternalID = row.Items2(QStringLiteral("MusicBrainzID")).toString();

        const QString rowArtist = row.Items2(QStringLiteral("Artist")).toString();
        const QString rowName = row.Items2(QStringLiteral("ReleaseName")).toString();
        // A search action looks up each row. A get-release action needs the id: with a blank
        // DiscogsID cell no request is made, and the row is reported as lacking its id instead of
        // as not found.
        const bool lookedUp = !byReleaseId || !row.ReleaseInternalID.trimmed().isEmpty();
        std::unique_ptr<TAlbumRelease> found;
        if (lookedUp)
            found = CompleteFromServiceLookup(row);
        if (found) {
            SyncAddAlbumReleaseToDB(found.get(), true);
            const QString artist = found->Items2(QStringLiteral("Artist")).toString();
            const QString name = found->Items2(QStringLiteral("ReleaseName")).toString();
            if (!artist.isEmpty() && !name.isEmpty())
                text = artist + QStringLiteral(" - ") + name;
        } else if (!rowArtist.isEmpty() && !rowName.isEmpty()) {
            text = QStringLiteral("NOT FOUND: ") + rowArtist + QStringLiteral(" - ") + rowName;
        } else {
            text.clear();
            for (const QString &f : fields)
                text += QStringLiteral(" - ") + f;
        }
        if (!found) {
            const QString item = QStringLiteral("line %1: %2").arg(i + 1).arg(line);
            if (!lookedUp)
                DoOnItemSkipped(item,
                                QStringLiteral("the row holds no %1 release id").arg(Action->Name));
            else
                DoOnItemSkipped(
                    item, QStringLiteral("%1 found no release for the row").arg(Action->Name));
        }
        DoOnProgress(++position, total, true, text);
        if (wait > 0)
            QThread::msleep(quint64(wait));
    }
    // Also reached after a stop, with the counts of what had been stored by then.
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}
