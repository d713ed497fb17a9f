#pragma once
// The option values of the program: one global per option, read from the settings store
// by LoadOptions at start and written back by SaveOptions at the end; the records for the
// lookup lists, custom fields and default field values; the program's file locations.

#include "core/uKWSettings.h"
#include "core/uOEM.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <memory>
#include <vector>

// A lookup list: Values and DefaultValues are CR LF separated lines, each line ended.
struct TDict {
    QString Values;
    QString DefaultValues;
};

struct TZRVDicts {
    TDict MediaTypes;
    TDict Channels;
    TDict Locations;
    TDict Genres;
    TDict Conditions;
    TDict Statuses;
    TDict Instruments;
    TDict Packaging;
};

// The built-in list of a dictionary (`dict`: &TZRVDicts::Genres), CR LF after every line
// (the last one included).
QString DefaultDictValues(TDict TZRVDicts::*dict);

// Custom-field data types.
enum TZRVCustomFieldDataType {
    cfdtText = 0,
    cfdtInteger = 1,
    cfdtFloat = 2,
    cfdtCurrency = 3,
    cfdtBoolean = 4
};

struct TZRVCustomField {
    QString DisplayName;
    int DataType = cfdtText;
    bool Enabled = false;

    // Name + ".DisplayName" (default Name), ".DataType" (default 0), ".Enabled" (default false).
    void LoadFromSettings(const QString &Name);
    void SaveToSettings(const QString &Name) const;
};

// Ten custom fields for the columns Custom1 to Custom10, stored under
// NamePrefix + ".CustomField" + index.
struct TZRVCustomFields {
    std::array<TZRVCustomField, 10> CustomFields;
    QString NamePrefix;

    void LoadFromSettings();
    void SaveToSettings() const;
};

// The values a new release gets for its empty fields; stored as "DefaultValues." + member.
// A new record holds the defaults of the option table.
struct TZRVDefaultValues {
    TZRVDefaultValues();

    QString Channels;
    QString Condition;
    QString MediaCondition;
    QString Genre;
    QString Location;
    QString MediaType;
    QString Status;
    int Quantity;
    double Rating;   // half stars; stored rounded to an integer
    QString Country; // country code
    int Owner;       // friend id
    QString Spars;
    QString Currency;
    QString PurchaseStore;
    bool IsLive;
    bool IsRare;
    int BPM;

    void LoadSettings();
    void SaveSettings() const;
};

// Option values, named like their registry values without the dots. They are read
// accessors: every change goes through TZRVOptions (core/uOptions.h), which announces it.
extern const QString &DBPath;
extern const bool &NonClientDrawing;
extern const int &ThemeIndex;
extern const int &ColorSchemeAccentIndex;
extern const int &LargeWidth;
extern const int &LargeHeight;
extern const QString &ProxyHost;
extern const int &ProxyPort;
extern const QString &ProxyUsername;
extern const QString &ProxyPassword; // in memory only as plain text; stored protected
extern const int &InetAccess;        // 0 detect the proxy, 1 direct, 2 the manual proxy
extern const int &SearchByBarcode;
extern const int &SearchByCatalogNo;
extern const int &SearchByArtistRelease;
extern const int &SearchByCD;
extern const QString &CurrencySymbol;
extern const int &InfoPaneLocation;
extern const int &CurrentView;
extern const int &MainFormLeft;
extern const int &MainFormTop;
extern const int &MainFormWidth;
extern const int &MainFormHeight;
extern const bool &MainFormMaximized;
extern const int &ThumbSize;
extern const int &FrameWidth;
extern const int &FrameHeight;
extern const QString &DefaultCD;
extern const bool &FrameClosed;
extern const QString &DiscogsCountry;
extern const int &DiscogsMediaType;
extern const int &DiscogsResultsPerPage;
extern const QString &MusicBrainzCountry;
extern const int &MusicBrainzMediaType;
extern const int &MusicBrainzResultsPerPage;
extern const QStringList &RecentDBs; // most recent first
extern const TZRVDicts &Dicts;
extern const bool &CustomFieldsEnabled;
extern const TZRVCustomFields &ReleasesCustomFields;
extern const TZRVCustomFields &TracksCustomFields;
extern const TZRVDefaultValues &DefaultFieldValues;
extern const bool &MP3ScanFindCoversLocally;
extern const bool &MP3ScanLookForBackCover;
extern const bool &MP3ScanLookForMediaCover;
extern const bool &MP3ScanImportOtherImages;
extern const bool &ArticlesEnabled;
extern const int &ArticlesDisplayMode;
extern const bool &ArticlesSortWithout;
extern const QString &ArticlesList;
extern const bool &ArticlesFieldArtist;
extern const bool &ArticlesFieldReleaseName;
extern const bool &PlayerTaskbarButtons;
extern const bool &PlayerTaskbarProgress;
extern const bool &PlayerKeyboardMediaKeys;

