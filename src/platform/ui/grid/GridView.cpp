/*
 * Holds what grid views have in common: a column of find panel, content and filter bar around one
 * controller, plus colours, cell painting helpers, record drags and stored layouts. Colours are
 * resolved late: a style, palette or font change marks them stale and calls colorsChanged(), and
 * the next colors() call works them out again. Living views register in one list, through which a
 * new application default reaches those without a style of their own. Pictures are cached by
 * record number, so the controller's signals about changed or renumbered records drop cached
 * entries.
 */
#include "platform/ui/grid/GridView.h"

#include "platform/ui/grid/GridCustomizationForm.h"
#include "platform/ui/grid/GridFilterBar.h"
#include "platform/ui/grid/GridFilterBuilder.h"
#include "platform/ui/grid/GridFindPanel.h"
#include "platform/ui/grid/GridLayout.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QDataStream>
#include <QDrag>
#include <QEvent>
#include <QIODevice>
#include <QMimeData>
#include <QtMath>

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

GridViewStyle &defaultStyle()
{
    static GridViewStyle style;
    return style;
}

// Views alive now, so a new default reaches the ones created before it.
QList<GridView *> &liveViews()
{
    static QList<GridView *> views;
    return views;
}

} // namespace

void GridViewStyle::setApplicationDefault(const GridViewStyle &style)
{
    // Replaced before the loop, because the views read the default back through viewStyle() while
    // they restyle.
    defaultStyle() = style;
    for (GridView *view : std::as_const(liveViews()))
        if (!view->hasOwnViewStyle())
            view->applicationStyleChanged();
}

GridViewStyle GridViewStyle::applicationDefault()
{
    return defaultStyle();
}

