/*
 * Checks how TDataModuleMain writes releases, with their tracks, credits and pictures, into a
 * catalogue file and reads them back. Before each test a new database is created in a temporary
 * directory and opened through one module, which all helpers share. A test usually fills a
 * TAlbumRelease, hands it to add, and compares what plain SQL finds in the file with what was
 * given. Others look at the module's live datasets, at failed writes and transactions, or at the
 * release model and the field routines without storing anything.
 */
#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QDomDocument>
#include <QImage>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using imgfix::imageBytes;

namespace {

// Loads the bytes into a new picture that the caller owns; the tests move the result straight into
// addPicture. The bytes need not be a valid image, which picturesKeptWhateverQtDecodes relies on.
std::unique_ptr<TCoverPicture> picture(TCoverPictureType type, const QByteArray &bytes)
{
    auto p = std::make_unique<TCoverPicture>(type);
    p->loadFromBytes(bytes);
    return p;
}

// Gives each track number its own length, for example 62 seconds for track 2, so that mixed-up
// tracks show in a comparison. Everything not set here keeps the default of TAlbumTrack, and a
// test changes what it needs afterwards.
TAlbumTrack makeTrack(const QString &title, int no)
{
    TAlbumTrack track;
    track.TrackName = title;
    track.TrackNo = no;
    track.DurationSec = 60 + no;
    track.DiscNo = 1;
    return track;
}

} // namespace

// Qt Test runs each private slot as a test, except init and cleanup, which it calls around every
// test and every data row, and the slots ending in _data, which only supply rows. No test
// therefore sees rows left by another. The helpers are in a plain private section because a slot
// would be run as a test.
class TestRelease : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void collectionNumbers();
    void defaultsAndValues();
    void laterKeysWinInInsertionOrder();
    void trackFields();
    void tracksStoredAsTheDatasetsStoreThem();
    void trackListShowsTheNewTracks();
    void failedTrackLeavesNothing();
    void failedReleaseInsideCallersTransaction();
    void pictures();
    void duplicateCopiesEverything();
    void picturesKeptWhateverQtDecodes_data();
    void picturesKeptWhateverQtDecodes();
    void fieldRoutines_data();
    void fieldRoutines();
    void countriesFromTheCatalogueList_data();
    void countriesFromTheCatalogueList();
    void countriesOnceTheModuleExists();
    void nextNumbersFollowEveryChange();
    void starsSetTheRating();

private:
    QVariant scalar(const QString &sql);
    QList<QVariantMap> rows(const QString &sql);
    qint64 add(TAlbumRelease &release, bool assignNewNo = false);
    void selectRelease(qint64 id);
    QStringList storedTracks(qint64 releaseId);

    // Declared before the module, so that even without cleanup the module is destroyed first and
    // the directory after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TDataModuleMain> m_dm;
};

// Builds the state that every test starts from. The options are reset before the module exists,
// because a test such as trackFields changes a default value and the next one must not inherit it.
void TestRelease::init()
{
    testsupport::resetOptions(u"DefaultValues."_s);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->filePath(u"catalogue.db"_s);
    m_dm = std::make_unique<TDataModuleMain>();
    // A warning from the module fails the running test. QFAIL returns only from the lambda, so the
    // test function goes on after it, but the failure is recorded. Tests that pass odd values
    // thereby also prove that no warning was raised.
    connect(m_dm.get(), &TDataModuleMain::warning, this,
            [](const QString &text) { QFAIL(qPrintable(text)); });
    m_dm->CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    m_dm->ConnectToDB(path);
    QVERIFY(m_dm->IsConnected());
}

void TestRelease::cleanup()
{
    // The module goes before the directory: it holds the database file open, and some platforms
    // refuse to delete an open file.
    m_dm.reset();
    m_dir.reset();
}

// Runs on the module's own connection, so inside an open transaction it also sees rows that are
// not committed yet.
QVariant TestRelease::scalar(const QString &sql)
{
    return m_dm->ADConnection->scalar(sql);
}

// Returns each row as a map from column name to value. Lookups are case-sensitive and two result
// columns of the same name would fall into one entry, so a query needs distinct names.
QList<QVariantMap> TestRelease::rows(const QString &sql)
{
    QSqlQuery query(m_dm->ADConnection->database());
    // A failed query only prints its error and gives an empty list. Callers that take value(0)
    // then get an empty map, and those comparing two lists check a size as well where two empty
    // lists would look equal.
    if (!query.exec(sql))
        qWarning() << query.lastError().text();
    QList<QVariantMap> result;
    while (query.next()) {
        QVariantMap row;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), query.value(i));
        result.append(row);
    }
    return result;
}

// Writes the release and returns its ID, read from the current row of qReleasesMain; this relies
// on the write leaving that dataset on the new release. The release is changed in place when it
// gets the stand-by title, and a title key that is present but empty is left alone.
qint64 TestRelease::add(TAlbumRelease &release, bool assignNewNo)
{
    // The title is a required column; the tests give one unless they test it.
    if (IsNullValue(release.Items2(u"ReleaseName"_s)) && !release.ContainsKey(u"ReleaseName"_s))
        release.setItems2(u"ReleaseName"_s, u"Title"_s);
    m_dm->AddAlbumReleaseToDB(&release, assignNewNo);
    return m_dm->qReleasesMain->value(u"ID"_s).toLongLong();
}

// Puts the release and its detail datasets on one release, as the main window does.
void TestRelease::selectRelease(qint64 id)
{
    // A failed check here returns only from this helper, and the calling test continues. The two
    // detail datasets take the release as a query parameter, so they show the new one only after a
    // refresh.
    QVERIFY(m_dm->qReleasesMain->locate(u"ID"_s, id));
    m_dm->qReleaseInfo->setParam(u"ReleaseId"_s, id);
    m_dm->qReleaseInfo->refresh();
    m_dm->qOtherPictures->setParam(u"ReleaseId"_s, id);
    m_dm->qOtherPictures->refresh();
}

