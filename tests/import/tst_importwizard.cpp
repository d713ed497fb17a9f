// The import wizard walked offscreen with stand-in importers: pages by importer, the album
// list job, the import job, errors, Cancel, closing while a job runs, drops and drivers.

#include "ImportStandIns.h"

#include "core/uKWStrings.h"
#include "import/ui/frmImport.h"
#include "platform/ui/forms/FormLayout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <atomic>

using namespace Qt::StringLiterals;

// Makes the type usable as a QTest data column, which sourcePageFollowsTheInputType_data() and its
// QFETCH need. The macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(TZRVImporterInputType)

namespace {

// Answers the next message box with the button of that object name ("Yes", "No", "OK")
// and keeps its text.
class MessageAnswerer : public QObject
{
public:
    // `when`, if given, holds the answer back until it is true.
    explicit MessageAnswerer(const char *button, std::function<bool()> when = {}) : FButton(button)
    {
        // The box runs its own event loop inside the click() or close() that opened it, so the
        // test can't go on to answer it. A timer still fires in that loop, which is why an
        // answerer must exist before the call that brings up the box.
        FTimer.setInterval(5);
        connect(&FTimer, &QTimer::timeout, this, [this, when] {
            // No modal widget, or one that is not a message box, gives null here; the timer then
            // simply tries again 5 ms later.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || (when && !when()))
                return;
            // A box without a button of that name stays open. The text is taken before the click,
            // because the click ends the box.
            if (auto *b = box->findChild<QAbstractButton *>(QLatin1String(FButton))) {
                text = box->text();
                ++answered;
                b->click();
            }
        });
        FTimer.start();
    }
    QString text;
    // Goes up with each box answered, as the timer keeps running. A test that compares it with 1
    // thus also notices a second question.
    int answered = 0;

private:
    // Only the pointer is kept, so the name must outlive the answerer; the tests pass string
    // literals.
    const char *FButton;
    QTimer FTimer;
};

// A QObject with a real slot, because QDesktopServices::setUrlHandler() calls its receiver by slot
// name.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// What the stand-ins of a test saw, written on their threads.
struct Seen {
    // remember() holds it while writing, since the body runs on the job's thread. Declare a Seen
    // before its wizard: locals are destroyed in reverse order, and the importer body keeps a
    // reference to it.
    QMutex lock;
    QString inputPath;
    QString data;
    QVariantList ids;
    int importsStarted = 0;
    // Atomic because it is set outside the lock and read on the test's thread.
    std::atomic<bool> ended{false};
};

// Wraps a body so that the importer's inputs are recorded before the body runs. `seen` is held by
// reference, `then` by value.
StandInImporter::Body remember(Seen &seen, StandInImporter::Body then = {})
{
    return [&seen, then](StandInImporter &i) {
        {
            // The inner scope frees the lock before `then` runs, so a long body doesn't hold it
            // for the whole job.
            QMutexLocker locker(&seen.lock);
            seen.inputPath = i.InputPath;
            seen.data = i.Data;
            // A list job passes through here too. It must not touch the ids or the count, which
            // describe the import job alone.
            if (i.JobType == ijtImport) {
                seen.ids = i.IDsArray;
                ++seen.importsStarted;
            }
        }
        // The default argument is an empty function, and calling one would throw.
        if (then)
            then(i);
        // Comes last, so true means that the body has returned. A body that throws leaves it
        // unset.
        seen.ended = true;
    };
}

// Finds releases in a list job; imports the ids it is given, one progress line each.
StandInImporter::Body albumSource(int found)
{
    return [found](StandInImporter &i) {
        if (i.JobType == ijtGetReleasesList) {
            // Ids are ten times the row number, so row 5 has id 50. A wizard that passed on row
            // numbers instead of ids would be caught.
            for (int k = 0; k < found; ++k)
                i.DoOnReleaseFound(k * 10, u"Artist %1"_s.arg(k), u"Album %1"_s.arg(k), u"1980"_s,
                                   2);
            return;
        }
        for (int k = 0; k < i.IDsArray.size(); ++k)
            i.DoOnProgress(k, int(i.IDsArray.size()), true,
                           u"Imported %1"_s.arg(i.IDsArray.at(k).toString()));
        // Two tracks per album, matching the track count given in the list job: three ids report 3
        // albums and 6 tracks.
        i.DoOnImportDone(int(i.IDsArray.size()), 2 * int(i.IDsArray.size()));
    };
}

// Runs until it is told to stop, as a long import does.
StandInImporter::Body untilTerminated()
{
    return [](StandInImporter &i) {
        int k = 0;
        // Nothing else ends this loop, so a test that uses this body has to make the wizard stop
        // the job.
        while (!i.Terminated()) {
            // The total is out of reach: at 2 ms or more a round, a 30 second wait allows about
            // 15,000 rounds, far below 1,000,000.
            i.DoOnProgress(k, 1000000, true, u"Release %1"_s.arg(k));
            ++k;
            QThread::msleep(2);
        }
        // A stopped import still reports its counts, which is what lets the summary after Cancel
        // begin with "Import complete."
        i.DoOnImportDone(k, 0);
    };
}

// The platform hands drops only to the target of a real drag; the test calls the handler.
class DropTarget : public TZRVImportForm
{
public:
    using TZRVImportForm::TZRVImportForm;
    void drop(QDropEvent *event) { dropEvent(event); }
};

void clickNext(TZRVImportForm &w)
{
    // click() does nothing on a disabled button, so a refused step shows up as an unchanged page
    // in the check that follows.
    w.button(QWizard::NextButton)->click();
}

bool nextEnabled(TZRVImportForm &w)
{
    // Asks the page, not the button. With no current page, as before the wizard is shown, the
    // answer is false.
    return w.currentPage() && w.currentPage()->isComplete();
}

} // namespace

