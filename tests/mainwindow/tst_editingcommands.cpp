// The main window's adding and editing commands: writing the releases the add-music window
// kept, regenerating thumbnails, duplicating and removing releases.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uObjs.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/uThumbnailRegenerator.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "editors/frmAddLoan.h"
#include "editors/frmEditRelease.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uMainSavedReleases.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"

#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using catfix::pngImage;

using namespace mainwindowtest;

namespace {

// init passes this to startCommandTest ahead of each test function.
const QString kSettingsKey = u"Software\\Zorvane Test\\EditingCommands"_s;
// regenerateThumbnails counts rows whose LastModified equals this exact text, so it has to match,
// character for character, the stamp the fixture's rows carry.
const QString kStamp = u"2001-02-03 04:05:06"_s;

// Returns the path it was given, so the call can stand as the argument of openAtShow.
QString makeCatalogue(const QString &path, int releases)
{
    catfix::makeNumberedReleases(path, releases);
    return path;
}

// Call this before the action that raises the box: a modal box blocks trigger() in its own event
// loop, and the zero timer fires inside that loop. While no message box is the active modal widget
// it arms itself again, so an answer stays pending until a box comes. Arm one for each box
// expected, or a left-over answer clicks a later box.
void answerNextMessage(QMessageBox::StandardButton button)
{
    QTimer::singleShot(0, [button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return answerNextMessage(button);
        // The box has to offer this standard button, as button() gives null for one it does not
        // have.
        box->button(button)->click();
    });
}

// The condition goes into the SQL as it stands, so callers bring their own quotes. The default "1"
// is true for each row and counts the whole table.
qint64 count(TDataModuleMain &dm, const QString &where = u"1"_s)
{
    return dm.ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2 WHERE "_s + where).toLongLong();
}

} // namespace

