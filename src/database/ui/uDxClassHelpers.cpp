/*
 * Applies the chosen theme to a ribbon, the styles module and the application, and carries
 * captions from toolbars and dataset fields to the controls that show them. ApplyTheme is the
 * central path: ribbon first, then DM_Styles, then the application scheme, whose change signal
 * makes the styled tab pages repaint. The functions keep no state of their own; they work on the
 * objects passed in and on the shared DM_Styles, which may be null. The folder browser at the end
 * stands apart from the themes.
 */
#include "database/ui/uDxClassHelpers.h"

#include "core/uDefaults.h"
#include "database/ui/dmStyles.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWizardPage>

#include <functional>

namespace {

// Walks the layout tree depth first in child order. Groups are entered but not passed to fn, and
// elements that are neither group nor item are skipped.
void visitItems(FormLayoutGroup *group, const std::function<void(FormLayoutItem *)> &fn)
{
    for (FormLayoutElement *e : group->children()) {
        if (auto *sub = qobject_cast<FormLayoutGroup *>(e))
            visitItems(sub, fn);
        else if (auto *item = qobject_cast<FormLayoutItem *>(e))
            fn(item);
    }
}

} // namespace

void TdxRibbonHelper::ApplyColorScheme(Ribbon &ribbon, int themeIndex, int accentIndex)
{
    const TRibbonTheme theme = RibbonThemeByIndex(themeIndex);
    const RibbonAccent accent = RibbonAccentByIndex(accentIndex);
    if (ribbon.ribbonStyle() == theme.Style && ribbon.colorSchemeName() == theme.SchemeName &&
        ribbon.colorSchemeAccent() == accent)
        return;
    // The three setters belong to one theme, so they share one update and the ribbon need not show
    // a new style with an old scheme.
    ribbon.beginUpdate();
    ribbon.setRibbonStyle(theme.Style);
    ribbon.setColorSchemeName(theme.SchemeName);
    ribbon.setColorSchemeAccent(accent);
    ribbon.endUpdate();
}

Ribbon *TdxRibbonHelper::CreateWindowRibbon(QWidget *owner, QAction *help)
{
    auto *ribbon = new Ribbon(owner);
    ribbon->beginUpdate();
    // This call opens and ends an update of its own inside the one begun above, which stays open
    // for the caller.
    ApplyColorScheme(*ribbon, ThemeIndex, ColorSchemeAccentIndex);
    ribbon->setHelpButtonVisible(true);
    ribbon->applicationButton()->hide();
    QObject::connect(ribbon, &Ribbon::helpButtonClicked, help, &QAction::trigger);
    return ribbon;
}

RibbonColorScheme ApplyTheme(Ribbon *ribbon, int themeIndex, int accentIndex)
{
    const TRibbonTheme theme = RibbonThemeByIndex(themeIndex);
    if (ribbon)
        TdxRibbonHelper::ApplyColorScheme(*ribbon, themeIndex, accentIndex);
    // With a ribbon, the scheme is read back after the theme was applied to it, so this must
    // follow the call above. Without one, the same theme row and accent are turned into a scheme
    // directly.
    const RibbonColorScheme scheme =
        ribbon ? ribbon->colorScheme()
               : ribbonColorScheme(theme.Style, theme.SchemeName, RibbonAccentByIndex(accentIndex));
    // The styles module first, so that whoever hears the scheme's one announcement reads
    // the new styles.
    if (DM_Styles)
        DM_Styles->ApplyColorScheme(scheme);
    applyApplicationScheme(scheme);
    return scheme;
}

void TdxRibbonHelper::SyncGroupCaptions(Ribbon &ribbon)
{
    for (RibbonTab *tab : ribbon.tabs())
        for (RibbonGroup *group : tab->groups())
            if (RibbonBar *bar = group->bar())
                group->setCaption(bar->caption);
}

void TdxLayoutControlHelper::SetCaptionsFromFields(FormLayoutControl &layout,
                                                   const Dataset &dataset)
{
    layout.beginUpdate();
    visitItems(layout.root(), [&dataset](FormLayoutItem *item) {
        const QWidget *control = item->control();
        // Rows without a control, or with one that is no editor, keep their captions, as do
        // editors with no field name or one the dataset does not know.
        if (!control || !FormLayoutControl::isEditorControl(control))
            return;
        const QString fieldName = control->property("zrvDataField").toString();
        if (fieldName.isEmpty())
            return;
        if (const Field *field = dataset.findField(fieldName))
            item->setCaption(field->displayLabel());
    });
    layout.endUpdate();
}

void ApplyCustomPageControlStyle(QTabWidget *tabs)
{
    if (!tabs || !DM_Styles)
        return;
    // Used now and again on every scheme change. It tests DM_Styles anew because the module may
    // have been freed since the first call. The captured pointer stays valid because the
    // connection below has the tab widget as its context and ends with it.
    const auto apply = [tabs] {
        if (!DM_Styles)
            return;
        const TcxStyle &s = DM_Styles->StyleRibbonBackground;
        // A colour not yet set by a theme falls back to the palette, so the tabs stay readable
        // before the first theme.
        const QString back = s.Color.isValid() ? s.Color.name() : QStringLiteral("palette(window)");
        const QString text =
            s.TextColor.isValid() ? s.TextColor.name() : QStringLiteral("palette(window-text)");
        tabs->setStyleSheet(
            QStringLiteral(
                "QTabWidget::pane { background: %1; border: 1px solid %1; }"
                "QTabBar::tab { background: %1; color: %2; padding: 4px 10px; border: none; }"
                "QTabBar::tab:selected { font-weight: bold; }"
                "QTabBar::tab:focus { outline: none; }")
                .arg(back, text));
    };
    apply();
    tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    // Once per tab widget, however often the window asks.
    if (!tabs->property("zrvFollowsStyles").toBool()) {
        // The mark sits on the widget itself, so repeated calls restyle it but add no second
        // connection; otherwise each scheme change would set the style sheet several times.
        tabs->setProperty("zrvFollowsStyles", true);
        QObject::connect(ApplicationColorScheme::instance(), &ApplicationColorScheme::changed, tabs,
                         apply);
    }
}

TdxWizardControl::TdxWizardControl(QWidget *parent) : QWizard(parent)
{
    setWizardStyle(QWizard::ModernStyle);
}

bool TcxShellBrowserDialogEx::Execute(QWidget *owner)
{
    QFileDialog dialog(owner, Title, Path);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Our own dialog, so it can be centred and follows the program's theme.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A start folder that no longer exists is not set here.
    if (!Path.isEmpty() && QDir(Path).exists())
        dialog.setDirectory(Path);
    if (owner) {
        // The size must be settled before the move, as centring uses it: with the owner's centre
        // at (800, 500) and a dialog of 600 by 400, the corner goes to (500, 300).
        dialog.adjustSize();
        const QRect area = owner->window()->frameGeometry();
        dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    }
    // Form points to a local dialog, so it is valid only while exec runs and is cleared before the
    // dialog is destroyed.
    Form = &dialog;
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    Form = nullptr;
    // A cancelled dialog leaves Path unchanged.
    if (ok)
        Path = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
    return ok;
}
