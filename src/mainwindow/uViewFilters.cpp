/*
 * Adds, replaces and removes the conditions that three filter commands keep in a grid view's
 * filter, and builds the "Search by" choices. Each Apply function first drops the condition held
 * in its TFilterRef, then adds the new one, which stores the controller and node id back in the
 * same reference. The filter is changed through the controller, and filterChanged() follows each
 * change. The remaining functions look up fields in a row source, list and choose search entries,
 * and format a count; they touch no filter.
 */
#include "mainwindow/uViewFilters.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QCollator>

#include <algorithm>

namespace {

// The caption of the focused view's item bound to the field, for the filter bar's text;
// the field name when the view shows no such item (the condition still applies).
QString captionOf(const GridController &controller, const QString &fieldName)
{
    const int item = controller.itemByFieldName(fieldName);
    return item >= 0 ? controller.item(item).caption : fieldName;
}

// Overwrites `ref` without looking at it, so callers run RemoveFilterItem first; otherwise the
// earlier condition would stay in the filter with nothing left to remove it by. The filter is
// switched on before filterChanged(), so the notification goes out with the condition in force.
void addRemembered(GridController &controller, TFilterRef &ref, const QString &fieldName,
                   FilterOperator op, const QVariant &value, const QString &displayText)
{
    FilterCriteria &criteria = controller.filter();
    const int id = criteria.addCondition(0, fieldName, op, value, displayText);
    if (FilterNode *node = criteria.find(id))
        node->caption = captionOf(controller, fieldName);
    ref.Controller = &controller;
    ref.Id = id;
    criteria.setActive(true);
    controller.filterChanged();
}

} // namespace

void RemoveFilterItem(TFilterRef &ref)
{
    // The QPointer is null once the controller is destroyed, and remove() yields false for a node
    // already gone, so filterChanged() runs only after a real removal.
    if (ref.Controller && ref.Id > 0 && ref.Controller->filter().remove(ref.Id))
        ref.Controller->filterChanged();
    ref.Controller = nullptr;
    ref.Id = -1;
}

void ApplyLetterFilter(GridController &controller, TFilterRef &ref, int by, const QString &caption)
{
    RemoveFilterItem(ref);
    if (caption.size() >= 2)
        return;
    QString field;
    if (by == 0)
        field = QStringLiteral("Artist");
    else if (by == 1)
        field = QStringLiteral("ReleaseName");
    // Any `by` other than 0 or 1 leaves the field empty, and the call then only removes the old
    // letter condition.
    if (field.isEmpty())
        return;
    const QString pattern = caption + QLatin1Char('%');
    addRemembered(controller, ref, field, FilterOperator::Like, pattern, pattern);
}

void ApplyStatusFilter(GridController &controller, TFilterRef &ref, const QString &status)
{
    RemoveFilterItem(ref);
    addRemembered(controller, ref, QStringLiteral("Status"), FilterOperator::Equal, status, status);
}

void ApplyKeywordFilter(GridController &controller, TFilterRef &ref, const QString &fieldName,
                        const QString &value, bool equality)
{
    ApplyKeywordFilter(controller, ref, fieldName, QVariant(value), value, equality);
}

void ApplyKeywordFilter(GridController &controller, TFilterRef &ref, const QString &fieldName,
                        const QVariant &value, const QString &displayText, bool equality)
{
    RemoveFilterItem(ref);
    QString field = fieldName;
    // The condition gets the source's own spelling, so "discogsid" becomes "DiscogsID"; without a
    // source or a match the name is used as given.
    if (controller.source())
        if (const QString spelled = SourceFieldName(*controller.source(), fieldName);
            !spelled.isEmpty())
            field = spelled;
    if (equality) {
        addRemembered(controller, ref, field, FilterOperator::Equal, value, displayText);
        return;
    }
    // Only "%1" is a place marker here, so the value "abc" gives "%abc%". The pattern also serves
    // as the shown text, and `displayText` is not used on this path.
    const QString pattern = QStringLiteral("%%1%").arg(value.toString());
    addRemembered(controller, ref, field, FilterOperator::Like, pattern, pattern);
}

