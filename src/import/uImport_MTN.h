#pragma once
// The Mixonaut importer: each ".mtn" cassette project becomes one release of the media type
// "Cassette", read by searching the binary project for the names of the values it needs.

#include "import/uImporterClass.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TAlbumRelease;
struct TAlbumTrack;

qsizetype FindBytes(const QByteArray &data, const QByteArray &pattern, qsizetype start);
// The last match found by stepping FindBytes from `start` that begins before `limit`.
qsizetype FindLastBytesBefore(const QByteArray &data, const QByteArray &pattern, qsizetype start,
                              qsizetype limit);
// The values that follow a name at `pos`: a text with a 24-bit length, or a double.
QString ReadMtnString(const QByteArray &data, qsizetype pos);
std::optional<double> ReadMtnDouble(const QByteArray &data, qsizetype pos);
QString ParentFolderName(const QString &path);
QString CommonTrackFolder(const QList<TAlbumTrack> &tracks);
QString FindCoverFile(const QString &folder);
QString TitleFromFileName(const QString &path);

// The release of one project, or nothing when the file is no project.
std::unique_ptr<TAlbumRelease> ParseMtnFile(const QString &path);

ZRV_IMPORTER_CLASS(TZRVImporter_MTN, TZRVImporter)
