/*
 * Checks the registry store by writing through the process-wide instance, reloading from disk and
 * comparing what comes back with what went in. Before a test or data row runs, the store is
 * pointed at a path in a new temporary folder, so tests share the store object but not its file.
 * Some tests hand-write the JSON file first, to see how damaged, refused or foreign content is
 * treated. Others start this same executable again as a child, which main() sends to a small
 * writer mode instead of the test runner, so that locking and merging are tried between real
 * processes.
 */
#include "platform/registry/Registry.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;

namespace {
constexpr auto HKCU = RegistryRoot::CurrentUser;

// Child modes of this test program, so that the store is shared by separate processes.
//   --write FILE PREFIX COUNT: COUNT values PREFIX0.. under "Shared", one save each.
//   --write-one FILE: one value; exit code 0 when the save was refused, 3 when it wrote.
int runChild(const QStringList &args)
{
    // Positions in args: 0 is the program, 1 the mode, 2 the file, 3 the prefix, 4 the count. The
    // file path has to be set before the first write, or the child would save somewhere other than
    // where the parent looks.
    auto &store = RegistryStore::instance();
    store.setFilePath(args.value(2));
    if (args.value(1) == u"--write") {
        // A missing or non-numeric count turns into 0, so the loop is skipped and the child exits
        // with 0 without writing.
        const int count = args.value(4).toInt();
        // The number stored equals the suffix of the name, so the parent can check a single value:
        // prefix b and i = 299 give b299 holding 299. The first failed write ends the child with
        // 2.
        for (int i = 0; i < count; ++i) {
            if (!store.writeValue(HKCU, u"Shared"_s, args.value(3) + QString::number(i),
                                  RegistryValue::fromDWord(quint32(i))))
                return 2;
        }
        return 0;
    }
    // The outcome is taken from lastSaveOk(), since the question is whether the file was written.
    // Code 3 differs from the 1 of an unknown mode and the 2 of a failed series.
    if (args.value(1) == u"--write-one") {
        store.writeValue(HKCU, u"Child"_s, u"v"_s, RegistryValue::fromDWord(1));
        return store.lastSaveOk() ? 3 : 0;
    }
    return 1;
}

// Starts this program again with the given arguments and returns without waiting for it. The
// process has no parent object, so the caller owns it; the tests hold it in a unique_ptr. A
// non-empty runAs is a numeric id used for both user and group.
QProcess *startChild(const QStringList &args, const QString &runAs = {})
{
    auto *process = new QProcess;
    // The child's error output goes straight to the test's own, so its messages show up beside the
    // failure they explain.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList full = args;
    QString program = QCoreApplication::applicationFilePath();
    if (!runAs.isEmpty()) {
        // For runAs 65534 the command line becomes setpriv --reuid=65534 --regid=65534
        // --clear-groups, then this program and its arguments. The program path must go into the
        // list before the variable is reassigned to setpriv below. Clearing the groups keeps
        // root's supplementary groups from giving the child extra access.
        full = QStringList{u"--reuid="_s + runAs, u"--regid="_s + runAs, u"--clear-groups"_s,
                           program} +
               args;
        program = QStandardPaths::findExecutable(u"setpriv"_s);
    }
    process->start(program, full);
    return process;
}
} // namespace

// Qt Test runs the private slots as tests, calls init() before each of them and again for each
// data row, and takes the rows from the slot of the same name ending in _data. A new test must be
// declared under private slots to be run.
class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void defaultFileIsUnderConfigHome();
    void typedValuesSurviveReload_data();
    void typedValuesSurviveReload();
    void namesIgnoreCaseAndKeepIt();
    void enumerationOrderIsStable();
    void deleteKeyIsRecursive();
    void deleteAndExistsOnMissingKeys();
    void brokenFileIsKeptAsideAndStoreStartsEmpty();
    void unreadableEntriesAreSkipped();
    void batchWritesFileOnceAtEnd();
    void concurrentWritersLoseNothing();
    void twoProcessesWritingLoseNothing();
    void saveKeepsWhatOthersWroteAndDeletesOnlyOwnDeletions();
    void saveWaitsOutABusyWriter();
    void unreadableFileIsNeverOverwritten();
    void unreadableEntriesAreCopiedAsideBeforeASaveDropsThem();
    void oddFilesAreNotReadNorWrittenOver_data();
    void oddFilesAreNotReadNorWrittenOver();