// QTest runs initTestCase() first and then the other private slots. A slot ending in _data fills
// the table for the slot of the same name, which runs once per row.
class TestImportWizard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listShowsTheProgramsImporters();
    void walkWithAlbumSelection();
    void sourcePageFollowsTheInputType_data();
    void sourcePageFollowsTheInputType();
    void csvPagesOnlyForTheCSVImporterItself();
    void emptyAlbumListKeepsNextDisabled();
    void listJobErrorStaysOnTheAlbumPage();
    void importEndsOnTheFinishPage_data();
    void importEndsOnTheFinishPage();
    void cancelDuringImportEndsTheJobAndShowsTheSummary();
    void closingWhileAJobRunsWaitsForTheJob();
    void closingAsTheJobEndsByItself();
    void dropMovesStraightToTheImportJob();
    void missingDriverOpensThePageAndCloses();

private:
    QTemporaryDir m_dir;
    // Path of a file that really exists; the source page refuses a file path that does not.
    QString m_file;
};

void TestImportWizard::initTestCase()
{
    // The tests compare English captions and messages, so the texts must be loaded before a wizard
    // is built.
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
    m_file = m_dir.filePath(u"source.txt"_s);
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

void TestImportWizard::listShowsTheProgramsImporters()
{
    TZRVImportForm w;
    const QList<TZRVImporterClass> &classes = ImporterClasses();
    QCOMPARE(w.lbImportType->count(), classes.size());
    for (int i = 0; i < classes.size(); ++i)
        QCOMPARE(w.lbImportType->item(i)->text(), classes.at(i).GetDisplayName());
    // Pins the order of the list as well as the text, which the loop above can't do since it
    // compares two lists in the same order.
    QCOMPARE(w.lbImportType->item(2)->text(), u"Digital files (MP3, FLAC, OGG, WMA, etc)"_s);
    QCOMPARE(w.windowTitle(), u"Import"_s);
}

void TestImportWizard::walkWithAlbumSelection()
{
    Seen seen;
    // The album importer sits in row 1, so a wizard that always took the first class would fail
    // the description checks.
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_Other"_s, iitString, false, {}),
                      standInClass(u"TZRVImporter_Albums"_s, iitFile, true,
                                   remember(seen, albumSource(10000)))});
    w.show();
    QCOMPARE(w.currentId(), int(TZRVImportForm::pWelcomeId));
    QVERIFY(!nextEnabled(w));

    w.lbImportType->setCurrentRow(1);
    QCOMPARE(w.lImportTypeDesc->text(), u"TZRVImporter_Albums description"_s);
    QVERIFY(nextEnabled(w));
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectSourceId));
    QCOMPARE(w.lSelectSourceDesc->text(), u"TZRVImporter_Albums source"_s);
    QVERIFY(!nextEnabled(w));
    w.edtSelectSource->setText(m_dir.filePath(u"missing.txt"_s));
    QVERIFY(!nextEnabled(w));
    w.edtSelectSource->setText(m_file);
    QVERIFY(nextEnabled(w));

    // The album page runs the list job; Next and Back wait for its end.
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectAlbumsToImportId));
    // The job must already be running when the click returns; entering the page starts it.
    QVERIFY(w.IsJobRunning());
    QVERIFY(!w.BackButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsJobRunning(), 60000);
    QCOMPARE(w.TLSelectAlbum->topLevelItemCount(), 10000);
    QVERIFY(nextEnabled(w));
    QVERIFY(w.BackButton()->isEnabled());
    QVERIFY(w.liProgressBarSelectAlbums->isHidden());
    QCOMPARE(seen.inputPath, m_file);
    QTreeWidgetItem *first = w.TLSelectAlbum->topLevelItem(0);
    QCOMPARE(first->text(1), u"Album 0"_s);
    QCOMPARE(first->text(3), u"2"_s);
    // Albums arrive ticked, so without any action the whole list would be imported. That is why
    // the test unticks everything first.
    QCOMPARE(first->checkState(0), Qt::Checked);

    // Tick three albums through the buttons.
    w.btnUncheckAll->click();
    for (int row : {5, 2, 9998})
        w.TLSelectAlbum->topLevelItem(row)->setSelected(true);
    w.btnCheckSelected->click();
    w.TLSelectAlbum->topLevelItem(9998)->setSelected(true);
    // Rows 5 and 2 are still selected from the step before. Without clearing, Uncheck Selected
    // would untick them along with row 9998.
    w.TLSelectAlbum->clearSelection();
    w.TLSelectAlbum->topLevelItem(9998)->setSelected(true);
    w.btnUncheckSelected->click();
    // Ticks one album by its own check box, so the result covers both ways of ticking.
    w.TLSelectAlbum->topLevelItem(7)->setCheckState(0, Qt::Checked);

    clickNext(w);
    // No click leads here: the wizard leaves the progress page by itself when the import is over.
    // The job's end is awaited separately below.
    QTRY_COMPARE_WITH_TIMEOUT(w.currentId(), int(TZRVImportForm::pFinishId), 30000);
    QTRY_VERIFY(!w.IsJobRunning());
    // Rows 2, 5 and 7 remain ticked and give 20, 50 and 70. The ids come in row order, although
    // row 5 was selected before row 2.
    QCOMPARE(seen.ids, (QVariantList{20, 50, 70}));
    QCOMPARE(w.lFinishText->text(), u"Import complete. 3 albums, 6 tracks imported."_s);
    const QString log = w.memoLog->toPlainText();
    QVERIFY2(log.startsWith(u"Importing data...\nImported 20"_s), qPrintable(log));
    QVERIFY(log.contains(u"Imported 70"_s));
    QVERIFY(!w.BackButton()->isEnabled());
    QVERIFY(!w.button(QWizard::CancelButton)->isEnabled());
    QVERIFY(w.button(QWizard::FinishButton)->isVisible());
    QVERIFY(w.button(QWizard::FinishButton)->isEnabled());
    // Either state will do, hidden or disabled, as long as the user can't go on from the last
    // page.
    QVERIFY(!w.button(QWizard::NextButton)->isVisible() ||
            !w.button(QWizard::NextButton)->isEnabled());
    w.button(QWizard::FinishButton)->click();
    QCOMPARE(w.result(), int(QDialog::Accepted));
}

