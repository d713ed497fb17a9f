#pragma once
// The data side of one grid view: its items, filter criteria, find-panel text,
// multi-column sorting, grouping into a tree of group rows with expand state,
// focus and selection. Views draw what the controller lays out; exports and
// printing walk its records in view order. QtCore only.

#include "platform/ui/grid/GridFilter.h"
#include "platform/ui/grid/GridItem.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/grid/GridRowSource.h"

class GridController : public QObject
{
    Q_OBJECT
public:
    // Replaces the comparison of two values of one item while sorting and grouping;
    // no value means "compare as usual". Called for every comparison.
    using CompareHook = std::function<std::optional<int>(const GridItem &item, const QVariant &a,
                                                         const QVariant &b)>;
    // Turns each value into the key it sorts by (the fast form of a compare hook:
    // strip an article, fold case). A function of the value alone: when every
    // record's key is made, it is called once per distinct value, and for a large
    // table whose values can be read on any thread, on several threads at once. No
    // value: the value itself.
    using SortKeyHook =
        std::function<std::optional<QVariant>(const GridItem &item, const QVariant &value)>;

    // One row as a view shows it: a group row or a data row.
    struct DisplayRow {
        int group = -1;  // index into groups(), or -1 for a data row
        int record = -1; // source row of a data row
        int level = 0;   // depth: group rows from 0, data rows at the grouping depth
    };
    struct Group {
        int level = 0;
        int item = -1; // the grouping item
        // The group's value as shown: of the source's values that differ from it
        // only in case, the first in code-unit order, so neither sorting nor
        // filtering changes it.
        QVariant value;
        int captionRecord = -1; // a record holding value
        int first = 0;          // range in records(): [first, first + count)
        int count = 0;
        int parent = -1;
        std::vector<int> children; // sub-groups
        QString key;               // path of case-folded values, the key of the expand state
        bool expanded = false;
    };

    explicit GridController(QObject *parent = nullptr);
    ~GridController() override;

    void setSource(GridRowSource *source);
    GridRowSource *source() const { return m_source; }
    // Focus and selection follow records across a re-read of the source by this field.
    void setKeyField(const QString &name) { m_keyField = name; }
    QString keyField() const { return m_keyField; }

    // Items keep their index for their life; positions (the display order) change
    // by moving. Adding returns the index.
    int addItem(const GridItem &item);
    void clearItems();
    int itemCount() const { return int(m_items.size()); }
    const GridItem &item(int index) const { return m_items.at(size_t(index)); }
    // Changes an item; call changed items through here so the view re-lays out.
    GridItem &itemRef(int index) { return m_items.at(size_t(index)); }
    void updateItem(int index, const std::function<void(GridItem &)> &change);
    int itemByName(const QString &name) const;
    // The first item bound to the field, the name compared exactly; -1 when none.
    int itemByFieldName(const QString &fieldName) const;
    int itemField(int index) const; // the source field, -1 when unbound
    // Display order: every item, visible or not.
    const QList<int> &itemOrder() const { return m_order; }
    int itemPosition(int index) const { return int(m_order.indexOf(index)); }
    void moveItem(int index, int position);
    QList<int> visibleItems() const; // in display order
    void setItemVisible(int index, bool visible);
    void setItemWidth(int index, int width);

    // Sorting: `add` keeps the other sorted items (Shift+click on a header).
    void setSortOrder(int index, GridSortOrder order, bool add = false);
    void clearSorting(bool includingGrouped = true);
    // Sorted items, most significant first (grouped items excluded).
    QList<int> sortedItems() const;
    void setCompareHook(CompareHook hook);
    void setSortKeyHook(SortKeyHook hook);
    // The comparison used when no hook decides: numbers by value, dates by time,
    // texts by the locale without regard to case, null first.
    static int defaultCompare(const QVariant &a, const QVariant &b);

    // Grouping: `position` among the grouped items, -1 to remove the grouping.
    void setGroupIndex(int index, int position);
    QList<int> groupedItems() const; // outermost first
    void clearGrouping();

