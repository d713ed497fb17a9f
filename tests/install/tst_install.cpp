// `cmake --install` into a folder of its own: the program with its modules and data in
// one program folder, a link to it in bin/, the desktop entry, its icon and the AppStream
// description where desktops look; the installed program starts from the link and finds
// its data beside itself.

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_prefix;
    QString m_programDir;
    QString m_built;

    QString installed(const QString &relative) const { return m_prefix + u'/' + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        const QString cmake = qEnvironmentVariable("ZRV_CMAKE_COMMAND");
        const QString build = qEnvironmentVariable("ZRV_BUILD_DIR");
        QVERIFY2(!cmake.isEmpty() && !build.isEmpty(), "run through ctest");
        m_built = build + u"/bin"_s;
        m_prefix = m_dir.filePath(u"usr"_s);
        const auto r =
            testsupport::runTool(cmake, {u"--install"_s, build, u"--prefix"_s, m_prefix});
        QVERIFY2(r.ok(), (r.out + r.err).constData());
        const QFileInfo link(installed(u"bin/zorvane"_s));
        QVERIFY2(link.isSymLink(), "bin/zorvane is no link");
        // Relative, so the installed tree may be moved as a whole.
        char target[4096] = {};
        const ssize_t n =
            ::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target - 1);
        QVERIFY(n > 0);
        QVERIFY2(target[0] != '/', target);
        const QFileInfo program(link.canonicalFilePath());
        QVERIFY2(program.isFile() && program.isExecutable(), qPrintable(program.filePath()));
        m_programDir = program.absolutePath();
        QVERIFY2(m_programDir.startsWith(m_prefix + u'/'), qPrintable(m_programDir));
    }

    // Whatever the build put beside the program to be found there at run time is beside
    // the installed program too, byte for byte.
    void dataBesideTheProgram_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("branding") << u"reg.enc"_s;
        QTest::newRow("services catalogue") << u"InfoGrabber/infograbber.xml"_s;
        QTest::newRow("service stylesheet") << u"InfoGrabber/MusicBrainzRelease.xsl"_s;
        QTest::newRow("import stylesheet") << u"vinyl_manager.xsl"_s;
        QTest::newRow("light icons") << u"icons/zorvane/index.theme"_s;
        QTest::newRow("dark icons") << u"icons/zorvane-dark/index.theme"_s;
        for (const QString &module : QDir(m_built).entryList({u"libzrv_*.so"_s}, QDir::Files))
            QTest::newRow(qPrintable(module)) << module;
        for (const QString &flag : QDir(m_built + u"/Flags"_s).entryList(QDir::Files).mid(0, 1))
            QTest::newRow("flag") << u"Flags/"_s + flag;
    }
    void dataBesideTheProgram()
    {
        QFETCH(QString, relative);
        const QString built = m_built + u'/' + relative;
        QVERIFY2(QFileInfo::exists(built), qPrintable(u"the build made no "_s + relative));
        const QString copy = m_programDir + u'/' + relative;
        QVERIFY2(QFileInfo(copy).isFile(), qPrintable(copy));
        // Modules are stripped of their build paths on installation; data stays as built.
        if (!relative.endsWith(u".so"_s))
            QCOMPARE(testsupport::readFile(copy), testsupport::readFile(built));
    }

    // The menu entry names the installed program and an icon the theme has, and both
    // files pass the desktop's own checks.
    void desktopEntryAndDescription()
    {
        const QString id = u"org.example.zorvane.Zorvane"_s;
        const QString entry = installed(u"share/applications/"_s + id + u".desktop"_s);
        const QString metainfo = installed(u"share/metainfo/"_s + id + u".metainfo.xml"_s);
        QVERIFY(QFileInfo::exists(entry));
        QVERIFY(QFileInfo::exists(metainfo));

        const QString text = QString::fromUtf8(testsupport::readFile(entry));
        const auto value = [&text](const QString &key) {
            const auto m =
                QRegularExpression(u"^"_s + key + u"=(.*)$"_s, QRegularExpression::MultilineOption)
                    .match(text);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        QCOMPARE(value(u"Exec"_s).section(u' ', 0, 0), u"zorvane"_s);
        QCOMPARE(value(u"Type"_s), u"Application"_s);
        const QString icon = value(u"Icon"_s);
        QCOMPARE(icon, u"zorvane"_s);
        // The icon at 48 pixels, which menus need at the least, and scalable.
        const QByteArray png = testsupport::readFile(
            installed(u"share/icons/hicolor/48x48/apps/"_s + icon + u".png"_s));
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QVERIFY(png.size() > 24);
        // The header chunk's width and height.
        QCOMPARE(qFromBigEndian<quint32>(png.constData() + 16), 48u);
        QCOMPARE(qFromBigEndian<quint32>(png.constData() + 20), 48u);
        QVERIFY(testsupport::readFile(
                    installed(u"share/icons/hicolor/scalable/apps/"_s + icon + u".svg"_s))
                    .contains("<svg"));
        const QByteArray description = testsupport::readFile(metainfo);
        QVERIFY(description.contains("<launchable type=\"desktop-id\">" + id.toUtf8() +
                                     ".desktop</launchable>"));

        ZRV_REQUIRE_TOOL("desktop-file-validate");
        auto r = testsupport::runTool(u"desktop-file-validate"_s, {entry});
        QVERIFY2(r.ok() && r.out.isEmpty(), (r.out + r.err).constData());
        ZRV_REQUIRE_TOOL("appstreamcli");
        r = testsupport::runTool(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, metainfo});
        QVERIFY2(r.ok(), (r.out + r.err).constData());
    }

    // Started through the link in bin/, the program finds its branding and its services
    // catalogue beside itself: it starts, copies the catalogue into the user's data
    // folder on its first start, and ends cleanly on SIGTERM.
    void installedProgramStarts()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"ZRV_DEBUG_STDERR"_s, u"1"_s);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home.path());
        process.start(installed(u"bin/zorvane"_s), {u"-debug"_s});
        QVERIFY(process.waitForStarted(30000));
        QByteArray err;
        QDeadlineTimer deadline(300000);
        while (!err.contains("[Startup] Zorvane started") && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            err += process.readAllStandardError();
        }
        QVERIFY2(err.contains("[Startup] Zorvane started"), err.constData());

        QStringList copied;
        QDirIterator it(home.filePath(u"data"_s), {u"infograbber.xml"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            copied << it.next();
        QCOMPARE(copied.size(), 1);
        QCOMPARE(testsupport::readFile(copied.first()),
                 testsupport::readFile(m_programDir + u"/InfoGrabber/infograbber.xml"_s));

        process.terminate();
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
