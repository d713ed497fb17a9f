// The release editor's two "fill missing data" commands: enabled only for a release that
// carries the service's identifier, fetching from a local server that speaks the shipped
// catalogue's shapes, filling what is empty while the window stays open, and reporting a
// release the service does not have.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/uEditorWidgets.h"
#include "online/OnlineFixtures.h"
#include "online/ShippedCatalogue.h"
#include "online/uInfoGrabber.h"
#include "platform/dataset/Dataset.h"
#include "support/CatalogueFixtures.h"
#include "support/ImageFixtures.h"
#include "support/LocalHttpServer.h"
#include "support/MessageAnswer.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::answerNextMessage;
using testsupport::httpOk;
using testsupport::LocalHttpServer;

// Drives the release editor's fill commands in a real window, with a local HTTP server in place of
// the online service. initTestCase() prepares the language, options, server answers and service
// catalogue once; openEditor() then builds a new catalogue file and window for each case. The
// Discogs command is run to its closing message and its effect is checked in the datasets and,
// after saving, in the file; for MusicBrainz only the enabled state is checked. Errors from
// commands collect in m_errors, and cleanup() fails the test if there are any.
class TestFillMissingWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    // Owned by the test class: created in initTestCase() and deleted in cleanupTestCase().
    LocalHttpServer *server = nullptr;
    // Members are destroyed in reverse order, so the form goes before the track form, data module
    // and images it was given pointers to. openEditor() and cleanup() reset them in that same
    // order.
    std::unique_ptr<TDataModuleImages> images;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TZRVEditTrackForm> trackForm;
    std::unique_ptr<TZRVReleaseEditForm> form;
    QStringList m_errors;
    int m_fileNo = 0;

    // Opens release `id` of the editor catalogue, its service identifiers set first, in
    // the editor.
    void openEditor(qint64 id, const QVariant &discogsId, const QVariant &musicBrainzId)
    {
        form.reset();
        trackForm.reset();
        dm.reset();
        // The counter gives each call its own file, so no case sees rows that another one saved.
        m_path = m_dir.filePath(u"cat%1.db"_s.arg(++m_fileNo));
        catfix::makeEditorCatalogue(m_path);
        {
            // The identifiers are written over a connection of their own, closed before the data
            // module opens the file, so the editor finds them already in place.
            SqlConnection c(u"fillwindowfix"_s);
            c.setDatabaseName(m_path);
            c.open();
            c.exec(u"UPDATE Releases2 SET DiscogsID = ?, MusicBrainzID = ? WHERE ID = ?"_s,
                   {discogsId, musicBrainzId, id});
            c.close();
        }
        dm = std::make_unique<TDataModuleMain>();
        dm->ConnectToDB(m_path);
        dm->InitLanguage();
        QVERIFY(dm->qReleasesMain->locate(u"ID"_s, id));
        trackForm = std::make_unique<TZRVEditTrackForm>(dm.get(), images.get());
        form = std::make_unique<TZRVReleaseEditForm>(dm.get(), images.get(), trackForm.get());
        form->open();
        QVERIFY(form->isVisible());
        // Refreshes the actions at once, so a test can read their enabled state right after
        // opening.
        form->UpdateActions();
    }

    // Runs a command that ends with a message box and returns the box's text.
    QString runToMessage(QAction *action)
    {
        QString told;
        // The answer has to be set up before the trigger, because a modal box would hold up this
        // function until someone closed it.
        answerNextMessage(QMessageBox::Ok, &told);
        action->trigger();
        // On a timeout the QTRY macro executes a return without a value, which a function
        // returning QString does not allow. The lambda takes that return; the test is then marked
        // as failed and an empty text is returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 30000); }();
        return told;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The tests compare whole English messages and captions, so the language must be fixed.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        testsupport::setOption(QStringLiteral("InetAccess"), 1);
        testsupport::setOption(QStringLiteral("LargeWidth"), 50);
        testsupport::setOption(QStringLiteral("LargeHeight"), 50);
        QVERIFY(onlinetest::installShippedFiles());
        server = new LocalHttpServer;
        // The server must be listening before its base URL is used for the catalogue and the
        // release below.
        QVERIFY(server->listen());
        const QString text = onlinetest::shippedCatalogueAt(server->baseUrl());
        InfoGrabber().ParseText(text);
        QVERIFY(InfoGrabber().InfoGrabberServices.GetServiceByName(u"Discogs"_s));

        // The fixture carries BASE where an address belongs; replacing it makes those addresses
        // lead back to this server.
        const QByteArray release = QString::fromUtf8(onlinefixtures::kDiscogsRelease)
                                       .replace(u"BASE"_s, server->baseUrl())
                                       .toUtf8();
        server->setAnswer("/releases/4242", httpOk("application/json", release));
        server->setAnswer("/large.png",
                          httpOk("image/png", imgfix::imageBytes(120, 100, "PNG", Qt::blue)));
        server->setAnswer("/back.png",
                          httpOk("image/png", imgfix::imageBytes(80, 80, "PNG", Qt::green)));
        // The answer for releaseTheServiceLacksIsReported(), which opens a release with the
        // identifier 999.
        server->setAnswer("/releases/999", testsupport::httpAnswer(404, "application/json", "{}"));

        images = std::make_unique<TDataModuleImages>();
        // The handler captures this object, so cleanupTestCase() replaces it with an empty one
        // before the object goes away.
        SetCommandErrorPresenter(
            [this](QWidget *, const QString &message) { m_errors << message; });
    }
    void cleanup()
    {
        form.reset();
        trackForm.reset();
        dm.reset();
        // Checked after the windows are gone, so an error raised while they close counts as well.
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }
    void cleanupTestCase()
    {
        SetCommandErrorPresenter({});
        images.reset();
        delete server;
    }

    void enabledByTheReleasesIdentifiers_data()
    {
        QTest::addColumn<QVariant>("discogs");
        QTest::addColumn<QVariant>("musicBrainz");
        QTest::addColumn<bool>("discogsOn");
        QTest::addColumn<bool>("musicBrainzOn");
        QTest::newRow("none") << QVariant() << QVariant() << false << false;
        QTest::newRow("empty texts") << QVariant(u""_s) << QVariant(u""_s) << false << false;
        // A Discogs identifier of "0" counts as none, so the command stays off just as for null.
        QTest::newRow("Discogs 0") << QVariant(u"0"_s) << QVariant() << false << false;
        QTest::newRow("both") << QVariant(u"4242"_s) << QVariant(u"mb-1"_s) << true << true;
        QTest::newRow("MusicBrainz only") << QVariant() << QVariant(u"mb-1"_s) << false << true;
    }
    void enabledByTheReleasesIdentifiers()
    {
        QFETCH(QVariant, discogs);
        QFETCH(QVariant, musicBrainz);
        QFETCH(bool, discogsOn);
        QFETCH(bool, musicBrainzOn);
        openEditor(2, discogs, musicBrainz);
        QCOMPARE(form->actCompleteFromDiscogs->isEnabled(), discogsOn);
        QCOMPARE(form->actCompleteFromMusicBrainz->isEnabled(), musicBrainzOn);
        QCOMPARE(form->actCompleteFromDiscogs->text(), u"Fill missing data from Discogs"_s);
    }

    // Release 2 has one track, no credits, no label and no cover: the service's release has
    // two tracks, so the track list stays, and everything empty is filled; Save keeps it.
    void fillsWhatIsMissingAndSaves()
    {
        openEditor(2, u"4242"_s, QVariant());
        const QString told = runToMessage(form->actCompleteFromDiscogs);
        // The exact number is left open, but the pattern needs a first digit from 1 to 9, so "0
        // field(s) updated." fails.
        QVERIFY2(
            QRegularExpression(u"^[1-9]\\d* field\\(s\\) updated\\.$"_s).match(told).hasMatch(),
            qPrintable(told));
        // At this point the values are only in the editor; the file gets them when Save is
        // triggered below.
        QVERIFY(form->IsModified());
        QVERIFY(form->actCompleteFromDiscogs->isEnabled());
        // One track here against two from the service leaves the list alone, while the empty
        // credit list receives both credits.
        QCOMPARE(dm->qTracksDetail->recordCount(), 1);
        QCOMPARE(dm->qMusiciansPerRelease->recordCount(), 2);
        // What had a value keeps it.
        QCOMPARE(dm->qReleaseInfo->value(u"ReleaseName"_s).toString(), u"Morning"_s);
        QCOMPARE(dm->qReleaseInfo->value(u"MediaType"_s).toString(), u"LP"_s);

        form->actSaveAndClose->trigger();
        // The window may close some time after the trigger returns, so the test waits for it
        // before reading the file.
        QTRY_VERIFY(!form->isVisible());
        // Reads the file itself and not the open datasets. The values come back as text: "1" for a
        // stored picture, then "2" credits and "1" track.
        const auto rows = testsupport::queryFile(
            m_path, u"SELECT ReleaseName, Label, CatalogNo, ReleaseYear, "
                    "LargePicture IS NOT NULL, (SELECT COUNT(*) FROM Musicians2 m "
                    "WHERE m.ReleaseId = r.ID), (SELECT COUNT(*) FROM Tracks2 t "
                    "WHERE t.ReleaseId = r.ID) FROM Releases2 r WHERE ID = 2"_s);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0], (QStringList{u"Morning"_s, u"Atlantic"_s, u"K 50735"_s, u"1980"_s, u"1"_s,
                                       u"2"_s, u"1"_s}));
    }

    void releaseTheServiceLacksIsReported()
    {
        openEditor(2, u"999"_s, QVariant());
        const QString told = runToMessage(form->actCompleteFromDiscogs);
        // A missing release is an expected outcome: it must arrive as this message and not through
        // the error presenter, or cleanup() would fail the test.
        QCOMPARE(told, u"Failed to fetch data from Discogs"_s);
        // A failed fetch must not start an edit, or the editor would count as modified with
        // nothing filled in.
        QVERIFY(!form->IsModified());
        QCOMPARE(dm->qMusiciansPerRelease->recordCount(), 0);
    }
};

QTEST_MAIN(TestFillMissingWindow)
#include "tst_fillmissing_window.moc"
