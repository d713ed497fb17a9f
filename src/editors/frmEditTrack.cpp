/*
 * Lets the user edit one track through widgets bound by field name to a dataset that the caller
 * supplies. SetDataSource hands that dataset to both the session and the binder, and StartShowing
 * then begins the session and loads the editors, so the dataset has to be set before the window is
 * shown. Edits go through the binder into the dataset, while FSession does the moving between
 * tracks, the new tracks and the credits. Moving away from a track first goes through AskPending,
 * which settles unsaved changes. Captions are set while the window is built and again in
 * InitLanguage, so a new row or tab with a fixed caption needs its text in both places.
 */
#include "editors/frmEditTrack.h"

#include "core/uDefaults.h"
#include "core/uDialogTypes.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/ui/frmCustomizeFieldVisibility.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uHelpLauncher.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/uEditorWidgets.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FieldBinder.h"
#include "platform/ui/forms/FormLayout.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

TZRVEditTrackForm *ZRVEditTrackForm = nullptr;

namespace {

// The text is looked up at each call and not kept, which is what lets InitLanguage caption the
// built window again in the current language.
QString S(const char *key)
{
    return GetLangString(QLatin1String(key));
}

// Zero stands for "no number" here: it is the minimum of the range, and a spin box shows its
// special text at the minimum, so the box looks blank. The text is one space because Qt takes an
// empty special text as none and would show 0.
QSpinBox *positiveSpin()
{
    auto *spin = new QSpinBox;
    spin->setRange(0, 9999);
    spin->setSpecialValueText(QStringLiteral(" "));
    return spin;
}

// The track length as minutes and seconds over a fraction of a day.
QTimeEdit *lengthEdit(FieldBinder *binder, const QString &field)
{
    // Works in whole seconds between the two units. A stored 0.0025 times 86400 gives 216 seconds,
    // shown as 0:03:36; entering 0:03:36 writes 216 / 86400 = 0.0025 back.
    auto *edit = new QTimeEdit;
    edit->setDisplayFormat(QStringLiteral("H:mm:ss"));
    edit->setProperty("zrvEditor", true);
    binder->bindCustom(edit, field, [edit](const QVariant &v) {
        // Null shows as 0:00:00. Rounding rather than truncating matters, because a fraction of a
        // day is seldom exact in binary: 215.9999 must become 216, not 215.
        const int secs = v.isNull() ? 0 : int(std::lround(v.toDouble() * 86400.0));
        const QTime t = QTime(0, 0).addSecs(secs);
        if (edit->time() != t)
            edit->setTime(t);
    });
    // The binder is the context object of the connection, so the write can't run after the binder
    // is gone.
    QObject::connect(edit, &QTimeEdit::timeChanged, binder, [binder, field](const QTime &t) {
        binder->write(field, QTime(0, 0).secsTo(t) / 86400.0);
    });
    return edit;
}

} // namespace

// The base class is handed FSession before that member is constructed, since bases come first. The
// base constructor may therefore keep hold of it but must not use it. The session is built from
// *dm, so dm must not be null.
TZRVEditTrackForm::TZRVEditTrackForm(TDataModuleMain *dm, TDataModuleImages *images,
                                     QWidget *parent)
    : TEditorDialog(FSession, QStringLiteral("ShowTrackEditor"), QStringLiteral("actSave"),
                    QStringLiteral("CloseTrackEditor"), parent),
      FDM(dm), FImages(images), FSession(*dm)
{
    setObjectName(QStringLiteral("ZRVEditTrackForm"));
    // Has to come before the updater and the icons: UpdateActions uses the actions and the credits
    // grid without checking them for null.
    BuildWindow();
    new ActionUpdater([this] { UpdateActions(); }, this);
    ActionIcons::assignIcons(this);
}

// The global is cleared only if it points at this window, so destroying a second editor leaves the
// start-up's instance reachable.
TZRVEditTrackForm::~TZRVEditTrackForm()
{
    if (ZRVEditTrackForm == this)
        ZRVEditTrackForm = nullptr;
}

