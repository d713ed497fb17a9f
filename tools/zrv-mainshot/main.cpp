// zrv-mainshot: starts the main window on a catalogue through the program's own start-up,
// runs one idle pass of its action list and reports what it shows: one JSON line per
// action, and a screenshot of the window.
//
// usage: zrv-mainshot CATALOGUE [--actions] [--screenshot FILE] [--view N] [--tab N]
//                     [--theme N --accent N] [--size WxH] [--generate N] [--script FILE]
//   --generate N  first writes a catalogue of N generated releases (with a few tracks each)
//                 when CATALOGUE is missing
//   --script FILE runs FILE's steps after the first idle pass, one a line (see TScript);
//                 each "dump" prints one JSON line of what the window shows. An unknown
//                 step ends the run with exit code 2.
// Settings live in a temporary folder of its own (XDG_CONFIG_HOME and XDG_DATA_HOME), so a
// run never touches the user's.

#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainPlayer.h"
#include "mainwindow/frmMainViews.h"
#include "mainwindow/uDetailsThrottle.h"
#include "mainwindow/uMainActions.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "platform/ui/ribbon/Ribbon.h"
#include "player/uPlaylist.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>

namespace {

void out(const QByteArray &line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

int fail(const QString &text)
{
    std::fprintf(stderr, "zrv-mainshot: %s\n", qPrintable(text));
    return 1;
}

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
    const quint32 data = 1600;
    QByteArray bytes;
    auto u32 = [&bytes](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&bytes](quint16 v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    bytes.append("RIFF");
    u32(36 + data);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(data);
    bytes.append(QByteArray(int(data), '\0'));
    return bytes;
}

// Releases made inside SQLite in a few statements; twelve cover pictures take turns.
bool generate(const QString &path, int releases)
{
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
    c.startTransaction();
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
    QSqlQuery t = c.prepare(QStringLiteral(
        "WITH RECURSIVE t(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM t WHERE n < 3) "
        "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, DiscNo, "
        "FilePath) SELECT R.ID, R.Artist, t.n, 'Track ' || t.n || ' of ' || R.ID, "
        "(180 + t.n) / 86400.0, 1, :folder || '/' || R.ID || '-' || t.n || '.wav' "
        "FROM Releases2 R, t"));
    t.bindValue(QStringLiteral(":folder"), folder);
    c.execPrepared(t);
    const QByteArray wav = silentWav();
    QSqlQuery files = c.prepare(QStringLiteral("SELECT FilePath FROM Tracks2"));
    c.execPrepared(files);
    while (files.next()) {
        QFile file(files.value(0).toString());
        if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size()) {
            std::fprintf(stderr, "zrv-mainshot: cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
    }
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

// The steps of --script, one a line; blank lines and lines starting with "#" are skipped.
//   view N             the view command of view N (0 thumbnails ... 4 tracks)
//   action NAME        triggers the action NAME of the active window (else the main
//                      window), as a click would; a modal window it opens stays open
//   close              closes the active modal window as Escape would
//   click NAME         clicks the first shown button of the main window named NAME, as the mouse
//   would (the
//                      ribbon's application button is "ribbonAppButton")
//   group FIELD        groups the active view by FIELD (after its other grouped items)
//   ungroup            removes every grouping of the active view
//   sort FIELD [desc]  sorts the active view by FIELD alone
//   search-by FIELD    chooses FIELD (a caption or a field name) in "Search by"
//   keyword TEXT       enters TEXT as the keyword and runs the search
//   select ROW         focuses and selects the ROW-th visible data row, counted from 0
//   drop-on-playlist   drops the active view's selected records on the playlist panel
//   sql STATEMENT      runs STATEMENT on the catalogue file through a connection of its
//                      own, as another program would (the window learns of it on refresh)
//   screenshot FILE    saves a picture of the active window (a modal one, else the main)
//   dump               prints one JSON line of what the window shows
class TScript : public QObject
{
public:
    TScript(TZRVMainForm &form, QStringList lines) : FForm(form), FLines(std::move(lines)) {}

    // Runs every step; the exit code: 0, 1 for a step that failed, 2 for an unknown step.
    int Run()
    {
        QObject::connect(qApp, &QApplication::focusChanged, this, [this] { NoteMessageBox(); });
        QTimer::singleShot(0, this, [this] { Next(); });
        FLoop.exec();
        return FCode;
    }

private:
    GridView *View() const { return FForm.ActiveView(); }
    GridController *Controller() const { return View() ? View()->controller() : nullptr; }

    // Pending events run, and the details' delayed reload with them.
    void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (auto *views = TZRVViewsController::Of(FForm);
                views && views->DetailTimer()->Pending())
                views->DetailTimer()->Flush();
        }
    }

    QWidget *ActiveModal() const { return QApplication::activeModalWidget(); }

    void NoteMessageBox()
    {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            FMessage = box->text();
    }

    void Finish(int code)
    {
        FCode = code;
        // Modal windows still open unwind their own loops first.
        while (QWidget *modal = ActiveModal()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
            Settle();
        }
        FLoop.exit(code);
    }

    void Next()
    {
        Settle();
        NoteMessageBox();
        while (FIndex < FLines.size()) {
            const QString line = FLines.at(FIndex++).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            const int space = line.indexOf(u' ');
            const QString step = space < 0 ? line : line.left(space);
            const QString arg = space < 0 ? QString() : line.mid(space + 1).trimmed();
            // The next step is queued first: a step that opens a modal window returns only
            // when that window closes, and the window's own loop runs the next step.
            QTimer::singleShot(0, this, [this] { Next(); });
            const int code = Step(step, arg);
            if (code != 0) {
                std::fprintf(stderr, "zrv-mainshot: line %lld: %s\n",
                             static_cast<long long>(FIndex), qPrintable(line));
                FIndex = FLines.size();
                Finish(code);
            }
            return;
        }
        Finish(0);
    }

    int ItemOfField(const QString &field, int &item) const
    {
        GridController *c = Controller();
        item = c ? c->itemByFieldName(field) : -1;
        if (item < 0)
            std::fprintf(stderr, "zrv-mainshot: no item for the field %s\n", qPrintable(field));
        return item < 0 ? 1 : 0;
    }

    int Step(const QString &step, const QString &arg)
    {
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
                    FMessage.clear();
                    auto *tool = qobject_cast<QToolButton *>(button);
                    if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
                        tool->showMenu();
                    else
                        button->click();
                    return 0;
                }
            }
            if (!action) {
                std::fprintf(stderr, "zrv-mainshot: no action %s\n", qPrintable(arg));
                return 1;
            }
            FMessage.clear();
            action->trigger();
        } else if (step == u"close") {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popup->close();
                return 0;
            }
            QWidget *modal = ActiveModal();
            if (!modal)
                return 1;
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(modal, &press);
            if (modal->isVisible())
                modal->close();
        } else if (step == u"group") {
            if (ItemOfField(arg, item) != 0)
                return 1;
            c->setGroupIndex(item, int(c->groupedItems().size()));
        } else if (step == u"ungroup") {
            if (!c)
                return 1;
            c->clearGrouping();
        } else if (step == u"sort") {
            const QStringList parts = arg.split(u' ', Qt::SkipEmptyParts);
            if (parts.isEmpty() || ItemOfField(parts.first(), item) != 0)
                return 1;
            const bool desc = parts.value(1).compare(u"desc", Qt::CaseInsensitive) == 0;
            c->setSortOrder(item, desc ? GridSortOrder::Descending : GridSortOrder::Ascending);
        } else if (step == u"search-by") {
            QComboBox *combo = FForm.SearchByCombo();
            int index = combo->findText(arg);
            if (index < 0 && DataModuleMain) {
                for (Dataset *d : {DataModuleMain->qReleasesMain, DataModuleMain->qTracksAll})
                    if (Field *f = d->findField(arg); f && index < 0)
                        index = combo->findText(f->displayLabel());
            }
            if (index < 0) {
                std::fprintf(stderr, "zrv-mainshot: \"Search by\" has no %s\n", qPrintable(arg));
                return 1;
            }
            combo->setCurrentIndex(index);
        } else if (step == u"keyword") {
            auto *views = TZRVViewsController::Of(FForm);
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
            std::fprintf(stderr, "zrv-mainshot: no visible data row %d\n", n);
            return 1;
        } else if (step == u"drop-on-playlist") {
            GridView *view = View();
            QTreeWidget *tree = FForm.MainPlayer() ? FForm.MainPlayer()->PlaylistTree() : nullptr;
            if (!view || !tree)
                return 1;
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
                SqlConnection outside(QStringLiteral("zrv-mainshot-outside"));
                outside.setDatabaseName(DataModuleMain->DatabasePath());
                outside.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
                outside.open();
                outside.exec(arg);
                outside.close();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "zrv-mainshot: %s\n", e.what());
                return 1;
            }
        } else if (step == u"click") {
            // The first one on the screen: a user cannot click a hidden one.
            QAbstractButton *button = nullptr;
            for (QAbstractButton *b : FForm.findChildren<QAbstractButton *>(arg))
                if (b->isVisible()) {
                    button = b;
                    break;
                }
            if (!button) {
                std::fprintf(stderr, "zrv-mainshot: no button named %s\n", qPrintable(arg));
                return 1;
            }
            button->click();
        } else if (step == u"screenshot") {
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
            std::fprintf(stderr, "zrv-mainshot: unknown step \"%s\"\n", qPrintable(step));
            return 2;
        }
        return 0;
    }

    void Dump()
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
        QJsonArray windows;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Tool tips and the drop-downs of combo boxes are no windows; menus are.
            if (!w->isVisible() || w->windowType() == Qt::ToolTip ||
                (w->windowType() == Qt::Popup && !qobject_cast<QMenu *>(w)))
                continue;
            windows.append(QJsonObject{{QStringLiteral("objectName"), w->objectName()},
                                       {QStringLiteral("title"), w->windowTitle()},
                                       {QStringLiteral("modal"), w->isModal()}});
        }
        QJsonValue details = QJsonValue::Null;
        if (DataModuleMain && DataModuleMain->qReleaseInfo->isOpen() &&
            DataModuleMain->qReleaseInfo->recordCount() > 0) {
            const QVariant id = DataModuleMain->qReleaseInfo->value(QStringLiteral("ID"));
            if (id.isValid() && !id.isNull())
                details = id.toLongLong();
        }
        auto *views = TZRVViewsController::Of(FForm);
        NoteMessageBox();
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
            {QStringLiteral("playlistCount"), FForm.Playlist() ? FForm.Playlist()->Count() : 0},
            {QStringLiteral("statusItems"),
             views && views->ItemCountLabel() ? views->ItemCountLabel()->text() : QString()},
            {QStringLiteral("message"),
             FMessage.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(FMessage)},
        };
        out(QJsonDocument(line).toJson(QJsonDocument::Compact));
    }

    TZRVMainForm &FForm;
    QStringList FLines;
    qsizetype FIndex = 0;
    QEventLoop FLoop;
    QString FMessage;
    int FCode = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return fail(QStringLiteral("cannot make a temporary folder"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));

    QStringList args = app.arguments().mid(1);
    QString catalogue;
    QString screenshot;
    QString script;
    QSize size(1440, 900);
    bool actions = false;
    int view = -1, tab = -1, theme = -1, accent = 0, generateCount = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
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
        else if (catalogue.isEmpty() && !a.startsWith(u"--"))
            catalogue = a;
        else
            ok = false;
        if (!ok || (a == u"--screenshot" && screenshot.isEmpty()))
            return fail(QStringLiteral("usage: zrv-mainshot CATALOGUE [--actions] [--screenshot "
                                       "FILE] [--view N] [--tab N] [--theme N --accent N] "
                                       "[--size WxH] [--generate N] [--script FILE]"));
    }
    if (catalogue.isEmpty())
        return fail(QStringLiteral("no catalogue given"));
    catalogue = QFileInfo(catalogue).absoluteFilePath();
    if (generateCount > 0 && !QFileInfo::exists(catalogue) && !generate(catalogue, generateCount))
        return fail(QStringLiteral("cannot generate %1").arg(catalogue));

    QStringList scriptLines;
    if (!script.isEmpty()) {
        QFile file(script);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(QStringLiteral("cannot read %1").arg(script));
        scriptLines = QString::fromUtf8(file.readAll()).split(u'\n');
    }

    // Screenshots look alike on every machine.
    ActionIcons::setUseDesktopTheme(false);

    TStartupConfig config;
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits())
        return fail(startup.ErrorText());
    TZRVOptions &options = *startup.Context().Options;
    options.SetValue(QStringLiteral("DBPath"), catalogue);
    if (view >= 0)
        options.SetValue(QStringLiteral("CurrentView"), view);
    if (theme >= 0) {
        options.SetValue(QStringLiteral("ThemeIndex"), theme);
        options.SetValue(QStringLiteral("ColorSchemeAccentIndex"), accent);
    }
    options.SetValue(QStringLiteral("MainFormLeft"), 0);
    options.SetValue(QStringLiteral("MainFormTop"), 0);
    options.SetValue(QStringLiteral("MainFormWidth"), size.width());
    options.SetValue(QStringLiteral("MainFormHeight"), size.height());
    options.SetValue(QStringLiteral("MainFormMaximized"), false);
    // What the window tells the user goes to the standard error (by itself without a
    // display); a message box it shows on a display is printed and answered, so a run never
    // waits for a person.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    answerer.start(50);
    try {
        startup.RunProgramBlock();
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
    if (!form)
        return fail(QStringLiteral("no main window"));
    bool afterShow = false;
    QObject::connect(form, &TZRVMainForm::afterShowDone, [&afterShow] { afterShow = true; });
    form->show();
    QDeadlineTimer deadline(30000);
    while (!afterShow && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (tab >= 0 && tab < form->RibbonControl()->tabs().size())
        form->RibbonControl()->setCurrentTab(form->RibbonControl()->tabs().at(tab));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One idle pass of the action list.
    form->Updater()->updateNow();

    if (actions) {
        for (QAction *action : form->Actions()) {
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
            out(QJsonDocument(line).toJson(QJsonDocument::Compact));
        }
    }
    std::fprintf(stderr, "title: %s\n", qUtf8Printable(form->windowTitle()));
    int code = 0;
    if (!scriptLines.isEmpty()) {
        TScript run(*form, scriptLines);
        code = run.Run();
    }
    if (!screenshot.isEmpty()) {
        form->repaint();
        if (!form->grab().save(screenshot) && code == 0)
            code = fail(QStringLiteral("cannot write %1").arg(screenshot));
    }
    form->close();
    startup.Shutdown();
    return code;
}
