// The main window: enabled states of its commands on empty and full catalogues, what
// survives a restart, the language and theme events, the command guard at the actions
// and the recent-database menu.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uArticles.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "import/ui/frmImport.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainPlayer.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uMainActions.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uMediaPlayer.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using namespace Qt::StringLiterals;

using namespace mainwindowtest;

namespace {

// init() hands this key to freshOptions, so the options of these tests are set up anew under it
// before a test function or data row runs.
const QString kSettingsKey = u"Software\\Zorvane Test\\MainWindow"_s;

// A catalogue with the given artists, one release each.
QString makeCatalogue(const QString &path, const QStringList &artists)
{
    catfix::makeArtistReleases(path, artists);
    // Handing the path back lets a test build the catalogue inside the expression that stores
    // DBPath or calls openAtShow.
    return path;
}

// The modules a main window is given, as the start-up makes them.
void showAndSettle(TZRVMainForm &form)
{
    // The connection is made before show(), so a signal sent while the window is still being shown
    // is not missed. QTRY_VERIFY then runs the event loop until the flag is set or its timeout
    // ends.
    bool done = false;
    QObject::connect(&form, &TZRVMainForm::afterShowDone, [&done] { done = true; });
    form.show();
    QTRY_VERIFY(done);
}

// Like the program's end: the window closes, the options are written and read back.
void restartOptions()
{
    // The reset between saving and loading is what gives the restart its meaning: a value that was
    // not written comes back as its default instead of surviving in memory.
    SaveOptions();
    ResetOptionsToDefaults();
    LoadOptions();
}

} // namespace

