/*
 * Lists the releases of two catalogue files side by side and copies or moves the selected ones
 * from one into the other. ShowSplitMergeDB sets the columns, the file filter and the copy tree,
 * then runs the window; FormShow turns those columns into list headers and a sort order.
 * Connecting a side opens its file and fills its list. CopyFrom then hands the selected keys and
 * both connections to the copying code and reads the changed lists again. A bool picks the side
 * throughout, and ActionListUpdate derives what is enabled from the connections, paths and
 * selections.
 */
#include "editors/frmSplitMergeCopyMove.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Holds the key of the row's release on column 0, where GetSelectedIDs reads it back, so no
// visible column has to show it.
constexpr int KeyRole = Qt::UserRole + 1;

// The columns that order rows equal in the sorted column, in their sort positions.
const char *const kSortChain = "zrvSortChain";

// Sorts numbers as numbers; rows equal in the sorted column follow the other sorted
// columns (Artist, then release name).
class ListItem : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // For a descending sort Qt swaps the two operands, so the tie-breaking columns turn round
    // together with the sorted one.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (const int order = compare(other, c); order != 0)
            return order < 0;
        if (!treeWidget())
            return false;
        // With the chain [0, 1] and a sort on column 2, two rows of 1999 are ordered by column 0,
        // then by column 1. The sorted column has been compared already and is skipped.
        for (const QVariant &next : treeWidget()->property(kSortChain).toList()) {
            if (next.toInt() == c)
                continue;
            if (const int order = compare(other, next.toInt()); order != 0)
                return order < 0;
        }
        return false;
    }

private:
    int compare(const QTreeWidgetItem &other, int c) const
    {
        bool a = false, b = false;
        const double x = text(c).toDouble(&a), y = other.text(c).toDouble(&b);
        // Both texts must read as numbers: 9 then comes before 10, where as text 10 would come
        // first. An empty text does not parse and takes the text comparison.
        if (a && b)
            return x < y ? -1 : (y < x ? 1 : 0);
        return text(c).localeAwareCompare(other.text(c));
    }
};

} // namespace

// Builds controls without columns or captions; those come with FormShow and InitLanguage. The
// connections stay closed until ConnectSide opens them.
TSplitMergeCopyMoveForm::TSplitMergeCopyMoveForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("SplitMergeCopyMoveForm"));
    resize(1000, 600);
    ADConnectionLeft = new SqlConnection(QStringLiteral("ConnectionLeft"), this);
    ADConnectionRight = new SqlConnection(QStringLiteral("ConnectionRight"), this);

    auto *row = new QHBoxLayout;
    // Builds one side and stores its controls in the left or right members. Both sides must exist
    // before ActionListUpdate runs, since it reads both lists and both file boxes.
    const auto makeSide = [this](bool left) {
        auto *box = new QGroupBox(lgContainer);
        auto *v = new QVBoxLayout(box);
        auto *fileRow = new QHBoxLayout;
        auto *edit = new QLineEdit(box);
        auto *browse = new QToolButton(box);
        browse->setText(QStringLiteral("\u2026"));
        auto *connectButton = new QToolButton(box);
        auto *action = new QAction(this);
        // The button takes its text and enabled state from the action, so InitLanguage and
        // ActionListUpdate need to change only the action.
        connectButton->setDefaultAction(action);
        fileRow->addWidget(edit, 1);
        fileRow->addWidget(browse);
        fileRow->addWidget(connectButton);
        v->addLayout(fileRow);
        auto *tl = new QTreeWidget(box);
        tl->setRootIsDecorated(false);
        tl->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tl->setSelectionBehavior(QAbstractItemView::SelectRows);
        tl->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tl->setSortingEnabled(true);
        v->addWidget(tl, 1);
        ConnectGuarded(browse, &QToolButton::clicked, this, [this, edit] {
            // A cancelled dialog gives an empty path, and the text already in the box then stays.
            const QString path = SelectDatabaseFile(edit->text());
            if (!path.isEmpty() && QFileInfo::exists(path))
                edit->setText(path);
        });
        ConnectGuarded(action, &QAction::triggered, this, [this, left] { ConnectSide(left); });
        connect(edit, &QLineEdit::textChanged, this, &TSplitMergeCopyMoveForm::ActionListUpdate);
        connect(tl, &QTreeWidget::itemSelectionChanged, this,
                &TSplitMergeCopyMoveForm::ActionListUpdate);
        (left ? lgLeft : lgRight) = box;
        (left ? edtDBLeft : edtDBRight) = edit;
        (left ? TLLeft : TLRight) = tl;
        (left ? actConnectLeft : actConnectRight) = action;
        return box;
    };
    row->addWidget(makeSide(true), 1);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    // The action parameter is a reference to the member pointer, so the call creates the action
    // and stores it in one go. Here left names the side copied from, not the side the arrow points
    // to.
    const auto button = [this, middle](QAction *&action, const QString &arrow, bool left,
                                       bool move) {
        action = new QAction(this);
        auto *b = new QToolButton(lgContainer);
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(90);
        b->setProperty("arrow", arrow);
        middle->addWidget(b);
        ConnectGuarded(action, &QAction::triggered, this,
                       [this, left, move] { CopyFrom(left, move); });
    };
    button(actCopyRight, QStringLiteral("\u2192"), true, false);
    button(actCopyLeft, QStringLiteral("\u2190"), false, false);
    middle->addSpacing(16);
    button(actMoveRight, QStringLiteral("\u2192"), true, true);
    button(actMoveLeft, QStringLiteral("\u2190"), false, true);
    middle->addStretch();
    row->addLayout(middle);
    row->addWidget(makeSide(false), 1);
    lgContainerLayout->addLayout(row, 1);
    btnCancel->hide();

    // Enabling follows the state (a connection does not signal its changes).
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &TSplitMergeCopyMoveForm::ActionListUpdate);
    timer->start(250);
    // The first pass disables copying and moving at once instead of after the first 250 ms.
    ActionListUpdate();
}

