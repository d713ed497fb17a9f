// The release and track editors as a user meets them: opened through the main window's
// commands, driven by mouse and keys in their real controls, their effect read from the
// catalogue file afterwards.

#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/uOptions.h"
#include "core/ui/frmCustomizeFieldVisibility.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "editors/frmAddFriend.h"
#include "editors/frmAddLoan.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/frmFriends.h"
#include "editors/frmMultiEdit.h"
#include "editors/uEditorWidgets.h"
#include "mainwindow/MainWindowFixture.h"
#include "mainwindow/frmMain.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

// Drives the editors and the dialogs behind them with simulated mouse and key events, starting
// from commands of a real main window. A test makes a new catalogue file, shows the main window on
// it and calls onModal(), which queues the test's steps before triggering the command, because the
// trigger does not return while the modal window is open. Windows opened from inside those steps
// are handled the same way by whenShown(), armed before the click that opens them. Tests that
// check storage destroy the main window first and then query the file. Options live under this
// settings key, which init() passes on before each test.
const QString kSettingsKey = u"Software\\Zorvane Test\\EditorWindows"_s;

// Clicks the visible button that runs `action`: a ribbon button or a push button.
bool clickButtonOf(QWidget *window, QAction *action)
{
    // Several tool buttons may carry the same action, so hidden and disabled ones are passed over
    // and the search ends at the first click, which keeps the command from running twice.
    for (auto *b : window->findChildren<QToolButton *>())
        if (b->defaultAction() == action && b->isVisible() && b->isEnabled()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    // Push buttons are found by name, not by action: an action named actSave is looked up as
    // btnactSave. A hidden or disabled button gives false, which callers turn into a test failure.
    auto *push = window->findChild<QPushButton *>(u"btn"_s + action->objectName());
    if (!push || !push->isVisible() || !push->isEnabled())
        return false;
    QTest::mouseClick(push, Qt::LeftButton);
    return true;
}

// The modal window a command opened takes the keyboard, as it does on a desktop.
bool activate(QWidget &window)
{
    // Activation is only a request to the window system, so the helper waits until Qt reports the
    // window as active. Typing into a grid later depends on this, because typeIntoOpenEditor()
    // asks the application for its focus widget.
    window.activateWindow();
    return QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, 60000);
}

// Clicks the tab of the editor's tab group whose caption is `caption`.
bool clickTab(QWidget *window, const QString &caption)
{
    for (auto *tabs : window->findChildren<QTabWidget *>()) {
        QTabBar *bar = tabs->tabBar();
        // A caption such as "&Credits" matches "Credits", as the mnemonic mark is removed from a
        // copy of the text. Bars on hidden pages are skipped, so an equal caption elsewhere is not
        // clicked.
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove(u'&') == caption && bar->isVisible()) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                // The click alone proves nothing, since a disabled tab ignores it; the result is
                // true only if the page really changed or was already current.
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
    // Without an open editor the focus lies on the grid itself, and the keys would go to the grid
    // instead of a cell. A failed check here leaves only this helper, not the calling test.
    QVERIFY2(qobject_cast<QAbstractItemView *>(editor) == nullptr, "no cell editor is open");
    QTest::keyClicks(editor, text);
    // After Tab the view opens the editor of the next cell, so a second call finds a new focus
    // widget and types there.
    QTest::keyClick(editor, end);
}

// Runs `step` on the first widget of type T that shows as the active popup or modal
// window, once it shows.
template <class T> void whenShown(std::function<void(T &)> step)
{
    // The timer fires inside the event loop of the menu or dialog, which is why this must be
    // called before the click that opens it. The step is captured by value because the caller's
    // copy may be gone by then.
    QTimer::singleShot(10, [step] {
        // The popup is asked for first: a context menu opens over an editor that is itself modal,
        // and looking at modal windows alone would find the editor.
        QWidget *w = QApplication::activePopupWidget();
        if (!qobject_cast<T *>(w))
            w = QApplication::activeModalWidget();
        if (auto *t = qobject_cast<T *>(w))
            step(*t);
        else
            whenShown<T>(step);
    });
}

