#pragma once
// Moving the current row of a list widget up or down, as the dialogs with Up and Down
// buttons beside a list do.

class QListWidget;

// Moves the current row by `delta` places and keeps it current; false (nothing moved)
// when there is no current row or the move would leave the list.
bool MoveCurrentListRow(QListWidget *list, int delta);
