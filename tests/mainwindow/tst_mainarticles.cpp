// Leading articles and custom fields in the main window's views: names shown in the
// chosen article form, the release text built from its parts, sorting without articles
// per view and per switch (texts compared code unit by code unit, only a to z folded),
// and the options window's OK putting changed custom fields and article options into effect.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uArticles.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "editors/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\MainArticles"_s;

// Releases (id = position + 1) as artist and release name; an empty artist is NULL.
const QList<QPair<QString, QString>> kReleases{
    {u"The Zombies"_s, u"Odessey"_s}, {u"Abba"_s, u"The Visitors"_s},
    {u"Moby"_s, u"Ultra"_s},          {u"beatles"_s, u"A Hard Day"_s},
    {u"AC/DC"_s, u"Highway"_s},       {u"A-ha"_s, u"Hunting High"_s},
    {u"Élan"_s, u"Kiss"_s},           {u"Ab_c"_s, u"Quiet"_s},
    {QString(), u"Nameless"_s},       {u"Beatles, The"_s, u"Help"_s},
};
// One track on each of the first eight releases (track id = release id): artist, title.
const QList<QPair<QString, QString>> kTracks{
    {u"The Xylos"_s, u"The End"_s}, {u"Uno"_s, u"Fool"_s},      {u"Alpha 3"_s, u"Ending"_s},
    {u"Alpha 4"_s, u"Go"_s},        {u"Alpha 5"_s, u"Hello"_s}, {u"Alpha 6"_s, u"Intro"_s},
    {u"Alpha 7"_s, u"Jam"_s},       {u"Alpha 8"_s, u"Kilo"_s},
};

// Builds both tables from the lists above with fixed ids, so a row can name a record by its place:
// index 8 becomes release 9, whose empty artist is stored as NULL. The path is handed back so that
// the caller can create and remember the catalogue in one expression.
QString makeCatalogue(const QString &path)
{
    QList<QVariantList> releases, tracks;
    for (int i = 0; i < kReleases.size(); ++i) {
        const QString &artist = kReleases.at(i).first;
        releases << QVariantList{i + 1, artist.isEmpty() ? QVariant() : QVariant(artist),
                                 kReleases.at(i).second, i + 1, u"CD"_s};
    }
    // Track i + 1 goes to release i + 1. Releases 9 and 10 get no track, which is why the track
    // table's expectations have eight entries, with neither the NULL artist nor "Beatles, The"
    // among the release artists.
    for (int i = 0; i < kTracks.size(); ++i)
        tracks << QVariantList{i + 1, i + 1, kTracks.at(i).first, 1, kTracks.at(i).second};
    catfix::NewCatalogue(path)
        .insert(u"Releases2"_s, {u"ID"_s, u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"MediaType"_s},
                releases)
        .insert(u"Tracks2"_s, {u"ID"_s, u"ReleaseId"_s, u"Artist"_s, u"TrackNo"_s, u"TrackTitle"_s},
                tracks);
    return path;
}

// The article settings of one test. The tests fill it by position, so the order of the fields
// matters: four of them are bool, and two swapped values would still compile.
struct TArticleOptions {
    bool Enabled = true;
    bool SortWithout = true;
    bool FieldArtist = true;
    bool FieldReleaseName = false;
    // As the display rows below show: 0 leaves the text as stored, 1 puts the article first, 2
    // puts it last, 3 drops it. A value outside these, such as 7, acts like 0.
    int Mode = 0;
    // Writes all five settings, so nothing from the previous row stays in force. The tests call it
    // before they make the form, which therefore starts with these values.
    void Apply() const
    {
        testsupport::setOption(QStringLiteral("Articles.Enabled"), Enabled);
        testsupport::setOption(QStringLiteral("Articles.SortWithout"), SortWithout);
        testsupport::setOption(QStringLiteral("Articles.FieldArtist"), FieldArtist);
        testsupport::setOption(QStringLiteral("Articles.FieldReleaseName"), FieldReleaseName);
        testsupport::setOption(QStringLiteral("Articles.DisplayMode"), Mode);
    }
};

// The controller of a view, the track list opened first when it is the track table.
GridController *viewController(TZRVMainForm &form, Modules &modules, int view)
{
    // The track table needs its tracks loaded before its records can be sorted or looked up by
    // key; the other views are used as the form made them.
    if (view == TZRVMainForm::vTracks)
        mainwindowtest::showAllTracks(form, *modules.dm);
    return form.View(view)->controller();
}

