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
    // `showCommand`, `saveCommand` and `closeCommand` name the start of a showing, the save
    // command and the end of a showing in error reports.
    TEditorDialog(TEditSession &session, const QString &showCommand, const QString &saveCommand,
                  const QString &closeCommand, QWidget *parent = nullptr);

    // The caller's row navigation, handed to each showing.
    TOnAllowAction OnAllowGoNext, OnAllowGoPrior;
    TNotifyEvent OnGoNext, OnGoPrior;

    bool IsModified() const;
    virtual void UpdateActions() = 0;
    // Stores what the user arranged (hidden fields, grid layouts); run as each showing
    // ends, so that it outlasts the program.
    virtual void SaveSettings() = 0;

    Ribbon *ribbon = nullptr;
    FormLayoutControl *lcMain = nullptr;
    FormLayoutGroup *lgTabs = nullptr; // the tab pages; each editor places it

protected:
    // The frame both editors share, below the ribbon the editor built: the layout control
    // and the binder of the field editors to the editor's dataset. `images` gives the
    // list and custom-field editors (none: plain editors). An edit of the artist or of
    // `titleField` runs `updateTitle`.
    void BuildFrame(TDataModuleImages *images, const QString &titleField,
                    std::function<void()> updateTitle);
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
    // Focuses the credit row of `key` in the credits grid and opens the musician cell's
    // editor, so that the user types the new credit at once.
    static void EditCredit(QTableView &grid, Dataset &credits, const QVariant &key);

    // A modal showing, not yet begun, begins: the session takes the caller's navigation,
    // the ribbon the program's colour scheme, then StartShowing runs under the guard.
    void showEvent(QShowEvent *event) override;
    // The editor's own start of a showing: settings, captions, the session's level, the
    // first row shown.
    virtual void StartShowing() = 0;
    // The first tab page and the first ribbon tab come to the front.
    void ShowFirstPages();
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

    // A new showing: the session takes the caller's navigation.
    void BeginShowing();
    // The custom-field rows "liCustom1" … "liCustom10" follow their definitions (shown,
    // captioned, the editor of the data type); the tab `tabName` shows while custom
    // fields are on and one of them is.
    void ShowCustomFieldRows(const TZRVCustomFields &fields, const QString &tabName);
    // Asks whether the chosen rows are to be removed; true on Yes.
    bool ConfirmRemoval();
    // Deletes the rows selected in `view` from `dataset`, the last first so that each
    // deletion keeps the numbers of the rows still to go.
    static void DeleteSelectedRows(const QTableView &view, Dataset &dataset);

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
    // Delete: after a question the row shown is deleted and the window closes.
    void DeleteCommand();

    bool FClosing = false;
    FieldBinder *FBinder = nullptr;
    TDataModuleImages *FEditorImages = nullptr;

private:
    void ShowCustomFieldEditor(QWidget *holder, int dataType);
    std::array<QPointer<QWidget>, 10> FCustomHolders;
    TEditSession &FEditSession;
    QString FShowCommand;
    QString FSaveCommand;
    QString FCloseCommand;
    QList<QPair<QString, QAction *>> FCaptions;
};
