#include "support/CatalogueLock.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace testsupport {

namespace {

// The bound of a wait for the shell: far beyond what it takes on a loaded machine.
constexpr int kShellWaitMs = 60000;

} // namespace

CatalogueLockHolder::~CatalogueLockHolder()
{
    release();
}

bool CatalogueLockHolder::hold(const QString &path, Kind kind, QString *error)
{
    const auto fail = [this, error](const QString &why) {
        if (error)
            *error = why + QStringLiteral(": ") + QString::fromUtf8(m_shell.readAllStandardError());
        release();
        return false;
    };
    m_shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path});
    if (!m_shell.waitForStarted(kShellWaitMs))
        return fail(QStringLiteral("sqlite3 did not start (Debian package sqlite3)"));
    QByteArray script;
    if (kind == Everyone)
        script += "PRAGMA locking_mode=EXCLUSIVE;\n";
    // A read of the schema, so that the lock is taken before the word comes back.
    script += "BEGIN EXCLUSIVE;\nSELECT count(*) FROM sqlite_master;\nSELECT 'lock-held';\n";
    m_shell.write(script);
    QByteArray out;
    const QDeadlineTimer deadline(kShellWaitMs);
    while (!out.contains("lock-held")) {
        if (deadline.hasExpired() || m_shell.state() != QProcess::Running)
            return fail(QStringLiteral("sqlite3 did not take the lock"));
        m_shell.waitForReadyRead(int(std::min<qint64>(1000, deadline.remainingTime())));
        out += m_shell.readAllStandardOutput();
    }
    return true;
}

void CatalogueLockHolder::release()
{
    if (m_shell.state() == QProcess::NotRunning)
        return;
    m_shell.write("ROLLBACK;\n.quit\n");
    m_shell.closeWriteChannel();
    if (!m_shell.waitForFinished(kShellWaitMs)) {
        m_shell.kill();
        m_shell.waitForFinished(kShellWaitMs);
    }
}

} // namespace testsupport
