// The grid views over the engine: table header sorting, the group-by box,
// group rows, in-place editing through the editor factory, card hit-testing
// and blank covers, the customisation form, the filter builder, the find
// panel, stored layouts, a dataset as row source, and hidden views that catch up
// when they are shown.

#include "GridTableFixture.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridCustomizationForm.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridFilterBar.h"
#include "platform/ui/grid/GridFilterBuilder.h"
#include "platform/ui/grid/GridFindPanel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractItemModelTester>
#include <QAbstractScrollArea>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The fields of the sample rows, in the order of the values in a row: column 1 is Artist and
// column 5 is Cover. The items are added in this same order, so item numbers run from 0 (ID) to 5
// (Cover). The tests put a view over a source with these fields, change the controller or the
// source, and then read the outcome back from the controller, the display model or the widgets
// themselves.
const QStringList kFields{u"ID"_s,          u"Artist"_s,    u"ReleaseName"_s,
                          u"ReleaseYear"_s, u"MediaType"_s, u"Cover"_s};

// Record numbers count from 0 while IDs count from 1, so record 3 is Blur with ID 4. The tests
// rely on the mix: three CDs and two Vinyls, artists not in alphabetical order, and an empty Cover
// in each row.
std::vector<QVariantList> rows()
{
    return {
        {1, u"Cream"_s, u"Disraeli Gears"_s, 1967, u"CD"_s, QVariant()},
        {2, u"The Beatles"_s, u"Abbey Road"_s, 1969, u"Vinyl"_s, QVariant()},
        {3, u"Abba"_s, u"Arrival"_s, 1976, u"CD"_s, QVariant()},
        {4, u"Blur"_s, u"Parklife"_s, 1994, u"Vinyl"_s, QVariant()},
        {5, u"Beck"_s, u"Odelay"_s, 1996, u"CD"_s, QVariant()},
    };
}

// Names each item after its field, so that itemByName() finds it by field name in every test.
// Cover becomes a picture item without a caption, four lines high, which makes it the tall row of
// a card.
void addItems(GridController *c)
{
    for (const QString &f : kFields) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        it.caption = f;
        it.width = 90;
        if (f == u"Cover"_s) {
            it.editorKind = GridEditorKind::Image;
            it.showCaption = false;
            it.lineCount = 4;
        }
        c->addItem(it);
    }
}

// The point is in the coordinates of the header's viewport, where the clicks are sent. LOGICAL is
// a section number, not its visual place, so the result still holds after sections were moved.
QPoint sectionCenter(QHeaderView *h, int logical)
{
    return {h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2, h->height() / 2};
}

// Builds the data of an item dragged out of VIEW. The text starts with the view's address and the
// item number, so a receiver can tell which view the item came from. The caller owns the result;
// drag events do not take it over.
QMimeData *dragged(const GridView *view, int item)
{
    auto *mime = new QMimeData;
    mime->setData(u"application/x-zrv-grid-item"_s,
                  QStringLiteral("%1:%2:0").arg(quintptr(view)).arg(item).toLatin1());
    return mime;
}

// A table view over the sample rows with every item.
struct TableOverRows {
    // Declared before the view, so it is destroyed after it: the view's controller never holds a
    // source that is already gone.
    GridMemoryRowSource source{kFields};
    GridTableView view;

    TableOverRows()
    {
        source.setRows(rows());
        addItems(view.controller());
        view.controller()->setSource(&source);
    }
    // Gives back the outcome instead of checking it here, because a QVERIFY in a helper would
    // leave the helper and not the test. Tests that click or grab pixels need the window exposed
    // first.
    bool show()
    {
        view.resize(700, 300);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
};

// A view in a stack beside a blank page, the two stacks of a test alike in size.
struct Stacked {
    // The stack takes over both pages when they are added, so neither pointer is deleted here.
    QStackedWidget stack;
    QWidget *blank = new QWidget;
    GridView *view;

    // The cast gives both branches of the conditional one type, as pointers to two different view
    // classes have none in common by themselves.
    Stacked(bool cards, GridMemoryRowSource &source)
        : view(cards ? static_cast<GridView *>(new GridCardView) : new GridTableView)
    {
        addItems(view->controller());
        view->controller()->setKeyField(u"ID"_s);
        view->controller()->setSource(&source);
        // The first page added to a QStackedWidget becomes the current one. Adding the blank page
        // first therefore leaves the view hidden until a test makes it current.
        stack.addWidget(blank);
        stack.addWidget(view);
        stack.resize(700, 300);
    }
};

// What a table shows, read from its widgets as they are.
QStringList tableState(QTableView *table)
{
    // Everything is read through the QTableView and its model, without asking the GridTableView,
    // whose own queries would bring a hidden view up to date and so spoil the comparison.
    const QAbstractItemModel *m = table->model();
    const QHeaderView *h = table->horizontalHeader();
    QStringList state{u"%1 rows, %2 columns, %3 sections"_s.arg(m->rowCount())
                          .arg(m->columnCount())
                          .arg(h->count())};
    // Sections are listed by logical number with their visual place beside it, so a moved column
    // shows up as well as a resized or renamed one.
    for (int s = 0; s < h->count(); ++s)
        state << u"section %1 \"%2\" at %3, %4 px"_s.arg(s)
                     .arg(m->headerData(s, Qt::Horizontal).toString())
                     .arg(h->visualIndex(s))
                     .arg(h->sectionSize(s));
    // The span of column 0 tells a group row from a data row: a group row spans all columns, a
    // data row spans 1.
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int column = 0; column < m->columnCount(); ++column)
            cells << m->index(r, column).data().toString();
        state << cells.join(u'|') + u" spans %1"_s.arg(table->columnSpan(r, 0));
    }
    state
        << u"current %1:%2"_s.arg(table->currentIndex().row()).arg(table->currentIndex().column());
    QStringList selected;
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        selected << QString::number(index.row());
    // selectedRows() promises no order, so the numbers are sorted before they are joined. They
    // sort as text, 10 before 9, which does no harm since both tables are treated alike.
    selected.sort();
    state << u"selected "_s + selected.join(u',');
    return state;
}

