/*
 * Counts releases by one field and turns the grouped values into display text. StatDefs() is the
 * fixed table behind it all: its SQL expression feeds the table query, its chart field names what
 * CountByField() groups. Both ways of counting end as pairs of value and count that
 * MergeStatGroups() folds by StatGroupKey(), so they agree on which values are the same. Sorting
 * and reordering come after merging and are stable, which keeps the order first met among equals.
 * The text functions work on single values and keep no state.
 */
#include "database/uStatistics.h"

#include "core/uKWStrings.h"
#include "database/dmImages.h"
#include "platform/dataset/Dataset.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Only a string can be empty without being null: a number 0 is a value and gets a group of its
// own, and so does a text of blanks.
bool isEmptyValue(const QVariant &v)
{
    return !v.isValid() || v.isNull() ||
           (v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// Codes match in any case; a code the country list lacks comes back as it is, so the user still
// sees something.
QString countryName(const QString &code)
{
    for (const TCountry &c : CountryList())
        if (c.Code.compare(code, Qt::CaseInsensitive) == 0)
            return c.Name;
    return code;
}

} // namespace

// The table is built on the first call and never changes, so references and pointers into it, such
// as those FindStatDef() returns, stay good for the life of the program.
const QList<TStatDef> &StatDefs()
{
    static const QList<TStatDef> defs = [] {
        QList<TStatDef> d;
        const auto add = [&d](const char *action, const char *key, const char *expr,
                              const char *chart, const char *editor = "") {
            d.append({QLatin1String(action), QLatin1String(key), QLatin1String(expr),
                      QLatin1String(chart), QLatin1String(editor)});
        };
        add("actArtist", "cSReleasesFieldArtist", "Artist", "Artist");
        add("actReleaseYear", "cSReleasesFieldReleaseYear", "ReleaseYear", "ReleaseYear");
        add("actMediaType", "cSReleasesFieldMediaTypeId", "MediaType", "MediaType");
        add("actLabel", "cSReleasesFieldLabel", "Label", "Label");
        add("actStatus", "cSReleasesFieldStatusId", "Status", "Status");
        add("actPrice", "cSReleasesFieldPrice", "Price", "Price");
        // The table groups by the halved rating in SQL, while the chart takes the halved value
        // from a field of its own.
        add("actRating", "cSReleasesFieldRating", "(Rating / 2)", "Rating_Calc",
            "repRatingControl");
        add("actCondition", "cSReleasesFieldConditionId", "Condition", "Condition");
        add("actDatePurchased", "cSReleasesFieldDatePurchased", "DatePurchased", "DatePurchased");
        add("actCountry", "cSReleasesFieldCountryCode", "CountryCode", "CountryCode",
            "repCountries");
        add("actGenre", "cSReleasesFieldGenreId", "Genre", "Genre");
        add("actLocation", "cSReleasesFieldLocation", "Location", "Location");
        add("actDataProvider", "cSReleasesFieldDataProvider", "DataProvider", "DataProvider");
        add("actChannels", "cSReleasesFieldChanellsId", "Channels", "Channels");
        add("actSpars", "cSReleasesFieldSpars", "Spars", "Spars");
        add("actPurchaseStore", "cSReleasesFieldPurchaseStore", "PurchaseStore", "PurchaseStore");
        add("actComposer", "cSReleasesFieldComposer", "Composer", "Composer");
        add("actComposition", "cSReleasesFieldComposition", "Composition", "Composition");
        add("actConductor", "cSReleasesFieldConductor", "Conductor", "Conductor");
        add("actOrchestra", "cSReleasesFieldOrcherstra", "Orchestra", "Orchestra");
        add("actChorus", "cSReleasesFieldChorus", "Chorus", "Chorus");
        return d;
    }();
    return defs;
}

// The action name must match exactly, case included; an unknown one gives null, which the caller
// has to check.
const TStatDef *FindStatDef(const QString &action)
{
    for (const TStatDef &d : StatDefs())
        if (d.Action == action)
            return &d;
    return nullptr;
}

QString StatsTableSQL(const TStatDef &def)
{
    // One arg() call fills both places of %1, so the selected expression and the grouped one
    // cannot differ.
    return QStringLiteral("SELECT %1, COUNT(*) as Amount FROM Releases2 GROUP BY %1")
        .arg(def.TableExpression);
}

// Each row becomes a group of count 1 and merging does the adding up. An unknown field or a closed
// dataset gives an empty list, not an error.
QList<TStatGroup> CountByField(const Dataset &dataset, const QString &field, TStatSort sort)
{
    QList<TStatGroup> groups;
    const int index = dataset.fieldIndex(field);
    if (index < 0 || !dataset.isOpen())
        return groups;
    QList<TStatGroup> rows;
    rows.reserve(dataset.recordCount());
    for (int r = 0; r < dataset.recordCount(); ++r)
        rows.append({dataset.valueAt(r, index), 1});
    groups = MergeStatGroups(rows);
    SortStatGroups(groups, sort);
    return groups;
}

// Used for merging and for matching two lists alike; a change here changes both.
QString StatGroupKey(const QVariant &value)
{
    return isEmptyValue(value) ? QString() : value.toString().toCaseFolded();
}

QList<TStatGroup> MergeStatGroups(const QList<TStatGroup> &rows)
{
    QList<TStatGroup> groups;
    QHash<QString, int> groupOf;
    // The empty group has no key in the hash; its place is kept here, with -1 while no empty value
    // has been met.
    int emptyGroup = -1;
    for (const TStatGroup &row : rows) {
        if (isEmptyValue(row.Value)) {
            if (emptyGroup < 0) {
                emptyGroup = int(groups.size());
                // The group starts at 0 with a null value, whichever kind of empty came first, and
                // the row's count is added below.
                groups.append({QVariant(), 0});
            }
            groups[emptyGroup].Count += row.Count;
            continue;
        }
        const QString key = StatGroupKey(row.Value);
        const auto it = groupOf.constFind(key);
        if (it != groupOf.constEnd()) {
            groups[*it].Count += row.Count;
        } else {
            // The size before the append is the index the new group will get, so the insert has to
            // come first. Rows (Rock, 2), (rock, 3) and ("", 1) end as Rock with 5 and null with
            // 1.
            groupOf.insert(key, int(groups.size()));
            groups.append(row);
        }
    }
    return groups;
}

void OrderStatGroupsLike(QList<TStatGroup> &groups, const QList<TStatGroup> &order)
{
    QHash<QString, int> place;
    for (int i = 0; i < order.size(); ++i)
        place.insert(StatGroupKey(order.at(i).Value), i);
    const auto rank = [&place, &order](const TStatGroup &g) {
        // A group that `order` lacks ranks behind all others. With the order Rock, Jazz, the
        // groups Pop, jazz, Rock rank 2, 1, 0 and end as Rock, jazz, Pop.
        return place.value(StatGroupKey(g.Value), int(order.size()));
    };
    std::stable_sort(
        groups.begin(), groups.end(),
        [&rank](const TStatGroup &a, const TStatGroup &b) { return rank(a) < rank(b); });
}

void SortStatGroups(QList<TStatGroup> &groups, TStatSort sort)
{
    // TStatSort::None matches neither branch and leaves the groups as they were.
    if (sort == TStatSort::Ascending)
        std::stable_sort(
            groups.begin(), groups.end(),
            [](const TStatGroup &a, const TStatGroup &b) { return a.Count < b.Count; });
    else if (sort == TStatSort::Descending)
        std::stable_sort(
            groups.begin(), groups.end(),
            [](const TStatGroup &a, const TStatGroup &b) { return a.Count > b.Count; });
}

QString StatGroupText(const QVariant &value, bool countryNames)
{
    if (isEmptyValue(value))
        return GetLangString(QStringLiteral("cSEmpty"));
    if (countryNames)
        return countryName(value.toString());
    return value.toString();
}

QString StatPriceText(const QVariant &value, const QString &currencySymbol)
{
    // A price of 0 is not empty and shows with its symbol.
    if (isEmptyValue(value))
        return QString();
    return currencySymbol + value.toString();
}

QString StatDurationText(const QVariant &value)
{
    if (isEmptyValue(value))
        return QString();
    const QString text = value.toString().trimmed();
    bool ok = false;
    double days = text.toDouble(&ok);
    // The comma is tried only when the text fails as it stands, so "0,5" reads as 0.5.
    if (!ok)
        days = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok || !std::isfinite(days) || days < 0)
        return text;
    const auto whole = qint64(std::floor(days));
    const auto ms = qint64(std::llround((days - double(whole)) * 86400000.0));
    // Rounding to milliseconds can bring a fraction just below one up to a full 86400 seconds; the
    // limit keeps the time at 23:59:59 instead of 24:00:00. A value of 1.25 gives 1 whole day and
    // 21600 seconds, thus 06:00:00.
    const qint64 secs = std::min<qint64>(ms / 1000, 86399);
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                             .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(secs % 60, 2, 10, QLatin1Char('0'));
    if (whole == 0)
        return time;
    QString fmt = GetLangString(QStringLiteral("cSDaysFmt"));
    // A language without the text falls back to the English pattern.
    if (fmt.isEmpty())
        fmt = QStringLiteral("%d days %s");
    return fmt.replace(QLatin1String("%d"), QString::number(whole))
        .replace(QLatin1String("%s"), time);
}
