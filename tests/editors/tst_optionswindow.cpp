// The options window over the option table: every kind of option changed in the window
// survives OK and a restart and shows again; Cancel changes nothing in the settings file
// and puts back what the connection test set; the proxy password never reaches the file in
// clear; Reset to defaults shows the defaults.

#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/uRegistry.h"
#include "core/ui/uThemeChangedEvent.h"
#include "database/ui/uDxClassHelpers.h"
#include "editors/frmOptions.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "support/WindowShots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Tests the options window together with the global option variables and the settings file behind
// them. freshSettings() starts each test with default settings, a new options object and a new
// window; PrepareShow() then fills the controls from the options. enter() and shown() write and
// read a control through a path string, and stored() reads the value behind it. restart() saves,
// resets and loads, so a value is still there afterwards only if it went through the settings.
const QString kKey = u"Software\\ZorvaneTests\\Options"_s;

// Returns an empty array when the file cannot be opened, so a test that compares two readings must
// first check that it read something.
QByteArray settingsBytes()
{
    QFile file(platform::RegistryStore::instance().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Enters `input` into the control named by `path` as the user would. A path is an object
// name, "list#item" for a check list item, or "TLCustom#kind#index#column" for a custom
// field (column name, type or enabled).
void enter(TOptionsForm &form, const QString &path, const QVariant &input)
{
    // "TLCustom#0#3#name" splits into kind 0, index 3 and the part to change;
    // "clbArticlesFields#1" into the list and its item 1. A plain object name gives a single part.
    const QStringList parts = path.split(u'#');
    if (parts.first() == u"TLCustom"_s) {
        const int kind = parts.at(1).toInt();
        const int index = parts.at(2).toInt();
        if (parts.at(3) == u"name"_s)
            form.CustomFieldItem(kind, index)->setText(0, input.toString());
        else if (parts.at(3) == u"type"_s)
            form.CustomTypeCombo(kind, index)->setCurrentIndex(input.toInt());
        else
            form.CustomFieldItem(kind, index)
                ->setCheckState(2, input.toBool() ? Qt::Checked : Qt::Unchecked);
        // The custom fields are reached through the form's own accessors, so no widget is looked
        // up for them.
        return;
    }
    QWidget *w = form.findChild<QWidget *>(parts.first());
    // On failure QVERIFY2 returns from this function, so the casts below never work on a missing
    // control.
    QVERIFY2(w, qPrintable(u"no control "_s + parts.first()));
    if (auto *list = qobject_cast<QListWidget *>(w))
        list->item(parts.at(1).toInt())
            ->setCheckState(input.toBool() ? Qt::Checked : Qt::Unchecked);
    else if (auto *radio = qobject_cast<QRadioButton *>(w))
        radio->setChecked(true);
    else if (auto *box = qobject_cast<QCheckBox *>(w))
        box->setChecked(input.toBool());
    else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // The type of the input decides how a combo is set: an int is an index, a text goes into
        // an editable combo as typed, and otherwise it is looked up in the item data, as with the
        // country codes.
        if (input.typeId() == QMetaType::Int)
            combo->setCurrentIndex(input.toInt());
        else if (combo->isEditable())
            combo->setEditText(input.toString());
        else
            combo->setCurrentIndex(combo->findData(input));
    } else if (auto *spin = qobject_cast<QSpinBox *>(w))
        spin->setValue(input.toInt());
    else if (auto *real = qobject_cast<QDoubleSpinBox *>(w))
        real->setValue(input.toDouble());
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(input.toString());
    else
        QFAIL("unknown control type");
}

// What the control shows, in the terms `enter` takes.
QVariant shown(TOptionsForm &form, const QString &path, const QVariant &like)
{
    // `like` is the value that was given to enter(). Its type selects the same view of a combo, so
    // an int is compared with the index and a text with the text or item data.
    const QStringList parts = path.split(u'#');
    if (parts.first() == u"TLCustom"_s) {
        const int kind = parts.at(1).toInt();
        const int index = parts.at(2).toInt();
        if (parts.at(3) == u"name"_s)
            return form.CustomFieldItem(kind, index)->text(0);
        if (parts.at(3) == u"type"_s)
            return form.CustomTypeCombo(kind, index)->currentIndex();
        return form.CustomFieldItem(kind, index)->checkState(2) == Qt::Checked;
    }
    QWidget *w = form.findChild<QWidget *>(parts.first());
    if (auto *list = qobject_cast<QListWidget *>(w))
        return list->item(parts.at(1).toInt())->checkState() == Qt::Checked;
    if (auto *radio = qobject_cast<QRadioButton *>(w))
        return radio->isChecked();
    if (auto *box = qobject_cast<QCheckBox *>(w))
        return box->isChecked();
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (like.typeId() == QMetaType::Int)
            return combo->currentIndex();
        return combo->isEditable() ? QVariant(combo->currentText()) : combo->currentData();
    }
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return spin->value();
    if (auto *real = qobject_cast<QDoubleSpinBox *>(w))
        return real->value();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit->text();
    // An unknown control gives an invalid QVariant, which does not equal an entered value, so the
    // comparison in the test fails.
    return {};
}

