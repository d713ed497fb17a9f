// The compact language tables the build makes of the built-in language files: loading one
// gives exactly what parsing its XML gives, and a missing, damaged or stale table falls
// back to the XML.

#include "core/langtable/uLangTable.h"
#include "core/uKWStrings.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray readResource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray languageFile(const QString &rootAttrs, const QString &body)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language "_s + rootAttrs + u">\n"_s +
            body + u"\n</Language>\n"_s)
        .toUtf8();
}

// A file with something of every kind the table must carry.
QByteArray mixedFile()
{
    return languageFile(u"name=\"עברית\" CodePage=\"1255\" LocaleID=\"1037\" Charset=\"177\" "
                        u"BiDiMode=\"RightToLeft\" FlagImage=\"AAAA\""_s,
                        u"<String name=\"cSbtnOK\">&amp;אישור</String>\n"
                        u"<String name=\"cSMusic\">\U0001F3B5 %s</String>\n"
                        u"<String name=\"cSEmpty\"/>\n"
                        u"<String name=\"cSSpaces\">   </String>\n"_s);
}

// Every field a load sets, of two tables, must agree.
void compareLoaded(const TXMLLanguage &actual, const TXMLLanguage &expected)
{
    QCOMPARE(actual.CurrentLanguage(), expected.CurrentLanguage());
    QCOMPARE(actual.CurrentLanguageInThatLanguage(), expected.CurrentLanguageInThatLanguage());
    QCOMPARE(actual.CurrentFontCharset(), expected.CurrentFontCharset());
    QCOMPARE(actual.CurrentCodePage(), expected.CurrentCodePage());
    QCOMPARE(actual.CurrentLocaleId(), expected.CurrentLocaleId());
    QCOMPARE(actual.IsRightToLeft(), expected.IsRightToLeft());
    const QHash<QString, QString> actualStrings = actual.Strings();
    const QHash<QString, QString> expectedStrings = expected.Strings();
    QCOMPARE(actualStrings.size(), expectedStrings.size());
    for (auto it = expectedStrings.cbegin(); it != expectedStrings.cend(); ++it) {
        QVERIFY2(actualStrings.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(actualStrings.value(it.key()), it.value());
    }
}

// Loading through the resources (the file with its table) gives what parsing the file gives.
void loadsAsTheFileParses(const QByteArray &xml, const QByteArray &table)
{
    TXMLLanguage viaXml;
    QVERIFY(viaXml.LoadFromData(xml, u"Lang"_s));
    TXMLLanguage viaTable;
    QVERIFY(viaTable.LoadFromResourceData(xml, table, u"Lang"_s));
    compareLoaded(viaTable, viaXml);
}

} // namespace

class TestLangTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each table built in, against its language file: the resource path of the program
    // gives what parsing the file gives, through the table and not by falling back.
    void builtInTablesMatchTheirFiles()
    {
        const QStringList names = QDir(u":/langtable"_s).entryList();
        QVERIFY(names.contains(u"ENGLISHLANG"_s));
        for (const QString &name : names) {
            const QByteArray xml = readResource(u":/rcdata/"_s + name);
            const QByteArray table = readResource(u":/langtable/"_s + name);
            QVERIFY2(!xml.isEmpty(), qPrintable(name));

            const auto parsed = ParseLanguageXml(xml, true);
            QVERIFY2(parsed, qPrintable(name));
            QVERIFY(!parsed->Strings.isEmpty());
            // The build made it with the parse the program has now.
            QCOMPARE(table, EncodeLanguageTable(*parsed, xml));
            const auto decoded = DecodeLanguageTable(table, xml);
            QVERIFY2(decoded, qPrintable(name));
            QCOMPARE(decoded->RootAttrs, parsed->RootAttrs);
            QVERIFY(decoded->Strings == parsed->Strings);

            TXMLLanguage viaXml;
            QVERIFY(viaXml.LoadFromData(xml, u"Lang"_s));
            TXMLLanguage viaResource;
            QVERIFY(viaResource.InitLanguageFromResources(name, u"Lang"_s));
            compareLoaded(viaResource, viaXml);
        }
    }

    // What a table carries comes back exactly as the parse gave it.
    void tableKeepsWhatTheParseGives_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("right to left, non-Latin, beyond 16 bits, empty texts") << mixedFile();
        QTest::newRow("no attributes, no strings") << languageFile(QString(), QString());
        QTest::newRow("later string of a name, other letter case") << languageFile(
            u"name=\"T\""_s,
            u"<String name=\"cSA\">First</String><string name=\"CSA\">Second</string>"_s);
        QTest::newRow("nested text, comment, CDATA, other elements")
            << languageFile(u"NAME=\"T\" codepage=\" 1250 \" LocaleId=\"x\""_s,
                            u"<String name=\"cSA\">a<b>b</b><!-- c -->d<![CDATA[<e>]]></String>"
                            u"<Other name=\"cSB\">no</Other>"_s);
        QTest::newRow("attribute without value, string without name")
            << languageFile(u"name=\"\" BiDiMode=\"\""_s, u"<String>nameless</String>"_s);
    }
    void tableKeepsWhatTheParseGives()
    {
        QFETCH(QByteArray, xml);
        const auto parsed = ParseLanguageXml(xml, true);
        QVERIFY(parsed);
        const QByteArray table = EncodeLanguageTable(*parsed, xml);
        const auto decoded = DecodeLanguageTable(table, xml);
        QVERIFY(decoded);
        QCOMPARE(decoded->RootAttrs, parsed->RootAttrs);
        QVERIFY(decoded->Strings == parsed->Strings);

        loadsAsTheFileParses(xml, table);
    }

    void mixedFileAsLoaded()
    {
        TXMLLanguage lang;
        const QByteArray xml = mixedFile();
        const auto parsed = ParseLanguageXml(xml, true);
        QVERIFY(parsed);
        QVERIFY(lang.LoadFromResourceData(xml, EncodeLanguageTable(*parsed, xml), u"Heb"_s));
        QCOMPARE(lang.CurrentLanguage(), u"Heb"_s);
        QCOMPARE(lang.CurrentLanguageInThatLanguage(), u"עברית"_s);
        QCOMPARE(lang.CurrentCodePage(), 1255);
        QCOMPARE(lang.CurrentLocaleId(), 1037);
        QCOMPARE(lang.CurrentFontCharset(), 177);
        QVERIFY(lang.IsRightToLeft());
        QCOMPARE(lang.GetValue(u"cSbtnOK"_s), u"&אישור"_s);
        QCOMPARE(lang.GetValue(u"cSMusic"_s), u"\U0001F3B5 %s"_s);
        QCOMPARE(lang.Strings().size(), 4);
    }

    // A table that is not the one made of these bytes is not used: the load parses the XML
    // and gives what that gives.
    void unfitTableFallsBackToTheXml_data()
    {
        QTest::addColumn<QByteArray>("table");
        const QByteArray xml = mixedFile();
        const QByteArray good = EncodeLanguageTable(*ParseLanguageXml(xml, true), xml);
        QByteArray otherText = good;
        otherText[otherText.size() - 2] = char(otherText.at(otherText.size() - 2) ^ 0x01);
        QByteArray otherVersion = good;
        otherVersion[8] = char(otherVersion.at(8) + 1);
        QByteArray fewerStrings = good;
        fewerStrings[16] = char(fewerStrings.at(16) - 1);
        QByteArray moreAttrs = good;
        moreAttrs[12] = char(moreAttrs.at(12) + 1);
        QByteArray otherMagic = good;
        otherMagic[0] = 'X';
        // Made from the file as it was before one of its texts changed.
        const auto madeFrom = [](const QByteArray &before) {
            return EncodeLanguageTable(*ParseLanguageXml(before, true), before);
        };
        const QByteArray staleOtherSize = madeFrom(mixedFile().replace("&amp;", ""));
        const QByteArray staleSameSize = madeFrom(mixedFile().replace("%s", "%d"));

        QTest::newRow("missing") << QByteArray();
        QTest::newRow("made from an older file") << staleOtherSize;
        QTest::newRow("made from an older file of the same size") << staleSameSize;
        QTest::newRow("a text damaged") << otherText;
        QTest::newRow("cut short") << good.chopped(1);
        QTest::newRow("header only") << good.left(48);
        QTest::newRow("shorter than a header") << good.left(20);
        QTest::newRow("a byte more") << good + '\0';
        QTest::newRow("other layout version") << otherVersion;
        QTest::newRow("other magic") << otherMagic;
        QTest::newRow("fewer strings counted") << fewerStrings;
        QTest::newRow("more attributes counted") << moreAttrs;
        QTest::newRow("not a table") << QByteArray(64, 'Z');
    }
    void unfitTableFallsBackToTheXml()
    {
        QFETCH(QByteArray, table);
        const QByteArray xml = mixedFile();
        QVERIFY(!DecodeLanguageTable(table, xml));

        loadsAsTheFileParses(xml, table);
    }

    // Without a usable table, an XML that does not parse loads nothing, as before.
    void brokenXmlWithUnfitTableKeepsTable()
    {
        const QByteArray good = mixedFile();
        const QByteArray table = EncodeLanguageTable(*ParseLanguageXml(good, true), good);
        const QByteArray broken = good.chopped(20);
        TXMLLanguage lang;
        QVERIFY(lang.LoadFromData(good, u"Before"_s));
        QVERIFY(!lang.LoadFromResourceData(broken, table, u"After"_s));
        QCOMPARE(lang.CurrentLanguage(), u"Before"_s);
        QCOMPARE(lang.Strings().size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestLangTable)
#include "tst_langtable.moc"
