/*
 * Seals and opens data with AES-256-GCM through OpenSSL's EVP interface. Both directions take the
 * same path: one helper prepares a context and feeds it the header, a second runs the text and
 * finishes, and sealing then reads the tag out while opening puts the expected tag in beforehand.
 * Nothing is shared between calls, since each makes its own context and frees it on return.
 */
#include "platform/secrets/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace platform::secrets {

namespace {

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

// The non-const data() detaches a shared array first, so OpenSSL writes into this array's own
// buffer and not into a copy held elsewhere.
unsigned char *bytes(QByteArray &a)
{
    return reinterpret_cast<unsigned char *>(a.data());
}

// A context set up for the key and nonce that has taken the header as authenticated data.
CipherCtx startCipher(bool encrypt, const QByteArray &key, const QByteArray &nonce,
                      const QByteArray &header)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given. OpenSSL reads 32 key bytes without knowing the array's size, so callers
    // check the key length beforehand. The update with a null output counts its input as
    // authenticated data and writes nothing.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce), encrypt) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &len, bytes(header), int(header.size())) != 1)
        return nullptr;
    return ctx;
}

// Runs the text through the cipher into `out` (room for the text and one block); the bytes
// written, or nothing.
std::optional<int> runCipher(EVP_CIPHER_CTX *ctx, const unsigned char *in, int size,
                             QByteArray &out)
{
    int len = 0;
    int total = 0;
    // Empty text skips the update, and the final step alone still makes or checks the tag.
    if (size > 0) {
        if (EVP_CipherUpdate(ctx, bytes(out), &len, in, size) != 1)
            return std::nullopt;
        total = len;
    }
    if (EVP_CipherFinal_ex(ctx, bytes(out) + total, &len) != 1)
        return std::nullopt;
    return total + len;
}

} // namespace

QByteArray sealAesGcm(const QByteArray &key, const QByteArray &header, const QByteArray &plain)
{
    if (key.size() != kAesGcmKeySize)
        return {};
    // A fresh random nonce for each call, because GCM loses its protection when a nonce repeats
    // under one key.
    QByteArray nonce(kAesGcmNonceSize, '\0');
    if (RAND_bytes(bytes(nonce), kAesGcmNonceSize) != 1)
        return {};
    const CipherCtx ctx = startCipher(true, key, nonce, header);
    if (!ctx)
        return {};
    QByteArray cipher(plain.size() + 16, '\0');
    const std::optional<int> size = runCipher(ctx.get(), bytes(plain), int(plain.size()), cipher);
    QByteArray tag(kAesGcmTagSize, '\0');
    if (!size ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagSize, tag.data()) != 1)
        return {};
    cipher.truncate(*size);
    return header + nonce + cipher + tag;
}

std::optional<QByteArray> openAesGcm(const QByteArray &key, const QByteArray &header,
                                     const QByteArray &blob)
{
    // With a 5-byte header the cipher text starts at 5 + 12 = 17, and the shortest blob accepted
    // is 17 + 16 = 33 bytes. A 36-byte blob therefore holds 3 bytes of text.
    const qsizetype start = header.size() + kAesGcmNonceSize;
    if (key.size() != kAesGcmKeySize || blob.size() < start + kAesGcmTagSize ||
        !blob.startsWith(header))
        return std::nullopt;
    const qsizetype cipherSize = blob.size() - start - kAesGcmTagSize;
    const CipherCtx ctx =
        startCipher(false, key, blob.mid(header.size(), kAesGcmNonceSize), header);
    // The tag has to be set before the final step, which compares it.
    QByteArray tag = blob.right(kAesGcmTagSize);
    if (!ctx ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagSize, tag.data()) != 1)
        return std::nullopt;
    QByteArray plain(cipherSize + 16, '\0');
    // A wrong key or an altered blob fails the tag check here.
    const std::optional<int> size =
        runCipher(ctx.get(), bytes(blob) + start, int(cipherSize), plain);
    if (!size)
        return std::nullopt;
    plain.truncate(*size);
    return plain;
}

void prepareAesGcm()
{
    // The fetched cipher stays in the library's method store; the contexts made later find
    // it there.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    // Gives up only this reference; a null from a failed fetch is ignored.
    EVP_CIPHER_free(cipher);
}

} // namespace platform::secrets
