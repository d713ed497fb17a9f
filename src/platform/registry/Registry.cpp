#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The registry's own limit on key nesting; a file that nests deeper is cut there.
constexpr int kMaxDepth = 512;
const QString kRootName = QStringLiteral("HKEY_CURRENT_USER");
const QString kFormatName = QStringLiteral("zorvane-registry");

struct Node {
    QString name;
    std::vector<std::pair<QString, RegistryValue>> values; // in the order first written
    std::vector<std::unique_ptr<Node>> children;           // sorted by name, case ignored

    Node *child(const QString &childName) const
    {
        for (const auto &c : children) {
            if (c->name.compare(childName, Qt::CaseInsensitive) == 0)
                return c.get();
        }
        return nullptr;
    }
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
    qsizetype valueIndex(const QString &valueName) const
    {
        for (size_t i = 0; i < values.size(); ++i) {
            if (values[i].first.compare(valueName, Qt::CaseInsensitive) == 0)
                return qsizetype(i);
        }
        return -1;
    }
};

QStringList splitPath(const QString &path)
{
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString typeName(RegistryType type)
{
    switch (type) {
    case RegistryType::String:
        return QStringLiteral("REG_SZ");
    case RegistryType::ExpandString:
        return QStringLiteral("REG_EXPAND_SZ");
    case RegistryType::Binary:
        return QStringLiteral("REG_BINARY");
    case RegistryType::DWord:
        return QStringLiteral("REG_DWORD");
    case RegistryType::MultiString:
        return QStringLiteral("REG_MULTI_SZ");
    case RegistryType::QWord:
        return QStringLiteral("REG_QWORD");
    case RegistryType::None:
        break;
    }
    return QStringLiteral("REG_NONE");
}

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

std::optional<RegistryValue> valueFromJson(const QString &type, const QJsonValue &data)
{
    if (type == QLatin1String("REG_SZ") && data.isString())
        return RegistryValue::fromString(data.toString());
    if (type == QLatin1String("REG_EXPAND_SZ") && data.isString())
        return RegistryValue::fromExpandString(data.toString());
    if (type == QLatin1String("REG_BINARY") && data.isString()) {
        auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return RegistryValue::fromBinary(*decoded);
    }
    if (type == QLatin1String("REG_DWORD") && data.isDouble()) {
        const double n = data.toDouble();
        if (n < 0 || n > 4294967295.0 || n != double(quint64(n)))
            return std::nullopt;
        return RegistryValue::fromDWord(quint32(n));
    }
    if (type == QLatin1String("REG_QWORD") && data.isString()) {
        bool ok = false;
        const quint64 n = data.toString().toULongLong(&ok);
        if (!ok)
            return std::nullopt;
        return RegistryValue::fromQWord(n);
    }
    if (type == QLatin1String("REG_MULTI_SZ") && data.isArray()) {
        QStringList texts;
        for (const QJsonValue &item : data.toArray()) {
            if (!item.isString())
                return std::nullopt;
            texts.append(item.toString());
        }
        return RegistryValue::fromMultiString(texts);
    }
    return std::nullopt;
}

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
        if (!name.isString() || !value || node.valueIndex(name.toString()) >= 0) {
            ++skipped;
            continue;
        }
        node.values.emplace_back(name.toString(), *value);
    }
    for (const QJsonValue &item : object.value(QStringLiteral("keys")).toArray()) {
        const QJsonObject k = item.toObject();
        const QString name = k.value(QStringLiteral("name")).toString();
        if (depth >= kMaxDepth || name.isEmpty() || name.contains(QLatin1Char('\\')) ||
            node.child(name)) {
            ++skipped;
            continue;
        }
        nodeFromJson(k, *node.addChild(name), depth + 1, skipped);
    }
}

QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zorvane/registry.json");
}

} // namespace

struct RegistryStore::Impl {
    mutable QMutex mutex;
    QString filePath;
    bool loaded = false;
    Node root;
    int batchDepth = 0;
    bool dirty = false;
    bool lastSaveOk = true;

    void ensureLoaded()
    {
        if (loaded)
            return;
        loaded = true;
        root = Node();
        if (filePath.isEmpty())
            filePath = defaultFilePath();
        QFile file(filePath);
        if (!file.exists())
            return;
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("[Registry] cannot read %s: %s", qUtf8Printable(filePath),
                     qUtf8Printable(file.errorString()));
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        file.close();
        const QJsonObject top = document.object();
        if (error.error != QJsonParseError::NoError || !document.isObject() ||
            top.value(QStringLiteral("format")).toString() != kFormatName) {
            // Keep the broken file for the user instead of overwriting it at the next save.
            const QString aside =
                filePath + QStringLiteral(".broken-") +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
            QFile::rename(filePath, aside);
            qWarning("[Registry] %s is not a settings file (%s); kept as %s, starting empty",
                     qUtf8Printable(filePath), qUtf8Printable(error.errorString()),
                     qUtf8Printable(aside));
            return;
        }
        int skipped = 0;
        nodeFromJson(top.value(kRootName).toObject(), root, 0, skipped);
        if (skipped > 0)
            qWarning("[Registry] %s: %d unreadable entries skipped", qUtf8Printable(filePath),
                     skipped);
    }

