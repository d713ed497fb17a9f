// Field visibility: the tree of pages, groups and fields; a page whose fields are all
// hidden disappears; the hidden names survive a restart in "HiddenFields".

#include "core/uDialogTypes.h"
#include "core/uRegistry.h"
#include "core/ui/frmCustomizeFieldVisibility.h"
#include "platform/registry/Registry.h"
#include "platform/ui/forms/FormLayout.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Checks how a tree of nodes built from a form layout hides and shows fields, both directly and
// through the dialog, and how the choice is stored. The path under test is the same throughout:
// nodes are built from the tabbed group, the leaves' Visible flags are changed, and applying them
// writes the flags back and works out pages and groups from their leaves. Saving and loading work
// on the layout itself, through one registry key. The registry store and the dialog's ExecHook are
// shared by the whole process, so init() resets both before each test.
const QString kKey = u"Software\\ZorvaneTest\\Layout\\ZRVReleaseEditForm.FieldsVisibility"_s;

// An editing window's layout: pages with titled groups, an untitled and a "New Group"
// group, a page of labels and buttons only.
struct EditorLayout {
    // The control comes first and the group pointers below are filled from it in the constructor.
    // They point into its element tree, so they are of use only as long as this object lives.
    FormLayoutControl control;
    FormLayoutGroup *tabs = nullptr;
    FormLayoutGroup *general = nullptr, *classical = nullptr, *notes = nullptr;
    FormLayoutGroup *gbRelease = nullptr, *newGroup = nullptr;

    EditorLayout()
    {
        // The expected trees in the tests follow the order of the calls here. An added field with
        // a caption and an editor changes those lists and the indexes used to reach nodes, such as
        // items[1] for the Classical page.
        FormLayoutGroup *root = control.root();
        tabs = root->addGroup(u"lgTabs"_s, QString(), FormLayoutGroup::Kind::Tabbed);
        general = tabs->addGroup(u"lgGeneral"_s, u"General"_s);
        gbRelease = general->addGroup(u"gbRelease"_s, u"Release"_s);
        gbRelease->addItem(u"liArtist"_s, u"Artist"_s, new QLineEdit);
        gbRelease->addItem(u"liTitle"_s, u"Title"_s, new QLineEdit);
        // Year sits one level deeper than Artist and Title, in a group without a caption, yet must
        // be listed beside them under Release.
        FormLayoutGroup *row = gbRelease->addAutoGroup();
        row->addItem(u"liYear"_s, u"Year"_s, new QLineEdit);
        newGroup = general->addGroup(u"lgNew"_s, u"New Group"_s);
        newGroup->addItem(u"liBarcode"_s, u"Barcode"_s, new QLineEdit);
        general->addItem(u"liHint"_s, u"Hint"_s, new QLabel(u"Read me"_s));
        general->addItem(u"liButton"_s, u"Go"_s, new QPushButton(u"Go"_s));
        general->addItem(u"liNoCaption"_s, QString(), new QLineEdit);

        classical = tabs->addGroup(u"lgClassical"_s, u"Classical"_s);
        FormLayoutGroup *plain = classical->addPlainGroup(u"lgPlain"_s);
        plain->addItem(u"liComposer"_s, u"Composer"_s, new QLineEdit);
        plain->addItem(u"liConductor"_s, u"Conductor"_s, new QLineEdit);

        notes = tabs->addGroup(u"lgNotes"_s, u"Notes"_s);
        notes->addItem(u"liNotesLabel"_s, u"Notes"_s, new QLabel(u"Nothing to edit"_s));
    }
    FormLayoutElement *item(const QString &name) const { return control.findElement(name); }
    bool tabVisible(FormLayoutGroup *page) const
    {
        // The tab is found through the page's own widget. For a widget that is no tab, indexOf()
        // gives -1 and isTabVisible() false, so a lost page would look like a hidden one; tests
        // that hide a page therefore also check that a shown one reports true.
        QTabWidget *w = tabs->tabWidget();
        return w->isTabVisible(w->indexOf(page->widget()));
    }
};

QStringList names(const TVisibilityNode &node)
{
    // Each level of the recursion puts two more spaces before the lines of its children. Artist is
    // returned as "Artist", becomes "  Artist" under Release and "    Artist" under General.
    QStringList out{node.DisplayName};
    for (const auto &child : node.Children())
        for (const QString &n : names(*child))
            out.append(u"  "_s + n);
    return out;
}

