/*
 * Creates short tones with ffmpeg, decodes them through AudioDecoder and checks format, frame
 * count, seek position and sample bytes; applyPcmGain is tested apart, on samples built by hand.
 * Sources come as whole files, windows into a file and memory blocks, and the number passed along
 * with them selects the stream format. Lossless formats are held to exact counts and bytes, lossy
 * ones to a tolerance of one codec frame. The tests share one temporary directory but use
 * different file names, so none needs another to have run first.
 */
#include "platform/audio/AudioDecoder.h"
#include "platform/audio/PcmGain.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using platform::AudioDecoder;
using platform::AudioSource;

class TestAudioDecoder : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exactFrameCount_data();
    void exactFrameCount();
    void lossyWithinOneCodecFrame_data();
    void lossyWithinOneCodecFrame();
    void memoryStreamsByCode_data();
    void memoryStreamsByCode();
    void dsfByCode();
    void seekLandsOnTheExactSample_data();
    void seekLandsOnTheExactSample();
    void windowOfAFile();
    void formatChangeMidStream_data();
    void formatChangeMidStream();
    void fifoIsRefusedWithoutBlocking();
    void garbageNeverCrashes();
    void pcmGain_data();
    void pcmGain();

private:
    // Removed with its contents when the test object is destroyed, so no test has to delete its
    // files.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestAudioDecoder::initTestCase()
{
    // If this slot fails, Qt Test runs none of the others, so they can take the tool and the
    // directory for granted.
    ZRV_REQUIRE_TOOL("ffmpeg");
    QVERIFY(m_dir.isValid());
}

void TestAudioDecoder::exactFrameCount_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("codec");
    // The sample width the decoder delivers, which is not always that of the source.
    QTest::addColumn<int>("bits");
    QTest::newRow("flac") << u"t.flac"_s << QStringList{u"-sample_fmt"_s, u"s16"_s} << 16;
    // Encoded from 32-bit samples with 24 significant bits; the decoder hands such audio out in
    // 32-bit samples.
    QTest::newRow("flac 24-bit") << u"t24.flac"_s
                                 << QStringList{u"-sample_fmt"_s, u"s32"_s,
                                                u"-bits_per_raw_sample"_s, u"24"_s}
                                 << 32;
    QTest::newRow("wav") << u"t.wav"_s << QStringList{} << 16;
    QTest::newRow("aiff") << u"t.aiff"_s << QStringList{} << 16;
    QTest::newRow("wavpack") << u"t.wv"_s << QStringList{} << 16;
    // ffmpeg's ALAC encoder takes planar samples, hence s16p and not s16.
    QTest::newRow("alac") << u"t.m4a"_s
                          << QStringList{u"-c:a"_s, u"alac"_s, u"-sample_fmt"_s, u"s16p"_s} << 16;
}

void TestAudioDecoder::exactFrameCount()
{
    QFETCH(QString, file);
    QFETCH(QStringList, codec);
    QFETCH(int, bits);
    QVERIFY(audiofix::makeTone(path(file), 1.0, 44100, codec));
    const auto pcm = audiofix::decodeAll(AudioSource::file(path(file)));
    QVERIFY(pcm.format.isValid());
    QCOMPARE(pcm.format.sampleRate, 44100);
    QCOMPARE(pcm.format.channels, 2);
    QCOMPARE(pcm.format.bitsPerSample, bits);
    // One second at 44100 Hz. Lossless formats get no tolerance, so encoder padding or a lost last
    // block fails the test.
    QCOMPARE(pcm.frames(), 44100);
}

void TestAudioDecoder::lossyWithinOneCodecFrame_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("codec");
    // The rate after decoding. The tone is always made at 44100 Hz, but Opus decodes at 48000.
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("codecFrame");
    QTest::newRow("mp3") << u"l.mp3"_s << QStringList{u"-c:a"_s, u"libmp3lame"_s} << 44100 << 1152;
    QTest::newRow("vorbis") << u"l.ogg"_s << QStringList{u"-c:a"_s, u"libvorbis"_s} << 44100
                            << 2048;
    QTest::newRow("opus") << u"l.opus"_s << QStringList{u"-c:a"_s, u"libopus"_s} << 48000 << 960;
    QTest::newRow("aac") << u"l.m4a"_s << QStringList{u"-c:a"_s, u"aac"_s} << 44100 << 1024;
    QTest::newRow("wma") << u"l.wma"_s << QStringList{u"-c:a"_s, u"wmav2"_s} << 44100 << 2048;
}

