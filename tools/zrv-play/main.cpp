// zrv-play LOCATOR [--seek MS] [--ms N]: plays a track locator through the player
// engine for N milliseconds (default: to the end), printing the length when the
// track starts and the positions the player announces. The player's log lines go
// to stderr. ZRV_AUDIO_OUTPUT=wav:PATH captures the sound.

#include "core/uDebug.h"
#include "player/uMediaPlayer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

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
    auto finish = [&app, &player] {
        player.Stop();
        std::printf("stopped\n");
        std::fflush(stdout);
        app.exit(0);
    };
    QObject::connect(&player, &TZRVMediaPlayer::PlaybackFailed, &app, [&app] {
        std::printf("not playing\n");
        std::fflush(stdout);
        app.exit(1);
    });
    QObject::connect(&player, &TZRVMediaPlayer::PlaybackStarted, &app, [&](qint32 length) {
        std::printf("length=%d\n", length);
        std::fflush(stdout);
        if (seekMs)
            player.Seek(*seekMs);
        if (playMs >= 0)
            QTimer::singleShot(playMs, &app, finish);
    });
    QObject::connect(&player, &TZRVMediaPlayer::PositionChanged, &app, [&player](qint32 ms) {
        if (player.GetState() == TPlayerState::psPlaying) {
            std::printf("position=%d\n", ms);
            std::fflush(stdout);
        }
    });
    QObject::connect(&player, &TZRVMediaPlayer::TrackFinished, &app, finish);
    player.Play(locator);
    return app.exec();
}
