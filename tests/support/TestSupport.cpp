/*
 * Carries the shared work of the tests: running outside programs, handling files and options,
 * capturing the debug log, starting a private D-Bus daemon and querying SQLite files. Failures
 * come back as values, such as an empty result or a text in err, except in setOption, which ends
 * the program. DebugLogCapture and PrivateSessionBus act through their lifetime: the constructor
 * changes or starts something and the destructor undoes it.
 */
#include "support/TestSupport.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uOptions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace testsupport {

bool haveTool(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

ToolResult runTool(const QString &program, const QStringList &args, const QByteArray &input,
                   int timeoutMs)
{
    // exitCode starts at -1, so both early returns below report failure through ok().
    ToolResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        result.err = "could not start " + program.toUtf8();
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel gives a program that reads standard input its end of file; without it
    // such a program would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = "timed out: " + program.toUtf8();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // After a crash exitCode() means nothing, so -1 keeps ok() false.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString builtProgram(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QByteArray readFile(const QString &path)
{
    // An empty file and one that does not open look the same to the caller.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

void setOption(const QString &name, const QVariant &value)
{
    TZRVOptions options;
    if (!options.SetValue(name, value))
        qFatal("the option %s does not take %s", qPrintable(name), qPrintable(value.toString()));
}

void resetOptions(const QString &prefix)
{
    // Language options keep their value even when the prefix matches.
    for (const TOptionInfo &option : OptionTable())
        if (option.Name.startsWith(prefix) && option.Type != TOptionType::Language)
            setOption(option.Name, option.Default);
}

void setCustomField(const QString &prefix, int index, const QString &displayName, int dataType,
                    bool enabled)
{
    const QString base = CustomFieldSettingsName(prefix, index);
    setOption(base + QStringLiteral(".DisplayName"), displayName);
    setOption(base + QStringLiteral(".DataType"), dataType);
    setOption(base + QStringLiteral(".Enabled"), enabled);
}

QByteArray sha1Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// The log listener holds a plain pointer to this heap object, so it must stay in place while the
// listener is registered; the mutex guards texts between the listener and the readers.
struct DebugLogCapture::State {
    mutable QMutex mutex;
    QStringList texts;
    int listener = 0;
    bool oldMode = false;
};

DebugLogCapture::DebugLogCapture() : d(std::make_unique<State>())
{
    // The former mode is kept, so nested captures restore it step by step as they end in reverse
    // order.
    d->oldMode = DebugMode.exchange(true);
    d->listener = addDebugLogListener([state = d.get()](const QString &, const QString &text) {
        QMutexLocker lock(&state->mutex);
        state->texts.append(text);
    });
}

DebugLogCapture::~DebugLogCapture()
{
    // Unregistering comes first: d is freed afterwards, and a listener still registered would
    // write into it.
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

namespace testsupport {

// dir is declared before daemon and so is destroyed after it: the socket's folder outlives the
// process object.
struct PrivateSessionBus::State {
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QString error;
};

PrivateSessionBus::PrivateSessionBus(const QString &servicesFolder) : d(std::make_unique<State>())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        d->error = QStringLiteral("dbus-daemon is missing (Debian package dbus-daemon)");
        return;
    }
    const QString services =
        servicesFolder.isEmpty() ? d->dir.filePath(QStringLiteral("services")) : servicesFolder;
    QDir().mkpath(services);
    const QString config = d->dir.filePath(QStringLiteral("bus.conf"));
    writeFile(
        config,
        QStringLiteral(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=%1</listen>"
            "<servicedir>%2</servicedir><policy context=\"default\">"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
            "</policy></busconfig>\n")
            .arg(d->dir.filePath(QStringLiteral("bus")), services)
            .toUtf8());
    // --nofork keeps the daemon as the child process, which the destructor can then stop;
    // --print-address makes it write its address to standard output.
    d->daemon.start(program, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                              QStringLiteral("--print-address")});
    if (!d->daemon.waitForStarted(10000)) {
        d->error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QByteArray address;
    // The address may arrive in pieces, so reading goes on to the newline. It also stops after a
    // second without output or once 20 seconds have passed.
    QDeadlineTimer deadline(20000);
    while (!address.contains('\n') && !deadline.hasExpired() && d->daemon.waitForReadyRead(1000))
        address += d->daemon.readAllStandardOutput();
    d->address = QString::fromUtf8(address.trimmed());
    if (d->address.isEmpty())
        d->error = QString::fromLocal8Bit(d->daemon.readAllStandardError());
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (d->daemon.state() != QProcess::NotRunning) {
        d->daemon.terminate();
        if (!d->daemon.waitForFinished(10000))
            d->daemon.kill();
    }
}

QString PrivateSessionBus::address() const
{
    return d->address;
}

QString PrivateSessionBus::error() const
{
    return d->error;
}

} // namespace testsupport

namespace testsupport {

QList<QStringList> queryFile(const QString &path, const QString &sql)
{
    QList<QStringList> rows;
    // The address of the local list makes the connection name unique among calls running at the
    // same time.
    const QString name = QStringLiteral("queryFile%1").arg(quintptr(&rows));
    {
        // The block destroys the query and the handle before removeDatabase, which warns about a
        // connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only also means that a missing file is not created: open() fails and the result is
        // empty.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QStringList row;
                    // NULL and an empty text both become an empty string.
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i).toString();
                    rows << row;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace testsupport
