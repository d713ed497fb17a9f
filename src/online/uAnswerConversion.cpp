#include "online/uAnswerConversion.h"

#include "core/uDebug.h"

#include <QByteArray>
#include <QStringDecoder>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/functions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// ---- JSON ------------------------------------------------------------------

// Deeper documents are refused rather than risking the stack.
constexpr int kMaxJSONDepth = 512;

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
    const QString &s;
    qsizetype i = 0;

    bool atEnd() const { return i >= s.size(); }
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

    bool object(QString &out, int depth)
    {
        ++i; // {
        skipSpace();
        if (peek() == '}') {
            ++i;
            return true;
        }
        while (true) {
            skipSpace();
            if (peek() != '"')
                return false;
            QString name;
            if (!string(name, /*escape=*/false))
                return false;
            name.remove(u':');
            name.remove(u'#');
            name.remove(u'@');
            skipSpace();
            if (peek() != ':')
                return false;
            ++i;
            if (!element(out, name, depth))
                return false;
            const auto more = next(u'}');
            if (!more)
                return false;
            if (!*more)
                return true;
        }
    }

    bool array(QString &out, int depth)
    {
        ++i; // [
        skipSpace();
        if (peek() == ']') {
            ++i;
            return true;
        }
        for (int index = 0;; ++index) {
            const QString tag = QStringLiteral("Array") + QString::number(index);
            if (!element(out, tag, depth))
                return false;
            const auto more = next(u']');
            if (!more)
                return false;
            if (!*more)
                return true;
        }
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

// The stylesheets come from an update server: they and the answers are read
// with no network and no outside DTD or entity, and entities are not expanded.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA;

void quietGenericError(void *, const char *, ...) {}

// Stylesheets and answers are read from memory and need nothing from outside.
// xsl:include, xsl:import and document() are loaded while the stylesheet is
// compiled as well as while it runs, and libxslt expands entities in what it
// loads: every outside document is refused, and so is every outside entity
// while this thread converts an answer (other libxml2 users keep the default).
thread_local bool convertingAnswer = false;
xmlExternalEntityLoader defaultEntityLoader = nullptr;

xmlParserInputPtr guardedEntityLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt)
{
    if (!convertingAnswer && defaultEntityLoader)
        return defaultEntityLoader(url, id, ctxt);
    DebugLog(QStringLiteral("[XSLT] outside entity refused: %1")
                 .arg(QString::fromUtf8(url ? url : "").left(200)));
    return nullptr;
}

struct ConvertingAnswer {
    ConvertingAnswer() { convertingAnswer = true; }
    ~ConvertingAnswer() { convertingAnswer = false; }
    ConvertingAnswer(const ConvertingAnswer &) = delete;
    ConvertingAnswer &operator=(const ConvertingAnswer &) = delete;
};

xmlDocPtr refuseDocument(const xmlChar *uri, xmlDictPtr, int, void *, xsltLoadType)
{
    DebugLog(QStringLiteral("[XSLT] outside document refused: %1")
                 .arg(QString::fromUtf8(reinterpret_cast<const char *>(uri ? uri : BAD_CAST ""))
                          .left(200)));
    return nullptr;
}

void forbidOutsideAccess(xsltSecurityPrefs *prefs)
{
    for (const auto option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, option, xsltSecurityForbid);
}

void initLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // libxslt reports to stderr by default; the callers get an exception instead.
        xsltSetGenericErrorFunc(nullptr, quietGenericError);
        // Stylesheets written for MSXML use its node-set() extension.
        xsltRegisterExtModuleFunction(
            reinterpret_cast<const xmlChar *>("node-set"),
            reinterpret_cast<const xmlChar *>("urn:schemas-microsoft-com:xslt"),
            xsltFunctionNodeSet);
        defaultEntityLoader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(guardedEntityLoader);
        xsltSetLoaderFunc(refuseDocument);
        // The default preferences guard compiling, which has no transform context.
        xsltSecurityPrefs *prefs = xsltNewSecurityPrefs();
        if (prefs) {
            forbidOutsideAccess(prefs);
            xsltSetDefaultSecurityPrefs(prefs);
        }
    });
}

