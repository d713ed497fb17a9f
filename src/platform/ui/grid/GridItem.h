#pragma once
// One item of a grid view: a column of a table view or a row of a card. It is
// bound to a field of the view's rows and carries what the user can change
// (visibility, place, width, sorting, grouping) and what the program sets
// (caption, editor, whether the customisation form offers it).

#include <QString>
#include <QVariant>

#include <functional>

enum class GridSortOrder { None = 0, Ascending = 1, Descending = 2 };

// What edits an item in place; the editor factory of a view turns it into a widget.
enum class GridEditorKind {
    Default, // by the value's type
    Text,
    Memo,
    Integer,
    Float,
    Currency,
    Date,
    DateTime,
    Check,
    Combo,
    Image,
    Rating,
    Time,
};

struct GridItem {
    QString name;      // stable, unique within the view: the key in stored layouts
    QString fieldName; // bound field of the row source; empty: not bound
    QString caption;
    bool visible = true;
    int width = 100;
    int minWidth = 20;
    GridSortOrder sortOrder = GridSortOrder::None;
    int sortIndex = -1;  // place among the sorted items, -1 when not sorted
    int groupIndex = -1; // place among the grouping items, -1 when not grouped
    bool offered = true; // listed in the customisation form and its pickers
    bool sortable = true;
    bool groupable = true;
    bool editable = true;
    GridEditorKind editorKind = GridEditorKind::Default;
    QStringList editorItems; // choices of a combo editor
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Card views: lines of text the row takes; a picture row grows with it.
    int lineCount = 1;
    bool showCaption = true; // card views: the caption cell of the row
    bool captionRow = false; // card views: the card's title row
    // Replaces the shown text of a value (articles, currency symbols); the record
    // is the row of the source.
    std::function<QString(int record, const QString &text)> displayText;
};
