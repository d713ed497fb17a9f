#include "support/TestSupport.h"

#include "core/uDebug.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

namespace testsupport {

bool haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input,
                   int timeoutMs)
{
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.err = "could not start " + program.toUtf8();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out: " + program.toUtf8();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString builtProgram(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray sha1Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

struct DebugLogCapture::State {
    mutable QMutex mutex;
    QStringList texts;
    int listener = 0;
    bool oldMode = false;
};

DebugLogCapture::DebugLogCapture() : d(std::make_unique<State>())
{
    d->oldMode = DebugMode.exchange(true);
    d->listener = addDebugLogListener([state = d.get()](const QString &, const QString &text) {
        QMutexLocker lock(&state->mutex);
        state->texts.append(text);
    });
}

DebugLogCapture::~DebugLogCapture()
{
    removeDebugLogListener(d->listener);
    DebugMode = d->oldMode;
}

QStringList DebugLogCapture::texts() const
{
    QMutexLocker lock(&d->mutex);
    return d->texts;
}

bool DebugLogCapture::contains(const QString &fragment) const
{
    const QStringList all = texts();
    return std::any_of(all.begin(), all.end(),
                       [&](const QString &t) { return t.contains(fragment); });
}

} // namespace testsupport
