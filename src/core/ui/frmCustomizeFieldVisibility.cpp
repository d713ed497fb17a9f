/*
 * Lets the user choose which fields of a tabbed layout are visible, and keeps that choice in the
 * registry. The layout is first copied into a tree of nodes that point back to its elements; the
 * dialog changes only the flags of the leaf nodes, and a separate step writes them to the layout.
 * Saving and loading build the same tree, so they cover the same fields as the dialog. Groups hold
 * no choice of their own: a group is shown when a leaf below it is visible. The nodes hold plain
 * pointers, so the layout elements must outlive them.
 */
#include "core/ui/frmCustomizeFieldVisibility.h"

#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "platform/ui/forms/FormLayout.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kHiddenFields = QStringLiteral("HiddenFields");

// A comma-separated list in the settings' delimited form: a name is quoted only when it
// holds a comma, a quote or a character up to a space; quotes inside are doubled.
QString toDelimitedText(const QStringList &names)
{
    QStringList parts;
    for (const QString &name : names) {
        // An empty name is written as a pair of quotes. Without them an empty name at the end of
        // the list would be lost, because the reader adds nothing after a last comma.
        bool quote = name.isEmpty();
        for (const QChar c : name)
            if (c == u',' || c == u'"' || c.unicode() <= 32)
                quote = true;
        if (quote) {
            QString inner = name;
            inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts.append(u'"' + inner + u'"');
        } else {
            parts.append(name);
        }
    }
    return parts.join(u',');
}

QStringList fromDelimitedText(const QString &text)
{
    QStringList names;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        // Blanks before a name are skipped, but those inside an unquoted name are kept: "Field
        // One, Two" gives "Field One" and "Two".
        while (i < n && text.at(i).unicode() <= 32)
            ++i;
        if (i >= n)
            break;
        QString name;
        if (text.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (text.at(i) == u'"') {
                    // A doubled quote stands for one quote in the name and a single one ends it,
                    // so "say ""x""" reads as say "x". If the closing quote is absent, the name
                    // runs to the end of the text.
                    if (i + 1 < n && text.at(i + 1) == u'"') {
                        name += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                name += text.at(i++);
            }
            // Anything between the closing quote and the next comma is dropped.
            while (i < n && text.at(i) != u',')
                ++i;
        } else {
            while (i < n && text.at(i) != u',')
                name += text.at(i++);
            name = name.trimmed();
        }
        names.append(name);
        if (i < n && text.at(i) == u',')
            ++i;
    }
    return names;
}

bool isListedGroup(const FormLayoutGroup *group)
{
    // A group that fails this test gets no node of its own; walkGroup puts its fields directly
    // under the nearest listed parent.
    return !group->isAutoCreated() && group->showBorder() && !group->caption().isEmpty() &&
           group->caption() != QLatin1String("New Group");
}

void walkGroup(FormLayoutGroup *group, TVisibilityNode *parent)
{
    for (FormLayoutElement *element : group->children()) {
        if (auto *item = qobject_cast<FormLayoutItem *>(element)) {
            // Items without a caption or an editor control are left out, so the dialog cannot
            // change them and their visibility is never saved.
            if (!item->caption().isEmpty() && FormLayoutControl::isEditorControl(item->control()))
                parent->AddChild(item->caption(), item->isVisible(), item);
        } else if (auto *sub = qobject_cast<FormLayoutGroup *>(element)) {
            if (isListedGroup(sub)) {
                TVisibilityNode *node = parent->AddChild(sub->caption(), sub->isVisible(), sub);
                node->IsLeaf = false;
                walkGroup(sub, node);
                // The node must exist before its children can be added, so an empty one is taken
                // back afterwards. It is still the parent's last child, because the inner walk
                // adds only below the node itself.
                if (node->Children().empty())
                    parent->RemoveLastChild();
            } else {
                walkGroup(sub, parent);
            }
        }
    }
}

// Looks at the leaves alone; the Visible flag of a group node keeps its value from when the tree
// was built and is not consulted.
bool anyLeafVisible(const TVisibilityNode &node)
{
    if (node.IsLeaf)
        return node.Visible;
    for (const auto &child : node.Children())
        if (anyLeafVisible(*child))
            return true;
    return false;
}

void applyNode(const TVisibilityNode &node)
{
    if (node.IsLeaf && node.Data) {
        // Groups that have no node are not touched here, so only the field itself changes.
        node.Data->setVisible(node.Visible);
        return;
    }
    for (const auto &child : node.Children())
        applyNode(*child);
    // With one of three fields visible the group stays visible; when the last one is hidden, the
    // group goes too, and so does a whole page.
    if (auto *group = qobject_cast<FormLayoutGroup *>(node.Data))
        group->setVisible(anyLeafVisible(node));
}

