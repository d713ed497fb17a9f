// The debug log and its window: lines from any thread, created only on the main thread,
// nothing while debug mode is off, Ctrl+L clears.

#include "core/uDebug.h"
#include "core/ui/frmDebug.h"
#include "core/ui/uApplicationMainForm.h"

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

using namespace Qt::StringLiterals;

// Each test starts with debug mode off and no window, and switches the mode on itself when it
// wants lines. Text reaches the memo through the event loop, so the tests poll for it with the
// QTRY macros instead of comparing at once.
class TestDebugLog : public QObject
{
    Q_OBJECT

private:
    // Gives an empty string while there is no window, so it can be polled before the first line
    // has made one.
    static QString memo() { return DebugForm ? DebugForm->memDebug->toPlainText() : QString(); }

private Q_SLOTS:
    void init()
    {
        DebugMode = false;
        InitDebugWindow();
    }
    void cleanup()
    {
        DoneDebugWindow();
        DebugMode = false;
    }

    void offMakesNothing()
    {
        DebugLog(u"not shown"_s);
        DebugLogFmt("not shown %d", 1);
        // Runs the event loop for a moment, so that a window creation that was only queued would
        // happen before the check.
        QTest::qWait(20);
        QVERIFY(!DebugForm);
    }

    void mainThreadLineIsShown()
    {
        DebugMode = true;
        DebugLog(u"hello from main"_s);
        // On the main thread the window exists as soon as DebugLog returns, so this is checked
        // without waiting.
        QVERIFY(DebugForm);
        QVERIFY(DebugForm->isVisible());
        QCOMPARE(DebugForm->windowTitle(), u"Debug Window"_s);
        QTRY_VERIFY(memo().contains(u"hello from main"_s));
        // "[date time] text"
        static const QRegularExpression form(uR"(^\[.+ .+\] hello from main$)"_s);
        // The pattern is anchored at both ends and its dots do not match line breaks, so the memo
        // must hold this one line and nothing else.
        QVERIFY2(form.match(memo()).hasMatch(), qPrintable(memo()));
    }

    void formattedLine()
    {
        DebugMode = true;
        DebugLogFmt("[Player] %s at %d", "track", 42);
        QTRY_VERIFY(memo().contains(u"[Player] track at 42"_s));
    }

    // What a catch block caught, logged with its context.
    void caughtIsLogged_data()
    {
        // Selects what the test throws: 0 a std::runtime_error, 1 an int.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("std::exception") << 0 << u"[Test] cleanup failed: disk gone"_s;
        QTest::newRow("anything else") << 1 << u"[Test] cleanup failed: unknown error"_s;
    }
    void caughtIsLogged()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        DebugMode = true;
        QStringList lines;
        const int listener =
            addDebugLogListener([&lines](const QString &, const QString &t) { lines << t; });
        try {
            if (kind == 0)
                throw std::runtime_error("disk gone");
            throw 42;
        } catch (...) {
            // The exception is not passed in, so this call belongs inside a catch block, where the
            // current exception can still be looked up.
            DebugLogCaught(u"[Test] cleanup failed"_s);
        }
        // The listener writes to a local list by reference and so must be gone before the test
        // returns.
        removeDebugLogListener(listener);
        QCOMPARE(lines, QStringList{text});
    }

    void firstLineFromWorkerMakesWindowOnMainThread()
    {
        DebugMode = true;
        QVERIFY(!DebugForm);
        std::unique_ptr<QThread> worker(QThread::create([] { DebugLog(u"from worker"_s); }));
        worker->start();
        // While the main thread waits here it handles no events, so DebugLog must return in the
        // worker without waiting for the window. The window is made only when the polling below
        // runs the event loop.
        QVERIFY(worker->wait(30000));
        QTRY_VERIFY(DebugForm);
        // Widgets must live in the GUI thread, even when a worker logged the first line.
        QCOMPARE(DebugForm->thread(), QThread::currentThread());
        QTRY_VERIFY(memo().contains(u"from worker"_s));
    }

    void linesOfManyThreadsAllArrive()
    {
        DebugMode = true;
        constexpr int kThreads = 4;
        constexpr int kLines = 50;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < kThreads; ++t) {
            // The number is captured by value, since the loop changes it while the threads are
            // running.
            workers.emplace_back(QThread::create([t] {
                for (int i = 0; i < kLines; ++i)
                    DebugLogFmt("worker %d line %d", t, i);
            }));
            workers.back()->start();
        }
        for (auto &worker : workers)
            QVERIFY(worker->wait(30000));
        // Each line contains "worker " once, so 4 threads with 50 lines each must give 200
        // matches; a lost or doubled line changes the count.
        QTRY_COMPARE(memo().count(u"worker "_s), kThreads * kLines);
    }

    void windowSitsUnderMainForm()
    {
        QWidget mainForm;
        mainForm.setGeometry(150, 120, 640, 300);
        mainForm.show();
        // Set before the first line is logged, because that line makes the window and its place is
        // checked right after.
        SetApplicationMainForm(&mainForm);
        DebugMode = true;
        DebugLog(u"placed"_s);
        QVERIFY(DebugForm);
        const QRect main = mainForm.frameGeometry();
        // QRect::bottom() is top + height - 1, so the row below needs the + 1: a frame from 120
        // with height 300 has its bottom at 419, and the window starts at 420.
        QCOMPARE(DebugForm->frameGeometry().topLeft(), QPoint(main.left(), main.bottom() + 1));
        QCOMPARE(DebugForm->frameGeometry().width(), main.width());
        // The main form is a local widget, so the pointer is reset before it is destroyed.
        SetApplicationMainForm(nullptr);
    }

    void ctrlLClears_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("ctrl+L") << int(Qt::ControlModifier) << true;
        // Further modifiers next to Ctrl must not clear the log; the combination has to match
        // exactly.
        QTest::newRow("ctrl+shift+L") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("ctrl+alt+L") << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("L alone") << int(Qt::NoModifier) << false;
    }
    void ctrlLClears()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, cleared);
        DebugMode = true;
        DebugLog(u"some line"_s);
        // Waits for the text first, as a memo that is still empty would look as if it had been
        // cleared.
        QTRY_VERIFY(memo().contains(u"some line"_s));
        // The key is sent as a release with no press before it, so clearing has to react to the
        // release.
        QTest::keyRelease(DebugForm->memDebug, Qt::Key_L, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(memo().isEmpty(), cleared);
    }
};

QTEST_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