void TestRelease::collectionNumbers()
{
    TAlbumRelease first;
    first.setItems2(u"ReleaseName"_s, u"One"_s);
    const qint64 id1 = add(first);
    QCOMPARE(scalar(u"select No from Releases2 where ID = %1"_s.arg(id1)).toInt(), 1);

    // A number that the release brings is kept even if it leaves a gap. Next comes the largest
    // number plus one, so after 1 and 7 the following release gets 8, not 2.
    TAlbumRelease seven;
    seven.setItems2(u"No"_s, 7);
    const qint64 id7 = add(seven);
    QCOMPARE(scalar(u"select No from Releases2 where ID = %1"_s.arg(id7)).toInt(), 7);

    TAlbumRelease next;
    const qint64 idNext = add(next);
    QCOMPARE(scalar(u"select No from Releases2 where ID = %1"_s.arg(idNext)).toInt(), 8);

    // Asked for a new number, a release that brings one still gets the next.
    TAlbumRelease forced;
    // Number 7 is already in the file. With assignNewNo set it is ignored, and the largest number
    // so far, 8, leads to 9.
    forced.setItems2(u"No"_s, 7);
    const qint64 idForced = add(forced, true);
    QCOMPARE(scalar(u"select No from Releases2 where ID = %1"_s.arg(idForced)).toInt(), 9);
}

void TestRelease::defaultsAndValues()
{
    // With no stars given, the default of 2.5 stars applies and is stored doubled, as 5. The 9 set
    // under the column's own name must not get through.
    TAlbumRelease plain;
    plain.setItems2(u"Artist"_s, u"Abba"_s);
    plain.setItems2(u"rating"_s, 9); // ignored: the rating comes from stars
    const qint64 id = add(plain);
    const auto row = rows(u"select * from Releases2 where ID = %1"_s.arg(id)).value(0);
    QCOMPARE(row.value(u"Status"_s).toString(), u"In collection"_s);
    QCOMPARE(row.value(u"Quantity"_s).toInt(), 1);
    QCOMPARE(row.value(u"Currency"_s).toString(), u"$"_s);
    QCOMPARE(row.value(u"Rating"_s).toInt(), 5);
    QCOMPARE(row.value(u"Artist"_s).toString(), u"Abba"_s);
    QVERIFY(row.value(u"Label"_s).isNull());
    QVERIFY(!row.value(u"LastModified"_s).isNull());

    // Keys match columns whatever their case, and texts are converted to the type of the column:
    // the bare year 1985 becomes the first of January, and 4 stars become a rating of 8. An
    // unknown column is passed over, and the ID that is given must not replace the one the
    // database assigns.
    TAlbumRelease values;
    values.setItems2(u"status"_s, u""_s);  // an empty text overrides the default
    values.setItems2(u"rating_calc"_s, 4); // stars
    values.setItems2(u"ReleaseYear"_s, u"1999"_s);
    values.setItems2(u"ReleaseDate"_s, u"1985"_s);
    values.setItems2(u"Price"_s, u"12.50"_s);
    values.setItems2(u"DiscCount"_s, u"2"_s);
    values.setItems2(u"IsLive"_s, true);
    values.setItems2(u"NoSuchColumn"_s, u"x"_s);
    values.setItems2(u"ID"_s, 4242);
    const qint64 id2 = add(values);
    QVERIFY(id2 != 4242);
    const auto row2 = rows(u"select * from Releases2 where ID = %1"_s.arg(id2)).value(0);
    // The empty text has done two things: it kept the default "In collection" away, and it was
    // stored as null rather than as an empty string.
    QVERIFY(row2.value(u"Status"_s).isNull());
    QCOMPARE(row2.value(u"Rating"_s).toInt(), 8);
    QCOMPARE(row2.value(u"ReleaseYear"_s).toInt(), 1999);
    QCOMPARE(row2.value(u"ReleaseDate"_s).toString(), u"1985-01-01"_s);
    QCOMPARE(row2.value(u"Price"_s).toDouble(), 12.5);
    QCOMPARE(row2.value(u"DiscCount"_s).toInt(), 2);
    QCOMPARE(row2.value(u"IsLive"_s).toInt(), 1);
}

void TestRelease::laterKeysWinInInsertionOrder()
{
    // Two keys name one column; the one added last must win, whichever it is.
    for (int round = 0; round < 8; ++round) {
        // Even rounds add "genre" and then "Genre", odd rounds "GENRE" and then "genre". If the
        // keys were walked in sorted order, capitals would come first and the even rounds would
        // end with "first", so both directions are needed to prove insertion order.
        TAlbumRelease ordered;
        ordered.Add(round % 2 ? u"GENRE"_s : u"genre"_s, u"first"_s);
        ordered.Add(u"Label"_s, u"L"_s);
        ordered.Add(round % 2 ? u"genre"_s : u"Genre"_s, u"last"_s);
        const qint64 id = add(ordered);
        QCOMPARE(scalar(u"select Genre from Releases2 where ID = %1"_s.arg(id)).toString(),
                 u"last"_s);
        QCOMPARE(scalar(u"select Label from Releases2 where ID = %1"_s.arg(id)).toString(), u"L"_s);
    }
}