void TZRVEditTrackForm::BuildWindow()
{
    resize(760, 620);
    // A null key makes an action without a caption from the language texts. Of the three made that
    // way, actCancel gets its text in UpdateActions, actHelp just below, and actCancelQuiet stays
    // without one because no button or ribbon group here shows it.
    const auto act = [this](const char *name, const char *key, const QKeySequence &keys = {}) {
        return MakeAction(name, key, keys);
    };
    actSave = act("actSave", "cSactSaveAndClose", QKeySequence(QStringLiteral("Ctrl+S")));
    actCancel = act("actCancel", nullptr);
    actCancelQuiet = act("actCancelQuiet", nullptr);
    actNew = act("actNew", "cSactNew", QKeySequence(QStringLiteral("Ctrl+N")));
    actDelete = act("actDelete", "cSactDel", QKeySequence(QStringLiteral("Ctrl+D")));
    actNextTrack = act("actNextTrack", "cSactNext", QKeySequence(QStringLiteral("Ctrl+Alt+Right")));
    actPrevTrack = act("actPrevTrack", "cSactPrev", QKeySequence(QStringLiteral("Ctrl+Alt+Left")));
    actAddMusician = act("actAddMusician", "cSAdd");
    actRemoveMusicians = act("actRemoveMusicians", "cSRemove");
    actLoadLyrics = act("actLoadLyrics", "cSLoadFromFile");
    actSaveLyrics = act("actSaveLyrics", "cSSaveToFile");
    actClearLyrics = act("actClearLyrics", "cSClear");
    actLoadComments = act("actLoadComments", "cSLoadFromFile");
    actSaveComments = act("actSaveComments", "cSSaveToFile");
    actClearComments = act("actClearComments", "cSClear");
    actCustomizeFieldsVisibility =
        act("actCustomizeFieldsVisibility", "cSCustomizeFieldsVisibility");
    actHelp = act("actHelp", nullptr, QKeySequence(Qt::Key_F1));
    actHelp->setText(QStringLiteral("Help"));

    // The ribbon takes the action pointers as they are now, so every action it shows must have
    // been made above.
    BuildRibbon();
    BuildFrame(FImages, QStringLiteral("TrackTitle"), [this] { UpdateTitle(); });
    FormLayoutGroup *root = lcMain->root();
    const auto field = [this](FormLayoutGroup *group, const QString &name, QWidget *editor) {
        return Field(group, name, editor);
    };
    const auto list = [this](TEditRepositoryListItem *item) { return ListEditor(item); };

    FormLayoutGroup *top = root->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    field(top, QStringLiteral("DiscNo"), positiveSpin());
    field(top, QStringLiteral("TrackNo"), positiveSpin());
    FormLayoutGroup *top2 = root->addAutoGroup(FormLayoutGroup::Kind::Vertical);
    field(top2, QStringLiteral("Artist"), new QLineEdit);
    field(top2, QStringLiteral("TrackTitle"), new QLineEdit);

    lgTabs = root->addGroup(QStringLiteral("lgTabs"), QString(), FormLayoutGroup::Kind::Tabbed);
    lgTabs->setObjectName(QStringLiteral("lgTabs"));

    FormLayoutGroup *general = lgTabs->addGroup(QStringLiteral("tabGeneral"), S("cSTabGeneral"));
    FormLayoutGroup *gbGeneral = general->addGroup(QStringLiteral("gbGeneral"), S("cSTabGeneral"));
    // lengthEdit has already bound this editor with its own conversion between days and time, so
    // it is marked as custom bound before Field receives it.
    auto *length = lengthEdit(FBinder, QStringLiteral("TrackLength"));
    length->setProperty("zrvCustomBound", true);
    field(gbGeneral, QStringLiteral("TrackLength"), length);
    field(gbGeneral, QStringLiteral("Side"), new QLineEdit);
    field(gbGeneral, QStringLiteral("Genre"), list(FImages ? FImages->repGenres : nullptr));
    field(gbGeneral, QStringLiteral("BPM"), positiveSpin());
    field(gbGeneral, QStringLiteral("Rating_Calc"), new RatingEdit);
    FormLayoutGroup *gbAdditional =
        general->addGroup(QStringLiteral("gbAdditional"), S("cSTabAdditional"));
    field(gbAdditional, QStringLiteral("DateAdded"), new DateTimeEditor);
    field(gbAdditional, QStringLiteral("LastModified"), new QLabel);
    auto *file = new ButtonEdit;
    // The order of the two buttons is their meaning: the handler below takes index 0 as opening
    // the file and any other index as choosing one.
    file->addButton(QIcon::fromTheme(QStringLiteral("document-open")), QString());
    file->addButton(QIcon::fromTheme(QStringLiteral("folder-open")), QString());
    connect(file, &ButtonEdit::buttonClicked, this, [this, file](int index) {
        RunGuarded(
            QStringLiteral("FilePath"),
            [this, file, index] {
                // Opens the path that stands in the edit, which is read at the click and not from
                // the dataset.
                if (index == 0)
                    ShellOpen(file->text());
                else
                    ChooseFile();
            },
            this);
    });
    field(gbAdditional, QStringLiteral("FilePath"), file);
    field(gbAdditional, QStringLiteral("Bitrate"), positiveSpin());
    FormLayoutGroup *flags = gbAdditional->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    // Each pair is a field name and its caption key. InitLanguage repeats the list to caption the
    // rows, finding each by "li" plus the field name, so a flag added here belongs there too.
    for (const auto &[name, key] : {std::pair{"IsBlank", "cSTracksFieldIsBlank"},
                                    {"IsLive", "cSReleasesFieldIsLive"},
                                    {"IsCover", "cSTracksFieldIsCover"},
                                    {"IsHidden", "cSTracksFieldIsHidden"},
                                    {"IsInstrumental", "cSTracksFieldIsInstrumental"},
                                    {"IsRemix", "cSTracksFieldIsRemix"}}) {
        // The row's caption names the flag; the box itself carries no text.
        auto *check = new QCheckBox;
        check->setObjectName(QLatin1String(key));
        field(flags, QLatin1String(name), check);
    }
    general->addStretch();

    FormLayoutGroup *classic =
        lgTabs->addGroup(QStringLiteral("tabClassic"), S("cSgbClassicMusic"));
    for (const char *name : {"Composer", "Composition", "Conductor", "Orchestra", "Chorus"})
        field(classic, QLatin1String(name), new QLineEdit);
    classic->addStretch();

    // Builds a tab with a row of load, save and clear buttons above one memo. The lambda captures
    // by reference, which holds because it is called only within this method.
    const auto memoTab = [&](const char *tabName, const char *key, const char *fieldName,
                             QAction *load, QAction *save, QAction *clear) {
        FormLayoutGroup *tab = lgTabs->addGroup(QLatin1String(tabName), S(key));
        auto *buttons = tab->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
        for (QAction *a : {load, save, clear})
            buttons->addItem(QString(), QString(), ActionButton(a));
        auto *memo = new QPlainTextEdit;
        field(tab, QLatin1String(fieldName), memo);
    };
    memoTab("tabLyrics", "cSTabLyrics", "Lyrics", actLoadLyrics, actSaveLyrics, actClearLyrics);
    memoTab("tabComments", "cSTabComments", "Comments", actLoadComments, actSaveComments,
            actClearComments);

    FormLayoutGroup *credits = lgTabs->addGroup(QStringLiteral("tabCredits"), S("cSTabCredits"));
    grdCredits = MakeCreditsGrid(FDM ? FDM->qMusiciansPerTrack : nullptr, FCreditsModel);
    auto *creditButtons = credits->addAutoGroup(FormLayoutGroup::Kind::Horizontal);
    for (QAction *a : {actAddMusician, actRemoveMusicians})
        creditButtons->addItem(QString(), QString(), ActionButton(a));
    // A tab of one grid or memo shows it across its width: no caption beside it.
    credits->addItem(QStringLiteral("liCredits"), QString(), grdCredits);

    FormLayoutGroup *custom =
        lgTabs->addGroup(QStringLiteral("tabCustomFields"), S("cStsCustomFields"));
    AddCustomFieldRows(custom);

    Guard(actSave, [this] { SaveAndClose(); });
    Guard(actCancel, [this] { CancelCommand(); });
    Guard(actCancelQuiet, [this] { Discard(); });
    // New, Next and Prior first settle the unsaved changes as the user answers.
    using Move = void (TTrackEditSession::*)(TTrackEditSession::Pending);
    // The three commands differ only in the session method they call, so a table of member
    // pointers gives them one shared handler.
    const std::pair<QAction *, Move> moves[] = {{actNew, &TTrackEditSession::New},
                                                {actNextTrack, &TTrackEditSession::Next},
                                                {actPrevTrack, &TTrackEditSession::Prior}};
    for (const auto &[action, move] : moves) {
        // The member pointer is captured by value because the handler outlives both the loop and
        // the table.
        Guard(action, [this, move] {
            TTrackEditSession::Pending pending;
            // Cancel ends the command before the session is touched, so the current track and its
            // unsaved changes stay as they are.
            if (!AskPending(pending))
                return;
            (FSession.*move)(pending);
            // The session may now stand on another track, so the title is read from it anew.
            UpdateTitle();
        });
    }
    Guard(actDelete, [this] { DeleteCommand(); });
    Guard(actAddMusician, [this] { AddMusician(); });
    Guard(actRemoveMusicians, [this] { RemoveMusicians(); });
    Guard(actLoadLyrics, [this] { LoadMemo(QStringLiteral("Lyrics")); });
    Guard(actSaveLyrics, [this] { SaveMemo(QStringLiteral("Lyrics")); });
    Guard(actClearLyrics, [this] { ClearMemo(QStringLiteral("Lyrics")); });
    Guard(actLoadComments, [this] { LoadMemo(QStringLiteral("Comments")); });
    Guard(actSaveComments, [this] { SaveMemo(QStringLiteral("Comments")); });
    Guard(actClearComments, [this] { ClearMemo(QStringLiteral("Comments")); });
    Guard(actCustomizeFieldsVisibility,
          [this] { TCustomizeFieldVisibilityForm::ShowForLayoutControl(this, lgTabs, lcMain); });
    Guard(actHelp,
          [this] { ShowHelpTopic(this, GetHelpFileName(), QStringLiteral("getting-started")); });
}

