/*
 * Builds an Office-style ribbon: a tab row over pages of button groups, an application menu and
 * screen tips. The tab bar leads, as its current index selects the page; pages, tabs and the tab
 * list are filled together so one index fits all three. Each page measures its groups when resized
 * or laid out and collapses them from the right into drop-down buttons until the row fits. Events
 * of group and tab-row buttons end in the ribbon's handleButtonEvent, which shows tips and moves
 * focus. Colours come from one scheme, which applyLooks pushes into every part; beginUpdate and
 * endUpdate merge several changes into one pass.
 */
#include "platform/ui/ribbon/Ribbon.h"

#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/RibbonLooks.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The dynamic property that ties an action to its screen tip: assign writes it and tipOf reads it,
// so both must use this one name.
constexpr char kTipProperty[] = "zrvScreenTip";
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
// Small items stacked in one column before smallColumn starts the next.
constexpr int kSmallRows = 3;

constexpr int kMenuIcon = 32;
// The wrap width of a row's description. sizeHint measures with it and paintEvent draws with it,
// so a change in only one place would cut or misplace the text.
constexpr int kMenuDescriptionWidth = 260;
// Large captions longer than this break into two lines at the space nearest the middle.
constexpr int kLargeCaptionChars = 12;

// The caption a ribbon button shows: the action's text with its "&" mnemonic (a tool
// button shows the action's icon text, which drops it), large ones on up to two lines.
QString buttonCaption(const QAction *action, bool large)
{
    // The length test leaves out "&", so a mnemonic alone cannot push a caption over the limit.
    QString text = action->text();
    if (!large || QString(text).remove(QLatin1Char('&')).size() <= kLargeCaptionChars)
        return text;
    // Finds the space nearest the middle; on a tie the earlier one stays, because the comparison
    // is strict. "Export to File" has 14 characters and its middle is 7: the space at 6 is 1 away,
    // the one at 9 is 2 away, so it becomes "Export" over "to File".
    int best = -1;
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ') &&
            (best < 0 || std::abs(i - text.size() / 2) < std::abs(best - text.size() / 2)))
            best = i;
    // Without a space best stays -1 and the caption keeps one line; a space at index 0 is not
    // broken either, as it would leave an empty first line.
    if (best > 0)
        text[best] = QLatin1Char('\n');
    return text;
}

// Call this after setDefaultAction, which puts the action's icon text on the button and would
// overwrite the caption set here. The button is the context of the connection, so the connection
// ends with the button.
void showCaptionOf(QToolButton *button, QAction *action, bool large)
{
    button->setText(buttonCaption(action, large));
    // The action's own changes come first (they reset the text); the caption follows.
    QObject::connect(action, &QAction::changed, button, [button, action, large] {
        const QString caption = buttonCaption(action, large);
        if (button->text() != caption)
            button->setText(caption);
    });
}

// The mnemonic letter of a caption ("E&xit" gives "x"), lower case; empty without one.
QString mnemonicOf(const QString &text)
{
    // Stops one short of the end, so a trailing "&" with no letter after it counts as no mnemonic.
    for (int i = 0; i + 1 < text.size(); ++i)
        if (text.at(i) == QLatin1Char('&')) {
            // "&&" stands for a plain ampersand, so both characters are skipped: "A && &B" passes
            // over the pair and gives "b".
            if (text.at(i + 1) == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return text.at(i + 1).toLower();
        }
    return {};
}

// The large button a collapsed group shows: icon, caption and a drop-down arrow below.
class CollapsedGroupButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

    // The 8 extra pixels at the bottom are the room in which paintEvent draws the arrow.
    QSize sizeHint() const override
    {
        const QSize hint = QToolButton::sizeHint();
        return {hint.width(), hint.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class paints first, since its background would otherwise cover the arrow.
        QToolButton::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The arrow points down with its tip 4 pixels above the bottom edge. It is 8 wide and 4
        // high, so it lies between height - 8 and height - 4, inside the strip that sizeHint adds.
        const QPointF tip(width() / 2.0, height() - 4.0);
        QPainterPath arrow;
        arrow.moveTo(tip.x() - 4, tip.y() - 4);
        arrow.lineTo(tip.x() + 4, tip.y() - 4);
        arrow.lineTo(tip);
        arrow.closeSubpath();
        p.fillPath(arrow, palette().color(foregroundRole()));
    }
};

// Takes the font by value, so the caller's font stays as it was.
QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QLabel *boldLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(boldOf(label->font()));
    return label;
}

} // namespace

// --- screen tips ---------------------------------------------------------------

RibbonScreenTip *ScreenTipRepository::addTip(const QString &name, const QString &header,
                                             const QString &text)
{
    // The repository becomes the tip's parent: it owns the tip, and footerOf later finds the
    // footer through that parent.
    auto *tip = new RibbonScreenTip(this);
    tip->setObjectName(name);
    tip->header = header;
    tip->text = text;
    FTips.append(tip);
    return tip;
}

RibbonScreenTip *ScreenTipRepository::tip(const QString &name) const
{
    // With duplicate names the tip added first wins; an unknown name gives null.
    for (RibbonScreenTip *t : FTips)
        if (t->objectName() == name)
            return t;
    return nullptr;
}

// The action keeps a bare pointer and does not own the tip, so the tip has to live as long as it
// can be looked up through the action. Assigning null takes the tip away again.
void ScreenTipRepository::assign(QAction *action, RibbonScreenTip *tip)
{
    // Stored as QObject * because tipOf reads that very type back from the variant before it casts
    // down.
    action->setProperty(kTipProperty, QVariant::fromValue<QObject *>(tip));
}

// Gives null for a null action, which is what a collapsed group's button passes since it has no
// default action, and for an action without an assigned tip.
RibbonScreenTip *ScreenTipRepository::tipOf(const QAction *action)
{
    if (!action)
        return nullptr;
    return qobject_cast<RibbonScreenTip *>(action->property(kTipProperty).value<QObject *>());
}

QString ScreenTipRepository::footerOf(const RibbonScreenTip *tip)
{
    // The footer is read when the tip is shown and is not stored in the tip, so a changed
    // standardFooter appears in the next tip shown. A tip whose parent is not a repository has no
    // footer.
    const auto *repo = tip ? qobject_cast<const ScreenTipRepository *>(tip->parent()) : nullptr;
    return repo ? repo->standardFooter : QString();
}

ScreenTipPopup::ScreenTipPopup(QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::WindowStaysOnTopHint)
{
    // Not a Qt tool tip: those take the tool-tip palette and ignore the ribbon's colours.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("ribbonScreenTip"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    FHeader = boldLabel(this);
    FText = new QLabel(this);
    FText->setWordWrap(true);
    FText->setContentsMargins(10, 2, 0, 4);
    FText->setMaximumWidth(300);
    FFooterLine = new QFrame(this);
    FFooterLine->setFrameShape(QFrame::HLine);
    FFooter = boldLabel(this);
    layout->addWidget(FHeader);
    layout->addWidget(FText);
    layout->addWidget(FFooterLine);
    layout->addWidget(FFooter);
}

// The one popup is reused for every tip: it is refilled, resized and moved each time. A null tip
// changes nothing and leaves a popup that is already showing in place.
void ScreenTipPopup::showTip(const RibbonScreenTip *tip, const QPoint &globalPos)
{
    if (!tip)
        return;
    FHeader->setText(tip->header);
    // Empty parts are hidden, not just blank, so the layout gives them no space; this has to
    // happen before adjustSize measures the popup.
    FHeader->setVisible(!tip->header.isEmpty());
    FText->setText(tip->text);
    FText->setVisible(!tip->text.isEmpty());
    const QString footer = ScreenTipRepository::footerOf(tip);
    FFooter->setText(footer);
    FFooter->setVisible(!footer.isEmpty());
    FFooterLine->setVisible(!footer.isEmpty());
    adjustSize();
    move(globalPos);
    show();
    raise();
}

