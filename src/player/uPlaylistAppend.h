#pragma once
// Playlist entries from the catalogue: the tracks of a release in disc and track order,
// or single tracks by id. Rows without a file path or whose file does not exist are left
// out.

#include "player/uPlaylist.h"

#include <QList>

#include <memory>
#include <vector>

class SqlConnection;
class QSqlQuery;

using TPlaylistItems = std::vector<std::unique_ptr<TPlaylistItem>>;

// The entry of the current row of a query over Tracks2 (fields "Filepath", "FileType",
// "Artist", "TrackTitle", "TrackLength" as a fraction of a day, "ID"); none when the file
// is not there.
std::unique_ptr<TPlaylistItem> PlaylistItemFromQuery(const QSqlQuery &Query);
// Throws what the connection throws when the query fails.
TPlaylistItems PlaylistItemsOfReleases(SqlConnection &Connection, const QList<qint64> &ReleaseIDs);
TPlaylistItems PlaylistItemsOfTracks(SqlConnection &Connection, const QList<qint64> &TrackIDs);
