/*
 * Gives the main window's card and table views their items, filters, presets and layout, and keeps
 * the details pane on the release in focus. Free helpers build the grid items and draw the card
 * cells; a controller owned by the window ties them to the signals of the datasets, the grids and
 * the commands. A move of the cursor, the track focus or the view ends in one comparison of
 * release IDs, and a throttle then reloads the pane if the release differs. Work that would
 * disturb a grid or dataset in the middle of its own signal is posted and comes back through
 * event(). The track list is opened when its view is first shown, so its captions and custom
 * fields are applied again at that point.
 */
#include "mainwindow/frmMainViews.h"

#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uStringUtils.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "database/ui/dmImagesRepository.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmSort.h"
#include "mainwindow/uDetailsThrottle.h"
#include "mainwindow/uMainFileDialogs.h"
#include "mainwindow/uTableViewCustomizations.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

// An empty answer and the key itself coming back both count as "no translation"; the English text
// is then shown, so a label never shows a bare key.
QString lang(const char *key, const char *english)
{
    const QString text = GetLangString(QLatin1String(key));
    return text.isEmpty() || text == QLatin1String(key) ? QString::fromUtf8(english) : text;
}

// The caption starts as the bare field name and is replaced later, by UpdateTrackCaptions or
// ApplyCustomFields for instance. With "Artist" and true the result is a visible item named
// "colArtist", 170 wide.
GridItem viewItem(const QString &field, bool visible)
{
    GridItem item;
    item.name = QStringLiteral("col") + field;
    item.fieldName = field;
    item.caption = field;
    item.visible = visible;
    if (field == u"ThumbPicture") {
        item.editorKind = GridEditorKind::Image;
        item.showCaption = false;
        item.sortable = false;
        item.groupable = false;
    } else if (field == u"Rating_Calc") {
        item.editorKind = GridEditorKind::Rating;
    } else if (field == u"TrackLength" || field == u"TotalTracksLength") {
        // Stored as a fraction of a day; shown as minutes and seconds.
        item.editorKind = GridEditorKind::Time;
        // A stored 0.0025 becomes 0.0025 * 86400 = 216 seconds before formatting. Rounding matters
        // because a fraction of a day seldom hits a whole second exactly, and cutting it off could
        // show one second too few. Text that is not a number is shown unchanged.
        item.displayText = [](int, const QString &text) {
            bool ok = false;
            const double days = text.toDouble(&ok);
            return ok ? SecondsToMinSec(qint64(std::llround(days * 86400.0))) : text;
        };
    } else if (field == u"Price") {
        // As in the details pane: the option's currency symbol before the value.
        item.displayText = [](int, const QString &text) { return CurrencySymbol + text; };
    } else if (field == u"Artist" || field == u"Label" || field == u"ReleaseArtist") {
        item.width = 170;
    } else if (field == u"ReleaseName" || field == u"TrackTitle") {
        item.width = 230;
    }
    return item;
}

// Fills a view with its default items in order, then every other field of the dataset as a
// hidden item (the user shows it through the customisation or a preset). The fields come
// from the schema, so the items exist before a catalogue is open and the stored layouts
// find them.
void fillItems(GridView *view, const QStringList &allFields, const QList<GridItem> &shown,
               const QStringList &never, const QString &namePrefix = QString())
{
    // The items are cleared and added again inside one update, so the view does not have to follow
    // the half-filled list.
    GridController *c = view->controller();
    c->beginUpdate();
    c->clearItems();
    QStringList used;
    // The loop works on a copy of the item, because the prefix changes its name while the list
    // passed in is const.
    for (GridItem item : shown) {
        if (!namePrefix.isEmpty())
            item.name = namePrefix + item.fieldName;
        // Names already given an item are remembered, so the second loop adds just the rest of the
        // schema.
        used << item.fieldName;
        c->addItem(item);
    }
    for (const QString &name : allFields) {
        if (used.contains(name, Qt::CaseInsensitive) || never.contains(name, Qt::CaseInsensitive))
            continue;
        // Also remembered here, so that a field named twice in allFields, even in different case,
        // still gets a single item.
        used << name;
        GridItem item = viewItem(name, false);
        if (!namePrefix.isEmpty())
            item.name = namePrefix + name;
        c->addItem(item);
    }
    c->endUpdate();
}

// The line count is a starting value: GridMainLayoutChanged replaces it once the cards can be
// measured.
GridItem picture(int lines)
{
    GridItem item = viewItem(QStringLiteral("ThumbPicture"), true);
    item.lineCount = lines;
    return item;
}

// The captionRow flag is what DrawCardTitle looks for; without it the title would not be wrapped
// and cut with an ellipsis.
GridItem titleRow()
{
    GridItem item = viewItem(QStringLiteral("Release"), true);
    item.captionRow = true;
    item.showCaption = false;
    item.alignment = Qt::AlignHCenter | Qt::AlignVCenter;
    item.lineCount = 2; // artist and title wrap in a narrow card
    return item;
}

// The box layout that holds the widget, searched from its parent's layout down.
QBoxLayout *boxLayoutOf(QLayout *layout, QWidget *widget)
{
    // Items that hold a widget or a spacer give a null layout, and this check ends the recursion
    // for them.
    if (!layout)
        return nullptr;
    // indexOf sees just the widgets held directly by the box, so the result is the innermost
    // layout, the one where a neighbour can be inserted beside the widget.
    if (auto *box = qobject_cast<QBoxLayout *>(layout); box && box->indexOf(widget) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i)
        if (QBoxLayout *found = boxLayoutOf(layout->itemAt(i)->layout(), widget))
            return found;
    return nullptr;
}

// A data type outside the five listed ones gets the grid's default editor rather than an error.
GridEditorKind editorOfType(int type)
{
    switch (type) {
    case cfdtText:
        return GridEditorKind::Text;
    case cfdtInteger:
        return GridEditorKind::Integer;
    case cfdtFloat:
        return GridEditorKind::Float;
    case cfdtCurrency:
        return GridEditorKind::Currency;
    case cfdtBoolean:
        return GridEditorKind::Check;
    default:
        return GridEditorKind::Default;
    }
}

} // namespace

// The share of the shelf bitmap's height that the cover takes: at size 0 and 96 DPI it is 0.47 *
// 170, about 80 pixels. For an unknown size the result is 0, which GridMainLayoutChanged takes as
// a sign to leave the layout alone.
double ShelfPictureFactor(int thumbSize)
{
    switch (thumbSize) {
    case 0:
        return 0.47;
    case 1:
        return 0.63;
    case 2:
        return 0.71;
    default:
        return 0.0;
    }
}

// Each measure is scaled and rounded by itself. Size 1 at a scale of 1.5 gives a height of 345, a
// width of 144, a board of 27 and a board top of 8 pixels (7.5 rounded up).
QImage ShelfBitmap(int thumbSize, double scale)
{
    // Heights at 96 DPI; one board at the foot of each, under one row of cards.
    static constexpr int kHeights[] = {170, 230, 290};
    // Sizes outside 0 to 2 are pulled to the nearest end, which keeps the index inside kHeights; a
    // scale of zero or less counts as 1.
    const int size = std::clamp(thumbSize, 0, 2);
    scale = scale > 0 ? scale : 1.0;
    const int height = int(std::lround(kHeights[size] * scale));
    const int width = int(std::lround(96 * scale));
    const int board = int(std::lround(18 * scale));
    const int top = std::max(1, int(std::lround(5 * scale)));
    // A new QImage holds undefined pixels. The wall, the board's top and its front together cover
    // the full height, so a change to one of these rectangles must not leave a gap between them.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    // The back wall: dark wood with a faint grain.
    QLinearGradient wall(0, 0, 0, height - board);
    wall.setColorAt(0, QColor(74, 50, 32));
    wall.setColorAt(1, QColor(96, 66, 42));
    p.fillRect(QRect(0, 0, width, height - board), wall);
    p.setPen(QColor(84, 57, 37));
    // At a scale of 1 the lines start at 7, 23, 39, 55, 71 and 87. The next would be 103, which is
    // 7 in a copy placed to the right, so the grain keeps its spacing when the 96 pixel bitmap is
    // repeated. The line ends reach the board's first row, which is painted over later.
    for (int x = 7; x < width; x += 16)
        p.drawLine(x, 0, x + 3, height - board);
    // A shadow under the board's edge, the board's top, its front and its lower edge.
    QLinearGradient shade(0, height - board - int(8 * scale), 0, height - board);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 90));
    // The strip's height is cut to whole pixels by the same expression as in the gradient above;
    // the two must stay alike for the shadow to be darkest right at the board.
    p.fillRect(QRect(0, height - board - int(8 * scale), width, int(8 * scale)), shade);
    p.fillRect(QRect(0, height - board, width, top), QColor(196, 148, 98));
    QLinearGradient front(0, height - board + top, 0, height);
    front.setColorAt(0, QColor(150, 104, 64));
    front.setColorAt(1, QColor(112, 76, 46));
    p.fillRect(QRect(0, height - board + top, width, board - top), front);
    p.fillRect(QRect(0, height - 1, width, 1), QColor(52, 34, 22));
    // The painter is finished before the image is returned, so it no longer holds the image when
    // the caller receives it.
    p.end();
    return image;
}

