#include "platform/multimedia/MultimediaModule.h"

#include "platform/modules/ProgramModule.h"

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
ModuleLoad multimediaModule()
{
    const ProgramModule &module =
        LoadProgramModule(QStringLiteral("libzrv_qtmultimedia.so"),
                          {kCreateModuleAudioOutputSymbol, kCreateModuleCameraSymbol});
    return {module.function<CreateModuleAudioOutputFn>(0), module.function<CreateModuleCameraFn>(1),
            module.error};
}

template <typename T, typename Fn>
std::unique_ptr<T> make(Fn ModuleLoad::*fn, const char *what, QString *error)
{
    const ModuleLoad module = multimediaModule();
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
