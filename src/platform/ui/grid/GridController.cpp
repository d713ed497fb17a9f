#include "platform/ui/grid/GridController.h"

#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridValues.h"

#include <QCollator>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isNumber(const QVariant &v)
{
    return grid::isNumberType(v.typeId());
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QCollator &collator()
{
    // One per thread: QCollator is not safe to share, and exports may sort off the main thread.
    thread_local QCollator c = [] {
        // The C locale collates by code unit and ignores the case setting; English
        // rules give the order a user expects when no language is set.
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return c;
}

// A value made ready for fast comparison: its kind, and a number or a collation key.
struct PreparedValue {
    enum Kind : quint8 { Null, Number, Text };
    Kind kind = Null;
    double number = 0;
    std::optional<QCollatorSortKey> text;
};

PreparedValue prepare(const QVariant &v)
{
    PreparedValue p;
    if (isNull(v))
        return p;
    if (isNumber(v)) {
        p.kind = PreparedValue::Number;
        p.number = v.toDouble();
    } else if (v.typeId() == QMetaType::QDate) {
        p.kind = PreparedValue::Number;
        p.number = double(v.toDate().toJulianDay()) * 86400000.0;
    } else if (v.typeId() == QMetaType::QDateTime) {
        p.kind = PreparedValue::Number;
        p.number = double(v.toDateTime().toMSecsSinceEpoch()) + 2440588.0 * 86400000.0;
    } else {
        p.kind = PreparedValue::Text;
        p.text = collator().sortKey(v.toString());
    }
    return p;
}

int comparePrepared(const PreparedValue &a, const PreparedValue &b)
{
    if (a.kind != b.kind) {
        // Null first; numbers before texts when a column mixes them.
        return a.kind < b.kind ? -1 : 1;
    }
    switch (a.kind) {
    case PreparedValue::Null:
        return 0;
    case PreparedValue::Number:
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    case PreparedValue::Text:
        return a.text->compare(*b.text);
    }
    return 0;
}

struct SortColumn {
    int item = -1;
    bool descending = false;
    std::vector<QVariant> raw; // by position in the filtered list; only with a compare hook
    std::vector<PreparedValue> keys;
};

} // namespace

GridController::GridController(QObject *parent) : QObject(parent) {}

GridController::~GridController() = default;

void GridController::setSource(GridRowSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_selected.clear();
    m_focusedRecord = -1;
    m_focusedGroup = -1;
    if (source) {
        connect(source, &GridRowSource::reset, this, [this] {
            // Rows may have been renumbered: keep only what the key field can find again.
            m_selected.clear();
            if (m_focusedKey.isNull())
                m_focusedRecord = -1;
            m_pending = true;
            requestApply();
        });
        connect(source, &GridRowSource::rowChanged, this, [this](int row) {
            emit recordChanged(row);
            // Laid out again once control returns to the event loop: an edit changes
            // a row several times (each field, then the post), and a source may still
            // be between states while it reports the change.
            if (m_applyQueued)
                return;
            m_applyQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_applyQueued = false;
                    m_pending = true;
                    requestApply();
                },
                Qt::QueuedConnection);
        });
        connect(source, &QObject::destroyed, this, [this] {
            m_records.clear();
            m_rows.clear();
            m_groups.clear();
            m_rootGroups.clear();
            m_rowOfRecord.clear();
        });
    }
    m_pending = true;
    requestApply();
}

int GridController::addItem(const GridItem &item)
{
    m_items.push_back(item);
    m_fields.push_back(m_source ? m_source->fieldIndex(item.fieldName) : -1);
    const int index = int(m_items.size()) - 1;
    m_order.append(index);
    m_pendingItems = true;
    m_pending = true;
    requestApply();
    return index;
}

void GridController::clearItems()
{
    m_items.clear();
    m_fields.clear();
    m_order.clear();
    m_pendingItems = true;
    m_pending = true;
    requestApply();
}