// What a card view shows besides its cards' painting: the scroll range. (Where it is
// scrolled to is not compared: a hidden card view does not follow the focus.)
QStringList cardState(QAbstractScrollArea *area)
{
    // The range depends on the number of cards, their height and how many fit beside each other,
    // so a change of rows, lines or card width that was missed shows here.
    const QScrollBar *bar = area->verticalScrollBar();
    return {
        u"scroll %1..%2 page %3"_s.arg(bar->minimum()).arg(bar->maximum()).arg(bar->pageStep())};
}

// Changes made alike to a view shown all along and to one hidden meanwhile.
using ViewChange = void (*)(GridView &view, GridMemoryRowSource &source);
// Each change is run twice, once for each view. Changes through the controller touch only the view
// passed in, but both views share one source, so a change of the source reaches both views both
// times. A new entry is picked up by the test without further work.
const std::pair<const char *, ViewChange> kViewChanges[] = {
    {"source rows replaced",
     [](GridView &, GridMemoryRowSource &source) {
         // The five sample rows and 55 more make 60, with IDs going on from 6 so that no key
         // repeats. Odd IDs are CDs and even ones Vinyl, with years from 1956 to 2010.
         std::vector<QVariantList> more = rows();
         for (int i = 6; i <= 60; ++i)
             more.push_back({i, u"Artist %1"_s.arg(i), u"Release %1"_s.arg(i), 1950 + i,
                             i % 2 ? u"CD"_s : u"Vinyl"_s, QVariant()});
         source.setRows(more);
     }},
    {"rows inserted and removed",
     [](GridView &, GridMemoryRowSource &source) {
         // Starting from IDs 1 to 5, the insertion gives 1, 7, 2, 3, 4, 5, and removing row 3
         // takes out ID 3. The second run starts from 1, 7, 2, 4, 5 and ends with 1, 7, 7, 4, 5.
         source.insertRow(1, {7, u"Can"_s, u"Tago Mago"_s, 1971, u"Vinyl"_s, QVariant()});
         source.removeRow(3);
         source.setRow(0, {1, u"Cream"_s, u"Wheels of Fire"_s, 1968, u"CD"_s, QVariant()});
         // A changed row reaches the controller through a posted event, so the queue is emptied
         // here; otherwise the states could be compared before the new values had arrived.
         QCoreApplication::sendPostedEvents();
     }},
    {"filtered and found",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         // Editing the filter object is not enough by itself; filterChanged() makes the controller
         // apply it. Cream, The Beatles and Abba are from before 1990, and all three also contain
         // the "a" searched for next.
         c->filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::Less, 1990);
         c->filterChanged();
         c->setFindText(u"a"_s);
     }},
    {"sorted",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         c->setSortOrder(c->itemByName(u"Artist"_s), GridSortOrder::Descending);
     }},
    {"grouped",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         c->setGroupIndex(c->itemByName(u"MediaType"_s), 0);
         c->expandAll();
         // Closing the first group after opening all of them leaves one closed and one open, so
         // both kinds are compared.
         c->setGroupExpanded(c->rootGroups().front(), false);
     }},
    {"items hidden, moved, widened and recaptioned",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         // Several changes in a row, so a hidden view has to end with the sum of them and not just
         // the last one. Order, width and caption show in a table's header, the line count in the
         // height of a card.
         c->setItemVisible(c->itemByName(u"Cover"_s), false);
         c->moveItem(c->itemByName(u"ReleaseYear"_s), 0);
         c->setItemWidth(c->itemByName(u"Artist"_s), 180);
         c->updateItem(c->itemByName(u"ReleaseName"_s),
                       [](GridItem &it) { it.caption = u"Title"_s; });
         c->updateItem(c->itemByName(u"Artist"_s), [](GridItem &it) { it.lineCount = 3; });
     }},
    {"recaptioned only",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         // Neither the rows nor the number of columns change here, so the table's state differs in
         // one header text alone, which a view that watches only its layout could miss.
         c->updateItem(c->itemByName(u"ReleaseName"_s),
                       [](GridItem &it) { it.caption = u"Title"_s; });
     }},
    {"focus and selection",
     [](GridView &view, GridMemoryRowSource &) {
         GridController *c = view.controller();
         // These are record numbers in the source, not rows of the view: the focus goes to Blur,
         // and The Beatles and Abba are then added to the selection.
         c->setFocusedRecord(3);
         c->selectRecord(1);
         c->selectRecord(2);
     }},
    {"sized by the view",
     [](GridView &view, GridMemoryRowSource &) {
         // These settings belong to one kind of view and not to the controller. The cast gives
         // null for the other kind, so one of the two branches runs.
         if (auto *table = qobject_cast<GridTableView *>(&view))
             table->setColumnAutoWidth(true);
         if (auto *cards = qobject_cast<GridCardView *>(&view)) {
             cards->setCardWidth(120);
             cards->setCardIndent(11);
         }
     }},
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, and a slot with a matching
// _data function once for each row of it. Each test builds its own views and sources, so none
// depends on what another left behind in memory.
class TestGridViews : public QObject
{
    Q_OBJECT
private slots:
    void selectedRecordsTravelAsKeys();
    void emptyViewShowsItsText();
    void autoWidthKeepsShortCaptionsWhole();
    void starsStandOutOfTheirBackground_data();
    void starsStandOutOfTheirBackground();
    void headerClicksSort();
    void groupByBoxTakesDraggedHeader();
    void groupRowsCollapseAndExpand();
    void groupRowsSpanWhereverScrolled();
    void editorFactoryEditsSource();
    void cardsHitTestAndBlankCover();
    void customizationFormHidesAndMoves();
    void filterBuilderAndBar();
    void findPanel();
    void viewLayoutRoundTrip();
    void datasetSource();
    void hiddenViewCatchesUpWhenShown_data();
    void hiddenViewCatchesUpWhenShown();
    void hiddenViewAnswersQueries();
};

