/*
 * Fills column configurations from fixed presets and applies them to a grid. A preset is only
 * data, lists of field names, until Apply resolves the names against the controller's items. Names
 * without a column are passed over, so one list can serve grids that lack some of them.
 */
#include "mainwindow/uTableViewCustomizations.h"

#include "platform/ui/grid/GridController.h"

#include <QScopeGuard>

namespace {

int columnOf(const GridController &c, const QString &fieldName)
{
    return c.itemByFieldName(fieldName);
}

QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out << QLatin1String(n);
    return out;
}

QList<QPair<QString, GridSortOrder>> ascending(std::initializer_list<const char *> list)
{
    QList<QPair<QString, GridSortOrder>> out;
    for (const char *n : list)
        out << qMakePair(QString::fromLatin1(n), GridSortOrder::Ascending);
    return out;
}

} // namespace

// The order counts: old grouping, sorting and visibility go first, so nothing of the former layout
// mixes with the new one.
void TTableViewCustomizationConf::Apply(GridController &c) const
{
    c.beginUpdate();
    {
        // Ends the update on every way out of the block, an exception included, so beginUpdate is
        // never left without its partner.
        const auto endUpdate = qScopeGuard([&] { c.endUpdate(); });
        c.clearGrouping();
        c.clearSorting(true);
        for (int i = 0; i < c.itemCount(); ++i)
            c.setItemVisible(i, false);
        int group = 0;
        for (const QString &name : GroupedColumns) {
            if (const int item = columnOf(c, name); item >= 0)
                c.setGroupIndex(item, group);
            // Counts unknown names too: if the first of two is missing, the second still gets
            // group index 1.
            ++group;
        }
        for (int i = 0; i < VisibleColumns.size(); ++i) {
            const int item = columnOf(c, VisibleColumns.at(i));
            if (item < 0)
                continue;
            c.setItemVisible(item, true);
            // Columns are placed from left to right, each at its index in the list. The limit
            // keeps the target inside the grid: index 11 in a grid of 9 items becomes 8.
            c.moveItem(item, std::min(i, c.itemCount() - 1));
        }
        bool first = true;
        for (const auto &[name, order] : SortedColumns) {
            if (const int item = columnOf(c, name); item >= 0) {
                // The first column found passes false and later ones true. The flag follows the
                // columns found, not the list position, so an unknown first name does not disturb
                // it.
                c.setSortOrder(item, order, !first);
                first = false;
            }
        }
    }
}

// Four presets are for the release table only, TracksGeneral for the tracks table only, and
// Classical has a version for each. Check the result before applying `conf`.
bool MakeTableViewPreset(TTableViewPreset preset, bool tracks, TTableViewCustomizationConf &conf)
{
    // Clears what the caller passed in, so after false it is empty; applying it then would hide
    // every column.
    conf = TTableViewCustomizationConf();
    // Made before the switch because both track presets use it; it keeps a release's tracks
    // together in disc and track order.
    const auto trackSort = ascending({"ReleaseArtist", "ReleaseName", "DiscNo", "TrackNo"});
    switch (preset) {
    case TTableViewPreset::ReleaseInfo:
        if (tracks)
            return false;
        conf.VisibleColumns =
            names({"Artist", "Artists", "ReleaseName", "ReleaseYear", "ReleaseDate", "MediaType",
                   "Label", "No", "SeqNo", "Genre", "Genres", "Rating_Calc"});
        conf.GroupedColumns = names({"MediaType"});
        conf.SortedColumns = ascending({"Artist", "ReleaseYear"});
        return true;
    case TTableViewPreset::PurchaseInfo:
        if (tracks)
            return false;
        conf.VisibleColumns = names({"Artist", "ReleaseName", "Quantity", "DatePurchased",
                                     "PurchaseStore", "PurchasedFrom", "Price", "PriceValue",
                                     "SellingPrice", "Condition", "ConditionMedia", "Status"});
        conf.GroupedColumns = names({"Status"});
        // Written out since the helper can only make ascending entries; the latest purchases come
        // first.
        conf.SortedColumns = {
            qMakePair(QStringLiteral("DatePurchased"), GridSortOrder::Descending)};
        return true;
    case TTableViewPreset::MediaInfo:
        if (tracks)
            return false;
        conf.VisibleColumns = names({"Artist", "ReleaseName", "ReleaseYear", "MediaType", "Barcode",
                                     "CatalogNO", "Packaging", "MediaColor", "IsSplit"});
        conf.GroupedColumns = names({"MediaType"});
        conf.SortedColumns = ascending({"Artist", "ReleaseYear"});
        return true;
    case TTableViewPreset::Additional:
        if (tracks)
            return false;
        conf.VisibleColumns =
            names({"Artist", "ReleaseName", "CountryCode", "Location", "OwnerId", "BorrowedFrom",
                   "DataProvider", "MusicBrainzID", "DiscogsID", "ASIN", "Link", "FolderPath"});
        // No grouping is set for this preset, so the rows stay in one flat list.
        conf.SortedColumns = ascending({"Artist", "ReleaseName"});
        return true;
    case TTableViewPreset::TracksGeneral:
        if (!tracks)
            return false;
        conf.VisibleColumns =
            names({"ReleaseArtist", "ReleaseName", "DiscNo", "Side", "TrackNo", "Artist",
                   "TrackTitle", "TrackLength", "Genre", "Rating_Calc", "IsInstrumental"});
        conf.SortedColumns = trackSort;
        return true;
    case TTableViewPreset::Classical:
        if (tracks) {
            conf.VisibleColumns =
                names({"ReleaseArtist", "ReleaseName", "DiscNo", "TrackNo", "TrackTitle",
                       "Composer", "Composition", "Conductor", "Orchestra", "Chorus"});
            conf.SortedColumns = trackSort;
        } else {
            conf.VisibleColumns =
                names({"Artist", "ReleaseName", "ReleaseYear", "MediaType", "Composer",
                       "Composition", "Conductor", "Orchestra", "Chorus"});
            conf.GroupedColumns = names({"MediaType"});
            conf.SortedColumns = ascending({"Composer", "Artist"});
        }
        return true;
    }
    // Reached only by a number outside the enumeration, as each case returns by itself.
    return false;
}
