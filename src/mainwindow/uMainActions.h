#pragma once
// The command table of the main window: every action with its caption, hint, screen-tip and
// description keys, English caption, shortcut, check group, the rule that enables it while
// the program is idle, its icon, its place on the ribbon and, for a file export, the file it
// writes. The window builds its actions, ribbon groups, export menu, icons and language
// pass from this one table.

#include "platform/ui/grid/GridExport.h"

#include <QString>

#include <span>

// When an action is enabled, judged once per idle pass on the active view.
enum class TMainActionRule {
    Always,
    SortedItems,        // the view has at least one sorted item
    SelectedRecords,    // the view has at least one selected record
    NotTracksView,      // the active view is not the tracks table
    ThumbOrShelfView,   // the thumbnails or the shelf view is active
    FocusedRecord,      // the view has a focused record
    HasRecords,         // the view's data holds at least one record
    DataAwareTable,     // the release table or the tracks table is active
    PlaylistNotEmpty,   // the playlist holds at least one item
    PlayerTimerRunning, // the player's position timer runs
    CanPlayNext,
    CanPlayPrev,
    TracksViewNotDown, // the tracks view button is not down
};

// How a command shows on the ribbon.
enum class TRibbonButton : quint8 {
    None,
    Large,
    Small,
    Split,        // a large button with a drop-down menu
    Popup,        // a small button that only opens its menu
    GroupCaption, // the button in its group's caption
};

// Where a command sits on the ribbon: its group (by the toolbar's name), its place among the
// group's items, the kind of button, whether a separator starts a new sub-group before it,
// and the drop-down menu of a split or popup button (by the menu's object name).
struct TRibbonPlace {
    const char *Bar = nullptr; // nullptr: not on the ribbon
    int Position = 0;
    TRibbonButton Button = TRibbonButton::None;
    bool NewSubGroup = false;
    const char *Menu = nullptr;
};

// The file a command exports the active view to; no extension: not a file export.
struct TExportFile {
    GridExportFormat Format = GridExportFormat::Html;
    const char *Ext = nullptr;    // default extension of the file dialog
    const char *Filter = nullptr; // "Text|*.ext|..." as the file dialogs take it
};

struct TMainActionInfo {
    const char *Name;
    const char *CaptionKey = nullptr; // nullptr: the English caption stays in every language
    const char *Caption = "";         // the English caption of the built-in table
    const char *HintKey = nullptr;    // nullptr: the hint is the caption
    const char *Shortcut = "";        // Qt's portable text; empty for none
    TMainActionRule Rule = TMainActionRule::Always;
    int CheckGroup = 0;       // 0 none, 1 views, 2 details-pane side, -1 a check of its own
    bool HandledHere = false; // false: the handler comes with the window of another subsystem
    // The name of the ribbon's screen tip, whose header and text come from the keys
    // "cSScreenTip" + name + "Header" and "Text"; nullptr for none.
    const char *ScreenTip = nullptr;
    // The second line of the command's large menu items; nullptr for none.
    const char *DescriptionKey = nullptr;
    // The icon-theme name of the command's icon (the build copies it into the program's own
    // icon sets).
    const char *Icon = nullptr;
    TRibbonPlace Ribbon = {};
    TExportFile Export = {};
};

// Every action of the main window in the order of its action list.
std::span<const TMainActionInfo> MainActionTable();
// The entry of an action; nullptr for a name the table does not have.
const TMainActionInfo *FindMainAction(const QString &name);
// The commands the table places in a ribbon group, in their order there.
QList<const TMainActionInfo *> MainActionsOfBar(const char *bar);
// Hands the commands' icons, and those of the window's menu buttons, to the icon table.
void RegisterMainActionIcons();
// The rule's name, for tools and reports ("SortedItems").
QString MainActionRuleName(TMainActionRule rule);
