/*
 * Carries a view's sorting to and from a plain list of levels that know columns by caption only.
 * Loading reads the controller; applying looks each caption up again, so with equal captions the
 * first item in order wins.
 */
#include "mainwindow/uSortLevels.h"

#include "platform/ui/grid/GridController.h"

#include <QSet>

TSortSetup LoadSortSetup(const GridController &controller)
{
    TSortSetup setup;
    for (int index : controller.itemOrder()) {
        const GridItem &item = controller.item(index);
        if (item.offered && item.editorKind != GridEditorKind::Image)
            setup.Columns << item.caption;
    }
    for (int index : controller.sortedItems())
        setup.Levels << TSortLevel{controller.item(index).caption,
                                   controller.item(index).sortOrder != GridSortOrder::Descending};
    return setup;
}

bool HasDuplicateColumns(const QList<TSortLevel> &levels)
{
    QSet<QString> seen;
    for (const TSortLevel &level : levels) {
        if (seen.contains(level.Column))
            return true;
        seen.insert(level.Column);
    }
    return false;
}

void ApplySortLevels(GridController &controller, const QList<TSortLevel> &levels)
{
    // Groups the clearing and the new levels into one update of the controller.
    controller.beginUpdate();
    controller.clearSorting(false);
    bool first = true;
    for (const TSortLevel &level : levels) {
        int found = -1;
        for (int index : controller.itemOrder())
            if (controller.item(index).caption == level.Column) {
                found = index;
                break;
            }
        if (found < 0)
            continue;
        // The last argument is false for the first level that finds a column and true after it. If
        // level one names no column, level two takes its place as first.
        controller.setSortOrder(
            found, level.Ascending ? GridSortOrder::Ascending : GridSortOrder::Descending, !first);
        first = false;
    }
    controller.endUpdate();
}
