/*
 * Shows the controller's records as a wrapped grid of equally high cards and handles their
 * painting, hit testing, selection and scrolling. GridCardView keeps the settings and computes the
 * geometry, while GridCardArea receives the events and paints with it. No card rectangles are
 * stored: they are derived on demand from the settings, the visible items, the viewport size and
 * the scroll value. Changes go through relayout, which only marks the layout stale while the view
 * is hidden; catchUp brings the scroll range up to date before positions are used. A record number
 * and its position in records() are different things, and selection works with records while
 * geometry works with positions.
 */
#include "platform/ui/grid/GridCardView.h"

#include "platform/ui/grid/GridStrings.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kMaxCardWidth = 4000;

} // namespace

// The scroll area inside the view. It keeps no data about cards, only the view it asks and the
// start of a possible drag.
class GridCardArea : public QAbstractScrollArea
{
public:
    explicit GridCardArea(GridCardView *view) : QAbstractScrollArea(view), m_view(view)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Qt does not erase the viewport beforehand, so paintEvent has to lay down the background
        // itself before it draws cards.
        viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
        verticalScrollBar()->setSingleStep(20);
        // Cards wrap to the viewport width; a card wider than the viewport is clipped, since x
        // positions take no horizontal scroll into account.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }

    // Turns a record into its index in the shown order by a linear search, or -1 when the record
    // is not among those shown.
    int position(int record) const
    {
        const auto &records = m_view->controller()->records();
        const auto it = std::find(records.begin(), records.end(), record);
        return it == records.end() ? -1 : int(it - records.begin());
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *) override { m_view->relayout(); }
    // Card positions are computed from the scroll bar value, so a scroll repaints the viewport
    // instead of shifting its pixels.
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void mousePressEvent(QMouseEvent *e) override;
    // A card dragged away with the left button carries the selected records.
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if ((e->buttons() & Qt::LeftButton) && m_pressPos.has_value() &&
            (e->position().toPoint() - *m_pressPos).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared before the drag starts, so further moves with the button still held cannot
            // start another one until the next press.
            m_pressPos.reset();
            m_view->startRecordsDrag(viewport());
        }
    }
    void mouseReleaseEvent(QMouseEvent *) override { m_pressPos.reset(); }
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void wheelEvent(QWheelEvent *e) override
    {
        // Only Ctrl alone counts. One wheel notch is 120 units, so an angle of -240 emits -2, and
        // the cards do not scroll.
        if (e->modifiers() == Qt::ControlModifier) {
            emit m_view->ctrlWheel(e->angleDelta().y() / 120);
            e->accept();
            return;
        }
        QAbstractScrollArea::wheelEvent(e);
    }
    void contextMenuEvent(QContextMenuEvent *e) override;
    bool viewportEvent(QEvent *e) override;

private:
    void paintCard(QPainter &p, const QRect &card, int record);
    void focusPosition(int pos, Qt::KeyboardModifiers mods);

    GridCardView *m_view;
    // Where the left button went down on a card; empty when a move must not begin a drag.
    std::optional<QPoint> m_pressPos;
};

// Layout, row and item changes can alter the number or height of cards and so need a relayout. A
// focus change only scrolls and repaints, and a selection change only repaints.
GridCardView::GridCardView(QWidget *parent) : GridView(parent), m_area(new GridCardArea(this))
{
    setContent(m_area);
    connect(m_controller, &GridController::layoutChanged, this, &GridCardView::relayout);
    connect(m_controller, &GridController::rowsUpdated, this, &GridCardView::relayout);
    connect(m_controller, &GridController::itemsChanged, this, &GridCardView::relayout);
    connect(m_controller, &GridController::focusChanged, this, [this](int, int record) {
        ensureVisible(record);
        m_area->viewport()->update();
    });
    connect(m_controller, &GridController::selectionChanged, m_area->viewport(),
            qOverload<>(&QWidget::update));
}

GridCardView::~GridCardView() = default;

// Pending layout work is done first, so the caller sees a current scroll range. The cast is needed
// because catchUp changes the view.
QAbstractScrollArea *GridCardView::area() const
{
    const_cast<GridCardView *>(this)->catchUp();
    return m_area;
}

void GridCardView::setCardWidth(int width)
{
    // The lower limit also keeps the divisor in cardsPerRow above zero.
    m_cardWidth = std::clamp(width, 20, kMaxCardWidth);
    relayout();
}

