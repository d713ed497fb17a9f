// libsecret's GLib headers name struct members "signals", which Qt defines as a macro, so
// they come before every Qt header.
#include "platform/secrets/Secrets.h"

#include "platform/modules/ProgramModule.h"
#include "platform/secrets/AesGcm.h"
#include "platform/secrets/service/SecretServiceModule.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QStandardPaths>

#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <memory>

namespace platform::secrets {

namespace {

constexpr int kKeySize = kAesGcmKeySize;
// Starts each protected blob and is authenticated with it. The length is given explicitly: four
// letters and one byte of value 1.
const QByteArray kMagic("ZRVS\x01", 5);

// The one key cache of the process; the mutex guards every field. While loaded is true, primary
// equals the first entry of keys. Setting loaded to false makes the next protect or unprotect call
// gather the keys again.
struct State {
    QMutex mutex;
    bool serviceEnabled = true;
    QString keyFile;
    bool loaded = false;
    QByteArray primary;     // the key new blobs are sealed with
    QList<QByteArray> keys; // every key this user has, tried in turn when unsealing
};

State &state()
{
    static State s;
    return s;
}

// True when a session bus is there and the Secret Service runs on it or can be started on
// demand; a desktop without a session bus never waits on bus time-outs.
bool secretServiceAnswers()
{
    // Without an address in the environment, the bus socket is looked for in the runtime folder,
    // for example /run/user/1000/bus. When neither is there, the function returns before Qt tries
    // to connect.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (address.isEmpty() &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    return secretServiceOnBus(bus);
}

// Accepts exactly 64 hex digits, with white space around them allowed, such as the newline
// fileStore writes. Each digit is checked because QByteArray::fromHex skips invalid characters,
// which would yield a key that is too short.
std::optional<QByteArray> keyFromHex(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.size() != kKeySize * 2)
        return std::nullopt;
    for (const char c : trimmed) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(trimmed);
}

// The Secret Service module beside the program, loaded on the first look-up or store and
// kept; null functions when it cannot be loaded.
struct ServiceModule {
    SecretServiceLookupFn lookup = nullptr;
    SecretServiceStoreFn store = nullptr;
    SecretServiceFreeFn free = nullptr;
};

// The static is filled once, so a failed load is remembered too and is not tried again while the
// program runs. The indexes 0, 1 and 2 follow the order of the symbol names in the list.
const ServiceModule &serviceModule()
{
    static const ServiceModule module = [] {
        const platform::ProgramModule &loaded = platform::LoadProgramModule(
            QStringLiteral("libzrv_secretservice.so"),
            {kSecretServiceLookupSymbol, kSecretServiceStoreSymbol, kSecretServiceFreeSymbol});
        if (!loaded.loaded()) {
            qWarning("[Secrets] Secret Service unavailable: %s", qUtf8Printable(loaded.error));
            return ServiceModule{};
        }
        return ServiceModule{loaded.function<SecretServiceLookupFn>(0),
                             loaded.function<SecretServiceStoreFn>(1),
                             loaded.function<SecretServiceFreeFn>(2)};
    }();
    return module;
}

// The text the module handed back, freed by the module.
QByteArray takeText(const ServiceModule &module, char *text)
{
    // The copy must come before the free. A null pointer gives an empty array, so a call that set
    // no text reads as empty.
    const QByteArray copy(text);
    module.free(text);
    return copy;
}

std::optional<QByteArray> serviceLookup()
{
    const ServiceModule &module = serviceModule();
    if (!module.lookup)
        return std::nullopt;
    // The same text carries either the key in hex or the reason for a failure, so the result code
    // is checked before the text is parsed. A result that is neither done nor failed returns
    // nothing without a warning.
    char *text = nullptr;
    const int result = module.lookup(kSecretServiceModuleVersion, &text);
    const QByteArray answer = takeText(module, text);
    if (result == kSecretServiceFailed) {
        qWarning("[Secrets] Secret Service lookup failed: %s", answer.constData());
        return std::nullopt;
    }
    if (result != kSecretServiceDone)
        return std::nullopt;
    return keyFromHex(answer);
}

bool serviceStore(const QByteArray &key)
{
    const ServiceModule &module = serviceModule();
    if (!module.store)
        return false;
    char *failure = nullptr;
    // The key travels as 64 hex digits, the form serviceLookup parses again.
    const int result = module.store(kSecretServiceModuleVersion, key.toHex().constData(), &failure);
    const QByteArray reason = takeText(module, failure);
    if (result == kSecretServiceFailed && !reason.isEmpty())
        qWarning("[Secrets] Secret Service store failed: %s", reason.constData());
    return result == kSecretServiceDone;
}

// A file that cannot be opened gives nothing silently, as on a first run; one that opens but holds
// no valid key is also logged. Reading stops at 256 bytes, well above the 65 that fileStore
// writes.
std::optional<QByteArray> fileLookup(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto key = keyFromHex(file.read(256));
    if (!key)
        qWarning("[Secrets] %s does not hold a key; protected values cannot be read",
                 qUtf8Printable(path));
    return key;
}

// Writes a new key file that only its owner may read; never replaces an existing one.
bool fileStore(const QString &path, const QByteArray &key)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the call fail when the path exists, so of two processes starting together only
    // one creates the file. The mode is given at creation, so the file is at no time readable by
    // others.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray text = key.toHex() + '\n';
    // A short write counts as a failure, and fsync has the key on disk before anything is sealed
    // with it.
    const bool ok =
        ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file left behind would block every later attempt through O_EXCL.
    if (!ok)
        ::unlink(native.constData());
    return ok;
}

