// Message dialogs (captions, buttons, answers, placement) and the dialog base.

#include "core/uKWStrings.h"
#include "core/ui/frmAbstractLayoutForm.h"
#include "core/ui/uDialogs.h"
#include "database/ui/dmStyles.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

// A button set is a bit mask with one bit for each button: OK alone is 4, Yes and No make 1 + 2 =
// 3, and adding Cancel (8) gives 11. Checked at compile time, so a renumbered button stops the
// build.
static_assert(MsgDlgButtons({mbOK}) == 4);
static_assert(mbYesNo == 3);
static_assert(mbYesNoCancel == 11);

namespace {

// Copy of what a dialog showed, taken while it was open, since the box may be gone once the call
// that opened it returns. Buttons are known by object name because their texts change with the
// language.
struct SeenDialog {
    QString caption;
    QStringList buttonNames;
    QMap<QString, QString> buttonTexts; // by object name
    QString defaultButton;
    QRect geometry;
};

// Runs `show` (which opens a modal message dialog), looks at the dialog once it is up and
// answers it with `answer`.
SeenDialog runDialog(const std::function<void()> &show,
                     const std::function<void(QMessageBox *)> &answer)
{
    // `show` blocks in the dialog's own event loop, so nothing after it can look at the box. The
    // timer is started first and its ticks are delivered inside that loop.
    SeenDialog seen;
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&seen, timer, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The dialog may not be up at the first tick; leaving here lets the next tick, 10 ms
        // later, try again.
        if (!box || !box->isVisible())
            return;
        // Stopped before the answer is given, so the same box is not recorded and answered twice
        // while events are still being handled.
        timer->stop();
        seen.caption = box->windowTitle();
        for (QAbstractButton *b : box->buttons()) {
            seen.buttonNames << b->objectName();
            seen.buttonTexts.insert(b->objectName(), b->text());
        }
        if (box->defaultButton())
            seen.defaultButton = box->defaultButton()->objectName();
        // Taken with the window frame, to be comparable with the frameGeometry() of other windows.
        seen.geometry = box->frameGeometry();
        answer(box);
    });
    timer->start();
    show();
    delete timer;
    return seen;
}

// Makes an answer for runDialog that presses the button with this object name. The lambda keeps
// the bare pointer, so the characters must live until runDialog returns; callers with a computed
// name hold it in a local QByteArray.
std::function<void(QMessageBox *)> click(const char *name)
{
    return [name](QMessageBox *box) {
        auto *button = box->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        button->click();
    };
}

// Notes the virtual steps in the order the base class calls them. Both overrides run the base step
// first, so `calls` tells how often and in which order they ran without changing what the form
// does.
class RecordingForm : public TAbstractLayoutForm
{
public:
    using TAbstractLayoutForm::TAbstractLayoutForm;
    QStringList calls;
    QString okCaptionSeen;
    void InitLanguage() override
    {
        TAbstractLayoutForm::InitLanguage();
        // Read directly after the base step, which shows that the caption is set by InitLanguage
        // itself and not by something later.
        okCaptionSeen = btnOK->text();
        calls << u"InitLanguage"_s;
    }
    void ApplyBackgroundColor() override
    {
        TAbstractLayoutForm::ApplyBackgroundColor();
        calls << u"ApplyBackgroundColor"_s;
    }
};

} // namespace

