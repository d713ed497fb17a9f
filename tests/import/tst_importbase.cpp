// The importer base: one terminal event per run, batching of progress and found releases,
// throttled delivery on the main thread, and releases written through synchronised calls.

#include "ImportStandIns.h"

#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "import/uImportRun.h"
#include "support/ImportFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

// Feeds short scripted bodies to a StandInImporter and compares what reaches the main thread with
// an expected list. A body calls the reporting and Sync methods as an importer would; an
// EventRecorder connected before the run collects the resulting events, and RunImporterToEnd
// returns once the run is over. Only then do the tests read the events, since the body works apart
// from the main thread. The tests that store releases also attach a fresh catalogue and query its
// tables and transaction depth afterwards.
Q_DECLARE_METATYPE(StandInImporter::Body)
Q_DECLARE_METATYPE(TZRVImporterJobType)

namespace {

// Runs a stand-in to its end and returns what the main thread saw.
QList<SeenEvent> run(const StandInImporter::Body &body, TZRVImporterJobType jobType = ijtImport,
                     int deliveryIntervalMs = 0, TDataModuleMain *dm = nullptr)
{
    // The importer must be fully set up and the recorder connected before the run starts. The
    // recorder is declared after the importer it watches, so it is destroyed first.
    StandInImporter importer(body);
    importer.JobType = jobType;
    importer.SetDeliveryInterval(deliveryIntervalMs);
    importer.SetDataModule(dm);
    EventRecorder recorder(&importer);
    // The JSON callback is left empty because these tests judge a run by the recorded signals.
    RunImporterToEnd(importer, [](const QJsonObject &) {});
    return recorder.events;
}

// Keeps the order of arrival and skips the other kinds of event, so 45 releases found in one go
// read as {20, 20, 5}.
QList<int> batchSizes(const QList<SeenEvent> &events)
{
    QList<int> sizes;
    for (const SeenEvent &e : events)
        if (e.kind == SeenEvent::Found)
            sizes << int(e.releases.size());
    return sizes;
}

// Reports ids from `from` to `from + n - 1`. The names are derived from the id so that a receiver
// can check both, and the last argument is the track count: found(i, 3) reports 0, 1 and 2 tracks,
// 3 in total.
void found(StandInImporter &i, int n, int from = 0)
{
    for (int k = from; k < from + n; ++k)
        i.DoOnReleaseFound(k, u"Artist %1"_s.arg(k), u"Album %1"_s.arg(k), u"1999"_s, k % 7);
}

// The arguments of one DoOnProgress call, in the order it takes them, so that a data row can list
// a whole sequence of calls.
struct ProgressCall {
    int position, count;
    bool isRelease;
    QString text;
};

} // namespace

// This has to stand outside the unnamed namespace, because the macro specialises a Qt template
// that lives in the global one.
Q_DECLARE_METATYPE(QList<ProgressCall>)

class TestImportBase : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneTerminalEvent_data();
    void oneTerminalEvent();
    void foundReleaseBatches_data();
    void foundReleaseBatches();
    void progressBatching_data();
    void progressBatching();
    void progressWithoutHandlerQueuesNothing();
    void tenThousandFoundKeepTheMainThreadFree();
    void terminatedRunStillEndsWithDone();
    void failedReleaseIsRolledBackAndTheRunGoesOn();
    void failedReleaseInsideTheImportersTransaction();
    void controlsHeldForTheRun_data();
    void controlsHeldForTheRun();
    void failedCommitCountsItsReleasesAsFailed();

private:
    // The database lies inside `dir`, so the caller must keep the folder longer than the module.
    // The tests declare the folder first, which makes the module go first at the end of the scope.
    std::unique_ptr<TDataModuleMain> catalogue(QTemporaryDir &dir);
};

void TestImportBase::initTestCase()
{
    qRegisterMetaType<StandInImporter::Body>();
}

