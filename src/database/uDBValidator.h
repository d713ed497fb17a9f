#pragma once
// Checks that a file is a catalogue before the database module opens it:
// present and large enough, an SQLite file, and holding a catalogue's tables.
// Never changes the file: it is read as bytes and opened read-only.

#include <QString>

enum TDBValidationResult {
    dbvOK = 0,
    dbvFileNotFound = 1,
    dbvFileTooSmall = 2,
    dbvNotSQLite = 3,
    dbvNotCatalogue = 4,
};

int ValidateDatabaseFile(const QString &path);
// The language text of a result's message; empty for 0 and unknown codes.
QString DatabaseValidationText(int code);
// The message key of a result ("cSDBFileNotFound"); empty for 0 and unknown codes.
QString DatabaseValidationKey(int code);
bool IsSQLiteFile(const QString &path);
bool HasCatalogueTables(const QString &path);
