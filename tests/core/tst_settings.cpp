/*
 * Checks how typed settings values are stored in a file-backed registry store and read back,
 * through TKWRegistrySettings and through the free Registry functions. Before each test function
 * and each data row QTest calls init, which points the RegistryStore singleton at a new temporary
 * file, so a case can't lean on values left by an earlier one. Several cases go around the code
 * under test on one side, storing raw values with put or inspecting them with readValue, so that a
 * writer and a reader sharing one mistake don't hide it.
 */
#include "core/uKWSettings.h"
#include "core/uKWTypes.h"
#include "core/uRegistry.h"

#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

namespace {
const QString kKey = u"Software\\Maker\\Product"_s;

// A failed QVERIFY returns from this helper alone; the failure is recorded, but the calling test
// runs on.
void put(const QString &name, const RegistryValue &value)
{
    QVERIFY(RegistryStore::instance().writeValue(HKEY_CURRENT_USER, kKey, name, value));
}
} // namespace

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void gettersGiveDefaultOnlyWhenMissing();
    void wrongRegistryTypeGivesDefault_data();
    void wrongRegistryTypeGivesDefault();
    void writtenForms_data();
    void writtenForms();
    void readAsText_data();
    void readAsText();
    void readValueStartingValues();
    void dateTimeAndCurrencyRoundTrip();
    void writeCreatesKeyAndDeleteReports();
    void settingsObjectIgnoresDefaultOnWrite();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    RegistryStore::instance().setFilePath(m_dir->filePath(u"registry.json"_s));
}

// The second argument is the default in getters and setters alike; the third is what a setter
// stores. The stored zero, empty text and false each differ from the default passed on reading, so
// a getter that took them for missing would fail.
void TestSettings::gettersGiveDefaultOnlyWhenMissing()
{
    TKWRegistrySettings settings(HKEY_CURRENT_USER, kKey);
    QCOMPARE(settings.GetIntValue(u"Missing"_s, 17), 17);
    QCOMPARE(settings.GetStringValue(u"Missing"_s, u"def"_s), u"def"_s);
    QCOMPARE(settings.GetBoolValue(u"Missing"_s, true), true);
    QCOMPARE(settings.GetFloatValue(u"Missing"_s, 2.5), 2.5);
    settings.SetIntValue(u"Zero"_s, 99, 0);
    settings.SetStringValue(u"Empty"_s, u"x"_s, QString());
    settings.SetBoolValue(u"False"_s, true, false);
    QCOMPARE(settings.GetIntValue(u"Zero"_s, 99), 0);
    QCOMPARE(settings.GetStringValue(u"Empty"_s, u"x"_s), QString());
    QCOMPARE(settings.GetBoolValue(u"False"_s, true), false);
    put(u"Seven"_s, RegistryValue::fromDWord(7));
    QCOMPARE(settings.GetBoolValue(u"Seven"_s, false), true);
    // The 32 bits are read as signed, so 0xFFFFFFFF gives -1 and not 4294967295.
    put(u"Minus"_s, RegistryValue::fromDWord(0xFFFFFFFFu));
    QCOMPARE(settings.GetIntValue(u"Minus"_s, 0), -1);
}

// Values of types the numeric readers don't accept: 42 as text isn't parsed, and a QWORD of 5
// isn't narrowed though it would fit.
void TestSettings::wrongRegistryTypeGivesDefault_data()
{
    QTest::addColumn<RegistryValue>("stored");
    QTest::newRow("text abc") << RegistryValue::fromString(u"abc"_s);
    QTest::newRow("text 42") << RegistryValue::fromString(u"42"_s);
    // As long as a DWORD, but the integer and boolean readers go by type. A float or date-time
    // takes eight bytes, so those readers fall back as well.
    QTest::newRow("binary of 4 bytes") << RegistryValue::fromBinary(QByteArray(4, '\1'));
    QTest::newRow("multi-string") << RegistryValue::fromMultiString({u"1"_s});
    QTest::newRow("qword") << RegistryValue::fromQWord(5);
}

void TestSettings::wrongRegistryTypeGivesDefault()
{
    QFETCH(RegistryValue, stored);
    put(u"Opt"_s, stored);
    TKWRegistrySettings settings(HKEY_CURRENT_USER, kKey);
    QCOMPARE(settings.GetIntValue(u"Opt"_s, 250), 250);
    QCOMPARE(settings.GetBoolValue(u"Opt"_s, true), true);
    QCOMPARE(settings.GetFloatValue(u"Opt"_s, 1.5), 1.5);
    QCOMPARE(RegistryReadDateTime(HKEY_CURRENT_USER, kKey, u"Opt"_s, QDateTime()), QDateTime());
}

