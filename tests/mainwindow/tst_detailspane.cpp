// The details pane of the main window: a double-click on the cover opens the picture
// viewer and on a track row the track editor at that track; the cover's own menu edits
// the stored picture; the pane's search bar marks rows without removing any; its
// customisation form hides rows; the "open folder" command opens the release's folder or
// says why it cannot.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/ui/frmPic.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "editors/frmEditTrack.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uMainFileDialogs.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/ribbon/ActionUpdater.h"

#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabWidget>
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

const QString kSettingsKey = u"Software\\Zorvane Test\\DetailsPane"_s;

// Release 1 has a 40 x 30 cover and an existing folder whose name has spaces; release 2
// has no cover, a folder that does not exist and tracks on two discs; release 3 has no
// folder at all.
void makeCatalogue(const QString &path, const QString &folder)
{
    catfix::NewCatalogue fresh(path);
    const QByteArray cover = imgfix::imageBytes(40, 30, "PNG", QColor(200, 30, 30));
    fresh.insert(u"Releases2"_s,
                 {u"Artist"_s, u"ReleaseName"_s, u"No"_s, u"FolderPath"_s, u"LargePicture"_s,
                  u"ThumbPicture"_s},
                 {{u"Abba"_s, u"Gold"_s, 1, folder, cover, cover},
                  {u"Band"_s, u"Two discs"_s, 2, folder + u"/missing"_s, QVariant(), QVariant()},
                  {u"Cure"_s, u"None"_s, 3, QVariant(), QVariant(), QVariant()}});
    catfix::addTwoDiscTracks(fresh, 2);
}

QVariant sqlValue(const QString &path, const QString &sql)
{
    SqlConnection c(u"check"_s);
    c.setDatabaseName(path);
    c.open();
    QSqlQuery q = c.prepare(sql);
    c.execPrepared(q);
    const QVariant value = q.next() ? q.value(0) : QVariant();
    q.finish();
    c.close();
    return value;
}

QSize pictureSize(const QVariant &bytes)
{
    QImage image;
    image.loadFromData(bytes.toByteArray());
    return image.size();
}

// Runs `handle` on every modal window that shows while it lives (once per window) and
// keeps their class names; the handler closes the window.
class ModalHandler
{
public:
    explicit ModalHandler(std::function<void(QWidget *)> handle) : FHandle(std::move(handle))
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible() || modal == FLast)
                return;
            FLast = modal;
            FShown << QString::fromLatin1(modal->metaObject()->className());
            FHandle(modal);
        });
        FTimer.start(20);
    }
    QStringList Shown() const { return FShown; }

private:
    std::function<void(QWidget *)> FHandle;
    QTimer FTimer;
    QPointer<QWidget> FLast;
    QStringList FShown;
};

QTreeWidgetItem *rowNamed(QTreeWidget *grid, const QString &name)
{
    for (QTreeWidgetItemIterator it(grid); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toString() == name)
            return *it;
    return nullptr;
}

int rowCount(QTreeWidget *grid)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(grid); *it; ++it)
        ++n;
    return n;
}

} // namespace

class TestDetailsPane : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path, m_folder;
    QStringList m_errors;
    QList<QUrl> m_opened;

    struct Opened {
        Modules modules;
        std::unique_ptr<TZRVMainForm> form;
        TZRVViewsController *views = nullptr;
        TZRVDetailsPane *details = nullptr;
    };
    std::unique_ptr<Opened> open(qint64 release)
    {
        auto w = std::make_unique<Opened>();
        w->form = showForm(w->modules, QSize(1200, 800));
        w->views = TZRVViewsController::Of(*w->form);
        w->details = w->views->Details();
        // The release's tab of the pane in front.
        for (QWidget *page = w->details; page; page = page->parentWidget())
            for (QWidget *tabs = page->parentWidget(); tabs; tabs = tabs->parentWidget())
                if (auto *tab = qobject_cast<QTabWidget *>(tabs); tab && tab->indexOf(page) >= 0)
                    tab->setCurrentWidget(page);
        w->modules.dm->qReleasesMain->locate(u"ID"_s, release);
        w->views->RefreshDetails();
        w->form->Updater()->updateNow();
        return w;
    }

