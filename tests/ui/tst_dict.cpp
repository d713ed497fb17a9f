// The lookup-list editor and the editor repository: blank lines dropped, the list stored at
// once, Reset only after a Yes, the country drop-down, link buttons and custom-field editors.

#include "core/uDefaults.h"
#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "database/ui/dmImagesRepository.h"
#include "database/ui/frmEditSimpleDictionary.h"
#include "platform/registry/Registry.h"
#include "platform/ui/forms/Editors.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {
const QString kKey = u"Software\\ZorvaneTest\\Dict"_s;
}

// The tests share program-wide state, namely the settings and the option values, so init() sets it
// up again before each test and each data row. A slot whose name ends in _data supplies the rows
// for the slot of the same name. Dialogs never run for real: the tests call the form's slots
// directly or replace the function that shows the form.
class TestDict : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void okDropsBlankLines_data();
    void okDropsBlankLines();
    void okStoresTheListAtOnce();
    void resetAsksFirst_data();
    void resetAsksFirst();
    void resetThenCancelLeavesTheList();
    void countriesEmptyFirstThenByName();
    void linkButtonsEncodeTheirValue_data();
    void linkButtonsEncodeTheirValue();
    void emptyLinkOpensNothing();
    void customFieldEditorsByDataType();
    void genreEditRebuildsStyleTokens();

private:
    // Holds the registry file; assigning a new folder in init() deletes the previous one.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestDict::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The store is pointed at the new file before OpenSettings opens the key, so that the test's
    // settings go to the temporary folder.
    platform::RegistryStore::instance().setFilePath(m_dir->filePath(u"registry.json"_s));
    OpenSettings(kKey);
    ResetOptionsToDefaults();
    LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s);
}

void TestDict::okDropsBlankLines_data()
{
    // Typed lines are separated by \n, while every stored line ends in \r\n, the last one
    // included.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::newRow("blank lines among entries")
        << u"CD\n\nVinyl\n\nCassette"_s << u"CD\r\nVinyl\r\nCassette\r\n"_s;
    QTest::newRow("lines of spaces and tabs") << u"CD\n   \nVinyl\n\t\n"_s << u"CD\r\nVinyl\r\n"_s;
    QTest::newRow("duplicates and order kept")
        << u"Vinyl\nCD\nVinyl"_s << u"Vinyl\r\nCD\r\nVinyl\r\n"_s;
    // Only lines that are blank throughout go; the entry itself is not trimmed.
    QTest::newRow("inner spaces kept") << u"  SACD \n"_s << u"  SACD \r\n"_s;
    // No entry at all gives an empty text, not a single line break.
    QTest::newRow("only blanks") << u"\n \n"_s << QString();
}

void TestDict::okDropsBlankLines()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TEditSimpleDictionaryForm form;
    form.SetValues(Dicts.MediaTypes);
    form.Memo->setPlainText(typed);
    // The button's slot is called directly on a form that was never shown; result() holds its
    // answer all the same.
    form.btnOKClick();
    QCOMPARE(form.result(), mrOk);
    QCOMPARE(form.ValuesText(), stored);
}

void TestDict::okStoresTheListAtOnce()
{
    TDataModuleImages images;
    QWidget *editor = images.repMediaTypes->CreateEditor(nullptr);
    auto *combo = qobject_cast<ComboButtonEdit *>(editor);
    QVERIFY(combo);
    // Replaces the modal dialog: it types six lines, three of them blank, presses OK and returns
    // at once. It has to be in place before the click below.
    images.ShowDictionaryForm = [](TEditSimpleDictionaryForm &form) {
        form.Memo->setPlainText(u"CD\n\n\nVinyl\n  \nShellac"_s);
        form.btnOKClick();
        return form.result();
    };
    // The ellipsis button runs the list's action, which opens the editor.
    QVERIFY(combo->ellipsisButton()->isVisibleTo(combo));
    combo->ellipsisButton()->click();

    QCOMPARE(Dicts.MediaTypes.Values, u"CD\r\nVinyl\r\nShellac\r\n"_s);
    QCOMPARE(images.repMediaTypes->Items(), (QStringList{u"CD"_s, u"Vinyl"_s, u"Shellac"_s}));
    // An editor made before the edit shows the new list.
    QCOMPARE(combo->comboBox()->count(), 3);
    QCOMPARE(combo->comboBox()->itemText(2), u"Shellac"_s);
    // Saved with every option, without waiting for the program's end.
    QCOMPARE(Settings->GetStringValue(u"Dict.MediaTypes"_s, QString()),
             u"CD\r\nVinyl\r\nShellac\r\n"_s);
    delete editor;
}

void TestDict::resetAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("reset");
    QTest::newRow("yes") << mrYes << true;
    QTest::newRow("no") << mrNo << false;
    // Closing the question without an answer must count as No.
    QTest::newRow("closed") << mrCancel << false;
}

