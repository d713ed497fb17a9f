// The program as the user meets it: the start-up makes the windows and connects them, the
// main window opens the editors, the add-music window, the loan manager and the statistics
// through its commands, and every command there that reaches into another window is run
// and its effect looked at (the window that opens, the playlist, the loans, the focus).

#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmAddLoan.h"
#include "editors/frmEditRelease.h"
#include "editors/frmFriends.h"
#include "editors/frmLoanManager.h"
#include "editors/frmOptions.h"
#include "editors/frmStats.h"
#include "mainwindow/frmMain.h"
#include "online/ui/frmAddMusic.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uPlaylist.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// These 32 bytes are used twice: as hex text in the key file for zrv-seal and as raw bytes in the
// start-up configuration. Both must be the same key, or the start-up cannot read the branding that
// was sealed for it.
const QByteArray kKey =
    QByteArray::fromHex("1122334455667788990011223344556677889900112233445566778899001122");

// Runs `step` on the first modal window of type T that is up while `trigger` runs, and
// closes it when the step left it open. Gives whether one came up.
template <class T>
bool whileModal(const std::function<void()> &trigger, const std::function<void(T *)> &step)
{
    // A modal window keeps `trigger` from returning until it is closed, so the step has to run
    // from inside that window's event loop. The timer with interval 0 fires there.
    bool seen = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The cast skips other windows and the timer keeps ticking. This matters when calls are
        // nested: while press() waits for the editor to become active, the editor itself is the
        // modal window and must not be taken for the loan manager. A modal window of another type
        // is not closed here, so a trigger waiting on one does not return.
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || seen)
            return;
        // Set before the step, because waiting for activation and nested calls run the event loop
        // again, and another tick would start the step a second time on the same window.
        seen = true;
        watcher.stop();
        // Keys reach the window's shortcuts while it is the active window.
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            qWarning("the modal window did not become active");
        step(window);
        // A failed check in the step returns from the step alone, so the window is still closed
        // here and `trigger` can come back.
        if (window->isVisible())
            window->done(QDialog::Rejected);
    });
    watcher.start();
    trigger();
    watcher.stop();
    return seen;
}

// A key pressed in `window` once it is the active window, as a user's key reaches it.
void press(QWidget *window, Qt::Key key)
{
    window->activateWindow();
    // A window that does not become active gives a warning, and the key is sent all the same; the
    // caller's check on the effect then decides.
    if (!QTest::qWaitForWindowActive(window))
        qWarning("the window did not become active");
    QTest::keyClick(window, key);
}

qint64 scalar(TDataModuleMain &dm, const QString &sql)
{
    // Asks over the program's own connection, the one its windows work with, rather than opening a
    // second one.
    return dm.ADConnection->scalar(sql).toLongLong();
}

} // namespace

