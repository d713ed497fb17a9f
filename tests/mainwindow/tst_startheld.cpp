// The program's start on a last catalogue that another program keeps locked, even against
// readers: the main window starts without it and says in words that another program is
// using it; the setting keeps naming it, so the start after the other program has let go
// opens it again.

#include "StartupFixture.h"
#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "platform/registry/Registry.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"Start Held Co"_s;
const QString kProduct = u"Start Held Test"_s;
const QString kSettingsKey = u"Software\\"_s + kCompany + u"\\"_s + kProduct;

} // namespace

class TestStartHeld : public QObject
{
    Q_OBJECT

private:
    startfix::Installation m_install{kCompany, kProduct};

private Q_SLOTS:
    void initTestCase() { m_install.prepare(); }
    void cleanupTestCase() { RegistryDeleteKey(HKEY_CURRENT_USER, kSettingsKey); }

    void heldLastCatalogueIsKept()
    {
        ZRV_REQUIRE_TOOL(u"sqlite3"_s);
        const QString path = m_install.filePath(u"held.zrv"_s);
        {
            TDataModuleMain maker;
            maker.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
            QVERIFY(maker.ConnectToDB(path));
            maker.ExecSQL(u"INSERT INTO Releases2 (Artist, ReleaseName) VALUES ('A', 'T')"_s);
        }
        RegistryDeleteKey(HKEY_CURRENT_USER, kSettingsKey);
        RegistryWriteString(HKEY_CURRENT_USER, kSettingsKey, u"DBPath"_s, path);
        {
            testsupport::CatalogueLockHolder holder;
            QString why;
            QVERIFY2(holder.hold(path, testsupport::CatalogueLockHolder::Everyone, &why),
                     qPrintable(why));
            startfix::Run run(m_install.config());
            QVERIFY(run.startup.InitUnits());
            run.startup.RunProgramBlock();
            QVERIFY(ApplicationMainForm());
            QVERIFY(!run.startup.Context().DataModuleMain->IsConnected());
            QStringList messages;
            for (const QString &line : std::as_const(startfix::Run::warnings()))
                if (line.contains(QDir::toNativeSeparators(path)))
                    messages << line;
            QCOMPARE(messages.size(), 1);
            QVERIFY2(messages.first().contains(u"is in use by another program"_s),
                     qPrintable(messages.first()));
            QVERIFY2(!messages.first().contains(u"not a Zorvane database"_s),
                     qPrintable(messages.first()));
            QVERIFY2(!messages.first().contains(u"database is locked"_s),
                     qPrintable(messages.first()));
            // Still the catalogue to open, now and after the end.
            QCOMPARE(DBPath, path);
            run.startup.Shutdown();
        }
        QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kSettingsKey, u"DBPath"_s, u"?"_s), path);

        // The other program has let go: the next start opens it.
        {
            startfix::Run run(m_install.config());
            QVERIFY(run.startup.InitUnits());
            run.startup.RunProgramBlock();
            QVERIFY(ApplicationMainForm());
            QVERIFY(run.startup.Context().DataModuleMain->IsConnected());
            QCOMPARE(run.startup.Context().DataModuleMain->DatabasePath(), path);
            run.startup.Shutdown();
        }
    }

    // A settings file that is no file (a FIFO, a link to an endless device) does not hold
    // the start: the program runs on its defaults, says why once its window shows, and
    // leaves the file as it was.
    void settingsItCannotReadAreToldAndKept_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::newRow("FIFO") << true;
        QTest::newRow("link to an endless device") << false;
    }
    void settingsItCannotReadAreToldAndKept()
    {
        QFETCH(bool, fifo);
        platform::RegistryStore &store = platform::RegistryStore::instance();
        const QString usual = store.filePath();
        const QString file = m_install.filePath(fifo ? u"fifo.json"_s : u"zero.json"_s);
        QFile::remove(file);
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(u"/dev/zero"_s, file));
        const auto back = qScopeGuard([&] { store.setFilePath(usual); });
        store.setFilePath(file);
        {
            startfix::Run run(m_install.config());
            QVERIFY(run.startup.InitUnits());
            run.startup.RunProgramBlock();
            QWidget *form = ApplicationMainForm();
            QVERIFY(form);
            form->show();
            const auto told = [] {
                for (const QString &line : std::as_const(startfix::Run::warnings()))
                    if (line.contains(u"cannot be read"_s) && !line.startsWith(u"[Registry]"_s))
                        return true;
                return false;
            };
            QTRY_VERIFY2(told(), qPrintable(startfix::Run::warnings().join(u'\n')));
            run.startup.Shutdown();
        }
        struct stat st {
        };
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
    }
};

QTEST_MAIN(TestStartHeld)
#include "tst_startheld.moc"
