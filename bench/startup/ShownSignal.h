#pragma once
// Both sides of the start-up benchmark report the moment their first window is on screen
// the same way: shown and exposed, then one line on standard output.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

inline bool reportWhenExposed(QWidget *window)
{
    window->show();
    QDeadlineTimer deadline(10000);
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) &&
           !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::fputs("shown\n", stdout);
    std::fflush(stdout);
    return !deadline.hasExpired();
}
