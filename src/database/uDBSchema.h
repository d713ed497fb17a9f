#pragma once
// The catalogue file format: the creation script of the current version, the
// upgrade scripts from the older versions and the column lists the datasets use.

#include <QString>
#include <QStringList>

constexpr int CurrentDBVersion = 3001;

// Tables of the current format, in creation order, and of the oldest one.
QStringList CatalogueTableNames();
QStringList OldestCatalogueTableNames();

// The creation script of a new catalogue.
QString NewDatabaseScript();
// The conversion of a version-1000 file to version 2000 (run inside one
// transaction with foreign keys off).
QString UpgradeScript1000To2000();
QString UpgradeScriptTo2001();
QString UpgradeScriptTo3001();

// The ten custom columns, Custom1 to Custom10, of both tables.
QStringList CustomColumnNames();
// Columns of Releases2 in table order, and those of Tracks2.
QStringList ReleasesColumns();
QStringList TracksColumns();
// Picture columns of Releases2.
QStringList ReleaseLargePictureColumns();
QStringList ReleaseThumbPictureColumns();