struct DocDeleter {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct StyleDeleter {
    void operator()(xsltStylesheet *style) const { xsltFreeStylesheet(style); }
};
struct ContextDeleter {
    void operator()(xsltTransformContext *ctxt) const { xsltFreeTransformContext(ctxt); }
};
struct ParserDeleter {
    void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};
struct PrefsDeleter {
    void operator()(xsltSecurityPrefs *prefs) const { xsltFreeSecurityPrefs(prefs); }
};

std::unique_ptr<xmlDoc, DocDeleter> parseXML(const QString &text, const char *what)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<xmlParserCtxt, ParserDeleter> parser(xmlNewParserCtxt());
    if (!parser)
        throw EXMLTransformError("out of memory");
    // The text is already decoded: an encoding named in its declaration must not apply.
    std::unique_ptr<xmlDoc, DocDeleter> doc(xmlCtxtReadMemory(
        parser.get(), bytes.constData(), int(bytes.size()), nullptr, "UTF-8", kParseOptions));
    if (!doc) {
        QString message = QString::fromLatin1(what) + QStringLiteral(" does not parse");
        if (const xmlError *error = xmlCtxtGetLastError(parser.get()); error && error->message)
            message += QStringLiteral(" (line %1: %2)")
                           .arg(error->line)
                           .arg(QString::fromUtf8(error->message).trimmed());
        throw EXMLTransformError(message.toStdString());
    }
    // Declared entities are refused: they are never needed here and would be
    // expanded on every read of the text that holds them.
    if (doc->intSubset && (doc->intSubset->entities || doc->intSubset->pentities))
        throw EXMLTransformError(std::string(what) + " declares entities");
    return doc;
}

struct TransformErrors {
    QString first;
};

void collectTransformError(void *context, const char *format, ...)
{
    auto *errors = static_cast<TransformErrors *>(context);
    if (!errors || !errors->first.isEmpty())
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    errors->first = QString::fromUtf8(buffer).trimmed();
}

QString decodeOutput(const xmlChar *data, int size, const xsltStylesheet *style)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), size);
    if (style->encoding) {
        const QByteArray name(reinterpret_cast<const char *>(style->encoding));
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
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Data>") + body +
               QStringLiteral("</Data>");
    } catch (...) {
        return {};
    }
}

bool TransformXML(const QString &xml, const QString &xsl, QString &result)
{
    initLibraries();
    const ConvertingAnswer guard;
    auto source = parseXML(xml, "XML");
    auto styleDoc = parseXML(xsl, "stylesheet");

    // The stylesheet document belongs to the compiled stylesheet once that exists.
    std::unique_ptr<xsltStylesheet, StyleDeleter> style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style)
        throw EXMLTransformError("stylesheet does not compile");
    styleDoc.release();

    std::unique_ptr<xsltSecurityPrefs, PrefsDeleter> prefs(xsltNewSecurityPrefs());
    std::unique_ptr<xsltTransformContext, ContextDeleter> ctxt(
        xsltNewTransformContext(style.get(), source.get()));
    if (!prefs || !ctxt)
        throw EXMLTransformError("out of memory");
    forbidOutsideAccess(prefs.get());
    if (xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get()) != 0)
        throw EXMLTransformError("stylesheet restrictions cannot be set");
    xsltSetCtxtParseOptions(ctxt.get(), kParseOptions);
    TransformErrors errors;
    xsltSetTransformErrorFunc(ctxt.get(), &errors, collectTransformError);

    std::unique_ptr<xmlDoc, DocDeleter> output(
        xsltApplyStylesheetUser(style.get(), source.get(), nullptr, nullptr, nullptr, ctxt.get()));
    if (!output || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) {
        const QString message =
            errors.first.isEmpty() ? QStringLiteral("transformation failed") : errors.first;
        throw EXMLTransformError(message.toStdString());
    }

    xmlChar *data = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&data, &size, output.get(), style.get()) != 0)
        throw EXMLTransformError("transformation output cannot be written");
    result = data ? decodeOutput(data, size, style.get()) : QString();
    xmlFree(data);
    return true;
}
