// Request parameters: value encoding, placeholder replacement, time stamp and signature.

#include "core/uOEM.h"
#include "core/uObjs.h"
#include "online/uZRVParams.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Most tests fill a TZRVParams and compare the address it produces, while the others call the
// encoding, signing and masking functions directly. The clock and OEMInfo are global, so cleanup()
// resets both after each test and data row.
class TestZRVParams : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // An empty function takes away the fixed clock that privateKeysAndClock sets.
        SetUTCClock({});
        OEMInfo = TOEMInfo();
    }

    void encode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        // A space becomes "+", yet a "+" in the value is kept as it is. Other characters are
        // escaped as their UTF-8 bytes, so ö gives two: %C3%B6.
        QTest::newRow("mixed") << u"AC/DC & ö 100%+"_s << u"AC%2FDC+%26+%C3%B6+100%25+"_s;
        QTest::newRow("punctuation kept") << u"!$'()*+-.@_"_s << u"!$'()*+-.@_"_s;
        QTest::newRow("reserved escaped") << u":=?~#\""_s << u"%3A%3D%3F%7E%23%22"_s;
        QTest::newRow("control and DEL") << u"a\tb\x7f"_s << u"a%09b%7F"_s;
        // This character takes two UTF-16 units in a QString but must come out as one UTF-8
        // sequence of four bytes, not as two separately encoded halves.
        QTest::newRow("astral") << u"\U0001F3B5"_s << u"%F0%9F%8E%B5"_s;
    }
    void encode()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(EncodeParamValue(value), encoded);
    }

    void replace_data()
    {
        QTest::addColumn<QStringList>("pairs"); // key, value, key, value...
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QString>("url");
        QTest::newRow("any case, every occurrence")
            << QStringList{u"ARTIST"_s, u"Abba"_s} << u"a=%artist%&b=%Artist%"_s
            << u"a=Abba&b=Abba"_s;
        // The pair added first decides; a later one with the same key has no effect on the result.
        QTest::newRow("first pair wins")
            << QStringList{u"ARTIST"_s, u"One"_s, u"ARTIST"_s, u"Two"_s} << u"%ARTIST%"_s
            << u"One"_s;
        QTest::newRow("unknown placeholder stays")
            << QStringList{u"ARTIST"_s, u"x"_s} << u"q=%CATNO%&a=%ARTIST%"_s << u"q=%CATNO%&a=x"_s;
        QTest::newRow("template text never encoded")
            << QStringList{u"BARCODE"_s, u"1 2"_s}
            << u"query=(format:\"12\\\" Vinyl\") AND %BARCODE%"_s
            << u"query=(format:\"12\\\" Vinyl\") AND 1+2"_s;
        QTest::newRow("pre-encoded values inserted as they are")
            << QStringList{u"UTC_TIMESTAMP"_s, u"2024-03-05T07%3A08%3A09Z"_s, u"SIGNATURE"_s,
                           u"ab%2Bc%3D"_s}
            << u"t=%UTC_TIMESTAMP%&s=%SIGNATURE%"_s << u"t=2024-03-05T07%3A08%3A09Z&s=ab%2Bc%3D"_s;
        // The first percent sign is plain text. Pairing it with the second would give an empty
        // name and miss the placeholder that starts there.
        QTest::newRow("percent before a placeholder")
            << QStringList{u"ARTIST"_s, u"x"_s} << u"100%%ARTIST%"_s << u"100%x"_s;
        // U+00BA encodes as %C2%BA: the value must not turn into a placeholder
        // that a later pair fills.
        QTest::newRow("value never forms a placeholder")
            << QStringList{u"ARTIST"_s, u"\u00baRCODE/"_s, u"BARCODE"_s, u"SECRET"_s}
            << u"a=%ARTIST%"_s << u"a=%C2%BARCODE%2F"_s;
    }
    void replace()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, templ);
        QFETCH(QString, url);
        TZRVParams params;
        // Pairs are added in list order, which matters for the row with a repeated key.
        for (int i = 0; i + 1 < pairs.size(); i += 2)
            params.Add(pairs[i], pairs[i + 1]);
        // In the last row, replacing pair by pair would first give "a=%C2%BARCODE%2F" and then
        // find %BARCODE% in it, ending with "a=%C2SECRET2F". An inserted value must therefore not
        // be searched again.
        QCOMPARE(params.ReplaceWithParams(templ), url);
    }

    void sign_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("signature");
        // The expected value is Base64 that is already escaped for an address: a 32-byte digest
        // ends in one "=", which appears here as %3D.
        QTest::newRow("HMAC-SHA256 test vector")
            << u"what do ya want for nothing?"_s << u"Jefe"_s << u"SHA256"_s
            << u"W9zBRr9gdU5qBCQmCJV1x1oAPwidJzmDnexYuWTsOEM%3D"_s;
        // Method names are compared with regard to case, and an unsupported one gives an empty
        // signature.
        QTest::newRow("lower-case method signs nothing")
            << u"what do ya want for nothing?"_s << u"Jefe"_s << u"sha256"_s << QString();
        QTest::newRow("unknown method") << u"x"_s << u"k"_s << u"MD5"_s << QString();
    }
    void sign()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, method);
        QFETCH(QString, signature);
        QCOMPARE(SignRequest(text, key, method), signature);
    }

    // A digest whose Base64 holds "+" reaches the URL as %2B, escaped once.
    void signatureReachesURLOnce()
    {
        QString signature;
        QString key;
        // Whether a digest contains "+" depends on the key, so the keys "0", "1" and so on are
        // tried until one fits. The result is the same on each run.
        for (int i = 0; i < 500 && !signature.contains(u"%2B"_s); ++i) {
            key = QString::number(i);
            signature = SignRequest(u"text"_s, key, u"SHA256"_s);
        }
        // Fails if no key fitted, since the checks below would then not cover the case.
        QVERIFY(signature.contains(u"%2B"_s));
        QVERIFY(!signature.contains(u'+') && !signature.contains(u'='));
        TZRVParams params;
        params.Add(u"SIGNATURE"_s, signature);
        // A second escaping would turn %2B into %252B.
        QCOMPARE(params.ReplaceWithParams(u"s=%SIGNATURE%"_s), u"s="_s + signature);
    }

    void privateKeysAndClock()
    {
        OEMInfo.DISCOGS_API_KEY = u"dkey"_s;
        OEMInfo.DISCOGS_API_SECRET_KEY = u"dsecret"_s;
        OEMInfo.LastFM_API = u"lfm"_s;
        // A fixed time makes the stamp predictable: 07:08:09 has to appear as 07%3A08%3A09Z, its
        // colons escaped once.
        SetUTCClock([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC); });
        TZRVParams params;
        params.AddPrivateKeysToParams();
        QStringList keys;
        for (const auto &pair : params.Items())
            keys << pair.first;
        // The Amazon entries are listed although this test sets no values for them, so the set of
        // keys and its order do not depend on which ones are filled in.
        QCOMPARE(keys, (QStringList{u"DISCOGS_API_KEY"_s, u"DISCOGS_API_SECRET_KEY"_s,
                                    u"AMAZON_API_KEY"_s, u"AMAZON_API_KEY_PRIVATE"_s,
                                    u"LAST_FM_API_KEY"_s, u"UTC_TIMESTAMP"_s}));
        QCOMPARE(params.ReplaceWithParams(
                     u"k=%DISCOGS_API_KEY%&l=%LAST_FM_API_KEY%&t=%UTC_TIMESTAMP%"_s),
                 u"k=dkey&l=lfm&t=2024-03-05T07%3A08%3A09Z"_s);
    }

    void searchParamsFromRelease()
    {
        TAlbumRelease release;
        release.setItems2(u"Artist"_s, u"AC/DC"_s);
        release.setItems2(u"ReleaseName"_s, u"Back in Black"_s);
        release.setItems2(u"Barcode"_s, u"075678"_s);
        TZRVParams params;
        params.AddSearchParamsFromAlbumRelease(release);
        QStringList flat;
        for (const auto &pair : params.Items())
            flat << pair.first << pair.second;
        // The list holds the raw values; "AC/DC" is not encoded until it is inserted. ASIN and
        // CATNO are added with empty values, so their placeholders would be replaced by nothing.
        QCOMPARE(flat, (QStringList{u"ARTIST"_s, u"AC/DC"_s, u"RELEASE_TITLE"_s, u"Back in Black"_s,
                                    u"ASIN"_s, QString(), u"CATNO"_s, QString(), u"BARCODE"_s,
                                    u"075678"_s}));
        // The release has no internal ID yet, so no RELEASE_ID pair exists and the placeholder
        // stays in the address.
        QCOMPARE(params.ReplaceWithParams(u"/r/%RELEASE_ID%?a=%ARTIST%"_s),
                 u"/r/%RELEASE_ID%?a=AC%2FDC"_s);

        release.ReleaseInternalID = u"r1"_s;
        release.ArtistInternalID = u"a1"_s;
        // A fresh object, because the pairs of the first call are still in params. Once set, the
        // two IDs come ahead of the other parameters.
        TZRVParams withIds;
        withIds.AddSearchParamsFromAlbumRelease(release);
        QCOMPARE(withIds.Items().at(0), (QPair<QString, QString>{u"ARTIST_ID"_s, u"a1"_s}));
        QCOMPARE(withIds.Items().at(1), (QPair<QString, QString>{u"RELEASE_ID"_s, u"r1"_s}));
    }

    void maskServiceKeys()
    {
        OEMInfo.DISCOGS_API_KEY = u"k3y"_s;
        // The slash and the equals sign give this secret two spellings, "s/cr=t" and "s%2Fcr%3Dt".
        // Both must be masked, as a logged address holds the encoded one.
        OEMInfo.DISCOGS_API_SECRET_KEY = u"s/cr=t"_s;
        QCOMPARE(MaskServiceKeys(u"GET /s?key=k3y&secret=s%2Fcr%3Dt and s/cr=t"_s),
                 u"GET /s?key=***&secret=*** and ***"_s);
    }
};

QTEST_GUILESS_MAIN(TestZRVParams)
#include "tst_zrvparams.moc"
