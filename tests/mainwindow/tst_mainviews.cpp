// The catalogue views of the main window: the item count after each filter against a
// COUNT(*) of the same condition, the details reload once the focus rests, the one-row
// refresh after an edit, the disc and track rows, the track list opened on demand, and
// the views behind the shown one, which show the catalogue as it is once switched to.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/frmSort.h"
#include "mainwindow/uDetailsRows.h"
#include "mainwindow/uDetailsThrottle.h"
#include "mainwindow/uSortLevels.h"
#include "mainwindow/uViewFilters.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/grid/GridView.h"
#include "player/uMediaPlayer.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// Tests the catalogue views inside the test process, on a real main window over a catalogue of
// 1,000 releases whose values repeat in fixed cycles. initTestCase builds that catalogue once,
// init resets the options before each test, and each test that needs the window creates a Window,
// which opens the catalogue and finds the views controller. The tests then act through commands,
// keys and the grid controllers, and compare the result with SQL counts, the datasets or the
// widgets. They share one file, so an edit made by one test is still there for the later ones.
const QString kSettingsKey = u"Software\\Zorvane Test\\MainViews"_s;
// The two blanks before Sold belong to the value: the filter and the status menu must keep them.
// Release i takes entry i % 4, so each status has 250 of the 1,000 releases.
const QStringList kStatuses{u"In collection"_s, u"Wishlist"_s, u"  Sold"_s, u"Ordered"_s};

// Releases with artists that begin with varied letters (some lower case, some empty),
// four statuses and a Discogs id on every seventh; release 2 has two discs.
void makeCatalogue(const QString &path, int releases)
{
    // The seven entries repeat, and an empty one is stored as NULL below. With 1,000 releases the
    // first six entries occur 143 times each and Zappa 142 times.
    const QStringList artists{u"Abba"_s,    u"beatles"_s, u"Bach"_s, u"The Cure"_s,
                              u"cocteau"_s, QString(),    u"Zappa"_s};
    QList<QVariantList> rows;
    for (int i = 0; i < releases; ++i) {
        const QString artist = artists.at(i % artists.size());
        // For i = 1 the row is "beatles 1", "Blue Release 2", No 2, CD, Wishlist and no Discogs
        // id. The values must stand in the order of the column names given to insert().
        rows << QVariantList{artist.isEmpty() ? QVariant()
                                              : QVariant(artist + u' ' + QString::number(i)),
                             u"%1 Release %2"_s.arg(i % 2 ? u"Blue"_s : u"Red"_s).arg(i + 1),
                             i + 1,
                             i % 3 ? u"CD"_s : u"Vinyl"_s,
                             kStatuses.at(i % kStatuses.size()),
                             i % 7 == 0 ? QVariant(u"r%1"_s.arg(1000 + i)) : QVariant()};
    }
    catfix::NewCatalogue fresh(path);
    fresh.insert(
        u"Releases2"_s,
        {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"MediaType"_s, u"Status"_s, u"DiscogsID"_s},
        rows);
    catfix::addTwoDiscTracks(fresh, 2);
}

// Counts through a connection of its own, so the expected number does not pass through the
// window's datasets. The condition is put into the SQL as text and has to contain :v, to which the
// value is bound.
qint64 sqlCount(const QString &path, const QString &where, const QVariant &value)
{
    SqlConnection c(u"count"_s);
    c.setDatabaseName(path);
    c.open();
    QSqlQuery q = c.prepare(u"SELECT COUNT(*) FROM Releases2 WHERE "_s + where);
    q.bindValue(u":v"_s, value);
    c.execPrepared(q);
    q.next();
    const qint64 n = q.value(0).toLongLong();
    // The statement is ended before the connection closes, so that no open query is left on the
    // file.
    q.finish();
    c.close();
    return n;
}

// A main window with its modules for one test. The form is built from the modules and has to go
// before them, which the destructor does explicitly and the order of the members would do as well.
struct Window {
    explicit Window(const QString &path)
    {
        // The path has to be in the options before the form is made, since nothing else here tells
        // the form which catalogue to open.
        testsupport::setOption(QStringLiteral("DBPath"), path);
        form = mainwindowtest::makeForm(modules);
        views = TZRVViewsController::Of(*form);
    }
    ~Window() { form.reset(); }
    mainwindowtest::Modules modules;
    std::unique_ptr<TZRVMainForm> form;
    // Found through the form, which has to exist first.
    TZRVViewsController *views = nullptr;
};

} // namespace

class TestMainViews : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One file for all tests, used without a copy. oneRowRefreshAfterEdit changes the artist of
    // release 20 in it for good.
    QString m_path;

