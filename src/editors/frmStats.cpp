/*
 * Shows statistics about the collection in a dialog: a chart and a table of the releases grouped
 * by one property, and a list of totals beside them. Choosing a statistic runs ShowStatistic,
 * which fills the table from an SQL query and then rebuilds the chart from the open releases
 * dataset in the table's order, so the table has to come first. Changing the sort repeats both
 * steps; changing the chart type redraws only the chart. The chart is drawn by a library loaded at
 * run time, and without it the table and totals still work. The queries belong to the data module,
 * and the destructor closes them.
 */
#include "editors/frmStats.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmMain.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmStatsChartsModule.h"
#include "platform/dataset/Dataset.h"
#include "platform/modules/ProgramModule.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Beyond this many categories a chart draws one colour: a set per category
// would cost the square of their number.
constexpr int kColouredCategories = 40;

// A rating of 3 gives three filled and two empty stars. Values outside 0 to 5 are clamped, so 7
// shows five filled stars and neither repeat count can turn negative. A null rating gets the text
// for empty instead of five empty stars.
QString stars(const QVariant &v)
{
    if (v.isNull())
        return GetLangString(QStringLiteral("cSEmpty"));
    const int n = std::clamp(v.toInt(), 0, 5);
    return QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
}

StatsChartKind chartKind(TStatChartType type)
{
    switch (type) {
    case TStatChartType::Bar:
        return StatsChartKind::Bar;
    case TStatChartType::Pie:
        return StatsChartKind::Pie;
    case TStatChartType::Line:
        return StatsChartKind::Line;
    case TStatChartType::Area:
        return StatsChartKind::Area;
    case TStatChartType::Column:
        break;
    }
    // Column leaves the switch and ends here, so a value the switch does not list is drawn as
    // columns too.
    return StatsChartKind::Column;
}

// The order of the symbols is the index used to fetch them: 0 creates the view, 1 shows data in
// it. Changing the order here means changing the callers as well.
const platform::ProgramModule &chartsModule()
{
    return platform::LoadProgramModule(QStringLiteral("libzrv_charts.so"),
                                       {kStatsChartCreateSymbol, kStatsChartShowSymbol});
}

// The chart view of the chart module, or when there is none a short text in its place,
// so that the window still shows its table and totals.
QWidget *createChartView(QWidget *parent)
{
    const platform::ProgramModule &module = chartsModule();
    QString why = module.error;
    // Two failures end in the label: the library or its create function is missing, where the
    // module's own error is the reason, or create returns null for this version number. The reason
    // goes to the log and the tooltip.
    if (const auto create = module.function<StatsChartCreateFn>(0)) {
        if (QWidget *view = create(kStatsChartsModuleVersion, parent))
            return view;
        why = QStringLiteral("the chart module is of another version");
    }
    qWarning("[Stats] charts are unavailable: %s", qUtf8Printable(why));
    auto *label = new QLabel(GetLangString(QStringLiteral("cSStatsChartsUnavailable")), parent);
    label->setObjectName(QStringLiteral("ChartUnavailable"));
    label->setAlignment(Qt::AlignCenter);
    label->setToolTip(why);
    return label;
}

} // namespace

