#pragma once
// The main window's own conditions on a grid view's filter: the letter bar, the status
// filter and the keyword search. Each remembers the condition it added so that a new value
// replaces it while the user's other conditions stay. Also the small helpers the views
// share: the item count text and field look-up without regard to case. No widgets.

#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class GridController;
class GridRowSource;

// A condition one command added: the view's controller and the node id in its filter.
struct TFilterRef {
    QPointer<GridController> Controller;
    int Id = -1;
};

// Removes the remembered condition when its view still holds it (the user may have
// removed it through the grid's own filter box); the reference is cleared in every case.
void RemoveFilterItem(TFilterRef &ref);

// The letter bar: a caption shorter than two characters filters the field by the letter
// followed by "%" (by 0: "Artist", 1: "ReleaseName"); a longer caption ("Show all") only
// removes the letter condition.
void ApplyLetterFilter(GridController &controller, TFilterRef &ref, int by, const QString &caption);
// The status filter: "Status" equal to the status as stored (leading spaces kept).
void ApplyStatusFilter(GridController &controller, TFilterRef &ref, const QString &status);
// The keyword search on one field: equality for fields edited by a list, number or rating
// editor, else LIKE with the value between two "%".
void ApplyKeywordFilter(GridController &controller, TFilterRef &ref, const QString &fieldName,
                        const QString &value, bool equality);
// The same with the value of a field's own editor: equality compares the value itself and
// shows `displayText`; containment uses the text.
void ApplyKeywordFilter(GridController &controller, TFilterRef &ref, const QString &fieldName,
                        const QVariant &value, const QString &displayText, bool equality);
// Clears every condition of the view (the user's too), turns its filter off and forgets
// the remembered ones.
void ClearAllFilters(GridController &controller, TFilterRef &quick, TFilterRef &status,
                     TFilterRef &keyword);

// The source's field named `name` without regard to case ("DiscogsId" finds "DiscogsID").
int FieldIndexNoCase(const GridRowSource &source, const QString &name);
// The field's name as the source spells it; empty when it has none.
QString SourceFieldName(const GridRowSource &source, const QString &name);

// One entry of "Search by": the caption it shows and the one field of the view it searches.
struct TSearchByEntry {
    QString Caption;
    QString FieldName;         // as the source spells it
    int QuickSearchIndex = -1; // the quick-search field it came from
};
// The entries of "Search by" for a view's source: every quick-search field the source has,
// sorted by caption. A list of tracks also has the release's artist beside the track's own:
// "Artist" there is the release's (as its column is captioned) and the track's own artist
// is `trackArtistCaption`, so no two entries share a caption.
QList<TSearchByEntry> SearchByEntries(const GridRowSource &source,
                                      const QStringList &quickSearchFields,
                                      const QString &trackArtistCaption);
// The entry to choose after a refill: the field of the name chosen before, else the
// release's artist, else the first; -1 without entries.
int SearchByEntryFor(const QList<TSearchByEntry> &entries, const QString &chosenFieldName);

// "Items: %.0n" with the count: the locale's thousands separator and no decimals.
QString FormatItemCount(const QString &format, qint64 count, const QLocale &locale = QLocale());
