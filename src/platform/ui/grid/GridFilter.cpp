#include "platform/ui/grid/GridFilter.h"

#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridValues.h"

#include <QDateTime>
#include <QRegularExpression>

#include <array>

namespace {

bool isBlank(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    return v.typeId() == QMetaType::QString && v.toString().isEmpty();
}

bool isDateType(int type)
{
    return type == QMetaType::QDate || type == QMetaType::QDateTime;
}

QDateTime toDateTime(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    const QString text = v.toString().trimmed();
    QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!dt.isValid())
        dt = QDate::fromString(text, Qt::ISODate).startOfDay();
    return dt;
}

QRegularExpression likeExpression(QStringView pattern)
{
    QString re;
    re.reserve(pattern.size() * 2 + 4);
    re += u"\\A(?:";
    for (const QChar c : pattern) {
        if (c == u'%')
            re += u".*";
        else if (c == u'_')
            re += u'.';
        else
            re += QRegularExpression::escape(QString(c));
    }
    re += u")\\z";
    return QRegularExpression(re, QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::DotMatchesEverythingOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
}

QString quoted(const QString &text)
{
    QString t = text;
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

QString valueText(const FilterNode &node)
{
    if (!node.displayText.isEmpty())
        return quoted(node.displayText);
    const QVariant &v = node.value;
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (grid::isNumberType(v.typeId()))
        return v.toString();
    if (v.typeId() == QMetaType::QDate)
        return quoted(v.toDate().toString(Qt::ISODate));
    if (v.typeId() == QMetaType::QDateTime)
        return quoted(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return quoted(v.toString());
}

QString nodeText(const FilterNode &node, bool top)
{
    if (!node.isGroup()) {
        const QString field =
            u'[' + (node.caption.isEmpty() ? node.fieldName : node.caption) + u']';
        if (node.op == FilterOperator::IsNull || node.op == FilterOperator::IsNotNull)
            return field + u' ' + FilterCriteria::operatorText(node.op);
        return field + u' ' + FilterCriteria::operatorText(node.op) + u' ' + valueText(node);
    }
    QStringList parts;
    for (const auto &child : node.children()) {
        const QString t = nodeText(*child, false);
        if (!t.isEmpty())
            parts << t;
    }
    if (parts.isEmpty())
        return {};
    const QString joiner = node.boolOperator == FilterBoolOperator::And ? QStringLiteral(" and ")
                                                                        : QStringLiteral(" or ");
    QString text = parts.join(joiner);
    if (node.negated)
        return QStringLiteral("not (") + text + u')';
    if (!top && parts.size() > 1)
        return u'(' + text + u')';
    return text;
}

} // namespace

int compareFilterValues(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull ? 0 : (aNull ? -1 : 1);
    const int ta = a.typeId();
    const int tb = b.typeId();
    if (grid::isNumberType(ta) || grid::isNumberType(tb)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA);
        const double y = b.toDouble(&okB);
        if (okA && okB)
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isDateType(ta) || isDateType(tb)) {
        const QDateTime x = toDateTime(a);
        const QDateTime y = toDateTime(b);
        if (x.isValid() && y.isValid())
            return x < y ? -1 : (x > y ? 1 : 0);
    }
    return a.toString().compare(b.toString(), Qt::CaseInsensitive);
}

QString FilterCriteria::operatorText(FilterOperator op)
{
    // In the order of the enumeration.
    static constexpr std::array kTexts{"=",  "<>",   "<",        "<=",       ">",
                                       ">=", "like", "not like", "is blank", "is not blank"};
    static_assert(kTexts.size() == size_t(FilterOperator::IsNotNull) + 1);
    const auto index = size_t(op);
    return index < kTexts.size() ? QString::fromLatin1(kTexts[index]) : QString();
}

FilterCriteria::FilterCriteria() : m_root(std::make_unique<FilterNode>())
{
    m_root->m_group = true;
}

FilterCriteria::FilterCriteria(const FilterCriteria &other) : FilterCriteria()
{
    copyFrom(other);
}

FilterCriteria &FilterCriteria::operator=(const FilterCriteria &other)
{
    if (this != &other) {
        m_root = std::make_unique<FilterNode>();
        m_root->m_group = true;
        copyFrom(other);
    }
    return *this;
}

void FilterCriteria::copyFrom(const FilterCriteria &other)
{
    // Ids are kept, so what a caller remembered names the same node in the copy.
    const std::function<void(const FilterNode &, FilterNode &)> copy =
        [&copy](const FilterNode &from, FilterNode &to) {
            to.boolOperator = from.boolOperator;
            to.negated = from.negated;
            to.fieldName = from.fieldName;
            to.caption = from.caption;
            to.op = from.op;
            to.value = from.value;
            to.displayText = from.displayText;
            to.m_id = from.m_id;
            to.m_group = from.m_group;
            for (const auto &child : from.m_children) {
                auto node = std::make_unique<FilterNode>();
                node->m_parent = &to;
                copy(*child, *node);
                to.m_children.push_back(std::move(node));
            }
        };
    copy(*other.m_root, *m_root);
    m_nextId = other.m_nextId;
    m_active = other.m_active;
}

FilterNode *FilterCriteria::add(int parentId, std::unique_ptr<FilterNode> node)
{
    FilterNode *parent = find(parentId);
    if (!parent || !parent->isGroup())
        return nullptr;
    node->m_id = m_nextId++;
    node->m_parent = parent;
    parent->m_children.push_back(std::move(node));
    return parent->m_children.back().get();
}

int FilterCriteria::addCondition(int parentId, const QString &fieldName, FilterOperator op,
                                 const QVariant &value, const QString &displayText)
{
    auto node = std::make_unique<FilterNode>();
    node->fieldName = fieldName;
    node->op = op;
    node->value = value;
    node->displayText = displayText;
    const FilterNode *added = add(parentId, std::move(node));
    return added ? added->id() : -1;
}

int FilterCriteria::addGroup(int parentId, FilterBoolOperator boolOperator)
{
    auto node = std::make_unique<FilterNode>();
    node->m_group = true;
    node->boolOperator = boolOperator;
    const FilterNode *added = add(parentId, std::move(node));
    return added ? added->id() : -1;
}

bool FilterCriteria::remove(int id)
{
    FilterNode *node = find(id);
    if (!node || node == m_root.get())
        return false;
    auto &siblings = node->m_parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (it->get() == node) {
            siblings.erase(it);
            return true;
        }
    }
    return false;
}

