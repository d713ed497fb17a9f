/*
 * Edits one release in a window of tabs, with its tracks, credits, covers and other pictures.
 * FBinder carries values between the controls and the qReleaseInfo dataset, while the tracks,
 * credits and other pictures work on detail datasets of their own. FSession moves between
 * releases, creates and duplicates them and keeps the edited state; after a move AfterMove has to
 * bring the controls up to date. User commands are actions wired in BuildWindow, and UpdateActions
 * derives their enabled state from the session and the datasets. StartShowing has to run when the
 * window is shown, and a download that completes the release runs on a worker thread whose result
 * is applied back in the window's own thread.
 */
#include "editors/frmEditRelease.h"

#include "core/uDefaults.h"
#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/uObjs.h"
#include "core/ui/frmCustomizeFieldVisibility.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/uEditorWidgets.h"
#include "online/uCompleteRelease.h"
#include "online/uInfoGrabber.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The destructor sets this back to null when it points to the window being destroyed, so readers
// must allow for null.
TZRVReleaseEditForm *ZRVReleaseEditForm = nullptr;

namespace {

QString S(const char *key)
{
    return GetLangString(QLatin1String(key));
}

// The minimum 0 is shown as a blank, so a number that isn't set doesn't read as zero. The text has
// to be a space, because an empty special text switches the feature off in QSpinBox.
QSpinBox *positiveSpin(int maximum = 99999)
{
    auto *spin = new QSpinBox;
    spin->setRange(0, maximum);
    spin->setSpecialValueText(QStringLiteral(" "));
    return spin;
}

// The tracks grid's columns in their order; those shown at first are marked.
struct TrackColumn {
    const char *field;
    bool shown;
};
// The order here is the order in which BuildTracks adds the columns. Each field also names its
// column, so TrackNo becomes tvTracksTrackNo; the caption is the field name until InitLanguage
// puts the field's label there.
constexpr TrackColumn kTrackColumns[] = {
    {"DiscNo", false},         {"TrackNo", true},     {"Artist", true},
    {"TrackTitle", true},      {"TrackLength", true}, {"Genre", false},
    {"Rating_Calc", false},    {"Composer", false},   {"Composition", false},
    {"Conductor", false},      {"Orchestra", false},  {"Chorus", false},
    {"IsLive", false},         {"BPM", false},        {"Side", false},
    {"IsInstrumental", false}, {"Custom1", false},    {"Custom2", false},
    {"Custom3", false},        {"Custom4", false},    {"Custom5", false},
    {"Custom6", false},        {"Custom7", false},    {"Custom8", false},
    {"Custom9", false},        {"Custom10", false},   {"LastModified", false},
    {"DateAdded", false},      {"IsBlank", false},    {"IsHidden", false},
    {"IsCover", false},        {"IsRemix", false},    {"Bitrate", false},
    {"FilePath", false},       {"FileType", false},
};

} // namespace

// The base class is given FSession before that member has been constructed, so its constructor may
// keep the reference but must not use the session.
TZRVReleaseEditForm::TZRVReleaseEditForm(TDataModuleMain *dm, TDataModuleImages *images,
                                         TZRVEditTrackForm *trackEditor, QWidget *parent)
    : TEditorDialog(FSession, QStringLiteral("ShowReleaseEditor"),
                    QStringLiteral("actSaveAndClose"), QStringLiteral("CloseReleaseEditor"),
                    parent),
      FDM(dm), FImages(images), FTrackEditor(trackEditor), FSession(*dm)
{
    setObjectName(QStringLiteral("ZRVReleaseEditForm"));
    BuildWindow();
    // The callback touches the actions, the track grid and the credits grid, so it can be
    // installed only after BuildWindow has made them.
    new ActionUpdater([this] { UpdateActions(); }, this);
    ActionIcons::assignIcons(this);
}

// Waiting holds up the destruction until the worker has ended, however long the download still
// takes. The handler of its finished signal has this window as its context object, so it can't run
// on a destroyed window.
TZRVReleaseEditForm::~TZRVReleaseEditForm()
{
    // A fetch still running finishes on its own; its answer is dropped with this window.
    if (FCompletion)
        FCompletion->wait();
    // Another window may have been put into the global pointer meanwhile; that one is left alone.
    if (ZRVReleaseEditForm == this)
        ZRVReleaseEditForm = nullptr;
}

// Without an image repository the field gets a plain line edit, in which the country code itself
// is typed.
QWidget *TZRVReleaseEditForm::countryEditor()
{
    // The country list with flags; the field keeps the code.
    if (!FImages || !FImages->repCountries)
        return new QLineEdit;
    auto *combo = qobject_cast<QComboBox *>(FImages->repCountries->CreateEditor(nullptr));
    combo->setObjectName(QStringLiteral("cbCountryCode"));
    combo->setProperty("zrvCustomBound", true);
    const QString field = QStringLiteral("CountryCode");
    FBinder->bindCustom(combo, field, [combo](const QVariant &v) {
        // Null and the empty string both stand for no country, so they are turned into the same
        // null value before the combo looks for its entry.
        const QVariant code = v.isNull() || v.toString().isEmpty() ? QVariant() : v;
        TEditRepositoryImageComboItem::SetEditorValue(combo, code);
    });
    // QComboBox sends activated only for a choice made by the user, so filling the combo from the
    // field doesn't write back to the field.
    ConnectGuarded(combo, &QComboBox::activated, this, [this, combo, field] {
        FBinder->write(field, TEditRepositoryImageComboItem::EditorValue(combo));
    });
    return combo;
}

