/*
 * Shows a controller's rows as a table. The display model feeds a QTableView whose delegate paints
 * group rows and cells, while the header and the group-by box turn clicks and drags into sort,
 * order and grouping calls. The controller owns focus, selection, widths and order; the view
 * copies them into the widgets and user changes back, raising m_syncing so that one direction does
 * not set off the other. A hidden view postpones this work, and catchUp() must run before a table
 * row is used as an index into the controller's rows.
 */
#include "platform/ui/grid/GridTableView.h"

#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridStrings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The table with the view's empty text painted over an empty viewport.
class GridTable : public QTableView
{
public:
    explicit GridTable(GridView *view) : QTableView(view), m_view(view) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base paints first, so the text ends up on top. A table that has not been given its
        // model yet shows no text.
        QTableView::paintEvent(event);
        if (model() && model()->rowCount() == 0) {
            QPainter p(viewport());
            m_view->paintEmptyText(&p, viewport()->rect());
        }
    }

private:
    GridView *m_view;
};

const QString kItemMime = QStringLiteral("application/x-zrv-grid-item");
constexpr int kIndent = 18;       // per group level
constexpr int kExpandBox = 9;     // the +/- box of group rows
constexpr int kDragDistance = 12; // beyond the header before a drag to the group-by box starts
constexpr int kSpannedPage = 64;  // rows spanned at least on either side of the viewport

// The item is an index into the controller's items, not a header section. The header accepts a
// drag only when fromBox is set; the group-by box takes both kinds.
struct DraggedItem {
    int item = -1;
    bool fromBox = false;
};

// Packs the view's address, the item index and the origin into text: item 3 dragged out of the box
// ends in ":3:1". The address has a meaning only within this process and lets draggedItem() tell
// this view's drags from those of another grid.
QMimeData *itemMime(const GridView *view, int item, bool fromBox)
{
    auto *mime = new QMimeData;
    mime->setData(
        kItemMime,
        QStringLiteral("%1:%2:%3").arg(quintptr(view)).arg(item).arg(fromBox ? 1 : 0).toLatin1());
    return mime;
}

// Only drags that started in the same view count.
std::optional<DraggedItem> draggedItem(const QMimeData *mime, const GridView *view)
{
    if (!mime || !mime->hasFormat(kItemMime))
        return std::nullopt;
    // The part count is checked before the parts are indexed. Another view's address, an index
    // that is not a number, or one beyond the current item count gives nullopt, so callers may
    // pass the item straight to the controller.
    const QList<QByteArray> parts = mime->data(kItemMime).split(':');
    if (parts.size() != 3 || parts[0].toULongLong() != quintptr(view))
        return std::nullopt;
    bool ok = false;
    const int item = parts[1].toInt(&ok);
    if (!ok || item < 0 || item >= view->controller()->itemCount())
        return std::nullopt;
    return DraggedItem{item, parts[2] == "1"};
}

void drawSortArrow(QPainter *p, const QRect &r, GridSortOrder order, const QColor &color)
{
    if (order == GridSortOrder::None)
        return;
    const int w = 8, h = 5;
    // With r.right() at 99 the centre is at x 91 and the triangle runs from 87 to 95. The group-by
    // box keeps 18 pixels free of text at the right of its buttons for this.
    const QPoint c(r.right() - 8, r.center().y());
    QPolygon tri;
    if (order == GridSortOrder::Ascending)
        tri << QPoint(c.x() - w / 2, c.y() + h / 2) << QPoint(c.x() + w / 2, c.y() + h / 2)
            << QPoint(c.x(), c.y() - h / 2);
    else
        tri << QPoint(c.x() - w / 2, c.y() - h / 2) << QPoint(c.x() + w / 2, c.y() - h / 2)
            << QPoint(c.x(), c.y() + h / 2);
    // The hint, pen and brush are put back because the group-by box goes on painting with the same
    // painter.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(color);
    p->drawPolygon(tri);
    p->restore();
}

void drawExpandBox(QPainter *p, const QRect &box, bool expanded, const QColor &color)
{
    p->save();
    p->setPen(color);
    p->setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the rectangle it is given, hence the -1 on
    // both sides.
    p->drawRect(box.adjusted(0, 0, -1, -1));
    const int cy = box.center().y();
    const int cx = box.center().x();
    p->drawLine(box.left() + 2, cy, box.right() - 2, cy);
    // The horizontal stroke alone is the minus of an open group; the vertical one turns it into a
    // plus.
    if (!expanded)
        p->drawLine(cx, box.top() + 2, cx, box.bottom() - 2);
    p->restore();
}

} // namespace

