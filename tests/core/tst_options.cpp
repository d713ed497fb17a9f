/*
 * Checks how the program's options travel between global variables and a registry store kept in a
 * file. The globals, the open settings key and the store are shared by the whole process, so
 * init() gives each test a new store file and resets the options. A typical test sets options,
 * saves them, makes the store read its file again, resets the globals and loads, so that a value
 * can only have come from the file. Later tests make the same changes through options objects and
 * watch their signals. The proxy password gets separate tests because it is sealed with a key
 * file.
 */
#include "core/uArticles.h"
#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uOEM.h"
#include "core/uOptions.h"
#include "platform/registry/Registry.h"
#include "platform/secrets/Secrets.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryValue;

namespace {

// init() opens the settings here and stored() reads from here. Only optionsUnitStartAndEnd() works
// under a different key, the one built from the branding record.
const QString kKey = u"Software\\Test Maker\\Test Product"_s;

// Together with dw() this keeps the value's type explicit. The tests compare types as well as
// contents, so the text "1" and the number 1 are different results.
RegistryValue sz(const QString &text)
{
    return RegistryValue::fromString(text);
}
RegistryValue dw(quint32 n)
{
    return RegistryValue::fromDWord(n);
}

// Reads the store directly and so shows what was saved, whatever the option globals hold. The
// result is empty if the name was not written; callers that dereference it at once rely on a save
// before the call.
std::optional<RegistryValue> stored(const QString &name)
{
    return RegistryStore::instance().readValue(HKEY_CURRENT_USER, kKey, name);
}

} // namespace

// Qt Test runs initTestCase() once and init() before each test function and each of its data rows,
// so even two rows of one test share no stored values.
class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void emptyConfigWritesEveryDefault_data();
    void emptyConfigWritesEveryDefault();
    void emptyConfigWritesNothingElse();
    void savedValuesLoadBackUnchanged();
    void proxyPasswordNeverInClear();
    void plainProxyPasswordIsProtectedAtNextSave();
    void damagedProxyPasswordReadsEmpty_data();
    void damagedProxyPasswordReadsEmpty();
    void wrongTypeGivesOptionDefault();
    void recentListKeepsOnlyExistingFiles();
    void secondLoadAppendsOneEmptyEntry();
    void textBuildersAndPaths();
    void optionsUnitStartAndEnd();
    void tableDrivesLoadSaveAndReset();
    void optionsObjectAnnouncesChanges();
    void everyOptionsObjectAnnouncesEveryChange();
    void recentCataloguesKeepEightNewestFirst();
    void sealedPasswordThatCannotBeOpenedStaysStored();

private:
    QTemporaryDir m_keyDir; // one protection key for the whole run, like one user's
    // Replaced by init() for each test; the assignment deletes the previous folder along with its
    // files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestOptions::initTestCase()
{
    // With the secret service off, sealing depends on the key file alone. This is what lets
    // sealedPasswordThatCannotBeOpenedStaysStored() take the key away by changing a path.
    platform::secrets::setSecretServiceEnabled(false);
    platform::secrets::setMasterKeyFilePath(m_keyDir.filePath(u"secrets.key"_s));
}

// The order counts: the store must point to the new file before the settings are opened on it, and
// only then are the globals put back.
void TestOptions::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    RegistryStore::instance().setFilePath(m_dir->filePath(u"registry.json"_s));
    OpenSettings(kKey);
    ResetOptionsToDefaults();
    // Loading adds to this list instead of replacing it, as secondLoadAppendsOneEmptyEntry()
    // shows, so entries left by one test would turn up in the next.
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
}

