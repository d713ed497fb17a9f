// zrv-viewshot: the main window started through the program's start-up on a catalogue,
// one view shown, and two screenshots: the window, and the details pane of the current
// release scrolled to its disc and track rows.
//
// usage: zrv-viewshot CATALOGUE --view N --theme N [--thumbsize N] [--generate]
//                     WINDOW.png DETAILS.png
//   --thumbsize N  the thumbnail size (0 small, 1 medium, 2 large)
//   --generate     first writes a catalogue when CATALOGUE is missing: 36 releases with
//                  covers (every fifth without one) and two discs of tracks on the first
// Settings live in a temporary folder of its own, so a run never touches the user's.

#include "app/uStartup.h"
#include "core/uDefaults.h"
#include "database/dmMain.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainDetails.h"
#include "mainwindow/frmMainViews.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/ActionUpdater.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Draws a square JPEG cover that depends only on n and size, so repeated runs give the same
// picture. The hues wrap at 360: n = 10 gives 370 % 360 = 10 for one corner and 510 % 360 = 150
// for the opposite one.
QByteArray cover(int n, int size)
{
    // A new QImage holds undefined pixels; the fillRect below covers all of them.
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, size, size);
    g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 150, 235));
    g.setColorAt(1, QColor::fromHsv((n * 37 + 140) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(size / 4);
    f.setBold(true);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, QString::number(n));
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

bool generate(const QString &path)
{
    try {
        // The data module lives only inside this block, so it is destroyed before the generator
        // opens its own connection to the same file.
        TDataModuleMain dm;
        dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zrv-viewshot: %s\n", e.what());
        return false;
    }
    const QStringList artists{QStringLiteral("Abba"),      QStringLiteral("The Beatles"),
                              QStringLiteral("Björk"),     QStringLiteral("Cocteau Twins"),
                              QStringLiteral("The Doors"), QStringLiteral("Ella Fitzgerald")};
    const QStringList media{QStringLiteral("CD"), QStringLiteral("Vinyl"),
                            QStringLiteral("Cassette")};
    SqlConnection c(QStringLiteral("generator"));
    c.setDatabaseName(path);
    c.open();
    // One transaction spans both insert loops, so the releases and tracks are stored together by
    // the single commit at the end.
    c.startTransaction();
    for (int i = 1; i <= 36; ++i) {
        // "No" is quoted in the statement because NO is an SQL keyword.
        QSqlQuery q = c.prepare(QStringLiteral(
            "INSERT INTO Releases2 (Artist, ReleaseName, MediaType, Genre, Label, ReleaseYear, "
            "\"No\", Status, Rating, CatalogNO, Condition, FolderPath, ThumbPicture, LargePicture, "
            "DateAdded, LastModified) VALUES (:a, :r, :m, :g, :l, :y, :n, 'In collection', "
            ":rating, :cat, 'Mint', :folder, :thumb, :large, '2024-01-01 10:00:00', "
            "'2024-01-01 10:00:00.000')"));
        // The remainder cycles through the list: i = 1 takes index 1, i = 6 returns to index 0.
        // With 36 releases and six artists, each artist gets six releases. Media, genre and label
        // cycle in the same way with their own divisors.
        q.bindValue(QStringLiteral(":a"), artists.at(i % artists.size()));
        // Release 1, which also receives the tracks below, is the one with a long title.
        q.bindValue(QStringLiteral(":r"),
                    i == 1 ? QStringLiteral("The Complete Studio Recordings, Volume One")
                           : QStringLiteral("Release title %1").arg(i));
        q.bindValue(QStringLiteral(":m"), media.at(i % media.size()));
        q.bindValue(QStringLiteral(":g"), i % 2 ? QStringLiteral("Rock") : QStringLiteral("Jazz"));
        q.bindValue(QStringLiteral(":l"), QStringLiteral("Label %1").arg(i % 7));
        q.bindValue(QStringLiteral(":y"), 1960 + i);
        q.bindValue(QStringLiteral(":n"), i);
        // Ratings run from 0 to 10; releases 11, 22 and 33 get 0.
        q.bindValue(QStringLiteral(":rating"), i % 11);
        q.bindValue(QStringLiteral(":cat"), QStringLiteral("CAT-%1").arg(i));
        q.bindValue(QStringLiteral(":folder"), QStringLiteral("/music/%1").arg(i));
        // True for 5, 10 and so on up to 35, which leaves seven releases without pictures. An
        // empty QVariant binds as SQL NULL, not as an empty blob.
        const bool blank = i % 5 == 0;
        q.bindValue(QStringLiteral(":thumb"), blank ? QVariant() : QVariant(cover(i, 250)));
        q.bindValue(QStringLiteral(":large"), blank ? QVariant() : QVariant(cover(i, 500)));
        c.execPrepared(q);
    }
    // The tracks name ReleaseId 1 outright, which relies on the first release inserted above
    // having received ID 1. Track numbers start again at 1 on the second disc.
    for (int disc = 1; disc <= 2; ++disc)
        for (int no = 1; no <= 5; ++no) {
            QSqlQuery q = c.prepare(QStringLiteral(
                "INSERT INTO Tracks2 (ReleaseId, Artist, TrackNo, TrackTitle, TrackLength, "
                "DiscNo) VALUES (1, 'Abba', :n, :t, :l, :d)"));
            q.bindValue(QStringLiteral(":n"), no);
            q.bindValue(QStringLiteral(":t"), QStringLiteral("Song number %1 of disc %2, a longer "
                                                             "title")
                                                  .arg(no)
                                                  .arg(disc));
            // Lengths are stored as fractions of a day, hence the division by 86400. Track 1 lasts
            // 120 + 17 = 137 seconds, about 0.00159. Track 3 gets 0, so the rows include one
            // without a length.
            q.bindValue(QStringLiteral(":l"), no == 3 ? 0.0 : (120.0 + no * 17) / 86400.0);
            q.bindValue(QStringLiteral(":d"), disc);
            c.execPrepared(q);
        }
    c.commit();
    c.close();
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: zrv-viewshot CATALOGUE --view N --theme N [--thumbsize N] "
                         "[--generate] WINDOW.png DETAILS.png\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared first so that it is destroyed last: the folder is removed only after the startup
    // object and the application are gone. The variables below must be set before anything asks Qt
    // for its standard paths.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorvane"));
    const QStringList args = app.arguments().mid(1);
    QStringList files;
    // -1 means "not given". View and theme are required, while a missing thumbnail size leaves
    // that option as it is.
    int view = -1, theme = -1, thumbSize = -1;
    bool makeCatalogue = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        bool ok = true;
        // value(++i) returns an empty string past the end of the list, and toInt then clears ok.
        // An option without its number therefore ends in the usage text, just like a malformed
        // one.
        if (a == u"--view")
            view = args.value(++i).toInt(&ok);
        else if (a == u"--theme")
            theme = args.value(++i).toInt(&ok);
        else if (a == u"--thumbsize")
            thumbSize = args.value(++i).toInt(&ok);
        else if (a == u"--generate")
            makeCatalogue = true;
        else if (a.startsWith(u"--"))
            ok = false;
        else
            files << a;
        if (!ok)
            return usage();
    }
    if (files.size() != 3 || view < 0 || theme < 0)
        return usage();
    const QString catalogue = QFileInfo(files[0]).absoluteFilePath();
    // An existing catalogue is left as it is, even with --generate, because generate() is reached
    // only when the path does not exist.
    if (makeCatalogue && !QFileInfo::exists(catalogue) && !generate(catalogue))
        return 1;
    ActionIcons::setUseDesktopTheme(false);
    TStartupConfig config;
    // RunProgramBlock must return to this function, which processes the events itself further
    // down.
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits()) {
        std::fprintf(stderr, "zrv-viewshot: %s\n", qUtf8Printable(startup.ErrorText()));
        return 1;
    }
    // The options are taken from the context after InitUnits has succeeded, and are set before
    // RunProgramBlock so that they are in place when the main form is fetched and shown.
    TZRVOptions &options = *startup.Context().Options;
    options.SetValue(QStringLiteral("DBPath"), catalogue);
    options.SetValue(QStringLiteral("CurrentView"), view);
    options.SetValue(QStringLiteral("ThemeIndex"), theme);
    if (thumbSize >= 0)
        options.SetValue(QStringLiteral("ThumbSize"), thumbSize);
    options.SetValue(QStringLiteral("ColorSchemeAccentIndex"), 0);
    // A fixed position and size, not maximized, keep the screenshots comparable between runs.
    options.SetValue(QStringLiteral("MainFormLeft"), 0);
    options.SetValue(QStringLiteral("MainFormTop"), 0);
    options.SetValue(QStringLiteral("MainFormWidth"), 1440);
    options.SetValue(QStringLiteral("MainFormHeight"), 900);
    options.SetValue(QStringLiteral("MainFormMaximized"), false);
    options.SetValue(QStringLiteral("InfoPaneLocation"), 1);
    startup.RunProgramBlock();
    auto *form = qobject_cast<TZRVMainForm *>(ApplicationMainForm());
    if (!form)
        return 1;
    bool afterShow = false;
    // Connected before show(), since a signal sent during that call would otherwise be missed and
    // the loop below would run to its deadline.
    QObject::connect(form, &TZRVMainForm::afterShowDone, [&afterShow] { afterShow = true; });
    form->show();
    // Waits at most 30 seconds for the signal. When the time runs out, the run goes on and takes
    // the pictures of whatever is shown by then.
    QDeadlineTimer deadline(30000);
    while (!afterShow && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Further passes give work queued by the steps after showing a chance to finish before the
    // picture is taken.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The idle pass of the action list, as the running program makes it.
    form->Updater()->updateNow();
    int code = 0;
    form->repaint();
    // A failed save sets the exit code but does not stop the run, so the details picture is still
    // attempted and the shutdown still happens.
    if (!form->grab().save(files[1]))
        code = 1;
    if (TZRVViewsController *views = TZRVViewsController::Of(*form)) {
        QTreeWidget *grid = views->Details()->Grid();
        // Leaves the first and last top-level rows alone, expands row 1 and collapses the others
        // between them. With five rows, row 1 opens, rows 2 and 3 close, and rows 0 and 4 stay as
        // they were. With two rows or fewer nothing changes.
        for (int i = 1; i < grid->topLevelItemCount() - 1; ++i)
            grid->topLevelItem(i)->setExpanded(i == 1);
        // Scrolling comes after the expanding and collapsing, because those change how far down
        // the bottom is. The passes below let the new layout settle before the grab.
        grid->scrollToBottom();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!form->DetailsPane()->grab().save(files[2]))
            code = 1;
    }
    form->close();
    startup.Shutdown();
    return code;
}
