/*
 * Takes the program from its first unit to its exit code. Run starts the units in list order,
 * makes the objects that are needed at once, runs the message loop and then undoes it all in
 * reverse, newest first. FContext is the shared state: factories put pointers to their objects
 * into it and later factories read them, so the order of the lists matters. FObjects owns what was
 * made and FUnitsStarted counts the units to end, which lets Shutdown follow a start that stopped
 * halfway.
 */
#include "app/uStartup.h"

#include "app/uProgramObjects.h"
#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uOEM.h"
#include "core/uStringUtils.h"
#include "core/ui/frmDebug.h"
#include "core/ui/frmSplash.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A termination signal is turned into a quit of the message loop through a socket pair,
// since a signal handler may do nothing but write to a file descriptor.
int signalFds[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalFds[0], &byte, 1);
}

class TerminationWatcher
{
public:
    TerminationWatcher()
    {
        // Without a socket pair no handler is installed and FNotifier stays null, which tells the
        // destructor that there is nothing to undo.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFds) != 0)
            return;
        FNotifier = std::make_unique<QSocketNotifier>(signalFds[1], QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [] {
            char byte = 0;
            [[maybe_unused]] const auto got = ::read(signalFds[1], &byte, 1);
            DebugLog(QStringLiteral("[Startup] termination requested"));
            QCoreApplication::quit();
        });
        // The handlers come last, when the descriptors and the notifier that reads them exist.
        // SA_RESTART lets interrupted system calls resume where the system supports it.
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &action, &FOld[sig]);
    }
    ~TerminationWatcher()
    {
        if (!FNotifier)
            return;
        // The old handlers go back before the descriptors close, or a late signal would write to a
        // closed or reused descriptor.
        for (const int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &FOld[sig], nullptr);
        FNotifier.reset();
        ::close(signalFds[0]);
        ::close(signalFds[1]);
        signalFds[0] = signalFds[1] = -1;
    }

private:
    std::unique_ptr<QSocketNotifier> FNotifier;
    // Indexed by signal number, hence NSIG entries, although three are used.
    struct sigaction FOld[NSIG] = {};
};

// Ends the message loop once the main form has closed (other windows, such as the debug
// window, may still be open).
class MainFormCloseWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the close event before the form does, so whether the form accepts it is
        // not known yet. The zero timer looks again afterwards: a form that refused is still
        // visible and the loop goes on, while a hidden or deleted one ends it.
        if (event->type() == QEvent::Close) {
            QPointer<QWidget> form = qobject_cast<QWidget *>(watched);
            QTimer::singleShot(0, this, [form] {
                if (!form || !form->isVisible())
                    QCoreApplication::quit();
            });
        }
        return false;
    }
};

} // namespace

bool IsDebugModeArgument(const QStringList &arguments)
{
    // Only the first argument counts: "-debug x" turns debug mode on, "x -debug" does not.
    return !arguments.isEmpty() && SameTextAscii(arguments.first(), u"-debug");
}

TZRVStartup::TZRVStartup(TStartupConfig config) : FConfig(std::move(config))
{
    FContext.Arguments = FConfig.Arguments;
    FContext.Options = &FOptions;
    // An empty list means the program's own one. Its units keep a reference to FContext and write
    // to it when they start, so FContext must stay in place as long as they do.
    if (FConfig.Units.empty())
        FConfig.Units = ProgramStartupUnits(FConfig, FContext);
    if (FConfig.Objects.empty())
        FConfig.Objects = ProgramStartupObjects();
}

TZRVStartup::~TZRVStartup()
{
    // After Run this finds no objects left and FUnitsStarted at 0, so nothing is freed or ended
    // twice.
    Shutdown();
}

void TZRVStartup::step(const QString &name)
{
    emit stepReached(name);
}

bool TZRVStartup::InitUnits()
{
    // The count rises only after a unit's Init returns. If the third unit throws, it stays at 2
    // and Shutdown ends the second and the first, but not the third.
    for (; FUnitsStarted < FConfig.Units.size(); ++FUnitsStarted) {
        const TStartupUnit &unit = FConfig.Units[FUnitsStarted];
        step(QStringLiteral("start:") + unit.Name);
        try {
            if (unit.Init)
                unit.Init();
        } catch (const std::exception &e) {
            FErrorText = QString::fromStdString(e.what());
            return false;
        }
    }
    return true;
}

void TZRVStartup::RunProgramBlock()
{
    FContext.DebugMode = IsDebugModeArgument(FConfig.Arguments);
    DebugMode = FContext.DebugMode;
    step(QStringLiteral("debug mode"));
    InitDebugWindow();

    if (FConfig.BeforeFirstText)
        FConfig.BeforeFirstText();
    if (FConfig.ShowSplash) {
        step(QStringLiteral("splash"));
        SplashForm = new TSplashForm;
        SplashForm->show();
        // The message loop is not running yet, so the splash gets its first events here.
        QCoreApplication::processEvents();
    }

    step(QStringLiteral("application"));
    QGuiApplication::setApplicationDisplayName(OEMInfo.ProductName);

    // Windows the first window does not need are made when first asked for, so that the
    // start does not wait for them.
    FContext.MakeOnFirstUse = [this](const QString &name) { return makeOnFirstUse(name); };
    for (const TStartupObject &object : FConfig.Objects) {
        if (object.OnFirstUse)
            continue;
        step(QStringLiteral("create:") + object.Name);
        std::unique_ptr<QObject> made = object.Create(FContext);
        // The first window made becomes the main form, although data modules come first.
        if (auto *widget = qobject_cast<QWidget *>(made.get()); widget && !ApplicationMainForm()) {
            SetApplicationMainForm(widget);
            FContext.MainForm = widget;
        }
        FObjects.emplace_back(object.Name, std::move(made));
    }
}

