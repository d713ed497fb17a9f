// The player in the main window: the playlist panel follows the playlist (batches of
// new entries become rows without rebuilding the others), rows dropped inside the tree
// move after the drop has returned, removing and moving rows, saving and loading, and
// the now-playing label and seek bars while a track plays.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainPlayer.h"
#include "platform/audio/AudioOutput.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaybackControl.h"
#include "player/uPlaylist.h"
#include "player/ui/uSeekBar.h"

#include "support/AudioFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowShots.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

using namespace mainwindowtest;

namespace {

// Handed to freshOptions before each test function and each data row, so the options a test starts
// from do not depend on the test before it.
const QString kSettingsKey = u"Software\\Zorvane Test\\MainPlayer"_s;

// Builds playlist entries without reading tags or opening files. With no file given, each title
// gets its own path, such as /nowhere/A.flac, which is enough for tests that only move rows about;
// with a file given, all the entries share it. The caller owns the entries and passes them on as a
// temporary to PlaylistAppendFiles.
std::vector<std::unique_ptr<TPlaylistItem>> entries(const QStringList &titles,
                                                    const QString &file = {})
{
    std::vector<std::unique_ptr<TPlaylistItem>> items;
    for (const QString &title : titles) {
        auto item = std::make_unique<TPlaylistItem>();
        item->Filepath = file.isEmpty() ? u"/nowhere/"_s + title + u".flac"_s : file;
        item->Artist = u"Artist"_s;
        item->TrackTitle = title;
        // Shown as (01:01) in rows and captions, so a wrong split into minutes and seconds would
        // be visible. It is independent of the real length of the file.
        item->TrackLengthSec = 61;
        items.push_back(std::move(item));
    }
    return items;
}

// Reads the order from the model; rowTexts reads it from the tree. Comparing both shows whether
// the two agree.
QStringList titles(const TPlaylistModel &playlist)
{
    QStringList out;
    for (int i = 0; i < playlist.Count(); ++i)
        out << playlist.Items(i)->TrackTitle;
    return out;
}

QStringList rowTexts(const QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0);
    return out;
}

} // namespace

// Each test makes its own Modules and then the form, so the form is destroyed first. Entries are
// appended through the player panel, and the action updater is run before an action is triggered,
// because a QAction that is still disabled ignores trigger().
class TestMainPlayer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() { QVERIFY(mainwindowtest::startCommandTests()); }
    void cleanupTestCase() { mainwindowtest::endCommandTests(); }
    void init()
    {
        mainwindowtest::freshOptions(kSettingsKey);
        // These are set while no window exists yet, as each test creates its form after init() has
        // run.
        testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), false);
        testsupport::setOption(QStringLiteral("Player.TaskbarButtons"), false);
    }

    void panelFollowsThePlaylist();
    void deferredMove_data();
    void deferredMove();
    void saveAndLoad();
    void playingShowsInTheWindow();
    void nothingPlayableIsToldOnce_data();
    void nothingPlayableIsToldOnce();
    void playlistLineEndsWithEllipsis();
};

// Entries that never start are not announced as playing; when every one has failed the
// window says so, in words, once, and names the cause: files that cannot be read, or a
// sound output that cannot be opened. The message never pushes the ribbon's tabs behind
// their scroll arrows, even in the narrowest window.
void TestMainPlayer::nothingPlayableIsToldOnce_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("realFiles");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("notTold");
    // Each row also names a word from the other cause, so a message that blamed both would fail.
    // The 2 in the text is the number of entries the test appends.
    QTest::newRow("missing files")
        << QByteArray("null") << false << u"None of the 2 playlist entries could be played"_s
        << u"sound"_s;
    QTest::newRow("no sound output") << QByteArray("no-such-output") << true
                                     << u"No sound output could be opened"_s << u"missing"_s;
}

