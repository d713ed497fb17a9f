#include "core/uDefaults.h"

#include "core/uArticles.h"
#include "core/uDebug.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "platform/registry/Registry.h"
#include "platform/secrets/Secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <variant>

QString DBPath;
bool NonClientDrawing = true;
int ThemeIndex = 4;
int ColorSchemeAccentIndex = 0;
int LargeWidth = 250;
int LargeHeight = 250;
QString ProxyHost;
int ProxyPort = 0;
QString ProxyUsername;
QString ProxyPassword;
int InetAccess = 0;
int SearchByBarcode = 3;
int SearchByCatalogNo = 3;
int SearchByArtistRelease = 1;
int SearchByCD = 3;
QString CurrencySymbol = QStringLiteral("$");
int InfoPaneLocation = 1;
int CurrentView = 0;
int MainFormLeft = 10;
int MainFormTop = 10;
int MainFormWidth = 1040;
int MainFormHeight = 830;
bool MainFormMaximized = true;
int ThumbSize = 1;
int FrameWidth = 450;
int FrameHeight = 250;
QString DefaultCD;
bool FrameClosed = false;
QString DiscogsCountry;
int DiscogsMediaType = 0;
int DiscogsResultsPerPage = 20;
QString MusicBrainzCountry;
int MusicBrainzMediaType = 0;
int MusicBrainzResultsPerPage = 20;
QStringList RecentDBs;
bool CustomFieldsEnabled = false;
namespace {
TZRVCustomFields makeCustomFields(const QString &prefix)
{
    TZRVCustomFields fields;
    fields.NamePrefix = prefix;
    for (size_t i = 0; i < fields.CustomFields.size(); ++i)
        fields.CustomFields[i].DisplayName =
            prefix + QStringLiteral(".CustomField") + QString::number(i);
    return fields;
}
} // namespace
TZRVCustomFields ReleasesCustomFields = makeCustomFields(QStringLiteral("Releases"));
TZRVCustomFields TracksCustomFields = makeCustomFields(QStringLiteral("Tracks"));
TZRVDefaultValues DefaultFieldValues;
bool MP3ScanFindCoversLocally = true;
bool MP3ScanLookForBackCover = true;
bool MP3ScanLookForMediaCover = true;
bool MP3ScanImportOtherImages = false;
bool ArticlesEnabled = true;
int ArticlesDisplayMode = 0;
bool ArticlesSortWithout = true;
QString ArticlesList = cDefaultArticlesList;
bool ArticlesFieldArtist = true;
bool ArticlesFieldReleaseName = false;
bool PlayerTaskbarButtons = true;
bool PlayerTaskbarProgress = true;
bool PlayerKeyboardMediaKeys = false;

QStringList ArticleList = ParseArticleList(cDefaultArticlesList);

std::unique_ptr<TKWRegistrySettings> Settings;
QString SettingsKey;
QString AppRegKey;
QString InfoGrabberFile;

