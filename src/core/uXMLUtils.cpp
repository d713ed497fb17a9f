/*
 * Looks up elements and attributes in a QDom tree and turns attribute text into numbers and dates,
 * falling back to the caller's default when the text is missing or does not parse. The typed
 * getters read through GetXMLAttr. Date text goes either to RegionalTextToDateTime or, with a
 * format description, to TryStrToDateTime, which runs scanDate and then scanTime over one shared
 * position. A scanner that fails may already have moved that position, so a caller that wants to
 * go on has to restore it.
 */
#include "core/uXMLUtils.h"

#include "core/uStringUtils.h"
#include "core/uTextToDate.h"

#include <QDomNamedNodeMap>
#include <QLocale>

namespace {

// Reads a run of digits (at most 9, so the number fits) starting at pos.
bool scanNumber(QStringView text, qsizetype &pos, int &value, int &digits)
{
    value = 0;
    digits = 0;
    while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128) {
        // A tenth digit fails the scan instead of overflowing the int; nine digits give at most
        // 999999999.
        if (digits == 9)
            return false;
        value = value * 10 + (text[pos].unicode() - u'0');
        ++digits;
        ++pos;
    }
    return digits > 0;
}

void skipBlanks(QStringView text, qsizetype &pos)
{
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
}

bool scanSeparator(QStringView text, qsizetype &pos, QChar separator)
{
    // Blanks may stand on both sides of the separator, so "4 / 5" reads like "4/5". A null
    // separator matches nothing.
    skipBlanks(text, pos);
    if (separator.isNull() || pos >= text.size() || text[pos] != separator)
        return false;
    ++pos;
    skipBlanks(text, pos);
    return true;
}

enum class DateOrder { YMD, DMY, MDY };

DateOrder dateOrder(const QString &format)
{
    // The first y, d or m decides and the rest is ignored: "dd.mm.yyyy" gives DMY. A format with
    // none of these letters counts as YMD.
    for (const QChar c : format) {
        switch (LowerCaseAscii(c.unicode())) {
        case u'y':
            return DateOrder::YMD;
        case u'd':
            return DateOrder::DMY;
        case u'm':
            return DateOrder::MDY;
        default:
            break;
        }
    }
    return DateOrder::YMD;
}

int expandYear(int year, int digits)
{
    if (digits > 2)
        return year;
    // The pivot is fixed, unlike the moving window of ExpandTwoDigitYear: 49 gives 2049 and 50
    // gives 1950. The number of digits selects this rule, not the value, so "0003" remains the
    // year 3.
    return year < 50 ? 2000 + year : 1900 + year;
}

bool scanDate(QStringView text, qsizetype &pos, const TDateTimeFormat &format, QDate &date)
{
    const DateOrder order = dateOrder(format.DateFormat);
    int y = 0, m = 0, d = 0;
    if (format.DateSeparator.isNull()) {
        // Without a separator the digit counts of the format tell where the parts end.
        int widthY = 0, widthM = 0, widthD = 0;
        QString letters;
        for (const QChar c : format.DateFormat) {
            const char16_t l = LowerCaseAscii(c.unicode());
            if (l == u'y')
                ++widthY;
            else if (l == u'm')
                ++widthM;
            else if (l == u'd')
                ++widthD;
            else
                continue;
            // A letter is noted when its run starts, so this holds the order of the parts.
            // "yymmddyy" would give four entries and is refused below.
            if (!letters.endsWith(QChar(l)))
                letters.append(QChar(l));
        }
        const qsizetype start = pos;
        while (pos < text.size() && text[pos].isDigit() && text[pos].unicode() < 128)
            ++pos;
        const QStringView run = text.mid(start, pos - start);
        // The digits must fill the format exactly: "yyyymmdd" needs eight, and "20030504" splits
        // into 2003, 05 and 04.
        if (widthY == 0 || widthM == 0 || widthD == 0 || letters.size() != 3 ||
            run.size() != widthY + widthM + widthD)
            return false;
        qsizetype at = 0;
        for (const QChar l : letters) {
            const int width = l == u'y' ? widthY : l == u'm' ? widthM : widthD;
            const int v = run.mid(at, width).toInt();
            at += width;
            (l == u'y' ? y : l == u'm' ? m : d) = v;
        }
        y = expandYear(y, widthY);
    } else {
        int n[3] = {0, 0, 0};
        int digits[3] = {0, 0, 0};
        int count = 0;
        skipBlanks(text, pos);
        if (!scanNumber(text, pos, n[0], digits[0]))
            return false;
        count = 1;
        if (!scanSeparator(text, pos, format.DateSeparator) ||
            !scanNumber(text, pos, n[1], digits[1]))
            return false;
        count = 2;
        // The third number is optional. In "4/5 10:30" no second slash follows, so pos goes back
        // to just after the 5 and the rest is left for the time.
        qsizetype save = pos;
        if (scanSeparator(text, pos, format.DateSeparator) &&
            scanNumber(text, pos, n[2], digits[2]))
            count = 3;
        else
            pos = save;
        if (count == 2) {
            // Two numbers: the year is the current one, and the day and month keep the
            // order they have in the format.
            const bool dayFirst = order == DateOrder::DMY;
            y = QDate::currentDate().year();
            // "4/5" is 4 May when the day comes first and 5 April otherwise.
            d = n[dayFirst ? 0 : 1];
            m = n[dayFirst ? 1 : 0];
        } else {
            const int yearAt = order == DateOrder::YMD ? 0 : 2;
            const int monthAt = order == DateOrder::MDY ? 0 : 1;
            // The three positions are 0, 1 and 2 and add up to 3, so the day takes what is left: 3
            // - 2 - 0 = 1 for month, day, year.
            const int dayAt = 3 - yearAt - monthAt;
            y = expandYear(n[yearAt], digits[yearAt]);
            m = n[monthAt];
            d = n[dayAt];
        }
    }
    if (y < 1 || y > 9999)
        return false;
    date = QDate(y, m, d);
    return date.isValid();
}

