// Reads a mixed corpus (MP3, FLAC, M4A, Ogg Vorbis, Opus, WAV and WMA) with TTags and, when built
// with it, with TagLib. Both read the same things: every item, every picture's bytes and the audio
// properties; a sample of each kind is read by both first and what they found is compared.
//
// The corpus is the realistic one (RealisticCorpus.h: 400 files of each kind by default,
// big covers, durations up to four minutes); --small reads the small one instead, copies
// of one short file of each kind with a small picture, made in a temporary folder.
//
// Two measurements, each alternating the readers over several rounds and printing
// the median with the spread (lowest to highest):
//  - in this process, over the whole corpus;
//  - each reader in a process of its own (this program started again with
//    --child), over the whole corpus and over each kind, so that neither reader
//    runs in a heap the other has shaped.
// The child processes of both readers run with the heap settings of the program
// (ConfigureHeapForReading), as the program and zrv-import read.
//
//   tagread [--per-kind N] [--rounds N] [--small [--copies N] | --tiny]
//   tagread --child ours|peer LISTFILE     (prints the seconds it took)
#include "../BenchFigures.h"
#include "../RealisticCorpus.h"
#include "readers/tags/uTagReader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#ifdef ZRV_HAVE_TAGLIB
#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// The order is a contract: makeSamples pairs each entry with the ffmpeg arguments at the same
// index. The names are also the file extensions, the keys of the per-kind lists and the names in
// the goal lines.
const QStringList kKinds = {u"mp3"_s, u"flac"_s, u"m4a"_s, u"ogg"_s, u"opus"_s, u"wav"_s, u"wma"_s};

// Runs a program to its end and returns true only for a normal exit with code 0. On failure the
// program's stderr is printed and `out` is left as it was.
bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, args);
    // waitForFinished is false both when the program could not be started and when ten minutes
    // (600000 ms) have passed. The exit code is looked at last because it means nothing after a
    // crash.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return true;
}

// With -y an existing target is overwritten without a question, and the log level keeps stderr
// down to the errors that run() prints.
bool ffmpeg(const QStringList &args)
{
    return run(u"ffmpeg"_s, QStringList{u"-loglevel"_s, u"error"_s, u"-y"_s} + args);
}

// A FLAC picture block as Vorbis comments carry it (METADATA_BLOCK_PICTURE).
QByteArray pictureBlock(const QByteArray &png)
{
    QByteArray b;
    // FLAC stores the numbers of a picture block big-endian: 300 is 0x0000012C and is appended as
    // 00 00 01 2C.
    const auto be32 = [&b](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.append(char((v >> shift) & 0xFF));
    };
    // The field order is fixed by the FLAC format: picture type (3 is the front cover), MIME type,
    // description, width, height, colour depth, palette size, data. Each text and the data follow
    // their own length in bytes, so 9 and 5 must change together with "image/png" and "cover".
    be32(3);
    be32(9);
    b.append("image/png");
    be32(5);
    b.append("cover");
    // Width and height repeat the 300x300 of the test picture that makeSamples generates; the two
    // places must agree.
    be32(300);
    be32(300);
    be32(24);
    be32(0);
    be32(quint32(png.size()));
    b.append(png);
    return b;
}

