// The XSLT module: libxml2 and libxslt behind two C functions (see
// online/uAnswerConversionModule.h). The caller turns a failure into EXMLTransformError.

#include "online/uAnswerConversionModule.h"

#include <QByteArray>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlstring.h>
#include <libxslt/documents.h>
#include <libxslt/extensions.h>
#include <libxslt/extra.h>
#include <libxslt/functions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Why a transformation failed; becomes the caller's error text.
class TransformFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The stylesheets come from an update server: they and the answers are read
// with no network and no outside DTD or entity, and entities are not expanded.
// libxml2 would print its parse errors to standard error: the failure's text carries them
// to the caller, who logs them.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

void quietGenericError(void *, const char *, ...) {}

// Stylesheets and answers are read from memory and need nothing from outside.
// xsl:include, xsl:import and document() are loaded while the stylesheet is
// compiled as well as while it runs, and libxslt expands entities in what it
// loads: every outside document is refused, and so is every outside entity
// while this thread converts an answer (other libxml2 users keep the default).
thread_local bool convertingAnswer = false;
thread_local AnswerConversionLogFn answerLog = nullptr;
xmlExternalEntityLoader defaultEntityLoader = nullptr;

// Called from inside libxml2 and libxslt: nothing may escape.
void logRefusal(const char *what, const char *url) noexcept
{
    if (!answerLog)
        return;
    try {
        const QString line =
            QStringLiteral("[XSLT] outside %1 refused: %2")
                .arg(QLatin1String(what), QString::fromUtf8(url ? url : "").left(200));
        answerLog(line.toUtf8().constData());
    } catch (...) {
        // This is the module's log itself, called from the C library: a line that
        // cannot be made is dropped rather than thrown through it.
    }
}

xmlParserInputPtr guardedEntityLoader(const char *url, const char *id, xmlParserCtxtPtr ctxt)
{
    if (!convertingAnswer && defaultEntityLoader)
        return defaultEntityLoader(url, id, ctxt);
    logRefusal("entity", url);
    return nullptr;
}

struct ConvertingAnswer {
    explicit ConvertingAnswer(AnswerConversionLogFn log)
    {
        convertingAnswer = true;
        answerLog = log;
    }
    ~ConvertingAnswer()
    {
        convertingAnswer = false;
        answerLog = nullptr;
    }
    ConvertingAnswer(const ConvertingAnswer &) = delete;
    ConvertingAnswer &operator=(const ConvertingAnswer &) = delete;
};

