#pragma once
// Rebuilds the thumbnails of the releases that have a large picture. A worker thread
// decodes and scales each picture; reading a picture and writing its thumbnail stay on
// the catalogue connection's (main) thread, one short step per release, so the window
// that asked goes on drawing and answering while the pictures are made.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QVariant>

class SqlConnection;

class TThumbnailRegenerator : public QObject
{
    Q_OBJECT

public:
    explicit TThumbnailRegenerator(SqlConnection &connection, QObject *parent = nullptr);
    ~TThumbnailRegenerator() override; // a run still going ends with at most one picture

    // Lists the releases with a large picture and starts on them; false (and nothing
    // happens) while a run goes on or the connection is closed.
    bool Start();
    // Ends the run; the picture being made is not stored.
    void Cancel();
    bool IsRunning() const { return FRunning; }

signals:
    // After each release: how many are done of how many there are.
    void progress(int done, int total);
    // Exactly one of these ends a run. `written` counts the thumbnails stored; a release
    // whose picture cannot be decoded keeps the thumbnail it had. A run cancelled or whose
    // catalogue closed ends in cancelled(); one that could not read or write, in failed().
    void finished(int written);
    void cancelled();
    void failed(const QString &message);
    // To the worker: make the thumbnail of this picture (for the run of that number).
    void decodeRequested(quint64 run, qint64 id, const QVariant &picture);

private:
    void next();
    void store(quint64 run, qint64 id, const QVariant &thumbnail);
    void fail(const QString &message);
    void cancel(const QString &why);

    QPointer<SqlConnection> FConnection;
    QThread FThread;
    QList<qint64> FIds;
    quint64 FRun = 0; // numbers the runs, so a late answer to an ended one is dropped
    int FDone = 0;
    int FWritten = 0;
    bool FRunning = false;
};
