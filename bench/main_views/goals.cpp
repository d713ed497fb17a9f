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
#include "platform/ui/grid/GridExportPreview.h"
#include "platform/ui/grid/GridExportPrint.h"
#include "platform/ui/grid/GridView.h"
#include "support/CatalogueFixtures.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

#include <sqlite3.h>
#include <time.h>

using bench::median;
using bench::spread;

namespace mainviews {

namespace {

// Raise when the generated rows change: older files are then left alone.
constexpr int kCatalogueVersion = 3;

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

// The program started through its own start-up on `file`, the release table the stored
// view, its main window shown; a message box is printed and closed.
struct ProgramWindow {
    explicit ProgramWindow(const QString &file)
    {
        config.RunMessageLoop = false;
        config.ShowSplash = false;
        startup = std::make_unique<TZRVStartup>(config);
        if (!startup->InitUnits()) {
            std::fprintf(stderr, "start-up: %s\n", qPrintable(startup->ErrorText()));
            return;
        }
        TZRVOptions &options = *startup->Context().Options;
        options.SetValue(QStringLiteral("DBPath"), file);
        options.SetValue(QStringLiteral("CurrentView"), TZRVMainForm::vReleaseTable);
        options.SetValue(QStringLiteral("MainFormWidth"), 1400);
        options.SetValue(QStringLiteral("MainFormHeight"), 850);
        options.SetValue(QStringLiteral("MainFormMaximized"), false);
        QObject::connect(&answerer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "%s\n", qUtf8Printable(box->text()));
                box->done(QMessageBox::Ok);
            }
        });
        answerer.start(50);
        startup->RunProgramBlock();
        form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
        if (!form) {
            std::fprintf(stderr, "no main window\n");
            return;
        }
        bool shown = false;
        QObject::connect(form, &TZRVMainForm::afterShowDone, [&shown] { shown = true; });
        form->show();
        QDeadlineTimer deadline(60000);
        while (!shown && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    TStartupConfig config;
    std::unique_ptr<TZRVStartup> startup;
    QTimer answerer;
    TZRVMainForm *form = nullptr;
};

} // namespace

