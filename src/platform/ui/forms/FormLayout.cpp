/*
 * Builds a form as two parallel trees: element objects, owned by their parent group through
 * QObject, and the widgets they stand for, nested inside the group widgets. A new group or row
 * creates its widget under the parent group's widget, and placeWidget then puts it into that
 * group's grid, box or tab widget. Captions and visibility are kept on the element and pushed to
 * the widget by applyVisible and the setCaption overrides. FormLayoutControl owns the root group,
 * finds elements by object name and counts nested update blocks.
 */
#include "platform/ui/forms/FormLayout.h"

#include "platform/ui/forms/FlushLayout.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

// --- element -------------------------------------------------------------------------------

FormLayoutElement::FormLayoutElement(const QString &name, const QString &caption,
                                     FormLayoutGroup *parent)
    : QObject(parent), FCaption(caption)
{
    // findElement looks elements up by this object name.
    setObjectName(name);
}

void FormLayoutElement::setCaption(const QString &caption)
{
    FCaption = caption;
}

// The flag is stored before applyVisible runs, because the overrides read FVisible rather than
// take an argument.
void FormLayoutElement::setVisible(bool visible)
{
    if (FVisible == visible)
        return;
    FVisible = visible;
    applyVisible();
}

// Null for the root group, whose QObject parent is the FormLayoutControl and not a group.
FormLayoutGroup *FormLayoutElement::parentGroup() const
{
    return qobject_cast<FormLayoutGroup *>(parent());
}

// --- field row -------------------------------------------------------------------------------

FormLayoutItem::FormLayoutItem(const QString &name, const QString &caption, QWidget *control,
                               FormLayoutGroup *parent)
    : FormLayoutElement(name, caption, parent), FControl(control)
{
    FLabel = new QLabel(caption, parent->widget());
    FLabel->setObjectName(name + QStringLiteral("Caption"));
    if (control)
        FLabel->setBuddy(control);
    // The row is placed before its visibility is applied; the group decides where the label and
    // control go according to its kind.
    parent->placeWidget(FLabel, control);
    applyVisible();
}

void FormLayoutItem::setCaption(const QString &caption)
{
    FormLayoutElement::setCaption(caption);
    FLabel->setText(caption);
    applyVisible();
}

// A row with an empty caption hides its label even while visible. The control pointer turns null
// when the control is destroyed elsewhere, hence the check.
void FormLayoutItem::applyVisible()
{
    FLabel->setVisible(FVisible && !FCaption.isEmpty());
    if (FControl)
        FControl->setVisible(FVisible);
}

// --- group -------------------------------------------------------------------------------

FormLayoutGroup::FormLayoutGroup(const QString &name, const QString &caption, Kind kind,
                                 bool showBorder, bool autoCreated, FormLayoutGroup *parent,
                                 QWidget *parentWidget)
    : FormLayoutElement(name, caption, parent), FKind(kind), FShowBorder(showBorder),
      FAutoCreated(autoCreated)
{
    // A page of a tabbed group shows its caption on the tab, so it gets a plain widget instead of
    // a group box even when a border was asked for.
    const bool isPage = parent && parent->kind() == Kind::Tabbed;
    if (kind == Kind::Tabbed) {
        FWidget = new QTabWidget(parentWidget);
    } else if (showBorder && !isPage) {
        FWidget = new QGroupBox(caption, parentWidget);
    } else {
        FWidget = new QWidget(parentWidget);
    }
    FWidget->setObjectName(name.isEmpty() ? QStringLiteral("autoGroup") : name);
    // A tabbed group gets neither grid nor box, and placeWidget and addStretch tell the kinds
    // apart by these null pointers.
    if (kind == Kind::Vertical) {
        FGrid = new QGridLayout(FWidget);
        // Column 1 holds the controls and takes the spare width, while the captions in column 0
        // keep their natural width.
        FGrid->setColumnStretch(1, 1);
        if (!showBorder)
            FGrid->setContentsMargins(0, 0, 0, 0);
    } else if (kind == Kind::Horizontal) {
        FBox = new QHBoxLayout(FWidget);
        if (!showBorder)
            FBox->setContentsMargins(0, 0, 0, 0);
    }
}

QTabWidget *FormLayoutGroup::tabWidget() const
{
    return qobject_cast<QTabWidget *>(FWidget);
}

// The caption can appear in two places, the group box title or the tab of the parent, and each is
// updated only if it exists.
void FormLayoutGroup::setCaption(const QString &caption)
{
    FormLayoutElement::setCaption(caption);
    if (auto *box = qobject_cast<QGroupBox *>(FWidget))
        box->setTitle(caption);
    if (FormLayoutGroup *parent = parentGroup())
        if (QTabWidget *tabs = parent->tabWidget())
            tabs->setTabText(tabs->indexOf(FWidget), caption);
}

