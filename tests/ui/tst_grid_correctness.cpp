// What the grid shows must not depend on how it is sorted: groups by value
// without regard to case, with stable captions and open states; every row stays
// visible through any sort. And how it draws: the group indent beside the first
// column, auto width keeping columns in view, empty values empty, find matches
// marked, ratings as stars, tool tips for cut-off values, shelf titles on their
// band, and a theme change reaching views that already exist.

#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridColors.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// Position in this list is the column number in the source, so the literal rows in the tests give
// their values in this order: source.value(1, 1) is the Artist of the second row. Some tests give
// shorter rows that stop at ReleaseYear or MediaType. Reordering the list would shift the meaning
// of each of those rows.
const QStringList kFields{u"ID"_s,        u"Artist"_s, u"ReleaseYear"_s,
                          u"MediaType"_s, u"Price"_s,  u"Rating"_s};

// One string serves as name, field and caption, so itemByName() can be called with a field name
// and a group caption starts with it, as in "Artist: Abba (1)". The width of 90 is narrow enough
// to cut off the long artist name in the tool tip test while "Abba" still fits.
GridItem item(const QString &field)
{
    GridItem it;
    it.name = field;
    it.fieldName = field;
    it.caption = field;
    it.width = 90;
    return it;
}

void addItems(GridController *c)
{
    for (const QString &f : kFields)
        c->addItem(item(f));
}

// Artists that differ only in case, and blanks, over years and media.
std::vector<QVariantList> mixedCase(int n)
{
    // Without regard to case the nine entries come down to five values: beka, abba, cream, dido
    // and blank. The media below come down to three in the same way.
    const QStringList artists{u"beka"_s,  u"Beka"_s,  u"BEKA"_s, u"Abba"_s, u"abba"_s,
                              u"Cream"_s, u"cream"_s, u"Dido"_s, QString()};
    const QStringList media{u"CD"_s, u"cd"_s, u"Vinyl"_s, u"vinyl"_s, u"File"_s};
    // The fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    std::vector<QVariantList> rows;
    for (int i = 0; i < n; ++i) {
        const QString a = artists[int(rng() % artists.size())];
        // A blank artist goes in as an invalid QVariant, not as an empty string. IDs run from 1
        // without repeats and years from 1960 to 1999. Price and Rating are blank in each row, so
        // sorting by either one is nothing but ties.
        rows.push_back({i + 1, a.isEmpty() ? QVariant() : QVariant(a), 1960 + int(rng() % 40),
                        media[int(rng() % media.size())], QVariant(), QVariant()});
    }
    return rows;
}

// The centre of a widget as its window shows it.
QColor pixel(QWidget *w)
{
    QWidget *window = w->window();
    return window->grab().toImage().pixelColor(w->mapTo(window, w->rect().center()));
}

// Looks for one exact match, leaving alpha out. Smoothed edges of text or stars blend into other
// colours, but a single pure pixel is enough. The area must lie inside the image and use its
// coordinates; an empty area gives false.
bool hasColor(const QImage &image, const QRect &area, const QColor &color)
{
    // The bounds are inclusive because QRect::bottom() and right() name the last pixel inside the
    // rectangle, not the one after it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y).rgb() == color.rgb())
                return true;
    return false;
}

} // namespace

// QtTest runs each private slot as a test, except cleanup() and the slot ending in _data, which
// supplies the rows for its namesake. Tests declare the row source before the controller or view
// that is given its address, so the source is destroyed last.
class TestGridCorrectness : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void groupsIgnoreCaseThroughSorts();
    void sortKeepsEveryRowVisible_data();
    void sortKeepsEveryRowVisible();
    void emptyValuesShowNothing();
    void indentBesideFirstColumnAndAutoWidth();
    void findMatchesRatingsAndToolTips();
    void shelfTitleOnBand();
    void themeChangeReachesExistingViews();
};

