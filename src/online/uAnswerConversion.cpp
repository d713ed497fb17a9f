/*
 * Turns a JSON answer into XML and applies XSLT stylesheets to XML. JSONToXML walks the text once
 * with a recursive reader: each value appends its XML to one output string as it is parsed, so no
 * document tree is built. TransformXML hands UTF-8 copies of both texts to a separately loaded
 * module and decodes the result by the encoding the module names. The two report failure
 * differently: JSONToXML logs and returns an empty text, while TransformXML throws
 * EXMLTransformError.
 */
#include "online/uAnswerConversion.h"

#include "core/uDebug.h"
#include "online/uAnswerConversionModule.h"
#include "platform/modules/ProgramModule.h"

#include <QByteArray>
#include <QStringDecoder>

#include <optional>
#include <string>

namespace {

// ---- JSON ------------------------------------------------------------------

// Deeper documents are refused rather than risking the stack.
constexpr int kMaxJSONDepth = 512;

// XML 1.0 forbids most control characters, the surrogates, U+FFFE and U+FFFF, even as character
// references, so a single one would make a parser reject the whole document. appendCodePoint
// leaves such a character out and the rest of the text goes on.
bool isXMLChar(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF;
}

void appendCodePoint(QString &out, char32_t c)
{
    if (!isXMLChar(c))
        return;
    if (c >= 0x10000) {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

void appendEscaped(QString &out, char32_t c)
{
    switch (c) {
    case '"':
        out.append(QLatin1String("&quot;"));
        break;
    case '&':
        out.append(QLatin1String("&amp;"));
        break;
    case '<':
        out.append(QLatin1String("&lt;"));
        break;
    case '>':
        out.append(QLatin1String("&gt;"));
        break;
    default:
        appendCodePoint(out, c);
    }
}

// A streaming reader that writes the XML while it reads, so that member order
// and number text stay exactly as the answer has them.
class JSONToXMLWriter
{
public:
    explicit JSONToXMLWriter(const QString &text) : s(text) {}

    // False on any syntax error; `out` then holds a partial text.
    bool convert(QString &out, bool &hasValue)
    {
        skipSpace();
        if (atEnd()) {
            hasValue = false;
            return true;
        }
        hasValue = true;
        if (!value(out, 0))
            return false;
        skipSpace();
        return atEnd();
    }

private:
    // Only a reference, so the text given to the constructor must outlive the writer. The position
    // below is shared by all methods and not reset, so one writer converts one text.
    const QString &s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
    // Returns 0 at the end of the text, which matches no character the callers test for, so they
    // can look ahead without a bounds check of their own.
    char16_t peek() const { return atEnd() ? 0 : s.at(i).unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++i;
        }
    }

    bool literal(const char *word)
    {
        for (const char *p = word; *p; ++p, ++i) {
            if (atEnd() || s.at(i) != QLatin1Char(*p))
                return false;
        }
        return true;
    }

    bool value(QString &out, int depth)
    {
        // The outermost value has depth 0 and element() adds 1 for each level, so a value at depth
        // 512 is still read and one at 513 fails the conversion.
        if (depth > kMaxJSONDepth)
            return false;
        skipSpace();
        switch (peek()) {
        case '{':
            return object(out, depth);
        case '[':
            return array(out, depth);
        case '"':
            return string(out, /*escape=*/true);
        case 't':
            if (!literal("true"))
                return false;
            out.append(QLatin1String("true"));
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            out.append(QLatin1String("false"));
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            out.append(QLatin1String("null"));
            return true;
        default:
            return number(out);
        }
    }

    // Follows the JSON number grammar but copies the characters instead of computing a value, so
    // 1.50 stays 1.50 and long numbers lose no digits. Text that starts no other kind of value
    // also ends up here and fails for want of a digit.
    bool number(QString &out)
    {
        const qsizetype start = i;
        if (peek() == '-')
            ++i;
        auto digits = [this] {
            const qsizetype from = i;
            while (peek() >= '0' && peek() <= '9')
                ++i;
            return i > from;
        };
        // A leading zero stands alone. In 01 the number ends after the 0, and the left-over 1 then
        // fails the caller, which expects a comma, a closing bracket or the end.
        if (peek() == '0')
            ++i;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++i;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i;
            if (peek() == '+' || peek() == '-')
                ++i;
            if (!digits())
                return false;
        }
        out.append(QStringView(s).mid(start, i - start));
        return true;
    }

    static int hexValue(char16_t c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool hex4(char32_t &unit)
    {
        // Checked once for all four digits, so the reads below stay inside the text. The value
        // builds up from the left: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
        if (i + 4 > s.size())
            return false;
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hexValue(s.at(i++).unicode());
            if (h < 0)
                return false;
            unit = unit * 16 + char32_t(h);
        }
        return true;
    }

    // A string's text; escaped for XML text, or filtered only (member names).
    bool string(QString &out, bool escape)
    {
        ++i; // opening quote
        auto put = [&](char32_t c) { escape ? appendEscaped(out, c) : appendCodePoint(out, c); };
        while (true) {
            if (atEnd())
                return false;
            char32_t c = s.at(i++).unicode();
            // The closing quote and raw control characters are tested before escapes are decoded,
            // so an escaped quote does not end the string, and an escaped line feed is accepted
            // where a raw one is an error.
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (atEnd())
                    return false;
                const char16_t e = s.at(i++).unicode();
                switch (e) {
                case '"':
                    c = '"';
                    break;
                case '\\':
                    c = '\\';
                    break;
                case '/':
                    c = '/';
                    break;
                case 'b':
                    c = 0x08;
                    break;
                case 'f':
                    c = 0x0C;
                    break;
                case 'n':
                    c = 0x0A;
                    break;
                case 'r':
                    c = 0x0D;
                    break;
                case 't':
                    c = 0x09;
                    break;
                case 'u':
                    if (!hex4(c))
                        return false;
                    break;
                default:
                    return false;
                }
            }
            // Join a surrogate pair, whether written as escapes or as text;
            // a half without its partner is dropped by put().
            if (QChar::isHighSurrogate(c) && !atEnd()) {
                char32_t low = 0;
                // The next unit is read on trial: if it is no low surrogate, the position goes
                // back and the loop reads it again on its own, which matters when it is the
                // closing quote. The escapes d83d and de00 join to 0x10000 + 0x3D * 0x400 + 0x200
                // = 0x1F600.
                const qsizetype save = i;
                if (s.at(i) == u'\\' && i + 1 < s.size() && s.at(i + 1) == u'u') {
                    i += 2;
                    if (!hex4(low))
                        return false;
                } else {
                    low = s.at(i++).unicode();
                }
                if (QChar::isLowSurrogate(low))
                    c = QChar::surrogateToUcs4(char16_t(c), char16_t(low));
                else
                    i = save;
            }
            put(c);
        }
    }