extern const QStringList &ArticleList; // parsed from ArticlesList

// The settings store and its key ("Software\" + company + "\" + product); AppRegKey is the
// same key text for the code that calls the registry routines directly.
extern const std::unique_ptr<TKWRegistrySettings> &Settings;
extern const QString &SettingsKey;
extern const QString &AppRegKey;
extern const QString &InfoGrabberFile; // the services file path
// Points InfoGrabberFile at another services file (a test's own folder).
void SetInfoGrabberFile(const QString &path);

inline const QString cDefaultArticlesList = QStringLiteral(
    "The, A, An, Der, Die, Das, Ein, Eine, Le, La, Les, L', Un, Une, El, Los, Las, Il, Lo, "
    "Gli, I, De, Het, Een");

// How an option is kept in the settings store.
enum class TOptionType {
    Text,          // REG_SZ
    Integer,       // REG_DWORD
    Boolean,       // REG_DWORD 0 or 1
    RoundedNumber, // a number held as a double, stored rounded as a REG_DWORD
    ProtectedText, // sealed for this user as REG_BINARY; an empty text as an empty REG_SZ
    FileList,      // files, most recent first, CR LF separated; missing files are not written
    Language,      // the language table's current language
};

struct TOptionInfo {
    QString Name; // the value name under the settings key
    TOptionType Type;
    QVariant Default;
};

// Every option in the order LoadOptions reads them: the one place that states each
// option's name, type and default. LoadOptions, SaveOptions and ResetOptionsToDefaults
// work from it.
const std::vector<TOptionInfo> &OptionTable();
// An option's value in memory by its name (the language: its name); invalid when unknown.
QVariant OptionValue(const QString &name);

// Prefix + ".CustomField" + index: the stem of a custom field's three values.
QString CustomFieldSettingsName(const QString &prefix, int index);

// Points SettingsKey, AppRegKey and Settings at a key under HKEY_CURRENT_USER (start-up,
// tests).
void OpenSettings(const QString &key);

// Puts every option value back to its default (the state before LoadOptions); leaves
// RecentDBs, the settings store and the language alone.
void ResetOptionsToDefaults();

void LoadOptions();
void SaveOptions();

// The options unit's start: branding record from GetAppFolder() + "reg.enc" (raises
// EOEMError when it cannot be read), settings store, LoadOptions, the services folder.
void InitializeOptions();
// The same start with a branding record already read (a start-up given its own file or key).
void InitializeOptions(const TOEMInfo &info);
// Its end: SaveOptions, then the settings store is freed and the option texts cleared.
void FinalizeOptions();

QString GetHelpFileName();
QString GetDefaultDBFolder();
// The user's data folder + company + product + "InfoGrabber/"; created on each call.
QString GetInfoGrabberFolder();
void CopyDefaultInfoGrabberFiles();
// The current UTC time with its colons percent-encoded: 2024-03-05T07%3A08%3A09Z.
QString GetUTCTimestamp();
QString BuildBuyNowLink(const QString &domainSuffix, const QString &asin);