// A drag of records carries the view's name and the keys of the selected records in view
// order, the focused one when none is selected; other data reads as nothing.
void TestGridViews::selectedRecordsTravelAsKeys()
{
    TableOverRows f;
    f.view.setObjectName(u"GridReleases"_s);
    GridController *c = f.view.controller();
    c->setKeyField(u"ID"_s);
    c->setSortOrder(c->itemByName(u"Artist"_s), GridSortOrder::Ascending);
    c->refresh();
    QString name;
    QVariantList keys;
    c->setFocusedRecord(3); // Blur
    // Cleared after the focus was set, so that nothing is selected and the drag has to fall back
    // on the focused record: record 3, key 4.
    c->clearSelection();
    std::unique_ptr<QMimeData> focused(f.view.selectedRecordsMimeData());
    QVERIFY(GridView::readRecordsMimeData(focused.get(), name, keys));
    QCOMPARE(name, u"GridReleases"_s);
    QCOMPARE(keys, (QVariantList{4}));
    c->clearSelection();
    c->selectRecord(0); // Cream
    c->selectRecord(2); // Abba
    std::unique_ptr<QMimeData> selected(f.view.selectedRecordsMimeData());
    QVERIFY(GridView::readRecordsMimeData(selected.get(), name, keys));
    // By artist Abba stands before Cream, so the keys come as 3, 1, although Cream was selected
    // first and has the lower record number.
    QCOMPARE(keys, (QVariantList{3, 1}));
    // Plain text that looks like a key must still be refused, since the format of the data decides
    // and not its content.
    QMimeData other;
    other.setText(u"3"_s);
    QVERIFY(!GridView::readRecordsMimeData(&other, name, keys));
}

// The empty text shows while no row does: painted in the middle of the empty view.
void TestGridViews::emptyViewShowsItsText()
{
    TableOverRows f;
    f.view.setEmptyText(u"< No data to display >"_s);
    QVERIFY(f.show());
    // Counts the pixels in the top 40 lines that differ from the background, which is sampled near
    // the lower left corner, away from the text. It grabs the viewport anew on each call, so it
    // can be used before and after a change.
    const auto painted = [&f] {
        const QImage shot = f.view.tableView()->viewport()->grab().toImage();
        const QColor background = shot.pixelColor(2, shot.height() - 2);
        int marked = 0;
        for (int y = 0; y < 40 && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                marked += shot.pixelColor(x, y) != background ? 1 : 0;
        return marked;
    };
    GridController *c = f.view.controller();
    // No release is later than the year 3000, so the filter leaves no row while the source still
    // has five.
    c->filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::Greater, 3000);
    c->filterChanged();
    QTRY_COMPARE(c->rowCount(), 0);
    QVERIFY(painted() > 20);
    // With the text taken away the same area must be plain, which proves that the pixels counted
    // before were the text and not a grid line or a frame.
    f.view.setEmptyText(QString());
    QCOMPARE(painted(), 0);
}

// Columns that share the width keep a short caption whole.
void TestGridViews::autoWidthKeepsShortCaptionsWhole()
{
    TableOverRows f;
    GridController *c = f.view.controller();
    const int year = c->itemByName(u"ReleaseYear"_s);
    // A width of 10 is far too small for the caption, so the column can pass only if sharing out
    // the width takes the caption into account.
    c->updateItem(year, [](GridItem &it) {
        it.caption = u"Release year"_s;
        it.width = 10;
    });
    f.view.setColumnAutoWidth(true);
    QVERIFY(f.show());
    QHeaderView *header = f.view.tableView()->horizontalHeader();
    const int needed = header->fontMetrics().horizontalAdvance(u"Release year"_s);
    // Item numbers are not column numbers, hence columnOfItem(). The check is repeated for a while
    // because the sections may get their final widths only after the window is shown.
    QTRY_VERIFY(header->sectionSize(f.view.displayModel()->columnOfItem(year)) > needed);
}

void TestGridViews::starsStandOutOfTheirBackground_data()
{
    QTest::addColumn<bool>("likeTheStars");
    QTest::newRow("plain row") << false;
    QTest::newRow("selection in the stars' colour") << true;
}

