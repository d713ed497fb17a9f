// The shipped Discogs stylesheets over answers in the service's shapes: track
// positions of several media, index tracks, disc counts, barcodes and labels.

#include "core/uObjs.h"
#include "online/uAnswerConversion.h"
#include "online/uDownloadRelease.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Reads from the source tree under ZRV_SOURCE_DIR, so an edited stylesheet is tested without being
// copied. The variable must be set: an unset one reads as empty, and the path would start at
// "/src/resources".
QString shippedStylesheet(const QString &name)
{
    return QString::fromUtf8(testsupport::readFile(qEnvironmentVariable("ZRV_SOURCE_DIR") +
                                                   u"/src/resources/InfoGrabber/"_s + name));
}

QJsonObject track(const QString &position, const QString &title)
{
    return {{u"position"_s, position},
            {u"type_"_s, u"track"_s},
            {u"title"_s, title},
            {u"duration"_s, u"1:00"_s}};
}

// A divider, not a song: it must yield no track and use up no number, so in the "vinyl sides" row
// the track after "Side Two" is 3, not 4 or 5.
QJsonObject heading(const QString &title)
{
    return {{u"position"_s, u""_s}, {u"type_"_s, u"heading"_s}, {u"title"_s, title}};
}

// The parts in sub_tracks become the tracks and take the parent's title as a prefix, as in "Suite:
// I"; the parent itself yields no track.
QJsonObject indexTrack(const QString &title, const QJsonArray &subTracks)
{
    return {{u"position"_s, u""_s},
            {u"type_"_s, u"index"_s},
            {u"title"_s, title},
            {u"sub_tracks"_s, subTracks}};
}

// With no formats given the key is left out instead of being an empty array, so the position rows
// work on a release that says nothing about its discs.
QByteArray release(const QJsonArray &tracklist, const QJsonArray &formats = {})
{
    QJsonObject r{{u"id"_s, 1},
                  {u"title"_s, u"R"_s},
                  {u"artists"_s, QJsonArray{QJsonObject{{u"name"_s, u"A"_s}}}},
                  {u"tracklist"_s, tracklist}};
    if (!formats.isEmpty())
        r.insert(u"formats"_s, formats);
    return QJsonDocument(r).toJson(QJsonDocument::Compact);
}

// Chains the steps of a real answer: JSON to XML, XML through the stylesheet, and the first
// release of that output into an object. The result is null when there is no release, so callers
// check it before reading.
std::unique_ptr<TAlbumRelease> convert(const QByteArray &json, const QString &stylesheet)
{
    QString output;
    TransformXML(JSONToXML(QString::fromUtf8(json)), shippedStylesheet(stylesheet), output);
    return LoadReleaseFromSearchResults(output);
}

} // namespace

