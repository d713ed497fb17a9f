// The main window's ribbon, menus and status bar: where each command of the action list
// is placed. Captions come later, from the language pass.

#include "mainwindow/frmMain.h"
#include "mainwindow/uMainActions.h"

#include "core/uKWStrings.h"

#include "core/ui/uCommandGuard.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

QLabel *lastCaptionLabel(QWidget *widget)
{
    const QList<QLabel *> labels = widget->parentWidget()->findChildren<QLabel *>(
        QStringLiteral("ribbonItemCaption"), Qt::FindDirectChildrenOnly);
    return labels.isEmpty() ? nullptr : labels.constLast();
}

// Adds the widget under its caption; the language pass finds the caption's label through
// the widget.
void addCaptionedWidget(RibbonGroup *group, QWidget *widget, const QString &caption)
{
    group->addWidget(widget, caption);
    widget->setProperty("zrvCaptionLabel",
                        QVariant::fromValue<QObject *>(lastCaptionLabel(widget)));
}

// An item of a ribbon group that is not a command of the table (a text box, a list, a
// button that carries a menu), placed among the group's commands by its position.
struct TRibbonExtra {
    int Position;
    bool NewSubGroup;
    std::function<void(RibbonGroup *)> Add;
};

// Fills a group with the commands the action table places in its toolbar and the extra
// items, in the order of their positions.
void fillGroup(RibbonGroup *group, const char *bar, const std::function<QAction *(const char *)> &A,
               const QObject *menus, const QList<TRibbonExtra> &extras = {})
{
    struct Item {
        int Position;
        const TMainActionInfo *Command;
        const TRibbonExtra *Extra;
    };
    QList<Item> items;
    for (const TMainActionInfo *info : MainActionsOfBar(bar))
        items.append({info->Ribbon.Position, info, nullptr});
    for (const TRibbonExtra &extra : extras)
        items.append({extra.Position, nullptr, &extra});
    std::stable_sort(items.begin(), items.end(),
                     [](const Item &a, const Item &b) { return a.Position < b.Position; });
    for (const Item &item : std::as_const(items)) {
        if (item.Extra) {
            if (item.Extra->NewSubGroup)
                group->addSeparator();
            item.Extra->Add(group);
            continue;
        }
        const TRibbonPlace &place = item.Command->Ribbon;
        if (place.NewSubGroup)
            group->addSeparator();
        QAction *action = A(item.Command->Name);
        QMenu *menu = place.Menu ? menus->findChild<QMenu *>(QLatin1String(place.Menu)) : nullptr;
        switch (place.Button) {
        case TRibbonButton::Large:
        case TRibbonButton::None:
            group->addLargeButton(action);
            break;
        case TRibbonButton::Small:
            group->addSmallButton(action);
            break;
        case TRibbonButton::Split:
            group->addSplitButton(action, menu);
            break;
        case TRibbonButton::Popup:
            group->addSplitButton(action, menu, false)->setPopupMode(QToolButton::InstantPopup);
            break;
        case TRibbonButton::GroupCaption:
            group->setCaptionButton(action);
            break;
        }
    }
}

} // namespace

QAction *TZRVMainForm::MenuSection(QMenu *menu, const char *name, const char *key,
                                   const char *english)
{
    QAction *section = menu->addSection(QString::fromUtf8(english));
    section->setObjectName(QLatin1String(name));
    FSections.append({section, key, english});
    return section;
}