namespace {

static const char *const kConditions[] = {
    "As New", "Nearly as new", "Excellent", "Very Good", "Good", "Fair", "Bad", "Very bad",
};
static const char *const kMediaTypes[] = {
    "CD", "Vinyl", "DualDisc", "Cassette", "Digital",
};
static const char *const kChannels[] = {
    "Mono",
    "Stereo",
    "Multi-channel",
};
static const char *const kLocations[] = {
    "Home",
    "Office",
};
static const char *const kStatuses[] = {
    "In collection", "Not in collection", "Wanted item", "For sale", "Ordering",
};
static const char *const kPackaging[] = {
    "CD case", "Slim CD case", "Super CD case", "Double CD case", "DVD case", "Digipak", "Sleeve",
};
static const char *const kGenres[] = {
    "A Cappella",
    "Acid",
    "Acid Jazz",
    "Acid Punk",
    "Acoustic",
    "Alt. Rock",
    "Alternative",
    "Ambient",
    "Anime",
    "Avantgarde",
    "Ballad",
    "Bass",
    "Beat",
    "Bebob",
    "Big Band",
    "Black Metal",
    "Bluegrass",
    "Blues",
    "Booty Bass",
    "BritPop",
    "Cabaret",
    "Celtic",
    "Chamber music",
    "Chanson",
    "Chorus",
    "Christian Gangsta Rap",
    "Christian Rap",
    "Christian Rock",
    "Classic Rock",
    "Classical",
    "Club",
    "Club-House",
    "Comedy",
    "Contemporary Christian",
    "Country",
    "Crossover",
    "Cult",
    "Dance",
    "Dance Hall",
    "Darkwave",
    "Death metal",
    "Disco",
    "Dream",
    "Drum & Bass",
    "Drum Solo",
    "Duet",
    "Easy Listening",
    "Electronic",
    "Ethnic",
    "Euro-House",
    "Euro-Techno",
    "Eurodance",
    "Fast Fusion",
    "Folk",
    "Folk-Rock",
    "Folklore",
    "Freestyle",
    "Funk",
    "Fusion",
    "Game",
    "Gangsta",
    "Goa",
    "Gospel",
    "Gothic",
    "Gothic Rock",
    "Grindcore",
    "Grunge",
    "Hard Rock",
    "Hardcore",
    "Heavy Metal",
    "Hip-Hop",
    "House",
    "Humour",
    "Indie",
    "Industrial",
    "Instrumental",
    "Instrumental pop",
    "Instrumental rock",
    "JPop",
    "Jazz",
    "Jazz+Funk",
    "Jungle",
    "Latin",
    "Lo-Fi",
    "Meditative",
    "Merengue",
    "Metal",
    "Musical",
    "National Folk",
    "Native American",
    "Negerpunk",
    "New Age",
    "New Wave",
    "Noise",
    "Oldies",
    "Opera",
    "Other",
    "Polka",
    "Polsk Punk",
    "Pop",
    "Pop-Folk",
    "Pop/Funk",
    "Porn Groove",
    "Power Ballad",
    "Pranks",
    "Primus",
    "Progressive Rock",
    "Psychedelic",
    "Psychedelic Rock",
    "Punk",
    "Punk Rock",
    "R&B",
    "Rap",
    "Rave",
    "Reggae",
    "Retro",
    "Revival",
    "Rhythmic soul",
    "Rock",
    "Rock & Roll",
    "Salsa",
    "Samba",
    "Satire",
    "Showtunes",
    "Ska",
    "Slow Jam",
    "Slow Rock",
    "Sonata",
    "Soul",
    "Sound Clip",
    "Soundtrack",
    "Southern Rock",
    "Space",
    "Speech",
    "Swing",
    "Symphonic Rock",
    "Symphony",
    "Synthpop",
    "Tango",
    "Techno",
    "Techno-Industrial",
    "Terror",
    "Thrash Metal",
    "Top 40",
    "Trailer",
    "Trance",
    "Tribal",
    "Trip-Hop",
    "Vocal",
};
static const char *const kInstruments[] = {
    "Vocal",
    "Author/Publisher",
    "Author",
    "Composer",
    "Copyright",
    "Librettist",
    "Lyricist",
    "Publisher",
    "Score",
    "Songwriter (Music & Lyrics)",
    "Conductor/Arranger",
    "Arranger",
    "Conductor",
    "Director",
    "Orchestrator",
    "Drums/Percussion",
    "Drums and Percussion",
    "Drum Programming",
    "Gong Chimes",
    "Marimba",
    "Metallophone",
    "Percussion-Various",
    "Steel Drum",
    "Tabla",
    "Timpani",
    "Vibraphone",
    "Washboard",
    "Xylophone",
    "Guitar/Bass",
    "Acoustic Bass",
    "Acoustic Guitar",
    "Banjo",
    "Bass Guitar",
    "Cittern",
    "Chapman Stick",
    "Guitar-Electric",
    "Koto",
    "Lute",
    "Lyre",
    "Mandolin",
    "Pedal Steel Guitar",
    "Samisen",
    "Sitar",
    "Tambura",
    "Ukulele",
    "Vina",
    "Keyboards",
    "Clavichord",
    "Harpsichord",
    "Keyboards-Various",
    "Harmonium",
    "Organ",
    "Piano",
    "Synthesizer",
    "Virginal",
    "Other Instrument",
    "Accordion",
    "Bagpipe",
    "Concertina",
    "Dulcimer",
    "Harmonica",
    "Historical Instrument",
    "Jew's Harp",
    "Kazoo",
    "Penny Whistle",
    "Regional Instrument",
    "DJ (Scratch)",
    "Unlisted Instrument",
    "Performer",
    "Production",
    "Assistant Engineer",
    "Associate Producer",
    "Coproducer",
    "Engineer",
    "Executive Producer",
    "Mastering",
    "Mastering Location",
    "Mixing",
    "Mixing Location",
    "Producer",
    "Programming",
    "Recording Location",
    "Remixing",
    "Saxophones",
    "Alto Saxophone",
    "Baritone Saxophone",
    "Bass Saxophone",
    "Contrabass Saxophone",
    "Saxophone",
    "Sopranino Saxophone",
    "Soprano Saxophone",
    "Subcontrabass Saxophone",
    "Tenor Saxophone",
    "Strings",
    "Cello",
    "Double bass",
    "Fiddle",
    "Harp",
    "Viol (Viola da Gamba)",
    "Viola",
    "Violin",
    "Zither",
    "Voice",
    "Actor",
    "Alto",
    "Baritone",
    "Basso",
    "Contralto",
    "Counter-tenor",
    "Mezzo-soprano",
    "Narrator",
    "Rap",
    "Reader",
    "Soprano",
    "Tenor",
    "Vocals",
    "Vocals-Backing",
    "Vocals-Lead",
    "Voice-Other",
    "Voice-Spoken",
    "Wind/Brass",
    "Bugle",
    "Cornet",
    "English Horn",
    "Euphonium",
    "French Horn",
    "Horn",
    "Sousaphone",
    "Trombone",
    "Trombone-Valve",
    "Trumpet",
    "Trumpet-Slide",
    "Tuba",
    "Wind/Woodwind",
    "Bass Clarinet",
    "Bassoon",
    "Clarinet",
    "Contrabassoon",
    "Cor Anglais",
    "Didgeridoo",
    "Fife",
    "Flageolet",
    "Flute",
    "Oboe",
    "Oboe d'amore",
    "Panpipes",
    "Piccolo",
    "Recorder",
    "Shawm",
    "Ensemble",
    "Band",
    "Chamber Ensemble",
    "Chorus/Choir",
    "Orchestra",
    "Vocal Ensemble",
};

template <size_t N> QString joinLines(const char *const (&items)[N])
{
    QString text;
    for (const char *item : items) {
        text += QString::fromUtf8(item);
        text += QStringLiteral("\r\n");
    }
    return text;
}

// One scalar option: its value name, its global and its default.
struct ScalarOption {
    const char *name;
    std::variant<int *, bool *, QString *> target;
    std::variant<int, bool, const char *> defaultValue;
};

// The scalar options between "Language" and "RecentDBs", in the order they are stored.
const ScalarOption kLeadingOptions[] = {
    {"NonClientDrawing", &NonClientDrawing, true},
    {"ThemeIndex", &ThemeIndex, 4},
    {"ColorSchemeAccentIndex", &ColorSchemeAccentIndex, 0},
    {"LargeWidth", &LargeWidth, 250},
    {"LargeHeight", &LargeHeight, 250},
    {"ProxyHost", &ProxyHost, ""},
    {"ProxyPort", &ProxyPort, 0},
    {"ProxyUsername", &ProxyUsername, ""},
};

const ScalarOption kMiddleOptions[] = {
    {"InetAccess", &InetAccess, 0},
    {"SearchByBarcode", &SearchByBarcode, 3},
    {"SearchByCatalogNo", &SearchByCatalogNo, 3},
    {"SearchByArtistRelease", &SearchByArtistRelease, 1},
    {"SearchByCD", &SearchByCD, 3},
    {"CurrencySymbol", &CurrencySymbol, "$"},
    {"InfoPaneLocation", &InfoPaneLocation, 1},
    {"CurrentView", &CurrentView, 0},
    {"MainFormLeft", &MainFormLeft, 10},
    {"MainFormTop", &MainFormTop, 10},
    {"MainFormWidth", &MainFormWidth, 1040},
    {"MainFormHeight", &MainFormHeight, 830},
    {"MainFormMaximized", &MainFormMaximized, true},
    {"ThumbSize", &ThumbSize, 1},
    {"FrameWidth", &FrameWidth, 450},
    {"FrameHeight", &FrameHeight, 250},
    {"DefaultCD", &DefaultCD, ""},
    {"FrameClosed", &FrameClosed, false},
    {"DiscogsCountry", &DiscogsCountry, ""},
    {"DiscogsMediaType", &DiscogsMediaType, 0},
    {"DiscogsResultsPerPage", &DiscogsResultsPerPage, 20},
    {"MusicBrainzCountry", &MusicBrainzCountry, ""},
    {"MusicBrainzMediaType", &MusicBrainzMediaType, 0},
    {"MusicBrainzResultsPerPage", &MusicBrainzResultsPerPage, 20},
};

const ScalarOption kTrailingOptions[] = {
    {"MP3Scan.FindCoversLocally", &MP3ScanFindCoversLocally, true},
    {"MP3Scan.LookForBackCover", &MP3ScanLookForBackCover, true},
    {"MP3Scan.LookForMediaCover", &MP3ScanLookForMediaCover, true},
    {"MP3Scan.ImportOtherImages", &MP3ScanImportOtherImages, false},
    {"Articles.Enabled", &ArticlesEnabled, true},
    {"Articles.DisplayMode", &ArticlesDisplayMode, 0},
    {"Articles.SortWithout", &ArticlesSortWithout, true},
    {"Articles.List", &ArticlesList, nullptr}, // default: cDefaultArticlesList
    {"Articles.FieldArtist", &ArticlesFieldArtist, true},
    {"Articles.FieldReleaseName", &ArticlesFieldReleaseName, false},
    {"Player.TaskbarButtons", &PlayerTaskbarButtons, true},
    {"Player.TaskbarProgress", &PlayerTaskbarProgress, true},
    {"Player.KeyboardMediaKeys", &PlayerKeyboardMediaKeys, false},
};

QString textDefault(const ScalarOption &option)
{
    const char *text = std::get<const char *>(option.defaultValue);
    return text ? QString::fromUtf8(text) : cDefaultArticlesList;
}

void resetOption(const ScalarOption &option)
{
    if (auto *i = std::get_if<int *>(&option.target))
        **i = std::get<int>(option.defaultValue);
    else if (auto *b = std::get_if<bool *>(&option.target))
        **b = std::get<bool>(option.defaultValue);
    else
        *std::get<QString *>(option.target) = textDefault(option);
}

void loadOption(const ScalarOption &option)
{
    const QString name = QString::fromLatin1(option.name);
    if (auto *i = std::get_if<int *>(&option.target))
        **i = Settings->GetIntValue(name, std::get<int>(option.defaultValue));
    else if (auto *b = std::get_if<bool *>(&option.target))
        **b = Settings->GetBoolValue(name, std::get<bool>(option.defaultValue));
    else
        *std::get<QString *>(option.target) = Settings->GetStringValue(name, textDefault(option));
}

void saveOption(const ScalarOption &option)
{
    const QString name = QString::fromLatin1(option.name);
    if (auto *i = std::get_if<int *>(&option.target))
        Settings->SetIntValue(name, std::get<int>(option.defaultValue), **i);
    else if (auto *b = std::get_if<bool *>(&option.target))
        Settings->SetBoolValue(name, std::get<bool>(option.defaultValue), **b);
    else
        Settings->SetStringValue(name, textDefault(option), *std::get<QString *>(option.target));
}

template <size_t N>
void forEachOption(const ScalarOption (&options)[N], void (*fn)(const ScalarOption &))
{
    for (const ScalarOption &option : options)
        fn(option);
}

struct DictEntry {
    const char *name;
    TDict TZRVDicts::*member;
    QString (*builtIn)();
};

// The order in which the lists are read and written.
const DictEntry kDictEntries[] = {
    {"Dict.Conditions", &TZRVDicts::Conditions, &DefaultDictConditions},
    {"Dict.MediaTypes", &TZRVDicts::MediaTypes, &DefaultDictMediaTypes},
    {"Dict.Channels", &TZRVDicts::Channels, &DefaultDictChannels},
    {"Dict.Locations", &TZRVDicts::Locations, &DefaultDictLocations},
    {"Dict.Genres", &TZRVDicts::Genres, &DefaultDictGenres},
    {"Dict.Statuses", &TZRVDicts::Statuses, &DefaultDictStatuses},
    {"Dict.Instruments", &TZRVDicts::Instruments, &DefaultDictInstruments},
    {"Dict.Packaging", &TZRVDicts::Packaging, &DefaultDictPackaging},
};

TZRVDicts builtInDicts()
{
    TZRVDicts dicts;
    for (const DictEntry &entry : kDictEntries) {
        (dicts.*entry.member).Values = entry.builtIn();
        (dicts.*entry.member).DefaultValues = entry.builtIn();
    }
    return dicts;
}

const QString kProxyPasswordName = QStringLiteral("ProxyPassword");

// The proxy password is kept protected for this user: a sealed REG_BINARY of its UTF-16
// text. A plain REG_SZ (an older or hand-made value) is taken as it is and sealed at the
// next save; a blob that cannot be opened gives an empty password.
QString loadProxyPassword()
{
    const platform::RegistryKey key(Settings->RootKey(), Settings->Key());
    const auto value = key.value(kProxyPasswordName);
    if (!value)
        return {};
    if (value->type == REG_SZ)
        return value->text;
    if (value->type != REG_BINARY)
        return {};
    const auto plain = platform::secrets::unprotectData(value->bytes);
    if (!plain || plain->size() % 2 != 0) {
        DebugLog(QStringLiteral("[Options] the stored proxy password cannot be unprotected"));
        return {};
    }
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(plain->constData()),
                              plain->size() / 2);
}