void TestMainPlayer::nothingPlayableIsToldOnce()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, realFiles);
    QFETCH(QString, told);
    QFETCH(QString, notTold);
    QString file;
    // The file must be readable here, so that the output is the one thing left to fail. The row
    // with missing files does not need ffmpeg.
    if (realFiles) {
        ZRV_REQUIRE_TOOL("ffmpeg");
        file = m_dir.filePath(u"fine.wav"_s);
        QVERIFY(audiofix::makeTone(file, 2.0, 44100));
    }
    // Set before Modules and the form are made, so that the player meets this output from the
    // start.
    qputenv("ZRV_AUDIO_OUTPUT", output);
    // A failed QVERIFY returns from the function at once, and the guard still puts the null output
    // back for the tests that follow. Being declared before the modules and the form, it runs
    // after both are gone.
    const auto restore = qScopeGuard([] { qputenv("ZRV_AUDIO_OUTPUT", "null"); });
    Modules modules;
    auto form = showForm(modules, QSize(813, 632));
    TZRVMainPlayer *mp = form->MainPlayer();
    mp->PlaylistAppendFiles(entries({u"Gone one"_s, u"Gone two"_s}, file));
    QSignalSpy said(mp->Control(), &TPlaybackControl::NothingPlayable);
    // Play is disabled while the playlist is empty; without this update the trigger below could do
    // nothing.
    form->Updater()->updateNow();
    form->Action(u"actPlayerPlay"_s)->trigger();
    // wait() counts only signals that arrive while it runs the event loop. The test therefore also
    // relies on the failure being announced after trigger() has returned, not from inside it.
    QVERIFY(said.wait(EventWaitMs));
    QVERIFY(!mp->Control()->TimerRunning());
    // Two entries failed, but only one announcement was made.
    QCOMPARE(said.size(), 1);
    auto *label = form->findChild<QLabel *>(u"lNowPlaying"_s);
    QVERIFY(label);
    // The tooltip is checked because it holds the whole message, while the label's own text may be
    // cut.
    QVERIFY2(!label->toolTip().startsWith(u"Now playing"_s), qPrintable(label->toolTip()));
    QVERIFY2(label->toolTip().contains(told), qPrintable(label->toolTip()));
    QVERIFY2(!label->toolTip().contains(notTold), qPrintable(label->toolTip()));
    QVERIFY2(mp->NowPlayingLabel()->text().contains(told),
             qPrintable(mp->NowPlayingLabel()->text()));

    // In a wide window the tabs keep their whole width and the message takes what is left.
    auto settle = [] {
        // Handling a resize can post further layout events, so one pass may leave the widths half
        // settled.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    // The window is brought to its normal state first, so that the geometry below is the one it
    // really has.
    form->showNormal();
    form->setGeometry(10, 10, 1580, 960);
    settle();
    auto *tabs = form->findChild<QTabBar *>(u"ribbonTabs"_s);
    QVERIFY(tabs);
    QVERIFY2(tabs->width() >= tabs->sizeHint().width(),
             qPrintable(u"%1 < %2"_s.arg(tabs->width()).arg(tabs->sizeHint().width())));
    // The tool buttons inside a QTabBar are its scroll arrows; they show when the tabs do not fit.
    for (const QToolButton *arrow : tabs->findChildren<QToolButton *>())
        QVERIFY(!arrow->isVisible());
    QVERIFY(label->isVisible());
    QVERIFY2(label->text().size() > 20 && label->text().endsWith(QChar(0x2026)),
             qPrintable(label->text()));
    // Without its closing ellipsis, the visible text must be an exact beginning of the full
    // message.
    QVERIFY(label->toolTip().startsWith(label->text().chopped(1)));
    QVERIFY(!label->geometry().intersects(tabs->geometry()));

    // In the narrowest window the message gives way: the tabs are as wide as without it.
    form->setGeometry(10, 10, 813, 632);
    settle();
    // Measured while the message is there, then compared after Stop has emptied the label: an
    // equal width means the message took nothing from the tabs.
    const int withMessage = tabs->width();
    form->Action(u"actPlayerStop"_s)->trigger();
    settle();
    QCOMPARE(label->text(), QString());
    QCOMPARE(tabs->width(), withMessage);
}