void TZRVMainForm::CreateMenus()
{
    auto menu = [this](const char *name) {
        auto *m = new QMenu(this);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    auto add = [this](QMenu *m, std::initializer_list<const char *> names) {
        for (const char *name : names)
            m->addAction(A(name));
    };
    // Groups of commands with a separator between each two.
    auto addGroups = [add](QMenu *m,
                           std::initializer_list<std::initializer_list<const char *>> groups) {
        for (const auto &group : groups) {
            if (&group != groups.begin())
                m->addSeparator();
            add(m, group);
        }
    };

    rpmAddMusic = menu("rpmAddMusic");
    MenuSection(rpmAddMusic, "sepAddTop", "cSsepAddTop", "Add release");
    addGroups(rpmAddMusic, {{"actAddMusic", "actAddByBarcode", "actAddByCDROM", "actAddByCatalogNo",
                             "actAddReleaseManually"},
                            {"actAddMP3"},
                            {"actImport"}});

    rpmEditItem = menu("rpmEditItem");
    addGroups(rpmEditItem, {{"actEditItem", "actMultiEdit"}, {"actDuplicate"}});

    rpmExport = menu("rpmExport");
    MenuSection(rpmExport, "sepExport", "cSsepExport", "Export all data in current view to");
    // The export commands in the order of the ribbon's export group.
    for (const TMainActionInfo *info : MainActionsOfBar("BarExport"))
        rpmExport->addAction(A(info->Name));

    rpmPrint = menu("rpmPrint");
    MenuSection(rpmPrint, "sepPrint", "cSsepPrint", "Print current view");
    add(rpmPrint, {"actPrint", "actQuickPrint", "actPrintPreview"});

    rpmCoverImages = menu("rpmCoverImages");
    add(rpmCoverImages,
        {"actDownloadCoverImagesForSelection", "actDownloadCoverImagesForAllRecords"});
    btnUpdateCoverImages = new QAction(QStringLiteral("Download cover images"), this);
    btnUpdateCoverImages->setObjectName(QStringLiteral("btnUpdateCoverImages"));

    rpmDBMgmt = menu("rpmDBMgmt");
    add(rpmDBMgmt, {"actFindDuplicates", "actDBSplitMerge"});
    rpmDBMgmt->addSeparator();
    // The same sub-menu as the ribbon's button, through the menu's own item.
    rpmDBMgmt->addMenu(rpmCoverImages);
    rpmDBMgmt->addSeparator();
    add(rpmDBMgmt, {"actVacuumDB"});
    btnDatabaseMgmt = new QAction(QStringLiteral("Database management"), this);
    btnDatabaseMgmt->setObjectName(QStringLiteral("btnDatabaseMgmt"));
    btnExportTo = new QAction(QStringLiteral("Export to..."), this);
    btnExportTo->setObjectName(QStringLiteral("btnExportTo"));
    // The command icons were given before these buttons existed.
    for (QAction *button : {btnUpdateCoverImages, btnDatabaseMgmt, btnExportTo})
        ActionIcons::assignIcons(button);

    rpmOpenDBWithRecentFiles = menu("rpmOpenDBWithRecentFiles");
    add(rpmOpenDBWithRecentFiles, {"actOpenDatabase"});
    sepRecentFiles =
        MenuSection(rpmOpenDBWithRecentFiles, "sepRecentFiles", "cSRecentFiles", "Recent files");

    rpmStatus = menu("rpmStatus");
    add(rpmStatus, {"actFilterStatusAll"});
    MenuSection(rpmStatus, "sepStatus", "cSbtnFilterByStatus", "Status");

    rpmGrid = menu("rpmGrid");
    addGroups(rpmGrid, {{"actCopySelectedCell", "actCopySelectedRows"},
                        {"actEditItem", "actMultiEdit", "actDuplicate"},
                        {"actRemoveSelected"},
                        {"actLoanSelected"},
                        {"actAddToPlaylist", "actOpenFolderPathInWinExporer"}});
    MenuSection(rpmGrid, "sepSelectionContext", "cSsepSelectionContext", "Selection");
    add(rpmGrid, {"actSelectAll", "actClearSelection"});
    MenuSection(rpmGrid, "sepSorting", "cSsepSorting", "Sorting");
    add(rpmGrid, {"actSort", "actClearSorting"});
    MenuSection(rpmGrid, "sepCustomization", "cSsepCustomization", "Customization");
    addGroups(rpmGrid, {{"actExpandAll", "actCollapseAll"}, {"actCustomizeColumns"}});
    for (int i = vThumbs; i <= vTracks; ++i) {
        GridView *view = View(i);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { rpmGrid->popup(view->mapToGlobal(pos)); });
    }

    // The six presets of the table view join this menu with their subsystem.
    pmCustomizeTableView = menu("pmCustomizeTableView");
    addGroups(pmCustomizeTableView,
              {{"actApplyBestFit"}, {"actExpandAll", "actCollapseAll"}, {"actToggleGridEditMode"}});
    pmCustomizeTableView->addSection(QStringLiteral("Configurations"));
    pmCustomizeTableView->addSection(QStringLiteral("Create your own configuration"));
    add(pmCustomizeTableView, {"actCustomizeColumns"});

    rpmPlaylist = menu("rpmPlaylist");
    addGroups(rpmPlaylist, {{"actPlPlay"},
                            {"actPlMoveUp", "actPlMoveDown"},
                            {"actPlRemove"},
                            {"actPlSave", "actPlLoad"}});

    rpmVG = menu("rpmVG");
    add(rpmVG, {"actVGFilter", "actVGCustomize"});
}

