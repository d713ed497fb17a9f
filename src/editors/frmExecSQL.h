#pragma once
// The SQL console: runs one statement the user types on the open catalogue. OK runs it,
// keeps what it changed, reports the rows it changed and closes; Execute runs it and shows
// what it returned, leaving the change to be kept with OK or undone with Roll back; Stop
// ends a long statement. Statements run on a connection and a thread of the console's
// own, so nothing they do outlives the window and the window stays responsive; Close and
// every other way out undo what was not kept.

#include "core/ui/frmAbstractLayoutForm.h"
#include "database/uSQLConsole.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QTableView;
class TDataModuleMain;
class TSQLConsoleRowsModel;

class TExecSQLForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    TExecSQLForm(TDataModuleMain &dm, QWidget *owner = nullptr);
    ~TExecSQLForm() override;
    void InitLanguage() override;
    void reject() override;

    QLabel *lblNote = nullptr;
    QPlainTextEdit *memo = nullptr;
    QTableView *grdResult = nullptr;
    QLabel *lblResult = nullptr;
    QPushButton *btnExecute = nullptr;
    QPushButton *btnStop = nullptr;
    QPushButton *btnRollback = nullptr;

    // Starts the memo's statement; its result or error shows below it when it ends.
    void Execute();
    // Runs the memo's statement (unless Execute just ran that very text), keeps every
    // change, reports the rows it changed and closes with OK; an error is shown in a
    // message box and the window stays open with the text as typed.
    void btnOKClick();
    // A statement or a keep or roll back is running.
    bool IsRunning() const;

signals:
    // A request of the window ended (tests and tools wait for it).
    void requestDone();

private:
    enum TStep { stIdle, stExecute, stOKExecute, stOKCommit, stRollback, stClosing };
    TSQLConsoleRunner FRunner;
    TSQLConsoleRowsModel *FResult = nullptr;
    TStep FStep = stIdle;
    bool FPending = false;
    // The text Execute last ran with success, and the rows it changed.
    QString FExecutedText;
    int FExecutedRows = 0;
    int FOKRows = 0;
    void Finished(TSQLConsoleRunner::Request request, const TSQLConsoleResult &result);
    void ShowResult(const TSQLConsoleResult &result);
    void Start(TStep step);
    void UpdateButtons();
};

// Shows the console modally and frees it.
int ShowExecSQL(TDataModuleMain &dm, QWidget *owner);
