#pragma once
// ID3v2 tags built byte by byte from the format's description: frames of versions
// 2.2, 2.3 and 2.4 and the tag header around them.

#include <QByteArray>

namespace id3fix {

// A version 2.2 frame: three-letter id, 24-bit size, content.
QByteArray frame22(const char *id, const QByteArray &content);
// A version 2.3 frame: four-letter id, 32-bit size, two flag bytes, content.
QByteArray frame23(const char *id, const QByteArray &content, quint16 flags = 0);
// A version 2.4 frame: as 2.3, with a syncsafe size.
QByteArray frame24(const char *id, const QByteArray &content, quint16 flags = 0);
// A compressed version 2.3 frame: flag bit 7, then the decompressed size `contentSize` in
// four bytes and the zlib data `packed`.
QByteArray compressedFrame23(const char *id, qsizetype contentSize, const QByteArray &packed);
// A tag of version 2.`major` (revision 0) with header `flags`: the header, `body` and
// `padding` zero bytes, the size counting the last two.
QByteArray tag(int major, const QByteArray &body, quint8 flags = 0, int padding = 16);

} // namespace id3fix