// The header: sort arrows for every sorted column, clicks that sort, and drags
// out of the header to the group-by box.
class GridTableHeader : public QHeaderView
{
public:
    GridTableHeader(GridView *view, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_view(view)
    {
        setSectionsMovable(true);
        setSectionsClickable(true);
        setHighlightSections(false);
        // The built-in indicator marks a single section, whereas several columns may be sorted
        // here, so paintSection() draws the arrows itself.
        setSortIndicatorShown(false);
        setAcceptDrops(true);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setTextElideMode(Qt::ElideRight);
    }

    // Translates a logical section into the controller's item index through the model's header
    // data. A negative result means no item, as is the case before the table has been given its
    // model.
    int itemOfSection(int logical) const
    {
        return model() ? model()
                             ->headerData(logical, Qt::Horizontal, GridDisplayModel::ItemRole)
                             .toInt()
                       : -1;
    }
    bool dragging() const { return m_dragging; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        // Keeps whatever the base class sets on the painter from reaching the arrow drawn
        // afterwards.
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        const int item = itemOfSection(logical);
        if (item >= 0 && item < m_view->controller()->itemCount())
            drawSortArrow(painter, rect, m_view->controller()->item(item).sortOrder,
                          palette().color(QPalette::ButtonText));
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        m_pressPos = e->position().toPoint();
        // Only a left press can begin a drag to the group-by box; another button, or a press
        // beyond the last section, leaves -1 here.
        m_pressSection = e->button() == Qt::LeftButton ? logicalIndexAt(m_pressPos) : -1;
        m_dragging = false;
        QHeaderView::mousePressEvent(e);
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        const QPoint pos = e->position().toPoint();
        // The pointer must leave the header by more than 12 pixels: for a header 24 high, y -13 or
        // 37 starts the drag, while y 30 still belongs to the base class's own section move. Items
        // that cannot be grouped stay with the base class too.
        if (m_pressSection >= 0 && (e->buttons() & Qt::LeftButton) &&
            (pos.y() < -kDragDistance || pos.y() > height() + kDragDistance)) {
            const int item = itemOfSection(m_pressSection);
            if (item >= 0 && m_view->controller()->item(item).groupable) {
                // End the header's own section move first, at the place it began.
                m_dragging = true;
                // This made-up release goes straight to the base class, which may answer it with
                // sectionClicked. The view's handler ignores that click because m_dragging is
                // already true; otherwise each drag to the box would also sort the column.
                QMouseEvent release(QEvent::MouseButtonRelease, m_pressPos, mapToGlobal(m_pressPos),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QHeaderView::mouseReleaseEvent(&release);
                m_pressSection = -1;
                auto *drag = new QDrag(this);
                drag->setMimeData(itemMime(m_view, item, false));
                // exec() returns only when the drag has ended, so dragging() stays true
                // throughout. The cleared press section keeps further moves from starting a second
                // drag.
                drag->exec(Qt::MoveAction);
                m_dragging = false;
                return;
            }
        }
        QHeaderView::mouseMoveEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_pressSection = -1;
        QHeaderView::mouseReleaseEvent(e);
    }

    void dragEnterEvent(QDragEnterEvent *e) override { acceptDrag(e); }
    void dragMoveEvent(QDragMoveEvent *e) override { acceptDrag(e); }
    // Serves enter and move events alike, since QDragEnterEvent derives from QDragMoveEvent. A
    // column dragged out of the header itself is refused: the header's own section move deals with
    // that.
    void acceptDrag(QDragMoveEvent *e)
    {
        const auto dragged = draggedItem(e->mimeData(), m_view);
        if (dragged && dragged->fromBox)
            e->acceptProposedAction();
        else
            e->ignore();
    }
    void dropEvent(QDropEvent *e) override
    {
        const auto dragged = draggedItem(e->mimeData(), m_view);
        if (!dragged)
            return;
        // Ungroup and show the column where it was dropped.
        GridController *c = m_view->controller();
        // The target column is looked up before the changes below, because ungrouping and showing
        // an item may alter the sections. It is remembered as an item, whose position is asked for
        // only when needed. A drop beyond the last section gives -1 and leaves the item's place in
        // the order alone.
        const int logical = logicalIndexAt(e->position().toPoint());
        const int before = logical >= 0 ? itemOfSection(logical) : -1;
        c->beginUpdate();
        c->setGroupIndex(dragged->item, -1);
        c->setItemVisible(dragged->item, true);
        if (before >= 0)
            c->moveItem(dragged->item, c->itemPosition(before));
        c->endUpdate();
        e->acceptProposedAction();
    }

private:
    GridView *m_view;
    QPoint m_pressPos;
    // Logical section under the left press, or -1 when no drag may start from it.
    int m_pressSection = -1;
    bool m_dragging = false;
};

// Paints group rows across the table and data cells with the view's colours and hooks.
class GridTableDelegate : public QStyledItemDelegate
{
public:
    GridTableDelegate(GridTableView *view, QTableView *table)
        : QStyledItemDelegate(table), m_view(view), m_table(table)
    {
    }

    // Group rows are painted whole and return early. For data cells the order matters: background,
    // then the hook or the built-in content, then grid lines and focus frame. A hook that returns
    // true therefore replaces the content only, and the lines still lie on top of what it drew.
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const GridColors &colors = m_view->colors();
        const int group = index.data(GridDisplayModel::GroupRole).toInt();
        const int level = index.data(GridDisplayModel::LevelRole).toInt();
        const QRect r = option.rect;
        GridController *c = m_view->controller();
        if (group >= 0) {
            p->fillRect(r, colors.groupRow);
            const bool focused = m_table->currentIndex().row() == index.row();
            // The box starts 4 pixels in plus 18 for each level, so level 2 puts it at r.left() +
            // 40. eventFilter() repeats this sum to find clicks on the box; the two must change
            // together.
            const int x = r.left() + 4 + level * kIndent;
            const QRect box(x, r.center().y() - kExpandBox / 2, kExpandBox, kExpandBox);
            drawExpandBox(p, box, c->groups()[size_t(group)].expanded, colors.groupRowText);
            QFont f = option.font;
            f.setBold(true);
            p->setFont(f);
            p->setPen(colors.groupRowText);
            // The text begins 6 pixels after the box and ends 4 before the right edge, which is
            // why the elision width below takes off the box and 10 more.
            p->drawText(r.adjusted(x + kExpandBox + 6 - r.left(), 0, -4, 0),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(f).elidedText(index.data().toString(), Qt::ElideRight,
                                                   r.width() - (x - r.left()) - kExpandBox - 10));
            p->setPen(colors.gridLine);
            p->drawLine(r.bottomLeft(), r.bottomRight());
            if (focused) {
                p->setPen(QPen(colors.focusFrame, 1, Qt::DotLine));
                p->drawRect(r.adjusted(0, 0, -1, -1));
            }
            return;
        }

        const int record = index.data(GridDisplayModel::RecordRole).toInt();
        const int item = index.data(GridDisplayModel::ItemRole).toInt();
        const bool selected = option.state & QStyle::State_Selected;
        // Keyboard focus on either the table or its viewport counts; without it the selection is
        // drawn in its inactive colour.
        const bool active = m_table->hasFocus() || m_table->viewport()->hasFocus();
        QColor bg = index.row() % 2 ? colors.alternate : colors.background;
        QColor fg = colors.text;
        if (selected) {
            bg = active ? colors.selection : colors.inactiveSelection;
            fg = colors.selectionText;
        }
        QRect cell = r;
        // Data rows sit under their groups: the first column's section is wider by
        // the indent, drawn beside the value in the group row's colour.
        if (level > 0 && m_table->horizontalHeader()->visualIndex(index.column()) == 0) {
            const int indent = std::min(level * kIndent, r.width());
            p->fillRect(QRect(r.left(), r.top(), indent, r.height()), colors.groupRow);
            cell.setLeft(r.left() + indent);
        }
        p->fillRect(cell, bg);

        GridCellInfo info;
        info.item = item;
        info.record = record;
        info.value = index.data(GridDisplayModel::ValueRole);
        info.text = index.data().toString();
        info.selected = selected;
        // Focus is a matter of the whole row: each cell in the current row reports it, not just
        // the current cell.
        info.focused = m_table->currentIndex().row() == index.row();
        info.background = bg;
        info.foreground = fg;
        const bool drawn = m_view->cellDrawHook() && m_view->cellDrawHook()(p, cell, info);
        if (!drawn) {
            // Pictures are tested first, then check boxes, then ratings; text is what remains. The
            // picture is fetched by record and item, while the other kinds use the value or text
            // already placed in info.
            if (m_view->isPictureItem(item)) {
                m_view->paintPicture(p, cell, record, item);
            } else if (c->item(item).editorKind == GridEditorKind::Check) {
                QStyleOptionButton check;
                check.rect = QRect(cell.center().x() - 7, cell.center().y() - 7, 14, 14);
                check.state = QStyle::State_Enabled |
                              (info.value.toBool() ? QStyle::State_On : QStyle::State_Off);
                m_table->style()->drawControl(QStyle::CE_CheckBox, &check, p, m_table);
            } else if (m_view->isRatingItem(item)) {
                m_view->paintRating(p, cell.adjusted(2, 0, -2, 0), info.value, fg, bg);
            } else {
                p->setFont(option.font);
                m_view->paintCellText(p, cell.adjusted(4, 0, -4, 0), int(c->item(item).alignment),
                                      info.text, fg);
            }
        }
        p->setPen(colors.gridLine);
        p->drawLine(r.topRight(), r.bottomRight());
        // The bottom line starts at the cell, not at the indent, so the indent strip runs unbroken
        // from one data row to the next.
        p->drawLine(cell.bottomLeft(), r.bottomRight());
        if (info.focused) {
            p->setPen(QPen(colors.focusFrame, 1));
            // Each cell draws just its top and bottom edge; side by side they join into one frame
            // along the row.
            p->drawLine(cell.topLeft(), r.topRight());
            p->drawLine(cell.bottomLeft(), r.bottomRight());
        }
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        const int item = index.data(GridDisplayModel::ItemRole).toInt();
        const int record = index.data(GridDisplayModel::RecordRole).toInt();
        const GridItem &it = m_view->controller()->item(item);
        // The view's factory is asked first. A null answer from it is not a refusal but leaves the
        // choice to the built-in editors below.
        if (m_view->editorFactory())
            if (QWidget *editor = m_view->editorFactory()(parent, it, record))
                return editor;
        switch (it.editorKind) {
        case GridEditorKind::Integer: {
            auto *spin = new QSpinBox(parent);
            // A spin box starts with a range of 0 to 99 and would clamp values outside it, so the
            // range is widened here and for the floating-point editor.
            spin->setRange(INT_MIN, INT_MAX);
            return spin;
        }
        case GridEditorKind::Float:
        case GridEditorKind::Currency: {
            auto *spin = new QDoubleSpinBox(parent);
            spin->setRange(-1e12, 1e12);
            // The decimals also round what the editor holds: 1.23456 becomes 1.23 for Currency and
            // 1.2346 for Float, and that rounded number is what the editor gives back.
            spin->setDecimals(it.editorKind == GridEditorKind::Currency ? 2 : 4);
            return spin;
        }
        case GridEditorKind::Check:
            return new QCheckBox(parent);
        case GridEditorKind::Combo: {
            auto *combo = new QComboBox(parent);
            // Being editable, the combo can show and accept a text that is not among its items.
            combo->setEditable(true);
            combo->addItems(it.editorItems);
            return combo;
        }
        case GridEditorKind::Date:
            return createDateEditor(parent);
        case GridEditorKind::Image:
        case GridEditorKind::Rating:
            // A null editor means that the cell is not edited in place.
            return nullptr;
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    // The choice goes by the widget's type, not by the item's kind, so a combo or check box made
    // by the view's factory is filled here as well. setModelData() makes the same choice on the
    // way back.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            combo->setCurrentText(index.data(Qt::EditRole).toString());
            return;
        }
        if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            check->setChecked(index.data(Qt::EditRole).toBool());
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The text is stored, not the list index, so typed values and picked ones arrive in
            // the same form.
            model->setData(index, combo->currentText());
            return;
        }
        if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            model->setData(index, check->isChecked());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    GridTableView *m_view;
    QTableView *m_table;
};

GridGroupByBox::GridGroupByBox(GridView *view, QWidget *parent)
    : QWidget(parent), m_view(view), m_hint(gridStrings().groupByBoxHint)
{
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // itemsChanged covers grouping, captions and sort order alike. The number of levels decides
    // the box's height, so the layout has to ask for the size hint again; a repaint alone would
    // cut off a new level.
    connect(view->controller(), &GridController::itemsChanged, this, [this] {
        updateGeometry();
        update();
    });
}

void GridGroupByBox::setHintText(const QString &text)
{
    // The hint takes no part in sizeHint() and is shortened to fit when painted, so a repaint is
    // enough.
    m_hint = text;
    update();
}

QSize GridGroupByBox::sizeHint() const
{
    const int levels = int(m_view->controller()->groupedItems().size());
    const int button = fontMetrics().height() + 8;
    // Margins of 6 above and below, one button, and 6 for each further step: with a font 16 high,
    // three levels need 12 + 24 + 12 = 48. An ungrouped box keeps the height of one button, where
    // the hint is shown.
    return {200, 12 + button + std::max(0, levels - 1) * 6};
}

// Painting, hit tests and drop positions all take their geometry from here, so they agree. The
// rectangles follow groupedItems(): index 0 is the outermost level.
QList<QRect> GridGroupByBox::buttonRects() const
{
    QList<QRect> rects;
    const GridController *c = m_view->controller();
    const int h = fontMetrics().height() + 8;
    int x = 6;
    int y = 6;
    for (const int item : c->groupedItems()) {
        // Of the 30 extra pixels, 6 are the margin before the caption and 18 are kept for the sort
        // arrow after it.
        const int w = fontMetrics().horizontalAdvance(c->item(item).caption) + 30;
        rects.append(QRect(x, y, w, h));
        x += w + 10;
        y += 6; // each level a little lower, like stairs
    }
    return rects;
}

void GridGroupByBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const GridColors &colors = m_view->colors();
    p.fillRect(rect(), colors.groupByBox);
    const GridController *c = m_view->controller();
    const QList<int> grouped = c->groupedItems();
    const QList<QRect> rects = buttonRects();
    for (int i = 0; i < rects.size(); ++i) {
        const QRect &r = rects[i];
        p.setPen(colors.gridLine);
        p.setBrush(colors.header);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i > 0) {
            // Connector from the outer level to this one.
            const QRect &prev = rects[i - 1];
            p.drawLine(prev.right() - 6, prev.bottom(), prev.right() - 6, r.center().y());
            p.drawLine(prev.right() - 6, r.center().y(), r.left(), r.center().y());
        }
        p.setPen(colors.headerText);
        p.drawText(r.adjusted(6, 0, -18, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   c->item(grouped[i]).caption);
        drawSortArrow(&p, r, c->item(grouped[i]).sortOrder, colors.headerText);
    }
    // The hint: left-aligned in an empty box, centred in the free part otherwise.
    QRect free = rect().adjusted(8, 0, -8, 0);
    int flags = Qt::AlignVCenter | Qt::AlignLeft;
    if (!rects.isEmpty()) {
        free.setLeft(rects.last().right() + 16);
        flags = Qt::AlignCenter;
    }
    p.setPen(colors.groupByBoxText);
    p.drawText(free, flags, fontMetrics().elidedText(m_hint, Qt::ElideRight, free.width()));
}