// Works without a data module or a connection: the window then opens with captions but no figures.
// The ribbon must be built before InitLanguage, which sets texts on its actions.
TStatsForm::TStatsForm(TDataModuleMain *dm, QWidget *owner) : QDialog(owner), FDM(dm)
{
    setObjectName(QStringLiteral("StatsForm"));
    resize(853, 608);
    setMinimumSize(578, 429);
    auto *layout = flushColumn(this);
    layout->setSpacing(0);
    ribbon = new Ribbon(this);
    ribbon->applicationButton()->hide();
    layout->addWidget(ribbon);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    GridStats = new QTabWidget(splitter);
    // A chart of many categories is wider than the window: its labels keep their room
    // and the chart scrolls.
    auto *chartScroll = new QScrollArea(GridStats);
    chartScroll->setObjectName(QStringLiteral("sbChartView"));
    // Lets the chart fill the tab when there is room, while its minimum size makes the area scroll
    // when there is not.
    chartScroll->setWidgetResizable(true);
    chartScroll->setFrameShape(QFrame::NoFrame);
    // This is either the chart view or the label that replaces it, so the rest of the class treats
    // it as a plain widget.
    GridStatsDBChartView = createChartView(chartScroll);
    chartScroll->setWidget(GridStatsDBChartView);
    GridStatsDBTableView = new QTableWidget(GridStats);
    GridStatsDBTableView->setColumnCount(2);
    GridStatsDBTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridStatsDBTableView->verticalHeader()->hide();
    GridStatsDBTableView->setColumnWidth(0, 299);
    GridStatsDBTableView->setColumnWidth(1, 103);
    GridStats->addTab(chartScroll, QString());
    GridStats->addTab(GridStatsDBTableView, QString());
    vgStats = new QTableWidget(splitter);
    vgStats->setColumnCount(2);
    vgStats->horizontalHeader()->hide();
    vgStats->verticalHeader()->hide();
    vgStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vgStats->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    vgStats->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    vgStats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    vgStats->setWordWrap(false);
    splitter->addWidget(GridStats);
    splitter->addWidget(vgStats);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({620, 300});
    layout->addWidget(splitter, 1);
    StatusBar = new QStatusBar(this);
    layout->addWidget(StatusBar);

    buildRibbon();
    TdxRibbonHelper::ApplyColorScheme(*ribbon, ThemeIndex, ColorSchemeAccentIndex);
    ApplyCustomPageControlStyle(GridStats);

    // The totals are queried once, here. Later calls of fillTotals format the same row again, so
    // changes made to the collection while the window is open do not appear in them.
    if (FDM && FDM->qStats && FDM->IsConnected())
        FDM->qStats->open();
    fillTotals();
    // No statistic is chosen yet, so this call sets only the texts and the totals. The next line
    // then fills the table and the chart for the first time.
    InitLanguage();
    ShowStatistic(QStringLiteral("actArtist"));
    ribbon->setCurrentTab(rtStats);
}

// Both queries belong to the data module and outlive the window, so they are closed here and do
// not keep their results open.
TStatsForm::~TStatsForm()
{
    if (FDM) {
        if (FDM->qRunQuery)
            FDM->qRunQuery->close();
        if (FDM->qStats)
            FDM->qStats->close();
    }
}

