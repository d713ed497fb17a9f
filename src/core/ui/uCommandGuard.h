#pragma once
// The one guard every command handler runs in: an exception that leaves a handler is
// caught, logged and shown in the error dialog, so that no command can take the program
// down and no error reaches the event loop.

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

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

namespace CommandGuardDetail {
// The command's name in the log: the sender's object name, else its text, else its class.
QString CommandName(const QObject *sender);
// Where the dialog goes: the owner given, else the window of a widget context.
QWidget *DialogOwner(QWidget *owner, const QObject *context);

template <typename Fn, typename Tuple, std::size_t... I>
constexpr bool TakesFirst(std::index_sequence<I...>)
{
    return std::is_invocable_v<Fn &, std::tuple_element_t<I, Tuple>...>;
}

// Calls fn with as many of the leading arguments as it takes, as a connection does.
template <std::size_t N, typename Fn, typename Tuple> void CallWithFirst(Fn &fn, const Tuple &args)
{
    if constexpr (TakesFirst<Fn, Tuple>(std::make_index_sequence<N>{})) {
        [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            std::invoke(fn, std::get<I>(args)...);
        }
        (std::make_index_sequence<N>{});
    } else if constexpr (N > 0) {
        CallWithFirst<N - 1>(fn, args);
    } else {
        static_assert(N > 0, "the handler takes none of the signal's arguments");
    }
}
} // namespace CommandGuardDetail

// Connects any signal by which a user gives a command (a button's clicked, a check box's
// toggled, a combo box's activated, a list's itemDoubleClicked) to the handler through
// RunGuarded, named after the sender. The handler is a callable or a member function of the
// context and takes the signal's leading arguments or none; the connection ends with the
// sender or the context.
template <typename Sender, typename Signal, typename Context, typename Handler>
QMetaObject::Connection ConnectGuarded(Sender *sender, Signal signal, Context *context,
                                       Handler handler, QWidget *owner = nullptr)
{
    return QObject::connect(
        sender, signal, context,
        [sender, context, owner = QPointer<QWidget>(owner),
         handler = std::move(handler)](const auto &...args) {
            const QString name = CommandGuardDetail::CommandName(sender);
            QWidget *dialogOwner = CommandGuardDetail::DialogOwner(owner, context);
            const auto arguments = std::forward_as_tuple(args...);
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                const auto call =
                    [&](const auto &...taken) -> decltype(std::invoke(handler, context, taken...)) {
                    return std::invoke(handler, context, taken...);
                };
                RunGuarded(
                    name,
                    [&] { CommandGuardDetail::CallWithFirst<sizeof...(args)>(call, arguments); },
                    dialogOwner);
            } else {
                const auto call =
                    [&](const auto &...taken) -> decltype(std::invoke(handler, taken...)) {
                    return std::invoke(handler, taken...);
                };
                RunGuarded(
                    name,
                    [&] { CommandGuardDetail::CallWithFirst<sizeof...(args)>(call, arguments); },
                    dialogOwner);
            }
        });
}

// How the error is shown: by default MessageBoxByType with the error type and OK. Tests
// put their own in; an empty function restores the dialog.
using TCommandErrorPresenter = std::function<void(QWidget *owner, const QString &message)>;
void SetCommandErrorPresenter(TCommandErrorPresenter presenter);