// The custom fields appear here as samples only. That no value is missing or extra is settled by
// the count in emptyConfigWritesNothingElse().
void TestOptions::emptyConfigWritesEveryDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<RegistryValue>("value");
    const QList<std::pair<QString, RegistryValue>> rows = {
        {u"Language"_s, sz(u"English"_s)},
        {u"DBPath"_s, sz({})},
        {u"NonClientDrawing"_s, dw(1)},
        {u"ThemeIndex"_s, dw(4)},
        {u"ColorSchemeAccentIndex"_s, dw(0)},
        {u"LargeWidth"_s, dw(250)},
        {u"LargeHeight"_s, dw(250)},
        {u"ProxyHost"_s, sz({})},
        {u"ProxyPort"_s, dw(0)},
        {u"ProxyUsername"_s, sz({})},
        {u"ProxyPassword"_s, sz({})},
        {u"InetAccess"_s, dw(0)},
        {u"SearchByBarcode"_s, dw(3)},
        {u"SearchByCatalogNo"_s, dw(3)},
        {u"SearchByArtistRelease"_s, dw(1)},
        {u"SearchByCD"_s, dw(3)},
        {u"CurrencySymbol"_s, sz(u"$"_s)},
        {u"InfoPaneLocation"_s, dw(1)},
        {u"CurrentView"_s, dw(0)},
        {u"MainFormLeft"_s, dw(10)},
        {u"MainFormTop"_s, dw(10)},
        {u"MainFormWidth"_s, dw(1040)},
        {u"MainFormHeight"_s, dw(830)},
        {u"MainFormMaximized"_s, dw(1)},
        {u"ThumbSize"_s, dw(1)},
        {u"FrameWidth"_s, dw(450)},
        {u"FrameHeight"_s, dw(250)},
        {u"DefaultCD"_s, sz({})},
        {u"FrameClosed"_s, dw(0)},
        {u"DiscogsCountry"_s, sz({})},
        {u"DiscogsMediaType"_s, dw(0)},
        {u"DiscogsResultsPerPage"_s, dw(20)},
        {u"MusicBrainzCountry"_s, sz({})},
        {u"MusicBrainzMediaType"_s, dw(0)},
        {u"MusicBrainzResultsPerPage"_s, dw(20)},
        {u"RecentDBs"_s, sz({})},
        {u"Dict.Conditions"_s, sz(u"As New\r\nNearly as new\r\nExcellent\r\nVery Good\r\nGood\r\n"
                                  u"Fair\r\nBad\r\nVery bad\r\n"_s)},
        {u"Dict.MediaTypes"_s, sz(u"CD\r\nVinyl\r\nDualDisc\r\nCassette\r\nDigital\r\n"_s)},
        {u"Dict.Channels"_s, sz(u"Mono\r\nStereo\r\nMulti-channel\r\n"_s)},
        {u"Dict.Locations"_s, sz(u"Home\r\nOffice\r\n"_s)},
        {u"Dict.Statuses"_s, sz(u"In collection\r\nNot in collection\r\nWanted item\r\nFor sale\r\n"
                                u"Ordering\r\n"_s)},
        {u"Dict.Packaging"_s, sz(u"CD case\r\nSlim CD case\r\nSuper CD case\r\nDouble CD case\r\n"
                                 u"DVD case\r\nDigipak\r\nSleeve\r\n"_s)},
        {u"CustomFieldsEnabled"_s, dw(0)},
        {u"Releases.CustomField0.DisplayName"_s, sz(u"Releases.CustomField0"_s)},
        {u"Releases.CustomField0.DataType"_s, dw(0)},
        {u"Releases.CustomField0.Enabled"_s, dw(0)},
        {u"Tracks.CustomField3.DisplayName"_s, sz(u"Tracks.CustomField3"_s)},
        {u"Tracks.CustomField9.Enabled"_s, dw(0)},
        {u"DefaultValues.Channels"_s, sz(u"Stereo"_s)},
        {u"DefaultValues.Condition"_s, sz(u"As New"_s)},
        {u"DefaultValues.MediaCondition"_s, sz(u"As New"_s)},
        {u"DefaultValues.Genre"_s, sz({})},
        {u"DefaultValues.Status"_s, sz(u"In collection"_s)},
        {u"DefaultValues.Quantity"_s, dw(1)},
        {u"DefaultValues.Rating"_s, dw(5)},
        {u"DefaultValues.Owner"_s, dw(0)},
        {u"DefaultValues.Spars"_s, sz(u"DDD"_s)},
        {u"DefaultValues.Currency"_s, sz(u"$"_s)},
        {u"DefaultValues.IsLive"_s, dw(0)},
        {u"DefaultValues.IsRare"_s, dw(0)},
        {u"DefaultValues.BPM"_s, dw(0)},
        {u"MP3Scan.FindCoversLocally"_s, dw(1)},
        {u"MP3Scan.LookForBackCover"_s, dw(1)},
        {u"MP3Scan.LookForMediaCover"_s, dw(1)},
        {u"MP3Scan.ImportOtherImages"_s, dw(0)},
        {u"Articles.Enabled"_s, dw(1)},
        {u"Articles.DisplayMode"_s, dw(0)},
        {u"Articles.SortWithout"_s, dw(1)},
        {u"Articles.List"_s,
         sz(u"The, A, An, Der, Die, Das, Ein, Eine, Le, La, Les, L', Un, Une, El, "
            u"Los, Las, Il, Lo, Gli, I, De, Het, Een"_s)},
        {u"Articles.FieldArtist"_s, dw(1)},
        {u"Articles.FieldReleaseName"_s, dw(0)},
        {u"Player.TaskbarButtons"_s, dw(1)},
        {u"Player.TaskbarProgress"_s, dw(1)},
        {u"Player.KeyboardMediaKeys"_s, dw(0)},
    };
    // Each option becomes a row named after it, so a failure names the option and the other rows
    // still run.
    for (const auto &[name, value] : rows)
        QTest::newRow(qPrintable(name)) << name << value;
}

