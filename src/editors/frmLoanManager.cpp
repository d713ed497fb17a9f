/*
 * Edits the loans dataset in a grid under a ribbon, with names in place of friend and release ids
 * and a computed status column. Data passes from the dataset through LoansModel and LoansFilter to
 * the table, and edits return the same way, so view rows need mapToSource before they reach the
 * dataset. The changes lie in one transaction level, which SaveAndClose commits and Discard or the
 * destructor undoes. FWasAnyChanges records that there is something to ask about on closing;
 * FClosing records that a command has ended the level and the window may go.
 */
#include "editors/frmLoanManager.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmMain.h"
#include "database/uLoans.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmFriends.h"
#include "editors/uDatasetEdits.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/Field.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"
#include <QSqlQuery>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScopeGuard>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString lang(const char *key)
{
    return GetLangString(QString::fromLatin1(key));
}

using Lookup = QList<std::pair<QVariant, QString>>; // id, text, in list order

// The loans with names for the friend and release ids, and the computed status column.
class LoansModel : public DatasetModel
{
public:
    // The field positions are looked up once here, so the order of the dataset's fields must not
    // change while the model lives.
    LoansModel(Dataset *loans, QObject *parent) : DatasetModel(loans, parent)
    {
        FFriendCol = loans->fieldIndex(QStringLiteral("FriendID"));
        FReleaseCol = loans->fieldIndex(QStringLiteral("ReleaseId"));
        FDueCol = loans->fieldIndex(QStringLiteral("DueDate"));
        FReturnCol = loans->fieldIndex(QStringLiteral("ReturnDate"));
    }
    Lookup Friends, Releases;
    std::function<void(const QString &)> OnRefused;
    std::function<void()> OnEdited;
    // The status column sits just past the dataset's fields: with six fields it is column 6 and
    // columnCount returns 7. The call is qualified because the override already counts the extra
    // column.
    int StatusColumn() const { return DatasetModel::columnCount(); }

    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : DatasetModel::columnCount() + 1;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        Dataset *d = dataset();
        if (index.column() == StatusColumn()) {
            if (role != Qt::DisplayRole)
                return {};
            // Worked out at each read from the return date, the due date and the present time, so
            // it follows an edit of either date without being stored.
            return GetLangString(LoanStatusKey(LoanStatus(d->valueAt(index.row(), FReturnCol),
                                                          d->valueAt(index.row(), FDueCol),
                                                          QDateTime::currentDateTime())));
        }
        if (role == Qt::DisplayRole &&
            (index.column() == FFriendCol || index.column() == FReleaseCol)) {
            // Only the displayed text is replaced. The edit role still goes to the base model,
            // which is where LookupDelegate gets the id.
            const QVariant id = d->valueAt(index.row(), index.column());
            const Lookup &list = index.column() == FFriendCol ? Friends : Releases;
            // Ids are compared as 64-bit integers, so variants of different integer types still
            // match. The null test is needed because a null would convert to 0. A null id, or one
            // with no entry in the list, is returned as it is.
            for (const auto &[key, text] : list)
                if (!id.isNull() && key.toLongLong() == id.toLongLong())
                    return text;
            return id;
        }
        return DatasetModel::data(index, role);
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (index.column() == StatusColumn())
            return false;
        // The base model does the write. A refusal is passed on only when it left a message, and
        // OnEdited runs only after a success.
        const bool ok = DatasetModel::setData(index, value, role);
        if (!ok && !lastError().isEmpty() && OnRefused)
            OnRefused(lastError());
        if (ok && OnEdited)
            OnEdited();
        return ok;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Without the editable flag the view opens no editor here; setData refuses the column as
        // well, for callers that do not look at flags.
        if (index.column() == StatusColumn())
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return DatasetModel::flags(index);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && section == StatusColumn())
            return role == Qt::DisplayRole ? QVariant(lang("cSReleasesFieldStatusId")) : QVariant();
        return DatasetModel::headerData(section, o, role);
    }

private:
    int FFriendCol = -1, FReleaseCol = -1, FDueCol = -1, FReturnCol = -1;
};

