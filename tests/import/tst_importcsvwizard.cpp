// The CSV pages of the import wizard walked offscreen: delimiter detection and preview,
// column mapping, the search choice, and the options handed to the CSV importer.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "database/dmMain.h"
#include "import/uImport_CSV.h"
#include "import/ui/frmImport.h"
#include "online/uInfoGrabber.h"

#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// What the wizard handed to the importer, seen from inside its run.
struct Handed {
    // The start values differ from what the wizard should hand over. A code page of -1, for
    // example, cannot be confused with 0, the automatic choice.
    QChar delimiter, quote;
    bool headers = false;
    int codePage = -1;
    QList<QPair<QString, int>> map;
    const TInfoGrabberServiceAction *action = nullptr;
    bool ran = false;
};
// Global because the wizard creates the importer itself through a factory and the test never holds
// the object.
Handed g_handed;

// Takes the place of the real importer and overrides only the import step, so the wizard sets its
// options as usual but nothing is read or looked up.
class RecordingCSV : public TZRVImporter_CSV
{
protected:
    void Import() override
    {
        g_handed.ran = true;
        g_handed.delimiter = Delimiter;
        g_handed.quote = Quote;
        g_handed.headers = HasHeaders;
        g_handed.codePage = CodePage;
        // Copies the pairs, since the importer has only a pointer to a map it does not own. A
        // missing map is recorded as an empty one.
        g_handed.map =
            MapFields ? QList<QPair<QString, int>>(*MapFields) : QList<QPair<QString, int>>();
        g_handed.action = Action;
        // Reports an end with nothing imported, so that the wizard can go on to its finish page.
        DoOnImportDone(0, 0);
    }
};

QStringList headerTexts(const QTreeWidget *tree)
{
    QStringList texts;
    for (int c = 0; c < tree->columnCount(); ++c)
        texts << tree->headerItem()->text(c);
    return texts;
}

// The footer is a tree of its own whose single row shows the chosen field under each column.
// Without that row the list is empty, which a comparison then reports.
QStringList footerTexts(const TZRVImportForm &w)
{
    const auto *footer = w.findChild<QTreeWidget *>(u"TL_CSV2Footer"_s);
    QStringList texts;
    if (const QTreeWidgetItem *row = footer->topLevelItem(0))
        for (int c = 0; c < footer->columnCount(); ++c)
            texts << row->text(c);
    return texts;
}

// A click on a disabled button does nothing, so the tests check the current page afterwards.
void clickNext(TZRVImportForm &w)
{
    w.button(QWizard::NextButton)->click();
}

} // namespace

class TestImportCSVWizard : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests, as is the data module. It is declared first and thus destroyed last.
    QTemporaryDir dir;
    std::unique_ptr<TDataModuleMain> dm;

    // Works on a copy of the list and swaps only the factory of the CSV entry. The order stays the
    // same, which is why the tests can look up the row to select in the plain ImporterClasses()
    // list.
    QList<TZRVImporterClass> classes() const
    {
        QList<TZRVImporterClass> list = ImporterClasses();
        const int csv = IndexOfImporterClass(list, u"TZRVImporter_CSV"_s);
        list[csv].Create = [] { return std::make_unique<RecordingCSV>(); };
        return list;
    }

private slots:
    void initTestCase()
    {
        LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
        testsupport::resetOptions(QStringLiteral("DefaultValues."));
        const QString db = dir.filePath(u"c.db"_s);
        dm = std::make_unique<TDataModuleMain>();
        dm->CreateNewDB(db, TDataModuleMain::GetNewDatabaseSQL());
        dm->ConnectToDB(db);
        InfoGrabber().ParseFile(qEnvironmentVariable("ZRV_SOURCE_DIR") +
                                u"/src/resources/InfoGrabber/infograbber.xml"_s);
        // The tests use this result without a null check, so a catalogue without such services has
        // to stop the whole run here.
        QVERIFY(InfoGrabber().GetSearchByType(stArtistAndRelease));
    }
    void cleanupTestCase() { dm.reset(); }

    void walkPastedTextToTheImportJob();
    void fileWithHeadersOffAndBoundedPreview();
    void previewOfTextAndCellsAcrossLines_data();
    void previewOfTextAndCellsAcrossLines();
};

