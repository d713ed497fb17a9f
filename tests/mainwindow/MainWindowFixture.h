#pragma once
// The modules a main window is given, as the start-up makes them, and a main
// window shown through its first show, for the main-window tests. A test that includes
// this also includes "app/uProgramObjects.h", which makes the windows of first use.

#include "app/uProgramObjects.h"
#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uStartupContext.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QList>
#include <QPointer>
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
        // The windows made on first use come from the start-up's list, as in the program.
        context.MakeOnFirstUse = [this](const QString &name) -> QObject * {
            std::unique_ptr<QObject> made = make(name, true);
            if (made)
                madeOnFirstUse.append(made.get());
            return made.release();
        };
    }
    // The window of that name made from the start-up's list as the program makes it; only
    // those made on first use when `onFirstUse`.
    std::unique_ptr<QObject> make(const QString &name, bool onFirstUse = false)
    {
        for (const TStartupObject &object : ProgramStartupObjects())
            if (object.Name == name && (!onFirstUse || object.OnFirstUse))
                return object.Create(context);
        return nullptr;
    }
    ~Modules()
    {
        // Last made, first freed; what the main window owned went with it.
        for (qsizetype i = madeOnFirstUse.size() - 1; i >= 0; --i)
            delete madeOnFirstUse.at(i).data();
    }
    Modules(const Modules &) = delete;
    Modules &operator=(const Modules &) = delete;
    QList<QPointer<QObject>> madeOnFirstUse;
    std::unique_ptr<TDataModuleImages> images;
    std::unique_ptr<TDataModuleMain> dm;
    TZRVAppContext context;
};

inline std::unique_ptr<TZRVMainForm> makeForm(Modules &modules)
{
    auto form =
        std::make_unique<TZRVMainForm>(modules.context, std::make_unique<TZRVMediaPlayer>());
    modules.context.MainForm = form.get();
    return form;
}

// The catalogue the main window opens when it is shown, and the view it shows first.
inline void openAtShow(const QString &catalogue, int view = TZRVMainForm::vReleaseTable)
{
    testsupport::setOption(QStringLiteral("DBPath"), catalogue);
    testsupport::setOption(QStringLiteral("CurrentView"), view);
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
    if (!QTest::qWaitFor([&done] { return done; }, 300000))
        qFatal("the main window did not finish its first show");
    form->Updater()->updateNow();
    return form;
}

// Shows the tracks view through its command and waits until every track is in it (they are
// read on a worker).
inline void showAllTracks(TZRVMainForm &form, TDataModuleMain &dm)
{
    form.Action(QStringLiteral("actTracksView"))->trigger();
    if (!QTest::qWaitFor([&dm] { return !dm.qTracksAll->isLoading(); }, 120000))
        qFatal("the tracks were not read");
}

// The main-window tests' frame: English captions, the styles module, and for each test
// fresh options under `settingsKey` with command errors collected instead of shown.
inline bool startCommandTests()
{
    if (!LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")))
        return false;
    OEMInfo.ProductName = QStringLiteral("Zorvane");
    CreateStylesModule();
    return true;
}

inline void endCommandTests()
{
    SetCommandErrorPresenter({});
    FreeStylesModule();
}

// Fresh options of their defaults under `settingsKey`, for each test.
inline void freshOptions(const QString &settingsKey)
{
    RegistryDeleteKey(HKEY_CURRENT_USER, settingsKey);
    OpenSettings(settingsKey);
    ResetOptionsToDefaults();
}

inline void startCommandTest(const QString &settingsKey, QStringList &errors)
{
    freshOptions(settingsKey);
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
    errors.clear();
    SetCommandErrorPresenter([&errors](QWidget *, const QString &message) { errors << message; });
}

} // namespace mainwindowtest
