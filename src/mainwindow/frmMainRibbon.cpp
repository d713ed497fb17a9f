// The main window's ribbon, menus and status bar: where each command of the action list
// is placed. Captions come later, from the language pass.

#include "mainwindow/frmMain.h"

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
    add(rpmExport, {"actExportToHTML", "actExportToExcel", "actExportToPDF", "actExportToText",
                    "actExportToCSV", "actExportToXML"});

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

    // General, the tab the window opens on.
    RibbonGroup *actions = rtGeneral->addGroup(bar("BarActions"));
    actions->addSplitButton(A("actAddMain"), rpmAddMusic);
    actions->addLargeButton(A("actRemoveSelected"));
    actions->addSeparator();
    actions->addSplitButton(A("actEditItem"), rpmEditItem);

    RibbonGroup *current = rtGeneral->addGroup(bar("BarCurrentView"));
    for (const char *name :
         {"actThumbView", "actCardsView", "actShelveView", "actAlbumTableView", "actTracksView"})
        current->addLargeButton(A(name));

    RibbonGroup *search = rtGeneral->addGroup(bar("BarSearch"));
    search->addSmallButton(A("actToggleQuickSearch"));
    search->addSmallButton(A("actQuickFilter"));
    search->addSeparator();
    search->addSplitButton(A("actStatusFilter"), rpmStatus, false)
        ->setPopupMode(QToolButton::InstantPopup);
    search->addSeparator();
    edtSearchBy = new QComboBox;
    edtSearchBy->setObjectName(QStringLiteral("edtSearchBy"));
    edtSearchBy->setFixedWidth(120);
    addCaptionedWidget(search, edtSearchBy, QStringLiteral("Search by"));
    edtSearch = new QLineEdit;
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setFixedWidth(120);
    addCaptionedWidget(search, edtSearch, QStringLiteral("Keyword"));
    search->addSmallButton(A("actSearch"));
    search->addSeparator();
    search->addLargeButton(A("actShowAll"));
    // The filter builder opens from the group's caption button.
    search->setCaptionButton(A("actAdvancedSearch"));

    // The seek bar and the volume come with the player bar.
    RibbonGroup *player = rtGeneral->addGroup(bar("BarPlayer"));
    for (const char *name : {"actPlayerPlay", "actPlayerPause", "actPlayerStop", "actPlayerPrev",
                             "actPlayerNext", "actAddToPlaylist"})
        player->addSmallButton(A(name));
    player->addLargeButton(A("actShowPlaylist"));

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
        {rtView, [this, rtView, bar] {
             RibbonGroup *sorting = rtView->addGroup(bar("BarSorting"));
             for (const char *name : {"actClearSorting", "actSortAsc", "actSortDesc"})
                 sorting->addSmallButton(A(name));
             sorting->addLargeButton(A("actSort"));
             RibbonGroup *viewGroup = rtView->addGroup(bar("BarView"));
             viewGroup->addLargeButton(A("actRefresh"));
             viewGroup->addSeparator();
             // The caption the language pass gave it while it waited.
             const QString caption = GetLangString(QStringLiteral("cSactThumbSize"));
             addCaptionedWidget(viewGroup, btnThumbSize,
                                caption.isEmpty() ? QStringLiteral("Thumbnail size") : caption);
             viewGroup->addSmallButton(A("actRegenerateThumbnails"));
             viewGroup->addSmallButton(A("actCustomizeColumns"));
             RibbonGroup *dicts = rtView->addGroup(bar("BarDictionaries"));
             for (const char *name :
                  {"actEditMediaTypes", "actEditGenres", "actEditConditions", "actEditPackaging",
                   "actEditStatuses", "actEditChannels", "actEditInstruments"})
                 dicts->addSmallButton(A(name));
         }});

    FPendingTabs.append(
        {rtReportingAndExport, [this, rtReportingAndExport, bar] {
             rtReportingAndExport->addGroup(bar("BarStatistics"))
                 ->addLargeButton(A("actShowStats"));
             RibbonGroup *exportGroup = rtReportingAndExport->addGroup(bar("BarExport"));
             for (const char *name : {"actExportToHTML", "actExportToExcel", "actExportToPDF",
                                      "actExportToText", "actExportToCSV", "actExportToXML"})
                 exportGroup->addLargeButton(A(name));
             RibbonGroup *printGroup = rtReportingAndExport->addGroup(bar("BarPrint"));
             printGroup->addLargeButton(A("actPrint"));
             printGroup->addLargeButton(A("actQuickPrint"));
             printGroup->addSeparator();
             printGroup->addLargeButton(A("actPrintPreview"));
         }});

    FPendingTabs.append(
        {rtDatabase, [this, rtDatabase, bar] {
             RibbonGroup *db = rtDatabase->addGroup(bar("BarDatabaseOperations"));
             db->addLargeButton(A("actNewDatabase"));
             db->addSeparator();
             db->addSplitButton(A("actOpenDatabase"), rpmOpenDBWithRecentFiles);
             db->addLargeButton(A("actSaveDatabaseAs"));
             db->addSeparator();
             db->addSplitButton(btnUpdateCoverImages, rpmCoverImages)
                 ->setPopupMode(QToolButton::InstantPopup);
             db->addSeparator();
             for (const char *name : {"actDBSplitMerge", "actFindDuplicates", "actVacuumDB"})
                 db->addSmallButton(A(name));
         }});

    FPendingTabs.append({rtLoanManager, [this, rtLoanManager, bar] {
                             RibbonGroup *loans = rtLoanManager->addGroup(bar("BarLoans"));
                             loans->addLargeButton(A("actEditFriends"));
                             loans->addLargeButton(A("actLoanManager"));
                             loans->addSeparator();
                             loans->addLargeButton(A("actLoanSelected"));
                         }});

    FPendingTabs.append({rtHelp, [this, rtHelp, bar] {
                             RibbonGroup *help = rtHelp->addGroup(bar("BarHelp"));
                             help->addLargeButton(A("actHelp"));
                             help->addLargeButton(A("actAbout"));
                         }});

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
