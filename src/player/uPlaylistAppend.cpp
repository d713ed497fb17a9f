/*
 * Turns catalogue rows into playlist entries. Both public functions supply a SELECT with one
 * placeholder; a shared helper prepares it once, runs it for each positive id and hands every row
 * to PlaylistItemFromQuery. The result keeps the order of the ids, and a repeated id yields its
 * tracks again.
 */
#include "player/uPlaylistAppend.h"

#include "platform/dataset/SqlConnection.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

std::unique_ptr<TPlaylistItem> PlaylistItemFromQuery(const QSqlQuery &Query)
{
    // Fields are looked up by name, so the SELECTs can differ in their columns and column order.
    const QSqlRecord r = Query.record();
    const QString path = r.value(QStringLiteral("Filepath")).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return nullptr;
    auto item = std::make_unique<TPlaylistItem>();
    item->Filepath = path;
    item->FileType = r.value(QStringLiteral("FileType")).toString();
    item->Artist = r.value(QStringLiteral("Artist")).toString();
    item->TrackTitle = r.value(QStringLiteral("TrackTitle")).toString();
    // Day fraction to seconds: 0.0025 of a day is 216 s.
    item->TrackLengthSec = r.value(QStringLiteral("TrackLength")).toDouble() * 86400.0;
    item->SourceTrackID = r.value(QStringLiteral("ID")).toInt();
    return item;
}

namespace {

TPlaylistItems itemsOf(SqlConnection &connection, const QString &sql, const QList<qint64> &ids,
                       const QString &param)
{
    TPlaylistItems items;
    QSqlQuery query = connection.prepare(sql);
    for (const qint64 id : ids) {
        if (id <= 0)
            continue;
        query.bindValue(param, id);
        connection.execPrepared(query);
        // A null item means the row has no usable file; it is left out and the loop goes on with
        // the next row.
        while (query.next())
            if (auto item = PlaylistItemFromQuery(query))
                items.push_back(std::move(item));
    }
    return items;
}

} // namespace

TPlaylistItems PlaylistItemsOfReleases(SqlConnection &Connection, const QList<qint64> &ReleaseIDs)
{
    return itemsOf(Connection,
                   QStringLiteral("SELECT ID, ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, "
                                  "DiscNo, Filepath, FileType FROM Tracks2 WHERE ReleaseId = :RID "
                                  "ORDER BY DiscNo, TrackNo"),
                   ReleaseIDs, QStringLiteral(":RID"));
}

TPlaylistItems PlaylistItemsOfTracks(SqlConnection &Connection, const QList<qint64> &TrackIDs)
{
    return itemsOf(Connection,
                   QStringLiteral("SELECT ID, Artist, TrackTitle, TrackLength, Filepath, FileType "
                                  "FROM Tracks2 WHERE ID = :TID"),
                   TrackIDs, QStringLiteral(":TID"));
}
