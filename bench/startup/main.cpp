// Start to first window. Runs the program's own start-up path (units, splash, data
// modules, main window) as a fresh process up to its first shown window, and a minimal
// Qt program with the smallest window that shows text (startup_textwindow: a menu bar, a
// 20-row table and a status line) as the peer; the two alternate over several rounds, and
// each time is taken from process start to the "shown" line, so loading the libraries
// counts too. Prints the median and the spread of each and a closing goal line.
//
//   startup [--rounds N]       the benchmark (offscreen, a throw-away settings folder)
//   startup --ours [--steps]   one start of the program's path (what a round runs); with
//                              --steps, the time of each step of the start on stderr
//   startup --profile          one start with its steps, before the rounds
//
// The splash comes before the main window: the time to its first showing is printed on
// its own line; the goal line is the main window's against the text window. A third
// program, a bare window that draws nothing and loads no fonts (startup_peer), runs in the
// same rounds and is printed beside the two: it shows what starting Qt alone costs.

#include "../BenchFigures.h"
#include "ShownSignal.h"

#include "app/uStartup.h"
#include "app/uStartupWarmUp.h"
#include "core/ui/frmSplash.h"
#include "database/dmImages.h"
#include "database/ui/dmImagesRepository.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "readers/tags/uTagReader.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

int runOurs(int argc, char *argv[])
{
    const bool steps = std::find_if(argv, argv + argc, [](const char *a) {
                           return qstrcmp(a, "--steps") == 0;
                       }) != argv + argc;
    if (steps) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        std::fprintf(stderr, "main entered at %.1f ms (monotonic)\n",
                     double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
    }
    // As the program's main() does.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    ConfigureHeapForReading();
    TStartupWarmUp warmUp(TStartupWarmUp::Stage::BeforeApplication);
    QElapsedTimer appClock;
    appClock.start();
    QApplication app(argc, argv);
    const TStartupWarmUp pluginWarmUp(TStartupWarmUp::Stage::AfterApplication);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    QApplication::setWindowIcon(ActionIcons::applicationIcon());
    if (steps)
        std::fprintf(stderr, "  %6.1f ms  QApplication\n", double(appClock.nsecsElapsed()) / 1e6);
    TStartupConfig config;
    config.BeforeFirstText = [&warmUp] { warmUp.WaitForFonts(); };
    config.RunMessageLoop = false;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QString name = QStringLiteral("(before the first step)");
    const auto onStep = [steps, &clock, &last, &name](const QString &step) {
        // The step after the splash's: the splash has been shown and its events run.
        if (step == u"application" && SplashForm && SplashForm->windowHandle() &&
            SplashForm->windowHandle()->isExposed()) {
            std::fputs("splash\n", stdout);
            std::fflush(stdout);
        }
        if (!steps)
            return;
        const qint64 now = clock.nsecsElapsed();
        std::fprintf(stderr, "  %6.1f ms  %s\n", double(now - last) / 1e6, qUtf8Printable(name));
        last = now;
        name = step;
    };
    TZRVStartup startup(config);
    QObject::connect(&startup, &TZRVStartup::stepReached, onStep);
    if (!startup.InitUnits()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(startup.ErrorText()));
        return 1;
    }
    startup.RunProgramBlock();
    QWidget *form = ApplicationMainForm();
    if (!form)
        return 1;
    if (steps)
        onStep(QStringLiteral("show"));
    const bool shown = reportWhenExposed(form);
    if (steps) {
        onStep(QStringLiteral("(after the first window: not timed)"));
        // What the start paid before the blank disc and the flags were made on first use.
        QElapsedTimer eager;
        eager.start();
        InitBlankCDPicture();
        QPixmap blank;
        blank.loadFromData(BlankCDPictureValue.toByteArray());
        const double blankMs = double(eager.nsecsElapsed()) / 1e6;
        eager.restart();
        int flags = 0;
        for (const TCountry &country : CountryList())
            flags += CountryFlag(country.Code).isNull() ? 0 : 1;
        std::fprintf(stderr, "  made on first use now: blank disc %.1f ms, %d flags %.1f ms\n",
                     blankMs, flags, double(eager.nsecsElapsed()) / 1e6);
    }
    startup.Shutdown();
    return shown ? 0 : 1;
}

