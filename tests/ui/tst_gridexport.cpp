// Exports of what a grid shows, read back by independent readers: CSV by
// Python's csv module, xlsx by openpyxl, the PDF rendered by pdftoppm, the XML
// by a parser; every filtered record once, also inside collapsed groups.

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridExport.h"
#include "platform/ui/grid/GridExportPrint.h"
#include "platform/ui/grid/GridRowSource.h"

#include "support/TestSupport.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

using namespace Qt::StringLiterals;
using namespace testsupport;

namespace {

// These names give the order of the values in the rows that initTestCase builds: a row for i = 15
// starts with 15, its artist, then "Album 15". A field added here needs a value at the same place
// in the rows.
const QStringList kFields{u"ID"_s, u"Artist"_s, u"ReleaseName"_s, u"MediaType"_s, u"ReleaseYear"_s};

GridItem item(const QString &field, bool visible = true)
{
    GridItem it;
    it.name = field;
    it.fieldName = field;
    // ReleaseName is the one field whose caption differs from its name, so a header reading
    // "Title" proves that exports write captions and not field names.
    it.caption = field == u"ReleaseName"_s ? u"Title"_s : field;
    it.visible = visible;
    return it;
}

} // namespace

// Qt Test runs initTestCase first and then the other slots in the order declared. The export tests
// share the one grid built there and only read it, each writing to its own file name, so none
// depends on another's output.
class TestGridExport : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir dir;
    // Source and controller are created with this object as parent, which deletes them, so there
    // is no cleanup slot.
    GridMemoryRowSource *source = nullptr;
    GridController *grid = nullptr;
    int expectedRecords = 0;

private Q_SLOTS:
    void initTestCase()
    {
        ZRV_REQUIRE_TOOL(u"python3"_s);
        source = new GridMemoryRowSource(kFields, this);
        std::vector<QVariantList> rows;
        for (int i = 0; i < 300; ++i) {
            // The two odd artists below sit at rows 15 and 16, whose years are 1975 and 1976. Both
            // must pass the 1970 filter, because the CSV and HTML tests look for them in the
            // output.
            QString artist = u"Artist %1"_s.arg(i % 17);
            if (i == 15)
                artist = u"Comma, \"Quoted\"\nand broken"_s;
            if (i == 16)
                artist = u"Caf\u00e9 <&> \u00dcml\u00e4ut"_s;
            rows.push_back(
                {i, artist, u"Album %1"_s.arg(i), i % 3 ? u"CD"_s : u"Vinyl"_s, 1960 + i % 60});
        }
        source->setRows(std::move(rows));
        grid = new GridController(this);
        grid->setSource(source);
        // The hidden item has to stay out of the exports: Artist is the first column that the CSV,
        // xlsx and text tests expect.
        grid->addItem(item(u"ID"_s, false));
        grid->addItem(item(u"Artist"_s));
        grid->addItem(item(u"ReleaseName"_s));
        grid->addItem(item(u"MediaType"_s));
        grid->addItem(item(u"ReleaseYear"_s));
        grid->refresh();
        // Grouped by media type, everything collapsed, one filter: exports still
        // carry every filtered record.
        grid->setGroupIndex(grid->itemByName(u"MediaType"_s), 0);
        // The condition goes straight into the filter object, so filterChanged() has to follow to
        // tell the controller. Years run 1960 + i % 60, so 50 of each 60 rows pass, 250 of the
        // 300.
        grid->filter().addCondition(0, u"ReleaseYear"_s, FilterOperator::GreaterEqual, 1970);
        grid->filterChanged();
        grid->collapseAll();
        // Taken after grouping, filtering and collapsing; the readers' counts are compared with
        // this number. The bounds below catch a filter that had no effect, which would give 300,
        // or one that dropped too much.
        expectedRecords = grid->recordCount();
        QVERIFY(expectedRecords > 100 && expectedRecords < 300);
    }

    // A picture item has no text: no export carries its empty column.
    void picturesAreNotExported()
    {
        // Declared before the controller that gets its address, so it is destroyed after it.
        GridMemoryRowSource pictures({u"ID"_s, u"Artist"_s, u"Cover"_s});
        pictures.setRows({{1, u"Abba"_s, QByteArray("\xff\xd8")}, {2, u"Blur"_s, QVariant()}});
        GridController c;
        c.setSource(&pictures);
        GridItem cover = item(u"Cover"_s);
        cover.editorKind = GridEditorKind::Image;
        c.addItem(cover);
        c.addItem(item(u"Artist"_s));
        c.refresh();
        const GridExportTable table = CollectGridTable(c);
        // ID is a field of the source but was never added as an item, so it is missing here as
        // well as the picture.
        QCOMPARE(table.captions, QStringList{u"Artist"_s});
        QCOMPARE(table.texts, (QList<QStringList>{{u"Abba"_s}, {u"Blur"_s}}));
    }

    void csvReadsBackWithPython();
    void xlsxOpensWithOpenpyxl();
    void htmlAndXmlAreWellFormed();
    void textHasOneLinePerRecord();
    void pdfRenders();
    void progressGoesToHundred();
    void unwritableTargetFails();
};

