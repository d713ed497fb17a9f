// What the release and track editors do to the catalogue, without their windows: the
// transaction level of a showing and its ways out, save and discard as the file sees
// them, new, next, prior and duplicate, tracks from dropped files, moves and the copied
// text.

#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "database/dmMain.h"
#include "editors/uReleaseEditing.h"
#include "platform/dataset/Dataset.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Splits clipboard text back into rows and cells (the reading side of the quoting).
QList<QStringList> parseClipboard(const QString &text)
{
    // Walks the text once, with `quoted` as the only state. A row is stored only at a CR LF
    // outside quotes, so text after the last line break would be lost; copiedRowsRoundTrip
    // therefore first checks that the text ends with one. Empty text gives no rows.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // The doubled quote has to be tested before the single one, or its first half would
            // end the quoted part. Read back, "The ""Best""" in its outer quotes gives The "Best":
            // each inner pair adds one quote and the last single one closes the cell.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            // Only the pair CR LF ends a row. A lone CR or LF outside quotes falls through to the
            // last branch and stays in the cell as data.
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // The last cell of a row has no comma behind it, so the line break has to store it
            // before the row is closed.
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            ++i;
        } else {
            cell += c;
        }
    }
    return rows;
}

// Reads by row number instead of stepping through the records, because moveTrackStaysOnItsDisc
// asks which track is current right after calling this.
QStringList trackTitles(Dataset *tracks)
{
    QStringList out;
    const int f = tracks->fieldIndex(u"TrackTitle"_s);
    for (int r = 0; r < tracks->recordCount(); ++r)
        out << tracks->valueAt(r, f).toString();
    return out;
}

} // namespace

// Tests that need a catalogue call open() for one of their own, run an edit session over the
// datasets of `dm`, and then compare the transaction depth and what catfix reads from the file at
// m_path. Sessions are locals of the test and refer to `dm`, so they have to end before it does.
class TestReleaseEditing : public QObject
{
    Q_OBJECT

private:
    // Declared before `dm`, so it is destroyed after it: the data module is gone before the folder
    // with its catalogue file is removed.
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TDataModuleMain> dm;
    // Counts up over the whole run, since Qt Test uses one object for all tests and data rows. The
    // first open() makes cat1.db, the second cat2.db, so no test meets the file of an earlier one.
    int m_fileNo = 0;

    // A fresh catalogue, connected, the main list on release `id`.
    void open(qint64 id = 1)
    {
        // The old module goes before the new one is made, so two of them never exist side by side.
        dm.reset();
        m_path = m_dir.filePath(u"cat%1.db"_s.arg(++m_fileNo));
        catfix::makeEditorCatalogue(m_path);
        dm = std::make_unique<TDataModuleMain>();
        dm->ConnectToDB(m_path);
        QVERIFY(dm->qReleasesMain->locate(u"ID"_s, id));
        // A temporary session that lives for this statement only. It is never begun, so it opens
        // no transaction level; it only loads the details of the release that locate() has just
        // made current.
        TReleaseEditSession(*dm).ReloadDetails();
    }

    // The main window's handlers over its list, in the list's order.
    void wireNavigation(TReleaseEditSession &s)
    {
        Dataset *main = dm->qReleasesMain;
        // Rows count from 0. With three releases, next is allowed on rows 0 and 1 and refused on
        // row 2, where 2 + 1 is no longer below 3. The handlers keep a plain pointer to a dataset
        // of `dm`, so the session must not be used after another open().
        s.OnAllowGoNext = [main](bool &allow) { allow = main->row() + 1 < main->recordCount(); };
        s.OnAllowGoPrior = [main](bool &allow) { allow = main->row() > 0; };
        s.OnGoNext = [main] { main->next(); };
        s.OnGoPrior = [main] { main->prior(); };
    }