QVariant stored(const QString &option)
{
    // Some settings are not in the option table but are read straight from the application's
    // registry key. The four characters of "reg:" are cut off, so "reg:Auto Update" reads the
    // value "Auto Update".
    if (option.startsWith(u"reg:"_s)) {
        const QString name = option.mid(4);
        return RegistryReadValueAsText(platform::RegistryKey(HKEY_CURRENT_USER, AppRegKey), name);
    }
    return OptionValue(option);
}

// The main window's side of the theme preview: the themes it was asked to show.
class ThemeRecorder : public QObject
{
public:
    // Pairs of theme index and accent index, in the order in which the events arrived.
    QList<std::pair<int, int>> shown;
    bool event(QEvent *e) override
    {
        // The type has to be checked before the cast, since static_cast does not verify that the
        // event really is a TThemeChangedEvent.
        if (e->type() != QEvent::Type(QEvent::User + 7))
            return QObject::event(e);
        const auto *theme = static_cast<TThemeChangedEvent *>(e);
        shown.append({theme->ThemeIndex, theme->AccentIndex});
        return true;
    }
};

// The program's end and next start.
void restart()
{
    // The order matters: resetting in between wipes the variables in memory, so what LoadOptions()
    // brings back can only come from the saved settings.
    SaveOptions();
    ResetOptionsToDefaults();
    LoadOptions();
}

} // namespace

class TestOptionsWindow : public QObject
{
    Q_OBJECT

private:
    // Declared before the form, which holds a plain pointer to it; members are destroyed in
    // reverse order, so the form goes first.
    std::unique_ptr<TZRVOptions> options;
    std::unique_ptr<TOptionsForm> form;

    void freshSettings()
    {
        // Whatever an earlier test left under this key is deleted before the key is opened.
        RegistryDeleteKey(HKEY_CURRENT_USER, kKey);
        OpenSettings(kKey);
        ResetOptionsToDefaults();
        LoadOptions();
        // Writes the defaults out, so the settings file exists and holds a full set of values
        // before the window is touched.
        SaveOptions();
        // The old window still points to the old options object, so it must go before that object
        // is replaced.
        form.reset();
        options = std::make_unique<TZRVOptions>();
        form = std::make_unique<TOptionsForm>(nullptr, nullptr, options.get());
    }

private slots:
    void initTestCase() { QVERIFY(LoadUILanguageFromResource(u"ENGLISHLANG"_s, u"English"_s)); }
    void cleanup()
    {
        // The window goes before the options object it points to.
        form.reset();
        options.reset();
    }

