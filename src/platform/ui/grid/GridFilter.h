#pragma once
// The filter criteria of a grid view: a tree of AND and OR groups whose leaves
// compare one field with a value. Every node has an id that stays valid until
// the node is removed, so a caller can remember "its" condition and replace it
// later without touching the user's others. The text form is what the filter
// bar shows.

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class GridRowSource;

enum class FilterOperator {
    Equal,
    NotEqual,
    Less,
    LessEqual,
    Greater,
    GreaterEqual,
    Like, // "%" any text, "_" one character; letter case ignored
    NotLike,
    IsNull, // null or empty text
    IsNotNull,
};

enum class FilterBoolOperator { And, Or };

class FilterNode
{
public:
    int id() const { return m_id; }
    bool isGroup() const { return m_group; }
    FilterNode *parent() const { return m_parent; }

    // Groups.
    FilterBoolOperator boolOperator = FilterBoolOperator::And;
    bool negated = false;
    const std::vector<std::unique_ptr<FilterNode>> &children() const { return m_children; }

    // Conditions.
    QString fieldName;
    QString caption; // shown instead of the field name in the text form
    FilterOperator op = FilterOperator::Equal;
    QVariant value;
    QString displayText; // shown instead of the value in the text form

private:
    friend class FilterCriteria;
    int m_id = 0;
    bool m_group = false;
    FilterNode *m_parent = nullptr;
    std::vector<std::unique_ptr<FilterNode>> m_children;
};

class FilterCriteria
{
public:
    FilterCriteria();
    FilterCriteria(const FilterCriteria &other);
    FilterCriteria &operator=(const FilterCriteria &other);

    // The root group (AND unless changed); its id is 0.
    FilterNode &root() { return *m_root; }
    const FilterNode &root() const { return *m_root; }
    bool isEmpty() const { return m_root->children().empty(); }

    // Whether the filter applies; an inactive filter keeps its conditions.
    bool isActive() const { return m_active; }
    void setActive(bool on) { m_active = on; }

    // Adds under the group `parentId` (0: the root); the new node's id, or -1
    // when parentId names no group.
    int addCondition(int parentId, const QString &fieldName, FilterOperator op,
                     const QVariant &value, const QString &displayText = {});
    int addGroup(int parentId, FilterBoolOperator boolOperator);
    // Removes a node and everything under it; false when the id is unknown or the root.
    bool remove(int id);
    FilterNode *find(int id);
    const FilterNode *find(int id) const;
    void clear(); // removes every node under the root

    // The filter bar's text: "[Artist] like 'B%' and ([Year] >= 1970 or [Year] is blank)".
    QString text() const;

    static QString operatorText(FilterOperator op);

private:
    FilterNode *add(int parentId, std::unique_ptr<FilterNode> node);
    void copyFrom(const FilterCriteria &other);

    std::unique_ptr<FilterNode> m_root;
    int m_nextId = 1;
    bool m_active = true;
};

// A filter made ready for one row source: fields resolved, patterns compiled.
class CompiledFilter
{
public:
    CompiledFilter() = default;
    CompiledFilter(const FilterCriteria &criteria, const GridRowSource &source);
    ~CompiledFilter();
    CompiledFilter(CompiledFilter &&) noexcept;
    CompiledFilter &operator=(CompiledFilter &&) noexcept;

    // False when nothing would be filtered (inactive or empty).
    bool filters() const { return m_root != nullptr; }
    bool matches(int row) const;

    struct Node;

private:
    std::unique_ptr<Node> m_root;
    const GridRowSource *m_source = nullptr;
};

// Comparison used by filters: numbers by value, dates by time, texts without regard to
// case; null sorts first. Negative, 0 or positive.
int compareFilterValues(const QVariant &a, const QVariant &b);