private:
    // Folder of the running test. Replacing it in init() deletes the previous folder with all that
    // was left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Only a path: nothing exists there until a test creates it or the store saves.
    QString m_file;
};

// The store outlives the single test, so it has to be moved to the new path here; otherwise the
// values of one test would reach the next. If the folder cannot be made, the failed check keeps
// the test from running.
void TestRegistry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(u"registry.json"_s);
    RegistryStore::instance().setFilePath(m_file);
}

void TestRegistry::defaultFileIsUnderConfigHome()
{
    // An empty path selects the default location. The next init() moves the store away from it
    // again, so later tests do not write there.
    RegistryStore::instance().setFilePath(QString());
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The environment of the test run must set this variable. With an empty one the expected path
    // would begin at the file system root.
    QVERIFY(!configHome.isEmpty());
    QCOMPARE(RegistryStore::instance().filePath(), configHome + u"/zorvane/registry.json"_s);
}

// The rows sit at the edges of each type: text that needs escaping in JSON, empty data, and the
// largest and smallest numbers.
void TestRegistry::typedValuesSurviveReload_data()
{
    QTest::addColumn<RegistryValue>("value");
    QTest::newRow("REG_SZ") << RegistryValue::fromString(u"C:\\Music \"x\"\r\nline2"_s);
    QTest::newRow("REG_SZ empty") << RegistryValue::fromString(QString());
    QTest::newRow("REG_EXPAND_SZ") << RegistryValue::fromExpandString(u"%HOME%/x"_s);
    QTest::newRow("REG_DWORD max") << RegistryValue::fromDWord(0xFFFFFFFFu);
    QTest::newRow("REG_DWORD 0") << RegistryValue::fromDWord(0);
    // This is 18446744073709551615. A double holds whole numbers exactly only up to 2^53, so the
    // row fails if the value passes through a JSON number kept as a double.
    QTest::newRow("REG_QWORD max") << RegistryValue::fromQWord(0xFFFFFFFFFFFFFFFFull);
    // The length is given because the first byte is zero, where a plain C string would end. The
    // six bytes are 00 ff 10 20 61 62; the space also ends the hex escape, which would otherwise
    // swallow the letters a and b.
    QTest::newRow("REG_BINARY") << RegistryValue::fromBinary(QByteArray("\x00\xff\x10 ab", 6));
    QTest::newRow("REG_BINARY empty") << RegistryValue::fromBinary(QByteArray());
    // The empty string in the middle must not end or shorten the list, and the last entry is not
    // ASCII.
    QTest::newRow("REG_MULTI_SZ") << RegistryValue::fromMultiString(
        {u"a"_s, QString(), u"\u00e9"_s});
}

void TestRegistry::typedValuesSurviveReload()
{
    QFETCH(RegistryValue, value);
    auto &store = RegistryStore::instance();
    QVERIFY(store.writeValue(HKCU, u"Software\\Test"_s, u"v"_s, value));
    // The same value is also stored under the key's default name, to be read back by an empty name
    // below.
    QVERIFY(store.writeValue(HKCU, u"Software\\Test"_s, platform::kDefaultValueName, value));
    // Reading the file again makes the comparisons below test what was saved, not what was still
    // in memory.
    store.reload();
    const auto back = store.readValue(HKCU, u"Software\\Test"_s, u"v"_s);
    QVERIFY(back.has_value());
    // The type needs its own check: a REG_SZ and a REG_EXPAND_SZ can carry the same text.
    QCOMPARE(back->type, value.type);
    QVERIFY(*back == value);
    // Outer backslashes in a key path are ignored, and an empty name means the default value, so
    // this finds the second write.
    const auto def = store.readValue(HKCU, u"\\Software\\Test\\"_s, QString());
    QVERIFY(def && *def == value);
}

