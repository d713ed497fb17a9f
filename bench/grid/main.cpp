// Grid engine speed on a generated catalogue of releases.
//
// 1. Incremental updates: a table view of N releases sorted by artist and grouped
//    by media type, every group open, a selection and a focused row. One release
//    is posted with a new artist and media type, and one release is added; the
//    same two changes are then made through a full reset of the source. Both
//    ways alternate; selection, focus and open groups are checked after each.
// 2. Sort, group and a find keystroke at 10,000 and N releases. The peer is a
//    plain std::sort over the same rows by the same keys (locale-aware, case-
//    insensitive texts through QCollator sort keys made in the timed part, then
//    the year), grouping by the same case-folded key, and a find with the same
//    condition (every word in one of the shown values, case ignored). Ours and
//    the peer alternate; median of the rounds and spread (min-max) are printed.
//    Each round of ours starts from a grid freshly given the rows, so it makes
//    its sort keys and search texts in the timed part as the peer does; these
//    cold figures are the goal lines. The same work repeated on that grid, its
//    keys kept as the views keep them, is printed as the warm figure.
//
// usage: grid [--releases N] [--rounds R] [--part incremental|goals] [--no-reset]
//        (N at least 10,000; --no-reset leaves out the reset figures, for profiling;
//        GRID_BENCH_TRACE=1 prints each round of the incremental part)

#include "../BenchFigures.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QApplication>
#include <QCollator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

namespace {

const QStringList kFields{QStringLiteral("ID"),          QStringLiteral("Artist"),
                          QStringLiteral("ReleaseName"), QStringLiteral("ReleaseYear"),
                          QStringLiteral("MediaType"),   QStringLiteral("Genre"),
                          QStringLiteral("Status")};
constexpr int kArtist = 1, kYear = 3, kMedia = 4;

std::vector<QVariantList> generate(int n, quint32 seed)
{
    std::mt19937 rng(seed);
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

struct Stats {
    std::vector<double> samples;
    double median() const
    {
        std::vector<double> s = samples;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double min() const { return *std::min_element(samples.begin(), samples.end()); }
    double max() const { return *std::max_element(samples.begin(), samples.end()); }
};

void line(const char *what, const Stats &ours, const Stats &peer, const char *peerName = "peer")
{
    std::printf("%-34s ours %8.2f ms (%.2f-%.2f)   %s %8.2f ms (%.2f-%.2f)   ratio %.2f\n", what,
                ours.median(), ours.min(), ours.max(), peerName, peer.median(), peer.min(),
                peer.max(), peer.median() / ours.median());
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

QCollator makeCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// The peer: the same work over the same rows with nothing kept between runs.
struct Peer {
    const std::vector<QVariantList> &rows;
    QCollator collator = makeCollator();

    // Artist (texts by collation key), then year.
    std::vector<int> sort() const
    {
        const size_t n = rows.size();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(n);
        for (const QVariantList &r : rows)
            keys.push_back(collator.sortKey(r[kArtist].toString()));
        std::vector<int> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            if (const int c = keys[size_t(a)].compare(keys[size_t(b)]))
                return c < 0;
            const int ya = rows[size_t(a)][kYear].toInt(), yb = rows[size_t(b)][kYear].toInt();
            return ya != yb ? ya < yb : a < b;
        });
        return order;
    }
    // Media type (case-folded, collated), then artist; group boundaries found.
    int group() const
    {
        const size_t n = rows.size();
        std::vector<QCollatorSortKey> media, artist;
        std::vector<QString> folded;
        media.reserve(n);
        artist.reserve(n);
        folded.reserve(n);
        for (const QVariantList &r : rows) {
            const QString m = r[kMedia].toString();
            media.push_back(collator.sortKey(m));
            folded.push_back(m.toCaseFolded());
            artist.push_back(collator.sortKey(r[kArtist].toString()));
        }
        std::vector<int> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            int c = media[size_t(a)].compare(media[size_t(b)]);
            if (c == 0)
                c = folded[size_t(a)].compare(folded[size_t(b)]);
            if (c == 0)
                c = artist[size_t(a)].compare(artist[size_t(b)]);
            return c != 0 ? c < 0 : a < b;
        });
        int groups = n ? 1 : 0;
        for (size_t i = 1; i < n; ++i)
            if (folded[size_t(order[i])] != folded[size_t(order[i - 1])])
                ++groups;
        return groups;
    }
    // Rows where every word occurs in one shown value.
    int find(const QString &text) const
    {
        return bench::countRowsWithEveryWord(
            text, rows.size(), [this](size_t row, const QString &w) {
                const QVariantList &r = rows[row];
                return std::any_of(r.cbegin(), r.cend(), [&](const QVariant &v) {
                    return v.toString().contains(w, Qt::CaseInsensitive);
                });
            });
    }
};