class TestDiscogsStylesheets : public QObject
{
    Q_OBJECT

private slots:
    // Each track as "disc.track title".
    void trackPositions_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("tracks");
        QTest::newRow("disc and track")
            << release({track(u"1-1"_s, u"a"_s), track(u"1-2"_s, u"b"_s), track(u"2-1"_s, u"c"_s)})
            << QStringList{u"1.1 a"_s, u"1.2 b"_s, u"2.1 c"_s};
        // The DVD's tracks follow the CDs; they are no second track 1 of CD 1.
        QTest::newRow("CDs and a DVD")
            << release({track(u"CD1-1"_s, u"a"_s), track(u"CD1-2"_s, u"b"_s),
                        track(u"CD2-1"_s, u"c"_s), track(u"DVD-1"_s, u"d"_s),
                        track(u"DVD-2"_s, u"e"_s)})
            << QStringList{u"1.1 a"_s, u"1.2 b"_s, u"2.1 c"_s, u"3.1 d"_s, u"3.2 e"_s};
        // A letter names a side, not a disc, so the count runs on across sides: A1, A2 and B1 give
        // 1.1, 1.2 and 1.3.
        QTest::newRow("vinyl sides")
            << release({heading(u"Side One"_s), track(u"A1"_s, u"a"_s), track(u"A2"_s, u"b"_s),
                        heading(u"Side Two"_s), track(u"B1"_s, u"c"_s)})
            << QStringList{u"1.1 a"_s, u"1.2 b"_s, u"1.3 c"_s};
        QTest::newRow("index track with sub-tracks")
            << release({track(u"1"_s, u"a"_s),
                        indexTrack(u"Suite"_s, {track(u"2"_s, u"I"_s), track(u"3"_s, u"II"_s)}),
                        track(u"4"_s, u"d"_s)})
            << QStringList{u"1.1 a"_s, u"1.2 Suite: I"_s, u"1.3 Suite: II"_s, u"1.4 d"_s};
        // Numbers come from the position and not from counting: 2.3 stays disc 2, track 3, though
        // it is the first entry of its disc.
        QTest::newRow("dotted disc and track")
            << release({track(u"1.1"_s, u"a"_s), track(u"2.3"_s, u"b"_s)})
            << QStringList{u"1.1 a"_s, u"2.3 b"_s};
    }
    void trackPositions()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, tracks);
        const auto r = convert(json, u"DiscogsRelease.xsl"_s);
        QVERIFY(r);
        // Flattened to strings so that one comparison covers count, order, disc, track and title.
        // The title goes in by the last arg call, so a percent sign in it can't be taken for a
        // place marker.
        QStringList found;
        for (const TAlbumTrack &t : r->Tracks)
            found.append(u"%1.%2 %3"_s.arg(t.DiscNo).arg(t.TrackNo).arg(t.TrackName));
        QCOMPARE(found, tracks);
    }

    void discCountFromAllFormats()
    {
        // Quantities are strings and are summed over the media: 2 CDs and 1 DVD make 3. The "Box
        // Set" entry adds nothing, or the sum would be 4.
        const QJsonArray formats{
            QJsonObject{{u"name"_s, u"CD"_s}, {u"qty"_s, u"2"_s}},
            QJsonObject{{u"name"_s, u"DVD"_s}, {u"qty"_s, u"1"_s}},
            QJsonObject{{u"name"_s, u"Box Set"_s}, {u"qty"_s, u"1"_s}},
        };
        const auto r = convert(release({track(u"1"_s, u"a"_s)}, formats), u"DiscogsRelease.xsl"_s);
        QVERIFY(r);
        QCOMPARE(r->Items2(u"DiscCount"_s).toString(), u"3"_s);
    }

    // The search result's "barcode" list mixes barcodes with matrix and
    // catalogue numbers; label names lose Discogs' "(2)".
    void searchBarcodeAndLabel_data()
    {
        QTest::addColumn<QJsonArray>("barcodes");
        QTest::addColumn<QJsonArray>("identifiers");
        QTest::addColumn<QString>("ean");
        // The first two entries are passed over, and the blanks and the hyphen are dropped from
        // the third, which leaves twelve digits.
        QTest::newRow("matrix number first")
            << QJsonArray{u"BLK 1-A"_s, u"K 50735"_s, u"0 75678-16023 4"_s} << QJsonArray{}
            << u"075678160234"_s;
        // An identifier typed "Barcode" wins over the plain list, even though that list holds a
        // thirteen-digit entry. The matrix identifier before it is skipped.
        QTest::newRow("typed barcode")
            << QJsonArray{u"12345678901"_s, u"5012345678900"_s}
            << QJsonArray{QJsonObject{{u"type"_s, u"Matrix / Runout"_s}, {u"value"_s, u"123"_s}},
                          QJsonObject{{u"type"_s, u"Barcode"_s},
                                      {u"value"_s, u"4 006381 333931"_s}}}
            << u"4006381333931"_s;
        // "1234" is digits alone, yet it is not taken for a barcode. The expected null string
        // equals an empty one, so a missing and an empty value both pass.
        QTest::newRow("no barcode at all")
            << QJsonArray{u"SIDE A"_s, u"1234"_s} << QJsonArray{} << QString();
    }
    void searchBarcodeAndLabel()
    {
        QFETCH(QJsonArray, barcodes);
        QFETCH(QJsonArray, identifiers);
        QFETCH(QString, ean);
        QJsonObject result{{u"id"_s, 7},
                           {u"type"_s, u"release"_s},
                           {u"title"_s, u"Band (2) - Record"_s},
                           {u"label"_s, QJsonArray{u"Atlantic (2)"_s, u"Label (Mono)"_s}},
                           {u"barcode"_s, barcodes}};
        if (!identifiers.isEmpty())
            result.insert(u"identifiers"_s, identifiers);
        const QByteArray json =
            QJsonDocument(QJsonObject{{u"results"_s, QJsonArray{result}}}).toJson();
        const auto r = convert(json, u"DiscogsSearch.xsl"_s);
        QVERIFY(r);
        QCOMPARE(r->Items2(u"Barcode"_s).toString(), ean);
        // The single field takes the first label, while the list keeps both. A bracketed number is
        // cut off, but "(Mono)" stays as part of the name.
        QCOMPARE(r->Items2(u"Label"_s).toString(), u"Atlantic"_s);
        QCOMPARE(r->Labels, (QStringList{u"Atlantic"_s, u"Label (Mono)"_s}));
        QCOMPARE(r->Items2(u"Artist"_s).toString(), u"Band"_s);
    }
};

QTEST_GUILESS_MAIN(TestDiscogsStylesheets)
#include "tst_discogsstylesheets.moc"
