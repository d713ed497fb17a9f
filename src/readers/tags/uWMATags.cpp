/*
 * Turns the attributes of an ASF header into frames and decodes their bytes on request.
 * LoadFromFile, by way of LoadTags, and LoadFromOpenFile both end in takeAttributes, which copies
 * name, type and bytes into frames and fills the audio and codec facts. A value stays raw in
 * Stream until a getter decodes it by Format; the exception is a rating, which may be rescaled
 * while loading. Lookups by name go through findFrame, so an absent attribute reads as 0 or as
 * empty text.
 */
#include "readers/tags/uWMATags.h"

#include "core/uDebug.h"
#include "platform/asf/AsfHeaderReader.h"
#include "readers/ByteOrder.h"
#include "readers/tags/SharedBytes.h"
#include "readers/tags/StreamReads.h"
#include "readers/tags/TagCommon.h"

#include <QFileInfo>
#include <QtEndian>

#include <cmath>

namespace {

// The SDK's WM_PICTURE record in a 64-bit build: pointer slots of 8 bytes, no padding.
constexpr int kPictureTypeOffset = 8;
// The type byte at 8 and a pointer slot at 9 to 16 put the four-byte length at 17. Another slot at
// 21 to 28 puts the texts at 29.
constexpr int kPictureLengthOffset = 17;
constexpr int kPictureTextsOffset = 29;

// UTF-16LE text from `offset` up to a zero unit or the end; `offset` moves past it.
QString utf16UpToZero(const QByteArray &bytes, qsizetype &offset)
{
    QString text;
    // A unit needs two bytes, so an odd last byte is not read.
    while (offset + 1 < bytes.size()) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes.constData() + offset);
        offset += 2;
        if (unit == 0)
            return text;
        text.append(QChar(unit));
    }
    // Without a terminator the offset lands on the end, so a following call gives empty text.
    offset = bytes.size();
    return text;
}

// Drops zero units wherever they stand, not just at the end, so text on both sides of one is
// joined. An odd last byte is ignored.
QString utf16WithoutZeros(QByteArrayView bytes)
{
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes.data() + i);
        if (unit != 0)
            text.append(QChar(unit));
    }
    return text;
}

// Spaces and control characters up to code 32 count as blank, and so does empty text.
bool isBlank(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

} // namespace

QString TWMATagFrame::GetAsText() const
{
    if (Format == WMT_TYPE_STRING)
        return utf16WithoutZeros(Stream);
    if (Format == WMT_TYPE_GUID)
        return GetAsGUID().toString(QUuid::WithBraces).toUpper();
    return QString::number(GetAsInteger());
}

// Text, GUID and binary values give 0, which a caller cannot tell from a stored zero without
// looking at Format.
qint64 TWMATagFrame::GetAsInteger() const
{
    switch (Format) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
        return qint64(byteorder::leFirst(Stream, 4));
    case WMT_TYPE_QWORD:
        return qint64(byteorder::leFirst(Stream, 8));
    case WMT_TYPE_WORD:
        return qint64(byteorder::leFirst(Stream, 2));
    default:
        return 0;
    }
}

QUuid TWMATagFrame::GetAsGUID() const
{
    // Pads a short value with zeros and cuts a long one, so that guidFromBytes gets exactly 16
    // bytes.
    const QByteArray bytes = Stream.leftJustified(16, '\0', true);
    return platform::asf::guidFromBytes(bytes.constData());
}

