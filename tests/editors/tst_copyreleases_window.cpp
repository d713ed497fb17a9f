// The copy and move window: connecting both sides, enabling, copying and moving.

#include "support/CatalogueFixtures.h"

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmSplitMergeCopyMove.h"

#include <QAction>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

class TestCopyReleasesWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void copyAndMoveBetweenSides();
};

void TestCopyReleasesWindow::initTestCase()
{
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
}

void TestCopyReleasesWindow::copyAndMoveBetweenSides()
{
    QTemporaryDir dir;
    const QString left = dir.filePath(QStringLiteral("left.db"));
    const QString right = dir.filePath(QStringLiteral("right.db"));
    catfix::makeCurrent(left, catfix::Journal::Rollback);
    catfix::fillGenerated(left, 20);
    catfix::makeCurrent(right, catfix::Journal::Rollback);
    auto tree = MakeReleasesCopyTree();
    std::unique_ptr<TSplitMergeCopyMoveForm> form(
        TAbstractLayoutForm::Create<TSplitMergeCopyMoveForm>());
    form->SMCVTable = tree.get();
    form->Fields = {{QStringLiteral("Artist"), QStringLiteral("Artist"), {}, 0, true},
                    {QStringLiteral("ReleaseName"), QStringLiteral("Release name"), {}, 1, true}};
    form->show();
    QCOMPARE(form->windowTitle(), QStringLiteral("Split / Merge / Copy / Move between databases"));
    QVERIFY(!form->actConnectLeft->isEnabled());
    form->edtDBLeft->setText(dir.filePath(QStringLiteral("missing.db")));
    QVERIFY(!form->actConnectLeft->isEnabled());
    QVERIFY(!form->ConnectSide(true));
    form->edtDBLeft->setText(left);
    form->edtDBRight->setText(right);
    QVERIFY(form->actConnectLeft->isEnabled());
    form->actConnectLeft->trigger();
    form->actConnectRight->trigger();
    QCOMPARE(form->actConnectLeft->text(), QStringLiteral("Disconnect"));
    QCOMPARE(form->TLLeft->topLevelItemCount(), 20);
    QCOMPARE(form->TLRight->topLevelItemCount(), 0);
    QVERIFY(!form->actCopyRight->isEnabled());
    for (int i = 0; i < 5; ++i)
        form->TLLeft->topLevelItem(i)->setSelected(true);
    QVERIFY(form->actCopyRight->isEnabled());
    QVERIFY(!form->actCopyLeft->isEnabled());
    form->actCopyRight->trigger();
    QCOMPARE(form->TLRight->topLevelItemCount(), 5);
    QCOMPARE(form->TLLeft->topLevelItemCount(), 20);
    form->TLLeft->clearSelection();
    for (int i = 0; i < 3; ++i)
        form->TLLeft->topLevelItem(i)->setSelected(true);
    form->actMoveRight->trigger();
    QCOMPARE(form->TLRight->topLevelItemCount(), 8);
    QCOMPARE(form->TLLeft->topLevelItemCount(), 17);
    form->actConnectLeft->trigger();
    QCOMPARE(form->actConnectLeft->text(), QStringLiteral("Connect"));
    QCOMPARE(form->TLLeft->topLevelItemCount(), 0);
    QVERIFY(!form->actCopyRight->isEnabled());

    const QString shots = qEnvironmentVariable("ZRV_SHOT_DIR");
    if (shots.isEmpty())
        return;
    form->actConnectLeft->trigger();
    form->TLLeft->topLevelItem(2)->setSelected(true);
    form->TLLeft->topLevelItem(4)->setSelected(true);
    for (const auto &[name, theme] : {std::pair{"light", 3}, std::pair{"dark", 0}}) {
        ApplyTheme(nullptr, theme, ColorSchemeAccentIndex);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTest::qWait(300);
        QVERIFY(form->grab().save(QStringLiteral("%1/copymove-%2.png").arg(shots, name)));
    }
}

QTEST_MAIN(TestCopyReleasesWindow)
#include "tst_copyreleases_window.moc"