std::unique_ptr<TDataModuleMain> TestImportBase::catalogue(QTemporaryDir &dir)
{
    return importfix::connectedCatalogue(dir.filePath(u"catalogue.db"_s));
}

void TestImportBase::oneTerminalEvent_data()
{
    // The `releases` and `tracks` columns are the counts carried by the Done event, while
    // `foundDelivered` counts the releases that really arrived in Found events. The first two are
    // compared only for rows that end in Done.
    QTest::addColumn<StandInImporter::Body>("body");
    QTest::addColumn<TZRVImporterJobType>("jobType");
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("releases");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("foundDelivered");

    // Three releases are too few to fill a batch of 20, so they are still queued when the
    // exception comes. The error discards them, hence 0 delivered.
    QTest::newRow("raises a standard exception") << StandInImporter::Body([](StandInImporter &i) {
        found(i, 3);
        throw std::runtime_error("source unreadable");
    }) << ijtGetReleasesList << true << u"source unreadable"_s
                                                 << 0 << 0 << 0;
    // An int is no std::exception and has no text to pass on, so the run reports a fixed message.
    QTest::newRow("raises something else")
        << StandInImporter::Body([](StandInImporter &) { throw 42; }) << ijtImport << true
        << u"unknown error"_s << 0 << 0 << 0;
    // The body never calls DoOnImportDone. The base ends the run itself, delivers the unfilled
    // batch and sums up what was found: 3 releases with 0 + 1 + 2 = 3 tracks.
    QTest::newRow("list job returns silently")
        << StandInImporter::Body([](StandInImporter &i) { found(i, 3); }) << ijtGetReleasesList
        << false << QString() << 3 << 3 << 3;
    QTest::newRow("import job returns silently") << StandInImporter::Body([](StandInImporter &) {})
                                                 << ijtImport << false << QString() << 0 << 0 << 0;
    // The first terminal report wins, so the counts are 5 and 50 and the second call leaves no
    // event.
    QTest::newRow("done twice") << StandInImporter::Body([](StandInImporter &i) {
        i.DoOnImportDone(5, 50);
        i.DoOnImportDone(6, 60);
    }) << ijtImport << false << QString()
                                << 5 << 50 << 0;
    // The same rule across kinds: once an error is reported, a later done can't turn the run into
    // a success.
    QTest::newRow("error, then done") << StandInImporter::Body([](StandInImporter &i) {
        i.DoOnError(u"first"_s);
        i.DoOnImportDone(1, 1);
    }) << ijtImport << true << u"first"_s
                                      << 0 << 0 << 0;
    // An exception after the terminal report must not add an Error event; the counts 2 and 3
    // stand.
    QTest::newRow("done, then raises") << StandInImporter::Body([](StandInImporter &i) {
        i.DoOnImportDone(2, 3);
        throw std::runtime_error("late");
    }) << ijtImport << false << QString()
                                       << 2 << 3 << 0;
    // 25 releases would fill a batch of 20 and the progress item is due at once, so either would
    // show up if reports were still accepted after the end.
    QTest::newRow("reports after done are dropped")
        << StandInImporter::Body([](StandInImporter &i) {
               i.DoOnImportDone(0, 0);
               found(i, 25);
               i.DoOnProgress(0, 1, true, u"late"_s);
           })
        << ijtGetReleasesList << false << QString() << 0 << 0 << 0;
}

