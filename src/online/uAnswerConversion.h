#pragma once
// Turning a service's answer into the standard release XML: a JSON answer
// becomes a generic XML document, and a stylesheet of the services package
// transforms the XML.

#include <QString>

#include <stdexcept>

// Raised by TransformXML when the XML engine cannot load or apply a text.
class EXMLTransformError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The declaration, CR LF and "<Data>...</Data>" holding the JSON value:
// members in their order as elements named by the member name (":", "#" and
// "@" removed), array elements as "Array0", "Array1", ..., scalars as their
// text (numbers as written) escaped for XML. Empty text when the JSON does
// not parse; never raises.
QString JSONToXML(const QString &json);

// Applies the stylesheet to the XML. Both texts are parsed without network
// access and without loading outside entities, and the stylesheet may read
// or write no file and reach no network. Raises EXMLTransformError.
bool TransformXML(const QString &xml, const QString &xsl, QString &result);
