/*
 * Supplies tag-reader input in two ways: it runs ffmpeg and ffprobe for real media, and it
 * assembles ASF files byte by byte. The ASF builders nest: le and guidBytes encode fields,
 * asfObject puts a GUID and a size before a payload, and asfFile joins finished objects under one
 * header. The builders check nothing, so inconsistent values pass straight into the bytes.
 */
#include "support/TagFixtures2.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QUuid>
#include <QtEndian>

namespace testsupport {

bool runFfmpeg(const QStringList &args)
{
    const ToolResult result =
        runTool(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y"} + args);
    if (!result.ok())
        qWarning("ffmpeg failed: %s", result.err.constData());
    return result.ok();
}

QString makeToneWav(const QString &dir, const QString &name, double seconds, int channels, int rate,
                    const QStringList &extraArgs)
{
    const QString path = QDir(dir).filePath(name);
    // ffmpeg applies options to the file named after them, so everything behind the -i pair,
    // extraArgs included, shapes the output, and the path must come last.
    const QStringList args =
        QStringList{"-f",  "lavfi",
                    "-i",  QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                    "-ac", QString::number(channels),
                    "-ar", QString::number(rate)} +
        extraArgs + QStringList{path};
    return runFfmpeg(args) ? path : QString();
}

QByteArray makePicture(const QString &path, const QString &colour)
{
    // The colour source never ends by itself; -frames:v 1 stops it after one picture. The
    // extension of the path selects PNG or JPEG.
    if (!runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("color=%1:s=16x16").arg(colour),
                    "-frames:v", "1", path}))
        return {};
    return readFile(path);
}

double probeDuration(const QString &path)
{
    const ToolResult result =
        runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration",
                                            "-of", "default=noprint_wrappers=1:nokey=1", path});
    bool ok = false;
    // ffprobe prints N/A for an unknown duration; that does not parse, so it ends as -1 like a
    // failed run.
    const double value = result.out.trimmed().toDouble(&ok);
    return result.ok() && ok ? value : -1;
}

QString probeAudioValue(const QString &path, const QString &entry)
{
    const ToolResult result =
        runTool(QStringLiteral("ffprobe"),
                {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=" + entry, "-of",
                 "default=noprint_wrappers=1:nokey=1", path});
    return result.ok() ? QString::fromUtf8(result.out.trimmed()) : QString();
}