void setLeaves(TVisibilityNode &node, bool visible)
{
    // Group flags are left alone, since the trees and applyNode work from the leaves.
    if (node.IsLeaf)
        node.Visible = visible;
    for (const auto &child : node.Children())
        setLeaves(*child, visible);
}

void collectHidden(const TVisibilityNode &node, QStringList &names)
{
    if (node.IsLeaf) {
        // Only fields are listed, under their object names. A hidden group needs no entry, as its
        // state follows from its fields when the list is loaded.
        if (!node.Visible && node.Data)
            names.append(node.Data->objectName());
        return;
    }
    for (const auto &child : node.Children())
        collectHidden(*child, names);
}

void hideNamed(TVisibilityNode &node, const QSet<QString> &names)
{
    if (node.IsLeaf) {
        // This can only hide. A field that is not in the list, such as one added to the layout
        // after the list was saved, keeps its current visibility.
        if (node.Data && names.contains(node.Data->objectName()))
            node.Visible = false;
        return;
    }
    for (const auto &child : node.Children())
        hideNamed(*child, names);
}

// The tree item carries a plain pointer to its node, so the node list has to stay alive for as
// long as the trees show it. A null item gives a null node.
TVisibilityNode *nodeOf(const QTreeWidgetItem *item)
{
    return item ? static_cast<TVisibilityNode *>(item->data(0, Qt::UserRole).value<void *>())
                : nullptr;
}

// Adds the node to one tree by the list rule; false when nothing was added.
bool addToTree(QTreeWidget *tree, QTreeWidgetItem *parent, TVisibilityNode *node, bool visibleList)
{
    const auto make = [&] {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, node->DisplayName);
        item->setData(0, Qt::UserRole, QVariant::fromValue<void *>(node));
        return item;
    };
    if (node->IsLeaf) {
        // A leaf belongs to exactly one of the two trees, chosen by its flag.
        if (node->Visible != visibleList)
            return false;
        make();
        return true;
    }
    bool wanted = false;
    // A group with both visible and hidden fields appears in both trees. A child group counts as
    // wanted for now, because its own content is known only after it has been filled.
    for (const auto &child : node->Children())
        if (!child->IsLeaf || child->Visible == visibleList) {
            wanted = true;
            break;
        }
    if (!wanted)
        return false;
    QTreeWidgetItem *item = make();
    for (const auto &child : node->Children())
        addToTree(tree, item, child.get(), visibleList);
    // The subgroups turned out to hold nothing for this tree, so the group goes again; deleting
    // the item also takes it out of its tree or parent.
    if (item->childCount() == 0) {
        delete item;
        return false;
    }
    return true;
}

} // namespace

TVisibilityNode *TVisibilityNode::AddChild(const QString &ADisplayName, bool AVisible,
                                           FormLayoutElement *AData)
{
    auto child = std::make_unique<TVisibilityNode>();
    child->DisplayName = ADisplayName;
    child->Visible = AVisible;
    child->Data = AData;
    IsLeaf = false;
    // The list holds owning pointers, so the returned node stays at its address when the list
    // grows, and callers may keep it while they add more.
    FChildren.push_back(std::move(child));
    return FChildren.back().get();
}

