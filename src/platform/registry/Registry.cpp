/*
 * Keeps a tree of named keys and typed values in memory and mirrors it in one JSON file that
 * several processes may share. RegistryKey passes its calls to the single RegistryStore, which
 * takes its mutex, reads the file on first use and finds the key by its path. A write alters the
 * tree at once and is noted as a Change, to be saved straight away or, within a Batch, when the
 * last open one ends. A save rereads the file under a lock file, replays the noted changes and
 * adopts the merged tree. The RegistryRoot argument plays no part in the lookup.
 */
#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringTokenizer>
#include <QThread>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The registry's own limit on key nesting; a file that nests deeper is cut there.
constexpr int kMaxDepth = 512;
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QString kFormatName = QStringLiteral("zorvane-registry");

// One key of the tree. The children are held by pointer, so a node keeps its address while
// siblings come and go and the vector moves its entries; findOrCreateNode and nodeFromJson go on
// with such an address after an insertion. The root is the one node without a name.
struct Node {
    QString name;
    std::vector<std::pair<QString, RegistryValue>> values; // in the order first written
    std::vector<std::unique_ptr<Node>> children;           // sorted by name, case ignored

    // Finds a sub-key by binary search, or gives null. With the children alpha, Beta and gamma, a
    // search for BETA passes alpha and stops at Beta, which compares equal; a search for delta
    // stops at gamma, which the second comparison rejects. Children out of order would make
    // existing keys look absent.
    Node *child(QStringView childName) const
    {
        // The children are kept sorted with case ignored, so the first that does not
        // sort before the name is the one, when there is one.
        const auto at = std::lower_bound(children.begin(), children.end(), childName,
                                         [](const auto &c, QStringView n) {
                                             return c->name.compare(n, Qt::CaseInsensitive) < 0;
                                         });
        if (at != children.end() && (*at)->name.compare(childName, Qt::CaseInsensitive) == 0)
            return at->get();
        return nullptr;
    }
    // Inserts an empty sub-key at its sorted place and returns it; this node keeps the ownership.
    // It does not look for an existing key of that name: both callers ask child() first, and that
    // keeps the names unique with case ignored.
    Node *addChild(const QString &childName)
    {
        auto node = std::make_unique<Node>();
        node->name = childName;
        Node *raw = node.get();
        const auto at = std::lower_bound(
            children.begin(), children.end(), childName, [](const auto &c, const QString &n) {
                const int byCase = c->name.compare(n, Qt::CaseInsensitive);
                return byCase < 0 || (byCase == 0 && c->name < n);
            });
        children.insert(at, std::move(node));
        return raw;
    }
    // Gives the position of a value, or -1. The search is linear because the values stand in the
    // order of writing. A position holds until a value is removed.
    qsizetype valueIndex(const QString &valueName) const
    {
        for (size_t i = 0; i < values.size(); ++i) {
            // Names equal with case ignored have the same length (case folds one
            // character to one), so most names are passed over without comparing.
            if (values[i].first.size() == valueName.size() &&
                values[i].first.compare(valueName, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        }
        return -1;
    }
};

// The names of a node's values or sub-keys, in the order they are kept.
template <typename Entries, typename NameOf>
QStringList namesOf(const Entries &entries, NameOf nameOf)
{
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (const auto &entry : entries)
        names.append(nameOf(entry));
    return names;
}

// Drops empty parts, so A\B, \A\B and A\\B name the same key. An empty path gives an empty list,
// which findNode takes for the root and the functions that add or remove keys refuse.
QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// The value types with the names the store's file and a .reg export give them.
constexpr std::pair<RegistryType, const char *> kTypeNames[] = {
    {RegistryType::String, "REG_SZ"},
    {RegistryType::ExpandString, "REG_EXPAND_SZ"},
    {RegistryType::Binary, "REG_BINARY"},
    {RegistryType::DWord, "REG_DWORD"},
    {RegistryType::MultiString, "REG_MULTI_SZ"},
    {RegistryType::QWord, "REG_QWORD"},
};

// A type outside the table becomes REG_NONE, which typeFromName turns back into None, and such an
// entry is skipped on loading. writeValue keeps that type out by asking validValue first.
QString typeName(RegistryType type)
{
    for (const auto &[known, name] : kTypeNames)
        if (known == type)
            return QLatin1String(name);
    return QStringLiteral("REG_NONE");
}

RegistryType typeFromName(const QString &name)
{
    for (const auto &[type, known] : kTypeNames)
        if (name == QLatin1String(known))
            return type;
    return RegistryType::None;
}

// Tells whether a value may enter the store. A DWord has its number in the same 64-bit member as a
// QWord, so its range is checked here: 4294967295 passes, 4294967296 does not. None is refused
// because it has no form in the file.
bool validValue(const RegistryValue &value)
{
    switch (value.type) {
    case RegistryType::String:
    case RegistryType::ExpandString:
    case RegistryType::Binary:
    case RegistryType::MultiString:
    case RegistryType::QWord:
        return true;
    case RegistryType::DWord:
        return value.number <= 0xFFFFFFFFull;
    case RegistryType::None:
        break;
    }
    return false;
}

// Gives the data the JSON form that valueFromJson expects back. A DWord fits a double exactly. A
// QWord goes out as decimal text, because a double is exact for all whole numbers only up to 2^53:
// 9007199254740993 would come back as 9007199254740992.
QJsonValue valueToJson(const RegistryValue &value)
{
    switch (value.type) {
    case RegistryType::String:
    case RegistryType::ExpandString:
        return value.text;
    case RegistryType::Binary:
        return QString::fromLatin1(value.bytes.toBase64());
    case RegistryType::DWord:
        return double(value.number);
    case RegistryType::QWord:
        return QString::number(value.number);
    case RegistryType::MultiString:
        return QJsonArray::fromStringList(value.texts);
    case RegistryType::None:
        break;
    }
    return {};
}

// Reads one value back, or gives nullopt when the data is not of the JSON kind its type calls for.
// Kinds are not converted into each other, so a DWord written as text is refused. nodeFromJson
// counts a refusal as a skipped entry.
std::optional<RegistryValue> valueFromJson(const QString &type, const QJsonValue &data)
{
    switch (typeFromName(type)) {
    case RegistryType::String:
        if (data.isString())
            return RegistryValue::fromString(data.toString());
        break;
    case RegistryType::ExpandString:
        if (data.isString())
            return RegistryValue::fromExpandString(data.toString());
        break;
    case RegistryType::Binary:
        if (data.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return RegistryValue::fromBinary(*decoded);
        }
        break;
    case RegistryType::DWord:
        if (data.isDouble()) {
            const double n = data.toDouble();
            // The range is tested before the cast, since casting a double that quint64 cannot hold
            // is undefined. The last comparison refuses fractions: 1.5 is cast to 1, which differs
            // from 1.5.
            if (n >= 0 && n <= 4294967295.0 && n == double(quint64(n)))
                return RegistryValue::fromDWord(quint32(n));
        }
        break;
    case RegistryType::QWord:
        if (data.isString()) {
            bool ok = false;
            // The flag stays false for text that is not a number and for a number past 64 bits,
            // such as 18446744073709551616.
            const quint64 n = data.toString().toULongLong(&ok);
            if (ok)
                return RegistryValue::fromQWord(n);
        }
        break;
    case RegistryType::MultiString:
        if (data.isArray()) {
            QStringList texts;
            for (const QJsonValue &item : data.toArray()) {
                // One item that is not text refuses the whole list, so a shortened list does not
                // pass for the real one.
                if (!item.isString())
                    return std::nullopt;
                texts.append(item.toString());
            }
            return RegistryValue::fromMultiString(texts);
        }
        break;
    case RegistryType::None:
        break;
    }
    return std::nullopt;
}

// Turns a node and the keys below it into JSON by recursion. Values go out in the order they are
// kept, so that order survives a save and a load.
QJsonObject nodeToJson(const Node &node)
{
    QJsonObject object;
    if (!node.name.isEmpty())
        object.insert(QStringLiteral("name"), node.name);
    QJsonArray values;
    for (const auto &[name, value] : node.values) {
        QJsonObject v;
        v.insert(QStringLiteral("name"), name);
        v.insert(QStringLiteral("type"), typeName(value.type));
        v.insert(QStringLiteral("data"), valueToJson(value));
        values.append(v);
    }
    object.insert(QStringLiteral("values"), values);
    QJsonArray keys;
    for (const auto &child : node.children)
        keys.append(nodeToJson(*child));
    object.insert(QStringLiteral("keys"), keys);
    return object;
}

// Fills `node` from its JSON form; entries that do not fit are skipped and counted.
void nodeFromJson(const QJsonObject &object, Node &node, int depth, int &skipped)
{
    for (const QJsonValue &item : object.value(QStringLiteral("values")).toArray()) {
        const QJsonObject v = item.toObject();
        const QJsonValue name = v.value(QStringLiteral("name"));
        auto value = valueFromJson(v.value(QStringLiteral("type")).toString(),
                                   v.value(QStringLiteral("data")));
        // Of two names that differ only in letter case the first stays. An empty value name is
        // accepted here, unlike an empty key name below.
        if (!name.isString() || !value || node.valueIndex(name.toString()) >= 0) {
            ++skipped;
            continue;
        }
        node.values.emplace_back(name.toString(), *value);
    }
    for (const QJsonValue &item : object.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject k = item.toObject();
        const QString name = k.value(QStringLiteral("name")).toString();
        // The root's call has depth 0 and reads the keys of level 1, so a call with depth 512
        // takes no further keys; findOrCreateNode puts the same limit on a path. A key with a
        // backslash in its name could not be reached, as paths are split there. A refused key
        // counts as one entry, however much lies below it.
        if (depth >= kMaxDepth || name.isEmpty() || name.contains(QLatin1Char('\\')) ||
            node.child(name)) {
            ++skipped;
            continue;
        }
        nodeFromJson(k, *node.addChild(name), depth + 1, skipped);
    }
}

// The folder need not exist yet; save() makes it.
QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorvane/registry.json");
}

// Missing is an ordinary first start with an empty tree. Unreadable stops a save for as long as
// the file stays that way, while Broken lets the save go on once a copy is kept.
enum class FileState { Missing, Read, Unreadable, Broken };

struct FileRead {
    FileState state = FileState::Missing;
    int skipped = 0; // entries that did not fit and were left out
    QString error;   // why the file could not be read or parsed
};

// Settings files hold some kilobytes; one far larger is not ours to read into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Reads the settings file into the given tree, which is emptied first, so an outcome other than
// Read leaves it empty. Both the load and the rereading in save() come through here and decide by
// the state what may happen to the file.
FileRead readFile(const QString &path, Node &root)
{
    FileRead result;
    root = Node();
    const auto unreadable = [&result](const QString &why) {
        result.state = FileState::Unreadable;
        result.error = why;
        return result;
    };
    // Opened without waiting: a FIFO in the file's place would hold the start for good.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT alone means that there is no file. Another failure, such as a missing permission,
        // must not pass for an empty store, or the next save could write over settings that do
        // exist.
        if (errno == ENOENT)
            return result;
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {
    };
    // The checks go through the open descriptor, so they hold for the very file that is read
    // below, even when the path leads to another one by then. The size is also checked before
    // memory is reserved for it.
    if (::fstat(fd, &info) != 0)
        return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(info.st_mode))
        return unreadable(QStringLiteral("it is a folder"));
    if (!S_ISREG(info.st_mode))
        return unreadable(QStringLiteral("it is not a regular file (a pipe, a device or the "
                                         "like)"));
    const QString tooLarge =
        QStringLiteral("it is larger than %1 MB").arg(kMaxFileBytes / (1024 * 1024));
    if (info.st_size > kMaxFileBytes)
        return unreadable(tooLarge);
    QByteArray bytes;
    bytes.reserve(qsizetype(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure; the same read is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return unreadable(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0)
            break;
        // A file that grows while it is read is bounded as well.
        if (bytes.size() + n > kMaxFileBytes)
            return unreadable(tooLarge);
        bytes.append(chunk, n);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject top = document.object();
    // An empty file ends here too, since it holds no JSON object. The format name keeps some other
    // program's valid JSON from being taken for settings.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        top.value(QStringLiteral("format")).toString() != kFormatName) {
        result.state = FileState::Broken;
        result.error = error.error != QJsonParseError::NoError
                           ? error.errorString()
                           : QStringLiteral("not a settings file");
        return result;
    }
    result.state = FileState::Read;
    nodeFromJson(top.value(kRootName).toObject(), root, 0, result.skipped);
    return result;
}

// The time goes down to milliseconds because QFile::rename and QFile::copy do not replace an
// existing file, so a further copy needs a name of its own.
QString brokenCopyName(const QString &path)
{
    return path + QStringLiteral(".broken-") +
           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
}

// A key's node from its "\"-separated path, walked without splitting the path into a list:
// the options read some hundred values at each start, each through its key's path.
Node *findNode(Node &root, QStringView path)
{
    // A path without parts leaves the root as the result.
    Node *node = &root;
    for (const QStringView part : QStringTokenizer(path, u'\\', Qt::SkipEmptyParts)) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// The same walk for callers that already hold the path in parts, as replay() and removeNode() do.
Node *findNode(Node &root, const QStringList &parts)
{
    Node *node = &root;
    for (const QString &part : parts) {
        node = node->child(part);
        if (!node)
            return nullptr;
    }
    return node;
}

// Walks the path and adds the keys that are absent, so a write to A\B\C may make up to three; the
// flag tells whether at least one was made. An empty path and one of more than 512 parts give
// null. Both are refused before anything is added, so a refusal leaves the tree as it was.
Node *findOrCreateNode(Node &root, const QStringList &parts, bool &created)
{
    created = false;
    if (parts.isEmpty() || parts.size() > kMaxDepth)
        return nullptr;
    Node *node = &root;
    for (const QString &part : parts) {
        Node *next = node->child(part);
        if (!next) {
            next = node->addChild(part);
            created = true;
        }
        node = next;
    }
    return node;
}

// Removes a key together with its values and sub-keys, which the erased pointer owns. The parent
// is looked up by the path less its last part; for a key at the top that is an empty path and so
// the root. The root itself cannot be removed.
bool removeNode(Node &root, const QStringList &parts)
{
    if (parts.isEmpty())
        return false;
    Node *parent = findNode(root, parts.mid(0, parts.size() - 1));
    if (!parent)
        return false;
    auto &children = parent->children;
    const auto it = std::find_if(children.begin(), children.end(), [&](const auto &c) {
        return c->name.compare(parts.last(), Qt::CaseInsensitive) == 0;
    });
    if (it == children.end())
        return false;
    children.erase(it);
    return true;
}

// An existing value keeps its place and the spelling of its name; a new one goes last.
void setNodeValue(Node &node, const QString &name, const RegistryValue &value)
{
    const qsizetype i = node.valueIndex(name);
    if (i >= 0)
        node.values[size_t(i)].second = value;
    else
        node.values.emplace_back(name, value);
}

bool removeNodeValue(Node &node, const QString &name)
{
    const qsizetype i = node.valueIndex(name);
    if (i < 0)
        return false;
    node.values.erase(node.values.begin() + i);
    return true;
}

// One change this process made since its last save; a save replays them, in order, over
// what the file holds by then, so that values other processes wrote meanwhile stay.
struct Change {
    // The name serves the two kinds that concern a value, and the value serves SetValue alone;
    // elsewhere they stay at their defaults.
    enum class Kind { SetValue, DeleteValue, CreateKey, DeleteKey };
    Kind kind;
    QStringList path;
    QString name;
    RegistryValue value;
};

// Applies the changes to a freshly read tree. The order matters: deleting key A and then setting a
// value in it leaves A with that one value, while the other way round A would be gone. A deletion
// whose target is no longer there does nothing, and a value whose key another process removed
// brings the key back.
void replay(Node &root, const std::vector<Change> &changes)
{
    for (const Change &change : changes) {
        bool created = false;
        switch (change.kind) {
        case Change::Kind::SetValue:
            if (Node *node = findOrCreateNode(root, change.path, created))
                setNodeValue(*node, change.name, change.value);
            break;
        case Change::Kind::DeleteValue:
            if (Node *node = findNode(root, change.path))
                removeNodeValue(*node, change.name);
            break;
        case Change::Kind::CreateKey:
            findOrCreateNode(root, change.path, created);
            break;
        case Change::Kind::DeleteKey:
            removeNode(root, change.path);
            break;
        }
    }
}

// How long a save waits for another process that holds the file.
constexpr int kLockWaitMs = 10000;

// Takes the lock, trying again every few milliseconds until `timeoutMs` has passed. The
// lock file's own wait doubles its pause after each try (up to seconds), so a process
// that saves after every value would hold the file nearly every time another one looked,
// and that one would give up with its settings unsaved.
bool lockWithin(QLockFile &lock, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The lock is tried at least once, even with no time to wait. With pauses of 5 ms, a wait of
    // 10000 ms comes to at most about 2000 tries.
    for (;;) {
        if (lock.tryLock(0))
            return true;
        // An error other than a lock held elsewhere, such as a missing permission, ends the loop
        // at once, since waiting is for a holder to let go.
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

} // namespace

// The store's state and the work done on it. The methods here take no lock: the caller must hold
// the mutex. As a QMutex is not recursive by itself, they must not call the public methods that
// lock it.
struct RegistryStore::Impl {
    mutable QMutex mutex;
    QString filePath;
    bool loaded = false;
    Node root;
    // Batches open now, counted over all threads; above zero, changed() does not save.
    int batchDepth = 0;
    std::vector<Change> changes;
    // The outcome of the latest save that had something to write, and true before the first.
    bool lastSaveOk = true;
    QString loadProblem;

    void ensureLoaded()
    {
        if (loaded)
            return;
        // Set before the reading, so a file that failed to load is not tried again at each access;
        // setFilePath() and reload() clear it to force a new read. Changes not yet saved are
        // dropped here, as the tree they were made in is replaced.
        loaded = true;
        changes.clear();
        loadProblem.clear();
        if (filePath.isEmpty())
            filePath = defaultFilePath();
        const FileRead read = readFile(filePath, root);
        switch (read.state) {
        case FileState::Missing:
            break;
        case FileState::Unreadable:
            loadProblem = QStringLiteral("The settings file %1 cannot be read: %2. The program "
                                         "goes on with default settings and leaves the file as "
                                         "it is.")
                              .arg(QDir::toNativeSeparators(filePath), read.error);
            qWarning("[Registry] %s", qUtf8Printable(loadProblem));
            break;
        case FileState::Broken: {
            // Keep the broken file for the user instead of overwriting it at the next save.
            const QString aside = brokenCopyName(filePath);
            // With the file moved away, the next save finds none and writes a new one. If the move
            // fails, save() meets the broken file again and has to copy it then.
            QFile::rename(filePath, aside);
            qWarning("[Registry] %s is not a settings file (%s); kept as %s, starting empty",
                     qUtf8Printable(filePath), qUtf8Printable(read.error), qUtf8Printable(aside));
            break;
        }
        case FileState::Read:
            if (read.skipped > 0)
                qWarning("[Registry] %s: %d unreadable entries skipped", qUtf8Printable(filePath),
                         read.skipped);
            break;
        }
    }

    Node *find(const QString &path)
    {
        ensureLoaded();
        return findNode(root, QStringView(path));
    }

    Node *findOrCreate(const QString &path, bool &created)
    {
        ensureLoaded();
        return findOrCreateNode(root, splitPath(path), created);
    }

    // Notes a change that was already made in the tree and saves it unless a batch is open. A
    // successful save replaces the tree, so a Node pointer to a key found before this call must
    // not be followed after it.
    void changed(Change change)
    {
        changes.push_back(std::move(change));
        if (batchDepth == 0)
            save();
    }

    // Under an advisory lock: read the file again, replay this process's changes over it
    // and write the result. A file that cannot be read is never written over; one whose
    // save would drop entries that could not be read is copied aside first.
    void save()
    {
        // A batch that changed nothing leaves both the file and the last outcome alone.
        if (changes.empty())
            return;
        // Failure is assumed first, so the early returns below report it without further ado. They
        // also leave the changes in place, and the next save tries them again together with newer
        // ones.
        lastSaveOk = false;
        const QFileInfo info(filePath);
        if (!QDir().mkpath(info.absolutePath())) {
            qWarning("[Registry] cannot create the folder of %s", qUtf8Printable(filePath));
            return;
        }
        // Held until save() returns, so that reading and writing back are one step among the
        // processes that take this lock. Without it two of them could read the same file, and the
        // later writer would undo the other's values.
        QLockFile lock(filePath + QStringLiteral(".lock"));
        if (!lockWithin(lock, kLockWaitMs)) {
            qWarning("[Registry] %s is locked by another process; settings not saved",
                     qUtf8Printable(filePath));
            return;
        }
        // Read into a tree of its own, so that the one in use stays as it is when the save fails.
        Node merged;
        const FileRead read = readFile(filePath, merged);
        if (read.state == FileState::Unreadable) {
            qWarning("[Registry] cannot read %s (%s); not saving over it", qUtf8Printable(filePath),
                     qUtf8Printable(read.error));
            return;
        }
        if (read.state == FileState::Broken ||
            (read.state == FileState::Read && read.skipped > 0)) {
            const QString aside = brokenCopyName(filePath);
            if (!QFile::copy(filePath, aside)) {
                qWarning("[Registry] cannot keep a copy of %s; not saving over it",
                         qUtf8Printable(filePath));
                return;
            }
            qWarning("[Registry] %s holds entries that cannot be read; kept as %s",
                     qUtf8Printable(filePath), qUtf8Printable(aside));
        }
        replay(merged, changes);

        QJsonObject top;
        top.insert(QStringLiteral("format"), kFormatName);
        top.insert(QStringLiteral("version"), 1);
        top.insert(kRootName, nodeToJson(merged));
        // QSaveFile writes to a temporary file and puts it in place at commit(), so a crash midway
        // leaves the old file whole. A failed write makes commit() return false as well, so the
        // result of write() need not be looked at.
        QSaveFile file(filePath);
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
            lastSaveOk = file.commit();
        }
        if (!lastSaveOk) {
            qWarning("[Registry] cannot write %s: %s", qUtf8Printable(filePath),
                     qUtf8Printable(file.errorString()));
            return;
        }
        // What others wrote meanwhile is now seen here too.
        root = std::move(merged);
        changes.clear();
    }
};

namespace {

// A value of the type, holding `data` in the member that type uses.
template <typename T>
RegistryValue valueOf(RegistryType type, T RegistryValue::*member, const T &data)
{
    RegistryValue value;
    value.type = type;
    value.*member = data;
    return value;
}

} // namespace

RegistryValue RegistryValue::fromString(const QString &text)
{
    return valueOf(RegistryType::String, &RegistryValue::text, text);
}

RegistryValue RegistryValue::fromExpandString(const QString &text)
{
    return valueOf(RegistryType::ExpandString, &RegistryValue::text, text);
}

RegistryValue RegistryValue::fromMultiString(const QStringList &texts)
{
    return valueOf(RegistryType::MultiString, &RegistryValue::texts, texts);
}

RegistryValue RegistryValue::fromBinary(const QByteArray &bytes)
{
    return valueOf(RegistryType::Binary, &RegistryValue::bytes, bytes);
}

RegistryValue RegistryValue::fromDWord(quint32 value)
{
    return valueOf(RegistryType::DWord, &RegistryValue::number, quint64(value));
}

RegistryValue RegistryValue::fromQWord(quint64 value)
{
    return valueOf(RegistryType::QWord, &RegistryValue::number, quint64(value));
}

// Compares just the member that the type uses; what the others hold makes no difference. The same
// text as String and as ExpandString is not equal. writeValue relies on this to recognise an
// unchanged value.
bool RegistryValue::operator==(const RegistryValue &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case RegistryType::String:
    case RegistryType::ExpandString:
        return text == other.text;
    case RegistryType::Binary:
        return bytes == other.bytes;
    case RegistryType::MultiString:
        return texts == other.texts;
    case RegistryType::DWord:
    case RegistryType::QWord:
        return number == other.number;
    case RegistryType::None:
        break;
    }
    return true;
}

QString registryTypeName(RegistryType type)
{
    return typeName(type);
}

RegistryStore::RegistryStore() : d(std::make_unique<Impl>()) {}
RegistryStore::~RegistryStore() = default;

RegistryStore &RegistryStore::instance()
{
    static RegistryStore store;
    return store;
}

// Does not load anything: before the first load the member may still be empty, and the default
// path is given instead.
QString RegistryStore::filePath() const
{
    QMutexLocker lock(&d->mutex);
    return d->filePath.isEmpty() ? defaultFilePath() : d->filePath;
}

// Switches to another file and loads it at once; an empty path selects the default file.
void RegistryStore::setFilePath(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->filePath = path;
    d->loaded = false;
    d->ensureLoaded();
}

QString RegistryStore::loadProblem() const
{
    QMutexLocker lock(&d->mutex);
    d->ensureLoaded();
    return d->loadProblem;
}

// Makes visible what other processes have written since the last load or save.
void RegistryStore::reload()
{
    QMutexLocker lock(&d->mutex);
    d->loaded = false;
    d->ensureLoaded();
}

bool RegistryStore::keyExists(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    return d->find(path) != nullptr;
}

// True when the key exists afterwards, whether made now or earlier. A change is noted only when a
// key was made, so asking for an existing one does not write the file. A failed save does not
// alter the result; lastSaveOk() tells of it.
bool RegistryStore::createKey(RegistryRoot, const QString &path)
{
    QMutexLocker lock(&d->mutex);
    bool created = false;
    Node *node = d->findOrCreate(path, created);
    if (created)
        d->changed({Change::Kind::CreateKey, splitPath(path), {}, {}});
    return node != nullptr;
}

// The key is looked for in memory, so one that another process added since the last load or save
// gives false. The change is noted after the removal succeeded, which keeps pointless deletions
// out of the replay.
bool RegistryStore::deleteKey(RegistryRoot, const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->ensureLoaded();
    const QStringList parts = splitPath(path);
    if (!removeNode(d->root, parts))
        return false;
    d->changed({Change::Kind::DeleteKey, parts, {}, {}});
    return true;
}

bool RegistryStore::valueExists(RegistryRoot, const QString &path, const QString &name) const
{
    QMutexLocker lock(&d->mutex);
    const Node *node = d->find(path);
    return node && node->valueIndex(name) >= 0;
}

std::optional<RegistryValue> RegistryStore::readValue(RegistryRoot, const QString &path,
                                                      const QString &name) const
{
    QMutexLocker lock(&d->mutex);
    const Node *node = d->find(path);
    if (!node)
        return std::nullopt;
    const qsizetype i = node->valueIndex(name);
    if (i < 0)
        return std::nullopt;
    // A copy, so the caller can use it after the lock is released and the tree has changed.
    return node->values[size_t(i)].second;
}

bool RegistryStore::writeValue(RegistryRoot, const QString &path, const QString &name,
                               const RegistryValue &value)
{
    if (!validValue(value))
        return false;
    QMutexLocker lock(&d->mutex);
    bool created = false;
    Node *node = d->findOrCreate(path, created);
    if (!node)
        return false;
    const qsizetype i = node->valueIndex(name);
    // Same name in another letter case: the value keeps its first name, as the registry
    // does. An unchanged value is not a change of this process.
    if (i >= 0 && node->values[size_t(i)].second == value && !created)
        return true;
    setNodeValue(*node, name, value);
    d->changed({Change::Kind::SetValue, splitPath(path), name, value});
    // Within a batch, true means that the change was accepted, not that it is on disk; after the
    // batch has ended, lastSaveOk() tells whether it was saved.
    return d->batchDepth > 0 || d->lastSaveOk;
}

// An absent key or value gives false and notes no change, so the file is not written again.
bool RegistryStore::deleteValue(RegistryRoot, const QString &path, const QString &name)
{
    QMutexLocker lock(&d->mutex);
    Node *node = d->find(path);
    if (!node)
        return false;
    if (!removeNodeValue(*node, name))
        return false;
    d->changed({Change::Kind::DeleteValue, splitPath(path), name, {}});
    return true;
}

// An absent key gives an empty list, just as a key without values does; keyExists() tells them
// apart.
QStringList RegistryStore::valueNames(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    const Node *node = d->find(path);
    return node ? namesOf(node->values, [](const auto &value) { return value.first; })
                : QStringList();
}

// The names come sorted with case ignored, because the children are kept that way.
QStringList RegistryStore::subKeyNames(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    const Node *node = d->find(path);
    return node ? namesOf(node->children, [](const auto &child) { return child->name; })
                : QStringList();
}

bool RegistryStore::lastSaveOk() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastSaveOk;
}

