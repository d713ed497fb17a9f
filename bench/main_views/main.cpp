// The catalogue views on a large catalogue: generates 100,000 releases and 1.2 million
// tracks once (kept in the benchmark cache, see goals.h), then times opening the catalogue and
// showing the release table against the same SELECT read straight through the SQLite library, the
// two alternating over several rounds; then the letter filter, the keyword search and the
// sort by artist on the shown view, plain and with leading articles stripped as the main
// window's options do by default. The sorts are the first on the view just opened, so
// their keys are made in the timed part; their peer is a std::sort of the same values by
// collation keys made in its timed part (articles stripped first for the second). Figures
// in milliseconds, median and spread; goal lines for the sorts. Then the first sort,
// grouping and find on the program's own main window at each size (goals.cpp).
//
// usage: main_views [FILE] [--releases N] [--tracks-per-release N] [--rounds N]
//                   [--part views|goals|print|tracks] [--sizes N,N,...]   (sizes default
//                   10000,100000,300000)

#include "../BenchFigures.h"
#include "core/uArticles.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "goals.h"
#include "mainwindow/uViewFilters.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"
#include "support/CatalogueFixtures.h"

#include <QApplication>
#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sqlite3.h>

using bench::median;
using bench::peerRead;
using bench::rssKiB;
using bench::spread;

namespace {

// The release table as the main window makes it: the list's model, the grid's source
// with the cursor bound, the default columns, shown and laid out.
struct Shown {
    explicit Shown(TDataModuleMain &dm)
    {
        model = new DatasetModel(dm.qReleasesMain, &view);
        source = new GridDatasetRowSource(model, &view);
        GridController *c = view.controller();
        for (const char *f : {"Artist", "ReleaseName", "ReleaseYear", "Genre", "MediaType",
                              "Status", "No", "Rating_Calc"}) {
            GridItem item;
            item.name = QStringLiteral("col") + QLatin1String(f);
            item.fieldName = QLatin1String(f);
            item.caption = item.fieldName;
            c->addItem(item);
        }
        c->setSource(source);
        c->setKeyField(QStringLiteral("ID"));
        source->bindCursor(c);
        view.resize(1400, 800);
        view.show();
        QApplication::processEvents();
    }
    GridTableView view;
    DatasetModel *model = nullptr;
    GridDatasetRowSource *source = nullptr;
};

// The peer of a sort: the values' collation keys made and sorted, nothing kept.
double peerSort(const QList<QVariant> &values, const QStringList *articles)
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QElapsedTimer timer;
    timer.start();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(values.size()));
    for (const QVariant &v : values)
        keys.push_back(
            collator.sortKey(articles ? StripArticle(v.toString(), *articles) : v.toString()));
    std::vector<int> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c != 0 ? c < 0 : a < b;
    });
    const double ms = timer.nsecsElapsed() / 1e6;
    return order.empty() || order.front() >= 0 ? ms : -ms;
}

} // namespace