// Closes both files while the connection objects still exist; as children of the window they are
// deleted later, by the QObject base.
TSplitMergeCopyMoveForm::~TSplitMergeCopyMoveForm()
{
    ADConnectionLeft->close();
    ADConnectionRight->close();
}

// Also runs after a disconnect, when ConnectSide uses it to bring back the numbered title and the
// Connect text.
void TSplitMergeCopyMoveForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSSMCMDlgCaption")));
    btnOK->setText(GetLangString(QStringLiteral("cSSMCMDlgbtnClose")));
    const QString copy = GetLangString(QStringLiteral("cSSMCMDlgactCopy"));
    const QString move = GetLangString(QStringLiteral("cSSMCMDlgactMove"));
    actCopyRight->setText(copy + QStringLiteral(" \u2192"));
    actCopyLeft->setText(QStringLiteral("\u2190 ") + copy);
    actMoveRight->setText(move + QStringLiteral(" \u2192"));
    actMoveLeft->setText(QStringLiteral("\u2190 ") + move);
    edtDBLeft->setPlaceholderText(GetLangString(QStringLiteral("cSSMCMDlglDatabase")));
    edtDBRight->setPlaceholderText(GetLangString(QStringLiteral("cSSMCMDlglDatabase")));
    for (const bool left : {true, false}) {
        QGroupBox *box = left ? lgLeft : lgRight;
        // An open side keeps its file name as the title. A closed one gets its number: %d becomes
        // 1 on the left and 2 on the right.
        if (!connection(left)->isOpen())
            box->setTitle(GetLangString(QStringLiteral("cSSMCMDlglDatabaseFmt"))
                              .replace(QLatin1String("%d"), QString::number(left ? 1 : 2)));
        (left ? actConnectLeft : actConnectRight)
            ->setText(GetLangString(connection(left)->isOpen()
                                        ? QStringLiteral("cSSMCMDlgDisconnect")
                                        : QStringLiteral("cSSMCMDlgConnect")));
    }
}

