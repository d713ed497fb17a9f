/*
 * Drives the main window through a list of text steps, mostly as a user would with mouse and
 * keyboard, and reports what is shown as JSON lines or pictures. TScript runs one line per timer
 * call, because a step that opens a modal window stays inside that window's loop and the following
 * lines must run there. TDialogAnswerer watches windows appear: it answers message boxes and file
 * dialogs from queues that earlier steps filled, and signals other modal windows and menus so that
 * the script goes on. The first failing step ends the run, and its code becomes the result of Run.
 */
#include "ShotScript.h"

#include "database/dmMain.h"
#include "editors/frmOptions.h"
#include "import/ui/frmImport.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainPlayer.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uDetailsThrottle.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridDisplayModel.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/grid/GridView.h"
#include "player/uPlaylist.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Flushed line by line, so a reader at the other end of a pipe gets each dump at once and not when
// the buffer fills.
void out(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Goes to stderr, which keeps stdout to the JSON lines of the dumps.
void note(const QString &text)
{
    std::fprintf(stderr, "zrv-mainshot: %s\n", qUtf8Printable(text));
}

// The text as a user reads it, so scripts can name a button without its mnemonic: "Save && E&xit"
// becomes "Save & Exit".
QString caption(const QAbstractButton *button)
{
    QString text = button->text();
    // A single "&" marks the mnemonic; "&&" is an ampersand.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // Double ampersands are parked as a control character by now, so this removes mnemonic marks
    // and leaves the literal ampersands to be put back.
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The first word of `text` (a word in double quotes may hold blanks) and the rest.
QString firstWord(const QString &text, QString *rest)
{
    // The work is done on a copy of its own, so a caller may pass the same string as text and as
    // rest, as EditCell does.
    const QString trimmed = text.trimmed();
    // End is the position just after the word. For "Media type" CD in quotes as typed here, the
    // closing quote is at 11, the word is the 10 characters between the quotes, and the rest
    // starts at 12 and is trimmed to CD.
    qsizetype end = 0;
    QString word;
    if (trimmed.startsWith(u'"')) {
        end = trimmed.indexOf(u'"', 1);
        if (end < 0)
            end = trimmed.size();
        word = trimmed.mid(1, end - 1);
        // Steps over the closing quote. With no closing quote the word runs to the end of the
        // text; end is then past the size, and mid gives an empty rest.
        ++end;
    } else {
        end = trimmed.indexOf(u' ');
        if (end < 0)
            end = trimmed.size();
        word = trimmed.left(end);
    }
    if (rest)
        *rest = trimmed.mid(end).trimmed();
    return word;
}

// Colours are written as #rrggbb, without the alpha part.
QString colourName(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// The widget of a catalogue view that a drop lands on: the area its rows are drawn in.
QWidget *dropTarget(GridView *view)
{
    if (auto *table = qobject_cast<GridTableView *>(view))
        return table->tableView()->viewport();
    if (auto *cards = qobject_cast<GridCardView *>(view))
        return cards->area()->viewport();
    return view;
}

// Any other text counts as false, the empty one and a misspelled word included.
bool isTrue(const QString &value)
{
    for (const char *word : {"1", "true", "yes", "on"})
        if (value.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Ties an option name, as the script writes it, to the control that edits it. The control is
// fetched by a function because Option checks names against the list before an options window
// exists.
struct TOptionControl {
    const char *Name;
    std::function<QWidget *(TOptionsForm &)> Control;
    // When set, ApplyOption reads a number as a position from 0; otherwise a number is looked up
    // among the items' data and then their texts.
    bool ByIndex = false; // a list whose option value is the item's position
};

// The lambda takes the form as an argument and captures nothing, so one static list serves
// whichever options window is open. The member has to be a pointer to a widget class.
#define ZRV_CONTROL(member) [](TOptionsForm &f) -> QWidget * { return f.member; }

// The options window's control of each option, as its OK stores them.
const QList<TOptionControl> &optionControls()
{
    // Built once, on first use. Callers compare the names without regard to case; names holding a
    // blank, such as Auto Update, have to be quoted in the script.
    static const QList<TOptionControl> list{
        {"Language", ZRV_CONTROL(cbLang)},
        {"ThemeIndex", ZRV_CONTROL(cbTheme), true},
        {"ColorSchemeAccentIndex", ZRV_CONTROL(cbColorSchemeAccent), true},
        {"CurrencySymbol", ZRV_CONTROL(cbCurrency)},
        {"LargeWidth", ZRV_CONTROL(edtTSWidth)},
        {"LargeHeight", ZRV_CONTROL(edtTSHeight)},
        {"NonClientDrawing", ZRV_CONTROL(cbNonClientDrawing)},
        {"DiscogsCountry", ZRV_CONTROL(cbDiscogsCountry)},
        {"DiscogsMediaType", ZRV_CONTROL(cbDiscogsMediaTypes), true},
        {"DiscogsResultsPerPage", ZRV_CONTROL(seDiscogsNoOfResults)},
        {"MusicBrainzCountry", ZRV_CONTROL(cbMusicBrainzCountry)},
        {"MusicBrainzMediaType", ZRV_CONTROL(cbMusicBrainzMediaTypes), true},
        {"MusicBrainzResultsPerPage", ZRV_CONTROL(seMusicBrainzNoOfResults)},
        {"Auto Update", ZRV_CONTROL(chbAutoUpdateSiteList)},
        {"Auto Update Interval", ZRV_CONTROL(cbUpdateInterval), true},
        {"MP3Scan.FindCoversLocally", ZRV_CONTROL(cbMP3ScanFindCovers)},
        {"MP3Scan.LookForBackCover", ZRV_CONTROL(cbMP3ScanBackCover)},
        {"MP3Scan.LookForMediaCover", ZRV_CONTROL(cbMP3ScanMediaCover)},
        {"MP3Scan.ImportOtherImages", ZRV_CONTROL(cbMP3ScanOtherImages)},
        {"Articles.Enabled", ZRV_CONTROL(cbArticlesEnabled)},
        {"Articles.DisplayMode", ZRV_CONTROL(cbArticlesDisplay), true},
        {"Articles.SortWithout", ZRV_CONTROL(cbArticlesSortWithout)},
        {"Articles.List", ZRV_CONTROL(edtArticlesList)},
        {"ProxyHost", ZRV_CONTROL(edtHost)},
        {"ProxyPort", ZRV_CONTROL(edtPort)},
        {"ProxyUsername", ZRV_CONTROL(edtUser)},
        {"ProxyPassword", ZRV_CONTROL(edtPassword)},
        {"DefaultValues.Channels", ZRV_CONTROL(vgDefaultValuesChannel)},
        {"DefaultValues.Condition", ZRV_CONTROL(vgDefaultValuesCondition)},
        {"DefaultValues.MediaCondition", ZRV_CONTROL(vgDefaultValuesMediaCondition)},
        {"DefaultValues.Genre", ZRV_CONTROL(vgDefaultValuesGenre)},
        {"DefaultValues.Location", ZRV_CONTROL(vgDefaultValuesLocation)},
        {"DefaultValues.MediaType", ZRV_CONTROL(vgDefaultValuesMediaTypes)},
        {"DefaultValues.Status", ZRV_CONTROL(vgDefaultValuesStatus)},
        {"DefaultValues.Quantity", ZRV_CONTROL(vgDefaultValuesQuantity)},
        {"DefaultValues.Rating", ZRV_CONTROL(vgDefaultValuesRating)},
        {"DefaultValues.Country", ZRV_CONTROL(vgDefaultValuesCountry)},
        {"DefaultValues.Owner", ZRV_CONTROL(vgDefaultValuesOwner)},
        {"DefaultValues.Spars", ZRV_CONTROL(vgDefaultValuesSpars)},
        {"DefaultValues.Currency", ZRV_CONTROL(vgDefaultValuesCurrency)},
        {"DefaultValues.PurchaseStore", ZRV_CONTROL(vgDefaultValuesPurchaseStore)},
        {"DefaultValues.IsLive", ZRV_CONTROL(vgDefaultValuesIsLive)},
        {"DefaultValues.IsRare", ZRV_CONTROL(vgDefaultValuesIsRare)},
        {"DefaultValues.BPM", ZRV_CONTROL(vgDefaultValuesBPM)},
        {"CustomFieldsEnabled", ZRV_CONTROL(cbEnableCustom)},
        {"Player.TaskbarButtons", ZRV_CONTROL(cbPlayerTaskbarButtons)},
        {"Player.TaskbarProgress", ZRV_CONTROL(cbPlayerTaskbarProgress)},
        {"Player.KeyboardMediaKeys", ZRV_CONTROL(cbPlayerKeyboardMedia)},
    };
    return list;
}

#undef ZRV_CONTROL

// Types `text` key by key; a character no key of the keyboard carries comes as the text
// of a key press, as an input method hands it over.
void typeText(QWidget *target, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Printable ASCII, from the blank to the tilde, goes out as real key clicks. Control
        // characters and DEL fall through to the text path below.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) {
            QTest::keyClick(target, char(c.unicode()));
            continue;
        }
        // A character outside the basic plane is two QChars, a surrogate pair, and has to be sent
        // as one text; sent in halves it would be two broken characters. A high surrogate at the
        // very end is sent alone.
        const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, text.mid(i, length),
                            Qt::NoModifier);
        // The loop's own step counts one unit, so a pair adds one more here.
        i += length - 1;
    }
}

// Replaces the text of a focused editor as a user does: select all, then type.
void retype(QWidget *editor, const QString &text)
{
    // The key presses below go to this widget directly, but an editor may treat selection and
    // input differently without the focus.
    editor->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    // Typing replaces the selection with its first character; an empty text types nothing, so the
    // selected text has to be deleted by a key of its own.
    if (text.isEmpty())
        QTest::keyClick(editor, Qt::Key_Delete);
    else
        typeText(editor, text);
}

} // namespace

// ---- answers ------------------------------------------------------------------------------

TDialogAnswerer::TDialogAnswerer(QObject *parent) : QObject(parent)
{
    // Installed on the application, the filter sees windows opened anywhere in the program, so no
    // step has to announce which window it will open.
    qApp->installEventFilter(this);
}

TDialogAnswerer::~TDialogAnswerer()
{
    qApp->removeEventFilter(this);
}

// Accepts a word for a later message box and returns false for anything else, which Step turns
// into a failure. Answers are used in the order queued, one for each box; one that is not needed
// stays for the next box.
bool TDialogAnswerer::QueueAnswer(const QString &answer)
{
    const QString word = answer.trimmed().toLower();
    if (word != u"yes" && word != u"no" && word != u"ok" && word != u"cancel")
        return false;
    // Stored trimmed and in lower case, so Answer can compare it as it is.
    FAnswers.enqueue(word);
    return true;
}

// Sorts windows by who deals with them: message boxes and file dialogs are answered here, other
// modal windows and menus are handed to the script. It returns false throughout, so the watched
// object still gets its event.
bool TDialogAnswerer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    auto *window = qobject_cast<QWidget *>(watched);
    // Child widgets get show and hide events too; a page or a button appearing is no new window.
    if (!window || !window->isWindow())
        return false;
    if (event->type() == QEvent::Hide) {
        // Tool tips and popups come and go while the window below stays in use, so their hiding
        // does not start the check for an active window in Run.
        if (window->windowType() != Qt::ToolTip && window->windowType() != Qt::Popup)
            emit windowHidden();
        return false;
    }
    // Answered from the window's own loop, once it runs.
    if (auto *box = qobject_cast<QMessageBox *>(window)) {
        // Copied when the box shows, so a dump made after the box has closed can still report its
        // text. Steps that may raise a box clear it first.
        FMessage = box->text();
        AnswerWhenInFront(window, 0);
    } else if (qobject_cast<QFileDialog *>(window)) {
        AnswerWhenInFront(window, 0);
    } else if (window->isModal() || qobject_cast<QMenu *>(window)) {
        // A menu is taken here although it is not modal: opening one can hold up the step in the
        // menu's own loop, so the next lines have to run from there.
        emit modalShown(window);
    }
    return false;
}

