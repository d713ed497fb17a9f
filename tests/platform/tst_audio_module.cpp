// FFmpeg sits in a module that the decoder loads on the first open: starting a
// program must not load it, and a program without the module must fail to decode
// with a clear error instead of crashing.

#include "platform/audio/AudioDecoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using platform::AudioDecoder;
using platform::AudioSource;

namespace {

// Marks the child process. Only its presence is tested, not its value.
constexpr char kChildVariable[] = "ZRV_TEST_AUDIO_MODULE_MISSING";

// One second of 16-bit stereo silence at 44.1 kHz as a WAV file.
QByteArray silentWav()
{
    constexpr quint32 rate = 44100, channels = 2, frames = 44100;
    const quint32 dataBytes = frames * channels * 2;
    QByteArray wav;
    // Both helpers write little-endian whatever the host, as WAV requires.
    auto u32 = [&wav](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&le), 4);
    };
    auto u16 = [&wav](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        wav.append(reinterpret_cast<const char *>(&le), 2);
    };
    wav.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: a 44-byte header and 176400 bytes of data
    // give 176436.
    u32(36 + dataBytes);
    wav.append("WAVEfmt ");
    // Length of the format block that follows; the 1 after it stands for plain PCM.
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(channels * 2);
    u16(16);
    wav.append("data");
    u32(dataBytes);
    wav.append(QByteArray(dataBytes, '\0'));
    return wav;
}

// Looks for the library among the files mapped into this process, which works on Linux only. An
// unreadable map counts as not loaded, so the positive check after the first open also proves that
// the probe works.
bool ffmpegLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavcodec");
}

} // namespace

class TestAudioModule : public QObject
{
    Q_OBJECT
private slots:
    // Has to come first: Qt Test runs slots in declaration order, and a library once loaded would
    // spoil the check that it is absent.
    void ffmpegLoadsOnFirstOpen();
    void missingModuleFailsCleanly();
};

void TestAudioModule::ffmpegLoadsOnFirstOpen()
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        QSKIP("runs in the parent only");
    QVERIFY2(!ffmpegLoaded(), "FFmpeg was loaded before the first decode");
    AudioDecoder decoder;
    QVERIFY(!decoder.isOpen());
    QVERIFY2(!ffmpegLoaded(), "making a decoder loaded FFmpeg");
    QVERIFY2(decoder.open(AudioSource::fromMemory(silentWav()), platform::StreamFormat::Wav),
             qPrintable(decoder.errorString()));
    QVERIFY(ffmpegLoaded());
    QCOMPARE(decoder.format().sampleRate, 44100);
    QCOMPARE(decoder.durationMs(), qint64(1000));
}

// Runs in two roles. The parent starts a copy of this program with the variable set and judges its
// exit and output; the child does the actual decoder checks.
void TestAudioModule::missingModuleFailsCleanly()
{
    if (!qEnvironmentVariableIsSet(kChildVariable)) {
        // The module is found beside the program: a copy of this test in a folder
        // of its own has none.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(u"tst_audio_module"_s);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), u"1"_s);
        child.setProcessEnvironment(env);
        // The argument limits the child to this one test function.
        child.start(copy, {u"missingModuleFailsCleanly"_s});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray out = child.readAllStandardOutput() + child.readAllStandardError();
        // The exit status tells a crash from a failed check, and the exit code is 0 only if no
        // check failed.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 out.constData());
        QVERIFY2(out.contains("[AudioDecoder] audio decoding is unavailable"), out.constData());
        return;
    }
    const QByteArray wav = silentWav();
    // The second round shows that a failed load gives the same clear error again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        AudioDecoder decoder;
        QVERIFY(!decoder.open(AudioSource::fromMemory(wav), platform::StreamFormat::Wav));
        QVERIFY(!decoder.isOpen());
        QVERIFY2(decoder.errorString().startsWith(u"audio decoding is unavailable"_s),
                 qPrintable(decoder.errorString()));
        // After a failed open the other calls must report nothing to read instead of reaching into
        // the absent module.
        QByteArray pcm;
        QVERIFY(!decoder.nextChunk(pcm));
        char buf[64];
        QCOMPARE(decoder.read(buf, sizeof buf), 0);
        QVERIFY(!decoder.seekToFrame(10));
        QCOMPARE(decoder.format().isValid(), false);
    }
}

QTEST_GUILESS_MAIN(TestAudioModule)
#include "tst_audio_module.moc"
