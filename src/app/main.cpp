#include "app/uStartup.h"
#include "app/uStartupWarmUp.h"
#include "mainwindow/uMainActions.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "readers/tags/uTagReader.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Without TZ the C library checks /etc/localtime again for every local time it
    // converts, which shows when thousands of rows get their time stamps.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    ConfigureHeapForReading();
    TStartupWarmUp warmUp(TStartupWarmUp::Stage::BeforeApplication);
    QApplication app(argc, argv);
    const TStartupWarmUp pluginWarmUp(TStartupWarmUp::Stage::AfterApplication);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    QApplication::setApplicationVersion(QStringLiteral(ZRV_VERSION));
    // The main window's command icons, which other windows show too.
    RegisterMainActionIcons();
    QApplication::setWindowIcon(ActionIcons::applicationIcon());

    TStartupConfig config;
    config.BeforeFirstText = [&warmUp] { warmUp.WaitForFonts(); };
    config.Arguments = QApplication::arguments().mid(1);
    return TZRVStartup(std::move(config)).Run();
}
