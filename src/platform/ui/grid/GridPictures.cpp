/*
 * Decodes pictures, keeps the scaled results in a QCache that counts cost in bytes and drops the
 * least recently used ones, and draws them into a rectangle. Entries are found by record and size,
 * not by value, so a caller must use remove() or clear() when a record's picture changes or
 * records are renumbered.
 */
#include "platform/ui/grid/GridPictures.h"

#include <QPainter>

GridPictureCache::GridPictureCache(int maxBytes) : m_cache(maxBytes) {}

bool GridPictureCache::isEmptyPicture(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    if (value.typeId() == QMetaType::QImage)
        return value.value<QImage>().isNull();
    return value.toByteArray().isEmpty();
}

QImage GridPictureCache::picture(int record, const QVariant &value, const QSize &size)
{
    if (size.isEmpty() || isEmptyPicture(value))
        return {};
    const Key key{record, size.width(), size.height()};
    if (const QImage *cached = m_cache.object(key))
        return *cached;
    QImage image = value.typeId() == QMetaType::QImage ? value.value<QImage>()
                                                       : QImage::fromData(value.toByteArray());
    // Pictures are only shrunk here, never enlarged: 400x200 for a size of 100x100 becomes 100x50,
    // while 40x20 stays as it is.
    if (!image.isNull() && (image.width() > size.width() || image.height() > size.height()))
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Undecodable bytes are remembered as a null picture, so they are not decoded again.
    const qsizetype cost = std::max<qsizetype>(image.sizeInBytes(), 64);
    // The cache owns the new copy and deletes it at once if its cost exceeds the limit, so the
    // local image is returned rather than the cached one. The minimum cost of 64 makes null
    // pictures count too.
    m_cache.insert(key, new QImage(image), int(std::min<qsizetype>(cost, INT_MAX)));
    return image;
}

void GridPictureCache::remove(int record)
{
    // One record may be cached in several sizes. keys() returns a separate list, so entries can be
    // removed during the loop.
    const auto keys = m_cache.keys();
    for (const Key &k : keys)
        if (k.record == record)
            m_cache.remove(k);
}

void drawGridPicture(QPainter *painter, const QRect &rect, const QImage &image, bool stretch)
{
    if (image.isNull() || rect.isEmpty())
        return;
    if (stretch) {
        painter->drawImage(rect, image);
        return;
    }
    // Unlike picture(), this also enlarges: a 100x50 image in a 200x200 rect is drawn at 200x100,
    // 50 pixels below the top.
    const QSize s = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
    const QRect target(rect.x() + (rect.width() - s.width()) / 2,
                       rect.y() + (rect.height() - s.height()) / 2, s.width(), s.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
