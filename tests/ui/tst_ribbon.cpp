// The ribbon: items bound to actions, group captions from their toolbars, screen tips,
// application-menu descriptions and the idle update pass.

#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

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
};

void TestRibbon::oneActionServesRibbonAndMenu()
{
    Ribbon ribbon;
    RibbonTab *tab = ribbon.addTab(u"rtGeneral"_s, u"General"_s);
    RibbonGroup *group = tab->addGroup(u"Actions"_s);
    QAction action(u"Add album"_s);
    int runs = 0;
    connect(&action, &QAction::triggered, [&runs] { ++runs; });
    QToolButton *large = group->addLargeButton(&action);
    QToolButton *quick = ribbon.addQuickAccessAction(&action);
    QMenu menu;
    menu.addAction(&action);

    large->click();
    quick->click();
    QCOMPARE(runs, 2);

    action.setEnabled(false);
    QVERIFY(!large->isEnabled());
    QVERIFY(!quick->isEnabled());
    large->click();
    QCOMPARE(runs, 2);

    action.setEnabled(true);
    action.setText(u"Add release"_s);
    QCOMPARE(large->text(), u"Add release"_s);
    QCOMPARE(ribbon.buttonFor(&action), large);
}

void TestRibbon::buttonKinds()
{
    Ribbon ribbon;
    RibbonGroup *group = ribbon.addTab(u"t"_s, u"T"_s)->addGroup(u"G"_s);
    QAction large(u"Large"_s), check(u"Check"_s), split(u"Split"_s);
    check.setCheckable(true);
    QMenu menu;
    menu.addAction(u"First"_s);
    QToolButton *l = group->addLargeButton(&large);
    QToolButton *c = group->addSmallButton(&check);
    QToolButton *s = group->addSplitButton(&split, &menu, false);
    QCOMPARE(l->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(c->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QVERIFY(l->iconSize().height() > c->iconSize().height());
    QCOMPARE(s->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(s->menu(), &menu);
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
    RibbonGroup *withBar = tab->addGroup(bar);
    RibbonGroup *plain = tab->addGroup(u"Plain"_s);
    QCOMPARE(withBar->caption(), u"Actions"_s);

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
    ScreenTipRepository::assign(&action, tip);
    QCOMPARE(ScreenTipRepository::tipOf(&action), tip);
    QToolButton *button = ribbon.addTab(u"t"_s, u"T"_s)->addGroup(u"G"_s)->addLargeButton(&action);
    ribbon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ribbon));

    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &hover);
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
    menu->setDescription(&open, u"Eine andere Datei."_s);
    QCOMPARE(menu->description(&open), u"Eine andere Datei."_s);
    ribbon.setApplicationButtonCaption(u"Datei"_s);
    QCOMPARE(ribbon.applicationButton()->text(), u"Datei"_s);
}

void TestRibbon::idleUpdateSetsStates()
{
    QAction save(u"Save"_s), details(u"Details"_s);
    details.setCheckable(true);
    bool modified = false, paneShown = true;
    int runs = 0;
    ActionUpdater updater(
        [&] {
            ++runs;
            save.setEnabled(modified);
            details.setChecked(paneShown);
        },
        this);
    QTRY_VERIFY(runs > 0);
    QVERIFY(!save.isEnabled());
    QVERIFY(details.isChecked());
    modified = true;
    paneShown = false;
    // Any event lets the loop fall idle again.
    QTimer::singleShot(0, [] {});
    QTRY_VERIFY(save.isEnabled());
    QVERIFY(!details.isChecked());
}

QTEST_MAIN(TestRibbon)
#include "tst_ribbon.moc"
