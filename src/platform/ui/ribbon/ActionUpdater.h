#pragma once
// Runs a window's one update handler whenever the application falls idle, so ribbon,
// menus and keys that share an action show the same enabled and checked states.

#include <QObject>

#include <functional>

class ActionUpdater : public QObject
{
    Q_OBJECT

public:
    ActionUpdater(std::function<void()> handler, QObject *parent);
    // Runs the handler now (after a command that changed the state).
    void updateNow();

private:
    void onIdle();

    std::function<void()> FHandler;
    bool FRunning = false;
};