// Now is taken once in SetFilter, so a pass over the rows judges them against the same moment. It
// is unset until then, but All returns before reading it.
class LoansFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    TLoanFilter Filter = TLoanFilter::All;
    QDateTime Now;
    void SetFilter(TLoanFilter filter)
    {
        Filter = filter;
        Now = QDateTime::currentDateTime();
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex &) const override
    {
        if (Filter == TLoanFilter::All)
            return true;
        // row counts in the source model, so it indexes the dataset directly. The cast needs the
        // source to be a DatasetModel.
        Dataset *d = static_cast<DatasetModel *>(sourceModel())->dataset();
        return LoanMatchesFilter(Filter,
                                 d->valueAt(row, d->fieldIndex(QStringLiteral("ReturnDate"))),
                                 d->valueAt(row, d->fieldIndex(QStringLiteral("DueDate"))), Now);
    }
};

// A lookup column edited through a combo of the lookup's texts.
class LookupDelegate : public QStyledItemDelegate
{
public:
    // Keeps a pointer to the model's list rather than a copy, so a combo opened after
    // ReloadLookups offers the new entries. The list has to exist for as long as the delegate is
    // used.
    LookupDelegate(const Lookup *items, QObject *parent)
        : QStyledItemDelegate(parent), FItems(items)
    {
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override
    {
        auto *combo = new QComboBox(parent);
        // The id travels as item data beside the text, so two entries with the same text stay
        // distinct.
        for (const auto &[id, text] : *FItems)
            combo->addItem(text, id);
        return combo;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        // findData gives -1 for an id that is not in the list, which leaves the combo without a
        // choice. setModelData then writes nothing unless the user picks an entry.
        combo->setCurrentIndex(combo->findData(index.data(Qt::EditRole)));
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        auto *combo = static_cast<QComboBox *>(editor);
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentData(), Qt::EditRole);
    }

private:
    const Lookup *FItems;
};

// Ends in a separator, so callers append the window's own key name directly.
QString layoutKey()
{
    return AppRegKey + QStringLiteral("\\Layout\\");
}

} // namespace

// The order of the steps matters. The dataset is open before the model looks up its fields, the
// actions exist before the ribbon takes them, and the table has its model before columns are
// hidden or a header state is restored. The transaction level opens once the rest is set up.
TLoanManagerForm::TLoanManagerForm(TDataModuleMain &dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setObjectName(QStringLiteral("LoanManagerForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    Dataset *loans = FDM.qLoans;
    if (!loans->isOpen())
        loans->open();
    auto *model = new LoansModel(loans, this);
    model->OnRefused = [this](const QString &message) {
        // A refusal can arrive while a cell editor is still handing over its value. The zero timer
        // puts the message box off until control is back in the event loop, and message is
        // captured by value because the callback has returned by then.
        QTimer::singleShot(0, this, [this, message] {
            MessageBoxByType(this, message, mtWarning, mbOKOnly, mbOK);
        });
    };
    model->OnEdited = [this] {
        FWasAnyChanges = true;
        UpdateActions();
    };
    FModel = model;
    auto *filter = new LoansFilter(this);
    filter->setSourceModel(FModel);
    FFilter = filter;

    CreateActions();
    CreateRibbon();
    tvLoans = new QTableView;
    tvLoans->setObjectName(QStringLiteral("tvLoans"));
    tvLoans->setModel(FFilter);
    tvLoans->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvLoans->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvLoans->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
    tvLoans->verticalHeader()->hide();
    tvLoans->horizontalHeader()->setStretchLastSection(false);
    // The proxy keeps the columns of its source, so field positions serve as view columns here and
    // for the delegates below.
    tvLoans->setColumnHidden(loans->fieldIndex(QStringLiteral("ID")), true);
    tvLoans->setItemDelegateForColumn(loans->fieldIndex(QStringLiteral("FriendID")),
                                      new LookupDelegate(&model->Friends, this));
    tvLoans->setItemDelegateForColumn(loans->fieldIndex(QStringLiteral("ReleaseId")),
                                      new LookupDelegate(&model->Releases, this));
    tvLoans->horizontalHeader()->setSectionResizeMode(
        loans->fieldIndex(QStringLiteral("ReleaseId")), QHeaderView::Stretch);
    connect(tvLoans->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });
    // The status bar counts the filtered rows, so it has to follow the proxy's signals and not
    // those of the dataset.
    connect(FFilter, &QAbstractItemModel::rowsInserted, this, [this] { UpdateStatus(); });
    connect(FFilter, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateStatus(); });
    connect(FFilter, &QAbstractItemModel::modelReset, this, [this] { UpdateStatus(); });
    connect(FFilter, &QAbstractItemModel::layoutChanged, this, [this] { UpdateStatus(); });
    // Catches an edit as soon as the dataset enters edit mode, before a value is written. The flag
    // is only ever raised here, so leaving edit mode does not clear it.
    connect(loans, &Dataset::stateChanged, this, [this] {
        if (FDM.qLoans->isEditing())
            FWasAnyChanges = true;
        UpdateActions();
    });

    auto *layout = flushColumn(this);
    layout->setSpacing(0);
    layout->addWidget(RibbonControl);
    layout->addWidget(tvLoans, 1);
    auto *status = new QStatusBar;
    StatusItems = new QLabel;
    status->addWidget(StatusItems);
    layout->addWidget(status);

    // The check runs before a post on this dataset, whichever code starts it. The hook hangs on
    // the data module's dataset, not on the window, so its handle is kept for the destructor to
    // remove it.
    FSingleOpenLoanCheck = loans->beforePost.add([](Dataset &d) { CheckSingleOpenLoan(d); });
    ReloadLookups();
    // Comes after the default hiding and sizing of columns, so a saved header state overrides
    // them.
    LoadSettings();
    InitLanguage();
    // Filter "all" is checked at start.
    actShowAllLoans->setChecked(true);
    FTransaction = std::make_unique<TDatasetLevel>(*FDM.ADConnection, FDM.qLoans);
    UpdateStatus();
    UpdateActions();
    resize(980, 600);
}

