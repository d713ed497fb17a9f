// Opening a finished export and a help page in the desktop's program: the desktop opener
// (a stand-in "xdg-open" first on the PATH) gets the file; when it fails, or there is none,
// the user is told where the file is, once the opener has given up.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainFileDialogs.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\DesktopOpen"_s;

// Message boxes met while it lives: their texts, each closed with OK.
class MessageWatch
{
public:
    MessageWatch()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            box->done(QMessageBox::Ok);
        });
        m_poll.start(10);
    }
    QStringList texts;

private:
    QTimer m_poll;
};

} // namespace

class TestDesktopOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startCommandTests());
        m_path = qgetenv("PATH");
    }
    void cleanupTestCase()
    {
        qputenv("PATH", m_path);
        SetMainFileDialogHook({});
        endCommandTests();
    }
    void init() { startCommandTest(kSettingsKey, m_errors); }
    void cleanup() { qputenv("PATH", m_path); }

    void openerIsWatched_data();
    void openerIsWatched();

private:
    // Puts a stand-in desktop opener first on the PATH: it writes what it was given to
    // `record` and exits with `exitCode`; a negative code leaves the PATH without any.
    void useOpener(int exitCode, const QString &record)
    {
        const QString bin = m_dir.filePath(u"bin%1"_s.arg(++m_bins));
        QVERIFY(QDir().mkpath(bin));
        if (exitCode < 0) {
            qputenv("PATH", bin.toLocal8Bit());
            return;
        }
        const QString script = bin + u"/xdg-open"_s;
        QVERIFY(testsupport::writeFile(
            script, u"#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n"_s.arg(record)
                        .arg(exitCode)
                        .toUtf8()));
        QVERIFY(
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("PATH", bin.toLocal8Bit() + ':' + m_path);
    }

    QTemporaryDir m_dir;
    QStringList m_errors;
    QByteArray m_path;
    int m_bins = 0;
};

void TestDesktopOpen::openerIsWatched_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("told");
    QTest::newRow("export opened") << u"actExportToCSV"_s << 0 << false;
    QTest::newRow("export, opener fails") << u"actExportToCSV"_s << 3 << true;
    QTest::newRow("export, no opener") << u"actExportToCSV"_s << -1 << true;
    QTest::newRow("help opened") << u"actHelp"_s << 0 << false;
    QTest::newRow("help, opener fails") << u"actHelp"_s << 4 << true;
    QTest::newRow("help, no opener") << u"actHelp"_s << -1 << true;
}

void TestDesktopOpen::openerIsWatched()
{
    QFETCH(QString, action);
    QFETCH(int, exitCode);
    QFETCH(bool, told);
    const QString record = m_dir.filePath(u"opened-%1.txt"_s.arg(m_bins));
    const QString exported = m_dir.filePath(u"export %1.csv"_s.arg(m_bins));
    QString file = exported;
    if (action == u"actHelp") {
        file =
            QCoreApplication::applicationDirPath() + u"/Help/Zorvane/user-interface-overview.htm"_s;
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
    }
    SetMainFileDialogHook([&exported](QWidget *, const TMainFileDialog &) { return exported; });
    testsupport::setOption(QStringLiteral("DBPath"), m_dir.filePath(u"open.db"_s));
    catfix::makeCurrent(DBPath);
    catfix::fillGenerated(DBPath, 2);
    Modules modules;
    auto form = showForm(modules);
    useOpener(exitCode, record);

    MessageWatch messages;
    form->Updater()->updateNow();
    QVERIFY(form->Action(action)->isEnabled());
    form->Action(action)->trigger();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
    if (exitCode >= 0) {
        const auto given = [&record] {
            QFile got(record);
            return got.open(QIODevice::ReadOnly) ? QString::fromUtf8(got.readAll()) : QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(given(), QFileInfo(file).absoluteFilePath(), 30000);
    }
    if (told) {
        QTRY_COMPARE_WITH_TIMEOUT(messages.texts.size(), 1, 30000);
        QVERIFY2(messages.texts.constFirst().contains(QDir::toNativeSeparators(file)),
                 qPrintable(messages.texts.constFirst()));
    } else {
        // The opener has ended (its record is written) and its end was taken in.
        QTest::qWait(200);
        QCOMPARE(messages.texts, QStringList());
    }
}

QTEST_MAIN(TestDesktopOpen)
#include "tst_desktopopen.moc"
