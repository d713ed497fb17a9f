#pragma once
// Request parameters: an ordered key and value list whose values fill the
// "%KEY%" placeholders of a service's URL template, and the request signature.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class TAlbumRelease;

class TZRVParams
{
public:
    // Appends one pair; an existing key is not looked for.
    void Add(const QString &Key, const QString &Value);
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const QList<QPair<QString, QString>> &Items() const { return FItems; }

    // The five service keys of the branding record and "UTC_TIMESTAMP".
    void AddPrivateKeysToParams();
    // "ARTIST_ID" and "RELEASE_ID" when known, then always "ARTIST",
    // "RELEASE_TITLE", "ASIN", "CATNO" and "BARCODE".
    void AddSearchParamsFromAlbumRelease(const TAlbumRelease &AlbumRelease);

    // The template with every "%KEY%" (any case) that has a pair replaced by
    // the first such pair's encoded value. Only the template is searched, so
    // an inserted value never forms a placeholder of its own.
    QString ReplaceWithParams(const QString &Value) const;

private:
    QList<QPair<QString, QString>> FItems;
};

// A value in URL form: UTF-8 bytes, letters, digits and ! $ ' ( ) * + - . @ _
// kept, a space as "+", every other byte as "%XX".
QString EncodeParamValue(const QString &value);

// The signature of a signed request: Base64 of HMAC-SHA256 with "+" and "="
// escaped; empty unless the method is exactly "SHA256".
QString SignRequest(const QString &SignText, const QString &Key, const QString &Method);

// "YYYY-MM-DDThh%3Amm%3AssZ" of a UTC time.
QString FormatUTCTimestamp(const QDateTime &utc);
// The clock behind "UTC_TIMESTAMP"; tests install a fixed one, an empty
// function restores the system clock.
using TUTCClock = std::function<QDateTime()>;
void SetUTCClock(TUTCClock clock);

// The text with every service key of the branding record (as it stands and
// in URL form) replaced by "***", for logs and error texts.
QString MaskServiceKeys(const QString &text);