void TestGridCorrectness::cleanup()
{
    // Runs after each test and each data row, even when a failed check has left the test early.
    // The default style is shared by the whole application and would otherwise carry over into the
    // next test.
    GridViewStyle::setApplicationDefault({});
}

void TestGridCorrectness::groupsIgnoreCaseThroughSorts()
{
    GridMemoryRowSource source(kFields);
    source.setRows({{1, u"beka"_s, 1990}, {2, u"Beka"_s, 1970}, {3, u"Abba"_s, 1980}});
    GridController c;
    addItems(&c);
    c.setSource(&source);
    const int artist = c.itemByName(u"Artist"_s);
    const int year = c.itemByName(u"ReleaseYear"_s);
    c.setGroupIndex(artist, 0);
    c.expandAll();
    // Reads the root groups in their current order and joins caption and open state, so one
    // comparison covers order, spelling, count and expansion.
    const auto captions = [&] {
        QStringList out;
        for (const int g : c.rootGroups())
            out << c.groupText(g) + (c.groups()[size_t(g)].expanded ? u" open"_s : u" closed"_s);
        return out;
    };
    // The caption is "Beka" although the first source row says "beka". By year, ascending order
    // puts "Beka" (1970) first and descending order "beka" (1990), so a caption taken from the
    // first sorted row would change between the two passes below.
    const QStringList expected{u"Artist: Abba (1) open"_s, u"Artist: Beka (2) open"_s};
    QCOMPARE(captions(), expected);
    // Two group rows plus three records, all visible because both groups are open.
    QCOMPARE(c.rowCount(), 5);
    for (const GridSortOrder order : {GridSortOrder::Ascending, GridSortOrder::Descending}) {
        c.setSortOrder(year, order);
        QCOMPARE(captions(), expected);
        QCOMPARE(c.rowCount(), 5);
    }
    // The grouped column itself sorted both ways: same groups, reversed.
    c.updateItem(artist, [](GridItem &it) { it.sortOrder = GridSortOrder::Descending; });
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(captions(), (QStringList{expected[1], expected[0]}));
    // A filter that hides the capital "Beka" keeps the group open and its caption.
    c.filter().addCondition(0, u"ID"_s, FilterOperator::NotEqual, 2);
    // The condition is added to the filter object itself; this call then tells the controller
    // about it. Only "beka" with ID 1 is left in its group, so the count falls to 1 while the
    // caption keeps its capital.
    c.filterChanged();
    QCOMPARE(captions(), (QStringList{u"Artist: Beka (1) open"_s, expected[0]}));
}

void TestGridCorrectness::sortKeepsEveryRowVisible_data()
{
    QTest::addColumn<QStringList>("grouping");
    QTest::newRow("artist") << QStringList{u"Artist"_s};
    QTest::newRow("media, artist") << QStringList{u"MediaType"_s, u"Artist"_s};
}

// With every group open, no sort hides a row: the count of visible rows is the
// count of records plus the group rows, whatever the order.
void TestGridCorrectness::sortKeepsEveryRowVisible()
{
    QFETCH(QStringList, grouping);
    GridMemoryRowSource source(kFields);
    source.setRows(mixedCase(3000));
    GridController c;
    addItems(&c);
    c.setSource(&source);
    for (int level = 0; level < grouping.size(); ++level)
        c.setGroupIndex(c.itemByName(grouping[level]), level);
    // Must come before the count is taken: records inside closed groups are not visible rows, and
    // the sum below holds only with every group open.
    c.expandAll();
    const int visible = c.rowCount();
    QCOMPARE(visible, c.recordCount() + int(c.groups().size()));
    // The loop also takes in the grouped columns themselves and the two columns that are entirely
    // blank.
    for (const QString &name : kFields) {
        for (const GridSortOrder order : {GridSortOrder::Ascending, GridSortOrder::Descending}) {
            c.setSortOrder(c.itemByName(name), order);
            QVERIFY2(c.rowCount() == visible, qPrintable(name));
            for (const GridController::Group &g : c.groups())
                QVERIFY(g.expanded);
        }
    }
}

