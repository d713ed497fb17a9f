#pragma once
// The loan manager: every loan in an editable grid with its status, filters by status,
// printing and the friends list. It opens one transaction level when it is made; Save and
// close commits it, and every other way out rolls it back.

#include <QDialog>

#include <functional>
#include <memory>

class DatasetModel;
class QAction;
class QActionGroup;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class Ribbon;
class TDataModuleMain;
class TDatasetLevel;
enum class TLoanFilter;

class TLoanManagerForm : public QDialog
{
    Q_OBJECT

public:
    TLoanManagerForm(TDataModuleMain &dm, QWidget *owner = nullptr);
    ~TLoanManagerForm() override;

    void InitLanguage();
    // The status filter the four filter commands set.
    void SetFilter(TLoanFilter filter);
    // The loans the grid shows, in its order (by loan id).
    QList<qint64> ShownLoanIds() const;

    // The commands. Cancel asks before it discards; Discard does not.
    void SaveAndClose();
    void Cancel();
    void Discard();
    void AddLoan();
    void RemoveSelected();

    // Answers the closing questions in tests; unset, the message dialog asks.
    std::function<int(const QString &text, unsigned buttons, int defaultButton)> OnAsk;

    Ribbon *RibbonControl = nullptr;
    QTableView *tvLoans = nullptr;
    QLabel *StatusItems = nullptr;
    QAction *actSaveAndClose = nullptr;
    QAction *actCancel = nullptr;
    QAction *actCancelQuiet = nullptr;
    QAction *actAddLoan = nullptr;
    QAction *actRemoveSelected = nullptr;
    QAction *actEditFriends = nullptr;
    QAction *actShowAllLoans = nullptr;
    QAction *actShowOnLoan = nullptr;
    QAction *actShowReturnedLoans = nullptr;
    QAction *actShowOverdueLoans = nullptr;
    QAction *actCustomizeColumns = nullptr;
    QAction *actPrint = nullptr;
    QAction *actQuickPrint = nullptr;
    QAction *actPrintPreview = nullptr;
    QAction *actHelp = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    TDataModuleMain &FDM;
    std::unique_ptr<TDatasetLevel> FTransaction;
    DatasetModel *FModel = nullptr;
    QSortFilterProxyModel *FFilter = nullptr;
    bool FWasAnyChanges = false;
    bool FClosing = false;
    int FSingleOpenLoanCheck = 0; // the loans' before-post listener this window added

    void CreateActions();
    void CreateRibbon();
    void UpdateActions();
    void UpdateStatus();
    void ReloadLookups();
    void Print(int mode); // 0 dialog, 1 quick, 2 preview
    int Ask(const QString &text, unsigned buttons, int defaultButton);
    void LoadSettings();
    void SaveSettings();
};

// Shows the loan manager modally and frees it.
int ShowLoanManager(TDataModuleMain &dm, QWidget *owner);
