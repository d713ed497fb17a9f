/*
 * Edits a private copy of the controller's filter criteria. Each tree entry carries the id of one
 * criteria node under Qt::UserRole, and the selection is turned back into a node by looking that
 * id up in m_criteria, so no node pointer is kept between calls. Adding and removing change the
 * copy and rebuild the tree, while the editors write into the selected node and refresh its entry
 * alone. The controller's filter stays untouched until apply() copies the criteria back, which OK
 * does before closing.
 */
#include "platform/ui/grid/GridFilterBuilder.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridStrings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The operator box lists these in this order and keeps the enum value as item data. Loading and
// storing go by that data, so the order can change freely, but an operator missing here would
// leave the box with no selection.
constexpr FilterOperator kOperators[] = {
    FilterOperator::Equal,     FilterOperator::NotEqual, FilterOperator::Less,
    FilterOperator::LessEqual, FilterOperator::Greater,  FilterOperator::GreaterEqual,
    FilterOperator::Like,      FilterOperator::NotLike,  FilterOperator::IsNull,
    FilterOperator::IsNotNull,
};

// Group editor entries: AND, OR, NOT AND, NOT OR.
int groupChoice(const FilterNode &n)
{
    // OR adds 1 and negation adds 2, so NOT OR gives 3. The result is an index into m_group, whose
    // texts must keep this order, and storeEditors() unpacks it again.
    return (n.boolOperator == FilterBoolOperator::Or ? 1 : 0) + (n.negated ? 2 : 0);
}

} // namespace

GridFilterBuilder::GridFilterBuilder(GridController *controller, int item, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_criteria(controller->filter()),
      m_tree(new QTreeWidget(this)), m_conditionEditors(new QWidget(this)),
      m_field(new QComboBox(this)), m_operator(new QComboBox(this)), m_value(new QLineEdit(this)),
      m_group(new QComboBox(this))
{
    const GridStrings &s = gridStrings();
    setWindowTitle(s.filterBuilderTitle);
    resize(560, 420);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);

    // Fields appear in the view's item order, with the field name as item data. Items that are not
    // offered or not bound to a field are left out.
    for (const int index : controller->itemOrder()) {
        const GridItem &it = controller->item(index);
        if (!it.offered || it.fieldName.isEmpty())
            continue;
        m_field->addItem(it.caption.isEmpty() ? it.fieldName : it.caption, it.fieldName);
    }
    // An index outside the items, such as the default -1, falls back to the first listed field.
    // With no field listed, m_firstField stays empty.
    if (item >= 0 && item < controller->itemCount())
        m_firstField = controller->item(item).fieldName;
    else if (m_field->count() > 0)
        m_firstField = m_field->itemData(0).toString();
    for (const FilterOperator op : kOperators)
        m_operator->addItem(FilterCriteria::operatorText(op), int(op));
    // These texts also label the group entries in the tree, so they must be in place before the
    // first rebuild().
    m_group->addItems(
        {s.andGroup, s.orGroup, s.notGroup + u' ' + s.andGroup, s.notGroup + u' ' + s.orGroup});

    auto *editors = new QFormLayout(m_conditionEditors);
    editors->setContentsMargins(0, 0, 0, 0);
    editors->addRow(s.field, m_field);
    editors->addRow(s.operation, m_operator);
    editors->addRow(s.value, m_value);

    auto *add = new QPushButton(s.addCondition, this);
    auto *addGroupButton = new QPushButton(s.addGroup, this);
    auto *removeButton = new QPushButton(s.remove, this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(addGroupButton);
    buttons->addWidget(removeButton);
    buttons->addStretch();

    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_group);
    layout->addWidget(m_conditionEditors);
    layout->addWidget(box);

    // The signals are connected only after the boxes are filled: the first item added to an empty
    // combo box changes its current index, which would run storeEditors() too early.
    connect(add, &QPushButton::clicked, this, [this] { addCondition(); });
    connect(addGroupButton, &QPushButton::clicked, this, [this] { addGroup(); });
    connect(removeButton, &QPushButton::clicked, this, &GridFilterBuilder::removeSelected);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { loadEditors(); });
    connect(m_field, &QComboBox::currentIndexChanged, this, [this] { storeEditors(); });
    connect(m_operator, &QComboBox::currentIndexChanged, this, [this] { storeEditors(); });
    connect(m_group, &QComboBox::currentIndexChanged, this, [this] { storeEditors(); });
    // textEdited reports typing only, not the setText() call in loadEditors().
    connect(m_value, &QLineEdit::textEdited, this, [this] { storeEditors(); });
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    rebuild(0);
}

int GridFilterBuilder::selectedId() const
{
    // Gives 0 when nothing is selected, the same id targetGroup() falls back to as the parent of
    // new nodes.
    const QTreeWidgetItem *current = m_tree->currentItem();
    return current ? current->data(0, Qt::UserRole).toInt() : 0;
}

int GridFilterBuilder::targetGroup() const
{
    const FilterNode *node = m_criteria.find(selectedId());
    if (!node)
        return 0;
    // A selected group takes the new node as its child; for a selected condition its parent group
    // does, so the new node becomes a sibling.
    return node->isGroup() ? node->id() : (node->parent() ? node->parent()->id() : 0);
}

