// The first sort, grouping and find on the release table of the program's own main window.
//
// The program starts through its own start-up (a throw-away settings folder, default
// options, the release table as the stored view) on a generated catalogue kept in the
// benchmark cache. Each measured step starts from the catalogue opened anew through the
// recent-files command, so the grid has read its rows from the dataset and made no key or
// search text yet: the step makes them in its timed part. The steps are the first a user
// takes on a view: a click on the Artist header (sorted without articles, as the default
// options sort the release table), grouping by Artist, and a find over the shown columns.
//
// The peer does the same work with the simplest code over the same values, read through
// the SQLite library beforehand: the keys made (the article stripped, letters folded as the
// release table folds them) and std::sort over them; the same for grouping, whose groups
// are the runs of equal keys; and for the find, every word looked for in every shown text
// without regard to case. Ours and the peer alternate; medians and spreads over the rounds.

#include "goals.h"

#include "../BenchFigures.h"
#include "app/uStartup.h"
#include "core/uArticles.h"
#include "core/uDefaults.h"
#include "core/ui/uApplicationMainForm.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "support/CatalogueFixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <vector>

#include <sqlite3.h>
#include <time.h>

using bench::median;
using bench::spread;

namespace mainviews {

namespace {

// Raise when the generated rows change: older files are then left alone.
constexpr int kCatalogueVersion = 2;

// What the first find types.
const QString kFindText = QStringLiteral("title 77");

// The values of the shown columns, as the release table shows them, read through the
// SQLite library: one text per column and row, and the ID of each row.
struct PeerValues {
    QStringList columns;
    std::vector<std::vector<QString>> texts; // per column
    std::vector<qint64> ids;
    int column(const QString &name) const { return int(columns.indexOf(name)); }
};

PeerValues readPeerValues(const QString &path, const QStringList &columns)
{
    PeerValues out;
    out.columns = columns;
    out.texts.resize(size_t(columns.size()));
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = TDataModuleMain::ReleasesListSql().toUtf8();
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr);
    std::map<QString, int> at;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        at[QString::fromUtf8(sqlite3_column_name(stmt, i))] = i;
    const auto text = [stmt](int i) {
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(stmt, i)) : QString();
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        out.ids.push_back(sqlite3_column_int64(stmt, at[QStringLiteral("ID")]));
        for (int c = 0; c < columns.size(); ++c) {
            const QString &name = columns.at(c);
            if (name == u"Rating_Calc") {
                // Stars: the stored half stars halved, at most five.
                const int i = at[QStringLiteral("Rating")];
                out.texts[size_t(c)].push_back(
                    sqlite3_column_type(stmt, i) == SQLITE_NULL
                        ? QString()
                        : QString::number(std::min(sqlite3_column_double(stmt, i) / 2.0, 5.0), 'g',
                                          15));
            } else {
                const auto it = at.find(name);
                out.texts[size_t(c)].push_back(it == at.end() ? QString() : text(it->second));
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// The release table's key of a name: without its article, the letters a to z as capitals,
// compared code unit by code unit.
QString peerKey(const QString &value, const QStringList &articles)
{
    QString key = StripArticle(value, articles);
    for (QChar &ch : key)
        if (ch.unicode() >= u'a' && ch.unicode() <= u'z')
            ch = QChar(char16_t(ch.unicode() - 32));
    return key;
}

// Rows in key order, equal keys in row order; the keys are made here.
std::vector<int> peerSort(const std::vector<QString> &values, const QStringList &articles,
                          std::vector<QString> *keysOut = nullptr)
{
    std::vector<QString> keys;
    keys.reserve(values.size());
    for (const QString &v : values)
        keys.push_back(peerKey(v, articles));
    std::vector<int> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        const int c = keys[size_t(a)].compare(keys[size_t(b)]);
        return c != 0 ? c < 0 : a < b;
    });
    if (keysOut)
        keysOut->swap(keys);
    return order;
}

// The number of groups: runs of equal keys in key order.
int peerGroup(const std::vector<QString> &values, const QStringList &articles)
{
    std::vector<QString> keys;
    const std::vector<int> order = peerSort(values, articles, &keys);
    int groups = order.empty() ? 0 : 1;
    for (size_t i = 1; i < order.size(); ++i)
        if (keys[size_t(order[i])] != keys[size_t(order[i - 1])])
            ++groups;
    return groups;
}

// Rows where every word occurs in one of the shown texts, case ignored.
int peerFind(const PeerValues &values, const QString &text)
{
    return bench::countRowsWithEveryWord(
        text, values.ids.size(), [&values](size_t row, const QString &w) {
            return std::any_of(values.texts.cbegin(), values.texts.cend(),
                               [&](const std::vector<QString> &column) {
                                   return column[row].contains(w, Qt::CaseInsensitive);
                               });
        });
}

// With ZRV_PERF_CONTROL naming the control fifo of `perf record --control fifo:...
// -D -1`, the profile covers the timed steps of ours alone (only `step` with
// ZRV_PERF_STEP=sort, group or find).
void profile(bool on, const char *step)
{
    static const QByteArray only = qgetenv("ZRV_PERF_STEP");
    if (!only.isEmpty() && only != step)
        return;
    static FILE *control = [] {
        const QByteArray path = qgetenv("ZRV_PERF_CONTROL");
        return path.isEmpty() ? nullptr : std::fopen(path.constData(), "w");
    }();
    if (control) {
        std::fputs(on ? "enable\n" : "disable\n", control);
        std::fflush(control);
    }
}

// The time this thread ran, in milliseconds: on a busy machine the wall time of a step
// also counts the time the thread waited for a core.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

struct Figures {
    QList<double> sort, sortPeer, group, groupPeer, find, findPeer;
    QList<double> sortCpu, groupCpu, findCpu; // this thread's time in ours
    int rows = 0, groups = 0, found = 0;
};

// The rounds at one size on the running main window.
Figures measure(TZRVMainForm &form, const QString &file, int rounds)
{
    Figures f;
    const auto reopen = [&]() -> GridController * {
        form.OpenRecentDatabase(file);
        settle();
        return form.View(TZRVMainForm::vReleaseTable)->controller();
    };
    GridController *c = reopen();
    QStringList shown;
    for (const int i : c->visibleItems())
        if (c->itemField(i) >= 0 && !c->source()->isBlobField(c->itemField(i)))
            shown << c->item(i).fieldName;
    const PeerValues peer = readPeerValues(file, shown);
    const std::vector<QString> &artists = peer.texts[size_t(peer.column(QStringLiteral("Artist")))];
    const QStringList articles = ArticleList;
    const int idField = c->source()->fieldIndex(QStringLiteral("ID"));
    f.rows = c->recordCount();
    if (size_t(f.rows) != peer.ids.size())
        std::printf("WARNING: %d rows shown, %zu read by the peer\n", f.rows, peer.ids.size());

    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        int artist = c->itemByFieldName(QStringLiteral("Artist"));

        // A click on the Artist header.
        c = reopen();
        artist = c->itemByFieldName(QStringLiteral("Artist"));
        profile(true, "sort");
        timer.start();
        const double sortStart = threadMs();
        c->setSortOrder(artist, GridSortOrder::Ascending);
        QCoreApplication::processEvents();
        f.sort << msSince(timer);
        f.sortCpu << threadMs() - sortStart;
        profile(false, "sort");
        std::vector<qint64> ours;
        if (round == 0)
            for (const int r : c->records())
                ours.push_back(c->source()->value(r, idField).toLongLong());
        c->clearSorting();
        timer.restart();
        const std::vector<int> order = peerSort(artists, articles);
        f.sortPeer << msSince(timer);
        if (round == 0) {
            std::vector<qint64> theirs;
            for (const int r : order)
                theirs.push_back(peer.ids[size_t(r)]);
            if (ours != theirs)
                std::printf("WARNING: the sort orders differ\n");
        }

        // Artist dragged to the group box.
        c = reopen();
        artist = c->itemByFieldName(QStringLiteral("Artist"));
        profile(true, "group");
        timer.restart();
        const double groupStart = threadMs();
        c->setGroupIndex(artist, 0);
        QCoreApplication::processEvents();
        f.group << msSince(timer);
        f.groupCpu << threadMs() - groupStart;
        profile(false, "group");
        f.groups = int(c->rootGroups().size());
        c->clearGrouping();
        timer.restart();
        const int groups = peerGroup(artists, articles);
        f.groupPeer << msSince(timer);
        if (groups != f.groups)
            std::printf("WARNING: %d groups, the peer %d\n", f.groups, groups);

        // The first find.
        c = reopen();
        profile(true, "find");
        timer.restart();
        const double findStart = threadMs();
        c->setFindText(kFindText);
        QCoreApplication::processEvents();
        f.find << msSince(timer);
        f.findCpu << threadMs() - findStart;
        profile(false, "find");
        f.found = c->recordCount();
        c->setFindText(QString());
        timer.restart();
        const int found = peerFind(peer, kFindText);
        f.findPeer << msSince(timer);
        if (found != f.found)
            std::printf("WARNING: the find shows %d rows, the peer %d\n", f.found, found);
        settle();
    }
    return f;
}

void line(const char *what, const QList<double> &ours, const QList<double> &cpu,
          const QList<double> &peer)
{
    std::printf("  %-16s ours median %7.1f ms spread %6.1f (main thread ran %6.1f ms)   peer "
                "median %7.1f ms spread %6.1f\n",
                what, median(ours), spread(ours), median(cpu), median(peer), spread(peer));
}

} // namespace

