// Small reads through TBufferedStream against the same reads through a plain
// buffered read (stdio's FILE), and an ID3v2 load through TBufferedStream against
// one straight from a QFile (which buffers by itself). The two sides alternate
// over five rounds; the medians, their spread and the ratio are printed.
#include "readers/tags/BufferedStream.h"
#include "readers/tags/uID3v2Tags.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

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

struct Figure {
    double median = 0, low = 0, high = 0;
};

// Runs the two sides in turn for five rounds and returns each side's times in ms.
template <typename A, typename B> std::pair<Figure, Figure> alternate(A &&a, B &&b)
{
    std::vector<double> ta, tb;
    const auto time = [](auto &&run, std::vector<double> &into) {
        QElapsedTimer timer;
        timer.start();
        run();
        into.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    for (int round = 0; round < 5; ++round) {
        if (round % 2 == 0) {
            time(a, ta);
            time(b, tb);
        } else {
            time(b, tb);
            time(a, ta);
        }
    }
    const auto figure = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return Figure{v[v.size() / 2], v.front(), v.back()};
    };
    return {figure(ta), figure(tb)};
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
    const auto [plain, buffered] = alternate(
        [&] {
            std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
            if (!file)
                return;
            char b[4];
            for (int i = 0; i < reads && std::fread(b, 1, 4, file) == 4; ++i)
                sink = b[0];
            std::fclose(file);
        },
        [&] {
            QFile file(path);
            file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            TBufferedStream stream(&file);
            char b[4];
            for (int i = 0; i < reads && stream.read(b, 4) == 4; ++i)
                sink = b[0];
        });
    std::printf("4-byte reads: stdio %.2f ms (%.2f to %.2f), TBufferedStream %.2f ms (%.2f to "
                "%.2f), ratio %.2f\n",
                plain.median, plain.low, plain.high, buffered.median, buffered.low, buffered.high,
                plain.median / buffered.median);

    const auto [qfileLoad, bufferedLoad] = alternate(
        [&] {
            TID3v2Tag tag;
            tag.LoadFromFile(path, false);
        },
        [&] {
            TID3v2Tag tag;
            tag.LoadFromFile(path, true);
        });
    std::printf("ID3v2 load: QFile %.2f ms (%.2f to %.2f), TBufferedStream %.2f ms (%.2f to "
                "%.2f), ratio %.2f\n",
                qfileLoad.median, qfileLoad.low, qfileLoad.high, bufferedLoad.median,
                bufferedLoad.low, bufferedLoad.high, qfileLoad.median / bufferedLoad.median);
    return 0;
}
