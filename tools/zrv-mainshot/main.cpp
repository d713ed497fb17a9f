// zrv-mainshot: starts the main window on a catalogue through the program's own start-up,
// runs one idle pass of its action list and reports what it shows: one JSON line per
// action, and a screenshot of the window.
//
// usage: zrv-mainshot CATALOGUE [--actions] [--screenshot FILE] [--view N] [--tab N]
//                     [--theme N [--accent N]] [--language NAME] [--size WxH]
//                     [--generate N] [--script FILE]
// (see kUsage below for the options and the script's steps)
// Settings live in a temporary folder of its own (XDG_CONFIG_HOME and XDG_DATA_HOME), so a
// run never touches the user's.

#include "ShotScript.h"

#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainActions.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Flushes after every line, so that a program reading the pipe gets each JSON line as it is made
// and the lines stay in step with what this file writes to the standard error.
void out(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

// Returns 1 so that a caller can print the message and leave in one statement; main passes that 1
// on as the exit code.
int fail(const QString &text)
{
    std::fprintf(stderr, "zrv-mainshot: %s\n", qPrintable(text));
    return 1;
}

// The picture depends on n alone, so two runs draw the same covers. The hue steps by 37 degrees: n
// = 2 starts at 74 and ends at 214, n = 10 wraps from 370 to 10, and the twelve covers get twelve
// different hues. Drawing text needs Qt's font system, so the application object must exist before
// this is called.
QByteArray cover(int n)
{
    QImage image(120, 120, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 120, 120);
    g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 150, 235));
    g.setColorAt(1, QColor::fromHsv((n * 37 + 140) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n + 1));
    // The painter has to let go of the image before it is encoded; until then drawing may still be
    // pending.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// A tenth of a second of silence: 8 kHz, mono, 16 bits.
