// The grid engine's data side: filter criteria, find text, sorting with hooks,
// grouping with expand state, the record walker, focus and stored layouts.

#include "GridTableFixture.h"
#include "core/uArticles.h"
#include "core/uRegistry.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/registry/Registry.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridLayout.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QCollator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Runs the grid's controller over row sources in memory and over SQLite datasets, and compares its
// view with results worked out apart from it. A source gives values by row and field; the
// controller filters, searches, sorts and groups them into records(), which holds source row
// numbers, and rows(), which mixes group rows with data rows. Criteria edited through filter() are
// followed by filterChanged(), while the other setters used here update the view themselves.
// Several setters can be joined between beginUpdate() and endUpdate(). The last tests store a
// view's layout in the registry and apply it to a second controller.
const QStringList kFields{u"ID"_s,          u"Artist"_s,    u"ReleaseName"_s,
                          u"ReleaseYear"_s, u"MediaType"_s, u"Status"_s};

// A small catalogue with the cases that matter: letter case, articles, blanks.
std::vector<QVariantList> catalogue()
{
    // In this order a row's number is its ID less one, which the focus tests rely on. The expected
    // ID lists and the counts of 10 rows and 5 CDs are taken from this table by hand, so a new row
    // means going through them again.
    return {
        {1, u"Cream"_s, u"Disraeli Gears"_s, 1967, u"CD"_s, u"Owned"_s},
        {2, u"The Beatles"_s, u"Abbey Road"_s, 1969, u"Vinyl"_s, u"Owned"_s},
        {3, u"Abba"_s, u"Arrival"_s, 1976, u"CD"_s, u"Wanted"_s},
        {4, u"beck"_s, u"Odelay"_s, 1996, u"CD"_s, QVariant()},
        {5, u"Björk"_s, u"Homogenic"_s, 1997, u"Cassette"_s, u""_s},
        {6, u"Blur"_s, u"Parklife"_s, 1994, u"Vinyl"_s, u"Sold"_s},
        {7, u"Aerosmith"_s, u"Toys in the Attic"_s, 1975, u"Vinyl"_s, u"Owned"_s},
        {8, u"Bob Dylan"_s, u"Blonde on Blonde"_s, 1966, u"CD"_s, u"Owned"_s},
        {9, u"The Band"_s, u"Music from Big Pink"_s, 1968, u"Vinyl"_s, u"Owned"_s},
        {10, QVariant(), u"Untitled"_s, QVariant(), u"CD"_s, u"Owned"_s},
    };
}

// A generated catalogue of n releases, deterministic.
std::vector<QVariantList> generated(int n)
{
    // Names in both letter cases, and "the Band" with its article, give filters and sorting
    // something to get wrong.
    const QStringList first{u"Abba"_s, u"beck"_s, u"Blur"_s,  u"Cream"_s,    u"bjork"_s,
                            u"Dido"_s, u"Eels"_s, u"Bowie"_s, u"the Band"_s, u"Air"_s};
    const QStringList media{u"CD"_s, u"Vinyl"_s, u"Cassette"_s, u"File"_s};
    std::vector<QVariantList> rows;
    quint32 seed = 12345;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so each platform makes the same rows. The first
        // step gives 3554416254: shifted by 8 it ends in 8 and picks "the Band", shifted by 16 it
        // leaves 36 modulo 50, modulo 70 it gives 1954, and shifted by 4 it leaves 3 and picks
        // "File".
        seed = seed * 1103515245u + 12345u;
        const QString artist =
            first[int(seed >> 8) % first.size()] + u' ' + QString::number(int(seed >> 16) % 50);
        rows.push_back({i + 1, artist, u"Title "_s + QString::number(i), 1950 + int(seed % 70),
                        media[int(seed >> 4) % media.size()], u"Owned"_s});
    }
    return rows;
}

GridItem item(const QString &field)
{
    GridItem it;
    // The name differs from the field on purpose. Stored layouts are keyed by this name, as in
    // "colArtist" below, while filters and itemOf() go by the field.
    it.name = u"col"_s + field;
    it.fieldName = field;
    it.caption = field;
    return it;
}

// A controller with one item for each field, bound to rows in memory. The source is declared
// before the controller so that it is destroyed after it.
struct Fixture {
    GridMemoryRowSource source{kFields};
    GridController controller;
    explicit Fixture(std::vector<QVariantList> rows = catalogue())
    {
        source.setRows(std::move(rows));
        controller.setKeyField(u"ID"_s);
        for (const QString &f : kFields)
            controller.addItem(item(f));
        // The source is bound last, when the key field and the items are in place. Items are added
        // in the order of kFields in every Fixture, so item numbers can be compared between two of
        // them.
        controller.setSource(&source);
    }
    QStringList column(const QString &field) const
    {
        QStringList out;
        const int f = source.fieldIndex(field);
        // Collects the texts in view order, so callers can check both which records are shown and
        // their sequence. A null value comes out as an empty text.
        controller.forEachRecord(
            [&](int r) { out << GridController::valueToText(source.value(r, f)); });
        return out;
    }
    int itemOf(const QString &field) const { return controller.itemByFieldName(field); }
};

} // namespace

class TestGridController : public QObject
{
    Q_OBJECT
private slots:
    // A slot ending in _data fills the table from which the slot of the same name fetches its
    // columns by name, once for each row.
    void likeOnGeneratedCatalogue();
    void conditions_data();
    void conditions();
    void filterTextAndIds();
    void inactiveFilterKeepsConditions();
    void findPanelWords();
    void articleSort_data();
    void articleSort();
    void multiColumnSort();
    void groupsAndWalker();
    void largeTableAgreesWithPlainWork();
    void numbersShowAsFormatted();
    void datasetFindOnLargeTable();
    void datasetSortAndGroupOnLargeTable();
    void focusOpensCollapsedGroup();
    void focusFollowsKeyAcrossReset();
    void navigationInViewOrder();
    void layoutRoundTrip();
    void damagedLayoutIsSkipped();
};

