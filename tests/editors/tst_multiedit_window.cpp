// The multi-edit dialog: which columns it offers and the change list of its rows.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmMultiEdit.h"
#include "platform/ui/grid/GridController.h"

#include <QAction>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

// Checks the multi-edit dialog from both ends: which grid columns it offers as fields, and how its
// rows become the change list that GetList() returns. The forms come from
// TAbstractLayoutForm::Create() and are owned by a unique_ptr. With ZRV_SHOT_DIR set, the second
// test also saves pictures of the dialog in two themes.
class TestMultiEditWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offersEditableBoundColumns();
    void rowsMakeTheChangeList();
};

void TestMultiEditWindow::initTestCase()
{
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
}

void TestMultiEditWindow::offersEditableBoundColumns()
{
    GridController view;
    // Adds one grid column; the name doubles as the caption, and the three flags are visible,
    // offered and editable, in that order.
    const auto add = [&](const char *name, const char *field, bool visible, bool offered,
                         bool editable) {
        GridItem item;
        item.name = QLatin1String(name);
        item.fieldName = QLatin1String(field);
        item.caption = QLatin1String(name);
        item.visible = visible;
        item.offered = offered;
        item.editable = editable;
        view.addItem(item);
    };
    // Each column differs in one respect: hidden, not editable, without a field, not offered, or
    // bound to a field that is already there.
    add("Status", "Status", true, true, true);
    add("Hidden location", "Location", false, true, true);
    add("Read only", "LastModified", true, true, false);
    add("Computed", "", true, true, true);
    add("Not offered", "Genre", true, false, true);
    add("Status again", "Status", true, true, true);
    std::unique_ptr<TMultiEditForm> form(TAbstractLayoutForm::Create<TMultiEditForm>());
    form->LoadFromCustomGridTableView(&view);
    QStringList fields;
    for (const TMultiEditOfferedField &f : form->OfferedFields())
        fields << f.FieldName;
    // Being hidden does not exclude a column, while the other three differences do. Two columns on
    // the same field are both kept, so Status appears twice.
    QCOMPARE(fields, QStringList({"Status", "Location", "Status"}));
    QCOMPARE(form->windowTitle(), QStringLiteral("Edit multiple items"));
}

void TestMultiEditWindow::rowsMakeTheChangeList()
{
    std::unique_ptr<TMultiEditForm> form(TAbstractLayoutForm::Create<TMultiEditForm>());
    QVERIFY(!form->actRemove->isEnabled());
    form->AddRow(QStringLiteral("Status"), QStringLiteral("Sold"));
    // A row without a field. It stays in the tree but is left out of GetList(), so four rows give
    // three changes and "Lent" lands at index 2.
    form->AddRow();
    form->AddRow(QStringLiteral("Location"));
    form->AddRow(QStringLiteral("Status"), QStringLiteral("Lent"));
    const TMultiEditChangeList changes = form->GetList();
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes.at(2).Value.toString(), QStringLiteral("Lent"));
    QVERIFY(changes.at(1).Value.isNull());
    // Remove is enabled only while a row is selected; it was disabled at the start of this test.
    form->TL->topLevelItem(0)->setSelected(true);
    QVERIFY(form->actRemove->isEnabled());
    form->actRemove->trigger();
    QCOMPARE(form->TL->topLevelItemCount(), 3);
    form->actAdd->trigger();
    QCOMPARE(form->TL->topLevelItemCount(), 4);
    // A default button reacts to Enter, which would close the dialog while a value is being typed.
    QVERIFY(!form->btnOK->isDefault());

    const QString shots = qEnvironmentVariable("ZRV_SHOT_DIR");
    // All checks are done at this point; the rest only produces pictures.
    if (shots.isEmpty())
        return;
    form->SetOfferedFields(
        {{QStringLiteral("Status"),
          QStringLiteral("Status"),
          GridEditorKind::Combo,
          {QStringLiteral("Owned"), QStringLiteral("Sold")}},
         {QStringLiteral("Location"), QStringLiteral("Location"), GridEditorKind::Text, {}}});
    form->TL->clear();
    form->AddRow(QStringLiteral("Status"), QStringLiteral("Sold"));
    form->AddRow(QStringLiteral("Location"), QStringLiteral("Shelf B"));
    form->show();
    for (const auto &[name, theme] : {std::pair{"light", 3}, std::pair{"dark", 0}}) {
        ApplyTheme(nullptr, theme, ColorSchemeAccentIndex);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Gives the new theme time to be painted before grab() takes the picture.
        QTest::qWait(300);
        QVERIFY(form->grab().save(QStringLiteral("%1/multiedit-%2.png").arg(shots, name)));
    }
}

QTEST_MAIN(TestMultiEditWindow)
#include "tst_multiedit_window.moc"