void TestDict::resetAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, reset);
    TEditSimpleDictionaryForm form;
    form.FormCreate();
    // The first text is the current list, the second the default that a reset brings back.
    TDict dict{u"Mine\r\n"_s, u"CD\r\nVinyl\r\n"_s};
    form.SetValues(dict);
    QStringList asked;
    // Records each question, so the comparison below also proves that it is asked exactly once.
    form.Confirm = [&](const QString &question) {
        asked.append(question);
        return answer;
    };
    form.btnResetToDefaultClick();
    QCOMPARE(asked, QStringList{GetLangString(u"cSEditDictDlgResetToDefaultsConf"_s)});
    // The memo's text has \n between lines and none at the end: the stored "Mine\r\n" reads
    // "Mine".
    QCOMPARE(form.Memo->toPlainText(), reset ? u"CD\nVinyl"_s : u"Mine"_s);
}

void TestDict::resetThenCancelLeavesTheList()
{
    TDataModuleImages images;
    const QString before = Dicts.Genres.Values;
    testsupport::setOption(u"Dict.Genres"_s, u"Jazz\r\n"_s);
    images.ShowDictionaryForm = [](TEditSimpleDictionaryForm &form) {
        form.Confirm = [](const QString &) { return mrYes; };
        form.btnResetToDefaultClick();
        // The reset has changed only the form's text; cancelling must drop it.
        return int(mrCancel);
    };
    QVERIFY(!images.LauchDictionaryEditForm(Dicts.Genres, u"Genres"_s, images.repGenres));
    QCOMPARE(Dicts.Genres.Values, u"Jazz\r\n"_s);
    // The fallback comes back only when nothing is stored under the name.
    QCOMPARE(Settings->GetStringValue(u"Dict.Genres"_s, u"<none>"_s), u"<none>"_s);
    testsupport::setOption(u"Dict.Genres"_s, before);
}

void TestDict::countriesEmptyFirstThenByName()
{
    TDataModuleImages images;
    std::unique_ptr<QWidget> editor(images.repCountries->CreateEditor(nullptr));
    auto *combo = qobject_cast<QComboBox *>(editor.get());
    QVERIFY(combo);
    // The empty entry and 250 countries.
    QCOMPARE(combo->count(), 251);
    QCOMPARE(combo->itemText(0), GetLangString(u"cSEmpty"_s));
    QVERIFY(combo->itemData(0).isNull());
    // Starts at 2 so that the first pair compared is 1 and 2; the empty entry at 0 stands outside
    // the order.
    for (int i = 2; i < combo->count(); ++i)
        QVERIFY2(combo->itemText(i - 1).compare(combo->itemText(i), Qt::CaseInsensitive) <= 0,
                 qPrintable(combo->itemText(i)));
    TEditRepositoryImageComboItem::SetEditorValue(combo, u"DE"_s);
    QCOMPARE(combo->currentText(), u"Germany"_s);
    QCOMPARE(TEditRepositoryImageComboItem::EditorValue(combo), QVariant(u"DE"_s));
    // An unknown code falls back to the empty entry instead of keeping Germany.
    TEditRepositoryImageComboItem::SetEditorValue(combo, u"XX"_s);
    QCOMPARE(combo->currentIndex(), 0);
    // The flags come from the Debian flag package.
    QVERIFY2(!CountryFlag(u"DE"_s).isNull(), "famfamfam-flag-png is not installed");
    QVERIFY(!CountryFlag(u"S"_s).isNull());
}

void TestDict::linkButtonsEncodeTheirValue_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("url");
    QTest::newRow("asin") << u"ASIN"_s << u"B000002ADT"_s
                          << u"https://www.amazon.com/dp/B000002ADT"_s;
    // Spaces around the value are cut off, while one inside it becomes %20, as the last row shows.
    QTest::newRow("discogs") << u"Discogs"_s << u" 249504 "_s
                             << u"https://www.discogs.com/release/249504"_s;
    QTest::newRow("musicbrainz")
        << u"MusicBrainz"_s << u"b84ee12a-09ef-421b-82de-0441a926375b"_s
        << u"https://musicbrainz.org/release/b84ee12a-09ef-421b-82de-0441a926375b"_s;
    // An id cannot leave its path segment.
    QTest::newRow("slash and query") << u"Discogs"_s << u"1/../x?y#z"_s
                                     << u"https://www.discogs.com/release/1%2F..%2Fx%3Fy%23z"_s;
    QTest::newRow("space") << u"ASIN"_s << u"a b"_s << u"https://www.amazon.com/dp/a%20b"_s;
}

void TestDict::linkButtonsEncodeTheirValue()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, url);
    QCOMPARE(ServicePageUrl(kind, value), url);
}

