// Pictures in a format Qt reads but cannot write (GIF) are kept as PNG.

#include "database/dmImages.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

// Makes a 40x20 GIF with ffmpeg, then passes it to LoadImageFileAsBytes as a path and to
// MakeThumbnail as raw bytes, decoding both results.
class TestPictureBytes : public QObject
{
    Q_OBJECT
private slots:
    void gifIsKeptAsPng()
    {
        ZRV_REQUIRE_TOOL("ffmpeg");
        QTemporaryDir dir;
        const QString gif = dir.filePath("cover.gif");
        // The lavfi colour source has no end of its own, so "-frames:v 1" is what makes ffmpeg
        // stop.
        const auto made =
            testsupport::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                            "color=c=red:s=40x20", "-frames:v", "1", "-y", gif});
        QVERIFY2(made.ok(), made.err.constData());

        const QVariant loaded = LoadImageFileAsBytes(gif);
        QVERIFY(!loaded.isNull());
        const QByteArray bytes = loaded.toByteArray();
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The buffer has no file name to hint at a type, so unchanged GIF bytes would report "gif"
        // here and fail.
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.read().size(), QSize(40, 20));

        const QVariant thumb = MakeThumbnail(testsupport::readFile(gif));
        QVERIFY(!thumb.isNull());
        // Checks only that the thumbnail decodes, not its format or size.
        QVERIFY(!QImage::fromData(thumb.toByteArray()).isNull());
    }
};

QTEST_GUILESS_MAIN(TestPictureBytes)
#include "tst_picturebytes.moc"
