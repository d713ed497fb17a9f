// Start-up and shutdown: debug mode from the command line, the branding file, the language
// chosen at start, the order of start and end, and the options written at the very end.

#include "app/uProgramObjects.h"
#include "app/uStartup.h"
#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "core/ui/frmSplash.h"
#include "database/dmImages.h"
#include "database/ui/dmImagesRepository.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The test key: 64 hex digits decode to 32 bytes. The same bytes seal the branding in sealWithTool
// and open it through testConfig, so a test that seals with this key gets past InitUnits.
const QByteArray kTestKey =
    QByteArray::fromHex("8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677");

// Both names go in through one two-argument arg() call, so a "%2" inside the company is not
// replaced. They are inserted as they are, without XML escaping, so callers pass names free of
// quotes, ampersands and angle brackets.
QByteArray brandingXml(const QString &company, const QString &product)
{
    return u"<Branding Company=\"%1\" Product=\"%2\" DISCOGS_API_KEY=\"\"/>"_s.arg(company, product)
        .toUtf8();
}

// Start-up units that do nothing, for tests about the program block alone.
std::vector<TStartupUnit> quietUnits()
{
    // With its empty start and end functions in place of the real units, InitUnits succeeds
    // although no branding file or options exist.
    return {{u"quiet"_s, [] {}, [] {}}};
}

// A single plain QObject that ignores the context it is given, so the program block has something
// to create without building any window or data module.
std::vector<TStartupObject> quietObjects()
{
    return {{u"object"_s, [](TZRVAppContext &) { return std::make_unique<QObject>(); }}};
}

} // namespace

// Each test sets up a TStartupConfig, then drives TZRVStartup in the order InitUnits,
// RunProgramBlock, perhaps Exec, and Shutdown or the destructor. Settings, SplashForm, DebugMode,
// OEMInfo and the language table are globals shared by the tests, so a test must set or clear the
// ones it depends on.
class TestStartup : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole test object, not one test, which is why init() has to empty the
    // parts below it before each row.
    QTemporaryDir m_dir;
    // The folder strings end in a slash because file names are appended to them directly.
    QString appFolder() const { return m_dir.path() + u"/app/"_s; }
    QString langFolder() const { return m_dir.path() + u"/Lang/"_s; }

    // Seals the branding with the seal tool, as an installation would.
    void sealWithTool(const QByteArray &xml, const QByteArray &key)
    {
        // The tool reads its key as hex text, so the raw bytes are turned back into digits here. A
        // failed check in this helper returns from the helper alone; the calling test carries on
        // with the failure recorded.
        QVERIFY(testsupport::writeFile(m_dir.filePath(u"seal.key"_s), key.toHex()));
        QVERIFY(testsupport::writeFile(m_dir.filePath(u"branding.xml"_s), xml));
        // init() removed the application folder, so it has to exist again before the tool can
        // write reg.enc into it.
        QDir().mkpath(appFolder());
        const auto result =
            testsupport::runTool(testsupport::builtProgram(u"zrv-seal"_s),
                                 {u"--key-file"_s, m_dir.filePath(u"seal.key"_s),
                                  m_dir.filePath(u"branding.xml"_s), appFolder() + u"reg.enc"_s});
        QVERIFY2(result.ok(), result.err.constData());
    }

    // Arguments, Units and Objects stay at the defaults of TStartupConfig; tests that need others
    // overwrite them on the returned copy.
    TStartupConfig testConfig()
    {
        TStartupConfig config;
        config.AppFolder = appFolder();
        config.BrandingKey = kTestKey;
        config.RunMessageLoop = false;
        return config;
    }

