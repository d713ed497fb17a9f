#include "platform/ui/ribbon/ActionUpdater.h"

#include <QAbstractEventDispatcher>
#include <QTimer>

ActionUpdater::ActionUpdater(std::function<void()> handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler))
{
    // The dispatcher is about to wait for events: the application is idle.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionUpdater::onIdle);
    // Loops that poll rather than wait (nested modal loops, busy work that lets messages
    // through) never block; a slow timer covers them.
    auto *timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, &ActionUpdater::onIdle);
    timer->start();
}

void ActionUpdater::updateNow()
{
    onIdle();
}

void ActionUpdater::onIdle()
{
    // A handler that opens a modal loop must not run itself again.
    if (FRunning || !FHandler)
        return;
    FRunning = true;
    FHandler();
    FRunning = false;
}