void TDialogAnswerer::AnswerWhenInFront(QWidget *window, int tries)
{
    // From the window's own loop, once it has the keyboard (as a user answers it); the
    // window system tells of that a little after the window shows.
    const QPointer<QWidget> guard(window);
    // A zero timer lets the show event finish first. Each further try is a new timer call, not a
    // nested one, so the window's loop keeps handling events in between.
    QTimer::singleShot(0, this, [this, guard, tries] {
        // The window may have been closed or destroyed before the timer fires; the guarded pointer
        // is null then.
        if (!guard || !guard->isVisible())
            return;
        // Tries 0 to 199 ask for activation and wait. At try 200 the window is answered even if it
        // is not active, so a platform that does not report activation cannot hang the run.
        if (!guard->isActiveWindow() && tries < 200) {
            guard->activateWindow();
            AnswerWhenInFront(guard, tries + 1);
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(guard.data()))
            Answer(box);
        else if (auto *dialog = qobject_cast<QFileDialog *>(guard.data()))
            Answer(dialog);
    });
}

// Takes one queued answer, if there is one, and turns it into a click on a button. Whatever
// happens the box is meant to end here, since the step that raised it waits in the box's loop.
void TDialogAnswerer::Answer(QMessageBox *box)
{
    if (!box->isVisible())
        return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(box->text()));
    QAbstractButton *button = nullptr;
    if (!FAnswers.isEmpty()) {
        // The answer is used up even if the box lacks its button, so later answers keep matching
        // later boxes.
        const QString wanted = FAnswers.dequeue();
        const QMessageBox::StandardButton standard = wanted == u"yes"  ? QMessageBox::Yes
                                                     : wanted == u"no" ? QMessageBox::No
                                                     : wanted == u"ok" ? QMessageBox::Ok
                                                                       : QMessageBox::Cancel;
        button = box->button(standard);
        // A missing button is recorded, not acted on: the code below still closes the box with
        // another button, and Next or Option then picks the failure up and stops the run.
        if (!button)
            FFailure =
                QStringLiteral("the question \"%1\" has no %2 button").arg(box->text(), wanted);
    }
    // A careful user confirms what was asked for: Yes, else OK, else the default.
    for (const QMessageBox::StandardButton standard : {QMessageBox::Yes, QMessageBox::Ok})
        if (!button)
            button = box->button(standard);
    // Boxes with neither Yes nor OK: the default button, then the one Escape would press, then the
    // first in the list.
    if (!button)
        button = box->defaultButton();
    if (!button)
        button = box->escapeButton();
    if (!button && !box->buttons().isEmpty())
        button = box->buttons().constFirst();
    // A real click makes the box report that button to its caller. Reject is for a box without
    // buttons.
    if (button)
        QTest::mouseClick(button, Qt::LeftButton);
    else
        box->reject();
}

