#pragma once
// The main window: the ribbon with every command of the program, the five catalogue views
// over the open catalogue with the details pane beside them, the window's life cycle
// (creation order, first show, after-show step, layouts, shutdown), its theme and its
// language. Views, details pane, player bar and the windows of other subsystems plug into
// the places this window offers (the view stack, the details pane, SetActionHandler).

#include "core/ui/uStartupContext.h"
#include "core/ui/uThemeChangedEvent.h"

#include <QEvent>
#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class ActionUpdater;
class GridTableView;
class GridCardView;
class GridDatasetRowSource;
class DatasetModel;
class GridView;
class GridPrintJob;
class GridPrintRows;
class QActionGroup;
class QComboBox;
class QFont;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;
class Ribbon;
class RibbonBar;
class RibbonTab;
class ScreenTipRepository;
class TEditRepositoryItem;
class TAddMusicForm;
class TDataModuleMain;
class TPlaylistModel;
class TZRVEditTrackForm;
class TZRVReleaseEditForm;
class TZRVMediaPlayer;
class TZRVMainPlayer;
class TZRVOptions;
struct TMainActionInfo;

class TZRVMainForm : public QMainWindow
{
    Q_OBJECT

public:
    void setVisible(bool visible) override;

    static constexpr QEvent::Type WM_USER_AFTER_FORM_SHOW = QEvent::Type(QEvent::User + 1);
    static constexpr QEvent::Type WM_USER_THEME_CHANGED = TThemeChangedEvent::EventType;
    static constexpr QEvent::Type WM_USER_LANGUAGE_CHANGED = QEvent::Type(QEvent::User + 8);

    // The views in the order of the option "CurrentView".
    enum ViewIndex { vThumbs = 0, vCards = 1, vShelf = 2, vReleaseTable = 3, vTracks = 4 };

    // Runs the creation sequence. The window takes the player over.
    TZRVMainForm(TZRVAppContext &context, std::unique_ptr<TZRVMediaPlayer> player,
                 QWidget *parent = nullptr);
    ~TZRVMainForm() override;

    // The commands.
    QAction *Action(const QString &name) const;
    QList<QAction *> Actions() const; // in the order of the action list
    // Gives a command its handler (the window of another subsystem arriving); until then
    // such a command stays disabled.
    void SetActionHandler(const QString &name, std::function<void()> handler);
    bool HasHandler(const QString &name) const;
    // The action list's update pass: every enabled and checked state.
    void ActionListUpdate();
    ActionUpdater *Updater() const { return FUpdater; }

    void ApplyRibbonTheme(int themeIndex, int accentIndex, bool withUpdateBracket);
    void InitLanguage(bool ShouldBeginEndUpdate);
    // Leading articles in the views as the options ask: the shown form of names and titles
    // and sorting without the article. Disable takes every article hook off.
    void ApplyArticleHooks(bool Disable);
    void BeginUpdateAll();
    void EndUpdateAll();
    int UpdateDepth() const { return FUpdateDepth; }

    void LoadSettings();
    void SaveSettings();
    void BuildRecentFilesMenu();
    void OpenRecentDatabase(const QString &path);
    // Tells the user why a catalogue was not opened: a warning dialog on a display, else a
    // warning on the standard error; a "[Main] " line of the debug log in every case.
    void ShowCatalogueMessage(const QString &text);

    // The views: all five, the active one and switching between them.
    GridView *View(int index) const;
    GridView *ActiveView() const;
    int ActiveViewIndex() const;
    void SwitchView(int index);
    // The central area; the views subsystem puts its views here.
    QStackedWidget *ViewStack() const { return FViewStack; }
    // The details pane at the side option "InfoPaneLocation" names.
    QWidget *DetailsPane() const { return pnlExtraInfo; }
    // The track editor of the start-up, made on first use; a window made without the
    // start-up (a test) makes its own.
    TZRVEditTrackForm *TrackEditor();

    Ribbon *RibbonControl() const { return FRibbon; }
    QMenu *RecentFilesMenu() const { return rpmOpenDBWithRecentFiles; }
    QMenu *GridMenu() const { return rpmGrid; }
    QComboBox *ThumbSizeList() const { return btnThumbSize; }
    QComboBox *SearchByCombo() const { return edtSearchBy; }
    TPlaylistModel *Playlist() const { return FPlaylist.get(); }
    TZRVMediaPlayer *Player() const { return FPlayer.get(); }
    // The player's controls and the playlist panel.
    TZRVMainPlayer *MainPlayer() const { return FMainPlayer; }
    // The options the start-up handed over (the window's own without a start-up); the
    // window changes options through it and follows every change announced.
    TZRVOptions *Options() const { return FOptions; }

    // The search fields of the "search by" combo: field name and its editor.
    static QList<QPair<QString, TEditRepositoryItem *>> &QuickSearchFields();

    // The source text the import wizard gets for dropped files: each path followed by "|".
    static QString DroppedFilesSourceText(const QStringList &paths);
    // Opens the import wizard on dropped files; an empty list does nothing.
    void GridFilesDropped(const QStringList &paths);

    // The catalogue's file name in the title: "<file name> - <product>".
    void SetDocumentName(const QString &fileName);

    // The status bar's progress of exports and long runs of writes.
    void ShowStatusProgress(bool show);
    void ExportProgress(int percent);
    QProgressBar *StatusProgressBar() const { return FStatusProgressBar; }
    // The print or PDF export drawing its pages now, if any.
    GridPrintJob *PrintJob() const;
    // Writes the releases the add-music window kept, in order; one that fails is reported
    // after the others were written. Index: the add-music tab to show, -1 none.
    void ShowAddMusicDialog(int index);

signals:
    // The after-show step ran (tests and tools wait for it).
    void afterShowDone();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void WMAfterFormShow();
    void FormResize();
    void StoreGeometry();
    void splDetailsMoved();
    void FormDestroy();
    // Opens the catalogue of option "DBPath" at creation; one that cannot be opened is
    // reported and left out, and the option no longer names it.
    void ConnectLastCatalogue(TDataModuleMain &dm);
    // Brings the window in line with an option changed anywhere (the options window, a
    // command, a load or reset: every option).
    void OptionChanged(const QString &name);
    void OptionsLoaded();

