// Answer conversion: JSON to the generic XML, and stylesheets run without
// file or network access.

#include "online/uAnswerConversion.h"

#include "OnlineFixtures.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using testsupport::httpOk;
using testsupport::LocalHttpServer;

namespace {

// QCOMPARE checks the converted text character for character, so the declaration and its CR LF
// ending are part of what the converter must produce.
const QString kHead = u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"_s;

// The body is inserted unescaped, so callers write it as finished XML. An empty body gives
// "<Data></Data>", not the short form "<Data/>".
QString data(const QString &body)
{
    return kHead + u"<Data>"_s + body + u"</Data>"_s;
}

} // namespace

// QtTest runs the private slots in order. A slot whose name ends in _data runs first and fills the
// table for the slot of the same name, which is then called once per row.
class TestAnswerConversion : public QObject
{
    Q_OBJECT

private slots:
    void jsonToXml_data()
    {
        // Rows stream their values in the order the columns are added, so a new column has to be
        // appended to the rows in the same position.
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("xml");
        QTest::newRow("empty object") << u"{}"_s << data({});
        // The names are deliberately out of alphabetical order: a conversion through QJsonObject,
        // which sorts its keys, would give a, m, z and fail here.
        QTest::newRow("member order kept")
            << u"{\"z\":1,\"a\":2,\"m\":3}"_s << data(u"<z>1</z><a>2</a><m>3</m>"_s);
        // Numbers have to be carried over as text. Through a double, 1.50 would lose its last zero
        // and the 30-digit integer most of its digits.
        QTest::newRow("number text as written")
            << u"{\"a\":1.50,\"b\":-0.0,\"c\":1E+3,\"d\":123456789012345678901234567890}"_s
            << data(u"<a>1.50</a><b>-0.0</b><c>1E+3</c><d>123456789012345678901234567890</d>"_s);
        // A JSON null turns into the word "null", so a stylesheet can tell it from an empty string
        // or an empty array.
        QTest::newRow("literals") << u"{\"t\":true,\"f\":false,\"n\":null}"_s
                                  << data(u"<t>true</t><f>false</f><n>null</n>"_s);
        // XML has no unnamed elements, so array items get the name Array plus their index from 0,
        // inside the element of the member that holds the array.
        QTest::newRow("array of objects")
            << u"{\"release\":[{\"title\":\"A\"},{\"title\":\"B\"}]}"_s
            << data(
                   u"<release><Array0><title>A</title></Array0><Array1><title>B</title></Array1></release>"_s);
        QTest::newRow("top-level array")
            << u"[1,2,3]"_s << data(u"<Array0>1</Array0><Array1>2</Array1><Array2>3</Array2>"_s);
        // The index belongs to one array and starts again at 0 inside it: "c" is item 0 of item 1,
        // hence Array1/Array0.
        QTest::newRow("nested arrays count their own")
            << u"[[\"a\",\"b\"],[\"c\"]]"_s
            << data(
                   u"<Array0><Array0>a</Array0><Array1>b</Array1></Array0><Array1><Array0>c</Array0></Array1>"_s);
        // A colon left in the name would be read as a namespace prefix that nothing declares, and
        // "@" and "#" are not allowed in XML names.
        QTest::newRow("name characters removed")
            << u"{\"ns:name\":1,\"@id\":2,\"#text\":3}"_s
            << data(u"<nsname>1</nsname><id>2</id><text>3</text>"_s);
        // The JSON escapes are resolved first and the XML ones applied afterwards, so \" becomes a
        // plain quote and then &quot;. The apostrophe stays as it is.
        QTest::newRow("escaping") << u"{\"s\":\"a&b \\\"q\\\" <x> it's\"}"_s
                                  << data(u"<s>a&amp;b &quot;q&quot; &lt;x&gt; it's</s>"_s);
        // XML 1.0 forbids U+0001 even as a character reference, so it can only be left out. The
        // carriage return is kept too, as a raw character.
        QTest::newRow("controls dropped, tab and line feed kept")
            << u"{\"s\":\"a\\tb\\nc\\u0001d\\r\"}"_s
            << data(u"<s>a\tb\nc"
                    "d\r</s>"_s);
        // The two halves combine as 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5, one character
        // outside the 16-bit range.
        QTest::newRow("surrogate pair joined")
            << u"{\"s\":\"\\ud83c\\udfb5\"}"_s << data(u"<s>\U0001F3B5</s>"_s);
        QTest::newRow("lone surrogates and U+FFFE dropped")
            << u"{\"s\":\"a\\ud800b\\udc00c\\ufffed\"}"_s << data(u"<s>abcd</s>"_s);
        QTest::newRow("escaped slash and unicode")
            << u"{\"s\":\"AC\\/DC \\u00f6\"}"_s << data(u"<s>AC/DC \u00f6</s>"_s);
        // An empty array still leaves its member's element behind, with no ArrayN child in it.
        QTest::newRow("whitespace around") << u" \r\n {\"a\" : [ ] } \n"_s << data(u"<a></a>"_s);
        // Blank input counts as an empty answer and gets the Data wrapper, unlike the malformed
        // texts below, which give no XML whatever.
        QTest::newRow("nothing at all") << u"  "_s << data({});
    }
    void jsonToXml()
    {
        QFETCH(QString, json);
        QFETCH(QString, xml);
        QCOMPARE(JSONToXML(json), xml);
    }

