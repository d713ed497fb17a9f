#include "support/ImageFixtures.h"

#include <QBuffer>
#include <QImage>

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

} // namespace imgfix
