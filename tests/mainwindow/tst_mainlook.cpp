// The theme the user chose in the options window reaches every window the main window
// opens, at once and after a restart: the import wizard, its discard question, the delete
// confirmation and the file dialog, each with readable text; and the splash keeps its
// dark texts on its light picture whatever the theme.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/ui/frmSplash.h"
#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmOptions.h"
#include "mainwindow/frmMain.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/RibbonTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace mainwindowtest;

namespace {

const QString kSettingsKey = u"Software\\Zorvane Test\\MainLook"_s;

// Runs `act` on the window of type T once it is the active modal window while `open`
// runs; false when none came.
template <typename T>
bool onNextModal(const std::function<void()> &open, const std::function<void(T &)> &act)
{
    bool met = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || met)
            return;
        met = true;
        act(*window);
    });
    poll.start(10);
    open();
    return met;
}

// What a user sees of a window's colours: where it is dark and whether its texts read.
struct TLook {
    QString name;
    QColor window, windowText, base, text;
};

TLook lookOf(const QWidget &w, const QString &name)
{
    const QPalette &p = w.palette();
    return {name, p.color(QPalette::Window), p.color(QPalette::WindowText), p.color(QPalette::Base),
            p.color(QPalette::Text)};
}

QString describe(const TLook &l)
{
    return u"%1: window %2 text %3 base %4 text %5"_s.arg(
        l.name, l.window.name(), l.windowText.name(), l.base.name(), l.text.name());
}

bool isDark(const QColor &c)
{
    return relativeLuminance(c) < 0.18;
}

} // namespace

class TestMainLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(startCommandTests());
    }
    void cleanupTestCase()
    {
        ApplyTheme(nullptr, 4, 0);
        endCommandTests();
    }
    void init() { startCommandTest(kSettingsKey, m_errors); }
    void cleanup() { ApplyTheme(nullptr, 4, 0); }

    void dialogsFollowTheChosenTheme_data();
    void dialogsFollowTheChosenTheme();
    void optionsTabsStayReadableWhileSwitching();
    void splashTextsStayDarkOnItsPicture_data();
    void splashTextsStayDarkOnItsPicture();

private:
    // The looks of the wizard, its discard question, the delete confirmation and the file
    // dialog, each opened through the main window's commands.
    QList<TLook> dialogLooks(TZRVMainForm &form);

    QTemporaryDir m_dir;
    QStringList m_errors;
};

QList<TLook> TestMainLook::dialogLooks(TZRVMainForm &form)
{
    QList<TLook> looks;
    form.Updater()->updateNow();
    const bool wizardMet = onNextModal<QWizard>(
        [&] { form.Action(u"actImport"_s)->trigger(); },
        [&looks](QWizard &wizard) {
            looks << lookOf(wizard, u"wizard"_s) << lookOf(*wizard.currentPage(), u"wizard page"_s);
            for (const QLabel *label : wizard.currentPage()->findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty()) {
                    looks << lookOf(*label, u"wizard label"_s);
                    break;
                }
            if (auto *list = wizard.currentPage()->findChild<QAbstractItemView *>())
                looks << lookOf(*list, u"wizard list"_s);
            onNextModal<QMessageBox>([&wizard] { wizard.reject(); },
                                     [&looks](QMessageBox &box) {
                                         looks << lookOf(box, u"discard question"_s);
                                         box.button(QMessageBox::Yes)->click();
                                     });
        });
    if (!wizardMet)
        looks << TLook{u"no wizard"_s, {}, {}, {}, {}};

    // The delete confirmation for the focused release.
    GridView *view = form.ActiveView();
    GridController *c = view ? view->controller() : nullptr;
    if (c && !c->records().empty()) {
        c->setFocusedRecord(c->records().front());
        c->selectRecord(c->records().front());
    }
    form.Updater()->updateNow();
    const bool deleteMet =
        onNextModal<QMessageBox>([&] { form.Action(u"actRemoveSelected"_s)->trigger(); },
                                 [&looks](QMessageBox &box) {
                                     looks << lookOf(box, u"delete confirmation"_s);
                                     box.button(QMessageBox::No)->click();
                                 });
    if (!deleteMet)
        looks << TLook{u"no delete confirmation"_s, {}, {}, {}, {}};

    const bool fileMet = onNextModal<QFileDialog>(
        [&] { form.Action(u"actOpenDatabase"_s)->trigger(); },
        [&looks](QFileDialog &dialog) {
            // The program's own dialog: a native one would keep the desktop's colours.
            if (!QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs) &&
                !dialog.testOption(QFileDialog::DontUseNativeDialog))
                looks << TLook{u"native file dialog"_s, {}, {}, {}, {}};
            looks << lookOf(dialog, u"file dialog"_s);
            if (auto *list = dialog.findChild<QAbstractItemView *>())
                looks << lookOf(*list, u"file list"_s);
            dialog.reject();
        });
    if (!fileMet)
        looks << TLook{u"no file dialog"_s, {}, {}, {}, {}};
    return looks;
}

void TestMainLook::dialogsFollowTheChosenTheme_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<bool>("restart");
    for (const int theme : {0, 2, 5, 9, 13, 17, 3, 11}) {
        QTest::addRow("theme %d, at once", theme) << theme << false;
        QTest::addRow("theme %d, after a restart", theme) << theme << true;
    }
}

