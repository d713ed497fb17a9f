/*
 * Runs SQL typed by the user and shows its rows, its row count or its error. Requests go to
 * FRunner, and the answer comes back later through its finished signal, so FStep records what the
 * window is waiting for. Start sets the step, and Finished takes it back to idle and decides by it
 * what follows. Execute leaves its changes pending, to be kept by OK or undone by Roll back, while
 * OK itself is a chain of execute, commit and close. Only one request is under way at a time.
 */
#include "editors/frmExecSQL.h"

#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// The rows a query returned, as the session handed them over (already bounded).
class TSQLConsoleRowsModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const QStringList &columns, const QList<QVariantList> &rows)
    {
        // Columns and rows change together inside one reset, so a view can't ask for cells by the
        // old column count against the new rows.
        beginResetModel();
        FColumns = columns;
        FRows = rows;
        endResetModel();
    }
    void Clear() { SetRows({}, {}); }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A table has no child rows, so any valid parent answers 0, as Qt expects of a flat model.
        return parent.isValid() ? 0 : int(FRows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FColumns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        // value() gives an empty variant when a row holds fewer values than there are columns. The
        // tooltip returns the same value, which lets a cell too narrow for its text be read in
        // full.
        return FRows.at(index.row()).value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return FColumns.value(section);
        // Sections count from 0, so the first row is labelled 1.
        return section + 1;
    }

private:
    QStringList FColumns;
    QList<QVariantList> FRows;
};

// The runner gets only the path of the database, not the data module itself.
TExecSQLForm::TExecSQLForm(TDataModuleMain &dm, QWidget *owner)
    : TAbstractLayoutForm(owner), FRunner(dm.DatabasePath())
{
    setObjectName(QStringLiteral("ExecSQLForm"));
    // The console's texts are not translated.
    lblNote = new QLabel(QStringLiteral("Execute custom SQL query on current database. Note! This "
                                        "is hidden feature - use at your own risk"));
    lblNote->setWordWrap(true);
    memo = new QPlainTextEdit;
    memo->setObjectName(QStringLiteral("memo"));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FResult = new TSQLConsoleRowsModel(this);
    grdResult = new QTableView;
    grdResult->setObjectName(QStringLiteral("grdResult"));
    grdResult->setModel(FResult);
    grdResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdResult->horizontalHeader()->setStretchLastSection(true);
    lblResult = new QLabel;
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setWordWrap(true);
    lblResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lgContainerLayout->addWidget(lblNote);
    lgContainerLayout->addWidget(memo, 1);
    lgContainerLayout->addWidget(lblResult);
    lgContainerLayout->addWidget(grdResult, 2);

    btnExecute = new QPushButton(QStringLiteral("Execute"));
    btnExecute->setObjectName(QStringLiteral("btnExecute"));
    btnExecute->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    btnStop = new QPushButton(QStringLiteral("Stop"));
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnRollback = new QPushButton(QStringLiteral("Roll back"));
    btnRollback->setObjectName(QStringLiteral("btnRollback"));
    // The three buttons take the first places and the stretch the fourth, which pushes the
    // dialog's own buttons to the far end.
    lgBottomButtons->insertWidget(0, btnExecute);
    lgBottomButtons->insertWidget(1, btnStop);
    lgBottomButtons->insertWidget(2, btnRollback);
    lgBottomButtons->insertStretch(3);
    connect(btnExecute, &QPushButton::clicked, this, [this] {
        RunGuarded(
            QStringLiteral("btnExecute"), [this] { Execute(); }, this);
    });
    ConnectGuarded(btnStop, &QPushButton::clicked, this, [this] { FRunner.Stop(); });
    ConnectGuarded(btnRollback, &QPushButton::clicked, this, [this] {
        if (IsRunning())
            return;
        Start(stRollback);
        FRunner.Rollback();
    });
    SetOKHandler([this] { btnOKClick(); });
    connect(&FRunner, &TSQLConsoleRunner::finished, this,
            [this](TSQLConsoleRunner::Request request, const TSQLConsoleResult &result) {
                RunGuarded(
                    QStringLiteral("ExecSQL"), [&] { Finished(request, result); }, this);
            });
    FormCreate();
    UpdateButtons();
    resize(720, 560);
}

// The runner stops what runs and rolls back what was not kept.
TExecSQLForm::~TExecSQLForm() = default;

void TExecSQLForm::InitLanguage()
{
    // The base sets its texts first, so the two fixed ones below replace them.
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(QStringLiteral("Execute SQL"));
    btnCancel->setText(QStringLiteral("Close"));
}

// Waiting to close counts as running too, so no new request can start in that time.
bool TExecSQLForm::IsRunning() const
{
    return FStep != stIdle;
}

void TExecSQLForm::UpdateButtons()
{
    const bool running = IsRunning();
    // The memo is locked while a statement runs. Finished reads the text again to remember what
    // was executed, and this holds only if it can't change in between.
    memo->setReadOnly(running);
    btnExecute->setEnabled(!running);
    btnOK->setEnabled(!running);
    btnStop->setEnabled(running && FStep != stClosing);
    btnRollback->setEnabled(!running && FPending);
    btnOK->setDefault(true);
}

// Must be called before the request is given to the runner, because Finished goes by FStep to tell
// what the answer belongs to.
void TExecSQLForm::Start(TStep step)
{
    FStep = step;
    lblResult->setText(step == stRollback ? QStringLiteral("Rolling back...")
                                          : QStringLiteral("Running... Stop ends the statement."));
    UpdateButtons();
}

