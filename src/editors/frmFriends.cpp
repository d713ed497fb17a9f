/*
 * Builds a modal editor that shows the friends dataset twice, as picture cards and as a table, on
 * two tabs. Both views rest on one DatasetModel, the cards through an identity proxy, so a row
 * number from either view is also the dataset's row number. Edits and removals go to the dataset
 * inside a transaction level opened by the constructor. accept posts the pending row and commits
 * that level, reject discards it, and both then refresh the loans if they are open. The two views
 * have separate selections, and the visible tab decides what is removed.
 */
#include "editors/frmFriends.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "editors/frmAddFriend.h"
#include "editors/uDatasetEdits.h"
#include "editors/uEditorWidgets.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>

#include <algorithm>

namespace {

// Cards: the picture as thumbnail, the name as caption and the description below.
class FriendCardsModel : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // A single column makes a card a whole row, so selectedRows() reports selected cards.
    int columnCount(const QModelIndex & = {}) const override { return 1; }
    // Values are read from the dataset by field name. The source must be a DatasetModel, as the
    // cast does not check it.
    QVariant data(const QModelIndex &index, int role) const override
    {
        auto *model = static_cast<DatasetModel *>(sourceModel());
        Dataset *d = model->dataset();
        const int row = mapToSource(index).row();
        if (role == Qt::DisplayRole) {
            const QString name = d->valueAt(row, d->fieldIndex(QStringLiteral("Name"))).toString();
            const QString desc =
                d->valueAt(row, d->fieldIndex(QStringLiteral("Description"))).toString();
            // An empty description adds no line break, and a long one is cut at 160 characters: a
            // text of 200 loses its last 40.
            return desc.isEmpty() ? name : name + QLatin1Char('\n') + desc.left(160);
        }
        if (role == Qt::DecorationRole) {
            QPixmap pixmap;
            const QByteArray bytes =
                d->valueAt(row, d->fieldIndex(QStringLiteral("Picture"))).toByteArray();
            // A picture of 600 by 300 becomes 72 by 36. Empty or undecodable bytes fall through to
            // a transparent square, so a card without a picture keeps the room for one.
            if (!bytes.isEmpty() && pixmap.loadFromData(bytes))
                return pixmap.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPixmap empty(72, 72);
            empty.fill(Qt::transparent);
            return empty;
        }
        return {};
    }
};

} // namespace

TFriendsForm::TFriendsForm(TDataModuleMain &dm, QWidget *owner)
    : TAbstractLayoutForm(owner), FDM(dm)
{
    setObjectName(QStringLiteral("FriendsForm"));
    Dataset *friends = FDM.qFriends;
    FModel = new DatasetModel(friends, this);

    tcViews = new QTabWidget;
    tcViews->setTabPosition(QTabWidget::North);
    cvFriends = new QListView;
    cvFriends->setObjectName(QStringLiteral("cvFriends"));
    auto *cards = new FriendCardsModel(this);
    cards->setSourceModel(FModel);
    cvFriends->setModel(cards);
    cvFriends->setViewMode(QListView::IconMode);
    cvFriends->setFlow(QListView::LeftToRight);
    cvFriends->setWrapping(true);
    cvFriends->setResizeMode(QListView::Adjust);
    cvFriends->setGridSize(QSize(200, 130));
    cvFriends->setIconSize(QSize(72, 72));
    cvFriends->setWordWrap(true);
    cvFriends->setMovement(QListView::Static);
    tvFriends = new QTableView;
    tvFriends->setObjectName(QStringLiteral("tvFriends"));
    tvFriends->setModel(FModel);
    for (int c = 0; c < FModel->columnCount(); ++c) {
        const QString name = friends->fieldAt(c)->name();
        // compare returns 0 on a match, so a column is hidden only when it differs from both
        // names: Name gives 0 and stays, Picture gives non-zero twice and is hidden.
        tvFriends->setColumnHidden(
            c, name.compare(QStringLiteral("Name"), Qt::CaseInsensitive) &&
                   name.compare(QStringLiteral("Description"), Qt::CaseInsensitive));
    }
    tvFriends->horizontalHeader()->setStretchLastSection(true);
    tvFriends->verticalHeader()->hide();
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(cvFriends),
                                    static_cast<QAbstractItemView *>(tvFriends)}) {
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // EditFriend(false) edits the dataset's current row, so the double-clicked row has to
        // become current first.
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
            FDM.qFriends->setRow(index.row());
            RunGuarded(
                QStringLiteral("actEdit"), [this] { EditFriend(false); }, this);
        });
        // setModel gave the view a new selection model, so this connection must come after it.
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { UpdateActions(); });
    }
    tcViews->addTab(cvFriends, QString());
    tcViews->addTab(tvFriends, QString());
    tcViews->setCurrentIndex(0);
    connect(tcViews, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
    lgContainerLayout->addWidget(tcViews);

    actAdd = new QAction(this);
    actAdd->setObjectName(QStringLiteral("actAdd"));
    actAdd->setShortcut(QKeySequence(Qt::Key_Insert));
    actRemove = new QAction(this);
    actRemove->setObjectName(QStringLiteral("actRemove"));
    actRemove->setShortcut(QKeySequence(Qt::Key_Delete));
    addAction(actAdd);
    addAction(actRemove);
    ConnectGuarded(
        actAdd, [this] { EditFriend(true); }, this);
    ConnectGuarded(
        actRemove, [this] { RemoveSelected(); }, this);
    btnAdd = new QPushButton;
    btnRemove = new QPushButton;
    // The buttons trigger the actions, so a click and a shortcut run the same guarded command.
    connect(btnAdd, &QPushButton::clicked, actAdd, &QAction::trigger);
    connect(btnRemove, &QPushButton::clicked, actRemove, &QAction::trigger);
    lgBottomButtons->insertWidget(0, btnAdd);
    lgBottomButtons->insertWidget(1, btnRemove);
    lgBottomButtons->insertStretch(2);

    SetOKHandler([this] { accept(); });
    FTransaction = std::make_unique<TDatasetLevel>(*FDM.ADConnection, FDM.qFriends);
    FormCreate();
    UpdateActions();
    resize(700, 480);
}

