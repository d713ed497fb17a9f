// Reads a mixed corpus (MP3 with ID3v2 and a cover, FLAC with a picture, M4A,
// Ogg Vorbis, Opus, WAV, WMA) made by ffmpeg in a temporary folder, once with
// TTags and, when built with it, once with TagLib; single-threaded, after one
// untimed pass that warms the cache. Prints files per second for both and
// their ratio.
//
//   tagread [--copies N] [--rounds N] [--tiny]
#include "readers/tags/uTagReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#ifdef ZRV_HAVE_TAGLIB
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>
#endif

using namespace Qt::StringLiterals;

namespace {

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool ffmpeg(const QStringList &args)
{
    return run(u"ffmpeg"_s, QStringList{u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
}

// One file of each kind; the paths in a fixed order.
QStringList makeSamples(const QString &dir)
{
    const QString wav = dir + u"/tone.wav"_s;
    const QString jpeg = dir + u"/cover.jpg"_s;
    const QString png = dir + u"/cover.png"_s;
    const QStringList meta = {
        u"-metadata"_s, u"artist=Bench Artist"_s, u"-metadata"_s, u"title=Bench Title"_s,
        u"-metadata"_s, u"album=Bench Album"_s,   u"-metadata"_s, u"track=3/12"_s,
        u"-metadata"_s, u"genre=Jazz"_s,          u"-metadata"_s, u"date=1999"_s};
    const QStringList cover = {u"-f"_s,        u"lavfi"_s, u"-i"_s, u"testsrc=size=300x300"_s,
                               u"-frames:v"_s, u"1"_s};
    if (!ffmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=5"_s, u"-ac"_s, u"2"_s,
                 u"-ar"_s, u"44100"_s, wav}) ||
        !ffmpeg(cover + QStringList{jpeg}) || !ffmpeg(cover + QStringList{png}))
        return {};

    struct Sample {
        QString name;
        QStringList args;
    };
    const QList<Sample> samples = {
        {u"s.mp3"_s,
         QStringList{u"-i"_s, wav, u"-i"_s, jpeg, u"-map"_s, u"0"_s, u"-map"_s, u"1"_s, u"-c:a"_s,
                     u"libmp3lame"_s, u"-c:v"_s, u"copy"_s, u"-id3v2_version"_s, u"3"_s} +
             meta},
        {u"s.flac"_s, QStringList{u"-i"_s, wav, u"-c:a"_s, u"flac"_s} + meta},
        {u"s.m4a"_s,
         QStringList{u"-i"_s, wav, u"-i"_s, png, u"-map"_s, u"0"_s, u"-map"_s, u"1"_s, u"-c:a"_s,
                     u"aac"_s, u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s} +
             meta},
        {u"s.ogg"_s, QStringList{u"-i"_s, wav, u"-c:a"_s, u"libvorbis"_s} + meta},
        {u"s.opus"_s, QStringList{u"-i"_s, wav, u"-c:a"_s, u"libopus"_s} + meta},
        {u"s.wav"_s, QStringList{u"-i"_s, wav} + meta},
        {u"s.wma"_s, QStringList{u"-i"_s, wav, u"-c:a"_s, u"wmav2"_s} + meta},
    };
    QStringList paths;
    for (const Sample &sample : samples) {
        const QString path = dir + u'/' + sample.name;
        if (!ffmpeg(sample.args + QStringList{path}))
            return {};
        paths << path;
    }
    // The FLAC file's picture, as tagging programs add it.
    if (!run(u"metaflac"_s, {u"--import-picture-from="_s + png, dir + u"/s.flac"_s}))
        return {};
    return paths;
}

QStringList makeCorpus(const QString &dir, int copies)
{
    const QStringList samples = makeSamples(dir);
    if (samples.isEmpty())
        return {};
    QStringList corpus;
    for (int copy = 0; copy < copies; ++copy) {
        for (const QString &sample : samples) {
            const QString path =
                dir + u"/c"_s + QString::number(copy) + u'_' + sample.section(u'/', -1);
            if (!QFile::copy(sample, path))
                return {};
            corpus << path;
        }
    }
    return corpus;
}

// Files per second over `rounds` passes, after one untimed pass.
double filesPerSecond(const QStringList &files, int rounds,
                      const std::function<qint64(const QString &)> &read)
{
    volatile qint64 sink = 0;
    for (const QString &file : files)
        sink = sink + read(file);
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < rounds; ++round)
        for (const QString &file : files)
            sink = sink + read(file);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return seconds > 0 ? double(files.size()) * rounds / seconds : 0;
}

// What the catalogue importer asks of a file: the items, the first picture and
// the play time and bit rate.
qint64 readWithTTags(const QString &path)
{
    TTags tags;
    tags.LoadFromFile(path);
    qint64 n = tags.GetTag(u"ARTIST"_s).size() + tags.GetTag(u"TITLE"_s).size() +
               tags.GetTag(u"TRACKNUMBER"_s).size();
    if (tags.CoverArtCount() > 0)
        n += tags.CoverArts.front()->Stream.size();
    return n + qint64(tags.SourceAudioAttributes->PlayTime()) +
           tags.SourceAudioAttributes->BitRate();
}

#ifdef ZRV_HAVE_TAGLIB
qint64 readWithTagLib(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef file(name.constData(), true, TagLib::AudioProperties::Average);
    if (file.isNull())
        return 0;
    const TagLib::PropertyMap properties = file.file()->properties();
    qint64 n = qint64(properties.size());
    if (const TagLib::Tag *tag = file.tag())
        n += qint64(tag->artist().size() + tag->title().size() + tag->track());
    if (const TagLib::AudioProperties *audio = file.audioProperties())
        n += audio->lengthInSeconds() + audio->bitrate();
    return n;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int copies = 30;
    int rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--tiny") {
            copies = 1;
            rounds = 1;
        } else if (args[i] == u"--copies" && i + 1 < args.size()) {
            copies = qMax(1, args[++i].toInt());
        } else if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = qMax(1, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: tagread [--copies N] [--rounds N] [--tiny]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    const QStringList corpus = dir.isValid() ? makeCorpus(dir.path(), copies) : QStringList();
    if (corpus.isEmpty()) {
        std::fprintf(stderr, "could not build the corpus (needs ffmpeg and metaflac)\n");
        return 1;
    }
    std::printf("corpus: %lld files (%d copies of 7 kinds), %d timed rounds\n",
                qint64(corpus.size()), copies, rounds);

    const double ours = filesPerSecond(corpus, rounds, readWithTTags);
    std::printf("TTags: %.0f files/s\n", ours);
#ifdef ZRV_HAVE_TAGLIB
    const double peer = filesPerSecond(corpus, rounds, readWithTagLib);
    std::printf("TagLib: %.0f files/s\n", peer);
    std::printf("ratio TTags/TagLib: %.2f\n", peer > 0 ? ours / peer : 0.0);
#else
    std::printf("TagLib: not built in (install libtag1-dev and reconfigure)\n");
#endif
    // Per kind, to show where the time goes.
    QStringList kinds;
    for (const QString &file : corpus)
        if (const QString kind = file.section(u'.', -1); !kinds.contains(kind))
            kinds << kind;
    for (const QString &kind : kinds) {
        const QStringList files = corpus.filter(QRegularExpression(u"\\."_s + kind + u'$'));
        std::printf("  %-5s TTags %.0f files/s", qPrintable(kind),
                    filesPerSecond(files, rounds, readWithTTags));
#ifdef ZRV_HAVE_TAGLIB
        std::printf(", TagLib %.0f files/s", filesPerSecond(files, rounds, readWithTagLib));
#endif
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}