void TestGridController::likeOnGeneratedCatalogue()
{
    const auto rows = generated(5000);
    Fixture fx(rows);
    // The condition goes into group 0, the root. It has no effect on the view until
    // filterChanged() is called.
    fx.controller.filter().addCondition(0, u"Artist"_s, FilterOperator::Like, u"B%"_s, u"B%"_s);
    fx.controller.filterChanged();

    QSet<int> expected;
    // Spells out what LIKE 'B%' means without regard to case. It takes beck, bjork, Blur and Bowie
    // but not "the Band", as the pattern is tied to the start of the text.
    for (const QVariantList &row : rows)
        if (row[1].toString().startsWith(u'B') || row[1].toString().startsWith(u'b'))
            expected.insert(row[0].toInt());
    // Two empty sets would also be equal, so the generator must have made some matches.
    QVERIFY(!expected.isEmpty());
    QSet<int> got;
    fx.controller.forEachRecord([&](int r) { got.insert(fx.source.value(r, 0).toInt()); });
    QCOMPARE(got, expected);
    // A set hides duplicates; comparing the count as well catches a record listed twice.
    QCOMPARE(fx.controller.recordCount(), int(expected.size()));
}

void TestGridController::conditions_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<int>>("ids");
    // The column is declared as int, so the operator travels as a number and is turned back into
    // the enum in the test.
    const auto op = [](FilterOperator o) { return int(o); };
    QTest::newRow("equal ignores case")
        << u"Artist"_s << op(FilterOperator::Equal) << QVariant(u"BECK"_s) << QList<int>{4};
    // Release 10 has no year and is not in the list: a null value does not satisfy an ordering
    // condition.
    QTest::newRow("number greater")
        << u"ReleaseYear"_s << op(FilterOperator::Greater) << QVariant(1990) << QList<int>{4, 5, 6};
    // The text "1967" is compared as a number with the years: 1967 and 1966 pass, and the null
    // year is again left out.
    QTest::newRow("number as text") << u"ReleaseYear"_s << op(FilterOperator::LessEqual)
                                    << QVariant(u"1967"_s) << QList<int>{1, 8};
    QTest::newRow("blank takes null and empty")
        << u"Status"_s << op(FilterOperator::IsNull) << QVariant() << QList<int>{4, 5};
    QTest::newRow("not blank") << u"Artist"_s << op(FilterOperator::IsNotNull) << QVariant()
                               << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("like with one-character wildcard")
        << u"Artist"_s << op(FilterOperator::Like) << QVariant(u"B_ur"_s) << QList<int>{6};
    QTest::newRow("like contains")
        << u"ReleaseName"_s << op(FilterOperator::Like) << QVariant(u"%blonde%"_s) << QList<int>{8};
    QTest::newRow("like suffix") << u"Artist"_s << op(FilterOperator::Like) << QVariant(u"%k"_s)
                                 << QList<int>{4, 5};
    // Read as a regular expression, B.b would match "Bob Dylan". The dot must stay a plain dot, so
    // nothing matches.
    QTest::newRow("like keeps regex characters literal")
        << u"Artist"_s << op(FilterOperator::Like) << QVariant(u"B.b%"_s) << QList<int>{};
    // Release 10 has a null artist and is kept. In SQL, NOT LIKE on a null gives null and would
    // drop the row.
    QTest::newRow("not like leaves blanks in") << u"Artist"_s << op(FilterOperator::NotLike)
                                               << QVariant(u"%e%"_s) << QList<int>{3, 5, 6, 8, 10};
    // Null and empty count as different from "owned", again unlike SQL. Wanted, Sold and the two
    // blanks remain.
    QTest::newRow("not equal keeps blanks") << u"Status"_s << op(FilterOperator::NotEqual)
                                            << QVariant(u"owned"_s) << QList<int>{3, 4, 5, 6};
    // A condition on a field the source does not have fails for each row; it is not ignored, which
    // would show all ten.
    QTest::newRow("unknown field matches nothing")
        << u"Nope"_s << op(FilterOperator::Equal) << QVariant(u"x"_s) << QList<int>{};
}

void TestGridController::conditions()
{
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QVariant, value);
    QFETCH(QList<int>, ids);
    Fixture fx;
    fx.controller.filter().addCondition(0, field, FilterOperator(op), value);
    fx.controller.filterChanged();
    QList<int> got;
    fx.controller.forEachRecord([&](int r) { got << fx.source.value(r, 0).toInt(); });
    // The lists in the data table are in ID order, so the result is brought into that order and
    // does not depend on how the view is arranged.
    std::sort(got.begin(), got.end());
    QCOMPARE(got, ids);
}

void TestGridController::filterTextAndIds()
{
    Fixture fx;
    FilterCriteria &f = fx.controller.filter();
    // Each add call returns an id, used later to find, extend or remove that part of the criteria.
    const int letter = f.addCondition(0, u"Artist"_s, FilterOperator::Like, u"B%"_s, u"B%"_s);
    const int orGroup = f.addGroup(0, FilterBoolOperator::Or);
    f.addCondition(orGroup, u"ReleaseYear"_s, FilterOperator::Less, 1970);
    f.addCondition(orGroup, u"MediaType"_s, FilterOperator::Equal, u"Vinyl"_s);
    f.find(letter)->caption = u"Artist"_s;
    fx.controller.filterChanged();
    // After the replacement the expected text has 1970, the value of the condition. It also shows
    // that text() puts an inner group in brackets and texts in single quotes, but leaves numbers
    // bare.
    QCOMPARE(f.text(),
             u"[Artist] like 'B%' and ([ReleaseYear] < 1969 or [MediaType] = 'Vinyl')"_s.replace(
                 u"1969"_s, u"1970"_s));
    QStringList artists = fx.column(u"Artist"_s);
    artists.sort();
    // Blur gets through as Vinyl and Bob Dylan by his year, 1966. Björk and beck pass the letter
    // but neither side of the "or".
    QCOMPARE(artists, (QStringList{u"Blur"_s, u"Bob Dylan"_s}));

    // The remembered condition is replaced; the user's group stays.
    QVERIFY(f.remove(letter));
    // The id is gone after the first removal, so the second finds nothing. Id 0 is the root group,
    // which cannot be removed.
    QVERIFY(!f.remove(letter));
    QVERIFY(!f.remove(0));
    f.addCondition(0, u"Artist"_s, FilterOperator::Like, u"C%"_s);
    fx.controller.filterChanged();
    // Cream passes the remaining group through its year, 1967.
    QCOMPARE(fx.column(u"Artist"_s), QStringList{u"Cream"_s});
    // The removed id is no longer a group to add to; the call reports this with -1 and adds
    // nothing.
    QCOMPARE(f.addCondition(letter, u"Artist"_s, FilterOperator::Equal, 1), -1);

    // Ids hold in a copy too: the group is found in it under the number it got in the first
    // criteria.
    FilterCriteria copy = f;
    QCOMPARE(copy.text(), f.text());
    QVERIFY(copy.find(orGroup) && copy.find(orGroup)->isGroup());
}

