#pragma once
// Pictures in grid cells: decoded from a value (bytes or an image) once, kept
// scaled per record in a bounded cache, and a blank picture for empty cells.

#include <QCache>
#include <QImage>
#include <QVariant>

class QPainter;

class GridPictureCache
{
public:
    explicit GridPictureCache(int maxBytes = 64 * 1024 * 1024);

    // The record's picture scaled to fit `size`; null when the value holds none
    // or cannot be decoded.
    QImage picture(int record, const QVariant &value, const QSize &size);
    void clear() { m_cache.clear(); }
    void remove(int record);

    static bool isEmptyPicture(const QVariant &value);

private:
    struct Key {
        int record;
        int width;
        int height;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed)
    {
        return qHashMulti(seed, k.record, k.width, k.height);
    }
    QCache<Key, QImage> m_cache;
};

// Draws the image centred in `rect`, kept in proportion; `stretch` fills the rect instead.
void drawGridPicture(QPainter *painter, const QRect &rect, const QImage &image, bool stretch);