// The test functions share one start-up, one catalogue and one main window, and Qt Test runs them
// in the order they are declared. State carries over: the loan that releaseEditorCommands makes is
// still in the catalogue for the functions after it.
class TestCommandEffects : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is also destroyed before the folder that holds the open
    // catalogue.
    std::unique_ptr<TZRVStartup> m_startup;
    TZRVMainForm *m_main = nullptr;
    // Both lists are filled by the callbacks that initTestCase installs: m_errors by failing
    // commands, m_opened by requests for a help page.
    QStringList m_errors;
    QList<QUrl> m_opened;

    TDataModuleMain &dm() const { return *m_startup->Context().DataModuleMain; }
    QAction *mainAction(const QString &name) const
    {
        // Brings the enabled states up to date first, since a disabled QAction ignores trigger().
        m_main->Updater()->updateNow();
        return m_main->Action(name);
    }
    // The release the main window's active view has focused and selected.
    qint64 focusedRelease() const
    {
        GridController *c = m_main->ActiveView()->controller();
        const int record = c->focusedRecord();
        // Focus and selection must agree on one single record. Otherwise the -1 makes the caller's
        // comparison with a release ID fail.
        if (record < 0 || c->selectedRecords() != QSet<int>{record})
            return -1;
        const int key = c->source()->fieldIndex(u"ID"_s);
        return c->source()->value(record, key).toLongLong();
    }
    // The help page the next command opens: an existing file of the program's help.
    void checkHelpOpened(const std::function<void()> &trigger, const QString &topic)
    {
        // The list is shared by the test functions, so it is emptied first and then has to hold
        // exactly one address.
        m_opened.clear();
        trigger();
        QCOMPARE(m_opened.size(), 1);
        // An address that is not a local file gives an empty path here and fails the next check.
        const QString page = m_opened.first().toLocalFile();
        QVERIFY2(page.endsWith(u"/"_s + topic + u".htm"_s), qPrintable(page));
        QFile file(page);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(page));
        // A heading is asked for so that an empty page does not pass as help.
        QVERIFY(file.readAll().contains("<h1>"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The slash at the end is needed because the name of the sealed file is appended directly
        // below.
        const QString app = m_dir.filePath(u"app/"_s);
        QDir().mkpath(app);
        QVERIFY(testsupport::writeFile(m_dir.filePath(u"key"_s), kKey.toHex()));
        QVERIFY(testsupport::writeFile(
            m_dir.filePath(u"branding.xml"_s),
            R"(<Branding Company="Effects Co" Product="Zorvane" DISCOGS_API_KEY=""/>)"));
        const auto sealed =
            testsupport::runTool(testsupport::builtProgram(u"zrv-seal"_s),
                                 {u"--key-file"_s, m_dir.filePath(u"key"_s),
                                  m_dir.filePath(u"branding.xml"_s), app + u"reg.enc"_s});
        QVERIFY2(sealed.ok(), sealed.err.constData());
        // Removes the settings an earlier run may have stored under the names given in the
        // branding, so that old options do not leak into this run.
        RegistryDeleteKey(HKEY_CURRENT_USER, u"Software\\Effects Co\\Zorvane"_s);

        // Release 1 has five tracks, three of whose files exist; a friend to lend to.
        const QString path = m_dir.filePath(u"effects.db"_s);
        catfix::makeEditorCatalogue(path);
        {
            // The fixture connection is closed at the end of this block, before the start-up opens
            // the same database file.
            SqlConnection c(u"fixture"_s);
            c.setDatabaseName(path);
            c.open();
            // The contents of these files do not matter to the tests here; what counts is that
            // they exist, since the playlist commands take up tracks whose file is there.
            for (int id : {1, 2, 5}) {
                const QString file = m_dir.filePath(u"track%1.flac"_s.arg(id));
                QVERIFY(testsupport::writeFile(file, "fLaC"));
                c.exec(u"UPDATE Tracks2 SET Filepath = ? WHERE ID = ?"_s, {file, id});
            }
            // This file is not written, so track 3 has a path but must still be left out of the
            // playlist.
            c.exec(u"UPDATE Tracks2 SET Filepath = ? WHERE ID = 3"_s,
                   {m_dir.filePath(u"gone.flac"_s)});
            c.exec(u"INSERT INTO Friends2 (ID, Name) VALUES (1, 'Mara')"_s);
            c.close();
        }

        TStartupConfig config;
        config.AppFolder = app;
        config.BrandingKey = kKey;
        // Lets RunProgramBlock return instead of staying in the program's message loop; the tests
        // run the event loop themselves.
        config.RunMessageLoop = false;
        config.ShowSplash = false;
        m_startup = std::make_unique<TZRVStartup>(config);
        QVERIFY2(m_startup->InitUnits(), qPrintable(m_startup->ErrorText()));
        // Collects the error texts of commands instead of presenting them in a window that nobody
        // would close; cleanup() then fails the test that caused them.
        SetCommandErrorPresenter([this](QWidget *, const QString &text) { m_errors << text; });
        // Records the address and reports success, so no browser is started.
        HelpUrlOpener = [this](const QUrl &url) {
            m_opened << url;
            return true;
        };
        // Both options are set before RunProgramBlock and the first show, so that the main window
        // comes up on this catalogue and in the release table.
        testsupport::setOption(QStringLiteral("DBPath"), path);
        testsupport::setOption(QStringLiteral("CurrentView"), TZRVMainForm::vReleaseTable);
        m_startup->RunProgramBlock();
        m_main = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
        QVERIFY(m_main);
        QSignalSpy shown(m_main, &TZRVMainForm::afterShowDone);
        m_main->resize(1400, 900);
        m_main->show();
        // QSignalSpy::wait counts signals that arrive while it waits, so afterShowDone has to come
        // from the event loop after show() has returned.
        QVERIFY(shown.wait(EventWaitMs));
        QVERIFY(dm().IsConnected());
    }

    void cleanupTestCase()
    {
        // Qt Test also calls this function after a failed initTestCase, when there may be no main
        // window yet.
        if (m_main)
            m_main->close();
        m_startup.reset();
        // The presenter captures this object, so it is taken out again, but after the shutdown,
        // whose errors it can still receive.
        SetCommandErrorPresenter({});
    }

    void init() { m_errors.clear(); }
    // Fails a test whose commands reported an error, even when the effects it looked at were
    // right.
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s))); }

    void mainWindowHelp()
    {
        checkHelpOpened([this] { mainAction(u"actHelp"_s)->trigger(); },
                        u"user-interface-overview"_s);
    }

    // Next and Previous move the main window's focus; the playlist commands fill the
    // main window's playlist with the tracks whose files exist; "Loan to..." lends this
    // release through the lend dialog; F7 opens the loan manager; F1 opens the help.
    void releaseEditorCommands()
    {
        GridController *c = m_main->ActiveView()->controller();
        // The record number depends on how the view is sorted, so release 1 is looked up by its
        // key. Focus and selection are both set, as focusedRelease() expects them to agree.
        c->setFocusedRecord(c->recordByKey(1));
        c->setSelectedRecords({c->recordByKey(1)});
        TPlaylistModel &playlist = *m_main->Playlist();
        // Later counts are compared with this one, so the test does not depend on an empty
        // playlist.
        const int before = playlist.Count();

        const bool opened = whileModal<TZRVReleaseEditForm>(
            [this] { mainAction(u"actEditItem"_s)->trigger(); },
            [&](TZRVReleaseEditForm *editor) {
                // qReleaseInfo is the data module's own dataset; its ID tells which release the
                // editor stands on, here and after Next and Previous.
                QCOMPARE(dm().qReleaseInfo->value(u"ID"_s).toLongLong(), 1);
                editor->actAddAllTracksToPlaylist->trigger();
                // Three of the five tracks have an existing file, so the other two must not be
                // added.
                QCOMPARE(playlist.Count(), before + 3);

                // The enabled states are refreshed by hand here and below, because the test goes
                // straight on without waiting for the program to do it.
                editor->UpdateActions();
                QVERIFY(editor->actLoanAlbumTo->isEnabled());
                const bool lent =
                    whileModal<TAddLoanForm>([editor] { editor->actLoanAlbumTo->trigger(); },
                                             [](TAddLoanForm *lend) {
                                                 // The dialog must offer one album, the release being
                                                 // edited.
                                                 QCOMPARE(lend->clbAlbums->count(), 1);
                                                 lend->cbFriend->setCurrentIndex(0);
                                                 lend->btnOK->click();
                                             });
                QVERIFY(lent);
                // A loan without a return date is one that is still open.
                QCOMPARE(scalar(dm(), u"SELECT COUNT(*) FROM Loans2 WHERE ReleaseId = 1 AND "
                                      u"FriendID = 1 AND ReturnDate IS NULL"_s),
                         1);
                // With the open loan in place the release cannot be lent again, so the command
                // must now be off.
                editor->UpdateActions();
                QVERIFY(!editor->actLoanAlbumTo->isEnabled());

                // The single row is the loan made above.
                const bool manager = whileModal<TLoanManagerForm>(
                    [editor] { press(editor, Qt::Key_F7); },
                    [](TLoanManagerForm *m) { QCOMPARE(m->tvLoans->model()->rowCount(), 1); });
                QVERIFY(manager);

                checkHelpOpened([editor] { press(editor, Qt::Key_F1); },
                                u"editing-existing-albums"_s);

                editor->UpdateActions();
                QVERIFY(editor->actNext->isEnabled());
                editor->actNext->trigger();
                const qint64 next = dm().qReleaseInfo->value(u"ID"_s).toLongLong();
                // The test does not fix which release comes next, as that depends on the view's
                // order. It has to be another one, and the main window must have moved to it too.
                QVERIFY(next != 1);
                QCOMPARE(focusedRelease(), next);
                // The selected-track command takes the focused track of this release.
                const int withTracks = playlist.Count();
                editor->UpdateActions();
                // The command may be disabled for this release. Whether it runs or not, the count
                // must stay the same.
                if (editor->actAddSelectedTracksToPlaylist->isEnabled())
                    editor->actAddSelectedTracksToPlaylist->trigger();
                QCOMPARE(playlist.Count(), withTracks); // its one track has no file
                // Going back must reach release 1 again in both the editor and the main window,
                // which the last steps rely on.
                editor->actPrev->trigger();
                QCOMPARE(dm().qReleaseInfo->value(u"ID"_s).toLongLong(), 1);
                QCOMPARE(focusedRelease(), 1);
                // Nothing typed: Close keeps what the lend dialog stored.
                editor->UpdateActions();
                QVERIFY(!editor->actSaveAndClose->isEnabled());
                editor->actCancel->trigger();
                QVERIFY(!editor->isVisible());
            });
        // The checks above run inside the step, so without this line an editor that did not open
        // would let the test pass unchecked.
        QVERIFY(opened);
        // Counted again with the editor gone and without regard to the return date: Close must
        // neither remove the loan nor add another.
        QCOMPARE(scalar(dm(), u"SELECT COUNT(*) FROM Loans2 WHERE ReleaseId = 1"_s), 1);
    }

    // "Configure search services" and "Proxy settings" open the options window on its
    // services and connection pages; F1 opens the help.
    void addMusicCommands()
    {
        const bool opened = whileModal<TAddMusicForm>(
            [this] { mainAction(u"actAddMusic"_s)->trigger(); },
            [this](TAddMusicForm *window) {
                // The main window's player bar is part of this ribbon.
                QStringList merged;
                // The parent tells whose action a button carries. Buttons of the add-music
                // window's own actions are skipped, leaving those that belong to the main window.
                for (const QToolButton *b : window->RibbonControl->findChildren<QToolButton *>())
                    if (b->defaultAction() && b->defaultAction()->parent() == m_main)
                        merged << b->defaultAction()->objectName();
                for (const char *name : {"actPlayerPrev", "actPlayerPlay", "actPlayerPause",
                                         "actPlayerStop", "actPlayerNext"})
                    QVERIFY2(merged.contains(QLatin1String(name)), name);
                window->UpdateActions();
                // Both commands open the same type of window, so the page in front is what tells
                // them apart.
                const QList<std::pair<QAction *, int>> pages{
                    {window->actConfigureServices, TOptionsForm::tsServicesConf},
                    {window->actProxySettings, TOptionsForm::tsConnection}};
                for (const auto &[action, page] : pages) {
                    QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
                    // Starts at -1, which matches neither page, so a window that did not come up
                    // cannot pass the comparison.
                    int shownPage = -1;
                    const bool options = whileModal<TOptionsForm>([action] { action->trigger(); },
                                                                  [&shownPage](TOptionsForm *o) {
                                                                      // Read while the window is still up and compared
                                                                      // after it has closed, so a wrong page does not
                                                                      // leave it open.
                                                                      shownPage =
                                                                          o->tabs->currentIndex();
                                                                      o->reject();
                                                                  });
                    QVERIFY2(options, qPrintable(action->objectName()));
                    QCOMPARE(shownPage, page);
                }
                checkHelpOpened([window] { press(window, Qt::Key_F1); },
                                u"adding-album-by-searching-online"_s);
            });
        QVERIFY(opened);
    }

    // The loan manager and the statistics window open from the main window with their help.
    void toolWindowsHelp()
    {
        QVERIFY(whileModal<TLoanManagerForm>([this] { mainAction(u"actLoanManager"_s)->trigger(); },
                                             [this](TLoanManagerForm *m) {
                                                 checkHelpOpened([m] { press(m, Qt::Key_F1); },
                                                                 u"loan-manager"_s);
                                             }));
        // The watcher accepts any modal dialog here; the help topic checked in the step shows that
        // it is the statistics window.
        QVERIFY(whileModal<QDialog>([this] { mainAction(u"actShowStats"_s)->trigger(); },
                                    [this](QDialog *stats) {
                                        checkHelpOpened([stats] { press(stats, Qt::Key_F1); },
                                                        u"viewing-collection-statistics"_s);
                                    }));
    }

    // The "..." button of a friends list opens the friends window.
    void friendsListButton()
    {
        // The action belongs to the images data module, not to the main window, so it is triggered
        // there directly and not through mainAction().
        TDataModuleImages *images = m_startup->Context().DataModuleImages;
        QVERIFY(images && images->actEditFriends);
        // The empty step is enough: whileModal reports that the window came up and closes it.
        QVERIFY(whileModal<TFriendsForm>([images] { images->actEditFriends->trigger(); },
                                         [](TFriendsForm *) {}));
    }

    // With ZRV_SHOT_DIR set: every window these commands open, as the user meets them, in
    // the light and the dark theme.
    void screenshots()
    {
        // Without the variable the function returns at once and counts as passed, so a normal run
        // takes no pictures.
        const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QString theme;
        // Captures the theme name by reference, so the file names follow the loop below, as in
        // "friends-light.png" and "friends-dark.png".
        const auto shoot = [&dir, &theme](QWidget *w, const QString &name) {
            if (!QTest::qWaitForWindowExposed(w))
                qWarning("not exposed: %s", qPrintable(name));
            // Lets pending layout and paint events run before the window is grabbed.
            QCoreApplication::processEvents();
            w->grab().save(dir + u"/"_s + name + u"-"_s + theme + u".png"_s);
        };
        // The numbers are theme indexes: 4 for the light theme, 0 for the dark one.
        for (const auto &[name, index] : {std::pair{u"light"_s, 4}, std::pair{u"dark"_s, 0}}) {
            theme = name;
            testsupport::setOption(QStringLiteral("ThemeIndex"), index);
            ApplyTheme(nullptr, index, ColorSchemeAccentIndex);
            GridController *c = m_main->ActiveView()->controller();
            c->setFocusedRecord(c->recordByKey(1));
            // The results of whileModal are not looked at in this function, so a window that does
            // not open leaves out its picture without failing the test.
            whileModal<TZRVReleaseEditForm>(
                [this] { mainAction(u"actEditItem"_s)->trigger(); },
                [&](TZRVReleaseEditForm *editor) {
                    QTabWidget *tabs = editor->findChild<QTabWidget *>();
                    // An editor without a tab widget gives no page pictures, and the other windows
                    // are still shot.
                    for (int i = 0; tabs && i < tabs->count(); ++i) {
                        tabs->setCurrentIndex(i);
                        shoot(editor, u"releaseeditor-%1"_s.arg(i));
                    }
                    if (tabs)
                        tabs->setCurrentIndex(0);
                    whileModal<TAddLoanForm>([editor] { editor->actLoanAlbumTo->trigger(); },
                                             [&](TAddLoanForm *w) { shoot(w, u"lend"_s); });
                    whileModal<TLoanManagerForm>(
                        [editor] { press(editor, Qt::Key_F7); },
                        [&](TLoanManagerForm *w) { shoot(w, u"loanmanager"_s); });
                    whileModal<QDialog>([editor] { editor->actEditTrack->trigger(); },
                                        [&](QDialog *w) { shoot(w, u"trackeditor"_s); });
                    editor->actCancelQuiet->trigger();
                });
            whileModal<TAddMusicForm>(
                [this] { mainAction(u"actAddMusic"_s)->trigger(); },
                [&](TAddMusicForm *w) {
                    shoot(w, u"addmusic"_s);
                    whileModal<TOptionsForm>([w] { w->actConfigureServices->trigger(); },
                                             [&](TOptionsForm *o) {
                                                 shoot(o, u"options-services"_s);
                                                 o->reject();
                                             });
                    whileModal<QDialog>([w] { w->actAddBarcodes->trigger(); },
                                        [&](QDialog *b) { shoot(b, u"barcodes"_s); });
                });
            whileModal<TOptionsForm>([this] { mainAction(u"actOptions"_s)->trigger(); },
                                     [&](TOptionsForm *o) {
                                         shoot(o, u"options"_s);
                                         o->reject();
                                     });
            whileModal<QDialog>([this] { mainAction(u"actShowStats"_s)->trigger(); },
                                [&](QDialog *w) { shoot(w, u"statistics"_s); });
            whileModal<QDialog>([this] { mainAction(u"actDBSplitMerge"_s)->trigger(); },
                                [&](QDialog *w) { shoot(w, u"copymove"_s); });
            whileModal<TFriendsForm>([this] { mainAction(u"actEditFriends"_s)->trigger(); },
                                     [&](TFriendsForm *w) { shoot(w, u"friends"_s); });
        }
        // Puts the light theme back in both the stored option and the running program, since later
        // test functions use the same process.
        testsupport::setOption(QStringLiteral("ThemeIndex"), 4);
        ApplyTheme(nullptr, 4, ColorSchemeAccentIndex);
    }

    // The start page links every topic the windows open.
    void helpStartPageLinksTheTopics()
    {
        // With an empty topic HelpTopicPath gives the start page.
        const QString index = HelpTopicPath(GetHelpFileName(), QString());
        QFile file(index);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(index));
        const QByteArray text = file.readAll();
        for (const char *topic :
             {"user-interface-overview", "getting-started", "adding-album-by-searching-online",
              "editing-existing-albums", "loan-manager", "viewing-collection-statistics"}) {
            // Looks for the exact bytes, such as href="loan-manager.htm", so a link written with a
            // folder or an anchor would not count.
            QVERIFY2(text.contains(QByteArray("href=\"") + topic + ".htm\""), topic);
            // A link alone is not enough; the page it names must exist as well.
            QVERIFY2(QFileInfo::exists(HelpTopicPath(GetHelpFileName(), QLatin1String(topic))),
                     topic);
        }
    }
};

// QTEST_MAIN creates the QApplication that the windows need before it runs the test object. The
// moc file is included below because the class with Q_OBJECT is declared in this source file and
// not in a header.
QTEST_MAIN(TestCommandEffects)
#include "tst_commandeffects.moc"
