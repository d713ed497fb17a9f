// Grid engine speed on a generated catalogue of 100,000 releases: filter
// ("Artist like 'B%'"), multi-column sort, grouping, sorting with a leading-
// article hook, and painting table and card pages while scrolling. The peer is
// QSortFilterProxyModel over a QStandardItemModel holding the same rows, doing
// the same filter and a sort by the same key, measured in the same run.
//
// usage: grid [--releases N]

#include "core/uArticles.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <random>

namespace {

const QStringList kFields{QStringLiteral("ID"),          QStringLiteral("Artist"),
                          QStringLiteral("ReleaseName"), QStringLiteral("ReleaseYear"),
                          QStringLiteral("MediaType"),   QStringLiteral("Genre"),
                          QStringLiteral("Status")};

std::vector<QVariantList> generate(int n)
{
    std::mt19937 rng(20261217);
    const QStringList syllables{QStringLiteral("ba"), QStringLiteral("be"), QStringLiteral("ro"),
                                QStringLiteral("ka"), QStringLiteral("mi"), QStringLiteral("lu"),
                                QStringLiteral("de"), QStringLiteral("so"), QStringLiteral("na"),
                                QStringLiteral("ti"), QStringLiteral("gr"), QStringLiteral("vo")};
    QStringList artists;
    for (int i = 0; i < 6000; ++i) {
        QString name;
        const int parts = 2 + int(rng() % 3);
        for (int p = 0; p < parts; ++p)
            name += syllables[int(rng() % syllables.size())];
        name[0] = rng() % 5 ? name[0].toUpper() : name[0];
        if (rng() % 6 == 0)
            name = QStringLiteral("The ") + name;
        artists << name;
    }
    const QStringList media{QStringLiteral("CD"),       QStringLiteral("Vinyl"),
                            QStringLiteral("Cassette"), QStringLiteral("File"),
                            QStringLiteral("SACD"),     QStringLiteral("DVD-Audio"),
                            QStringLiteral("Blu-ray"),  QStringLiteral("MiniDisc")};
    const QStringList genres{QStringLiteral("Rock"),       QStringLiteral("Pop"),
                             QStringLiteral("Jazz"),       QStringLiteral("Classical"),
                             QStringLiteral("Electronic"), QStringLiteral("Folk")};
    std::vector<QVariantList> rows;
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({i + 1, artists[int(rng() % artists.size())],
                        QStringLiteral("Release %1").arg(rng() % 1000000), 1950 + int(rng() % 75),
                        media[int(rng() % media.size())], genres[int(rng() % genres.size())],
                        QStringLiteral("Owned")});
    return rows;
}

double timeMs(const std::function<void()> &fn)
{
    QElapsedTimer t;
    t.start();
    fn();
    return double(t.nsecsElapsed()) / 1e6;
}

// Best of three, so a single hiccup of the machine does not decide.
double bestMs(const std::function<void()> &setup, const std::function<void()> &fn)
{
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        setup();
        best = std::min(best, timeMs(fn));
    }
    return best;
}

void line(const char *what, double ours, double peer)
{
    if (peer > 0)
        std::printf("%-40s %9.1f ms   peer %9.1f ms   ratio peer/ours %6.2f\n", what, ours, peer,
                    peer / ours);
    else
        std::printf("%-40s %9.1f ms\n", what, ours);
}

