#pragma once
// The statistics window: the releases counted by one field at a time as a
// chart and as a table, beside a panel of collection totals. The counting is
// database/uStatistics.

#include "database/uStatistics.h"

#include <QDialog>
#include <QHash>

class QAction;
class QActionGroup;
class QLabel;
class QStatusBar;
class QTableWidget;
class QTabWidget;
class Ribbon;
class RibbonTab;
class TDataModuleMain;

enum class TStatChartType { Column, Bar, Pie, Line, Area };

class TStatsForm : public QDialog
{
    Q_OBJECT

public:
    TStatsForm(TDataModuleMain *dm, QWidget *owner = nullptr);
    ~TStatsForm() override;

    void InitLanguage();
    // Shows the statistic of `action` (one of StatDefs()).
    void ShowStatistic(const QString &action);
    void SetChartType(TStatChartType type);
    void SetSort(TStatSort sort);
    void Print(bool withDialog);
    void PrintPreview();

    QString CurrentStatistic() const { return FCurrent; }
    TStatChartType ChartType() const { return FChartType; }
    // What the chart shows now: its categories' texts and counts.
    QStringList ChartCategories() const { return FCategories; }
    QList<qint64> ChartCounts() const { return FCounts; }

    Ribbon *ribbon = nullptr;
    RibbonTab *rtStats = nullptr;
    RibbonTab *rtPrint = nullptr;
    QTabWidget *GridStats = nullptr;
    // The chart view of the chart module, or a text saying why there is no chart.
    QWidget *GridStatsDBChartView = nullptr;
    QTableWidget *GridStatsDBTableView = nullptr;
    QTableWidget *vgStats = nullptr;
    QStatusBar *StatusBar = nullptr;
    QHash<QString, QAction *> StatActions;
    QHash<TStatChartType, QAction *> ChartActions;
    QAction *actSortAsc = nullptr;
    QAction *actSortDesc = nullptr;
    QAction *actClearSorting = nullptr;
    QAction *actPrint = nullptr;
    QAction *actQuickPrint = nullptr;
    QAction *actPrintPreview = nullptr;
    QAction *actHelp = nullptr;
    QAction *btnShowStatsBy = nullptr;

private:
    QWidget *printedWidget() const;
    TDataModuleMain *FDM;
    QString FCurrent;
    TStatChartType FChartType = TStatChartType::Column;
    TStatSort FSort = TStatSort::None;
    QStringList FCategories;
    QList<qint64> FCounts;
    // The table's groups in its order; the chart follows it.
    QList<TStatGroup> FTableGroups;
    QList<QMenu *> FSubMenus;
    void fillTotals();
    void fillTable();
    void rebuildChart();
    void buildRibbon();
};

// The main window's command: the window for the open catalogue, modal.
void ShowStatistics(QWidget *owner, TDataModuleMain *dm);
