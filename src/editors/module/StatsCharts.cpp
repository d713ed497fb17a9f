// The chart module of the statistics window: Qt Charts behind two C functions (see
// frmStatsChartsModule.h).

#include "editors/frmStatsChartsModule.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFont>
#include <QFontMetrics>
#include <QHorizontalBarSeries>
#include <QHorizontalStackedBarSeries>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// From this many categories on, the category axis makes room for its labels.
constexpr qsizetype kManyCategories = 12;

// Counts are whole: the value axis runs from 0 to a whole multiple of a step of 1, 2 or
// 5 times a power of ten, so that every tick falls on a whole number.
void setWholeRange(QValueAxis *axis, double maximum)
{
    const double top = std::max(1.0, std::ceil(maximum));
    double step = 1;
    for (double power = 1; top / step > 10; power *= 10) {
        for (const double factor : {1.0, 2.0, 5.0}) {
            step = factor * power;
            if (top / step <= 10)
                break;
        }
    }
    const double end = std::ceil(top / step) * step;
    axis->setRange(0, end);
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setTickCount(int(end / step) + 1);
    axis->setMinorTickCount(0);
    axis->setLabelFormat(QStringLiteral("%d"));
}

// Many categories stay legible: long names are shortened, labels under columns turn
// upright and get smaller as their number grows.
QStringList axisLabels(const QStringList &categories, int maxLength)
{
    QStringList labels;
    for (const QString &c : categories) {
        // The middle goes: names that share a beginning keep their different ends.
        const qsizetype head = (maxLength - 1) / 2;
        QString label =
            c.size() > maxLength ? c.left(head) + QChar(0x2026) + c.right(maxLength - 1 - head) : c;
        // A category axis keeps only one of equal labels: shortened ones stay apart.
        if (label != c && (labels.contains(label) || categories.contains(label)))
            label = c;
        labels.append(label);
    }
    return labels;
}

// A category axis along `categoryAlign` and a value axis from 0 beside it, both
// attached to `series`.
void addAxes(QChart *chart, QAbstractSeries *series, const StatsChartData &data,
             Qt::Alignment categoryAlign, Qt::Alignment valueAlign)
{
    const qsizetype n = data.categories.size();
    auto *categories = new QBarCategoryAxis;
    categories->append(n > kManyCategories ? axisLabels(data.categories, 20) : data.categories);
    if (n > kManyCategories) {
        if (categoryAlign == Qt::AlignBottom)
            categories->setLabelsAngle(-90);
        QFont font = categories->labelsFont();
        font.setPixelSize(n > 3 * kManyCategories ? 8 : 10);
        categories->setLabelsFont(font);
    }
    auto *values = new QValueAxis;
    setWholeRange(values, data.valueMax);
    chart->addAxis(categories, categoryAlign);
    chart->addAxis(values, valueAlign);
    series->attachAxis(categories);
    series->attachAxis(values);
}

// A colour per category that stands out from the chart's background: hues a golden
// angle apart, darker on a light background and lighter on a dark one.
QColor categoryColour(qsizetype index, bool dark)
{
    const int hue = int(std::fmod(double(index) * 137.508, 360.0));
    return QColor::fromHsv(hue, dark ? 150 : 200, dark ? 235 : 175);
}

// The width a chart needs so that each category below it has room for its label's line;
// 0 when the window's width does.
int neededWidth(const StatsChartData &data)
{
    const qsizetype n = data.categories.size();
    if (n <= kManyCategories || data.kind == StatsChartKind::Bar ||
        data.kind == StatsChartKind::Pie)
        return 0;
    QFont font;
    font.setPixelSize(n > 3 * kManyCategories ? 8 : 10);
    // The axis gives a label the category's width less its padding on both sides; an
    // upright label needs its line height of that.
    const int line = QFontMetrics(font).height() + 16;
    return int(n + 1) * line + 140;
}

QChart *buildChart(const StatsChartData &data)
{
    const qsizetype count = std::min(data.categories.size(), data.values.size());
    auto *chart = new QChart;
    // The theme first: it resets fonts and brushes set before it.
    chart->setTheme(data.dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setTitle(data.title);
    QFont title = chart->titleFont();
    title.setBold(true);
    title.setPixelSize(std::max(1, data.titlePixelSize));
    chart->setTitleFont(title);
    chart->setAnimationOptions(QChart::NoAnimation);

    switch (data.kind) {
    case StatsChartKind::Pie: {
        auto *pie = new QPieSeries;
        pie->setName(data.seriesName);
        for (qsizetype i = 0; i < count; ++i)
            pie->append(data.categories.at(i), data.values.at(i));
        pie->setLabelsVisible(data.pieLabels);
        chart->addSeries(pie);
        chart->legend()->setAlignment(Qt::AlignRight);
        break;
    }
    case StatsChartKind::Column:
    case StatsChartKind::Bar: {
        const bool horizontal = data.kind == StatsChartKind::Bar;
        QAbstractBarSeries *series = nullptr;
        if (data.colourPerCategory) {
            // A set per category, each with its one value, gives each bar a colour.
            series = horizontal ? static_cast<QAbstractBarSeries *>(new QHorizontalStackedBarSeries)
                                : new QStackedBarSeries;
            for (qsizetype i = 0; i < count; ++i) {
                auto *set = new QBarSet(data.categories.at(i));
                const QColor colour = categoryColour(i, data.dark);
                set->setColor(colour);
                set->setBorderColor(colour);
                for (qsizetype j = 0; j < count; ++j)
                    set->append(j == i ? data.values.at(i) : 0.0);
                series->append(set);
            }
            chart->legend()->hide();
        } else {
            series = horizontal ? static_cast<QAbstractBarSeries *>(new QHorizontalBarSeries)
                                : new QBarSeries;
            auto *set = new QBarSet(data.seriesName);
            for (qsizetype i = 0; i < count; ++i)
                set->append(data.values.at(i));
            series->append(set);
        }
        chart->addSeries(series);
        addAxes(chart, series, data, horizontal ? Qt::AlignLeft : Qt::AlignBottom,
                horizontal ? Qt::AlignBottom : Qt::AlignLeft);
        break;
    }
    case StatsChartKind::Line:
    case StatsChartKind::Area: {
        auto *line = new QLineSeries;
        line->setName(data.seriesName);
        for (qsizetype i = 0; i < count; ++i)
            line->append(double(i), data.values.at(i));
        QAbstractSeries *series = line;
        if (data.kind == StatsChartKind::Area) {
            auto *area = new QAreaSeries(line);
            line->setParent(area); // an area does not own its line
            area->setName(data.seriesName);
            series = area;
        }
        chart->addSeries(series);
        addAxes(chart, series, data, Qt::AlignBottom, Qt::AlignLeft);
        chart->legend()->hide();
        break;
    }
    }
    chart->setBackgroundBrush(data.background);
    chart->setTitleBrush(data.titleColour);
    return chart;
}

} // namespace

extern "C" __attribute__((visibility("default"))) QWidget *zrv_charts_create(int version,
                                                                             QWidget *parent)
{
    if (version != kStatsChartsModuleVersion)
        return nullptr;
    auto *view = new QChartView(parent);
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

extern "C" __attribute__((visibility("default"))) int zrv_charts_show(int version, QWidget *view,
                                                                      const StatsChartData *data)
{
    auto *chartView = qobject_cast<QChartView *>(view);
    if (version != kStatsChartsModuleVersion || !chartView || !data)
        return -1;
    QChart *old = chartView->chart();
    chartView->setChart(buildChart(*data));
    delete old;
    chartView->setMinimumWidth(neededWidth(*data));
    return 1;
}