QByteArray silentWav()
{
    // 8000 samples a second times 2 bytes times 0.1 second gives 1600 bytes, that is 800 samples.
    const quint32 data = 1600;
    QByteArray bytes;
    auto u32 = [&bytes](quint32 v) {
        // WAV numbers are stored low byte first whatever the machine's own order: 1636, or 0x664,
        // becomes 64 06 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk, 8
    // for the data chunk's header, then the samples. Here that is 1636, in a file of 1644 bytes.
    // Another sample length changes this field and the data size together.
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    // Format 1 is plain PCM; the second 1 is the channel count.
    u16(1);
    u16(1);
    u32(8000);
    // Bytes a second and, next, bytes a sample frame follow from the rate, channels and bits: 8000
    // * 1 * 2 = 16000 and 1 * 2 = 2. They must be changed together with those.
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    // Samples of 16 bits are signed, so zero is the middle level and therefore silence.
    bytes.append(QByteArray(int(data), '\0'));
    return bytes;
}

// Releases made inside SQLite in a few statements; twelve cover pictures take turns.
bool generate(const QString &path, int releases)
{
    // The data module lives in this block alone, so it is destroyed before the second connection
    // opens the same file.
    try {
        TDataModuleMain dm;
        dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv-mainshot: %s\n", e.what());
        return false;
    }
    SqlConnection c(QStringLiteral("generator"));
    c.setDatabaseName(path);
    c.open();
    // One transaction holds the releases, tracks and pictures. Without it SQLite would commit
    // after each statement, which is slow, and nothing counts as stored before the commit at the
    // end.
    c.startTransaction();
    // The recursive part counts x from 1 to the wanted number, and the remainders make values
    // repeat so that grouping has something to group. Row 200 gets Artist 27, Digital, Rock, Label
    // 36, the year 1980 and rating 2. The first row comes out even for a count of 0, so the caller
    // asks for at least one release.
    QSqlQuery q = c.prepare(QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < :count) "
        "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
        "\"No\", Status, Rating, CatalogNO, DateAdded, LastModified) "
        "SELECT 'Artist ' || (x % 173), 'Release title ' || x, "
        "CASE x % 3 WHEN 0 THEN 'CD' WHEN 1 THEN 'Vinyl' ELSE 'Digital' END, "
        "CASE x % 4 WHEN 0 THEN 'Rock' WHEN 1 THEN 'Jazz' WHEN 2 THEN 'Classical' "
        "ELSE 'Electronic' END, 'Label ' || (x % 41), 1960 + x % 60, x, 'In collection', "
        "x % 11, 'CAT-' || x, '2024-01-01 10:00:00', '2024-01-01 10:00:00.000' FROM n"));
    q.bindValue(QStringLiteral(":count"), releases);
    c.execPrepared(q);
    // Three tracks a release, each a short silent WAV file in a folder beside the catalogue.
    const QString folder = path + QStringLiteral(".tracks");
    QDir().mkpath(folder);
    // Joining without a condition pairs each release with t = 1, 2 and 3. It must run after the
    // releases are in, as it takes their IDs. Lengths are fractions of a day: track 1 lasts 181
    // seconds, stored as 181 / 86400. Release 5 gets the files 5-1.wav to 5-3.wav.
    QSqlQuery t = c.prepare(QStringLiteral(
        "WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) "
        "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, DiscNo, "
        "FilePath) SELECT R.ID, R.Artist, t.n, 'Track ' || t.n || ' of ' || R.ID, "
        "(180 + t.n) / 86400.0, 1, :folder || '/' || R.ID || '-' || t.n || '.wav' "
        "FROM Releases2 R, t"));
    t.bindValue(QStringLiteral(":folder"), folder);
    c.execPrepared(t);
    const QByteArray wav = silentWav();
    // The names are read back from the table, so the files on disk match the stored paths exactly.
    // The rows are not committed yet, but the same connection already sees them.
    QSqlQuery files = c.prepare(QStringLiteral("SELECT FilePath FROM Tracks2"));
    c.execPrepared(files);
    while (files.next()) {
        QFile file(files.value(0).toString());
        // A short write, as on a full disk, counts as a failure just like a file that cannot be
        // opened.
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
            std::fprintf(stderr, "zrv-mainshot: cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
    }
    // One update for each remainder shares a picture among many rows, so only twelve JPEGs are
    // encoded however many releases there are. IDs 1, 13 and 25 all get cover(1), which shows the
    // number 2.
    for (int k = 0; k < 12; ++k) {
        QSqlQuery u = c.prepare(
            QStringLiteral("UPDATE Releases2 SET ThumbPicture = :thumb WHERE ID % 12 = :k"));
        u.bindValue(QStringLiteral(":thumb"), cover(k));
        u.bindValue(QStringLiteral(":k"), k);
        c.execPrepared(u);
    }
    c.commit();
    c.close();
    return true;
}

// A raw string, printed with its line breaks and blanks as they stand. A closing bracket directly
// followed by a double quote would end it early, so the text must not contain that pair.
const char *const kUsage = R"(usage: zrv-mainshot CATALOGUE [options]
  --actions          one JSON line per command: name, caption, shortcut, enabled, checked
  --screenshot FILE  a picture of the window at the end
  --view N           the view to start in (0 thumbnails, 1 cards, 2 shelf, 3 release table,
                     4 tracks)
  --tab N            the ribbon tab to show
  --theme N          the theme (0..17) and --accent N its accent, and --language NAME the
                     language, chosen as in the options window before the start
  --size WxH         the window's client size
  --generate N       first writes a catalogue of N generated releases (three tracks each)
                     when CATALOGUE is missing
  --script FILE      runs FILE's steps after the first idle pass, one a line; blank lines
                     and lines starting with "#" are skipped. An unknown step ends the run
                     with exit code 2, a step that fails with 1.
