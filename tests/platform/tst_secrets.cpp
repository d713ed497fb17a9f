/*
 * Seals and opens byte strings through platform::secrets, with the master key held in a file below
 * a temporary folder. init() runs before each test row: it makes a new folder, switches the Secret
 * Service off and points the key path into that folder, so no row starts with the key file of
 * another. The tests then seal a text and open it again, after damaging the blob, changing the key
 * path or redirecting the session bus. These settings belong to the whole process, so a test that
 * changes more than init() sets has to put it back itself. The last test asks a private bus
 * whether the service can be found there.
 */
#include "platform/secrets/Secrets.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
namespace secrets = platform::secrets;

class TestSecrets : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();
    void roundTrip_data();
    void roundTrip();
    void keyFileIsPrivateAndKeptAcrossRuns();
    void damagedBlobsDoNotOpen_data();
    void damagedBlobsDoNotOpen();
    void anotherUsersKeyDoesNotOpen();
    void unreachableSessionBusFallsBackToKeyFile();
    void secretServiceStartedOnDemandIsFound_data();
    void secretServiceStartedOnDemandIsFound();

private:
    // Replaced before each row, which deletes the previous folder together with any key file in
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSecrets::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    secrets::setSecretServiceEnabled(false);
    // The cfg folder does not exist yet, so sealing has to create both the folder and the file;
    // keyFileIsPrivateAndKeptAcrossRuns relies on that.
    secrets::setMasterKeyFilePath(m_dir->filePath(u"cfg/secrets.key"_s));
}

void TestSecrets::cleanupTestCase()
{
    secrets::setMasterKeyFilePath(QString());
}

void TestSecrets::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("password") << QByteArray("s3cr3t-Passw0rd");
    // The length is given because the constructor would otherwise stop at the first NUL and keep
    // just the "p".
    QTest::newRow("utf-16 with nul") << QByteArray("p\0w\0\xe9\0", 6);
    QTest::newRow("long") << QByteArray(5000, 'x');
}

void TestSecrets::roundTrip()
{
    QFETCH(QByteArray, plain);
    const QByteArray blob = secrets::protectData(plain);
    // Holds for the empty row too: sealing nothing still gives a blob, which opens to an empty
    // text and not to a failure.
    QVERIFY(!blob.isEmpty());
    // The empty text is left out because contains() is true for an empty array, and a text of very
    // few bytes could turn up in sealed data by chance.
    if (plain.size() >= 4)
        QVERIFY(!blob.contains(plain));
    // A fresh nonce each time: sealing the same text twice gives different blobs.
    QVERIFY(secrets::protectData(plain) != blob);
    const auto back = secrets::unprotectData(blob);
    QVERIFY(back.has_value());
    QCOMPARE(*back, plain);
}

void TestSecrets::keyFileIsPrivateAndKeptAcrossRuns()
{
    const QByteArray blob = secrets::protectData("hello");
    const QString keyFile = m_dir->filePath(u"cfg/secrets.key"_s);
    QVERIFY(QFile::exists(keyFile));
    // Masks out owner read and write, which Qt reports both as Owner and as User flags. Any bit
    // left over, such as group read or an execute bit, fails the test.
    QCOMPARE(QFile::permissions(keyFile) &
                 ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    // A new run (keys forgotten) reads the same key from the file.
    secrets::setMasterKeyFilePath(keyFile);
    // A failed opening becomes an empty array here, so it shows up as a plain mismatch with
    // "hello".
    QCOMPARE(secrets::unprotectData(blob).value_or(QByteArray()), QByteArray("hello"));
}

void TestSecrets::damagedBlobsDoNotOpen_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("flipped cipher byte") << 0;
    QTest::newRow("flipped tag byte") << 1;
    QTest::newRow("flipped header byte") << 2;
    QTest::newRow("truncated") << 3;
    QTest::newRow("garbage") << 4;
    QTest::newRow("empty") << 5;
}

void TestSecrets::damagedBlobsDoNotOpen()
{
    QFETCH(int, damage);
    QByteArray blob = secrets::protectData("proxy password");
    switch (damage) {
    case 0:
        // XOR changes the byte whatever it held. Writing a fixed value could by chance leave the
        // blob intact, and the row would then fail wrongly.
        blob[20] = char(blob[20] ^ 1);
        break;
    case 1:
        blob[blob.size() - 1] = char(blob[blob.size() - 1] ^ 0x80);
        break;
    case 2:
        blob[4] = char(blob[4] ^ 2);
        break;
    case 3:
        blob.chop(17);
        break;
    case 4:
        // 31 counts the four letters, the byte 1 and the 26 characters after it.
        blob = QByteArray("ZRVS\x01 not a sealed value at all", 31);
        break;
    default:
        blob.clear();
        break;
    }
    QVERIFY(!secrets::unprotectData(blob).has_value());
}

void TestSecrets::anotherUsersKeyDoesNotOpen()
{
    const QByteArray blob = secrets::protectData("mine");
    // The blob was sealed with the key below cfg; the new path names a file that does not exist,
    // so that key is out of reach.
    secrets::setMasterKeyFilePath(m_dir->filePath(u"other/secrets.key"_s));
    QVERIFY(!secrets::unprotectData(blob).has_value());
}

void TestSecrets::unreachableSessionBusFallsBackToKeyFile()
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Names a socket that does not exist, so connecting to the session bus fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            "unix:path=" + QFile::encodeName(m_dir->filePath(u"no-bus"_s)));
    secrets::setSecretServiceEnabled(true);
    const QByteArray blob = secrets::protectData("via file");
    secrets::setSecretServiceEnabled(false);
    // Restored before the checks below, since a failing check returns from the function and would
    // leave later tests with the dead address. A null value means the variable was not set at all,
    // which differs from being set but empty.
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    QVERIFY(QFile::exists(m_dir->filePath(u"cfg/secrets.key"_s)));
    // The service is off again by now, so the blob opens from the key file alone.
    QCOMPARE(secrets::unprotectData(blob).value_or(QByteArray()), QByteArray("via file"));
}

void TestSecrets::secretServiceStartedOnDemandIsFound_data()
{
    QTest::addColumn<bool>("activatable");
    QTest::newRow("service file on the bus") << true;
    QTest::newRow("no such service") << false;
}

// A keyring is often not running when the program starts: the bus starts it on the first
// call. A private bus whose service folder names the Secret Service (never started here)
// stands in for such a desktop.
void TestSecrets::secretServiceStartedOnDemandIsFound()
{
    QFETCH(bool, activatable);
    const QString services = m_dir->filePath(u"services"_s);
    QVERIFY(QDir().mkpath(services));
    // Without this file the folder stays empty, and the bus has no service of that name to start.
    if (activatable) {
        QVERIFY(testsupport::writeFile(services + u"/org.freedesktop.secrets.service"_s,
                                       "[D-BUS Service]\nName=org.freedesktop.secrets\n"
                                       "Exec=/bin/false\n"));
    }
    testsupport::PrivateSessionBus bus(services);
    QVERIFY2(!bus.address().isEmpty(), qPrintable(bus.error()));
    const QString name = u"secrets-test-%1"_s.arg(activatable);
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), name);
        QVERIFY(connection.isConnected());
        // In the first row no process owns the name, yet it must count as found because the bus
        // could start it.
        QCOMPARE(secrets::secretServiceOnBus(connection), activatable);
    }
    // Comes after the inner block because a bus connection stays open as long as a QDBusConnection
    // object still refers to it.
    QDBusConnection::disconnectFromBus(name);
}

QTEST_GUILESS_MAIN(TestSecrets)
#include "tst_secrets.moc"
