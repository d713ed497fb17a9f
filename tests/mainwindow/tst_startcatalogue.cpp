// The program's start on a last catalogue that cannot be opened (a column dropped, pages
// damaged, another program's file that looks like a catalogue): the main window is made
// as the program makes it and starts without the catalogue, the user is told why, the next
// start does not open the file again, and the file is left exactly as it was.

#include "StartupFixture.h"
#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uRegistry.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

const QString kCompany = u"Start Catalogue Co"_s;
const QString kProduct = u"Start Catalogue Test"_s;
const QString kSettingsKey = u"Software\\"_s + kCompany + u"\\"_s + kProduct;

// A catalogue as the program leaves one: made, opened, filled and closed.
void makeCatalogue(const QString &path, int releases)
{
    {
        TDataModuleMain maker;
        maker.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    }
    TDataModuleMain dm;
    QVERIFY(dm.ConnectToDB(path));
    for (int i = 0; i < releases; ++i)
        dm.ExecSQL(u"INSERT INTO Releases2 (Artist, ReleaseName, Comments) VALUES ('Artist "_s +
                   QString::number(i) + u"', 'Title', '"_s + QString(400, u'c') + u"')"_s);
}

void dropColumn(const QString &path)
{
    makeCatalogue(path, 3);
    SqlConnection c(u"dropper"_s);
    c.setDatabaseName(path);
    c.open();
    c.exec(u"ALTER TABLE Releases2 DROP COLUMN Barcode"_s);
    c.close();
}

// Overwrites the root page of the release table, the first page any reading of the
// releases touches; the schema stays readable.
void damagePages(const QString &path)
{
    makeCatalogue(path, 200);
    qint64 root = 0;
    qint64 pageSize = 0;
    {
        SqlConnection c(u"measure"_s);
        c.setDatabaseName(path);
        c.open();
        root =
            c.scalar(u"SELECT rootpage FROM sqlite_master WHERE name = 'Releases2'"_s).toLongLong();
        pageSize = c.scalar(u"PRAGMA page_size"_s).toLongLong();
        c.close();
    }
    QVERIFY(root > 1 && pageSize > 0);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek((root - 1) * pageSize));
    QCOMPARE(f.write(QByteArray(pageSize, '\xff')), pageSize);
}

// Another program's file with the seven table names of a catalogue and other columns.
void lookAlike(const QString &path)
{
    QVERIFY(catfix::runSql(
        path,
        {u"CREATE TABLE Releases2 (Title text, Year integer)"_s,
         u"CREATE TABLE Tracks2 (ReleaseId integer, TrackLength real)"_s,
         u"CREATE TABLE Friends2 (Who text)"_s, u"CREATE TABLE Loans2 (What text)"_s,
         u"CREATE TABLE Musicians2 (Who text)"_s, u"CREATE TABLE OtherPictures2 (Image blob)"_s,
         u"CREATE TABLE version (version text)"_s, u"INSERT INTO version VALUES ('3001')"_s,
         u"INSERT INTO OtherPictures2 VALUES (zeroblob(6000))"_s}));
}

QStringList sideFiles(const QString &path)
{
    QStringList found;
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        if (QFile::exists(path + QLatin1String(suffix)))
            found << path + QLatin1String(suffix);
    return found;
}

} // namespace

class TestStartCatalogue : public QObject
{
    Q_OBJECT

private:
    startfix::Installation m_install{kCompany, kProduct};

private Q_SLOTS:
    void initTestCase() { m_install.prepare(); }
    void cleanupTestCase() { RegistryDeleteKey(HKEY_CURRENT_USER, kSettingsKey); }

