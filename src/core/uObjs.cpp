/*
 * Holds one release in memory and fills it from release XML, from a second release or from
 * downloaded pictures. LoadFromXML turns attributes into variants through convertAttribute, stores
 * them with setItems2 and rebuilds the lists whose containers are present, while pictures arrive
 * as bare addresses. DownloadAllPics later fetches those addresses, decodes the files and derives
 * thumbnails. TCoverPicture moves between file bytes and a decoded image only when one is asked
 * for. Country texts pass through a process-wide normaliser guarded by a mutex, so it has to be
 * installed before the XML is loaded to have an effect on the codes.
 */
#include "core/uObjs.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uDownloader.h"
#include "core/uXMLUtils.h"

#include <QBuffer>
#include <QDomElement>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>

#include <cmath>
#include <optional>

namespace {

// Shared by the whole process: SetCountryCodeNormalizer writes the function and
// NormalizeReleaseCountry copies it, both under the mutex.
struct CountryHook {
    QMutex mutex;
    TCountryCodeNormalizer normalizer;
};

// Function-local so that a module installing its normaliser during static
// initialisation finds it constructed.
CountryHook &countryHook()
{
    static CountryHook hook;
    return hook;
}

// The attribute's text when the element has it (names without regard to case).
std::optional<QString> attribute(const QDomElement &element, const QString &name)
{
    // Absent and empty stay distinct here: absent gives nullopt, while a present empty attribute
    // gives an empty string. LoadFromXML depends on this, since the first keeps an old value and
    // the second clears it.
    const QDomNode node = FindXMLAttrNode(element, name);
    if (node.isNull())
        return std::nullopt;
    return node.nodeValue();
}

// Direct children only, in document order; text and comment nodes between them are skipped.
QList<QDomElement> childElements(const QDomElement &parent)
{
    QList<QDomElement> children;
    for (auto child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        children.append(child);
    return children;
}

bool sameName(const QDomElement &element, QLatin1StringView name)
{
    return element.tagName().compare(name, Qt::CaseInsensitive) == 0;
}

// Gives a null element when there is no match, so callers test isNull before using the result.
QDomElement firstChildNamed(const QDomElement &parent, QLatin1StringView name)
{
    for (auto child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        if (sameName(child, name))
            return child;
    return {};
}

// A whole number, or nothing.
std::optional<int> wholeNumber(const QString &text)
{
    // Empty text, stray letters and numbers beyond the range of int all fail here, and the callers
    // then substitute their own default.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// A time of day "h:m:s" or "h:m" (fractions of a second dropped) in seconds.
std::optional<int> timeOfDaySeconds(const QString &text)
{
    // Two parts are read as hours and minutes, not minutes and seconds: "4:05" gives 4 * 3600 + 5
    // * 60 = 14700, while "0:04:05" gives 245.
    const QStringList parts = text.trimmed().split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int fields[3] = {0, 0, 0};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i].trimmed();
        // A fraction is accepted in the seconds alone; "0:04:05.7" is cut to 245 seconds, not
        // rounded up. A dot in the hours or minutes fails the digit check below.
        if (i == 2) {
            const auto dot = part.indexOf(u'.');
            if (dot >= 0) {
                const QString fraction = part.mid(dot + 1);
                for (const QChar c : fraction)
                    if (!c.isDigit())
                        return std::nullopt;
                part.truncate(dot);
            }
        }
        if (part.isEmpty())
            return std::nullopt;
        // Checked by hand because toInt would also accept a sign, as in "-5".
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        // With at most two plain digits, the toInt below cannot fail or overflow.
        if (part.size() > 2)
            return std::nullopt;
        fields[i] = part.toInt();
    }
    // The limits are those of a clock, so the largest result is 23:59:59, or 86399 seconds;
    // "24:00:00" gives nothing.
    if (fields[0] > 23 || fields[1] > 59 || fields[2] > 59)
        return std::nullopt;
    return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

enum class ValueKind { Text, Int32, Int64, Double, Country };

// A present attribute: empty gives null; else the converted value, or the text
// unchanged when it does not convert (a later write converts again). Numbers
// are read in the C locale, so "12.50" means the same on every system.
QVariant convertAttribute(const QString &text, ValueKind kind)
{
    // The null is stored by the caller, so an empty attribute erases a value from an earlier load.
    if (text.isEmpty())
        return {};
    bool ok = false;
    switch (kind) {
    case ValueKind::Text:
        return text;
    case ValueKind::Int32: {
        // "1999" becomes the number 1999, while "1999?" stays as text so that nothing from the
        // document is lost.
        const int value = text.toInt(&ok);
        return ok ? QVariant(value) : QVariant(text);
    }
    case ValueKind::Int64: {
        const qlonglong value = text.toLongLong(&ok);
        return ok ? QVariant(value) : QVariant(text);
    }
    case ValueKind::Double: {
        const double value = text.toDouble(&ok);
        return ok && std::isfinite(value) ? QVariant(value) : QVariant(text);
    }
    case ValueKind::Country:
        return NormalizeReleaseCountry(text);
    }
    return text;
}

// Upper and lower case are equal here, and a type not in the table counts as cptOther.
TCoverPictureType pictureTypeFromText(const QString &text)
{
    static const std::pair<QStringView, TCoverPictureType> kTypes[] = {
        {u"thumb", cptFrontThumb},       {u"large", cptFrontLarge},
        {u"back-thumb", cptBackThumb},   {u"back-large", cptBackLarge},
        {u"media-thumb", cptMediaThumb}, {u"media-large", cptMediaLarge},
    };
    const QString type = text.toLower();
    for (const auto &[name, pictureType] : kTypes)
        if (type == name)
            return pictureType;
    return cptOther;
}

// The names of the children are not checked, so each child element with text counts; empty ones
// are dropped, duplicates and order are kept.
QStringList childTexts(const QDomElement &container)
{
    QStringList texts;
    for (const auto &child : childElements(container)) {
        const QString text = child.text();
        if (!text.isEmpty())
            texts.append(text);
    }
    return texts;
}

} // namespace

// Replaces the function installed before; an empty function brings back the plain handling in
// NormalizeReleaseCountry.
void SetCountryCodeNormalizer(TCountryCodeNormalizer normalizer)
{
    auto &hook = countryHook();
    const QMutexLocker lock(&hook.mutex);
    hook.normalizer = std::move(normalizer);
}

QVariant NormalizeReleaseCountry(const QString &text)
{
    // The function is copied under the lock but called after its release. QMutex is not recursive,
    // so a normaliser that itself reached SetCountryCodeNormalizer would otherwise deadlock, and a
    // slow one would hold up other threads.
    TCountryCodeNormalizer normalizer;
    {
        auto &hook = countryHook();
        const QMutexLocker lock(&hook.mutex);
        normalizer = hook.normalizer;
    }
    if (normalizer)
        return normalizer(text);
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// Types without a separate thumbnail come back unchanged, cptOther included; DownloadAllPics has
// to leave before calling this for cptOther.
TCoverPictureType ThumbTypeOf(TCoverPictureType largeType)
{
    switch (largeType) {
    case cptFrontLarge:
        return cptFrontThumb;
    case cptBackLarge:
        return cptBackThumb;
    case cptMediaLarge:
        return cptMediaThumb;
    default:
        return largeType;
    }
}

// --- TCoverPicture ---

namespace {

// The picture of file bytes, null when they do not decode; `format` gets their format.
QImage decodePicture(const QByteArray &bytes, QByteArray *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    *format = reader.format(); // known only before reading
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

} // namespace

bool TCoverPicture::loadFromBytes(const QByteArray &bytes)
{
    // The old graphic goes first, so after a failed decode the picture holds the new bytes alone,
    // with no image and an empty format.
    clear();
    QByteArray format;
    const QImage image = decodePicture(bytes, &format);
    // Stored before the result is tested, which is what keeps bytes that Qt cannot decode
    // available to bytes().
    m_bytes = bytes;
    if (image.isNull())
        return false;
    m_image = image;
    m_format = format;
    return true;
}

void TCoverPicture::assignDecodableBytes(const QByteArray &bytes, const QByteArray &format,
                                         QSize size)
{
    clear();
    m_bytes = bytes;
    m_format = format;
    // A valid size doubles as the mark for "not decoded yet". A default QSize is -1 by -1 and
    // counts as invalid, so an unknown size is stored as 0 by 0, which is valid and keeps the mark
    // set.
    m_undecodedSize = size.isValid() ? size : QSize(0, 0);
}

const QImage &TCoverPicture::image() const
{
    // The mark is cleared before decoding, so the work is tried once. If it fails, hasGraphic
    // turns false and width and height give -1, but the bytes remain. The mutable fields change
    // without a lock although the method is const.
    if (m_undecodedSize.isValid()) {
        m_undecodedSize = QSize();
        QByteArray format;
        m_image = decodePicture(m_bytes, &format);
        if (m_image.isNull())
            DebugLog(QStringLiteral("[Release] a picture that was checked does not decode"));
    }
    return m_image;
}

void TCoverPicture::assign(const QImage &image, const QByteArray &format)
{
    // A deep copy, so later changes to the caller's pixels cannot reach this picture, even when
    // its QImage wraps an outside buffer.
    m_image = image.copy();
    // Bytes of the former graphic must go, or bytes() would return them instead of encoding the
    // new image.
    m_bytes.clear();
    // Lower case matches the names in supportedImageFormats, which bytes() compares exactly; "PNG"
    // would not be found there.
    m_format = format.isEmpty() ? QByteArray("png") : format.toLower();
    m_undecodedSize = QSize();
}

// Qt shares image and byte data until one side changes, so this is cheap. The undecoded mark
// travels too: a copy of an undecoded picture decodes by itself on first use.
void TCoverPicture::assignGraphic(const TCoverPicture &other)
{
    m_image = other.m_image;
    m_bytes = other.m_bytes;
    m_format = other.m_format;
    m_undecodedSize = other.m_undecodedSize;
}

// Drops the graphic and its bytes; type and address stay, so the picture can be downloaded again.
void TCoverPicture::clear()
{
    m_image = QImage();
    m_bytes.clear();
    m_format.clear();
    m_undecodedSize = QSize();
}

QByteArray TCoverPicture::bytes() const
{
    // Covers three cases: bytes waiting to be decoded, bytes that do not decode, and no graphic at
    // all, where the result is empty.
    if (m_image.isNull())
        return m_bytes;
    // Reached with empty bytes after assign; the encoded result is cached in m_bytes, so later
    // calls return it without encoding again. File bytes from loadFromBytes are never re-encoded,
    // which avoids a loss of quality.
    if (m_bytes.isEmpty()) {
        QBuffer buffer(&m_bytes);
        buffer.open(QIODevice::WriteOnly);
        QByteArray format = m_format;
        // Qt reads some formats it cannot write, so an unsupported or empty format is saved as
        // PNG.
        if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
            format = "png";
        QImageWriter writer(&buffer, format);
        if (!writer.write(m_image)) {
            DebugLog(QStringLiteral("[Release] cannot save a picture as %1: %2")
                         .arg(QString::fromLatin1(format), writer.errorString()));
            // Discards partial output; as the cache is empty again, the next call makes a new
            // attempt.
            m_bytes.clear();
        }
    }
    return m_bytes;
}

// --- TAlbumRelease ---

QVariant TAlbumRelease::Items2(const QString &key) const
{
    // A missing key gives an invalid variant, so the caller cannot tell it from a stored null;
    // ContainsKey can.
    return m_values.value(key.toLower());
}

void TAlbumRelease::setItems2(const QString &key, const QVariant &value)
{
    AddOrSetValue(key.toLower(), value);
}

// m_keys and m_values hold the same keys, each once. Each method that adds or removes one has to
// change both, since Keys and Count read the list and lookups read the hash.
bool TAlbumRelease::Add(const QString &key, const QVariant &value)
{
    if (m_values.contains(key))
        return false;
    m_keys.append(key);
    m_values.insert(key, value);
    return true;
}

void TAlbumRelease::AddOrSetValue(const QString &key, const QVariant &value)
{
    // A key already present keeps its place in the order; only its value is replaced.
    if (!m_values.contains(key))
        m_keys.append(key);
    m_values.insert(key, value);
}

bool TAlbumRelease::TryGetValue(const QString &key, QVariant &value) const
{
    const auto it = m_values.constFind(key);
    // On a miss the caller's variant is left untouched, so a default put there beforehand
    // survives.
    if (it == m_values.constEnd())
        return false;
    value = *it;
    return true;
}

bool TAlbumRelease::ContainsKey(const QString &key) const
{
    return m_values.contains(key);
}

bool TAlbumRelease::Remove(const QString &key)
{
    if (!m_values.remove(key))
        return false;
    // Removing one entry is enough because the list holds no key twice.
    m_keys.removeOne(key);
    return true;
}

QStringList TAlbumRelease::Keys() const
{
    return m_keys;
}

void TAlbumRelease::Clear()
{
    m_keys.clear();
    m_values.clear();
}

// The first match in list order wins. The release keeps ownership, and the pointer lasts until
// that picture is removed from Pictures.
TCoverPicture *TAlbumRelease::GetPicByType(TCoverPictureType type) const
{
    for (const auto &picture : Pictures)
        if (picture->PictureType == type)
            return picture.get();
    return nullptr;
}

// Entries must not be null, as GetPicByType dereferences each. The returned pointer stays valid
// while the vector grows, because only the owning pointers move, not the pictures.
TCoverPicture *TAlbumRelease::addPicture(std::unique_ptr<TCoverPicture> picture)
{
    Pictures.push_back(std::move(picture));
    return Pictures.back().get();
}

void TAlbumRelease::Merge(const TAlbumRelease &New, bool NewIsBetter)
{
    for (const QString &key : New.Keys()) {
        const QVariant newValue = New.Items2(key);
        // A null in New never erases a value here, even with NewIsBetter.
        if (IsNullValue(newValue))
            continue;
        const QVariant own = Items2(key);
        if (!IsNullValue(own) && own == newValue)
            continue;
        // With own genre "Rock" and new genre "Pop", the result is "Pop" if NewIsBetter and "Rock"
        // otherwise; a null own genre becomes "Pop" in both cases.
        if (NewIsBetter || IsNullValue(own))
            setItems2(key, newValue);
    }
}

QString TAlbumRelease::GetDisplayValue() const
{
    // A key that is not found leaves its variant null, which reads as empty text, so the separator
    // is written even when both names are missing.
    QVariant artist, name, year;
    TryGetValue(QStringLiteral("Artist"), artist);
    TryGetValue(QStringLiteral("ReleaseName"), name);
    QString text = artist.toString() + QStringLiteral(" - ") + name.toString();
    if (TryGetValue(QStringLiteral("ReleaseYear"), year) && !IsNullValue(year))
        text += QStringLiteral(" (") + year.toString() + u')';
    return text;
}

void TAlbumRelease::LoadFromXML(const QDomElement &release)
{
    if (release.isNull())
        return;

    if (const auto id = attribute(release, QStringLiteral("RELEASE_ID")))
        ReleaseInternalID = *id;
    if (const auto id = attribute(release, QStringLiteral("ARTIST_ID")))
        ArtistInternalID = *id;

    // A missing attribute keeps the current value; DISCOGS_ID and the two
    // country attributes are always decided by the document.
    const auto read = [&](const char *name, const char *key, ValueKind kind) {
        if (const auto text = attribute(release, QLatin1StringView(name)))
            setItems2(QLatin1StringView(key), convertAttribute(*text, kind));
    };
    read("DATAPROVIDER", "DataProvider", ValueKind::Text);
    const auto discogsId = attribute(release, QStringLiteral("DISCOGS_ID"));
    // Written even without the attribute, so a second load without DISCOGS_ID resets the id to
    // null.
    setItems2(QStringLiteral("DiscogsID"),
              discogsId ? convertAttribute(*discogsId, ValueKind::Int64) : QVariant());
    read("MUSICBRAINZ_ID", "MusicBrainzID", ValueKind::Text);
    read("ARTIST", "Artist", ValueKind::Text);
    read("RELEASE_TITLE", "ReleaseName", ValueKind::Text);
    read("RELEASE_TYPE", "MediaType", ValueKind::Text);
    read("ASIN", "ASIN", ValueKind::Text);
    read("LABEL", "Label", ValueKind::Text);
    read("CURRENCY", "Currency", ValueKind::Text);
    read("EAN", "Barcode", ValueKind::Text);
    read("CATALOG_NO", "CatalogNo", ValueKind::Text);
    read("RELEASE_DATE", "ReleaseDate", ValueKind::Text);
    read("RELEASE_YEAR", "ReleaseYear", ValueKind::Int32);
    QVariant country;
    if (const auto text = attribute(release, QStringLiteral("COUNTRY")))
        country = convertAttribute(*text, ValueKind::Country);
    // COUNTRY_TEXT is consulted when COUNTRY is missing, empty or normalised to null; if neither
    // gives a value, the code is stored as null.
    if (IsNullValue(country))
        if (const auto text = attribute(release, QStringLiteral("COUNTRY_TEXT")))
            country = convertAttribute(*text, ValueKind::Country);
    setItems2(QStringLiteral("CountryCode"), country);
    read("GENRE", "Genre", ValueKind::Text);
    read("NOTES", "Comments", ValueKind::Text);
    // Read from the release rather than the attribute, so this has to follow the ASIN line, and an
    // ASIN kept from an earlier load still yields a link. A null ASIN leaves an existing link
    // alone.
    const QVariant asin = Items2(QStringLiteral("ASIN"));
    if (!IsNullValue(asin))
        setItems2(QStringLiteral("BuyNowLink"),
                  BuildBuyNowLink(QStringLiteral(".com"), asin.toString()));
    read("NUMBEROFDISCS", "DiscCount", ValueKind::Text);
    // Covers both a missing and an empty attribute when no count is held. The default is the
    // number 1, whereas a count from the document stays text.
    if (IsNullValue(Items2(QStringLiteral("DiscCount"))))
        setItems2(QStringLiteral("DiscCount"), 1);
    read("PRICE", "Price", ValueKind::Double);

    const auto nonEmpty = [](const std::optional<QString> &text) {
        return text && !text->isEmpty();
    };

    // A container that is present replaces the whole list, so an empty one clears it; a missing
    // container keeps the list. MediaTypes and Labels follow the same rule.
    if (const auto genres = firstChildNamed(release, QLatin1StringView("Genres")); !genres.isNull())
        Genres = childTexts(genres);
    if (const auto types = firstChildNamed(release, QLatin1StringView("ReleaseTypes"));
        !types.isNull())
        MediaTypes = childTexts(types);
    if (const auto labels = firstChildNamed(release, QLatin1StringView("Labels")); !labels.isNull())
        Labels = childTexts(labels);

    if (const auto credits = firstChildNamed(release, QLatin1StringView("Credits"));
        !credits.isNull()) {
        Credits.clear();
        for (const auto &child : childElements(credits)) {
            const QString musician =
                attribute(child, QStringLiteral("musician")).value_or(QString());
            const QString credit = attribute(child, QStringLiteral("credit")).value_or(QString());
            // A credit without a musician is dropped, while one without a role is kept with an
            // empty role.
            if (!musician.isEmpty())
                Credits.append(TAlbumCredit(musician, credit));
        }
    }

    if (const auto tracks = firstChildNamed(release, QLatin1StringView("Tracks"));
        !tracks.isNull()) {
        Tracks.clear();
        for (const auto &child : childElements(tracks)) {
            if (!sameName(child, QLatin1StringView("Track")))
                continue;
            // Unlike the release attributes, an empty track attribute counts as missing, so the
            // defaults below apply to both cases.
            const auto text = [&](const char *name) {
                const auto value = attribute(child, QLatin1StringView(name));
                return nonEmpty(value) ? std::optional<QString>(*value) : std::nullopt;
            };
            TAlbumTrack track;
            // The fallback needs the release artist, so tracks have to be read after the ARTIST
            // attribute.
            track.TrackArtist =
                text("TRACK_ARTIST").value_or(Items2(QStringLiteral("Artist")).toString());
            track.TrackName = text("TRACK_TITLE").value_or(QString());
            track.TrackInternalID = text("TRACK_ID").value_or(QString());
            track.TrackNo = wholeNumber(text("TRACK_NO").value_or(QStringLiteral("0"))).value_or(0);
            track.DurationSec =
                wholeNumber(text("TRACK_DURATION_SEC").value_or(QStringLiteral("0"))).value_or(0);
            // A readable TRACK_DURATION overrides TRACK_DURATION_SEC: "0:04:05" sets 245 whatever
            // the other says. An unreadable one, such as "0:75", leaves the seconds already set.
            if (const auto duration = text("TRACK_DURATION"))
                if (const auto seconds = timeOfDaySeconds(*duration))
                    track.DurationSec = *seconds;
            // Falls back to disc 1, although a fresh track starts with 0.
            track.DiscNo = wholeNumber(text("DISC_NO").value_or(QStringLiteral("1"))).value_or(1);
            Tracks.append(track);
        }
    }

    // Pictures accumulate over several loads of one release.
    if (const auto images = firstChildNamed(release, QLatin1StringView("Images"));
        !images.isNull()) {
        for (const auto &child : childElements(images)) {
            if (!sameName(child, QLatin1StringView("Image")))
                continue;
            const auto type = attribute(child, QStringLiteral("type"));
            // The element's text is the address; no graphic exists until DownloadAllPics. Loading
            // the same document twice adds its pictures twice.
            Pictures.push_back(std::make_unique<TCoverPicture>(
                pictureTypeFromText(nonEmpty(type) ? *type : QStringLiteral("other")),
                child.text()));
        }
    }
}

void TAlbumRelease::DownloadAllPics(TCoverPictureTypes PicTypes)
{
    try {
        // Declared before the downloader, which gets a raw pointer to it, so that it is destroyed
        // after the downloader.
        const auto cookies = CreateCookieManager();
        const auto downloader = CreateDownloader(cookies.get());
        if (!downloader) {
            DebugLog(QStringLiteral("[Release] no downloader installed; pictures not fetched"));
            return;
        }
        // Thumbnails appended during the walk are not visited.
        const size_t count = Pictures.size();
        // Walks by index because addPicture may reallocate the vector, which would invalidate an
        // iterator.
        for (size_t i = 0; i < count; ++i) {
            TCoverPicture *picture = Pictures[i].get();
            const TCoverPictureType type = picture->PictureType;
            if (!PicTypes.contains(type))
                continue;
            // Thumbnail and media types are passed over even when PicTypes names them.
            if (type != cptFrontLarge && type != cptBackLarge && type != cptOther)
                continue;

            QByteArray data;
            QBuffer stream(&data);
            stream.open(QIODevice::ReadWrite);
            // One downloader serves the whole walk, so it is cleared and given its agent and
            // address again for each picture.
            downloader->Clear();
            downloader->setAgent(RandomBrowserAgent());
            downloader->setURL(picture->URL);
            if (!downloader->DownloadAsStream(stream))
                continue;
            stream.close();

            // A picture that does not decode is skipped like a failed download,
            // so that the others still arrive.
            TCoverPicture decoded;
            // Decoding into a separate object leaves the picture's earlier graphic in place when
            // the new data is unusable.
            if (!decoded.loadFromBytes(data)) {
                DebugLog(QStringLiteral("[Release] picture does not decode: %1").arg(picture->URL));
                continue;
            }
            picture->assignGraphic(decoded);
            // ThumbTypeOf gives cptOther for cptOther, so going on would scale down a full picture
            // of that type in place of a thumbnail.
            if (type == cptOther)
                continue;

            const TCoverPictureType thumbType = ThumbTypeOf(type);
            // An existing thumbnail is reused and keeps its address. With two large pictures of
            // one type, the later one decides the thumbnail.
            TCoverPicture *thumb = GetPicByType(thumbType);
            if (!thumb)
                thumb = addPicture(std::make_unique<TCoverPicture>(thumbType));
            // Each thumbnail gets exactly these dimensions; a picture of other proportions is
            // stretched, not cropped or padded.
            const QImage scaled = decoded.image().scaled(
                LargeWidth, LargeHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            QByteArray thumbFormat = decoded.format();
            if (!QImageWriter::supportedImageFormats().contains(thumbFormat))
                thumbFormat = "png";
            thumb->assign(scaled, thumbFormat);
        }
    } catch (const std::exception &e) {
        // An exception ends the whole walk, unlike a failed download, which skips one picture;
        // graphics already assigned stay.
        DebugLog(QStringLiteral("[Release] picture download stopped: %1")
                     .arg(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        DebugLog(QStringLiteral("[Release] picture download stopped"));
    }
}

const TAlbumRelease &EmptyRelease()
{
    // Built on the first call, which C++ makes thread-safe, and shared by all callers, so the
    // reference may be kept while the program runs.
    static const TAlbumRelease empty;
    return empty;
}
