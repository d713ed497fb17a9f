// The duplicate finder's search and deletion on catalogues with known groups.

#include "support/CatalogueFixtures.h"

#include "database/uDuplicates.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using Groups = QList<QList<qint64>>;

namespace {

// Rows of the search, cut into groups where the preset's values change.
Groups runGroups(SqlConnection &c, const TDuplicateFieldList &preset,
                 QStringList *columns = nullptr)
{
    QSqlQuery q(c.database());
    q.setForwardOnly(true);
    // QVERIFY returns without a value and so cannot be used in a function that returns one; a
    // failed search ends the program with the database's message instead.
    if (!q.exec(BuildDuplicatesSQL(ReleasesDuplicatesTable(), preset)))
        qFatal("%s", qPrintable(q.lastError().text()));
    Groups groups;
    QVariantList last;
    bool first = true;
    while (q.next()) {
        // The names are taken from the first row only. If the search finds nothing, the list stays
        // empty.
        if (columns && columns->isEmpty())
            for (int i = 0; i < q.record().count(); ++i)
                columns->append(q.record().fieldName(i));
        QVariantList key;
        for (const TDuplicateField &f : preset)
            key.append(q.value(f.FieldName));
        // Comparing with the previous row is enough because the statement sorts by the preset's
        // fields, which puts equal values next to each other.
        if (first || key != last)
            groups.append(QList<qint64>());
        first = false;
        last = key;
        groups.last().append(q.value(QStringLiteral("ID")).toLongLong());
    }
    // The statement does not order rows within a group, so the ids are sorted to make the
    // comparison stable. The groups keep the order of the search.
    for (auto &g : groups)
        std::sort(g.begin(), g.end());
    return groups;
}

} // namespace

// The search tests share one small catalogue and only read it; the deletion test builds a file of
// its own, so it cannot disturb them.
class TestDuplicates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsExactlyTheKnownGroups_data();
    void findsExactlyTheKnownGroups();
    void statementHasTheDocumentedShape();
    void rowsCarryTrackCountsAndNoPictures();
    void markingTwiceUnmarks();
    void deletingManyCascadesInChunks();

private:
    QTemporaryDir m_dir;
    QString m_db;
};

void TestDuplicates::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath(QStringLiteral("dups.db"));
    // id: artist, name, barcode, no
    QList<QVariantList> rows = {
        {"Ashen Vale", "Ember", "111", 1},      // 1
        {"Ashen Vale", "Ember", "222", 2},      // 2
        {"Ashen Vale", "Ember", QVariant(), 3}, // 3
        {"Ashen Vale", "Frost", "111", 4},      // 4
        {"Ashen Vale", "Frost", "333", 5},      // 5
        {"ashen vale", "Ember", "333", 6},      // 6: another case is another artist
        {QVariant(), "Ember", QVariant(), 7},   // 7: no artist never pairs
        {QVariant(), "Ember", QVariant(), 7},   // 8
        {"", "Ember", "", QVariant()},          // 9: an empty text pairs
        {"", "Ember", "", QVariant()},          // 10
        {"Brio", "Solo", "999", 11},            // 11: alone everywhere
    };
    // Every release gets a small picture, so that its absence from the search result means
    // something. The length is passed because the data starts with a zero byte, which would
    // otherwise end the text.
    for (QVariantList &r : rows)
        r << QByteArray("\x00\xff", 2);
    // Ids follow the order of insertion, which is what the numbers beside the rows rely on.
    // Release 2 gets three tracks and the others none, for the check of the track counts.
    catfix::NewCatalogue(m_db, catfix::Journal::Rollback)
        .insert(QStringLiteral("Releases2"),
                {QStringLiteral("Artist"), QStringLiteral("ReleaseName"), QStringLiteral("Barcode"),
                 QStringLiteral("No"), QStringLiteral("LargePicture")},
                rows)
        .insert(QStringLiteral("Tracks2"), {QStringLiteral("ReleaseId"), QStringLiteral("TrackNo")},
                {{2, 0}, {2, 1}, {2, 2}});
}

void TestDuplicates::findsExactlyTheKnownGroups_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<Groups>("groups");
    // Empty texts sort first, so {9, 10} leads. Release 6 differs only in the case of its artist
    // and stays out, and 7 and 8 have no artist, which never equals anything in the join.
    QTest::newRow("artist and name") << 0 << Groups{{9, 10}, {1, 2, 3}, {4, 5}};
    // 111 joins releases 1 and 4, and 333 joins 5 and 6 across different artists. 222 and 999
    // occur once, and the missing barcodes of 3, 7 and 8 do not pair.
    QTest::newRow("barcode") << 1 << Groups{{9, 10}, {1, 4}, {5, 6}};
    // Only the number 7 occurs twice. Releases 9 and 10 have no number, so they form no group here
    // although they do in the other two presets.
    QTest::newRow("no") << 2 << Groups{{7, 8}};
}