public Q_SLOTS:
    void openUrl(const QUrl &url) { m_opened << url; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startCommandTests());
        m_folder = m_dir.filePath(u"My Music/Abba Gold"_s);
        QVERIFY(QDir().mkpath(m_folder));
        m_path = m_dir.filePath(u"details.zrv"_s);
        makeCatalogue(m_path, m_folder);
        QDesktopServices::setUrlHandler(u"file"_s, this, "openUrl");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(u"file"_s);
        SetMainFileDialogHook({});
        endCommandTests();
    }
    void init()
    {
        startCommandTest(kSettingsKey, m_errors);
        openAtShow(m_path);
        m_opened.clear();
    }

    // A double-click on the cover shows it in the picture viewer; on a category nothing.
    void doubleClickOnCover()
    {
        auto w = open(1);
        QSize shown;
        ModalHandler handler([&shown](QWidget *modal) {
            if (auto *viewer = qobject_cast<TShowPictureForm *>(modal))
                shown = viewer->Image->picture().size();
            static_cast<QDialog *>(modal)->reject();
        });
        QTest::mouseDClick(w->details->CoverLabel(), Qt::LeftButton);
        QCOMPARE(handler.Shown(), QStringList{u"TShowPictureForm"_s});
        QCOMPARE(shown, QSize(40, 30));
        w->details->VGDblClick(rowNamed(w->details->Grid(), u"cSVGCategoryReleaseData"_s));
        w->details->VGDblClick(rowNamed(w->details->Grid(), u"Artist"_s));
        QTest::qWait(60);
        QCOMPARE(handler.Shown().size(), 1);
    }

    // A double-click on a track row opens the track editor on that track, also on the
    // second disc; after OK the rows show the edited track.
    void doubleClickOnTrack()
    {
        auto w = open(2);
        const qint64 id =
            sqlValue(m_path, u"SELECT ID FROM Tracks2 WHERE TrackTitle = 'Three'"_s).toLongLong();
        QTreeWidgetItem *row = w->details->TrackItem(id);
        QVERIFY(row);
        QCOMPARE(row->text(0), u"01. Band - Three (1:01)"_s);
        Dataset *tracks = w->modules.dm->qTracksDetail;
        QVariant editedId;
        QPointer<TZRVEditTrackForm> shown;
        ModalHandler handler([&](QWidget *modal) {
            auto *editor = qobject_cast<TZRVEditTrackForm *>(modal);
            if (!editor) {
                modal->close();
                return;
            }
            shown = editor;
            editedId = tracks->value(u"ID"_s);
            tracks->edit();
            tracks->setValue(u"TrackTitle"_s, u"Third"_s);
            editor->UpdateActions();
            editor->actSave->trigger();
            if (editor->isVisible())
                static_cast<QDialog *>(editor)->reject();
        });
        // The grid's double-click on the row.
        emit w->details->Grid()->itemDoubleClicked(row, 0);
        QCOMPARE(handler.Shown(), QStringList{u"TZRVEditTrackForm"_s});
        // The window's one track editor, not one of the pane's own.
        QCOMPARE(shown.data(), w->form->TrackEditor());
        QCOMPARE(editedId.toLongLong(), id);
        QVERIFY(w->details->TrackItem(id));
        QCOMPARE(w->details->TrackItem(id)->text(0), u"01. Band - Third (1:01)"_s);
        QCOMPARE(sqlValue(m_path, u"SELECT TrackTitle FROM Tracks2 WHERE ID = %1"_s.arg(id)),
                 QVariant(u"Third"_s));
        QCOMPARE(w->details->TrackRows().size(), 2);
        // The catalogue as the other tests expect it.
        tracks->locate(u"ID"_s, id);
        tracks->edit();
        tracks->setValue(u"TrackTitle"_s, u"Three"_s);
        tracks->post();
    }

    // A custom row shows the definition its name gives, wherever it stands in the pane,
    // and only while custom fields and that definition are on.
    void customRowsFollowTheirNames()
    {
        const bool wasEnabled = CustomFieldsEnabled;
        const auto wasFields = ReleasesCustomFields.CustomFields;
        const auto restore = qScopeGuard([&] {
            testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), wasEnabled);
            for (int n = 0; n < 10; ++n) {
                const TZRVCustomField &was = wasFields[size_t(n)];
                testsupport::setCustomField(u"Releases"_s, n, was.DisplayName, was.DataType,
                                            was.Enabled);
            }
        });
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
        for (int n = 0; n < 10; ++n)
            testsupport::setCustomField(u"Releases"_s, n, u"Field %1"_s.arg(n + 1), cfdtText,
                                        n != 0);
        testsupport::setOption(u"Releases.CustomField2.DisplayName"_s, u"Mood"_s);
        auto w = open(1);
        QTreeWidgetItem *third = rowNamed(w->details->Grid(), u"VGCustom3"_s);
        QVERIFY(third && third->parent());
        QTreeWidgetItem *category = third->parent();
        // Moved to the top of its category.
        category->insertChild(0, category->takeChild(category->indexOfChild(third)));
        w->details->ApplyCustomFields();
        QCOMPARE(category->child(0), third);
        QCOMPARE(third->text(0), u"Mood"_s);
        QVERIFY(!third->isHidden());
        QTreeWidgetItem *first = rowNamed(w->details->Grid(), u"VGCustom1"_s);
        QCOMPARE(first->text(0), u"Field 1"_s);
        QVERIFY(first->isHidden());
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), false);
        w->details->ApplyCustomFields();
        QVERIFY(category->isHidden());
    }

    // The cover has its own menu; every other row the pane's menu with the window's search
    // and customise commands, both enabled.
    void contextMenus()
    {
        auto w = open(1);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                w->details->CoverLabel()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(w->details->CoverLabel(), &event);
        QMenu *cover = w->details->CoverMenu();
        QTRY_VERIFY(cover->isVisible());
        QStringList names;
        for (QAction *a : cover->actions())
            if (!a->isSeparator())
                names << a->objectName();
        QCOMPARE(names, QStringList({u"actCoverCut"_s, u"actCoverCopy"_s, u"actCoverPaste"_s,
                                     u"actCoverDelete"_s, u"actCoverLoad"_s, u"actCoverSave"_s}));
        QVERIFY(cover->actions().at(1)->isEnabled()); // copy: there is a picture
        cover->hide();

        QTreeWidgetItem *artist = rowNamed(w->details->Grid(), u"Artist"_s);
        w->details->VGContextPopup(artist, QPoint(10, 10));
        QMenu *menu = w->details->PopupMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QVERIFY(!cover->isVisible());
        QCOMPARE(menu->actions(), QList<QAction *>({w->form->Action(u"actVGFilter"_s),
                                                    w->form->Action(u"actVGCustomize"_s)}));
        for (QAction *a : menu->actions())
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        menu->hide();
    }

    // The cover's menu: copy, delete, paste, save and load, each written to the catalogue
    // with its thumbnail; a file that is no picture is refused and changes nothing.
    void coverMenuEditsTheCover()
    {
        auto w = open(1);
        QMenu *menu = w->details->CoverMenu();
        auto action = [menu](const QString &name) {
            for (QAction *a : menu->actions())
                if (a->objectName() == name)
                    return a;
            return static_cast<QAction *>(nullptr);
        };
        const QString large = u"SELECT LargePicture FROM Releases2 WHERE ID = 1"_s;
        const QString thumb = u"SELECT ThumbPicture FROM Releases2 WHERE ID = 1"_s;

        action(u"actCoverCopy"_s)->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(40, 30));

        action(u"actCoverDelete"_s)->trigger();
        QVERIFY(sqlValue(m_path, large).isNull());
        QVERIFY(sqlValue(m_path, thumb).isNull());
        // Without a cover the pane shows the blank CD.
        QVERIFY(!w->details->CoverLabel()->pixmap().isNull());

        action(u"actCoverPaste"_s)->trigger();
        QCOMPARE(pictureSize(sqlValue(m_path, large)), QSize(40, 30));
        QVERIFY(!sqlValue(m_path, thumb).isNull());

        QString answer;
        SetMainFileDialogHook([&answer](QWidget *, const TMainFileDialog &) { return answer; });
        answer = m_dir.filePath(u"saved.png"_s);
        action(u"actCoverSave"_s)->trigger();
        QFile saved(answer);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), sqlValue(m_path, large).toByteArray());

        // Not a picture: an error naming the file, nothing written.
        answer = m_dir.filePath(u"notes.jpg"_s);
        QFile notes(answer);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("plain text, no picture");
        notes.close();
        const QByteArray before = sqlValue(m_path, large).toByteArray();
        action(u"actCoverLoad"_s)->trigger();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors.first().contains(u"notes.jpg"_s), qPrintable(m_errors.first()));
        QCOMPARE(sqlValue(m_path, large).toByteArray(), before);

        answer = m_dir.filePath(u"other.jpg"_s);
        QFile other(answer);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(imgfix::imageBytes(64, 48, "JPG", Qt::blue));
        other.close();
        action(u"actCoverLoad"_s)->trigger();
        QCOMPARE(pictureSize(sqlValue(m_path, large)), QSize(64, 48));
        SetMainFileDialogHook({});
        QCOMPARE(m_errors.size(), 1);
    }

    // The search bar marks the rows that hold the text, removes none, keeps the focus, and
    // keeps its marks when the rows are made again; Escape closes it and clears them.
    void searchBarMarksRows()
    {
        auto w = open(2);
        QTreeWidget *grid = w->details->Grid();
        const int rows = rowCount(grid);
        QVERIFY(!w->details->IsFindPanelVisible());
        w->form->Action(u"actVGFilter"_s)->trigger();
        QVERIFY(w->details->IsFindPanelVisible());
        QLineEdit *edit = w->details->FindEdit();
        QTRY_VERIFY(edit->hasFocus());
        QTest::keyClicks(edit, u"three"_s);
        const qint64 id =
            sqlValue(m_path, u"SELECT ID FROM Tracks2 WHERE TrackTitle = 'Three'"_s).toLongLong();
        QCOMPARE(w->details->FindMatches(), QList<QTreeWidgetItem *>{w->details->TrackItem(id)});
        QCOMPARE(rowCount(grid), rows);
        QVERIFY(edit->hasFocus());
        QVERIFY(w->details->TrackItem(id)->background(0).style() != Qt::NoBrush);

        w->views->RefreshDetails();
        QCOMPARE(w->details->FindMatches(), QList<QTreeWidgetItem *>{w->details->TrackItem(id)});
        edit->setText(u"Band"_s); // the artist row and every track
        QCOMPARE(w->details->FindMatches().size(), 4);

        QTest::keyClick(edit, Qt::Key_Escape);
        QVERIFY(!w->details->IsFindPanelVisible());
        QVERIFY(w->details->FindMatches().isEmpty());
        QCOMPARE(w->details->TrackItem(id)->background(0).style(), Qt::NoBrush);
    }

    // The customisation form offers categories and data rows, never disc or track rows;
    // a row unchecked there stays hidden for other releases until checked again.
    void customizationHidesRows()
    {
        auto w = open(2);
        w->form->Action(u"actVGCustomize"_s)->trigger();
        QDialog *form = w->details->CustomizationForm();
        QVERIFY(form && form->isVisible());
        auto *list = form->findChild<QTreeWidget *>(u"VGCustomizationList"_s);
        QVERIFY(list);
        QTreeWidgetItem *artist = nullptr;
        for (QTreeWidgetItemIterator it(list); *it; ++it) {
            QVERIFY2(!(*it)->text(0).startsWith(u"Disc No"_s), qPrintable((*it)->text(0)));
            QVERIFY2(!(*it)->text(0).contains(u"Band - "_s), qPrintable((*it)->text(0)));
            if ((*it)->data(0, Qt::UserRole).toString() == u"Artist")
                artist = *it;
        }
        QVERIFY(artist);
        QCOMPARE(artist->checkState(0), Qt::Checked);
        artist->setCheckState(0, Qt::Unchecked);
        QVERIFY(rowNamed(w->details->Grid(), u"Artist"_s)->isHidden());
        QVERIFY(!rowNamed(w->details->Grid(), u"ReleaseName"_s)->isHidden());
        w->modules.dm->qReleasesMain->locate(u"ID"_s, 1);
        w->views->RefreshDetails();
        QVERIFY(rowNamed(w->details->Grid(), u"Artist"_s)->isHidden());
        QCOMPARE(w->details->HiddenRows(), QSet<QString>{u"Artist"_s});
        artist->setCheckState(0, Qt::Checked);
        QVERIFY(!rowNamed(w->details->Grid(), u"Artist"_s)->isHidden());
        form->close();
    }

    // "Open folder": an existing folder is handed to the desktop as a file address; an
    // empty or missing one gets the message and opens nothing.
    void openFolder_data()
    {
        QTest::addColumn<qint64>("release");
        QTest::addColumn<bool>("opens");
        QTest::newRow("existing folder with spaces") << qint64(1) << true;
        QTest::newRow("folder that does not exist") << qint64(2) << false;
        QTest::newRow("no folder") << qint64(3) << false;
    }
    void openFolder()
    {
        QFETCH(qint64, release);
        QFETCH(bool, opens);
        auto w = open(release);
        QAction *action = w->form->Action(u"actOpenFolderPathInWinExporer"_s);
        QVERIFY(action->isEnabled());
        QString message;
        ModalHandler handler([&message](QWidget *modal) {
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                message = box->text();
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                             : box->accept();
            } else {
                modal->close();
            }
        });
        action->trigger();
        if (opens) {
            QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(m_folder)});
            QVERIFY(m_opened.first().isLocalFile());
            QVERIFY(QFileInfo(m_opened.first().toLocalFile()).isDir());
            QVERIFY(message.isEmpty());
        } else {
            QVERIFY(m_opened.isEmpty());
            QCOMPARE(message, u"The folder path for this album is empty or the folder does not "
                              u"exist. Check the folder path on the 'File and Web' tab."_s);
        }
        QVERIFY(m_errors.isEmpty());
    }
};

QTEST_MAIN(TestDetailsPane)
#include "tst_detailspane.moc"
