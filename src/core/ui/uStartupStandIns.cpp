#include "core/ui/uStartupStandIns.h"

#include "core/uDefaults.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uObjs.h"
#include "core/ui/frmSplash.h"
#include "database/dmMain.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "online/uHTTPDownloader.h"
#include "online/uInfoGrabber.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>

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

// Stand-in for the main window: shows the product's name, frees the splash after its first
// show and keeps its place in the option values.
class TMainFormStandIn : public QMainWindow
{
public:
    static constexpr QEvent::Type AfterShowEvent = QEvent::Type(QEvent::User + 1);

    TMainFormStandIn()
    {
        setObjectName(QStringLiteral("ZRVMainForm"));
        SetSplashStatus(GetLangString(QStringLiteral("cSSplashLoadingSettings")));
        setWindowTitle(OEMInfo.ProductName);
        auto *label = new QLabel(OEMInfo.ProductName, this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        setGeometry(MainFormLeft, MainFormTop, MainFormWidth, MainFormHeight);
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == AfterShowEvent) {
            delete SplashForm.data();
            return true;
        }
        if (event->type() == QEvent::Show && !FShown) {
            FShown = true;
            QCoreApplication::postEvent(this, new QEvent(AfterShowEvent));
        }
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible() &&
            !isMaximized()) {
            MainFormLeft = x();
            MainFormTop = y();
            MainFormWidth = width();
            MainFormHeight = height();
        }
        return QMainWindow::event(event);
    }

private:
    bool FShown = false;
};

} // namespace

std::vector<TStartupUnit> ProgramStartupUnits(const TStartupConfig &config)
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
        {QStringLiteral("styles"), [] { CreateStylesModule(); }, [] { FreeStylesModule(); }},
        {QStringLiteral("release model"), [] { EmptyRelease(); }, [] {}},
        // The catalogue is parsed later, by the main window.
        {QStringLiteral("services catalogue"),
         [] {
             InstallHTTPDownloader();
             InfoGrabber();
         },
         [] {}},
        // Stand-in: the importer list.
        {QStringLiteral("importer list"), [] {}, [] {}},
    };
}

std::vector<TStartupObject> ProgramStartupObjects()
{
    return {
        {QStringLiteral("DataModuleImages"),
         []() -> std::unique_ptr<QObject> { return std::make_unique<TDataModuleImages>(); }},
        {QStringLiteral("DataModuleMain"),
         []() -> std::unique_ptr<QObject> {
             SetSplashStatus(GetLangString(QStringLiteral("cSSplashLoadingData")));
             auto module = std::make_unique<TDataModuleMain>();
             module->OnSplashText = [](const QString &key) { SetSplashStatus(GetLangString(key)); };
             DataModuleMain = module.get();
             return module;
         }},
        {QStringLiteral("ZRVMainForm"),
         []() -> std::unique_ptr<QObject> { return std::make_unique<TMainFormStandIn>(); }},
        {QStringLiteral("ZRVReleaseEditForm"),
         [] { return standIn("ZRVReleaseEditForm", "cSSplashPreparingAlbumEditor"); }},
        {QStringLiteral("ZRVEditTrackForm"),
         [] { return standIn("ZRVEditTrackForm", "cSSplashPreparingTrackEditor"); }},
        {QStringLiteral("AddMusicForm"), [] { return standIn("AddMusicForm"); }},
        {QStringLiteral("OptionsForm"),
         [] { return standIn("OptionsForm", "cSSplashPreparingOptions"); }},
    };
}