void TestImportWizard::sourcePageFollowsTheInputType_data()
{
    QTest::addColumn<TZRVImporterInputType>("type");
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("memoShown");
    QTest::addColumn<bool>("radiosShown");
    QTest::addColumn<bool>("sourceShown");
    QTest::addColumn<bool>("browseShown");
    QTest::addColumn<QString>("source"); // @FILE@, @DIR@ or a text
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("canNext");

    QTest::newRow("file") << iitFile << false << false << false << true << true << u"@FILE@"_s
                          << QString() << true;
    QTest::newRow("file, missing") << iitFile << false << false << false << true << true
                                   << u"@DIR@/none.csv"_s << QString() << false;
    // The source text is empty here, so Next can only come from the pasted data.
    QTest::newRow("file or paste, pasted")
        << iitFile << true << true << true << true << true << QString() << u"a;b"_s << true;
    QTest::newRow("folder") << iitFolder << false << false << false << true << true << u"@DIR@"_s
                            << QString() << true;
    // The path exists but is no folder, so existence alone must not satisfy this type.
    QTest::newRow("folder given a file") << iitFolder << false << false << false << true << true
                                         << u"@FILE@"_s << QString() << false;
    QTest::newRow("user name") << iitString << false << false << false << true << false
                               << u"someone"_s << QString() << true;
    QTest::newRow("link, empty") << iitLink << false << false << false << true << false << QString()
                                 << QString() << false;
    // The source line is hidden for this type, so the browse value in the memo rows is never
    // compared.
    QTest::newRow("memo") << iitMemo << false << true << false << false << false << QString()
                          << u"pasted"_s << true;
    QTest::newRow("memo, empty") << iitMemo << false << true << false << false << false << QString()
                                 << QString() << false;
}