// Creates the actions without texts. Their object names tie them to the statistics, and
// InitLanguage gives them their captions.
void TStatsForm::buildRibbon()
{
    rtStats = ribbon->addTab(QStringLiteral("rtStats"), QString());
    rtPrint = ribbon->addTab(QStringLiteral("rtPrint"), QString());
    // The bars are created in the order statistics, chart type, print; InitLanguage finds them by
    // the positions 0, 1 and 2.
    RibbonGroup *gStats = rtStats->addGroup(ribbon->addBar(QStringLiteral("BarStats"), QString()));
    RibbonGroup *gChart =
        rtStats->addGroup(ribbon->addBar(QStringLiteral("BarChartType"), QString()));
    RibbonGroup *gPrint = rtPrint->addGroup(ribbon->addBar(QStringLiteral("BarPrint"), QString()));

    // The group is exclusive, so checking one statistic clears the mark on the one shown before,
    // also across the submenus.
    auto *statGroup = new QActionGroup(this);
    for (const TStatDef &def : StatDefs()) {
        auto *a = new QAction(this);
        a->setObjectName(def.Action);
        a->setCheckable(true);
        statGroup->addAction(a);
        // The name is copied into the handler, which therefore does not depend on the loop
        // variable.
        ConnectGuarded(a, &QAction::triggered, this,
                       [this, name = def.Action] { ShowStatistic(name); });
        StatActions.insert(def.Action, a);
    }
    auto *menu = new QMenu(this);
    // These names fix the order in the menu and must match the Action of a statistic; the lookup
    // gives a null pointer for a name that is not in StatActions.
    for (const char *n : {"actArtist", "actReleaseYear", "actMediaType", "actLabel", "actStatus",
                          "actRating", "actCondition", "actCountry", "actGenre", "actLocation",
                          "actDataProvider", "actPurchaseStore"})
        menu->addAction(StatActions.value(QLatin1String(n)));
    const auto sub = [&](const char *key, std::initializer_list<const char *> names) {
        QMenu *m = menu->addMenu(QString());
        // The object name of a submenu doubles as its language key, which lets InitLanguage set
        // the titles in a plain loop over FSubMenus.
        m->setObjectName(QLatin1String(key));
        for (const char *n : names)
            m->addAction(StatActions.value(QLatin1String(n)));
        FSubMenus.append(m);
    };
    sub("cSgbClassicMusic",
        {"actComposer", "actComposition", "actConductor", "actOrchestra", "actChorus"});
    sub("cSgbPurchaseInfo", {"actPrice", "actDatePurchased"});
    sub("cSMore", {"actChannels", "actSpars"});
    btnShowStatsBy = new QAction(this);
    btnShowStatsBy->setObjectName(QStringLiteral("actShowStats"));
    gStats->addSplitButton(btnShowStatsBy, menu);
    ConnectGuarded(btnShowStatsBy, &QAction::triggered, this,
                   [this] { ribbon->setCurrentTab(rtStats); });

    auto *sortGroup = new QActionGroup(this);
    // The action is a reference to the member pointer, so the call fills actSortDesc, actSortAsc
    // or actClearSorting.
    const auto sortAction = [&](QAction *&a, const char *name, TStatSort sort) {
        a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        sortGroup->addAction(a);
        ConnectGuarded(a, &QAction::triggered, this, [this, sort] { SetSort(sort); });
        gStats->addSmallButton(a);
    };
    sortAction(actSortDesc, "actSortDesc", TStatSort::Descending);
    sortAction(actSortAsc, "actSortAsc", TStatSort::Ascending);
    sortAction(actClearSorting, "actClearSorting", TStatSort::None);
    // Checking an action from code does not emit triggered, so SetSort does not run while the
    // ribbon is still being built.
    actClearSorting->setChecked(true);

    auto *chartGroup = new QActionGroup(this);
    const auto chartAction = [&](TStatChartType type, const char *name) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        chartGroup->addAction(a);
        ConnectGuarded(a, &QAction::triggered, this, [this, type] { SetChartType(type); });
        gChart->addLargeButton(a);
        ChartActions.insert(type, a);
    };
    chartAction(TStatChartType::Column, "actChartTypeColumn");
    chartAction(TStatChartType::Bar, "actChartTypeBarDiagram");
    chartAction(TStatChartType::Pie, "actChartTypePie");
    chartAction(TStatChartType::Line, "actChartTypeLine");
    chartAction(TStatChartType::Area, "actChartTypeArea");
    ChartActions.value(TStatChartType::Column)->setChecked(true);

    actPrint = new QAction(this);
    actPrint->setObjectName(QStringLiteral("actPrint"));
    actQuickPrint = new QAction(this);
    actQuickPrint->setObjectName(QStringLiteral("actQuickPrint"));
    actPrintPreview = new QAction(this);
    actPrintPreview->setObjectName(QStringLiteral("actPrintPreview"));
    gPrint->addLargeButton(actPrint);
    gPrint->addLargeButton(actQuickPrint);
    gPrint->addLargeButton(actPrintPreview);
    ConnectGuarded(actPrint, &QAction::triggered, this, [this] { Print(true); });
    ConnectGuarded(actQuickPrint, &QAction::triggered, this, [this] { Print(false); });
    ConnectGuarded(actPrintPreview, &QAction::triggered, this, &TStatsForm::PrintPreview);

    actHelp = new QAction(this);
    actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // Adding the action to the window makes F1 work, as the action is not on the ribbon.
    addAction(actHelp);
    const auto help = [this] {
        ShowHelpTopic(this, GetHelpFileName(), QStringLiteral("viewing-collection-statistics"));
    };
    ConnectGuarded(actHelp, &QAction::triggered, this, help);
    ribbon->setHelpButtonVisible(true);
    ConnectGuarded(ribbon, &Ribbon::helpButtonClicked, this, help);
    ActionIcons::assignIcons(this);
}