void saveProxyPassword()
{
    if (ProxyPassword.isEmpty()) {
        Settings->SetStringValue(kProxyPasswordName, QString(), QString());
        return;
    }
    QByteArray utf16(reinterpret_cast<const char *>(ProxyPassword.utf16()),
                     ProxyPassword.size() * 2);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            std::swap(utf16[i], utf16[i + 1]);
    }
    const QByteArray blob = platform::secrets::protectData(utf16);
    utf16.fill('\0');
    platform::RegistryKey key(Settings->RootKey(), Settings->Key(), true);
    if (blob.isEmpty()) {
        // Never leave the password in clear text; a sealed value from before stays.
        DebugLog(QStringLiteral("[Options] the proxy password cannot be protected; not stored"));
        if (key.valueType(kProxyPasswordName) != REG_BINARY)
            key.deleteValue(kProxyPasswordName);
        return;
    }
    key.setValue(kProxyPasswordName, platform::RegistryValue::fromBinary(blob));
}

bool ensureSettings()
{
    if (Settings)
        return true;
    DebugLog(QStringLiteral("[Options] no settings store is open"));
    return false;
}

} // namespace

QString DefaultDictConditions()
{
    return joinLines(kConditions);
}
QString DefaultDictMediaTypes()
{
    return joinLines(kMediaTypes);
}
QString DefaultDictChannels()
{
    return joinLines(kChannels);
}
QString DefaultDictLocations()
{
    return joinLines(kLocations);
}
QString DefaultDictStatuses()
{
    return joinLines(kStatuses);
}
QString DefaultDictPackaging()
{
    return joinLines(kPackaging);
}
QString DefaultDictGenres()
{
    return joinLines(kGenres);
}
QString DefaultDictInstruments()
{
    return joinLines(kInstruments);
}

