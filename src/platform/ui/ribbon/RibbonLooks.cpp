/*
 * Paints a ribbon's widgets in the colours of one scheme, as a style laid over Fusion. adopt()
 * stores a widget's part in a dynamic property and sets this style on it; Qt's later calls to
 * polish, measure and draw look the part up with partOf() and are handled here or passed on to
 * QProxyStyle. Measuring and painting go together: the room that sizeFromContents() and
 * pixelMetric() add is taken off again by drawToolButton() and drawControl(), so both sides must
 * change together. Painting reads FScheme directly, but caption colours are copied into palettes,
 * which setScheme() has to refresh.
 */
#include "platform/ui/ribbon/RibbonLooks.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>

namespace {

// The part is kept on the widget itself as an int, so one style object can serve all the widgets
// of a ribbon without a list of them.
constexpr char kPartProperty[] = "zrvRibbonPart";

// The box of the ribbon's buttons: a border of 1 and a padding, and the room Qt's tool
// buttons keep around their contents.
constexpr int kContentsRoom = 3;
constexpr int kMenuButtonWidth = 12;   // the arrow part of a split button
// In a button with columns 0 to 59, subControlRect() starts the arrow part at 59 - 14 = 45. The
// caption's right margin of 14 plus the border of 1 ends the caption at column 44, just before it.
constexpr int kMenuButtonPadding = 14; // what a split button keeps at its right

// A tool button's padding (left, top, right, bottom) inside its border of 1.
QMargins paddingOf(RibbonLooks::Part part, bool split)
{
    // Only a group button reserves its arrow part here. The other parts keep the same padding
    // whether split or not, and drawToolButton() cuts their caption off at the arrow part instead.
    switch (part) {
    case RibbonLooks::Part::GroupButton:
        return {3, 1, split ? kMenuButtonPadding : 3, 1};
    case RibbonLooks::Part::TabRowButton:
        return {2, 2, 2, 2};
    case RibbonLooks::Part::AppButton:
        return {14, 3, 14, 3};
    default:
        return {};
    }
}

// A tab's outline: up the left side, over the top with its corners rounded by `round`,
// down the right side, open at the bottom where the tab meets its page.
QPainterPath tabOutline(const QRectF &r, qreal round)
{
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top() + round);
    // With a `round` of 0 both curves shrink to the corner point, so flat schemes get square tabs
    // from the same path. Filling closes the path by itself; stroking leaves the bottom without a
    // line.
    path.quadTo(r.left(), r.top(), r.left() + round, r.top());
    path.lineTo(r.right() - round, r.top());
    path.quadTo(r.right(), r.top(), r.right(), r.top() + round);
    path.lineTo(r.right(), r.bottom());
    return path;
}

// The parts whose tool buttons drawToolButton() paints whole. TabScroll is one of them for
// painting, yet sizeFromContents() leaves its size to the base style.
bool ownButton(RibbonLooks::Part part)
{
    return part == RibbonLooks::Part::GroupButton || part == RibbonLooks::Part::TabRowButton ||
           part == RibbonLooks::Part::AppButton || part == RibbonLooks::Part::TabScroll;
}

} // namespace

RibbonLooks::RibbonLooks(QObject *parent)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    // QWidget::setStyle() does not take ownership of a style, so the parent is what deletes this
    // one. It has to outlive the widgets that were adopted. The Fusion style made above belongs to
    // QProxyStyle.
    setParent(parent);
    setObjectName(QStringLiteral("ZrvRibbonLooks"));
}

RibbonLooks *RibbonLooks::of(const QWidget *widget)
{
    // A style set on a widget does not pass to its children, so a child that was never adopted
    // gives null here even when it sits inside a ribbon.
    return widget ? qobject_cast<RibbonLooks *>(widget->style()) : nullptr;
}

void RibbonLooks::adoptLike(const QWidget *source, QWidget *widget, Part part)
{
    if (RibbonLooks *looks = of(source))
        looks->adopt(widget, part);
}