    void roundTrip_data()
    {
        // `option` names the stored value, `control` is a path for enter() and shown(), and
        // `input` is what the control takes. `expected` is the stored form as text, which can
        // differ from the input.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QString>("expected"); // the stored value as text
        const auto row = [](const char *tag, const QString &option, const QString &control,
                            const QVariant &input, const QString &expected) {
            QTest::newRow(tag) << option << control << input << expected;
        };
        // Index combos
        row("theme", u"ThemeIndex"_s, u"cbTheme"_s, 9, u"9"_s);
        row("accent", u"ColorSchemeAccentIndex"_s, u"cbColorSchemeAccent"_s, 3, u"3"_s);
        row("discogs media", u"DiscogsMediaType"_s, u"cbDiscogsMediaTypes"_s, 2, u"2"_s);
        row("musicbrainz media", u"MusicBrainzMediaType"_s, u"cbMusicBrainzMediaTypes"_s, 5,
            u"5"_s);
        row("articles display", u"Articles.DisplayMode"_s, u"cbArticlesDisplay"_s, 2, u"2"_s);
        // Has no entry in the option table, hence the prefix; it is read from the registry key.
        row("update interval", u"reg:Auto Update Interval"_s, u"cbUpdateInterval"_s, 3, u"3"_s);
        // Free text with suggestions, and list editors
        row("currency symbol", u"CurrencySymbol"_s, u"cbCurrency"_s, u"zł "_s, u"zł "_s);
        row("default channels", u"DefaultValues.Channels"_s, u"vgDefaultValuesChannel"_s, u"Mono"_s,
            u"Mono"_s);
        row("default condition", u"DefaultValues.Condition"_s, u"vgDefaultValuesCondition"_s,
            u"Good"_s, u"Good"_s);
        row("default media condition", u"DefaultValues.MediaCondition"_s,
            u"vgDefaultValuesMediaCondition"_s, u"Fair"_s, u"Fair"_s);
        row("default genre", u"DefaultValues.Genre"_s, u"vgDefaultValuesGenre"_s, u"Jazz"_s,
            u"Jazz"_s);
        row("default location", u"DefaultValues.Location"_s, u"vgDefaultValuesLocation"_s,
            u"Shelf 2"_s, u"Shelf 2"_s);
        row("default media type", u"DefaultValues.MediaType"_s, u"vgDefaultValuesMediaTypes"_s,
            u"LP"_s, u"LP"_s);
        row("default status", u"DefaultValues.Status"_s, u"vgDefaultValuesStatus"_s, u"Wanted"_s,
            u"Wanted"_s);
        row("default spars", u"DefaultValues.Spars"_s, u"vgDefaultValuesSpars"_s, u"ADD"_s,
            u"ADD"_s);
        // Country codes through the country combos
        row("discogs country", u"DiscogsCountry"_s, u"cbDiscogsCountry"_s, u"DE"_s, u"DE"_s);
        // The input is the country code held in the item data, not the name the combo displays.
        row("musicbrainz country", u"MusicBrainzCountry"_s, u"cbMusicBrainzCountry"_s, u"FR"_s,
            u"FR"_s);
        row("default country", u"DefaultValues.Country"_s, u"vgDefaultValuesCountry"_s, u"JP"_s,
            u"JP"_s);
        // Whole numbers
        row("picture width", u"LargeWidth"_s, u"edtTSWidth"_s, 320, u"320"_s);
        row("picture height", u"LargeHeight"_s, u"edtTSHeight"_s, 180, u"180"_s);
        row("discogs results", u"DiscogsResultsPerPage"_s, u"seDiscogsNoOfResults"_s, 50, u"50"_s);
        row("musicbrainz results", u"MusicBrainzResultsPerPage"_s, u"seMusicBrainzNoOfResults"_s,
            100, u"100"_s);
        row("default quantity", u"DefaultValues.Quantity"_s, u"vgDefaultValuesQuantity"_s, 3,
            u"3"_s);
        row("default bpm", u"DefaultValues.BPM"_s, u"vgDefaultValuesBPM"_s, 120, u"120"_s);
        // The port is typed into a line edit, so the input is text here, unlike in the other rows
        // for whole numbers.
        row("proxy port", u"ProxyPort"_s, u"edtPort"_s, u"8080"_s, u"8080"_s);
        // A rating shown in stars and stored in half stars
        row("default rating", u"DefaultValues.Rating"_s, u"vgDefaultValuesRating"_s, 3.0, u"6"_s);
        // Booleans
        row("non-client drawing", u"NonClientDrawing"_s, u"cbNonClientDrawing"_s, false,
            u"false"_s);
        // Read as registry text, where a switched-off value is "0"; the options in the table give
        // "false".
        row("auto update", u"reg:Auto Update"_s, u"chbAutoUpdateSiteList"_s, false, u"0"_s);
        row("find covers", u"MP3Scan.FindCoversLocally"_s, u"cbMP3ScanFindCovers"_s, false,
            u"false"_s);
        row("back cover", u"MP3Scan.LookForBackCover"_s, u"cbMP3ScanBackCover"_s, false,
            u"false"_s);
        row("media cover", u"MP3Scan.LookForMediaCover"_s, u"cbMP3ScanMediaCover"_s, false,
            u"false"_s);
        row("other images", u"MP3Scan.ImportOtherImages"_s, u"cbMP3ScanOtherImages"_s, true,
            u"true"_s);
        row("articles enabled", u"Articles.Enabled"_s, u"cbArticlesEnabled"_s, false, u"false"_s);
        row("articles sort", u"Articles.SortWithout"_s, u"cbArticlesSortWithout"_s, false,
            u"false"_s);
        row("articles artist", u"Articles.FieldArtist"_s, u"clbArticlesFields#0"_s, false,
            u"false"_s);
        // The check list holds several options in one control: item 0 belongs to the artist field,
        // item 1 to the release name.
        row("articles release", u"Articles.FieldReleaseName"_s, u"clbArticlesFields#1"_s, true,
            u"true"_s);
        row("default live", u"DefaultValues.IsLive"_s, u"vgDefaultValuesIsLive"_s, true, u"true"_s);
        row("default rare", u"DefaultValues.IsRare"_s, u"vgDefaultValuesIsRare"_s, true, u"true"_s);
        row("custom enabled", u"CustomFieldsEnabled"_s, u"cbEnableCustom"_s, true, u"true"_s);
        row("taskbar buttons", u"Player.TaskbarButtons"_s, u"cbPlayerTaskbarButtons"_s, false,
            u"false"_s);
        row("taskbar progress", u"Player.TaskbarProgress"_s, u"cbPlayerTaskbarProgress"_s, false,
            u"false"_s);
        row("media keys", u"Player.KeyboardMediaKeys"_s, u"cbPlayerKeyboardMedia"_s, true,
            u"true"_s);
        // Connection mode
        row("direct", u"InetAccess"_s, u"rbDirect"_s, true, u"1"_s);
        // Only the radio button itself is switched on; the option stores the chosen mode as a
        // number, 1 for direct and 2 for the manual proxy.
        row("manual proxy", u"InetAccess"_s, u"rbUseProxy"_s, true, u"2"_s);
        // Texts
        row("articles list", u"Articles.List"_s, u"edtArticlesList"_s, u"The, Les, Die"_s,
            u"The, Les, Die"_s);
        row("proxy host", u"ProxyHost"_s, u"edtHost"_s, u"proxy.internal"_s, u"proxy.internal"_s);
        row("proxy user", u"ProxyUsername"_s, u"edtUser"_s, u"ann"_s, u"ann"_s);
        // Compared in clear because the option holds the password as typed; passwordNeverInClear()
        // looks at the file.
        row("proxy password", u"ProxyPassword"_s, u"edtPassword"_s, u"s3cret pass"_s,
            u"s3cret pass"_s);
        row("default currency", u"DefaultValues.Currency"_s, u"vgDefaultValuesCurrency"_s, u"€"_s,
            u"€"_s);
        row("default store", u"DefaultValues.PurchaseStore"_s, u"vgDefaultValuesPurchaseStore"_s,
            u"Corner shop"_s, u"Corner shop"_s);
        // Custom fields
        row("release field name", u"Releases.CustomField3.DisplayName"_s, u"TLCustom#0#3#name"_s,
            u"Signed by"_s, u"Signed by"_s);
        // The input is the index in the type combo, and the option stores that same number.
        row("release field type", u"Releases.CustomField3.DataType"_s, u"TLCustom#0#3#type"_s, 4,
            u"4"_s);
        // The first number in the path picks the kind, 0 for releases and 1 for tracks; the second
        // is the number in the option's name, here CustomField9.
        row("track field enabled", u"Tracks.CustomField9.Enabled"_s, u"TLCustom#1#9#enabled"_s,
            true, u"true"_s);
    }
    void roundTrip()
    {
        QFETCH(QString, option);
        QFETCH(QString, control);
        QFETCH(QVariant, input);
        QFETCH(QString, expected);
        freshSettings();
        // A value equal to the default would pass the rest of the test even if nothing were ever
        // written.
        QVERIFY2(stored(option).toString() != expected, "the new value is the default");
        form->PrepareShow();
        form->show();
        enter(*form, control, input);
        // Set up after the input and just before OK, so it records only what pressing OK
        // announces.
        QSignalSpy changed(options.get(), &TZRVOptions::Changed);
        form->btnOK->click();
        QCOMPARE(form->result(), int(QDialog::Accepted));
        // The window wrote through the options object, which announced the change.
        if (!option.startsWith(u"reg:"_s)) {
            // The values behind "reg:" are left out, because they are not table options that would
            // be announced under this name.
            QStringList names;
            for (const QList<QVariant> &signal : std::as_const(changed))
                names << signal.at(0).toString();
            QVERIFY2(names.contains(option), qPrintable(names.join(u", "_s)));
        }

        // From here on the value can only come from the saved settings, since the variables were
        // reset in between.
        restart();
        QCOMPARE(stored(option).toString(), expected);
        // Fills the controls again from the loaded options. For the rating this closes the circle:
        // 3.0 stars were stored as 6 half stars and have to show as 3.0 again.
        form->PrepareShow();
        QCOMPARE(shown(*form, control, input), input);
    }

