// The statistics window on a generated catalogue, offscreen. With
// ZRV_SHOT_DIR set it also saves pictures of itself in a light and a dark theme.

#include "support/CatalogueFixtures.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmStats.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGraphicsTextItem>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>
#include <QtTest>

#include <cmath>
#include <memory>

// Drives the statistics form as a user would, by triggering its actions, and checks that the
// figures, the table and the chart tell the same story. initTestCase builds a catalogue of 300
// generated releases and opens it in dm, which several tests share, while each test creates its
// own form on it. The tests for special data fill small catalogues of their own in m_dir and open
// them through local data modules, so dm keeps its 300 releases. The chart is checked both through
// the form's own counts and through the series and scene items that Qt Charts really holds.
class TestStatsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { dm.reset(); }
    void opensOnArtistWithTotals();
    void statisticsAndSortingFollowTheActions();
    void chartsDrawWhatIsCounted_data();
    void chartsDrawWhatIsCounted();
    void emptyCatalogueShowsNoData();
    void emptyAndCaseVariantsGroupAlike_data();
    void emptyAndCaseVariantsGroupAlike();
    void manyCategoriesStayLegible_data();
    void manyCategoriesStayLegible();
    void pictures();

private:
    QTemporaryDir m_dir;
    // Declared after m_dir because members are destroyed in reverse order: if cleanupTestCase has
    // not run, the data module still goes before the directory that holds its database.
    std::unique_ptr<TDataModuleMain> dm;
    // Adds up the group counts so that a test can compare them with the number of releases in the
    // catalogue; an empty list gives 0.
    qint64 sum(const QList<qint64> &counts)
    {
        qint64 s = 0;
        for (const qint64 n : counts)
            s += n;
        return s;
    }
};

void TestStatsWindow::initTestCase()
{
    // The language comes first because later checks compare with English words such as Empty,
    // Country and days.
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
    ActionIcons::setUseDesktopTheme(false);
    const QString db = m_dir.filePath(QStringLiteral("stats.db"));
    // The empty catalogue has to exist before fillGenerated can put its 300 releases in, and both
    // must be done before ConnectToDB opens the file. The number 300 is repeated in the totals the
    // tests expect, so change them together.
    catfix::makeCurrent(db, catfix::Journal::Rollback);
    catfix::fillGenerated(db, 300);
    dm = std::make_unique<TDataModuleMain>();
    dm->ConnectToDB(db);
    dm->InitLanguage();
    // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs on a
    // data module whose main query is not open.
    QVERIFY(dm->qReleasesMain->isOpen());
}

void TestStatsWindow::opensOnArtistWithTotals()
{
    TStatsForm form(dm.get());
    QCOMPARE(form.CurrentStatistic(), QStringLiteral("actArtist"));
    QCOMPARE(form.ChartType(), TStatChartType::Column);
    QVERIFY(form.StatActions.value(QStringLiteral("actArtist"))->isChecked());
    QVERIFY(form.actClearSorting->isChecked());
    // The artist groups must add up to the 300 releases. A release left out because it has no
    // artist would lower the sum, which is why the Empty category is looked for as well.
    QCOMPARE(sum(form.ChartCounts()), 300);
    QVERIFY(form.ChartCategories().contains(QStringLiteral("Empty")));
    QCOMPARE(form.vgStats->item(0, 0)->text(),
             GetLangString(QStringLiteral("cSStatsReleaseCount")));
    QCOMPARE(form.vgStats->item(0, 1)->text(), QStringLiteral("300"));
    // Rows of this grid are found by position: row 0 is the release count, row 5 an amount of
    // money and row 7 a length of time in days. Moving a row in the form means changing these
    // indexes too.
    QVERIFY(form.vgStats->item(5, 1)->text().startsWith(CurrencySymbol));
    QVERIFY(form.vgStats->item(7, 1)->text().contains(QStringLiteral("days")));
    // Column 1 of the table holds each group's count as text. Its total is worked out separately
    // from the chart's, so a table and a chart that group differently cannot hide behind one
    // shared sum.
    qint64 tableSum = 0;
    for (int r = 0; r < form.GridStatsDBTableView->rowCount(); ++r)
        tableSum += form.GridStatsDBTableView->item(r, 1)->text().toLongLong();
    QCOMPARE(tableSum, 300);
}

