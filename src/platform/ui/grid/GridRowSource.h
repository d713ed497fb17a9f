#pragma once
// Where a grid view's records come from: a table of rows and named fields. The
// grid engine reads values by row and field index and never owns the data.
// QtCore only, so the engine runs and is tested without a display.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <string_view>
#include <vector>

class GridController;

#include <QAbstractItemModel>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"

class GridRowSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual int rowCount() const = 0;
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual QString fieldCaption(int field) const { return fieldName(field); }
    // Pictures and other bytes: never searched, filtered by text or best-fitted.
    virtual bool isBlobField(int /*field*/) const { return false; }
    virtual QVariant value(int row, int field) const = 0;
    // value() may be called from several threads at once while no row changes: the
    // grid then reads large tables on worker threads.
    virtual bool valuesReadableFromAnyThread() const { return false; }
    // The same for the values of one field.
    virtual bool fieldReadableFromAnyThread(int /*field*/) const
    {
        return valuesReadableFromAnyThread();
    }
    // The bytes the source keeps a value as, where it keeps one: values whose bytes are
    // equal are equal, so a grid reading a whole column makes each distinct value's key
    // once and builds no value for the rows that repeat one. False when the value is
    // only to be had from value(). Callable from the threads value() is; the bytes stay
    // valid while no row changes.
    virtual bool valueBytes(int /*row*/, int /*field*/, std::string_view & /*bytes*/) const
    {
        return false;
    }
    virtual bool isEditable(int /*row*/, int /*field*/) const { return false; }
    // False with lastError() set when the value could not be written.
    virtual bool setValue(int row, int field, const QVariant &value);
    virtual QString lastError() const { return {}; }

    // The exact name first, then without regard to case; -1 when missing.
    int fieldIndex(const QString &name) const;

signals:
    // Rows were reordered or replaced: every row index may have changed.
    void reset();
    // Rows [first, first + count) are new; the rows from `first` on moved down.
    void rowsInserted(int first, int count);
    // Rows [first, first + count) are gone; the rows after them moved up.
    void rowsRemoved(int first, int count);
    // Values of one row changed; row indexes stay valid.
    void rowChanged(int row);
};

// Rows held in memory: tests, tools and small lists that have no dataset.
class GridMemoryRowSource : public GridRowSource
{
    Q_OBJECT
public:
    explicit GridMemoryRowSource(const QStringList &fields, QObject *parent = nullptr);

    void setBlobFields(const QStringList &names);
    void setEditable(bool on) { m_editable = on; }
    // Replaces every row; rows shorter than the field list read null at the end.
    void setRows(std::vector<QVariantList> rows);
    void appendRow(const QVariantList &row);
    void insertRow(int row, const QVariantList &values);
    void removeRow(int row);
    // Replaces the values of one row.
    void setRow(int row, const QVariantList &values);

    int rowCount() const override { return int(m_rows.size()); }
    int fieldCount() const override { return int(m_fields.size()); }
    QString fieldName(int field) const override { return m_fields.value(field); }
    bool isBlobField(int field) const override { return m_blobs.value(field, false); }
    QVariant value(int row, int field) const override;
    bool valuesReadableFromAnyThread() const override { return true; }
    bool isEditable(int, int) const override { return m_editable; }
    bool setValue(int row, int field, const QVariant &value) override;

private:
    QStringList m_fields;
    QList<bool> m_blobs;
    std::vector<QVariantList> m_rows;
    bool m_editable = false;
};

// Any table model: the fields are its columns, named by their horizontal header
// text unless names are given; values are read with the edit role.
class GridModelRowSource : public GridRowSource
{
    Q_OBJECT
public:
    explicit GridModelRowSource(QAbstractItemModel *model, const QStringList &fieldNames = {},
                                QObject *parent = nullptr);

    QAbstractItemModel *model() const { return m_model; }
    int rowCount() const override;
    int fieldCount() const override;
    QString fieldName(int field) const override;
    QString fieldCaption(int field) const override;
    QVariant value(int row, int field) const override;
    bool isEditable(int row, int field) const override;
    bool setValue(int row, int field, const QVariant &value) override;

private:
    QPointer<QAbstractItemModel> m_model;
    QStringList m_names;
};

// A dataset shown through its item model: values straight from the dataset's
// rows, captions from its display labels, edits through the model (edit, set,
// post), blob fields read lazily by the dataset when a picture is drawn.
class GridDatasetRowSource : public GridModelRowSource
{
    Q_OBJECT
public:
    explicit GridDatasetRowSource(DatasetModel *model, QObject *parent = nullptr);

    QString fieldName(int field) const override;
    QString fieldCaption(int field) const override;
    bool isBlobField(int field) const override;
    QVariant value(int row, int field) const override;
    bool valueBytes(int row, int field, std::string_view &bytes) const override;
    // Stored and computed values are read from the dataset's rows without changing
    // anything (a computed field sees a const dataset); lazy values fill a cache.
    bool fieldReadableFromAnyThread(int field) const override;
    QString lastError() const override;

    // Ties the dataset's current row to the controller's focused record both ways,
    // as a data-aware view does: focusing a card or row moves the dataset, and a
    // dataset moved by code moves the focus. Several controllers may follow one dataset.
    void bindCursor(GridController *controller);

private:
    QPointer<DatasetModel> m_datasetModel;
};
