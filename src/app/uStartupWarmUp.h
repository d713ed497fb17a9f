#pragma once
// Work the start would otherwise wait for on the main thread, begun on threads of their own.
// Before the application object: the font configuration (parsed, its caches mapped) and
// the cipher that opens the branding file (the crypto library loads its providers and
// method tables on first use). Once the application object exists: the database driver's
// plugin. All are safe to start from any thread. The threads are joined when the object
// goes, so the second stage is made after the application object and goes before it.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class TStartupWarmUp
{
public:
    enum class Stage { BeforeApplication, AfterApplication };

    explicit TStartupWarmUp(Stage stage);
    ~TStartupWarmUp();
    TStartupWarmUp(const TStartupWarmUp &) = delete;
    TStartupWarmUp &operator=(const TStartupWarmUp &) = delete;

    // Blocks until the font configuration is in, when this warm-up loads it: the first text
    // measured before then would have the main thread load it a second time alongside.
    void WaitForFonts();

private:
    bool start(void (*work)(TStartupWarmUp &));
    void fontsDone();

    std::vector<std::thread> FThreads;
    std::mutex FMutex;
    std::condition_variable FFontsDone;
    bool FFontsPending = false;
};
