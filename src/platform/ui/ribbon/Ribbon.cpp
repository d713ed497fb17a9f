#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr char kTipProperty[] = "zrvScreenTip";
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;
constexpr int kSmallRows = 3;

QString css(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

} // namespace

// --- screen tips ---------------------------------------------------------------

RibbonScreenTip *ScreenTipRepository::addTip(const QString &name, const QString &header,
                                             const QString &text)
{
    auto *tip = new RibbonScreenTip(this);
    tip->setObjectName(name);
    tip->header = header;
    tip->text = text;
    FTips.append(tip);
    return tip;
}

RibbonScreenTip *ScreenTipRepository::tip(const QString &name) const
{
    for (RibbonScreenTip *t : FTips)
        if (t->objectName() == name)
            return t;
    return nullptr;
}

void ScreenTipRepository::assign(QAction *action, RibbonScreenTip *tip)
{
    action->setProperty(kTipProperty, QVariant::fromValue<QObject *>(tip));
}

RibbonScreenTip *ScreenTipRepository::tipOf(const QAction *action)
{
    if (!action)
        return nullptr;
    return qobject_cast<RibbonScreenTip *>(action->property(kTipProperty).value<QObject *>());
}

QString ScreenTipRepository::footerOf(const RibbonScreenTip *tip)
{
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
    FHeader = new QLabel(this);
    QFont bold = FHeader->font();
    bold.setBold(true);
    FHeader->setFont(bold);
    FText = new QLabel(this);
    FText->setWordWrap(true);
    FText->setContentsMargins(10, 2, 0, 4);
    FText->setMaximumWidth(300);
    FFooterLine = new QFrame(this);
    FFooterLine->setFrameShape(QFrame::HLine);
    FFooter = new QLabel(this);
    FFooter->setFont(bold);
    layout->addWidget(FHeader);
    layout->addWidget(FText);
    layout->addWidget(FFooterLine);
    layout->addWidget(FFooter);
}

void ScreenTipPopup::showTip(const RibbonScreenTip *tip, const QPoint &globalPos)
{
    if (!tip)
        return;
    FHeader->setText(tip->header);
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

void ScreenTipPopup::setColors(const QColor &background, const QColor &text, const QColor &border)
{
    FBackground = background;
    FBorder = border;
    // Per label, so neither the ribbon's sheet nor the tool-tip palette takes over.
    const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(text.name());
    for (QLabel *label : {FHeader, FText, FFooter})
        label->setStyleSheet(sheet);
    update();
}

void ScreenTipPopup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), FBackground);
    p.setPen(FBorder);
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
    setObjectName(QStringLiteral("ribbonGroup"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 3, 4, 1);
    outer->setSpacing(1);
    FContent = new QHBoxLayout;
    FContent->setSpacing(2);
    FContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addLayout(FContent, 1);
    FCaption = new QLabel(caption, this);
    FCaption->setObjectName(QStringLiteral("ribbonGroupCaption"));
    FCaption->setAlignment(Qt::AlignCenter);
    outer->addWidget(FCaption);
}

QString RibbonGroup::caption() const
{
    return FCaption->text();
}

void RibbonGroup::setCaption(const QString &caption)
{
    FCaption->setText(caption);
}

QToolButton *RibbonGroup::makeButton(QAction *action, bool large)
{
    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setProperty("ribbonLarge", large);
    if (large) {
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(kLargeIcon, kLargeIcon));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        button->setMinimumWidth(48);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIconSize(QSize(kSmallIcon, kSmallIcon));
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    FButtons.append(button);
    button->installEventFilter(this);
    return button;
}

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
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    return button;
}

void RibbonGroup::addWidget(QWidget *widget, const QString &caption)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(2, 1, 2, 1);
    if (!caption.isEmpty()) {
        auto *label = new QLabel(caption, this);
        label->setObjectName(QStringLiteral("ribbonItemCaption"));
        row->addWidget(label);
    }
    widget->setParent(this);
    row->addWidget(widget, 1);
    smallColumn()->addLayout(row);
}

void RibbonGroup::addSeparator()
{
    FSmallColumn = nullptr;
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("ribbonSeparator"));
    line->setFrameShape(QFrame::VLine);
    FContent->addWidget(line);
}

