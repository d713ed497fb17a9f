/*
 * Runs command handlers so that their exceptions end in a log line and an error message instead of
 * reaching Qt's event loop. ConnectGuarded wires an action's trigger to RunGuarded, which catches,
 * logs and then presents the failure through the installed presenter or, without one, a message
 * box.
 */
#include "core/ui/uCommandGuard.h"

#include "core/uDebug.h"
#include "core/ui/uDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace {

TCommandErrorPresenter &presenter()
{
    // Built on first use, so it does not depend on the order in which static objects are
    // initialised; it stays empty until a presenter is set.
    static TCommandErrorPresenter p;
    return p;
}

void present(QWidget *owner, const QString &message)
{
    if (const TCommandErrorPresenter &p = presenter()) {
        p(owner, message);
        return;
    }
    MessageBoxByType(owner, message, mtError, mbOKOnly, mbOK);
}

// The dialog itself may fail (no display, a broken language table); that must not
// escape the guard either.
void presentSafely(QWidget *owner, const QString &message)
{
    try {
        present(owner, message);
    } catch (...) {
        std::fprintf(stderr, "[Command] the error could not be shown: %s\n",
                     qUtf8Printable(message));
    }
}

} // namespace

bool RunGuarded(const QString &commandName, const std::function<void()> &handler, QWidget *owner)
{
    QString message;
    try {
        // An empty handler counts as success.
        if (handler)
            handler();
        return true;
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unknown error");
    }
    if (message.isEmpty())
        message = QStringLiteral("Unknown error");
    const QString line = QStringLiteral("[Command] %1 failed: %2").arg(commandName, message);
    // Logged before the dialog opens, so the record exists even if showing the message fails.
    DebugLog(line);
    qWarning("%s", qUtf8Printable(line));
    presentSafely(owner, message);
    return false;
}

QMetaObject::Connection ConnectGuarded(QAction *action, std::function<void()> handler,
                                       QWidget *owner)
{
    Q_ASSERT(action);
    // With the action as context, the connection ends when the action is destroyed. The owner may
    // go earlier; its QPointer then passes null to RunGuarded.
    return QObject::connect(
        action, &QAction::triggered, action,
        [action, owner = QPointer<QWidget>(owner), handler = std::move(handler)] {
            const QString name =
                action->objectName().isEmpty() ? action->text() : action->objectName();
            RunGuarded(name, handler, owner);
        });
}

// Takes the first name available: object name, then the text of an action or button, then the
// class name.
QString CommandGuardDetail::CommandName(const QObject *sender)
{
    if (!sender)
        return QStringLiteral("command");
    if (!sender->objectName().isEmpty())
        return sender->objectName();
    if (const auto *action = qobject_cast<const QAction *>(sender);
        action && !action->text().isEmpty())
        return action->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(sender);
        button && !button->text().isEmpty())
        return button->text();
    return QString::fromLatin1(sender->metaObject()->className());
}

// An explicit owner wins; otherwise the top-level window of the context widget is used, and null
// when the context is no widget.
QWidget *CommandGuardDetail::DialogOwner(QWidget *owner, const QObject *context)
{
    if (owner)
        return owner;
    if (context && context->isWidgetType())
        return static_cast<const QWidget *>(context)->window();
    return nullptr;
}

void SetCommandErrorPresenter(TCommandErrorPresenter p)
{
    presenter() = std::move(p);
}