bool generateCatalogue(const QString &path, int releases, int tracksPerRelease)
{
    // 20,000 artists at most, every seventh with an article and every thirteenth with a
    // letter beyond ASCII; three media, 300 labels.
    return catfix::generateLarge(
        path, releases, tracksPerRelease,
        QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
            "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
            "\"No\", Status, Rating, Barcode, CatalogNO, DateAdded, LastModified) "
            "SELECT CASE (x % 20000) % 7 WHEN 0 THEN 'The ' ELSE '' END || "
            "CASE (x % 20000) % 13 WHEN 0 THEN 'Ø' ELSE '' END || char(65 + (x % 20000) % 26) || "
            "'rtist ' || (x % 20000), 'Release title ' || x, "
            "CASE x % 3 WHEN 0 THEN 'CD' WHEN 1 THEN 'Vinyl' ELSE 'Digital' END, 'Rock', "
            "'Label ' || (x % 300), 1960 + x % 60, x, "
            "CASE x % 4 WHEN 0 THEN 'Wishlist' ELSE 'In collection' END, x % 11, "
            "printf('%012d', x), 'CAT-' || (x % 9000), '2024-01-01 10:00:00', "
            "'2024-01-01 10:00:00.000' FROM n"),
        QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM n WHERE x < :count - 1) "
            "INSERT INTO Tracks2 (ReleaseId, TrackNo, DiscNo, TrackTitle, TrackLength, Artist) "
            "SELECT x / :per + 1, x % :per2 + 1, 1, 'Track title ' || x, 0.0025, 'Artist ' || (x % "
            "5000) FROM n"));
}

