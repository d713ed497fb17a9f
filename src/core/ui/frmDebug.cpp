/*
 * Moves debug log lines from the thread that logs them into a text box on the main thread. The
 * listener set by InitDebugWindow hands a line to deliverLine, directly on the main thread and
 * through the application's event queue from other threads. deliverLine makes the window when
 * needed and posts the line to it, and TDebugForm::event unpacks and appends it. debugListener
 * ties the steps together: it is nonzero while connected, and DoneDebugWindow clears it before
 * deleting the window.
 */
#include "core/ui/frmDebug.h"

#include "core/uDebug.h"
#include "core/uKWTypes.h"
#include "core/ui/uApplicationMainForm.h"
#include "platform/ui/forms/FlushLayout.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

QPointer<TDebugForm> DebugForm;

namespace {

int debugListener = 0;

// The event queue deletes the event after delivery, or when the window is destroyed first, and the
// line goes with it in both cases.
class DebugLineEvent : public QEvent
{
public:
    explicit DebugLineEvent(std::unique_ptr<TStringWithValue> line)
        : QEvent(TDebugForm::WMMessageEventType), payload(std::move(line))
    {
    }
    std::unique_ptr<TStringWithValue> payload;
};

// Main thread only: makes and shows the window on the first line, then posts the line.
void deliverLine(const QString &line)
{
    if (!debugListener) // a line queued by a worker after the window was closed down
        return;
    if (!DebugForm) {
        DebugForm = new TDebugForm;
        DebugForm->show();
    }
    // Posting lets the logging caller return before the text box changes; the queue takes over the
    // event.
    QCoreApplication::postEvent(DebugForm, new DebugLineEvent(NewStringWithValue({}, line)));
}

} // namespace

TDebugForm::TDebugForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Debug Window"));
    resize(587, 194);
    auto *layout = flushColumn(this);
    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setReadOnly(true);
    memDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Key releases go to the focused text box, not to the dialog, so the dialog has to filter them
    // there.
    memDebug->installEventFilter(this);
    layout->addWidget(memDebug);
}

bool TDebugForm::event(QEvent *event)
{
    if (event->type() == WMMessageEventType) {
        WMMessageEvent(event);
        return true;
    }
    return QDialog::event(event);
}

void TDebugForm::WMMessageEvent(QEvent *event)
{
    auto *lineEvent = static_cast<DebugLineEvent *>(event);
    if (lineEvent->payload)
        memDebug->appendPlainText(lineEvent->payload->Value());
}

bool TDebugForm::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+L, and only Ctrl without another modifier, clears the log.
    if (watched == memDebug && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is dropped first, because the comparison below needs Ctrl to be the one
        // remaining modifier.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_L && modifiers == Qt::ControlModifier) {
            memDebug->clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TDebugForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // deliverLine assigns DebugForm before it calls show(), so the window can already be found
    // here.
    AlignDebugWindow();
}

void InitDebugWindow()
{
    if (debugListener)
        return;
    debugListener = addDebugLogListener([](const QString &line, const QString &) {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        if (QThread::currentThread() == app->thread())
            deliverLine(line);
        else // workers never wait for the window
            QMetaObject::invokeMethod(
                app, [line] { deliverLine(line); }, Qt::QueuedConnection);
    });
}

void DoneDebugWindow()
{
    if (debugListener) {
        removeDebugLogListener(debugListener);
        debugListener = 0;
    }
    // Deleting null does nothing, so this also holds when no line was ever logged; the QPointer
    // then reads null.
    delete DebugForm.data();
}

void AlignDebugWindow()
{
    QWidget *mainForm = ApplicationMainForm();
    if (!DebugForm || !mainForm)
        return;
    const QRect main = mainForm->frameGeometry();
    // Places and widths are of the whole windows, frames included.
    const int frameWidth = DebugForm->frameGeometry().width() - DebugForm->width();
    // move() takes the frame's corner but resize() takes the inner size, hence the subtraction. A
    // main window at (100, 50) of 800 x 600 puts this one at (100, 650); with 16 pixels of side
    // frames its inner width becomes 784.
    DebugForm->move(main.left(), main.top() + main.height());
    DebugForm->resize(main.width() - frameWidth, DebugForm->height());
}