    FilterCriteria &filter() { return m_filter; }
    const FilterCriteria &filter() const { return m_filter; }
    // Call after changing filter(); re-applies and tells the views.
    void filterChanged();
    void setFilterActive(bool on);
    // The find panel's text: records where every word occurs in a shown value.
    void setFindText(const QString &text);
    QString findText() const { return m_findText; }
    // The words of the find text, as the views highlight them.
    const QStringList &findWords() const { return m_findWords; }

    // Bracketed changes apply once at the outermost end.
    void beginUpdate();
    void endUpdate();
    // Reads the source again and lays out filter, sort and groups.
    void refresh();

    // Every filtered record in view order, whatever is collapsed.
    const std::vector<int> &records() const { return m_records; }
    int recordCount() const { return int(m_records.size()); }
    void forEachRecord(const std::function<void(int record)> &fn) const;
    const std::vector<Group> &groups() const { return m_groups; }
    // Top-level groups, in order.
    const std::vector<int> &rootGroups() const { return m_rootGroups; }
    // What the view shows: group rows and the data rows of expanded groups.
    const std::vector<DisplayRow> &rows() const { return m_rows; }
    int rowCount() const { return int(m_rows.size()); }
    int rowOfRecord(int record) const;          // -1 when filtered out or collapsed
    int recordOfRow(int row) const;             // -1 for a group row
    int recordByKey(const QVariant &key) const; // source row; -1 when none
    // Where the record is in records(); -1 when filtered out.
    int positionOfRecord(int record) const;

    void setGroupExpanded(int group, bool expanded, bool recursive = false);
    void expandAll();
    void collapseAll();

    // Values and texts as shown.
    QVariant value(int record, int item) const;
    QString displayText(int record, int item) const;
    QString groupText(int group) const; // "Caption: value (count)"
    // The count in a group's text as a view words it ("5 Tracks"); unset, the number alone.
    std::function<QString(int count)> groupCountText;
    static QString valueToText(const QVariant &value);

    // Focus: a display row (a group row or a data row) and the record it shows.
    int focusedRow() const;
    int focusedRecord() const { return m_focusedRecord; }
    // Expands the groups above the record when they are collapsed.
    void setFocusedRecord(int record);
    void setFocusedRow(int row);
    // Moves in records() order, the same level as the records.
    bool isFocusedFirst() const;
    bool isFocusedLast() const;
    bool focusNext();
    bool focusPrior();

    // Selection of records.
    const QSet<int> &selectedRecords() const { return m_selected; }
    bool isSelected(int record) const { return m_selected.contains(record); }
    void selectRecord(int record, bool on = true);
    void selectRow(int row, bool on = true); // a group row selects its records
    void selectAll();
    void clearSelection();
    // Replaces the selection at once (a view's own selection).
    void setSelectedRecords(const QSet<int> &records);

signals:
    // The layout of rows changed (filter, sort, grouping, expansion or data).
    void layoutChanged();
    // Items changed (caption, visibility, place, width, sorting, grouping).
    void itemsChanged();
    void groupingChanged();
    void filterCriteriaChanged();
    void focusChanged(int previousRecord, int record);
    void selectionChanged();
    void groupExpansionChanged(int group);
    // Values of one record changed without changing the layout.
    void recordChanged(int record);
    // Incremental changes of rows(): a view mirrors them one step at a time. Between
    // the "about to" signal and the other one, rows() is still the state before.
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    // Shown values (or group captions) of these rows changed.
    void rowsChanged(int first, int last);
    // Source rows were inserted or removed: every record number from `first` on moved
    // by `delta` (state kept by record number, such as pictures, is stale).
    void recordsRenumbered(int first, int delta);
    // An incremental change is complete: rows(), focus and selection are final.
    void rowsUpdated();

private:
    struct KeyCache;
    struct SortColumn {
        int item = -1;
        bool descending = false;
        bool group = false;
        const qint64 *rank = nullptr; // the item's key ranks by source row
    };

