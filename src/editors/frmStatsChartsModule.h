#pragma once
// What the statistics window asks of its chart module (zrv_charts): a chart view, and
// the counts to draw in it. Loaded on first use, so that starting the program does not
// load Qt Charts (nor the OpenGL libraries it brings). The module and the program share
// one Qt, so Qt's value types cross the boundary as they are.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// Raised whenever these calls or StatsChartData change, so that a module from another
// build is refused.
constexpr int kStatsChartsModuleVersion = 1;

enum class StatsChartKind : int { Column, Bar, Pie, Line, Area };

// One chart: a count per category.
struct StatsChartData {
    StatsChartKind kind = StatsChartKind::Column;
    QString title; // drawn bold, titlePixelSize high
    int titlePixelSize = 12;
    QString seriesName; // the legend's text for a single series
    QStringList categories;
    QList<double> values; // one per category
    double valueMax = 1;  // the value axis runs from 0 to at least this
    // Columns and bars: a colour (and a set) per category, without a legend;
    // otherwise one set in one colour.
    bool colourPerCategory = true;
    bool pieLabels = true; // labels beside the slices
    bool dark = false;     // the dark theme rather than the light one
    QColor background;
    QColor titleColour;
};

// A new chart view, antialiased and empty, owned by `parent`; nullptr when refused.
using StatsChartCreateFn = QWidget *(*)(int version, QWidget *parent);
// Replaces what `view` (made by the create function) shows with `data`. Returns 1 when
// done, -1 when refused (another version, or not such a view).
using StatsChartShowFn = int (*)(int version, QWidget *view, const StatsChartData *data);
constexpr const char kStatsChartCreateSymbol[] = "zrv_charts_create";
constexpr const char kStatsChartShowSymbol[] = "zrv_charts_show";
