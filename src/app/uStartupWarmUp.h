#pragma once
// Work the start would otherwise wait for on the main thread, begun on a thread of its own.
// Before the application object: the cipher that opens the branding file (the crypto
// library loads its providers and method tables on first use) and the font configuration
// (parsed, its caches mapped, before the first text is measured). Once the application object
// exists: the database driver's plugin. All are safe to start from any thread; whichever thread
// comes first does the work, and the other waits for it or finds it done. The thread is joined when
// the object goes, so the second stage is made after the application object and goes before it.

#include <thread>

class TStartupWarmUp
{
public:
    enum class Stage { BeforeApplication, AfterApplication };

    explicit TStartupWarmUp(Stage stage);
    ~TStartupWarmUp();
    TStartupWarmUp(const TStartupWarmUp &) = delete;
    TStartupWarmUp &operator=(const TStartupWarmUp &) = delete;

private:
    std::thread FThread;
};
