#pragma once
// XML node helpers over QDom: element and attribute names compare without regard to ASCII
// letter case; every routine returns a default instead of raising.

#include <QDateTime>
#include <QDomDocument>
#include <QDomNode>
#include <QString>

// The node itself when its name matches, else its first direct child of that name; a null
// node when there is none.
QDomNode FindXMLNode(const QDomNode &node, const QString &name);
// The node's first attribute of that name (a null node when there is none).
QDomNode FindXMLAttrNode(const QDomNode &node, const QString &name);

// The attribute's text; the default when it is missing or empty, or the node is null.
QString GetXMLAttr(const QDomNode &node, const QString &name, const QString &defaultValue);
int GetXMLAttrInt(const QDomNode &node, const QString &name, int defaultValue);
// Parsed in the current locale's number format.
double GetXMLAttrFloat(const QDomNode &node, const QString &name, double defaultValue);
// Parsed in the current locale's format, or by the sibling attributes name + "_DATE_FORMAT",
// "_TIME_FORMAT", "_DATE_SEPARATOR" and "_TIME_SEPARATOR" when the first is set.
QDateTime GetXMLAttrDateTime(const QDomNode &node, const QString &name,
                             const QDateTime &defaultValue);

// A parsed document, or a null document when the text does not parse or has no root element.
QDomDocument LoadXMLFromString(const QString &xml);

// Date and time text in the manner of a format description: `dateFormat` gives only the
// order of year, month and day (and the digit counts when there is no separator);
// separators of '\0' mean none. Used by GetXMLAttrDateTime and TextToDate.
struct TDateTimeFormat {
    QString DateFormat;
    QString TimeFormat;
    QChar DateSeparator;
    QChar TimeSeparator;
};
bool TryStrToDateTime(const QString &text, const TDateTimeFormat &format, QDateTime &result);