// The object names given to the bars are more than labels: InitLanguage tells the two bars apart
// by "barActions". The caption of the tab is refreshed there as the first tab, so a tab put before
// it would take its text.
void TZRVEditTrackForm::BuildRibbon()
{
    ribbon = new Ribbon(this);
    ribbon->setHelpButtonVisible(true);
    RibbonTab *tab = ribbon->addTab(QStringLiteral("rtTrack"), S("cSTrack"));
    RibbonBar *actions = ribbon->addBar(QStringLiteral("barActions"), S("cSBarActions"));
    RibbonGroup *g = tab->addGroup(actions);
    for (QAction *a : {actSave, actCancel, actNew, actDelete, actCustomizeFieldsVisibility})
        g->addLargeButton(a);
    RibbonBar *nav = ribbon->addBar(QStringLiteral("barNextPrev"), S("cSBarNextPrev"));
    RibbonGroup *n = tab->addGroup(nav);
    n->addLargeButton(actPrevTrack);
    n->addLargeButton(actNextTrack);
    FDocumentName = new QLabel(ribbon);
    FDocumentName->setObjectName(QStringLiteral("lblDocumentName"));
    ribbon->addTabAreaWidget(FDocumentName);
}

// Session and binder must share one dataset, or moving and saving would act on other rows than the
// editors show. The title comes last because it is read from the session.
void TZRVEditTrackForm::SetDataSource(Dataset *tracks)
{
    FSession.SetDataSet(tracks);
    FBinder->setDataset(tracks);
    UpdateTitle();
}