void ClearAllFilters(GridController &controller, TFilterRef &quick, TFilterRef &status,
                     TFilterRef &keyword)
{
    controller.filter().clear();
    controller.setFilterActive(false);
    controller.filterChanged();
    // The nodes went with clear(), so the references are reset directly; RemoveFilterItem would
    // look for ids that no longer exist.
    for (TFilterRef *ref : {&quick, &status, &keyword}) {
        ref->Controller = nullptr;
        ref->Id = -1;
    }
}

int FieldIndexNoCase(const GridRowSource &source, const QString &name)
{
    for (int i = 0; i < source.fieldCount(); ++i)
        if (source.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString SourceFieldName(const GridRowSource &source, const QString &name)
{
    const int index = FieldIndexNoCase(source, name);
    return index < 0 ? QString() : source.fieldName(index);
}

QString FormatItemCount(const QString &format, qint64 count, const QLocale &locale)
{
    QString text = format;
    // Format 'f' with precision 0 writes whole digits with the locale's grouping: 1234 in an
    // English locale turns "Items: %.0n" into "Items: 1,234". A format without the marker gets the
    // number appended directly, with no space.
    const QString number = locale.toString(double(count), 'f', 0);
    if (text.contains(QLatin1String("%.0n")))
        text.replace(QLatin1String("%.0n"), number);
    else
        text += number;
    return text;
}

QList<TSearchByEntry> SearchByEntries(const GridRowSource &source,
                                      const QStringList &quickSearchFields,
                                      const QString &trackArtistCaption)
{
    const int releaseArtist = source.fieldIndex(QStringLiteral("ReleaseArtist"));
    QList<TSearchByEntry> entries;
    for (int i = 0; i < quickSearchFields.size(); ++i) {
        const QString &name = quickSearchFields.at(i);
        const int field = source.fieldIndex(name);
        if (field < 0)
            continue;
        // One quick-search field yields two entries here, both with the same index: "Artist" at
        // position 1 gives the release's artist and the track's artist, each with QuickSearchIndex
        // 1. The index counts positions in `quickSearchFields`, so skipped fields and the later
        // sort do not shift it.
        if (releaseArtist >= 0 && name.compare(QLatin1String("Artist"), Qt::CaseInsensitive) == 0) {
            entries.append(
                {source.fieldCaption(releaseArtist), source.fieldName(releaseArtist), i});
            entries.append(
                {trackArtistCaption.isEmpty() ? source.fieldName(field) : trackArtistCaption,
                 source.fieldName(field), i});
            continue;
        }
        entries.append({source.fieldCaption(field), source.fieldName(field), i});
    }
    const QCollator collator;
    // Captions are compared by the default locale's rules; the stable sort keeps equal ones in
    // quick-search order.
    std::stable_sort(entries.begin(), entries.end(),
                     [&collator](const TSearchByEntry &a, const TSearchByEntry &b) {
                         return collator.compare(a.Caption, b.Caption) < 0;
                     });
    return entries;
}

int SearchByEntryFor(const QList<TSearchByEntry> &entries, const QString &chosenFieldName)
{
    // An empty name matches nothing, so a view with no earlier choice goes on to the fallbacks.
    const auto find = [&entries](const QString &name) {
        for (int i = 0; i < entries.size(); ++i)
            if (!name.isEmpty() && entries.at(i).FieldName.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    int index = find(chosenFieldName);
    // The release's artist is "ReleaseArtist" in a list of tracks and "Artist" elsewhere.
    if (index < 0 &&
        chosenFieldName.compare(QLatin1String("ReleaseArtist"), Qt::CaseInsensitive) == 0)
        index = find(QStringLiteral("Artist"));
    // "ReleaseArtist" is tried before "Artist", because in a track list "Artist" is the track's
    // own. With the fields Artist, ReleaseArtist, Title and a chosen "Label" that is absent, the
    // result is 1.
    if (index < 0)
        index = find(QStringLiteral("ReleaseArtist"));
    if (index < 0)
        index = find(QStringLiteral("Artist"));
    if (index < 0 && !entries.isEmpty())
        index = 0;
    return index;
}