TCustomizeFieldVisibilityForm::TCustomizeFieldVisibilityForm(QWidget *owner)
    : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("CustomizeFieldVisibilityForm"));
    setWindowTitle(QStringLiteral("Show / hide fields"));
    resize(750, 500);

    const auto makeTree = [this](const char *name) {
        auto *tree = new QTreeWidget(lgContainer);
        tree->setObjectName(QLatin1String(name));
        tree->setColumnCount(1);
        tree->setHeaderHidden(true);
        tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
        tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        tree->header()->setStretchLastSection(true);
        return tree;
    };
    TLAvailable = makeTree("TLAvailable");
    TLSelected = makeTree("TLSelected");
    lAvailableLabel = new QLabel(QStringLiteral("Available fields:"), lgContainer);
    lSelectedLabel = new QLabel(QStringLiteral("Visible fields:"), lgContainer);
    btnMoveRight = new QPushButton(QStringLiteral("&Add"), lgContainer);
    btnMoveAllRight = new QPushButton(QStringLiteral("Add all"), lgContainer);
    btnMoveLeft = new QPushButton(QStringLiteral("&Remove"), lgContainer);
    btnMoveAllLeft = new QPushButton(QStringLiteral("Remove all"), lgContainer);

    auto *grid = new QGridLayout;
    grid->addWidget(lAvailableLabel, 0, 0);
    grid->addWidget(lSelectedLabel, 0, 2);
    grid->addWidget(TLAvailable, 1, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {btnMoveRight, btnMoveAllRight, btnMoveLeft, btnMoveAllLeft})
        buttons->addWidget(b);
    buttons->addStretch(1);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(TLSelected, 1, 2);
    // The two tree columns share the spare width equally, while the button column between them
    // keeps its natural width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    lgContainerLayout->addLayout(grid);

    ConnectGuarded(btnMoveRight, &QPushButton::clicked, this,
                   &TCustomizeFieldVisibilityForm::btnMoveRightClick);
    ConnectGuarded(btnMoveAllRight, &QPushButton::clicked, this,
                   &TCustomizeFieldVisibilityForm::btnMoveAllRightClick);
    ConnectGuarded(btnMoveLeft, &QPushButton::clicked, this,
                   &TCustomizeFieldVisibilityForm::btnMoveLeftClick);
    ConnectGuarded(btnMoveAllLeft, &QPushButton::clicked, this,
                   &TCustomizeFieldVisibilityForm::btnMoveAllLeftClick);
}

void TCustomizeFieldVisibilityForm::InitLanguage()
{
    // The base has to go first: it sets its own texts on OK and Cancel, which are replaced below.
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSCustomizeFieldsVisibility")));
    lAvailableLabel->setText(GetLangString(QStringLiteral("cSCustomizeFieldsAvailable")));
    lSelectedLabel->setText(GetLangString(QStringLiteral("cSCustomizeFieldsSelected")));
    btnOK->setText(GetLangString(QStringLiteral("cSDuplicatesDlgApplyChanges")));
    btnCancel->setText(GetLangString(QStringLiteral("cSDuplicatesDlgCancelChanges")));
    btnMoveRight->setText(GetLangString(QStringLiteral("cSAdd")));
    btnMoveAllRight->setText(GetLangString(QStringLiteral("cSCustomizeFieldsAddAll")));
    btnMoveLeft->setText(GetLangString(QStringLiteral("cSRemove")));
    btnMoveAllLeft->setText(GetLangString(QStringLiteral("cSCustomizeFieldsRemoveAll")));
}

void TCustomizeFieldVisibilityForm::SetItems(TVisibilityNodeList *AItems)
{
    // The list is borrowed and edited in place, so the caller sees each move at once, even if the
    // dialog is cancelled later. Null leaves both trees empty.
    FItems = AItems;
    FillTrees();
}

void TCustomizeFieldVisibilityForm::FillTrees()
{
    // Both trees are rebuilt from the nodes each time, with painting held back until they are
    // complete. The rebuild deletes all items, so the selection is lost and no item pointer may be
    // kept across it.
    TLSelected->setUpdatesEnabled(false);
    TLAvailable->setUpdatesEnabled(false);
    TLSelected->clear();
    TLAvailable->clear();
    if (FItems)
        for (const auto &node : *FItems) {
            addToTree(TLSelected, nullptr, node.get(), true);
            addToTree(TLAvailable, nullptr, node.get(), false);
        }
    TLSelected->expandAll();
    TLAvailable->expandAll();
    TLSelected->setUpdatesEnabled(true);
    TLAvailable->setUpdatesEnabled(true);
}

void TCustomizeFieldVisibilityForm::MoveSelected(QTreeWidget *tree, bool visible)
{
    // All flags are set before the trees are rebuilt, since the selected items would be deleted
    // under the loop otherwise. Selecting a group moves every field below it; selecting one of its
    // fields as well does no harm.
    for (QTreeWidgetItem *item : tree->selectedItems())
        if (TVisibilityNode *node = nodeOf(item))
            setLeaves(*node, visible);
    FillTrees();
}

void TCustomizeFieldVisibilityForm::SetAll(bool visible)
{
    // Works on the nodes and not on the tree items, so the selection plays no part.
    if (FItems)
        for (const auto &node : *FItems)
            setLeaves(*node, visible);
    FillTrees();
}

void TCustomizeFieldVisibilityForm::btnMoveRightClick()
{
    MoveSelected(TLAvailable, true);
}

void TCustomizeFieldVisibilityForm::btnMoveAllRightClick()
{
    SetAll(true);
}

