#pragma once
// The release editor: one release of the catalogue with its tracks, credits, pictures,
// comments and custom fields, over the database module's shared datasets, shown modally
// inside a transaction level that each way out ends.

#include "editors/frmEditTrack.h"
#include "editors/uEditorDialog.h"
#include "editors/uReleaseEditing.h"

#include <QEvent>
#include <QThread>

class GridDatasetRowSource;
class GridTableView;
class QLabel;
class QListWidget;
class ScreenTipRepository;
class TDataModuleMain;
class TEditorPicture;

// Posted to the release editor after dropped files added rows.
inline constexpr QEvent::Type WM_USER_RELEASE_EDITED = QEvent::Type(QEvent::User + 1);

class TZRVReleaseEditForm : public TEditorDialog
{
    Q_OBJECT

public:
    TZRVReleaseEditForm(TDataModuleMain *dm, TDataModuleImages *images,
                        TZRVEditTrackForm *trackEditor, QWidget *parent = nullptr);
    ~TZRVReleaseEditForm() override;

    // True at the next showing: start a new release at once.
    bool AddManually = false;

    // The track editor the release editor opens; the start-up makes it after the
    // release editor and hands it over.
    void SetTrackEditor(TZRVEditTrackForm *editor) { FTrackEditor = editor; }

    void UpdateReleaseTitle();
    void LoadSettings();
    void SaveSettings() override;
    void InitLanguage();
    // "|"-separated files and folders: one track per readable audio file.
    void AddTracksFromFiles(const QString &paths);
    void AddOtherPicturesFromFiles(const QString &paths);
    void SetCoverFromFile(const QString &field, const QString &file);
    // A cover field's new value (picture bytes, or null to clear it).
    void SetCover(const QString &field, const QVariant &bytes);
    TReleaseEditSession &Session() { return FSession; }
    QString DocumentName() const;
    void UpdateActions() override;
    // The display texts of the tracks grid's selected rows (visible columns, view order).
    QList<QStringList> SelectedTrackRowTexts() const;

    QAction *actSaveAndClose = nullptr, *actCancel = nullptr, *actCancelQuiet = nullptr,
            *actNew = nullptr, *actDel = nullptr, *actNext = nullptr, *actPrev = nullptr,
            *actDuplicateRecord = nullptr, *actLoanAlbumTo = nullptr, *actLoanManager = nullptr,
            *actCommentsLoad = nullptr, *actCommentsSave = nullptr, *actCommentsClear = nullptr,
            *actCustomizeFieldsVisibility = nullptr, *actAddSelectedTracksToPlaylist = nullptr,
            *actAddAllTracksToPlaylist = nullptr, *actHelp = nullptr, *actAddTrack = nullptr,
            *actEditTrack = nullptr, *actRemoveTrack = nullptr, *actMoveTrackUp = nullptr,
            *actMoveTrackDown = nullptr, *actImportTracksFromFolder = nullptr,
            *actToggleGridEditMode = nullptr, *actCustomizeTracksGrid = nullptr,
            *actCopySelectedCellToClipboard = nullptr, *actCopySelectedRowsToClipboard = nullptr,
            *actAddMusician = nullptr, *actRemoveMusician = nullptr, *actAddPic = nullptr,
            *actRemovePic = nullptr, *actRemoveAllOtherImages = nullptr,
            *actCompleteFromDiscogs = nullptr, *actCompleteFromMusicBrainz = nullptr;
    GridTableView *tvTracks = nullptr;
    QTableView *grdCredits = nullptr;
    QListWidget *vgOtherPictures = nullptr;
    TEditorPicture *imgFront = nullptr, *imgCoverFront = nullptr, *imgCoverBack = nullptr,
                   *imgCoverMedia = nullptr;

signals:
    // The release shown now (after Next, Previous, New or Duplicate): the main window
    // focuses it in its views.
    void focusReleaseRequested(qint64 releaseId);
    // Tracks of this release (ids of Tracks2) for the main window's playlist.
    void addTracksToPlaylistRequested(const QList<qint64> &trackIds);
    // The lend dialog for this release (its id and the text it is listed by), and the
    // loan manager; both open over this window and write inside its transaction.
    void lendReleaseRequested(qint64 releaseId, const QString &text);
    void loanManagerRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void StartShowing() override;
    // The answer of a running fetch is written into this release: closing waits for it.
    bool MayClose() const override { return !IsCompleting(); }

private:
    void BuildWindow();
    void BuildRibbon();
    void BuildGeneral();
    void BuildAdditional();
    void BuildTracks();
    void BuildCredits();
    void BuildCovers();
    void BuildOtherPictures();
    QWidget *countryEditor();
    void AfterMove();
    // A release still being added is posted, so that what is added to it has its key.
    void PostNewRelease();
    void AddTrack();
    void EditTrack();
    void RemoveTracks();
    void MoveTrack(bool down);
    void CopySelectedCell();
    void CopySelectedRows();
    void AddMusician();
    void RemoveMusicians();
    void AddPicture();
    void RemovePictures();
    void RemoveAllPictures();
    void FillOtherPictures();
    void LoanTo();
    void HandTrackEditorNavigation();
    // Fetches the open release from the named service on a worker and, back here, fills
    // what the catalogue lacks; the window takes no input meanwhile.
    void CompleteFromService(const QString &serviceName, const QString &releaseId);
    bool IsCompleting() const { return !FCompletion.isNull(); }
    QList<int> SelectedTrackRows() const;
    QList<qint64> TrackIdsOfRows(const QList<int> &rows) const;
    void EmitShownRelease();

    TDataModuleMain *FDM;
    TDataModuleImages *FImages;
    QPointer<TZRVEditTrackForm> FTrackEditor;
    TReleaseEditSession FSession;
    DatasetModel *FTracksModel = nullptr;
    GridDatasetRowSource *FTracksSource = nullptr;
    DatasetModel *FCreditsModel = nullptr;
    QLabel *FDocumentName = nullptr;
    QPointer<QThread> FCompletion;
    ScreenTipRepository *FScreenTips = nullptr;
};

// The one instance the start-up makes; null until then.
extern TZRVReleaseEditForm *ZRVReleaseEditForm;