void TestGridCorrectness::emptyValuesShowNothing()
{
    GridMemoryRowSource source(kFields);
    source.setRows({{1, u"Abba"_s, 1976, u"CD"_s, QVariant(), QVariant()},
                    {2, u"Cream"_s, 1967, u"CD"_s, 12.5, 3.5}});
    GridController c;
    addItems(&c);
    c.setSource(&source);
    const int price = c.itemByName(u"Price"_s);
    c.updateItem(price, [](GridItem &it) {
        it.editorKind = GridEditorKind::Currency;
        it.displayText = [](int, const QString &text) {
            return u"$ "_s + QString::number(text.toDouble(), 'f', 2);
        };
    });
    QCOMPARE(c.displayText(0, price), QString());
    QCOMPARE(c.displayText(1, price), u"$ 12.50"_s);
}

void TestGridCorrectness::indentBesideFirstColumnAndAutoWidth()
{
    GridMemoryRowSource source(kFields);
    source.setRows(mixedCase(50));
    GridTableView view;
    GridController *c = view.controller();
    addItems(c);
    c->setSource(&source);
    view.resize(700, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QHeaderView *header = view.tableView()->horizontalHeader();
    const int id = c->itemByName(u"ID"_s);
    // Measured before grouping, as the reference for the indent check.
    const int plain = header->sectionSize(view.displayModel()->columnOfItem(id));
    c->setGroupIndex(c->itemByName(u"MediaType"_s), 0);
    // The first column keeps its width; the indent is added beside it.
    const int first = header->logicalIndex(0);
    QCOMPARE(view.displayModel()->columnItems().at(first), id);
    // The indent must not leak into the item's stored width. With the 90 set in item(), the
    // section is 108 wide while the item still says 90.
    QCOMPARE(c->item(id).width, plain);
    QCOMPARE(header->sectionSize(first), plain + 18); // one level of indent

    // Auto width: the columns fill the view; widening one keeps the last in view.
    view.setColumnAutoWidth(true);
    const auto total = [&] {
        int sum = 0;
        // Hidden sections have size 0 in QHeaderView, so they add nothing to the sum.
        for (int i = 0; i < header->count(); ++i)
            sum += header->sectionSize(i);
        return sum;
    };
    const int width = view.tableView()->viewport()->width();
    QCOMPARE(total(), width);
    const int artist = view.displayModel()->columnOfItem(c->itemByName(u"Artist"_s));
    // The other columns have to give back the 300 pixels for the total to stay equal to the
    // viewport width.
    header->resizeSection(artist, header->sectionSize(artist) + 300);
    QCOMPARE(total(), width);
    const int last = header->logicalIndex(header->count() - 1);
    QVERIFY(header->sectionViewportPosition(last) + header->sectionSize(last) <= width);
    // A last column squeezed to nothing would pass the two checks above, so its size is checked as
    // well.
    QVERIFY(header->sectionSize(last) > 0);
}

void TestGridCorrectness::findMatchesRatingsAndToolTips()
{
    GridMemoryRowSource source(kFields);
    source.setRows({{1, u"Abba"_s, 1976, u"CD"_s, QVariant(), 4.5},
                    {2, u"A very long artist name that cannot fit in a narrow column"_s, 1967,
                     u"CD"_s, QVariant(), 0}});
    GridTableView view;
    GridController *c = view.controller();
    addItems(c);
    c->setSource(&source);
    c->updateItem(c->itemByName(u"Rating"_s), [](GridItem &it) {
        it.editorKind = GridEditorKind::Rating;
        it.width = 100;
    });
    view.resize(700, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTableView *table = view.tableView();
    GridColors colors = view.colors();
    // Unusual colours, so that finding one in the picture points to the marker or the stars and
    // not to ordinary text or background.
    const QColor marker(10, 200, 30);
    colors.findHighlight = marker;
    colors.ratingStar = QColor(200, 20, 150);
    view.setColors(colors);

    c->setFindText(u"abb"_s);
    // The search ignores case, as "abb" finds "Abba", and it also narrows the records: the second
    // row is gone until the text is cleared.
    QCOMPARE(c->recordCount(), 1);
    const int artist = view.displayModel()->columnOfItem(c->itemByName(u"Artist"_s));
    const int rating = view.displayModel()->columnOfItem(c->itemByName(u"Rating"_s));
    // The viewport is grabbed because visualRect() gives viewport coordinates, so cell rectangles
    // can be used on the picture directly.
    QImage shot = table->viewport()->grab().toImage();
    QVERIFY(hasColor(shot, table->visualRect(view.displayModel()->index(0, artist)), marker));
    QVERIFY(hasColor(shot, table->visualRect(view.displayModel()->index(0, rating)),
                     colors.ratingStar));
    // No match, no marker.
    QVERIFY(!hasColor(shot, table->visualRect(view.displayModel()->index(0, 0)), marker));

    // A cut-off value gets a tool tip with the whole text; a value that fits none.
    c->setFindText(QString());
    const QRect longCell = table->visualRect(view.displayModel()->index(1, artist));
    QHelpEvent cut(QEvent::ToolTip, longCell.center(),
                   table->viewport()->mapToGlobal(longCell.center()));
    // Sends the help event straight to the viewport, so the test needs neither a real mouse
    // pointer nor the hover delay.
    QApplication::sendEvent(table->viewport(), &cut);
    QTRY_COMPARE(QToolTip::text(), source.value(1, 1).toString());
    // Clears the first tip so that its text is not mistaken for an answer to the next event.
    QToolTip::hideText();
    const QRect shortCell = table->visualRect(view.displayModel()->index(0, artist));
    QHelpEvent fits(QEvent::ToolTip, shortCell.center(),
                    table->viewport()->mapToGlobal(shortCell.center()));
    QApplication::sendEvent(table->viewport(), &fits);
    // Hiding a tip can take a moment, so the check retries and accepts either a hidden tip or an
    // empty text.
    QTRY_VERIFY(!QToolTip::isVisible() || QToolTip::text().isEmpty());

    // Cards: the same value cut off on a card.
    GridCardView cards;
    addItems(cards.controller());
    cards.controller()->setSource(&source);
    cards.setAutoCardWidth(false);
    // A fixed, narrow card makes the long name overflow whatever the size of the view.
    cards.setCardWidth(160);
    cards.resize(400, 400);
    cards.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cards));
    QRect card = cards.cardRect(1);
    // Stays at (0, 0) until the scan finds the row, which is what isNull() tests afterwards.
    QPoint onArtist;
    // Walks down the card's centre line to the first point that belongs to Artist, so the test
    // does not depend on row heights or on the order of items. The point used is then moved 2
    // pixels down, off the row's edge.
    for (int y = card.top(); y < card.bottom(); ++y)
        if (cards.itemAt(QPoint(card.center().x(), y)) ==
            cards.controller()->itemByName(u"Artist"_s)) {
            onArtist = QPoint(card.center().x() + 20, y + 2);
            break;
        }
    QVERIFY(!onArtist.isNull());
    QCOMPARE(cards.cutOffText(onArtist), source.value(1, 1).toString());
    card = cards.cardRect(0);
    for (int y = card.top(); y < card.bottom(); ++y)
        if (cards.itemAt(QPoint(card.center().x(), y)) ==
            cards.controller()->itemByName(u"Artist"_s)) {
            QCOMPARE(cards.cutOffText(QPoint(card.center().x() + 20, y + 2)), QString());
            break;
        }
}