RibbonTab::RibbonTab(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbonPage"));
    setAttribute(Qt::WA_StyledBackground);
    FRow = new QHBoxLayout(this);
    FRow->setContentsMargins(2, 2, 2, 2);
    FRow->setSpacing(0);
    FRow->addStretch(1);
}

RibbonGroup *RibbonTab::addGroup(const QString &caption)
{
    auto *group = new RibbonGroup(nullptr, caption, this);
    FRow->insertWidget(FRow->count() - 1, group);
    FGroups.append(group);
    return group;
}

RibbonGroup *RibbonTab::addGroup(RibbonBar *bar)
{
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

// --- application menu ----------------------------------------------------------------

RibbonApplicationMenu::RibbonApplicationMenu(QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("ribbonAppMenu"));
    setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    FItems = new QVBoxLayout;
    FItems->setSpacing(0);
    FItems->setAlignment(Qt::AlignTop);
    row->addLayout(FItems);
    auto *extra = new QVBoxLayout;
    FExtraCaption = new QLabel(this);
    QFont bold = FExtraCaption->font();
    bold.setBold(true);
    FExtraCaption->setFont(bold);
    FExtraCaption->hide();
    extra->addWidget(FExtraCaption);
    FExtra = new QVBoxLayout;
    extra->addLayout(FExtra);
    extra->addStretch(1);
    row->addLayout(extra, 1);
}

QToolButton *RibbonApplicationMenu::addItem(QAction *action, const QString &description)
{
    // One row: the icon, then the bold caption over its description.
    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kLargeIcon, kLargeIcon));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *caption = new QLabel(action->text().remove(QLatin1Char('&')), this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    auto *desc = new QLabel(description, this);
    desc->setWordWrap(true);
    desc->setMaximumWidth(260);
    desc->setVisible(!description.isEmpty());
    texts->addWidget(caption);
    texts->addWidget(desc);
    connect(action, &QAction::changed, caption,
            [caption, action] { caption->setText(action->text().remove(QLatin1Char('&'))); });
    connect(action, &QAction::triggered, this, &QWidget::hide);
    auto *row = new QHBoxLayout;
    row->addWidget(button);
    row->addLayout(texts, 1);
    FItems->addLayout(row);
    FDescriptions.insert(action, desc);
    return button;
}

void RibbonApplicationMenu::addSeparator()
{
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    FItems->addWidget(line);
}

void RibbonApplicationMenu::setDescription(QAction *action, const QString &description)
{
    if (QLabel *label = FDescriptions.value(action)) {
        label->setText(description);
        label->setVisible(!description.isEmpty());
    }
}

QString RibbonApplicationMenu::description(QAction *action) const
{
    const QLabel *label = FDescriptions.value(action);
    return label ? label->text() : QString();
}

void RibbonApplicationMenu::setExtraPaneCaption(const QString &caption)
{
    FExtraCaption->setText(caption);
    FExtraCaption->setVisible(!caption.isEmpty());
}

void RibbonApplicationMenu::popupAt(const QPoint &globalPos)
{
    adjustSize();
    move(globalPos);
    show();
}

// --- the ribbon ------------------------------------------------------------------------

