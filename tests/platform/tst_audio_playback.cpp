/*
 * Plays a generated four-second tone through ZPlay and checks the captured samples, or the
 * position and status read while it plays. The tone is encoded and decoded once at the start, and
 * its decoded samples are the reference for the capture tests. The output is chosen by an
 * environment variable and a global pacing switch, both set after the file is opened but before
 * play(), which is where a bad output name fails. Each test leaves these two settings to
 * cleanup().
 */
#include "platform/audio/AudioOutput.h"
#include "platform/audio/ZPlay.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using platform::ZPlay;

class TestAudioPlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void wavCaptureOfVolume_data();
    void wavCaptureOfVolume();
    void seekBeforePlayStartsAtTheSample();
    void pacedPositionPauseAndStop();
    void failedDeviceMeansNotPlaying();
    void missingFileDoesNotOpen();

private:
    // Plays what is open to its end through an unpaced WAV capture.
    audiofix::Pcm playToWav(ZPlay &zplay);

    QTemporaryDir m_dir;
    QString m_tone;
    audiofix::Pcm m_decoded;
};

void TestAudioPlayback::initTestCase()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    m_tone = m_dir.filePath(u"tone.flac"_s);
    // Sixteen-bit samples let the decoded tone and the 16-bit capture be compared byte for byte.
    QVERIFY(audiofix::makeTone(m_tone, 4.0, 44100, {u"-sample_fmt"_s, u"s16"_s}));
    m_decoded = audiofix::decodeAll(platform::AudioSource::file(m_tone));
    QCOMPARE(m_decoded.frames(), 4 * 44100);
}

// QtTest runs this after each test and data row, failed ones too, so a WAV or invalid output never
// reaches the next test.
void TestAudioPlayback::cleanup()
{
    qputenv("ZRV_AUDIO_OUTPUT", "null");
    platform::setAudioOutputPaced(true);
}

audiofix::Pcm TestAudioPlayback::playToWav(ZPlay &zplay)
{
    const QString wav = m_dir.filePath(u"capture.wav"_s);
    // A capture left by an earlier row must not pass for this one's result if nothing is written.
    QFile::remove(wav);
    qputenv("ZRV_AUDIO_OUTPUT", "wav:" + wav.toUtf8());
    platform::setAudioOutputPaced(false);
    if (!zplay.play())
        return {};
    QElapsedTimer clock;
    clock.start();
    while (zplay.status().playing && clock.elapsed() < EventWaitMs)
        QThread::msleep(5);
    zplay.close();
    return audiofix::readWav(wav);
}

void TestAudioPlayback::wavCaptureOfVolume_data()
{
    QTest::addColumn<int>("volume");
    QTest::newRow("full volume is bit-identical") << 100;
    QTest::newRow("volume 0 is silence") << 0;
    QTest::newRow("volume 50") << 50;
}

void TestAudioPlayback::wavCaptureOfVolume()
{
    QFETCH(int, volume);
    ZPlay zplay;
    QVERIFY(zplay.openFile(m_tone, 1000));
    QCOMPARE(zplay.streamLengthMs(), 4000);
    zplay.setPlayerVolume(volume, volume);
    const auto captured = playToWav(zplay);
    QCOMPARE(captured.format.sampleRate, 44100);
    QCOMPARE(captured.format.channels, 2);
    QCOMPARE(captured.format.bitsPerSample, 16);
    QCOMPARE(captured.data.size(), m_decoded.data.size());
    if (volume == 100) {
        QVERIFY(captured.data == m_decoded.data);
    } else if (volume == 0) {
        // Silence still has the tone's full length: zeros are written, not skipped.
        QVERIFY(captured.data == QByteArray(captured.data.size(), '\0'));
    } else {
        // The left channel's first loud sample, scaled by the curve's 0.2402.
        const auto *in = reinterpret_cast<const qint16 *>(m_decoded.data.constData());
        // Samples are interleaved, so steps of two visit the left channel of the first 200 frames.
        // An input of 1000 gives 240.25, and 240 or 241 passes.
        const auto *out = reinterpret_cast<const qint16 *>(captured.data.constData());
        for (int i = 0; i < 400; i += 2)
            QVERIFY(qAbs(out[i] - in[i] * 0.24025) <= 1.0);
    }
}

void TestAudioPlayback::seekBeforePlayStartsAtTheSample()
{
    ZPlay zplay;
    QVERIFY(zplay.openFile(m_tone, 1000));
    QVERIFY(zplay.seek(3500));
    QCOMPARE(zplay.position(), 3500);
    const auto captured = playToWav(zplay);
    const int block = m_decoded.format.blockAlign();
    // 3500 ms at 44100 Hz is frame 154350, which leaves 22050 of the 176400 frames. At four bytes
    // a frame the capture starts at byte 617400.
    QCOMPARE(captured.frames(), 4 * 44100 - 154350);
    QVERIFY(captured.data == m_decoded.data.mid(154350 * block));
}

void TestAudioPlayback::pacedPositionPauseAndStop()
{
    ZPlay zplay;
    QVERIFY(zplay.openFile(m_tone, 1000));
    QVERIFY(zplay.play());
    QThread::msleep(400);
    const qint64 p1 = zplay.position();
    // The wide range allows for start-up time and for a position that moves on in steps.
    QVERIFY2(p1 >= 200 && p1 <= 600, qPrintable(QString::number(p1)));
    zplay.pause();
    QVERIFY(zplay.status().paused);
    QThread::msleep(150); // a buffer under way may still finish
    const qint64 p2 = zplay.position();
    QThread::msleep(300);
    QCOMPARE(zplay.position(), p2);
    zplay.resume();
    QVERIFY(!zplay.status().paused);
    // A seek while playing moves to the exact time.
    QVERIFY(zplay.seek(3000));
    QVERIFY(zplay.position() >= 3000 && zplay.position() < 3100);
    zplay.stop();
    QCOMPARE(zplay.position(), 0);
    QVERIFY(!zplay.status().playing);
}

void TestAudioPlayback::failedDeviceMeansNotPlaying()
{
    qputenv("ZRV_AUDIO_OUTPUT", "no-such-output");
    ZPlay zplay;
    // Opening succeeds although the output does not exist; play() is what reports it.
    QVERIFY(zplay.openFile(m_tone, 1000));
    QVERIFY(!zplay.play());
    QVERIFY(!zplay.status().playing);
    QVERIFY(zplay.errorText().contains(u"no-such-output"_s));
}

void TestAudioPlayback::missingFileDoesNotOpen()
{
    ZPlay zplay;
    QVERIFY(!zplay.openFile(m_dir.filePath(u"missing.flac"_s), 1000));
    QVERIFY(!zplay.errorText().isEmpty());
    QVERIFY(!zplay.play());
    QCOMPARE(zplay.streamLengthMs(), 0);
}

QTEST_GUILESS_MAIN(TestAudioPlayback)
#include "tst_audio_playback.moc"
