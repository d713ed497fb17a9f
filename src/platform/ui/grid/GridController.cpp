#include "platform/ui/grid/GridController.h"

#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridValues.h"

#include <QCollator>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>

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
    // Behind a pointer: the key cannot be moved, only copied, and 100,000 of them
    // are moved whenever a row is inserted.
    std::unique_ptr<QCollatorSortKey> text;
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
        p.text = std::make_unique<QCollatorSortKey>(collator().sortKey(v.toString()));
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

} // namespace

// Sort keys of one item for every source row, kept between layouts and made
// again only for rows that change. Each key also gets a rank: rows compare by
// rank alone, and equal ranks mean equal keys (the same group).
struct GridController::KeyCache {
    bool built = false;
    int field = -1;
    std::vector<QVariant> raw;       // the value as read: group captions
    std::vector<PreparedValue> keys; // after the sort key hook
    std::vector<QString> folded;     // text keys without case: the group key
    std::vector<QVariant> hooked;    // after the sort key hook, for a compare hook
    std::vector<qint64> rank;        // per row
    std::vector<int> byKey;          // rows in key order
    QHash<qint64, int> captions;     // rank -> the row whose value a group shows

    // Ranks leave room between neighbours, so a changed key mostly fits in a gap.
    static constexpr qint64 kGap = qint64(1) << 24;

