// The picture viewer's size, zoom and status line; saving keeps pictures Qt cannot write
// back; the file drop's paths; the help launcher's pages.

#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/ui/frmPic.h"
#include "core/ui/uFileCatcher.h"
#include "core/ui/uHelpLauncher.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Checks the picture viewer's window, the saving of pictures, the reading of dropped files and the
// opening of help pages. Most pictures are made in memory by encoded() and handed to the viewer as
// bytes, the way a stored picture would arrive; wheel() sends its events straight to a widget.
// initTestCase loads the English texts before any test compares a title or message. The help tests
// swap the global HelpUrlOpener for a recorder, so no browser opens, and put the old one back.
QByteArray encoded(const QSize &size, const char *format)
{
    return imgfix::imageBytes(size.width(), size.height(), format, QColor(200, 40, 40));
}

void wheel(QWidget *target, int delta)
{
    const QPointF pos(10, 10);
    // The delta goes in as the vertical angle and the pixel delta stays empty, as with an ordinary
    // mouse wheel. sendEvent returns after the event is handled, so callers can read the zoom
    // straight away.
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestPicViewer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientSize_data();
    void clientSize();
    void viewerFollowsTheExamples_data();
    void viewerFollowsTheExamples();
    void wheelStepsByTwoPercent();
    void statusLineNamesTheFormat_data();
    void statusLineNamesTheFormat();
    void gifIsSavedWithoutLoss();
    void fileDropListsPathsInOrder();
    void helpOpensTheTopicPage();
    void missingHelpPageSaysSo();
};

void TestPicViewer::initTestCase()
{
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
}

void TestPicViewer::clientSize_data()
{
    QTest::addColumn<QSize>("owner");
    QTest::addColumn<double>("dpi");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("client");
    // Height of the status bar in these rows; it must equal the 20 that clientSize() passes to
    // PictureViewerClientSize.
    const int sb = 20;
    // The expected sizes work out as picture * dpi + 25 across and picture * dpi + 35 + status bar
    // down, each held to 80 % of the owner. Here that is 125 x 155; at 150 % it is 150 + 25 = 175
    // and 150 + 35 + 20 = 205.
    QTest::newRow("small fits") << QSize(1000, 800) << 1.0 << QSize(100, 100)
                                << QSize(125, 135 + sb);
    QTest::newRow("large fills 80 %")
        << QSize(1000, 800) << 1.0 << QSize(4000, 3000) << QSize(800, 640);
    // Each side is limited on its own: the width stops at 800 while the height stays 100 + 35 + 20
    // = 155.
    QTest::newRow("wide") << QSize(1000, 800) << 1.0 << QSize(2000, 100) << QSize(800, 155);
    QTest::newRow("150 % dpi") << QSize(1000, 800) << 1.5 << QSize(100, 100)
                               << QSize(175, 185 + sb);
}

void TestPicViewer::clientSize()
{
    QFETCH(QSize, owner);
    QFETCH(double, dpi);
    QFETCH(QSize, picture);
    QFETCH(QSize, client);
    QCOMPARE(PictureViewerClientSize(owner, dpi, picture, 20), client);
}

void TestPicViewer::viewerFollowsTheExamples_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("fills");
    QTest::newRow("100 x 100") << QSize(100, 100) << false;
    QTest::newRow("4000 x 3000") << QSize(4000, 3000) << true;
}

void TestPicViewer::viewerFollowsTheExamples()
{
    QFETCH(QSize, picture);
    QFETCH(bool, fills);
    QWidget owner;
    owner.resize(1000, 800);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The sizes expected below hold for an unscaled screen only, so another resolution stops the
    // test here and not with a puzzling size.
    QCOMPARE(owner.logicalDpiX(), 96);

    TShowPictureForm viewer(&owner);
    viewer.AssignPicture(QVariant(encoded(picture, "PNG")));
    // Taken from the viewer because the height of a status bar depends on the style and font in
    // use.
    const int sb = viewer.StatusBar->sizeHint().height();
    const QSize expected = fills ? QSize(800, 640) : QSize(125, 135 + sb);
    QCOMPARE(viewer.ClientSizeForPicture(), expected);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.size(), expected);
    if (fills) {
        // Both sides fit: 800 / 4000 and (640 - status bar) / 3000, truncated.
        const int horizontal = 20;
        // With a status bar of 20 this is 620 / 3000, or 20.67 %, cut to 20; with one of 41 it is
        // 599 / 3000, cut to 19. The smaller percentage wins, so that neither side runs over.
        const int vertical = int((640.0 - sb) / 3000 * 100);
        QCOMPARE(viewer.Image->zoom(), std::min(horizontal, vertical));
    } else {
        QCOMPARE(viewer.Image->zoom(), 100); // never enlarged
    }
}