void TestGridCorrectness::shelfTitleOnBand()
{
    GridMemoryRowSource source(kFields);
    source.setRows({{1, u"Abba"_s, 1976, u"CD"_s}});
    GridCardView cards;
    GridController *c = cards.controller();
    addItems(c);
    c->setSource(&source);
    c->updateItem(c->itemByName(u"Artist"_s), [](GridItem &it) { it.captionRow = true; });
    // Makes the title the card's first row, which is why rowHeight(0) gives the height of the area
    // examined below.
    c->moveItem(c->itemByName(u"Artist"_s), 0);
    QImage shelf(32, 32, QImage::Format_RGB32);
    shelf.fill(QColor(112, 78, 50));
    cards.setBackgroundImage(shelf);
    cards.resize(300, 300);
    cards.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cards));
    const QRect card = cards.cardRect(0);
    const QImage shot = cards.area()->viewport()->grab().toImage();
    // The strip inside the card's border: the border is skipped at the left and top and taken off
    // the width twice.
    const QRect title(card.left() + cards.cardBorderWidth(), card.top() + cards.cardBorderWidth(),
                      card.width() - 2 * cards.cardBorderWidth(), cards.rowHeight(0));
    QVERIFY(hasColor(shot, title, Qt::black));
    QVERIFY(hasColor(shot, title, Qt::white));
    // Finding black somewhere in the strip could be due to the lettering alone. The corner lies
    // clear of the text, so black there shows the band itself, with white left for the title.
    QCOMPARE(shot.pixelColor(title.left() + 1, title.top() + 1).rgb(), QColor(Qt::black).rgb());
}

