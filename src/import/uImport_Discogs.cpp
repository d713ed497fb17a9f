/*
 * Imports a Discogs collection in two stages: first a list of release ids is gathered, then each
 * release is fetched and stored. The ids come either from the paged listing of a user name or from
 * the release_id column of an export, and both ways end in ProcessReleaseIds. A missing service
 * action, a missing downloader or an unreadable export throws and ends the import. A single page
 * or release that cannot be read is reported, and the work goes on with the next where one can be
 * known.
 */
#include "import/uImport_Discogs.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uDownloader.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "import/uBoundedLines.h"
#include "import/uImport_CSV.h"
#include "online/uDownloadRelease.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/uZRVParams.h"
#include "platform/codepage/CodePage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace {

const QString kDiscogs = QStringLiteral("Discogs");

// The returned reference points into the program's own services catalogue and is not owned by the
// caller.
const TInfoGrabberServiceAction &discogsGetRelease()
{
    const TInfoGrabberService *service =
        InfoGrabber().InfoGrabberServices.GetServiceByName(kDiscogs);
    const TInfoGrabberServiceAction *action =
        service ? service->GetActionByType(satGetRelease) : nullptr;
    if (!action)
        throw std::runtime_error("the services catalogue has no Discogs get-release action");
    return *action;
}

// Unlike SplitCSVLine, this keeps text after a closing quote in the same field: "a"b gives ab, not
// two fields, so the columns do not shift. A separator at the end gives an empty last field,
// because the loop runs once more with the index at the end.
QStringList splitWith(const QString &line, QChar separator)
{
    QStringList fields;
    qsizetype i = 0;
    const qsizetype n = line.size();
    for (;;) {
        QString field;
        if (i < n && line.at(i) == QLatin1Char('"'))
            ReadQuotedCell(line, i, QLatin1Char('"'), &field);
        // Whatever follows a closing quote up to the separator belongs to the field too.
        while (i < n && line.at(i) != separator)
            field += line.at(i++);
        fields << field;
        if (i >= n)
            break;
        ++i; // the separator
    }
    return fields;
}

} // namespace

// Trailing slashes are cut so that the path does not start with a double one. Percent-encoding
// keeps the user name inside its path segment: a/b becomes a%2Fb.
QString DiscogsCollectionPageURL(const QString &host, const QString &userName, int page)
{
    QString base = host;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Put together piece by piece: the encoded name holds "%" signs that arg() would read.
    return base + QStringLiteral("/users/") +
           QString::fromLatin1(QUrl::toPercentEncoding(userName)) +
           QStringLiteral("/collection/folders/0/releases?page=") + QString::number(page) +
           QStringLiteral("&per_page=100");
}

QStringList SplitDiscogsCSVLine(const QString &line)
{
    QStringList fields = splitWith(line, QLatin1Char('\t'));
    // A single field means that no tab stood outside quotes, so the line is split at commas
    // instead. A tab inside a quoted first cell does not mislead this: the comma after the quote
    // joins the same field, the count stays 1 and the comma split follows.
    if (fields.size() <= 1)
        fields = splitWith(line, QLatin1Char(','));
    return fields;
}

// With the lines Artist,release_id then X,123 then Y,abc the column is 1 and the result is 123
// alone. Rows that are too short or hold no number are passed over; order and duplicates are kept.
// Without data rows or without the column the list is empty.
QList<qint64> DiscogsReleaseIdsFromCSV(const QStringList &lines)
{
    QList<qint64> ids;
    if (lines.size() < 2)
        return ids;
    const QStringList header = SplitDiscogsCSVLine(lines.first());
    qsizetype column = -1;
    for (qsizetype i = 0; i < header.size(); ++i)
        if (header.at(i).trimmed().toLower() == QLatin1String("release_id")) {
            column = i;
            break;
        }
    if (column < 0)
        return ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = SplitDiscogsCSVLine(lines.at(i));
        if (column >= fields.size())
            continue;
        bool ok = false;
        const qint64 id = fields.at(column).trimmed().toLongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// --- by user name -----------------------------------------------------------------------------

TZRVImporterClass TZRVImporter_DiscogsCollectionByUsername::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_DiscogsCollectionByUsername>(
        c, ImporterLangText(QStringLiteral("cSImporterDiscogsCollectionByUsernameDisplayDesc")),
        ImporterLangText(
            QStringLiteral("cSImporterDiscogsCollectionByUsernameSelectSourceDescription")),
        QString());
}

