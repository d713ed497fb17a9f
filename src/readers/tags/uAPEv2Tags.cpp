/*
 * Finds an APEv2 tag at the end of a stream and turns its items into frames. LoadFromStream works
 * backwards from the end, steps over an ID3v1 tag and a Lyrics3 block, checks the footer and then
 * parses the items from one buffer. Frames keep the raw value bytes; GetAsText, GetAsList and
 * GetCoverArtFromFrame decode them only when asked. Text of version 1000 is converted during the
 * load, so that the later decoding works alike for both versions.
 */
#include "readers/tags/uAPEv2Tags.h"

#include "core/uDebug.h"
#include "platform/codepage/CodePage.h"
#include "readers/tags/TagCommon.h"

#include <QLocale>
#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <optional>

const TAPEv2Defaults APEv2TagDefaults{};

namespace {

constexpr qint64 kFooterSize = 32;

// Removes trailing spaces and control characters, zero bytes included; leading ones stay.
QString trimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= 32)
        --end;
    return text.left(end);
}

// UTF-8, and the ANSI code page when the bytes are not valid UTF-8 or give nothing.
QString decodeUtf8OrAnsi(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty())
        text = platform::decodeAnsi(bytes);
    return text;
}

QByteArray utf8OrAnsi(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        bytes = platform::encodeAnsi(text);
    return bytes;
}

QByteArray readAt(QIODevice *stream, qint64 offset, qint64 count)
{
    // Callers subtract from the stream size without checking it first; in a short stream the
    // offset turns negative and the empty result matches no marker.
    if (offset < 0 || !stream->seek(offset))
        return {};
    return stream->read(count);
}

// Size of a Lyrics3 version 2 block that ends `offset` bytes before the end;
// 0 without one, nothing when its size digits are not a number.
std::optional<qint64> lyricsSize(QIODevice *stream, qint64 offset)
{
    const qint64 size = stream->size();
    if (readAt(stream, size - offset - 9, 9) != "LYRICS200")
        return 0;
    const QByteArray digits = readAt(stream, size - offset - 15, 6).trimmed();
    // A marker without a usable size differs from no marker at all: the caller cannot tell where
    // the footer ends, so it gives up with an error.
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The digits do not count themselves or the marker, 6 + 9 bytes: "000123" gives 138.
    return value + 15;
}

// A start of -1 means that no signature was found; the description may be filled all the same.
struct PictureScan {
    QByteArray description;
    qsizetype start = -1;
    TAPEv2PictureFormat format = pfUnknown;
};

// The description runs to the first zero byte; the picture begins at the first
// known image signature after it.
PictureScan scanPicture(const QByteArray &value)
{
    PictureScan scan;
    const qsizetype zero = value.indexOf('\0');
    if (zero < 0) {
        scan.description = value;
        return scan;
    }
    scan.description = value.left(zero);
    // The earliest position with a signature wins. For "cover.jpg", a zero byte and then FF D8,
    // the zero is at 9 and the picture starts at 10.
    for (qsizetype i = zero; i < value.size(); ++i) {
        const QByteArrayView rest = QByteArrayView(value).sliced(i);
        if (rest.startsWith("\xFF\xD8"))
            scan.format = pfJPEG;
        else if (rest.startsWith("\x89PNG"))
            scan.format = pfPNG;
        else if (rest.startsWith("GIF8"))
            scan.format = pfGIF;
        else if (rest.startsWith("BM"))
            scan.format = pfBMP;
        if (scan.format != pfUnknown) {
            scan.start = i;
            break;
        }
    }
    return scan;
}

// The text of an item's value: "BINARY <size>" for a binary item, else the value
// through `decode` without its trailing characters up to code 32.
template <typename Decode> QString frameText(TAPEv2Frame &frame, Decode decode)
{
    if (frame.Format == ffBinary)
        return QStringLiteral("BINARY ") + ByteSizeToText(frame.Stream.size());
    if (frame.Stream.isEmpty())
        return {};
    frame.AlreadyParsed = true;
    return trimmedRight(decode(frame.Stream));
}

} // namespace

QString TAPEv2Frame::GetAsText()
{
    return frameText(*this, decodeUtf8OrAnsi);
}

QString TAPEv2Frame::GetAsTextANSI()
{
    return frameText(*this, platform::decodeAnsi);
}

bool TAPEv2Frame::SetAsText(const QString &Text)
{
    Stream = utf8OrAnsi(Text);
    Format = ffText;
    return true;
}

