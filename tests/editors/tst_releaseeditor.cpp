// The release and track editor windows over a real catalogue: changes made through the
// window are saved or discarded as a whole, every way out of a window ends the level it
// opened, navigation shows the next release at once, files dropped on the tracks grid
// become tracks; with ZRV_EDITOR_SHOTS set, screenshots of every page in a light and a
// dark theme go to that folder.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/uEditorWidgets.h"
#include "platform/dataset/Dataset.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMimeData>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <QScopeGuard>

#include <memory>

using namespace Qt::StringLiterals;

// Drives the release editor and the track editor as a user would, on a catalogue file that open()
// builds afresh, and reads the outcome back from that file by its path. open() creates the data
// module and both windows; show() opens the release window, which starts the first transaction
// level, and the track window adds a second level inside it. Questions and command errors go to
// hooks that record them in m_questions and m_errors, with m_answer as the reply. UpdateActions()
// stands in for the idle update, so a test calls it after changing a dataset directly and before
// it relies on a command being enabled.
class TestReleaseEditor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_path;
    // Made once for the whole run and handed to both windows as a bare pointer, so it must outlive
    // them; cleanup() destroys the windows after each test and cleanupTestCase() drops this last.
    std::unique_ptr<TDataModuleImages> images;
    std::unique_ptr<TDataModuleMain> dm;
    // The release window receives this window's pointer, so it is created first and destroyed
    // second.
    std::unique_ptr<TZRVEditTrackForm> trackForm;
    std::unique_ptr<TZRVReleaseEditForm> form;
    QStringList m_questions;
    // Read by the question hook at the moment a question is asked, so a test may set it as late as
    // just before the command that asks.
    int m_answer = mrYes;
    QStringList m_errors;
    // Numbers the catalogue files, cat1.db, cat2.db and so on, so a second open() in the same
    // folder does not meet the file of the one before.
    int m_fileNo = 0;

    // Tears down the windows and the data module of an earlier call, builds a new catalogue and
    // positions the main list on the release with the given id. The editor itself is given no id:
    // it works on the current row of qReleasesMain, so the row has to be found before show().
    void open(qint64 id = 1)
    {
        // The windows hold pointers to the data module, so they go first, and the release window
        // goes before the track window it points to.
        form.reset();
        trackForm.reset();
        dm.reset();
        m_path = m_dir.filePath(u"cat%1.db"_s.arg(++m_fileNo));
        catfix::makeEditorCatalogue(m_path);
        dm = std::make_unique<TDataModuleMain>();
        dm->ConnectToDB(m_path);
        dm->InitLanguage(); // the field captions, as the start-up gives them
        QVERIFY(dm->qReleasesMain->locate(u"ID"_s, id));
        trackForm = std::make_unique<TZRVEditTrackForm>(dm.get(), images.get());
        form = std::make_unique<TZRVReleaseEditForm>(dm.get(), images.get(), trackForm.get());
        Dataset *main = dm->qReleasesMain;
        // The four navigation handlers play the part of the main list. Next is allowed while a row
        // follows: with three rows, row 1 gives 2 < 3 and is allowed, row 2 gives 3 < 3 and is
        // not. The captured dataset pointer stays valid because the form is destroyed before the
        // data module.
        form->OnAllowGoNext = [main](QObject *, bool &a) {
            a = main->row() + 1 < main->recordCount();
        };
        form->OnAllowGoPrior = [main](QObject *, bool &a) { a = main->row() > 0; };
        form->OnGoNext = [main](QObject *) { main->next(); };
        form->OnGoPrior = [main](QObject *) { main->prior(); };
        // Cleared last, so anything recorded while the windows were being built does not count
        // against the test.
        m_questions.clear();
        m_errors.clear();
    }

    // Shows the editor modally without blocking the test.
    void show()
    {
        form->open();
        QVERIFY(form->isVisible());
        // The depth is the number of nested transaction levels; opening the window must start
        // exactly one, and the tests later check that it is gone again.
        QCOMPARE(dm->ADConnection->depth(), 1);
    }

    // Finds the widget bound to a dataset field through the form's binder instead of by widget
    // name. The cast gives null when the field is edited by something other than a line edit.
    QLineEdit *lineEdit(const QString &field)
    {
        return qobject_cast<QLineEdit *>(form->findChild<FieldBinder *>()->editorFor(field));
    }

    QString writePng(const QString &name, const QColor &color)
    {
        const QString path = m_dir.filePath(name);
        testsupport::writeFile(path, catfix::png(90, 90, color));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        images = std::make_unique<TDataModuleImages>();
        // Answers in place of a question to the user, recording the key so that a test can check
        // which question was asked and how often.
        EditorQuestionHook = [this](const QString &key) {
            m_questions << key;
            return m_answer;
        };
        // Errors raised by commands are collected here, since a command triggered through its
        // action returns nothing to the test; the tests then check that the list is empty.
        SetCommandErrorPresenter(
            [this](QWidget *, const QString &message) { m_errors << message; });
    }
    // Runs after every test and every data row, also when one has failed halfway, so a window left
    // open does not reach into the next. The order is the one open() uses.
    void cleanup()
    {
        form.reset();
        trackForm.reset();
        dm.reset();
        m_answer = mrYes;
    }
    void cleanupTestCase()
    {
        // Both hooks captured this object, so they are taken out before it is destroyed.
        EditorQuestionHook = nullptr;
        SetCommandErrorPresenter({});
        images.reset();
    }

    // Title typed into the window, a track, a credit through its grid and the cover from a
    // dropped file: Discard leaves the file as it was, Save keeps every change.
    void changesThroughTheWindow_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("discard") << false;
        QTest::newRow("save") << true;
    }
    void changesThroughTheWindow()
    {
        QFETCH(bool, save);
        open(1);
        // Taken before the window opens, so it is the state that Discard has to bring back.
        const auto before = catfix::snapshot(m_path);
        show();
        // With nothing changed there is nothing to save, and the leaving command reads Close;
        // after the first edit it must read Cancel and Save must be enabled.
        QVERIFY(!form->actSaveAndClose->isEnabled());
        QCOMPARE(form->actCancel->text(), u"Cl&ose"_s);

        QLineEdit *title = lineEdit(u"ReleaseName"_s);
        QVERIFY(title);
        QCOMPARE(title->text(), u"Blue Water"_s);
        // With the old title selected, the typed text replaces it; without this the keys would be
        // added to Blue Water.
        title->selectAll();
        QTest::keyClicks(title, u"Deep Water"_s);
        form->UpdateActions();
        QVERIFY(form->actSaveAndClose->isEnabled());
        QCOMPARE(form->actCancel->text(), u"&Cancel"_s);
        // The document name already follows the typed title although nothing has been saved yet.
        QCOMPARE(form->DocumentName(), u"The Tides - Deep Water"_s);

        Dataset *tracks = dm->qTracksDetail;
        QVERIFY(tracks->locate(u"TrackTitle"_s, u"Salt"_s));
        tracks->edit();
        tracks->setValue(u"TrackTitle"_s, u"Sea Salt"_s);
        tracks->post();
        // The track was changed in the dataset and not through the window, so the session is told
        // of the edit by hand.
        form->Session().MarkEdited();

        QAbstractItemModel *credits = form->grdCredits->model();
        const int musician = dm->qMusiciansPerRelease->fieldIndex(u"Musician"_s);
        // Writes through the grid's model, the way a cell editor hands over its value. The field's
        // index in the dataset serves as the model's column here, so the grid's columns must stay
        // in field order.
        QVERIFY(credits->setData(credits->index(0, musician), u"Ann Reed-Hall"_s));

        // Only the large picture is given; the check after saving expects the thumbnail column to
        // be filled as well.
        form->SetCoverFromFile(u"LargePicture"_s, writePng(u"cover.png"_s, Qt::darkCyan));
        QVERIFY(form->imgFront->hasPicture());

        (save ? form->actSaveAndClose : form->actCancelQuiet)->trigger();
        QVERIFY(!form->isVisible());
        QCOMPARE(form->result(), save ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QCOMPARE(dm->ADConnection->depth(), 0);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        if (!save) {
            // Compares the whole snapshot, so the title, the track, the credit and the cover must
            // all be gone, not just the field typed last.
            QCOMPARE(catfix::snapshot(m_path), before);
            return;
        }
        QCOMPARE(catfix::query(m_path, u"SELECT ReleaseName FROM Releases2 WHERE ID=1"_s),
                 QList<QStringList>{{u"Deep Water"_s}});
        QCOMPARE(
            catfix::query(m_path, u"SELECT count(*) FROM Tracks2 WHERE TrackTitle='Sea Salt'"_s),
            QList<QStringList>{{u"1"_s}});
        QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Musicians2 WHERE "
                                       u"Musician='Ann Reed-Hall' AND ReleaseId=1"_s),
                 QList<QStringList>{{u"1"_s}});
        // Each comparison yields 1 when the picture has bytes. The extra parentheses around the
        // expected list are needed because the preprocessor would otherwise split the macro's
        // arguments at the comma inside the braces.
        QCOMPARE(catfix::query(m_path, u"SELECT length(LargePicture) > 0, length(ThumbPicture) "
                                       u"> 0 FROM Releases2 WHERE ID=1"_s),
                 (QList<QStringList>{{u"1"_s, u"1"_s}}));
        // Shows that the snapshot does notice a saved change; if it did not, its equality in the
        // discard row would prove nothing.
        QVERIFY(catfix::snapshot(m_path).at(0) != before.at(0));
    }

    // Every way out of the release editor ends exactly its level, and asks the questions
    // the table names.
    void everyWayOut_data()
    {
        // The answers mean different things for the two questions. Cancel asks whether to drop the
        // changes, so yes closes and no stays. The close box asks whether to save them, so yes
        // saves, no drops them and cancel stays. An empty question means that none may be asked,
        // and the answer is then unused.
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<QString>("question");
        QTest::newRow("ok") << u"ok"_s << true << int(mrYes) << false << QString();
        QTest::newRow("cancel yes")
            << u"cancel"_s << true << int(mrYes) << false << u"cSConfirmCancelChanges"_s;
        QTest::newRow("cancel no")
            << u"cancel"_s << true << int(mrNo) << true << u"cSConfirmCancelChanges"_s;
        QTest::newRow("cancel unmodified")
            << u"cancel"_s << false << int(mrYes) << false << QString();
        QTest::newRow("close box yes")
            << u"close"_s << true << int(mrYes) << false << u"cSConfirmSaveChanges"_s;
        QTest::newRow("close box no")
            << u"close"_s << true << int(mrNo) << false << u"cSConfirmSaveChanges"_s;
        QTest::newRow("close box cancel")
            << u"close"_s << true << int(mrCancel) << true << u"cSConfirmSaveChanges"_s;
        QTest::newRow("close unmodified")
            << u"close"_s << false << int(mrYes) << false << QString();
        QTest::newRow("escape") << u"escape"_s << false << int(mrYes) << false << QString();
        QTest::newRow("delete") << u"delete"_s << true << int(mrYes) << false
                                << u"cSConfirmDeleteItem"_s;
    }
    void everyWayOut()
    {
        QFETCH(QString, way);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, staysOpen);
        QFETCH(QString, question);
        open(2);
        show();
        if (modified) {
            // Left in edit state without a post, so the way out itself has to deal with the
            // unposted value: saving must write Pier, and discarding must drop it.
            dm->qReleaseInfo->edit();
            dm->qReleaseInfo->setValue(u"Label"_s, u"Pier"_s);
        }
        form->UpdateActions(); // what the idle update does
        m_answer = answer;
        if (way == u"ok")
            form->actSaveAndClose->trigger();
        else if (way == u"cancel")
            form->actCancel->trigger();
        else if (way == u"close")
            form->close();
        else if (way == u"escape")
            QTest::keyClick(form.get(), Qt::Key_Escape);
        else if (way == u"delete")
            form->actDel->trigger();
        // Compares the whole list, so a question asked twice fails just like a missing or a wrong
        // one.
        QCOMPARE(m_questions, question.isEmpty() ? QStringList() : QStringList{question});
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QCOMPARE(form->isVisible(), staysOpen);
        QCOMPARE(dm->ADConnection->depth(), staysOpen ? 1 : 0);
        // The window refused to close and its level is still open, so it is left by the quiet
        // cancel before the file is read.
        if (staysOpen) {
            form->actCancelQuiet->trigger();
            QCOMPARE(dm->ADConnection->depth(), 0);
        }
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        // A missing label reads as empty text, and value(0) on an empty result also gives an empty
        // value, so the row that deletes the release gets through here without an index error.
        const QString label =
            catfix::query(m_path, u"SELECT coalesce(Label, '') FROM Releases2 WHERE ID=2"_s)
                .value(0)
                .value(0);
        // Only two ways keep the change. For "close box no", modified is true and the way is
        // close, but the answer is mrNo, so saved is false and the label must still be empty.
        const bool saved = modified && (way == u"ok" || (way == u"close" && answer == mrYes));
        if (way == u"delete")
            QCOMPARE(catfix::query(m_path, u"SELECT count(*) FROM Releases2 WHERE ID=2"_s),
                     QList<QStringList>{{u"0"_s}});
        else
            QCOMPARE(label, saved ? u"Pier"_s : QString());
    }

    // The track editor opened from the release editor: each way out ends its own level
    // only, and the release editor's later Discard undoes everything.
    void trackEditorWaysOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("save") << u"save"_s;
        QTest::newRow("discard") << u"discard"_s;
        QTest::newRow("close unmodified") << u"close"_s;
        QTest::newRow("close box modified") << u"closeModified"_s;
        QTest::newRow("delete") << u"delete"_s;
        QTest::newRow("new then discard") << u"new"_s;
    }
    void trackEditorWaysOut()
    {
        QFETCH(QString, way);
        open(1);
        const auto before = catfix::snapshot(m_path);
        show();
        dm->qTracksDetail->first();
        // The track window edits the current row of the dataset it is given, hence the move to the
        // first track before it.
        trackForm->SetDataSource(dm->qTracksDetail);
        trackForm->open();
        // The track window opens its own level inside the release window's, which is why the two
        // can be ended separately.
        QCOMPARE(dm->ADConnection->depth(), 2);
        QCOMPARE(trackForm->ribbon->findChild<QLabel *>(u"lblDocumentName"_s)->text(),
                 u"The Tides - Harbour Lights"_s);
        m_answer = mrYes;
        // The idle update enables the commands after direct changes of the datasets.
        const auto trigger = [this](QAction *action) {
            // Without this the commands could still be disabled after a direct dataset change, and
            // triggering a disabled action does nothing.
            trackForm->UpdateActions();
            action->trigger();
        };
        if (way == u"save") {
            dm->qTracksDetail->edit();
            dm->qTracksDetail->setValue(u"TrackTitle"_s, u"Lights"_s);
            trigger(trackForm->actSave);
        } else if (way == u"discard") {
            dm->qTracksDetail->edit();
            dm->qTracksDetail->setValue(u"TrackTitle"_s, u"Lights"_s);
            trigger(trackForm->actCancelQuiet);
            // The discard must also reach the rows in memory: the release window goes on showing
            // this dataset, so it has to hold the old title again.
            QCOMPARE(dm->qTracksDetail->value(u"TrackTitle"_s).toString(), u"Harbour Lights"_s);
        } else if (way == u"close") {
            trackForm->close();
        } else if (way == u"closeModified") {
            // Adds a credit and leaves its edit unposted, so the close box has a change to ask
            // about. The answer is yes, so the credit is kept in the release window's level.
            trigger(trackForm->actAddMusician);
            dm->qMusiciansPerTrack->edit();
            dm->qMusiciansPerTrack->setValue(u"Musician"_s, u"Eli Stone"_s);
            trackForm->close();
            QCOMPARE(m_questions, QStringList{u"cSConfirmSaveChanges"_s});
        } else if (way == u"delete") {
            trigger(trackForm->actDelete);
            QCOMPARE(dm->qTracksDetail->recordCount(), 4);
        } else if (way == u"new") {
            trigger(trackForm->actNew);
            // The new track is still an unposted insert here, so the discard must end the insert
            // as well as the level.
            QCOMPARE(dm->qTracksDetail->state(), DatasetState::Insert);
            trigger(trackForm->actCancelQuiet);
        }
        QVERIFY(!trackForm->isVisible());
        QCOMPARE(dm->ADConnection->depth(), 1);
        // Even the save and delete rows must leave the file as it was: ending the inner level only
        // hands its changes to the outer one, and this discards the outer one.
        form->actCancelQuiet->trigger();
        QCOMPARE(dm->ADConnection->depth(), 0);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
        QCOMPARE(catfix::snapshot(m_path), before);
    }

    // Next shows the next release at once, so a change typed right after it lands there.
    void nextShowsTheNextReleaseAtOnce()
    {
        open(1);
        show();
        form->UpdateActions();
        // On the first row a release follows but none precedes, so the handlers set in open()
        // allow Next and refuse Prev.
        QVERIFY(form->actNext->isEnabled());
        QVERIFY(!form->actPrev->isEnabled());
        form->actNext->trigger();
        // No events are processed between the command and this check, so a display that is
        // refreshed later through the event loop would fail here.
        QCOMPARE(lineEdit(u"ReleaseName"_s)->text(), u"Morning"_s);
        QCOMPARE(form->DocumentName(), u"Quiet Field - Morning"_s);
        QTest::keyClicks(lineEdit(u"Label"_s), u"Meadow"_s);
        QCOMPARE(dm->qReleaseInfo->value(u"ID"_s).toInt(), 2);
        form->UpdateActions();
        form->actSaveAndClose->trigger();
        // Finding id 2 alone shows both that the label was saved and that release 1, where the
        // window started, did not get it.
        QCOMPARE(catfix::query(m_path, u"SELECT ID FROM Releases2 WHERE Label='Meadow'"_s),
                 QList<QStringList>{{u"2"_s}});
    }

    // Each custom field gets the editor of its data type, the country is picked from the
    // country list, and the credits' instrument from the instruments list.
    void fieldEditorsOfTheirKind_data()
    {
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QString>("editorClass");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << int(cfdtText) << u"QLineEdit"_s << QVariant(u"first press"_s);
        QTest::newRow("integer") << int(cfdtInteger) << u"QSpinBox"_s << QVariant(42);
        QTest::newRow("float") << int(cfdtFloat) << u"QDoubleSpinBox"_s << QVariant(2.5);
        QTest::newRow("currency") << int(cfdtCurrency) << u"QDoubleSpinBox"_s << QVariant(9.99);
        QTest::newRow("yes or no") << int(cfdtBoolean) << u"QCheckBox"_s << QVariant(true);
    }
    void fieldEditorsOfTheirKind()
    {
        QFETCH(int, dataType);
        QFETCH(QString, editorClass);
        QFETCH(QVariant, value);
        // Custom fields count from 0 here, so entry 2 is the field stored in the column Custom3.
        // The entry is copied, because the setting is about to be overwritten.
        const TZRVCustomField kept = ReleasesCustomFields.CustomFields[2];
        const bool keptEnabled = CustomFieldsEnabled;
        // The settings are shared by the whole program. The guard puts them back also when a
        // failed check returns from the middle of the test, so later tests see the usual ones.
        const auto restore = qScopeGuard([&] {
            testsupport::setCustomField(u"Releases"_s, 2, kept.DisplayName, kept.DataType,
                                        kept.Enabled);
            testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), keptEnabled);
        });
        testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
        // Set before open(), because the window takes the field's type and caption from these
        // settings.
        testsupport::setCustomField(u"Releases"_s, 2, u"Pressing"_s, dataType, true);
        open(1);
        show();
        auto *holder = form->findChild<QWidget *>(u"vgCustomFieldsCustom3"_s);
        QVERIFY(holder);
        QWidget *shown = nullptr;
        // The holder contains more than one possible editor and the unused ones are hidden.
        // isHidden() looks at the widget's own flag, so it gives the right result even while the
        // page around it is not the one shown.
        for (QWidget *w : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->isHidden())
                shown = w;
        QVERIFY(shown);
        // Compares the exact class name, so a subclass would fail although the casts below would
        // accept it.
        QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), editorClass);
        if (auto *edit = qobject_cast<QLineEdit *>(shown))
            QTest::keyClicks(edit, value.toString());
        else if (auto *spin = qobject_cast<QSpinBox *>(shown))
            spin->setValue(value.toInt());
        else if (auto *real = qobject_cast<QDoubleSpinBox *>(shown))
            real->setValue(value.toDouble());
        else if (auto *check = qobject_cast<QCheckBox *>(shown))
            check->setChecked(value.toBool());
        // Compared as text, since the dataset may return another number type than the one put in;
        // 9.99 has to come back as 9.99.
        QCOMPARE(dm->qReleaseInfo->value(u"Custom3"_s).toString(), value.toString());

        auto *country = form->findChild<QComboBox *>(u"cbCountryCode"_s);
        QVERIFY(country);
        const int germany = country->findData(u"DE"_s);
        // Excludes 0 as well as the -1 of a country not found, so that the choice is not just the
        // first entry.
        QVERIFY(germany > 0);
        country->setCurrentIndex(germany);
        // Setting the index from code does not emit activated(), which Qt keeps for a choice by
        // the user, so the test emits it itself.
        emit country->activated(germany);
        QCOMPARE(dm->qReleaseInfo->value(u"CountryCode"_s).toString(), u"DE"_s);

        int instrument = -1;
        // Finds the column by its heading, which is the display label of the field; -1 remains
        // when no heading matches.
        for (int c = 0; c < form->grdCredits->model()->columnCount(); ++c)
            if (form->grdCredits->model()->headerData(c, Qt::Horizontal).toString() ==
                dm->qMusiciansPerRelease->findField(u"Instrument"_s)->displayLabel())
                instrument = c;
        QVERIFY(instrument >= 0);
        QStyleOptionViewItem option;
        // Asks the column's delegate for its editor directly, without starting an edit in the
        // grid. The unique_ptr deletes the widget at the end of the test, which also takes it out
        // of its parent viewport, so it is not deleted a second time.
        std::unique_ptr<QWidget> editor(
            form->grdCredits->itemDelegateForColumn(instrument)
                ->createEditor(form->grdCredits->viewport(), option,
                               form->grdCredits->model()->index(0, instrument)));
        auto *list = qobject_cast<QComboBox *>(editor.get());
        QVERIFY(list);
        QVERIFY(list->count() > 0);
        QCOMPARE(list->count(), images->repInstruments->Items().size());
        form->actCancelQuiet->trigger();
    }

    // New starts a release that Cancel removes again with its rows.
    void newThenCancelLeavesTheCatalogue()
    {
        open(1);
        const auto before = catfix::snapshot(m_path);
        // Has to be set before show(), since opening the window is what starts the new release.
        form->AddManually = true;
        show();
        QCOMPARE(lineEdit(u"ReleaseName"_s)->text(), u"Release name"_s);
        form->UpdateActions();
        // Unlike an existing release, a new one can be saved before anything has been typed.
        QVERIFY(form->actSaveAndClose->isEnabled());
        form->actAddMusician->trigger();
        dm->qMusiciansPerRelease->edit();
        dm->qMusiciansPerRelease->setValue(u"Musician"_s, u"Fay Moss"_s);
        // A posted credit belongs to the new release, so the cancel must take back a dependent row
        // as well as the release row.
        dm->qMusiciansPerRelease->post();
        m_answer = mrYes;
        form->actCancel->trigger();
        QCOMPARE(dm->ADConnection->depth(), 0);
        QCOMPARE(catfix::snapshot(m_path), before);
    }

    // Three tagged files dropped on the tracks grid become three tracks, and the editor
    // counts as edited once the drop has been handled.
    void droppedFilesOnTheGrid()
    {
        ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
        open(3);
        show();
        QList<QUrl> urls;
        const QList<std::tuple<QString, QString, int>> made{{u"01.mp3"_s, u"Bell"_s, 1},
                                                            {u"02.flac"_s, u"Choir"_s, 2},
                                                            {u"03.ogg"_s, u"Organ"_s, 3}};
        // Each file lasts one second more than its track number, so the lengths 2, 3 and 4 seconds
        // tell the tracks apart in the query at the end.
        for (const auto &[name, title, no] : made) {
            const QString path = m_dir.filePath(name);
            const auto r = testsupport::runTool(
                u"ffmpeg"_s,
                {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                 u"sine=frequency=330:duration=%1"_s.arg(no + 1), u"-metadata"_s,
                 u"title=%1"_s.arg(title), u"-metadata"_s, u"track=%1"_s.arg(no), u"-y"_s, path});
            QVERIFY2(r.ok(), r.err.constData());
            urls << QUrl::fromLocalFile(path);
        }
        QMimeData mime;
        mime.setUrls(urls);
        // An item view gets its drag and drop events through its viewport, not through the view
        // widget.
        QWidget *viewport = form->tvTracks->tableView()->viewport();
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // In a real drag Qt delivers no drop to a widget that did not accept the enter, so the
        // enter is checked before the drop is sent.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        // The release had one track before, so three files make four.
        QCOMPARE(dm->qTracksDetail->recordCount(), 4);
        // Lets queued events run before the edited mark is checked.
        QCoreApplication::processEvents();
        QVERIFY(form->Session().WasEdited());
        form->UpdateActions();
        form->actSaveAndClose->trigger();
        // Lengths are stored as a fraction of a day, so times 86400 gives seconds: 2/86400 comes
        // back as 2. Rounding takes up the small differences that audio encoding adds. The
        // condition on FilePath leaves out the track that was there before.
        QCOMPARE(catfix::query(m_path, u"SELECT TrackNo, TrackTitle, round(TrackLength*86400) "
                                       u"FROM Tracks2 WHERE ReleaseId=3 AND FilePath IS NOT "
                                       u"NULL ORDER BY TrackNo"_s),
                 (QList<QStringList>{{u"1"_s, u"Bell"_s, u"2"_s},
                                     {u"2"_s, u"Choir"_s, u"3"_s},
                                     {u"3"_s, u"Organ"_s, u"4"_s}}));
    }

    // The grid groups by disc; Down is offered only with a track below on the same disc.
    void moveCommandsFollowTheDisc()
    {
        open(1);
        show();
        GridController *c = form->tvTracks->controller();
        // One root group for each disc; release 1 has two.
        QCOMPARE(int(c->rootGroups().size()), 2);
        // A further row follows in the dataset, but it belongs to disc 2, so Down must be disabled
        // although this is not the last row.
        dm->qTracksDetail->setRow(2); // last track of disc 1
        form->UpdateActions();
        QVERIFY(!form->actMoveTrackDown->isEnabled());
        QVERIFY(form->actMoveTrackUp->isEnabled());
        dm->qTracksDetail->setRow(0);
        form->UpdateActions();
        QVERIFY(form->actMoveTrackDown->isEnabled());
        form->actMoveTrackDown->trigger();
        // The current row goes along with the moved track: it is still Harbour Lights, now with
        // number 2.
        QCOMPARE(dm->qTracksDetail->value(u"TrackTitle"_s).toString(), u"Harbour Lights"_s);
        QCOMPARE(dm->qTracksDetail->value(u"TrackNo"_s).toInt(), 2);
        form->actCancelQuiet->trigger();
    }

    // Screenshots of every page of both editors, light and dark.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZRV_EDITOR_SHOTS");
        if (folder.isEmpty())
            QSKIP("set ZRV_EDITOR_SHOTS to a folder to take the screenshots");
        QDir().mkpath(folder);
        // Uses the program's own icons, so the pictures do not depend on the desktop they are
        // taken on.
        ActionIcons::setUseDesktopTheme(false);
        for (const auto &[theme, name] : {std::pair{3, "light"}, std::pair{0, "dark"}}) {
            testsupport::setOption(QStringLiteral("ThemeIndex"), theme);
            ActionIcons::setDarkBackground(theme == 0);
            // Applied before open(), so both windows are built under the theme of this pass.
            ApplyTheme(nullptr, theme, 1);
            open(1);
            form->resize(1100, 760);
            show();
            QTabWidget *tabs = form->lgTabs->tabWidget();
            for (int i = 0; i < tabs->count(); ++i) {
                // Hidden pages are skipped but keep their number, so the number in a file name is
                // the page's position; the first page in the light theme is release-light-01.png.
                if (!tabs->isTabVisible(i))
                    continue;
                tabs->setCurrentIndex(i);
                // Gives layout and painting time to finish before the window is grabbed.
                QTest::qWait(50);
                QVERIFY(form->grab().save(
                    u"%1/release-%2-%3.png"_s.arg(folder, name).arg(i + 1, 2, 10, QChar(u'0'))));
            }
            // Every ribbon tab, the first page below it.
            tabs->setCurrentIndex(0);
            const QList<RibbonTab *> ribbonTabs = form->ribbon->tabs();
            for (int i = 0; i < ribbonTabs.size(); ++i) {
                form->ribbon->setCurrentTab(ribbonTabs[i]);
                QTest::qWait(50);
                QVERIFY(form->grab().save(
                    u"%1/release-%2-ribbon-%3.png"_s.arg(folder, name).arg(i + 1)));
            }
            form->ribbon->setCurrentTab(ribbonTabs.first());
            dm->qTracksDetail->first();
            trackForm->SetDataSource(dm->qTracksDetail);
            trackForm->resize(820, 640);
            trackForm->open();
            QTabWidget *trackTabs = trackForm->lgTabs->tabWidget();
            for (int i = 0; i < trackTabs->count(); ++i) {
                if (!trackTabs->isTabVisible(i))
                    continue;
                trackTabs->setCurrentIndex(i);
                QTest::qWait(50);
                QVERIFY(trackForm->grab().save(
                    u"%1/track-%2-%3.png"_s.arg(folder, name).arg(i + 1, 2, 10, QChar(u'0'))));
            }
            // The inner level has to end before the outer one, so the track window is left first.
            trackForm->actCancelQuiet->trigger();
            form->actCancelQuiet->trigger();
        }
    }
};

// The tests create real widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestReleaseEditor)
#include "tst_releaseeditor.moc"
