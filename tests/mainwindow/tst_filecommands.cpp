// The main window's file commands, exports, settings backup and cover-picture command,
// driven through their actions with the file dialogs answered by a hook.

#include "MainWindowFixture.h"
#include "app/uProgramObjects.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmMain.h"
#include "database/uCatalogueFiles.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/dmStyles.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/uMainFileDialogs.h"
#include "online/ui/frmUpdateCoverImagesWizard.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridExportPreview.h"
#include "platform/ui/grid/GridView.h"
#include "platform/ui/ribbon/ActionUpdater.h"
#include "player/uMediaPlayer.h"

#include "support/MessageAnswer.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using testsupport::runTool;
using testsupport::ToolResult;

using namespace mainwindowtest;

using testsupport::answerNextMessage;

namespace {

// Besides being handed to startCommandTest, this key receives the probe value that
// settingsBackupFile looks for in the written backup.
const QString kSettingsKey = u"Software\\Zorvane Test\\FileCommands"_s;

// Releases of `artists`, one each, numbered from 1.
QString makeCatalogue(const QString &path, const QStringList &artists)
{
    catfix::makeArtistReleases(path, artists);
    return path;
}

// Returns count + 2 names: the numbered ones repeat "Artist 0" to "Artist 6", so grouping by
// artist gives groups of several releases, and two special names come last. manyArtists(40) makes
// 42 releases; a test that needs an exact total passes two less, as pdfIsReadable does.
QStringList manyArtists(int count)
{
    QStringList artists;
    for (int i = 0; i < count; ++i)
        artists << u"Artist %1"_s.arg(i % 7);
    // Text that CSV must quote.
    artists << u"Smith, \"Jr\" & Co"_s << u"Line\nbreak"_s;
    return artists;
}

// Reads through a connection of its own, so it returns what is committed to the file and not what
// the main window's connection or grid holds. Rows come in ID order, which lets callers compare
// two lists directly.
QList<QStringList> releaseRows(const QString &path)
{
    const QString name = u"reader%1"_s.arg(quintptr(&path));
    QList<QStringList> rows;
    {
        // Lives in an inner block, so the query and the connection are gone before the rows are
        // returned and the file is not kept open between calls.
        SqlConnection c(name);
        c.setDatabaseName(path);
        c.open();
        QSqlQuery q =
            c.prepare(u"SELECT ID, Artist, ReleaseName, \"No\" FROM Releases2 ORDER BY ID"_s);
        c.execPrepared(q);
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString()};
        c.close();
    }
    return rows;
}

// The script finds the argument as sys.argv[1]. If Python fails, its error text is returned in
// place of the output, so the caller's comparison fails and shows the reason. Trimming removes the
// line end that print adds.
QString python(const QString &script, const QString &argument)
{
    const auto result = runTool(u"python3"_s, {u"-c"_s, script, argument});
    if (!result.ok())
        return u"error: "_s + QString::fromUtf8(result.err);
    return QString::fromUtf8(result.out).trimmed();
}

} // namespace