// Fields must be filled before this runs. Column i stands for Fields[i], and fillList relies on
// that order when it writes its texts.
void TSplitMergeCopyMoveForm::FormShow()
{
    for (QTreeWidget *tl : {TLLeft, TLRight}) {
        tl->clear();
        QStringList headers;
        for (const TSMCVField &f : std::as_const(Fields))
            headers.append(f.FieldDisplayName);
        tl->setColumnCount(int(headers.size()));
        tl->setHeaderLabels(headers);
        QList<std::pair<int, int>> sorted; // sort position, column
        for (int i = 0; i < Fields.size(); ++i) {
            tl->setColumnHidden(i, !Fields.at(i).Visible);
            if (Fields.at(i).SortIndex >= 0)
                sorted.append({Fields.at(i).SortIndex, i});
        }
        // Pairs compare by sort position first, so column 0 at position 0 and column 1 at position
        // 1 give the chain [0, 1]. A field with SortIndex -1 is not in the chain and orders rows
        // only when the user sorts by its header.
        std::sort(sorted.begin(), sorted.end());
        QVariantList chain;
        for (const auto &[position, column] : std::as_const(sorted))
            chain.append(column);
        tl->setProperty(kSortChain, chain);
        if (!sorted.isEmpty())
            tl->sortByColumn(sorted.first().second, Qt::AscendingOrder);
        tl->header()->setSectionResizeMode(QHeaderView::Interactive);
        tl->header()->resizeSection(0, 200);
    }
}

