// The main window's tool commands: each is enabled on an open catalogue and opens its
// window; windows are closed by the test as soon as they show.

#include "MainWindowFixture.h"
#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uObjs.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "editors/frmOptions.h"
#include "editors/frmStats.h"
#include "mainwindow/frmMain.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

using namespace mainwindowtest;

namespace {

// The settings key belongs to this test program alone; init() passes it on before every test
// function and data row.
const QString kSettingsKey = u"Software\\Zorvane Test\\ToolCommands"_s;

// Releases by two artists in turn.
QString makeCatalogue(const QString &path, int releases)
{
    catfix::makeNumberedReleases(path, releases, 2);
    return path;
}

// Cancels every modal window that shows while it lives and keeps their class names.
class TModalCloser
{
public:
    // The connection captures `this` without a context object, which holds because FTimer is a
    // member: once the closer is gone, no tick can reach it.
    TModalCloser()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            // A window that is not visible yet is left for a later tick. With windows stacked, the
            // topmost goes first and later ticks take the ones beneath.
            if (!modal || !modal->isVisible())
                return;
            // The name is taken while the window is still up. One that stayed open after the
            // attempt to close it would be listed again at each tick, so a list with a single
            // entry also means that the first attempt worked.
            FShown << QString::fromLatin1(modal->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        });
        FTimer.start(20);
    }
    QStringList Shown() const { return FShown; }

private:
    QTimer FTimer;
    QStringList FShown;
};

} // namespace

class TestToolCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase() { QVERIFY(startCommandTests()); }
    void cleanupTestCase() { endCommandTests(); }
    void init() { startCommandTest(kSettingsKey, m_errors); }

    void commandOpensItsWindow_data()
    {
        QTest::addColumn<QString>("action");
        // The class name as the window's meta-object reports it, since TModalCloser records that
        // and not the title.
        QTest::addColumn<QString>("window");
        QTest::newRow("statistics") << u"actShowStats"_s << u"TStatsForm"_s;
        QTest::newRow("duplicates") << u"actFindDuplicates"_s << u"TDuplicatesForm"_s;
        QTest::newRow("copy between files") << u"actDBSplitMerge"_s << u"TSplitMergeCopyMoveForm"_s;
        QTest::newRow("friends") << u"actEditFriends"_s << u"TFriendsForm"_s;
        QTest::newRow("loans") << u"actLoanManager"_s << u"TLoanManagerForm"_s;
        QTest::newRow("sql console") << u"actExecSQL"_s << u"TExecSQLForm"_s;
        QTest::newRow("options") << u"actOptions"_s << u"TOptionsForm"_s;
    }
    void commandOpensItsWindow()
    {
        QFETCH(QString, action);
        QFETCH(QString, window);
        // Each row gets a file of its own in the shared folder, such as actShowStats.db, so no
        // command meets what an earlier one left. The option is set before showForm(), after which
        // the catalogue is expected to be open.
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(action + u".db"_s), 4));
        Modules modules;
        auto form = showForm(modules);
        QVERIFY(modules.dm->IsConnected());
        QAction *command = form->Action(action);
        QVERIFY(command);
        // A missing handler or a disabled action would make trigger() do nothing; checking both
        // first tells those cases apart from a window that fails to show.
        QVERIFY(form->HasHandler(action));
        QVERIFY2(command->isEnabled(), qPrintable(action));
        {
            // The closer has to exist before the trigger: a modal window holds trigger() until it
            // is closed, and only the timer, ticking in that window's event loop, can close it.
            TModalCloser closer;
            command->trigger();
            QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
            // The list may hold further modal windows, so the expected one only has to be among
            // them.
            QVERIFY2(closer.Shown().contains(window), qPrintable(closer.Shown().join(u", "_s)));
        }
        // Whatever the window did, the main window is usable and holds no open transaction.
        QCOMPARE(modules.dm->ADConnection->inTransaction(), false);
        QCOMPARE(modules.dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(), 4);
        form->close();
    }

    // The start-up makes the one options window, and the command shows that instance
    // again each time.
    void optionsWindowIsShared()
    {
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"options.db"_s), 1));
        Modules modules;
        auto form = showForm(modules);
        modules.context.MainForm = form.get();
        std::unique_ptr<QObject> made = modules.make(u"OptionsForm"_s);
        auto *shared = qobject_cast<TOptionsForm *>(made.get());
        QVERIFY(shared);
        QCOMPARE(OptionsForm, shared);
        QCOMPARE(modules.context.OptionsForm, shared);
        // The second round shows that cancelling the window neither destroyed nor replaced the
        // instance. Each round has a fresh closer, so its list starts empty and must end with
        // exactly one entry.
        for (int i = 0; i < 2; ++i) {
            TModalCloser closer;
            form->Action(u"actOptions"_s)->trigger();
            QCOMPARE(closer.Shown(), QStringList{u"TOptionsForm"_s});
            QCOMPARE(OptionsForm, shared);
        }
        QVERIFY(m_errors.isEmpty());
        form->close();
        // The main window goes first, while the options window its command shows still exists.
        // Destroying that one must then clear the global pointer.
        form.reset();
        made.reset();
        QCOMPARE(OptionsForm, nullptr);
    }

    // A statistic over a column that another program dropped from the open catalogue fails
    // in the statistics window's own command: the error dialog says why, the window stays
    // usable and its chart buttons still work, and the main window goes on.
    void failedStatisticShowsTheErrorDialog()
    {
        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"dropped.db"_s), 4));
        Modules modules;
        auto form = showForm(modules);
        {
            // The column goes through a second connection after the main window has opened the
            // file, so the window's own connection met the table with Location still in it.
            SqlConnection other(u"other program"_s);
            other.setDatabaseName(DBPath);
            other.open();
            other.exec(u"ALTER TABLE Releases2 DROP COLUMN Location"_s);
            other.close();
        }
        QStringList errorsOfStatistic;
        bool pieChecked = false;
        QStringList shown;
        QTimer driver;
        // The whole visit to the statistics window happens in this callback, while trigger() below
        // is still waiting. Results are kept in locals and checked afterwards, because a failed
        // QVERIFY in here would only leave the lambda.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *stats = qobject_cast<TStatsForm *>(QApplication::activeModalWidget());
            if (!stats || !stats->isVisible())
                return;
            // Stopped first, as the clicks below may run the event loop and another tick would
            // start the visit again.
            driver.stop();
            shown << u"TStatsForm"_s;
            // The statistic is picked from the menu of the statistics button.
            QAction *location = stats->StatActions.value(u"actLocation"_s);
            QMenu *menu = nullptr;
            for (QObject *o : location->associatedObjects())
                if (auto *m = qobject_cast<QMenu *>(o))
                    menu = m;
            // Without a menu the click is skipped, and the check for exactly one error fails
            // later. popup() returns at once, unlike exec(), and puts the menu on the screen so
            // that the click has an entry to hit.
            if (menu) {
                menu->popup(stats->mapToGlobal(QPoint(10, 10)));
                QTest::mouseClick(menu, Qt::LeftButton, {},
                                  menu->actionGeometry(location).center());
            }
            // A snapshot before the chart button is clicked; comparing it with m_errors at the end
            // proves that nothing after the statistic failed.
            errorsOfStatistic = m_errors;
            // A chart type is a button of the ribbon.
            QAction *pie = stats->ChartActions.value(TStatChartType::Pie);
            // Several buttons can carry the same action; hidden ones cannot be clicked by a user
            // and are passed over.
            for (QToolButton *b : stats->findChildren<QToolButton *>())
                if (b->defaultAction() == pie && b->isVisible())
                    QTest::mouseClick(b, Qt::LeftButton);
            pieChecked = stats->ChartType() == TStatChartType::Pie;
            stats->reject();
        });
        driver.start(20);
        form->Action(u"actShowStats"_s)->trigger();
        QCOMPARE(shown, QStringList{u"TStatsForm"_s});
        QCOMPARE(errorsOfStatistic.size(), 1);
        QVERIFY2(errorsOfStatistic.first().contains(u"Location"_s),
                 qPrintable(errorsOfStatistic.first()));
        QVERIFY(pieChecked);
        QCOMPARE(m_errors, errorsOfStatistic);
        QCOMPARE(modules.dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt(), 4);
        form->close();
    }

    // A language picked in the options window takes effect at once; Cancel brings the one
    // before back, on the main window too.
    void optionsCancelRestoresLanguage()
    {
        QTemporaryDir langDir;
        // ZRV_SOURCE_DIR must name the source tree, or the copy fails and the test ends here.
        QVERIFY(QFile::copy(qEnvironmentVariable("ZRV_SOURCE_DIR") +
                                u"/src/resources/lang/English.xml"_s,
                            langDir.filePath(u"English.xml"_s)));
        QFile other(langDir.filePath(u"Testish.xml"_s));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // The made-up language has a single string. Its "T:" prefix is what tells a translated
        // Exit caption from the English one.
        other.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language name=\"Testish\" "
                    "CodePage=\"1252\" LocaleID=\"1031\" BiDiMode=\"LeftToRight\" "
                    "Charset=\"1\">\n  <String name=\"cSactExit\">T:Exit</String>\n"
                    "</Language>\n");
        other.close();
        // QTemporaryDir gives its path without a closing slash, so one is added. The folder is set
        // before English is loaded by name.
        XMLLanguage().SetCustomLangFolder(langDir.path() + u'/');
        QVERIFY(LoadUILanguage(u"English"_s));

        testsupport::setOption(QStringLiteral("DBPath"),
                               makeCatalogue(m_dir.filePath(u"language.db"_s), 1));
        Modules modules;
        auto form = showForm(modules);
        const QString englishExit = form->Action(u"actExit"_s)->text();
        QVERIFY(!englishExit.startsWith(u"T:"_s));
        // Made without a parent and owned by the test, which deletes it below. Being in the
        // context makes it the instance the command shows, and the picker acts on no other.
        auto *shared = new TOptionsForm(nullptr, nullptr);
        modules.context.OptionsForm = shared;
        QString pickedLanguage;
        QTimer picker;
        QObject::connect(&picker, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != shared || !shared->isVisible())
                return;
            picker.stop();
            // The new entry lands last, hence count() - 1. Selecting it must switch the language
            // immediately: the current one is read before the window is cancelled.
            shared->cbLang->addItem(u"Testish"_s, u"Testish"_s);
            shared->cbLang->setCurrentIndex(shared->cbLang->count() - 1);
            pickedLanguage = GetCurrentLanguage();
            shared->reject();
        });
        picker.start(20);
        form->Action(u"actOptions"_s)->trigger();
        QCOMPARE(pickedLanguage, u"Testish"_s);
        QCOMPARE(GetCurrentLanguage(), u"English"_s);
        QCoreApplication::processEvents();
        // The caption may be restored only after further events, so the comparison is retried for
        // a while.
        QTRY_COMPARE(form->Action(u"actExit"_s)->text(), englishExit);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));

        form->close();
        form.reset();
        delete shared;
        // The language and its folder outlive the windows, so both are put back, the folder
        // because langDir is deleted when the test returns.
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        XMLLanguage().SetCustomLangFolder(QString());
    }
};

QTEST_MAIN(TestToolCommands)
#include "tst_toolcommands.moc"
