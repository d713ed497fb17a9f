// The image module's window-free routines: countries, thumbnails, pictures.

#include "core/uDefaults.h"
#include "database/dmImages.h"
#include "support/CatalogueFixtures.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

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
            QVERIFY(list.at(i).Code.size() <= 2);
            if (i > 0)
                QVERIFY2(list.at(i - 1).Name.toLower() <= list.at(i).Name.toLower(),
                         qPrintable(list.at(i).Name));
        }
        QCOMPARE(codes.size(), 250);
        for (const char *absent : {"AQ", "BL", "BQ", "CW", "MF", "SS", "SX"})
            QVERIFY(!codes.contains(QLatin1String(absent)));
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
        QTest::newRow("region") << u"scotland"_qs << QVariant(u"S"_qs);
        QTest::newRow("unknown") << u"Atlantis"_qs << QVariant();
        QTest::newRow("empty") << QString() << QVariant();
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, code);
        const QVariant got = NormalizeCountryCode(text);
        if (code.isValid())
            QCOMPARE(got.toString(), code.toString());
        else
            QVERIFY(!got.isValid() || got.isNull());
    }

    void thumbnail()
    {
        LargeHeight = 250;
        const QImage thumb =
            QImage::fromData(MakeThumbnail(catfix::pngImage(1000, 500)).toByteArray());
        QCOMPARE(thumb.size(), QSize(500, 250));
        // 166.5 pixels round half to even.
        LargeHeight = 100;
        QCOMPARE(QImage::fromData(MakeThumbnail(catfix::pngImage(333, 200)).toByteArray()).size(),
                 QSize(166, 100));
        LargeHeight = 250;
        QVERIFY(MakeThumbnail(QVariant()).isNull());
        QVERIFY(!MakeThumbnail(QByteArray("not an image")).isValid());
        // A header that claims an enormous picture is refused, not allocated.
        QByteArray huge = catfix::pngImage(4, 4);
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

    void loadFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"p.png"_qs);
        testsupport::writeFile(file, catfix::pngImage(20, 10));
        QCOMPARE(QImage::fromData(LoadImageFileAsBytes(file).toByteArray()).size(), QSize(20, 10));
        QVERIFY(!LoadImageFileAsBytes(dir.filePath(u"missing.png"_qs)).isValid());
        testsupport::writeFile(dir.filePath(u"bad.png"_qs), "garbage");
        QVERIFY(!LoadImageFileAsBytes(dir.filePath(u"bad.png"_qs)).isValid());
    }

    void blankCD()
    {
        InitBlankCDPicture();
        QVERIFY(!QImage::fromData(BlankCDPictureValue.toByteArray()).isNull());
    }
};

QTEST_GUILESS_MAIN(TestDMImages)
#include "tst_dmimages.moc"
