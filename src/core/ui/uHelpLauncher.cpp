/*
 * Maps a help file and topic to an HTML page, checks that the page exists and hands it to
 * HelpUrlOpener if one is set, else to OpenInDesktop. That function starts an external opener and
 * returns at once, so its failure arrives later through a callback on the event loop. Messages use
 * the language table's text, or the bare path when there is none.
 */
#include "core/ui/uHelpLauncher.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/ui/uDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

std::function<bool(const QUrl &)> HelpUrlOpener;

QString HelpTopicPath(const QString &helpFile, const QString &topic)
{
    QString folder = helpFile;
    const QFileInfo info(helpFile);
    // An existing folder keeps its whole name even with a dot in it. Otherwise the last suffix and
    // its dot go: "help/English.chm" with topic "intro" gives "help/English/intro.htm".
    if (!info.isDir() && !info.suffix().isEmpty())
        folder.chop(info.suffix().size() + 1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + (topic.isEmpty() ? QStringLiteral("index") : topic) + QStringLiteral(".htm");
}

namespace {

void tellHelpNotOpened(QWidget *owner, const QString &page)
{
    QString message = GetLangString(QStringLiteral("cSHelpNotOpened"));
    const QString where = QDir::toNativeSeparators(page);
    message = message.isEmpty() ? where : message.replace(QStringLiteral("%s"), where);
    MessageBoxByType(owner, message, mtInformation, mbOKOnly, mbOK);
}

} // namespace

bool ShowHelpTopic(QWidget *owner, const QString &helpFile, const QString &topic)
{
    const QString page = HelpTopicPath(helpFile, topic);
    // Only this check decides the return value; a page that exists gives true even if opening it
    // fails afterwards.
    if (!QFileInfo(page).isFile()) {
        DebugLog(QStringLiteral("[Help] missing help page ") + page);
        QString message = GetLangString(QStringLiteral("cSHelpFileNotFound"));
        message = message.isEmpty() ? page : message.replace(QStringLiteral("%s"), page);
        MessageBoxByType(owner, message, mtError, mbOKOnly, mbOK);
        return false;
    }
    if (HelpUrlOpener) {
        if (!HelpUrlOpener(QUrl::fromLocalFile(page)))
            tellHelpNotOpened(owner, page);
        return true;
    }
    // The failure may be told long after this call returns, when the window may be gone.
    const QPointer<QWidget> window(owner);
    OpenInDesktop(page, owner, [window, page] { tellHelpNotOpened(window, page); });
    return true;
}

void OpenInDesktop(const QString &path, QObject *context, std::function<void()> failed)
{
    const QPointer<QObject> alive(context);
    // A null QPointer alone cannot tell a context that was never given from one since destroyed;
    // only the latter silences the callback.
    const bool hasContext = context != nullptr;
    auto fail = [alive, hasContext, failed = std::move(failed)] {
        if ((!hasContext || alive) && failed)
            failed();
    };
    // An absolute path never starts with "-", so the opener cannot take it for an option.
    const QString file = QFileInfo(path).absoluteFilePath();
    QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    QStringList arguments{file};
    if (program.isEmpty()) {
        program = QStandardPaths::findExecutable(QStringLiteral("gio"));
        arguments.prepend(QStringLiteral("open"));
    }
    if (program.isEmpty()) {
        DebugLog(QStringLiteral("[Desktop] no desktop opener for ") + file);
        // Told from the event loop, as a failing opener would be.
        QTimer::singleShot(0, context ? context : QCoreApplication::instance(), fail);
        return;
    }
    // The opener may outlive the window that asked (a browser it starts in the
    // foreground), so it belongs to nobody and deletes itself when it ends.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    // With null devices the opener's output does not pile up in QProcess buffers that nobody
    // reads.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A process that fails to start emits no finished(), so this handler must report and delete
    // it. Other errors, such as a crash, are followed by finished(); acting on them here too would
    // report twice.
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, fail, file](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         DebugLog(QStringLiteral("[Desktop] the opener did not start for ") + file);
                         fail();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, fail, file](int exitCode, QProcess::ExitStatus status) {
                         // A crash counts as a failure whatever the exit code says.
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             DebugLog(QStringLiteral("[Desktop] the opener gave up (%1) on %2")
                                          .arg(exitCode)
                                          .arg(file));
                             fail();
                         }
                         process->deleteLater();
                     });
    // Started only after both handlers are connected, since a failure to start can be signalled
    // from within start().
    process->start();
}
