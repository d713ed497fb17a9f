/*
 * Runs slow first-use work on threads of its own, which the destructor joins. The constructor
 * picks the jobs by stage. The font job clears a flag under the mutex and signals the condition
 * WaitForFonts sleeps on.
 */
#include "app/uStartupWarmUp.h"

#include "platform/dataset/SqlConnection.h"
#include "platform/secrets/AesGcm.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

TStartupWarmUp::TStartupWarmUp(Stage stage)
{
    switch (stage) {
    case Stage::BeforeApplication:
        FFontsPending = true;
        // Without a thread the flag is cleared here at once, or WaitForFonts would block forever.
        if (!start([](TStartupWarmUp &self) {
                FcInit();
                self.fontsDone();
            }))
            fontsDone();
        start([](TStartupWarmUp &) { platform::secrets::prepareAesGcm(); });
        break;
    case Stage::AfterApplication:
        start([](TStartupWarmUp &) { SqlConnection::prepareDriver(); });
        break;
    }
}

TStartupWarmUp::~TStartupWarmUp()
{
    // Joined before the mutex and condition the font thread uses are destroyed.
    for (std::thread &thread : FThreads)
        thread.join();
}

bool TStartupWarmUp::start(void (*work)(TStartupWarmUp &))
{
    try {
        FThreads.emplace_back(work, std::ref(*this));
        return true;
    } catch (const std::system_error &) {
        // No thread to spare: the main thread does the work when it first needs it.
        return false;
    }
}

void TStartupWarmUp::fontsDone()
{
    {
        const std::lock_guard lock(FMutex);
        FFontsPending = false;
    }
    FFontsDone.notify_all();
}

void TStartupWarmUp::WaitForFonts()
{
    std::unique_lock lock(FMutex);
    FFontsDone.wait(lock, [this] { return !FFontsPending; });
}