// Card indent, card and separator add up to the bitmap's height, so that one layer of cards takes
// one shelf. With height 230, factor 0.63, line height 16, title 32 and border 2: 144.9 / 16 gives
// 9 lines, a picture of 144, a card width of 148, an indent of 25, a card height of 180 and a
// separator of 230 - 180 - 25 = 25.
TShelfLayout ShelfLayout(int bitmapHeight, double factor, int lineHeight, int titleHeight,
                         int border)
{
    TShelfLayout layout;
    // A missing bitmap, an unknown size or an unmeasured font returns the default layout; this
    // also keeps the division below from meeting a line height of zero.
    if (bitmapHeight <= 0 || factor <= 0 || lineHeight <= 0)
        return layout;
    // The picture is a whole number of text lines because the grid sizes its rows by lineCount;
    // the rest of the layout is worked out from the rounded height, not from the factor.
    layout.Lines = std::max(1, int(std::lround(factor * bitmapHeight / lineHeight)));
    const int picture = layout.Lines * lineHeight;
    layout.CardWidth = 2 * border + picture;
    layout.CardIndent = std::max(0, (bitmapHeight - picture - titleHeight - 2 * border) / 2);
    const int card = 2 * border + titleHeight + picture;
    // Takes what is left after the indent, so the odd pixel of an uneven remainder lands here. If
    // the card is taller than the bitmap, indent and separator are both 0 and the layers no longer
    // match the boards.
    layout.LayerSeparator = std::max(0, bitmapHeight - card - layout.CardIndent);
    return layout;
}

// True means the cell is finished: the hook set in SetUpCardViews then tries neither the title nor
// the hook that was there before. False leaves the cell to them, which is also the answer for a
// cell with a real picture or when no blank image could be had.
bool DrawBlankCover(GridView *view, QPainter *painter, const QRect &rect, const GridCellInfo &cell)
{
    if (!view || !painter || cell.item < 0 || cell.item >= view->controller()->itemCount())
        return false;
    if (view->controller()->item(cell.item).fieldName.compare(QLatin1String("ThumbPicture"),
                                                              Qt::CaseInsensitive) != 0 ||
        !GridPictureCache::isEmptyPicture(cell.value))
        return false;
    const QImage &blank = BlankCoverImage();
    if (blank.isNull())
        return false;
    // Since a true result ends the drawing of the cell, the background has to be filled here; a
    // colour that is invalid or fully transparent is skipped.
    if (cell.background.isValid() && cell.background.alpha() > 0)
        painter->fillRect(rect, cell.background);
    const QRect content = rect.adjusted(2, 2, -2, -2);
    // A cell of 4 pixels or less in either direction has no room inside the 2 pixel margin; it
    // counts as drawn with just its background.
    if (content.isEmpty())
        return true;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // The image is stretched to the content rectangle whatever its shape, so it keeps its
    // proportions only when the cell is about square, which GridMainLayoutChanged aims for.
    painter->drawImage(content, blank);
    painter->restore();
    return true;
}