    int compare(int a, int b) const
    {
        const int c = comparePrepared(keys[size_t(a)], keys[size_t(b)]);
        return c != 0 ? c : folded[size_t(a)].compare(folded[size_t(b)]);
    }
    // Of the rows with this rank, the one whose text is first in code-unit order:
    // "Beka" for {"beka", "Beka"}, whatever the sorting or filtering.
    int captionRow(qint64 r)
    {
        const auto known = captions.constFind(r);
        if (known != captions.constEnd())
            return known.value();
        auto it = std::lower_bound(byKey.begin(), byKey.end(), r,
                                   [this](int a, qint64 value) { return rank[size_t(a)] < value; });
        int best = it != byKey.end() ? *it : -1;
        for (; it != byKey.end() && rank[size_t(*it)] == r; ++it) {
            const QVariant &v = raw[size_t(*it)];
            const QVariant &b = raw[size_t(best)];
            if (v.userType() == QMetaType::QString && b.userType() == QMetaType::QString &&
                QStringView(*static_cast<const QString *>(v.constData()))
                        .compare(*static_cast<const QString *>(b.constData())) < 0)
                best = *it;
        }
        captions.insert(r, best);
        return best;
    }
    void renumber()
    {
        captions.clear();
        qint64 r = 0;
        for (size_t i = 0; i < byKey.size(); ++i) {
            if (i == 0 || compare(byKey[i - 1], byKey[i]) != 0)
                r += kGap;
            rank[size_t(byKey[i])] = r;
        }
    }
    void rankAll()
    {
        byKey.resize(keys.size());
        for (size_t i = 0; i < byKey.size(); ++i)
            byKey[i] = int(i);
        std::sort(byKey.begin(), byKey.end(), [this](int a, int b) {
            const int c = compare(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        renumber();
    }
    // Places a row whose key is new (not in byKey yet).
    void place(int row)
    {
        auto it = std::lower_bound(byKey.begin(), byKey.end(), row,
                                   [this](int a, int r) { return compare(a, r) < 0; });
        if (it != byKey.end() && compare(*it, row) == 0) {
            rank[size_t(row)] = rank[size_t(*it)];
        } else {
            const auto gap = [&] {
                const qint64 lo = it != byKey.begin() ? rank[size_t(*(it - 1))] : 0;
                const qint64 hi = it != byKey.end() ? rank[size_t(*it)] : lo + 2 * kGap;
                return std::pair(lo, hi);
            };
            auto [lo, hi] = gap();
            if (hi - lo < 2) {
                renumber();
                std::tie(lo, hi) = gap();
            }
            rank[size_t(row)] = lo + (hi - lo) / 2;
        }
        captions.remove(rank[size_t(row)]);
        byKey.insert(it, row);
    }
    // Takes a row out of byKey before its key changes.
    void unplace(int row)
    {
        const qint64 r = rank[size_t(row)];
        captions.remove(r);
        auto it = std::lower_bound(byKey.begin(), byKey.end(), r,
                                   [this](int a, qint64 value) { return rank[size_t(a)] < value; });
        for (; it != byKey.end() && rank[size_t(*it)] == r; ++it)
            if (*it == row) {
                byKey.erase(it);
                return;
            }
    }
};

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
    m_changedRecords.clear();
    if (source) {
        connect(source, &GridRowSource::reset, this, [this] {
            // Rows may have been renumbered: keep only what the key field can find again.
            m_selected.clear();
            if (m_focusedKey.isNull())
                m_focusedRecord = -1;
            m_changedRecords.clear();
            invalidateCaches();
            m_pending = true;
            requestApply();
        });
        connect(source, &GridRowSource::rowsInserted, this, &GridController::sourceRowsInserted);
        connect(source, &GridRowSource::rowsRemoved, this, &GridController::sourceRowsRemoved);
        connect(source, &GridRowSource::rowChanged, this, &GridController::sourceRowChanged);
        connect(source, &QObject::destroyed, this, [this] {
            m_records.clear();
            m_rows.clear();
            m_groups.clear();
            m_rootGroups.clear();
            m_rowOfRecord.clear();
            m_positionOfRecord.clear();
            m_knownRows = 0;
        });
    }
    invalidateCaches();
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
    m_keyCaches.clear();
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
    // Shown texts change with the field, visibility or text hook, not with widths or sorting.
    if (it.fieldName != before.fieldName || it.visible != before.visible ||
        bool(it.displayText) != bool(before.displayText) ||
        (it.displayText && it.displayText.target_type() != before.displayText.target_type()))
        invalidateSearch();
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
    for (auto &cache : m_keyCaches)
        if (cache)
            cache->built = false;
    m_pending = true;
    requestApply();
}

void GridController::setSortKeyHook(SortKeyHook hook)
{
    m_sortKeyHook = std::move(hook);
    for (auto &cache : m_keyCaches)
        if (cache)
            cache->built = false;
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
    m_foldedWords.clear();
    for (const QString &word : std::as_const(m_findWords))
        m_foldedWords.append(word.toCaseFolded());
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
    // Values may have changed behind the source's back: make every kept key anew.
    invalidateCaches();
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

void GridController::invalidateCaches()
{
    for (auto &cache : m_keyCaches)
        if (cache)
            cache->built = false;
    m_knownRows = m_source ? m_source->rowCount() : 0;
    m_searchTexts.clear();
    m_searchTexts.reserve(size_t(m_knownRows) + size_t(m_knownRows) / 8 + 64);
    m_searchTexts.resize(size_t(m_knownRows));
    m_searchValid.assign(size_t(m_knownRows), 0);
    m_keyHashValid = false;
    m_keyHash.clear();
    m_recordKeys.clear();
}

void GridController::invalidateSearch()
{
    std::fill(m_searchValid.begin(), m_searchValid.end(), 0);
}

GridController::KeyCache &GridController::keys(int item)
{
    if (m_keyCaches.size() < m_items.size())
        m_keyCaches.resize(m_items.size());
    auto &slot = m_keyCaches[size_t(item)];
    if (!slot)
        slot = std::make_unique<KeyCache>();
    KeyCache &c = *slot;
    const int field = m_fields[size_t(item)];
    const size_t n = size_t(m_knownRows);
    if (!c.built || c.field != field || c.keys.size() != n) {
        c.built = true;
        c.field = field;
        c.raw.assign(n, QVariant());
        c.keys.clear();
        c.keys.resize(n);
        c.folded.assign(n, QString());
        c.hooked.assign(m_compareHook ? n : 0, QVariant());
        c.rank.assign(n, 0);
        for (size_t row = 0; row < n; ++row)
            fillKeys(c, item, int(row));
        c.rankAll();
        // Room for rows added later, so one new row rarely moves them all.
        const size_t room = n + n / 8 + 64;
        c.raw.reserve(room);
        c.keys.reserve(room);
        c.folded.reserve(room);
        c.rank.reserve(room);
        c.byKey.reserve(room);
    }
    return c;
}

void GridController::fillKeys(KeyCache &c, int item, int row)
{
    QVariant v = c.field >= 0 && m_source ? m_source->value(row, c.field) : QVariant();
    QVariant k = v;
    if (m_sortKeyHook)
        if (auto key = m_sortKeyHook(m_items[size_t(item)], v))
            k = std::move(*key);
    PreparedValue &prepared = c.keys[size_t(row)];
    prepared = prepare(k);
    c.folded[size_t(row)] =
        prepared.kind == PreparedValue::Text ? k.toString().toCaseFolded() : QString();
    if (!c.hooked.empty())
        c.hooked[size_t(row)] = k;
    c.raw[size_t(row)] = std::move(v);
}

void GridController::prepareSortColumns()
{
    m_sortColumns.clear();
    for (const int i : groupedItems())
        m_sortColumns.push_back(
            {i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, true, nullptr});
    for (const int i : sortedItems())
        m_sortColumns.push_back(
            {i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, false, nullptr});
    for (SortColumn &col : m_sortColumns)
        col.rank = keys(col.item).rank.data();
}

bool GridController::lessRecord(int a, int b) const
{
    if (!m_compareHook) {
        for (const SortColumn &col : m_sortColumns) {
            const qint64 x = col.rank[a], y = col.rank[b];
            if (x != y)
                return col.descending ? x > y : x < y;
        }
        return a < b;
    }
    for (const SortColumn &col : m_sortColumns) {
        const KeyCache &c = *m_keyCaches[size_t(col.item)];
        std::optional<int> hooked;
        if (m_compareHook)
            hooked =
                m_compareHook(m_items[size_t(col.item)], c.hooked[size_t(a)], c.hooked[size_t(b)]);
        int r = hooked ? *hooked : comparePrepared(c.keys[size_t(a)], c.keys[size_t(b)]);
        // Values a group joins stay together even where the collation calls
        // different texts equal.
        if (r == 0 && col.group)
            r = c.folded[size_t(a)].compare(c.folded[size_t(b)]);
        if (r != 0)
            return col.descending ? r > 0 : r < 0;
    }
    // Equal rows keep the source's order: the order is total, so a record placed
    // alone lands where a full sort would put it.
    return a < b;
}

const QString &GridController::searchText(int row) const
{
    if (!m_searchValid[size_t(row)]) {
        QString text;
        for (const int i : m_searchItems) {
            text += displayText(row, i);
            text += QChar(u'\n');
        }
        m_searchTexts[size_t(row)] = text.toCaseFolded();
        m_searchValid[size_t(row)] = 1;
    }
    return m_searchTexts[size_t(row)];
}

bool GridController::findMatches(int row) const
{
    if (m_foldedWords.isEmpty())
        return true;
    const QString &text = searchText(row);
    for (const QString &word : m_foldedWords)
        if (!text.contains(word))
            return false;
    return true;
}

bool GridController::passes(int row, const CompiledFilter &compiled) const
{
    return compiled.matches(row) && findMatches(row);
}

QString GridController::keyText(int row) const
{
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    return field >= 0 ? valueToText(m_source->value(row, field)) : QString();
}

void GridController::ensureKeyHash() const
{
    if (m_keyHashValid)
        return;
    m_keyHash.clear();
    m_recordKeys.clear();
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    if (field >= 0) {
        const int n = m_source->rowCount();
        m_keyHash.reserve(n);
        m_recordKeys.resize(size_t(n));
        // From the end, so the first of equal keys wins.
        for (int row = n - 1; row >= 0; --row) {
            m_recordKeys[size_t(row)] = valueToText(m_source->value(row, field));
            m_keyHash.insert(m_recordKeys[size_t(row)], row);
        }
    }
    m_keyHashValid = true;
}

void GridController::apply()
{
    resolveFields();
    const int previousFocus = m_focusedRecord;
    const int n = m_source ? m_source->rowCount() : 0;
    if (n != m_knownRows || int(m_searchValid.size()) != n)
        invalidateCaches();
    m_changedRecords.clear();
    QList<int> searchItems;
    for (const int i : m_order) {
        const int field = m_fields[size_t(i)];
        if (m_items[size_t(i)].visible && field >= 0 && !m_source->isBlobField(field))
            searchItems.append(i);
    }
    if (searchItems != m_searchItems) {
        m_searchItems = searchItems;
        invalidateSearch();
    }
    m_records.clear();

    // Filter and find.
    if (n > 0) {
        const CompiledFilter compiled(m_filter, *m_source);
        m_records.reserve(size_t(n));
        for (int row = 0; row < n; ++row)
            if (passes(row, compiled))
                m_records.push_back(row);
    }

    // Sort: grouped items first (outermost first), then the sorted ones, by keys
    // kept per record.
    prepareSortColumns();
    if (!m_sortColumns.empty() && m_records.size() > 1) {
        if (!m_compareHook && m_sortColumns.size() <= 3) {
            // The ranks copied next to each record: the sort then reads memory in order.
            struct Entry {
                qint64 k[3];
                int record;
            };
            std::vector<Entry> entries(m_records.size());
            for (size_t p = 0; p < m_records.size(); ++p) {
                Entry &e = entries[p];
                e.record = m_records[p];
                for (size_t col = 0; col < 3; ++col) {
                    if (col >= m_sortColumns.size()) {
                        e.k[col] = 0;
                        continue;
                    }
                    const qint64 r = m_sortColumns[col].rank[e.record];
                    e.k[col] = m_sortColumns[col].descending ? -r : r;
                }
            }
            std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
                if (a.k[0] != b.k[0])
                    return a.k[0] < b.k[0];
                if (a.k[1] != b.k[1])
                    return a.k[1] < b.k[1];
                if (a.k[2] != b.k[2])
                    return a.k[2] < b.k[2];
                return a.record < b.record;
            });
            for (size_t p = 0; p < entries.size(); ++p)
                m_records[p] = entries[p].record;
        } else {
            std::sort(m_records.begin(), m_records.end(),
                      [this](int a, int b) { return lessRecord(a, b); });
        }
    }

    buildGroups();
    buildRows();
    restoreFocus();
    emit layoutChanged();
    if (m_focusedRecord != previousFocus)
        emit focusChanged(previousFocus, m_focusedRecord);
}

void GridController::buildGroups()
{
    m_groups.clear();
    m_rootGroups.clear();
    int levels = 0;
    while (levels < int(m_sortColumns.size()) && m_sortColumns[size_t(levels)].group)
        ++levels;
    if (levels == 0)
        return;
    // Groups are runs of records whose values are equal without regard to case. The
    // caption and the key of the expand state come from the values, not from which
    // record happens to come first.
    const std::function<void(int, int, int, int, const QString &)> build =
        [&](int level, int lo, int hi, int parent, const QString &parentKey) {
            KeyCache &c = *m_keyCaches[size_t(m_sortColumns[size_t(level)].item)];
            const qint64 *rank = c.rank.data();
            int start = lo;
            while (start < hi) {
                const int first = m_records[size_t(start)];
                const qint64 r = rank[first];
                int end = start + 1;
                while (end < hi && rank[m_records[size_t(end)]] == r)
                    ++end;
                Group g;
                g.level = level;
                g.item = m_sortColumns[size_t(level)].item;
                g.captionRecord = c.captionRow(r);
                g.value = c.raw[size_t(g.captionRecord)];
                g.first = start;
                g.count = end - start;
                g.parent = parent;
                g.key = parentKey + QChar(0x1f) + QString::number(level) + u':' +
                        (c.keys[size_t(first)].kind == PreparedValue::Text ? c.folded[size_t(first)]
                                                                           : valueToText(g.value));
                g.expanded = m_expanded.value(g.key, false);
                const int index = int(m_groups.size());
                m_groups.push_back(std::move(g));
                if (parent >= 0)
                    m_groups[size_t(parent)].children.push_back(index);
                else
                    m_rootGroups.push_back(index);
                if (level + 1 < levels) {
                    const QString path = m_groups[size_t(index)].key;
                    build(level + 1, start, end, index, path);
                }
                start = end;
            }
        };
    build(0, 0, int(m_records.size()), -1, QString());
}

void GridController::buildRows()
{
    buildRowsInto(m_rows, m_rowOfRecord);
    m_positionOfRecord.assign(m_rowOfRecord.size(), -1);
    for (size_t p = 0; p < m_records.size(); ++p)
        m_positionOfRecord[size_t(m_records[p])] = int(p);
}

void GridController::buildRowsInto(std::vector<DisplayRow> &rows,
                                   std::vector<int> &rowOfRecord) const
{
    rows.clear();
    const int n = m_source ? m_source->rowCount() : 0;
    rowOfRecord.assign(size_t(n), -1);
    int dataLevel = 0;
    while (dataLevel < int(m_sortColumns.size()) && m_sortColumns[size_t(dataLevel)].group)
        ++dataLevel;
    const auto addRecords = [&](int first, int count) {
        for (int p = first; p < first + count; ++p) {
            const int record = m_records[size_t(p)];
            rowOfRecord[size_t(record)] = int(rows.size());
            rows.push_back({-1, record, dataLevel});
        }
    };
    rows.reserve(m_records.size() + m_groups.size());
    if (m_groups.empty()) {
        addRecords(0, int(m_records.size()));
        return;
    }
    const std::function<void(int)> addGroup = [&](int index) {
        const Group &g = m_groups[size_t(index)];
        rows.push_back({index, -1, g.level});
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
    if (positionOfRecord(record) < 0)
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

int GridController::positionOfRecord(int record) const
{
    return record >= 0 && record < int(m_positionOfRecord.size())
               ? m_positionOfRecord[size_t(record)]
               : -1;
}

void GridController::sourceRowsInserted(int first, int count)
{
    if (!m_source || count <= 0)
        return;
    const int n = m_source->rowCount();
    if (m_pending || m_knownRows + count != n || first < 0 || first > m_knownRows) {
        // Settings are waiting to be applied, or the source skipped a step: lay out anew.
        invalidateCaches();
        m_pending = false;
        apply();
        return;
    }
    std::vector<Group> oldGroups = std::move(m_groups);
    std::vector<DisplayRow> oldRows = std::move(m_rows);
    m_groups.clear();
    m_rows.clear();
    const auto shift = [first, count](int &r) {
        if (r >= first)
            r += count;
    };
    for (int &r : m_records)
        shift(r);
    for (DisplayRow &row : oldRows)
        if (row.record >= 0)
            shift(row.record);
    QSet<int> selected;
    for (int r : std::as_const(m_selected)) {
        shift(r);
        selected.insert(r);
    }
    m_selected = selected;
    shift(m_focusedRecord);
    for (int &r : m_changedRecords)
        shift(r);
    m_knownRows = n;
    for (auto &slot : m_keyCaches) {
        if (!slot || !slot->built)
            continue;
        KeyCache &c = *slot;
        c.raw.insert(c.raw.begin() + first, size_t(count), QVariant());
        std::vector<PreparedValue> added(static_cast<size_t>(count));
        c.keys.insert(c.keys.begin() + first, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
        c.folded.insert(c.folded.begin() + first, size_t(count), QString());
        c.rank.insert(c.rank.begin() + first, size_t(count), 0);
        if (!c.hooked.empty())
            c.hooked.insert(c.hooked.begin() + first, size_t(count), QVariant());
        for (int &r : c.byKey)
            shift(r);
        for (auto it = c.captions.begin(); it != c.captions.end(); ++it)
            shift(it.value());
        const int item = int(&slot - m_keyCaches.data());
        for (int row = first; row < first + count; ++row) {
            fillKeys(c, item, row);
            c.place(row);
        }
    }
    m_searchTexts.insert(m_searchTexts.begin() + first, size_t(count), QString());
    m_searchValid.insert(m_searchValid.begin() + first, size_t(count), 0);
    if (m_keyHashValid) {
        if (first < n - count) // rows after the new ones move down; an append moves none
            for (auto it = m_keyHash.begin(); it != m_keyHash.end(); ++it)
                shift(it.value());
        m_recordKeys.insert(m_recordKeys.begin() + first, size_t(count), QString());
        for (int row = first; row < first + count; ++row) {
            const QString key = keyText(row);
            m_recordKeys[size_t(row)] = key;
            if (!m_keyHash.contains(key))
                m_keyHash.insert(key, row);
        }
    }
    emit recordsRenumbered(first, count);
    std::vector<int> changed = std::move(m_changedRecords);
    m_changedRecords.clear();
    for (int row = first; row < first + count; ++row)
        changed.push_back(row);
    relayoutIncrementally(std::move(oldGroups), std::move(oldRows), changed);
}

void GridController::sourceRowsRemoved(int first, int count)
{
    if (!m_source || count <= 0)
        return;
    const int n = m_source->rowCount();
    if (m_pending || m_knownRows - count != n || first < 0 || first + count > m_knownRows) {
        invalidateCaches();
        m_pending = false;
        apply();
        return;
    }
    const int last = first + count; // one past
    std::vector<Group> oldGroups = std::move(m_groups);
    std::vector<DisplayRow> oldRows = std::move(m_rows);
    m_groups.clear();
    m_rows.clear();
    // Removed records: -2, the rest renumbered.
    const auto shift = [first, last, count](int &r) {
        if (r >= last)
            r -= count;
        else if (r >= first)
            r = -2;
    };
    int focusPosition = positionOfRecord(m_focusedRecord);
    for (DisplayRow &row : oldRows)
        if (row.record >= 0)
            shift(row.record);
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](int r) { return r >= first && r < last; }),
                    m_records.end());
    for (int &r : m_records)
        shift(r);
    QSet<int> selected;
    for (int r : std::as_const(m_selected)) {
        shift(r);
        if (r >= 0)
            selected.insert(r);
    }
    const bool selectionChangedNow = selected.size() != m_selected.size();
    m_selected = selected;
    shift(m_focusedRecord);
    if (m_focusedRecord == -2) {
        // The focused record went: its neighbour in view order takes the focus.
        focusPosition = std::min(focusPosition, int(m_records.size()) - 1);
        m_focusedRecord = focusPosition >= 0 ? m_records[size_t(focusPosition)] : -1;
    }
    std::vector<int> changed;
    for (int r : m_changedRecords) {
        shift(r);
        if (r >= 0)
            changed.push_back(r);
    }
    m_changedRecords.clear();
    m_knownRows = n;
    for (auto &slot : m_keyCaches) {
        if (!slot || !slot->built)
            continue;
        KeyCache &c = *slot;
        c.raw.erase(c.raw.begin() + first, c.raw.begin() + last);
        c.keys.erase(c.keys.begin() + first, c.keys.begin() + last);
        c.folded.erase(c.folded.begin() + first, c.folded.begin() + last);
        c.rank.erase(c.rank.begin() + first, c.rank.begin() + last);
        c.byKey.erase(std::remove_if(c.byKey.begin(), c.byKey.end(),
                                     [&](int r) { return r >= first && r < last; }),
                      c.byKey.end());
        for (int &r : c.byKey)
            shift(r);
        // Captions are kept by row: renumbered, or made again where their row went.
        for (auto it = c.captions.begin(); it != c.captions.end();) {
            shift(it.value());
            if (it.value() < 0)
                it = c.captions.erase(it);
            else
                ++it;
        }
        if (!c.hooked.empty())
            c.hooked.erase(c.hooked.begin() + first, c.hooked.begin() + last);
    }
    m_searchTexts.erase(m_searchTexts.begin() + first, m_searchTexts.begin() + last);
    m_searchValid.erase(m_searchValid.begin() + first, m_searchValid.begin() + last);
    if (m_keyHashValid) {
        for (auto it = m_keyHash.begin(); it != m_keyHash.end();) {
            shift(it.value());
            if (it.value() < 0)
                it = m_keyHash.erase(it);
            else
                ++it;
        }
        m_recordKeys.erase(m_recordKeys.begin() + first, m_recordKeys.begin() + last);
    }
    emit recordsRenumbered(first, -count);
    relayoutIncrementally(std::move(oldGroups), std::move(oldRows), changed);
    if (selectionChangedNow)
        emit selectionChanged();
}

void GridController::sourceRowChanged(int row)
{
    emit recordChanged(row);
    m_changedRecords.push_back(row);
    // Laid out again once control returns to the event loop: an edit changes a row
    // several times (each field, then the post), and a source may still be between
    // states while it reports the change.
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, &GridController::processChanged, Qt::QueuedConnection);
}

