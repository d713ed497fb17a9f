#pragma once
// The SQL console: runs one statement the user types on the open catalogue and shows what
// it returned. Every statement runs in a save point of the console's own transaction
// level; Keep changes commits that level, Roll back and every other way out undo it.

#include "core/ui/frmAbstractLayoutForm.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QStandardItemModel;
class QTableView;
class TDataModuleMain;
class TSQLConsoleSession;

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
    QPushButton *btnRollback = nullptr;

    // Runs the memo's text; the result or the engine's error shows below it.
    bool Execute();
    // Keeps what the executed statements changed and closes with OK.
    void btnOKClick();

private:
    TDataModuleMain &FDM;
    std::unique_ptr<TSQLConsoleSession> FSession;
    QStandardItemModel *FResult = nullptr;
    void UpdateButtons();
};

// Shows the console modally and frees it.
int ShowExecSQL(TDataModuleMain &dm, QWidget *owner);
