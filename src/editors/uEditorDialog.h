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

class FormLayoutControl;
class QAction;
class QTableView;
class TEditSession;
struct TZRVCustomFields;

// (Sender, var Allow): the editor passes false and takes what the handler leaves.
using TOnAllowAction = std::function<void(QObject *sender, bool &allow)>;
using TNotifyEvent = std::function<void(QObject *sender)>;

class TEditorDialog : public QDialog
{
    Q_OBJECT

public:
    // `saveCommand` and `closeCommand` name the save command and the end of a showing in
    // error reports.
    TEditorDialog(TEditSession &session, const QString &saveCommand, const QString &closeCommand,
                  QWidget *parent = nullptr);

    // The caller's row navigation, handed to each showing.
    TOnAllowAction OnAllowGoNext, OnAllowGoPrior;
    TNotifyEvent OnGoNext, OnGoPrior;

    bool IsModified() const;
    virtual void UpdateActions() = 0;

protected:
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    // A new showing: the session takes the caller's navigation.
    void BeginShowing();
    // The custom-field rows "liCustom1" … "liCustom10" of `layout` follow their definitions;
    // the tab `tabName` shows while custom fields are on and one of them is.
    static void ShowCustomFieldRows(FormLayoutControl &layout, const TZRVCustomFields &fields,
                                    const QString &tabName);
    // The selected rows of `view`, last first, so that deleting them one by one keeps the
    // numbers of the others.
    static QList<int> SelectedRowsLastFirst(const QTableView &view);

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
    QString FCloseCommand;
    QList<QPair<QString, QAction *>> FCaptions;
};