TLoanManagerForm::~TLoanManagerForm()
{
    // A window closed any other way than Save and close leaves no change behind.
    FTransaction.reset();
    // The dataset belongs to the data module, so a hook left behind would go on running for posts
    // made without this window.
    FDM.qLoans->beforePost.remove(FSingleOpenLoanCheck);
    // The table can still be read here, since child widgets are deleted by the base destructor
    // after this body.
    SaveSettings();
}

void TLoanManagerForm::CreateActions()
{
    // One name serves as object name and icon key. Adding the action to the window makes its
    // shortcut work there even when no button shows the action.
    const auto make = [this](QAction *&action, const char *name, const QKeySequence &key = {}) {
        action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setIcon(ActionIcons::icon(QLatin1String(name)));
        if (!key.isEmpty())
            action->setShortcut(key);
        addAction(action);
    };
    make(actSaveAndClose, "actSaveAndClose", QKeySequence(Qt::CTRL | Qt::Key_S));
    make(actCancel, "actCancel");
    make(actCancelQuiet, "actCancelQuiet");
    make(actAddLoan, "actAddLoan", QKeySequence(Qt::Key_Insert));
    make(actRemoveSelected, "actRemoveSelected", QKeySequence(Qt::Key_Delete));
    make(actEditFriends, "actEditFriends");
    make(actShowAllLoans, "actShowAllLoans", QKeySequence(Qt::SHIFT | Qt::Key_F1));
    make(actShowOnLoan, "actShowOnLoan", QKeySequence(Qt::SHIFT | Qt::Key_F2));
    make(actShowReturnedLoans, "actShowReturnedLoans", QKeySequence(Qt::SHIFT | Qt::Key_F3));
    make(actShowOverdueLoans, "actShowOverdueLoans", QKeySequence(Qt::SHIFT | Qt::Key_F4));
    make(actCustomizeColumns, "actCustomizeColumns", QKeySequence(Qt::Key_F9));
    make(actPrint, "actPrint", QKeySequence(Qt::CTRL | Qt::Key_P));
    make(actQuickPrint, "actQuickPrint");
    make(actPrintPreview, "actPrintPreview", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    make(actHelp, "actHelp", QKeySequence(Qt::Key_F1));

    auto *filters = new QActionGroup(this);
    filters->setExclusive(true);
    // The group is exclusive, so checking one filter unchecks the one before it.
    const QList<std::pair<QAction *, TLoanFilter>> filterActions{
        {actShowAllLoans, TLoanFilter::All},
        {actShowOnLoan, TLoanFilter::OnLoan},
        {actShowReturnedLoans, TLoanFilter::Returned},
        {actShowOverdueLoans, TLoanFilter::Overdue}};
    for (const auto &[action, filter] : filterActions) {
        action->setCheckable(true);
        filters->addAction(action);
        // f holds a copy of the filter: the loop's list is gone when the action runs, and before
        // C++20 a structured binding cannot be captured by name.
        ConnectGuarded(
            action, [this, f = filter] { SetFilter(f); }, this);
    }
    ConnectGuarded(
        actSaveAndClose, [this] { SaveAndClose(); }, this);
    ConnectGuarded(
        actCancel, [this] { Cancel(); }, this);
    ConnectGuarded(
        actCancelQuiet, [this] { Discard(); }, this);
    ConnectGuarded(
        actAddLoan, [this] { AddLoan(); }, this);
    ConnectGuarded(
        actRemoveSelected, [this] { RemoveSelected(); }, this);
    ConnectGuarded(
        actEditFriends,
        [this] {
            // The friends window opens a level of its own on the same connection while this
            // window's level is open. The lookups are read again whichever way it closes, so
            // renamed, added or removed friends show in the grid and the combos.
            ShowFriendsList(FDM, this);
            ReloadLookups();
        },
        this);
    ConnectGuarded(
        actCustomizeColumns,
        [this] {
            QMenu menu(this);
            for (int c = 0; c < FModel->columnCount(); ++c) {
                // The key column stays hidden and is not offered in the menu.
                if (c == FDM.qLoans->fieldIndex(QStringLiteral("ID")))
                    continue;
                QAction *a = menu.addAction(FModel->headerData(c, Qt::Horizontal).toString());
                a->setCheckable(true);
                a->setChecked(!tvLoans->isColumnHidden(c));
                // Connected after setChecked, so setting the initial tick does not count as a
                // toggle.
                ConnectGuarded(a, &QAction::toggled, tvLoans,
                               [this, c](bool on) { tvLoans->setColumnHidden(c, !on); });
            }
            menu.exec(QCursor::pos());
        },
        this);
    ConnectGuarded(
        actPrint, [this] { Print(0); }, this);
    ConnectGuarded(
        actQuickPrint, [this] { Print(1); }, this);
    ConnectGuarded(
        actPrintPreview, [this] { Print(2); }, this);
    ConnectGuarded(
        actHelp, [this] { ShowHelpTopic(this, GetHelpFileName(), QStringLiteral("loan-manager")); },
        this);
}

// Captions are left empty here and filled by InitLanguage, which finds the bars by these object
// names. The actions are taken as they are, so CreateActions must have run.
void TLoanManagerForm::CreateRibbon()
{
    RibbonControl = TdxRibbonHelper::CreateWindowRibbon(this, actHelp);
    Ribbon &r = *RibbonControl;
    RibbonTab *tab = r.addTab(QStringLiteral("rtLoanManager"), QString());
    RibbonGroup *g = tab->addGroup(r.addBar(QStringLiteral("BarActions"), QString()));
    g->addLargeButton(actSaveAndClose);
    g->addLargeButton(actCancel);
    g->addSeparator();
    g->addLargeButton(actAddLoan);
    g->addLargeButton(actRemoveSelected);
    g->addLargeButton(actEditFriends);
    g = tab->addGroup(r.addBar(QStringLiteral("BarFilter"), QString()));
    g->addSmallButton(actShowAllLoans);
    g->addSmallButton(actShowOnLoan);
    g->addSmallButton(actShowReturnedLoans);
    g->addSmallButton(actShowOverdueLoans);
    g = tab->addGroup(r.addBar(QStringLiteral("BarCustomizeAndPrint"), QString()));
    g->addLargeButton(actCustomizeColumns);
    g->addLargeButton(actPrint);
    g->addSmallButton(actQuickPrint);
    g->addSmallButton(actPrintPreview);
    r.endUpdate();
}

void TLoanManagerForm::InitLanguage()
{
    setWindowTitle(lang("cSactLoanManager"));
    RibbonControl->tabs().first()->setCaption(lang("cSactLoanManager"));
    const QList<std::pair<QString, const char *>> bars{
        {QStringLiteral("BarActions"), "cSBarActions"},
        {QStringLiteral("BarFilter"), "cSBarFilter"},
        {QStringLiteral("BarCustomizeAndPrint"), "cSBarCustomizeAndPrint"}};
    // Bars are matched by object name, so the names in the list must equal those given in
    // CreateRibbon; a bar without a match keeps the caption it has.
    for (RibbonBar *bar : RibbonControl->bars())
        for (const auto &[name, key] : bars)
            if (bar->objectName() == name)
                bar->caption = lang(key);
    const QList<std::pair<QAction *, const char *>> captions{
        {actSaveAndClose, "cSactSaveAndClose"},
        {actCancel, "cSbtnCancel"},
        {actAddLoan, "cSAddLoan"},
        {actRemoveSelected, "cSactRemoveSelected"},
        {actEditFriends, "cSactEditFriends"},
        {actShowAllLoans, "cSShowAllLoans"},
        {actShowOnLoan, "cSShowOnLoan"},
        {actShowReturnedLoans, "cSShowReturned"},
        {actShowOverdueLoans, "cSShowOverdue"},
        {actCustomizeColumns, "cSactCustomizeColumns"},
        {actPrint, "cSactPrint"},
        {actQuickPrint, "cSactQuickPrint"},
        {actPrintPreview, "cSactPrintPreview"}};
    for (const auto &[action, key] : captions)
        action->setText(lang(key));
    actHelp->setText(QStringLiteral("Help"));
    TdxRibbonHelper::SyncGroupCaptions(*RibbonControl);
    Dataset *loans = FDM.qLoans;
    // The view is not handed new header texts. This signal makes it ask headerData for them again,
    // now in the current language.
    for (int c = 0; c < loans->fieldCount(); ++c)
        FModel->headerDataChanged(Qt::Horizontal, c, c);
    UpdateStatus();
}

// Refills both lists in place, because the model and the delegates read these same objects. The
// friends dataset is opened if needed and read by row number, without moving its current row.
void TLoanManagerForm::ReloadLookups()
{
    auto *model = static_cast<LoansModel *>(FModel);
    model->Friends.clear();
    Dataset *friends = FDM.qFriends;
    if (!friends->isOpen())
        friends->open();
    for (int r = 0; r < friends->recordCount(); ++r)
        model->Friends.append(
            {friends->valueAt(r, friends->fieldIndex(QStringLiteral("ID"))),
             friends->valueAt(r, friends->fieldIndex(QStringLiteral("Name"))).toString()});
    // Sorted by the locale's rules, as the combo offers the friends in list order.
    std::sort(model->Friends.begin(), model->Friends.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.second, b.second) < 0;
    });
    model->Releases.clear();
    // With Artist "Abc" and ReleaseName "Def" the text is "Abc - Def"; with an empty or null
    // artist it is "Def" alone. IFNULL around the name matters because in SQLite joining a null
    // makes the whole text null.
    QSqlQuery q = FDM.ADConnection->prepare(QStringLiteral(
        "SELECT ID, CASE WHEN IFNULL(Artist, '') = '' THEN IFNULL(ReleaseName, '') ELSE Artist || "
        "' - ' || IFNULL(ReleaseName, '') END AS Release FROM Releases2 ORDER BY Release"));
    FDM.ADConnection->execPrepared(q);
    while (q.next())
        model->Releases.append({q.value(0), q.value(1).toString()});
    // The ids in the loans have not changed, only the texts shown for them, so the view must be
    // told to read the cells again. Without rows the last index would lie at row -1, hence the
    // test.
    if (FModel->rowCount() > 0)
        emit FModel->dataChanged(FModel->index(0, 0),
                                 FModel->index(FModel->rowCount() - 1, FModel->columnCount() - 1));
}