void TExecSQLForm::Execute()
{
    if (IsRunning())
        return;
    Start(stExecute);
    // Forgotten before the new run, so that if it fails, OK can't take an earlier statement for
    // the one just executed and merely commit.
    FExecutedText.clear();
    FRunner.Execute(memo->toPlainText());
}

void TExecSQLForm::btnOKClick()
{
    if (IsRunning())
        return;
    const QString text = memo->toPlainText();
    // The statement Execute has just run is kept, not run a second time.
    if (!FExecutedText.isEmpty() && text == FExecutedText) {
        // The commit's own result says nothing of the statement's rows, so the count is put aside
        // now for the closing message. If Execute changed 3 rows and the text is untouched, OK
        // commits and reports 3; with one character edited, it runs the text instead.
        FOKRows = FExecutedRows;
        Start(stOKCommit);
        FRunner.Commit();
        return;
    }
    Start(stOKExecute);
    FRunner.Execute(text);
}

// Each outcome replaces both the label and the grid, so rows of an earlier query don't stay under
// a later error or row count.
void TExecSQLForm::ShowResult(const TSQLConsoleResult &result)
{
    if (!result.Ok) {
        FResult->Clear();
        // The text stays as typed, so the user can correct it.
        lblResult->setText(result.Error);
        return;
    }
    if (result.ReturnsRows) {
        FResult->SetRows(result.Columns, result.Rows);
        lblResult->setText(
            result.MoreRows
                ? QStringLiteral("Executed successfully. The query returns more rows than the "
                                 "%1 shown.")
                      .arg(result.RowCount)
                : QStringLiteral("Executed successfully. Rows returned: %1").arg(result.RowCount));
    } else {
        FResult->Clear();
        lblResult->setText(
            QStringLiteral("Executed successfully. Rows affected: %1").arg(result.RowCount));
    }
}

void TExecSQLForm::Finished(TSQLConsoleRunner::Request request, const TSQLConsoleResult &result)
{
    // Taken over before anything else, since UpdateButtons offers Roll back by it in whichever
    // branch follows.
    FPending = result.Pending;
    const TStep step = FStep;
    // The step is copied and reset first, so a branch may call Start for the next request, and
    // UpdateButtons sees the window as idle otherwise.
    FStep = stIdle;
    switch (step) {
    case stIdle:
        break;
    // The answer itself no longer matters; it only shows that the runner has stopped, so the close
    // that reject put off is carried out now.
    case stClosing:
        UpdateButtons();
        TAbstractLayoutForm::reject();
        emit requestDone();
        return;
    case stExecute:
        ShowResult(result);
        if (result.Ok) {
            FExecutedText = memo->toPlainText();
            // A query that returns rows affects none: 40 rows read count as 0 here, while an
            // update of 3 rows counts as 3.
            FExecutedRows = result.ReturnsRows ? 0 : result.RowCount;
        }
        break;
    case stOKExecute:
        if (!result.Ok) {
            ShowResult(result);
            // The buttons are freed before the message box, which runs modally and would otherwise
            // stand over a window still marked as running. The dialog then stays open with the
            // text for another try.
            UpdateButtons();
            MessageBoxByType(this, result.Error, mtError, mbOKOnly, mbOK);
            emit requestDone();
            return;
        }
        FOKRows = result.ReturnsRows ? 0 : result.RowCount;
        // Second half of OK: the statement worked and is now committed. requestDone is not emitted
        // here, because the request ends only with the commit.
        Start(stOKCommit);
        FRunner.Commit();
        return;
    case stOKCommit:
        UpdateButtons();
        // A failed commit leaves the window open and shows the error; only a successful one
        // reaches accept.
        if (!result.Ok) {
            lblResult->setText(result.Error);
            MessageBoxByType(this, result.Error, mtError, mbOKOnly, mbOK);
            emit requestDone();
            return;
        }
        lblResult->setText(QStringLiteral("Executed successfully. Rows affected: %1").arg(FOKRows));
        MessageBoxByType(this,
                         QStringLiteral("Executed successfully. Rows affected: %1").arg(FOKRows),
                         mtInformation, mbOKOnly, mbOK);
        accept();
        emit requestDone();
        return;
    case stRollback:
        FResult->Clear();
        // After a rollback the remembered statement must not be committed by OK, so it is
        // forgotten and OK would run the text afresh.
        FExecutedText.clear();
        lblResult->setText(result.Ok ? QStringLiteral("The changes were rolled back.")
                                     : result.Error);
        break;
    }
    Q_UNUSED(request);
    UpdateButtons();
    emit requestDone();
}

// Closing while a statement runs takes two steps: this call stops it and marks the window as
// closing, and Finished does the real close. Further attempts in between are ignored.
void TExecSQLForm::reject()
{
    if (FStep == stClosing)
        return;
    if (IsRunning()) {
        // The window closes once the statement has stopped; the runner then rolls back.
        FRunner.Stop();
        FStep = stClosing;
        lblResult->setText(QStringLiteral("Stopping..."));
        UpdateButtons();
        return;
    }
    TAbstractLayoutForm::reject();
}

int ShowExecSQL(TDataModuleMain &dm, QWidget *owner)
{
    // The form lives only for this call, so its runner ends with it before the caller goes on. The
    // result is the dialog's own code, accepted only after a successful commit.
    TExecSQLForm form(dm, owner);
    return form.exec();
}
