#pragma once
// The import wizard: the user picks an importer and its source, optionally ticks which of
// the source's albums to take, and watches the import job until a summary is shown.

#include "import/uImport.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWizard>

class FormLayoutControl;
class FormLayoutItem;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;
class TDataModuleMain;

class TZRVImportForm : public QWizard
{
    Q_OBJECT

public:
    // Page ids, in page order.
    enum PageId {
        pWelcomeId,
        pSelectSourceId,
        pImportCSVId,
        pImportCSV2Id,
        pImportCSV3Id,
        pSelectAlbumsToImportId,
        pProgressId,
        pFinishId
    };
    // The role of the album list's first column that holds the release id.
    static constexpr int AlbumIdRole = Qt::UserRole + 1;

    // `classes` is the importer list the wizard offers (the program's by default);
    // `dataModule` the catalogue the jobs write into (unset: the program's).
    explicit TZRVImportForm(QWidget *owner = nullptr, TDataModuleMain *dataModule = nullptr,
                            QList<TZRVImporterClass> classes = ImporterClasses());
    ~TZRVImportForm() override;

    // For the main window: choose the importer at `index` of the list and move on to the
    // source page; then hand it dropped files, which moves on again.
    void PreselectImporter(int index);
    void HandDroppedFiles(const QStringList &paths);

    // The class at the list box's position, nullptr when nothing is chosen.
    const TZRVImporterClass *GetSelectedImporterClass() const;
    void lbImportTypeClick();
    // Enables Next and Back for the current page and state.
    void UpdateActions();
    bool IsJobRunning() const { return !Importer.isNull(); }
    bool IsPageShown(int id) const { return !FHiddenPages.contains(id); }
    QAbstractButton *BackButton() const { return button(QWizard::CustomButton1); }

    int nextId() const override;
    void reject() override;

    // Pages and controls, named as the form names them.
    QWizardPage *pWelcome = nullptr;
    QWizardPage *pSelectSource = nullptr;
    QWizardPage *pImportCSV = nullptr;
    QWizardPage *pImportCSV2 = nullptr;
    QWizardPage *pImportCSV3 = nullptr;
    QWizardPage *pSelectAlbumsToImport = nullptr;
    QWizardPage *pProgress = nullptr;
    QWizardPage *pFinish = nullptr;

    QLabel *lImportType = nullptr;
    QListWidget *lbImportType = nullptr;
    QLabel *lImportTypeDesc = nullptr;

    FormLayoutControl *lcSource = nullptr;
    FormLayoutItem *lSelectSource = nullptr;
    FormLayoutItem *lMemo = nullptr;
    FormLayoutItem *liChooseFile = nullptr;
    FormLayoutItem *liCopyPasteData = nullptr;
    QLineEdit *edtSelectSource = nullptr;
    QToolButton *btnSelectSource = nullptr; // the browse button
    QPlainTextEdit *memoSource = nullptr;
    QLabel *lSelectSourceDesc = nullptr;
    QRadioButton *cbChooseFile = nullptr;
    QRadioButton *cbCopyPasteData = nullptr;

    QTreeWidget *TLSelectAlbum = nullptr;
    QPushButton *btnCheckAll = nullptr;
    QPushButton *btnUncheckAll = nullptr;
    QPushButton *btnCheckSelected = nullptr;
    QPushButton *btnUncheckSelected = nullptr;
    QWidget *liProgressBarSelectAlbums = nullptr;
    QProgressBar *ProgressBarSelectAlbums = nullptr;
    QLabel *liSelectAlbumsError = nullptr;

    QProgressBar *ProgressBar = nullptr;
    QLabel *lProgress = nullptr;
    QLabel *lProgressText = nullptr;

    QLabel *lFinishText = nullptr;
    QPlainTextEdit *memoLog = nullptr;

    bool FJustDragNDropped = false; // the source text came from a file drop

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void InitLanguage();
    // Puts a wizard that was not shown yet on its first page.
    void EnsureStarted();
    void buildPages();
    void setPageShown(int id, bool shown);
    void WizardControlPageChanging(int newId);
    void configureSourcePage();
    void cbChooseFileClick();
    void browseSource();
    bool askDiscard();
    // False (and the wizard closes) when the chosen importer's driver is missing.
    bool DriverCheck();
    std::unique_ptr<TZRVImporter> createImporter(QString &failure);
    void beginJob(TZRVImporter *importer);
    void StartReleasesListJob();
    void StartImportJob();
    void checkRows(bool checked, bool selectedOnly);

    void ImporterListProgress(int Position, int Count);
    void ImporterReleasesFound(const QList<TReleaseFoundItem> &Releases);
    void ImporterListError(const QString &Error);
    void ImporterListTerminate();
    void ImporterImportProgress(int Position, int Count, const QString &CurrentItem);
    void ImporterImportDone(int ReleasesCount, int TracksCount);
    void ImporterImportError(const QString &Error);
    // A release that was not stored, or a part of the source passed over: one log line.
    void ImporterImportNote(const QString &Item, const QString &Reason, bool Lost);
    int FReleasesNotStored = 0;
    void ImporterImportTerminate();
    void jobEnded();

    // Hooks of the CSV pages, defined with them.
    void PrepareCSVPages();
    void EnterImportCSV();
    void EnterImportCSV3();
    bool ImportCSV3CanGoNext() const;
    void HandCSVOptions(TZRVImporter *importer);

    TDataModuleMain *FDataModule = nullptr;
    QList<TZRVImporterClass> FClasses;
    QPointer<TZRVImporter> Importer;
    QSet<int> FHiddenPages;
    int FLastPageId = -1;
    bool FCursorSet = false;
    bool FCloseWhenJobEnds = false;
};
