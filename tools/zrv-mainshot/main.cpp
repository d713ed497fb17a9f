// zrv-mainshot: starts the main window on a catalogue through the program's own start-up,
// runs one idle pass of its action list and reports what it shows: one JSON line per
// action, and a screenshot of the window.
//
// usage: zrv-mainshot CATALOGUE [--actions] [--screenshot FILE] [--view N] [--tab N]
//                     [--theme N --accent N] [--generate N]
//   --generate N  first writes a catalogue of N generated releases when CATALOGUE is missing
// Settings live in a temporary folder of its own (XDG_CONFIG_HOME and XDG_DATA_HOME), so a
// run never touches the user's.

#include "core/uDefaults.h"
#include "core/ui/uStartup.h"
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
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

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
        else if (a == u"--view")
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
                                       "[--generate N]"));
    }
    if (catalogue.isEmpty())
        return fail(QStringLiteral("no catalogue given"));
    catalogue = QFileInfo(catalogue).absoluteFilePath();
    if (generateCount > 0 && !QFileInfo::exists(catalogue) && !generate(catalogue, generateCount))
        return fail(QStringLiteral("cannot generate %1").arg(catalogue));

    // Screenshots look alike on every machine.
    ActionIcons::setUseDesktopTheme(false);

    TStartupConfig config;
    config.RunMessageLoop = false;
    config.ShowSplash = false;
    TZRVStartup startup(config);
    if (!startup.InitUnits())
        return fail(startup.ErrorText());
    DBPath = catalogue;
    if (view >= 0)
        CurrentView = view;
    if (theme >= 0) {
        ThemeIndex = theme;
        ColorSchemeAccentIndex = accent;
    }
    MainFormLeft = 0;
    MainFormTop = 0;
    MainFormWidth = 1440;
    MainFormHeight = 900;
    MainFormMaximized = false;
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
    if (!screenshot.isEmpty()) {
        form->repaint();
        if (!form->grab().save(screenshot))
            code = fail(QStringLiteral("cannot write %1").arg(screenshot));
    }
    form->close();
    startup.Shutdown();
    return code;
}
