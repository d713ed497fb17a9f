#pragma once
// Catalogue files of the older versions, built statement by statement, for
// the upgrade tests and the catalogue inspector's tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace catfix {

// Runs statements on a fresh SQLite file (rollback journal, as old files were).
bool runSql(const QString &path, const QStringList &statements);
// A version-1000 catalogue: two releases with lookup ids and pictures, four
// tracks (one whose release is gone), a credit, a picture, a friend and a loan.
bool makeVersion1000(const QString &path);
// A version-2000 catalogue (tables with the suffix 2) with two releases; the
// second has the genre text `genre` and no dates.
bool makeVersion2000(const QString &path, const QString &genre = QString());
// A version-2001 catalogue (version 2000 plus the three 2001 columns).
bool makeVersion2001(const QString &path);
// A PNG image of the given size.
QByteArray pngImage(int width, int height);

} // namespace catfix