void TCustomizeFieldVisibilityForm::btnMoveLeftClick()
{
    MoveSelected(TLSelected, false);
}

void TCustomizeFieldVisibilityForm::btnMoveAllLeftClick()
{
    SetAll(false);
}

TVisibilityNodeList
TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(FormLayoutGroup *ATabbedGroup)
{
    TVisibilityNodeList list;
    if (!ATabbedGroup)
        return list;
    for (FormLayoutElement *element : ATabbedGroup->children()) {
        // Only groups directly below the tabbed group count as pages. They skip the test of
        // isListedGroup, so a page is listed even without a border or caption.
        auto *page = qobject_cast<FormLayoutGroup *>(element);
        if (!page)
            continue;
        auto node = std::make_unique<TVisibilityNode>();
        node->DisplayName = page->caption();
        node->Data = page;
        node->IsLeaf = false;
        walkGroup(page, node.get());
        // A page without a listed field is left out, and applying the list then never changes that
        // page's visibility.
        if (!node->Children().empty())
            list.push_back(std::move(node));
    }
    return list;
}

void TCustomizeFieldVisibilityForm::ApplyVisibilityToLayoutControl(
    const TVisibilityNodeList &AItems)
{
    for (const auto &node : AItems)
        applyNode(*node);
}

bool TCustomizeFieldVisibilityForm::ShowForLayoutControl(QWidget *AOwner,
                                                         FormLayoutGroup *ATabbedGroup,
                                                         FormLayoutControl *ALayoutControl)
{
    // Declared before the form, so that it is destroyed after it: the form and its tree items
    // point into this list.
    TVisibilityNodeList items = BuildItemsFromLayoutControl(ATabbedGroup);
    std::unique_ptr<TCustomizeFieldVisibilityForm> form(
        TAbstractLayoutForm::Create<TCustomizeFieldVisibilityForm>(AOwner));
    form->SetItems(&items);
    // A hook, when set, takes the place of the modal loop and its result is treated in the same
    // way.
    const int result = ExecHook ? ExecHook(*form) : form->exec();
    // On cancel the edited nodes are simply dropped. The layout has not been touched up to here,
    // so there is nothing to undo.
    if (result != mrOk)
        return false;
    if (ALayoutControl)
        ALayoutControl->beginUpdate();
    // This changes the layout only; storing the choice takes a separate call to
    // SaveFieldsVisibility.
    ApplyVisibilityToLayoutControl(items);
    if (ALayoutControl)
        ALayoutControl->endUpdate();
    return true;
}

void TCustomizeFieldVisibilityForm::SaveFieldsVisibility(FormLayoutGroup *ATabbedGroup,
                                                         FormLayoutControl *ALayoutControl,
                                                         const QString &ARegKey)
{
    Q_UNUSED(ALayoutControl);
    // The list is read from the layout as it stands, so changes made in the dialog have to be
    // applied before this is called.
    const TVisibilityNodeList items = BuildItemsFromLayoutControl(ATabbedGroup);
    QStringList hidden;
    for (const auto &node : items)
        collectHidden(*node, hidden);
    platform::RegistryKey key(HKEY_CURRENT_USER, ARegKey, true);
    if (!key.isOpen())
        return;
    // Written even when nothing is hidden: the empty text replaces an older list, which would
    // otherwise hide its fields again on the next load.
    key.setValue(kHiddenFields, platform::RegistryValue::fromString(toDelimitedText(hidden)));
}

void TCustomizeFieldVisibilityForm::LoadFieldsVisibility(FormLayoutGroup *ATabbedGroup,
                                                         FormLayoutControl *ALayoutControl,
                                                         const QString &ARegKey)
{
    const platform::RegistryKey key(HKEY_CURRENT_USER, ARegKey, false);
    if (!key.isOpen())
        return;
    const QString text = RegistryReadValueAsText(key, kHiddenFields);
    // No stored names means nothing to hide, so the layout keeps the visibility it already has.
    if (text.isEmpty())
        return;
    const QStringList names = fromDelimitedText(text);
    const QSet<QString> nameSet(names.begin(), names.end());
    TVisibilityNodeList items = BuildItemsFromLayoutControl(ATabbedGroup);
    // The flags start from the current layout and the stored names are then switched off, so a
    // name that no longer matches a field has no effect.
    for (const auto &node : items)
        hideNamed(*node, nameSet);
    if (ALayoutControl)
        ALayoutControl->beginUpdate();
    ApplyVisibilityToLayoutControl(items);
    if (ALayoutControl)
        ALayoutControl->endUpdate();
}
