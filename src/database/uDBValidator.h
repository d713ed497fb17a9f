#pragma once
// Checks that a file is a catalogue before the database module opens it:
// present and large enough, an SQLite file, and holding a catalogue's tables with
// the columns the program reads. Never changes the file and leaves nothing beside
// it: it is read as bytes and opened read-only.

#include <QSqlDatabase>
#include <QString>

enum TDBValidationResult {
    dbvOK = 0,
    dbvFileNotFound = 1,
    dbvFileTooSmall = 2,
    dbvNotSQLite = 3,
    dbvNotCatalogue = 4,
    // Said apart from "not a catalogue", so that a file that is one is not given up on:
    dbvInUse = 5,      // another program keeps it locked, even against readers
    dbvUnreadable = 6, // it cannot be read (no permission, a read error)
    dbvDamaged = 7,    // its pages cannot be read as a database
    dbvFolder = 8,     // the path names a folder
};

// `detail`, when given, receives what made a SQLite file fail (the table or column
// it lacks), for the message and the log.
int ValidateDatabaseFile(const QString &path, QString *detail = nullptr);
// The language text of a result's message; empty for 0 and unknown codes. The results
// from 5 on have no language key and are said in English.
QString DatabaseValidationText(int code);
// The message key of a result ("cSDBFileNotFound"); empty for 0 and unknown codes.
QString DatabaseValidationKey(int code);
bool IsSQLiteFile(const QString &path);
bool HasCatalogueTables(const QString &path, QString *detail = nullptr);
// The first thing that keeps the main schema of an open connection from being a
// catalogue's (a missing table or column), or empty when it is one.
QString CatalogueSchemaProblem(const QSqlDatabase &db);
