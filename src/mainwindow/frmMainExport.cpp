// The main window's exports of the active view to files, its printing and preview, and the
// status bar's progress.

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uMainFileDialogs.h"
#include "platform/ui/grid/GridExport.h"
#include "platform/ui/grid/GridExportPreview.h"
#include "platform/ui/grid/GridExportPrint.h"
#include "platform/ui/grid/GridView.h"

#include <QCoreApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <stdexcept>

namespace {

// A language text, or the English one when the language file lacks it.
QString LangOr(const char *key, const char *english)
{
    const QString name = QLatin1String(key);
    const QString text = GetLangString(name);
    // A key handed back unchanged counts as missing just like an empty text, so
    // LangOr("cSactStop", "Stop") gives "Stop" in both cases.
    return text.isEmpty() || text == name ? QLatin1String(english) : text;
}

} // namespace

// File exports and print jobs share this one bar. It is made on the first call and afterwards just
// shown or hidden; showing it sets it back to 0 of 100, so the last run's value does not flash up.
void TZRVMainForm::ShowStatusProgress(bool show)
{
    if (!FStatusProgressBar) {
        FStatusProgressBar = new QProgressBar(statusBar());
        FStatusProgressBar->setObjectName(QStringLiteral("StatusProgressBar"));
        FStatusProgressBar->setMaximumWidth(220);
        FStatusProgressBar->setTextVisible(false);
        FStatusProgressBar->setVisible(false);
        statusBar()->addWidget(FStatusProgressBar);
    }
    if (show) {
        FStatusProgressBar->setRange(0, 100);
        FStatusProgressBar->setValue(0);
    }
    FStatusProgressBar->setVisible(show);
}

