#pragma once
// What the release and track editors share as windows: their commands, made, captioned
// and guarded alike, and the ways out of a modal showing, each of which ends the
// transaction level that showing opened.

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class Dataset;
class DatasetModel;
class FieldBinder;
class FormLayoutControl;
class FormLayoutGroup;
class QAction;
class QPushButton;
class QTableView;
class Ribbon;
class TDataModuleImages;
class TEditRepositoryListItem;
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

    Ribbon *ribbon = nullptr;
    FormLayoutControl *lcMain = nullptr;
    FormLayoutGroup *lgTabs = nullptr; // the tab pages; each editor places it

protected:
    // The frame both editors share, below the ribbon the editor built: the layout control
    // and the binder of the field editors to the editor's dataset. `images` gives the
    // list and custom-field editors (none: plain editors).
    void BuildFrame(TDataModuleImages *images);
    // A field editor's row "li" + name in `group`, captioned by the field's name until
    // InitLanguage sets the field's label, and bound to the field unless it binds itself
    // (property "zrvCustomBound").
    QWidget *Field(FormLayoutGroup *group, const QString &name, QWidget *editor);
    // A push button that runs `action` and follows its caption and enabled state.
    static QPushButton *ActionButton(QAction *action);
    // A drop-down of the list item, or an editable combo box without one.
    QWidget *ListEditor(TEditRepositoryListItem *item) const;
    // The rows of the fields "Custom1" … "Custom10" in `group`; each shows the editor of
    // its custom field's data type once ShowCustomFieldRows ran.
    void AddCustomFieldRows(FormLayoutGroup *group);
    // The credits grid over `credits`: Musician and Instrument shown, the instrument picked
    // from the instruments list, several rows selectable; its model in `model`.
    QTableView *MakeCreditsGrid(Dataset *credits, DatasetModel *&model);

    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    // A new showing: the session takes the caller's navigation.
    void BeginShowing();
    // The custom-field rows "liCustom1" … "liCustom10" follow their definitions (shown,
    // captioned, the editor of the data type); the tab `tabName` shows while custom
    // fields are on and one of them is.
    void ShowCustomFieldRows(const TZRVCustomFields &fields, const QString &tabName);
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
    FieldBinder *FBinder = nullptr;
    TDataModuleImages *FEditorImages = nullptr;

private:
    void ShowCustomFieldEditor(QWidget *holder, int dataType);
    std::array<QPointer<QWidget>, 10> FCustomHolders;
    TEditSession &FEditSession;
    QString FSaveCommand;
    QString FCloseCommand;
    QList<QPair<QString, QAction *>> FCaptions;
};