    void apply();
    void requestApply();
    void setAllExpanded(bool expanded);
    // The sort keys are built again and the rows sorted anew by the next apply.
    void resort();
    void buildRows();
    void buildRowsInto(std::vector<DisplayRow> &rows, std::vector<int> &rowOfRecord) const;
    void buildGroups();
    void restoreFocus();
    void resolveFields();
    bool findMatches(int row) const;
    bool passes(int row, const CompiledFilter &compiled) const;
    // Per-record caches: sort keys by item, search text, key field values.
    KeyCache &keys(int item);
    // `bulk`: the folded forms and keys of new texts are left to the caller, made at once.
    void fillKeys(KeyCache &cache, int item, int row, bool bulk = false);
    // The same with the row's value already read.
    void setKey(KeyCache &cache, int item, int row, QVariant value, bool bulk);
    // The same with the key hook's answer for the value already had.
    void setKey(KeyCache &cache, int row, QVariant value, std::optional<QVariant> hooked,
                bool bulk);
    // Every row's key at once.
    void fillAllKeys(KeyCache &cache, int item);
    // The same from the bytes the source keeps: a key per distinct value, shared by the
    // rows that hold it. False when the source keeps no bytes of the field.
    bool fillKeysByBytes(KeyCache &cache, int item);
    void prepareSortColumns();
    bool lessRecord(int a, int b) const;
    // A record's shown texts without case, one per line: plain bytes when all ASCII.
    struct SearchText {
        std::string ascii;
        QString text; // when not all ASCII
    };
    enum SearchState : char { NoSearchText, AsciiSearchText, OtherSearchText };
    void makeSearchText(int row) const;
    // Search texts can be made on worker threads: the source allows it and no shown
    // text goes through a hook.
    bool searchTextsFromAnyThread() const;
    void invalidateCaches();
    void invalidateSearch();
    QString keyText(int row) const;
    void ensureKeyHash() const;
    // Source changes by row.
    void sourceRowsInserted(int first, int count);
    // Records added at the end of an unsorted, ungrouped list.
    void appendRecords(int first, int count);
    void sourceRowsRemoved(int first, int count);
    void sourceRowChanged(int row);
    void processChanged();
    // Lays out again after `changed` records (new numbers) changed, were added or were
    // removed, and tells the views the difference from the rows shown before.
    void relayoutIncrementally(std::vector<Group> oldGroups, std::vector<DisplayRow> oldRows,
                               const std::vector<int> &changed);

    QPointer<GridRowSource> m_source;
    QString m_keyField;
    std::vector<GridItem> m_items;
    std::vector<int> m_fields; // per item
    QList<int> m_order;
    FilterCriteria m_filter;
    QString m_findText;
    QStringList m_findWords;
    CompareHook m_compareHook;
    SortKeyHook m_sortKeyHook;

    std::vector<int> m_records;
    std::vector<Group> m_groups;
    std::vector<int> m_rootGroups;
    std::vector<DisplayRow> m_rows;
    std::vector<int> m_rowOfRecord;      // per source row, -1 when not shown
    std::vector<int> m_positionOfRecord; // per source row: index in m_records, -1
    // Whether a group is open, by its key: the last expand or collapse of all sets the
    // state of every key, the keys toggled since are kept apart.
    bool m_expandedByDefault = false;
    QHash<QString, bool> m_expanded;
    std::vector<SortColumn> m_sortColumns;              // grouped items first, then the sorted ones
    std::vector<std::unique_ptr<KeyCache>> m_keyCaches; // per item
    mutable std::vector<SearchText> m_searchTexts;      // per source row
    mutable std::vector<char> m_searchValid;            // SearchState per source row
    QList<int> m_searchItems;                           // the items the search texts were made of
    QStringList m_foldedWords;
    std::vector<std::optional<std::string>> m_asciiWords; // the folded words when ASCII
    mutable QHash<QString, int> m_keyHash;                // key field text -> source row
    mutable bool m_keyHashValid = false;
    mutable std::vector<QString> m_recordKeys; // key field text per source row
    int m_knownRows = 0;                       // source rows the caches are sized for
    std::vector<int> m_changedRecords;         // changed rows waiting for the event loop

    int m_focusedRecord = -1;
    int m_focusedGroup = -1; // when a group row has the focus
    QVariant m_focusedKey;
    QSet<int> m_selected;
    int m_updateDepth = 0;
    bool m_pending = false;
    bool m_pendingItems = false;
    bool m_pendingGrouping = false;
    bool m_applyQueued = false;
};