// Background and border are kept for paintEvent, while the text colour goes straight into the
// labels' palettes.
void ScreenTipPopup::setColors(const QColor &background, const QColor &text, const QColor &border)
{
    FBackground = background;
    FBorder = border;
    // Per label, so that the tool-tip palette does not take over.
    for (QLabel *label : {FHeader, FText, FFooter}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, text);
        label->setPalette(p);
    }
    update();
}

void ScreenTipPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), FBackground);
    p.setPen(FBorder);
    // A one-pixel outline drawn on rect() itself would fall one pixel outside at the right and
    // bottom, hence the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString ScreenTipPopup::headerText() const
{
    return FHeader->text();
}

QString ScreenTipPopup::bodyText() const
{
    return FText->text();
}

// --- groups and tabs ---------------------------------------------------------------

RibbonGroup::RibbonGroup(RibbonBar *bar, const QString &caption, QWidget *parent)
    : QFrame(parent), FBar(bar)
{
    // The outer column holds two alternatives, the body with the items and the collapsed button,
    // and setCollapsed shows one of them at a time. A new group starts expanded.
    setObjectName(QStringLiteral("ribbonGroup"));
    FOuter = flushColumn(this);
    FOuter->setSpacing(0);

    FBody = new QWidget(this);
    FBody->setObjectName(QStringLiteral("ribbonGroupBody"));
    auto *body = new QVBoxLayout(FBody);
    body->setContentsMargins(4, 3, 4, 1);
    body->setSpacing(1);
    FContent = new QHBoxLayout;
    FContent->setSpacing(2);
    FContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    body->addLayout(FContent, 1);
    FCaption = new QLabel(caption, FBody);
    FCaption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    FCaption->setAlignment(Qt::AlignCenter);
    // The caption row: the caption, and at its right end the group's caption button.
    FCaptionRow = new QHBoxLayout;
    FCaptionRow->setContentsMargins(0, 0, 0, 0);
    FCaptionRow->setSpacing(0);
    FCaptionRow->addWidget(FCaption, 1);
    body->addLayout(FCaptionRow);
    FOuter->addWidget(FBody);

    FCollapsedButton = new CollapsedGroupButton(this);
    FCollapsedButton->setObjectName(QStringLiteral("ribbonCollapsedGroup"));
    FCollapsedButton->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    FCollapsedButton->setIconSize(QSize(kLargeIcon, kLargeIcon));
    FCollapsedButton->setAutoRaise(true);
    FCollapsedButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    FCollapsedButton->setText(caption);
    FCollapsedButton->hide();
    // The filter passes the button's tips and arrow keys to the ribbon, just as for the ordinary
    // buttons of the group.
    FCollapsedButton->installEventFilter(this);
    FOuter->addWidget(FCollapsedButton);
    connect(FCollapsedButton, &QToolButton::clicked, this, &RibbonGroup::showPopup);

    // Qt::Popup makes this a window of its own although the group is its parent; the group still
    // owns it. It stays empty until showPopup first moves the body in.
    FPopup = new QFrame(this, Qt::Popup);
    FPopup->setObjectName(QStringLiteral("ribbonGroupPopup"));
    auto *popupLayout = new QVBoxLayout(FPopup);
    popupLayout->setContentsMargins(1, 1, 1, 1);

    // A group made on a ribbon's page takes the ribbon's looks.
    if (RibbonLooks *looks = RibbonLooks::of(parent)) {
        looks->adopt(this, RibbonLooks::Part::Group);
        looks->adopt(FCaption, RibbonLooks::Part::GroupCaption);
        looks->adopt(FCollapsedButton, RibbonLooks::Part::GroupButton);
        looks->adopt(FPopup, RibbonLooks::Part::GroupPopup);
    }
}

// The button is made on the first call and reused after that, so a second call only swaps the
// action. It is not put into FButtons, so the arrow keys, the collapsed icon and Ribbon::buttonFor
// pass it by.
QToolButton *RibbonGroup::setCaptionButton(QAction *action)
{
    if (!FCaptionButton) {
        FCaptionButton = new QToolButton(FBody);
        FCaptionButton->setObjectName(QStringLiteral("ribbonGroupCaptionButton"));
        RibbonLooks::adoptLike(this, FCaptionButton, RibbonLooks::Part::GroupButton);
        FCaptionButton->setAutoRaise(true);
        FCaptionButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The button is as high as the caption text so that it does not make the caption row
        // taller. A caption 16 pixels high gives a 16 by 16 button with a 12 by 12 icon.
        const int side = FCaption->sizeHint().height();
        FCaptionButton->setFixedSize(side, side);
        FCaptionButton->setIconSize(QSize(side - 4, side - 4));
        FCaptionRow->addWidget(FCaptionButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    FCaptionButton->setDefaultAction(action);
    FCaptionButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return FCaptionButton;
}

QString RibbonGroup::caption() const
{
    return FCaption->text();
}

// The caption is shown in two places, under the expanded body and on the collapsed button, and
// both must change together.
void RibbonGroup::setCaption(const QString &caption)
{
    FCaption->setText(caption);
    FCollapsedButton->setText(caption);
}

// Makes and registers a button but does not place it: addLargeButton and addSmallButton put it
// into the layout. Creation order in FButtons is the order of the arrow keys and of the search for
// a collapsed icon.
QToolButton *RibbonGroup::makeButton(QAction *action, bool large)
{
    auto *button = new QToolButton(FBody);
    RibbonLooks::adoptLike(this, button, RibbonLooks::Part::GroupButton);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::TabFocus);
    button->setProperty("ribbonLarge", large);
    showCaptionOf(button, action, large);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        // Never narrower than the caption: a narrow ribbon collapses groups instead.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
        button->setMinimumWidth(48);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(kSmallIcon, kSmallIcon));
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    FButtons.append(button);
    button->installEventFilter(this);
    // A command run from the drop-down of a collapsed group closes it, as a menu does.
    connect(button, &QToolButton::clicked, FPopup, &QWidget::hide);
    // An action may get or change its icon after its button was made, so the collapsed button's
    // icon is worked out again on each change.
    connect(action, &QAction::changed, this, &RibbonGroup::updateCollapsedIcon);
    updateCollapsedIcon();
    return button;
}

// Hands out the next free place for a small item and counts it as used, so call it once for each
// item that is really added. Four small items in a row give a column of three and a new column
// with one.
QVBoxLayout *RibbonGroup::smallColumn()
{
    if (!FSmallColumn || FSmallCount >= kSmallRows) {
        FSmallColumn = new QVBoxLayout;
        FSmallColumn->setSpacing(0);
        FSmallColumn->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        FContent->addLayout(FSmallColumn);
        FSmallCount = 0;
    }
    ++FSmallCount;
    return FSmallColumn;
}

QToolButton *RibbonGroup::addLargeButton(QAction *action)
{
    // Ends the current small column. Otherwise a small item added later would go into the column
    // to the left of this large button, out of order.
    FSmallColumn = nullptr;
    QToolButton *button = makeButton(action, true);
    FContent->addWidget(button);
    return button;
}

QToolButton *RibbonGroup::addSmallButton(QAction *action)
{
    QToolButton *button = makeButton(action, false);
    smallColumn()->addWidget(button);
    return button;
}

