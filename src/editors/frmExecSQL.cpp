#include "editors/frmExecSQL.h"

#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/uSQLConsole.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

TExecSQLForm::TExecSQLForm(TDataModuleMain &dm, QWidget *owner)
    : TAbstractLayoutForm(owner), FDM(dm)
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
    FResult = new QStandardItemModel(this);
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
    btnRollback = new QPushButton(QStringLiteral("Roll back"));
    btnRollback->setObjectName(QStringLiteral("btnRollback"));
    lgBottomButtons->insertWidget(0, btnExecute);
    lgBottomButtons->insertWidget(1, btnRollback);
    lgBottomButtons->insertStretch(2);
    connect(btnExecute, &QPushButton::clicked, this, [this] {
        RunGuarded(
            QStringLiteral("btnExecute"), [this] { Execute(); }, this);
    });
    connect(btnRollback, &QPushButton::clicked, this, [this] {
        RunGuarded(
            QStringLiteral("btnRollback"),
            [this] {
                FSession->Rollback();
                lblResult->setText(QStringLiteral("The changes were rolled back."));
                UpdateButtons();
            },
            this);
    });
    disconnect(btnOK, nullptr, this, nullptr);
    connect(btnOK, &QPushButton::clicked, this, [this] {
        RunGuarded(
            QStringLiteral("btnOK"), [this] { btnOKClick(); }, this);
    });
    FSession = std::make_unique<TSQLConsoleSession>(*FDM.ADConnection);
    FormCreate();
    UpdateButtons();
    resize(720, 560);
}

TExecSQLForm::~TExecSQLForm() = default; // the session rolls back what was not kept

void TExecSQLForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(QStringLiteral("Execute SQL"));
    btnOK->setText(QStringLiteral("Keep changes"));
    btnCancel->setText(QStringLiteral("Close"));
}

void TExecSQLForm::UpdateButtons()
{
    btnOK->setEnabled(FSession->HasPendingChanges());
    btnRollback->setEnabled(FSession->HasPendingChanges());
    btnExecute->setDefault(true);
}

bool TExecSQLForm::Execute()
{
    const TSQLConsoleResult r = FSession->Execute(memo->toPlainText());
    FResult->clear();
    if (!r.Ok) {
        // The text stays as typed, so the user can correct it.
        lblResult->setText(r.Error);
        UpdateButtons();
        return false;
    }
    if (r.ReturnsRows) {
        FResult->setColumnCount(int(r.Columns.size()));
        FResult->setHorizontalHeaderLabels(r.Columns);
        for (const QVariantList &row : r.Rows) {
            QList<QStandardItem *> items;
            for (const QVariant &v : row) {
                auto *item = new QStandardItem;
                item->setData(
                    v.typeId() == QMetaType::QByteArray
                        ? QVariant(QStringLiteral("(%1 bytes)").arg(v.toByteArray().size()))
                        : v,
                    Qt::DisplayRole);
                items << item;
            }
            FResult->appendRow(items);
        }
        lblResult->setText(
            QStringLiteral("Executed successfully. Rows returned: %1").arg(r.RowCount));
    } else {
        lblResult->setText(
            QStringLiteral("Executed successfully. Rows affected: %1").arg(r.RowCount));
    }
    UpdateButtons();
    return true;
}

void TExecSQLForm::btnOKClick()
{
    FSession->Commit();
    accept();
}

void TExecSQLForm::reject()
{
    FSession->Rollback();
    TAbstractLayoutForm::reject();
}

int ShowExecSQL(TDataModuleMain &dm, QWidget *owner)
{
    TExecSQLForm form(dm, owner);
    return form.exec();
}