void TestImportBase::oneTerminalEvent()
{
    QFETCH(StandInImporter::Body, body);
    QFETCH(TZRVImporterJobType, jobType);
    QFETCH(bool, isError);
    QFETCH(QString, error);
    QFETCH(int, releases);
    QFETCH(int, tracks);
    QFETCH(int, foundDelivered);

    // The default throttle, as the wizard runs it.
    const QList<SeenEvent> events = run(body, jobType, TZRVImporter::DefaultDeliveryIntervalMs);
    QVERIFY(!events.isEmpty());
    int terminals = 0;
    int foundCount = 0;
    for (const SeenEvent &e : events) {
        // A failed check leaves the test at once, so the first event seen on another thread ends
        // it.
        QVERIFY(e.onMainThread);
        // The comparison yields 0 or 1, so the sum counts Done and Error events together.
        terminals += e.kind == SeenEvent::Done || e.kind == SeenEvent::Error;
        foundCount += int(e.releases.size());
    }
    QCOMPARE(terminals, 1);
    // With exactly one terminal event counted, finding it in last place proves that nothing was
    // delivered after it.
    const SeenEvent &last = events.constLast();
    QCOMPARE(last.kind, isError ? SeenEvent::Error : SeenEvent::Done);
    if (isError) {
        QCOMPARE(last.text, error);
    } else {
        QCOMPARE(last.releasesCount, releases);
        QCOMPARE(last.tracksCount, tracks);
    }
    QCOMPARE(foundCount, foundDelivered);
}

void TestImportBase::foundReleaseBatches_data()
{
    QTest::addColumn<StandInImporter::Body>("body");
    QTest::addColumn<QList<int>>("batches");
    QTest::addColumn<bool>("isError");

    // Two full batches leave at 20 and 40; the remaining 5 go out when the run ends.
    QTest::newRow("45 found") << StandInImporter::Body([](StandInImporter &i) { found(i, 45); })
                              << QList<int>{20, 20, 5} << false;
    // The first 20 had already left as a full batch. The 10 still pending are dropped by the
    // error, not delivered ahead of it.
    QTest::newRow("fails after 30") << StandInImporter::Body([](StandInImporter &i) {
        found(i, 30);
        throw std::runtime_error("broken row");
    }) << QList<int>{20} << true;
    // A flush sends the 7 pending releases without waiting for 20. The second call starts at id 7
    // so that the ids stay consecutive for the order check.
    QTest::newRow("explicit flush") << StandInImporter::Body([](StandInImporter &i) {
        found(i, 7);
        i.FlushPendingReleases();
        found(i, 3, 7);
    }) << QList<int>{7, 3} << false;
    // What was flushed before the failure stays delivered; only the 3 found afterwards are lost.
    QTest::newRow("explicit flush, then fails") << StandInImporter::Body([](StandInImporter &i) {
        found(i, 7);
        i.FlushPendingReleases();
        found(i, 3, 7);
        throw std::runtime_error("x");
    }) << QList<int>{7} << true;
}

void TestImportBase::foundReleaseBatches()
{
    QFETCH(StandInImporter::Body, body);
    QFETCH(QList<int>, batches);
    QFETCH(bool, isError);

    // run() uses a delivery interval of 0 unless told otherwise, so the sizes of the batches can
    // be compared exactly.
    const QList<SeenEvent> events = run(body, ijtGetReleasesList);
    QCOMPARE(batchSizes(events), batches);
    QCOMPARE(events.constLast().kind, isError ? SeenEvent::Error : SeenEvent::Done);
    // Ids arrive in the order they were found.
    int next = 0;
    for (const SeenEvent &e : events)
        for (const TReleaseFoundItem &r : e.releases) {
            // `next` runs across batches, so a gap, a repeat or a swap between two batches fails
            // here as well as one within a batch.
            QCOMPARE(r.ReleaseID.toInt(), next);
            QCOMPARE(r.ReleaseName, u"Album %1"_s.arg(next));
            ++next;
        }
}