TZRVDicts Dicts = builtInDicts();

void TZRVCustomField::LoadFromSettings(const QString &Name)
{
    if (!ensureSettings())
        return;
    DisplayName = Settings->GetStringValue(Name + QStringLiteral(".DisplayName"), Name);
    DataType = Settings->GetIntValue(Name + QStringLiteral(".DataType"), cfdtText);
    Enabled = Settings->GetBoolValue(Name + QStringLiteral(".Enabled"), false);
}

void TZRVCustomField::SaveToSettings(const QString &Name) const
{
    if (!ensureSettings())
        return;
    Settings->SetStringValue(Name + QStringLiteral(".DisplayName"), Name, DisplayName);
    Settings->SetIntValue(Name + QStringLiteral(".DataType"), cfdtText, DataType);
    Settings->SetBoolValue(Name + QStringLiteral(".Enabled"), false, Enabled);
}

void TZRVCustomFields::LoadFromSettings()
{
    for (size_t i = 0; i < CustomFields.size(); ++i)
        CustomFields[i].LoadFromSettings(NamePrefix + QStringLiteral(".CustomField") +
                                         QString::number(i));
}

void TZRVCustomFields::SaveToSettings() const
{
    for (size_t i = 0; i < CustomFields.size(); ++i)
        CustomFields[i].SaveToSettings(NamePrefix + QStringLiteral(".CustomField") +
                                       QString::number(i));
}

