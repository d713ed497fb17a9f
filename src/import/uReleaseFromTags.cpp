/*
 * Picks the release-level values out of one track's tags, handing back just those that hold
 * something, and adds the tags' picture to a release once its bytes have loaded as an image.
 */
#include "import/uReleaseFromTags.h"

#include "core/uObjs.h"
#include "import/uImport_MP3s.h"

#include <memory>

QList<std::pair<const char *, QString>> ReleaseFieldsFromTags(const TZRV_MP3_Track &tags)
{
    // A Year of 0 or below becomes an empty string, so the filter below drops it; 1994 comes
    // through as "1994".
    const std::pair<const char *, QString> all[] = {
        {"ReleaseYear", tags.Year > 0 ? QString::number(tags.Year) : QString()},
        {"Genre", tags.Genre},
        {"Label", tags.lLabel},
        {"CountryCode", tags.Country},
        {"Barcode", tags.EAN},
        {"DiscogsID", tags.DiscogsID},
        {"MusicBrainzID", tags.MusicBrainzAlbumID},
        {"CatalogNo", tags.CatalogNo},
    };
    QList<std::pair<const char *, QString>> fields;
    for (const auto &field : all)
        if (!field.second.isEmpty())
            fields.append(field);
    return fields;
}

void AddCoverFromTags(TAlbumRelease &release, const TZRV_MP3_Track &tags)
{
    if (tags.Cover.isEmpty())
        return;
    auto picture = std::make_unique<TCoverPicture>(cptFrontLarge);
    if (picture->loadFromBytes(tags.Cover))
        release.addPicture(std::move(picture));
}
