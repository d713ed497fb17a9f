#pragma once
// The delay before the details pane reloads: every focus change restarts it, and the
// reload runs once when the focus has rested for the interval. The clock can be replaced
// (tests drive it by hand); the timer only wakes the check up.

#include <QObject>

#include <functional>

class QTimer;

class TDetailsThrottle : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>; // milliseconds

    explicit TDetailsThrottle(std::function<void()> reload, QObject *parent = nullptr,
                              int intervalMs = 150);

    void SetClock(Clock clock) { FClock = std::move(clock); }
    int Interval() const { return FInterval; }
    // A focus change: the reload waits for the interval from now.
    void Restart();
    // Whether a reload waits.
    bool Pending() const { return FPending; }
    // Runs the reload when it waits and its time has come; true when it ran. The timer
    // calls it; so do tests after moving their clock.
    bool Poll();
    // Runs a waiting reload now (or the first one, at creation).
    void Flush();
    QTimer *Timer() const { return FTimer; }

private:
    std::function<void()> FReload;
    Clock FClock;
    QTimer *FTimer;
    int FInterval;
    qint64 FDue = 0;
    bool FPending = false;
};
