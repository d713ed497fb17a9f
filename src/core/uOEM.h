#pragma once
// The branding record: company and product names, links, online service keys and HTTP
// agent, read once at start from the sealed file "reg.enc" beside the program.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

struct TOEMInfo {
    QString OEMname;
    QString CompanyName;
    QString ShortCompanyName;
    QString ProductName;
    QString HomepageLink;
    QString SupportLink;
    // Service keys leave the program only as request parameters of their service;
    // never log, show or store them.
    QString DISCOGS_API_KEY;
    QString DISCOGS_API_SECRET_KEY;
    QString AMAZON_API_KEY;
    QString AMAZON_API_KEY_PRIVATE;
    QString LastFM_API;
    QString AmazonAffiliateName;
    QString HTTPAgent;
};

// The branding record of this run; filled at start, read-only afterwards.
extern TOEMInfo OEMInfo;

// Raised when the branding file is missing, unreadable or not sealed with the key.
class EOEMError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads and deciphers a branding file with the program's own key, or with the given
// 32-byte key. Raises EOEMError when the file is missing, unreadable or fails to
// decipher; a deciphered document that is not XML leaves the fields empty.
TOEMInfo ReadOEMInfo(const QString &fileName);
TOEMInfo ReadOEMInfo(const QString &fileName, const QByteArray &key);

// Fills a record from the deciphered branding XML; unreadable parts stay empty.
TOEMInfo ParseOEMInfo(const QByteArray &xml);

// The sealed form of a branding file: "ZRVB", a version byte, a 12-byte nonce, the
// AES-256-GCM cipher text and its 16-byte tag (the header is authenticated too).
QByteArray SealBrandingData(const QByteArray &plain, const QByteArray &key);
std::optional<QByteArray> UnsealBrandingData(const QByteArray &sealed, const QByteArray &key);

// The key this program was built with (32 bytes).
QByteArray BuildBrandingKey();
// A key file holds 64 hex digits (white space around them is ignored); nullopt otherwise.
std::optional<QByteArray> ParseBrandingKeyText(const QByteArray &text);
