// The branding record: sealing and reading "reg.enc", the seal tool and the program's own
// branding file.

#include "core/uOEM.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Sixty-four hex digits give 32 bytes, the length programBrandingFile() also expects of the
// built-in key. The digits include letters, so the upper-case row of keyText_data() really differs
// from the lower-case one.
const QByteArray kTestKey =
    QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
// Has the same length as kTestKey, so a refusal with it comes from the key's value; the wrong
// length has a row of its own.
const QByteArray kOtherKey =
    QByteArray::fromHex("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

// The attribute values all differ, so a field filled from the wrong attribute makes
// sealedFileReadsBack() fail.
const QByteArray kBranding =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Branding Name=\"Test Brand\" Company=\"Test Company\" ShortCompanyName=\"TC\" "
    "Product=\"Test Product\" HomepageLink=\"https://example.org/\" "
    "SupportLink=\"https://example.org/help\" DISCOGS_API_KEY=\"dk\" "
    "DISCOGS_API_SECRET_KEY=\"ds\" AMAZON_API_KEY=\"ak\" AMAZON_API_KEY_PRIVATE=\"ap\" "
    "LAST_FM_API_KEY=\"lf\" AmazonAffiliateName=\"aff\" HTTPAgent=\"Agent/1\"/>";

} // namespace