    Node *find(const QString &path)
    {
        ensureLoaded();
        Node *node = &root;
        for (const QString &part : splitPath(path)) {
            node = node->child(part);
            if (!node)
                return nullptr;
        }
        return node;
    }

    Node *findOrCreate(const QString &path, bool &created)
    {
        created = false;
        ensureLoaded();
        const QStringList parts = splitPath(path);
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

    void changed()
    {
        dirty = true;
        if (batchDepth == 0)
            save();
    }

    void save()
    {
        if (!dirty)
            return;
        QJsonObject top;
        top.insert(QStringLiteral("format"), kFormatName);
        top.insert(QStringLiteral("version"), 1);
        top.insert(kRootName, nodeToJson(root));
        const QFileInfo info(filePath);
        QDir().mkpath(info.absolutePath());
        QSaveFile file(filePath);
        lastSaveOk = false;
        if (file.open(QIODevice::WriteOnly)) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            file.write(QJsonDocument(top).toJson(QJsonDocument::Indented));
            lastSaveOk = file.commit();
        }
        if (lastSaveOk)
            dirty = false;
        else
            qWarning("[Registry] cannot write %s: %s", qUtf8Printable(filePath),
                     qUtf8Printable(file.errorString()));
    }
};

RegistryValue RegistryValue::fromString(const QString &text)
{
    RegistryValue v;
    v.type = RegistryType::String;
    v.text = text;
    return v;
}

RegistryValue RegistryValue::fromExpandString(const QString &text)
{
    RegistryValue v;
    v.type = RegistryType::ExpandString;
    v.text = text;
    return v;
}

RegistryValue RegistryValue::fromMultiString(const QStringList &texts)
{
    RegistryValue v;
    v.type = RegistryType::MultiString;
    v.texts = texts;
    return v;
}

RegistryValue RegistryValue::fromBinary(const QByteArray &bytes)
{
    RegistryValue v;
    v.type = RegistryType::Binary;
    v.bytes = bytes;
    return v;
}

RegistryValue RegistryValue::fromDWord(quint32 value)
{
    RegistryValue v;
    v.type = RegistryType::DWord;
    v.number = value;
    return v;
}

RegistryValue RegistryValue::fromQWord(quint64 value)
{
    RegistryValue v;
    v.type = RegistryType::QWord;
    v.number = value;
    return v;
}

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

QString RegistryStore::filePath() const
{
    QMutexLocker lock(&d->mutex);
    return d->filePath.isEmpty() ? defaultFilePath() : d->filePath;
}

void RegistryStore::setFilePath(const QString &path)
{
    QMutexLocker lock(&d->mutex);
    d->filePath = path;
    d->loaded = false;
    d->dirty = false;
    d->ensureLoaded();
}

void RegistryStore::reload()
{
    QMutexLocker lock(&d->mutex);
    d->loaded = false;
    d->dirty = false;
    d->ensureLoaded();
}

bool RegistryStore::keyExists(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    return d->find(path) != nullptr;
}

bool RegistryStore::createKey(RegistryRoot, const QString &path)
{
    QMutexLocker lock(&d->mutex);
    bool created = false;
    Node *node = d->findOrCreate(path, created);
    if (created)
        d->changed();
    return node != nullptr;
}

bool RegistryStore::deleteKey(RegistryRoot, const QString &path)
{
    QMutexLocker lock(&d->mutex);
    const QStringList parts = splitPath(path);
    if (parts.isEmpty())
        return false;
    Node *parent = d->find(QStringList(parts.mid(0, parts.size() - 1)).join(QLatin1Char('\\')));
    if (!parent)
        return false;
    auto &children = parent->children;
    const auto it = std::find_if(children.begin(), children.end(), [&](const auto &c) {
        return c->name.compare(parts.last(), Qt::CaseInsensitive) == 0;
    });
    if (it == children.end())
        return false;
    children.erase(it);
    d->changed();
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
    if (i >= 0) {
        // Same name in another letter case: the value keeps its first name, as the
        // registry does.
        if (node->values[size_t(i)].second == value && !created)
            return true;
        node->values[size_t(i)].second = value;
    } else {
        node->values.emplace_back(name, value);
    }
    d->changed();
    return d->batchDepth > 0 || d->lastSaveOk;
}

bool RegistryStore::deleteValue(RegistryRoot, const QString &path, const QString &name)
{
    QMutexLocker lock(&d->mutex);
    Node *node = d->find(path);
    if (!node)
        return false;
    const qsizetype i = node->valueIndex(name);
    if (i < 0)
        return false;
    node->values.erase(node->values.begin() + i);
    d->changed();
    return true;
}

QStringList RegistryStore::valueNames(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    QStringList names;
    if (const Node *node = d->find(path)) {
        for (const auto &value : node->values)
            names.append(value.first);
    }
    return names;
}

QStringList RegistryStore::subKeyNames(RegistryRoot, const QString &path) const
{
    QMutexLocker lock(&d->mutex);
    QStringList names;
    if (const Node *node = d->find(path)) {
        for (const auto &child : node->children)
            names.append(child->name);
    }
    return names;
}

bool RegistryStore::lastSaveOk() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastSaveOk;
}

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

RegistryType RegistryKey::valueType(const QString &name) const
{
    const auto v = value(name);
    return v ? v->type : RegistryType::None;
}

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