    // A friend id the combo does not list (no catalogue open) is kept as it is.
    void ownerKept()
    {
        freshSettings();
        // Sets the value behind the window's back; the window then has to pass an id it cannot
        // show through PrepareShow() and OK.
        QVERIFY(options->SetValue(u"DefaultValues.Owner"_s, 7));
        form->PrepareShow();
        form->btnOK->click();
        restart();
        QCOMPARE(OptionValue(u"DefaultValues.Owner"_s).toInt(), 7);
    }

    // Cancel after changes everywhere, a theme preview and a connection test: the settings
    // file the program writes at its end is the same to the byte.
    void cancelLeavesFileIdentical()
    {
        freshSettings();
        ThemeRecorder mainWindow;
        // The window sends its theme preview to this object in place of the real main window.
        form->SetMainWindow(&mainWindow);
        const QByteArray before = settingsBytes();
        // settingsBytes() is also empty when the file cannot be read, and two empty arrays would
        // make the comparison at the end worthless.
        QVERIFY(!before.isEmpty());
        form->PrepareShow();
        form->show();
        // Starts the preview at once; this is the first event that the recorder is expected to
        // hold.
        enter(*form, u"cbTheme"_s, 0);
        enter(*form, u"edtTSWidth"_s, 99);
        enter(*form, u"rbUseProxy"_s, true);
        // The proxy address points to this machine, so the connection test needs no outside
        // network.
        enter(*form, u"edtHost"_s, u"127.0.0.1"_s);
        enter(*form, u"edtPort"_s, u"1"_s);
        form->cbAuth->setChecked(true);
        enter(*form, u"edtUser"_s, u"bob"_s);
        enter(*form, u"edtPassword"_s, u"typed-not-kept"_s);
        enter(*form, u"TLCustom#0#0#name"_s, u"Changed"_s);
        bool finished = false;
        // The callback takes the result but ignores it: only the end of the test matters, not
        // whether it connected. It sets a local by reference, so the test waits for it before
        // going on.
        form->TestConnection([&finished](bool) { finished = true; }, u"http://127.0.0.1:1/"_s);
        QCOMPARE(ProxyHost, u"127.0.0.1"_s); // the test acts at once
        QTRY_VERIFY_WITH_TIMEOUT(finished, EventWaitMs);
        form->btnCancel->click();
        QCOMPARE(form->result(), int(QDialog::Rejected));
        // The connection test put the typed values into the live variables; Cancel has to bring
        // back the earlier ones, here the defaults.
        QCOMPARE(ProxyHost, QString());
        QCOMPARE(ProxyPassword, QString());
        QCOMPARE(InetAccess, 0);
        QCOMPARE(ThemeIndex, 4);
        // Saves as the program would at its end. Had Cancel left a changed variable behind, it
        // would get into the file here.
        SaveOptions();
        QCOMPARE(settingsBytes(), before);
        // The preview was taken back: the main window ends on the theme it showed before.
        QCoreApplication::sendPostedEvents(&mainWindow);
        // Exactly two events: theme 0 when the combo changed, and theme 4, the default, when
        // Cancel took the preview back.
        QCOMPARE(mainWindow.shown, (QList<std::pair<int, int>>{{0, 0}, {4, 0}}));
    }