void TestGridController::inactiveFilterKeepsConditions()
{
    Fixture fx;
    fx.controller.filter().addCondition(0, u"MediaType"_s, FilterOperator::Equal, u"cd"_s);
    fx.controller.filterChanged();
    QCOMPARE(fx.controller.recordCount(), 5);
    // Switching the filter off and on updates the view at once, without filterChanged(), and the
    // criteria stay as they were.
    fx.controller.setFilterActive(false);
    QCOMPARE(fx.controller.recordCount(), 10);
    QVERIFY(!fx.controller.filter().isEmpty());
    fx.controller.setFilterActive(true);
    QCOMPARE(fx.controller.recordCount(), 5);
}

void TestGridController::findPanelWords()
{
    Fixture fx;
    // Blanks around the text are dropped and it is split into words. Each word must occur in a
    // shown field, but not all in the same one: "the" comes from the artist and "1969" from the
    // year. The Band fails on its year, 1968.
    fx.controller.setFindText(u"  the 1969 "_s);
    QCOMPARE(fx.column(u"Artist"_s), QStringList{u"The Beatles"_s});
    // Hidden items are not searched.
    fx.controller.setItemVisible(fx.itemOf(u"ReleaseYear"_s), false);
    // 1969 stood only in the year, so with that item hidden the second word matches nowhere.
    QCOMPARE(fx.controller.recordCount(), 0);
    fx.controller.setFindText(QString());
    QCOMPARE(fx.controller.recordCount(), 10);
}

void TestGridController::articleSort_data()
{
    QTest::addColumn<bool>("keyHook");
    QTest::newRow("compare hook") << false;
    QTest::newRow("sort-key hook") << true;
}

void TestGridController::articleSort()
{
    QFETCH(bool, keyHook);
    // The rows hold only the first two fields, which is all this test reads.
    Fixture fx({{1, u"Cream"_s}, {2, u"The Beatles"_s}, {3, u"Abba"_s}});
    const int artist = fx.itemOf(u"Artist"_s);
    fx.controller.setSortOrder(artist, GridSortOrder::Ascending);
    QCOMPARE(fx.column(u"Artist"_s), (QStringList{u"Abba"_s, u"Cream"_s, u"The Beatles"_s}));

    const QStringList articles{u"The"_s};
    if (keyHook) {
        // A key hook gives the value to sort by, here "Beatles" for "The Beatles", and the
        // controller compares the keys itself. Returning nullopt leaves an item to its normal
        // sorting.
        fx.controller.setSortKeyHook(
            [articles](const GridItem &it, const QVariant &v) -> std::optional<QVariant> {
                if (it.fieldName != u"Artist"_s)
                    return std::nullopt;
                return StripArticle(v.toString(), articles);
            });
    } else {
        // A compare hook gives the order of two values itself. It has to ignore case on its own,
        // as QString::compare() is case-sensitive unless told otherwise.
        fx.controller.setCompareHook([articles](const GridItem &it, const QVariant &a,
                                                const QVariant &b) -> std::optional<int> {
            if (it.fieldName != u"Artist"_s)
                return std::nullopt;
            return StripArticle(a.toString(), articles)
                .compare(StripArticle(b.toString(), articles), Qt::CaseInsensitive);
        });
    }
    // No sort order was set again after the hook, so setting a hook alone must sort the view anew:
    // with its article ignored, The Beatles moves before Cream.
    QCOMPARE(fx.column(u"Artist"_s), (QStringList{u"Abba"_s, u"The Beatles"_s, u"Cream"_s}));
    fx.controller.setSortOrder(artist, GridSortOrder::Descending);
    QCOMPARE(fx.column(u"Artist"_s), (QStringList{u"Cream"_s, u"The Beatles"_s, u"Abba"_s}));
}

void TestGridController::multiColumnSort()
{
    Fixture fx;
    fx.controller.setSortOrder(fx.itemOf(u"MediaType"_s), GridSortOrder::Ascending);
    // With true as the last argument the item joins the present sorting as the next key; without
    // it, it replaces the sorting.
    fx.controller.setSortOrder(fx.itemOf(u"ReleaseYear"_s), GridSortOrder::Descending, true);
    QCOMPARE(fx.controller.sortedItems(),
             (QList<int>{fx.itemOf(u"MediaType"_s), fx.itemOf(u"ReleaseYear"_s)}));
    // Media types rise, and years fall within each: the CDs run 1996, 1976, 1967, 1966. Untitled
    // has no year; null is the least value, so in a falling order it ends the CDs.
    QCOMPARE(fx.column(u"ReleaseName"_s),
             (QStringList{u"Homogenic"_s, u"Odelay"_s, u"Arrival"_s, u"Disraeli Gears"_s,
                          u"Blonde on Blonde"_s, u"Untitled"_s, u"Parklife"_s,
                          u"Toys in the Attic"_s, u"Abbey Road"_s, u"Music from Big Pink"_s}));
    // A plain click sorts by that item alone.
    fx.controller.setSortOrder(fx.itemOf(u"ReleaseYear"_s), GridSortOrder::Ascending);
    QCOMPARE(fx.controller.sortedItems(), QList<int>{fx.itemOf(u"ReleaseYear"_s)});
    QCOMPARE(fx.column(u"ReleaseYear"_s).first(), QString()); // null first
    fx.controller.clearSorting();
    QVERIFY(fx.controller.sortedItems().isEmpty());
    // Without sorting the records are back in source order.
    QCOMPARE(fx.column(u"ID"_s).first(), u"1"_s);
}

