#include "app/uProgramObjects.h"

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uObjs.h"
#include "core/ui/frmSplash.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmAddLoan.h"
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/frmFriends.h"
#include "editors/frmLoanManager.h"
#include "editors/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainPlayer.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "online/ui/frmAddMusic.h"
#include "platform/dataset/Dataset.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uMediaPlayer.h"
#include "player/uPlaylistAppend.h"

namespace {

// What the release editor asks of other windows: the main window focuses the release it
// shows and takes tracks into its playlist; the lend dialog and the loan manager open
// over the editor.
void ConnectReleaseEditor(TZRVReleaseEditForm *editor, TZRVAppContext &context)
{
    TDataModuleMain *dm = context.DataModuleMain;
    auto *main = qobject_cast<TZRVMainForm *>(context.MainForm);
    if (main) {
        QObject::connect(editor, &TZRVReleaseEditForm::focusReleaseRequested, main,
                         [main](qint64 id) {
                             GridView *view = main->ActiveView();
                             GridController *c = view ? view->controller() : nullptr;
                             const int record = c ? c->recordByKey(id) : -1;
                             if (record < 0)
                                 return;
                             c->setFocusedRecord(record);
                             c->setSelectedRecords({record});
                         });
        QObject::connect(editor, &TZRVReleaseEditForm::addTracksToPlaylistRequested, main,
                         [main, dm](const QList<qint64> &ids) {
                             if (main->MainPlayer() && !ids.isEmpty())
                                 main->MainPlayer()->PlaylistAppendFiles(
                                     PlaylistItemsOfTracks(*dm->ADConnection, ids));
                         });
    }
    QObject::connect(editor, &TZRVReleaseEditForm::lendReleaseRequested, editor,
                     [editor, dm](qint64 id, const QString &text) {
                         TAddLoanForm lend(*dm, editor);
                         lend.AddAlbum(id, text);
                         if (lend.exec() == QDialog::Accepted && dm->qReleaseInfo->isOpen())
                             dm->qReleaseInfo->refresh();
                     });
    QObject::connect(editor, &TZRVReleaseEditForm::loanManagerRequested, editor,
                     [editor, dm] { ShowLoanManager(*dm, editor); });
}

} // namespace

std::vector<TStartupUnit> ProgramStartupUnits(const TStartupConfig &config, TZRVAppContext &context)
{
    // A start-up given its own branding (a test's folder and key) reads that one; the
    // program reads "reg.enc" beside itself with the key it was built with.
    const bool ownBranding = !config.AppFolder.isEmpty() || config.BrandingKey.has_value();
    const QString appFolder =
        config.AppFolder.isEmpty() ? GetAppFolder() : AddPathDelimiter(config.AppFolder);
    const QByteArray key = config.BrandingKey.value_or(BuildBrandingKey());
    return {
        {QStringLiteral("language table"), [] { XMLLanguage().Clear(); },
         [] { XMLLanguage().Clear(); }},
        {QStringLiteral("options"),
         [ownBranding, appFolder, key] {
             if (ownBranding)
                 InitializeOptions(ReadOEMInfo(appFolder + QStringLiteral("reg.enc"), key));
             else
                 InitializeOptions();
         },
         [] { FinalizeOptions(); }},
        // The theme's style and palette go to the application before any window is made:
        // set later, they would restyle and repaint every widget of the main window.
        {QStringLiteral("styles"),
         [] {
             CreateStylesModule();
             ApplyTheme(nullptr, ThemeIndex, ColorSchemeAccentIndex);
         },
         [] { FreeStylesModule(); }},
        {QStringLiteral("release model"), [] { EmptyRelease(); }, [] {}},
        // The catalogue is parsed later, by the main window.
        {QStringLiteral("services catalogue"),
         [&context] {
             InstallHTTPDownloader();
             context.DownloaderFactory = GetDownloaderClass();
             InfoGrabber();
         },
         [] {}},
    };
}