// One file of each kind, in the order of kKinds.
QStringList makeSamples(const QString &dir)
{
    // The tone and the two covers are only inputs. They lie in the same folder as the samples but
    // are not in the returned list. Any failing step returns an empty list, which main takes as
    // "no corpus".
    const QString wav = dir + u"/tone.wav"_s;
    const QString jpeg = dir + u"/cover.jpg"_s;
    const QString png = dir + u"/cover.png"_s;
    // The same texts go into every kind, so artist, title and album can be compared between the
    // readers whatever the container is.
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
    QFile pngFile(png);
    if (!pngFile.open(QIODevice::ReadOnly))
        return {};
    // The Ogg kinds carry their cover as a text comment, so the binary block is base64-encoded and
    // handed to ffmpeg as an ordinary metadata value.
    const QString oggPicture = u"METADATA_BLOCK_PICTURE="_s +
                               QString::fromLatin1(pictureBlock(pngFile.readAll()).toBase64());

    // The two -map options take the streams of both inputs, the sound and the picture; copying the
    // video stream stores the picture without encoding it again.
    const QStringList withJpeg = {u"-i"_s, wav,       u"-i"_s, jpeg,      u"-map"_s,
                                  u"0"_s,  u"-map"_s, u"1"_s,  u"-c:v"_s, u"copy"_s};
    const QStringList withPng = {u"-i"_s, wav,       u"-i"_s, png,       u"-map"_s,
                                 u"0"_s,  u"-map"_s, u"1"_s,  u"-c:v"_s, u"copy"_s};
    // One entry for each of kKinds, in its order. MP3 and M4A get the picture as a mapped stream,
    // Ogg Vorbis and Opus as a comment, FLAC only after the loop, and WAV and WMA have none.
    const QList<QStringList> args = {
        withJpeg + QStringList{u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s, u"3"_s} + meta,
        QStringList{u"-i"_s, wav, u"-c:a"_s, u"flac"_s} + meta,
        withPng + QStringList{u"-c:a"_s, u"aac"_s, u"-disposition:v"_s, u"attached_pic"_s} + meta,
        QStringList{u"-i"_s, wav, u"-c:a"_s, u"libvorbis"_s, u"-metadata"_s, oggPicture} + meta,
        QStringList{u"-i"_s, wav, u"-c:a"_s, u"libopus"_s, u"-metadata"_s, oggPicture} + meta,
        QStringList{u"-i"_s, wav} + meta,
        QStringList{u"-i"_s, wav, u"-c:a"_s, u"wmav2"_s} + meta,
    };
    QStringList paths;
    for (qsizetype i = 0; i < kKinds.size(); ++i) {
        // ffmpeg chooses the container from the extension, so the kind's name in the path decides
        // the format as well.
        const QString path = dir + u"/s."_s + kKinds[i];
        if (!ffmpeg(args[i] + QStringList{path}))
            return {};
        paths << path;
    }
    // The FLAC file's picture, as tagging programs add it.
    if (!run(u"metaflac"_s, {u"--import-picture-from="_s + png, dir + u"/s.flac"_s}))
        return {};
    return paths;
}

// Copies every sample `copies` times under names such as c0_s.mp3 and c1_s.mp3. The kinds stay
// interleaved in the list: all samples of copy 0 come first, then those of copy 1. With 480 copies
// of 7 samples that is 3360 files.
QStringList makeCorpus(const QStringList &samples, const QString &dir, int copies)
{
    QStringList corpus;
    for (int copy = 0; copy < copies; ++copy) {
        for (const QString &sample : samples) {
            const QString path =
                dir + u"/c"_s + QString::number(copy) + u'_' + sample.section(u'/', -1);
            // QFile::copy does not overwrite, so a name that is already there ends the build with
            // an empty list.
            if (!QFile::copy(sample, path))
                return {};
            corpus << path;
        }
    }
    return corpus;
}

// What a reader found in a file, for the comparison of the two readers.
struct Found {
    QString artist, title, album;
    // Shown by the comparison but not judged, as is the bit rate.
    int items = 0;
    // One hex SHA-1 for each picture, in the order the reader gave them; the comparison is
    // therefore sensitive to order as well as to content.
    QList<QByteArray> pictureHashes;
    int sampleRate = 0, channels = 0;
    double seconds = 0;
    int bitRate = 0;
};

QByteArray sha1(const char *data, qsizetype size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha1).toHex();
}

// Every item, every picture's bytes and the audio properties, through TTags.
qint64 readWithTTags(const QString &path, Found *found = nullptr)
{
    TTags tags;
    tags.LoadFromFile(path);
    // The sum has no meaning of its own. It makes the reader's results count towards a returned
    // value, so that the work cannot be optimised away; the sums of the two readers are not
    // compared.
    qint64 n = 0;
    for (const auto &tag : tags.Tags)
        n += tag->Name.size() + tag->Value.size();
    for (const auto &art : tags.CoverArts) {
        n += art->Stream.size();
        // The last byte is read so that the picture data itself is touched and not only its size.
        // The const access keeps back() from detaching a shared buffer.
        if (!art->Stream.isEmpty())
            n += quint8(std::as_const(art->Stream).back());
    }
    const TAudioAttributes a = tags.SourceAudioAttributes->Values();
    n += qint64(a.PlayTime * 1000) + a.BitRate + a.SamplesPerSec + a.Channels;
    // The timed passes give no `found`, so hashing the pictures and looking up the texts stay out
    // of the measured time.
    if (found) {
        found->artist = tags.GetTag(u"ARTIST"_s);
        found->title = tags.GetTag(u"TITLE"_s);
        found->album = tags.GetTag(u"ALBUM"_s);
        found->items = tags.Count();
        for (const auto &art : tags.CoverArts)
            found->pictureHashes << sha1(art->Stream.constData(), art->Stream.size());
        found->sampleRate = int(a.SamplesPerSec);
        found->channels = a.Channels;
        found->seconds = a.PlayTime;
        found->bitRate = a.BitRate;
    }
    return n;
}