// Walks every page forward with one step back in between, then compares what arrived at the
// importer with what was chosen on the pages.
void TestImportCSVWizard::walkPastedTextToTheImportJob()
{
    TZRVImportForm w(nullptr, dm.get(), classes());
    w.show();
    w.lbImportType->setCurrentRow(IndexOfImporterClass(ImporterClasses(), u"TZRVImporter_CSV"_s));
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pSelectSourceId));
    w.cbCopyPasteData->setChecked(true);
    // Ten semicolons, with the one inside quotes included, against a single comma and no tab. The
    // last line has no semicolon at all but still makes a row of the preview, the third.
    w.memoSource->setPlainText(u"Artist;Title;Barcode;Place\nA1;\"B;1\";111;x\n"
                               "A2;B2;222;y\n, just one comma\n"_s);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSVId));

    auto *delimiter = w.findChild<QComboBox *>(u"cbDelimiter"_s);
    auto *preview = w.findChild<QTreeWidget *>(u"TL_CSV"_s);
    auto *mapping = w.findChild<QTreeWidget *>(u"TL_CSV2"_s);
    auto *fieldMap = w.findChild<QComboBox *>(u"cbCSVFieldMap"_s);
    QVERIFY(delimiter && preview && mapping && fieldMap);
    // More semicolons than commas and tabs.
    QCOMPARE(delimiter->currentIndex(), 1);
    QCOMPARE(headerTexts(preview),
             (QStringList{u"Artist"_s, u"Title"_s, u"Barcode"_s, u"Place"_s}));
    QCOMPARE(preview->topLevelItemCount(), 3);
    QCOMPARE(preview->topLevelItem(0)->text(1), u"B;1"_s);

    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSV2Id));
    const int artist = fieldMap->findData(u"Artist"_s);
    const int title = fieldMap->findData(u"ReleaseName"_s);
    // Rules out -1, which findData returns for an unknown field, as well as the entry at the top
    // of the list.
    QVERIFY(artist > 0 && title > 0);
    fieldMap->setCurrentIndex(artist); // the first column is highlighted at the start
    // A choice in the field list applies to the highlighted column. The button moves the highlight
    // on, so the next choice maps the second column and leaves the first alone.
    w.findChild<QPushButton *>(u"btnNextField"_s)->click();
    fieldMap->setCurrentIndex(title);
    const QString skip = GetLangString(u"cSImportSkip"_s);
    QCOMPARE(footerTexts(w),
             (QStringList{fieldMap->itemText(artist), fieldMap->itemText(title), skip, skip}));
    // Going back shows the column's own mapping.
    w.findChild<QPushButton *>(u"btnPrevField"_s)->click();
    QCOMPARE(fieldMap->currentIndex(), artist);

    // A new delimiter rebuilds the preview and drops every mapping.
    delimiter->setCurrentIndex(0);
    // The header line does not split at this delimiter, so a single column is left, and it is
    // unmapped.
    QCOMPARE(footerTexts(w), QStringList{skip});
    // A typed delimiter is used as it is.
    delimiter->setEditText(u"|"_s);
    QCOMPARE(headerTexts(mapping), QStringList{u"Artist;Title;Barcode;Place"_s});
    // Back to the semicolon, which drops the mappings once more. They are chosen again because the
    // search page and the importer depend on them.
    delimiter->setCurrentIndex(1);
    fieldMap->setCurrentIndex(artist);
    w.findChild<QPushButton *>(u"btnNextField"_s)->click();
    fieldMap->setCurrentIndex(title);

    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSV3Id));
    auto *byArtist = w.findChild<QRadioButton *>(u"rbCSVSearchByArtistRelease"_s);
    auto *byBarcode = w.findChild<QRadioButton *>(u"rbCSVSearchByBarcode"_s);
    auto *services = w.findChild<QComboBox *>(u"cbCSVSearchArtistRelease"_s);
    QVERIFY(byArtist->isEnabled() && byArtist->isChecked());
    // The text does have a barcode column, but it was not mapped, and only mapped fields open up a
    // search.
    QVERIFY(!byBarcode->isEnabled());
    QVERIFY(services->isEnabled());
    QCOMPARE(services->count(), InfoGrabber().GetSearchByType(stArtistAndRelease)->Count());
    QCOMPARE(services->currentText(),
             InfoGrabber().GetSearchByType(stArtistAndRelease)->GetItem(0)->Name);
    QVERIFY(w.currentPage()->isComplete());

    // Clears what an earlier run may have recorded, so that ran can only become true through this
    // click.
    g_handed = Handed{};
    clickNext(w);
    // The import may start after click() has returned, so the event loop has to run while the test
    // waits.
    QTRY_VERIFY(g_handed.ran);
    QCOMPARE(g_handed.delimiter, QChar(u';'));
    QCOMPARE(g_handed.quote, QChar(u'"'));
    QVERIFY(g_handed.headers);
    QCOMPARE(g_handed.codePage, 0);
    // Skipped columns are left out: four columns, but only two pairs.
    QCOMPARE(g_handed.map, (QList<QPair<QString, int>>{{u"Artist"_s, 0}, {u"ReleaseName"_s, 1}}));
    // Compares addresses. The wizard must hand over the entry of the shared catalogue itself, here
    // the first one, which was preselected.
    QCOMPARE(g_handed.action, InfoGrabber().GetSearchByType(stArtistAndRelease)->GetItem(0));
    QTRY_COMPARE(w.currentId(), int(TZRVImportForm::pFinishId));
}

