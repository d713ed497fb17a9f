#pragma once
// Per-user data protection: small secrets (a proxy password) sealed with AES-256-GCM under
// a random per-user master key. The key lives in the desktop's Secret Service when one
// answers, else in a file of mode 0600 in the user's config folder.

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <optional>

namespace platform::secrets {

// The sealed form: "ZRVS", a version byte, a 12-byte nonce, the cipher text and its
// 16-byte tag; the five header bytes are authenticated too. Empty when sealing failed
// (no master key could be made or stored).
QByteArray protectData(const QByteArray &plain);

// The plain bytes, or nullopt when the blob is not one of ours, was changed, or was
// sealed under a key this user no longer has.
std::optional<QByteArray> unprotectData(const QByteArray &blob);

// True when the Secret Service runs on the bus, or the bus starts it on demand (D-Bus
// activation): then the key is looked up there.
bool secretServiceOnBus(const QDBusConnection &bus);

// Where the fallback key file lives: "<config folder>/zorvane/secrets.key".
QString masterKeyFilePath();

// Tests and tools: keep to the key file only (no Secret Service), or point the key file
// elsewhere (an empty path restores the default). Both forget the keys already loaded.
void setSecretServiceEnabled(bool enabled);
void setMasterKeyFilePath(const QString &path);

} // namespace platform::secrets
