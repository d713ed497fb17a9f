/*
 * Keeps the grid's captions as plain QString members with English initialisers, in one shared
 * instance that gridStrings() hands out by mutable reference. A caption is replaced by assigning
 * its member, and no signal tells of the change. Menus read their captions as they open, so a new
 * text shows at the next opening, while a text copied into a widget stays as it was.
 */
#pragma once
// The grid's own captions (menus, panels, dialogs). English by default; the
// program replaces them from its language table.

#include <QString>

struct GridStrings {
    // Copied by the group-by box's constructor; a box that already exists takes a new text through
    // setHintText().
    QString groupByBoxHint = QStringLiteral("Drag a column header here to group by that column");
    QString sortAscending = QStringLiteral("Sort Ascending");
    QString sortDescending = QStringLiteral("Sort Descending");
    QString clearSorting = QStringLiteral("Clear Sorting");
    QString groupByThisColumn = QStringLiteral("Group By This Column");
    QString removeGrouping = QStringLiteral("Remove Grouping");
    // An entry of the table's header menu, where the item is a column.
    QString hideItem = QStringLiteral("Remove This Column");
    QString hideCardRow = QStringLiteral("Hide This Row");
    QString bestFit = QStringLiteral("Best Fit");
    QString bestFitAll = QStringLiteral("Best Fit (all columns)");
    QString fullExpand = QStringLiteral("Full Expand");
    QString fullCollapse = QStringLiteral("Full Collapse");
    QString customize = QStringLiteral("Customize...");
    QString filterBuilder = QStringLiteral("Filter Editor...");
    QString findPanelHint = QStringLiteral("Enter text to search...");
    QString find = QStringLiteral("Find");
    QString clear = QStringLiteral("Clear");
    QString close = QStringLiteral("Close");
    QString filterEnabled = QStringLiteral("Filter");
    QString customizationTitle = QStringLiteral("Customize");
    QString moveUp = QStringLiteral("Move Up");
    QString moveDown = QStringLiteral("Move Down");
    QString filterBuilderTitle = QStringLiteral("Filter Builder");
    QString addCondition = QStringLiteral("Add Condition");
    QString addGroup = QStringLiteral("Add Group");
    QString remove = QStringLiteral("Remove");
    QString andGroup = QStringLiteral("AND");
    QString orGroup = QStringLiteral("OR");
    QString notGroup = QStringLiteral("NOT");
    QString field = QStringLiteral("Field");
    QString operation = QStringLiteral("Operator");
    QString value = QStringLiteral("Value");
};

// The strings every grid uses; change them before views are created or refresh them.
GridStrings &gridStrings();