void TestStatsWindow::statisticsAndSortingFollowTheActions()
{
    TStatsForm form(dm.get());
    form.StatActions.value(QStringLiteral("actCountry"))->trigger();
    QVERIFY(form.ChartCategories().contains(QStringLiteral("Germany")));
    QCOMPARE(form.GridStatsDBTableView->horizontalHeaderItem(0)->text(), QStringLiteral("Country"));
    form.actSortDesc->trigger();
    const QList<qint64> counts = form.ChartCounts();
    // Reading the list backwards must give rising values, which is the same as falling values read
    // forwards. Counts of 5, 3, 3 become 3, 3, 5 and pass, so equal neighbours are allowed.
    QVERIFY(std::is_sorted(counts.rbegin(), counts.rend()));
    // The rating column is drawn with filled (U+2605) or hollow (U+2606) stars. Either one is
    // accepted, as the test does not fix which rating comes first.
    form.StatActions.value(QStringLiteral("actRating"))->trigger();
    QVERIFY(form.GridStatsDBTableView->item(0, 0)->text().contains(QChar(0x2605)) ||
            form.GridStatsDBTableView->item(0, 0)->text().contains(QChar(0x2606)));
    // ChartActions maps each chart type to its action, so the loop also covers types added later.
    // The rating statistic stays selected, and changing only the type must leave its total at 300.
    for (auto it = form.ChartActions.cbegin(); it != form.ChartActions.cend(); ++it) {
        it.value()->trigger();
        QCOMPARE(form.ChartType(), it.key());
        QCOMPARE(sum(form.ChartCounts()), 300);
    }
}

void TestStatsWindow::chartsDrawWhatIsCounted_data()
{
    QTest::addColumn<QString>("statistic");
    // The two enums travel through the data table as int; the test casts type back to
    // TStatChartType and compares seriesType with the series' own type as a number.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("seriesType");
    QTest::addColumn<bool>("setPerCategory");
    // Media types are few: a coloured set per category. Years are 60: one set.
    const struct {
        const char *name, *statistic;
        TStatChartType type;
        QAbstractSeries::SeriesType series;
        bool setPerCategory;
    } cases[] = {
        {"column, few", "actMediaType", TStatChartType::Column,
         QAbstractSeries::SeriesTypeStackedBar, true},
        {"bar, few", "actMediaType", TStatChartType::Bar,
         QAbstractSeries::SeriesTypeHorizontalStackedBar, true},
        {"column, many", "actReleaseYear", TStatChartType::Column, QAbstractSeries::SeriesTypeBar,
         false},
        {"bar, many", "actReleaseYear", TStatChartType::Bar,
         QAbstractSeries::SeriesTypeHorizontalBar, false},
        {"pie", "actCountry", TStatChartType::Pie, QAbstractSeries::SeriesTypePie, false},
        {"line", "actArtist", TStatChartType::Line, QAbstractSeries::SeriesTypeLine, false},
        {"area", "actArtist", TStatChartType::Area, QAbstractSeries::SeriesTypeArea, false},
    };
    for (const auto &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.statistic) << int(c.type) << int(c.series)
                              << c.setPerCategory;
}