// The order of steps matters. The actions come first, because the ribbon, the tab buttons and the
// context menu take their pointers; the frame must exist before groups are added to it; the binder
// gets its dataset once the controls are bound; the handlers are attached at the end.
void TZRVReleaseEditForm::BuildWindow()
{
    resize(980, 720);
    const auto act = [this](QAction *&slot, const char *name, const char *key,
                            const QKeySequence &keys = {}) { slot = MakeAction(name, key, keys); };
    act(actSaveAndClose, "actSaveAndClose", "cSactSaveAndClose",
        QKeySequence(QStringLiteral("Ctrl+S")));
    // It has no language key because its text changes: UpdateActions shows it as Cancel while
    // there are changes and as Close otherwise.
    act(actCancel, "actCancel", nullptr);
    act(actCancelQuiet, "actCancelQuiet", nullptr);
    act(actNew, "actNew", "cSactNew", QKeySequence(QStringLiteral("Ctrl+N")));
    act(actDel, "actDel", "cSactDel", QKeySequence(QStringLiteral("Ctrl+D")));
    act(actNext, "actNext", "cSactNext", QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
    act(actPrev, "actPrev", "cSactPrev", QKeySequence(QStringLiteral("Ctrl+Alt+Left")));
    act(actDuplicateRecord, "actDuplicateRecord", "cSactDuplicateRecord");
    act(actLoanAlbumTo, "actLoanAlbumTo", "cSactLoanTo");
    act(actLoanManager, "actLoanManager", "cSactLoanManager", QKeySequence(Qt::Key_F7));
    act(actCommentsLoad, "actCommentsLoad", "cSLoadFromFile");
    act(actCommentsSave, "actCommentsSave", "cSSaveToFile");
    act(actCommentsClear, "actCommentsClear", "cSClear");
    act(actCustomizeFieldsVisibility, "actCustomizeFieldsVisibility",
        "cSCustomizeFieldsVisibility");
    act(actAddSelectedTracksToPlaylist, "actAddSelectedTracksToPlaylist",
        "cSAddSelectedTracksToPlaylist");
    act(actAddAllTracksToPlaylist, "actAddAllTracksToPlaylist", "cSAddAllTracksToPlaylist");
    act(actHelp, "actHelp", nullptr, QKeySequence(Qt::Key_F1));
    actHelp->setText(QStringLiteral("Help"));
    act(actAddTrack, "actAddTrack", "cSactAddTrack");
    act(actEditTrack, "actEditTrack", "cSactEditTrack");
    act(actRemoveTrack, "actRemoveTrack", "cSactRemoveSelected");
    act(actMoveTrackUp, "actMoveTrackUp", "cSUp", QKeySequence(QStringLiteral("Ctrl+Alt+Up")));
    act(actMoveTrackDown, "actMoveTrackDown", "cSDown",
        QKeySequence(QStringLiteral("Ctrl+Alt+Down")));
    act(actImportTracksFromFolder, "actImportTracksFromFolder", "cSactImportTracksFromFolder",
        QKeySequence(QStringLiteral("Ctrl+I")));
    act(actToggleGridEditMode, "actToggleGridEditMode", "cSactToggleGridEditMode");
    // Being checkable, the action has already switched its state when its handler runs, so the
    // handler only passes isChecked on to the grid.
    actToggleGridEditMode->setCheckable(true);
    act(actCustomizeTracksGrid, "actCustomizeTracksGrid", "cSactCustomizeColumns",
        QKeySequence(Qt::Key_F8));
    act(actCopySelectedCellToClipboard, "actCopySelectedCellToClipboard", "cSactCopySelectedCell");
    act(actCopySelectedRowsToClipboard, "actCopySelectedRowsToClipboard", "cSactCopySelectedRows");
    act(actAddMusician, "actAddMusician", "cSAdd");
    act(actRemoveMusician, "actRemoveMusician", "cSactRemoveSelected");
    act(actAddPic, "actAddPic", "cSAdd");
    act(actRemovePic, "actRemovePic", "cSRemove");
    act(actRemoveAllOtherImages, "actRemoveAllOtherImages", "cSRemoveAll");
    act(actCompleteFromDiscogs, "actCompleteFromDiscogs", "cSactCompleteFromDiscogs");
    act(actCompleteFromMusicBrainz, "actCompleteFromMusicBrainz", "cSactCompleteFromMusicBrainz");

    BuildRibbon();
    BuildFrame(FImages, QStringLiteral("ReleaseName"), [this] { UpdateReleaseTitle(); });
    lgTabs = lcMain->root()->addGroup(QStringLiteral("lgTabs"), QString(),
                                      FormLayoutGroup::Kind::Tabbed);
    BuildGeneral();
    BuildAdditional();
    BuildTracks();

    FormLayoutGroup *classic =
        lgTabs->addGroup(QStringLiteral("gbClassicMusic"), S("cSgbClassicMusic"));
    for (const char *name : {"Composer", "Composition", "Conductor", "Orchestra", "Chorus"})
        Field(classic, QLatin1String(name), new QLineEdit);
    classic->addStretch();

    BuildCredits();
    BuildCovers();
    BuildOtherPictures();

    FormLayoutGroup *web = lgTabs->addGroup(QStringLiteral("tsFileWeb"), S("cStsFileWeb"));
    auto *folder = new ButtonEdit;
    folder->addButton(QIcon::fromTheme(QStringLiteral("folder-open")), QString());
    ConnectGuarded(folder, &ButtonEdit::buttonClicked, this, [this, folder] {
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), folder->text());
        // A cancelled dialog returns an empty string, and the stored folder then stays. The load
        // afterwards shows the field's value in the edit, as a write here is followed by a load
        // throughout this window.
        if (!dir.isEmpty())
            FBinder->write(QStringLiteral("FolderPath"), dir);
        FBinder->load();
    });
    Field(web, QStringLiteral("FolderPath"), folder);
    Field(web, QStringLiteral("Link"), new QLineEdit);
    web->addStretch();

    FormLayoutGroup *comments = lgTabs->addGroup(QStringLiteral("tabComments"), S("cSTabComments"));
    FormLayoutGroup *commentButtons = comments->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    for (QAction *a : {actCommentsLoad, actCommentsSave, actCommentsClear})
        commentButtons->addItem(QString(), QString(), ActionButton(a));
    Field(comments, QStringLiteral("Comments"), new QPlainTextEdit);

    FormLayoutGroup *custom =
        lgTabs->addGroup(QStringLiteral("tsCustomFields"), S("cStsCustomFields"));
    AddCustomFieldRows(custom);

    // Without a data module the window is still built, but its controls are bound to no data.
    if (FDM)
        FBinder->setDataset(FDM->qReleaseInfo);

    Guard(actSaveAndClose, [this] { SaveAndClose(); });
    Guard(actCancel, [this] { CancelCommand(); });
    Guard(actCancelQuiet, [this] { Discard(); });
    Guard(actNew, [this] {
        FSession.New();
        AfterMove();
    });
    Guard(actDel, [this] { DeleteCommand(); });
    // The session moves first, then AfterMove shows the new release, and only then is it announced
    // through focusReleaseRequested. actPrev and actDuplicateRecord keep the same order; actNew
    // makes no announcement.
    Guard(actNext, [this] {
        FSession.Next();
        AfterMove();
        EmitShownRelease();
    });
    Guard(actPrev, [this] {
        FSession.Prior();
        AfterMove();
        EmitShownRelease();
    });
    Guard(actDuplicateRecord, [this] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The guard restores the cursor even when Duplicate throws, so the busy cursor can't stay
        // behind an error message.
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        FSession.Duplicate();
        AfterMove();
        EmitShownRelease();
    });
    Guard(actLoanAlbumTo, [this] { LoanTo(); });
    Guard(actLoanManager, [this] { emit loanManagerRequested(); });
    Guard(actCommentsLoad, [this] {
        LoadMemoFromFile(this, [this](const QString &text) {
            FBinder->write(QStringLiteral("Comments"), text);
        });
        FBinder->load();
    });
    Guard(actCommentsSave, [this] {
        SaveMemoToFile(this, FDM->qReleaseInfo->value(QStringLiteral("Comments")).toString());
    });
    Guard(actCommentsClear, [this] {
        FBinder->write(QStringLiteral("Comments"), QString());
        FBinder->load();
    });
    Guard(actCustomizeFieldsVisibility,
          [this] { TCustomizeFieldVisibilityForm::ShowForLayoutControl(this, lgTabs, lcMain); });
    Guard(actAddSelectedTracksToPlaylist, [this] {
        // With no rows selected, the dataset's current track stands in. The selected tracks go to
        // the playlist in the order they have on screen, whereas the command for all tracks uses
        // the order of the dataset.
        QList<int> rows = SelectedTrackRows();
        if (rows.isEmpty() && FDM->qTracksDetail->row() >= 0)
            rows << FDM->qTracksDetail->row();
        emit addTracksToPlaylistRequested(TrackIdsOfRows(rows));
    });
    Guard(actAddAllTracksToPlaylist, [this] {
        QList<int> rows;
        for (int r = 0; r < FDM->qTracksDetail->recordCount(); ++r)
            rows << r;
        emit addTracksToPlaylistRequested(TrackIdsOfRows(rows));
    });
    Guard(actHelp, [this] {
        ShowHelpTopic(this, GetHelpFileName(), QStringLiteral("editing-existing-albums"));
    });
    Guard(actAddTrack, [this] { AddTrack(); });
    Guard(actEditTrack, [this] { EditTrack(); });
    Guard(actRemoveTrack, [this] { RemoveTracks(); });
    Guard(actMoveTrackUp, [this] { MoveTrack(false); });
    Guard(actMoveTrackDown, [this] { MoveTrack(true); });
    // AddTracksFromFiles takes its paths as one text, the same form in which dropped files reach
    // it. The mark after the folder makes the folder a list with a single entry. A cancelled
    // dialog adds nothing.
    Guard(actImportTracksFromFolder, [this] {
        const QString start = FDM->qReleaseInfo->value(QStringLiteral("FolderPath")).toString();
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), start);
        if (!dir.isEmpty())
            AddTracksFromFiles(dir + QLatin1Char('|'));
    });
    Guard(actToggleGridEditMode,
          [this] { tvTracks->setEditing(actToggleGridEditMode->isChecked()); });
    Guard(actCustomizeTracksGrid, [this] { tvTracks->showCustomizationForm(); });
    Guard(actCopySelectedCellToClipboard, [this] { CopySelectedCell(); });
    Guard(actCopySelectedRowsToClipboard, [this] { CopySelectedRows(); });
    Guard(actAddMusician, [this] { AddMusician(); });
    Guard(actRemoveMusician, [this] { RemoveMusicians(); });
    Guard(actAddPic, [this] { AddPicture(); });
    Guard(actRemovePic, [this] { RemovePictures(); });
    Guard(actRemoveAllOtherImages, [this] { RemoveAllPictures(); });
    // The ID is read when the command runs, so it belongs to the release shown at that moment and
    // includes an ID that has been written to the dataset since the window opened.
    Guard(actCompleteFromDiscogs, [this] {
        CompleteFromService(QStringLiteral("Discogs"),
                            FDM->qReleaseInfo->value(QStringLiteral("DiscogsID")).toString());
    });
    Guard(actCompleteFromMusicBrainz, [this] {
        CompleteFromService(QStringLiteral("MusicBrainz"),
                            FDM->qReleaseInfo->value(QStringLiteral("MusicBrainzID")).toString());
    });
}