void GridController::processChanged()
{
    m_applyQueued = false;
    if (m_changedRecords.empty() || !m_source)
        return;
    std::vector<int> changed = std::move(m_changedRecords);
    m_changedRecords.clear();
    if (m_knownRows != m_source->rowCount()) {
        invalidateCaches();
        m_pending = true;
        requestApply();
        return;
    }
    // The records' keys, search texts and key-field entries are made again; nothing else.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](int r) { return r < 0 || r >= m_knownRows; }),
                  changed.end());
    for (const int r : changed) {
        for (auto &slot : m_keyCaches)
            if (slot && slot->built) {
                slot->unplace(r);
                fillKeys(*slot, int(&slot - m_keyCaches.data()), r);
                slot->place(r);
            }
        m_searchValid[size_t(r)] = 0;
    }
    if (m_keyHashValid) {
        for (const int r : changed) {
            const QString key = keyText(r);
            QString &old = m_recordKeys[size_t(r)];
            if (key == old)
                continue;
            if (m_keyHash.value(old, -1) == r)
                m_keyHash.remove(old);
            old = key;
            if (!m_keyHash.contains(key))
                m_keyHash.insert(key, r);
        }
    }
    if (m_pending || m_updateDepth > 0) {
        m_pending = true;
        requestApply();
        return;
    }
    relayoutIncrementally(std::move(m_groups), std::move(m_rows), changed);
}