#ifdef ZRV_HAVE_TAGLIB
// The pictures of whatever format the file is, as TagLib 1 offers them.
void tagLibPictures(TagLib::File *file, const std::function<void(const TagLib::ByteVector &)> &take)
{
    // A file without an ID3v2 tag can give a null pointer here. The frames are stored under their
    // base class, so each one is cast before its picture is taken.
    const auto id3Pictures = [&](TagLib::ID3v2::Tag *tag) {
        if (!tag)
            return;
        for (const TagLib::ID3v2::Frame *frame : tag->frameListMap()["APIC"])
            if (const auto *apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame))
                take(apic->picture());
    };
    const auto xiphPictures = [&](TagLib::Ogg::XiphComment *comment) {
        if (!comment)
            return;
        for (const TagLib::FLAC::Picture *picture : comment->pictureList())
            take(picture->data());
    };
    // The concrete class of the file decides where its pictures are kept. A format with no branch
    // here simply yields none. `take` gets a reference it may use only during the call, as some of
    // the lists and pictures are temporaries.
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        id3Pictures(mpeg->ID3v2Tag());
    } else if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file)) {
        for (const TagLib::FLAC::Picture *picture : flac->pictureList())
            take(picture->data());
    } else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr"))
            for (const TagLib::MP4::CoverArt &art : mp4->tag()->item("covr").toCoverArtList())
                take(art.data());
    } else if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file)) {
        xiphPictures(vorbis->tag());
    } else if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file)) {
        xiphPictures(opus->tag());
    } else if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file)) {
        id3Pictures(wav->ID3v2Tag());
    } else if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file)) {
        id3Pictures(aiff->tag());
    } else if (auto *asf = dynamic_cast<TagLib::ASF::File *>(file)) {
        if (asf->tag())
            for (const TagLib::ASF::Attribute &attribute : asf->tag()->attribute("WM/Picture"))
                take(attribute.toPicture().picture());
    }
}

qint64 readWithTagLib(const QString &path, Found *found = nullptr)
{
    const QByteArray name = QFile::encodeName(path);
    // `true` asks TagLib to read the audio properties along with the tags, which is part of the
    // work being compared.
    TagLib::FileRef file(name.constData(), true, TagLib::AudioProperties::Average);
    // A file TagLib cannot open adds 0 and the pass goes on; in the comparison its Found keeps the
    // default values.
    if (file.isNull())
        return 0;
    qint64 n = 0;
    const TagLib::PropertyMap properties = file.file()->properties();
    for (const auto &[key, values] : properties) {
        n += key.size();
        for (const TagLib::String &value : values)
            n += value.size();
    }
    // The same work per picture as in readWithTTags: its size, its last byte and, only for the
    // comparison, its hash.
    tagLibPictures(file.file(), [&](const TagLib::ByteVector &bytes) {
        n += bytes.size();
        if (!bytes.isEmpty())
            n += quint8(bytes[bytes.size() - 1]);
        if (found)
            found->pictureHashes << sha1(bytes.data(), bytes.size());
    });
    if (const TagLib::AudioProperties *audio = file.audioProperties()) {
        n += audio->lengthInMilliseconds() + audio->bitrate() + audio->sampleRate() +
             audio->channels();
        if (found) {
            found->sampleRate = audio->sampleRate();
            found->channels = audio->channels();
            found->seconds = audio->lengthInMilliseconds() / 1000.0;
            found->bitRate = audio->bitrate();
        }
    }
    if (found) {
        // Only the first value of a property is compared; a missing or empty one becomes an empty
        // string. to8Bit(true) gives UTF-8, which is what fromStdString expects, so texts beyond
        // ASCII survive.
        const auto first = [&](const char *key) {
            const auto it = properties.find(key);
            return it == properties.end() || it->second.isEmpty()
                       ? QString()
                       : QString::fromStdString(it->second.front().to8Bit(true));
        };
        found->artist = first("ARTIST");
        found->title = first("TITLE");
        found->album = first("ALBUM");
        // Counts values, not keys: one ARTIST property with two values adds 2.
        for (const auto &entry : properties)
            found->items += int(entry.second.size());
    }
    return n;
}
#endif