// Types the next queued path into the dialog and confirms it with Return. On each path that cannot
// go on the dialog is rejected, so the step that opened it can return.
void TDialogAnswerer::Answer(QFileDialog *dialog)
{
    if (!dialog->isVisible())
        return;
    // Not a failure: the run goes on as if the user had pressed Cancel, and the note tells why
    // nothing was opened or saved.
    if (FFiles.isEmpty()) {
        note(QStringLiteral("a file dialog was cancelled: no \"file\" step named a path"));
        dialog->reject();
        return;
    }
    const QString path = FFiles.dequeue();
    // This is the object name Qt gives the name box of its own, non-native file dialog.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!edit) {
        FFailure = QStringLiteral("the file dialog has no file name box");
        dialog->reject();
        return;
    }
    retype(edit, path);
    // Return may first close the box's completion list.
    for (int i = 0; i < 2 && dialog->isVisible(); ++i)
        QTest::keyClick(edit, Qt::Key_Return);
    // Still open after two Returns means that the dialog refused the path. The failure is stored,
    // and the dialog is closed so that its loop ends.
    if (dialog->isVisible()) {
        FFailure = QStringLiteral("the file dialog did not take %1").arg(path);
        dialog->reject();
    }
}

// ---- the script ---------------------------------------------------------------------------

TScript::TScript(TZRVMainForm &form, TDialogAnswerer &answerer, QStringList lines)
    : FForm(form), FAnswerer(answerer), FLines(std::move(lines))
{
}

// Connects the answerer's signals, queues the first line and blocks until Finish leaves the loop.
// Nested loops of windows run the lines in between, so the returned code may have been set from
// deep inside one.
int TScript::Run()
{
    // A window for the script to drive runs the next steps in its own loop, whether a step
    // opened it or it opened while events ran (a drop opens the import wizard once the drop
    // has ended).
    connect(&FAnswerer, &TDialogAnswerer::modalShown, this, [this](QWidget *window) {
        // FOptionName is set just while an option step waits for its window. An options window
        // opened in another way, by an action step for example, is driven by the script lines like
        // any other.
        if (auto *options = qobject_cast<TOptionsForm *>(window); options && !FOptionName.isEmpty())
            QMetaObject::invokeMethod(
                this, [this, options = QPointer(options)] { ApplyOption(options); },
                Qt::QueuedConnection);
        else
            QueueNext();
    });
    // Without a window manager nothing gives the window below a closed one the keyboard.
    connect(&FAnswerer, &TDialogAnswerer::windowHidden, this, [this] {
        // Delayed by one turn of the loop, because a window being hidden may still count as
        // active, and another may take over by itself.
        QTimer::singleShot(0, this, [this] {
            if (QApplication::activeWindow() && QApplication::activeWindow()->isVisible())
                return;
            // An open modal window goes before the main window, which it blocks.
            QWidget *front = ActiveModal() ? ActiveModal() : &FForm;
            front->activateWindow();
        });
    });
    QueueNext();
    FLoop.exec();
    return FCode;
}

GridView *TScript::View() const
{
    return FForm.ActiveView();
}

// Null when no view is active, so each step that needs a controller has to check.
GridController *TScript::Controller() const
{
    return View() ? View()->controller() : nullptr;
}

QWidget *TScript::ActiveModal() const
{
    return QApplication::activeModalWidget();
}

// Lets the effects of a step arrive before the next line looks at the window. Handling events can
// open a modal window and run further lines inside this call, so Next checks its state again
// afterwards.
void TScript::Settle()
{
    // Several rounds, since handling one event can post others, and so can flushing the details
    // timer.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A pending details update is run now and not waited for, so a following dump sees the
        // details of the record just selected.
        if (auto *views = TZRVViewsController::Of(FForm); views && views->DetailTimer()->Pending())
            views->DetailTimer()->Flush();
    }
}

// Asks for one more call of Next from whichever loop is running then. It may be called from
// several places for the same step; while one call is queued, further requests are dropped.
void TScript::QueueNext()
{
    if (FNextQueued || FFinished)
        return;
    FNextQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Has to be cleared before the call. Next can stay inside a step for as long as a window
        // is open, and that window's loop needs to queue the following lines meanwhile.
        FNextQueued = false;
        Next();
    });
}

// Ends the run with the given code. The first call decides: later ones, made while windows unwind,
// return at once and leave the code as it is.
void TScript::Finish(int code)
{
    if (FFinished)
        return;
    // Set before the windows are closed, because closing them handles events, and no further
    // script line may start then.
    FFinished = true;
    FCode = code;
    if (FIdlePoll)
        FIdlePoll->stop();
    // Modal windows still open unwind their own loops first; a window whose work runs
    // (an import) closes once the work has stopped.
    for (int i = 0; i < 500 && ActiveModal(); ++i) {
        // Asked for anew in each pass, so stacked windows close from the front to the back. The
        // limit of 500 passes keeps a window that refuses to close from holding up the end for
        // good.
        QWidget *modal = ActiveModal();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        Settle();
    }
    FLoop.exit(code);
}

