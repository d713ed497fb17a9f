/*
 * Takes the item out and reinserts it at its final index, then selects it again because removal
 * changes the current row.
 */
#include "platform/ui/forms/ListMoves.h"

#include <QListWidget>

bool MoveCurrentListRow(QListWidget *list, int delta)
{
    const int row = list->currentRow();
    const int target = row + delta;
    if (row < 0 || target < 0 || target >= list->count())
        return false;
    QListWidgetItem *item = list->takeItem(row);
    list->insertItem(target, item);
    list->setCurrentRow(target);
    return true;
}