// Full stars are filled in their own colour, or in the outline's where the background
// is too close to it to tell them apart.
void TestGridViews::starsStandOutOfTheirBackground()
{
    QFETCH(bool, likeTheStars);
    GridTableView view;
    const QColor stars = view.colors().ratingStar;
    // Five per cent lighter than the stars is close enough to make them hard to see, while white
    // is the plain case. Black is passed as the outline colour, so it is the expected fill in the
    // close case.
    const QColor background = likeTheStars ? stars.lighter(105) : QColor(Qt::white);
    QImage image(120, 24, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    view.paintRating(&p, image.rect(), 5, Qt::black, background);
    // The painter is ended before the image is read, so that all drawing has reached the pixels.
    p.end();
    // The middle of the first star.
    const QColor centre = image.pixelColor(2 + 11, 12);
    QCOMPARE(centre, likeTheStars ? QColor(Qt::black) : stars);
}

void TestGridViews::headerClicksSort()
{
    TableOverRows f;
    QVERIFY(f.show());
    GridTableView &view = f.view;
    QHeaderView *header = view.tableView()->horizontalHeader();
    GridController *c = view.controller();
    const int artist = c->itemByName(u"Artist"_s);
    const int year = c->itemByName(u"ReleaseYear"_s);
    const int media = c->itemByName(u"MediaType"_s);

    // The viewport of the header takes the mouse events. The section's centre is worked out again
    // for each click, as an earlier click may have changed the header.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      sectionCenter(header, view.displayModel()->columnOfItem(artist)));
    QCOMPARE(c->item(artist).sortOrder, GridSortOrder::Ascending);
    // Checks the rows as well as the item's sort order: Abba is first by artist though it is third
    // in the source.
    QCOMPARE(view.displayModel()->index(0, view.displayModel()->columnOfItem(artist)).data(),
             QVariant(u"Abba"_s));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      sectionCenter(header, view.displayModel()->columnOfItem(artist)));
    QCOMPARE(c->item(artist).sortOrder, GridSortOrder::Descending);

    // Shift adds a second sort column, a plain click replaces both.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      sectionCenter(header, view.displayModel()->columnOfItem(media)));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      sectionCenter(header, view.displayModel()->columnOfItem(year)));
    // The plain click on MediaType dropped the sort by Artist, and the click with Shift put
    // ReleaseYear behind it, so the list gives the order of precedence.
    QCOMPARE(c->sortedItems(), (QList<int>{media, year}));
    // With Ctrl a click takes a column out of the sort and leaves the others, so ReleaseYear stays
    // as the only one.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      sectionCenter(header, view.displayModel()->columnOfItem(media)));
    QCOMPARE(c->sortedItems(), QList<int>{year});

    // Moving a header section moves the item.
    header->moveSection(header->visualIndex(view.displayModel()->columnOfItem(year)), 0);
    // The item order in the controller and the columns of the model must both follow the section,
    // or the next layout would put the column back.
    QCOMPARE(c->visibleItems().first(), year);
    QCOMPARE(view.displayModel()->columnItems().first(), year);
}

void TestGridViews::groupByBoxTakesDraggedHeader()
{
    TableOverRows f;
    QVERIFY(f.show());
    GridTableView &view = f.view;
    GridController *c = view.controller();
    const int media = c->itemByName(u"MediaType"_s);
    GridGroupByBox *box = view.groupByBox();

    // The events below only point to this data, so it has to live until both have been delivered.
    std::unique_ptr<QMimeData> mime(dragged(&view, media));
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(box, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(box, &drop);
    QCOMPARE(c->groupedItems(), QList<int>{media});
    QCOMPARE(box->buttonRects().size(), 1);
    // The grouped column leaves the header; its groups are rows with counts.
    QCOMPARE(view.displayModel()->columnOfItem(media), -1);
    // Groups start closed, so the five records show as two group rows. CD sorts before Vinyl and
    // holds Cream, Abba and Beck, hence the caption and count on row 0.
    QCOMPARE(view.displayModel()->rowCount(), 2);
    QCOMPARE(view.displayModel()->index(0, 0).data().toString(), u"MediaType: CD (3)"_s);
    QCOMPARE(view.tableView()->columnSpan(0, 0), view.displayModel()->columnCount());

    // A drag from another view is refused.
    GridTableView other;
    // The item number is the same as in the accepted drag and only the view's address differs, so
    // the refusal can come from nothing but the foreign view.
    std::unique_ptr<QMimeData> foreign(dragged(&other, media));
    QDragEnterEvent refused(QPoint(10, 10), Qt::MoveAction, foreign.get(), Qt::LeftButton, {});
    QApplication::sendEvent(box, &refused);
    QVERIFY(!refused.isAccepted());
}

void TestGridViews::groupRowsCollapseAndExpand()
{
    TableOverRows f;
    QVERIFY(f.show());
    GridTableView &view = f.view;
    GridController *c = view.controller();
    c->setGroupIndex(c->itemByName(u"MediaType"_s), 0);
    QCOMPARE(view.displayModel()->rowCount(), 2);
    QSignalSpy expansion(c, &GridController::groupExpansionChanged);
    QTableView *table = view.tableView();
    const QRect first = table->visualRect(view.displayModel()->index(0, 0));
    // The double-click goes to the viewport at the middle of the group row, as a user's would, and
    // must toggle the group exactly once.
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(expansion.count(), 1);
    QCOMPARE(view.displayModel()->rowCount(), 5); // CD group open: 2 group rows + 3
    // A double-click on a data cell reports the record, not a group toggle.
    QSignalSpy doubleClicks(&view, &GridView::recordDoubleClicked);
    // With the CD group open, row 0 is its group row and row 1 the first record in it.
    const QRect data = table->visualRect(view.displayModel()->index(1, 1));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, data.center());
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(doubleClicks[0][0].toInt(), c->recordOfRow(1));
    // Keys on a group row.
    table->setCurrentIndex(view.displayModel()->index(0, 0));
    // The Left key closes the current group, which takes the table from five rows back to two.
    // Opening both groups then gives two group rows and five records, seven in all.
    QTest::keyClick(table, Qt::Key_Left);
    QCOMPARE(view.displayModel()->rowCount(), 2);
    c->expandAll();
    QCOMPARE(view.displayModel()->rowCount(), 7);
    // Best fit makes a column wide enough for its longest value.
    const int name = c->itemByName(u"ReleaseName"_s);
    // The new width is stored in the item, so the controller is asked for it. "Disraeli Gears" is
    // the longest of the five titles, which makes it the lower limit.
    view.bestFit(name);
    QVERIFY(c->item(name).width >= table->fontMetrics().horizontalAdvance(u"Disraeli Gears"_s));
}

