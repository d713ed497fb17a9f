/*
 * Holds back a reload until restarts have stopped for the interval. The due time decides, not the
 * timer, whose timeout only polls and waits again if it came early.
 */
#include "mainwindow/uDetailsThrottle.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

TDetailsThrottle::TDetailsThrottle(std::function<void()> reload, QObject *parent, int intervalMs)
    : QObject(parent), FReload(std::move(reload)),
      FClock([] { return QDateTime::currentMSecsSinceEpoch(); }), FTimer(new QTimer(this)),
      FInterval(intervalMs)
{
    FTimer->setSingleShot(true);
    FTimer->setInterval(FInterval);
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Due at 1150 but woken at 1145, it waits 5 ms more.
        if (!Poll() && FPending)
            FTimer->start(int(std::clamp<qint64>(FDue - FClock(), 1, FInterval)));
    });
}

void TDetailsThrottle::Restart()
{
    FDue = FClock() + FInterval;
    FPending = true;
    FTimer->stop();
    FTimer->start(FInterval);
}

bool TDetailsThrottle::Poll()
{
    if (!FPending || FClock() < FDue)
        return false;
    Flush();
    return true;
}

void TDetailsThrottle::Flush()
{
    FTimer->stop();
    // Cleared before the reload, so a Restart made from inside it stays pending.
    FPending = false;
    if (FReload)
        FReload();
}
