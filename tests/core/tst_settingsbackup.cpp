// The settings backup in the registry editor's text format, and its restore
// into an empty store: value for value and type for type.

#include "core/uSettingsBackup.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace platform;

namespace {

// The literal headers in linesFollowTheFormat spell this path out, so both must change together.
const QString kKey = QStringLiteral("Software\\ZorvaneTest\\Backup");

RegistryStore &store()
{
    return RegistryStore::instance();
}

// Stores thirteen values, of which two, Multi and Big, have no form in the backup; the round trip
// counts on the other eleven. A failed QVERIFY in the lambda leaves only the lambda.
void fill()
{
    auto put = [](const QString &key, const QString &name, const RegistryValue &v) {
        QVERIFY(store().writeValue(RegistryRoot::CurrentUser, key, name, v));
    };
    put(kKey, QStringLiteral("Plain"), RegistryValue::fromString(QStringLiteral("Abba")));
    put(kKey, QStringLiteral("DBPath"),
        RegistryValue::fromString(QStringLiteral("C:\\Music\\My \"best\".db")));
    // A line break can't stand inside a quoted line, so this text goes to the file as hex(1).
    put(kKey, QStringLiteral("RecentDBs"),
        RegistryValue::fromString(QStringLiteral("/a.db\r\n/b.db")));
    put(kKey, QStringLiteral("Expand"),
        RegistryValue::fromExpandString(QStringLiteral("%HOME%\\x")));
    put(kKey, QStringLiteral("Count"), RegistryValue::fromDWord(42));
    put(kKey, QStringLiteral("Minus"), RegistryValue::fromDWord(0xFFFFFFFFu));
    put(kKey, QStringLiteral("Empty"), RegistryValue::fromBinary({}));
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    put(kKey, QStringLiteral("Blob"), RegistryValue::fromBinary(QByteArray("\x00\x01\xfe\xff", 4)));
    put(kKey, QStringLiteral("Back\\slash"), RegistryValue::fromString(QStringLiteral("x")));
    put(kKey, kDefaultValueName, RegistryValue::fromString(QStringLiteral("default")));
    put(kKey, QStringLiteral("Multi"),
        RegistryValue::fromMultiString({QStringLiteral("a"), QStringLiteral("b")}));
    put(kKey, QStringLiteral("Big"), RegistryValue::fromQWord(1ull << 40));
    // Creates Layout on the way without values of its own, so a key that only leads to another is
    // covered too.
    put(kKey + QStringLiteral("\\Layout\\VG"), QStringLiteral("Width"),
        RegistryValue::fromDWord(300));
    QVERIFY(store().createKey(RegistryRoot::CurrentUser, kKey + QStringLiteral("\\NoValues")));
}

} // namespace

class TestSettingsBackup : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;

private Q_SLOTS:
    // QTest calls this before each test and data row, and roundTripsThroughRestore calls it by
    // hand. The counter gives a file name not used before in this run, which makes the store start
    // empty.
    void init()
    {
        static int n = 0;
        store().setFilePath(dir.filePath(QStringLiteral("registry%1.json").arg(++n)));
    }

    void hexOfText();
    void linesFollowTheFormat();
    void fileIsUtf16WithHeader();
    void roundTripsThroughRestore();
    void refusesOtherFiles_data();
    void refusesOtherFiles();
    void missingKeyWritesNothing();
};

// Text becomes UTF-16 with the low byte first and a closing zero unit: A is U+0041, giving 41,00
// and then 00,00. Empty text is the terminator alone, and the prefix is put in front unchanged.
void TestSettingsBackup::hexOfText()
{
    QCOMPARE(RegHexValue(QStringLiteral("hex(1):"), QStringLiteral("A")),
             QStringLiteral("hex(1):41,00,00,00"));
    QCOMPARE(RegHexValue(QStringLiteral("hex(2):"), QString()), QStringLiteral("hex(2):00,00"));
    QCOMPARE(RegHexValue(QString(), QStringLiteral("\u20ac")), QStringLiteral("ac,20,00,00"));
}

void TestSettingsBackup::linesFollowTheFormat()
{
    fill();
    const QStringList lines = BuildSettingsBackup(kKey);
    QCOMPARE(lines.value(0), QStringLiteral("Windows Registry Editor Version 5.00"));
    QCOMPARE(lines.value(1), QString());
    QCOMPARE(lines.value(2), QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup]"));
    // Each line is looked up by itself, so the order here doesn't matter. DWORDs are eight hex
    // digits: 42 is 2a and 300 is 12c. Backslashes and quotes get a backslash in front, in value
    // names as well as in text.
    const QStringList expected{
        QStringLiteral("\"Plain\"=\"Abba\""),
        QStringLiteral("\"DBPath\"=\"C:\\\\Music\\\\My \\\"best\\\".db\""),
        QStringLiteral("\"RecentDBs\"=hex(1):2f,00,61,00,2e,00,64,00,62,00,0d,00,0a,00,2f,00,62,00,"
                       "2e,00,64,00,62,00,00,00"),
        QStringLiteral("\"Count\"=dword:0000002a"),
        QStringLiteral("\"Minus\"=dword:ffffffff"),
        QStringLiteral("\"Empty\"=hex:"),
        QStringLiteral("\"Blob\"=hex:00,01,fe,ff"),
        QStringLiteral("\"Back\\\\slash\"=\"x\""),
        QStringLiteral("@=\"default\""),
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup\\NoValues]"),
        QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup\\Layout\\VG]"),
        QStringLiteral("\"Width\"=dword:0000012c"),
    };
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line));
    // Multi-strings and 64-bit numbers have no line.
    for (const QString &line : lines)
        QVERIFY2(!line.startsWith(QStringLiteral("\"Multi\"")) &&
                     !line.startsWith(QStringLiteral("\"Big\"")),
                 qPrintable(line));
    // Sub-keys come after their parent's values, depth first.
    QVERIFY(lines.indexOf(QStringLiteral("@=\"default\"")) <
            lines.indexOf(
                QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup\\Layout]")));
    // Layout has no values, so just one line lies between its header and that of VG.
    QVERIFY(lines.indexOf(
                QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup\\Layout]")) +
                2 ==
            lines.indexOf(
                QStringLiteral("[HKEY_CURRENT_USER\\Software\\ZorvaneTest\\Backup\\Layout\\VG]")));
}