// Returns the failure code, so a step can report and leave in one statement.
int TScript::Fail(const QString &text)
{
    note(text);
    return 1;
}

// Tells whether script lines may run although a step is still under way: yes for a menu or a modal
// window of the program, no for message boxes and file dialogs, which TDialogAnswerer deals with.
bool TScript::ScriptWindowInFront() const
{
    if (qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        return true;
    QWidget *modal = ActiveModal();
    return modal && !qobject_cast<QMessageBox *>(modal) && !qobject_cast<QFileDialog *>(modal);
}

// Runs at most one script line and queues the next call. It can be entered again while an outer
// call is still inside a step, so FIndex and FStepsStarted are shared by all levels, and local
// copies may be out of date after anything that handles events.
void TScript::Next()
{
    // An option or wait-idle step sets FWaiting; calls that were queued before end here, and the
    // step sees to it that the script continues.
    if (FFinished || FWaiting)
        return;
    // The command of a step still runs (its question is being answered): the step queues
    // the next one when it returns.
    if (FStepDepth > 0 && !ScriptWindowInFront())
        return;
    // The count tells whether lines ran inside Settle. If it was 3 and a window that opened there
    // ran two lines, it is 5 afterwards, and this call gives way, since those lines have queued
    // their own successor.
    const qint64 started = FStepsStarted;
    Settle();
    // A window opened meanwhile ran the next steps in its own loop.
    if (FFinished || FWaiting || FStepsStarted != started)
        return;
    // Failures met while a box or dialog was answered surface here, after the step that opened it
    // has returned, and before another line can run.
    if (const QString failure = FAnswerer.TakeFailure(); !failure.isEmpty()) {
        note(failure);
        Finish(1);
        return;
    }
    while (FIndex < FLines.size()) {
        // The index moves on before the step runs. A step that opens a window is still running
        // when its loop calls Next again, and that call has to take the following line, not this
        // one.
        const QString line = FLines.at(FIndex++).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype space = line.indexOf(u' ');
        const QString step = space < 0 ? line : line.left(space);
        // The argument is trimmed, so a step cannot pass blanks at its start or end.
        const QString arg = space < 0 ? QString() : line.mid(space + 1).trimmed();
        ++FStepsStarted;
        int code = 0;
        {
            // A step that opens a window returns only when that window closes; the
            // window's own loop runs the next steps meanwhile (see Run).
            const QScopedValueRollback running(FStepDepth, FStepDepth + 1);
            code = Step(step, arg);
        }
        // Queued even after a failure or the start of a wait: Next returns at once when FFinished
        // or FWaiting is set, and the end of a wait queues again.
        QueueNext();
        if (code != 0) {
            std::fprintf(stderr, "zrv-mainshot: line %lld: %s\n", static_cast<long long>(FIndex),
                         qPrintable(line));
            FIndex = FLines.size();
            Finish(code);
        }
        return;
    }
    // No lines are left. If the last one ran inside an open window, Finish also closes that
    // window.
    Finish(0);
}

// Returns 0 or 1 like a step, and hands the position back in item. Without a controller item is
// -1, so after a 0 the caller may use the controller without a check.
int TScript::ItemOfField(const QString &field, int &item) const
{
    GridController *c = Controller();
    item = c ? c->itemByFieldName(field) : -1;
    if (item < 0)
        note(QStringLiteral("no item for the field %1").arg(field));
    return item < 0 ? 1 : 0;
}

// Runs one step and returns 0 for success, 1 for a failure and 2 for a step name it does not know.
// The call may last as long as a window the step opens, with later lines run inside it.
int TScript::Step(const QString &step, const QString &arg)
{
    // Indexed by the number of the view step: "view 3" triggers actAlbumTableView. The range check
    // below has to follow the length of this list.
    static const char *const views[] = {"actThumbView", "actCardsView", "actShelveView",
                                        "actAlbumTableView", "actTracksView"};
    GridController *c = Controller();
    int item = -1;
    if (step == u"view") {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || n < 0 || n > 4)
            return 1;
        FForm.Action(QLatin1String(views[n]))->trigger();
    } else if (step == u"action") {
        // The name is looked for from the front to the back: the open menu, the modal window, the
        // main window's actions, and last a button of that name. The first hit wins.
        QAction *action = nullptr;
        // An open menu takes its own actions as a click would, and closes.
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                if (a->objectName() == arg)
                    action = a;
            if (action)
                menu->hide();
        }
        if (!action)
            if (QWidget *window = QApplication::activeModalWidget())
                action = window->findChild<QAction *>(arg);
        if (!action)
            action = FForm.Action(arg);
        if (!action)
            action = FForm.findChild<QAction *>(arg);
        // A button of that name (one that is no action, such as a drop-down button).
        if (!action) {
            QWidget *window = QApplication::activeModalWidget();
            auto *button = (window ? window : static_cast<QWidget *>(&FForm))
                               ->findChild<QAbstractButton *>(arg);
            if (button && button->isVisible() && button->isEnabled()) {
                FAnswerer.ClearMessage();
                auto *tool = qobject_cast<QToolButton *>(button);
                // An instant-popup button has a menu and no click of its own. showMenu returns
                // when the menu has closed; the lines that use the menu run in its loop.
                if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
                    tool->showMenu();
                else
                    button->click();
                return 0;
            }
        }
        if (!action)
            return Fail(QStringLiteral("no action %1").arg(arg));
        // Cleared before the trigger, so a message reported later comes from this step or one
        // after it.
        FAnswerer.ClearMessage();
        action->trigger();
    } else if (step == u"close") {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            popup->close();
            return 0;
        }
        QWidget *modal = ActiveModal();
        if (!modal)
            return 1;
        // Escape is tried first, as it lets the window cancel in its own way; one that stays open
        // is closed outright.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &press);
        if (modal->isVisible())
            modal->close();
    } else if (step == u"group") {
        if (ItemOfField(arg, item) != 0)
            return 1;
        // The new level goes below those present: with two grouped columns it gets index 2.
        c->setGroupIndex(item, int(c->groupedItems().size()));
    } else if (step == u"ungroup") {
        if (!c)
            return 1;
        c->clearGrouping();
    } else if (step == u"sort") {
        const QStringList parts = arg.split(u' ', Qt::SkipEmptyParts);
        if (parts.isEmpty() || ItemOfField(parts.first(), item) != 0)
            return 1;
        // A missing second word, or one other than desc, sorts ascending.
        const bool desc = parts.value(1).compare(u"desc", Qt::CaseInsensitive) == 0;
        c->setSortOrder(item, desc ? GridSortOrder::Descending : GridSortOrder::Ascending);
    } else if (step == u"search-by") {
        QComboBox *combo = FForm.SearchByCombo();
        // Three ways to name the entry, and an earlier hit stops the later ones: its caption, the
        // field name kept with the entry, and the display label of a dataset field of that name.
        int index = combo->findText(arg);
        // A field name: the entry that searches that field.
        for (int i = 0; i < combo->count() && index < 0; ++i)
            if (combo->itemData(i, Qt::UserRole + 1).toString().compare(arg, Qt::CaseInsensitive) ==
                0)
                index = i;
        if (index < 0 && DataModuleMain) {
            for (Dataset *d : {DataModuleMain->qReleasesMain, DataModuleMain->qTracksAll})
                if (Field *f = d->findField(arg); f && index < 0)
                    index = combo->findText(f->displayLabel());
        }
        if (index < 0)
            return Fail(QStringLiteral("\"Search by\" has no %1").arg(arg));
        combo->setCurrentIndex(index);
    } else if (step == u"keyword") {
        auto *views = TZRVViewsController::Of(FForm);
        // The editor is not of one fixed kind: it can be a text box, a combo box, or a composite
        // control with a text box inside. The text is set directly and the search is then
        // triggered.
        QWidget *editor = views ? views->SearchEditor() : nullptr;
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(arg);
        else if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(arg);
        else if (auto *inner = editor ? editor->findChild<QLineEdit *>() : nullptr)
            inner->setText(arg);
        else
            return 1;
        FForm.Action(QStringLiteral("actSearch"))->trigger();
    } else if (step == u"select") {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || !c || n < 0)
            return 1;
        // Group rows have a group of 0 or more and are not counted. With the rows group, A, B,
        // group, C, "select 2" takes C.
        int seen = 0;
        for (const auto &row : c->rows()) {
            if (row.group >= 0)
                continue;
            if (seen++ == n) {
                View()->setFocus();
                c->clearSelection();
                c->setFocusedRecord(row.record);
                c->selectRecord(row.record);
                return 0;
            }
        }
        return Fail(QStringLiteral("no visible data row %1").arg(n));
    } else if (step == u"drop-on-playlist") {
        GridView *view = View();
        QTreeWidget *tree = FForm.MainPlayer() ? FForm.MainPlayer()->PlaylistTree() : nullptr;
        if (!view || !tree)
            return 1;
        // The events only borrow the data, so it is kept here until the drop has been handled and
        // is deleted afterwards.
        std::unique_ptr<QMimeData> mime(view->selectedRecordsMimeData());
        const QPoint at = tree->viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
    } else if (step == u"sql") {
        if (!DataModuleMain || !DataModuleMain->IsConnected())
            return 1;
        try {
            // A connection of its own to the same file, so the change reaches the program as one
            // made by another program would. It waits up to 5000 ms for a lock to clear.
            SqlConnection outside(QStringLiteral("zrv-mainshot-outside"));
            outside.setDatabaseName(DataModuleMain->DatabasePath());
            outside.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            outside.open();
            outside.exec(arg);
            outside.close();
        } catch (const std::exception &e) {
            return Fail(QString::fromUtf8(e.what()));
        }
    } else if (step == u"click") {
        return Click(arg);
    } else if (step == u"type") {
        return Type(arg);
    } else if (step == u"key") {
        return Key(arg);
    } else if (step == u"edit-cell") {
        return EditCell(arg);
    } else if (step == u"drop-files") {
        return DropFiles(arg);
    } else if (step == u"option") {
        return Option(arg);
    } else if (step == u"answer") {
        // Has to stand before the line that raises the question: while a step waits on a message
        // box, Next runs no further line. The same holds for the file step.
        if (!FAnswerer.QueueAnswer(arg))
            return Fail(QStringLiteral("answer takes yes, no, ok or cancel, not \"%1\"").arg(arg));
    } else if (step == u"file") {
        if (arg.isEmpty())
            return Fail(QStringLiteral("file takes a path"));
        // A relative path is taken from the current folder of this process, not from the folder
        // the dialog happens to show.
        FAnswerer.QueueFile(QFileInfo(arg).isRelative() ? QFileInfo(arg).absoluteFilePath() : arg);
    } else if (step == u"wait-idle") {
        return WaitIdle(arg);
    } else if (step == u"screenshot") {
        // The frontmost window is pictured: an open popup, else the modal window, else the main
        // window.
        QWidget *window = QApplication::activePopupWidget();
        if (!window)
            window = ActiveModal();
        if (!window)
            window = &FForm;
        window->repaint();
        if (arg.isEmpty() || !window->grab().save(arg))
            return 1;
    } else if (step == u"dump") {
        Dump();
    } else {
        note(QStringLiteral("unknown step \"%1\"").arg(step));
        return 2;
    }
    return 0;
}

