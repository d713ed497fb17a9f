// The main window's flow as a user meets it: F5 brings changes made outside into the
// details pane, tracks deleted in the tracks view leave it, a saved release shows its new
// artist in the tracks view; files dropped on a catalogue view and "Add music" import
// through the import wizard without extra clicks; "Search by" in the tracks view searches
// the field its entry names.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "editors/frmEditRelease.h"
#include "import/ui/frmImport.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridTableView.h"

#include "support/AudioFixtures.h"
#include "support/CatalogueFixtures.h"
#include "support/MessageAnswer.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <functional>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\MainFlow"_s;

// Three releases whose numbers are no track numbers; the first is a compilation whose
// tracks have artists of their own.
void makeCatalogue(const QString &path)
{
    catfix::NewCatalogue fresh(path);
    fresh.insert(u"Releases2"_s, {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"Label"_s},
                 {{u"Various Ferry"_s, u"Harbour Songs"_s, 101, u"First Label"_s},
                  {u"Quiet Field"_s, u"Meadow"_s, 102, u"First Label"_s},
                  {u"Cure Band"_s, u"Third"_s, 103, u"First Label"_s}});
    const double length = 100.0 / 86400.0;
    fresh.insert(
        u"Tracks2"_s,
        {u"ReleaseId"_s, u"Artist"_s, u"TrackNo"_s, u"TrackTitle"_s, u"TrackLength"_s, u"DiscNo"_s},
        {{1, u"Solo Singer"_s, 1, u"Morning Tide"_s, length, 1},
         {1, u"Duet Pair"_s, 2, u"Evening Tide"_s, length, 1},
         {1, u"Solo Singer"_s, 3, u"Night Tide"_s, length, 1},
         {2, u"Quiet Field"_s, 1, u"Grass"_s, length, 1},
         {2, u"Quiet Field"_s, 2, u"Seven"_s, length, 1},
         {2, u"Quiet Field"_s, 3, u"Dew"_s, length, 1},
         {3, u"Cure Band"_s, 1, u"Only"_s, length, 1}});
}

// A change made by another program on the catalogue file.
void outside(const QString &path, const QString &sql)
{
    SqlConnection c(u"outside"_s);
    c.setDatabaseName(path);
    c.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
    c.open();
    c.exec(sql);
    c.close();
}

QStringList sqlRows(const QString &path, const QString &sql)
{
    SqlConnection c(u"check"_s);
    c.setDatabaseName(path);
    c.open();
    QSqlQuery q = c.prepare(sql);
    c.execPrepared(q);
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        rows << values.join(u'|');
    }
    q.finish();
    c.close();
    return rows;
}

// Runs each step from the loop of the window in front once the step is ready, so that a
// test can drive modal windows as a user does while the command that opened them waits.
class ModalSteps
{
public:
    ModalSteps()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (Done() || !FSteps.at(FNext).first())
                return;
            // Counted first: a step may open another window whose loop runs the next one.
            const auto act = FSteps.at(FNext++).second;
            act();
        });
        FTimer.start();
    }
    void Add(std::function<bool()> ready, std::function<void()> act)
    {
        FSteps.append({std::move(ready), std::move(act)});
    }
    bool Done() const { return FNext >= FSteps.size(); }

private:
    QTimer FTimer;
    QList<QPair<std::function<bool()>, std::function<void()>>> FSteps;
    qsizetype FNext = 0;
};

struct Window {
    explicit Window(const QString &path)
    {
        testsupport::setOption(QStringLiteral("DBPath"), path);
        form = showForm(modules, QSize(1200, 800));
        views = TZRVViewsController::Of(*form);
        form->activateWindow();
    }
    ~Window() { form.reset(); }

