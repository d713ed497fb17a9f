// Filling a catalogue release from a downloaded one: only empty fields are written and
// counted, the genres text, pictures, the track list or missing track data, and credits
// that differ from the present ones by more than letter case.

#include "core/uObjs.h"
#include "database/dmMain.h"
#include "online/uCompleteRelease.h"
#include "platform/dataset/Dataset.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TCoverPicture> picture(TCoverPictureType type, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    auto pic = std::make_unique<TCoverPicture>(type);
    pic->assign(image, "png");
    return pic;
}

} // namespace

class TestFillMissing : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModuleMain> dm;
    int m_fileNo = 0;

    // Release 1 has an artist and a comment, no tracks and one credit; release 2 has two
    // tracks on one disc, the second without a length.
    void open(qint64 releaseId)
    {
        dm.reset();
        const QString path = m_dir.filePath(u"fill%1.db"_s.arg(++m_fileNo));
        {
            TDataModuleMain creator;
            creator.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
        }
        {
            SqlConnection c(u"fillfix"_s);
            c.setDatabaseName(path);
            c.open();
            c.exec(u"INSERT INTO Releases2 (ID, Artist, ReleaseName, Comments) VALUES "
                   "(1, 'The Tides', 'Blue Water', 'mine'), (2, 'Quiet Field', 'Morning', NULL)"_s);
            c.exec(u"INSERT INTO Tracks2 (ReleaseId, DiscNo, TrackNo, TrackTitle, TrackLength) "
                   "VALUES (2, 1, 1, 'Dawn', 0.002), (2, 1, 2, 'Noon', 0)"_s);
            c.exec(u"INSERT INTO Musicians2 (Musician, Instrument, ReleaseId) VALUES "
                   "('Ann Reed', 'Vocals', 1)"_s);
            c.close();
        }
        dm = std::make_unique<TDataModuleMain>();
        dm->ConnectToDB(path);
        QVERIFY(dm->qReleasesMain->locate(u"ID"_s, releaseId));
        for (Dataset *d : {dm->qReleaseInfo, dm->qTracksDetail, dm->qMusiciansPerRelease}) {
            d->setParam(u"ReleaseId"_s, releaseId);
            if (d->isOpen())
                d->refresh();
            else
                d->open();
        }
    }

    static void addTrack(TAlbumRelease &r, int disc, int no, const QString &title, int seconds)
    {
        TAlbumTrack t;
        t.DiscNo = disc;
        t.TrackNo = no;
        t.TrackName = title;
        t.DurationSec = seconds;
        r.Tracks << t;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { dm.reset(); }

    void fillsOnlyWhatIsMissing()
    {
        open(1);
        TAlbumRelease source;
        source.AddOrSetValue(u"artist"_s, u"Other Artist"_s); // present: kept
        source.AddOrSetValue(u"comments"_s, u"theirs"_s);     // present: kept
        source.AddOrSetValue(u"label"_s, u"Harbour"_s);
        source.AddOrSetValue(u"releaseyear"_s, u"nineteen"_s); // does not convert: not counted
        source.AddOrSetValue(u"nosuchfield"_s, u"x"_s);
        source.Genres = {u"Rock"_s, u"Hip Hop"_s, u"Say \"Hi\""_s};
        source.addPicture(picture(cptFrontLarge, 300, 300));
        source.addPicture(picture(cptBackThumb, 1, 1)); // a placeholder is never stored
        addTrack(source, 1, 1, u"Harbour Lights"_s, 200);
        addTrack(source, 1, 2, QString(), 100); // untitled: skipped
        source.Credits << TAlbumCredit(u"ann reed"_s, u"VOCALS"_s)
                       << TAlbumCredit(u"Ben Cole"_s, u"Bass"_s);

        TReleaseCompleter completer(*dm->qReleaseInfo, *dm->qTracksDetail,
                                    *dm->qMusiciansPerRelease);
        const int count = completer.Complete(source);
        Dataset *info = dm->qReleaseInfo;
        QCOMPARE(info->value(u"Artist"_s).toString(), u"The Tides"_s);
        QCOMPARE(info->value(u"Comments"_s).toString(), u"mine"_s);
        QCOMPARE(info->value(u"Label"_s).toString(), u"Harbour"_s);
        QVERIFY(info->value(u"ReleaseYear"_s).isNull());
        QCOMPARE(info->value(u"Genres"_s).toString(), u"Rock,\"Hip Hop\",\"Say \"\"Hi\"\"\""_s);
        QVERIFY(!info->value(u"LargePicture"_s).toByteArray().isEmpty());
        QVERIFY(info->value(u"ThumbPictureBack"_s).isNull());
        QCOMPARE(dm->qTracksDetail->recordCount(), 1);
        QCOMPARE(dm->qTracksDetail->value(u"Artist"_s).toString(), u"Other Artist"_s);
        QCOMPARE(dm->qMusiciansPerRelease->recordCount(), 2);
        // label, genres, front cover, one track, one credit
        QCOMPARE(count, 5);
        QVERIFY(info->isEditing()); // the editor counts as modified
    }

    // Matching track lists: the missing length is filled, a present one kept; a list of
    // another length changes no track.
    void tracks_data()
    {
        QTest::addColumn<int>("sourceTracks");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("secondLength");
        QTest::newRow("same list") << 2 << 1 << 240.0;
        QTest::newRow("one more track") << 3 << 0 << 0.0;
    }
    void tracks()
    {
        QFETCH(int, sourceTracks);
        QFETCH(int, count);
        QFETCH(double, secondLength);
        open(2);
        TAlbumRelease source;
        for (int i = 1; i <= sourceTracks; ++i)
            addTrack(source, 1, i, u"T%1"_s.arg(i), i == 1 ? 500 : 240);
        TReleaseCompleter completer(*dm->qReleaseInfo, *dm->qTracksDetail,
                                    *dm->qMusiciansPerRelease);
        QCOMPARE(completer.Complete(source), count);
        Dataset *tracks = dm->qTracksDetail;
        const int length = tracks->fieldIndex(u"TrackLength"_s);
        QCOMPARE(tracks->valueAt(0, length).toDouble(), 0.002);
        QCOMPARE(qRound(tracks->valueAt(1, length).toDouble() * 86400), qRound(secondLength));
        QCOMPARE(tracks->valueAt(1, tracks->fieldIndex(u"TrackTitle"_s)).toString(), u"Noon"_s);
    }
};

QTEST_MAIN(TestFillMissing)
#include "tst_fillmissing.moc"