void TestRelease::trackFields()
{
    TAlbumRelease release;
    release.setItems2(u"Artist"_s, u"Abba"_s);
    release.setItems2(u"Genre"_s, u"Pop"_s);
    // This track has no artist or genre of its own and must take those of the release. Its 225
    // seconds are stored as a fraction of a day, 225 / 86400.
    TAlbumTrack plain = makeTrack(u"One"_s, 1);
    plain.DurationSec = 225;
    TAlbumTrack full = makeTrack(u"Two"_s, 2);
    full.TrackArtist = u"Guest"_s;
    full.TrackGenre = u"Disco"_s;
    // makeTrack has already given this track 62 seconds. A fractional duration takes precedence
    // over the whole seconds, so 90 seconds are expected in the file.
    full.DurationFrac = 90.0 / 86400.0;
    full.Bitrate = 320;
    full.BPM = 120;
    full.Rating = 7;
    full.IsLive = full.IsHidden = full.IsRemix = true;
    full.Filepath = u"/music/a|b.flac"_s;
    full.Filetype = u"CUE:0:90"_s;
    full.Credits = {TAlbumCredit(u"Benny"_s, u"Piano"_s), TAlbumCredit(u"Björn"_s, u"Guitar"_s)};
    TAlbumTrack silent = makeTrack(u"Three"_s, 3);
    silent.DurationSec = 0;
    release.Tracks = {plain, full, silent};
    const qint64 id = add(release);

    const auto tracks =
        rows(u"select * from Tracks2 where ReleaseId = %1 order by TrackNo"_s.arg(id));
    QCOMPARE(tracks.size(), 3);
    QCOMPARE(tracks[0].value(u"Artist"_s).toString(), u"Abba"_s);
    QCOMPARE(tracks[0].value(u"Genre"_s).toString(), u"Pop"_s);
    QCOMPARE(tracks[0].value(u"TrackLength"_s).toDouble(), 225.0 / 86400.0);
    // A bitrate or tempo that was not given is stored as null, while a missing rating is stored as
    // 0.
    QVERIFY(tracks[0].value(u"Bitrate"_s).isNull());
    QVERIFY(tracks[0].value(u"BPM"_s).isNull());
    QCOMPARE(tracks[0].value(u"Rating"_s).toInt(), 0);
    QCOMPARE(tracks[1].value(u"Artist"_s).toString(), u"Guest"_s);
    QCOMPARE(tracks[1].value(u"Genre"_s).toString(), u"Disco"_s);
    QCOMPARE(tracks[1].value(u"TrackLength"_s).toDouble(), 90.0 / 86400.0);
    QCOMPARE(tracks[1].value(u"Bitrate"_s).toInt(), 320);
    QCOMPARE(tracks[1].value(u"BPM"_s).toInt(), 120);
    QCOMPARE(tracks[1].value(u"Rating"_s).toInt(), 7);
    QCOMPARE(tracks[1].value(u"IsLive"_s).toInt(), 1);
    QCOMPARE(tracks[1].value(u"IsHidden"_s).toInt(), 1);
    QCOMPARE(tracks[1].value(u"IsBlank"_s).toInt(), 0);
    QCOMPARE(tracks[1].value(u"FilePath"_s).toString(), u"/music/a|b.flac"_s);
    QCOMPARE(tracks[2].value(u"TrackLength"_s).toDouble(), 0.0);

    // A credit of a track is tied to it by TrackId alone and leaves ReleaseId null; that is how it
    // differs from a credit of the release. Ordering by ID shows that the credits keep the order
    // in which they were given.
    const qint64 trackId = tracks[1].value(u"ID"_s).toLongLong();
    const auto credits =
        rows(u"select * from Musicians2 where TrackId = %1 order by ID"_s.arg(trackId));
    QCOMPARE(credits.size(), 2);
    QCOMPARE(credits[1].value(u"Musician"_s).toString(), u"Björn"_s);
    QCOMPARE(credits[1].value(u"Instrument"_s).toString(), u"Guitar"_s);
    QVERIFY(credits[1].value(u"ReleaseId"_s).isNull());

    // Without a release genre the default genre applies.
    testsupport::setOption(u"DefaultValues.Genre"_s, u"Jazz"_s);
    TAlbumRelease noGenre;
    noGenre.Tracks = {makeTrack(u"X"_s, 1)};
    const qint64 id2 = add(noGenre);
    QCOMPARE(scalar(u"select Genre from Tracks2 where ReleaseId = %1"_s.arg(id2)).toString(),
             u"Jazz"_s);
}

// Every track column of a release's tracks and credits, in the order written; the key
// columns by their order, the times of writing by their form only.
QStringList TestRelease::storedTracks(qint64 releaseId)
{
    QStringList out;
    // Builds an SQL expression that joins the columns of a table into one text. The names are read
    // from the database at each call, so a column added during a test is compared too.
    const auto columnsOf = [&](const QString &table) {
        QStringList columns;
        for (const QVariantMap &c :
             rows(u"select name from pragma_table_info('%1')"_s.arg(table))) {
            const QString name = c.value(u"name"_s).toString();
            // The keys necessarily differ between two releases with equal content, so comparing
            // them would always fail.
            if (name == u"ID" || name == u"ReleaseId" || name == u"TrackId")
                continue;
            // Two writes can happen at different moments, so for time stamps only storage type and
            // length are compared. For the other columns quote() keeps null, '' and 42 apart from
            // the text '42', and it gives a null a visible form that does not turn the whole
            // joined text into null.
            const bool stamp = name == u"LastModified" || name == u"DateAdded";
            columns
                << (stamp ? u"typeof(\"%1\") || length(\"%1\")"_s : u"quote(\"%1\")"_s).arg(name);
        }
        return columns.join(u" || '|' || "_s);
    };
    // The ID is selected only to find the credits of the track and stays out of the line.
    for (const QVariantMap &r :
         rows(u"select %1 as v, ID from Tracks2 where ReleaseId = %2 order by ID"_s
                  .arg(columnsOf(u"Tracks2"_s))
                  .arg(releaseId))) {
        out << r.value(u"v"_s).toString();
        for (const QVariantMap &c :
             rows(u"select %1 as v from Musicians2 where TrackId = %2 order by ID"_s.arg(
                 columnsOf(u"Musicians2"_s), r.value(u"ID"_s).toString())))
            out << u"  credit "_s + c.value(u"v"_s).toString();
    }
    return out;
}

