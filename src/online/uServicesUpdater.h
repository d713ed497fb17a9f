#pragma once
// Keeping the services catalogue and its stylesheets current: whether an update
// is due, the version check, the download of the services package and its
// unpacking into the services folder. The work runs on a worker thread; the
// updater window shows it.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QMutex>

#include <atomic>

class QThread;

enum TServiceUpdaterResult { surOK, surTerminated, surFailed, surFailedToCopy, surNoUpdates };

// The settings value that holds the update server's address (scheme and host);
// empty means no update server: nothing is updated automatically.
inline constexpr const char *kServicesUpdateServerValue = "Services Update Server";
QString ServicesUpdateServer();

// True when an automatic update should run at start-up: never without an update
// server; always when the services file is missing; else by "Auto Update",
// "Auto Update Interval" and "Last Updated".
bool IsServicesUpdateDue(const QDateTime &now = QDateTime::currentDateTime());

// Unpacks a services package into `folder`. Every entry is first extracted into
// a staging folder beside it and moved into place only when all of them were
// extracted, so a broken package leaves the installed services as they were.
// Entries whose names would leave the folder are refused, and so is a package
// that unpacks to more than `maxTotalSize` bytes or holds more than `maxEntries`
// entries. A services catalogue ("infograbber.xml") in it must read as one, with at
// least one service, before anything is installed: otherwise the online services
// would be empty until the next update.
bool ExtractServicesPackage(const QString &zipPath, const QString &folder, QString *error = nullptr,
                            qint64 maxTotalSize = 64 * 1024 * 1024, int maxEntries = 2000);

// One run of the updater: the optional version check, up to three download
// attempts, the unpacking. Lives on the thread that runs it; reports by signals.
class TServicesUpdateJob : public QObject
{
    Q_OBJECT
public:
    TServicesUpdateJob(QString server, bool checkVersions, QString servicesFolder,
                       QString servicesFile);
    ~TServicesUpdateJob() override;

    // Runs the whole update on the calling thread (a worker) and emits finished.
    void run();
    // May be called from any thread.
    void cancel();

    TServiceUpdaterResult result() const { return FResult; }
    int attempts() const { return FAttempt; }

signals:
    void progress(qint64 bytesRead, qint64 dataSize);
    void finished(int result);

private:
    bool CheckVersions();
    bool DownloadPackage(const QString &tempFile);

    QString FServer;
    bool FCheckVersions;
    QString FServicesFolder;
    QString FServicesFile;
    int FAttempt = 0;
    int FVersionWeb = 0;
    TServiceUpdaterResult FResult = surOK;
    std::atomic_bool FTerminating{false};
    QMutex FDownloaderLock;
    class TDownloader *FDownloader = nullptr; // the running request, under FDownloaderLock
};