// ---- what a user does ---------------------------------------------------------------------

int TScript::Type(const QString &text)
{
    // Text goes to the control that has the focus, so a click or key step usually comes first. All
    // characters go to this control, even if one of them moves the focus.
    QWidget *target = QApplication::focusWidget();
    if (!target)
        return Fail(QStringLiteral("no control has the focus to type into"));
    FAnswerer.ClearMessage();
    typeText(target, text);
    return 0;
}

// Sends each key of a sequence, such as "Ctrl+K, Ctrl+C". All of them are checked before the first
// is sent, so a bad sequence changes nothing.
int TScript::Key(const QString &sequence)
{
    const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    if (keys.isEmpty())
        return Fail(QStringLiteral("no key sequence \"%1\"").arg(sequence));
    for (int i = 0; i < keys.count(); ++i) {
        if (keys[i].key() == Qt::Key_unknown)
            return Fail(QStringLiteral("no key sequence \"%1\"").arg(sequence));
    }
    FAnswerer.ClearMessage();
    for (int i = 0; i < keys.count(); ++i) {
        // The control that has the focus now, else the window in front.
        QWidget *target = QApplication::focusWidget();
        if (!target)
            target = ActiveModal();
        if (!target)
            target = QApplication::activeWindow();
        if (!target)
            target = &FForm;
        QTest::keyClick(target, keys[i].key(), keys[i].keyboardModifiers());
    }
    return 0;
}

