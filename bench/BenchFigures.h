#pragma once
// What several benchmarks share: the median and spread of their rounds, the process's
// resident memory, and the peer that reads a statement's rows straight through the SQLite
// library, and the peers' find.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>

#include <sqlite3.h>

namespace bench {

// How many of `rows` rows hold every word of `text` in one of their values, case ignored:
// the find of the peers. `rowHas(row, word)` says whether a value of the row holds the word.
template <typename RowHas>
int countRowsWithEveryWord(const QString &text, size_t rows, RowHas rowHas)
{
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    int count = 0;
    for (size_t row = 0; row < rows; ++row)
        count += std::all_of(words.cbegin(), words.cend(),
                             [&](const QString &w) { return rowHas(row, w); });
    return count;
}

inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double spread(const QList<double> &v)
{
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

// The machine's load averages over 1, 5 and 15 minutes, as uptime prints them.
inline QString machineLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() < 3 ? QStringLiteral("unknown")
                            : QString::fromLatin1(parts[0] + ", " + parts[1] + ", " + parts[2]);
}

// The resident memory of this process in KiB (0 when it cannot be read).
inline long rssKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Runs `sql` on the catalogue at `path` through the SQLite library, every value of every row
// read out (numbers as numbers, texts and blobs as bytes); the milliseconds it took, or -1
// when the file cannot be opened. `rows` gets the row count.
inline double peerRead(const QString &path, const QString &sql, qint64 *rows)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "peer: cannot open %s\n", qPrintable(path));
        sqlite3_close(db);
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *stmt = nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    const int n = sqlite3_column_count(stmt);
    qint64 count = 0;
    qint64 sink = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                sink += sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                sink += qint64(sqlite3_column_double(stmt, i));
                break;
            case SQLITE_TEXT:
                sink += *sqlite3_column_text(stmt, i) + sqlite3_column_bytes(stmt, i);
                break;
            case SQLITE_BLOB: {
                const auto *b = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, i));
                sink += (b ? *b : 0) + sqlite3_column_bytes(stmt, i);
                break;
            }
            default:
                break;
            }
        }
        ++count;
    }
    sqlite3_finalize(stmt);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    // The sink keeps the reads from being optimised away.
    *rows = count + (sink == 42 ? 1 : 0);
    return ms;
}

} // namespace bench