void addItems(GridController &c)
{
    for (const QString &f : kFields) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        it.caption = f;
        c.addItem(it);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int n = 100000;
    const QStringList args = app.arguments();
    const int at = int(args.indexOf(QStringLiteral("--releases")));
    if (at > 0 && at + 1 < args.size())
        n = std::clamp(args[at + 1].toInt(), 1, 5000000);

    std::printf("generating %d releases...\n", n);
    const auto rows = generate(n);
    GridMemoryRowSource source(kFields);
    source.setRows(rows);
    QStandardItemModel standard(n, int(kFields.size()));
    standard.setHorizontalHeaderLabels(kFields);
    for (int r = 0; r < n; ++r)
        for (int f = 0; f < kFields.size(); ++f)
            standard.setItem(r, f, new QStandardItem(rows[size_t(r)][f].toString()));
    const int artistField = 1, yearField = 3, mediaField = 4;

    GridController c;
    addItems(c);
    c.setSource(&source);
    const int artist = c.itemByName(QStringLiteral("Artist"));
    const int year = c.itemByName(QStringLiteral("ReleaseYear"));
    const int mediaItem = c.itemByName(QStringLiteral("MediaType"));
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&standard);
    proxy.setDynamicSortFilter(false);

    // Filter.
    const auto clearOurs = [&] {
        c.beginUpdate();
        c.filter().clear();
        c.clearSorting();
        c.clearGrouping();
        c.endUpdate();
    };
    const double filterOurs = bestMs(clearOurs, [&] {
        c.filter().addCondition(0, QStringLiteral("Artist"), FilterOperator::Like,
                                QStringLiteral("B%"));
        c.filterChanged();
    });
    const int ourCount = c.recordCount();
    const auto clearPeer = [&] {
        proxy.setFilterRegularExpression(QRegularExpression());
        proxy.sort(-1);
    };
    const double filterPeer = bestMs(clearPeer, [&] {
        proxy.setFilterKeyColumn(artistField);
        proxy.setFilterRegularExpression(
            QRegularExpression(QStringLiteral("^b"), QRegularExpression::CaseInsensitiveOption));
        proxy.rowCount(); // the proxy filters lazily, on the first question
    });
    std::printf("filter matches: ours %d, peer %d\n", ourCount, proxy.rowCount());
    line("filter Artist like 'B%'", filterOurs, filterPeer);

    // Sort: ours by artist then year; the peer by artist alone (its one column).
    const double sortOurs = bestMs(clearOurs, [&] {
        c.beginUpdate();
        c.setSortOrder(artist, GridSortOrder::Ascending);
        c.setSortOrder(year, GridSortOrder::Ascending, true);
        c.endUpdate();
    });
    proxy.setSortLocaleAware(true);
    proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    const double sortPeer = bestMs(clearPeer, [&] {
        proxy.sort(artistField);
        proxy.rowCount();
    });
    line("sort Artist, ReleaseYear (peer: Artist)", sortOurs, sortPeer);

    // Group by media type, sorted by artist inside; the peer sorts by the group key.
    const double groupOurs = bestMs(clearOurs, [&] {
        c.beginUpdate();
        c.setGroupIndex(mediaItem, 0);
        c.setSortOrder(artist, GridSortOrder::Ascending);
        c.endUpdate();
    });
    std::printf("groups: %d\n", int(c.rootGroups().size()));
    const double groupPeer = bestMs(clearPeer, [&] {
        proxy.sort(mediaField);
        proxy.rowCount();
    });
    line("group MediaType, sort Artist", groupOurs, groupPeer);
    const double expandOurs = timeMs([&] { c.expandAll(); });
    line("expand every group", expandOurs, 0);

    // Sorting without leading articles: the per-record key hook and the per-comparison hook.
    const QStringList articles = ParseArticleList(QStringLiteral("The, A, An, Die, Les"));
    const double keyHook = bestMs(
        [&] {
            clearOurs();
            c.setCompareHook({});
            c.setSortKeyHook([&](const GridItem &it, const QVariant &v) -> std::optional<QVariant> {
                if (it.fieldName != QLatin1String("Artist"))
                    return std::nullopt;
                return StripArticle(v.toString(), articles);
            });
        },
        [&] { c.setSortOrder(artist, GridSortOrder::Ascending); });
    line("sort Artist without articles (key)", keyHook, sortPeer);
    const double compareHook = bestMs(
        [&] {
            clearOurs();
            c.setSortKeyHook({});
            c.setCompareHook([&](const GridItem &it, const QVariant &a,
                                 const QVariant &b) -> std::optional<int> {
                if (it.fieldName != QLatin1String("Artist"))
                    return std::nullopt;
                return StripArticle(a.toString(), articles)
                    .compare(StripArticle(b.toString(), articles), Qt::CaseInsensitive);
            });
        },
        [&] { c.setSortOrder(artist, GridSortOrder::Ascending); });
    line("sort Artist without articles (compare)", compareHook, sortPeer);
    c.setCompareHook({});

    // Find panel text over every shown column.
    const double find = bestMs([&] { c.setFindText(QString()); },
                               [&] { c.setFindText(QStringLiteral("beka 1999")); });
    std::printf("find matches: %d\n", c.recordCount());
    line("find panel \"beka 1999\"", find, 0);
    c.setFindText(QString());

    // The same rows read by the dataset layer from SQLite, as the catalogue views get them.
    {
        QTemporaryDir dir;
        SqlConnection conn(QStringLiteral("gridbench"));
        conn.setDatabaseName(dir.filePath(QStringLiteral("bench.db")));
        conn.setOpenStatements({QStringLiteral("PRAGMA synchronous=OFF")});
        conn.open();
        conn.execScript(
            QStringLiteral("CREATE TABLE R (ID integer PRIMARY KEY, Artist text, ReleaseName text, "
                           "ReleaseYear integer, MediaType text, Genre text, Status text);"));
        conn.startTransaction();
        QSqlQuery insert =
            conn.prepare(QStringLiteral("INSERT INTO R VALUES (?, ?, ?, ?, ?, ?, ?)"));
        for (const QVariantList &row : rows) {
            for (int f = 0; f < row.size(); ++f)
                insert.bindValue(f, row[f]);
            conn.execPrepared(insert);
        }
        conn.commit();
        Dataset ds(QStringLiteral("bench"));
        ds.setConnection(&conn);
        ds.setSql(QStringLiteral("SELECT * FROM R"));
        const double open = timeMs([&] { ds.open(); });
        DatasetModel model(&ds);
        GridDatasetRowSource dsSource(&model);
        GridController d;
        addItems(d);
        d.setSource(&dsSource);
        const int dArtist = d.itemByName(QStringLiteral("Artist"));
        const auto clearD = [&] {
            d.beginUpdate();
            d.filter().clear();
            d.clearSorting();
            d.clearGrouping();
            d.endUpdate();
        };
        line("dataset: open 100,000 rows", open, 0);
        line("dataset: filter Artist like 'B%'",
             bestMs(clearD,
                    [&] {
                        d.filter().addCondition(0, QStringLiteral("Artist"), FilterOperator::Like,
                                                QStringLiteral("B%"));
                        d.filterChanged();
                    }),
             filterPeer);
        line("dataset: sort Artist, ReleaseYear",
             bestMs(clearD,
                    [&] {
                        d.beginUpdate();
                        d.setSortOrder(dArtist, GridSortOrder::Ascending);
                        d.setSortOrder(d.itemByName(QStringLiteral("ReleaseYear")),
                                       GridSortOrder::Ascending, true);
                        d.endUpdate();
                    }),
             sortPeer);
        line("dataset: group MediaType, sort Artist",
             bestMs(clearD,
                    [&] {
                        d.beginUpdate();
                        d.setGroupIndex(d.itemByName(QStringLiteral("MediaType")), 0);
                        d.setSortOrder(dArtist, GridSortOrder::Ascending);
                        d.endUpdate();
                    }),
             groupPeer);
    }

    // Scrolling: a page painted at 200 places down the list, table and cards.
    GridTableView table;
    addItems(*table.controller());
    table.controller()->setSource(&source);
    table.controller()->setGroupIndex(table.controller()->itemByName(QStringLiteral("MediaType")),
                                      0);
    table.controller()->expandAll();
    table.resize(1000, 700);
    table.show();
    QImage frame(table.size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar *bar = table.tableView()->verticalScrollBar();
    app.processEvents();
    const double tablePaint = timeMs([&] {
        for (int i = 0; i < 200; ++i) {
            bar->setValue(bar->maximum() * i / 199);
            QPainter p(&frame);
            table.tableView()->viewport()->render(&p);
        }
    });
    line("table page while scrolling (each)", tablePaint / 200, 0);

    GridCardView cards;
    addItems(*cards.controller());
    cards.controller()->setSource(&source);
    cards.resize(1000, 700);
    cards.show();
    app.processEvents();
    QScrollBar *cardBar = cards.area()->verticalScrollBar();
    const double cardPaint = timeMs([&] {
        for (int i = 0; i < 200; ++i) {
            cardBar->setValue(cardBar->maximum() * i / 199);
            QPainter p(&frame);
            cards.area()->viewport()->render(&p);
        }
    });
    line("card page while scrolling (each)", cardPaint / 200, 0);
    return 0;
}