// Returns the item under the point, not its level; -1 between and beside the buttons.
int GridGroupByBox::buttonAt(const QPoint &pos) const
{
    const QList<QRect> rects = buttonRects();
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos))
            return m_view->controller()->groupedItems().at(i);
    return -1;
}

// Counts the buttons whose centre lies left of the point. With centres at 50 and 150, x 40 gives
// 0, x 100 gives 1 and x 200 gives 2. The height does not matter, so a drop above or below the
// stairs still finds a level.
int GridGroupByBox::dropPosition(const QPoint &pos) const
{
    const QList<QRect> rects = buttonRects();
    int position = 0;
    for (const QRect &r : rects)
        if (pos.x() > r.center().x())
            ++position;
    return position;
}

void GridGroupByBox::mousePressEvent(QMouseEvent *e)
{
    m_pressed = e->button() == Qt::LeftButton ? buttonAt(e->position().toPoint()) : -1;
    m_pressPos = e->position().toPoint();
}

void GridGroupByBox::mouseMoveEvent(QMouseEvent *e)
{
    if (m_pressed < 0 || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - m_pressPos).manhattanLength() <
            QApplication::startDragDistance())
        return;
    // The press is forgotten before the drag runs, so that a release afterwards is not taken for a
    // click that flips the sort order. An accepted drop has already set the grouping in its own
    // handler, which is why just the ignored outcome is acted on below.
    const int item = m_pressed;
    m_pressed = -1;
    auto *drag = new QDrag(this);
    drag->setMimeData(itemMime(m_view, item, true));
    // Dropped nowhere: the grouping by this item ends.
    if (drag->exec(Qt::MoveAction) == Qt::IgnoreAction &&
        m_view->controller()->item(item).groupIndex >= 0)
        m_view->controller()->setGroupIndex(item, -1);
}

