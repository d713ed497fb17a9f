// Tag and disc readers on a thread pool: eight threads reading a mixed corpus at
// once find exactly what one thread reading it file by file finds.
#include "readers/discs/uISOReader.h"
#include "readers/discs/uUDFReader.h"
#include "readers/tags/uTagReader.h"

#include "support/ByteBuilder.h"
#include "support/DiscFixtures.h"
#include "support/Id3Fixtures.h"
#include "support/TagFixtures2.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using id3fix::frame23;
using testsupport::ByteBuilder;
using testsupport::riffChunk;

namespace {

// Everything the tag front end found in a file, as one text.
QString tagSummary(const QString &path)
{
    TTags tags;
    // These switches bring the optional audio parsers into the run; a.wv in the corpus is a
    // WavPack file.
    tags.ParseWavPackAudioAttributes = true;
    tags.ParseMusePackAudioAttributes = true;
    tags.ParseMonkeyAudioAttributes = true;
    // The result code and the Loaded flag come first, so a load that fails on one thread shows as
    // a difference too.
    QString out = QString::number(tags.LoadFromFile(path)) + u'|' + QString::number(tags.Loaded);
    for (const auto &tag : tags.Tags)
        out +=
            u'|' + tag->Name + u'=' + tag->Value + u'/' + tag->Language + u'/' + tag->Description;
    // Picture bytes go in as a SHA-1 digest: one changed byte alters the summary, and a failure
    // message stays readable.
    for (const auto &art : tags.CoverArts)
        out += u"|pic "_s + art->Name + u' ' + art->MIMEType + u' ' +
               QString::number(art->CoverType) + u' ' +
               QString::fromLatin1(
                   QCryptographicHash::hash(art->Stream, QCryptographicHash::Sha1).toHex());
    // The play time is written with six decimals, so a smaller difference than a millionth does
    // not show.
    const TAudioAttributes a = tags.SourceAudioAttributes->Values();
    out += u"|%1 %2 %3 %4 %5 %6"_s.arg(a.Channels)
               .arg(a.SamplesPerSec)
               .arg(a.BitsPerSample)
               .arg(a.PlayTime, 0, 'f', 6)
               .arg(a.SampleCount)
               .arg(a.BitRate);
    return out;
}

// The files of a disc image with where their bytes lie.
QString discSummary(const QString &path)
{
    QString out;
    // Any path without the .iso ending is opened as UDF; summary() sends just the two endings
    // here. An ISO entry carries offset and size, a UDF entry its size.
    if (path.endsWith(u".iso"_s)) {
        TISOReader iso;
        out = u"iso "_s + QString::number(iso.Open(path)) + u' ' + iso.VolumeLabel;
        for (const TISOFile &f : iso.Files)
            out += u'|' + f.FullPath + u' ' + QString::number(f.Offset) + u' ' +
                   QString::number(f.Size);
    } else {
        TUDFReader udf;
        out = u"udf "_s + QString::number(udf.Open(path));
        for (const TUDFFile &f : udf.Files)
            out += u'|' + f.Path + u' ' + QString::number(f.Size);
    }
    return out;
}

// Each call makes its reader objects as locals further down, so threads running it share none of
// them. A result that changes under threads therefore points to state the readers share among
// themselves.
QString summary(const QString &path)
{
    return path.endsWith(u".iso"_s) || path.endsWith(u".udf"_s) ? discSummary(path)
                                                                : tagSummary(path);
}

} // namespace

// Qt runs initTestCase first and skips the test when it fails, so the threads find a complete
// corpus. m_files is not changed after that and needs no lock.
class TestReadingThreads : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eightThreadsReadAsOne();

private:
    // A member, because the directory is deleted with its object: a local one would take the
    // corpus away when initTestCase returns.
    QTemporaryDir m_dir;
    QStringList m_files;
};