    GridTableView *Table(const char *viewAction)
    {
        form->Action(QLatin1String(viewAction))->trigger();
        return qobject_cast<GridTableView *>(form->ActiveView());
    }
    // Each shown row of the details pane: its caption and value, tab-separated.
    QStringList Details() const
    {
        QStringList rows;
        for (QTreeWidgetItemIterator it(views->Details()->Grid()); *it; ++it)
            rows << (*it)->text(0) + u'\t' + (*it)->text(1);
        return rows;
    }
    bool DetailsShow(const QString &text) const
    {
        for (const QString &row : Details())
            if (row.contains(text))
                return true;
        return false;
    }

    Modules modules;
    std::unique_ptr<TZRVMainForm> form;
    TZRVViewsController *views = nullptr;
};

// The model row and column that show `text` in a table view's data rows.
QModelIndex cellShowing(GridTableView *view, const QString &text)
{
    QAbstractItemModel *model = view->tableView()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0).data(GridDisplayModel::RecordRole).toInt() < 0)
            continue;
        for (int col = 0; col < model->columnCount(); ++col)
            if (model->index(r, col).data().toString() == text)
                return model->index(r, col);
    }
    return {};
}

void clickCell(GridTableView *view, const QModelIndex &index)
{
    QTableView *table = view->tableView();
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      table->visualRect(index).center());
}

// The values of one field in the shown data rows of a table view, in order.
QStringList columnValues(GridTableView *view, const QString &field)
{
    GridDisplayModel *model = view->displayModel();
    const int column = model->columnOfItem(view->controller()->itemByFieldName(field));
    QStringList values;
    for (int r = 0; column >= 0 && r < model->rowCount(); ++r)
        if (model->index(r, 0).data(GridDisplayModel::RecordRole).toInt() >= 0)
            values << model->index(r, column).data().toString();
    return values;
}

