#include "core/uOEM.h"

#include "core/uDebug.h"
#include "zrv_branding_key.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <memory>

TOEMInfo OEMInfo;

namespace {

constexpr char kMagic[] = {'Z', 'R', 'V', 'B'};
constexpr char kVersion = 1;
constexpr int kHeaderSize = 5;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kKeySize = 32;
// A branding document is a few hundred bytes; a far larger file is not one.
constexpr qint64 kMaxBrandingFileSize = 1024 * 1024;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

QByteArray header()
{
    QByteArray h(kMagic, sizeof kMagic);
    h.append(kVersion);
    return h;
}

const unsigned char *bytes(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

} // namespace

QByteArray SealBrandingData(const QByteArray &plain, const QByteArray &key)
{
    if (key.size() != kKeySize)
        return {};
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1)
        return {};
    const QByteArray aad = header();
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    QByteArray cipher(plain.size() + kTagSize, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    int len = 0;
    int total = 0;
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &len, bytes(plain), int(plain.size())) != 1)
        return {};
    total = len;
    if (EVP_EncryptFinal_ex(ctx.get(), out + total, &len) != 1)
        return {};
    total += len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + total) != 1)
        return {};
    cipher.resize(total + kTagSize);
    return aad + nonce + cipher;
}

std::optional<QByteArray> UnsealBrandingData(const QByteArray &sealed, const QByteArray &key)
{
    if (key.size() != kKeySize || sealed.size() < kHeaderSize + kNonceSize + kTagSize ||
        !sealed.startsWith(header()))
        return std::nullopt;
    const QByteArray aad = sealed.left(kHeaderSize);
    const QByteArray nonce = sealed.mid(kHeaderSize, kNonceSize);
    const QByteArray body = sealed.mid(kHeaderSize + kNonceSize);
    const QByteArray cipher = body.left(body.size() - kTagSize);
    QByteArray tag = body.right(kTagSize);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size() + 1, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    int len = 0;
    int total = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), int(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &len, bytes(cipher), int(cipher.size())) != 1)
        return std::nullopt;
    total = len;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + total, &len) != 1)
        return std::nullopt; // wrong key or altered file
    total += len;
    plain.resize(total);
    return plain;
}

std::optional<QByteArray> ParseBrandingKeyText(const QByteArray &text)
{
    const QByteArray hex = text.trimmed();
    if (hex.size() != 2 * kKeySize)
        return std::nullopt;
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

QByteArray BuildBrandingKey()
{
    return QByteArray(reinterpret_cast<const char *>(kZrvBrandingKey), sizeof kZrvBrandingKey);
}

TOEMInfo ParseOEMInfo(const QByteArray &xml)
{
    TOEMInfo info;
    QDomDocument doc;
    if (!doc.setContent(xml)) {
        DebugLog(QStringLiteral("[OEM] the branding document does not parse"));
        return info;
    }
    const QDomElement root = doc.documentElement();
    // Attribute names are matched with their exact letter case.
    const auto attr = [&root](const char *name) { return root.attribute(QLatin1String(name)); };
    info.OEMname = attr("Name");
    info.HomepageLink = attr("HomepageLink");
    info.SupportLink = attr("SupportLink");
    info.CompanyName = attr("Company");
    info.ShortCompanyName = attr("ShortCompanyName");
    info.ProductName = attr("Product");
    info.DISCOGS_API_KEY = attr("DISCOGS_API_KEY");
    info.DISCOGS_API_SECRET_KEY = attr("DISCOGS_API_SECRET_KEY");
    info.AMAZON_API_KEY = attr("AMAZON_API_KEY");
    info.AMAZON_API_KEY_PRIVATE = attr("AMAZON_API_KEY_PRIVATE");
    info.AmazonAffiliateName = attr("AmazonAffiliateName");
    info.HTTPAgent = attr("HTTPAgent");
    info.LastFM_API = attr("LAST_FM_API_KEY");
    return info;
}

TOEMInfo ReadOEMInfo(const QString &fileName, const QByteArray &key)
{
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile())
        throw EOEMError(QStringLiteral("Branding file not found: %1").arg(fileName).toStdString());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBrandingFileSize)
        throw EOEMError(
            QStringLiteral("Cannot read the branding file: %1").arg(fileName).toStdString());
    const auto plain = UnsealBrandingData(file.readAll(), key);
    if (!plain)
        throw EOEMError(QStringLiteral("The branding file is damaged or was not made for this "
                                       "build: %1")
                            .arg(fileName)
                            .toStdString());
    return ParseOEMInfo(*plain);
}

TOEMInfo ReadOEMInfo(const QString &fileName)
{
    return ReadOEMInfo(fileName, BuildBrandingKey());
}