void TestImportBase::progressBatching_data()
{
    QTest::addColumn<QList<ProgressCall>>("calls");
    QTest::addColumn<QList<int>>("deliveredAt");
    QTest::addColumn<QStringList>("texts");

    QList<ProgressCall> files;
    for (int p = 0; p < 120; ++p)
        files << ProgressCall{p, 120, false, QString::number(p)};
    // Both ends are included: joined(1, 3) gives "1", "2" and "3" with CR LF between them and none
    // after the last.
    const auto joined = [](int from, int to) {
        QStringList items;
        for (int p = from; p <= to; ++p)
            items << QString::number(p);
        return items.join(u"\r\n"_s);
    };
    // An item is due at a multiple of 50 and at position count - 1, here 119. Each delivery
    // carries everything queued since the one before: 1 + 50 + 50 + 19 = 120 items, none lost or
    // repeated.
    QTest::newRow("file items every 50 and at the end")
        << files << QList<int>{0, 50, 100, 119}
        << QStringList{joined(0, 0), joined(1, 50), joined(51, 100), joined(101, 119)};

    // Position 0 of 1 is due both as a multiple of 50 and as the last item, yet it must be
    // delivered once only.
    QTest::newRow("a single item")
        << QList<ProgressCall>{{0, 1, false, u"only"_s}} << QList<int>{0} << QStringList{u"only"_s};

    // Positions 1 and 2 are neither multiples of 50 nor the last of 1000, so they wait. R1 is a
    // release item and due at once; it takes them along in order and the delivery bears its
    // position, 3. R2 then finds an empty queue.
    QTest::newRow("release items take queued file items along")
        << QList<ProgressCall>{{1, 1000, false, u"f1"_s},
                               {2, 1000, false, u"f2"_s},
                               {3, 1000, true, u"R1"_s},
                               {4, 1000, true, u"R2"_s}}
        << QList<int>{3, 4} << QStringList{u"f1\r\nf2\r\nR1"_s, u"R2"_s};
}

void TestImportBase::progressBatching()
{
    QFETCH(QList<ProgressCall>, calls);
    QFETCH(QList<int>, deliveredAt);
    QFETCH(QStringList, texts);

    // `calls` is captured by value, so the body holds its own copy while it runs.
    const QList<SeenEvent> events = run([calls](StandInImporter &i) {
        for (const ProgressCall &c : calls)
            i.DoOnProgress(c.position, c.count, c.isRelease, c.text);
    });
    QList<int> positions;
    QStringList seenTexts;
    for (const SeenEvent &e : events)
        if (e.kind == SeenEvent::Progress) {
            positions << e.position;
            seenTexts << e.text;
        }
    QCOMPARE(positions, deliveredAt);
    QCOMPARE(seenTexts, texts);
}

void TestImportBase::progressWithoutHandlerQueuesNothing()
{
    StandInImporter *self = nullptr;
    std::unique_ptr<EventRecorder> recorder;
    // `self` is captured by reference and is still null here. It is read only when the body runs,
    // by which time it points to the importer.
    StandInImporter importer([&](StandInImporter &i) {
        i.DoOnProgress(1, 1000, false, u"before"_s);
        i.DoOnProgress(2, 1000, true, u"before, due"_s);
        // The recorder is made on the main thread in the middle of the run, so the first two
        // reports have no receiver and the last two have one.
        i.Synchronize([&] { recorder = std::make_unique<EventRecorder>(self); });
        i.DoOnProgress(3, 1000, false, u"after"_s);
        i.DoOnProgress(4, 1000, true, u"after, due"_s);
    });
    self = &importer;
    importer.SetDeliveryInterval(0);
    RunImporterToEnd(importer, [](const QJsonObject &) {});
    QVERIFY(recorder);
    const QList<SeenEvent> progress = recorder->ofKind(SeenEvent::Progress);
    QCOMPARE(progress.size(), 1);
    // Had the reports without a receiver been queued, "before" would stand at the start of this
    // text.
    QCOMPARE(progress.first().text, u"after\r\nafter, due"_s);
    QCOMPARE(recorder->terminalCount(), 1);
}