steps:
  view N               the view command of view N (0 thumbnails ... 4 tracks)
  action NAME          triggers the action NAME of the window in front (else the main
                       window), as a click would; a modal window it opens stays open
  click NAME           clicks with the mouse the first shown button named NAME (its object
                       name or its caption) of the window in front, else the main window's
                       (the ribbon's application button is "ribbonAppButton")
  type TEXT            types TEXT into the control that has the focus, key by key
  key SEQUENCE         presses keys as written in menus ("F5", "Ctrl+S", "Escape",
                       "Return") on the control that has the focus, else the window in front
  edit-cell ROW COLUMN TEXT
                       in the focused table view (in-place editing on), double-clicks the
                       cell of the ROW-th shown data row (from 0) and the column of that
                       caption or field name, types TEXT over its value in the cell's editor
                       and presses Return; a caption with blanks goes in double quotes
  drop-files PATH...   drops the files or folders (in double quotes when they hold blanks)
                       on the focused catalogue view, as from a file manager
  drop-on-playlist     drops the active view's selected records on the playlist panel
  option NAME VALUE    opens the options window, sets the control of the option NAME (as
                       stored: "ThemeIndex", "CurrencySymbol", "Articles.Enabled", ...) to
                       VALUE as a user does (a list by its position for index options, else
                       by its text; a check box by 1 or 0), then clicks OK
  answer WORD          the next question is answered with the button WORD (yes, no, ok or
                       cancel); without one a question gets Yes, else OK, else its default
                       button (so "discard changes?" is answered Yes)
  file PATH            the next open or save dialog gets PATH typed into its file name box
                       and Return; without one such a dialog is cancelled
  wait-idle [SECONDS]  waits until running work has ended (an import, an export, a
                       thumbnail run, a download with the status bar's progress; at most
                       SECONDS, 300 by default; longer fails the step)
  group FIELD          groups the active view by FIELD (after its other grouped items)
  ungroup              removes every grouping of the active view
  sort FIELD [desc]    sorts the active view by FIELD alone
  search-by FIELD      chooses FIELD (a caption or a field name) in "Search by"
  keyword TEXT         enters TEXT as the keyword and runs the search
  select ROW           focuses and selects the ROW-th visible data row, counted from 0
  sql STATEMENT        runs STATEMENT on the catalogue file through a connection of its own,
                       as another program would (the window learns of it on refresh)
  screenshot FILE      saves a picture of the window in front
  dump                 prints one JSON line of what the window shows: the view, its rows and
                       groups, "Search by" and its entries, the clipboard, the windows (title,
                       modality, palette's window and text colour; for the modal one in front
                       its shown buttons with caption and enabled state), the release in the
                       details and "detailsRows" (caption and value of each shown row),
                       "columns" and "firstRow" of the focused table, "focusWidget", the
                       playlist's count, the item count and the last question's text)";

// Goes to the standard error, which leaves the standard output to the JSON lines.
int usage()
{
    std::fprintf(stderr, "%s\n", kUsage);
    return 1;
}

