/*
 * Keeps the main window's commands in one constant table fixed at compile time, and answers
 * questions about it. A caller can walk the whole table in order or look up one entry by its exact
 * name; both ways lead to the same stored entries, so nothing is copied and pointers to entries
 * can be compared. The enabling rule in an entry is only a label here: nothing in this code judges
 * it, and the last function merely turns it into text. There is no changing state, so the calls
 * need no set-up and no order.
 */
#include "mainwindow/uMainActions.h"

#include <array>

namespace {

using R = TMainActionRule;
// Readable values for the HandledHere field, the eighth and last one each entry gives. The entries
// are positional: name, caption key, English caption, hint key, shortcut, rule, check group,
// handled. A new field put between these in the struct would shift the later values in every row,
// so add fields behind them. With `here` the window handles the command itself, as for actRefresh.
constexpr bool here = true;
// Marks a command whose handler comes with the window of another subsystem, as for
// actSaveDatabase. Such an entry is still a full row with caption, shortcut and rule. When adding
// a row, keep the name unique, because the lookup stops at the first match; caption keys may
// repeat, as cSPlayerPlay does for actPlayerPlay and actPlPlay. A non-empty shortcut must also be
// new to the table: no two rows share one now. Check group 1 ties the five views together, 2 the
// three sides of the details pane, and -1 makes a command a check of its own.
constexpr bool later = false;

// Shift+F2 belongs to the cards view alone: Qt runs neither of two actions that share a
// key, and the cards view is the one the key has always reached. Multi-edit stays in the
// grid's and the edit button's menus.
constexpr std::array kActions{
    // Adding, editing and removing.
    TMainActionInfo{"actAddMain", "cSbtnAddMusic", "&Add music", nullptr, "Ins", R::Always, 0,
                    later},
    TMainActionInfo{"actAddMusic", "cSactAddMusic", "Add by entering artist name", nullptr,
                    "Ctrl+Alt+A", R::Always, 0, later},
    TMainActionInfo{"actAddByBarcode", "cSactAddByBarcode", "Add by entering barcode", nullptr,
                    "Ctrl+Alt+B", R::Always, 0, later},
    TMainActionInfo{"actAddByCatalogNo", "cSactAddByCatalogNo", "Add by entering catalog no",
                    nullptr, "Ctrl+Alt+E", R::Always, 0, later},
    TMainActionInfo{"actAddByCDROM", "cSactAddByCDROM", "Add by inserting CD", nullptr,
                    "Ctrl+Alt+C", R::Always, 0, later},
    TMainActionInfo{"actAddReleaseManually", "cSactAddReleaseManually", "Add manually", nullptr,
                    "Shift+Ins", R::Always, 0, later},
    TMainActionInfo{"actAddManually", nullptr, "actAddManually", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actAddMP3", "cSActAddMP3", "Add digital files (MP3, FLAC, OGG, etc)",
                    "cSImporterMP3sDisplayDesc", "Ctrl+Alt+D", R::Always, 0, here},
    TMainActionInfo{"actImport", "cSactImport", "Import data wizard...", nullptr, "F11", R::Always,
                    0, here},
    TMainActionInfo{"actEditItem", "cSactEditItem", "&Edit item", nullptr, "F2", R::FocusedRecord,
                    0, later},
    TMainActionInfo{"actMultiEdit", "cSactMultiEdit", "Multi-edit selected items", nullptr, "",
                    R::Always, 0, later},
    TMainActionInfo{"actDuplicate", "cSactDuplicate", "Duplicate selected item(s)", nullptr, "",
                    R::SelectedRecords, 0, later},
    TMainActionInfo{"actRemoveSelected", "cSactRemoveSelected", "&Remove selected", nullptr,
                    "Ctrl+Del", R::SelectedRecords, 0, later},
    TMainActionInfo{"actLoanSelected", "cSactLoanSelected", "Loan selected", nullptr, "", R::Always,
                    0, later},
    TMainActionInfo{"actRegenerateThumbnails", "cSactRegenerateThumbnails", "Regenerate thumbnails",
                    nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actRefresh", "cSactRefresh", "&Refresh", nullptr, "F5", R::Always, 0, here},
    TMainActionInfo{"actOpenFolderPathInWinExporer", "cSactOpenFolderPathInWinExporer",
                    "Open folder in Windows Explorer", nullptr, "Ctrl+Alt+O", R::Always, 0, later},
    TMainActionInfo{"actCopySelectedCell", "cSactCopySelectedCell",
                    "Copy selected cell to clipboard", nullptr, "", R::Always, 0, here},
    TMainActionInfo{"actCopySelectedRows", "cSactCopySelectedRows",
                    "Copy selected row(s) to clipboard", nullptr, "", R::DataAwareTable, 0, here},
    TMainActionInfo{"actOptions", "cSactOptions", "Advanced options", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actEditMediaTypes", "cSactEditMediaTypes", "&Media types", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actEditGenres", "cSactEditGenres", "&Genres", nullptr, "", R::Always, 0, here},
    TMainActionInfo{"actEditConditions", "cSactEditConditions", "&Conditions", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actEditPackaging", "cSactEditPackaging", "&Packaging", nullptr, "", R::Always,
                    0, here},
    TMainActionInfo{"actEditStatuses", "cSactEditStatuses", "&Statuses", nullptr, "", R::Always, 0,
                    here},
    TMainActionInfo{"actEditChannels", "cSactEditChannels", "Channels", nullptr, "", R::Always, 0,
                    here},
    TMainActionInfo{"actEditInstruments", "cSactEditInstruments", "Instruments", nullptr, "",
                    R::Always, 0, here},
    // Views, filters, search and sorting.
    TMainActionInfo{"actThumbView", "cSactThumbView", "&Thumbnails view", nullptr, "Shift+F1",
                    R::Always, 1, here},
    TMainActionInfo{"actCardsView", "cSactCardsView", "&Cards view", nullptr, "Shift+F2", R::Always,
                    1, here},
    TMainActionInfo{"actShelveView", "cSactShelveView", "&Shelf view", nullptr, "Shift+F3",
                    R::Always, 1, here},
    TMainActionInfo{"actAlbumTableView", "cSactAlbumTableView", "A&lbum view", nullptr, "Shift+F4",
                    R::Always, 1, here},
    TMainActionInfo{"actTracksView", "cSactTracksView", "T&racks view", nullptr, "Shift+F5",
                    R::Always, 1, here},
    TMainActionInfo{"actThumbSize", "cSactThumbSize", "Thumbnail size", nullptr, "",
                    R::ThumbOrShelfView, 0, here},
    TMainActionInfo{"actDetailPanelBottom", nullptr, "Bottom", nullptr, "", R::Always, 2, here},
    TMainActionInfo{"actDetailPanelRight", nullptr, "Right", nullptr, "", R::Always, 2, here},
    TMainActionInfo{"actDetailPanelTop", nullptr, "Top", nullptr, "", R::Always, 2, here},
    TMainActionInfo{"actQuickFilter", "cSactQuickFilter", "&Quick filter", nullptr, "F6", R::Always,
                    -1, later},
    TMainActionInfo{"actToggleQuickSearch", "cSactToggleQuickSearch", "Quick search", nullptr,
                    "Ctrl+F", R::Always, -1, here},
    TMainActionInfo{"actStatusFilter", "cSbtnFilterByStatus", "Status", nullptr, "",
                    R::NotTracksView, 0, here},
    TMainActionInfo{"actFilterStatusAll", "cSactFilterStatusAll", "&All", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actFilterStatusOther", nullptr, "", nullptr, "", R::Always, 0, here},
    TMainActionInfo{"actSearch", "cSactSearch", "&Search", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actShowAll", "cSactShowAll", "Show &all", nullptr, "", R::Always, 0, here},
    TMainActionInfo{"actAdvancedSearch", "cSactAdvancedSearch", "Advanced search", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actSort", "cSactSort", "&Sort data", nullptr, "F3", R::Always, 0, later},
    TMainActionInfo{"actSortAsc", "cSactSortAsc", "Sort ascending", nullptr, "", R::SortedItems, 0,
                    here},
    TMainActionInfo{"actSortDesc", "cSactSortDesc", "Sort descending", nullptr, "", R::SortedItems,
                    0, here},
    TMainActionInfo{"actClearSorting", "cSactClearSorting", "&Clear sorting", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actCustomizeColumns", "cSactCustomizeColumns", "Customize columns", nullptr,
                    "F9", R::Always, 0, here},
    TMainActionInfo{"actApplyBestFit", "cSMainactApplyBestFit", "Apply best fit", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actExpandAll", "cSMainactExpandAll", "Expand all", nullptr, "Ctrl+Alt+Right",
                    R::Always, 0, here},
    TMainActionInfo{"actCollapseAll", "cSMainactCollapseAll", "Collapse all", nullptr,
                    "Ctrl+Alt+Left", R::Always, 0, here},
    TMainActionInfo{"actToggleGridEditMode", "cSactToggleGridEditMode",
                    "Edit directly in table view", nullptr, "", R::DataAwareTable, -1, here},
    TMainActionInfo{"actSelectAll", "cSactSelectAll", "Select all", nullptr, "Ctrl+A", R::Always, 0,
                    here},
    TMainActionInfo{"actClearSelection", "cSactClearSelection", "Clear selection", nullptr, "",
                    R::Always, 0, here},
    TMainActionInfo{"actVGFilter", "cSBarSearch", "Search", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actVGCustomize", "cSCustomizeButton", "Customize", nullptr, "", R::Always, 0,
                    later},
    // Database, export, print and tools.
    TMainActionInfo{"actNewDatabase", "cSactNewDatabase", "New database", nullptr, "Ctrl+N",
                    R::Always, 0, later},
    TMainActionInfo{"actOpenDatabase", "cSactOpenDatabase", "Open database", nullptr, "Ctrl+O",
                    R::Always, 0, later},
    TMainActionInfo{"actSaveDatabase", "cSactSaveDatabase", "Save database", nullptr, "Ctrl+S",
                    R::Always, 0, later},
    TMainActionInfo{"actSaveDatabaseAs", "cSactSaveDatabaseAs", "Save database as...", nullptr,
                    "Ctrl+Alt+S", R::Always, 0, later},
    TMainActionInfo{"actVacuumDB", "cSactVacuumDB", "Optimize database", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actDownloadCoverImagesForSelection", "cSactDownloadCoverImagesForSelection",
                    "Download cover images for selected record(s)", nullptr, "",
                    R::TracksViewNotDown, 0, later},
    TMainActionInfo{"actDownloadCoverImagesForAllRecords", "cSactDownloadCoverImagesForAllRecords",
                    "Download cover images for all record(s)", nullptr, "", R::TracksViewNotDown, 0,
                    later},
    TMainActionInfo{"actDBSplitMerge", "cSactSplitMergeDB", "Copy / move data between databases",
                    nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actFindDuplicates", "cSactFindDuplicates", "Find duplicates", nullptr, "",
                    R::Always, 0, later},
    TMainActionInfo{"actExecSQL", nullptr, "Execute SQL", nullptr, "Ctrl+F12", R::Always, 0, later},
    TMainActionInfo{"actExportToHTML", "cSactExportToHTML", "HTML", nullptr, "", R::HasRecords, 0,
                    later},
    TMainActionInfo{"actExportToExcel", "cSactExportToExcel", "Excel", nullptr, "", R::HasRecords,
                    0, later},
    TMainActionInfo{"actExportToPDF", "cSactExportToPDF", "PDF", nullptr, "", R::HasRecords, 0,
                    later},
    TMainActionInfo{"actExportToText", "cSactExportToText", "Text file", nullptr, "", R::HasRecords,
                    0, later},
    TMainActionInfo{"actExportToXML", "cSactExportToXML", "XML", nullptr, "", R::HasRecords, 0,
                    later},
    TMainActionInfo{"actExportToCSV", nullptr, "CSV", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actPrint", "cSactPrint", "&Print", nullptr, "Ctrl+P", R::Always, 0, later},
    TMainActionInfo{"actQuickPrint", "cSactQuickPrint", "&Quick print", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actPrintPreview", "cSactPrintPreview", "Print p&review", nullptr, "Ctrl+Alt+P",
                    R::Always, 0, later},
    TMainActionInfo{"actBackupSettings", "cSactBackupSettings", "Backup settings", nullptr, "",
                    R::Always, 0, later},
    TMainActionInfo{"actShowStats", "cSactShowStats", "Statistics", nullptr, "F8", R::Always, 0,
                    later},
    TMainActionInfo{"actLoanManager", "cSactLoanManager", "Loan manager", nullptr, "F7", R::Always,
                    0, later},
    TMainActionInfo{"actEditFriends", "cSactEditFriends", "Edit friends list", nullptr, "",
                    R::Always, 0, later},
    TMainActionInfo{"actHelp", "cSactLaunchHelp", "Launch Help", nullptr, "F1", R::Always, 0, here},
    TMainActionInfo{"actAbout", "cSAbout", "About this program", nullptr, "", R::Always, 0, here},
    TMainActionInfo{"actToggleDebug", nullptr, "", nullptr, "Ctrl+Shift+Alt+D", R::Always, 0, here},
    TMainActionInfo{"actExit", "cSactExit", "E&xit", nullptr, "Ctrl+Alt+X", R::Always, 0, here},
    // Player and playlist.
    TMainActionInfo{"actPlayerPlay", "cSPlayerPlay", "Play", "cSPlayerPlayHint", "",
                    R::PlaylistNotEmpty, 0, later},
    TMainActionInfo{"actPlayerPause", "cSPlayerPause", "Pause", "cSPlayerPauseHint", "",
                    R::PlayerTimerRunning, 0, later},
    TMainActionInfo{"actPlayerStop", "cSPlayerStop", "Stop", "cSPlayerStopHint", "",
                    R::PlayerTimerRunning, 0, later},
    TMainActionInfo{"actPlayerNext", "cSPlayerNext", "Next", "cSPlayerNextHint", "", R::CanPlayNext,
                    0, later},
    TMainActionInfo{"actPlayerPrev", "cSPlayerPrev", "Previous", "cSPlayerPrevHint", "",
                    R::CanPlayPrev, 0, later},
    TMainActionInfo{"actAddToPlaylist", "cSAddToPlaylist", "Add to playlist", "cSAddToPlaylistHint",
                    "F4", R::Always, 0, later},
    TMainActionInfo{"actShowPlaylist", "cSShowPlaylist", "Show playlist", "cSShowPlaylistHint",
                    "F12", R::Always, -1, later},
    TMainActionInfo{"actShufflePlaylist", "cSPlayerShuffle", "Shuffle", "cSPlayerShuffleHint", "",
                    R::Always, -1, later},
    TMainActionInfo{"actRepeatPlaylist", "cSPlayerRepeat", "Repeat", "cSPlayerRepeatHint", "",
                    R::Always, -1, later},
    TMainActionInfo{"actPlPlay", "cSPlayerPlay", "Play", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actPlMoveUp", "cSPlCtxMoveUp", "Move up", nullptr, "", R::Always, 0, later},
    TMainActionInfo{"actPlMoveDown", "cSPlCtxMoveDown", "Move down", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actPlRemove", "cSPlCtxRemove", "Remove selected", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actPlSave", "cSPlCtxSave", "Save playlist...", nullptr, "", R::Always, 0,
                    later},
    TMainActionInfo{"actPlLoad", "cSPlCtxLoad", "Load playlist...", nullptr, "", R::Always, 0,
                    later},
};

} // namespace

// The rows come in the order they are written above, so moving a row changes what a caller sees
// when it builds something by walking the table. The view is read-only and holds just a pointer
// and a length, which makes it cheap to pass by value.
std::span<const TMainActionInfo> MainActionTable()
{
    // The array converts to the span by itself, with its length taken from the number of rows, so
    // no count has to be kept up by hand when rows come or go. The array has static storage, which
    // is why the span, the entries and the texts they point to stay valid for the whole run and
    // may be kept by the caller.
    return kActions;
}

// Goes through the rows from the top and stops at the first whose name is equal. The comparison is
// exact and case-sensitive: "actRefresh" finds its row, "actrefresh" does not. Names must be
// spelled as in the table, which includes actOpenFolderPathInWinExporer. The cost grows with the
// table, which is no matter for single lookups but adds up if called for many names in a loop. The
// pointer belongs to the table and must not be deleted.
const TMainActionInfo *FindMainAction(const QString &name)
{
    // The reference matters: the address of this entry is returned, and a loop variable taken by
    // value would be a copy that is gone when the function ends. Because it is the stored row
    // itself, subtracting MainActionTable().data() from the result gives the row's index.
    for (const TMainActionInfo &info : kActions) {
        // QLatin1String wraps the stored characters without allocating, so no temporary QString is
        // made for each row passed over. It reads one byte as one character, which fits as the
        // names are plain ASCII; keep new ones so.
        if (name == QLatin1String(info.Name))
            return &info;
    }
    // An unknown name is an ordinary answer, not an error, and nothing is logged. An empty or null
    // QString ends here too, since no row has an empty name. Callers must test the result before
    // they read a field from it.
    return nullptr;
}

// The enumerator's number is the index into a list of texts, so both must stay in step.
// SortedItems is 1 and gives the second text, CanPlayNext is 10 and gives the eleventh. A rule
// inserted in the middle of the enumeration needs its text inserted at the same place, or each
// later rule would be reported under its neighbour's name.
QString MainActionRuleName(TMainActionRule rule)
{
    // In the order of the enumeration.
    static constexpr std::array kRuleNames{
        "Always",           "SortedItems",        "SelectedRecords", "NotTracksView",
        "ThumbOrShelfView", "FocusedRecord",      "HasRecords",      "DataAwareTable",
        "PlaylistNotEmpty", "PlayerTimerRunning", "CanPlayNext",     "CanPlayPrev",
        "TracksViewNotDown"};
    // TracksViewNotDown is 12, so 13 texts are required. A rule added before it without a text
    // makes it 13, asks for 14 and stops the build. Only the number is compared, not the order or
    // the spelling. A rule placed after TracksViewNotDown has to take over its role in this line,
    // since the last enumerator is what measures the enumeration.
    static_assert(kRuleNames.size() == size_t(R::TracksViewNotDown) + 1);
    // The type is unsigned on purpose of the test below: a negative number cast to the enumeration
    // turns into a huge index here, so one comparison covers both ends of the range.
    const auto index = size_t(rule);
    // The bound is tested before the list is read, because an enum class variable can hold a
    // number that has no enumerator. Such a value, 13 for example, gives a null QString, which a
    // report shows as empty text. A valid one is converted from the Latin-1 literal into a QString
    // of its own.
    return index < kRuleNames.size() ? QLatin1String(kRuleNames[index]) : QString();
}