QToolButton *RibbonGroup::addSplitButton(QAction *action, QMenu *menu, bool large)
{
    QToolButton *button = large ? addLargeButton(action) : addSmallButton(action);
    // setMenu does not take ownership, so the caller must keep the menu alive as long as the
    // button uses it.
    button->setMenu(menu);
    // The main part of the button runs the action and only its arrow opens the menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

// Puts any widget into a small-item row, with a caption in front if one is given. The widget takes
// one of the three places of a column and moves under the group's body; it is not part of the
// arrow-key chain, which is built from FButtons.
void RibbonGroup::addWidget(QWidget *widget, const QString &caption)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(2, 1, 2, 1);
    if (!caption.isEmpty()) {
        auto *label = new QLabel(caption, FBody);
        label->setObjectName(QStringLiteral("ribbonItemCaption"));
        RibbonLooks::adoptLike(this, label, RibbonLooks::Part::ItemCaption);
        row->addWidget(label);
    }
    widget->setParent(FBody);
    if (RibbonLooks *looks = RibbonLooks::of(this))
        looks->adoptButtons(widget, RibbonLooks::Part::GroupButton);
    row->addWidget(widget, 1);
    smallColumn()->addLayout(row);
    FWidgets.append(widget);
}

void RibbonGroup::addSeparator()
{
    // As with a large button, small items after the line must start a new column to its right.
    FSmallColumn = nullptr;
    auto *line = new QFrame(FBody);
    line->setObjectName(QStringLiteral("ribbonSeparator"));
    line->setFrameShape(QFrame::VLine);
    RibbonLooks::adoptLike(this, line, RibbonLooks::Part::Separator);
    FContent->addWidget(line);
}

int RibbonGroup::frameOverhead() const
{
    // The frame (the line at the right, drawn by the ribbon's looks) and margins.
    const QMargins m = FOuter->contentsMargins();
    // The border depends on the style, which a group that was never shown may not have yet;
    // measuring before it is polished could miss it and give too small a width.
    ensurePolished();
    return width() - contentsRect().width() + m.left() + m.right();
}

// Uses the size hint of the body, not its current size, so the answer also holds while the group
// is collapsed and its body is hidden or in the drop-down. updateCollapsedGroups needs both widths
// whatever the present state.
int RibbonGroup::expandedWidth() const
{
    return FBody->sizeHint().width() + frameOverhead();
}

int RibbonGroup::collapsedWidth() const
{
    return FCollapsedButton->sizeHint().width() + frameOverhead();
}

// Switches between the body and the collapsed button and carries the keyboard focus across.
// Setting the state the group already has does nothing, so the page can call this on every layout
// pass.
void RibbonGroup::setCollapsed(bool collapsed)
{
    if (FCollapsed == collapsed)
        return;
    FCollapsed = collapsed;
    // Read before anything is hidden, because hiding the focused widget moves the focus elsewhere
    // and the answer would be lost.
    const bool hadFocus = FBody->isAncestorOf(QApplication::focusWidget());
    if (collapsed) {
        // The items move into the drop-down only when it first opens: moving a widget
        // tree into another window restyles all of it, and a narrow window collapses
        // several groups at once.
        FBody->hide();
        FCollapsedButton->show();
        if (hadFocus)
            FCollapsedButton->setFocus(Qt::OtherFocusReason);
    } else {
        FPopup->hide();
        // The body is in the drop-down only if that was opened since the last collapse; otherwise
        // it never left the outer column and just needs showing.
        if (FBody->parentWidget() == FPopup) {
            FPopup->layout()->removeWidget(FBody);
            FBody->setParent(this);
            // Back at index 0, in front of the collapsed button, where the constructor had put it.
            FOuter->insertWidget(0, FBody);
        }
        FBody->show();
        // Also read before the hide below, which would take the focus from the button.
        const bool buttonFocus = FCollapsedButton->hasFocus();
        FCollapsedButton->hide();
        // FCollapsed is already false here, so focusChain lists the group's own buttons and the
        // first usable one takes over the focus. With the old state it would return the button
        // that was just hidden.
        if (buttonFocus)
            for (QWidget *w : focusChain()) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    }
}

// Opens the drop-down of a collapsed group under its button and gives the focus to the first
// usable item. The body moves in on the first opening and stays there until the group expands, so
// later openings only place and show the popup.
void RibbonGroup::showPopup()
{
    if (!FCollapsed)
        return;
    if (FBody->parentWidget() != FPopup) {
        FOuter->removeWidget(FBody);
        FBody->setParent(FPopup);
        FPopup->layout()->addWidget(FBody);
        // setCollapsed hid the body, and setParent hides a widget too, so it has to be shown
        // explicitly inside the popup.
        FBody->show();
    }
    FPopup->adjustSize();
    QPoint pos = FCollapsedButton->mapToGlobal(QPoint(0, FCollapsedButton->height()));
    // Inside the window where it fits, then on the screen.
    const QRect frame = window()->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. With a window from 100 to 899 and a popup
    // 300 wide the largest x is 600, and the popup ends exactly at 899. A popup wider than the
    // window skips this step, as the upper bound would fall below the lower one.
    if (FPopup->width() <= frame.width())
        pos.setX(qBound(frame.left(), pos.x(), frame.right() + 1 - FPopup->width()));
    if (const QScreen *screen = FCollapsedButton->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the left edge, so a popup wider
        // than the screen starts at that edge.
        pos.setX(
            qBound(area.left(), pos.x(), std::max(area.left(), area.right() - FPopup->width())));
        // If it would run past the bottom of the screen, the popup opens upwards, with its lower
        // edge at the top of the button.
        if (pos.y() + FPopup->height() > area.bottom())
            pos.setY(FCollapsedButton->mapToGlobal(QPoint(0, 0)).y() - FPopup->height());
    }
    FPopup->move(pos);
    FPopup->show();
    for (QToolButton *button : FButtons)
        if (button->isVisibleTo(FPopup) && button->isEnabled()) {
            button->setFocus(Qt::PopupFocusReason);
            break;
        }
}

// An icon set here takes precedence over the buttons' icons; a null icon goes back to the
// automatic choice.
void RibbonGroup::setIcon(const QIcon &icon)
{
    FIcon = icon;
    updateCollapsedIcon();
}

// Without an icon of its own the group shows the first icon found among its buttons, in the order
// they were added. If none has one the icon stays null and only the caption shows.
void RibbonGroup::updateCollapsedIcon()
{
    QIcon icon = FIcon;
    for (int i = 0; icon.isNull() && i < FButtons.size(); ++i)
        if (QAction *action = FButtons.at(i)->defaultAction())
            icon = action->icon();
    FCollapsedButton->setIcon(icon);
}

QList<QWidget *> RibbonGroup::focusChain() const
{
    // A collapsed group counts as a single stop for the arrow keys; its items can be reached only
    // in the open drop-down.
    if (FCollapsed)
        return {FCollapsedButton};
    QList<QWidget *> chain;
    for (QToolButton *button : FButtons)
        if (!button->isHidden() && button->isEnabled())
            chain.append(button);
    return chain;
}

RibbonTab::RibbonTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbonPage"));
    FRow = new QHBoxLayout(this);
    FRow->setContentsMargins(2, 2, 2, 2);
    FRow->setSpacing(0);
    // The page may be narrower than its groups: they collapse instead of forcing a width.
    FRow->setSizeConstraint(QLayout::SetNoConstraint);
    // The stretch stays the last item of the row and takes the spare width, so the groups keep to
    // the left.
    FRow->addStretch(1);
}

