#pragma once
// The statistics window's logic: the statistics it offers, the counting
// queries, the grouping of the release list for the chart and the display
// texts of the totals.

#include <QList>
#include <QString>
#include <QVariant>

class Dataset;

// One statistic: its action, caption key, the expression the table groups by
// (one of these fixed texts, never user text), the release-list field the
// chart groups by and the editor-repository item that shows a grouped value
// (empty for text).
struct TStatDef {
    QString Action;
    QString CaptionKey;
    QString TableExpression;
    QString ChartField;
    QString Editor;
};

// The 21 statistics in the order of the ribbon's menu table.
const QList<TStatDef> &StatDefs();
const TStatDef *FindStatDef(const QString &action);

// "SELECT E, COUNT(*) as Amount FROM Releases2 GROUP BY E".
QString StatsTableSQL(const TStatDef &def);

// One slice or bar of the chart.
struct TStatGroup {
    QVariant Value; // the first value met of the group; null for the empty group
    qint64 Count = 0;
};
enum class TStatSort { None, Ascending, Descending };

// Counts the rows of `dataset` by the field `field`, grouping texts without
// regard to case and taking empty texts as null; groups in the order first
// met, then sorted by count when asked (ties keep that order).
QList<TStatGroup> CountByField(const Dataset &dataset, const QString &field,
                               TStatSort sort = TStatSort::None);
void SortStatGroups(QList<TStatGroup> &groups, TStatSort sort);
// The key a value is counted under: null for null or empty, else the text case-folded.
QString StatGroupKey(const QVariant &value);
// Rows of (value, count), such as the table query gives, merged by StatGroupKey in the
// order first met; a merged group shows its first value (null for the empty group).
QList<TStatGroup> MergeStatGroups(const QList<TStatGroup> &rows);
// Puts `groups` in the order of the groups of `order` with the same key; groups `order`
// lacks follow in their own order.
void OrderStatGroupsLike(QList<TStatGroup> &groups, const QList<TStatGroup> &order);

// The text of a grouped value: "Empty" (language key cSEmpty) for null or
// empty, a country's name for a country code when `countryNames` is set.
QString StatGroupText(const QVariant &value, bool countryNames = false);
// A price: the currency symbol followed directly by the value's text; empty
// for a null value.
QString StatPriceText(const QVariant &value, const QString &currencySymbol);
// A length in days as "hh:nn:ss", or "N days hh:nn:ss" from one whole day on
// (language key cSDaysFmt); the text is read with "." or else "," as the
// decimal separator; empty stays empty.
QString StatDurationText(const QVariant &value);