void GridGroupByBox::mouseReleaseEvent(QMouseEvent *e)
{
    const int item = m_pressed;
    m_pressed = -1;
    // A click counts only if it is released on the button where it began.
    if (item < 0 || buttonAt(e->position().toPoint()) != item)
        return;
    GridController *c = m_view->controller();
    // Anything but Descending counts as ascending here, so a grouped item whose order is None
    // turns Descending at the first click.
    const bool ascending = c->item(item).sortOrder != GridSortOrder::Descending;
    c->updateItem(item, [ascending](GridItem &it) {
        it.sortOrder = ascending ? GridSortOrder::Descending : GridSortOrder::Ascending;
    });
}

void GridGroupByBox::dragEnterEvent(QDragEnterEvent *e)
{
    // An enter event is also a move event, so one test decides both.
    dragMoveEvent(e);
}

void GridGroupByBox::dragMoveEvent(QDragMoveEvent *e)
{
    const auto dragged = draggedItem(e->mimeData(), m_view);
    // Both a column from the header and a button of this box are welcome, the latter to change its
    // level.
    if (dragged && m_view->controller()->item(dragged->item).groupable)
        e->acceptProposedAction();
    else
        e->ignore();
}

void GridGroupByBox::dropEvent(QDropEvent *e)
{
    const auto dragged = draggedItem(e->mimeData(), m_view);
    if (!dragged)
        return;
    GridController *c = m_view->controller();
    int position = dropPosition(e->position().toPoint());
    // Moving a button to the right counts the places without itself.
    const int current = int(c->groupedItems().indexOf(dragged->item));
    // With three groups, dragging the first past the centre of the second gives position 2; taken
    // out of the list itself, it belongs at 1, between the other two. A column that comes from the
    // header has current -1 and keeps the position as counted.
    if (current >= 0 && current < position)
        --position;
    c->setGroupIndex(dragged->item, position);
    e->acceptProposedAction();
}

void GridGroupByBox::contextMenuEvent(QContextMenuEvent *e)
{
    const GridStrings &s = gridStrings();
    GridController *c = m_view->controller();
    QMenu menu(this);
    menu.addAction(s.fullExpand, c, &GridController::expandAll);
    menu.addAction(s.fullCollapse, c, &GridController::collapseAll);
    menu.addSeparator();
    QAction *remove = menu.addAction(s.removeGrouping, c, &GridController::clearGrouping);
    // With nothing grouped the entry stays visible but cannot be chosen.
    remove->setEnabled(!c->groupedItems().isEmpty());
    menu.exec(e->globalPos());
}

GridTableView::GridTableView(QWidget *parent)
    : GridView(parent), m_table(new GridTable(this)),
      m_model(new GridDisplayModel(m_controller, this)),
      m_header(new GridTableHeader(this, m_table)), m_groupBox(new GridGroupByBox(this, this))
{
    auto *content = new QWidget(this);
    auto *layout = flushColumn(content);
    layout->setSpacing(0);
    layout->addWidget(m_groupBox);
    layout->addWidget(m_table, 1);
    setContent(content);

    m_table->setHorizontalHeader(m_header);
    m_table->setItemDelegate(new GridTableDelegate(this, m_table));
    // The delegate draws the grid lines itself, so that it can leave them out across group rows
    // and indents.
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells open no editor until setEditing() turns the triggers on.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_table->verticalHeader()->hide();
    // Fixed row heights keep scrolling through 100,000 rows cheap.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // Mouse, wheel, resize and tool tip events arrive at the viewport, key presses at the table,
    // so eventFilter() has to watch both.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    // Comes after the table, header and box exist, as it sets colours on all three.
    colorsChanged();

    // A hidden table lays out nothing: the model and the columns catch up once, when the
    // table is shown or asked about. Until then the table has not even taken its model.
    m_model->setHold([this] { return !isVisible(); });
    connect(m_model, &GridDisplayModel::rebuilt, this, [this] {
        if (!m_attached)
            return;
        // A rebuild replaces the rows, so a pending step no longer matters. Setting m_spanColumns
        // to -1 makes syncColumns() remake the spans even when the number of columns is unchanged.
        // The selection is copied last because its ranges reach across the columns.
        m_incremental = false;
        m_spanColumns = -1;
        m_staleColumns = false;
        syncColumns();
        syncFromController();
    });
    // While rows come and go one step at a time the table's own current row and
    // selection wander; the controller owns both and is copied back at the end.
    const auto stepping = [this] { m_incremental = true; };
    connect(m_controller, &GridController::rowsAboutToBeRemoved, this, stepping);
    connect(m_controller, &GridController::rowsAboutToBeInserted, this, stepping);
    connect(m_controller, &GridController::rowsUpdated, this, [this] {
        // The flag is read and then cleared before syncSpans(), since spanShownRows() does nothing
        // while it is set. Plain value changes leave the spans alone. Either way the focus is
        // copied without scrolling, so an update of the data does not move the user's place.
        const bool moved = m_incremental;
        m_incremental = false;
        if (isStale())
            return;
        if (moved)
            syncSpans();
        syncFromController(false);
    });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!isStale())
            spanShownRows();
    });
    connect(m_model, &GridDisplayModel::editFailed, this, &GridView::editFailed);
    connect(m_controller, &GridController::itemsChanged, this, [this] {
        if (holdsColumns())
            return;
        syncColumns();
        // A changed sort order moves and resizes nothing, so the arrows need a repaint of their
        // own.
        m_header->viewport()->update();
    });
    connect(m_controller, &GridController::focusChanged, this, [this] {
        // A raised m_syncing means this view made the change and the table already shows it. A new
        // focus is scrolled into view; a new selection, handled below, is not.
        if (!m_syncing && !m_model->isStepping() && !isStale())
            syncFromController();
    });
    connect(m_controller, &GridController::selectionChanged, this, [this] {
        if (!m_syncing && !m_model->isStepping() && !isStale())
            syncFromController(false);
    });
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (m_header->dragging())
            return;
        const int item = m_header->itemOfSection(logical);
        if (item < 0 || !m_controller->item(item).sortable)
            return;
        // sectionClicked carries no event, so the modifier keys are asked of the application.
        const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
        if (mods & Qt::ControlModifier) {
            m_controller->setSortOrder(item, GridSortOrder::None, true);
            return;
        }
        // The first click on an unsorted column sorts it ascending, and further clicks alternate.
        // Ctrl, handled above, sets the order to None instead.
        const GridSortOrder order = m_controller->item(item).sortOrder == GridSortOrder::Ascending
                                        ? GridSortOrder::Descending
                                        : GridSortOrder::Ascending;
        m_controller->setSortOrder(item, order, mods & Qt::ShiftModifier);
    });
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Widths set by the view itself are not written back to the items.
        if (m_syncing)
            return;
        const int item = m_header->itemOfSection(logical);
        ++m_syncing;
        // The stored width leaves out the group indent, which is part of the first section on
        // screen: with two group levels, a section of 136 pixels is stored as 100. syncColumns()
        // adds the same indent back.
        m_controller->setItemWidth(item, size - indentOf(logical));
        --m_syncing;
        // With auto width a widened column takes its share from the others: every
        // column stays in view.
        if (m_autoWidth)
            applyAutoWidth();
    });
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_syncing)
            headerMoved();
    });
    connect(m_header, &QWidget::customContextMenuRequested, this, &GridTableView::showHeaderMenu);
}