void TZRVDefaultValues::LoadSettings()
{
    if (!ensureSettings())
        return;
    const TZRVDefaultValues defaults;
    auto text = [](const char *member, const QString &def) {
        return Settings->GetStringValue(QStringLiteral("DefaultValues.") + QLatin1String(member),
                                        def);
    };
    auto integer = [](const char *member, int def) {
        return Settings->GetIntValue(QStringLiteral("DefaultValues.") + QLatin1String(member), def);
    };
    auto boolean = [](const char *member, bool def) {
        return Settings->GetBoolValue(QStringLiteral("DefaultValues.") + QLatin1String(member),
                                      def);
    };
    Channels = text("Channels", defaults.Channels);
    Condition = text("Condition", defaults.Condition);
    MediaCondition = text("MediaCondition", defaults.MediaCondition);
    Genre = text("Genre", defaults.Genre);
    Location = text("Location", defaults.Location);
    MediaType = text("MediaType", defaults.MediaType);
    Status = text("Status", defaults.Status);
    Country = text("Country", defaults.Country);
    Spars = text("Spars", defaults.Spars);
    Currency = text("Currency", defaults.Currency);
    PurchaseStore = text("PurchaseStore", defaults.PurchaseStore);
    Quantity = integer("Quantity", defaults.Quantity);
    Rating = integer("Rating", int(defaults.Rating));
    Owner = integer("Owner", defaults.Owner);
    BPM = integer("BPM", defaults.BPM);
    IsLive = boolean("IsLive", defaults.IsLive);
    IsRare = boolean("IsRare", defaults.IsRare);
}

