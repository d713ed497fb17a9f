// Sorting and finding take short cuts for plain ASCII texts and large tables: texts
// compared by character ranks instead of the collator, a merge where the two kinds
// meet, search texts folded by hand and made on several threads. Every short cut
// must give what the full collation and case folding give, in every locale: here
// the grid's order, groups and find results are checked against a reference built
// from the collator itself, over texts with accents, case, digits, punctuation,
// empty and null values and several scripts.

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QCollator>
#include <QDate>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QStringList kFields{u"ID"_s, u"Name"_s, u"Number"_s, u"Added"_s};

// Texts that trip up short cuts; a null string stands for a null value.
QList<QVariant> trickyValues()
{
    const QStringList texts{
        u"abba"_s,   u"Abba"_s,   u"ABBA"_s,   u"abbà"_s,     u"Émile"_s,    u"emile"_s,
        u"Emile"_s,  u"Ëlla"_s,   u"ella"_s,   u"Ångström"_s, u"Aa"_s,       u"aa"_s,
        u"Ab"_s,     u"Åb"_s,     u"chata"_s,  u"Chata"_s,    u"cukr"_s,     u"hrad"_s,
        u"ch"_s,     u"csak"_s,   u"dzsem"_s,  u"dz"_s,       u"c"_s,        u"h"_s,
        u"ib"_s,     u"iy"_s,     u"ij"_s,     u"y"_s,        u"i"_s,        u"I"_s,
        u"ı"_s,      u"İ"_s,      u"z"_s,      u"Zoë"_s,      u"zz"_s,       u"10"_s,
        u"9"_s,      u"1a"_s,     u"a1"_s,     u"a10"_s,      u"a9"_s,       u"a-b"_s,
        u"a b"_s,    u"ab"_s,     u"a_b"_s,    u"a.b"_s,      u"a'b"_s,      u"'quoted'"_s,
        u"(x)"_s,    u"$5"_s,     u"#1"_s,     u"@home"_s,    u"~tilde"_s,   u" lead"_s,
        u"trail "_s, u"a\tb"_s,   u"a\nb"_s,   u"Straße"_s,   u"Strasse"_s,  u"STRASSE"_s,
        u"æther"_s,  u"Aether"_s, u"ﬁsh"_s,    u"fish"_s,     u"Ａbc"_s,     u"abc"_s,
        u"Мир"_s,    u"мир"_s,    u"Ωμέγα"_s,  u"ωμεγα"_s,    u"日本"_s,     u"中文"_s,
        u"عربي"_s,   u"עברית"_s,  u"한국어"_s, u"x\u0301"_s,  u"xyz"_s,      u"-"_s,
        u"--"_s,     u"!"_s,      u"?"_s,      u"{}"_s,       u"^"_s,        u"|"_s,
        u"\\"_s,     u"/"_s,      u"`"_s,      u"~"_s,        u"a\u0000b"_s, QString(),
        QString(),
    };
    QList<QVariant> values;
    for (const QString &t : texts)
        values << (t.isNull() ? QVariant() : QVariant(t));
    values << QVariant(u""_s);
    return values;
}

// Every tricky value, and many made of two of them, so the ASCII and other texts
// interleave densely.
std::vector<QVariantList> rowsOf(const QList<QVariant> &values)
{
    std::vector<QVariantList> rows;
    int id = 1;
    for (const QVariant &v : values)
        rows.push_back({id++, v, id % 7 - 3, QDate(2000, 1, 1).addDays(id % 40)});
    for (const QVariant &a : values)
        for (const QVariant &b : values) {
            if (id % 3 == 0 && !a.isNull() && !b.isNull())
                rows.push_back({id, a.toString() + b.toString(), -id, QDate(1990, 1, 1)});
            ++id;
        }
    return rows;
}

