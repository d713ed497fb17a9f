// Multi-edit on the release list: one transaction, one repaint, all or none.

#include "support/CatalogueFixtures.h"

#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "database/uMultiEdit.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Checks BuildMultiEditChanges(), which turns field and value pairs into a change list, and
// ApplyMultiEditChanges(), which writes that list to a set of release ids. init() gives each test
// its own database with 1100 generated releases, and cleanup() drops the data module. SQL counts
// check what was stored, while signal spies and an afterPost listener check how often the dataset
// reported changes and at which transaction depth it posted.
class TestMultiEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { dm.reset(); }
    void changeListSkipsBlankFields();
    void setsOneFieldOnFiveHundredInOneTransaction();
    void laterChangeWinsAndEmptyValueClears();
    void failureLeavesEveryRowUnchanged();
    void nothingToDoWritesNothing();

private:
    // Declared before dm, and members are destroyed in reverse order, so the connection is gone
    // before the directory is deleted.
    QTemporaryDir m_dir;
    QString m_db;
    std::unique_ptr<TDataModuleMain> dm;
    // The first n even ids: evenIds(500) runs from 2 to 1000, which leaves the odd ids in between
    // as untouched neighbours.
    QList<qint64> evenIds(int n) const
    {
        QList<qint64> ids;
        for (int i = 0; i < n; ++i)
            ids.append(2 * (i + 1));
        return ids;
    }
    // Returns the single number a query yields, such as a COUNT(*), through the call that
    // otherwise fetches an id.
    qint64 scalar(const QString &sql) { return dm->ExecSQLAndGetID(sql); }
};

void TestMultiEdit::initTestCase()
{
    QVERIFY(LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English")));
    QVERIFY(m_dir.isValid());
}

void TestMultiEdit::init()
{
    // The time in milliseconds keeps the database names of successive tests apart inside the one
    // directory.
    m_db = m_dir.filePath(QStringLiteral("me%1.db").arg(QDateTime::currentMSecsSinceEpoch()));
    catfix::makeCurrent(m_db, catfix::Journal::Rollback);
    catfix::fillGenerated(m_db, 1100);
    dm = std::make_unique<TDataModuleMain>();
    dm->ConnectToDB(m_db);
    QVERIFY(dm->qReleasesMain->isOpen());
    QCOMPARE(dm->qReleasesMain->recordCount(), 1100);
}

void TestMultiEdit::changeListSkipsBlankFields()
{
    // Four pairs go in and two come out. A name that is blank after trimming is dropped, "
    // Location " is trimmed, and a null value is kept because it means clearing the field.
    const auto changes = BuildMultiEditChanges({{QStringLiteral("Status"), QStringLiteral("Sold")},
                                                {QStringLiteral("  "), 5},
                                                {QString(), QVariant()},
                                                {QStringLiteral(" Location "), QVariant()}});
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(0).FieldName, QStringLiteral("Status"));
    QCOMPARE(changes.at(1).FieldName, QStringLiteral("Location"));
    QVERIFY(changes.at(1).Value.isNull());
}