void TestMainPlayer::panelFollowsThePlaylist()
{
    Modules modules;
    auto form = showForm(modules, QSize(1580, 960));
    TZRVMainPlayer *mp = form->MainPlayer();
    QVERIFY(mp);
    TPlaylistTree *tree = mp->PlaylistTree();
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(tree->EmptyHint.startsWith(u"Drag'n'drop"_s));
    QVERIFY(!form->Action(u"actPlayerPlay"_s)->isEnabled());

    // A batch is one change: the rows already there are kept, the new ones added.
    QList<TPlaylistChangeKind> kinds;
    // The window's own handler is taken out and called from the new one. The tree depends on it to
    // follow the playlist, so recording the kinds alone would leave the rows stale.
    auto follow = std::move(form->Playlist()->OnChange);
    form->Playlist()->OnChange = [&](TPlaylistModel *m, TPlaylistChangeKind k, int a, int b) {
        kinds << k;
        follow(m, k, a, b);
    };
    QCOMPARE(mp->PlaylistAppendFiles(entries({u"A"_s, u"B"_s, u"C"_s})), 3);
    QTreeWidgetItem *first = tree->topLevelItem(0);
    QCOMPARE(mp->PlaylistAppendFiles(entries({u"D"_s, u"E"_s})), 2);
    // Five entries came in two batches, so two inserts are expected, not five.
    QCOMPARE(kinds, (QList<TPlaylistChangeKind>{TPlaylistChangeKind::pckInsert,
                                                TPlaylistChangeKind::pckInsert}));
    // The same item pointer before and after the second batch shows the row was kept, which equal
    // texts alone would not prove.
    QCOMPARE(tree->topLevelItem(0), first);
    QCOMPARE(rowTexts(tree),
             (QStringList{u"Artist - A (01:01)"_s, u"Artist - B (01:01)"_s, u"Artist - C (01:01)"_s,
                          u"Artist - D (01:01)"_s, u"Artist - E (01:01)"_s}));
    form->Updater()->updateNow();
    QVERIFY(form->Action(u"actPlayerPlay"_s)->isEnabled());

    // Move down, then remove the selection from the highest index down.
    tree->setCurrentItem(tree->topLevelItem(0));
    mp->MoveFocused(1);
    QCOMPARE(titles(*form->Playlist()), (QStringList{u"B"_s, u"A"_s, u"C"_s, u"D"_s, u"E"_s}));
    // The focus goes with the moved entry: A went from row 0 to row 1 and is still current.
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    // Clears what setCurrentItem selected, so that A is not removed along with the two rows chosen
    // next.
    tree->clearSelection();
    tree->topLevelItem(0)->setSelected(true);
    tree->topLevelItem(3)->setSelected(true);
    // Rows 0 and 3 are B and D. If row 0 went first, D would slip to row 2 and index 3 would hit
    // E, leaving A, C, D.
    mp->RemoveSelectedPlaylistItems();
    QCOMPARE(titles(*form->Playlist()), (QStringList{u"A"_s, u"C"_s, u"E"_s}));
    QCOMPARE(tree->topLevelItemCount(), 3);
}

void TestMainPlayer::deferredMove_data()
{
    QTest::addColumn<int>("target"); // -1: the empty area below the rows
    QTest::addColumn<bool>("append");
    QTest::addColumn<QStringList>("expected");
    // B and D are the dropped rows in each case. Taking them out leaves A, C, E; they go in before
    // the target when append is false, and after it, or at the end without a target, when it is
    // true. Their own order is kept.
    QTest::newRow("before A") << 0 << false << QStringList{u"B"_s, u"D"_s, u"A"_s, u"C"_s, u"E"_s};
    QTest::newRow("onto E") << 4 << true << QStringList{u"A"_s, u"C"_s, u"E"_s, u"B"_s, u"D"_s};
    QTest::newRow("below the rows")
        << -1 << true << QStringList{u"A"_s, u"C"_s, u"E"_s, u"B"_s, u"D"_s};
}

