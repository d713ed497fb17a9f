// The database module: the file a new catalogue gets, connecting, the shared
// datasets' handlers, transactions and totals.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "platform/dataset/SqlConnection.h"
#include "support/CatalogueFixtures.h"
#include "support/CatalogueLock.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Both tables carry the ten custom columns Custom1 to Custom10.
QStringList customColumns()
{
    QStringList out;
    // Counts upwards because the result is compared as an ordered list with the columns of the
    // table.
    for (int i = 1; i <= 10; ++i)
        out << u"Custom%1"_qs.arg(i);
    return out;
}

QStringList column(const QList<QStringList> &rows, int index)
{
    // Picks one column out of the rows that queryFile returns. value() gives an empty text for a
    // row that is too short, so a wrong query ends in a failed comparison and not in a crash.
    QStringList out;
    for (const QStringList &r : rows)
        out << r.value(index);
    return out;
}

} // namespace

// Exercises TDataModuleMain on real catalogue files: creating, opening and refusing them, locks
// held by others, transactions, and what its datasets do when rows are added, posted or deleted.
// init() builds a new module for each test and resets the global options it writes to; warnings
// are collected in m_warnings. Most tests begin with createAndConnect(), change rows with ExecSQL
// and compare the datasets with what SQL reads. A change made with ExecSQL reaches an open dataset
// after refresh().
class TestDMMain : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModuleMain> dm;
    // The texts of the module's warning signal since init(). Some failed opens report here and
    // return false, others throw.
    QStringList m_warnings;
    // Counts on through all the tests, since they share one directory and init() does not reset
    // it.
    int m_fileNo = 0;

    // Gives an unused name, cat1.db, cat2.db and so on, without creating the file. That lets a
    // test use it for a missing catalogue too.
    QString newFile() { return m_dir.filePath(u"cat%1.db"_qs.arg(++m_fileNo)); }

    QString createAndConnect()
    {
        // Creating a catalogue does not open it, so ConnectToDB() is a separate step. When called
        // a second time, the new catalogue takes the place of the open one.
        const QString file = newFile();
        dm->CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
        dm->ConnectToDB(file);
        return file;
    }

    // Returns the first value of the result as a number. NULL comes back as -1, so use it for
    // counts and ids and not where -1 could be a real value.
    qint64 scalar(const QString &sql) { return dm->ExecSQLAndGetID(sql); }

    // One release with a track, a track credit, a release credit, a picture
    // and a loan, written with plain statements.
    qint64 addFullRelease(const QString &name)
    {
        // The name is pasted into the statement, so it must not contain a quote character.
        dm->ExecSQL(u"INSERT INTO Releases2 (Artist, ReleaseName) VALUES ('A', '%1')"_qs.arg(name));
        // Ids grow with each insert, so the highest one belongs to the row just written. The same
        // holds for the track below.
        const qint64 id = scalar(u"SELECT MAX(ID) FROM Releases2"_qs);
        dm->ExecSQL(
            u"INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackTitle) VALUES (%1, 1, 't')"_qs.arg(id));
        const qint64 track = scalar(u"SELECT MAX(ID) FROM Tracks2"_qs);
        // This credit hangs on the track and the next one on the release. deleteCascades needs
        // both kinds, since they disappear along different paths.
        dm->ExecSQL(u"INSERT INTO Musicians2 (Musician, TrackId) VALUES ('m', %1)"_qs.arg(track));
        dm->ExecSQL(u"INSERT INTO Musicians2 (Musician, ReleaseId) VALUES ('r', %1)"_qs.arg(id));
        dm->ExecSQL(
            u"INSERT INTO OtherPictures2 (Picture, ReleaseId) VALUES (x'01', %1)"_qs.arg(id));
        // The friend comes before the loan, because the loan refers to it and foreign keys are
        // enforced.
        dm->ExecSQL(u"INSERT INTO Friends2 (Name) VALUES ('f')"_qs);
        dm->ExecSQL(
            u"INSERT INTO Loans2 (FriendID, ReleaseId) VALUES ((SELECT MAX(ID) FROM Friends2), %1)"_qs
                .arg(id));
        return id;
    }

