#pragma once
// The on-disk structure version (ODS) of a Firebird database, read from its header page, and
// the engine generation that opens it.

#include <QString>

struct TFbOdsInfo {
    bool Valid = false;
    quint16 OdsMajor = 0; // the Firebird flag bit removed
    quint16 OdsMinor = 0;
    quint16 PageSize = 0;
    bool FirebirdFlag = false;
    quint16 ImplementationId = 0;
};

// Reads the first bytes of the file without writing or locking it. Raises when the file
// cannot be opened; a file too short or without a header page gives an invalid result.
TFbOdsInfo ReadFirebirdHeader(const QString &FilePath);
// "fb25", "fb30", "fb40" or empty for an ODS major no engine generation serves.
QString GetEngineFolderForOds(quint16 OdsMajor);
// What an installation needs for that ODS major ("Firebird 2.5 engine (fbembed)"); empty
// as above.
QString GetEngineForOds(quint16 OdsMajor);
// "12.0 (Firebird 3.0)" and the like; "invalid Firebird header" for an invalid result.
QString DescribeOds(const TFbOdsInfo &Info);
QString GetEngineDllName(quint16 OdsMajor);