void TestRegistry::namesIgnoreCaseAndKeepIt()
{
    auto &store = RegistryStore::instance();
    QVERIFY(store.writeValue(HKCU, u"Software\\Maker\\Product"_s, u"ThemeIndex"_s,
                             RegistryValue::fromDWord(4)));
    // Other spelling, same key and value: the data changes from 4 to 7, while the names keep the
    // spelling of the first write. A store that compared case would list two keys below.
    QVERIFY(store.writeValue(HKCU, u"software\\MAKER\\product"_s, u"THEMEINDEX"_s,
                             RegistryValue::fromDWord(7)));
    store.reload();
    QCOMPARE(store.subKeyNames(HKCU, u"Software"_s), QStringList{u"Maker"_s});
    QCOMPARE(store.valueNames(HKCU, u"Software\\Maker\\Product"_s), QStringList{u"ThemeIndex"_s});
    QCOMPARE(store.readValue(HKCU, u"SOFTWARE\\maker\\Product"_s, u"themeindex"_s)->dword(), 7u);
}

void TestRegistry::enumerationOrderIsStable()
{
    auto &store = RegistryStore::instance();
    // Values are listed in the order they were first written, with the default value, the empty
    // name, taking its turn like the others.
    const QStringList values{u"Zeta"_s, u"alpha"_s, u"Mid"_s, QString()};
    for (const QString &name : values)
        store.writeValue(HKCU, u"K"_s, name, RegistryValue::fromString(name));
    for (const QString &key : {u"b"_s, u"C"_s, u"a"_s})
        store.createKey(HKCU, u"K\\"_s + key);
    // Rewriting a value keeps its place.
    store.writeValue(HKCU, u"K"_s, u"Zeta"_s, RegistryValue::fromDWord(1));
    // Keys are sorted without regard to case, not kept in order of creation: b, C, a comes back as
    // a, b, C. A case-sensitive sort would put C first.
    const QStringList keys{u"a"_s, u"b"_s, u"C"_s};
    QCOMPARE(store.valueNames(HKCU, u"K"_s), values);
    QCOMPARE(store.subKeyNames(HKCU, u"K"_s), keys);
    store.reload();
    QCOMPARE(store.valueNames(HKCU, u"K"_s), values);
    QCOMPARE(store.subKeyNames(HKCU, u"K"_s), keys);
    // The rewrite did take effect: Zeta has kept its first place but is now a DWORD.
    QCOMPARE(RegistryKey(HKCU, u"K"_s).valueType(u"Zeta"_s), RegistryType::DWord);
}

void TestRegistry::deleteKeyIsRecursive()
{
    auto &store = RegistryStore::instance();
    store.writeValue(HKCU, u"S\\P\\Layout\\VG"_s, u"x"_s, RegistryValue::fromDWord(1));
    store.writeValue(HKCU, u"S\\P"_s, u"y"_s, RegistryValue::fromDWord(1));
    store.writeValue(HKCU, u"S\\Q"_s, u"z"_s, RegistryValue::fromDWord(1));
    // One call in different case removes S\P with its own value and the keys below it; the sibling
    // S\Q must stay.
    QVERIFY(store.deleteKey(HKCU, u"s\\p"_s));
    store.reload();
    QVERIFY(!store.keyExists(HKCU, u"S\\P\\Layout"_s));
    QVERIFY(!store.keyExists(HKCU, u"S\\P"_s));
    QVERIFY(store.valueExists(HKCU, u"S\\Q"_s, u"z"_s));
    // A second deletion finds nothing and returns false. The empty path stands for the root
    // itself, which cannot be deleted.
    QVERIFY(!store.deleteKey(HKCU, u"S\\P"_s));
    QVERIFY(!store.deleteKey(HKCU, QString()));
}

void TestRegistry::deleteAndExistsOnMissingKeys()
{
    auto &store = RegistryStore::instance();
    QVERIFY(!store.keyExists(HKCU, u"Nope"_s));
    QVERIFY(!store.valueExists(HKCU, u"Nope"_s, u"v"_s));
    QVERIFY(!store.deleteValue(HKCU, u"Nope"_s, u"v"_s));
    QVERIFY(store.valueNames(HKCU, u"Nope"_s).isEmpty());
    // Without the third argument the key is only opened if it exists.
    QVERIFY(!RegistryKey(HKCU, u"Nope"_s).isOpen());
    // Reading never creates the key.
    QVERIFY(!store.keyExists(HKCU, u"Nope"_s));
    // Neither the lookups nor the deletion that found nothing caused a save.
    QVERIFY(!QFile::exists(m_file));
    // Passing true creates the key along with the missing parent on its path.
    RegistryKey created(HKCU, u"Nope\\Now"_s, true);
    QVERIFY(created.isOpen());
    QVERIFY(store.keyExists(HKCU, u"Nope"_s));
}