private slots:
    // Several tests compare messages with their English wording.
    void initTestCase() { QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_qs, u"English"_qs)); }
    void init()
    {
        // These options are global and survive the module. Left as they were, they would carry
        // paths of earlier tests into the checks of DBPath and RecentDBs, and another height into
        // the thumbnail sizes.
        testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        testsupport::setOption(QStringLiteral("LargeHeight"), 250);
        m_warnings.clear();
        dm = std::make_unique<TDataModuleMain>();
        // The connection ends with the module, so a new one is needed for each test.
        connect(dm.get(), &TDataModuleMain::warning, this,
                [this](const QString &text) { m_warnings << text; });
    }
    void cleanup() { dm.reset(); }

    void newCatalogueLayout()
    {
        // The file as the creation script leaves it; connecting adds only the
        // track-totals index (checked at the end).
        const QString file = newFile();
        dm->CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
        // Ordering by rowid gives the order of creation. sqlite_sequence is made by SQLite itself
        // together with the first AUTOINCREMENT table, hence its place after Releases2.
        QCOMPARE(
            column(
                testsupport::queryFile(
                    file, u"SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid"_qs),
                0),
            (QStringList{u"Releases2"_qs, u"sqlite_sequence"_qs, u"Tracks2"_qs, u"Friends2"_qs,
                         u"Loans2"_qs, u"Musicians2"_qs, u"OtherPictures2"_qs, u"version"_qs}));
        // Indexes that SQLite makes for a constraint have no SQL text; the condition leaves them
        // out and keeps those the script creates.
        QCOMPARE(
            column(
                testsupport::queryFile(
                    file,
                    u"SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY rowid"_qs),
                0),
            (QStringList{u"tracks2_index"_qs, u"idx_releases_artist"_qs,
                         u"idx_releases_releasename"_qs, u"idx_releases_genre"_qs,
                         u"idx_releases_label"_qs, u"idx_releases_status"_qs,
                         u"idx_loans_releaseid"_qs, u"idx_loans_friendid"_qs,
                         u"idx_musicians_releaseid"_qs, u"idx_otherpictures_releaseid"_qs}));
        // The names are split at blanks and neighbouring literals are joined, so each line needs
        // its blank at the end. Without it the last name of one line and the first of the next
        // would merge.
        const QStringList releases =
            QString::fromLatin1(
                "ID Artist ReleaseName MediaType Genre Label Location ReleaseDate ReleaseYear "
                "Barcode "
                "BuyNowLink No Status Quantity ASIN Rating Condition CountryCode DataProvider "
                "Comments "
                "Composer Composition Conductor Orchestra Chorus Channels IsLive IsRare OwnerId "
                "Spars "
                "Price Currency DatePurchased PurchaseStore Link LargePicture ThumbPicture "
                "CatalogNO "
                "Sides IsReissue IsCompilation IsPromo Packaging LastModified DateAdded DiscogsID "
                "MusicBrainzID ConditionMedia PriceValue SellingPrice PurchasedFrom BorrowedFrom "
                "LargePictureBack ThumbPictureBack LargePictureMedia ThumbPictureMedia DiscCount "
                "FolderPath")
                .split(u' ') +
            customColumns() +
            QString::fromLatin1(
                "OriginalReleaseDate OriginalReleaseYear MediaColor SeqNo Genres Artists IsSplit")
                .split(u' ');
        // In each row of table_info, position 1 is the name, 2 the declared type, 3 the NOT NULL
        // flag and 4 the default.
        const auto releasesInfo = testsupport::queryFile(file, u"PRAGMA table_info(Releases2)"_qs);
        QCOMPARE(column(releasesInfo, 1), releases);
        QCOMPARE(releasesInfo.at(0).at(2).toLower(), u"integer"_qs);
        QCOMPARE(releasesInfo.at(1).at(2), u"nvarchar(200)"_qs);
        QCOMPARE(releasesInfo.at(2).at(3), u"1"_qs); // ReleaseName NOT NULL
        // The custom columns are declared without a type, so SQLite stores in them whatever kind
        // of value it is given.
        QCOMPARE(releasesInfo.at(releases.indexOf(u"Custom1"_qs)).at(2), QString());
        QCOMPARE(releasesInfo.at(releases.indexOf(u"LastModified"_qs)).at(4),
                 u"CURRENT_TIMESTAMP"_qs);
        const QStringList tracks =
            QString::fromLatin1(
                "ID ReleaseId Artist TrackNo TrackTitle TrackLength DiscNo Side Genre Rating "
                "Composer "
                "Composition Conductor Orchestra Chorus IsLive IsInstrumental BPM Lyrics Comments "
                "LastModified DateAdded IsBlank IsHidden Bitrate FilePath FileType")
                .split(u' ') +
            customColumns() + QStringList{u"IsCover"_qs, u"IsRemix"_qs};
        QCOMPARE(column(testsupport::queryFile(file, u"PRAGMA table_info(Tracks2)"_qs), 1), tracks);
        QCOMPARE(
            column(testsupport::queryFile(file, u"PRAGMA table_info(Loans2)"_qs), 1),
            QString::fromLatin1("ID FriendID ReleaseId LoanDate DueDate ReturnDate Description")
                .split(u' '));
        QCOMPARE(column(testsupport::queryFile(file, u"PRAGMA table_info(Musicians2)"_qs), 1),
                 QString::fromLatin1("ID Musician Instrument ReleaseId TrackId").split(u' '));
        QCOMPARE(column(testsupport::queryFile(file, u"SELECT version FROM version"_qs), 0),
                 QStringList{u"3001"_qs});
        // Write-ahead logging is recorded in the file itself, so a fresh file already has it
        // before the module connects.
        QCOMPARE(column(testsupport::queryFile(file, u"PRAGMA journal_mode"_qs), 0),
                 QStringList{u"wal"_qs});
        dm->ConnectToDB(file);
        // Looks just at indexes entered after the last one of the script, which leaves the one
        // that connecting adds.
        QCOMPARE(column(testsupport::queryFile(
                            file, u"SELECT name FROM sqlite_master WHERE type='index' AND sql "
                                  "IS NOT NULL AND rowid > (SELECT rowid FROM sqlite_master "
                                  "WHERE name = 'idx_otherpictures_releaseid')"_qs),
                        0),
                 QStringList{u"tracks2_release_length"_qs});
        QCOMPARE(scalar(u"PRAGMA foreign_keys"_qs), 1);
        QCOMPARE(dm->GetDBVersion(), 3001);
        QVERIFY(dm->qReleasesMain->isOpen());
        QCOMPARE(DBPath, file);
        QCOMPARE(RecentDBs, QStringList{file});
    }

    void createNeverTruncatesOnFailure()
    {
        const QString file = createAndConnect();
        addFullRelease(u"keep"_qs);
        // Closing brings the log into the main file, so the bytes read next contain the release
        // and do not change later on their own.
        dm->ADConnection->close();
        const QByteArray before = testsupport::readFile(file);
        // The first statement is valid and the second is not, so the failure comes when part of
        // the new file has already been written.
        QVERIFY_THROWS_EXCEPTION(DatasetError,
                                 dm->CreateNewDB(file, u"CREATE TABLE x (a); THIS IS NOT SQL;"_qs));
        QCOMPARE(testsupport::readFile(file), before);
        // Hidden files are searched as well, so a temporary file left by the failed attempt would
        // be found under either kind of name.
        QCOMPARE(QDir(m_dir.path()).entryList({u"*.tmp*"_qs}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void createReplacesStaleFiles()
    {
        const QString file = createAndConnect();
        addFullRelease(u"old"_qs);
        // Creating over the open catalogue closes it first; a stale journal of
        // the old file must not be applied to the new one.
        testsupport::writeFile(file + u"-wal"_qs, QByteArray(100, 'x'));
        // The module is still connected to this path here, with the stale log lying beside it.
        dm->CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
        // After creating over the open catalogue the module is disconnected; the caller has to
        // connect again.
        QVERIFY(!dm->IsConnected());
        dm->ConnectToDB(file);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Releases2"_qs), 0);
        QCOMPARE(dm->GetDBVersion(), 3001);
    }

    // A file that cannot be opened leaves the open catalogue as it was, and is itself
    // left as it was: no byte changed, nothing beside it.
    void failedOpenKeepsCatalogue_data()
    {
        QTest::addColumn<QString>("kind");
        // The text is compared as a beginning, and %1 stands for the path of the refused file.
        QTest::addColumn<QString>("warning"); // empty: the open throws
        QTest::newRow("missing file")
            << u"missing"_qs
            << u"The catalogue file \"%1\" was not found.\n\nCreate a new catalogue"_qs;
        QTest::newRow("text file")
            << u"text"_qs << u"Selected file is not a valid SQLite database."_qs;
        QTest::newRow("version not a number") << u"abc"_qs << QString();
        QTest::newRow("version between known ones") << u"2500"_qs << QString();
        QTest::newRow("release table lacks a column")
            << u"dropped"_qs
            << u"This SQLite database is not a Zorvane database.\n\n%1: the table Releases2 "
               "lacks the column SeqNo."_qs;
        QTest::newRow("the tables of a catalogue with other columns")
            << u"lookalike"_qs
            << u"This SQLite database is not a Zorvane database.\n\n%1: the table Releases2 "
               "lacks the columns ID, Artist, ReleaseName"_qs;
        QTest::newRow("damaged pages") << u"pages"_qs << QString();
    }
    void failedOpenKeepsCatalogue()
    {
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        const QString file = createAndConnect();
        addFullRelease(u"mine"_qs);
        // The row was written with plain SQL, so the dataset must read it again before it can show
        // "mine" at the end.
        dm->qReleasesMain->refresh();
        const QString other = newFile();
        if (kind == u"text"_qs) {
            testsupport::writeFile(other, QByteArray(5000, 't'));
        } else if (kind == u"dropped"_qs) {
            // The temporary module goes at the end of the statement, so dm and its open catalogue
            // take no part in this.
            TDataModuleMain().CreateNewDB(other, TDataModuleMain::GetNewDatabaseSQL());
            QVERIFY(catfix::runSql(other, {u"ALTER TABLE Releases2 DROP COLUMN SeqNo"_qs}));
        } else if (kind == u"lookalike"_qs) {
            // Rollback-journal mode, and the columns the release list's index would take.
            QVERIFY(catfix::runSql(
                other,
                {u"CREATE TABLE Releases2 (Title)"_qs,
                 u"CREATE TABLE Tracks2 (ReleaseId, TrackLength)"_qs,
                 u"CREATE TABLE Friends2 (x)"_qs, u"CREATE TABLE Loans2 (x)"_qs,
                 u"CREATE TABLE Musicians2 (x)"_qs, u"CREATE TABLE OtherPictures2 (x)"_qs,
                 u"CREATE TABLE version (version)"_qs, u"INSERT INTO version VALUES ('3001')"_qs,
                 u"INSERT INTO OtherPictures2 VALUES (zeroblob(5000))"_qs}));
        } else if (kind == u"pages"_qs) {
            // The module's globals stay as the catalogue under test left them.
            const QString dbPath = DBPath;
            const QStringList recent = RecentDBs;
            {
                TDataModuleMain maker;
                maker.CreateNewDB(other, TDataModuleMain::GetNewDatabaseSQL());
                // Connecting writes DBPath and the recent list, which is why both were saved above
                // and are put back after this block.
                QVERIFY(maker.ConnectToDB(other));
                // 100 comments of 500 characters make about 50,000 bytes, far more than one page
                // of 4096, so the table spreads over many pages and its root page leads to the
                // others.
                for (int i = 0; i < 100; ++i)
                    maker.ExecSQL(u"INSERT INTO Releases2 (ReleaseName, Comments) VALUES "
                                  "('r', '%1')"_qs.arg(QString(500, u'x')));
            }
            testsupport::setOption(QStringLiteral("DBPath"), dbPath);
            testsupport::setOption(QStringLiteral("RecentDBs"), recent);
            const int root =
                testsupport::queryFile(other, u"SELECT rootpage FROM sqlite_master WHERE name = "
                                              "'Releases2'"_qs)
                    .value(0)
                    .value(0)
                    .toInt();
            // A log left behind could still supply a sound copy of the page damaged next.
            QFile::remove(other + u"-wal"_qs);
            QFile::remove(other + u"-shm"_qs);
            QFile f(other);
            // Pages are counted from 1, so page 5 begins at 4 * 4096 = 16384. The test for more
            // than 1 rules out a failed query, which gives 0, and page 1, which holds the file
            // header and the table list.
            QVERIFY(root > 1 && f.open(QIODevice::ReadWrite) && f.seek((root - 1) * 4096));
            // The file object ends with this branch, which writes out and closes the file before
            // its bytes are taken as the reference below.
            f.write(QByteArray(4096, '\xff'));
        } else if (kind != u"missing"_qs) {
            QVERIFY(catfix::makeVersion2000(other));
            // The kind itself becomes the version, so the rows "abc" and "2500" share this branch.
            catfix::runSql(other, {u"UPDATE version SET version = '%1'"_qs.arg(kind),
                                   u"CREATE TABLE Filler (b blob)"_qs,
                                   u"INSERT INTO Filler VALUES (zeroblob(5000))"_qs});
        }
        // Read after all the preparation and before the open, so a later difference can come from
        // ConnectToDB() alone.
        const QByteArray before = testsupport::readFile(other);
        if (!warning.isEmpty()) {
            // A refused file gives false and exactly one warning. The rows without a warning text
            // take the other way and throw.
            QVERIFY(!dm->ConnectToDB(other));
            QCOMPARE(m_warnings.size(), 1);
            // arg() is called just for texts with a placeholder, since Qt logs a complaint when
            // there is none.
            const QString expected = warning.contains(u"%1"_qs) ? warning.arg(other) : warning;
            QVERIFY2(m_warnings.first().startsWith(expected), qPrintable(m_warnings.first()));
        } else {
            try {
                dm->ConnectToDB(other);
                QFAIL("the open did not fail");
            } catch (const DatasetError &e) {
                if (kind == u"pages"_qs)
                    QCOMPARE(e.message(), u"The catalogue %1 is damaged: parts of it cannot be "
                                          "read. It was left as it is."_qs.arg(other));
            }
        }
        // Compared for both ways of failing. The checks that follow then show that the module
        // still has the first catalogue open, with its globals and its current row.
        QCOMPARE(testsupport::readFile(other), before);
        for (const char *side : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFile::exists(other + QLatin1String(side)), side);
        QVERIFY(dm->IsConnected());
        QCOMPARE(dm->DatabasePath(), file);
        QCOMPARE(DBPath, file);
        QCOMPARE(RecentDBs, QStringList{file});
        QVERIFY(dm->qReleasesMain->isOpen());
        QCOMPARE(dm->qReleasesMain->value(u"ReleaseName"_qs).toString(), u"mine"_qs);
    }

    // Another program writing the catalogue: in write-ahead-log mode it is opened at once;
    // a file in rollback-journal mode that stays locked is waited for, and then the user
    // reads why, in words. Once the other program has finished, it opens.
    void openWhileAnotherWrites_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::addColumn<bool>("changesPending");
        QTest::newRow("write-ahead log") << true << true;
        QTest::newRow("rollback journal, locked with a journal") << false << true;
    }
    void openWhileAnotherWrites()
    {
        QFETCH(bool, wal);
        QFETCH(bool, changesPending);
        const QString file = newFile();
        {
            TDataModuleMain maker;
            maker.CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
            QVERIFY(maker.ConnectToDB(file));
            maker.ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('one')"_qs);
        }
        if (!wal) {
            SqlConnection convert(u"convert"_qs);
            convert.setDatabaseName(file);
            convert.open();
            QCOMPARE(convert.scalar(u"PRAGMA journal_mode=DELETE"_qs).toString(), u"delete"_qs);
            convert.close();
        }
        SqlConnection writer(u"writer"_qs);
        writer.setDatabaseName(file);
        writer.open();
        // In write-ahead-log mode IMMEDIATE takes the write lock and readers carry on. In rollback
        // mode EXCLUSIVE keeps readers out as well, so the open has to wait.
        writer.exec(wal ? u"BEGIN IMMEDIATE"_qs : u"BEGIN EXCLUSIVE"_qs);
        if (changesPending)
            writer.exec(u"UPDATE Releases2 SET Label = 'pending'"_qs);
        if (wal) {
            QVERIFY(dm->ConnectToDB(file));
            // The open reads the last committed state, while the writer's change is still pending.
            QCOMPARE(dm->qReleasesMain->value(u"ReleaseName"_qs).toString(), u"one"_qs);
            writer.exec(u"COMMIT"_qs);
            return;
        }
        try {
            dm->ConnectToDB(file);
            QFAIL("the open did not wait and fail");
        } catch (const DatasetError &e) {
            // isBusy() separates a lock that may end from a damaged or foreign file, so a caller
            // can offer to try again.
            QVERIFY(e.isBusy());
            QCOMPARE(e.message(), u"The catalogue %1 is in use by another program that is "
                                  "writing to it, and it stayed locked for %2 seconds. Open it "
                                  "again once that program has finished."_qs.arg(file)
                                      .arg(CatalogueBusyTimeoutMs / 1000));
        }
        QVERIFY(!dm->IsConnected());
        // Drops the pending label. The empty Label read after the open shows that nothing of it
        // reached the catalogue.
        writer.exec(u"ROLLBACK"_qs);
        writer.close();
        QVERIFY(dm->ConnectToDB(file));
        QCOMPARE(dm->qReleasesMain->value(u"Label"_qs).toString(), QString());
    }

    // Another program that keeps even readers out: the catalogue is said to be in use,
    // as a lock that may end, never "not a catalogue"; once the lock is gone it opens.
    void catalogueHeldByAnotherProgramIsInUse()
    {
        ZRV_REQUIRE_TOOL(u"sqlite3"_qs);
        const QString file = newFile();
        dm->CreateNewDB(file, TDataModuleMain::GetNewDatabaseSQL());
        testsupport::CatalogueLockHolder holder;
        QString why;
        QVERIFY2(holder.hold(file, testsupport::CatalogueLockHolder::Everyone, &why),
                 qPrintable(why));
        // Whatever creating the file may have reported does not count; the check below is about
        // the open.
        m_warnings.clear();
        try {
            dm->ConnectToDB(file);
            QFAIL("a catalogue held by another program was opened");
        } catch (const DatasetError &e) {
            QVERIFY(e.isBusy());
            // Compares the beginning alone, as the rest of the message tells how long the lock
            // lasted.
            QVERIFY2(e.message().startsWith(
                         u"The catalogue %1 is in use by another program"_qs.arg(file)),
                     qPrintable(e.message()));
        }
        // A lock is reported by the exception alone; a warning besides it would tell the user
        // twice.
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join(u'\n')));
        QVERIFY(!dm->IsConnected());
        holder.release();
        QVERIFY(dm->ConnectToDB(file));
    }

    // Writes on the open catalogue while another program holds its write lock: they fail
    // after a short wait, said in words without the statement, and go through once the
    // lock is gone.
    void writesUnderAnotherProgramsLockFailInWords_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("a statement") << u"statement"_qs;
        QTest::newRow("a release written in a transaction") << u"release"_qs;
        QTest::newRow("a posted row") << u"post"_qs;
    }
    void writesUnderAnotherProgramsLockFailInWords()
    {
        QFETCH(QString, write);
        ZRV_REQUIRE_TOOL(u"sqlite3"_qs);
        const QString file = createAndConnect();
        QVERIFY(dm->IsConnected());
        // The main thread's statements give up long before a user would take the window
        // for hung.
        QCOMPARE(dm->ADConnection->busyTimeout(), CatalogueInteractiveBusyTimeoutMs);
        // Runs twice, first against the lock and then without it, so that both runs make exactly
        // the same write.
        const auto attempt = [&] {
            if (write == u"statement"_qs) {
                dm->ExecSQL(u"INSERT INTO Friends2 (Name) VALUES ('f')"_qs);
            } else if (write == u"release"_qs) {
                TAlbumRelease release;
                release.setItems2(u"ReleaseName"_qs, u"r"_qs);
                dm->AddAlbumReleaseToDB(&release);
            } else {
                dm->qFriends->append();
                dm->qFriends->setValue(u"Name"_qs, u"f"_qs);
                dm->qFriends->post();
            }
        };
        // Each of the three writes adds one row, either to Friends2 or to Releases2, so the sum
        // grows by one whichever is used.
        const qint64 before = scalar(u"SELECT count(*) FROM Friends2"_qs) +
                              scalar(u"SELECT count(*) FROM Releases2"_qs);
        {
            // The holder lives in this block, so the lock ends with it and the second attempt
            // finds the catalogue free.
            testsupport::CatalogueLockHolder holder;
            QString why;
            QVERIFY2(holder.hold(file, testsupport::CatalogueLockHolder::Write, &why),
                     qPrintable(why));
            try {
                attempt();
                QFAIL("a write went through another program's lock");
            } catch (const DatasetError &e) {
                QVERIFY(e.isBusy());
                QCOMPARE(e.message(), u"Another program is using the catalogue and keeps it "
                                      "locked. Try again once that program has finished with "
                                      "it."_qs);
                // The wording of the database goes to detail() for the log and stays out of the
                // message that the user reads.
                QVERIFY2(e.detail().contains(u"database is locked"_qs), qPrintable(e.detail()));
            }
            // A post that failed leaves the new row in editing. Cancelling drops it, so the second
            // attempt begins with a row of its own.
            if (write == u"post"_qs)
                dm->qFriends->cancel();
            // The release is written inside a transaction; depth 0 shows that the failure did not
            // leave it open.
            QCOMPARE(dm->ADConnection->depth(), 0);
        }
        attempt();
        // Exactly one more row than before the lock: the second attempt wrote it, and the failed
        // one left nothing behind.
        QCOMPARE(scalar(u"SELECT count(*) FROM Friends2"_qs) +
                     scalar(u"SELECT count(*) FROM Releases2"_qs),
                 before + 1);
    }

    void recentList()
    {
        QStringList files;
        // Nine files, one more than the list holds, so the last one can push an entry out.
        for (int i = 0; i < 9; ++i) {
            files << newFile();
            dm->CreateNewDB(files.last(), TDataModuleMain::GetNewDatabaseSQL());
        }
        for (int i = 0; i < 8; ++i)
            dm->ConnectToDB(files.at(i));
        QCOMPARE(RecentDBs.size(), 8);
        // The newest comes first. After files 0 to 7 the order is 7, 6, 5, 4, 3, 2, 1, 0.
        QCOMPARE(RecentDBs.first(), files.at(7));
        // Opening a listed file moves it to the front without a second entry: 3, 7, 6, 5, 4, 2, 1,
        // 0.
        dm->ConnectToDB(files.at(3));
        QCOMPARE(RecentDBs.size(), 8);
        QCOMPARE(RecentDBs.first(), files.at(3));
        QCOMPARE(RecentDBs.count(files.at(3)), 1);
        dm->ConnectToDB(files.at(8));
        QCOMPARE(RecentDBs.size(), 8);
        // The ninth file goes to the front and file 0, now the oldest, drops off the end.
        QVERIFY(!RecentDBs.contains(files.at(0)));
        // Letter case makes a different file name on this system.
        const QString upper = m_dir.filePath(u"CAT1.db"_qs);
        // Differs in letter case alone from cat1.db, the first name that newFile() gives, and must
        // be treated as another file.
        dm->CreateNewDB(upper, TDataModuleMain::GetNewDatabaseSQL());
        dm->ConnectToDB(upper);
        QCOMPARE(RecentDBs.first(), upper);
        QVERIFY(RecentDBs.contains(files.at(8)));
    }

    void deleteCascades()
    {
        createAndConnect();
        const qint64 id = addFullRelease(u"gone"_qs);
        const qint64 other = addFullRelease(u"stays"_qs);
        dm->qReleasesMain->refresh();
        // The dataset has to stand on the release to be deleted, as deleteRecord() works on the
        // current row.
        QVERIFY(dm->qReleasesMain->locate(u"ID"_qs, id));
        dm->qReleasesMain->deleteRecord();
        for (const QString &t : {u"Tracks2"_qs, u"OtherPictures2"_qs, u"Loans2"_qs})
            QCOMPARE(scalar(u"SELECT COUNT(*) FROM %1 WHERE ReleaseId = %2"_qs.arg(t).arg(id)), 0);
        // Each release came with two credits, one on its track and one on itself. Two of four
        // remain, so the deletion also went through the track to its credit.
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Musicians2"_qs), 2);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Tracks2 WHERE ReleaseId = %1"_qs.arg(other)), 1);
        // Both friends stay: deleting a release removes its loan but not the person who had it.
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Friends2"_qs), 2);
    }

    void innerRollbackKeepsOuterWork()
    {
        createAndConnect();
        dm->StartTransaction();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('outer')"_qs);
        dm->StartTransaction();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('inner')"_qs);
        // Ends the inner level alone, so the outer insert stays pending until the commit that
        // follows.
        dm->RollbackTransaction();
        dm->CommitTransaction();
        dm->CommitTransaction(); // nothing open: nothing happens
        dm->RollbackTransaction();
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Releases2 WHERE ReleaseName = 'outer'"_qs), 1);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Releases2 WHERE ReleaseName = 'inner'"_qs), 0);
    }

    void ratingHalvesToEven_data()
    {
        QTest::addColumn<double>("stars");
        QTest::addColumn<int>("stored");
        QTest::newRow("2.5") << 2.5 << 5;
        // Stored as half stars: 1.25 * 2 = 2.5 goes to the even 2, while 1.75 * 2 = 3.5 goes to
        // the even 4. Rounding halves upwards would store 3 for the first.
        QTest::newRow("1.25") << 1.25 << 2;
        QTest::newRow("1.75") << 1.75 << 4;
        QTest::newRow("0.25") << 0.25 << 0;
    }
    void ratingHalvesToEven()
    {
        QFETCH(double, stars);
        QFETCH(int, stored);
        createAndConnect();
        Dataset *ds = dm->qReleasesMain;
        ds->append();
        ds->setValue(u"ReleaseName"_qs, u"r"_qs);
        // Rating_Calc is not a column of the table; the value set here ends up in Rating, doubled
        // and rounded.
        ds->setValue(u"Rating_Calc"_qs, stars);
        ds->post();
        QCOMPARE(scalar(u"SELECT Rating FROM Releases2"_qs), stored);
        // Reads back what was stored and not what was entered: 1.25 stars come back as 2 / 2 =
        // 1.0.
        QCOMPARE(ds->value(u"Rating_Calc"_qs).toDouble(), stored / 2.0);
    }

    void postStampsAndNullsZeroDates()
    {
        createAndConnect();
        Dataset *ds = dm->qReleasesMain;
        ds->append();
        QCOMPARE(ds->state(), DatasetState::Insert);
        // append() fills in a default name, since ReleaseName may not be NULL.
        QCOMPARE(ds->value(u"ReleaseName"_qs).toString(), u"Release name"_qs);
        ds->setValue(u"ReleaseName"_qs, u"r"_qs);
        ds->setValue(u"ReleaseYear"_qs, 0);
        // 30 December 1899 is day zero of Delphi and OLE dates. Like the year 0 it means "no date"
        // and must be stored as NULL.
        ds->setValue(u"ReleaseDate"_qs, QDate(1899, 12, 30));
        // One second of slack, so that small differences between the two clock readings do not
        // matter.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ds->post();
        // typeof() is asked because the rows come back as texts, in which NULL and an empty value
        // could look alike.
        const auto row = testsupport::queryFile(
            DBPath, u"SELECT ReleaseYear, ReleaseDate, LastModified, DateAdded, "
                    "typeof(ReleaseYear), typeof(ReleaseDate) FROM Releases2"_qs);
        QCOMPARE(row.at(0).at(4), u"null"_qs);
        QCOMPARE(row.at(0).at(5), u"null"_qs);
        const QString stamp = row.at(0).at(2);
        // The stamp is stored with exactly three digits of milliseconds, unlike the column's own
        // CURRENT_TIMESTAMP default, which stops at the seconds.
        QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"_qs)
                     .match(stamp)
                     .hasMatch(),
                 qPrintable(stamp));
        QVERIFY(ds->value(u"LastModified"_qs).toDateTime() >= before);
        QVERIFY(!row.at(0).at(3).isEmpty()); // the column default
        // The text joins artist and name with " - ", and the dash stays when the artist is empty.
        QCOMPARE(ds->value(u"Release"_qs).toString(), u" - r"_qs);
        QCOMPARE(ds->value(u"TotalTracksCount"_qs).toInt(), 0);
        QVERIFY(ds->field(u"TotalTracksCount"_qs)->isReadOnly());
    }

    void newTracksFollowCurrentRelease()
    {
        createAndConnect();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('a'), ('b')"_qs);
        dm->qReleasesMain->refresh();
        // Moves to the second release, so that the first row of the list cannot be right by
        // chance.
        dm->qReleasesMain->last();
        const qint64 id = dm->qReleasesMain->value(u"ID"_qs).toLongLong();
        dm->qTracksAll->open();
        // Both track datasets must fill in a new row alike, from the release that is current in
        // qReleasesMain.
        for (Dataset *ds : {dm->qTracksDetail, dm->qTracksAll}) {
            ds->append();
            QCOMPARE(ds->value(u"ReleaseId"_qs).toLongLong(), id);
            QCOMPARE(ds->value(u"TrackLength"_qs).toDouble(), 0.0);
            ds->setValue(u"TrackTitle"_qs, u"t"_qs);
            ds->setValue(u"Lyrics"_qs, u"la la"_qs);
            ds->post();
        }
        QCOMPARE(
            scalar(u"SELECT COUNT(*) FROM Tracks2 WHERE ReleaseId = %1 AND TrackLength = 0"_qs.arg(
                id)),
            2);
        // Two tracks are in the table, but this dataset shows one: the track posted through
        // qTracksAll does not appear in it by itself.
        QCOMPARE(dm->qTracksDetail->recordCount(), 1);
        QCOMPARE(dm->qTracksAll->value(u"ReleaseName"_qs).toString(), u"b"_qs);
        QCOMPARE(dm->qTracksAll->value(u"Lyrics"_qs).toString(), u"la la"_qs);
        // The name belongs to the release and is just shown beside the track, so it cannot be
        // edited here.
        QVERIFY(dm->qTracksAll->field(u"ReleaseName"_qs)->isReadOnly());
        // The release list's totals follow a single-row refresh.
        QVERIFY(dm->qReleasesMain->refreshRecord());
        QCOMPARE(dm->qReleasesMain->value(u"TotalTracksCount"_qs).toInt(), 2);
    }

    void largePictureMakesThumbnail()
    {
        createAndConnect();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('a')"_qs);
        dm->qReleasesMain->refresh();
        Dataset *info = dm->qReleaseInfo;
        // This dataset reads the one release named by its parameter, so the parameter has to be
        // set before the refresh.
        info->setParam(u"ReleaseId"_qs, dm->qReleasesMain->value(u"ID"_qs));
        info->refresh();
        QSignalSpy posted(dm.get(), &TDataModuleMain::releasePosted);
        info->edit();
        // Just the large picture is set; the thumbnail is made on the way. At the height of 250
        // from init(), 1000 x 500 becomes 500 x 250.
        info->setValue(u"LargePicture"_qs, catfix::pngImage(1000, 500));
        info->post();
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.at(0).at(0).toLongLong(), dm->qReleasesMain->value(u"ID"_qs).toLongLong());
        // queryFile returns texts, so the blob travels as hex digits and is turned back into bytes
        // here.
        const QByteArray stored = QByteArray::fromHex(
            testsupport::queryFile(DBPath, u"SELECT hex(ThumbPicture) FROM Releases2"_qs)
                .at(0)
                .at(0)
                .toLatin1());
        const QImage image = QImage::fromData(stored);
        QCOMPARE(image.size(), QSize(500, 250));
        // The release list reads the new thumbnail by key.
        QVERIFY(dm->qReleasesMain->refreshRecord());
        QCOMPARE(dm->qReleasesMain->field(u"ThumbPicture"_qs)->asBytes(), stored);
    }

    // Any number of listeners hear the module's announcements, and one that
    // starts listening after a catalogue was opened hears the next one.
    void announcementsReachEveryListener()
    {
        createAndConnect();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('a')"_qs);
        dm->qReleasesMain->refresh();
        const qint64 id = dm->qReleasesMain->value(u"ID"_qs).toLongLong();
        QList<qint64> heard[3];
        // Declared after heard and so destroyed before it, which ends the connections while the
        // lists they write to still exist.
        QObject listeners[3];
        for (int i = 0; i < 3; ++i)
            connect(dm.get(), &TDataModuleMain::releasePosted, &listeners[i],
                    [&heard, i](qint64 release) { heard[i] << release; });
        dm->qReleasesMain->edit();
        dm->qReleasesMain->setValue(u"Artist"_qs, u"someone"_qs);
        dm->qReleasesMain->post();
        // Each listener hears the post exactly once, with the id of the release.
        for (const auto &h : heard)
            QCOMPARE(h, QList<qint64>{id});

        QSignalSpy opened(dm.get(), &TDataModuleMain::catalogueOpened);
        QSignalSpy closed(dm.get(), &TDataModuleMain::catalogueClosed);
        // Opening a second catalogue closes the first, so one of each signal is expected.
        createAndConnect();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(opened.count(), 1);

        // A release the writer adds is no saved edit.
        QSignalSpy posted(dm.get(), &TDataModuleMain::releasePosted);
        TAlbumRelease release;
        release.setItems2(u"ReleaseName"_qs, u"b"_qs);
        release.addPicture(std::make_unique<TCoverPicture>(cptFrontLarge));
        dm->AddAlbumReleaseToDB(&release);
        // releasePosted stands for an edit saved through a dataset. Neither adding a release here
        // nor deleting one below may set it off.
        QCOMPARE(posted.count(), 0);
        dm->qReleasesMain->deleteRecord();
        QCOMPARE(posted.count(), 0);
        dm->ADConnection->close();
        // Closing the connection directly is announced too, in addition to the change of catalogue
        // above.
        QCOMPARE(closed.count(), 2);
    }

    // The release list reads its rows and their track totals in two passes;
    // what it holds equals the one SELECT of the whole list.
    void releaseListEqualsItsSelect()
    {
        createAndConnect();
        // In a new catalogue the three get the ids 1, 2 and 3, which the track inserts below rely
        // on.
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('none'), ('three'), ('one')"_qs);
        for (int i = 0; i < 3; ++i)
            dm->ExecSQL(u"INSERT INTO Tracks2 (ReleaseId, TrackNo, TrackLength) VALUES (2, %1, "
                        "0.001 * %1)"_qs.arg(i + 1));
        // A track without a length, to check that a total built from NULL comes out the same on
        // both ways.
        dm->ExecSQL(u"INSERT INTO Tracks2 (ReleaseId, TrackNo) VALUES (3, 1)"_qs);
        dm->qReleasesMain->refresh();
        Dataset *ds = dm->qReleasesMain;
        QSqlQuery q = dm->ADConnection->prepare(TDataModuleMain::ReleasesListSql());
        dm->ADConnection->execPrepared(q);
        int row = 0;
        for (; q.next(); ++row) {
            for (const char *name :
                 {"ID", "ReleaseName", "TotalTracksCount", "TotalTracksLength"}) {
                const QVariant expected = q.value(QLatin1String(name));
                const QVariant actual = ds->valueAt(row, ds->fieldIndex(QLatin1String(name)));
                // NULL must meet NULL, and otherwise the texts must agree. Comparing texts alone
                // would take NULL for an empty value.
                QVERIFY2(expected.isNull() == actual.isNull() &&
                             (expected.isNull() || expected.toString() == actual.toString()),
                         qPrintable(u"row %1 %2: %3 / %4"_qs.arg(row).arg(
                             QLatin1String(name), expected.toString(), actual.toString())));
            }
        }
        // Makes sure that the loop really compared three rows; an empty result would otherwise
        // pass unnoticed.
        QCOMPARE(row, 3);
        QCOMPARE(ds->recordCount(), 3);
        QCOMPARE(ds->valueAt(0, ds->fieldIndex(u"TotalTracksCount"_qs)).toInt(), 0);
        QCOMPARE(ds->valueAt(1, ds->fieldIndex(u"TotalTracksCount"_qs)).toInt(), 3);
    }

    void execAndStats()
    {
        createAndConnect();
        QCOMPARE(dm->ExecSQLAndGetID(u"SELECT NULL"_qs), -1);
        QCOMPARE(dm->ExecSQLAndGetID(u"SELECT 42"_qs), 42);
        dm->ExecSQL(
            u"INSERT INTO Releases2 (ReleaseName, Price) VALUES ('a', 10), ('b', 20), ('c', 15)"_qs);
        // All twelve tracks go to release 3 on disc 1, so there is one disc in total.
        for (int i = 1; i <= 12; ++i)
            dm->ExecSQL(
                u"INSERT INTO Tracks2 (ReleaseId, TrackNo, DiscNo, TrackLength) VALUES (3, %1, 1, 0.001)"_qs
                    .arg(i));
        // Opened after the inserts, so that it reads the finished rows.
        dm->qStats->open();
        QCOMPARE(dm->qStats->value(u"ReleaseCount"_qs).toInt(), 3);
        QCOMPARE(dm->qStats->value(u"TotalTracksCount"_qs).toInt(), 12);
        // The average covers releases without tracks as well: 12 tracks / 3 releases = 4. The
        // average price is 45 / 3 = 15.
        QCOMPARE(dm->qStats->value(u"AvgTracksCount"_qs).toDouble(), 4.0);
        QCOMPARE(dm->qStats->value(u"TotalPrice"_qs).toDouble(), 45.0);
        QCOMPARE(dm->qStats->value(u"AvgPrice"_qs).toDouble(), 15.0);
        QCOMPARE(dm->qStats->value(u"TotalDiscCount"_qs).toInt(), 1);
        QCOMPARE(dm->qStats->value(u"ReleasesOnLoan"_qs).toInt(), 0);
    }

    void vacuumCommitsOpenLevels()
    {
        createAndConnect();
        // SQLite refuses VACUUM inside a transaction, so VacuumDB() has to close both levels
        // first, and it must do so by committing.
        dm->StartTransaction();
        dm->StartTransaction();
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('x')"_qs);
        dm->VacuumDB();
        QCOMPARE(dm->ADConnection->depth(), 0);
        // Read from the file and not through the module's connection, so the row must really have
        // been committed.
        QCOMPARE(testsupport::queryFile(DBPath, u"SELECT COUNT(*) FROM Releases2"_qs).at(0).at(0),
                 u"1"_qs);
    }

    void labelsAndLookup()
    {
        createAndConnect();
        dm->InitLanguage();
        // Set after InitLanguage(), which would otherwise put its own label over this one.
        dm->qReleasesMain->setFieldLabel(u"Artist"_qs, u"Performer"_qs);
        QCOMPARE(
            TDataModuleMain::FindFieldByDisplayLabel(dm->qReleasesMain, u"Performer"_qs)->name(),
            u"Artist"_qs);
        // Labels are matched with their letter case. A label that is not found gives a null
        // pointer, which callers must test before using it.
        QCOMPARE(TDataModuleMain::FindFieldByDisplayLabel(dm->qReleasesMain, u"performer"_qs),
                 nullptr);
    }
};

QTEST_GUILESS_MAIN(TestDMMain)
#include "tst_dmmain.moc"
