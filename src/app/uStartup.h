#pragma once
// The program's start and end in their fixed order: the units start (branding, language
// table, options, ...), then the program block (debug mode, splash, data modules and the
// reusable windows), the message loop, and the reverse order at the end, where the option
// values are written after every window is gone.

#include "core/uOptions.h"
#include "core/ui/uApplicationMainForm.h"
#include "core/ui/uStartupContext.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// One unit's start and end (the subsystems' global objects).
struct TStartupUnit {
    QString Name;
    std::function<void()> Init;
    std::function<void()> Done;
};

// One object made by the program block and owned by the application, freed last made first.
// Create is given the start-up's context: what was made before it, and where it puts
// itself for the objects made after it. An object made on first use is not made by the
// program block: the context's MakeOnFirstUse makes it when it is first asked for.
struct TStartupObject {
    QString Name;
    std::function<std::unique_ptr<QObject>(TZRVAppContext &context)> Create;
    bool OnFirstUse = false;
};

struct TStartupConfig {
    QStringList Arguments;                 // the command line without the program's name
    QString AppFolder;                     // holds "reg.enc"; default the program's folder
    std::optional<QByteArray> BrandingKey; // default the key the program was built with
    bool RunMessageLoop = true;            // false: start, then return at once (tests)
    bool ShowSplash = true;
    // Runs before the first text is measured (the splash); the program waits there for the
    // font configuration it began loading on a thread of its own.
    std::function<void()> BeforeFirstText;
    // The units and objects; empty lists take the program's own.
    std::vector<TStartupUnit> Units;
    std::vector<TStartupObject> Objects;
};

// True when the first argument, lower-cased, is "-debug"; no other argument is looked at.
bool IsDebugModeArgument(const QStringList &arguments);

class TZRVStartup : public QObject
{
    Q_OBJECT
public:
    explicit TZRVStartup(TStartupConfig config = {});
    ~TZRVStartup(); // ends whatever has started
    TZRVStartup(const TZRVStartup &) = delete;
    TZRVStartup &operator=(const TZRVStartup &) = delete;

    // The units' start. False when the start must stop (an unreadable branding file);
    // ErrorText then says why, and nothing was shown.
    bool InitUnits();
    // Debug mode, splash, application title, then the objects in their order; those made
    // on first use are left to the context's MakeOnFirstUse.
    void RunProgramBlock();
    // The message loop until the main form closes, or a termination signal or the end of
    // the desktop session arrives; its exit code.
    int Exec();
    // Objects freed last made first, then the units end last started first.
    void Shutdown();

    // All of the above; an error before any window is shown as the platform's error
    // message (on a display) and printed; gives the exit code.
    int Run();

    QString ErrorText() const { return FErrorText; }
    // What the start-up made so far, as the windows are given it.
    const TZRVAppContext &Context() const { return FContext; }
    // An object of the program block by its name, while it lives (one made on first use
    // only once it was asked for).
    QObject *Object(const QString &name) const;

signals:
    // The name of every step as it runs.
    void stepReached(const QString &step);

private:
    void step(const QString &name);
    QObject *makeOnFirstUse(const QString &name);

    TStartupConfig FConfig;
    TZRVOptions FOptions;
    TZRVAppContext FContext;
    QString FErrorText;
    size_t FUnitsStarted = 0;
    std::vector<std::pair<QString, std::unique_ptr<QObject>>> FObjects;
};