RibbonGroup *RibbonTab::addGroup(const QString &caption)
{
    auto *group = new RibbonGroup(nullptr, caption, this);
    // count() - 1 is the place just before the closing stretch, so a new group goes to the right
    // of the earlier ones.
    FRow->insertWidget(FRow->count() - 1, group);
    FGroups.append(group);
    return group;
}

RibbonGroup *RibbonTab::addGroup(RibbonBar *bar)
{
    // A null bar is allowed and gives a group with an empty caption.
    auto *group = new RibbonGroup(bar, bar ? bar->caption : QString(), this);
    FRow->insertWidget(FRow->count() - 1, group);
    FGroups.append(group);
    return group;
}

void RibbonTab::setCaption(const QString &caption)
{
    if (FCaption == caption)
        return;
    FCaption = caption;
    emit captionChanged();
}

// Decides which groups collapse. It reckons from the expanded and collapsed widths and not from
// what is showing now, so the same width gives the same result whether the window grows or
// shrinks.
void RibbonTab::updateCollapsedGroups()
{
    // Showing and hiding parts of groups can cause layout and resize events that lead back here;
    // the flag stops such nested calls.
    if (FUpdating)
        return;
    FUpdating = true;
    QList<RibbonGroup *> shown;
    // isHidden rather than isVisible: groups on a page that is not on screen yet still count, and
    // only those hidden on purpose drop out.
    for (RibbonGroup *group : FGroups)
        if (!group->isHidden())
            shown.append(group);
    const QMargins m = FRow->contentsMargins();
    const int available = width() - m.left() - m.right();
    const int n = int(shown.size());
    QList<int> expanded, collapsed;
    for (RibbonGroup *group : shown) {
        expanded.append(group->expandedWidth());
        collapsed.append(group->collapsedWidth());
    }
    // The fewest groups, taken from the right, whose collapsing lets the row fit.
    int count = 0;
    // With expanded widths 200, 150, 100, collapsed widths 60, 50, 40 and 330 available, the
    // totals are 450 for none, 390 for one and 290 for two, so the last two collapse. If no total
    // fits, the loop ends with count equal to n and every group collapses.
    for (; count < n; ++count) {
        int total = 0;
        for (int i = 0; i < n; ++i)
            total += i < n - count ? expanded.at(i) : collapsed.at(i);
        if (total <= available)
            break;
    }
    for (int i = 0; i < n; ++i)
        shown.at(i)->setCollapsed(i >= n - count);
    FUpdating = false;
}

// The preferred width is that of all shown groups expanded, even if some are collapsed now;
// otherwise the page would ask for less room after each collapse.
QSize RibbonTab::sizeHint() const
{
    const QMargins m = FRow->contentsMargins();
    int width = m.left() + m.right();
    for (RibbonGroup *group : FGroups)
        if (!group->isHidden())
            width += group->expandedWidth();
    return {width, QWidget::sizeHint().height()};
}

// A minimum width of 0 lets the window become narrower than the groups, which is what makes
// collapsing possible.
QSize RibbonTab::minimumSizeHint() const
{
    return {0, QWidget::minimumSizeHint().height()};
}

void RibbonTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateCollapsedGroups();
}

bool RibbonTab::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // A caption or an item that changed its width may change which groups fit.
    if (event->type() == QEvent::LayoutRequest)
        updateCollapsedGroups();
    return result;
}

// --- application menu ----------------------------------------------------------------

RibbonMenuItem::RibbonMenuItem(QAction *action, QMenu *subMenu, Kind kind, QWidget *parent)
    : QAbstractButton(parent), FAction(action), FSubMenu(subMenu), FKind(kind)
{
    setObjectName(QStringLiteral("ribbonMenuItem"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    FScheme = ribbonColorScheme(RibbonStyle::rs2016, QStringLiteral("White"), RibbonAccent::Blue);
    syncFromAction();
    connect(action, &QAction::changed, this, &RibbonMenuItem::syncFromAction);
    // A Menu row only opens its sub-menu and does not trigger its action. Action and Split rows
    // trigger it; the arrow of a Split row never gets here, as mouseReleaseEvent takes it first.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (FKind == Kind::Menu)
            openSubMenu();
        else if (FAction->isEnabled())
            FAction->trigger();
    });
}

QMenu *RibbonMenuItem::subMenu() const
{
    return FSubMenu;
}

// Copies the action's state into the row, at creation and on each change, so callers should change
// the action and not the row. Text and visibility affect the layout, hence updateGeometry as well
// as a repaint.
void RibbonMenuItem::syncFromAction()
{
    setText(FAction->text());
    setIcon(FAction->icon());
    setEnabled(FAction->isEnabled());
    setVisible(FAction->isVisible());
    updateGeometry();
    update();
}

void RibbonMenuItem::setDescription(const QString &description)
{
    FDescription = description;
    updateGeometry();
    update();
}

QString RibbonMenuItem::shortcutText() const
{
    return FAction->shortcut().toString(QKeySequence::NativeText);
}

void RibbonMenuItem::setScheme(const RibbonColorScheme &scheme)
{
    FScheme = scheme;
    update();
}

// Opens the sub-menu at the upper right corner of the row. popup() returns at once, so the choice
// arrives later through the menu's triggered signal, which also closes the application menu.
void RibbonMenuItem::openSubMenu()
{
    if (!FSubMenu || !isEnabled())
        return;
    FSubMenu->popup(mapToGlobal(QPoint(width(), 0)));
}

// The width of the arrow part, 0 without a sub-menu. sizeHint, paintEvent and mouseReleaseEvent
// all use it, which keeps the drawn arrow and the clickable area the same.
int RibbonMenuItem::arrowWidth() const
{
    return FSubMenu ? 22 : 0;
}

QSize RibbonMenuItem::sizeHint() const
{
    const QFontMetrics boldMetrics(boldOf(font()));
    const QFontMetrics metrics(font());
    const QString shortcut = shortcutText();
    // Measured in bold, as the caption is drawn, and without "&", which is not drawn.
    int textWidth = boldMetrics.horizontalAdvance(QString(text()).remove(QLatin1Char('&')));
    if (!shortcut.isEmpty())
        textWidth += 24 + metrics.horizontalAdvance(shortcut);
    int height = boldMetrics.height();
    if (!FDescription.isEmpty()) {
        // The height of 10000 is only there to leave room for any number of lines; the width makes
        // the text wrap.
        const QRect desc = metrics.boundingRect(QRect(0, 0, kMenuDescriptionWidth, 10000),
                                                Qt::TextWordWrap, FDescription);
        textWidth = std::max(textWidth, desc.width());
        height += 2 + desc.height();
    }
    // From left to right: margin, icon, gap, text, right margin and arrow. A 100-pixel caption
    // with a sub-menu and no shortcut gives 8 + 32 + 10 + 100 + 12 + 22 = 184. A row is never
    // lower than 44, the icon plus 12.
    return {8 + kMenuIcon + 10 + textWidth + 12 + arrowWidth(),
            std::max(kMenuIcon + 12, height + 12)};
}

void RibbonMenuItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Keyboard focus lights a row just like the mouse, so one row can be lit by focus while
    // another is lit by hovering.
    const bool lit = isEnabled() && (FHovered || hasFocus() || isDown());
    const QColor back = lit ? FScheme.highlight : FScheme.popup;
    const QColor fore = !isEnabled() ? FScheme.disabledText
                        : lit        ? FScheme.highlightText
                                     : FScheme.popupText;
    p.fillRect(rect(), back);
    if (hasFocus()) {
        p.setPen(QPen(markOnColor(back), 1));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    const QRect iconRect(8, (height() - kMenuIcon) / 2, kMenuIcon, kMenuIcon);
    icon().paint(&p, iconRect, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);

    const int left = iconRect.right() + 10;
    const int right = width() - 8 - arrowWidth();
    const QFont bold = boldOf(font());
    const QFontMetrics boldMetrics(bold);
    const int captionHeight = boldMetrics.height();
    const QFontMetrics metrics(font());
    int descHeight = 0;
    if (!FDescription.isEmpty())
        descHeight = 2 + metrics
                             .boundingRect(QRect(0, 0, kMenuDescriptionWidth, 10000),
                                           Qt::TextWordWrap, FDescription)
                             .height();
    // Centres caption and description as one block. A 16-pixel caption and a 28-pixel description
    // with its 2-pixel gap make 46; in a row 58 high the block starts at 6.
    const int top = (height() - captionHeight - descHeight) / 2;
    p.setPen(fore);
    const QString shortcut = shortcutText();
    // Drawn before the bold font is set, because sizeHint measures the shortcut in the plain font.
    if (!shortcut.isEmpty())
        p.drawText(QRect(left, top, right - left, captionHeight), Qt::AlignRight | Qt::AlignVCenter,
                   shortcut);
    p.setFont(bold);
    p.drawText(QRect(left, top, right - left, captionHeight),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
    if (descHeight > 0) {
        p.setFont(font());
        p.drawText(QRect(left, top + captionHeight + 2,
                         std::min(kMenuDescriptionWidth, right - left), descHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, FDescription);
    }
    if (FSubMenu) {
        const int x = width() - arrowWidth();
        // The line marks where the two halves of a split row meet; mouseReleaseEvent tests the
        // same x. A Menu row does one thing over its whole width and gets no line.
        if (FKind == Kind::Split) {
            p.setPen(FScheme.border);
            p.drawLine(x, 6, x, height() - 7);
        }
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c(x + arrowWidth() / 2.0, height() / 2.0);
        QPainterPath arrow;
        arrow.moveTo(c.x() - 2, c.y() - 5);
        arrow.lineTo(c.x() + 3, c.y());
        arrow.lineTo(c.x() - 2, c.y() + 5);
        arrow.closeSubpath();
        p.fillPath(arrow, fore);
    }
}

// The focus frame must stand out from the row's background. Where the scheme's frame colour has
// too little contrast with it, the highlight text colour is used instead.
QColor RibbonMenuItem::markOnColor(const QColor &back) const
{
    return contrastRatio(FScheme.focusFrame, back) >= kMinMarkContrast ? FScheme.focusFrame
                                                                       : FScheme.highlightText;
}

void RibbonMenuItem::enterEvent(QEnterEvent *event)
{
    FHovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RibbonMenuItem::leaveEvent(QEvent *event)
{
    FHovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void RibbonMenuItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The arrow of a split row opens the sub-menu; the rest of the row runs the action.
    if (FKind == Kind::Split && FSubMenu && event->button() == Qt::LeftButton &&
        event->position().x() >= width() - arrowWidth() &&
        rect().contains(event->position().toPoint())) {
        // The base class does not see this release, so the pressed state has to be cleared here or
        // the row would stay drawn as pressed. Skipping the base class also keeps clicked from
        // being emitted, so the action does not run.
        setDown(false);
        openSubMenu();
        event->accept();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void RibbonMenuItem::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The Enter key of the number pad carries KeypadModifier, so it must be let through beside
        // the plain key. With Ctrl, Shift or Alt the key is left to the menu.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            click();
            return;
        }
        break;
    case Qt::Key_Right:
        if (FSubMenu) {
            openSubMenu();
            return;
        }
        break;
    case Qt::Key_Space:
        // The base class turns Space into a press and, on key release, a click.
        QAbstractButton::keyPressEvent(event);
        return;
    default:
        break;
    }
    // Arrows, letters and Escape belong to the menu.
    event->ignore();
}

// The whole rectangle of the row reacts to the mouse, including the empty space beside the text.
bool RibbonMenuItem::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

RibbonApplicationMenu::RibbonApplicationMenu(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("ribbonAppMenu"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    root->addLayout(row, 1);
    // Three areas: the rows at the left, an optional pane at the right that popupAt hides when it
    // is empty, and a footer whose leading stretch pushes its buttons to the right.
    FItems = new QVBoxLayout;
    FItems->setSpacing(0);
    FItems->setAlignment(Qt::AlignTop);
    row->addLayout(FItems);
    FExtraPane = new QWidget(this);
    auto *extra = new QVBoxLayout(FExtraPane);
    extra->setContentsMargins(8, 6, 8, 6);
    FExtraCaption = boldLabel(FExtraPane);
    FExtraCaption->hide();
    extra->addWidget(FExtraCaption);
    FExtra = new QVBoxLayout;
    extra->addLayout(FExtra);
    extra->addStretch(1);
    row->addWidget(FExtraPane, 1);
    FFooter = new QHBoxLayout;
    FFooter->setContentsMargins(6, 4, 6, 4);
    FFooter->addStretch(1);
    root->addLayout(FFooter);
    setScheme(ribbonColorScheme(RibbonStyle::rs2016, QStringLiteral("White"), RibbonAccent::Blue));
}

// The one place where rows are made; the public functions differ only in the kind and the menu
// they pass.
RibbonMenuItem *RibbonApplicationMenu::add(QAction *action, QMenu *menu, RibbonMenuItem::Kind kind,
                                           const QString &description)
{
    auto *item = new RibbonMenuItem(action, menu, kind, this);
    item->setDescription(description);
    item->setScheme(FScheme);
    // Tied to the action and not to the row's click: a Menu row's click only opens its sub-menu,
    // and the application menu has to stay open for that.
    connect(action, &QAction::triggered, this, &QWidget::hide);
    // A choice made in the sub-menu closes the whole application menu too.
    if (menu)
        connect(menu, &QMenu::triggered, this, &QWidget::hide);
    FItems->addWidget(item);
    FItemList.append(item);
    return item;
}

RibbonMenuItem *RibbonApplicationMenu::addItem(QAction *action, const QString &description)
{
    return add(action, nullptr, RibbonMenuItem::Kind::Action, description);
}

RibbonMenuItem *RibbonApplicationMenu::addSplitItem(QAction *action, QMenu *menu,
                                                    const QString &description)
{
    return add(action, menu, RibbonMenuItem::Kind::Split, description);
}

RibbonMenuItem *RibbonApplicationMenu::addMenuItem(QAction *action, QMenu *menu,
                                                   const QString &description)
{
    return add(action, menu, RibbonMenuItem::Kind::Menu, description);
}

void RibbonApplicationMenu::addSeparator()
{
    auto *line = new QFrame(this);
    // The line is a one-pixel frame filled with its own window colour, so setScheme has to
    // recolour each remembered line separately.
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    FItems->addWidget(line);
    FSeparators.append(line);
    // Only the new line takes the scheme's colour; the rest already has it.
    QPalette lp = line->palette();
    lp.setColor(QPalette::Window, FScheme.popupLine);
    line->setPalette(lp);
}

QToolButton *RibbonApplicationMenu::addFooterAction(QAction *action)
{
    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    // setDefaultAction shows the action's icon text, which has lost its "&". The full text is put
    // back because handleKey looks for the mnemonic in the button's text, and the connection below
    // restores it after each change of the action.
    button->setText(action->text());
    connect(action, &QAction::changed, button, [button, action] {
        if (button->text() != action->text())
            button->setText(action->text());
    });
    // The style sheet made in setScheme selects the footer buttons by this name.
    button->setObjectName(QStringLiteral("ribbonMenuFooterButton"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(this);
    connect(action, &QAction::triggered, this, &QWidget::hide);
    FFooter->addWidget(button);
    FFooterButtons.append(button);
    return button;
}

// Returns the first row made for the action, or null; setDescription and description then do
// nothing or return an empty string.
RibbonMenuItem *RibbonApplicationMenu::itemFor(const QAction *action) const
{
    for (RibbonMenuItem *item : FItemList)
        if (item->action() == action)
            return item;
    return nullptr;
}

void RibbonApplicationMenu::setDescription(QAction *action, const QString &description)
{
    if (RibbonMenuItem *item = itemFor(action))
        item->setDescription(description);
}

QString RibbonApplicationMenu::description(QAction *action) const
{
    const RibbonMenuItem *item = itemFor(action);
    return item ? item->description() : QString();
}

void RibbonApplicationMenu::setScheme(const RibbonColorScheme &scheme)
{
    FScheme = scheme;
    // The colours go into the menu's own palette so that widgets placed inside it inherit them.
    // Rows and separators paint from their own copies and are updated one by one below.
    QPalette p = palette();
    p.setColor(QPalette::Window, scheme.popup);
    p.setColor(QPalette::WindowText, scheme.popupText);
    p.setColor(QPalette::Button, scheme.popup);
    p.setColor(QPalette::ButtonText, scheme.popupText);
    p.setColor(QPalette::Base, scheme.popup);
    p.setColor(QPalette::Text, scheme.popupText);
    p.setColor(QPalette::Highlight, scheme.highlight);
    p.setColor(QPalette::HighlightedText, scheme.highlightText);
    setPalette(p);
    for (QFrame *line : std::as_const(FSeparators)) {
        QPalette lp = line->palette();
        lp.setColor(QPalette::Window, scheme.popupLine);
        line->setPalette(lp);
    }
    for (RibbonMenuItem *item : std::as_const(FItemList))
        item->setScheme(scheme);
    // The footer sits on the page colour, like the ribbon's own buttons.
    const QColor footerFocus =
        contrastRatio(scheme.focusFrame, scheme.background) >= kMinMarkContrast
            ? scheme.focusFrame
            : scheme.backgroundText;
    // The focused button's border grows from 1 to 2 pixels while its padding shrinks by 1 on each
    // side: 1 + 8 equals 2 + 7 and 1 + 3 equals 2 + 2. The button keeps its size and the footer
    // does not jump when the focus moves.
    setStyleSheet(QStringLiteral("#ribbonMenuFooterButton { color: %1; background: transparent; "
                                 "border: 1px solid %4; padding: 3px 8px; }\n"
                                 "#ribbonMenuFooterButton:hover { background: %2; color: %3; }\n"
                                 "#ribbonMenuFooterButton:focus { border: 2px solid %5; padding: "
                                 "2px 7px; }\n")
                      .arg(scheme.backgroundText.name(), scheme.highlight.name(),
                           scheme.highlightText.name(), scheme.border.name(), footerFocus.name()));
    update();
}

void RibbonApplicationMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), FScheme.popup);
    // The foot of the menu is set off like a footer.
    if (!FFooterButtons.isEmpty()) {
        // The coloured band starts at the top of the footer's layout, margins included, and runs
        // to the bottom edge.
        const int top = FFooter->geometry().top();
        p.fillRect(QRect(0, top, width(), height() - top), FScheme.background);
    }
    p.setPen(FScheme.border);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void RibbonApplicationMenu::popupAt(const QPoint &globalPos)
{
    // Without a right pane the rows take the whole width.
    FExtraPane->setVisible(!FExtraCaption->text().isEmpty() || FExtra->count() > 0);
    // Must follow the choice about the right pane, which changes the width, and come before the
    // position is limited, which uses the new size.
    adjustSize();
    QPoint pos = globalPos;
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // The max comes last, so a menu larger than the screen keeps its left and top edges
        // visible and runs off at the right or bottom. A position on no screen is used unchanged.
        pos.setX(std::max(area.left(), std::min(pos.x(), area.right() - width())));
        pos.setY(std::max(area.top(), std::min(pos.y(), area.bottom() - height())));
    }
    move(pos);
    show();
    activateWindow();
    // The first usable row gets the focus, so the arrow keys and Enter work at once.
    for (RibbonMenuItem *item : std::as_const(FItemList))
        if (item->isVisibleTo(this) && item->isEnabled()) {
            item->setFocus(Qt::PopupFocusReason);
            break;
        }
}

// Moves the focus through the usable rows and then the footer buttons, wrapping at both ends.
// Hidden and disabled entries are left out.
void RibbonApplicationMenu::moveFocus(int step)
{
    QList<QWidget *> chain;
    for (RibbonMenuItem *item : std::as_const(FItemList))
        if (item->isVisibleTo(this) && item->isEnabled())
            chain.append(item);
    for (QToolButton *button : std::as_const(FFooterButtons))
        if (button->isVisibleTo(this) && button->isEnabled())
            chain.append(button);
    if (chain.isEmpty())
        return;
    const int at = int(chain.indexOf(focusWidget()));
    const int n = int(chain.size());
    // If nothing in the chain has the focus, a step forward starts at the first entry and a step
    // back at the last. The second modulo is needed because % can be negative in C++: from 0 with
    // step -1 and 5 entries, -1 becomes 4.
    const int next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
    chain.at(next)->setFocus(Qt::TabFocusReason);
}

// Returns true when the key was used. It serves both the menu's own keyPressEvent, which gets what
// the rows ignore, and the event filter on the footer buttons.
bool RibbonApplicationMenu::handleKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Down:
        moveFocus(1);
        return true;
    case Qt::Key_Up:
        moveFocus(-1);
        return true;
    case Qt::Key_Home:
        // Taking the focus to the menu itself leaves no entry of the chain focused, so
        // moveFocus(1) lands on the first one; End uses the same trick with -1 to reach the last.
        setFocus();
        moveFocus(1);
        return true;
    case Qt::Key_End:
        setFocus();
        moveFocus(-1);
        return true;
    case Qt::Key_Escape:
        hide();
        return true;
    default:
        break;
    }
    // A caption's underlined letter runs its row, with or without Alt, as in a menu.
    const QString typed = event->text().toLower();
    // Only single letters and digits count, so control characters and keys without text fall
    // through. Shift is allowed and the text is compared in lower case; Ctrl combinations are not
    // taken.
    if (typed.size() == 1 && typed.at(0).isLetterOrNumber() &&
        (mods == Qt::NoModifier || mods == Qt::AltModifier || mods == Qt::ShiftModifier)) {
        // Rows are searched before footer buttons and the first match runs, so of two entries with
        // the same letter only the earlier one can be reached by it.
        for (RibbonMenuItem *item : std::as_const(FItemList))
            if (item->isVisibleTo(this) && item->isEnabled() && mnemonicOf(item->text()) == typed) {
                item->setFocus(Qt::ShortcutFocusReason);
                item->click();
                return true;
            }
        for (QToolButton *button : std::as_const(FFooterButtons))
            if (button->isVisibleTo(this) && button->isEnabled() &&
                mnemonicOf(button->text()) == typed) {
                button->click();
                return true;
            }
    }
    return false;
}

