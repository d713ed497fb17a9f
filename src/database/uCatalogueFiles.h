#pragma once
// Catalogue files as files: whether two paths name the same file, and a copy of
// the open catalogue that holds every committed change.

#include <QString>

class SqlConnection;

// True when both paths name one existing file (same device and inode), or, for
// a path that does not exist yet, the same canonical location.
bool IsSameCatalogueFile(const QString &a, const QString &b);

// Writes a copy of the catalogue open on `connection` to `target`, replacing a
// file that is there. The copy is made by SQLite from the open connection
// (VACUUM INTO into a temporary file beside the target, then renamed), so pages
// still in the write-ahead log are in it; a raw file copy would miss them.
// Refuses a target that is the open file itself. False with the reason.
bool SaveCatalogueCopy(SqlConnection &connection, const QString &openPath, const QString &target,
                       QString *error = nullptr);
