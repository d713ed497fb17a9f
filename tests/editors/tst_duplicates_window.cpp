// The duplicate finder window: grouping, marking and the question on OK.

#include "support/CatalogueFixtures.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmDuplicates.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// Builds one catalogue in initTestCase() and runs the duplicate finder on it through a data module
// that both later slots share. Each slot makes its own window, hands it the query, table, key
// field, visible fields and presets, and shows it before searching. One checks grouping, marking
// and confirmation by value; the other saves screenshots when an output folder is given.
class TestDuplicatesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void groupsMarksAndAsks();
    void pictures();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModuleMain> dm;
};

void TestDuplicatesWindow::initTestCase()
{
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
    const QString db = m_dir.filePath(QStringLiteral("dw.db"));
    catfix::makeCurrent(db, catfix::Journal::Rollback);
    // 60 releases over six artists and their own names: no artist+name group,
    // then three copies of one release.
    catfix::fillGenerated(db, 60);
    dm = std::make_unique<TDataModuleMain>();
    dm->ConnectToDB(db);
    // Each pass still matches only the row with ID 2, so two passes add two rows, not a doubling.
    // Other columns are not copied.
    for (int i = 0; i < 2; ++i)
        dm->ExecSQL(QStringLiteral("INSERT INTO Releases2 (Artist, ReleaseName) SELECT Artist, "
                                   "ReleaseName FROM Releases2 WHERE ID = 2"));
}

void TestDuplicatesWindow::groupsMarksAndAsks()
{
    std::unique_ptr<TDuplicatesForm> form(TAbstractLayoutForm::Create<TDuplicatesForm>());
    form->ADQuery = dm->qRunQuery;
    form->TableName = ReleasesDuplicatesTable();
    form->IDFieldName = QStringLiteral("ID");
    form->VisibleFields = ReleasesDuplicatesVisibleFields();
    form->DuplicateFieldsPresets = ReleasesDuplicatesPresets();
    form->show();
    QCOMPARE(form->cbFields->count(), 3);
    QCOMPARE(form->cbFields->itemText(0), QStringLiteral("Artist, Release name"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Find duplicates"));
    form->btnFindDuplicatesClick();
    // A top-level item is a group and its children are the releases: row 2 and its two copies make
    // 3.
    QCOMPARE(form->Grid->topLevelItemCount(), 1);
    QTreeWidgetItem *group = form->Grid->topLevelItem(0);
    QCOMPARE(group->childCount(), 3);
    QCOMPARE(form->Grid->headerItem()->text(form->Grid->columnCount() - 1),
             QStringLiteral("Delete"));

    // The number of marked IDs goes 1, 2, 1: the second child is marked through the menu action
    // and unmarked by the direct call, so both must work on the same mark.
    form->Grid->setCurrentItem(group->child(1));
    form->ToggleFocusedRow();
    form->Grid->setCurrentItem(group->child(2));
    form->miDelete->trigger();
    form->ToggleFocusedRow(); // twice: unmarked again
    QCOMPARE(form->IDsToDelete.size(), 1);
    auto *button = qobject_cast<QPushButton *>(
        form->Grid->itemWidget(group->child(1), form->Grid->columnCount() - 1));
    // itemWidget() gives null for a cell without a widget, so this check must come before the
    // caption is read.
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Undo"));

    QStringList asked;
    bool answer = false;
    // The hook captures by reference, so changing answer later changes the reply without
    // installing it again.
    form->OnConfirm = [&](const QString &text) {
        asked << text;
        return answer;
    };
    form->btnOK->click();
    QCOMPARE(asked.size(), 1);
    // A dialog's result is 0 both before it closes and after a rejection, so only the visibility
    // check below proves that a refusal leaves it open.
    QCOMPARE(form->result(), 0);
    QVERIFY(form->isVisible());
    QCOMPARE(form->IDsToDelete.size(), 1);
    answer = true;
    form->btnOK->click();
    QCOMPARE(form->result(), int(QDialog::Accepted));
}

void TestDuplicatesWindow::pictures()
{
    const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR");
    if (dir.isEmpty())
        QSKIP("ZRV_SHOT_DIR not set");
    for (const auto &[name, theme] : {std::pair{"light", 3}, std::pair{"dark", 0}}) {
        ApplyTheme(nullptr, theme, ColorSchemeAccentIndex);
        std::unique_ptr<TDuplicatesForm> form(TAbstractLayoutForm::Create<TDuplicatesForm>());
        form->ADQuery = dm->qRunQuery;
        form->TableName = ReleasesDuplicatesTable();
        form->IDFieldName = QStringLiteral("ID");
        form->VisibleFields = ReleasesDuplicatesVisibleFields();
        form->DuplicateFieldsPresets = ReleasesDuplicatesPresets();
        form->show();
        form->cbFields->setCurrentIndex(2); // No: the generated numbers plus the copies' nulls
        form->btnFindDuplicatesClick();
        // The second search must replace the first one's groups, since the row marked next is
        // taken from the artist and name group.
        form->cbFields->setCurrentIndex(0);
        form->btnFindDuplicatesClick();
        form->Grid->setCurrentItem(form->Grid->topLevelItem(0)->child(1));
        form->ToggleFocusedRow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::qWait(200);
        QVERIFY(form->grab().save(QStringLiteral("%1/duplicates-%2.png").arg(dir, name)));
    }
}

QTEST_MAIN(TestDuplicatesWindow)
#include "tst_duplicates_window.moc"
