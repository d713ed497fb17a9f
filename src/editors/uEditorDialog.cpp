#include "editors/uEditorDialog.h"

#include "core/uDefaults.h"
#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "editors/uEditorWidgets.h"
#include "editors/uReleaseEditing.h"
#include "platform/ui/forms/FormLayout.h"

#include <QAction>
#include <QCloseEvent>
#include <QHideEvent>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

TEditorDialog::TEditorDialog(TEditSession &session, const QString &saveCommand,
                             const QString &closeCommand, QWidget *parent)
    : QDialog(parent), FEditSession(session), FSaveCommand(saveCommand),
      FCloseCommand(closeCommand)
{
}

void TEditorDialog::BeginShowing()
{
    FClosing = false;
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

void TEditorDialog::ShowCustomFieldRows(FormLayoutControl &layout, const TZRVCustomFields &fields,
                                        const QString &tabName)
{
    bool any = false;
    for (int i = 1; i <= 10; ++i) {
        FormLayoutElement *row = layout.findElement(QStringLiteral("liCustom%1").arg(i));
        const TZRVCustomField &cf = fields.CustomFields.at(size_t(i - 1));
        if (!row)
            continue;
        row->setVisible(cf.Enabled);
        if (cf.Enabled) {
            row->setCaption(cf.DisplayName);
            any = true;
        }
    }
    if (FormLayoutElement *tab = layout.findElement(tabName))
        tab->setVisible(CustomFieldsEnabled && any);
}

QList<int> TEditorDialog::SelectedRowsLastFirst(const QTableView &view)
{
    QList<int> rows;
    if (view.selectionModel())
        for (const QModelIndex &index : view.selectionModel()->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end(), std::greater<>());
    return rows;
}

void TEditorDialog::hideEvent(QHideEvent *event)
{
    // Whatever way the window went, the level of this showing ends with it.
    if (FEditSession.IsActive() && !event->spontaneous())
        RunGuarded(FCloseCommand, [this] { FEditSession.Discard(); }, this);
    QDialog::hideEvent(event);
}

bool TEditorDialog::IsModified() const
{
    return FEditSession.IsModified();
}

QAction *TEditorDialog::MakeAction(const char *name, const char *key, const QKeySequence &keys)
{
    auto *action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(action);
    if (key)
        FCaptions << qMakePair(QLatin1String(key), action);
    return action;
}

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
            UpdateActions();
            if (action->isEnabled())
                handler();
            UpdateActions();
        },
        this);
}

void TEditorDialog::SaveAndClose()
{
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

void TEditorDialog::reject()
{
    close();
}

void TEditorDialog::closeEvent(QCloseEvent *event)
{
    if (!MayClose()) {
        event->ignore();
        return;
    }
    if (FClosing || !FEditSession.IsActive()) {
        event->accept();
        return;
    }
    bool ok = true;
    int result = QDialog::Rejected;
    if (IsModified()) {
        const int answer =
            AskEditorQuestion(this, QStringLiteral("cSConfirmSaveChanges"), mbYesNoCancel, mbYes);
        if (answer == mrYes)
            ok = RunGuarded(FSaveCommand, [this] { FEditSession.SaveAndClose(); }, this);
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
    done(result);
}