int main(int argc, char **argv)
{
    // Offscreen unless a platform is asked for: the views are measured, not looked at,
    // and the benchmark runs where there is no display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's settings go to a folder of this run, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    QStringList args = app.arguments().mid(1);
    int releases = 100000, perRelease = 12, rounds = 5;
    QString file, part;
    QList<int> sizes{10000, 100000, 300000};
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--releases") && i + 1 < args.size())
            releases = args[++i].toInt();
        else if (args[i] == QLatin1String("--part") && i + 1 < args.size())
            part = args[++i];
        else if (args[i] == QLatin1String("--sizes") && i + 1 < args.size()) {
            sizes.clear();
            for (const QString &n : args[++i].split(u',', Qt::SkipEmptyParts))
                sizes << std::max(1, n.toInt());
        } else if (args[i] == QLatin1String("--tracks-per-release") && i + 1 < args.size())
            perRelease = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else
            file = args[i];
    }
    if (part == QLatin1String("goals"))
        return mainviews::runGoals(sizes, perRelease, rounds);
    if (part == QLatin1String("tracks"))
        return mainviews::runTracksGoals(sizes, perRelease, rounds);
    if (part == QLatin1String("print"))
        return mainviews::runPrintGoals(releases, perRelease, rounds);
    if (file.isEmpty())
        file = mainviews::cachedCatalogue(releases, perRelease);
    else if (!QFile::exists(file))
        mainviews::generateCatalogue(file, releases, perRelease);
    const QString sql = TDataModuleMain::ReleasesListSql();
    { // warms the page cache and adds what the file lacks, for both sides alike
        TDataModuleMain dm;
        dm.ConnectToDB(file);
    }
    qint64 peerRows = 0;
    peerRead(file, sql, &peerRows);

    const QStringList articles = ParseArticleList(cDefaultArticlesList);
    QList<double> open, peer, letter, keyword, sort, ratio, sortPeer, sortArticles,
        sortArticlesPeer;
    int rows = 0, letterRows = 0, keywordRows = 0;
    long peakRss = 0;
    for (int round = 0; round < rounds; ++round) {
        const double p = peerRead(file, sql, &peerRows);
        peer << p;
        TDataModuleMain dm;
        QElapsedTimer timer;
        timer.start();
        dm.ConnectToDB(file);
        Shown shown(dm);
        const double o = timer.nsecsElapsed() / 1e6;
        open << o;
        ratio << o / p;
        GridController *c = shown.view.controller();
        rows = c->recordCount();

        TFilterRef quick, status, kw;
        timer.restart();
        ApplyLetterFilter(*c, quick, 0, QStringLiteral("K"));
        QApplication::processEvents();
        letter << timer.nsecsElapsed() / 1e6;
        letterRows = c->recordCount();
        RemoveFilterItem(quick);

        timer.restart();
        ApplyKeywordFilter(*c, kw, QStringLiteral("ReleaseName"), QStringLiteral("title 77"),
                           false);
        QApplication::processEvents();
        keyword << timer.nsecsElapsed() / 1e6;
        keywordRows = c->recordCount();
        ClearAllFilters(*c, quick, status, kw);
        QApplication::processEvents();

        const int artist = c->itemByFieldName(QStringLiteral("Artist"));
        QList<QVariant> artists;
        for (int r = 0; r < shown.source->rowCount(); ++r)
            artists << shown.source->value(r, c->itemField(artist));
        timer.restart();
        c->setSortOrder(artist, GridSortOrder::Ascending);
        QApplication::processEvents();
        sort << timer.nsecsElapsed() / 1e6;
        sortPeer << peerSort(artists, nullptr);

        // Articles stripped, as the main window's default options sort: the keys are
        // made anew once the hook is set.
        c->clearSorting();
        c->setSortKeyHook(
            [&articles](const GridItem &item, const QVariant &value) -> std::optional<QVariant> {
                if (item.fieldName != QLatin1String("Artist") || value.isNull())
                    return std::nullopt;
                return StripArticle(value.toString(), articles);
            });
        QApplication::processEvents();
        timer.restart();
        c->setSortOrder(artist, GridSortOrder::Ascending);
        QApplication::processEvents();
        sortArticles << timer.nsecsElapsed() / 1e6;
        sortArticlesPeer << peerSort(artists, &articles);
        peakRss = std::max(peakRss, rssKiB());
    }
    std::printf("releases: %d rows (peer %lld); %d rounds, alternated\n", rows, peerRows, rounds);
    std::printf("open and show the table: median %7.1f ms, spread %6.1f ms\n", median(open),
                spread(open));
    std::printf("same SELECT, sqlite3 API: median %7.1f ms, spread %6.1f ms\n", median(peer),
                spread(peer));
    std::printf("ratio ours/peer:          median %7.2f,    spread %6.2f\n", median(ratio),
                spread(ratio));
    std::printf("letter filter 'K%%' (%d rows): median %6.1f ms, spread %6.1f ms\n", letterRows,
                median(letter), spread(letter));
    std::printf("keyword '%%title 77%%' (%d rows): median %6.1f ms, spread %6.1f ms\n", keywordRows,
                median(keyword), spread(keyword));
    std::printf("sort by artist:              median %6.1f ms, spread %6.1f ms\n", median(sort),
                spread(sort));
    std::printf("  peer (collation keys):     median %6.1f ms, spread %6.1f ms\n", median(sortPeer),
                spread(sortPeer));
    std::printf("sort by artist, articles stripped: median %6.1f ms, spread %6.1f ms\n",
                median(sortArticles), spread(sortArticles));
    std::printf("  peer (stripped, keys):     median %6.1f ms, spread %6.1f ms\n",
                median(sortArticlesPeer), spread(sortArticlesPeer));
    std::printf("peak RSS %.0f MB\n", peakRss / 1024.0);
    const auto goal = [rows](const char *name, const QList<double> &ours,
                             const QList<double> &peerMs) {
        std::printf("goal %s-%dk ours %.2f peer %.2f ratio %.2f\n", name, rows / 1000, median(ours),
                    median(peerMs), median(peerMs) / median(ours));
    };
    goal("main-sort-artist", sort, sortPeer);
    goal("main-sort-artist-articles", sortArticles, sortArticlesPeer);
    return part == QLatin1String("views") ? 0 : mainviews::runGoals(sizes, perRelease, rounds);
}