// Works on caption rows alone and uses the same true and false answers as DrawBlankCover. The text
// is broken into lines first and painted afterwards, because the vertical centring needs the
// number of lines.
bool DrawCardTitle(GridView *view, QPainter *painter, const QRect &rect, const GridCellInfo &cell)
{
    if (!view || !painter || cell.item < 0 || cell.item >= view->controller()->itemCount())
        return false;
    const GridItem &item = view->controller()->item(cell.item);
    if (!item.captionRow)
        return false;
    // As many wrapped lines as the row holds, the last one cut with an ellipsis.
    QFont font = view->font();
    font.setBold(true);
    const QFontMetrics fm(font);
    const QRect area = rect.adjusted(4, 1, -4, -1);
    if (area.width() <= 0 || area.height() <= 0)
        return true;
    // An area 34 pixels high with a line spacing of 16 holds 2 lines. A row lower than one line
    // still gets one, so the title does not vanish.
    const int most = std::max(1, area.height() / std::max(1, fm.lineSpacing()));
    QStringList lines;
    QTextLayout layout(cell.text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        // On the last line that fits, the whole remaining text is taken from this line's start and
        // shortened to the width. If it fits, it comes back without an ellipsis. With room for a
        // single line this happens at once, with the full title.
        if (int(lines.size()) == most - 1) {
            lines << fm.elidedText(cell.text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                   area.width());
            break;
        }
        // The blank at which a line was wrapped belongs to that line; trimming it keeps centred
        // lines from sitting slightly to the left.
        lines << cell.text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    painter->save();
    painter->setFont(font);
    painter->setPen(cell.foreground);
    const int height = int(lines.size()) * fm.lineSpacing();
    int y = area.top() + std::max(0, (area.height() - height) / 2);
    // Alignment flags without a horizontal part fall back to left below; the vertical part of the
    // item's alignment is not used, since y already centres the block.
    const int horizontal = int(item.alignment & Qt::AlignHorizontal_Mask);
    for (const QString &text : std::as_const(lines)) {
        painter->drawText(QRect(area.left(), y, area.width(), fm.lineSpacing()),
                          (horizontal ? horizontal : int(Qt::AlignLeft)) | Qt::AlignVCenter, text);
        y += fm.lineSpacing();
    }
    painter->restore();
    return true;
}

// The order of the steps matters: the items come first, then the details pane and its throttle,
// then the connections and controls that use them. The calls that apply custom fields, texts and
// the active view stand at the end because they reach into nearly all of these members. The window
// is the QObject parent and deletes the controller.
TZRVViewsController::TZRVViewsController(TZRVMainForm &form, TDataModuleMain *dm)
    : QObject(&form), FForm(form), FDM(dm)
{
    // Of() finds the controller by this name, so the two strings must stay the same.
    setObjectName(QStringLiteral("ViewsController"));
    SetUpViews();

    // The details pane in its place, reloaded once the focus rests.
    FDetails = new TZRVDetailsPane(dm, form.DetailsPane());
    // The track editor is asked for at the time of the call, not now, so the pane gets the one the
    // window has at that moment.
    FDetails->TrackEditorProvider = [&form] { return form.TrackEditor(); };
    auto *paneLayout = flushColumn(form.DetailsPane());
    paneLayout->addWidget(FDetails);
    FThrottle = new TDetailsThrottle([this] { RefreshDetails(); }, this);
    // Without a data module the views and commands are still set up; they just have no release
    // signals to follow.
    if (dm) {
        // The cursor move and the reset of the list both lead to the same comparison, so two
        // signals for one release cause one reload.
        connect(dm->qReleasesMain, &Dataset::currentChanged, this,
                [this] { CurrentReleaseChanged(); });
        connect(dm->qReleasesMain, &Dataset::reset, this, [this] { CurrentReleaseChanged(); });
        connect(dm, &TDataModuleMain::releasePosted, this,
                [this](qint64 id) { ReleasePosted(id); });
        connect(dm, &TDataModuleMain::catalogueOpened, this, [this] {
            // The window gave the items their field captions; custom fields keep theirs.
            UpdateTrackCaptions();
            ApplyCustomFields();
            if (FForm.ActiveViewIndex() == TZRVMainForm::vTracks)
                EnsureTracksOpen();
            FThrottle->Flush();
        });
    }

    // The item count at the left of the status bar.
    FItemCount = new QLabel(&form);
    FItemCount->setObjectName(QStringLiteral("lItemCount"));
    form.statusBar()->insertWidget(0, FItemCount, 1);
    // These loops count from vThumbs to vTracks and so rely on the view indexes being consecutive,
    // with vTracks at the end. The index is captured by value, so that a hidden view's signal does
    // not change what is shown for the active one.
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
        connect(form.View(i)->controller(), &GridController::layoutChanged, this, [this, i] {
            if (FForm.ActiveViewIndex() == i)
                UpdateItemCount();
        });
    connect(form.ViewStack(), &QStackedWidget::currentChanged, this,
            [this] { ActiveViewChanged(); });

    SetUpQuickFilterBar();
    BuildStatusFilterMenu();
    SetUpPresets();
    SetUpCustomizeButton();
    for (int i : {TZRVMainForm::vReleaseTable, TZRVMainForm::vTracks}) {
        GridController *c = form.View(i)->controller();
        // Posted instead of called, because the handler expands all groups and would otherwise
        // change the controller while it is still reporting the new grouping.
        connect(c, &GridController::groupingChanged, this, [this] {
            QCoreApplication::postEvent(this,
                                        new QEvent(WM_USER_ADJUST_TABLEVIEW_GROUPING_CHANGED));
        });
        connect(c, &GridController::groupExpansionChanged, this,
                [this] { PostAdjustGroupByControls(); });
    }
    // The details follow the focused track in the tracks view, and a view that shows no
    // record (an empty search) shows no release.
    connect(form.View(TZRVMainForm::vTracks)->controller(), &GridController::focusChanged, this,
            [this] {
                if (FForm.ActiveViewIndex() == TZRVMainForm::vTracks)
                    DetailsTargetChanged();
            });
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
        connect(form.View(i)->controller(), &GridController::layoutChanged, this, [this, i] {
            if (FForm.ActiveViewIndex() == i)
                DetailsTargetChanged();
        });
    // Deleted rows leave the count at once.
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
        connect(form.View(i)->controller(), &GridController::rowsUpdated, this, [this, i] {
            if (FForm.ActiveViewIndex() == i)
                UpdateItemCount();
        });

    form.SetActionHandler(QStringLiteral("actQuickFilter"), [this] {
        QAction *a = FForm.Action(QStringLiteral("actQuickFilter"));
        // A checkable action has already changed its check mark when this runs, so the bar follows
        // it; a plain action flips the bar's present state.
        const bool on = a->isCheckable() ? a->isChecked() : !pnlQuickFilter->isVisible();
        pnlQuickFilter->setVisible(on);
    });
    form.SetActionHandler(QStringLiteral("actFilterStatusAll"), [this] { FilterStatusAll(); });
    form.SetActionHandler(QStringLiteral("actSearch"), [this] { Search(); });
    form.SetActionHandler(QStringLiteral("actShowAll"), [this] { ShowAll(); });
    form.SetActionHandler(QStringLiteral("actSort"),
                          [this] { ExecuteSortDialog(&FForm, FForm.ActiveView()); });
    // The details pane's commands and menu.
    form.SetActionHandler(QStringLiteral("actVGFilter"), [this] { FDetails->ShowFindPanel(); });
    form.SetActionHandler(QStringLiteral("actVGCustomize"),
                          [this] { FDetails->ShowCustomizationForm(); });
    FDetails->SetPopupMenu(form.findChild<QMenu *>(QStringLiteral("rpmVG")));
    form.SetActionHandler(QStringLiteral("actOpenFolderPathInWinExporer"),
                          [this] { OpenReleaseFolder(); });
    SetUpCardViews();
    SetUpSearchEditor();
    // Enter goes through the action rather than calling Search() directly, so the key and the
    // command share one path.
    if (auto *edtSearch = form.findChild<QLineEdit *>(QStringLiteral("edtSearch")))
        ConnectGuarded(edtSearch, &QLineEdit::returnPressed, this,
                       [this] { FForm.Action(QStringLiteral("actSearch"))->trigger(); });
    // Ctrl+wheel over the thumbnails (the wheel reaches the scrolled area first).
    GridView *thumbs = form.View(TZRVMainForm::vThumbs);
    thumbs->installEventFilter(this);
    for (auto *area : thumbs->findChildren<QAbstractScrollArea *>())
        area->viewport()->installEventFilter(this);

    ApplyCustomFields();
    ApplyLanguage();
    ActiveViewChanged();
    FThrottle->Flush();
}

// Looks at direct children alone, so a controller of some nested window is not taken for this one.
// The result is null until InstallCatalogueViews has run.
TZRVViewsController *TZRVViewsController::Of(const TZRVMainForm &form)
{
    return form.findChild<TZRVViewsController *>(QStringLiteral("ViewsController"),
                                                 Qt::FindDirectChildrenOnly);
}

GridView *TZRVViewsController::Active() const
{
    return FForm.ActiveView();
}

// Starts each view with its default items and measures. No dataset is touched here: the field
// names come from the schema and the captions follow later.
void TZRVViewsController::SetUpViews()
{
    // These fields are appended to the table's columns; if one of them is already a column,
    // fillItems skips the second mention.
    const QStringList releases =
        ReleasesColumns() + QStringList{QStringLiteral("Release"), QStringLiteral("Rating_Calc"),
                                        QStringLiteral("TotalTracksCount"),
                                        QStringLiteral("TotalTracksLength")};
    QStringList tracks = TracksColumns();
    tracks << QStringLiteral("ReleaseArtist") << QStringLiteral("ReleaseName")
           << QStringLiteral("ReleaseYear") << QStringLiteral("ReleaseDate")
           << QStringLiteral("MediaType") << QStringLiteral("No") << QStringLiteral("Barcode")
           << QStringLiteral("CatalogNo") << QStringLiteral("Rating_Calc");
    // These fields get no item at all, not even a hidden one, so neither the customisation nor a
    // preset can bring them up in a release view.
    const QStringList pictures{QStringLiteral("LargePicture"), QStringLiteral("LargePictureBack"),
                               QStringLiteral("LargePictureMedia"),
                               QStringLiteral("ThumbPictureBack"),
                               QStringLiteral("ThumbPictureMedia")};
    auto fields = [](std::initializer_list<const char *> names) {
        QList<GridItem> items;
        for (const char *n : names)
            items << viewItem(QLatin1String(n), true);
        return items;
    };

    // The thumbnails, cards and shelf views must be card views, since the results of these casts
    // are used directly.
    auto *thumbs = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vThumbs));
    thumbs->setCardWidth(191);
    thumbs->setCardBorderWidth(2);
    thumbs->setCardIndent(7);
    thumbs->setAutoCardWidth(true);
    fillItems(thumbs, releases,
              QList<GridItem>{picture(10), titleRow()} +
                  fields({"ReleaseYear", "MediaType", "No", "Rating_Calc"}),
              pictures);

    auto *cards = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vCards));
    cards->setCardWidth(365);
    cards->setCardBorderWidth(2);
    cards->setCardIndent(7);
    cards->setAutoCardWidth(true);
    {
        GridItem title = titleRow();
        title.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        fillItems(cards, releases,
                  QList<GridItem>{picture(6), title} +
                      fields({"ReleaseYear", "MediaType", "Rating_Calc", "Condition", "Genre"}),
                  pictures);
    }

    auto *shelf = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vShelf));
    // Card width, indent and separator are starting values that GridMainLayoutChanged replaces
    // once the shelf bitmap is set. The automatic width stays off because a shelf card is as wide
    // as its picture is high.
    shelf->setCardWidth(207);
    shelf->setCardIndent(35);
    shelf->setLayerSeparator(2);
    shelf->setAutoCardWidth(false);
    // The title has to come before the picture: GridMainLayoutChanged takes the second card row as
    // the picture when it works out the card's width.
    fillItems(shelf, releases, QList<GridItem>{titleRow(), picture(12)}, pictures);

    for (int i : {int(TZRVMainForm::vReleaseTable), int(TZRVMainForm::vTracks)})
        if (auto *table = qobject_cast<GridTableView *>(FForm.View(i)))
            table->setColumnAutoWidth(true);
    // ThumbPicture joins the excluded fields here, so the release table has no picture column.
    fillItems(FForm.View(TZRVMainForm::vReleaseTable), releases,
              fields({"Artist", "ReleaseName", "ReleaseYear", "Genre", "MediaType", "Status", "No",
                      "Rating_Calc"}),
              pictures + QStringList{QStringLiteral("ThumbPicture")});

    // The track list's items wait for its source: it opens when its view is first shown.
    fillItems(FForm.View(TZRVMainForm::vTracks), tracks,
              fields({"ReleaseArtist", "ReleaseName", "DiscNo", "TrackNo", "Artist", "TrackTitle",
                      "TrackLength", "Barcode"}),
              {QStringLiteral("Lyrics"), QStringLiteral("Comments")},
              QStringLiteral("GridMainDBTableViewTracks"));
}

// May be called any number of times: a closed dataset is opened again, for instance after another
// catalogue was opened, while the model, source and connection below are made once.
void TZRVViewsController::EnsureTracksOpen()
{
    if (!FDM)
        return;
    // All tracks are many: they are read on a worker and fill the view as they come, so the
    // window keeps answering and the first screen shows at once.
    Dataset *tracks = FDM->qTracksAll;
    if (!tracks->isOpen())
        tracks->openInBackground();
    if (FTracksSource)
        return;
    // The error is thrown again inside RunGuarded, so a failed background read is reported in the
    // same way as a failed command. An empty text means that the read succeeded.
    connect(tracks, &Dataset::loadingFinished, this, [this](const QString &error) {
        if (!error.isEmpty())
            RunGuarded(
                QStringLiteral("actTracksView"),
                [&] {
                    throw DatasetError(
                        QStringLiteral("The tracks could not be read: %1").arg(error));
                },
                &FForm);
    });
    FTracksModel = new DatasetModel(tracks, this);
    FTracksSource = new GridDatasetRowSource(FTracksModel, this);
    GridView *view = FForm.View(TZRVMainForm::vTracks);
    // The items have been in the view since SetUpViews; the source now joins them by field name,
    // and the bound cursor ties the view's focus to the dataset.
    view->controller()->setSource(FTracksSource);
    view->controller()->setKeyField(QStringLiteral("ID"));
    FTracksSource->bindCursor(view->controller());
    // Both calls ran earlier without a source or a complete view. Captions come first and skip the
    // custom fields, which the second call then names.
    UpdateTrackCaptions();
    ApplyCustomFields();
}

