#pragma once
// A source of video frames for the barcode reader: the list of cameras, start
// and stop, and the latest frame. The system's is Qt Multimedia's camera;
// tests put a source of their own in its place. Main thread only.

#include <QImage>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

class FrameSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Names of the video capture devices, in the system's order.
    virtual QStringList devices() const = 0;
    // Starts capturing from the named device; false when it cannot be started.
    virtual bool start(const QString &device) = 0;
    // Stops capturing; does nothing when nothing is being captured.
    virtual void stop() = 0;
    // A copy of the latest frame; null when there is none.
    virtual QImage latestFrame() const = 0;

signals:
    void newFrame();
};

using FrameSourceMaker = std::function<std::unique_ptr<FrameSource>()>;
std::unique_ptr<FrameSource> createFrameSource();
// Tests replace the maker; an empty function restores the camera.
void setFrameSourceMaker(FrameSourceMaker maker);

} // namespace platform
