#include "platform/dataset/Field.h"

#include "platform/dataset/Dataset.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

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
namespace {

// Writes `value` as `width` digits (zero-padded) at `out`; returns the end.
char16_t *putDigits(char16_t *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char16_t(u'0' + value % 10);
        value /= 10;
    }
    return out + width;
}

char16_t *putDate(char16_t *out, const QDate &date)
{
    out = putDigits(out, date.year(), 4);
    *out++ = u'-';
    out = putDigits(out, date.month(), 2);
    *out++ = u'-';
    return putDigits(out, date.day(), 2);
}

} // namespace

QString dateToStorageText(const QDate &date)
{
    if (!date.isValid())
        return {};
    if (date.year() < 1000 || date.year() > 9999)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    char16_t text[10];
    return QString(reinterpret_cast<const QChar *>(text), putDate(text, date) - text);
}

QString dateTimeToStorageText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    if (d.year() < 1000 || d.year() > 9999)
        return dateTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    char16_t text[23];
    char16_t *out = putDate(text, d);
    *out++ = u' ';
    out = putDigits(out, t.hour(), 2);
    *out++ = u':';
    out = putDigits(out, t.minute(), 2);
    *out++ = u':';
    out = putDigits(out, t.second(), 2);
    *out++ = u'.';
    out = putDigits(out, t.msec(), 3);
    return QString(reinterpret_cast<const QChar *>(text), out - text);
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
    // Read without a copy on the heap. Only the first 23 characters can
    // make a date-time, and only ASCII ones: a longer text is cut (it stays
    // longer than any length the reading tells apart) and any other
    // character is one that matches nothing.
    char bytes[40];
    const int size = int(std::min<qsizetype>(text.size(), qsizetype(sizeof bytes)));
    for (int i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        bytes[i] = c < 0x80 ? char(c) : char(0x80);
    }
    QDate date;
    int ms = 0;
    if (!parseStorageDateTime(bytes, size, &date, &ms))
        return {};
    // Rows written together carry the same stamp: the local time worked out
    // for the last one serves again.
    thread_local struct {
        qint64 day = 0;
        int ms = -1;
        QDateTime value;
    } last;
    const qint64 day = date.toJulianDay();
    if (last.ms != ms || last.day != day) {
        last.value = QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
        last.day = day;
        last.ms = ms;
    }
    return last.value;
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