void TestMainLook::dialogsFollowTheChosenTheme()
{
    QFETCH(int, theme);
    QFETCH(bool, restart);
    testsupport::setOption(QStringLiteral("DBPath"), m_dir.filePath(u"look%1.db"_s.arg(theme)));
    catfix::makeCurrent(DBPath);
    catfix::fillGenerated(DBPath, 2);
    ApplyTheme(nullptr, 4, 0);
    Modules modules;
    auto form = showForm(modules);
    // The user picks the theme in the options window and presses OK.
    QVERIFY(onNextModal<TOptionsForm>(
        [&] {
            form->ActionListUpdate();
            form->Action(u"actOptions"_s)->trigger();
        },
        [theme](TOptionsForm &options) {
            options.cbTheme->setFocus();
            options.cbTheme->setCurrentIndex(theme);
            QTest::mouseClick(options.btnOK, Qt::LeftButton);
        }));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(ThemeIndex, theme);
    if (restart) {
        // The options are written at the end and read at the next start, whose first
        // windows are made in the default look.
        form.reset();
        SaveOptions();
        ResetOptionsToDefaults();
        LoadOptions();
        QCOMPARE(ThemeIndex, theme);
        ApplyTheme(nullptr, 4, 0);
        form = showForm(modules);
    }
    const TRibbonTheme chosen = RibbonThemeByIndex(theme);
    const bool dark = ribbonColorScheme(chosen.Style, chosen.SchemeName, RibbonAccent::Yellow).dark;

    const QList<TLook> looks = dialogLooks(*form);
    QVERIFY(looks.size() >= 6);
    for (const TLook &look : looks) {
        QVERIFY2(look.window.isValid(), qPrintable(look.name));
        QVERIFY2(isDark(look.window) == dark, qPrintable(describe(look)));
        QVERIFY2(contrastRatio(look.window, look.windowText) >= kMinTextContrast,
                 qPrintable(describe(look)));
        QVERIFY2(contrastRatio(look.base, look.text) >= kMinTextContrast,
                 qPrintable(describe(look)));
    }
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
}

// While the options window previews a theme, its page tabs keep readable captions: the
// window follows the switch instead of keeping the colours it was shown with.
void TestMainLook::optionsTabsStayReadableWhileSwitching()
{
    testsupport::setOption(QStringLiteral("DBPath"), QString());
    ApplyTheme(nullptr, 4, 0);
    Modules modules;
    auto form = showForm(modules);
    QList<QPair<int, QString>> unreadable;
    QVERIFY(onNextModal<TOptionsForm>(
        [&] {
            form->ActionListUpdate();
            form->Action(u"actOptions"_s)->trigger();
        },
        [&unreadable](TOptionsForm &options) {
            QTabBar *bar = options.tabs->tabBar();
            for (const int theme : {0, 4, 9, 3, 17, 11}) {
                options.cbTheme->setCurrentIndex(theme);
                // The preview reaches the main window as a posted event.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                const QPalette &p = bar->palette();
                // The tab shapes are drawn in the button and window colours, the captions
                // in the window text colour.
                for (const QPalette::ColorRole back : {QPalette::Window, QPalette::Button}) {
                    const double ratio =
                        contrastRatio(p.color(back), p.color(QPalette::WindowText));
                    if (ratio < kMinTextContrast)
                        unreadable
                            << qMakePair(theme, u"%1 on %2 (%3)"_s
                                                    .arg(p.color(QPalette::WindowText).name(),
                                                         p.color(back).name())
                                                    .arg(ratio));
                }
                const QPalette &w = options.palette();
                if (contrastRatio(w.color(QPalette::Window), w.color(QPalette::WindowText)) <
                    kMinTextContrast)
                    unreadable << qMakePair(theme, u"window"_s);
            }
            options.reject();
        }));
    QCoreApplication::sendPostedEvents();
    for (const auto &[theme, what] : std::as_const(unreadable))
        qWarning("theme %d: %s", theme, qPrintable(what));
    QVERIFY(unreadable.isEmpty());
}

void TestMainLook::splashTextsStayDarkOnItsPicture_data()
{
    QTest::addColumn<int>("theme");
    QTest::newRow("dark") << 0;
    QTest::newRow("light") << 4;
}

// The splash is drawn light in every theme; its texts stay dark on it.
void TestMainLook::splashTextsStayDarkOnItsPicture()
{
    QFETCH(int, theme);
    ApplyTheme(nullptr, theme, 0);
    TSplashForm splash;
    const QList<QLabel *> texts{splash.lProd, splash.lCompany, splash.lVersion, splash.lText};
    // The picture without the texts on it.
    for (QLabel *label : texts)
        label->hide();
    const QImage picture = splash.grab().toImage();
    for (QLabel *label : texts)
        label->show();
    // A picture to look at when ZRV_SHOT_DIR names a folder.
    if (const QString dir = qEnvironmentVariable("ZRV_SHOT_DIR"); !dir.isEmpty())
        splash.grab().save(dir + u"/splash-%1.png"_s.arg(theme));
    for (QLabel *label : texts) {
        const QColor text = label->palette().color(label->foregroundRole());
        // Every point of the picture under the label.
        const QRect area = label->geometry();
        double worst = 21;
        for (int y = area.top(); y <= area.bottom(); y += 4)
            for (int x = area.left(); x <= area.right(); x += 8) {
                const QColor under = picture.pixelColor(x, y);
                worst = std::min(worst, contrastRatio(under, text));
            }
        QVERIFY2(worst >= kMinTextContrast,
                 qPrintable(u"%1: %2 at %3"_s.arg(label->objectName(), text.name()).arg(worst)));
    }
}

QTEST_MAIN(TestMainLook)
#include "support/TestSupport.h"
#include "tst_mainlook.moc"