void TZRVDefaultValues::SaveSettings() const
{
    if (!ensureSettings())
        return;
    const TZRVDefaultValues defaults;
    auto text = [](const char *member, const QString &def, const QString &value) {
        Settings->SetStringValue(QStringLiteral("DefaultValues.") + QLatin1String(member), def,
                                 value);
    };
    auto integer = [](const char *member, int def, int value) {
        Settings->SetIntValue(QStringLiteral("DefaultValues.") + QLatin1String(member), def, value);
    };
    auto boolean = [](const char *member, bool def, bool value) {
        Settings->SetBoolValue(QStringLiteral("DefaultValues.") + QLatin1String(member), def,
                               value);
    };
    text("Channels", defaults.Channels, Channels);
    text("Condition", defaults.Condition, Condition);
    text("MediaCondition", defaults.MediaCondition, MediaCondition);
    text("Genre", defaults.Genre, Genre);
    text("Location", defaults.Location, Location);
    text("MediaType", defaults.MediaType, MediaType);
    text("Status", defaults.Status, Status);
    text("Country", defaults.Country, Country);
    text("Spars", defaults.Spars, Spars);
    text("Currency", defaults.Currency, Currency);
    text("PurchaseStore", defaults.PurchaseStore, PurchaseStore);
    integer("Quantity", defaults.Quantity, Quantity);
    const double rating = std::isfinite(Rating) ? std::nearbyint(Rating) : 0.0;
    integer("Rating", int(defaults.Rating), int(qBound(-2147483648.0, rating, 2147483647.0)));
    integer("Owner", defaults.Owner, Owner);
    integer("BPM", defaults.BPM, BPM);
    boolean("IsLive", defaults.IsLive, IsLive);
    boolean("IsRare", defaults.IsRare, IsRare);
}