// Can run again after a language change: besides the captions it rebuilds the totals, the table
// and the chart, whose texts depend on the language too.
void TStatsForm::InitLanguage()
{
    setLayoutDirection(GetLangString(QStringLiteral("BiDiMode")) == QLatin1String("bdRightToLeft")
                           ? Qt::RightToLeft
                           : layoutDirection());
    const auto L = [](const char *key) { return GetLangString(QLatin1String(key)); };
    setWindowTitle(L("cSactShowStats"));
    rtStats->setCaption(L("cSactShowStats"));
    rtPrint->setCaption(L("cSBarPrint"));
    const QList<RibbonBar *> bars = ribbon->bars();
    // The captions are set by position, so nothing is written unless the three bars of buildRibbon
    // are there.
    if (bars.size() >= 3) {
        bars.at(0)->caption = L("cSactShowStats");
        bars.at(1)->caption = L("cSBarChartType");
        bars.at(2)->caption = L("cSBarPrint");
    }
    TdxRibbonHelper::SyncGroupCaptions(*ribbon);
    btnShowStatsBy->setText(L("cSShowStatsBy"));
    for (const TStatDef &def : StatDefs())
        StatActions.value(def.Action)->setText(GetLangString(def.CaptionKey));
    for (QMenu *m : std::as_const(FSubMenus))
        m->setTitle(GetLangString(m->objectName()));
    ChartActions.value(TStatChartType::Column)->setText(L("cSColumnDiagram"));
    ChartActions.value(TStatChartType::Bar)->setText(L("cSBarDiagram"));
    ChartActions.value(TStatChartType::Pie)->setText(L("cSPieDiagram"));
    ChartActions.value(TStatChartType::Line)->setText(L("cSLineDiagram"));
    ChartActions.value(TStatChartType::Area)->setText(L("cSAreaDiagram"));
    actSortAsc->setText(L("cSactSortAsc"));
    actSortDesc->setText(L("cSactSortDesc"));
    actClearSorting->setText(L("cSactClearSorting"));
    actPrint->setText(L("cSactPrint"));
    actQuickPrint->setText(L("cSactQuickPrint"));
    actPrintPreview->setText(L("cSactPrintPreview"));
    GridStats->setTabText(0, L("cSChartView"));
    GridStats->setTabText(1, L("cSTableView"));
    fillTotals();
    // Empty only during construction, before the first statistic is chosen; afterwards the one on
    // show is drawn again with its new texts.
    if (!FCurrent.isEmpty())
        ShowStatistic(FCurrent);
}

// An unknown name returns before FCurrent changes, so the statistic on show stays. This keeps
// FCurrent a name that fillTable can look up.
void TStatsForm::ShowStatistic(const QString &action)
{
    const TStatDef *def = FindStatDef(action);
    if (!def)
        return;
    FCurrent = action;
    // setChecked does not emit triggered, so this does not call ShowStatistic again.
    if (QAction *a = StatActions.value(action))
        a->setChecked(true);
    fillTable();
    rebuildChart();
}