    // The very first start (no settings at all): the window says that no catalogue was
    // chosen yet and how to make or open one, once, without talking of a missing file.
    void firstStartSaysNoCatalogueYet()
    {
        RegistryDeleteKey(HKEY_CURRENT_USER, kSettingsKey);
        startfix::Run run(m_install.config());
        QVERIFY(run.startup.InitUnits());
        QCOMPARE(DBPath, QString());
        run.startup.RunProgramBlock();
        QVERIFY(ApplicationMainForm());
        QStringList told;
        for (const QString &line : std::as_const(startfix::Run::warnings()))
            if (line.contains(u"catalogue"_s, Qt::CaseInsensitive) || line.contains(u"not found"_s))
                told << line;
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(u"No catalogue has been chosen yet"_s),
                 qPrintable(told.first()));
        QVERIFY2(told.first().contains(u"\"New database\""_s), qPrintable(told.first()));
        QVERIFY2(told.first().contains(u"\"Open database\""_s), qPrintable(told.first()));
        QVERIFY2(!told.first().contains(u"not found"_s), qPrintable(told.first()));
        run.startup.Shutdown();
    }

    void badLastCatalogue_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("a column dropped")
            << 0
            << QStringList{u"This SQLite database is not a Zorvane database."_s,
                           u"the table Releases2 lacks the column Barcode"_s};
        QTest::newRow("damaged pages")
            << 1 << QStringList{u"is damaged: parts of it cannot be read"_s};
        QTest::newRow("another program's look-alike")
            << 2
            << QStringList{u"This SQLite database is not a Zorvane database."_s,
                           u"the table Releases2 lacks the columns ID, Artist, ReleaseName"_s};
    }
    void badLastCatalogue()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, said);
        const QString path = m_install.filePath(u"bad%1.zrv"_s.arg(kind));
        switch (kind) {
        case 0:
            dropColumn(path);
            break;
        case 1:
            damagePages(path);
            break;
        default:
            lookAlike(path);
            break;
        }
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(sideFiles(path), QStringList());
        const QByteArray before = testsupport::readFile(path);

        RegistryDeleteKey(HKEY_CURRENT_USER, kSettingsKey);
        RegistryWriteString(HKEY_CURRENT_USER, kSettingsKey, u"DBPath"_s, path);
        {
            startfix::Run run(m_install.config());
            QVERIFY(run.startup.InitUnits());
            QCOMPARE(DBPath, path);
            run.startup.RunProgramBlock();
            auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
            QVERIFY(form);
            QVERIFY(!run.startup.Context().DataModuleMain->IsConnected());
            // The user is told, in the window's message, why.
            QStringList messages;
            for (const QString &line : std::as_const(startfix::Run::warnings()))
                if (line.contains(QDir::toNativeSeparators(path)))
                    messages << line;
            QCOMPARE(messages.size(), 1);
            for (const QString &part : std::as_const(said))
                QVERIFY2(messages.first().contains(part), qPrintable(messages.first()));
            QVERIFY2(messages.first().contains(QDir::toNativeSeparators(path)),
                     qPrintable(messages.first()));
            // The setting no longer names the file, at once and after the end.
            QCOMPARE(DBPath, QString());
            QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kSettingsKey, u"DBPath"_s, u"?"_s),
                     QString());
            // The window works without a catalogue.
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            form->Updater()->updateNow();
            QVERIFY(!form->windowTitle().contains(QFileInfo(path).fileName()));
            QVERIFY(form->Action(u"actOpenDatabase"_s)->isEnabled());
            form->close();
            run.startup.Shutdown();
        }
        QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kSettingsKey, u"DBPath"_s, u"?"_s),
                 QString());
        QCOMPARE(sideFiles(path), QStringList());
        QVERIFY2(testsupport::readFile(path) == before, "the catalogue file was changed");

        // The next start does not open it again.
        {
            startfix::Run run(m_install.config());
            QVERIFY(run.startup.InitUnits());
            run.startup.RunProgramBlock();
            QVERIFY(ApplicationMainForm());
            for (const QString &line : std::as_const(startfix::Run::warnings()))
                QVERIFY2(!line.contains(path), qPrintable(line));
            QVERIFY(std::any_of(startfix::Run::warnings().cbegin(),
                                startfix::Run::warnings().cend(), [](const QString &line) {
                                    return line.startsWith(
                                        u"No catalogue has been chosen yet, so none is open."
                                        u"\n\nCreate a new catalogue"_s);
                                }));
            run.startup.Shutdown();
        }
        QCOMPARE(sideFiles(path), QStringList());
        QVERIFY2(testsupport::readFile(path) == before, "the catalogue file was changed");
    }
};

QTEST_MAIN(TestStartCatalogue)
#include "tst_startcatalogue.moc"
