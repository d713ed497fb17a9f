#include "platform/multimedia/MultimediaModule.h"

#include <QFileInfo>
#include <QLibrary>

#include <mutex>

namespace platform {

namespace {

struct ModuleLoad {
    CreateModuleAudioOutputFn audio = nullptr;
    CreateModuleCameraFn camera = nullptr;
    QString error;
};

// The module beside the running program, loaded once from whichever thread asks first
// (the player opens its device on a thread of its own) and never unloaded: objects made
// by it may live until the end.
const ModuleLoad &multimediaModule()
{
    static ModuleLoad load;
    static std::once_flag once;
    std::call_once(once, [] {
        // /proc/self/exe needs no application object, so tools find the module too.
        const QString dir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        QLibrary lib(dir + QStringLiteral("/libzrv_qtmultimedia.so"));
        if (!lib.load()) {
            load.error = lib.errorString();
            return;
        }
        load.audio =
            reinterpret_cast<CreateModuleAudioOutputFn>(lib.resolve(kCreateModuleAudioOutputSymbol));
        load.camera = reinterpret_cast<CreateModuleCameraFn>(lib.resolve(kCreateModuleCameraSymbol));
        if (!load.audio || !load.camera) {
            load.audio = nullptr;
            load.camera = nullptr;
            load.error = QStringLiteral("%1 lacks its functions").arg(lib.fileName());
        }
    });
    return load;
}

template <typename T, typename Fn>
std::unique_ptr<T> make(Fn ModuleLoad::*fn, const char *what, QString *error)
{
    const ModuleLoad &module = multimediaModule();
    std::unique_ptr<T> made;
    if (module.*fn)
        made.reset((module.*fn)(kMultimediaModuleVersion));
    if (!made && error) {
        *error = QStringLiteral("%1 is unavailable: %2")
                     .arg(QLatin1String(what),
                          module.*fn ? QStringLiteral("the multimedia module is of another version")
                                     : module.error);
    }
    return made;
}

} // namespace

std::unique_ptr<AudioOutput> createModuleAudioOutput(QString *error)
{
    return make<AudioOutput>(&ModuleLoad::audio, "the sound device", error);
}

std::unique_ptr<CameraBackend> createModuleCamera(QString *error)
{
    return make<CameraBackend>(&ModuleLoad::camera, "the camera", error);
}

} // namespace platform
