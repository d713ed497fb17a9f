/*
 * Shows the controller's laid-out rows as a flat Qt table, one column per visible item that is not
 * grouped. The model keeps just a row count and a list mapping columns to item indexes; values,
 * texts and captions are read from the controller on demand. Controller signals drive it: single
 * steps become row inserts and removals, while a new layout or column list resets the model.
 * Changes that come while holding() is true set stale flags instead, and catchUp() works them off.
 * Edits go straight to the row source.
 */
#include "platform/ui/grid/GridDisplayModel.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"

GridDisplayModel::GridDisplayModel(GridController *controller, QObject *parent)
    : QAbstractTableModel(parent), m_controller(controller)
{
    connect(controller, &GridController::layoutChanged, this, [this] {
        if (holding())
            m_staleRows = true;
        else
            rebuild();
    });
    connect(controller, &GridController::itemsChanged, this, [this] {
        if (holding())
            m_staleColumns = true;
        else
            itemsChanged();
    });
    // A record that is filtered out or inside a collapsed group has row -1 and needs no repaint. A
    // stale model skips this too, since its rebuild makes the views read every value again.
    connect(controller, &GridController::recordChanged, this, [this](int record) {
        const int row = m_controller->rowOfRecord(record);
        if (!m_staleRows && row >= 0 && row < m_rows && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    });
    // Incremental changes, one step at a time: the controller's rows are the state
    // before the step between the two signals. A stale model waits for its rebuild.
    connect(controller, &GridController::rowsAboutToBeRemoved, this, [this](int first, int last) {
        if (m_staleRows)
            return;
        m_stepping = true;
        beginRemoveRows({}, first, last);
    });
    connect(controller, &GridController::rowsRemoved, this, [this](int first, int last) {
        if (m_staleRows)
            return;
        // With first 3 and last 5, three rows go. The count must change between the begin and end
        // calls: views still see the old rows after the first and expect the new count after the
        // second.
        m_rows -= last - first + 1;
        endRemoveRows();
    });
    connect(controller, &GridController::rowsAboutToBeInserted, this, [this](int first, int last) {
        if (m_staleRows)
            return;
        m_stepping = true;
        beginInsertRows({}, first, last);
    });
    connect(controller, &GridController::rowsInserted, this, [this](int first, int last) {
        if (m_staleRows)
            return;
        m_rows += last - first + 1;
        endInsertRows();
    });
    connect(controller, &GridController::rowsChanged, this, [this](int first, int last) {
        if (!m_staleRows && first >= 0 && last < m_rows && !m_columns.isEmpty())
            emit dataChanged(index(first, 0), index(last, int(m_columns.size()) - 1));
    });
    // One change may consist of several removals and insertions, so m_stepping stays set from the
    // first of them until the controller reports the whole change complete.
    connect(controller, &GridController::rowsUpdated, this, [this] { m_stepping = false; });
    rebuild();
}

// The position in the result is the model column. With visible items 3, 0, 5 and item 0 grouped it
// is 3, 5, so column 1 shows item 5.
QList<int> GridDisplayModel::wantedColumns() const
{
    QList<int> columns;
    for (const int i : m_controller->visibleItems())
        if (m_controller->item(i).groupIndex < 0)
            columns.append(i);
    return columns;
}

// A caption or sort change leaves the column list equal, and repainting the header is enough. The
// reset, which makes views drop their state for the model, is kept for a list that really differs.
void GridDisplayModel::itemsChanged()
{
    m_staleColumns = false;
    if (wantedColumns() != m_columns)
        rebuild();
    else if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

void GridDisplayModel::catchUp()
{
    // A rebuild reads the columns again as well and clears both flags, so stale columns need their
    // own handling only when the rows are current.
    if (m_staleRows)
        rebuild();
    else if (m_staleColumns)
        itemsChanged();
}

void GridDisplayModel::rebuild()
{
    m_staleRows = m_staleColumns = false;
    m_stepping = false;
    beginResetModel();
    m_columns = wantedColumns();
    m_rows = m_controller->rowCount();
    endResetModel();
    emit rebuilt();
}

int GridDisplayModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int GridDisplayModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant GridDisplayModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the controller's current count, not m_rows, because rows() is
    // indexed directly below and a stale model may still count more rows than the controller has.
    if (!index.isValid() || index.row() >= m_controller->rowCount() ||
        index.column() >= m_columns.size())
        return {};
    const GridController::DisplayRow &row = m_controller->rows()[size_t(index.row())];
    const int item = m_columns[index.column()];
    // A stale model (its table hidden) may name items that are gone.
    if (item >= m_controller->itemCount())
        return {};
    switch (role) {
    case GroupRole:
        return row.group;
    case RecordRole:
        return row.record;
    case LevelRole:
        return row.level;
    case ItemRole:
        return item;
    case ValueRole:
        return row.record >= 0 ? m_controller->value(row.record, item) : QVariant();
    case Qt::DisplayRole:
        // A group row has one text for its whole width, given in column 0; its other cells stay
        // empty.
        if (row.group >= 0)
            return index.column() == 0 ? m_controller->groupText(row.group) : QString();
        return m_controller->displayText(row.record, item);
    case Qt::EditRole:
        return row.record >= 0 ? m_controller->value(row.record, item) : QVariant();
    case Qt::TextAlignmentRole:
        return row.group >= 0 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                              : QVariant(m_controller->item(item).alignment);
    default:
        return {};
    }
}

// The flags check also guards the code below it: an editable cell has a record and a bound field,
// both at least 0. A refused write reports the source's error through editFailed. A successful one
// emits no dataChanged here; that follows from the controller's signals.
bool GridDisplayModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int record = m_controller->recordOfRow(index.row());
    const int field = m_controller->itemField(m_columns[index.column()]);
    GridRowSource *source = m_controller->source();
    if (!source->setValue(record, field, value)) {
        emit editFailed(source->lastError());
        return false;
    }
    return true;
}

Qt::ItemFlags GridDisplayModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!m_editable || index.column() >= m_columns.size())
        return f;
    const int record = m_controller->recordOfRow(index.row());
    const int item = m_columns[index.column()];
    const int field = m_controller->itemField(item);
    // A group row gives record -1 and an unbound item gives field -1, so neither can be edited.
    // Otherwise the model, the item and the source must all agree, the source deciding per record
    // and field.
    if (record >= 0 && field >= 0 && item < m_controller->itemCount() &&
        m_controller->item(item).editable && m_controller->source()->isEditable(record, field))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant GridDisplayModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size() ||
        m_columns[section] >= m_controller->itemCount())
        return {};
    const GridItem &it = m_controller->item(m_columns[section]);
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return it.caption;
    if (role == ItemRole)
        return m_columns[section];
    return {};
}
