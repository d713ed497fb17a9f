// Imports a folder of tagged audio files into an empty catalogue with the audio-folder
// importer, against the simplest code that does the same job, alternated over several
// rounds with a warm cache. The peer reads every file's tags with the tag front end, takes
// a folder as a release, decodes the release's first embedded picture and scales it to a
// thumbnail, and writes the release (with its picture and thumbnail) and its tracks with
// prepared statements of the SQLite library, one transaction per release. The peer keeps
// the simple form, one thread; the importer reads files, checks covers and makes
// thumbnails on a pool of threads (one less than the cores, --threads sets it) while one
// thread writes, as the program runs it. Prints each round, the median and spread of
// files per second, the machine's load, and a last line
//   goal import-folder ours F peer F ratio X
//
// The folder is the realistic corpus (RealisticCorpus.h), linked into album folders of
// ten files; --small makes folders of short FLAC files with a small cover instead.
//
//   import_folder [--per-kind N] [--rounds N] [--threads N] [--only ours|peer]
//   import_folder --small [--albums N] [--tracks N] [--rounds N] [--threads N]
//
// --only runs one side after the warming round, for a profiler; it prints no goal line.

#include "../BenchFigures.h"
#include "../RealisticCorpus.h"
#include "core/uDefaults.h"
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
#include <map>
#include <vector>

#include <sqlite3.h>
#include <unistd.h>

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

// The realistic corpus linked into album folders ("kind album/file"): the files stay where
// the cache keeps them. The number of folders, or -1.
int linkRealisticTree(const QStringList &corpus, const QString &music, QStringList &files)
{
    std::map<QString, int> folders;
    for (const QString &source : corpus) {
        const QString name = source.section(u'/', -1);
        const QString kind = name.section(u'-', 0, 0);
        const int index = name.section(u'-', 1).section(u'.', 0, 0).toInt();
        const QString folder = music + u"/%1 %2"_s.arg(kind).arg(index / 10, 3, 10, QChar(u'0'));
        if (!folders.count(folder) && !QDir().mkpath(folder))
            return -1;
        ++folders[folder];
        const QString path = folder + u'/' + name;
        // A hard link where the file system allows it, else a symbolic one.
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData()) !=
                0 &&
            !QFile::link(source, path))
            return -1;
        files << path;
    }
    return int(folders.size());
}

QByteArray thumbnailOf(const QByteArray &picture)
{
    QImage image;
    if (!image.loadFromData(picture))
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The catalogue's thumbnail size, as the release's pictures are scaled.
    const int width = LargeWidth > 0 ? LargeWidth : 250;
    const int height = LargeHeight > 0 ? LargeHeight : 250;
    image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(&buffer, "JPG", 90);
    return bytes;
}