// A host set on the importer wins and is used as it stands; next comes the stored setting,
// trimmed, and a blank setting counts as none.
QString TZRVImporter_DiscogsCollectionByUsername::EffectiveHost() const
{
    if (!Host.isEmpty())
        return Host;
    const QString fallback = QLatin1String(kDiscogsDefaultHost);
    if (!Settings)
        return fallback;
    const QString host = Settings->GetStringValue(QLatin1String(kDiscogsHostSetting), fallback);
    return host.trimmed().isEmpty() ? fallback : host.trimmed();
}

void TZRVImporter_DiscogsCollectionByUsername::Import()
{
    // Fetched before anything is requested, so a catalogue without the action fails before the
    // listing is read.
    const TInfoGrabberServiceAction &action = discogsGetRelease();
    // Declared before the downloader, which is given a plain pointer to it, so that it is
    // destroyed after the downloader.
    const std::unique_ptr<TCookieManagerComponent> cookies = GetCookieManagerClass()();
    const std::unique_ptr<TDownloader> downloader = GetDownloaderClass()(cookies.get());
    if (!downloader)
        throw std::runtime_error("no downloader is available");
    downloader->setAgent(ProgramUserAgent());

    const QString host = EffectiveHost();
    QList<qint64> ids;
    // The first answer announces the number of pages; no later answer may raise it, and a
    // hard cap holds against an announcement out of all proportion.
    int pages = 1;
    bool announced = false;
    // The bound is read anew on each pass: it starts at 1 and grows once the first answer has told
    // the number of pages.
    for (int page = 1; page <= pages && !Terminated(); ++page) {
        ++ListingPagesRead;
        downloader->Clear();
        downloader->setURL(DiscogsCollectionPageURL(host, InputPath.trimmed(), page));
        QStringList lines;
        bool read = downloader->DownloadAsTStrings(lines, action.CodePage);
        QJsonParseError error{};
        const QJsonDocument json =
            read ? QJsonDocument::fromJson(lines.join(QLatin1Char('\n')).toUtf8(), &error)
                 : QJsonDocument();
        if (!read || error.error != QJsonParseError::NoError || !json.isObject()) {
            ++ListingPagesFailed;
            DebugLog(QStringLiteral("[Discogs] collection page %1 could not be read").arg(page));
            // Without a first answer the number of pages is unknown, so there is nothing to go on
            // with. A later page that fails only costs its own releases.
            if (!announced)
                break;
            continue;
        }
        const QJsonObject answer = json.object();
        const QJsonValue announcedPages =
            answer.value(QStringLiteral("pagination")).toObject().value(QStringLiteral("pages"));
        if (!announced && announcedPages.isDouble()) {
            // An announced 0 becomes 1, and a number above the cap becomes the cap. An answer
            // without a number leaves the single page already read.
            pages = std::clamp(announcedPages.toInt(), 1, kDiscogsMaxListingPages);
        }
        // Set even when the answer named no page count, so that only the first readable answer can
        // set the bound.
        announced = true;
        for (const QJsonValue &entry : answer.value(QStringLiteral("releases")).toArray()) {
            const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
            if (!id.isDouble())
                continue;
            ids << qint64(id.toDouble());
            DebugLog(QStringLiteral("Found discogs_id = %1").arg(ids.last()));
        }
    }
    // Sent at position 0, before any release is fetched. If page 3 of 5 failed, the text says that
    // 1 of 5 pages could not be read.
    if (ListingPagesFailed > 0)
        DoOnProgress(0, int(ids.size()), true,
                     QStringLiteral("%1 of %2 collection pages could not be read")
                         .arg(ListingPagesFailed)
                         .arg(ListingPagesRead));
    // A stop during the listing comes before any release is stored, hence the zeros; the end of
    // the run is still announced.
    if (Terminated())
        return DoOnImportDone(0, 0);
    ProcessReleaseIds(ids);
}