void TZRVReleaseEditForm::BuildRibbon()
{
    ribbon = new Ribbon(this);
    ribbon->setHelpButtonVisible(true);
    RibbonTab *release = ribbon->addTab(QStringLiteral("rtReleaseAlbum"), S("cSrtReleaseAlbum"));
    // The name of a bar that starts with cS is also its language key, and InitLanguage looks the
    // caption up by it. The bar barPlayer has no such name and therefore keeps its fixed caption.
    RibbonGroup *actions =
        release->addGroup(ribbon->addBar(QStringLiteral("cSBarActions"), S("cSBarActions")));
    for (QAction *a : {actSaveAndClose, actCancel, actNew, actDel})
        actions->addLargeButton(a);
    RibbonGroup *loans =
        release->addGroup(ribbon->addBar(QStringLiteral("cSBarLoans"), S("cSBarLoans")));
    loans->addLargeButton(actLoanManager);
    loans->addLargeButton(actLoanAlbumTo);
    RibbonGroup *nav =
        release->addGroup(ribbon->addBar(QStringLiteral("cSBarNextPrev"), S("cSBarNextPrev")));
    for (QAction *a : {actCustomizeFieldsVisibility, actPrev, actNext})
        nav->addLargeButton(a);
    RibbonTab *data = ribbon->addTab(QStringLiteral("rtData"), S("cSrtData"));
    RibbonGroup *dataGroup =
        data->addGroup(ribbon->addBar(QStringLiteral("cSBarData"), S("cSBarData")));
    dataGroup->addLargeButton(actImportTracksFromFolder);
    dataGroup->addLargeButton(actDuplicateRecord);
    dataGroup->addLargeButton(actCompleteFromDiscogs);
    dataGroup->addLargeButton(actCompleteFromMusicBrainz);
    // The tips are created here without text. InitLanguage fills them by name: FillFromDiscogs
    // takes its header from cSScreenTipFillFromDiscogsHeader and its body from
    // cSScreenTipFillFromDiscogsText. Renaming a tip means renaming both keys.
    FScreenTips = new ScreenTipRepository(this);
    ScreenTipRepository::assign(actCompleteFromDiscogs,
                                FScreenTips->addTip(QStringLiteral("FillFromDiscogs")));
    ScreenTipRepository::assign(actCompleteFromMusicBrainz,
                                FScreenTips->addTip(QStringLiteral("FillFromMusicBrainz")));
    RibbonTab *player = ribbon->addTab(QStringLiteral("cSPlayerRibbonTab"), S("cSPlayerRibbonTab"));
    RibbonGroup *playerGroup =
        player->addGroup(ribbon->addBar(QStringLiteral("barPlayer"), QStringLiteral("Player")));
    playerGroup->addLargeButton(actAddSelectedTracksToPlaylist);
    playerGroup->addLargeButton(actAddAllTracksToPlaylist);
    for (QAction *a : {actSaveAndClose, actPrev, actNext})
        ribbon->addQuickAccessAction(a);
    // Shows the release title beside the ribbon tabs. UpdateReleaseTitle writes it and
    // DocumentName reads it back, so the label holds the only copy kept here.
    FDocumentName = new QLabel(ribbon);
    FDocumentName->setObjectName(QStringLiteral("lblDocumentName"));
    ribbon->addTabAreaWidget(FDocumentName);
}

void TZRVReleaseEditForm::BuildGeneral()
{
    const auto list = [this](TEditRepositoryListItem *item) { return ListEditor(item); };
    using I = TDataModuleImages;
    // Takes a pointer to a member, so that the repository item is read only if there is an image
    // module. Without one ListEditor receives null.
    const auto rep = [this](TEditRepositoryListItem *I::*member) {
        return FImages ? FImages->*member : nullptr;
    };
    FormLayoutGroup *general = lgTabs->addGroup(QStringLiteral("tabGeneral"), S("cSTabGeneral"));
    FormLayoutGroup *info = general->addGroup(QStringLiteral("gbReleaseInfo"), S("cSgbReleaseInfo"),
                                              FormLayoutGroup::Kind::Horizontal);
    imgFront = new TEditorPicture;
    imgFront->setObjectName(QStringLiteral("imgFront"));
    imgFront->setFixedSize(180, 180);
    imgFront->setProperty("zrvCustomBound", true);
    // The front cover has two views, this one and imgCoverFront on the covers tab, both bound to
    // LargePicture. SetCover loads the binder after writing, which is what keeps the two alike.
    FBinder->bindCustom(imgFront, QStringLiteral("LargePicture"),
                        [this](const QVariant &v) { imgFront->setPictureBytes(v); });
    connect(imgFront, &TEditorPicture::pictureChosen, this,
            [this](const QVariant &bytes) { SetCover(QStringLiteral("LargePicture"), bytes); });
    connect(imgFront, &TEditorPicture::fileDropped, this, [this](const QString &file) {
        SetCoverFromFile(QStringLiteral("LargePicture"), file);
    });
    FormLayoutGroup *pictureColumn = info->addAutoGroup(FormLayoutGroup::Kind::Vertical);
    pictureColumn->addItem(QStringLiteral("liLargePicture"), QString(), imgFront);
    pictureColumn->addStretch();
    FormLayoutGroup *fields = info->addAutoGroup(FormLayoutGroup::Kind::Vertical);
    Field(fields, QStringLiteral("Artist"), new QLineEdit);
    Field(fields, QStringLiteral("ReleaseName"), new QLineEdit);
    Field(fields, QStringLiteral("ReleaseDate"), new DateTimeEditor);
    Field(fields, QStringLiteral("Label"), new QLineEdit);
    Field(fields, QStringLiteral("ReleaseYear"), positiveSpin(9999));
    Field(fields, QStringLiteral("OriginalReleaseYear"), positiveSpin(9999));
    Field(fields, QStringLiteral("MediaType"), list(rep(&I::repMediaTypes)));
    Field(fields, QStringLiteral("OriginalReleaseDate"), new DateTimeEditor);
    Field(fields, QStringLiteral("Genre"), list(rep(&I::repGenres)));
    auto *genres = new TokenEdit;
    // The tokens on offer are the same genre list that the single Genre field uses, taken once
    // while the window is built.
    if (FImages && FImages->repGenres)
        genres->setOfferedTokens(FImages->repGenres->Items());
    Field(fields, QStringLiteral("Genres"), genres);
    Field(fields, QStringLiteral("Artists"), new TokenEdit);
    Field(fields, QStringLiteral("No"), positiveSpin(9999999));
    Field(fields, QStringLiteral("SeqNo"), positiveSpin(9999999));
    Field(fields, QStringLiteral("Rating_Calc"), new RatingEdit);

    FormLayoutGroup *other = general->addGroup(QStringLiteral("gbOther"), S("cSgbOther"));
    Field(other, QStringLiteral("Status"), list(rep(&I::repStatuses)));
    Field(other, QStringLiteral("Condition"), list(rep(&I::repConditions)));
    Field(other, QStringLiteral("ConditionMedia"), list(rep(&I::repConditions)));
    Field(other, QStringLiteral("Location"), list(rep(&I::repLocations)));
    Field(other, QStringLiteral("CountryCode"), countryEditor());
    Field(other, QStringLiteral("DateAdded"), new DateTimeEditor);
    // A label, so the date is shown but can't be edited.
    Field(other, QStringLiteral("LastModified"), new QLabel);
    general->addStretch();
}