void TestAudioDecoder::lossyWithinOneCodecFrame()
{
    QFETCH(QString, file);
    QFETCH(QStringList, codec);
    QFETCH(int, rate);
    QFETCH(int, codecFrame);
    QVERIFY(audiofix::makeTone(path(file), 1.0, 44100, codec));
    const auto pcm = audiofix::decodeAll(AudioSource::file(path(file)));
    QVERIFY(pcm.format.isValid());
    QCOMPARE(pcm.format.sampleRate, rate);
    // The tone lasts one second, so the rate is also the expected number of frames. For MP3, 42948
    // to 45252 frames pass.
    QVERIFY2(qAbs(pcm.frames() - rate) <= codecFrame, qPrintable(u"%1 frames"_s.arg(pcm.frames())));
}

void TestAudioDecoder::memoryStreamsByCode_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("codec");
    // Stream-format number given to the decoder. TrueHD and MLP share 17, so the decoder has to
    // tell them apart from the data.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("codecFrame");
    QTest::newRow("ac3") << u"m.ac3"_s << QStringList{u"-c:a"_s, u"ac3"_s} << 7 << 1536;
    // ffmpeg marks its TrueHD and MLP encoders as experimental and refuses them without -strict
    // -2.
    QTest::newRow("truehd") << u"m.thd"_s << QStringList{u"-c:a"_s, u"truehd"_s, u"-strict"_s,
                                                         u"-2"_s,   u"-f"_s,     u"truehd"_s}
                            << 17 << 2560;
    QTest::newRow("mlp") << u"m.mlp"_s << QStringList{u"-c:a"_s, u"mlp"_s, u"-strict"_s,
                                                      u"-2"_s,   u"-f"_s,  u"mlp"_s}
                         << 17 << 2560;
}

void TestAudioDecoder::memoryStreamsByCode()
{
    QFETCH(QString, file);
    QFETCH(QStringList, codec);
    QFETCH(int, code);
    QFETCH(int, codecFrame);
    QVERIFY(audiofix::makeTone(path(file), 1.0, 48000, codec));
    const QByteArray bytes = testsupport::readFile(path(file));
    QVERIFY(!bytes.isEmpty());
    // The decoder gets only bytes and a code here, with no file name to hint at the format.
    const auto pcm = audiofix::decodeAll(AudioSource::fromMemory(bytes), code);
    QVERIFY(pcm.format.isValid());
    QCOMPARE(pcm.format.sampleRate, 48000);
    QVERIFY2(qAbs(pcm.frames() - 48000) <= codecFrame,
             qPrintable(u"%1 frames"_s.arg(pcm.frames())));
    // Raw streams state no length; it is taken from the stream itself.
    AudioDecoder decoder;
    QVERIFY(decoder.open(AudioSource::fromMemory(bytes), code));
    // Compared with what was really decoded and not with a flat 1000 ms, because padding may add
    // or remove part of a codec frame.
    const qint64 expected = pcm.frames() * 1000 / 48000;
    // Asked straight after open(), before any chunk is read. The tolerance is one codec frame in
    // whole milliseconds: 32 for AC-3, 53 for the other two.
    QVERIFY2(
        qAbs(decoder.durationMs() - expected) <= codecFrame * 1000 / 48000,
        qPrintable(u"length %1 ms for %2 ms decoded"_s.arg(decoder.durationMs()).arg(expected)));
}

void TestAudioDecoder::dsfByCode()
{
    // 8 blocks of 4096 bytes per channel: 262144 one-bit samples, 32768 frames
    // once the decoder brings DSD64 down to 352.8 kHz.
    const QByteArray dsf = audiofix::dsfFile(8);
    const auto pcm = audiofix::decodeAll(AudioSource::fromMemory(dsf), 16);
    QVERIFY(pcm.format.isValid());
    QCOMPARE(pcm.format.channels, 2);
    // DSD64 runs at 2,822,400 one-bit samples a second, and eight of them make one output frame:
    // 2,822,400 / 8 = 352,800, and 262144 / 8 = 32768 frames.
    QCOMPARE(pcm.format.sampleRate, 352800);
    QCOMPARE(pcm.frames(), 32768);
}