// The set card width stays the minimum and still decides the number of columns; this switch only
// lets cards grow into the space left over.
void GridCardView::setAutoCardWidth(bool on)
{
    m_autoWidth = on;
    relayout();
}

void GridCardView::setCardIndent(int pixels)
{
    m_indent = std::clamp(pixels, 0, 500);
    relayout();
}

void GridCardView::setCardBorderWidth(int pixels)
{
    m_border = std::clamp(pixels, 0, 50);
    relayout();
}

// The separator is added to the indent between rows of cards, and does not affect the columns.
void GridCardView::setLayerSeparator(int pixels)
{
    m_layerSeparator = std::clamp(pixels, 0, 500);
    relayout();
}

void GridCardView::setBackgroundImage(const QImage &image)
{
    m_background = image;
    // The picture has no part in the geometry, so a repaint is enough.
    m_area->viewport()->update();
}

QList<int> GridCardView::cardRows() const
{
    return m_controller->visibleItems();
}

int GridCardView::lineHeight() const
{
    return fontMetrics().height() + 4;
}

// Line counts are held between 1 and 1000, so an item with 0 lines still takes one. With a line
// height of 20, three lines give 60 pixels.
int GridCardView::rowHeight(int item) const
{
    return std::clamp(m_controller->item(item).lineCount, 1, 1000) * lineHeight();
}

// All cards share this height, as it depends on the items and not on the record. With a border of
// 1 and rows of 20 and 60 it is 82; with no visible items one line remains, so a card never
// collapses.
int GridCardView::cardHeight() const
{
    int h = 2 * m_border;
    for (const int item : cardRows())
        h += rowHeight(item);
    return std::max(h, 2 * m_border + lineHeight());
}

// Each card takes its width plus one indent, after the leading indent. A viewport of 650 with
// width 200 and indent 10 gives 640 / 210 = 3. A viewport too narrow for one card still gives 1,
// which callers rely on when dividing.
int GridCardView::cardsPerRow() const
{
    const int available = m_area->viewport()->width() - m_indent;
    return std::max(1, available / (m_cardWidth + m_indent));
}

// In auto width the columns share what the indents leave over: for a viewport of 650, three
// columns and an indent of 10 it is (650 - 40) / 3 = 203. The result does not go below the set
// width.
int GridCardView::shownCardWidth() const
{
    if (!m_autoWidth)
        return m_cardWidth;
    const int columns = cardsPerRow();
    const int w = (m_area->viewport()->width() - m_indent * (columns + 1)) / columns;
    return std::max(m_cardWidth, w);
}

// One width serves all rows of a card, so the values line up. It is the widest caption with its
// colon plus 12 pixels of padding; title rows, pictures and rows without a caption do not count.
int GridCardView::captionWidth() const
{
    int w = 0;
    const QFontMetrics fm = fontMetrics();
    for (const int item : cardRows()) {
        const GridItem &it = m_controller->item(item);
        if (it.showCaption && !it.captionRow && !isPictureItem(item))
            w = std::max(w, fm.horizontalAdvance(it.caption + u':') + 12);
    }
    // Captions are shown whole while a short value (a year, a number) still fits beside.
    const int inner = shownCardWidth() - 2 * m_border;
    // The cap is the larger of 55 percent of the inner width and what remains beside five digits.
    // With an inner width of 198 and digits taking 35 in all, that is max(108, 155) = 155, and
    // longer captions are elided when painted.
    return std::min(w, std::max(inner * 55 / 100, inner - fm.horizontalAdvance(u"00000"_s) - 8));
}

// Must follow the same split between caption and value as paintCard, because cutOffText measures
// against this width to decide whether a value was cut.
int GridCardView::valueCellWidth(int item) const
{
    const int inner = shownCardWidth() - 2 * m_border;
    const GridItem &it = m_controller->item(item);
    if (it.captionRow || !it.showCaption || isPictureItem(item))
        return inner;
    return inner - captionWidth();
}