private Q_SLOTS:
    // Qt Test calls this before every row of every test. The application folder is removed and not
    // made again, so branding is missing unless the test seals it; the language folder is made
    // again because tests write files straight into it.
    void init()
    {
        QDir(appFolder()).removeRecursively();
        QDir(langFolder()).removeRecursively();
        QDir().mkpath(langFolder());
        // Language files are looked up in the temporary folder, so the result does not depend on
        // files installed beside the program.
        XMLLanguage().SetCustomLangFolder(langFolder());
        // DebugMode is global: without the reset, a row that turned it on would make a following
        // row that expects false fail.
        DebugMode = false;
    }

    // The switch counts when it is the first argument, matches as a whole and starts with a
    // hyphen; letter case is ignored. So "-debugger" and a "-debug" in second place both give
    // false, and an empty list must be accepted too.
    void debugArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debug");
        QTest::newRow("-debug") << QStringList{u"-debug"_s} << true;
        QTest::newRow("-DEBUG") << QStringList{u"-DEBUG"_s} << true;
        QTest::newRow("-DeBuG") << QStringList{u"-DeBuG"_s} << true;
        QTest::newRow("with more after") << QStringList{u"-debug"_s, u"x"_s} << true;
        QTest::newRow("/debug") << QStringList{u"/debug"_s} << false;
        QTest::newRow("second argument") << QStringList{u"x"_s, u"-debug"_s} << false;
        QTest::newRow("longer") << QStringList{u"-debugger"_s} << false;
        QTest::newRow("none") << QStringList{} << false;
    }
    void debugArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debug);
        // The argument check is tried alone first, then the same arguments go through a real
        // start, which shows that the program block puts the result into DebugMode.
        QCOMPARE(IsDebugModeArgument(arguments), debug);

        TStartupConfig config;
        config.Arguments = arguments;
        config.RunMessageLoop = false;
        config.ShowSplash = false;
        config.Units = quietUnits();
        config.Objects = quietObjects();
        TZRVStartup startup(config);
        QVERIFY(startup.InitUnits());
        startup.RunProgramBlock();
        QCOMPARE(DebugMode.load(), debug);
    }

    void splashShowsBrandingAndStatus()
    {
        // The names are set before the form is constructed, and the labels are compared with them
        // further down.
        OEMInfo.ProductName = u"Splash Product"_s;
        OEMInfo.CompanyName = u"Splash Company"_s;
        SplashForm = new TSplashForm;
        // A status sent while the form is hidden is dropped: the label stays empty, and the text
        // does not turn up later either, since the next status replaces it.
        SetSplashStatus(u"while hidden"_s);
        QCOMPARE(SplashForm->lText->text(), QString());
        SplashForm->show();
        SetSplashStatus(u"Loading data..."_s);
        QCOMPARE(SplashForm->lText->text(), u"Loading data..."_s);
        QCOMPARE(SplashForm->lProd->text(), u"Splash Product"_s);
        QCOMPARE(SplashForm->lCompany->text(), u"Splash Company"_s);
        static const QRegularExpression version(uR"(^v \d+\.\d+\.\d+\.\d+ x64$)"_s);
        QVERIFY2(version.match(SplashForm->lVersion->text()).hasMatch(),
                 qPrintable(SplashForm->lVersion->text()));
        QCOMPARE(SplashForm->size(), QSize(418, 216));
        // SplashForm clears itself when the form it points to is deleted, and SetSplashStatus
        // depends on that to notice that there is nothing to update.
        delete SplashForm.data();
        QVERIFY(!SplashForm);
        SetSplashStatus(u"after the splash is gone"_s); // must not touch a freed window
    }

    void unreadableBrandingStopsBeforeAnyWindow_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("other key") << true;
    }
    void unreadableBrandingStopsBeforeAnyWindow()
    {
        QFETCH(bool, present);
        if (present) {
            // Sixty-four "a" digits decode to 32 bytes of 0xAA: the same length as kTestKey but
            // another value, so the start fails on the key itself and not on its size.
            sealWithTool(brandingXml(u"Other Co"_s, u"Other"_s),
                         QByteArray::fromHex(QByteArray(64, 'a')));
        }
        QStringList created;
        TStartupConfig config = testConfig();
        config.RunMessageLoop = true; // would hang if the start went on
        config.Objects = ProgramStartupObjects();
        // Every real factory is replaced by one that notes its name. The list must stay empty,
        // which proves that the start stopped before the first object. The name is captured by
        // value because the lambda is kept after the loop step ends.
        for (TStartupObject &object : config.Objects) {
            object.Create = [&created, name = object.Name](TZRVAppContext &) {
                created << name;
                return std::make_unique<QObject>();
            };
        }
        TZRVStartup startup(config);
        // Run() does the whole sequence and gives the exit code: 1 when the units fail, with
        // ErrorText naming the file that could not be read.
        QCOMPARE(startup.Run(), 1);
        QVERIFY2(startup.ErrorText().contains(u"reg.enc"_s), qPrintable(startup.ErrorText()));
        QVERIFY(created.isEmpty());
        QVERIFY(!SplashForm);
        QVERIFY(QApplication::topLevelWidgets().isEmpty());
        QVERIFY(!Settings);
    }

    void brandingSealedByToolNamesTheSettingsKey()
    {
        sealWithTool(brandingXml(u"Seal Test Co"_s, u"Seal Product"_s), kTestKey);
        // Clears what an earlier run may have stored, so the Language value checked at the end has
        // to come from this start.
        RegistryDeleteKey(HKEY_CURRENT_USER, u"Software\\Seal Test Co"_s);
        {
            // Shutdown is not called here. The closing brace destroys the start-up object, and
            // that alone must end the units, write the options and release Settings.
            TZRVStartup startup(testConfig());
            QVERIFY2(startup.InitUnits(), qPrintable(startup.ErrorText()));
            // The key is "Software", the company and the product joined by backslashes, all taken
            // from the sealed XML.
            QCOMPARE(SettingsKey, u"Software\\Seal Test Co\\Seal Product"_s);
            QCOMPARE(OEMInfo.ProductName, u"Seal Product"_s);
            QVERIFY(Settings);
            startup.RunProgramBlock();
            QCOMPARE(QGuiApplication::applicationDisplayName(), u"Seal Product"_s);
        }
        // The options were written under the company and product at the end.
        QVERIFY(RegistryValueExists(HKEY_CURRENT_USER, u"Software\\Seal Test Co\\Seal Product"_s,
                                    u"Language"_s));
        QVERIFY(!Settings);
    }

    // The option asks for "Testish" while the file calls itself "Testisch". The first row expects
    // "Testish", so the current language is named after the option and file name, not after the
    // XML attribute. A missing or malformed file falls back to English and its "&OK".
    void languageChosenAtStart_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("okText");
        QTest::newRow("file in Lang")
            << QByteArray(
                   R"(<Language name="Testisch"><String name="cSbtnOK">&amp;Gut</String></Language>)")
            << u"Testish"_s << u"&Gut"_s;
        QTest::newRow("missing file") << QByteArray() << u"English"_s << u"&OK"_s;
        QTest::newRow("malformed file")
            << QByteArray(R"(<Language name="Testisch"><String name="cSbtnOK">)") << u"English"_s
            << u"&OK"_s;
    }
    void languageChosenAtStart()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, language);
        QFETCH(QString, okText);
        sealWithTool(brandingXml(u"Lang Test Co"_s, u"Lang Product"_s), kTestKey);
        const QString key = u"Software\\Lang Test Co\\Lang Product"_s;
        RegistryDeleteKey(HKEY_CURRENT_USER, key);
        // The option must be stored before InitUnits, because that is when the options are read
        // and the language is picked. The program block is not needed for it, so this test does
        // not run it.
        RegistryWriteString(HKEY_CURRENT_USER, key, u"Language"_s, u"Testish"_s);
        if (!file.isEmpty())
            QVERIFY(testsupport::writeFile(langFolder() + u"Testish.xml"_s, file));

        TZRVStartup startup(testConfig());
        QVERIFY2(startup.InitUnits(), qPrintable(startup.ErrorText()));
        QCOMPARE(GetCurrentLanguage(), language);
        QCOMPARE(GetLangString(u"cSbtnOK"_s), okText);
    }

    // The order of the start and of the end, with what each step finds in place.
    void startAndEndOrder()
    {
        sealWithTool(brandingXml(u"Order Co"_s, u"Order Product"_s), kTestKey);
        const QString key = u"Software\\Order Co\\Order Product"_s;
        RegistryDeleteKey(HKEY_CURRENT_USER, key);

        // The log is declared before the start-up object because the lambdas hold a reference to
        // it and still append while objects are being destroyed.
        QStringList log;
        TStartupConfig config = testConfig();
        config.Objects = ProgramStartupObjects();
        for (TStartupObject &object : config.Objects) {
            // Wraps the real factory instead of replacing it: the original is copied into the
            // lambda before the assignment overwrites it, so the true objects are made and the
            // wrapper only records around them.
            object.Create = [&log, create = object.Create,
                             name = object.Name](TZRVAppContext &context) {
                // Options and language are there before any object is made.
                if (!Settings || GetLangString(u"cSbtnOK"_s).isEmpty())
                    log << u"MISSING OPTIONS at "_s + name;
                std::unique_ptr<QObject> made = create(context);
                // Logged after the factory returns, so it shows the status that was last set while
                // the object was being made. A nested creation therefore logs its line before the
                // outer one does.
                log << u"splash: "_s + (SplashForm ? SplashForm->lText->text() : u"gone"_s);
                // The destroyed signal comes from the QObject destructor. Settings must still
                // exist at that moment, which holds as long as every object is freed before the
                // options unit ends.
                QObject::connect(made.get(), &QObject::destroyed, [&log, name] {
                    log << u"destroyed:"_s + name;
                    // A destroy handler that leaves an option value: it must be stored.
                    if (name == u"ZRVMainForm")
                        testsupport::setOption(QStringLiteral("MainFormLeft"), 4321);
                    if (!Settings)
                        log << u"MISSING SETTINGS at destruction of "_s + name;
                });
                return made;
            };
        }
        {
            TZRVStartup startup(config);
            // Connected before InitUnits, otherwise the first "start:" steps would be missed.
            QObject::connect(&startup, &TZRVStartup::stepReached,
                             [&log](const QString &step) { log << step; });
            QVERIFY(startup.InitUnits());
            startup.RunProgramBlock();
            QCOMPARE(ApplicationMainForm(), startup.Object(u"ZRVMainForm"_s));
            // The editors and the options window wait until they are first asked for; the
            // release editor brings the track editor it opens. Each is made once.
            const auto &makeOnFirstUse = startup.Context().MakeOnFirstUse;
            // Nothing has asked for the editor yet, so the start must not have made it. The calls
            // below then check that a first request creates it, stores it in the context, and that
            // a second request returns the same pointer.
            QVERIFY(!startup.Object(u"ZRVReleaseEditForm"_s));
            QObject *release = makeOnFirstUse(u"ZRVReleaseEditForm"_s);
            QVERIFY(release);
            QCOMPARE(startup.Object(u"ZRVReleaseEditForm"_s), release);
            QCOMPARE(makeOnFirstUse(u"ZRVReleaseEditForm"_s), release);
            QCOMPARE(startup.Context().ReleaseEditForm, release);
            QVERIFY(startup.Context().EditTrackForm);
            QVERIFY(makeOnFirstUse(u"OptionsForm"_s));
            QVERIFY(makeOnFirstUse(u"AddMusicForm"_s));
            // Objects made at start, and names the start-up does not know, are not made here.
            QCOMPARE(makeOnFirstUse(u"ZRVMainForm"_s), nullptr);
            QCOMPARE(makeOnFirstUse(u"NoSuchForm"_s), nullptr);
            // Shutdown runs while the log is still connected. The destructor that follows must add
            // nothing, since the expected list holds each end step once.
            startup.Shutdown();
        }

        // Units end in the reverse order of their start. The track editor is made inside the
        // factory of the release editor and is finished first, so the release editor is freed
        // before it, and both log the track editor's status. AddMusicForm sets no status of its
        // own, so the text of the options window is still there.
        const QStringList expected{
            u"start:language table"_s, u"start:options"_s, u"start:styles"_s,
            u"start:release model"_s, u"start:services catalogue"_s, u"debug mode"_s, u"splash"_s,
            u"application"_s, u"create:DataModuleImages"_s,
            u"splash: Loading icons and images..."_s, u"create:DataModuleMain"_s,
            u"splash: Loading data..."_s, u"create:ZRVMainForm"_s, u"splash: Loading settings..."_s,
            // Made on first use, last made freed first.
            u"create:ZRVReleaseEditForm"_s, u"create:ZRVEditTrackForm"_s,
            u"splash: Preparing track editor..."_s, u"splash: Preparing track editor..."_s,
            u"create:OptionsForm"_s, u"splash: Preparing options..."_s, u"create:AddMusicForm"_s,
            u"splash: Preparing options..."_s, u"free:AddMusicForm"_s, u"destroyed:AddMusicForm"_s,
            u"free:OptionsForm"_s, u"destroyed:OptionsForm"_s, u"free:ZRVReleaseEditForm"_s,
            u"destroyed:ZRVReleaseEditForm"_s, u"free:ZRVEditTrackForm"_s,
            u"destroyed:ZRVEditTrackForm"_s, u"free:ZRVMainForm"_s, u"destroyed:ZRVMainForm"_s,
            u"free:DataModuleMain"_s, u"destroyed:DataModuleMain"_s, u"free:DataModuleImages"_s,
            u"destroyed:DataModuleImages"_s, u"end:services catalogue"_s, u"end:release model"_s,
            u"end:styles"_s, u"end:options"_s, u"end:language table"_s};
        QCOMPARE(log, expected);
        // The value was set by the destroy handler of the main form, so finding 4321 proves that
        // the options are written after the objects are gone.
        QCOMPARE(RegistryReadInteger(HKEY_CURRENT_USER, key, u"MainFormLeft"_s, 0), 4321);
        QVERIFY(!ApplicationMainForm());
        QVERIFY(!SplashForm);
    }

    // Both ways of ending must leave the loop with code 0 and keep changed options. By default
    // SIGTERM would kill the process outright, so the start-up has to turn it into a normal end of
    // the loop.
    void loopEnds_data()
    {
        QTest::addColumn<bool>("bySignal");
        QTest::newRow("main form closed") << false;
        QTest::newRow("SIGTERM") << true;
    }
    void loopEnds()
    {
        QFETCH(bool, bySignal);
        sealWithTool(brandingXml(u"Loop Co"_s, u"Loop Product"_s), kTestKey);
        const QString key = u"Software\\Loop Co\\Loop Product"_s;
        RegistryDeleteKey(HKEY_CURRENT_USER, key);

        TStartupConfig config = testConfig();
        config.RunMessageLoop = true;
        TZRVStartup startup(config);
        QVERIFY(startup.InitUnits());
        startup.RunProgramBlock();
        // The timer is armed before Exec but fires inside the loop, after at least 50 ms. The
        // option is changed first and the loop ended second, so the new value exists in memory
        // alone until Shutdown.
        QTimer::singleShot(50, [bySignal] {
            testsupport::setOption(
                QStringLiteral("ThemeIndex"),
                9); // changed while running; kept only when the options are written
            if (bySignal)
                std::raise(SIGTERM);
            else
                ApplicationMainForm()->close();
        });
        // Safety net so a fault fails the test instead of hanging it.
        QTimer guard;
        guard.setSingleShot(true);
        bool timedOut = false;
        // Code 99 differs from the expected 0, so a timeout fails the comparison of Exec's result
        // as well as the check of the flag.
        QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(99);
        });
        guard.start(60000);
        QCOMPARE(startup.Exec(), 0);
        QVERIFY(!timedOut);
        // The splash went after the main form's first show.
        QVERIFY(!SplashForm);
        startup.Shutdown();
        QCOMPARE(RegistryReadInteger(HKEY_CURRENT_USER, key, u"ThemeIndex"_s, 0), 9);
    }

    // The blank disc and the 250 flags cost a start much and are not shown by it: they are
    // made when first used, and are the same pictures then.
    void imageModulePicturesAreMadeOnFirstUse()
    {
        // Empties the shared picture in case an earlier test filled it; otherwise the check after
        // construction would say nothing about the constructor.
        BlankCDPictureValue = QVariant();
        TDataModuleImages images;
        QVERIFY(BlankCDPictureValue.isNull());
        QVERIFY(!images.ImageBlankCDLarge.isNull());
        // Asking for a pixmap is what makes the picture. The shared value is still null before
        // this call and is set after it.
        const QPixmap blank = images.ImageBlankCDLarge.pixmap(QSize(500, 500));
        QCOMPARE(blank.size(), QSize(500, 500));
        QVERIFY(!BlankCDPictureValue.isNull());
        QCOMPARE(GetBlankCDPicture(), BlankCDPictureValue);
        // A copy of the icon shares what was made.
        QIcon copy = images.ImageBlankCDLarge;
        // QPixmap has no equality operator, so the pixels are compared as QImage.
        QCOMPARE(copy.pixmap(QSize(500, 500)).toImage(), blank.toImage());

        const QIcon germany = images.ilCountries.value(u"DE"_s);
        QVERIFY2(!germany.isNull(), "no flag for DE (famfamfam-flag-png missing?)");
        QCOMPARE(germany.pixmap(QSize(16, 11)).toImage(),
                 CountryFlag(u"DE"_s).pixmap(QSize(16, 11)).toImage());
        // An unknown country code gives a null icon and no substitute flag.
        QVERIFY(images.ilCountries.value(u"XX"_s).isNull());
    }

    // The program itself: "-DEBUG" turns debug mode on, and SIGTERM still writes the options.
    void programStartsInDebugModeAndStopsOnSigterm()
    {
        const QString program = testsupport::builtProgram(u"zorvane"_s);
        QVERIFY2(QFileInfo::exists(program), "zorvane was not built");
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Configuration and data go into a temporary home, so the run neither reads nor changes
        // the user's own options, and the registry file can be found at a known path.
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"ZRV_DEBUG_STDERR"_s, u"1"_s);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, {u"-DEBUG"_s});
        QVERIFY(process.waitForStarted(30000));
        QByteArray err;
        QDeadlineTimer deadline(120000);
        // Output can arrive in pieces, so it is collected and searched as a whole. The wait is cut
        // into 500 ms slices so that the two-minute deadline and an early exit of the process are
        // noticed.
        while (!err.contains("[Startup] Zorvane started") && !deadline.hasExpired() &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(500);
            err += process.readAllStandardError();
        }
        // The loop can also end through the deadline or because the process stopped, so the
        // message has to be checked once more.
        QVERIFY2(err.contains("[Startup] Zorvane started"), err.constData());
        process.terminate(); // SIGTERM
        QVERIFY(process.waitForFinished(60000));
        err += process.readAllStandardError();
        // NormalExit tells a program that handled the signal and returned from one that was killed
        // by it.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
        const QByteArray registry =
            testsupport::readFile(home.filePath(u"config/zorvane/registry.json"_s));
        QVERIFY2(registry.contains("Zorvane Software"), registry.constData());
        // This is one of the options of the main form; its presence in the file shows that the
        // shutdown wrote the options before the process ended.
        QVERIFY(registry.contains("MainFormWidth"));
    }
};

// The tests create widgets, so this main function has to provide a full application object. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
