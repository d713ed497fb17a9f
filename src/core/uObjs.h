#pragma once
// The release model: one release in memory with its tracks, credits, pictures and
// lists, as it travels from the services, importers and editors to the catalogue.

#include "core/uStringUtils.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QDomElement;

struct TAlbumCredit {
    QString Musician;
    QString Credit; // the role or instrument

    TAlbumCredit() = default;
    TAlbumCredit(const QString &aMusician, const QString &aCredit)
        : Musician(aMusician), Credit(aCredit)
    {
    }
    static TAlbumCredit Create(const QString &aMusician, const QString &aCredit)
    {
        return TAlbumCredit(aMusician, aCredit);
    }
    bool operator==(const TAlbumCredit &) const = default;
};

// A fresh track is all zero: empty texts, zero numbers, false flags, no credits.
struct TAlbumTrack {
    QString TrackInternalID;
    int TrackNo = 0;
    QString TrackName;
    QString TrackArtist;
    QString TrackGenre;
    int DurationSec = 0;
    double DurationFrac = 0.0; // length as a fraction of a day; wins over DurationSec when > 0
    int DiscNo = 0;
    int DiscCount = 0;
    int BPM = 0;
    int Bitrate = 0;
    QString Lyrics;
    QString Comments;
    QString Filepath;
    QString Filetype;
    QString Side;
    QString Composer;
    QString Composition;
    QString Conductor;
    QString Orchestra;
    QString Chorus;
    bool IsRemix = false;
    bool IsCover = false;
    bool IsLive = false;
    bool IsBlank = false;
    bool IsHidden = false;
    bool IsInstrumental = false;
    int Rating = 0;
    QList<TAlbumCredit> Credits;

    bool operator==(const TAlbumTrack &) const = default;
};

enum TCoverPictureType {
    cptFrontThumb,
    cptFrontLarge,
    cptBackThumb,
    cptBackLarge,
    cptMediaThumb,
    cptMediaLarge,
    cptOther
};

// A set of picture types (all seven members = the mask 127).
class TCoverPictureTypes
{
public:
    constexpr TCoverPictureTypes() = default;
    constexpr TCoverPictureTypes(std::initializer_list<TCoverPictureType> types)
    {
        for (const auto t : types)
            m_mask |= quint8(1u << unsigned(t));
    }
    static constexpr TCoverPictureTypes all()
    {
        TCoverPictureTypes types;
        types.m_mask = 127;
        return types;
    }
    constexpr bool contains(TCoverPictureType t) const
    {
        return (m_mask & (1u << unsigned(t))) != 0;
    }
    constexpr quint8 mask() const { return m_mask; }

private:
    quint8 m_mask = 0;
};

// The thumbnail type that belongs to a large type (cptFrontLarge -> cptFrontThumb, ...).
TCoverPictureType ThumbTypeOf(TCoverPictureType largeType);

// A picture with its type and source address. It keeps the graphic both decoded
// and as the file bytes in the graphic's own format, which is what the catalogue
// stores. A picture made from the XML holds no graphic until it is downloaded.
class TCoverPicture
{
public:
    TCoverPicture() = default;
    explicit TCoverPicture(TCoverPictureType type, const QString &url = {})
        : PictureType(type), URL(url)
    {
    }

    TCoverPictureType PictureType = cptOther;
    QString URL;