// Also called from code, as by AddLoan, so it checks the matching action itself to keep the ribbon
// in step with the filter.
void TLoanManagerForm::SetFilter(TLoanFilter filter)
{
    static_cast<LoansFilter *>(FFilter)->SetFilter(filter);
    const QList<std::pair<QAction *, TLoanFilter>> actions{
        {actShowAllLoans, TLoanFilter::All},
        {actShowOnLoan, TLoanFilter::OnLoan},
        {actShowReturnedLoans, TLoanFilter::Returned},
        {actShowOverdueLoans, TLoanFilter::Overdue}};
    for (const auto &[action, f] : actions)
        if (f == filter)
            action->setChecked(true);
    UpdateStatus();
}

// Gives the ids of the rows that pass the filter, in rising order whatever their order on screen.
// An empty view gives an empty list.
QList<qint64> TLoanManagerForm::ShownLoanIds() const
{
    QList<qint64> ids;
    Dataset *loans = FDM.qLoans;
    const int idField = loans->fieldIndex(QStringLiteral("ID"));
    for (int r = 0; r < FFilter->rowCount(); ++r)
        ids << loans->valueAt(FFilter->mapToSource(FFilter->index(r, 0)).row(), idField)
                   .toLongLong();
    std::sort(ids.begin(), ids.end());
    return ids;
}

