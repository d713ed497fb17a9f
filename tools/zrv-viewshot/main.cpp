// zrv-viewshot: the main window started through the program's start-up on a catalogue,
// one view shown, and two screenshots: the window, and the details pane of the current
// release scrolled to its disc and track rows.
//
// usage: zrv-viewshot CATALOGUE --view N --theme N WINDOW.png DETAILS.png

#include "core/uDefaults.h"
#include "core/ui/uStartup.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/ui/ribbon/ActionIcons.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 7 || args[1] != u"--view" || args[3] != u"--theme") {
        std::fprintf(stderr, "usage: zrv-viewshot CATALOGUE --view N --theme N WINDOW.png "
                             "DETAILS.png\n");
        return 2;
    }
    ActionIcons::setUseDesktopTheme(false);
    TStartupConfig config;
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits()) {
        std::fprintf(stderr, "zrv-viewshot: %s\n", qUtf8Printable(startup.ErrorText()));
        return 1;
    }
    DBPath = args[0];
    CurrentView = args[2].toInt();
    ThemeIndex = args[4].toInt();
    ColorSchemeAccentIndex = 0;
    MainFormLeft = 0;
    MainFormTop = 0;
    MainFormWidth = 1440;
    MainFormHeight = 900;
    MainFormMaximized = false;
    InfoPaneLocation = 1;
    startup.RunProgramBlock();
    auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
    if (!form)
        return 1;
    bool afterShow = false;
    QObject::connect(form, &TZRVMainForm::afterShowDone, [&afterShow] { afterShow = true; });
    form->show();
    QDeadlineTimer deadline(30000);
    while (!afterShow && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int code = 0;
    form->repaint();
    if (!form->grab().save(args[5]))
        code = 1;
    if (TZRVViewsController *views = TZRVViewsController::Of(*form)) {
        QTreeWidget *grid = views->Details()->Grid();
        for (int i = 1; i < grid->topLevelItemCount() - 1; ++i)
            grid->topLevelItem(i)->setExpanded(i == 1);
        grid->scrollToBottom();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!form->DetailsPane()->grab().save(args[6]))
            code = 1;
    }
    form->close();
    startup.Shutdown();
    return code;
}