void TestDuplicates::findsExactlyTheKnownGroups()
{
    QFETCH(int, preset);
    QFETCH(Groups, groups);
    SqlConnection c(QStringLiteral("dupsearch"));
    c.setDatabaseName(m_db);
    c.open();
    QCOMPARE(runGroups(c, ReleasesDuplicatesPresets().at(preset)), groups);
}

void TestDuplicates::statementHasTheDocumentedShape()
{
    // The whole text is compared, including the spaces and the CRLF line ends, so any change of
    // layout in the builder shows up here. Two fields are used so that the joining with commas and
    // with AND is covered.
    const QString sql = BuildDuplicatesSQL(
        QStringLiteral("T"), {TDuplicateField(QStringLiteral("Artist"), QStringLiteral("Artist")),
                              TDuplicateField(QStringLiteral("No"), QStringLiteral("No"))});
    QCOMPARE(
        sql.split(QStringLiteral("\r\n")),
        QStringList({"SELECT", "    R.*", "FROM", "  T R JOIN", "    (SELECT \"Artist\", \"No\"",
                     "     FROM T", "     GROUP BY \"Artist\", \"No\"", "     HAVING COUNT(*) > 1",
                     "    ) R2 ON R.\"Artist\" = R2.\"Artist\" AND R.\"No\" = R2.\"No\"",
                     "ORDER BY", "  R.\"Artist\", R.\"No\""}));
}

void TestDuplicates::rowsCarryTrackCountsAndNoPictures()
{
    SqlConnection c(QStringLiteral("dupcols"));
    c.setDatabaseName(m_db);
    c.open();
    QStringList columns;
    runGroups(c, ReleasesDuplicatesPresets().at(0), &columns);
    // Every column the list shows must be in the result, or it would have nothing to display.
    for (const TDuplicateField &f : ReleasesDuplicatesVisibleFields())
        QVERIFY2(columns.contains(f.FieldName), qPrintable(f.FieldName));
    QVERIFY(!columns.contains(QStringLiteral("LargePicture"), Qt::CaseInsensitive));
    // The count has to come back under its plain name, without a type suffix, since it is looked
    // up as TotalTracksCount below.
    QVERIFY(!columns.contains(QStringLiteral("TotalTracksCount::LARGEINT")));
    QSqlQuery q(c.database());
    q.exec(BuildDuplicatesSQL(ReleasesDuplicatesTable(), ReleasesDuplicatesPresets().at(0)));
    QHash<qint64, qint64> tracks;
    // Reads the key by position, so ID has to be the first column of the result.
    while (q.next())
        tracks.insert(q.value(0).toLongLong(),
                      q.value(QStringLiteral("TotalTracksCount")).toLongLong());
    QCOMPARE(tracks.value(2), 3);
    // The default of -1 tells a release missing from the result apart from one that was found with
    // no tracks.
    QCOMPARE(tracks.value(1, -1), 0);
}

void TestDuplicates::markingTwiceUnmarks()
{
    QList<qint64> marks;
    // The result is true when the id was added and false when it was removed. 5000000001 does not
    // fit 32 bits, so a shortened id would fail the comparison of the list.
    QVERIFY(ToggleDuplicateMark(marks, 5000000001));
    QVERIFY(ToggleDuplicateMark(marks, 3));
    QCOMPARE(marks, QList<qint64>({5000000001, 3}));
    QVERIFY(!ToggleDuplicateMark(marks, 5000000001));
    QCOMPARE(marks, QList<qint64>({3}));
}

void TestDuplicates::deletingManyCascadesInChunks()
{
    const QString db = m_dir.filePath(QStringLiteral("del.db"));
    catfix::makeCurrent(db, catfix::Journal::Rollback);
    catfix::fillGenerated(db, 1200);
    SqlConnection c(QStringLiteral("dupdel"));
    c.setDatabaseName(db);
    // SQLite leaves foreign keys off for a new connection unless told otherwise, and the deletion
    // relies on them to take tracks and loans along. The statement is set before open so that it
    // is in force from the start.
    c.setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
    c.open();
    QList<qint64> ids;
    // 1100 of the 1200 releases are deleted, so the 100 that remain show that nothing beyond the
    // list was touched.
    for (qint64 id = 1; id <= 1100; ++id)
        ids.append(id);
    DeleteReleasesByIds(c, ids);
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2")).toInt(), 100);
    QCOMPARE(
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM Tracks2 WHERE ReleaseId <= 1100")).toInt(),
        0);
    QCOMPARE(
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM Loans2 WHERE ReleaseId <= 1100")).toInt(), 0);
    // Looks for orphans: credits with no release of their own whose track no longer exists. The
    // left join keeps such rows, with an empty track id.
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM Musicians2 M LEFT JOIN Tracks2 T ON "
                                     "T.ID = M.TrackId WHERE M.ReleaseId IS NULL AND T.ID IS NULL"))
                 .toInt(),
             0);
    // The deletion must not leave a transaction open on the caller's connection.
    QCOMPARE(c.depth(), 0);
}

// No widgets are involved, so this main does without a graphical application.
QTEST_GUILESS_MAIN(TestDuplicates)
#include "tst_duplicates.moc"
