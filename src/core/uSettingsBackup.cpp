/*
 * Turns a key under HKEY_CURRENT_USER into lines of registry editor text, and such a file back
 * into stored values. For a backup, BuildSettingsBackup collects the lines through the recursive
 * ExportRegistryKey, and WriteSettingsBackup adds the byte-order mark and the line ends.
 * RestoreSettingsBackup parses the whole file into a list of entries and only then writes them, so
 * a bad line leaves the store untouched. The type prefixes appear in both dataPart and parseData,
 * so a new one has to be added to both.
 */
#include "core/uSettingsBackup.h"

#include "platform/registry/Registry.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

// The restore compares the first line of a file with this text exactly, so a change here makes
// existing backups unreadable.
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");

QString hexBytes(const QByteArray &bytes)
{
    QString list;
    list.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i)
            list += QLatin1Char(',');
        // The cast to quint8 keeps bytes from 80 up from turning negative, and the padding keeps
        // two digits: the bytes 0A FF give "0a,ff".
        list += QString::number(quint8(bytes[i]), 16).rightJustified(2, QLatin1Char('0'));
    }
    return list;
}

// The low byte is written first whatever the host's byte order is: "A" gives 41 00, then 00 00 for
// the closing NUL.
QByteArray utf16Bytes(const QString &text)
{
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    bytes.append(2, '\0');
    return bytes;
}

QString escapeText(QString text)
{
    // Backslashes have to be doubled before the quotes are escaped; in the other order the
    // backslash put before each quote would be doubled too, and the quote would end the text
    // early.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return text;
}

QString namePart(const QString &name)
{
    // An empty name is the key's default value, written as a bare @; parseName turns it back into
    // an empty name.
    if (name.isEmpty())
        return QStringLiteral("@");
    QString escaped = name;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The data part of a value line; empty for a type the format does not carry.
QString dataPart(const RegistryValue &value)
{
    switch (value.type) {
    case RegistryType::String:
        // The restore splits the file at line ends, so a text that contains them cannot stand
        // between quotes and goes out as bytes.
        if (value.text.contains(QLatin1Char('\r')) || value.text.contains(QLatin1Char('\n')))
            return RegHexValue(QStringLiteral("hex(1):"), value.text);
        return QLatin1Char('"') + escapeText(value.text) + QLatin1Char('"');
    case RegistryType::ExpandString:
        return RegHexValue(QStringLiteral("hex(2):"), value.text);
    case RegistryType::DWord:
        // Padded to eight digits: 26 gives "dword:0000001a".
        return QStringLiteral("dword:") +
               QString::number(value.dword(), 16).rightJustified(8, QLatin1Char('0'));
    case RegistryType::Binary:
        // Empty binary data still gives "hex:", which is not an empty string, so ExportRegistryKey
        // keeps the value.
        return QStringLiteral("hex:") + hexBytes(value.bytes);
    default:
        return {};
    }
}

// Reading ------------------------------------------------------------------

QString textFromUtf16(const QByteArray &bytes)
{
    QString text;
    // Two bytes, low one first, make one character: 41 00 is "A". The bound leaves out an odd byte
    // at the end.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8));
    // The closing NUL of the hex form is not part of the text.
    if (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

std::optional<QByteArray> parseHexList(QStringView list)
{
    QByteArray bytes;
    // Skipping empty parts lets "hex:" come back as empty data and allows a comma at the end. The
    // trimming below removes the indentation that joined continuation lines bring along.
    for (QStringView part : list.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        // A number above FF is no byte, and one bad part rejects the whole list.
        if (!ok || b > 0xFF)
            return std::nullopt;
        bytes += char(b);
    }
    return bytes;
}

// The name part of a value line and where its "=" is; the name unescaped.
std::optional<QString> parseName(const QString &line, qsizetype &equals)
{
    if (line.startsWith(QLatin1Char('@'))) {
        equals = 1;
        return line.size() > 1 && line[1] == QLatin1Char('=') ? std::optional<QString>(QString())
                                                              : std::nullopt;
    }
    if (!line.startsWith(QLatin1Char('"')))
        return std::nullopt;
    QString name;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line[i];
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // name.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            name += line[++i];
        } else if (c == QLatin1Char('"')) {
            // For a line starting with "Size"= the closing quote is at 5 and `equals` becomes 6;
            // the caller reads the data from the position after it.
            equals = i + 1;
            if (equals < line.size() && line[equals] == QLatin1Char('='))
                return name;
            return std::nullopt;
        } else {
            name += c;
        }
    }
    return std::nullopt;
}

std::optional<RegistryValue> parseData(QStringView data)
{
    // A lone quote mark both starts and ends with a quote, so without the length test the slice
    // below would get a length of -1.
    if (data.startsWith(u'"') && data.endsWith(u'"') && data.size() >= 2) {
        QString text;
        const QStringView inner = data.sliced(1, data.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // Drops the backslash and keeps the character after it, which undoes escapeText: a
            // doubled backslash becomes a single one.
            if (inner[i] == u'\\' && i + 1 < inner.size())
                ++i;
            text += inner[i];
        }
        return RegistryValue::fromString(text);
    }
    if (data.startsWith(u"dword:")) {
        bool ok = false;
        const quint32 v = data.sliced(6).toUInt(&ok, 16);
        return ok ? std::optional(RegistryValue::fromDWord(v)) : std::nullopt;
    }
    struct HexKind {
        QStringView prefix;
        RegistryType type;
    };
    // The colon is part of each prefix, so no prefix matches the start of another and their order
    // does not matter. Data with any other type number ends in nullopt, which makes the whole
    // restore fail.
    const HexKind kinds[] = {{u"hex:", RegistryType::Binary},
                             {u"hex(1):", RegistryType::String},
                             {u"hex(2):", RegistryType::ExpandString},
                             {u"hex(3):", RegistryType::Binary}};
    for (const HexKind &kind : kinds) {
        if (!data.startsWith(kind.prefix))
            continue;
        const auto bytes = parseHexList(data.sliced(kind.prefix.size()));
        if (!bytes)
            return std::nullopt;
        if (kind.type == RegistryType::Binary)
            return RegistryValue::fromBinary(*bytes);
        const QString text = textFromUtf16(*bytes);
        return kind.type == RegistryType::String ? RegistryValue::fromString(text)
                                                 : RegistryValue::fromExpandString(text);
    }
    return std::nullopt;
}

// Returns false so that a caller can set the reason and leave in one statement; `error` may be
// null.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

QString RegHexValue(const QString &prefix, const QString &text)
{
    return prefix + hexBytes(utf16Bytes(text));
}

void ExportRegistryKey(const QString &keyPath, QStringList &lines)
{
    const RegistryKey key(RegistryRoot::CurrentUser, keyPath);
    if (!key.isOpen())
        return;
    lines << QString()
          << QLatin1Char('[') + kRootName + QLatin1Char('\\') + keyPath + QLatin1Char(']');
    for (const QString &name : key.valueNames()) {
        const auto value = key.value(name);
        if (!value)
            continue;
        const QString data = dataPart(*value);
        if (!data.isEmpty())
            lines << namePart(name) + QLatin1Char('=') + data;
    }
    // Sub-keys follow after all values of this key: the restore gives a value line to the nearest
    // key line above it, so a sub-key's block placed earlier would take over the values after it.
    for (const QString &sub : RegistryKey(RegistryRoot::CurrentUser, keyPath).subKeyNames())
        ExportRegistryKey(keyPath + QLatin1Char('\\') + sub, lines);
}

QStringList BuildSettingsBackup(const QString &keyPath)
{
    // Without this test a missing key would give a list with the header alone, and
    // WriteSettingsBackup, which looks for an empty list, would write a file without settings.
    if (!RegistryStore::instance().keyExists(RegistryRoot::CurrentUser, keyPath))
        return {};
    QStringList lines{kHeader};
    ExportRegistryKey(keyPath, lines);
    return lines;
}

bool WriteSettingsBackup(const QString &fileName, const QString &keyPath, QString *error)
{
    const QStringList lines = BuildSettingsBackup(keyPath);
    if (lines.isEmpty())
        return fail(error, QStringLiteral("No settings found in registry."));
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString &line : lines) {
        const QString withEnd = line + QStringLiteral("\r\n");
        bytes += QByteArray(reinterpret_cast<const char *>(withEnd.utf16()), withEnd.size() * 2);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier backup as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()));
    return true;
}