void TestSettings::writtenForms_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<RegistryValue>("stored");
    QTest::newRow("text") << int(rvkText) << QVariant(u"x\r\ny"_s)
                          << RegistryValue::fromString(u"x\r\ny"_s);
    // Stored as 32-bit two's complement: -2 becomes 0xFFFFFFFE.
    QTest::newRow("integer") << int(rvkInteger) << QVariant(-2)
                             << RegistryValue::fromDWord(0xFFFFFFFEu);
    QTest::newRow("boolean") << int(rvkBoolean) << QVariant(true) << RegistryValue::fromDWord(1);
    // A float is its eight IEEE 754 bytes, lowest first: 1.5 is 0x3FF8000000000000, so f8 3f comes
    // last.
    QTest::newRow("float 1.5") << int(rvkFloat) << QVariant(1.5)
                               << RegistryValue::fromBinary(
                                      QByteArray::fromHex("000000000000f83f"));
    // Currency is a 64-bit integer of ten-thousandths: 1.25 * 10000 = 12500 = 0x30D4, low byte
    // first.
    QTest::newRow("currency 1.25")
        << int(rvkCurrency) << QVariant(1.25)
        << RegistryValue::fromBinary(QByteArray::fromHex("d430000000000000"));
    // Date-times are days since midnight of 1899-12-30, kept as a double. Noon on the 31st is 1.5,
    // hence the same bytes as the float row.
    QTest::newRow("date-time day 1 noon")
        << int(rvkDateTime) << QVariant(QDateTime(QDate(1899, 12, 31), QTime(12, 0)))
        << RegistryValue::fromBinary(QByteArray::fromHex("000000000000f83f"));
    QTest::newRow("date from QDate")
        << int(rvkDate) << QVariant(QDate(1900, 1, 1))
        << RegistryValue::fromBinary(QByteArray::fromHex("0000000000000040"));
    // A time alone is a fraction of a day: 6 / 24 = 0.25.
    QTest::newRow("time 06:00") << int(rvkTime) << QVariant(QTime(6, 0))
                                << RegistryValue::fromBinary(
                                       QByteArray::fromHex("000000000000d03f"));
}

void TestSettings::writtenForms()
{
    QFETCH(int, kind);
    QFETCH(QVariant, value);
    QFETCH(RegistryValue, stored);
    RegistryWriteValue(HKEY_CURRENT_USER, kKey, u"V"_s, kind, value);
    const auto back = RegistryStore::instance().readValue(HKEY_CURRENT_USER, kKey, u"V"_s);
    QVERIFY(back.has_value());
    QCOMPARE(back->type, stored.type);
    QCOMPARE(back->bytes.toHex(), stored.bytes.toHex());
    QVERIFY(*back == stored);
    // And the routine of the same kind reads back what was written.
    const QVariant read = RegistryReadValue(HKEY_CURRENT_USER, kKey, u"V"_s, kind);
    // Converting both sides first leaves open which date or time type the returned variant holds.
    if (kind == rvkDateTime)
        QCOMPARE(read.toDateTime(), value.toDateTime());
    else if (kind == rvkDate)
        QCOMPARE(read.toDate(), value.toDate());
    else if (kind == rvkTime)
        QCOMPARE(read.toTime(), value.toTime());
    else
        QCOMPARE(read, value);
}

void TestSettings::readAsText_data()
{
    QTest::addColumn<RegistryValue>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("dword 42") << RegistryValue::fromDWord(42) << u"42"_s;
    // Bytes decode as Windows-1252, where 0x80 is the euro sign; Latin-1 would give a control
    // character.
    QTest::newRow("binary as ansi")
        << RegistryValue::fromBinary("Caf\xe9 \x80") << u"Caf\u00e9 \u20ac"_s;
    QTest::newRow("expand not expanded")
        << RegistryValue::fromExpandString(u"%HOME%"_s) << u"%HOME%"_s;
    // A multi-string reads as empty text. The value exists, so the string readers return that and
    // not the default def.
    QTest::newRow("multi-string") << RegistryValue::fromMultiString({u"a"_s}) << QString();
}

void TestSettings::readAsText()
{
    QFETCH(RegistryValue, stored);
    QFETCH(QString, text);
    put(u"T"_s, stored);
    QCOMPARE(RegistryReadValueAsText(RegistryKey(HKEY_CURRENT_USER, kKey), u"T"_s), text);
    QCOMPARE(RegistryReadString(HKEY_CURRENT_USER, kKey, u"T"_s, u"def"_s), text);
    TKWRegistrySettings settings(HKEY_CURRENT_USER, kKey);
    QCOMPARE(settings.GetStringValue(u"T"_s, u"def"_s), text);
}

