#pragma once
// What the answer conversion asks of its module (zrv_xslt): apply a stylesheet to an XML
// text with libxml2 and libxslt. Loaded on first use, so that starting the program does
// not load those libraries.

// Raised whenever these calls change, so that a module from another build is refused.
constexpr int kAnswerConversionModuleVersion = 1;

// Receives, while a transformation runs, a line for the debug log (UTF-8).
using AnswerConversionLogFn = void (*)(const char *line);

// Parses both UTF-8 texts and applies the stylesheet, with no network, no outside entity
// or document and no file access. Returns 1 with `output` and `outputSize` set to the
// result in the stylesheet's output encoding (null when empty) and `encoding` to that
// encoding's name (null when the stylesheet names none); 0 with `error` set to why it
// failed (UTF-8); -1 when the call was refused (another version). Whatever is set is
// freed with the module's free function.
using AnswerTransformFn = int (*)(int version, const char *xml, int xmlSize, const char *xsl,
                                  int xslSize, AnswerConversionLogFn log, char **output,
                                  int *outputSize, char **encoding, char **error);
using AnswerConversionFreeFn = void (*)(char *text);
constexpr const char kAnswerTransformSymbol[] = "zrv_xslt_transform";
constexpr const char kAnswerConversionFreeSymbol[] = "zrv_xslt_free";