void TestGridController::groupsAndWalker()
{
    Fixture fx(generated(3000));
    GridController &c = fx.controller;
    // Takes out Abba and Air, so the checks below also show that grouping covers only the filtered
    // records.
    c.filter().addCondition(0, u"Artist"_s, FilterOperator::NotLike, u"A%"_s);
    c.filterChanged();
    // The second argument is the grouping level: media types outside, years inside each.
    c.setGroupIndex(fx.itemOf(u"MediaType"_s), 0);
    c.setGroupIndex(fx.itemOf(u"ReleaseYear"_s), 1);
    c.setSortOrder(fx.itemOf(u"ReleaseName"_s), GridSortOrder::Ascending);
    QCOMPARE(c.groupedItems(),
             (QList<int>{fx.itemOf(u"MediaType"_s), fx.itemOf(u"ReleaseYear"_s)}));

    QCOMPARE(int(c.rootGroups().size()), 4);
    int total = 0;
    // rootGroups() and children hold positions in groups(). A parent's count must be the sum of
    // its children's, and the outer counts together must make up all records.
    for (const int g : c.rootGroups()) {
        total += c.groups()[size_t(g)].count;
        int sub = 0;
        for (const int child : c.groups()[size_t(g)].children)
            sub += c.groups()[size_t(child)].count;
        QCOMPARE(sub, c.groups()[size_t(g)].count);
    }
    QCOMPARE(total, c.recordCount());
    // Groups follow the collation, where Cassette comes before CD. The count follows in brackets,
    // so only the start is compared.
    QVERIFY(c.groupText(c.rootGroups().front()).startsWith(u"MediaType: Cassette ("_s));

    // Collapsed: only the top group rows are shown, the walker still sees everything.
    c.collapseAll();
    QCOMPARE(c.rowCount(), 4);
    QSet<int> walked;
    c.forEachRecord([&](int r) { walked.insert(r); });
    QCOMPARE(int(walked.size()), c.recordCount());
    // Filtered records must not come back through the walker just because their groups are closed.
    for (const int r : walked)
        QVERIFY(!fx.source.value(r, 1).toString().startsWith(u'A', Qt::CaseInsensitive));

    // Expanded: the data rows come in the walker's order.
    c.expandAll();
    std::vector<int> shown;
    // Group rows carry a negative record number, which tells them from data rows.
    for (const auto &row : c.rows())
        if (row.record >= 0)
            shown.push_back(row.record);
    QCOMPARE(shown, c.records());
    // Expand state survives a re-layout.
    c.collapseAll();
    c.setGroupExpanded(c.rootGroups().back(), true);
    // Remembers the row count with a single top group open. The two find texts then make the view
    // be laid out twice, and the same group must still be open.
    const int rows = c.rowCount();
    c.setFindText(u"e"_s);
    c.setFindText(QString());
    QCOMPARE(c.rowCount(), rows);
    // The last expand or collapse of all holds for groups made after it, as by a new
    // grouping; a group toggled since keeps its own state.
    c.expandAll();
    c.setGroupExpanded(c.rootGroups().front(), false);
    const int withOneClosed = c.rowCount();
    // With everything open there is one row for each record and one for each group. One closed
    // group must bring the count below that sum.
    QVERIFY(withOneClosed < c.recordCount() + int(c.groups().size()));
    c.clearGrouping();
    QCOMPARE(c.rowCount(), c.recordCount());
    QVERIFY(c.groups().empty());
    c.setGroupIndex(fx.itemOf(u"MediaType"_s), 0);
    c.setGroupIndex(fx.itemOf(u"ReleaseYear"_s), 1);
    // clearGrouping() removed all groups, and these are new ones. The same row count means that
    // the closed group is recognised again and the rest are made open.
    QCOMPARE(c.rowCount(), withOneClosed);
    QVERIFY(!c.groups()[size_t(c.rootGroups().front())].expanded);
    QVERIFY(c.groups()[size_t(c.rootGroups().back())].expanded);
    // Nothing to change: no new layout.
    QSignalSpy layouts(&c, &GridController::layoutChanged);
    c.collapseAll();
    c.collapseAll();
    // The first call closes groups and reports one new layout; the second finds all of them closed
    // and reports none.
    QCOMPARE(layouts.count(), 1);
}

