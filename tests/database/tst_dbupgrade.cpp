// Opening catalogues of the older versions: each ends at 3001 with its rows
// kept and converted; a declined conversion leaves the file as it was.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Builds catalogues of versions 1000, 2000 and 2001, opens them through
// TDataModuleMain::ConnectToDB and inspects the outcome with plain SQL. init() gives each test a
// fresh module whose question handler counts the calls, keeps the text and returns m_answer, so a
// test chooses the user's reply by setting m_answer before it connects. The version 1000 tests
// cover a converted, a declined, an unanswered and a failing conversion; version 2000 must upgrade
// without a question. The files share one temporary directory, so each test needs its own file
// name.
class TestDBUpgrade : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the database is closed before the
    // directory is removed.
    std::unique_ptr<TDataModuleMain> dm;
    int m_questions = 0;
    // Read by the handler at the moment of the question, so a change after ConnectToDB() has no
    // effect. init() sets it back to mrYes.
    int m_answer = mrYes;
    QString m_question;

    // Runs on the module's own connection. That matters for settings SQLite keeps per connection,
    // such as foreign_keys.
    QVariant scalar(const QString &sql) { return dm->ADConnection->scalar(sql); }

private slots:
    // version1000Converted compares the question with its English wording, so the language has to
    // be loaded before the first test.
    void initTestCase() { QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_qs, u"English"_qs)); }
    void init()
    {
        // The recent list is global and outlives the module. Without this reset, the checks for
        // exactly one entry or none would see files of earlier tests.
        testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
        m_questions = 0;
        m_answer = mrYes;
        dm = std::make_unique<TDataModuleMain>();
        dm->OnQuestion = [this](const QString &text) {
            m_question = text;
            ++m_questions;
            return m_answer;
        };
    }
    void cleanup() { dm.reset(); }

    void version1000Converted()
    {
        const QString file = m_dir.filePath(u"v1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(file));
        // The return value is not tested here; the question count, the version and the open
        // release list below show the outcome.
        dm->ConnectToDB(file);
        QCOMPARE(m_questions, 1);
        QCOMPARE(m_question, u"This database is from an older version. Would you like to "
                             "convert it to the new format?"_qs);
        QCOMPARE(dm->GetDBVersion(), 3001);
        QVERIFY(dm->qReleasesMain->isOpen());
        QCOMPARE(dm->qReleasesMain->recordCount(), 2);
        QCOMPARE(RecentDBs, QStringList{file});

        // The field checks up to next() read the first listed row, which is the release with ID 1;
        // after next() comes ID 2.
        dm->qReleasesMain->first();
        Dataset *r = dm->qReleasesMain;
        QCOMPARE(r->value(u"MediaType"_qs).toString(), u"CD"_qs);
        QCOMPARE(r->value(u"Genre"_qs).toString(), u"Rock"_qs);
        QCOMPARE(r->value(u"Genres"_qs).toString(), u"Rock"_qs);
        QCOMPARE(r->value(u"Artists"_qs).toString(), u"Artist A"_qs);
        QCOMPARE(r->value(u"Location"_qs).toString(), u"Shelf A"_qs);
        QCOMPARE(r->value(u"Status"_qs).toString(), u"In collection"_qs);
        QCOMPARE(r->value(u"Condition"_qs).toString(), u"Mint"_qs);
        QCOMPARE(r->value(u"Channels"_qs).toString(), u"Stereo"_qs);
        QCOMPARE(r->value(u"Orchestra"_qs).toString(), u"LSO"_qs);
        QCOMPARE(r->value(u"OriginalReleaseDate"_qs).toDate(), QDate(1999, 1, 2));
        QCOMPARE(r->value(u"OriginalReleaseYear"_qs).toInt(), 1999);
        QCOMPARE(r->value(u"ThumbPicture"_qs).toByteArray(), QByteArray("\x01\x02"));
        // hex() turns the blob into text that compares exactly: the bytes FF D8 FF read as
        // "FFD8FF".
        QCOMPARE(scalar(u"SELECT hex(LargePicture) FROM Releases2 WHERE ID = 1"_qs).toString(),
                 u"FFD8FF"_qs);
        QCOMPARE(r->value(u"TotalTracksCount"_qs).toInt(), 2);
        r->next();
        // No picture rows and an unknown media type id give nulls.
        QVERIFY(r->field(u"MediaType"_qs)->isNull());
        QVERIFY(r->field(u"ThumbPicture"_qs)->isNull());
        // Tests for a real NULL; comparing toString() with an empty text would also accept an
        // empty value.
        QVERIFY(scalar(u"SELECT LargePicture FROM Releases2 WHERE ID = 2"_qs).isNull());
        QCOMPARE(r->value(u"Genre"_qs).toString(), u"Jazz"_qs);

        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Tracks2"_qs).toInt(), 4);
        QCOMPARE(scalar(u"SELECT Genre FROM Tracks2 WHERE ID = 1"_qs).toString(), u"Jazz"_qs);
        // Release 77 does not exist, yet its track must survive the conversion. It is one of the
        // four tracks counted above.
        QCOMPARE(scalar(u"SELECT TrackTitle FROM Tracks2 WHERE ReleaseId = 77"_qs).toString(),
                 u"Orphan"_qs);
        QCOMPARE(scalar(u"SELECT Instrument FROM Musicians2 WHERE ID = 1"_qs).toString(),
                 u"Guitar"_qs);
        QCOMPARE(scalar(u"SELECT hex(Picture) FROM OtherPictures2"_qs).toString(), u"AABB"_qs);
        QCOMPARE(scalar(u"SELECT Name FROM Friends2"_qs).toString(), u"Ann"_qs);
        QCOMPARE(scalar(u"SELECT DueDate FROM Loans2"_qs).toString(), u"2020-02-01"_qs);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Releases', 'Tracks', "
                        "'Genres', 'LargePictures', 'Links')"_qs)
                     .toInt(),
                 0);
        // SQLite leaves foreign keys off on a new connection, so 1 means the module switched them
        // on again after the conversion.
        QCOMPARE(scalar(u"PRAGMA foreign_keys"_qs).toInt(), 1);
        QCOMPARE(scalar(u"PRAGMA journal_mode"_qs).toString(), u"wal"_qs);
        // Ids are never reused after the conversion either.
        dm->ExecSQL(u"INSERT INTO Releases2 (ReleaseName) VALUES ('new')"_qs);
        // Two releases were converted, so the next id must be 3. This also shows that the id
        // counter did not run ahead during the conversion.
        QCOMPARE(scalar(u"SELECT MAX(ID) FROM Releases2"_qs).toInt(), 3);
    }

    void version1000Declined()
    {
        const QString file = m_dir.filePath(u"declined.db"_qs);
        QVERIFY(catfix::makeVersion1000(file));
        const QByteArray before = testsupport::readFile(file);
        m_answer = mrNo;
        dm->ConnectToDB(file);
        QCOMPARE(m_questions, 1);
        QVERIFY(!dm->qReleasesMain->isOpen());
        QVERIFY(RecentDBs.isEmpty());
        // The version can still be read, so the connection is open at this point even though the
        // release list is not. It is closed below before the bytes are compared.
        QCOMPARE(dm->GetDBVersion(), 1000);
        dm->ADConnection->close();
        QCOMPARE(testsupport::readFile(file), before);
    }

    void version1000WithoutAnAnswerIsLeftAlone()
    {
        const QString file = m_dir.filePath(u"unanswered.db"_qs);
        QVERIFY(catfix::makeVersion1000(file));
        const QByteArray before = testsupport::readFile(file);
        // With no handler there is nobody to ask, and that must count as a refusal, not as
        // consent.
        dm->OnQuestion = nullptr;
        dm->ConnectToDB(file);
        dm->ADConnection->close();
        QCOMPARE(testsupport::readFile(file), before);
    }

    void version1000FailureKeepsFile()
    {
        // An old file without its media-type table cannot be converted:
        // nothing of the conversion may stay.
        const QString file = m_dir.filePath(u"broken1000.db"_qs);
        QVERIFY(catfix::makeVersion1000(file));
        QVERIFY(catfix::runSql(file, {u"DROP TABLE MediaTypes"_qs}));
        QVERIFY_THROWS_EXCEPTION(DatasetError, dm->ConnectToDB(file));
        QVERIFY(!dm->IsConnected());
        QVERIFY(catfix::runSql(file, {u"SELECT COUNT(*) FROM Releases"_qs}));
        // The next statement is meant to fail, and the warning has to be announced before it is
        // logged. QtTest also fails the test if the announced warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"fixture statement failed"_qs));
        QCOMPARE(catfix::runSql(file, {u"SELECT COUNT(*) FROM Releases2"_qs}), false);
    }

    void version2000Upgraded_data()
    {
        QTest::addColumn<QString>("genre");
        // A QVariant, so that a row can expect NULL, which a QString column could not tell from an
        // empty text.
        QTest::addColumn<QVariant>("genres");
        // One name between each pair of the four separators ; / | and backslash. Each separator
        // becomes a comma and the order stays.
        QTest::newRow("five names")
            << u"Rock;Pop/Jazz|Soul\\Funk"_qs << QVariant(u"Rock,Pop,Jazz,Soul,Funk"_qs);
        QTest::newRow("null genre") << QString() << QVariant();
    }
    void version2000Upgraded()
    {
        QFETCH(QString, genre);
        QFETCH(QVariant, genres);
        // The data tag is part of the name, so the second row does not meet the already upgraded
        // file of the first.
        const QString file = m_dir.filePath(u"v2000-%1.db"_qs.arg(QTest::currentDataTag()));
        QVERIFY(catfix::makeVersion2000(file, genre));
        dm->ConnectToDB(file);
        QCOMPARE(m_questions, 0);
        QCOMPARE(dm->GetDBVersion(), 3001);
        QCOMPARE(scalar(u"SELECT OriginalReleaseDate FROM Releases2 WHERE ID = 1"_qs).toString(),
                 u"2001-03-04"_qs);
        QCOMPARE(scalar(u"SELECT OriginalReleaseYear FROM Releases2 WHERE ID = 1"_qs).toInt(),
                 2001);
        // For the null row the expected value is fetched with SELECT NULL, so both sides are the
        // null that the driver itself returns and compare as equal variants.
        QCOMPARE(scalar(u"SELECT Genres FROM Releases2 WHERE ID = 2"_qs),
                 genres.isValid() ? genres : scalar(u"SELECT NULL"_qs));
        QCOMPARE(scalar(u"SELECT Artists FROM Releases2 WHERE ID = 2"_qs).toString(),
                 u"Artist B"_qs);
        // The old trigger is gone and did not stamp the upgraded rows.
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"_qs).toInt(),
                 0);
        // Counts the nine indexes whose names start with idx_. The two track indexes,
        // tracks2_index and tracks2_release_length, do not match the pattern and so are not in the
        // number.
        QCOMPARE(
            scalar(
                u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"_qs)
                .toInt(),
            9);
        QCOMPARE(scalar(u"SELECT COUNT(*) FROM Tracks2"_qs).toInt(), 1);
        QCOMPARE(dm->qReleasesMain->recordCount(), 2);
        QVERIFY(dm->qTracksDetail->findField(u"IsRemix"_qs));
    }

    void version2001Upgraded()
    {
        const QString file = m_dir.filePath(u"v2001.db"_qs);
        QVERIFY(catfix::makeVersion2001(file));
        dm->ConnectToDB(file);
        QCOMPARE(dm->GetDBVersion(), 3001);
        // The 2001 step does not run again: the original year stays.
        QCOMPARE(scalar(u"SELECT OriginalReleaseYear FROM Releases2 WHERE ID = 1"_qs).toInt(),
                 1970);
        // Release 2 has its genre list filled as well, although the 2001 step was skipped.
        QCOMPARE(scalar(u"SELECT Genres FROM Releases2 WHERE ID = 2"_qs).toString(),
                 u"Pop,Rock"_qs);
    }
};

QTEST_GUILESS_MAIN(TestDBUpgrade)
#include "tst_dbupgrade.moc"