// FWasAnyChanges is raised but not lowered here. Once an edit has begun, Save and Cancel stay
// enabled even after the row is posted, because the change still awaits the commit.
void TLoanManagerForm::UpdateActions()
{
    if (FDM.qLoans->isEditing())
        FWasAnyChanges = true;
    actSaveAndClose->setEnabled(FWasAnyChanges);
    actCancel->setEnabled(FWasAnyChanges);
    actRemoveSelected->setEnabled(tvLoans && tvLoans->selectionModel()->hasSelection());
}

void TLoanManagerForm::UpdateStatus()
{
    // The filter's signals are connected before the label is made, so a call can come too early.
    if (!StatusItems || !FFilter)
        return;
    QString format = lang("cSFmtItems");
    // The language file's "%.0n" is a number with thousands separators and no decimals.
    format.replace(QStringLiteral("%.0n"), QStringLiteral("%1"));
    // A format "%.0n items" has become "%1 items" by now, and 1234 rows then read "1,234 items" in
    // a US English locale.
    StatusItems->setText(format.arg(QLocale().toString(FFilter->rowCount())));
}

int TLoanManagerForm::Ask(const QString &text, unsigned buttons, int defaultButton)
{
    // When OnAsk is set it answers in place of the message box, so it must return the same mr
    // codes that Cancel and closeEvent compare with.
    if (OnAsk)
        return OnAsk(text, buttons, defaultButton);
    return MessageBoxByType(this, text, mtConfirmation, buttons, TMsgDlgBtn(defaultButton));
}