void TestStatsWindow::chartsDrawWhatIsCounted()
{
    QFETCH(QString, statistic);
    QFETCH(int, type);
    QFETCH(int, seriesType);
    QFETCH(bool, setPerCategory);
    TStatsForm form(dm.get());
    form.StatActions.value(statistic)->trigger();
    form.ChartActions.value(TStatChartType(type))->trigger();
    // The form exposes the chart through a more general pointer, so the cast tells whether a real
    // chart view is behind it. Null ends the test here with a readable message instead of a crash
    // on view->chart().
    auto *view = qobject_cast<QChartView *>(form.GridStatsDBChartView);
    QVERIFY2(view, "the chart module did not load");
    QChart *chart = view->chart();
    QCOMPARE(chart->title(), form.StatActions.value(statistic)->text());
    // Exactly one series is required, which also makes constFirst() below valid.
    QCOMPARE(chart->series().size(), 1);
    QAbstractSeries *series = chart->series().constFirst();
    QCOMPARE(int(series->type()), seriesType);

    // What is drawn, category by category, against what the window counted.
    const QStringList categories = form.ChartCategories();
    const QList<qint64> counts = form.ChartCounts();
    QVERIFY(!counts.isEmpty());
    // Collects one value per category, in drawing order, whatever the series type. The three
    // branches only differ in how they get the number out, so a single comparison at the end
    // serves them all.
    QList<double> drawn;
    if (auto *pie = qobject_cast<QPieSeries *>(series)) {
        for (const QPieSlice *slice : pie->slices()) {
            // The size of drawn before the append is the index of the current slice. value() gives
            // an empty string past the end, so a surplus slice fails the comparison instead of
            // reading out of range.
            QCOMPARE(slice->label(), categories.value(drawn.size()));
            drawn << slice->value();
        }
    } else if (auto *bars = qobject_cast<QAbstractBarSeries *>(series)) {
        const QList<QBarSet *> sets = bars->barSets();
        QCOMPARE(sets.size(), setPerCategory ? categories.size() : 1);
        for (int i = 0; i < categories.size(); ++i) {
            double value = 0;
            // Adding the sets at index i suits both layouts. With one set the sum is the bar
            // itself; with a set per category, the sum equals the count only if the other sets add
            // nothing at i. For counts 4 and 2, index 0 must give 4 + 0.
            for (const QBarSet *set : sets)
                value += set->at(i);
            drawn << value;
        }
        if (setPerCategory)
            QCOMPARE(sets.constLast()->label(), categories.constLast());
    } else {
        // An area series has no points of its own; its upper edge is a line series that does. For
        // a plain line the first cast gives null and the series itself is read.
        auto *area = qobject_cast<QAreaSeries *>(series);
        const QXYSeries *line = area ? area->upperSeries() : qobject_cast<QLineSeries *>(series);
        QVERIFY(line);
        for (const QPointF &p : line->points())
            drawn << p.y();
    }
    // The sizes must agree before the loop, since drawn.at(i) is indexed by the length of counts.
    QCOMPARE(drawn.size(), counts.size());
    for (int i = 0; i < counts.size(); ++i)
        QCOMPARE(drawn.at(i), double(counts.at(i)));
}

void TestStatsWindow::emptyCatalogueShowsNoData()
{
    const QString db = m_dir.filePath(QStringLiteral("empty.db"));
    catfix::makeCurrent(db, catfix::Journal::Rollback);
    // The form is given a pointer to this module, so the module is declared first and outlives it.
    // The same order is kept in the other tests that open a catalogue of their own.
    TDataModuleMain empty;
    empty.ConnectToDB(db);
    TStatsForm form(&empty);
    QCOMPARE(form.GridStatsDBTableView->rowCount(), 0);
    QVERIFY(form.ChartCounts().isEmpty());
    QCOMPARE(form.vgStats->item(0, 1)->text(), QStringLiteral("0"));
    // With no releases the count reads 0, but the time in row 7 stays blank instead of showing a
    // length of zero days.
    QCOMPARE(form.vgStats->item(7, 1)->text(), QString());
}

