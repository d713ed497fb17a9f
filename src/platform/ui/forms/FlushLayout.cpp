/*
 * Creates a box layout on the given widget, which then owns it, and sets all four margins to zero.
 */
#include "platform/ui/forms/FlushLayout.h"

#include <QBoxLayout>

QVBoxLayout *flushColumn(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QHBoxLayout *flushRow(QWidget *owner)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