// Above the size from which keys and search texts are made on several threads, and with
// many rows sharing each text: groups, captions, sorting and the find agree with the
// same work done the plain way, and the sort-key hook runs once per distinct text.
void TestGridController::largeTableAgreesWithPlainWork()
{
    const QStringList names{u"Abba"_s,  u"abba"_s,  u"The Band"_s, u"the band"_s,
                            u"Band"_s,  u"Björk"_s, u"BJÖRK"_s,    u"Cream"_s,
                            u"Æther"_s, u"æther"_s, u""_s,         QString()};
    std::vector<QVariantList> rows;
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        // 7 and 12 have no common factor, so the index runs through all twelve names in every
        // twelve rows. Row 1 takes name 7 and becomes "Cream 1", year 1950.75, CD.
        const QString &name = names[(i * 7) % names.size()];
        const QString artist = name.isNull() ? QString() : name + u' ' + QString::number(i % 40);
        rows.push_back({i + 1, artist.isNull() ? QVariant() : QVariant(artist),
                        u"Title "_s + QString::number(i), 1950.5 + (i % 9) * 0.25,
                        i % 3 ? u"CD"_s : u"Vinyl"_s, u"Owned"_s});
    }
    // The rows are moved into the fixture on the next line; this copy is what the plain
    // calculations read.
    const std::vector<QVariantList> plain = rows;
    Fixture fx(std::move(rows));
    GridController &c = fx.controller;
    const QStringList articles{u"The"_s};
    // The hook may be called from several threads at once, so the counter has to be atomic.
    std::atomic<int> calls{0};
    c.setSortKeyHook([&](const GridItem &it, const QVariant &v) -> std::optional<QVariant> {
        if (it.fieldName != u"Artist"_s)
            return std::nullopt;
        ++calls;
        return StripArticle(v.toString(), articles);
    });
    // Within a group the records are not in row order.
    c.beginUpdate();
    // Sorting and grouping are set within one update, so the calls counted below do not come from
    // a separate layout for each setter.
    c.setSortOrder(fx.itemOf(u"ReleaseName"_s), GridSortOrder::Descending);
    c.setGroupIndex(fx.itemOf(u"Artist"_s), 0);
    c.endUpdate();
    // One call per distinct text at most (the null value's too).
    QVERIFY2(calls <= names.size() * 40 + 1, qPrintable(QString::number(calls)));

    // The groups are the distinct stripped texts without case; each caption is the
    // least text in code-unit order of all its rows, shown by the first row holding it.
    std::map<QString, std::pair<QString, int>> expected; // key -> caption, its first row
    for (int r = 0; r < n; ++r) {
        const QVariant &v = plain[size_t(r)][1];
        const QString key = StripArticle(v.toString(), articles).toCaseFolded();
        const auto it = expected.find(key);
        // The strict comparison keeps the first row when a later one has the same text, so the
        // second value is the lowest source row that holds the caption.
        if (it == expected.end() || QStringView(v.toString()).compare(it->second.first) < 0)
            expected[key] = {v.toString(), r};
    }
    QCOMPARE(int(c.rootGroups().size()), int(expected.size()));
    int total = 0;
    for (const int g : c.rootGroups()) {
        // A group covers a run of positions in records(), from first for count entries. Those
        // entries are source rows, so reaching a value takes two steps.
        const GridController::Group &group = c.groups()[size_t(g)];
        const int first = c.records()[size_t(group.first)];
        const QString key =
            StripArticle(plain[size_t(first)][1].toString(), articles).toCaseFolded();
        for (int p = group.first; p < group.first + group.count; ++p)
            QCOMPARE(StripArticle(plain[size_t(c.records()[size_t(p)])][1].toString(), articles)
                         .toCaseFolded(),
                     key);
        QCOMPARE(group.value.toString(), expected[key].first);
        // The group's records stand in falling title order, so its first record is usually not the
        // lowest row. The caption's record must be found by row number, not by position.
        QCOMPARE(group.captionRecord, expected[key].second);
        total += group.count;
    }
    QCOMPARE(total, n);

    // The find: every word in one shown text, case ignored; numbers as they are shown.
    c.clearGrouping();
    // The year 1951.25 belongs to the rows where i % 9 is 3, which makes 3333 of the 30000.
    // Quarters are exact in binary, so their shown text has no rounding tail.
    for (const QString &text : {u"BAND 3"_s, u"björk"_s, u"1951.25"_s, u"title 2999"_s}) {
        c.setFindText(text);
        const QStringList words = text.split(u' ');
        int count = 0;
        for (const QVariantList &row : plain) {
            bool all = true;
            for (const QString &w : words) {
                bool any = false;
                // All items are shown here, so each column counts. "title 2999" also finds the row
                // with ID 2999, whose own title is "Title 2998", as the words may come from
                // different fields.
                for (const QVariant &v : row)
                    any = any || GridController::valueToText(v).contains(w, Qt::CaseInsensitive);
                all = all && any;
            }
            count += all;
        }
        QCOMPARE(c.recordCount(), count);
    }
}

// Numbers show as they are formatted, however often and in whatever order they come.
void TestGridController::numbersShowAsFormatted()
{
    // The values reach the edges of the 'g' format with 15 digits: 1/3 is cut to fifteen threes,
    // and 1e15 is the first power of ten to be shown with an exponent. 0.0 and -0.0 compare equal,
    // but each must show what QString::number() gives for it.
    std::vector<double> values{0.0,  -0.0,       0.1,  0.5,  2.5,   1.0 / 3.0,
                               1e-5, 123456.789, 1e15, 1e20, -7.25, 4.0};
    for (int i = 0; i < 2000; ++i)
        values.push_back(i * 0.37 - 100);
    // Three passes with steps of 1, 2 and 3 bring the same numbers back after different
    // neighbours, so a text kept from an earlier number would be noticed.
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < values.size(); i += size_t(round + 1))
            QCOMPARE(GridController::valueToText(values[i]), QString::number(values[i], 'g', 15));
}