void TZRVMainForm::ExportProgress(int percent)
{
    if (!FStatusProgressBar)
        return;
    if (FStatusProgressBar->maximum() != 100)
        FStatusProgressBar->setMaximum(100);
    FStatusProgressBar->setValue(percent);
    // ExportGrid runs on this thread, so the bar repaints only if events are handled here. User
    // input is held back, because a click handled now could start another command or change the
    // view in the middle of the export.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The action's name leads to its row in the command table, which gives filter, extension and
// format. A failed write leaves as an exception with the exporter's text; no view or an empty path
// ends the command quietly.
void TZRVMainForm::RunFileExport(const char *action)
{
    const TMainActionInfo *info = FindMainAction(QLatin1String(action));
    const TExportFile *kind = info && info->Export.Ext ? &info->Export : nullptr;
    GridView *view = ActiveView();
    if (!kind || !view)
        return;
    TMainFileDialog dialog;
    dialog.Filter = QLatin1String(kind->Filter);
    dialog.DefaultExt = QLatin1String(kind->Ext);
    const QString path = RunMainFileDialog(this, dialog);
    if (path.isEmpty())
        return;
    ShowStatusProgress(true);
    QString error;
    bool written = false;
    {
        // The inner block ends before the error is thrown or the file opened, so the bar is gone
        // by then. The guard also hides it if ExportGrid itself throws.
        const auto hideProgress = qScopeGuard([&] { ShowStatusProgress(false); });
        written = ExportGrid(*view->controller(), kind->Format, path, &error,
                             [this](int percent) { ExportProgress(percent); });
    }
    if (!written)
        throw std::runtime_error(error.toStdString());
    OpenExportedFile(path);
}

// The finished file opens in the desktop's program; without one the user learns where it is
// once the opener has given up.
void TZRVMainForm::OpenExportedFile(const QString &path)
{
    // The path is captured by value, because the callback can run after the caller's string is
    // gone.
    MainShellOpen(path, this, [this, path] {
        QString text = GetLangString(QStringLiteral("cSMsgExportedFileNotOpened"));
        if (text.isEmpty() || text == u"cSMsgExportedFileNotOpened")
            text = QStringLiteral("The file was saved as \"%s\". No program is set up to open it.");
        InfoBox(this, text.replace(QStringLiteral("%s"), QDir::toNativeSeparators(path)));
    });
}

void TZRVMainForm::BindExportCommands()
{
    // Every command of the table that writes a file export.
    for (const TMainActionInfo &info : MainActionTable()) {
        if (!info.Export.Ext)
            continue;
        // The handler keeps just the pointer to the name, so the table's strings must outlive it;
        // RunFileExport looks the row up again on each run.
        const char *action = info.Name;
        On(action, [this, action] { RunFileExport(action); });
    }
    On("actExportToPDF", [this] {
        // Asked before the file dialog, so nobody picks a name for a job that cannot start.
        if (!PrintJobFree())
            return;
        TMainFileDialog dialog;
        dialog.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf|All files (*.*)|*.*");
        dialog.DefaultExt = QStringLiteral("pdf");
        const QString path = RunMainFileDialog(this, dialog);
        if (path.isEmpty())
            return;
        QString error;
        GridPrintJob *job =
            GridPrintJob::toPdf(ActiveViewPrintRows(), ActiveViewPrintFont(), path, &error, this);
        // A null job means the PDF could not be set up; the reason is then in error.
        if (!job)
            throw std::runtime_error(error.toStdString());
        StartPrintJob(job);
    });
    On("actPrint", [this] { PrintRows(ActiveViewPrintRows(), true); });
    On("actQuickPrint", [this] { PrintRows(ActiveViewPrintRows(), false); });
    On("actPrintPreview", [this] {
        // Modal over the window without a loop of its own; the pages are drawn as shown.
        auto *preview = new GridPrintPreview(ActiveViewPrintRows(), ActiveViewPrintFont(), this);
        // open() returns at once and no pointer is kept, so the preview has to delete itself when
        // closed.
        preview->setAttribute(Qt::WA_DeleteOnClose);
        preview->setWindowModality(Qt::WindowModal);
        connect(preview, &GridPrintPreview::printRequested, this, [this, preview] {
            // The rows are taken now and shared into the timer's call, since the preview may be
            // closed and deleted before it runs.
            const auto rows = preview->rows();
            // The zero timer lets the preview's signal return before the printer dialog opens. The
            // call then comes straight from the event loop, so it needs its own guard against
            // exceptions.
            QTimer::singleShot(0, this, [this, rows] {
                RunGuarded(
                    QStringLiteral("actPrint"), [&] { PrintRows(rows, true); }, this);
            });
        });
        preview->open();
    });
}

GridPrintJob *TZRVMainForm::PrintJob() const
{
    return FPrintJob;
}

// The result is never null: without a view it holds just the window title, and PrintRows relies on
// that when it reads the title. The rows are a snapshot because the job draws later, from the
// event loop.
std::shared_ptr<const GridPrintRows> TZRVMainForm::ActiveViewPrintRows() const
{
    GridView *view = ActiveView();
    auto rows = std::make_shared<GridPrintRows>();
    if (view)
        *rows = SnapshotGridRows(*view->controller(), windowTitle());
    else
        rows->title = windowTitle();
    return rows;
}

QFont TZRVMainForm::ActiveViewPrintFont() const
{
    const QWidget *view = ActiveView();
    if (!view)
        view = this;
    return GridPrintFont(view->font(), view->logicalDpiY());
}

// Tells the user itself when a job is running, so callers simply return on false. FPrintJob is
// cleared when the job reports that it has finished.
bool TZRVMainForm::PrintJobFree()
{
    if (!FPrintJob)
        return true;
    InfoBox(this, LangOr("cSMsgPrintStillRunning",
                         "The view is still being printed or exported to PDF. Wait for it to "
                         "finish or stop it first."));
    return false;
}

void TZRVMainForm::PrintRows(std::shared_ptr<const GridPrintRows> rows, bool askPrinter)
{
    if (!PrintJobFree())
        return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Set before the dialog, so that the dialog starts from this layout.
    printer->setPageLayout(GridPrintPageLayout());
    printer->setDocName(rows->title);
    if (askPrinter) {
        QPrintDialog dialog(printer.get(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Rows and printer now belong to the job. On a cancelled dialog the unique_ptr has already
    // deleted the printer.
    StartPrintJob(
        new GridPrintJob(std::move(rows), ActiveViewPrintFont(), std::move(printer), this));
}

// The job draws its pages from the event loop while the status bar shows how far it is
// and offers Stop; a finished PDF opens like the other exports.
void TZRVMainForm::StartPrintJob(GridPrintJob *job)
{
    FPrintJob = job;
    ShowStatusProgress(true);
    // The button is made once and reused by later jobs; its text is set for each job, so it
    // follows a change of language.
    if (!FStopPrintButton) {
        FStopPrintButton = new QToolButton(statusBar());
        FStopPrintButton->setObjectName(QStringLiteral("btnStopPrint"));
        FStopPrintButton->setAutoRaise(true);
        statusBar()->addWidget(FStopPrintButton);
    }
    FStopPrintButton->setText(LangOr("cSactStop", "Stop"));
    FStopPrintButton->disconnect(this);
    ConnectGuarded(FStopPrintButton, &QToolButton::clicked, job, &GridPrintJob::stop);
    FStopPrintButton->setVisible(true);
    connect(job, &GridPrintJob::progress, this, [this](int percent) {
        if (FStatusProgressBar)
            FStatusProgressBar->setValue(percent);
    });
    connect(job, &GridPrintJob::finished, this, [this, job](bool ok, const QString &error) {
        // This runs inside the job's own signal, so the job is deleted later and its file name can
        // still be read below.
        job->deleteLater();
        // Cleared before any message or opened file, so that a new job is accepted by then.
        FPrintJob.clear();
        ShowStatusProgress(false);
        if (FStopPrintButton)
            FStopPrintButton->setVisible(false);
        // An empty file name means the job went to a printer, otherwise to a PDF; this picks the
        // command name for the guard and the wording of an error.
        const QString path = job->fileName();
        RunGuarded(
            path.isEmpty() ? QStringLiteral("actPrint") : QStringLiteral("actExportToPDF"),
            [&] {
                // A printer failure gets a general text, a PDF failure its own. A job that ends
                // not ok but without an error text is passed over in silence.
                if (!ok && !error.isEmpty() && path.isEmpty())
                    throw std::runtime_error(
                        LangOr("cSMsgPrintFailed", "Printing failed.").toStdString());
                if (!ok && !error.isEmpty())
                    throw std::runtime_error(error.toStdString());
                if (ok && !path.isEmpty())
                    OpenExportedFile(path);
            },
            this);
    });
    // Started last, so that no signal is sent before the connections exist.
    job->start();
}
