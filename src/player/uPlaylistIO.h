#pragma once
// Playlist files: extended M3U, or PLS when the name ends in ".pls"; both carry the
// track locator's type part so that cue sections and disc-image tracks play again.

#include <QString>
#include <QStringList>

class TPlaylistModel;
struct TPlaylistItem;

// False when the file cannot be written; nothing without a model.
bool SavePlaylistToFile(const QString &FileName, const TPlaylistModel *Model);
// False without a model or when the file does not exist or cannot be read; the
// model is then left as it was. Otherwise the model is cleared and filled.
bool LoadPlaylistFromFile(const QString &FileName, TPlaylistModel *Model);
bool IsPLSFileName(const QString &FileName);

// The bytes of a playlist file: UTF-8 with a byte-order mark, CR LF line ends.
QByteArray M3UPlaylistBytes(const TPlaylistModel &Model);
QByteArray PLSPlaylistBytes(const TPlaylistModel &Model);
// The lines of a playlist file's bytes, decoded by its byte-order mark (else as
// Windows-1252).
QStringList PlaylistFileLines(const QByteArray &Bytes);
void ParseM3UPlaylist(const QStringList &Lines, TPlaylistModel &Model);
void ParsePLSPlaylist(const QStringList &Lines, TPlaylistModel &Model);

QString PlaylistItemTitle(const TPlaylistItem &Item);
void SetArtistAndTitle(TPlaylistItem &Item, const QString &Text);