void GridController::updateItem(int index, const std::function<void(GridItem &)> &change)
{
    if (index < 0 || index >= itemCount())
        return;
    GridItem &it = m_items[size_t(index)];
    const GridItem before = it;
    change(it);
    if (it.groupIndex != before.groupIndex)
        m_pendingGrouping = true;
    m_pendingItems = true;
    if (it.fieldName != before.fieldName || it.sortOrder != before.sortOrder ||
        it.sortIndex != before.sortIndex || it.groupIndex != before.groupIndex ||
        it.visible != before.visible)
        m_pending = true;
    requestApply();
}

int GridController::itemByName(const QString &name) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[size_t(i)].name == name)
            return i;
    return -1;
}

int GridController::itemByFieldName(const QString &fieldName) const
{
    for (const int i : m_order)
        if (m_items[size_t(i)].fieldName == fieldName)
            return i;
    return -1;
}

int GridController::itemField(int index) const
{
    return index >= 0 && index < int(m_fields.size()) ? m_fields[size_t(index)] : -1;
}

void GridController::moveItem(int index, int position)
{
    const int from = int(m_order.indexOf(index));
    if (from < 0)
        return;
    position = std::clamp(position, 0, int(m_order.size()) - 1);
    if (from == position)
        return;
    m_order.move(from, position);
    m_pendingItems = true;
    requestApply();
}

QList<int> GridController::visibleItems() const
{
    QList<int> list;
    for (const int i : m_order)
        if (m_items[size_t(i)].visible)
            list.append(i);
    return list;
}

void GridController::setItemVisible(int index, bool visible)
{
    updateItem(index, [visible](GridItem &it) { it.visible = visible; });
}

void GridController::setItemWidth(int index, int width)
{
    updateItem(index, [width](GridItem &it) { it.width = std::max(width, it.minWidth); });
}

void GridController::setSortOrder(int index, GridSortOrder order, bool add)
{
    if (index < 0 || index >= itemCount())
        return;
    beginUpdate();
    QList<int> sorted = sortedItems();
    if (!add) {
        for (const int i : sorted)
            if (i != index)
                updateItem(i, [](GridItem &it) {
                    it.sortOrder = GridSortOrder::None;
                    it.sortIndex = -1;
                });
        sorted.clear();
        if (m_items[size_t(index)].sortIndex >= 0)
            sorted.append(index);
    }
    sorted.removeAll(index);
    if (order != GridSortOrder::None && m_items[size_t(index)].groupIndex < 0)
        sorted.append(index);
    for (int pos = 0; pos < sorted.size(); ++pos)
        updateItem(sorted[pos], [pos](GridItem &it) { it.sortIndex = pos; });
    updateItem(index, [order](GridItem &it) {
        it.sortOrder = order;
        if (order == GridSortOrder::None)
            it.sortIndex = -1;
    });
    endUpdate();
}

void GridController::clearSorting(bool includingGrouped)
{
    beginUpdate();
    for (int i = 0; i < itemCount(); ++i) {
        if (!includingGrouped && m_items[size_t(i)].groupIndex >= 0)
            continue;
        updateItem(i, [](GridItem &it) {
            it.sortOrder = GridSortOrder::None;
            it.sortIndex = -1;
        });
    }
    endUpdate();
}

QList<int> GridController::sortedItems() const
{
    QList<int> list;
    for (int i = 0; i < itemCount(); ++i) {
        const GridItem &it = m_items[size_t(i)];
        if (it.groupIndex < 0 && it.sortOrder != GridSortOrder::None)
            list.append(i);
    }
    // Items without a sort index (set directly) go last, in item order.
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        const int x = m_items[size_t(a)].sortIndex, y = m_items[size_t(b)].sortIndex;
        return (x < 0 ? INT_MAX : x) < (y < 0 ? INT_MAX : y);
    });
    return list;
}

void GridController::setCompareHook(CompareHook hook)
{
    m_compareHook = std::move(hook);
    m_pending = true;
    requestApply();
}

void GridController::setSortKeyHook(SortKeyHook hook)
{
    m_sortKeyHook = std::move(hook);
    m_pending = true;
    requestApply();
}

int GridController::defaultCompare(const QVariant &a, const QVariant &b)
{
    return comparePrepared(prepare(a), prepare(b));
}