// Holds back saving so that many writes cost one. Batches may be nested or overlap between
// threads: with two of them the count goes 0, 1, 2, 1, 0, and the step back to 0 saves. Writes by
// other threads in the meantime wait for that save too.
RegistryStore::Batch::Batch()
{
    Impl &impl = *RegistryStore::instance().d;
    QMutexLocker lock(&impl.mutex);
    ++impl.batchDepth;
}

RegistryStore::Batch::~Batch()
{
    Impl &impl = *RegistryStore::instance().d;
    QMutexLocker lock(&impl.mutex);
    if (--impl.batchDepth == 0)
        impl.save();
}

// A key is held by its path and not by a Node pointer, so it outlives the replacement of the tree
// at a save. Whether it is open is settled here and not updated: if the key is deleted later,
// reads find nothing and setValue() makes it anew.
RegistryKey::RegistryKey(RegistryRoot root, const QString &path, bool create)
    : m_root(root), m_path(path)
{
    RegistryStore &store = RegistryStore::instance();
    m_open = create ? store.createKey(root, path) : store.keyExists(root, path);
}

bool RegistryKey::valueExists(const QString &name) const
{
    return m_open && RegistryStore::instance().valueExists(m_root, m_path, name);
}

std::optional<RegistryValue> RegistryKey::value(const QString &name) const
{
    if (!m_open)
        return std::nullopt;
    return RegistryStore::instance().readValue(m_root, m_path, name);
}

// None stands for an absent value or a key that is not open. It cannot be the type of a stored
// value, since both writing and loading refuse it.
RegistryType RegistryKey::valueType(const QString &name) const
{
    const auto v = value(name);
    return v ? v->type : RegistryType::None;
}

// A key that did not open refuses the write here; the store itself would make the key.
bool RegistryKey::setValue(const QString &name, const RegistryValue &value)
{
    return m_open && RegistryStore::instance().writeValue(m_root, m_path, name, value);
}

bool RegistryKey::deleteValue(const QString &name)
{
    return m_open && RegistryStore::instance().deleteValue(m_root, m_path, name);
}

QStringList RegistryKey::valueNames() const
{
    return m_open ? RegistryStore::instance().valueNames(m_root, m_path) : QStringList();
}

QStringList RegistryKey::subKeyNames() const
{
    return m_open ? RegistryStore::instance().subKeyNames(m_root, m_path) : QStringList();
}

} // namespace platform
