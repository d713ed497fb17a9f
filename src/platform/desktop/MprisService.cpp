/*
 * Exports two D-Bus adaptors that hold no state of their own: property reads are answered from the
 * service's cached fields, and method calls come back as its signals. The setters fill that cache
 * whether or not the name is on the bus, and only an active service sends change signals. Seek
 * requests are checked against the cached flag, track and length before the program hears of them.
 * The launcher progress is separate: it keeps no state beyond its bus and URI, and broadcasts a
 * signal per update.
 */
#include "platform/desktop/MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace platform {

namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

// Takes its interface name from the class info, not from the class name. The constant answers
// match the slots: quitting is reported as unavailable and Quit() does nothing, while Raise() is
// passed on.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    MprisRootAdaptor(QObject *parent, MprisService *service)
        : QDBusAbstractAdaptor(parent), m_service(service)
    {
    }
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return m_service->identity(); }
    QString DesktopEntry() const { return m_service->desktopEntry(); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise() { m_service->requestRaise(); }
    void Quit() {}

private:
    MprisService *m_service;
};

// The properties have no WRITE accessor, so the desktop can read but not set them. Rate also
// serves as the minimum and maximum, which pins the playback speed to 1.0.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Rate READ Rate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(double Volume READ Volume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    MprisPlayerAdaptor(QObject *parent, MprisService *service)
        : QDBusAbstractAdaptor(parent), m_service(service)
    {
    }
    QString PlaybackStatus() const { return m_service->playbackStatus(); }
    QVariantMap Metadata() const { return m_service->metadata(); }
    double Rate() const { return 1.0; }
    double Volume() const { return 1.0; }
    // The service counts in milliseconds and the interface in microseconds: 1500 ms is reported as
    // 1500000.
    qlonglong Position() const { return qlonglong(m_service->positionMs()) * 1000; }
    bool CanGoNext() const { return m_service->canGoNext(); }
    bool CanGoPrevious() const { return m_service->canGoPrevious(); }
    bool CanPlay() const { return m_service->canPlay(); }
    bool CanPause() const { return m_service->canPause(); }
    bool CanSeek() const { return m_service->canSeek(); }
    bool CanControl() const { return true; }

public Q_SLOTS:
    void Next() { m_service->press(MediaButton::Next); }
    void Previous() { m_service->press(MediaButton::Previous); }
    void Pause() { m_service->press(MediaButton::Pause); }
    void PlayPause() { m_service->press(MediaButton::PlayPause); }
    void Stop() { m_service->press(MediaButton::Stop); }
    void Play() { m_service->press(MediaButton::Play); }
    void Seek(qlonglong offset) { m_service->requestSeekBy(offset); }
    void SetPosition(const QDBusObjectPath &track, qlonglong position)
    {
        m_service->requestSetPosition(track.path(), position);
    }
    void OpenUri(const QString &) {}

signals:
    // Listed for the desktop's introspection; MprisService sends it.
    void Seeked(qlonglong position);

private:
    MprisService *m_service;
};

MprisService::MprisService(const QString &identity, const QString &desktopEntry,
                           const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus), m_identity(identity), m_desktopEntry(desktopEntry)
{
    // The adaptors hang on a plain child object, since an adaptor has to be a child of the object
    // that is registered. The parent chain deletes all three with the service, so the adaptors'
    // service pointer needs no ownership.
    m_root = new QObject(this);
    new MprisRootAdaptor(m_root, this);
    new MprisPlayerAdaptor(m_root, this);
}

MprisService::~MprisService()
{
    // Must run here, while the bus connection and the root object still exist; the base class
    // deletes the children only after this body and the members are gone.
    setActive(false);
}

QString MprisService::serviceName() const
{
    return QStringLiteral("org.mpris.MediaPlayer2.") + m_desktopEntry;
}

void MprisService::setActive(bool on)
{
    if (on == m_active || !m_bus.isConnected())
        return;
    if (on) {
        // The object goes up before the name, so a client that reacts to the name finds the
        // interfaces already there.
        if (!m_bus.registerObject(kPath, m_root, QDBusConnection::ExportAdaptors))
            return;
        if (!m_bus.registerService(serviceName())) {
            // The name may be refused, for instance when another process owns it. The object is
            // taken down again and the service stays inactive, so a later setActive(true) starts
            // afresh.
            m_bus.unregisterObject(kPath);
            return;
        }
        m_active = true;
    } else {
        m_bus.unregisterService(serviceName());
        m_bus.unregisterObject(kPath);
        m_active = false;
    }
}

void MprisService::propertiesChanged(const QVariantMap &changed)
{
    // Callers store the new value first, so a change made while inactive isn't lost: clients read
    // it through the properties after activation.
    if (!m_active)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values, and the names that changed without a
    // value; the last list is empty because values are always sent along.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

void MprisService::setPlaybackStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    propertiesChanged({{QStringLiteral("PlaybackStatus"), status}});
}