void GridController::setGroupIndex(int index, int position)
{
    if (index < 0 || index >= itemCount())
        return;
    QList<int> grouped = groupedItems();
    grouped.removeAll(index);
    if (position >= 0)
        grouped.insert(std::clamp(position, 0, int(grouped.size())), index);
    beginUpdate();
    updateItem(index, [](GridItem &it) { it.groupIndex = -1; });
    for (int pos = 0; pos < grouped.size(); ++pos)
        updateItem(grouped[pos], [pos](GridItem &it) {
            it.groupIndex = pos;
            // A grouped column always sorts; ascending unless the user chose otherwise.
            if (it.sortOrder == GridSortOrder::None)
                it.sortOrder = GridSortOrder::Ascending;
            it.sortIndex = -1;
        });
    if (position < 0)
        updateItem(index, [](GridItem &it) {
            it.sortOrder = GridSortOrder::None;
            it.sortIndex = -1;
        });
    endUpdate();
}

QList<int> GridController::groupedItems() const
{
    QList<int> list;
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[size_t(i)].groupIndex >= 0)
            list.append(i);
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        return m_items[size_t(a)].groupIndex < m_items[size_t(b)].groupIndex;
    });
    return list;
}

void GridController::clearGrouping()
{
    beginUpdate();
    for (const int i : groupedItems())
        setGroupIndex(i, -1);
    endUpdate();
}

void GridController::filterChanged()
{
    m_pending = true;
    requestApply();
    emit filterCriteriaChanged();
}

void GridController::setFilterActive(bool on)
{
    if (m_filter.isActive() == on)
        return;
    m_filter.setActive(on);
    filterChanged();
}

void GridController::setFindText(const QString &text)
{
    if (text == m_findText)
        return;
    m_findText = text;
    m_findWords = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    m_pending = true;
    requestApply();
}

void GridController::beginUpdate()
{
    ++m_updateDepth;
}

void GridController::endUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        requestApply();
}

void GridController::refresh()
{
    m_pending = true;
    requestApply();
}

void GridController::requestApply()
{
    if (m_updateDepth > 0)
        return;
    const bool items = m_pendingItems;
    const bool grouping = m_pendingGrouping;
    m_pendingItems = m_pendingGrouping = false;
    if (m_pending) {
        m_pending = false;
        apply();
    }
    if (items)
        emit itemsChanged();
    if (grouping)
        emit groupingChanged();
}

void GridController::resolveFields()
{
    m_fields.assign(m_items.size(), -1);
    if (!m_source)
        return;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_fields[i] = m_source->fieldIndex(m_items[i].fieldName);
}

