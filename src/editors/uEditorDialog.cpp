/*
 * Carries one edit session through a modal dialog: showing the window starts the session, and
 * saving, discarding, deleting or closing ends it. A derived editor builds its form with
 * BuildFrame first, then adds fields, lists and custom field rows, which share one FieldBinder.
 * Commands made with MakeAction run through Guard, which refreshes the enabled states around each
 * handler. FClosing records that the outcome is settled, so closeEvent asks about unsaved changes
 * only while it is false and the session is active. hideEvent discards a session that is still
 * active when the window goes away.
 */
#include "editors/uEditorDialog.h"

#include "core/uDefaults.h"
#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/uEditorWidgets.h"
#include "editors/uReleaseEditing.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

TEditorDialog::TEditorDialog(TEditSession &session, const QString &showCommand,
                             const QString &saveCommand, const QString &closeCommand,
                             QWidget *parent)
    : QDialog(parent), FEditSession(session), FShowCommand(showCommand), FSaveCommand(saveCommand),
      FCloseCommand(closeCommand)
{
}

void TEditorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A session starts only for a modal showing that the program itself asked for. Spontaneous
    // events come from the window system, for example on restoring a minimised window, and an
    // active session must not be started twice.
    if (!isModal() || FEditSession.IsActive() || event->spontaneous())
        return;
    // The callbacks are in place before StartShowing runs, so a session started there can already
    // reach them.
    BeginShowing();
    RunGuarded(
        FShowCommand,
        [this] {
            TdxRibbonHelper::ApplyColorScheme(*ribbon, ThemeIndex, ColorSchemeAccentIndex);
            StartShowing();
        },
        this);
}

void TEditorDialog::ShowFirstPages()
{
    if (QTabWidget *tabs = lgTabs->tabWidget())
        tabs->setCurrentIndex(0);
    if (!ribbon->tabs().isEmpty())
        ribbon->setCurrentTab(ribbon->tabs().first());
}

void TEditorDialog::BeginShowing()
{
    // The same dialog can be shown again; a value left true by the last showing would let
    // closeEvent accept without asking or ending the new session.
    FClosing = false;
    // Each of these four lambdas looks up the dialog's own handler when it is called, so one
    // assigned after the showing began still counts. With no handler, `allow` keeps the value the
    // session passed in.
    FEditSession.OnAllowGoNext = [this](bool &allow) {
        if (OnAllowGoNext)
            OnAllowGoNext(this, allow);
    };
    FEditSession.OnAllowGoPrior = [this](bool &allow) {
        if (OnAllowGoPrior)
            OnAllowGoPrior(this, allow);
    };
    FEditSession.OnGoNext = [this] {
        if (OnGoNext)
            OnGoNext(this);
    };
    FEditSession.OnGoPrior = [this] {
        if (OnGoPrior)
            OnGoPrior(this);
    };
}

// Must run before Field, AddCustomFieldRows and MakeCreditsGrid, which use the binder or the
// images set here. A ribbon has to exist by now to get its place above the form.
void TEditorDialog::BuildFrame(TDataModuleImages *images, const QString &titleField,
                               std::function<void()> updateTitle)
{
    FEditorImages = images;
    auto *outer = flushColumn(this);
    if (ribbon)
        outer->addWidget(ribbon);
    FBinder = new FieldBinder(nullptr, this);
    // The title is rebuilt only for edits of Artist or of `titleField`, compared without regard to
    // case; edits of other fields leave it alone.
    connect(FBinder, &FieldBinder::edited, this,
            [titleField, updateTitle = std::move(updateTitle)](const QString &field) {
                if (field.compare(QLatin1String("Artist"), Qt::CaseInsensitive) == 0 ||
                    field.compare(titleField, Qt::CaseInsensitive) == 0)
                    updateTitle();
            });
    lcMain = new FormLayoutControl(this);
    outer->addWidget(lcMain, 1);
}

// Adds one editor to the form and binds it to the field `name`. The item is called "li" plus the
// name, so Custom3 becomes liCustom3, which is how ShowCustomFieldRows finds its row again.
QWidget *TEditorDialog::Field(FormLayoutGroup *group, const QString &name, QWidget *editor)
{
    editor->setProperty("zrvDataField", name);
    // A field shown read-only (a label) is a field too: captioned by its label and listed
    // among the fields that can be hidden.
    if (!editor->property("zrvEditor").isValid())
        editor->setProperty("zrvEditor", true);
    group->addItem(QStringLiteral("li") + name, name, editor);
    // A custom field's holder is not bound itself; ShowCustomFieldEditor binds the editors inside
    // it.
    if (!editor->property("zrvCustomBound").toBool())
        FBinder->bind(editor, name);
    return editor;
}