void TestReadingThreads::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    ZRV_REQUIRE_TOOL("genisoimage");
    QVERIFY(m_dir.isValid());
    // The returned bytes go into the byte-built files below, while ffmpeg reads p.jpg from disk as
    // the cover.
    const QByteArray png = testsupport::makePicture(m_dir.filePath(u"p.png"_s), u"red"_s);
    const QByteArray jpeg = testsupport::makePicture(m_dir.filePath(u"p.jpg"_s), u"blue"_s);
    QVERIFY(!png.isEmpty() && !jpeg.isEmpty());
    const QString wav = testsupport::makeToneWav(m_dir.path(), u"tone.wav"_s, 1.0);
    QVERIFY(!wav.isEmpty());

    // Files encoded by ffmpeg with tags and, where the container takes one, a picture.
    struct Encoded {
        QString name;
        QStringList args;
    };
    const QStringList meta{u"-metadata"_s, u"artist=Thread Artist"_s,
                           u"-metadata"_s, u"title=Thread Title"_s,
                           u"-metadata"_s, u"track=3/12"_s};
    // The second input makes the maps necessary: 0:a takes the tone and 1:v the picture, which is
    // copied as it is and marked as attached. This list has to come before the codec options, as
    // ffmpeg applies options to the next file named and would otherwise take them for the picture
    // input.
    const QStringList cover{u"-i"_s,
                            m_dir.filePath(u"p.jpg"_s),
                            u"-map"_s,
                            u"0:a"_s,
                            u"-map"_s,
                            u"1:v"_s,
                            u"-c:v"_s,
                            u"copy"_s,
                            u"-disposition:v"_s,
                            u"attached_pic"_s};
    // The first three carry a cover and the others text tags alone. ffmpeg writes ID3 into AIFF on
    // request, hence the extra option for a.aiff.
    const QList<Encoded> encoded{
        {u"a.mp3"_s, cover + QStringList{u"-c:a"_s, u"libmp3lame"_s, u"-id3v2_version"_s, u"3"_s}},
        {u"a.flac"_s, cover + QStringList{u"-c:a"_s, u"flac"_s}},
        {u"a.m4a"_s, cover + QStringList{u"-c:a"_s, u"aac"_s}},
        {u"a.ogg"_s, {u"-c:a"_s, u"libvorbis"_s}},
        {u"a.opus"_s, {u"-c:a"_s, u"libopus"_s}},
        {u"a.aiff"_s, {u"-write_id3v2"_s, u"1"_s}},
        {u"a.wv"_s, {u"-c:a"_s, u"wavpack"_s}},
    };
    for (const Encoded &e : encoded) {
        const QString path = m_dir.filePath(e.name);
        QVERIFY2(
            testsupport::runFfmpeg(QStringList{u"-i"_s, wav} + e.args + meta + QStringList{path}),
            qPrintable(e.name));
        m_files << path;
    }

    // Byte-built files: a WAV with an ID3 chunk and INFO list, an MP3 with ID3v2 and
    // APEv2 pictures, a WMA header with attributes and a picture.
    const QByteArray tag = id3fix::tag(3, frame23("TPE1", "\0Wave artist"_ba) +
                                              frame23("TRCK", "\0"
                                                              "4/9"_ba) +
                                              frame23("APIC", "\0image/png\0\x03\0"_ba + png));
    // mid(12) drops the tone's RIFF id, size and form type and keeps its chunks. WAVE is put back
    // in front and the two tag chunks go behind, so the size of waveBody is just what the RIFF
    // size field must state.
    const QByteArray waveBody = "WAVE"_ba + testsupport::readFile(wav).mid(12) +
                                riffChunk("ID3 ", tag) +
                                riffChunk("LIST", "INFO"_ba + riffChunk("INAM", "Wave title"_ba));
    const QString wave = m_dir.filePath(u"b.wav"_s);
    QVERIFY(testsupport::writeFile(
        wave, ByteBuilder().bytes("RIFF").le32(quint32(waveBody.size())).bytes(waveBody)));
    m_files << wave;

    using testsupport::AsfDescriptor;
    const QString wma = m_dir.filePath(u"c.wma"_s);
    // 30,000,000 units of 100 ns state a play time of 3 seconds, with no preroll to take off.
    QVERIFY(testsupport::writeFile(
        wma, testsupport::asfFile(
                 {testsupport::asfFileProperties(30000000, 0, 2, 128000),
                  testsupport::asfAudioStream(2, 44100, 16),
                  testsupport::asfContentDescription({u"Wma title"_s, u"Wma artist"_s}),
                  testsupport::asfExtendedContent(
                      {{u"WM/TrackNumber"_s, 0, testsupport::asfUtf16z(u"5/10"_s)},
                       {u"WM/Picture"_s, 1,
                        testsupport::asfPictureValue(3, u"image/jpeg"_s, u"front"_s, jpeg)}})})));
    m_files << wma;

    // Disc images: ISO 9660 made by genisoimage, UDF made by the builder.
    const QString tree = m_dir.filePath(u"tree"_s);
    // mkpath creates tree along with AUDIO, and both writes below depend on it.
    QVERIFY(QDir().mkpath(tree + u"/AUDIO"_s));
    QVERIFY(testsupport::writeFile(tree + u"/AUDIO/01.WAV"_s, testsupport::readFile(wav)));
    QVERIFY(testsupport::writeFile(tree + u"/README.TXT"_s, "read me\n"));
    const QString iso = m_dir.filePath(u"d.iso"_s);
    // The label set with -V comes back through VolumeLabel in the summary.
    const auto r = testsupport::runTool(u"genisoimage"_s,
                                        {u"-quiet"_s, u"-V"_s, u"THREADS"_s, u"-o"_s, iso, tree});
    QVERIFY2(r.ok(), r.err.constData());
    m_files << iso;
    const QString udf = m_dir.filePath(u"e.udf"_s);
    discfix::UdfNode wavFile;
    wavFile.name = u"01.wav"_s;
    wavFile.data = QByteArray(5000, 'w');
    discfix::UdfNode folder;
    folder.name = u"AUDIO"_s;
    folder.directory = true;
    // wavFile is copied here, so its name and data have to be set before.
    folder.children = {wavFile};
    discfix::UdfNode notes;
    notes.name = u"notes.txt"_s;
    notes.data = "notes";
    QVERIFY(testsupport::writeFile(udf, discfix::udfImage({folder, notes})));
    m_files << udf;
}