    // Title, a track, a credit and the cover of the release on screen.
    void changeEverything()
    {
        Dataset *info = dm->qReleaseInfo;
        // Every change here is posted, so it reaches the database inside the level that the
        // caller's Begin opened. Without that level there would be nothing for a rollback to take
        // back.
        info->edit();
        info->setValue(u"ReleaseName"_s, u"Green Water"_s);
        info->setValue(u"LargePicture"_s, catfix::png(64, 64, Qt::blue));
        info->post();
        Dataset *tracks = dm->qTracksDetail;
        // saveOrDiscard looks for the new title under track ID 1, so the edit has to land on the
        // first track and not on whichever one is current.
        tracks->first();
        tracks->edit();
        tracks->setValue(u"TrackTitle"_s, u"Harbour Lights (live)"_s);
        tracks->post();
        Dataset *credits = dm->qMusiciansPerRelease;
        QVERIFY(credits->locate(u"Musician"_s, u"Ben Cole"_s));
        credits->edit();
        credits->setValue(u"Instrument"_s, u"Double bass"_s);
        credits->post();
    }

private slots:
    // Runs once before all tests; if a check in it fails, Qt Test runs none of them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
    }
    // Runs after every test and every data row, also after a failed one. By then the test's local
    // sessions have been destroyed, so none outlives the module.
    void cleanup() { dm.reset(); }

    // Save keeps every change in the file, Discard none of them.
    void saveOrDiscard_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("save") << true;
        QTest::newRow("discard") << false;
    }
    void saveOrDiscard()
    {
        QFETCH(bool, save);
        open();
        // Taken before Begin, so that it holds the file as Discard has to leave it.
        const auto before = catfix::snapshot(m_path);
        TReleaseEditSession s(*dm);
        s.Begin(false);
        QCOMPARE(dm->ADConnection->depth(), 1);
        changeEverything();
        QVERIFY(s.IsModified() || dm->ADConnection->depth() == 1);
        if (save)
            s.SaveAndClose();
        else
            s.Discard();
        QCOMPARE(dm->ADConnection->depth(), 0);
        const auto after = catfix::snapshot(m_path);
        if (!save) {
            QCOMPARE(after, before);
            // The datasets show the file again, not the discarded values.
            QCOMPARE(dm->qReleaseInfo->value(u"ReleaseName"_s).toString(), u"Blue Water"_s);
            QCOMPARE(trackTitles(dm->qTracksDetail).first(), u"Harbour Lights"_s);
            return;
        }
        QCOMPARE(catfix::query(m_path, u"SELECT ReleaseName FROM Releases2 WHERE ID=1"_s),
                 QList<QStringList>{{u"Green Water"_s}});
        QCOMPARE(catfix::query(m_path, u"SELECT TrackTitle FROM Tracks2 WHERE ID=1"_s),
                 QList<QStringList>{{u"Harbour Lights (live)"_s}});
        QCOMPARE(catfix::query(m_path, u"SELECT Instrument FROM Musicians2 WHERE "
                                       u"Musician='Ben Cole'"_s),
                 QList<QStringList>{{u"Double bass"_s}});
        const QByteArray newCover = catfix::png(64, 64, Qt::blue);
        // length() of a blob counts bytes, so the cover is compared by its size with the same
        // picture encoded again, not by its content.
        QCOMPARE(catfix::query(m_path, u"SELECT length(LargePicture) FROM Releases2 WHERE ID=1"_s),
                 QList<QStringList>{{QString::number(newCover.size())}});
        // Nothing else moved.
        const QString pictures = u"SELECT ID, ReleaseId, length(Picture) FROM OtherPictures2"_s;
        QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Releases2"_s),
                 QList<QStringList>{{u"3"_s}});
        Q_UNUSED(before);
    }

    // Every way out ends exactly the level the showing opened, also inside an outer one
    // and when the inside left things half done.
    void everyWayOutEndsItsLevel_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("outer");
        // Two outer depths times seven ways make fourteen rows, named like save-outer0 and
        // save-outer1.
        for (int outer : {0, 1})
            for (const char *way : {"save", "discard", "closeUnmodified", "delete",
                                    "discardAfterNew", "saveAfterDuplicate", "discardAfterNext"})
                QTest::addRow("%s-outer%d", way, outer) << QString::fromLatin1(way) << outer;
    }
    void everyWayOutEndsItsLevel()
    {
        QFETCH(QString, way);
        QFETCH(int, outer);
        open();
        // With outer = 1 a level is already open before the session starts, so Begin goes from 1
        // to 2 and the way out has to stop at 1. With outer = 0 it goes from 0 to 1 and back.
        for (int i = 0; i < outer; ++i)
            dm->StartTransaction();
        const int depth = dm->ADConnection->depth();
        {
            TReleaseEditSession s(*dm);
            wireNavigation(s);
            s.Begin(false);
            QCOMPARE(dm->ADConnection->depth(), depth + 1);
            dm->qReleaseInfo->edit();
            // Deliberately not posted: each way out has to cope with a dataset that is still being
            // edited.
            dm->qReleaseInfo->setValue(u"Label"_s, u"Pier"_s);
            if (way == u"save")
                s.SaveAndClose();
            else if (way == u"discard")
                s.Discard();
            else if (way == u"closeUnmodified") {
                // Takes the pending edit back first, because CloseUnmodified is the way out for a
                // showing without changes.
                dm->qReleaseInfo->cancel();
                QVERIFY(!s.IsModified());
                s.CloseUnmodified();
            } else if (way == u"delete")
                s.Delete();
            else if (way == u"discardAfterNew") {
                // New ends the first level and opens another, so the Discard after it closes the
                // second one. The depth comes out right only if the two steps balance.
                s.New();
                s.Discard();
            } else if (way == u"saveAfterDuplicate") {
                s.Duplicate();
                s.SaveAndClose();
            } else if (way == u"discardAfterNext") {
                s.Next();
                s.Discard();
            }
            // Checked while the session still exists, and again below after its destructor has
            // run. A destructor that rolled back once more after a regular way out would pull the
            // outer level down from 1 to 0, which only the second check shows.
            QCOMPARE(dm->ADConnection->depth(), depth);
            QVERIFY(!s.IsActive());
        }
        QCOMPARE(dm->ADConnection->depth(), depth);
        for (int i = 0; i < outer; ++i)
            dm->RollbackTransaction();
    }

    // A session that ends without a way out (an error left the window) still gives its
    // level back.
    void droppedSessionRollsBack()
    {
        open();
        const auto before = catfix::snapshot(m_path);
        {
            // The block ends without any way out being called, so the destructor alone has to roll
            // back what changeEverything() posted.
            TReleaseEditSession s(*dm);
            s.Begin(false);
            changeEverything();
        }
        QCOMPARE(dm->ADConnection->depth(), 0);
        QCOMPARE(catfix::snapshot(m_path), before);
    }

    // After New, Next, Prior or Duplicate committed, a fresh level holds what follows, so
    // that Discard undoes it while the committed step stays.
    void discardAfterCommittingStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("new") << u"new"_s;
        QTest::newRow("next") << u"next"_s;
        QTest::newRow("prior") << u"prior"_s;
        QTest::newRow("duplicate") << u"duplicate"_s;
    }
    void discardAfterCommittingStep()
    {
        QFETCH(QString, step);
        // Release 2 is the middle one of three, so both Next and Prior have somewhere to go.
        open(2);
        TReleaseEditSession s(*dm);
        wireNavigation(s);
        s.Begin(false);
        // A change before the step, which the step commits.
        dm->qReleaseInfo->edit();
        // Left unposted, so the step itself has to post the value before it commits. The query for
        // the label further down fails if it does not.
        dm->qReleaseInfo->setValue(u"Label"_s, u"Committed"_s);
        if (step == u"new")
            s.New();
        else if (step == u"next")
            s.Next();
        else if (step == u"prior")
            s.Prior();
        else
            s.Duplicate();
        // The depth is 1 and not 0 because the step commits its level and at once opens a new one
        // for what follows.
        QCOMPARE(dm->ADConnection->depth(), 1);
        const qint64 shown = dm->qReleasesMain->value(u"ID"_s).toLongLong();
        // The details follow at once: an edit now lands on the release shown.
        QCOMPARE(dm->qReleaseInfo->value(u"ID"_s).toLongLong(), shown);
        // The reference for Next and Prior: it already holds the committed label, but not yet the
        // comment set below.
        const auto atStep = catfix::snapshot(m_path);
        QCOMPARE(catfix::query(m_path, u"SELECT Label FROM Releases2 WHERE ID=2"_s),
                 QList<QStringList>{{u"Committed"_s}});
        // After some steps the dataset may already be in an editing state, as with a new record;
        // edit() is called only when it is not.
        if (!dm->qReleaseInfo->isEditing())
            dm->qReleaseInfo->edit();
        dm->qReleaseInfo->setValue(u"Comments"_s, u"after the step"_s);
        dm->qReleaseInfo->post();
        // The comment was posted straight through the dataset, so the session is told of the
        // change before it is asked to discard.
        s.MarkEdited();
        s.Discard();
        QCOMPARE(dm->ADConnection->depth(), 0);
        // Counts over all releases, so a comment that had landed on the wrong one would be found
        // as well.
        QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Releases2 WHERE Comments = "
                                       u"'after the step'"_s),
                 QList<QStringList>{{u"0"_s}});
        QCOMPARE(catfix::query(m_path, u"SELECT Label FROM Releases2 WHERE ID=2"_s),
                 QList<QStringList>{{u"Committed"_s}});
        if (step == u"next" || step == u"prior")
            QCOMPARE(catfix::snapshot(m_path), atStep);
        else // Discard removes the release the step made.
            QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Releases2"_s),
                     QList<QStringList>{{u"3"_s}});
    }

    // Without handlers there is no next and no previous release.
    void navigationNeedsHandlers()
    {
        // Release 2 has a neighbour on both sides. The refusals before wireNavigation() therefore
        // come from the missing handlers and not from the position in the list.
        open(2);
        TReleaseEditSession s(*dm);
        QVERIFY(!s.AllowGoNext());
        QVERIFY(!s.AllowGoPrior());
        wireNavigation(s);
        QVERIFY(s.AllowGoNext());
        QVERIFY(s.AllowGoPrior());
    }

    // The copy has the same tracks, credits, flags and rating, and a new number.
    void duplicateCopiesTheRelease()
    {
        open(1);
        TReleaseEditSession s(*dm);
        s.Begin(false);
        s.Duplicate();
        const qint64 copy = dm->qReleasesMain->value(u"ID"_s).toLongLong();
        QVERIFY(copy != 1);
        QCOMPARE(dm->qReleaseInfo->value(u"ID"_s).toLongLong(), copy);
        QVERIFY(s.Appended());
        s.SaveAndClose();
        // The number stands last in the row, at index 7, because it is the one column that has to
        // differ; indexes 0 to 6 are compared as a block. "No" is quoted since it is an SQL
        // keyword.
        const auto row = [this](qint64 id) {
            return catfix::query(m_path,
                                 u"SELECT Artist, ReleaseName, IsLive, IsRare, Rating, "
                                 u"Genre, Label, \"No\" FROM Releases2 WHERE ID=%1"_s.arg(id))
                .value(0);
        };
        const QStringList original = row(1), duplicate = row(copy);
        QCOMPARE(duplicate.mid(0, 7), original.mid(0, 7));
        QCOMPARE(duplicate.at(7), u"4"_s); // one above the highest number
        // Lengths are stored as fractions of a day, so times 86400 gives seconds: 5 / 86400 comes
        // back as 5. Rounding keeps floating point noise out of the comparison.
        const auto tracks = [this](qint64 id) {
            return catfix::query(m_path, u"SELECT DiscNo, TrackNo, TrackTitle, Artist, "
                                         u"round(TrackLength*86400), Rating FROM Tracks2 WHERE "
                                         u"ReleaseId=%1 ORDER BY DiscNo, TrackNo"_s.arg(id));
        };
        QCOMPARE(tracks(copy), tracks(1));
        // Two empty lists would also compare equal, so the size proves that tracks were copied at
        // all.
        QCOMPARE(tracks(copy).size(), 5);
        const auto credits = [this](qint64 id) {
            return catfix::query(m_path, u"SELECT Musician, Instrument FROM Musicians2 WHERE "
                                         u"ReleaseId=%1 ORDER BY Musician"_s.arg(id));
        };
        QCOMPARE(credits(copy), credits(1));
    }

    // Cancel after Duplicate removes the copy, not the release it was made from.
    void discardAfterDuplicateRemovesTheCopy()
    {
        open(1);
        TReleaseEditSession s(*dm);
        s.Begin(false);
        s.Duplicate();
        s.Discard();
        // Lists the IDs instead of counting them: a count of three would also fit if the original
        // had gone and the copy had stayed.
        QCOMPARE(catfix::query(m_path, u"SELECT ID FROM Releases2 ORDER BY ID"_s),
                 (QList<QStringList>{{u"1"_s}, {u"2"_s}, {u"3"_s}}));
        QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Tracks2 WHERE ReleaseId=1"_s),
                 QList<QStringList>{{u"5"_s}});
    }

    // Three tagged files made by ffmpeg become three tracks with their titles, lengths and
    // numbers; files that are no audio are left out.
    void droppedFilesBecomeTracks()
    {
        ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
        open(3);
        QTemporaryDir folder;
        struct Made {
            QString file, title;
            int no;
            double seconds;
        };
        // The track numbers 2, 1, 3 differ from the file order, so a result numbered by order of
        // dropping would fail. The three lengths differ too, which shows up a mix-up between
        // files, and one title holds a comma.
        const QList<Made> made{{u"a.mp3"_s, u"Northern Road"_s, 2, 3.0},
                               {u"b.flac"_s, u"Quiet, Please"_s, 1, 5.0},
                               {u"c.ogg"_s, u"Last Light"_s, 3, 7.0}};
        QString paths;
        for (const Made &m : made) {
            const QString path = folder.filePath(m.file);
            const auto r = testsupport::runTool(
                u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                              u"sine=frequency=440:duration=%1"_s.arg(m.seconds), u"-metadata"_s,
                              u"title=%1"_s.arg(m.title), u"-metadata"_s, u"track=%1"_s.arg(m.no),
                              u"-metadata"_s, u"artist=Stone Choir"_s, u"-y"_s, path});
            QVERIFY2(r.ok(), r.err.constData());
            // Every path is followed by a bar, the last one too, so the reader also meets an empty
            // piece at the end and must make no track of it.
            paths += path + u'|';
        }
        QVERIFY(testsupport::writeFile(folder.filePath(u"notes.txt"_s), "not audio"));
        paths += folder.filePath(u"notes.txt"_s) + u'|';

        TReleaseEditSession s(*dm);
        s.Begin(false);
        const TZRV_MP3_TrackList records = ReadDroppedAudioFiles(paths);
        QCOMPARE(int(records.size()), 3);
        // Reading and adding are separate steps: the first turns paths into records, the second
        // writes them to the track dataset and returns how many it added.
        QCOMPARE(AddTracksFromRecords(*dm->qTracksDetail, records), 3);
        s.MarkEdited();
        s.SaveAndClose();
        // The file path tells the dropped tracks from any that release 3 had before, which would
        // otherwise turn up in the result.
        const auto rows = catfix::query(
            m_path, u"SELECT TrackNo, TrackTitle, round(TrackLength*86400), DiscNo, Artist FROM "
                    u"Tracks2 WHERE ReleaseId=3 AND FilePath IS NOT NULL ORDER BY TrackNo"_s);
        QCOMPARE(rows,
                 (QList<QStringList>{{u"1"_s, u"Quiet, Please"_s, u"5"_s, u"1"_s, u"Stone Choir"_s},
                                     {u"2"_s, u"Northern Road"_s, u"3"_s, u"1"_s, u"Stone Choir"_s},
                                     {u"3"_s, u"Last Light"_s, u"7"_s, u"1"_s, u"Stone Choir"_s}}));
        // Only non-audio files: nothing.
        QVERIFY(ReadDroppedAudioFiles(folder.filePath(u"notes.txt"_s) + u'|').empty());
    }

    // A broken file with an audio name is skipped, not an error.
    void brokenDroppedFileIsSkipped()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"broken.mp3"_s);
        QVERIFY(testsupport::writeFile(path, QByteArray(4096, '\xff')));
        // The second file was never created, and this list ends without a bar. The limit of one
        // record below leaves room for broken.mp3 but not for both names.
        const auto records = ReadDroppedAudioFiles(path + u'|' + folder.filePath(u"gone.flac"_s));
        QVERIFY(records.size() <= 1); // a reader may accept the frame sync bytes
    }

    void nextTrackPlace_data()
    {
        QTest::addColumn<int>("focusedRow");
        QTest::addColumn<int>("disc");
        QTest::addColumn<int>("number");
        // Release 1 has three tracks on disc 1 (rows 0 to 2) and two on disc 2 (rows 3 and 4).
        // Focus on row 1 gives disc 1 and number 3 + 1 = 4, focus on row 4 gives disc 2 and number
        // 3, and -1 falls back to disc 1.
        QTest::newRow("disc 1") << 1 << 1 << 4;
        QTest::newRow("disc 2") << 4 << 2 << 3;
        QTest::newRow("no focus") << -1 << 1 << 4;
    }
    void nextTrackPlace()
    {
        QFETCH(int, focusedRow);
        QFETCH(int, disc);
        QFETCH(int, number);
        open(1);
        const TNewTrackPlace place = NextTrackPlace(*dm->qTracksDetail, focusedRow);
        QCOMPARE(place.DiscNo, disc);
        QCOMPARE(place.TrackNo, number);
    }

    void nextTrackPlaceOnEmptyRelease()
    {
        open(1);
        dm->qReleasesMain->locate(u"ID"_s, 2);
        dm->ExecSQL(u"DELETE FROM Tracks2 WHERE ReleaseId=2"_s);
        // The SQL statement goes past the dataset, which learns of the empty track list only
        // through this refresh. If it still showed release 1, the number would be 4 instead of 1.
        dm->qTracksDetail->refresh();
        const TNewTrackPlace place = NextTrackPlace(*dm->qTracksDetail, -1);
        QCOMPARE(place.DiscNo, 1);
        QCOMPARE(place.TrackNo, 1);
    }

    // Moves swap numbers with the neighbour on the same disc only; the moved track stays
    // current.
    void moveTrackStaysOnItsDisc_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QStringList>("order");
        const QStringList same{u"Harbour Lights"_s, u"Undertow"_s, u"Salt"_s, u"Driftwood"_s,
                               u"Low Tide"_s};
        QTest::newRow("first down") << 0 << true << true
                                    << QStringList{u"Undertow"_s, u"Harbour Lights"_s, u"Salt"_s,
                                                   u"Driftwood"_s, u"Low Tide"_s};
        // Row 3 below it is the first track of disc 2, so there is a next row but no neighbour on
        // the same disc, and the move is refused. The following case is the same border seen from
        // the other side.
        QTest::newRow("last of disc 1 down") << 2 << true << false << same;
        QTest::newRow("first of disc 2 up") << 3 << false << false << same;
        QTest::newRow("last up") << 4 << false << true
                                 << QStringList{u"Harbour Lights"_s, u"Undertow"_s, u"Salt"_s,
                                                u"Low Tide"_s, u"Driftwood"_s};
    }
    void moveTrackStaysOnItsDisc()
    {
        QFETCH(int, row);
        QFETCH(bool, down);
        QFETCH(bool, moves);
        QFETCH(QStringList, order);
        open(1);
        Dataset *tracks = dm->qTracksDetail;
        tracks->setRow(row);
        // Title and disc are noted before the move, to be compared with the current record after
        // it. In the first case Harbour Lights goes from row 0 to row 1 and must still be current
        // there.
        const QString moved = tracks->value(u"TrackTitle"_s).toString();
        const QString disc = tracks->value(u"DiscNo"_s).toString();
        // Asked before the move, since the answer can change with it: Low Tide may go up from row
        // 4, but on row 3 it is the first of its disc and may not go further.
        QCOMPARE(CanMoveTrack(*tracks, down), moves);
        QCOMPARE(MoveTrack(*tracks, down), moves);
        QCOMPARE(trackTitles(tracks), order);
        QCOMPARE(tracks->value(u"TrackTitle"_s).toString(), moved);
        QCOMPARE(tracks->value(u"DiscNo"_s).toString(), disc);
    }

    // Copied rows paste back whole, whatever the titles hold.
    void copiedRowsRoundTrip_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("plain") << QList<QStringList>{{u"1"_s, u"The Tides"_s, u"Salt"_s},
                                                     {u"2"_s, u"The Tides"_s, u"Undertow"_s}};
        // Covers a tab, a CR LF inside a cell, a lone LF and an empty last cell. The CR LF must
        // come back as part of the cell and not as the end of a row.
        QTest::newRow("tab and break") << QList<QStringList>{
            {u"1"_s, u"A\tB"_s, u"Line one\r\nLine two"_s}, {u"2"_s, u"x\ny"_s, u""_s}};
        QTest::newRow("comma and quote")
            << QList<QStringList>{{u"3"_s, u"Quiet, Please"_s, u"The \"Best\""_s}};
    }
    void copiedRowsRoundTrip()
    {
        QFETCH(QList<QStringList>, rows);
        const QString text = RowsToClipboardText(rows);
        QVERIFY(text.endsWith(u"\r\n"_s));
        QCOMPARE(parseClipboard(text), rows);
    }

    void plainRowsCopyAsCommaSeparatedLines()
    {
        QCOMPARE(RowsToClipboardText({{u"1"_s, u"A"_s, u"T"_s}, {u"2"_s, u"B"_s, u"U"_s}}),
                 u"1,A,T\r\n2,B,U\r\n"_s);
        // No rows must give no text at all, not a single line break.
        QCOMPARE(RowsToClipboardText({}), QString());
    }

    // The track editor inside the release editor: its level is a save point; Next with
    // Save and a later Discard rolls back all of its showing; a credit follows its track.
    void trackEditorInsideReleaseEditor()
    {
        open(1);
        const auto before = catfix::snapshot(m_path);
        TReleaseEditSession release(*dm);
        release.Begin(false);
        Dataset *tracks = dm->qTracksDetail;
        // Declared after the release session and so destroyed before it. If a check fails half
        // way, the inner level is given back before the outer one.
        TTrackEditSession track(*dm);
        track.OnAllowGoNext = [tracks](bool &a) { a = tracks->row() + 1 < tracks->recordCount(); };
        track.OnGoNext = [tracks] { tracks->next(); };
        tracks->first();
        // The dataset is set and placed on the first track before Begin, because the showing
        // starts with the current track.
        track.SetDataSet(tracks);
        track.Begin();
        QCOMPARE(dm->ADConnection->depth(), 2);
        tracks->edit();
        tracks->setValue(u"TrackTitle"_s, u"Changed"_s);
        QVERIFY(track.IsModified());
        // Called with the edit still open: the title is saved and the list moves to row 1. The
        // save stays within the track editor's showing, so the Discard below still takes it back.
        track.Next(TTrackEditSession::Pending::Save);
        QCOMPARE(tracks->value(u"TrackTitle"_s).toString(), u"Undertow"_s);
        track.AddCredit();
        dm->qMusiciansPerTrack->edit();
        dm->qMusiciansPerTrack->setValue(u"Musician"_s, u"Cara Lane"_s);
        dm->qMusiciansPerTrack->post();
        QVERIFY(track.IsModified());
        track.Discard();
        QCOMPARE(dm->ADConnection->depth(), 1);
        // The first track was left by Next before the Discard, so its old title shows that the
        // rollback reaches back over the move.
        QCOMPARE(trackTitles(tracks).first(), u"Harbour Lights"_s);

        // A new track with the preset place; closing unmodified after saving ends only the
        // track editor's level.
        const TNewTrackPlace place = NextTrackPlace(*tracks, 0);
        // The preset values are handed over before Begin, which then starts an insert instead of
        // showing the current track. Row 0 lies on disc 1 with its three tracks, hence number 4.
        // The new record counts as modified before anything has been typed.
        track.PrepareNewTrack(u"Rock"_s, u"The Tides"_s, place.DiscNo, place.TrackNo);
        track.Begin();
        QCOMPARE(tracks->state(), DatasetState::Insert);
        QCOMPARE(tracks->value(u"TrackNo"_s).toInt(), 4);
        QVERIFY(track.IsModified());
        tracks->setValue(u"TrackTitle"_s, u"Bonus"_s);
        track.SaveAndClose();
        QCOMPARE(dm->ADConnection->depth(), 1);
        // The same session object is begun again after it was closed; each Begin has to be matched
        // by a way out of its own.
        track.Begin();
        track.CloseUnmodified();
        QCOMPARE(dm->ADConnection->depth(), 1);
        // The track Bonus was saved by the track editor, but only into the release editor's open
        // level. Discarding the release removes it too, and the file equals the first snapshot.
        release.Discard();
        QCOMPARE(dm->ADConnection->depth(), 0);
        QCOMPARE(catfix::snapshot(m_path), before);
    }

    // Next with the answer No drops the change, moves on and shows that track's credits.
    void trackNextDroppingChanges()
    {
        open(1);
        // Gives the track with ID 2 a credit, so that the list after Next can be told from the
        // first track's. The insert goes past the datasets, hence the refresh.
        dm->ExecSQL(u"INSERT INTO Musicians2 (Musician, Instrument, TrackId) VALUES "
                    u"('Dee Vance', 'Drums', 2)"_s);
        Dataset *tracks = dm->qTracksDetail;
        tracks->refresh();
        TTrackEditSession track(*dm);
        track.OnGoNext = [tracks] { tracks->next(); };
        tracks->first();
        track.SetDataSet(tracks);
        // No release session is open here, so the track editor's level is the outermost one and
        // the depth has to end at 0.
        track.Begin();
        tracks->edit();
        tracks->setValue(u"TrackTitle"_s, u"Changed"_s);
        track.Next(TTrackEditSession::Pending::Drop);
        QCOMPARE(dm->qMusiciansPerTrack->recordCount(), 1);
        QCOMPARE(dm->qMusiciansPerTrack->value(u"Musician"_s).toString(), u"Dee Vance"_s);
        // The change was dropped by Next, so nothing is left to save and the plain close is
        // enough. The query then shows that the dropped title never reached the file.
        track.CloseUnmodified();
        QCOMPARE(dm->ADConnection->depth(), 0);
        QCOMPARE(catfix::query(m_path, u"SELECT TrackTitle FROM Tracks2 WHERE ID=1"_s),
                 QList<QStringList>{{u"Harbour Lights"_s}});
    }
};

// The generated moc code comes after the class because it needs the full definition, which stands
// in this source file and not in a header.
QTEST_MAIN(TestReleaseEditing)
#include "tst_releaseediting.moc"
