// Catalogue files as files: the same file by device and inode, and Save As
// through SQLite, which keeps commits that still sit in the write-ahead log.

#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "database/uCatalogueFiles.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QStringList releaseNames(const QString &path)
{
    QStringList names;
    {
        auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(u"SELECT ReleaseName FROM Releases2 ORDER BY ID"_s);
            while (q.next())
                names << q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return names;
}

} // namespace

class TestCatalogueFiles : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s)); }
    void sameFile();
    void saveAsKeepsLoggedCommits();
    void saveAsOntoTheOpenFileIsRefused();
};

void TestCatalogueFiles::sameFile()
{
    const QString a = dir.filePath(u"a.db"_s);
    const QString b = dir.filePath(u"b.db"_s);
    QFile(a).open(QIODevice::WriteOnly);
    QFile(b).open(QIODevice::WriteOnly);
    QVERIFY(QFile::link(a, dir.filePath(u"link.db"_s)));
    QCOMPARE(::link(QFile::encodeName(a).constData(),
                    QFile::encodeName(dir.filePath(u"hard.db"_s)).constData()),
             0);
    QDir().mkpath(dir.filePath(u"sub"_s));

    QVERIFY(IsSameCatalogueFile(a, a));
    QVERIFY(IsSameCatalogueFile(a, dir.filePath(u"sub/../a.db"_s)));
    QVERIFY(IsSameCatalogueFile(a, dir.filePath(u"link.db"_s)));
    QVERIFY(IsSameCatalogueFile(a, dir.filePath(u"hard.db"_s)));
    QVERIFY(!IsSameCatalogueFile(a, b));
    // Linux file names are case-sensitive: another spelling is another file.
    QVERIFY(!IsSameCatalogueFile(a, dir.filePath(u"A.db"_s)));
    QVERIFY(!IsSameCatalogueFile(a, dir.filePath(u"new.db"_s)));
    QVERIFY(IsSameCatalogueFile(dir.filePath(u"new.db"_s), dir.filePath(u"sub/../new.db"_s)));
}

void TestCatalogueFiles::saveAsKeepsLoggedCommits()
{
    TDataModuleMain dm;
    const QString source = dir.filePath(u"source.db"_s);
    dm.CreateNewDB(source, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(source);
    // Keep every commit in the log file, as a busy session can.
    dm.ExecSQL(u"PRAGMA wal_autocheckpoint = 0"_s);
    for (int i = 0; i < 25; ++i) {
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, u"Artist %1"_s.arg(i));
        release.setItems2(u"ReleaseName"_s, u"Album %1"_s.arg(i));
        dm.AddAlbumReleaseToDB(&release);
    }
    QVERIFY(QFileInfo(source + u"-wal"_s).size() > 0);
    const QStringList expected = releaseNames(source);
    QCOMPARE(expected.size(), 25);

    // What a raw copy of the file alone would hold: the logged releases are missing.
    const QString raw = dir.filePath(u"raw.db"_s);
    QVERIFY(QFile::copy(source, raw));
    QVERIFY(releaseNames(raw).size() < 25);

    const QString copy = dir.filePath(u"copy.db"_s);
    QFile(copy).open(QIODevice::WriteOnly); // an older file of that name is replaced
    QString error;
    QVERIFY2(SaveCatalogueCopy(*dm.ADConnection, source, copy, &error), qPrintable(error));
    QCOMPARE(releaseNames(copy), expected);
    // The copy opens as a catalogue of its own.
    dm.ConnectToDB(copy);
    QCOMPARE(dm.DatabasePath(), copy);
}

void TestCatalogueFiles::saveAsOntoTheOpenFileIsRefused()
{
    TDataModuleMain dm;
    const QString source = dir.filePath(u"open.db"_s);
    dm.CreateNewDB(source, TDataModuleMain::GetNewDatabaseSQL());
    dm.ConnectToDB(source);
    TAlbumRelease release;
    release.setItems2(u"ReleaseName"_s, u"Kept"_s);
    dm.AddAlbumReleaseToDB(&release);
    QString error;
    QVERIFY(!SaveCatalogueCopy(*dm.ADConnection, source, dir.filePath(u"./open.db"_s), &error));
    QVERIFY(error.contains(u"open"_s));
    QCOMPARE(releaseNames(source), QStringList{u"Kept"_s});
}

QTEST_GUILESS_MAIN(TestCatalogueFiles)
#include "tst_cataloguefiles.moc"