// Each test makes its own catalogue file in the shared temporary folder, so no test depends on
// rows another one left behind.
class TestEditingCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Tests expect this to be empty after a command has run; if it is not, its lines joined become
    // the failure message.
    QStringList m_errors;

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions.
    void initTestCase() { QVERIFY(startCommandTests()); }
    void cleanupTestCase() { endCommandTests(); }
    void init() { startCommandTest(kSettingsKey, m_errors); }

    // The release that cannot be written is reported; those before and after it are in.
    void savedReleasesAreWrittenPastAFailure()
    {
        // The two releases hold the numbers 1 and 2. Three of the four saved below get in, taking
        // 3, 4 and 5, which is why the highest number at the end is 5: the refused one uses up
        // none.
        const QString path = makeCatalogue(m_dir.filePath(u"saved.db"_s), 2);
        TDataModuleMain dm;
        dm.ConnectToDB(path);
        QVERIFY(dm.IsConnected());
        // RAISE(ABORT) makes SQLite fail just the INSERT for this artist, with the given text as
        // the error. That text is looked for in the reported failure.
        dm.ADConnection->exec(u"CREATE TRIGGER refuse BEFORE INSERT ON Releases2 "
                              u"WHEN NEW.Artist = 'Broken' BEGIN SELECT RAISE(ABORT, "
                              u"'refused by the test'); END"_s);
        std::vector<std::unique_ptr<TAlbumRelease>> saved;
        // The refused release is second, so one write comes before it and two after it.
        for (const QString &artist : {u"First"_s, u"Broken"_s, u"Third"_s, u"Fourth"_s}) {
            auto release = std::make_unique<TAlbumRelease>();
            release->setItems2(u"Artist"_s, artist);
            release->setItems2(u"ReleaseName"_s, u"Saved"_s);
            saved.push_back(std::move(release));
        }
        // The callback gets the index of each release, also of the refused one: index 1 has to
        // appear between 0 and 2.
        QList<int> steps;
        const QStringList failures =
            WriteSavedReleases(dm, saved, [&steps](int index) { steps << index; });
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.constFirst().contains(u"refused by the test"_s),
                 qPrintable(failures.constFirst()));
        QCOMPARE(steps, (QList<int>{0, 1, 2, 3}));
        // The list is used up whatever the outcome; the refused release does not stay in it for
        // another try.
        QVERIFY(saved.empty());
        QCOMPARE(count(dm, u"ReleaseName = 'Saved'"_s), 3);
        QCOMPARE(count(dm, u"Artist = 'Broken'"_s), 0);
        // ABORT undoes only its own statement and leaves a surrounding transaction open, so one
        // that was not ended after the failure would show here.
        QCOMPARE(dm.ADConnection->inTransaction(), false);
        // The written ones took the next free numbers.
        QCOMPARE(dm.ADConnection->scalar(u"SELECT MAX(\"No\") FROM Releases2"_s).toInt(), 5);
    }

    // A release with a large picture gets a thumbnail made from it; one without, or with
    // one that cannot be decoded, keeps the thumbnail it had; no LastModified changes.
    void regenerateThumbnails()
    {
        const QString path = makeCatalogue(m_dir.filePath(u"thumbs.db"_s), 3);
        // Tiny and the same in all three rows, so a row that was left alone can be told by
        // comparing bytes.
        const QByteArray oldThumb = pngImage(4, 4);
        {
            // A separate connection prepares the rows and is closed before the modules open the
            // same file.
            SqlConnection c(u"pictures"_s);
            c.setDatabaseName(path);
            c.open();
            c.exec(u"UPDATE Releases2 SET ThumbPicture = ?"_s, {QVariant(oldThumb)});
            // Number 1 gets a picture that decodes and number 3 bytes that do not, while number 2
            // is given none: the three cases the run has to tell apart.
            c.exec(u"UPDATE Releases2 SET LargePicture = ? WHERE \"No\" = 1"_s,
                   {QVariant(pngImage(400, 300))});
            c.exec(u"UPDATE Releases2 SET LargePicture = ? WHERE \"No\" = 3"_s,
                   {QVariant(QByteArray("not a picture"))});
            c.close();
        }
        testsupport::setOption(QStringLiteral("DBPath"), path);
        Modules modules;
        auto form = showForm(modules);
        // Armed first, because the question blocks trigger() until it is answered.
        answerNextMessage(QMessageBox::Yes);
        form->Action(u"actRegenerateThumbnails"_s)->trigger();
        // The thumbnails are made on a worker; the run's object goes when it is done.
        QVERIFY(form->StatusProgressBar()->isVisible());
        // The run is over when its object, a child of the form, is gone. QTRY_VERIFY keeps the
        // event loop turning meanwhile, which a plain check would not.
        QTRY_VERIFY(form->findChildren<TThumbnailRegenerator *>().isEmpty());
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        SqlConnection &c = *modules.dm->ADConnection;
        const QByteArray made =
            c.scalar(u"SELECT ThumbPicture FROM Releases2 WHERE \"No\" = 1"_s).toByteArray();
        QVERIFY(made != oldThumb);
        // Compared with MakeThumbnail on the same bytes, so the test follows the thumbnail format
        // instead of fixing one; only the height is checked on its own.
        QCOMPARE(made, MakeThumbnail(pngImage(400, 300)).toByteArray());
        QCOMPARE(QImage::fromData(made).height(), LargeHeight);
        for (const char *no : {"2", "3"})
            QCOMPARE(c.scalar(u"SELECT ThumbPicture FROM Releases2 WHERE \"No\" = "_s +
                              QLatin1String(no))
                         .toByteArray(),
                     oldThumb);
        // All three rows must still have the stamp, including number 1, whose thumbnail was
        // rewritten.
        QCOMPARE(count(*modules.dm, u"LastModified = '"_s + kStamp + u"'"_s), 3);
        QVERIFY(!form->StatusProgressBar()->isVisible());
        form->close();
    }

    // Duplicate copies the current release with the next free number and focuses the copy;
    // Remove deletes the selected releases after Yes and nothing after No.
    void duplicateAndRemove()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"dup.db"_s), 4));
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        const int artist = c->itemByFieldName(u"Artist"_s);
        // Focus marks the release to copy, while a selection is what enables actDuplicate, so both
        // are set.
        c->setFocusedRecord(c->records().at(1));
        c->selectRecord(c->records().at(1));
        const QString copied = c->displayText(c->focusedRecord(), artist);
        // Brings the actions' enabled states up to date now. trigger() does nothing on an action
        // that is still disabled.
        form->Updater()->updateNow();
        form->Action(u"actDuplicate"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QCOMPARE(count(*modules.dm), 5);
        QCOMPARE(count(*modules.dm, u"Artist = '"_s + copied + u"'"_s), 2);
        // The highest ID is the row inserted last; with 1 to 4 taken, its number has to be 5.
        QCOMPARE(modules.dm->ADConnection
                     ->scalar(u"SELECT \"No\" FROM Releases2 ORDER BY ID DESC LIMIT 1"_s)
                     .toInt(),
                 5);
        // The grid may follow the database a little later, so the row count is waited for before
        // the focus is checked.
        QTRY_COMPARE(c->recordCount(), 5);
        const qint64 newest =
            modules.dm->ADConnection->scalar(u"SELECT MAX(ID) FROM Releases2"_s).toLongLong();
        QCOMPARE(c->focusedRecord(), c->recordByKey(newest));

        c->clearSelection();
        // Two rows that are not neighbours: 5 releases less these 2 leave 3.
        c->selectRecord(c->records().at(0));
        c->selectRecord(c->records().at(2));
        form->Updater()->updateNow();
        // Answering No must also keep the selection, since the second trigger below relies on it
        // without selecting again.
        answerNextMessage(QMessageBox::No);
        form->Action(u"actRemoveSelected"_s)->trigger();
        QCOMPARE(count(*modules.dm), 5);
        answerNextMessage(QMessageBox::Yes);
        form->Action(u"actRemoveSelected"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QCOMPARE(count(*modules.dm), 3);
        QTRY_COMPARE(c->recordCount(), 3);
        // The item count follows with the rows.
        QCOMPARE(TZRVViewsController::Of(*form)->ItemCountLabel()->text(), u"Items: 3"_s);
        form->close();
    }

    // Lending offers every selected release, also one inside a collapsed group, with its
    // "Artist - ReleaseName" text; multi-edit opens nothing without a selection.
    void loanAndMultiEditTakeTheSelection()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"loan.db"_s), 5));
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        // Positions are taken before grouping, while index 1 is "Artist 1" and index 4 is "Artist
        // 4". The selection then has to survive the grouping and the collapse.
        c->selectRecord(c->records().at(1));
        c->selectRecord(c->records().at(4));
        c->setGroupIndex(c->itemByFieldName(u"ReleaseName"_s), 0);
        c->collapseAll();
        form->Updater()->updateNow();
        QStringList offered;
        // Runs inside the dialog's modal loop, copies the texts out and rejects it so that
        // trigger() returns. With no loan dialog the list stays empty and the comparison fails.
        QTimer::singleShot(0, [&offered] {
            auto *loan = qobject_cast<TAddLoanForm *>(QApplication::activeModalWidget());
            if (!loan)
                return;
            for (int i = 0; i < loan->clbAlbums->count(); ++i)
                offered << loan->clbAlbums->item(i)->text();
            loan->reject();
        });
        form->Action(u"actLoanSelected"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // Sorted because the order in which the releases are offered is not part of the test.
        offered.sort();
        QCOMPARE(offered, (QStringList{u"Artist 1 - Release 1"_s, u"Artist 4 - Release 4"_s}));

        c->clearSelection();
        bool opened = false;
        // A dialog that opened would run this in its own loop, be noted and be closed, so the test
        // fails instead of hanging.
        QTimer::singleShot(0, [&opened] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened = true;
                w->close();
            }
        });
        form->Action(u"actMultiEdit"_s)->trigger();
        QVERIFY(!opened);
        form->close();
    }

    // Add manually opens the release editor on a new release, Edit on the focused one;
    // leaving it quietly adds nothing.
    void releaseEditorOpensOnTheRightRelease()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"editor.db"_s), 3));
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        c->setFocusedRecord(c->records().at(2));
        form->Updater()->updateNow();
        for (const bool add : {true, false}) {
            bool seen = false;
            // Starts as the opposite of what is expected, so the comparison cannot pass unless the
            // editor's own value was read.
            bool addManually = !add;
            QTimer::singleShot(0, [&] {
                auto *editor =
                    qobject_cast<TZRVReleaseEditForm *>(QApplication::activeModalWidget());
                if (!editor)
                    return;
                seen = true;
                addManually = editor->AddManually;
                editor->actCancelQuiet->trigger();
                // If the quiet cancel left the editor open, it is ended here, or trigger() would
                // not return.
                if (editor->isVisible())
                    editor->done(QDialog::Rejected);
            });
            form->Action(add ? u"actAddManually"_s : u"actEditItem"_s)->trigger();
            QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
            QVERIFY(seen);
            QCOMPARE(addManually, add);
            QCOMPARE(count(*modules.dm), 3);
        }
        form->close();
    }
};

// The .moc include after this is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestEditingCommands)
#include "tst_editingcommands.moc"
