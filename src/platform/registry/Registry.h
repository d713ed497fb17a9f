#pragma once
// A per-user hierarchical store of keys and typed values in the shape of the Windows
// registry, kept in one JSON file under the user's config folder. Thread-safe.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// The root keys the program uses.
enum class RegistryRoot { CurrentUser };

// Value types with the numbers the registry gives them, so that exports stay exact.
enum class RegistryType : quint32 {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    DWord = 4,        // REG_DWORD
    MultiString = 7,  // REG_MULTI_SZ
    QWord = 11,       // REG_QWORD
};

// One typed value. Only the member that belongs to the type is meaningful.
struct RegistryValue {
    RegistryType type = RegistryType::None;
    QString text;       // String, ExpandString
    QStringList texts;  // MultiString
    QByteArray bytes;   // Binary
    quint64 number = 0; // DWord (low 32 bits), QWord

    static RegistryValue fromString(const QString &text);
    static RegistryValue fromExpandString(const QString &text);
    static RegistryValue fromMultiString(const QStringList &texts);
    static RegistryValue fromBinary(const QByteArray &bytes);
    static RegistryValue fromDWord(quint32 value);
    static RegistryValue fromQWord(quint64 value);

    quint32 dword() const { return quint32(number); }
    bool operator==(const RegistryValue &other) const;
};

// The name of a key's unnamed (default) value; a .reg export writes it as "@".
inline const QString kDefaultValueName;

// The store behind the registry routines. Key paths are "\"-separated and relative to
// the root (leading and doubled separators are ignored); key and value names compare
// without regard to letter case and keep the case they were created with. Values are
// enumerated in the order they were first written, sub-keys sorted by name: both stay
// the same from one run to the next. Every change is written to the file at once
// (atomically) unless a Batch is alive. Several processes may share the file: a save takes
// an advisory lock, reads the file again and writes only what this process changed or
// deleted over what it finds. A file that cannot be read is never written over, and one
// with entries that cannot be read is copied to "<file>.broken-<time>" before a save
// would drop them.
class RegistryStore
{
public:
    static RegistryStore &instance();

    // The file behind the store: "<config folder>/zorvane/registry.json" by default.
    QString filePath() const;
    // Points the store at another file and loads it (tests, tools).
    void setFilePath(const QString &path);
    // Drops what is in memory and reads the file again.
    void reload();
    // Why the file could not be read when it was loaded, in words for the user, or empty.
    // Only a regular file of a bounded size is read; anything else (a pipe, a device, a
    // folder, a file far too large) leaves the store empty, and the file is never saved
    // over.
    QString loadProblem() const;

    bool keyExists(RegistryRoot root, const QString &path) const;
    // Creates the key and every missing key above it; false for an empty path.
    bool createKey(RegistryRoot root, const QString &path);
    // Deletes the key with its sub-keys and values; false when it does not exist.
    bool deleteKey(RegistryRoot root, const QString &path);

    bool valueExists(RegistryRoot root, const QString &path, const QString &name) const;
    std::optional<RegistryValue> readValue(RegistryRoot root, const QString &path,
                                           const QString &name) const;
    // Creates the key when missing; false when the value is not valid or the path empty.
    bool writeValue(RegistryRoot root, const QString &path, const QString &name,
                    const RegistryValue &value);
    bool deleteValue(RegistryRoot root, const QString &path, const QString &name);

    // Empty lists when the key does not exist.
    QStringList valueNames(RegistryRoot root, const QString &path) const;
    QStringList subKeyNames(RegistryRoot root, const QString &path) const;

    // While one is alive, changes stay in memory; the outermost one writes the file once
    // at its end. Saves many values at once without writing the file for each.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
    };

    // False when the last save failed (the file could not be read, locked or written); the
    // changes are kept in memory and the next save tries again.
    bool lastSaveOk() const;

    ~RegistryStore();

private:
    RegistryStore();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An opened key, in the manner of a registry reader: a root and a path. It holds no lock;
// every call goes to the store, so a key deleted meanwhile simply reads as empty.
class RegistryKey
{
public:
    RegistryKey() = default;
    // Opens an existing key; when `create` is set, creates it first. isOpen() tells.
    RegistryKey(RegistryRoot root, const QString &path, bool create = false);

    bool isOpen() const { return m_open; }
    RegistryRoot root() const { return m_root; }
    QString path() const { return m_path; }

    bool valueExists(const QString &name) const;
    std::optional<RegistryValue> value(const QString &name) const;
    RegistryType valueType(const QString &name) const; // None when missing
    bool setValue(const QString &name, const RegistryValue &value);
    bool deleteValue(const QString &name);
    QStringList valueNames() const;
    QStringList subKeyNames() const;

private:
    RegistryRoot m_root = RegistryRoot::CurrentUser;
    QString m_path;
    bool m_open = false;
};

// The registry's name of a type ("REG_SZ", ...), as a .reg export or a log line shows it.
QString registryTypeName(RegistryType type);

} // namespace platform