void OpenSettings(const QString &key)
{
    SettingsKey = key;
    AppRegKey = key;
    Settings = std::make_unique<TKWRegistrySettings>(HKEY_CURRENT_USER, key);
}

void ResetOptionsToDefaults()
{
    DBPath.clear();
    forEachOption(kLeadingOptions, &resetOption);
    ProxyPassword.clear();
    forEachOption(kMiddleOptions, &resetOption);
    Dicts = builtInDicts();
    CustomFieldsEnabled = false;
    for (TZRVCustomFields *fields : {&ReleasesCustomFields, &TracksCustomFields}) {
        for (size_t i = 0; i < fields->CustomFields.size(); ++i) {
            fields->CustomFields[i] = TZRVCustomField();
            fields->CustomFields[i].DisplayName =
                fields->NamePrefix + QStringLiteral(".CustomField") + QString::number(i);
        }
    }
    DefaultFieldValues = TZRVDefaultValues();
    forEachOption(kTrailingOptions, &resetOption);
    ArticleList = ParseArticleList(ArticlesList);
}

void LoadOptions()
{
    if (!ensureSettings())
        return;
    DBPath = Settings->GetStringValue(QStringLiteral("DBPath"), QString());

    const QString language =
        Settings->GetStringValue(QStringLiteral("Language"), QStringLiteral("English"));
    try {
        if (!LoadUILanguage(language))
            LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    } catch (const std::exception &e) {
        DebugLog(
            QStringLiteral("[Options] no language table: %1").arg(QString::fromUtf8(e.what())));
    }

    forEachOption(kLeadingOptions, &loadOption);
    ProxyPassword = loadProxyPassword();
    forEachOption(kMiddleOptions, &loadOption);

    // Every piece is appended, the last one even when empty; the list is not cleared, so a
    // second load (Reset to defaults) keeps the files already listed.
    const QString recent = Settings->GetStringValue(QStringLiteral("RecentDBs"), QString());
    RecentDBs.append(recent.split(QStringLiteral("\r\n")));

    for (const DictEntry &entry : kDictEntries) {
        TDict &dict = Dicts.*entry.member;
        dict.DefaultValues = entry.builtIn();
        dict.Values = Settings->GetStringValue(QString::fromLatin1(entry.name), dict.DefaultValues);
    }

    CustomFieldsEnabled = Settings->GetBoolValue(QStringLiteral("CustomFieldsEnabled"), false);
    ReleasesCustomFields.LoadFromSettings();
    TracksCustomFields.LoadFromSettings();
    DefaultFieldValues.LoadSettings();

    forEachOption(kTrailingOptions, &loadOption);
    ArticleList = ParseArticleList(ArticlesList);
}

