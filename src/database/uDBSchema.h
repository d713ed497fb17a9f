#pragma once
// The catalogue file format: the creation script of the current version, the
// upgrade scripts from the older versions and the column lists the datasets use.

#include <QList>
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
// The columns each table of a catalogue must have for the program to read it: for a file
// of the current format at `version` (the upgrades add the later columns to older files),
// and for a file of the oldest format as its conversion reads it. Table names in the
// case of the creation script.
struct TCatalogueTableColumns {
    QString Table;
    QStringList Columns;
};
QList<TCatalogueTableColumns> CatalogueRequiredColumns(int version);
QList<TCatalogueTableColumns> OldestCatalogueRequiredColumns();

// Picture columns of Releases2.
QStringList ReleaseLargePictureColumns();
QStringList ReleaseThumbPictureColumns();