RibbonLooks::Part RibbonLooks::partOf(const QWidget *widget)
{
    // A null widget and one without the property both read as 0, which is Part::Ribbon. Reordering
    // the enum would change the part they count as.
    return Part(widget ? widget->property(kPartProperty).toInt() : 0);
}

void RibbonLooks::adopt(QWidget *widget, Part part)
{
    if (!widget)
        return;
    widget->setProperty(kPartProperty, int(part));
    switch (part) {
    case Part::Ribbon:
    case Part::TabRow:
    case Part::Pages:
    case Part::Page:
        // Makes Qt paint the widget's background through PE_Widget, which is where drawPrimitive()
        // fills it. Without the attribute a plain QWidget subclass would not ask the style.
        widget->setAttribute(Qt::WA_StyledBackground);
        break;
    case Part::Group:
        // The line at the right is the group's frame.
        widget->setAttribute(Qt::WA_StyledBackground);
        widget->setContentsMargins(0, 0, 1, 0);
        break;
    case Part::GroupPopup:
        widget->setAttribute(Qt::WA_StyledBackground);
        // Keeps a layout's children off the frame of 1 that drawPrimitive() draws around the edge.
        widget->setContentsMargins(1, 1, 1, 1);
        break;
    case Part::Separator:
        // A plain line is drawn in the palette's WindowText, which colour() sets to the scheme's
        // border colour. A sunken or raised one would use the palette's light and dark shades
        // instead.
        if (auto *frame = qobject_cast<QFrame *>(widget))
            frame->setFrameShadow(QFrame::Plain);
        break;
    default:
        break;
    }
    // Comes after the property is set: on a widget already polished, setStyle() calls polish() at
    // once, and that reads the part to choose the colours. Other widgets are polished later,
    // before they are first shown.
    widget->setStyle(this);
}

void RibbonLooks::adoptButtons(QWidget *widget, Part part)
{
    if (!widget)
        return;
    if (qobject_cast<QToolButton *>(widget))
        adopt(widget, part);
    // Finds buttons at any depth, but only those that exist now; a button added later has to be
    // adopted by its own call.
    for (QToolButton *button : widget->findChildren<QToolButton *>())
        adopt(button, part);
}

void RibbonLooks::setScheme(const RibbonColorScheme &scheme, QWidget *ribbon)
{
    FScheme = scheme;
    if (!ribbon)
        return;
    // Widgets not polished yet take their colours when they are.
    QList<QWidget *> widgets = ribbon->findChildren<QWidget *>();
    // findChildren() does not return the widget it is called on, so the ribbon is added by hand.
    // The test on style() below leaves out children that were not adopted or that carry another
    // style.
    widgets.prepend(ribbon);
    for (QWidget *w : std::as_const(widgets))
        if (w->style() == this && w->testAttribute(Qt::WA_WState_Polished)) {
            // Palettes hold copies of the old colours and must be rewritten. The update() is for
            // what is painted straight from FScheme and for parts whose palette colour() leaves
            // alone.
            colour(w);
            w->update();
        }
}

QColor RibbonLooks::buttonText(const QWidget *button) const
{
    switch (partOf(button)) {
    case Part::TabRowButton:
    case Part::TabScroll:
        return FScheme.tabAreaText;
    case Part::AppButton:
        return FScheme.appButtonText;
    default:
        return FScheme.backgroundText;
    }
}

void RibbonLooks::colour(QWidget *widget) const
{
    const Part part = partOf(widget);
    QPalette p = widget->palette();
    switch (part) {
    case Part::GroupCaption:
        p.setColor(QPalette::WindowText, FScheme.groupCaptionText);
        break;
    case Part::ItemCaption:
        p.setColor(QPalette::WindowText, FScheme.backgroundText);
        break;
    case Part::Separator:
        p.setColor(QPalette::WindowText, FScheme.border);
        break;
    case Part::GroupButton:
    case Part::TabRowButton:
    case Part::TabScroll:
    case Part::AppButton:
        p.setColor(QPalette::ButtonText, buttonText(widget));
        p.setColor(QPalette::WindowText, buttonText(widget));
        // These two follow the calls above because setColor() without a group writes all groups,
        // the disabled one included. In the opposite order the disabled grey would be lost.
        if (part == Part::GroupButton) {
            p.setColor(QPalette::Disabled, QPalette::ButtonText, FScheme.disabledText);
            p.setColor(QPalette::Disabled, QPalette::WindowText, FScheme.disabledText);
        }
        break;
    default:
        // Returns without calling setPalette(), so the remaining parts keep the palette they have
        // or inherit.
        return;
    }
    widget->setPalette(p);
}

