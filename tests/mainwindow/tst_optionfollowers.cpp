// The main window follows an option whoever changes it: the options window shown by
// another window (as the add-music window shows it), or another window's own command.
// Nothing here asks the main window to re-read its options.

#include "MainWindowFixture.h"
#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uOptions.h"
#include "editors/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\OptionFollowers"_s;

QString makeCatalogue(const QString &path)
{
    catfix::NewCatalogue(path).insert(
        u"Releases2"_s, {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"LastModified"_s},
        {{u"The Zombies"_s, u"Odessey"_s, 1, u"2001-02-03 04:05:06"_s}});
    return path;
}

// The caption a view gives its custom column `n` (1 to 10).
QString customCaption(TZRVMainForm &form, int view, int n)
{
    GridController *c = form.View(view)->controller();
    const int item = c->itemByFieldName(u"Custom%1"_s.arg(n));
    return item < 0 ? QString() : c->item(item).caption;
}

// Runs `edit` on the options window once it is the modal window on the screen.
class TOptionsEditor
{
public:
    explicit TOptionsEditor(std::function<void(TOptionsForm &)> edit) : FEdit(std::move(edit))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *options = qobject_cast<TOptionsForm *>(QApplication::activeModalWidget());
            if (!options || !options->isVisible() || FEdited)
                return;
            FEdited = true;
            // The controls are where the user sees them once the window is on the screen.
            if (!QTest::qWaitForWindowExposed(options))
                return;
            FEdit(*options);
        });
        FTimer.start(20);
    }
    bool Edited() const { return FEdited; }

private:
    std::function<void(TOptionsForm &)> FEdit;
    QTimer FTimer;
    bool FEdited = false;
};

// Types a new name into a custom field's row the way a user does: click the row, F2,
// select the old name, type, Enter.
void renameCustomField(TOptionsForm &options, int kind, int index, const QString &newName)
{
    QTreeWidget *tree = options.TLCustom;
    QTreeWidgetItem *item = options.CustomFieldItem(kind, index);
    tree->scrollToItem(item);
    // The name column: the type column holds a combo box.
    const QPoint name(tree->header()->sectionViewportPosition(0) + tree->columnWidth(0) / 2,
                      tree->visualItemRect(item).center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name);
    QCOMPARE(tree->currentItem(), item);
    QTest::keyClick(tree, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(tree->indexWidget(tree->currentIndex()));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, newName);
    QCOMPARE(editor->text(), newName);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the edited text on its next pass of the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(item->text(0), newName, 30000);
}

// Clicks a check box on its box, where a click toggles it.
void clickCheckBox(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}

} // namespace

