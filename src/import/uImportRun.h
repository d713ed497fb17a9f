#pragma once
// Running one importer headless, as the wizard runs it, with every event of the run handed
// on as one JSON object ("event": "progress", "found", "done" or "error").

#include "import/uImport.h"

#include <QJsonObject>
#include <QVariantList>

#include <functional>
#include <memory>

class TDataModuleMain;

// The events and their members:
//   {"event":"progress","position":P,"count":C,"isRelease":B,"items":["text",...]}
//   {"event":"found","id":ID,"artist":"..","release":"..","year":"..","tracks":N}
//   {"event":"error","item":"..","message":".."}   a release that was not stored; the run
//                                                  goes on
//   {"event":"skipped","item":"..","message":".."} a part of the source passed over
//   {"event":"done","releases":N,"tracks":N,"failed":F,"skipped":S}
//   {"event":"error","message":".."}               the end of a run that failed
// Releases and tracks count what was stored; failed counts releases that were not.
using ImportEventSink = std::function<void(const QJsonObject &event)>;

// Connects the importer's reports to the sink; a batch of found releases becomes one
// "found" event per release.
void ConnectImportEvents(TZRVImporter *importer, const ImportEventSink &sink);

// How a run ended.
enum ImportRunResult {
    ImportRunDone = 0,         // done, everything read was stored
    ImportRunFailed = 1,       // the run ended in an error
    ImportRunLostReleases = 3, // done, but releases were not stored (each had an error event)
};

// Starts the importer on its thread and serves the main thread's side of the run (an
// event loop of its own) until the thread has ended; gives an ImportRunResult. For tools
// and tests only: a window never waits like this.
int RunImporterToEnd(TZRVImporter &importer, const ImportEventSink &sink);

// What the wizard does before a job: a class without a factory or a missing driver ends
// in one error event; otherwise the importer is created, given the source, job and ids,
// handed to `prepare` for the settings of its class (which may refuse with an error text),
// and run to its end.
using ImportPreparation = std::function<QString(TZRVImporter &importer)>;
int RunImporterClass(const TZRVImporterClass &importerClass, TDataModuleMain *dataModule,
                     const QString &source, TZRVImporterJobType jobType, const QVariantList &ids,
                     const ImportEventSink &sink, const ImportPreparation &prepare = {});

// An id given on a command line: digits become an integer, anything else stays text.
QVariant ImportIdFromText(const QString &text);
