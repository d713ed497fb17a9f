// The ribbon: items bound to actions, group captions from their toolbars, screen tips,
// application-menu descriptions and the idle update pass; groups that collapse in a
// narrow window, keyboard focus and mnemonics, and the application menu's keyboard.

#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

// Drives ribbon widgets with clicks, key presses and hand-made hover events, then compares button
// state, focus and drawn pixels with what the bound actions and the colour scheme call for. The
// first tests build a bare Ribbon with a few actions on the stack; the layout, keyboard and
// drawing tests go through RibbonWindow, which has to be shown at a chosen width before widths,
// focus or pixels mean anything. Those widths are computed from the ribbon's own measurements, not
// fixed, so they follow the fonts in use. After a resize the event loop must run once before the
// groups are inspected. Tests share no objects, so their order is free.
class TestRibbon : public QObject
{
    Q_OBJECT

private slots:
    void oneActionServesRibbonAndMenu();
    void buttonKinds();
    void groupCaptionsFollowTheirToolbars();
    void screenTipShowsHeaderTextAndFooter();
    void applicationMenuDescriptions();
    void idleUpdateSetsStates();

    void groupsCollapseFromTheRight();
    void groupWidthFollowsItsItems();
    void collapsedGroupShowsItsItems();
    void arrowKeysMoveTheFocusAndEnterRuns();
    void keyboardFocusIsDrawn();
    void statesAreDrawnInTheScheme();
    void altWithAnUnderlinedLetterRunsTheButton();
    void applicationMenuRowsAndKeys();
    void applicationMenuSubMenusAndFooter();
};

namespace {

// A main window with a ribbon of four groups, each with a few labelled actions.
struct RibbonWindow {
    // Owns the central widget, the ribbon in it and the actions through Qt parenting. The pointers
    // below are borrowed and end with the window.
    QMainWindow window;
    Ribbon *ribbon = nullptr;
    RibbonTab *tab = nullptr;
    // In creation order, three to a group, so index i belongs to group i / 3. Index 4 is "&Cards
    // view", the second item of the second group; tests pick actions by these numbers, so
    // inserting a caption shifts them.
    QList<QAction *> actions;

    RibbonWindow()
    {
        auto *central = new QWidget(&window);
        auto *layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        ribbon = new Ribbon(central);
        layout->addWidget(ribbon);
        // The stretch of 1 hands this field the height the ribbon leaves over, so the ribbon stays
        // at its natural height in the 300 pixel window.
        layout->addWidget(new QLineEdit(central), 1);
        window.setCentralWidget(central);
        tab = ribbon->addTab(u"rtGeneral"_s, u"General"_s);
        // The underlined letters A, R, E, T, C and S are all different, because Qt treats a
        // mnemonic shared by two visible buttons as ambiguous and clicks neither. F must stay free
        // too: the mnemonic test expects Alt+F to open the application menu.
        const char *const groups[][3] = {{"&Add music", "&Remove selected", "&Edit item"},
                                         {"&Thumbnails view", "&Cards view", "&Shelf view"},
                                         {"Quick search", "Quick filter", "Show all"},
                                         {"Play", "Pause", "Show playlist"}};
        int n = 0;
        for (const auto &captions : groups) {
            RibbonGroup *group = tab->addGroup(u"Group %1"_s.arg(++n));
            for (const char *caption : captions) {
                auto *action = new QAction(QLatin1String(caption), &window);
                actions.append(action);
                group->addLargeButton(action);
            }
        }
    }

    // One flag per group, left to right, so a whole layout can be compared with a single list such
    // as {false, false, false, true}.
    QList<bool> collapsed() const
    {
        QList<bool> result;
        for (RibbonGroup *group : tab->groups())
            result.append(group->isCollapsed());
        return result;
    }

    // The width at which the four groups fit unfolded, with four pixels on top. The drop-down test
    // calls it while the last group is collapsed and expects the result to unfold that group
    // again, so it leans on the tab's hint counting groups at their expanded width.
    int fullWidth() const { return tab->sizeHint().width() + 4; }

