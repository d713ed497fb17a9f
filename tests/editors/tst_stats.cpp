// The statistics: counting queries, the chart's grouping of the release list
// and the display texts of the totals.

#include "support/CatalogueFixtures.h"

#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uStatistics.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks that grouping the same five releases by SQL and by the chart's own counting gives the
// expected totals, and that the totals' display texts come out right. One catalogue is built and
// opened at the start, and the data-driven cases read it through the shared data module without
// changing it. The SQL side goes through tableCounts, which turns a statistic's query into a map
// from group to count. The chart side calls CountByField on the open release list, where the
// groups are formed differently: empty and null join, and half stars stay apart.
class TestStats : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Closes the data module while the application object and the temporary folder holding its
    // database still exist.
    void cleanupTestCase() { dm.reset(); }
    void everyStatisticCountsEveryRelease();
    void tableGroups_data();
    void tableGroups();
    void chartGroupsIgnoreCaseAndSort();
    void durationText_data();
    void durationText();
    void priceAndGroupTexts();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TDataModuleMain> dm;
    // Runs one statistic's query and returns its counts by group. An unknown action or a failed
    // query gives an empty map, which callers see as a total of 0 or a missing group.
    QHash<QString, qint64> tableCounts(const QString &action)
    {
        const TStatDef *def = FindStatDef(action);
        QHash<QString, qint64> counts;
        if (!def)
            return counts;
        QSqlQuery q(dm->ADConnection->database());
        if (!q.exec(StatsTableSQL(*def)))
            return counts;
        // Null needs a key of its own, since toString() would turn it into "" and insert() would
        // then overwrite the count of the empty group.
        while (q.next())
            counts.insert(q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString(),
                          q.value(QStringLiteral("Amount")).toLongLong());
        return counts;
    }
};

// The expected texts are English, so the language is loaded first. The five rows cover names
// differing only in case, a null and an empty artist, and odd and even ratings; the counts in the
// other tests depend on them.
void TestStats::initTestCase()
{
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
    const QString db = m_dir.filePath(QStringLiteral("stats.db"));
    catfix::NewCatalogue(db, catfix::Journal::Rollback)
        .insert(QStringLiteral("Releases2"),
                {QStringLiteral("Artist"), QStringLiteral("ReleaseName"), QStringLiteral("Rating"),
                 QStringLiteral("Orchestra")},
                {
                    {"Ashen Vale", "x", 7, "Northern Strings"},
                    {"ashen vale", "x", 10, "Northern Strings"},
                    {QVariant(), "x", 1, QVariant()},
                    {"", "x", 0, "Harbour Sinfonia"},
                    {"Brio", "x", 6, QVariant()},
                });
    dm = std::make_unique<TDataModuleMain>();
    dm->ConnectToDB(db);
    QVERIFY(dm->qReleasesMain->isOpen());
}

void TestStats::everyStatisticCountsEveryRelease()
{
    QCOMPARE(StatDefs().size(), 21);
    QSet<QString> actions;
    for (const TStatDef &def : StatDefs()) {
        actions.insert(def.Action);
        qint64 total = 0;
        // Groups must cover all five rows, nulls included; a query that dropped null values would
        // total less.
        for (const qint64 n : tableCounts(def.Action))
            total += n;
        QVERIFY2(total == 5, qPrintable(def.Action));
        QVERIFY2(dm->qReleasesMain->fieldIndex(def.ChartField) >= 0, qPrintable(def.ChartField));
    }
    // The set drops repeats, so 21 here means no two definitions share an action.
    QCOMPARE(actions.size(), 21);
}

