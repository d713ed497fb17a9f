/*
 * Turns short texts into dates in two ways. Regional text is tried as ISO 8601 and then against
 * variants of the locale's own patterns, the first valid parse winning; a year read by a two-digit
 * pattern is then moved into a window around the current year. Plain text is either a whole year
 * or goes to TryStrToDateTime in the XML helpers, which themselves call the regional parser here.
 */
#include "core/uTextToDate.h"

#include "core/uKWTypes.h"
#include "core/uXMLUtils.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QRegularExpression &twoDigitYear()
{
    // The lookarounds keep yy from matching inside yyyy.
    static const QRegularExpression re(QStringLiteral("(?<!y)yy(?!y)"));
    return re;
}

// The format, then the same with day and month of one or two digits; each of those first
// with a two-digit year, then with a four-digit one.
QStringList formatVariants(const QString &format)
{
    static const QRegularExpression day(QStringLiteral("(?<!d)dd(?!d)"));
    static const QRegularExpression month(QStringLiteral("(?<!M)MM(?!M)"));
    static const QRegularExpression fourDigitYear(QStringLiteral("(?<!y)yyyy(?!y)"));
    QStringList shapes{format};
    QString loose = format;
    loose.replace(day, QStringLiteral("d")).replace(month, QStringLiteral("M"));
    if (loose != format)
        shapes << loose;
    // "dd/MM/yyyy" gives dd/MM/yy, dd/MM/yyyy, d/M/yy and d/M/yyyy, in that order. A format
    // without a year gives equal pairs, which the check for duplicates drops.
    QStringList out;
    for (const QString &shape : std::as_const(shapes)) {
        QString two = shape, four = shape;
        two.replace(fourDigitYear, QStringLiteral("yy"));
        four.replace(twoDigitYear(), QStringLiteral("yyyy"));
        for (const QString &f : {two, four})
            if (!out.contains(f))
                out << f;
    }
    return out;
}

QDate windowed(const QDate &date, const QString &format)
{
    if (!date.isValid() || !format.contains(twoDigitYear()))
        return date;
    // Only the last two digits of the parsed year count. If the moved date does not exist (29
    // February in a common year), the parsed one stays.
    const QDate moved(ExpandTwoDigitYear(date.year() % 100), date.month(), date.day());
    return moved.isValid() ? moved : date;
}

} // namespace

int ExpandTwoDigitYear(int twoDigitYear)
{
    const int threshold = QDate::currentDate().year() - 50;
    // With 2030 as the current year the threshold is 1980 and the base 1900: 80 stays 1980, while
    // 79 gives 1979, below the threshold, and becomes 2079.
    int year = twoDigitYear + threshold / 100 * 100;
    if (year < threshold)
        year += 100;
    return year;
}

QDateTime RegionalTextToDateTime(const QString &text, const QLocale &locale)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (const QDate iso = QDate::fromString(t, Qt::ISODate); iso.isValid())
        return QDateTime(iso, QTime(0, 0));
    if (const QDateTime iso = QDateTime::fromString(t, Qt::ISODate); iso.isValid())
        return iso;
    for (const auto form : {QLocale::ShortFormat, QLocale::LongFormat}) {
        for (const QString &f : formatVariants(locale.dateTimeFormat(form))) {
            const QDateTime dt = locale.toDateTime(t, f);
            if (dt.isValid())
                return QDateTime(windowed(dt.date(), f), dt.time());
        }
    }
    for (const auto form : {QLocale::ShortFormat, QLocale::LongFormat}) {
        for (const QString &f : formatVariants(locale.dateFormat(form))) {
            const QDate date = locale.toDate(t, f);
            if (date.isValid())
                return QDateTime(windowed(date, f), QTime(0, 0));
        }
    }
    return {};
}

QDate TextToDate(const QString &text)
{
    bool isNumber = false;
    const int year = text.trimmed().toInt(&isNumber);
    // Zero, negative and overflowing numbers fall through to the parser below, which finds no
    // separated date in them and so leads to a null date.
    if (isNumber && year > 0) {
        if (year > 9999)
            throw EConvertError("year out of range: " + text.toStdString());
        return QDate(year, 1, 1);
    }
    TDateTimeFormat format;
    format.DateFormat = QStringLiteral("yyyy-mm-dd");
    format.DateSeparator = QLatin1Char('-');
    format.TimeSeparator = QLatin1Char(':');
    QDateTime value;
    if (TryStrToDateTime(text.trimmed(), format, value))
        return value.date();
    return {};
}
