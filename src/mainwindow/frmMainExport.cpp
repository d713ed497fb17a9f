// The main window's exports of the active view to files, its printing and preview, and the
// status bar's progress.

#include "core/uKWStrings.h"
#include "core/ui/uDialogs.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainActions.h"
#include "mainwindow/uMainFileDialogs.h"
#include "platform/ui/grid/GridExport.h"
#include "platform/ui/grid/GridView.h"

#include <QCoreApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTextDocument>

#include <stdexcept>

namespace {

void printOrRaise(QTextDocument &document, QPrinter &printer)
{
    if (!PrintGridDocument(document, printer))
        throw std::runtime_error(GetLangString(QStringLiteral("cSMsgPrintFailed")).toStdString());
}

} // namespace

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
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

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
        const char *action = info.Name;
        On(action, [this, action] { RunFileExport(action); });
    }
    auto table = [this] {
        GridView *view = ActiveView();
        return view ? CollectGridTable(*view->controller()) : GridExportTable();
    };
    On("actExportToPDF", [this, table] {
        TMainFileDialog dialog;
        dialog.Filter = QStringLiteral("PDF files (*.pdf)|*.pdf|All files (*.*)|*.*");
        dialog.DefaultExt = QStringLiteral("pdf");
        const QString path = RunMainFileDialog(this, dialog);
        if (path.isEmpty())
            return;
        QString error;
        if (!ExportGridToPdf(table(), windowTitle(), path, &error))
            throw std::runtime_error(error.toStdString());
        OpenExportedFile(path);
    });
    On("actPrint", [this, table] {
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const auto document = BuildGridDocument(table(), windowTitle());
        printOrRaise(*document, printer);
    });
    On("actQuickPrint", [this, table] {
        QPrinter printer(QPrinter::HighResolution);
        const auto document = BuildGridDocument(table(), windowTitle());
        printOrRaise(*document, printer);
    });
    On("actPrintPreview", [this, table] {
        const auto document = BuildGridDocument(table(), windowTitle());
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog preview(&printer, this);
        connect(&preview, &QPrintPreviewDialog::paintRequested, this,
                [&document](QPrinter *target) { PrintGridDocument(*document, *target); });
        preview.exec();
    });
}
