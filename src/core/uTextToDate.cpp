#include "core/uTextToDate.h"

#include "core/uKWTypes.h"
#include "core/uXMLUtils.h"

QDate TextToDate(const QString &text)
{
    bool isNumber = false;
    const int year = text.trimmed().toInt(&isNumber);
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
