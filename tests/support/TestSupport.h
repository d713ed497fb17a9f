#pragma once
// Helpers shared by the tests: fixture tools, temporary folders, log capture.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace testsupport {

// True when the program is on PATH. Tests that need one call requireTool(),
// which fails the test with a clear message when it is missing.
bool haveTool(const QString &program);
#define ZRV_REQUIRE_TOOL(program)                                                                  \
    do {                                                                                           \
        if (!testsupport::haveTool(program))                                                       \
            QFAIL(qPrintable(QStringLiteral("fixture tool missing: %1 (install it with the "       \
                                            "README's test command)")                              \
                                 .arg(program)));                                                  \
    } while (0)

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};
// Runs a program to its end (at most timeoutMs) with optional standard input.
ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input = {},
                   int timeoutMs = 120000);

// A program built by this project (tools/), found beside the test executable.
QString builtProgram(const QString &name);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray sha1Hex(const QByteArray &bytes);

// Sets an option the way the program does, through TZRVOptions, so that whatever follows
// the option is told; a name or value the options refuse stops the test program.
void setOption(const QString &name, const QVariant &value);
// Every option whose name starts with `prefix` ("DefaultValues.") back at its default.
void resetOptions(const QString &prefix);
// The three values of a custom field ("Releases" or "Tracks", index 0 to 9).
void setCustomField(const QString &prefix, int index, const QString &displayName, int dataType,
                    bool enabled);

// Collects the debug log's lines while alive and turns debug mode on.
class DebugLogCapture
{
public:
    DebugLogCapture();
    ~DebugLogCapture();
    QStringList texts() const;
    bool contains(const QString &fragment) const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// A D-Bus session bus of the test's own (dbus-daemon on a socket in a temporary
// folder), with an optional folder of activatable services. address() is empty
// when the daemon could not be started; error() says why.
class PrivateSessionBus
{
public:
    explicit PrivateSessionBus(const QString &servicesFolder = {});
    ~PrivateSessionBus();
    QString address() const;
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

// The rows of a query on an SQLite file, read through a read-only connection of its
// own, each value as text; empty when the file does not open or the query fails.
QList<QStringList> queryFile(const QString &path, const QString &sql);

} // namespace testsupport