// The writer puts tracks and their credits straight into the file; the datasets, asked to
// work through the driver, write them the way the track editor does. Both must store the
// same rows, whatever the values, also after a change of the table.
void TestRelease::tracksStoredAsTheDatasetsStoreThem()
{
    // Builds the same release anew for each route, so that nothing a first write may change in the
    // object reaches the second. An invalid variant means that the key is not set at all, which is
    // a different case from an empty text.
    const auto release = [](const QVariant &artist, const QVariant &genre) {
        TAlbumRelease r;
        r.setItems2(u"ReleaseName"_s, u"Mixed"_s);
        if (artist.isValid())
            r.setItems2(u"Artist"_s, artist);
        if (genre.isValid())
            r.setItems2(u"Genre"_s, genre);
        TAlbumTrack plain = makeTrack(u"Plain"_s, 1);
        TAlbumTrack full = makeTrack(u"Ünïcode \u266B"_s, 2);
        full.TrackArtist = u"Guest"_s;
        full.TrackGenre = u"Disco"_s;
        full.DurationFrac = 90.5 / 86400.0;
        full.Bitrate = 320;
        full.BPM = -3;
        full.Rating = 13; // more than five stars
        full.IsRemix = full.IsCover = full.IsLive = full.IsBlank = full.IsHidden =
            full.IsInstrumental = true;
        full.Lyrics = QString(300, u'l');
        full.Comments = u"x"_s.repeated(5000);
        full.Filepath = u"/music/ä|b.flac"_s;
        full.Filetype = u"CUE:0:90"_s;
        full.Side = u"A"_s;
        full.Composer = u"C"_s;
        full.Composition = u"Op. 1"_s;
        full.Conductor = u"Dirigent"_s;
        full.Orchestra = u"O"_s;
        full.Chorus = u"Ch"_s;
        full.DiscNo = 2;
        // Covers a full credit, one with a missing name and an empty instrument, and one with a
        // missing instrument, so that both routes must agree on missing as well as on empty texts.
        full.Credits = {TAlbumCredit(u"Benny"_s, u"Piano"_s), TAlbumCredit(QString(), u""_s),
                        TAlbumCredit(u"Björn"_s, QString())};
        // The opposite extreme to the full track: no title, number 0, no length, and an artist
        // that is empty rather than missing.
        TAlbumTrack empty = makeTrack(QString(), 0);
        empty.TrackArtist = u""_s;
        empty.Lyrics = u""_s; // an empty text is stored, a missing one is not
        empty.Rating = 1;
        empty.DurationSec = 0;
        r.Tracks = {plain, full, empty};
        return r;
    };
    struct Case {
        const char *name;
        QVariant artist, genre;
    };
    const Case cases[] = {
        {"texts", u"Abba"_s, u"Pop"_s},
        {"no artist, no genre", QVariant(), QVariant()},
        {"empty artist, empty genre", u""_s, u""_s},
        {"a number for a genre", u"Abba"_s, 42},
    };
    // Writes each case twice, first straight into the file and then through the datasets, and
    // compares the stored rows. Its checks return only from the lambda, which is why the caller
    // looks at currentTestFailed after each call.
    const auto compareRoutes = [&](const char *when) {
        for (const Case &c : cases) {
            // The switch on the connection selects the route. It is set back to true before the
            // rows are read, so each case starts from the same setting.
            m_dm->ADConnection->setDirectSqliteReads(true);
            TAlbumRelease direct = release(c.artist, c.genre);
            const qint64 directId = add(direct, true);
            m_dm->ADConnection->setDirectSqliteReads(false);
            TAlbumRelease throughDatasets = release(c.artist, c.genre);
            const qint64 datasetsId = add(throughDatasets, true);
            m_dm->ADConnection->setDirectSqliteReads(true);
            const QStringList written = storedTracks(directId);
            // Three tracks and the three credits of the full track. Without this check two empty
            // lists would count as equal.
            QCOMPARE(written.size(), 3 + 3);
            if (written != storedTracks(datasetsId))
                QFAIL(qPrintable(u"%1, %2:\n%3\nthe datasets:\n%4"_s.arg(
                    QLatin1String(when), QLatin1String(c.name), written.join(u'\n'),
                    storedTracks(datasetsId).join(u'\n'))));
        }
    };
    compareRoutes("as created");
    if (QTest::currentTestFailed())
        return;

    // A table whose text columns have defaults: a text stored as null is then written as
    // null rather than left to the default.
    const QString create =
        scalar(u"select sql from sqlite_master where type = 'table' and name = 'Tracks2'"_s)
            .toString();
    // The replacement below works on this exact text. If the column were declared differently,
    // replace would change nothing and the test would pass without a default in place.
    QVERIFY(create.contains(u"\"Artist\" nvarchar(300)"_s));
    // Credits refer to tracks, so they are removed first, and the table is emptied before it is
    // dropped. The counts at the end then cover only rows written after the change.
    m_dm->ExecSQL(u"delete from Musicians2"_s);
    m_dm->ExecSQL(u"delete from Tracks2"_s);
    m_dm->ExecSQL(u"drop table Tracks2"_s);
    QString withDefaults = create;
    withDefaults.replace(u"\"Artist\" nvarchar(300)"_s, u"\"Artist\" nvarchar(300) DEFAULT 'x'"_s);
    withDefaults.replace(u"\"Musician\" nvarchar(300)"_s,
                         u"\"Musician\" nvarchar(300) DEFAULT 'y'"_s);
    m_dm->ExecSQL(withDefaults);
    m_dm->ExecSQL(u"alter table Tracks2 add column \"Extra\" integer default 5"_s);
    // The track dataset has stayed open while its table was replaced, so the next writes show
    // whether either route still works from the old set of columns.
    QVERIFY(m_dm->qTracksDetail->isOpen());
    compareRoutes("after a change of the table");
    if (QTest::currentTestFailed())
        return;
    // Four cases by two routes give 8 releases with 3 tracks each, 24 rows. Exactly four of them
    // hold a null artist although the column now has a default. Extra is 5 in every row, so
    // neither route writes a null into a column it has no value for.
    QCOMPARE(scalar(u"select count(*) from Tracks2 where Artist is null"_s).toInt(), 4);
    QCOMPARE(scalar(u"select count(*) from Tracks2 where Extra = 5"_s).toInt(),
             scalar(u"select count(*) from Tracks2"_s).toInt());
}

// The track list that follows the releases shows a new release's tracks once it is written,
// at once or after a run of writes.
void TestRelease::trackListShowsTheNewTracks()
{
    // Reads the rows the dataset holds at this moment, without a refresh, since the point is that
    // the list has followed the releases by itself.
    const auto titles = [this] {
        QStringList out;
        Dataset *t = m_dm->qTracksDetail;
        for (int row = 0; row < t->recordCount(); ++row)
            out << t->valueAt(row, t->fieldIndex(u"TrackTitle"_s)).toString();
        return out;
    };
    TAlbumRelease first;
    first.Tracks = {makeTrack(u"A1"_s, 1), makeTrack(u"A2"_s, 2)};
    const qint64 firstId = add(first, true);
    QCOMPARE(m_dm->qReleasesMain->value(u"ID"_s).toLongLong(), firstId);
    QCOMPARE(titles(), (QStringList{u"A1"_s, u"A2"_s}));
    QCOMPARE(m_dm->qReleasesMain->value(u"TotalTracksCount"_s).toInt(), 2);

    // While the controls are disabled two releases are written. Once they are enabled again, the
    // list must show the tracks of the last one, with nothing of the first or second left in it.
    m_dm->DisableControlsAll();
    TAlbumRelease second, third;
    second.Tracks = {makeTrack(u"B1"_s, 1)};
    third.Tracks = {makeTrack(u"C1"_s, 1), makeTrack(u"C2"_s, 2), makeTrack(u"C3"_s, 3)};
    add(second, true);
    const qint64 thirdId = add(third, true);
    m_dm->EnableControlsAll();
    QCOMPARE(m_dm->qReleasesMain->value(u"ID"_s).toLongLong(), thirdId);
    QCOMPARE(titles(), (QStringList{u"C1"_s, u"C2"_s, u"C3"_s}));

    // Moving to another release must bring up its tracks again, so the list follows the current
    // row and not just the latest write.
    QVERIFY(m_dm->qReleasesMain->locate(u"ID"_s, firstId));
    QCOMPARE(titles(), (QStringList{u"A1"_s, u"A2"_s}));
}