bool scanTime(QStringView text, qsizetype &pos, const TDateTimeFormat &format, QTime &time)
{
    int h = 0, mi = 0, s = 0, ms = 0, digits = 0;
    skipBlanks(text, pos);
    if (!scanNumber(text, pos, h, digits))
        return false;
    qsizetype save = pos;
    if (scanSeparator(text, pos, format.TimeSeparator) && scanNumber(text, pos, mi, digits)) {
        // This marks the end of the last complete part. In "10:30:" it stays after the 30, and the
        // leftover colon then makes TryStrToDateTime refuse the text.
        save = pos;
        if (scanSeparator(text, pos, format.TimeSeparator) && scanNumber(text, pos, s, digits)) {
            save = pos;
            // A point after the seconds needs one to three digits behind it, or the whole time is
            // refused.
            if (pos < text.size() && text[pos] == u'.') {
                ++pos;
                if (scanNumber(text, pos, ms, digits) && digits <= 3)
                    save = pos;
                else
                    return false;
            }
        }
    }
    pos = save;
    skipBlanks(text, pos);
    const QStringView rest = text.mid(pos);
    // The marker has to be all that is left, so a blank after it would prevent the match; the
    // callers of TryStrToDateTime trim their text first.
    if (rest.compare(u"AM", Qt::CaseInsensitive) == 0 ||
        rest.compare(u"PM", Qt::CaseInsensitive) == 0) {
        if (h < 1 || h > 12)
            return false;
        const bool pm = LowerCaseAscii(rest[0].unicode()) == u'p';
        // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
        h = h % 12 + (pm ? 12 : 0);
        pos = text.size();
    }
    time = QTime(h, mi, s, ms);
    return time.isValid();
}

} // namespace

QDomNode FindXMLNode(const QDomNode &node, const QString &name)
{
    if (node.isNull())
        return {};
    if (SameTextAscii(node.nodeName(), name))
        return node;
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() && SameTextAscii(child.nodeName(), name))
            return child;
    }
    return {};
}

QDomNode FindXMLAttrNode(const QDomNode &node, const QString &name)
{
    if (node.isNull() || !node.isElement())
        return {};
    const QDomNamedNodeMap attributes = node.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomNode attr = attributes.item(i);
        if (SameTextAscii(attr.nodeName(), name))
            return attr;
    }
    return {};
}

QString GetXMLAttr(const QDomNode &node, const QString &name, const QString &defaultValue)
{
    const QDomNode attr = FindXMLAttrNode(node, name);
    if (attr.isNull())
        return defaultValue;
    const QString text = attr.nodeValue();
    return text.isEmpty() ? defaultValue : text;
}

int GetXMLAttrInt(const QDomNode &node, const QString &name, int defaultValue)
{
    bool ok = false;
    // The default travels as text, so a missing or empty attribute parses back to it; the ok flag
    // covers text that is not a whole number.
    const int value = GetXMLAttr(node, name, QString::number(defaultValue)).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

double GetXMLAttrFloat(const QDomNode &node, const QString &name, double defaultValue)
{
    const QLocale locale;
    bool ok = false;
    // Seventeen significant digits carry a double through text and back unchanged. The default has
    // to be written in the same locale that reads it.
    const double value = locale.toDouble(
        GetXMLAttr(node, name, locale.toString(defaultValue, 'g', 17)).trimmed(), &ok);
    return ok ? value : defaultValue;
}

QDateTime GetXMLAttrDateTime(const QDomNode &node, const QString &name,
                             const QDateTime &defaultValue)
{
    const QString text = GetXMLAttr(node, name, QString()).trimmed();
    const QString dateFormat = GetXMLAttr(node, name + QStringLiteral("_DATE_FORMAT"), QString());
    if (dateFormat.isEmpty()) {
        const QDateTime dt = RegionalTextToDateTime(text);
        return dt.isValid() ? dt : defaultValue;
    }
    // A missing attribute gives a null QChar. As the date separator, that makes scanDate split the
    // digits by the letter counts of the format.
    auto firstChar = [&](const QString &suffix) {
        const QString value = GetXMLAttr(node, name + suffix, QString());
        return value.isEmpty() ? QChar() : value.at(0);
    };
    TDateTimeFormat format;
    format.DateFormat = dateFormat;
    format.TimeFormat = GetXMLAttr(node, name + QStringLiteral("_TIME_FORMAT"), QString());
    format.DateSeparator = firstChar(QStringLiteral("_DATE_SEPARATOR"));
    format.TimeSeparator = firstChar(QStringLiteral("_TIME_SEPARATOR"));
    QDateTime result;
    return TryStrToDateTime(text, format, result) ? result : defaultValue;
}

QDomDocument LoadXMLFromString(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml) || document.documentElement().isNull())
        return QDomDocument();
    return document;
}

bool TryStrToDateTime(const QString &text, const TDateTimeFormat &format, QDateTime &result)
{
    const QStringView view(text);
    qsizetype pos = 0;
    QDate date;
    if (!scanDate(view, pos, format, date))
        return false;
    skipBlanks(view, pos);
    QTime time(0, 0);
    // What follows the date has to be a time, and nothing may remain after it; a date alone gets
    // midnight.
    if (pos < view.size()) {
        if (!scanTime(view, pos, format, time))
            return false;
        skipBlanks(view, pos);
        if (pos < view.size())
            return false;
    }
    result = QDateTime(date, time);
    return result.isValid();
}
