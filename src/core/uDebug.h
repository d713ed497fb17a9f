#pragma once
// The debug log: time-stamped diagnostic lines, shown in the debug window when
// debug mode is on. Callable from any thread; callers prefix their lines ("[Player] ").

#include <QString>

#include <atomic>
#include <functional>

extern std::atomic<bool> DebugMode;

void DebugLog(const QString &text);
// Inside a catch block: logs "<context>: <what was caught>" (the exception's text, or
// "unknown error" for anything that is no std::exception). Never throws.
void DebugLogCaught(const QString &context) noexcept;
// printf-style; pass texts as qUtf8Printable(...).
void DebugLogFmt(const char *format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

// Receivers of logged lines: the debug window installs one; tests capture with
// one. `line` is "[date time] text", `text` the caller's own text. A listener
// runs on the logging thread and must hand window work to the main thread; it may
// log again, and it is never called once removeDebugLogListener has returned.
using DebugLogListener = std::function<void(const QString &line, const QString &text)>;
int addDebugLogListener(DebugLogListener listener);
void removeDebugLogListener(int id);