using Reader = std::function<qint64(const QString &)>;

// Returns an empty function for an unknown name, and for "peer" when TagLib is not built in.
// Callers must test the result before calling it, since calling an empty std::function throws.
Reader readerNamed(const QString &name)
{
    if (name == u"ours")
        return [](const QString &path) { return readWithTTags(path); };
#ifdef ZRV_HAVE_TAGLIB
    if (name == u"peer")
        return [](const QString &path) { return readWithTagLib(path); };
#endif
    return {};
}

// Seconds for one pass over the files.
double timedPass(const QStringList &files, const Reader &read)
{
    // Writing each sum to a volatile keeps the compiler from dropping the reads as unused.
    volatile qint64 sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (const QString &file : files)
        sink = sink + read(file);
    return double(timer.nsecsElapsed()) / 1e9;
}

// The child: the heap settings of the program, then one pass.
int child(const QString &reader, const QString &listFile)
{
    // TAGREAD_DEFAULT_MALLOC=1 measures with the C library's own settings.
    if (qEnvironmentVariableIntValue("TAGREAD_DEFAULT_MALLOC") == 0)
        ConfigureHeapForReading();
    QFile list(listFile);
    const Reader read = readerNamed(reader);
    // Exit code 2 makes run() in the parent report a failure, and childRate then returns 0.
    if (!read || !list.open(QIODevice::ReadOnly))
        return 2;
    const QStringList files = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The clock covers the reading alone, not the start of the process or the loading of the list.
    // The line must stay a bare number, because childRate parses the whole output as one.
    std::printf("%.9f\n", timedPass(files, read));
    return 0;
}

// Here the figures are rates in files per second, so higher is better.
struct Stats {
    double median = 0, low = 0, high = 0;
};

