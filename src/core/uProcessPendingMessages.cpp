#include "core/uProcessPendingMessages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QThread>
#include <QWindow>

#include <vector>

namespace {

thread_local bool pumping = false;

// Holds back the close requests of windows while pending events are handled, so that a
// window cannot close under the loop that lets its events through. The modal window of the
// moment (a dialog opened meanwhile) still closes normally.
class CloseDeferrer : public QObject
{
public:
    std::vector<QPointer<QWindow>> deferred;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        auto *window = qobject_cast<QWindow *>(watched);
        if (!window || window == QGuiApplication::modalWindow())
            return false;
        event->ignore();
        for (const auto &w : deferred) {
            if (w == window)
                return true;
        }
        deferred.emplace_back(window);
        return true;
    }
};

} // namespace

void ProcessPendingMessages()
{
    if (pumping || !QCoreApplication::instance())
        return;
    QThread::msleep(1);
    DispatchPendingMessages();
}

void DispatchPendingMessages()
{
    if (pumping || !QCoreApplication::instance())
        return;
    pumping = true;
    CloseDeferrer deferrer;
    const bool onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    if (onMainThread)
        QCoreApplication::instance()->installEventFilter(&deferrer);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (onMainThread)
        QCoreApplication::instance()->removeEventFilter(&deferrer);
    // Queue each held-back request again for the main event loop.
    for (const auto &window : deferrer.deferred) {
        if (window)
            QMetaObject::invokeMethod(window.data(), "close", Qt::QueuedConnection);
    }
    pumping = false;
}