class TestOEM : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests and kept for the whole run, so files with different content need
    // different names.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void sealedFileReadsBack()
    {
        QVERIFY(testsupport::writeFile(path(u"reg.enc"_s), SealBrandingData(kBranding, kTestKey)));
        const TOEMInfo info = ReadOEMInfo(path(u"reg.enc"_s), kTestKey);
        QCOMPARE(info.OEMname, u"Test Brand"_s);
        QCOMPARE(info.CompanyName, u"Test Company"_s);
        QCOMPARE(info.ShortCompanyName, u"TC"_s);
        QCOMPARE(info.ProductName, u"Test Product"_s);
        QCOMPARE(info.HomepageLink, u"https://example.org/"_s);
        QCOMPARE(info.SupportLink, u"https://example.org/help"_s);
        QCOMPARE(info.DISCOGS_API_KEY, u"dk"_s);
        QCOMPARE(info.DISCOGS_API_SECRET_KEY, u"ds"_s);
        QCOMPARE(info.AMAZON_API_KEY, u"ak"_s);
        QCOMPARE(info.AMAZON_API_KEY_PRIVATE, u"ap"_s);
        QCOMPARE(info.LastFM_API, u"lf"_s);
        QCOMPARE(info.AmazonAffiliateName, u"aff"_s);
        QCOMPARE(info.HTTPAgent, u"Agent/1"_s);
    }

    void sealedFormHidesTheText()
    {
        const QByteArray sealed = SealBrandingData(kBranding, kTestKey);
        // The mark fills bytes 0 to 3, which makes byte 4, the one changed for the "header
        // changed" row, the first byte after it.
        QVERIFY(sealed.startsWith("ZRVB"));
        QVERIFY(!sealed.contains("Test Company"));
        // A fresh nonce each time: the same document never seals to the same bytes.
        QVERIFY(SealBrandingData(kBranding, kTestKey) != sealed);
    }

    void unreadableFilesRaise_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("key");
        const QByteArray sealed = SealBrandingData(kBranding, kTestKey);
        QByteArray flipped = sealed;
        // XOR with 1 changes the byte whatever its value was, so the row cannot by chance hold a
        // valid file. Writing to the copy detaches it and leaves sealed as it was for the other
        // rows.
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
        QByteArray otherVersion = sealed;
        // The row relies on sealing to write something other than 2 here; otherwise the content
        // would be a valid file.
        otherVersion[4] = 2;
        QTest::newRow("other key") << sealed << kOtherKey;
        QTest::newRow("one bit changed") << flipped << kTestKey;
        QTest::newRow("header changed") << otherVersion << kTestKey;
        QTest::newRow("truncated") << sealed.left(sealed.size() - 1) << kTestKey;
        QTest::newRow("only a header") << sealed.left(20) << kTestKey;
        QTest::newRow("empty") << QByteArray() << kTestKey;
        QTest::newRow("plain xml") << kBranding << kTestKey;
        // The content is intact, so only the key's length, 16 bytes instead of 32, can cause the
        // refusal.
        QTest::newRow("short key") << sealed << kTestKey.left(16);
    }
    void unreadableFilesRaise()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, key);
        QVERIFY(testsupport::writeFile(path(u"bad.enc"_s), content));
        // The same bytes go through both layers: unsealing reports failure by its return value,
        // while reading the file turns it into an exception.
        QVERIFY(!UnsealBrandingData(content, key));
        QVERIFY_THROWS_EXCEPTION(EOEMError, ReadOEMInfo(path(u"bad.enc"_s), key));
    }

    void missingFileRaises()
    {
        QVERIFY_THROWS_EXCEPTION(EOEMError, ReadOEMInfo(path(u"none.enc"_s), kTestKey));
        QVERIFY_THROWS_EXCEPTION(EOEMError, ReadOEMInfo(m_dir.path(), kTestKey)); // a folder
    }

    void documentContents_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("product");
        QTest::newRow("names without service keys")
            << QByteArray(R"(<B Company="C" Product="P"/>)") << u"C"_s << u"P"_s;
        // Attribute names are matched by exact letter case. The file still opens without an
        // exception; the fields simply stay empty.
        QTest::newRow("attribute in other letter case")
            << QByteArray(R"(<B company="C" PRODUCT="P"/>)") << QString() << QString();
        // Once the seal opens, content that is not XML is no error: the record comes back with
        // empty fields.
        QTest::newRow("not xml") << QByteArray("just text") << QString() << QString();
        // An empty document is still sealed into a file that can be read, unlike the file of zero
        // bytes in unreadableFilesRaise_data(), which raises.
        QTest::newRow("empty") << QByteArray() << QString() << QString();
    }
    void documentContents()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, company);
        QFETCH(QString, product);
        QVERIFY(testsupport::writeFile(path(u"doc.enc"_s), SealBrandingData(xml, kTestKey)));
        const TOEMInfo info = ReadOEMInfo(path(u"doc.enc"_s), kTestKey);
        QCOMPARE(info.CompanyName, company);
        QCOMPARE(info.ProductName, product);
        QCOMPARE(info.DISCOGS_API_KEY, QString());
    }

    void keyText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("64 hex digits") << kTestKey.toHex() << true;
        // The trailing new line matters because a key file usually ends with one, as in
        // sealToolMakesReadableFile().
        QTest::newRow("upper case, new line") << kTestKey.toHex().toUpper() + "\n" << true;
        // 62 digits would give 31 bytes, and the 66 digits of the next row 33.
        QTest::newRow("too short") << kTestKey.toHex().left(62) << false;
        QTest::newRow("too long") << kTestKey.toHex() + "00" << false;
        // The length is right, so the digits themselves must be checked. QByteArray::fromHex()
        // skips invalid characters instead of failing.
        QTest::newRow("not hex") << QByteArray(64, 'g') << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void keyText()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto key = ParseBrandingKeyText(text);
        QCOMPARE(key.has_value(), valid);
        // A refused text leaves the optional empty, so it is dereferenced only for the valid rows.
        if (valid)
            QCOMPARE(*key, kTestKey);
    }

    void sealToolMakesReadableFile()
    {
        const QString tool = testsupport::builtProgram(u"zrv-seal"_s);
        QVERIFY2(QFileInfo::exists(tool), "zrv-seal was not built");
        QVERIFY(testsupport::writeFile(path(u"test.key"_s), kTestKey.toHex() + "\n"));
        QVERIFY(testsupport::writeFile(path(u"branding.xml"_s), kBranding));

        const auto result =
            testsupport::runTool(tool, {u"--key-file"_s, path(u"test.key"_s),
                                        path(u"branding.xml"_s), path(u"out.enc"_s)});
        QVERIFY2(result.ok(), result.err.constData());
        QCOMPARE(ReadOEMInfo(path(u"out.enc"_s), kTestKey).CompanyName, u"Test Company"_s);
        // Shows that the tool sealed with the key from the file it was given: a different key does
        // not open the result.
        QVERIFY_THROWS_EXCEPTION(EOEMError, ReadOEMInfo(path(u"out.enc"_s), kOtherKey));
    }

    void sealToolRefusesBadKeyFile()
    {
        QVERIFY(testsupport::writeFile(path(u"bad.key"_s), "not a key"));
        QVERIFY(testsupport::writeFile(path(u"branding.xml"_s), kBranding));
        const auto result = testsupport::runTool(
            testsupport::builtProgram(u"zrv-seal"_s),
            {u"--key-file"_s, path(u"bad.key"_s), path(u"branding.xml"_s), path(u"never.enc"_s)});
        QVERIFY(!result.ok());
        QVERIFY(result.err.contains("64 hex digits"));
        // A refused key must not leave an output file behind that could be taken for a sealed one.
        QVERIFY(!QFileInfo::exists(path(u"never.enc"_s)));
    }

    // The build seals the program's own branding beside it with the key it compiles in.
    void programBrandingFile()
    {
        const QString file = testsupport::builtProgram(u"reg.enc"_s);
        QVERIFY2(QFileInfo::exists(file), "the build did not place reg.enc beside the program");
        // No key is passed here, unlike in the other tests, so the file has to open with the key
        // the program itself uses.
        const TOEMInfo info = ReadOEMInfo(file);
        QCOMPARE(info.ProductName, u"Zorvane"_s);
        QCOMPARE(info.CompanyName, u"Zorvane Software"_s);
        QCOMPARE(info.DISCOGS_API_KEY, QString());
        QCOMPARE(BuildBrandingKey().size(), 32);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated moc code has to be included
// below.
QTEST_GUILESS_MAIN(TestOEM)
#include "tst_oem.moc"