// Keys that a row ignores travel up to its parent and arrive here.
void RibbonApplicationMenu::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QFrame::keyPressEvent(event);
}

// Sees the keys of the footer buttons before the buttons do, so the menu's arrows, letters and
// Escape work from the footer as well. Enter clicks the button; Space is left to the button
// itself.
bool RibbonApplicationMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter) {
            if (auto *button = qobject_cast<QToolButton *>(watched)) {
                button->click();
                return true;
            }
        }
        if (key->key() != Qt::Key_Space && handleKey(key))
            return true;
    }
    return QFrame::eventFilter(watched, event);
}

// --- the ribbon ------------------------------------------------------------------------

Ribbon::Ribbon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbon"));
    // Made before the other parts, because each of them is handed to it with its role as it is
    // created.
    FLooks = new RibbonLooks(this);
    FLooks->adopt(this, RibbonLooks::Part::Ribbon);
    auto *root = flushColumn(this);
    root->setSpacing(0);

    // The tab row: application button, quick-access bar, tabs, then the tab-area bar.
    FTabRow = new QWidget(this);
    FTabRow->setObjectName(QStringLiteral("ribbonTabRow"));
    FLooks->adopt(FTabRow, RibbonLooks::Part::TabRow);
    auto *tabRow = new QHBoxLayout(FTabRow);
    tabRow->setContentsMargins(0, 0, 4, 0);
    tabRow->setSpacing(2);
    FAppButton = new QToolButton(FTabRow);
    FAppButton->setObjectName(QStringLiteral("ribbonAppButton"));
    FLooks->adopt(FAppButton, RibbonLooks::Part::AppButton);
    FAppButton->setText(QStringLiteral("&File"));
    FAppButton->setAutoRaise(true);
    FAppButton->setFocusPolicy(Qt::TabFocus);
    tabRow->addWidget(FAppButton);
    FQuickAccess = new QHBoxLayout;
    FQuickAccess->setSpacing(0);
    tabRow->addLayout(FQuickAccess);
    FTabBar = new QTabBar(FTabRow);
    FTabBar->setObjectName(QStringLiteral("ribbonTabs"));
    FLooks->adopt(FTabBar, RibbonLooks::Part::Tabs);
    // The tab bar's scroll arrows are tool buttons it makes itself, so they have to be looked up
    // among its children to get the ribbon's looks.
    for (QToolButton *arrow : FTabBar->findChildren<QToolButton *>())
        FLooks->adopt(arrow, RibbonLooks::Part::TabScroll);
    FTabBar->setDrawBase(false);
    FTabBar->setExpanding(false);
    // A narrow window scrolls the tabs rather than cutting their captions.
    FTabBar->setElideMode(Qt::ElideNone);
    FTabBar->setUsesScrollButtons(true);
    FTabBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    tabRow->addWidget(FTabBar);
    tabRow->addStretch(1);
    FTabAreaBar = new QHBoxLayout;
    FTabAreaBar->setSpacing(2);
    tabRow->addLayout(FTabAreaBar);
    FHelpButton = new QToolButton(FTabRow);
    FHelpButton->setObjectName(QStringLiteral("ribbonHelpButton"));
    FLooks->adopt(FHelpButton, RibbonLooks::Part::TabRowButton);
    FHelpButton->setText(QStringLiteral("?"));
    FHelpButton->setIcon(ActionIcons::icon(QStringLiteral("ribbonHelpButton")));
    FHelpButton->setIconSize(QSize(kSmallIcon, kSmallIcon));
    FHelpButton->setAutoRaise(true);
    FHelpButton->hide();
    tabRow->addWidget(FHelpButton);
    root->addWidget(FTabRow);

    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("ribbonPages"));
    FLooks->adopt(FPages, RibbonLooks::Part::Pages);
    FPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FPages->setFixedHeight(100);
    root->addWidget(FPages);

    FAppMenu = new RibbonApplicationMenu(this);
    FTipPopup = new ScreenTipPopup(this);

    // Switching goes one way, from tab bar to pages. Code that wants another page must change the
    // tab bar, as setCurrentTab does, or tab and page would no longer match.
    connect(FTabBar, &QTabBar::currentChanged, FPages, &QStackedWidget::setCurrentIndex);
    connect(FAppButton, &QToolButton::clicked, this, [this] {
        // Emitted before the menu is measured and shown, so that receivers can still change its
        // contents.
        emit applicationMenuAboutToShow();
        FAppMenu->popupAt(FAppButton->mapToGlobal(QPoint(0, FAppButton->height())));
    });
    connect(FHelpButton, &QToolButton::clicked, this, &Ribbon::helpButtonClicked);

    // A ribbon made after a theme was chosen starts in it, and follows later changes.
    if (ApplicationColorScheme::isSet()) {
        const RibbonColorScheme &app = ApplicationColorScheme::current();
        FStyle = app.style;
        FSchemeName = app.name;
        FAccent = app.accent;
    }
    connect(ApplicationColorScheme::instance(), &ApplicationColorScheme::changed, this,
            &Ribbon::followApplicationScheme);
    FScheme = ribbonColorScheme(FStyle, FSchemeName, FAccent);
    applyLooks();
}