Stats stats(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {};
    const size_t n = values.size();
    // An even count takes the mean of the two middle values: 10, 20, 30, 40 gives (20 + 30) / 2 =
    // 25. Five values give the third.
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

QString spread(const Stats &s)
{
    return u"%1 files/s (%2 to %3)"_s.arg(s.median, 0, 'f', 0)
        .arg(s.low, 0, 'f', 0)
        .arg(s.high, 0, 'f', 0);
}

// Files per second of a child process reading the list; 0 when it failed.
double childRate(const QString &program, const QString &reader, const QString &listFile,
                 qsizetype files)
{
    // `files` must be the number of paths in the list, as the child reports only seconds: 3360
    // files in 0.5 s give 6720 files/s.
    QByteArray out;
    if (!run(program, {u"--child"_s, reader, listFile}, &out))
        return 0;
    const double seconds = out.trimmed().toDouble();
    return seconds > 0 ? double(files) / seconds : 0;
}

// Compares what the two readers found in one sample of each kind.
void compareOnSamples(const QStringList &samples)
{
#ifdef ZRV_HAVE_TAGLIB
    // The outcome is only printed; a difference does not stop the benchmark or change its exit
    // code.
    for (const QString &sample : samples) {
        Found ours, peer;
        readWithTTags(sample, &ours);
        readWithTagLib(sample, &peer);
        QStringList differences;
        if (ours.artist != peer.artist || ours.title != peer.title || ours.album != peer.album)
            differences << u"texts"_s;
        // The message gives the counts alone, so "pictures 1/1" means that both found one picture
        // but with different bytes.
        if (ours.pictureHashes != peer.pictureHashes)
            differences << u"pictures %1/%2"_s.arg(ours.pictureHashes.size())
                               .arg(peer.pictureHashes.size());
        if (ours.sampleRate != peer.sampleRate || ours.channels != peer.channels)
            differences << u"format %1/%2 Hz %3/%4 ch"_s.arg(ours.sampleRate)
                               .arg(peer.sampleRate)
                               .arg(ours.channels)
                               .arg(peer.channels);
        // Lengths may differ by up to a tenth of a second: 5.00 against 5.05 passes, 5.00 against
        // 5.20 is listed.
        if (qAbs(ours.seconds - peer.seconds) > 0.1)
            differences << u"length %1/%2 s"_s.arg(ours.seconds).arg(peer.seconds);
        std::printf("check %-5s items %d/%d, pictures %lld, bit rate %d/%d kbit/s: %s\n",
                    qPrintable(sample.section(u'.', -1)), ours.items, peer.items,
                    qint64(ours.pictureHashes.size()), ours.bitRate, peer.bitRate,
                    differences.isEmpty() ? "same"
                                          : qPrintable(u"differ in "_s + differences.join(u", ")));
    }
#else
    Q_UNUSED(samples);
#endif
}

bool writeList(const QString &path, const QStringList &files)
{
    // The file is closed when `out` goes out of scope, so the list is complete on disk before a
    // child is started to read it.
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(files.join(u'\n').toUtf8()) >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before the application object and the options, so a child does neither of these and
    // goes straight to its pass.
    if (argc == 4 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    int copies = 480;
    int perKind = 400;
    int rounds = 5;
    bool small = false;
    const QStringList args = app.arguments();
    // The options apply from left to right: "--tiny --copies 3" makes three copies, "--copies 3
    // --tiny" makes one. An option whose value is missing falls through to the usage text.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--tiny") {
            small = true;
            copies = 1;
        } else if (args[i] == u"--small") {
            small = true;
        } else if (args[i] == u"--copies" && i + 1 < args.size()) {
            copies = qMax(1, args[++i].toInt());
        } else if (args[i] == u"--per-kind" && i + 1 < args.size()) {
            // toInt gives 0 for text that is not a number, so such a value ends up at the lower
            // limit, here 2.
            perKind = qMax(2, args[++i].toInt());
        } else if (args[i] == u"--rounds" && i + 1 < args.size()) {
            rounds = qMax(5, args[++i].toInt());
        } else {
            std::fprintf(stderr, "usage: tagread [--per-kind N] [--rounds N (at least 5)] "
                                 "[--small [--copies N] | --tiny]\n");
            return 2;
        }
    }

    // Holds the small corpus and, in both modes, the list files for the children. It is removed
    // when main returns, so it has to live as long as the rounds.
    QTemporaryDir dir;
    QStringList samples, corpus;
    if (small) {
        samples = dir.isValid() ? makeSamples(dir.path()) : QStringList();
        corpus = samples.isEmpty() ? QStringList() : makeCorpus(samples, dir.path(), copies);
        if (corpus.isEmpty()) {
            std::fprintf(stderr, "could not build the corpus (needs ffmpeg and metaflac)\n");
            return 1;
        }
        std::printf("corpus: %lld files (small: %d copies of %lld kinds), %d alternated rounds\n",
                    qint64(corpus.size()), copies, qint64(kKinds.size()), rounds);
    } else {
        corpus = bench::realisticCorpus(perKind);
        if (corpus.isEmpty())
            return 1;
        // The first files of each kind, with and without pictures, as the samples.
        std::map<QString, int> taken;
        // The counter is kept per extension and compared before it is raised, so the counts 0 to 3
        // pass and at most four files of a kind become samples.
        for (const QString &file : corpus)
            if (taken[file.section(u'.', -1)]++ < 4)
                samples << file;
        std::printf("corpus: %lld files (realistic: %d of each of %lld kinds), %d alternated "
                    "rounds\n",
                    qint64(corpus.size()), perKind, qint64(kKinds.size()), rounds);
    }
    std::printf("load at the start: %s\n", qPrintable(bench::machineLoad()));
    compareOnSamples(samples);

    // In this process: one untimed pass each, then the rounds, the readers
    // taking turns at going first.
    const Reader ours = readerNamed(u"ours"_s);
    // Empty without TagLib; the code below tests it before each use.
    const Reader peer = readerNamed(u"peer"_s);
    // These passes bring the files into the system's cache, so the first timed round is not slower
    // just because it came first.
    timedPass(corpus, ours);
    if (peer)
        timedPass(corpus, peer);
    std::vector<double> oursRates, peerRates;
    for (int round = 0; round < rounds; ++round) {
        const auto measure = [&](const Reader &read, std::vector<double> &rates) {
            rates.push_back(double(corpus.size()) / timedPass(corpus, read));
        };
        // Rounds 0, 2 and 4 start with TTags, 1 and 3 with TagLib. Without a peer this branch is
        // always taken, so the other one may call it untested.
        if (round % 2 == 0 || !peer) {
            measure(ours, oursRates);
            if (peer)
                measure(peer, peerRates);
        } else {
            measure(peer, peerRates);
            measure(ours, oursRates);
        }
    }
    const Stats oursInProcess = stats(oursRates);
    std::printf("in one process, median of %d rounds:\n", rounds);
    std::printf("TTags: %.0f files/s\n", oursInProcess.median);
    std::printf("  spread %s\n", qPrintable(spread(oursInProcess)));
    // The part with child processes is left out as well: a child asked for "peer" would have no
    // reader and fail.
    if (!peer) {
        std::printf("TagLib: not built in (install libtag1-dev and reconfigure)\n");
        return 0;
    }
    const Stats peerInProcess = stats(peerRates);
    std::printf("TagLib: %.0f files/s\n", peerInProcess.median);
    std::printf("  spread %s\n", qPrintable(spread(peerInProcess)));
    std::printf("ratio TTags/TagLib: %.2f\n", oursInProcess.median / peerInProcess.median);

    // Each reader in its own process: the whole corpus, then each kind.
    const QString program = QCoreApplication::applicationFilePath();
    // "process" stands for the whole corpus beside one list per extension. The map walks its keys
    // alphabetically, so the results are stored first and printed afterwards in the order of
    // kKinds.
    std::map<QString, QStringList> lists;
    lists[u"process"_s] = corpus;
    for (const QString &file : corpus)
        lists[file.section(u'.', -1)] << file;
    std::map<QString, std::pair<Stats, Stats>> results;
    for (const auto &[name, files] : lists) {
        const QString listFile = dir.filePath(u"list-"_s + name);
        if (!writeList(listFile, files))
            return 1;
        std::vector<double> o, p;
        // One kind's files take a fraction of the whole corpus's time, where the noise of
        // a loaded machine weighs more: their medians are taken over more rounds.
        const int processRounds = name == u"process" ? rounds : std::max(rounds, 15);
        // With 5 rounds and seven kinds this starts 2 x 5 children for the whole corpus and 2 x 15
        // for each kind, 220 in all. A failed child enters its round as 0 and so shows up as the
        // low end of the spread.
        for (int round = 0; round < processRounds; ++round) {
            if (round % 2 == 0) {
                o.push_back(childRate(program, u"ours"_s, listFile, files.size()));
                p.push_back(childRate(program, u"peer"_s, listFile, files.size()));
            } else {
                p.push_back(childRate(program, u"peer"_s, listFile, files.size()));
                o.push_back(childRate(program, u"ours"_s, listFile, files.size()));
            }
        }
        results[name] = {stats(o), stats(p)};
    }
    std::printf("each reader in its own process, median of %d rounds (%d for one kind):\n", rounds,
                std::max(rounds, 15));
    const auto line = [&](const QString &name) {
        const auto &[o, p] = results[name];
        std::printf("  %-7s TTags %s, TagLib %s\n", qPrintable(name), qPrintable(spread(o)),
                    qPrintable(spread(p)));
    };
    line(u"process"_s);
    for (const QString &kind : kKinds)
        line(kind);
    std::printf("load at the end: %s\n", qPrintable(bench::machineLoad()));
    // The ratio is TTags over TagLib, so above 1 means TTags is faster: 6000 against 4000 gives
    // 1.50. A peer median of 0 prints 0.00 and is not divided by.
    const auto goal = [&](const QString &name) {
        const auto &[o, p] = results[name];
        std::printf("goal tags-%s ours %.0f peer %.0f ratio %.2f\n", qPrintable(name), o.median,
                    p.median, p.median > 0 ? o.median / p.median : 0.0);
    };
    goal(u"process"_s);
    for (const QString &kind : kKinds)
        goal(kind);
    std::fflush(stdout);
    return 0;
}