void TZRVViewsController::UpdateTrackCaptions()
{
    if (!FTracksSource)
        return;
    GridController *c = FForm.View(TZRVMainForm::vTracks)->controller();
    for (int i = 0; i < c->itemCount(); ++i) {
        const int field = FTracksSource->fieldIndex(c->item(i).fieldName);
        // Fields the source lacks keep their caption. Names that begin with "Custom" are left out
        // because ApplyCustomFields gives them the user's own names, which this would overwrite.
        if (field < 0 || c->item(i).fieldName.startsWith(QLatin1String("Custom")))
            continue;
        const QString caption = FTracksSource->fieldCaption(field);
        // An item whose caption is already right is not updated, which spares the view a needless
        // change.
        if (caption != c->item(i).caption)
            c->updateItem(i, [&caption](GridItem &item) { item.caption = caption; });
    }
}

// The tracks are opened first, so that the count and the details below already find a source. The
// rest brings everything that depends on the shown view into line with it.
void TZRVViewsController::ActiveViewChanged()
{
    const int index = FForm.ActiveViewIndex();
    if (index == TZRVMainForm::vTracks)
        EnsureTracksOpen();
    UpdateItemCount();
    DetailsTargetChanged();
    // The edit-mode check mark follows the table view now shown.
    if (QAction *edit = FForm.Action(QStringLiteral("actToggleGridEditMode")))
        if (auto *table = qobject_cast<GridTableView *>(Active()))
            edit->setChecked(table->isEditing());
    // The button does not exist until SetUpCustomizeButton has run. Its place is worked out later,
    // through a posted event, once the new page has its geometry.
    if (btnTableViewCustomize) {
        btnTableViewCustomize->setVisible(qobject_cast<GridTableView *>(Active()) != nullptr);
        PostAdjustGroupByControls();
    }
    // ApplyShelfBackground calls GridMainLayoutChanged itself after setting the bitmap, so the
    // shelf does not need the second branch.
    if (index == TZRVMainForm::vShelf)
        ApplyShelfBackground();
    else
        GridMainLayoutChanged();
    // The presets of the table that is shown.
    for (auto it = FPresets.cbegin(); it != FPresets.cend(); ++it) {
        const TTableViewPreset preset = TTableViewPreset(it.value()->data().toInt());
        // Used just to ask whether the preset exists for this kind of list; the configuration it
        // is filled with is thrown away. ApplyPreset builds it again when the preset is picked.
        TTableViewCustomizationConf conf;
        it.value()->setVisible(
            (index == TZRVMainForm::vReleaseTable && MakeTableViewPreset(preset, false, conf)) ||
            (index == TZRVMainForm::vTracks && MakeTableViewPreset(preset, true, conf)));
    }
}

// The actions are made even when the menu is not found; they then belong to the controller, and
// ApplyLanguage can still find them in FPresets.
void TZRVViewsController::SetUpPresets()
{
    QMenu *menu = FForm.findChild<QMenu *>(QStringLiteral("pmCustomizeTableView"));
    struct Entry {
        const char *Name, *Key, *English;
        TTableViewPreset Preset;
    };
    const Entry entries[] = {
        {"btnTVPresetReleaseInfo", "cSgbReleaseInfo", "Release info",
         TTableViewPreset::ReleaseInfo},
        {"btnTVPresetPurchaseInfo", "cSgbPurchaseInfo", "Purchase info",
         TTableViewPreset::PurchaseInfo},
        {"btnTVPresetMediaInfo", "cSgbMediaInformation", "Media info", TTableViewPreset::MediaInfo},
        {"btnTVPresetAdditional", "cSTabAdditional", "Additional", TTableViewPreset::Additional},
        {"btnTVPresetTracksGeneral", "cSTabGeneral", "General", TTableViewPreset::TracksGeneral},
        {"btnTVPresetClassical", "cSgbClassicMusic", "Classical music",
         TTableViewPreset::Classical},
    };
    // Under the "Configurations" separator.
    QAction *before = nullptr;
    if (menu) {
        const QList<QAction *> actions = menu->actions();
        // The insertion point is the action right after the separator, or null when the separator
        // is last or absent, and insertAction then appends. Since each preset goes in before the
        // same action, they keep the order of the table above.
        for (int i = 0; i < actions.size(); ++i)
            if (actions.at(i)->isSeparator() && actions.at(i)->text() == u"Configurations")
                before = actions.value(i + 1);
    }
    for (const Entry &e : entries) {
        auto *action =
            new QAction(lang(e.Key, e.English), menu ? static_cast<QObject *>(menu) : this);
        action->setObjectName(QLatin1String(e.Name));
        action->setToolTip(action->text());
        // ActiveViewChanged reads the preset back from this number to decide whether the action is
        // shown.
        action->setData(int(e.Preset));
        if (menu)
            menu->insertAction(before, action);
        const TTableViewPreset preset = e.Preset;
        ConnectGuarded(action, &QAction::triggered, this, [this, preset] { ApplyPreset(preset); });
        FPresets.insert(QLatin1String(e.Name), action);
    }
}

// False means that nothing was changed: either no table view is shown or the preset does not exist
// for its kind of list.
bool TZRVViewsController::ApplyPreset(TTableViewPreset preset)
{
    const int index = FForm.ActiveViewIndex();
    if (index != TZRVMainForm::vReleaseTable && index != TZRVMainForm::vTracks)
        return false;
    TTableViewCustomizationConf conf;
    if (!MakeTableViewPreset(preset, index == TZRVMainForm::vTracks, conf))
        return false;
    conf.Apply(*FForm.View(index)->controller());
    // Pending layout events are handled first, so that bestFitAll measures the columns as the
    // preset left them. User input is held back, so that no other command can start halfway
    // through.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (auto *table = qobject_cast<GridTableView *>(FForm.View(index)))
        table->bestFitAll();
    return true;
}

void TZRVViewsController::UpdateItemCount()
{
    GridView *view = Active();
    // A view without a source, such as the track list before its first showing, counts as 0
    // records.
    const int count = view && view->controller()->source() ? view->controller()->recordCount() : 0;
    FItemCount->setText(FormatItemCount(lang("cSFmtItems", "Items: %.0n"), count));
}

void TZRVViewsController::CurrentReleaseChanged()
{
    DetailsTargetChanged();
}

// Three kinds of answer: a null QVariant when the release list is not open, 0 when there is a view
// but no release to show, and otherwise the ID of the release. Callers must keep null and 0 apart,
// as DetailsTargetChanged does.
QVariant TZRVViewsController::DetailsReleaseID() const
{
    GridView *view = Active();
    const GridController *c = view ? view->controller() : nullptr;
    // Checked before the dataset, because a filter can empty the view while the dataset's cursor
    // still stands on a release.
    if (c && c->source() && c->recordCount() == 0)
        return QVariant(qint64(0));
    // The track list takes the release from its focused row. Without a focused record, or before
    // the source is there, the answer is 0 and not the release selected in another view.
    if (FForm.ActiveViewIndex() == TZRVMainForm::vTracks) {
        const int record = c ? c->focusedRecord() : -1;
        const int field =
            c && c->source() ? c->source()->fieldIndex(QStringLiteral("ReleaseId")) : -1;
        if (record < 0 || field < 0)
            return QVariant(qint64(0));
        return QVariant(c->source()->value(record, field).toLongLong());
    }
    if (!FDM || !FDM->qReleasesMain->isOpen())
        return QVariant();
    return FDM->qReleasesMain->isEmpty()
               ? QVariant(qint64(0))
               : QVariant(FDM->qReleasesMain->value(QStringLiteral("ID")).toLongLong());
}

// A null ID always passes on to the throttle, since it does not name a release that could already
// be on show.
void TZRVViewsController::DetailsTargetChanged()
{
    const QVariant id = DetailsReleaseID();
    // The same release as before needs no reload.
    if (!id.isNull() && id == FLastReleaseID)
        return;
    // Stored before the reload has happened, so that further signals for this release do not
    // restart the wait. After a move from 5 to 6, the layout signals that still report 6 stop at
    // the comparison.
    FLastReleaseID = id;
    FThrottle->Restart();
}

// The ID is determined afresh because the focus may have moved since the throttle was started; the
// pane gets the release that is current now.
void TZRVViewsController::RefreshDetails()
{
    const QVariant id = DetailsReleaseID();
    FLastReleaseID = id;
    FDetails->RefreshDetails(id);
}