// The hooks installed in initTestCase stay for the whole run and read the members at each call. A
// test therefore sets m_chosen, and m_openWorks if need be, before it triggers an action, and
// looks at m_asked and m_opened afterwards.
class TestFileCommands : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_chosen;    // what the file dialog answers
    QStringList m_asked; // the filters the dialogs showed
    // Paths the window asked to have opened, in order; a path is noted even when m_openWorks makes
    // the opening fail.
    QStringList m_opened;
    bool m_openWorks = true; // whether a program takes an opened file
    // Has to be empty after a command that should succeed; otherwise its text is the failure
    // message.
    QStringList m_errors;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(startCommandTests());
        // Stands in for the file dialog, which would wait for a user. It returns the same m_chosen
        // whichever dialog asks.
        SetMainFileDialogHook([this](QWidget *, const TMainFileDialog &dialog) {
            m_asked << dialog.Filter;
            return m_chosen;
        });
        SetMainShellOpenHook([this](const QString &path) {
            m_opened << path;
            return m_openWorks;
        });
    }
    void cleanupTestCase()
    {
        // Both hooks hold this object's address, so they are replaced by empty functions before
        // the object goes.
        SetMainFileDialogHook({});
        SetMainShellOpenHook({});
        endCommandTests();
    }
    // Runs before each test function and each data row. Without the reset, the failed opening set
    // by exportWithoutAProgramTellsWhere, or paths noted by an earlier row, would carry over.
    void init()
    {
        startCommandTest(kSettingsKey, m_errors);
        m_chosen.clear();
        m_openWorks = true;
        m_asked.clear();
        m_opened.clear();
    }

    // Each export writes every filtered record of the view, also those inside collapsed
    // groups, in a file its reader takes; the finished file is opened.
    void exportsOfTheView_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("script"); // prints what is compared
        // A "%1" in this column is replaced by the number of releases in the catalogue, so 42
        // turns "%1 True True" into "42 True True".
        QTest::addColumn<QString>("expected");
        // Python's csv module undoes the quoting, so commas, quotes and the line break must come
        // back inside one field. newline='' leaves that break to the csv module, utf-8-sig drops a
        // byte-order mark if there is one, and the 1 taken off the row count is the header line.
        const QString csvRows =
            u"import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='',"
            u"encoding='utf-8-sig')))\nprint(len(rows)-1, any('Smith, \"Jr\" & Co' in r for r in "
            u"rows), any('Line\\nbreak' in r for r in rows))"_s;
        QTest::newRow("csv") << u"actExportToCSV"_s << u"csv"_s << csvRows << u"%1 True True"_s;
        // Parsing fails on an ampersand that was not escaped, and the name must come back whole in
        // some element's text. Records are not counted here.
        QTest::newRow("xml") << u"actExportToXML"_s << u"xml"_s
                             << u"import sys,xml.etree.ElementTree as E\nt=E.parse(sys.argv[1])\n"
                                u"print(sum(1 for e in t.iter() if e.text and 'Smith, \"Jr\" & Co' "
                                u"in e.text) >= 1)"_s
                             << u"True"_s;
        // The workbook read as what it is: a zip of sheet XML and shared strings.
        QTest::newRow("xlsx")
            << u"actExportToExcel"_s << u"xlsx"_s
            << u"import sys,zipfile,xml.etree.ElementTree as E\nz=zipfile.ZipFile(sys.argv[1])\n"
               u"n='{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
               u"rows=E.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(n+'row')\n"
               u"texts=[t.text for t in E.fromstring(z.read('xl/sharedStrings.xml')).iter(n+'t')]\n"
               u"print(sum(1 for _ in rows)-1, 'Smith, \"Jr\" & Co' in texts)"_s
            << u"%1 True"_s;
        // Counts the opening row tags less one for the headings: 42 releases need 43 of them, so
        // an extra row for a group would fail the test.
        QTest::newRow("html") << u"actExportToHTML"_s << u"html"_s
                              << u"import sys\nprint(open(sys.argv[1],encoding='utf-8').read()"
                                 u".count('<tr')-1)"_s
                              << u"%1"_s;
        // Looks for one artist only; "Artist 6" is there because the 40 numbered names run through
        // all seven.
        QTest::newRow("text") << u"actExportToText"_s << u"txt"_s
                              << u"import sys\nprint('Artist 6' in open(sys.argv[1],"
                                 u"encoding='utf-8-sig').read())"_s
                              << u"True"_s;
        // Has no script: the test function has pdftoppm draw the first page instead.
        QTest::newRow("pdf") << u"actExportToPDF"_s << u"pdf"_s << QString() << QString();
    }
    void exportsOfTheView()
    {
        QFETCH(QString, action);
        QFETCH(QString, extension);
        QFETCH(QString, script);
        QFETCH(QString, expected);
        // The extension in the name gives each data row its own catalogue.
        openAtShow(
            makeCatalogue(m_dir.filePath(u"export-%1.db"_s.arg(extension)), manyArtists(40)));
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        // Collapsing all groups takes the records off the screen, so an export that wrote only the
        // visible rows would come out short.
        c->setGroupIndex(c->itemByFieldName(u"Artist"_s), 0);
        c->collapseAll();
        form->Updater()->updateNow();
        // Checked first because trigger() on a disabled action does nothing, and the failure would
        // then show up later as a missing file.
        QVERIFY(form->Action(action)->isEnabled());

        m_chosen = m_dir.filePath(u"out-%1"_s.arg(extension)); // the extension is added
        form->Action(action)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->PrintJob(), 120000); // PDF pages are drawn in slices
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // For CSV the dialog's answer ends in "out-csv" and the file is "out-csv.csv".
        const QString file = m_chosen + u"."_s + extension;
        QVERIFY(QFileInfo(file).size() > 0);
        // Exactly one file is opened, under the name with the extension added.
        QCOMPARE(m_opened, QStringList{file});
        QVERIFY(m_asked.constFirst().contains(u"*."_s + extension));
        // The progress bar may be null here, so that is tested before its visibility.
        QVERIFY(!form->StatusProgressBar() || !form->StatusProgressBar()->isVisible());

        const int count =
            modules.dm->ADConnection->scalar(u"SELECT COUNT(*) FROM Releases2"_s).toInt();
        if (extension == u"pdf") {
            // Required only in this branch, so the other exports do not depend on pdftoppm.
            ZRV_REQUIRE_TOOL(u"pdftoppm"_s);
            const QString prefix = m_dir.filePath(u"page"_s);
            QVERIFY(
                runTool(u"pdftoppm"_s, {u"-f"_s, u"1"_s, u"-l"_s, u"1"_s, u"-png"_s, file, prefix})
                    .ok());
            // pdftoppm pads the page number to the width of the highest one: "-1" for a document
            // of up to 9 pages, "-01" for 10 to 99.
            QVERIFY(QFileInfo(prefix + u"-1.png"_s).size() > 0 ||
                    QFileInfo(prefix + u"-01.png"_s).size() > 0);
        } else {
            // arg() is applied only where there is a "%1", as Qt warns about a string without a
            // place for the argument.
            QCOMPARE(python(script, file),
                     expected.contains(u"%1"_s) ? expected.arg(count) : expected);
        }
        form->close();
    }

    // The PDF reads as the view does on screen: every record, its text at the size of the
    // view's font on paper, the title larger, the column captions on every page. Sizes are
    // the heights of the words pdftotext finds.
    void pdfIsReadable_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<qreal>("points"); // the view's font; 0: given in pixels below
        QTest::addColumn<int>("pixels");
        // Two point sizes of the same view show that the print follows the font; the cards row
        // covers a font given in pixels, for which points stays 0.
        QTest::newRow("release table, 8 pt") << int(TZRVMainForm::vReleaseTable) << 8.0 << 0;
        QTest::newRow("release table, 10 pt") << int(TZRVMainForm::vReleaseTable) << 10.0 << 0;
        QTest::newRow("cards, 12 px") << int(TZRVMainForm::vCards) << 0.0 << 12;
    }
    void pdfIsReadable()
    {
        QFETCH(int, view);
        QFETCH(qreal, points);
        QFETCH(int, pixels);
        ZRV_REQUIRE_TOOL(u"pdftotext"_s);
        // The total wanted; manyArtists adds its two special names, so it is asked for 148.
        const int releases = 150;
        // The data row's name becomes part of the file name, and through the window title part of
        // the printed title that is searched for below.
        openAtShow(makeCatalogue(m_dir.filePath(u"readable-%1.db"_s.arg(QTest::currentDataTag())),
                                 manyArtists(releases - 2)),
                   view);
        Modules modules;
        auto form = showForm(modules);
        GridView *grid = form->ActiveView();
        // Starts from the view's own font, so only the size changes. A QFont holds either a point
        // size or a pixel size, and setting one replaces the other.
        QFont font = grid->font();
        if (points > 0)
            font.setPointSizeF(points);
        else
            font.setPixelSize(pixels);
        grid->setFont(font);
        GridController *c = grid->controller();
        c->setGroupIndex(c->itemByFieldName(u"Artist"_s), 0);
        c->collapseAll();
        form->Updater()->updateNow();

        m_chosen = m_dir.filePath(u"readable.pdf"_s);
        form->Action(u"actExportToPDF"_s)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!form->PrintJob(), 120000);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // With -bbox, pdftotext gives one element for each word with its corner coordinates in
        // points; the last "-" sends the result to standard output.
        const ToolResult r = runTool(u"pdftotext"_s, {u"-bbox"_s, m_chosen, u"-"_s});
        QVERIFY2(r.ok(), r.err.constData());
        const QString html = QString::fromUtf8(r.out);

        // Word heights by kind: the title's first word (the catalogue's file name), body
        // text, captions; the pages' count and the captions found on each.
        static const QRegularExpression wordPattern(
            uR"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"_s);
        // For the first data row the catalogue is "readable-release table, 8 pt.db", so the
        // title's first word is "readable-release". The number of title words is used below to
        // step over the title on each page.
        const QStringList titleWords = form->windowTitle().split(u' ');
        const QString &titleWord = titleWords.constFirst();
        QString captionWord;
        // Takes the first word of the first visible column that is not a picture, as that is the
        // caption expected right after the title.
        for (const int item : c->visibleItems())
            if (captionWord.isEmpty() && c->item(item).editorKind != GridEditorKind::Image)
                captionWord = c->item(item).caption.section(u' ', 0, 0);
        QList<qreal> title, body;
        QStringList text;
        // The piece before the first page element is the document's head, which mid(1) drops.
        const QStringList pages = html.split(u"<page "_s).mid(1);
        // With a single page there would be no proof that the title and captions are repeated.
        QVERIFY2(pages.size() >= 2, qPrintable(u"%1 pages"_s.arg(pages.size())));
        for (const QString &page : pages) {
            QList<QPair<QString, qreal>> words;
            for (auto m = wordPattern.globalMatch(page); m.hasNext();) {
                const auto word = m.next();
                QString w = word.captured(5);
                // The ampersand is put back last. Done first, "&amp;lt;" would become "&lt;" and
                // then wrongly "<".
                w.replace(u"&quot;"_s, u"\""_s)
                    .replace(u"&lt;"_s, u"<"_s)
                    .replace(u"&gt;"_s, u">"_s);
                w.replace(u"&amp;"_s, u"&"_s);
                // Groups 2 and 4 are the top and bottom edges, so their difference is the word's
                // height in points.
                words << qMakePair(w, word.captured(4).toDouble() - word.captured(2).toDouble());
                text << w;
            }
            // Below the title, the first column's caption; "Release 12" a record's title.
            QVERIFY2(words.value(titleWords.size()).first == captionWord,
                     qPrintable(text.mid(0, 40).join(u'|')));
            // toInt() gives 0 for text that is not a number, so "Release" counts as a record's
            // title only when a number above 0 follows it, and a caption that starts with the same
            // word is passed over.
            for (qsizetype i = 0; i < words.size(); ++i) {
                const bool numbered = i + 1 < words.size() && words[i + 1].first.toInt() > 0;
                if (words[i].first == titleWord)
                    title << words[i].second;
                else if (words[i].first == u"Release"_s && numbered)
                    body << words[i].second;
            }
        }
        // The title's first word has to occur once on each page.
        QCOMPARE(title.size(), pages.size());
        // Each record prints its "Release n" once: fewer than 150 means records in collapsed
        // groups were left out, more means some were printed twice.
        QCOMPARE(body.size(), releases);
        for (const qreal h : body)
            QVERIFY2(h >= 6 && h <= 12, qPrintable(u"a body word %1 pt high"_s.arg(h)));
        // The tallest body word is the measure for both checks that follow: each title word must
        // be taller, and it must fit the font's size.
        const qreal bodyHeight = *std::max_element(body.begin(), body.end());
        for (const qreal h : title)
            QVERIFY2(h > bodyHeight,
                     qPrintable(u"title %1 pt, body %2 pt"_s.arg(h).arg(bodyHeight)));
        // The size follows the view's font: 8 pt prints smaller than 10 pt.
        const qreal expected = points > 0 ? points : pixels * 72.0 / grid->logicalDpiY();
        // A word's box takes in the space above and below the letters, so it may be up to 1.4
        // times the font size. At 96 dots per inch, 12 pixels are 12 * 72 / 96 = 9 points, which
        // allows 9 to 12.6.
        QVERIFY2(bodyHeight >= expected && bodyHeight <= expected * 1.4,
                 qPrintable(u"body %1 pt for a %2 pt font"_s.arg(bodyHeight).arg(expected)));
        // Every record, also of collapsed groups, and the text that needs care.
        const QString all = text.join(u' ');
        // contains() on the list compares whole words, so "12" does not pass for "1". Releases 149
        // and 150 are the two special names, looked for after the loop.
        for (int i = 1; i <= releases - 2; ++i)
            QVERIFY2(text.contains(QString::number(i)), qPrintable(QString::number(i)));
        QVERIFY(all.contains(u"Smith, \"Jr\" & Co"_s));
        // The line break inside the name separates two words for pdftotext, and joining with
        // spaces gives "Line break".
        QVERIFY(all.contains(u"Line break"_s));
        form->close();
    }

    // Stop ends a PDF export before its pages are written: no file, nothing opened, no
    // error, the progress gone. The preview opens meanwhile; another print waits.
    void pdfExportStops()
    {
        // 2002 releases, so that the export is still running when trigger() returns and Stop can
        // be clicked in the middle of it.
        openAtShow(makeCatalogue(m_dir.filePath(u"stop.db"_s), manyArtists(2000)));
        Modules modules;
        auto form = showForm(modules);
        m_chosen = m_dir.filePath(u"stopped.pdf"_s);
        form->Action(u"actExportToPDF"_s)->trigger();
        // The job has to exist as soon as trigger() is back; the rest of the test relies on it
        // still running.
        QVERIFY(form->PrintJob());
        QVERIFY(form->StatusProgressBar()->isVisible());
        // A second print while the first draws is refused with a word why.
        QString told;
        // Armed before both triggers, though only actQuickPrint should raise a box: the text
        // received has to be the refusal and not a message from the preview.
        answerNextMessage(QMessageBox::Ok, &told);
        form->Action(u"actPrintPreview"_s)->trigger();
        form->Action(u"actQuickPrint"_s)->trigger();
        QCOMPARE(told, GetLangString(u"cSMsgPrintStillRunning"_s));
        QVERIFY(form->findChild<GridPrintPreview *>());
        auto *stop = form->findChild<QToolButton *>(u"btnStopPrint"_s);
        // The null test comes first, as findChild returns null when no button has that object
        // name.
        QVERIFY(stop && stop->isVisible());
        QTest::mouseClick(stop, Qt::LeftButton);
        // Stop only asks the job to end, so its end is waited for while events are handled.
        QTRY_VERIFY_WITH_TIMEOUT(!form->PrintJob(), 120000);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // The chosen name already ends in .pdf, so this is the very path the export would have
        // written.
        QVERIFY(!QFileInfo::exists(m_chosen));
        QVERIFY(m_opened.isEmpty());
        QVERIFY(!form->StatusProgressBar()->isVisible());
        QVERIFY(!stop->isVisible());
        // Looks for working files left in the target folder. Names that begin with a dot are
        // hidden on Unix, so QDir::Hidden is needed to list them.
        QVERIFY(
            QDir(m_dir.path()).entryList({u".pdf-*"_s}, QDir::Hidden | QDir::AllEntries).isEmpty());
        form->close();
    }

    // The preview opens on its first page and pages through the records; closing it
    // leaves the window as it was.
    void printPreviewPages()
    {
        // Enough releases for three pages or more, so that page 2 is not the last one and the next
        // and last buttons lead to different pages.
        openAtShow(makeCatalogue(m_dir.filePath(u"preview.db"_s), manyArtists(400)));
        Modules modules;
        auto form = showForm(modules);
        form->Action(u"actPrintPreview"_s)->trigger();
        // QPointer turns null when the preview is destroyed, which is how the test sees below that
        // closing also deletes it.
        QPointer<GridPrintPreview> preview = form->findChild<GridPrintPreview *>();
        QVERIFY(preview);
        QTRY_VERIFY(preview->isVisible());
        auto *label = preview->findChild<QLabel *>(u"lblPage"_s);
        const int pages = preview->pageCount();
        QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
        QCOMPARE(label->text(), u"Page 1 of %1"_s.arg(pages));
        auto *next = preview->findChild<QToolButton *>(u"btnNextPage"_s);
        auto *last = preview->findChild<QToolButton *>(u"btnLastPage"_s);
        QVERIFY(!preview->findChild<QToolButton *>(u"btnPriorPage"_s)->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(label->text(), u"Page 2 of %1"_s.arg(pages));
        QTest::mouseClick(last, Qt::LeftButton);
        // arg() fills both places from one value, so on a document of 9 pages this is "Page 9 of
        // 9".
        QCOMPARE(label->text(), u"Page %1 of %1"_s.arg(pages));
        QVERIFY(!next->isEnabled());
        // A page as shown: white paper with text on it.
        const QImage image = preview->pageImage();
        QVERIFY(!image.isNull());
        // This pixel is close to the corner, in the margin, where nothing is printed.
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
        QTest::keyClick(preview, Qt::Key_Escape);
        // The preview may be deleted only when control is back in the event loop, so this waits
        // instead of checking at once.
        QTRY_VERIFY(!preview);
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        form->close();
    }

    // With no program to open the exported file, the user learns where it is.
    void exportWithoutAProgramTellsWhere()
    {
        openAtShow(makeCatalogue(m_dir.filePath(u"export-where.db"_s), manyArtists(3)));
        Modules modules;
        auto form = showForm(modules);
        form->Updater()->updateNow();
        m_chosen = m_dir.filePath(u"where.csv"_s);
        // Makes the shell hook report failure, as if no program took the file.
        m_openWorks = false;
        QString told;
        answerNextMessage(QMessageBox::Ok, &told);
        form->Action(u"actExportToCSV"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // The export itself must have succeeded: only the opening failed, and the file has to
        // remain.
        QVERIFY(QFileInfo(m_chosen).size() > 0);
        // The message shows the path with the platform's own separators, so the expected path is
        // converted too; on Windows that means backslashes.
        QVERIFY2(told.contains(QDir::toNativeSeparators(m_chosen)), qPrintable(told));
        form->close();
    }

    // An empty catalogue leaves CSV the only export; file commands work without records.
    void enabledStates_data()
    {
        QTest::addColumn<int>("releases");
        QTest::addColumn<bool>("selected");
        // Names the actions that must be disabled; any other action in the test's list must be
        // enabled.
        QTest::addColumn<QStringList>("disabled");
        // These need at least one record in the view, selected or not.
        const QStringList records{u"actExportToHTML"_s, u"actExportToExcel"_s, u"actExportToPDF"_s,
                                  u"actExportToText"_s, u"actExportToXML"_s,   u"actEditItem"_s};
        // These need a selection, so they are also disabled in a full catalogue until a release is
        // selected.
        const QStringList selection{u"actDuplicate"_s, u"actRemoveSelected"_s};
        QTest::newRow("empty") << 0 << false << records + selection;
        QTest::newRow("full, nothing selected") << 3 << false << selection;
        QTest::newRow("full, selected") << 3 << true << QStringList{};
    }
    void enabledStates()
    {
        // An action is checked only if it is listed here, so one that is added to the lists of the
        // data function has to be added here as well.
        const QStringList names{u"actNewDatabase"_s,
                                u"actOpenDatabase"_s,
                                u"actSaveDatabase"_s,
                                u"actSaveDatabaseAs"_s,
                                u"actVacuumDB"_s,
                                u"actBackupSettings"_s,
                                u"actExportToCSV"_s,
                                u"actPrint"_s,
                                u"actQuickPrint"_s,
                                u"actPrintPreview"_s,
                                u"actAddMain"_s,
                                u"actAddMusic"_s,
                                u"actAddByBarcode"_s,
                                u"actAddByCatalogNo"_s,
                                u"actAddByCDROM"_s,
                                u"actAddReleaseManually"_s,
                                u"actAddManually"_s,
                                u"actRegenerateThumbnails"_s,
                                u"actDownloadCoverImagesForSelection"_s,
                                u"actDownloadCoverImagesForAllRecords"_s,
                                u"actExportToHTML"_s,
                                u"actExportToExcel"_s,
                                u"actExportToPDF"_s,
                                u"actExportToText"_s,
                                u"actExportToXML"_s,
                                u"actEditItem"_s,
                                u"actDuplicate"_s,
                                u"actRemoveSelected"_s};
        QFETCH(int, releases);
        QFETCH(bool, selected);
        QFETCH(QStringList, disabled);
        {
            QStringList artists;
            for (int i = 0; i < releases; ++i)
                artists << u"A%1"_s.arg(i);
            // Both values go into the name: "states-3-0.db" and "states-3-1.db" keep the two full
            // cases apart.
            openAtShow(makeCatalogue(
                m_dir.filePath(u"states-%1-%2.db"_s.arg(releases).arg(selected)), artists));
            Modules modules;
            auto form = showForm(modules);
            if (selected) {
                GridController *c = form->ActiveView()->controller();
                // front() needs a record to exist, which holds because the data rows select only
                // in a catalogue of three.
                c->selectRecord(c->records().front());
            }
            form->Updater()->updateNow();
            // Mismatches are collected and reported together, so one run shows all wrong states.
            // The word after each name is the state found, not the one expected.
            QStringList wrong;
            for (const QString &name : names) {
                // Checks that the form handles the action at all before its enabled state is
                // looked at.
                QVERIFY2(form->HasHandler(name), qPrintable(name));
                const bool expected = !disabled.contains(name);
                if (form->Action(name)->isEnabled() != expected)
                    wrong << name + (expected ? u" disabled"_s : u" enabled"_s);
            }
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(u"%1 releases: "_s.arg(releases) + wrong.join(u", "_s)));
            form->close();
        }
    }

    // The copy holds commits still in the write-ahead log; the window then works in it.
    // Saving onto the open file, however spelled, changes nothing.
    void saveAsCopiesEveryCommit()
    {
        const QString source = makeCatalogue(m_dir.filePath(u"wal.db"_s), manyArtists(20));
        testsupport::setOption(QStringLiteral("DBPath"), source);
        Modules modules;
        auto form = showForm(modules);
        SqlConnection &connection = *modules.dm->ADConnection;
        // Turns off SQLite's automatic checkpoints, so the commits below stay in the -wal file. A
        // plain copy of the main file would then lack them.
        connection.exec(u"PRAGMA wal_autocheckpoint = 0"_s);
        // Five separate commits on top of the 22 releases make the 27 rows expected below.
        for (int i = 0; i < 5; ++i) {
            connection.startTransaction();
            connection.exec(
                u"INSERT INTO Releases2 (Artist, ReleaseName, \"No\") VALUES (?, ?, ?)"_s,
                {u"Late %1"_s.arg(i), u"Committed"_s, 100 + i});
            connection.commit();
        }
        // Makes sure that the log has content, without which the test would prove nothing.
        QVERIFY(QFileInfo(source + u"-wal"_s).size() > 0);
        const QList<QStringList> before = releaseRows(source);
        QCOMPARE(before.size(), 27);

        // The same file spelled with "/./": comparing the two paths as text would take it for
        // another file.
        m_chosen = QFileInfo(source).absolutePath() + u"/./wal.db"_s;
        form->Action(u"actSaveDatabaseAs"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QCOMPARE(modules.dm->DatabasePath(), source);

        const QString target = m_dir.filePath(u"copy.db"_s);
        // Junk in the target shows that the old content is replaced and not kept or added to.
        QVERIFY(testsupport::writeFile(target, "not a catalogue")); // replaced
        m_chosen = target;
        form->Action(u"actSaveDatabaseAs"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // Compared as files, since the path the window keeps may be spelled differently from the
        // one chosen.
        QVERIFY(IsSameCatalogueFile(modules.dm->DatabasePath(), target));
        QVERIFY(form->windowTitle().startsWith(u"copy.db - "_s));
        QCOMPARE(releaseRows(target), before);
        // The source must still hold all its rows after the window has moved to the copy.
        QCOMPARE(releaseRows(source), before);
        form->close();
    }

    // A new catalogue over the open file is refused; one elsewhere is opened empty.
    void newDatabaseRefusesTheOpenFile()
    {
        const QString open = makeCatalogue(m_dir.filePath(u"open.db"_s), {u"a"_s, u"b"_s});
        testsupport::setOption(QStringLiteral("DBPath"), open);
        Modules modules;
        auto form = showForm(modules);
        // Goes up one folder and back into the same one, as in "/tmp/x/../x/open.db", so only a
        // comparison of resolved paths finds the two equal.
        m_chosen = QFileInfo(open).absolutePath() + u"/../"_s +
                   QFileInfo(QFileInfo(open).absolutePath()).fileName() + u"/open.db"_s;
        QString told;
        answerNextMessage(QMessageBox::Ok, &told);
        form->Action(u"actNewDatabase"_s)->trigger();
        QCOMPARE(told, GetLangString(u"cSMsgNewDatabaseIsOpen"_s));
        // The open catalogue must still have both releases after the refusal.
        QCOMPARE(releaseRows(open).size(), 2);

        // Has no extension, so ".db" is expected to be added.
        m_chosen = m_dir.filePath(u"fresh"_s);
        form->Action(u"actNewDatabase"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QVERIFY(IsSameCatalogueFile(modules.dm->DatabasePath(), m_chosen + u".db"_s));
        // Opening the new catalogue also has to enter it in the list of recent ones.
        QVERIFY(RecentDBs.contains(modules.dm->DatabasePath()));
        QCOMPARE(form->ActiveView()->controller()->recordCount(), 0);
        QCOMPARE(releaseRows(open).size(), 2);
        form->close();
    }

    // The backup the command writes starts with the byte-order mark and the header line and
    // holds the settings key.
    void settingsBackupFile()
    {
        testsupport::setOption(QStringLiteral("DBPath"), QString());
        Modules modules;
        auto form = showForm(modules);
        // The value holds a backslash, a space and double quotes. In the backup each backslash is
        // doubled and each quote gets a backslash in front, which gives the line compared below.
        RegistryWriteString(HKEY_CURRENT_USER, kSettingsKey, u"Backup Probe"_s,
                            u"C:\\Music \"x\""_s);
        m_chosen = m_dir.filePath(u"backup"_s);
        form->Action(u"actBackupSettings"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        // The name was chosen without an extension, so ".reg" is added.
        const QByteArray bytes = testsupport::readFile(m_chosen + u".reg"_s);
        QVERIFY(bytes.startsWith("\xff\xfe"));
        // Skips the two bytes of the mark and halves the rest, as each UTF-16 unit takes two
        // bytes: 102 bytes give 50 units.
        const QString text = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        QVERIFY(text.startsWith(u"Windows Registry Editor Version 5.00\r\n"_s));
        QVERIFY(text.contains(u"[HKEY_CURRENT_USER\\"_s + kSettingsKey + u"]\r\n"_s));
        QVERIFY(text.contains(u"\"Backup Probe\"=\"C:\\\\Music \\\"x\\\"\"\r\n"_s));

        // Without a settings key the user is told so and nothing is written (the layouts
        // stored first would otherwise create the key).
        const QString savedKey = SettingsKey;
        OpenSettings(QString());
        m_chosen = m_dir.filePath(u"none.reg"_s);
        QString told;
        answerNextMessage(QMessageBox::Ok, &told);
        form->Action(u"actBackupSettings"_s)->trigger();
        // Put back before the checks, because a QCOMPARE that fails returns from the function at
        // once and would skip this.
        OpenSettings(savedKey);
        QCOMPARE(told, u"No settings found in registry."_s);
        QVERIFY(!QFileInfo::exists(m_chosen));
        form->close();
    }

    // "For all records" hands the wizard every filtered release, also those inside
    // collapsed groups, as 64-bit ids; the selection alone hands the selected ones.
    void coverWizardGetsTheReleaseIds()
    {
        const QString path = makeCatalogue(m_dir.filePath(u"covers.db"_s), manyArtists(30));
        openAtShow(path);
        Modules modules;
        auto form = showForm(modules);
        GridController *c = form->ActiveView()->controller();
        c->setGroupIndex(c->itemByFieldName(u"Artist"_s), 0);
        c->collapseAll();
        form->Updater()->updateNow();
        QList<qint64> handed;
        // Call this before each trigger. The timer fires in the wizard's modal loop, copies the
        // ids out and rejects the wizard so that trigger() returns. It runs once, so the second
        // command needs a second call.
        auto takeIds = [&handed] {
            QTimer::singleShot(0, [&handed] {
                auto *wizard =
                    qobject_cast<TUpdateCoverImagesWizardForm *>(QApplication::activeModalWidget());
                if (wizard) {
                    handed = wizard->IDs;
                    wizard->reject();
                }
            });
        };
        takeIds();
        form->Action(u"actDownloadCoverImagesForAllRecords"_s)->trigger();
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u"\n"_s)));
        QList<qint64> all;
        // The expected ids come from the file itself, in ascending order, which is why the handed
        // ones are sorted before the comparison.
        for (const QStringList &row : releaseRows(path))
            all << row.at(0).toLongLong();
        std::sort(handed.begin(), handed.end());
        QCOMPARE(handed, all);
        // The command for all records also leaves all of them selected, so the selection has to be
        // cleared before the next part.
        QCOMPARE(c->selectedRecords().size(), all.size());

        c->clearSelection();
        c->selectRecord(c->records().at(3));
        // Emptied so that the ids of the first run cannot be mistaken for the result of the
        // second.
        handed.clear();
        takeIds();
        form->Action(u"actDownloadCoverImagesForSelection"_s)->trigger();
        QCOMPARE(handed.size(), 1);
        form->close();
    }
};

// Supplies main() with the application object that the widgets need, and runs the test slots in
// the order they are declared.
QTEST_MAIN(TestFileCommands)
#include "tst_filecommands.moc"
