// The catalogue file validator: each result code, and that it never changes
// the file it looks at.

#include "database/dmMain.h"
#include "database/uDBValidator.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

class TestDBValidator : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A catalogue made by the module, for the cases that alter one.
    QString newCatalogue(const QString &name)
    {
        TDataModuleMain dm;
        dm.CreateNewDB(path(name), TDataModuleMain::GetNewDatabaseSQL());
        return path(name);
    }

private slots:
    void codes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");

        QTest::newRow("empty path") << QString() << 1;
        QTest::newRow("missing") << path(u"missing.db"_qs) << 1;
        QVERIFY(QDir().mkpath(path(u"folder.db"_qs)));
        QTest::newRow("folder") << path(u"folder.db"_qs) << 1;

        testsupport::writeFile(path(u"empty.db"_qs), {});
        QTest::newRow("empty file") << path(u"empty.db"_qs) << 2;
        QByteArray header("SQLite format 3", 16);
        testsupport::writeFile(path(u"4095.db"_qs), header + QByteArray(4095 - 16, '\0'));
        QTest::newRow("4095 bytes of header") << path(u"4095.db"_qs) << 2;

        testsupport::writeFile(path(u"text.db"_qs), QByteArray(5000, 'a'));
        QTest::newRow("text file") << path(u"text.db"_qs) << 3;
        QByteArray wrong = header + QByteArray(4096 - 16, '\0');
        wrong[15] = '\x01';
        testsupport::writeFile(path(u"wrongbyte.db"_qs), wrong);
        QTest::newRow("last header byte wrong") << path(u"wrongbyte.db"_qs) << 3;

        catfix::runSql(path(u"foreign.db"_qs), {u"CREATE TABLE notes (id integer, body text)"_qs,
                                                u"INSERT INTO notes VALUES (1, 'hello')"_qs});
        QTest::newRow("another program's database") << path(u"foreign.db"_qs) << 4;

        catfix::runSql(path(u"upper.db"_qs),
                       {u"CREATE TABLE RELEASES2 (id)"_qs, u"CREATE TABLE TRACKS2 (id)"_qs,
                        u"CREATE TABLE FRIENDS2 (id)"_qs, u"CREATE TABLE LOANS2 (id)"_qs,
                        u"CREATE TABLE MUSICIANS2 (id)"_qs, u"CREATE TABLE OTHERPICTURES2 (id)"_qs,
                        u"CREATE TABLE VERSION (version)"_qs, u"CREATE TABLE Filler (b blob)"_qs,
                        u"INSERT INTO Filler VALUES (zeroblob(5000))"_qs});
        QTest::newRow("upper-case table names") << path(u"upper.db"_qs) << 0;

        catfix::runSql(path(u"six.db"_qs),
                       {u"CREATE TABLE Releases2 (id)"_qs, u"CREATE TABLE Tracks2 (id)"_qs,
                        u"CREATE TABLE Friends2 (id)"_qs, u"CREATE TABLE Loans2 (id)"_qs,
                        u"CREATE TABLE Musicians2 (id)"_qs, u"CREATE TABLE version (version)"_qs,
                        u"CREATE TABLE Releases (id)"_qs, u"CREATE TABLE Tracks (id)"_qs,
                        u"CREATE TABLE Friends (id)"_qs, u"CREATE TABLE Loans (id)"_qs,
                        u"CREATE TABLE Musicians (id)"_qs});
        QTest::newRow("six of seven in both sets") << path(u"six.db"_qs) << 4;

        catfix::makeVersion1000(path(u"v1000.db"_qs));
        QTest::newRow("version 1000 tables") << path(u"v1000.db"_qs) << 0;

        const QString extra = newCatalogue(u"extra.db"_qs);
        catfix::runSql(extra, {u"CREATE TABLE MyOwnNotes (t text)"_qs});
        QTest::newRow("catalogue with extra table") << extra << 0;
    }
    void codes()
    {
        QFETCH(QString, file);
        QFETCH(int, code);
        QCOMPARE(ValidateDatabaseFile(file), code);
    }

    void foreignFileUntouched()
    {
        // A database of another program in rollback-journal mode must come out
        // byte-identical, with no journal files left beside it.
        const QString file = path(u"other.db"_qs);
        catfix::runSql(file, {u"CREATE TABLE a (x)"_qs, u"INSERT INTO a VALUES (1)"_qs});
        const QByteArray before = testsupport::readFile(file);
        QCOMPARE(ValidateDatabaseFile(file), 4);
        QCOMPARE(testsupport::readFile(file), before);
        QVERIFY(!QFile::exists(file + u"-wal"_qs));
        QVERIFY(!QFile::exists(file + u"-shm"_qs));
        // Byte 18/19 of the header: 1 is rollback journal, 2 would be WAL.
        QCOMPARE(int(before.at(18)), 1);
    }

    void texts()
    {
        QVERIFY(DatabaseValidationText(0).isEmpty());
        QVERIFY(DatabaseValidationText(5).isEmpty());
        QCOMPARE(DatabaseValidationKey(1), u"cSDBFileNotFound"_qs);
        QCOMPARE(DatabaseValidationKey(2), u"cSDBFileEmpty"_qs);
        QCOMPARE(DatabaseValidationKey(3), u"cSDBFileNotSQLite"_qs);
        QCOMPARE(DatabaseValidationKey(4), u"cSDBFileNotZRV"_qs);
    }
};

QTEST_GUILESS_MAIN(TestDBValidator)
#include "tst_dbvalidator.moc"
