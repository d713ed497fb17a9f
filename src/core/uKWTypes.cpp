/*
 * Converts between Qt dates and day numbers counted from 30 December 1899, and builds the
 * text-and-value object for posted messages.
 */
#include "core/uKWTypes.h"

#include <cmath>

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr qint64 kMsecsPerDay = 86400000;

} // namespace

std::unique_ptr<TStringWithValue> NewStringWithValue(const QString &displayName,
                                                     const QString &value)
{
    return std::make_unique<TStringWithValue>(displayName, value);
}

double DateToDays(QDate date)
{
    if (!date.isValid())
        return 0;
    return double(kDayZero.daysTo(date));
}

QDate DaysToDate(double days)
{
    // The test comes before the cast, because NaN, infinity or a huge number has no qint64 value;
    // those give an invalid date.
    if (!std::isfinite(days) || std::fabs(days) > 1e8)
        return {};
    return kDayZero.addDays(qint64(std::trunc(days)));
}

double DateTimeToDays(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0;
    const QDateTime local = dateTime.toLocalTime();
    const double days = DateToDays(local.date());
    const double fraction = double(local.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    // Before day zero the fraction still counts forward from midnight of that day.
    return days < 0 ? days - fraction : days + fraction;
}

QDateTime DaysToDateTime(double days)
{
    if (!std::isfinite(days) || std::fabs(days) > 1e8)
        return {};
    qint64 whole = qint64(std::trunc(days));
    qint64 msecs = qint64(std::llround(std::fabs(days - double(whole)) * kMsecsPerDay));
    // Rounding to whole milliseconds can reach a full day, which QTime cannot hold: 1.999999999999
    // gives 86400000, so the time becomes 0 and whole goes from 1 to 2.
    if (msecs >= kMsecsPerDay) {
        msecs -= kMsecsPerDay;
        whole += days < 0 ? -1 : 1;
    }
    return QDateTime(kDayZero.addDays(whole), QTime::fromMSecsSinceStartOfDay(int(msecs)));
}
