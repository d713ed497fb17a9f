#pragma once
// The barcode list dialog: barcodes typed, pasted or read from a camera, one
// per line, for one barcode search each in the add-music window.

#include "core/ui/frmAbstractLayoutForm.h"

#include <QEvent>

#include <memory>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
namespace platform {
class FrameSource;
}

class TAddBarcodesForm : public TAbstractLayoutForm
{
    Q_OBJECT
public:
    static constexpr QEvent::Type WM_NEW_VIDEO_FRAME = QEvent::Type(QEvent::User + 1);

    explicit TAddBarcodesForm(QWidget *owner = nullptr);
    ~TAddBarcodesForm() override;

    void InitLanguage() override;
    // The list after OK: one barcode per line.
    QStringList Barcodes() const;

    QComboBox *cbWebcamera = nullptr;
    QPushButton *btnStartWebcam = nullptr;
    QPushButton *btnStopWebcam = nullptr;
    QLabel *cxImage = nullptr;
    QPlainTextEdit *memMain = nullptr;
    QTimer *Timer = nullptr;

    void btnStartWebcamClick();
    void btnStopWebcamClick();
    // Reads the latest frame and adds a barcode found in it.
    void WMNewVideoFrame();

public Q_SLOTS:
    void accept() override;

protected:
    bool event(QEvent *event) override;

private:
    void OnNewFrame();

    std::unique_ptr<platform::FrameSource> FVideoImage;
    QLabel *FHeader = nullptr;
    QGroupBox *FGroup = nullptr;
    QLabel *FCameraLabel = nullptr;
    QLabel *FListLabel = nullptr;
};