// Covers a source file in place of pasted text, with a delimiter that has to be typed and with
// nothing mapped.
void TestImportCSVWizard::fileWithHeadersOffAndBoundedPreview()
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "a" + QByteArray::number(i) + "|b|c\r\n";
    const QString file = dir.filePath(u"long.csv"_s);
    QVERIFY(testsupport::writeFile(file, text));

    TZRVImportForm w(nullptr, dm.get(), classes());
    w.show();
    w.lbImportType->setCurrentRow(IndexOfImporterClass(ImporterClasses(), u"TZRVImporter_CSV"_s));
    clickNext(w);
    w.edtSelectSource->setText(file);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSVId));
    auto *delimiter = w.findChild<QComboBox *>(u"cbDelimiter"_s);
    auto *preview = w.findChild<QTreeWidget *>(u"TL_CSV"_s);
    // No comma, tab or semicolon: the choice stays.
    QCOMPARE(delimiter->currentIndex(), 0);
    delimiter->setEditText(u"|"_s);
    w.findChild<QCheckBox *>(u"cbHasHeaders"_s)->setChecked(false);
    // Without a header the columns get numbered names that start at 0, and the first line moves
    // into the rows.
    QCOMPARE(headerTexts(preview), (QStringList{u"Column #0"_s, u"Column #1"_s, u"Column #2"_s}));
    // The preview shows the start of a long file only.
    QCOMPARE(preview->topLevelItemCount(), 1000);
    QCOMPARE(preview->topLevelItem(0)->text(0), u"a0"_s);

    // Nothing mapped: no search is possible, and Next stays off on the search page.
    clickNext(w);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSV3Id));
    QVERIFY(!w.findChild<QRadioButton *>(u"rbCSVSearchByArtistRelease"_s)->isEnabled());
    QVERIFY(!w.currentPage()->isComplete());
}

void TestImportCSVWizard::previewOfTextAndCellsAcrossLines_data()
{
    // With the automatic code page the preview shows what the import will read.
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8 without a mark")
        << QByteArray("id;artist;where\r\n1;Mot\xC3\xB6rhead;\"Shelf 3\r\nleft\"\r\n2;B;x\r\n");
    // F6 followed by r is not valid UTF-8, so this row passes only if the text is then read as
    // Windows-1252.
    QTest::newRow("Windows-1252") << QByteArray(
        "id;artist;where\r\n1;Mot\xF6rhead;\"Shelf 3\r\nleft\"\r\n2;B;x\r\n");
    QTest::newRow("line feeds") << QByteArray("id;artist;where\n1;Mot\xC3\xB6rhead;\"Shelf 3\n"
                                              "left\"\n2;B;x\n");
}

void TestImportCSVWizard::previewOfTextAndCellsAcrossLines()
{
    QFETCH(QByteArray, bytes);
    const QString file = dir.filePath(u"preview.csv"_s);
    QVERIFY(testsupport::writeFile(file, bytes));
    TZRVImportForm w(nullptr, dm.get(), classes());
    w.show();
    w.lbImportType->setCurrentRow(IndexOfImporterClass(ImporterClasses(), u"TZRVImporter_CSV"_s));
    clickNext(w);
    w.edtSelectSource->setText(file);
    clickNext(w);
    QCOMPARE(w.currentId(), int(TZRVImportForm::pImportCSVId));
    // Delimiter and header choice are set by hand, so this test does not depend on detection or
    // defaults.
    w.findChild<QComboBox *>(u"cbDelimiter"_s)->setEditText(u";"_s);
    w.findChild<QCheckBox *>(u"cbHasHeaders"_s)->setChecked(true);
    const auto *preview = w.findChild<QTreeWidget *>(u"TL_CSV"_s);
    // Four lines in the file but two rows: one is the header, and the quoted cell spans two lines.
    QCOMPARE(preview->topLevelItemCount(), 2);
    QCOMPARE(preview->topLevelItem(0)->text(1), u"Mot\u00f6rhead"_s);
    // Only the two ends are compared, which leaves open how the preview shows the line break
    // between them.
    QVERIFY2(preview->topLevelItem(0)->text(2).startsWith(u"Shelf 3"_s) &&
                 preview->topLevelItem(0)->text(2).endsWith(u"left"_s),
             qPrintable(preview->topLevelItem(0)->text(2)));
    // The record behind the broken cell must start in its own first column again.
    QCOMPARE(preview->topLevelItem(1)->text(1), u"B"_s);
}

// The wizard is made of widgets, so this program needs a full application object.
QTEST_MAIN(TestImportCSVWizard)
#include "tst_importcsvwizard.moc"
