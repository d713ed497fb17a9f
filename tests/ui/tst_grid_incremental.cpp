// Rows that change one at a time: a posted, added or deleted row reaches the
// controller and the display model as a change of that row, lands where a full
// layout would put it, and leaves focus, selection and open groups alone. The
// display model is checked by QAbstractItemModelTester throughout.

#include "GridTableFixture.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <random>

using namespace Qt::StringLiterals;

namespace {

const QStringList kFields{u"ID"_s, u"Artist"_s, u"ReleaseYear"_s, u"MediaType"_s, u"Title"_s};
const QStringList kArtists{u"Abba"_s, u"abba"_s, u"Beka"_s, u"beka"_s, u"Cream"_s,
                           u"Dido"_s, u"eels"_s, u"Eels"_s, u"Blur"_s, QString()};
const QStringList kMedia{u"CD"_s, u"Vinyl"_s, u"cd"_s, u"Cassette"_s, u"File"_s};

QVariantList randomRow(std::mt19937 &rng, int id)
{
    const QString artist = kArtists[int(rng() % kArtists.size())];
    return {id, artist.isEmpty() ? QVariant() : QVariant(artist), 1960 + int(rng() % 12),
            kMedia[int(rng() % kMedia.size())], u"Title %1"_s.arg(rng() % 50)};
}

// A table R of COUNT releases of the known artists (never the null one) in random order.
QString randomReleases(unsigned seed, int count)
{
    QString script = u"CREATE TABLE R (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                     "Artist text, ReleaseYear integer, MediaType text);"_s;
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i)
        script += u"INSERT INTO R (Artist, ReleaseYear, MediaType) VALUES ('%1', %2, '%3');"_s
                      .arg(kArtists[int(rng() % (kArtists.size() - 1))])
                      .arg(1960 + int(rng() % 20))
                      .arg(kMedia[int(rng() % kMedia.size())]);
    return script;
}

struct Fixture {
    GridMemoryRowSource source{kFields};
    GridController controller;
    int nextId = 1;

    explicit Fixture(int rows, std::mt19937 &rng)
    {
        std::vector<QVariantList> all;
        for (int i = 0; i < rows; ++i)
            all.push_back(randomRow(rng, nextId++));
        source.setRows(std::move(all));
        controller.setKeyField(u"ID"_s);
        for (const QString &f : kFields) {
            GridItem it;
            it.name = f;
            it.fieldName = f;
            it.caption = f;
            controller.addItem(it);
        }
        controller.setSource(&source);
    }
    int item(const QString &name) const { return controller.itemByName(name); }
    int recordOfId(int id) const { return controller.recordByKey(id); }
};

// What the views show, by identity: group rows by key and caption, data rows by ID.
QStringList shown(const GridController &c)
{
    QStringList out;
    for (const GridController::DisplayRow &row : c.rows()) {
        if (row.group >= 0)
            out << u"G "_s + c.groups()[size_t(row.group)].key + u" | "_s + c.groupText(row.group);
        else
            out << u"R "_s + c.source()->value(row.record, 0).toString();
    }
    return out;
}

} // namespace

class TestGridIncremental : public QObject
{
    Q_OBJECT
private slots:
    void matchesFullLayout_data();
    void matchesFullLayout();
    void changeKeepsFocusSelectionAndGroups();
    void tableViewFollowsSteps();
    void datasetPostAppendDelete();
    void rowsReadInChunks_data();
    void rowsReadInChunks();
};

void TestGridIncremental::matchesFullLayout_data()
{
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<bool>("twoLevels");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<int>("hook"); // 0 none, 1 sort key hook, 2 compare hook
    QTest::newRow("sorted only") << false << false << false << false << 0;
    QTest::newRow("grouped, open") << true << false << false << true << 0;
    QTest::newRow("grouped, closed") << true << false << false << false << 0;
    QTest::newRow("two levels, open, filtered") << true << true << true << true << 0;
    QTest::newRow("filtered, not grouped") << false << false << true << false << 0;
    QTest::newRow("key hook, two levels") << true << true << false << true << 1;
    QTest::newRow("compare hook, grouped") << true << false << false << true << 2;
}

