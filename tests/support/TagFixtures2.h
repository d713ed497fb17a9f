#pragma once
// Audio and picture fixtures for the tag-reader tests, made at test time with
// ffmpeg and ffprobe. Every helper returns an empty result when the tool fails;
// callers check it with QVERIFY.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// A sine tone as 16-bit PCM WAVE; `extraArgs` go before the output name.
QString makeToneWav(const QString &dir, const QString &name, double seconds, int channels = 2,
                    int rate = 44100, const QStringList &extraArgs = {});
// Runs ffmpeg quietly with `args` (the output last); true on success.
bool runFfmpeg(const QStringList &args);
// A 16 x 16 picture in one colour as PNG or JPEG bytes, also written to `path`.
QByteArray makePicture(const QString &path, const QString &colour);
// The container's duration as ffprobe reports it, or -1.
double probeDuration(const QString &path);
// One value of the first audio stream as ffprobe reports it ("bit_rate", ...).
QString probeAudioValue(const QString &path, const QString &entry);

// ASF building blocks for byte-built WMA headers.
struct AsfDescriptor {
    QString name;
    quint16 type = 0; // ASF numbering: 0 text, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD, 6 GUID
    QByteArray value;
    quint16 stream = 0; // metadata objects only
};
QByteArray asfUtf16z(const QString &text);
QByteArray asfObject(const char *guid, const QByteArray &payload);
QByteArray asfFileProperties(quint64 playDuration100ns, quint64 prerollMs, quint32 flags,
                             quint32 maxBitrate);
// A stream properties object of an audio stream (stream 1) with its WAVEFORMATEX.
QByteArray asfAudioStream(quint16 channels, quint32 rate, quint16 bits);
QByteArray asfContentDescription(const QStringList &fiveTexts);
QByteArray asfExtendedContent(const QList<AsfDescriptor> &descriptors);
// A metadata library object (or, with library false, a metadata object).
QByteArray asfMetadata(const QList<AsfDescriptor> &descriptors, bool library);
QByteArray asfHeaderExtension(const QByteArray &objects);
QByteArray asfCodecList(const QString &name, const QString &description);
// The header object around `objects`, followed by a small data object.
QByteArray asfFile(const QList<QByteArray> &objects);
// The value of a stored "WM/Picture": type, length, MIME, description, bytes.
QByteArray asfPictureValue(quint8 type, const QString &mime, const QString &description,
                           const QByteArray &picture);

inline constexpr char kAsfFileProperties[] = "{8CABDCA1-A947-11CF-8EE4-00C00C205365}";
inline constexpr char kAsfContentDescription[] = "{75B22633-668E-11CF-A6D9-00AA0062CE6C}";
inline constexpr char kAsfExtendedContent[] = "{D2D0A440-E307-11D2-97F0-00A0C95EA850}";

} // namespace testsupport