// Reads the text as alternating name and value lines and gives "name=value" entries. The result is
// true for any non-empty text value, even when no pair came out of it.
bool TWMATagFrame::GetAsList(QStringList &list) const
{
    list.clear();
    if (Format != WMT_TYPE_STRING)
        return false;
    // Lines end where the bytes CR and LF stand at an even offset; a list written
    // as UTF-16 text has its CR and LF in units of their own, which end a line too.
    QList<QString> lines;
    qsizetype lineStart = 0;
    qsizetype i = 0;
    const qsizetype size = Stream.size();
    while (i + 1 < size) {
        const quint16 unit = qFromLittleEndian<quint16>(Stream.constData() + i);
        // The bytes 0D 0A read as one little-endian unit give 0x0A0D.
        if (unit == 0x0A0D) {
            lines.append(
                utf16WithoutZeros(QByteArrayView(Stream).sliced(lineStart, i - lineStart)));
            i += 2;
            lineStart = i;
        } else if (unit == 0x000D && i + 3 < size &&
                   qFromLittleEndian<quint16>(Stream.constData() + i + 2) == 0x000A) {
            // Here the bytes are 0D 00 0A 00, so four of them are skipped.
            lines.append(
                utf16WithoutZeros(QByteArrayView(Stream).sliced(lineStart, i - lineStart)));
            i += 4;
            lineStart = i;
        } else {
            i += 2;
        }
    }
    // A value that ends in a line break has lineStart at its size and adds no empty last line.
    if (lineStart < size)
        lines.append(utf16WithoutZeros(QByteArrayView(Stream).sliced(lineStart)));
    // The lines "producer", "Ann", "mixer" give "producer=Ann"; "mixer" has no value line and is
    // dropped.
    for (qsizetype n = 0; n < lines.size(); n += 2) {
        const QString &name = lines[n];
        const QString value = n + 1 < lines.size() ? lines[n + 1] : QString();
        if (!isBlank(name) && !isBlank(value))
            list.append(name + u'=' + value);
    }
    return !Stream.isEmpty();
}

// Replaces value and type together. A type that is not numeric gives false and leaves the frame as
// it was; bits beyond the type's width are cut off.
bool TWMATagFrame::SetAsInteger(qint64 value, quint8 format)
{
    int width = 0;
    switch (format) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
        width = 4;
        break;
    case WMT_TYPE_QWORD:
        width = 8;
        break;
    case WMT_TYPE_WORD:
        width = 2;
        break;
    default:
        return false;
    }
    QByteArray bytes(width, '\0');
    // Lowest byte first: 258 as a WORD becomes 02 01.
    for (int i = 0; i < width; ++i)
        bytes[i] = char((quint64(value) >> (8 * i)) & 0xFF);
    Stream = bytes;
    Format = format;
    return true;
}

int TWMATag::LoadFromFile(const QString &fileName)
{
    try {
        Loaded = false;
        FileName = fileName;
        const QFileInfo info(fileName);
        FFileSize = info.exists() ? info.size() : -1;
        if (!info.exists() || !info.isFile())
            return 1;
        return LoadTags(fileName);
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[WMA] %1: %2").arg(fileName, QString::fromUtf8(e.what())));
        return 0xFFFF;
    }
}

int TWMATag::LoadTags(const QString &fileName)
{
    Clear();
    if (!QFileInfo::exists(fileName))
        return 1;
    platform::asf::AsfHeaderReader reader;
    if (!reader.load(fileName)) {
        DebugLog(QStringLiteral("[WMA] %1: %2").arg(fileName, reader.errorString()));
        return 5;
    }
    return takeAttributes(reader);
}

int TWMATag::LoadFromOpenFile(QIODevice &file, const QString &fileName)
{
    try {
        Loaded = false;
        // Clear leaves FFileSize alone, so the size can be taken before it.
        FFileSize = file.size();
        Clear();
        platform::asf::AsfHeaderReader reader;
        if (!reader.load(file)) {
            DebugLog(QStringLiteral("[WMA] %1: %2").arg(fileName, reader.errorString()));
            return 5;
        }
        return takeAttributes(reader);
    } catch (const std::exception &e) {
        DebugLog(QStringLiteral("[WMA] %1: %2").arg(fileName, QString::fromUtf8(e.what())));
        return 0xFFFF;
    }
}