void TestMainPlayer::deferredMove()
{
    QFETCH(int, target);
    QFETCH(bool, append);
    QFETCH(QStringList, expected);
    Modules modules;
    auto form = showForm(modules, QSize(1580, 960));
    TZRVMainPlayer *mp = form->MainPlayer();
    TPlaylistModel &playlist = *form->Playlist();
    mp->PlaylistAppendFiles(entries({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}));
    TPlaylistTree *tree = mp->PlaylistTree();
    // The signal is emitted directly, in place of a mouse drag. It carries entry pointers, not
    // indices, and a null target stands for the empty area.
    emit tree->rowsDropped({playlist.Items(1), playlist.Items(3)},
                           target < 0 ? nullptr : playlist.Items(target), append);
    // Nothing moves inside the drop itself.
    QCOMPARE(titles(playlist), (QStringList{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}));
    // Runs the event loop until the postponed move has been made.
    QTRY_COMPARE(titles(playlist), expected);
    QCOMPARE(tree->topLevelItem(0)->text(0), u"Artist - "_s + expected[0] + u" (01:01)"_s);
}

void TestMainPlayer::saveAndLoad()
{
    Modules modules;
    auto form = showForm(modules, QSize(1580, 960));
    TZRVMainPlayer *mp = form->MainPlayer();
    mp->PlaylistAppendFiles(entries({u"A"_s, u"B"_s}));
    const QString file = m_dir.filePath(u"list.m3u"_s);
    QVERIFY(mp->SavePlaylist(file));
    form->Playlist()->Clear();
    QCOMPARE(mp->PlaylistTree()->topLevelItemCount(), 0);
    QVERIFY(mp->LoadPlaylist(file));
    // Both entries come back although their /nowhere/ paths do not exist, so loading does not drop
    // missing files.
    QCOMPARE(form->Playlist()->Count(), 2);
    // Loading makes no entry the current one.
    QCOMPARE(form->Playlist()->CurrentIndex(), -1);
    QCOMPARE(mp->PlaylistTree()->topLevelItemCount(), 2);
    // A file that is not there leaves the playlist as it was.
    QVERIFY(!mp->LoadPlaylist(m_dir.filePath(u"missing.m3u"_s)));
    QCOMPARE(mp->PlaylistTree()->topLevelItemCount(), 2);
}

