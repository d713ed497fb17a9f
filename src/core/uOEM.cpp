/*
 * Reads branding data: a sealed file is opened with an AES-GCM key, and the XML inside fills a
 * TOEMInfo from the attributes of its root element. ReadOEMInfo throws EOEMError when the file is
 * missing, too large or cannot be unsealed, but a document that unseals and does not parse only
 * yields empty fields. Sealing and unsealing must use the same key and the same header.
 */
#include "core/uOEM.h"

#include "core/uDebug.h"
#include "platform/secrets/AesGcm.h"
#include "zrv_branding_key.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>

#include <cctype>

TOEMInfo OEMInfo;

namespace {

constexpr char kMagic[] = {'Z', 'R', 'V', 'B'};
constexpr char kVersion = 1;
constexpr int kKeySize = platform::secrets::kAesGcmKeySize;
// A branding document is a few hundred bytes; a far larger file is not one.
constexpr qint64 kMaxBrandingFileSize = 1024 * 1024;

QByteArray header()
{
    // Five bytes in all: the four of kMagic, which has no terminating zero to count, and the
    // version.
    QByteArray h(kMagic, sizeof kMagic);
    h.append(kVersion);
    return h;
}

} // namespace

QByteArray SealBrandingData(const QByteArray &plain, const QByteArray &key)
{
    return platform::secrets::sealAesGcm(key, header(), plain);
}

std::optional<QByteArray> UnsealBrandingData(const QByteArray &sealed, const QByteArray &key)
{
    // Nothing as well for a wrong key or an altered file.
    return platform::secrets::openAesGcm(key, header(), sealed);
}

std::optional<QByteArray> ParseBrandingKeyText(const QByteArray &text)
{
    // The trim lets the text end with a line break; after it, exactly two digits per key byte must
    // remain.
    const QByteArray hex = text.trimmed();
    if (hex.size() != 2 * kKeySize)
        return std::nullopt;
    // QByteArray::fromHex skips characters that are not hex digits, which would give a shorter
    // key, so they are refused first.
    for (const char c : hex) {
        // The cast matters because isxdigit is undefined for the negative values a plain char can
        // hold.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    return QByteArray::fromHex(hex);
}

QByteArray BuildBrandingKey()
{
    // The length comes from sizeof, so kZrvBrandingKey has to stay an array; a pointer would give
    // the pointer's size.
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
    // An attribute the root does not have leaves its field empty, without an error.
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