// Writes the theme and language as the options window leaves them for the next start:
// chosen, then saved with the other options when the program ends.
bool writeStartSettings(int theme, int accent, const QString &language, QString &error)
{
    // Options are changed between this call and FinalizeOptions below. Errors are collected in the
    // error string instead of returning at once, so the closing call is reached on failure too.
    InitializeOptions();
    // A negative theme means none was asked for, and then the accent is not applied either. The
    // accent is set after the theme, and only if the theme was accepted; a refusal of either one
    // gives the same message.
    if (theme >= 0) {
        TZRVOptions options;
        if (!options.SetValue(QStringLiteral("ThemeIndex"), theme) ||
            !options.SetValue(QStringLiteral("ColorSchemeAccentIndex"), accent))
            error = QStringLiteral("no theme %1 with accent %2").arg(theme).arg(accent);
    }
    // The built-in English table is no file: it is already loaded when it is the one.
    if (error.isEmpty() && !language.isEmpty() && language != GetCurrentLanguage() &&
        !LoadUILanguage(language))
        error = QStringLiteral("no language %1").arg(language);
    // This comes before main builds the start-up object, which is meant to find the chosen values
    // among the saved options.
    FinalizeOptions();
    // Empties the language table that may have been filled above, so that the real start does not
    // begin with entries left from here.
    XMLLanguage().Clear();
    return error.isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last: the folder is deleted when main returns, after
    // the application and the start-up object are gone.
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("cannot make a temporary folder"));
    // These must be set before anything asks for a settings path, hence before the application
    // object and the start-up. encodeName turns the path into the bytes the file system uses.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // The file dialogs are the toolkit's own, so that a script can type into them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    // Qt puts this name into the per-application folders it works out, so it is set before the
    // start-up runs.
    QApplication::setApplicationName(QStringLiteral("Zorvane"));

    // Qt has already taken out the options it handles itself, such as -platform, so those do not
    // reach the loop below and count as unknown.
    QStringList args = app.arguments().mid(1);
    QString catalogue;
    QString screenshot;
    QString script;
    QString language;
    QSize size(1440, 900);
    bool actions = false;
    // -1 stands for "not given" and leaves the view, tab or theme as the program has it. An accent
    // of 0 is the default that goes with a chosen theme, and a count of 0 generates nothing.
    int view = -1, tab = -1, theme = -1, accent = 0, generateCount = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Moves i on to the option's value, so the loop does not take the value for an argument of
        // its own. value() gives an empty string past the end, which is no number: a trailing
        // "--view" is therefore refused and not read out of bounds.
        auto number = [&](int &target) {
            bool ok = false;
            target = args.value(++i).toInt(&ok);
            return ok;
        };
        bool ok = true;
        if (a == u"--actions")
            actions = true;
        else if (a == u"--screenshot")
            screenshot = args.value(++i);
        else if (a == u"--script")
            ok = !(script = args.value(++i)).isEmpty();
        else if (a == u"--size") {
            // "800x600" gives two parts and is accepted. "800" has no second part, so its height
            // becomes 0, and "800x600x2" has three parts; both end in the usage text.
            const QStringList wh = args.value(++i).split(u'x');
            size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
            ok = wh.size() == 2 && size.width() > 0 && size.height() > 0;
        } else if (a == u"--view")
            ok = number(view);
        else if (a == u"--tab")
            ok = number(tab);
        else if (a == u"--theme")
            ok = number(theme);
        else if (a == u"--accent")
            ok = number(accent);
        else if (a == u"--generate")
            ok = number(generateCount);
        else if (a == u"--language")
            ok = !(language = args.value(++i)).isEmpty();
        else if (a == u"--help")
            return usage();
        else if (catalogue.isEmpty() && !a.startsWith(u"--"))
            catalogue = a;
        else
            ok = false;
        // The screenshot's file name is checked here because its branch above does not set ok. The
        // first bad argument ends the run before any file or window is made.
        if (!ok || (a == u"--screenshot" && screenshot.isEmpty()))
            return usage();
    }
    if (catalogue.isEmpty())
        return fail(QStringLiteral("no catalogue given"));
    // Made absolute once, so that the existence check, the generator and the stored DBPath all
    // mean the same file.
    catalogue = QFileInfo(catalogue).absoluteFilePath();
    // The order of the tests matters: an existing catalogue is left as it is, and generate() runs
    // only when a count was given and the file is missing.
    if (generateCount > 0 && !QFileInfo::exists(catalogue) && !generate(catalogue, generateCount))
        return fail(QStringLiteral("cannot generate %1").arg(catalogue));

    QStringList scriptLines;
    if (!script.isEmpty()) {
        // Read before the window starts, so a wrong path fails at once. Even an empty file gives a
        // list of one blank line, so the script object still runs.
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("cannot read %1").arg(script));
        scriptLines = QString::fromUtf8(file.readAll()).split(u'\n');
    }

    // Screenshots look alike on every machine.
    ActionIcons::setUseDesktopTheme(false);

    // What the window asks is answered the moment it is shown, so a run never waits for a
    // person; what it says goes to the standard error.
    TDialogAnswerer answerer;
    // An accent given without a theme does not lead here. The answerer above already exists, so a
    // question raised while these settings are written is covered too.
    if (theme >= 0 || !language.isEmpty()) {
        QString error;
        if (!writeStartSettings(theme, accent, language, error))
            return fail(error);
    }

    // Start-up is told not to run the message loop, because main handles events itself in the
    // loops below and needs control back once the window is made.
    TStartupConfig config;
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits())
        return fail(startup.ErrorText());
    // The options are reached through the start-up context after InitUnits has succeeded, and
    // filled in before RunProgramBlock, after which the main window is fetched. Setting them later
    // would be too late for a window that reads them while it is built.
    TZRVOptions &options = *startup.Context().Options;
    options.SetValue(QStringLiteral("DBPath"), catalogue);
    if (view >= 0)
        options.SetValue(QStringLiteral("CurrentView"), view);
    options.SetValue(QStringLiteral("MainFormLeft"), 0);
    options.SetValue(QStringLiteral("MainFormTop"), 0);
    options.SetValue(QStringLiteral("MainFormWidth"), size.width());
    options.SetValue(QStringLiteral("MainFormHeight"), size.height());
    options.SetValue(QStringLiteral("MainFormMaximized"), false);
    // Turns an exception from the start into a message and exit code 1; uncaught, it would abort
    // the program.
    try {
        startup.RunProgramBlock();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // The cast gives null both when there is no main window and when it is of another class.
    auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
    if (!form)
        return fail(QStringLiteral("no main window"));
    // Connected before show(), since the signal could otherwise be sent before anyone listens.
    bool afterShow = false;
    QObject::connect(form, &TZRVMainForm::afterShowDone, [&afterShow] { afterShow = true; });
    form->show();
    // The window in front, as after a start: its keys and shortcuts reach it.
    form->activateWindow();
    // Waits for two things: the window's own work after showing, and its becoming the active
    // window. When 30 seconds pass the run goes on without failing, so a desktop that does not
    // activate windows costs time but still gives a report.
    QDeadlineTimer deadline(30000);
    while ((!afterShow || QApplication::activeWindow() != form) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A tab number outside the ribbon's range is ignored and the current tab stays.
    if (tab >= 0 && tab < form->RibbonControl()->tabs().size())
        form->RibbonControl()->setCurrentTab(form->RibbonControl()->tabs().at(tab));
    // Lets work set off by showing the window and changing the tab run out before the commands'
    // states are taken: twenty rounds of up to 20 ms, about 400 ms at most when events keep
    // coming.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One idle pass of the action list.
    form->Updater()->updateNow();

    if (actions) {
        for (QAction *action : form->Actions()) {
            // May be null for an action that is not in the table; its "rule" is then an empty
            // string. The states are listed before the script runs, so they describe the window as
            // started.
            const TMainActionInfo *info = FindMainAction(action->objectName());
            QJsonObject line{
                {QStringLiteral("name"), action->objectName()},
                {QStringLiteral("caption"), action->text()},
                {QStringLiteral("shortcut"),
                 action->shortcut().toString(QKeySequence::PortableText)},
                {QStringLiteral("enabled"), action->isEnabled()},
                {QStringLiteral("checked"), action->isChecked()},
                {QStringLiteral("handled"), form->HasHandler(action->objectName())},
                {QStringLiteral("rule"), info ? MainActionRuleName(info->Rule) : QString()},
            };
            // The compact form has no line breaks, which keeps each action on one line.
            out(QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
    }
    std::fprintf(stderr, "title: %s\n", qUtf8Printable(form->windowTitle()));
    int code = 0;
    if (!scriptLines.isEmpty()) {
        TScript run(*form, answerer, scriptLines);
        code = run.Run();
    }
    // Taken after the script, so the picture shows what its last step left, even when a step
    // failed.
    if (!screenshot.isEmpty()) {
        form->repaint();
        // The save comes first in the condition and so happens whatever the code is. A failed save
        // sets the exit code only when the script succeeded, which keeps a script's own 1 or 2.
        if (!form->grab().save(screenshot) && code == 0)
            code = fail(QStringLiteral("cannot write %1").arg(screenshot));
    }
    // The answerer is still alive here, so a question asked on closing gets its answer too. The
    // window closes before the units it works with are shut down.
    form->close();
    startup.Shutdown();
    return code;
}