void TestOptions::emptyConfigWritesEveryDefault()
{
    QFETCH(QString, name);
    QFETCH(RegistryValue, value);
    LoadOptions();
    SaveOptions();
    RegistryStore::instance().reload(); // what the file holds, not what memory holds
    const auto got = stored(name);
    // QVERIFY2 leaves the function on failure, which protects the dereferences below.
    QVERIFY2(got.has_value(), qPrintable(name + u" was not written"_s));
    // The type comes first because a default of the wrong type would be rejected at the next load,
    // as in wrongTypeGivesOptionDefault().
    QCOMPARE(platform::registryTypeName(got->type), platform::registryTypeName(value.type));
    QCOMPARE(got->text, value.text);
    QCOMPARE(got->number, value.number);
}

void TestOptions::emptyConfigWritesNothingElse()
{
    LoadOptions();
    SaveOptions();
    RegistryStore::instance().reload();
    const QStringList names = RegistryStore::instance().valueNames(HKEY_CURRENT_USER, kKey);
    // 35 single values and "RecentDBs", 8 lists, the switch and 60 custom-field values, 17
    // default values, 13 scanner, article and player values.
    QCOMPARE(names.size(), 36 + 8 + 1 + 60 + 17 + 13);
    // The names come back in the order they were written. Sorted by letter, the "Articles" values
    // would come before "Language".
    QCOMPARE(names.first(), u"Language"_s);
    QCOMPARE(names.last(), u"Player.KeyboardMediaKeys"_s);
    // The built-in genre and instrument lists, every line ended.
    const QString genres = stored(u"Dict.Genres"_s)->text;
    // Since every line is ended, the number of line ends is the number of entries: 149 genres here
    // and 155 instruments below.
    QCOMPARE(genres.count(u"\r\n"_s), 149);
    QVERIFY(genres.startsWith(u"A Cappella\r\nAcid\r\n"_s));
    QVERIFY(genres.endsWith(u"Trip-Hop\r\nVocal\r\n"_s));
    const QString instruments = stored(u"Dict.Instruments"_s)->text;
    QCOMPARE(instruments.count(u"\r\n"_s), 155);
    QVERIFY(instruments.endsWith(u"Orchestra\r\nVocal Ensemble\r\n"_s));
    // The built-in text is kept beside the current one, and with nothing loaded from the store
    // both are the same.
    QCOMPARE(Dicts.Genres.DefaultValues, genres);
}

void TestOptions::savedValuesLoadBackUnchanged()
{
    const QString db = m_dir->filePath(u"catalogue.db"_s);
    // The file has to exist, because saving drops recent entries whose file is gone.
    QVERIFY(testsupport::writeFile(db, "x"));
    LoadOptions();
    testsupport::setOption(QStringLiteral("DBPath"), db);
    testsupport::setOption(QStringLiteral("ThemeIndex"), 11);
    testsupport::setOption(QStringLiteral("NonClientDrawing"), false);
    testsupport::setOption(QStringLiteral("ProxyHost"), u"proxy.example"_s);
    testsupport::setOption(QStringLiteral("ProxyPort"), 3128);
    testsupport::setOption(QStringLiteral("InetAccess"), 2);
    // The value is stored as a DWORD, which has no sign: -1200 becomes 4294966096 and must turn
    // back into -1200 when loaded.
    testsupport::setOption(QStringLiteral("MainFormLeft"),
                           -1200); // a window on a monitor left of the main one
    testsupport::setOption(QStringLiteral("CurrencySymbol"), u"\u20ac"_s);
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList{db});
    testsupport::setOption(u"Dict.Genres"_s, u"Rock\r\nPop\r\n"_s);
    testsupport::setCustomField(u"Releases"_s, 2, u"Signed by"_s, cfdtBoolean, true);
    testsupport::setOption(u"Tracks.CustomField9.DataType"_s, int(cfdtCurrency));
    testsupport::setOption(QStringLiteral("CustomFieldsEnabled"), true);
    // The rating is a floating-point option stored as a DWORD, so a whole number is used that
    // survives the rounding.
    testsupport::setOption(u"DefaultValues.Rating"_s, 7.0);
    testsupport::setOption(u"DefaultValues.Spars"_s, u"AAD"_s);
    testsupport::setOption(u"DefaultValues.IsRare"_s, true);
    testsupport::setOption(QStringLiteral("Articles.List"), u"The, Los"_s);
    testsupport::setOption(QStringLiteral("Player.KeyboardMediaKeys"), true);
    SaveOptions();

    // From here on nothing of the saved state is left in memory: the store reads its file again
    // and the globals go back to defaults. Without these steps the comparisons would pass even if
    // nothing had been saved.
    RegistryStore::instance().reload();
    ResetOptionsToDefaults();
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
    LoadOptions();
    QCOMPARE(DBPath, db);
    QCOMPARE(ThemeIndex, 11);
    QCOMPARE(NonClientDrawing, false);
    QCOMPARE(ProxyHost, u"proxy.example"_s);
    QCOMPARE(ProxyPort, 3128);
    QCOMPARE(InetAccess, 2);
    QCOMPARE(MainFormLeft, -1200);
    QCOMPARE(CurrencySymbol, u"\u20ac"_s);
    QCOMPARE(RecentDBs, QStringList{db});
    QCOMPARE(Dicts.Genres.Values, u"Rock\r\nPop\r\n"_s);
    // Loading the user's two genres replaces only the current values; the built-in list must stay
    // available beside them.
    QCOMPARE(Dicts.Genres.DefaultValues, DefaultDictValues(&TZRVDicts::Genres));
    QCOMPARE(ReleasesCustomFields.CustomFields[2].DisplayName, u"Signed by"_s);
    QCOMPARE(ReleasesCustomFields.CustomFields[2].DataType, int(cfdtBoolean));
    QVERIFY(ReleasesCustomFields.CustomFields[2].Enabled);
    QCOMPARE(TracksCustomFields.CustomFields[9].DataType, int(cfdtCurrency));
    QVERIFY(CustomFieldsEnabled);
    QCOMPARE(DefaultFieldValues.Rating, 7.0);
    QCOMPARE(DefaultFieldValues.Spars, u"AAD"_s);
    QVERIFY(DefaultFieldValues.IsRare);
    // The option is one text, "The, Los", while the global is the list made from it, without the
    // comma and the space.
    QCOMPARE(ArticleList, (QStringList{u"The"_s, u"Los"_s}));
    QVERIFY(PlayerKeyboardMediaKeys);
}

