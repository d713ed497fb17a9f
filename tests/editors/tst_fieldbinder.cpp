// The field binder: editors show the current record after every scroll and state change,
// write what the user changes into the record, and take read-only and required from the
// field's metadata.

#include "platform/dataset/Dataset.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/forms/FieldBinder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Runs bound widgets against a real two-row table to check that values travel both ways between a
// FieldBinder and its Dataset. init() rebuilds the table, connection and dataset before each test
// and cleanup() drops them, so edits do not carry over. Moving the dataset must refresh the
// widgets; changing a widget must put the dataset into its edit state and the new value into the
// current record. The tests declare their widgets before the binder, so the binder is destroyed
// first, while the widgets and m_ds still exist.
class TestFieldBinder : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SqlConnection> m_conn;
    std::unique_ptr<Dataset> m_ds;

private slots:
    void init()
    {
        m_conn = std::make_unique<SqlConnection>(u"binder"_s);
        m_conn->setDatabaseName(m_dir.filePath(u"b.db"_s));
        m_conn->open();
        // The same database file serves every test, so the table is dropped first and the IDs
        // start again at 1. Row 1 has a value in every column; row 2 has only a name, which
        // supplies the null cases.
        m_conn->execScript(
            u"DROP TABLE IF EXISTS T; CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
            u"Name TEXT NOT NULL, Live BOOL, Year INTEGER, Rating INTEGER, Notes BLOB);"
            u"INSERT INTO T (Name, Live, Year, Rating, Notes) VALUES ('One', 1, 1999, 6, 'a');"
            u"INSERT INTO T (Name, Live, Year, Rating, Notes) VALUES ('Two', NULL, NULL, NULL, "
            u"NULL);"_s);
        m_ds = std::make_unique<Dataset>(u"T"_s);
        m_ds->setConnection(m_conn.get());
        m_ds->setSql(u"SELECT * FROM T ORDER BY ID"_s);
        m_ds->setUpdateTable(u"T"_s);
        m_ds->setMemoFields({u"Notes"_s});
        // The table has no Stars column: the getter halves Rating, so 6 reads as 3.0, and the
        // setter doubles and rounds, so 4.5 is stored as Rating 9. A null Rating stays null
        // instead of becoming 0.
        m_ds->addComputedField(
            u"Stars"_s, FieldType::Float,
            [](const Dataset &ds, const Dataset::Record &r) -> QVariant {
                const QVariant v = ds.recordValue(r, u"Rating"_s);
                return v.isNull() ? QVariant() : QVariant(v.toDouble() / 2);
            },
            [](Dataset &ds, const QVariant &v) {
                ds.setValue(u"Rating"_s, int(std::lround(v.toDouble() * 2)));
            });
        m_ds->open();
        // metadata() expects this flag on the bound editor, with Notes as the field that is not
        // required.
        m_ds->field(u"Name"_s)->setRequired(true);
    }
    void cleanup()
    {
        // The dataset holds a plain pointer to the connection, so it has to go first.
        m_ds.reset();
        m_conn.reset();
    }

    // Scrolling shows each record; a null shows as empty, unchecked and the spin box's
    // "not given".
    void loadsOnScroll()
    {
        QLineEdit name;
        QCheckBox live;
        QSpinBox year;
        year.setRange(0, 9999);
        // Qt shows the special text when the value equals the minimum, so with a range from 0 the
        // value 0 can stand for a null year.
        year.setSpecialValueText(u" "_s);
        RatingEdit stars;
        QLabel id;
        FieldBinder binder(m_ds.get());
        binder.bind(&name, u"Name"_s);
        binder.bind(&live, u"Live"_s);
        binder.bind(&year, u"Year"_s);
        binder.bind(&stars, u"Stars"_s);
        binder.bind(&id, u"ID"_s);
        QCOMPARE(name.text(), u"One"_s);
        QVERIFY(live.isChecked());
        QCOMPARE(year.value(), 1999);
        QCOMPARE(stars.value(), 3.0);
        QCOMPARE(id.text(), u"1"_s);
        // Row 2 has nulls in Live, Year and Rating, so values left over from row 1 would show up
        // in the checks below.
        m_ds->next();
        QCOMPARE(name.text(), u"Two"_s);
        QVERIFY(!live.isChecked());
        QCOMPARE(year.value(), 0);
        QCOMPARE(stars.value(), 0.0);
        QCOMPARE(id.text(), u"2"_s);
    }

    // What the user types goes into the current record; cancelling shows the stored
    // value again; nothing is written while the binder loads.
    void writesOnChange()
    {
        QLineEdit name;
        QPlainTextEdit notes;
        QCheckBox live;
        RatingEdit stars;
        FieldBinder binder(m_ds.get());
        QStringList edited;
        // Connected before the first bind(), so a signal sent while binding would be recorded too.
        connect(&binder, &FieldBinder::edited, this, [&edited](const QString &f) { edited << f; });
        binder.bind(&name, u"Name"_s);
        binder.bind(&notes, u"Notes"_s);
        binder.bind(&live, u"Live"_s);
        binder.bind(&stars, u"Stars"_s);
        // Going to row 2 and back changes the widgets' contents twice. The binder must not take
        // these changes for user input: the state stays Browse and no field is reported.
        m_ds->next();
        m_ds->first();
        QCOMPARE(m_ds->state(), DatasetState::Browse);
        QVERIFY(edited.isEmpty());

        // With the old text selected, the first key replaces "One". Each of the three keys is a
        // separate change, hence three "Name" entries in the list below.
        name.selectAll();
        QTest::keyClicks(&name, u"Uno"_s);
        QCOMPARE(m_ds->state(), DatasetState::Edit);
        QCOMPARE(m_ds->value(u"Name"_s).toString(), u"Uno"_s);
        live.setChecked(false);
        QCOMPARE(m_ds->value(u"Live"_s).toBool(), false);
        // The write goes through the setter of the computed field, lround(4.5 * 2) = 9, while the
        // signal names the bound field Stars and not Rating.
        stars.setValue(4.5);
        QCOMPARE(m_ds->value(u"Rating"_s).toInt(), 9);
        notes.setPlainText(u"line one\nline two"_s);
        QCOMPARE(m_ds->value(u"Notes"_s).toString(), u"line one\nline two"_s);
        QCOMPARE(edited,
                 (QStringList{u"Name"_s, u"Name"_s, u"Name"_s, u"Live"_s, u"Stars"_s, u"Notes"_s}));
        m_ds->cancel();
        QCOMPARE(name.text(), u"One"_s);
        QVERIFY(live.isChecked());
        QCOMPARE(stars.value(), 3.0);
        QCOMPARE(notes.toPlainText(), u"a"_s);
    }

    // An emptied text stores null; a value the binder writes is posted with the record.
    void emptiedTextIsNullAndPosts()
    {
        QLineEdit name;
        QSpinBox year;
        year.setRange(0, 9999);
        year.setSpecialValueText(u" "_s);
        FieldBinder binder(m_ds.get());
        binder.bind(&name, u"Name"_s);
        binder.bind(&year, u"Year"_s);
        // Going from 1999 to the minimum is a change, and it must be written as null and not as
        // the number 0.
        year.setValue(0);
        QVERIFY(m_ds->value(u"Year"_s).isNull());
        // Name is empty for a moment although its column is NOT NULL; the keys refill it before
        // post().
        name.clear();
        QTest::keyClicks(&name, u"Eins"_s);
        m_ds->post();
        // Reads through the connection and not the dataset, so the value must have reached the
        // table.
        QCOMPARE(m_conn->scalar(u"SELECT Name FROM T WHERE ID=1"_s).toString(), u"Eins"_s);
        QVERIFY(m_conn->scalar(u"SELECT Year FROM T WHERE ID=1"_s).isNull());
    }

    // Read-only fields get read-only editors and ignore writes; required fields are marked.
    void metadata()
    {
        QLineEdit id, name, notes;
        QCheckBox live;
        FieldBinder binder(m_ds.get());
        binder.bind(&id, u"ID"_s);
        binder.bind(&name, u"Name"_s);
        binder.bind(&live, u"Live"_s);
        binder.bind(&notes, u"Notes"_s);
        // Nothing in this test class makes ID read-only, so the flag comes from the dataset's own
        // metadata.
        QVERIFY(id.isReadOnly());
        QVERIFY(!name.isReadOnly());
        QVERIFY(name.property("zrvRequired").toBool());
        QVERIFY(!notes.property("zrvRequired").toBool());
        // The flag changes after binding, and load() applies it to the editor. A check box has no
        // read-only mode, so it is disabled instead.
        m_ds->field(u"Live"_s)->setReadOnly(true);
        binder.load();
        QVERIFY(!live.isEnabled());
        // The write must be dropped before it starts an edit, so both the state and the value are
        // checked.
        binder.write(u"ID"_s, 77);
        QCOMPARE(m_ds->state(), DatasetState::Browse);
        QCOMPARE(m_ds->value(u"ID"_s).toInt(), 1);
    }

    // Switching the dataset rebinds every editor; without records the editors are empty
    // and read-only, and nothing is written.
    void switchingDatasets()
    {
        QLineEdit name;
        FieldBinder binder(m_ds.get());
        binder.bind(&name, u"Name"_s);
        Dataset empty(u"E"_s);
        empty.setConnection(m_conn.get());
        empty.setSql(u"SELECT * FROM T WHERE ID < 0"_s);
        empty.setUpdateTable(u"T"_s);
        empty.open();
        binder.setDataset(&empty);
        QCOMPARE(name.text(), QString());
        QVERIFY(name.isReadOnly());
        binder.write(u"Name"_s, u"x"_s);
        QCOMPARE(empty.state(), DatasetState::Browse);
        // The local dataset is destroyed before the binder, so switching back also leaves the
        // binder pointing at one that outlives it.
        binder.setDataset(m_ds.get());
        QCOMPARE(name.text(), u"One"_s);
        QVERIFY(!name.isReadOnly());
    }
};

QTEST_MAIN(TestFieldBinder)
#include "tst_fieldbinder.moc"
