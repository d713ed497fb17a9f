#include "core/langtable/uLangTable.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QtEndian>

#include <bit>
#include <cstring>

namespace {

// The layout of a compact table: a header of kHeaderSize bytes, then the texts, each a
// 32-bit count of UTF-16 units followed by the units; all numbers little-endian. The texts
// are the root attributes (name, value) in order, then the strings (name, text) sorted by
// name, so that one XML always gives the same bytes.
//   0  magic "ZRVLANGT"        24  size of the XML (64 bits)
//   8  layout version          32  checksum of the XML (64 bits)
//  12  number of attributes    40  checksum of all bytes after the header (64 bits)
//  16  number of strings
//  20  zero
constexpr char kMagic[8] = {'Z', 'R', 'V', 'L', 'A', 'N', 'G', 'T'};
// Raise it whenever the layout or what the parse puts into a table changes.
constexpr quint32 kVersion = 1;
constexpr qsizetype kHeaderSize = 48;

// A checksum that reads eight bytes a step, so that checking a table and its XML costs
// little next to reading the XML. Each step maps the state one to one for a given word, so
// a change to any one word always changes the result. Not a defence against a made-up
// table: it only tells a table from a stale or damaged one.
quint64 checksum(QByteArrayView bytes)
{
    constexpr quint64 kMul = 0x9E3779B97F4A7C15ull;
    quint64 h = 0x243F6A8885A308D3ull ^ quint64(bytes.size());
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    for (; n >= 8; p += 8, n -= 8)
        h = (std::rotl(h, 23) ^ qFromLittleEndian<quint64>(p)) * kMul;
    quint64 tail = 0;
    for (qsizetype i = 0; i < n; ++i)
        tail |= quint64(uchar(p[i])) << (8 * i);
    h = (std::rotl(h, 23) ^ tail) * kMul;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

void appendNumber(QByteArray &out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char(uchar(value >> (8 * i))));
}

void appendText(QByteArray &out, const QString &text)
{
    appendNumber(out, quint32(text.size()), 4);
    const qsizetype at = out.size();
    out.resize(at + 2 * text.size());
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data() + at);
}

// Reads the texts of a table's body, refusing any that would run past its end.
class TTextReader
{
public:
    explicit TTextReader(QByteArrayView body) : FPos(body.data()), FEnd(body.data() + body.size())
    {
    }

    // An empty text comes out null, as reading the XML leaves an empty string.
    std::optional<QString> Next()
    {
        if (FEnd - FPos < 4)
            return std::nullopt;
        const quint32 units = qFromLittleEndian<quint32>(FPos);
        FPos += 4;
        if (quint64(units) * 2 > quint64(FEnd - FPos))
            return std::nullopt;
        QString text;
        if (units > 0) {
            text = QString(qsizetype(units), Qt::Uninitialized);
            qFromLittleEndian<char16_t>(FPos, units, text.data());
            FPos += 2 * qsizetype(units);
        }
        return text;
    }

    bool AtEnd() const { return FPos == FEnd; }
    qsizetype Left() const { return FEnd - FPos; }

private:
    const char *FPos;
    const char *FEnd;
};

} // namespace

std::optional<TLangTable> ParseLanguageXml(const QByteArray &xml, bool withStrings, QString *error)
{
    TLangTable parsed;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool inString = false;
    QString key;
    QString text;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                const QXmlStreamAttributes attrs = reader.attributes();
                parsed.RootAttrs.reserve(attrs.size());
                for (const QXmlStreamAttribute &attr : attrs)
                    parsed.RootAttrs.append(
                        {attr.qualifiedName().toString(), attr.value().toString()});
            } else if (depth == 2 && withStrings &&
                       reader.qualifiedName().compare(u"String", Qt::CaseInsensitive) == 0) {
                inString = true;
                key = reader.attributes().value(QLatin1StringView("name")).toString().toUpper();
                text.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 2 && inString) {
                parsed.Strings.insert(key, text);
                inString = false;
            }
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (inString && !reader.isWhitespace())
                text += reader.text();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        if (error)
            *error =
                QStringLiteral("%1 (line %2)").arg(reader.errorString()).arg(reader.lineNumber());
        return std::nullopt;
    }
    return parsed;
}

QByteArray EncodeLanguageTable(const TLangTable &table, QByteArrayView xml)
{
    QByteArray body;
    for (const auto &[name, value] : table.RootAttrs) {
        appendText(body, name);
        appendText(body, value);
    }
    QStringList keys = table.Strings.keys();
    keys.sort();
    for (const QString &key : std::as_const(keys)) {
        appendText(body, key);
        appendText(body, table.Strings.value(key));
    }

    QByteArray out(kMagic, sizeof kMagic);
    appendNumber(out, kVersion, 4);
    appendNumber(out, quint32(table.RootAttrs.size()), 4);
    appendNumber(out, quint32(table.Strings.size()), 4);
    appendNumber(out, 0, 4);
    appendNumber(out, quint64(xml.size()), 8);
    appendNumber(out, checksum(xml), 8);
    appendNumber(out, checksum(body), 8);
    return out + body;
}

std::optional<TLangTable> DecodeLanguageTable(QByteArrayView data, QByteArrayView xml)
{
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const char *head = data.data();
    const auto number32 = [head](int at) { return qFromLittleEndian<quint32>(head + at); };
    const auto number64 = [head](int at) { return qFromLittleEndian<quint64>(head + at); };
    if (number32(8) != kVersion || number32(20) != 0)
        return std::nullopt;
    const QByteArrayView body = data.sliced(kHeaderSize);
    if (number64(24) != quint64(xml.size()) || number64(32) != checksum(xml) ||
        number64(40) != checksum(body))
        return std::nullopt;

    const quint32 attrCount = number32(12);
    const quint32 stringCount = number32(16);
    TTextReader texts(body);
    // Each text takes at least the four bytes of its length.
    if ((quint64(attrCount) + quint64(stringCount)) * 8 > quint64(texts.Left()))
        return std::nullopt;
    TLangTable table;
    table.RootAttrs.reserve(attrCount);
    for (quint32 i = 0; i < attrCount; ++i) {
        auto name = texts.Next();
        auto value = texts.Next();
        if (!name || !value)
            return std::nullopt;
        table.RootAttrs.append({std::move(*name), std::move(*value)});
    }
    table.Strings.reserve(stringCount);
    for (quint32 i = 0; i < stringCount; ++i) {
        auto key = texts.Next();
        auto text = texts.Next();
        if (!key || !text)
            return std::nullopt;
        table.Strings.insert(std::move(*key), std::move(*text));
    }
    if (!texts.AtEnd() || table.Strings.size() != qsizetype(stringCount))
        return std::nullopt;
    return table;
}