void TestSettingsBackup::fileIsUtf16WithHeader()
{
    fill();
    const QString file = dir.filePath(QStringLiteral("ZRV_Settings.reg"));
    QString error;
    QVERIFY2(WriteSettingsBackup(file, kKey, &error), qPrintable(error));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Two bytes of byte-order mark and three UTF-16 units make 8; the length is explicit because
    // of the zero bytes.
    QVERIFY(bytes.startsWith(QByteArray("\xFF\xFEW\0i\0n\0", 8)));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QVERIFY(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[")));
    QVERIFY(text.endsWith(QStringLiteral("\r\n")));
    // Matches a line feed with anything but a carriage return before it, so a bare one is found.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
}

void TestSettingsBackup::roundTripsThroughRestore()
{
    fill();
    const QString file = dir.filePath(QStringLiteral("backup.reg"));
    QVERIFY(WriteSettingsBackup(file, kKey));
    // Everything the file carries, read from the filled store.
    struct Kept {
        QString key, name;
        RegistryValue value;
    };
    // The values are copied out now because init later points the singleton at another file.
    QList<Kept> kept;
    // A std::function, since the lambda calls itself for sub-keys and must capture its own name.
    std::function<void(const QString &)> collect = [&](const QString &key) {
        const RegistryKey k(RegistryRoot::CurrentUser, key);
        for (const QString &name : k.valueNames()) {
            const RegistryValue v = *k.value(name);
            if (v.type != RegistryType::MultiString && v.type != RegistryType::QWord)
                kept.append({key, name, v});
        }
        for (const QString &sub : k.subKeyNames())
            collect(key + QLatin1Char('\\') + sub);
    };
    collect(kKey);
    // Thirteen stored less Multi and Big. The fixed number also keeps an empty list from passing
    // the loop below unnoticed.
    QCOMPARE(kept.size(), 11);

    // Only the store's file changes; backup.reg stays in dir to be restored.
    init(); // an empty store
    QVERIFY(!store().keyExists(RegistryRoot::CurrentUser, kKey));
    QString error;
    QVERIFY2(RestoreSettingsBackup(file, &error), qPrintable(error));
    for (const Kept &k : std::as_const(kept)) {
        const auto value = store().readValue(RegistryRoot::CurrentUser, k.key, k.name);
        QVERIFY2(value.has_value(), qPrintable(k.key + u'/' + k.name));
        QCOMPARE(int(value->type), int(k.value.type));
        QVERIFY2(*value == k.value, qPrintable(k.name));
    }
    // A key without values has no entry in kept, so it is checked by itself.
    QVERIFY(store().keyExists(RegistryRoot::CurrentUser, kKey + QStringLiteral("\\NoValues")));
    // And the restored store gives the same file again.
    const QString again = dir.filePath(QStringLiteral("again.reg"));
    // Multi and Big are missing from the restored store, but they had no lines, so the bytes can
    // still match in full.
    QVERIFY(WriteSettingsBackup(again, kKey));
    QFile a(file), b(again);
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    QCOMPARE(b.readAll(), a.readAll());
}

// The first row is 8-bit text without the mark. The other two are proper UTF-16 and fail only on
// the hex digits zz or on a root other than the current user.
void TestSettingsBackup::refusesOtherFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no byte-order mark") << QByteArray("Windows Registry Editor Version 5.00\r\n");
    const QString bad = QStringLiteral(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n\"A\"=hex:zz\r\n");
    QTest::newRow("bad hex") << QByteArray("\xFF\xFE") +
                                    QByteArray(reinterpret_cast<const char *>(bad.utf16()),
                                               bad.size() * 2);
    const QString other =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\X]\r\n");
    QTest::newRow("other root") << QByteArray("\xFF\xFE") +
                                       QByteArray(reinterpret_cast<const char *>(other.utf16()),
                                                  other.size() * 2);
}

void TestSettingsBackup::refusesOtherFiles()
{
    QFETCH(QByteArray, bytes);
    const QString file = dir.filePath(QStringLiteral("bad.reg"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QString error;
    QVERIFY(!RestoreSettingsBackup(file, &error));
    QVERIFY(!error.isEmpty());
    // In the bad hex row the header for X comes before the faulty value, so a restore that wrote
    // while parsing would leave the key behind. In the other root row this shows that X isn't
    // moved to the current user.
    QVERIFY(!store().keyExists(RegistryRoot::CurrentUser, QStringLiteral("X")));
}

// A missing key is an error with this exact text, and no file is left, not even one holding just
// the header.
void TestSettingsBackup::missingKeyWritesNothing()
{
    const QString file = dir.filePath(QStringLiteral("none.reg"));
    QString error;
    QVERIFY(!WriteSettingsBackup(file, QStringLiteral("Software\\Nobody"), &error));
    QCOMPARE(error, QStringLiteral("No settings found in registry."));
    QVERIFY(!QFile::exists(file));
}

QTEST_GUILESS_MAIN(TestSettingsBackup)
#include "tst_settingsbackup.moc"