// Until the table has its model and the model holds nothing back, table rows and controller rows
// may differ. The signal handlers return in that state instead of using one as an index into the
// other.
bool GridTableView::isStale() const
{
    return !m_attached || m_model->isStale();
}

void GridTableView::attachModel()
{
    // The model first takes what it holds back, then the table reads it once.
    m_model->catchUp();
    // The flag was still false during catchUp(), so a rebuilt signal raised there was ignored and
    // the columns and selection are copied once, at the end.
    m_attached = true;
    m_table->setModel(m_model);
    // setModel() gives the table a new selection model, so these connections can be made only
    // after it.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { syncSelectionToController(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // While rows are stepped in or out, the current row shifts by itself, and it
                // becomes invalid when no row is left. Neither is the user's choice, so neither
                // reaches the controller.
                if (m_syncing || m_model->isStepping() || !current.isValid())
                    return;
                ++m_syncing;
                m_controller->setFocusedRow(current.row());
                --m_syncing;
            });
    m_incremental = false;
    m_spanColumns = -1;
    m_staleColumns = false;
    syncColumns();
    syncFromController();
}

GridTableView::~GridTableView()
{
    // From here on catchUp() returns at once, so a late question to the view cannot attach the
    // model or lay out columns.
    m_closing = true;
    // An open editor commits while the table goes away: let that happen while the
    // model and the controller still exist, and tell nobody about it.
    m_controller->blockSignals(true);
    // The filters go first, so that events sent while the table is being destroyed do not enter
    // eventFilter().
    m_table->removeEventFilter(this);
    m_table->viewport()->removeEventFilter(this);
    // Left to its parent, the table would be deleted in the base class's destructor, when this
    // class's part of the object is already gone.
    delete m_table;
}

void GridTableView::colorsChanged()
{
    const GridColors &c = colors();
    QPalette p = m_table->palette();
    p.setColor(QPalette::Base, c.background);
    m_table->setPalette(p);
    // The header is drawn by the widget style from its palette.
    QPalette h = m_header->palette();
    h.setColor(QPalette::Button, c.header);
    h.setColor(QPalette::ButtonText, c.headerText);
    h.setColor(QPalette::Window, c.header);
    h.setColor(QPalette::WindowText, c.headerText);
    m_header->setPalette(h);
    m_header->viewport()->update();
    // A style's font may change the height of a line.
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    m_table->viewport()->update();
    m_groupBox->update();
}

void GridTableView::setGroupByBoxVisible(bool on)
{
    m_groupBox->setVisible(on);
}

void GridTableView::setEditing(bool on)
{
    GridView::setEditing(on);
    // Both settings are needed: the model permits the edit and the triggers open the editor.
    // Editing also changes the mouse handling, as eventFilter() then starts no record drags and
    // leaves double clicks to the table.
    m_model->setEditable(on);
    m_table->setEditTriggers(on ? QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed
                                : QAbstractItemView::NoEditTriggers);
}

void GridTableView::syncColumns()
{
    // A counter, not a flag, because applyAutoWidth() raises it again inside. While it is up, the
    // moves and resizes made here are not taken for the user's.
    ++m_syncing;
    const QList<int> &columns = m_model->columnItems();
    // After a reset the header shows columns in model order: that is the display order.
    for (int logical = 0; logical < columns.size(); ++logical) {
        // Working from the left, each move settles one place and leaves those before it untouched.
        // A header showing 2, 0, 1 becomes 0, 2, 1 after the first move and 0, 1, 2 after the
        // second.
        const int visual = m_header->visualIndex(logical);
        if (visual != logical)
            m_header->moveSection(visual, logical);
    }
    // The widths come after the order, since the indent belongs to whichever section is first on
    // screen.
    if (m_autoWidth) {
        applyAutoWidth();
    } else {
        for (int logical = 0; logical < columns.size(); ++logical) {
            const int w = m_controller->item(columns[logical]).width + indentOf(logical);
            if (m_header->sectionSize(logical) != w)
                m_header->resizeSection(logical, w);
        }
    }
    // Spans follow the rows and the number of columns, not their widths or order.
    if (m_spanColumns != int(columns.size()))
        syncSpans();
    --m_syncing;
}

void GridTableView::syncSpans()
{
    m_spanColumns = int(m_model->columnItems().size());
    // A last row below the first means that nothing is spanned. These marks have to match the
    // table's real spans, so they are reset together with clearSpans().
    m_spannedFirst = 0;
    m_spannedLast = -1;
    m_table->clearSpans();
    spanShownRows();
}