QCollator referenceCollator(const QLocale &locale)
{
    QCollator c(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// The order the grid must give: null first, then the collation, then the case-folded
// code units, then the source row.
std::vector<int> referenceOrder(const std::vector<QVariantList> &rows, const QLocale &locale,
                                bool descending)
{
    const QCollator c = referenceCollator(locale);
    std::vector<QCollatorSortKey> keys;
    std::vector<QString> folded;
    for (const QVariantList &r : rows) {
        keys.push_back(c.sortKey(r[1].toString()));
        folded.push_back(r[1].toString().toCaseFolded());
    }
    const auto cmp = [&](int a, int b) {
        const bool na = rows[size_t(a)][1].isNull(), nb = rows[size_t(b)][1].isNull();
        if (na != nb)
            return na ? -1 : 1;
        if (na)
            return 0;
        if (const int k = keys[size_t(a)].compare(keys[size_t(b)]))
            return k;
        return folded[size_t(a)].compare(folded[size_t(b)]);
    };
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int k = cmp(a, b);
        return descending ? k > 0 : k < 0;
    });
    return order;
}

struct SortResult {
    std::vector<int> ascending, descending, afterInsert;
    int groups = 0;
    std::vector<int> insertReference;
};

// Runs on its own thread, whose collator is made for the default locale set before.
SortResult sortOnGrid(const std::vector<QVariantList> &rows, const QLocale &locale)
{
    SortResult out;
    GridMemoryRowSource source(kFields);
    source.setRows(rows);
    GridController c;
    for (const QString &f : kFields) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        c.addItem(it);
    }
    c.setKeyField(u"ID"_s);
    c.setSource(&source);
    const int name = c.itemByName(u"Name"_s);
    c.setSortOrder(name, GridSortOrder::Ascending);
    out.ascending = c.records();
    c.setSortOrder(name, GridSortOrder::Descending);
    out.descending = c.records();
    c.setGroupIndex(name, 0);
    out.groups = int(c.rootGroups().size());
    c.clearGrouping();
    c.setSortOrder(name, GridSortOrder::Ascending);
    // Rows added one by one land where a full sort puts them, whichever kind of text
    // their neighbours are.
    std::vector<QVariantList> all = rows;
    const QList<QVariant> values = trickyValues();
    for (int i = 0; i < values.size(); i += 3) {
        const QVariantList row{int(all.size()) + 1, values[i], 0, QDate(2001, 1, 1)};
        source.appendRow(row);
        all.push_back(row);
    }
    out.afterInsert = c.records();
    out.insertReference = referenceOrder(all, locale, false);
    return out;
}

int referenceGroups(const std::vector<QVariantList> &rows, const QLocale &locale)
{
    const std::vector<int> order = referenceOrder(rows, locale, false);
    const QCollator c = referenceCollator(locale);
    int groups = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i == 0) {
            ++groups;
            continue;
        }
        const QVariant &a = rows[size_t(order[i - 1])][1], &b = rows[size_t(order[i])][1];
        const bool same =
            a.isNull() == b.isNull() &&
            (a.isNull() || (c.compare(a.toString(), b.toString()) == 0 &&
                            a.toString().toCaseFolded() == b.toString().toCaseFolded()));
        if (!same)
            ++groups;
    }
    return groups;
}

} // namespace

class TestGridCollation : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }
    void sortsAsTheCollation_data();
    void sortsAsTheCollation();
    void findAsCaseFoldedTexts_data();
    void findAsCaseFoldedTexts();
    void defaultCompareAgreesWithSort();
};

void TestGridCollation::sortsAsTheCollation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("copies");
    // English and German take the ASCII short cut; Czech (ch after h), Danish (aa after
    // z), Lithuanian (y beside i), Hungarian, Turkish (dotted and dotless i), Swedish,
    // Spanish, Japanese and Russian test that a locale's own rules win.
    for (const char *name : {"en_US", "de_DE", "cs_CZ", "da_DK", "lt_LT", "hu_HU", "tr_TR", "sv_SE",
                             "es_ES", "ja_JP", "ru_RU"})
        QTest::newRow(name) << QString::fromLatin1(name) << 1;
    // Enough different texts that their collator keys are made on several threads.
    QTest::newRow("en_US, many texts") << u"en_US"_s << 9;
    QTest::newRow("da_DK, many texts") << u"da_DK"_s << 9;
}