void TestStats::tableGroups_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("amount");
    // The table drops half stars: ratings 7 and 6 both land in group 3, and 1 joins 0 in group 0.
    QTest::newRow("rating 7 is 3 stars") << "actRating"
                                         << "3" << qint64(2);
    QTest::newRow("rating 10 is 5 stars") << "actRating"
                                          << "5" << qint64(1);
    QTest::newRow("rating 1 is 0 stars") << "actRating"
                                         << "0" << qint64(2);
    QTest::newRow("orchestra") << "actOrchestra"
                               << "Northern Strings" << qint64(2);
    QTest::newRow("no orchestra") << "actOrchestra"
                                  << "<null>" << qint64(2);
    QTest::newRow("no artist") << "actArtist"
                               << "<null>" << qint64(1);
    QTest::newRow("empty artist") << "actArtist"
                                  << "" << qint64(1);
}

void TestStats::tableGroups()
{
    QFETCH(QString, action);
    QFETCH(QString, value);
    QFETCH(qint64, amount);
    // The default of -1 tells a missing group from a real count.
    QCOMPARE(tableCounts(action).value(value, -1), amount);
}

void TestStats::chartGroupsIgnoreCaseAndSort()
{
    const QList<TStatGroup> artists = CountByField(*dm->qReleasesMain, QStringLiteral("Artist"));
    QCOMPARE(artists.size(), 3); // Ashen Vale (either case), Empty (null and ""), Brio
    qint64 empties = 0, ashen = 0;
    for (const TStatGroup &g : artists) {
        // The joined group of null and "" must carry a null value; with an empty string, empties
        // would stay 0.
        if (g.Value.isNull())
            empties = g.Count;
        else if (g.Value.toString().compare(QStringLiteral("ashen vale"), Qt::CaseInsensitive) == 0)
            ashen = g.Count;
    }
    QCOMPARE(empties, 2);
    QCOMPARE(ashen, 2);
    // Sorting is by count. With counts of 2, 2 and 1 the two largest tie, so just the single Brio
    // is checked: last when descending, first when ascending.
    const QList<TStatGroup> desc =
        CountByField(*dm->qReleasesMain, QStringLiteral("Artist"), TStatSort::Descending);
    QCOMPARE(desc.last().Count, 1);
    const QList<TStatGroup> asc =
        CountByField(*dm->qReleasesMain, QStringLiteral("Artist"), TStatSort::Ascending);
    QCOMPARE(asc.first().Value.toString(), QStringLiteral("Brio"));
    // The chart keeps halves of stars: 3.5 and 3 are different slices.
    const QList<TStatGroup> ratings =
        CountByField(*dm->qReleasesMain, QStringLiteral("Rating_Calc"));
    // Ratings 7, 10, 1, 0 and 6 give 3.5, 5, 0.5, 0 and 3, five separate slices.
    QCOMPARE(ratings.size(), 5);
}

void TestStats::durationText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    // Values are in days: 1.25 is one day and 6 hours. Below one day the day part is left out, as
    // with 45 of a day's 1440 minutes.
    QTest::newRow("30 hours") << QVariant(1.25) << "1 days 06:00:00";
    QTest::newRow("45 minutes") << QVariant(45.0 / 1440) << "00:45:00";
    QTest::newRow("text with comma") << QVariant(QStringLiteral("2,5")) << "2 days 12:00:00";
    QTest::newRow("text with point") << QVariant(QStringLiteral("0.5")) << "12:00:00";
    QTest::newRow("empty") << QVariant() << "";
}

void TestStats::durationText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(StatDurationText(value), text);
}

void TestStats::priceAndGroupTexts()
{
    QCOMPARE(StatPriceText(12.5, QStringLiteral("\u20ac")), QStringLiteral("\u20ac12.5"));
    QCOMPARE(StatPriceText(QVariant(), QStringLiteral("$")), QString());
    QCOMPARE(StatGroupText(QVariant()), QStringLiteral("Empty"));
    QCOMPARE(StatGroupText(QString()), QStringLiteral("Empty"));
    // With the flag set, a country code is shown as the country's name.
    QCOMPARE(StatGroupText(QStringLiteral("DE"), true), QStringLiteral("Germany"));
}

QTEST_GUILESS_MAIN(TestStats)
#include "tst_stats.moc"
