// The pictures of the catalogue views: the blank CD in the picture cells of releases
// without a cover, the picture rows of the thumbnail and card views sized about square,
// the shelf laid out on the bitmap of each thumbnail size, card titles that end in an
// ellipsis rather than being cut, the keyword editor that follows the chosen field, and
// editing by double-click and Enter.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"

#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\ViewPictures"_s;

// Twelve releases; every third has no cover (1, 4, 7, 10: the first card is blank); the
// second has a title far too long for a card.
void makeCatalogue(const QString &path)
{
    const QByteArray cover = imgfix::imageBytes(60, 60, "PNG", QColor(20, 160, 40));
    QList<QVariantList> rows;
    for (int i = 1; i <= 12; ++i)
        rows << QVariantList{u"Artist %1"_s.arg(i),
                             i == 2 ? u"A title long enough to need many more lines than a card "
                                      u"row has room for, so it must end in an ellipsis"_s
                                    : u"Release %1"_s.arg(i),
                             i,
                             i % 2 ? u"CD"_s : u"Vinyl"_s,
                             1990 + i % 3,
                             i % 3 == 1 ? QVariant() : QVariant(cover)};
    catfix::NewCatalogue(path).insert(u"Releases2"_s,
                                      {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"MediaType"_s,
                                       u"ReleaseYear"_s, u"ThumbPicture"_s},
                                      rows);
}

qint64 sqlCount(const QString &path, const QString &where)
{
    SqlConnection c(u"count"_s);
    c.setDatabaseName(path);
    c.open();
    QSqlQuery q = c.prepare(u"SELECT COUNT(*) FROM Releases2 WHERE "_s + where);
    c.execPrepared(q);
    q.next();
    const qint64 n = q.value(0).toLongLong();
    q.finish();
    c.close();
    return n;
}

// The blank CD's body (not its hole) at 18 % of its width, halfway down.
bool looksLikeBlankCd(const QImage &image, const QRect &content)
{
    const QColor c =
        image.pixelColor(content.left() + content.width() * 18 / 100, content.center().y());
    return std::abs(c.red() - 225) < 12 && std::abs(c.green() - 225) < 12 &&
           std::abs(c.blue() - 228) < 12;
}

} // namespace