void TestRelease::failedTrackLeavesNothing()
{
    TAlbumRelease good;
    good.setItems2(u"ReleaseName"_s, u"Kept"_s);
    add(good);
    // Taken after the first release is written, so the dataset is expected to keep exactly that
    // one row.
    const int releasesBefore = m_dm->qReleasesMain->recordCount();
    // The trigger makes the database itself refuse track number 3, while the tracks before it are
    // acceptable.
    m_dm->ADConnection->exec(
        u"CREATE TRIGGER refuse_third BEFORE INSERT ON Tracks2 WHEN NEW.TrackNo = 3 "
        "BEGIN SELECT RAISE(ABORT, 'third track refused'); END"_s);

    TAlbumRelease release;
    release.setItems2(u"ReleaseName"_s, u"Broken"_s);
    // The release carries a credit, pictures and a track with its own credit, so that each of the
    // tables counted below would show something left behind.
    release.Credits = {TAlbumCredit(u"Benny"_s, u"Piano"_s)};
    release.addPicture(picture(cptOther, imageBytes(4, 4, "PNG")));
    release.addPicture(picture(cptFrontLarge, imageBytes(20, 10, "PNG")));
    release.Tracks = {makeTrack(u"One"_s, 1), makeTrack(u"Two"_s, 2), makeTrack(u"Three"_s, 3)};
    release.Tracks[0].Credits = {TAlbumCredit(u"Agnetha"_s, u"Voice"_s)};
    QVERIFY_THROWS_EXCEPTION(std::exception, m_dm->AddAlbumReleaseToDB(&release, true));

    // No transaction may stay open, the failed release must be gone from the dataset as well as
    // from the file, and no dataset may be stuck in the middle of an insert.
    QCOMPARE(m_dm->ADConnection->depth(), 0);
    QCOMPARE(scalar(u"select count(*) from Releases2"_s).toInt(), 1);
    QCOMPARE(scalar(u"select count(*) from Tracks2"_s).toInt(), 0);
    QCOMPARE(scalar(u"select count(*) from Musicians2"_s).toInt(), 0);
    QCOMPARE(scalar(u"select count(*) from OtherPictures2"_s).toInt(), 0);
    QCOMPARE(m_dm->qReleasesMain->recordCount(), releasesBefore);
    QCOMPARE(m_dm->qReleasesMain->state(), DatasetState::Browse);
    QCOMPARE(m_dm->qTracksDetail->state(), DatasetState::Browse);

    // The writer is usable again afterwards.
    release.Tracks.removeLast();
    add(release, true);
    QCOMPARE(scalar(u"select count(*) from Tracks2"_s).toInt(), 2);
}

void TestRelease::failedReleaseInsideCallersTransaction()
{
    m_dm->ADConnection->exec(
        u"CREATE TRIGGER refuse_third BEFORE INSERT ON Tracks2 WHEN NEW.TrackNo = 3 "
        "BEGIN SELECT RAISE(ABORT, 'third track refused'); END"_s);
    // The caller's transaction encloses both releases. A failure in the second must undo only that
    // release and leave the first one for the caller to commit.
    m_dm->StartTransaction();
    TAlbumRelease kept;
    kept.setItems2(u"ReleaseName"_s, u"Kept"_s);
    kept.Tracks = {makeTrack(u"One"_s, 1)};
    add(kept);
    TAlbumRelease broken;
    broken.setItems2(u"ReleaseName"_s, u"Broken"_s);
    broken.Tracks = {makeTrack(u"One"_s, 1), makeTrack(u"Two"_s, 2), makeTrack(u"Three"_s, 3)};
    QVERIFY_THROWS_EXCEPTION(std::exception, m_dm->AddAlbumReleaseToDB(&broken, true));
    // Depth 1 is the caller's own transaction: the level opened for the failed release is closed,
    // and the outer one has not been rolled back with it.
    QCOMPARE(m_dm->ADConnection->depth(), 1);
    m_dm->CommitTransaction();
    QCOMPARE(scalar(u"select group_concat(ReleaseName) from Releases2"_s).toString(), u"Kept"_s);
    QCOMPARE(scalar(u"select count(*) from Tracks2"_s).toInt(), 1);
}

void TestRelease::pictures()
{
    TAlbumRelease release;
    const QByteArray tiny = imageBytes(1, 1, "PNG");
    const QByteArray other = imageBytes(2, 2, "PNG", Qt::blue);
    const QByteArray backThumb = imageBytes(30, 30, "JPEG", Qt::green);
    const QByteArray large = imageBytes(1000, 500, "JPEG");
    release.addPicture(picture(cptOther, tiny));
    release.addPicture(picture(cptFrontThumb, imageBytes(10, 10, "PNG")));
    // The second picture of the type cptOther replaces the first, so a single row with these bytes
    // is expected.
    release.addPicture(picture(cptOther, other));
    release.addPicture(picture(cptFrontLarge, large));
    release.addPicture(picture(cptBackThumb, backThumb));
    // A picture without bytes is stored as null, and no thumbnail is made from it.
    release.addPicture(std::make_unique<TCoverPicture>(cptMediaLarge)); // never downloaded
    const qint64 id = add(release);

    // The stored bytes are compared with the given ones exactly, so a picture may not be encoded
    // again on its way into the file.
    const auto others = rows(u"select Picture from OtherPictures2 where ReleaseId = %1"_s.arg(id));
    QCOMPARE(others.size(), 1);
    QCOMPARE(others[0].value(u"Picture"_s).toByteArray(), other);

    const auto row = rows(u"select * from Releases2 where ID = %1"_s.arg(id)).value(0);
    QCOMPARE(row.value(u"LargePicture"_s).toByteArray(), large);
    QCOMPARE(row.value(u"ThumbPictureBack"_s).toByteArray(), backThumb);
    QVERIFY(row.value(u"LargePictureMedia"_s).isNull());
    QVERIFY(row.value(u"ThumbPictureMedia"_s).isNull());
    // The front thumbnail is made from the large picture, not the one given.
    const QImage thumb = QImage::fromData(row.value(u"ThumbPicture"_s).toByteArray());
    // The large picture is 1000 by 500, so at a height of LargeHeight its width is twice that. The
    // given thumbnail was square and would fail here.
    QCOMPARE(thumb.size(), QSize(LargeHeight * 2, LargeHeight));
}