// Expects ids in the order they are to be fetched. An empty list makes no request and goes
// straight to the final report.
void TZRVImporter_DiscogsCollectionByUsername::ProcessReleaseIds(const QList<qint64> &ids)
{
    const int total = int(ids.size());
    int position = 0;
    QString text;
    const TInfoGrabberServiceAction &action = discogsGetRelease();
    TZRVParams params;
    for (const qint64 id : ids) {
        if (Terminated())
            break;
        // The parameters are reused for each release, so the previous id has to go; clearing drops
        // the keys as well, and they are added again.
        params.Clear();
        params.AddPrivateKeysToParams();
        params.Add(QStringLiteral("RELEASE_ID"), QString::number(id));
        std::unique_ptr<TAlbumRelease> release;
        if (!DownloadReleaseByAction(action, params, release) || !release)
            DoOnItemSkipped(QStringLiteral("Discogs release %1").arg(id),
                            QStringLiteral("the release could not be fetched"));
        else if (SyncAddAlbumReleaseToDB(release.get(), true))
            text = release->Items2(QStringLiteral("Artist")).toString() + QStringLiteral(" - ") +
                   release->Items2(QStringLiteral("ReleaseName")).toString();
        DoOnProgress(++position, total, true, text);
        // The service asks for a pause between requests; a stop ends it early.
        if (position < total) {
            QElapsedTimer waited;
            waited.start();
            while (!Terminated() && waited.elapsed() < WaitBetweenReleasesMs)
                QThread::msleep(20);
        }
    }
    // Only what was stored; a release that was not is reported by the base.
    DoOnImportDone(ReleasesWritten(), TracksWritten());
}

// --- by exported CSV ----------------------------------------------------------------------------

TZRVImporterClass TZRVImporter_DiscogsCollectionByCSV::Describe(TZRVImporterClass c)
{
    return DescribeImporter<TZRVImporter_DiscogsCollectionByCSV>(
        c, ImporterLangText(QStringLiteral("cSImporterDiscogsCollectionByCSVDisplayDesc")),
        ImporterLangText(QStringLiteral("cSImporterDiscogsCollectionByCSVSelectSourceDescription")),
        QStringLiteral("CSV File (*.csv)|*.csv|All files (*.*)|*.*"));
}

void TZRVImporter_DiscogsCollectionByCSV::Import()
{
    // CR LF stands first among the alternatives; otherwise its CR would match alone and leave an
    // empty line behind each row.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    // Pasted text takes precedence over the file. Trimming it makes the header the first line even
    // when blank lines were pasted before it.
    const QString text = Data.trimmed();
    if (!text.isEmpty())
        return ProcessReleaseIds(DiscogsReleaseIdsFromCSV(text.split(lineEnd)));
    // The export is read as a stream within bounds: a device or a FIFO is refused, and a
    // huge file costs neither the memory nor the time of reading it whole.
    const TBoundedLines read =
        ReadBoundedLines(InputPath, MaxDiscogsCSVBytes, MaxDiscogsCSVLineBytes, MaxDiscogsCSVLines,
                         platform::kUtf8CodePage);
    if (read.status != TBoundedLines::Ok)
        throw std::runtime_error(
            QStringLiteral("%1 cannot be read: %2").arg(InputPath, read.why).toStdString());
    // Parts passed over while reading are reported against the file and do not stop the import;
    // the lines that were read are still used.
    for (const QString &note : read.skipped)
        DoOnItemSkipped(InputPath, note);
    if (read.moreLines)
        DoOnItemSkipped(InputPath, QStringLiteral("only the first %1 lines were read; the rest "
                                                  "was passed over")
                                       .arg(MaxDiscogsCSVLines));
    ProcessReleaseIds(DiscogsReleaseIdsFromCSV(read.lines));
}