FilterNode *FilterCriteria::find(int id)
{
    return const_cast<FilterNode *>(std::as_const(*this).find(id));
}

const FilterNode *FilterCriteria::find(int id) const
{
    std::vector<const FilterNode *> stack{m_root.get()};
    while (!stack.empty()) {
        const FilterNode *node = stack.back();
        stack.pop_back();
        if (node->id() == id)
            return node;
        for (const auto &child : node->children())
            stack.push_back(child.get());
    }
    return nullptr;
}

void FilterCriteria::clear()
{
    m_root->m_children.clear();
}

QString FilterCriteria::text() const
{
    return nodeText(*m_root, true);
}

// Compiled form: resolved field and a matcher chosen by the shape of the pattern.
struct CompiledFilter::Node {
    enum class Like { None, Exact, Prefix, Suffix, Contains, Pattern };
    bool group = false;
    FilterBoolOperator boolOperator = FilterBoolOperator::And;
    bool negated = false;
    std::vector<std::unique_ptr<Node>> children;

    int field = -1;
    FilterOperator op = FilterOperator::Equal;
    QVariant value;
    Like like = Like::None;
    QString needle;
    QRegularExpression expression;

    bool matches(const GridRowSource &source, int row) const
    {
        if (group) {
            bool result = boolOperator == FilterBoolOperator::And;
            for (const auto &child : children) {
                const bool m = child->matches(source, row);
                if (boolOperator == FilterBoolOperator::And && !m) {
                    result = false;
                    break;
                }
                if (boolOperator == FilterBoolOperator::Or && m) {
                    result = true;
                    break;
                }
            }
            return negated ? !result : result;
        }
        const QVariant v = field >= 0 ? source.value(row, field) : QVariant();
        switch (op) {
        case FilterOperator::IsNull:
            return isBlank(v);
        case FilterOperator::IsNotNull:
            return !isBlank(v);
        case FilterOperator::Like:
        case FilterOperator::NotLike: {
            const bool m = !isBlank(v) && likeMatch(v.toString());
            return op == FilterOperator::Like ? m : !m;
        }
        default:
            break;
        }
        if (isBlank(v) || isBlank(value))
            // A comparison with a blank is true only for "equal" between two blanks.
            return op == FilterOperator::Equal
                       ? isBlank(v) && isBlank(value)
                       : (op == FilterOperator::NotEqual && isBlank(v) != isBlank(value));
        const int c = compareFilterValues(v, value);
        switch (op) {
        case FilterOperator::Equal:
            return c == 0;
        case FilterOperator::NotEqual:
            return c != 0;
        case FilterOperator::Less:
            return c < 0;
        case FilterOperator::LessEqual:
            return c <= 0;
        case FilterOperator::Greater:
            return c > 0;
        case FilterOperator::GreaterEqual:
            return c >= 0;
        default:
            return false;
        }
    }

