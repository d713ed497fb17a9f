/*
 * Lets the user tick and reorder a grid's items in a list and hands the result to the controller
 * when apply() runs, which OK does before it closes the dialog. The constructor copies captions,
 * visibility and order into list entries, each carrying its item index under Qt::UserRole. Ticks
 * and moves then change the list alone, so Cancel has nothing to undo. apply() finds the items
 * again by the stored index, whatever row they are in by then.
 */
#include "platform/ui/grid/GridCustomizationForm.h"

#include "platform/ui/forms/ListMoves.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridStrings.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

GridCustomizationForm::GridCustomizationForm(GridController *controller, QWidget *parent)
    : QDialog(parent), m_controller(controller), m_list(new QListWidget(this))
{
    const GridStrings &s = gridStrings();
    setWindowTitle(s.customizationTitle);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    auto *buttons = new QVBoxLayout;
    auto *up = new QPushButton(s.moveUp, this);
    auto *down = new QPushButton(s.moveDown, this);
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch();
    row->addWidget(m_list, 1);
    row->addLayout(buttons);
    layout->addLayout(row);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(box);

    for (const int index : controller->itemOrder()) {
        const GridItem &it = controller->item(index);
        // Items not offered stay where they are and are not listed.
        if (!it.offered)
            continue;
        auto *entry = new QListWidgetItem(it.caption.isEmpty() ? it.fieldName : it.caption);
        entry->setData(Qt::UserRole, index);
        entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
        entry->setCheckState(it.visible ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(entry);
    }
    connect(up, &QPushButton::clicked, this, [this] { MoveCurrentListRow(m_list, -1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveCurrentListRow(m_list, 1); });
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void GridCustomizationForm::apply()
{
    // Listed items take the places that listed items had, in the new order;
    // items not offered keep theirs.
    QList<int> order = m_controller->itemOrder();
    // All places are looked up before order is written, because each write changes what indexOf
    // finds. With order 4, 7, 2, 9, item 7 not offered and the list now 9, 4, 2, places is 3, 0,
    // 2, sorted 0, 2, 3, and order becomes 9, 7, 4, 2.
    QList<int> places;
    for (int i = 0; i < m_list->count(); ++i)
        places.append(int(order.indexOf(m_list->item(i)->data(Qt::UserRole).toInt())));
    std::sort(places.begin(), places.end());
    for (int i = 0; i < m_list->count(); ++i)
        order[places[i]] = m_list->item(i)->data(Qt::UserRole).toInt();
    m_controller->beginUpdate();
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem *entry = m_list->item(i);
        m_controller->setItemVisible(entry->data(Qt::UserRole).toInt(),
                                     entry->checkState() == Qt::Checked);
    }
    // Working from the front, each move takes an item from pos or further back, so the places
    // already filled stay as they are.
    for (int pos = 0; pos < order.size(); ++pos)
        m_controller->moveItem(order[pos], pos);
    m_controller->endUpdate();
}
