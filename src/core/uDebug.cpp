/*
 * Stamps debug messages with date and time and hands them to the registered listeners, and to
 * stderr when the environment asks for it. DebugLogCaught and DebugLogFmt build their text and
 * pass it to DebugLog, which does nothing while DebugMode is off. Listeners run on the logging
 * thread under one mutex, which adding and removing also take.
 */
#include "core/uDebug.h"

#include <QDateTime>
#include <QLocale>
#include <QMutex>
#include <QRecursiveMutex>

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <map>

std::atomic<bool> DebugMode{false};

namespace {

// Recursive, so a listener may log again; held while listeners run, so a listener is
// never called after its removal.
QRecursiveMutex listenersMutex;
std::map<int, DebugLogListener> &listeners()
{
    static std::map<int, DebugLogListener> map;
    return map;
}
int nextListenerId = 1;

bool logToStderr()
{
    // Read once, at the first logged line; later changes of the variable have no effect.
    static const bool on = qEnvironmentVariableIntValue("ZRV_DEBUG_STDERR") != 0;
    return on;
}

} // namespace

void DebugLog(const QString &text)
{
    if (!DebugMode.load(std::memory_order_relaxed))
        return;
    try {
        const QLocale locale;
        const QDateTime now = QDateTime::currentDateTime();
        // One arg call with all three values, so a "%1" inside text stays as it is.
        const QString line = QStringLiteral("[%1 %2] %3")
                                 .arg(locale.toString(now.date(), QLocale::ShortFormat),
                                      locale.toString(now.time(), QLocale::LongFormat), text);
        if (logToStderr())
            std::fprintf(stderr, "%s\n", qUtf8Printable(line));
        QMutexLocker lock(&listenersMutex);
        for (const auto &[id, listener] : listeners())
            listener(line, text);
    } catch (...) {
        // The log never fails towards its caller.
    }
}

void DebugLogCaught(const QString &context) noexcept
{
    try {
        QString what = QStringLiteral("unknown error");
        try {
            // Null when no exception is being handled, which leaves "unknown error".
            if (const std::exception_ptr caught = std::current_exception())
                std::rethrow_exception(caught);
        } catch (const std::exception &e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            // Anything else is logged as an unknown error.
        }
        DebugLog(context + QStringLiteral(": ") + what);
    } catch (...) {
        // The log never fails towards its caller.
    }
}

void DebugLogFmt(const char *format, ...)
{
    // Checked here too, so nothing is formatted while debug mode is off.
    if (!DebugMode.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args);
    va_end(args);
    DebugLog(text);
}

int addDebugLogListener(DebugLogListener listener)
{
    QMutexLocker lock(&listenersMutex);
    const int id = nextListenerId++;
    listeners().emplace(id, std::move(listener));
    return id;
}

void removeDebugLogListener(int id)
{
    QMutexLocker lock(&listenersMutex);
    // The lock waits out listeners running on another thread; an id not in the map is ignored.
    listeners().erase(id);
}