void RibbonLooks::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // Hover makes Qt repaint the tab bar when the mouse enters, leaves or moves over it; without
    // it the hot tab in drawControl() could appear late or stay behind.
    if (partOf(widget) == Part::Tabs)
        widget->setAttribute(Qt::WA_Hover);
    // After the base style's polish, so the scheme's colours have the last word. This is also how
    // a widget adopted before its first show gets its colours.
    colour(widget);
}

int RibbonLooks::radius() const
{
    // Besides rounding corners, pageBrush() takes 0 as the sign of a flat scheme, so giving a flat
    // style rounded corners here would also give its pages a gradient.
    return FScheme.style == RibbonStyle::rs2007 || FScheme.style == RibbonStyle::rs2010 ? 3 : 0;
}

QBrush RibbonLooks::pageBrush(const QRect &rect) const
{
    if (radius() == 0)
        return FScheme.background;
    // Runs over the height of the given rectangle, from 6 % lighter at the top to 6 % darker at
    // the bottom: a background of 108 per channel goes from about 114 to about 102.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, FScheme.background.lighter(106));
    gradient.setColorAt(1, FScheme.background.darker(106));
    return gradient;
}

void RibbonLooks::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                                QPainter *painter, const QWidget *widget) const
{
    // PE_Widget is the background of the parts that adopt() marked as styled; other primitives,
    // such as arrows, stay Fusion's.
    if (element != PE_Widget || !option) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QRect r = option->rect;
    switch (partOf(widget)) {
    case Part::Ribbon:
    case Part::TabRow:
        painter->fillRect(r, FScheme.tabArea);
        break;
    case Part::Pages:
        painter->fillRect(r, pageBrush(r));
        break;
    case Part::Page:
        painter->fillRect(r, pageBrush(r));
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), FScheme.border);
        break;
    case Part::Group:
        // Only the line is painted, in the column that adopt() kept free at the right; the page's
        // background shows through the rest.
        painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), FScheme.border);
        break;
    case Part::GroupPopup:
        painter->fillRect(r, pageBrush(r));
        painter->setPen(FScheme.border);
        painter->setBrush(Qt::NoBrush);
        // A pen of 1 draws a rectangle one pixel wider and higher than its size, so 1 is taken off
        // to keep the right and bottom lines inside the widget.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        break;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        break;
    }
}

void RibbonLooks::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                              const QWidget *widget) const
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    // The base style splits a tab into its shape and its label and asks for each in turn, so both
    // elements arrive here separately, with the shape first.
    if (!tab || partOf(widget) != Part::Tabs ||
        (element != CE_TabBarTabShape && element != CE_TabBarTabLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool selected = tab->state & State_Selected;
    const bool hot = (tab->state & State_MouseOver) && (tab->state & State_Enabled);
    const QRect r = tab->rect;
    if (element == CE_TabBarTabShape) {
        // A tab at rest paints nothing and lets the tab strip's colour through.
        if (!selected && !hot)
            return;
        const int round = radius();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, round > 0);
        painter->fillPath(tabOutline(QRectF(r), round),
                          selected ? FScheme.background : FScheme.tabHover);
        if (selected) {
            // The border along the pixels' centres, left, top and right.
            painter->setPen(FScheme.border);
            // Half a pixel in from the edges, so an antialiased line fills one pixel row or column
            // instead of smearing over two. The bottom goes 1 past the tab so that the side lines
            // reach its edge.
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tabOutline(QRectF(r).adjusted(0.5, 0.5, -0.5, 1), round));
        }
        painter->restore();
        return;
    }
    // The hover colour is not the one tabAreaText was checked against, so a hot tab tests the
    // contrast again. A selected tab has the page's background and takes the page's text.
    const QColor text = selected ? FScheme.backgroundText
                        : hot    ? readableTextOn(FScheme.tabHover, FScheme.tabAreaText)
                                 : FScheme.tabAreaText;
    QPalette palette = tab->palette;
    palette.setColor(QPalette::WindowText, text);
    // The padding (12 at the sides, 4 above and below) inside a border of 1 at the top.
    proxy()->drawItemText(painter, r.adjusted(13, 5, -13, -4),
                          Qt::AlignCenter | Qt::TextShowMnemonic, palette,
                          tab->state & State_Enabled, tab->text, QPalette::WindowText);
}

