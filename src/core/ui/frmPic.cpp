/*
 * Shows one picture in a dialog, scaled by a zoom percentage, and copies or saves it. Both
 * AssignPicture overloads end in Show, which gives the box the image with its encoded bytes, then
 * sizes and centres the dialog and writes the status line. The first show event after that fits
 * the zoom to the client area. Wheel and track bar changes both pass through TPictureBox::setZoom,
 * which redraws from the full-size image, so repeated zooming does not degrade it.
 */
#include "core/ui/frmPic.h"

#include "core/uDebug.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "platform/ui/forms/FlushLayout.h"

#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// An empty result means the write failed; saveToFile relies on that to leave the target file
// alone.
QByteArray encode(const QImage &image, const QByteArray &format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        return {};
    return bytes;
}

bool canWrite(const QByteArray &format)
{
    return QImageWriter::supportedImageFormats().contains(format.toLower());
}

} // namespace

// Each side is the scaled picture plus a margin, capped at 80 % of the owner. For an owner of 1000
// x 800, a factor of 1, a 400 x 300 picture and a 20 pixel status bar, the width is min(800, 425)
// = 425 and the height min(640, 355) = 355.
QSize PictureViewerClientSize(const QSize &ownerClient, double dpiFactor, const QSize &picture,
                              int statusBarHeight)
{
    const double width = std::min(0.8 * ownerClient.width(), picture.width() * dpiFactor + 25);
    const double height =
        std::min(0.8 * ownerClient.height(), picture.height() * dpiFactor + statusBarHeight + 35);
    return QSize(int(std::nearbyint(width)), int(std::nearbyint(height)));
}

// Takes the tighter of the two directions, rounded down so that the picture does not overrun. A
// 2000 x 1000 picture in an 800 x 640 client with a 20 pixel status bar gives 40 across and 62
// down, so 40.
int PictureViewerFitZoom(const QSize &client, double dpiFactor, const QSize &picture,
                         int statusBarHeight)
{
    // An empty picture or a zero factor would divide by zero below.
    if (picture.width() <= 0 || picture.height() <= 0 || dpiFactor <= 0)
        return 100;
    const int horizontal =
        std::min(100, int(std::trunc(client.width() / (picture.width() * dpiFactor) * 100)));
    const int vertical = std::min(100, int(std::trunc((client.height() - statusBarHeight) /
                                                      (picture.height() * dpiFactor) * 100)));
    return std::max(TPictureBox::MinZoom, std::min(horizontal, vertical));
}

QString PictureFormatName(const QByteArray &qtFormat)
{
    static constexpr std::pair<const char *, const char *> kNames[] = {
        {"bmp", "Bitmap"}, {"jpeg", "JPEG"}, {"jpg", "JPEG"}, {"png", "PNG"},
        {"tiff", "TIFF"},  {"tif", "TIFF"},  {"gif", "GIF"},  {"ico", "Icon"},
        {"cur", "Icon"},   {"emf", "EMF"},   {"wmf", "WMF"}};
    const QByteArray f = qtFormat.toLower();
    for (const auto &[format, name] : kNames)
        if (f == format)
            return QLatin1String(name);
    return QStringLiteral("Unknown");
}

// --- picture box -------------------------------------------------------------------------

TPictureBox::TPictureBox(QWidget *parent) : QWidget(parent)
{
    auto *layout = flushColumn(this);
    layout->setSpacing(0);
    FScroll = new QScrollArea(this);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setAlignment(Qt::AlignCenter);
    FLabel = new QLabel;
    FLabel->setAlignment(Qt::AlignCenter);
    FScroll->setWidget(FLabel);
    // The label grows to fill the viewport, which keeps a small picture centred; a pixmap larger
    // than the viewport brings up the scroll bars.
    FScroll->setWidgetResizable(true);
    // The track bar floats over the picture's corner, so it takes no room from it.
    FZoomBar = new QSlider(Qt::Horizontal, this);
    FZoomBar->setRange(MinZoom, MaxZoom);
    FZoomBar->setValue(FZoom);
    FZoomBar->resize(160, FZoomBar->sizeHint().height());
    layout->addWidget(FScroll, 1);
    // Connected after the range and value are set, so the constructor does not run setZoom through
    // the signal.
    connect(FZoomBar, &QSlider::valueChanged, this, &TPictureBox::setZoom);
}