void TZRVEditTrackForm::PrepareNewTrack(const QString &genre, const QString &artist, int discNo,
                                        int trackNo)
{
    FSession.PrepareNewTrack(genre, artist, discNo, trackNo);
}

// The label is made in BuildRibbon; the check lets a call that comes before that pass without
// effect.
void TZRVEditTrackForm::UpdateTitle()
{
    if (FDocumentName)
        FDocumentName->setText(FSession.TrackTitle());
}

void TZRVEditTrackForm::RefreshTrackCredits()
{
    FSession.RefreshTrackCredits();
}

// Custom field rows are shown first and the user's choice of visible fields is applied after them,
// so that choice has the last word. The key must stay the same as in SaveSettings, or stored
// choices are no longer found.
void TZRVEditTrackForm::LoadSettings()
{
    ShowCustomFieldRows(TracksCustomFields, QStringLiteral("tabCustomFields"));
    TCustomizeFieldVisibilityForm::LoadFieldsVisibility(
        lgTabs, lcMain,
        SettingsKey + QStringLiteral("\\Layout\\ZRVEditTrackForm.FieldsVisibility"));
}

void TZRVEditTrackForm::SaveSettings()
{
    // Without the program's settings key (a window made alone) there is nowhere to store.
    if (SettingsKey.isEmpty())
        return;
    TCustomizeFieldVisibilityForm::SaveFieldsVisibility(
        lgTabs, lcMain,
        SettingsKey + QStringLiteral("\\Layout\\ZRVEditTrackForm.FieldsVisibility"));
}

