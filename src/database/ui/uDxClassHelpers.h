#pragma once
// Helpers over the ribbon, the layout control, tab pages and the wizard: the theme of a
// ribbon by the theme option, group captions from their toolbars, layout captions from
// field labels, the themed tab pages, the wizard's content colour and the folder browser.

#include "platform/ui/ribbon/RibbonTheme.h"

#include <QColor>
#include <QString>
#include <QWizard>

class Dataset;
class FormLayoutControl;
class QAction;
class QTabWidget;
class QWidget;
class Ribbon;

struct TdxRibbonHelper {
    // Style, scheme and accent of the theme inside one ribbon update; nothing when the
    // ribbon shows them already.
    static void ApplyColorScheme(Ribbon &ribbon, int themeIndex, int accentIndex);
    // Every group that shows a toolbar takes the toolbar's caption.
    static void SyncGroupCaptions(Ribbon &ribbon);
    // The ribbon of a window of its own: the theme of the options, no application menu, and
    // a help button that triggers `help`. Returned inside an update the caller ends.
    static Ribbon *CreateWindowRibbon(QWidget *owner, QAction *help);
};

// The one theme pipeline. The theme table gives the ribbon (if any) its style, scheme and
// accent; the resulting colour scheme becomes the application's (palette, icon set, every
// other ribbon) and the styles module's (dialogs, and the grid views through their
// styles). Grid views and ribbons already shown follow at once. Returns the scheme.
RibbonColorScheme ApplyTheme(Ribbon *ribbon, int themeIndex, int accentIndex);

struct TdxLayoutControlHelper {
    // Inside one layout update, every field row whose editor is bound to a field of the
    // dataset (its "zrvDataField" property) takes the field's display label as caption.
    static void SetCaptionsFromFields(FormLayoutControl &layout, const Dataset &dataset);
};

// Tab pages painted in the colours of the styles module's ribbon background, without a
// focus rectangle (the options window's tabbed group); they follow later theme changes.
void ApplyCustomPageControlStyle(QTabWidget *tabs);

// The import wizard: a wizard whose content area takes a colour of its own.
class TdxWizardControl : public QWizard
{
    Q_OBJECT

public:
    explicit TdxWizardControl(QWidget *parent = nullptr);
};

// A folder browser centred on its owner whose text box moves the tree to an existing
// folder as the user types.
class TcxShellBrowserDialogEx
{
public:
    QString Title;
    QString Path;            // the start folder; the chosen one after Execute
    QWidget *Form = nullptr; // the dialog's window while it is open

    bool Execute(QWidget *owner);
};