void TestGridExport::csvReadsBackWithPython()
{
    const QString file = dir.filePath(u"out.csv"_s);
    QString error;
    QVERIFY2(ExportGrid(*grid, GridExportFormat::Csv, file, &error), qPrintable(error));
    // The doubled backslash leaves \n for Python to interpret inside its own string, while the
    // single ones end the script's lines. newline='' hands line breaks to the csv module
    // untouched, so the break inside the quoted artist must come back as a bare line feed.
    const ToolResult r = runTool(
        u"python3"_s,
        {u"-c"_s,
         u"import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
         "print(len(rows)-1)\nprint('|'.join(rows[0]))\n"
         "print(sum(1 for r in rows if r[0]=='Comma, \"Quoted\"\\nand broken'))\n"_s,
         file});
    QVERIFY2(r.ok(), r.err.constData());
    // value() gives an empty string for a missing index, so short output fails a comparison
    // instead of reading past the list.
    const QStringList out = QString::fromUtf8(r.out).split(u'\n');
    QCOMPARE(out.value(0).toInt(), expectedRecords);
    QCOMPARE(out.value(1), u"Artist|Title|MediaType|ReleaseYear"_s);
    QCOMPARE(out.value(2), u"1"_s); // quotes, commas and line breaks survive
}

void TestGridExport::xlsxOpensWithOpenpyxl()
{
    const QString file = dir.filePath(u"out.xlsx"_s);
    QString error;
    QVERIFY2(ExportGrid(*grid, GridExportFormat::Excel, file, &error), qPrintable(error));
    const ToolResult r =
        runTool(u"/usr/bin/python3"_s,
                {u"-c"_s, // Debian's interpreter: python3-openpyxl is there
                 u"import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1]).active\n"
                 "print(ws.max_row-1)\nprint(any(c.value=='Artist 12' for c in ws['A']))\n"
                 "print(type(ws['D2'].value).__name__)\n"
                 "print(ws.title, ws['A1'].value, ws['A1'].font.b, ws['A2'].font.b)\n"_s,
                 file});
    QVERIFY2(r.ok(), r.err.constData());
    const QStringList out = QString::fromUtf8(r.out).split(u'\n');
    QCOMPARE(out.value(0).toInt(), expectedRecords);
    QCOMPARE(out.value(1), u"True"_s);
    // D2 is the first record's ReleaseYear: with ID hidden, the columns are Artist, Title,
    // MediaType and ReleaseYear. MediaType keeps its column although the grid is grouped by it.
    QCOMPARE(out.value(2), u"int"_s); // years stay numbers
    // One sheet of the default name; the captions in bold, the records not.
    QCOMPARE(out.value(3), u"Sheet1 Artist True False"_s);
}

void TestGridExport::htmlAndXmlAreWellFormed()
{
    const QString html = dir.filePath(u"out.html"_s);
    const QString xml = dir.filePath(u"out.xml"_s);
    QVERIFY(ExportGrid(*grid, GridExportFormat::Html, html));
    QVERIFY(ExportGrid(*grid, GridExportFormat::Xml, xml));
    const QString page = QString::fromUtf8(readFile(html));
    // One row for the captions plus one per record. The match is on the bare tag, so an attribute
    // on a row would break the count.
    QCOMPARE(page.count(u"<tr>"_s), expectedRecords + 1);
    // Row 16's artist: markup characters must be escaped exactly once, and the accented letters
    // must arrive as UTF-8.
    QVERIFY(page.contains(u"Caf\u00e9 &lt;&amp;&gt; \u00dcml\u00e4ut"_s));
    QDomDocument doc;
    QVERIFY(doc.setContent(readFile(xml)));
    QCOMPARE(doc.documentElement().elementsByTagName(u"Record"_s).size(), expectedRecords);
}

void TestGridExport::textHasOneLinePerRecord()
{
    const QString file = dir.filePath(u"out.txt"_s);
    QVERIFY(ExportGrid(*grid, GridExportFormat::Text, file));
    const QStringList lines =
        QString::fromUtf8(readFile(file)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), expectedRecords + 1);
    QVERIFY(lines.first().startsWith(u"Artist"_s));
}

void TestGridExport::pdfRenders()
{
    ZRV_REQUIRE_TOOL(u"pdftoppm"_s);
    const QString file = dir.filePath(u"out.pdf"_s);
    QString error;
    QVERIFY2(ExportGridToPdf(CollectGridTable(*grid), u"Releases"_s, file, &error),
             qPrintable(error));
    // Only the first page is rendered, at a low resolution that keeps the pixel loop short.
    const ToolResult r = runTool(u"pdftoppm"_s, {u"-png"_s, u"-r"_s, u"40"_s, u"-f"_s, u"1"_s,
                                                 u"-l"_s, u"1"_s, file, dir.filePath(u"page"_s)});
    QVERIFY2(r.ok(), r.err.constData());
    QImage page(dir.filePath(u"page-1.png"_s));
    // pdftoppm pads the page number to the width of the page count, so the name is page-1 below
    // ten pages and page-01 from ten to 99.
    if (page.isNull())
        page.load(dir.filePath(u"page-01.png"_s));
    QVERIFY(!page.isNull());
    // Letter at 40 dpi, with something drawn on it.
    QCOMPARE(page.width(), 340);
    // Letter is 8.5 inches wide, hence 8.5 * 40 = 340 pixels above. Each comparison adds 0 or 1,
    // so this counts the pixels darker than mid grey; a blank page would give 0.
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128;
    QVERIFY(dark > 100);
}

void TestGridExport::progressGoesToHundred()
{
    QList<int> seen;
    QVERIFY(ExportGrid(*grid, GridExportFormat::Csv, dir.filePath(u"p.csv"_s), nullptr,
                       [&](int percent) { seen << percent; }));
    // Must come before last(), which needs a non-empty list.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last(), 100);
    // Repeated percentages are accepted; only a step backwards fails.
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
}

void TestGridExport::unwritableTargetFails()
{
    QString error;
    // The parent folder does not exist, so the file cannot be created. The export has to return
    // false and leave a message for the user.
    QVERIFY(!ExportGrid(*grid, GridExportFormat::Csv, u"/nonexistent/folder/out.csv"_s, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ExportGrid(*grid, GridExportFormat::Excel, u"/nonexistent/folder/out.xlsx"_s, &error));
}

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"