QString cachedCatalogue(int releases, int tracksPerRelease)
{
    QString cache = qEnvironmentVariable("ZRV_BENCH_CACHE");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache/zrv-bench");
    QDir().mkpath(cache);
    const QString path = cache + QStringLiteral("/catalogue-v%1-%2x%3.zrv")
                                     .arg(kCatalogueVersion)
                                     .arg(releases)
                                     .arg(tracksPerRelease);
    if (QFile::exists(path))
        return path;
    std::printf("generating %d releases into %s (once)\n", releases, qPrintable(path));
    std::fflush(stdout);
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    if (!generateCatalogue(partial, releases, tracksPerRelease) || !QFile::rename(partial, path))
        return {};
    return path;
}

int runGoals(const QList<int> &sizes, int tracksPerRelease, int rounds)
{
    QStringList files;
    for (const int n : sizes) {
        files << cachedCatalogue(n, tracksPerRelease);
        if (files.back().isEmpty()) {
            std::fprintf(stderr, "cannot make the catalogue of %d releases\n", n);
            return 1;
        }
    }
    TStartupConfig config;
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits()) {
        std::fprintf(stderr, "start-up: %s\n", qPrintable(startup.ErrorText()));
        return 1;
    }
    TZRVOptions &options = *startup.Context().Options;
    options.SetValue(QStringLiteral("DBPath"), files.front());
    options.SetValue(QStringLiteral("CurrentView"), TZRVMainForm::vReleaseTable);
    options.SetValue(QStringLiteral("MainFormWidth"), 1400);
    options.SetValue(QStringLiteral("MainFormHeight"), 850);
    options.SetValue(QStringLiteral("MainFormMaximized"), false);
    // Nobody answers: a message box is printed and closed.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    answerer.start(50);
    startup.RunProgramBlock();
    auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
    if (!form) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    bool shown = false;
    QObject::connect(form, &TZRVMainForm::afterShowDone, [&shown] { shown = true; });
    form->show();
    QDeadlineTimer deadline(60000);
    while (!shown && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::printf("== first sort, grouping and find on the main window's release table, %d "
                "rounds, each from the catalogue opened anew; load %s\n",
                rounds, qPrintable(bench::machineLoad()));
    std::map<int, Figures> all;
    for (int i = 0; i < sizes.size(); ++i) {
        const Figures f = measure(*form, files.at(i), rounds);
        all[sizes.at(i)] = f;
        std::printf("%d releases: %d rows, %d artist groups, find \"%s\" shows %d\n", sizes.at(i),
                    f.rows, f.groups, qPrintable(kFindText), f.found);
        line("sort by Artist", f.sort, f.sortCpu, f.sortPeer);
        line("group by Artist", f.group, f.groupCpu, f.groupPeer);
        line("find", f.find, f.findCpu, f.findPeer);
        std::fflush(stdout);
    }
    const auto goal = [&](const char *name, int n, QList<double> Figures::*ours,
                          QList<double> Figures::*peer) {
        const auto it = all.find(n);
        if (it == all.end())
            return;
        const double o = median(it->second.*ours), p = median(it->second.*peer);
        std::printf("goal %s-%dk ours %.2f peer %.2f ratio %.2f\n", name, n / 1000, o, p, p / o);
    };
    // Growth between the smallest and the largest size, and between the last two, against
    // n log n over the same step.
    const auto growth = [&](int from, int to) {
        const Figures &a = all[from], &b = all[to];
        const double nlogn = double(to) * std::log(double(to)) / (double(from) * std::log(from));
        std::printf("growth %dk -> %dk: sort x%.2f, group x%.2f, find x%.2f; n log n x%.2f\n",
                    from / 1000, to / 1000, median(b.sort) / median(a.sort),
                    median(b.group) / median(a.group), median(b.find) / median(a.find), nlogn);
    };
    QList<int> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() >= 2) {
        growth(sorted.front(), sorted.back());
        if (sorted.size() >= 3)
            growth(sorted[sorted.size() - 2], sorted.back());
    }
    for (const int n : sorted) {
        goal("grid-sort", n, &Figures::sort, &Figures::sortPeer);
        goal("grid-group", n, &Figures::group, &Figures::groupPeer);
        goal("grid-find", n, &Figures::find, &Figures::findPeer);
    }
    std::printf("load %s\n", qPrintable(bench::machineLoad()));
    form->close();
    return 0;
}

} // namespace mainviews