void TestRelease::duplicateCopiesEverything()
{
    TAlbumRelease release;
    release.setItems2(u"Artist"_s, u"Abba"_s);
    release.setItems2(u"ReleaseName"_s, u"Arrival"_s);
    release.setItems2(u"ReleaseDate"_s, u"1976-10-11"_s);
    release.setItems2(u"ReleaseYear"_s, 1976);
    release.setItems2(u"Price"_s, 12.5);
    release.setItems2(u"Rating_Calc"_s, 3.5);
    release.setItems2(u"Comments"_s, u"line 1\nline 2"_s);
    release.setItems2(u"IsRare"_s, true);
    release.setItems2(u"Custom3"_s, u"c3"_s);
    release.setItems2(u"Status"_s, u"Wanted"_s);
    release.Credits = {TAlbumCredit(u"Benny"_s, u"Piano"_s)};
    release.addPicture(picture(cptFrontLarge, imageBytes(300, 200, "JPEG")));
    release.addPicture(picture(cptBackLarge, imageBytes(30, 20, "PNG", Qt::blue)));
    release.addPicture(picture(cptOther, imageBytes(5, 5, "PNG", Qt::green)));
    TAlbumTrack one = makeTrack(u"Dancing Queen"_s, 1);
    one.IsLive = one.IsBlank = one.IsHidden = one.IsInstrumental = true;
    one.Rating = 9;
    one.Lyrics = u"You can dance"_s;
    one.Credits = {TAlbumCredit(u"Agnetha"_s, u"Voice"_s)};
    TAlbumTrack two = makeTrack(u"Money"_s, 2);
    two.DiscNo = 2;
    release.Tracks = {one, two};
    const qint64 originalId = add(release);

    // The copy is made from what the datasets show, so all of them must stand on the original
    // before it is read.
    selectRelease(originalId);
    const auto copy = m_dm->CurrentReleaseToAlbumRelease();
    QCOMPARE(copy->Tracks.size(), 2);
    // The copied release may carry the number of the original, so a new one is asked for; with a
    // single release in the file it is one higher.
    const qint64 copyId = add(*copy, true);
    QVERIFY(copyId != originalId);

    // These columns identify the row or record when it was written, so they are left out. All the
    // others, the picture bytes included, must be equal.
    const QStringList skipRelease = {u"ID"_s, u"No"_s, u"LastModified"_s, u"DateAdded"_s};
    auto original = rows(u"select * from Releases2 where ID = %1"_s.arg(originalId)).value(0);
    auto duplicate = rows(u"select * from Releases2 where ID = %1"_s.arg(copyId)).value(0);
    QCOMPARE(duplicate.value(u"No"_s).toInt(), original.value(u"No"_s).toInt() + 1);
    for (const auto &name : skipRelease) {
        original.remove(name);
        duplicate.remove(name);
    }
    QCOMPARE(duplicate, original);

    // The columns are named one by one to leave out the keys and the time stamps. Ordering by disc
    // and track pairs the rows, as the second track is on disc 2.
    const QString trackColumns =
        u"Artist, TrackNo, TrackTitle, TrackLength, DiscNo, Side, Genre, Rating, Composer, "
        "IsLive, IsInstrumental, BPM, Lyrics, Comments, IsBlank, IsHidden, Bitrate, FilePath, "
        "FileType, IsCover, IsRemix"_s;
    const QString tracksOf = u"select "_s + trackColumns +
                             u" from Tracks2 where ReleaseId = %1 order by DiscNo, TrackNo"_s;
    QCOMPARE(rows(tracksOf.arg(copyId)), rows(tracksOf.arg(originalId)));

    const QString trackCreditsOf =
        u"select M.Musician, M.Instrument, T.TrackNo from Musicians2 M join Tracks2 T on "
        "M.TrackId = T.ID where T.ReleaseId = %1 order by T.TrackNo, M.ID"_s;
    // The size is checked first because rows gives an empty list for a failed query, and two empty
    // lists would be equal.
    QCOMPARE(rows(trackCreditsOf.arg(copyId)).size(), 1);
    QCOMPARE(rows(trackCreditsOf.arg(copyId)), rows(trackCreditsOf.arg(originalId)));
    const QString creditsOf =
        u"select Musician, Instrument from Musicians2 where ReleaseId = %1 order by ID"_s;
    QCOMPARE(rows(creditsOf.arg(copyId)), rows(creditsOf.arg(originalId)));
    const QString othersOf = u"select Picture from OtherPictures2 where ReleaseId = %1"_s;
    QCOMPARE(rows(othersOf.arg(copyId)).size(), 1);
    QCOMPARE(rows(othersOf.arg(copyId)), rows(othersOf.arg(originalId)));
}

void TestRelease::picturesKeptWhateverQtDecodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("tiff") << imageBytes(40, 20, "TIFF", Qt::red) << true;
    QTest::newRow("webp") << imageBytes(40, 20, "WEBP", Qt::blue) << true;
    QTest::newRow("not a picture Qt reads")
        << QByteArray("RIFF\x10\0\0\0WEBPVP8X garbage", 24) << false;
}

void TestRelease::picturesKeptWhateverQtDecodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decodes);
    // An image without bytes means that the format could not be written, so the test stops with
    // the likely cause instead of a puzzling comparison.
    QVERIFY2(!bytes.isEmpty(), "the image-format plugins are missing (qt6-image-formats-plugins)");
    // Confirms that the row describes what Qt really does, because the expected thumbnail below
    // depends on it.
    QCOMPARE(!QImage::fromData(bytes).isNull(), decodes);
    const QByteArray thumb = imageBytes(20, 10, "PNG", Qt::green);
    TAlbumRelease release;
    release.addPicture(picture(cptFrontThumb, thumb));
    release.addPicture(picture(cptFrontLarge, bytes));
    release.addPicture(picture(cptBackLarge, bytes));
    release.addPicture(picture(cptOther, bytes));
    const qint64 id = add(release);

    // Used for the original and for its copy, which must both hold the same picture bytes. The
    // parameter is a release ID and hides the TAlbumRelease of the same name outside.
    const auto check = [&](qint64 release) {
        const auto row = rows(u"select * from Releases2 where ID = %1"_s.arg(release)).value(0);
        QCOMPARE(row.value(u"LargePicture"_s).toByteArray(), bytes);
        QCOMPARE(row.value(u"LargePictureBack"_s).toByteArray(), bytes);
        const QByteArray storedThumb = row.value(u"ThumbPicture"_s).toByteArray();
        if (decodes) // made from the large picture
            QCOMPARE(QImage::fromData(storedThumb).height(), LargeHeight);
        else // only a thumbnail that was made replaces the one given
            QCOMPARE(storedThumb, thumb);
        const auto others =
            rows(u"select Picture from OtherPictures2 where ReleaseId = %1"_s.arg(release));
        QCOMPARE(others.size(), 1);
        QCOMPARE(others[0].value(u"Picture"_s).toByteArray(), bytes);
    };
    check(id);
    if (QTest::currentTestFailed())
        return;

    selectRelease(id);
    // The second pass takes the pictures through the datasets and back into the file, where bytes
    // that Qt cannot decode must survive as well.
    const auto copy = m_dm->CurrentReleaseToAlbumRelease();
    const qint64 copyId = add(*copy, true);
    QVERIFY(copyId != id);
    check(copyId);
}