// A dataset's stored and computed fields are searched on worker threads when the table
// is large: the same rows as SQLite's own LIKE finds.
void TestGridController::datasetFindOnLargeTable()
{
    GridTableFixture table(u"gridcontrollerlarge"_s,
                           u"CREATE TABLE R (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Artist text, Rating integer);"
                           "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n "
                           "WHERE x < 25000) INSERT INTO R (Artist, Rating) SELECT CASE x % 5 "
                           "WHEN 0 THEN NULL WHEN 1 THEN 'Øyvind ' || x ELSE 'Artist ' || x END, "
                           "x % 11 FROM n;"_s,
                           [](Dataset &ds) {
                               ds.addComputedField(
                                   u"Stars"_s, FieldType::Float,
                                   [](const Dataset &d, const Dataset::Record &r) -> QVariant {
                                       // Reads from the record it is given, not from a current
                                       // record of the dataset, since the field may be computed
                                       // for many rows on different threads. Rating 9 gives 4.5.
                                       return d.recordValue(r, u"Rating"_s).toDouble() / 2.0;
                                   });
                           });
    SqlConnection &conn = table.conn;
    GridDatasetRowSource &source = table.source;
    GridController c;
    // Rating itself is not an item. A rating can be found only through Stars, which makes the last
    // search a test of the computed field.
    for (const QString &f : {u"ID"_s, u"Artist"_s, u"Stars"_s})
        c.addItem(item(f));
    c.setSource(&source);
    QCOMPARE(c.recordCount(), 25000);
    // SQLite counts the same rows on its own, so the expected numbers need no second
    // implementation of the search here.
    const auto sqlCount = [&](const QString &where) {
        return conn.scalar(u"SELECT COUNT(*) FROM R WHERE "_s + where).toInt();
    };
    c.setFindText(u"øyvind"_s);
    // SQLite's LIKE ignores case for ASCII letters only, so the pattern has the capital Ø as
    // stored. The grid is given the small letter and must fold it.
    QCOMPARE(c.recordCount(), sqlCount(u"Artist LIKE 'Øyvind%'"_s));
    c.setFindText(u"99"_s);
    // Stars runs from 0 to 5 and cannot contain "99", so ID and Artist are the only fields the
    // query has to cover.
    QCOMPARE(c.recordCount(), sqlCount(u"ID LIKE '%99%' OR Artist LIKE '%99%'"_s));
    c.setFindText(u"4.5"_s);
    QCOMPARE(c.recordCount(), sqlCount(u"Rating = 9"_s));
}

// A large dataset (read on worker threads, each distinct value keyed once) sorts and
// groups as a plain stable sort with the collator does over the same values in memory:
// null first, numbers by value before texts, texts by the collation without regard to
// case, then by their case-folded code units, then by row.
void TestGridController::datasetSortAndGroupOnLargeTable()
{
    // Name has no declared type, so it keeps integers, reals and texts as they come.
    GridTableFixture table(
        u"gridcontrollersort"_s,
        u"CREATE TABLE R (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, Name, Year integer);"
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30000) "
        "INSERT INTO R (Name, Year) SELECT CASE x % 17 WHEN 0 THEN NULL WHEN 1 THEN x % 9 "
        "WHEN 2 THEN (x % 5) - 1.5 WHEN 3 THEN '' ELSE CASE x % 12 WHEN 0 THEN 'Abba' "
        "WHEN 1 THEN 'abba' WHEN 2 THEN 'ÅSA' WHEN 3 THEN 'åsa' WHEN 4 THEN 'Øystein' "
        "WHEN 5 THEN 'Éclair' WHEN 6 THEN 'eclair' WHEN 7 THEN 'the Band' WHEN 8 THEN "
        "'Zoë' WHEN 9 THEN 'zoe' WHEN 10 THEN 'Straße' ELSE 'STRASSE' END || ' ' || "
        "((x / 12) % 2000) END, 1950 + x % 7 FROM n;"_s);
    Dataset &ds = table.ds;
    GridDatasetRowSource &source = table.source;
    GridController c;
    for (const QString &f : {u"ID"_s, u"Name"_s, u"Year"_s})
        c.addItem(item(f));
    c.setKeyField(u"ID"_s);
    c.setSource(&source);
    const int n = ds.recordCount();
    QCOMPARE(n, 30000);
    const int nameItem = c.itemByFieldName(u"Name"_s), yearItem = c.itemByFieldName(u"Year"_s);

    QLocale locale;
    // In the C locale QCollator would compare plain character codes. English takes its place so
    // that the reference uses language rules wherever the test runs.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const size_t rows = static_cast<size_t>(n);
    // The reference works on copies of the values, so later changes in the dataset do not reach it
    // by themselves.
    std::vector<QVariant> names(rows), years(rows);
    for (int r = 0; r < n; ++r) {
        names[size_t(r)] = source.value(r, source.fieldIndex(u"Name"_s));
        years[size_t(r)] = source.value(r, source.fieldIndex(u"Year"_s));
    }
    const auto compare = [&](const QVariant &a, const QVariant &b) {
        // Ranks null as 0, numbers as 1 and texts as 2. The rank decides before the value, so the
        // number 8 comes before each text, even one that starts with a digit.
        const auto kind = [](const QVariant &v) {
            return v.isNull() ? 0 : v.typeId() == QMetaType::QString ? 2 : 1;
        };
        if (kind(a) != kind(b))
            return kind(a) < kind(b) ? -1 : 1;
        // Integers and reals share one order through double: 2 comes before 2.5, and an integer 1
        // equals a real 1.0.
        if (kind(a) == 1)
            return a.toDouble() < b.toDouble() ? -1 : a.toDouble() > b.toDouble() ? 1 : 0;
        if (kind(a) == 0)
            return 0;
        if (const int k = collator.compare(a.toString(), b.toString()))
            return k;
        // Splits texts that the collator calls equal but that differ after case folding. "ÅSA 7"
        // and "åsa 7" are equal in both steps and therefore fall into one group.
        return a.toString().toCaseFolded().compare(b.toString().toCaseFolded());
    };
    struct Column {
        // Points at names or years and does not copy them, so a value changed there is seen by the
        // next plainSort(). The address also tells later which item the column belongs to.
        const std::vector<QVariant> *values;
        bool descending;
    };
    const auto plainSort = [&](const std::vector<Column> &columns) {
        std::vector<int> order(rows);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            for (const Column &col : columns) {
                const int k = compare((*col.values)[size_t(a)], (*col.values)[size_t(b)]);
                // The first column that differs decides. Falling order turns the comparison round
                // instead of reversing the finished list, so equal records stay in row order
                // either way.
                if (k != 0)
                    return col.descending ? k > 0 : k < 0;
            }
            return false;
        });
        return order;
    };
    // The groups of one column over records in order: runs of equal values, each shown
    // by the least of its values in code-unit order.
    const auto plainGroups = [&](const std::vector<int> &order) {
        std::vector<std::pair<int, QVariant>> groups; // count, caption
        for (size_t i = 0; i < order.size(); ++i) {
            const QVariant &v = names[size_t(order[i])];
            // The records are in order, so equal values stand together and a new group starts
            // wherever a value differs from the one before it. It starts with a count of 0 and is
            // counted up just below.
            if (i == 0 || compare(names[size_t(order[i - 1])], v) != 0)
                groups.emplace_back(0, v);
            auto &g = groups.back();
            ++g.first;
            // Only texts compete for the caption. Equal numbers keep the value of the first
            // record, even if one is an integer and another a real.
            if (v.typeId() == QMetaType::QString &&
                QStringView(v.toString()).compare(g.second.toString()) < 0)
                g.second = v;
        }
        return groups;
    };
    const auto shownGroups = [&] {
        std::vector<std::pair<int, QVariant>> groups;
        for (const int g : c.rootGroups())
            groups.emplace_back(c.groups()[size_t(g)].count, c.groups()[size_t(g)].value);
        return groups;
    };

    const struct {
        const char *what;
        std::vector<Column> columns;
    } sorts[] = {
        {"name", {{&names, false}}},
        {"name descending", {{&names, true}}},
        {"name, year descending", {{&names, false}, {&years, true}}},
        {"year, name descending", {{&years, false}, {&names, true}}},
    };
    for (const auto &sort : sorts) {
        c.beginUpdate();
        c.clearSorting();
        // Each column is added to the sorting, so the cleared state must come first and the order
        // of the columns is their order of weight.
        for (const Column &col : sort.columns)
            c.setSortOrder(col.values == &names ? nameItem : yearItem,
                           col.descending ? GridSortOrder::Descending : GridSortOrder::Ascending,
                           true);
        c.endUpdate();
        // records() is compared as a whole, so ties must be in source row order too.
        QVERIFY2(c.records() == plainSort(sort.columns), sort.what);
    }

    // Grouped by name, the years descending within each group.
    c.beginUpdate();
    c.clearSorting();
    c.setGroupIndex(nameItem, 0);
    // This call replaces the sorting but not the grouping. Groups sort before all other keys, so
    // the reference puts the name first and the year second.
    c.setSortOrder(yearItem, GridSortOrder::Descending);
    c.endUpdate();
    std::vector<int> expected = plainSort({{&names, false}, {&years, true}});
    QVERIFY(c.records() == expected);
    QVERIFY(shownGroups() == plainGroups(expected));

    // A value changed through the dataset moves its record and its group's count; the
    // keys made again from the rows agree.
    const int row = expected[size_t(n / 2)];
    // Changes the record in the middle of the view. The new name is an ordinary text, so the
    // record leaves its old group and has to be placed by the collation.
    QVERIFY(source.setValue(row, source.fieldIndex(u"Name"_s), u"åsa 7"_s));
    // The change may reach the source and the view only through the event loop. QTRY runs it and
    // asks again until the value is there or the time is up.
    QTRY_COMPARE(source.value(row, source.fieldIndex(u"Name"_s)), QVariant(u"åsa 7"_s));
    names[size_t(row)] = u"åsa 7"_s;
    // plainSort() reads the changed names, so this is what a full sort of the new values gives.
    expected = plainSort({{&names, false}, {&years, true}});
    QTRY_VERIFY(c.records() == expected);
    QVERIFY(shownGroups() == plainGroups(expected));
    // refresh() makes the view again from the rows. It must match the view that was updated for
    // the one change.
    c.refresh();
    QVERIFY(c.records() == expected);
    QVERIFY(shownGroups() == plainGroups(expected));
}

