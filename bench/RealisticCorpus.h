#pragma once
// The realistic corpus of the tag and import benchmarks: seven kinds (mp3, flac, m4a, ogg,
// opus, wav, wma), a dozen tag fields with non-ASCII text, every other file with a JPEG
// front cover of 150 to 300 KB (some MP3 and FLAC files with a back cover too), durations
// from 5 seconds to 4 minutes. make_realistic_corpus.py beside this file makes it with
// ffmpeg and mutagen, once: it is kept in a folder named by its version and size under
// $ZRV_BENCH_CACHE (default ~/.cache/zrv-bench), so later runs find it ready.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace bench {

// Raise when the script makes different files: the old folders are then left alone.
inline constexpr int kRealisticCorpusVersion = 2;

// The files of the corpus with `perKind` files of each kind (made now when missing), or an
// empty list when they cannot be made.
inline QStringList realisticCorpus(int perKind)
{
    QString cache = qEnvironmentVariable("ZRV_BENCH_CACHE");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache/zrv-bench");
    const QString folder =
        cache + QStringLiteral("/realistic-v%1-%2").arg(kRealisticCorpusVersion).arg(perKind);
    const QString listPath = folder + QStringLiteral("/list.txt");
    if (!QFile::exists(listPath)) {
        std::printf("making the realistic corpus in %s (once)\n", qPrintable(folder));
        std::fflush(stdout);
        QDir().mkpath(folder);
        QProcess make;
        make.setProcessChannelMode(QProcess::ForwardedChannels);
        make.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(ZRV_BENCH_SOURCE_DIR "/make_realistic_corpus.py"), folder,
                    QString::number(perKind)});
        if (!make.waitForFinished(-1) || make.exitStatus() != QProcess::NormalExit ||
            make.exitCode() != 0) {
            std::fprintf(
                stderr, "could not make the realistic corpus (needs ffmpeg and python3-mutagen)\n");
            return {};
        }
    }
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace bench
