/*
 * Draws a flat seek bar and turns left-button clicks and drags into positions. PositionToX and
 * XToPosition convert between value and pixel, and painting and mouse handling share them. A press
 * starts a drag, moves update the position and raise OnSeek, and the release ends the drag without
 * another signal.
 */
#include "player/ui/uSeekBar.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// a * b / c in 64 bits, rounded to the nearest whole number.
int mulDiv(qint64 a, qint64 b, qint64 c)
{
    // Both callers return early on an empty width or range, so this -1 does not become a position.
    if (c == 0)
        return -1;
    return int(std::llround(double(a) * double(b) / double(c)));
}

} // namespace

TSeekBar::TSeekBar(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(16);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(false);
}

void TSeekBar::SetMax(int value)
{
    FMax = std::max(value, FMin);
    if (FPosition > FMax)
        FPosition = FMax;
    update();
}

void TSeekBar::SetPosition(int value)
{
    value = std::clamp(value, FMin, std::max(FMin, FMax));
    if (value == FPosition)
        return;
    FPosition = value;
    update();
}

int TSeekBar::PositionToX(int position) const
{
    if (FMax - FMin <= 0)
        return 0;
    // With a range of 0 to 100 and a width of 161, position 50 gives 80.5, rounded to 81;
    // XToPosition turns 81 back into 50.
    return mulDiv(qint64(position) - FMin, width(), qint64(FMax) - FMin);
}

int TSeekBar::XToPosition(int x) const
{
    if (width() <= 0)
        return FMin;
    const qint64 pos = qint64(FMin) + mulDiv(x, qint64(FMax) - FMin, width());
    // A drag can leave the widget, so x may be negative or beyond the width; the result is held at
    // the nearer end.
    return int(std::clamp<qint64>(pos, FMin, std::max(FMin, FMax)));
}

void TSeekBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int y = height() / 2;
    const int x = PositionToX(FPosition);
    const int t = TrackHeight + ((FHovered || FSeeking) ? 2 : 0);
    const qreal radius = t / 2.0;
    p.setBrush(TrackColor);
    p.drawRoundedRect(QRectF(0, y - t / 2, width(), t), radius, radius);
    if (x > 0) {
        p.setBrush(ProgressColor);
        p.drawRoundedRect(QRectF(0, y - t / 2, x, t), radius, radius);
    }
}

void TSeekBar::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    FSeeking = true;
    SetPosition(XToPosition(int(event->position().x())));
    // SetPosition skips its repaint when the value is unchanged, but the track must still thicken.
    update();
    emit OnSeek();
}

void TSeekBar::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    if (!FSeeking)
        return;
    SetPosition(XToPosition(int(event->position().x())));
    update();
    emit OnSeek();
}

void TSeekBar::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (!FSeeking || event->button() != Qt::LeftButton)
        return;
    FSeeking = false;
    update();
}

void TSeekBar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    FHovered = true;
    update();
}

void TSeekBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    FHovered = false;
    // During a drag the bar stays thick, so the repaint is left to the release.
    if (!FSeeking)
        update();
}