QStringList treeTexts(QTreeWidgetItem *item, int depth = 0)
{
    // Indents by depth, two spaces a level, which gives the same text form as names(), so widget
    // trees and node trees can be compared with the same kind of list.
    QStringList out{QString(depth * 2, u' ') + item->text(0)};
    for (int i = 0; i < item->childCount(); ++i)
        out += treeTexts(item->child(i), depth + 1);
    return out;
}

QStringList treeTexts(QTreeWidget *tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out += treeTexts(tree->topLevelItem(i));
    return out;
}

} // namespace

class TestFieldVis : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void treeListsPagesGroupsAndEditorsOnly();
    void hidingEveryFieldOfAPageHidesThePage();
    void dialogMovesFieldsAndAppliesOnConfirm();
    void cancelLeavesTheLayout();
    void choiceSurvivesARestart();
    void loadingShowsNothingTheLayoutHides();
    void applyingShowsAPageOtherCodeHid();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFieldVis::init()
{
    // QtTest calls init() before each test function. The new directory is made before the old one
    // is deleted, and the store then moves to a file in it, so no test reads what an earlier one
    // saved.
    m_dir = std::make_unique<QTemporaryDir>();
    platform::RegistryStore::instance().setFilePath(m_dir->filePath(u"registry.json"_s));
    // The hook is static and outlives the test that set it. One of the hooks captures local
    // variables by reference and must not be called after its test has returned.
    TCustomizeFieldVisibilityForm::ExecHook = nullptr;
}

void TestFieldVis::treeListsPagesGroupsAndEditorsOnly()
{
    EditorLayout layout;
    // The tabbed group is passed, not the control's root, so the top level of the result is the
    // pages themselves.
    const TVisibilityNodeList items =
        TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(layout.tabs);
    // The notes page has nothing listable; "New Group" and untitled groups pass their
    // fields up; labels, buttons and captionless items are left out.
    QCOMPARE(items.size(), size_t(2));
    // A failed QCOMPARE leaves the test function, so the size check above must stay before these
    // index accesses.
    QCOMPARE(names(*items[0]), (QStringList{u"General"_s, u"  Release"_s, u"    Artist"_s,
                                            u"    Title"_s, u"    Year"_s, u"  Barcode"_s}));
    QCOMPARE(names(*items[1]), (QStringList{u"Classical"_s, u"  Composer"_s, u"  Conductor"_s}));
    QVERIFY(!items[0]->IsLeaf);
    // Data leads from a node back to the layout element it was built from; applying the nodes has
    // to find its target that way.
    QCOMPARE(items[0]->Data, layout.general);
    // Child 0 of General is the Release group, child 1 is Barcode, raised out of its "New Group".
    QVERIFY(items[0]->Children()[1]->IsLeaf);
}

void TestFieldVis::hidingEveryFieldOfAPageHidesThePage()
{
    EditorLayout layout;
    TVisibilityNodeList items =
        TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(layout.tabs);
    // Only the leaves are changed. The page's own node keeps its flag, so the page can disappear
    // only if applying works it out from the fields below it.
    for (const auto &leaf : items[1]->Children())
        leaf->Visible = false;
    TCustomizeFieldVisibilityForm::ApplyVisibilityToLayoutControl(items);
    QVERIFY(!layout.item(u"liComposer"_s)->isVisible());
    QVERIFY(!layout.classical->isVisible());
    QVERIFY(!layout.tabVisible(layout.classical));
    QVERIFY(layout.tabVisible(layout.general));

    // One field back shows the page again.
    items[1]->Children()[0]->Visible = true;
    // The same nodes are applied again, so applying must work in both directions: Composer is
    // shown, while Conductor, whose node is still false, stays hidden.
    TCustomizeFieldVisibilityForm::ApplyVisibilityToLayoutControl(items);
    QVERIFY(layout.classical->isVisible());
    QVERIFY(layout.tabVisible(layout.classical));
    QVERIFY(!layout.item(u"liConductor"_s)->isVisible());

    // A titled group follows its fields the same way.
    TVisibilityNode *release = items[0]->Children()[0].get();
    // Covers Year too, since the untitled group passed it up as a direct child of Release.
    for (const auto &leaf : release->Children())
        leaf->Visible = false;
    TCustomizeFieldVisibilityForm::ApplyVisibilityToLayoutControl(items);
    QVERIFY(!layout.gbRelease->isVisible());
    QVERIFY(layout.general->isVisible()); // the barcode is still there
}

