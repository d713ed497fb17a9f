#pragma once
// The writes into the option values, for TZRVOptions alone: any other code changes an
// option through TZRVOptions, so that every change is announced.

#include <QString>
#include <QVariant>

// Sets an option in memory; false for an unknown name, the language, or a value that does
// not convert to the option's type (the recent list takes a QStringList only).
bool SetOptionValue(const QString &name, const QVariant &value);
// Writes the option's value in memory to the settings store; false for an unknown name,
// the language, or no settings store open.
bool SaveOptionValue(const QString &name);
