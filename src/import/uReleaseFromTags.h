#pragma once
// What one track file's tags say about its release, for the importers that complete the
// releases of a list or a project from the files it names.

#include <QList>
#include <QString>

#include <utility>

class TAlbumRelease;
struct TZRV_MP3_Track;

// The release fields the tags give, by field name: year, genre, label, country, barcode, the
// online ids and the catalogue number. A field the tags leave empty is not in the list.
QList<std::pair<const char *, QString>> ReleaseFieldsFromTags(const TZRV_MP3_Track &tags);
// The tags' picture as the release's front cover, when it is one.
void AddCoverFromTags(TAlbumRelease &release, const TZRV_MP3_Track &tags);