// Right-clicks `picture` and chooses the menu entry of `actionName`; with `file`, types
// that path into the file dialog the entry opens.
void choosePictureCommand(TEditorPicture *picture, const QString &actionName,
                          const QString &file = {})
{
    // Armed before the right click at the end of this function, so that the step is already
    // waiting when the menu appears.
    whenShown<QMenu>([actionName, file](QMenu &menu) {
        for (QAction *a : menu.actions())
            if (a->objectName() == actionName) {
                // The file dialog is modal as well, so its step has to be queued before the menu
                // entry is clicked.
                if (!file.isEmpty())
                    whenShown<QFileDialog>([file](QFileDialog &dialog) {
                        // This is the object name inside Qt's own file dialog, so the step relies
                        // on that dialog being used and not the platform's native one.
                        auto *name = dialog.findChild<QLineEdit *>(u"fileNameEdit"_s);
                        // Set whole: typed, the path's completer takes the Return.
                        name->setText(file);
                        QTest::keyClick(name, Qt::Key_Return);
                    });
                QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(a).center());
                return;
            }
        // With no matching entry the menu is closed, so it does not stay open over the editor.
        menu.close();
    });
    // Through the window, as the desktop delivers it, so that the press opens the menu.
    QWidget *window = picture->window();
    // The event goes to the native window, so the picture's centre has to be converted from its
    // own coordinates to those of the window.
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                      picture->mapTo(window, picture->rect().center()));
}

// A small JPEG made here, with a comment a re-encoding would not keep.
QByteArray jpegBytes(const QColor &color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    // The remainder keeps the hue within the 0 to 359 that fromHsv() accepts: the last pixel gives
    // 63 * 5 + 47 * 3 = 456, which becomes 96.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor::fromHsv((x * 5 + y * 3) % 360, 200, 230));
    image.setPixelColor(0, 0, color);
    image.setText(u"Description"_s, u"kept as it is"_s);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 93);
    return bytes;
}

// Drops the files on `target` as a file manager does: enter, then drop.
void dropFiles(QWidget *target, const QStringList &files)
{
    // Both events below only point to this object. That holds because sendEvent() returns after
    // the event is handled, while the object still exists.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Qt delivers a drop to the widget that accepted the preceding enter event, so without this
    // step the drop would reach nobody.
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Reads the bytes of one picture column of release 1 over a connection of its own, so the result
// is what the file holds and not what an editor shows. A null column comes back as an empty array,
// so callers cannot tell null from zero length. The column name is put into the text because SQL
// cannot bind identifiers.
QByteArray storedPicture(const QString &path, const QString &field)
{
    SqlConnection c(u"peek"_s);
    c.setDatabaseName(path);
    c.open();
    return c.scalar(u"SELECT \"%1\" FROM Releases2 WHERE ID = 1"_s.arg(field)).toByteArray();
}

} // namespace