void TestOptions::proxyPasswordNeverInClear()
{
    // The letters outside ASCII make the UTF-8 and UTF-16 forms differ, so the checks below search
    // for two really different byte sequences.
    const QString password = u"Pa\u00dfw\u00f6rd-\u20ac-secret"_s;
    LoadOptions();
    testsupport::setOption(QStringLiteral("ProxyPassword"), password);
    SaveOptions();
    const QByteArray file = testsupport::readFile(RegistryStore::instance().filePath());
    // An empty or unreadable file would let all the "does not contain" checks below succeed.
    QVERIFY(!file.isEmpty());
    // Views the text's own memory as bytes, two for each UTF-16 unit: the 16 units of this
    // password give 32 bytes.
    const QByteArray utf16(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    QVERIFY(!file.contains(password.toUtf8()));
    QVERIFY(!file.contains(utf16));
    // The plain ASCII tail would also show up if the other letters had been escaped or written in
    // some other encoding.
    QVERIFY(!file.contains("secret"));
    RegistryStore::instance().reload();
    QCOMPARE(stored(u"ProxyPassword"_s)->type, REG_BINARY);
    // Cleared first, so that the password compared below comes from the sealed value and not from
    // the global.
    testsupport::setOption(QStringLiteral("ProxyPassword"), QString());
    LoadOptions();
    QCOMPARE(ProxyPassword, password);
    // An emptied password is stored as an empty text.
    testsupport::setOption(QStringLiteral("ProxyPassword"), QString());
    SaveOptions();
    // Compares type and content together: an empty password is a text value again, not a sealed
    // blob of nothing.
    QVERIFY(*stored(u"ProxyPassword"_s) == sz(QString()));
}

void TestOptions::plainProxyPasswordIsProtectedAtNextSave()
{
    // A password typed into the store as plain text is accepted on load. It stays readable in the
    // file until a save replaces it with the sealed form.
    RegistryStore::instance().writeValue(HKEY_CURRENT_USER, kKey, u"ProxyPassword"_s,
                                         sz(u"hand-made"_s));
    LoadOptions();
    QCOMPARE(ProxyPassword, u"hand-made"_s);
    SaveOptions();
    QCOMPARE(stored(u"ProxyPassword"_s)->type, REG_BINARY);
    QVERIFY(!testsupport::readFile(RegistryStore::instance().filePath()).contains("hand-made"));
    // Loading once more from the sealed value shows that the conversion kept the password.
    testsupport::setOption(QStringLiteral("ProxyPassword"), QString());
    LoadOptions();
    QCOMPARE(ProxyPassword, u"hand-made"_s);
}

// Each row is a stored value that must not yield a password: the wrong type, bytes that are no
// sealed blob, or a blob whose content is no valid text. Qt Test calls this after initTestCase(),
// so the key file path is set when protectData() runs.
void TestOptions::damagedProxyPasswordReadsEmpty_data()
{
    QTest::addColumn<RegistryValue>("value");
    QTest::newRow("random bytes") << RegistryValue::fromBinary(QByteArray(40, '\x5a'));
    QTest::newRow("empty binary") << RegistryValue::fromBinary(QByteArray());
    QTest::newRow("dword") << dw(1234);
    // The explicit length of 4 is needed because the literal contains zero bytes. These bytes are
    // "pw" in little-endian UTF-16, so only the bit changed below makes the blob bad.
    QByteArray sealed = platform::secrets::protectData(QByteArray("p\0w\0", 4));
    sealed[sealed.size() / 2] = char(sealed[sealed.size() / 2] ^ 0x40);
    QTest::newRow("changed sealed blob") << RegistryValue::fromBinary(sealed);
    // This blob opens without error, but its three bytes cannot be split into two-byte UTF-16
    // units, so the content must be rejected after unsealing.
    QTest::newRow("odd plain length")
        << RegistryValue::fromBinary(platform::secrets::protectData(QByteArray("abc")));
}

void TestOptions::damagedProxyPasswordReadsEmpty()
{
    QFETCH(RegistryValue, value);
    RegistryStore::instance().writeValue(HKEY_CURRENT_USER, kKey, u"ProxyPassword"_s, value);
    // A valid neighbour, to show that a damaged password does not stop the other options from
    // loading.
    RegistryStore::instance().writeValue(HKEY_CURRENT_USER, kKey, u"ProxyHost"_s, sz(u"h"_s));
    // A failed read must overwrite the old password with an empty one, not leave it in place.
    testsupport::setOption(QStringLiteral("ProxyPassword"), u"stale"_s);
    LoadOptions();
    QCOMPARE(ProxyPassword, QString());
    QCOMPARE(ProxyHost, u"h"_s);
}

void TestOptions::wrongTypeGivesOptionDefault()
{
    auto &store = RegistryStore::instance();
    store.writeValue(HKEY_CURRENT_USER, kKey, u"LargeWidth"_s, sz(u"abc"_s));
    // Even text that looks like a number is not converted: the option gets its default 4, not 7.
    store.writeValue(HKEY_CURRENT_USER, kKey, u"ThemeIndex"_s, sz(u"7"_s));
    // The default is true, so the result shows that the text was neither parsed nor taken as a
    // false value.
    store.writeValue(HKEY_CURRENT_USER, kKey, u"MainFormMaximized"_s, sz(u"false"_s));
    // Eight zero bytes would be 0.0 if copied into a double; the expected 5.0 shows that binary
    // data is refused.
    store.writeValue(HKEY_CURRENT_USER, kKey, u"DefaultValues.Rating"_s,
                     RegistryValue::fromBinary(QByteArray(8, '\0')));
    // A value of the right type between the bad ones is still taken, so the fallback works for
    // each option separately.
    store.writeValue(HKEY_CURRENT_USER, kKey, u"FrameWidth"_s, dw(300));
    LoadOptions();
    QCOMPARE(LargeWidth, 250);
    QCOMPARE(ThemeIndex, 4);
    QCOMPARE(MainFormMaximized, true);
    QCOMPARE(DefaultFieldValues.Rating, 5.0);
    QCOMPARE(FrameWidth, 300);
    // The next save puts the right form back.
    SaveOptions();
    QVERIFY(*stored(u"LargeWidth"_s) == dw(250));
}

void TestOptions::recentListKeepsOnlyExistingFiles()
{
    const QString kept = m_dir->filePath(u"kept.db"_s);
    const QString gone = m_dir->filePath(u"gone.db"_s);
    const QString other = m_dir->filePath(u"other.db"_s);
    QVERIFY(testsupport::writeFile(kept, "x"));
    QVERIFY(testsupport::writeFile(gone, "x"));
    QVERIFY(testsupport::writeFile(other, "x"));
    // First start: one empty entry until the end of the run.
    LoadOptions();
    QCOMPARE(RecentDBs, QStringList{QString()});
    SaveOptions();
    QCOMPARE(stored(u"RecentDBs"_s)->text, QString());
    // Saving also cleans the list in memory: the empty entry names no existing file and is
    // dropped.
    QVERIFY(RecentDBs.isEmpty());

    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList{kept, gone, other});
    SaveOptions();
    // Line ends stand between the paths, with none after the last, unlike the "Dict" lists where
    // every line is ended.
    QCOMPARE(stored(u"RecentDBs"_s)->text, kept + u"\r\n"_s + gone + u"\r\n"_s + other);
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
    LoadOptions();
    QCOMPARE(RecentDBs, (QStringList{kept, gone, other}));
    // A file deleted while the program ran is not written at exit.
    QVERIFY(QFile::remove(gone));
    SaveOptions();
    QCOMPARE(stored(u"RecentDBs"_s)->text, kept + u"\r\n"_s + other);
    // The deleted file has left the global as well as the stored text, and the order of the others
    // is kept.
    QCOMPARE(RecentDBs, (QStringList{kept, other}));
}