    bool hasGraphic() const { return !m_image.isNull() || m_undecodedSize.isValid(); }
    // Bytes kept by assignDecodableBytes are decoded here, on first use; such a picture
    // is used by one thread at a time.
    const QImage &image() const;
    int width() const { return m_image.isNull() ? m_undecodedSize.width() : m_image.width(); }
    int height() const { return m_image.isNull() ? m_undecodedSize.height() : m_image.height(); }
    // Decodes file bytes (JPEG, PNG, ...) and keeps them as they are; false and
    // no graphic when they do not decode, but the bytes are still kept, so a
    // picture Qt cannot show is stored and copied unchanged.
    bool loadFromBytes(const QByteArray &bytes);
    // Keeps file bytes already found to decode, with the format and size that decoding
    // gives, as loadFromBytes would; they are decoded only when the image is asked for.
    void assignDecodableBytes(const QByteArray &bytes, const QByteArray &format, QSize size);
    // A graphic, or bytes kept without one.
    bool hasBytes() const { return hasGraphic() || !m_bytes.isEmpty(); }
    // Assigns a copy of the image; it is saved in `format` when its bytes are asked for.
    void assign(const QImage &image, const QByteArray &format = "png");
    void clear();
    // Copies the other picture's graphic; type and address stay.
    void assignGraphic(const TCoverPicture &other);
    // The graphic in its own format (or the bytes kept without a graphic);
    // empty when there is none or it cannot be saved.
    QByteArray bytes() const;
    QByteArray format() const { return m_format; }

private:
    mutable QImage m_image;
    mutable QByteArray m_bytes;
    QByteArray m_format;
    // Valid while the bytes kept are known to decode but have not been decoded yet.
    mutable QSize m_undecodedSize;
};

// One release: variant values keyed by the lower-cased Releases2 column name,
// kept in insertion order, plus its lists. A missing key reads as null.
class TAlbumRelease
{
public:
    TAlbumRelease() = default;
    TAlbumRelease(TAlbumRelease &&) = default;
    TAlbumRelease &operator=(TAlbumRelease &&) = default;
    TAlbumRelease(const TAlbumRelease &) = delete;
    TAlbumRelease &operator=(const TAlbumRelease &) = delete;

    QString ReleaseInternalID;
    QString ArtistInternalID;
    QList<TAlbumTrack> Tracks;
    QList<TAlbumCredit> Credits;
    std::vector<std::unique_ptr<TCoverPicture>> Pictures;
    QStringList Genres;
    QStringList MediaTypes;
    QStringList Labels;

    // The accessor the system uses for field values: the key is lower-cased.
    QVariant Items2(const QString &key) const;
    void setItems2(const QString &key, const QVariant &value);

    // Dictionary operations: the key is used exactly as given.
    bool Add(const QString &key, const QVariant &value); // false when the key exists
    void AddOrSetValue(const QString &key, const QVariant &value);
    bool TryGetValue(const QString &key, QVariant &value) const;
    bool ContainsKey(const QString &key) const;
    bool Remove(const QString &key);
    QStringList Keys() const; // in insertion order
    int Count() const { return int(m_keys.size()); }
    void Clear();

    TCoverPicture *GetPicByType(TCoverPictureType type) const;
    // Takes each non-null value of New that differs from the own one, when
    // NewIsBetter or the own value is null. Lists, pictures, tracks, credits
    // and the service ids are not merged.
    void Merge(const TAlbumRelease &New, bool NewIsBetter);
    // "Artist - ReleaseName (ReleaseYear)", keys read exactly as written there.
    QString GetDisplayValue() const;
    // Fills or updates the release from one "Release" element of the standard
    // release XML.
    void LoadFromXML(const QDomElement &release);
    // Downloads the large and other pictures of the given types and makes the
    // thumbnails of the large ones. Never throws.
    void DownloadAllPics(TCoverPictureTypes PicTypes);

    TCoverPicture *addPicture(std::unique_ptr<TCoverPicture> picture);

private:
    QStringList m_keys;
    QHash<QString, QVariant> m_values;
};

// A release with no values, shown to blank an information pane.
const TAlbumRelease &EmptyRelease();

// The release model turns the COUNTRY attributes into catalogue codes with the
// country list of the image module, which sits above this library; that module
// installs its NormalizeCountryCode here. Without one, an empty text gives null
// and any other text is kept as it is.
using TCountryCodeNormalizer = std::function<QVariant(const QString &text)>;
void SetCountryCodeNormalizer(TCountryCodeNormalizer normalizer);
QVariant NormalizeReleaseCountry(const QString &text);