xmlDocPtr refuseDocument(const xmlChar *uri, xmlDictPtr, int, void *, xsltLoadType)
{
    logRefusal("document", reinterpret_cast<const char *>(uri));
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
        // libxslt reports to stderr by default; the callers get an error text instead.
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

// Owns an object of the library and frees it with the library's routine for it.
template <typename T, void (*Free)(T *)> struct FreeWith {
    void operator()(T *object) const { Free(object); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, FreeWith<T, Free>>;
using DocPtr = Owned<xmlDoc, xmlFreeDoc>;

struct XmlFree {
    void operator()(xmlChar *data) const { xmlFree(data); }
};

DocPtr parseXML(const char *text, int size, const char *what)
{
    Owned<xmlParserCtxt, xmlFreeParserCtxt> parser(xmlNewParserCtxt());
    if (!parser)
        throw TransformFailure("out of memory");
    // The text is already decoded: an encoding named in its declaration must not apply.
    DocPtr doc(xmlCtxtReadMemory(parser.get(), text, size, nullptr, "UTF-8", kParseOptions));
    if (!doc) {
        QString message = QString::fromLatin1(what) + QStringLiteral(" does not parse");
        if (const xmlError *error = xmlCtxtGetLastError(parser.get()); error && error->message)
            message += QStringLiteral(" (line %1: %2)")
                           .arg(error->line)
                           .arg(QString::fromUtf8(error->message).trimmed());
        throw TransformFailure(message.toStdString());
    }
    // Declared entities are refused: they are never needed here and would be
    // expanded on every read of the text that holds them.
    if (doc->intSubset && (doc->intSubset->entities || doc->intSubset->pentities))
        throw TransformFailure(std::string(what) + " declares entities");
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
    try {
        errors->first = QString::fromUtf8(buffer).trimmed();
    } catch (...) {
        // Called from the C library, which must not see an exception; the transform
        // then reports its failure without this text.
    }
}

struct Output {
    std::unique_ptr<xmlChar, XmlFree> data;
    int size = 0;
    std::unique_ptr<xmlChar, XmlFree> encoding;
};

Output transform(const char *xml, int xmlSize, const char *xsl, int xslSize)
{
    auto source = parseXML(xml, xmlSize, "XML");
    auto styleDoc = parseXML(xsl, xslSize, "stylesheet");

    // The stylesheet document belongs to the compiled stylesheet once that exists.
    Owned<xsltStylesheet, xsltFreeStylesheet> style(xsltParseStylesheetDoc(styleDoc.get()));
    if (!style)
        throw TransformFailure("stylesheet does not compile");
    styleDoc.release();

    Owned<xsltSecurityPrefs, xsltFreeSecurityPrefs> prefs(xsltNewSecurityPrefs());
    Owned<xsltTransformContext, xsltFreeTransformContext> ctxt(
        xsltNewTransformContext(style.get(), source.get()));
    if (!prefs || !ctxt)
        throw TransformFailure("out of memory");
    forbidOutsideAccess(prefs.get());
    if (xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get()) != 0)
        throw TransformFailure("stylesheet restrictions cannot be set");
    xsltSetCtxtParseOptions(ctxt.get(), kParseOptions);
    TransformErrors errors;
    xsltSetTransformErrorFunc(ctxt.get(), &errors, collectTransformError);

    DocPtr result(
        xsltApplyStylesheetUser(style.get(), source.get(), nullptr, nullptr, nullptr, ctxt.get()));
    if (!result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED) {
        const QString message =
            errors.first.isEmpty() ? QStringLiteral("transformation failed") : errors.first;
        throw TransformFailure(message.toStdString());
    }

    Output output;
    xmlChar *data = nullptr;
    const int saved = xsltSaveResultToString(&data, &output.size, result.get(), style.get());
    output.data.reset(data);
    if (saved != 0)
        throw TransformFailure("transformation output cannot be written");
    if (style->encoding) {
        output.encoding.reset(xmlStrdup(style->encoding));
        if (!output.encoding)
            throw TransformFailure("out of memory");
    }
    return output;
}

// An error text in memory the free function releases; null when even that fails.
char *copyText(const std::string &text)
{
    return reinterpret_cast<char *>(xmlCharStrndup(text.data(), int(text.size())));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
zrv_xslt_transform(int version, const char *xml, int xmlSize, const char *xsl, int xslSize,
                   AnswerConversionLogFn log, char **output, int *outputSize, char **encoding,
                   char **error)
{
    if (version != kAnswerConversionModuleVersion || !xml || !xsl || xmlSize < 0 || xslSize < 0 ||
        !output || !outputSize || !encoding || !error)
        return -1;
    *output = nullptr;
    *outputSize = 0;
    *encoding = nullptr;
    *error = nullptr;
    try {
        initLibraries();
        const ConvertingAnswer guard(log);
        Output result = transform(xml, xmlSize, xsl, xslSize);
        *outputSize = result.data ? result.size : 0;
        *output = reinterpret_cast<char *>(result.data.release());
        *encoding = reinterpret_cast<char *>(result.encoding.release());
        return 1;
    } catch (const std::bad_alloc &) {
        *error = copyText("out of memory");
    } catch (const std::exception &failure) {
        *error = copyText(failure.what());
    } catch (...) {
        *error = copyText("transformation failed");
    }
    return 0;
}

extern "C" __attribute__((visibility("default"))) void zrv_xslt_free(char *text)
{
    if (text)
        xmlFree(text);
}
