#pragma once
// Typed registry routines: each call opens a key, reads or writes one value in the form
// that its kind has in the registry, and closes the key again. Errors never reach the caller.

#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

using HKEY = platform::RegistryRoot;
inline constexpr HKEY HKEY_CURRENT_USER = platform::RegistryRoot::CurrentUser;

// Registry types by their registry names, for code that looks at a value's type.
inline constexpr platform::RegistryType REG_NONE = platform::RegistryType::None;
inline constexpr platform::RegistryType REG_SZ = platform::RegistryType::String;
inline constexpr platform::RegistryType REG_EXPAND_SZ = platform::RegistryType::ExpandString;
inline constexpr platform::RegistryType REG_BINARY = platform::RegistryType::Binary;
inline constexpr platform::RegistryType REG_DWORD = platform::RegistryType::DWord;
inline constexpr platform::RegistryType REG_MULTI_SZ = platform::RegistryType::MultiString;
inline constexpr platform::RegistryType REG_QWORD = platform::RegistryType::QWord;

// The kinds of value the routines read and write, with their registry forms:
// text REG_SZ; integer and Boolean REG_DWORD; currency REG_BINARY of a 64-bit integer of
// the amount x 10000; float, date, time and date-time REG_BINARY of an 8-byte double
// (days since 30 December 1899, the time as the fraction).
enum TRegValueKind {
    rvkText = 0,
    rvkInteger = 1,
    rvkCurrency = 2,
    rvkFloat = 3,
    rvkBoolean = 4,
    rvkDate = 5,
    rvkTime = 6,
    rvkDateTime = 7,
};

bool RegistryValueExists(HKEY root, const QString &key, const QString &name);

// The value read as the kind; the starting value (empty text, false or 0) when the key or
// the value is missing, or when the value is stored in a form that does not fit the kind.
// Dates and times come as QDateTime, QDate or QTime; currency and float as double.
QVariant RegistryReadValue(HKEY root, const QString &key, const QString &name, int kind);

// Writes the variant in the kind's registry form, creating the key; errors are swallowed.
void RegistryWriteValue(HKEY root, const QString &key, const QString &name, int kind,
                        const QVariant &value);

// Any value as text: REG_SZ and REG_EXPAND_SZ as stored (not expanded), REG_DWORD as its
// decimal number, REG_BINARY as its bytes in the ANSI code page; else an empty text.
QString RegistryReadValueAsText(const platform::RegistryKey &key, const QString &name);

// The default when the value is missing or stored in a form that does not fit.
QString RegistryReadString(HKEY root, const QString &key, const QString &name,
                           const QString &defaultValue);
int RegistryReadInteger(HKEY root, const QString &key, const QString &name, int defaultValue);
bool RegistryReadBool(HKEY root, const QString &key, const QString &name, bool defaultValue);
double RegistryReadFloat(HKEY root, const QString &key, const QString &name, double defaultValue);
QDateTime RegistryReadDateTime(HKEY root, const QString &key, const QString &name,
                               const QDateTime &defaultValue);

void RegistryWriteString(HKEY root, const QString &key, const QString &name, const QString &value);
void RegistryWriteInteger(HKEY root, const QString &key, const QString &name, int value);
void RegistryWriteBool(HKEY root, const QString &key, const QString &name, bool value);
void RegistryWriteFloat(HKEY root, const QString &key, const QString &name, double value);
void RegistryWriteDateTime(HKEY root, const QString &key, const QString &name,
                           const QDateTime &value);

// Deletes the key with its sub-keys and values; true when it existed and was deleted.
bool RegistryDeleteKey(HKEY root, const QString &key);
// True when the value existed and was deleted.
bool RegistryDeleteValue(HKEY root, const QString &key, const QString &name);

// Why the settings file could not be read at start, in words; empty when it was read or
// did not exist yet. The program then runs on default settings and leaves the file alone.
QString SettingsFileProblem();