    // The members of an object or the entries of an array up to `close`, each written as
    // an element that `nameOf(index, name)` names; it reads an object member's name and
    // colon, and fails on text that is no member.
    template <typename NameOf> bool entries(QString &out, int depth, char16_t close, NameOf nameOf)
    {
        ++i; // the opening bracket
        skipSpace();
        if (peek() == close) {
            ++i;
            return true;
        }
        for (int index = 0;; ++index) {
            QString name;
            // A closing bracket straight after a comma fails here: in {"a":1,} nameOf finds no
            // quote, and in [1,] value() finds no digit.
            if (!nameOf(index, name) || !element(out, name, depth))
                return false;
            const auto more = next(close);
            if (!more)
                return false;
            if (!*more)
                return true;
        }
    }

    bool object(QString &out, int depth)
    {
        return entries(out, depth, u'}', [this](int, QString &name) {
            skipSpace();
            if (peek() != '"' || !string(name, /*escape=*/false))
                return false;
            // A colon in a tag would be read as the end of a namespace prefix, and # and @ are not
            // allowed in XML names. The name dc:title becomes dctitle.
            name.remove(u':');
            name.remove(u'#');
            name.remove(u'@');
            skipSpace();
            if (peek() != ':')
                return false;
            ++i;
            return true;
        });
    }

    bool array(QString &out, int depth)
    {
        return entries(out, depth, u']', [](int index, QString &name) {
            name = QStringLiteral("Array") + QString::number(index);
            return true;
        });
    }