// Captions go from general to particular: the dataset's field captions are applied first, then the
// memos, the artist and the flags replace theirs. Turned round, the field captions would overwrite
// these texts.
void TZRVEditTrackForm::InitLanguage()
{
    setWindowTitle(S("cSEdit"));
    if (Dataset *ds = FSession.DataSet())
        TdxLayoutControlHelper::SetCaptionsFromFields(*lcMain, *ds);
    // The tab already names the memo, so its row carries no caption and the text gets the full
    // width.
    for (const char *memo : {"liLyrics", "liComments"})
        if (FormLayoutElement *e = lcMain->findElement(QLatin1String(memo)))
            e->setCaption(QString());
    // Above the tabs the track's own artist, told apart from the release's.
    if (FormLayoutElement *e = lcMain->findElement(QStringLiteral("liArtist")))
        e->setCaption(S("cSTrackArtist"));
    for (const auto &[name, key] : {std::pair{"IsBlank", "cSTracksFieldIsBlank"},
                                    {"IsLive", "cSReleasesFieldIsLive"},
                                    {"IsCover", "cSTracksFieldIsCover"},
                                    {"IsHidden", "cSTracksFieldIsHidden"},
                                    {"IsInstrumental", "cSTracksFieldIsInstrumental"},
                                    {"IsRemix", "cSTracksFieldIsRemix"}})
        if (FormLayoutElement *e = lcMain->findElement(QStringLiteral("li") + QLatin1String(name)))
            e->setCaption(S(key));
    CaptionActions();
    // These names are the ones BuildWindow gave to its groups. A name that is not found is passed
    // over silently, so a renamed group would simply keep its old caption.
    for (const auto &[name, key] : {std::pair{"tabGeneral", "cSTabGeneral"},
                                    {"gbGeneral", "cSTabGeneral"},
                                    {"gbAdditional", "cSTabAdditional"},
                                    {"tabClassic", "cSgbClassicMusic"},
                                    {"tabLyrics", "cSTabLyrics"},
                                    {"tabComments", "cSTabComments"},
                                    {"tabCredits", "cSTabCredits"},
                                    {"tabCustomFields", "cStsCustomFields"}})
        if (FormLayoutElement *e = lcMain->findElement(QLatin1String(name)))
            e->setCaption(S(key));
    ShowCustomFieldRows(TracksCustomFields, QStringLiteral("tabCustomFields"));
    if (!ribbon->tabs().isEmpty())
        ribbon->tabs().first()->setCaption(S("cSTrack"));
    // Every bar not named "barActions" gets the Next/Previous caption, which is right for two
    // bars; a third one needs a case of its own.
    for (RibbonBar *bar : ribbon->bars())
        bar->caption = bar->objectName() == QLatin1String("barActions") ? S("cSBarActions")
                                                                        : S("cSBarNextPrev");
    // Runs after the bars have their new captions, since the groups take theirs from the ribbon as
    // it stands.
    TdxRibbonHelper::SyncGroupCaptions(*ribbon);
    UpdateActions();
}

