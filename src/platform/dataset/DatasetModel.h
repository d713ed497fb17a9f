#pragma once
// Shows a Dataset in item views: one column per field, one row per record.
// Edits made in a view become edit(), setValue() and post() on the dataset.

#include <QAbstractTableModel>
#include <QPointer>

class Dataset;

class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(Dataset *dataset, QObject *parent = nullptr);

    Dataset *dataset() const { return m_dataset; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The last error of an edit made through setData (views cannot take exceptions).
    QString lastError() const { return m_lastError; }

private:
    QPointer<Dataset> m_dataset;
    int m_rows = 0;
    int m_columns = 0;
    QString m_lastError;
};