bool generateCatalogue(const QString &path, int releases, int tracksPerRelease)
{
    // An artist for every eight releases, so the artists grow with the catalogue as in a
    // real collection (12,500 at 100,000 releases, 37,500 at 300,000); every seventh with an
    // article and every thirteenth with a letter beyond ASCII; three media, 300 labels.
    return catfix::generateLarge(
        path, releases, tracksPerRelease,
        QStringLiteral(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
            "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
            "\"No\", Status, Rating, Barcode, CatalogNO, DateAdded, LastModified) "
            "SELECT CASE (x % max(1, :count / 8)) % 7 WHEN 0 THEN 'The ' ELSE '' END || "
            "CASE (x % max(1, :count / 8)) % 13 WHEN 0 THEN 'Ø' ELSE '' END || char(65 + (x % "
            "max(1, :count / 8)) % 26) || "
            "'rtist ' || (x % max(1, :count / 8)), 'Release title ' || x, "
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
    ProgramWindow program(files.front());
    TZRVMainForm *form = program.form;
    if (!form)
        return 1;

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

namespace {

// The peer of a PDF export: the same pages drawn with the simplest QPainter code onto a
// QPdfWriter from texts prepared beforehand: title, shaded captions, rows of elided cell
// texts in equal columns, page number.
void peerPdf(const QString &file, const QString &title, const QStringList &captions,
             const QList<QStringList> &rows, const QFont &font, int rowsPerPage)
{
    QPdfWriter writer(file);
    writer.setResolution(300);
    writer.setPageLayout(GridPrintPageLayout());
    QPainter painter(&writer);
    const qreal width = writer.width(), height = writer.height();
    QFont bold = font;
    bold.setBold(true);
    QFont big = bold;
    big.setPointSizeF(font.pointSizeF() * 1.4);
    painter.setFont(font);
    const qreal rowHeight = QFontMetricsF(painter.fontMetrics()).height() + 9;
    const qreal column = width / std::max<qsizetype>(captions.size(), 1);
    const qsizetype pages = std::max<qsizetype>(1, (rows.size() + rowsPerPage - 1) / rowsPerPage);
    for (qsizetype p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        painter.setFont(big);
        painter.drawText(QRectF(0, 0, width, 60), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.fillRect(QRectF(0, 60, width, rowHeight), QColor(0xE0, 0xE0, 0xE0));
        painter.setFont(bold);
        for (qsizetype c = 0; c < captions.size(); ++c)
            painter.drawText(QRectF(c * column + 9, 60, column - 18, rowHeight),
                             Qt::AlignLeft | Qt::AlignVCenter, captions[c]);
        painter.setFont(font);
        const QFontMetricsF metrics(painter.fontMetrics());
        qreal y = 60 + rowHeight;
        for (qsizetype r = p * rowsPerPage; r < std::min(rows.size(), (p + 1) * rowsPerPage);
             ++r, y += rowHeight) {
            for (qsizetype c = 0; c < captions.size(); ++c)
                painter.drawText(QRectF(c * column + 9, y, column - 18, rowHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 metrics.elidedText(rows[r].value(c), Qt::ElideRight, column - 18));
            painter.drawLine(QLineF(0, y + rowHeight, width, y + rowHeight));
        }
        painter.drawText(QRectF(0, height - 60, width, 60), Qt::AlignCenter,
                         QString::number(p + 1));
    }
}

// The peak resident memory (VmHWM) in KiB, and its reset to the current size.
long peakRssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int runPrintGoals(int releases, int tracksPerRelease, int rounds)
{
    const QString file = cachedCatalogue(releases, tracksPerRelease);
    if (file.isEmpty())
        return 1;
    ProgramWindow program(file);
    TZRVMainForm *form = program.form;
    if (!form)
        return 1;
    settle();
    GridView *view = form->View(TZRVMainForm::vReleaseTable);
    GridController *c = view->controller();
    const QFont font = GridPrintFont(view->font(), view->logicalDpiY());
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = dir.filePath(QStringLiteral("peer.pdf"));

    // The peer's texts, taken beforehand; its pages hold as many rows as ours.
    const GridPrintRows snapshot = SnapshotGridRows(*c, form->windowTitle());
    QList<QStringList> rows;
    rows.reserve(snapshot.rowCount());
    for (qsizetype r = 0; r < snapshot.rowCount(); ++r) {
        QStringList texts;
        for (int col = 0; col < snapshot.columnCount(); ++col)
            texts << snapshot.cell(r, col).toString();
        rows << texts;
    }
    int rowsPerPage = 1, pages = 0;
    {
        QPdfWriter probe(dir.filePath(QStringLiteral("probe.pdf")));
        probe.setResolution(300);
        probe.setPageLayout(GridPrintPageLayout());
        const GridPageRenderer renderer(std::make_shared<GridPrintRows>(snapshot), font, probe);
        rowsPerPage = renderer.rowsPerPage();
        pages = renderer.pageCount();
    }

    std::printf("== PDF export and print preview of the release table, %d rows, %d pages, %d "
                "rounds; load %s\n",
                c->recordCount(), pages, rounds, qPrintable(bench::machineLoad()));
    QList<double> export_, exportPeer, preview, memory, memoryPeer;
    for (int round = 0; round < rounds; ++round) {
        // Ours: the command's work, the rows copied from the view and the pages drawn by
        // the job in slices from the event loop.
        QFile::remove(ours);
        resetPeakRss();
        long before = bench::rssKiB();
        QElapsedTimer timer;
        timer.start();
        QString error;
        auto rowsNow = std::make_shared<GridPrintRows>(SnapshotGridRows(*c, form->windowTitle()));
        std::unique_ptr<GridPrintJob> job(GridPrintJob::toPdf(rowsNow, font, ours, &error));
        rowsNow.reset();
        bool done = false, ok = false;
        QObject::connect(job.get(), &GridPrintJob::finished, [&](bool good, const QString &why) {
            done = true;
            ok = good;
            error = why;
        });
        job->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        export_ << msSince(timer);
        job.reset();
        memory << double(peakRssKiB() - before) / 1024.0;
        if (!ok)
            std::printf("WARNING: our export failed: %s\n", qPrintable(error));

        QFile::remove(theirs);
        resetPeakRss();
        before = bench::rssKiB();
        timer.restart();
        peerPdf(theirs, form->windowTitle(), snapshot.captions, rows, font, rowsPerPage);
        exportPeer << msSince(timer);
        memoryPeer << double(peakRssKiB() - before) / 1024.0;

        // The preview's first page: the rows copied, the first page drawn and shown.
        timer.restart();
        {
            GridPrintPreview dialog(
                std::make_shared<GridPrintRows>(SnapshotGridRows(*c, form->windowTitle())), font,
                form);
            dialog.show();
            QCoreApplication::processEvents();
            preview << msSince(timer);
        }
        settle();
    }
    std::printf("  pdf export       ours median %8.1f ms spread %7.1f, peak memory +%.0f MB   "
                "peer median %8.1f ms spread %7.1f, peak memory +%.0f MB\n",
                median(export_), spread(export_), median(memory), median(exportPeer),
                spread(exportPeer), median(memoryPeer));
    std::printf("  preview page 1   ours median %8.1f ms spread %7.1f (bound 1000 ms)\n",
                median(preview), spread(preview));
    std::printf("  files: ours %lld bytes, peer %lld bytes\n", QFileInfo(ours).size(),
                QFileInfo(theirs).size());
    std::printf("goal export-pdf-%dk ours %.2f peer %.2f ratio %.2f\n", releases / 1000,
                median(export_), median(exportPeer), median(exportPeer) / median(export_));
    // The preview's peer is the bound a user may wait for its first page.
    std::printf("goal print-preview-%dk ours %.2f peer %.2f ratio %.2f\n", releases / 1000,
                median(preview), 1000.0, 1000.0 / median(preview));
    std::printf("load %s\n", qPrintable(bench::machineLoad()));
    if (qEnvironmentVariableIsSet("ZRV_BENCH_KEEP_PDF"))
        QFile::copy(ours, qEnvironmentVariable("ZRV_BENCH_KEEP_PDF"));
    form->close();
    return 0;
}

// The first switch to the tracks view: from the command to the first screen of tracks
// shown (the view holds rows and has painted them), and until every track is in the view,
// with the longest time the event loop did not run meanwhile (a 5 ms timer's largest gap).
// Each round opens the catalogue anew from the release table. The peer is the bound a user waits
// for a first screen, 200 ms.
int runTracksGoals(const QList<int> &sizes, int tracksPerRelease, int rounds)
{
    struct Round {
        QList<double> first, all, stall;
        int tracks = 0;
    };
    std::map<int, Round> results;
    std::printf("== first switch to the tracks view, %d rounds; load %s\n", rounds,
                qPrintable(bench::machineLoad()));
    std::unique_ptr<ProgramWindow> program;
    for (const int n : sizes) {
        const QString file = cachedCatalogue(n, tracksPerRelease);
        if (file.isEmpty())
            return 1;
        if (!program)
            program = std::make_unique<ProgramWindow>(file);
        TZRVMainForm *form = program->form;
        if (!form)
            return 1;
        Round &r = results[n];
        for (int round = 0; round < rounds; ++round) {
            form->SwitchView(TZRVMainForm::vReleaseTable);
            form->OpenRecentDatabase(file);
            settle();
            GridView *view = form->View(TZRVMainForm::vTracks);
            GridController *c = view->controller();
            const qint64 expected = qint64(n) * tracksPerRelease;
            QElapsedTimer timer, gap;
            double stall = 0;
            QTimer ticker;
            ticker.setInterval(5);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                stall = std::max(stall, msSince(gap));
                gap.restart();
            });
            bool painted = false;
            struct PaintWatch : QObject {
                bool *painted;
                bool eventFilter(QObject *, QEvent *e) override
                {
                    if (e->type() == QEvent::Paint)
                        *painted = true;
                    return false;
                }
            } watch;
            watch.painted = &painted;
            for (QWidget *w : view->findChildren<QWidget *>())
                w->installEventFilter(&watch);
            timer.start();
            gap.start();
            ticker.start();
            form->SwitchView(TZRVMainForm::vTracks);
            double first = -1;
            QDeadlineTimer deadline(600000);
            while (!deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (first < 0 && c->recordCount() > 0 && painted)
                    first = msSince(timer);
                if (c->recordCount() >= expected)
                    break;
            }
            r.all << msSince(timer);
            ticker.stop();
            r.first << first;
            r.stall << stall;
            r.tracks = c->recordCount();
        }
        std::printf("%d releases, %d tracks: first screen median %7.1f ms spread %6.1f; all "
                    "tracks %8.1f ms; longest stall of the event loop %7.1f ms\n",
                    n, r.tracks, median(r.first), spread(r.first), median(r.all), median(r.stall));
        std::fflush(stdout);
    }
    for (const auto &[n, r] : results)
        std::printf("goal tracks-view-%dk ours %.2f peer %.2f ratio %.2f\n", n / 1000,
                    median(r.first), 200.0, 200.0 / median(r.first));
    std::printf("load %s\n", qPrintable(bench::machineLoad()));
    return 0;
}

} // namespace mainviews