// Group rows span the table. Only those near the viewport carry their span: each span
// is an entry in the table's index, and a big catalogue grouped by artist has tens of
// thousands of group rows, re-laid out at every expand and collapse. Scrolling and
// resizing span the rows that come near.
void GridTableView::spanShownRows()
{
    const int columns = m_spanColumns;
    const std::vector<GridController::DisplayRow> &rows = m_controller->rows();
    const int count = m_model->rowCount();
    // While the model takes the controller's steps the table's rows are not the
    // controller's yet: the steps end with the spans made anew.
    if (columns <= 0 || count == 0 || m_controller->groups().empty() || m_incremental ||
        m_model->isStepping())
        return;
    // All rows have the default height, so one division gives the rows on screen. The lower limit
    // of 1 keeps the divisor from being zero.
    const int rowHeight = std::max(1, m_table->verticalHeader()->defaultSectionSize());
    // A viewport 600 high with rows of 24 shows 26 rows, so the minimum of 64 applies; one 2400
    // high gives a page of 101.
    const int page = std::max(kSpannedPage, m_table->viewport()->height() / rowHeight + 1);
    // rowAt() answers -1 when no row lies at the top edge, and that counts as row 0.
    const int top = std::max(0, m_table->rowAt(0));
    const int first = std::max(0, top - page);
    // Two pages below the top row, because the first of them is the viewport itself. With top 500
    // and page 64 the range is 436 to 628.
    const int last = std::min(count - 1, top + 2 * page);
    if (first >= m_spannedFirst && last <= m_spannedLast)
        return;
    // Rows far from the view give their spans back, so the spans stay few however far
    // the table scrolls.
    const bool keep = m_spannedLast >= m_spannedFirst && last >= m_spannedFirst - page &&
                      first <= m_spannedLast + page &&
                      std::max(last, m_spannedLast) - std::min(first, m_spannedFirst) < 8 * page;
    // Small scrolls extend the range: from 436 to 628, moving the top from 500 to 510 keeps the
    // spans and adds rows 629 to 638. A jump to row 5000 lies too far away, so the spans are
    // cleared and begin again at 4936.
    const int from = keep ? std::min(first, m_spannedFirst) : first;
    const int to = keep ? std::max(last, m_spannedLast) : last;
    // Each span would ask for the viewport to be drawn again; one request does.
    const bool updates = m_table->viewport()->updatesEnabled();
    m_table->viewport()->setUpdatesEnabled(false);
    if (!keep)
        m_table->clearSpans();
    for (int row = from; row <= to && row < int(rows.size()); ++row) {
        if (keep && row >= m_spannedFirst && row <= m_spannedLast)
            continue;
        if (rows[size_t(row)].group >= 0)
            m_table->setSpan(row, 0, 1, columns);
    }
    m_spannedFirst = from;
    m_spannedLast = to;
    // Restores the earlier state rather than plain true, so a caller that had switched updates off
    // finds them still off.
    m_table->viewport()->setUpdatesEnabled(updates);
    m_table->viewport()->update();
}

// Counts all grouped items rather than the level of one row, so the first section has room for the
// most deeply indented data rows.
int GridTableView::indentOf(int logical) const
{
    // The group indent sits beside the first shown column, not inside it.
    return m_header->visualIndex(logical) == 0 ? int(m_controller->groupedItems().size()) * kIndent
                                               : 0;
}

void GridTableView::applyAutoWidth()
{
    const QList<int> &columns = m_model->columnItems();
    if (columns.isEmpty())
        return;
    // Just the first section on screen adds anything to this sum. The indent is taken off before
    // the width is shared out and added back when the sections are resized.
    int indent = 0;
    for (int logical = 0; logical < columns.size(); ++logical)
        indent += indentOf(logical);
    // At least one pixel for each column, however narrow the viewport is.
    const int available = std::max(m_table->viewport()->width() - indent, int(columns.size()));
    // A short caption is shown whole: its width is the column's least width.
    const QFontMetrics fm(m_header->font());
    const auto minimum = [&](int item) {
        const GridItem &it = m_controller->item(item);
        const int caption = fm.horizontalAdvance(it.caption) + 14;
        // The limit of 140 includes the 14 pixels of padding: a caption 100 wide asks for 114,
        // while one 130 wide would need 144 and falls back to the item's own minimum width.
        return std::max(it.minWidth, caption <= 140 ? caption : 0);
    };
    // Columns share the width by their widths; one that would get less than its
    // minimum keeps the minimum and the rest share what is left. When even the
    // minimums do not fit, every column shrinks alike: all stay in view.
    const int count = int(columns.size());
    std::vector<int> widths(size_t(count), 0);
    std::vector<char> fixed(size_t(count), 0);
    int minimums = 0;
    for (const int item : columns)
        minimums += std::max(1, minimum(item));
    // Minimums of 100, 100 and 200 in a space of 200 shrink to 50, 50 and 100. The 64-bit product
    // cannot overflow where the int one might.
    if (minimums >= available) {
        for (int i = 0; i < count; ++i)
            widths[size_t(i)] =
                std::max(1, int(qint64(std::max(1, minimum(columns[i]))) * available / minimums));
    } else {
        // Widths 100, 100 and 400 share 300 pixels with minimums of 80. The first pass gives 50,
        // 50 and 200, so the first two are fixed at 80; the second leaves 140 for the third. Each
        // repeat has fixed at least one more column, so the loop ends.
        for (bool again = true; again;) {
            again = false;
            int free = available;
            qint64 total = 0;
            for (int i = 0; i < count; ++i) {
                if (fixed[size_t(i)])
                    free -= widths[size_t(i)];
                else
                    total += std::max(1, m_controller->item(columns[i]).width);
            }
            for (int i = 0; i < count; ++i) {
                if (fixed[size_t(i)])
                    continue;
                const GridItem &it = m_controller->item(columns[i]);
                widths[size_t(i)] =
                    int(qint64(std::max(1, it.width)) * free / std::max<qint64>(1, total));
                if (widths[size_t(i)] < minimum(columns[i])) {
                    widths[size_t(i)] = minimum(columns[i]);
                    fixed[size_t(i)] = 1;
                    again = true;
                }
            }
        }
    }
    // Rounding leftovers go to the last column in view.
    int used = 0;
    for (const int w : widths)
        used += w;
    int lastVisual = 0;
    for (int logical = 0; logical < count; ++logical)
        if (m_header->visualIndex(logical) > m_header->visualIndex(lastVisual))
            lastVisual = logical;
    // Three equal columns in 100 pixels get 33 each by integer division, and the last one on
    // screen is raised to 34. The last is found by visual index, since the user may have moved the
    // sections.
    widths[size_t(lastVisual)] = std::max(1, widths[size_t(lastVisual)] + available - used);
    // Keeps the shared widths from being written to the items. Their stored widths remain the
    // proportions for the next sharing, so repeated resizing does not wear them down.
    ++m_syncing;
    for (int logical = 0; logical < count; ++logical)
        m_header->resizeSection(logical, widths[size_t(logical)] + indentOf(logical));
    --m_syncing;
}

void GridTableView::setColumnAutoWidth(bool on)
{
    m_autoWidth = on;
    // Auto width fits the columns to the viewport, so there is nothing to scroll sideways.
    m_table->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // When auto width is switched off, this brings back the widths stored in the items.
    if (!holdsColumns())
        syncColumns();
}

// Tells whether work on the columns has to wait. A true answer also records in m_staleColumns that
// it is owed, so the caller can simply return and catchUp() will do it.
bool GridTableView::holdsColumns()
{
    // Between becoming visible and its show event a table may still be stale: the show
    // event catches up.
    if (isVisible() && !isStale() && !m_staleColumns)
        return false;
    m_staleColumns = true;
    return true;
}

QTableView *GridTableView::tableView() const
{
    // A caller is about to use the table, so it gets its model and current columns first, even in
    // a hidden view.
    const_cast<GridTableView *>(this)->catchUp();
    return m_table;
}

GridDisplayModel *GridTableView::displayModel() const
{
    const_cast<GridTableView *>(this)->catchUp();
    return m_model;
}

void GridTableView::catchUp()
{
    if (m_closing)
        return;
    if (!m_attached) {
        attachModel();
        return;
    }
    // This may raise rebuilt, whose handler syncs the columns and clears m_staleColumns; the block
    // below then has nothing left to do.
    m_model->catchUp();
    if (m_staleColumns) {
        m_staleColumns = false;
        syncColumns();
        m_header->viewport()->update();
    }
}

