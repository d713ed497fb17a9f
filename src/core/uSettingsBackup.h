#pragma once
// The settings backup: the settings key with its values and sub-keys written in
// the text format of the registry editor, version 5 (UTF-16 with a byte-order
// mark, CR LF lines), and read back into the settings store by the restore.

#include <QString>
#include <QStringList>

// prefix + the UTF-16 little-endian bytes of `text` and a closing NUL, as two
// lower-case hexadecimal digits each, separated by ",".
QString RegHexValue(const QString &prefix, const QString &text);

// Appends the block of one key (an empty line, the key line, a line per value
// of a type the format carries) and, depth first, those of its sub-keys. A key
// that does not exist adds nothing.
void ExportRegistryKey(const QString &keyPath, QStringList &lines);

// The whole backup of `keyPath` as lines; empty when the key does not exist.
QStringList BuildSettingsBackup(const QString &keyPath);
// Writes the backup of `keyPath` to `fileName`. False with the reason in
// `error` when the key does not exist or the file cannot be written.
bool WriteSettingsBackup(const QString &fileName, const QString &keyPath, QString *error = nullptr);
// Reads a backup file into the settings store (keys under HKEY_CURRENT_USER,
// values by their types). False with the reason when the file is not such a
// backup; nothing is written then.
bool RestoreSettingsBackup(const QString &fileName, QString *error = nullptr);