// Matches a button by object name or by its caption without the mnemonic, and other controls by
// object name. Buttons are tried in all the windows before any other control is.
int TScript::Click(const QString &name)
{
    // The window in front first; a user cannot click a hidden button.
    QList<QWidget *> windows;
    if (QWidget *popup = QApplication::activePopupWidget())
        windows << popup;
    if (QWidget *modal = ActiveModal())
        windows << modal;
    windows << &FForm;
    for (QWidget *window : std::as_const(windows)) {
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
            if (!b->isVisible() || (b->objectName() != name && caption(b) != name))
                continue;
            // The first visible match decides. A disabled one fails the step instead of letting
            // the search move on to another of the same name.
            if (!b->isEnabled())
                return Fail(QStringLiteral("the button %1 is disabled").arg(name));
            FAnswerer.ClearMessage();
            // The click may run a whole window's loop or close the window the button is in, so the
            // button is not used afterwards.
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
            return 0;
        }
    }
    // Another control of that name: a click puts the focus in it (a text box, a list).
    for (QWidget *window : std::as_const(windows)) {
        for (QWidget *w : window->findChildren<QWidget *>(name)) {
            if (!w->isVisible())
                continue;
            if (!w->isEnabled())
                return Fail(QStringLiteral("the control %1 is disabled").arg(name));
            FAnswerer.ClearMessage();
            QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
            return 0;
        }
    }
    return Fail(QStringLiteral("no button or control named %1 is shown").arg(name));
}

// Edits a cell of the table view with the mouse and keyboard. In the argument 3 "Release name" New
// text, the row is 3, counted from 0 over data rows, the column is the quoted part, and all the
// rest is the text. The view has to be in edit mode already.
int TScript::EditCell(const QString &arg)
{
    QString rest;
    bool ok = false;
    const int n = firstWord(arg, &rest).toInt(&ok);
    const QString column = firstWord(rest, &rest);
    const QString text = rest;
    auto *view = qobject_cast<GridTableView *>(View());
    if (!ok || n < 0 || column.isEmpty())
        return Fail(QStringLiteral("edit-cell takes a row, a column and a text"));
    if (!view)
        return Fail(QStringLiteral("the focused view is no table"));
    if (!view->isEditing())
        return Fail(QStringLiteral("the focused view is not editable (actToggleGridEditMode)"));
    QTableView *table = view->tableView();
    QAbstractItemModel *model = table->model();
    int row = -1;
    // The count goes up for data rows alone, as the right side of the && is skipped for a negative
    // record. With the records -1, 4, 7 and n = 1, row 2 is found.
    for (int r = 0, seen = 0; r < model->rowCount() && row < 0; ++r)
        if (model->index(r, 0).data(GridDisplayModel::RecordRole).toInt() >= 0 && seen++ == n)
            row = r;
    int col = -1;
    const GridController *c = view->controller();
    // A column is found by its shown header or its field name, without regard to case. Hidden
    // columns are passed over, as a user could not click them.
    for (int logical = 0; logical < model->columnCount() && col < 0; ++logical) {
        if (table->horizontalHeader()->isSectionHidden(logical))
            continue;
        const int itemIndex = view->displayModel()->columnItems().value(logical, -1);
        const QString header = model->headerData(logical, Qt::Horizontal).toString();
        const QString field =
            itemIndex >= 0 && itemIndex < c->itemCount() ? c->item(itemIndex).fieldName : QString();
        if (header.compare(column, Qt::CaseInsensitive) == 0 ||
            field.compare(column, Qt::CaseInsensitive) == 0)
            col = logical;
    }
    if (row < 0 || col < 0)
        return Fail(QStringLiteral("no cell at row %1, column %2").arg(n).arg(column));
    const QModelIndex index = model->index(row, col);
    // Has to come before the cell's rectangle is asked for; a cell outside the visible part could
    // not be clicked.
    table->scrollTo(index);
    QString failure;
    // The handler writes to a local variable, so it has to be disconnected on each way out after
    // this point.
    const QMetaObject::Connection failed =
        connect(view, &GridView::editFailed, this, [&failure](const QString &m) { failure = m; });
    const QPoint at = table->visualRect(index).center();
    FAnswerer.ClearMessage();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The double click counts as having opened an editor when the focus is now in a widget inside
    // the viewport, and not on the table or the viewport itself.
    QWidget *editor = QApplication::focusWidget();
    if (!editor || editor == table || editor == table->viewport() ||
        !table->viewport()->isAncestorOf(editor)) {
        disconnect(failed);
        return Fail(QStringLiteral("no editor opened on row %1, column %2").arg(n).arg(column));
    }
    retype(editor, text);
    // Return ends the edit. The focused widget is asked for again, since typing may have moved the
    // focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : editor,
                    Qt::Key_Return);
    disconnect(failed);
    if (!failure.isEmpty())
        return Fail(failure);
    return 0;
}

// Plays a drag of files onto the active view, with the enter, move and drop events a real one
// brings. Paths with blanks are put in double quotes.
int TScript::DropFiles(const QString &arg)
{
    QList<QUrl> urls;
    for (const QString &path : QProcess::splitCommand(arg))
        urls << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    GridView *view = View();
    if (urls.isEmpty())
        return Fail(QStringLiteral("drop-files takes one path or more"));
    if (!view)
        return Fail(QStringLiteral("no catalogue view has the focus"));
    QWidget *target = dropTarget(view);
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Qt sends no drop to a widget that refused the drag, so the step stops here as well.
    if (!enter.isAccepted())
        return Fail(QStringLiteral("the view does not take dropped files"));
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    FAnswerer.ClearMessage();
    QApplication::sendEvent(target, &drop);
    return 0;
}