int TWMATag::takeAttributes(const platform::asf::AsfHeaderReader &reader)
{
    // Loaded tells whether the header had attributes, counting those with empty values that get no
    // frame. The return value is 0 either way.
    Loaded = !reader.attributes().isEmpty();
    for (const auto &attribute : reader.attributes()) {
        if (attribute.value.isEmpty())
            continue;
        TWMATagFrame *frame = AddFrame(attribute.name);
        frame->Format = attribute.type;
        frame->Stream = attribute.value;
        // Rescales 0..99 to 0..255 and cuts the fraction: 50 gives 128, 99 gives 255. The frame
        // keeps its type, and a rating that is not numeric stays unchanged because SetAsInteger
        // refuses it.
        if (NormalizeRatingTo255 && attribute.name == WMATagNames::SharedUserRating) {
            const qint32 v = qint32(quint32(frame->GetAsInteger()));
            frame->SetAsInteger(qint64(std::trunc(double(v) / 99 * 255)), frame->Format);
        }
    }
    FAudio.channels = reader.audioFormat().channels;
    FAudio.sampleRate = reader.audioFormat().sampleRate;
    if (!reader.codecs().isEmpty()) {
        FCodecInfo = reader.codecs().first().name;
        FCodecDescription = reader.codecs().first().description;
    }
    return 0;
}

void TWMATag::Clear()
{
    DeleteAllFrames();
    FileName.clear();
    FCodecInfo.clear();
    FCodecDescription.clear();
    FAudio = {};
    Loaded = false;
}

// Ignores case; among frames of the same name the first one wins.
const TWMATagFrame *TWMATag::findFrame(const QString &name) const
{
    const QString wanted = name.toUpper();
    for (const auto &frame : Frames)
        if (frame->Name.toUpper() == wanted)
            return frame.get();
    return nullptr;
}

QString TWMATag::ReadFrameByNameAsText(const QString &name) const
{
    const TWMATagFrame *frame = findFrame(name);
    if (!frame)
        return {};
    return frame->Format == WMT_TYPE_STRING ? frame->GetAsText()
                                            : QString::number(frame->GetAsInteger());
}

qint64 TWMATag::ReadAsInteger(const QString &name) const
{
    const TWMATagFrame *frame = findFrame(name);
    return frame ? frame->GetAsInteger() : 0;
}

qint64 TWMATag::Duration() const
{
    // The attribute counts units of 100 nanoseconds, so 10000 of them make a millisecond.
    return ReadAsInteger(QStringLiteral("Duration")) / 10000;
}

qint64 TWMATag::BitRate() const
{
    return tagio::clampedInt<qint64>(
        std::nearbyint(double(ReadAsInteger(QStringLiteral("Bitrate"))) / 1000));
}

// On false, pictureStream and pictureType keep the caller's values, but both texts may already be
// filled in.
bool TWMATag::GetCoverArtFromFrame(int index, QByteArray &pictureStream, QString &mimeType,
                                   quint8 &pictureType, QString &description) const
{
    mimeType.clear();
    description.clear();
    if (index < 0 || index >= Count())
        return false;
    const TWMATagFrame &frame = *Frames[size_t(index)];
    if (frame.Format != WMT_TYPE_BINARY)
        return false;
    const QByteArray &value = frame.Stream;
    if (value.size() < kPictureTextsOffset)
        return false;
    const quint8 type = quint8(value[kPictureTypeOffset]);
    const quint32 length = qFromLittleEndian<quint32>(value.constData() + kPictureLengthOffset);
    qsizetype offset = kPictureTextsOffset;
    // The two texts and the picture follow one another, so the calls must keep this order for
    // offset to end at the picture.
    mimeType = utf16UpToZero(value, offset);
    description = utf16UpToZero(value, offset);
    // Compared in 64 bits, so a huge length cannot wrap around and pass.
    if (qint64(length) > value.size() - offset)
        return false;
    pictureType = type;
    // A picture that ends the value shares the value's memory.
    pictureStream = offset + qint64(length) == value.size() ? tagio::sharedTail(value, offset)
                                                            : value.mid(offset, length);
    return true;
}

quint32 TWMATag::CalculateTagSize() const
{
    quint32 size = 0;
    // Names count as UTF-16 with a terminator: "WM/Track" holding a DWORD adds 9 * 2 + 4 + 5 = 27.
    for (const auto &frame : Frames)
        size += quint32((frame->Name.size() + 1) * 2 + frame->Stream.size() + 5);
    return size;
}

TStreamInfo TWMATag::StreamInfo() const
{
    TStreamInfo m;
    m.channels = Channels();
    m.rate = SampleRate();
    m.playTime = double(Duration()) / 1000;
    m.samples = NumberOfFrames();
    m.bitRate = double(BitRate());
    return m;
}