// The posted release is handled at once when it is the current row, and through the event queue
// when it is not. Nothing is read again while the list is being edited, so a refresh cannot get in
// the way of unsaved values.
void TZRVViewsController::ReleasePosted(qint64 id)
{
    Dataset *list = FDM ? FDM->qReleasesMain : nullptr;
    if (!list || !list->isOpen() || list->isEmpty() || list->isEditing())
        return;
    if (list->value(QStringLiteral("ID")).toLongLong() != id) {
        // Another row: after the posting handler has returned.
        QCoreApplication::postEvent(this, new TRefreshRecordEvent(id));
        return;
    }
    // The list's own parameterised one-row query; no view reloads the whole list.
    list->refreshRecord(QVariant(id));
    RefreshReleaseTracks(id);
    // Called directly, because the release ID has not changed and DetailsTargetChanged would
    // therefore see nothing to do.
    FDetails->Fill();
}

void TZRVViewsController::RefreshReleaseTracks(qint64 id)
{
    // The track list shows the release's own columns (its artist, title, number) beside
    // each track: those rows are read again, one by one, and the list keeps its place.
    Dataset *tracks = FDM ? FDM->qTracksAll : nullptr;
    // Before the track view was first shown there is no open list and nothing to bring up to date;
    // it will read the new values when it opens.
    if (!tracks || !tracks->isOpen() || tracks->isEditing())
        return;
    const int release = tracks->fieldIndex(QStringLiteral("ReleaseId"));
    const int key = tracks->fieldIndex(QStringLiteral("ID"));
    if (release < 0 || key < 0)
        return;
    // The keys are collected before the first refresh, so the walk over row numbers is finished by
    // the time rows are read again. A release with 12 tracks leads to 12 one-row reads.
    QVariantList keys;
    for (int row = 0; row < tracks->recordCount(); ++row)
        if (tracks->valueAt(row, release).toLongLong() == id)
            keys << tracks->valueAt(row, key);
    for (const QVariant &track : std::as_const(keys))
        tracks->refreshRecord(track);
}

// The conditions are tested again, since the list may have been closed, emptied or put into
// editing between the posting and the delivery of the event. The details pane is left as it is.
void TZRVViewsController::WMRefreshRecord(qint64 id)
{
    Dataset *list = FDM ? FDM->qReleasesMain : nullptr;
    if (!list || !list->isOpen() || list->isEmpty() || list->isEditing())
        return;
    // The cursor stays: the row is read again where it is.
    list->refreshRecord(QVariant(id));
    RefreshReleaseTracks(id);
}

bool TZRVViewsController::event(QEvent *event)
{
    if (event->type() == TRefreshRecordEvent::WM_USER_REFRESH_RECORD) {
        // The cast relies on the event type: nothing but a TRefreshRecordEvent may be posted with
        // this number.
        WMRefreshRecord(static_cast<TRefreshRecordEvent *>(event)->ReleaseID);
        return true;
    }
    if (event->type() == WM_USER_ADJUST_TABLEVIEW_GROUPING_CHANGED) {
        WMAdjustTableViewGroupingChanged();
        return true;
    }
    if (event->type() == WM_USER_ADJUST_TABLEVIEW_GROUPBY_CONTROLS) {
        AdjustGroupByControls();
        return true;
    }
    return QObject::event(event);
}

// Serves three kinds of watched object: the parts of the search editor, the view stack with the
// group-by boxes, and the thumbnails. An event is swallowed just when Enter starts a search or
// Ctrl with the wheel zooms.
bool TZRVViewsController::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the keyword's own editor searches.
    if (event->type() == QEvent::KeyPress && FSearchEditor) {
        auto *widget = qobject_cast<QWidget *>(watched);
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The focus usually sits in an inner widget of a composite editor, so its descendants
        // count as well as the editor itself.
        if (widget && (widget == FSearchEditor || FSearchEditor->isAncestorOf(widget)) &&
            (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            FForm.Action(QStringLiteral("actSearch"))->trigger();
            return true;
        }
    }
    // Any of these can move the place of the customise button. The event still goes on to its
    // widget, and a series of them ends in one adjustment.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Move ||
         event->type() == QEvent::Show) &&
        (qobject_cast<GridGroupByBox *>(watched) || watched == FForm.ViewStack()))
        PostAdjustGroupByControls();
    // Ctrl (alone) with the wheel over the thumbnails zooms them.
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(watched, event);
    auto *thumbs = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vThumbs));
    auto *widget = qobject_cast<QWidget *>(watched);
    // The wheel event may arrive at the viewport rather than the view, hence the test for
    // descendants.
    if (thumbs && widget && (widget == thumbs || thumbs->isAncestorOf(widget))) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() == Qt::ControlModifier) {
            // From the initial width of 191, a step up gives 210 and a step down 172. The steps
            // multiply, so going up and then down does not return to exactly the same width.
            const double factor = wheel->angleDelta().y() < 0 ? 0.9 : 1.1;
            thumbs->setCardWidth(int(std::lround(thumbs->cardWidth() * factor)));
            // Swallowing the event keeps the view from scrolling while it zooms.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TZRVViewsController::SetUpQuickFilterBar()
{
    pnlQuickFilter = new QWidget(&FForm);
    pnlQuickFilter->setObjectName(QStringLiteral("pnlQuickFilter"));
    auto *row = new QHBoxLayout(pnlQuickFilter);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    auto *label = new QLabel(lang("cSlQuickSearchBy", "Search by"), pnlQuickFilter);
    label->setObjectName(QStringLiteral("lQuickSearchBy"));
    row->addWidget(label);
    cbQuickSearchBy = new QComboBox(pnlQuickFilter);
    cbQuickSearchBy->setObjectName(QStringLiteral("cbQuickSearchBy"));
    // ApplyLetterFilter is given the position in this list, 0 for the artist and 1 for the
    // release, so the order must not change on its own.
    cbQuickSearchBy->addItems({QStringLiteral("Artist"), QStringLiteral("Release")});
    row->addWidget(cbQuickSearchBy);
    auto button = [this, row](const QString &name, const QString &caption) {
        auto *b = new QToolButton(pnlQuickFilter);
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        // The text is read at the click, not when the button is made, so the "Show all" button
        // passes the caption that ApplyLanguage last gave it.
        ConnectGuarded(b, &QToolButton::clicked, this, [this, b] { LetterButtonClick(b->text()); });
        row->addWidget(b);
    };
    for (char c = 'A'; c <= 'Z'; ++c)
        button(QStringLiteral("btn") + QLatin1Char(c), QString(QLatin1Char(c)));
    button(QStringLiteral("btnShowAll"), lang("cSbtnShowAll", "Show all"));
    row->addStretch(1);
    pnlQuickFilter->setVisible(false);
    // Above the views, below the ribbon.
    if (auto *layout = qobject_cast<QVBoxLayout *>(FForm.centralWidget()->layout()))
        layout->insertWidget(1, pnlQuickFilter);
}

void TZRVViewsController::LetterButtonClick(const QString &caption)
{
    GridView *view = Active();
    if (!view) {
        // Letter, status and keyword filters each have their own member, so that one can be
        // replaced or removed while the other two stay in force.
        RemoveFilterItem(FQuickFilter);
        return;
    }
    ApplyLetterFilter(*view->controller(), FQuickFilter, cbQuickSearchBy->currentIndex(), caption);
}

void TZRVViewsController::StatusFilterButtonClick(const QString &status)
{
    if (GridView *view = Active())
        ApplyStatusFilter(*view->controller(), FStatusFilter, status);
}

void TZRVViewsController::FilterStatusAll()
{
    RemoveFilterItem(FStatusFilter);
}

// The field is looked for in three steps, each tried just when the one before found nothing: the
// data of the chosen entry, a field caption in the view's source, and the list of quick search
// fields.
void TZRVViewsController::Search()
{
    GridView *view = Active();
    QComboBox *searchBy = FForm.SearchByCombo();
    if (!view || !searchBy)
        return;
    const QString caption = searchBy->currentText();
    // Each entry names its field: two fields of a view may share a caption (the track's and
    // the release's number in the list of tracks).
    QString fieldName;
    // The text in the box may differ from the entry the index points to. The entry's field name is
    // used just when the two agree.
    if (searchBy->currentIndex() >= 0 && searchBy->itemText(searchBy->currentIndex()) == caption)
        fieldName = searchBy->currentData(Qt::UserRole + 1).toString();
    // A caption without an entry: the field of that label in the view's source.
    if (GridRowSource *source = fieldName.isEmpty() ? view->controller()->source() : nullptr)
        for (int f = 0; f < source->fieldCount() && fieldName.isEmpty(); ++f)
            if (source->fieldCaption(f) == caption)
                fieldName = source->fieldName(f);
    if (fieldName.isEmpty())
        for (const auto &[name, editor] : std::as_const(TZRVMainForm::QuickSearchFields())) {
            Q_UNUSED(editor);
            if (name.compare(caption, Qt::CaseInsensitive) == 0)
                fieldName = name;
        }
    // A caption that fits no field removes the keyword filter instead of leaving the previous
    // search in force.
    if (fieldName.isEmpty()) {
        RemoveFilterItem(FKeywordFilter);
        return;
    }
    // Lists, numbers, currencies and ratings are searched by equality with the editor's
    // value; texts and check boxes by containment.
    QWidget *editor = SearchEditor();
    const bool equality =
        qobject_cast<ComboButtonEdit *>(editor) || qobject_cast<QComboBox *>(editor) ||
        qobject_cast<QAbstractSpinBox *>(editor) || qobject_cast<RatingEdit *>(editor);
    QString display;
    // SearchValue also fills the display text, so it has to run before the call below. A spin box
    // at 5 searches for the value 5 by equality, while a line with "live" finds texts that contain
    // it.
    const QVariant value = SearchValue(display);
    ApplyKeywordFilter(*view->controller(), FKeywordFilter, fieldName,
                       equality ? value : QVariant(display), display, equality);
}

// Null when there is neither a typed editor nor the plain keyword box; SearchValue then gives an
// invalid value and an empty text.
QWidget *TZRVViewsController::SearchEditor() const
{
    if (FSearchEditor)
        return FSearchEditor;
    return FForm.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
}

// Gives the value to compare with and, through the parameter, the text that stands for it. The two
// differ where a list shows a name but stores a key, or where a number is shown in the user's
// locale.
QVariant TZRVViewsController::SearchValue(QString &displayText) const
{
    QWidget *editor = SearchEditor();
    if (auto *combo = qobject_cast<ComboButtonEdit *>(editor)) {
        QComboBox *box = combo->comboBox();
        displayText = box->currentText();
        // A list's value is its text; a list of keys (friends) gives the key.
        const QVariant data =
            box->currentIndex() >= 0 && box->currentText() == box->itemText(box->currentIndex())
                ? box->currentData()
                : QVariant();
        // If the text is not that of the current entry, or the entry carries no data, the text
        // itself is the value.
        return data.isValid() ? data : QVariant(displayText);
    }
    if (auto *box = qobject_cast<QComboBox *>(editor)) {
        displayText = box->currentText();
        return TEditRepositoryImageComboItem::EditorValue(box);
    }
    if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        displayText = spin->text();
        return spin->value();
    }
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(editor)) {
        displayText = spin->text();
        return spin->value();
    }
    if (auto *rating = qobject_cast<RatingEdit *>(editor)) {
        displayText = QLocale().toString(rating->value());
        return rating->value();
    }
    if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        // The check state is turned into the text "1" or "0", because check boxes are searched by
        // containment like texts.
        displayText = check->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return displayText;
    }
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        displayText = line->text();
        return displayText;
    }
    displayText.clear();
    return {};
}