GridView::GridView(QWidget *parent)
    : QWidget(parent), m_controller(new GridController(this)), m_layout(new QVBoxLayout(this)),
      m_findPanel(new GridFindPanel(m_controller, this)),
      m_filterBar(new GridFilterBar(m_controller, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The panel and the bar take indexes 0 and 1 for now; setContent() later slips the content in
    // between.
    m_layout->addWidget(m_findPanel);
    m_layout->addWidget(m_filterBar);
    m_findPanel->hide();
    connect(m_findPanel, &GridFindPanel::closeRequested, this, &GridView::hideFindPanel);
    connect(m_filterBar, &GridFilterBar::builderRequested, this, [this] { showFilterBuilder(-1); });
    connect(m_controller, &GridController::recordChanged, this, [this](int record) {
        // The cached picture may come from the old value; without it the next paint asks for a new
        // one.
        m_pictures.remove(record);
        update();
    });
    connect(m_controller, &GridController::layoutChanged, this, [this] {
        if (m_controller->source() && m_controller->source()->rowCount() == 0)
            m_pictures.clear();
    });
    // Pictures are kept by record number.
    connect(m_controller, &GridController::recordsRenumbered, this, [this] { m_pictures.clear(); });
    liveViews().append(this);
}

GridView::~GridView()
{
    // Off the list first, so setApplicationDefault() cannot call into a destroyed view.
    liveViews().removeOne(this);
    // Nothing the controller says can reach a view that is half gone.
    m_controller->blockSignals(true);
}

void GridView::setContent(QWidget *content)
{
    // Index 1 pushes the filter bar down. Stretch 1 gives the content the spare height, as the two
    // bars were added without stretch.
    m_layout->insertWidget(1, content, 1);
}

void GridView::setColors(const GridColors &colors)
{
    m_colors = colors;
    // While this is set, colors() resolves no style, so palette and theme changes leave these
    // values alone. setViewStyle() and clearViewStyle() lift it.
    m_fixedColors = true;
    m_colorsDirty = false;
    colorsChanged();
    update();
}

const GridColors &GridView::colors() const
{
    // The result is cached in mutable members, so painting many cells costs one resolve per
    // change. Callers get a reference to that cache, whose contents change with the next resolve
    // or setColors().
    if (m_colorsDirty && !m_fixedColors) {
        const GridViewStyle style = viewStyle();
        m_colors = style.resolve(palette());
        m_colorsDirty = false;
    }
    return m_colors;
}

void GridView::setViewStyle(const GridViewStyle &style)
{
    m_style = style;
    m_ownStyle = true;
    m_fixedColors = false;
    restyle();
}

void GridView::clearViewStyle()
{
    // m_style keeps its old value, but viewStyle() does not read it while this is false.
    m_ownStyle = false;
    m_fixedColors = false;
    restyle();
}

GridViewStyle GridView::viewStyle() const
{
    return m_ownStyle ? m_style : defaultStyle();
}

void GridView::applicationStyleChanged()
{
    if (!m_ownStyle)
        restyle();
}

void GridView::restyle()
{
    // Marked stale before colorsChanged() runs, so an override that calls colors() already gets
    // the new ones.
    m_colorsDirty = true;
    const GridViewStyle style = viewStyle();
    // The comparison spares a view that already has the font another change event. When the font
    // does change, colorsChanged() can run from event() and again below, so overrides must bear
    // repeated calls.
    if (style.hasFont && font() != style.font)
        setFont(style.font); // a FontChange comes back through event()
    colorsChanged();
    update();
}

bool GridView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
        // A live theme switch: the next paint reads the new palette.
        m_colorsDirty = true;
        colorsChanged();
        update();
        break;
    case QEvent::Show:
        // Work put off while hidden is done before QWidget handles the event.
        catchUp();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void GridView::showFindPanel()
{
    // isHidden() tells the panel's own state, while isVisible() would also be false whenever the
    // view itself is not on screen. An open panel only gets the focus, without a second signal.
    if (!m_findPanel->isHidden()) {
        m_findPanel->focusEditor();
        return;
    }
    m_findPanel->show();
    m_findPanel->focusEditor();
    emit findPanelVisibilityChanged(true);
}

void GridView::hideFindPanel()
{
    if (m_findPanel->isHidden())
        return;
    // A hidden panel must not keep filtering the records.
    m_findPanel->clearText();
    m_findPanel->hide();
    emit findPanelVisibilityChanged(false);
}

bool GridView::isFindPanelVisible() const
{
    return !m_findPanel->isHidden();
}

void GridView::showCustomizationForm()
{
    GridCustomizationForm form(m_controller, this);
    form.exec();
}

void GridView::showFilterBuilder(int item)
{
    GridFilterBuilder builder(m_controller, item, this);
    builder.exec();
}

void GridView::storeLayout(HKEY root, const QString &key) const
{
    GridLayout layout = GridLayout::capture(*m_controller);
    // The extra settings have to be in the layout before store() writes it.
    storeSettings(layout.settings);
    layout.store(root, key, viewName());
}

void GridView::restoreLayout(HKEY root, const QString &key)
{
    // With nothing loaded the present layout stays as it is. Otherwise the controller is restored
    // first, so restoreSettings() runs on the restored items.
    const auto layout = GridLayout::load(root, key, viewName());
    if (!layout)
        return;
    layout->applyTo(*m_controller);
    restoreSettings(layout->settings);
}

bool GridView::isPictureItem(int item) const
{
    if (item < 0 || item >= m_controller->itemCount())
        return false;
    if (m_controller->item(item).editorKind == GridEditorKind::Image)
        return true;
    // An item without an image editor still counts when its field holds blobs. The tests before
    // isBlobField() keep it from being called with a negative field or no source.
    const int field = m_controller->itemField(item);
    return field >= 0 && m_controller->source() && m_controller->source()->isBlobField(field);
}

void GridView::paintPicture(QPainter *painter, const QRect &rect, int record, int item)
{
    const QVariant value = m_controller->value(record, item);
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    // A 100 by 60 cell asks for a 96 by 56 picture. With neither a picture nor a blank one,
    // nothing is painted.
    const QImage image = m_pictures.picture(record, value, inner.size());
    if (!image.isNull())
        drawGridPicture(painter, inner, image, false);
    else if (!m_blankPicture.isNull())
        drawGridPicture(painter, inner, m_blankPicture, false);
}

bool GridView::isRatingItem(int item) const
{
    return item >= 0 && item < m_controller->itemCount() &&
           m_controller->item(item).editorKind == GridEditorKind::Rating;
}

void GridView::paintRating(QPainter *painter, const QRect &rect, const QVariant &value,
                           const QColor &outline, const QColor &background) const
{
    // On a background close to the stars' colour (a selection in some accents) the stars
    // take the row's text colour, which stands out from it.
    const auto luminance = [](const QColor &c) {
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
        // giving 0 for black and 1 for white.
        const auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    QColor starFill = colors().ratingStar;
    if (background.isValid()) {
        // The contrast ratio runs from 1 for equal luminance to 21 for black on white, 1.05 /
        // 0.05.
        const double a = luminance(starFill), b = luminance(background);
        if ((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) < 1.5)
            starFill = outline;
    }
    constexpr int kStars = 5;
    const double stars = value.isNull() ? 0.0 : std::clamp(value.toDouble(), 0.0, double(kStars));
    // A 100 by 20 rect gives min(16, 96 / 5 = 19) = 16 pixels per star. The floor of 6 keeps a
    // tiny cell from yielding a zero or negative size.
    const int size = std::max(6, std::min(rect.height() - 4, (rect.width() - 4) / kStars));
    const double outer = size / 2.0, inner = outer * 0.45;
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        // Ten points, 36 degrees apart, start at the top and alternate between outer and inner
        // radius. The sine is subtracted because painter y grows downwards.
        const double angle = M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 ? inner : outer;
        star << QPointF(outer + r * std::cos(angle), outer - r * std::sin(angle));
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const int top = rect.center().y() - size / 2;
    for (int i = 0; i < kStars; ++i) {
        const QPolygonF placed = star.translated(rect.left() + 2 + i * size, top);
        painter->setPen(QPen(outline, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPolygon(placed);
        // The share of this star to fill: a value of 3.5 gives 1, 1, 1, 0.5 and 0.
        const double fill = std::clamp(stars - i, 0.0, 1.0);
        if (fill > 0) {
            painter->save();
            // The whole star is drawn again, but the clip lets only its left part through; the
            // inner save and restore keep the clip off the next star.
            painter->setClipRect(QRectF(placed.boundingRect().left(), top, size * fill, size));
            painter->setPen(Qt::NoPen);
            painter->setBrush(starFill);
            painter->drawPolygon(placed);
            painter->restore();
        }
    }
    painter->restore();
}

bool GridView::paintCellText(QPainter *painter, const QRect &rect, int alignment,
                             const QString &text, const QColor &color) const
{
    const QFontMetrics fm = painter->fontMetrics();
    // Matches are sought in the elided text, so a word in the cut part gets no marker.
    const QString shown = fm.elidedText(text, Qt::ElideRight, rect.width());
    painter->setPen(color);
    painter->drawText(rect, alignment, shown);
    const QStringList &words = m_controller->findWords();
    if (words.isEmpty() || shown.isEmpty())
        return shown != text;
    // The find panel's words: a marker behind each match, the match drawn again on it.
    const int width = fm.horizontalAdvance(shown);
    // The marker positions must repeat what drawText() does with the alignment. QRect::right() is
    // one less than the true edge, hence the + 1: left 10, width 100 and a text of 40 give x = 70.
    int x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() + 1 - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.left() + (rect.width() - width) / 2;
    const int textTop = rect.top() + (rect.height() - fm.height()) / 2;
    const GridColors &c = colors();
    for (const QString &word : words) {
        // The search goes on behind each match, so matches do not overlap: "aa" is marked once in
        // "aaa".
        for (qsizetype at = shown.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = shown.indexOf(word, at + word.size(), Qt::CaseInsensitive)) {
            const int left = x + fm.horizontalAdvance(shown.left(at));
            const int w = fm.horizontalAdvance(shown.mid(at, word.size()));
            const QRect mark(left, textTop, w, fm.height());
            painter->fillRect(mark.intersected(rect), c.findHighlight);
            painter->save();
            painter->setClipRect(mark.intersected(rect));
            painter->setPen(c.findHighlightText);
            // The full text is drawn through the clip, which keeps the glyphs exactly where the
            // first pass put them.
            painter->drawText(rect, alignment, shown);
            painter->restore();
        }
    }
    return shown != text;
}

QString GridView::recordsMimeType()
{
    return QStringLiteral("application/x-zrv-grid-records");
}

QMimeData *GridView::selectedRecordsMimeData() const
{
    QVariantList keys;
    GridRowSource *source = m_controller->source();
    // Without a source or a known key field this is -1, and the drag carries the view name with an
    // empty key list.
    const int keyField = source ? source->fieldIndex(m_controller->keyField()) : -1;
    if (keyField >= 0) {
        const QSet<int> &selected = m_controller->selectedRecords();
        // Walking the records instead of the selected set gives view order, which a QSet does not
        // keep.
        m_controller->forEachRecord([&](int record) {
            if (selected.contains(record))
                keys << source->value(record, keyField);
        });
        if (keys.isEmpty() && m_controller->focusedRecord() >= 0)
            keys << source->value(m_controller->focusedRecord(), keyField);
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << viewName() << keys;
    auto *mime = new QMimeData;
    mime->setData(recordsMimeType(), bytes);
    return mime;
}

bool GridView::readRecordsMimeData(const QMimeData *mime, QString &viewName, QVariantList &keys)
{
    if (!mime || !mime->hasFormat(recordsMimeType()))
        return false;
    QDataStream stream(mime->data(recordsMimeType()));
    // Must read in the order selectedRecordsMimeData() writes. The status is tested only after
    // both reads, so the outputs count only when this returns true.
    stream >> viewName >> keys;
    return stream.status() == QDataStream::Ok;
}

void GridView::startRecordsDrag(QWidget *source)
{
    auto *drag = new QDrag(source);
    drag->setMimeData(selectedRecordsMimeData());
    // Blocks until the drop or cancel. The drag owns the mime data, and Qt deletes the drag
    // itself.
    drag->exec(Qt::CopyAction);
}

void GridView::setEmptyText(const QString &text)
{
    if (m_emptyText == text)
        return;
    m_emptyText = text;
    update();
    // findChildren() goes down all levels, so nested widgets that paint the text through
    // paintEmptyText() are refreshed too.
    for (QWidget *child : findChildren<QWidget *>())
        child->update();
}

void GridView::paintEmptyText(QPainter *painter, const QRect &area) const
{
    if (m_emptyText.isEmpty() || m_controller->rowCount() > 0)
        return;
    painter->save();
    painter->setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter->drawText(area.adjusted(8, 8, -8, -8),
                      Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_emptyText);
    painter->restore();
}
