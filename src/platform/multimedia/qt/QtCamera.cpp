// The camera through Qt Multimedia, for the barcode reader. Part of the multimedia module.

#include "platform/multimedia/MultimediaModule.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace platform {

namespace {

class QtCamera final : public CameraBackend
{
public:
    QtCamera()
    {
        m_session.setVideoSink(&m_sink);
        // The frame is stored before the callback runs, so the callback can fetch it through
        // latestFrame(). The connection ends with m_sink.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, &m_sink,
                         [this](const QVideoFrame &frame) {
                             m_latest = frame;
                             if (m_frameArrived)
                                 m_frameArrived();
                         });
    }
    ~QtCamera() override { stop(); }

    QStringList devices() const override
    {
        QStringList names;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            names << device.description();
        return names;
    }

    // Opens the first device whose description equals the name, the same text that devices()
    // lists. Without a match the result is false, and the camera used before is stopped all the
    // same.
    bool start(const QString &name) override
    {
        stop();
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            if (device.description() != name)
                continue;
            m_camera = std::make_unique<QCamera>(device);
            m_session.setCamera(m_camera.get());
            m_camera->start();
            // A camera that is not active yet but reports no error counts as started too.
            return m_camera->isActive() || m_camera->error() == QCamera::NoError;
        }
        return false;
    }

    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        // The session lets go of the camera before the object is destroyed. The last frame goes as
        // well, so latestFrame() gives a null image after a stop.
        m_session.setCamera(nullptr);
        m_camera.reset();
        m_latest = QVideoFrame();
    }

    QImage latestFrame() const override
    {
        // Converted on demand, so frames that nobody asks for cost no conversion.
        return m_latest.isValid() ? m_latest.toImage() : QImage();
    }

    void setFrameArrived(std::function<void()> frameArrived) override
    {
        m_frameArrived = std::move(frameArrived);
    }

private:
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_latest;
    std::function<void()> m_frameArrived;
};

} // namespace

} // namespace platform

extern "C" __attribute__((visibility("default"))) platform::CameraBackend *
zrv_qtmultimedia_create_camera(int version)
{
    if (version != platform::kMultimediaModuleVersion)
        return nullptr;
    return new platform::QtCamera;
}