void TestDict::emptyLinkOpensNothing()
{
    TDataModuleImages images;
    QStringList opened;
    // Collects the addresses instead of starting a browser.
    images.OpenInShell = [&opened](const QString &target) { opened.append(target); };
    std::unique_ptr<QWidget> w(images.repDiscogs->CreateEditor(nullptr));
    auto *edit = qobject_cast<ButtonEdit *>(w.get());
    QVERIFY(edit);
    edit->button(0)->click();
    QVERIFY(opened.isEmpty());
    // The same button opens one page once there is a value, which shows that the first click was
    // ignored for its empty text and not for a dead button.
    edit->setText(u"12345"_s);
    edit->button(0)->click();
    QCOMPARE(opened, QStringList{u"https://www.discogs.com/release/12345"_s});
}

void TestDict::customFieldEditorsByDataType()
{
    TDataModuleImages images;
    // Compares pointers: the very item is expected, not just one with a similar editor.
    QCOMPARE(images.GetCustomFieldRepositoryItem(cfdtText), images.repCustomTextEdit);
    QCOMPARE(images.GetCustomFieldRepositoryItem(cfdtInteger), images.repCustomNumberEdit);
    QCOMPARE(images.GetCustomFieldRepositoryItem(cfdtFloat), images.repCustomFloatEdit);
    QCOMPARE(images.GetCustomFieldRepositoryItem(cfdtCurrency), images.edUsersCurrency);
    QCOMPARE(images.GetCustomFieldRepositoryItem(cfdtBoolean), images.cbNotNull);
    // Numbers that are no data type give a null pointer, not some default item.
    QCOMPARE(images.GetCustomFieldRepositoryItem(5), nullptr);
    QCOMPARE(images.GetCustomFieldRepositoryItem(-1), nullptr);

    std::unique_ptr<QWidget> text(images.repCustomTextEdit->CreateEditor(nullptr));
    QVERIFY(qobject_cast<QLineEdit *>(text.get()));
    std::unique_ptr<QWidget> number(images.repCustomNumberEdit->CreateEditor(nullptr));
    QVERIFY(qobject_cast<QSpinBox *>(number.get()));
    std::unique_ptr<QWidget> real(images.repCustomFloatEdit->CreateEditor(nullptr));
    QCOMPARE(qobject_cast<QDoubleSpinBox *>(real.get())->singleStep(), 0.1);
    std::unique_ptr<QWidget> check(images.cbNotNull->CreateEditor(nullptr));
    QVERIFY(!qobject_cast<QCheckBox *>(check.get())->isChecked());
    std::unique_ptr<QWidget> rating(images.repRatingControl->CreateEditor(nullptr));
    auto *stars = qobject_cast<RatingEdit *>(rating.get());
    QVERIFY(stars);
    stars->setValue(3.3);
    // Ratings go in half steps: 3.3 comes back as the nearest half, 3.5.
    QCOMPARE(stars->value(), 3.5);
    std::unique_ptr<QWidget> date(images.repDateTimeEdit->CreateEditor(nullptr));
    auto *dt = qobject_cast<DateTimeEditor *>(date.get());
    QVERIFY(dt->value().isNull());
    dt->nowButton()->click();
    // The clock is read again after the click, so two minutes are allowed between the times.
    QVERIFY(qAbs(dt->value().toDateTime().secsTo(QDateTime::currentDateTime())) < 120);
    dt->clearButton()->click();
    QVERIFY(dt->value().isNull());
}

void TestDict::genreEditRebuildsStyleTokens()
{
    TDataModuleImages images;
    std::unique_ptr<QWidget> w(images.repStyles->CreateEditor(nullptr));
    auto *tokens = qobject_cast<TokenEdit *>(w.get());
    QVERIFY(tokens);
    QCOMPARE(tokens->offeredTokens(), images.repGenres->Items());
    images.ShowDictionaryForm = [](TEditSimpleDictionaryForm &form) {
        form.Memo->setPlainText(u"Bebop\nHard Bop"_s);
        form.btnOKClick();
        return form.result();
    };
    // Runs the replaced dialog within the call, so the result can be checked on the next line; the
    // editor existed before the edit and must pick up the new list.
    images.actEditGenres->trigger();
    QCOMPARE(tokens->offeredTokens(), (QStringList{u"Bebop"_s, u"Hard Bop"_s}));
    // The commas split this into " Bebop", " ", "Hard Bop " and ""; after trimming, the two empty
    // parts are dropped and two tokens remain.
    tokens->setText(u" Bebop, ,Hard Bop ,"_s);
    QCOMPARE(tokens->tokens(), (QStringList{u"Bebop"_s, u"Hard Bop"_s}));
}

// The class with Q_OBJECT stands in a source file, so its moc file is included below; without it
// the program would not link.
QTEST_MAIN(TestDict)
#include "tst_dict.moc"