// FCurrent must name a known statistic, as the definition is used without a check. The rows are
// removed first, so without a connection the table shows its headers only.
void TStatsForm::fillTable()
{
    const TStatDef *def = FindStatDef(FCurrent);
    GridStatsDBTableView->setRowCount(0);
    GridStatsDBTableView->setHorizontalHeaderLabels(
        {GetLangString(def->CaptionKey), GetLangString(QStringLiteral("cSAmount"))});
    if (!FDM || !FDM->IsConnected())
        return;
    Dataset *q = FDM->qRunQuery;
    // The query object is shared with the data module, so whatever it held is closed before it
    // gets the new SQL.
    q->close();
    q->setSql(StatsTableSQL(*def));
    q->open();
    // NULL and empty texts, and texts that differ in case only, are one group here as in
    // the chart.
    QList<TStatGroup> counted;
    for (int r = 0; r < q->recordCount(); ++r)
        counted.append({q->valueAt(r, 0), q->valueAt(r, 1).toLongLong()});
    // Merging comes before sorting because it adds up counts: groups of 2 and 3 that become one
    // must be sorted as 5.
    FTableGroups = MergeStatGroups(counted);
    SortStatGroups(FTableGroups, FSort);
    const QList<TStatGroup> &rows = FTableGroups;
    GridStatsDBTableView->setRowCount(int(rows.size()));
    // The editor name of the statistic decides the display: stars for ratings, otherwise the group
    // text, which is told whether the value is a country.
    const bool rating = def->Editor == QLatin1String("repRatingControl");
    const bool country = def->Editor == QLatin1String("repCountries");
    for (int r = 0; r < rows.size(); ++r) {
        const QString text =
            rating ? stars(rows.at(r).Value) : StatGroupText(rows.at(r).Value, country);
        GridStatsDBTableView->setItem(r, 0, new QTableWidgetItem(text));
        auto *amount = new QTableWidgetItem(QString::number(rows.at(r).Count));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        GridStatsDBTableView->setItem(r, 1, amount);
    }
    // The empty text removes the message of an earlier statistic that had no rows.
    StatusBar->showMessage(rows.isEmpty() ? GetLangString(QStringLiteral("cSNoDataToDisplay"))
                                          : QString());
}

// Counts the releases dataset itself instead of reusing the numbers of the table, so the two can
// differ when that dataset does not hold the same releases as the query finds.
void TStatsForm::rebuildChart()
{
    const TStatDef *def = FindStatDef(FCurrent);
    FCategories.clear();
    FCounts.clear();
    if (def && FDM && FDM->qReleasesMain && FDM->qReleasesMain->isOpen()) {
        const bool country = def->ChartField == QLatin1String("CountryCode");
        QList<TStatGroup> groups = CountByField(*FDM->qReleasesMain, def->ChartField);
        // Takes the order from FTableGroups, which fillTable has just sorted; run the other way
        // round, the chart would follow the previous statistic or sort.
        OrderStatGroupsLike(groups, FTableGroups);
        for (const TStatGroup &g : std::as_const(groups)) {
            FCategories.append(StatGroupText(g.Value, country));
            FCounts.append(g.Count);
        }
    }
    // Without the chart library there is nothing to draw on, but FCategories and FCounts are
    // filled by now all the same.
    const auto show = chartsModule().function<StatsChartShowFn>(1);
    if (!show)
        return;
    StatsChartData chart;
    chart.kind = chartKind(FChartType);
    chart.title = def ? GetLangString(def->CaptionKey) : QString();
    chart.titlePixelSize = 12;
    chart.seriesName = GetLangString(QStringLiteral("cSReleasesCount"));
    chart.categories = FCategories;
    // Starts at 1 so that the axis keeps a height when there are no groups. Counts of 3, 12 and 7
    // give a maximum of 12.
    qint64 maxCount = 1;
    for (const qint64 n : std::as_const(FCounts)) {
        chart.values.append(double(n));
        maxCount = std::max(maxCount, n);
    }
    chart.valueMax = double(maxCount);
    chart.colourPerCategory = FCategories.size() <= kColouredCategories;
    // Pie labels stop at 20 categories and separate colours at 40, so a pie of 30 is coloured but
    // has no labels.
    chart.pieLabels = FCategories.size() <= 20;
    // The theme is judged by the lightness of the window colour, which runs from 0 to 255; below
    // the middle the chart counts as dark.
    chart.dark = palette().color(QPalette::Window).lightness() < 128;
    chart.background = palette().color(QPalette::Base);
    chart.titleColour = palette().color(QPalette::Text);
    show(kStatsChartsModuleVersion, GridStatsDBChartView, &chart);
}

