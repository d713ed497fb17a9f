#include "core/ui/uHelpLauncher.h"

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/ui/uDialogs.h"

#include <QDesktopServices>
#include <QFileInfo>

std::function<bool(const QUrl &)> HelpUrlOpener = [](const QUrl &url) {
    return QDesktopServices::openUrl(url);
};

QString HelpTopicPath(const QString &helpFile, const QString &topic)
{
    QString folder = helpFile;
    const QFileInfo info(helpFile);
    if (!info.isDir() && !info.suffix().isEmpty())
        folder.chop(info.suffix().size() + 1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + (topic.isEmpty() ? QStringLiteral("index") : topic) + QStringLiteral(".htm");
}

bool ShowHelpTopic(QWidget *owner, const QString &helpFile, const QString &topic)
{
    const QString page = HelpTopicPath(helpFile, topic);
    if (!QFileInfo(page).isFile()) {
        DebugLog(QStringLiteral("[Help] missing help page ") + page);
        QString message = GetLangString(QStringLiteral("cSHelpFileNotFound"));
        message = message.isEmpty() ? page : message.replace(QStringLiteral("%s"), page);
        MessageBoxByType(owner, message, mtError, mbOKOnly, mbOK);
        return false;
    }
    return HelpUrlOpener && HelpUrlOpener(QUrl::fromLocalFile(page));
}
