// The command guard: whatever a handler throws is caught, logged and shown once in the
// error dialog; a handler that ends normally shows nothing.

#include "core/uDebug.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "platform/dataset/SqlConnection.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// One call of the presenter. The owner is only compared by address and is not owned here.
struct Shown {
    QWidget *owner = nullptr;
    QString message;
};

} // namespace

// The presenter is swapped for a recorder around each test, so a failing command adds to a list
// instead of opening a modal dialog that would block the run. The log is captured the same way,
// through a listener.
class TestCommandGuard : public QObject
{
    Q_OBJECT

private:
    QList<Shown> m_shown;
    QStringList m_logged;
    // The handle from addDebugLogListener, kept so that cleanup can take the same listener off
    // again.
    int m_listener = 0;

private Q_SLOTS:
    // Runs once before the tests; if the language does not load, none of them run, as they compare
    // English texts.
    void initTestCase() { QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s)); }
    void init()
    {
        m_shown.clear();
        m_logged.clear();
        SetCommandErrorPresenter([this](QWidget *owner, const QString &message) {
            m_shown.append({owner, message});
        });
        DebugMode = true;
        m_listener =
            addDebugLogListener([this](const QString &, const QString &text) { m_logged << text; });
    }
    // Qt Test calls this after a failed test too, so the lambdas that hold this object do not stay
    // installed. An empty function brings the real dialog back as the presenter.
    void cleanup()
    {
        removeDebugLogListener(m_listener);
        DebugMode = false;
        SetCommandErrorPresenter({});
    }

    void anyExceptionIsCaughtLoggedAndShownOnce_data()
    {
        // The handler itself is the test data, so each row brings its own way to end or throw.
        QTest::addColumn<std::function<void()>>("handler");
        QTest::addColumn<QString>("message"); // empty: the handler ends normally
        QTest::newRow("ends normally") << std::function<void()>([] {}) << QString();
        QTest::newRow("std::runtime_error")
            << std::function<void()>([] { throw std::runtime_error("disk full"); })
            << u"disk full"_s;
        QTest::newRow("DatasetError")
            << std::function<void()>([] { throw DatasetError("UNIQUE constraint failed"); })
            << u"UNIQUE constraint failed"_s;
        // The expected text is the exception's own what(), whose wording comes from the standard
        // library.
        QTest::newRow("std::bad_alloc")
            << std::function<void()>([] { throw std::bad_alloc(); }) << u"std::bad_alloc"_s;
        // An int has no what(), so it can only be caught by a catch-all and gets the general text.
        QTest::newRow("an int") << std::function<void()>([] { throw 42; }) << u"Unknown error"_s;
        // An empty message is replaced by the general text, so the user does not get a blank
        // dialog.
        QTest::newRow("empty what()")
            << std::function<void()>([] { throw std::runtime_error(""); }) << u"Unknown error"_s;
    }
    void anyExceptionIsCaughtLoggedAndShownOnce()
    {
        QFETCH(std::function<void()>, handler);
        QFETCH(QString, message);
        QWidget owner;
        bool ok = false;
        try {
            ok = RunGuarded(u"actSave"_s, handler, &owner);
        } catch (...) {
            QFAIL("an exception left the guard");
        }
        // The guard returns true only when the handler ended normally, which the table marks with
        // an empty message.
        QCOMPARE(ok, message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(m_shown.isEmpty());
            QVERIFY(m_logged.isEmpty());
            return;
        }
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().owner, &owner);
        QCOMPARE(m_shown.first().message, message);
        // The log line is built from the command name and the message, for example "[Command]
        // actSave failed: disk full".
        QCOMPARE(m_logged, QStringList{u"[Command] actSave failed: "_s + message});
    }

    // A guarded command run inside another: the inner guard handles the error, the outer
    // handler goes on, and the user sees one dialog.
    void nestedGuardShowsOneDialog()
    {
        bool outerWentOn = false;
        // The inner call returns false and the outer handler ignores it, so for the outer guard
        // nothing failed and it returns true.
        const bool ok = RunGuarded(u"outer"_s, [&outerWentOn] {
            RunGuarded(u"inner"_s, [] { throw std::logic_error("inner fault"); });
            outerWentOn = true;
        });
        QVERIFY(ok);
        QVERIFY(outerWentOn);
        QCOMPARE(m_shown.size(), 1);
        QCOMPARE(m_shown.first().message, u"inner fault"_s);
    }

    void actionTriggersThroughTheGuard()
    {
        QWidget window;
        auto *action = new QAction(u"&Delete"_s, &window);
        // With an object name set, the log uses "actDelete" and not the text "&Delete".
        action->setObjectName(u"actDelete"_s);
        int runs = 0;
        ConnectGuarded(
            action,
            [&runs] {
                ++runs;
                throw DatasetError("locked");
            },
            &window);
        // Triggered twice to show that a throw does not break the connection: each run fails on
        // its own and is shown on its own.
        action->trigger();
        action->trigger();
        QCOMPARE(runs, 2);
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown.first().owner, &window);
        QCOMPARE(m_logged.first(), u"[Command] actDelete failed: locked"_s);

        // Without an object name the action's text names the command.
        auto *unnamed = new QAction(u"Refresh"_s, &window);
        ConnectGuarded(unnamed, [] { throw std::runtime_error("gone"); });
        unnamed->trigger();
        QCOMPARE(m_logged.last(), u"[Command] Refresh failed: gone"_s);
    }

    // The real error dialog comes up once, with the error caption and the message, and
    // the command returns when it is closed.
    void realDialogIsShown()
    {
        // Takes out the recorder set by init, so that this test meets the real dialog.
        SetCommandErrorPresenter({});
        int dialogs = 0;
        QString title;
        QString text;
        QTimer closer;
        closer.setInterval(10);
        // The modal dialog keeps RunGuarded from returning, so the test cannot close it from the
        // lines below the call. This timer still fires in the dialog's own event loop, looks for
        // the box every 10 ms, reads it and clicks OK.
        connect(&closer, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // Ticks that come before the box is up are skipped, so only boxes really seen are
            // counted.
            if (!box || !box->isVisible())
                return;
            ++dialogs;
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        closer.start();
        // Safety net: a dialog that never closes fails the test instead of hanging it.
        QTimer::singleShot(30000, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
        });
        QVERIFY(!RunGuarded(u"actOpen"_s, [] { throw std::runtime_error("no such file"); }));
        closer.stop();
        // A second dialog would also be closed by the timer, but would make this count 2.
        QCOMPARE(dialogs, 1);
        QCOMPARE(title, u"Error"_s);
        QCOMPARE(text, u"no such file"_s);
    }

    // A presenter that itself throws does not let the exception out either.
    void failingPresenterIsContained()
    {
        SetCommandErrorPresenter([](QWidget *, const QString &) { throw std::bad_alloc(); });
        // Starts as true, so the final check proves that the guard returned false even though its
        // presenter threw.
        bool ok = true;
        try {
            ok = RunGuarded(u"x"_s, [] { throw std::runtime_error("first"); });
        } catch (...) {
            QFAIL("the presenter's exception left the guard");
        }
        QVERIFY(!ok);
    }
};

// Widgets and a message box need a full QApplication, which this main creates.
QTEST_MAIN(TestCommandGuard)
#include "tst_commandguard.moc"
