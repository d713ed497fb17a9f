#pragma once
// The ribbon of the program's main windows: tab pages, each a row of captioned groups of
// large and small buttons, split buttons, check buttons, combos and edits; an application
// menu whose items carry descriptions; a quick-access bar and a bar in the tab area; rich
// screen tips. Every item shows a QAction, so one action serves ribbon, menus and keys.

#include "platform/ui/ribbon/RibbonTheme.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class RibbonLooks;

// A screen tip: a bold header band, a text band and the repository's footer.
class RibbonScreenTip : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    QString header;
    QString text;
};

// The named screen tips of a window; windows translate them by name.
class ScreenTipRepository : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    RibbonScreenTip *addTip(const QString &name, const QString &header = {},
                            const QString &text = {});
    RibbonScreenTip *tip(const QString &name) const;
    QList<RibbonScreenTip *> tips() const { return FTips; }
    QString standardFooter;

    // The tip an action shows instead of its plain tool tip.
    static void assign(QAction *action, RibbonScreenTip *tip);
    static RibbonScreenTip *tipOf(const QAction *action);
    // The footer of the repository a tip belongs to.
    static QString footerOf(const RibbonScreenTip *tip);

private:
    QList<RibbonScreenTip *> FTips;
};

// A toolbar a group shows; the window captions its toolbars and the groups follow them.
class RibbonBar : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    QString caption;
};

// A group of a tab page: its items over its caption. When the page is too narrow the
// group collapses into one large button whose drop-down shows the items.
class RibbonGroup : public QFrame
{
    Q_OBJECT

public:
    RibbonGroup(RibbonBar *bar, const QString &caption, QWidget *parent);

    QToolButton *addLargeButton(QAction *action);
    // Small buttons stack three to a column.
    QToolButton *addSmallButton(QAction *action);
    // The action runs on the button; the arrow opens the menu.
    QToolButton *addSplitButton(QAction *action, QMenu *menu, bool large = true);
    // A combo, edit or other control in a small row, with an optional caption before it.
    void addWidget(QWidget *widget, const QString &caption = {});
    void addSeparator();

    QString caption() const;
    void setCaption(const QString &caption);
    RibbonBar *bar() const { return FBar; }
    QList<QToolButton *> buttons() const { return FButtons; }

    // The width the group needs to show its items, and the width of its collapsed button.
    int expandedWidth() const;
    int collapsedWidth() const;
    bool isCollapsed() const { return FCollapsed; }
    void setCollapsed(bool collapsed);
    QToolButton *collapsedButton() const { return FCollapsedButton; }
    // The drop-down of the collapsed button, which holds the items while it is open.
    QFrame *popup() const { return FPopup; }
    void showPopup();
    // The collapsed button's icon; by default that of the group's first item.
    void setIcon(const QIcon &icon);
    // The small button at the right end of the group's caption (a dialog launcher).
    QToolButton *setCaptionButton(QAction *action);
    QToolButton *captionButton() const { return FCaptionButton; }

    // The buttons that take the keyboard focus in reading order: the collapsed button
    // while collapsed, else every visible item.
    QList<QWidget *> focusChain() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *makeButton(QAction *action, bool large);
    QVBoxLayout *smallColumn();
    void updateCollapsedIcon();
    int frameOverhead() const;

    RibbonBar *FBar = nullptr;
    QWidget *FBody = nullptr; // the items and the caption
    QVBoxLayout *FOuter = nullptr;
    QHBoxLayout *FContent = nullptr;
    QVBoxLayout *FSmallColumn = nullptr;
    int FSmallCount = 0;
    QLabel *FCaption = nullptr;
    QHBoxLayout *FCaptionRow = nullptr;
    QToolButton *FCaptionButton = nullptr;
    QList<QToolButton *> FButtons;
    QList<QWidget *> FWidgets; // controls added with addWidget
    QToolButton *FCollapsedButton = nullptr;
    QFrame *FPopup = nullptr;
    QIcon FIcon;
    bool FCollapsed = false;
};

class RibbonTab : public QWidget
{
    Q_OBJECT

public:
    explicit RibbonTab(QWidget *parent);

