/*
 * Turns a dataset's change signals into the begin and end calls Qt views rely on, and answers the
 * views' requests from the dataset. The "about to" signals open a change; the matching later
 * signals adjust the cached counts and then close it. Values and labels are not cached, so reads
 * go straight through to the dataset. Edits travel the other way through setData, which turns a
 * DatasetError into false plus a stored message.
 */
#include "platform/dataset/DatasetModel.h"

#include "platform/dataset/Dataset.h"

DatasetModel::DatasetModel(Dataset *dataset, QObject *parent)
    : QAbstractTableModel(parent), m_dataset(dataset)
{
    // Counts are cached and changed only with the matching signals, so a view
    // never sees rows the dataset added while its controls were disabled.
    const auto sync = [this] {
        m_rows = m_dataset ? m_dataset->recordCount() : 0;
        m_columns = m_dataset ? m_dataset->fieldCount() : 0;
    };
    sync();
    // A reset that changed no row is no reset for views: they keep their
    // rows, selection and scroll position.
    connect(dataset, &Dataset::aboutToReset, this, [this] {
        if (!m_dataset->resetKeepsRows())
            beginResetModel();
    });
    connect(dataset, &Dataset::reset, this, [this, sync] {
        if (m_dataset->resetKeepsRows())
            return;
        // The counts must be fresh before endResetModel(), because views ask for them as soon as
        // it signals.
        sync();
        endResetModel();
    });
    connect(dataset, &Dataset::aboutToInsertRow, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(dataset, &Dataset::rowInserted, this, [this] {
        ++m_rows;
        endInsertRows();
    });
    connect(dataset, &Dataset::aboutToAppendRows, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(dataset, &Dataset::rowsAppended, this, [this](int first, int last) {
        // Both ends are inclusive: first 10 and last 14 add 5 rows.
        m_rows += last - first + 1;
        endInsertRows();
    });
    connect(dataset, &Dataset::aboutToRemoveRow, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(dataset, &Dataset::rowRemoved, this, [this] {
        --m_rows;
        endRemoveRows();
    });
    connect(dataset, &Dataset::labelsChanged, this, [this] {
        if (m_columns > 0)
            emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
    });
    connect(dataset, &Dataset::rowChanged, this, [this](int row) {
        // A row outside the cached count is unknown to the views, so its change is not passed on.
        if (row >= 0 && row < m_rows && m_columns > 0)
            emit dataChanged(index(row, 0), index(row, m_columns - 1));
    });
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // Cells of a table have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    // The live field count is checked rather than m_columns, because fieldAt() is asked about the
    // fields as they are now.
    if (!m_dataset || !index.isValid() || index.column() >= m_dataset->fieldCount())
        return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const Field *f = m_dataset->fieldAt(index.column());
    // Blob bytes are still handed out for EditRole; just the displayed text stays blank.
    if (role == Qt::DisplayRole && f->isBlob())
        return {};
    return m_dataset->valueAt(index.row(), index.column());
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_dataset || !index.isValid() || role != Qt::EditRole)
        return false;
    try {
        // The edit calls take no row and work on the current record, so the dataset must stand on
        // the edited row first.
        if (m_dataset->row() != index.row())
            m_dataset->setRow(index.row());
        m_dataset->edit();
        m_dataset->setValue(index.column(), value);
        m_dataset->post();
    } catch (const DatasetError &e) {
        m_lastError = e.message();
        m_dataset->cancel();
        return false;
    }
    m_lastError.clear();
    return true;
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_dataset && index.isValid() && index.column() < m_dataset->fieldCount()) {
        const Field *field = m_dataset->fieldAt(index.column());
        // A computed field may be editable without being a table column, but the dataset must name
        // an update table either way.
        if (!field->isReadOnly() && (field->isTableColumn() || field->isComputed()) &&
            !m_dataset->updateTable().isEmpty())
            f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_dataset ||
        section >= m_dataset->fieldCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_dataset->fieldAt(section)->displayLabel();
}