// Milliseconds from the start of the process to its "shown" line; negative on failure.
// `splashMs`, when given, gets the time to the "splash" line (negative when none came).
double timeOneStart(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                    double *splashMs = nullptr)
{
    if (splashMs)
        *splashMs = -1;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    QByteArray out;
    double ms = -1;
    while (process.waitForReadyRead(30000)) {
        out += process.readAllStandardOutput();
        if (splashMs && *splashMs < 0 && out.contains("splash\n"))
            *splashMs = double(timer.nsecsElapsed()) / 1e6;
        if (out.contains("shown\n")) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
    }
    process.waitForFinished(60000);
    if (ms < 0 || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qUtf8Printable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

struct Stats {
    double median, low, high;
};

Stats statsOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--ours") == 0)
        return runOurs(argc, argv);

    QCoreApplication app(argc, argv);
    int rounds = 9;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at > 0)
        rounds = std::max(5, args.value(at + 1).toInt());

    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZRV_AUDIO_OUTPUT"), QStringLiteral("null"));
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        env.insert(QString::fromLatin1(var), home.filePath(QString::fromLatin1(var)));

    const QString ours = QCoreApplication::applicationFilePath();
    const QString peer = QCoreApplication::applicationDirPath() + QStringLiteral("/startup_peer");
    const QString textWindow =
        QCoreApplication::applicationDirPath() + QStringLiteral("/startup_textwindow");
    const QStringList oursArgs{QStringLiteral("--ours")};

    // One start each that is not counted: the first start creates the settings file
    // and the services folder, and brings the libraries into the page cache.
    if (timeOneStart(ours, oursArgs, env) < 0 || timeOneStart(peer, {}, env) < 0 ||
        timeOneStart(textWindow, {}, env) < 0)
        return 1;

    if (args.contains(QStringLiteral("--profile"))) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(ours, {QStringLiteral("--ours"), QStringLiteral("--steps")});
        process.waitForFinished(60000);
    }

    std::vector<double> oursMs, peerMs, textMs, splashMs;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always follows the other; the text window
        // runs between them.
        const bool oursFirst = round % 2 == 0;
        for (int side = 0; side < 3; ++side) {
            if (side == 1) {
                const double ms = timeOneStart(textWindow, {}, env);
                if (ms < 0)
                    return 1;
                textMs.push_back(ms);
                continue;
            }
            const bool runOursNow = (side == 0) == oursFirst;
            double splash = -1;
            const double ms = runOursNow ? timeOneStart(ours, oursArgs, env, &splash)
                                         : timeOneStart(peer, {}, env);
            if (ms < 0)
                return 1;
            if (splash >= 0)
                splashMs.push_back(splash);
            (runOursNow ? oursMs : peerMs).push_back(ms);
        }
        std::printf("round %d: ours %.1f ms, bare window %.1f ms, text window %.1f ms\n", round + 1,
                    oursMs.back(), peerMs.back(), textMs.back());
    }
    const Stats o = statsOf(oursMs);
    const Stats b = statsOf(peerMs);
    const Stats t = statsOf(textMs);
    std::printf("start to first window, %d rounds: ours median %.1f ms (%.1f-%.1f), smallest "
                "window with text median %.1f ms (%.1f-%.1f); ours is %.2fx its time\n",
                rounds, o.median, o.low, o.high, t.median, t.low, t.high, o.median / t.median);
    std::printf("bare window that draws nothing (not the goal): median %.1f ms (%.1f-%.1f); "
                "ours is %.2fx its time, the text window %.2fx\n",
                b.median, b.low, b.high, o.median / b.median, t.median / b.median);
    if (!splashMs.empty()) {
        const Stats sp = statsOf(splashMs);
        std::printf("splash (before the main window, not the goal): median %.1f ms (%.1f-%.1f) "
                    "in %zu of %d starts\n",
                    sp.median, sp.low, sp.high, splashMs.size(), rounds);
    } else {
        std::printf("splash: not seen before the main window\n");
    }
    std::printf("load: %s\n", qPrintable(bench::machineLoad()));
    std::printf("goal startup ours %.1fms peer %.1fms ratio %.2f\n", o.median, t.median,
                t.median / o.median);
    return 0;
}
