/*
 * Asks the user for a path and opens files with the desktop, unless a hook has been set to answer
 * instead. The two hooks live in function statics that the setters replace and each later call
 * consults first. Paths chosen in a dialog and paths given by a hook go through the same finishing
 * steps.
 */
#include "mainwindow/uMainFileDialogs.h"

#include "core/uFileUtils.h"
#include "core/ui/uHelpLauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

// Returned by reference so the setter can replace it; it is built on first use, hence ready even
// during static initialisation.
TMainFileDialogHook &dialogHook()
{
    static TMainFileDialogHook hook;
    return hook;
}

std::function<bool(const QString &)> &openHook()
{
    static std::function<bool(const QString &)> hook;
    return hook;
}

} // namespace

// An empty function brings the real dialog back.
void SetMainFileDialogHook(TMainFileDialogHook hook)
{
    dialogHook() = std::move(hook);
}

void SetMainShellOpenHook(std::function<bool(const QString &path)> hook)
{
    openHook() = std::move(hook);
}

// "Text|*.txt;*.log|All (*.*)|*.*" becomes "Text (*.txt *.log);;All (*.*)".
QString QtFileDialogFilter(const QString &pipeFilter)
{
    // Pairs of caption and pattern; the caption already names the pattern.
    const QStringList parts = pipeFilter.split(QLatin1Char('|'));
    QStringList filters;
    // A last caption without a pattern is dropped, and empty input gives an empty filter.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString caption = parts.at(i);
        const QString pattern =
            QString(parts.at(i + 1)).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!caption.contains(QLatin1Char('(')))
            caption += QStringLiteral(" (") + pattern + QLatin1Char(')');
        filters << caption;
    }
    return filters.join(QStringLiteral(";;"));
}

QString RunMainFileDialog(QWidget *owner, const TMainFileDialog &dialog)
{
    QString path;
    if (dialogHook()) {
        path = dialogHook()(owner, dialog);
    } else {
        QFileDialog box(owner);
        box.setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        box.setFileMode(dialog.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        box.setNameFilter(QtFileDialogFilter(dialog.Filter));
        box.setDefaultSuffix(dialog.DefaultExt);
        if (!dialog.InitialDir.isEmpty() && QFileInfo(dialog.InitialDir).isDir())
            box.setDirectory(dialog.InitialDir);
        if (!dialog.FileName.isEmpty())
            box.selectFile(dialog.FileName);
        if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
            return {};
        path = box.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return {};
    // Also covers paths from the hook: "report" with "txt" becomes "report.txt", while "report.v2"
    // already has a suffix and stays.
    if (!dialog.DefaultExt.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + dialog.DefaultExt;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool MainShellOpen(const QString &path)
{
    if (openHook())
        return openHook()(path);
    // Whatever is not an existing file or folder goes to ShellOpen as it stands, not turned into a
    // local file URL.
    if (!QFileInfo::exists(path)) {
        ShellOpen(path);
        return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void MainShellOpen(const QString &path, QObject *context, std::function<void()> failed)
{
    // With a hook set, `failed` runs before this call returns, and `context` is not used.
    if (openHook()) {
        if (!openHook()(path) && failed)
            failed();
        return;
    }
    OpenInDesktop(path, context, std::move(failed));
}