void TestRegistry::brokenFileIsKeptAsideAndStoreStartsEmpty()
{
    // The text stops inside an open object, so it does not parse as JSON at all.
    const QByteArray broken("{\"format\": \"zorvane-registry\", \"HKEY_CURRENT_USER\": {");
    QVERIFY(testsupport::writeFile(m_file, broken));
    auto &store = RegistryStore::instance();
    store.reload();
    QVERIFY(store.subKeyNames(HKCU, QString()).isEmpty());
    // The pattern leaves the end of the name open, since only the part before it is fixed.
    const QStringList aside = QDir(m_dir->path()).entryList({u"registry.json.broken-*"_s});
    QCOMPARE(aside.size(), 1);
    // The copy has to match byte for byte, so that settings can still be recovered from it by
    // hand.
    QCOMPARE(testsupport::readFile(m_dir->filePath(aside.first())), broken);
    // A broken file does not block later saves, unlike one that cannot be read or is no regular
    // file.
    QVERIFY(store.writeValue(HKCU, u"A"_s, u"v"_s, RegistryValue::fromDWord(2)));
    store.reload();
    QCOMPARE(store.readValue(HKCU, u"A"_s, u"v"_s)->dword(), 2u);
}

void TestRegistry::unreadableEntriesAreSkipped()
{
    // A hand-edited file: a DWORD out of range, a binary that is not base64, an unknown
    // type and a key without a name are dropped; the good values next to them stay.
    const QByteArray json = R"({"format": "zorvane-registry", "version": 1,
      "HKEY_CURRENT_USER": {"values": [], "keys": [{"name": "K",
        "values": [{"name": "big", "type": "REG_DWORD", "data": 5000000000},
                   {"name": "bin", "type": "REG_BINARY", "data": "!!"},
                   {"name": "odd", "type": "REG_WEIRD", "data": 1},
                   {"name": "ok", "type": "REG_SZ", "data": "fine"}],
        "keys": [{"values": []}, {"name": "Sub", "values": [], "keys": []}]}]}})";
    QVERIFY(testsupport::writeFile(m_file, json));
    auto &store = RegistryStore::instance();
    store.reload();
    // The number 5000000000 is above 4294967295, the largest DWORD. It is dropped rather than cut
    // to 32 bits, which would yield a wrong but plausible setting.
    QCOMPARE(store.valueNames(HKCU, u"K"_s), QStringList{u"ok"_s});
    QCOMPARE(store.subKeyNames(HKCU, u"K"_s), QStringList{u"Sub"_s});
}