// The button copies text, icon and enabled state only when the action reports a change, so it
// stays blank until then. Create it before CaptionActions sets the texts. It has no parent until
// the caller places it in a layout.
QPushButton *TEditorDialog::ActionButton(QAction *action)
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("btn") + action->objectName());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [action, button] {
        button->setText(action->text());
        button->setIcon(action->icon());
        button->setEnabled(action->isEnabled());
    });
    return button;
}

// Without images or an item the field still gets an editable combo box, just with no entries to
// choose from.
QWidget *TEditorDialog::ListEditor(TEditRepositoryListItem *item) const
{
    if (FEditorImages && item)
        return item->CreateEditor(nullptr);
    auto *combo = new QComboBox;
    combo->setEditable(true);
    return combo;
}

namespace {

// The instruments list as the in-place editor of the credits' Instrument column; a name
// not in the list may be typed.
class TListDelegate : public QStyledItemDelegate
{
public:
    TListDelegate(TEditRepositoryListItem *item, QObject *parent)
        : QStyledItemDelegate(parent), FItem(item)
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        combo->setEditable(true);
        if (FItem)
            combo->addItems(FItem->Items());
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // The cast relies on createEditor, which makes nothing but combo boxes.
        static_cast<QComboBox *>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        const QString text = static_cast<QComboBox *>(editor)->currentText();
        // An emptied editor stores a null value instead of an empty string.
        model->setData(index, text.isEmpty() ? QVariant() : QVariant(text), Qt::EditRole);
    }

private:
    // Becomes null when the item is destroyed; createEditor then offers an empty list and typing
    // still works.
    QPointer<TEditRepositoryListItem> FItem;
};

} // namespace