// The pending row is posted first so that the completeness check can see it, and the commit
// follows both. No result is tested, so a step can stop the save only by throwing; FClosing then
// stays false and the window remains open with its level.
void TLoanManagerForm::SaveAndClose()
{
    TDataModuleMain::PostIfApplicable(FDM.qLoans);
    CheckLoansComplete(*FDM.qLoans);
    FTransaction->Commit();
    FWasAnyChanges = false;
    // Set before done, so that a close event or a reject reached from there passes without another
    // question.
    FClosing = true;
    done(QDialog::Accepted);
}

void TLoanManagerForm::Cancel()
{
    // No is the default button, and an answer other than yes leaves the window and its changes as
    // they are.
    if (Ask(lang("cSConfirmCancelChanges"), mbYesNo, mbNo) == mrYes)
        Discard();
}

// Undoes the changes without asking; Cancel and closeEvent put the question first where one is
// due.
void TLoanManagerForm::Discard()
{
    FWasAnyChanges = false;
    FTransaction->Discard();
    FClosing = true;
    done(QDialog::Rejected);
}

// The row is posted at once with only the loan date filled in by this method. CheckLoansComplete
// is not called until SaveAndClose, so the user can fill in the rest after the row has appeared.
void TLoanManagerForm::AddLoan()
{
    FWasAnyChanges = true;
    Dataset *loans = FDM.qLoans;
    loans->append();
    loans->setValue(QStringLiteral("LoanDate"), QDate::currentDate());
    loans->post();
    // The new row must pass the filter to be reached. Under a narrower one it could be left out,
    // and mapFromSource would then give an invalid index with no cell to edit.
    SetFilter(TLoanFilter::All);
    const QModelIndex source =
        FModel->index(loans->row(), loans->fieldIndex(QStringLiteral("FriendID")));
    const QModelIndex shown = FFilter->mapFromSource(source);
    tvLoans->setCurrentIndex(shown);
    tvLoans->edit(shown);
    UpdateActions();
}

void TLoanManagerForm::RemoveSelected()
{
    if (!tvLoans->selectionModel()->hasSelection())
        return;
    FWasAnyChanges = true;
    QList<int> rows;
    // View rows are turned into source rows before anything is deleted. If the filter shows source
    // rows 2, 5 and 9, the second line on screen is row 5 of the dataset.
    for (const QModelIndex &index : tvLoans->selectionModel()->selectedRows())
        rows << FFilter->mapToSource(index).row();
    DeleteRows(*FDM.qLoans, rows);
    UpdateActions();
}