void TestOptions::secondLoadAppendsOneEmptyEntry()
{
    const QString db = m_dir->filePath(u"a.db"_s);
    QVERIFY(testsupport::writeFile(db, "x"));
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList{db});
    SaveOptions();
    // Emptied so that the load below brings in exactly one entry, the saved path.
    testsupport::setOption(QStringLiteral("RecentDBs"), QStringList());
    LoadOptions();
    // Reset to defaults: the key is deleted, the options read again.
    QVERIFY(RegistryStore::instance().deleteKey(HKEY_CURRENT_USER, kKey));
    // The list in memory still holds the path while the store has none. Loading adds to what is
    // there, so the empty entry for a missing value lands behind the path.
    LoadOptions();
    QCOMPARE(RecentDBs, (QStringList{db, QString()}));
    QCOMPARE(ReleasesCustomFields.CustomFields[0].DisplayName, u"Releases.CustomField0"_s);
    SaveOptions();
    // Saving filters the empty entry out again, so no stray line end is stored after the path.
    QCOMPARE(stored(u"RecentDBs"_s)->text, db);
}

void TestOptions::textBuildersAndPaths()
{
    const QString stamp = GetUTCTimestamp();
    // The colons of the time must already be percent-encoded, for instance "T03%3A04%3A05Z", so
    // that the stamp can go into a web address as it is.
    QVERIFY2(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d%3A\\d\\d%3A\\d\\dZ$"_s)
                 .match(stamp)
                 .hasMatch(),
             qPrintable(stamp));
    // The affiliate name is not a parameter: the link builder takes it from the global branding
    // record, which has to be filled before the call.
    OEMInfo.AmazonAffiliateName = u"shop-20"_s;
    QCOMPARE(BuildBuyNowLink(u".de"_s, u"B000002UAL"_s),
             u"http://www.amazon.de/exec/obidos/ASIN/B000002UAL/shop-20"_s);
    QVERIFY(GetHelpFileName().endsWith(u"/Help/Zorvane.chm"_s));
    OEMInfo.CompanyName = u"Maker"_s;
    OEMInfo.ProductName = u"Product"_s;
    // The path is put together from the company and product set just above, under the user's data
    // folder. The expected value is read from XDG_DATA_HOME, so the test needs that variable to be
    // set.
    const QString folder = GetInfoGrabberFolder();
    QCOMPARE(folder, qEnvironmentVariable("XDG_DATA_HOME") + u"/Maker/Product/InfoGrabber/"_s);
    // Asking for the folder also creates it, so callers can write into it at once.
    QVERIFY(QFileInfo(folder).isDir());
    RegistryStore::instance().writeValue(HKEY_CURRENT_USER, kKey, u"DefaultDBFolder"_s,
                                         sz(u"/music/db"_s));
    // There is no LoadOptions() after the write, so the function has to look in the open settings
    // key itself.
    QCOMPARE(GetDefaultDBFolder(), u"/music/db"_s);
}