bool TAPEv2Frame::GetAsList(QStringList &List)
{
    List.clear();
    if (Format != ffText)
        return false;
    // Starting with one empty line keeps last() valid before the first line break.
    QList<QByteArray> lines{QByteArray()};
    for (qsizetype i = 0; i < Stream.size(); ++i) {
        const char c = Stream.at(i);
        if (c == '\r') {
            if (i + 1 < Stream.size() && Stream.at(i + 1) == '\n') {
                lines.append(QByteArray());
                ++i;
            }
            continue;
        }
        lines.last().append(c);
    }
    // Only complete pairs are listed: the lines A, B, C give "A=B", and C is dropped.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        List.append(trimmedRight(decodeUtf8OrAnsi(lines.at(i))) + u'=' +
                    trimmedRight(decodeUtf8OrAnsi(lines.at(i + 1))));
    AlreadyParsed = true;
    return !List.isEmpty();
}

bool TAPEv2Frame::IsCoverArt() const
{
    if (Format != ffBinary)
        return false;
    // The name alone is enough here, so a true result does not promise that GetCoverArtFromFrame
    // finds a picture.
    if (Name.compare(u"Cover Art (Front)", Qt::CaseInsensitive) == 0)
        return true;
    return scanPicture(Stream).start >= 0;
}

TAPEv2Tag::TAPEv2Tag()
    : UpperCaseFieldNamesToWrite(APEv2TagDefaults.UpperCaseFieldNamesToWrite),
      PreserveFileDateTime(APEv2TagDefaults.PreserveFileDateTime)
{
    Clear();
}

TAPEv2Tag::~TAPEv2Tag() = default;

int TAPEv2Tag::LoadFromFile(const QString &FileName)
{
    Clear();
    return tagio::loadNamedFile(*this, FileName, APEV2LIBRARY_ERROR_OPENING_FILE);
}

int TAPEv2Tag::LoadFromOpenFile(QIODevice &File, const QString &FileName)
{
    Clear();
    if (!File.seek(0))
        return APEV2LIBRARY_ERROR_OPENING_FILE;
    const int result = LoadFromStream(&File);
    // LoadFromStream clears the name, so it can only be set afterwards. It is also kept for an
    // unsupported version, whose footer fields stay readable.
    if (result == APEV2LIBRARY_SUCCESS || result == APEV2LIBRARY_ERROR_NOT_SUPPORTED_VERSION)
        this->FileName = FileName;
    return result;
}

// From here back, the expected order is items, footer, lyrics block, ID3v1 tag. Once the starting
// position is taken, every return puts the stream back there.
int TAPEv2Tag::LoadFromStream(QIODevice *TagStream)
{
    Loaded = false;
    Clear();
    if (!TagStream || !TagStream->isOpen())
        return APEV2LIBRARY_ERROR;
    const qint64 startPos = TagStream->pos();
    FFileSize = TagStream->size();

    const bool hasID3v1 = readAt(TagStream, FFileSize - 128, 3) == "TAG";
    const qint64 trailing = hasID3v1 ? 128 : 0;
    const auto lyrics = lyricsSize(TagStream, trailing);
    if (!lyrics) {
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR;
    }
    // With 10000 bytes, an ID3v1 tag and no lyrics block, the footer starts at 10000 - 128 - 32 =
    // 9840.
    const qint64 footerPos = FFileSize - trailing - *lyrics - kFooterSize;
    if (readAt(TagStream, footerPos, 8) != "APETAGEX") {
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR_NO_TAG;
    }
    // The read goes on right behind the 8 marker bytes and completes the 32 of the footer; the
    // last 8 bytes are not used.
    const QByteArray footer = TagStream->read(24);
    if (footer.size() < 24) {
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR_READING;
    }
    const auto *f = reinterpret_cast<const uchar *>(footer.constData());
    Version = qFromLittleEndian<quint32>(f);
    Size = qFromLittleEndian<quint32>(f + 4);
    const qint32 itemCount = qFromLittleEndian<qint32>(f + 8);
    Flags = qFromLittleEndian<quint32>(f + 12);
    if (Version != 2000 && Version != 1000) {
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR_NOT_SUPPORTED_VERSION;
    }

    // The items are parsed from the tag's own bytes, so no field can reach
    // outside the tag, whatever the counts and sizes say.
    const qint64 itemsStart = footerPos + kFooterSize - qint64(Size);
    // A size below the footer's own 32 bytes would make the item length negative.
    if (Size < kFooterSize || itemsStart < 0) {
        DebugLogFmt("[APEv2] tag size %u does not fit the file", Size);
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR;
    }
    const QByteArray items = readAt(TagStream, itemsStart, Size - kFooterSize);
    if (items.size() != qsizetype(Size - kFooterSize)) {
        TagStream->seek(startPos);
        return APEV2LIBRARY_ERROR;
    }

    const auto *data = reinterpret_cast<const uchar *>(items.constData());
    qsizetype pos = 0;
    // A count of 0 or less gives no frames; the load still succeeds, but Loaded stays false.
    for (qint32 i = 0; i < itemCount; ++i) {
        if (items.size() - pos < 8) {
            DebugLog(QStringLiteral("[APEv2] item count runs past the tag"));
            TagStream->seek(startPos);
            return APEV2LIBRARY_ERROR;
        }
        const quint32 valueSize = qFromLittleEndian<quint32>(data + pos);
        const quint32 itemFlags = qFromLittleEndian<quint32>(data + pos + 4);
        pos += 8;
        qsizetype keyEnd = items.indexOf('\0', pos);
        // A key without its zero byte runs to the end of the items, which leaves room only for an
        // empty value.
        if (keyEnd < 0)
            keyEnd = items.size();
        const QByteArray keyBytes = items.mid(pos, keyEnd - pos);
        pos = std::min(keyEnd + 1, items.size());
        // A value beyond the tag's items is as broken as one beyond the tag size.
        if (valueSize > Size || qint64(valueSize) > items.size() - pos) {
            DebugLog(QStringLiteral("[APEv2] item value of %1 bytes does not fit the tag")
                         .arg(valueSize));
            TagStream->seek(startPos);
            return APEV2LIBRARY_ERROR_BROKEN_TAG;
        }
        // Bits 1 and 2 hold the type, so flags of 2 mean binary. Items of the other two types get
        // no frame, but their bytes are still stepped over.
        const int type = (itemFlags >> 1) & 3;
        if (type == 0 || type == 1) {
            TAPEv2Frame *frame = AddFrame(decodeUtf8OrAnsi(keyBytes));
            frame->Format = type == 0 ? ffText : ffBinary;
            frame->Stream = items.mid(pos, valueSize);
        }
        pos += valueSize;
        // Set with the first intact item. If a later one fails, the earlier frames remain and
        // Loaded stays true despite the error code.
        Loaded = true;
    }

    TagStream->seek(startPos);
    // Text of this version is in the ANSI code page; rewriting it as UTF-8 here lets GetAsText
    // read it like that of version 2000.
    if (Version == 1000) {
        for (auto &frame : Frames)
            if (frame->Format == ffText)
                frame->SetAsText(frame->GetAsTextANSI());
    }
    return APEV2LIBRARY_SUCCESS;
}