// NULL and empty artists are one "Empty" row, names differing in case one row, in the
// table and in the chart alike, and the chart lists them in the table's order.
void TestStatsWindow::emptyAndCaseVariantsGroupAlike_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("rows");
    // The six releases inserted by the test make these groups: one NULL and two empty artists give
    // Empty 3, ABBA and abba give ABBA 2, and Zed gives 1. Ascending orders by count, so it runs
    // 1, 2, 3.
    QTest::newRow("unsorted") << int(TStatSort::None)
                              << QStringList{QStringLiteral("Empty 3"), QStringLiteral("ABBA 2"),
                                             QStringLiteral("Zed 1")};
    QTest::newRow("ascending") << int(TStatSort::Ascending)
                               << QStringList{QStringLiteral("Zed 1"), QStringLiteral("ABBA 2"),
                                              QStringLiteral("Empty 3")};
}
void TestStatsWindow::emptyAndCaseVariantsGroupAlike()
{
    QFETCH(int, sort);
    QFETCH(QStringList, rows);
    const QString db = m_dir.filePath(QStringLiteral("cases.db"));
    // Both data rows use the same file name in the shared directory. Without the removal the
    // second row would meet the first one's catalogue.
    QFile::remove(db);
    catfix::NewCatalogue(db, catfix::Journal::Rollback)
        .insert(
            QStringLiteral("Releases2"), {QStringLiteral("Artist"), QStringLiteral("ReleaseName")},
            {{QVariant(), "a"}, {"", "b"}, {"ABBA", "c"}, {"Zed", "d"}, {"abba", "e"}, {"", "f"}});
    TDataModuleMain cases;
    cases.ConnectToDB(db);
    TStatsForm form(&cases);
    (sort == int(TStatSort::Ascending) ? form.actSortAsc : form.actClearSorting)->trigger();
    QStringList table;
    for (int r = 0; r < form.GridStatsDBTableView->rowCount(); ++r)
        table << form.GridStatsDBTableView->item(r, 0)->text() + QLatin1Char(' ') +
                     form.GridStatsDBTableView->item(r, 1)->text();
    QCOMPARE(table, rows);
    QStringList chart;
    for (int i = 0; i < form.ChartCategories().size(); ++i)
        chart << form.ChartCategories().at(i) + QLatin1Char(' ') +
                     QString::number(form.ChartCounts().at(i));
    // Equal lengths are checked first because the loop indexes chart by the length of rows.
    QCOMPARE(chart.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) // the chart's group may show the other spelling
        QCOMPARE(chart.at(i).toCaseFolded(), rows.at(i).toCaseFolded());
}

// Forty artists at the window's first size: upright, smaller labels under the columns,
// each drawn whole (the chart scrolls when they need the room), a value axis whose ticks
// are whole numbers, and every column in a colour that stands out from the background in
// a light and a dark theme.
void TestStatsWindow::manyCategoriesStayLegible_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << 3;
    QTest::newRow("dark") << 0;
}