void GridController::relayoutIncrementally(std::vector<Group> oldGroups,
                                           std::vector<DisplayRow> oldRows,
                                           const std::vector<int> &changed)
{
    const int n = m_knownRows;
    const int previousFocus = m_focusedRecord;
    const int focusPosition =
        int(std::find(m_records.begin(), m_records.end(), m_focusedRecord) - m_records.begin());
    std::vector<char> mark(size_t(n), 0);
    for (const int r : changed)
        if (r >= 0 && r < n)
            mark[size_t(r)] = 1;

    // Records: take the changed ones out and put back those that pass, each where a
    // full sort would put it.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](int r) { return mark[size_t(r)] != 0; }),
                    m_records.end());
    resolveFields();
    prepareSortColumns();
    const CompiledFilter compiled(m_filter, *m_source);
    const auto less = [this](int a, int b) { return lessRecord(a, b); };
    for (const int r : changed) {
        if (r < 0 || r >= n || mark[size_t(r)] != 1)
            continue;
        mark[size_t(r)] = 2;
        if (!passes(r, compiled))
            continue;
        m_records.insert(std::lower_bound(m_records.begin(), m_records.end(), r, less), r);
    }
    buildGroups();
    std::vector<DisplayRow> newRows;
    std::vector<int> newRowOfRecord;
    buildRowsInto(newRows, newRowOfRecord);

    // Old groups by their key in the new layout; groups that went stay as ghosts at
    // the end while their rows are being removed.
    const int groupCount = int(m_groups.size());
    QHash<QString, int> byKey;
    byKey.reserve(groupCount);
    for (int g = 0; g < groupCount; ++g)
        byKey.insert(m_groups[size_t(g)].key, g);
    std::vector<int> oldToNew(oldGroups.size(), -1);
    std::vector<char> groupExisted(size_t(groupCount), 0);
    std::vector<int> groupCaptionChanged;
    for (size_t g = 0; g < oldGroups.size(); ++g) {
        const int to = byKey.value(oldGroups[g].key, -1);
        if (to >= 0) {
            oldToNew[g] = to;
            groupExisted[size_t(to)] = 1;
            const Group &now = m_groups[size_t(to)];
            if (now.count != oldGroups[g].count || now.value != oldGroups[g].value)
                groupCaptionChanged.push_back(to);
        } else {
            oldToNew[g] = groupCount + int(g);
        }
    }
    std::vector<char> oldShown(size_t(n), 0);
    for (DisplayRow &row : oldRows) {
        if (row.group >= 0)
            row.group = oldToNew[size_t(row.group)];
        else if (row.record >= 0)
            oldShown[size_t(row.record)] = 1;
    }
    for (size_t g = 0; g < oldGroups.size(); ++g)
        if (oldToNew[g] >= groupCount) {
            oldGroups[g].children.clear();
            m_groups.resize(size_t(oldToNew[g]) + 1);
            m_groups[size_t(oldToNew[g])] = oldGroups[g];
        }
    const auto sameRows = [](const std::vector<DisplayRow> &a, const std::vector<DisplayRow> &b) {
        return a.size() == b.size() &&
               std::equal(
                   a.begin(), a.end(), b.begin(), [](const DisplayRow &x, const DisplayRow &y) {
                       return x.group == y.group && x.record == y.record && x.level == y.level;
                   });
    };

    std::vector<int> changedRows;
    if (sameRows(oldRows, newRows)) {
        // Nothing moved: the changed records' rows are only drawn again.
        m_groups.resize(size_t(groupCount));
        m_rows.swap(newRows);
        for (const int r : changed)
            if (r >= 0 && r < n && newRowOfRecord[size_t(r)] >= 0)
                changedRows.push_back(newRowOfRecord[size_t(r)]);
    } else {
        m_rows.swap(oldRows);
        // Removals, from the bottom, in runs.
        const auto goes = [&](const DisplayRow &row) {
            if (row.group >= 0)
                return row.group >= groupCount;
            return row.record < 0 || mark[size_t(row.record)] != 0 ||
                   newRowOfRecord[size_t(row.record)] < 0;
        };
        for (int i = int(m_rows.size()) - 1; i >= 0;) {
            if (!goes(m_rows[size_t(i)])) {
                --i;
                continue;
            }
            int from = i;
            while (from > 0 && goes(m_rows[size_t(from - 1)]))
                --from;
            emit rowsAboutToBeRemoved(from, i);
            m_rows.erase(m_rows.begin() + from, m_rows.begin() + i + 1);
            emit rowsRemoved(from, i);
            i = from - 1;
        }
        m_groups.resize(size_t(groupCount));
        // Insertions, from the top, in runs.
        const auto comes = [&](const DisplayRow &row) {
            if (row.group >= 0)
                return !groupExisted[size_t(row.group)];
            return mark[size_t(row.record)] != 0 || !oldShown[size_t(row.record)];
        };
        for (int j = 0; j < int(newRows.size());) {
            if (!comes(newRows[size_t(j)])) {
                ++j;
                continue;
            }
            int to = j;
            while (to + 1 < int(newRows.size()) && comes(newRows[size_t(to + 1)]))
                ++to;
            if (j > int(m_rows.size()))
                break; // cannot happen when the order argument holds; checked below
            emit rowsAboutToBeInserted(j, to);
            m_rows.insert(m_rows.begin() + j, newRows.begin() + j, newRows.begin() + to + 1);
            emit rowsInserted(j, to);
            j = to + 1;
        }
        if (!sameRows(m_rows, newRows)) {
            // Unchanged records keep their order, so this is a fault: show the truth.
            m_rows.swap(newRows);
            m_rowOfRecord.swap(newRowOfRecord);
            buildRows();
            restoreFocus();
            emit layoutChanged();
            if (m_focusedRecord != previousFocus)
                emit focusChanged(previousFocus, m_focusedRecord);
            return;
        }
    }
    m_rowOfRecord.swap(newRowOfRecord);
    m_positionOfRecord.assign(size_t(n), -1);
    for (size_t p = 0; p < m_records.size(); ++p)
        m_positionOfRecord[size_t(m_records[p])] = int(p);
    for (const int g : groupCaptionChanged)
        for (int row = 0; row < int(m_rows.size()); ++row)
            if (m_rows[size_t(row)].group == g) {
                changedRows.push_back(row);
                break;
            }
    std::sort(changedRows.begin(), changedRows.end());
    for (const int row : changedRows)
        emit rowsChanged(row, row);

    if (m_focusedRecord >= 0 && positionOfRecord(m_focusedRecord) < 0) {
        // Filtered out now: the focus goes to the record that took its place.
        m_focusedRecord =
            m_records.empty()
                ? -1
                : m_records[size_t(std::min(focusPosition, int(m_records.size()) - 1))];
    }
    const int keyField = m_source->fieldIndex(m_keyField);
    m_focusedKey = m_focusedRecord >= 0 && keyField >= 0
                       ? m_source->value(m_focusedRecord, keyField)
                       : QVariant();
    emit rowsUpdated();
    if (m_focusedRecord != previousFocus)
        emit focusChanged(previousFocus, m_focusedRecord);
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
    if (!m_source || isNull(key) || m_keyField.isEmpty())
        return -1;
    ensureKeyHash();
    const int row = m_keyHash.value(valueToText(key), -1);
    return row < m_source->rowCount() ? row : -1;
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
    // An empty value shows nothing: no "0" or currency symbol from the hook.
    if (text.isEmpty())
        return text;
    const GridItem &it = m_items[size_t(item)];
    return it.displayText ? it.displayText(record, text) : text;
}

QString GridController::groupText(int group) const
{
    if (group < 0 || group >= int(m_groups.size()))
        return {};
    const Group &g = m_groups[size_t(group)];
    const GridItem &it = m_items[size_t(g.item)];
    const QString text = valueToText(g.value);
    const QString value =
        it.displayText && !text.isEmpty() ? it.displayText(g.captionRecord, text) : text;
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
        const int pos = positionOfRecord(record);
        if (pos < 0)
            return;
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
    const int pos = positionOfRecord(m_focusedRecord);
    if (pos < 0 || pos + 1 >= recordCount())
        return false;
    setFocusedRecord(m_records[size_t(pos + 1)]);
    return true;
}

bool GridController::focusPrior()
{
    const int pos = positionOfRecord(m_focusedRecord);
    if (pos <= 0)
        return false;
    setFocusedRecord(m_records[size_t(pos - 1)]);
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