    // The password typed in the window is sealed in the file: neither its UTF-8 nor its
    // UTF-16 bytes nor their base64 appear there, and it loads back.
    void passwordNeverInClear()
    {
        freshSettings();
        const QString password = u"Pr0xy-Pa55-Zorvane"_s;
        form->PrepareShow();
        enter(*form, u"rbUseProxy"_s, true);
        form->cbAuth->setChecked(true);
        enter(*form, u"edtUser"_s, u"ann"_s);
        enter(*form, u"edtPassword"_s, password);
        form->btnOK->click();
        // The reload shows that the sealed form can be opened again, so the search below is not
        // satisfied by a password that was simply not stored.
        restart();
        QCOMPARE(ProxyPassword, password);
        const QByteArray file = settingsBytes();
        const QByteArray utf8 = password.toUtf8();
        // Takes the raw memory of the string at two bytes per code unit, so the 18 characters give
        // 36 bytes.
        const QByteArray utf16(reinterpret_cast<const char *>(password.utf16()),
                               password.size() * 2);
        // The two fragments also catch a password that was split or only partly hidden, which a
        // search for the whole text would miss.
        for (const QByteArray &needle : {utf8, utf16, utf8.toBase64(), utf16.toBase64(),
                                         QByteArray("Pr0xy"), QByteArray("Pa55")})
            QVERIFY2(!file.contains(needle), needle.constData());
        form->PrepareShow();
        QCOMPARE(form->edtPassword->text(), password);
        // The box follows the stored user name: it is ticked here with a name, while showForTab()
        // finds it clear with an empty one.
        QVERIFY(form->cbAuth->isChecked());
    }