void TestFieldVis::dialogMovesFieldsAndAppliesOnConfirm()
{
    EditorLayout layout;
    // The hook stands in for the user and its return value for the dialog's result. QVERIFY cannot
    // be used inside, as it returns without a value from a lambda that must give an int; a failed
    // expectation returns mrCancel instead, which makes the QVERIFY around ShowForLayoutControl
    // fail.
    TCustomizeFieldVisibilityForm::ExecHook = [](TCustomizeFieldVisibilityForm &form) {
        // Everything starts visible.
        if (form.TLAvailable->topLevelItemCount() != 0)
            return int(mrCancel);
        // Removing the page moves all its fields.
        QTreeWidgetItem *classical = form.TLSelected->topLevelItem(1);
        // General is row 0 and Classical row 1, as Notes has nothing to list. topLevelItem() gives
        // null past the end, hence the first test.
        if (!classical || classical->text(0) != u"Classical"_s)
            return int(mrCancel);
        classical->setSelected(true);
        form.btnMoveLeft->click();
        // Then the title alone back.
        form.btnMoveAllLeft->click();
        // Title lies below General and Release in the tree, so the search has to be recursive.
        // Exactly one match also shows that moving everything made no second copy.
        const QList<QTreeWidgetItem *> title =
            form.TLAvailable->findItems(u"Title"_s, Qt::MatchExactly | Qt::MatchRecursive);
        if (title.size() != 1)
            return int(mrCancel);
        title.first()->setSelected(true);
        form.btnMoveRight->click();
        return int(mrOk);
    };
    QVERIFY(
        TCustomizeFieldVisibilityForm::ShowForLayoutControl(nullptr, layout.tabs, &layout.control));
    QVERIFY(layout.item(u"liTitle"_s)->isVisible());
    // Year and Barcode come from the untitled group and the "New Group", so this also checks that
    // fields raised to another parent in the tree still reach their own layout items.
    for (const char *hidden : {"liArtist", "liYear", "liBarcode", "liComposer", "liConductor"})
        QVERIFY2(!layout.item(QLatin1String(hidden))->isVisible(), hidden);
    // Title alone keeps both its group and its page visible.
    QVERIFY(layout.general->isVisible());
    QVERIFY(layout.gbRelease->isVisible());
    QVERIFY(!layout.tabVisible(layout.classical));
    // Never touched: labels, buttons, the notes page.
    QVERIFY(layout.item(u"liHint"_s)->isVisible());
    QVERIFY(layout.item(u"liButton"_s)->isVisible());
    QVERIFY(layout.tabVisible(layout.notes));
}

void TestFieldVis::cancelLeavesTheLayout()
{
    EditorLayout layout;
    // The trees are turned into texts inside the hook, while the form is there to be read, and
    // compared after the dialog has returned.
    QStringList visibleTree, availableTree;
    TCustomizeFieldVisibilityForm::ExecHook = [&](TCustomizeFieldVisibilityForm &form) {
        // Calls the click handler directly, where the test above goes through the button.
        form.btnMoveAllLeftClick();
        visibleTree = treeTexts(form.TLSelected);
        availableTree = treeTexts(form.TLAvailable);
        return int(mrCancel);
    };
    QVERIFY(!TCustomizeFieldVisibilityForm::ShowForLayoutControl(nullptr, layout.tabs,
                                                                 &layout.control));
    // Moving everything must leave no empty page or group rows behind on the side it came from.
    QVERIFY(visibleTree.isEmpty());
    QCOMPARE(availableTree, (QStringList{u"General"_s, u"  Release"_s, u"    Artist"_s,
                                         u"    Title"_s, u"    Year"_s, u"  Barcode"_s,
                                         u"Classical"_s, u"  Composer"_s, u"  Conductor"_s}));
    // Every field was moved before the cancel, so a layout changed while the dialog was still open
    // would show here.
    QVERIFY(layout.item(u"liArtist"_s)->isVisible());
    QVERIFY(layout.tabVisible(layout.classical));
}