void TestAudioDecoder::seekLandsOnTheExactSample_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("codec");
    // Lossless formats only, since the test compares bytes with those of a decode from the start.
    QTest::newRow("wav") << u"s.wav"_s << QStringList{};
    QTest::newRow("flac") << u"s.flac"_s << QStringList{};
    QTest::newRow("wavpack") << u"s.wv"_s << QStringList{};
    QTest::newRow("alac") << u"s.m4a"_s << QStringList{u"-c:a"_s, u"alac"_s};
}

void TestAudioDecoder::seekLandsOnTheExactSample()
{
    QFETCH(QString, file);
    QFETCH(QStringList, codec);
    QVERIFY(audiofix::makeTone(path(file), 4.0, 44100, codec));
    const auto all = audiofix::decodeAll(AudioSource::file(path(file)));
    // Makes sure that frame 176399, the last seek target, exists and is the final one.
    QCOMPARE(all.frames(), 4 * 44100);
    // Bytes per frame over all channels, which turns a frame number into an offset in the decoded
    // data.
    const int block = all.format.blockAlign();

    AudioDecoder decoder;
    QVERIFY(decoder.open(AudioSource::file(path(file)), 1000));
    // The order jumps forward and back, so each later seek starts from wherever the previous read
    // stopped. It covers the first frame, the one after it and the very last.
    for (const qint64 frame :
         {qint64(154350), qint64(1), qint64(100000), qint64(0), qint64(176399)}) {
        QVERIFY(decoder.seekToFrame(frame));
        QCOMPARE(decoder.framePosition(), frame);
        QByteArray got(4096 * block, Qt::Uninitialized);
        // A read may return less than was asked for. After the seek to the last frame only one
        // frame is left, so the array shrinks to that size.
        got.resize(decoder.read(got.data(), got.size()));
        const QByteArray want = all.data.mid(frame * block, got.size());
        // Without this, a read that returned nothing would equal an empty slice and pass.
        QVERIFY(!got.isEmpty());
        QVERIFY2(got == want, qPrintable(u"after a seek to frame %1"_s.arg(frame)));
    }
}

void TestAudioDecoder::windowOfAFile()
{
    QVERIFY(audiofix::makeTone(path(u"w.flac"_s), 1.0, 44100));
    const QByteArray flac = testsupport::readFile(path(u"w.flac"_s));
    // Filler on both sides shows up any read outside the window. The trailing 0xff bytes also
    // begin like a FLAC frame sync, which could lure a decoder past the end.
    const QByteArray image = QByteArray(5000, 'x') + flac + QByteArray(3000, '\xff');
    QVERIFY(testsupport::writeFile(path(u"image.bin"_s), image));
    const auto inner =
        audiofix::decodeAll(AudioSource::window(path(u"image.bin"_s), 5000, flac.size()), 5);
    const auto plain = audiofix::decodeAll(AudioSource::file(path(u"w.flac"_s)));
    // The count is checked as well, because two empty decodes would also have equal data.
    QCOMPARE(inner.frames(), 44100);
    QVERIFY(inner.data == plain.data);
    // A window that starts past the end of the file opens nothing; the same
    // decoder then opens the next source from its start.
    AudioDecoder decoder;
    QVERIFY(decoder.open(AudioSource::window(path(u"image.bin"_s), 5000, flac.size()), 5));
    QByteArray chunk;
    // Leaves the decoder in the middle of a stream, so that anything kept across the failed open
    // would show in the chunk compared at the end.
    QVERIFY(decoder.nextChunk(chunk));
    QVERIFY(!decoder.open(AudioSource::window(path(u"image.bin"_s), image.size() + 10, 100), 5));
    QVERIFY(!decoder.errorString().isEmpty());
    QVERIFY(decoder.open(AudioSource::file(path(u"w.flac"_s)), 1000));
    QVERIFY(decoder.nextChunk(chunk));
    // Only as much is compared as the chunk holds, so the test does not depend on the chunk size.
    QVERIFY(chunk == plain.data.left(chunk.size()));
}

