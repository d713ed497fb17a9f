// Imports a generated folder of tagged FLAC files with embedded covers into an empty
// catalogue with the audio-folder importer, against a plain run of the tag front end over
// the same files, alternated over several rounds with a warm cache. Prints each round,
// the median and spread of files per second, and a last line
//   goal import-folder ours F peer F ratio X
//
//   import_folder [--albums N] [--tracks N] [--rounds N] [--threads N]

#include "database/dmMain.h"
#include "import/FlacFixture.h"
#include "import/uImportRun.h"
#include "import/uImport_MP3s.h"
#include "readers/tags/uTagReader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Stats {
    double median = 0, low = 0, high = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    Stats s;
    s.low = v.front();
    s.high = v.back();
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

QByteArray coverJpeg()
{
    QImage image(300, 300, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

bool makeCorpus(const QString &root, int albums, int tracks, QStringList &files)
{
    const QString tone = root + u"/tone.flac"_s;
    QProcess ffmpeg;
    ffmpeg.start(u"ffmpeg"_s, {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                               u"sine=frequency=440:duration=2"_s, u"-ac"_s, u"2"_s, u"-ar"_s,
                               u"44100"_s, tone});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return false;
    }
    QFile toneFile(tone);
    if (!toneFile.open(QIODevice::ReadOnly))
        return false;
    const flacfix::FlacParts parts = flacfix::splitFlac(toneFile.readAll());
    if (!parts.ok)
        return false;
    const QByteArray cover = coverJpeg();
    for (int a = 0; a < albums; ++a) {
        const QString artist = u"Artist %1"_s.arg(a / 5);
        const QString album = u"Album %1"_s.arg(a);
        const QString folder = root + u"/music/"_s + artist + u" - "_s + album;
        if (!QDir().mkpath(folder))
            return false;
        for (int t = 1; t <= tracks; ++t) {
            const QString path = folder + u"/%1 - Song %1.flac"_s.arg(t, 2, 10, QChar(u'0'));
            QFile f(path);
            const QByteArray bytes = flacfix::buildFlac(parts,
                                                        {{u"ARTIST"_s, artist},
                                                         {u"ALBUM"_s, album},
                                                         {u"TITLE"_s, u"Song %1"_s.arg(t)},
                                                         {u"TRACKNUMBER"_s, QString::number(t)},
                                                         {u"DATE"_s, u"2004-06-07"_s},
                                                         {u"GENRE"_s, u"Rock"_s},
                                                         {u"LABEL"_s, u"Label"_s}},
                                                        cover);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return false;
            files << path;
        }
    }
    return true;
}

// The peer: the tag front end over every file, one after the other, reading what the
// importer reads (items, the first picture, the stream facts).
double peerRound(const QStringList &files)
{
    QElapsedTimer timer;
    timer.start();
    qint64 sink = 0;
    for (const QString &path : files) {
        TTags tags;
        if (tags.LoadFromFile(path) != TAGSLIBRARY_SUCCESS)
            continue;
        sink += tags.GetTag(u"TITLE"_s).size() + tags.CoverArtCount();
        if (tags.SourceAudioAttributes)
            sink += tags.SourceAudioAttributes->BitRate();
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (sink == 0)
        std::fprintf(stderr, "peer read nothing\n");
    return files.size() / seconds;
}

double oursRound(const QString &music, const QString &dbPath, int threads, int expectReleases,
                 int fileCount, bool &ok)
{
    QFile::remove(dbPath);
    QFile::remove(dbPath + u"-wal"_s);
    QFile::remove(dbPath + u"-shm"_s);
    TDataModuleMain dm;
    dm.CreateNewDB(dbPath, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(dbPath);
    TZRVImporter_MP3s importer;
    importer.InputPath = music;
    importer.SetDataModule(&dm);
    importer.SetReaderThreads(threads);
    int releases = -1, tracks = -1;
    QElapsedTimer timer;
    timer.start();
    RunImporterToEnd(importer, [&](const QJsonObject &e) {
        if (e.value(u"event"_s).toString() == u"done"_s) {
            releases = e.value(u"releases"_s).toInt();
            tracks = e.value(u"tracks"_s).toInt();
        } else if (e.value(u"event"_s).toString() == u"error"_s) {
            std::fprintf(stderr, "import error: %s\n",
                         qPrintable(e.value(u"message"_s).toString()));
        }
    });
    const double seconds = timer.nsecsElapsed() / 1e9;
    ok = releases == expectReleases && tracks == fileCount;
    if (!ok)
        std::fprintf(stderr, "import gave %d releases, %d files\n", releases, tracks);
    return fileCount / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int albums = 1000, tracks = 10, rounds = 3, threads = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        const int value = args.at(i + 1).toInt();
        if (args.at(i) == u"--albums"_s)
            albums = value;
        else if (args.at(i) == u"--tracks"_s)
            tracks = value;
        else if (args.at(i) == u"--rounds"_s)
            rounds = value;
        else if (args.at(i) == u"--threads"_s)
            threads = value;
    }
    rounds = std::max(rounds, 3);

    QTemporaryDir dir;
    QStringList files;
    QElapsedTimer made;
    made.start();
    if (!dir.isValid() || !makeCorpus(dir.path(), albums, tracks, files))
        return 1;
    std::printf("corpus: %lld files in %d folders, made in %.1f s; reader threads %d\n",
                qlonglong(files.size()), albums, made.elapsed() / 1000.0,
                threads > 0 ? threads : QThread::idealThreadCount());

    // Warm the cache: both sides then read from memory.
    peerRound(files);

    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        bool ok = false;
        const double p = peerRound(files);
        const double o = oursRound(dir.path() + u"/music"_s, dir.path() + u"/catalogue.db"_s,
                                   threads, albums, int(files.size()), ok);
        if (!ok)
            return 1;
        peer.push_back(p);
        ours.push_back(o);
        std::printf("round %d: ours %.0f files/s, peer %.0f files/s\n", r + 1, o, p);
        std::fflush(stdout);
    }
    const Stats o = stats(ours), p = stats(peer);
    std::printf("ours: median %.0f files/s (%.0f to %.0f)\n", o.median, o.low, o.high);
    std::printf("peer: median %.0f files/s (%.0f to %.0f)\n", p.median, p.low, p.high);
    std::printf("goal import-folder ours %.0f peer %.0f ratio %.2f\n", o.median, p.median,
                o.median / p.median);
    return 0;
}
