// zrv-play LOCATOR [--seek MS] [--ms N]: plays a track locator through the player
// engine for N milliseconds (default: to the end), printing the length and the
// positions it reports every 200 ms. The player's log lines go to stderr.
// ZRV_AUDIO_OUTPUT=wav:PATH captures the sound.

#include "core/uDebug.h"
#include "player/uMediaPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <optional>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: zrv-play LOCATOR [--seek MS] [--ms N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString locator;
    std::optional<int> seekMs;
    qint64 playMs = -1;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        bool ok = true;
        if (a == QLatin1String("--seek") && i + 1 < args.size())
            seekMs = args[++i].toInt(&ok);
        else if (a == QLatin1String("--ms") && i + 1 < args.size())
            playMs = args[++i].toLongLong(&ok);
        else if (locator.isEmpty() && !a.startsWith(QLatin1String("--")))
            locator = a;
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (locator.isEmpty())
        return usage();

    DebugMode = true;
    addDebugLogListener([](const QString &, const QString &text) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    });

    TZRVMediaPlayer player;
    player.Play(locator);
    if (player.GetIsNotPlayingAndNotPaused()) {
        std::printf("not playing\n");
        return 1;
    }
    if (seekMs)
        player.Seek(*seekMs);
    std::printf("length=%d\n", player.GetLength());
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    while (!player.GetIsNotPlayingAndNotPaused() && (playMs < 0 || clock.elapsed() < playMs)) {
        QThread::msleep(200);
        std::printf("position=%d\n", player.GetPosition());
        std::fflush(stdout);
    }
    player.Stop();
    std::printf("stopped\n");
    return 0;
}