void TestGridController::focusOpensCollapsedGroup()
{
    Fixture fx;
    GridController &c = fx.controller;
    c.setGroupIndex(fx.itemOf(u"MediaType"_s), 0);
    c.collapseAll();
    // Record 3 is beck, a CD. While its group is closed it has no row, which is reported as -1.
    QCOMPARE(c.rowOfRecord(3), -1);
    QSignalSpy focus(&c, &GridController::focusChanged);
    c.setFocusedRecord(3);
    QCOMPARE(c.focusedRecord(), 3);
    QVERIFY(c.rowOfRecord(3) >= 0);
    QCOMPARE(c.focusedRow(), c.rowOfRecord(3));
    // Opening the group shifts the rows, but the change of focus must still be reported once.
    QCOMPARE(focus.count(), 1);
    QCOMPARE(c.recordOfRow(0), -1); // a group row

    c.selectRow(0);
    const auto &g = c.groups()[size_t(c.rows()[0].group)];
    // Selecting a group row selects the records in the group; row 0 is the Cassette group.
    QCOMPARE(int(c.selectedRecords().size()), g.count);
}

void TestGridController::focusFollowsKeyAcrossReset()
{
    Fixture fx;
    GridController &c = fx.controller;
    c.setFocusedRecord(fx.source.fieldIndex(u"ID"_s) >= 0 ? 5 : -1); // ID 6, Blur
    QCOMPARE(fx.source.value(c.focusedRecord(), 1).toString(), u"Blur"_s);
    auto rows = catalogue();
    std::reverse(rows.begin(), rows.end());
    fx.source.setRows(rows);
    // Reversed, Blur has moved from row 5 to row 4. The focus was found again through the key
    // field, not kept by number.
    QCOMPARE(fx.source.value(c.focusedRecord(), 1).toString(), u"Blur"_s);
    QCOMPARE(c.recordByKey(6), c.focusedRecord());

    // A focused record that the filter removes passes the focus to the first record.
    c.filter().addCondition(0, u"Artist"_s, FilterOperator::Equal, u"Cream"_s);
    // Blur fails the new condition and Cream is the only record left, so the focus has just one
    // place to go.
    c.filterChanged();
    QCOMPARE(fx.source.value(c.focusedRecord(), 1).toString(), u"Cream"_s);
}