// Qt Test runs initTestCase once, then init() before a test function or data row, then the slot
// itself. A typical test puts its options in place first, because the form takes them up when it
// is made. It then builds Modules and the form, waits in showAndSettle and works through actions
// and controllers. The form is declared after its modules and so is destroyed before them. All
// catalogues share the one temporary directory, so a test needs a file name of its own.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // If the start fails, Qt Test skips the test functions, since a failed check in initTestCase
    // ends the run of the class.
    void initTestCase() { QVERIFY(mainwindowtest::startCommandTests()); }
    void cleanupTestCase() { mainwindowtest::endCommandTests(); }

    void init()
    {
        // The fresh options come first; the lines below then set the two values the tests count on
        // from the start, an empty recent list and a window that is not maximized.
        mainwindowtest::freshOptions(kSettingsKey);
        testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
        testsupport::setOption(QStringLiteral("MainFormMaximized"), false);
        // Drops a presenter left by an earlier test. handlerExceptionIsShownOnce installs one that
        // refers to a local list, and a failed check there returns before its own reset.
        SetCommandErrorPresenter({});
    }

    // The table has each of the 99 commands once, and every command that has a key
    // has an English text for it.
    void actionTableIsComplete()
    {
        QSet<QString> names;
        for (const TMainActionInfo &info : MainActionTable()) {
            QVERIFY2(!names.contains(QLatin1String(info.Name)), info.Name);
            names.insert(QLatin1String(info.Name));
            // A command without a key passes here. One with a key fails if the loaded language has
            // an empty text for it.
            if (info.CaptionKey)
                QVERIFY2(!GetLangString(QLatin1String(info.CaptionKey)).isEmpty(), info.CaptionKey);
        }
        // Duplicates were ruled out in the loop, so the size of the set is the length of the
        // table. Adding or removing a command means changing this number.
        QCOMPARE(names.size(), 99);
    }

    // The table's places and exports fit together: one command per place of a group, a
    // menu for every button that opens one, and every file export in the export group with
    // a filter for its own extension.
    void actionTablePlacesFit()
    {
        // Holds keys such as BarExport/2, made from the group and the position in it. A second
        // command with the same key would claim a place already taken.
        QSet<QString> places;
        int exports = 0;
        for (const TMainActionInfo &info : MainActionTable()) {
            QVERIFY2(info.Icon && *info.Icon, info.Name);
            const TRibbonPlace &place = info.Ribbon;
            // A command without a bar has no place on the ribbon, so the place and menu rules do
            // not apply to it.
            if (place.Bar) {
                const QString key =
                    QLatin1String(place.Bar) + u'/' + QString::number(place.Position);
                QVERIFY2(!places.contains(key), qPrintable(key));
                places.insert(key);
                // The comparison below works both ways: a split or popup button without a menu
                // fails, and so does another kind of button that names one.
                const bool opensMenu =
                    place.Button == TRibbonButton::Split || place.Button == TRibbonButton::Popup;
                QCOMPARE(place.Menu != nullptr, opensMenu);
            }
            if (info.Export.Ext) {
                ++exports;
                QCOMPARE(QLatin1String(place.Bar), "BarExport"_L1);
                // The filter must offer the extension as a pattern: for an extension of xml it has
                // to contain *.xml. Otherwise the file dialog would not list what the command
                // writes.
                QVERIFY2(QLatin1String(info.Export.Filter)
                             .contains(u"*."_s + QLatin1String(info.Export.Ext)),
                         info.Name);
            }
        }
        // Five commands carry a file extension, while the data for BarExport below lists six
        // buttons. A button in that group therefore need not have an extension of its own.
        QCOMPARE(exports, 5);
    }

    // Each ribbon group holds its commands in their order, its sub-groups apart, and the
    // export menu lists the export group's commands.
    void ribbonGroupsHoldTheirCommands_data()
    {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<QStringList>("buttons");
        // Counts the ribbonSeparator frames between sub-groups, so three sub-groups in a bar give
        // 2.
        QTest::addColumn<int>("separators");
        // The action behind the small button in the group's caption, or an empty string where the
        // group has none.
        QTest::addColumn<QString>("captionButton");
        // Neighbouring literals are joined into one before this splits them, so a literal that is
        // continued needs its trailing space, or two names would run together. Empty parts are
        // dropped.
        const auto names = [](const char16_t *text) {
            return QString::fromUtf16(text).split(u' ', Qt::SkipEmptyParts);
        };
        QTest::newRow("actions") << u"BarActions"_s
                                 << names(u"actAddMain actRemoveSelected actEditItem") << 1
                                 << QString();
        QTest::newRow("current view")
            << u"BarCurrentView"_s
            << names(u"actThumbView actCardsView actShelveView actAlbumTableView actTracksView")
            << 0 << QString();
        // actAdvancedSearch sits on the caption of this group, which is why it is missing from the
        // list of buttons.
        QTest::newRow("search") << u"BarSearch"_s
                                << names(u"actToggleQuickSearch actQuickFilter actStatusFilter "
                                         u"actSearch actShowAll")
                                << 3 << u"actAdvancedSearch"_s;
        QTest::newRow("player") << u"BarPlayer"_s
                                << names(u"actPlayerPlay actPlayerPause actPlayerStop "
                                         u"actPlayerPrev actPlayerNext actAddToPlaylist "
                                         u"actShowPlaylist")
                                << 0 << QString();
        QTest::newRow("sorting") << u"BarSorting"_s
                                 << names(u"actClearSorting actSortAsc actSortDesc actSort") << 0
                                 << QString();
        QTest::newRow("view") << u"BarView"_s
                              << names(u"actRefresh actRegenerateThumbnails actCustomizeColumns")
                              << 1 << QString();
        QTest::newRow("dictionaries")
            << u"BarDictionaries"_s
            << names(u"actEditMediaTypes actEditGenres actEditConditions actEditPackaging "
                     u"actEditStatuses actEditChannels actEditInstruments")
            << 0 << QString();
        QTest::newRow("statistics")
            << u"BarStatistics"_s << names(u"actShowStats") << 0 << QString();
        QTest::newRow("export") << u"BarExport"_s
                                << names(u"actExportToHTML actExportToExcel actExportToPDF "
                                         u"actExportToText actExportToCSV actExportToXML")
                                << 0 << QString();
        QTest::newRow("print") << u"BarPrint"_s << names(u"actPrint actQuickPrint actPrintPreview")
                               << 1 << QString();
        QTest::newRow("database")
            << u"BarDatabaseOperations"_s
            << names(u"actNewDatabase actOpenDatabase actSaveDatabaseAs btnUpdateCoverImages "
                     u"actDBSplitMerge actFindDuplicates actVacuumDB")
            << 3 << QString();
        QTest::newRow("loans") << u"BarLoans"_s
                               << names(u"actEditFriends actLoanManager actLoanSelected") << 1
                               << QString();
        QTest::newRow("help") << u"BarHelp"_s << names(u"actHelp actAbout") << 0 << QString();
    }
    void ribbonGroupsHoldTheirCommands()
    {
        QFETCH(QString, bar);
        QFETCH(QStringList, buttons);
        QFETCH(int, separators);
        QFETCH(QString, captionButton);
        // An empty path will do, since this test asks which buttons exist and in what order, not
        // whether they are enabled.
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        Ribbon *ribbon = form->RibbonControl();
        RibbonGroup *group = nullptr;
        for (RibbonTab *tab : ribbon->tabs()) {
            ribbon->setCurrentTab(tab); // a tab is filled when it is first chosen
            // The loops do not stop at a match, so they go through the remaining tabs as well.
            // Groups without a bar are passed over.
            for (RibbonGroup *g : tab->groups())
                if (g->bar() && g->bar()->objectName() == bar)
                    group = g;
        }
        QVERIFY(group);
        QStringList shown;
        // A button without a default action adds an empty name, so the comparison below fails with
        // a readable list instead of following a null pointer.
        for (QToolButton *button : group->buttons())
            shown << (button->defaultAction() ? button->defaultAction()->objectName() : QString());
        QCOMPARE(shown, buttons);
        QCOMPARE(group->findChildren<QFrame *>(u"ribbonSeparator"_s).size(), separators);
        // A missing caption button and one without an action both become an empty string, which is
        // what the data rows give for a group without one.
        QCOMPARE(group->captionButton() && group->captionButton()->defaultAction()
                     ? group->captionButton()->defaultAction()->objectName()
                     : QString(),
                 captionButton);
        // The menu is compared with the same list as the buttons, so its order must match too. Its
        // separators are skipped, as they have no command name.
        if (bar == u"BarExport") {
            QStringList menu;
            for (QAction *item : form->findChild<QMenu *>(u"rpmExport"_s)->actions())
                if (!item->isSeparator())
                    menu << item->objectName();
            QCOMPARE(menu, buttons);
        }
        form->close();
    }

    // Enabled states after one idle pass, against the rules of the action list. Commands
    // whose windows come with other subsystems get a stand-in handler first, so their
    // rules show; without one they stay disabled.
    void enabledStates_data()
    {
        QTest::addColumn<int>("releases");
        // The view's index as stored in the options: 0 thumbnails, 1 cards, 2 shelf, 3 release
        // table, 4 tracks.
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("sortAndSelect");
        // The complete list for the row: a command that is not named here must be enabled, so a
        // new command with a rule of its own has to be added to the rows where that rule switches
        // it off.
        QTest::addColumn<QStringList>("disabled");
        // No row has anything to play, so these five are disabled throughout, whatever the view or
        // the number of releases.
        const QStringList player{u"actPlayerPlay"_s, u"actPlayerPause"_s, u"actPlayerStop"_s,
                                 u"actPlayerNext"_s, u"actPlayerPrev"_s};
        // Disabled on the empty catalogue and in the tracks view. actExportToCSV is not among
        // them, so these rows do not expect it to be disabled.
        const QStringList exports{u"actExportToHTML"_s, u"actExportToExcel"_s, u"actExportToPDF"_s,
                                  u"actExportToText"_s, u"actExportToXML"_s};
        QTest::newRow("empty catalogue, release table")
            << 0 << 3 << false
            << QStringList{u"actSortAsc"_s,   u"actSortDesc"_s, u"actRemoveSelected"_s,
                           u"actThumbSize"_s, u"actEditItem"_s, u"actDuplicate"_s} +
                   exports + player;
        // Set beside the next row, this shows what depends on sorting and selection: the two sort
        // directions, removing and duplicating are disabled there and enabled here.
        QTest::newRow("full catalogue, release table, sorted and selected")
            << 3 << 3 << true << QStringList{u"actThumbSize"_s} + player;
        // actEditItem is missing from the list although nothing is selected on purpose: with
        // records present it must be enabled, unlike on the empty catalogue.
        QTest::newRow("full catalogue, release table")
            << 3 << 3 << false
            << QStringList{u"actSortAsc"_s, u"actSortDesc"_s, u"actRemoveSelected"_s,
                           u"actDuplicate"_s, u"actThumbSize"_s} +
                   player;
        // Here the thumbnail size applies and is enabled, while the two commands that need a
        // table, edit mode and copying rows, are disabled. The shelf row expects the same.
        QTest::newRow("full catalogue, thumbnails") << 3 << 0 << false
                                                    << QStringList{u"actSortAsc"_s,
                                                                   u"actSortDesc"_s,
                                                                   u"actRemoveSelected"_s,
                                                                   u"actDuplicate"_s,
                                                                   u"actToggleGridEditMode"_s,
                                                                   u"actCopySelectedRows"_s} +
                                                           player;
        QTest::newRow("full catalogue, shelf") << 3 << 2 << false
                                               << QStringList{u"actSortAsc"_s,
                                                              u"actSortDesc"_s,
                                                              u"actRemoveSelected"_s,
                                                              u"actDuplicate"_s,
                                                              u"actToggleGridEditMode"_s,
                                                              u"actCopySelectedRows"_s} +
                                                      player;
        // Like the shelf, but the cards have no thumbnail size, so actThumbSize joins the list.
        QTest::newRow("full catalogue, cards")
            << 3 << 1 << false
            << QStringList{u"actSortAsc"_s,         u"actSortDesc"_s,  u"actRemoveSelected"_s,
                           u"actDuplicate"_s,       u"actThumbSize"_s, u"actToggleGridEditMode"_s,
                           u"actCopySelectedRows"_s} +
                   player;
        // The tracks view is a table, so edit mode and copying rows stay enabled. What works on
        // releases is disabled: editing, the status filter, the cover downloads and the exports.
        QTest::newRow("full catalogue, tracks view")
            << 3 << 4 << false
            << QStringList{u"actSortAsc"_s,
                           u"actSortDesc"_s,
                           u"actRemoveSelected"_s,
                           u"actDuplicate"_s,
                           u"actThumbSize"_s,
                           u"actEditItem"_s,
                           u"actStatusFilter"_s,
                           u"actDownloadCoverImagesForSelection"_s,
                           u"actDownloadCoverImagesForAllRecords"_s} +
                   exports + player;
    }
    void enabledStates()
    {
        QFETCH(int, releases);
        QFETCH(int, view);
        QFETCH(bool, sortAndSelect);
        QFETCH(QStringList, disabled);
        QStringList artists;
        // With 0 releases the loop does not run, and the empty list of artists gives a catalogue
        // without records.
        for (int i = 0; i < releases; ++i)
            artists << u"Artist %1"_s.arg(i);
        // The data tag is part of the file name, so the rows do not write to the same catalogue in
        // the shared directory.
        openAtShow(
            makeCatalogue(m_dir.filePath(u"states%1.zrv"_s.arg(QTest::currentDataTag())), artists),
            view);
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        QCOMPARE(form->ActiveViewIndex(), view);

        // Commands whose windows have not given them a handler stay disabled whatever their
        // rule says; the details pane's and the folder command have theirs.
        form->Updater()->updateNow();
        for (const TMainActionInfo &info : MainActionTable()) {
            if (info.HandledHere || form->HasHandler(QLatin1String(info.Name)))
                continue;
            QVERIFY2(!form->Action(QLatin1String(info.Name))->isEnabled(), info.Name);
        }
        for (const char *name : {"actOpenFolderPathInWinExporer", "actVGFilter", "actVGCustomize"})
            QVERIFY2(form->HasHandler(QLatin1String(name)), name);
        QVERIFY(form->Action(u"actAbout"_s)->isEnabled());

        // An empty handler is enough to let a command's own rule decide. Handlers that are already
        // there are kept.
        for (const TMainActionInfo &info : MainActionTable()) {
            if (!form->HasHandler(QLatin1String(info.Name)))
                form->SetActionHandler(QLatin1String(info.Name), [] {});
        }
        if (sortAndSelect) {
            GridController *c = form->ActiveView()->controller();
            // The sort comes before the selection because it can change which record is first;
            // records().front() is asked for afterwards.
            c->setSortOrder(c->itemByFieldName(u"Artist"_s), GridSortOrder::Descending);
            c->setFocusedRecord(c->records().front());
            c->selectRecord(c->records().front());
        }
        // The handlers, the sort order and the selection have changed since the last pass, so the
        // states have to be worked out again before they are read.
        form->Updater()->updateNow();
        QStringList wrong;
        for (QAction *action : form->Actions()) {
            const bool expected = !disabled.contains(action->objectName());
            // Mismatches are collected so that one failure shows them all. The suffix gives the
            // state that was found: "actEditItem disabled" means it should have been enabled.
            if (action->isEnabled() != expected)
                wrong << action->objectName() + (expected ? u" disabled"_s : u" enabled"_s);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", "_s)));
        // The thumbnail list and the tab-area player bar follow their actions.
        QCOMPARE(form->ThumbSizeList()->isEnabled(), !disabled.contains(u"actThumbSize"_s));
        // This button's action is looked up by object name among the form's children. Its state
        // has to follow actDownloadCoverImagesForSelection, which of these rows only the tracks
        // view disables.
        auto *covers = form->findChild<QAction *>(u"btnUpdateCoverImages"_s);
        QVERIFY(covers);
        QCOMPARE(covers->isEnabled(), !disabled.contains(u"actDownloadCoverImagesForSelection"_s));
        // A ribbon tab gets its buttons when it is first chosen, so the tab has to be current
        // before buttonFor can be expected to find one.
        form->RibbonControl()->setCurrentTab(form->RibbonControl()->tabs().at(3));
        QToolButton *coversButton = form->RibbonControl()->buttonFor(covers);
        QVERIFY(coversButton);
        QCOMPARE(coversButton->isEnabled(), covers->isEnabled());
        form->close();
    }

    // A command's hint stays out of the status bar: the item count stays in view.
    void statusBarKeepsTheItemCount()
    {
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"hint.zrv"_s), {u"a"_s, u"b"_s}));
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        QLabel *count = TZRVViewsController::Of(*form)->ItemCountLabel();
        QVERIFY(count->isVisible());
        QStatusTipEvent tip(u"Adds music to the catalogue"_s);
        // By default a main window shows a status tip as a temporary message, which hides the
        // ordinary widgets of the status bar, the count label among them. The event is sent to the
        // ribbon, where a hover would start it.
        QApplication::sendEvent(form->RibbonControl(), &tip);
        QCOMPARE(form->statusBar()->currentMessage(), QString());
        QVERIFY(count->isVisible());
        QCOMPARE(count->text(), u"Items: 2"_s);
        form->close();
    }

    void sortCommandsTurnEverySortedColumn()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"sort.zrv"_s), {u"b"_s, u"a"_s, u"c"_s}));
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        GridController *c = form->ActiveView()->controller();
        const int artist = c->itemByFieldName(u"Artist"_s);
        const int name = c->itemByFieldName(u"ReleaseName"_s);
        c->setSortOrder(artist, GridSortOrder::Ascending);
        // The last argument adds the column to the sort instead of replacing it; the list of
        // sorted items checked below still holds the artist.
        c->setSortOrder(name, GridSortOrder::Descending, true);
        // The sort commands are disabled while no column is sorted, and triggering a disabled
        // action does nothing, so the pass has to run first.
        form->Updater()->updateNow();
        // The artist goes from ascending to descending, while the name is descending already and
        // must stay so. This tells setting a direction apart from flipping it.
        form->Action(u"actSortDesc"_s)->trigger();
        QCOMPARE(c->item(artist).sortOrder, GridSortOrder::Descending);
        QCOMPARE(c->item(name).sortOrder, GridSortOrder::Descending);
        QCOMPARE(c->sortedItems(), (QList<int>{artist, name}));
        // The artists b, a and c in descending order put c first, so the rows were really sorted
        // again and not just marked.
        QCOMPARE(c->displayText(c->records().front(), artist), u"c"_s);
        form->Action(u"actClearSorting"_s)->trigger();
        QVERIFY(c->sortedItems().isEmpty());
        // Grouped items lose their sort order too; the grouping stays.
        c->setGroupIndex(name, 0);
        c->setSortOrder(name, GridSortOrder::Descending);
        // No idle pass is needed here: none of the rows in enabledStates_data lists
        // actClearSorting as disabled.
        form->Action(u"actClearSorting"_s)->trigger();
        QCOMPARE(c->item(name).sortOrder, GridSortOrder::None);
        QCOMPARE(c->groupedItems(), QList<int>{name});
        form->close();
    }

    // In-place editing is a setting of each table view: the command changes the focused
    // one, and its check mark follows the view shown.
    void editModeFollowsTheFocusedTable()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"edit.zrv"_s), {u"a"_s}));
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        QAction *edit = form->Action(u"actToggleGridEditMode"_s);
        GridView *releases = form->View(TZRVMainForm::vReleaseTable);
        GridView *tracks = form->View(TZRVMainForm::vTracks);
        // Enables the command for the release table that is now shown; without this pass the
        // trigger might have no effect.
        form->Updater()->updateNow();
        edit->trigger();
        QVERIFY(edit->isChecked());
        QVERIFY(releases->isEditing());
        QVERIFY(!tracks->isEditing());
        form->Action(u"actTracksView"_s)->trigger();
        // The check mark is read straight after the switch, without an idle pass, so changing the
        // view has to update it by itself.
        QVERIFY(!edit->isChecked());
        form->Action(u"actAlbumTableView"_s)->trigger();
        QVERIFY(edit->isChecked());
        form->close();
    }

    // Shift+F2 reaches the cards view; multi-edit keeps its menus but not the key.
    void shiftF2BelongsToTheCardsView()
    {
        int owners = 0;
        for (const TMainActionInfo &info : MainActionTable()) {
            // Both sides are compared as key sequences, so the way the shortcut is spelled in the
            // table does not matter.
            if (QKeySequence::fromString(QLatin1String(info.Shortcut)) ==
                QKeySequence(u"Shift+F2"_s)) {
                ++owners;
                QCOMPARE(QLatin1String(info.Name), "actCardsView"_L1);
            }
        }
        QCOMPARE(owners, 1);
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"keys.zrv"_s), {u"a"_s}));
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        // Qt delivers a shortcut to the active window, so the key press would be lost if it came
        // before activation.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTest::keyClick(form.get(), Qt::Key_F2, Qt::ShiftModifier);
        QCOMPARE(form->ActiveViewIndex(), int(TZRVMainForm::vCards));
        QVERIFY(form->GridMenu()->actions().contains(form->Action(u"actMultiEdit"_s)));
        form->close();
    }

    // Geometry, view, thumbnail size and a column width come back after a restart.
    void settingsSurviveARestart()
    {
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"restart.zrv"_s), {u"a"_s, u"b"_s}));
        // Set from the column after the change, so the second window is compared with the width
        // the grid accepted, even if that is not the 177 asked for.
        int width = 0;
        {
            // The block ends the first window's life before the options are written and read back,
            // so nothing of it can help the second one.
            Modules modules;
            auto form = makeForm(modules);
            showAndSettle(*form);
            form->move(40, 50);
            form->resize(900, 700);
            // The new size reaches the option through the event loop, so the test waits for it
            // before going on.
            QTRY_COMPARE(MainFormWidth, 900);
            form->Action(u"actAlbumTableView"_s)->trigger();
            // The order matters from here to the switch to the cards. actThumbSize is disabled in
            // the table view, so the size is picked in the list, the thumbnails are shown, an idle
            // pass enables the command and the trigger applies index 2. The cards come last
            // because the view shown at closing is the one expected back.
            form->ThumbSizeList()->setCurrentIndex(2);
            form->Action(u"actThumbView"_s)->trigger();
            form->Updater()->updateNow();
            form->Action(u"actThumbSize"_s)->trigger();
            form->Action(u"actCardsView"_s)->trigger();
            auto *table = static_cast<GridTableView *>(form->View(TZRVMainForm::vReleaseTable));
            GridController *c = table->controller();
            const int artist = c->itemByFieldName(u"Artist"_s);
            // The release table is no longer the view shown, so this also covers storing the
            // layout of a view in the background.
            c->setItemWidth(artist, 177);
            width = c->item(artist).width;
            form->Action(u"actDetailPanelRight"_s)->trigger();
            // Rows hidden in the details pane are part of its stored layout.
            TZRVViewsController::Of(*form)->Details()->SetRowHidden(u"Label"_s, true);
            form->close();
        }
        restartOptions();
        // The options are checked before a second window exists. A failure here points to storing,
        // one in the next block to applying.
        QCOMPARE(CurrentView, int(TZRVMainForm::vCards));
        QCOMPARE(ThumbSize, 2);
        QCOMPARE(InfoPaneLocation, 1);
        QCOMPARE(QPoint(MainFormLeft, MainFormTop), QPoint(40, 50));
        {
            // This window is given no options by the test; what it shows can come only from what
            // was loaded.
            Modules modules;
            auto form = makeForm(modules);
            showAndSettle(*form);
            QCOMPARE(form->ActiveViewIndex(), int(TZRVMainForm::vCards));
            QCOMPARE(form->ThumbSizeList()->currentIndex(), 2);
            QVERIFY(form->Action(u"actDetailPanelRight"_s)->isChecked());
            QCOMPARE(form->size(), QSize(900, 700));
            QCOMPARE(form->pos(), QPoint(40, 50));
            GridController *c = form->View(TZRVMainForm::vReleaseTable)->controller();
            QCOMPARE(c->item(c->itemByFieldName(u"Artist"_s)).width, width);
            QCOMPARE(TZRVViewsController::Of(*form)->Details()->HiddenRows(),
                     QSet<QString>{u"Label"_s});

            // Maximized while active: stored, and the normal geometry kept.
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            form->showMaximized();
            QTRY_VERIFY(MainFormMaximized);
            // The normal width must not be overwritten by the maximized one, or the window would
            // have no size to go back to.
            QCOMPARE(MainFormWidth, 900);
            form->close();
        }
        restartOptions();
        // The flag must come through the restart by itself, before the third window is asked to
        // act on it.
        QVERIFY(MainFormMaximized);
        {
            Modules modules;
            auto form = makeForm(modules);
            showAndSettle(*form);
            QVERIFY(form->windowState() & Qt::WindowMaximized);
            form->close();
        }
    }

    void unknownStoredViewLeavesTheDefault_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        // The views run from 0 to 4, so 7 and -1 lie outside on either side and fall back to 0,
        // the thumbnails. 4 is the highest valid index and must be kept.
        QTest::newRow("7") << 7 << 0;
        QTest::newRow("-1") << -1 << 0;
        QTest::newRow("4") << 4 << 4;
    }
    void unknownStoredViewLeavesTheDefault()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        openAtShow(
            makeCatalogue(m_dir.filePath(u"view%1.zrv"_s.arg(QTest::currentDataTag())), {u"a"_s}),
            stored);
        testsupport::setOption(QStringLiteral("ThumbSize"), 5); // out of range: no list item
        Modules modules;
        auto form = makeForm(modules);
        // The form is not shown in this test: the stored view must be in place as soon as the form
        // is made.
        QCOMPARE(form->ActiveViewIndex(), shown);
        QVERIFY(form->Action(u"actThumbView"_s)->isChecked() == (shown == 0));
        // With 5 stored there is no matching item, so the list ends up with nothing chosen rather
        // than with a neighbouring size.
        QCOMPARE(form->ThumbSizeList()->currentIndex(), -1);
    }

    // A language switch (the options window's WM_USER+8) re-captions every command, and
    // the article hooks stay on as the options ask.
    void languageSwitchRecaptionsEverything()
    {
        QTemporaryDir langDir;
        // Builds a language in which a text is "T:" followed by its own key. A caption then shows
        // which key it was read with, and one left in English stands out because it lacks the
        // prefix.
        QByteArray xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language name=\"Testish\" "
            "CodePage=\"1252\" LocaleID=\"1031\" BiDiMode=\"LeftToRight\" Charset=\"1\">\n";
        const QByteArray english = testsupport::readFile(qEnvironmentVariable("ZRV_SOURCE_DIR") +
                                                         u"/src/resources/lang/English.xml"_s);
        QVERIFY(!english.isEmpty());
        static const QRegularExpression entry(u"<String name=\"([^\"]+)\">"_s);
        // The keys come from the English file itself, so new texts are covered without a change
        // here. They are copied as they stand in the XML, so what was escaped there stays escaped.
        for (auto m = entry.globalMatch(QString::fromUtf8(english)); m.hasNext();) {
            const QString key = m.next().captured(1);
            xml += "  <String name=\"" + key.toUtf8() + "\">T:" + key.toUtf8() + "</String>\n";
        }
        xml += "</Language>\n";
        QVERIFY(testsupport::writeFile(langDir.filePath(u"Testish.xml"_s), xml));
        // The folder has to be set before LoadUILanguage is asked for Testish, which exists
        // nowhere else. The path ends in a slash.
        XMLLanguage().SetCustomLangFolder(langDir.path() + u'/');
        // English again for the tests after this one, also when a check fails.
        const auto backToEnglish = qScopeGuard([] {
            // The guard is declared after the temporary folder and before the form. On leaving the
            // test the window therefore goes first, then the language is put back, and the folder
            // is deleted last.
            LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
            XMLLanguage().SetCustomLangFolder(QString());
            testsupport::setOption(QStringLiteral("Articles.Enabled"), false);
        });

        testsupport::setOption(
            QStringLiteral("DBPath"),
            makeCatalogue(m_dir.filePath(u"lang.zrv"_s),
                          {u"The Zebras"_s, u"Abba"_s, u"The Beatles"_s, u"Moby"_s}));
        testsupport::setOption(QStringLiteral("Articles.Enabled"), true);
        testsupport::setOption(QStringLiteral("Articles.SortWithout"), true);
        testsupport::setOption(QStringLiteral("Articles.FieldArtist"), true);
        testsupport::setOption(QStringLiteral("Articles.List"), u"The"_s);
        testsupport::setOption(QStringLiteral("CurrentView"), TZRVMainForm::vReleaseTable);
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        GridController *c = form->ActiveView()->controller();
        const int artist = c->itemByFieldName(u"Artist"_s);
        c->setSortOrder(artist, GridSortOrder::Ascending);
        auto order = [c, artist] {
            QStringList names;
            for (int record : c->records())
                names << c->value(record, artist).toString();
            return names;
        };
        // Without the article, The Beatles sorts under B and The Zebras under Z. Were the article
        // counted, Moby would come second, before both of them.
        const QStringList sorted{u"Abba"_s, u"The Beatles"_s, u"Moby"_s, u"The Zebras"_s};
        QCOMPARE(order(), sorted);

        // What the user reads besides the commands: the details rows, the tracks view's
        // columns, the pane's tabs and the playlist's empty hint.
        TZRVViewsController *views = TZRVViewsController::Of(*form);
        QVERIFY(views);
        views->RefreshDetails();
        // The rows hang one level below the headings of the tree and carry their field name as
        // user data. Searching by field keeps working when the caption changes; a missing row
        // gives an empty string.
        const auto detailsRow = [views](const QString &field) -> QString {
            QTreeWidget *grid = views->Details()->Grid();
            for (int i = 0; i < grid->topLevelItemCount(); ++i)
                for (int r = 0; r < grid->topLevelItem(i)->childCount(); ++r)
                    if (QTreeWidgetItem *row = grid->topLevelItem(i)->child(r);
                        row->data(0, Qt::UserRole).toString() == field)
                        return row->text(0);
            return QString();
        };
        const auto tracksColumn = [&form](const QString &field) {
            const GridController *tracks = form->View(TZRVMainForm::vTracks)->controller();
            const int item = tracks->itemByFieldName(field);
            return item >= 0 ? tracks->item(item).caption : QString();
        };
        // A QTabWidget keeps its pages in an inner stacked widget, so the tab widget is two
        // parents above the page. The cast gives null if the panel is placed differently, and the
        // check below stops the test.
        auto *pane = qobject_cast<QTabWidget *>(
            form->MainPlayer()->PlaylistPanel()->parentWidget()->parentWidget());
        QVERIFY(pane);
        const auto screenTip = [&form](const char *action) {
            // The hover help of the command's button on the ribbon.
            QToolButton *button = nullptr;
            // A command may also have buttons that are not on show, on another tab for instance,
            // so a visible one is taken. If there is none, the result is an empty list.
            for (QToolButton *b : form->RibbonControl()->findChildren<QToolButton *>())
                if (b->defaultAction() == form->Action(QLatin1String(action)) && b->isVisible())
                    button = b;
            if (!button)
                return QStringList();
            // Sending the help event directly brings up the tip at once, without moving the mouse
            // or waiting for the hover delay.
            QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), button->mapToGlobal(QPoint(4, 4)));
            QCoreApplication::sendEvent(button, &hover);
            QStringList texts;
            QWidget *popup = form->RibbonControl()->screenTipPopup();
            if (popup->isVisible())
                for (QLabel *label : popup->findChildren<QLabel *>())
                    if (label->isVisibleTo(popup))
                        texts << label->text();
            // Hidden again so that the next call cannot take this tip for its own if no new one
            // appears.
            popup->hide();
            return texts;
        };
        // Waits, since the rows may be filled after the refresh has returned. The English texts
        // are checked first to show that the later ones really changed.
        QTRY_COMPARE(detailsRow(u"DiscogsID"_s), u"Discogs ID"_s);
        QCOMPARE(detailsRow(u"MusicBrainzID"_s), u"MusicBrainz ID"_s);
        QCOMPARE(pane->tabText(0), u"Album details"_s);
        QCOMPARE(screenTip("actAddMain"),
                 (QStringList{u"Add music"_s,
                              u"Adds releases to the catalogue: found online by artist, barcode, "
                              u"catalogue number or CD, typed in by hand, or imported."_s,
                              u"Press F1 for more help."_s}));

        QVERIFY(LoadUILanguage(u"Testish"_s));
        // As in the program, the language is loaded first and the window told afterwards. Qt takes
        // ownership of a posted event and deletes it once it is delivered, so it has to be on the
        // heap.
        QCoreApplication::postEvent(form.get(), new QEvent(TZRVMainForm::WM_USER_LANGUAGE_CHANGED));
        // The only wait for the main pass. The checks after it do not wait, so the details, tabs,
        // playlist and tips must be re-captioned together with the commands.
        QTRY_COMPARE(form->Action(u"actExit"_s)->text(), u"T:cSactExit"_s);
        QCOMPARE(detailsRow(u"DiscogsID"_s), u"T:cSReleasesFieldDiscogsID"_s);
        QCOMPARE(detailsRow(u"MusicBrainzID"_s), u"T:cSReleasesFieldMusicBrainzID"_s);
        QCOMPARE(detailsRow(u"Barcode"_s), u"T:cSReleasesFieldBarcode"_s);
        QCOMPARE(pane->tabText(0), u"T:cSPlaylistTabInfo"_s);
        QCOMPARE(pane->tabText(1), u"T:cSPlaylistTabPlaylist"_s);
        QCOMPARE(form->MainPlayer()->PlaylistTree()->EmptyHint, u"T:cSPlaylistEmptyHint"_s);
        QCOMPARE(screenTip("actAddMain"),
                 (QStringList{u"T:cSScreenTipAddMusicHeader"_s, u"T:cSScreenTipAddMusicText"_s,
                              u"T:cSScreenTipStandardFooter"_s}));
        QCOMPARE(
            screenTip("actRemoveSelected"),
            (QStringList{u"T:cSScreenTipRemoveSelectedHeader"_s,
                         u"T:cSScreenTipRemoveSelectedText"_s, u"T:cSScreenTipStandardFooter"_s}));
        QCOMPARE(form->Action(u"actAddToPlaylist"_s)->toolTip(), u"T:cSAddToPlaylistHint"_s);
        // The release's columns in the tracks view, as the user opens it.
        form->Action(u"actTracksView"_s)->trigger();
        // Waits again, because the switch to the tracks view may bring its columns later.
        QTRY_COMPARE(tracksColumn(u"Barcode"_s), u"T:cSReleasesFieldBarcode"_s);
        for (const auto &[field, key] : {std::pair{u"CatalogNo"_s, u"T:cSReleasesFieldCatalogNo"_s},
                                         std::pair{u"No"_s, u"T:cSReleasesFieldNo"_s}}) {
            // These columns are checked if the view has them; tracksColumn would give an empty
            // caption for a missing one and fail the test for the wrong reason.
            if (form->View(TZRVMainForm::vTracks)->controller()->itemByFieldName(field) >= 0)
                QCOMPARE(tracksColumn(field), key);
        }
        form->Action(u"actAlbumTableView"_s)->trigger();
        QStringList english2;
        for (const TMainActionInfo &info : MainActionTable()) {
            const QString text = form->Action(QLatin1String(info.Name))->text();
            // Each caption must be exactly the prefix and the command's own key, so a text read
            // with another command's key is caught too. Commands without a key are left out.
            if (info.CaptionKey && text != u"T:"_s + QLatin1String(info.CaptionKey))
                english2 << QLatin1String(info.Name) + u": "_s + text;
        }
        QVERIFY2(english2.isEmpty(), qPrintable(english2.join(u", "_s)));
        const QList<RibbonTab *> tabs = form->RibbonControl()->tabs();
        QCOMPARE(tabs.at(0)->caption(), u"T:cSrtGeneral"_s);
        QCOMPARE(tabs.at(1)->caption(), u"T:cSrtView"_s);
        // The last tab is expected to keep its English caption, although the groups on it must
        // have theirs translated like those of the other tabs.
        QCOMPARE(tabs.constLast()->caption(), u"Help"_s);
        for (RibbonTab *tab : tabs)
            for (RibbonGroup *group : tab->groups())
                QVERIFY2(group->caption().startsWith(u"T:"_s), qPrintable(group->caption()));
        QCOMPARE(form->ThumbSizeList()->itemText(0), u"T:cSThumbSizeSmall"_s);
        // Back at zero, the updates opened during the language pass have been closed again; a
        // bracket left open would hold back later ones.
        QCOMPARE(form->UpdateDepth(), 0);
        // Sorting without articles goes on after the language pass.
        c->refresh();
        // If the pass had dropped the article hooks, the refresh would have moved Moby up in front
        // of The Beatles.
        QCOMPARE(order(), sorted);
        // The application menu is filled when it first opens, in the language then in use.
        RibbonApplicationMenu *menu = form->RibbonControl()->applicationMenu();
        QVERIFY(menu->items().isEmpty());
        // The first opening fills the menu, which was empty until now, so its texts must come from
        // Testish without having been re-captioned.
        form->RibbonControl()->applicationButton()->click();
        QVERIFY(menu->isVisible());
        const RibbonMenuItem *import = menu->itemFor(form->Action(u"actImport"_s));
        QVERIFY(import);
        QCOMPARE(import->description(), u"T:cSbtnImportDataWizardDesc"_s);
        QCOMPARE(menu->items().size(), 13);
        menu->hide();

        // The guard makes these calls again at the end. Here they come before close(), so the
        // window closes with English loaded and the articles switched off.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        XMLLanguage().SetCustomLangFolder(QString());
        testsupport::setOption(QStringLiteral("Articles.Enabled"), false);
        form->close();
    }

    void themeEventAppliesTheThemeInOneBracket_data()
    {
        QTest::addColumn<int>("theme");
        // Sent with the event and expected back unchanged on the ribbon, also when the theme
        // number itself is out of range.
        QTest::addColumn<int>("accent");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("0 black") << 0 << 1 << int(RibbonStyle::rs2019) << u"Black"_s;
        QTest::newRow("9 dark gray") << 9 << 3 << int(RibbonStyle::rs2013) << u"DarkGray"_s;
        // A number with no theme behind it must still give a complete look, here the 2016 style
        // with White.
        QTest::newRow("18 out of range") << 18 << 0 << int(RibbonStyle::rs2016) << u"White"_s;
    }
    void themeEventAppliesTheThemeInOneBracket()
    {
        QFETCH(int, theme);
        QFETCH(int, accent);
        QFETCH(int, style);
        QFETCH(QString, scheme);
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        Ribbon *ribbon = form->RibbonControl();
        // Counted before the event, because making and showing the form may already have applied
        // styles.
        const int applied = ribbon->styleApplyCount();
        QCoreApplication::postEvent(form.get(), new TThemeChangedEvent(theme, accent));
        QTRY_COMPARE(ribbon->colorSchemeName(), scheme);
        QCOMPARE(int(ribbon->ribbonStyle()), style);
        QCOMPARE(int(ribbon->colorSchemeAccent()), accent);
        // Style, scheme and accent can all change with one event, yet the ribbon may be restyled
        // just once. Applying them one after another would raise the count by more.
        QCOMPARE(ribbon->styleApplyCount(), applied + 1);
        // The rest of the program shows the same scheme as the ribbon.
        QCOMPARE(ApplicationColorScheme::current().name, scheme);
        QCOMPARE(ribbon->colorScheme(), ApplicationColorScheme::current());
        QCOMPARE(form->UpdateDepth(), 0);
        form->close();
    }

    // An exception from a handler is caught at the action, shown once, and the window
    // goes on.
    void handlerExceptionIsShownOnce()
    {
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        QStringList shown;
        SetCommandErrorPresenter([&shown](QWidget *, const QString &message) { shown << message; });
        Modules modules;
        auto form = makeForm(modules);
        // Setting the handler gives the action something to run, and the idle pass on the next
        // line enables it. Both are needed, since triggering a disabled action would not reach the
        // handler.
        form->SetActionHandler(u"actOptions"_s, [] { throw std::runtime_error("options broke"); });
        form->Updater()->updateNow();
        QVERIFY(form->Action(u"actOptions"_s)->isEnabled());
        form->Action(u"actOptions"_s)->trigger();
        // One entry shows that the exception stopped at the action: it reached the presenter once
        // and did not go on out of trigger().
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.constFirst().contains(u"options broke"_s), qPrintable(shown.constFirst()));
        // A handler given again replaces the one before.
        int runs = 0;
        form->SetActionHandler(u"actOptions"_s, [&runs] { ++runs; });
        form->Action(u"actOptions"_s)->trigger();
        QCOMPARE(runs, 1);
        // Still one message: had the old handler run beside the new one, it would have thrown
        // again and added a second.
        QCOMPARE(shown.size(), 1);
        // The presenter refers to the local list, so it must be gone before this function returns.
        SetCommandErrorPresenter({});
    }

    // At most 8 buttons, only for files that exist; the list itself stays as it was.
    void recentFilesMenu()
    {
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        QStringList recent;
        for (int i = 0; i < 11; ++i) {
            const QString path = m_dir.filePath(u"recent%1.zrv"_s.arg(i));
            // File 1 stays in the list but is not written, so it stands for a database that has
            // been deleted or moved.
            if (i != 1)
                QVERIFY(testsupport::writeFile(path, "x"));
            recent << path;
        }
        testsupport::setOption(QStringLiteral("RecentDBs"), recent);
        Modules modules;
        auto form = makeForm(modules);
        QStringList buttons;
        bool afterSection = false;
        for (QAction *action : form->RecentFilesMenu()->actions()) {
            // The entries wanted come after the first separator. This test stands before the flag
            // is set, so that separator is not collected itself. The tool tip holds the full path.
            if (afterSection)
                buttons << action->toolTip();
            if (action->isSeparator())
                afterSection = true;
        }
        QStringList expected = recent;
        expected.removeAt(1);
        // Files 0 and 2 to 8 are expected: the missing file 1 does not use up one of the eight
        // places, and 9 and 10 no longer fit.
        QCOMPARE(buttons, expected.mid(0, 8));
        // All 11 paths are still there, the missing one included, so a file that comes back can be
        // offered again.
        QCOMPARE(RecentDBs, recent);
        QCOMPARE(form->RecentFilesMenu()->actions().constFirst(),
                 form->Action(u"actOpenDatabase"_s));
    }

    void droppedFilesText()
    {
        // A bar follows each path, the last one too, and a bar inside a file name is passed on as
        // it is. No files give an empty text, not a lone bar.
        QCOMPARE(TZRVMainForm::DroppedFilesSourceText({u"/m/a|b.mp3"_s, u"/m/c.flac"_s}),
                 u"/m/a|b.mp3|/m/c.flac|"_s);
        QCOMPARE(TZRVMainForm::DroppedFilesSourceText({}), QString());
    }

    // Files dropped on the grid open the import wizard on the audio-folder importer with
    // the dropped paths as its source text.
    void dropOpensTheImportWizard()
    {
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"drop.zrv"_s), {u"a"_s}));
        Modules modules;
        auto form = makeForm(modules);
        showAndSettle(*form);
        const QString first = m_dir.filePath(u"one.mp3"_s);
        const QString second = m_dir.filePath(u"two|three.flac"_s);
        QVERIFY(testsupport::writeFile(first, "x"));
        QVERIFY(testsupport::writeFile(second, "x"));
        // The drag and drop events keep a pointer to this data without owning it, so it has to
        // outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
        QWidget *target = form->ViewStack();
        const QPoint at = target->rect().center();
        // A real drag enters before it drops, and a widget that does not accept the entry gets no
        // drop. sendEvent goes around that, so the acceptance is checked separately.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);

        QString source;
        bool dropped = false;
        QTimer poll;
        QDeadlineTimer deadline(30000);
        // The wizard is modal and runs an event loop of its own, in which this timer keeps firing.
        // That makes it possible to read the open wizard and close it from here.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *wizard = qobject_cast<TZRVImportForm *>(QApplication::activeModalWidget());
            if (!wizard)
                return;
            // The text and the flag are taken together, once, when a source text is first seen;
            // later ticks leave them alone.
            if (source.isEmpty()) {
                source = wizard->edtSelectSource->text();
                dropped = wizard->FJustDragNDropped;
            }
            // The wizard is closed when its job has ended, so that it is not cut off in mid-work.
            // After 30 seconds it is closed all the same, to keep the test from hanging.
            if (!wizard->IsJobRunning() || deadline.hasExpired())
                static_cast<QDialog *>(wizard)->done(QDialog::Rejected);
        });
        // The timer starts after the drop event has returned, so the wizard has to open later,
        // from the event loop. If it opened modally inside the drop handling, nothing would be
        // there to close it.
        poll.start(20);
        // Both conditions are needed: the source has been read, and the modal window is gone, so
        // the form is not closed underneath it.
        QTRY_VERIFY_WITH_TIMEOUT(!source.isEmpty() && !QApplication::activeModalWidget(), 30000);
        // The paths stand in the order of the drop, and the bar in the second file's name is kept,
        // as droppedFilesText expects.
        QCOMPARE(source, first + u'|' + second + u'|');
        QVERIFY(dropped);
        form->close();
    }

    void aboutBox()
    {
        OEMInfo.CompanyName = u"Test Company"_s;
        OEMInfo.HomepageLink.clear();
        // The scheme is applied before the form is made, because the panel colours are compared
        // straight after construction.
        DM_Styles->ApplyColorScheme(
            ribbonColorScheme(RibbonStyle::rs2013, u"DarkGray"_s, RibbonAccent::Blue));
        TAboutForm about;
        QCOMPARE(about.pnlTop->palette().color(QPalette::Window),
                 DM_Styles->StyleRibbonBackground.Color);
        QCOMPARE(about.pnlBottom->palette().color(QPalette::Window),
                 DM_Styles->StyleRibbonBackground.Color);
        // Takes the version from the label by cutting two characters in front and four at the end,
        // the length of " x64". The test thus holds no version number to keep up to date, and
        // checks that label and title agree.
        const QString version = about.lVersion->text().mid(2).chopped(4);
        QVERIFY(!version.isEmpty());
        QCOMPARE(about.windowTitle(), u"About this program - Zorvane v"_s + version + u" x64"_s);
        // The company name set above has to appear in the text, so the box reads OEMInfo when it
        // is made.
        QVERIFY(about.memThanksTo->toPlainText().contains(u"Test Company"_s));
        QVERIFY(about.memThanksTo->toPlainText().startsWith(u"Copyright"_s));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