void TestImportWizard::sourcePageFollowsTheInputType()
{
    QFETCH(TZRVImporterInputType, type);
    QFETCH(bool, paste);
    QFETCH(bool, memoShown);
    QFETCH(bool, radiosShown);
    QFETCH(bool, sourceShown);
    QFETCH(bool, browseShown);
    QFETCH(QString, source);
    QFETCH(QString, pasted);
    QFETCH(bool, canNext);

    TZRVImporterClass c = standInClass(u"TZRVImporter_T"_s, type, false, {});
    c.CanCopyAndPasteData = paste;
    TZRVImportForm w(nullptr, nullptr, {c});
    // Child widgets report themselves invisible until their window is shown, so the visibility
    // checks below need this.
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectSourceId));
    QCOMPARE(w.lMemo->isVisible(), memoShown);
    QCOMPARE(w.liChooseFile->isVisible(), radiosShown);
    QCOMPARE(w.liCopyPasteData->isVisible(), radiosShown);
    QCOMPARE(w.lSelectSource->isVisible(), sourceShown);
    if (sourceShown)
        QCOMPARE(w.btnSelectSource->isVisible(), browseShown);

    source.replace(u"@FILE@"_s, m_file).replace(u"@DIR@"_s, m_dir.path());
    w.edtSelectSource->setText(source);
    if (!pasted.isEmpty()) {
        // A memo importer has no radio buttons and reads the pasted text directly; where there is
        // a choice, pasting has to be picked first.
        if (radiosShown)
            w.cbCopyPasteData->setChecked(true);
        w.memoSource->setPlainText(pasted);
    }
    if (radiosShown) {
        // Each radio button enables its own field only: with paste chosen, the memo is enabled and
        // the source line is not.
        QCOMPARE(w.lMemo->control()->isEnabled(), w.cbCopyPasteData->isChecked());
        QCOMPARE(w.lSelectSource->control()->isEnabled(), w.cbChooseFile->isChecked());
    }
    QCOMPARE(nextEnabled(w), canNext);
}

