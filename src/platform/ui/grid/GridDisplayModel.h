#pragma once
// The rows a table view shows, as an item model: one column per shown item
// that is not grouped, one row per group row or data row of the controller.

#include <QAbstractTableModel>

#include <functional>

class GridController;

class GridDisplayModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role {
        GroupRole = Qt::UserRole + 1, // group index, -1 on data rows
        RecordRole,                   // source row, -1 on group rows
        LevelRole,
        ItemRole,  // the item of the column
        ValueRole, // the raw value
    };

    explicit GridDisplayModel(GridController *controller, QObject *parent = nullptr);

    // The items shown as columns, in display order.
    const QList<int> &columnItems() const { return m_columns; }
    int columnOfItem(int item) const { return int(m_columns.indexOf(item)); }
    void setEditable(bool on) { m_editable = on; }
    // Between the first step of an incremental change and its end: views that
    // mirror the controller's selection and focus ignore their own meanwhile.
    bool isStepping() const { return m_stepping; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The columns that the items call for now.
    QList<int> wantedColumns() const;
    // Takes the controller's rows and columns again.
    void rebuild();

    // While the hold says so (its table is hidden), changes of the controller only mark
    // the model stale; catchUp() takes them all in one go.
    void setHold(std::function<bool()> hold) { m_hold = std::move(hold); }
    bool isStale() const { return m_staleRows || m_staleColumns; }
    void catchUp();

signals:
    void editFailed(const QString &message);
    void rebuilt();

private:
    bool holding() const { return m_hold && m_hold(); }
    void itemsChanged();

    GridController *m_controller;
    std::function<bool()> m_hold;
    bool m_staleRows = false;    // a rebuild is owed
    bool m_staleColumns = false; // the items changed since the columns were taken
    QList<int> m_columns;
    int m_rows = 0;
    bool m_editable = false;
    bool m_stepping = false;
};
