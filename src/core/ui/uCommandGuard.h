#pragma once
// The one guard every command handler runs in: an exception that leaves a handler is
// caught, logged and shown in the error dialog, so that no command can take the program
// down and no error reaches the event loop.

#include <QMetaObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

// Runs the handler. Any exception (std::exception and what derives from it, such as
// DatasetError, or anything else thrown) is logged with the command's name and shown
// once in the error dialog over `owner`. True when the handler ran to its end.
bool RunGuarded(const QString &commandName, const std::function<void()> &handler,
                QWidget *owner = nullptr);

// Connects the action's triggered() to the handler through RunGuarded; the command's
// name is the action's object name (its text when it has none). The connection ends with
// the action.
QMetaObject::Connection ConnectGuarded(QAction *action, std::function<void()> handler,
                                       QWidget *owner = nullptr);

// How the error is shown: by default MessageBoxByType with the error type and OK. Tests
// put their own in; an empty function restores the dialog.
using TCommandErrorPresenter = std::function<void(QWidget *owner, const QString &message)>;
void SetCommandErrorPresenter(TCommandErrorPresenter presenter);
