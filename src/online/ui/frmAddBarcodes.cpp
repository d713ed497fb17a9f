/*
 * Shows a dialog whose text box gathers barcodes, one to a line, while a camera may add to it. New
 * frames go straight to the preview, but decoding is paced by a timer that posts an event to the
 * form, and event() passes it on to the scan. Start and stop switch the timer and the frame source
 * together and keep the buttons in step. On OK the text is cleaned in place, so the caller reads
 * Barcodes() after the dialog was accepted.
 */
#include "online/ui/frmAddBarcodes.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "online/uBarcodes.h"
#include "platform/camera/FrameSource.h"
#include "platform/ui/ribbon/ActionIcons.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TAddBarcodesForm::TAddBarcodesForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("AddBarcodesForm"));
    // The group "Add UPC / barcodes": a header text beside its picture, then the rest.
    FGroup = new QGroupBox(lgContainer);
    auto *group = new QVBoxLayout(FGroup);
    lgContainerLayout->addWidget(FGroup, 1);
    auto *headerRow = new QHBoxLayout;
    auto *picture = new QLabel;
    picture->setObjectName(QStringLiteral("imgHeader"));
    picture->setPixmap(ActionIcons::icon(QStringLiteral("actAddByBarcode")).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    headerRow->addWidget(picture);
    FHeader = new QLabel;
    FHeader->setWordWrap(true);
    headerRow->addWidget(FHeader, 1);
    group->addLayout(headerRow);
    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    group->addWidget(separator);

    FCameraLabel = new QLabel;
    cbWebcamera = new QComboBox;
    cbWebcamera->setEditable(false);
    FCameraLabel->setBuddy(cbWebcamera);
    auto *cameraRow = new QHBoxLayout;
    cameraRow->addWidget(FCameraLabel);
    cameraRow->addWidget(cbWebcamera, 1);
    group->addLayout(cameraRow);

    btnStartWebcam = new QPushButton;
    btnStopWebcam = new QPushButton;
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnStartWebcam);
    buttons->addWidget(btnStopWebcam);
    buttons->addStretch();
    group->addLayout(buttons);

    cxImage = new QLabel;
    cxImage->setEnabled(false);
    cxImage->setMinimumSize(320, 240);
    cxImage->setAlignment(Qt::AlignCenter);
    cxImage->setFrameShape(QFrame::StyledPanel);
    group->addWidget(cxImage);

    FListLabel = new QLabel;
    memMain = new QPlainTextEdit;
    memMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FListLabel->setBuddy(memMain);
    group->addWidget(FListLabel);
    group->addWidget(memMain, 1);

    Timer = new QTimer(this);
    Timer->setInterval(300);
    // Decoding runs from a posted event, at most about three times a second and
    // never inside the frame notification.
    connect(Timer, &QTimer::timeout, this,
            [this] { QCoreApplication::postEvent(this, new QEvent(WM_NEW_VIDEO_FRAME)); });

    FVideoImage = platform::createFrameSource();
    connect(FVideoImage.get(), &platform::FrameSource::newFrame, this,
            &TAddBarcodesForm::OnNewFrame);
    cbWebcamera->addItems(FVideoImage->devices());
    // Without a device there is nothing to start; typing and pasting still work.
    btnStartWebcam->setEnabled(cbWebcamera->count() > 0);
    if (cbWebcamera->count() > 0)
        cbWebcamera->setCurrentIndex(0);
    btnStopWebcam->setEnabled(false);

    ConnectGuarded(btnStartWebcam, &QPushButton::clicked, this,
                   &TAddBarcodesForm::btnStartWebcamClick);
    ConnectGuarded(btnStopWebcam, &QPushButton::clicked, this,
                   &TAddBarcodesForm::btnStopWebcamClick);
    resize(480, 560);
}

TAddBarcodesForm::~TAddBarcodesForm()
{
    // Both are stopped while the form is still whole, as the timer and the frame source call back
    // into it.
    Timer->stop();
    if (FVideoImage)
        FVideoImage->stop();
}

void TAddBarcodesForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSAddBarcodesCaption")));
    FGroup->setTitle(GetLangString(QStringLiteral("cSgbAddBarcodes")));
    FHeader->setText(GetLangString(QStringLiteral("cSAddBarcodesHeader")));
    FCameraLabel->setText(GetLangString(QStringLiteral("cSAddBarcodesWebcamera")));
    btnStartWebcam->setText(GetLangString(QStringLiteral("cSAddBarcodesStartVideo")));
    btnStopWebcam->setText(GetLangString(QStringLiteral("cSAddBarcodesStopVideo")));
    FListLabel->setText(GetLangString(QStringLiteral("cSAddBarcodesYourBarcodesBelow")));
}

QStringList TAddBarcodesForm::Barcodes() const
{
    // Blank lines are dropped here too, so a list read without OK has no empty entries, though its
    // lines are otherwise as typed.
    return memMain->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TAddBarcodesForm::btnStartWebcamClick()
{
    // If the camera doesn't start, the timer stays off and the buttons keep their state, so the
    // user can pick another device and try again.
    if (!FVideoImage->start(cbWebcamera->currentText()))
        return;
    Timer->start();
    btnStartWebcam->setEnabled(false);
    cbWebcamera->setEnabled(false);
    btnStopWebcam->setEnabled(true);
}

void TAddBarcodesForm::btnStopWebcamClick()
{
    // A scan event posted before this may still arrive; WMNewVideoFrame then works on whatever
    // latestFrame() returns and leaves quietly on a null image.
    Timer->stop();
    FVideoImage->stop();
    btnStartWebcam->setEnabled(cbWebcamera->count() > 0);
    cbWebcamera->setEnabled(true);
    btnStopWebcam->setEnabled(false);
}

void TAddBarcodesForm::OnNewFrame()
{
    // Preview only: the frame is fitted into the label with its proportions kept, and a null frame
    // leaves the last picture standing.
    const QImage frame = FVideoImage->latestFrame();
    if (!frame.isNull())
        cxImage->setPixmap(QPixmap::fromImage(
            frame.scaled(cxImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TAddBarcodesForm::WMNewVideoFrame()
{
    const QImage frame = FVideoImage->latestFrame();
    if (frame.isNull())
        return;
    const QString text = ScanBarcodeFromBitmap(frame);
    if (text.isEmpty())
        return;
    // Splitting an empty box yields one empty string, not an empty list. It is removed so that it
    // doesn't count as an existing line.
    QStringList lines = memMain->toPlainText().split(QLatin1Char('\n'));
    if (lines.size() == 1 && lines.first().isEmpty())
        lines.clear();
    // Only the new last line is appended to the box, so text the user is editing isn't rewritten
    // while the camera runs.
    if (AddScannedBarcode(lines, text))
        memMain->appendPlainText(lines.last());
}

void TAddBarcodesForm::accept()
{
    // Cleaning comes before the base accept, which closes the dialog, so the caller's Barcodes()
    // returns the cleaned lines.
    memMain->setPlainText(
        CleanBarcodeLines(memMain->toPlainText().split(QLatin1Char('\n'))).join(QLatin1Char('\n')));
    TAbstractLayoutForm::accept();
}

bool TAddBarcodesForm::event(QEvent *e)
{
    if (e->type() == WM_NEW_VIDEO_FRAME) {
        WMNewVideoFrame();
        // True marks the posted event as handled; other events must reach the base class or the
        // dialog stops working.
        return true;
    }
    return TAbstractLayoutForm::event(e);
}
