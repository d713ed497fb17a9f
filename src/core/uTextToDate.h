#pragma once
// Dates from the short texts that files and services give: a bare year or "yyyy-mm-dd",
// and dates written in the user's regional format.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

// A whole number above 0 gives 1 January of that year (EConvertError above 9999); else the
// text as year, month and day separated by "-"; else a null date (the empty date).
QDate TextToDate(const QString &text);

// A date, or a date and time, as the regional settings of `locale` write it (their short or
// long form; day and month with or without a leading zero; the year with two or four
// digits) or in ISO 8601. A two-digit year falls within fifty years before the current
// year or less than fifty after it ("4/5/03" is 2003). Invalid when nothing fits.
QDateTime RegionalTextToDateTime(const QString &text, const QLocale &locale = QLocale());
// The year of a two-digit year by that window.
int ExpandTwoDigitYear(int twoDigitYear);
