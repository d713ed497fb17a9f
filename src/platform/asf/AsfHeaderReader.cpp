/*
 * Reads the header of an ASF file and turns it into a flat list of named attributes, a codec list
 * and the audio format. load() checks the leading object, reads the whole header into one buffer
 * and gives it to parseHeader, which walks the nested objects and collects them in a
 * HeaderContents before any result is published. The readers go through Cursor, whose bounds
 * checks let them read a run of fields and test ok() once at the end. Each load clears the
 * previous results first; a failed one returns false and leaves the reason in m_error.
 */
#include "platform/asf/AsfHeaderReader.h"

#include <QFile>
#include <QIODevice>
#include <QUuid>
#include <QtEndian>

#include <cstring>

#include <optional>

namespace platform::asf {

// The first three fields of a stored GUID are little-endian and the last eight bytes stand as they
// are. So 30 26 B2 75 8E 66 CF 11 A6 D9 and so on becomes {75B22630-668E-11CF-A6D9-...}. The
// caller must supply 16 readable bytes.
QUuid guidFromBytes(const char *p)
{
    const auto *b = reinterpret_cast<const uchar *>(p);
    return QUuid(qFromLittleEndian<quint32>(p), qFromLittleEndian<quint16>(p + 4),
                 qFromLittleEndian<quint16>(p + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                 b[15]);
}

namespace {

// A header larger than this is not a music file's header; refusing it keeps a
// broken size from reserving memory the file does not need.
constexpr qint64 kMaxHeaderSize = 256 * 1024 * 1024;
// GUID (16), size (8), number of objects (4) and two reserved bytes. The child objects start right
// after these 30 bytes.
constexpr int kHeaderObjectSize = 30;
// GUID (16) and size (8), which stand before the body of every child object.
constexpr int kObjectHeaderSize = 24;

// Object ids in text form. guidFromBytes puts the stored bytes into the same form, so the two
// compare with ==.
const QUuid kHeaderObject(u"{75B22630-668E-11CF-A6D9-00AA0062CE6C}");
const QUuid kFileProperties(u"{8CABDCA1-A947-11CF-8EE4-00C00C205365}");
const QUuid kStreamProperties(u"{B7DC0791-A9B7-11CF-8EE6-00C00C205365}");
const QUuid kHeaderExtension(u"{5FBF03B5-A92E-11CF-8EE3-00C00C205365}");
const QUuid kCodecList(u"{86D15240-311D-11D0-A3A4-00A0C90348F6}");
const QUuid kContentDescription(u"{75B22633-668E-11CF-A6D9-00AA0062CE6C}");
const QUuid kExtendedContentDescription(u"{D2D0A440-E307-11D2-97F0-00A0C95EA850}");
const QUuid kContentEncryption(u"{2211B3FB-BD23-11D2-B4B7-00A0C955FC6E}");
const QUuid kExtendedContentEncryption(u"{298AE614-2622-4C17-B935-DAE07EE9289C}");
const QUuid kMetadata(u"{C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA}");
const QUuid kMetadataLibrary(u"{44231C94-9498-49D1-A141-1D134E457054}");

// Stream types, compared with the first field of a stream properties object.
const QUuid kAudioMedia(u"{F8699E40-5B4D-11CF-A8FD-00805F5C442B}");
const QUuid kVideoMedia(u"{BC19EFC0-5B4D-11CF-A8FD-00805F5C442B}");
const QUuid kCommandMedia(u"{59DACFC0-59E6-11D0-A3AC-00A0C90348F6}");
const QUuid kJfifMedia(u"{B61BE100-5B4E-11CF-A8FD-00805F5C442B}");
const QUuid kDegradableJpegMedia(u"{35907DE0-E415-11CF-A917-00805F5C442B}");
const QUuid kFileTransferMedia(u"{91BD222C-F21C-497A-8B6D-5AA86BFC0185}");
const QUuid kBinaryMedia(u"{3AFB65E2-47EF-40F2-AC2C-70A90D71D343}");

// Bounds-checked little-endian reads over a byte range; a read past the end
// yields zeros and clears ok.
class Cursor
{
public:
    // Holds a view and no copy, so the buffer must outlive the cursor and every view it hands out.
    explicit Cursor(QByteArrayView data) : m_data(data) {}

    qsizetype pos() const { return m_pos; }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    bool ok() const { return m_ok; }

    QByteArrayView bytes(qint64 count)
    {
        // A failed read moves to the end, so later reads of one byte or more fail too and ok()
        // stays false. With 2 bytes left, u32() gives 0 and drops those 2. A count of zero
        // succeeds even at the end.
        if (count < 0 || count > remaining()) {
            m_ok = false;
            m_pos = m_data.size();
            return {};
        }
        const auto view = m_data.sliced(m_pos, qsizetype(count));
        m_pos += qsizetype(count);
        return view;
    }
    void skip(qint64 count) { bytes(count); }
    template <typename T> T number()
    {
        const auto view = bytes(sizeof(T));
        return view.size() == qsizetype(sizeof(T)) ? qFromLittleEndian<T>(view.data()) : T(0);
    }
    quint16 u16() { return number<quint16>(); }
    quint32 u32() { return number<quint32>(); }
    quint64 u64() { return number<quint64>(); }
    QUuid guid()
    {
        const auto view = bytes(16);
        if (view.size() != 16)
            return {};
        return guidFromBytes(view.data());
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// UTF-16LE bytes up to the first zero unit.
QString utf16Text(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size() / 2);
    // Stops before a lone last byte: five bytes give at most two characters.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = qFromLittleEndian<quint16>(bytes.data() + i);
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

// Attribute values are little-endian bytes whatever the host's order, so 1 becomes 01 00 00 00.
QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray littleEndian64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// ASF stores value types with its own numbers; the SDK hands them out with its.
std::optional<quint8> sdkType(quint16 asfType)
{
    switch (asfType) {
    case 0:
        return TypeString;
    case 1:
        return TypeBinary;
    case 2:
        return TypeBool;
    case 3:
        return TypeDWord;
    case 4:
        return TypeQWord;
    case 5:
        return TypeWord;
    case 6:
        return TypeGuid;
    // An unknown number is left to the caller; makeAttribute treats such a value as binary.
    default:
        return std::nullopt;
    }
}

// Builds an attribute from a name, the file's type number and the raw value. A binary WM/Picture
// is rearranged by pictureRecord and other values are kept as bytes, except that a short BOOL is
// padded: 01 00 becomes 01 00 00 00, the same number in little-endian.
Attribute makeAttribute(const QString &name, quint16 asfType, QByteArrayView stored)
{
    Attribute attribute;
    attribute.name = name;
    attribute.type = sdkType(asfType).value_or(TypeBinary);
    // A picture becomes its record without a copy of the value as stored first.
    if (attribute.type == TypeBinary && name == u"WM/Picture") {
        // An empty record means the value was too short to hold its type and length; the raw bytes
        // are then kept below.
        attribute.value = AsfHeaderReader::pictureRecord(stored);
        if (!attribute.value.isEmpty())
            return attribute;
    }
    // A real copy is needed, because the view points into the header buffer, which is gone once
    // load() returns.
    attribute.value = stored.toByteArray();
    // The metadata objects store BOOL in two bytes; the SDK always returns four.
    if (attribute.type == TypeBool && !attribute.value.isEmpty() && attribute.value.size() < 4)
        attribute.value = attribute.value.leftJustified(4, '\0');
    return attribute;
}

// Play duration counts units of 100 ns while preroll counts milliseconds; parseHeader brings them
// together. present tells a complete object from a missing or short one.
struct FileProperties {
    bool present = false;
    quint64 fileSize = 0;
    quint64 playDuration = 0;
    quint64 prerollMs = 0;
    quint32 flags = 0;
    quint32 maxBitrate = 0;
};

// Collects everything while the objects are walked. The four attribute lists stay separate so that
// parseHeader can put them out in a fixed order, whatever order the file has them in.
struct HeaderContents {
    FileProperties file;
    quint64 streamBitrates = 0;
    AudioFormat audio;
    bool hasAudio = false, hasVideo = false, hasImage = false, hasScript = false;
    bool hasFileTransfer = false, hasArbitraryData = false;
    bool encrypted = false;
    QList<Attribute> description;
    QList<Attribute> extended;
    QList<Attribute> metadata;
    QList<Attribute> library;
    QList<Codec> codecs;
};

// The reads follow the stored layout field by field. Values that are not needed must still be
// read, or all later ones would shift.
void readFileProperties(Cursor &c, HeaderContents &h)
{
    c.guid(); // file id
    h.file.fileSize = c.u64();
    c.u64(); // creation date
    c.u64(); // data packets
    h.file.playDuration = c.u64();
    c.u64(); // send duration
    h.file.prerollMs = c.u64();
    h.file.flags = c.u32();
    c.u32(); // minimum packet size
    c.u32(); // maximum packet size
    h.file.maxBitrate = c.u32();
    // A short object leaves this false, and parseHeader then refuses the file.
    h.file.present = c.ok();
}

void readStreamProperties(Cursor &c, HeaderContents &h)
{
    const QUuid type = c.guid();
    c.guid(); // error correction type
    c.u64();  // time offset
    const quint32 typeSpecificLength = c.u32();
    c.u32(); // error correction data length
    const quint16 flags = c.u16();
    c.u32(); // reserved
    // A cursor of its own keeps the format reads inside the stream's type-specific data. A length
    // beyond the object fails the outer cursor, and the stream is ignored.
    Cursor specific(c.bytes(typeSpecificLength));
    if (!c.ok())
        return;
    // The top bit of the stream flags marks encrypted content; one such stream is enough to report
    // the whole file as protected.
    if (flags & 0x8000)
        h.encrypted = true;
    if (type == kAudioMedia) {
        h.hasAudio = true;
        // WAVEFORMATEX: tag, channels, rate, average bytes per second, block
        // alignment, bits per sample.
        specific.u16();
        const quint16 channels = specific.u16();
        const quint32 rate = specific.u32();
        const quint32 bytesPerSecond = specific.u32();
        if (specific.ok()) {
            // Summed over all audio streams, as a fallback for a file without a maximum bitrate.
            // 16000 bytes per second add 128000 bits.
            h.streamBitrates += quint64(bytesPerSecond) * 8;
            // The first audio stream describes the file, as players pick it.
            if (h.audio.sampleRate == 0 && h.audio.channels == 0) {
                // Bits per sample start at 0 and are filled in only if present, since the older
                // 14-byte format structure ends after the block alignment.
                h.audio = {channels, rate, 0};
                specific.u16();
                const quint16 bits = specific.u16();
                if (specific.ok())
                    h.audio.bitsPerSample = bits;
            }
        }
    } else if (type == kVideoMedia) {
        h.hasVideo = true;
    } else if (type == kJfifMedia || type == kDegradableJpegMedia) {
        h.hasImage = true;
    } else if (type == kCommandMedia) {
        h.hasScript = true;
    } else if (type == kFileTransferMedia) {
        h.hasFileTransfer = true;
    } else if (type == kBinaryMedia) {
        h.hasArbitraryData = true;
    }
}

// All five lengths come first, then the five texts in the same order, so the lengths are read into
// an array before any text. Type 0 makes each a string, and an empty text adds no attribute.
void readContentDescription(Cursor &c, HeaderContents &h)
{
    static const char16_t *const names[] = {u"Title", u"Author", u"Copyright", u"Description",
                                            u"Rating"};
    quint16 lengths[5];
    for (auto &length : lengths)
        length = c.u16();
    for (int i = 0; i < 5; ++i) {
        const auto bytes = c.bytes(lengths[i]);
        if (!c.ok())
            return;
        if (!bytes.isEmpty())
            h.description.append(makeAttribute(QString::fromUtf16(names[i]), 0, bytes));
    }
}

void readExtendedContentDescription(Cursor &c, HeaderContents &h)
{
    const quint16 count = c.u16();
    for (quint32 i = 0; i < count && c.ok(); ++i) {
        const quint16 nameLength = c.u16();
        const QString name = utf16Text(c.bytes(nameLength));
        const quint16 type = c.u16();
        const quint16 valueLength = c.u16();
        const auto value = c.bytes(valueLength);
        // A record cut short ends the list, while those read before it stay.
        if (!c.ok())
            return;
        h.extended.append(makeAttribute(name, type, value));
    }
}

// The metadata and metadata library objects share one record layout.
void readMetadataRecords(Cursor &c, QList<Attribute> &into)
{
    // Unlike the extended description, all of a record's lengths come before its name and value.
    // The data length has 32 bits, so a value may pass 65535 bytes here.
    const quint16 count = c.u16();
    for (quint32 i = 0; i < count && c.ok(); ++i) {
        c.u16(); // language list index (reserved in the metadata object)
        const quint16 stream = c.u16();
        const quint16 nameLength = c.u16();
        const quint16 type = c.u16();
        const quint32 dataLength = c.u32();
        const QString name = utf16Text(c.bytes(nameLength));
        const auto value = c.bytes(dataLength);
        if (!c.ok())
            return;
        // Stream 0 stands for the whole file. Records about a single stream are read to step over
        // them and then dropped.
        if (stream == 0)
            into.append(makeAttribute(name, type, value));
    }
}

void readCodecList(Cursor &c, HeaderContents &h)
{
    c.guid(); // reserved
    const quint32 count = c.u32();
    // The count comes from the file and may be far too large. The ok() test ends the loop as soon
    // as the data runs out.
    for (quint32 i = 0; i < count && c.ok(); ++i) {
        Codec codec;
        codec.type = c.u16();
        // Name and description lengths count UTF-16 units, hence the doubling; the information
        // length below counts bytes.
        codec.name = utf16Text(c.bytes(qint64(c.u16()) * 2));
        codec.description = utf16Text(c.bytes(qint64(c.u16()) * 2));
        codec.information = c.bytes(c.u16()).toByteArray();
        if (!c.ok())
            return;
        h.codecs.append(codec);
    }
}

// Declared ahead because readObject and readObjects call each other for the header extension.
bool readObjects(Cursor &objects, HeaderContents &h, bool insideExtension);

// Hands an object's body to the reader for its id. Unknown ids need no handling, as readObjects
// has already stepped past the body.
void readObject(const QUuid &id, Cursor &body, HeaderContents &h, bool insideExtension)
{
    if (id == kFileProperties) {
        readFileProperties(body, h);
    } else if (id == kStreamProperties) {
        readStreamProperties(body, h);
    } else if (id == kContentDescription) {
        readContentDescription(body, h);
    } else if (id == kExtendedContentDescription) {
        readExtendedContentDescription(body, h);
    } else if (id == kCodecList) {
        readCodecList(body, h);
    } else if (id == kContentEncryption || id == kExtendedContentEncryption) {
        // The presence of either object is enough; its contents are not read.
        h.encrypted = true;
    } else if (id == kMetadata) {
        readMetadataRecords(body, h.metadata);
    } else if (id == kMetadataLibrary) {
        readMetadataRecords(body, h.library);
    } else if (id == kHeaderExtension && !insideExtension) {
        // The extension nests its own objects one level deep, never further.
        body.guid();
        body.u16();
        const quint32 dataSize = body.u32();
        Cursor nested(body.bytes(dataSize));
        if (body.ok())
            readObjects(nested, h, true);
    }
}

// Walks a run of objects and returns false when a size does not fit. Fewer than 24 bytes left over
// cannot hold another object header and are ignored.
bool readObjects(Cursor &objects, HeaderContents &h, bool insideExtension)
{
    while (objects.remaining() >= kObjectHeaderSize) {
        const QUuid id = objects.guid();
        const quint64 size = objects.u64();
        // The size includes the 24 header bytes: 34 means a body of 10. The lower bound is tested
        // first because the unsigned subtraction would wrap for a smaller size.
        if (size < kObjectHeaderSize || size - kObjectHeaderSize > quint64(objects.remaining()))
            return false;
        // Each body gets its own cursor, so a reader that stops early or fails does not disturb
        // where the next object starts.
        Cursor body(objects.bytes(qint64(size - kObjectHeaderSize)));
        readObject(id, body, h, insideExtension);
    }
    return true;
}

Attribute boolAttribute(const QString &name, bool value)
{
    return {name, TypeBool, littleEndian32(value ? 1 : 0)};
}

} // namespace

QByteArray AsfHeaderReader::pictureRecord(QByteArrayView storedValue)
{
    // As stored: type (1), data length (4), MIME and description as zero-terminated
    // UTF-16LE, then the data. A text without its zero runs to the end of the value,
    // and the record then carries fewer picture bytes than it announces, as the SDK
    // would hand such a value on.
    Cursor c(storedValue);
    // Only the type and the length are required. A value under five bytes gives an empty record,
    // which makeAttribute takes as a sign to keep the raw bytes.
    const auto type = c.bytes(1);
    const quint32 dataLength = c.u32();
    if (!c.ok())
        return {};
    // Moves past one text including its zero unit. Without a zero it takes everything left, a lone
    // odd byte included.
    auto skipText = [&c] {
        while (c.remaining() >= 2) {
            if (c.u16() == 0)
                return;
        }
        c.skip(c.remaining());
    };
    const qsizetype mimeStart = c.pos();
    skipText();
    const qsizetype descriptionStart = c.pos();
    skipText();
    const qsizetype dataStart = c.pos();
    // Takes no more than is there and no more than announced. If 1000 bytes are announced and 600
    // remain, 600 are copied; bytes beyond the announced length are left out.
    const qsizetype dataBytes = qMin<qint64>(dataLength, c.remaining());

    QByteArray record;
    record.reserve(29 + dataStart - mimeStart + dataBytes);
    // The record opens with 29 bytes, zero except for the type at offset 8 and the announced data
    // length at offset 17. MIME text, description and picture data follow, the texts with their
    // closing zeros.
    record.resize(29, '\0');
    record[8] = type[0];
    qToLittleEndian(dataLength, record.data() + 17);
    record.append(storedValue.sliced(mimeStart, descriptionStart - mimeStart));
    record.append(storedValue.sliced(descriptionStart, dataStart - descriptionStart));
    record.append(storedValue.sliced(dataStart, dataBytes));
    return record;
}

void AsfHeaderReader::clear()
{
    m_attributes.clear();
    m_codecs.clear();
    m_audio = {};
    m_error.clear();
}

bool AsfHeaderReader::load(const QString &fileName)
{
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return false;
    }
    return load(file);
}

// The device must be open for reading, seekable and able to tell its size, because the header size
// is checked against it.
bool AsfHeaderReader::load(QIODevice &device)
{
    clear();
    const qint64 deviceSize = device.size();
    if (!device.seek(0)) {
        m_error = QStringLiteral("cannot seek");
        return false;
    }
    const QByteArray start = device.read(kHeaderObjectSize);
    Cursor c(start);
    const QUuid id = c.guid();
    const quint64 headerSize = c.u64();
    // A file too short for the id and the size fails the cursor, so it gets the same answer as one
    // with another id.
    if (!c.ok() || id != kHeaderObject) {
        m_error = QStringLiteral("not an ASF file");
        return false;
    }
    // The order of the tests matters: once the size is known not to exceed the device's, it fits a
    // signed 64-bit number and the cast in the last test keeps its value.
    if (headerSize < kHeaderObjectSize || headerSize > quint64(deviceSize) ||
        qint64(headerSize) > kMaxHeaderSize) {
        m_error = QStringLiteral("the ASF header size is out of range");
        return false;
    }
    // The whole header in one buffer, read straight into it.
    QByteArray header(qsizetype(headerSize), Qt::Uninitialized);
    // The bytes already read are copied in, so the device can go on reading where it stands.
    std::memcpy(header.data(), start.constData(), size_t(start.size()));
    const qint64 rest = qint64(headerSize) - start.size();
    // The buffer starts uninitialized, so a short read must stop here before anything is parsed
    // from it.
    if (device.read(header.data() + start.size(), rest) != rest) {
        m_error = QStringLiteral("the ASF header is truncated");
        return false;
    }
    return parseHeader(header);
}

// Needs at least the 30 bytes of the header object, which load() has checked. The results are
// filled only after all objects have been read, so a corrupt header leaves them empty.
bool AsfHeaderReader::parseHeader(const QByteArray &header)
{
    HeaderContents h;
    Cursor objects(QByteArrayView(header).sliced(kHeaderObjectSize));
    if (!readObjects(objects, h, false) || !h.file.present) {
        m_error = QStringLiteral("the ASF header objects are corrupt");
        return false;
    }

    const bool broadcast = h.file.flags & 0x1;
    const bool seekable = h.file.flags & 0x2;
    // A broadcast file has no valid duration, so the attribute is left out rather than given as
    // zero.
    if (!broadcast) {
        // Preroll is turned from milliseconds into 100 ns units and taken off the play duration.
        // 3000 ms make 30,000,000; a play duration of 2,430,000,000 then leaves 2,400,000,000,
        // which is 240 seconds. A preroll that is longer gives 0, where the unsigned subtraction
        // would wrap.
        const quint64 preroll = h.file.prerollMs * 10000;
        const quint64 duration = h.file.playDuration > preroll ? h.file.playDuration - preroll : 0;
        m_attributes.append({QStringLiteral("Duration"), TypeQWord, littleEndian64(duration)});
    }
    const quint64 bitrate = h.file.maxBitrate ? h.file.maxBitrate : h.streamBitrates;
    // The summed fallback has 64 bits and the attribute 32, so a larger sum is capped instead of
    // losing its upper bits.
    m_attributes.append({QStringLiteral("Bitrate"), TypeDWord,
                         littleEndian32(quint32(qMin<quint64>(bitrate, 0xFFFFFFFFu)))});
    bool hasPicture = false;
    // The plain description list is not searched, because its five fixed names cannot include a
    // picture.
    for (const auto *list : {&h.extended, &h.metadata, &h.library})
        for (const auto &attribute : *list)
            hasPicture = hasPicture || attribute.name == u"WM/Picture";
    m_attributes.append(boolAttribute(QStringLiteral("Seekable"), seekable));
    m_attributes.append(boolAttribute(QStringLiteral("Broadcast"), broadcast));
    m_attributes.append(boolAttribute(QStringLiteral("Is_Protected"), h.encrypted));
    m_attributes.append(boolAttribute(QStringLiteral("HasAudio"), h.hasAudio));
    m_attributes.append(boolAttribute(QStringLiteral("HasImage"), h.hasImage));
    m_attributes.append(boolAttribute(QStringLiteral("HasScript"), h.hasScript));
    m_attributes.append(boolAttribute(QStringLiteral("HasVideo"), h.hasVideo));
    m_attributes.append(boolAttribute(QStringLiteral("HasAttachedImages"), hasPicture));
    m_attributes.append(
        boolAttribute(QStringLiteral("HasArbitraryDataStream"), h.hasArbitraryData));
    m_attributes.append(boolAttribute(QStringLiteral("HasFileTransferStream"), h.hasFileTransfer));
    m_attributes.append({QStringLiteral("FileSize"), TypeQWord, littleEndian64(h.file.fileSize)});
    m_attributes.append({QStringLiteral("WM/ContainerFormat"), TypeDWord, littleEndian32(1)});

    // Stored attributes follow the computed ones, list by list. Empty values are dropped, but a
    // name found in several lists is kept each time, so a lookup by name must expect duplicates.
    for (const auto *list : {&h.description, &h.extended, &h.metadata, &h.library})
        for (const auto &attribute : *list)
            if (!attribute.value.isEmpty())
                m_attributes.append(attribute);
    m_codecs = h.codecs;
    m_audio = h.audio;
    return true;
}

} // namespace platform::asf