void RibbonLooks::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                     QPainter *painter, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
    if (control == CC_ToolButton && button && ownButton(partOf(widget))) {
        drawToolButton(button, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void RibbonLooks::drawToolButton(const QStyleOptionToolButton *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const Part part = partOf(widget);
    const QRect r = option->rect;
    const bool enabled = option->state & State_Enabled;
    const bool hot = enabled && (option->state & State_MouseOver);
    const bool down = option->state & (State_Sunken | State_On);
    const bool focus = option->state & State_HasFocus;
    const bool split = option->features & QStyleOptionToolButton::MenuButtonPopup;
    // A default QColor is invalid, and an invalid fill or frame is skipped below. Buttons at rest
    // in a group or the tab row therefore show what lies behind them.
    QColor fill, frame, text = buttonText(widget);
    int frameWidth = 1;
    switch (part) {
    case Part::GroupButton:
        if (hot) {
            fill = FScheme.highlight;
            text = FScheme.highlightText;
        }
        // The checks run from weak to strong: pressed replaces hot, disabled replaces the text of
        // both, and the focus frame replaces the border of a pressed button.
        if (down) {
            fill = FScheme.pressed;
            frame = FScheme.border;
            text = FScheme.pressedText;
        }
        if (!enabled)
            text = FScheme.disabledText;
        if (focus) {
            frame = FScheme.focusFrame;
            frameWidth = 2;
        }
        break;
    case Part::TabRowButton:
        if (hot)
            fill = FScheme.tabHover;
        if (focus)
            frame = markOn(FScheme.tabArea, FScheme.accentColor(), FScheme.tabAreaText);
        break;
    case Part::AppButton:
        fill = FScheme.appButton;
        frame = focus ? FScheme.appButtonText : FScheme.appButton;
        break;
    case Part::TabScroll:
        fill = FScheme.tabArea;
        break;
    default:
        break;
    }

    const int round = part == Part::GroupButton || part == Part::AppButton ? radius() : 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, round > 0);
    if (fill.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(r), round, round);
        painter->fillPath(path, fill);
    }
    if (frame.isValid()) {
        // A pen is centred on its path, so half its width is taken off on each side: 0.5 for a
        // border of 1, 1 for a focus frame of 2. The whole stroke then stays inside the button.
        const qreal inset = frameWidth / 2.0;
        painter->setPen(QPen(frame, frameWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r).adjusted(inset, inset, -inset, -inset), round, round);
    }
    painter->restore();

    // Written to all three groups, so the caption and arrow get the colour chosen above whichever
    // group the base style reads.
    QPalette palette = option->palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
            palette.setColor(group, role, text);

    if (part == Part::TabScroll) {
        QStyleOption arrow = *option;
        arrow.palette = palette;
        arrow.rect = r.adjusted(2, 2, -2, -2);
        const PrimitiveElement pe = option->arrowType == Qt::LeftArrow    ? PE_IndicatorArrowLeft
                                    : option->arrowType == Qt::RightArrow ? PE_IndicatorArrowRight
                                    : option->arrowType == Qt::UpArrow    ? PE_IndicatorArrowUp
                                                                          : PE_IndicatorArrowDown;
        proxy()->drawPrimitive(pe, &arrow, painter, widget);
        return;
    }

    // The caption left of a split button's arrow part.
    const QRect menu =
        split ? proxy()->subControlRect(CC_ToolButton, option, SC_ToolButtonMenu, widget) : QRect();
    QStyleOptionToolButton label = *option;
    label.palette = palette;
    label.rect = r.marginsRemoved(paddingOf(part, split) + QMargins(1, 1, 1, 1));
    // Changes nothing for a group button, whose padding already ends there. It matters for the
    // other parts, whose arrow part comes from the base style's subControlRect().
    if (split)
        label.rect.setRight(std::min(label.rect.right(), menu.left() - 1));
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);

    // The drop-down arrow: in its own part of a split button, else beside the caption.
    if (split || (option->features & QStyleOptionToolButton::HasMenu)) {
        QStyleOption arrow = *option;
        arrow.palette = palette;
        const QRect area = split ? menu : QRect(r.right() - 1 - 8, r.top(), 8, r.height());
        arrow.rect = QRect(0, 0, 7, 7);
        arrow.rect.moveCenter(area.center());
        // The arrow is drawn as not pressed, in step with the caption, which pixelMetric() keeps
        // from shifting.
        arrow.state &= ~State_Sunken;
        proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
    }
}

