#pragma once
// Small shared types: the text-and-value payload of posted messages, a conditional variant,
// and the conversion of date-times to and from the day numbers the stored formats use.

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

// Raised where a text cannot be converted and the routine says it raises.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A text and a value carried by a posted message; the receiver owns and frees it.
class TStringWithValue
{
public:
    TStringWithValue() = default;
    TStringWithValue(const QString &displayName, const QString &value)
        : FParamDisplayName(displayName), FParamValue(value)
    {
    }
    QString DisplayName() const { return FParamDisplayName; }
    QString Value() const { return FParamValue; }
    void SetValue(const QString &text) { FParamValue = text; }

private:
    QString FParamDisplayName;
    QString FParamValue;
};

std::unique_ptr<TStringWithValue> NewStringWithValue(const QString &displayName,
                                                     const QString &value);

// Day numbers: days since 30 December 1899 with the time of day as the fraction. For
// days before that date the fraction still counts forward from midnight (-1.25 is
// 29 December 1899 06:00). Local time; an invalid date-time gives 0.
double DateTimeToDays(const QDateTime &dateTime);
QDateTime DaysToDateTime(double days);
double DateToDays(QDate date);
QDate DaysToDate(double days);