    // Reset to defaults keeps the database path and shows the defaults at once, so OK does
    // not store the old values again.
    void resetShowsDefaults()
    {
        freshSettings();
        // All three values differ from the defaults, so the checks after the reset can tell the
        // two apart.
        testsupport::setOption(QStringLiteral("DBPath"), u"/music/catalogue.zdb"_s);
        testsupport::setOption(QStringLiteral("LargeWidth"), 400);
        testsupport::setOption(QStringLiteral("Articles.Enabled"), false);
        SaveOptions();
        form->PrepareShow();
        // Makes sure the window really held the old value; otherwise the 250 below would prove
        // nothing.
        QCOMPARE(form->edtTSWidth->value(), 400);
        form->ResetToDefaults(false);
        QCOMPARE(form->edtTSWidth->value(), 250);
        QVERIFY(form->cbArticlesEnabled->isChecked());
        QCOMPARE(DBPath, u"/music/catalogue.zdb"_s);
        // OK writes the contents of the controls back, so a control still showing 400 would undo
        // the reset. The check after the restart covers that.
        form->btnOK->click();
        restart();
        QCOMPARE(LargeWidth, 250);
        QCOMPARE(DBPath, u"/music/catalogue.zdb"_s);
    }

    // Opened for the proxy settings alone, and the next opening shows every tab again.
    void showForTab()
    {
        freshSettings();
        // Mode 2 is the manual proxy. Together with the empty user name this gives a proxy without
        // a login.
        testsupport::setOption(QStringLiteral("InetAccess"), 2);
        testsupport::setOption(QStringLiteral("ProxyUsername"), QString());
        // Only records the wish for a single tab; the PrepareShow() that follows acts on it, so
        // the order counts.
        form->ShowForTab(TOptionsForm::tsConnection);
        form->PrepareShow();
        QCOMPARE(form->tabs->currentIndex(), int(TOptionsForm::tsConnection));
        // The reset affects the options on all pages, so it is disabled while only one page is on
        // offer.
        QVERIFY(!form->btnResetToDefaults->isEnabled());
        QVERIFY(!form->cbAuth->isChecked());
        // The host field follows the proxy mode, but the user field also needs the login box,
        // which is clear here.
        QVERIFY(form->edtHost->isEnabled());
        QVERIFY(!form->edtUser->isEnabled());
        form->btnCancel->click();
        // The wish for a single tab holds for one opening; this second PrepareShow() has to return
        // to the general page.
        form->PrepareShow();
        QCOMPARE(form->tabs->currentIndex(), int(TOptionsForm::tsGeneral));
        QVERIFY(form->btnResetToDefaults->isEnabled());
        for (int i = 0; i < form->tabs->count(); ++i)
            QVERIFY(form->tabs->isTabVisible(i));
    }

