#pragma once
// Ready-made column configurations of the two table views: which columns show and in
// which order, how rows are grouped and sorted. No widgets.

#include "platform/ui/grid/GridItem.h"

#include <QList>
#include <QPair>
#include <QStringList>

class GridController;

class TTableViewCustomizationConf
{
public:
    QStringList VisibleColumns;                         // display order
    QStringList GroupedColumns;                         // outermost first
    QList<QPair<QString, GridSortOrder>> SortedColumns; // most significant first

    // Every column hidden, ungrouped and unsorted, then the lists applied; columns are
    // found by their field name exactly. A name no column has keeps its place in the
    // counting, so the others keep theirs.
    void Apply(GridController &controller) const;
};

enum class TTableViewPreset {
    ReleaseInfo,
    PurchaseInfo,
    MediaInfo,
    Additional,
    TracksGeneral,
    Classical
};

// The preset's configuration for the release table (`tracks` false) or the tracks table;
// false when the preset is not made for that table.
bool MakeTableViewPreset(TTableViewPreset preset, bool tracks, TTableViewCustomizationConf &conf);
