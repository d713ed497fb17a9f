// Small reads through TBufferedStream against the same reads straight from an
// unbuffered file, and an ID3v2 load with and without the buffer. Prints the
// times and their ratios, both measured in this run.
#include "readers/tags/BufferedStream.h"
#include "readers/tags/uID3v2Tags.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstdio>

namespace {

QByteArray frame(const char *id, const QByteArray &content)
{
    QByteArray out(id, 4);
    char size[4];
    qToBigEndian<quint32>(quint32(content.size()), size);
    out.append(size, 4).append(2, '\0').append(content);
    return out;
}

// An ID3v2.3 tag of many small frames, then MPEG frames and filler.
QByteArray sampleFile()
{
    QByteArray frames;
    for (int i = 0; i < 400; ++i)
        frames +=
            frame("TXXX", QByteArray(1, '\0') + "key" + QByteArray::number(i) + '\0' + "value");
    QByteArray tag = QByteArray("ID3\x03\0\0", 6);
    const quint32 n = quint32(frames.size());
    tag.append(char((n >> 21) & 0x7f)).append(char((n >> 14) & 0x7f));
    tag.append(char((n >> 7) & 0x7f)).append(char(n & 0x7f));
    tag += frames;
    QByteArray mpeg = QByteArray::fromHex("FFFB9000").leftJustified(417, '\0');
    return tag + QByteArray(3000, '\0') + mpeg.repeated(2000);
}

template <typename F> double best(F &&run)
{
    double fastest = 1e300;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("sample.mp3");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(sampleFile()) < 0)
        return 1;
    out.close();

    constexpr int reads = 200000;
    volatile char sink = 0;
    const double direct = best([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        char b[4];
        for (int i = 0; i < reads && file.read(b, 4) == 4; ++i)
            sink = b[0];
    });
    const double buffered = best([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        TBufferedStream stream(&file);
        char b[4];
        for (int i = 0; i < reads && stream.read(b, 4) == 4; ++i)
            sink = b[0];
    });
    std::printf("4-byte reads: unbuffered file %.2f ms, TBufferedStream %.2f ms, ratio %.1f\n",
                direct, buffered, direct / buffered);

    const auto load = [&](bool useBuffer) {
        return best([&] {
            TID3v2Tag tag;
            tag.LoadFromFile(path, useBuffer);
        });
    };
    const double plainLoad = load(false);
    const double bufferedLoad = load(true);
    std::printf("ID3v2 load: unbuffered %.2f ms, buffered %.2f ms, ratio %.1f\n", plainLoad,
                bufferedLoad, plainLoad / bufferedLoad);
    return 0;
}
