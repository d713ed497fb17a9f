#pragma once
// What the program asks of the Qt Multimedia module (zrv_qtmultimedia, beside the
// program): the sound device and the camera. Qt Multimedia pulls in the sound server's
// client and a score of codec libraries, so it is loaded on first use, like the FFmpeg
// module, and starting the program does not pay for it.

#include "platform/audio/AudioOutputInterface.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

// A camera as the module offers it: the devices, start and stop, and the latest frame.
// `frameArrived` is called on the main thread for each new frame.
class CameraBackend
{
public:
    virtual ~CameraBackend() = default;
    virtual QStringList devices() const = 0;
    virtual bool start(const QString &device) = 0;
    virtual void stop() = 0;
    virtual QImage latestFrame() const = 0;
    virtual void setFrameArrived(std::function<void()> frameArrived) = 0;
};

// Raised whenever AudioOutput, AudioFormat or CameraBackend change, so that a module
// left over from an older build is refused instead of called through a wrong table.
constexpr int kMultimediaModuleVersion = 1;
// The module's exported functions: a new object, or null when the module does not speak
// `version`.
using CreateModuleAudioOutputFn = AudioOutput *(*)(int version);
using CreateModuleCameraFn = CameraBackend *(*)(int version);
constexpr const char kCreateModuleAudioOutputSymbol[] = "zrv_qtmultimedia_create_audio_output";
constexpr const char kCreateModuleCameraSymbol[] = "zrv_qtmultimedia_create_camera";

// The sound device and the camera of the module, loaded on the first call and kept for
// the life of the process. Null when the module cannot be loaded or is of another
// version; `error` then says why.
std::unique_ptr<AudioOutput> createModuleAudioOutput(QString *error);
std::unique_ptr<CameraBackend> createModuleCamera(QString *error);

} // namespace platform