// Random posts, inserts and deletes; after each, the incremental layout equals a
// full layout of the same rows, and the model tester finds no broken promise.
void TestGridIncremental::matchesFullLayout()
{
    QFETCH(bool, grouped);
    QFETCH(bool, twoLevels);
    QFETCH(bool, filtered);
    QFETCH(bool, expanded);
    QFETCH(int, hook);
    std::mt19937 rng(7);
    Fixture f(120, rng);
    GridController &c = f.controller;
    // Hooks that fold "e" into "a" in artists: values equal to a hook, not as texts.
    if (hook == 1)
        c.setSortKeyHook([](const GridItem &it, const QVariant &v) -> std::optional<QVariant> {
            if (it.fieldName != u"Artist"_s || v.isNull())
                return std::nullopt;
            return v.toString().replace(u'e', u'a');
        });
    if (hook == 2)
        c.setCompareHook(
            [](const GridItem &it, const QVariant &a, const QVariant &b) -> std::optional<int> {
                if (it.fieldName != u"Artist"_s)
                    return std::nullopt;
                return a.toString().toLower().compare(b.toString().toLower());
            });
    GridDisplayModel model(&c);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    c.beginUpdate();
    if (grouped)
        c.setGroupIndex(f.item(u"MediaType"_s), 0);
    if (twoLevels)
        c.setGroupIndex(f.item(u"Artist"_s), 1);
    else
        c.setSortOrder(f.item(u"Artist"_s), GridSortOrder::Ascending);
    c.setSortOrder(f.item(u"ReleaseYear"_s), GridSortOrder::Descending, true);
    if (filtered) {
        c.filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::GreaterEqual, 1963);
        c.filterChanged();
    }
    c.endUpdate();
    if (expanded)
        c.expandAll();
    else if (grouped && !c.groups().empty())
        c.setGroupExpanded(c.rootGroups().front(), true);

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    for (int step = 0; step < 150; ++step) {
        const int n = f.source.rowCount();
        const int kind = int(rng() % 4);
        if (kind == 0 || n < 5) {
            f.source.insertRow(int(rng() % (n + 1)), randomRow(rng, f.nextId++));
        } else if (kind == 1) {
            f.source.removeRow(int(rng() % n));
        } else {
            const int row = int(rng() % n);
            QVariantList values = randomRow(rng, f.source.value(row, 0).toInt());
            f.source.setRow(row, values);
            QCoreApplication::sendPostedEvents(&c);
        }
        QCOMPARE(model.rowCount(), c.rowCount());
        // The change reached the view as row changes, never as a reset.
        QCOMPARE(resets.count(), 0);
        // The key look-up follows renumbered and changed rows.
        const int probe = int(rng() % f.source.rowCount());
        QCOMPARE(c.recordByKey(f.source.value(probe, 0)), probe);
        const QStringList incremental = shown(c);
        const std::vector<int> records = c.records();
        c.refresh();
        QCOMPARE(incremental, shown(c));
        QCOMPARE(records, c.records());
        resets.clear();
    }
}

void TestGridIncremental::changeKeepsFocusSelectionAndGroups()
{
    std::mt19937 rng(11);
    Fixture f(200, rng);
    GridController &c = f.controller;
    c.beginUpdate();
    c.setGroupIndex(f.item(u"MediaType"_s), 0);
    c.setSortOrder(f.item(u"Artist"_s), GridSortOrder::Ascending);
    c.endUpdate();
    c.expandAll();
    // One group closed; the focused release moves to an open one.
    for (const int g : c.rootGroups())
        if (c.groups()[size_t(g)].key.endsWith(u":file"_s))
            c.setGroupExpanded(g, false);
    QStringList open;
    for (const GridController::Group &g : c.groups())
        if (g.expanded)
            open << g.key;

    const int focused = f.recordOfId(10);
    const int selected = f.recordOfId(20);
    c.setFocusedRecord(focused);
    c.setSelectedRecords({focused, selected});
    GridDisplayModel model(&c);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(&c, &GridController::layoutChanged);

    // The focused release moves to another artist and media type.
    QCOMPARE(f.source.value(focused, 0).toInt(), 10);
    f.source.setRow(focused, {10, u"zz top"_s, 1970, u"Vinyl"_s, u"Eliminator"_s});
    QCoreApplication::sendPostedEvents(&c);
    // A release is added at the top (renumbering every record) and one deleted.
    f.source.insertRow(0, {9999, u"Abba"_s, 1975, u"CD"_s, u"Arrival"_s});
    f.source.removeRow(f.recordOfId(30));

    QCOMPARE(resets.count(), 0);
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(c.source()->value(c.focusedRecord(), 0).toInt(), 10);
    QSet<int> ids;
    for (const int r : c.selectedRecords())
        ids.insert(c.source()->value(r, 0).toInt());
    QCOMPARE(ids, (QSet<int>{10, 20}));
    const int row = c.rowOfRecord(c.focusedRecord());
    QVERIFY(row >= 0);
    QCOMPARE(c.displayText(c.recordOfRow(row), f.item(u"Artist"_s)), u"zz top"_s);
    for (const GridController::Group &g : c.groups())
        QCOMPARE(g.expanded, open.contains(g.key));
    // A new release lands in its sorted place.
    const int added = f.recordOfId(9999);
    QVERIFY(added >= 0);
    const int position = c.positionOfRecord(added);
    QVERIFY(position >= 0);
    const std::vector<int> before = c.records();
    c.refresh();
    QCOMPARE(c.records(), before);
    QCOMPARE(f.recordOfId(30), -1);
}