void TestImportBase::tenThousandFoundKeepTheMainThreadFree()
{
    constexpr int kCount = 10000;
    StandInImporter importer([](StandInImporter &i) {
        for (int k = 0; k < kCount; ++k) {
            i.DoOnReleaseFound(k, u"A"_s, u"Album %1"_s.arg(k), u"2001"_s, 1);
            // A release item is due at once: without the throttle each would be a delivery.
            i.DoOnProgress(k, kCount, true, u"Album %1"_s.arg(k));
            // This pauses at 200 of the 10000 steps, so the run takes at least 200 ms, long enough
            // for a count per 100 ms to mean something.
            if (k % 50 == 0)
                QThread::msleep(1);
        }
    });
    importer.JobType = ijtGetReleasesList;
    // No delivery interval is set, so the default throttle applies.
    EventRecorder recorder(&importer);

    // The main thread keeps serving its own events during the run.
    int ticks = 0;
    // The timer belongs to the main thread and can fire only if RunImporterToEnd lets events
    // through while it waits.
    QTimer ticker;
    ticker.setInterval(5);
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start();
    RunImporterToEnd(importer, [](const QJsonObject &) {});
    ticker.stop();

    QCOMPARE(recorder.terminalCount(), 1);
    const SeenEvent &last = recorder.events.constLast();
    QCOMPARE(last.kind, SeenEvent::Done);
    QCOMPARE(last.releasesCount, kCount);
    QCOMPARE(last.tracksCount, kCount);

    // Throttling may merge deliveries but must not lose or reorder anything: the ids have to run
    // from 0 to 9999 over all events.
    int next = 0;
    QStringList items;
    for (const SeenEvent &e : std::as_const(recorder.events)) {
        for (const TReleaseFoundItem &r : e.releases)
            QCOMPARE(r.ReleaseID.toInt(), next++);
        // One event may carry many items joined by CR LF, so they are split again before they are
        // counted.
        if (e.kind == SeenEvent::Progress)
            items << e.text.split(u"\r\n"_s);
    }
    QCOMPARE(next, kCount);
    QCOMPARE(items.size(), kCount);
    QCOMPARE(items.constLast(), u"Album %1"_s.arg(kCount - 1));

    // Deliveries are throttled: fewer than 10 events reach the main thread in any 100 ms.
    const int most = recorder.mostEventsWithin(100);
    qInfo("%d events in %lld ms; at most %d within 100 ms; %d timer ticks meanwhile",
          int(recorder.events.size()), recorder.events.constLast().atMs, most, ticks);
    QVERIFY2(most < 10, qPrintable(u"%1 events within 100 ms"_s.arg(most)));
    QVERIFY(ticks > 0);
}

void TestImportBase::terminatedRunStillEndsWithDone()
{
    // The bound of 100000 is a backstop: if the stop request never arrived, the loop would still
    // end, after 100 seconds or more.
    StandInImporter importer([](StandInImporter &i) {
        int k = 0;
        while (!i.Terminated() && k < 100000) {
            i.DoOnProgress(k, 100000, true, QString::number(k));
            ++k;
            QThread::msleep(1);
        }
    });
    importer.SetDeliveryInterval(0);
    EventRecorder recorder(&importer);
    // The first Progress event to arrive asks the importer to stop. Termination is a request that
    // the body has to look up through Terminated().
    connect(&importer, &TZRVImporter::Progress, &importer, [&importer] { importer.Terminate(); });
    RunImporterToEnd(importer, [](const QJsonObject &) {});
    QCOMPARE(recorder.terminalCount(), 1);
    QCOMPARE(recorder.events.constLast().kind, SeenEvent::Done);
    // A few reports may be made before the body notices the request, so the check allows some
    // events but far fewer than 100000.
    QVERIFY(recorder.ofKind(SeenEvent::Progress).size() < 100);
}

