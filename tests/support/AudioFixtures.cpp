/*
 * Makes sound for the playback tests and turns sound back into samples. Tones come from an ffmpeg
 * run and DSF files are laid out in memory, while the decoder's output and a WAV file's content
 * both end up in a Pcm and can be compared directly. An input that cannot be opened or recognised
 * gives a default Pcm.
 */
#include "support/AudioFixtures.h"

#include "support/TestSupport.h"

#include <QtEndian>

#include <cstdio>

namespace audiofix {

bool makeTone(const QString &path, double seconds, int sampleRate, const QStringList &codecArgs,
              int channels)
{
    // '|' separates the channels in aevalsrc. Any count other than 1 gives two channels.
    const QString expr = channels == 1 ? QStringLiteral("0.5*sin(440*2*PI*t)")
                                       : QStringLiteral("0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t)");
    QStringList args{
        QStringLiteral("-hide_banner"),
        QStringLiteral("-loglevel"),
        QStringLiteral("error"),
        QStringLiteral("-y"),
        QStringLiteral("-f"),
        QStringLiteral("lavfi"),
        QStringLiteral("-i"),
        QStringLiteral("aevalsrc=%1:s=%2:d=%3").arg(expr).arg(sampleRate).arg(seconds)};
    // Placed after the input, the codec arguments apply to the output file.
    args << codecArgs << path;
    const auto result = testsupport::runTool(QStringLiteral("ffmpeg"), args);
    if (!result.ok())
        std::fprintf(stderr, "ffmpeg failed for %s: %s\n", qPrintable(path),
                     result.err.constData());
    return result.ok();
}

QByteArray dsfFile(int blocks)
{
    constexpr quint32 blockSize = 4096;
    const quint64 dataBytes = quint64(blocks) * blockSize * 2;
    QByteArray f;
    auto le32 = [&f](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        f.append(b, 4);
    };
    auto le64 = [&f](quint64 v) {
        char b[8];
        qToLittleEndian(v, b);
        f.append(b, 8);
    };
    f.append("DSD ");
    le64(28);
    // The three headers take 92 bytes, so one block per channel gives 8,192 + 92 = 8,284.
    le64(28 + 52 + 12 + dataBytes);
    le64(0);
    f.append("fmt ");
    le64(52);
    le32(1);       // format version
    le32(0);       // DSD raw
    le32(2);       // stereo
    le32(2);       // channels
    le32(2822400); // sampling frequency
    le32(1);       // bits per sample: least significant bit first
    // Samples per channel, eight to a byte: one block holds 32,768.
    le64(quint64(blocks) * blockSize * 8);
    le32(blockSize);
    le32(0);
    f.append("data");
    le64(12 + dataBytes);
    // Channels alternate by whole blocks, and their differing patterns would reveal a swap.
    for (int b = 0; b < blocks; ++b)
        for (int ch = 0; ch < 2; ++ch)
            f.append(QByteArray(blockSize, ch == 0 ? char(0x69) : char(0x96)));
    return f;
}

Pcm decodeAll(const platform::AudioSource &source, int code)
{
    Pcm pcm;
    platform::AudioDecoder decoder;
    if (!decoder.open(source, code))
        return pcm;
    pcm.format = decoder.format();
    QByteArray chunk;
    while (decoder.nextChunk(chunk))
        pcm.data += chunk;
    return pcm;
}

Pcm readWav(const QString &path)
{
    Pcm pcm;
    const QByteArray bytes = testsupport::readFile(path);
    // 44 bytes cover the fixed offsets read below.
    if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ")
        return pcm;
    const auto u16 = [&bytes](int at) {
        return qFromLittleEndian<quint16>(bytes.constData() + at);
    };
    const auto u32 = [&bytes](int at) {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    };
    const quint32 fmtSize = u32(16);
    pcm.format.channels = u16(22);
    pcm.format.sampleRate = int(u32(24));
    pcm.format.bitsPerSample = u16(34);
    // A fmt chunk of 16 bytes puts the data id at 36, its size at 40 and the samples at 44. Any
    // other chunk in between gives an empty result.
    const qsizetype dataAt = 20 + fmtSize;
    if (bytes.mid(dataAt, 4) != "data")
        return {};
    // mid() shortens a length that runs past the end.
    pcm.data = bytes.mid(dataAt + 8, u32(int(dataAt + 4)));
    return pcm;
}

} // namespace audiofix
