#pragma once
// The file dialogs and the desktop opening of the main window's commands, behind hooks so
// tests and tools can answer them without a dialog on the screen.

#include <QString>

#include <functional>

class QObject;
class QWidget;

struct TMainFileDialog {
    bool Save = true;
    QString Filter;     // "Text (*.txt)|*.txt|All files (*.*)|*.*"
    QString DefaultExt; // without the dot
    QString InitialDir;
    QString FileName;
};

// Answers a dialog instead of showing it: the chosen path, empty for Cancel.
using TMainFileDialogHook = std::function<QString(QWidget *owner, const TMainFileDialog &dialog)>;
void SetMainFileDialogHook(TMainFileDialogHook hook);
// Opens a finished file instead of the desktop; true when a program took it.
void SetMainShellOpenHook(std::function<bool(const QString &path)> hook);

// Shows the dialog (or asks the hook); the chosen path with the default extension added
// when the name has none, empty when cancelled.
QString RunMainFileDialog(QWidget *owner, const TMainFileDialog &dialog);
// Opens a file with the desktop's program for it; false when none took it.
bool MainShellOpen(const QString &path);
// Opens a finished file with the desktop's program for it without waiting; `failed` runs
// (while `context` lives) once it is known that no program took it.
void MainShellOpen(const QString &path, QObject *context, std::function<void()> failed);
// "Caption (*.x)|*.x|..." as the filter list of a Qt file dialog.
QString QtFileDialogFilter(const QString &pipeFilter);
