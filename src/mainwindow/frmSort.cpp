/*
 * Edits a grid's sort order in a two-column table whose rows, top to bottom, are the sort levels.
 * The rows hold combo boxes instead of table items, and those boxes are the state: Levels reads
 * them back and SetLevels rebuilds them. Loading stores the column names before the levels,
 * because each new row copies them into its list. The view's sorting is written only after the
 * dialog is accepted, and the duplicate check can hold that back.
 */
#include "mainwindow/frmSort.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "platform/ui/grid/GridView.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Falls back to the English text when the lookup gives an empty string and also when it gives back
// the key itself, so a raw key such as cSSortDlgAsc does not show up as a caption.
QString lang(const char *key, const char *english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() || text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

QString ascText()
{
    return lang("cSSortDlgAsc", "Ascending");
}

QString descText()
{
    return lang("cSSortDlgDesc", "Descending");
}

} // namespace

TSortForm::TSortForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("SortForm"));
    resize(474, 355);
    auto makeAction = [this](const char *name, const QKeySequence &key, void (TSortForm::*fn)()) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        // This scope covers the form and its children, so the keys reach the action only because
        // it is also added to the form.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
        ConnectGuarded(a, &QAction::triggered, this, fn);
        return a;
    };
    actAddLevel =
        makeAction("actAddLevel", QKeySequence(Qt::Key_Insert), &TSortForm::actAddLevelExecute);
    actDeleteLevel = makeAction("actDeleteLevel", QKeySequence(Qt::Key_Delete),
                                &TSortForm::actDeleteLevelExecute);
    actUp = makeAction("actUp", QKeySequence(Qt::CTRL | Qt::Key_Up), &TSortForm::actUpExecute);
    actDown =
        makeAction("actDown", QKeySequence(Qt::CTRL | Qt::Key_Down), &TSortForm::actDownExecute);
    actUp->setText(QStringLiteral("▲"));
    actDown->setText(QStringLiteral("▼"));

    auto *buttons = new QHBoxLayout;
    for (QAction *a : {actAddLevel, actDeleteLevel}) {
        auto *b = new QToolButton(lgContainer);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    for (QAction *a : {actUp, actDown}) {
        auto *b = new QToolButton(lgContainer);
        b->setDefaultAction(a);
        buttons->addWidget(b);
    }
    lgContainerLayout->addLayout(buttons);
    TLSort = new QTableWidget(0, 2, lgContainer);
    TLSort->setObjectName(QStringLiteral("TLSort"));
    TLSort->verticalHeader()->hide();
    TLSort->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TLSort->horizontalHeader()->setSectionsMovable(false);
    // Row order is the sort priority, so the table must not reorder its rows by itself.
    TLSort->setSortingEnabled(false);
    TLSort->setSelectionBehavior(QAbstractItemView::SelectRows);
    TLSort->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lgContainerLayout->addWidget(TLSort);
    // Both signals are needed: deleting depends on the selected rows, moving on the current row,
    // and either can change without the other.
    connect(TLSort, &QTableWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(TLSort, &QTableWidget::currentCellChanged, this, [this] { UpdateActions(); });
    // The dialog closes only when the check passes; otherwise it stays open with the levels as
    // entered.
    SetOKHandler([this] {
        if (btnOKClick())
            accept();
    });
    UpdateActions();
}

void TSortForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(lang("cSSortDlgCaption", "Sort data"));
    TLSort->setHorizontalHeaderLabels(
        {lang("cSSortDlgColumn", "Column"), lang("cSSortDlgOrder", "Order")});
    actAddLevel->setText(lang("cSSortDlgAddLevel", "Add level"));
    actDeleteLevel->setText(lang("cSSortDlgDeleteLevel", "Delete level(s)"));
    actUp->setToolTip(lang("cSSortDlgMoveUp", "Move selected row up"));
    actDown->setToolTip(lang("cSSortDlgMoveDown", "Move selected row down"));
    // The order lists hold the new language's two texts.
    for (int row = 0; row < TLSort->rowCount(); ++row)
        if (auto *order = qobject_cast<QComboBox *>(TLSort->cellWidget(row, 1))) {
            // The direction is carried over by index because the text is about to change. Levels
            // compares each list's text with the current language's ascending text, so a list left
            // in the old language would read as descending.
            const int index = order->currentIndex();
            order->clear();
            order->addItems({ascText(), descText()});
            order->setCurrentIndex(index);
        }
}