void TestImportWizard::csvPagesOnlyForTheCSVImporterItself()
{
    // The second class shares the first one's name prefix and input type, so the CSV pages must
    // depend on the exact class. The third asks for the album page instead.
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_CSV"_s, iitFile, false, {}),
                      standInClass(u"TZRVImporter_CSV_Descendant"_s, iitFile, false, {}),
                      standInClass(u"TZRVImporter_Select"_s, iitFile, true, {})});
    // Reads the wizard anew at each call, so one helper serves every selection below.
    const auto shown = [&w] {
        return QList<bool>{w.IsPageShown(TZRVImportForm::pImportCSVId),
                           w.IsPageShown(TZRVImportForm::pImportCSV2Id),
                           w.IsPageShown(TZRVImportForm::pImportCSV3Id),
                           w.IsPageShown(TZRVImportForm::pSelectAlbumsToImportId)};
    };
    QCOMPARE(shown(), (QList<bool>{false, false, false, false}));
    w.lbImportType->setCurrentRow(0);
    QCOMPARE(shown(), (QList<bool>{true, true, true, false}));
    w.lbImportType->setCurrentRow(1);
    QCOMPARE(shown(), (QList<bool>{false, false, false, false}));
    w.lbImportType->setCurrentRow(2);
    QCOMPARE(shown(), (QList<bool>{false, false, false, true}));

    // Next from the source page skips the hidden pages.
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(m_file);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSVId));
}

void TestImportWizard::emptyAlbumListKeepsNextDisabled()
{
    // A list job that succeeds with no rows: there is nothing to import, but Back must stay usable
    // to try another source.
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_Empty"_s, iitString, true, albumSource(0))});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"someone"_s);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectAlbumsToImportId));
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsJobRunning(), 30000);
    QCOMPARE(w.TLSelectAlbum->topLevelItemCount(), 0);
    QVERIFY(!nextEnabled(w));
    QVERIFY(w.BackButton()->isEnabled());

    // Back to the source page and forward again runs a new list job.
    w.BackButton()->click();
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectSourceId));
    clickNext(w);
    QVERIFY(w.IsJobRunning());
    // Waits so that the wizard is not destroyed while the second job is still running.
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsJobRunning(), 30000);
}

void TestImportWizard::listJobErrorStaysOnTheAlbumPage()
{
    TZRVImportForm w(
        nullptr, nullptr,
        {standInClass(u"TZRVImporter_Broken"_s, iitString, true, [](StandInImporter &i) {
            // 25 releases are found but 20 are expected in the list: the last five had not been
            // delivered when the job threw, and they are lost.
            for (int k = 0; k < 25; ++k)
                i.DoOnReleaseFound(k, u"A"_s, u"B"_s, u"C"_s, 1);
            throw std::runtime_error("row 26 is broken");
        })});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    clickNext(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w.IsJobRunning(), 30000);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectAlbumsToImportId));
    QVERIFY(!w.liSelectAlbumsError->isHidden());
    QCOMPARE(w.liSelectAlbumsError->text(), u"Error: row 26 is broken"_s);
    // Rows delivered before the error stay and can be imported.
    QCOMPARE(w.TLSelectAlbum->topLevelItemCount(), 20);
    QVERIFY(nextEnabled(w));
}

