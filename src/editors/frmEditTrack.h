#pragma once
// The track editor: one track of whatever track dataset its caller hands it (the release
// editor's tracks or the main window's list of all tracks), shown modally, inside a
// transaction level of its own.

#include "editors/uEditorDialog.h"
#include "editors/uReleaseEditing.h"

class QLabel;
class TDataModuleMain;

class TZRVEditTrackForm : public TEditorDialog
{
    Q_OBJECT

public:
    TZRVEditTrackForm(TDataModuleMain *dm, TDataModuleImages *images, QWidget *parent = nullptr);
    ~TZRVEditTrackForm() override;

    // Binds every editor to the dataset and reads the track's credits; before each showing.
    void SetDataSource(Dataset *tracks);
    void PrepareNewTrack(const QString &genre, const QString &artist, int discNo, int trackNo);
    void UpdateTitle();
    void RefreshTrackCredits();
    void LoadSettings();
    void SaveSettings() override;
    void InitLanguage();
    TTrackEditSession &Session() { return FSession; }

    QAction *actSave = nullptr, *actCancel = nullptr, *actCancelQuiet = nullptr, *actNew = nullptr,
            *actDelete = nullptr, *actNextTrack = nullptr, *actPrevTrack = nullptr,
            *actAddMusician = nullptr, *actRemoveMusicians = nullptr, *actLoadLyrics = nullptr,
            *actSaveLyrics = nullptr, *actClearLyrics = nullptr, *actLoadComments = nullptr,
            *actSaveComments = nullptr, *actClearComments = nullptr,
            *actCustomizeFieldsVisibility = nullptr, *actHelp = nullptr;
    QTableView *grdCredits = nullptr;
    void UpdateActions() override;

protected:
    void StartShowing() override;

private:
    void BuildWindow();
    void BuildRibbon();
    bool AskPending(TTrackEditSession::Pending &pending);
    void ClearMemo(const QString &field);
    void LoadMemo(const QString &field);
    void SaveMemo(const QString &field);
    void AddMusician();
    void RemoveMusicians();
    void ChooseFile();

    TDataModuleMain *FDM;
    TDataModuleImages *FImages;
    TTrackEditSession FSession;
    DatasetModel *FCreditsModel = nullptr;
    QLabel *FDocumentName = nullptr;
};

// The one instance the start-up makes; null until then.
extern TZRVEditTrackForm *ZRVEditTrackForm;
