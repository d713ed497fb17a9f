/*
 * Sets up the Qt application and hands the command line, without the program path, to TZRVStartup,
 * whose result becomes the exit code.
 */
#include "core/ui/uStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    QApplication::setApplicationVersion(QStringLiteral(ZRV_VERSION));

    TStartupConfig config;
    config.Arguments = QApplication::arguments().mid(1);
    return TZRVStartup(std::move(config)).Run();
}
