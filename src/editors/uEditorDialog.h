#pragma once
// What the release and track editors share as windows: their commands, made, captioned
// and guarded alike, and the ways out of a modal showing, each of which ends the
// transaction level that showing opened.

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QAction;
class TEditSession;

class TEditorDialog : public QDialog
{
    Q_OBJECT

public:
    // `saveCommand` names the save command in error reports of a close that saves.
    TEditorDialog(TEditSession &session, const QString &saveCommand, QWidget *parent = nullptr);

    bool IsModified() const;
    virtual void UpdateActions() = 0;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    // A window command named `name`, captioned by the language key `key` (none: set by
    // the window) and reachable by `keys` anywhere in the window.
    QAction *MakeAction(const char *name, const char *key, const QKeySequence &keys = {});
    // Re-captions the commands made with a key.
    void CaptionActions();
    // Runs `handler` when the action is triggered while enabled, the enabling renewed
    // before and after.
    void Guard(QAction *action, std::function<void()> handler);
    // While false, closing the window is refused (work for this showing is under way).
    virtual bool MayClose() const { return true; }

    void SaveAndClose();
    void Discard();
    // Cancel: asks before dropping changes, else closes.
    void CancelCommand();

    bool FClosing = false;

private:
    TEditSession &FEditSession;
    QString FSaveCommand;
    QList<QPair<QString, QAction *>> FCaptions;
};