QString keyFilePath(const State &s)
{
    return s.keyFile.isEmpty() ? masterKeyFilePath() : s.keyFile;
}

// The caller must hold the mutex. When no key can be found or stored, loaded stays false and
// primary empty, so the next call tries again from the start.
void loadKeys(State &s)
{
    if (s.loaded)
        return;
    s.keys.clear();
    s.primary.clear();
    const bool service = s.serviceEnabled && secretServiceAnswers();
    if (service) {
        // The service's key goes first and so becomes primary. A different key in the file is
        // appended, which keeps blobs sealed with it readable; an equal one is not added twice.
        if (auto key = serviceLookup())
            s.keys.append(*key);
    }
    const QString path = keyFilePath(s);
    if (auto key = fileLookup(path); key && !s.keys.contains(*key))
        s.keys.append(*key);
    if (!s.keys.isEmpty()) {
        s.primary = s.keys.first();
        s.loaded = true;
        return;
    }
    // Reached only when neither source gave a key.
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return;
    // The file is written only when the service is absent or refuses the key. The new key is used
    // only once it has been stored, since blobs sealed with a lost key could not be opened again.
    if ((service && serviceStore(key)) || fileStore(path, key)) {
        s.keys.append(key);
    } else if (auto existing = fileLookup(path)) {
        // Another process made the key file first.
        s.keys.append(*existing);
    } else {
        qWarning("[Secrets] no place to keep the protection key (%s)", qUtf8Printable(path));
        return;
    }
    s.primary = s.keys.first();
    s.loaded = true;
}

} // namespace

bool secretServiceOnBus(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const auto registered = bus.interface()->isServiceRegistered(name);
    if (registered.isValid() && registered.value())
        return true;
    // A keyring that the bus starts on first use (D-Bus activation) is not registered
    // until then, but holds the key all the same.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    // Blocks for at most 5 seconds; an error reply or an empty one counts as no service.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toStringList().contains(name);
}

QString masterKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorvane/secrets.key");
}

// An empty result means failure and cannot be mistaken for sealed empty text, which still takes 5
// + 12 + 16 = 33 bytes.
QByteArray protectData(const QByteArray &plain)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    loadKeys(s);
    if (s.primary.isEmpty())
        return {};
    return sealAesGcm(s.primary, kMagic, plain);
}

std::optional<QByteArray> unprotectData(const QByteArray &blob)
{
    // Data too short or without the magic is turned away before any key is loaded, so it causes no
    // bus call or file access.
    if (blob.size() < kMagic.size() + kAesGcmNonceSize + kAesGcmTagSize || !blob.startsWith(kMagic))
        return std::nullopt;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    loadKeys(s);
    // The blob does not say which key sealed it; the tag check rejects the wrong ones, so trying
    // them in turn finds the right one.
    for (const QByteArray &key : std::as_const(s.keys)) {
        if (auto plain = openAesGcm(key, kMagic, blob))
            return plain;
    }
    return std::nullopt;
}

// Takes effect at the next protect or unprotect call, which rebuilds the key list.
void setSecretServiceEnabled(bool enabled)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.serviceEnabled = enabled;
    s.loaded = false;
}

// An empty path brings back the default location. The keys are gathered again on next use.
void setMasterKeyFilePath(const QString &path)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.keyFile = path;
    s.loaded = false;
}

} // namespace platform::secrets