// A big grouped table: the group rows in view span the table wherever it is scrolled
// to, after each change of its rows.
void TestGridViews::groupRowsSpanWhereverScrolled()
{
    GridMemoryRowSource source{kFields};
    std::vector<QVariantList> many;
    // Dividing by 3 gives 1000 artists with three releases each: 1000 rows when closed, 4000 when
    // open. The number is padded to four digits so that sorting as text equals sorting by number.
    for (int i = 0; i < 3000; ++i)
        many.push_back({i, u"Artist %1"_s.arg(i / 3, 4, 10, QChar(u'0')), u"Release"_s, 1970,
                        u"CD"_s, QVariant()});
    source.setRows(many);
    GridTableView view;
    addItems(view.controller());
    view.controller()->setSource(&source);
    view.resize(700, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    GridController *c = view.controller();
    QTableView *table = view.tableView();
    // Checks every row in view. Pending events are handled first, so that scrolling and layout
    // have settled. A QVERIFY2 that fails leaves this lambda and not the test, so the later
    // positions are still checked and reported, each with its own label.
    const auto checkShown = [&](const char *where) {
        QCoreApplication::processEvents();
        const int columns = view.displayModel()->columnCount();
        const int top = table->rowAt(0);
        int bottom = table->rowAt(table->viewport()->height() - 1);
        // rowAt() gives -1 below the last row, which happens when the rows do not fill the
        // viewport; the last row is then the end of the range.
        if (bottom < 0)
            bottom = c->rowCount() - 1;
        QVERIFY2(top >= 0, where);
        // Data rows must have a span of exactly 1, so a span left behind on a row that used to be
        // a group row is found as well as a missing one.
        for (int row = top; row <= bottom; ++row)
            QVERIFY2(table->columnSpan(row, 0) == (c->recordOfRow(row) < 0 ? columns : 1),
                     qPrintable(u"%1: row %2"_s.arg(QLatin1String(where)).arg(row)));
    };
    c->setGroupIndex(c->itemByName(u"Artist"_s), 0);
    checkShown("collapsed, top");
    table->scrollToBottom();
    checkShown("collapsed, bottom");
    c->expandAll();
    QCOMPARE(c->rowCount(), 4000);
    table->scrollToTop();
    checkShown("expanded, top");
    // A far jump, a small step that may keep some rows in view, jumps forwards and backwards, and
    // the very end. An open group takes four rows, so group rows and data rows turn up together.
    for (const int value : {1500, 1510, 3200, 40, table->verticalScrollBar()->maximum()}) {
        table->verticalScrollBar()->setValue(value);
        checkShown(qPrintable(u"scrolled to %1"_s.arg(value)));
    }
    // Taller: the rows that come into view span too.
    view.resize(700, 900);
    checkShown("taller");
    // Record 1234 lies in the group of artist 411, far from the top and from the end, where the
    // scroll bar was left.
    c->setFocusedRecord(1234);
    checkShown("at the focused record");
    // The table shrinks from 4000 rows to 1000, so rows that were data before may now be group
    // rows and need a span.
    c->collapseAll();
    checkShown("collapsed again");
}

void TestGridViews::editorFactoryEditsSource()
{
    TableOverRows f;
    f.source.setEditable(true);
    GridTableView &view = f.view;
    int made = 0;
    // Makes an editor for Artist and returns null for any other field. The editor's name lets the
    // test find it below the table, and the counter shows how often one was made.
    view.setEditorFactory([&made](QWidget *parent, const GridItem &item, int) -> QWidget * {
        if (item.fieldName != u"Artist"_s)
            return nullptr;
        ++made;
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(u"sharedEditor"_s);
        return edit;
    });
    QVERIFY(f.show());
    const QModelIndex cell = view.displayModel()->index(
        0, view.displayModel()->columnOfItem(view.controller()->itemByName(u"Artist"_s)));
    // The source already allows editing, but a cell becomes editable only once the view's own
    // editing is turned on too.
    QVERIFY(!(view.displayModel()->flags(cell) & Qt::ItemIsEditable));
    view.setEditing(true);
    QVERIFY(view.displayModel()->flags(cell) & Qt::ItemIsEditable);
    view.tableView()->setCurrentIndex(cell);
    view.tableView()->edit(cell);
    auto *edit = view.tableView()->findChild<QLineEdit *>(u"sharedEditor"_s);
    QVERIFY(edit);
    QCOMPARE(made, 1);
    QCOMPARE(edit->text(), u"Cream"_s);
    edit->setText(u"Cream (UK)"_s);
    QTest::keyClick(edit, Qt::Key_Return);
    // Return commits through the delegate, which may happen in the event loop, so the source is
    // checked repeatedly until the new text is there.
    QTRY_COMPARE(f.source.value(0, 1).toString(), u"Cream (UK)"_s);
}

void TestGridViews::cardsHitTestAndBlankCover()
{
    GridMemoryRowSource source(kFields);
    source.setBlobFields({u"Cover"_s});
    auto data = rows();
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    QByteArray png;
    {
        // The buffer lives in its own block, so it is closed before the bytes are used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        green.save(&buffer, "PNG");
    }
    // Makes one row for each case: record 1 gets a real picture, record 2 bytes that are no
    // picture, and record 0 keeps its null cover.
    data[1][5] = png;
    data[2][5] = QByteArray("not a picture");
    source.setRows(data);
    GridCardView view;
    view.setCardWidth(150);
    // With the automatic width off, a card stays 150 pixels wide, which the arithmetic below
    // depends on.
    view.setAutoCardWidth(false);
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    view.setBlankPicture(red);
    addItems(view.controller());
    // Puts the picture at the top of the card, where pictureCenter looks for it.
    view.controller()->moveItem(view.controller()->itemByName(u"Cover"_s), 0);
    view.controller()->setSource(&source);
    view.resize(700, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A row starts with a gap of 7, and each card takes 150 and another 7. A viewport of 698
    // pixels, for example, gives 691 / 157, so four cards.
    QCOMPARE(view.cardsPerRow(), (view.area()->viewport()->width() - 7) / 157);

    const QImage shot = view.area()->viewport()->grab().toImage();
    // The middle of the picture is half of the cover row's height below the card's top border. The
    // cards are not sorted, so position and record number are the same here.
    const auto pictureCenter = [&](int position) {
        const QRect card = view.cardRect(position);
        return QPoint(card.center().x(),
                      card.top() + view.cardBorderWidth() +
                          view.rowHeight(view.controller()->itemByName(u"Cover"_s)) / 2);
    };
    QCOMPARE(QColor(shot.pixel(pictureCenter(0))), QColor(Qt::red));   // no picture
    QCOMPARE(QColor(shot.pixel(pictureCenter(1))), QColor(Qt::green)); // its own picture
    QCOMPARE(QColor(shot.pixel(pictureCenter(2))), QColor(Qt::red));   // undecodable bytes

    // Clicks select cards; a double-click reports record and row.
    const QPoint second = view.cardRect(1).center();
    QTest::mouseClick(view.area()->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(view.controller()->focusedRecord(), 1);
    QCOMPARE(view.controller()->selectedRecords(), QSet<int>{1});
    // Shift extends the selection from the card clicked before to this one, so the card between
    // them, record 2, is selected too.
    QTest::mouseClick(view.area()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      view.cardRect(3).center());
    QCOMPARE(view.controller()->selectedRecords(), (QSet<int>{1, 2, 3}));
    QSignalSpy doubleClicks(&view, &GridView::recordDoubleClicked);
    QTest::mouseDClick(view.area()->viewport(), Qt::LeftButton, {}, pictureCenter(1));
    QCOMPARE(doubleClicks.count(), 1);
    QCOMPARE(doubleClicks[0][0].toInt(), 1);
    QCOMPARE(doubleClicks[0][1].toInt(), view.controller()->itemByName(u"Cover"_s));
    QCOMPARE(view.recordAt(QPoint(2, 2)), -1); // the indent between cards

    // A hidden row makes the cards shorter.
    const int before = view.cardHeight();
    view.controller()->setItemVisible(view.controller()->itemByName(u"ReleaseYear"_s), false);
    // The hidden item took a single line, so the card loses exactly one line height.
    QCOMPARE(view.cardHeight(), before - view.lineHeight());
    QSignalSpy wheel(&view, &GridView::ctrlWheel);
    // The wheel event has an angle of 120, one notch of a usual wheel, with Ctrl held. It is sent
    // to the viewport, but the signal is expected from the view.
    QWheelEvent zoom(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), {}, QPoint(0, 120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.area()->viewport(), &zoom);
    QCOMPARE(wheel.count(), 1);
}

void TestGridViews::customizationFormHidesAndMoves()
{
    GridController c;
    addItems(&c);
    c.updateItem(c.itemByName(u"ID"_s), [](GridItem &it) { it.offered = false; });
    GridCustomizationForm form(&c);
    QListWidget *list = form.list();
    QCOMPARE(list->count(), 5); // ID is not offered
    QCOMPARE(list->item(0)->text(), u"Artist"_s);
    // Unticking and moving happen in the list; apply() then carries both over to the controller.
    list->item(0)->setCheckState(Qt::Unchecked);
    list->setCurrentRow(3); // MediaType
    // takeItem() hands the entry over to the caller, and insertItem() gives it back to the list,
    // so nothing has to be deleted.
    QListWidgetItem *media = list->takeItem(3);
    list->insertItem(0, media);
    form.apply();
    QVERIFY(!c.item(c.itemByName(u"Artist"_s)).visible);
    // The list now reads MediaType, Artist, ReleaseName, ReleaseYear, Cover, that is 4, 1, 2, 3,
    // 5. ID is not in the list and stays in front. Artist is hidden but still has its place in the
    // order.
    QCOMPARE(c.itemOrder(), (QList<int>{0, 4, 1, 2, 3, 5})); // ID keeps its place
}

void TestGridViews::filterBuilderAndBar()
{
    TableOverRows f;
    GridTableView &view = f.view;
    GridController *c = view.controller();
    const int kept = c->filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::Less, 1990);
    c->filterChanged();
    // The view is never shown in this test, so isVisible() would be false; isVisibleTo() asks
    // whether the bar would show along with its view.
    QVERIFY(view.filterBar()->isVisibleTo(&view));
    QCOMPARE(view.filterBar()->text(), u"[ReleaseYear] < 1990"_s);

    GridFilterBuilder builder(c, c->itemByName(u"Artist"_s));
    // Node 0 is the top of the filter, the same one the first condition was added to, so the new
    // condition is joined to that one with "and".
    builder.selectNode(0);
    builder.addCondition();
    // Looks the operator up by its value, so the test does not depend on the order of the box's
    // entries.
    builder.operatorBox()->setCurrentIndex(
        builder.operatorBox()->findData(int(FilterOperator::Like)));
    builder.valueEdit()->setText(u"the%"_s);
    // QLineEdit sends textEdited for typing but not for setText(), so the signal is sent by hand
    // to stand for the user's input.
    emit builder.valueEdit()->textEdited(u"the%"_s);
    builder.apply();
    QCOMPARE(c->recordCount(), 1); // The Beatles, 1969
    // The condition added before the builder opened is still found under its old number after
    // apply(), so numbers kept by callers stay valid.
    QVERIFY(c->filter().find(kept));
    QCOMPARE(view.filterBar()->text(), u"[ReleaseYear] < 1990 and [Artist] like 'the%'"_s);

    // The bar's check box turns the filter off without losing it.
    c->setFilterActive(false);
    QVERIFY(!view.filterBar()->isFilterEnabled());
    QCOMPARE(c->recordCount(), 5);
}

void TestGridViews::findPanel()
{
    GridMemoryRowSource source(kFields);
    source.setRows(rows());
    GridCardView view;
    addItems(view.controller());
    view.controller()->setSource(&source);
    // Showing and hiding the panel must each send the signal once, which makes two at the end.
    QSignalSpy shown(&view, &GridView::findPanelVisibilityChanged);
    view.showFindPanel();
    QVERIFY(view.isFindPanelVisible());
    view.findPanel()->setText(u"road"_s);
    // "road" is found in "Abbey Road", so the search ignores case and looks inside the text.
    QCOMPARE(view.controller()->recordCount(), 1);
    view.hideFindPanel();
    QCOMPARE(shown.count(), 2);
    // Hiding the panel also ends the search, so all five records are back.
    QCOMPARE(view.controller()->recordCount(), 5);
}

void TestGridViews::viewLayoutRoundTrip()
{
    const QString key = u"Software\\Test\\Views\\Layout\\"_s;
    GridCardView view;
    view.setObjectName(u"Cards"_s);
    addItems(view.controller());
    view.setCardWidth(333);
    view.controller()->setItemVisible(view.controller()->itemByName(u"Artist"_s), false);
    view.controller()->moveItem(view.controller()->itemByName(u"Cover"_s), 0);
    view.storeLayout(HKEY_CURRENT_USER, key);

    GridCardView again;
    // Both views carry the same name and use the same registry key, so the second one finds what
    // the first one stored.
    again.setObjectName(u"Cards"_s);
    // The items have to exist before the layout is restored, since order and visibility are
    // applied to them.
    addItems(again.controller());
    again.restoreLayout(HKEY_CURRENT_USER, key);
    QCOMPARE(again.cardWidth(), 333);
    // One comparison covers both changes: Cover comes first and Artist is missing.
    QCOMPARE(again.controller()->visibleItems(), view.controller()->visibleItems());
}

void TestGridViews::datasetSource()
{
    GridTableFixture table(u"gridviews"_s,
                           u"CREATE TABLE R (ID integer PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Artist text, ReleaseYear integer);"
                           "INSERT INTO R (Artist, ReleaseYear) VALUES ('Cream', 1967), "
                           "('The Beatles', 1969), ('Abba', 1976), ('beck', 1996);"_s);
    Dataset &ds = table.ds;
    GridDatasetRowSource &source = table.source;
    GridTableView view;
    GridController *c = view.controller();
    for (const QString &f : {u"ID"_s, u"Artist"_s, u"ReleaseYear"_s}) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        it.caption = f;
        c->addItem(it);
    }
    c->setKeyField(u"ID"_s);
    c->setSource(&source);
    QCOMPARE(c->recordCount(), 4);
    // The field is written "artist" here and "Artist" in the table, and B% must find the
    // lower-case "beck", so neither field names nor text may depend on case.
    c->filter().addCondition(0, u"artist"_s, FilterOperator::Like, u"B%"_s);
    c->filterChanged();
    QCOMPARE(c->recordCount(), 1);
    c->filter().clear();
    c->filter().addCondition(0, u"artist"_s, FilterOperator::Like, u"%b%"_s);
    c->filterChanged();
    // The Beatles, Abba and beck contain a "b" in either case; Cream does not.
    QCOMPARE(c->recordCount(), 3);
    c->setSortOrder(c->itemByName(u"ReleaseYear"_s), GridSortOrder::Descending);
    QCOMPARE(c->displayText(c->records().front(), c->itemByName(u"Artist"_s)), u"beck"_s);

    // An edit through the view posts to the table; the focus stays on the record.
    view.setEditing(true);
    const int record = c->records().front();
    c->setFocusedRecord(record);
    const QModelIndex cell = view.displayModel()->index(
        c->rowOfRecord(record), view.displayModel()->columnOfItem(c->itemByName(u"Artist"_s)));
    QVERIFY(view.displayModel()->setData(cell, u"Beck"_s));
    // Asks the database itself, since the display model could show the new text without its having
    // been posted.
    QCOMPARE(table.conn.scalar(u"SELECT Artist FROM R WHERE ReleaseYear = 1996"_s).toString(),
             u"Beck"_s);
    QTRY_COMPARE(c->displayText(c->focusedRecord(), c->itemByName(u"Artist"_s)), u"Beck"_s);
    QCOMPARE(c->focusedRecord(), record);

    // Bound cursor: the focus moves the dataset, and the dataset moves the focus.
    c->filter().clear();
    // With the filter gone all four records are shown again, so none of the moves below can be
    // stopped by a hidden record.
    c->filterChanged();
    source.bindCursor(c);
    c->setFocusedRecord(1);
    QCOMPARE(ds.row(), 1);
    // The other direction: the dataset moves to Abba by itself and the controller's focus has to
    // follow to the same row.
    QVERIFY(ds.locate(u"Artist"_s, u"Abba"_s));
    QCOMPARE(c->focusedRecord(), ds.row());
}

void TestGridViews::hiddenViewCatchesUpWhenShown_data()
{
    // Each of the nine changes is tried with tables and with cards, 18 rows with names such as
    // "cards: sorted". The row holds the index of the change, which the test looks up in the list.
    QTest::addColumn<bool>("cards");
    QTest::addColumn<int>("change");
    for (const bool cards : {false, true})
        for (int i = 0; i < int(std::size(kViewChanges)); ++i)
            QTest::addRow("%s: %s", cards ? "cards" : "table", kViewChanges[i].first) << cards << i;
}

// A view changed while hidden shows, once shown, what a view shown all along shows; it
// lays out nothing while hidden, and once at the show.
void TestGridViews::hiddenViewCatchesUpWhenShown()
{
    QFETCH(bool, cards);
    QFETCH(int, change);
    GridMemoryRowSource source(kFields);
    source.setRows(rows());
    Stacked shown(cards, source), hidden(cards, source);
    // Only this stack shows its view. The other one stays on its blank page, though its window is
    // open at the same size.
    shown.stack.setCurrentWidget(shown.view);
    for (Stacked *s : {&shown, &hidden}) {
        s->stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s->stack));
    }
    // The widgets are read directly from here on: the view's own queries would catch up.
    const auto widgets = [cards](Stacked &s) {
        // The flag was used to build the view, so it also tells which class the static casts may
        // name.
        return cards ? static_cast<QWidget *>(static_cast<GridCardView *>(s.view)->area())
                     : static_cast<QWidget *>(static_cast<GridTableView *>(s.view)->tableView());
    };
    QWidget *const shownWidgets = widgets(shown);
    QWidget *const hiddenWidgets = widgets(hidden);
    const auto stateOf = [cards](QWidget *w) {
        return cards ? cardState(static_cast<QAbstractScrollArea *>(w))
                     : tableState(static_cast<QTableView *>(w));
    };
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Counts the layouts of the hidden view: a signal of its own for cards, a reset of the model
    // for tables.
    std::unique_ptr<QSignalSpy> layouts;
    if (cards) {
        layouts = std::make_unique<QSignalSpy>(static_cast<GridCardView *>(hidden.view),
                                               &GridCardView::cardLayoutChanged);
    } else {
        QAbstractItemModel *model = static_cast<QTableView *>(hiddenWidgets)->model();
        tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        layouts = std::make_unique<QSignalSpy>(model, &QAbstractItemModel::modelReset);
    }

    kViewChanges[change].second(*shown.view, source);
    kViewChanges[change].second(*hidden.view, source);
    QCOMPARE(layouts->count(), 0);
    hidden.stack.setCurrentWidget(hidden.view);
    // At most one and not exactly one, because a change such as a new focus may need no layout at
    // all.
    QVERIFY(layouts->count() <= 1);
    QCOMPARE(stateOf(hiddenWidgets), stateOf(shownWidgets));

    // Hidden again, changed again: the same once more.
    layouts->clear();
    hidden.stack.setCurrentWidget(hidden.blank);
    GridController *c = hidden.view->controller();
    for (GridView *view : {shown.view, hidden.view}) {
        // Item numbers from the hidden view's controller serve for both, as both were given the
        // same items in the same order.
        view->controller()->setSortOrder(c->itemByName(u"ReleaseYear"_s), GridSortOrder::Ascending);
        view->controller()->setItemVisible(c->itemByName(u"MediaType"_s), false);
    }
    QCOMPARE(layouts->count(), 0);
    hidden.stack.setCurrentWidget(hidden.view);
    QVERIFY(layouts->count() <= 1);
    QCOMPARE(stateOf(hiddenWidgets), stateOf(shownWidgets));
}

