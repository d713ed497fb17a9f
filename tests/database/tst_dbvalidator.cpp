// The catalogue file validator: each result code, and that it never changes
// the file it looks at.

#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/uDBValidator.h"
#include "platform/dataset/SqlConnection.h"
#include "support/CatalogueFixtures.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Runs ValidateDatabaseFile over files prepared in a temporary directory and compares the code it
// returns, the detail it gives and the state of the file afterwards. codes_data() builds its files
// while it lists the rows, so they exist before codes() sees the first one. The other tests start
// from newCatalogue(), then alter the file with SQL, overwrite bytes or hold a lock on it before
// validating. Two tests compare the bytes before and after and look for -wal and -shm files, since
// validating must leave no trace.
class TestDBValidator : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // A catalogue made by the module, for the cases that alter one.
    QString newCatalogue(const QString &name)
    {
        // The module is local, so its connection is gone when the path is returned. The callers
        // can then alter or validate a file that nobody has open.
        TDataModuleMain dm;
        dm.CreateNewDB(path(name), TDataModuleMain::GetNewDatabaseSQL());
        return path(name);
    }

private slots:
    void codes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");

        // An empty path counts as a missing file, code 1.
        QTest::newRow("empty path") << QString() << 1;
        QTest::newRow("missing") << path(u"missing.db"_qs) << 1;
        // A folder exists, so it is told apart from a missing file although its name looks like a
        // database.
        QVERIFY(QDir().mkpath(path(u"folder.db"_qs)));
        QTest::newRow("folder") << path(u"folder.db"_qs) << 8;

        testsupport::writeFile(path(u"empty.db"_qs), {});
        QTest::newRow("empty file") << path(u"empty.db"_qs) << 2;
        // The length 16 is given because the SQLite signature ends in a zero byte: 15 characters
        // plus that byte. Without the length the array would stop before it.
        QByteArray header("SQLite format 3", 16);
        // 16 + 4079 gives 4095 bytes, one short of the 4096 used below. The signature is right, so
        // the size alone leads to code 2.
        testsupport::writeFile(path(u"4095.db"_qs), header + QByteArray(4095 - 16, '\0'));
        QTest::newRow("4095 bytes of header") << path(u"4095.db"_qs) << 2;

        // 5000 bytes pass the size check, so the contents decide and the code is 3 instead of 2.
        testsupport::writeFile(path(u"text.db"_qs), QByteArray(5000, 'a'));
        QTest::newRow("text file") << path(u"text.db"_qs) << 3;
        QByteArray wrong = header + QByteArray(4096 - 16, '\0');
        // Changes just the closing zero byte of the signature in a file of exactly 4096 bytes.
        // Code 3 shows that the size is enough and that all 16 bytes are compared.
        wrong[15] = '\x01';
        testsupport::writeFile(path(u"wrongbyte.db"_qs), wrong);
        QTest::newRow("last header byte wrong") << path(u"wrongbyte.db"_qs) << 3;

        catfix::runSql(path(u"foreign.db"_qs), {u"CREATE TABLE notes (id integer, body text)"_qs,
                                                u"INSERT INTO notes VALUES (1, 'hello')"_qs});
        // A proper SQLite file passes the size and signature checks and fails on its tables.
        QTest::newRow("another program's database") << path(u"foreign.db"_qs) << 4;

        QString upper = TDataModuleMain::GetNewDatabaseSQL();
        // The quotes are part of the search text, so whole quoted names are replaced and longer
        // names that contain a table name stay as they are. Code 0 means that table names match
        // regardless of letter case.
        for (const QString &table : CatalogueTableNames())
            upper.replace(u'"' + table + u'"', u'"' + table.toUpper() + u'"');
        catfix::runSql(path(u"upper.db"_qs), SqlConnection::splitStatements(upper));
        QTest::newRow("upper-case table names") << path(u"upper.db"_qs) << 0;

        // A file with the seven names must also have the columns the program reads.
        catfix::runSql(path(u"lookalike.db"_qs),
                       {u"CREATE TABLE Releases2 (id, title)"_qs, u"CREATE TABLE Tracks2 (id)"_qs,
                        u"CREATE TABLE Friends2 (id)"_qs, u"CREATE TABLE Loans2 (id)"_qs,
                        u"CREATE TABLE Musicians2 (id)"_qs, u"CREATE TABLE OtherPictures2 (id)"_qs,
                        u"CREATE TABLE version (version)"_qs, u"CREATE TABLE Filler (b blob)"_qs,
                        u"INSERT INTO Filler VALUES (zeroblob(5000))"_qs});
        QTest::newRow("the names with other columns") << path(u"lookalike.db"_qs) << 4;
        const QString dropped = newCatalogue(u"dropped.db"_qs);
        catfix::runSql(dropped, {u"ALTER TABLE Releases2 DROP COLUMN Barcode"_qs});
        QTest::newRow("a release column dropped") << dropped << 4;
        const QString droppedLater = newCatalogue(u"droppedlater.db"_qs);
        catfix::runSql(droppedLater, {u"ALTER TABLE Tracks2 DROP COLUMN IsRemix"_qs});
        // A new catalogue is at version 3001 and must have this column. The version 2000 row
        // further down lacks later columns too but gets 0, so the required columns depend on the
        // version.
        QTest::newRow("a column of version 3001 dropped") << droppedLater << 4;
        const QString friends = newCatalogue(u"friends.db"_qs);
        // A renamed column counts as missing under its old name, though the number of columns is
        // unchanged.
        catfix::runSql(friends, {u"ALTER TABLE Friends2 RENAME COLUMN Name TO FullName"_qs});
        QTest::newRow("a friends column renamed") << friends << 4;
        // An older file lacks the later columns: the upgrade adds them.
        catfix::makeVersion2000(path(u"v2000.db"_qs));
        QTest::newRow("version 2000 without the later columns") << path(u"v2000.db"_qs) << 0;
        catfix::makeVersion1000(path(u"v1000broken.db"_qs));
        // The column name is spelt as the version 1000 table has it. The result of runSql is not
        // tested here, but if the drop failed the file would still validate as 0 and codes() would
        // report it.
        catfix::runSql(path(u"v1000broken.db"_qs),
                       {u"ALTER TABLE Releases DROP COLUMN Orcherstra"_qs});
        QTest::newRow("version 1000 without a column its conversion reads")
            << path(u"v1000broken.db"_qs) << 4;

        // Each set of names is one short. The newer set has five tables with a 2 in their names
        // plus version, the older one has five plain names plus the same version table: six each.
        // Names of the two sets must not be added together to reach seven.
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
        // Tables beyond the required ones do not matter, so users may add their own.
        QTest::newRow("catalogue with extra table") << extra << 0;
    }
    void codes()
    {
        QFETCH(QString, file);
        QFETCH(int, code);
        QCOMPARE(ValidateDatabaseFile(file), code);
    }

    // A catalogue that cannot be read at the moment, or no longer as a whole, is said to be
    // exactly that, not "not a catalogue".
    void cataloguesThatCannotBeRead_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("code");
        QTest::newRow("held by another program, readers kept out") << u"held"_qs << 5;
        // A writer does not shut readers out of a catalogue in write-ahead-log mode, so this lock
        // must not change the result.
        QTest::newRow("held for writing by another program") << u"writing"_qs << 0;
        QTest::newRow("the page of its table list damaged") << u"damaged"_qs << 7;
    }
    void cataloguesThatCannotBeRead()
    {
        QFETCH(QString, situation);
        QFETCH(int, code);
        ZRV_REQUIRE_TOOL(u"sqlite3"_qs);
        const QString file = newCatalogue(u"unreadable-%1.db"_qs.arg(situation));
        testsupport::CatalogueLockHolder holder;
        QString why;
        if (situation == u"held"_qs)
            QVERIFY2(holder.hold(file, testsupport::CatalogueLockHolder::Everyone, &why),
                     qPrintable(why));
        else if (situation == u"writing"_qs)
            QVERIFY2(holder.hold(file, testsupport::CatalogueLockHolder::Write, &why),
                     qPrintable(why));
        else {
            // Every byte value over the b-tree page that follows the file header.
            QByteArray bytes = testsupport::readFile(file);
            // Bytes 0 to 99 are the file header and byte 100 is the type of the first page; both
            // stay, so the file still looks like SQLite. The rest of the 4096-byte page gets its
            // index modulo 256: byte 255 becomes 255, byte 256 becomes 0.
            for (int i = 101; i < 4096; ++i)
                bytes[i] = char(i % 256);
            QVERIFY(testsupport::writeFile(file, bytes));
        }
        QString detail;
        QCOMPARE(ValidateDatabaseFile(file, &detail), code);
        // The code alone says what kind of failure it was; a failure must also bring a text for
        // the log.
        if (code != 0)
            QVERIFY2(!detail.isEmpty(), "no detail for the log");
        holder.release();
        // With the lock gone the same file is valid, so the earlier code came from the lock alone.
        // Damage does not pass, so that row is left out.
        if (situation != u"damaged"_qs)
            QCOMPARE(ValidateDatabaseFile(file), 0);
    }

    void foreignFileUntouched()
    {
        // A database of another program in rollback-journal mode must come out
        // byte-identical, with no journal files left beside it.
        const QString file = path(u"other.db"_qs);
        // SQLite creates files in rollback-journal mode unless told otherwise, which is the mode
        // this test needs.
        catfix::runSql(file, {u"CREATE TABLE a (x)"_qs, u"INSERT INTO a VALUES (1)"_qs});
        const QByteArray before = testsupport::readFile(file);
        QCOMPARE(ValidateDatabaseFile(file), 4);
        QCOMPARE(testsupport::readFile(file), before);
        QVERIFY(!QFile::exists(file + u"-wal"_qs));
        QVERIFY(!QFile::exists(file + u"-shm"_qs));
        // Byte 18/19 of the header: 1 is rollback journal, 2 would be WAL.
        QCOMPARE(int(before.at(18)), 1);
    }

    // What a failure names, for the message and the log.
    void details_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("detail");
        QTest::newRow("one column") << u"ALTER TABLE Releases2 DROP COLUMN Barcode"_qs
                                    << u"the table Releases2 lacks the column Barcode"_qs;
        // A missing table gives a general sentence that does not name it, unlike a missing column,
        // which is named together with its table.
        QTest::newRow("a table") << u"DROP TABLE Loans2"_qs
                                 << u"it does not hold the tables of a catalogue"_qs;
    }
    void details()
    {
        QFETCH(QString, statement);
        QFETCH(QString, detail);
        const QString file = newCatalogue(u"detail%1.db"_qs.arg(QTest::currentDataTag()));
        catfix::runSql(file, {statement});
        QString said;
        QCOMPARE(ValidateDatabaseFile(file, &said), 4);
        QCOMPARE(said, detail);
    }

    // A catalogue in write-ahead-log mode that nobody has open is read without a log or
    // its index appearing beside it, also when the file is read-only; one that is open
    // elsewhere is read with its log.
    void walFileLeavesNothingBeside_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("openElsewhere");
        QTest::newRow("writable") << false << false;
        QTest::newRow("read-only") << true << false;
        QTest::newRow("open elsewhere, with rows only in the log") << false << true;
    }
    void walFileLeavesNothingBeside()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, openElsewhere);
        const QString file = newCatalogue(u"wal%1%2.db"_qs.arg(readOnly).arg(openElsewhere));
        // Makes sure of the starting point: byte 18 is 2, so the file is in write-ahead-log mode.
        // In another mode no log would be expected and the checks below would prove nothing.
        QCOMPARE(int(testsupport::readFile(file).at(18)), 2);
        // Declared outside the if so that it stays open while the file is validated. Closing the
        // last connection would move the log into the main file and remove it.
        SqlConnection other(u"elsewhere"_qs);
        if (openElsewhere) {
            other.setDatabaseName(file);
            other.open();
            // Kept in the log: a table the main file does not have yet.
            other.exec(u"PRAGMA wal_autocheckpoint=0"_qs);
            // With automatic checkpoints off, this table stays in the log and the main file does
            // not have it.
            other.exec(u"CREATE TABLE LogOnly (x)"_qs);
            QVERIFY(QFile::exists(file + u"-wal"_qs));
        }
        // Set after the catalogue was written, and before the bytes are read, so that just the
        // validator meets the read-only file.
        if (readOnly)
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadUser));
        const QByteArray before = testsupport::readFile(file);
        QCOMPARE(ValidateDatabaseFile(file), 0);
        QCOMPARE(testsupport::readFile(file), before);
        // The side files must exist exactly when the other connection keeps them. The validator
        // may neither leave its own behind nor remove those in use.
        QCOMPARE(QFile::exists(file + u"-wal"_qs), openElsewhere);
        QCOMPARE(QFile::exists(file + u"-shm"_qs), openElsewhere);
        if (openElsewhere) {
            // The schema as the log has it: the table dropped there makes the file fail.
            other.exec(u"DROP TABLE Loans2"_qs);
            // The main file still contains Loans2 and the log says it was dropped. Code 4
            // therefore proves that the log was read.
            QCOMPARE(ValidateDatabaseFile(file), 4);
            other.close();
        }
        // Gives the owner write permission back after the read-only row.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }

    void texts()
    {
        QVERIFY(DatabaseValidationText(0).isEmpty());
        // A code outside the known range gives an empty text, just as success does.
        QVERIFY(DatabaseValidationText(9).isEmpty());
        // Code 5 has a text but no language key, while codes 1 to 4 below have one each. A caller
        // has to cope with an empty key.
        QVERIFY(DatabaseValidationKey(5).isEmpty());
        QCOMPARE(DatabaseValidationText(5),
                 u"Another program is using this database and keeps it locked. Open it again "
                 "once that program has finished with it."_qs);
        QCOMPARE(DatabaseValidationText(6), u"This file cannot be read: the program may not read "
                                            "it, or the disk reported an error."_qs);
        QCOMPARE(DatabaseValidationText(7),
                 u"This SQLite database is damaged: parts of it cannot be read."_qs);
        QCOMPARE(DatabaseValidationText(8), u"This is a folder, not a database file."_qs);
        QCOMPARE(DatabaseValidationKey(1), u"cSDBFileNotFound"_qs);
        QCOMPARE(DatabaseValidationKey(2), u"cSDBFileEmpty"_qs);
        QCOMPARE(DatabaseValidationKey(3), u"cSDBFileNotSQLite"_qs);
        QCOMPARE(DatabaseValidationKey(4), u"cSDBFileNotZRV"_qs);
    }
};

QTEST_GUILESS_MAIN(TestDBValidator)
#include "tst_dbvalidator.moc"