// The three setters would each restyle the whole ribbon; inside beginUpdate and endUpdate they
// cause one pass at most, and none if nothing differs. A ribbon that does not follow the
// application ignores the signal.
void Ribbon::followApplicationScheme(const RibbonColorScheme &scheme)
{
    if (!FFollowApplication)
        return;
    beginUpdate();
    setRibbonStyle(scheme.style);
    setColorSchemeName(scheme.name);
    setColorSchemeAccent(scheme.accent);
    endUpdate();
}

RibbonTab *Ribbon::addTab(const QString &name, const QString &caption)
{
    auto *tab = new RibbonTab(FPages);
    FLooks->adopt(tab, RibbonLooks::Part::Page);
    tab->setObjectName(name);
    tab->setCaption(caption);
    // The page goes in before its tab: adding the first tab makes it current and emits
    // currentChanged at once, and the page of that index must exist by then.
    FPages->addWidget(tab);
    FTabBar->addTab(caption);
    FTabs.append(tab);
    // The index is looked up when the caption changes and not stored when the tab is added.
    connect(tab, &RibbonTab::captionChanged, this,
            [this, tab] { FTabBar->setTabText(FTabs.indexOf(tab), tab->caption()); });
    return tab;
}

// Null while the ribbon has no tabs.
RibbonTab *Ribbon::currentTab() const
{
    return qobject_cast<RibbonTab *>(FPages->currentWidget());
}

// A tab that does not belong to this ribbon is ignored.
void Ribbon::setCurrentTab(RibbonTab *tab)
{
    const int index = FTabs.indexOf(tab);
    if (index >= 0)
        FTabBar->setCurrentIndex(index);
}

RibbonBar *Ribbon::addBar(const QString &name, const QString &caption)
{
    auto *bar = new RibbonBar(this);
    bar->setObjectName(name);
    bar->caption = caption;
    FBars.append(bar);
    return bar;
}

void Ribbon::setApplicationButtonCaption(const QString &caption)
{
    FAppButton->setText(caption);
}

QToolButton *Ribbon::addQuickAccessAction(QAction *action)
{
    return addBarButton(FQuickAccess, action, Qt::ToolButtonIconOnly);
}

QToolButton *Ribbon::addTabAreaAction(QAction *action)
{
    return addBarButton(FTabAreaBar, action, Qt::ToolButtonTextBesideIcon);
}