// Turns a request to close into one of the commands. With no change and no row in edit the level
// is discarded in silence; otherwise yes saves, no discards and cancel runs nothing. A save that
// fails leaves FClosing false, so the event is refused and the window stays open.
void TLoanManagerForm::closeEvent(QCloseEvent *event)
{
    if (!FClosing) {
        if (!FWasAnyChanges && !FDM.qLoans->isEditing()) {
            RunGuarded(
                QStringLiteral("actCancelQuiet"), [this] { Discard(); }, this);
        } else {
            const int answer = Ask(lang("cSConfirmSaveChanges"), mbYesNoCancel, mbYes);
            if (answer == mrYes)
                RunGuarded(
                    QStringLiteral("actSaveAndClose"), [this] { SaveAndClose(); }, this);
            else if (answer == mrNo)
                RunGuarded(
                    QStringLiteral("actCancelQuiet"), [this] { Discard(); }, this);
        }
    }
    // Closed only when one of the commands ended the transaction level.
    event->setAccepted(FClosing);
}

// Escape closes the window through the same question as its close button.
void TLoanManagerForm::reject()
{
    // A command has already ended the level, so there is nothing left to ask.
    if (FClosing) {
        QDialog::reject();
        return;
    }
    close();
}

// Mode 1 prints at once on the default printer, 0 shows the print dialog first, and other values
// open the preview, which calls render whenever it needs the pages.
void TLoanManagerForm::Print(int mode)
{
    // The grid as shown, as one table.
    const auto render = [this](QPrinter *printer) {
        // Cell texts come from the filtered model's display role, so the print has names instead
        // of ids and leaves out filtered rows and hidden columns. Escaping makes a name such as
        // "R&B" print as typed instead of being read as HTML.
        QString html = QStringLiteral("<h3>") + windowTitle().toHtmlEscaped() +
                       QStringLiteral("</h3><table border=1 cellspacing=0 cellpadding=3><tr>");
        QList<int> columns;
        for (int c = 0; c < FFilter->columnCount(); ++c)
            if (!tvLoans->isColumnHidden(c))
                columns << c;
        for (int c : columns)
            html += QStringLiteral("<th>") +
                    FFilter->headerData(c, Qt::Horizontal).toString().toHtmlEscaped() +
                    QStringLiteral("</th>");
        html += QStringLiteral("</tr>");
        for (int r = 0; r < FFilter->rowCount(); ++r) {
            html += QStringLiteral("<tr>");
            for (int c : columns)
                html += QStringLiteral("<td>") +
                        FFilter->index(r, c).data().toString().toHtmlEscaped() +
                        QStringLiteral("</td>");
            html += QStringLiteral("</tr>");
        }
        html += QStringLiteral("</table>");
        QTextDocument doc;
        doc.setHtml(html);
        doc.print(printer);
    };
    QPrinter printer;
    if (mode == 1) {
        render(&printer);
    } else if (mode == 0) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted)
            render(&printer);
    } else {
        QPrintPreviewDialog preview(&printer, this);
        connect(&preview, &QPrintPreviewDialog::paintRequested, this, render);
        preview.exec();
    }
}

void TLoanManagerForm::LoadSettings()
{
    // The registry value holds the binary header state as Base64 text. When nothing is stored, the
    // layout set by the constructor stands.
    const QString key = layoutKey() + QStringLiteral("LoanManager");
    const QString state =
        RegistryReadString(HKEY_CURRENT_USER, key, QStringLiteral("Grid"), QString());
    if (!state.isEmpty())
        tvLoans->horizontalHeader()->restoreState(QByteArray::fromBase64(state.toLatin1()));
}

void TLoanManagerForm::SaveSettings()
{
    // With an empty application key the path would start at \Layout, outside a key of the
    // application's own, so nothing is written.
    if (AppRegKey.isEmpty())
        return;
    RegistryWriteString(HKEY_CURRENT_USER, layoutKey() + QStringLiteral("LoanManager"),
                        QStringLiteral("Grid"),
                        QString::fromLatin1(tvLoans->horizontalHeader()->saveState().toBase64()));
}

int ShowLoanManager(TDataModuleMain &dm, QWidget *owner)
{
    // Leaving this scope runs the destructor, which saves the column layout even when the changes
    // were discarded.
    TLoanManagerForm form(dm, owner);
    return form.exec();
}
