/*
 * Finds a track's length from header fields, without decoding audio. Both probes open the file
 * read-only, check its size, read a small part and divide a sample count by a rate; a failed step
 * gives 0.
 */
#include "import/uAudioFileUtils.h"

#include <QFile>
#include <QtEndian>

namespace {

bool readExactly(QFile &file, char *into, qint64 size)
{
    return file.read(into, size) == size;
}

} // namespace

int GetTTAPlayTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22)
        return 0;
    char head[4];
    if (!readExactly(file, head, 4))
        return 0;
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
        uchar size[6];
        if (!readExactly(file, reinterpret_cast<char *>(size), 6))
            return 0;
        // Each size byte carries seven bits: bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257 bytes to skip
        // after the ten-byte tag header.
        const qint64 tagSize = (qint64(size[2]) << 21) | (qint64(size[3]) << 14) |
                               (qint64(size[4]) << 7) | qint64(size[5]);
        if (!file.seek(file.pos() + tagSize) || !readExactly(file, head, 4))
            return 0;
    }
    if (head[0] != 'T' || head[1] != 'T' || head[2] != 'A' || head[3] != '1')
        return 0;
    uchar fmt[14];
    if (!readExactly(file, reinterpret_cast<char *>(fmt), 14))
        return 0;
    const quint32 sampleRate = qFromLittleEndian<quint32>(fmt + 6);
    const quint32 samples = qFromLittleEndian<quint32>(fmt + 10);
    return sampleRate == 0 ? 0 : int(samples / sampleRate);
}

int GetOggOpusPlayTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 100)
        return 0;
    const qint64 blockSize = std::min<qint64>(file.size(), 65536);
    if (!file.seek(file.size() - blockSize))
        return 0;
    const QByteArray block = file.read(blockSize);
    if (block.size() != blockSize)
        return 0;
    // Searching backwards finds the last page first; starting 14 bytes from the end keeps the
    // eight-byte granule at offset 6 inside the block.
    for (qsizetype at = block.size() - 14; at >= 0; --at) {
        if (block.at(at) != 'O' || !block.mid(at, 4).startsWith("OggS"))
            continue;
        const qint64 granule =
            qFromLittleEndian<qint64>(reinterpret_cast<const uchar *>(block.constData()) + at + 6);
        // Opus granules count 48 kHz samples whatever the input rate: 480000 gives 10.
        return granule > 0 ? int(granule / 48000) : 0;
    }
    return 0;
}