void SaveOptions()
{
    if (!ensureSettings())
        return;
    // One write of the settings file for all the values.
    platform::RegistryStore::Batch batch;
    QString language = GetCurrentLanguage();
    if (language.isEmpty())
        language = QStringLiteral("English");
    Settings->SetStringValue(QStringLiteral("Language"), QStringLiteral("English"), language);
    Settings->SetStringValue(QStringLiteral("DBPath"), QString(), DBPath);

    forEachOption(kLeadingOptions, &saveOption);
    saveProxyPassword();
    forEachOption(kMiddleOptions, &saveOption);

    for (qsizetype i = RecentDBs.size() - 1; i >= 0; --i) {
        if (RecentDBs.at(i).isEmpty() || !QFileInfo::exists(RecentDBs.at(i)))
            RecentDBs.removeAt(i);
    }
    Settings->SetStringValue(QStringLiteral("RecentDBs"), QString(),
                             RecentDBs.join(QStringLiteral("\r\n")));

    for (const DictEntry &entry : kDictEntries) {
        const TDict &dict = Dicts.*entry.member;
        Settings->SetStringValue(QString::fromLatin1(entry.name), dict.DefaultValues, dict.Values);
    }

    Settings->SetBoolValue(QStringLiteral("CustomFieldsEnabled"), false, CustomFieldsEnabled);
    ReleasesCustomFields.SaveToSettings();
    TracksCustomFields.SaveToSettings();
    DefaultFieldValues.SaveSettings();

    forEachOption(kTrailingOptions, &saveOption);
}

void InitializeOptions()
{
    InitializeOptions(ReadOEMInfo(GetAppFolder() + QStringLiteral("reg.enc")));
}

void InitializeOptions(const TOEMInfo &info)
{
    OEMInfo = info;
    OpenSettings(QStringLiteral("Software\\") + OEMInfo.CompanyName + QLatin1Char('\\') +
                 OEMInfo.ProductName);
    LoadOptions();
    CopyDefaultInfoGrabberFiles();
    InfoGrabberFile = GetInfoGrabberFolder() + QStringLiteral("infograbber.xml");
}

void FinalizeOptions()
{
    SaveOptions();
    Settings.reset();
    RecentDBs.clear();
    DBPath.clear();
    ProxyHost.clear();
    ProxyUsername.clear();
    ProxyPassword.clear();
    CurrencySymbol.clear();
    DefaultCD.clear();
    DiscogsCountry.clear();
    MusicBrainzCountry.clear();
    ArticlesList.clear();
    ArticleList.clear();
    InfoGrabberFile.clear();
}

QString GetHelpFileName()
{
    const QString help = GetAppFolder() + QStringLiteral("Help/");
    const QString language = GetCurrentLanguage();
    if (language == QLatin1String("Spanish") || language == QLatin1String("French")) {
        const QString translated =
            help + QStringLiteral("Zorvane - ") + language + QStringLiteral(".chm");
        // Help is installed as a folder of HTML pages named like the help file
        // without ".chm"; either form counts.
        if (QFileInfo::exists(translated) || QFileInfo(translated.chopped(4)).isDir())
            return translated;
    }
    return help + QStringLiteral("Zorvane.chm");
}

QString GetDefaultDBFolder()
{
    if (!ensureSettings())
        return {};
    return Settings->GetStringValue(QStringLiteral("DefaultDBFolder"), QString());
}

QString GetInfoGrabberFolder()
{
    const QString folder = GetAppDataFolder() + QLatin1Char('/') + OEMInfo.CompanyName +
                           QLatin1Char('/') + OEMInfo.ProductName + QStringLiteral("/InfoGrabber/");
    QDir().mkpath(folder);
    return folder;
}

void CopyDefaultInfoGrabberFiles()
{
    const QString target = GetInfoGrabberFolder();
    const QString source = GetAppFolder() + QStringLiteral("InfoGrabber/");
    if (QFileInfo::exists(target + QStringLiteral("infograbber.xml")) || !QFileInfo(source).isDir())
        return;
    for (const QString &name : GetFilesInFolder(source)) {
        if (!CopyFileChecked(source + name, target + name)) {
            DebugLog(QStringLiteral("[Options] cannot copy %1 into %2").arg(name, target));
            return;
        }
    }
}

QString GetUTCTimestamp()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate d = now.date();
    const QTime t = now.time();
    return QString::asprintf("%.2d-%.2d-%.2dT%.2d%%3A%.2d%%3A%.2dZ", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

QString BuildBuyNowLink(const QString &domainSuffix, const QString &asin)
{
    return QStringLiteral("http://www.amazon") + domainSuffix +
           QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/') +
           OEMInfo.AmazonAffiliateName;
}