// Lists one item's values in the controller's current record order. It takes the stored value and
// not the shown text, so an expectation stays the same in every display mode: "The Zombies" is
// listed with its article even where the grid shows "Zombies, The".
QStringList sortedValues(GridController &c, int item)
{
    QStringList values;
    for (int record : c.records())
        values << GridController::valueToText(c.value(record, item));
    return values;
}

// The values in the grid's own order of the field's values when nothing replaces it.
QStringList defaultOrder(GridController &c, int item)
{
    // Works on a copy put back into ascending record number first. The stable sort then leaves
    // records that compare equal in that order, and the result does not depend on how the
    // controller is sorted at the moment.
    std::vector<int> records(c.records());
    std::sort(records.begin(), records.end());
    std::stable_sort(records.begin(), records.end(), [&c, item](int a, int b) {
        return GridController::defaultCompare(c.value(a, item), c.value(b, item)) < 0;
    });
    QStringList values;
    for (int record : records)
        values << GridController::valueToText(c.value(record, item));
    return values;
}

// Indexed by the view constants, so the order must follow theirs from vThumbs to vTracks. The
// names label failed checks and the entries of customItems().
const char *const kViewNames[] = {"thumbnails", "cards", "shelf", "release table", "track table"};

} // namespace

// Qt Test runs initTestCase() once, then init() before each test function and again before each
// data row. A function ending in _data supplies the rows for the one of the same name, so every
// row gets a form of its own over the same catalogue file.
class TestMainArticles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made once in initTestCase() and opened again by each test, so the tests share its ten
    // releases and eight tracks.
    QString m_path;
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startCommandTests());
        m_path = makeCatalogue(m_dir.filePath(u"articles.db"_s));
    }
    void cleanupTestCase() { endCommandTests(); }

    // Runs for each data row too: the error list is handed over afresh and the catalogue to open
    // is named again before the test makes its form.
    void init()
    {
        startCommandTest(kSettingsKey, m_errors);
        openAtShow(m_path);
    }

    // Sorting by one item of one view: names without their article where the view and
    // its switches ask for it, else the grid's own order (an empty expectation). Texts
    // compare by code unit with a to z folded: "A-ha" before "Abba" before "Ab_c", "Élan"
    // after "Zombies".
    void sortOrder_data()
    {
        // The columns are matched by name and type with the QFETCH lines of sortOrder(), while the
        // values of a row are matched by position. A row with an empty "expected" is compared with
        // defaultOrder() instead.
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("sortWithout");
        QTest::addColumn<bool>("fieldArtist");
        QTest::addColumn<bool>("fieldReleaseName");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");

        // The NULL artist comes first. "Abba" stands before "Ab_c" because b is folded to B
        // (0x42), which is below the underscore (0x5F); folded the other way, b (0x62) would come
        // after it. "The Zombies" is placed as "Zombies", behind "Moby", and É (0xC9) lies above Z
        // (0x5A).
        const QStringList artistsWithout{
            QString(),    u"A-ha"_s,         u"Abba"_s, u"Ab_c"_s,        u"AC/DC"_s,
            u"beatles"_s, u"Beatles, The"_s, u"Moby"_s, u"The Zombies"_s, u"Élan"_s};
        // "The Visitors" is placed as "Visitors", behind "Ultra". "A Hard Day" says nothing about
        // a leading "A": it comes first as it stands, and "Hard Day" would still come before
        // "Help".
        const QStringList namesWithout{
            u"A Hard Day"_s, u"Help"_s,    u"Highway"_s, u"Hunting High"_s, u"Kiss"_s,
            u"Nameless"_s,   u"Odessey"_s, u"Quiet"_s,   u"Ultra"_s,        u"The Visitors"_s};
        // Left empty on purpose: it marks the rows whose order sortOrder() works out from the
        // grid's own comparison once the records are loaded.
        const QStringList defaultOrder;
        using V = TZRVMainForm;

        // The release table: artist and release name without articles whatever the
        // per-field switches; the combined text by code unit, its article kept.
        QTest::newRow("release table artist, display as stored")
            << int(V::vReleaseTable) << u"Artist"_s << true << true << false << false << 0
            << artistsWithout;
        // Display mode 2 shows "Visitors, The" here, yet the order has to be the same as for the
        // plain name: sorting does not go by the shown text.
        QTest::newRow("release table release name, its switch off")
            << int(V::vReleaseTable) << u"ReleaseName"_s << true << true << true << false << 2
            << namesWithout;
        // The article counts here, so "The Zombies - Odessey" sorts under T. The missing artist
        // leaves a leading space (0x20), which puts " - Nameless" first, and "beatles - A Hard
        // Day" precedes "Beatles, The - Help" because the space after the name is below the comma
        // (0x2C).
        QTest::newRow("release table release text")
            << int(V::vReleaseTable) << u"Release"_s << true << true << true << true << 0
            << QStringList{u" - Nameless"_s,           u"A-ha - Hunting High"_s,
                           u"Abba - The Visitors"_s,   u"Ab_c - Quiet"_s,
                           u"AC/DC - Highway"_s,       u"beatles - A Hard Day"_s,
                           u"Beatles, The - Help"_s,   u"Moby - Ultra"_s,
                           u"The Zombies - Odessey"_s, u"Élan - Kiss"_s};
        // With sorting without articles off, the field switches and a display mode that moves
        // articles must not change the order.
        QTest::newRow("release table, sorting without articles off")
            << int(V::vReleaseTable) << u"Artist"_s << true << false << true << true << 1
            << defaultOrder;
        // The main switch outranks the rest: all the others are on in this row and the grid's own
        // order is still expected.
        QTest::newRow("release table, articles off")
            << int(V::vReleaseTable) << u"Release"_s << false << true << true << true << 1
            << defaultOrder;

        // The track table follows the per-field switches.
        QTest::newRow("track table release name, its switch off")
            << int(V::vTracks) << u"ReleaseName"_s << true << true << true << false << 0
            << QStringList{u"A Hard Day"_s, u"Highway"_s, u"Hunting High"_s, u"Kiss"_s,
                           u"Odessey"_s,    u"Quiet"_s,   u"The Visitors"_s, u"Ultra"_s};
        // Track titles have no switch of their own; they follow the one for release names. With it
        // off "The End" sorts under T and comes last.
        QTest::newRow("track table title, the switch off")
            << int(V::vTracks) << u"TrackTitle"_s << true << true << true << false << 0
            << QStringList{u"Ending"_s, u"Fool"_s, u"Go"_s,   u"Hello"_s,
                           u"Intro"_s,  u"Jam"_s,  u"Kilo"_s, u"The End"_s};
        // The same titles with the switch on: "The End" is now compared as "End", which comes
        // before "Ending" because it is the shorter of two texts with the same start.
        QTest::newRow("track table title, the switch on")
            << int(V::vTracks) << u"TrackTitle"_s << true << true << false << true << 0
            << QStringList{u"The End"_s, u"Ending"_s, u"Fool"_s, u"Go"_s,
                           u"Hello"_s,   u"Intro"_s,  u"Jam"_s,  u"Kilo"_s};
        // Compared with the row for the switch off, one pair changes places: "The Visitors" counts
        // as "Visitors" and moves behind "Ultra".
        QTest::newRow("track table release name, the switch on")
            << int(V::vTracks) << u"ReleaseName"_s << true << true << false << true << 0
            << QStringList{u"A Hard Day"_s, u"Highway"_s, u"Hunting High"_s, u"Kiss"_s,
                           u"Odessey"_s,    u"Quiet"_s,   u"Ultra"_s,        u"The Visitors"_s};
        // "The Xylos" counts as "Xylos" and goes behind "Uno"; in the next row, with the switch
        // off, T puts it before "Uno".
        QTest::newRow("track table track artist, the switch on")
            << int(V::vTracks) << u"Artist"_s << true << true << true << false << 0
            << QStringList{u"Alpha 3"_s, u"Alpha 4"_s, u"Alpha 5"_s, u"Alpha 6"_s,
                           u"Alpha 7"_s, u"Alpha 8"_s, u"Uno"_s,     u"The Xylos"_s};
        QTest::newRow("track table track artist, the switch off")
            << int(V::vTracks) << u"Artist"_s << true << true << false << true << 0
            << QStringList{u"Alpha 3"_s, u"Alpha 4"_s, u"Alpha 5"_s,   u"Alpha 6"_s,
                           u"Alpha 7"_s, u"Alpha 8"_s, u"The Xylos"_s, u"Uno"_s};
        // The release's artist in the track table follows the same switch as the track's artist.
        QTest::newRow("track table release artist, the switch on")
            << int(V::vTracks) << u"ReleaseArtist"_s << true << true << true << false << 0
            << QStringList{u"A-ha"_s,    u"Abba"_s, u"Ab_c"_s,        u"AC/DC"_s,
                           u"beatles"_s, u"Moby"_s, u"The Zombies"_s, u"Élan"_s};

        // The card views: artist and release name by their switches, the release text as
        // the grid sorts it.
        QTest::newRow("thumbnails artist, the switch on")
            << int(V::vThumbs) << u"Artist"_s << true << true << true << false << 0
            << artistsWithout;
        QTest::newRow("cards artist, the switch off")
            << int(V::vCards) << u"Artist"_s << true << true << false << true << 0 << defaultOrder;
        QTest::newRow("shelf release name, the switch on")
            << int(V::vShelf) << u"ReleaseName"_s << true << true << false << true << 0
            << namesWithout;
        QTest::newRow("thumbnails release name, the switch off")
            << int(V::vThumbs) << u"ReleaseName"_s << true << true << true << false << 0
            << defaultOrder;
        // Unlike the release table, the cards keep the grid's own order for the combined text even
        // with all the switches on.
        QTest::newRow("cards release text")
            << int(V::vCards) << u"Release"_s << true << true << true << true << 2 << defaultOrder;
    }
    void sortOrder()
    {
        QFETCH(int, view);
        QFETCH(QString, field);
        QFETCH(bool, enabled);
        QFETCH(bool, sortWithout);
        QFETCH(bool, fieldArtist);
        QFETCH(bool, fieldReleaseName);
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        TArticleOptions{enabled, sortWithout, fieldArtist, fieldReleaseName, mode}.Apply();
        Modules modules;
        auto form = makeForm(modules);
        GridController *c = viewController(*form, modules, view);
        const int item = c->itemByFieldName(field);
        QVERIFY2(item >= 0, kViewNames[view]);
        // With no records both lists would be empty and the comparison would pass without having
        // tested anything.
        QVERIFY(c->recordCount() > 0);
        c->setSortOrder(item, GridSortOrder::Ascending);
        // Can be done after the sort, since defaultOrder() starts again from the record numbers
        // and takes nothing from the order just set.
        if (expected.isEmpty())
            expected = defaultOrder(*c, item);
        QCOMPARE(sortedValues(*c, item), expected);
        // Shown as stored when the display mode says so, whatever the sorting.
        if (mode == 0)
            for (int record : c->records())
                QCOMPARE(c->displayText(record, item),
                         GridController::valueToText(c->value(record, item)));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    }

    // The shown text of one item of one record (releases and tracks by id).
    void displayText_data()
    {
        // "disabled" is not the opposite of "enabled": it takes the handlers off a finished form
        // while the options stay on. The id is a release id, or a track id in the track table;
        // track 1 belongs to release 1, so both lead to "The Zombies".
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("fieldArtist");
        QTest::addColumn<bool>("fieldReleaseName");
        QTest::addColumn<QString>("expected");
        using V = TZRVMainForm;
        const int table = V::vReleaseTable;

        QTest::newRow("mode 0 as stored") << table << u"Artist"_s << 10 << 0 << true << false
                                          << true << false << u"Beatles, The"_s;
        QTest::newRow("mode 1 article first") << table << u"Artist"_s << 10 << 1 << true << false
                                              << true << false << u"The Beatles"_s;
        // The stored text already has its article in front, so mode 1 has nothing to move.
        QTest::newRow("mode 1 leading article kept")
            << table << u"Artist"_s << 1 << 1 << true << false << true << false << u"The Zombies"_s;
        QTest::newRow("mode 2 article last") << table << u"Artist"_s << 1 << 2 << true << false
                                             << true << false << u"Zombies, The"_s;
        QTest::newRow("mode 3 without article")
            << table << u"Artist"_s << 10 << 3 << true << false << true << false << u"Beatles"_s;
        QTest::newRow("mode 3, no article")
            << table << u"Artist"_s << 6 << 3 << true << false << true << false << u"A-ha"_s;
        QTest::newRow("unknown mode as stored") << table << u"Artist"_s << 10 << 7 << true << false
                                                << true << false << u"Beatles, The"_s;
        QTest::newRow("articles off") << table << u"Artist"_s << 1 << 2 << false << false << true
                                      << false << u"The Zombies"_s;
        // The options ask for "Zombies, The", but without its handler the item falls back to the
        // stored text.
        QTest::newRow("hooks taken off")
            << table << u"Artist"_s << 1 << 2 << true << true << true << false << u"The Zombies"_s;
        // The field switch governs sorting and the parts of the release text, not the artist's own
        // column: the mode applies here although the switch is off.
        QTest::newRow("artist switch off: still shown in the form")
            << table << u"Artist"_s << 1 << 2 << true << false << false << false
            << u"Zombies, The"_s;
        QTest::newRow("release name, its switch off")
            << table << u"ReleaseName"_s << 2 << 2 << true << false << true << false
            << u"Visitors, The"_s;
        QTest::newRow("thumbnails artist") << int(V::vThumbs) << u"Artist"_s << 1 << 3 << true
                                           << false << true << false << u"Zombies"_s;
        QTest::newRow("cards release name") << int(V::vCards) << u"ReleaseName"_s << 2 << 3 << true
                                            << false << false << false << u"Visitors"_s;
        QTest::newRow("shelf artist") << int(V::vShelf) << u"Artist"_s << 10 << 1 << true << false
                                      << true << false << u"The Beatles"_s;
        QTest::newRow("track title") << int(V::vTracks) << u"TrackTitle"_s << 1 << 2 << true
                                     << false << false << false << u"End, The"_s;
        QTest::newRow("track artist") << int(V::vTracks) << u"Artist"_s << 1 << 3 << true << false
                                      << false << false << u"Xylos"_s;
        QTest::newRow("track release artist")
            << int(V::vTracks) << u"ReleaseArtist"_s << 1 << 2 << true << false << false << false
            << u"Zombies, The"_s;
        QTest::newRow("track release name") << int(V::vTracks) << u"ReleaseName"_s << 2 << 3 << true
                                            << false << false << false << u"Visitors"_s;
        // The release text is put together from its parts, and each part takes the article form
        // only if its own switch is on. Here the artist part becomes "Zombies, The" and the name
        // is added after the separator.
        QTest::newRow("release text, artist switch on")
            << int(V::vThumbs) << u"Release"_s << 1 << 2 << true << false << true << false
            << u"Zombies, The - Odessey"_s;
        // The same release as in the row for the name's own column, where mode 2 gives "Visitors,
        // The". Inside the release text the switch counts, so the name part keeps its article in
        // front.
        QTest::newRow("release text, name switch off")
            << table << u"Release"_s << 2 << 2 << true << false << true << false
            << u"Abba - The Visitors"_s;
        QTest::newRow("release text, both switches")
            << int(V::vShelf) << u"Release"_s << 2 << 3 << true << false << true << true
            << u"Abba - Visitors"_s;
        // The reverse case: the name's switch is on, but "Odessey" has no article, and the artist
        // part stays as stored with its switch off.
        QTest::newRow("release text, artist switch off")
            << int(V::vCards) << u"Release"_s << 1 << 2 << true << false << false << true
            << u"The Zombies - Odessey"_s;
        // Release 9 has a NULL artist. The part before the separator is empty and the separator
        // stays, which gives the leading space.
        QTest::newRow("release text without artist")
            << table << u"Release"_s << 9 << 1 << true << false << true << true << u" - Nameless"_s;
        QTest::newRow("release text, trailing article first")
            << int(V::vThumbs) << u"Release"_s << 10 << 1 << true << false << true << false
            << u"The Beatles - Help"_s;
        // Mode 0 wins over both switches: the trailing article stays where it was stored.
        QTest::newRow("release text as stored")
            << int(V::vThumbs) << u"Release"_s << 10 << 0 << true << false << true << true
            << u"Beatles, The - Help"_s;
    }
    void displayText()
    {
        QFETCH(int, view);
        QFETCH(QString, field);
        QFETCH(int, id);
        QFETCH(int, mode);
        QFETCH(bool, enabled);
        QFETCH(bool, disabled);
        QFETCH(bool, fieldArtist);
        QFETCH(bool, fieldReleaseName);
        QFETCH(QString, expected);
        // Sorting without articles is fixed to true, as these rows look at the shown text alone.
        TArticleOptions{enabled, true, fieldArtist, fieldReleaseName, mode}.Apply();
        Modules modules;
        auto form = makeForm(modules);
        // The argument true takes the handlers off. They are in place once makeForm() has
        // returned, so this has to come after it.
        if (disabled)
            form->ApplyArticleHooks(true);
        GridController *c = viewController(*form, modules, view);
        const int item = c->itemByFieldName(field);
        QVERIFY2(item >= 0, kViewNames[view]);
        // Turns the database id into the record number that displayText() expects; the two are not
        // interchangeable. A negative result means that the id was not found.
        const int record = c->recordByKey(QVariant(qint64(id)));
        QVERIFY(record >= 0);
        QCOMPARE(c->displayText(record, item), expected);
    }

    // An empty release text stays empty; the handler is there for the non-empty ones.
    void emptyReleaseTextStaysEmpty()
    {
        TArticleOptions{true, true, true, true, 2}.Apply();
        Modules modules;
        auto form = makeForm(modules);
        for (int view : {TZRVMainForm::vThumbs, TZRVMainForm::vCards, TZRVMainForm::vShelf,
                         TZRVMainForm::vReleaseTable}) {
            GridController *c = form->View(view)->controller();
            const GridItem &release = c->item(c->itemByFieldName(u"Release"_s));
            // Checked before the calls below, which go straight to the handler and not through the
            // controller.
            QVERIFY2(release.displayText, kViewNames[view]);
            const int record = c->recordByKey(QVariant(qint64(1)));
            // The second argument is the text the item has so far. When it is empty the handler
            // leaves it so, although record 1 has both an artist and a name.
            QCOMPARE(release.displayText(record, QString()), QString());
            // A non-empty text only tells the handler to act: "x" is not in the result, which is
            // built from the record's own artist and name in mode 2.
            QCOMPARE(release.displayText(record, u"x"_s), u"Zombies, The - Odessey"_s);
        }
        // Taken off, no view keeps a handler on its article or release items.
        form->ApplyArticleHooks(true);
        // Goes on to the track table as well, which the loop above leaves out. It counts through
        // the view constants and so relies on their having no gaps.
        for (int view = TZRVMainForm::vThumbs; view <= TZRVMainForm::vTracks; ++view) {
            GridController *c = form->View(view)->controller();
            for (int i = 0; i < c->itemCount(); ++i)
                for (const char *name :
                     {"Artist", "ReleaseName", "Release", "TrackTitle", "ReleaseArtist"})
                    if (c->item(i).fieldName == QLatin1String(name))
                        QVERIFY2(!c->item(i).displayText, name);
        }
    }

    // OK in the options window puts changed custom fields and article options into effect
    // in every view: with custom fields off no custom column can be chosen anywhere, even
    // with each definition on, and the details' custom category is hidden; a track
    // definition's caption goes to the track table alone.
    void optionsOkAppliesCustomFieldsAndArticles()
    {
        // Set before the form is made, so that it starts with the custom columns on and the
        // options window has something to change.
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
        // Definitions count from 0 while captions and field names count from 1: n = 0 is captioned
        // "Release 1" or "Track 1" and belongs to the field "Custom1".
        for (int n = 0; n < 10; ++n) {
            testsupport::setCustomField(u"Releases"_s, n, u"Release %1"_s.arg(n + 1), cfdtText,
                                        true);
            testsupport::setCustomField(u"Tracks"_s, n, u"Track %1"_s.arg(n + 1), cfdtText, true);
        }
        TArticleOptions{}.Apply();
        Modules modules;
        auto form = makeForm(modules);
        TZRVViewsController *views = TZRVViewsController::Of(*form);
        QVERIFY(views);
        // value(0) gives a null pointer when nothing matches, which the check below catches. The
        // same item is asked again after each OK, so the category has to be hidden and shown in
        // place.
        QTreeWidgetItem *category =
            views->Details()->Grid()->findItems(u"Custom Fields"_s, Qt::MatchExactly).value(0);
        QVERIFY(category);
        QVERIFY(!category->isHidden());
        GridController *table = form->View(TZRVMainForm::vReleaseTable)->controller();
        // The item and the record are looked up once and used again after each OK: the new article
        // form must reach the grid that is already open.
        const int artist = table->itemByFieldName(u"Artist"_s);
        const int zombies = table->recordByKey(QVariant(qint64(1)));
        QCOMPARE(table->displayText(zombies, artist), u"The Zombies"_s);

        // Names the custom columns of all five views, for example "cards Custom3", so that a
        // failed comparison tells which are wrong. With offeredOnly false it counts the columns
        // that exist, with true those the user can choose.
        auto customItems = [&form](bool offeredOnly) {
            QStringList found;
            for (int view = TZRVMainForm::vThumbs; view <= TZRVMainForm::vTracks; ++view) {
                GridController *c = form->View(view)->controller();
                for (int i = 0; i < c->itemCount(); ++i)
                    if (c->item(i).fieldName.startsWith(u"Custom"_s) &&
                        (!offeredOnly || c->item(i).offered))
                        found << QLatin1String(kViewNames[view]) + u' ' + c->item(i).fieldName;
            }
            return found;
        };
        // Five views with ten custom columns each.
        QCOMPARE(customItems(false).size(), 50);
        QCOMPARE(customItems(true).size(), 50);

        // The user switches custom fields off, names the first track field and picks the
        // article form "without", then presses OK.
        auto runOptions = [&form](const std::function<void(TOptionsForm &)> &edit) {
            bool edited = false;
            QTimer poll;
            // The options window is modal, so trigger() below does not return until it closes. The
            // timer keeps firing in the window's event loop, and that is where the edit is made
            // and OK is pressed.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *options = qobject_cast<TOptionsForm *>(QApplication::activeModalWidget());
                // Ticks before the window is up find no modal widget, or one of another class, and
                // the cast gives null. Ticks after the edit are turned away by the flag.
                if (!options || !options->isVisible() || edited)
                    return;
                // Set before the edit, so that a tick arriving while the edit or the click is
                // still running cannot start a second one.
                edited = true;
                edit(*options);
                options->btnOK->click();
            });
            poll.start(20);
            // Brings the action's state up to date first; a disabled action would not open the
            // window.
            form->ActionListUpdate();
            form->Action(u"actOptions"_s)->trigger();
            // False means that the window was not found and nothing was edited, which the callers
            // check with QVERIFY. The timer ends with this call, so its references to the local
            // flag and the edit do not outlive them.
            return edited;
        };
        QVERIFY(runOptions([](TOptionsForm &options) {
            options.cbEnableCustom->setChecked(false);
            // Group 1 is the tracks and 0 the first field, "Custom1"; the captions at the end of
            // the test show that the releases keep theirs.
            options.CustomFieldItem(1, 0)->setText(0, u"Mood"_s);
            // The combo box lists the forms in the order of the mode values, so the constant
            // serves as the index.
            options.cbArticlesDisplay->setCurrentIndex(admWithout);
        }));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QVERIFY(!CustomFieldsEnabled);
        QCOMPARE(ArticlesDisplayMode, int(admWithout));
        // The ten definitions per table are still on; the main switch alone takes the columns out
        // of the choice.
        QCOMPARE(customItems(true), QStringList());
        QVERIFY(category->isHidden());
        QCOMPARE(table->displayText(zombies, artist), u"Zombies"_s);

        // Custom fields on again: every column can be chosen, "Mood" only on the tracks.
        QVERIFY(runOptions([](TOptionsForm &options) {
            options.cbEnableCustom->setChecked(true);
            options.cbArticlesDisplay->setCurrentIndex(admAsStored);
        }));
        // All fifty come back, so switching custom fields off did not lose the single definitions.
        QCOMPARE(customItems(true).size(), 50);
        QVERIFY(!category->isHidden());
        QCOMPARE(table->displayText(zombies, artist), u"The Zombies"_s);
        for (int view = TZRVMainForm::vThumbs; view <= TZRVMainForm::vTracks; ++view) {
            GridController *c = viewController(*form, modules, view);
            const int custom1 = c->itemByFieldName(u"Custom1"_s);
            QVERIFY2(custom1 >= 0, kViewNames[view]);
            QCOMPARE(c->item(custom1).caption,
                     view == TZRVMainForm::vTracks ? u"Mood"_s : u"Release 1"_s);
            // The neighbouring field must keep its caption on both sides, which shows that the new
            // name went to one field and not to the whole group.
            QCOMPARE(c->item(c->itemByFieldName(u"Custom2"_s)).caption,
                     view == TZRVMainForm::vTracks ? u"Track 2"_s : u"Release 2"_s);
        }
        form->close();
    }
};

QTEST_MAIN(TestMainArticles)
#include "tst_mainarticles.moc"