Ribbon::Ribbon(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ribbon"));
    setAttribute(Qt::WA_StyledBackground);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The tab row: application button, quick-access bar, tabs, then the tab-area bar.
    FTabRow = new QWidget(this);
    FTabRow->setObjectName(QStringLiteral("ribbonTabRow"));
    FTabRow->setAttribute(Qt::WA_StyledBackground);
    auto *tabRow = new QHBoxLayout(FTabRow);
    tabRow->setContentsMargins(0, 0, 4, 0);
    tabRow->setSpacing(2);
    FAppButton = new QToolButton(FTabRow);
    FAppButton->setObjectName(QStringLiteral("ribbonAppButton"));
    FAppButton->setText(QStringLiteral("File"));
    FAppButton->setAutoRaise(true);
    tabRow->addWidget(FAppButton);
    FQuickAccess = new QHBoxLayout;
    FQuickAccess->setSpacing(0);
    tabRow->addLayout(FQuickAccess);
    FTabBar = new QTabBar(FTabRow);
    FTabBar->setObjectName(QStringLiteral("ribbonTabs"));
    FTabBar->setDrawBase(false);
    FTabBar->setExpanding(false);
    tabRow->addWidget(FTabBar);
    tabRow->addStretch(1);
    FTabAreaBar = new QHBoxLayout;
    FTabAreaBar->setSpacing(2);
    tabRow->addLayout(FTabAreaBar);
    FHelpButton = new QToolButton(FTabRow);
    FHelpButton->setObjectName(QStringLiteral("ribbonHelpButton"));
    FHelpButton->setText(QStringLiteral("?"));
    FHelpButton->setAutoRaise(true);
    FHelpButton->hide();
    tabRow->addWidget(FHelpButton);
    root->addWidget(FTabRow);

    FPages = new QStackedWidget(this);
    FPages->setObjectName(QStringLiteral("ribbonPages"));
    FPages->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    FPages->setFixedHeight(100);
    root->addWidget(FPages);

    FAppMenu = new RibbonApplicationMenu(this);
    FTipPopup = new ScreenTipPopup(this);

    connect(FTabBar, &QTabBar::currentChanged, FPages, &QStackedWidget::setCurrentIndex);
    connect(FAppButton, &QToolButton::clicked, this, [this] {
        FAppMenu->popupAt(FAppButton->mapToGlobal(QPoint(0, FAppButton->height())));
    });
    connect(FHelpButton, &QToolButton::clicked, this, &Ribbon::helpButtonClicked);

    FScheme = ribbonColorScheme(FStyle, FSchemeName, FAccent);
    applyLooks();
}

RibbonTab *Ribbon::addTab(const QString &name, const QString &caption)
{
    auto *tab = new RibbonTab(FPages);
    tab->setObjectName(name);
    tab->setCaption(caption);
    FPages->addWidget(tab);
    FTabBar->addTab(caption);
    FTabs.append(tab);
    connect(tab, &RibbonTab::captionChanged, this,
            [this, tab] { FTabBar->setTabText(FTabs.indexOf(tab), tab->caption()); });
    return tab;
}

RibbonTab *Ribbon::currentTab() const
{
    return qobject_cast<RibbonTab *>(FPages->currentWidget());
}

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

QToolButton *Ribbon::addBarButton(QHBoxLayout *bar, QAction *action, Qt::ToolButtonStyle style)
{
    auto *button = new QToolButton(FTabRow);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(style);
    button->setIconSize(QSize(kSmallIcon, kSmallIcon));
    bar->addWidget(button);
    FBarButtons.append(button);
    watchButton(button);
    return button;
}

void Ribbon::addTabAreaWidget(QWidget *widget)
{
    widget->setParent(FTabRow);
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

void Ribbon::beginUpdate()
{
    ++FUpdateCount;
}

void Ribbon::endUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FLooksDirty)
        applyLooks();
}

void Ribbon::looksMayHaveChanged()
{
    FLooksDirty = true;
    if (FUpdateCount == 0)
        applyLooks();
}