// Copies the controller's focus and selection into the table. The raised m_syncing keeps the
// table's own signals from sending the same state back.
void GridTableView::syncFromController(bool scroll)
{
    ++m_syncing;
    QItemSelectionModel *sm = m_table->selectionModel();
    const int focused = m_controller->focusedRow();
    const int columns = m_model->columnCount();
    QItemSelection selection;
    if (columns > 0) {
        // The selected records' rows, joined into runs.
        std::vector<int> rows;
        rows.reserve(size_t(m_controller->selectedRecords().size()));
        // A selected record without a row, such as one inside a collapsed group, is passed over
        // here but stays selected in the controller.
        for (const int record : m_controller->selectedRecords())
            if (const int row = m_controller->rowOfRecord(record); row >= 0)
                rows.push_back(row);
        std::sort(rows.begin(), rows.end());
        // Rows 2, 3, 4 and 9 become the ranges 2 to 4 and 9 to 9, so a large selection costs a few
        // ranges rather than one for each row.
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
                ++j;
            selection.select(m_model->index(rows[i], 0), m_model->index(rows[j], columns - 1));
            i = j + 1;
        }
    }
    if (focused >= 0 && columns > 0) {
        // The current column is kept, so a focus that moves between rows does not jump sideways.
        // Without a current cell the column is -1, which becomes 0, and the later limit covers a
        // table that has lost columns.
        const int column = std::max(0, m_table->currentIndex().column());
        sm->setCurrentIndex(m_model->index(focused, std::min(column, columns - 1)),
                            QItemSelectionModel::NoUpdate);
        if (scroll)
            m_table->scrollTo(m_model->index(focused, 0));
    }
    // An empty selection goes through here too, and clears the rows the table still had selected.
    sm->select(selection, QItemSelectionModel::ClearAndSelect);
    --m_syncing;
}

void GridTableView::syncSelectionToController()
{
    if (m_syncing || m_model->isStepping())
        return;
    ++m_syncing;
    QSet<int> records;
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const GridController::DisplayRow &r = m_controller->rows()[size_t(row)];
            if (r.record >= 0) {
                records.insert(r.record);
            } else if (r.group >= 0) {
                // A selected group row stands for all its records, shown or not: first 10 and
                // count 3 take positions 10, 11 and 12 of records(). The set absorbs records whose
                // own rows are selected as well.
                const GridController::Group &g = m_controller->groups()[size_t(r.group)];
                for (int p = g.first; p < g.first + g.count; ++p)
                    records.insert(m_controller->records()[size_t(p)]);
            }
        }
    }
    m_controller->setSelectedRecords(records);
    --m_syncing;
}

void GridTableView::headerMoved()
{
    // The moved columns take the places that shown columns had in the item order.
    const QList<int> &columns = m_model->columnItems();
    QList<int> byVisual(columns.size());
    // Suppose the item order is 0, 1, 2, 3 with item 1 hidden, and column 3 is dragged to the
    // front. The columns on screen are then 3, 0, 2 and their places are 0, 2, 3, so the new order
    // is 3, 1, 0, 2: the hidden item keeps its place.
    for (int logical = 0; logical < columns.size(); ++logical)
        byVisual[m_header->visualIndex(logical)] = columns[logical];
    QList<int> order = m_controller->itemOrder();
    QList<int> places;
    for (const int item : columns)
        places.append(int(order.indexOf(item)));
    std::sort(places.begin(), places.end());
    for (int i = 0; i < byVisual.size(); ++i)
        order[places[i]] = byVisual[i];
    m_controller->beginUpdate();
    // The positions are filled from the front, each item going straight to its final place.
    for (int pos = 0; pos < order.size(); ++pos)
        m_controller->moveItem(order[pos], pos);
    m_controller->endUpdate();
}

int GridTableView::rowAt(const QPoint &pos) const
{
    const_cast<GridTableView *>(this)->catchUp();
    return m_table->rowAt(pos.y());
}

int GridTableView::itemAt(const QPoint &pos) const
{
    const_cast<GridTableView *>(this)->catchUp();
    const int logical = m_table->columnAt(pos.x());
    // The header may show the columns in another order, so the logical index is what leads to the
    // item. Right of the last column the answer is -1.
    return logical >= 0 ? m_model->columnItems().value(logical, -1) : -1;
}

void GridTableView::toggleGroupAt(int row)
{
    if (row < 0 || row >= m_controller->rowCount())
        return;
    // The group index is copied out because the controller's rows may be replaced when the group
    // is toggled.
    const int group = m_controller->rows()[size_t(row)].group;
    if (group < 0)
        return;
    m_controller->setGroupExpanded(group, !m_controller->groups()[size_t(group)].expanded);
    // The group's own row keeps its index, as only rows below it come or go, so the focus returns
    // to it. The check covers a model with fewer rows than that.
    if (row < m_model->rowCount())
        m_table->setCurrentIndex(m_model->index(row, 0));
}