    RibbonGroup *addGroup(const QString &caption);
    // A group that shows the toolbar and takes its caption.
    RibbonGroup *addGroup(RibbonBar *bar);
    QList<RibbonGroup *> groups() const { return FGroups; }

    QString caption() const { return FCaption; }
    void setCaption(const QString &caption);

    // Collapses groups from the right until the rest fits the page's width, and expands
    // them again as the page grows.
    void updateCollapsedGroups();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void captionChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QHBoxLayout *FRow = nullptr;
    QList<RibbonGroup *> FGroups;
    QString FCaption;
    bool FUpdating = false;
};

// One row of the application menu: icon, bold caption with its description below, and
// the shortcut at the right; the whole row highlights under the mouse and with the
// keyboard focus. A row may open a sub-menu to its right.
class RibbonMenuItem : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { Action, Split, Menu };
    RibbonMenuItem(QAction *action, QMenu *subMenu, Kind kind, QWidget *parent);

    QAction *action() const { return FAction; }
    QMenu *subMenu() const;
    QString description() const { return FDescription; }
    void setDescription(const QString &description);
    QString shortcutText() const;
    void setScheme(const RibbonColorScheme &scheme);
    void openSubMenu();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void syncFromAction();
    int arrowWidth() const;
    QColor markOnColor(const QColor &back) const;

    QAction *FAction = nullptr;
    QPointer<QMenu> FSubMenu;
    Kind FKind = Kind::Action;
    QString FDescription;
    RibbonColorScheme FScheme;
    bool FHovered = false;
};

// The drop-down of the application button: rows with a caption, a description and the
// shortcut, an optional pane on the right (recent files) and buttons at the foot. Up and
// Down move between the rows, Enter runs one, Right opens its sub-menu, a caption's
// underlined letter runs it directly, Escape closes the menu.
class RibbonApplicationMenu : public QFrame
{
    Q_OBJECT

public:
    explicit RibbonApplicationMenu(QWidget *parent);

    RibbonMenuItem *addItem(QAction *action, const QString &description = {});
    // The row runs the action; its arrow (or Right) opens the menu.
    RibbonMenuItem *addSplitItem(QAction *action, QMenu *menu, const QString &description = {});
    // The row opens the menu; the action gives caption, icon and enabled state.
    RibbonMenuItem *addMenuItem(QAction *action, QMenu *menu, const QString &description = {});
    void addSeparator();
    // A button at the menu's foot.
    QToolButton *addFooterAction(QAction *action);
    QList<RibbonMenuItem *> items() const { return FItemList; }
    QList<QToolButton *> footerButtons() const { return FFooterButtons; }
    RibbonMenuItem *itemFor(const QAction *action) const;

    void setDescription(QAction *action, const QString &description);
    QString description(QAction *action) const;

    void setScheme(const RibbonColorScheme &scheme);
    // Shows the menu with the keyboard focus on its first enabled row.
    void popupAt(const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RibbonMenuItem *add(QAction *action, QMenu *menu, RibbonMenuItem::Kind kind,
                        const QString &description);
    // Moves the focus by step rows among the enabled ones, wrapping at the ends.
    void moveFocus(int step);
    bool handleKey(QKeyEvent *event);

    QVBoxLayout *FItems = nullptr;
    QWidget *FExtraPane = nullptr;
    QVBoxLayout *FExtra = nullptr;
    QHBoxLayout *FFooter = nullptr;
    QLabel *FExtraCaption = nullptr;
    QList<RibbonMenuItem *> FItemList;
    QList<QToolButton *> FFooterButtons;
    QList<QFrame *> FSeparators;
    RibbonColorScheme FScheme;
};

// The pop-up that shows a screen tip.
class ScreenTipPopup : public QFrame
{
    Q_OBJECT

public:
    explicit ScreenTipPopup(QWidget *parent);
    void showTip(const RibbonScreenTip *tip, const QPoint &globalPos);
    void setColors(const QColor &background, const QColor &text, const QColor &border);
    QString headerText() const;
    QString bodyText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *FHeader = nullptr;
    QLabel *FText = nullptr;
    QLabel *FFooter = nullptr;
    QFrame *FFooterLine = nullptr;
    QColor FBackground = Qt::white;
    QColor FBorder = Qt::gray;
};

class Ribbon : public QWidget
{
    Q_OBJECT

public:
    explicit Ribbon(QWidget *parent = nullptr);