// The result is in viewport coordinates, so a card scrolled off the top has a negative y.
// Positions fill row by row: with three columns, position 4 is row 1, column 1.
QRect GridCardView::cardRect(int position) const
{
    const_cast<GridCardView *>(this)->catchUp();
    const int columns = cardsPerRow();
    const int w = shownCardWidth();
    const int h = cardHeight();
    const int row = position / columns;
    const int column = position % columns;
    const int x = m_indent + column * (w + m_indent);
    const int y =
        m_indent + row * (h + m_indent + m_layerSeparator) - m_area->verticalScrollBar()->value();
    return {x, y, w, h};
}

void GridCardView::relayout()
{
    // A hidden view lays out once, when it is shown or asked.
    if (!isVisible()) {
        m_staleLayout = true;
        return;
    }
    layOut();
}

void GridCardView::layOut()
{
    // Cleared before the signal goes out, so a receiver that asks for a card rectangle does not
    // start another layout through catchUp.
    m_staleLayout = false;
    const int count = m_controller->recordCount();
    const int columns = cardsPerRow();
    // Rounds up so that a partly filled last row counts: 10 records in 3 columns make (10 + 2) / 3
    // = 4 rows.
    const int rows = (count + columns - 1) / columns;
    const int content = m_indent + rows * (cardHeight() + m_indent + m_layerSeparator);
    QScrollBar *bar = m_area->verticalScrollBar();
    // The range covers only what does not fit. Content of 450 in a viewport of 300 gives 0 to 150,
    // and content that fits gives an empty range.
    bar->setRange(0, std::max(0, content - m_area->viewport()->height()));
    bar->setPageStep(m_area->viewport()->height());
    m_area->viewport()->update();
    emit cardLayoutChanged();
}

void GridCardView::catchUp()
{
    if (m_staleLayout)
        layOut();
}

// The inverse of cardRect: the point is moved into content coordinates by adding the scroll value
// and dropping the leading indent, then divided by the card pitch. It returns a record, not a
// position, or -1 when no card is there.
int GridCardView::recordAt(const QPoint &pos) const
{
    const_cast<GridCardView *>(this)->catchUp();
    const int columns = cardsPerRow();
    const int w = shownCardWidth();
    const int h = cardHeight();
    const int y = pos.y() + m_area->verticalScrollBar()->value() - m_indent;
    const int x = pos.x() - m_indent;
    // Tested before dividing, because integer division rounds towards zero and would count points
    // in the leading indent as the first column or row.
    if (x < 0 || y < 0)
        return -1;
    const int column = x / (w + m_indent);
    const int row = y / (h + m_indent + m_layerSeparator);
    // The remainder tells a card from the gap after it. With width 200 and indent 10, x = 205
    // falls in column 0 but lies past its card, so nothing is hit.
    if (column >= columns || x % (w + m_indent) >= w || y % (h + m_indent + m_layerSeparator) >= h)
        return -1;
    const int position = row * columns + column;
    // The last row may have empty places, which lie inside the grid but have no record.
    return position < m_controller->recordCount() ? m_controller->records()[size_t(position)] : -1;
}

// Walks down the rows with the same heights as paintCard. Points on the top or bottom border, or
// below the last row, give -1 although recordAt finds a card there.
int GridCardView::itemAt(const QPoint &pos) const
{
    const int record = recordAt(pos);
    if (record < 0)
        return -1;
    const int position = m_area->position(record);
    const QRect card = cardRect(position);
    int y = card.top() + m_border;
    for (const int item : cardRows()) {
        const int h = rowHeight(item);
        if (pos.y() >= y && pos.y() < y + h)
            return item;
        y += h;
    }
    return -1;
}

void GridCardView::ensureVisible(int record)
{
    // Before the first show the viewport has no real size to scroll by.
    if (!isVisible())
        return;
    // A record that is not shown has no position, and then the view stays where it is.
    const int position = m_area->position(record);
    if (position < 0)
        return;
    const QRect card = cardRect(position);
    QScrollBar *bar = m_area->verticalScrollBar();
    // The indent is kept as a margin. A card top at -30 with indent 10 lowers the scroll value by
    // 40, which leaves the card 10 pixels below the top edge; the bottom edge works the same way.
    if (card.top() < 0)
        bar->setValue(bar->value() + card.top() - m_indent);
    else if (card.bottom() > m_area->viewport()->height())
        bar->setValue(bar->value() + card.bottom() - m_area->viewport()->height() + m_indent);
}

void GridCardView::storeSettings(QMap<QString, int> &settings) const
{
    settings.insert(QStringLiteral("CardWidth"), m_cardWidth);
}

