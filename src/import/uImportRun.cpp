/*
 * Drives one importer without a window and turns its signals into JSON events for a callback.
 * RunImporterClass checks the class, creates and fills the importer and hands it to
 * RunImporterToEnd, which connects the signals, starts the thread and serves an event loop until
 * it is over. A refusal before the start and an error during the run both give an error event
 * without an item and the result 1.
 */
#include "import/uImportRun.h"

#include "core/uKWStrings.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonValue>

// The importer is the context object of each connection, so reports emitted in its worker thread
// are queued to the thread the importer object lives in. The sink is called there, while that
// thread serves an event loop.
void ConnectImportEvents(TZRVImporter *importer, const ImportEventSink &sink)
{
    QObject::connect(importer, &TZRVImporter::Progress, importer,
                     [sink](int position, int count, bool isRelease, const QString &items) {
                         QJsonArray lines;
                         // The array holds at least one element, as a text without CR LF is kept
                         // whole, even an empty one.
                         for (const QString &line : items.split(QStringLiteral("\r\n")))
                             lines.append(line);
                         sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("progress")},
                                          {QStringLiteral("position"), position},
                                          {QStringLiteral("count"), count},
                                          {QStringLiteral("isRelease"), isRelease},
                                          {QStringLiteral("items"), lines}});
                     });
    QObject::connect(
        importer, &TZRVImporter::ReleasesFound, importer,
        [sink](const QList<TReleaseFoundItem> &releases) {
            for (const TReleaseFoundItem &r : releases)
                sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("found")},
                                 {QStringLiteral("id"), QJsonValue::fromVariant(r.ReleaseID)},
                                 {QStringLiteral("artist"), r.Artist},
                                 {QStringLiteral("release"), r.ReleaseName},
                                 {QStringLiteral("year"), r.ReleaseYear},
                                 {QStringLiteral("tracks"), r.TracksCount}});
        });
    QObject::connect(importer, &TZRVImporter::ReleaseFailed, importer,
                     [sink](const QString &item, const QString &reason) {
                         sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                                          {QStringLiteral("item"), item},
                                          {QStringLiteral("message"), reason}});
                     });
    QObject::connect(importer, &TZRVImporter::ItemSkipped, importer,
                     [sink](const QString &item, const QString &reason) {
                         sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("skipped")},
                                          {QStringLiteral("item"), item},
                                          {QStringLiteral("message"), reason}});
                     });
    // The last two counts are read from the importer when this runs; the signal carries only the
    // first two.
    QObject::connect(importer, &TZRVImporter::Done, importer,
                     [sink, importer](int releases, int tracks) {
                         sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("done")},
                                          {QStringLiteral("releases"), releases},
                                          {QStringLiteral("tracks"), tracks},
                                          {QStringLiteral("failed"), importer->FailedCount()},
                                          {QStringLiteral("skipped"), importer->SkippedCount()}});
                     });
    QObject::connect(importer, &TZRVImporter::Error, importer, [sink](const QString &message) {
        sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                         {QStringLiteral("message"), message}});
    });
}

int RunImporterToEnd(TZRVImporter &importer, const ImportEventSink &sink)
{
    bool failed = false;
    QObject::connect(&importer, &TZRVImporter::Error, &importer, [&failed] { failed = true; });
    ConnectImportEvents(&importer, sink);
    QEventLoop loop;
    // Connected before the start so that a very short run cannot end unseen. The quit is queued
    // behind the reports the worker posted earlier, so the sink gets those first.
    QObject::connect(&importer, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    importer.start();
    loop.exec();
    // The finished signal comes shortly before the thread is really over, and a QThread must not
    // be destroyed while it runs.
    importer.wait();
    // An error outranks lost releases: two failed releases give 3, but 1 if Error was emitted as
    // well.
    if (failed)
        return ImportRunFailed;
    return importer.FailedCount() > 0 ? ImportRunLostReleases : ImportRunDone;
}

int RunImporterClass(const TZRVImporterClass &importerClass, TDataModuleMain *dataModule,
                     const QString &source, TZRVImporterJobType jobType, const QVariantList &ids,
                     const ImportEventSink &sink, const ImportPreparation &prepare)
{
    const auto fail = [&sink](const QString &message) {
        sink(QJsonObject{{QStringLiteral("event"), QStringLiteral("error")},
                         {QStringLiteral("message"), message}});
        return 1;
    };
    if (!importerClass.IsAvailable())
        return fail(ImporterNotAvailableText(importerClass));
    if (importerClass.NeedToCheckForMissingDrivers && !importerClass.DriversPresent())
        return fail(GetLangString(QStringLiteral("cSImportMissingDriverFmt"))
                        .replace(QStringLiteral("%s"), importerClass.MissingDriversName));
    std::unique_ptr<TZRVImporter> importer = importerClass.Create();
    if (!importer)
        return fail(ImporterNotAvailableText(importerClass));
    importer->SetDataModule(dataModule);
    importer->InputPath = source;
    importer->JobType = jobType;
    importer->IDsArray = ids;
    if (prepare) {
        // Runs after the source, job and ids are set, so the callback can read or change them; an
        // empty answer lets the run start.
        const QString refused = prepare(*importer);
        if (!refused.isEmpty())
            return fail(refused);
    }
    return RunImporterToEnd(*importer, sink);
}

QVariant ImportIdFromText(const QString &text)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    // toLongLong also takes a plus sign and surrounding spaces, which would be lost in a number:
    // "123" becomes 123, while "+5" and " 12" stay text. Digits too large for 64 bits fail the
    // conversion and stay text too.
    if (ok && !text.startsWith(QLatin1Char('+')) && text.trimmed() == text)
        return number;
    return text;
}