void TestPicViewer::wheelStepsByTwoPercent()
{
    QWidget owner;
    owner.resize(1000, 800);
    TShowPictureForm viewer(&owner);
    viewer.AssignPicture(QVariant(encoded(QSize(100, 100), "PNG")));
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(viewer.Image->zoom(), 100);
    // Over the picture and over the window alike; the size of the step does not count.
    const QList<QWidget *> targets = viewer.Image->wheelTargets();
    // Each event counts as one step by its sign alone: 120, 15 and 480 take the zoom from 100 to
    // 102, 104 and 106, and -120 brings it back to 104.
    wheel(targets.first(), 120);
    wheel(&viewer, 15);
    wheel(targets.first(), 480);
    QCOMPARE(viewer.Image->zoom(), 106);
    wheel(&viewer, -120);
    QCOMPARE(viewer.Image->zoom(), 104);
}

void TestPicViewer::statusLineNamesTheFormat_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << QByteArray("PNG") << u"PNG"_s;
    QTest::newRow("jpeg") << QByteArray("JPEG") << u"JPEG"_s;
    // Encoded BMP bytes are shown as "Bitmap", while the QImage assigned at the end of the test is
    // shown as "BMP"; the two wordings are separate cases.
    QTest::newRow("bmp") << QByteArray("BMP") << u"Bitmap"_s;
}

void TestPicViewer::statusLineNamesTheFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, name);
    QWidget owner;
    owner.resize(1000, 800);
    TShowPictureForm viewer(&owner);
    const QByteArray bytes = encoded(QSize(64, 48), format.constData());
    viewer.AssignPicture(QVariant(bytes));
    // The file size in the line is that of the encoded bytes, not of the unpacked pixels.
    QCOMPARE(viewer.StatusLine(), u"%1: 64px x 48px. %2"_s.arg(name, FormatFileSize(bytes.size())));
    QCOMPARE(viewer.windowTitle(), GetLangString(u"cSPicture"_s));

    // A picture object is a memory bitmap.
    viewer.AssignPicture(QImage(10, 20, QImage::Format_RGB32));
    QVERIFY(viewer.StatusLine().startsWith(u"BMP: 10px x 20px. "_s));
}

void TestPicViewer::gifIsSavedWithoutLoss()
{
    ZRV_REQUIRE_TOOL(u"ffmpeg"_s);
    QTemporaryDir dir;
    const QString gif = dir.filePath(u"in.gif"_s);
    // The GIF comes from ffmpeg, as a single 32 x 24 frame, because Qt is expected to have no
    // writer for the format.
    const auto made = testsupport::runTool(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s,
                                                         u"-i"_s, u"testsrc=size=32x24:rate=1"_s,
                                                         u"-frames:v"_s, u"1"_s, gif});
    QVERIFY2(made.ok(), made.err.constData());
    const QByteArray bytes = testsupport::readFile(gif);
    // Both halves of the test rest on this: with a GIF writer in Qt, the fallback to PNG below
    // would not be needed.
    QVERIFY(!QImageWriter::supportedImageFormats().contains("gif"));

    TShowPictureForm viewer(nullptr);
    viewer.AssignPicture(QVariant(bytes));
    QVERIFY(viewer.StatusLine().startsWith(u"GIF: 32px x 24px. "_s));
    // Saved as GIF: the bytes it was read from.
    const QString same = dir.filePath(u"copy.gif"_s);
    QVERIFY(viewer.Image->saveToFile(same));
    QCOMPARE(testsupport::readFile(same), bytes);
    // A picture object Qt cannot write as GIF is kept as PNG.
    TPictureBox box;
    // Only pixels are handed over here, with no original bytes that could be written back. The
    // file keeps its .gif name but holds PNG data.
    box.setPicture(QImage(8, 8, QImage::Format_RGB32), {}, {});
    const QString target = dir.filePath(u"object.gif"_s);
    QVERIFY(box.saveToFile(target));
    QCOMPARE(QImageReader(target).format(), QByteArray("png"));
}