void TZRVMainForm::CreateRibbon()
{
    FScreenTips = new ScreenTipRepository(this);
    FScreenTips->setObjectName(QStringLiteral("ScreenTipRepository"));
    FScreenTips->standardFooter = QStringLiteral("Press F1 for more help.");
    // Hover help of the ribbon's commands; the language pass fills in the texts by the
    // tips' names.
    auto addTip = [this](QAction *action, const char *name) {
        ScreenTipRepository::assign(
            action, FScreenTips->addTip(QStringLiteral("ScreenTip") + QLatin1String(name)));
    };
    for (const TMainActionInfo &info : MainActionTable())
        if (info.ScreenTip)
            addTip(A(info.Name), info.ScreenTip);
    addTip(btnUpdateCoverImages, "UpdateCoverImages");

    const std::pair<const char *, const char *> bars[] = {
        {"BarMainMenu", "Main menu"},
        {"BarActions", "Actions"},
        {"BarView", "View"},
        {"BarCurrentView", "Current view"},
        {"BarDictionaries", "Dictionaries"},
        {"BarSearch", "Search"},
        {"BarDatabaseOperations", "Database operations"},
        {"BarSorting", "Sorting"},
        {"BarExport", "Export data"},
        {"BarPrint", "Print"},
        {"BarLoans", "Loans"},
        {"BarStatistics", "Statistics"},
        {"BarStatusBar", "Status bar"},
        {"BarHelp", "Help"},
        {"BarCurrentViewStatusBar", "Current view status bar"},
        {"BarPlayer", "Player"},
    };
    for (const auto &[name, caption] : bars)
        FBars.insert(QLatin1String(name),
                     FRibbon->addBar(QLatin1String(name), QString::fromUtf8(caption)));
    auto bar = [this](const char *name) { return FBars.value(QLatin1String(name)); };
    auto tab = [this](const char *name, const char *caption) {
        return FRibbon->addTab(QLatin1String(name), QString::fromUtf8(caption));
    };

    RibbonTab *rtGeneral = tab("rtGeneral", "General");
    RibbonTab *rtView = tab("rtView", "View and dictionaries");
    RibbonTab *rtReportingAndExport = tab("rtReportingAndExport", "Statistics and export");
    RibbonTab *rtDatabase = tab("rtDatabase", "Database management");
    RibbonTab *rtLoanManager = tab("rtLoanManager", "Loan manager");
    RibbonTab *rtHelp = tab("rtHelp", "Help");

    const auto action = [this](const char *name) { return A(name); };
    const auto fill = [this, action, bar](RibbonTab *tab, const char *name,
                                          const QList<TRibbonExtra> &extras = {}) {
        fillGroup(tab->addGroup(bar(name)), name, action, this, extras);
    };

    // General, the tab the window opens on.
    fill(rtGeneral, "BarActions");
    fill(rtGeneral, "BarCurrentView");
    edtSearchBy = new QComboBox;
    edtSearchBy->setObjectName(QStringLiteral("edtSearchBy"));
    edtSearchBy->setFixedWidth(120);
    edtSearch = new QLineEdit;
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setFixedWidth(120);
    // The search field and keyword stand before the search command.
    fill(rtGeneral, "BarSearch",
         {{4, true,
           [this](RibbonGroup *g) {
               addCaptionedWidget(g, edtSearchBy, QStringLiteral("Search by"));
           }},
          {5, false, [this](RibbonGroup *g) {
               addCaptionedWidget(g, edtSearch, QStringLiteral("Keyword"));
           }}});
    // The seek bar and the volume come with the player bar.
    fill(rtGeneral, "BarPlayer");

    // The thumbnail size list is the window's from the start; it joins its tab when that
    // tab is filled.
    btnThumbSize = new QComboBox;
    btnThumbSize->setObjectName(QStringLiteral("btnThumbSize"));
    btnThumbSize->addItems(
        {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
    btnThumbSize->setCurrentIndex(1);
    btnThumbSize->setFixedWidth(110);
    ConnectGuarded(btnThumbSize, &QComboBox::activated, this,
                   [this] { A("actThumbSize")->trigger(); });

    // The other tabs are filled when first selected, or soon after the first show: the
    // first window shows only the first tab.
    FPendingTabs.append(
        {rtView, [this, rtView, fill] {
             fill(rtView, "BarSorting");
             // The size list follows the refresh command.
             fill(rtView, "BarView",
                  {{2, true, [this](RibbonGroup *g) {
                        // The caption the language pass
                        // gave it while it waited.
                        const QString caption = GetLangString(QStringLiteral("cSactThumbSize"));
                        addCaptionedWidget(g, btnThumbSize,
                                           caption.isEmpty() ? QStringLiteral("Thumbnail size")
                                                             : caption);
                    }}});
             fill(rtView, "BarDictionaries");
         }});
    FPendingTabs.append({rtReportingAndExport, [rtReportingAndExport, fill] {
                             fill(rtReportingAndExport, "BarStatistics");
                             fill(rtReportingAndExport, "BarExport");
                             fill(rtReportingAndExport, "BarPrint");
                         }});
    FPendingTabs.append({rtDatabase, [this, rtDatabase, fill] {
                             // The cover download's menu button stands after "save as".
                             fill(rtDatabase, "BarDatabaseOperations",
                                  {{4, true, [this](RibbonGroup *g) {
                                        g->addSplitButton(btnUpdateCoverImages, rpmCoverImages)
                                            ->setPopupMode(QToolButton::InstantPopup);
                                    }}});
                         }});
    FPendingTabs.append(
        {rtLoanManager, [rtLoanManager, fill] { fill(rtLoanManager, "BarLoans"); }});
    FPendingTabs.append({rtHelp, [rtHelp, fill] { fill(rtHelp, "BarHelp"); }});

    // A tab chosen before it was filled is filled then, before it is shown.
    if (auto *pages = FRibbon->findChild<QStackedWidget *>(QStringLiteral("ribbonPages")))
        connect(pages, &QStackedWidget::currentChanged, this,
                [this](int index) { BuildRibbonTab(FRibbon->tabs().value(index)); });

    FRibbon->setHelpButtonVisible(true);
    connect(FRibbon, &Ribbon::helpButtonClicked, this, [this] { A("actHelp")->trigger(); });

    // Quick-access bar.
    for (const char *name : {"actOptions", "actShowStats"})
        FRibbon->addQuickAccessAction(A(name));
    // Print preview with the print commands in its drop-down.
    if (QToolButton *print = FRibbon->addQuickAccessAction(A("actPrintPreview"))) {
        print->setMenu(rpmPrint);
        print->setPopupMode(QToolButton::MenuButtonPopup);
    }
    FRibbon->addQuickAccessAction(A("actAbout"));

    // The application menu is filled when it first opens: the window does not wait for
    // rows it does not show.
    connect(FRibbon, &Ribbon::applicationMenuAboutToShow, this, [this] { FillApplicationMenu(); });

    // Tab-area player bar, shown while something can be played.
    lNowPlaying = new QLabel;
    lNowPlaying->setObjectName(QStringLiteral("lNowPlaying"));
    FRibbon->addTabAreaWidget(lNowPlaying);
    FTabAreaItems << lNowPlaying;
    for (const char *name :
         {"actPlayerPrev", "actPlayerPlay", "actPlayerPause", "actPlayerStop", "actPlayerNext"})
        FTabAreaItems << FRibbon->addTabAreaAction(A(name));
    for (QWidget *item : std::as_const(FTabAreaItems))
        item->setVisible(false);

    // Status bar: the details-pane side and the five views.
    auto *status = statusBar();
    status->setObjectName(QStringLiteral("dxRibbonStatusBar"));
    for (const char *name :
         {"actDetailPanelBottom", "actDetailPanelRight", "actDetailPanelTop", "actThumbView",
          "actCardsView", "actShelveView", "actAlbumTableView", "actTracksView"}) {
        auto *button = new QToolButton(status);
        button->setDefaultAction(A(name));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        status->addPermanentWidget(button);
    }
}

void TZRVMainForm::FillApplicationMenu()
{
    if (FApplicationMenuFilled)
        return;
    FApplicationMenuFilled = true;
    RibbonApplicationMenu *appMenu = FRibbon->applicationMenu();
    appMenu->addSplitItem(A("actAddMain"), rpmAddMusic);
    appMenu->addSeparator();
    appMenu->addItem(A("actNewDatabase"));
    appMenu->addItem(A("actOpenDatabase"));
    appMenu->addItem(A("actSaveDatabaseAs"));
    appMenu->addMenuItem(btnDatabaseMgmt, rpmDBMgmt);
    appMenu->addSeparator();
    appMenu->addItem(A("actImport"));
    appMenu->addMenuItem(btnExportTo, rpmExport);
    appMenu->addSeparator();
    appMenu->addSplitItem(A("actPrintPreview"), rpmPrint);
    appMenu->addItem(A("actLoanManager"));
    appMenu->addItem(A("actShowStats"));
    appMenu->addSeparator();
    appMenu->addItem(A("actOptions"));
    appMenu->addItem(A("actBackupSettings"));
    appMenu->addSeparator();
    appMenu->addItem(A("actExit"));
    appMenu->addFooterAction(A("actOptions"));
    appMenu->addFooterAction(A("actExit"));
    ApplyMenuDescriptions();
}

void TZRVMainForm::BuildRibbonTab(RibbonTab *tab)
{
    const auto pending = std::find_if(FPendingTabs.begin(), FPendingTabs.end(),
                                      [tab](const TPendingTab &p) { return p.Tab == tab; });
    if (pending == FPendingTabs.end())
        return;
    const std::function<void()> build = std::move(pending->Build);
    FPendingTabs.erase(pending);
    build();
}

void TZRVMainForm::BuildRibbonTabsLater()
{
    // After the window is on the screen, one tab per turn of the event loop.
    QWindow *window = windowHandle();
    if (window && !window->isExposed()) {
        window->installEventFilter(this);
        return;
    }
    QTimer::singleShot(0, this, [this] {
        if (FPendingTabs.isEmpty())
            return;
        BuildRibbonTab(FPendingTabs.constFirst().Tab);
        if (!FPendingTabs.isEmpty())
            BuildRibbonTabsLater();
    });
}
