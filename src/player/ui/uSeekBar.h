#pragma once
// A thin, flat, rounded progress bar that the user clicks or drags to seek; the main
// window shows one in the ribbon's player group and one in the playlist panel.

#include <QColor>
#include <QWidget>

class TSeekBar : public QWidget
{
    Q_OBJECT
public:
    explicit TSeekBar(QWidget *parent = nullptr);

    int Max() const { return FMax; }
    // A value below Min becomes Min; a position past the new end moves to it (no OnSeek).
    void SetMax(int value);
    int Position() const { return FPosition; }
    // Clamped to Min..Max; never raises OnSeek.
    void SetPosition(int value);
    QColor TrackColor = QColor(85, 85, 85);
    QColor ProgressColor = QColor(64, 160, 224);
    int TrackHeight = 4;
    // A drag with the left button is under way.
    bool Seeking() const { return FSeeking; }

    // The geometry of the bar, shared by painting and the mouse.
    int PositionToX(int position) const;
    int XToPosition(int x) const;

    QSize sizeHint() const override { return {161, 16}; }

signals:
    // The user set a position: a left press and every move while dragging, after
    // Position took the new value.
    void OnSeek();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    bool FHovered = false;
    bool FSeeking = false;
};