void Ribbon::applyLooks()
{
    FLooksDirty = false;
    ++FApplyCount;
    FScheme = ribbonColorScheme(FStyle, FSchemeName, FAccent);
    const RibbonColorScheme &s = FScheme;
    const bool classic = FStyle == RibbonStyle::rs2007 || FStyle == RibbonStyle::rs2010;
    const int radius = classic ? 3 : 0;
    const QString pageBackground =
        classic ? QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
                      .arg(css(s.background.lighter(106)), css(s.background.darker(106)))
                : css(s.background);
    const QColor hot = s.highlight;
    const QColor pressed = s.dark ? s.highlight.lighter(120) : s.highlight.darker(112);
    const QString appButton =
        s.name == QLatin1String("Colorful") || classic ? css(s.accentColor()) : css(s.tabArea);

    QString sheet;
    sheet += QStringLiteral("#ribbon, #ribbonTabRow { background: %1; }\n").arg(css(s.tabArea));
    sheet += QStringLiteral("#ribbonTabs::tab { color: %1; background: transparent; padding: 4px "
                            "12px; border: 1px solid transparent; border-bottom: none; "
                            "border-top-left-radius: %2px; border-top-right-radius: %2px; }\n")
                 .arg(css(s.tabAreaText))
                 .arg(radius);
    sheet += QStringLiteral("#ribbonTabs::tab:selected { color: %1; background: %2; border-color: "
                            "%3; }\n")
                 .arg(css(s.backgroundText), css(s.background), css(s.border));
    sheet += QStringLiteral("#ribbonTabs::tab:hover:!selected { background: %1; }\n")
                 .arg(css(s.dark ? s.tabArea.lighter(140) : s.tabArea.darker(108)));
    sheet += QStringLiteral("#ribbonTabRow QToolButton { color: %1; }\n").arg(css(s.tabAreaText));
    sheet += QStringLiteral("#ribbonAppButton { color: white; background: %1; padding: 3px 14px; "
                            "border: none; border-radius: %2px; }\n")
                 .arg(appButton)
                 .arg(radius);
    sheet += QStringLiteral("#ribbonPages, #ribbonPage { background: %1; border-bottom: 1px solid "
                            "%2; }\n")
                 .arg(pageBackground, css(s.border));
    sheet += QStringLiteral("#ribbonGroup { background: transparent; border: none; border-right: "
                            "1px solid %1; }\n")
                 .arg(css(s.border));
    sheet += QStringLiteral("#ribbonGroup QToolButton { color: %1; background: transparent; "
                            "border: 1px solid transparent; border-radius: %2px; padding: 1px "
                            "3px; }\n")
                 .arg(css(s.backgroundText))
                 .arg(radius);
    sheet += QStringLiteral("#ribbonGroup QToolButton:hover { background: %1; color: %2; }\n")
                 .arg(css(hot), css(s.highlightText));
    sheet += QStringLiteral("#ribbonGroup QToolButton:pressed, #ribbonGroup QToolButton:checked "
                            "{ background: %1; border-color: %2; color: %3; }\n")
                 .arg(css(pressed), css(s.border), css(s.highlightText));
    sheet += QStringLiteral("#ribbonGroup QToolButton:disabled { color: %1; }\n")
                 .arg(css(s.dark ? QColor(0x90, 0x90, 0x90) : QColor(0xA6, 0xA6, 0xA6)));
    sheet += QStringLiteral("#ribbonGroup QToolButton[popupMode=\"1\"] { padding-right: 14px; }\n"
                            "#ribbonGroup QToolButton::menu-button { border: none; width: 12px; "
                            "background: transparent; }\n");
    sheet += QStringLiteral("#ribbonGroupCaption { color: %1; }\n").arg(css(s.groupCaptionText));
    sheet += QStringLiteral("#ribbonItemCaption { color: %1; }\n").arg(css(s.backgroundText));
    sheet += QStringLiteral("#ribbonSeparator { color: %1; }\n").arg(css(s.border));
    sheet += QStringLiteral("#ribbonAppMenu { background: %1; border: 1px solid %2; }\n")
                 .arg(css(s.background), css(s.border));
    sheet += QStringLiteral("#ribbonAppMenu QLabel { color: %1; }\n").arg(css(s.backgroundText));
    setStyleSheet(sheet);
    // The pop-ups are windows of their own, so they take the same sheet and colours.
    FTipPopup->setColors(s.dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(Qt::white),
                         s.dark ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x26, 0x26, 0x26), s.border);
    FAppMenu->setStyleSheet(sheet);
    update();
    emit looksChanged();
}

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

bool Ribbon::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *button = qobject_cast<QToolButton *>(watched))
        return handleButtonEvent(button, event);
    return false;
}

bool Ribbon::handleButtonEvent(QToolButton *button, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        if (RibbonScreenTip *tip = ScreenTipRepository::tipOf(button->defaultAction())) {
            FTipPopup->showTip(tip, button->mapToGlobal(QPoint(0, button->height() + 2)));
            return true;
        }
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::MouseButtonPress) {
        FTipPopup->hide();
    }
    return false;
}

bool RibbonGroup::eventFilter(QObject *watched, QEvent *event)
{
    // The ribbon above the group shows the screen tips of its buttons.
    auto *button = qobject_cast<QToolButton *>(watched);
    for (QWidget *w = parentWidget(); button && w; w = w->parentWidget())
        if (auto *ribbon = qobject_cast<Ribbon *>(w))
            return ribbon->handleButtonEvent(button, event);
    return QFrame::eventFilter(watched, event);
}