// Without a dataset the grid is returned bare and `model` is left as the caller had it, so callers
// should initialise it.
QTableView *TEditorDialog::MakeCreditsGrid(Dataset *credits, DatasetModel *&model)
{
    auto *grid = new QTableView;
    grid->setObjectName(QStringLiteral("grdCredits"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    if (!credits)
        return grid;
    model = new DatasetModel(credits, this);
    grid->setModel(model);
    auto *instruments =
        new TListDelegate(FEditorImages ? FEditorImages->repInstruments : nullptr, grid);
    // The lambda copies the model pointer, so it has to be created after `model` is assigned. With
    // the fields ID, Musician and Instrument, column 0 is hidden and columns 1 and 2 are shown 260
    // wide. While the dataset is closed the names are empty and every column is hidden.
    const auto columns = [grid, credits, model, instruments] {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString name = credits->isOpen() && c < credits->fieldCount()
                                     ? credits->fieldAt(c)->name()
                                     : QString();
            const bool instrument =
                name.compare(QLatin1String("Instrument"), Qt::CaseInsensitive) == 0;
            grid->setColumnHidden(c, !instrument && name.compare(QLatin1String("Musician"),
                                                                 Qt::CaseInsensitive) != 0);
            // Null restores the grid's default delegate, which matters when a reset puts another
            // field where Instrument was.
            grid->setItemDelegateForColumn(c, instrument ? instruments : nullptr);
            if (!grid->isColumnHidden(c))
                grid->setColumnWidth(c, 260);
        }
    };
    // A reset can change the number and order of the columns, so the setup is repeated after each
    // one.
    connect(model, &QAbstractItemModel::modelReset, grid, columns);
    columns();
    return grid;
}

void TEditorDialog::AddCustomFieldRows(FormLayoutGroup *group)
{
    for (int i = 1; i <= 10; ++i) {
        // A holder whose one shown editor follows the field's data type.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("vgCustomFieldsCustom%1").arg(i));
        holder->setProperty("zrvCustomBound", true);
        flushRow(holder);
        FCustomHolders[size_t(i - 1)] = holder;
        // Field comes first because it stores the field name on the holder, which
        // ShowCustomFieldEditor reads to bind the editor.
        Field(group, QStringLiteral("Custom%1").arg(i), holder);
        ShowCustomFieldEditor(holder, cfdtText);
    }
    group->addStretch();
}

// Keeps one editor per data type in the holder and shows the one that matches. Going from text to
// another type and back to text makes two editors in all: the last call finds the first one and
// only unhides it.
void TEditorDialog::ShowCustomFieldEditor(QWidget *holder, int dataType)
{
    QWidget *shown = nullptr;
    for (QWidget *editor : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const bool match = editor->property("zrvDataType").toInt() == dataType;
        editor->setVisible(match);
        if (match)
            shown = editor;
    }
    if (shown)
        return;
    TEditRepositoryItem *item =
        FEditorImages ? FEditorImages->GetCustomFieldRepositoryItem(dataType) : nullptr;
    QWidget *editor = item ? item->CreateEditor(holder) : new QLineEdit(holder);
    editor->setProperty("zrvDataType", dataType);
    editor->setProperty("zrvEditor", true);
    holder->layout()->addWidget(editor);
    // Every editor made for the field stays bound, so a shown one always holds the value.
    FBinder->bind(editor, holder->property("zrvDataField").toString());
    FBinder->load();
}

// Row i takes its settings from entry i - 1, so Custom1 uses CustomFields[0]. A row missing from
// the form is skipped and does not count towards showing the tab, which needs both
// CustomFieldsEnabled and at least one enabled row.
void TEditorDialog::ShowCustomFieldRows(const TZRVCustomFields &fields, const QString &tabName)
{
    bool any = false;
    for (int i = 1; i <= 10; ++i) {
        FormLayoutElement *row = lcMain->findElement(QStringLiteral("liCustom%1").arg(i));
        const TZRVCustomField &cf = fields.CustomFields.at(size_t(i - 1));
        if (!row)
            continue;
        row->setVisible(cf.Enabled);
        if (cf.Enabled) {
            row->setCaption(cf.DisplayName);
            any = true;
            if (QWidget *holder = FCustomHolders.at(size_t(i - 1)))
                ShowCustomFieldEditor(holder, cf.DataType);
        }
    }
    if (FormLayoutElement *tab = lcMain->findElement(tabName))
        tab->setVisible(CustomFieldsEnabled && any);
}

bool TEditorDialog::ConfirmRemoval()
{
    return AskEditorQuestion(this, QStringLiteral("cSConfirmDelete"), mbYesNo, mbNo) == mrYes;
}

// Locating the key moves the dataset to that record, and its row number then serves as the model's
// row. Nothing happens when the grid has no model or the key is not found.
void TEditorDialog::EditCredit(QTableView &grid, Dataset &credits, const QVariant &key)
{
    if (!grid.model() || !credits.locate(QStringLiteral("ID"), key))
        return;
    const int column = credits.fieldIndex(QStringLiteral("Musician"));
    // A negative index, for a dataset without a Musician field, falls back to column 0.
    const QModelIndex cell = grid.model()->index(credits.row(), std::max(column, 0));
    grid.setFocus();
    grid.selectionModel()->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
    grid.scrollTo(cell);
    grid.edit(cell);
}

// The row numbers are collected before the first deletion, because deleting changes the selection
// they come from. A view without a model has no selection model, so nothing is deleted.
void TEditorDialog::DeleteSelectedRows(const QTableView &view, Dataset &dataset)
{
    QList<int> rows;
    if (view.selectionModel())
        for (const QModelIndex &index : view.selectionModel()->selectedRows())
            rows << index.row();
    // Deleting from the bottom leaves the rows above in place: for rows 1 and 4, row 4 goes first
    // and row 1 keeps its number.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows) {
        dataset.setRow(row);
        dataset.deleteRecord();
    }
}

void TEditorDialog::hideEvent(QHideEvent *event)
{
    // Whatever way the window went, the level of this showing ends with it.
    if (FEditSession.IsActive() && !event->spontaneous())
        RunGuarded(
            FCloseCommand, [this] { FEditSession.Discard(); }, this);
    // Minimising also hides the window, but as a spontaneous event, so it neither ends the session
    // nor saves the settings.
    if (!event->spontaneous())
        RunGuarded(
            QStringLiteral("SaveSettings"), [this] { SaveSettings(); }, this);
    QDialog::hideEvent(event);
}