void TZRVReleaseEditForm::BuildAdditional()
{
    using I = TDataModuleImages;
    const auto list = [this](TEditRepositoryListItem *I::*member) {
        return ListEditor(FImages ? FImages->*member : nullptr);
    };
    // Friends by key, shown by name.
    const auto friends = [this](const QString &field) {
        auto *combo = new QComboBox;
        combo->setProperty("zrvCustomBound", true);
        // Entry 0 is blank and has no data; it stands for no friend, and choosing it writes null
        // to the field. The loop adds nothing if the friends dataset lacks either field.
        const auto fill = [this, combo] {
            combo->clear();
            combo->addItem(QString(), QVariant());
            Dataset *f = FDM ? FDM->qFriends : nullptr;
            if (f && f->isOpen()) {
                const int id = f->fieldIndex(QStringLiteral("ID"));
                const int name = f->fieldIndex(QStringLiteral("Name"));
                for (int r = 0; r < f->recordCount() && id >= 0 && name >= 0; ++r)
                    combo->addItem(f->valueAt(r, name).toString(), f->valueAt(r, id));
            }
        };
        fill();
        FBinder->bindCustom(combo, field, [combo, fill](const QVariant &v) {
            // The friends dataset may not have been open while the window was built. As long as
            // the combo has only its blank entry, each load tries to fill it again.
            if (combo->count() <= 1)
                fill();
            // A null key selects the blank entry 0. An ID that isn't listed makes findData return
            // -1, which max raises to 0, so it also shows as blank; the field itself isn't changed
            // by this.
            const int index = v.isNull() ? 0 : combo->findData(v.toLongLong());
            if (combo->currentIndex() != std::max(index, 0))
                combo->setCurrentIndex(std::max(index, 0));
        });
        ConnectGuarded(combo, &QComboBox::activated, this,
                       [this, combo, field] { FBinder->write(field, combo->currentData()); });
        return combo;
    };
    FormLayoutGroup *additional = lgTabs->addGroup(
        QStringLiteral("tabAdditional"), S("cSTabAdditional"), FormLayoutGroup::Kind::Horizontal);
    FormLayoutGroup *left = additional->addAutoGroup(FormLayoutGroup::Kind::Vertical);
    FormLayoutGroup *purchase =
        left->addGroup(QStringLiteral("gbPurchaseInfo"), S("cSgbPurchaseInfo"));
    Field(purchase, QStringLiteral("DatePurchased"), new DateTimeEditor);
    Field(purchase, QStringLiteral("Price"), new QLineEdit);
    Field(purchase, QStringLiteral("Currency"), new QLineEdit);
    Field(purchase, QStringLiteral("PurchaseStore"), new QLineEdit);
    Field(purchase, QStringLiteral("Quantity"), positiveSpin());
    Field(purchase, QStringLiteral("PriceValue"), new QLineEdit);
    Field(purchase, QStringLiteral("PurchasedFrom"), friends(QStringLiteral("PurchasedFrom")));
    Field(purchase, QStringLiteral("SellingPrice"), new QLineEdit);
    FormLayoutGroup *other = left->addGroup(QStringLiteral("gbOtherAdditional"), S("cSgbOther"));
    Field(other, QStringLiteral("OwnerId"), friends(QStringLiteral("OwnerId")));
    Field(other, QStringLiteral("BorrowedFrom"), friends(QStringLiteral("BorrowedFrom")));
    Field(other, QStringLiteral("DataProvider"), new QLineEdit);
    for (const char *name : {"MusicBrainzID", "DiscogsID", "ASIN"})
        Field(other, QLatin1String(name), new QLineEdit);
    left->addStretch();

    FormLayoutGroup *media =
        additional->addGroup(QStringLiteral("gbMediaInformation"), S("cSgbMediaInformation"));
    Field(media, QStringLiteral("DiscCount"), positiveSpin());
    Field(media, QStringLiteral("Sides"), positiveSpin());
    Field(media, QStringLiteral("Spars"), list(&I::repSpars));
    Field(media, QStringLiteral("Channels"), list(&I::repChannels));
    Field(media, QStringLiteral("CatalogNO"), new QLineEdit);
    auto *barcode = new QLineEdit;
    // Lets only digits be typed. The star also admits an empty text, so a barcode can be removed
    // again.
    barcode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), barcode));
    Field(media, QStringLiteral("Barcode"), barcode);
    Field(media, QStringLiteral("Packaging"), list(&I::repPackaging));
    Field(media, QStringLiteral("MediaColor"), new QLineEdit);
    for (const char *name :
         {"IsLive", "IsRare", "IsReissue", "IsPromo", "IsCompilation", "IsSplit"})
        Field(media, QLatin1String(name), new QCheckBox);
    media->addStretch();
}