void TestMultiEdit::setsOneFieldOnFiveHundredInOneTransaction()
{
    Dataset *ds = dm->qReleasesMain;
    // Row 7 has an odd id, so the edit does not touch it, and the cursor must be back on it
    // afterwards.
    ds->locate(QStringLiteral("ID"), 7);
    QSignalSpy resets(ds, &Dataset::reset);
    QSignalSpy rowChanges(ds, &Dataset::rowChanged);
    QSignalSpy currents(ds, &Dataset::currentChanged);
    // Every post must run inside a transaction level the edit opened.
    QList<int> depths;
    // add() returns the handle that remove() needs. The listener writes to a local list, so it has
    // to be taken off before this test ends.
    const int listener =
        ds->afterPost.add([&](Dataset &d) { depths.append(d.connection()->depth()); });
    // An untouched row in between the selection stays as it was.
    const QList<qint64> ids = evenIds(500) << 999999;
    // 501 ids go in, but 999999 does not exist among the 1100 rows; it is passed over without an
    // error and not counted.
    QCOMPARE(ApplyMultiEditChanges(*ds, ids, {{QStringLiteral("Status"), QStringLiteral("Sold")}}),
             500);
    ds->afterPost.remove(listener);
    QCOMPARE(depths.size(), 500);
    QVERIFY(std::all_of(depths.begin(), depths.end(), [](int d) { return d == 1; }));
    QCOMPARE(dm->ADConnection->depth(), 0);
    // One reset for the whole edit and no rowChanged at all: 500 separate notices would make
    // attached views repaint 500 times.
    QCOMPARE(resets.size(), 1);
    QCOMPARE(rowChanges.size(), 0);
    QVERIFY(currents.size() <= 1); // the cursor is back where it was, told once at most
    QCOMPARE(ds->value(QStringLiteral("ID")).toLongLong(), 7);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Status = 'Sold'")), 500);
    QCOMPARE(scalar(QStringLiteral(
                 "SELECT COUNT(*) FROM Releases2 WHERE Status = 'Sold' AND ID % 2 = 1")),
             0);
    // 500 rows, none odd and none above 1000 are together exactly the ids from evenIds(500).
    QCOMPARE(scalar(QStringLiteral("SELECT MAX(ID) FROM Releases2 WHERE Status = 'Sold'")), 1000);
    // The list shows the stored values without a read of its own.
    const int statusIndex = ds->fieldIndex(QStringLiteral("Status"));
    int shown = 0;
    for (int r = 0; r < ds->recordCount(); ++r)
        shown += ds->valueAt(r, statusIndex).toString() == QLatin1String("Sold");
    QCOMPARE(shown, 500);
}

void TestMultiEdit::laterChangeWinsAndEmptyValueClears()
{
    Dataset *ds = dm->qReleasesMain;
    const auto changes =
        BuildMultiEditChanges({{QStringLiteral("Location"), QStringLiteral("Shelf A")},
                               {QStringLiteral("Label"), QVariant()},
                               {QStringLiteral("Location"), QStringLiteral("Shelf B")}});
    // Location appears twice in the list and the later entry, Shelf B, wins; the null value for
    // Label is stored as NULL.
    QCOMPARE(ApplyMultiEditChanges(*ds, {3, 4}, changes), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Location = 'Shelf B' AND "
                                   "Label IS NULL AND ID IN (3, 4)")),
             2);
    // Without the ID condition the count is still 2, so no other row lost its label.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Label IS NULL")), 2);
}

void TestMultiEdit::failureLeavesEveryRowUnchanged()
{
    Dataset *ds = dm->qReleasesMain;
    // The trigger refuses id 300, the 150th in the list, so with the ids taken in order 149 rows
    // have already been updated and must be undone.
    dm->ExecSQL(QStringLiteral("CREATE TRIGGER stop300 BEFORE UPDATE ON Releases2 WHEN NEW.ID = "
                               "300 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QSignalSpy resets(ds, &Dataset::reset);
    QVERIFY_THROWS_EXCEPTION(
        DatasetError, ApplyMultiEditChanges(*ds, evenIds(500),
                                            {{QStringLiteral("Status"), QStringLiteral("Sold")}}));
    QCOMPARE(dm->ADConnection->depth(), 0);
    // After the exception the dataset must be usable again: no open edit and no controls left
    // disabled.
    QVERIFY(!ds->isEditing());
    QVERIFY(!ds->controlsDisabled());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Status = 'Sold'")), 0);
    const int statusIndex = ds->fieldIndex(QStringLiteral("Status"));
    for (int r = 0; r < ds->recordCount(); ++r)
        QVERIFY(ds->valueAt(r, statusIndex).toString() != QLatin1String("Sold"));
    // The rows in memory had already changed, so views need at least one reset to show the
    // restored values.
    QVERIFY(resets.size() >= 1);
}

void TestMultiEdit::nothingToDoWritesNothing()
{
    Dataset *ds = dm->qReleasesMain;
    QSignalSpy resets(ds, &Dataset::reset);
    // The only pair has a blank field name, so the change list is empty; the next call has a
    // change but no ids. Both must return 0 without a reset.
    QCOMPARE(
        ApplyMultiEditChanges(*ds, evenIds(10), BuildMultiEditChanges({{QStringLiteral(" "), 1}})),
        0);
    QCOMPARE(ApplyMultiEditChanges(*ds, {}, {{QStringLiteral("Status"), QStringLiteral("x")}}), 0);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM Releases2 WHERE Status = 'x'")), 0);
}

QTEST_GUILESS_MAIN(TestMultiEdit)
#include "tst_multiedit.moc"
