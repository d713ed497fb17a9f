#pragma once
// The levels of a view's multi-column sorting as the sort dialog edits them: columns known
// only by their captions, each level a caption and ascending or descending. No widgets.

#include <QList>
#include <QString>
#include <QStringList>

class GridController;

struct TSortLevel {
    QString Column;
    bool Ascending = true;
};

struct TSortSetup {
    QStringList Columns;      // captions of the sortable columns, in the view's item order
    QList<TSortLevel> Levels; // the view's sorted items, most significant first
};

// The columns a user may sort by (offered, not pictures) and the view's sorting.
TSortSetup LoadSortSetup(const GridController &controller);
// Whether two levels name the same column.
bool HasDuplicateColumns(const QList<TSortLevel> &levels);
// Clears the view's sorting, then sorts by each level's first item of that caption;
// levels naming no column are skipped.
void ApplySortLevels(GridController &controller, const QList<TSortLevel> &levels);