void TSortForm::AddRow(const QString &column, bool ascending)
{
    const int row = TLSort->rowCount();
    TLSort->insertRow(row);
    auto *columnBox = new QComboBox(TLSort);
    // Being editable, the box can show a column name that is missing from FColumns, and Levels
    // reads that name back unchanged.
    columnBox->setEditable(true);
    columnBox->addItems(FColumns);
    columnBox->setCurrentText(column);
    TLSort->setCellWidget(row, 0, columnBox);
    auto *order = new QComboBox(TLSort);
    order->addItems({ascText(), descText()});
    order->setCurrentIndex(ascending ? 0 : 1);
    TLSort->setCellWidget(row, 1, order);
}

QList<TSortLevel> TSortForm::Levels() const
{
    QList<TSortLevel> levels;
    for (int row = 0; row < TLSort->rowCount(); ++row) {
        auto *column = qobject_cast<QComboBox *>(TLSort->cellWidget(row, 0));
        auto *order = qobject_cast<QComboBox *>(TLSort->cellWidget(row, 1));
        // A row without a column box gives an empty name, and one without an order box counts as
        // descending.
        levels << TSortLevel{column ? column->currentText() : QString(),
                             order && order->currentText() == ascText()};
    }
    return levels;
}

void TSortForm::SetLevels(const QList<TSortLevel> &levels)
{
    // Removing the rows also drops their combo boxes, the selection and the current row, so a
    // caller that wants a current row must set it afterwards.
    TLSort->setRowCount(0);
    for (const TSortLevel &level : levels)
        AddRow(level.Column, level.Ascending);
    UpdateActions();
}

void TSortForm::LoadFromCustomGridTableView(const GridView *view)
{
    const TSortSetup setup = LoadSortSetup(*view->controller());
    FColumns = setup.Columns;
    SetLevels(setup.Levels);
}

void TSortForm::ApplySorting(GridView *view)
{
    ApplySortLevels(*view->controller(), Levels());
}

void TSortForm::actAddLevelExecute()
{
    // With no columns loaded, value(0) is an empty string and the level is still added, with a
    // blank column.
    AddRow(FColumns.value(0), true);
    TLSort->setCurrentCell(TLSort->rowCount() - 1, 0);
    if (QWidget *editor = TLSort->cellWidget(TLSort->rowCount() - 1, 0))
        editor->setFocus();
    UpdateActions();
}

void TSortForm::actDeleteLevelExecute()
{
    QList<int> rows;
    for (const QModelIndex &index : TLSort->selectionModel()->selectedRows())
        rows << index.row();
    // Rows go from the bottom up so that a removal does not shift those still to be removed. With
    // rows 1 and 3 selected, removing 1 first would turn 3 into 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : std::as_const(rows))
        TLSort->removeRow(row);
    UpdateActions();
}

void TSortForm::MoveRow(int from, int to)
{
    // The levels are read out, reordered and written back, which rebuilds every combo box instead
    // of moving widgets between cells. Moving row 2 to 1 turns A, B, C into A, C, B. An index
    // outside the list changes nothing.
    QList<TSortLevel> levels = Levels();
    if (from < 0 || to < 0 || from >= levels.size() || to >= levels.size())
        return;
    levels.move(from, to);
    SetLevels(levels);
    // The moved level becomes current again, so repeated presses of the same command keep carrying
    // it along.
    TLSort->setCurrentCell(to, 0);
    UpdateActions();
}

void TSortForm::actUpExecute()
{
    const int row = TLSort->currentRow();
    if (row > 0)
        MoveRow(row, row - 1);
}

void TSortForm::actDownExecute()
{
    const int row = TLSort->currentRow();
    if (row >= 0 && row < TLSort->rowCount() - 1)
        MoveRow(row, row + 1);
}

bool TSortForm::btnOKClick()
{
    if (HasDuplicateColumns(Levels())) {
        MessageBoxByType(this,
                         lang("cSSortDlgDuplicateColumns",
                              "Some columns are sorted more than once. Remove the duplicates "
                              "and try again."),
                         mtWarning, mbOKOnly, mbOK);
        return false;
    }
    return true;
}

void TSortForm::UpdateActions()
{
    // The row is -1 when none is current, which disables both moves. With three rows, row 0 can
    // only go down and row 2 only up. The result also depends on the row count, so methods that
    // add or remove rows call this themselves.
    const int row = TLSort->currentRow();
    actDeleteLevel->setEnabled(TLSort->selectionModel() &&
                               !TLSort->selectionModel()->selectedRows().isEmpty());
    actUp->setEnabled(row > 0);
    actDown->setEnabled(row >= 0 && row < TLSort->rowCount() - 1);
}

bool ExecuteSortDialog(QWidget *owner, GridView *view)
{
    if (!view)
        return false;
    TSortForm form(owner);
    form.FormCreate();
    form.LoadFromCustomGridTableView(view);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.ApplySorting(view);
    return true;
}