// Sets one option through the options window. It triggers the command and blocks in the window's
// loop, where ApplyOption does the work; FOptionName and FOptionValue carry the request in and the
// outcome back.
int TScript::Option(const QString &arg)
{
    QString value;
    const QString name = firstWord(arg, &value);
    // firstWord unquotes just the name, so a value in quotes, as in DiscogsCountry "United
    // States", loses its quotes here.
    if (value.startsWith(u'"') && value.endsWith(u'"') && value.size() >= 2)
        value = value.mid(1, value.size() - 2);
    bool known = false;
    for (const TOptionControl &o : optionControls())
        known = known || name.compare(QLatin1String(o.Name), Qt::CaseInsensitive) == 0;
    if (!known)
        return Fail(QStringLiteral("the options window has no control for %1").arg(name));
    QAction *options = FForm.Action(QStringLiteral("actOptions"));
    if (!options || !options->isEnabled())
        return Fail(QStringLiteral("the options command is not available"));
    FOptionName = name;
    FOptionValue = value;
    // Keeps script lines from running inside the options window while ApplyOption operates it.
    FWaiting = true;
    FAnswerer.ClearMessage();
    // Returns once the window has closed and the main window has taken the options.
    options->trigger();
    FWaiting = false;
    // ApplyOption empties the name when it starts, so a name still present means that no options
    // window came up.
    const bool applied = FOptionName.isEmpty();
    FOptionName.clear();
    if (!applied)
        return Fail(QStringLiteral("the options window did not open"));
    if (const QString failure = FAnswerer.TakeFailure(); !failure.isEmpty())
        return Fail(failure);
    if (!FOptionValue.isNull())
        return Fail(FOptionValue);
    return 0;
}

void TScript::ApplyOption(TOptionsForm *form)
{
    // Taken over and emptied at once: the empty name tells Option that the window opened, and the
    // value is free to carry back an error text.
    const QString name = std::exchange(FOptionName, QString());
    const QString value = std::exchange(FOptionValue, QString());
    if (!form || !form->isVisible())
        return;
    // What goes wrong is handed back in the value, which is null when all went well.
    const auto refuse = [this, form](const QString &why) {
        // Rejecting the window ends its loop, so the trigger call in Option returns and finds the
        // text.
        FOptionValue = why;
        form->reject();
    };
    const TOptionControl *option = nullptr;
    for (const TOptionControl &o : optionControls())
        if (name.compare(QLatin1String(o.Name), Qt::CaseInsensitive) == 0)
            option = &o;
    QWidget *control = option ? option->Control(*form) : nullptr;
    if (!control)
        return refuse(QStringLiteral("the options window has no control for %1").arg(name));
    // The page of the control, by its tab.
    for (int i = 0; i < form->tabs->count(); ++i) {
        // The tab is clicked just when the control lies on another page, because a hidden control
        // could not take the focus or the keys.
        if (form->tabs->widget(i) && form->tabs->widget(i)->isAncestorOf(control) &&
            form->tabs->currentIndex() != i) {
            QTabBar *bar = form->tabs->tabBar();
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
        }
    }
    if (auto *combo = qobject_cast<QComboBox *>(control); combo && combo->isEditable()) {
        retype(combo->lineEdit(), value);
    } else if (combo) {
        // For an option kept as a position, a number is that position: "ThemeIndex 2" is the third
        // item. Otherwise, or when the number is negative, the value is looked for in the items'
        // data, then in their texts without regard to case.
        int target = -1;
        bool number = false;
        const int position = value.toInt(&number);
        if (option->ByIndex && number)
            target = position;
        if (target < 0)
            target = combo->findData(value);
        if (target < 0)
            target = combo->findText(value, Qt::MatchFixedString);
        if (target < 0 || target >= combo->count())
            return refuse(QStringLiteral("%1 has no choice %2").arg(name, value));
        // The arrow keys move through the list as a user does.
        combo->setFocus(Qt::OtherFocusReason);
        // From item 4 to item 1 this presses Up three times. The bound is above the longest way
        // through the list, so a list that does not move ends the loop, and the check below
        // reports it.
        for (int i = 0; i <= combo->count() && combo->currentIndex() != target; ++i)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        if (combo->currentIndex() != target)
            return refuse(QStringLiteral("%1 did not take %2").arg(name, value));
    } else if (auto *check = qobject_cast<QAbstractButton *>(control)) {
        // Space toggles the button, so it is pressed just when the state differs from the wanted
        // one.
        if (check->isCheckable() && check->isChecked() != isTrue(value)) {
            check->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(check, Qt::Key_Space);
        }
    } else if (qobject_cast<QLineEdit *>(control) || qobject_cast<QAbstractSpinBox *>(control)) {
        retype(control, value);
    } else {
        return refuse(QStringLiteral("%1 is no control a value can be typed into").arg(name));
    }
    FOptionValue = QString(); // null: applied
    auto *ok = form->findChild<QPushButton *>(QStringLiteral("btnOK"));
    if (!ok || !ok->isEnabled())
        return refuse(QStringLiteral("the options window's OK is not available"));
    QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
}

// Idle means no running import, no wait cursor, no visible progress bar in the status bar, no busy
// thread in the global pool and no details update pending. Work on threads outside that pool is
// not noticed unless one of the other signs shows it.
bool TScript::IsIdle() const
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *wizard = qobject_cast<TZRVImportForm *>(w); wizard && wizard->IsJobRunning())
            return false;
    if (QApplication::overrideCursor())
        return false;
    if (QProgressBar *bar = FForm.StatusProgressBar(); bar && bar->isVisible())
        return false;
    if (QThreadPool::globalInstance()->activeThreadCount() > 0)
        return false;
    if (auto *views = TZRVViewsController::Of(FForm); views && views->DetailTimer()->Pending())
        return false;
    return true;
}

// Starts polling and returns at once with 0; FWaiting then holds the script until the poll finds
// the program idle or the time is up. Without an argument the limit is 300 seconds.
int TScript::WaitIdle(const QString &arg)
{
    bool ok = true;
    const int seconds = arg.isEmpty() ? 300 : arg.toInt(&ok);
    if (!ok || seconds <= 0)
        return Fail(QStringLiteral("wait-idle takes a number of seconds"));
    FWaiting = true;
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    if (!FIdlePoll) {
        FIdlePoll = new QTimer(this);
        FIdlePoll->setInterval(20);
    }
    // The timer is reused by later waits. Without this the handler of an earlier wait would run
    // too, with its own counter and an old deadline.
    FIdlePoll->disconnect(this);
    // Shared, because the handler keeps a copy of what it captures and has to count across calls.
    // At 20 ms a poll, the shortest wait is about 40 ms.
    auto calm = std::make_shared<int>(0);
    connect(FIdlePoll, &QTimer::timeout, this, [this, deadline, calm, seconds] {
        // Idle twice in a row: work that ends hands its results on by posted events.
        *calm = IsIdle() ? *calm + 1 : 0;
        // Checked before the deadline, so work found idle at the last moment still counts as done.
        if (*calm >= 2) {
            FIdlePoll->stop();
            FWaiting = false;
            QueueNext();
        } else if (deadline.hasExpired()) {
            FIdlePoll->stop();
            FWaiting = false;
            note(QStringLiteral("the work did not end within %1 seconds").arg(seconds));
            Finish(1);
        }
    });
    FIdlePoll->start();
    return 0;
}

