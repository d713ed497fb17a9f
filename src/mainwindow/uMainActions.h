#pragma once
// The command table of the main window: every action with its caption key, English
// caption, hint key, shortcut, check group and the rule that enables it while the program
// is idle. The window builds its actions from this one table; ribbon, menus and keys then
// place the actions by name.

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

struct TMainActionInfo {
    const char *Name;
    const char *CaptionKey; // nullptr: the English caption stays in every language
    const char *Caption;    // the English caption of the built-in table
    const char *HintKey;    // nullptr: the hint is the caption
    const char *Shortcut;   // Qt's portable text; empty for none
    TMainActionRule Rule;
    int CheckGroup;   // 0 none, 1 views, 2 details-pane side, -1 a check of its own
    bool HandledHere; // false: the handler comes with the window of another subsystem
    // The name of the ribbon's screen tip, whose header and text come from the keys
    // "cSScreenTip" + name + "Header" and "Text"; nullptr for none.
    const char *ScreenTip = nullptr;
};

// Every action of the main window in the order of its action list.
std::span<const TMainActionInfo> MainActionTable();
// The entry of an action; nullptr for a name the table does not have.
const TMainActionInfo *FindMainAction(const QString &name);
// The rule's name, for tools and reports ("SortedItems").
QString MainActionRuleName(TMainActionRule rule);
