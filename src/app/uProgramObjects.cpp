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
#include "editors/frmEditRelease.h"
#include "editors/frmEditTrack.h"
#include "editors/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"
#include "player/uMediaPlayer.h"

namespace {

// Stand-in for an object whose subsystem is not built yet: a named, empty object that
// shows its splash text like the real one.
std::unique_ptr<QObject> standIn(const char *name, const char *splashKey = nullptr)
{
    if (splashKey)
        SetSplashStatus(GetLangString(QLatin1String(splashKey)));
    auto object = std::make_unique<QObject>();
    object->setObjectName(QLatin1String(name));
    return object;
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
        // The branding and XML units needed COM; nothing to start here.
        {QStringLiteral("branding"), [] {}, [] {}},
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
        // Stand-in: the importer list.
        {QStringLiteral("importer list"), [] {}, [] {}},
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
             // The documented global stays as a read accessor; only the start-up sets it.
             DataModuleMain = module.get();
             context.DataModuleMain = module.get();
             return module;
         }},
        {QStringLiteral("ZRVMainForm"),
         [](TZRVAppContext &context) -> Made {
             auto player = std::make_unique<TZRVMediaPlayer>();
             context.Player = player.get();
             return std::make_unique<TZRVMainForm>(context, std::move(player));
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
        {QStringLiteral("AddMusicForm"),
         [](TZRVAppContext &context) {
             auto form = standIn("AddMusicForm");
             context.AddMusicForm = form.get();
             return form;
         }},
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
