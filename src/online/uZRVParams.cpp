/*
 * Collects service keys, a time stamp and a release's texts as pairs, and encodes them only when a
 * template is filled, so values are stored raw except for the two keys that arrive in URL form.
 * Filling walks the template once and copies whatever it can't resolve. The clock function is the
 * state this code changes and shares, kept behind a mutex; the service keys are read from the
 * global branding record. Masking uses the same encoder as filling, so it finds a key in the form
 * it had inside a URL.
 */
#include "online/uZRVParams.h"

#include "core/uOEM.h"
#include "core/uObjs.h"

#include <QHash>
#include <QMessageAuthenticationCode>
#include <QMutex>

namespace {

QMutex clockMutex;
TUTCClock utcClock;

QDateTime currentUTC()
{
    // The function is copied under the lock and called after the lock is released, so a clock that
    // itself calls SetUTCClock doesn't block on the mutex.
    TUTCClock clock;
    {
        const QMutexLocker lock(&clockMutex);
        clock = utcClock;
    }
    return clock ? clock().toUTC() : QDateTime::currentDateTimeUtc();
}

// These two are built in URL form already; encoding them again would break
// their escapes.
bool isPreEncodedKey(const QString &key)
{
    return key.compare(QLatin1String("UTC_TIMESTAMP"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("SIGNATURE"), Qt::CaseInsensitive) == 0;
}

// Judges one UTF-8 byte. Bytes of 0x80 and above match no range or case and get escaped, as do
// "&", "=" and "%", which would otherwise end a parameter or start an escape.
bool keptInURL(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

// A null field becomes empty text, so its pair is still added and the placeholder vanishes from
// the URL instead of staying in it.
QString releaseText(const TAlbumRelease &release, const char *key)
{
    const QVariant value = release.Items2(QString::fromLatin1(key));
    return IsNullValue(value) ? QString() : value.toString();
}

} // namespace

void TZRVParams::Add(const QString &Key, const QString &Value)
{
    FItems.append({Key, Value});
}

void TZRVParams::AddPrivateKeysToParams()
{
    Add(QStringLiteral("DISCOGS_API_KEY"), OEMInfo.DISCOGS_API_KEY);
    Add(QStringLiteral("DISCOGS_API_SECRET_KEY"), OEMInfo.DISCOGS_API_SECRET_KEY);
    Add(QStringLiteral("AMAZON_API_KEY"), OEMInfo.AMAZON_API_KEY);
    Add(QStringLiteral("AMAZON_API_KEY_PRIVATE"), OEMInfo.AMAZON_API_KEY_PRIVATE);
    Add(QStringLiteral("LAST_FM_API_KEY"), OEMInfo.LastFM_API);
    // The time is fixed here, not when the template is filled.
    Add(QStringLiteral("UTC_TIMESTAMP"), FormatUTCTimestamp(currentUTC()));
}

void TZRVParams::AddSearchParamsFromAlbumRelease(const TAlbumRelease &AlbumRelease)
{
    // An unknown ID adds no pair, so "%ARTIST_ID%" would stay in the template as written.
    if (!AlbumRelease.ArtistInternalID.isEmpty())
        Add(QStringLiteral("ARTIST_ID"), AlbumRelease.ArtistInternalID);
    if (!AlbumRelease.ReleaseInternalID.isEmpty())
        Add(QStringLiteral("RELEASE_ID"), AlbumRelease.ReleaseInternalID);
    Add(QStringLiteral("ARTIST"), releaseText(AlbumRelease, "Artist"));
    Add(QStringLiteral("RELEASE_TITLE"), releaseText(AlbumRelease, "ReleaseName"));
    Add(QStringLiteral("ASIN"), releaseText(AlbumRelease, "ASIN"));
    Add(QStringLiteral("CATNO"), releaseText(AlbumRelease, "CatalogNo"));
    Add(QStringLiteral("BARCODE"), releaseText(AlbumRelease, "Barcode"));
}

QString TZRVParams::ReplaceWithParams(const QString &Value) const
{
    // The first pair of a key wins, as a replaced placeholder is gone for the later ones.
    QHash<QString, QString> values;
    for (const auto &[key, value] : FItems) {
        const QString upper = key.toUpper();
        if (!values.contains(upper))
            values.insert(upper, isPreEncodedKey(key) ? value : EncodeParamValue(value));
    }

    QString result;
    result.reserve(Value.size());
    qsizetype i = 0;
    const qsizetype n = Value.size();
    while (i < n) {
        if (Value.at(i) == u'%') {
            const qsizetype close = Value.indexOf(u'%', i + 1);
            // "%%" holds no name, so it is copied.
            if (close > i + 1) {
                const auto it = values.constFind(Value.mid(i + 1, close - i - 1).toUpper());
                if (it != values.constEnd()) {
                    result.append(*it);
                    i = close + 1;
                    continue;
                }
            }
        }
        // After an unknown name only the "%" is copied, so the closing one can still open a
        // placeholder. With ARTIST known, "%20%ARTIST%" first tries "20", keeps "%20" and then
        // replaces the rest.
        result.append(Value.at(i));
        ++i;
    }
    return result;
}

QString EncodeParamValue(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = value.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (keptInURL(c)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            out.append(u'+');
        } else {
            // A plain char may be negative, which would give a negative table index. "é" is the
            // bytes C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out.append(u'%');
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 15]));
        }
    }
    return out;
}

QString SignRequest(const QString &SignText, const QString &Key, const QString &Method)
{
    if (Method != QLatin1String("SHA256"))
        return {};
    const QByteArray digest = QMessageAuthenticationCode::hash(SignText.toUtf8(), Key.toUtf8(),
                                                               QCryptographicHash::Sha256);
    QString text = QString::fromLatin1(digest.toBase64());
    // Escaped here because ReplaceWithParams inserts a SIGNATURE value as it is. The 32 digest
    // bytes give 44 characters ending in one "=".
    text.replace(u'+', QLatin1String("%2B"));
    text.replace(u'=', QLatin1String("%3D"));
    return text;
}

QString FormatUTCTimestamp(const QDateTime &utc)
{
    const QDateTime t = utc.toUTC();
    // "%%3A" prints a literal "%3A", so 07:08:09 comes out as "07%3A08%3A09".
    return QString::asprintf("%.4d-%.2d-%.2dT%.2d%%3A%.2d%%3A%.2dZ", t.date().year(),
                             t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                             t.time().second());
}

void SetUTCClock(TUTCClock clock)
{
    const QMutexLocker lock(&clockMutex);
    utcClock = std::move(clock);
}

QString MaskServiceKeys(const QString &text)
{
    QString result = text;
    for (const QString *key :
         {&OEMInfo.DISCOGS_API_KEY, &OEMInfo.DISCOGS_API_SECRET_KEY, &OEMInfo.AMAZON_API_KEY,
          &OEMInfo.AMAZON_API_KEY_PRIVATE, &OEMInfo.LastFM_API}) {
        // Replacing an empty text would insert "***" throughout the result.
        if (key->isEmpty())
            continue;
        result.replace(*key, QLatin1String("***"));
        const QString encoded = EncodeParamValue(*key);
        if (encoded != *key)
            result.replace(encoded, QLatin1String("***"));
    }
    return result;
}