    bool likeMatch(const QString &text) const
    {
        switch (like) {
        case Like::Exact:
            return text.compare(needle, Qt::CaseInsensitive) == 0;
        case Like::Prefix:
            return text.startsWith(needle, Qt::CaseInsensitive);
        case Like::Suffix:
            return text.endsWith(needle, Qt::CaseInsensitive);
        case Like::Contains:
            return text.contains(needle, Qt::CaseInsensitive);
        case Like::Pattern:
            return expression.match(text).hasMatch();
        case Like::None:
            break;
        }
        return false;
    }
};

namespace {

std::unique_ptr<CompiledFilter::Node> compileNode(const FilterNode &from,
                                                  const GridRowSource &source)
{
    auto node = std::make_unique<CompiledFilter::Node>();
    if (from.isGroup()) {
        node->group = true;
        node->boolOperator = from.boolOperator;
        node->negated = from.negated;
        for (const auto &child : from.children())
            node->children.push_back(compileNode(*child, source));
        return node;
    }
    using Like = CompiledFilter::Node::Like;
    node->field = source.fieldIndex(from.fieldName);
    node->op = from.op;
    node->value = from.value;
    if (from.op == FilterOperator::Like || from.op == FilterOperator::NotLike) {
        const QString pattern = from.value.toString();
        const QString inner = pattern.mid(1, pattern.size() - 2);
        const auto plain = [](QStringView t) { return !t.contains(u'%') && !t.contains(u'_'); };
        if (plain(pattern)) {
            node->like = Like::Exact;
            node->needle = pattern;
        } else if (pattern.size() >= 2 && pattern.startsWith(u'%') && pattern.endsWith(u'%') &&
                   plain(inner)) {
            node->like = Like::Contains;
            node->needle = inner;
        } else if (pattern.endsWith(u'%') && plain(QStringView(pattern).chopped(1))) {
            node->like = Like::Prefix;
            node->needle = pattern.chopped(1);
        } else if (pattern.startsWith(u'%') && plain(QStringView(pattern).mid(1))) {
            node->like = Like::Suffix;
            node->needle = pattern.mid(1);
        } else {
            node->like = Like::Pattern;
            node->expression = likeExpression(pattern);
        }
    }
    return node;
}

} // namespace

CompiledFilter::CompiledFilter(const FilterCriteria &criteria, const GridRowSource &source)
    : m_source(&source)
{
    if (criteria.isActive() && !criteria.isEmpty())
        m_root = compileNode(criteria.root(), source);
}

CompiledFilter::~CompiledFilter() = default;
CompiledFilter::CompiledFilter(CompiledFilter &&) noexcept = default;
CompiledFilter &CompiledFilter::operator=(CompiledFilter &&) noexcept = default;

bool CompiledFilter::matches(int row) const
{
    return !m_root || m_root->matches(*m_source, row);
}