    // These inputs must not yield a half-built document: the caller gets an empty text even when
    // the beginning was readable.
    void invalidJsonGivesEmptyText_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("truncated") << u"{\"a\":[1,2"_s;
        // The first value is complete and valid here, so the reader has to check what follows it
        // as well.
        QTest::newRow("trailing garbage") << u"{} x"_s;
        QTest::newRow("bad escape") << u"[\"\\x\"]"_s;
        QTest::newRow("raw control in string") << u"[\"a\u0001\"]"_s;
        QTest::newRow("bad number") << u"[01]"_s;
        QTest::newRow("bare word") << u"[nul]"_s;
        QTest::newRow("not json") << u"<html>busy</html>"_s;
        // The brackets balance, so nothing but the nesting depth can cause the refusal. A reader
        // that recursed 100000 levels could run out of stack.
        QTest::newRow("too deep") << QString(100000, u'[') + QString(100000, u']');
    }
    void invalidJsonGivesEmptyText()
    {
        QFETCH(QString, json);
        // QString's comparison treats null and empty as equal, so either kind of empty text
        // passes.
        QCOMPARE(JSONToXML(json), QString());
    }

    // A member name with characters the escaping drops still gives text an
    // XML reader accepts up to the name rules.
    void controlInNameNeverReachesXml()
    {
        // The doubled backslash leaves the escape for the JSON reader. A raw control character
        // would make the whole text invalid and test something else.
        const QString xml = JSONToXML(u"{\"a\\u0002b\":1}"_s);
        QCOMPARE(xml, data(u"<ab>1</ab>"_s));
    }

    // Runs both halves in sequence: the converter's output, declaration included, must be
    // acceptable as the source of a transformation.
    void transformsConvertedJson()
    {
        const QString xml = JSONToXML(
            u"{\"results\":[{\"title\":\"A & B\",\"id\":7},{\"title\":\"C\",\"id\":8}]}"_s);
        const QString xsl = QString::fromUtf8(onlinefixtures::kJsonResultsXsl);
        QString result;
        QVERIFY(TransformXML(xml, xsl, result));
        // The ampersand is escaped by the converter, decoded by the XML parser and escaped again
        // on output. Finding "&amp;" rather than "&amp;amp;" shows that no step did it twice.
        QVERIFY2(result.contains(u"<Release RELEASE_ID=\"7\" RELEASE_TITLE=\"A &amp; B\"/>"_s),
                 qPrintable(result));
        // The second item proves that the stylesheet went through the array beyond Array0.
        QVERIFY(result.contains(u"RELEASE_ID=\"8\""_s));
    }

    void msxmlNodeSet()
    {
        const QString xsl = QString::fromUtf8(onlinefixtures::kNodeSetXsl);
        QString result;
        QVERIFY(TransformXML(u"<x/>"_s, xsl, result));
        // The match starts at the quote that closes the start tag's last attribute, so it does not
        // depend on which attributes or namespace declarations come before.
        QVERIFY2(result.contains(u"\">2</n>"_s), qPrintable(result));
    }

    void transformErrorsRaise_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("xsl");
        // Rows with a faulty source share this working stylesheet, so the error can only come from
        // the source.
        const QString ok = QString::fromUtf8(onlinefixtures::kIdentityRXsl);
        QTest::newRow("stylesheet not XML") << u"<x/>"_s << u"not a stylesheet"_s;
        // Well-formed XML that is no stylesheet gets through parsing and has to be caught at
        // compilation.
        QTest::newRow("stylesheet not XSLT") << u"<x/>"_s << u"<html/>"_s;
        QTest::newRow("source not XML") << u""_s << ok;
        // Fully expanded, &b; is just 4 x 10 = 40 characters, so a limit on the expanded size
        // would not catch it. The declarations themselves are the ground for refusal.
        QTest::newRow("source declares entities")
            << u"<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><x>&b;</x>"_s
            << ok;
        QTest::newRow("message terminates")
            << u"<x/>"_s << QString::fromUtf8(onlinefixtures::kTerminateXsl);
    }
    void transformErrorsRaise()
    {
        QFETCH(QString, xml);
        QFETCH(QString, xsl);
        QString result;
        QVERIFY_THROWS_EXCEPTION(EXMLTransformError, TransformXML(xml, xsl, result));
    }

    // The engine's own reason reaches the caller in the exception text.
    void transformErrorsSayWhy_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("xsl");
        QTest::addColumn<QString>("reason");
        const QString ok = QString::fromUtf8(onlinefixtures::kIdentityRXsl);
        QTest::newRow("stylesheet not XML")
            << u"<x/>"_s << u"<a>"_s << u"stylesheet does not parse (line 1: "_s;
        QTest::newRow("source not XML") << u"<x>"_s << ok << u"XML does not parse (line 1: "_s;
        QTest::newRow("stylesheet not XSLT")
            << u"<x/>"_s << u"<html/>"_s << u"stylesheet does not compile"_s;
        QTest::newRow("source declares entities")
            << u"<!DOCTYPE x [<!ENTITY a \"a\">]><x>&a;</x>"_s << ok << u"XML declares entities"_s;
        // The reason starts with the stylesheet's own message, with no prefix of ours before it.
        QTest::newRow("message terminates")
            << u"<x/>"_s << QString::fromUtf8(onlinefixtures::kTerminateXsl) << u"stop"_s;
    }
    void transformErrorsSayWhy()
    {
        QFETCH(QString, xml);
        QFETCH(QString, xsl);
        QFETCH(QString, reason);
        QString result;
        try {
            TransformXML(xml, xsl, result);
            // Reached when nothing was thrown. QFAIL records the failure and returns from the
            // test, so the handler below is not involved.
            QFAIL("no error raised");
        } catch (const EXMLTransformError &error) {
            const QString text = QString::fromUtf8(error.what());
            QVERIFY2(text.startsWith(reason), qPrintable(text));
        }
    }

    // Output in the encoding the stylesheet names comes back as the same text.
    void outputEncodingDecoded_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::newRow("latin-1") << u"ISO-8859-1"_s;
        // A byte order mark in the output must not show up as a character at the start of the
        // result, since the comparison is exact.
        QTest::newRow("utf-16") << u"UTF-16"_s;
        QTest::newRow("utf-8") << u"utf-8"_s;
    }
    void outputEncodingDecoded()
    {
        QFETCH(QString, encoding);
        // Adjacent literals are joined before arg() runs, so %1 is found although it stands in the
        // second piece. The text method keeps an XML declaration out of the output.
        const QString xsl =
            u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:output method=\"text\" encoding=\"%1\"/>"
            "<xsl:template match=\"/\"><xsl:value-of select=\"x\"/></xsl:template>"
            "</xsl:stylesheet>"_s.arg(encoding);
        QString result;
        // The letters all exist in Latin-1, so the three encodings can carry the same sample
        // without character references.
        QVERIFY(TransformXML(u"<x>Bj\u00f6rk \u00e9t\u00e9</x>"_s, xsl, result));
        QCOMPARE(result, u"Bj\u00f6rk \u00e9t\u00e9"_s);
    }

    // Stylesheets come from an update server: document() on a local file and
    // writing a file must do nothing.
    void stylesheetReadsAndWritesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString secret = dir.filePath(u"secret.xml"_s);
        QVERIFY(testsupport::writeFile(secret, "<s>TOPSECRET</s>"));
        const QString written = dir.filePath(u"written.xml"_s);
        // The two-argument form of arg() fills both places in one pass, so a "%2" inside the first
        // path would not be replaced. The path to read comes first, the path to write second.
        const QString xsl = QString::fromUtf8(onlinefixtures::kFileAccessXsl).arg(secret, written);
        QString result;
        try {
            TransformXML(u"<x/>"_s, xsl, result);
        } catch (const EXMLTransformError &) {
            // Refusing the whole transformation is as good as refusing the access.
        }
        QVERIFY2(!result.contains(u"TOPSECRET"_s), qPrintable(result));
        // Checked separately because a written file would leave no trace in the result.
        QVERIFY(!QFile::exists(written));
    }

    // xsl:include and xsl:import are read while the stylesheet is compiled,
    // before any transformation: that reading is refused as well, also for an
    // included file that declares an outside entity.
    void includesRefused_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("withEntity");
        QTest::newRow("include a local file") << u"xsl:include"_s << false;
        QTest::newRow("import a local file") << u"xsl:import"_s << false;
        QTest::newRow("include a file with an outside entity") << u"xsl:include"_s << true;
    }
    void includesRefused()
    {
        QFETCH(QString, instruction);
        QFETCH(bool, withEntity);
        QTemporaryDir dir;
        // Its path reaches the stylesheet only in the withEntity row; in the other rows the file
        // lies there unused.
        const QString secret = dir.filePath(u"secret.txt"_s);
        QVERIFY(testsupport::writeFile(secret, "TOPSECRET"));
        const QString included = dir.filePath(u"part.xsl"_s);
        const QString part = withEntity
                                 ? QString::fromUtf8(onlinefixtures::kIncludedEntityXsl).arg(secret)
                                 : QString::fromUtf8(onlinefixtures::kIncludedXsl);
        QVERIFY(testsupport::writeFile(included, part.toUtf8()));
        for (const QString &href : {u"file://"_s + included, included}) {
            const QString xsl =
                QString::fromUtf8(onlinefixtures::kIncludingXsl).arg(instruction, href);
            QString result;
            // An exception is required here, whereas the document() test above also accepts a run
            // that finishes without the content.
            QVERIFY_THROWS_EXCEPTION(EXMLTransformError, TransformXML(u"<x/>"_s, xsl, result));
            // The result is passed by reference and could have been filled before the exception,
            // so it is checked even after a refusal.
            QVERIFY2(!result.contains(u"INCLUDED"_s) && !result.contains(u"TOPSECRET"_s),
                     qPrintable(result));
        }
    }

    void includeOverNetworkRefused()
    {
        LocalHttpServer server;
        // The server must be listening before baseUrl() is used below, because the address goes
        // into the stylesheet.
        QVERIFY(server.listen());
        // A proper answer is prepared so that a request, if one were made, would not fail for want
        // of a page and pass for a refusal.
        server.setAnswer("/part.xsl", httpOk("text/xml", QByteArray(onlinefixtures::kIncludedXsl)));
        const QString xsl = QString::fromUtf8(onlinefixtures::kIncludingXsl)
                                .arg(u"xsl:include"_s, server.baseUrl() + u"/part.xsl"_s);
        QString result;
        QVERIFY_THROWS_EXCEPTION(EXMLTransformError, TransformXML(u"<x/>"_s, xsl, result));
        // The exception alone could also follow a completed download. Zero requests shows that the
        // refusal came before the network was touched.
        QCOMPARE(server.requestCount(), 0);
    }

    void outsideEntityNotLoaded()
    {
        QTemporaryDir dir;
        const QString secret = dir.filePath(u"secret.txt"_s);
        QVERIFY(testsupport::writeFile(secret, "TOPSECRET"));
        // The path is absolute, so the identifier becomes a valid file URL, and the reference
        // inside x is what would pull the file's text into the document.
        const QString xml =
            u"<!DOCTYPE x [<!ENTITY e SYSTEM \"file://%1\">]><x>&e;</x>"_s.arg(secret);
        const QString xsl = QString::fromUtf8(onlinefixtures::kValueOfXsl);
        QString result;
        // An error and a run that leaves the entity out are both acceptable; the check that counts
        // is the one on the result.
        try {
            TransformXML(xml, xsl, result);
        } catch (const EXMLTransformError &) {
        }
        QVERIFY2(!result.contains(u"TOPSECRET"_s), qPrintable(result));
    }
};

// Uses QCoreApplication, so no display is needed. The .moc file has to be included after it
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAnswerConversion)
#include "tst_answerconversion.moc"
