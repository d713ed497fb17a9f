#pragma once
// The ribbon of the program's main windows: tab pages, each a row of captioned groups of
// large and small buttons, split buttons, check buttons, combos and edits; an application
// menu whose items carry descriptions; a quick-access bar and a bar in the tab area; rich
// screen tips. Every item shows a QAction, so one action serves ribbon, menus and keys.

#include "platform/ui/ribbon/RibbonTheme.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAction;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QToolButton *makeButton(QAction *action, bool large);
    QVBoxLayout *smallColumn();

    RibbonBar *FBar = nullptr;
    QHBoxLayout *FContent = nullptr;
    QVBoxLayout *FSmallColumn = nullptr;
    int FSmallCount = 0;
    QLabel *FCaption = nullptr;
    QList<QToolButton *> FButtons;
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

signals:
    void captionChanged();

private:
    QHBoxLayout *FRow = nullptr;
    QList<RibbonGroup *> FGroups;
    QString FCaption;
};

// The drop-down of the application button: items with a bold caption and a description,
// and an optional pane on the right (recent files).
class RibbonApplicationMenu : public QFrame
{
    Q_OBJECT

public:
    explicit RibbonApplicationMenu(QWidget *parent);

    QToolButton *addItem(QAction *action, const QString &description = {});
    void addSeparator();
    void setDescription(QAction *action, const QString &description);
    QString description(QAction *action) const;
    // The right pane: a caption and a layout the window fills.
    void setExtraPaneCaption(const QString &caption);
    QVBoxLayout *extraPane() const { return FExtra; }

    void popupAt(const QPoint &globalPos);

private:
    QVBoxLayout *FItems = nullptr;
    QVBoxLayout *FExtra = nullptr;
    QLabel *FExtraCaption = nullptr;
    QHash<QAction *, QLabel *> FDescriptions;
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

    // Looks: set inside one beginUpdate/endUpdate so the ribbon is styled once.
    RibbonStyle ribbonStyle() const { return FStyle; }
    QString colorSchemeName() const { return FSchemeName; }
    RibbonAccent colorSchemeAccent() const { return FAccent; }
    void setRibbonStyle(RibbonStyle style);
    void setColorSchemeName(const QString &name);
    void setColorSchemeAccent(RibbonAccent accent);
    void beginUpdate();
    void endUpdate();
    const RibbonColorScheme &colorScheme() const { return FScheme; }
    // How often the looks were applied (each application restyles and repaints).
    int styleApplyCount() const { return FApplyCount; }

    // The button that shows the action on the current tab or in the bars, if any.
    QToolButton *buttonFor(const QAction *action) const;
    // Shows the action's screen tip under its button, as hovering does.
    void showScreenTip(QAction *action);
    ScreenTipPopup *screenTipPopup() const { return FTipPopup; }
    // Hovering and leaving a ribbon button: shows or hides its screen tip.
    bool handleButtonEvent(QToolButton *button, QEvent *event);

signals:
    void helpButtonClicked();
    void looksChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A small button on the tab row's quick-access or tab-area bar.
    QToolButton *addBarButton(QHBoxLayout *bar, QAction *action, Qt::ToolButtonStyle style);
    void watchButton(QToolButton *button);
    void looksMayHaveChanged();
    void applyLooks();

    QWidget *FTabRow = nullptr;
    QHBoxLayout *FQuickAccess = nullptr;
    QToolButton *FAppButton = nullptr;
    QTabBar *FTabBar = nullptr;
    QHBoxLayout *FTabAreaBar = nullptr;
    QToolButton *FHelpButton = nullptr;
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
};