QSize RibbonLooks::sizeFromContents(ContentsType type, const QStyleOption *option,
                                    const QSize &size, const QWidget *widget) const
{
    const Part part = partOf(widget);
    if (type == CT_ToolButton && part != Part::TabScroll && ownButton(part)) {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        const bool split = button && (button->features & QStyleOptionToolButton::MenuButtonPopup);
        // The margins drawToolButton() removes, plus kContentsRoom. For a group button with
        // contents of 40 x 16 that is 40 + 3 + 4 + 4 = 51 by 16 + 3 + 2 + 2 = 23; a split one has
        // 15 at the right and becomes 62 wide.
        const QMargins box = paddingOf(part, split) + QMargins(1, 1, 1, 1);
        return size + QSize(kContentsRoom + box.left() + box.right(),
                            kContentsRoom + box.top() + box.bottom());
    }
    // The tab metrics in pixelMetric() are already part of this size, so adding the base style's
    // own room would count the padding twice.
    if (type == CT_TabBarTab && part == Part::Tabs)
        return size;
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int RibbonLooks::pixelMetric(PixelMetric metric, const QStyleOption *option,
                             const QWidget *widget) const
{
    const Part part = partOf(widget);
    if (ownButton(part)) {
        switch (metric) {
        // QToolButton adds this metric to a split button's width by itself. The arrow part is
        // already in paddingOf(), so anything but 0 would reserve it twice.
        case PM_MenuButtonIndicator:
            // A split button in a group keeps its arrow in its padding.
            if (part == Part::GroupButton)
                return 0;
            break;
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
            return 0;
        default:
            break;
        }
    }
    if (part == Part::Tabs) {
        switch (metric) {
        // 26 across and 9 down match what drawControl() takes off around the text, 13 + 13 and 5 +
        // 4. A tab 76 wide leaves 50 for its text.
        case PM_TabBarTabHSpace:
            return 2 * 12 + 2; // the padding at the sides and the border
        case PM_TabBarTabVSpace:
            return 2 * 4 + 1; // the padding above and below and the border at the top
        case PM_TabBarTabShiftHorizontal:
        case PM_TabBarTabShiftVertical:
        case PM_TabBarTabOverlap:
        case PM_TabBarBaseOverlap:
            return 0;
        default:
            break;
        }
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect RibbonLooks::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                                  SubControl sub, const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
    if (control == CC_ToolButton && button && partOf(widget) == Part::GroupButton &&
        (button->features & QStyleOptionToolButton::MenuButtonPopup)) {
        // Used for both painting and mouse hits, so the arrow drawn and the area that opens the
        // menu stay the same. For columns 0 to 59 the menu covers 45 to 56 and the main part 0 to
        // 44.
        const QRect r = option->rect;
        // The arrow part at the right, inside the border and the caption's padding.
        const QRect menu(r.right() - kMenuButtonPadding, r.top() + 1, kMenuButtonWidth,
                         r.height() - 2);
        if (sub == SC_ToolButtonMenu)
            return menu;
        if (sub == SC_ToolButton)
            return QRect(r.left(), r.top(), menu.left() - r.left(), r.height());
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}
