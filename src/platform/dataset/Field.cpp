#include "platform/dataset/Field.h"

#include "platform/dataset/Dataset.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

Field::Field(Dataset *dataset, const QString &name, FieldType type)
    : m_dataset(dataset), m_name(name), m_type(type)
{
}

QVariant Field::value() const
{
    return m_dataset->value(m_index);
}

void Field::setValue(const QVariant &value)
{
    m_dataset->setValue(m_index, value);
}

bool Field::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const
{
    const QVariant v = value();
    switch (v.typeId()) {
    case QMetaType::QDate:
        return dateToStorageText(v.toDate());
    case QMetaType::QDateTime:
        return dateTimeToStorageText(v.toDateTime());
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::Double)
        return qint64(std::nearbyint(v.toDouble()));
    return v.toLongLong();
}

double Field::asFloat() const
{
    return value().toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return v.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               v.toString().toLongLong() != 0;
    return v.toBool();
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

// Every posted row stamps a date-time, so the common years are formatted by
// hand; others take Qt's formatting, which the hand-made text equals.
QString dateToStorageText(const QDate &date)
{
    if (!date.isValid())
        return {};
    if (date.year() < 1000 || date.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    char text[16];
    const int n =
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return QString::fromLatin1(text, n);
}

QString dateTimeToStorageText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    if (d.year() < 1000 || d.year() > 9999)
        return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    return QString::fromLatin1(text, n);
}

namespace {

// Reads `count` digits at `pos`; -1 when any is not a digit.
int digits(QStringView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text.at(pos + i);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QDate dateFromStorageText(QStringView text)
{
    if (text.size() < 10 || text.at(4) != u'-' || text.at(7) != u'-')
        return {};
    const int y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

QDateTime dateTimeFromStorageText(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    QDate date;
    int ms = 0;
    if (!parseStorageDateTime(bytes.constData(), int(bytes.size()), &date, &ms))
        return {};
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

bool parseStorageDateTime(const char *text, int size, QDate *outDate, int *msecsOfDay)
{
    const auto num = [text, size](int pos, int count) {
        if (pos + count > size)
            return -1;
        int value = 0;
        for (int i = 0; i < count; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + (c - '0');
        }
        return value;
    };
    if (size < 10 || text[4] != '-' || text[7] != '-')
        return false;
    const int y = num(0, 4), mo = num(5, 2), d = num(8, 2);
    if (y < 0 || mo < 0 || d < 0)
        return false;
    const QDate date(y, mo, d);
    if (!date.isValid())
        return false;
    *outDate = date;
    *msecsOfDay = 0;
    if (size == 10)
        return true;
    // "yyyy-MM-dd HH:mm:ss[.zzz]", also with a "T" as other writers use.
    if (size < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return false;
    const int h = num(11, 2), mi = num(14, 2), sec = num(17, 2);
    if (h < 0 || mi < 0 || sec < 0)
        return false;
    int ms = 0;
    if (size > 19 && text[19] == '.') {
        int scale = 100;
        for (int i = 20; i < size && scale > 0; ++i, scale /= 10) {
            if (text[i] < '0' || text[i] > '9')
                break;
            ms += (text[i] - '0') * scale;
        }
    }
    const QTime time(h, mi, sec, ms);
    if (!time.isValid())
        return false;
    *msecsOfDay = time.msecsSinceStartOfDay();
    return true;
}
