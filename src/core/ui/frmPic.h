#pragma once
// The picture viewer: one cover or other picture at a size that fits the calling window,
// zoomed by the wheel or the track bar, with a status line naming the picture's format,
// pixel size and encoded size.

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QVariant>

class QLabel;
class QScrollArea;
class QSlider;
class QStatusBar;

// Client size of the viewer for a picture opened from a window with that client size.
QSize PictureViewerClientSize(const QSize &ownerClient, double dpiFactor, const QSize &picture,
                              int statusBarHeight);
// The zoom that fits the picture into the client area, never above 100 %.
int PictureViewerFitZoom(const QSize &client, double dpiFactor, const QSize &picture,
                         int statusBarHeight);
// "Bitmap", "JPEG", "PNG", "TIFF", "GIF", "Icon", ... for a Qt image format name.
QString PictureFormatName(const QByteArray &qtFormat);

// The picture box: the picture at a zoom percentage, a zoom track bar, copy and save.
class TPictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit TPictureBox(QWidget *parent = nullptr);

    void setPicture(const QImage &image, const QByteArray &encoded, const QByteArray &format);
    const QImage &picture() const { return FImage; }
    int zoom() const { return FZoom; }
    void setZoom(int percent);
    static constexpr int MinZoom = 1;
    static constexpr int MaxZoom = 1000;

    // The widgets that receive the wheel over the picture.
    QList<QWidget *> wheelTargets() const;

    void copyToClipboard() const;
    // Writes the picture; its bytes as loaded when the file takes the picture's own
    // format, else the format of the file's suffix, PNG when Qt cannot write that one.
    bool saveToFile(const QString &fileName) const;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();

    QImage FImage;
    QByteArray FEncoded;
    QByteArray FFormat;
    int FZoom = 100;
    QScrollArea *FScroll = nullptr;
    QLabel *FLabel = nullptr;
    QSlider *FZoomBar = nullptr;
};

class TShowPictureForm : public QDialog
{
    Q_OBJECT

public:
    explicit TShowPictureForm(QWidget *owner);

    // A picture object: shown as a memory bitmap.
    void AssignPicture(const QImage &picture);
    // A picture as the catalogue stores it (the encoded bytes of a field value).
    void AssignPicture(const QVariant &fieldValue);

    void InitLanguage();
    // Fits the zoom to the client area.
    void FitZoom();

    TPictureBox *Image = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusText = nullptr;

    QString StatusLine() const;
    QSize ClientSizeForPicture() const { return FClientSize; }

protected:
    void showEvent(QShowEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Show(const QImage &image, const QByteArray &encoded, const QByteArray &format,
              const QString &formatName);
    double DpiFactor() const;

    QSize FClientSize;
    bool FFitted = false;
};
