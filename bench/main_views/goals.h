#pragma once
// The first sort, grouping and find on the main window's release table, right after the
// program opened a generated catalogue, at several catalogue sizes (see goals.cpp).

#include <QList>
#include <QString>

namespace mainviews {

// A generated catalogue of `releases` releases, made once and kept in the benchmark cache
// ($ZRV_BENCH_CACHE, default ~/.cache/zrv-bench); an empty path when it cannot be made.
QString cachedCatalogue(int releases, int tracksPerRelease);
// Makes the catalogue at `path` (the same rows as cachedCatalogue's).
bool generateCatalogue(const QString &path, int releases, int tracksPerRelease);

// Runs the goal rounds at each size and prints the figures and goal lines; 0 on success.
int runGoals(const QList<int> &sizes, int tracksPerRelease, int rounds);
// PDF export and print preview of the release table against QPainter on a QPdfWriter.
int runPrintGoals(int releases, int tracksPerRelease, int rounds);
// The first switch to the tracks view at each size.
int runTracksGoals(const QList<int> &sizes, int tracksPerRelease, int rounds);

} // namespace mainviews