void TestAudioDecoder::formatChangeMidStream_data()
{
    QTest::addColumn<int>("secondRate");
    QTest::newRow("mono then stereo") << 44100;
    QTest::newRow("mono then stereo at another rate") << 48000;
}

void TestAudioDecoder::formatChangeMidStream()
{
    QFETCH(int, secondRate);
    // Bare MP3 frames without a leading header, so that the two halves join into
    // one stream whose format changes at the seam.
    const QStringList bare{u"-c:a"_s, u"libmp3lame"_s,     u"-write_xing"_s,
                           u"0"_s,    u"-id3v2_version"_s, u"0"_s};
    // The last argument is the channel count: one for the first half, two for the second.
    QVERIFY(audiofix::makeTone(path(u"mono.mp3"_s), 1.0, 44100, bare, 1));
    QVERIFY(audiofix::makeTone(path(u"stereo.mp3"_s), 1.0, secondRate, bare, 2));
    const QByteArray joined =
        testsupport::readFile(path(u"mono.mp3"_s)) + testsupport::readFile(path(u"stereo.mp3"_s));
    QVERIFY(testsupport::writeFile(path(u"joined.mp3"_s), joined));

    // Whichever format the stream opens with, both seconds come out in it, give or
    // take the encoder's padding of two frames of 1152 samples per half.
    const auto pcm = audiofix::decodeAll(AudioSource::file(path(u"joined.mp3"_s)));
    QVERIFY(pcm.format.isValid());
    // Measured in time, not frames, because the output rate may be that of either half.
    const qint64 ms = pcm.frames() * 1000 / pcm.format.sampleRate;
    // Four frames of 1152 samples at 44100 Hz last 104 ms, so 1896 to 2104 ms pass.
    QVERIFY2(qAbs(ms - 2000) <= 4 * 1152 * 1000 / 44100,
             qPrintable(u"%1 frames at %2 Hz"_s.arg(pcm.frames()).arg(pcm.format.sampleRate)));
}

// Opening a FIFO for reading normally blocks until some process opens it for writing, so a decoder
// that did not check the file type would hang here.
void TestAudioDecoder::fifoIsRefusedWithoutBlocking()
{
    const QString fifo = path(u"pipe.mp3"_s);
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Must exist before open() is called, since a blocked call could not start it afterwards.
    audiofix::FifoWatchdog watchdog(fifo);
    AudioDecoder decoder;
    const bool opened = decoder.open(AudioSource::file(fifo), 1000);
    // Tested before the result of open(), so that a wait is reported as a wait and not as some
    // other failure.
    QVERIFY2(!watchdog.finish(), "open() waited for a writer");
    QVERIFY(!opened);
    QVERIFY2(decoder.errorString().contains(u"not a regular file"_s),
             qPrintable(decoder.errorString()));
}

void TestAudioDecoder::garbageNeverCrashes()
{
    // Random bytes, also behind the magic numbers and sync words that pick or
    // tempt a demuxer, under every stream-format code.
    QRandomGenerator rng(20261217);
    // The empty head gives purely random input. The last literal is split after \x18 because an f
    // directly behind it would be read as one more hex digit.
    const QList<QByteArray> heads{"",
                                  "DSD ",
                                  "FRM8",
                                  QByteArray("\xf8\x72\x6f\xba", 4),
                                  QByteArray("\xf8\x72\x6f\xbb", 4),
                                  QByteArray("\x0b\x77", 2),
                                  "fLaC",
                                  "RIFF\x10\x00\x00\x00WAVEfmt ",
                                  "ID3\x03\x00\x00\x00\x00\x10\x00",
                                  "OggS",
                                  "wvpk",
                                  "FORM\x00\x00\x10\x00AIFF",
                                  QByteArray("\x00\x00\x00\x18"
                                             "ftypM4A ",
                                             12)};
    const int codes[] = {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 1000};
    for (const QByteArray &head : heads) {
        // Size 0 leaves the head alone, and together with the empty head gives an empty source.
        // With 13 heads, four sizes and 16 codes the loops make 832 attempts.
        for (const int size : {0, 3, 200, 20000}) {
            QByteArray bytes = head;
            for (int i = 0; i < size; ++i)
                bytes.append(char(rng.bounded(256)));
            for (const int code : codes) {
                AudioDecoder decoder;
                // Refusing the bytes is a correct outcome; only what opens is decoded further.
                if (!decoder.open(AudioSource::fromMemory(bytes), code))
                    continue;
                QByteArray chunk;
                // The cap keeps a stream that goes on yielding chunks from stalling the test.
                for (int n = 0; n < 200 && decoder.nextChunk(chunk); ++n) {
                }
                // The results are ignored: seeking and reading on after the end or an error only
                // have to return.
                decoder.seekToFrame(1000);
                decoder.nextChunk(chunk);
            }
        }
    }
}

