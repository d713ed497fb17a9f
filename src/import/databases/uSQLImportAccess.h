#pragma once
// MS Access sources, staged: mdbtools reads the file (it is never written) and every table is
// copied into a temporary SQLite database, where the templates' joins and counts can run.

#include <QString>

// True when mdb-tables, mdb-schema and mdb-export are on the PATH.
bool MdbToolsAvailable();

// Copies every user table of the Access file into a new SQLite database at SqlitePath:
// columns keep their names and types, binary (OLE) columns hold their bytes. Raises with the
// tool's message when the file cannot be read.
void StageAccessDatabase(const QString &MdbPath, const QString &SqlitePath);

// Splits an SQL script into statements at semicolons outside quotes.
QStringList SplitSQLStatements(const QString &Script);