void TPictureBox::setPicture(const QImage &image, const QByteArray &encoded,
                             const QByteArray &format)
{
    FImage = image;
    FEncoded = encoded;
    FFormat = format;
    render();
}

void TPictureBox::setZoom(int percent)
{
    percent = std::clamp(percent, MinZoom, MaxZoom);
    if (percent == FZoom)
        return;
    // FZoom must be stored before the slider moves: valueChanged calls setZoom again, and the
    // equality test above ends that second call at once.
    FZoom = percent;
    FZoomBar->setValue(percent);
    render();
}

void TPictureBox::render()
{
    if (FImage.isNull()) {
        FLabel->setPixmap({});
        return;
    }
    const qreal dpr = devicePixelRatioF();
    // Integer division can reach zero, as with 33 pixels at 1 %, so each side is kept at one pixel
    // or more.
    const QSize size(std::max(1, FImage.width() * FZoom / 100),
                     std::max(1, FImage.height() * FZoom / 100));
    // Transparency stays: the label paints over the window's background.
    QPixmap pixmap = QPixmap::fromImage(
        FImage.scaled(size * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The pixmap was scaled to device pixels; the ratio brings it back to its logical size. At a
    // ratio of 2, a 200 x 100 size is drawn from 400 x 200 pixels.
    pixmap.setDevicePixelRatio(dpr);
    FLabel->setPixmap(pixmap);
}

void TPictureBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The track bar is outside the layout, so each resize has to put it back in the bottom right
    // corner.
    FZoomBar->move(width() - FZoomBar->width() - 4, height() - FZoomBar->height() - 2);
    FZoomBar->raise();
}

QList<QWidget *> TPictureBox::wheelTargets() const
{
    return {FScroll->viewport(), FLabel, FZoomBar};
}

void TPictureBox::copyToClipboard() const
{
    // Copies the full-size image, whatever the zoom.
    if (!FImage.isNull())
        QGuiApplication::clipboard()->setImage(FImage);
}

bool TPictureBox::saveToFile(const QString &fileName) const
{
    if (FImage.isNull() || fileName.isEmpty())
        return false;
    // The short suffixes become Qt's longer format names, so that the comparison with FFormat
    // below can match.
    QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (suffix == "jpg")
        suffix = "jpeg";
    if (suffix == "tif")
        suffix = "tiff";
    QByteArray bytes;
    // Reusing the loaded bytes avoids a second lossy compression. A name without a suffix also
    // takes this branch.
    if (!FEncoded.isEmpty() && (suffix.isEmpty() || suffix == FFormat))
        bytes = FEncoded;
    else if (canWrite(suffix))
        bytes = encode(FImage, suffix);
    else
        bytes = encode(FImage, "png"); // Qt writes no GIF: keep the picture as PNG
    if (bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target in commit(), so an early return
    // leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

void TPictureBox::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(tr("Copy"));
    QAction *save = menu.addAction(tr("Save As..."));
    copy->setEnabled(!FImage.isNull());
    save->setEnabled(!FImage.isNull());
    // Dismissing the menu gives null, which matches neither action.
    QAction *chosen = menu.exec(event->globalPos());
    if (chosen == copy) {
        copyToClipboard();
    } else if (chosen == save) {
        // A format that Qt cannot write is still offered when the encoded bytes are held, since
        // saveToFile can write those unchanged.
        const QString ext = FFormat.isEmpty() || !(canWrite(FFormat) || !FEncoded.isEmpty())
                                ? QStringLiteral("png")
                                : QString::fromLatin1(FFormat == "jpeg" ? "jpg" : FFormat);
        const QString name =
            QFileDialog::getSaveFileName(this, QString(), QStringLiteral("picture.") + ext,
                                         QStringLiteral("*.%1;;*.png;;*.jpg;;*.bmp").arg(ext));
        if (!name.isEmpty() && !saveToFile(name))
            DebugLog(QStringLiteral("[Picture] cannot save ") + name);
    }
}

// --- the viewer --------------------------------------------------------------------------

TShowPictureForm::TShowPictureForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ShowPictureForm"));
    setMinimumSize(50, 50);
    resize(268, 221);
    auto *layout = flushColumn(this);
    layout->setSpacing(0);
    Image = new TPictureBox(this);
    Image->setObjectName(QStringLiteral("Image"));
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    StatusText = new QLabel(StatusBar);
    StatusBar->addWidget(StatusText, 1);
    layout->addWidget(Image, 1);
    layout->addWidget(StatusBar);
    // The wheel zooms wherever it turns over the window, as the form's own handler.
    for (QWidget *w : Image->wheelTargets())
        w->installEventFilter(this);
    InitLanguage();
}

bool TShowPictureForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        // Consuming the event keeps the scroll area from scrolling and the slider from taking a
        // step of its own.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TShowPictureForm::InitLanguage()
{
    setLayoutDirection(IsRightToLeftLanguage() ? Qt::RightToLeft : Qt::LeftToRight);
    setWindowTitle(GetLangString(QStringLiteral("cSPicture")));
}

double TShowPictureForm::DpiFactor() const
{
    const QWidget *owner = parentWidget();
    // Relative to 96 dpi: 120 dpi gives 1.25. The owner's value comes first, as the size is also
    // measured against the owner.
    return (owner ? owner->logicalDpiX() : logicalDpiX()) / 96.0;
}

void TShowPictureForm::AssignPicture(const QImage &picture)
{
    // A picture object is a memory bitmap; its encoded size is that of a bitmap file.
    Show(picture, encode(picture, "bmp"), "bmp", QStringLiteral("BMP"));
}

void TShowPictureForm::AssignPicture(const QVariant &fieldValue)
{
    const QByteArray bytes = fieldValue.toByteArray();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is in megabytes; a picture that needs more fails to decode and is logged below.
    reader.setAllocationLimit(512);
    // Asked before read() moves the buffer past the header that the format is detected from.
    const QByteArray format = reader.format();
    const QImage image = reader.read();
    // A null image still goes on to Show, which clears the box and reports 0 x 0 pixels with the
    // size of the bytes.
    if (image.isNull())
        DebugLog(QStringLiteral("[Picture] the picture does not decode: ") + reader.errorString());
    // Saving the unchanged picture writes the bytes it was read from.
    Show(image, bytes, format, PictureFormatName(format));
}

void TShowPictureForm::Show(const QImage &image, const QByteArray &encoded,
                            const QByteArray &format, const QString &formatName)
{
    Image->setPicture(image, encoded, format);
    const int statusHeight = StatusBar->sizeHint().height();
    const QWidget *owner = parentWidget();
    QSize ownerClient = owner ? owner->size() : QSize();
    // Without an owner the size is empty, and the screen's available area stands in for it.
    if (ownerClient.isEmpty())
        if (const QScreen *screen = this->screen())
            ownerClient = screen->availableSize();
    FClientSize = PictureViewerClientSize(ownerClient, DpiFactor(), image.size(), statusHeight);
    // FClientSize keeps the computed size even when the 50 x 50 minimum makes the dialog larger.
    resize(FClientSize.expandedTo(minimumSize()));
    if (owner) {
        const QPoint centre = owner->mapToGlobal(owner->rect().center());
        move(centre - QPoint(width() / 2, height() / 2));
    }
    StatusText->setText(QStringLiteral("%1: %2px x %3px. %4")
                            .arg(formatName)
                            .arg(image.width())
                            .arg(image.height())
                            .arg(FormatFileSize(quint64(encoded.size()))));
    // Makes the next show event fit the zoom to the new picture.
    FFitted = false;
}

QString TShowPictureForm::StatusLine() const
{
    return StatusText->text();
}

void TShowPictureForm::FitZoom()
{
    const QImage &image = Image->picture();
    if (image.width() <= 0 || image.height() <= 0)
        return;
    // Uses the dialog's actual size, which can differ from FClientSize.
    Image->setZoom(
        PictureViewerFitZoom(size(), DpiFactor(), image.size(), StatusBar->sizeHint().height()));
}

void TShowPictureForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fits once per assigned picture, so a zoom chosen by the user survives hiding and showing the
    // dialog again.
    if (!FFitted) {
        FFitted = true;
        FitZoom();
    }
}

void TShowPictureForm::wheelEvent(QWheelEvent *event)
{
    // One step of 2 % per event, whatever the wheel's delta.
    const int delta = event->angleDelta().y();
    if (delta != 0)
        Image->setZoom(Image->zoom() + (delta > 0 ? 2 : -2));
    event->accept();
}