void TZRVReleaseEditForm::BuildTracks()
{
    FormLayoutGroup *tab = lgTabs->addGroup(QStringLiteral("tabTracks"), S("cSTabTracks"));
    tvTracks = new GridTableView;
    tvTracks->setObjectName(QStringLiteral("tvTracks"));
    GridController *c = tvTracks->controller();
    for (const TrackColumn &column : kTrackColumns) {
        GridItem item;
        item.name = QStringLiteral("tvTracks") + QLatin1String(column.field);
        item.fieldName = QLatin1String(column.field);
        item.caption = QLatin1String(column.field);
        item.visible = column.shown;
        if (item.fieldName == QLatin1String("TrackLength")) {
            item.editorKind = GridEditorKind::Time;
            // Stored as a fraction of a day; shown as minutes and seconds.
            item.displayText = [](int, const QString &text) {
                bool ok = false;
                const double days = text.toDouble(&ok);
                // An empty text or one that isn't a number is shown as it is instead of as 0:00.
                if (!ok || text.isEmpty())
                    return text;
                // Rounding is needed because most lengths have no exact fraction of a day. For
                // example, 0.0025 gives 216 seconds, shown as 3:36, and 0.05 gives 4320 seconds,
                // shown as 1:12:00. Hours appear only from 3600 seconds on, and the parts after
                // the first are padded to two digits.
                const qint64 secs = std::llround(days * 86400.0);
                return secs >= 3600 ? QStringLiteral("%1:%2:%3")
                                          .arg(secs / 3600)
                                          .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                          .arg(secs % 60, 2, 10, QLatin1Char('0'))
                                    : QStringLiteral("%1:%2").arg(secs / 60).arg(secs % 60, 2, 10,
                                                                                 QLatin1Char('0'));
            };
        } else if (item.fieldName == QLatin1String("Rating_Calc"))
            item.editorKind = GridEditorKind::Rating;
        c->addItem(item);
    }
    // The rows pass from the dataset through the model and the row source to the controller. The
    // cursor is bound as well, because commands such as AddTrack and EditTrack start from the
    // dataset's current row.
    if (FDM) {
        FTracksModel = new DatasetModel(FDM->qTracksDetail, this);
        FTracksSource = new GridDatasetRowSource(FTracksModel, this);
        c->setSource(FTracksSource);
        c->setKeyField(QStringLiteral("ID"));
        FTracksSource->bindCursor(c);
    }
    // The tracks are grouped by disc even though the DiscNo column is hidden at first, and sorted
    // by track number within the grid.
    c->setGroupIndex(c->itemByFieldName(QStringLiteral("DiscNo")), 0);
    // Each disc's row counts its tracks: "Disc no.: 2 (1,024 Tracks)".
    c->groupCountText = [](int count) {
        return QLocale().toString(count) + QLatin1Char(' ') + S("cSTabTracks");
    };
    c->setSortOrder(c->itemByFieldName(QStringLiteral("TrackNo")), GridSortOrder::Ascending);
    connect(c, &GridController::layoutChanged, this, [c] {
        // Groups stay expanded.
        static bool busy = false;
        // The flag keeps the handler from entering itself when expanding the groups changes the
        // layout again. Being static, it is shared by all windows of this class, which works
        // because they run in the same thread.
        if (busy)
            return;
        busy = true;
        c->expandAll();
        busy = false;
    });
    c->expandAll();
    tvTracks->setEditing(false);
    tvTracks->setGroupByBoxVisible(false);
    tvTracks->setColumnAutoWidth(true);
    // Triggering the action instead of calling EditTrack keeps the guard around the command and
    // respects its enabled state: a disabled action does nothing.
    connect(tvTracks, &GridView::recordDoubleClicked, this,
            [this](int, int) { actEditTrack->trigger(); });
    connect(tvTracks, &GridView::recordActivated, this, [this](int) {
        // While the grid edits in place, activating a row belongs to the cell editing and must not
        // open the track dialog.
        if (!tvTracks->isEditing())
            actEditTrack->trigger();
    });
    // Insert and Delete act on the grid only while it does not edit in place.
    tvTracks->installEventFilter(this);
    // Key presses may reach the grid or the table inside it, so both are watched, and eventFilter
    // accepts either as the track grid.
    tvTracks->tableView()->installEventFilter(this);
    tvTracks->tableView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvTracks->tableView(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) {
                QMenu menu(this);
                // The menu lives only for this call. QMenu::addAction doesn't take ownership of an
                // existing action, so the form's actions outlive it.
                for (QAction *a :
                     {actCopySelectedCellToClipboard, actCopySelectedRowsToClipboard, actAddTrack,
                      actEditTrack, actRemoveTrack, actMoveTrackUp, actMoveTrackDown,
                      actAddSelectedTracksToPlaylist, actAddAllTracksToPlaylist,
                      actToggleGridEditMode, actCustomizeTracksGrid})
                    menu.addAction(a);
                menu.exec(tvTracks->tableView()->viewport()->mapToGlobal(pos));
            });
    AcceptFileDrops(tvTracks->tableView()->viewport(),
                    [this](const QString &paths) { AddTracksFromFiles(paths); });
    auto *empty = new QLabel;
    empty->setObjectName(QStringLiteral("lblTracksEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    FormLayoutGroup *buttons = tab->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    for (QAction *a : {actAddTrack, actEditTrack, actRemoveTrack, actMoveTrackUp, actMoveTrackDown})
        buttons->addItem(QString(), QString(), ActionButton(a));
    // A tab of one grid or memo shows it across its width: no caption beside it.
    tab->addItem(QStringLiteral("liTracks"), QString(), tvTracks);
    tab->addItem(QStringLiteral("liTracksEmpty"), QString(), empty);
    if (FDM) {
        // The hint about dropping files shows only while there are no tracks. It is set again on
        // reset, insertion and removal; the label is the context of these connections, so they end
        // with it.
        const auto update = [this, empty] {
            empty->setText(FDM->qTracksDetail->recordCount() == 0 ? S("cSGridTracksDragNDrop")
                                                                  : QString());
        };
        connect(FDM->qTracksDetail, &Dataset::reset, empty, update);
        connect(FDM->qTracksDetail, &Dataset::rowInserted, empty, update);
        connect(FDM->qTracksDetail, &Dataset::rowRemoved, empty, update);
    }
}

void TZRVReleaseEditForm::BuildCredits()
{
    FormLayoutGroup *tab = lgTabs->addGroup(QStringLiteral("tabCredits"), S("cSTabCredits"));
    // Without a data module the credits grid is made without a dataset.
    grdCredits = MakeCreditsGrid(FDM ? FDM->qMusiciansPerRelease : nullptr, FCreditsModel);
    grdCredits->installEventFilter(this);
    FormLayoutGroup *buttons = tab->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    for (QAction *a : {actAddMusician, actRemoveMusician})
        buttons->addItem(QString(), QString(), ActionButton(a));
    tab->addItem(QStringLiteral("liCredits"), QString(), grdCredits);
}

void TZRVReleaseEditForm::BuildCovers()
{
    FormLayoutGroup *tab = lgTabs->addGroup(QStringLiteral("tabCover"), S("cSFieldCover"));
    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splCovers"));
    splitter->setProperty("zrvEditor", false);
    // Builds one pane and stores its picture control in the member passed as slot. Front, back and
    // media differ only in name and field, so a change made here applies to all three.
    const auto cover = [this, splitter](TEditorPicture *&slot, const char *name,
                                        const QString &field) {
        // Each pane is captioned by its field's label (front, back, media).
        auto *pane = new QWidget;
        // The three panes share the width evenly, whatever each picture's size.
        pane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        auto *column = flushColumn(pane);
        auto *caption = new QLabel(field);
        caption->setObjectName(QStringLiteral("lbl") + QLatin1String(name));
        // The caption holds the bare field name for now. InitLanguage finds the label by this
        // property and replaces the text with the field's display label.
        caption->setProperty("zrvCoverField", field);
        caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(caption);
        slot = new TEditorPicture;
        slot->setObjectName(QLatin1String(name));
        // The handlers capture this local pointer, because slot is a reference parameter that must
        // not be used after the call.
        TEditorPicture *picture = slot;
        picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        FBinder->bindCustom(picture, field,
                            [picture](const QVariant &v) { picture->setPictureBytes(v); });
        connect(picture, &TEditorPicture::fileDropped, this,
                [this, field](const QString &file) { SetCoverFromFile(field, file); });
        connect(picture, &TEditorPicture::pictureChosen, this,
                [this, field](const QVariant &bytes) { SetCover(field, bytes); });
        column->addWidget(picture, 1);
        splitter->addWidget(pane);
    };
    cover(imgCoverFront, "imgCoverFront", QStringLiteral("LargePicture"));
    cover(imgCoverBack, "imgCoverBack", QStringLiteral("LargePictureBack"));
    cover(imgCoverMedia, "imgCoverMedia", QStringLiteral("LargePictureMedia"));
    for (int i = 0; i < splitter->count(); ++i)
        splitter->setStretchFactor(i, 1);
    tab->addItem(QStringLiteral("liCovers"), QString(), splitter);
}

void TZRVReleaseEditForm::BuildOtherPictures()
{
    FormLayoutGroup *tab =
        lgTabs->addGroup(QStringLiteral("tabOtherImages"), S("cSTabOtherImages"));
    vgOtherPictures = new QListWidget;
    vgOtherPictures->setObjectName(QStringLiteral("vgOtherPictures"));
    vgOtherPictures->setViewMode(QListView::IconMode);
    vgOtherPictures->setIconSize(QSize(200, 200));
    vgOtherPictures->setFlow(QListView::LeftToRight);
    vgOtherPictures->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vgOtherPictures->setResizeMode(QListView::Adjust);
    vgOtherPictures->setProperty("zrvEditor", true);
    AcceptFileDrops(vgOtherPictures->viewport(),
                    [this](const QString &paths) { AddOtherPicturesFromFiles(paths); });
    vgOtherPictures->viewport()->installEventFilter(this);
    ConnectGuarded(
        vgOtherPictures, &QListWidget::itemDoubleClicked, this,
        [this](QListWidgetItem *item) { ShowPictureField(this, item->data(Qt::UserRole + 1)); });
    // The whole list is built again after any change to the dataset. This keeps the row numbers
    // stored in the items equal to the dataset's rows, which RemovePictures depends on.
    if (FDM) {
        const auto fill = [this] { FillOtherPictures(); };
        connect(FDM->qOtherPictures, &Dataset::reset, vgOtherPictures, fill);
        connect(FDM->qOtherPictures, &Dataset::rowInserted, vgOtherPictures, fill);
        connect(FDM->qOtherPictures, &Dataset::rowRemoved, vgOtherPictures, fill);
        connect(FDM->qOtherPictures, &Dataset::rowChanged, vgOtherPictures, fill);
    }
    FormLayoutGroup *buttons = tab->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    for (QAction *a : {actAddPic, actRemovePic, actRemoveAllOtherImages})
        buttons->addItem(QString(), QString(), ActionButton(a));
    tab->addItem(QStringLiteral("liOtherPictures"), QString(), vgOtherPictures);
}

void TZRVReleaseEditForm::FillOtherPictures()
{
    vgOtherPictures->clear();
    Dataset *ds = FDM->qOtherPictures;
    if (!ds->isOpen())
        return;
    const int picture = ds->fieldIndex(QStringLiteral("Picture"));
    for (int r = 0; r < ds->recordCount() && picture >= 0; ++r) {
        const QVariant bytes = ds->valueAt(r, picture);
        QImage image;
        // Bytes that can't be read as a picture leave the image empty, but the item is still
        // added, so such a picture can be selected and removed.
        image.loadFromData(bytes.toByteArray());
        auto *item = new QListWidgetItem(vgOtherPictures);
        item->setIcon(QIcon(QPixmap::fromImage(image)));
        // The caption counts from 1, so dataset row 0 is picture 1.
        item->setText(S("cSPicture") + QStringLiteral(" %1").arg(r + 1));
        // The row number serves RemovePictures; the bytes under the next role serve the double
        // click, which shows the picture without going back to the dataset.
        item->setData(Qt::UserRole, r);
        item->setData(Qt::UserRole + 1, bytes);
    }
}

// Receives the event that AddTracksFromFiles and AddOtherPicturesFromFiles post to this window. It
// runs from the event loop, after the drop that caused it has been handled, and marks the release
// as edited.
bool TZRVReleaseEditForm::event(QEvent *event)
{
    if (event->type() == WM_USER_RELEASE_EDITED) {
        FSession.MarkEdited();
        UpdateActions();
        return true;
    }
    return QDialog::event(event);
}

// Turns Insert and Delete into the add and remove commands of the list that has the key press.
// Other keys, and these two while the track grid edits in place, go on to their usual handling.
bool TZRVReleaseEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Insert && key != Qt::Key_Delete)
        return QDialog::eventFilter(watched, event);
    const bool insert = key == Qt::Key_Insert;
    QAction *action = nullptr;
    if (watched == tvTracks || watched == tvTracks->tableView()) {
        // The grid's keys act only while it does not edit in place.
        if (!tvTracks->isEditing())
            action = insert ? actAddTrack : actRemoveTrack;
    } else if (watched == grdCredits) {
        action = insert ? actAddMusician : actRemoveMusician;
    } else if (watched == vgOtherPictures->viewport()) {
        action = insert ? actAddPic : actRemovePic;
    }
    if (!action)
        return QDialog::eventFilter(watched, event);
    // The key counts as handled even if the action is disabled and nothing happens, so the grid
    // doesn't get to act on it.
    action->trigger();
    return true;
}