// Holds the tests and the state they share: a temporary folder, a file counter and the list of
// reported errors. Within a test, Modules is declared before the main window, so the window is
// destroyed first and never outlives the data module it works on.
class TestEditorWindows : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Passed to startCommandTest() before each test and read after the window has closed. Tests
    // expect it to be empty, except for the junk picture, which must add exactly one message.
    QStringList m_errors;
    // Raised before use, so the first file is cat1.db. The cover test reuses the current number
    // for its picture files, which keeps data rows from sharing them.
    int m_fileNo = 0;

    // Gives every call a new file with the same starting content, so one data row cannot see what
    // another has stored.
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
        // Queued first, because trigger() below blocks in the modal window's event loop and the
        // timer can only fire from there. If another kind of window is active, seen stays false
        // and the caller's check fails.
        QTimer::singleShot(0, [drive, seen] {
            auto *window = qobject_cast<Window *>(QApplication::activeModalWidget());
            if (!window)
                return;
            *seen = true;
            drive(*window);
            // A failed check inside drive() leaves only that function, with the window still open.
            // Rejecting it here lets trigger() return and the test end.
            if (window->isVisible())
                window->done(QDialog::Rejected);
        });
        form.Action(command)->trigger();
    }

    // The main window on a catalogue, its first record focused in `view`.
    std::unique_ptr<TZRVMainForm> mainOn(Modules &modules, const QString &path, int view)
    {
        // Both options are set before the main window is made, so it starts on this catalogue and
        // in this view.
        testsupport::setOption(QStringLiteral("DBPath"), path);
        testsupport::setOption(QStringLiteral("CurrentView"), view);
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        // Records may arrive after the window shows. On a timeout the window is returned without a
        // focused record, and the caller's later steps fail instead of reading an empty list here.
        if (!QTest::qWaitFor([c] { return !c->records().empty(); }, 60000))
            return form;
        c->setFocusedRecord(c->records().at(0));
        // Command states normally follow on an idle pass; forcing the update lets the caller
        // trigger a command at once.
        form->Updater()->updateNow();
        return form;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startCommandTests());
    }
    void cleanupTestCase() { endCommandTests(); }
    // QtTest calls this before every data row as well as every plain test, so each starts from the
    // same setup.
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
        testsupport::setOption(QStringLiteral("DBPath"), path);
        testsupport::setOption(QStringLiteral("CurrentView"),
                               trackEditor ? TZRVMainForm::vTracks : TZRVMainForm::vReleaseTable);
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        QTRY_VERIFY_WITH_TIMEOUT(c->records().size() > 0, 60000);
        c->setFocusedRecord(c->records().at(0));
        form->Updater()->updateNow();
        // The ID is taken now, while the dataset stands on the focused record, because the query
        // at the end runs when the window is gone.
        const QVariant focusedId = trackEditor ? modules.dm->qTracksAll->value(u"ID"_s)
                                               : modules.dm->qReleasesMain->value(u"ID"_s);

        bool seen = false;
        // Takes the actions and the grid as parameters, so one set of steps serves both editors,
        // which name their save actions differently.
        const auto drive = [second](QDialog &window, QAction *add, QAction *save,
                                    QTableView *grid) {
            QVERIFY(activate(window));
            QVERIFY(clickTab(&window, u"Credits"_s));
            // The record may have credits already, so the checks compare with this count: one more
            // after the first Add, two more after the second.
            const int before = grid->model()->rowCount();
            QVERIFY(clickButtonOf(&window, add));
            QCOMPARE(grid->model()->rowCount(), before + 1);
            // Tab stores the musician and moves on to the instrument cell; Return ends the editing
            // there.
            typeIntoOpenEditor(u"Ann Cello"_s, Qt::Key_Tab);
            typeIntoOpenEditor(u"Cello"_s, Qt::Key_Return);
            // This row is left as added, possibly with its cell editor still open, when Save is
            // clicked.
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
        // The window is closed and destroyed before the file is queried, so the result cannot
        // depend on anything it still holds.
        form->close();
        form.reset();
        const QString owner = trackEditor ? u"TrackId"_s : u"ReleaseId"_s;
        QCOMPARE(catfix::query(path, u"SELECT Musician, Instrument FROM Musicians2 WHERE %1 = %2 "
                                     u"AND Musician = 'Ann Cello'"_s.arg(owner)
                                         .arg(focusedId.toLongLong())),
                 (QList<QStringList>{{u"Ann Cello"_s, u"Cello"_s}}));
        // Counts over the whole table, not only this owner, so the test also relies on the
        // starting catalogue having no credit with a null in either column.
        QCOMPARE(catfix::query(path, u"SELECT COUNT(*) FROM Musicians2 WHERE Musician IS NULL "
                                     u"OR Instrument IS NULL"_s),
                 (QList<QStringList>{{u"0"_s}}));
    }

    // The cover pictures' context menu: load from a file, clear, copy and paste, save to a
    // file; a picture file dropped on the front cover keeps its bytes.
    void coverCommands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("load") << u"load"_s;
        QTest::newRow("clear") << u"clear"_s;
        QTest::newRow("copy and paste") << u"paste"_s;
        QTest::newRow("cut") << u"cut"_s;
        QTest::newRow("save") << u"save"_s;
        QTest::newRow("drop") << u"drop"_s;
        QTest::newRow("drop a file that is no picture") << u"drop junk"_s;
    }
    void coverCommands()
    {
        QFETCH(QString, command);
        const QString path = newCatalogue();
        // Read before the editor opens, as the reference for the cases where the front must stay
        // the same and for the bytes that are pasted or saved.
        const QByteArray front = storedPicture(path, u"LargePicture"_s);
        QVERIFY(!front.isEmpty());
        const QByteArray jpeg = jpegBytes(Qt::red);
        const QString jpegFile = m_dir.filePath(u"cover%1.jpg"_s.arg(m_fileNo));
        QVERIFY(testsupport::writeFile(jpegFile, jpeg));
        const QString junkFile = m_dir.filePath(u"junk%1.jpg"_s.arg(m_fileNo));
        // The junk file has the same .jpg ending as the real one, so it can only be told apart by
        // its content.
        QVERIFY(testsupport::writeFile(junkFile, QByteArray(300, 'x')));
        const QString savedFile = m_dir.filePath(u"saved%1.png"_s.arg(m_fileNo));
        Modules modules;
        auto form = mainOn(modules, path, TZRVMainForm::vReleaseTable);
        bool seen = false;
        onModal<TZRVReleaseEditForm>(
            *form, u"actEditItem"_s,
            [&](TZRVReleaseEditForm &w) {
                QVERIFY(activate(w));
                QVERIFY(clickTab(&w, u"Cover"_s));
                // Loading goes to the back cover, which is checked against the file's exact bytes
                // further down.
                if (command == u"load")
                    choosePictureCommand(w.imgCoverBack, u"actPictureLoad"_s, jpegFile);
                else if (command == u"clear")
                    choosePictureCommand(w.imgCoverFront, u"actPictureClear"_s);
                else if (command == u"paste" || command == u"cut") {
                    // Emptied first, so a picture left by an earlier data row cannot make the
                    // paste succeed.
                    QApplication::clipboard()->clear();
                    choosePictureCommand(w.imgCoverFront, command == u"cut" ? u"actPictureCut"_s
                                                                            : u"actPictureCopy"_s);
                    choosePictureCommand(w.imgCoverMedia, u"actPicturePaste"_s);
                } else if (command == u"save") {
                    choosePictureCommand(w.imgCoverFront, u"actPictureSave"_s, savedFile);
                    // The editor must stay open until the file exists, since the steps end right
                    // after this.
                    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(savedFile), 60000);
                } else {
                    // The drop goes to the front picture on the General page, yet it is checked in
                    // the same column as the one on the Cover page.
                    QVERIFY(clickTab(&w, u"General"_s));
                    dropFiles(w.imgFront, {command == u"drop" ? jpegFile : junkFile});
                }
                // Saving to a file or dropping junk may leave nothing to store and the command
                // disabled. The click helper would then report false, so it is skipped and
                // onModal() closes the window.
                if (w.actSaveAndClose->isEnabled())
                    QVERIFY(clickButtonOf(&w, w.actSaveAndClose));
            },
            &seen);
        QVERIFY(seen);
        form->close();
        form.reset();
        const bool junk = command == u"drop junk";
        // Checking the count first also protects the constFirst() below, which needs a non-empty
        // list.
        QCOMPARE(m_errors.size(), junk ? 1 : 0);
        if (junk)
            QVERIFY2(m_errors.constFirst().contains(u"not a picture"_s),
                     qPrintable(m_errors.constFirst()));
        const QByteArray storedFront = storedPicture(path, u"LargePicture"_s);
        // The last branch covers paste, save and the junk drop: none of them may alter the front
        // cover, down to the byte.
        if (command == u"load")
            QCOMPARE(storedPicture(path, u"LargePictureBack"_s), jpeg);
        else if (command == u"clear" || command == u"cut")
            QVERIFY(storedFront.isEmpty());
        else if (command == u"drop")
            QCOMPARE(storedFront, jpeg);
        else
            QCOMPARE(storedFront, front);
        // After a cut the front is empty and its old bytes are found in the media column, so the
        // picture has moved unchanged.
        if (command == u"paste" || command == u"cut")
            QCOMPARE(storedPicture(path, u"LargePictureMedia"_s), front);
        if (command == u"save")
            QCOMPARE(testsupport::readFile(savedFile), front);
    }

    // Enabled custom fields are captioned by their display names; an empty number,
    // decimal or amount shows blank and stays empty when another field is saved.
    void customFieldsShowNamesAndBlanks_data()
    {
        QTest::addColumn<bool>("trackEditor");
        QTest::newRow("release editor") << false;
        QTest::newRow("track editor") << true;
    }
    void customFieldsShowNamesAndBlanks()
    {
        QFETCH(bool, trackEditor);
        const QString path = newCatalogue();
        const QStringList names{u"Shelf code"_s, u"Copies"_s, u"Weight"_s, u"Paid"_s};
        const QString prefix = trackEditor ? u"Tracks"_s : u"Releases"_s;
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
        // The index is also the field's type, and it counts from 0 while the columns count from 1:
        // names[1], "Copies", is the number field stored in Custom2.
        for (int i = 0; i < 4; ++i) // text, number, decimal, amount
            testsupport::setCustomField(prefix, i, names[i], i, true);
        Modules modules;
        auto form = mainOn(modules, path,
                           trackEditor ? TZRVMainForm::vTracks : TZRVMainForm::vReleaseTable);
        const QVariant id = trackEditor ? modules.dm->qTracksAll->value(u"ID"_s)
                                        : modules.dm->qReleasesMain->value(u"ID"_s);
        const auto drive = [&](QDialog &w, QAction *save) {
            QVERIFY(activate(w));
            QVERIFY(clickTab(&w, u"Custom Fields"_s));
            QStringList shown;
            // Only visible labels count, and the colon is removed so that "Paid:" matches the name
            // "Paid".
            for (auto *label : w.findChildren<QLabel *>())
                if (label->isVisible())
                    shown << label->text().remove(u':').trimmed();
            for (const QString &name : names)
                QVERIFY2(shown.contains(name), qPrintable(shown.join(u", "_s)));
            QVERIFY2(!shown.contains(u"Custom1"_s), qPrintable(shown.join(u", "_s)));
            QAbstractSpinBox *copies = nullptr;
            // Starts at 2 because the first field is text and has no spin box to look at.
            for (int i = 2; i <= 4; ++i) {
                auto *holder = w.findChild<QWidget *>(u"vgCustomFieldsCustom%1"_s.arg(i));
                QVERIFY(holder);
                QAbstractSpinBox *spin = nullptr;
                for (auto *s : holder->findChildren<QAbstractSpinBox *>())
                    if (s->isVisible())
                        spin = s;
                QVERIFY(spin);
                // A spin box would normally show a number such as 0, so blank text is what tells
                // an empty value from a stored zero.
                QVERIFY2(spin->text().trimmed().isEmpty(), qPrintable(spin->text()));
                if (i == 2)
                    copies = spin;
            }
            // The click gives the box focus, Ctrl+A makes the 7 replace whatever is there, and Tab
            // leaves the box so that the value is taken over.
            QTest::mouseClick(copies, Qt::LeftButton);
            QTest::keyClick(copies, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(copies, u"7"_s);
            QTest::keyClick(copies, Qt::Key_Tab);
            // The commands' states follow on the next idle pass, as on a desktop.
            QTRY_VERIFY_WITH_TIMEOUT(save->isEnabled(), 60000);
            QVERIFY(clickButtonOf(&w, save));
        };
        bool seen = false;
        if (trackEditor)
            onModal<TZRVEditTrackForm>(
                *form, u"actEditItem"_s, [&](TZRVEditTrackForm &w) { drive(w, w.actSave); }, &seen);
        else
            onModal<TZRVReleaseEditForm>(
                *form, u"actEditItem"_s,
                [&](TZRVReleaseEditForm &w) { drive(w, w.actSaveAndClose); }, &seen);
        QVERIFY(seen);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        form->close();
        form.reset();
        // Undone after the window is gone, so that the tests that follow do not start with these
        // fields enabled and named.
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), false);
        testsupport::resetOptions(prefix + u".CustomField"_s);
        // SQLite returns 1 for a true IS NULL, so the expected row means 7 was stored and the two
        // untouched fields are still null, not 0.
        QCOMPARE(
            catfix::query(path, u"SELECT Custom2, Custom3 IS NULL, Custom4 IS NULL FROM %1 "
                                u"WHERE ID = %2"_s.arg(trackEditor ? u"Tracks2"_s : u"Releases2"_s)
                                    .arg(id.toLongLong())),
            (QList<QStringList>{{u"7"_s, u"1"_s, u"1"_s}}));
    }

    // Multi-edit over the releases table offers the fields that take a value, and none
    // of the key, the picture, the counts or the texts made from other fields.
    void multiEditOffersEditableFieldsOnly()
    {
        const QString path = newCatalogue();
        Modules modules;
        auto form = mainOn(modules, path, TZRVMainForm::vReleaseTable);
        GridController *c = form->ActiveView()->controller();
        c->selectRecord(c->records().at(0));
        c->selectRecord(c->records().at(1));
        form->Updater()->updateNow();
        QStringList offered;
        bool seen = false;
        onModal<TMultiEditForm>(
            *form, u"actMultiEdit"_s,
            [&](TMultiEditForm &w) {
                // The names are copied out because the window is gone when they are checked.
                // Nothing here closes it; onModal() rejects it afterwards, so no edit is applied.
                for (const TMultiEditOfferedField &f : w.OfferedFields())
                    offered << f.FieldName;
            },
            &seen);
        QVERIFY(seen);
        // Unwanted names are matched in any letter case, so another spelling cannot slip through,
        // while the wanted ones below must match exactly.
        for (const QString &never : {u"ID"_s, u"Release"_s, u"TotalTracksCount"_s,
                                     u"TotalTracksLength"_s, u"ThumbPicture"_s})
            QVERIFY2(!offered.contains(never, Qt::CaseInsensitive),
                     qPrintable(never + u" offered among "_s + offered.join(u", "_s)));
        for (const QString &field : {u"Status"_s, u"Genre"_s, u"Rating_Calc"_s})
            QVERIFY2(offered.contains(field),
                     qPrintable(field + u" missing from "_s + offered.join(u", "_s)));
        form->close();
    }

    // Lending when the catalogue has no friend yet: the dialog says to add one first and
    // keeps OK disabled; its button opens the friends list, whose empty views say there
    // is no data; a friend added there is chosen at once and the loan is stored.
    void lendingWithoutFriendsLeadsToAddingOne()
    {
        const QString path = newCatalogue();
        Modules modules;
        auto form = mainOn(modules, path, TZRVMainForm::vReleaseTable);
        GridController *c = form->ActiveView()->controller();
        c->selectRecord(c->records().at(0));
        form->Updater()->updateNow();
        const qint64 releaseId = modules.dm->qReleasesMain->value(u"ID"_s).toLongLong();
        QStringList emptyTexts;
        bool seen = false;
        onModal<TAddLoanForm>(
            *form, u"actLoanSelected"_s,
            [&](TAddLoanForm &w) {
                QVERIFY(activate(w));
                QVERIFY(w.lblNoFriends->isVisible());
                QVERIFY(!w.lblNoFriends->text().isEmpty());
                QVERIFY(!w.btnOK->isEnabled());
                // Queued before the button is clicked, because that click returns only when the
                // friends list has closed. The steps below can therefore check its effect
                // directly.
                whenShown<TFriendsForm>([&emptyTexts](TFriendsForm &list) {
                    // The two views have different classes, so both are cast to their common base
                    // to fit in one list.
                    for (QAbstractItemView *view :
                         {static_cast<QAbstractItemView *>(list.cvFriends),
                          static_cast<QAbstractItemView *>(list.tvFriends)}) {
                        // Each view is brought to the front first, since a label on a hidden page
                        // would not count as visible.
                        list.tcViews->setCurrentWidget(view);
                        for (auto *label : view->viewport()->findChildren<QLabel *>())
                            if (label->isVisible())
                                emptyTexts << label->text();
                    }
                    // The same pattern one level deeper: the name is typed while the Add click
                    // below is still waiting, and OK on the list follows once the friend exists.
                    whenShown<TAddFriendForm>([](TAddFriendForm &add) {
                        QTest::keyClicks(add.edtName, u"Dana Reed"_s);
                        QTest::mouseClick(add.btnOK, Qt::LeftButton);
                    });
                    QTest::mouseClick(list.btnAdd, Qt::LeftButton);
                    QTest::mouseClick(list.btnOK, Qt::LeftButton);
                });
                QTest::mouseClick(w.btnEditFriends, Qt::LeftButton);
                QCOMPARE(w.cbFriend->currentText(), u"Dana Reed"_s);
                QVERIFY(!w.lblNoFriends->isVisible());
                QVERIFY(w.btnOK->isEnabled());
                QTest::mouseClick(w.btnOK, Qt::LeftButton);
            },
            &seen);
        QVERIFY(seen);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // Exactly one text per view is expected, so a missing label and a doubled one both fail.
        QCOMPARE(emptyTexts,
                 (QStringList{u"< No data to display >"_s, u"< No data to display >"_s}));
        form->close();
        form.reset();
        // One row in the whole table proves that a single loan was stored, for the selected
        // release and with no return date yet.
        QCOMPARE(catfix::query(path, u"SELECT F.Name, L.ReleaseId, L.ReturnDate IS NULL FROM "
                                     u"Loans2 L JOIN Friends2 F ON F.ID = L.FriendId"_s),
                 (QList<QStringList>{{u"Dana Reed"_s, QString::number(releaseId), u"1"_s}}));
    }

    // A field hidden through Show / hide fields stays hidden in the next run of the
    // program: the editor stores its hidden fields when it closes.
    void hiddenFieldsOutlastTheProgram()
    {
        const QString path = newCatalogue();
        // A missing editor counts as not shown, just like a hidden one. The test therefore also
        // checks that the field was visible at the start, or the final result could be true for
        // the wrong reason.
        const auto labelShown = [](TZRVReleaseEditForm &w) {
            QWidget *editor = w.findChild<FieldBinder *>()->editorFor(u"Label"_s);
            return editor && editor->isVisible();
        };
        bool wasShown = false;
        {
            // This block ends before the second window is made, so nothing held in memory by the
            // first run can carry the setting over.
            Modules modules;
            auto form = mainOn(modules, path, TZRVMainForm::vReleaseTable);
            bool seen = false;
            onModal<TZRVReleaseEditForm>(
                *form, u"actEditItem"_s,
                [&](TZRVReleaseEditForm &w) {
                    QVERIFY(activate(w));
                    wasShown = labelShown(w);
                    whenShown<TCustomizeFieldVisibilityForm>(
                        [](TCustomizeFieldVisibilityForm &dialog) {
                            const auto found = dialog.TLSelected->findItems(
                                u"Label"_s, Qt::MatchExactly | Qt::MatchRecursive);
                            // If the field is not listed, the dialog is rejected so that the click
                            // that opened it returns; the check that the field is hidden then
                            // fails.
                            if (found.isEmpty()) {
                                dialog.reject();
                                return;
                            }
                            dialog.TLSelected->setCurrentItem(found.first());
                            found.first()->setSelected(true);
                            QTest::mouseClick(dialog.btnMoveLeft, Qt::LeftButton);
                            QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
                        });
                    QVERIFY(clickButtonOf(&w, w.actCustomizeFieldsVisibility));
                    QVERIFY(!labelShown(w));
                    // The edit is cancelled on purpose: the hidden fields have to be kept even
                    // when no change to the release is saved.
                    QVERIFY(clickButtonOf(&w, w.actCancel));
                },
                &seen);
            QVERIFY(seen);
            form->close();
        }
        QVERIFY(wasShown);
        // The next run: a new main window and editor read the stored settings.
        Modules modules;
        auto form = mainOn(modules, path, TZRVMainForm::vReleaseTable);
        bool hidden = false;
        bool seen = false;
        onModal<TZRVReleaseEditForm>(
            *form, u"actEditItem"_s,
            [&](TZRVReleaseEditForm &w) {
                QVERIFY(activate(w));
                // Read as soon as the new editor is active, with nothing hidden in this run, so
                // the state can only come from the stored settings.
                hidden = !labelShown(w);
                QVERIFY(clickButtonOf(&w, w.actCancel));
            },
            &seen);
        QVERIFY(seen);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QVERIFY(hidden);
        form->close();
    }
};

QTEST_MAIN(TestEditorWindows)
#include "tst_editorwindows.moc"