// Shared by the quick-access bar and the tab-area bar. The button is also listed in FBarButtons so
// that buttonFor can find it, and watched so that its tips and keys reach handleButtonEvent.
QToolButton *Ribbon::addBarButton(QHBoxLayout *bar, QAction *action, Qt::ToolButtonStyle style)
{
    auto *button = new QToolButton(FTabRow);
    FLooks->adopt(button, RibbonLooks::Part::TabRowButton);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(style);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    button->setFocusPolicy(Qt::TabFocus);
    // An icon-only button shows no text, so it needs no caption kept up to date.
    if (style != Qt::ToolButtonIconOnly)
        showCaptionOf(button, action, false);
    bar->addWidget(button);
    FBarButtons.append(button);
    watchButton(button);
    return button;
}

void Ribbon::addTabAreaWidget(QWidget *widget)
{
    widget->setParent(FTabRow);
    FLooks->adoptButtons(widget, RibbonLooks::Part::TabRowButton);
    FTabAreaBar->addWidget(widget);
}

void Ribbon::setHelpButtonVisible(bool visible)
{
    FHelpButton->setVisible(visible);
}

void Ribbon::setRibbonStyle(RibbonStyle style)
{
    if (FStyle == style)
        return;
    FStyle = style;
    looksMayHaveChanged();
}

void Ribbon::setColorSchemeName(const QString &name)
{
    if (FSchemeName == name)
        return;
    FSchemeName = name;
    looksMayHaveChanged();
}

void Ribbon::setColorSchemeAccent(RibbonAccent accent)
{
    if (FAccent == accent)
        return;
    FAccent = accent;
    looksMayHaveChanged();
}

// Calls may be nested; the looks are applied when the outermost endUpdate is reached.
void Ribbon::beginUpdate()
{
    ++FUpdateCount;
}

void Ribbon::endUpdate()
{
    // The order of the tests matters: the count is lowered only while above zero, so a surplus
    // endUpdate is ignored, and the looks are applied only if a setter changed something
    // meanwhile.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FLooksDirty)
        applyLooks();
}

// The setters call this after a real change. Outside an update block it restyles at once; inside
// one it only leaves the mark that endUpdate checks.
void Ribbon::looksMayHaveChanged()
{
    FLooksDirty = true;
    if (FUpdateCount == 0)
        applyLooks();
}

// Works out the scheme from style, name and accent and hands it to the looks, the tip popup and
// the application menu. looksChanged comes last, so receivers find every part in the new colours.
void Ribbon::applyLooks()
{
    FLooksDirty = false;
    ++FApplyCount;
    FScheme = ribbonColorScheme(FStyle, FSchemeName, FAccent);
    FLooks->setScheme(FScheme, this);
    FTipPopup->setColors(FScheme.popup, FScheme.popupText, FScheme.border);
    FAppMenu->setScheme(FScheme);
    update();
    emit looksChanged();
}

// Searches the current tab first, since an action can have buttons on several tabs and a tip
// should appear at the one in view. The other tabs come next, then the buttons of the tab row;
// null if there is none.
QToolButton *Ribbon::buttonFor(const QAction *action) const
{
    if (RibbonTab *tab = currentTab())
        for (RibbonGroup *group : tab->groups())
            for (QToolButton *button : group->buttons())
                if (button->defaultAction() == action)
                    return button;
    for (RibbonTab *tab : FTabs)
        for (RibbonGroup *group : tab->groups())
            for (QToolButton *button : group->buttons())
                if (button->defaultAction() == action)
                    return button;
    for (QToolButton *button : FBarButtons)
        if (button->defaultAction() == action)
            return button;
    return nullptr;
}

// Shows a tip from code, without the mouse; nothing happens unless the action has both a tip and a
// button on this ribbon.
void Ribbon::showScreenTip(QAction *action)
{
    RibbonScreenTip *tip = ScreenTipRepository::tipOf(action);
    QToolButton *button = buttonFor(action);
    if (!tip || !button)
        return;
    FTipPopup->showTip(tip, button->mapToGlobal(QPoint(0, button->height() + 2)));
}

void Ribbon::watchButton(QToolButton *button)
{
    button->installEventFilter(this);
}

// Receives the events of the tab-row buttons; those of group buttons arrive through
// RibbonGroup::eventFilter and meet them in handleButtonEvent.
bool Ribbon::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *button = qobject_cast<QToolButton *>(watched))
        return handleButtonEvent(button, event);
    return false;
}

// Returns true to keep the event from the button. Most events are only watched and pass on, such
// as a mouse press, which hides the tip and still presses the button.
bool Ribbon::handleButtonEvent(QToolButton *button, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (RibbonScreenTip *tip = ScreenTipRepository::tipOf(button->defaultAction())) {
            FTipPopup->showTip(tip, button->mapToGlobal(QPoint(0, button->height() + 2)));
            // Stops Qt from showing its plain tool tip as well. A button without a screen tip
            // falls through and keeps the plain one.
            return true;
        }
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::MouseButtonPress) {
        FTipPopup->hide();
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Arrow and Enter keys from the number pad carry KeypadModifier and count as plain keys;
        // with any other modifier the key goes on to the button.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            // False for a button outside the chain, such as one in the tab row, so its arrow keys
            // keep their normal effect.
            return moveFocus(button, -1);
        case Qt::Key_Right:
        case Qt::Key_Down:
            return moveFocus(button, 1);
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A button that only opens a menu shows it; any other, split buttons included, runs as
            // if clicked. On a collapsed group's button that click opens the drop-down.
            if (button->popupMode() == QToolButton::InstantPopup && button->menu())
                button->showMenu();
            else
                button->animateClick();
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        FTipPopup->hide();
    }
    return false;
}

// The stops for the arrow keys on the current page, from left to right: each usable button of an
// expanded group, and one button for each collapsed group.
QList<QWidget *> Ribbon::focusChain() const
{
    QList<QWidget *> chain;
    if (RibbonTab *tab = currentTab())
        for (RibbonGroup *group : tab->groups())
            if (!group->isHidden())
                chain += group->focusChain();
    return chain;
}

bool Ribbon::moveFocus(QWidget *from, int step)
{
    // Inside the drop-down of a collapsed group the arrows stay among its items.
    QList<QWidget *> chain;
    // The page's chain holds just one button for a collapsed group, so an item in its drop-down
    // would not be found there; the chain is then built from that group's own buttons.
    if (RibbonTab *tab = currentTab())
        for (RibbonGroup *group : tab->groups())
            if (group->isCollapsed() && group->popup()->isAncestorOf(from))
                for (QToolButton *button : group->buttons())
                    if (!button->isHidden() && button->isEnabled())
                        chain.append(button);
    if (chain.isEmpty())
        chain = focusChain();
    const int at = int(chain.indexOf(from));
    if (at < 0)
        return false;
    const int n = int(chain.size());
    // Wraps at both ends: with 4 stops, a step of 1 from index 3 goes to 0 and a step of -1 from 0
    // goes to 3.
    chain.at(((at + step) % n + n) % n)->setFocus(Qt::TabFocusReason);
    return true;
}

bool RibbonGroup::eventFilter(QObject *watched, QEvent *event)
{
    // The ribbon above the group shows the screen tips of its buttons.
    auto *button = qobject_cast<QToolButton *>(watched);
    // The search starts at the group and not at the button, so it also reaches the ribbon while
    // the button sits in the drop-down window. A group outside any ribbon falls back to the base
    // class.
    for (QWidget *w = parentWidget(); button && w; w = w->parentWidget())
        if (auto *ribbon = qobject_cast<Ribbon *>(w))
            return ribbon->handleButtonEvent(button, event);
    return QFrame::eventFilter(watched, event);
}