class TestOptionFollowers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startCommandTests());
        m_path = makeCatalogue(m_dir.filePath(u"followers.db"_s));
    }
    void cleanupTestCase() { endCommandTests(); }
    void init()
    {
        startCommandTest(kSettingsKey, m_errors);
        openAtShow(m_path);
        testsupport::setOption(u"CustomFieldsEnabled"_s, true);
        for (int n = 0; n < 10; ++n) {
            testsupport::setCustomField(u"Releases"_s, n, u"Release %1"_s.arg(n + 1), cfdtText,
                                        true);
            testsupport::setCustomField(u"Tracks"_s, n, u"Track %1"_s.arg(n + 1), cfdtText, true);
        }
    }

    // The options window the start-up makes, shown on its custom-fields page by another
    // window: a field renamed there and OK, and the main window's views and details pane
    // carry the new name; the other kind of field keeps its own.
    void followsTheOptionsWindowShownElsewhere_data()
    {
        QTest::addColumn<int>("kind"); // 0 releases, 1 tracks
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("release field") << 0 << 2 << u"Pressing"_s;
        QTest::newRow("last release field") << 0 << 9 << u"Signed by"_s;
        QTest::newRow("track field") << 1 << 0 << u"Mood"_s;
    }
    void followsTheOptionsWindowShownElsewhere()
    {
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(QString, name);
        Modules modules;
        auto form = showForm(modules);
        modules.context.MainForm = form.get();
        std::unique_ptr<QObject> made = modules.make(u"OptionsForm"_s);
        auto *options = qobject_cast<TOptionsForm *>(made.get());
        QVERIFY(options);
        const int n = index + 1;
        const int changedView = kind == 0 ? TZRVMainForm::vReleaseTable : TZRVMainForm::vTracks;
        const int otherView = kind == 0 ? TZRVMainForm::vTracks : TZRVMainForm::vReleaseTable;
        const QString otherName = (kind == 0 ? u"Track %1"_s : u"Release %1"_s).arg(n);
        QCOMPARE(customCaption(*form, changedView, n),
                 (kind == 0 ? u"Release %1"_s : u"Track %1"_s).arg(n));

        TOptionsEditor editor([&](TOptionsForm &shown) {
            renameCustomField(shown, kind, index, name);
            QTest::mouseClick(shown.btnOK, Qt::LeftButton);
        });
        options->ShowForTab(TOptionsForm::tsCustomFields);
        QCOMPARE(options->exec(), int(QDialog::Accepted));
        QVERIFY(editor.Edited());
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));

        QCOMPARE(customCaption(*form, changedView, n), name);
        QCOMPARE(customCaption(*form, otherView, n), otherName);
        if (kind == 0) {
            TZRVViewsController *views = TZRVViewsController::Of(*form);
            QVERIFY(views);
            const auto rows =
                views->Details()->Grid()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(rows.size(), 1);
        }
        form->close();
    }

    // Custom fields switched off in the options window shown elsewhere: no view offers a
    // custom column any more.
    void customFieldsOffReachTheViews()
    {
        Modules modules;
        auto form = showForm(modules);
        TOptionsForm options(nullptr, form.get());
        TOptionsEditor editor([](TOptionsForm &shown) {
            QVERIFY(shown.cbEnableCustom->isChecked());
            clickCheckBox(shown.cbEnableCustom);
            QVERIFY(!shown.cbEnableCustom->isChecked());
            QTest::mouseClick(shown.btnOK, Qt::LeftButton);
        });
        options.ShowForTab(TOptionsForm::tsCustomFields);
        QCOMPARE(options.exec(), int(QDialog::Accepted));
        QVERIFY(editor.Edited());
        QVERIFY(!CustomFieldsEnabled);
        for (int view = TZRVMainForm::vThumbs; view <= TZRVMainForm::vTracks; ++view) {
            GridController *c = form->View(view)->controller();
            for (int i = 0; i < c->itemCount(); ++i)
                if (c->item(i).fieldName.startsWith(u"Custom"_s))
                    QVERIFY2(!c->item(i).offered, qPrintable(c->item(i).fieldName));
        }
        form->close();
    }

    // Options the main window's own commands also set, changed by someone else: the window
    // shows the value without being asked.
    void followsOptionsSetElsewhere_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("value");
        QTest::newRow("large thumbnails") << u"ThumbSize"_s << 2;
        QTest::newRow("small thumbnails") << u"ThumbSize"_s << 0;
        QTest::newRow("details on top") << u"InfoPaneLocation"_s << 2;
        QTest::newRow("details at the bottom") << u"InfoPaneLocation"_s << 0;
        QTest::newRow("tracks view") << u"CurrentView"_s << int(TZRVMainForm::vTracks);
        QTest::newRow("thumbnails view") << u"CurrentView"_s << int(TZRVMainForm::vThumbs);
    }
    void followsOptionsSetElsewhere()
    {
        QFETCH(QString, option);
        QFETCH(int, value);
        Modules modules;
        auto form = showForm(modules);
        TZRVOptions elsewhere;
        QVERIFY(elsewhere.SetValue(option, value));
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        if (option == u"ThumbSize"_s) {
            static const int widths[] = {110, 150, 210};
            QCOMPARE(form->ThumbSizeList()->currentIndex(), value);
            auto *thumbs = qobject_cast<GridCardView *>(form->View(TZRVMainForm::vThumbs));
            QVERIFY(thumbs);
            QCOMPARE(thumbs->cardWidth(), widths[value]);
        } else if (option == u"InfoPaneLocation"_s) {
            static const char *const panes[] = {"actDetailPanelBottom", "actDetailPanelRight",
                                                "actDetailPanelTop"};
            QVERIFY(form->Action(QLatin1String(panes[value]))->isChecked());
            auto *splitter = qobject_cast<QSplitter *>(form->DetailsPane()->parentWidget());
            QVERIFY(splitter);
            QCOMPARE(splitter->orientation(), value == 1 ? Qt::Horizontal : Qt::Vertical);
            QCOMPARE(splitter->indexOf(form->DetailsPane()), value == 2 ? 0 : 1);
        } else {
            QCOMPARE(form->ActiveViewIndex(), value);
            QCOMPARE(form->ActiveView(), form->View(value));
        }
        form->close();
    }
};

QTEST_MAIN(TestOptionFollowers)
#include "tst_optionfollowers.moc"
