/*
 * Checks how a list of articles is parsed, how an article is split off a name, and how a name is
 * shown with its article moved or dropped. Qt Test runs each _data slot first and then its test
 * once per row, with the columns fetched by name, so a new case is just a new row. The split and
 * format tests build their articles by parsing the default list, so a parser failure shows up in
 * them too.
 */
#include "core/uArticles.h"
#include "core/uDefaults.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestArticles : public QObject
{
    Q_OBJECT
private slots:
    void parseList_data();
    void parseList();
    void split_data();
    void split();
    void format_data();
    void format();
};

void TestArticles::parseList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("articles");
    // Cut at the commas, the text gives "  The\t", " ", "A" and "   "; each piece is trimmed and
    // the blank ones are dropped, which leaves two.
    QTest::newRow("blanks and empty pieces")
        << u"  The\t, ,A,   "_s << QStringList{u"The"_s, u"A"_s};
    // A comma inside double quotes does not separate, and the quotes themselves are not part of
    // the entry.
    QTest::newRow("quoted piece with comma")
        << u"\"Los, Las\", El"_s << QStringList{u"Los, Las"_s, u"El"_s};
    QTest::newRow("apostrophe kept") << u"L', Un"_s << QStringList{u"L'"_s, u"Un"_s};
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("default list") << cDefaultArticlesList
                                  << QStringList{u"The"_s, u"A"_s,   u"An"_s,   u"Der"_s, u"Die"_s,
                                                 u"Das"_s, u"Ein"_s, u"Eine"_s, u"Le"_s,  u"La"_s,
                                                 u"Les"_s, u"L'"_s,  u"Un"_s,   u"Une"_s, u"El"_s,
                                                 u"Los"_s, u"Las"_s, u"Il"_s,   u"Lo"_s,  u"Gli"_s,
                                                 u"I"_s,   u"De"_s,  u"Het"_s,  u"Een"_s};
}

void TestArticles::parseList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, articles);
    QCOMPARE(ParseArticleList(text), articles);
}

void TestArticles::split_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("article");
    QTest::addColumn<QString>("rest");
    QTest::newRow("leading") << u"The Beatles"_s << true << u"The"_s << u"Beatles"_s;
    QTest::newRow("trailing") << u"Beatles, The"_s << true << u"The"_s << u"Beatles"_s;
    QTest::newRow("apostrophe") << u"L'Arpeggiata"_s << true << u"L'"_s << u"Arpeggiata"_s;
    QTest::newRow("apostrophe trailing")
        << u"Arpeggiata, L'"_s << true << u"L'"_s << u"Arpeggiata"_s;
    // The article comes back as the name spells it, "the", not as the list does, "The".
    QTest::newRow("case ignored, kept") << u"the who"_s << true << u"the"_s << u"who"_s;
    // "The" begins this name, but the next character is "a"; an article without an apostrophe
    // counts only with a space after it.
    QTest::newRow("no space after") << u"Theatre of Tragedy"_s << false << QString() << QString();
    QTest::newRow("article alone") << u"The"_s << false << QString() << QString();
    QTest::newRow("article and one space") << u"A "_s << false << QString() << QString();
    QTest::newRow("apostrophe alone") << u"L'"_s << false << QString() << QString();
    QTest::newRow("earlier article wins") << u"Ein Abend"_s << true << u"Ein"_s << u"Abend"_s;
    // "Ein" stands before "Eine" in the list and also begins this name, but "e" follows it instead
    // of a space, so the search has to go on.
    QTest::newRow("longer when shorter lacks space")
        << u"Eine Nacht"_s << true << u"Eine"_s << u"Nacht"_s;
    // Both "The" in front and "A" behind would fit; only the front one is taken and ", A" stays in
    // the rest.
    QTest::newRow("leading form first") << u"The Band, A"_s << true << u"The"_s << u"Band, A"_s;
    QTest::newRow("trailing needs a rest") << u", The"_s << false << QString() << QString();
    QTest::newRow("empty") << QString() << false << QString() << QString();
}

void TestArticles::split()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    QFETCH(QString, article);
    QFETCH(QString, rest);
    const QStringList articles = ParseArticleList(cDefaultArticlesList);
    // The outputs start as junk so that rows without a match, which expect empty strings, prove
    // that SplitArticle clears both.
    QString a = u"junk"_s, r = u"junk"_s;
    QCOMPARE(SplitArticle(name, articles, a, r), found);
    QCOMPARE(a, article);
    QCOMPARE(r, rest);
    // Stripping has to agree with splitting: the rest if an article was found, else the whole
    // name, so "The" stays "The".
    QCOMPARE(StripArticle(name, articles), found ? rest : name);
}

void TestArticles::format_data()
{
    QTest::addColumn<QString>("name");
    // In the rows below, 0 keeps the name, 1 puts the article first, 2 puts it last and 3 leaves
    // it out; other values keep the name as well.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    QTest::newRow("as stored") << u"The Beatles"_s << 0 << u"The Beatles"_s;
    QTest::newRow("to last") << u"The Beatles"_s << 2 << u"Beatles, The"_s;
    QTest::newRow("to first") << u"Beatles, The"_s << 1 << u"The Beatles"_s;
    QTest::newRow("without, leading") << u"The Beatles"_s << 3 << u"Beatles"_s;
    QTest::newRow("without, trailing") << u"Beatles, The"_s << 3 << u"Beatles"_s;
    QTest::newRow("apostrophe to last") << u"L'Arpeggiata"_s << 2 << u"Arpeggiata, L'"_s;
    QTest::newRow("apostrophe to first") << u"Arpeggiata, L'"_s << 1 << u"L'Arpeggiata"_s;
    QTest::newRow("unknown mode") << u"The Beatles"_s << 7 << u"The Beatles"_s;
    QTest::newRow("negative mode") << u"The Beatles"_s << -1 << u"The Beatles"_s;
    QTest::newRow("no article") << u"Theatre of Tragedy"_s << 2 << u"Theatre of Tragedy"_s;
}

void TestArticles::format()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(QString, shown);
    QCOMPARE(FormatWithArticle(name, ParseArticleList(cDefaultArticlesList), mode), shown);
}

// Only strings are handled here, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TestArticles)
#include "tst_articles.moc"