    // Sizes the window before showing it, so the first layout already happens at the wanted width.
    // A failed QVERIFY marks the running test as failed but returns from this helper, not from its
    // caller.
    void show(int width)
    {
        window.resize(width, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Being exposed is not enough for the keyboard tests: a widget reports hasFocus() only
        // while its window is the active one.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

} // namespace

void TestRibbon::oneActionServesRibbonAndMenu()
{
    Ribbon ribbon;
    RibbonTab *tab = ribbon.addTab(u"rtGeneral"_s, u"General"_s);
    RibbonGroup *group = tab->addGroup(u"Actions"_s);
    QAction action(u"Add album"_s);
    int runs = 0;
    connect(&action, &QAction::triggered, [&runs] { ++runs; });
    // Both buttons are created from the same QAction and have no state of their own. What the test
    // does to the action later must therefore show on them without another call to the ribbon.
    QToolButton *large = group->addLargeButton(&action);
    QToolButton *quick = ribbon.addQuickAccessAction(&action);
    QMenu menu;
    menu.addAction(&action);

    large->click();
    quick->click();
    // The lambda is connected directly, so both clicks have been counted by the time click()
    // returns and no event loop is needed.
    QCOMPARE(runs, 2);

    action.setEnabled(false);
    QVERIFY(!large->isEnabled());
    QVERIFY(!quick->isEnabled());
    // click() on a disabled button does nothing, so the count has to stay at 2.
    large->click();
    QCOMPARE(runs, 2);

    action.setEnabled(true);
    action.setText(u"Add release"_s);
    QCOMPARE(large->text(), u"Add release"_s);
    // Two buttons now show this action, one in the group and one in the quick access bar. The
    // lookup has to return the one in the group.
    QCOMPARE(ribbon.buttonFor(&action), large);
}

void TestRibbon::buttonKinds()
{
    Ribbon ribbon;
    RibbonGroup *group = ribbon.addTab(u"t"_s, u"T"_s)->addGroup(u"G"_s);
    QAction large(u"Large"_s), check(u"Check"_s), split(u"Split"_s);
    // Set before the button is made; the click further down toggles the action only because it is
    // checkable.
    check.setCheckable(true);
    QMenu menu;
    menu.addAction(u"First"_s);
    QToolButton *l = group->addLargeButton(&large);
    QToolButton *c = group->addSmallButton(&check);
    QToolButton *s = group->addSplitButton(&split, &menu, false);
    QCOMPARE(l->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(c->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(l->iconSize().height() > c->iconSize().height());
    // In this mode the arrow opens the menu and the rest of the button runs the action, which is
    // what tells a split button from a plain menu button.
    QCOMPARE(s->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(s->menu(), &menu);
    // State has to travel both ways: the click reaches the action through the button, and the
    // setChecked(false) that follows reaches the button through the action.
    c->click();
    QVERIFY(check.isChecked());
    QVERIFY(c->isChecked());
    check.setChecked(false);
    QVERIFY(!c->isChecked());
    QCOMPARE(group->buttons().size(), 3);
}

void TestRibbon::groupCaptionsFollowTheirToolbars()
{
    Ribbon ribbon;
    RibbonBar *bar = ribbon.addBar(u"BarActions"_s, u"Actions"_s);
    RibbonTab *tab = ribbon.addTab(u"rtGeneral"_s, u"General"_s);
    // This overload takes the caption from the bar and remembers the bar, while the group built
    // from a string has nothing to synchronise with. The two are kept side by side to show that
    // SyncGroupCaptions changes the first and leaves the second alone.
    RibbonGroup *withBar = tab->addGroup(bar);
    RibbonGroup *plain = tab->addGroup(u"Plain"_s);
    QCOMPARE(withBar->caption(), u"Actions"_s);

    // A plain field assignment, which can notify nobody; the group keeps its copy of the old
    // caption until SyncGroupCaptions runs.
    bar->caption = u"Aktionen"_s;
    QCOMPARE(withBar->caption(), u"Actions"_s); // until the captions are synchronised
    TdxRibbonHelper::SyncGroupCaptions(ribbon);
    QCOMPARE(withBar->caption(), u"Aktionen"_s);
    QCOMPARE(plain->caption(), u"Plain"_s);

    tab->setCaption(u"Allgemein"_s);
    QCOMPARE(ribbon.tabs().constFirst()->caption(), u"Allgemein"_s);
}

void TestRibbon::screenTipShowsHeaderTextAndFooter()
{
    Ribbon ribbon;
    ScreenTipRepository tips;
    tips.standardFooter = u"Press F1 for help."_s;
    RibbonScreenTip *tip = tips.addTip(u"stAdd"_s);
    QCOMPARE(tips.tip(u"stAdd"_s), tip);
    // Windows translate tips by name: "cS" + name + "Header" and "Text".
    tip->header = u"Add album"_s;
    tip->text = u"Find an album online."_s;
    QAction action(u"Add"_s);
    // The tip is tied to the action, not to a button, so it can be assigned before a button
    // exists. The hover below then finds it by way of the button's action.
    ScreenTipRepository::assign(&action, tip);
    QCOMPARE(ScreenTipRepository::tipOf(&action), tip);
    QToolButton *button = ribbon.addTab(u"t"_s, u"T"_s)->addGroup(u"G"_s)->addLargeButton(&action);
    ribbon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));

    // Sent by hand instead of resting the mouse and waiting for the tool-tip delay. sendEvent()
    // delivers synchronously, so the popup can be checked on the lines that follow.
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &hover);
    // The popup belongs to the ribbon. The pointer is kept and asked again after the leave event
    // and after the hover over the button without a tip, where it has to be hidden.
    ScreenTipPopup *popup = ribbon.screenTipPopup();
    QVERIFY(popup->isVisible());
    QCOMPARE(popup->headerText(), u"Add album"_s);
    QCOMPARE(popup->bodyText(), u"Find an album online."_s);
    QCOMPARE(ScreenTipRepository::footerOf(tip), u"Press F1 for help."_s);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QVERIFY(!popup->isVisible());

    // An action without a tip keeps the plain tool tip.
    QAction plainAction(u"Plain"_s);
    QToolButton *plain =
        ribbon.tabs().constFirst()->groups().constFirst()->addSmallButton(&plainAction);
    QHelpEvent hover2(QEvent::ToolTip, QPoint(2, 2), plain->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(plain, &hover2);
    QVERIFY(!popup->isVisible());
}

void TestRibbon::applicationMenuDescriptions()
{
    Ribbon ribbon;
    QAction open(u"Open database"_s);
    RibbonApplicationMenu *menu = ribbon.applicationMenu();
    menu->addItem(&open, u"Open another catalogue file."_s);
    QCOMPARE(menu->description(&open), u"Open another catalogue file."_s);
    // Descriptions are looked up by action, so a translation can replace the text given to
    // addItem() without holding on to the row.
    menu->setDescription(&open, u"Eine andere Datei."_s);
    QCOMPARE(menu->description(&open), u"Eine andere Datei."_s);
    ribbon.setApplicationButtonCaption(u"Datei"_s);
    QCOMPARE(ribbon.applicationButton()->text(), u"Datei"_s);
}

void TestRibbon::idleUpdateSetsStates()
{
    QAction save(u"Save"_s), details(u"Details"_s);
    details.setCheckable(true);
    // Both values are the opposite of a new QAction's state, which is enabled and unchecked. The
    // first comparisons can therefore pass only if the update pass has really run.
    bool modified = false, paneShown = true;
    int runs = 0;
    // The lambda captures the locals above by reference. The updater is declared after them and so
    // is destroyed first; moving it above them would reverse that order.
    ActionUpdater updater(
        [&] {
            ++runs;
            save.setEnabled(modified);
            details.setChecked(paneShown);
        },
        this);
    // QTRY_VERIFY spins the event loop while it waits, and that is what gives the updater an idle
    // moment. A plain QVERIFY would read runs before the loop had turned.
    QTRY_VERIFY(runs > 0);
    QVERIFY(!save.isEnabled());
    QVERIFY(details.isChecked());
    modified = true;
    paneShown = false;
    // Any event lets the loop fall idle again.
    QTimer::singleShot(0, [] {});
    // Waiting for one action is enough: the same pass sets details directly after save, so the
    // next line can check it without waiting.
    QTRY_VERIFY(save.isEnabled());
    QVERIFY(!details.isChecked());
}

void TestRibbon::groupsCollapseFromTheRight()
{
    RibbonWindow w;
    const int full = w.fullWidth();
    w.show(full + 50);
    QCOMPARE(w.collapsed(), QList<bool>({false, false, false, false}));

    // Narrowing the window collapses groups from the right, one more at each step, and
    // never lets a visible large button get narrower than its caption.
    int collapsedCount = 0;
    // The first step repeats the starting width. From there the window loses 10 pixels at a time
    // down to 150, where no group fits unfolded any more.
    for (int width = full + 50; width >= 150; width -= 10) {
        w.window.resize(width, 300);
        // Lets the pending resize and layout events through; the groups would otherwise still show
        // the state of the previous width.
        QTest::qWait(0);
        const QList<bool> now = w.collapsed();
        const int count = int(now.count(true));
        QVERIFY2(count >= collapsedCount, qPrintable(u"width %1"_s.arg(width)));
        // With four groups and a count of 1 the condition i >= 3 holds for the last group alone;
        // with a count of 3 it holds for indexes 1 to 3. An unfolded group to the right of a
        // collapsed one fails here.
        for (int i = 0; i < now.size(); ++i)
            QCOMPARE(now.at(i), i >= now.size() - count); // a suffix of the groups
        collapsedCount = count;
        for (RibbonGroup *group : w.tab->groups())
            if (!group->isCollapsed())
                for (QToolButton *button : group->buttons())
                    QVERIFY2(button->width() >= button->sizeHint().width(),
                             qPrintable(u"%1 at window width %2"_s.arg(button->text()).arg(width)));
    }
    QCOMPARE(w.collapsed(), QList<bool>({true, true, true, true}));

    // Widening expands them again, the leftmost first.
    w.window.resize(full - w.tab->groups().constLast()->expandedWidth() +
                        w.tab->groups().constLast()->collapsedWidth() + 10,
                    300);
    QTest::qWait(0);
    QCOMPARE(w.collapsed(), QList<bool>({false, false, false, true}));
    w.window.resize(full + 50, 300);
    QTest::qWait(0);
    QCOMPARE(w.collapsed(), QList<bool>({false, false, false, false}));
    // Qt layouts keep a window from shrinking below the minimum of its contents. A ribbon asking
    // for its full width as the minimum would hold the window open and its groups could not
    // collapse.
    QVERIFY(w.ribbon->minimumSizeHint().width() < 300);
}

void TestRibbon::groupWidthFollowsItsItems()
{
    // Each change to the first group, made once after the group was measured and once in
    // a window that never measured it: both must then give the same width.
    struct Change {
        const char *name;
        bool widens; // false: narrows
        // Takes the window as an argument because it is run twice, on a window already measured
        // and on a fresh one. It must not keep pointers into either.
        std::function<void(RibbonWindow &)> apply;
    };
    const Change changes[] = {
        {"longer caption", true,
         [](RibbonWindow &w) {
             w.actions.at(0)->setText(u"&Add music from a much longer caption"_s);
         }},
        {"hidden item", false,
         [](RibbonWindow &w) { w.tab->groups().at(0)->buttons().at(1)->hide(); }},
        {"added item", true,
         [](RibbonWindow &w) {
             auto *more = new QAction(u"More"_s, &w.window);
             w.tab->groups().at(0)->addSmallButton(more);
         }},
        {"icon of a small item", true,
         [](RibbonWindow &w) {
             // The item is added first and gets its icon afterwards, so the icon arrives as a
             // change to an existing button, not as part of a new one.
             auto *small = new QAction(u"Small"_s, &w.window);
             w.tab->groups().at(0)->addSmallButton(small);
             QPixmap mark(16, 16);
             mark.fill(Qt::red);
             small->setIcon(QIcon(mark));
         }},
        {"group caption", true,
         [](RibbonWindow &w) {
             // Has to be wider than the buttons, since otherwise they would decide the group's
             // width and the caption would change nothing.
             w.tab->groups().at(0)->setCaption(
                 u"A group caption far wider than the three buttons of the group put side by side"_s);
         }},
        // The ribbon's style sheet decides the fonts of its items.
        {"font in the style sheet", true,
         [](RibbonWindow &w) {
             w.tab->groups().at(0)->setStyleSheet(u"QToolButton { font-size: 24pt; }"_s);
         }},
        {"style sheet", true,
         [](RibbonWindow &w) {
             w.tab->groups().at(0)->setStyleSheet(u"QToolButton { padding: 0 30px; }"_s);
         }},
    };
    for (const Change &change : changes) {
        RibbonWindow measured;
        // The spare 400 pixels leave room for the changes that widen the group, so that it is not
        // collapsed by its own growth while it is being measured.
        measured.show(measured.fullWidth() + 400);
        RibbonGroup *group = measured.tab->groups().at(0);
        const int before = group->expandedWidth();
        const int tabBefore = measured.tab->sizeHint().width();
        // Collapsing and expanding again gives the width back.
        group->setCollapsed(true);
        QCoreApplication::processEvents();
        group->setCollapsed(false);
        QCoreApplication::processEvents();
        QCOMPARE(group->expandedWidth(), before);
        change.apply(measured);
        QCoreApplication::processEvents();
        const int after = group->expandedWidth();

        // The change is applied before this window is first shown, so no earlier measurement can
        // be reused. If the first window kept a stale width, the two results would differ.
        RibbonWindow fresh;
        change.apply(fresh);
        fresh.show(measured.window.width());
        QCoreApplication::processEvents();
        const int expected = fresh.tab->groups().at(0)->expandedWidth();
        QVERIFY2(after == expected,
                 qPrintable(u"%1: %2, never measured %3"_s.arg(QLatin1String(change.name))
                                .arg(after)
                                .arg(expected)));
        // Guards against a change without effect, for which both windows would agree on the old
        // width and the comparison above would pass.
        QVERIFY2(change.widens ? after > before : after < before, change.name);
        // The tab's hint has to move by exactly the group's difference: if the group grows from
        // 200 to 260, the hint grows by 60. A tab that kept an old sum fails here.
        QCOMPARE(measured.tab->sizeHint().width(), tabBefore + after - before);
    }
}

void TestRibbon::collapsedGroupShowsItsItems()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    RibbonGroup *last = w.tab->groups().constLast();
    w.window.resize(w.fullWidth() - last->expandedWidth() + last->collapsedWidth() + 10, 300);
    QTest::qWait(0);
    QVERIFY(last->isCollapsed());
    QToolButton *groupButton = last->collapsedButton();
    QVERIFY(groupButton->isVisible());
    QCOMPARE(groupButton->text(), last->caption());
    // The test's actions have no icons, so the second half of the condition holds. With icons, the
    // collapsed button would have to show one as well.
    QVERIFY(!groupButton->icon().isNull() || last->buttons().constFirst()->icon().isNull());

    groupButton->click();
    QVERIFY(last->popup()->isVisible());
    QToolButton *play = last->buttons().constFirst();
    QVERIFY(play->isVisible());
    // Opening moves the real buttons into the popup instead of making copies, so window() now
    // names the popup. The pointer stays good, and after widening the same button must report the
    // main window again.
    QCOMPARE(play->window(), last->popup());
    QTRY_VERIFY(play->hasFocus());
    QSignalSpy triggered(play->defaultAction(), &QAction::triggered);
    play->click();
    QCOMPARE(triggered.count(), 1);
    QVERIFY(!last->popup()->isVisible()); // a command closes the drop-down

    // Expanded again, the items are back in the group.
    w.window.resize(w.fullWidth() + 50, 300);
    QTest::qWait(0);
    QVERIFY(!last->isCollapsed());
    QCOMPARE(play->window(), &w.window);
    QVERIFY(play->isVisible());
}

void TestRibbon::arrowKeysMoveTheFocusAndEnterRuns()
{
    RibbonWindow w;
    w.actions.at(1)->setEnabled(false); // skipped by the arrows
    w.show(w.fullWidth() + 50);
    const QList<QWidget *> chain = w.ribbon->focusChain();
    // Twelve actions less the disabled one. The number leaves no place for the application button
    // or the tabs, so the chain covers just the enabled items of the groups.
    QCOMPARE(chain.size(), 11);
    QToolButton *first = w.ribbon->buttonFor(w.actions.at(0));
    first->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(first->hasFocus());

    QTest::keyClick(first, Qt::Key_Right);
    QToolButton *third = w.ribbon->buttonFor(w.actions.at(2));
    QVERIFY(third->hasFocus());
    QTest::keyClick(third, Qt::Key_Down); // into the next group
    QVERIFY(w.ribbon->buttonFor(w.actions.at(3))->hasFocus());
    // From index 3 the first Left goes to 2 and the second to 0, since 1 is disabled. Keys are
    // sent to the current focus widget because the focus moves between the two presses.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QVERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Left); // wraps to the last
    QVERIFY(w.ribbon->buttonFor(w.actions.constLast())->hasFocus());

    QSignalSpy triggered(w.actions.constLast(), &QAction::triggered);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(triggered.count(), 1);

    // A collapsed group is one stop; Enter opens it with the focus on its first item.
    RibbonGroup *last = w.tab->groups().constLast();
    // The focus sits on the last action's button at this point. Collapsing takes that button out
    // of the row, so the collapsed button has to inherit the focus or the keyboard user would lose
    // their place.
    w.window.resize(w.fullWidth() - last->expandedWidth() + last->collapsedWidth() + 10, 300);
    QTest::qWait(0);
    QVERIFY(last->isCollapsed());
    QCOMPARE(w.ribbon->focusChain().constLast(), last->collapsedButton());
    QVERIFY(last->collapsedButton()->hasFocus()); // the focus moved with the items
    QTest::keyClick(last->collapsedButton(), Qt::Key_Return);
    QTRY_VERIFY(last->popup()->isVisible());
    QTRY_VERIFY(last->buttons().constFirst()->hasFocus());
    QTest::keyClick(last->buttons().constFirst(), Qt::Key_Right); // stays in the drop-down
    QVERIFY(last->buttons().at(1)->hasFocus());
    QTest::keyClick(last->buttons().at(1), Qt::Key_Escape);
    QTRY_VERIFY(!last->popup()->isVisible());
}

void TestRibbon::keyboardFocusIsDrawn()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    QToolButton *button = w.ribbon->buttonFor(w.actions.at(4));
    // Taken before the focus is set, as the reference picture. If the button already had the focus
    // here, the two pictures could not differ.
    const QImage plain = button->grab().toImage();
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QVERIFY(plain != focused);
    // The frame runs along the edge in the scheme's focus colour.
    const QColor frame = w.ribbon->colorScheme().focusFrame;
    // Samples the left edge at mid-height and then the second pixel row at mid-width, away from
    // the corners. Going through QColor drops the alpha of the grabbed pixel, so colours alone are
    // compared.
    QCOMPARE(QColor(focused.pixel(0, button->height() / 2)).rgb(), frame.rgb());
    QCOMPARE(QColor(focused.pixel(button->width() / 2, 1)).rgb(), frame.rgb());
    QVERIFY(contrastRatio(frame, w.ribbon->colorScheme().background) >= kMinMarkContrast);
}

// What the ribbon draws for a button's states, a tab and a group's frame: the colours of
// its scheme, in a light and a dark theme, also after a change of theme.
void TestRibbon::statesAreDrawnInTheScheme()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    QToolButton *checked = w.ribbon->buttonFor(w.actions.at(3));
    QToolButton *disabled = w.ribbon->buttonFor(w.actions.at(4));
    QToolButton *hot = w.ribbon->buttonFor(w.actions.at(6));
    // The states are set on the actions, not on the buttons, and once before the loop. They have
    // to survive the change of theme.
    w.actions.at(3)->setCheckable(true);
    w.actions.at(3)->setChecked(true);
    w.actions.at(4)->setEnabled(false);
    const auto pixel = [](QWidget *widget, QPoint at) {
        return QColor(widget->grab().toImage().pixel(at)).rgb();
    };
    // A light theme first and then a dark one on the same ribbon, so the second round also shows
    // that the buttons drop the colours of the first.
    for (const int theme : {8, 0}) {
        TdxRibbonHelper::ApplyColorScheme(*w.ribbon, theme, 1);
        const RibbonColorScheme &s = w.ribbon->colorScheme();
        QTest::mouseMove(hot, hot->rect().center());
        QTRY_VERIFY(hot->underMouse());
        // The third row below the top edge lies inside the frame and above the caption, so it
        // shows the fill; row 0 of the checked button is the frame itself.
        QCOMPARE(pixel(hot, {hot->width() / 2, 3}), s.highlight.rgb());
        QCOMPARE(pixel(checked, {checked->width() / 2, 3}), s.pressed.rgb());
        QCOMPARE(pixel(checked, {checked->width() / 2, 0}), s.border.rgb());
        // A disabled caption (the test's actions have no icons) is drawn in the disabled
        // colour, not in the text colour.
        const QImage off = disabled->grab().toImage();
        // Smoothed letters leave many blends between ink and background. The test therefore
        // collects the colours found and asks whether the two pure ones are among them, instead of
        // expecting a single ink.
        QSet<QRgb> inks;
        for (int y = 0; y < off.height(); ++y)
            for (int x = 0; x < off.width(); ++x)
                if (QColor(off.pixel(x, y)).rgb() != s.background.rgb())
                    inks.insert(QColor(off.pixel(x, y)).rgb());
        QVERIFY(inks.contains(s.disabledText.rgb()));
        QVERIFY(!inks.contains(s.backgroundText.rgb()));
        // The selected tab is the page's colour, the strip around it the tab area's.
        auto *tabs = w.ribbon->findChild<QTabBar *>(u"ribbonTabs"_s);
        QVERIFY(tabs);
        const QRect first = tabs->tabRect(0);
        // Read at the tab's bottom row, where it meets the page: another colour there would show
        // as a line between the tab and its page.
        QCOMPARE(pixel(tabs, {first.center().x(), first.bottom()}), s.background.rgb());
        QCOMPARE(pixel(w.ribbon, {w.ribbon->width() - 3, 3}), s.tabArea.rgb());
        // The line at the right of each group.
        RibbonGroup *group = w.tab->groups().constFirst();
        QCOMPARE(pixel(group, {group->width() - 1, group->height() / 2}), s.border.rgb());
    }
}

void TestRibbon::altWithAnUnderlinedLetterRunsTheButton()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    // The caption keeps its "&", so Alt and the letter reach it as in any Qt window.
    QToolButton *remove = w.ribbon->buttonFor(w.actions.at(1));
    // A large button breaks a caption of two words over two lines, so the space comes back as a
    // line break while the "&" stays in front. A single word such as "&Karten" is left as it is.
    QCOMPARE(remove->text(), u"&Remove\nselected"_s);
    QSignalSpy removed(w.actions.at(1), &QAction::triggered);
    // Sent to the window, not to the button, so that the key has to find its way through Qt's
    // shortcut handling.
    QTest::keyClick(&w.window, Qt::Key_R, Qt::AltModifier);
    QTRY_COMPARE(removed.count(), 1);
    QSignalSpy cards(w.actions.at(4), &QAction::triggered);
    QTest::keyClick(&w.window, Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(cards.count(), 1);
    // A caption changed later keeps working.
    w.actions.at(4)->setText(u"&Karten"_s);
    QCOMPARE(w.ribbon->buttonFor(w.actions.at(4))->text(), u"&Karten"_s);
    QTest::keyClick(&w.window, Qt::Key_K, Qt::AltModifier);
    // The spy watches the action, which outlives the change of caption, and it still holds the run
    // from Alt+C. Two is therefore the total, not a second double run.
    QTRY_COMPARE(cards.count(), 2);
    // The application button opens its menu with Alt+F.
    QTest::keyClick(&w.window, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY(w.ribbon->applicationMenu()->isVisible());
    w.ribbon->applicationMenu()->hide();
}

void TestRibbon::applicationMenuRowsAndKeys()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    QAction newDb(u"New database"_s), openDb(u"Open database"_s), saveAs(u"Save database as..."_s),
        exitAction(u"E&xit"_s);
    newDb.setShortcut(QKeySequence(u"Ctrl+N"_s));
    exitAction.setShortcut(QKeySequence(u"Ctrl+Alt+X"_s));
    openDb.setEnabled(false);
    RibbonApplicationMenu *menu = w.ribbon->applicationMenu();
    RibbonMenuItem *newItem = menu->addItem(&newDb, u"Create an empty catalogue file."_s);
    RibbonMenuItem *openItem = menu->addItem(&openDb);
    RibbonMenuItem *saveItem = menu->addItem(&saveAs);
    menu->addSeparator();
    RibbonMenuItem *exitItem = menu->addItem(&exitAction);
    // The native form is what the platform shows the user, so the expected text is built the same
    // way and not written out.
    QCOMPARE(newItem->shortcutText(), QKeySequence(u"Ctrl+N"_s).toString(QKeySequence::NativeText));

    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // Rows run the full width of the menu.
    QCOMPARE(newItem->width(), menu->contentsRect().width() - 2);
    QCOMPARE(newItem->width(), saveItem->width());
    QCOMPARE(newItem->width(), exitItem->width());
    QVERIFY(newItem->width() >= newItem->sizeHint().width());
    QTRY_VERIFY(newItem->hasFocus());

    // The row under the keyboard focus is lit across its whole width.
    const QColor lit = w.ribbon->colorScheme().highlight;
    const QImage focusedRow = newItem->grab().toImage();
    // Read three pixels from the right edge, clear of the caption, so a light that covers only the
    // text is caught.
    QCOMPARE(QColor(focusedRow.pixel(newItem->width() - 3, newItem->height() / 2)).rgb(),
             lit.rgb());
    const QImage idleRow = saveItem->grab().toImage();
    QCOMPARE(QColor(idleRow.pixel(saveItem->width() - 3, saveItem->height() / 2)).rgb(),
             w.ribbon->colorScheme().popup.rgb());

    // The mouse lights a row just the same.
    const QPoint inside(saveItem->width() - 3, saveItem->height() / 2);
    // The event is built by hand so the result does not depend on where the real pointer is. The
    // keyboard focus stays on the first row meanwhile, so this row's light can come from the hover
    // alone.
    QEnterEvent enter{QPointF(inside), QPointF(inside), QPointF(saveItem->mapToGlobal(inside))};
    QApplication::sendEvent(saveItem, &enter);
    QCOMPARE(QColor(saveItem->grab().toImage().pixel(inside)).rgb(), lit.rgb());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(saveItem, &leave);
    QCOMPARE(QColor(saveItem->grab().toImage().pixel(inside)).rgb(),
             w.ribbon->colorScheme().popup.rgb());

    // Down skips the disabled row; Up from the first wraps to the last.
    QTest::keyClick(newItem, Qt::Key_Down);
    QVERIFY(saveItem->hasFocus());
    QVERIFY(!openItem->hasFocus());
    QTest::keyClick(saveItem, Qt::Key_Up);
    QVERIFY(newItem->hasFocus());
    // Wrapping reaches the row behind the separator, which is therefore no stop of its own.
    QTest::keyClick(newItem, Qt::Key_Up);
    QVERIFY(exitItem->hasFocus());
    QTest::keyClick(exitItem, Qt::Key_Home);
    QVERIFY(newItem->hasFocus());

    // Enter runs the row and closes the menu.
    QSignalSpy created(&newDb, &QAction::triggered);
    QTest::keyClick(newItem, Qt::Key_Return);
    QCOMPARE(created.count(), 1);
    QVERIFY(!menu->isVisible());

    // A click anywhere on the row runs it too, not only on its icon.
    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QSignalSpy saved(&saveAs, &QAction::triggered);
    QTest::mouseClick(saveItem, Qt::LeftButton, {}, QPoint(saveItem->width() - 10, 5));
    QCOMPARE(saved.count(), 1);
    QVERIFY(!menu->isVisible());

    // The underlined letter runs its row; Escape closes the menu.
    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QSignalSpy exited(&exitAction, &QAction::triggered);
    // No Alt here: inside the open menu the bare letter is enough, unlike on the ribbon, where the
    // button needs Alt.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    QCOMPARE(exited.count(), 1);
    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
}

void TestRibbon::applicationMenuSubMenusAndFooter()
{
    RibbonWindow w;
    w.show(w.fullWidth() + 50);
    QAction add(u"&Add music"_s), exportTo(u"Export to..."_s), options(u"Advanced options"_s),
        exitAction(u"E&xit"_s), html(u"HTML"_s), byBarcode(u"Add by entering barcode"_s);
    QMenu addMenu, exportMenu;
    addMenu.addAction(&byBarcode);
    exportMenu.addAction(&html);
    RibbonApplicationMenu *menu = w.ribbon->applicationMenu();
    RibbonMenuItem *addItem = menu->addSplitItem(&add, &addMenu);
    RibbonMenuItem *exportItem = menu->addMenuItem(&exportTo, &exportMenu);
    menu->addItem(&options);
    // The same action appears as a row and as a footer button. The later checks use the button, so
    // the two must stay separate stops for the keyboard.
    QToolButton *optionsButton = menu->addFooterAction(&options);
    QToolButton *exitButton = menu->addFooterAction(&exitAction);
    QCOMPARE(menu->footerButtons(), QList<QToolButton *>({optionsButton, exitButton}));

    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTRY_VERIFY(addItem->hasFocus());
    // Right opens the sub-menu of a split row; Enter runs its own action.
    QTest::keyClick(addItem, Qt::Key_Right);
    QTRY_VERIFY(addMenu.isVisible());
    addMenu.hide();
    QSignalSpy added(&add, &QAction::triggered);
    // The sub-menu was hidden by hand just before, so Enter goes to the row itself and must run
    // its action, not reopen the sub-menu.
    QTest::keyClick(addItem, Qt::Key_Return);
    QCOMPARE(added.count(), 1);

    // A menu row opens its sub-menu on a click; an item chosen there closes the menu.
    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QSignalSpy exported(&exportTo, &QAction::triggered);
    QTest::mouseClick(exportItem, Qt::LeftButton, {}, QPoint(20, 5));
    QTRY_VERIFY(exportMenu.isVisible());
    // The row's own action must not fire, because a click on a row of this kind merely opens its
    // sub-menu. On a split row the own action does run.
    QCOMPARE(exported.count(), 0);
    // Stands in for choosing the item. trigger() does not close a QMenu, which is why the sub-menu
    // is hidden by hand, while the application menu has to close in response to the action.
    html.trigger();
    exportMenu.hide();
    QVERIFY(!menu->isVisible());

    // The footer buttons are reached with the arrows after the last row.
    menu->popupAt(w.window.mapToGlobal(QPoint(0, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // End goes past the rows to the last footer button, so rows and footer form one sequence. From
    // there Up and Down step between the two buttons.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    QVERIFY(exitButton->hasFocus());
    QTest::keyClick(exitButton, Qt::Key_Up);
    QVERIFY(optionsButton->hasFocus());
    QSignalSpy exited(&exitAction, &QAction::triggered);
    QTest::keyClick(optionsButton, Qt::Key_Down);
    QTest::keyClick(exitButton, Qt::Key_Return);
    QCOMPARE(exited.count(), 1);
    QVERIFY(!menu->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestRibbon)
#include "tst_ribbon.moc"