// Destroys the frames, so pointers to them end here; the two write options keep their values.
void TAPEv2Tag::Clear()
{
    DeleteAllFrames();
    FileName.clear();
    Loaded = false;
    Version = 0;
    Flags = 0;
    Size = 0;
    FFileSize = 0;
}

qint64 TAPEv2Tag::CalculateTotalFramesSize() const
{
    qint64 total = 0;
    // The 9 bytes are the size, the flags and the zero after the name: "Title" with a 10-byte
    // value counts 24. The footer is not included.
    for (const auto &frame : Frames)
        total += frame->Stream.size() + utf8OrAnsi(frame->Name).size() + 9;
    return total;
}

bool TAPEv2Tag::GetCoverArtFromFrame(int Index, QByteArray &PictureStream,
                                     TAPEv2PictureFormat &PictureFormat, QString &Description)
{
    // Format and description are reset even on failure, while PictureStream is changed only on
    // success.
    PictureFormat = pfUnknown;
    Description.clear();
    if (Index < 0 || size_t(Index) >= Frames.size())
        return false;
    const QByteArray &value = Frames[size_t(Index)]->Stream;
    const PictureScan scan = scanPicture(value);
    if (scan.start < 0)
        return false;
    PictureStream = value.mid(scan.start);
    PictureFormat = scan.format;
    Description = decodeUtf8OrAnsi(scan.description);
    return true;
}

QString ByteSizeToText(qint64 Size)
{
    if (Size < 1024)
        return QString::number(Size) + QStringLiteral(" Byte");
    static const char *const suffixes[] = {" KB", " MB", " GB", " TB", " PB", " EB", " ZB", " YB"};
    const double n = double(Size);
    int row = 0;
    // Moves up one unit for each further factor of 1024: 1536 stays in the KB row as 1.5, and
    // 1048576 reaches MB. The limit of 7 keeps the row inside the suffix table.
    while (row < 7 && n >= std::ldexp(1.0, 10 * (row + 2)))
        ++row;
    const double quotient = n / std::ldexp(1.0, 10 * (row + 1));
    // Four significant digits, then two decimals: 123.456 -> 123.50.
    const int digits = 3 - int(std::floor(std::log10(quotient)));
    const double scale = std::pow(10.0, digits);
    const double rounded = std::round(quotient * scale) / scale;
    // The decimal sign follows the default locale; without the option a value of 1000 or more
    // could gain a group separator.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(rounded, 'f', 2) + QLatin1StringView(suffixes[row]);
}