// The same action reads Cancel while there are changes to give up and Close when there are none.
// Without an active session nothing counts as modified, so Save is off.
void TZRVEditTrackForm::UpdateActions()
{
    const bool modified = FSession.IsActive() && IsModified();
    actSave->setEnabled(modified);
    actCancel->setText(modified ? S("cSbtnCancel") : S("cSbtnClose"));
    actNextTrack->setEnabled(FSession.AllowGoNext());
    actPrevTrack->setEnabled(FSession.AllowGoPrior());
    actRemoveMusicians->setEnabled(grdCredits->selectionModel() &&
                                   grdCredits->selectionModel()->hasSelection());
}

// The order matters: settings and captions are in place before the session begins, and the editors
// load only after Begin, so they show the track as the session holds it. The title and the actions
// come last because both read the session's state.
void TZRVEditTrackForm::StartShowing()
{
    LoadSettings();
    InitLanguage();
    FSession.Begin();
    ShowFirstPages();
    FBinder->load();
    UpdateTitle();
    UpdateActions();
}

// Returns false only when the user cancels, and pending must then not be used. Without changes
// nobody is asked and the answer is Save. Otherwise Yes gives Save and No gives Drop; the caller
// passes the value on to the session, which acts on it.
bool TZRVEditTrackForm::AskPending(TTrackEditSession::Pending &pending)
{
    pending = TTrackEditSession::Pending::Save;
    if (!IsModified())
        return true;
    const int answer =
        AskEditorQuestion(this, QStringLiteral("cSConfirmSaveChanges"), mbYesNoCancel, mbYes);
    if (answer == mrCancel)
        return false;
    pending = answer == mrYes ? TTrackEditSession::Pending::Save : TTrackEditSession::Pending::Drop;
    return true;
}

// Stores an empty string, not null. Writing goes to the dataset, so the load after it is what
// empties the memo on screen.
void TZRVEditTrackForm::ClearMemo(const QString &field)
{
    FBinder->write(field, QString());
    FBinder->load();
}

// The field name is captured by value, and the write happens only if the helper calls back with a
// text, so the field keeps its content otherwise.
void TZRVEditTrackForm::LoadMemo(const QString &field)
{
    LoadMemoFromFile(this, [this, field](const QString &text) {
        FBinder->write(field, text);
        FBinder->load();
    });
}

// The text comes from the dataset's field, not from the memo widget. With no dataset an empty text
// is handed on.
void TZRVEditTrackForm::SaveMemo(const QString &field)
{
    Dataset *ds = FSession.DataSet();
    SaveMemoToFile(this, ds ? ds->value(field).toString() : QString());
}

// The session adds the credit and returns its key; the editors are reloaded before the grid is
// asked to edit, and the key, not a row number, tells EditCredit which credit is meant.
void TZRVEditTrackForm::AddMusician()
{
    const QVariant key = FSession.AddCredit();
    FBinder->load();
    EditCredit(*grdCredits, *FDM->qMusiciansPerTrack, key);
}

// The rows are deleted straight in the credits dataset, past the session, so the session has to be
// told afterwards through CreditsRemoved.
void TZRVEditTrackForm::RemoveMusicians()
{
    if (!ConfirmRemoval())
        return;
    DeleteSelectedRows(*grdCredits, *FDM->qMusiciansPerTrack);
    FSession.CreditsRemoved();
}

// The dialog starts from the path now in the edit. A cancelled dialog returns an empty name and
// the field is left alone, so this way can't clear a path. The editors are reloaded in both cases.
void TZRVEditTrackForm::ChooseFile()
{
    auto *edit = qobject_cast<ButtonEdit *>(FBinder->editorFor(QStringLiteral("FilePath")));
    const QString name = QFileDialog::getOpenFileName(
        this, QString(), edit ? edit->text() : QString(),
        QStringLiteral("Music files (*.mp3 *.m4a *.flac *.wav *.ogg *.aac *.wma *.ape);;"
                       "All files (*)"));
    if (!name.isEmpty())
        FBinder->write(QStringLiteral("FilePath"), name);
    FBinder->load();
}