    // At its default size the window shows every page tab whole, with its caption across.
    void allPageTabsShowAtDefaultSize()
    {
        freshSettings();
        form->PrepareShow();
        form->show();
        // The sizes of the tabs are settled only once the window is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTabBar *bar = form->tabs->tabBar();
        for (int i = 0; i < form->tabs->count(); ++i) {
            // tabRect() and rect() use the same coordinates, those of the bar, so a tab that is
            // cut off or scrolled out is not contained.
            const QRect tab = bar->tabRect(i);
            QVERIFY2(bar->rect().contains(tab), qPrintable(form->tabs->tabText(i)));
            // A caption that runs across makes a tab wider than it is tall; one turned on its side
            // would make it taller.
            QVERIFY2(tab.width() > tab.height(), qPrintable(form->tabs->tabText(i)));
        }
    }

    // Every page in the light and the dark theme: each caption has its text (a key missing
    // from the language table leaves one empty). With ZRV_SHOT_DIR set the pages are saved
    // there as pictures.
    void pagesHaveCaptions_data() { testsupport::addThemeRows(); }
    void pagesHaveCaptions()
    {
        QFETCH(int, theme);
        ApplyTheme(nullptr, theme, 1);
        freshSettings(); // the window takes the theme's colours when it is made
        form->PrepareShow();
        form->show();
        for (int i = 0; i < form->tabs->count(); ++i) {
            QVERIFY2(!form->tabs->tabText(i).isEmpty(), qPrintable(QString::number(i)));
            // The page is made current both for currentWidget() and for the picture taken at the
            // end of the loop.
            form->tabs->setCurrentIndex(i);
            QWidget *page = form->tabs->currentWidget();
            // findChildren() searches the whole tree below the page, so labels inside group boxes
            // and nested panels are included.
            for (QLabel *label : page->findChildren<QLabel *>())
                QVERIFY2(!label->text().isEmpty(), qPrintable(label->parentWidget()->objectName()));
            // QAbstractButton covers push buttons, check boxes and radio buttons in one search.
            for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
                // The yes/no rows of the default values are captioned by their labels.
                if (!button->objectName().startsWith(u"vgDefaultValues"_s))
                    QVERIFY2(!button->text().isEmpty(), qPrintable(button->objectName()));
            }
            testsupport::saveShot(form.get(),
                                  u"options-%1-%2.png"_s.arg(testsupport::themeName(theme)).arg(i));
        }
        // Puts the program-wide theme back for whatever runs next.
        ApplyTheme(nullptr, 4, 0);
    }
};

QTEST_MAIN(TestOptionsWindow)
#include "tst_optionswindow.moc"