// An invalid expected value stands for null. Rows that say "keeps" expect the value that
// fieldRoutines puts into the field beforehand: 1 for Quantity and 9 September 1999 for
// ReleaseDate.
void TestRelease::fieldRoutines_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("text") << u"Artist"_s << QVariant(42) << QVariant(u"42"_s);
    QTest::newRow("empty text is null") << u"Artist"_s << QVariant(u""_s) << QVariant();
    QTest::newRow("integer from text") << u"Quantity"_s << QVariant(u"3"_s) << QVariant(3);
    QTest::newRow("integer not a number keeps")
        << u"Quantity"_s << QVariant(u"three"_s) << QVariant(1);
    QTest::newRow("float from C text") << u"Price"_s << QVariant(u"12.50"_s) << QVariant(12.5);
    QTest::newRow("bool from text") << u"IsRare"_s << QVariant(u"true"_s) << QVariant(true);
    QTest::newRow("date from year")
        << u"ReleaseDate"_s << QVariant(u"1985"_s) << QVariant(QDate(1985, 1, 1));
    QTest::newRow("date from date")
        << u"ReleaseDate"_s << QVariant(QDate(2001, 2, 3)) << QVariant(QDate(2001, 2, 3));
    // The two bad dates end differently: a text that is no date clears the field, while a year
    // that is too large leaves the old date in place.
    QTest::newRow("date not a date is null")
        << u"ReleaseDate"_s << QVariant(u"soon"_s) << QVariant();
    QTest::newRow("date year too large keeps")
        << u"ReleaseDate"_s << QVariant(u"12000"_s) << QVariant(QDate(1999, 9, 9));
}

void TestRelease::fieldRoutines()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    Dataset *d = m_dm->qReleasesMain;
    // The row is only a place to try the conversion in. The result is copied out before cancel
    // drops the row, so nothing is posted to the file.
    d->append();
    d->setValue(u"Quantity"_s, 1);
    d->setValue(u"ReleaseDate"_s, QDate(1999, 9, 9));
    ApplyFieldValue(d->field(field), value);
    const QVariant got = d->value(field);
    d->cancel();
    // The comparison follows the type of the expected value, because the dataset may hold the
    // result in another type. Whatever is left, integers included, is compared as text, so 3
    // equals "3".
    if (!expected.isValid())
        QVERIFY2(IsNullValue(got), qPrintable(got.toString()));
    else if (expected.typeId() == QMetaType::QDate)
        QCOMPARE(got.toDate(), expected.toDate());
    else if (expected.typeId() == QMetaType::Double)
        QCOMPARE(got.toDouble(), expected.toDouble());
    else if (expected.typeId() == QMetaType::Bool)
        QCOMPARE(got.toBool(), expected.toBool());
    else
        QCOMPARE(got.toString(), expected.toString());

    // The key, the rating that is derived from the stars, and a picture may not be filled by an
    // import; an ordinary text column may.
    QVERIFY(!IsFieldImportable(d->field(u"ID"_s)));
    QVERIFY(!IsFieldImportable(d->field(u"Rating"_s)));
    QVERIFY(!IsFieldImportable(d->field(u"ThumbPicture"_s)));
    QVERIFY(IsFieldImportable(d->field(u"Comments"_s)));
    QCOMPARE(m_dm->GetDefaultFieldValue(QVariant(), u"Status"_s).toString(), u"In collection"_s);
    // A quantity of 0 counts as not given and yields the default 1, whereas a text that is given,
    // such as "Shelf", is returned unchanged.
    QCOMPARE(m_dm->GetDefaultFieldValue(0, u"Quantity"_s).toInt(), 1);
    QCOMPARE(m_dm->GetDefaultFieldValue(false, u"IsLive"_s).toBool(), false);
    QCOMPARE(m_dm->GetDefaultFieldValue(u"Shelf"_s, u"Location"_s).toString(), u"Shelf"_s);
    // The field name is case-sensitive here: "status" finds no default, although a release key
    // spelled that way does reach the Status column.
    QCOMPARE(m_dm->GetDefaultFieldValue(QVariant(), u"status"_s), QVariant());
    QCOMPARE(m_dm->GetDefaultFieldValue(QVariant(), u"Rating_Calc"_s).toDouble(), 2.5);
}

// Each row supplies the attributes of a Release element as raw XML. An empty expected code means
// that no country may be set; an empty COUNTRY lets COUNTRY_TEXT decide.
void TestRelease::countriesFromTheCatalogueList_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("u.k.") << u"COUNTRY=\"u.k.\""_s << u"GB"_s;
    QTest::newRow("U.S.A.") << u"COUNTRY=\"U.S.A.\""_s << u"US"_s;
    QTest::newRow("code in lower case") << u"COUNTRY=\"de\""_s << u"DE"_s;
    QTest::newRow("empty country, name as text")
        << u"COUNTRY=\"\" COUNTRY_TEXT=\"Germany\""_s << u"DE"_s;
    QTest::newRow("unknown name") << u"COUNTRY=\"Atlantis\""_s << QString();
    QTest::newRow("neither") << QString() << QString();
}

// The writer's module hands the release model the catalogue's country list.
void TestRelease::countriesFromTheCatalogueList()
{
    QFETCH(QString, attributes);
    QFETCH(QString, expected);
    QDomDocument doc;
    QVERIFY(doc.setContent(u"<SearchResults><Release RELEASE_TITLE=\"T\" "_s + attributes +
                           u"/></SearchResults>"_s));
    TAlbumRelease release;
    release.LoadFromXML(doc.documentElement().firstChildElement());
    const QVariant code = release.Items2(u"CountryCode"_s);
    if (expected.isEmpty()) {
        QVERIFY(IsNullValue(code));
    } else {
        // The code is checked in the model and again in the file, since a right value could still
        // be lost in writing.
        QCOMPARE(code.toString(), expected);
        const qint64 id = add(release);
        QCOMPARE(scalar(u"select CountryCode from Releases2 where ID = %1"_s.arg(id)).toString(),
                 expected);
    }
}