QString TZRVReleaseEditForm::DocumentName() const
{
    return FDocumentName ? FDocumentName->text() : QString();
}

void TZRVReleaseEditForm::UpdateReleaseTitle()
{
    if (FDocumentName)
        FDocumentName->setText(FSession.ReleaseTitle());
}

// Restores the track grid's layout and the visible fields. The paths must stay the same as in
// SaveSettings, or stored layouts are no longer found.
void TZRVReleaseEditForm::LoadSettings()
{
    if (Settings)
        tvTracks->restoreLayout(HKEY_CURRENT_USER, SettingsKey + QStringLiteral("\\Layout\\"));
    ShowCustomFieldRows(ReleasesCustomFields, QStringLiteral("tsCustomFields"));
    TCustomizeFieldVisibilityForm::LoadFieldsVisibility(
        lgTabs, lcMain,
        SettingsKey + QStringLiteral("\\Layout\\ZRVReleaseEditForm.FieldsVisibility"));
}

void TZRVReleaseEditForm::SaveSettings()
{
    // Without the program's settings key (a window made alone) there is nowhere to store.
    if (SettingsKey.isEmpty())
        return;
    if (Settings)
        tvTracks->storeLayout(HKEY_CURRENT_USER, SettingsKey + QStringLiteral("\\Layout\\"));
    TCustomizeFieldVisibilityForm::SaveFieldsVisibility(
        lgTabs, lcMain,
        SettingsKey + QStringLiteral("\\Layout\\ZRVReleaseEditForm.FieldsVisibility"));
}

void TZRVReleaseEditForm::InitLanguage()
{
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(S("cSEdit"));
    if (FDM) {
        // Takes the captions from the display labels of the release fields. The cover captions are
        // labels inside their own panes, so the loop below handles them by their zrvCoverField
        // property.
        TdxLayoutControlHelper::SetCaptionsFromFields(*lcMain, *FDM->qReleaseInfo);
        for (QLabel *caption : lcMain->findChildren<QLabel *>()) {
            const QString field = caption->property("zrvCoverField").toString();
            // The leading colons pick the dataset's Field class; without them the name means this
            // form's Field method.
            if (const ::Field *f = field.isEmpty() ? nullptr : FDM->qReleaseInfo->findField(field))
                caption->setText(f->displayLabel());
        }
    }
    // The custom fields are captioned by their display names, not by their columns.
    ShowCustomFieldRows(ReleasesCustomFields, QStringLiteral("tsCustomFields"));
    // The memo fills its tab alone.
    if (FormLayoutElement *memo = lcMain->findElement(QStringLiteral("liComments")))
        memo->setCaption(QString());
    CaptionActions();
    FScreenTips->standardFooter = S("cSScreenTipStandardFooter");
    for (RibbonScreenTip *tip : FScreenTips->tips()) {
        const QString prefix = QStringLiteral("cSScreenTip") + tip->objectName();
        tip->header = GetLangString(prefix + QStringLiteral("Header"));
        tip->text = GetLangString(prefix + QStringLiteral("Text"));
    }
    for (QAction *a :
         {actMoveTrackUp, actMoveTrackDown, actCustomizeTracksGrid, actToggleGridEditMode,
          actAddSelectedTracksToPlaylist, actAddAllTracksToPlaylist})
        a->setToolTip(a->text());
    // Pairs the name of each group or tab with its language key. The names must match those given
    // in the Build methods; one that isn't found is skipped without notice.
    for (const auto &[name, key] : {std::pair{"tabGeneral", "cSTabGeneral"},
                                    {"gbReleaseInfo", "cSgbReleaseInfo"},
                                    {"gbOther", "cSgbOther"},
                                    {"tabAdditional", "cSTabAdditional"},
                                    {"gbPurchaseInfo", "cSgbPurchaseInfo"},
                                    {"gbMediaInformation", "cSgbMediaInformation"},
                                    {"gbOtherAdditional", "cSgbOther"},
                                    {"tabTracks", "cSTabTracks"},
                                    {"gbClassicMusic", "cSgbClassicMusic"},
                                    {"tabCredits", "cSTabCredits"},
                                    {"tabCover", "cSFieldCover"},
                                    {"tabOtherImages", "cSTabOtherImages"},
                                    {"tsFileWeb", "cStsFileWeb"},
                                    {"tabComments", "cSTabComments"},
                                    {"tsCustomFields", "cStsCustomFields"}})
        if (FormLayoutElement *e = lcMain->findElement(QLatin1String(name)))
            // A tab caption would take "&" for a mnemonic.
            e->setCaption(S(key).replace(QLatin1Char('&'), QStringLiteral("&&")));
    if (FDM && FTracksSource) {
        GridController *c = tvTracks->controller();
        // Only an open dataset is asked for its fields. A column whose field isn't found keeps the
        // caption it has, at first the field name.
        for (int i = 0; i < c->itemCount(); ++i) {
            const ::Field *f = FDM->qTracksDetail->isOpen()
                                   ? FDM->qTracksDetail->findField(c->item(i).fieldName)
                                   : nullptr;
            if (f)
                c->updateItem(i, [f](GridItem &item) { item.caption = f->displayLabel(); });
        }
    }
    // The keys are matched to the tabs by position, so their order has to follow the addTab calls
    // in BuildRibbon. A fourth tab would need a key here and a higher limit in the loop.
    const QList<RibbonTab *> tabs = ribbon->tabs();
    const char *tabKeys[] = {"cSrtReleaseAlbum", "cSrtData", "cSPlayerRibbonTab"};
    for (int i = 0; i < tabs.size() && i < 3; ++i)
        tabs.at(i)->setCaption(S(tabKeys[i]));
    for (RibbonBar *bar : ribbon->bars())
        if (bar->objectName().startsWith(QLatin1String("cS")))
            bar->caption = GetLangString(bar->objectName());
    // Has to come after the bars have their new captions, since the groups take theirs from the
    // bars.
    TdxRibbonHelper::SyncGroupCaptions(*ribbon);
    if (auto *empty = lcMain->findChild<QLabel *>(QStringLiteral("lblTracksEmpty")))
        empty->setText(FDM && FDM->qTracksDetail->recordCount() == 0 ? S("cSGridTracksDragNDrop")
                                                                     : QString());
    // Needed here too, because the text of actCancel is set only in UpdateActions and would
    // otherwise stay in the former language until the next update.
    UpdateActions();
}

void TZRVReleaseEditForm::UpdateActions()
{
    const bool active = FSession.IsActive();
    const bool modified = active && IsModified();
    actSaveAndClose->setEnabled(modified);
    actCancel->setText(modified ? S("cSbtnCancel") : S("cSbtnClose"));
    actNext->setEnabled(FSession.AllowGoNext());
    actPrev->setEnabled(FSession.AllowGoPrior());
    // A release counts as lent while LoanedByFriendId has a value, and a lent release can't be
    // lent again from here.
    const bool lent = FDM && FDM->qReleaseInfo->isOpen() &&
                      !FDM->qReleaseInfo->value(QStringLiteral("LoanedByFriendId")).isNull();
    actLoanAlbumTo->setEnabled(!lent);
    const bool anyTrack = FDM && FDM->qTracksDetail->isOpen() && FDM->qTracksDetail->row() >= 0;
    actEditTrack->setEnabled(anyTrack);
    actRemoveTrack->setEnabled(anyTrack);
    actAddSelectedTracksToPlaylist->setEnabled(anyTrack);
    actMoveTrackUp->setEnabled(FDM && CanMoveTrack(*FDM->qTracksDetail, false));
    actMoveTrackDown->setEnabled(FDM && CanMoveTrack(*FDM->qTracksDetail, true));
    actRemoveMusician->setEnabled(grdCredits->selectionModel() &&
                                  grdCredits->selectionModel()->hasSelection());
    // Gives null without a data module or with a closed dataset, so that both ID checks below fail
    // and the commands stay disabled.
    const auto id = [this](const char *field) {
        if (!FDM || !FDM->qReleaseInfo->isOpen())
            return QVariant();
        return FDM->qReleaseInfo->value(QLatin1String(field));
    };
    const QVariant discogs = id("DiscogsID");
    const QVariant musicBrainz = id("MusicBrainzID");
    // While a download is running neither service can be started, since the filling works on the
    // release that was shown when it began.
    const bool idle = active && !IsCompleting();
    // A Discogs ID of 0 counts as no ID, just as null and an empty text do. For MusicBrainz only
    // null and an empty text do.
    actCompleteFromDiscogs->setEnabled(idle && !discogs.isNull() && !discogs.toString().isEmpty() &&
                                       discogs.toString() != QLatin1String("0"));
    actCompleteFromMusicBrainz->setEnabled(idle && !musicBrainz.isNull() &&
                                           !musicBrainz.toString().isEmpty());
}

