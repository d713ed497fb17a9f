/*
 * Draws pictures with QImage and returns their encoded bytes, either one colour in a chosen format
 * or a JPEG pattern. The last function damages such a JPEG without changing its length.
 */
#include "support/ImageFixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

namespace imgfix {

QByteArray imageBytes(int w, int h, const char *format, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray patternJpeg(int w, int h, bool progressive, bool grey)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray withImpossibleHuffmanTable(QByteArray jpeg)
{
    // The first table is the one changed; the check makes sure that its 16 length counts lie
    // inside the data.
    const qsizetype dht = jpeg.indexOf("\xff\xc4");
    if (dht < 0 || dht + 5 + 16 > jpeg.size())
        return {};
    // After the marker, the segment's length and the table's class and number.
    const qsizetype counts = dht + 5;
    // Three codes move from a longer length to length one, which has room for two at most. Counts
    // 0, 2, 3 become 3, 2, 0, so the sum and the segment length still hold.
    for (qsizetype i = counts + 1; i < counts + 16; ++i) {
        if (quint8(jpeg[i]) >= 3) {
            jpeg[i] = char(quint8(jpeg[i]) - 3);
            jpeg[counts] = char(quint8(jpeg[counts]) + 3);
            return jpeg;
        }
    }
    return {};
}

} // namespace imgfix