// Every way out of the window that is not OK leaves no change behind: the level discards
// itself.
TFriendsForm::~TFriendsForm() = default;

void TFriendsForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSactEditFriends")));
    tcViews->setTabText(0, GetLangString(QStringLiteral("cSCardView")));
    tcViews->setTabText(1, GetLangString(QStringLiteral("cSTableView")));
    actAdd->setText(GetLangString(QStringLiteral("cSAdd")));
    actRemove->setText(GetLangString(QStringLiteral("cSRemove")));
    btnAdd->setText(actAdd->text());
    btnRemove->setText(actRemove->text());
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(cvFriends), static_cast<QAbstractItemView *>(tvFriends)})
        ShowEmptyText(view, GetLangString(QStringLiteral("cSNoDataToDisplay")));
}

void TFriendsForm::UpdateActions()
{
    // The cast relies on each tab page being an item view itself. A tab change must lead here too:
    // with a card selected but no table row, switching to the table disables Remove.
    auto *view = static_cast<QAbstractItemView *>(tcViews->currentWidget());
    actRemove->setEnabled(view && view->selectionModel()->hasSelection());
    btnRemove->setEnabled(actRemove->isEnabled());
}

// A new friend is an appended row that the dialog works on; an existing one is put in edit mode
// first. Only editing needs a current row, so an empty dataset stops that case alone.
void TFriendsForm::EditFriend(bool isNew)
{
    Dataset *friends = FDM.qFriends;
    if (isNew)
        friends->append();
    else if (friends->isEmpty())
        return;
    else
        friends->edit();
    TAddFriendForm dialog(*friends, this);
    dialog.exec();
}

void TFriendsForm::RemoveSelected(bool ask)
{
    // UpdateActions ties the action to the visible view's selection, so its state tells whether
    // there is something to remove.
    if (!actRemove->isEnabled())
        return;
    if (ask && MessageBoxByType(this, GetLangString(QStringLiteral("cSConfirmDelete")),
                                mtConfirmation, mbYesNo, mbNo) != mrYes)
        return;
    auto *view = static_cast<QAbstractItemView *>(tcViews->currentWidget());
    // Row numbers are collected before anything is deleted, since deleting changes the selection
    // being read.
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows << index.row();
    DeleteRows(*FDM.qFriends, rows);
    UpdateActions();
}

void TFriendsForm::accept()
{
    // A row still being edited is posted first, or the commit would not include it.
    TDataModuleMain::PostIfApplicable(FDM.qFriends);
    FTransaction->Commit();
    // Removing a friend removed that friend's loans with it.
    if (FDM.qLoans->isOpen())
        FDM.qLoans->refresh();
    TAbstractLayoutForm::accept();
}

void TFriendsForm::reject()
{
    // The rollback comes before the refresh, so the loans are read without this window's changes.
    FTransaction->Discard();
    if (FDM.qLoans->isOpen())
        FDM.qLoans->refresh();
    TAbstractLayoutForm::reject();
}

int ShowFriendsList(TDataModuleMain &dm, QWidget *owner)
{
    // The form is destroyed as this function returns, so its level has ended before the caller
    // goes on.
    TFriendsForm form(dm, owner);
    return form.exec();
}