int GridFilterBuilder::addCondition()
{
    // The null value matches what storeEditors() writes for an empty value box.
    const int id =
        m_criteria.addCondition(targetGroup(), m_firstField, FilterOperator::Equal, QVariant());
    rebuild(id);
    return id;
}

int GridFilterBuilder::addGroup()
{
    const int id = m_criteria.addGroup(targetGroup(), FilterBoolOperator::Or);
    rebuild(id);
    return id;
}

void GridFilterBuilder::removeSelected()
{
    // The root group cannot be removed, since the tree is always built from it.
    const FilterNode *node = m_criteria.find(selectedId());
    if (!node || node == &m_criteria.root())
        return;
    // The parent's id is read before remove(), because node must not be used once it has been
    // taken out. The parent is then selected.
    const int parent = node->parent() ? node->parent()->id() : 0;
    m_criteria.remove(node->id());
    rebuild(parent);
}

void GridFilterBuilder::selectNode(int id)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == id) {
            m_tree->setCurrentItem(*it);
            return;
        }
}

void GridFilterBuilder::rebuild(int selectId)
{
    // Rebuilding drops every entry and with it the selection, so callers pass the id of the node
    // to select afterwards.
    m_tree->clear();
    // A std::function is used because the lambda calls itself for the children. An entry is
    // created before its children, which need it as their parent.
    const std::function<void(const FilterNode &, QTreeWidgetItem *)> add =
        [&](const FilterNode &node, QTreeWidgetItem *parent) {
            const QString text = textOf(node);
            auto *entry = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
            entry->setText(0, text);
            entry->setData(0, Qt::UserRole, node.id());
            for (const auto &child : node.children())
                add(*child, entry);
        };
    add(m_criteria.root(), nullptr);
    m_tree->expandAll();
    selectNode(selectId);
    // Called explicitly because the selection signal does not come when selectNode() finds no
    // entry or the entry is already current.
    loadEditors();
}

void GridFilterBuilder::loadEditors()
{
    const FilterNode *node = m_criteria.find(selectedId());
    // Setting a combo box fires currentIndexChanged. Without this flag, setting the field would
    // run storeEditors() while the operator box still shows the previous node's operator, and that
    // would be written into this node.
    m_loading = true;
    // A missing node is treated like a group: the condition editors are hidden and the group box
    // keeps its index.
    const bool group = !node || node->isGroup();
    m_group->setVisible(group);
    m_conditionEditors->setVisible(!group);
    if (node && group) {
        m_group->setCurrentIndex(groupChoice(*node));
    } else if (node) {
        m_field->setCurrentIndex(m_field->findData(node->fieldName));
        m_operator->setCurrentIndex(m_operator->findData(int(node->op)));
        m_value->setText(node->value.toString());
    }
    m_loading = false;
}

void GridFilterBuilder::storeEditors()
{
    if (m_loading)
        return;
    FilterNode *node = m_criteria.find(selectedId());
    if (!node)
        return;
    if (node->isGroup()) {
        const int choice = m_group->currentIndex();
        // Reverses groupChoice(): 3 gives OR because 3 % 2 is 1, and negated because 3 >= 2, while
        // 2 gives a negated AND.
        node->boolOperator = choice % 2 ? FilterBoolOperator::Or : FilterBoolOperator::And;
        node->negated = choice >= 2;
    } else {
        node->fieldName = m_field->currentData().toString();
        // The caption may belong to the field chosen before. Once it is empty, textOf() looks it
        // up again by field name; displayText is cleared below because it may belong to the old
        // value.
        node->caption.clear();
        node->op = FilterOperator(m_operator->currentData().toInt());
        node->value = m_value->text().isEmpty() ? QVariant() : QVariant(m_value->text());
        node->displayText.clear();
    }
    // Only the edited entry's text changes; the tree and the editors stay.
    if (QTreeWidgetItem *current = m_tree->currentItem())
        current->setText(0, textOf(*node));
}

QString GridFilterBuilder::textOf(const FilterNode &node) const
{
    if (node.isGroup())
        return m_group->itemText(groupChoice(node));
    // A temporary criteria holding just this condition lets FilterCriteria::text() do the wording.
    // The node's own caption wins, then that of the item bound to the field; otherwise the caption
    // stays empty.
    FilterCriteria one;
    const int id = one.addCondition(0, node.fieldName, node.op, node.value, node.displayText);
    const int item = m_controller->itemByFieldName(node.fieldName);
    one.find(id)->caption = !node.caption.isEmpty() ? node.caption
                            : item >= 0             ? m_controller->item(item).caption
                                                    : QString();
    return one.text();
}

void GridFilterBuilder::apply()
{
    // Applying also switches the filter on, even if it was off when the dialog opened.
    // filterChanged() must follow the assignment, which by itself only replaces the criteria.
    m_criteria.setActive(true);
    m_controller->filter() = m_criteria;
    m_controller->filterChanged();
}
