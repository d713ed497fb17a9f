#include "app/uStartupWarmUp.h"

#include "platform/dataset/SqlConnection.h"
#include "platform/secrets/AesGcm.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

namespace {

void warmUp(TStartupWarmUp::Stage stage)
{
    switch (stage) {
    case TStartupWarmUp::Stage::BeforeApplication:
        // The cipher first: the branding file is opened a few milliseconds into the start,
        // the first text is measured later.
        platform::secrets::prepareAesGcm();
        FcInit();
        break;
    case TStartupWarmUp::Stage::AfterApplication:
        SqlConnection::prepareDriver();
        break;
    }
}

} // namespace

TStartupWarmUp::TStartupWarmUp(Stage stage)
{
    try {
        FThread = std::thread(warmUp, stage);
    } catch (const std::system_error &) {
        // No thread to spare: the main thread does the work when it first needs it.
    }
}

TStartupWarmUp::~TStartupWarmUp()
{
    if (FThread.joinable())
        FThread.join();
}