void TestImportWizard::importEndsOnTheFinishPage_data()
{
    QTest::addColumn<StandInImporter::Body>("body");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("finishText");

    // Throws after one progress line, so the log already has content when the error text is added
    // at its end.
    QTest::newRow("raises") << StandInImporter::Body([](StandInImporter &i) {
        i.DoOnProgress(0, 2, true, u"first"_s);
        throw std::runtime_error("disk gone");
    }) << true << u"Error: disk gone"_s;
    // Never calls DoOnImportDone(), so the summary has to fall back on zero counts.
    QTest::newRow("returns silently") << StandInImporter::Body([](StandInImporter &) {}) << true
                                      << u"Import complete. 0 albums, 0 tracks imported."_s;
    QTest::newRow("not in this build") << StandInImporter::Body() << false
                                       << u"Error: TZRVImporter_X is not available in this build"_s;
}

void TestImportWizard::importEndsOnTheFinishPage()
{
    QFETCH(StandInImporter::Body, body);
    QFETCH(bool, available);
    QFETCH(QString, finishText);

    TZRVImporterClass c = standInClass(u"TZRVImporter_X"_s, iitString, false, body);
    // A class without a Create function stands for an importer left out of the build. The wizard
    // must report it by class name, not call it.
    if (!available)
        c.Create = nullptr;
    TZRVImportForm w(nullptr, nullptr, {c});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    clickNext(w);
    QTRY_COMPARE_WITH_TIMEOUT(w.currentId(), int(TZRVImportForm::pFinishId), 30000);
    QTRY_VERIFY(!w.IsJobRunning());
    QCOMPARE(w.lFinishText->text(), finishText);
    if (finishText.startsWith(u"Error"_s))
        QVERIFY(w.memoLog->toPlainText().endsWith(finishText));
}

void TestImportWizard::cancelDuringImportEndsTheJobAndShowsTheSummary()
{
    Seen seen;
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_Long"_s, iitString, false,
                                   remember(seen, untilTerminated()))});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pProgressId));
    // Waits for a first line, so that Cancel meets an import that is truly under way.
    QTRY_VERIFY(w.memoLog->toPlainText().contains(u"Release 0"_s));
    QVERIFY(!w.BackButton()->isEnabled());

    {
        // "No" keeps the job going.
        MessageAnswerer no("No");
        // Returns only after the question is answered. The scope then ends this answerer, which
        // would otherwise compete with the "Yes" one for the next box.
        w.button(QWizard::CancelButton)->click();
        QCOMPARE(no.answered, 1);
        QCOMPARE(no.text, u"Are you sure you want to discard changes?"_s);
    }
    QVERIFY(w.IsJobRunning());
    MessageAnswerer yes("Yes");
    w.button(QWizard::CancelButton)->click();
    QCOMPARE(yes.answered, 1);
    QTRY_COMPARE_WITH_TIMEOUT(w.currentId(), int(TZRVImportForm::pFinishId), 30000);
    QTRY_VERIFY(!w.IsJobRunning());
    QVERIFY(w.isVisible());
    // Only the start is compared, because the album count depends on how many rounds ran before
    // the stop.
    QVERIFY(w.lFinishText->text().startsWith(u"Import complete."_s));
}

void TestImportWizard::closingWhileAJobRunsWaitsForTheJob()
{
    Seen seen;
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_Long"_s, iitString, false,
                                   remember(seen, untilTerminated()))});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    clickNext(w);
    QTRY_VERIFY(w.memoLog->toPlainText().contains(u"Release 0"_s));

    // The window stays while the job ends, and goes once it has.
    bool jobEndedWhileShown = false;
    // Samples the flag at the moment the dialog finishes. Reading it after the wait would not show
    // which came first, the end of the job or the closing.
    connect(&w, &QDialog::finished, this, [&] { jobEndedWhileShown = seen.ended; });
    MessageAnswerer yes("Yes");
    // Returns once the question is answered, though the window may still be visible; hence the
    // wait below.
    w.close();
    QCOMPARE(yes.answered, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 30000);
    QVERIFY(jobEndedWhileShown);
    QVERIFY(!w.IsJobRunning());
    QCOMPARE(w.result(), int(QDialog::Rejected));
}

