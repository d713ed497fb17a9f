#pragma once
// The options window: the option values of the program on nine tabs, the language switch
// and theme preview that act at once, the proxy settings with a connection test, the
// services update and Reset to defaults. Created once and shown modally any number of
// times.

#include "core/ui/frmAbstractLayoutForm.h"

#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TZRVOptions;

class TOptionsForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    // Tab groups in their order on the window.
    enum TTab {
        tsNone = -1,
        tsGeneral = 0,
        tsServicesConf,
        tsAutoUpdater,
        tsMP3Scan,
        tsArticles,
        tsConnection,
        tsDefaultValues,
        tsCustomFields,
        tsPlayer
    };

    // `mainWindow` receives the theme preview (QEvent::User + 7) and the language change
    // (QEvent::User + 8). The values are read and written through `options`, which
    // announces each change; without it the window has options of its own.
    explicit TOptionsForm(QWidget *owner = nullptr, QObject *mainWindow = nullptr,
                          TZRVOptions *options = nullptr);
    ~TOptionsForm() override;

    void SetMainWindow(QObject *mainWindow) { FMainWindow = mainWindow; }
    // The next showing opens on `tab` alone, tab headers hidden, Reset to defaults off.
    void ShowForTab(TTab tab);

    // The showing steps: select the tab, load every control from its option value and
    // remember what Cancel restores. exec() runs them; tests call them before show().
    void PrepareShow();
    int exec() override;
    void reject() override;

    void InitLanguage() override;
    void ApplyBackgroundColor() override;

    // Runs the connection test on a worker against `url` (default the fixed test page). The
    // result reaches `done` or, without it, a message box.
    void TestConnection(std::function<void(bool ok)> done = {}, const QString &url = QString());
    // Reset to defaults after the question (or without it, `ask` false).
    void ResetToDefaults(bool ask = true);

    QTabWidget *tabs = nullptr;
    // User interface
    QComboBox *cbLang = nullptr;
    QComboBox *cbCurrency = nullptr;
    QComboBox *cbTheme = nullptr;
    QComboBox *cbColorSchemeAccent = nullptr;
    QSpinBox *edtTSWidth = nullptr;
    QSpinBox *edtTSHeight = nullptr;
    QCheckBox *cbNonClientDrawing = nullptr;
    // Configuration
    QComboBox *cbDiscogsCountry = nullptr;
    QComboBox *cbDiscogsMediaTypes = nullptr;
    QSpinBox *seDiscogsNoOfResults = nullptr;
    QComboBox *cbMusicBrainzCountry = nullptr;
    QComboBox *cbMusicBrainzMediaTypes = nullptr;
    QSpinBox *seMusicBrainzNoOfResults = nullptr;
    // Auto-updater
    QCheckBox *chbAutoUpdateSiteList = nullptr;
    QComboBox *cbUpdateInterval = nullptr;
    QPushButton *btUpdate = nullptr;
    // Digital files scan
    QCheckBox *cbMP3ScanFindCovers = nullptr;
    QCheckBox *cbMP3ScanBackCover = nullptr;
    QCheckBox *cbMP3ScanMediaCover = nullptr;
    QCheckBox *cbMP3ScanOtherImages = nullptr;
    // Articles
    QCheckBox *cbArticlesEnabled = nullptr;
    QComboBox *cbArticlesDisplay = nullptr;
    QCheckBox *cbArticlesSortWithout = nullptr;
    QListWidget *clbArticlesFields = nullptr;
    QLineEdit *edtArticlesList = nullptr;
    // Connection
    QRadioButton *rbAutoDetect = nullptr;
    QRadioButton *rbDirect = nullptr;
    QRadioButton *rbUseProxy = nullptr;
    QLineEdit *edtHost = nullptr;
    QLineEdit *edtPort = nullptr;
    QCheckBox *cbAuth = nullptr;
    QLineEdit *edtUser = nullptr;
    QLineEdit *edtPassword = nullptr;
    QPushButton *btnTest = nullptr;
    // Default values
    QComboBox *vgDefaultValuesChannel = nullptr;
    QComboBox *vgDefaultValuesCondition = nullptr;
    QComboBox *vgDefaultValuesMediaCondition = nullptr;
    QComboBox *vgDefaultValuesGenre = nullptr;
    QComboBox *vgDefaultValuesLocation = nullptr;
    QComboBox *vgDefaultValuesMediaTypes = nullptr;
    QComboBox *vgDefaultValuesStatus = nullptr;
    QSpinBox *vgDefaultValuesQuantity = nullptr;
    QDoubleSpinBox *vgDefaultValuesRating = nullptr; // stars, half steps
    QComboBox *vgDefaultValuesCountry = nullptr;
    QComboBox *vgDefaultValuesOwner = nullptr;
    QComboBox *vgDefaultValuesSpars = nullptr;
    QLineEdit *vgDefaultValuesCurrency = nullptr;
    QLineEdit *vgDefaultValuesPurchaseStore = nullptr;
    QCheckBox *vgDefaultValuesIsLive = nullptr;
    QCheckBox *vgDefaultValuesIsRare = nullptr;
    QSpinBox *vgDefaultValuesBPM = nullptr;
    // Custom fields
    QCheckBox *cbEnableCustom = nullptr;
    QTreeWidget *TLCustom = nullptr;
    // Player
    QCheckBox *cbPlayerTaskbarButtons = nullptr;
    QCheckBox *cbPlayerTaskbarProgress = nullptr;
    QCheckBox *cbPlayerKeyboardMedia = nullptr;
    QPushButton *btnResetToDefaults = nullptr;

    // The data-type combo of a custom field's row (kind 0 releases, 1 tracks).
    QComboBox *CustomTypeCombo(int kind, int index) const;
    QTreeWidgetItem *CustomFieldItem(int kind, int index) const;

private:
    QPointer<QObject> FMainWindow;
    std::unique_ptr<TZRVOptions> FOwnOptions;
    TZRVOptions *FOptions = nullptr;
    TTab FRequestedTab = tsNone;
    bool FHideOtherTabs = false;
    bool FLoading = false;

    // What Cancel puts back: the theme the main window showed before a preview, and the
    // connection values before a test.
    struct TConnectionValues {
        int InetAccess = 0;
        QString Host;
        int Port = 0;
        QString User;
        QString Password;
    };
    TConnectionValues FShownConnection;
    int FShownTheme = 0;
    int FShownAccent = 0;
    bool FPreviewPosted = false;
    bool FConnectionTested = false;
    bool FTestRunning = false;

    QGroupBox *FDiscogsGroup = nullptr;
    QGroupBox *FMusicBrainzGroup = nullptr;
    QGroupBox *FProxyGroup = nullptr;
    QLabel *FServicesDesc = nullptr;
    QList<std::pair<QWidget *, QString>> FCaptions; // label or button, language key

    void BuildControls();
    void FillLanguages();
    void FillDefaultValueLists();
    void LoadControls();
    void StoreControls();
    void ApplyEnableRules();
    void BuildCustomFieldRows();
    TConnectionValues ConnectionFromControls(bool *portValid = nullptr) const;
    void SetConnection(const TConnectionValues &values);
    QVariant Option(const QString &name) const;
    void SetOption(const QString &name, const QVariant &value);

    void btnOKClick();
    void cbLangChange();
    void ThemeChange();
    void btUpdateClick();
    void RestoreShownState();
};

// The one options window of the program (created at start-up); null before.
extern TOptionsForm *OptionsForm;