void TZRVViewsController::SetUpSearchEditor()
{
    QComboBox *by = FForm.SearchByCombo();
    if (!by)
        return;
    connect(by, &QComboBox::currentIndexChanged, this, [this] { SearchByChanged(); });
    // The list is refilled with its signals blocked (view switch, language): the editor
    // follows once the refill is done.
    auto later = [this] {
        QMetaObject::invokeMethod(
            this, [this] { SearchByChanged(); }, Qt::QueuedConnection);
    };
    // A refill may report several insertions and so queue several calls; after the first,
    // SearchByChanged finds the right editor in place and returns.
    connect(by->model(), &QAbstractItemModel::rowsInserted, this, later);
    connect(by->model(), &QAbstractItemModel::modelReset, this, later);
}

// Swaps the plain keyword box for the editor that suits the chosen field, and back. The plain box
// is hidden, not removed: it goes on holding the text of the search.
void TZRVViewsController::SearchByChanged()
{
    QComboBox *by = FForm.SearchByCombo();
    auto *edtSearch = FForm.findChild<QLineEdit *>(QStringLiteral("edtSearch"));
    if (!by || !edtSearch)
        return;
    const int index = by->currentIndex();
    if (index < 0)
        return; // a text the list does not have: nothing
    // The entry's data holds the address of a repository item as a number. Without data it is 0,
    // which means the field uses the plain text box. The items must live as long as the entries
    // that point to them.
    auto *item = reinterpret_cast<TEditRepositoryItem *>(by->itemData(index).value<quintptr>());
    // The same item alone is not enough to stop: the editor must also be there when an item is
    // set, and absent when none is. An item whose editor is gone therefore gets a new one.
    if (item == FSearchEditorItem && (item == nullptr) == (FSearchEditor == nullptr))
        return;
    // Another editor: the value starts empty.
    edtSearch->clear();
    if (FSearchEditor) {
        FSearchEditor->hide();
        // Deleted later and not at once, because this may run while an event or signal of the old
        // editor is still being handled.
        FSearchEditor->deleteLater();
        FSearchEditor = nullptr;
    }
    FSearchEditorItem = item;
    QBoxLayout *row = edtSearch->parentWidget()
                          ? boxLayoutOf(edtSearch->parentWidget()->layout(), edtSearch)
                          : nullptr;
    QWidget *editor = item && row ? item->CreateEditor(edtSearch->parentWidget()) : nullptr;
    if (!editor) {
        // Without a layout or an editor the plain box serves the field. The item is forgotten, so
        // that the next change tries again to make its editor.
        FSearchEditorItem = nullptr;
        edtSearch->setVisible(true);
        return;
    }
    editor->setObjectName(QStringLiteral("edtSearchEditor"));
    // As wide as the box it replaces but at least 120: a box of 90 gives 120, one of 200 keeps
    // 200.
    editor->setFixedWidth(edtSearch->width() > 0 ? std::max(edtSearch->width(), 120) : 120);
    row->insertWidget(row->indexOf(edtSearch) + 1, editor, 1);
    // Combo boxes are set to no choice before the mirror is connected, so that this reset does not
    // write into the keyword box.
    if (auto *combo = qobject_cast<ComboButtonEdit *>(editor))
        combo->comboBox()->setCurrentIndex(-1);
    else if (auto *box = qobject_cast<QComboBox *>(editor))
        TEditRepositoryImageComboItem::SetEditorValue(box, QVariant());
    // Set before anything is connected, since the mirror reads its value through SearchEditor()
    // and would otherwise read the plain box.
    FSearchEditor = editor;
    edtSearch->setVisible(false);
    editor->show();
    // Every change of the editor's value is the keyword box's value at once, and Enter
    // in any part of it searches.
    auto mirror = [this, edtSearch] {
        QString text;
        SearchValue(text);
        edtSearch->setText(text);
    };
    if (auto *combo = qobject_cast<ComboButtonEdit *>(editor)) {
        connect(combo->comboBox(), &QComboBox::currentTextChanged, this, mirror);
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        connect(box, &QComboBox::currentIndexChanged, this, mirror);
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        connect(spin, &QSpinBox::valueChanged, this, mirror);
    } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor)) {
        connect(dspin, &QDoubleSpinBox::valueChanged, this, mirror);
    } else if (auto *rating = qobject_cast<RatingEdit *>(editor)) {
        connect(rating, &RatingEdit::valueChanged, this, mirror);
    } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
        ConnectGuarded(check, &QCheckBox::toggled, this, mirror);
    }
    // The filter that catches Enter goes on the editor and its inner widgets, because key events
    // are sent to whichever part has the focus.
    editor->installEventFilter(this);
    for (QWidget *child : editor->findChildren<QWidget *>())
        child->installEventFilter(this);
}

void TZRVViewsController::OpenReleaseFolder()
{
    QString folder;
    if (FDM && FDM->qReleasesMain->isOpen() && !FDM->qReleasesMain->isEmpty())
        folder = FDM->qReleasesMain->value(QStringLiteral("FolderPath")).toString().trimmed();
    const QFileInfo info(folder);
    // A path that names a file is refused like one that is missing; the message covers these cases
    // and the empty field together.
    if (folder.isEmpty() || !info.exists() || !info.isDir()) {
        MessageBoxByType(&FForm,
                         lang("cSMsgFolderPathDoesNotExist",
                              "The folder path for this album is empty or the folder does not "
                              "exist. Check the folder path on the 'File and Web' tab."),
                         mtInformation, MsgDlgButtons({mbOK}), mbOK);
        return;
    }
    MainShellOpen(QDir::cleanPath(info.absoluteFilePath()));
}

void TZRVViewsController::ShowAll()
{
    GridView *view = Active();
    if (!view)
        return;
    // Besides the three filters the view's find text is cleared too, since it can hide rows
    // independently of them.
    ClearAllFilters(*view->controller(), FQuickFilter, FStatusFilter, FKeywordFilter);
    view->controller()->setFindText(QString());
}

