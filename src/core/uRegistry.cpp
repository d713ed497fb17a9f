/*
 * Converts between QVariant values and the forms in which the registry store keeps them. Reads go
 * through readTyped, which answers nullopt for a missing or ill-fitting value; RegistryReadValue
 * then puts in a starting value for the kind, while the typed readers put in the caller's default.
 * Writes go through RegistryWriteValue, which builds a RegistryValue and hands it to the shared
 * RegistryStore. A stored form changed on one side has to change on the other as well, or settings
 * already stored are no longer understood.
 */
#include "core/uRegistry.h"

#include "core/uKWTypes.h"
#include "platform/codepage/CodePage.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <optional>

using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

namespace {

// The bits are copied into an integer so that the byte order can be set: the stored form is
// little-endian on every host. 1.0 becomes the bytes 00 00 00 00 00 00 F0 3F.
QByteArray doubleBytes(double value)
{
    QByteArray bytes(8, '\0');
    quint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    qToLittleEndian(bits, bytes.data());
    return bytes;
}

std::optional<double> bytesDouble(const RegistryValue &value)
{
    // The size is tested before the fixed 8-byte read below, which would run past the end of
    // shorter data.
    if (value.type != REG_BINARY || value.bytes.size() != 8)
        return std::nullopt;
    const quint64 bits = qFromLittleEndian<quint64>(value.bytes.constData());
    double result = 0;
    std::memcpy(&result, &bits, 8);
    return result;
}

// Turns the variant into a day count with the time as its fraction. A variant that holds none of
// the three date and time types is taken as a day count already, and gives 0 when it does not
// convert to a number.
double variantDays(const QVariant &value, int kind)
{
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        // A time option keeps only the time of day, without the date: 18:00 is 64800000 ms of
        // 86400000, so 0.75.
        if (kind == rvkTime) {
            const QTime t = value.toDateTime().time();
            return double(t.msecsSinceStartOfDay()) / 86400000.0;
        }
        return kind == rvkDate ? DateToDays(value.toDateTime().date())
                               : DateTimeToDays(value.toDateTime());
    case QMetaType::QDate:
        return DateToDays(value.toDate());
    case QMetaType::QTime:
        return double(value.toTime().msecsSinceStartOfDay()) / 86400000.0;
    default:
        return value.toDouble();
    }
}

// The value read as the kind, or nullopt when it is missing or its registry form does not
// fit the kind (an integer option holding a text after a manual edit, for example).
std::optional<QVariant> readTyped(HKEY root, const QString &key, const QString &name, int kind)
{
    // The key stays open for the whole conversion, because the text branch reads the value through
    // it a second time.
    const RegistryKey reg(root, key);
    if (!reg.isOpen())
        return std::nullopt;
    const auto value = reg.value(name);
    if (!value)
        return std::nullopt;
    switch (kind) {
    case rvkInteger:
        if (value->type != REG_DWORD)
            return std::nullopt;
        // The cast brings the sign back: 0xFFFFFFFF is read as -1, the counterpart of the cast in
        // RegistryWriteValue.
        return QVariant(qint32(value->dword()));
    case rvkBoolean:
        if (value->type != REG_DWORD)
            return std::nullopt;
        return QVariant(value->dword() != 0);
    case rvkCurrency: {
        if (value->type != REG_BINARY || value->bytes.size() != 8)
            return std::nullopt;
        // The amount is stored in ten-thousandths: 12.34 is the integer 123400.
        const qint64 scaled = qFromLittleEndian<qint64>(value->bytes.constData());
        return QVariant(double(scaled) / 10000.0);
    }
    case rvkFloat: {
        const auto d = bytesDouble(*value);
        return d ? std::optional<QVariant>(QVariant(*d)) : std::nullopt;
    }
    case rvkDate: {
        const auto d = bytesDouble(*value);
        return d ? std::optional<QVariant>(QVariant(DaysToDate(*d))) : std::nullopt;
    }
    case rvkTime: {
        const auto d = bytesDouble(*value);
        // llround has no defined result for infinity or NaN, so these count as a value that does
        // not fit.
        if (!d || !std::isfinite(*d))
            return std::nullopt;
        // Whole days and the sign are dropped: 2.75 and -2.75 both give 0.75, which is 18:00.
        const double fraction = std::fabs(*d - std::trunc(*d));
        // A fraction just below 1 can round up to 86400000, which is no valid time of day; the
        // remainder turns it into midnight.
        const auto msecs = qint64(std::llround(fraction * 86400000.0)) % 86400000;
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(msecs)));
    }
    case rvkDateTime: {
        const auto d = bytesDouble(*value);
        return d ? std::optional<QVariant>(QVariant(DaysToDateTime(*d))) : std::nullopt;
    }
    default:
        // Text accepts a value of any registry type, so a stored number 5 is read as "5", and
        // nullopt is never the answer for a value that exists.
        return QVariant(RegistryReadValueAsText(reg, name));
    }
}