// ---- what the window shows ----------------------------------------------------------------

void TScript::Dump()
{
    GridController *c = Controller();
    int rows = 0, expanded = 0;
    if (c) {
        for (const auto &row : c->rows())
            rows += row.group < 0 ? 1 : 0;
        for (const auto &group : c->groups())
            expanded += group.expanded ? 1 : 0;
    }
    QJsonArray items;
    QComboBox *combo = FForm.SearchByCombo();
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    QWidget *modal = ActiveModal();
    QJsonArray windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // Tool tips and the drop-downs of combo boxes are no windows; menus are.
        if (!w->isVisible() || w->windowType() == Qt::ToolTip ||
            (w->windowType() == Qt::Popup && !qobject_cast<QMenu *>(w)))
            continue;
        QJsonObject window{
            {QStringLiteral("objectName"), w->objectName()},
            {QStringLiteral("title"), w->windowTitle()},
            {QStringLiteral("modal"), w->isModal()},
            {QStringLiteral("palette"),
             QJsonObject{
                 {QStringLiteral("window"), colourName(w->palette().color(QPalette::Window))},
                 {QStringLiteral("text"), colourName(w->palette().color(QPalette::WindowText))}}},
        };
        // Buttons are listed for the active modal window alone. Check boxes and radio buttons are
        // left out, although they are buttons to Qt.
        if (w == modal) {
            QJsonArray buttons;
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
                if (!b->isVisible() ||
                    (!qobject_cast<QPushButton *>(b) && !qobject_cast<QToolButton *>(b)))
                    continue;
                buttons.append(QJsonObject{{QStringLiteral("name"), b->objectName()},
                                           {QStringLiteral("caption"), caption(b)},
                                           {QStringLiteral("enabled"), b->isEnabled()}});
            }
            window.insert(QStringLiteral("buttons"), buttons);
        }
        windows.append(window);
    }
    QJsonValue details = QJsonValue::Null;
    if (DataModuleMain && DataModuleMain->qReleaseInfo->isOpen() &&
        DataModuleMain->qReleaseInfo->recordCount() > 0) {
        const QVariant id = DataModuleMain->qReleaseInfo->value(QStringLiteral("ID"));
        if (id.isValid() && !id.isNull())
            details = id.toLongLong();
    }
    auto *views = TZRVViewsController::Of(FForm);
    // The details pane's rows as shown: those under a collapsed row are not.
    QJsonArray detailsRows;
    if (QTreeWidget *grid = views && views->Details() ? views->Details()->Grid() : nullptr) {
        // A std::function, because the walk calls itself for the children of expanded rows.
        std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *row) {
            for (int i = 0; i < row->childCount(); ++i) {
                QTreeWidgetItem *child = row->child(i);
                if (child->isHidden())
                    continue;
                // A row with neither caption nor value is not listed, but its children still are
                // when it is expanded.
                if (!child->text(0).isEmpty() || !child->text(1).isEmpty())
                    detailsRows.append(QJsonObject{{QStringLiteral("caption"), child->text(0)},
                                                   {QStringLiteral("value"), child->text(1)}});
                if (child->isExpanded())
                    walk(child);
            }
        };
        walk(grid->invisibleRootItem());
    }
    // The focused table: a list in a window in front, else the catalogue's table view.
    QJsonValue columns = QJsonValue::Null;
    QJsonValue firstRow = QJsonValue::Null;
    QAbstractItemView *table = nullptr;
    // Climbs from the focused widget, so a focused cell editor leads to its list. Lists inside the
    // view stack are passed over, as the catalogue's table is taken below.
    for (QWidget *w = QApplication::focusWidget(); w && !table; w = w->parentWidget())
        if (auto *list = qobject_cast<QAbstractItemView *>(w);
            list && !FForm.ViewStack()->isAncestorOf(list))
            table = list;
    auto *gridTable = qobject_cast<GridTableView *>(View());
    if (!table && gridTable)
        table = gridTable->tableView();
    // Stays null for a plain list, which has no header; columns and firstRow are then null.
    QHeaderView *header = nullptr;
    if (auto *t = qobject_cast<QTableView *>(table))
        header = t->horizontalHeader();
    else if (auto *tree = qobject_cast<QTreeView *>(table))
        header = tree->header();
    if (table && header && table->model()) {
        QAbstractItemModel *model = table->model();
        QJsonArray captions, values;
        int dataRow = -1;
        for (int r = 0; r < model->rowCount() && dataRow < 0; ++r) {
            // In the catalogue's table, group rows have a negative record and are skipped. In
            // another list the first row is taken as it is.
            const bool isData = table != (gridTable ? gridTable->tableView() : nullptr) ||
                                model->index(r, 0).data(GridDisplayModel::RecordRole).toInt() >= 0;
            if (isData)
                dataRow = r;
        }
        // Goes by the position on screen, so columns the user has moved are listed in the order
        // shown.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (header->isSectionHidden(logical))
                continue;
            captions.append(model->headerData(logical, Qt::Horizontal).toString());
            if (dataRow >= 0)
                values.append(model->index(dataRow, logical).data().toString());
        }
        columns = captions;
        if (dataRow >= 0)
            firstRow = values;
    }
    QWidget *focus = QApplication::focusWidget();
    const QString message = FAnswerer.Message();
    const QJsonObject line{
        {QStringLiteral("view"), FForm.ActiveViewIndex()},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("groupRows"), c ? int(c->groups().size()) : 0},
        {QStringLiteral("expandedGroups"), expanded},
        {QStringLiteral("searchBy"), combo->currentText()},
        {QStringLiteral("searchByItems"), items},
        {QStringLiteral("clipboard"), QGuiApplication::clipboard()->text()},
        {QStringLiteral("windows"), windows},
        {QStringLiteral("details"), details},
        {QStringLiteral("detailsRows"), detailsRows},
        {QStringLiteral("columns"), columns},
        {QStringLiteral("firstRow"), firstRow},
        {QStringLiteral("focusWidget"),
         focus ? QJsonValue(focus->objectName().isEmpty()
                                ? QString::fromLatin1(focus->metaObject()->className())
                                : focus->objectName())
               : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("playlistCount"), FForm.Playlist() ? FForm.Playlist()->Count() : 0},
        {QStringLiteral("statusItems"),
         views && views->ItemCountLabel() ? views->ItemCountLabel()->text() : QString()},
        {QStringLiteral("message"),
         message.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(message)},
    };
    out(QJsonDocument(line).toJson(QJsonDocument::Compact));
}