// Can run again when the list of statuses has changed: the old entries are taken out and new ones
// are made from the dictionary.
void TZRVViewsController::BuildStatusFilterMenu()
{
    QAction *all = FForm.Action(QStringLiteral("actFilterStatusAll"));
    // The menu is recognised by the "All" action in it and remembered for the next call.
    if (!FStatusMenu && all)
        for (QMenu *menu : FForm.findChildren<QMenu *>())
            if (menu->actions().contains(all)) {
                FStatusMenu = menu;
                break;
            }
    if (!FStatusMenu)
        return;
    // Everything after "All" and its separator goes, from the last to the first.
    QList<QAction *> actions = FStatusMenu->actions();
    // The number of entries up to and including "All": with "All" in first place keep is 1, and
    // the separator stands at index 1.
    const int keep = int(actions.indexOf(all)) + 1;
    for (int i = int(actions.size()) - 1; i >= keep; --i) {
        if (actions.at(i)->isSeparator() && i == keep)
            continue;
        // Just the entries made below carry this name, so other actions in the menu survive. The
        // loop runs over a copy of the list, which a deletion does not shorten.
        if (actions.at(i)->objectName().startsWith(QLatin1String("btnStatus")))
            delete actions.at(i);
    }
    // True when nothing stands after "All", as on the first run. On a rebuild the separator is
    // still there and no second one is added.
    if (FStatusMenu->actions().size() == keep)
        FStatusMenu->addSeparator()->setObjectName(QStringLiteral("sepStatus"));
    auto *group = new QActionGroup(FStatusMenu);
    group->setExclusive(true);
    const QStringList lines =
        Dicts.Statuses.Values.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        QAction *button = FStatusMenu->addAction(line);
        button->setObjectName(QStringLiteral("btnStatus"));
        button->setCheckable(true);
        group->addAction(button);
        // The status is captured as it stands in the dictionary, so the filter does not depend on
        // the text of the menu entry.
        ConnectGuarded(button, &QAction::triggered, this,
                       [this, line] { StatusFilterButtonClick(line); });
    }
}

void TZRVViewsController::ApplyCustomFields()
{
    // Every view takes all twenty definitions in one update, ended also on failure.
    QList<GridController *> controllers;
    for (int v = TZRVMainForm::vThumbs; v <= TZRVMainForm::vTracks; ++v)
        if (GridView *view = FForm.View(v)) {
            // Each controller is noted after its update has begun, and the guard below ends the
            // update for exactly those.
            view->controller()->beginUpdate();
            controllers << view->controller();
        }
    const auto endUpdates = qScopeGuard([&controllers] {
        for (GridController *c : std::as_const(controllers))
            c->endUpdate();
    });
    // The field names count from 1 and the definitions from 0: Custom1 takes element 0 and
    // Custom10 element 9.
    for (int n = 1; n <= 10; ++n) {
        const QString field = QStringLiteral("Custom%1").arg(n);
        auto apply = [&field](GridView *view, const TZRVCustomField &def) {
            GridController *c = view->controller();
            // A field is offered when both the general switch and its own definition allow it.
            const bool shown = CustomFieldsEnabled && def.Enabled;
            for (int i = 0; i < c->itemCount(); ++i) {
                if (c->item(i).fieldName.compare(field, Qt::CaseInsensitive) != 0)
                    continue;
                // The item's own visibility stays; it can only no longer be chosen.
                c->updateItem(i, [&](GridItem &item) {
                    // A definition without a name leaves the present caption, so that no column
                    // header goes blank.
                    if (!def.DisplayName.isEmpty())
                        item.caption = def.DisplayName;
                    item.offered = shown;
                    item.editorKind = editorOfType(def.DataType);
                });
            }
        };
        const TZRVCustomField &release = ReleasesCustomFields.CustomFields[size_t(n - 1)];
        // The release definitions go to the views up to the release table, the track definitions
        // to the track list alone, although both use the same field names.
        for (int v = TZRVMainForm::vThumbs; v <= TZRVMainForm::vReleaseTable; ++v)
            apply(FForm.View(v), release);
        apply(FForm.View(TZRVMainForm::vTracks), TracksCustomFields.CustomFields[size_t(n - 1)]);
    }
    FDetails->ApplyCustomFields();
}

void TZRVViewsController::SetUpCardViews()
{
    // The blank CD in the picture cells of releases without a cover.
    for (int i : {int(TZRVMainForm::vThumbs), int(TZRVMainForm::vCards), int(TZRVMainForm::vShelf),
                  int(TZRVMainForm::vReleaseTable)}) {
        GridView *view = FForm.View(i);
        if (!view)
            continue;
        // The earlier hook is kept and called last, so that setting this one adds to what was
        // there instead of replacing it.
        GridView::CellDrawHook previous = view->cellDrawHook();
        // Card titles wrap over the lines of their row; the last one that fits ends in
        // an ellipsis rather than being cut in half.
        view->setCellDrawHook(
            [view, previous](QPainter *painter, const QRect &rect, const GridCellInfo &cell) {
                if (DrawBlankCover(view, painter, rect, cell) ||
                    DrawCardTitle(view, painter, rect, cell))
                    return true;
                return previous ? previous(painter, rect, cell) : false;
            });
    }
    // Picture rows follow the cards' layout.
    for (int i : {int(TZRVMainForm::vThumbs), int(TZRVMainForm::vCards), int(TZRVMainForm::vShelf)})
        if (auto *cards = qobject_cast<GridCardView *>(FForm.View(i)))
            connect(cards, &GridCardView::cardLayoutChanged, this, [this, i] {
                // A hidden card view is not measured; ActiveViewChanged does that when it is
                // shown.
                if (FForm.ActiveViewIndex() == i)
                    GridMainLayoutChanged();
            });
    // A new thumbnail size: after the window's own handler stored it.
    if (QAction *size = FForm.Action(QStringLiteral("actThumbSize")))
        ConnectGuarded(size, &QAction::triggered, this, [this] { ApplyShelfBackground(); });
    // Double-click on a card or a data cell, and Enter on a release, edit it.
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i) {
        GridView *view = FForm.View(i);
        if (!view)
            continue;
        // The record number is negative when the double-click did not hit a record; such a click
        // is ignored.
        connect(view, &GridView::recordDoubleClicked, this, [this](int record) {
            if (record >= 0)
                FForm.Action(QStringLiteral("actEditItem"))->trigger();
        });
        // The track list is left out, so Enter there does not open the editor while a double-click
        // still does.
        if (i != TZRVMainForm::vTracks)
            connect(view, &GridView::recordActivated, this,
                    [this] { FForm.Action(QStringLiteral("actEditItem"))->trigger(); });
    }
}

void TZRVViewsController::ApplyShelfBackground()
{
    // A size picked while another view is shown is not lost: ActiveViewChanged calls this again
    // when the shelf comes up.
    if (FForm.ActiveViewIndex() != TZRVMainForm::vShelf)
        return;
    auto *shelf = qobject_cast<GridCardView *>(FForm.View(TZRVMainForm::vShelf));
    QComboBox *sizes = FForm.ThumbSizeList();
    if (!shelf || shelf->controller()->itemByFieldName(QStringLiteral("ThumbPicture")) < 0)
        return;
    // The size list comes before the stored setting. If it has no current entry the index is -1,
    // and the bitmap stays as it is.
    const int size = sizes ? sizes->currentIndex() : ThumbSize;
    if (size < 0 || size > 2)
        return;
    // At 144 DPI the scale is 1.5, so the boards grow along with the text lines that set the
    // height of the cards.
    const double scale = FForm.logicalDpiY() > 0 ? FForm.logicalDpiY() / 96.0 : 1.0;
    shelf->setBackgroundImage(ShelfBitmap(size, scale));
    GridMainLayoutChanged();
}