void TestOptions::optionsUnitStartAndEnd()
{
    // The branding file beside the program names the settings key.
    try {
        // Reading the branding file can raise EOEMError, among others. Catching it here puts its
        // message into the test report.
        InitializeOptions();
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
    QVERIFY(!OEMInfo.CompanyName.isEmpty());
    // Starting the unit replaces the key that init() opened with one made from the branding names.
    QCOMPARE(SettingsKey, u"Software\\"_s + OEMInfo.CompanyName + u"\\"_s + OEMInfo.ProductName);
    QCOMPARE(AppRegKey, SettingsKey);
    QCOMPARE(InfoGrabberFile, GetInfoGrabberFolder() + u"infograbber.xml"_s);
    testsupport::setOption(QStringLiteral("ThemeIndex"), 9);
    // Copied first, so that the last check does not depend on what ending the unit does to the
    // global.
    const QString key = SettingsKey;
    FinalizeOptions();
    QVERIFY(!Settings);
    // This test never calls SaveOptions(); ending the unit must have saved the option before
    // closing the settings.
    QVERIFY(*RegistryStore::instance().readValue(HKEY_CURRENT_USER, key, u"ThemeIndex"_s) == dw(9));
}

// Every option of the table starts at its default, survives a save and a load with
// another value, and goes back to its default on reset.
void TestOptions::tableDrivesLoadSaveAndReset()
{
    // The sum is 135, the same as the number of values in emptyConfigWritesNothingElse(). The 60
    // custom-field options are two groups of ten fields with a name, a type and a switch each. A
    // new option must be counted in both places.
    QCOMPARE(OptionTable().size(), size_t(2 + 33 + 1 + 8 + 1 + 60 + 17 + 13));
    QStringList names;
    for (const TOptionInfo &option : OptionTable())
        names << option.Name;
    // removeDuplicates() returns how many names it removed. Names must be unique because options
    // are looked up by name.
    QCOMPARE(names.removeDuplicates(), 0);

    // Gives a value sure to differ from the default: 250 becomes 257, true becomes false, 5.0
    // becomes 7.0 and an empty text becomes "-changed". Other option types give an invalid
    // QVariant, by which the loops below skip them.
    auto otherValue = [](const TOptionInfo &option) -> QVariant {
        switch (option.Type) {
        case TOptionType::Text:
            return option.Default.toString() + u"-changed"_s;
        case TOptionType::Integer:
            return option.Default.toInt() + 7;
        case TOptionType::Boolean:
            return !option.Default.toBool();
        case TOptionType::RoundedNumber:
            return option.Default.toDouble() + 2;
        default:
            return {};
        }
    };
    LoadOptions();
    TZRVOptions options;
    for (const TOptionInfo &option : OptionTable()) {
        const QVariant other = otherValue(option);
        if (!other.isValid())
            continue;
        // The default is checked right before each change, so this also fails if setting an
        // earlier option has altered this one.
        QVERIFY2(OptionValue(option.Name) == option.Default, qPrintable(option.Name));
        QVERIFY2(options.SetValue(option.Name, other), qPrintable(option.Name));
    }
    SaveOptions();
    RegistryStore::instance().reload();
    ResetOptionsToDefaults();
    // This pass proves that the reset really undid the changes; without it the last loop could
    // succeed on values that had never left memory.
    for (const TOptionInfo &option : OptionTable()) {
        if (otherValue(option).isValid())
            QVERIFY2(OptionValue(option.Name) == option.Default, qPrintable(option.Name));
    }
    LoadOptions();
    for (const TOptionInfo &option : OptionTable()) {
        const QVariant other = otherValue(option);
        if (other.isValid())
            QVERIFY2(OptionValue(option.Name) == other, qPrintable(option.Name));
    }
    // A new default-values record holds the table's defaults too.
    QCOMPARE(TZRVDefaultValues().Spars, u"DDD"_s);
    // The loaded options still hold the changed values at this point, so a new record takes its
    // content from the table and not from the current settings.
    QCOMPARE(TZRVDefaultValues().Rating, 5.0);
}

void TestOptions::optionsObjectAnnouncesChanges()
{
    TZRVOptions options;
    QSignalSpy changed(&options, &TZRVOptions::Changed);
    QSignalSpy loaded(&options, &TZRVOptions::Loaded);
    QVERIFY(options.SetValue(u"ThumbSize"_s, 2));
    QCOMPARE(ThumbSize, 2);
    QVERIFY(options.SetValue(u"ThumbSize"_s, 2)); // no change, no signal
    QVERIFY(options.SetValue(u"Articles.List"_s, u"Los"_s));
    QCOMPARE(ArticleList, QStringList{u"Los"_s});
    // Refused calls return false and send no signal, whether the name is unknown or, as on the
    // next line, a plain text is given for an option that needs a list.
    QVERIFY(!options.SetValue(u"NoSuchOption"_s, 1));
    QVERIFY(!options.SetValue(u"RecentDBs"_s, u"x"_s));
    // Five calls, two signals: the repeated value and the two refused ones add nothing.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toString(), u"ThumbSize"_s);
    QCOMPARE(changed.at(1).at(0).toString(), u"Articles.List"_s);
    // Names are found regardless of letter case, though the signal above carries the name as the
    // table spells it.
    QCOMPARE(options.Value(u"thumbsize"_s).toInt(), 2);
    options.Load();
    QCOMPARE(loaded.size(), 1);
    // SetValue() changed only memory. Nothing was saved, so loading brings the default 1 back.
    QCOMPARE(ThumbSize, 1);
}

// Every options object tells of a change made through any other, so a window follows an
// option whichever object changed it.
void TestOptions::everyOptionsObjectAnnouncesEveryChange()
{
    TZRVOptions listener;
    QSignalSpy changed(&listener, &TZRVOptions::Changed);
    QSignalSpy loaded(&listener, &TZRVOptions::Loaded);
    {
        // The writer lives only inside this block. The spies record the signals as they are sent,
        // so they can be checked after it is gone.
        TZRVOptions writer;
        QVERIFY(writer.SetValue(u"Releases.CustomField4.DisplayName"_s, u"Mood"_s));
        QVERIFY(writer.SetValue(u"RecentDBs"_s, QStringList{u"/a.db"_s, u"/b.db"_s}));
        // The path is already in the list, so it moves to the front instead of being added again;
        // this counts as a change and sends the third signal.
        writer.AddRecentDB(u"/b.db"_s);
        writer.ResetToDefaults();
    }
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(0).at(0).toString(), u"Releases.CustomField4.DisplayName"_s);
    QCOMPARE(changed.at(1).at(0).toString(), u"RecentDBs"_s);
    QCOMPARE(changed.at(2).at(0).toString(), u"RecentDBs"_s);
    QCOMPARE(RecentDBs, (QStringList{u"/b.db"_s, u"/a.db"_s}));
    // A reset is announced once as a load, not as a change for each option. The list of recent
    // files is left alone by it, although neither file exists: that is checked only when saving.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(ReleasesCustomFields.CustomFields[4].DisplayName, u"Releases.CustomField4"_s);
}