bool GridTableView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            // rowAt() catches up first, so the row it returns may be used on the controller's
            // rows.
            const int row = rowAt(e->position().toPoint());
            if (row >= 0 && e->button() == Qt::LeftButton &&
                m_controller->rows()[size_t(row)].group >= 0) {
                const int level = m_controller->rows()[size_t(row)].level;
                // Group rows begin at the table's left edge and scroll with it, so the scroll
                // offset is added to the viewport position. At level 1 the box starts at 22, and
                // presses from 19 to 34 count as hits.
                const int x = e->position().toPoint().x() + m_table->horizontalScrollBar()->value();
                const int boxLeft = 4 + level * kIndent;
                if (x >= boxLeft - 3 && x <= boxLeft + kExpandBox + 3) {
                    toggleGroupAt(row);
                    return true;
                }
            }
            // A press on a selected data row may start dragging the selected records.
            m_dragStart.reset();
            // The table does not see this press: it would reduce a selection of several rows to
            // one before it is known whether a drag follows. With Ctrl or Shift held, or on an
            // unselected row, the press goes on to the table and selects as usual.
            if (row >= 0 && e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier &&
                !m_editing && m_controller->rows()[size_t(row)].group < 0 &&
                m_controller->isSelected(m_controller->recordOfRow(row))) {
                m_dragStart = e->position().toPoint();
                m_table->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (m_dragStart && (e->buttons() & Qt::LeftButton) &&
                (e->position().toPoint() - *m_dragStart).manhattanLength() >=
                    QApplication::startDragDistance()) {
                // Cleared before the drag, so that a release after it is not handled as a plain
                // click.
                m_dragStart.reset();
                startRecordsDrag(m_table->viewport());
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragStart) {
                // A click without a drag: the row alone becomes the selection, as usual.
                const QModelIndex index = m_table->indexAt(*m_dragStart);
                m_dragStart.reset();
                if (index.isValid()) {
                    // Makes up for the press that was held back from the table, at the place where
                    // it happened.
                    m_table->setCurrentIndex(index);
                    m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
                }
            }
            break;
        case QEvent::MouseButtonDblClick: {
            auto *e = static_cast<QMouseEvent *>(event);
            const int row = rowAt(e->position().toPoint());
            if (row < 0)
                break;
            if (m_controller->rows()[size_t(row)].group >= 0) {
                toggleGroupAt(row);
                return true;
            }
            // While editing, the double click goes on to the table, where it is one of the
            // triggers that open an editor.
            if (!m_editing) {
                emit recordDoubleClicked(m_controller->recordOfRow(row),
                                         itemAt(e->position().toPoint()));
                return true;
            }
            break;
        }
        case QEvent::Wheel: {
            auto *e = static_cast<QWheelEvent *>(event);
            if (e->modifiers() == Qt::ControlModifier) {
                // One notch of an ordinary wheel is 120, so a delta of 240 emits 2.
                emit ctrlWheel(e->angleDelta().y() / 120);
                return true;
            }
            break;
        }
        case QEvent::Resize:
            // A new width has to be shared among the columns again; a new height brings further
            // group rows near, which need their spans.
            if (m_autoWidth && !holdsColumns())
                applyAutoWidth();
            if (!isStale())
                spanShownRows();
            break;
        case QEvent::ToolTip: {
            // Values cut off in their cell are shown whole in a tool tip.
            auto *e = static_cast<QHelpEvent *>(event);
            const QModelIndex index = m_table->indexAt(e->pos());
            const int record = index.isValid() ? m_controller->recordOfRow(index.row()) : -1;
            const int item = itemAt(e->pos());
            QString tip;
            if (record >= 0 && item >= 0 && !isPictureItem(item) && !isRatingItem(item)) {
                QRect cell = m_table->visualRect(index);
                cell.setLeft(cell.left() +
                             (m_header->visualIndex(index.column()) == 0
                                  ? m_controller->rows()[size_t(index.row())].level * kIndent
                                  : 0));
                const QString text = m_controller->displayText(record, item);
                // The room matches what paint() leaves for text: the section less the row's indent
                // and 4 pixels on each side. In a first column 100 wide at level 1 that is 74, so
                // a text of 75 gets a tip.
                if (m_table->fontMetrics().horizontalAdvance(text) > cell.width() - 8)
                    tip = text;
            }
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(e->globalPos(), tip, m_table->viewport());
            // Consumed even without a tip, so the table does not answer the event itself.
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_table && event->type() == QEvent::KeyPress) {
        auto *e = static_cast<QKeyEvent *>(event);
        const int row = m_table->currentIndex().row();
        // The current row is -1 when there is no current cell and may lie beyond the controller's
        // rows, so both ends are checked before it is used as an index.
        const bool onGroup = row >= 0 && row < m_controller->rowCount() &&
                             m_controller->rows()[size_t(row)].group >= 0;
        if (onGroup) {
            const int group = m_controller->rows()[size_t(row)].group;
            const bool expanded = m_controller->groups()[size_t(group)].expanded;
            // Only a key that changes something is consumed. Right on an open group, or Left on a
            // closed one, keeps its usual meaning in the table.
            if ((e->key() == Qt::Key_Right || e->key() == Qt::Key_Plus) && !expanded) {
                toggleGroupAt(row);
                return true;
            }
            if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Minus) && expanded) {
                toggleGroupAt(row);
                return true;
            }
        }
        // Return on a group row is left to the table, as there is no record to activate.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !onGroup && row >= 0) {
            emit recordActivated(m_controller->recordOfRow(row));
            return true;
        }
        if (e->key() == Qt::Key_F && e->modifiers() == Qt::ControlModifier) {
            showFindPanel();
            return true;
        }
    }
    return GridView::eventFilter(watched, event);
}

int GridTableView::bestFitWidth(int item) const
{
    if (item < 0 || item >= m_controller->itemCount())
        return 0;
    const GridItem &it = m_controller->item(item);
    const QFontMetrics fm = m_table->fontMetrics();
    int width = QFontMetrics(m_header->font()).horizontalAdvance(it.caption) + 28;
    // A picture has no text to measure, so its stored width stands unless the caption needs more.
    if (isPictureItem(item))
        return std::max(width, it.width);
    // Enough rows to be representative, few enough to stay instant on large lists.
    constexpr int kSample = 5000;
    int seen = 0;
    // Walks the rows on display, so records inside collapsed groups do not count towards the
    // width. Group rows are skipped without using up the sample.
    for (const auto &row : m_controller->rows()) {
        if (row.record < 0)
            continue;
        width =
            std::max(width, fm.horizontalAdvance(m_controller->displayText(row.record, item)) + 12);
        if (++seen >= kSample)
            break;
    }
    return std::max(width, it.minWidth);
}

void GridTableView::bestFit(int item)
{
    m_controller->setItemWidth(item, bestFitWidth(item));
}

void GridTableView::bestFitAll()
{
    // The column list of a hidden view may be out of date, so it is brought up to date before the
    // loop.
    catchUp();
    m_controller->beginUpdate();
    for (const int item : m_model->columnItems())
        bestFit(item);
    m_controller->endUpdate();
}

void GridTableView::showHeaderMenu(const QPoint &pos)
{
    const GridStrings &s = gridStrings();
    const int logical = m_header->logicalIndexAt(pos);
    const int item = logical >= 0 ? m_header->itemOfSection(logical) : -1;
    QMenu menu(this);
    // Right of the last section there is no item: the entries for one column are left out and the
    // general ones remain.
    if (item >= 0) {
        const GridItem &it = m_controller->item(item);
        menu.addAction(s.sortAscending, this,
                       [this, item] { m_controller->setSortOrder(item, GridSortOrder::Ascending); })
            ->setEnabled(it.sortable);
        menu.addAction(
                s.sortDescending, this,
                [this, item] { m_controller->setSortOrder(item, GridSortOrder::Descending); })
            ->setEnabled(it.sortable);
        menu.addAction(s.clearSorting, this, [this] { m_controller->clearSorting(false); });
        menu.addSeparator();
        menu.addAction(s.groupByThisColumn, this,
                       [this, item] {
                           // The number of grouped items is the position after the last level, so
                           // the column becomes the innermost group; with two levels present it
                           // goes to 2.
                           m_controller->setGroupIndex(item,
                                                       int(m_controller->groupedItems().size()));
                       })
            ->setEnabled(it.groupable);
        menu.addSeparator();
        menu.addAction(s.hideItem, this,
                       [this, item] { m_controller->setItemVisible(item, false); });
        menu.addAction(s.bestFit, this, [this, item] { bestFit(item); });
    }
    menu.addAction(s.bestFitAll, this, &GridTableView::bestFitAll);
    menu.addSeparator();
    // The column under the pointer is passed on to the filter builder, or -1 when there is none.
    menu.addAction(s.filterBuilder, this, [this, item] { showFilterBuilder(item); });
    menu.addAction(s.customize, this, &GridView::showCustomizationForm);
    menu.exec(m_header->mapToGlobal(pos));
}