// The peer: the same job in the simplest code (see the top of this file). Files per second,
// or 0 when it failed.
double peerRound(const QStringList &files, const QString &dbPath)
{
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(dbPath + suffix);
    {
        TDataModuleMain dm;
        dm.CreateNewDB(dbPath, TDataModuleMain::GetNewDatabaseSQL());
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(dbPath).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return 0;
    }
    // The catalogue's own settings, as the program opens it.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *release = nullptr, *track = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Releases2 (Artist, ReleaseName, ReleaseYear, Genre, Label, "
                       "LargePicture, ThumbPicture, FolderPath) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &release, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, "
                       "TrackLength, DiscNo, Genre, Composer, Bitrate, FilePath, FileType) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &track, nullptr);
    if (!release || !track) {
        std::fprintf(stderr, "peer: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 0;
    }
    const auto text = [](sqlite3_stmt *stmt, int column, const QString &value) {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(stmt, column, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    };
    const auto blob = [](sqlite3_stmt *stmt, int column, const QByteArray &value) {
        if (value.isEmpty())
            sqlite3_bind_null(stmt, column);
        else
            sqlite3_bind_blob(stmt, column, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    };

    QElapsedTimer timer;
    timer.start();
    // The files come folder by folder; each folder is one release.
    qsizetype at = 0;
    while (at < files.size()) {
        const QString folder = files[at].section(u'/', 0, -2);
        qsizetype end = at;
        while (end < files.size() && files[end].section(u'/', 0, -2) == folder)
            ++end;
        std::vector<std::unique_ptr<TTags>> tags;
        QByteArray picture;
        for (qsizetype i = at; i < end; ++i) {
            tags.push_back(std::make_unique<TTags>());
            tags.back()->LoadFromFile(files[i]);
            if (picture.isEmpty() && !tags.back()->CoverArts.empty())
                picture = tags.back()->CoverArts.front()->Stream;
        }
        const TTags &first = *tags.front();
        QString artist = first.GetTag(u"ALBUMARTIST"_s);
        if (artist.isEmpty())
            artist = first.GetTag(u"ARTIST"_s);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        text(release, 1, artist);
        text(release, 2, first.GetTag(u"ALBUM"_s));
        sqlite3_bind_int(release, 3, first.GetTag(u"DATE"_s).left(4).toInt());
        text(release, 4, first.GetTag(u"GENRE"_s));
        text(release, 5, first.GetTag(u"LABEL"_s));
        blob(release, 6, picture);
        blob(release, 7, picture.isEmpty() ? QByteArray() : thumbnailOf(picture));
        text(release, 8, folder);
        sqlite3_step(release);
        sqlite3_reset(release);
        const sqlite3_int64 releaseId = sqlite3_last_insert_rowid(db);
        for (qsizetype i = at; i < end; ++i) {
            const TTags &t = *tags[size_t(i - at)];
            const TAudioAttributes a = t.SourceAudioAttributes->Values();
            sqlite3_bind_int64(track, 1, releaseId);
            text(track, 2, t.GetTag(u"ARTIST"_s));
            sqlite3_bind_int(track, 3, t.GetTag(u"TRACKNUMBER"_s).section(u'/', 0, 0).toInt());
            text(track, 4, t.GetTag(u"TITLE"_s));
            sqlite3_bind_double(track, 5, a.PlayTime);
            sqlite3_bind_int(track, 6,
                             qMax(1, t.GetTag(u"DISCNUMBER"_s).section(u'/', 0, 0).toInt()));
            text(track, 7, t.GetTag(u"GENRE"_s));
            text(track, 8, t.GetTag(u"COMPOSER"_s));
            sqlite3_bind_int(track, 9, a.BitRate);
            text(track, 10, files[i]);
            text(track, 11, files[i].section(u'.', -1).toUpper());
            sqlite3_step(track);
            sqlite3_reset(track);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        at = end;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    sqlite3_finalize(release);
    sqlite3_finalize(track);
    sqlite3_close(db);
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
    ConfigureHeapForReading();
    int albums = 1000, tracks = 10, rounds = 5, threads = 0, perKind = 400;
    bool small = false;
    QString only;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == u"--small"_s) {
            small = true;
            continue;
        }
        const int value = args.value(i + 1).toInt();
        if (args.at(i) == u"--albums"_s)
            albums = value;
        else if (args.at(i) == u"--tracks"_s)
            tracks = value;
        else if (args.at(i) == u"--rounds"_s)
            rounds = value;
        else if (args.at(i) == u"--threads"_s)
            threads = value;
        else if (args.at(i) == u"--per-kind"_s)
            perKind = std::max(10, value);
        else if (args.at(i) == u"--only"_s)
            only = args.value(i + 1);
        ++i;
    }
    rounds = std::max(rounds, 3);

    QTemporaryDir dir;
    QStringList files;
    QElapsedTimer made;
    made.start();
    const QString music = dir.path() + u"/music"_s;
    int folders = 0;
    if (small) {
        if (!dir.isValid() || !makeCorpus(dir.path(), albums, tracks, files))
            return 1;
        folders = albums;
    } else {
        const QStringList corpus = bench::realisticCorpus(perKind);
        if (corpus.isEmpty() || !dir.isValid())
            return 1;
        folders = linkRealisticTree(corpus, music, files);
        if (folders <= 0)
            return 1;
    }
    std::printf("corpus: %lld files in %d folders (%s), ready in %.1f s; reader threads %d\n",
                qlonglong(files.size()), folders, small ? "small" : "realistic",
                made.elapsed() / 1000.0,
                threads > 0 ? threads : std::max(1, QThread::idealThreadCount() - 1));
    std::printf("load at the start: %s\n", qPrintable(bench::machineLoad()));

    // Warm the cache: both sides then read from memory.
    const QString peerDb = dir.path() + u"/peer.db"_s;
    if (peerRound(files, peerDb) <= 0)
        return 1;

    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        bool ok = false;
        double o = 0, p = 0;
        if (only == u"peer"_s) {
            p = peerRound(files, peerDb);
            std::printf("round %d: peer %.0f files/s\n", r + 1, p);
            continue;
        }
        if (only == u"ours"_s) {
            o = oursRound(music, dir.path() + u"/catalogue.db"_s, threads, folders,
                          int(files.size()), ok);
            std::printf("round %d: ours %.0f files/s\n", r + 1, o);
            if (!ok)
                return 1;
            continue;
        }
        // Take turns at going first.
        if (r % 2 == 0)
            p = peerRound(files, peerDb);
        o = oursRound(music, dir.path() + u"/catalogue.db"_s, threads, folders, int(files.size()),
                      ok);
        if (r % 2 == 1)
            p = peerRound(files, peerDb);
        if (!ok || p <= 0)
            return 1;
        peer.push_back(p);
        ours.push_back(o);
        std::printf("round %d: ours %.0f files/s, peer %.0f files/s\n", r + 1, o, p);
        std::fflush(stdout);
    }
    if (!only.isEmpty())
        return 0;
    const Stats o = stats(ours), p = stats(peer);
    std::printf("ours: median %.0f files/s (%.0f to %.0f)\n", o.median, o.low, o.high);
    std::printf("peer: median %.0f files/s (%.0f to %.0f)\n", p.median, p.low, p.high);
    std::printf("load at the end: %s\n", qPrintable(bench::machineLoad()));
    std::printf("goal import-folder ours %.0f peer %.0f ratio %.2f\n", o.median, p.median,
                o.median / p.median);
    return 0;
}
