/*
 * Converts between bytes in a numbered Windows code page and UTF-16 text. Windows-1252 is handled
 * by a table here and UTF-8 by Qt; other pages are looked up by their iconv name and go through
 * one shared conversion loop. Windows-1252 is also the fallback, both for a page with no name and
 * for one that iconv cannot open, so callers get text rather than an error.
 */
#include "platform/codepage/CodePage.h"

#include <QStringDecoder>

#include <iconv.h>

#include <array>
#include <cerrno>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which Windows
// maps to the C1 control of the same number.
constexpr std::array<char16_t, 32> k1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Each byte gives exactly one UTF-16 unit. Outside 0x80 to 0x9F the byte value is the code point;
// inside, the table decides: 0x80 gives U+20AC, while the unassigned 0x81 stays U+0081.
QString decode1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    auto *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x80 && b < 0xA0) {
            const char16_t mapped = k1252High[b - 0x80];
            dst[i] = mapped ? mapped : char16_t(b);
        } else {
            dst[i] = char16_t(b);
        }
    }
    return out;
}

// The reverse of decode1252, one byte per UTF-16 unit. A character outside the page becomes "?",
// and one stored as a surrogate pair becomes two.
QByteArray encode1252(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k) {
                // The second test takes the unassigned positions back: U+0081 meets the 0 at k = 1
                // and gives byte 0x81. U+0000 cannot match those zeros, since values below 0x80
                // were handled above.
                if (k1252High[k] == c || (k1252High[k] == 0 && c == 0x80 + k)) {
                    b = char(0x80 + k);
                    break;
                }
            }
        }
        out[i] = b;
    }
    return out;
}

// Runs `in` through iconv into a growing buffer. `ok` turns false only when iconv cannot open the
// pair of encodings; bad input does not clear it.
QByteArray convert(const char *to, const char *from, QByteArrayView in, bool *ok)
{
    *ok = false;
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return {};
    QByteArray out;
    // A first guess: 10 input bytes get 56 bytes of room. The E2BIG branch below doubles it when
    // that is too little.
    out.resize(in.size() * 4 + 16);
    char *src = const_cast<char *>(in.data());
    size_t srcLeft = size_t(in.size());
    char *dst = out.data();
    size_t dstLeft = size_t(out.size());
    while (srcLeft > 0) {
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            // Resizing may move the buffer, so the write position is saved as an offset and `dst`
            // rebuilt from it. iconv has already advanced `src`, so the loop resumes where it
            // stopped.
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = size_t(out.size() - used);
            continue;
        }
        // An invalid or truncated sequence: skip one input byte and go on.
        ++src;
        --srcLeft;
    }
    // Cuts the buffer to what was written, while `dst` still points into it.
    out.resize(dst - out.data());
    iconv_close(cd);
    *ok = true;
    return out;
}

} // namespace

QByteArray codePageName(int codePage)
{
    switch (codePage) {
    case 1200:
        return "UTF-16LE";
    case 1201:
        return "UTF-16BE";
    case 12000:
        return "UTF-32LE";
    case 12001:
        return "UTF-32BE";
    case 65001:
        return "UTF-8";
    case 20127:
        return "ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 10000:
        return "MACINTOSH";
    case 10007:
        return "MAC-CYRILLIC";
    case 932:
        return "CP932";
    case 936:
        return "GBK";
    case 949:
        return "CP949";
    case 950:
        return "BIG5";
    case 54936:
        return "GB18030";
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    case 50220:
        return "ISO-2022-JP";
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
        return "CP" + QByteArray::number(codePage);
    default:
        break;
    }
    // The part number is the page minus 28590, so 28605 gives ISO-8859-15. The two excluded pages
    // would be parts 10 and 12; they get an empty name and so the Windows-1252 fallback.
    if (codePage >= 28591 && codePage <= 28606 && codePage != 28600 && codePage != 28602)
        return "ISO-8859-" + QByteArray::number(codePage - 28590);
    return {};
}

QString decodeCodePage(int codePage, QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    switch (codePage) {
    case 1252:
        return decode1252(bytes);
    case 28591:
        return QString::fromLatin1(bytes);
    case 65001:
        return QString::fromUtf8(bytes);
    default:
        break;
    }
    const QByteArray name = codePageName(codePage);
    if (name.isEmpty())
        return decode1252(bytes);
    bool ok = false;
    const QByteArray utf16 = convert("UTF-16LE", name.constData(), bytes, &ok);
    if (!ok)
        return decode1252(bytes);
    // The buffer holds two bytes per QChar, hence the halved length. Naming UTF-16LE explicitly
    // keeps iconv from adding a byte-order mark, and the cast relies on a little-endian machine.
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

QString decodeSystemCodePage(QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end is an error too, not text held back.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    // One error anywhere sends the whole input to Windows-1252, so the two readings are never
    // mixed. C3 A9 is valid UTF-8 and gives "é"; a lone E9 is not, and gives "é" by the table.
    return utf8.hasError() ? decode1252(bytes) : text;
}

QByteArray encodeCodePage(int codePage, QStringView text)
{
    if (text.isEmpty())
        return {};
    switch (codePage) {
    case 1252:
        return encode1252(text);
    case 65001:
        return text.toUtf8();
    default:
        break;
    }
    const QByteArray name = codePageName(codePage);
    if (name.isEmpty())
        return encode1252(text);
    bool ok = false;
    // //TRANSLIT lets iconv put a similar character where the page lacks the exact one. The input
    // length is doubled because iconv counts bytes, not UTF-16 units.
    const QByteArray out =
        convert((name + "//TRANSLIT").constData(), "UTF-16LE",
                QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2), &ok);
    return ok ? out : encode1252(text);
}

} // namespace platform