// Call this each time the window is shown. The layout and captions are set before the session
// begins, and the details are reloaded before the title and the controls are filled from them. A
// new release is started only after that, so that it replaces the loaded one.
void TZRVReleaseEditForm::StartShowing()
{
    LoadSettings();
    InitLanguage();
    FSession.Begin(false);
    // The editor shows the main list's current release now, not when the main window's
    // details timer fires.
    FSession.ReloadDetails();
    UpdateReleaseTitle();
    ShowFirstPages();
    if (AddManually) {
        FSession.New();
        AfterMove();
    }
    FBinder->load();
    UpdateActions();
}

// Stores a release that is still being inserted, so that tracks, credits, pictures or a loan can
// refer to a stored row. Call it before adding any of these. A release that is merely being edited
// is left as it is.
void TZRVReleaseEditForm::PostNewRelease()
{
    if (FDM->qReleaseInfo->state() == DatasetState::Insert)
        FDM->qReleaseInfo->post();
}

// Brings the window up to date after the session has gone to another release. The new tracks
// arrive with new disc groups, which is why the groups are expanded again.
void TZRVReleaseEditForm::AfterMove()
{
    FBinder->load();
    FillOtherPictures();
    tvTracks->controller()->expandAll();
    UpdateReleaseTitle();
}

// Downloads the release from the service and fills the shown one from it. The call returns as soon
// as the worker has started; the outcome is dealt with in the handler of its finished signal. A
// second call during a download does nothing.
void TZRVReleaseEditForm::CompleteFromService(const QString &serviceName, const QString &releaseId)
{
    if (IsCompleting())
        return;
    // The download blocks and may wait between requests: it runs on a worker while the
    // window shows the busy cursor and takes no input; the filling happens back here.
    struct Fetch {
        TFetchForCompletion result = TFetchForCompletion::NotFound;
        std::unique_ptr<TAlbumRelease> release;
        QString error;
    };
    // Held by both the worker and the finished handler, so the result lives until the last of them
    // is gone. The handler reads it only after the worker has ended, so no lock is needed.
    auto fetch = std::make_shared<Fetch>();
    const TInfoGrabberServices *services = &InfoGrabber().InfoGrabberServices;
    // The worker may touch only the fetch result and the services. Widgets and datasets belong to
    // the window's thread and are left to the finished handler.
    QThread *worker = QThread::create([fetch, services, serviceName, releaseId] {
        try {
            fetch->result =
                FetchReleaseForCompletion(*services, serviceName, releaseId, fetch->release);
        } catch (const std::exception &e) {
            // An exception must not leave the thread function, as that would end the program. Its
            // text is carried over and thrown again in the window's thread.
            fetch->error = QString::fromUtf8(e.what());
        }
    });
    // Set before the start, so that the destructor can wait for the worker and UpdateActions can
    // tell that a download is running.
    FCompletion = worker;
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // With this window as the context object, the handler runs in the window's thread, where the
    // controls and datasets may be used.
    connect(worker, &QThread::finished, this, [this, fetch, serviceName] {
        // The cursor and the controls are given back before anything else, so that the window is
        // usable again whether the download worked or failed.
        QApplication::restoreOverrideCursor();
        lcMain->setEnabled(true);
        ribbon->setEnabled(true);
        FCompletion.clear();
        const QString command = serviceName == QLatin1String("Discogs")
                                    ? actCompleteFromDiscogs->objectName()
                                    : actCompleteFromMusicBrainz->objectName();
        // This code is called by a signal and not by an action, so it needs a guard of its own.
        // The command name is the name of the action that started the download.
        RunGuarded(
            command,
            [this, fetch, serviceName] {
                if (!fetch->error.isEmpty())
                    throw std::runtime_error(fetch->error.toStdString());
                if (fetch->result == TFetchForCompletion::NoService)
                    return;
                // A result without a release object is treated as not found, because Complete
                // needs the object.
                if (fetch->result == TFetchForCompletion::NotFound || !fetch->release) {
                    MessageBoxByType(this, S("cSFetchFailed") + QLatin1Char(' ') + serviceName,
                                     mtWarning, mbOKOnly, mbOK);
                    return;
                }
                TReleaseCompleter completer(*FDM->qReleaseInfo, *FDM->qTracksDetail,
                                            *FDM->qMusiciansPerRelease);
                const int count = completer.Complete(*fetch->release);
                FBinder->load();
                // A count of 0 means that nothing was filled, so the release isn't marked as
                // edited; the message still tells the user the number.
                if (count > 0) {
                    FSession.MarkEdited();
                    UpdateReleaseTitle();
                    tvTracks->controller()->expandAll();
                }
                UpdateActions();
                // The text comes from a language file: only its "%d" is filled.
                MessageBoxByType(
                    this,
                    S("cSFillResultFmt").replace(QStringLiteral("%d"), QString::number(count)),
                    mtInformation, mbOKOnly, mbOK);
            },
            this);
        // Outside the guarded part, so the commands are enabled again after a failure too.
        // FCompletion has been cleared above and no longer holds them back.
        UpdateActions();
    });
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lcMain->setEnabled(false);
    ribbon->setEnabled(false);
    worker->start();
}

// Adds a track for the audio files found under the paths, which come from a drop or from the
// folder import. The release is marked as edited by a posted event, and only if at least one track
// was added.
void TZRVReleaseEditForm::AddTracksFromFiles(const QString &paths)
{
    const TZRV_MP3_TrackList records = ReadDroppedAudioFiles(paths);
    if (records.empty())
        return;
    const int added = AddTracksFromRecords(*FDM->qTracksDetail, records);
    tvTracks->controller()->expandAll();
    if (added > 0)
        QCoreApplication::postEvent(this, new QEvent(WM_USER_RELEASE_EDITED));
}

void TZRVReleaseEditForm::AddOtherPicturesFromFiles(const QString &paths)
{
    const QStringList files = DroppedPictureFiles(paths);
    if (files.isEmpty())
        return;
    PostNewRelease();
    // The leading colons call the free function of the same name, which stores the pictures;
    // without them the method would be looked up instead.
    if (::AddOtherPicturesFromFiles(*FDM->qOtherPictures, files) > 0)
        QCoreApplication::postEvent(this, new QEvent(WM_USER_RELEASE_EDITED));
}

void TZRVReleaseEditForm::SetCoverFromFile(const QString &field, const QString &file)
{
    // A dropped file keeps its bytes, as a picture loaded from its menu does.
    RunGuarded(
        QStringLiteral("DropPicture"),
        [this, field, file] { SetCover(field, ReadPictureFile(file)); }, this);
}

// The one way in which a cover changes here, whether chosen from the picture's menu or dropped as
// a file. The load shows the new bytes in each control bound to the field.
void TZRVReleaseEditForm::SetCover(const QString &field, const QVariant &bytes)
{
    FBinder->write(field, bytes);
    FBinder->load();
    UpdateActions();
}

QList<int> TZRVReleaseEditForm::SelectedTrackRows() const
{
    QList<int> rows(tvTracks->controller()->selectedRecords().begin(),
                    tvTracks->controller()->selectedRecords().end());
    // The selection comes in no order to rely on, so it is sorted by place on screen: if record 5
    // stands at position 1 and record 2 at position 0, the result is 2, 5. Copying and the
    // playlist follow this order.
    std::sort(rows.begin(), rows.end(), [this](int a, int b) {
        return tvTracks->controller()->positionOfRecord(a) <
               tvTracks->controller()->positionOfRecord(b);
    });
    return rows;
}

