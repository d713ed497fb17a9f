/*
 * Hands out frame sources: from the installed maker when there is one, otherwise one backed by the
 * multimedia module's camera. The camera source forwards calls to its backend and turns the
 * backend's frame callback into newFrame. Without a backend it lists no devices, refuses to start
 * and gives null images.
 */
#include "platform/camera/FrameSource.h"

#include "platform/multimedia/MultimediaModule.h"

namespace platform {

namespace {

// The system's camera, from the multimedia module (loaded on the first camera made);
// without the module there is no device to start.
class CameraFrameSource final : public FrameSource
{
public:
    CameraFrameSource()
    {
        QString error;
        m_camera = createModuleCamera(&error);
        if (m_camera)
            m_camera->setFrameArrived([this] { emit newFrame(); });
        else
            qWarning("[Camera] %s", qUtf8Printable(error));
    }
    ~CameraFrameSource() override
    {
        // The frame callback captures `this`, so capture is stopped before the members go.
        if (m_camera)
            m_camera->stop();
    }

    QStringList devices() const override { return m_camera ? m_camera->devices() : QStringList(); }
    bool start(const QString &name) override { return m_camera && m_camera->start(name); }
    void stop() override
    {
        if (m_camera)
            m_camera->stop();
    }
    QImage latestFrame() const override { return m_camera ? m_camera->latestFrame() : QImage(); }

private:
    std::unique_ptr<CameraBackend> m_camera;
};

// Returns a reference, so setFrameSourceMaker can assign through it; sources already created are
// unaffected.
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