void TestGridController::navigationInViewOrder()
{
    Fixture fx;
    GridController &c = fx.controller;
    c.setSortOrder(fx.itemOf(u"ReleaseYear"_s), GridSortOrder::Descending);
    // Takes the first record of the view, not source row 0; with falling years that is Homogenic
    // from 1997.
    c.setFocusedRecord(c.records().front());
    QVERIFY(c.isFocusedFirst());
    // At either end the focus call returns false and moves nothing, which is also what ends the
    // loop below.
    QVERIFY(!c.focusPrior());
    int steps = 0;
    while (c.focusNext())
        ++steps;
    // Starting on the first of ten records, nine steps reach the last. A record that was skipped
    // or visited twice would change the number.
    QCOMPARE(steps, c.recordCount() - 1);
    QVERIFY(c.isFocusedLast());
    QCOMPARE(c.focusedRecord(), c.records().back());
}

void TestGridController::layoutRoundTrip()
{
    const QString key = u"Software\\Test\\Grid\\Layout\\"_s;
    Fixture fx;
    GridController &c = fx.controller;
    c.beginUpdate();
    // Moving changes the order on screen, not the item numbers; the tests look items up by field
    // each time.
    c.moveItem(fx.itemOf(u"ReleaseYear"_s), 0);
    c.moveItem(fx.itemOf(u"ID"_s), 5);
    c.setItemVisible(fx.itemOf(u"Status"_s), false);
    c.setItemWidth(fx.itemOf(u"Artist"_s), 237);
    c.setGroupIndex(fx.itemOf(u"MediaType"_s), 0);
    c.setSortOrder(fx.itemOf(u"Artist"_s), GridSortOrder::Descending);
    c.setSortOrder(fx.itemOf(u"ReleaseName"_s), GridSortOrder::Ascending, true);
    // Lines per item are written straight into the item.
    c.itemRef(fx.itemOf(u"ReleaseName"_s)).lineCount = 3;
    c.endUpdate();
    GridLayout stored = GridLayout::capture(c);
    // Settings are extra numbers of the view, stored along with the items. The controller does not
    // know them.
    stored.settings.insert(u"CardWidth"_s, 412);
    QVERIFY(stored.store(HKEY_CURRENT_USER, key, u"TableView"_s));

    Fixture other;
    const auto loaded = GridLayout::load(HKEY_CURRENT_USER, key, u"TableView"_s);
    QVERIFY(loaded);
    QCOMPARE(loaded->settings.value(u"CardWidth"_s), 412);
    loaded->applyTo(other.controller);
    GridLayout again = GridLayout::capture(other.controller);
    // A capture from the controller has no CardWidth, so the settings are copied over before the
    // two layouts are compared as wholes.
    again.settings = stored.settings;
    QCOMPARE(again, stored);
    // Equal layouts could still be applied wrongly, so the resulting views are compared too. Item
    // numbers match because both fixtures add their items in the same order.
    QCOMPARE(other.controller.visibleItems(), c.visibleItems());
    QCOMPARE(other.controller.groupedItems(), c.groupedItems());
    QCOMPARE(other.controller.sortedItems(), c.sortedItems());
    QCOMPARE(other.controller.records(), c.records());
    QCOMPARE(other.controller.item(other.itemOf(u"Artist"_s)).width, 237);

    // A view that was never stored keeps its design.
    QVERIFY(!GridLayout::load(HKEY_CURRENT_USER, key, u"Nothing"_s));
    // Storing again replaces the old items.
    GridLayout small;
    small.items.append({u"colID"_s, 0, true, 50, GridSortOrder::None, -1, -1, 1});
    // One item is stored over a layout of six. Loading must find one, so the keys of the others
    // have to be removed when storing.
    QVERIFY(small.store(HKEY_CURRENT_USER, key, u"TableView"_s));
    QCOMPARE(GridLayout::load(HKEY_CURRENT_USER, key, u"TableView"_s)->items.size(), 1);
}

void TestGridController::damagedLayoutIsSkipped()
{
    using namespace platform;
    const QString path = u"Software\\Test\\Grid\\Layout\\Broken"_s;
    RegistryKey a(RegistryRoot::CurrentUser, path + u"\\colArtist"_s, true);
    // The position is a text where a number belongs, so colArtist cannot be placed and is left out
    // as a whole.
    a.setValue(u"Index"_s, RegistryValue::fromString(u"first"_s));
    RegistryKey b(RegistryRoot::CurrentUser, path + u"\\colReleaseName"_s, true);
    b.setValue(u"Index"_s, RegistryValue::fromDWord(0));
    // Numbers far outside any useful range. Read as signed 32-bit values, 0xffffffff is -1, which
    // means not grouped, and 0x80000000 is -2147483648, which must become one line.
    b.setValue(u"Width"_s, RegistryValue::fromDWord(0x7fffffff));
    b.setValue(u"GroupIndex"_s, RegistryValue::fromDWord(0xffffffff));
    b.setValue(u"LineCount"_s, RegistryValue::fromDWord(0x80000000));
    const auto loaded =
        GridLayout::load(HKEY_CURRENT_USER, u"Software\\Test\\Grid\\Layout"_s, u"Broken"_s);
    QVERIFY(loaded);
    // One bad item does not spoil the layout: the other is still loaded, with its numbers brought
    // into range.
    QCOMPARE(loaded->items.size(), 1);
    QCOMPARE(loaded->items[0].name, u"colReleaseName"_s);
    QVERIFY(loaded->items[0].width <= 20000);
    QCOMPARE(loaded->items[0].groupIndex, -1);
    QCOMPARE(loaded->items[0].lineCount, 1);
    Fixture fx;
    loaded->applyTo(fx.controller);
    // The stored position 0 puts ReleaseName first. The items the layout does not mention stay in
    // the controller.
    QCOMPARE(fx.controller.itemOrder().first(), fx.itemOf(u"ReleaseName"_s));
    QCOMPARE(fx.controller.recordCount(), 10);
}

// There are no widgets here, so a QCoreApplication is enough; the dataset test still needs its
// event loop.
QTEST_GUILESS_MAIN(TestGridController)
#include "tst_grid_controller.moc"
