// Screenshots of the grid views on a generated catalogue, for looking at them:
// a release table grouped by media type with its group-by box, ratings as
// stars and a find text marked, a card view with cover pictures and blank
// covers, and a shelf.
//
// usage: zrv-gridshot OUTPUT_FOLDER [--width PIXELS] [--dark]
//        (run under xvfb-run or on a desktop; file names carry the width and
//        "-dark" for the dark scheme)

#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridColors.h"
#include "platform/ui/grid/GridFindPanel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The order matters here: catalogue() fills each row by position, so value 0 is the ID, value 6
// the picture and value 8 the rating. A field added or moved here needs the same change there.
const QStringList kFields{
    QStringLiteral("ID"),           QStringLiteral("Artist"),    QStringLiteral("ReleaseName"),
    QStringLiteral("ReleaseYear"),  QStringLiteral("MediaType"), QStringLiteral("Genre"),
    QStringLiteral("ThumbPicture"), QStringLiteral("Release"),   QStringLiteral("Rating")};

// Draws a 160 by 160 gradient with the number n in the middle and returns it as PNG bytes, the
// form in which the catalogue holds its pictures. Neighbouring numbers get clearly different
// colours because the hue moves on by 47 degrees each time: cover 1 runs from hue 47 to 167, cover
// 8 from 16 to 136. The remainder by 360 keeps the hue in the range fromHsv accepts.
QByteArray cover(int n)
{
    QImage image(160, 160, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 160, 160);
    g.setColorAt(0, QColor::fromHsv((n * 47) % 360, 160, 230));
    g.setColorAt(1, QColor::fromHsv((n * 47 + 120) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Picture for records without a cover, handed to both card views. A new QImage holds undefined
// pixels, so it is filled with transparency first; the corners outside the disc then let the
// background through. The white centre is painted, not cut out.
QImage blankCover()
{
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(200, 200, 205));
    p.setPen(QColor(120, 120, 130));
    p.drawEllipse(QRectF(8, 8, 144, 144));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(66, 66, 28, 28));
    return image;
}

// One shelf layer: 236 pixels of back wall, then a board 24 pixels high with a lighter 3 pixel
// edge on top. The total height of 260 also sets the distance between the rows of cards in main().
QImage shelfBackground()
{
    QImage image(64, 260, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(112, 78, 50));
    p.fillRect(QRect(0, 236, 64, 24), QColor(150, 108, 70));
    p.fillRect(QRect(0, 236, 64, 3), QColor(190, 150, 110));
    return image;
}

std::vector<QVariantList> catalogue()
{
    const QStringList artists{QStringLiteral("Abba"),      QStringLiteral("The Beatles"),
                              QStringLiteral("Cream"),     QStringLiteral("Blur"),
                              QStringLiteral("Björk"),     QStringLiteral("Dido"),
                              QStringLiteral("The Doors"), QStringLiteral("Eels")};
    const QStringList media{QStringLiteral("CD"), QStringLiteral("Vinyl"),
                            QStringLiteral("Cassette")};
    const QStringList genres{QStringLiteral("Rock"), QStringLiteral("Pop"), QStringLiteral("Jazz")};
    std::vector<QVariantList> rows;
    // Everything is computed from i, so each run gives the same data. For i = 8: artist 40 % 8 = 0
    // is Abba, the year is 1965 + 56 % 40 = 1981, the genre is Jazz and the rating 8 / 2.0 = 4.
    // The term i * 3 vanishes modulo 3, so the medium changes every seven rows, here to Vinyl.
    // Every fourth row has no cover and every fifth no rating, to show empty values as well.
    for (int i = 0; i < 60; ++i) {
        const QString artist = artists[(i * 5) % artists.size()];
        const QString title = QStringLiteral("Album %1").arg(i + 1);
        rows.push_back({i + 1, artist, title, 1965 + (i * 7) % 40, media[(i * 3 + i / 7) % 3],
                        genres[i % 3], i % 4 == 2 ? QVariant() : QVariant(cover(i + 1)),
                        artist + QStringLiteral(" - ") + title,
                        i % 5 == 4 ? QVariant() : QVariant((i % 11) / 2.0)});
    }
    return rows;
}

// Sets up the same nine items for a table or for cards; the flag decides which are hidden and how
// the picture is laid out. The numbers returned by add() identify the items in the later calls.
void addItems(GridController *c, bool cards)
{
    // The field name doubles as the item name, which is what lets main() find items again with
    // itemByName().
    const auto add = [c](const QString &field, const QString &caption, int width) {
        GridItem it;
        it.name = field;
        it.fieldName = field;
        it.caption = caption;
        it.width = width;
        return c->addItem(it);
    };
    add(QStringLiteral("ID"), QStringLiteral("No"), 50);
    const int artist = add(QStringLiteral("Artist"), QStringLiteral("Artist"), 150);
    const int name = add(QStringLiteral("ReleaseName"), QStringLiteral("Release Name"), 150);
    add(QStringLiteral("ReleaseYear"), QStringLiteral("Year"), 60);
    add(QStringLiteral("MediaType"), QStringLiteral("Media Type"), 100);
    add(QStringLiteral("Genre"), QStringLiteral("Genre"), 90);
    const int rating = add(QStringLiteral("Rating"), QStringLiteral("Rating"), 90);
    c->updateItem(rating, [](GridItem &it) { it.editorKind = GridEditorKind::Rating; });
    const int picture = add(QStringLiteral("ThumbPicture"), QStringLiteral("Cover"), 60);
    const int release = add(QStringLiteral("Release"), QStringLiteral("Release"), 150);
    c->updateItem(picture, [cards](GridItem &it) {
        it.editorKind = GridEditorKind::Image;
        it.showCaption = false;
        it.lineCount = cards ? 7 : 1;
    });
    // Release already holds "artist - title", so cards use it as their caption and hide the
    // separate Artist and ReleaseName items. The table does the reverse.
    if (cards) {
        c->updateItem(release, [](GridItem &it) {
            it.captionRow = true;
            it.lineCount = 2;
            it.alignment = Qt::AlignCenter;
        });
        c->setItemVisible(artist, false);
        c->setItemVisible(name, false);
        c->setItemVisible(c->itemByName(QStringLiteral("ID")), false);
        c->moveItem(picture, 0);
        c->moveItem(release, 1);
    } else {
        c->setItemVisible(picture, false);
        c->setItemVisible(release, false);
    }
}

// Renders the widget into a pixmap and writes it in the format given by the file extension. The
// outcome is printed either way and returned, so the caller can count failures.
bool save(QWidget *w, const QString &path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before any drawing, since cover() needs fonts. It also removes the options Qt
    // itself understands from argc and argv before they are checked below.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zrv-gridshot OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const QStringList args = app.arguments();
    int width = 900;
    // Without a following value the width stays 900. Text that is not a number converts to 0 and
    // is raised to 320.
    if (const int at = int(args.indexOf(QStringLiteral("--width"))); at > 0 && at + 1 < args.size())
        width = std::clamp(args[at + 1].toInt(), 320, 4000);
    const bool dark = args.contains(QStringLiteral("--dark"));
    const QString suffix = QStringLiteral("-%1%2").arg(width).arg(dark ? "-dark" : "");
    if (dark) {
        // A dark scheme as the styles module would hand it to every grid view.
        GridViewStyle style;
        style.base = QColor(0x1E, 0x1E, 0x1E);
        style.alternate = QColor(0x26, 0x26, 0x26);
        style.text = QColor(0xE8, 0xE8, 0xE8);
        style.selection = QColor(0x3A, 0x6E, 0xA5);
        style.selectionText = Qt::white;
        style.groupRow = QColor(0x2D, 0x2D, 0x30);
        style.groupRowText = QColor(0xE8, 0xE8, 0xE8);
        style.header = QColor(0x33, 0x33, 0x37);
        style.headerText = QColor(0xE8, 0xE8, 0xE8);
        style.gridLine = QColor(0x44, 0x44, 0x48);
        style.card = QColor(0x25, 0x25, 0x28);
        style.cardBorder = QColor(0x50, 0x50, 0x55);
        style.cardCaption = QColor(0x33, 0x33, 0x37);
        style.cardCaptionText = QColor(0xE8, 0xE8, 0xE8);
        style.groupByBox = QColor(0x2A, 0x2A, 0x2E);
        style.groupByBoxText = QColor(0xB0, 0xB0, 0xB0);
        // Set before the views are built, so that they have it from the start.
        GridViewStyle::setApplicationDefault(style);
    }
    // All three views use this one source through a pointer. It is declared before them and
    // therefore destroyed after them.
    GridMemoryRowSource source(kFields);
    source.setBlobFields({QStringLiteral("ThumbPicture")});
    source.setRows(catalogue());

    GridTableView table;
    table.setObjectName(QStringLiteral("ReleaseTable"));
    table.resize(width, 560);
    addItems(table.controller(), false);
    table.controller()->setKeyField(QStringLiteral("ID"));
    table.controller()->setSource(&source);
    GridController *tc = table.controller();
    tc->setGroupIndex(tc->itemByName(QStringLiteral("MediaType")), 0);
    tc->setSortOrder(tc->itemByName(QStringLiteral("Artist")), GridSortOrder::Ascending);
    tc->setSortOrder(tc->itemByName(QStringLiteral("ReleaseYear")), GridSortOrder::Descending,
                     true);
    // The condition is added directly to the filter object, so filterChanged() has to follow. It
    // drops the years 1965 to 1969, which is 8 of the 60 rows.
    tc->filter().addCondition(0, QStringLiteral("ReleaseYear"), FilterOperator::GreaterEqual, 1970);
    tc->filterChanged();
    // Collapsing first leaves just one group open. Groups and records are fetched after filtering,
    // and front() needs at least one of each; 52 rows remain.
    tc->collapseAll();
    tc->setGroupExpanded(tc->rootGroups().front(), true);
    tc->setFocusedRecord(tc->records().front());
    tc->selectRecord(tc->records().front());
    table.showFindPanel();
    // Matches Abba when case is ignored. After filtering, Abba still has two rows in each medium,
    // so the open group has a match whichever it is.
    table.findPanel()->setText(QStringLiteral("ab"));
    table.show();

    GridCardView cards;
    cards.setObjectName(QStringLiteral("Cards"));
    cards.resize(width, 600);
    cards.setCardWidth(160);
    cards.setBlankPicture(blankCover());
    addItems(cards.controller(), true);
    cards.controller()->setSource(&source);
    cards.controller()->setFocusedRecord(2);
    cards.controller()->selectRecord(2);
    cards.show();

    GridCardView shelf;
    shelf.setObjectName(QStringLiteral("Shelf"));
    shelf.resize(width, 560);
    shelf.setCardWidth(170);
    shelf.setAutoCardWidth(false);
    shelf.setCardIndent(20);
    shelf.setBackgroundImage(shelfBackground());
    shelf.setBlankPicture(blankCover());
    // This already hides ID, Artist and ReleaseName; with the four hidden below, only cover and
    // title remain.
    addItems(shelf.controller(), true);
    // The shelf shows the title and the cover; each row of cards stands on one board.
    for (const QString &name : {QStringLiteral("ReleaseYear"), QStringLiteral("MediaType"),
                                QStringLiteral("Genre"), QStringLiteral("Rating")})
        shelf.controller()->setItemVisible(shelf.controller()->itemByName(name), false);
    shelf.controller()->setSource(&source);
    // Makes card height, indent and separator add up to the 260 pixels of the background. A card
    // 200 high with the indent of 20 gets a separator of 40. The height is read after the items
    // are set up, because hiding items later could change it.
    shelf.setLayerSeparator(shelfBackground().height() - shelf.cardHeight() - shelf.cardIndent());
    shelf.show();

    int failures = 0;
    // The wait gives the event loop time to lay out and paint the shown windows before they are
    // grabbed. Capturing by reference works because main() stays in exec() until quit(). A failed
    // save does not stop the others; any failure makes the exit code 1.
    QTimer::singleShot(300, [&] {
        failures +=
            !save(&table, out.filePath(QStringLiteral("grid-table-grouped%1.png").arg(suffix)));
        failures += !save(&cards, out.filePath(QStringLiteral("grid-cards%1.png").arg(suffix)));
        failures += !save(&shelf, out.filePath(QStringLiteral("grid-shelf%1.png").arg(suffix)));
        app.quit();
    });
    app.exec();
    return failures ? 1 : 0;
}