bool TEditorDialog::IsModified() const
{
    return FEditSession.IsModified();
}

// A null `key` leaves the action out of FCaptions, so CaptionActions never sets its text.
QAction *TEditorDialog::MakeAction(const char *name, const char *key, const QKeySequence &keys)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    // Adding the action to the dialog lets its shortcut work even when no ribbon button or menu
    // shows it.
    addAction(action);
    if (key)
        FCaptions << qMakePair(QLatin1String(key), action);
    return action;
}

// The keys stay in FCaptions, so this can run again after a change of language.
void TEditorDialog::CaptionActions()
{
    for (const auto &[key, action] : std::as_const(FCaptions))
        action->setText(GetLangString(key));
}

void TEditorDialog::Guard(QAction *action, std::function<void()> handler)
{
    // A command run while its action is disabled does nothing.
    ConnectGuarded(
        action,
        [this, action, handler = std::move(handler)] {
            // The enabled state may be stale when a command arrives, so it is worked out anew
            // before it is tested.
            UpdateActions();
            if (action->isEnabled())
                handler();
            // The handler may have changed what other commands depend on. A handler that throws
            // skips this second update.
            UpdateActions();
        },
        this);
}

void TEditorDialog::SaveAndClose()
{
    // An exception here leaves the dialog open with FClosing still false, since the lines that end
    // it are not reached.
    FEditSession.SaveAndClose();
    FClosing = true;
    done(QDialog::Accepted);
}

void TEditorDialog::Discard()
{
    FEditSession.Discard();
    FClosing = true;
    done(QDialog::Rejected);
}

// With changes, only Yes discards them and closes; another answer keeps the dialog open. Without
// changes close() leads to closeEvent, which ends the session as unmodified.
void TEditorDialog::CancelCommand()
{
    if (IsModified()) {
        if (AskEditorQuestion(this, QStringLiteral("cSConfirmCancelChanges"), mbYesNo, mbNo) ==
            mrYes)
            Discard();
        return;
    }
    close();
}

void TEditorDialog::DeleteCommand()
{
    if (AskEditorQuestion(this, QStringLiteral("cSConfirmDeleteItem"), mbYesNo, mbNo) != mrYes)
        return;
    FEditSession.Delete();
    FClosing = true;
    // A deletion reports Accepted, as a save does, while Discard reports Rejected.
    done(QDialog::Accepted);
}

// Escape arrives here. QDialog's own reject() would hide the window at once; close() takes the
// same path as the title bar button and so asks about changes.
void TEditorDialog::reject()
{
    close();
}

// Settles the session before the window may go. With changes, Yes saves and gives Accepted, No
// discards and gives Rejected, and Cancel keeps the window open. Without changes the session is
// closed quietly and the result is Rejected.
void TEditorDialog::closeEvent(QCloseEvent *event)
{
    // Asked first, so it can hold the window open even when FClosing is set.
    if (!MayClose()) {
        event->ignore();
        return;
    }
    if (FClosing || !FEditSession.IsActive()) {
        event->accept();
        return;
    }
    // Turns false on Cancel or when the guarded step reports failure, so a save that fails leaves
    // the window and its edits on screen.
    bool ok = true;
    int result = QDialog::Rejected;
    if (IsModified()) {
        const int answer =
            AskEditorQuestion(this, QStringLiteral("cSConfirmSaveChanges"), mbYesNoCancel, mbYes);
        if (answer == mrYes)
            ok = RunGuarded(
                FSaveCommand, [this] { FEditSession.SaveAndClose(); }, this);
        else if (answer == mrNo)
            ok = RunGuarded(
                QStringLiteral("actCancelQuiet"), [this] { FEditSession.Discard(); }, this);
        else
            ok = false;
        result = answer == mrYes ? QDialog::Accepted : QDialog::Rejected;
    } else {
        // Closing unmodified ends this showing's level too, so that an outer editor's later
        // end meets its own level.
        ok = RunGuarded(
            QStringLiteral("actCancel"), [this] { FEditSession.CloseUnmodified(); }, this);
    }
    if (!ok) {
        event->ignore();
        return;
    }
    // The dialog's own close handling would call reject() and so ask again.
    FClosing = true;
    event->accept();
    // Ends a running exec() with the result and hides the window, which makes hideEvent save the
    // settings.
    done(result);
}