void TestPicViewer::fileDropListsPathsInOrder()
{
    QTemporaryDir dir;
    // The names are out of alphabetical order to show that nothing sorts them, and contain a bar,
    // a colon and spaces to show that a path is never split at such characters.
    const QStringList paths = {dir.filePath(u"b.flac"_s), dir.filePath(u"a|b:c.mp3"_s),
                               dir.filePath(u"folder with space"_s)};
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    urls.append(QUrl(u"https://example.com/x.mp3"_s)); // not a dropped file
    data.setUrls(urls);
    const TFileCatcher catcher(data, QPoint(12, 34));
    // Four addresses went in; the web address is left out of the count and leaves no gap in the
    // numbering.
    QCOMPARE(catcher.FileCount(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(catcher.Files(i), paths.at(i));
    // An index past the end or below zero gives an empty string.
    QCOMPARE(catcher.Files(3), QString());
    QCOMPARE(catcher.Files(-1), QString());
    QCOMPARE(catcher.DropPoint(), QPoint(12, 34));
    QVERIFY(TFileCatcher::CanAccept(&data));
    QMimeData text;
    text.setText(u"hello"_s);
    QVERIFY(!TFileCatcher::CanAccept(&text));
}

void TestPicViewer::helpOpensTheTopicPage()
{
    QTemporaryDir dir;
    const QString helpFile = dir.filePath(u"Help/Zorvane.chm"_s);
    // The .chm file itself is never created: the pages are looked for in the folder beside it that
    // has its name without the extension.
    QDir().mkpath(dir.filePath(u"Help/Zorvane"_s));
    testsupport::writeFile(dir.filePath(u"Help/Zorvane/index.htm"_s), "<html>start</html>");
    testsupport::writeFile(dir.filePath(u"Help/Zorvane/loan-manager.htm"_s), "<html>loans</html>");
    QList<QUrl> opened;
    const auto saved = HelpUrlOpener;
    // Records each address and returns true, as an opener that succeeded would.
    HelpUrlOpener = [&opened](const QUrl &url) {
        opened.append(url);
        return true;
    };
    QVERIFY(ShowHelpTopic(nullptr, helpFile, u"loan-manager"_s));
    // An empty topic opens the start page, index.htm.
    QVERIFY(ShowHelpTopic(nullptr, helpFile, QString()));
    HelpUrlOpener = saved;
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0).toLocalFile(), dir.filePath(u"Help/Zorvane/loan-manager.htm"_s));
    QCOMPARE(opened.at(1).toLocalFile(), dir.filePath(u"Help/Zorvane/index.htm"_s));
}

void TestPicViewer::missingHelpPageSaysSo()
{
    QTemporaryDir dir;
    bool opened = false;
    const auto saved = HelpUrlOpener;
    HelpUrlOpener = [&opened](const QUrl &) { return opened = true; };
    QString shown;
    // ShowHelpTopic waits in its message box until that is closed. The timer is queued beforehand
    // and fires inside the box's own event loop, where it copies the text and closes the box;
    // queued after the call it would come too late and the test would hang.
    QTimer::singleShot(0, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    QVERIFY(!ShowHelpTopic(nullptr, dir.filePath(u"Help/Zorvane.chm"_s), u"getting-started"_s));
    HelpUrlOpener = saved;
    QVERIFY(!opened);
    // The message must name the page that was looked for, the topic with .htm added. If no message
    // box came up, the text stays empty and this fails.
    QVERIFY2(shown.contains(u"getting-started.htm"_s), qPrintable(shown));
}

QTEST_MAIN(TestPicViewer)
#include "tst_picviewer.moc"