void MprisService::setMetadata(const QString &trackId, const QString &title, const QString &artist,
                               qint64 lengthMs)
{
    QVariantMap map;
    // Track ids are object paths; anything else is made into one.
    QString id = trackId;
    // A path element may hold only letters, digits and underscores, so "a-b/1" becomes "a_b_1". An
    // empty id would leave a trailing slash, which no valid path has, hence "none" below.
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]")), QStringLiteral("_"));
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/zorvane/track/") +
                                                   (id.isEmpty() ? QStringLiteral("none") : id))));
    map.insert(QStringLiteral("xesam:title"), title);
    // The interface defines the artist as a list of strings, even for one name.
    map.insert(QStringLiteral("xesam:artist"), QStringList{artist});
    map.insert(QStringLiteral("mpris:length"), qlonglong(lengthMs) * 1000);
    // The whole map is replaced and announced without comparing it to the old one. The seek
    // requests later read the track id and length from it.
    m_metadata = map;
    propertiesChanged({{QStringLiteral("Metadata"), map}});
}

// Defines a setter that ignores an unchanged value, and otherwise stores it before announcing it
// under its D-Bus property name.
#define ZRV_MPRIS_FLAG(setter, member, name)                                                       \
    void MprisService::setter(bool on)                                                             \
    {                                                                                              \
        if (on == member)                                                                          \
            return;                                                                                \
        member = on;                                                                               \
        propertiesChanged({{QStringLiteral(name), on}});                                           \
    }
ZRV_MPRIS_FLAG(setCanGoNext, m_canGoNext, "CanGoNext")
ZRV_MPRIS_FLAG(setCanGoPrevious, m_canGoPrevious, "CanGoPrevious")
ZRV_MPRIS_FLAG(setCanPlay, m_canPlay, "CanPlay")
ZRV_MPRIS_FLAG(setCanPause, m_canPause, "CanPause")
ZRV_MPRIS_FLAG(setCanSeek, m_canSeek, "CanSeek")
#undef ZRV_MPRIS_FLAG

void MprisService::setPosition(qint64 positionMs)
{
    m_positionMs = std::max<qint64>(0, positionMs);
}

void MprisService::announceSeek(qint64 positionMs)
{
    // Stored even while inactive, and floored at 0; the signal below sends the stored value, so it
    // agrees with what a Position read returns.
    setPosition(positionMs);
    if (!m_active)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kPlayerInterface, QStringLiteral("Seeked"));
    signal << qlonglong(m_positionMs) * 1000;
    m_bus.send(signal);
}

void MprisService::requestSeekBy(qint64 offsetUs)
{
    if (!m_canSeek)
        return;
    // Back from microseconds to milliseconds; without metadata the length is 0 and the target
    // becomes 0. At 10000 ms, an offset of -15000000 gives -5000, which is clamped to 0.
    const qint64 lengthMs = m_metadata.value(QStringLiteral("mpris:length")).toLongLong() / 1000;
    // Past the end the interface means "next track"; the player ends the track itself.
    const qint64 target = std::clamp<qint64>(m_positionMs + offsetUs / 1000, 0, lengthMs);
    // Only asks: the cached position stays as it is until the program calls setPosition() or
    // announceSeek().
    emit seekRequested(target);
}

void MprisService::requestSetPosition(const QString &trackId, qint64 positionUs)
{
    if (!m_canSeek || positionUs < 0)
        return;
    const QVariant current = m_metadata.value(QStringLiteral("mpris:trackid"));
    // Compares with the path built in setMetadata(), not the raw id, so a request that was sent
    // for the previous track is dropped after a track change.
    if (current.value<QDBusObjectPath>().path() != trackId)
        return;
    const qint64 lengthUs = m_metadata.value(QStringLiteral("mpris:length")).toLongLong();
    // Unlike the relative seek, a target past the end is dropped rather than clamped; one exactly
    // at the end still passes.
    if (positionUs > lengthUs)
        return;
    emit seekRequested(positionUs / 1000);
}

LauncherProgress::LauncherProgress(const QString &desktopEntry, const QDBusConnection &bus)
    : m_bus(bus),
      m_appUri(QStringLiteral("application://") + desktopEntry + QStringLiteral(".desktop"))
{
}

void LauncherProgress::update(double progress, bool visible)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/com/canonical/unity/launcherentry/zorvane"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    // Progress outside the range is clamped, so 1.2 is sent as 1.0. Both properties go out each
    // time, which lets one call set the value and hide the bar.
    QVariantMap properties{{QStringLiteral("progress"), std::clamp(progress, 0.0, 1.0)},
                           {QStringLiteral("progress-visible"), visible}};
    signal << m_appUri << properties;
    m_bus.send(signal);
}

} // namespace platform

#include "MprisService.moc"
