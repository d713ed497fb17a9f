// The release and track editors as a user meets them: opened through the main window's
// commands, driven by mouse and keys in their real controls, their effect read from the
// catalogue file afterwards.

#include "core/uDefaults.h"
#include "core/uOptions.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/uEditorWidgets.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "support/CatalogueFixtures.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\EditorWindows"_s;

// Clicks the visible button that runs `action`: a ribbon button or a push button.
bool clickButtonOf(QWidget *window, QAction *action)
{
    for (auto *b : window->findChildren<QToolButton *>())
        if (b->defaultAction() == action && b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    auto *push = window->findChild<QPushButton *>(u"btn"_s + action->objectName());
    if (!push || !push->isVisible() || !push->isEnabled())
        return false;
    QTest::mouseClick(push, Qt::LeftButton);
    return true;
}

// The modal window a command opened takes the keyboard, as it does on a desktop.
bool activate(QWidget &window)
{
    window.activateWindow();
    return QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 60000);
}

// Clicks the tab of the editor's tab group whose caption is `caption`.
bool clickTab(QWidget *window, const QString &caption)
{
    for (auto *tabs : window->findChildren<QTabWidget *>()) {
        QTabBar *bar = tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove(u'&') == caption && bar->isVisible()) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                return tabs->currentIndex() == i;
            }
    }
    return false;
}

// Types into the cell editor the view has open and commits it with Tab (to the next cell)
// or Return.
void typeIntoOpenEditor(const QString &text, Qt::Key end)
{
    QWidget *editor = QApplication::focusWidget();
    QVERIFY(editor);
    QVERIFY2(qobject_cast<QAbstractItemView *>(editor) == nullptr, "no cell editor is open");
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, end);
}

} // namespace

class TestEditorWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_errors;
    int m_fileNo = 0;

    QString newCatalogue()
    {
        const QString path = m_dir.filePath(u"cat%1.db"_s.arg(++m_fileNo));
        catfix::makeEditorCatalogue(path);
        return path;
    }

    // Runs `drive` on the modal window the command opens, then waits for the command to
    // return.
    template <class Window>
    void onModal(TZRVMainForm &form, const QString &command,
                 const std::function<void(Window &)> &drive, bool *seen)
    {
        QTimer::singleShot(0, [drive, seen] {
            auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
            if (!window)
                return;
            *seen = true;
            drive(*window);
            if (window->isVisible())
                window->done(QDialog::Rejected);
        });
        form.Action(command)->trigger();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startCommandTests());
    }
    void cleanupTestCase() { endCommandTests(); }
    void init() { startCommandTest(kSettingsKey, m_errors); }

    // Add on the Credits page shows a row to type into; the typed credit is stored as
    // typed, and an added row left empty is not stored at all.
    void addedCreditIsStored_data()
    {
        QTest::addColumn<bool>("trackEditor");
        QTest::addColumn<bool>("second");
        QTest::newRow("release, one credit") << false << false;
        QTest::newRow("release, and an untouched row") << false << true;
        QTest::newRow("track, one credit") << true << false;
        QTest::newRow("track, and an untouched row") << true << true;
    }
    void addedCreditIsStored()
    {
        QFETCH(bool, trackEditor);
        QFETCH(bool, second);
        const QString path = newCatalogue();
        DBPath = path;
        CurrentView = trackEditor ? TZRVMainForm::vTracks : TZRVMainForm::vReleaseTable;
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        QTRY_VERIFY(c->records().size() > 0);
        c->setFocusedRecord(c->records().at(0));
        form->Updater()->updateNow();
        const QVariant focusedId = trackEditor ? modules.dm->qTracksAll->value(u"ID"_s)
                                               : modules.dm->qReleasesMain->value(u"ID"_s);

        bool seen = false;
        const auto drive = [second](QDialog &window, QAction *add, QAction *save,
                                    QTableView *grid) {
            QVERIFY(activate(window));
            QVERIFY(clickTab(&window, u"Credits"_s));
            const int before = grid->model()->rowCount();
            QVERIFY(clickButtonOf(&window, add));
            QCOMPARE(grid->model()->rowCount(), before + 1);
            typeIntoOpenEditor(u"Ann Cello"_s, Qt::Key_Tab);
            typeIntoOpenEditor(u"Cello"_s, Qt::Key_Return);
            if (second) {
                QVERIFY(clickButtonOf(&window, add));
                QCOMPARE(grid->model()->rowCount(), before + 2);
            }
            QVERIFY(clickButtonOf(&window, save));
            QVERIFY(!window.isVisible());
        };
        if (trackEditor)
            onModal<TZRVEditTrackForm>(
                *form, u"actEditItem"_s,
                [&](TZRVEditTrackForm &w) { drive(w, w.actAddMusician, w.actSave, w.grdCredits); },
                &seen);
        else
            onModal<TZRVReleaseEditForm>(
                *form, u"actEditItem"_s,
                [&](TZRVReleaseEditForm &w) {
                    drive(w, w.actAddMusician, w.actSaveAndClose, w.grdCredits);
                },
                &seen);
        QVERIFY(seen);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        form->close();
        form.reset();
        const QString owner = trackEditor ? u"TrackId"_s : u"ReleaseId"_s;
        QCOMPARE(catfix::query(path, u"SELECT Musician, Instrument FROM Musicians2 WHERE %1 = %2 "
                                     u"AND Musician = 'Ann Cello'"_s.arg(owner)
                                         .arg(focusedId.toLongLong())),
                 (QList<QStringList>{{u"Ann Cello"_s, u"Cello"_s}}));
        QCOMPARE(catfix::query(path, u"SELECT COUNT(*) FROM Musicians2 WHERE Musician IS NULL "
                                     u"OR Instrument IS NULL"_s),
                 (QList<QStringList>{{u"0"_s}}));
    }
};

QTEST_MAIN(TestEditorWindows)
#include "tst_editorwindows.moc"