void TestImportBase::failedReleaseIsRolledBackAndTheRunGoesOn()
{
    QTemporaryDir dir;
    auto dm = catalogue(dir);
    // The trigger makes the database itself refuse one release by name, so the failure arises in
    // the middle of writing and not in the test body.
    dm->ADConnection->exec(u"CREATE TRIGGER refuse_broken BEFORE INSERT ON Releases2 "
                           "WHEN NEW.ReleaseName = 'Broken' "
                           "BEGIN SELECT RAISE(ABORT, 'broken release refused'); END"_s);
    QStringList results;
    const QList<SeenEvent> events = run(
        [&results](StandInImporter &i) {
            for (const QString &name : {u"One"_s, u"Broken"_s, u"Three"_s}) {
                TAlbumRelease release;
                release.setItems2(u"ReleaseName"_s, name);
                TAlbumTrack track;
                track.TrackName = name;
                release.Tracks = {track, track};
                QString error;
                // The result is recorded per release, and the loop continues after a failure just
                // as an importer would.
                results << (i.SyncAddAlbumReleaseToDB(&release, true, &error) ? u"ok"_s : error);
            }
        },
        ijtImport, 0, dm.get());
    QCOMPARE(results.size(), 3);
    QCOMPARE(results.at(0), u"ok"_s);
    QVERIFY2(results.at(1).contains(u"broken release refused"_s), qPrintable(results.at(1)));
    QCOMPARE(results.at(2), u"ok"_s);
    // One refused release does not make the run an error. The counts cover what was stored: 2
    // releases with 2 tracks each, so 4 tracks.
    QCOMPARE(events.constLast().kind, SeenEvent::Done);
    QCOMPARE(events.constLast().releasesCount, 2);
    QCOMPARE(events.constLast().tracksCount, 4);
    // Depth 0 means that the refused release left no transaction level open.
    QCOMPARE(dm->ADConnection->depth(), 0);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(), 2);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Tracks2"_s).toInt(), 4);
}

void TestImportBase::failedReleaseInsideTheImportersTransaction()
{
    QTemporaryDir dir;
    auto dm = catalogue(dir);
    dm->ADConnection->exec(u"CREATE TRIGGER refuse_broken BEFORE INSERT ON Releases2 "
                           "WHEN NEW.ReleaseName = 'Broken' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s);
    // It starts at -1, so the check below can't pass if the depth was never read.
    int depthInside = -1;
    const QList<SeenEvent> events = run(
        [&depthInside, &dm](StandInImporter &i) {
            // This opens the outer level, depth 1. Both releases are then written inside it, and
            // the refused one may undo no more than its own work.
            i.SyncStartTransaction();
            for (const QString &name : {u"Kept"_s, u"Broken"_s}) {
                TAlbumRelease release;
                release.setItems2(u"ReleaseName"_s, name);
                i.SyncAddAlbumReleaseToDB(&release, false);
            }
            // The depth is read before the commit and through Synchronize, since the connection is
            // used on the main thread.
            i.Synchronize([&] { depthInside = dm->ADConnection->depth(); });
            i.SyncCommitTransaction();
        },
        ijtImport, 0, dm.get());
    // Only the failed release's own level went; the importer's level stayed open.
    QCOMPARE(depthInside, 1);
    QCOMPARE(events.constLast().kind, SeenEvent::Done);
    QCOMPARE(dm->ADConnection->depth(), 0);
    // scalar() yields a single value, so the row count is checked too before "Kept" can be taken
    // as the only release.
    QCOMPARE(dm->ADConnection->scalar(u"SELECT ReleaseName FROM Releases2"_s).toString(),
             u"Kept"_s);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(), 1);
}

void TestImportBase::controlsHeldForTheRun_data()
{
    QTest::addColumn<TZRVImporterJobType>("jobType");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<bool>("heldInside");
    // `heldInside` tells whether the views should be switched off while the body runs: yes for an
    // import, however it ends, and no for a list job.
    QTest::newRow("import that ends in done") << ijtImport << false << true;
    QTest::newRow("import that ends in an error") << ijtImport << true << true;
    QTest::newRow("list job") << ijtGetReleasesList << false << false;
}