void TestRegistry::batchWritesFileOnceAtEnd()
{
    auto &store = RegistryStore::instance();
    {
        // While a batch is open, writes change memory only; the save comes when the outermost
        // batch ends.
        RegistryStore::Batch batch;
        store.writeValue(HKCU, u"B"_s, u"one"_s, RegistryValue::fromDWord(1));
        {
            RegistryStore::Batch inner;
            store.writeValue(HKCU, u"B"_s, u"two"_s, RegistryValue::fromDWord(2));
        }
        // The inner batch has ended, but the outer one is still open, so there must be no file
        // yet.
        QVERIFY(!QFile::exists(m_file));
    }
    QVERIFY(QFile::exists(m_file));
    // The settings are private to their owner: neither group nor others may have the read bit.
    QCOMPARE(QFile::permissions(m_file) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    store.reload();
    QCOMPARE(store.valueNames(HKCU, u"B"_s), (QStringList{u"one"_s, u"two"_s}));
}

void TestRegistry::concurrentWritersLoseNothing()
{
    auto &store = RegistryStore::instance();
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back(QThread::create([t, &store] {
            for (int i = 0; i < 25; ++i) {
                store.writeValue(HKCU, u"T\\%1"_s.arg(t), u"v%1"_s.arg(i),
                                 RegistryValue::fromDWord(quint32(i)));
                // The results are not used. The reads are there to overlap with writes from the
                // other threads, including to the key T\0 that thread 0 is filling.
                store.readValue(HKCU, u"T\\0"_s, u"v0"_s);
                store.subKeyNames(HKCU, u"T"_s);
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    // The count is taken from the file: four keys with 25 values each, 100 separate saves in
    // total.
    store.reload();
    for (int t = 0; t < 4; ++t)
        QCOMPARE(store.valueNames(HKCU, u"T\\%1"_s.arg(t)).size(), 25);
}

// Two program instances writing at once: each save re-reads the file under a lock and
// writes only its own changes, so no value of either is lost.
void TestRegistry::twoProcessesWritingLoseNothing()
{
    std::vector<std::unique_ptr<QProcess>> children;
    // Both children are started before either is waited for, so that their saves overlap.
    for (const QString &prefix : {u"a"_s, u"b"_s})
        children.emplace_back(startChild({u"--write"_s, m_file, prefix, u"300"_s}));
    for (auto &child : children) {
        // The wait is long because each child makes 300 saves and has to share the lock with the
        // other.
        QVERIFY(child->waitForFinished(300000));
        QCOMPARE(child->exitStatus(), QProcess::NormalExit);
        QCOMPARE(child->exitCode(), 0);
    }
    auto &store = RegistryStore::instance();
    store.reload();
    const QStringList names = store.valueNames(HKCU, u"Shared"_s);
    // Two prefixes with 300 names each make 600; a save that wrote its own stale copy would leave
    // fewer.
    QCOMPARE(names.size(), 600);
    QCOMPARE(store.readValue(HKCU, u"Shared"_s, u"b299"_s)->dword(), 299u);
}

void TestRegistry::saveKeepsWhatOthersWroteAndDeletesOnlyOwnDeletions()
{
    auto &store = RegistryStore::instance();
    store.writeValue(HKCU, u"K"_s, u"mine"_s, RegistryValue::fromDWord(1));
    store.writeValue(HKCU, u"K"_s, u"doomed"_s, RegistryValue::fromDWord(2));
    store.writeValue(HKCU, u"Gone"_s, u"x"_s, RegistryValue::fromDWord(3));
    // Another instance writes while this one holds its copy in memory.
    std::unique_ptr<QProcess> other(startChild({u"--write"_s, m_file, u"o"_s, u"3"_s}));
    QVERIFY(other->waitForFinished(60000));
    QCOMPARE(other->exitCode(), 0);
    {
        // The batch puts one change and two deletions into a single save, made from a memory copy
        // that has never seen the child's values. Writing that copy as it stands would lose them,
        // and so would treating keys absent from memory as deleted.
        RegistryStore::Batch batch;
        store.writeValue(HKCU, u"K"_s, u"mine"_s, RegistryValue::fromDWord(10));
        QVERIFY(store.deleteValue(HKCU, u"K"_s, u"doomed"_s));
        QVERIFY(store.deleteKey(HKCU, u"Gone"_s));
    }
    QVERIFY(store.lastSaveOk());
    // Seen at once, without a reload, and in the file.
    QCOMPARE(store.valueNames(HKCU, u"Shared"_s).size(), 3);
    store.reload();
    QCOMPARE(store.valueNames(HKCU, u"Shared"_s), (QStringList{u"o0"_s, u"o1"_s, u"o2"_s}));
    QCOMPARE(store.readValue(HKCU, u"K"_s, u"mine"_s)->dword(), 10u);
    QVERIFY(!store.valueExists(HKCU, u"K"_s, u"doomed"_s));
    QVERIFY(!store.keyExists(HKCU, u"Gone"_s));
}

// Another writer that takes the file's lock again as soon as it lets it go (a program
// saving after every value) leaves it free for a moment only: a save still gets in within
// its wait instead of giving up with its settings unsaved.
void TestRegistry::saveWaitsOutABusyWriter()
{
    std::atomic<bool> stop = false;
    std::atomic<bool> holding = false;
    std::unique_ptr<QThread> busy(QThread::create([this, &stop, &holding] {
        QDeadlineTimer cap(30000);
        while (!stop && !cap.hasExpired()) {
            // The thread uses the same lock file name as the store, or the two would not compete
            // at all.
            QLockFile lock(m_file + u".lock"_s);
            if (!lock.tryLock(0))
                continue;
            // Set only once the lock is held, so the save below starts against a writer that is
            // already busy.
            holding = true;
            // The lock is held for 100 ms and free for about 1 ms, so a save that looks only now
            // and then would miss most gaps.
            QThread::msleep(100);
            lock.unlock();
            QThread::msleep(1);
        }
    }));
    busy->start();
    while (!holding)
        QThread::msleep(1);
    auto &store = RegistryStore::instance();
    store.writeValue(HKCU, u"Busy"_s, u"v"_s, RegistryValue::fromDWord(7));
    // The result is only noted here and checked after the thread has ended. A failing check
    // returns from the function, which would destroy a running thread along with the flags it
    // still uses.
    const bool saved = store.lastSaveOk();
    stop = true;
    QVERIFY(busy->wait(60000));
    QVERIFY(saved);
    store.reload();
    QCOMPARE(store.readValue(HKCU, u"Busy"_s, u"v"_s)->dword(), 7u);
}

// A settings file this user cannot read (permissions) must never be replaced by
// defaults: the save is refused and the file stays as it was.
void TestRegistry::unreadableFileIsNeverOverwritten()
{
    const QByteArray original =
        R"({"format": "zorvane-registry", "version": 1, "HKEY_CURRENT_USER": {"values": [],
        "keys": [{"name": "Kept", "values": [{"name": "v", "type": "REG_SZ", "data": "x"}]}]}})";
    QVERIFY(testsupport::writeFile(m_file, original));
    // Writable but not readable: a plain rewrite from memory would go through.
    QVERIFY(QFile::setPermissions(m_file, QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                              QFileDevice::WriteGroup | QFileDevice::WriteOther));
    // The folder stays open to the child, as a config folder is.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    // root reads any file: the child then runs as nobody, for whom the file is closed.
    const QString runAs = ::geteuid() == 0 ? u"65534"_s : QString();
    if (!runAs.isEmpty())
        QVERIFY2(!QStandardPaths::findExecutable(u"setpriv"_s).isEmpty(),
                 "setpriv is missing (Debian package util-linux)");
    std::unique_ptr<QProcess> child(startChild({u"--write-one"_s, m_file}, runAs));
    QVERIFY(child->waitForFinished(60000));
    QCOMPARE(child->exitStatus(), QProcess::NormalExit);
    // Code 0 says the save was refused; 3 would mean that the child had replaced the file.
    QCOMPARE(child->exitCode(), 0);
    // Read permission has to come back first, as without root this process could not read the file
    // either.
    QVERIFY(QFile::setPermissions(m_file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(testsupport::readFile(m_file), original);
}

void TestRegistry::unreadableEntriesAreCopiedAsideBeforeASaveDropsThem()
{
    const QByteArray json = R"({"format": "zorvane-registry", "version": 1,
      "HKEY_CURRENT_USER": {"values": [], "keys": [{"name": "K",
        "values": [{"name": "big", "type": "REG_DWORD", "data": 5000000000},
                   {"name": "ok", "type": "REG_SZ", "data": "fine"}], "keys": []}]}})";
    QVERIFY(testsupport::writeFile(m_file, json));
    auto &store = RegistryStore::instance();
    store.reload();
    // Loading alone leaves the folder as it is: the entry that cannot be read is still in the
    // file, so nothing is lost yet.
    QVERIFY(QDir(m_dir->path()).entryList({u"registry.json.broken-*"_s}).isEmpty());
    QVERIFY(store.writeValue(HKCU, u"K"_s, u"new"_s, RegistryValue::fromDWord(1)));
    const QStringList aside = QDir(m_dir->path()).entryList({u"registry.json.broken-*"_s});
    QCOMPARE(aside.size(), 1);
    // The copy holds the complete former file, including the oversized number that the save has
    // just dropped.
    QCOMPARE(testsupport::readFile(m_dir->filePath(aside.first())), json);
    store.reload();
    QCOMPARE(store.valueNames(HKCU, u"K"_s), (QStringList{u"ok"_s, u"new"_s}));
    // The next save drops nothing more: no second copy.
    QVERIFY(store.writeValue(HKCU, u"K"_s, u"more"_s, RegistryValue::fromDWord(2)));
    QCOMPARE(QDir(m_dir->path()).entryList({u"registry.json.broken-*"_s}).size(), 1);
}

// The kind selects what is put at the path; the reason is text that the reported problem must
// contain. The link shows that the check looks at the target, since the link itself leads to a
// device.
void TestRegistry::oddFilesAreNotReadNorWrittenOver_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a FIFO") << u"fifo"_s << u"not a regular file"_s;
    QTest::newRow("a link to /dev/zero") << u"zero"_s << u"not a regular file"_s;
    QTest::newRow("a folder") << u"folder"_s << u"it is a folder"_s;
    QTest::newRow("a settings file far too large") << u"large"_s << u"larger than 16 MB"_s;
}

// What stands at the settings file's place and is no settings file a program could read
// at once (a FIFO that nobody writes, an endless device, a folder, a huge file) leaves the
// store empty with the reason in words, and stays as it is when settings are saved.
void TestRegistry::oddFilesAreNotReadNorWrittenOver()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Kept for the comparison at the end and filled only for the large file.
    QByteArray large;
    if (kind == u"fifo"_s) {
        QCOMPARE(::mkfifo(QFile::encodeName(m_file).constData(), 0600), 0);
    } else if (kind == u"zero"_s) {
        QVERIFY(QFile::link(u"/dev/zero"_s, m_file));
    } else if (kind == u"folder"_s) {
        QVERIFY(QDir().mkpath(m_file));
    } else {
        // Valid settings, made large by one long value.
        large = R"({"format": "zorvane-registry", "version": 1, "HKEY_CURRENT_USER": {"values": [
            {"name": "v", "type": "REG_SZ", "data": ")" +
                QByteArray(16 * 1024 * 1024, 'x') + R"("}], "keys": []}})";
        QVERIFY(testsupport::writeFile(m_file, large));
    }
    // lstat looks at the link itself rather than its target. The mode includes the kind of file,
    // and the inode number changes if a save puts a new file in its place.
    const auto before = [this] {
        struct stat st {
        };
        ::lstat(QFile::encodeName(m_file).constData(), &st);
        return std::pair{st.st_mode, st.st_ino};
    }();

    auto &store = RegistryStore::instance();
    store.reload(); // returns: the FIFO is not waited on, the device not read to its end
    const QString problem = store.loadProblem();
    QVERIFY2(problem.contains(reason), qPrintable(problem));
    QVERIFY2(problem.contains(u"default settings"_s), qPrintable(problem));
    QVERIFY(store.subKeyNames(HKCU, QString()).isEmpty());
    // The large file has its value v directly in the root key, so finding it would mean that the
    // file had been read after all.
    QVERIFY(!store.valueExists(HKCU, QString(), u"v"_s));

    // Defaults go on in memory; the file is not replaced by them.
    store.writeValue(HKCU, u"Options"_s, u"n"_s, RegistryValue::fromDWord(1));
    QVERIFY(!store.lastSaveOk());
    QCOMPARE(store.readValue(HKCU, u"Options"_s, u"n"_s)->dword(), 1u);
    const auto after = [this] {
        struct stat st {
        };
        ::lstat(QFile::encodeName(m_file).constData(), &st);
        return std::pair{st.st_mode, st.st_ino};
    }();
    QCOMPARE(after, before);
    if (kind == u"zero"_s)
        QCOMPARE(QFile::symLinkTarget(m_file), u"/dev/zero"_s);
    // Mode and inode would not reveal a file rewritten in place, so the content is compared too.
    if (kind == u"large"_s)
        QVERIFY(testsupport::readFile(m_file) == large);
    // These are left alone entirely: no copy is put aside, as happens with a file that does not
    // parse.
    QVERIFY(QDir(m_dir->path()).entryList({u"registry.json.broken-*"_s}).isEmpty());

    // Once a settings file is back, it is read as ever.
    if (kind == u"folder"_s)
        QVERIFY(QDir(m_file).removeRecursively());
    else
        QVERIFY(QFile::remove(m_file));
    store.reload();
    // With nothing at the path, loading reports no problem: a missing file is a normal start, and
    // the earlier message is cleared.
    QVERIFY(store.loadProblem().isEmpty());
}

int main(int argc, char *argv[])
{
    // The application object comes first because startChild() asks it for the program's path.
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // This must come before the test runner, which would reject these options as unknown. The
    // prefix matches both child modes, and runChild() tells them apart.
    if (args.size() > 1 && args.at(1).startsWith(u"--write"_s))
        return runChild(args);
    TestRegistry test;
    // The exit code is 0 only if no test failed.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_registry.moc"