    RibbonTab *addTab(const QString &name, const QString &caption);
    QList<RibbonTab *> tabs() const { return FTabs; }
    RibbonTab *currentTab() const;
    void setCurrentTab(RibbonTab *tab);

    RibbonBar *addBar(const QString &name, const QString &caption);
    QList<RibbonBar *> bars() const { return FBars; }

    RibbonApplicationMenu *applicationMenu() const { return FAppMenu; }
    void setApplicationButtonCaption(const QString &caption);
    QToolButton *applicationButton() const { return FAppButton; }

    QToolButton *addQuickAccessAction(QAction *action);
    // The bar at the right end of the tab row.
    QToolButton *addTabAreaAction(QAction *action);
    void addTabAreaWidget(QWidget *widget);
    // The "?" button at the right end of the tab row; emits helpButtonClicked.
    void setHelpButtonVisible(bool visible);

    // Looks: set inside one beginUpdate/endUpdate so the ribbon is styled once. A ribbon
    // follows the application's colour scheme (it starts with it and takes every change)
    // unless told otherwise.
    RibbonStyle ribbonStyle() const { return FStyle; }
    QString colorSchemeName() const { return FSchemeName; }
    RibbonAccent colorSchemeAccent() const { return FAccent; }
    void setRibbonStyle(RibbonStyle style);
    void setColorSchemeName(const QString &name);
    void setColorSchemeAccent(RibbonAccent accent);
    void beginUpdate();
    void endUpdate();
    void setFollowsApplicationScheme(bool follow) { FFollowApplication = follow; }
    const RibbonColorScheme &colorScheme() const { return FScheme; }
    // How often the looks were applied (each application restyles and repaints).
    int styleApplyCount() const { return FApplyCount; }

    // The button that shows the action on the current tab or in the bars, if any.
    QToolButton *buttonFor(const QAction *action) const;
    // Shows the action's screen tip under its button, as hovering does.
    void showScreenTip(QAction *action);
    ScreenTipPopup *screenTipPopup() const { return FTipPopup; }
    // Hovering and leaving a ribbon button: shows or hides its screen tip; arrow keys move
    // the focus to the neighbouring button, Enter runs the focused one.
    bool handleButtonEvent(QToolButton *button, QEvent *event);
    // The ribbon's focusable buttons on the current tab in reading order.
    QList<QWidget *> focusChain() const;

signals:
    void helpButtonClicked();
    void looksChanged();
    // The application button was pressed: the menu opens next, so a window may fill it
    // now instead of while it is made.
    void applicationMenuAboutToShow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A small button on the tab row's quick-access or tab-area bar.
    QToolButton *addBarButton(QHBoxLayout *bar, QAction *action, Qt::ToolButtonStyle style);
    void watchButton(QToolButton *button);
    void looksMayHaveChanged();
    void applyLooks();
    void followApplicationScheme(const RibbonColorScheme &scheme);
    bool moveFocus(QWidget *from, int step);

    QWidget *FTabRow = nullptr;
    QHBoxLayout *FQuickAccess = nullptr;
    QToolButton *FAppButton = nullptr;
    QTabBar *FTabBar = nullptr;
    QHBoxLayout *FTabAreaBar = nullptr;
    QToolButton *FHelpButton = nullptr;
    RibbonLooks *FLooks = nullptr; // made first: every part of the ribbon is drawn by it
    QStackedWidget *FPages = nullptr;
    RibbonApplicationMenu *FAppMenu = nullptr;
    ScreenTipPopup *FTipPopup = nullptr;
    QList<RibbonTab *> FTabs;
    QList<RibbonBar *> FBars;
    QList<QToolButton *> FBarButtons; // quick-access and tab-area buttons

    RibbonStyle FStyle = RibbonStyle::rs2016;
    QString FSchemeName = QStringLiteral("Colorful");
    RibbonAccent FAccent = RibbonAccent::Yellow;
    RibbonColorScheme FScheme;
    int FUpdateCount = 0;
    bool FLooksDirty = false;
    int FApplyCount = 0;
    bool FFollowApplication = true;
};