// The table mirrors the controller's selection and current row after a posted
// change moved the focused row, without a reset of the model.
void TestGridIncremental::tableViewFollowsSteps()
{
    GridMemoryRowSource source(kFields);
    std::vector<QVariantList> all;
    for (int i = 1; i <= 60; ++i)
        all.push_back({i, kArtists[i % 9], 1960 + i % 7, kMedia[i % 2], u"T"_s});
    source.setRows(all);
    GridTableView view;
    GridController *c = view.controller();
    c->setKeyField(u"ID"_s);
    for (const QString &name : kFields) {
        GridItem it;
        it.name = name;
        it.fieldName = name;
        it.caption = name;
        c->addItem(it);
    }
    c->setSource(&source);
    c->setGroupIndex(c->itemByName(u"MediaType"_s), 0);
    c->setSortOrder(c->itemByName(u"Artist"_s), GridSortOrder::Ascending);
    c->expandAll();
    view.resize(600, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAbstractItemModelTester tester(view.displayModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    c->setFocusedRecord(5);
    c->setSelectedRecords({5, 7});
    QSignalSpy resets(view.displayModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(view.displayModel(), &QAbstractItemModel::rowsInserted);
    source.setRow(5, {6, u"Zappa"_s, 1969, kMedia[0], u"Hot Rats"_s});
    QCoreApplication::sendPostedEvents(c);
    source.appendRow({61, u"Abba"_s, 1974, u"DVD"_s, u"Waterloo"_s});
    QCOMPARE(resets.count(), 0);
    QVERIFY(inserted.count() >= 2); // the moved row, the new group row
    QTableView *table = view.tableView();
    QCOMPARE(table->currentIndex().row(), c->rowOfRecord(5));
    QSet<int> selectedRecords;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        selectedRecords.insert(c->recordOfRow(index.row()));
    QCOMPARE(selectedRecords, (QSet<int>{5, 7}));
    // Group rows, the new one too, span the table.
    for (int row = 0; row < c->rowCount(); ++row)
        if (c->rows()[size_t(row)].group >= 0)
            QCOMPARE(table->columnSpan(row, 0), view.displayModel()->columnCount());
}

// A dataset's post, append and delete reach the grid as changes of one row: no
// reset of the display model, the layout a full one would make.
void TestGridIncremental::datasetPostAppendDelete()
{
    GridTableFixture table(u"gridincremental"_s, randomReleases(5, 80));
    Dataset &ds = table.ds;
    GridDatasetRowSource &source = table.source;
    GridController c;
    c.setKeyField(u"ID"_s);
    for (const QString &f : {u"ID"_s, u"Artist"_s, u"ReleaseYear"_s, u"MediaType"_s}) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        it.caption = f;
        c.addItem(it);
    }
    c.setSource(&source);
    c.setGroupIndex(c.itemByName(u"MediaType"_s), 0);
    c.setSortOrder(c.itemByName(u"Artist"_s), GridSortOrder::Ascending);
    c.expandAll();
    GridDisplayModel display(&c);
    QAbstractItemModelTester tester(&display,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int focusedId = 7;
    c.setFocusedRecord(c.recordByKey(focusedId));
    QSignalSpy resets(&display, &QAbstractItemModel::modelReset);
    const auto sameAsFull = [&] {
        const QStringList incremental = shown(c);
        c.refresh();
        return incremental == shown(c);
    };

    // Post: a release moves to another artist.
    QVERIFY(ds.locate(u"ID"_s, 3));
    ds.edit();
    ds.setValue(u"Artist"_s, u"Zed"_s);
    ds.post();
    QCoreApplication::sendPostedEvents(&c);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(c.displayText(c.recordByKey(3), c.itemByName(u"Artist"_s)), u"Zed"_s);
    QVERIFY(c.positionOfRecord(c.recordByKey(3)) >= 0);
    QVERIFY(sameAsFull());
    resets.clear();

    // Append: a new release in a new media type.
    ds.append();
    ds.setValue(u"Artist"_s, u"abba"_s);
    ds.setValue(u"ReleaseYear"_s, 1999);
    ds.setValue(u"MediaType"_s, u"MiniDisc"_s);
    ds.post();
    QCoreApplication::sendPostedEvents(&c);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(c.recordCount(), 81);
    QVERIFY(sameAsFull());
    resets.clear();

    // Delete.
    QVERIFY(ds.locate(u"ID"_s, 10));
    ds.deleteRecord();
    QCoreApplication::sendPostedEvents(&c);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(c.recordCount(), 80);
    QCOMPARE(c.recordByKey(10), -1);
    QVERIFY(sameAsFull());
    QCOMPARE(c.source()->value(c.focusedRecord(), 0).toInt(), focusedId);

    // With the cursor bound, deleting the focused release leaves focus and cursor
    // on the same neighbour.
    source.bindCursor(&c);
    QVERIFY(ds.locate(u"ID"_s, focusedId));
    QCOMPARE(c.source()->value(c.focusedRecord(), 0).toInt(), focusedId);
    resets.clear();
    ds.deleteRecord();
    QCoreApplication::sendPostedEvents(&c);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(c.recordByKey(focusedId), -1);
    QVERIFY(c.focusedRecord() >= 0);
    QCOMPARE(c.focusedRecord(), ds.row());
    QVERIFY(sameAsFull());
}

QTEST_MAIN(TestGridIncremental)
#include "tst_grid_incremental.moc"

void TestGridIncremental::rowsReadInChunks_data()
{
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<bool>("grouped");
    QTest::addColumn<bool>("filtered");
    QTest::newRow("in the source's order") << false << false << false;
    QTest::newRow("in the source's order, filtered") << false << false << true;
    QTest::newRow("sorted") << true << false << false;
    QTest::newRow("grouped and sorted, filtered") << true << true << true;
}

// A dataset read on a worker hands its rows over in growing chunks: each lands where a
// full layout puts it, the views follow without a reset, and the focus stays.
void TestGridIncremental::rowsReadInChunks()
{
    QFETCH(bool, sorted);
    QFETCH(bool, grouped);
    QFETCH(bool, filtered);
    GridTableFixture table(u"gridchunks"_s, randomReleases(9, 6000), {},
                           GridTableFixture::Read::InBackground, u"SELECT * FROM R ORDER BY ID"_s);
    Dataset &ds = table.ds;
    QVERIFY(ds.isLoading());
    GridDatasetRowSource &source = table.source;
    GridController c;
    c.setKeyField(u"ID"_s);
    for (const QString &f : {u"ID"_s, u"Artist"_s, u"ReleaseYear"_s, u"MediaType"_s}) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        it.caption = f;
        c.addItem(it);
    }
    c.setSource(&source);
    source.bindCursor(&c);
    c.beginUpdate();
    if (grouped)
        c.setGroupIndex(c.itemByName(u"MediaType"_s), 0);
    if (sorted)
        c.setSortOrder(c.itemByName(u"Artist"_s), GridSortOrder::Ascending);
    if (filtered) {
        c.filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::GreaterEqual, 1965);
        c.filterChanged();
    }
    c.endUpdate();
    c.expandAll();
    GridDisplayModel display(&c);
    QAbstractItemModelTester tester(&display,
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&display, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&c, &GridController::rowsInserted);
    QVERIFY(QTest::qWaitFor([&] { return !ds.isLoading(); }, 120000));
    QCOMPARE(ds.recordCount(), 6000);
    QCOMPARE(resets.count(), 0);
    QVERIFY(inserts.count() > 1); // several chunks
    QCOMPARE(display.rowCount(), c.rowCount());
    const int focused = c.focusedRecord();
    QVERIFY(focused >= 0);
    const QStringList incremental = shown(c);
    const std::vector<int> records = c.records();
    c.refresh();
    QCOMPARE(incremental, shown(c));
    QCOMPARE(records, c.records());
    QCOMPARE(c.focusedRecord(), focused);
}