std::vector<TStartupObject> ProgramStartupObjects()
{
    using Made = std::unique_ptr<QObject>;
    return {
        {QStringLiteral("DataModuleImages"),
         [](TZRVAppContext &context) -> Made {
             auto module = std::make_unique<TDataModuleImages>();
             context.DataModuleImages = module.get();
             return module;
         }},
        {QStringLiteral("DataModuleMain"),
         [](TZRVAppContext &context) -> Made {
             SetSplashStatus(GetLangString(QStringLiteral("cSSplashLoadingData")));
             auto module = std::make_unique<TDataModuleMain>();
             QObject::connect(module.get(), &TDataModuleMain::splashText,
                              [](const QString &key) { SetSplashStatus(GetLangString(key)); });
             // A read accessor for code outside the windows; only the start-up sets it.
             DataModuleMain = module.get();
             context.DataModuleMain = module.get();
             return module;
         }},
        {QStringLiteral("ZRVMainForm"),
         [](TZRVAppContext &context) -> Made {
             auto player = std::make_unique<TZRVMediaPlayer>();
             context.Player = player.get();
             auto form = std::make_unique<TZRVMainForm>(context, std::move(player));
             // The friends list's "..." button in any window opens the friends window.
             TDataModuleMain *dm = context.DataModuleMain;
             QObject::connect(
                 context.DataModuleImages, &TDataModuleImages::editFriendsRequested, form.get(),
                 [images = context.DataModuleImages, dm, main = form.get()] {
                     ShowFriendsList(*dm, images->DialogOwner ? images->DialogOwner.data() : main);
                 });
             return form;
         }},
        // The editors and the options window are made when first used: the first window
        // does not need them.
        {QStringLiteral("ZRVReleaseEditForm"),
         [](TZRVAppContext &context) -> Made {
             SetSplashStatus(GetLangString(QStringLiteral("cSSplashPreparingAlbumEditor")));
             // The track editor it opens; when it is made later, it is handed over then.
             auto *tracks = qobject_cast<TZRVEditTrackForm *>(
                 context.OnFirstUse(context.EditTrackForm, QStringLiteral("ZRVEditTrackForm")));
             auto form = std::make_unique<TZRVReleaseEditForm>(context.DataModuleMain,
                                                               context.DataModuleImages, tracks);
             form->setObjectName(QStringLiteral("ZRVReleaseEditForm"));
             ConnectReleaseEditor(form.get(), context);
             ZRVReleaseEditForm = form.get();
             context.ReleaseEditForm = form.get();
             return form;
         },
         true},
        {QStringLiteral("ZRVEditTrackForm"),
         [](TZRVAppContext &context) -> Made {
             SetSplashStatus(GetLangString(QStringLiteral("cSSplashPreparingTrackEditor")));
             auto form = std::make_unique<TZRVEditTrackForm>(context.DataModuleMain,
                                                             context.DataModuleImages);
             form->setObjectName(QStringLiteral("ZRVEditTrackForm"));
             ZRVEditTrackForm = form.get();
             context.EditTrackForm = form.get();
             if (auto *release = qobject_cast<TZRVReleaseEditForm *>(context.ReleaseEditForm))
                 release->SetTrackEditor(form.get());
             return form;
         },
         true},
        // Made when first used, over the main window; its two option commands open the
        // options window on one page.
        {QStringLiteral("AddMusicForm"),
         [](TZRVAppContext &context) -> Made {
             auto form = std::make_unique<TAddMusicForm>(context.MainForm);
             form->setObjectName(QStringLiteral("AddMusicForm"));
             context.AddMusicForm = form.get();
             const auto showOptions = [&context, owner = form.get()](TOptionsForm::TTab tab) {
                 auto *options = qobject_cast<TOptionsForm *>(
                     context.OnFirstUse(context.OptionsForm, QStringLiteral("OptionsForm")));
                 if (!options)
                     return;
                 options->ShowForTab(tab);
                 options->exec();
             };
             QObject::connect(form.get(), &TAddMusicForm::configureServicesRequested, form.get(),
                              [showOptions] { showOptions(TOptionsForm::tsServicesConf); });
             QObject::connect(form.get(), &TAddMusicForm::proxySettingsRequested, form.get(),
                              [showOptions] { showOptions(TOptionsForm::tsConnection); });
             // The main window's player bar joins this ribbon's tab area.
             if (auto *main = qobject_cast<TZRVMainForm *>(context.MainForm))
                 for (const char *name : {"actPlayerPrev", "actPlayerPlay", "actPlayerPause",
                                          "actPlayerStop", "actPlayerNext"})
                     if (QAction *action = main->Action(QLatin1String(name)))
                         form->RibbonControl->addTabAreaAction(action);
             return form;
         },
         true},
        // The one options window, kept for the whole run and shown again on each command.
        {QStringLiteral("OptionsForm"),
         [](TZRVAppContext &context) -> Made {
             SetSplashStatus(GetLangString(QStringLiteral("cSSplashPreparingOptions")));
             auto form = std::make_unique<TOptionsForm>(nullptr, context.MainForm, context.Options);
             OptionsForm = form.get();
             context.OptionsForm = form.get();
             return form;
         },
         true},
    };
}