    // A member or an array entry as an element of that name.
    bool element(QString &out, const QString &tag, int depth)
    {
        out.append(u'<').append(tag).append(u'>');
        if (!value(out, depth + 1))
            return false;
        out.append(QLatin1String("</")).append(tag).append(u'>');
        return true;
    }

    // Past the comma before another entry (true) or the closing bracket
    // (false); nothing when neither follows.
    std::optional<bool> next(char16_t close)
    {
        skipSpace();
        if (peek() == u',') {
            ++i;
            return true;
        }
        if (peek() == close) {
            ++i;
            return false;
        }
        return std::nullopt;
    }
};

// ---- XSLT ------------------------------------------------------------------

// libxml2 and libxslt live in a module loaded on the first transformation.
const platform::ProgramModule &xsltModule()
{
    // The order of the symbols matters: TransformXML fetches the functions by their index in this
    // list, transform as 0 and free as 1.
    return platform::LoadProgramModule(QStringLiteral("libzrv_xslt.so"),
                                       {kAnswerTransformSymbol, kAnswerConversionFreeSymbol});
}

void logFromModule(const char *line)
{
    DebugLog(QString::fromUtf8(line));
}

// Owns one text allocated by the module and returns it to the module's own free function, since
// the two sides may not share an allocator. Copying is off because two owners would free the same
// text twice. The destructor calls release unchecked, so it must be set before text is.
struct ModuleText {
    char *text = nullptr;
    AnswerConversionFreeFn release = nullptr;
    ModuleText() = default;
    ModuleText(const ModuleText &) = delete;
    ModuleText &operator=(const ModuleText &) = delete;
    ~ModuleText()
    {
        if (text)
            release(text);
    }
};

QString decodeOutput(const char *data, int size, const char *encoding)
{
    // The size is passed along because an encoding such as UTF-16 puts zero bytes inside the text,
    // where a search for a terminator would stop too early.
    const QByteArray bytes(data, size);
    if (encoding) {
        const QByteArray name(encoding);
        if (name.compare("utf-8", Qt::CaseInsensitive) != 0) {
            QStringDecoder decoder(name.constData());
            if (decoder.isValid())
                return decoder.decode(bytes);
        }
    }
    return QString::fromUtf8(bytes);
}

} // namespace

QString JSONToXML(const QString &json)
{
    try {
        QString body;
        bool hasValue = false;
        JSONToXMLWriter writer(json);
        if (!writer.convert(body, hasValue)) {
            DebugLog(QStringLiteral("[JSON] answer is not JSON"));
            return {};
        }
        // The wrapper gives the document the single root that XML requires, even for a scalar or
        // an object with several members. A blank answer is no error and gives an empty Data
        // element.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Data>") + body +
               QStringLiteral("</Data>");
    } catch (...) {
        DebugLogCaught(QStringLiteral("[JSON] converting the answer"));
        return {};
    }
}

bool TransformXML(const QString &xml, const QString &xsl, QString &result)
{
    const platform::ProgramModule &module = xsltModule();
    const auto transform = module.function<AnswerTransformFn>(0);
    const auto release = module.function<AnswerConversionFreeFn>(1);
    if (!transform || !release)
        throw EXMLTransformError(
            QStringLiteral("stylesheets cannot be applied: %1").arg(module.error).toStdString());
    const QByteArray xmlBytes = xml.toUtf8();
    const QByteArray xslBytes = xsl.toUtf8();
    // All three are freed on return and on each throw below, so no path needs its own clean-up.
    ModuleText output, encoding, error;
    output.release = encoding.release = error.release = release;
    int outputSize = 0;
    const int done =
        transform(kAnswerConversionModuleVersion, xmlBytes.constData(), int(xmlBytes.size()),
                  xslBytes.constData(), int(xslBytes.size()), logFromModule, &output.text,
                  &outputSize, &encoding.text, &error.text);
    if (done < 0)
        throw EXMLTransformError("stylesheets cannot be applied: the XSLT module is of another "
                                 "version");
    // The message is copied into the exception before unwinding frees the module's text; a null
    // message is reported as lack of memory.
    if (done == 0)
        throw EXMLTransformError(error.text ? std::string(error.text) : "out of memory");
    result = output.text ? decodeOutput(output.text, outputSize, encoding.text) : QString();
    return true;
}