// Fits the picture row, and on the shelf the whole card, to the current measures. It is called
// after a change of view, bitmap or card layout and does nothing for a table or a view without a
// picture item.
void TZRVViewsController::GridMainLayoutChanged()
{
    // The changes made below can signal a new card layout, which leads back here; the flag stops
    // that circle.
    if (FLayingOut)
        return;
    FLayingOut = true;
    // The destructor clears the flag on each of the returns below and on an exception. Without it,
    // one early return would switch off the layout for good.
    struct Done {
        bool &Flag;
        ~Done() { Flag = false; }
    } done{FLayingOut};
    const int index = FForm.ActiveViewIndex();
    auto *cards = qobject_cast<GridCardView *>(FForm.View(index));
    if (!cards)
        return;
    GridController *c = cards->controller();
    const int picture = c->itemByFieldName(QStringLiteral("ThumbPicture"));
    if (picture < 0)
        return;
    auto setLines = [c, picture](int lines) {
        // A count below 1 or equal to the present one is not set, which also lets repeated layout
        // signals come to rest.
        if (lines >= 1 && c->item(picture).lineCount != lines)
            c->updateItem(picture, [lines](GridItem &item) { item.lineCount = lines; });
    };
    if (index == TZRVMainForm::vThumbs || index == TZRVMainForm::vCards) {
        // The picture cell about as tall as wide: the first card row's value width in
        // lines. A failure while measuring leaves the row as it is.
        try {
            const QList<int> rows = cards->cardRows();
            // Without records or rows there is no card to measure, so the row keeps its lines
            // until the next layout signal.
            if (c->recordCount() == 0 || rows.isEmpty())
                return;
            // Thumbnails are small pictures: the cards view, whose cards fill its width,
            // shows them at most twice their size instead of blowing them up to the card's
            // width. The thumbnails view sizes them with its cards, as the user zooms.
            const int lineHeight = cards->lineHeight();
            // The first row is the picture row in both views. A cell 183 wide with a line height
            // of 16 gives 11 lines, 176 pixels, which is nearly square.
            int side = cards->valueCellWidth(rows.first());
            if (index == TZRVMainForm::vCards)
                side = std::min(side, MaxCardPictureHeight);
            if (lineHeight > 0)
                setLines(side / lineHeight);
        } catch (...) {
            // Measuring failed: the row keeps its lines.
            DebugLogCaught(QStringLiteral("[Views] measuring the card rows"));
        }
        return;
    }
    if (index != TZRVMainForm::vShelf)
        return;
    const QImage bitmap = cards->backgroundImage();
    QComboBox *sizes = FForm.ThumbSizeList();
    const double factor = ShelfPictureFactor(sizes ? sizes->currentIndex() : ThumbSize);
    if (bitmap.isNull() || factor <= 0)
        return;
    const int release = c->itemByFieldName(QStringLiteral("Release"));
    // A hidden title takes no space, so its height must not be counted in the card.
    const int title = release >= 0 && c->item(release).visible ? cards->rowHeight(release) : 0;
    const TShelfLayout layout =
        ShelfLayout(bitmap.height(), factor, cards->lineHeight(), title, cards->cardBorderWidth());
    // The lines have to be set first, because the height of the picture row measured below depends
    // on them.
    setLines(layout.Lines);
    const QList<int> rows = cards->cardRows();
    // The picture is expected in the second row. With fewer rows there is none to measure, and the
    // card keeps its width.
    if (rows.size() < 2)
        return;
    // The width comes from the row's measured height plus the borders, so the cover is square as
    // the grid really draws it.
    const int width = 2 * cards->cardBorderWidth() + cards->rowHeight(rows.at(1));
    if (cards->cardWidth() != width || cards->autoCardWidth()) {
        // The automatic width is switched off before the width is set, so that the grid does not
        // adjust it again.
        cards->setAutoCardWidth(false);
        cards->setCardWidth(width);
    }
    if (cards->cardIndent() != layout.CardIndent)
        cards->setCardIndent(layout.CardIndent);
    cards->setLayerSeparator(layout.LayerSeparator);
}

// Puts the current language's texts on controls that already exist, without making them anew, so
// it can run again after each change of language.
void TZRVViewsController::ApplyLanguage()
{
    const QString empty = lang("cSNoDataToDisplay", "< No data to display >");
    for (int i = TZRVMainForm::vThumbs; i <= TZRVMainForm::vTracks; ++i)
        FForm.View(i)->setEmptyText(empty);
    const QString hint =
        lang("cSMainGroupByText", "Drag a column header here to group by that column");
    for (int i : {TZRVMainForm::vReleaseTable, TZRVMainForm::vTracks})
        if (auto *table = qobject_cast<GridTableView *>(FForm.View(i)))
            table->groupByBox()->setHintText(hint);
    if (auto *label = pnlQuickFilter->findChild<QLabel *>(QStringLiteral("lQuickSearchBy")))
        label->setText(lang("cSlQuickSearchBy", "Search by"));
    if (auto *all = pnlQuickFilter->findChild<QToolButton *>(QStringLiteral("btnShowAll")))
        all->setText(lang("cSbtnShowAll", "Show all"));
    if (btnTableViewCustomize)
        btnTableViewCustomize->setText(lang("cSCustomizeButton", "Customize"));
    // The names must match those given in SetUpPresets, because the actions are looked up by them;
    // a name that is not found is passed over.
    static const struct {
        const char *Name, *Key, *English;
    } presets[] = {
        {"btnTVPresetReleaseInfo", "cSgbReleaseInfo", "Release info"},
        {"btnTVPresetPurchaseInfo", "cSgbPurchaseInfo", "Purchase info"},
        {"btnTVPresetMediaInfo", "cSgbMediaInformation", "Media info"},
        {"btnTVPresetAdditional", "cSTabAdditional", "Additional"},
        {"btnTVPresetTracksGeneral", "cSTabGeneral", "General"},
        {"btnTVPresetClassical", "cSgbClassicMusic", "Classical music"},
    };
    for (const auto &p : presets)
        if (QAction *action = FPresets.value(QLatin1String(p.Name))) {
            action->setText(lang(p.Key, p.English));
            action->setToolTip(action->text());
        }
    FDetails->ApplyLanguage();
}

void TZRVViewsController::SetUpCustomizeButton()
{
    QMenu *menu = FForm.findChild<QMenu *>(QStringLiteral("pmCustomizeTableView"));
    // The button is a child of the view stack but in no layout: it floats above the pages, and
    // AdjustGroupByControls sets its place by hand.
    btnTableViewCustomize = new QToolButton(FForm.ViewStack());
    btnTableViewCustomize->setObjectName(QStringLiteral("btnTableViewCustomize"));
    btnTableViewCustomize->setText(lang("cSCustomizeButton", "Customize"));
    btnTableViewCustomize->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnTableViewCustomize->setPopupMode(QToolButton::InstantPopup);
    btnTableViewCustomize->setMenu(menu);
    btnTableViewCustomize->setAutoRaise(true);
    btnTableViewCustomize->hide();
    // The boxes and the stack are watched through eventFilter, because the button has to be moved
    // whenever one of them changes its size or place.
    for (int i : {TZRVMainForm::vReleaseTable, TZRVMainForm::vTracks})
        if (auto *table = qobject_cast<GridTableView *>(FForm.View(i)))
            table->groupByBox()->installEventFilter(this);
    FForm.ViewStack()->installEventFilter(this);
}

void TZRVViewsController::PostAdjustGroupByControls()
{
    // While one event is waiting, further requests are dropped. Resizing the window thus leads to
    // one adjustment per round of the event queue and not one per resize event.
    if (FAdjustPosted)
        return;
    FAdjustPosted = true;
    QCoreApplication::postEvent(this, new QEvent(WM_USER_ADJUST_TABLEVIEW_GROUPBY_CONTROLS));
}

// After a change of grouping all groups are opened, so that the rows do not disappear into closed
// groups; then the button is put in place without a further event.
void TZRVViewsController::WMAdjustTableViewGroupingChanged()
{
    if (auto *table = qobject_cast<GridTableView *>(Active())) {
        GridController *c = table->controller();
        c->beginUpdate();
        c->expandAll();
        c->endUpdate();
    }
    AdjustGroupByControls();
}

// The customise button sits at the right end of the active table view's group-by box.
void TZRVViewsController::AdjustGroupByControls()
{
    // Cleared before the first return, so that each way out of the method allows the next request
    // to be posted.
    FAdjustPosted = false;
    if (!btnTableViewCustomize)
        return;
    auto *table = qobject_cast<GridTableView *>(Active());
    GridGroupByBox *box = table ? table->groupByBox() : nullptr;
    if (!box || !box->isVisible()) {
        // If the box is hidden the button goes too, and likewise in a card view; it stays visible
        // just for a table that has no box at all.
        btnTableViewCustomize->setVisible(table != nullptr && box == nullptr);
        return;
    }
    // The box's position is translated into the stack's coordinates, since the stack is the
    // button's parent.
    const QRect rect(box->mapTo(FForm.ViewStack(), QPoint(0, 0)), box->size());
    const int height = std::max(rect.height() - 10, btnTableViewCustomize->sizeHint().height());
    const int width = btnTableViewCustomize->sizeHint().width();
    // right() is the last pixel inside the box, hence the added 1. In a box 800 wide starting at
    // 0, a button of 90 begins at 705 and ends 5 pixels before the edge.
    btnTableViewCustomize->setGeometry(rect.right() + 1 - width - 5,
                                       rect.top() + std::max(0, (rect.height() - height) / 2),
                                       width, std::min(height, rect.height()));
    btnTableViewCustomize->show();
    // Brought to the front, because a page of the stack could otherwise cover it.
    btnTableViewCustomize->raise();
}

// A second call for the same window returns the controller that is already there, and the data
// module passed with it is then ignored. The caller does not delete the result, since the window
// owns it.
TZRVViewsController *InstallCatalogueViews(TZRVMainForm &form, TDataModuleMain *dm)
{
    if (TZRVViewsController *existing = TZRVViewsController::Of(form))
        return existing;
    return new TZRVViewsController(form, dm);
}