void TestReadingThreads::eightThreadsReadAsOne()
{
    // Each file many times over, so that the threads read the same kinds at once.
    QStringList work;
    // Eleven files in twelve rounds make 132 entries. The corpus order is kept, so serial[i]
    // belongs to m_files[i] for the first eleven, which the check below relies on.
    for (int round = 0; round < 12; ++round)
        work += m_files;

    QStringList serial;
    for (const QString &path : std::as_const(work))
        serial << summary(path);
    // Two equally empty summaries would pass the comparison at the end, so each file must first
    // show something known: Thread Title from the ffmpeg files, Wave from b.wav, Wma from c.wma,
    // 01 from the WAV in the disc images.
    for (int i = 0; i < m_files.size(); ++i)
        QVERIFY2(serial[i].contains(u"Thread Title"_s) || serial[i].contains(u"Wave"_s) ||
                     serial[i].contains(u"Wma"_s) || serial[i].contains(u"01"_s),
                 qPrintable(m_files[i] + u": "_s + serial[i]));

    // Eight workers take the files in turn from one counter.
    std::vector<QString> parallel(size_t(work.size()));
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // next++ yields the value before the increment in one atomic step, so no index is
            // handed out twice. Each worker stops at its first index past the end, which leaves
            // next at 140 after 132 entries and eight workers.
            for (qsizetype i = next++; i < work.size(); i = next++)
                parallel[size_t(i)] = summary(work[i]);
        });
    // Joining makes the workers' results visible to this thread. It also has to come before the
    // comparisons, since a failing QCOMPARE returns at once and destroying a thread not yet joined
    // ends the program.
    for (auto &thread : threads)
        thread.join();
    for (qsizetype i = 0; i < serial.size(); ++i)
        QCOMPARE(parallel[size_t(i)], serial[i]);
}

QTEST_GUILESS_MAIN(TestReadingThreads)
#include "tst_readingthreads.moc"
