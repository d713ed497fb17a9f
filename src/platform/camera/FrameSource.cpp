#include "platform/camera/FrameSource.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace platform {

namespace {

class CameraFrameSource final : public FrameSource
{
public:
    CameraFrameSource()
    {
        m_session.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            m_latest = frame;
            Q_EMIT newFrame();
        });
    }
    ~CameraFrameSource() override { stop(); }

    QStringList devices() const override
    {
        QStringList names;
        for (const QCameraDevice &device : QMediaDevices::videoInputs())
            names << device.description();
        return names;
    }

    bool start(const QString &name) override
    {
        stop();
        for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
            if (device.description() != name)
                continue;
            m_camera = std::make_unique<QCamera>(device);
            m_session.setCamera(m_camera.get());
            m_camera->start();
            return m_camera->isActive() || m_camera->error() == QCamera::NoError;
        }
        return false;
    }

    void stop() override
    {
        if (!m_camera)
            return;
        m_camera->stop();
        m_session.setCamera(nullptr);
        m_camera.reset();
        m_latest = QVideoFrame();
    }

    QImage latestFrame() const override
    {
        return m_latest.isValid() ? m_latest.toImage() : QImage();
    }

private:
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    std::unique_ptr<QCamera> m_camera;
    QVideoFrame m_latest;
};

FrameSourceMaker &maker()
{
    static FrameSourceMaker instance;
    return instance;
}

} // namespace

std::unique_ptr<FrameSource> createFrameSource()
{
    if (maker())
        return maker()();
    return std::make_unique<CameraFrameSource>();
}

void setFrameSourceMaker(FrameSourceMaker m)
{
    maker() = std::move(m);
}

} // namespace platform
