#pragma once
// The add-music window: a ribbon window that searches the online services by
// artist and release, barcode, catalogue number or an audio CD, shows each
// search as a tab of result cards with the focused release's details beside
// them, and collects the releases the user adds for the main window to store.

#include "online/uAddMusic.h"
#include "online/uHTTPDownloader.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <memory>

class ActionUpdater;
class GridCardView;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTreeWidget;
class Ribbon;
class RibbonTab;
class TAddMusicCardSource;
class TZRVOptions;

class TAddMusicForm : public QDialog
{
    Q_OBJECT
public:
    // `catalogue` must outlive the window; null: the program's catalogue.
    explicit TAddMusicForm(QWidget *parent = nullptr, const TInfoGrabber *catalogue = nullptr);
    ~TAddMusicForm() override;

    void InitLanguage();

    // The releases the user added, in order. The main window takes them over
    // after the modal show (TakeSavedReleases); those it leaves are freed at
    // the next show.
    const std::vector<std::unique_ptr<TAlbumRelease>> &SavedReleases() const
    {
        return FSearch->SavedReleases();
    }
    std::vector<std::unique_ptr<TAlbumRelease>> TakeSavedReleases()
    {
        return FSearch->TakeSavedReleases();
    }
    TAddMusicSearch &Search() { return *FSearch; }

    // The ribbon tab to show: 0 artist and release, 1 barcode, 2 catalogue
    // number, 3 CD; -1 keeps the one last active.
    void ActivateSearchTab(int index);

    Ribbon *RibbonControl = nullptr;
    RibbonTab *rtSearchOnline = nullptr;
    RibbonTab *rtBarcode = nullptr;
    RibbonTab *rtCatalogNo = nullptr;
    RibbonTab *rtInsertCD = nullptr;
    RibbonTab *rtOptions = nullptr;
    QLineEdit *edtArtist = nullptr;
    QLineEdit *edtRelease = nullptr;
    QLineEdit *edtBarcode = nullptr;
    QLineEdit *edtCatalogNo = nullptr;
    QComboBox *ccbArtistRelease = nullptr;
    QComboBox *ccbUPCSearchServices = nullptr;
    QComboBox *ccbCatalogNoSearchServices = nullptr;
    QComboBox *ccbCDROMSearchThrough = nullptr;
    QComboBox *dxBarComboCDROM = nullptr;
    QTabWidget *SearchGrid = nullptr;
    QTreeWidget *TLInfo = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QProgressBar *ProgressBar = nullptr;

    QAction *actSearchByArtistOrRelease = nullptr;
    QAction *actSearchByBarcode = nullptr;
    QAction *actSearchByCatalogNo = nullptr;
    QAction *actSearchByCD = nullptr;
    QAction *actEjectCD = nullptr;
    QAction *actStop = nullptr;
    QAction *actClear = nullptr;
    QAction *actClearAllTabs = nullptr;
    QAction *actNewTab = nullptr;
    QAction *actCloseTab = nullptr;
    QAction *actCloseAllTabs = nullptr;
    QAction *actSaveAndContinue = nullptr;
    QAction *actSaveAndClose = nullptr;
    QAction *actRemoveSelection = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actClearSelection = nullptr;
    QAction *actAddBarcodes = nullptr;
    QAction *actConfigureServices = nullptr;
    QAction *actProxySettings = nullptr;
    QAction *actTestConnection = nullptr;
    // The page the connection test fetches.
    QString InternetTestURL = QString::fromLatin1(kInternetTestURL);
    QAction *actHelp = nullptr;
    QAction *actTabsTop = nullptr;
    QAction *actTabsLeft = nullptr;

    // The card view of the active result tab, or null.
    GridCardView *ActiveView() const;
    quint64 ActiveTab() const;
    // Runs a command as a ribbon click would: only while it is enabled.
    static void Run(QAction *action);
    void UpdateActions();
    void UpdateRightPaneData(const TAlbumRelease &release);

signals:
    // "Configure search services" and "Proxy settings": the options window on its
    // services or connection page.
    void configureServicesRequested();
    void proxySettingsRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void CreateActions();
    void CreateRibbon();
    // The services of the search type to tick, as `mask` has them; a change of the ticks
    // is kept in `mask`.
    QComboBox *ServicesCombo(TInfoGrabberSearchType type, const QString &option,
                             TZRVOptions *options);
    static int ComboMask(const QComboBox *combo);
    static void DrawServicesAsText(QComboBox *combo);
    quint64 NewTab();
    void CloseTab(int index);
    void StartSearch(TInfoGrabberSearchType type);
    TAddMusicSearchTexts Texts() const;
    QList<quint64> SelectedCards(GridCardView *view) const;
    void SaveSelected(bool closeTab);
    void OnFocusedCard(GridCardView *view);
    void OnThreadsCountChange(int waiting, int running, int total);
    void OnPictureClick();
    void SizeCoverRow(GridCardView *view);

    std::unique_ptr<TAddMusicSearch> FSearch;
    ActionUpdater *FUpdater = nullptr;
    QHash<quint64, GridCardView *> FViews; // result tab id -> its view
    QMenu *FCardMenu = nullptr;
    QImage FLargePicture;                                  // shown in the details pane
    QList<QPair<QPointer<QLabel>, QString>> FEditCaptions; // caption, language key
};
