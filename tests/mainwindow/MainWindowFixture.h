#pragma once
// The modules a main window is given, as the start-up makes them, and a main
// window shown through its first show, for the main-window tests.

#include "core/ui/uStartupContext.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"

#include <QSize>
#include <QTest>

#include <memory>

namespace mainwindowtest {

struct Modules {
    Modules()
    {
        images = std::make_unique<TDataModuleImages>();
        dm = std::make_unique<TDataModuleMain>();
        context.DataModuleImages = images.get();
        context.DataModuleMain = dm.get();
    }
    std::unique_ptr<TDataModuleImages> images;
    std::unique_ptr<TDataModuleMain> dm;
    TZRVAppContext context;
};

inline std::unique_ptr<TZRVMainForm> makeForm(Modules &modules)
{
    return std::make_unique<TZRVMainForm>(modules.context, std::make_unique<TZRVMediaPlayer>());
}

// Shows the window, waits for its after-show step and runs one idle pass of its
// commands' rules.
inline std::unique_ptr<TZRVMainForm> showForm(Modules &modules, QSize size = {})
{
    auto form = makeForm(modules);
    bool done = false;
    QObject::connect(form.get(), &TZRVMainForm::afterShowDone, [&done] { done = true; });
    if (size.isValid())
        form->resize(size);
    form->show();
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        qFatal("the main window did not finish its first show");
    form->Updater()->updateNow();
    return form;
}

} // namespace mainwindowtest