void FormLayoutGroup::placeWidget(QWidget *label, QWidget *control)
{
    if (FGrid) {
        // An empty QGridLayout already reports one row, so the first widget must be sent to row 0
        // explicitly. After that rowCount() is the next free row: with rows 0 and 1 filled it
        // gives 2.
        const int row = FGrid->rowCount() == 1 && FGrid->count() == 0 ? 0 : FGrid->rowCount();
        if (label) {
            FGrid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
            if (control)
                FGrid->addWidget(control, row, 1);
        } else if (control) {
            // Without a label the control spans both columns, which is how nested groups fill the
            // full width of a vertical group.
            FGrid->addWidget(control, row, 0, 1, 2);
        }
    } else if (FBox) {
        if (label)
            FBox->addWidget(label);
        if (control)
            FBox->addWidget(control, 1);
    } else if (QTabWidget *tabs = tabWidget()) {
        // Only groups become pages; a lone control gets a page of its own.
        if (control)
            tabs->addTab(control, label ? qobject_cast<QLabel *>(label)->text() : QString());
        if (label)
            label->hide();
    }
}

// All the public add methods for groups end here. The new group's constructor only creates its
// widget under FWidget; adding it to the child list and to the layout or tabs is done here.
FormLayoutGroup *FormLayoutGroup::makeGroup(const QString &name, const QString &caption, Kind kind,
                                            bool showBorder, bool autoCreated)
{
    auto *group = new FormLayoutGroup(name, caption, kind, showBorder, autoCreated, this, FWidget);
    FChildren.append(group);
    if (QTabWidget *tabs = tabWidget())
        tabs->addTab(group->widget(), caption);
    else
        placeWidget(nullptr, group->widget());
    return group;
}

FormLayoutItem *FormLayoutGroup::addItem(const QString &name, const QString &caption,
                                         QWidget *control)
{
    // The control moves into this group's widget before the row is built, so label and control
    // share a parent when they are placed.
    if (control)
        control->setParent(FWidget);
    auto *item = new FormLayoutItem(name, caption, control, this);
    FChildren.append(item);
    return item;
}

FormLayoutGroup *FormLayoutGroup::addGroup(const QString &name, const QString &caption, Kind kind)
{
    return makeGroup(name, caption, kind, kind != Kind::Tabbed, false);
}

// The group has no name, so findElement cannot return it; its widget is named "autoGroup" instead.
FormLayoutGroup *FormLayoutGroup::addAutoGroup(Kind kind)
{
    return makeGroup(QString(), QString(), kind, false, true);
}

FormLayoutGroup *FormLayoutGroup::addPlainGroup(const QString &name, Kind kind)
{
    return makeGroup(name, QString(), kind, false, false);
}

// Setting a stretch on the row after the last one makes the grid count that row too, so rows added
// later land below the stretch. Tabbed groups ignore the call.
void FormLayoutGroup::addStretch()
{
    if (FGrid)
        FGrid->setRowStretch(FGrid->rowCount(), 1);
    else if (FBox)
        FBox->addStretch(1);
}

// A page is shown or hidden through its tab, because the tab widget itself controls which page
// widget is visible.
void FormLayoutGroup::applyVisible()
{
    if (FormLayoutGroup *parent = parentGroup())
        if (QTabWidget *tabs = parent->tabWidget()) {
            tabs->setTabVisible(tabs->indexOf(FWidget), FVisible);
            return;
        }
    FWidget->setVisible(FVisible);
}

// --- control -------------------------------------------------------------------------------

FormLayoutControl::FormLayoutControl(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("LayoutControl"));
    auto *layout = flushColumn(this);
    // The group constructor accepts only a group as parent, so the root is made without one and
    // handed to this control afterwards.
    FRoot = new FormLayoutGroup(QStringLiteral("Root"), QString(), FormLayoutGroup::Kind::Vertical,
                                false, true, nullptr, this);
    FRoot->setParent(this);
    layout->addWidget(FRoot->widget());
}

// Calls may be nested: only the first beginUpdate turns repainting off and only the matching last
// endUpdate turns it on. A surplus endUpdate is ignored, so the count stays at zero or above.
void FormLayoutControl::beginUpdate()
{
    if (FUpdateCount++ == 0)
        setUpdatesEnabled(false);
}

void FormLayoutControl::endUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        setUpdatesEnabled(true);
}

// The search goes down the element tree at any depth and leaves out the root itself. Empty names
// are refused because auto groups carry no name and an empty search name does not identify one
// element.
FormLayoutElement *FormLayoutControl::findElement(const QString &name) const
{
    if (name.isEmpty())
        return nullptr;
    return FRoot->findChild<FormLayoutElement *>(name);
}

bool FormLayoutControl::isEditorControl(const QWidget *control)
{
    if (!control)
        return false;
    // The property wins over the type tests in both directions; an unset property gives an invalid
    // variant and falls through to them.
    const QVariant own = control->property("zrvEditor");
    if (own.isValid())
        return own.toBool();
    // A check box is also a QAbstractButton, so it must be accepted before buttons are rejected.
    if (qobject_cast<const QCheckBox *>(control))
        return true;
    if (qobject_cast<const QAbstractButton *>(control) || qobject_cast<const QLabel *>(control))
        return false;
    return qobject_cast<const QLineEdit *>(control) || qobject_cast<const QComboBox *>(control) ||
           qobject_cast<const QAbstractSpinBox *>(control) ||
           qobject_cast<const QTextEdit *>(control) ||
           qobject_cast<const QPlainTextEdit *>(control) ||
           qobject_cast<const QAbstractItemView *>(control);
}
