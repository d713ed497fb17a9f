#include "mainwindow/frmMain.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/uRegistry.h"
#include "core/ui/frmDebug.h"
#include "core/ui/frmSplash.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uFileCatcher.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "import/ui/frmImport.h"
#include "mainwindow/frmAbout.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainPlayer.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uMainActions.h"
#include "online/uInfoGrabber.h"
#include "online/uServicesUpdater.h"
#include "online/ui/frmServiceUpdater.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaybackControl.h"
#include "player/uPlaylist.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Thumbnail widths of the sizes Small, Medium and Large.
constexpr int kThumbWidths[] = {110, 150, 210};
// The details pane's size before the user changed it (the options' defaults).
constexpr int kDefaultFrameWidth = 450;
constexpr int kDefaultFrameHeight = 250;

// The release table's columns shown before the user changes them.
const QStringList &defaultTableColumns()
{
    static const QStringList columns{QStringLiteral("No"),          QStringLiteral("Artist"),
                                     QStringLiteral("ReleaseName"), QStringLiteral("ReleaseYear"),
                                     QStringLiteral("MediaType"),   QStringLiteral("Genre"),
                                     QStringLiteral("Label"),       QStringLiteral("CatalogNO"),
                                     QStringLiteral("Rating_Calc"), QStringLiteral("Status")};
    return columns;
}

GridItem makeItem(const QString &field, bool visible = true)
{
    GridItem item;
    item.name = QStringLiteral("col") + field;
    item.fieldName = field;
    item.caption = field;
    item.visible = visible;
    if (field == u"Artist" || field == u"Label")
        item.width = 170;
    else if (field == u"ReleaseName")
        item.width = 230;
    else if (field == u"Rating_Calc")
        item.editorKind = GridEditorKind::Rating;
    return item;
}

GridItem pictureItem(int lines)
{
    GridItem item = makeItem(QStringLiteral("ThumbPicture"));
    item.editorKind = GridEditorKind::Image;
    item.showCaption = false;
    item.lineCount = lines;
    item.sortable = false;
    item.groupable = false;
    return item;
}

bool isDataAwareTable(const GridView *view)
{
    return qobject_cast<const GridTableView *>(view) != nullptr;
}

// Shows the database module's warnings and asks its question as dialogs of this window;
// without a display the warnings go to the standard error, where nobody needs to answer
// them.
bool canShowDialogs()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

} // namespace

QList<QPair<QString, TEditRepositoryItem *>> &TZRVMainForm::QuickSearchFields()
{
    static QList<QPair<QString, TEditRepositoryItem *>> fields;
    return fields;
}

TZRVMainForm::TZRVMainForm(TZRVAppContext &context, std::unique_ptr<TZRVMediaPlayer> player,
                           QWidget *parent)
    : QMainWindow(parent), FContext(context),
      FOwnOptions(context.Options ? nullptr : std::make_unique<TZRVOptions>()),
      FOptions(context.Options ? context.Options : FOwnOptions.get()), FPlayer(std::move(player))
{
    setObjectName(QStringLiteral("ZRVMainForm"));
    setWindowIcon(QApplication::windowIcon());
    // The splash's status goes first: updating it lets pending events run, which would
    // lay out the half-made window at a size it does not keep.
    SetSplashStatus(GetLangString(QStringLiteral("cSSplashLoadingSettings")));
    CreateActions();
    CreateViews();
    CreateMenus();
    CreateRibbon();
    BindHandlers();
    // The views' content, the details pane and the filters, before the stored layouts.
    InstallCatalogueViews(*this, FContext.DataModuleMain);
    FUpdater = new ActionUpdater([this] { ActionListUpdate(); }, this);
    // No destructor runs for a window whose creation failed: the player and the views must
    // still go before the playlist and the player they use.
    auto destroyHalfMade = qScopeGuard([this] {
        try {
            FormDestroy();
        } catch (...) {
            DebugLogCaught(QStringLiteral("[Main] clearing up a window that was not made"));
        }
    });
    FormCreate();
    destroyHalfMade.dismiss();
    // Whoever changes an option (the options window, a command, another window), the
    // window follows it.
    connect(FOptions, &TZRVOptions::Changed, this, [this](const QString &name) {
        RunGuarded(
            QStringLiteral("OptionChanged"), [this, &name] { OptionChanged(name); }, this);
    });
    connect(FOptions, &TZRVOptions::Loaded, this, [this] {
        RunGuarded(
            QStringLiteral("OptionsLoaded"), [this] { OptionsLoaded(); }, this);
    });
}

TZRVMainForm::~TZRVMainForm()
{
    // The window is taken apart below; what that changes is not followed any more.
    disconnect(FOptions, nullptr, this, nullptr);
    FormDestroy();
}

// ---- creation, first show, after-show step ------------------------------------------------

