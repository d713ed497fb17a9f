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
//   {"event":"done","releases":N,"tracks":N}
//   {"event":"error","message":".."}
using ImportEventSink = std::function<void(const QJsonObject &event)>;

// Connects the importer's reports to the sink; a batch of found releases becomes one
// "found" event per release.
void ConnectImportEvents(TZRVImporter *importer, const ImportEventSink &sink);

// Starts the importer on its thread and serves the main thread's side of the run (an
// event loop of its own) until the thread has ended. 0 after a done event, 1 after an
// error. For tools and tests only: a window never waits like this.
int RunImporterToEnd(TZRVImporter &importer, const ImportEventSink &sink);

// What the wizard does before a job: a class without a factory or a missing driver ends
// in one error event; otherwise the importer is created, given the source, job and ids,
// and run to its end.
int RunImporterClass(const TZRVImporterClass &importerClass, TDataModuleMain *dataModule,
                     const QString &source, TZRVImporterJobType jobType, const QVariantList &ids,
                     const ImportEventSink &sink);

// An id given on a command line: digits become an integer, anything else stays text.
QVariant ImportIdFromText(const QString &text);