struct GoalFigures {
    // Cold: a grid freshly given the rows, every key and search text made in the
    // timed part, as the peer makes its own. Warm: the same grid again, keys kept.
    Stats sortOurs, sortPeer, groupOurs, groupPeer, findOurs, findPeer;
    Stats sortWarm, groupWarm, findWarm;
};

// A grid as a view has it right after opening: the rows read, nothing sorted,
// grouped or searched yet, so no key or search text made.
struct ColdGrid {
    explicit ColdGrid(const std::vector<QVariantList> &rows) : source(kFields)
    {
        source.setRows(rows);
        addItems(c);
        c.setKeyField(QStringLiteral("ID"));
        c.setSource(&source);
        artist = c.itemByName(QStringLiteral("Artist"));
        year = c.itemByName(QStringLiteral("ReleaseYear"));
        media = c.itemByName(QStringLiteral("MediaType"));
    }
    void clear()
    {
        c.beginUpdate();
        c.setFindText(QString());
        c.clearSorting();
        c.clearGrouping();
        c.endUpdate();
    }
    void sort()
    {
        c.beginUpdate();
        c.setSortOrder(artist, GridSortOrder::Ascending);
        c.setSortOrder(year, GridSortOrder::Ascending, true);
        c.endUpdate();
    }
    void group()
    {
        c.beginUpdate();
        c.setGroupIndex(media, 0);
        c.setSortOrder(artist, GridSortOrder::Ascending);
        c.endUpdate();
    }
    GridMemoryRowSource source;
    GridController c;
    int artist = -1, year = -1, media = -1;
};

GoalFigures measureGoals(int n, int rounds)
{
    const std::vector<QVariantList> rows = generate(n, 20261217);
    Peer peer{rows};
    const QStringList keystrokes{QStringLiteral("b"), QStringLiteral("be"), QStringLiteral("bek"),
                                 QStringLiteral("beka"), QStringLiteral("beka 19")};
    {
        // The results must agree before anything is timed.
        ColdGrid g(rows);
        g.sort();
        if (std::vector<int>(g.c.records()) != peer.sort())
            std::printf("WARNING: sort orders differ at %d rows\n", n);
        g.clear();
        g.group();
        if (int(g.c.rootGroups().size()) != peer.group())
            std::printf("WARNING: group counts differ at %d rows\n", n);
        g.clear();
        for (const QString &k : keystrokes) {
            g.c.setFindText(k);
            if (g.c.recordCount() != peer.find(k))
                std::printf("WARNING: find \"%s\" differs at %d rows\n", qPrintable(k), n);
        }
    }
    GoalFigures f;
    int sink = 0;
    for (int round = 0; round < rounds; ++round) {
        // One keystroke: the text grows by a letter, as when typing.
        const QString before = keystrokes[round % (keystrokes.size() - 1)];
        const QString after = keystrokes[round % (keystrokes.size() - 1) + 1];
        {
            ColdGrid g(rows);
            f.sortOurs.samples.push_back(timeMs([&] { g.sort(); }));
            g.clear();
            f.sortWarm.samples.push_back(timeMs([&] { g.sort(); }));
        }
        f.sortPeer.samples.push_back(timeMs([&] { sink += peer.sort().front(); }));
        {
            ColdGrid g(rows);
            f.groupOurs.samples.push_back(timeMs([&] { g.group(); }));
            g.clear();
            f.groupWarm.samples.push_back(timeMs([&] { g.group(); }));
        }
        f.groupPeer.samples.push_back(timeMs([&] { sink += peer.group(); }));
        {
            ColdGrid g(rows);
            f.findOurs.samples.push_back(timeMs([&] { g.c.setFindText(after); }));
            g.c.setFindText(before);
            f.findWarm.samples.push_back(timeMs([&] { g.c.setFindText(after); }));
        }
        f.findPeer.samples.push_back(timeMs([&] { sink += peer.find(after); }));
    }
    if (sink == 42)
        std::printf(" ");
    return f;
}