// Nine catalogues opened one after the other: the newest first, eight kept, none twice.
void TestOptions::recentCataloguesKeepEightNewestFirst()
{
    TZRVOptions options;
    options.SetValue(u"RecentDBs"_s, QStringList());
    // After nine additions the list runs from c9 down to c2, as the ninth pushed c1 out.
    for (int i = 1; i <= 9; ++i)
        options.AddRecentDB(u"/c%1.db"_s.arg(i));
    // c5 is already in the list and moves from the middle to the front, so the length stays at
    // eight and no other entry is lost.
    options.AddRecentDB(u"/c5.db"_s);
    QCOMPARE(RecentDBs, (QStringList{u"/c5.db"_s, u"/c9.db"_s, u"/c8.db"_s, u"/c7.db"_s,
                                     u"/c6.db"_s, u"/c4.db"_s, u"/c3.db"_s, u"/c2.db"_s}));
}

// A sealed password whose key this session cannot reach (key file unreadable, keyring not
// up yet) loads as empty, but the save at exit must leave the sealed value as it is until
// the user enters a new password.
void TestOptions::sealedPasswordThatCannotBeOpenedStaysStored()
{
    LoadOptions();
    testsupport::setOption(QStringLiteral("ProxyPassword"), u"the real one"_s);
    SaveOptions();
    // The reference for the checks below: the stored bytes must stay exactly these until a new
    // password is set.
    const QByteArray sealed = stored(u"ProxyPassword"_s)->bytes;
    QVERIFY(!sealed.isEmpty());

    QTemporaryDir otherKey;
    // The new folder holds no key file, so the blob sealed with the earlier key cannot be opened,
    // while the real key in m_keyDir stays untouched.
    platform::secrets::setMasterKeyFilePath(otherKey.filePath(u"secrets.key"_s));
    QStringList lines;
    DebugMode = true;
    // Keeps only the messages about the proxy password. The listener refers to the local list, so
    // it must be removed before the list goes out of scope.
    const int listener = addDebugLogListener([&lines](const QString &, const QString &text) {
        if (text.contains(u"proxy password"_s))
            lines << text;
    });
    testsupport::setOption(QStringLiteral("ProxyPassword"), QString());
    LoadOptions();
    QCOMPARE(ProxyPassword, QString());
    SaveOptions();
    // The second save checks that the sealed value is kept every time and not just at the first
    // save after the load.
    SaveOptions();
    removeDebugLogListener(listener);
    DebugMode = false;
    // One load and two saves must produce a single message, so the log is not filled by repeated
    // saves.
    QCOMPARE(lines.size(), 1);
    RegistryStore::instance().reload();
    QCOMPARE(stored(u"ProxyPassword"_s)->type, REG_BINARY);
    // Equal bytes mean the blob was left alone; sealing the empty password from memory would have
    // replaced it.
    QCOMPARE(stored(u"ProxyPassword"_s)->bytes, sealed);

    // A new password replaces it.
    testsupport::setOption(QStringLiteral("ProxyPassword"), u"new one"_s);
    SaveOptions();
    // Sealed with the key of the other folder, which is why the load below can open it without the
    // first key.
    QVERIFY(stored(u"ProxyPassword"_s)->bytes != sealed);
    testsupport::setOption(QStringLiteral("ProxyPassword"), QString());
    LoadOptions();
    QCOMPARE(ProxyPassword, u"new one"_s);
    // initTestCase() sets this path only once, so it has to be put back for the tests that run
    // afterwards.
    platform::secrets::setMasterKeyFilePath(m_keyDir.filePath(u"secrets.key"_s));
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