// Dialog tests open a real modal box through runDialog and compare the returned answer and the
// recorded look; form tests build a RecordingForm. They share the global language table, which
// init() sets back to English before each test function and data row, so a test may load another
// language without restoring the old one.
class TestDialogs : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init()
    {
        XMLLanguage().SetCustomLangFolder(m_dir.path() + u'/');
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
    }

    void confirmationAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("yes") << u"Yes"_s << 6;
        QTest::newRow("no") << u"No"_s << 7;
    }
    void confirmationAnswers()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        // -1 is none of the expected results, so a dialog that never answered fails the
        // comparison.
        int answer = -1;
        const QByteArray name = button.toLatin1();
        const SeenDialog seen = runDialog(
            [&] {
                answer = MessageBoxByType(nullptr, u"Delete?"_s, mtConfirmation, mbYesNo, mbNo);
            },
            click(name.constData()));
        QCOMPARE(answer, result);
        QCOMPARE(seen.caption, u"Confirm"_s);
        QCOMPARE(seen.buttonTexts.value(u"Yes"_s), u"Yes"_s);
        QCOMPARE(seen.buttonTexts.value(u"No"_s), u"No"_s);
        QCOMPARE(seen.buttonNames.size(), 2);
        // The default is the button passed as the last argument, here No, although Yes is in the
        // set too.
        QCOMPARE(seen.defaultButton, u"No"_s);
    }

    // Escape gives Cancel (2) when there is one, No (7) for a Yes/No box and OK (1) when that is
    // the sole button. The default passed is mbYes in all rows, so a result taken from the default
    // button would not match.
    void escapeAnswersLikeThePlatform_data()
    {
        QTest::addColumn<uint>("buttons");
        QTest::addColumn<int>("result");
        QTest::newRow("yes no: No") << uint(mbYesNo) << 7;
        QTest::newRow("yes no cancel: Cancel") << uint(mbYesNoCancel) << 2;
        QTest::newRow("ok: OK") << uint(mbOKOnly) << 1;
    }
    void escapeAnswersLikeThePlatform()
    {
        QFETCH(uint, buttons);
        QFETCH(int, result);
        int answer = -1;
        runDialog(
            [&] { answer = MessageBoxByType(nullptr, u"?"_s, mtConfirmation, buttons, mbYes); },
            [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
        QCOMPARE(answer, result);
    }

    void captionOfType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("caption");
        QTest::newRow("warning") << int(mtWarning) << u"Warning"_s;
        QTest::newRow("error") << int(mtError) << u"Error"_s;
        QTest::newRow("information") << int(mtInformation) << u"Information"_s;
        QTest::newRow("confirmation") << int(mtConfirmation) << u"Confirm"_s;
    }
    void captionOfType()
    {
        QFETCH(int, type);
        QFETCH(QString, caption);
        const SeenDialog seen = runDialog(
            [&] { MessageBoxByType(nullptr, u"text"_s, TMsgDlgType(type), mbOKOnly, mbOK); },
            click("OK"));
        QCOMPARE(seen.caption, caption);
        QCOMPARE(seen.buttonTexts.value(u"OK"_s), u"&OK"_s);
    }

    // With mtCustom the caption handed in is not shown. The test asks just for a different one, as
    // the platform chooses it.
    void customTypeKeepsPlatformCaption()
    {
        const SeenDialog seen = runDialog(
            [] { MessageDlgKW(nullptr, u"text"_s, u"Given caption"_s, mtCustom, mbOKOnly, mbOK); },
            click("OK"));
        QVERIFY(seen.caption != u"Given caption"_s);
    }

    void givenCaptionIsUsed()
    {
        // Must exist before the dialog opens, because the line it looks for is logged by the
        // MessageDlgKW call.
        testsupport::DebugLogCapture log;
        const SeenDialog seen = runDialog(
            [] { MessageDlgKW(nullptr, u"The text"_s, u"My caption"_s, mtError, mbOKOnly, mbOK); },
            click("OK"));
        QCOMPARE(seen.caption, u"My caption"_s);
        QVERIFY(log.contains(u"MessageDlgKW(\"The text\", \"My caption\")"_s));
    }

    void languageWithoutButtonTextKeepsPlatformCaption()
    {
        // What the platform writes on a Yes button.
        QMessageBox plain;
        // Asked from a plain box instead of written as a literal, since this text depends on the
        // platform.
        const QString platformYes = plain.addButton(QMessageBox::Yes)->text();

        // The three cases in one file: No and the dialog caption have texts, while the key for Yes
        // is there but empty. The empty one must not blank the button.
        QVERIFY(testsupport::writeFile(
            m_dir.filePath(u"Partial.xml"_s),
            R"(<Language name="Partial"><String name="cSbtnNo">Nein</String>)"
            R"(<String name="SMsgDlgConfirm">Frage</String><String name="cSbtnYes"></String></Language>)"));
        QVERIFY(LoadUILanguage(u"Partial"_s));
        const SeenDialog seen =
            runDialog([] { MessageBoxByType(nullptr, u"?"_s, mtConfirmation, mbYesNo, mbYes); },
                      click("Yes"));
        QCOMPARE(seen.caption, u"Frage"_s);
        QCOMPARE(seen.buttonTexts.value(u"No"_s), u"Nein"_s);
        QCOMPARE(seen.buttonTexts.value(u"Yes"_s), platformYes);
    }

    void everyButtonAnswersItsResult_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::newRow("Cancel") << int(mbCancel) << u"Cancel"_s << 2;
        QTest::newRow("Abort") << int(mbAbort) << u"Abort"_s << 3;
        QTest::newRow("Retry") << int(mbRetry) << u"Retry"_s << 4;
        QTest::newRow("Ignore") << int(mbIgnore) << u"Ignore"_s << 5;
        QTest::newRow("All") << int(mbAll) << u"All"_s << 8;
        QTest::newRow("NoToAll") << int(mbNoToAll) << u"NoToAll"_s << 9;
        QTest::newRow("YesToAll") << int(mbYesToAll) << u"YesToAll"_s << 10;
        QTest::newRow("Close") << int(mbClose) << u"Close"_s << 11;
    }
    void everyButtonAnswersItsResult()
    {
        QFETCH(int, button);
        QFETCH(QString, name);
        QFETCH(int, result);
        int answer = -1;
        const QByteArray objectName = name.toLatin1();
        const SeenDialog seen = runDialog(
            [&] {
                // The button under test is paired with OK, and OK is the default, so its result
                // cannot come from the default button by accident.
                answer = MessageBoxByType(nullptr, u"?"_s, mtWarning,
                                          MsgDlgButtons({mbOK, TMsgDlgBtn(button)}), mbOK);
            },
            click(objectName.constData()));
        QCOMPARE(answer, result);
        QCOMPARE(seen.buttonNames.size(), 2);
    }

    // Centred on the window that is active, even when the owner is another window.
    void centredOnActiveWindow()
    {
        QWidget owner;
        // Owner and active window lie far apart: their centres are near (149, 99) and (769, 509)
        // before frames are added. A dialog centred on the owner would miss the tolerance of 2
        // pixels, which leaves room for integer rounding.
        owner.setGeometry(0, 0, 300, 200);
        owner.show();
        QWidget active;
        active.setGeometry(420, 260, 700, 500);
        active.show();
        active.activateWindow();
        QApplication::setActiveWindow(&active);
        QVERIFY(QTest::qWaitForWindowActive(&active));
        const SeenDialog seen = runDialog([&owner] { InfoBox(&owner, u"Centred"_s); }, click("OK"));
        const QPoint expected = active.frameGeometry().center();
        QVERIFY2((seen.geometry.center() - expected).manhattanLength() <= 2,
                 qPrintable(u"dialog centre %1,%2 expected %3,%4"_s.arg(seen.geometry.center().x())
                                .arg(seen.geometry.center().y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    void readingOrderOfActiveWindow()
    {
        QWidget active;
        active.setLayoutDirection(Qt::RightToLeft);
        active.show();
        QApplication::setActiveWindow(&active);
        QVERIFY(QTest::qWaitForWindowActive(&active));
        // Starts with the opposite value, so the test fails if the callback never runs. The box
        // has no owner, which leaves the active window as the source of the direction.
        Qt::LayoutDirection direction = Qt::LeftToRight;
        runDialog([] { InfoBox(nullptr, u"?"_s); },
                  [&direction](QMessageBox *box) {
                      direction = box->layoutDirection();
                      box->findChild<QAbstractButton *>(u"OK"_s)->click();
                  });
        QCOMPARE(direction, Qt::RightToLeft);
    }

    void layoutFormRunsOverridesOnce()
    {
        std::unique_ptr<RecordingForm> form(TAbstractLayoutForm::Create<RecordingForm>());
        // Create has run both steps by the time it returns, background before language. The count
        // checked after show() proves that showing does not run them again.
        QCOMPARE(form->calls, (QStringList{u"ApplyBackgroundColor"_s, u"InitLanguage"_s}));
        QCOMPARE(form->okCaptionSeen, u"&OK"_s);
        QCOMPARE(form->btnCancel->text(), u"&Cancel"_s);
        form->show();
        QCOMPARE(form->calls.size(), 2);
    }

    void layoutFormMadeWithoutCreateTranslatesBeforeShow()
    {
        // In C++ a virtual call made while the base is being constructed does not reach the
        // overrides here. A form built directly therefore has no calls until show() makes up for
        // them.
        RecordingForm form;
        QVERIFY(form.calls.isEmpty());
        form.show();
        QCOMPARE(form.calls, (QStringList{u"ApplyBackgroundColor"_s, u"InitLanguage"_s}));
    }

    void layoutFormTakesThemeBackground()
    {
        // The styles module has to exist and hold its colours before the form is created, because
        // the background is applied during Create. The first argument is the one expected in the
        // palette.
        CreateStylesModule();
        const QColor background(12, 34, 56);
        DM_Styles->SetRibbonBGColor(background, Qt::white, Qt::gray, Qt::black, Qt::yellow,
                                    Qt::black, Qt::blue, Qt::white);
        std::unique_ptr<RecordingForm> form(TAbstractLayoutForm::Create<RecordingForm>());
        QCOMPARE(form->palette().color(QPalette::Window), background);
        FreeStylesModule();
    }

    void layoutFormFollowsLanguageDirection()
    {
        QVERIFY(testsupport::writeFile(
            m_dir.filePath(u"Rtl.xml"_s),
            R"(<Language name="Rtl" BiDiMode="RightToLeft"><String name="cSbtnOK">Ok-rtl</String></Language>)"));
        QVERIFY(LoadUILanguage(u"Rtl"_s));
        std::unique_ptr<RecordingForm> form(TAbstractLayoutForm::Create<RecordingForm>());
        QCOMPARE(form->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(form->btnOK->text(), u"Ok-rtl"_s);
        // Unlike message dialogs, which keep the platform's text, a form button whose key is
        // missing ends up with an empty caption.
        QCOMPARE(form->btnCancel->text(), QString()); // a key the language lacks
    }

    void layoutFormButtonsAnswer()
    {
        std::unique_ptr<RecordingForm> form(TAbstractLayoutForm::Create<RecordingForm>());
        // Queued before exec() blocks and fired by its event loop. Passing the form as context
        // drops the call if the form is destroyed first. The second round shows that one form can
        // be run again with a fresh result.
        QTimer::singleShot(0, form.get(), [&form] { form->btnOK->click(); });
        QCOMPARE(form->exec(), int(QDialog::Accepted));
        QTimer::singleShot(0, form.get(), [&form] { form->btnCancel->click(); });
        QCOMPARE(form->exec(), int(QDialog::Rejected));
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