void TestMainPlayer::playingShowsInTheWindow()
{
    ZRV_REQUIRE_TOOL("ffmpeg");
    const QString tone = m_dir.filePath(u"tone.wav"_s);
    QVERIFY(audiofix::makeTone(tone, 30.0, 44100));
    qputenv("ZRV_AUDIO_OUTPUT", "null");
    platform::setAudioOutputPaced(true);
    // A small catalogue behind the views, as the window runs with one.
    const QString db = m_dir.filePath(u"shots.db"_s);
    QList<QVariantList> releases;
    for (int i = 0; i < 12; ++i)
        releases << QVariantList{u"Artist %1"_s.arg(i), u"Release %1"_s.arg(i), i + 1};
    // The values in each row follow the order of these columns, with No running from 1 to 12.
    catfix::NewCatalogue(db).insert(u"Releases2"_s, {u"Artist"_s, u"ReleaseName"_s, u"No"_s},
                                    releases);
    testsupport::setOption(QStringLiteral("DBPath"), db);
    Modules modules;
    auto form = showForm(modules, QSize(1580, 960));
    TZRVMainPlayer *mp = form->MainPlayer();
    QStringList names;
    for (int i = 1; i <= 10; ++i)
        names << u"Track number %1 of a fairly long album title"_s.arg(i);
    mp->PlaylistAppendFiles(entries(names, tone));
    form->Updater()->updateNow();
    form->Action(u"actPlayerPlay"_s)->trigger();
    auto *label = form->findChild<QLabel *>(u"lNowPlaying"_s);
    QVERIFY(label);
    // The whole text has 73 characters, so a caption of 60 has to be cut. The 01:01 comes from the
    // entry's own length, not from the 30-second tone.
    const QString text = u"Now playing: Artist - "_s + names[0] + u" (01:01)"_s;
    QCOMPARE(label->toolTip(), text);
    // The caption is the first 60 characters and an ellipsis, cut further where the tabs
    // need the room.
    form->showNormal();
    form->setGeometry(10, 10, 1580, 960);
    QTRY_VERIFY(label->text().size() > 20);
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(text.left(60).startsWith(label->text().chopped(1)));
    QTRY_VERIFY(mp->SeekBar()->Position() > 400);
    // The range is in milliseconds and comes from the sound file: 30 seconds, not the 61 the entry
    // claims.
    QCOMPARE(mp->SeekBar()->Max(), 30000);
    QCOMPARE(mp->PlaylistSeekBar()->Position(), mp->SeekBar()->Position());
    QVERIFY(mp->PlaylistTree()->topLevelItem(0)->font(0).bold());
    QVERIFY(!mp->PlaylistTree()->topLevelItem(1)->font(0).bold());
    form->Updater()->updateNow();
    QVERIFY(form->Action(u"actPlayerPause"_s)->isEnabled());
    form->showNormal();
    form->setGeometry(10, 10, 1580, 960);
    testsupport::saveShot(form.get(), u"player-bar-playing.png"_s);
    form->Action(u"actShowPlaylist"_s)->trigger();
    QTRY_VERIFY(mp->PlaylistTree()->isVisible());
    QCOMPARE(mp->PlaylistTree()->topLevelItemCount(), 10);
    testsupport::saveShot(form.get(), u"playlist-panel-ten-entries.png"_s);

    // Paused: Stop still applies, Pause does not.
    form->Action(u"actPlayerPause"_s)->trigger();
    // Enabled states are read only after an update, since pausing has just changed which actions
    // apply.
    form->Updater()->updateNow();
    QVERIFY(!form->Action(u"actPlayerPause"_s)->isEnabled());
    QVERIFY(form->Action(u"actPlayerStop"_s)->isEnabled());
    form->Action(u"actPlayerStop"_s)->trigger();
    QCOMPARE(label->text(), QString());
    // Stop also gives up the current entry, which pausing does not need to do.
    QCOMPARE(form->Playlist()->CurrentIndex(), -1);
    QVERIFY(form->Player()->GetIsNotPlayingAndNotPaused());
}

// A title wider than the playlist panel is cut with "…"; its hint holds all of it.
void TestMainPlayer::playlistLineEndsWithEllipsis()
{
    Modules modules;
    auto form = showForm(modules, QSize(900, 700));
    TZRVMainPlayer *mp = form->MainPlayer();
    const QString title = u"An opera in three acts with a title that goes on "_s.repeated(6);
    mp->PlaylistAppendFiles(entries({title}));
    // Making the entry current is enough to fill the line; nothing is played here.
    form->Playlist()->SetCurrentIndex(0);
    form->Action(u"actShowPlaylist"_s)->trigger();
    QTRY_VERIFY(mp->NowPlayingLabel()->isVisible());
    TElidingLabel *line = mp->NowPlayingLabel();
    // text() keeps the full line, with a title of 294 characters, while ShownText() gives what is
    // drawn. The checks below need both.
    QVERIFY(line->text().contains(title));
    QCOMPARE(line->toolTip(), line->text());
    const QString shown = line->ShownText();
    QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    QVERIFY(shown.size() < line->text().size());
    // Measured in the label's own font, so the ellipsis must fit inside the line as well.
    QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
}

// The class is declared in a .cpp file, so its moc output has to be included after it, below.
QTEST_MAIN(TestMainPlayer)
#include "tst_mainplayer.moc"