// With the key missing, the result is the zero of the requested kind: empty text, false, 0 or 0.0.
void TestSettings::readValueStartingValues()
{
    QCOMPARE(RegistryReadValue(HKEY_CURRENT_USER, u"No\\Key"_s, u"x"_s, rvkText),
             QVariant(QString()));
    QCOMPARE(RegistryReadValue(HKEY_CURRENT_USER, u"No\\Key"_s, u"x"_s, rvkBoolean),
             QVariant(false));
    QCOMPARE(RegistryReadValue(HKEY_CURRENT_USER, u"No\\Key"_s, u"x"_s, rvkInteger).toInt(), 0);
    QCOMPARE(RegistryReadValue(HKEY_CURRENT_USER, u"No\\Key"_s, u"x"_s, rvkFloat).toDouble(), 0.0);
    QVERIFY(!RegistryValueExists(HKEY_CURRENT_USER, u"No\\Key"_s, u"x"_s));
    // Reading must not create the key; even its parent stays absent.
    QVERIFY(!RegistryStore::instance().keyExists(HKEY_CURRENT_USER, u"No"_s));
}

void TestSettings::dateTimeAndCurrencyRoundTrip()
{
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9, 500));
    RegistryWriteDateTime(HKEY_CURRENT_USER, kKey, u"When"_s, when);
    QCOMPARE(RegistryReadDateTime(HKEY_CURRENT_USER, kKey, u"When"_s, QDateTime()), when);
    // Before day zero the fraction counts forward from that day's midnight.
    const QDateTime early(QDate(1899, 12, 29), QTime(6, 0));
    // The whole part, -1, picks the 29th, and the size of the fraction, 0.25, is 06:00 on that
    // day. Plain arithmetic would give -0.75.
    QCOMPARE(DateTimeToDays(early), -1.25);
    QCOMPARE(DaysToDateTime(-1.25), early);
    // Four decimals are the most the scaled integer holds: -12.3456 is stored as -123456.
    RegistryWriteValue(HKEY_CURRENT_USER, kKey, u"Price"_s, rvkCurrency, -12.3456);
    QCOMPARE(RegistryReadValue(HKEY_CURRENT_USER, kKey, u"Price"_s, rvkCurrency).toDouble(),
             -12.3456);
    RegistryWriteFloat(HKEY_CURRENT_USER, kKey, u"F"_s, 0.1);
    QCOMPARE(RegistryReadFloat(HKEY_CURRENT_USER, kKey, u"F"_s, 9), 0.1);
}

void TestSettings::writeCreatesKeyAndDeleteReports()
{
    const QString deep = kKey + u"\\Layout\\VG"_s;
    // Writing creates the missing keys along the path, which is why kKey itself can be deleted
    // below.
    RegistryWriteString(HKEY_CURRENT_USER, deep, u"Grid"_s, u"layout"_s);
    QVERIFY(RegistryValueExists(HKEY_CURRENT_USER, deep, u"Grid"_s));
    QVERIFY(RegistryDeleteValue(HKEY_CURRENT_USER, deep, u"Grid"_s));
    QVERIFY(!RegistryDeleteValue(HKEY_CURRENT_USER, deep, u"Grid"_s));
    RegistryWriteInteger(HKEY_CURRENT_USER, deep, u"X"_s, 1);
    // Deleting a key takes its sub-keys and their values along; X lies two levels down.
    QVERIFY(RegistryDeleteKey(HKEY_CURRENT_USER, kKey));
    QVERIFY(!RegistryValueExists(HKEY_CURRENT_USER, deep, u"X"_s));
    QVERIFY(!RegistryDeleteKey(HKEY_CURRENT_USER, kKey));
}

void TestSettings::settingsObjectIgnoresDefaultOnWrite()
{
    TKWRegistrySettings a(HKEY_CURRENT_USER, kKey);
    a.SetIntValue(u"N"_s, 1, 5);
    const auto first = RegistryStore::instance().readValue(HKEY_CURRENT_USER, kKey, u"N"_s);
    // Only the default differs from the first call, so equal stored values show that it isn't
    // written.
    a.SetIntValue(u"N"_s, -77, 5);
    const auto second = RegistryStore::instance().readValue(HKEY_CURRENT_USER, kKey, u"N"_s);
    QVERIFY(first && second && *first == *second);
    QCOMPARE(second->type, REG_DWORD);
    a.SetFloatValue(u"Fl"_s, 0, 2.25);
    QCOMPARE(RegistryStore::instance().readValue(HKEY_CURRENT_USER, kKey, u"Fl"_s)->type,
             REG_BINARY);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
