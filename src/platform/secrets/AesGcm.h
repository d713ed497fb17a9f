#pragma once
// AES-256-GCM sealing shared by the protected settings and the branding file. A sealed blob
// is its header, a random 96-bit nonce, the cipher text and a 128-bit tag; the header is
// authenticated along with the text.

#include <QByteArray>

#include <optional>

namespace platform::secrets {

inline constexpr int kAesGcmKeySize = 32;
inline constexpr int kAesGcmNonceSize = 12;
inline constexpr int kAesGcmTagSize = 16;

// The sealed blob; empty when the key is not 32 bytes or the cipher failed.
QByteArray sealAesGcm(const QByteArray &key, const QByteArray &header, const QByteArray &plain);
// The plain text of a sealed blob; nothing when the key is not 32 bytes, the blob is too short
// or does not start with the header, or the key or the blob is wrong.
std::optional<QByteArray> openAesGcm(const QByteArray &key, const QByteArray &header,
                                     const QByteArray &blob);
// Readies the cipher ahead of its first use, from any thread: the crypto library's first
// cipher loads its providers and builds its method tables, which the start would otherwise
// wait for when it opens the branding file.
void prepareAesGcm();

} // namespace platform::secrets