void GridCardView::restoreSettings(const QMap<QString, int> &settings)
{
    // A missing entry leaves the present width alone, and a stored one passes through the limits
    // of setCardWidth.
    if (settings.contains(QStringLiteral("CardWidth")))
        setCardWidth(settings.value(QStringLiteral("CardWidth")));
}

void GridCardArea::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const GridColors &colors = m_view->colors();
    const int scroll = verticalScrollBar()->value();
    if (!m_view->m_background.isNull()) {
        // The shelf scrolls with the cards.
        p.drawTiledPixmap(viewport()->rect(), QPixmap::fromImage(m_view->m_background),
                          QPoint(0, scroll % std::max(1, m_view->m_background.height())));
    } else {
        p.fillRect(event->rect(), colors.background);
    }
    GridController *c = m_view->controller();
    const int count = c->recordCount();
    if (count == 0) {
        m_view->paintEmptyText(&p, viewport()->rect());
        return;
    }
    const int columns = m_view->cardsPerRow();
    const int pitch = m_view->cardHeight() + m_view->m_indent + m_view->m_layerSeparator;
    // Only the rows of cards in view are painted.
    const int firstRow = std::max(0, (scroll - m_view->m_indent) / pitch);
    const int lastRow = (scroll + viewport()->height()) / pitch;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int position = row * columns + column;
            // Positions only grow from here, so the first one past the end finishes the painting.
            if (position >= count)
                return;
            paintCard(p, m_view->cardRect(position), c->records()[size_t(position)]);
        }
    }
}