namespace {

QByteArray le(quint64 value, int width)
{
    // Low byte first: le(0x0161, 2) gives 61 01. Bytes above the width are dropped, and a width
    // over 8 would shift past the 64-bit value.
    QByteArray bytes(width, '\0');
    for (int i = 0; i < width; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray guidBytes(const char *text)
{
    // A GUID is stored with its first three fields little-endian and its last eight bytes as
    // written: {75B22630-668E-11CF-...} starts 30 26 B2 75 8E 66 CF 11.
    const QUuid id(QString::fromLatin1(text));
    QByteArray bytes = le(id.data1, 4) + le(id.data2, 2) + le(id.data3, 2);
    bytes.append(reinterpret_cast<const char *>(id.data4), 8);
    return bytes;
}

} // namespace

QByteArray asfUtf16z(const QString &text)
{
    // The size counts UTF-16 units, two bytes each, so "CD" takes six bytes with its terminator
    // and an empty text two.
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes + QByteArray(2, '\0');
}

QByteArray asfObject(const char *guid, const QByteArray &payload)
{
    // The size counts the 16-byte GUID and its own 8 bytes: a payload of 80 bytes gives 104.
    return guidBytes(guid) + le(quint64(payload.size()) + 24, 8) + payload;
}

QByteArray asfFileProperties(quint64 playDuration100ns, quint64 prerollMs, quint32 flags,
                             quint32 maxBitrate)
{
    const QByteArray payload = QByteArray(16, '\x11') + le(123456, 8) + le(0, 8) + le(1, 8) +
                               le(playDuration100ns, 8) + le(playDuration100ns, 8) +
                               le(prerollMs, 8) + le(flags, 4) + le(3200, 4) + le(3200, 4) +
                               le(maxBitrate, 4);
    return asfObject(kAsfFileProperties, payload);
}

QByteArray asfAudioStream(quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes for one sample of every channel: 2 channels of 16 bits give 4, and at 44,100 Hz that
    // makes 176,400 bytes a second.
    const quint16 align = quint16(channels * bits / 8);
    const QByteArray format = le(0x0161, 2) + le(channels, 2) + le(rate, 4) +
                              le(quint64(rate) * align, 4) + le(align, 2) + le(bits, 2) + le(0, 2);
    const QByteArray payload = guidBytes("{F8699E40-5B4D-11CF-A8FD-00805F5C442B}") +
                               guidBytes("{20FB5700-5B55-11CF-A8FD-00805F5C442B}") + le(0, 8) +
                               le(quint64(format.size()), 4) + le(0, 4) + le(1, 2) + le(0, 4) +
                               format;
    return asfObject("{B7DC0791-A9B7-11CF-8EE6-00C00C205365}", payload);
}

QByteArray asfContentDescription(const QStringList &fiveTexts)
{
    // All five lengths precede the first text, so the two parts are gathered separately.
    QByteArray lengths, texts;
    for (int i = 0; i < 5; ++i) {
        // A missing or empty text gets length 0 and not even a terminator; texts past the fifth
        // are ignored.
        const QByteArray text = i < fiveTexts.size() && !fiveTexts[i].isEmpty()
                                    ? asfUtf16z(fiveTexts[i])
                                    : QByteArray();
        lengths += le(quint64(text.size()), 2);
        texts += text;
    }
    return asfObject(kAsfContentDescription, lengths + texts);
}

QByteArray asfExtendedContent(const QList<AsfDescriptor> &descriptors)
{
    QByteArray payload = le(quint64(descriptors.size()), 2);
    for (const AsfDescriptor &d : descriptors) {
        const QByteArray name = asfUtf16z(d.name);
        // The value length has two bytes here, so at most 65,535 bytes fit; asfMetadata writes
        // four. d.stream is not used.
        payload += le(quint64(name.size()), 2) + name + le(d.type, 2) +
                   le(quint64(d.value.size()), 2) + d.value;
    }
    return asfObject(kAsfExtendedContent, payload);
}

QByteArray asfMetadata(const QList<AsfDescriptor> &descriptors, bool library)
{
    QByteArray payload = le(quint64(descriptors.size()), 2);
    for (const AsfDescriptor &d : descriptors) {
        const QByteArray name = asfUtf16z(d.name);
        payload += le(0, 2) + le(d.stream, 2) + le(quint64(name.size()), 2) + le(d.type, 2) +
                   le(quint64(d.value.size()), 4) + name + d.value;
    }
    return asfObject(library ? "{44231C94-9498-49D1-A141-1D134E457054}"
                             : "{C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA}",
                     payload);
}

QByteArray asfHeaderExtension(const QByteArray &objects)
{
    const QByteArray payload = guidBytes("{ABD3D211-A9BA-11cf-8EE6-00C00C205365}") + le(6, 2) +
                               le(quint64(objects.size()), 4) + objects;
    return asfObject("{5FBF03B5-A92E-11CF-8EE3-00C00C205365}", payload);
}

QByteArray asfCodecList(const QString &name, const QString &description)
{
    const QByteArray n = asfUtf16z(name), d = asfUtf16z(description);
    // The name and description lengths count UTF-16 units instead of bytes: "Ab" gives 3,
    // terminator included.
    const QByteArray payload = QByteArray(16, '\0') + le(1, 4) + le(2, 2) +
                               le(quint64(n.size() / 2), 2) + n + le(quint64(d.size() / 2), 2) + d +
                               le(2, 2) + QByteArray("\x61\x01", 2);
    return asfObject("{86D15240-311D-11D0-A3A4-00A0C90348F6}", payload);
}

QByteArray asfFile(const QList<QByteArray> &objects)
{
    QByteArray body;
    for (const QByteArray &object : objects)
        body += object;
    // 30 is the header's own part: GUID 16, size 8, count 4 and two more bytes. Objects of 104 and
    // 96 bytes make 230. Each list entry must be exactly one object, or the count is wrong.
    const QByteArray header = guidBytes("{75B22630-668E-11CF-A6D9-00AA0062CE6C}") +
                              le(quint64(body.size()) + 30, 8) + le(quint64(objects.size()), 4) +
                              QByteArray("\x01\x02", 2) + body;
    return header + asfObject("{75B22636-668E-11CF-A6D9-00AA0062CE6C}", QByteArray(26, '\0'));
}

QByteArray asfPictureValue(quint8 type, const QString &mime, const QString &description,
                           const QByteArray &picture)
{
    // The picture's length precedes the two texts, whose ends only their terminators mark.
    return QByteArray(1, char(type)) + le(quint64(picture.size()), 4) + asfUtf16z(mime) +
           asfUtf16z(description) + picture;
}

} // namespace testsupport