// Gives null for an unknown name and for an object that belongs to the normal start; a second
// request gets the object already made.
QObject *TZRVStartup::makeOnFirstUse(const QString &name)
{
    const auto object = std::find_if(FConfig.Objects.cbegin(), FConfig.Objects.cend(),
                                     [&name](const TStartupObject &o) { return o.Name == name; });
    if (object == FConfig.Objects.cend() || !object->OnFirstUse)
        return nullptr;
    if (QObject *made = Object(name))
        return made;
    step(QStringLiteral("create:") + name);
    // Joins the others, so it is freed before whatever was made before it.
    std::unique_ptr<QObject> made = object->Create(FContext);
    // Taken before the move, which leaves the unique_ptr null.
    QObject *result = made.get();
    FObjects.emplace_back(name, std::move(made));
    return result;
}

int TZRVStartup::Exec()
{
    if (!FConfig.RunMessageLoop)
        return 0;
    step(QStringLiteral("message loop"));
    TerminationWatcher terminationWatcher;
    // A session that ends may not let the program finish its loop: keep the options now.
    const auto sessionEnd =
        QObject::connect(qApp, &QGuiApplication::commitDataRequest, [this] { FOptions.Save(); });
    MainFormCloseWatcher closeWatcher;
    if (QWidget *mainForm = ApplicationMainForm()) {
        // Qt would otherwise quit only when the last window closes, so the close watcher takes
        // over that decision for the main form.
        QApplication::setQuitOnLastWindowClosed(false);
        mainForm->installEventFilter(&closeWatcher);
        mainForm->show();
    }
    DebugLog(QStringLiteral("[Startup] %1 started").arg(OEMInfo.ProductName));
    const int code = QCoreApplication::exec();
    // The application object outlives this one, and the connected lambda holds this.
    QObject::disconnect(sessionEnd);
    DebugLog(QStringLiteral("[Startup] message loop ended"));
    return code;
}

void TZRVStartup::Shutdown()
{
    // The debug window goes first and takes its listener along, so lines logged while the
    // other objects go away do not make it again.
    DoneDebugWindow();
    // Cleared first, so that an object being freed cannot cause another to be made.
    FContext.MakeOnFirstUse = {};
    while (!FObjects.empty()) {
        step(QStringLiteral("free:") + FObjects.back().first);
        FObjects.pop_back();
    }
    SetApplicationMainForm(nullptr);
    // A fresh context supplies the default pointers, so the units' Done functions find none to
    // freed objects. The other fields keep their values.
    const TZRVAppContext emptied;
    FContext.DataModuleImages = emptied.DataModuleImages;
    FContext.DataModuleMain = emptied.DataModuleMain;
    FContext.Player = emptied.Player;
    FContext.MainForm = emptied.MainForm;
    FContext.ReleaseEditForm = emptied.ReleaseEditForm;
    FContext.EditTrackForm = emptied.EditTrackForm;
    FContext.AddMusicForm = emptied.AddMusicForm;
    FContext.OptionsForm = emptied.OptionsForm;
    delete SplashForm.data();
    while (FUnitsStarted > 0) {
        // The count drops before Done runs, so a unit that throws is not ended again, and the
        // units before it still get their turn.
        const TStartupUnit &unit = FConfig.Units[--FUnitsStarted];
        step(QStringLiteral("end:") + unit.Name);
        try {
            if (unit.Done)
                unit.Done();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
    }
}

int TZRVStartup::Run()
{
    try {
        if (!InitUnits()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(FErrorText));
            // The message box waits for an answer, which nobody could give on a platform without a
            // screen; there the text goes to stderr alone.
            const QString platform = QGuiApplication::platformName();
            if (platform != u"offscreen" && platform != u"minimal")
                QMessageBox::critical(nullptr, QString(), FErrorText);
            Shutdown();
            return 1;
        }
        RunProgramBlock();
        const int code = Exec();
        Shutdown();
        return code;
    } catch (const std::exception &e) {
        // Catches what the factories throw, since InitUnits handles the exceptions of the units
        // itself.
        FErrorText = QString::fromStdString(e.what());
        std::fprintf(stderr, "%s\n", e.what());
        Shutdown();
        return 1;
    }
}

QObject *TZRVStartup::Object(const QString &name) const
{
    for (const auto &[objectName, object] : FObjects) {
        if (objectName == name)
            return object.get();
    }
    return nullptr;
}
