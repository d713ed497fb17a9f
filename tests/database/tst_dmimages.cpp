// The image module's window-free routines: countries, thumbnails, pictures.

#include "core/uDefaults.h"
#include "core/uObjs.h"
#include "database/dmImages.h"
#include "support/CatalogueFixtures.h"
#include "support/ImageFixtures.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using imgfix::patternJpeg;

// Checks country lookup, thumbnail making, picture checking and picture loading without a window.
// MakeThumbnail takes its target height from the global LargeHeight option, and
// KeepThumbnailMadeAhead can put a result aside that MakeThumbnail later hands out instead of
// computing it. The tests therefore share the option and the kept thumbnails. Those that lower the
// height put 250 back with a scope guard, so that the order of the tests does not matter.
class TestDMImages : public QObject
{
    Q_OBJECT
private slots:
    void countryList()
    {
        const QList<TCountry> &list = CountryList();
        QCOMPARE(list.size(), 250);
        QSet<QString> codes;
        for (int i = 0; i < list.size(); ++i) {
            codes.insert(list.at(i).Code);
            // Codes may be shorter than two letters; "S" and "N" below are such entries.
            QVERIFY(list.at(i).Code.size() <= 2);
            // Each name is compared with the one before it in lower case, so the list must be
            // sorted without regard to letter case.
            if (i > 0)
                QVERIFY2(list.at(i - 1).Name.toLower() <= list.at(i).Name.toLower(),
                         qPrintable(list.at(i).Name));
        }
        // As many different codes as entries, so no code occurs twice.
        QCOMPARE(codes.size(), 250);
        for (const char *absent : {"AQ", "BL", "BQ", "CW", "MF", "SS", "SX"})
            QVERIFY(!codes.contains(QLatin1String(absent)));
        // Together with the codes that must be absent, this pins the list to its own contents.
        // Replacing it by a plain ISO 3166 table would fail here.
        for (const char *extra : {"AN", "CS", "CT", "EN", "EU", "S", "WA", "N"})
            QVERIFY(codes.contains(QLatin1String(extra)));
    }

    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("code");
        QTest::newRow("U.S.A. in capitals") << u"U.S.A."_qs << QVariant(u"US"_qs);
        QTest::newRow("united states") << u"united states"_qs << QVariant(u"US"_qs);
        QTest::newRow("uk") << u"uk"_qs << QVariant(u"GB"_qs);
        QTest::newRow("Great Britain") << u"Great Britain"_qs << QVariant(u"GB"_qs);
        QTest::newRow("exact code") << u"FR"_qs << QVariant(u"FR"_qs);
        QTest::newRow("code in lower case") << u"de"_qs << QVariant(u"DE"_qs);
        QTest::newRow("name in lower case") << u"germany"_qs << QVariant(u"DE"_qs);
        // A region has an entry of its own and is not folded into GB.
        QTest::newRow("region") << u"scotland"_qs << QVariant(u"S"_qs);
        // Unknown text gives no code; it is not passed through as it stands.
        QTest::newRow("unknown") << u"Atlantis"_qs << QVariant();
        QTest::newRow("empty") << QString() << QVariant();
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, code);
        const QVariant got = NormalizeCountryCode(text);
        // Both an invalid and a null variant count as "no code".
        if (code.isValid())
            QCOMPARE(got.toString(), code.toString());
        else
            QVERIFY(!got.isValid() || got.isNull());
    }

    void thumbnail()
    {
        testsupport::setOption(QStringLiteral("LargeHeight"), 250);
        const QImage thumb =
            QImage::fromData(MakeThumbnail(catfix::pngImage(1000, 500)).toByteArray());
        // The height becomes 250 and the width follows the proportions: 1000 * 250 / 500 = 500.
        QCOMPARE(thumb.size(), QSize(500, 250));
        // 166.5 pixels round half to even.
        testsupport::setOption(QStringLiteral("LargeHeight"), 100);
        // 333 * 100 / 200 = 166.5, which goes to the even neighbour 166. Ordinary rounding would
        // give 167.
        QCOMPARE(QImage::fromData(MakeThumbnail(catfix::pngImage(333, 200)).toByteArray()).size(),
                 QSize(166, 100));
        testsupport::setOption(QStringLiteral("LargeHeight"), 250);
        QVERIFY(MakeThumbnail(QVariant()).isNull());
        QVERIFY(!MakeThumbnail(QByteArray("not an image")).isValid());
        // A header that claims an enormous picture is refused, not allocated.
        QByteArray huge = catfix::pngImage(4, 4);
        // In a PNG, bytes 16 to 19 hold the width and 20 to 23 the height, highest byte first.
        // Both become 65535, which at four bytes a pixel would need about 17 GB.
        huge[16] = '\x00';
        huge[17] = '\x00';
        huge[18] = '\xff';
        huge[19] = '\xff';
        huge[20] = '\x00';
        huge[21] = '\x00';
        huge[22] = '\xff';
        huge[23] = '\xff';
        QVERIFY(!MakeThumbnail(huge).isValid());
    }

    // The check of picture bytes gives what decoding them whole gives, and the thumbnail
    // MakeThumbnail makes, whatever is wrong with them.
    void checkPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        const QByteArray jpeg = patternJpeg(600, 400);
        // The third argument makes the JPEG progressive; the fourth, used further down, makes it
        // grey.
        const QByteArray progressive = patternJpeg(500, 300, true);
        const QByteArray png = catfix::pngImage(500, 200);
        QByteArray zeroed = jpeg;
        // Overwrites 2000 bytes in the middle with as many zeros, so the length stays the same.
        // The array is a copy, and jpeg itself is unchanged for the other rows.
        zeroed.replace(jpeg.size() / 2, 2000, QByteArray(2000, '\0'));
        QTest::newRow("JPEG") << jpeg << true;
        QTest::newRow("progressive JPEG") << progressive << true;
        QTest::newRow("grey JPEG") << patternJpeg(300, 300, false, true) << true;
        // 60 pixels high while the test asks for 100, so the picture is smaller than its thumbnail
        // limit.
        QTest::newRow("JPEG below the thumbnail height") << patternJpeg(90, 60) << true;
        QTest::newRow("JPEG cut in its header") << jpeg.left(100) << false;
        // The decoder fills in what is missing, whether it decodes whole or scaled.
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << true;
        QTest::newRow("JPEG without its end") << jpeg.left(jpeg.size() - 20) << true;
        QTest::newRow("progressive JPEG cut in half")
            << progressive.left(progressive.size() / 2) << true;
        QTest::newRow("JPEG with zeros in its scan") << zeroed << true;
        QTest::newRow("JPEG with an impossible Huffman table")
            << imgfix::withImpossibleHuffmanTable(jpeg) << false;
        QTest::newRow("PNG") << png << true;
        // A PNG cut short does not decode, unlike the JPEGs above, where the decoder makes up the
        // rest.
        QTest::newRow("PNG cut in half") << png.left(png.size() / 2) << false;
        QTest::newRow("not a picture") << QByteArray("not a picture at all") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }
    void checkPicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        testsupport::setOption(QStringLiteral("LargeHeight"), 100);
        // The guard also runs when a comparison fails or the test returns early for bytes that do
        // not decode.
        const auto restore =
            qScopeGuard([] { testsupport::setOption(QStringLiteral("LargeHeight"), 250); });
        TCoverPicture whole;
        // Decoding the whole picture is the yardstick for what CheckPicture reports.
        QCOMPARE(whole.loadFromBytes(bytes), decodes);
        const TPictureCheck check = CheckPicture(bytes);
        QCOMPARE(check.Decodes, decodes);
        if (!decodes)
            return;
        QCOMPARE(check.Format, whole.format());
        QCOMPARE(check.Size, whole.image().size());
        QCOMPARE(check.ThumbnailHeight, 100);
        QVERIFY(!IsNullValue(check.Thumbnail));
        // Equal byte for byte, so a thumbnail from the check can stand in for one that
        // MakeThumbnail computes.
        QCOMPARE(check.Thumbnail.toByteArray(), MakeThumbnail(bytes).toByteArray());
    }

    void thumbnailMadeAhead()
    {
        testsupport::setOption(QStringLiteral("LargeHeight"), 100);
        const auto restore =
            qScopeGuard([] { testsupport::setOption(QStringLiteral("LargeHeight"), 250); });
        const QByteArray picture = patternJpeg(400, 200);
        TPictureCheck check = CheckPicture(picture);
        QVERIFY(check.Decodes);
        // A thumbnail kept for the bytes is handed out once, and only at its own height.
        check.Thumbnail = QByteArray("made ahead");
        // The text is no picture, so getting it back from MakeThumbnail proves that the kept value
        // was used and not a new one.
        KeepThumbnailMadeAhead(picture, check);
        testsupport::setOption(QStringLiteral("LargeHeight"), 120);
        // The kept entry was made for height 100, so at 120 a real thumbnail is computed. The
        // entry is not used up by this and still answers below.
        QCOMPARE(QImage::fromData(MakeThumbnail(picture).toByteArray()).height(), 120);
        testsupport::setOption(QStringLiteral("LargeHeight"), 100);
        // This constructor copies the bytes to a new address, so the entry must be found by
        // content and not by pointer.
        const QByteArray copy(picture.constData(), picture.size());
        QCOMPARE(MakeThumbnail(copy).toByteArray(), QByteArray("made ahead"));
        // The entry was handed out once and is gone, so the picture is scaled now: 400 x 200
        // becomes 200 x 100.
        QCOMPARE(QImage::fromData(MakeThumbnail(picture).toByteArray()).size(), QSize(200, 100));
        // Only the last few are kept.
        for (int i = 0; i < 40; ++i) {
            check.Thumbnail = QByteArray::number(i);
            // Each round uses another height, 8 + i, so 40 different pictures from 8 to 47 pixels
            // high are put aside, each with its own number as thumbnail.
            KeepThumbnailMadeAhead(patternJpeg(8, 8 + i), check);
        }
        QCOMPARE(MakeThumbnail(patternJpeg(8, 47)).toByteArray(), QByteArray("39"));
        // The picture of round 0 was pushed out by later ones, so a computed thumbnail comes back
        // instead of "0".
        QVERIFY(MakeThumbnail(patternJpeg(8, 8)).toByteArray() != QByteArray("0"));
    }

    void loadFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"p.png"_qs);
        testsupport::writeFile(file, catfix::pngImage(20, 10));
        // The size is still 20 x 10: loading does not scale the picture.
        QCOMPARE(QImage::fromData(LoadImageFileAsBytes(file).toByteArray()).size(), QSize(20, 10));
        QVERIFY(!LoadImageFileAsBytes(dir.filePath(u"missing.png"_qs)).isValid());
        testsupport::writeFile(dir.filePath(u"bad.png"_qs), "garbage");
        // The file exists, but its bytes must decode too, or nothing is returned.
        QVERIFY(!LoadImageFileAsBytes(dir.filePath(u"bad.png"_qs)).isValid());
    }

    void blankCD()
    {
        // Fills the global BlankCDPictureValue that the next line decodes.
        InitBlankCDPicture();
        QVERIFY(!QImage::fromData(BlankCDPictureValue.toByteArray()).isNull());
    }
};

QTEST_GUILESS_MAIN(TestDMImages)
#include "tst_dmimages.moc"