private Q_SLOTS:
    void initTestCase()
    {
        // Paired with endCommandTests in cleanupTestCase.
        QVERIFY(mainwindowtest::startCommandTests());
        m_path = m_dir.filePath(u"views.zrv"_s);
        makeCatalogue(m_path, 1000);
    }
    void cleanupTestCase() { mainwindowtest::endCommandTests(); }

    // Qt Test calls this before every test and every data row, so options set by one of them do
    // not carry over to the next.
    void init()
    {
        mainwindowtest::freshOptions(kSettingsKey);
        // The list ends with a line holding just a blank, from which defaultItemsAndStatusMenu
        // expects no button.
        testsupport::setOption(u"Dict.Statuses"_s, kStatuses.join(u"\r\n"_s) + u"\r\n \r\n"_s);
        testsupport::setOption(QStringLiteral("CurrentView"), TZRVMainForm::vReleaseTable);
        // The item count is formatted with the default locale; US English gives the comma in
        // "Items: 1,000" wherever the test runs.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // The item count after each filter equals the count SQLite gives for the same condition.
    void filterCountMatchesSql_data()
    {
        // Chooses how the filter is entered: a letter button, a letter button on the release name,
        // a status button, or a keyword typed for the field named after the colon.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QVariant>("sqlValue");
        // SQLite's LIKE ignores the case of ASCII letters too, so both sides count "beatles" and
        // "Bach": 143 + 143 = 286.
        QTest::newRow("letter B (case ignored)")
            << u"letter"_s << u"B"_s << u"Artist LIKE :v"_s << QVariant(u"B%"_s);
        // "The Cure" is found under T, not under C, which makes 143 releases.
        QTest::newRow("letter T keeps the article")
            << u"letter"_s << u"T"_s << u"Artist LIKE :v"_s << QVariant(u"T%"_s);
        // A filter without a match must give 0 on both sides and the text "Items: 0".
        QTest::newRow("letter Q matches nothing")
            << u"letter"_s << u"Q"_s << u"Artist LIKE :v"_s << QVariant(u"Q%"_s);
        QTest::newRow("release letter R")
            << u"release-letter"_s << u"R"_s << u"ReleaseName LIKE :v"_s << QVariant(u"R%"_s);
        // The value is compared with its two leading blanks; trimmed, it would match none of the
        // 250 releases.
        QTest::newRow("status with leading spaces")
            << u"status"_s << u"  Sold"_s << u"Status = :v"_s << QVariant(u"  Sold"_s);
        QTest::newRow("status wishlist")
            << u"status"_s << u"Wishlist"_s << u"Status = :v"_s << QVariant(u"Wishlist"_s);
        QTest::newRow("keyword in artist")
            << u"keyword:Artist"_s << u"co"_s << u"Artist LIKE :v"_s << QVariant(u"%co%"_s);
        // A list field is compared as a whole: Vinyl goes to every third release from the first
        // on, 334 in all.
        QTest::newRow("keyword on a list field is equality")
            << u"keyword:MediaType"_s << u"Vinyl"_s << u"MediaType = :v"_s << QVariant(u"Vinyl"_s);
        // The name offered for searching and the column differ in case. The ids run from r1000 in
        // steps of seven, so r1000 to r1098 match, 15 releases.
        QTest::newRow("keyword DiscogsId finds DiscogsID")
            << u"keyword:DiscogsId"_s << u"r10"_s << u"DiscogsID LIKE :v"_s << QVariant(u"%r10%"_s);
    }
    void filterCountMatchesSql()
    {
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QString, where);
        QFETCH(QVariant, sqlValue);
        Window w(m_path);
        QVERIFY(w.views);
        QCOMPARE(w.form->ActiveViewIndex(), int(TZRVMainForm::vReleaseTable));
        GridController *c = w.form->View(TZRVMainForm::vReleaseTable)->controller();
        QCOMPARE(c->recordCount(), 1000);
        // A condition of the user's own, which the commands leave alone.
        const int userCondition = c->filter().addCondition(0, u"No"_s, FilterOperator::Greater, 0);
        // The condition was added to the filter directly, so the controller has to be told. Every
        // release has a number above 0: the count does not change, but the condition must survive
        // all that follows.
        c->filterChanged();
        if (kind == u"letter") {
            w.views->LetterButtonClick(u"A"_s); // replaced by the next letter
            w.views->LetterButtonClick(value);
        } else if (kind == u"release-letter") {
            // Entry 1 makes the letter buttons work on the release name.
            w.views->QuickSearchBy()->setCurrentIndex(1);
            w.views->LetterButtonClick(value);
        } else if (kind == u"status") {
            w.views->StatusFilterButtonClick(u"Ordered"_s);
            w.views->StatusFilterButtonClick(value);
        } else {
            // Cuts off "keyword:", which is 8 characters long.
            const QString field = kind.mid(8);
            QComboBox *searchBy = w.form->SearchByCombo();
            int index = -1;
            // The combo box holds captions, not field names. The field is looked up among the
            // searchable ones, its display label is taken from the dataset, and the entry with
            // that label is the one to choose.
            for (int i = 0; i < searchBy->count() && index < 0; ++i)
                for (const auto &[name, editor] : std::as_const(TZRVMainForm::QuickSearchFields()))
                    if (name == field && w.modules.dm->qReleasesMain->findField(name) &&
                        searchBy->itemText(i) ==
                            w.modules.dm->qReleasesMain->findField(name)->displayLabel())
                        index = i;
            // Without a match the index stays -1, which would clear the combo box instead of
            // choosing a field.
            QVERIFY2(index >= 0, qPrintable(field));
            searchBy->setCurrentIndex(index);
            // The keyword goes into the field's own editor: a list's drop-down, else the
            // text box.
            QWidget *editor = w.views->SearchEditor();
            auto enter = [editor](const QString &text) {
                if (auto *combo = qobject_cast<ComboButtonEdit *>(editor))
                    combo->comboBox()->setCurrentText(text);
                else
                    static_cast<QLineEdit *>(editor)->setText(text);
            };
            enter(u"zz"_s);
            // A disabled QAction ignores trigger(), so the commands are brought up to date after
            // the text has been entered.
            w.form->ActionListUpdate();
            w.form->Action(u"actSearch"_s)->trigger(); // replaced by the next search
            enter(value);
            // Return has to go to the widget that takes the typing: the line edit inside an
            // editable combo box, or the box itself when it has none. The first search went
            // through the command, so both ways of starting one are used.
            QWidget *target = editor;
            if (auto *combo = qobject_cast<ComboButtonEdit *>(editor))
                target = combo->comboBox()->lineEdit()
                             ? static_cast<QWidget *>(combo->comboBox()->lineEdit())
                             : combo->comboBox();
            QTest::keyClick(target, Qt::Key_Return);
        }
        const qint64 expected = sqlCount(m_path, where, sqlValue);
        // The grid filters on its own side, and its count has to agree with the one SQLite gives
        // for the file.
        QCOMPARE(qint64(c->recordCount()), expected);
        // Exactly the command's condition beside the user's.
        QCOMPARE(int(c->filter().root().children().size()), 2);
        // The id returned by addCondition still finds the user's condition, so the two children
        // are that one and the command's.
        QVERIFY(c->filter().find(userCondition));
        QCOMPARE(w.views->ItemCountLabel()->text(),
                 u"Items: "_s + QLocale().toString(double(expected), 'f', 0));
        // "Show all" on the bar removes only the letter; the ribbon's removes everything.
        w.views->LetterButtonClick(u"Show all"_s);
        // What is left after the letter has gone is No > 0, which all 1,000 releases meet.
        if (kind.contains(u"letter"))
            QCOMPARE(c->recordCount(), 1000);
        w.form->Action(u"actShowAll"_s)->trigger();
        // Here the user's own condition goes as well.
        QVERIFY(c->filter().isEmpty());
        QCOMPARE(c->recordCount(), 1000);
        QCOMPARE(w.views->ItemCountLabel()->text(), u"Items: 1,000"_s);
    }

    // Keyboard moves through 1,000 releases restart the delay each time; the details load
    // once, when the focus has rested for the interval.
    void detailsLoadOnceAfterFocusRests()
    {
        Window w(m_path);
        qint64 now = 0;
        TDetailsThrottle *timer = w.views->DetailTimer();
        // With a clock the test controls, time passes just where now is raised, and Poll() decides
        // by it without real waiting.
        timer->SetClock([&now] { return now; });
        timer->Flush();
        auto *view = static_cast<GridTableView *>(w.form->View(TZRVMainForm::vReleaseTable));
        GridController *c = view->controller();
        // Starts on the first record, so that 999 steps down end on the last one.
        c->setFocusedRecord(c->records().front());
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // The key events below go to the table, as a user's would.
        view->tableView()->setFocus();
        now += 1000;
        timer->Poll(); // whatever the window's first show left waiting
        const int before = w.views->Details()->LoadCount();
        // The moves are 30 ms apart and take nearly 30 seconds of the test's clock in all. No
        // Poll() may report a load, because each move starts the delay anew.
        for (int i = 1; i < 1000; ++i) {
            now += 30;
            QTest::keyClick(view->tableView(), Qt::Key_Down);
            QVERIFY(!timer->Poll());
        }
        QCOMPARE(w.views->Details()->LoadCount(), before);
        // Row 999 counted from 0 is the last release, which proves that every key press moved the
        // focus.
        QCOMPARE(w.modules.dm->qReleasesMain->row(), 999);
        // One millisecond before the interval is over nothing loads; at exactly the interval it
        // does.
        now += timer->Interval() - 1;
        QVERIFY(!timer->Poll());
        now += 1;
        QVERIFY(timer->Poll());
        QCOMPARE(w.views->Details()->LoadCount(), before + 1);
        // The load happens once per rest; polling again without a new move does nothing.
        QVERIFY(!timer->Poll());
        // The details must belong to the release where the focus came to rest, not to one passed
        // on the way.
        QCOMPARE(w.modules.dm->qReleaseInfo->value(u"ID"_s),
                 w.modules.dm->qReleasesMain->value(u"ID"_s));
    }

    // A release with tracks on discs 1 and 2: two disc rows, lengths only where not 0.
    void detailsShowDiscAndTrackRows()
    {
        Window w(m_path);
        // makeCatalogue gave tracks to release 2 alone. RefreshDetails then loads without waiting
        // for the throttle.
        QVERIFY(w.modules.dm->qReleasesMain->locate(u"ID"_s, 2));
        w.views->RefreshDetails();
        const QList<TDetailsDisc> discs = w.views->Details()->TrackRows();
        QCOMPARE(discs.size(), 2);
        QCOMPARE(discs[0].Caption, u"Disc No: 01"_s);
        QCOMPARE(discs[1].Caption, u"Disc No: 02"_s);
        QCOMPARE(discs[0].Tracks.size(), 2);
        QCOMPARE(discs[0].Tracks[0].DisplayValue, u"01. Band - One (3:05)"_s);
        // This track has no length, so the brackets are left out altogether.
        QCOMPARE(discs[0].Tracks[1].DisplayValue, u"02. Band - Two"_s);
        QCOMPARE(discs[1].Tracks[0].DisplayValue, u"01. Band - Three (1:01)"_s);
        // Release 3 has no tracks, and the rows of release 2 must not stay behind.
        QVERIFY(w.modules.dm->qReleasesMain->locate(u"ID"_s, 3));
        w.views->RefreshDetails();
        QVERIFY(w.views->Details()->TrackRows().isEmpty());
    }

    // After an edit only the release's row is read again, through the list's own query
    // with the key as a parameter; another row's refresh waits for the event loop and the
    // list keeps its current row.
    void oneRowRefreshAfterEdit()
    {
        Window w(m_path);
        Dataset *list = w.modules.dm->qReleasesMain;
        // The key goes into the query as a parameter and not as text.
        QVERIFY(list->refreshSql().contains(u":KEY"_s));
        QVERIFY(list->locate(u"ID"_s, 10));
        const int current = list->row();
        // -1 stands for no signal yet, as row numbers start at 0.
        int resets = 0, changedRow = -1;
        // A reset would mean that the whole list was read again; the count has to stay 0 to the
        // end of the test.
        connect(list, &Dataset::reset, this, [&resets] { ++resets; });
        connect(list, &Dataset::rowChanged, this, [&changedRow](int row) { changedRow = row; });
        {
            // The change is made past the window's datasets, so the list can learn of it just
            // through the signal emitted below. The new artist holds a quote and SQL text, which
            // must come back as plain characters.
            SqlConnection c(u"edit"_s);
            c.setDatabaseName(m_path);
            c.open();
            c.exec(
                u"UPDATE Releases2 SET Artist = 'O''Brien; DROP TABLE Releases2' WHERE ID = 20"_s);
            c.close();
        }
        emit w.modules.dm->releasePosted(20);
        QCOMPARE(changedRow, -1); // deferred
        // Delivers the events posted to the controller and no others, so the deferred refresh runs
        // here without a full event loop.
        QCoreApplication::sendPostedEvents(w.views);
        // Release 20 is row 19, counted from 0.
        QCOMPARE(list->valueAt(19, list->fieldIndex(u"Artist"_s)).toString(),
                 u"O'Brien; DROP TABLE Releases2"_s);
        QCOMPARE(changedRow, 19);
        QCOMPARE(list->row(), current);
        QCOMPARE(resets, 0);
        const int at =
            w.form->View(TZRVMainForm::vReleaseTable)->controller()->itemByFieldName(u"Artist"_s);
        // The grid must show the new text too, not just the dataset behind it.
        QCOMPARE(w.form->View(TZRVMainForm::vReleaseTable)->controller()->displayText(19, at),
                 u"O'Brien; DROP TABLE Releases2"_s);
        // The current row is refreshed at once.
        changedRow = -1;
        // Release 10 is the current row, so the change has to be there with no posted events
        // delivered in between.
        emit w.modules.dm->releasePosted(10);
        QCOMPARE(changedRow, current);
        QCOMPARE(resets, 0);
    }

    // The track list is read when its view is first shown, once.
    void tracksOpenOnFirstShow()
    {
        Window w(m_path);
        // Opening the window must not read the tracks; that waits for the first switch to their
        // view.
        QVERIFY(!w.modules.dm->qTracksAll->isOpen());
        int resets = 0;
        connect(w.modules.dm->qTracksAll, &Dataset::reset, this, [&resets] { ++resets; });
        w.form->Action(u"actTracksView"_s)->trigger();
        QVERIFY(w.modules.dm->qTracksAll->isOpen());
        GridController *c = w.form->View(TZRVMainForm::vTracks)->controller();
        // Read on a worker: the rows come through the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(c->recordCount(), 3, 60000);
        QVERIFY(!w.modules.dm->qTracksAll->isLoading());
        QCOMPARE(w.views->ItemCountLabel()->text(), u"Items: 3"_s);
        // Counted after the first read has ended. Leaving the view and coming back must not add
        // another reset.
        const int opened = resets;
        w.form->Action(u"actAlbumTableView"_s)->trigger();
        w.form->Action(u"actTracksView"_s)->trigger();
        QCOMPARE(resets, opened);
        QCOMPARE(c->item(0).fieldName, u"ReleaseArtist"_s);
    }

    // The views' own texts come from the language table; the customise button sits on
    // the table views only and opens the presets' drop-down.
    void gridTextsAndCustomizeButton()
    {
        Window w(m_path);
        // The button's place is compared with the group-by box further down, so the window needs a
        // size and has to be on screen first.
        w.form->resize(1200, 800);
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        // Relies on the view constants being consecutive from vThumbs to vTracks.
        for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
            QCOMPARE(w.form->View(i)->emptyText(), GetLangString(u"cSNoDataToDisplay"_s));
        auto *table = qobject_cast<GridTableView *>(w.form->View(TZRVMainForm::vReleaseTable));
        QCOMPARE(table->groupByBox()->hintText(), GetLangString(u"cSMainGroupByText"_s));
        QToolButton *customize = w.views->CustomizeButton();
        QCOMPARE(customize->objectName(), u"btnTableViewCustomize"_s);
        QCOMPARE(customize->text(), GetLangString(u"cSCustomizeButton"_s));
        QCOMPARE(customize->menu()->objectName(), u"pmCustomizeTableView"_s);
        w.form->Action(u"actThumbView"_s)->trigger();
        // Visibility may follow through the event loop, so it is waited for and not read at once.
        QTRY_VERIFY(!customize->isVisible());
        w.form->Action(u"actAlbumTableView"_s)->trigger();
        QTRY_VERIFY(customize->isVisible());
        // At the right end of the group-by box.
        const QRect box(table->groupByBox()->mapTo(w.form->ViewStack(), QPoint()),
                        table->groupByBox()->size());
        // geometry() is given in the parent's coordinates, which is why the group-by box was
        // mapped to the view stack before the two are compared.
        QTRY_VERIFY(box.contains(customize->geometry().center()));
        QVERIFY(customize->geometry().right() > box.center().x());
        QVERIFY(
            customize->menu()->actions().contains(w.views->Preset(u"btnTVPresetReleaseInfo"_s)));
    }

    // The default items of the views, and blank status lines giving no button.
    void defaultItemsAndStatusMenu()
    {
        Window w(m_path);
        // Returns the field names of the visible items in the order the view shows them.
        auto shown = [&w](int view) {
            QStringList fields;
            GridController *c = w.form->View(view)->controller();
            for (int i : c->visibleItems())
                fields << c->item(i).fieldName;
            return fields;
        };
        QCOMPARE(shown(TZRVMainForm::vThumbs),
                 QStringList({u"ThumbPicture"_s, u"Release"_s, u"ReleaseYear"_s, u"MediaType"_s,
                              u"No"_s, u"Rating_Calc"_s}));
        QCOMPARE(shown(TZRVMainForm::vShelf), QStringList({u"Release"_s, u"ThumbPicture"_s}));
        QCOMPARE(shown(TZRVMainForm::vReleaseTable),
                 QStringList({u"Artist"_s, u"ReleaseName"_s, u"ReleaseYear"_s, u"Genre"_s,
                              u"MediaType"_s, u"Status"_s, u"No"_s, u"Rating_Calc"_s}));
        // Every other field is there, hidden.
        QVERIFY(w.form->View(TZRVMainForm::vReleaseTable)
                    ->controller()
                    ->itemByFieldName(u"Barcode"_s) >= 0);
        QStringList statusButtons;
        // The menu is narrowed to the entries with the status buttons' object name. Their texts
        // must equal the list exactly, with the blanks before Sold and nothing for the blank line
        // set in init().
        for (QAction *a : w.views->StatusMenu()->actions())
            if (a->objectName() == u"btnStatus")
                statusButtons << a->text();
        QCOMPARE(statusButtons, kStatuses);
    }

    // The sort dialog's levels: pictures never offered, the first item of a caption sorted,
    // unknown captions skipped, an empty list clearing, duplicates refused.
    void sortDialogLevels()
    {
        Window w(m_path);
        GridController *thumbs = w.form->View(TZRVMainForm::vThumbs)->controller();
        const TSortSetup thumbSetup = LoadSortSetup(*thumbs);
        const QString pictureCaption =
            thumbs->item(thumbs->itemByFieldName(u"ThumbPicture"_s)).caption;
        // The picture is one of the thumbnails' default items, so its absence here comes from the
        // sort setup and not from the view.
        QVERIFY(!thumbSetup.Columns.contains(pictureCaption));

        GridController *c = w.form->View(TZRVMainForm::vReleaseTable)->controller();
        const QString artist = c->item(c->itemByFieldName(u"Artist"_s)).caption;
        const QString no = c->item(c->itemByFieldName(u"No"_s)).caption;
        TSortForm form;
        // The dialog is never shown, so the steps of its life (create, load, confirm, apply) are
        // called by hand in that order.
        form.FormCreate();
        form.LoadFromCustomGridTableView(w.form->View(TZRVMainForm::vReleaseTable));
        QVERIFY(form.ColumnList().contains(artist));
        QVERIFY(form.Levels().isEmpty());
        // The flag means ascending: No is to be sorted in descending order, Artist in ascending
        // order.
        form.SetLevels({{no, false}, {u"No such column"_s, true}, {artist, true}});
        // Row 2 is the artist level. Moving it up gives No, Artist, unknown, so the level to be
        // skipped ends up last.
        form.TLSort->setCurrentCell(2, 0);
        form.actUpExecute(); // the artist level goes above the unknown one
        QCOMPARE(form.Levels().at(1).Column, artist);
        QVERIFY(form.btnOKClick());
        form.ApplySorting(w.form->View(TZRVMainForm::vReleaseTable));
        const QList<int> sorted = c->sortedItems();
        // Three levels were confirmed, but the unknown caption has no item to sort and drops out.
        QCOMPARE(sorted.size(), 2);
        QCOMPARE(c->item(sorted[0]).fieldName, u"No"_s);
        QCOMPARE(c->item(sorted[0]).sortOrder, GridSortOrder::Descending);
        QCOMPARE(c->item(sorted[1]).fieldName, u"Artist"_s);
        // Numbers run from 1 to 1,000, so the descending order must bring 1,000 to the top.
        QCOMPARE(c->value(c->records().front(), c->itemByFieldName(u"No"_s)).toInt(), 1000);
        // Loading again shows the view's sorting.
        form.LoadFromCustomGridTableView(w.form->View(TZRVMainForm::vReleaseTable));
        QCOMPARE(form.Levels().size(), 2);
        // Artist occurs twice with opposite directions; a duplicate goes by the column alone.
        QVERIFY(HasDuplicateColumns({{artist, true}, {no, true}, {artist, false}}));
        QVERIFY(!HasDuplicateColumns({{artist, true}, {no, true}}));
        ApplySortLevels(*c, {});
        QVERIFY(c->sortedItems().isEmpty());
    }

    // "Purchase info" shows exactly its twelve columns in order, grouped by status and
    // newest purchase first; release presets do nothing on other views, the classical one
    // groups only the release table.
    void tableViewPresets()
    {
        Window w(m_path);
        GridController *c = w.form->View(TZRVMainForm::vReleaseTable)->controller();
        // A sorting set beforehand, which the preset has to replace: afterwards DatePurchased is
        // the one sorted item.
        c->setSortOrder(c->itemByFieldName(u"No"_s), GridSortOrder::Ascending);
        QVERIFY(w.views->ApplyPreset(TTableViewPreset::PurchaseInfo));
        QStringList shown;
        for (int i : c->visibleItems())
            shown << c->item(i).fieldName;
        // Status is in the list although the view is grouped by it: a grouped item still counts as
        // visible here.
        QCOMPARE(shown, QStringList({u"Artist"_s, u"ReleaseName"_s, u"Quantity"_s,
                                     u"DatePurchased"_s, u"PurchaseStore"_s, u"PurchasedFrom"_s,
                                     u"Price"_s, u"PriceValue"_s, u"SellingPrice"_s, u"Condition"_s,
                                     u"ConditionMedia"_s, u"Status"_s}));
        QCOMPARE(c->groupedItems(), QList<int>{c->itemByFieldName(u"Status"_s)});
        QCOMPARE(c->sortedItems(), QList<int>{c->itemByFieldName(u"DatePurchased"_s)});
        QCOMPARE(c->item(c->itemByFieldName(u"DatePurchased"_s)).sortOrder,
                 GridSortOrder::Descending);
        QVERIFY(w.views->Preset(u"btnTVPresetPurchaseInfo"_s)->isVisible());

        w.form->Action(u"actTracksView"_s)->trigger();
        GridController *t = w.form->View(TZRVMainForm::vTracks)->controller();
        const QList<int> before = t->visibleItems();
        // A preset that does not fit the view returns false and must leave the columns as they
        // were.
        QVERIFY(!w.views->ApplyPreset(TTableViewPreset::ReleaseInfo));
        QCOMPARE(t->visibleItems(), before);
        QVERIFY(!w.views->Preset(u"btnTVPresetPurchaseInfo"_s)->isVisible());
        // The same preset is accepted by the tracks view, but without a grouping there.
        QVERIFY(w.views->ApplyPreset(TTableViewPreset::Classical));
        QVERIFY(t->groupedItems().isEmpty());
        QCOMPARE(t->item(t->visibleItems().at(5)).fieldName, u"Composer"_s);
        w.form->Action(u"actThumbView"_s)->trigger();
        QVERIFY(!w.views->ApplyPreset(TTableViewPreset::TracksGeneral));
        w.form->Action(u"actAlbumTableView"_s)->trigger();
        QVERIFY(w.views->ApplyPreset(TTableViewPreset::Classical));
        // MediaType replaces the grouping by Status that the purchase preset left on this table.
        QCOMPARE(c->groupedItems(), QList<int>{c->itemByFieldName(u"MediaType"_s)});
    }

    // Custom fields: offered only while the master switch and the definition are on; the
    // track definition's caption goes to the track table only; the details category
    // follows the switch.
    void customFieldsInTheViews()
    {
        Window w(m_path);
        // Both definitions use index 0, which belongs to Custom1. They are options at this point;
        // the views take them over when ApplyCustomFields is called.
        testsupport::setCustomField(u"Releases"_s, 0, u"Shelf"_s, cfdtText, true);
        testsupport::setCustomField(u"Tracks"_s, 0, u"Mood"_s, cfdtInteger, true);
        GridController *table = w.form->View(TZRVMainForm::vReleaseTable)->controller();
        GridController *tracks = w.form->View(TZRVMainForm::vTracks)->controller();
        // The items exist whether or not they are offered. Both tables have a field named Custom1,
        // so the captions below show whether the two definitions are kept apart.
        const int releaseCustom = table->itemByFieldName(u"Custom1"_s);
        const int trackCustom = tracks->itemByFieldName(u"Custom1"_s);
        QVERIFY(releaseCustom >= 0 && trackCustom >= 0);
        QCOMPARE(tracks->item(trackCustom).name, u"GridMainDBTableViewTracksCustom1"_s);

        // Both definitions are on, so it is the master switch alone that withdraws the fields.
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), false);
        w.views->ApplyCustomFields();
        QVERIFY(!table->item(releaseCustom).offered);
        QVERIFY(!tracks->item(trackCustom).offered);
        QVERIFY(w.views->Details()
                    ->Grid()
                    ->findItems(u"Custom Fields"_s, Qt::MatchExactly)
                    .constFirst()
                    ->isHidden());

        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
        w.views->ApplyCustomFields();
        QVERIFY(table->item(releaseCustom).offered);
        QCOMPARE(table->item(releaseCustom).caption, u"Shelf"_s);
        QCOMPARE(tracks->item(trackCustom).caption, u"Mood"_s);
        // The definition's data type also decides the editor of the column.
        QCOMPARE(tracks->item(trackCustom).editorKind, GridEditorKind::Integer);
        // Custom2 was given no definition, so the master switch alone must not bring it in.
        QVERIFY(!table->item(table->itemByFieldName(u"Custom2"_s)).offered);
        QVERIFY(!w.views->Details()
                     ->Grid()
                     ->findItems(u"Custom Fields"_s, Qt::MatchExactly)
                     .constFirst()
                     ->isHidden());
    }

    // Ctrl alone with the wheel zooms the thumbnails by a tenth; Ctrl+Shift scrolls.
    void ctrlWheelZoomsThumbnails()
    {
        Window w(m_path);
        auto *thumbs = static_cast<GridCardView *>(w.form->View(TZRVMainForm::vThumbs));
        thumbs->setCardWidth(200);
        auto wheel = [thumbs](int delta, Qt::KeyboardModifiers modifiers) {
            // The value 120 is one notch of a usual mouse wheel, and its sign gives the direction.
            QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(thumbs, &e);
        };
        wheel(-120, Qt::ControlModifier);
        // The step is a tenth of the current width and not of a fixed one: 200 - 20 = 180, then
        // 180 + 18 = 198. Zooming out and in again therefore does not return to 200.
        QCOMPARE(thumbs->cardWidth(), 180);
        wheel(120, Qt::ControlModifier);
        QCOMPARE(thumbs->cardWidth(), 198);
        wheel(120, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(thumbs->cardWidth(), 198);
    }

    // The views behind the thumbnails took the catalogue, and the release table a filter,
    // a grouping and a hidden column, while hidden: switched to, each shows them, read
    // from its widgets as they are, and the item count is its own.
    void hiddenViewsShowTheCatalogueWhenSwitchedTo()
    {
        // Overrides the release table set by init(), so that this view is still hidden while it is
        // changed below.
        testsupport::setOption(QStringLiteral("CurrentView"), TZRVMainForm::vThumbs);
        Window w(m_path);
        w.form->resize(1000, 700);
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        QCOMPARE(w.form->ActiveViewIndex(), int(TZRVMainForm::vThumbs));
        GridController *releases = w.form->View(TZRVMainForm::vReleaseTable)->controller();
        releases->filter().addCondition(0, u"Status"_s, FilterOperator::Equal, u"Wishlist"_s);
        releases->filterChanged();
        releases->setGroupIndex(releases->itemByFieldName(u"MediaType"_s), 0);
        releases->setItemVisible(releases->itemByFieldName(u"Genre"_s), false);
        // The controller already filters while its view is hidden; the 250 releases on the
        // wishlist are there before the switch.
        QCOMPARE(releases->recordCount(), int(sqlCount(m_path, u"Status = :v"_s, u"Wishlist"_s)));

        // Indexed by the view constants, so the order has to follow theirs.
        const char *const commands[] = {"actThumbView", "actCardsView", "actShelveView",
                                        "actAlbumTableView", "actTracksView"};
        const auto countText = [](int n) {
            return u"Items: "_s + QLocale().toString(double(n), 'f', 0);
        };
        for (const int index : {TZRVMainForm::vCards, TZRVMainForm::vShelf,
                                TZRVMainForm::vReleaseTable, TZRVMainForm::vTracks}) {
            GridView *view = w.form->View(index);
            GridController *c = view->controller();
            // Found as children: the view's own getters would catch up first.
            auto *table = view->findChild<QTableView *>();
            // The card views have no QTableView inside; there the scroll area is examined instead.
            auto *area = table ? nullptr : view->findChild<QAbstractScrollArea *>();
            w.form->Action(QLatin1String(commands[index]))->trigger();
            QCOMPARE(w.form->ActiveViewIndex(), index);
            // The label must follow the view switched to: all 1,000 releases for the cards and the
            // shelf, 250 for the filtered release table.
            QCOMPARE(w.views->ItemCountLabel()->text(), countText(c->recordCount()));
            if (table) {
                QVERIFY(table->model());
                // The controller's row count includes the group rows, unlike recordCount().
                QCOMPARE(table->model()->rowCount(), c->rowCount());
                // Grouped items get no column of their own. In the release table the eight default
                // items lose Genre, which was hidden, and MediaType, which is grouped, leaving
                // six.
                int columns = 0;
                for (const int item : c->visibleItems())
                    columns += c->item(item).groupIndex < 0 ? 1 : 0;
                QCOMPARE(table->model()->columnCount(), columns);
                QCOMPARE(table->horizontalHeader()->count(), columns);
                // The group rows in view span the table.
                const int bottom = table->rowAt(table->viewport()->height() - 1);
                // rowAt() returns -1 where no row lies, so the range falls back to the first and
                // the last row. A row without a record is a group row and spans all columns; a
                // record's row spans one.
                for (int row = std::max(0, table->rowAt(0));
                     row <= (bottom < 0 ? c->rowCount() - 1 : bottom); ++row)
                    QCOMPARE(table->columnSpan(row, 0), c->recordOfRow(row) < 0 ? columns : 1);
                QCOMPARE(table->currentIndex().row(), c->focusedRow());
            } else {
                auto *cards = static_cast<GridCardView *>(view);
                // More than two rows of cards are needed, as the distance between rows is measured
                // from the first card of the second row.
                QVERIFY(c->recordCount() > 2 * cards->cardsPerRow());
                // Rounds up so that a last row that is not full counts too: 1,000 cards at 7 per
                // row make (1000 + 6) / 7 = 143 rows.
                const int rows =
                    (c->recordCount() + cards->cardsPerRow() - 1) / cards->cardsPerRow();
                const int pitch =
                    cards->cardRect(cards->cardsPerRow()).top() - cards->cardRect(0).top();
                // The scroll range is the height of all rows plus the indent, less the visible
                // part, and never below 0.
                QCOMPARE(
                    area->verticalScrollBar()->maximum(),
                    std::max(0, cards->cardIndent() + rows * pitch - area->viewport()->height()));
            }
        }
        // The tracks are read on a worker and may arrive after the loop above, whose checks
        // compare with whatever the controller holds at that moment.
        QTRY_COMPARE_WITH_TIMEOUT(w.form->View(TZRVMainForm::vTracks)->controller()->recordCount(),
                                  3, 60000);
    }

    // The locale is passed in and decides the separator: German puts points into 1.234.567, and a
    // count of 0 must come out as a plain 0, not as an empty text.
    void itemCountUsesThousandsSeparator()
    {
        QCOMPARE(FormatItemCount(u"Items: %.0n"_s, 1234567, QLocale(QLocale::German)),
                 u"Items: 1.234.567"_s);
        QCOMPARE(FormatItemCount(u"Items: %.0n"_s, 0, QLocale(QLocale::English)), u"Items: 0"_s);
    }
};

QTEST_MAIN(TestMainViews)
#include "tst_mainviews.moc"
