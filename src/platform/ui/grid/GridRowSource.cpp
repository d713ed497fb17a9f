/*
 * Gives the grid one row-and-field interface over rows in memory, a Qt item model, or a dataset
 * reached through its model. Changes are reported by signals sent after the data has changed, so a
 * listener can read the new state at once. The dataset source inherits signals, row count and
 * writing from the model source but takes names, captions and values from the dataset itself.
 * bindCursor() also keeps the dataset's current row and the controller's focused record in step.
 */
#include "platform/ui/grid/GridRowSource.h"

#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/grid/GridController.h"

#include <QAbstractItemModel>

#include <algorithm>

// Refuses the write, so a source is read-only unless it overrides this.
bool GridRowSource::setValue(int, int, const QVariant &)
{
    return false;
}

int GridRowSource::fieldIndex(const QString &name) const
{
    if (name.isEmpty())
        return -1;
    // An exact match anywhere wins over one that differs in case. With the fields ID and Id,
    // asking for Id gives 1, while id gives 0, the first match without regard to case.
    const int n = fieldCount();
    for (int i = 0; i < n; ++i)
        if (fieldName(i) == name)
            return i;
    for (int i = 0; i < n; ++i)
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// m_blobs runs parallel to m_fields, one flag per field, all false until setBlobFields() is
// called.
GridMemoryRowSource::GridMemoryRowSource(const QStringList &fields, QObject *parent)
    : GridRowSource(parent), m_fields(fields), m_blobs(fields.size(), false)
{
}

void GridMemoryRowSource::setBlobFields(const QStringList &names)
{
    // Every flag is assigned anew, so a call replaces the earlier choice instead of adding to it.
    for (int i = 0; i < m_fields.size(); ++i)
        m_blobs[i] = names.contains(m_fields.at(i), Qt::CaseInsensitive);
}

void GridMemoryRowSource::setRows(std::vector<QVariantList> rows)
{
    m_rows = std::move(rows);
    emit reset();
}

void GridMemoryRowSource::appendRow(const QVariantList &row)
{
    insertRow(rowCount(), row);
}

void GridMemoryRowSource::insertRow(int row, const QVariantList &values)
{
    // A row out of range is moved to the nearest end: with 3 rows, -5 inserts at 0 and 10 at 3.
    // The signal carries the corrected row.
    row = std::clamp(row, 0, rowCount());
    m_rows.insert(m_rows.begin() + row, values);
    emit rowsInserted(row, 1);
}

void GridMemoryRowSource::removeRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    m_rows.erase(m_rows.begin() + row);
    emit rowsRemoved(row, 1);
}

void GridMemoryRowSource::setRow(int row, const QVariantList &values)
{
    if (row < 0 || row >= rowCount())
        return;
    m_rows[size_t(row)] = values;
    emit rowChanged(row);
}

QVariant GridMemoryRowSource::value(int row, int field) const
{
    if (row < 0 || row >= rowCount())
        return {};
    // QList::value() gives an invalid QVariant beyond the end, so a row may hold fewer values than
    // there are fields.
    return m_rows[size_t(row)].value(field);
}

bool GridMemoryRowSource::setValue(int row, int field, const QVariant &value)
{
    if (!m_editable || row < 0 || row >= rowCount() || field < 0 || field >= fieldCount())
        return false;
    QVariantList &values = m_rows[size_t(row)];
    // A short row is padded up to the field written: with 2 values, writing field 4 first grows
    // the row to 5.
    while (values.size() <= field)
        values.append(QVariant());
    values[field] = value;
    emit rowChanged(row);
    return true;
}

GridModelRowSource::GridModelRowSource(QAbstractItemModel *model, const QStringList &fieldNames,
                                       QObject *parent)
    : GridRowSource(parent), m_model(model), m_names(fieldNames)
{
    // Without a model nothing is connected, and the accessors report no rows, no fields and empty
    // values.
    if (!model)
        return;
    // Moves and resets renumber rows: the grid reads everything again. Inserts and
    // removals are passed on as they are.
    const auto all = [this] { emit reset(); };
    connect(model, &QAbstractItemModel::modelReset, this, all);
    connect(model, &QAbstractItemModel::layoutChanged, this, all);
    // Only top-level rows are rows of the grid, so changes below a valid parent are ignored. The
    // model's range includes both ends: 2 to 4 means 3 rows.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    emit rowsInserted(first, last - first + 1);
            });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &parent, int first, int last) {
                if (!parent.isValid())
                    emit rowsRemoved(first, last - first + 1);
            });
    connect(model, &QAbstractItemModel::rowsMoved, this, all);
    // Added or removed columns shift the field indexes, which calls for a full reset as well.
    connect(model, &QAbstractItemModel::columnsInserted, this, all);
    connect(model, &QAbstractItemModel::columnsRemoved, this, all);
    // The grid is told about whole rows, so the changed columns are dropped and each row in the
    // inclusive range gets one signal.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    emit rowChanged(row);
            });
}

