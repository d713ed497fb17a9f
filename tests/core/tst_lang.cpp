// The UI language table: the built-in English table, language files and the list of
// installed languages.

#include "core/uKWStrings.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray languageFile(const QByteArray &rootAttrs, const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Language " + rootAttrs + ">\n" + body +
           "\n</Language>\n";
}

} // namespace

class TestLang : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString folder() const { return m_dir.path() + u'/'; }
    void write(const QString &name, const QByteArray &bytes)
    {
        QVERIFY(testsupport::writeFile(folder() + name, bytes));
    }

private Q_SLOTS:
    void init()
    {
        XMLLanguage().Clear();
        XMLLanguage().SetCustomLangFolder(folder());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
    }

    void builtInEnglish_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("as written") << u"cSbtnOK"_s << u"&OK"_s;
        QTest::newRow("upper case") << u"CSBTNOK"_s << u"&OK"_s;
        QTest::newRow("lower case") << u"csbtnok"_s << u"&OK"_s;
        QTest::newRow("dialog caption") << u"SMsgDlgConfirm"_s << u"Confirm"_s;
        QTest::newRow("splash") << u"cSSplashPreparingOptions"_s << u"Preparing options..."_s;
        QTest::newRow("missing key") << u"cSNoSuchKeyAnywhere"_s << QString();
    }
    void builtInEnglish()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        // The resource lives in a static library: it must still be registered.
        QVERIFY(QFile::exists(u":/rcdata/ENGLISHLANG"_s));
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        QCOMPARE(GetLangString(key), text);
        QCOMPARE(GetCurrentLanguage(), u"English"_s);
        QCOMPARE(XMLLanguage().CurrentLanguageInThatLanguage(), u"English"_s);
        QCOMPARE(GetCurrentLocaleId(), 1033);
        QCOMPARE(XMLLanguage().CurrentCodePage(), 1252);
        QVERIFY(!IsRightToLeftLanguage());
    }

    void missingResourceRaises()
    {
        QVERIFY_THROWS_EXCEPTION(EResNotFound, LoadUILanguageFromResource(u"NOSUCHLANG"_s, u"X"_s));
    }

    // Every key the program's sources use must be in the built-in English table, or its
    // caption would come out empty.
    void everyKeyOfTheSourcesIsBuiltIn()
    {
        const QString sourceDir = qEnvironmentVariable("ZRV_SOURCE_DIR");
        if (sourceDir.isEmpty())
            QFAIL("ZRV_SOURCE_DIR is not set; run the test through ctest");
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));

        // A literal that is a whole key; one followed by "+", or one that names a family of
        // keys built by rule, is a prefix and is left out.
        const QSet<QString> prefixes{u"cSScreenTip"_s,
                                     u"cSReleasesInfoField"_s,
                                     u"cSReleasesField"_s,
                                     u"cSTracksField"_s,
                                     u"cSLoansField"_s,
                                     u"cSMusiciansField"_s,
                                     u"cSStats"_s,
                                     u"cSImporter"_s,
                                     u"cSImport"_s,
                                     u"cSRibbonEditDlg"_s,
                                     u"cSSplash"_s,
                                     u"cSbtn"_s,
                                     u"cSact"_s,
                                     u"cSrt"_s,
                                     u"cSBar"_s,
                                     u"cSProxy"_s,
                                     u"cSDB"_s,
                                     u"SMsgDlg"_s};
        static const QRegularExpression literal(
            uR"re("((?:cS|SMsgDlg)[A-Za-z0-9_]+)"(?:_s|\))*\s*(\+)?)re"_s);
        QStringList missing;
        QSet<QString> reported;
        int seen = 0;
        QDirIterator it(sourceDir + u"/src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString text = QString::fromUtf8(testsupport::readFile(path));
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                const QString key = match.captured(1);
                if (!match.captured(2).isEmpty() || prefixes.contains(key))
                    continue;
                ++seen;
                if (XMLLanguage().GetValue(key).isEmpty() && !reported.contains(key)) {
                    reported.insert(key);
                    missing << key + u" ("_s + QFileInfo(path).fileName() + u')';
                }
            }
        }
        QVERIFY2(seen > 0, "no language keys found in the sources");
        QVERIFY2(missing.isEmpty(), qPrintable(u"keys missing from the built-in English table: "_s +
                                               missing.join(u", "_s)));
    }

    void languageFileAttributes_data()
    {
        QTest::addColumn<QByteArray>("rootAttrs");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<int>("charset");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("localeId");
        QTest::addColumn<QString>("ownName");
        QTest::newRow("all given")
            << QByteArray(R"(name="Deutsch" CodePage="1252" LocaleID="1031" Charset="0")") << false
            << 0 << 1252 << 1031 << u"Deutsch"_s;
        QTest::newRow("right to left")
            << QByteArray(R"(BiDiMode="RightToLeft")") << true << 1 << 0 << 0 << u"Testish"_s;
        QTest::newRow("rtl other case")
            << QByteArray(R"(bidimode="RIGHTTOLEFT")") << true << 1 << 0 << 0 << u"Testish"_s;
        QTest::newRow("left to right")
            << QByteArray(R"(BiDiMode="LeftToRight")") << false << 1 << 0 << 0 << u"Testish"_s;
        QTest::newRow("attribute case")
            << QByteArray(R"(NAME="Hebrew" codepage="1255" LOCALEID="1037")") << false << 1 << 1255
            << 1037 << u"Hebrew"_s;
        // The table keeps the values of the language loaded before (see the test body).
        QTest::newRow("numbers not whole")
            << QByteArray(R"(CodePage="x" LocaleID="12.5" Charset="")") << false << 1 << 1252
            << 1033 << u"Testish"_s;
    }
    void languageFileAttributes()
    {
        QFETCH(QByteArray, rootAttrs);
        QFETCH(bool, rightToLeft);
        QFETCH(int, charset);
        QFETCH(int, codePage);
        QFETCH(int, localeId);
        QFETCH(QString, ownName);
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        write(u"Testish.xml"_s, languageFile(rootAttrs, R"(<String name="cSbtnOK">Gut</String>)"));
        QVERIFY(LoadUILanguage(u"Testish"_s));
        QCOMPARE(GetCurrentLanguage(), u"Testish"_s);
        QCOMPARE(XMLLanguage().CurrentLanguageInThatLanguage(), ownName);
        QCOMPARE(IsRightToLeftLanguage(), rightToLeft);
        QCOMPARE(GetCurrentFontCharset(), charset);
        QCOMPARE(XMLLanguage().CurrentCodePage(), codePage);
        QCOMPARE(GetCurrentLocaleId(), localeId);
        QCOMPARE(GetLangString(u"cSbtnOK"_s), u"Gut"_s);
        // A loaded language replaces the whole table.
        QCOMPARE(GetLangString(u"SMsgDlgConfirm"_s), QString());
    }

    void stringElements_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("escaped ampersand")
            << QByteArray(R"(<String name="cSbtnOK">&amp;OK</String>)") << u"cSbtnOK"_s << u"&OK"_s;
        QTest::newRow("element name in capitals")
            << QByteArray(R"(<STRING name="cSA">Upper</STRING>)") << u"cSA"_s << u"Upper"_s;
        QTest::newRow("other element ignored")
            << QByteArray(R"(<Text name="cSA">No</Text>)") << u"cSA"_s << QString();
        QTest::newRow("name attribute in capitals not read")
            << QByteArray(R"(<String NAME="cSA">No</String>)") << u"cSA"_s << QString();
        QTest::newRow("later one replaces")
            << QByteArray(R"(<String name="cSA">First</String><String name="CSA">Second</String>)")
            << u"cSA"_s << u"Second"_s;
        QTest::newRow("empty element")
            << QByteArray(R"(<String name="cSA"/>)") << u"cSA"_s << QString();
        QTest::newRow("format placeholders kept")
            << QByteArray(R"(<String name="cSA">%s of %d</String>)") << u"cSA"_s << u"%s of %d"_s;
    }
    void stringElements()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, key);
        QFETCH(QString, text);
        write(u"Testish.xml"_s, languageFile("name=\"T\"", body));
        QVERIFY(LoadUILanguage(u"Testish"_s));
        QCOMPARE(GetLangString(key), text);
    }

    void unloadableFileKeepsTable_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("malformed") << QByteArray("<Language><String name=\"cSbtnOK\">x</Lang");
        QTest::newRow("not xml") << QByteArray("\x00\x01\x02 binary", 10);
    }
    void unloadableFileKeepsTable()
    {
        QFETCH(QByteArray, content);
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        if (!content.isEmpty())
            write(u"Broken.xml"_s, content);
        QVERIFY(!LoadUILanguage(u"Broken"_s));
        QCOMPARE(GetCurrentLanguage(), u"English"_s);
        QCOMPARE(GetLangString(u"cSbtnOK"_s), u"&OK"_s);
    }

    void installedLanguagesSortedByOwnName()
    {
        // File names sort the other way round than the languages' own names.
        write(u"a_first.xml"_s,
              languageFile(R"(name="Zulu" Charset="2" CodePage="1250" LocaleID="1045")", ""));
        write(u"b_second.xml"_s, languageFile(R"(name="alpha")", ""));
        write(u"c_third.xml"_s, languageFile("", ""));
        write(u"d_broken.xml"_s, "<Language name=\"Broken\"");
        write(u"notes.txt"_s, "not a language");

        const TLanguagesListEx2 list = GetInstalledLanguages(folder());
        QStringList own;
        for (const TLang &lang : list)
            own << lang.LanguageInThatLanguage;
        QCOMPARE(own, (QStringList{u"alpha"_s, u"c_third"_s, u"Zulu"_s}));

        const TLang &zulu = list.at(2);
        QCOMPARE(zulu.Language, u"a_first"_s);
        QCOMPARE(zulu.FontCharset, 2);
        QCOMPARE(zulu.CodePage, 1250);
        QCOMPARE(zulu.LocaleId, 1045);

        const TLang &plain = list.at(1); // no attributes: the list's defaults
        QCOMPARE(plain.FontCharset, 1);
        QCOMPARE(plain.CodePage, 1252);
        QCOMPARE(plain.LocaleId, 1033);
        QVERIFY(!plain.IsRightToLeft);
        const QImage flag = QImage::fromData(QByteArray::fromBase64(plain.Base64FlagImg), "PNG");
        QCOMPARE(flag.size(), QSize(16, 11));
    }

    void fileNamesOfFolder()
    {
        write(u"One.xml"_s, "x");
        write(u"Two.xml"_s, "x");
        QStringList names = GetLanguageFileNames(folder());
        names.sort();
        QCOMPARE(names, (QStringList{u"One"_s, u"Two"_s}));
        QVERIFY(GetInstalledLanguages(folder() + u"missing/"_s).isEmpty());
    }

    // Windows read texts while the language table serves other threads.
    void concurrentReads()
    {
        QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s));
        std::atomic<int> wrong{0};
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([&wrong] {
                for (int i = 0; i < 2000; ++i) {
                    if (GetLangString(u"cSbtnOK"_s) != u"&OK"_s)
                        ++wrong;
                }
            });
            threads.last()->start();
        }
        for (QThread *thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLang)
#include "tst_lang.moc"
