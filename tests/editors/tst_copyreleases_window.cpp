// The copy and move window: connecting both sides, enabling, copying and moving.

#include "support/CatalogueFixtures.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmSplitMergeCopyMove.h"
#include "platform/dataset/SqlConnection.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

// One long scenario on a real window: each step starts from the lists and selections the step
// before left behind, so the order of the checks matters.
class TestCopyReleasesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyAndMoveBetweenSides();
};

void TestCopyReleasesWindow::initTestCase()
{
    // The captions checked below, such as Disconnect, come from this language, so it must be
    // loaded before the form is created.
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
}

void TestCopyReleasesWindow::copyAndMoveBetweenSides()
{
    QTemporaryDir dir;
    const QString left = dir.filePath(QStringLiteral("left.db"));
    const QString right = dir.filePath(QStringLiteral("right.db"));
    catfix::makeCurrent(left, catfix::Journal::Rollback);
    // Twenty generated releases and the one added below make the 21 rows expected on the left.
    catfix::fillGenerated(left, 20);
    {
        // Added last, listed first of its artist: the list sorts by artist, then name.
        SqlConnection c(QStringLiteral("late"));
        c.setDatabaseName(left);
        c.open();
        c.exec(QStringLiteral("INSERT INTO Releases2 (Artist, ReleaseName) VALUES "
                              "('Ashen Vale', 'Aardvark Days')"));
        c.close();
    }
    catfix::makeCurrent(right, catfix::Journal::Rollback);
    // The form gets only a plain pointer to the tree. The tree is declared first so that it is
    // destroyed after the form.
    auto tree = MakeReleasesCopyTree();
    std::unique_ptr<TSplitMergeCopyMoveForm> form(
        TAbstractLayoutForm::Create<TSplitMergeCopyMoveForm>());
    form->SMCVTable = tree.get();
    // The order of these fields sets the list's columns, so text(0) is the artist and text(1) the
    // release name in the checks below.
    form->Fields = {{QStringLiteral("Artist"), QStringLiteral("Artist"), {}, 0, true},
                    {QStringLiteral("ReleaseName"), QStringLiteral("Release name"), {}, 1, true}};
    form->show();
    QCOMPARE(form->windowTitle(), QStringLiteral("Split / Merge / Copy / Move between databases"));
    QVERIFY(!form->actConnectLeft->isEnabled());
    form->edtDBLeft->setText(dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!form->actConnectLeft->isEnabled());
    // Called directly, past the disabled action: connecting must also refuse by itself when the
    // file does not exist.
    QVERIFY(!form->ConnectSide(true));
    form->edtDBLeft->setText(left);
    form->edtDBRight->setText(right);
    QVERIFY(form->actConnectLeft->isEnabled());
    form->actConnectLeft->trigger();
    form->actConnectRight->trigger();
    QCOMPARE(form->actConnectLeft->text(), QStringLiteral("Disconnect"));
    QCOMPARE(form->TLLeft->topLevelItemCount(), 21);
    QCOMPARE(form->TLRight->topLevelItemCount(), 0);
    // Each row is compared with the one before it. For equal artists the name must be strictly
    // greater, so the late row, Ashen Vale with Aardvark Days, has to move up from the end.
    for (int i = 1; i < form->TLLeft->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *a = form->TLLeft->topLevelItem(i - 1);
        const QTreeWidgetItem *b = form->TLLeft->topLevelItem(i);
        const int artist = a->text(0).localeAwareCompare(b->text(0));
        QVERIFY2(artist < 0 || (artist == 0 && a->text(1).localeAwareCompare(b->text(1)) < 0),
                 qPrintable(a->text(0) + QStringLiteral(" / ") + a->text(1) +
                            QStringLiteral(" before ") + b->text(0) + QStringLiteral(" / ") +
                            b->text(1)));
    }
    // Being connected on both sides is not enough; copying needs a selection on the side it starts
    // from.
    QVERIFY(!form->actCopyRight->isEnabled());
    for (int i = 0; i < 5; ++i)
        form->TLLeft->topLevelItem(i)->setSelected(true);
    QVERIFY(form->actCopyRight->isEnabled());
    QVERIFY(!form->actCopyLeft->isEnabled());
    form->actCopyRight->trigger();
    QCOMPARE(form->TLRight->topLevelItemCount(), 5);
    QCOMPARE(form->TLLeft->topLevelItemCount(), 21);
    // Without this, all five rows could still be selected and the move would take more than three.
    form->TLLeft->clearSelection();
    for (int i = 0; i < 3; ++i)
        form->TLLeft->topLevelItem(i)->setSelected(true);
    form->actMoveRight->trigger();
    // The right side grows from 5 to 8 although the three moved releases were among those copied
    // before: they are added again, not merged. The left side drops from 21 to 18.
    QCOMPARE(form->TLRight->topLevelItemCount(), 8);
    QCOMPARE(form->TLLeft->topLevelItemCount(), 18);
    // The same action connects and disconnects. Disconnecting empties the list and with it the
    // selection that copying needs.
    form->actConnectLeft->trigger();
    QCOMPARE(form->actConnectLeft->text(), QStringLiteral("Connect"));
    QCOMPARE(form->TLLeft->topLevelItemCount(), 0);
    QVERIFY(!form->actCopyRight->isEnabled());

    // The rest only saves pictures of the window and runs when a target directory is given.
    const QString shots = qEnvironmentVariable("ZRV_SHOT_DIR");
    if (shots.isEmpty())
        return;
    // The left side was disconnected above, so it is connected again to have rows to show.
    form->actConnectLeft->trigger();
    form->TLLeft->topLevelItem(2)->setSelected(true);
    form->TLLeft->topLevelItem(4)->setSelected(true);
    for (const auto &[name, theme] : {std::pair{"light", 3}, std::pair{"dark", 0}}) {
        ApplyTheme(nullptr, theme, ColorSchemeAccentIndex);
        // The window must be on screen before it is grabbed; the short wait that follows gives the
        // new theme time to be painted.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::qWait(300);
        QVERIFY(form->grab().save(QStringLiteral("%1/copymove-%2.png").arg(shots, name)));
    }
}

// This main creates a QApplication, which the widgets need.
QTEST_MAIN(TestCopyReleasesWindow)
#include "tst_copyreleases_window.moc"
