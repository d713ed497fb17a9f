#include "platform/ui/ribbon/ActionUpdater.h"

#include <QAbstractEventDispatcher>
#include <QThread>

ActionUpdater::ActionUpdater(std::function<void()> handler, QObject *parent)
    : QObject(parent), FHandler(std::move(handler))
{
    // The dispatcher is about to wait for events: the application is idle.
    if (auto *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ActionUpdater::onIdle);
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