bool GridController::findMatches(int row) const
{
    if (m_findWords.isEmpty())
        return true;
    QStringList texts;
    for (const int i : m_order) {
        const GridItem &it = m_items[size_t(i)];
        const int field = m_fields[size_t(i)];
        if (!it.visible || field < 0 || m_source->isBlobField(field))
            continue;
        texts.append(displayText(row, i));
    }
    for (const QString &word : m_findWords) {
        bool found = false;
        for (const QString &t : std::as_const(texts))
            if (t.contains(word, Qt::CaseInsensitive)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

void GridController::apply()
{
    resolveFields();
    const int previousFocus = m_focusedRecord;
    m_records.clear();
    m_groups.clear();
    m_rootGroups.clear();
    const int n = m_source ? m_source->rowCount() : 0;

    // Filter and find.
    if (n > 0) {
        const CompiledFilter compiled(m_filter, *m_source);
        m_records.reserve(size_t(n));
        for (int row = 0; row < n; ++row)
            if (compiled.matches(row) && findMatches(row))
                m_records.push_back(row);
    }

    // Sort: grouped items first (outermost first), then the sorted ones.
    std::vector<SortColumn> columns;
    const QList<int> grouped = groupedItems();
    for (const int i : grouped)
        columns.push_back({i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, {}, {}});
    for (const int i : sortedItems())
        columns.push_back({i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, {}, {}});
    const size_t count = m_records.size();
    for (SortColumn &col : columns) {
        const int field = m_fields[size_t(col.item)];
        const GridItem &it = m_items[size_t(col.item)];
        col.keys.resize(count);
        if (m_compareHook)
            col.raw.resize(count);
        for (size_t p = 0; p < count; ++p) {
            QVariant v = field >= 0 ? m_source->value(m_records[p], field) : QVariant();
            if (m_sortKeyHook)
                if (auto key = m_sortKeyHook(it, v))
                    v = *key;
            col.keys[p] = prepare(v);
            if (m_compareHook)
                col.raw[p] = std::move(v);
        }
    }
    const auto compareAt = [this, &columns](const SortColumn &col, size_t a, size_t b) {
        int c = 0;
        std::optional<int> hooked;
        if (m_compareHook)
            hooked = m_compareHook(m_items[size_t(col.item)], col.raw[a], col.raw[b]);
        c = hooked ? *hooked : comparePrepared(col.keys[a], col.keys[b]);
        return col.descending ? -c : c;
    };
    if (!columns.empty() && count > 1) {
        std::vector<int> positions(count);
        for (size_t p = 0; p < count; ++p)
            positions[p] = int(p);
        std::stable_sort(positions.begin(), positions.end(), [&](int a, int b) {
            for (const SortColumn &col : columns) {
                const int c = compareAt(col, size_t(a), size_t(b));
                if (c != 0)
                    return c < 0;
            }
            return false;
        });
        std::vector<int> sorted(count);
        for (size_t p = 0; p < count; ++p)
            sorted[p] = m_records[size_t(positions[p])];
        m_records.swap(sorted);
        for (SortColumn &col : columns) {
            std::vector<PreparedValue> keys(count);
            std::vector<QVariant> raw(col.raw.empty() ? 0 : count);
            for (size_t p = 0; p < count; ++p) {
                keys[p] = std::move(col.keys[size_t(positions[p])]);
                if (!raw.empty())
                    raw[p] = std::move(col.raw[size_t(positions[p])]);
            }
            col.keys.swap(keys);
            col.raw.swap(raw);
        }
    }

    // Groups: runs of equal values, level by level.
    const int levels = int(grouped.size());
    // The parent key is taken by value: m_groups grows (and moves) while building.
    const std::function<void(int, int, int, int, QString)> build = [&](int level, int lo, int hi,
                                                                       int parent,
                                                                       QString parentKey) {
        int start = lo;
        while (start < hi) {
            int end = start + 1;
            while (end < hi && compareAt(columns[size_t(level)], size_t(start), size_t(end)) == 0)
                ++end;
            Group g;
            g.level = level;
            g.item = grouped[level];
            const int field = m_fields[size_t(g.item)];
            g.value = field >= 0 ? m_source->value(m_records[size_t(start)], field) : QVariant();
            g.first = start;
            g.count = end - start;
            g.parent = parent;
            g.key = parentKey + QChar(0x1f) + QString::number(level) + u':' + valueToText(g.value);
            g.expanded = m_expanded.value(g.key, false);
            const int index = int(m_groups.size());
            m_groups.push_back(std::move(g));
            if (parent >= 0)
                m_groups[size_t(parent)].children.push_back(index);
            else
                m_rootGroups.push_back(index);
            if (level + 1 < levels)
                build(level + 1, start, end, index, m_groups[size_t(index)].key);
            start = end;
        }
    };
    if (levels > 0)
        build(0, 0, int(count), -1, QString());

    buildRows();
    restoreFocus();
    emit layoutChanged();
    if (m_focusedRecord != previousFocus)
        emit focusChanged(previousFocus, m_focusedRecord);
}

void GridController::buildRows()
{
    m_rows.clear();
    const int n = m_source ? m_source->rowCount() : 0;
    m_rowOfRecord.assign(size_t(n), -1);
    const int dataLevel = int(groupedItems().size());
    const auto addRecords = [&](int first, int count) {
        for (int p = first; p < first + count; ++p) {
            const int record = m_records[size_t(p)];
            m_rowOfRecord[size_t(record)] = int(m_rows.size());
            m_rows.push_back({-1, record, dataLevel});
        }
    };
    if (m_groups.empty()) {
        m_rows.reserve(m_records.size());
        addRecords(0, int(m_records.size()));
        return;
    }
    const std::function<void(int)> addGroup = [&](int index) {
        const Group &g = m_groups[size_t(index)];
        m_rows.push_back({index, -1, g.level});
        if (!g.expanded)
            return;
        if (g.children.empty())
            addRecords(g.first, g.count);
        else
            for (const int child : g.children)
                addGroup(child);
    };
    for (const int g : m_rootGroups)
        addGroup(g);
}

void GridController::restoreFocus()
{
    if (m_focusedGroup >= 0) {
        // A focused group row is found again by its key after a re-layout.
        m_focusedGroup = -1;
    }
    int record = m_focusedRecord;
    if (!m_focusedKey.isNull() && !m_keyField.isEmpty())
        record = recordByKey(m_focusedKey);
    const int n = m_source ? m_source->rowCount() : 0;
    if (record >= n)
        record = -1;
    const bool shown =
        record >= 0 && std::find(m_records.begin(), m_records.end(), record) != m_records.end();
    if (!shown)
        record = m_records.empty() ? -1 : m_records.front();
    m_focusedRecord = record;
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    m_focusedKey = record >= 0 && field >= 0 ? m_source->value(record, field) : QVariant();
    QSet<int> kept;
    for (const int r : std::as_const(m_selected))
        if (r < n)
            kept.insert(r);
    m_selected = kept;
}

void GridController::forEachRecord(const std::function<void(int)> &fn) const
{
    for (const int r : m_records)
        fn(r);
}

int GridController::rowOfRecord(int record) const
{
    return record >= 0 && record < int(m_rowOfRecord.size()) ? m_rowOfRecord[size_t(record)] : -1;
}

int GridController::recordOfRow(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].record : -1;
}

int GridController::recordByKey(const QVariant &key) const
{
    if (!m_source || isNull(key))
        return -1;
    const int field = m_source->fieldIndex(m_keyField);
    if (field < 0)
        return -1;
    const int n = m_source->rowCount();
    for (int row = 0; row < n; ++row)
        if (compareFilterValues(m_source->value(row, field), key) == 0)
            return row;
    return -1;
}

void GridController::setGroupExpanded(int group, bool expanded, bool recursive)
{
    if (group < 0 || group >= int(m_groups.size()))
        return;
    const std::function<void(int)> set = [&](int g) {
        m_groups[size_t(g)].expanded = expanded;
        m_expanded.insert(m_groups[size_t(g)].key, expanded);
        if (recursive)
            for (const int child : m_groups[size_t(g)].children)
                set(child);
    };
    set(group);
    buildRows();
    emit layoutChanged();
    emit groupExpansionChanged(group);
}

void GridController::expandAll()
{
    for (Group &g : m_groups) {
        g.expanded = true;
        m_expanded.insert(g.key, true);
    }
    buildRows();
    emit layoutChanged();
    emit groupExpansionChanged(-1);
}

void GridController::collapseAll()
{
    for (Group &g : m_groups) {
        g.expanded = false;
        m_expanded.insert(g.key, false);
    }
    buildRows();
    emit layoutChanged();
    emit groupExpansionChanged(-1);
}

QVariant GridController::value(int record, int item) const
{
    const int field = itemField(item);
    return m_source && field >= 0 ? m_source->value(record, field) : QVariant();
}

QString GridController::valueToText(const QVariant &value)
{
    if (isNull(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case QMetaType::QByteArray:
        return {};
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

QString GridController::displayText(int record, int item) const
{
    if (item < 0 || item >= itemCount())
        return {};
    const int field = itemField(item);
    if (field >= 0 && m_source->isBlobField(field))
        return {};
    const QString text = valueToText(value(record, item));
    const GridItem &it = m_items[size_t(item)];
    return it.displayText ? it.displayText(record, text) : text;
}

QString GridController::groupText(int group) const
{
    if (group < 0 || group >= int(m_groups.size()))
        return {};
    const Group &g = m_groups[size_t(group)];
    const GridItem &it = m_items[size_t(g.item)];
    const QString value = displayText(m_records[size_t(g.first)], g.item);
    return QStringLiteral("%1: %2 (%3)").arg(it.caption, value).arg(g.count);
}

int GridController::focusedRow() const
{
    if (m_focusedGroup >= 0) {
        for (int row = 0; row < rowCount(); ++row)
            if (m_rows[size_t(row)].group == m_focusedGroup)
                return row;
    }
    return rowOfRecord(m_focusedRecord);
}

void GridController::setFocusedRecord(int record)
{
    const int n = m_source ? m_source->rowCount() : 0;
    if (record < -1 || record >= n)
        return;
    if (record >= 0 && rowOfRecord(record) < 0 && !m_groups.empty()) {
        // Find the record's groups and open them, so the focused row is shown.
        const auto it = std::find(m_records.begin(), m_records.end(), record);
        if (it == m_records.end())
            return;
        const int pos = int(it - m_records.begin());
        bool changed = false;
        for (Group &g : m_groups)
            if (pos >= g.first && pos < g.first + g.count && !g.expanded) {
                g.expanded = true;
                m_expanded.insert(g.key, true);
                changed = true;
            }
        if (changed) {
            buildRows();
            emit layoutChanged();
        }
    }
    m_focusedGroup = -1;
    if (record == m_focusedRecord)
        return;
    const int previous = m_focusedRecord;
    m_focusedRecord = record;
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    m_focusedKey = record >= 0 && field >= 0 ? m_source->value(record, field) : QVariant();
    emit focusChanged(previous, record);
}

void GridController::setFocusedRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const DisplayRow &r = m_rows[size_t(row)];
    if (r.record >= 0)
        setFocusedRecord(r.record);
    else
        m_focusedGroup = r.group;
}

bool GridController::isFocusedFirst() const
{
    return m_records.empty() || m_focusedRecord == m_records.front();
}

bool GridController::isFocusedLast() const
{
    return m_records.empty() || m_focusedRecord == m_records.back();
}

bool GridController::focusNext()
{
    const auto it = std::find(m_records.begin(), m_records.end(), m_focusedRecord);
    if (it == m_records.end() || it + 1 == m_records.end())
        return false;
    setFocusedRecord(*(it + 1));
    return true;
}

bool GridController::focusPrior()
{
    const auto it = std::find(m_records.begin(), m_records.end(), m_focusedRecord);
    if (it == m_records.end() || it == m_records.begin())
        return false;
    setFocusedRecord(*(it - 1));
    return true;
}

void GridController::selectRecord(int record, bool on)
{
    if (record < 0 || (m_source && record >= m_source->rowCount()))
        return;
    const bool changed = on ? !m_selected.contains(record) : m_selected.remove(record);
    if (on)
        m_selected.insert(record);
    if (changed)
        emit selectionChanged();
}

void GridController::selectRow(int row, bool on)
{
    if (row < 0 || row >= rowCount())
        return;
    const DisplayRow &r = m_rows[size_t(row)];
    if (r.record >= 0) {
        selectRecord(r.record, on);
        return;
    }
    const Group &g = m_groups[size_t(r.group)];
    for (int p = g.first; p < g.first + g.count; ++p) {
        if (on)
            m_selected.insert(m_records[size_t(p)]);
        else
            m_selected.remove(m_records[size_t(p)]);
    }
    emit selectionChanged();
}

void GridController::selectRange(int fromRow, int toRow)
{
    if (fromRow > toRow)
        std::swap(fromRow, toRow);
    fromRow = std::max(fromRow, 0);
    toRow = std::min(toRow, rowCount() - 1);
    for (int row = fromRow; row <= toRow; ++row)
        if (m_rows[size_t(row)].record >= 0)
            m_selected.insert(m_rows[size_t(row)].record);
    emit selectionChanged();
}

void GridController::selectAll()
{
    for (const int r : m_records)
        m_selected.insert(r);
    emit selectionChanged();
}

void GridController::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    emit selectionChanged();
}

void GridController::setSelectedRecords(const QSet<int> &records)
{
    if (records == m_selected)
        return;
    m_selected = records;
    emit selectionChanged();
}