    void CreateActions();
    void BindHandlers();
    void BindFileCommands();
    void BindExportCommands();
    void BindEditingCommands();
    void BindToolCommands();
    void RunFileExport(const char *action);
    void OpenExportedFile(const QString &path);
    // Printing and PDF: the active view's rows copied, then drawn page by page.
    std::shared_ptr<const GridPrintRows> ActiveViewPrintRows() const;
    QFont ActiveViewPrintFont() const;
    // False, with the user told, while another print or PDF export is drawing its pages.
    bool PrintJobFree();
    void StartPrintJob(GridPrintJob *job);
    void PrintRows(std::shared_ptr<const GridPrintRows> rows, bool askPrinter);
    QList<qint64> SelectedReleaseIds() const;
    void CreateViews();
    void CreateRibbon();
    // Fills a tab left empty at creation; nothing for a tab already filled.
    void BuildRibbonTab(RibbonTab *tab);
    // The application menu's rows, made when it first opens; then their descriptions.
    void FillApplicationMenu();
    void ApplyMenuDescriptions();
    // The command of a described menu row, by name (an action or a ribbon item).
    QAction *DescribedAction(const char *name) const;
    // Fills the tabs still empty once the window is on the screen.
    void BuildRibbonTabsLater();
    void CreateMenus();
    bool RuleHolds(const TMainActionInfo &info) const;
    void SetDetailPaneSide(int side);
    void ApplyThumbSize();
    void FillSearchByCombo();
    void UpdateViewCaptions();
    void RunViewCommand(int index);
    QAction *A(const char *name) const;
    // SetActionHandler for the commands the window binds itself.
    void On(const char *name, std::function<void()> handler);
    QAction *MenuSection(QMenu *menu, const char *name, const char *key, const char *english);

    TZRVAppContext &FContext;
    std::unique_ptr<TZRVOptions> FOwnOptions;
    TZRVOptions *FOptions = nullptr;
    std::unique_ptr<TZRVMediaPlayer> FPlayer;
    std::unique_ptr<TPlaylistModel> FPlaylist;
    QTimer *FDetailTimer = nullptr;
    QTimer *PlayerTimer = nullptr;
    TZRVMainPlayer *FMainPlayer = nullptr;
    ActionUpdater *FUpdater = nullptr;
    QHash<QString, QAction *> FActions;
    QList<QAction *> FActionList;
    QHash<QString, std::function<void()>> FHandlers;
    QHash<QString, QMetaObject::Connection> FHandlerConnections;
    QActionGroup *FViewGroup = nullptr;
    QActionGroup *FPaneGroup = nullptr;

    Ribbon *FRibbon = nullptr;
    ScreenTipRepository *FScreenTips = nullptr;
    QHash<QString, RibbonBar *> FBars;
    // The ribbon tabs not filled yet, in their order, with what fills each.
    struct TPendingTab {
        RibbonTab *Tab;
        std::function<void()> Build;
    };
    QList<TPendingTab> FPendingTabs;
    // Menu separators with a caption: the separator's action and its language key.
    struct TSection {
        QAction *Action;
        const char *Key;
        const char *English;
    };
    QList<TSection> FSections;
    QMenu *rpmAddMusic = nullptr, *rpmEditItem = nullptr, *rpmExport = nullptr, *rpmPrint = nullptr,
          *rpmDBMgmt = nullptr, *rpmOpenDBWithRecentFiles = nullptr, *rpmGrid = nullptr,
          *rpmCoverImages = nullptr, *rpmStatus = nullptr, *pmCustomizeTableView = nullptr,
          *rpmPlaylist = nullptr, *rpmVG = nullptr;
    QAction *btnUpdateCoverImages = nullptr, *btnDatabaseMgmt = nullptr, *btnExportTo = nullptr,
            *sepRecentFiles = nullptr;
    QList<QAction *> FRecentButtons;
    QComboBox *edtSearchBy = nullptr;
    QLineEdit *edtSearch = nullptr;
    QComboBox *btnThumbSize = nullptr;
    QLabel *lNowPlaying = nullptr;
    QList<QWidget *> FTabAreaItems;

    QSplitter *splDetails = nullptr;
    QWidget *pnlExtraInfo = nullptr;
    QStackedWidget *FViewStack = nullptr;
    DatasetModel *FReleasesModel = nullptr;
    GridDatasetRowSource *FReleasesSource = nullptr;
    GridCardView *GridMainDBThumbView = nullptr;
    GridCardView *GridMainDBCardView = nullptr;
    GridCardView *GridMainDBCardViewShelve = nullptr;
    GridTableView *GridMainDBTableView = nullptr;
    GridTableView *GridMainDBTableViewTracks = nullptr;

    QProgressBar *FStatusProgressBar = nullptr;
    QToolButton *FStopPrintButton = nullptr;
    QPointer<GridPrintJob> FPrintJob;
    QPointer<TZRVEditTrackForm> FTrackEditor;
    QPointer<TZRVReleaseEditForm> FReleaseEditor;
    QPointer<TAddMusicForm> FAddMusic;

    int FUpdateDepth = 0;
    bool FFormShown = false;
    bool FApplicationMenuFilled = false;
    bool FResizeAttached = false;
};