// Writes ten captions with their values and may run repeatedly: setItem deletes the item it
// replaces. The captions appear even when there is no data.
void TStatsForm::fillTotals()
{
    // These names serve twice, as columns of the totals query and as the end of the language key:
    // AvgPrice is read from the query and captioned by cSStatsAvgPrice.
    static const char *const rows[] = {"ReleaseCount",   "TotalTracksCount",  "AvgTracksCount",
                                       "TotalDiscCount", "AvgDiscCount",      "TotalPrice",
                                       "AvgPrice",       "TotalTracksLength", "AvgTracksLength",
                                       "ReleasesOnLoan"};
    vgStats->setRowCount(int(std::size(rows)));
    Dataset *q = FDM ? FDM->qStats : nullptr;
    const bool open = q && q->isOpen() && q->recordCount() > 0;
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const QString name = QLatin1String(rows[i]);
        const QVariant v = open ? q->value(name) : QVariant();
        QString text;
        // The end of the name picks the format: TotalPrice and AvgPrice become prices,
        // TotalTracksLength and AvgTracksLength durations, and the others plain text.
        if (name.endsWith(QLatin1String("Price")))
            text = StatPriceText(v, CurrencySymbol);
        else if (name.endsWith(QLatin1String("TracksLength")))
            text = StatDurationText(v);
        else
            text = v.isNull() ? QString() : v.toString();
        auto *caption = new QTableWidgetItem(GetLangString(QStringLiteral("cSStats") + name));
        QFont f = caption->font();
        f.setBold(true);
        caption->setFont(f);
        vgStats->setItem(i, 0, caption);
        auto *value = new QTableWidgetItem(text);
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        vgStats->setItem(i, 1, value);
    }
}

// The type changes only how the counts are drawn, so the table is left alone.
void TStatsForm::SetChartType(TStatChartType type)
{
    FChartType = type;
    if (QAction *a = ChartActions.value(type))
        a->setChecked(true);
    rebuildChart();
}

void TStatsForm::SetSort(TStatSort sort)
{
    FSort = sort;
    (sort == TStatSort::Ascending    ? actSortAsc
     : sort == TStatSort::Descending ? actSortDesc
                                     : actClearSorting)
        ->setChecked(true);
    // The table is sorted first, because the chart copies its order from there.
    fillTable();
    rebuildChart();
}

namespace {

void renderPage(QPrinter *printer, QWidget *page)
{
    QPainter painter(printer);
    const QRectF target = printer->pageRect(QPrinter::DevicePixel);
    const QSize size = page->size();
    // The smaller ratio keeps the proportions and fits the widget on one page: 800 by 600 on an
    // area of 2400 by 3300 gives min(3, 5.5) = 3, so 2400 by 1800.
    const double scale = std::min(target.width() / size.width(), target.height() / size.height());
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    page->render(&painter);
}

// Runs before a dialog opens, so the dialog starts from Letter paper and half-inch margins.
void setUpPrinter(QPrinter &printer)
{
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageMargins(QMarginsF(0.5, 0.5, 0.5, 0.5), QPageLayout::Inch);
}

} // namespace

// Follows the tab on show: the chart on tab 0, the table on tab 1.
QWidget *TStatsForm::printedWidget() const
{
    // The whole chart is printed, also the part scrolled out of sight.
    return GridStats->currentIndex() == 0 ? GridStatsDBChartView : GridStats->currentWidget();
}

void TStatsForm::Print(bool withDialog)
{
    // Without the dialog this prints straight to the default printer, which is what a new QPrinter
    // selects.
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer);
    if (withDialog) {
        QPrintDialog dialog(&printer, this);
        // Cancelling returns before a painter is opened on the printer, so no print job starts.
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    renderPage(&printer, printedWidget());
}

void TStatsForm::PrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer);
    QPrintPreviewDialog preview(&printer, this);
    // The preview asks for the page again when its settings change, and passes the printer to draw
    // on; the scale is worked out anew from that printer's page.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter *p) { renderPage(p, printedWidget()); });
    preview.exec();
}

void ShowStatistics(QWidget *owner, TDataModuleMain *dm)
{
    // The window lives on the stack, so its destructor closes the queries as soon as exec returns.
    // The data module must outlive this call.
    TStatsForm form(dm, owner);
    form.exec();
}