QString TSplitMergeCopyMoveForm::SelectDatabaseFile(const QString &current)
{
    QStringList filters;
    // The filter text alternates captions and patterns, and only the captions are passed on,
    // because Qt reads the patterns from their brackets. Four parts give i = 0 and 2, so two
    // filters; a last part without a partner is skipped.
    const QStringList parts = DBFileFilter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters.append(parts.at(i));
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(DBFileDefaultExtension);
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Toggles on the state of the connection: a call on an open side closes it, whatever its file box
// says by then.
bool TSplitMergeCopyMoveForm::ConnectSide(bool left)
{
    SqlConnection *c = connection(left);
    if (c->isOpen()) {
        c->close();
        list(left)->clear();
        InitLanguage();
        ActionListUpdate();
        return true;
    }
    const QString path = fileBox(left)->text().trimmed();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    try {
        OpenSideConnection(*c, path);
        fillList(left);
    } catch (const DatasetError &e) {
        // Opening and listing count as one step: when the list query fails, the file just opened
        // is closed again, so the side does not look connected while it has no list.
        c->close();
        MessageBoxByType(this, e.message(), mtError, mbOKOnly, mbOK);
        return false;
    }
    (left ? lgLeft : lgRight)->setTitle(QFileInfo(path).fileName());
    (left ? actConnectLeft : actConnectRight)
        ->setText(GetLangString(QStringLiteral("cSSMCMDlgDisconnect")));
    ActionListUpdate();
    return true;
}

// Throws DatasetError when the query fails; ConnectSide and CopyFrom catch it and show the
// message. Without a copy tree the list is left empty.
void TSplitMergeCopyMoveForm::fillList(bool left)
{
    QTreeWidget *tl = list(left);
    // With sorting off the rows go in as one batch, and turning it on again sorts them once.
    tl->setSortingEnabled(false);
    tl->clear();
    if (!SMCVTable)
        return;
    QStringList names;
    for (const TSMCVField &f : std::as_const(Fields))
        names.append(f.FieldName);
    QSqlQuery q(connection(left)->database());
    q.setForwardOnly(true);
    if (!q.exec(CopyListSql(*SMCVTable, names)))
        throw DatasetError(q.lastError().text());
    QList<QTreeWidgetItem *> items;
    while (q.next()) {
        auto *item = new ListItem;
        // The query returns the key first and the fields after it, so field i is read from i + 1:
        // field 0 comes from result column 1.
        item->setData(0, KeyRole, q.value(0).toLongLong());
        for (int i = 0; i < names.size(); ++i)
            item->setText(i, q.value(i + 1).toString());
        items.append(item);
    }
    tl->addTopLevelItems(items);
    tl->setSortingEnabled(true);
}

bool TSplitMergeCopyMoveForm::IsReady(bool left) const
{
    return connection(left)->isOpen();
}

QList<qint64> TSplitMergeCopyMoveForm::GetSelectedIDs(bool left) const
{
    QList<qint64> ids;
    for (const QTreeWidgetItem *item : list(left)->selectedItems())
        ids.append(item->data(0, KeyRole).toLongLong());
    return ids;
}

// Needs both sides connected, a copy tree and at least one selected row; otherwise it returns
// false without a message.
bool TSplitMergeCopyMoveForm::CopyFrom(bool left, bool move)
{
    if (!IsReady(true) || !IsReady(false) || !SMCVTable)
        return false;
    const QList<qint64> ids = GetSelectedIDs(left);
    if (ids.isEmpty())
        return false;
    SqlConnection *source = connection(left);
    SqlConnection *target = connection(!left);
    bool ok = true;
    try {
        if (move)
            MoveReleases(*source, *target, ids, *SMCVTable);
        else
            CopyReleases(*source, *target, ids, *SMCVTable);
    } catch (const DatasetError &e) {
        // The failure is remembered instead of returned at once, because the lists below must be
        // read again either way.
        ok = false;
        MessageBoxByType(this, e.message(), mtError, mbOKOnly, mbOK);
    }
    // A move whose delete failed still copied: both lists are read again.
    try {
        // The receiving side is read again in both cases, the source only after a move, since a
        // copy takes nothing from it. The new rows replace the old ones, so the selection in a
        // list read again is lost.
        fillList(!left);
        if (move)
            fillList(left);
    } catch (const DatasetError &e) {
        MessageBoxByType(this, e.message(), mtError, mbOKOnly, mbOK);
    }
    ActionListUpdate();
    return ok;
}

// Changes nothing but enabled states, so it can run from the timer, on a selection change and
// while a path is being typed.
void TSplitMergeCopyMoveForm::ActionListUpdate()
{
    const bool both = IsReady(true) && IsReady(false);
    const bool leftSel = !TLLeft->selectedItems().isEmpty();
    const bool rightSel = !TLRight->selectedItems().isEmpty();
    actCopyRight->setEnabled(both && leftSel);
    actMoveRight->setEnabled(both && leftSel);
    actCopyLeft->setEnabled(both && rightSel);
    actMoveLeft->setEnabled(both && rightSel);
    for (const bool left : {true, false}) {
        // A connected side can still be disconnected when its path was edited or its file is gone;
        // only connecting needs an existing file.
        const QString path = fileBox(left)->text().trimmed();
        (left ? actConnectLeft : actConnectRight)
            ->setEnabled(IsReady(left) || (!path.isEmpty() && QFileInfo(path).isFile()));
    }
}

void ShowSplitMergeDB(QWidget *owner)
{
    // Declared before the form and so destroyed after it, because the form keeps a plain pointer
    // to the tree.
    std::unique_ptr<TSMCVTable> tree = MakeReleasesCopyTree();
    std::unique_ptr<TSplitMergeCopyMoveForm> form(
        TAbstractLayoutForm::Create<TSplitMergeCopyMoveForm>(owner));
    form->SMCVTable = tree.get();
    form->DBFileDefaultExtension = QStringLiteral("db");
    form->DBFileFilter = QStringLiteral("Database File (*.db)|*.db|All files (*.*)|*.*");
    // The first text of a field goes into the list query, the second into the column header.
    form->Fields = {{QStringLiteral("Artist"),
                     GetLangString(QStringLiteral("cSReleasesFieldArtist")),
                     {},
                     0,
                     true},
                    {QStringLiteral("ReleaseName"),
                     GetLangString(QStringLiteral("cSReleasesFieldReleaseName")),
                     {},
                     1,
                     true},
                    {QStringLiteral("ReleaseYear"),
                     GetLangString(QStringLiteral("cSReleasesFieldReleaseYear")),
                     QStringLiteral("repSimplePositiveNumber"), -1, true}};
    form->exec();
}
