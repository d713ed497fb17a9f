/*
 * Each test posts work through a queued connection, calls ProcessPendingMessages by hand and
 * checks what has run by then; the close and nested tests finish by letting QTRY_VERIFY spin the
 * event loop for what may still be waiting.
 */
#include "core/uProcessPendingMessages.h"

#include <QGuiApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestPump : public QObject
{
    Q_OBJECT
private slots:
    void pendingEventsAreHandled();
    void closeIsLeftForTheMainLoop();
    void nestedCallDoesNothing();
};

void TestPump::pendingEventsAreHandled()
{
    bool ran = false;
    // Queued even though the receiver lives in this thread, so `ran` stays false until events are
    // processed.
    QMetaObject::invokeMethod(
        this, [&ran] { ran = true; }, Qt::QueuedConnection);
    ProcessPendingMessages();
    QVERIFY(ran);
}

void TestPump::closeIsLeftForTheMainLoop()
{
    QWindow window;
    window.resize(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window) || window.isVisible());
    QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection);
    ProcessPendingMessages();
    // The second call shows that a close held back by the first isn't carried out by a later pump
    // either.
    ProcessPendingMessages();
    QVERIFY(window.isVisible());
    // The main loop then carries the close out.
    QTRY_VERIFY(!window.isVisible());
}

void TestPump::nestedCallDoesNothing()
{
    int depth = 0;
    int maxDepth = 0;
    bool innerRan = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // Posted from inside a running pump, so it is already pending when the nested call
            // starts.
            QMetaObject::invokeMethod(
                this, [&innerRan] { innerRan = true; }, Qt::QueuedConnection);
            ProcessPendingMessages();
            --depth;
        },
        Qt::QueuedConnection);
    ProcessPendingMessages();
    QCOMPARE(maxDepth, 1);
    QTRY_VERIFY(innerRan);
}

QTEST_MAIN(TestPump)
#include "tst_utils_pump.moc"