void TestStatsWindow::manyCategoriesStayLegible()
{
    QFETCH(int, theme);
    const QString db = m_dir.filePath(QStringLiteral("many%1.db").arg(theme));
    QList<QVariantList> releases;
    // Artist i gets i % 3 + 1 releases, so the counts run 1, 2, 3, 1, 2, 3 and come to 79 releases
    // for 40 artists. The highest column is 3, which the check on the axis maximum relies on.
    for (int i = 0; i < 40; ++i)
        for (int n = 0; n <= i % 3; ++n)
            releases << QVariantList{
                QStringLiteral("An artist with a rather long name number %1").arg(i), "x"};
    catfix::NewCatalogue(db, catfix::Journal::Rollback)
        .insert(QStringLiteral("Releases2"),
                {QStringLiteral("Artist"), QStringLiteral("ReleaseName")}, releases);
    // The theme is global to the process, so it is put back even when a failed check returns
    // early. The guard is declared before the module and the form and therefore runs after both
    // are gone.
    const int themeBefore = ThemeIndex;
    const auto restore = qScopeGuard([themeBefore] {
        testsupport::setOption(QStringLiteral("ThemeIndex"), themeBefore);
        ApplyTheme(nullptr, ThemeIndex, ColorSchemeAccentIndex);
    });
    // ApplyTheme is handed the global ThemeIndex, so the option has to be set before the call; the
    // guard follows the same order.
    testsupport::setOption(QStringLiteral("ThemeIndex"), theme);
    ApplyTheme(nullptr, ThemeIndex, ColorSchemeAccentIndex);
    TDataModuleMain many;
    many.ConnectToDB(db);
    TStatsForm form(&many);
    form.show();
    // Labels are laid out for the window's actual size, so the scene is only examined once the
    // window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *view = qobject_cast<QChartView *>(form.GridStatsDBChartView);
    QVERIFY2(view, "the chart module did not load");
    const auto categoryAxes = view->chart()->axes(Qt::Horizontal);
    QCOMPARE(categoryAxes.size(), 1);
    auto *categories = qobject_cast<QBarCategoryAxis *>(categoryAxes.first());
    QVERIFY(categories);
    // A bar category axis does not take duplicates. The names share their first 40 characters and
    // are shown with at most 20, so a count of 40 also proves that the shortened labels stay
    // distinct.
    QCOMPARE(categories->count(), 40);
    QCOMPARE(categories->labelsAngle(), -90);
    for (const QString &label : categories->categories())
        QVERIFY2(label.size() <= 20, qPrintable(label));
    // What the chart draws under its columns: every label whole, none cut to an ellipsis.
    QStringList drawn;
    // Axis labels are text items in the chart's scene, and one that lacks room has its text cut
    // there. Searching for the complete string therefore finds only labels that were given enough
    // space. Scene items are not QObjects in general, hence dynamic_cast.
    for (QGraphicsItem *item : view->scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item))
            drawn << text->toPlainText();
    for (const QString &label : categories->categories())
        QVERIFY2(drawn.contains(label), qPrintable(label + QStringLiteral(" is not drawn whole")));
    auto *values = qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).value(0));
    QVERIFY(values);
    QCOMPARE(values->min(), 0.0);
    QVERIFY(values->max() >= 3);
    // The tick count includes both ends, so n ticks make n - 1 steps, and the minimum of 0 makes
    // the maximum the whole range. A maximum of 4 with 5 ticks steps by 1; a maximum of 3 with 5
    // ticks would step by 0.75 and fail.
    const double step = values->max() / (values->tickCount() - 1);
    QCOMPARE(step, std::round(step));
    // Relative luminance contrast of each column against the chart's background.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const QColor background = view->chart()->backgroundBrush().color();
    auto *series = qobject_cast<QAbstractBarSeries *>(view->chart()->series().value(0));
    QVERIFY(series);
    // The count of a bar series is its number of sets, so 40 means that each artist has a set, and
    // thus a colour, to check below.
    QCOMPARE(series->count(), 40);
    for (QBarSet *set : series->barSets()) {
        const double a = luminance(set->color()), b = luminance(background);
        // The lighter colour goes on top, so the ratio is at least 1 in either theme; the 0.05
        // keeps black from dividing by zero. On white, a column of luminance 0.475 gives 1.05 /
        // 0.525 = 2, the limit; on black the limit is 0.05.
        const double contrast = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(contrast >= 2.0, qPrintable(QStringLiteral("%1 on %2: %3")
                                                 .arg(set->color().name(), background.name())
                                                 .arg(contrast)));
    }
}

void TestStatsWindow::pictures()
{
    // The directory must already exist: saving does not create it, and a failed save fails the
    // test.
    const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ZRV_SHOT_DIR not set");
    for (const auto &[name, theme] : {std::pair{"light", 3}, std::pair{"dark", 0}}) {
        testsupport::setOption(QStringLiteral("ThemeIndex"), theme);
        ApplyTheme(nullptr, ThemeIndex, ColorSchemeAccentIndex);
        TStatsForm form(dm.get());
        form.resize(1100, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // qWait keeps the event loop running, so pending layout and painting can take place before
        // the window is grabbed.
        QTest::qWait(300);
        QVERIFY(form.grab().save(QStringLiteral("%1/stats-%2-chart.png").arg(dir, name)));
        form.StatActions.value(QStringLiteral("actMediaType"))->trigger();
        form.ChartActions.value(TStatChartType::Pie)->trigger();
        QTest::qWait(200);
        QVERIFY(form.grab().save(QStringLiteral("%1/stats-%2-pie.png").arg(dir, name)));
        // Switches to the table page. The statistic chosen for the pie is still selected, so this
        // picture lists media types too.
        form.GridStats->setCurrentIndex(1);
        QTest::qWait(200);
        QVERIFY(form.grab().save(QStringLiteral("%1/stats-%2-table.png").arg(dir, name)));
    }
}

QTEST_MAIN(TestStatsWindow)
#include "tst_stats_window.moc"
