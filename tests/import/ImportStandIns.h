/*
 * Lets a test script an importer and then look at what its run reported. A test passes a function
 * to standInClass or straight to StandInImporter; when the importer runs, that function is called
 * with the importer and drives it through the methods made public here. An EventRecorder connected
 * beforehand turns each signal into a SeenEvent with its arrival time and thread, in order of
 * arrival, ready to be counted or filtered.
 */
#pragma once
// Test-only importers whose Import runs a body the test gives, and a recorder of the
// events a run delivers, with the time each reached the main thread.

#include "import/uImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <functional>
#include <memory>

// The using declarations below make these TZRVImporter members callable from outside the class,
// which is what allows a body written in a test to report progress or add releases.
class StandInImporter : public TZRVImporter
{
public:
    using Body = std::function<void(StandInImporter &)>;
    explicit StandInImporter(Body body) : FBody(std::move(body)) {}

    using TZRVImporter::DoOnError;
    using TZRVImporter::DoOnImportDone;
    using TZRVImporter::DoOnProgress;
    using TZRVImporter::DoOnReleaseFound;
    using TZRVImporter::FlushPendingReleases;
    using TZRVImporter::SyncAddAlbumReleaseToDB;
    using TZRVImporter::SyncCommitTransaction;
    using TZRVImporter::Synchronize;
    using TZRVImporter::SyncStartTransaction;

protected:
    void Import() override
    {
        // Calling an empty std::function throws, so an importer made without a body simply has
        // nothing to do.
        if (FBody)
            FBody(*this);
    }

private:
    Body FBody;
};

// A descriptor for a stand-in; every importer made from it runs `body`.
inline TZRVImporterClass standInClass(const QString &className, TZRVImporterInputType type,
                                      bool canSelect, StandInImporter::Body body,
                                      bool allowsDrop = false)
{
    TZRVImporterClass c;
    c.ClassName = className;
    c.DisplayName = className;
    c.ImporterType = type;
    c.CanSelectWhichAlbumsToImport = canSelect;
    c.AllowsDragNDrop = allowsDrop;
    // The lambdas copy what they need, because the descriptor is returned and used after the
    // arguments of this function are gone.
    c.DisplayDesc = [className] { return className + QStringLiteral(" description"); };
    c.SelectSourceDescription = [className] { return className + QStringLiteral(" source"); };
    // Every importer gets its own copy of the body. State the body captured by value is therefore
    // separate for each importer, while state captured by reference is shared between them.
    c.Create = [body] { return std::make_unique<StandInImporter>(body); };
    return c;
}

// One report as the main thread received it.
struct SeenEvent {
    enum Kind { Progress, Found, Done, Error } kind = Progress;
    // Milliseconds since the recorder was constructed, not since the run began.
    qint64 atMs = 0;
    bool onMainThread = false;
    // Only the fields that belong to kind are filled; the rest keep their defaults.
    int position = 0, count = 0;
    bool isRelease = false;
    QString text; // progress items, or the error
    QList<TReleaseFoundItem> releases;
    int releasesCount = 0, tracksCount = 0;
};

// The handlers hold a plain pointer to the recorder, but their connections last as long as the
// importer. The recorder must stay alive, at the same address, for as long as the importer can
// send signals.
class EventRecorder
{
public:
    explicit EventRecorder(TZRVImporter *importer)
    {
        // Started before the connections are made, since each handler reads the clock.
        FClock.start();
        // Naming the importer as context makes Qt run the handler in the thread the importer lives
        // in, even when a worker thread emits the signal.
        QObject::connect(importer, &TZRVImporter::Progress, importer,
                         [this](int p, int c, bool r, const QString &t) {
                             SeenEvent e = make(SeenEvent::Progress);
                             e.position = p;
                             e.count = c;
                             e.isRelease = r;
                             e.text = t;
                             events << e;
                         });
        QObject::connect(importer, &TZRVImporter::ReleasesFound, importer,
                         [this](const QList<TReleaseFoundItem> &list) {
                             SeenEvent e = make(SeenEvent::Found);
                             e.releases = list;
                             events << e;
                         });
        QObject::connect(importer, &TZRVImporter::Done, importer, [this](int r, int t) {
            SeenEvent e = make(SeenEvent::Done);
            e.releasesCount = r;
            e.tracksCount = t;
            events << e;
        });
        QObject::connect(importer, &TZRVImporter::Error, importer, [this](const QString &t) {
            SeenEvent e = make(SeenEvent::Error);
            e.text = t;
            events << e;
        });
    }

    QList<SeenEvent> events;

    int terminalCount() const
    {
        int n = 0;
        // Done and Error both end a run, so each adds 1 here; two of them in one run show up as 2.
        for (const SeenEvent &e : events)
            n += e.kind == SeenEvent::Done || e.kind == SeenEvent::Error;
        return n;
    }
    QList<SeenEvent> ofKind(SeenEvent::Kind kind) const
    {
        QList<SeenEvent> out;
        for (const SeenEvent &e : events)
            if (e.kind == kind)
                out << e;
        return out;
    }
    // The most events that reached the main thread within any span of `windowMs`.
    int mostEventsWithin(qint64 windowMs) const
    {
        // Opens a window at each event in turn and counts forward, relying on the list being in
        // order of time. The end is exclusive: for events at 0, 40 and 100 ms and a window of 100,
        // the first window holds two events and so does the second, giving 2.
        int most = 0;
        for (int i = 0; i < events.size(); ++i) {
            int n = 0;
            for (int j = i; j < events.size() && events.at(j).atMs - events.at(i).atMs < windowMs;
                 ++j)
                ++n;
            most = std::max(most, n);
        }
        return most;
    }

private:
    SeenEvent make(SeenEvent::Kind kind) const
    {
        SeenEvent e;
        e.kind = kind;
        e.atMs = FClock.elapsed();
        e.onMainThread = QThread::currentThread() == qApp->thread();
        return e;
    }
    QElapsedTimer FClock;
};
