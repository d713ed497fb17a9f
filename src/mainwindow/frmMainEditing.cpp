// The main window's commands that add, edit, duplicate and remove releases and rebuild
// their thumbnails.

#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/uThumbnailRegenerator.h"
#include "editors/frmAddLoan.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/frmMultiEdit.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainSavedReleases.h"
#include "online/ui/frmAddMusic.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/TransactionGuard.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridTableView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressBar>
#include <QSqlQuery>

#include <stdexcept>

namespace {

// Re-enables the controls and hides the progress however the run ends.
class TRunOfWrites
{
public:
    // The maximum is the last index, not the count. An empty list passes -1, which is clamped to 0
    // because the bar needs an upper end no lower than its start.
    TRunOfWrites(TZRVMainForm &form, TDataModuleMain &dm, int maximum) : FForm(form), FDM(dm)
    {
        FDM.DisableControlsAll();
        FForm.ShowStatusProgress(true);
        FForm.StatusProgressBar()->setRange(0, std::max(maximum, 0));
        FForm.StatusProgressBar()->setValue(0);
    }
    // Runs during exception unwinding too, so each disabling of the controls is paired with one
    // enabling.
    ~TRunOfWrites()
    {
        FDM.EnableControlsAll();
        FForm.ShowStatusProgress(false);
    }
    void Step(int position)
    {
        FForm.StatusProgressBar()->setValue(position);
        // Events run at positions 0, 10, 20 and so on, which lets the bar repaint without slowing
        // each write. User input is held back, so no other command can be started from the
        // keyboard or mouse in the middle of the writes.
        if (position % 10 == 0)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    // Both are plain references, so the form and the data module must outlive the guard; it is
    // meant as a local in one command.
    TZRVMainForm &FForm;
    TDataModuleMain &FDM;
};

} // namespace

// Uses up the list: releases are written in order and the vector is empty on return. The result
// holds one message for each release whose write threw a std::exception, so an empty result means
// that all were written. Exceptions of other types leave the function at once.
QStringList WriteSavedReleases(TDataModuleMain &dm,
                               std::vector<std::unique_ptr<TAlbumRelease>> &releases,
                               const std::function<void(int index)> &step)
{
    QStringList failures;
    for (size_t i = 0; i < releases.size(); ++i) {
        // One release that cannot be written does not cost the user the others.
        try {
            dm.AddAlbumReleaseToDB(releases[i].get(), true);
        } catch (const std::exception &error) {
            failures << QString::fromUtf8(error.what());
        }
        // Frees the release as soon as it has been tried, while the vector keeps its size so the
        // indexes stay valid. The step is reported for failed releases as well, so progress
        // reaches the end.
        releases[i].reset();
        if (step)
            step(int(i));
    }
    releases.clear();
    return failures;
}

// Opens the window on the given search tab and writes the releases it collected only after it has
// closed. Does nothing without a data module.
void TZRVMainForm::ShowAddMusicDialog(int index)
{
    TDataModuleMain *dm = FContext.DataModuleMain;
    if (!dm)
        return;
    if (!FAddMusic)
        FAddMusic = qobject_cast<TAddMusicForm *>(
            FContext.OnFirstUse(FContext.AddMusicForm, QStringLiteral("AddMusicForm")));
    // A null here means either that no form was made or that it is of another class, since
    // qobject_cast gives null for both.
    if (!FAddMusic)
        throw std::runtime_error("The add-music window cannot be made here");
    FAddMusic->ActivateSearchTab(index);
    FAddMusic->exec();
    QCoreApplication::processEvents();

    // The result of exec is not looked at, so releases saved in the window are written however it
    // was closed.
    std::vector<std::unique_ptr<TAlbumRelease>> saved = FAddMusic->TakeSavedReleases();
    QStringList failures;
    {
        // The inner block ends the guard before failures are reported, so the controls work again
        // by then. Five releases give a maximum of 4 and steps 0 to 4.
        TRunOfWrites run(*this, *dm, int(saved.size()) - 1);
        failures = WriteSavedReleases(*dm, saved, [&run](int index) { run.Step(index); });
    }
    if (!failures.isEmpty())
        throw std::runtime_error(failures.join(QLatin1Char('\n')).toStdString());
}

// Never returns null: the form is taken from the context on first use and kept, and a failure
// throws. Callers can use the result unchecked.
TZRVEditTrackForm *TZRVMainForm::TrackEditor()
{
    if (!FTrackEditor)
        FTrackEditor = qobject_cast<TZRVEditTrackForm *>(
            FContext.OnFirstUse(FContext.EditTrackForm, QStringLiteral("ZRVEditTrackForm")));
    if (!FTrackEditor)
        throw std::runtime_error("The track editor cannot be made here");
    return FTrackEditor.data();
}

// Binds the handlers by command name. They capture the data module pointer, so without one no
// command is bound here.
void TZRVMainForm::BindEditingCommands()
{
    TDataModuleMain *dm = FContext.DataModuleMain;
    if (!dm)
        return;

    const std::pair<const char *, int> adders[] = {{"actAddMain", -1},
                                                   {"actAddMusic", 0},
                                                   {"actAddByBarcode", 1},
                                                   {"actAddByCatalogNo", 2},
                                                   {"actAddByCDROM", 3}};
    for (const auto &[name, index] : adders) {
        // A structured binding cannot be captured by a lambda in C++17, so the index is copied to
        // a plain variable first.
        const int tab = index;
        On(name, [this, tab] { ShowAddMusicDialog(tab); });
    }

    // The editors walk the focused table or card view in its sort and filter order.
    auto navigable = [this]() -> GridController * {
        // The view is looked up at each call, not when the editor opens, and null means that no
        // view is active.
        GridView *view = ActiveView();
        return view ? view->controller() : nullptr;
    };
    // Generic because the track and release editors are different classes with the same four
    // callbacks. On the last row next is refused and prior allowed; with a single row, or no
    // focused record, both are refused.
    auto giveNavigation = [navigable](auto *editor) {
        editor->OnAllowGoNext = [navigable](QObject *, bool &allow) {
            GridController *c = navigable();
            allow = c && c->focusedRecord() >= 0 && !c->isFocusedLast();
        };
        editor->OnAllowGoPrior = [navigable](QObject *, bool &allow) {
            GridController *c = navigable();
            allow = c && c->focusedRecord() >= 0 && !c->isFocusedFirst();
        };
        editor->OnGoNext = [navigable](QObject *) {
            if (GridController *c = navigable())
                c->focusNext();
        };
        editor->OnGoPrior = [navigable](QObject *) {
            if (GridController *c = navigable())
                c->focusPrior();
        };
    };
    // The editors of the start-up, made on first use.
    auto trackEditor = [this] { return TrackEditor(); };
    auto releaseEditor = [this] {
        if (!FReleaseEditor)
            FReleaseEditor = qobject_cast<TZRVReleaseEditForm *>(FContext.OnFirstUse(
                FContext.ReleaseEditForm, QStringLiteral("ZRVReleaseEditForm")));
        if (!FReleaseEditor)
            throw std::runtime_error("The release editor cannot be made here");
        return FReleaseEditor.data();
    };
    // In the tracks view both commands edit the focused track; a track is never created there.
    auto editTrack = [this, dm, trackEditor, giveNavigation] {
        TZRVEditTrackForm *editor = trackEditor();
        // The editor is kept between uses, so its data source and navigation are set at every
        // opening and not assumed from the last one.
        editor->SetDataSource(dm->qTracksAll);
        giveNavigation(editor);
        if (editor->exec() == QDialog::Accepted) {
            // Only an accepted edit rereads the table, and every group is then expanded, whatever
            // was collapsed before.
            GridMainDBTableViewTracks->controller()->refresh();
            GridMainDBTableViewTracks->controller()->expandAll();
        }
    };
    const auto editRelease = [this, releaseEditor, editTrack, giveNavigation](bool addManually) {
        if (ActiveView() == GridMainDBTableViewTracks) {
            editTrack();
            return;
        }
        TZRVReleaseEditForm *editor = releaseEditor();
        // Set on every opening, because the same form serves adding and editing and would
        // otherwise keep the previous mode.
        editor->AddManually = addManually;
        giveNavigation(editor);
        editor->exec();
    };
    On("actAddManually", [editRelease] { editRelease(true); });
    // The other handler is looked up when the command runs, so both names share one action. It
    // must be bound by then, since an unknown name yields an empty function.
    On("actAddReleaseManually", [this] { FHandlers.value(QStringLiteral("actAddManually"))(); });
    On("actEditItem", [editRelease] { editRelease(false); });

    On("actMultiEdit", [this, dm] {
        GridView *view = ActiveView();
        if (!view || view->controller()->selectedRecords().isEmpty())
            return;
        // The dataset must match the view whose selection the form has loaded, as the changes are
        // applied to both together.
        Dataset *data = view == GridMainDBTableViewTracks ? dm->qTracksAll : dm->qReleasesMain;
        TMultiEditForm form(this);
        form.LoadFromCustomGridTableView(view->controller());
        if (form.exec() == QDialog::Accepted)
            form.ApplyChanges(view->controller(), *data);
    });

    On("actLoanSelected", [this, dm] {
        GridView *view = ActiveView();
        // Loans are of releases: the release views list them, the tracks view does not.
        if (!view || view == GridMainDBTableViewTracks || !dm->IsConnected())
            return;
        GridController *c = view->controller();
        TAddLoanForm form(*dm, this);
        c->beginUpdate();
        // Ends the update on every way out, including the early returns below. It lasts until the
        // handler returns, so it also covers the time the loan form is open.
        struct EndUpdate {
            GridController *C;
            ~EndUpdate() { C->endUpdate(); }
        } end{c};
        const GridRowSource *source = c->source();
        // Columns are found by name, and -1 stands for a missing source or column; without both
        // the form is not shown.
        const int id = source ? source->fieldIndex(QStringLiteral("ID")) : -1;
        const int release = source ? source->fieldIndex(QStringLiteral("Release")) : -1;
        if (id < 0 || release < 0)
            return;
        const std::vector<int> records = c->records();
        for (const int record : records) {
            if (!c->isSelected(record))
                continue;
            // Focus passes through each selected record, so the last one added stays focused.
            c->setFocusedRecord(record);
            form.AddAlbum(source->value(record, id).toLongLong(),
                          source->value(record, release).toString());
        }
        if (form.exec() == QDialog::Accepted && dm->qReleaseInfo->isOpen())
            dm->qReleaseInfo->refresh();
    });

    On("actDuplicate", [this, dm] {
        if (!dm->IsConnected())
            return;
        {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Restores the cursor on the early return and on exceptions as well as at the end of
            // the block, before the focus is moved.
            struct Restore {
                ~Restore() { QApplication::restoreOverrideCursor(); }
            } restore;
            // The release row follows the list on the details pane's timer; the copy is
            // of the release focused now.
            Dataset *info = dm->qReleaseInfo;
            const QVariant current = dm->qReleasesMain->value(QStringLiteral("ID"));
            TDataModuleMain::PostIfApplicable(info);
            // If the list stands on release 12 and the details on 11, the parameter becomes 12 and
            // the query is reread, or opened if closed. When both are on 12 nothing is queried
            // again.
            if (!info->isOpen() ||
                info->value(QStringLiteral("ID")).toLongLong() != current.toLongLong()) {
                info->setParam(QStringLiteral("ReleaseId"), current);
                if (info->isOpen())
                    info->refresh();
                else
                    info->open();
            }
            std::unique_ptr<TAlbumRelease> copy = dm->CurrentReleaseToAlbumRelease();
            if (!copy)
                return;
            dm->AddAlbumReleaseToDB(copy.get(), true);
        }
        GridView *view = ActiveView();
        if (!view || view == GridMainDBTableViewTracks)
            return;
        GridController *c = view->controller();
        // The list dataset's current ID after the write is mapped to a grid record. A record
        // without a row in the view, such as one filtered out, leaves the focus where it was.
        const int record = c->recordByKey(dm->qReleasesMain->value(QStringLiteral("ID")));
        if (record >= 0 && c->rowOfRecord(record) >= 0)
            c->setFocusedRecord(record);
    });

    On("actRemoveSelected", [this, dm] {
        GridView *view = ActiveView();
        if (!view || !dm->IsConnected())
            return;
        GridController *c = view->controller();
        if (c->selectedRecords().isEmpty())
            return;
        // No is the default button, so a stray Enter deletes nothing.
        if (MessageBoxByType(this, GetLangString(QStringLiteral("cSConfirmDelete")), mtConfirmation,
                             mbYesNo, mbNo) != mrYes)
            return;
        const bool tracks = view == GridMainDBTableViewTracks;
        Dataset *data = tracks ? dm->qTracksAll : dm->qReleasesMain;
        const GridRowSource *source = c->source();
        const int key = source ? source->fieldIndex(c->keyField()) : -1;
        if (!data || !data->isOpen() || key < 0)
            return;
        // IDs are gathered before anything is deleted, because record numbers shift: with records
        // 2 and 5 selected, removing 2 would move the other to 4.
        QVariantList ids;
        for (const int record : c->records()) {
            if (c->isSelected(record))
                ids << source->value(record, key);
        }
        {
            TransactionGuard transaction(*dm->ADConnection);
            for (const QVariant &id : std::as_const(ids)) {
                // An ID the dataset no longer finds is skipped and the remaining ones are still
                // deleted.
                if (data->locate(QStringLiteral("ID"), id))
                    data->deleteRecord();
            }
            // Reached only when no deletion has thrown, so the removals are committed together.
            transaction.commit();
        }
        // Removed releases take their tracks out of the all-tracks list, so it is reread. In the
        // tracks view that dataset was itself the one deleted from.
        if (dm->qTracksAll->isOpen() && !tracks)
            dm->qTracksAll->refresh();
        if (dm->qLoans->isOpen())
            dm->qLoans->refresh();
        // Tracks removed in the tracks view leave the details pane's track rows and totals
        // (its release is read again, and the pane fills itself from it).
        if (tracks) {
            // Tracks are reread before the release, since the pane fills itself on the latter and
            // would otherwise show the old tracks. A dataset being edited is left alone to keep
            // the user's input.
            for (Dataset *d : {dm->qTracksDetail, dm->qReleaseInfo})
                if (d->isOpen() && !d->isEditing())
                    d->refresh();
        }
    });

    On("actRegenerateThumbnails", [this, dm] {
        if (!dm->IsConnected())
            return;
        if (MessageBoxByType(this, GetLangString(QStringLiteral("cSConfirmRegenerateThumbs")),
                             mtWarning, mbYesNo, mbYes) != mrYes)
            return;
        // One run at a time; the thumbnails are made on a worker and the window goes on.
        for (const TThumbnailRegenerator *running : findChildren<TThumbnailRegenerator *>())
            if (running->IsRunning())
                return;
        // Made a child of the window, which is how the check above finds a run in progress.
        auto *regenerator = new TThumbnailRegenerator(*dm->ADConnection, this);
        ShowStatusProgress(true);
        // A range of 0 to 0 makes the bar show a busy state until the first progress signal brings
        // the total.
        StatusProgressBar()->setRange(0, 0);
        StatusProgressBar()->setValue(0);
        connect(regenerator, &TThumbnailRegenerator::progress, this, [this](int done, int total) {
            StatusProgressBar()->setRange(0, total);
            StatusProgressBar()->setValue(done);
        });
        // Shared by all endings. It runs inside a signal of the regenerator, so the object is
        // deleted later and not while it is still emitting.
        const auto end = [this, regenerator] {
            ShowStatusProgress(false);
            regenerator->deleteLater();
        };
        connect(regenerator, &TThumbnailRegenerator::cancelled, this, end);
        connect(regenerator, &TThumbnailRegenerator::failed, this,
                [this, end](const QString &message) {
                    end();
                    // The message is thrown inside RunGuarded because an exception must not escape
                    // a slot into the Qt event loop.
                    RunGuarded(
                        QStringLiteral("actRegenerateThumbnails"),
                        [&message] { throw std::runtime_error(message.toStdString()); }, this);
                });
        // The progress is cleared first, then the list is reread through the refresh command's own
        // handler.
        connect(regenerator, &TThumbnailRegenerator::finished, this, [this, end] {
            end();
            RunGuarded(
                QStringLiteral("actRegenerateThumbnails"),
                [this] { FHandlers.value(QStringLiteral("actRefresh"))(); }, this);
        });
        // All signals are connected before the start, so none is missed. When the start is
        // refused, the same clean-up is called directly.
        if (!regenerator->Start())
            end();
    });
}