void TestFieldVis::choiceSurvivesARestart()
{
    {
        EditorLayout layout;
        // The items are hidden directly in the layout, without nodes, so saving has to read the
        // state from the layout.
        layout.item(u"liComposer"_s)->setVisible(false);
        layout.item(u"liConductor"_s)->setVisible(false);
        layout.item(u"liBarcode"_s)->setVisible(false);
        TCustomizeFieldVisibilityForm::SaveFieldsVisibility(layout.tabs, &layout.control, kKey);
    }
    // The names are stored in layout order, not in the order of hiding: Barcode was hidden last
    // but comes first, as it is on the first page.
    QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kKey, u"HiddenFields"_s, QString()),
             u"liBarcode,liComposer,liConductor"_s);
    // The store is read back from its file, as at the next start.
    platform::RegistryStore::instance().setFilePath(m_dir->filePath(u"registry.json"_s));

    EditorLayout layout;
    TCustomizeFieldVisibilityForm::LoadFieldsVisibility(layout.tabs, &layout.control, kKey);
    QVERIFY(!layout.item(u"liBarcode"_s)->isVisible());
    QVERIFY(!layout.item(u"liComposer"_s)->isVisible());
    // Only field names are stored. That the Classical tab is gone shows that loading also works
    // out the pages from their fields.
    QVERIFY(!layout.tabVisible(layout.classical));
    QVERIFY(layout.item(u"liArtist"_s)->isVisible());

    // Showing everything again stores an empty list, which changes nothing on loading.
    for (const char *n : {"liBarcode", "liComposer", "liConductor"})
        layout.item(QLatin1String(n))->setVisible(true);
    TCustomizeFieldVisibilityForm::SaveFieldsVisibility(layout.tabs, &layout.control, kKey);
    // The default "x" would come back if the value had not been written, so this fails if saving
    // skips the value when nothing is hidden.
    QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kKey, u"HiddenFields"_s, u"x"_s), QString());
}

void TestFieldVis::loadingShowsNothingTheLayoutHides()
{
    // The list mixes a plain and a quoted name with one the layout does not have. The unknown name
    // must be passed over without stopping the names after it.
    RegistryWriteString(HKEY_CURRENT_USER, kKey, u"HiddenFields"_s,
                        u"liTitle,\"liNoSuchField\",liYear"_s);
    EditorLayout layout;
    layout.item(u"liArtist"_s)->setVisible(false); // hidden by the window itself
    TCustomizeFieldVisibilityForm::LoadFieldsVisibility(layout.tabs, &layout.control, kKey);
    QVERIFY(!layout.item(u"liArtist"_s)->isVisible());
    QVERIFY(!layout.item(u"liTitle"_s)->isVisible());
    QVERIFY(!layout.item(u"liYear"_s)->isVisible());
    // Artist was hidden by the window, Title and Year by the list; together they leave Release
    // without a visible field, so the group goes as well.
    QVERIFY(!layout.gbRelease->isVisible());
    QVERIFY(layout.item(u"liBarcode"_s)->isVisible());

    // A missing key leaves the layout as designed.
    EditorLayout fresh;
    TCustomizeFieldVisibilityForm::LoadFieldsVisibility(fresh.tabs, &fresh.control,
                                                        kKey + u"Missing"_s);
    QVERIFY(fresh.item(u"liTitle"_s)->isVisible());
}

void TestFieldVis::applyingShowsAPageOtherCodeHid()
{
    EditorLayout layout;
    // Only the page is hidden; Composer and Conductor keep their own visible state. The nodes are
    // built with visible leaves from that, so applying them brings the page back.
    layout.classical->setVisible(false);
    TVisibilityNodeList items =
        TCustomizeFieldVisibilityForm::BuildItemsFromLayoutControl(layout.tabs);
    TCustomizeFieldVisibilityForm::ApplyVisibilityToLayoutControl(items);
    QVERIFY(layout.classical->isVisible());
    QVERIFY(layout.tabVisible(layout.classical));
}

// The layouts hold real widgets, so a QApplication is needed, which this macro makes.
QTEST_MAIN(TestFieldVis)
#include "tst_fieldvis.moc"