// Drags the paths from a file manager and drops them on `target`; false when it refused
// them.
bool dropFiles(QWidget *target, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

TZRVImportForm *wizardInFront()
{
    auto *wizard = qobject_cast<TZRVImportForm *>(QApplication::activeModalWidget());
    return wizard && wizard->isVisible() ? wizard : nullptr;
}

bool wizardFinished()
{
    TZRVImportForm *wizard = wizardInFront();
    return wizard && wizard->currentId() == TZRVImportForm::pFinishId && !wizard->IsJobRunning();
}

void clickButton(QAbstractButton *button)
{
    QVERIFY(button && button->isVisible() && button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

} // namespace

class TestMainFlow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_template;
    QStringList m_errors;
    int m_copies = 0;

    // A fresh copy of the catalogue: the tests change it.
    QString catalogue()
    {
        const QString path = m_dir.filePath(u"flow%1.zrv"_s.arg(++m_copies));
        QFile::copy(m_template, path);
        return path;
    }

    // A folder named as the audio-folder importer reads it, with tagged tones.
    QString albumFolder(const QString &name, int tracks)
    {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        for (int i = 1; i <= tracks; ++i) {
            const QString file = folder + u"/0%1 Part %1.flac"_s.arg(i);
            if (!audiofix::makeTone(file, 1.0, 44100,
                                    {u"-metadata"_s, u"ARTIST=Drop Artist"_s, u"-metadata"_s,
                                     u"ALBUM=Dropped Album"_s, u"-metadata"_s,
                                     u"TITLE=Part %1"_s.arg(i), u"-metadata"_s,
                                     u"TRACKNUMBER=%1"_s.arg(i)}))
                return {};
        }
        return folder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startCommandTests());
        m_template = m_dir.filePath(u"template.zrv"_s);
        makeCatalogue(m_template);
    }
    void cleanupTestCase() { endCommandTests(); }
    void init() { startCommandTest(kSettingsKey, m_errors); }
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n'))); }

    // F5 reads the current release again: what another program changed shows at once.
    void refreshRefillsTheDetails_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("shown");
        QTest::newRow("label") << u"UPDATE Releases2 SET Label = 'Outside Label' WHERE ID = 1"_s
                               << u"\tOutside Label"_s;
        QTest::newRow("price") << u"UPDATE Releases2 SET Price = 12.5 WHERE ID = 1"_s
                               << u"\t$12.5"_s;
        QTest::newRow("track added")
            << u"INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, DiscNo) VALUES "
               u"(1, 'Solo Singer', 4, 'Added Tide', 1)"_s
            << u"04. Solo Singer - Added Tide"_s;
    }
    void refreshRefillsTheDetails()
    {
        QFETCH(QString, sql);
        QFETCH(QString, shown);
        const QString path = catalogue();
        Window w(path);
        GridTableView *table = w.Table("actAlbumTableView");
        QVERIFY(table);
        const QModelIndex release = cellShowing(table, u"Harbour Songs"_s);
        QVERIFY(release.isValid());
        clickCell(table, release);
        QTRY_VERIFY(w.DetailsShow(u"Morning Tide"_s));
        QVERIFY(!w.DetailsShow(shown));

        outside(path, sql);
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QTest::keyClick(table->tableView(), Qt::Key_F5);
        QTRY_VERIFY2(w.DetailsShow(shown), qPrintable(w.Details().join(u'\n')));
        // Still the same release, and nothing else lost.
        QVERIFY(w.DetailsShow(u"Morning Tide"_s));
    }

    // Tracks deleted in the tracks view leave the details pane with the view.
    void deletedTracksLeaveTheDetails()
    {
        const QString path = catalogue();
        Window w(path);
        GridTableView *tracks = w.Table("actTracksView");
        QVERIFY(tracks);
        QTRY_VERIFY(cellShowing(tracks, u"Evening Tide"_s).isValid());
        clickCell(tracks, cellShowing(tracks, u"Evening Tide"_s));
        QTRY_VERIFY(w.DetailsShow(u"02. Duet Pair - Evening Tide"_s));
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));

        QTRY_VERIFY(w.form->Action(u"actRemoveSelected"_s)->isEnabled());
        QString question;
        testsupport::answerNextMessage(QMessageBox::Yes, &question);
        QTest::keyClick(tracks->tableView(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(question, u"Do you want to delete selected item(s)?"_s);

        QCOMPARE(sqlRows(path, u"SELECT COUNT(*) FROM Tracks2 WHERE ReleaseId = 1"_s),
                 QStringList{u"2"_s});
        QTRY_VERIFY2(!w.DetailsShow(u"Evening Tide"_s), qPrintable(w.Details().join(u'\n')));
        QVERIFY(w.DetailsShow(u"01. Solo Singer - Morning Tide"_s));
        QVERIFY(w.DetailsShow(u"03. Solo Singer - Night Tide"_s));
        QVERIFY(!cellShowing(tracks, u"Evening Tide"_s).isValid());
    }

    // The release editor saves a new artist: the tracks view shows it beside the release's
    // tracks without a refresh.
    void savedReleaseArtistShowsInTheTracksView()
    {
        const QString path = catalogue();
        Window w(path);
        GridTableView *tracks = w.Table("actTracksView");
        QVERIFY(tracks);
        QTRY_VERIFY(cellShowing(tracks, u"Morning Tide"_s).isValid());
        QVERIFY(columnValues(tracks, u"ReleaseArtist"_s).contains(u"Various Ferry"_s));

        GridTableView *releases = w.Table("actAlbumTableView");
        clickCell(releases, cellShowing(releases, u"Harbour Songs"_s));
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        ModalSteps steps;
        steps.Add(
            [] {
                auto *editor =
                    qobject_cast<TZRVReleaseEditForm *>(QApplication::activeModalWidget());
                return editor && editor->isVisible();
            },
            [] {
                auto *editor =
                    qobject_cast<TZRVReleaseEditForm *>(QApplication::activeModalWidget());
                auto *artist = qobject_cast<QLineEdit *>(
                    editor->findChild<FieldBinder *>()->editorFor(u"Artist"_s));
                QVERIFY(artist);
                QTest::mouseClick(artist, Qt::LeftButton);
                QTest::keyClick(artist, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(artist, u"Renamed Ferry"_s);
                editor->UpdateActions();
                editor->actSaveAndClose->trigger(); // as its ribbon button does
            });
        QTest::keyClick(releases->tableView(), Qt::Key_F2);
        QVERIFY(steps.Done());
        QCOMPARE(sqlRows(path, u"SELECT Artist FROM Releases2 WHERE ID = 1"_s),
                 QStringList{u"Renamed Ferry"_s});

        tracks = w.Table("actTracksView");
        const QStringList artists = columnValues(tracks, u"ReleaseArtist"_s);
        QCOMPARE(artists.count(u"Renamed Ferry"_s), 3);
        QVERIFY(!artists.contains(u"Various Ferry"_s));
    }

    // Files or a folder dropped on the release table are imported through the wizard: it
    // opens past its welcome and source pages, and Finish is the only click.
    void droppedFilesAreImported_data()
    {
        QTest::addColumn<bool>("wholeFolder");
        QTest::newRow("folder") << true;
        QTest::newRow("files") << false;
    }
    void droppedFilesAreImported()
    {
        QFETCH(bool, wholeFolder);
        const QString folder =
            albumFolder(wholeFolder ? u"Drop Artist - Dropped Album"_s : u"loose files"_s, 2);
        QVERIFY2(!folder.isEmpty(), "ffmpeg could not make the audio files");
        const QString path = catalogue();
        Window w(path);
        GridTableView *table = w.Table("actAlbumTableView");
        QVERIFY(table);
        const int before = table->controller()->recordCount();

        int firstPage = -1;
        QString source;
        ModalSteps steps;
        steps.Add(
            [&] {
                if (TZRVImportForm *wizard = wizardInFront(); wizard && firstPage < 0) {
                    firstPage = wizard->currentId();
                    source = wizard->edtSelectSource->text();
                }
                return wizardFinished();
            },
            [] { clickButton(wizardInFront()->button(QWizard::FinishButton)); });
        const QStringList paths =
            wholeFolder ? QStringList{folder}
                        : QStringList{folder + u"/01 Part 1.flac"_s, folder + u"/02 Part 2.flac"_s};
        QVERIFY(dropFiles(table->tableView()->viewport(), paths));
        QTRY_VERIFY_WITH_TIMEOUT(steps.Done() && !QApplication::activeModalWidget(), 120000);

        QVERIFY2(firstPage == TZRVImportForm::pProgressId || firstPage == TZRVImportForm::pFinishId,
                 qPrintable(QString::number(firstPage)));
        QCOMPARE(source, paths.join(u'|') + u'|');
        QCOMPARE(sqlRows(path, u"SELECT R.Artist, R.ReleaseName, COUNT(T.ID) FROM Releases2 R "
                               u"JOIN Tracks2 T ON T.ReleaseId = R.ID WHERE R.ID > 3 "
                               u"GROUP BY R.ID"_s),
                 QStringList{u"Drop Artist|Dropped Album|2"_s});
        QTRY_COMPARE(table->controller()->recordCount(), before + 1);
        QTRY_VERIFY(cellShowing(table, u"Dropped Album"_s).isValid());
    }

    // "Add music" opens on the audio-folder importer's source page; the folder typed there
    // and Next clicked with the mouse import it.
    void addMusicOpensOnTheAudioFolderSource()
    {
        const QString folder = albumFolder(u"Typed Artist - Typed Album"_s, 1);
        QVERIFY2(!folder.isEmpty(), "ffmpeg could not make the audio files");
        const QString path = catalogue();
        Window w(path);
        int page = -1;
        QString importer;
        bool nextBeforeTyping = true;
        ModalSteps steps;
        steps.Add([] { return wizardInFront() != nullptr; },
                  [&] {
                      TZRVImportForm *wizard = wizardInFront();
                      page = wizard->currentId();
                      const TZRVImporterClass *c = wizard->GetSelectedImporterClass();
                      importer = c ? c->ClassName : QString();
                      nextBeforeTyping = wizard->button(QWizard::NextButton)->isEnabled();
                      QTest::mouseClick(wizard->edtSelectSource, Qt::LeftButton);
                      QTest::keyClicks(wizard->edtSelectSource, folder);
                      clickButton(wizard->button(QWizard::NextButton));
                  });
        steps.Add(wizardFinished,
                  [] { clickButton(wizardInFront()->button(QWizard::FinishButton)); });
        w.form->Action(u"actAddMP3"_s)->trigger();
        QVERIFY(steps.Done());
        QCOMPARE(page, int(TZRVImportForm::pSelectSourceId));
        QCOMPARE(importer, u"TZRVImporter_MP3s"_s);
        QVERIFY(!nextBeforeTyping);
        QCOMPARE(sqlRows(path, u"SELECT COUNT(*) FROM Releases2 WHERE ID > 3"_s),
                 QStringList{u"1"_s});
    }

    // Files dropped on the wizard's source page once it shows move it on to the import.
    void dropOnTheShownWizard()
    {
        const QString folder = albumFolder(u"Later Artist - Later Album"_s, 1);
        QVERIFY2(!folder.isEmpty(), "ffmpeg could not make the audio files");
        const QString path = catalogue();
        Window w(path);
        bool took = false;
        ModalSteps steps;
        steps.Add(
            [] {
                TZRVImportForm *wizard = wizardInFront();
                return wizard && wizard->currentId() == TZRVImportForm::pSelectSourceId;
            },
            [&] { took = dropFiles(wizardInFront(), {folder}); });
        steps.Add(wizardFinished,
                  [] { clickButton(wizardInFront()->button(QWizard::FinishButton)); });
        w.form->Action(u"actAddMP3"_s)->trigger();
        QVERIFY(steps.Done());
        QVERIFY(took);
        QCOMPARE(sqlRows(path, u"SELECT COUNT(*) FROM Releases2 WHERE ID > 3"_s),
                 QStringList{u"1"_s});
    }

    // Each entry of "Search by" in the tracks view searches the one field its caption
    // names there: the release's number and artist as their columns show them, the
    // track's own artist under its own caption.
    void searchByInTheTracksView_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("release number")
            << u"No"_s << u"102"_s << QStringList{u"Grass"_s, u"Seven"_s, u"Dew"_s};
        QTest::newRow("release artist")
            << u"Artist"_s << u"Various"_s
            << QStringList{u"Morning Tide"_s, u"Evening Tide"_s, u"Night Tide"_s};
        QTest::newRow("track artist")
            << u"Track artist"_s << u"Duet"_s << QStringList{u"Evening Tide"_s};
    }
    void searchByInTheTracksView()
    {
        QFETCH(QString, entry);
        QFETCH(QString, keyword);
        QFETCH(QStringList, titles);
        Window w(catalogue());
        GridTableView *tracks = w.Table("actTracksView");
        QVERIFY(tracks);
        QTRY_COMPARE(tracks->controller()->recordCount(), 7);

        QComboBox *searchBy = w.form->SearchByCombo();
        QStringList captions;
        for (int i = 0; i < searchBy->count(); ++i)
            captions << searchBy->itemText(i);
        QCOMPARE(QSet<QString>(captions.begin(), captions.end()).size(), captions.size());
        // Chosen from the keyboard: the list finds an entry by its first letters.
        searchBy->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(searchBy, entry);
        QCOMPARE(searchBy->currentText(), entry);
        // The field's own editor takes the keyword (the ribbon folds its group on a small
        // screen; the keys reach the editor all the same).
        QTRY_VERIFY(w.views->SearchEditor());

        QWidget *editor = w.views->SearchEditor();
        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, keyword);
        QTest::keyClick(editor, Qt::Key_Return);

        QTRY_COMPARE(tracks->controller()->recordCount(), int(titles.size()));
        QStringList shown = columnValues(tracks, u"TrackTitle"_s);
        shown.sort();
        titles.sort();
        QCOMPARE(shown, titles);
    }
};

QTEST_MAIN(TestMainFlow)
#include "tst_mainflow.moc"