// A view made before the theme changes shows the new scheme: through the
// application-wide view style and through the application palette.
void TestGridCorrectness::themeChangeReachesExistingViews()
{
    // The source has no rows, so the centre of each viewport is bare background and pixel() reads
    // the base colour.
    GridMemoryRowSource source(kFields);
    GridTableView table;
    addItems(table.controller());
    table.controller()->setSource(&source);
    GridCardView cards;
    addItems(cards.controller());
    cards.controller()->setSource(&source);
    table.resize(300, 200);
    cards.resize(300, 200);
    table.show();
    cards.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    QVERIFY(QTest::qWaitForWindowExposed(&cards));

    GridViewStyle dark;
    dark.base = QColor(0x20, 0x22, 0x28);
    dark.text = QColor(0xEE, 0xEE, 0xEE);
    GridViewStyle::setApplicationDefault(dark);
    QCOMPARE(table.colors().background, dark.base);
    QCOMPARE(pixel(table.tableView()->viewport()).rgb(), dark.base.rgb());
    QCOMPARE(pixel(cards.area()->viewport()).rgb(), dark.base.rgb());

    // A view with its own style keeps it.
    GridViewStyle own;
    own.base = QColor(0x10, 0x60, 0x10);
    table.setViewStyle(own);
    // Takes the dark default away while the table has its own style, which must survive. It also
    // leaves the base colour open for the palette check below.
    GridViewStyle::setApplicationDefault({});
    QCOMPARE(pixel(table.tableView()->viewport()).rgb(), own.base.rgb());
    // Without this the table would keep its own base and ignore the palette.
    table.clearViewStyle();

    // The palette: a style that leaves the base open takes it from there, live.
    const QPalette before = QApplication::palette();
    QPalette p = before;
    p.setColor(QPalette::Base, QColor(0x33, 0x10, 0x40));
    QApplication::setPalette(p);
    // Retries because a palette change may reach widgets through events that are handled only once
    // the event loop runs.
    QTRY_COMPARE(pixel(table.tableView()->viewport()).rgb(), QColor(0x33, 0x10, 0x40).rgb());
    QCOMPARE(pixel(cards.area()->viewport()).rgb(), QColor(0x33, 0x10, 0x40).rgb());
    // The palette belongs to the whole application and is put back for whatever runs next.
    QApplication::setPalette(before);
}

// Creates the QApplication that widgets need, then runs the slots. The moc output is included
// after it because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestGridCorrectness)
#include "tst_grid_correctness.moc"