// Selection, focus and open groups as IDs and keys, to compare across changes.
struct ViewState {
    QSet<int> selected;
    int focused = -1;
    QStringList open;
    bool operator==(const ViewState &) const = default;
};

ViewState viewState(const GridController &c)
{
    ViewState s;
    for (const int r : c.selectedRecords())
        s.selected.insert(c.source()->value(r, 0).toInt());
    s.focused = c.focusedRecord() >= 0 ? c.source()->value(c.focusedRecord(), 0).toInt() : -1;
    for (const GridController::Group &g : c.groups())
        if (g.expanded)
            s.open << g.key;
    return s;
}

void measureIncremental(int n, int rounds, bool withReset)
{
    std::vector<QVariantList> rows = generate(n, 4711);
    GridMemoryRowSource source(kFields);
    source.setRows(rows);
    GridTableView view;
    GridController *c = view.controller();
    addItems(*c);
    c->setKeyField(QStringLiteral("ID"));
    c->setSource(&source);
    c->beginUpdate();
    c->setGroupIndex(c->itemByName(QStringLiteral("MediaType")), 0);
    c->setSortOrder(c->itemByName(QStringLiteral("Artist")), GridSortOrder::Ascending);
    c->endUpdate();
    c->expandAll();
    view.resize(1000, 700);
    view.show();
    QCoreApplication::processEvents();
    c->setSelectedRecords({10, 20, 30});
    c->setFocusedRecord(20);
    QCoreApplication::processEvents();
    const ViewState expected = viewState(*c);
    std::printf("view: %d rows, %d groups, %d selected\n", c->rowCount(),
                int(c->rootGroups().size()), int(c->selectedRecords().size()));

    Stats postOurs, addOurs, postReset, addReset;
    int nextId = n + 1;
    std::mt19937 rng(99);
    int broken = 0;
    const auto check = [&](const char *what) {
        const ViewState now = viewState(*c);
        if (!(now == expected)) {
            ++broken;
            std::printf("WARNING: %s lost selection, focus or open groups\n", what);
        }
    };
    const QStringList media{QStringLiteral("CD"), QStringLiteral("Vinyl"), QStringLiteral("File")};
    for (int round = 0; round < rounds; ++round) {
        // A release that is not selected gets a new artist and media type.
        const int row = 1000 + int(rng() % 50000);
        QVariantList changed = rows[size_t(row)];
        changed[kArtist] = QStringLiteral("Zz Changed %1").arg(round);
        changed[kMedia] = media[round % media.size()];
        const QVariantList added{nextId++,
                                 QStringLiteral("Aa Added %1").arg(round),
                                 QStringLiteral("New"),
                                 2026,
                                 media[(round + 1) % media.size()],
                                 QStringLiteral("Rock"),
                                 QStringLiteral("Owned")};

        postOurs.samples.push_back(timeMs([&] {
            source.setRow(row, changed);
            QCoreApplication::sendPostedEvents(c);
        }));
        rows[size_t(row)] = changed;
        check("post");
        addOurs.samples.push_back(timeMs([&] { source.appendRow(added); }));
        if (qEnvironmentVariableIsSet("GRID_BENCH_TRACE"))
            std::printf("round %d post %.2f add %.2f\n", round, postOurs.samples.back(),
                        addOurs.samples.back());
        rows.push_back(added);
        check("add");

        if (!withReset)
            continue;
        // The same kind of work through a full reset: the source replaced.
        const int other = 60000 + int(rng() % 30000);
        rows[size_t(other)][kArtist] = QStringLiteral("Zz Reset %1").arg(round);
        std::vector<QVariantList> copy = rows;
        // A reset renumbers every row: the selection is taken again by key, untimed.
        const auto reselect = [&] {
            QSet<int> records;
            for (const int id : expected.selected)
                records.insert(c->recordByKey(id));
            c->setSelectedRecords(records);
        };
        postReset.samples.push_back(timeMs([&] { source.setRows(std::move(copy)); }));
        reselect();
        check("post through reset");
        rows.push_back({nextId++, QStringLiteral("Aa Reset %1").arg(round), QStringLiteral("New"),
                        2026, QStringLiteral("CD"), QStringLiteral("Rock"),
                        QStringLiteral("Owned")});
        copy = rows;
        addReset.samples.push_back(timeMs([&] { source.setRows(std::move(copy)); }));
        reselect();
        check("add through reset");
    }
    if (!withReset) {
        postReset.samples = addReset.samples = {0};
    }
    line("post one release (view)", postOurs, postReset, "reset");
    line("add one release (view)", addOurs, addReset, "reset");
    std::printf("incremental: selection, focus and open groups %s\n",
                broken ? "NOT kept" : "kept in every round");
    std::printf("incremental post-%dk ours %.2f reset %.2f ratio %.2f\n", n / 1000,
                postOurs.median(), postReset.median(), postReset.median() / postOurs.median());
    std::printf("incremental add-%dk ours %.2f reset %.2f ratio %.2f\n", n / 1000, addOurs.median(),
                addReset.median(), addReset.median() / addOurs.median());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int n = 100000;
    int rounds = 5;
    const QStringList args = app.arguments();
    if (const int at = int(args.indexOf(QStringLiteral("--releases")));
        at > 0 && at + 1 < args.size())
        n = std::clamp(args[at + 1].toInt(), 10000, 5000000);
    if (const int at = int(args.indexOf(QStringLiteral("--rounds")));
        at > 0 && at + 1 < args.size())
        rounds = std::clamp(args[at + 1].toInt(), 1, 100);

    QString part;
    if (const int at = int(args.indexOf(QStringLiteral("--part"))); at > 0 && at + 1 < args.size())
        part = args[at + 1];
    if (part.isEmpty() || part == QLatin1String("incremental")) {
        std::printf("== incremental updates, %d releases, %d rounds\n", n, rounds);
        measureIncremental(n, rounds, !args.contains(QStringLiteral("--no-reset")));
    }
    if (part == QLatin1String("incremental"))
        return 0;

    const int small = 10000;
    std::printf("== sort, group, find: %d and %d releases, %d rounds, median (min-max)\n", small, n,
                rounds);
    const GoalFigures a = measureGoals(small, rounds);
    line("sort Artist, Year (10k)", a.sortOurs, a.sortPeer);
    line("group MediaType, sort Artist (10k)", a.groupOurs, a.groupPeer);
    line("find keystroke (10k)", a.findOurs, a.findPeer);
    const GoalFigures b = measureGoals(n, rounds);
    line("sort Artist, Year", b.sortOurs, b.sortPeer);
    line("group MediaType, sort Artist", b.groupOurs, b.groupPeer);
    line("find keystroke", b.findOurs, b.findPeer);
    // The same work again on the same grid, its keys and search texts kept.
    line("sort Artist, Year (warm)", b.sortWarm, b.sortPeer);
    line("group MediaType, sort Artist (warm)", b.groupWarm, b.groupPeer);
    line("find keystroke (warm)", b.findWarm, b.findPeer);
    const double nlogn =
        double(n) * std::log(double(n)) / (double(small) * std::log(double(small)));
    std::printf("growth %dk -> %dk: sort x%.1f, group x%.1f, find x%.1f (n log n: x%.1f)\n",
                small / 1000, n / 1000, b.sortOurs.median() / a.sortOurs.median(),
                b.groupOurs.median() / a.groupOurs.median(),
                b.findOurs.median() / a.findOurs.median(), nlogn);
    const auto goal = [n](const char *name, const Stats &ours, const Stats &peer) {
        std::printf("goal %s-%dk ours %.2f peer %.2f ratio %.2f\n", name, n / 1000, ours.median(),
                    peer.median(), peer.median() / ours.median());
    };
    // Rows generated in memory; the goals on a real catalogue are main_views' grid-* lines.
    goal("grid-memory-sort", b.sortOurs, b.sortPeer);
    goal("grid-memory-group", b.groupOurs, b.groupPeer);
    goal("grid-memory-find", b.findOurs, b.findPeer);
    return 0;
}