void TestImportWizard::closingAsTheJobEndsByItself()
{
    Seen seen;
    TZRVImportForm w(nullptr, nullptr,
                     {standInClass(u"TZRVImporter_Short"_s, iitString, false,
                                   remember(seen, [](StandInImporter &i) {
                                       i.DoOnProgress(0, 1, true, u"Release 0"_s);
                                       // Keeps the job alive briefly after its line appears, so
                                       // that close() can still find it running and ask. The job
                                       // then ends while the box is open.
                                       QThread::msleep(50);
                                   }))});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    clickNext(w);
    QTRY_VERIFY(w.memoLog->toPlainText().contains(u"Release 0"_s));
    // The answer comes only once the job has ended on its own.
    MessageAnswerer yes("Yes", [&w] { return !w.IsJobRunning(); });
    w.close();
    QCOMPARE(yes.answered, 1);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(seen.ended);
}

void TestImportWizard::dropMovesStraightToTheImportJob()
{
    Seen seen;
    DropTarget w(nullptr, nullptr,
                 {standInClass(u"TZRVImporter_Other"_s, iitFile, false, {}),
                  standInClass(u"TZRVImporter_Files"_s, iitFolder, false, remember(seen), true)});
    w.show();
    // No importer is chosen yet, so there is nothing that could take a drop.
    QVERIFY(!w.acceptDrops());
    w.PreselectImporter(1);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectSourceId));
    QVERIFY(w.acceptDrops());

    // The name contains the character that also separates the paths; it is passed on unchanged.
    // Neither file is created, so the drop does not depend on their existence.
    const QString a = m_dir.filePath(u"a|b.flac"_s);
    const QString b = m_dir.filePath(u"c.flac"_s);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    w.drop(&drop);

    // Every path is followed by a separator, the last one included.
    QCOMPARE(w.edtSelectSource->text(), a + u'|' + b + u'|');
    QTRY_COMPARE_WITH_TIMEOUT(w.currentId(), int(TZRVImportForm::pFinishId), 30000);
    QCOMPARE(seen.inputPath, a + u'|' + b + u'|');
    // The drop moves the wizard on without a click, and that must start the import exactly once.
    QCOMPARE(seen.importsStarted, 1);
}

void TestImportWizard::missingDriverOpensThePageAndCloses()
{
    UrlCatcher catcher;
    // A scheme of its own, so that the address ends up in the catcher and no browser opens.
    QDesktopServices::setUrlHandler(u"zrvtest"_s, &catcher, "open");
    Seen seen;
    TZRVImporterClass c = standInClass(u"TZRVImporter_Odbc"_s, iitString, false, remember(seen));
    c.NeedToCheckForMissingDrivers = true;
    // False is the answer for a missing driver; it leads to the message and the download page.
    c.CheckForMissingDrivers = [] { return false; };
    c.MissingDriversName = u"Example ODBC"_s;
    c.MissingDriversURL = u"zrvtest://driver/download"_s;
    TZRVImportForm w(nullptr, nullptr, {c});
    w.show();
    w.lbImportType->setCurrentRow(0);
    clickNext(w);
    w.edtSelectSource->setText(u"x"_s);
    MessageAnswerer ok("OK");
    clickNext(w);
    QCOMPARE(ok.answered, 1);
    QVERIFY(ok.text.contains(u"missing a required driver for Example ODBC."_s));
    QTRY_VERIFY(!w.isVisible());
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(u"zrvtest://driver/download"_s)});
    QCOMPARE(seen.importsStarted, 0);
    QVERIFY(!w.IsJobRunning());
    // The handler must be removed before `catcher` goes out of scope, as QDesktopServices would
    // keep pointing to it.
    QDesktopServices::unsetUrlHandler(u"zrvtest"_s);
}

// Supplies the QApplication that widgets need. The moc file is included after it because classes
// with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestImportWizard)
#include "tst_importwizard.moc"