// Paints from the back forwards: card fill, frame, rows from top to bottom, then the focus frame.
// With a background picture the card has no fill, so the picture shows through.
void GridCardArea::paintCard(QPainter &p, const QRect &card, int record)
{
    GridController *c = m_view->controller();
    const GridColors &colors = m_view->colors();
    const bool selected = c->isSelected(record);
    const bool focused = c->focusedRecord() == record;
    const bool shelf = !m_view->m_background.isNull();
    const int border = m_view->m_border;
    if (!shelf)
        p.fillRect(card, colors.cardBackground);
    // Over a background picture the frame appears only on selected or focused cards; elsewhere
    // each card has one if the border is not zero.
    if (border > 0 && (!shelf || selected || focused)) {
        const QColor frame = selected ? colors.selection : colors.cardBorder;
        p.setPen(QPen(frame, border, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its line, so the rectangle is moved in by half the border to keep
        // the whole frame inside the card.
        p.drawRect(QRectF(card).adjusted(border / 2.0, border / 2.0, -border / 2.0, -border / 2.0));
    }
    // Computed once per card, because it measures the captions of all visible rows.
    const int captionW = m_view->captionWidth();
    int y = card.top() + border;
    const int left = card.left() + border;
    const int inner = card.width() - 2 * border;
    const QFontMetrics fm = fontMetrics();
    for (const int item : m_view->cardRows()) {
        const GridItem &it = c->item(item);
        const int h = m_view->rowHeight(item);
        QRect row(left, y, inner, h);
        // Advanced before any continue below, so rows that are skipped or drawn by the hook still
        // take up their height.
        y += h;
        // A tall card may be only partly in view; rows outside it skip fetching their values and
        // texts.
        if (row.bottom() < 0 || row.top() > viewport()->height())
            continue;
        GridCellInfo info;
        info.item = item;
        info.record = record;
        info.value = c->value(record, item);
        info.text = c->displayText(record, item);
        info.selected = selected;
        info.focused = focused;
        info.background = shelf ? QColor(Qt::transparent) : colors.cardBackground;
        info.foreground = colors.text;
        if (it.captionRow) {
            // On a shelf the title sits on its own band (white on black by default),
            // readable whatever the shelf picture is.
            info.background =
                selected ? colors.selection : (shelf ? colors.shelfBand : colors.cardCaption);
            info.foreground = selected ? colors.selectionText
                                       : (shelf ? colors.shelfText : colors.cardCaptionText);
            p.fillRect(row, info.background);
            // A hook that returns true has drawn the cell, and the default drawing is left out.
            // The band is already filled at this point, so the hook draws on top of it.
            if (m_view->cellDrawHook() && m_view->cellDrawHook()(&p, row, info))
                continue;
            QFont f = font();
            f.setBold(true);
            p.setFont(f);
            p.setPen(info.foreground);
            p.drawText(row.adjusted(4, 1, -4, -1), int(it.alignment) | Qt::TextWordWrap, info.text);
            // The painter is shared by all rows and cards, so the bold font must not carry over to
            // the next row.
            p.setFont(font());
            continue;
        }
        QRect value = row;
        if (it.showCaption && !m_view->isPictureItem(item)) {
            const QRect caption(left, row.top(), captionW, h);
            // QRect::right() is the last pixel inside the caption, so the value starts one further
            // on.
            value.setLeft(caption.right() + 1);
            p.setPen(colors.text);
            p.drawText(caption.adjusted(4, 0, -2, 0),
                       Qt::AlignLeft | (it.lineCount > 1 ? Qt::AlignTop : Qt::AlignVCenter),
                       fm.elidedText(it.caption + u':', Qt::ElideRight, caption.width() - 6));
        }
        // Here the hook gets only the value part; the caption has already been drawn.
        if (m_view->cellDrawHook() && m_view->cellDrawHook()(&p, value, info))
            continue;
        if (m_view->isPictureItem(item)) {
            m_view->paintPicture(&p, value, record, item);
            continue;
        }
        if (m_view->isRatingItem(item)) {
            m_view->paintRating(&p, value.adjusted(2, 0, -4, 0), info.value, colors.text);
            continue;
        }
        if (it.lineCount > 1) {
            p.setPen(colors.text);
            p.drawText(value.adjusted(2, 0, -4, 0), int(it.alignment) | Qt::TextWordWrap,
                       info.text);
        } else {
            m_view->paintCellText(&p, value.adjusted(2, 0, -4, 0), int(it.alignment), info.text,
                                  colors.text);
        }
    }
    // The dotted frame marks the focused card only while this area has the keyboard focus, and it
    // sits just inside the border. The right and bottom are moved in one pixel more because
    // drawRect draws those edges one pixel outside the rectangle's size.
    if (focused && hasFocus()) {
        p.setPen(QPen(colors.focusFrame, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(card.adjusted(border + 1, border + 1, -border - 2, -border - 2));
    }
}

// Moves the focus to a position and updates the selection by the modifiers: Shift selects a range,
// Ctrl toggles one record, and neither selects that record alone. Shift is tested first and wins
// when both are held. Positions outside the list are clamped.
void GridCardArea::focusPosition(int pos, Qt::KeyboardModifiers mods)
{
    GridController *c = m_view->controller();
    const int count = c->recordCount();
    if (count == 0)
        return;
    pos = std::clamp(pos, 0, count - 1);
    const int record = c->records()[size_t(pos)];
    if (mods & Qt::ShiftModifier) {
        // The anchor is a position and may lie past the end after the list has shrunk, hence the
        // limit. Shift leaves it in place, so the range turns around it: with anchor 2, moving to
        // 5 selects 2 to 5, and then moving to 1 selects 1 to 2.
        const int anchor = m_view->m_anchor >= 0 ? std::min(m_view->m_anchor, count - 1) : pos;
        QSet<int> selected;
        for (int i = std::min(anchor, pos); i <= std::max(anchor, pos); ++i)
            selected.insert(c->records()[size_t(i)]);
        c->setSelectedRecords(selected);
    } else if (mods & Qt::ControlModifier) {
        c->selectRecord(record, !c->isSelected(record));
        m_view->m_anchor = pos;
    } else {
        c->setSelectedRecords({record});
        m_view->m_anchor = pos;
    }
    c->setFocusedRecord(record);
    viewport()->update();
}

// A press in a gap between cards changes neither selection nor focus.
void GridCardArea::mousePressEvent(QMouseEvent *e)
{
    const int record = m_view->recordAt(e->position().toPoint());
    if (record < 0)
        return;
    if (e->button() == Qt::LeftButton)
        m_pressPos = e->position().toPoint();
    // A right click on a selected card keeps the whole selection for the context menu;
    // focusPosition would reduce it to that one card.
    if (e->button() == Qt::RightButton && m_view->controller()->isSelected(record)) {
        m_view->controller()->setFocusedRecord(record);
        return;
    }
    focusPosition(position(record), e->modifiers());
}

void GridCardArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    const int record = m_view->recordAt(e->position().toPoint());
    // The item is -1 when the double click hits the card but none of its rows, such as its border.
    if (record >= 0 && e->button() == Qt::LeftButton)
        emit m_view->recordDoubleClicked(record, m_view->itemAt(e->position().toPoint()));
}

void GridCardArea::keyPressEvent(QKeyEvent *e)
{
    GridController *c = m_view->controller();
    // -1 when no shown record has the focus, in which case Right leads to position 0.
    const int current = position(c->focusedRecord());
    const int columns = m_view->cardsPerRow();
    // Whole cards that fit in the viewport, ignoring gaps; a card taller than the viewport still
    // moves by one row.
    const int pageRows = std::max(1, viewport()->height() / std::max(1, m_view->cardHeight()));
    int target = -1;
    switch (e->key()) {
    case Qt::Key_Left:
        target = current - 1;
        break;
    case Qt::Key_Right:
        target = current + 1;
        break;
    case Qt::Key_Up:
        target = current - columns;
        break;
    case Qt::Key_Down:
        target = current + columns;
        break;
    case Qt::Key_PageUp:
        target = current - columns * pageRows;
        break;
    case Qt::Key_PageDown:
        target = current + columns * pageRows;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = c->recordCount() - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (c->focusedRecord() >= 0)
            emit m_view->recordActivated(c->focusedRecord());
        return;
    case Qt::Key_A:
        // Without Ctrl the letter is no command here and goes on to the base class with the other
        // unhandled keys.
        if (e->modifiers() == Qt::ControlModifier) {
            c->selectAll();
            return;
        }
        break;
    case Qt::Key_F:
        if (e->modifiers() == Qt::ControlModifier) {
            m_view->showFindPanel();
            return;
        }
        break;
    default:
        break;
    }
    if (target == -1 && e->key() != Qt::Key_Home) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // A target past the last card is brought back to it by focusPosition, so Page Down near the
    // end stops at the last record.
    focusPosition(std::max(0, target), e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

// Outside the rows of a card the item is -1: the entry for hiding a row is left out, and the
// filter builder is opened with -1. The menu can live on the stack because exec returns only after
// it has closed.
void GridCardArea::contextMenuEvent(QContextMenuEvent *e)
{
    const GridStrings &s = gridStrings();
    const int item = m_view->itemAt(e->pos());
    QMenu menu(this);
    if (item >= 0)
        menu.addAction(s.hideCardRow, this,
                       [this, item] { m_view->controller()->setItemVisible(item, false); });
    menu.addAction(s.filterBuilder, this, [this, item] { m_view->showFilterBuilder(item); });
    menu.addAction(s.customize, m_view, &GridView::showCustomizationForm);
    menu.exec(e->globalPos());
}

bool GridCardArea::viewportEvent(QEvent *e)
{
    if (e->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(e);
    // Values cut off on a card are shown whole in a tool tip.
    auto *help = static_cast<QHelpEvent *>(e);
    // The position of the help event is already in viewport coordinates, as recordAt and itemAt
    // expect.
    const QString tip = m_view->cutOffText(help->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

// Returns the full text when the card could not show it whole, and an empty string otherwise.
// Pictures and ratings are not drawn as text, so they have no tip.
QString GridCardView::cutOffText(const QPoint &pos) const
{
    const int record = recordAt(pos);
    const int item = itemAt(pos);
    if (record < 0 || item < 0 || isPictureItem(item) || isRatingItem(item))
        return {};
    const GridItem &it = m_controller->item(item);
    const QString text = m_controller->displayText(record, item);
    const QFontMetrics fm = fontMetrics();
    if (it.lineCount > 1 || it.captionRow) {
        QFont bold = font();
        bold.setBold(it.captionRow);
        const int w = valueCellWidth(item) - 8;
        // The text is wrapped at the width it is painted with, in bold for title rows, and the
        // very tall rectangle lets the height grow freely. The 8 pixels match the side padding of
        // a title row.
        const QRect needed = QFontMetrics(bold).boundingRect(QRect(0, 0, std::max(1, w), 100000),
                                                             Qt::TextWordWrap, text);
        return needed.height() > rowHeight(item) - 2 ? text : QString();
    }
    // The 6 pixels are the padding of 2 and 4 used when painting: in a value cell of 120, text
    // wider than 114 gets a tip.
    return fm.horizontalAdvance(text) > valueCellWidth(item) - 6 ? text : QString();
}
