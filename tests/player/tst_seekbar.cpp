// The seek bar under the mouse: a bar of no length, a maximum below the position, the
// right button, and a drag past the end.

#include "player/ui/uSeekBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

// Every slot builds its own TSeekBar, so no case inherits a range, position or drag from the one
// before. Widths are fixed at 200 pixels wherever x matters, which makes the expected positions x
// * max / 200.
class TestSeekBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void geometry_data();
    void geometry();
    void emptyRange();
    void maxBelowPosition();
    void rightButtonDoesNotSeek();
    void dragPastTheEnd();
};

namespace {

// sendEvent delivers the event synchronously, so the bar has handled it by the time this returns
// and the caller can compare at once. button is the one that changed and buttons are those held
// afterwards, hence NoButton with LeftButton for a move during a drag. x may lie outside the
// widget.
void mouse(QWidget *w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, int x)
{
    const QPointF local(x, w->height() / 2);
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

} // namespace

void TestSeekBar::geometry_data()
{
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("position");
    QTest::newRow("start") << 1000 << 0 << 0;
    QTest::newRow("middle") << 1000 << 100 << 500;
    QTest::newRow("rounds to nearest") << 3 << 33 << 0; // 33 * 3 / 200 = 0.495
    QTest::newRow("rounds up") << 3 << 34 << 1;
    QTest::newRow("left of the bar") << 1000 << -40 << 0;
    QTest::newRow("right of the bar") << 1000 << 260 << 1000;
    // 150 * 2000000000 is 300000000000, far beyond a 32-bit int, while the result still fits in
    // one. The row fails if the product is formed in int.
    QTest::newRow("long track") << 2000000000 << 150 << 1500000000;
}

void TestSeekBar::geometry()
{
    QFETCH(int, max);
    QFETCH(int, x);
    QFETCH(int, position);
    TSeekBar bar;
    bar.setFixedWidth(200);
    bar.SetMax(max);
    QCOMPARE(bar.XToPosition(x), position);
    // The way back can only be as exact as one position step is wide: with max 3 a step covers
    // about 66 pixels, with max 1000 less than one. Clicks outside the bar are clamped and have no
    // way back to their x.
    if (x >= 0 && x <= 200 && max < 10000)
        QVERIFY(qAbs(bar.PositionToX(position) - x) <= 200 / max + 1);
}

void TestSeekBar::emptyRange()
{
    TSeekBar bar;
    bar.resize(200, 16);
    bar.SetMax(0);
    QSignalSpy seek(&bar, &TSeekBar::OnSeek);
    QCOMPARE(bar.PositionToX(0), 0);
    mouse(&bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 120);
    QCOMPARE(bar.Position(), 0);
    // The click is still reported, although an empty range leaves it no position to move to.
    QCOMPARE(seek.count(), 1);
    // Nothing but the track is drawn: the pixel left of the click is track colour.
    bar.SetMax(0);
    const QImage image = bar.grab().toImage();
    QCOMPARE(QColor(image.pixel(100, 8)).rgb(), bar.TrackColor.rgb());
}

void TestSeekBar::maxBelowPosition()
{
    TSeekBar bar;
    QSignalSpy seek(&bar, &TSeekBar::OnSeek);
    bar.SetMax(1000);
    bar.SetPosition(800);
    // Lowering the maximum pulls the position from 800 down to 500, and code rather than the user
    // did it, so OnSeek stays silent.
    bar.SetMax(500);
    QCOMPARE(bar.Position(), 500);
    bar.SetMax(-5); // below Min
    QCOMPARE(bar.Max(), 0);
    QCOMPARE(bar.Position(), 0);
    QCOMPARE(seek.count(), 0);
}

void TestSeekBar::rightButtonDoesNotSeek()
{
    TSeekBar bar;
    bar.resize(200, 16);
    bar.SetMax(1000);
    QSignalSpy seek(&bar, &TSeekBar::OnSeek);
    mouse(&bar, QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, 100);
    mouse(&bar, QEvent::MouseMove, Qt::NoButton, Qt::RightButton, 150);
    QCOMPARE(seek.count(), 0);
    QCOMPARE(bar.Position(), 0);
    QVERIFY(!bar.Seeking());
}

void TestSeekBar::dragPastTheEnd()
{
    TSeekBar bar;
    bar.resize(200, 16);
    bar.SetMax(1000);
    QList<int> seen;
    // Position() is read inside the handler, so the new value has to be in place before OnSeek is
    // raised.
    connect(&bar, &TSeekBar::OnSeek, &bar, [&] { seen << bar.Position(); });
    mouse(&bar, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, 50);
    QVERIFY(bar.Seeking());
    mouse(&bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 150);
    mouse(&bar, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, 400);
    mouse(&bar, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, 400);
    // 50 * 1000 / 200 is 250 and 150 gives 750; 400 is clamped to 1000. Four mouse events give
    // three entries, so the end position is reported once, not again on release.
    QCOMPARE(seen, (QList<int>{250, 750, 1000}));
    QCOMPARE(bar.Position(), 1000);
    QVERIFY(!bar.Seeking());
    // Setting the position from code raises nothing.
    bar.SetPosition(10);
    QCOMPARE(seen.size(), 3);
}

QTEST_MAIN(TestSeekBar)
#include "tst_seekbar.moc"
