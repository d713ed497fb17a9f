#pragma once
// "Sort data": the multi-level sorting of one grid view, a list of levels each a column
// and a direction. The sort command loads the focused view into it, shows it modally and
// applies the levels on OK.

#include "core/ui/frmAbstractLayoutForm.h"
#include "mainwindow/uSortLevels.h"

class GridController;
class GridView;
class QAction;
class QTableWidget;

class TSortForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TSortForm(QWidget *owner = nullptr);

    void InitLanguage() override;
    void LoadFromCustomGridTableView(const GridView *view);
    void ApplySorting(GridView *view);

    // The levels as the list shows them.
    QList<TSortLevel> Levels() const;
    void SetLevels(const QList<TSortLevel> &levels);
    QStringList ColumnList() const { return FColumns; }

    QAction *actAddLevel = nullptr;
    QAction *actDeleteLevel = nullptr;
    QAction *actUp = nullptr;
    QAction *actDown = nullptr;
    QTableWidget *TLSort = nullptr;

    void actAddLevelExecute();
    void actDeleteLevelExecute();
    void actUpExecute();
    void actDownExecute();
    // False (the warning shown) when a column is sorted more than once.
    bool btnOKClick();

private:
    void AddRow(const QString &column, bool ascending);
    void MoveRow(int from, int to);
    void UpdateActions();

    QStringList FColumns;
};

// The sort command: the dialog for the view, applied on OK. True when applied.
bool ExecuteSortDialog(QWidget *owner, GridView *view);