void TZRVMainForm::FormCreate()
{
    // 1. The resize handler is attached by the after-show step, so applying the stored
    // geometry cannot overwrite the stored "maximized" flag.
    FResizeAttached = false;
    // 2. Column widths of both table views.
    for (GridTableView *view : {GridMainDBTableView, GridMainDBTableViewTracks}) {
        GridController *c = view->controller();
        c->beginUpdate(); // the view takes the items once, not once per column
        for (int i = 0; i < c->itemCount(); ++i) {
            c->updateItem(i, [](GridItem &item) {
                item.minWidth = std::max(item.minWidth, 40);
                item.width = std::min(item.width, 300);
            });
        }
        c->endUpdate();
    }
    // 3. Leading articles as the options ask.
    ApplyArticleHooks(false);
    // 4. Player set-up: the playlist, shuffle and repeat; the seek bars come with the
    // player bar.
    FPlaylist = std::make_unique<TPlaylistModel>();
    if (!FPlayer)
        FPlayer = std::make_unique<TZRVMediaPlayer>();
    if (Settings) {
        A("actShufflePlaylist")
            ->setChecked(Settings->GetBoolValue(QStringLiteral("Player.Shuffle"), false));
        A("actRepeatPlaylist")
            ->setChecked(Settings->GetBoolValue(QStringLiteral("Player.Repeat"), true));
    }
    PlayerTimer = new QTimer(this);
    FMainPlayer = new TZRVMainPlayer(*this, PlayerTimer);
    // 5. The details timer; the details pane gives it its tick.
    FDetailTimer = new QTimer(this);
    FDetailTimer->setInterval(150);
    FDetailTimer->setSingleShot(true);

    // 6. Everything else inside one update bracket, closed also when a step fails.
    BeginUpdateAll();
    {
        const auto endUpdate = qScopeGuard([&] { EndUpdateAll(); });
        auto *images = FContext.DataModuleImages;
        auto rep = [images](TEditRepositoryItem *TDataModuleImages::*member) {
            return images ? images->*member : nullptr;
        };
        auto &fields = QuickSearchFields();
        fields.clear();
        using I = TDataModuleImages;
        const QList<QPair<QString, TEditRepositoryItem *>> entries{
            {QStringLiteral("Artist"), nullptr},
            {QStringLiteral("ReleaseName"), nullptr},
            {QStringLiteral("MediaType"), images ? images->repMediaTypes : nullptr},
            {QStringLiteral("Genre"), images ? images->repGenres : nullptr},
            {QStringLiteral("Label"), nullptr},
            {QStringLiteral("Location"), images ? images->repLocations : nullptr},
            {QStringLiteral("ReleaseYear"), rep(&I::repSimplePositiveNumber)},
            {QStringLiteral("Barcode"), nullptr},
            {QStringLiteral("No"), rep(&I::repNo)},
            {QStringLiteral("Status"), images ? images->repStatuses : nullptr},
            {QStringLiteral("Quantity"), rep(&I::repSimplePositiveNumber)},
            {QStringLiteral("ASIN"), nullptr},
            {QStringLiteral("Rating_Calc"), rep(&I::repRatingControl)},
            {QStringLiteral("Condition"), images ? images->repConditions : nullptr},
            {QStringLiteral("CountryCode"), images ? images->repCountries : nullptr},
            {QStringLiteral("DataProvider"), images ? images->repDataProviders : nullptr},
            {QStringLiteral("Composer"), nullptr},
            {QStringLiteral("Composition"), nullptr},
            {QStringLiteral("Conductor"), nullptr},
            {QStringLiteral("Orchestra"), nullptr},
            {QStringLiteral("Chorus"), nullptr},
            {QStringLiteral("Channels"), images ? images->repChannels : nullptr},
            {QStringLiteral("IsLive"), rep(&I::cbNotNull)},
            {QStringLiteral("IsRare"), rep(&I::cbNotNull)},
            {QStringLiteral("OwnerId"), images ? images->repFriends : nullptr},
            {QStringLiteral("Spars"), images ? images->repSpars : nullptr},
            {QStringLiteral("PurchaseStore"), nullptr},
            {QStringLiteral("CatalogNO"), nullptr},
            {QStringLiteral("IsReissue"), rep(&I::cbNotNull)},
            {QStringLiteral("IsCompilation"), rep(&I::cbNotNull)},
            {QStringLiteral("IsPromo"), rep(&I::cbNotNull)},
            {QStringLiteral("Packaging"), images ? images->repPackaging : nullptr},
            {QStringLiteral("DiscogsId"), nullptr},
            {QStringLiteral("MusicBrainzId"), nullptr},
            {QStringLiteral("ConditionMedia"), images ? images->repConditions : nullptr},
            {QStringLiteral("DiscCount"), rep(&I::repSimplePositiveNumber)},
            {QStringLiteral("TrackTitle"), nullptr},
        };
        fields = entries;
        std::sort(fields.begin(), fields.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        // 7. The debug window, shown at first show.
        if (FContext.DebugMode)
            DebugLog(QStringLiteral("[Main] debug mode"));
        // 8. Classic dialogs and no touch scrolling need nothing here.
        // 9.-10.
        LoadSettings();
        InitLanguage(false);
        // 11. The services catalogue, once for this run.
        InfoGrabber().Parse();
        // 12.-13.
        ApplyRibbonTheme(ThemeIndex, ColorSchemeAccentIndex, false);
        SetDocumentName(DBPath.isEmpty() ? QString() : QFileInfo(DBPath).fileName());
        // 14.
        FRibbon->setCurrentTab(FRibbon->tabs().constFirst());
        // 15. The catalogue; an empty or invalid path is reported by the module and the
        // window runs without one.
        if (TDataModuleMain *dm = FContext.DataModuleMain) {
            connect(dm, &TDataModuleMain::warning, this, &TZRVMainForm::ShowCatalogueMessage);
            if (canShowDialogs()) {
                dm->OnQuestion = [this](const QString &text) {
                    // The splash would stand in front of the question.
                    delete SplashForm.data();
                    return MessageBoxByType(this, text, mtConfirmation, mbYesNo, mbNo);
                };
            }
            ConnectLastCatalogue(*dm);
            SetDocumentName(dm->IsConnected() ? QFileInfo(dm->DatabasePath()).fileName()
                                              : QString());
        }
        // 16.
        GridMainDBTableView->controller()->expandAll();
        GridMainDBTableViewTracks->controller()->expandAll();
        // 17. The details pane refreshes itself from its timer once it exists.
        // 18. File drops on the grid.
        FViewStack->setAcceptDrops(true);
        FViewStack->installEventFilter(this);
        // 19. Row refreshes after a post reach the views through the data module's signals.
        // 20. The stored thumbnail size.
        btnThumbSize->setCurrentIndex(ThumbSize >= 0 && ThumbSize <= 2 ? ThumbSize : -1);
        A("actThumbSize")->trigger();
        // 21. The stored view; any other value leaves the thumbnails view.
        if (CurrentView >= vThumbs && CurrentView <= vTracks)
            RunViewCommand(CurrentView);
        // 22. Custom fields come with the views.
    }
}

void TZRVMainForm::ConnectLastCatalogue(TDataModuleMain &dm)
{
    const QString path = DBPath;
    if (path.isEmpty()) {
        // No catalogue chosen yet (the first start, or the last one could not be opened):
        // said as that, with the ways on, rather than as a file that was not found.
        QString text = GetLangString(QStringLiteral("cSMsgNoCatalogueChosen"));
        if (text.isEmpty() || text == u"cSMsgNoCatalogueChosen")
            text = QStringLiteral(
                "No catalogue has been chosen yet, so none is open.\n\nCreate a new catalogue "
                "with \"New database\" or open an existing one with \"Open database\" in the "
                "File menu.");
        ShowCatalogueMessage(text);
        return;
    }
    QString failure;
    bool opened = false;
    bool transient = false;
    try {
        opened = dm.ConnectToDB(path);
    } catch (const DatasetError &e) {
        failure = e.message();
        transient = e.isBusy();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        DebugLog(QStringLiteral("[Main] the catalogue %1 was not opened: %2").arg(path, failure));
        // The module's own messages name the file; the engine's do not.
        const QString shown = QDir::toNativeSeparators(path);
        ShowCatalogueMessage(
            failure.contains(shown)
                ? failure
                : QStringLiteral("The catalogue %1 cannot be opened:\n%2").arg(shown, failure));
    }
    // A file that is there but cannot be opened is not opened again blindly at the next
    // start: the setting is cleared at once, and the file stays in the recent list for
    // the user to try. A missing file (an unplugged disc) and a lock held by another
    // program are kept.
    if (!opened && !transient && !path.isEmpty() && QFileInfo(path).isFile()) {
        FOptions->SetValue(QStringLiteral("DBPath"), QString());
        FOptions->SaveValue(QStringLiteral("DBPath"));
    }
}

void TZRVMainForm::OptionChanged(const QString &name)
{
    const auto is = [&name](const char *option) { return name == QLatin1String(option); };
    if (is("ThemeIndex") || is("ColorSchemeAccentIndex")) {
        ApplyRibbonTheme(ThemeIndex, ColorSchemeAccentIndex, true);
    } else if (is("CustomFieldsEnabled") ||
               name.startsWith(QLatin1String("Releases.CustomField")) ||
               name.startsWith(QLatin1String("Tracks.CustomField"))) {
        if (TZRVViewsController *views = TZRVViewsController::Of(*this)) {
            BeginUpdateAll();
            const auto endUpdate = qScopeGuard([&] { EndUpdateAll(); });
            views->ApplyCustomFields();
        }
    } else if (name.startsWith(QLatin1String("Articles."))) {
        BeginUpdateAll();
        const auto endUpdate = qScopeGuard([&] { EndUpdateAll(); });
        ApplyArticleHooks(false);
    } else if (name.startsWith(QLatin1String("Player."))) {
        if (FMainPlayer)
            FMainPlayer->ApplyPlayerOptions();
    } else if (is("ThumbSize")) {
        if (btnThumbSize && ThumbSize >= 0 && ThumbSize <= 2 &&
            btnThumbSize->currentIndex() != ThumbSize) {
            btnThumbSize->setCurrentIndex(ThumbSize);
            ApplyThumbSize();
            // The shelf's background follows the size command, enabled while it is shown.
            if (A("actThumbSize")->isEnabled())
                A("actThumbSize")->trigger();
        }
    } else if (is("InfoPaneLocation")) {
        static const char *const panes[] = {"actDetailPanelBottom", "actDetailPanelRight",
                                            "actDetailPanelTop"};
        if (InfoPaneLocation >= 0 && InfoPaneLocation <= 2 &&
            !A(panes[InfoPaneLocation])->isChecked())
            A(panes[InfoPaneLocation])->trigger();
    } else if (is("CurrentView")) {
        if (CurrentView >= vThumbs && CurrentView <= vTracks && ActiveViewIndex() != CurrentView)
            RunViewCommand(CurrentView);
    } else if (is("RecentDBs")) {
        BuildRecentFilesMenu();
    }
}

void TZRVMainForm::OptionsLoaded()
{
    for (const char *name :
         {"ThemeIndex", "CustomFieldsEnabled", "Articles.Enabled", "Player.TaskbarButtons",
          "ThumbSize", "InfoPaneLocation", "CurrentView", "RecentDBs"})
        OptionChanged(QLatin1String(name));
}

void TZRVMainForm::ShowCatalogueMessage(const QString &text)
{
    DebugLog(QStringLiteral("[Main] ") + text);
    if (canShowDialogs()) {
        // The splash goes first: it stays on top and would hide the box.
        delete SplashForm.data();
        MessageBoxByType(this, text, mtWarning, mbOKOnly, mbOK);
    } else
        qWarning("%s", qUtf8Printable(text));
}

// The stored geometry goes on before the window appears, as the first show's handler
// runs before the window is on the screen.
void TZRVMainForm::setVisible(bool visible)
{
    if (visible && !FFormShown)
        FormShow();
    QMainWindow::setVisible(visible);
}

void TZRVMainForm::FormShow()
{
    if (FFormShown)
        return;
    FFormShown = true;
    if (FContext.DebugMode && DebugForm)
        DebugForm->show();
    // Left and top place the frame, width and height are the client size.
    resize(MainFormWidth, MainFormHeight);
    move(MainFormLeft, MainFormTop);
    setWindowState(MainFormMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
    if (FrameClosed) {
        const int detailsIndex = splDetails->indexOf(pnlExtraInfo);
        QList<int> sizes = splDetails->sizes();
        if (detailsIndex >= 0 && detailsIndex < sizes.size()) {
            sizes[detailsIndex] = 0;
            splDetails->setSizes(sizes);
        }
    } else {
        SetDetailPaneSide(InfoPaneLocation);
    }
    QCoreApplication::postEvent(this, new QEvent(WM_USER_AFTER_FORM_SHOW));
}

void TZRVMainForm::WMAfterFormShow()
{
    // 1. The splash goes.
    delete SplashForm.data();
    // Settings that could not be read leave the program on its defaults: say so once.
    if (const QString problem = SettingsFileProblem(); !problem.isEmpty())
        ShowCatalogueMessage(problem);
    // 2. A due services update; the catalogue parsed at creation stays for this run.
    if (IsServicesUpdateDue())
        RunServicesUpdater(true, this);
    // 3. The focused view starts on its first record.
    if (GridView *view = ActiveView()) {
        GridController *c = view->controller();
        if (c->recordCount() > 0)
            c->setFocusedRecord(c->records().front());
    }
    // 4.
    FResizeAttached = true;
    // 5.-7. Editor navigation, the details row height and the taskbar buttons belong to
    // the editors, the details pane and the player bar.
    if (FMainPlayer)
        FMainPlayer->AfterFirstShow();
    // 8. The ribbon tabs the first show did not need.
    BuildRibbonTabsLater();
    emit afterShowDone();
}

void TZRVMainForm::FormResize()
{
    if (!FResizeAttached || !isVisible() || !isActiveWindow())
        return;
    FOptions->SetValue(QStringLiteral("MainFormMaximized"), isMaximized());
    AlignDebugWindow();
}

// Without enter/exit size-move messages the geometry is taken from every move and resize
// of the visible window in its normal state; a maximized or minimized window keeps the
// normal geometry stored.
void TZRVMainForm::StoreGeometry()
{
    if (!FFormShown || !isVisible() || windowState() != Qt::WindowNoState)
        return;
    FOptions->SetValue(QStringLiteral("MainFormLeft"), x());
    FOptions->SetValue(QStringLiteral("MainFormTop"), y());
    FOptions->SetValue(QStringLiteral("MainFormWidth"), width());
    FOptions->SetValue(QStringLiteral("MainFormHeight"), height());
    AlignDebugWindow();
}

void TZRVMainForm::splDetailsMoved()
{
    const int detailsIndex = splDetails->indexOf(pnlExtraInfo);
    const QList<int> sizes = splDetails->sizes();
    FOptions->SetValue(QStringLiteral("FrameClosed"),
                       detailsIndex >= 0 && sizes.value(detailsIndex) == 0);
    if (!FrameClosed) {
        FOptions->SetValue(QStringLiteral("FrameHeight"), pnlExtraInfo->height());
        FOptions->SetValue(QStringLiteral("FrameWidth"), pnlExtraInfo->width());
    }
}

bool TZRVMainForm::event(QEvent *event)
{
    switch (int(event->type())) {
    case WM_USER_AFTER_FORM_SHOW:
        RunGuarded(
            QStringLiteral("WMAfterFormShow"), [this] { WMAfterFormShow(); }, this);
        return true;
    case WM_USER_THEME_CHANGED: {
        const auto *theme = static_cast<TThemeChangedEvent *>(event);
        RunGuarded(
            QStringLiteral("WMThemeChanged"),
            [this, theme] { ApplyRibbonTheme(theme->ThemeIndex, theme->AccentIndex, true); }, this);
        return true;
    }
    case QEvent::StatusTip:
        // Command hints stay in their screen tips: a hint in the status bar would cover
        // the item count, which is the status bar's first item.
        return true;
    case WM_USER_LANGUAGE_CHANGED:
        RunGuarded(
            QStringLiteral("WMLanguageChanged"), [this] { InitLanguage(true); }, this);
        return true;
    case QEvent::Move:
    case QEvent::Resize: {
        const bool handled = QMainWindow::event(event);
        StoreGeometry();
        if (event->type() == QEvent::Resize)
            FormResize();
        return handled;
    }
    case QEvent::WindowStateChange: {
        const bool handled = QMainWindow::event(event);
        FormResize();
        return handled;
    }
    default:
        break;
    }
    return QMainWindow::event(event);
}

bool TZRVMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        // On the screen now: the remaining ribbon tabs follow.
        if (windowHandle()->isExposed()) {
            windowHandle()->removeEventFilter(this);
            BuildRibbonTabsLater();
        }
        return false;
    }
    if (watched == FViewStack) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *drag = static_cast<QDropEvent *>(event);
            if (TFileCatcher::CanAccept(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            const TFileCatcher catcher(*drop);
            QStringList paths;
            for (int i = 0; i < catcher.FileCount(); ++i)
                paths << catcher.Files(i);
            drop->acceptProposedAction();
            // The wizard is modal: it opens after the drop has ended.
            QTimer::singleShot(0, this, [this, paths] {
                RunGuarded(
                    QStringLiteral("GridMainDrop"), [this, paths] { GridFilesDropped(paths); },
                    this);
            });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TZRVMainForm::closeEvent(QCloseEvent *event)
{
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void TZRVMainForm::FormDestroy()
{
    if (PlayerTimer)
        PlayerTimer->stop();
    // The views go before the model they show.
    delete FViewStack;
    FViewStack = nullptr;
    delete FMainPlayer;
    FMainPlayer = nullptr;
    if (FContext.Player == FPlayer.get())
        FContext.Player = nullptr;
    FPlayer.reset();
    FPlaylist.reset();
    // The thumbnail size list waits without a parent until its ribbon tab is filled.
    if (btnThumbSize && !btnThumbSize->parent())
        delete btnThumbSize;
    btnThumbSize = nullptr;
}

// ---- layouts and recent files -------------------------------------------------------------

void TZRVMainForm::LoadSettings()
{
    const QString key = SettingsKey + QStringLiteral("\\Layout\\");
    for (int i = vThumbs; i <= vTracks; ++i)
        View(i)->restoreLayout(HKEY_CURRENT_USER, key);
    if (TZRVViewsController *views = TZRVViewsController::Of(*this))
        views->Details()->RestoreLayout(key + QStringLiteral("VG\\"));
    switch (InfoPaneLocation) {
    case 0:
        A("actDetailPanelBottom")->trigger();
        break;
    case 1:
        A("actDetailPanelRight")->trigger();
        break;
    case 2:
        A("actDetailPanelTop")->trigger();
        break;
    default:
        break;
    }
    BuildRecentFilesMenu();
}

void TZRVMainForm::SaveSettings()
{
    if (SettingsKey.isEmpty())
        return;
    // Each view replaces its own key; the editors keep their fields and grids under the
    // same key, so it is not emptied as a whole.
    const QString key = SettingsKey + QStringLiteral("\\Layout\\");
    for (int i = vThumbs; i <= vTracks; ++i)
        View(i)->storeLayout(HKEY_CURRENT_USER, key);
    if (TZRVViewsController *views = TZRVViewsController::Of(*this))
        views->Details()->StoreLayout(key + QStringLiteral("VG\\"));
}

void TZRVMainForm::BuildRecentFilesMenu()
{
    for (QAction *button : std::as_const(FRecentButtons)) {
        rpmOpenDBWithRecentFiles->removeAction(button);
        delete button;
    }
    FRecentButtons.clear();
    int shown = 0;
    for (const QString &path : std::as_const(RecentDBs)) {
        if (shown == 8)
            break;
        // A file that is gone gets no button but stays in the list.
        if (!QFileInfo::exists(path))
            continue;
        ++shown;
        auto *button = new QAction(QFileInfo(path).fileName(), rpmOpenDBWithRecentFiles);
        button->setToolTip(path);
        button->setStatusTip(path);
        button->setData(path);
        button->setIcon(A("actOpenDatabase")->icon());
        ConnectGuarded(
            button, [this, path] { OpenRecentDatabase(path); }, this);
        rpmOpenDBWithRecentFiles->addAction(button);
        FRecentButtons << button;
    }
}

void TZRVMainForm::OpenRecentDatabase(const QString &path)
{
    if (HasHandler(QStringLiteral("actSaveDatabase")))
        A("actSaveDatabase")->trigger();
    if (TDataModuleMain *dm = FContext.DataModuleMain) {
        dm->ConnectToDB(path);
        if (dm->IsConnected())
            FOptions->SetValue(QStringLiteral("DBPath"), dm->DatabasePath());
    }
    SetDocumentName(DBPath.isEmpty() ? QString() : QFileInfo(DBPath).fileName());
    BuildRecentFilesMenu();
}

// ---- file drop ----------------------------------------------------------------------------

QString TZRVMainForm::DroppedFilesSourceText(const QStringList &paths)
{
    QString text;
    for (const QString &path : paths)
        text += path + QLatin1Char('|');
    return text;
}

void TZRVMainForm::GridFilesDropped(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    int index = -1;
    const QList<TZRVImporterClass> &classes = ImporterClasses();
    for (int i = 0; i < classes.size(); ++i) {
        if (classes.at(i).ClassName == u"TZRVImporter_MP3s")
            index = i;
    }
    TZRVImportForm form(FViewStack, FContext.DataModuleMain);
    form.PreselectImporter(index);
    form.HandDroppedFiles(paths);
    form.exec();
}

// ---- views --------------------------------------------------------------------------------

void TZRVMainForm::CreateViews()
{
    auto *central = new QWidget(this);
    auto *layout = flushColumn(central);
    layout->setSpacing(0);
    FRibbon = new Ribbon(central);
    FRibbon->setObjectName(QStringLiteral("Ribbon"));
    layout->addWidget(FRibbon);

    splDetails = new QSplitter(Qt::Vertical, central);
    splDetails->setObjectName(QStringLiteral("splDetails"));
    splDetails->setChildrenCollapsible(true);
    FViewStack = new QStackedWidget(splDetails);
    FViewStack->setObjectName(QStringLiteral("GridMain"));
    pnlExtraInfo = new QWidget(splDetails);
    pnlExtraInfo->setObjectName(QStringLiteral("pnlExtraInfo"));
    pnlExtraInfo->setMinimumSize(0, 0);
    splDetails->addWidget(FViewStack);
    splDetails->addWidget(pnlExtraInfo);
    splDetails->setStretchFactor(0, 1);
    splDetails->setStretchFactor(1, 0);
    connect(splDetails, &QSplitter::splitterMoved, this, [this] { splDetailsMoved(); });
    layout->addWidget(splDetails, 1);
    setCentralWidget(central);

    TDataModuleMain *dm = FContext.DataModuleMain;
    if (dm) {
        FReleasesModel = new DatasetModel(dm->qReleasesMain, this);
        FReleasesSource = new GridDatasetRowSource(FReleasesModel, this);
        connect(dm, &TDataModuleMain::catalogueOpened, this, [this] { UpdateViewCaptions(); });
    }

    // Each view takes its items in one batch (the update bracket opens as it is made and
    // closes when it is set up), not once per item.
    auto setUp = [this](GridView *view, const char *name, bool bound) {
        view->controller()->endUpdate();
        view->setObjectName(QLatin1String(name));
        if (bound && FReleasesSource) {
            view->controller()->setSource(FReleasesSource);
            view->controller()->setKeyField(QStringLiteral("ID"));
            FReleasesSource->bindCursor(view->controller());
        }
        FViewStack->addWidget(view);
    };

    GridMainDBThumbView = new GridCardView(FViewStack);
    GridMainDBThumbView->controller()->beginUpdate();
    GridMainDBThumbView->controller()->addItem(pictureItem(7));
    for (const char *field : {"Artist", "ReleaseName"}) {
        GridItem item = makeItem(QLatin1String(field));
        item.showCaption = false;
        GridMainDBThumbView->controller()->addItem(item);
    }
    setUp(GridMainDBThumbView, "GridMainDBThumbView", true);
    FollowStyles(GridMainDBThumbView, TDM_Styles::ViewKind::Card);

    GridMainDBCardView = new GridCardView(FViewStack);
    GridMainDBCardView->controller()->beginUpdate();
    GridMainDBCardView->setCardWidth(320);
    GridMainDBCardView->setAutoCardWidth(false);
    {
        GridItem title = makeItem(QStringLiteral("Artist"));
        title.captionRow = true;
        GridMainDBCardView->controller()->addItem(title);
        GridMainDBCardView->controller()->addItem(pictureItem(5));
        for (const char *field :
             {"ReleaseName", "ReleaseYear", "MediaType", "Genre", "Label", "CatalogNO"})
            GridMainDBCardView->controller()->addItem(makeItem(QLatin1String(field)));
    }
    setUp(GridMainDBCardView, "GridMainDBCardView", true);
    FollowStyles(GridMainDBCardView, TDM_Styles::ViewKind::Card);

    GridMainDBCardViewShelve = new GridCardView(FViewStack);
    GridMainDBCardViewShelve->controller()->beginUpdate();
    GridMainDBCardViewShelve->controller()->addItem(pictureItem(7));
    setUp(GridMainDBCardViewShelve, "GridMainDBCardViewShelve", true);
    FollowStyles(GridMainDBCardViewShelve, TDM_Styles::ViewKind::Shelf);

    GridMainDBTableView = new GridTableView(FViewStack);
    GridMainDBTableView->controller()->beginUpdate();
    {
        const QStringList skipped = ReleaseThumbPictureColumns() + ReleaseLargePictureColumns() +
                                    QStringList{QStringLiteral("Comments")};
        QStringList fields = ReleasesColumns();
        fields << QStringLiteral("Rating_Calc") << QStringLiteral("TotalTracksCount");
        // The default columns first, in their order, then the rest hidden.
        for (const QString &field : defaultTableColumns())
            GridMainDBTableView->controller()->addItem(makeItem(field));
        for (const QString &field : std::as_const(fields)) {
            if (skipped.contains(field) || defaultTableColumns().contains(field))
                continue;
            GridMainDBTableView->controller()->addItem(makeItem(field, false));
        }
    }
    setUp(GridMainDBTableView, "GridMainDBTableView", true);
    FollowStyles(GridMainDBTableView, TDM_Styles::ViewKind::Table);

    // The track list opens when the tracks view is first shown; the views subsystem binds it.
    GridMainDBTableViewTracks = new GridTableView(FViewStack);
    GridMainDBTableViewTracks->controller()->beginUpdate();
    for (const char *field : {"TrackNo", "TrackTitle", "TrackArtist", "TrackLength"})
        GridMainDBTableViewTracks->controller()->addItem(makeItem(QLatin1String(field)));
    setUp(GridMainDBTableViewTracks, "GridMainDBTableViewTracks", false);
    FollowStyles(GridMainDBTableViewTracks, TDM_Styles::ViewKind::Table);

    FViewStack->setCurrentIndex(vThumbs);
}

// Items take the display labels of their fields (they follow the language).
void TZRVMainForm::UpdateViewCaptions()
{
    if (!FReleasesSource)
        return;
    for (int i = vThumbs; i <= vReleaseTable; ++i) {
        GridController *c = View(i)->controller();
        for (int item = 0; item < c->itemCount(); ++item) {
            const int field = FReleasesSource->fieldIndex(c->item(item).fieldName);
            if (field < 0)
                continue;
            const QString caption = FReleasesSource->fieldCaption(field);
            if (caption != c->item(item).caption)
                c->updateItem(item, [&caption](GridItem &it) { it.caption = caption; });
        }
    }
}

GridView *TZRVMainForm::View(int index) const
{
    switch (index) {
    case vThumbs:
        return GridMainDBThumbView;
    case vCards:
        return GridMainDBCardView;
    case vShelf:
        return GridMainDBCardViewShelve;
    case vReleaseTable:
        return GridMainDBTableView;
    case vTracks:
        return GridMainDBTableViewTracks;
    default:
        return nullptr;
    }
}

GridView *TZRVMainForm::ActiveView() const
{
    return FViewStack ? qobject_cast<GridView *>(FViewStack->currentWidget()) : nullptr;
}

int TZRVMainForm::ActiveViewIndex() const
{
    return FViewStack ? FViewStack->currentIndex() : -1;
}

// The one place views are switched: the stack, the option and the view's own state.
void TZRVMainForm::SwitchView(int index)
{
    GridView *view = View(index);
    if (!view)
        return;
    FViewStack->setCurrentWidget(view);
    FOptions->SetValue(QStringLiteral("CurrentView"), index);
    ApplyThumbSize();
    FillSearchByCombo();
}

void TZRVMainForm::RunViewCommand(int index)
{
    static const char *const names[] = {"actThumbView", "actCardsView", "actShelveView",
                                        "actAlbumTableView", "actTracksView"};
    A(names[index])->trigger();
}

void TZRVMainForm::ApplyThumbSize()
{
    const int size = btnThumbSize ? btnThumbSize->currentIndex() : -1;
    if (size < 0 || size > 2)
        return;
    for (GridCardView *view : {GridMainDBThumbView, GridMainDBCardViewShelve}) {
        view->setAutoCardWidth(false);
        view->setCardWidth(kThumbWidths[size]);
    }
}

void TZRVMainForm::SetDetailPaneSide(int side)
{
    // 0 bottom, 1 right, 2 top.
    const bool first = side == 2;
    splDetails->setOrientation(side == 1 ? Qt::Horizontal : Qt::Vertical);
    splDetails->insertWidget(first ? 0 : 1, pnlExtraInfo);
    splDetails->setStretchFactor(splDetails->indexOf(FViewStack), 1);
    splDetails->setStretchFactor(splDetails->indexOf(pnlExtraInfo), 0);
    const int total = side == 1 ? std::max(splDetails->width(), MainFormWidth)
                                : std::max(splDetails->height(), MainFormHeight);
    // The pane's stored size; left at its default, the pane takes about a third of the
    // window (never more than the default).
    int pane = side == 1 ? FrameWidth : FrameHeight;
    if (side == 1 && FrameWidth == kDefaultFrameWidth)
        pane = std::min(pane, std::max(260, total * 34 / 100));
    else if (side != 1 && FrameHeight == kDefaultFrameHeight)
        pane = std::min(pane, std::max(160, total * 34 / 100));
    QList<int> sizes{std::max(total - pane, 0), pane};
    if (first)
        std::swap(sizes[0], sizes[1]);
    if (!FrameClosed)
        splDetails->setSizes(sizes);
}

// ---- actions ------------------------------------------------------------------------------

void TZRVMainForm::CreateActions()
{
    FViewGroup = new QActionGroup(this);
    FPaneGroup = new QActionGroup(this);
    for (const TMainActionInfo &info : MainActionTable()) {
        auto *action = new QAction(QString::fromUtf8(info.Caption), this);
        action->setObjectName(QLatin1String(info.Name));
        if (*info.Shortcut) {
            action->setShortcut(
                QKeySequence::fromString(QLatin1String(info.Shortcut), QKeySequence::PortableText));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        if (info.CheckGroup != 0)
            action->setCheckable(true);
        if (info.CheckGroup == 1)
            FViewGroup->addAction(action);
        else if (info.CheckGroup == 2)
            FPaneGroup->addAction(action);
        // Until its subsystem gives it a handler, a command stays disabled.
        if (!info.HandledHere)
            action->setEnabled(false);
        addAction(action); // keys work wherever the focus is in the window
        FActions.insert(action->objectName(), action);
        FActionList << action;
    }
    A("actThumbView")->setChecked(true);
    A("actDetailPanelBottom")->setChecked(true);
    RegisterMainActionIcons();
    ActionIcons::assignIcons(this);
}

void TZRVMainForm::SetActionHandler(const QString &name, std::function<void()> handler)
{
    QAction *action = Action(name);
    if (!action)
        return;
    // A handler given again replaces the one before.
    if (const auto before = FHandlerConnections.constFind(name);
        before != FHandlerConnections.cend())
        disconnect(*before);
    FHandlers.insert(name, handler);
    FHandlerConnections.insert(name, ConnectGuarded(action, std::move(handler), this));
}

bool TZRVMainForm::HasHandler(const QString &name) const
{
    return FHandlers.contains(name);
}

QAction *TZRVMainForm::Action(const QString &name) const
{
    return FActions.value(name);
}

QList<QAction *> TZRVMainForm::Actions() const
{
    return FActionList;
}

QAction *TZRVMainForm::A(const char *name) const
{
    QAction *action = FActions.value(QLatin1String(name));
    Q_ASSERT_X(action, "TZRVMainForm::A", name);
    return action;
}

void TZRVMainForm::On(const char *name, std::function<void()> handler)
{
    SetActionHandler(QLatin1String(name), std::move(handler));
}

void TZRVMainForm::BindHandlers()
{
    auto controller = [this] { return ActiveView() ? ActiveView()->controller() : nullptr; };
    // A command on the focused view's rows; nothing without a focused view.
    const auto onController = [this, controller](const char *name,
                                                 std::function<void(GridController &)> step) {
        On(name, [controller, step] {
            if (GridController *c = controller())
                step(*c);
        });
    };

    On("actExit", [this] { close(); });
    On("actAbout", [this] {
        TAboutForm form(this);
        form.exec();
    });
    On("actHelp", [this] {
        ShowHelpTopic(this, GetHelpFileName(), QStringLiteral("user-interface-overview"));
    });
    On("actToggleDebug", [] {
        DebugMode = true;
        DebugLog(QStringLiteral("Debug mode activated"));
        if (DebugForm) {
            DebugForm->show();
            DebugForm->raise();
        }
    });
    On("actDetailPanelBottom", [this] {
        SetDetailPaneSide(0);
        FOptions->SetValue(QStringLiteral("InfoPaneLocation"), 0);
    });
    On("actDetailPanelRight", [this] {
        SetDetailPaneSide(1);
        FOptions->SetValue(QStringLiteral("InfoPaneLocation"), 1);
    });
    On("actDetailPanelTop", [this] {
        SetDetailPaneSide(2);
        FOptions->SetValue(QStringLiteral("InfoPaneLocation"), 2);
    });
    const char *const views[] = {"actThumbView", "actCardsView", "actShelveView",
                                 "actAlbumTableView", "actTracksView"};
    for (int i = vThumbs; i <= vTracks; ++i)
        On(views[i], [this, i] { SwitchView(i); });
    On("actThumbSize", [this] {
        const int size = btnThumbSize->currentIndex();
        if (size >= 0 && size <= 2)
            FOptions->SetValue(QStringLiteral("ThumbSize"), size);
        ApplyThumbSize();
    });
    On("actStatusFilter", [] {}); // carries the status sub-menu only
    On("actFilterStatusOther", [] {});
    On("actRefresh", [this] {
        TDataModuleMain *dm = FContext.DataModuleMain;
        if (!dm)
            return;
        // Every dataset the views and the details show, so that rows changed outside
        // (another program, the SQL console, a merge) are gone from every view.
        const bool tracksOpen = dm->qTracksAll->isOpen();
        dm->qReleasesMain->disableControls();
        if (tracksOpen)
            dm->qTracksAll->disableControls();
        const auto enable = qScopeGuard([&] {
            if (tracksOpen)
                dm->qTracksAll->enableControls();
            dm->qReleasesMain->enableControls();
        });
        for (Dataset *d :
             {dm->qFriends, dm->qLoans, dm->qReleasesMain, dm->qOtherPictures, dm->qTracksDetail,
              dm->qTracksAll, dm->qMusiciansPerRelease, dm->qMusiciansPerTrack, dm->qReleaseInfo})
            if (d && d->isOpen() && !d->isEditing())
                d->refresh();
    });
    On("actToggleQuickSearch", [this] {
        if (GridView *view = ActiveView()) {
            if (view->isFindPanelVisible())
                view->hideFindPanel();
            else
                view->showFindPanel();
        }
    });
    onController("actShowAll", [](GridController &c) {
        c.filter().clear();
        c.filterChanged();
        c.setFindText(QString());
    });
    On("actAdvancedSearch", [this] {
        if (GridView *view = ActiveView())
            view->showFilterBuilder();
    });
    const auto turnSorted = [](GridController &c, GridSortOrder order) {
        c.beginUpdate();
        const QList<int> sorted = c.sortedItems();
        for (int i = 0; i < sorted.size(); ++i)
            c.setSortOrder(sorted.at(i), order, i > 0);
        c.endUpdate();
    };
    onController("actSortAsc",
                 [turnSorted](GridController &c) { turnSorted(c, GridSortOrder::Ascending); });
    onController("actSortDesc",
                 [turnSorted](GridController &c) { turnSorted(c, GridSortOrder::Descending); });
    onController("actClearSorting", [](GridController &c) { c.clearSorting(true); });
    On("actCustomizeColumns", [this] {
        if (GridView *view = ActiveView())
            view->showCustomizationForm();
    });
    On("actApplyBestFit", [this] {
        if (auto *table = qobject_cast<GridTableView *>(ActiveView()))
            table->bestFitAll();
    });
    onController("actExpandAll", [](GridController &c) { c.expandAll(); });
    onController("actCollapseAll", [](GridController &c) { c.collapseAll(); });
    On("actToggleGridEditMode", [this] {
        // The focused table view only; elsewhere the check mark goes back.
        QAction *toggle = A("actToggleGridEditMode");
        if (auto *table = qobject_cast<GridTableView *>(ActiveView()))
            table->setEditing(toggle->isChecked());
        else
            toggle->setChecked(false);
    });
    onController("actSelectAll", [](GridController &c) { c.selectAll(); });
    onController("actClearSelection", [](GridController &c) { c.clearSelection(); });
    On("actCopySelectedCell", [this, controller] {
        GridController *c = controller();
        if (!c || !c->source())
            return;
        if (auto *table = qobject_cast<GridTableView *>(ActiveView())) {
            const QList<int> items = c->visibleItems();
            const int column = table->tableView()->currentIndex().column();
            if (c->focusedRecord() >= 0 && column >= 0 && column < items.size())
                QGuiApplication::clipboard()->setText(
                    c->displayText(c->focusedRecord(), items.at(column)));
            return;
        }
        // A card view copies its selected cards (the focused one when none is selected):
        // one line a card, its shown values without pictures, separated by tabs.
        GridView *view = ActiveView();
        QList<int> items;
        for (const int item : c->visibleItems())
            if (!view->isPictureItem(item))
                items << item;
        QString text;
        c->forEachRecord([&](int record) {
            if (!c->isSelected(record) &&
                !(c->selectedRecords().isEmpty() && record == c->focusedRecord()))
                return;
            QStringList cells;
            for (const int item : std::as_const(items))
                cells << c->displayText(record, item);
            text += cells.join(QLatin1Char('\t')) + QLatin1String("\r\n");
        });
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    });
    On("actCopySelectedRows", [this, controller] {
        GridController *c = controller();
        if (!c || !c->source() || !qobject_cast<GridTableView *>(ActiveView()))
            return;
        // Each value followed by ","; the last comma of a row gives way to CR LF.
        const QList<int> items = c->visibleItems();
        QString text;
        c->forEachRecord([&](int record) {
            if (!c->isSelected(record))
                return;
            for (const int item : items)
                text += c->displayText(record, item) + QLatin1Char(',');
            if (!items.isEmpty())
                text.chop(1);
            text += QLatin1String("\r\n");
        });
        QGuiApplication::clipboard()->setText(text);
    });
    auto openImport = [this](bool audioFolder) {
        TZRVImportForm form(this, FContext.DataModuleMain);
        if (audioFolder) {
            const QList<TZRVImporterClass> &classes = ImporterClasses();
            for (int i = 0; i < classes.size(); ++i) {
                if (classes.at(i).ClassName == u"TZRVImporter_MP3s")
                    form.PreselectImporter(i);
            }
        }
        form.exec();
    };
    On("actImport", [openImport] { openImport(false); });
    On("actAddMP3", [openImport] { openImport(true); });
    // The lookup-list editors belong to the image module.
    if (TDataModuleImages *images = FContext.DataModuleImages) {
        const std::pair<const char *, QAction *> dictionaries[] = {
            {"actEditMediaTypes", images->actEditMediaTypes},
            {"actEditGenres", images->actEditGenres},
            {"actEditConditions", images->actEditConditions},
            {"actEditPackaging", images->actEditPackaging},
            {"actEditStatuses", images->actEditStatuses},
            {"actEditChannels", images->actEditChannels},
            {"actEditInstruments", images->actEditInstruments}};
        for (const auto &[name, editor] : dictionaries) {
            QPointer<QAction> target = editor;
            On(name, [this, target] {
                if (!target)
                    return;
                FContext.DataModuleImages->DialogOwner = this;
                target->trigger();
            });
        }
    }
    BindFileCommands();
    BindExportCommands();
    BindEditingCommands();
    BindToolCommands();
}

bool TZRVMainForm::RuleHolds(const TMainActionInfo &info) const
{
    const GridView *view = ActiveView();
    const GridController *c = view ? view->controller() : nullptr;
    // Stop applies while paused too (the timer is off then).
    if (FMainPlayer && qstrcmp(info.Name, "actPlayerStop") == 0)
        return FMainPlayer->Control()->CanStop();
    switch (info.Rule) {
    case TMainActionRule::Always:
        return true;
    case TMainActionRule::SortedItems:
        return c && !c->sortedItems().isEmpty();
    case TMainActionRule::SelectedRecords:
        return c && !c->selectedRecords().isEmpty();
    case TMainActionRule::NotTracksView:
        return view != GridMainDBTableViewTracks;
    case TMainActionRule::ThumbOrShelfView:
        return view == GridMainDBThumbView || view == GridMainDBCardViewShelve;
    case TMainActionRule::FocusedRecord:
        return c && c->focusedRecord() >= 0;
    case TMainActionRule::HasRecords:
        return c && c->recordCount() > 0;
    case TMainActionRule::DataAwareTable:
        return isDataAwareTable(view);
    case TMainActionRule::PlaylistNotEmpty:
        return FPlaylist && FPlaylist->Count() > 0;
    case TMainActionRule::PlayerTimerRunning:
        return PlayerTimer && PlayerTimer->isActive();
    case TMainActionRule::CanPlayNext:
        return FMainPlayer && FMainPlayer->Control()->CanPlayNext();
    case TMainActionRule::CanPlayPrev:
        return FMainPlayer && FMainPlayer->Control()->CanPlayPrev();
    case TMainActionRule::TracksViewNotDown:
        return !A("actTracksView")->isChecked();
    }
    return true;
}

void TZRVMainForm::ActionListUpdate()
{
    for (const TMainActionInfo &info : MainActionTable()) {
        QAction *action = FActions.value(QLatin1String(info.Name));
        // A command whose handler has not arrived stays disabled, whatever its rule says.
        const bool enabled = FHandlers.contains(action->objectName()) && RuleHolds(info);
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
    if (GridView *view = ActiveView())
        A("actToggleQuickSearch")->setChecked(view->isFindPanelVisible());
    if (btnThumbSize)
        btnThumbSize->setEnabled(A("actThumbSize")->isEnabled());
    const bool covers = A("actDownloadCoverImagesForSelection")->isEnabled();
    btnUpdateCoverImages->setEnabled(covers);
    rpmCoverImages->menuAction()->setEnabled(covers);
    // The tab-area player bar shows exactly while Play is possible.
    const bool playable = RuleHolds(*FindMainAction(QStringLiteral("actPlayerPlay")));
    for (QWidget *item : std::as_const(FTabAreaItems))
        item->setVisible(playable);
    if (FMainPlayer)
        FMainPlayer->UpdateStates();
}

void TZRVMainForm::SetDocumentName(const QString &fileName)
{
    setWindowTitle(fileName.isEmpty() ? OEMInfo.ProductName
                                      : fileName + QStringLiteral(" - ") + OEMInfo.ProductName);
}
