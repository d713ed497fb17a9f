// Rebuilding the thumbnails on a worker: which releases get a new one, the progress, and
// that every run ends in exactly one finished, cancelled or failed, also when the catalogue
// closes.

#include "core/uDefaults.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/uThumbnailRegenerator.h"
#include "platform/dataset/SqlConnection.h"
#include "support/CatalogueFixtures.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using catfix::pngImage;

namespace {

const QString kStamp = u"2001-02-03 04:05:06"_s;

// A catalogue of releases numbered 1..n whose large pictures are the given bytes (an
// empty one: none), each with the same old thumbnail.
void makeCatalogue(const QString &path, const QList<QByteArray> &pictures,
                   const QByteArray &oldThumb)
{
    QList<QVariantList> rows;
    for (int i = 0; i < pictures.size(); ++i)
        rows << QVariantList{u"Artist %1"_s.arg(i),
                             u"Release %1"_s.arg(i),
                             i + 1,
                             kStamp,
                             QVariant(oldThumb),
                             pictures.at(i).isEmpty() ? QVariant() : QVariant(pictures.at(i))};
    catfix::NewCatalogue(path).insert(u"Releases2"_s,
                                      {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"LastModified"_s,
                                       u"ThumbPicture"_s, u"LargePicture"_s},
                                      rows);
}

QByteArray thumbOf(SqlConnection &c, int no)
{
    return c.scalar(u"SELECT ThumbPicture FROM Releases2 WHERE \"No\" = ?"_s, {no}).toByteArray();
}

// The catalogue at `path` opened as the program holds it, a regenerator on it and the
// reports it gives.
struct Run {
    explicit Run(const QString &path)
    {
        c.setDatabaseName(path);
        c.open();
    }
    SqlConnection c{u"catalogue"_s};
    TThumbnailRegenerator regenerator{c};
    QSignalSpy progress{&regenerator, &TThumbnailRegenerator::progress};
    QSignalSpy finished{&regenerator, &TThumbnailRegenerator::finished};
    QSignalSpy cancelled{&regenerator, &TThumbnailRegenerator::cancelled};
    QSignalSpy failed{&regenerator, &TThumbnailRegenerator::failed};
};

} // namespace

class TestThumbnailRegen : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    // A release with a large picture gets its thumbnail made from it; one without, or with
    // bytes that are no picture, keeps its own; LastModified stays.
    void regenerates()
    {
        const QString path = m_dir.filePath(u"regen.db"_s);
        const QByteArray oldThumb = pngImage(4, 4);
        makeCatalogue(
            path,
            {pngImage(400, 300), QByteArray(), QByteArray("not a picture"), pngImage(90, 120)},
            oldThumb);
        Run run(path);
        auto &[c, regenerator, progress, finished, cancelled, failed] = run;
        QVERIFY(regenerator.Start());
        QVERIFY(regenerator.IsRunning());
        // A second start while the first runs is refused.
        QVERIFY(!regenerator.Start());
        QVERIFY(finished.wait(EventWaitMs));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(progress.count(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(progress.at(i).at(0).toInt(), i + 1);
            QCOMPARE(progress.at(i).at(1).toInt(), 3);
        }
        QVERIFY(!regenerator.IsRunning());
        QCOMPARE(thumbOf(c, 1), MakeThumbnail(pngImage(400, 300)).toByteArray());
        QCOMPARE(QImage::fromData(thumbOf(c, 1)).height(), LargeHeight);
        QCOMPARE(thumbOf(c, 4), MakeThumbnail(pngImage(90, 120)).toByteArray());
        QCOMPARE(thumbOf(c, 2), oldThumb);
        QCOMPARE(thumbOf(c, 3), oldThumb);
        QCOMPARE(
            c.scalar(u"SELECT COUNT(*) FROM Releases2 WHERE LastModified = ?"_s, {kStamp}).toInt(),
            4);
        QVERIFY(!c.inTransaction());
    }

    // The ways a run ends early: cancelled, or its catalogue closed; each ends in one
    // cancelled and no thumbnail is written after it.
    void endsEarly_data()
    {
        QTest::addColumn<bool>("closeCatalogue");
        QTest::newRow("cancelled") << false;
        QTest::newRow("catalogue closed") << true;
    }
    void endsEarly()
    {
        QFETCH(bool, closeCatalogue);
        const QString path = m_dir.filePath(u"early-%1.db"_s.arg(closeCatalogue));
        const QByteArray oldThumb = pngImage(4, 4);
        makeCatalogue(path, {pngImage(300, 300), pngImage(200, 300), pngImage(100, 300)}, oldThumb);
        Run run(path);
        auto &[c, regenerator, progress, finished, cancelled, failed] = run;
        QVERIFY(regenerator.Start());
        QVERIFY(progress.wait(EventWaitMs)); // the first thumbnail is stored
        if (closeCatalogue)
            c.close();
        else
            regenerator.Cancel();
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!regenerator.IsRunning());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(cancelled.count(), 1);
        if (closeCatalogue)
            c.open();
        QCOMPARE(thumbOf(c, 1), MakeThumbnail(pngImage(300, 300)).toByteArray());
        QCOMPARE(thumbOf(c, 3), oldThumb);
        // The same object runs again to its end; the answer for the picture that was
        // being made when the first run ended does not count in the second.
        QVERIFY(regenerator.Start());
        QVERIFY(finished.wait(EventWaitMs));
        QCOMPARE(finished.at(0).at(0).toInt(), 3);
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(thumbOf(c, 3), MakeThumbnail(pngImage(100, 300)).toByteArray());
    }

    // A step that cannot write ends the run in one failed that says why.
    void writeErrorFails()
    {
        const QString path = m_dir.filePath(u"fails.db"_s);
        makeCatalogue(path, {pngImage(300, 300), pngImage(200, 300), pngImage(100, 300)},
                      pngImage(4, 4));
        Run run(path);
        auto &[c, regenerator, progress, finished, cancelled, failed] = run;
        QVERIFY(regenerator.Start());
        QVERIFY(progress.wait(EventWaitMs));
        c.exec(u"ALTER TABLE Releases2 RENAME TO Gone"_s);
        QVERIFY(failed.wait(EventWaitMs));
        QCOMPARE(failed.count(), 1);
        QVERIFY2(failed.at(0).at(0).toString().contains(u"Releases2"_s),
                 qPrintable(failed.at(0).at(0).toString()));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(cancelled.count(), 0);
        QCOMPARE(progress.count(), 1);
        QVERIFY(!regenerator.IsRunning());
        QVERIFY(!c.inTransaction());
    }

    // Destroyed while its worker makes a picture: the worker ends with it.
    void destroyedWhileRunning()
    {
        const QString path = m_dir.filePath(u"destroyed.db"_s);
        makeCatalogue(path, {pngImage(800, 800), pngImage(800, 800)}, pngImage(4, 4));
        SqlConnection c(u"catalogue"_s);
        c.setDatabaseName(path);
        c.open();
        auto regenerator = std::make_unique<TThumbnailRegenerator>(c);
        QVERIFY(regenerator->Start());
        QSignalSpy progress(regenerator.get(), &TThumbnailRegenerator::progress);
        QVERIFY(progress.wait(EventWaitMs));
        regenerator.reset();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!c.inTransaction());
    }
};

QTEST_GUILESS_MAIN(TestThumbnailRegen)
#include "tst_thumbnailregen.moc"