int GridModelRowSource::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int GridModelRowSource::fieldCount() const
{
    return m_model ? m_model->columnCount() : 0;
}

QString GridModelRowSource::fieldName(int field) const
{
    // The given names apply by position; columns beyond them use their header text as name. A
    // field must not be negative when names were given.
    if (field < m_names.size())
        return m_names.at(field);
    return fieldCaption(field);
}

QString GridModelRowSource::fieldCaption(int field) const
{
    return m_model ? m_model->headerData(field, Qt::Horizontal, Qt::DisplayRole).toString()
                   : QString();
}

QVariant GridModelRowSource::value(int row, int field) const
{
    if (!m_model)
        return {};
    // The edit role asks for the underlying value rather than the text prepared for display.
    return m_model->data(m_model->index(row, field), Qt::EditRole);
}

bool GridModelRowSource::isEditable(int row, int field) const
{
    return m_model && m_model->flags(m_model->index(row, field)).testFlag(Qt::ItemIsEditable);
}

bool GridModelRowSource::setValue(int row, int field, const QVariant &value)
{
    // No signal is sent from here: the grid hears of the change when the model emits dataChanged.
    return m_model && m_model->setData(m_model->index(row, field), value, Qt::EditRole);
}

// No names are passed to the base class, because fieldName() is overridden to ask the dataset.
GridDatasetRowSource::GridDatasetRowSource(DatasetModel *model, QObject *parent)
    : GridModelRowSource(model, {}, parent), m_datasetModel(model)
{
}

QString GridDatasetRowSource::fieldName(int field) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    if (!ds || field < 0 || field >= ds->fieldCount())
        return {};
    return ds->fieldAt(field)->name();
}

QString GridDatasetRowSource::fieldCaption(int field) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    if (!ds || field < 0 || field >= ds->fieldCount())
        return {};
    return ds->fieldAt(field)->displayLabel();
}

bool GridDatasetRowSource::isBlobField(int field) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    return ds && field >= 0 && field < ds->fieldCount() && ds->fieldAt(field)->isBlob();
}

QVariant GridDatasetRowSource::value(int row, int field) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    // The model's cached row count is what views have been told about.
    if (!ds || row < 0 || row >= rowCount() || row >= ds->recordCount() || field < 0 ||
        field >= ds->fieldCount())
        return {};
    // A failed read is logged and shown as an empty value, so one cell cannot throw into the code
    // that reads the grid.
    try {
        return ds->valueAt(row, field);
    } catch (const std::exception &e) {
        qWarning("[Grid] reading a cell: %s", e.what());
        return {};
    }
}

bool GridDatasetRowSource::valueBytes(int row, int field, std::string_view &bytes) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    // The view does not own its characters, so it must not be kept longer than the storage behind
    // it. When the result is false, bytes is not to be used.
    return ds && row >= 0 && row < rowCount() && ds->storedCell(row, field, bytes);
}

bool GridDatasetRowSource::fieldReadableFromAnyThread(int field) const
{
    const Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    // Lazy fields answer no, as do unknown fields and a missing dataset.
    return ds && field >= 0 && field < ds->fieldCount() && !ds->fieldAt(field)->isLazy();
}

QString GridDatasetRowSource::lastError() const
{
    return m_datasetModel ? m_datasetModel->lastError() : QString();
}

void GridDatasetRowSource::bindCursor(GridController *controller)
{
    // The dataset is looked up once, so the binding stays with the one present at this call. Each
    // further call adds another pair of connections.
    Dataset *ds = m_datasetModel ? m_datasetModel->dataset() : nullptr;
    if (!ds || !controller)
        return;
    // The dataset is the connection's context object, so the connection ends with it and the
    // captured pointer is not used afterwards. The controller plays that part in the other
    // direction.
    connect(controller, &GridController::focusChanged, ds, [ds](int, int record) {
        // A negative record leaves the dataset where it is. Comparing the rows here, and again in
        // the handler below, stops the two sides from calling each other once they agree.
        if (record < 0 || !ds->isOpen() || ds->row() == record)
            return;
        try {
            ds->setRow(record);
        } catch (const std::exception &e) {
            // A pending edit that cannot be posted keeps the dataset where it is.
            qWarning("[Grid] moving to the focused row: %s", e.what());
        }
    });
    connect(ds, &Dataset::currentChanged, controller, [controller](int row) {
        if (row >= 0 && controller->focusedRecord() != row)
            controller->setFocusedRecord(row);
    });
}