class TestViewPictures : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startCommandTests());
        m_path = m_dir.filePath(u"pictures.zrv"_s);
        makeCatalogue(m_path);
    }
    void cleanupTestCase() { endCommandTests(); }
    void init()
    {
        startCommandTest(kSettingsKey, m_errors);
        openAtShow(m_path, TZRVMainForm::vThumbs);
    }

    // The hook draws the blank CD only for an empty "ThumbPicture" cell of the four
    // release views; a cover, another item or the tracks view draws as usual.
    void blankCoverHook_data()
    {
        QTest::addColumn<int>("view");
        QTest::newRow("thumbnails") << int(TZRVMainForm::vThumbs);
        QTest::newRow("cards") << int(TZRVMainForm::vCards);
        QTest::newRow("shelf") << int(TZRVMainForm::vShelf);
        QTest::newRow("release table") << int(TZRVMainForm::vReleaseTable);
    }
    void blankCoverHook()
    {
        QFETCH(int, view);
        Modules modules;
        auto form = makeForm(modules);
        GridView *v = form->View(view);
        GridController *c = v->controller();
        int picture = c->itemByFieldName(u"ThumbPicture"_s);
        if (picture < 0) { // the release table keeps it out of its items; the user's layout may not
            GridItem item;
            item.name = u"colThumbPicture"_s;
            item.fieldName = u"ThumbPicture"_s;
            item.editorKind = GridEditorKind::Image;
            picture = c->addItem(item);
        }
        QVERIFY(v->cellDrawHook());
        QImage image(120, 100, QImage::Format_RGB32);
        const QRect rect(10, 10, 100, 80);
        auto draw = [&](int item, const QVariant &value) {
            image.fill(Qt::black);
            QPainter p(&image);
            GridCellInfo cell;
            cell.item = item;
            cell.value = value;
            cell.background = QColor(10, 20, 200);
            return v->cellDrawHook()(&p, rect, cell);
        };
        QVERIFY(draw(picture, QVariant()));
        QVERIFY(looksLikeBlankCd(image, rect.adjusted(2, 2, -2, -2)));
        QCOMPARE(image.pixelColor(rect.left() + 1, rect.top() + 1), QColor(10, 20, 200));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::black)); // nothing outside the cell
        QVERIFY(draw(picture, QByteArray()));
        QVERIFY(!draw(picture, imgfix::imageBytes(8, 8, "PNG")));
        QVERIFY(!draw(c->itemByFieldName(u"Artist"_s), QVariant()));
        GridView *tracks = form->View(TZRVMainForm::vTracks);
        QVERIFY(!tracks->cellDrawHook() || !tracks->cellDrawHook()(nullptr, rect, GridCellInfo{}));
    }

    // On the screen: the first thumbnail (no cover) shows the blank CD, the second its
    // cover; picture rows are about as tall as wide and follow the card width.
    void thumbnailsOnScreen()
    {
        Modules modules;
        auto form = showForm(modules, QSize(1200, 800));
        auto *thumbs = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vThumbs));
        QCOMPARE(form->ActiveViewIndex(), int(TZRVMainForm::vThumbs));
        GridController *c = thumbs->controller();
        QCOMPARE(c->recordCount(), 12);
        const int picture = c->itemByFieldName(u"ThumbPicture"_s);
        auto checkSquare = [&] {
            const int width = thumbs->valueCellWidth(thumbs->cardRows().first());
            const int height = thumbs->rowHeight(picture);
            QVERIFY2(height <= width && width - height < thumbs->lineHeight(),
                     qPrintable(u"%1 x %2"_s.arg(width).arg(height)));
        };
        checkSquare();
        QImage shot = thumbs->area()->viewport()->grab().toImage();
        const int border = thumbs->cardBorderWidth();
        auto pictureRect = [&](int position) {
            const QRect card = thumbs->cardRect(position);
            return QRect(card.left() + border, card.top() + border, card.width() - 2 * border,
                         thumbs->rowHeight(picture))
                .adjusted(2, 2, -2, -2);
        };
        const qreal dpr = shot.devicePixelRatio();
        auto scaled = [dpr](const QRect &r) {
            return QRect(QPoint(int(r.left() * dpr), int(r.top() * dpr)),
                         QSize(int(r.width() * dpr), int(r.height() * dpr)));
        };
        QVERIFY(looksLikeBlankCd(shot, scaled(pictureRect(0))));
        const QColor second = shot.pixelColor(scaled(pictureRect(1)).center());
        QVERIFY2(second.green() > 120 && second.red() < 80, qPrintable(second.name()));

        // A wider card: the picture row grows with it.
        const int before = c->item(picture).lineCount;
        thumbs->setCardWidth(thumbs->cardWidth() * 2);
        QVERIFY(c->item(picture).lineCount > before);
        checkSquare();

        form->Action(u"actCardsView"_s)->trigger();
        auto *cards = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vCards));
        const int cardPicture = cards->controller()->itemByFieldName(u"ThumbPicture"_s);
        // The cards view's cards fill its width; their thumbnails grow at most to twice
        // their size.
        const int width = cards->valueCellWidth(cards->cardRows().first());
        QCOMPARE(cards->controller()->item(cardPicture).lineCount,
                 std::min(width, MaxCardPictureHeight) / cards->lineHeight());
    }

    // The shelf: for each thumbnail size its bitmap, the picture row's share of it, a card
    // as wide as its picture, centred on its board, one row of cards per board.
    void shelfLayout_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<double>("factor");
        QTest::newRow("small") << 0 << 0.47;
        QTest::newRow("medium") << 1 << 0.63;
        QTest::newRow("large") << 2 << 0.71;
    }
    void shelfLayout()
    {
        QFETCH(int, size);
        QFETCH(double, factor);
        QCOMPARE(ShelfPictureFactor(size), factor);
        Modules modules;
        auto form = showForm(modules, QSize(1200, 800));
        form->ThumbSizeList()->setCurrentIndex(size);
        form->Action(u"actShelveView"_s)->trigger();
        form->Updater()->updateNow();
        form->Action(u"actThumbSize"_s)->trigger();
        QCOMPARE(ThumbSize, size);
        auto *shelf = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vShelf));
        GridController *c = shelf->controller();
        const QImage bitmap = shelf->backgroundImage();
        QCOMPARE(bitmap.size(), ShelfBitmap(size).size());
        const int picture = c->itemByFieldName(u"ThumbPicture"_s);
        const int title = c->itemByFieldName(u"Release"_s);
        const int line = shelf->lineHeight();
        QCOMPARE(c->item(picture).lineCount, int(std::lround(factor * bitmap.height() / line)));
        const int border = shelf->cardBorderWidth();
        QCOMPARE(shelf->cardWidth(), 2 * border + shelf->rowHeight(picture));
        QCOMPARE(shelf->cardIndent(), (bitmap.height() - shelf->rowHeight(picture) -
                                       shelf->rowHeight(title) - 2 * border) /
                                          2);
        // Every row of cards starts on the next board.
        QCOMPARE(shelf->cardRect(shelf->cardsPerRow()).top() - shelf->cardRect(0).top(),
                 bitmap.height());
        // The window's own size list does not pull the cards back to another width.
        form->Action(u"actThumbView"_s)->trigger();
        form->Action(u"actShelveView"_s)->trigger();
        QCOMPARE(shelf->cardWidth(), 2 * border + shelf->rowHeight(picture));
    }

    // Large chosen while the thumbnails show changes only the option; the shelf takes the
    // large bitmap when it is shown next.
    void shelfBitmapWaitsForTheShelf()
    {
        Modules modules;
        auto form = showForm(modules, QSize(1200, 800));
        auto *shelf = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vShelf));
        form->ThumbSizeList()->setCurrentIndex(0);
        form->Action(u"actShelveView"_s)->trigger();
        QCOMPARE(shelf->backgroundImage().height(), ShelfBitmap(0).height());
        form->Action(u"actThumbView"_s)->trigger();
        form->ThumbSizeList()->setCurrentIndex(2);
        form->Updater()->updateNow();
        form->Action(u"actThumbSize"_s)->trigger();
        QCOMPARE(ThumbSize, 2);
        QCOMPARE(shelf->backgroundImage().height(), ShelfBitmap(0).height());
        form->Action(u"actShelveView"_s)->trigger();
        QCOMPARE(shelf->backgroundImage().height(), ShelfBitmap(2).height());
        QVERIFY(ShelfBitmap(0).height() < ShelfBitmap(1).height());
        QVERIFY(ShelfBitmap(1).height() < ShelfBitmap(2).height());
        QCOMPARE(ShelfBitmap(1, 2.0).height(), 2 * ShelfBitmap(1).height());
    }

    // The layout numbers on their own, with a title of two lines.
    void shelfLayoutNumbers()
    {
        const TShelfLayout large = ShelfLayout(290, 0.71, 21, 42, 2);
        QCOMPARE(large.Lines, 10);
        QCOMPARE(large.CardWidth, 214);
        QCOMPARE(large.CardIndent, 17);
        QCOMPARE(large.LayerSeparator, 290 - (4 + 42 + 210) - 17);
        const TShelfLayout none = ShelfLayout(290, 0.0, 21, 42, 2);
        QCOMPARE(none.Lines, 0);
        QCOMPARE(ShelfPictureFactor(3), 0.0);
        QCOMPARE(ShelfPictureFactor(-1), 0.0);
    }

    // A title too long for its card row ends in an ellipsis on the last line that fits.
    void cardTitleEndsInEllipsis()
    {
        Modules modules;
        auto form = makeForm(modules);
        GridView *thumbs = form->View(TZRVMainForm::vThumbs);
        GridController *c = thumbs->controller();
        const int title = c->itemByFieldName(u"Release"_s);
        QVERIFY(c->item(title).captionRow);
        QImage image(150, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        GridCellInfo cell;
        cell.item = title;
        cell.text = c->displayText(c->records().at(1), title);
        QVERIFY(cell.text.size() > 60);
        cell.foreground = Qt::black;
        const QFontMetrics fm(thumbs->font());
        const QRect rect(0, 0, 150, 2 * (fm.height() + 4));
        QVERIFY(DrawCardTitle(thumbs, &p, rect, cell));
        p.end();
        // Ink in the row, none below it.
        bool ink = false, below = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).lightness() < 128)
                    (y < rect.bottom() ? ink : below) = true;
        QVERIFY(ink);
        QVERIFY(!below);
        cell.item = c->itemByFieldName(u"ReleaseYear"_s);
        QVERIFY(!DrawCardTitle(thumbs, &p, rect, cell));
    }

    // The keyword's editor follows the chosen field: a list, a number, a rating, a
    // country list, and the text box again; a new editor starts empty. Searches with the
    // field's own editor count what SQL counts.
    void searchEditorFollowsField()
    {
        Modules modules;
        auto form = showForm(modules, QSize(1400, 800));
        auto *views = TZRVViewsController::Of(*form);
        QComboBox *by = form->SearchByCombo();
        auto *edtSearch = form->findChild<QLineEdit *>(u"edtSearch"_s);
        auto choose = [&](const QString &field) {
            const QString label = modules.dm->qReleasesMain->findField(field)->displayLabel();
            const int index = by->findText(label);
            QVERIFY2(index >= 0, qPrintable(field));
            by->setCurrentIndex(index);
        };
        QCOMPARE(views->SearchEditor(), edtSearch);
        edtSearch->setText(u"abc"_s);
        choose(u"MediaType"_s);
        QPointer<ComboButtonEdit> list = qobject_cast<ComboButtonEdit *>(views->SearchEditor());
        QVERIFY(list);
        // In the keyword box's place (the ribbon may hold the group in its pop-up).
        QVERIFY(list->isVisibleTo(edtSearch->parentWidget()));
        QVERIFY(!edtSearch->isVisibleTo(edtSearch->parentWidget()));
        QCOMPARE(list->parentWidget(), edtSearch->parentWidget());
        QVERIFY(edtSearch->text().isEmpty());
        QVERIFY(list->comboBox()->currentText().isEmpty());
        list->comboBox()->setCurrentText(u"Vinyl"_s);
        QCOMPARE(edtSearch->text(), u"Vinyl"_s); // the bar's value follows the editor
        QWidget *enter = list->comboBox()->lineEdit()
                             ? static_cast<QWidget *>(list->comboBox()->lineEdit())
                             : list->comboBox();
        QTest::keyClick(enter, Qt::Key_Return);
        GridController *c = form->ActiveView()->controller();
        QCOMPARE(qint64(c->recordCount()), sqlCount(m_path, u"MediaType = 'Vinyl'"_s));

        choose(u"ReleaseYear"_s);
        auto *spin = qobject_cast<QSpinBox *>(views->SearchEditor());
        QVERIFY(spin);
        QTRY_VERIFY(!list); // the list editor went
        spin->setValue(1991);
        form->Action(u"actSearch"_s)->trigger();
        QCOMPARE(qint64(c->recordCount()), sqlCount(m_path, u"ReleaseYear = 1991"_s));

        choose(u"Rating_Calc"_s);
        QVERIFY(qobject_cast<RatingEdit *>(views->SearchEditor()));
        choose(u"CountryCode"_s);
        QVERIFY(qobject_cast<QComboBox *>(views->SearchEditor()));
        choose(u"Artist"_s);
        QCOMPARE(views->SearchEditor(), edtSearch);
        QVERIFY(edtSearch->isVisibleTo(edtSearch->parentWidget()));
        edtSearch->setText(u"Artist 1"_s);
        QTest::keyClick(edtSearch, Qt::Key_Return);
        QCOMPARE(qint64(c->recordCount()), sqlCount(m_path, u"Artist LIKE '%Artist 1%'"_s));
    }

    // A double-click on a card and Enter in the release table edit the release.
    void doubleClickAndEnterEdit()
    {
        Modules modules;
        auto form = showForm(modules, QSize(1200, 800));
        int edits = 0;
        form->SetActionHandler(u"actEditItem"_s, [&edits] { ++edits; });
        form->Updater()->updateNow();
        auto *thumbs = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vThumbs));
        thumbs->controller()->setFocusedRecord(thumbs->controller()->records().front());
        form->Updater()->updateNow();
        QTest::mouseDClick(thumbs->area()->viewport(), Qt::LeftButton, {},
                           thumbs->cardRect(1).center());
        QCOMPARE(edits, 1);
        QTest::mouseDClick(thumbs->area()->viewport(), Qt::LeftButton, {},
                           QPoint(thumbs->area()->viewport()->width() - 2, 2));
        QCOMPARE(edits, 1); // empty space

        form->Action(u"actAlbumTableView"_s)->trigger();
        auto *table = qobject_cast<GridTableView *>(form->View(TZRVMainForm::vReleaseTable));
        table->controller()->setFocusedRecord(table->controller()->records().front());
        form->Updater()->updateNow();
        table->tableView()->setFocus();
        QTest::keyClick(table->tableView(), Qt::Key_Return);
        QCOMPARE(edits, 2);
    }
};

QTEST_MAIN(TestViewPictures)
#include "tst_viewpictures.moc"