void TestGridCollation::sortsAsTheCollation()
{
    QFETCH(QString, locale);
    QFETCH(int, copies);
    const QLocale l(locale);
    std::vector<QVariantList> rows;
    for (int k = 0; k < copies; ++k)
        for (QVariantList r : rowsOf(trickyValues())) {
            r[0] = int(rows.size()) + 1;
            if (k > 0 && !r[1].isNull())
                r[1] = r[1].toString() + QString::number(k);
            rows.push_back(r);
        }
    QLocale::setDefault(l);
    SortResult got;
    // A new thread makes its collator for the locale now set.
    std::thread worker([&] { got = sortOnGrid(rows, l); });
    worker.join();
    QLocale::setDefault(QLocale::c());

    const auto names = [&](const std::vector<int> &order, const std::vector<QVariantList> &r) {
        QStringList out;
        for (const int i : order)
            out << (r[size_t(i)][1].isNull() ? u"<null>"_s : r[size_t(i)][1].toString());
        return out;
    };
    QCOMPARE(names(got.ascending, rows), names(referenceOrder(rows, l, false), rows));
    QCOMPARE(got.ascending, referenceOrder(rows, l, false));
    QCOMPARE(got.descending, referenceOrder(rows, l, true));
    QCOMPARE(got.groups, referenceGroups(rows, l));
    QCOMPARE(got.afterInsert, got.insertReference);
}

void TestGridCollation::findAsCaseFoldedTexts_data()
{
    QTest::addColumn<int>("copies");
    QTest::newRow("small table") << 1;
    QTest::newRow("large table, several threads") << 9;
}

void TestGridCollation::findAsCaseFoldedTexts()
{
    QFETCH(int, copies);
    std::vector<QVariantList> rows;
    const std::vector<QVariantList> base = rowsOf(trickyValues());
    // Nine copies pass the size from which the grid reads on several threads.
    QVERIFY(copies == 1 || base.size() * size_t(copies) >= 20000);
    for (int k = 0; k < copies; ++k)
        for (QVariantList r : base) {
            r[0] = int(rows.size()) + 1;
            if (k % 2)
                r[2] = double(r[2].toInt()) / 4;
            rows.push_back(r);
        }
    GridMemoryRowSource source(kFields);
    source.setRows(rows);
    GridController c;
    for (const QString &f : kFields) {
        GridItem it;
        it.name = f;
        it.fieldName = f;
        c.addItem(it);
    }
    c.setSource(&source);
    for (const QString &text : {u"abba"_s, u"ÉMILE"_s, u"straße"_s, u"мир 2000"_s, u"ω"_s,
                                u"A-B -1"_s, u"0.25"_s, u"ab 1990-01-01"_s, u"日本 1"_s, u"ı"_s,
                                u"İ"_s, u"ﬁ"_s, u"Ａ"_s, u"-4"_s, u"x\u0301"_s}) {
        c.setFindText(text);
        const QStringList words = text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        std::vector<int> expected;
        for (int r = 0; r < int(rows.size()); ++r) {
            bool all = true;
            for (const QString &w : words) {
                bool any = false;
                for (int f = 0; f < kFields.size(); ++f)
                    any = any || GridController::valueToText(source.value(r, f))
                                     .toCaseFolded()
                                     .contains(w.toCaseFolded());
                all = all && any;
            }
            if (all)
                expected.push_back(r);
        }
        QVERIFY2(c.records() == expected, qPrintable(text));
    }
}

void TestGridCollation::defaultCompareAgreesWithSort()
{
    // The comparison offered to compare hooks orders like the sort: null, numbers and
    // dates by value, then texts by the collation without regard to case.
    const QList<std::pair<QVariant, QVariant>> less{
        {QVariant(), 3},
        {QVariant(), u""_s},
        {2.5, 3},
        {3, QDate(2000, 1, 1)},
        {99, u"0"_s},
        {QDate(2000, 1, 1), u"abba"_s},
        {u"abba"_s, u"Beka"_s},
        {u"Beka"_s, u"émile"_s},
        {u"emile"_s, u"Émile"_s},
        {u"Z"_s, u"Ωμέγα"_s},
    };
    for (const auto &[a, b] : less) {
        const QString what = a.toString() + u" < "_s + b.toString();
        QVERIFY2(GridController::defaultCompare(a, b) < 0, qPrintable(what));
        QVERIFY2(GridController::defaultCompare(b, a) > 0, qPrintable(what));
    }
    QCOMPARE(GridController::defaultCompare(u"ABBA"_s, u"abba"_s), 0);
    QCOMPARE(GridController::defaultCompare(QVariant(), QVariant()), 0);
    QCOMPARE(GridController::defaultCompare(2, 2.0), 0);
}

QTEST_GUILESS_MAIN(TestGridCollation)
#include "tst_grid_collation.moc"