bool RestoreSettingsBackup(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (!bytes.startsWith("\xFF\xFE"))
        return fail(
            error,
            QStringLiteral("%1 is not a registry file (no UTF-16 byte-order mark)").arg(fileName));
    QString text = QStringDecoder(QStringDecoder::Utf16LE)(bytes.sliced(2));
    // Long lines may be continued with a backslash at the end, as the registry
    // editor writes them.
    text.replace(QStringLiteral("\\\r\n"), QString());
    // Continued lines are joined by now, so the line numbers in the messages below count a joined
    // line once.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    if (lines.isEmpty() || lines.first() != kHeader)
        return fail(error, QStringLiteral("%1 does not start with \"%2\"").arg(fileName, kHeader));

    // Parse everything before writing anything.
    struct Entry {
        QString key;
        QString name;
        RegistryValue value;
        bool keyOnly = false;
    };
    QList<Entry> entries;
    QString key;
    const QString rootPrefix = QLatin1Char('[') + kRootName + QLatin1Char('\\');
    // Starts after the header; `n` counts from 0, hence the n + 1 in the messages.
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A line that deletes a key, with a minus sign after the bracket, does not match the
            // prefix either and is refused.
            if (!line.startsWith(rootPrefix, Qt::CaseInsensitive) ||
                !line.endsWith(QLatin1Char(']')))
                return fail(error, QStringLiteral("line %1: only keys of %2 are restored")
                                       .arg(n + 1)
                                       .arg(kRootName));
            // Cuts off the root and the closing bracket: [HKEY_CURRENT_USER\Software\X] leaves
            // Software\X.
            key = line.mid(rootPrefix.size(), line.size() - rootPrefix.size() - 1);
            // The key gets an entry of its own, so that a key without values is created again too.
            entries.append({key, {}, {}, true});
            continue;
        }
        if (key.isEmpty())
            return fail(error, QStringLiteral("line %1: a value before any key").arg(n + 1));
        qsizetype equals = 0;
        const auto name = parseName(line, equals);
        if (!name)
            return fail(error, QStringLiteral("line %1: unreadable value name").arg(n + 1));
        // parseName has found a "=" at `equals`, so the slice stays within the line; with nothing
        // after the "=" it is empty, which parseData rejects.
        const auto value = parseData(QStringView(line).sliced(equals + 1));
        if (!value)
            return fail(error, QStringLiteral("line %1: unreadable value data").arg(n + 1));
        entries.append({key, *name, *value, false});
    }

    RegistryStore &store = RegistryStore::instance();
    RegistryStore::Batch batch;
    // Entries are written in file order, so the last of several lines for one value wins. Nothing
    // is deleted: values in the store that the file does not mention stay.
    for (const Entry &e : std::as_const(entries)) {
        if (e.keyOnly)
            store.createKey(RegistryRoot::CurrentUser, e.key);
        else
            store.writeValue(RegistryRoot::CurrentUser, e.key, e.name, e.value);
    }
    return true;
}