void TestImportBase::controlsHeldForTheRun()
{
    QFETCH(TZRVImporterJobType, jobType);
    QFETCH(bool, throws);
    QFETCH(bool, heldInside);
    QTemporaryDir dir;
    auto dm = catalogue(dir);
    bool held = false;
    StandInImporter importer([&](StandInImporter &i) {
        i.Synchronize([&] { held = dm->qReleasesMain->controlsDisabled(); });
        if (throws)
            throw std::runtime_error("broken source");
    });
    importer.JobType = jobType;
    importer.SetDataModule(dm.get());
    // Whoever hears of the end sees the views live again.
    int ends = 0;
    // It starts as true, so a run that never signals its end fails the check.
    bool heldAtEnd = true;
    const auto atEnd = [&] {
        ++ends;
        // Read inside the handler because the views must be live before the signal goes out, not
        // merely by the time the run returns.
        heldAtEnd = dm->qReleasesMain->controlsDisabled();
    };
    connect(&importer, &TZRVImporter::Done, &importer, atEnd);
    connect(&importer, &TZRVImporter::Error, &importer, atEnd);
    RunImporterToEnd(importer, [](const QJsonObject &) {});
    QCOMPARE(held, heldInside);
    QCOMPARE(ends, 1);
    QVERIFY(!heldAtEnd);
    QVERIFY(!dm->qReleasesMain->controlsDisabled());
}

void TestImportBase::failedCommitCountsItsReleasesAsFailed()
{
    QTemporaryDir dir;
    auto dm = catalogue(dir);
    StandInImporter importer([&dm](StandInImporter &i) {
        // QVERIFY in a lambda leaves the lambda alone, not the test; the failure is still
        // recorded.
        QVERIFY(i.SyncStartTransaction());
        // A track of no release, checked only when the transaction commits: the commit
        // fails after both releases were written into it.
        i.Synchronize([&dm] {
            // SQLite then checks foreign keys at the commit and not at each statement. The setting
            // lasts only until the transaction ends, so it has to be made after the start.
            dm->ADConnection->exec(u"PRAGMA defer_foreign_keys = ON"_s);
            dm->ADConnection->exec(
                u"INSERT INTO Tracks2 (ReleaseId, TrackTitle) VALUES (987654, 'orphan')"_s);
        });
        for (const QString &name : {u"One"_s, u"Two"_s}) {
            TAlbumRelease release;
            release.setItems2(u"Artist"_s, u"Ann"_s);
            release.setItems2(u"ReleaseName"_s, name);
            TAlbumTrack track;
            track.TrackName = name;
            release.Tracks = {track};
            // Both writes succeed at this point, so the releases count as stored until the commit
            // fails.
            QVERIFY(i.SyncAddAlbumReleaseToDB(&release, true));
        }
        i.SyncCommitTransaction();
    });
    importer.SetDataModule(dm.get());
    EventRecorder recorder(&importer);
    QStringList failed;
    connect(&importer, &TZRVImporter::ReleaseFailed, &importer,
            [&failed](const QString &item, const QString &) { failed << item; });
    const int result = RunImporterToEnd(importer, [](const QJsonObject &) {});
    QCOMPARE(recorder.events.constLast().kind, SeenEvent::Done);
    // The 2 releases counted while they were written are taken back when the commit fails, and
    // each is reported by artist and name as failed.
    QCOMPARE(recorder.events.constLast().releasesCount, 0);
    QCOMPARE(recorder.events.constLast().tracksCount, 0);
    QCOMPARE(failed, (QStringList{u"Ann - One"_s, u"Ann - Two"_s}));
    QCOMPARE(importer.FailedCount(), 2);
    // The run ends in Done, yet its result tells the caller that releases were lost.
    QCOMPARE(result, int(ImportRunLostReleases));
    QCOMPARE(dm->ADConnection->depth(), 0);
    QCOMPARE(dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(), 0);
    // The orphan track went with the same transaction, so no track at all remains.
    QCOMPARE(dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Tracks2"_s).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestImportBase)
#include "tst_importbase.moc"