void TestAudioDecoder::pcmGain_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    // Sample values, interleaved by channel; the test turns them into bytes and back.
    QTest::addColumn<QList<qint64>>("in");
    QTest::addColumn<QList<qint64>>("out");
    QTest::newRow("16-bit at 1.0 untouched")
        << 16 << 2 << 1.0 << 1.0 << QList<qint64>{30000, -30000} << QList<qint64>{30000, -30000};
    // Exact halves go to the even neighbour: 15000.5 gives 15000, -1.5 gives -2 and 2.5 gives 2.
    // Both gains are equal, so the channel of a sample does not matter.
    QTest::newRow("16-bit halved, rounded to even")
        << 16 << 2 << 0.5 << 0.5 << QList<qint64>{30001, -3, 5} << QList<qint64>{15000, -2, 2};
    QTest::newRow("second channel takes the right gain")
        << 16 << 2 << 1.0 << 0.0 << QList<qint64>{1000, 1000, 1000, 1000}
        << QList<qint64>{1000, 0, 1000, 0};
    // The right gain is 0, so using it by mistake would silence samples.
    QTest::newRow("mono takes the left gain")
        << 16 << 1 << 0.5 << 0.0 << QList<qint64>{1000, 1000} << QList<qint64>{500, 500};
    // Both ends of the 24-bit range: 8388607 * 0.25 is 2097151.75 and rounds up to 2097152.
    QTest::newRow("24-bit") << 24 << 2 << 0.25 << 0.25 << QList<qint64>{8388607, -8388608}
                            << QList<qint64>{2097152, -2097152};
    QTest::newRow("32-bit") << 32 << 2 << 0.2402 << 0.2402 << QList<qint64>{1000000, -1000000}
                            << QList<qint64>{240200, -240200};
}

void TestAudioDecoder::pcmGain()
{
    QFETCH(int, bits);
    QFETCH(int, channels);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(QList<qint64>, in);
    QFETCH(QList<qint64>, out);
    const int width = bits / 8;
    QByteArray buf;
    // Packs each sample low byte first without padding, so a 24-bit one takes three bytes. 30000
    // is 0x7530 and is stored as 30 75.
    for (const qint64 v : in)
        for (int b = 0; b < width; ++b)
            buf.append(char((v >> (8 * b)) & 0xff));
    platform::applyPcmGain(buf.data(), buf.size(), bits, channels, left, right);
    for (int k = 0; k < in.size(); ++k) {
        qint64 v = 0;
        // Without the cast to quint8 a byte of 0x80 or more could turn negative and set all the
        // higher bits.
        for (int b = 0; b < width; ++b)
            v |= qint64(quint8(buf.at(k * width + b))) << (8 * b);
        // Restores the sign: in 16 bits -2 reads back as 65534, bit 15 is set, and 65534 - 65536
        // is -2. The 64-bit shift is needed for 32-bit samples, where 1 << 32 does not fit an int.
        if (v & (qint64(1) << (bits - 1)))
            v -= qint64(1) << bits;
        QCOMPARE(v, out[k]);
    }
}

QTEST_GUILESS_MAIN(TestAudioDecoder)
#include "tst_audio_decoder.moc"