// Gives one list of cells for each selected track, with the visible columns only. The cells hold
// the displayed text, so a length is copied as 3:36 and not as a fraction of a day.
QList<QStringList> TZRVReleaseEditForm::SelectedTrackRowTexts() const
{
    GridController *c = tvTracks->controller();
    const QList<int> items = c->visibleItems();
    QList<QStringList> rows;
    for (int record : SelectedTrackRows()) {
        QStringList cells;
        for (int item : items)
            cells << c->displayText(record, item);
        rows << cells;
    }
    return rows;
}

// Lets the track editor move through the tracks in the order of the grid. The editor comes from
// outside this window, so its callbacks are set before each exec instead of once.
void TZRVReleaseEditForm::HandTrackEditorNavigation()
{
    GridController *c = tvTracks->controller();
    FTrackEditor->OnAllowGoNext = [c](QObject *, bool &allow) { allow = !c->isFocusedLast(); };
    FTrackEditor->OnAllowGoPrior = [c](QObject *, bool &allow) { allow = !c->isFocusedFirst(); };
    FTrackEditor->OnGoNext = [c](QObject *) { c->focusNext(); };
    FTrackEditor->OnGoPrior = [c](QObject *) { c->focusPrior(); };
}

void TZRVReleaseEditForm::AddTrack()
{
    if (!FTrackEditor)
        return;
    // The place is worked out from the current track first, before storing the release or
    // preparing the new track can move the dataset's cursor.
    const TNewTrackPlace place = NextTrackPlace(*FDM->qTracksDetail, FDM->qTracksDetail->row());
    PostNewRelease();
    FTrackEditor->SetDataSource(FDM->qTracksDetail);
    HandTrackEditorNavigation();
    FTrackEditor->PrepareNewTrack(FDM->qReleaseInfo->value(QStringLiteral("Genre")).toString(),
                                  FDM->qReleaseInfo->value(QStringLiteral("Artist")).toString(),
                                  place.DiscNo, place.TrackNo);
    if (FTrackEditor->exec() == QDialog::Accepted)
        FSession.MarkEdited();
    // Done after a cancelled dialog too, since the editor works directly on the tracks dataset and
    // can move through it.
    tvTracks->controller()->refresh();
    tvTracks->controller()->expandAll();
}

void TZRVReleaseEditForm::EditTrack()
{
    if (!FTrackEditor)
        return;
    FTrackEditor->SetDataSource(FDM->qTracksDetail);
    HandTrackEditorNavigation();
    if (FTrackEditor->exec() == QDialog::Accepted)
        FSession.MarkEdited();
    tvTracks->controller()->refresh();
    tvTracks->controller()->expandAll();
}

void TZRVReleaseEditForm::RemoveTracks()
{
    if (!ConfirmRemoval())
        return;
    FSession.MarkEdited();
    // The keys are collected before anything is deleted, because each deletion shifts the rows
    // behind it: once row 1 is gone, the former row 2 is row 1. A key that can no longer be
    // located is skipped.
    QList<QVariant> ids;
    Dataset *tracks = FDM->qTracksDetail;
    QList<int> rows = SelectedTrackRows();
    if (rows.isEmpty() && tracks->row() >= 0)
        rows << tracks->row();
    const int id = tracks->fieldIndex(QStringLiteral("ID"));
    for (int row : rows)
        ids << tracks->valueAt(row, id);
    for (const QVariant &key : ids)
        if (tracks->locate(QStringLiteral("ID"), key))
            tracks->deleteRecord();
}

// Moves the current track one way or the other. UpdateActions asks CanMoveTrack beforehand and
// disables the command where no move is possible.
void TZRVReleaseEditForm::MoveTrack(bool down)
{
    FSession.MarkEdited();
    ::MoveTrack(*FDM->qTracksDetail, down);
    tvTracks->controller()->expandAll();
}

void TZRVReleaseEditForm::CopySelectedCell()
{
    GridController *c = tvTracks->controller();
    const QModelIndex index = tvTracks->tableView()->currentIndex();
    const int record = c->focusedRecord();
    if (record < 0 || !index.isValid())
        return;
    // The table's column counts visible columns only, so it is an index into this list and not
    // into all columns. In the initial layout column 2 is TrackTitle. The record comes from the
    // controller, because group rows make table rows and records differ.
    const QList<int> items = c->visibleItems();
    if (index.column() < 0 || index.column() >= items.size())
        return;
    QApplication::clipboard()->setText(c->displayText(record, items.at(index.column())));
}

void TZRVReleaseEditForm::CopySelectedRows()
{
    QApplication::clipboard()->setText(RowsToClipboardText(SelectedTrackRowTexts()));
}

// The release is stored first, then the session adds the credit and returns its key, by which
// EditCredit finds the new row in the grid.
void TZRVReleaseEditForm::AddMusician()
{
    PostNewRelease();
    const QVariant key = FSession.AddCredit();
    EditCredit(*grdCredits, *FDM->qMusiciansPerRelease, key);
}

void TZRVReleaseEditForm::RemoveMusicians()
{
    if (!ConfirmRemoval())
        return;
    FSession.MarkEdited();
    Dataset *credits = FDM->qMusiciansPerRelease;
    // A credit still being typed is dropped first, so that the deletion doesn't begin in the
    // middle of an edit.
    if (credits->isEditing())
        credits->cancel();
    DeleteSelectedRows(*grdCredits, *credits);
}

void TZRVReleaseEditForm::AddPicture()
{
    // The release is stored before the file dialog opens, so this happens even if the dialog is
    // then cancelled.
    PostNewRelease();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), QString(),
        QStringLiteral("Pictures (*.jpg *.jpeg *.jpe *.png *.gif *.bmp)"));
    if (files.isEmpty())
        return;
    ::AddOtherPicturesFromFiles(*FDM->qOtherPictures, files);
    FSession.MarkEdited();
}

void TZRVReleaseEditForm::RemovePictures()
{
    if (!ConfirmRemoval())
        return;
    FSession.MarkEdited();
    Dataset *pictures = FDM->qOtherPictures;
    // The row numbers are copied out before the first deletion, because each removal makes
    // FillOtherPictures build the list again and destroys the selected items.
    QList<int> rows;
    for (QListWidgetItem *item : vgOtherPictures->selectedItems())
        rows << item->data(Qt::UserRole).toInt();
    // Highest row first, so that the rows still to be deleted keep their numbers. With rows 1 and
    // 3, deleting 1 first would move 3 to 2.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (int row : rows) {
        pictures->setRow(row);
        pictures->deleteRecord();
    }
}

void TZRVReleaseEditForm::RemoveAllPictures()
{
    if (!ConfirmRemoval())
        return;
    Dataset *pictures = FDM->qOtherPictures;
    pictures->disableControls();
    // Controls are enabled again even if a deletion throws. Until then the list isn't meant to
    // follow each single deletion.
    const auto enable = qScopeGuard([pictures] { pictures->enableControls(); });
    if (pictures->isEditing())
        pictures->cancel();
    // Deletes the first row until none is left, so no row numbers have to be kept. The release is
    // marked as edited inside the loop and therefore stays unmarked when there were no pictures.
    while (pictures->recordCount() > 0) {
        pictures->first();
        pictures->deleteRecord();
        FSession.MarkEdited();
    }
}

// The release is stored first so that the loan can refer to its ID. The load and UpdateActions
// after the signal show what the lending has changed and disable the command if the release is now
// lent.
void TZRVReleaseEditForm::LoanTo()
{
    PostNewRelease();
    emit lendReleaseRequested(FDM->qReleaseInfo->value(QStringLiteral("ID")).toLongLong(),
                              FSession.ReleaseTitle());
    FBinder->load();
    UpdateActions();
}

QList<qint64> TZRVReleaseEditForm::TrackIdsOfRows(const QList<int> &rows) const
{
    // The playlist reads the tracks from the catalogue: a track being typed is stored first.
    Dataset *tracks = FDM->qTracksDetail;
    TDataModuleMain::PostIfApplicable(tracks);
    const int id = tracks->fieldIndex(QStringLiteral("ID"));
    QList<qint64> ids;
    for (const int row : rows) {
        // Rows outside the dataset are skipped, for instance when posting the current track has
        // changed the number of rows. The ids keep the order of the rows passed in.
        if (id >= 0 && row >= 0 && row < tracks->recordCount())
            ids << tracks->valueAt(row, id).toLongLong();
    }
    return ids;
}

// Uses the current row of the main list, not the release being edited. With no ID there, nothing
// is announced.
void TZRVReleaseEditForm::EmitShownRelease()
{
    const QVariant id = FDM->qReleasesMain->value(QStringLiteral("ID"));
    if (!id.isNull())
        emit focusReleaseRequested(id.toLongLong());
}
