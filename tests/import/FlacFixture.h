#pragma once
// FLAC files retagged byte by byte: one file encoded once by a tool, then copied with new
// Vorbis comments and an optional picture, so that thousands of tagged files are quick to
// make.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

namespace flacfix {

struct FlacParts {
    QByteArray streamInfo; // the STREAMINFO block's body
    QByteArray frames;     // everything after the metadata blocks
    bool ok = false;
};

inline FlacParts splitFlac(const QByteArray &file)
{
    FlacParts parts;
    if (!file.startsWith("fLaC"))
        return parts;
    qsizetype at = 4;
    bool last = false;
    while (!last && at + 4 <= file.size()) {
        const auto *h = reinterpret_cast<const uchar *>(file.constData() + at);
        last = (h[0] & 0x80) != 0;
        const int type = h[0] & 0x7f;
        const qsizetype length = (qsizetype(h[1]) << 16) | (qsizetype(h[2]) << 8) | h[3];
        if (at + 4 + length > file.size())
            return parts;
        if (type == 0)
            parts.streamInfo = file.mid(at + 4, length);
        at += 4 + length;
    }
    parts.frames = file.mid(at);
    parts.ok = last && parts.streamInfo.size() == 34;
    return parts;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

inline QByteArray blockHeader(int type, qsizetype length, bool last)
{
    QByteArray h(4, '\0');
    h[0] = char((last ? 0x80 : 0) | type);
    h[1] = char((length >> 16) & 0xff);
    h[2] = char((length >> 8) & 0xff);
    h[3] = char(length & 0xff);
    return h;
}

using Tags = QList<QPair<QString, QString>>;

inline QByteArray vorbisComment(const Tags &tags)
{
    const QByteArray vendor = "flacfix";
    QByteArray body = le32(quint32(vendor.size())) + vendor + le32(quint32(tags.size()));
    for (const auto &[name, value] : tags) {
        const QByteArray item = (name + QLatin1Char('=') + value).toUtf8();
        body += le32(quint32(item.size())) + item;
    }
    return body;
}

inline QByteArray pictureBlock(const QByteArray &image, const QByteArray &mime)
{
    QByteArray body = be32(3) + be32(quint32(mime.size())) + mime + be32(0);
    body += be32(0) + be32(0) + be32(0) + be32(0);
    body += be32(quint32(image.size())) + image;
    return body;
}

// A FLAC file of the parts' audio with the given comments and, when not empty, a front
// cover picture.
inline QByteArray buildFlac(const FlacParts &parts, const Tags &tags,
                            const QByteArray &picture = QByteArray(),
                            const QByteArray &mime = "image/jpeg")
{
    const QByteArray comments = vorbisComment(tags);
    QByteArray out = "fLaC";
    out += blockHeader(0, parts.streamInfo.size(), false) + parts.streamInfo;
    out += blockHeader(4, comments.size(), picture.isEmpty()) + comments;
    if (!picture.isEmpty()) {
        const QByteArray pic = pictureBlock(picture, mime);
        out += blockHeader(6, pic.size(), true) + pic;
    }
    return out + parts.frames;
}

} // namespace flacfix