// The module installs the country list itself; a program linking it
// statically must not depend on static initialisation for that.
void TestRelease::countriesOnceTheModuleExists()
{
    // Removes what the module made in init has installed, so the code can only be found if
    // constructing a second module installs the list again. That module needs no open database for
    // it.
    SetCountryCodeNormalizer({});
    TDataModuleMain other;
    QDomDocument doc;
    QVERIFY(doc.setContent(u"<SearchResults><Release RELEASE_TITLE=\"T\" "
                           u"COUNTRY=\"u.k.\"/></SearchResults>"_s));
    TAlbumRelease release;
    release.LoadFromXML(doc.documentElement().firstChildElement());
    QCOMPARE(release.Items2(u"CountryCode"_s).toString(), u"GB"_s);
}

// The writer remembers the largest number between releases; whatever changes
// the file in between must still give the number the query gives.
void TestRelease::nextNumbersFollowEveryChange()
{
    // Asks the file itself, so it serves as the reference for the number the module remembers.
    const auto expected = [this] {
        return scalar(u"select ifnull(max(no)+1, 1) from releases2"_s).toLongLong();
    };
    const auto addNumbered = [this, &expected](bool assignNewNo) {
        // The wanted number is read before the write, since the new release changes it. The result
        // is a bool because a failed check inside a lambda would not stop the test.
        const qint64 want = expected();
        TAlbumRelease release;
        const qint64 id = add(release, assignNewNo);
        const QVariant no = scalar(u"select No from Releases2 where ID = %1"_s.arg(id));
        if (no.toLongLong() != want)
            qWarning() << "release" << id << "got" << no << "wanted" << want;
        return no.toLongLong() == want;
    };
    QVERIFY(addNumbered(true));
    QVERIFY(addNumbered(true));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 2);

    // Changed through the module's connection.
    m_dm->ExecSQL(u"update Releases2 set No = 50 where No = 2"_s);
    QVERIFY(addNumbered(true));
    m_dm->ExecSQL(u"delete from Releases2 where No = 51"_s);
    QVERIFY(addNumbered(false));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 51);

    // Changed by another connection to the same file.
    {
        // The change bypasses the module's connection, so the module cannot learn of it from its
        // own statements. The block ends the life of the second connection before the next release
        // is written.
        SqlConnection other(u"other"_s);
        other.setDatabaseName(m_dm->DatabasePath());
        other.open();
        other.exec(u"insert into Releases2 (ReleaseName, No) values ('elsewhere', 100)"_s);
    }
    QVERIFY(addNumbered(true));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 101);

    // Written inside a transaction of the caller that is then rolled back.
    m_dm->StartTransaction();
    // This release gets 102 and is undone with the transaction, so the following one must get 102
    // again and not 103.
    QVERIFY(addNumbered(true));
    m_dm->RollbackTransaction();
    QVERIFY(addNumbered(true));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 102);

    // Asked inside a transaction that is then rolled back.
    m_dm->StartTransaction();
    m_dm->ExecSQL(u"insert into Releases2 (ReleaseName, No) values ('undone', 900)"_s);
    // Asking for a number is enough to make the module remember 900. After the rollback the
    // largest is 102 again, so the next number must be 103.
    QCOMPARE(m_dm->GetNextReleaseNo(), 901);
    m_dm->RollbackTransaction();
    QCOMPARE(m_dm->GetNextReleaseNo(), expected());
    QVERIFY(addNumbered(true));

    // A release that brings its own number.
    TAlbumRelease own;
    own.setItems2(u"No"_s, 500);
    // A number brought by the release also moves the largest one: after 500 comes 501.
    add(own, false);
    QVERIFY(addNumbered(true));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 501);

    // A failed release leaves nothing, and the next one numbers as before.
    TAlbumRelease broken;
    TAlbumTrack track = makeTrack(u"t"_s, 1);
    broken.Tracks = {track};
    m_dm->ExecSQL(u"create trigger NoTracks before insert on Tracks2 begin "
                  u"select raise(abort, 'no tracks'); end"_s);
    // The failed release would have been 502. As its row is rolled back, the next successful one
    // takes that number.
    QVERIFY_THROWS_EXCEPTION(DatasetError, add(broken, true));
    m_dm->ExecSQL(u"drop trigger NoTracks"_s);
    QVERIFY(addNumbered(true));
    QCOMPARE(scalar(u"select max(No) from Releases2"_s).toInt(), 502);

    // Numbers that are not whole numbers order and add up as the file does.
    m_dm->ExecSQL(u"update Releases2 set No = 502.5 where No = 502"_s);
    QVERIFY(addNumbered(true));
    // In SQLite a text orders above every number, so the largest is now 'x', which counts as 0 in
    // a sum. The next number is therefore 1, and since 'x' stays the largest, the release after
    // that gets 1 too.
    m_dm->ExecSQL(u"update Releases2 set No = 'x' where No = 1"_s);
    QVERIFY(addNumbered(true));
    QVERIFY(addNumbered(true));
}

// Setting the stars of a release stores half stars in Rating at once.
void TestRelease::starsSetTheRating()
{
    Dataset *ds = m_dm->qReleasesMain;
    // The row is still being edited during the first checks, so Rating must follow the stars
    // before anything is posted.
    ds->append();
    ds->setValue(u"ReleaseName"_s, u"Stars"_s);
    ds->setValue(u"Rating_Calc"_s, 3.75);
    QCOMPARE(ds->value(u"Rating"_s).toInt(), 8); // 7.5 halves to even
    // Clearing the stars must clear the rating too, rather than leave the 8 or store a 0.
    ds->setValue(u"Rating_Calc"_s, QVariant());
    QVERIFY(ds->field(u"Rating"_s)->isNull());
    ds->setValue(u"Rating_Calc"_s, 2);
    ds->post();
    QCOMPARE(
        scalar(u"select Rating from Releases2 where ID = %1"_s.arg(ds->value(u"ID"_s).toLongLong()))
            .toInt(),
        4);
    // The stars are a calculated value but have to accept input in the release list as well as in
    // the release details, because the rating is set through them.
    QVERIFY(!ds->field(u"Rating_Calc"_s)->isReadOnly());
    QVERIFY(!m_dm->qReleaseInfo->field(u"Rating_Calc"_s)->isReadOnly());
}

// An application object without a GUI is enough, since the tests use QImage but no windows or
// pixmaps. The moc include below is needed because the class with Q_OBJECT is defined in a source
// file.
QTEST_GUILESS_MAIN(TestRelease)
#include "tst_release.moc"