// A date or time starts as the number 0.0 and not as a QDate, QTime or QDateTime, so a caller of
// RegistryReadValue has to allow for both.
QVariant startingValue(int kind)
{
    switch (kind) {
    case rvkBoolean:
        return QVariant(false);
    case rvkInteger:
        return QVariant(0);
    case rvkCurrency:
    case rvkFloat:
    case rvkTime:
    case rvkDate:
    case rvkDateTime:
        return QVariant(0.0);
    default:
        return QVariant(QString());
    }
}

} // namespace

bool RegistryValueExists(HKEY root, const QString &key, const QString &name)
{
    return RegistryStore::instance().valueExists(root, key, name);
}

QVariant RegistryReadValue(HKEY root, const QString &key, const QString &name, int kind)
{
    if (auto value = readTyped(root, key, name, kind))
        return *value;
    return startingValue(kind);
}

void RegistryWriteValue(HKEY root, const QString &key, const QString &name, int kind,
                        const QVariant &value)
{
    RegistryValue stored;
    switch (kind) {
    case rvkInteger:
        // Only the low 32 bits are kept: 4294967295 is stored as 0xFFFFFFFF and comes back as -1.
        stored = RegistryValue::fromDWord(quint32(qint32(value.toLongLong())));
        break;
    case rvkBoolean:
        stored = RegistryValue::fromDWord(value.toBool() ? 1 : 0);
        break;
    case rvkCurrency: {
        // The product may fall slightly beside a whole number, and the cast to an integer would
        // cut it off, so it is rounded first.
        const double scaled = std::nearbyint(value.toDouble() * 10000.0);
        // The limit lies just under 2^63, beyond which the cast has no defined result. Such an
        // amount is not written, and the value stored before stays.
        if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18)
            return;
        QByteArray bytes(8, '\0');
        qToLittleEndian(qint64(scaled), bytes.data());
        stored = RegistryValue::fromBinary(bytes);
        break;
    }
    case rvkFloat:
        stored = RegistryValue::fromBinary(doubleBytes(value.toDouble()));
        break;
    case rvkDate:
    case rvkTime:
    case rvkDateTime:
        stored = RegistryValue::fromBinary(doubleBytes(variantDays(value, kind)));
        break;
    default:
        stored = RegistryValue::fromString(value.toString());
        break;
    }
    RegistryStore::instance().writeValue(root, key, name, stored);
}

QString RegistryReadValueAsText(const platform::RegistryKey &key, const QString &name)
{
    const auto value = key.value(name);
    if (!value)
        return {};
    switch (value->type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return value->text;
    case REG_DWORD:
        // Shown signed, in line with the integer kind: 0xFFFFFFFF gives "-1".
        return QString::number(qint32(value->dword()));
    case REG_BINARY:
        return platform::decodeAnsi(value->bytes);
    default:
        return {};
    }
}

// The default stands in only for a missing value. One of a type without a text form, such as
// REG_MULTI_SZ, gives an empty text instead.
QString RegistryReadString(HKEY root, const QString &key, const QString &name,
                           const QString &defaultValue)
{
    const auto value = readTyped(root, key, name, rvkText);
    return value ? value->toString() : defaultValue;
}

int RegistryReadInteger(HKEY root, const QString &key, const QString &name, int defaultValue)
{
    const auto value = readTyped(root, key, name, rvkInteger);
    return value ? value->toInt() : defaultValue;
}

bool RegistryReadBool(HKEY root, const QString &key, const QString &name, bool defaultValue)
{
    const auto value = readTyped(root, key, name, rvkBoolean);
    return value ? value->toBool() : defaultValue;
}

double RegistryReadFloat(HKEY root, const QString &key, const QString &name, double defaultValue)
{
    const auto value = readTyped(root, key, name, rvkFloat);
    return value ? value->toDouble() : defaultValue;
}

QDateTime RegistryReadDateTime(HKEY root, const QString &key, const QString &name,
                               const QDateTime &defaultValue)
{
    const auto value = readTyped(root, key, name, rvkDateTime);
    return value ? value->toDateTime() : defaultValue;
}

void RegistryWriteString(HKEY root, const QString &key, const QString &name, const QString &value)
{
    RegistryWriteValue(root, key, name, rvkText, value);
}

void RegistryWriteInteger(HKEY root, const QString &key, const QString &name, int value)
{
    RegistryWriteValue(root, key, name, rvkInteger, value);
}

void RegistryWriteBool(HKEY root, const QString &key, const QString &name, bool value)
{
    RegistryWriteValue(root, key, name, rvkBoolean, value);
}

void RegistryWriteFloat(HKEY root, const QString &key, const QString &name, double value)
{
    RegistryWriteValue(root, key, name, rvkFloat, value);
}

void RegistryWriteDateTime(HKEY root, const QString &key, const QString &name,
                           const QDateTime &value)
{
    RegistryWriteValue(root, key, name, rvkDateTime, value);
}

bool RegistryDeleteKey(HKEY root, const QString &key)
{
    return RegistryStore::instance().deleteKey(root, key);
}

bool RegistryDeleteValue(HKEY root, const QString &key, const QString &name)
{
    return RegistryStore::instance().deleteValue(root, key, name);
}

QString SettingsFileProblem()
{
    return RegistryStore::instance().loadProblem();
}
