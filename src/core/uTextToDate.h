#pragma once
// Dates from the short texts that files and services give: a bare year or "yyyy-mm-dd".

#include <QDate>
#include <QString>

// A whole number above 0 gives 1 January of that year (EConvertError above 9999); else the
// text as year, month and day separated by "-"; else a null date (the empty date).
QDate TextToDate(const QString &text);
