/*
 * Builds ID3v2 frames and tags in memory. A frame function returns one complete frame, and joined
 * frames serve as the body that the tag function puts behind its header.
 */
#include "support/Id3Fixtures.h"

#include "support/ByteBuilder.h"

using testsupport::ByteBuilder;

namespace id3fix {

QByteArray frame22(const char *id, const QByteArray &content)
{
    return ByteBuilder().bytes(QByteArrayView(id, 3)).be24(quint32(content.size())).bytes(content);
}

QByteArray frame23(const char *id, const QByteArray &content, quint16 flags)
{
    return ByteBuilder()
        .bytes(QByteArrayView(id, 4))
        .be32(quint32(content.size()))
        .be16(flags)
        .bytes(content);
}

QByteArray frame24(const char *id, const QByteArray &content, quint16 flags)
{
    // Syncsafe stores seven bits per byte: 200 bytes of content become 00 00 01 48 here, but 00 00
    // 00 C8 in frame23.
    return ByteBuilder()
        .bytes(QByteArrayView(id, 4))
        .syncsafe32(quint32(content.size()))
        .be16(flags)
        .bytes(content);
}

QByteArray compressedFrame23(const char *id, qsizetype contentSize, const QByteArray &packed)
{
    // The frame size includes the four bytes of the decompressed size, so 100 packed bytes are
    // stored as 104.
    return ByteBuilder()
        .bytes(QByteArrayView(id, 4))
        .be32(quint32(packed.size() + 4))
        .be16(0x0080)
        .be32(quint32(contentSize))
        .bytes(packed);
}

QByteArray tag(int major, const QByteArray &body, quint8 flags, int padding)
{
    return ByteBuilder()
        .bytes("ID3")
        .u8(unsigned(major))
        .u8(0)
        .u8(flags)
        .syncsafe32(quint32(body.size() + padding))
        .bytes(body)
        .pad(padding);
}

} // namespace id3fix