// A view never shown answers as if it had laid out each change at once.
void TestGridViews::hiddenViewAnswersQueries()
{
    TableOverRows f;
    GridController *c = f.view.controller();
    QVERIFY(!f.view.isVisible());
    c->setSortOrder(c->itemByName(u"Artist"_s), GridSortOrder::Ascending);
    QCOMPARE(f.view.displayModel()->rowCount(), 5);
    QCOMPARE(f.view.displayModel()
                 ->index(0, f.view.displayModel()->columnOfItem(c->itemByName(u"Artist"_s)))
                 .data(),
             QVariant(u"Abba"_s));
    c->setItemVisible(c->itemByName(u"Cover"_s), false);
    c->setGroupIndex(c->itemByName(u"MediaType"_s), 0);
    c->setFocusedRecord(3); // Blur, in the Vinyl group that opens for it
    QTableView *table = f.view.tableView();
    // Six items without the hidden Cover and the grouped MediaType leave four columns.
    QCOMPARE(table->model()->columnCount(), 4);
    QCOMPARE(table->horizontalHeader()->count(), 4);
    QCOMPARE(table->model()->rowCount(), c->rowCount());
    // Vinyl is open and CD closed, so the rows are CD, Vinyl, Blur, The Beatles, and the focus on
    // Blur is row 2.
    QCOMPARE(table->currentIndex().row(), c->focusedRow());
    QCOMPARE(table->columnSpan(0, 0), 4);

    GridCardView cards;
    addItems(cards.controller());
    cards.resize(700, 300);
    GridMemoryRowSource source(kFields);
    std::vector<QVariantList> many;
    for (int i = 0; i < 50; ++i)
        many.push_back({i, u"Artist %1"_s.arg(i), u"Release"_s, 1970, u"CD"_s, QVariant()});
    source.setRows(many);
    cards.controller()->setSource(&source);
    // Fifty cards do not fit in 300 pixels of height, so a range above 0 shows that the cards were
    // laid out although the view was never shown.
    QVERIFY(cards.area()->verticalScrollBar()->maximum() > 0);
    const int position = 20;
    const QRect card = cards.cardRect(position);
    // Goes from position to rectangle and back to a record, so cardRect() and recordAt() must work
    // from the same layout.
    QCOMPARE(cards.recordAt(card.center()), cards.controller()->records()[position]);
}

QTEST_MAIN(TestGridViews)
#include "tst_grid_views.moc"
