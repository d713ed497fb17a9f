/*
 * Holds the program's options in memory and moves them to and from a per-user settings store. One
 * table, built on first use, ties each option's stored name and type to its default and to the
 * address of the variable behind it; loading, saving, resetting and access by name all walk that
 * table. Other code reads the values through const references to the same variables. Defaults are
 * set during static initialisation, InitializeOptions then opens the settings store and loads over
 * them, and FinalizeOptions saves, closes the store and empties the texts. Functions that touch
 * stored values need an open store and otherwise log a line and leave things as they are.
 */
#include "core/uDefaults.h"

#include "core/uArticles.h"
#include "core/uDebug.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOEM.h"
#include "core/uOptionsStore.h"
#include "platform/registry/Registry.h"
#include "platform/secrets/Secrets.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <span>
#include <variant>

using namespace Qt::StringLiterals;

namespace {
// Only the prefix is set here. It later becomes the start of the stored names, so "Tracks" leads
// to "Tracks.CustomField0" and so on.
TZRVCustomFields makeCustomFields(const QString &prefix)
{
    // The prefix must be in place before the option table is built, because the table works out
    // the stored names from it once and keeps them.
    TZRVCustomFields fields;
    fields.NamePrefix = prefix;
    return fields;
}

// The option values and the settings store: written here and through TZRVOptions only;
// each value starts at its default from the option table (end of file).
struct TOptionStore {
    // The plain numbers and switches have no initialiser of their own. Static storage makes them
    // zero first, and ResetOptionsToDefaults then gives them their real defaults.
    QString DBPath;
    bool NonClientDrawing;
    int ThemeIndex;
    int ColorSchemeAccentIndex;
    int LargeWidth;
    int LargeHeight;
    QString ProxyHost;
    int ProxyPort;
    QString ProxyUsername;
    // Kept here as readable text; sealing and unsealing happen only on the way to and from the
    // settings store.
    QString ProxyPassword;
    int InetAccess;
    int SearchByBarcode;
    int SearchByCatalogNo;
    int SearchByArtistRelease;
    int SearchByCD;
    QString CurrencySymbol;
    int InfoPaneLocation;
    int CurrentView;
    int MainFormLeft;
    int MainFormTop;
    int MainFormWidth;
    int MainFormHeight;
    bool MainFormMaximized;
    int ThumbSize;
    int FrameWidth;
    int FrameHeight;
    QString DefaultCD;
    bool FrameClosed;
    QString DiscogsCountry;
    int DiscogsMediaType;
    int DiscogsResultsPerPage;
    QString MusicBrainzCountry;
    int MusicBrainzMediaType;
    int MusicBrainzResultsPerPage;
    // Loading appends to this list instead of replacing it, so it has to be emptied first where a
    // fresh list is wanted.
    QStringList RecentDBs;
    // For each list, Values is an option that is loaded and saved, while DefaultValues is filled
    // from the built-in lists and never stored.
    TZRVDicts Dicts;
    bool CustomFieldsEnabled;
    TZRVCustomFields ReleasesCustomFields = makeCustomFields(QStringLiteral("Releases"));
    TZRVCustomFields TracksCustomFields = makeCustomFields(QStringLiteral("Tracks"));
    TZRVDefaultValues DefaultFieldValues;
    bool MP3ScanFindCoversLocally;
    bool MP3ScanLookForBackCover;
    bool MP3ScanLookForMediaCover;
    bool MP3ScanImportOtherImages;
    bool ArticlesEnabled;
    int ArticlesDisplayMode;
    bool ArticlesSortWithout;
    QString ArticlesList;
    bool ArticlesFieldArtist;
    bool ArticlesFieldReleaseName;
    bool PlayerTaskbarButtons;
    bool PlayerTaskbarProgress;
    bool PlayerKeyboardMediaKeys;
    // Parsed form of ArticlesList, not an option itself. Whoever changes ArticlesList must parse
    // it again, as loading, resetting and SetOptionValue do.
    QStringList ArticleList;
    // Null until OpenSettings and again after FinalizeOptions; ensureSettings is the test for it.
    std::unique_ptr<TKWRegistrySettings> Settings;
    QString SettingsKey;
    QString AppRegKey;
    // Not in the option table, so it is never saved: InitializeOptions works it out again at each
    // start.
    QString InfoGrabberFile;
};
// The option table keeps raw pointers into this object, so it must stay one object with static
// lifetime. It must also be defined above the initialiser that sets the defaults, since objects in
// one source file are initialised from top to bottom.
TOptionStore store;
} // namespace

// The documented names, as read accessors.
const QString &DBPath = store.DBPath;
// These are aliases, not copies: a change made in the store shows here at once. Code that needs a
// value to stay the same during a longer task has to copy it.
const bool &NonClientDrawing = store.NonClientDrawing;
const int &ThemeIndex = store.ThemeIndex;
const int &ColorSchemeAccentIndex = store.ColorSchemeAccentIndex;
const int &LargeWidth = store.LargeWidth;
const int &LargeHeight = store.LargeHeight;
const QString &ProxyHost = store.ProxyHost;
const int &ProxyPort = store.ProxyPort;
const QString &ProxyUsername = store.ProxyUsername;
const QString &ProxyPassword = store.ProxyPassword;
const int &InetAccess = store.InetAccess;
const int &SearchByBarcode = store.SearchByBarcode;
const int &SearchByCatalogNo = store.SearchByCatalogNo;
const int &SearchByArtistRelease = store.SearchByArtistRelease;
const int &SearchByCD = store.SearchByCD;
const QString &CurrencySymbol = store.CurrencySymbol;
const int &InfoPaneLocation = store.InfoPaneLocation;
const int &CurrentView = store.CurrentView;
const int &MainFormLeft = store.MainFormLeft;
const int &MainFormTop = store.MainFormTop;
const int &MainFormWidth = store.MainFormWidth;
const int &MainFormHeight = store.MainFormHeight;
const bool &MainFormMaximized = store.MainFormMaximized;
const int &ThumbSize = store.ThumbSize;
const int &FrameWidth = store.FrameWidth;
const int &FrameHeight = store.FrameHeight;
const QString &DefaultCD = store.DefaultCD;
const bool &FrameClosed = store.FrameClosed;
const QString &DiscogsCountry = store.DiscogsCountry;
const int &DiscogsMediaType = store.DiscogsMediaType;
const int &DiscogsResultsPerPage = store.DiscogsResultsPerPage;
const QString &MusicBrainzCountry = store.MusicBrainzCountry;
const int &MusicBrainzMediaType = store.MusicBrainzMediaType;
const int &MusicBrainzResultsPerPage = store.MusicBrainzResultsPerPage;
const QStringList &RecentDBs = store.RecentDBs;
const TZRVDicts &Dicts = store.Dicts;
const bool &CustomFieldsEnabled = store.CustomFieldsEnabled;
const TZRVCustomFields &ReleasesCustomFields = store.ReleasesCustomFields;
const TZRVCustomFields &TracksCustomFields = store.TracksCustomFields;
const TZRVDefaultValues &DefaultFieldValues = store.DefaultFieldValues;
const bool &MP3ScanFindCoversLocally = store.MP3ScanFindCoversLocally;
const bool &MP3ScanLookForBackCover = store.MP3ScanLookForBackCover;
const bool &MP3ScanLookForMediaCover = store.MP3ScanLookForMediaCover;
const bool &MP3ScanImportOtherImages = store.MP3ScanImportOtherImages;
const bool &ArticlesEnabled = store.ArticlesEnabled;
const int &ArticlesDisplayMode = store.ArticlesDisplayMode;
const bool &ArticlesSortWithout = store.ArticlesSortWithout;
const QString &ArticlesList = store.ArticlesList;
const bool &ArticlesFieldArtist = store.ArticlesFieldArtist;
const bool &ArticlesFieldReleaseName = store.ArticlesFieldReleaseName;
const bool &PlayerTaskbarButtons = store.PlayerTaskbarButtons;
const bool &PlayerTaskbarProgress = store.PlayerTaskbarProgress;
const bool &PlayerKeyboardMediaKeys = store.PlayerKeyboardMediaKeys;
const QStringList &ArticleList = store.ArticleList;
// The reference stops other code from replacing or closing the store, but the settings object it
// points to can still be used for reading and writing. Check for null before use outside the time
// between OpenSettings and FinalizeOptions.
const std::unique_ptr<TKWRegistrySettings> &Settings = store.Settings;
const QString &SettingsKey = store.SettingsKey;
const QString &AppRegKey = store.AppRegKey;
const QString &InfoGrabberFile = store.InfoGrabberFile;

namespace {

// Built-in lines for the lists users pick from. "As New" is also the default of the Condition and
// MediaCondition fields, so renaming it here means changing defaultValueFields as well.
static const char *const kConditions[] = {
    "As New", "Nearly as new", "Excellent", "Very Good", "Good", "Fair", "Bad", "Very bad",
};
static const char *const kMediaTypes[] = {
    "CD", "Vinyl", "DualDisc", "Cassette", "Digital",
};
// "Stereo" is also the default of the Channels field in defaultValueFields; the two texts have to
// stay equal.
static const char *const kChannels[] = {
    "Mono",
    "Stereo",
    "Multi-channel",
};
static const char *const kLocations[] = {
    "Home",
    "Office",
};
// "In collection" is also the default of the Status field in defaultValueFields and has to match
// it letter for letter.
static const char *const kStatuses[] = {
    "In collection", "Not in collection", "Wanted item", "For sale", "Ordering",
};
static const char *const kPackaging[] = {
    "CD case", "Slim CD case", "Super CD case", "Double CD case", "DVD case", "Digipak", "Sleeve",
};
// Sorted by character code, so capitals come before small letters: "JPop" stands before "Jazz".
// Nothing here sorts the list again, so a new genre has to be put in its place by hand.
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
// Grouped, not sorted: a general entry such as "Keyboards" or "Strings" is followed by its
// particular instruments or roles. The general entries are ordinary lines once joined, with
// nothing to mark them as headings.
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

// Ends every line with CR LF, the last one too: the locations become "Home\r\nOffice\r\n". This
// exact text serves as the option's default, so leaving out the final line break would change the
// default of each list.
QString joinLines(std::span<const char *const> items)
{
    QString text;
    for (const char *item : items) {
        text += QString::fromUtf8(item);
        text += QStringLiteral("\r\n");
    }
    return text;
}

using OptionTarget =
    std::variant<std::monostate, QString *, int *, bool *, double *, QStringList *>;

// One row of the option table: the description that callers may see, and the private address its
// value is read from and written to.
struct OptionEntry {
    TOptionInfo info;
    // Points into the store and owns nothing. The empty alternative marks the language, whose
    // value is kept by the language module instead of a variable here.
    OptionTarget target;
};

// A member of one of the option records, for the record's own load and save.
template <class R>
using RecordMember = std::variant<QString R::*, int R::*, bool R::*, double R::*>;

// Describes a member by pointer-to-member, not by address, so one description serves every
// instance of the record: those in the store and any that other code creates.
template <class R> struct RecordField {
    const char *name;
    TOptionType type;
    RecordMember<R> member;
    QVariant defaultValue; // for a custom field's display name: invalid, meaning its own name
};

// Joins a record and a member description into a plain address, for example &R::Quantity and a
// record into an int pointer to that record's Quantity. The result is valid only as long as the
// record lives.
template <class R> OptionTarget targetIn(R &record, const RecordMember<R> &member)
{
    return std::visit([&record](auto ptr) -> OptionTarget { return &(record.*ptr); }, member);
}

// The members of the default field values in the order they are read and written: the
// texts, then the numbers, then the switches.
const std::vector<RecordField<TZRVDefaultValues>> &defaultValueFields()
{
    using R = TZRVDefaultValues;
    using T = TOptionType;
    // A static inside the function is built at the first call. That matters because the
    // constructor of TZRVDefaultValues calls this while the store itself is being constructed,
    // before a table defined further down at file level would exist. Rating is a double in memory
    // but is stored as a whole number, hence its own type.
    static const std::vector<RecordField<R>> fields = {
        {"Channels", T::Text, &R::Channels, u"Stereo"_s},
        {"Condition", T::Text, &R::Condition, u"As New"_s},
        {"MediaCondition", T::Text, &R::MediaCondition, u"As New"_s},
        {"Genre", T::Text, &R::Genre, QString()},
        {"Location", T::Text, &R::Location, QString()},
        {"MediaType", T::Text, &R::MediaType, QString()},
        {"Status", T::Text, &R::Status, u"In collection"_s},
        {"Country", T::Text, &R::Country, QString()},
        {"Spars", T::Text, &R::Spars, u"DDD"_s},
        {"Currency", T::Text, &R::Currency, u"$"_s},
        {"PurchaseStore", T::Text, &R::PurchaseStore, QString()},
        {"Quantity", T::Integer, &R::Quantity, 1},
        {"Rating", T::RoundedNumber, &R::Rating, 5.0},
        {"Owner", T::Integer, &R::Owner, 0},
        {"BPM", T::Integer, &R::BPM, 0},
        {"IsLive", T::Boolean, &R::IsLive, false},
        {"IsRare", T::Boolean, &R::IsRare, false},
    };
    return fields;
}

const std::vector<RecordField<TZRVCustomField>> &customFieldFields()
{
    using R = TZRVCustomField;
    using T = TOptionType;
    // The names begin with a dot because they are appended to the field's base name:
    // "Releases.CustomField0" and ".Enabled" give "Releases.CustomField0.Enabled".
    static const std::vector<RecordField<R>> fields = {
        {".DisplayName", T::Text, &R::DisplayName, QVariant()},
        {".DataType", T::Integer, &R::DataType, int(cfdtText)},
        {".Enabled", T::Boolean, &R::Enabled, false},
    };
    return fields;
}

// An invalid default stands for "use the field's own name", so the display name of the third
// release field starts as "Releases.CustomField2". An empty string would not do as the marker,
// since it is a valid QVariant.
QVariant customFieldDefault(const RecordField<TZRVCustomField> &field, const QString &name)
{
    return field.defaultValue.isValid() ? field.defaultValue : QVariant(name);
}

// Links a list's stored name, its member in TZRVDicts and its built-in lines, so that the table,
// the defaults and DefaultDictValues draw on one source.
struct DictEntry {
    const char *name;
    TDict TZRVDicts::*member;
    std::span<const char *const> builtInLines;
    // Builds the text anew at each call; the joined string is not kept.
    QString builtIn() const { return joinLines(builtInLines); }
};

// The order in which the lists are read and written.
const DictEntry kDictEntries[] = {
    {"Dict.Conditions", &TZRVDicts::Conditions, kConditions},
    {"Dict.MediaTypes", &TZRVDicts::MediaTypes, kMediaTypes},
    {"Dict.Channels", &TZRVDicts::Channels, kChannels},
    {"Dict.Locations", &TZRVDicts::Locations, kLocations},
    {"Dict.Genres", &TZRVDicts::Genres, kGenres},
    {"Dict.Statuses", &TZRVDicts::Statuses, kStatuses},
    {"Dict.Instruments", &TZRVDicts::Instruments, kInstruments},
    {"Dict.Packaging", &TZRVDicts::Packaging, kPackaging},
};

// Every option, in the order LoadOptions reads them.
const std::vector<OptionEntry> &optionEntries()
{
    using T = TOptionType;
    // Filled once, at the first call, and never changed afterwards. For that reason pointers to
    // its rows, as findEntry returns them, stay valid for the rest of the run.
    static const std::vector<OptionEntry> entries = [] {
        std::vector<OptionEntry> e;
        // The name is the key under which the value is stored. Changing one makes the program
        // ignore what users have already saved under the old name.
        auto add = [&e](const QString &name, T type, OptionTarget target, QVariant def) {
            e.push_back({{name, type, std::move(def)}, target});
        };
        add(u"DBPath"_s, T::Text, &store.DBPath, QString());
        // There is no variable to point to: loading passes the stored name to the language module,
        // and reading asks that module which language is current.
        add(u"Language"_s, T::Language, std::monostate(), u"English"_s);
        add(u"NonClientDrawing"_s, T::Boolean, &store.NonClientDrawing, true);
        add(u"ThemeIndex"_s, T::Integer, &store.ThemeIndex, 4);
        add(u"ColorSchemeAccentIndex"_s, T::Integer, &store.ColorSchemeAccentIndex, 0);
        add(u"LargeWidth"_s, T::Integer, &store.LargeWidth, 250);
        add(u"LargeHeight"_s, T::Integer, &store.LargeHeight, 250);
        add(u"ProxyHost"_s, T::Text, &store.ProxyHost, QString());
        add(u"ProxyPort"_s, T::Integer, &store.ProxyPort, 0);
        add(u"ProxyUsername"_s, T::Text, &store.ProxyUsername, QString());
        add(u"ProxyPassword"_s, T::ProtectedText, &store.ProxyPassword, QString());
        add(u"InetAccess"_s, T::Integer, &store.InetAccess, 0);
        add(u"SearchByBarcode"_s, T::Integer, &store.SearchByBarcode, 3);
        add(u"SearchByCatalogNo"_s, T::Integer, &store.SearchByCatalogNo, 3);
        add(u"SearchByArtistRelease"_s, T::Integer, &store.SearchByArtistRelease, 1);
        add(u"SearchByCD"_s, T::Integer, &store.SearchByCD, 3);
        add(u"CurrencySymbol"_s, T::Text, &store.CurrencySymbol, u"$"_s);
        add(u"InfoPaneLocation"_s, T::Integer, &store.InfoPaneLocation, 1);
        add(u"CurrentView"_s, T::Integer, &store.CurrentView, 0);
        add(u"MainFormLeft"_s, T::Integer, &store.MainFormLeft, 10);
        add(u"MainFormTop"_s, T::Integer, &store.MainFormTop, 10);
        add(u"MainFormWidth"_s, T::Integer, &store.MainFormWidth, 1040);
        add(u"MainFormHeight"_s, T::Integer, &store.MainFormHeight, 830);
        add(u"MainFormMaximized"_s, T::Boolean, &store.MainFormMaximized, true);
        add(u"ThumbSize"_s, T::Integer, &store.ThumbSize, 1);
        add(u"FrameWidth"_s, T::Integer, &store.FrameWidth, 450);
        add(u"FrameHeight"_s, T::Integer, &store.FrameHeight, 250);
        add(u"DefaultCD"_s, T::Text, &store.DefaultCD, QString());
        add(u"FrameClosed"_s, T::Boolean, &store.FrameClosed, false);
        add(u"DiscogsCountry"_s, T::Text, &store.DiscogsCountry, QString());
        add(u"DiscogsMediaType"_s, T::Integer, &store.DiscogsMediaType, 0);
        add(u"DiscogsResultsPerPage"_s, T::Integer, &store.DiscogsResultsPerPage, 20);
        add(u"MusicBrainzCountry"_s, T::Text, &store.MusicBrainzCountry, QString());
        add(u"MusicBrainzMediaType"_s, T::Integer, &store.MusicBrainzMediaType, 0);
        add(u"MusicBrainzResultsPerPage"_s, T::Integer, &store.MusicBrainzResultsPerPage, 20);
        // The default is a plain text although the target is a list, because the list is stored as
        // one text with CR LF between the paths. Code that handles this type has to split and join
        // by itself; assign would leave the list as it is.
        add(u"RecentDBs"_s, T::FileList, &store.RecentDBs, QString());
        // Only the Values text of each list becomes an option; setBuiltInDictLists takes care of
        // DefaultValues.
        for (const DictEntry &dict : kDictEntries)
            add(QString::fromLatin1(dict.name), T::Text, &(store.Dicts.*dict.member).Values,
                dict.builtIn());
        add(u"CustomFieldsEnabled"_s, T::Boolean, &store.CustomFieldsEnabled, false);
        // Loops over pointers so that the table gets the addresses inside the store; looping over
        // the records by value would leave it pointing into temporary copies.
        for (TZRVCustomFields *fields : {&store.ReleasesCustomFields, &store.TracksCustomFields}) {
            // The addresses of the elements are taken here for good, so CustomFields must not be
            // resized or reallocated later.
            for (size_t i = 0; i < fields->CustomFields.size(); ++i) {
                const QString base = CustomFieldSettingsName(fields->NamePrefix, int(i));
                for (const auto &field : customFieldFields())
                    add(base + QLatin1String(field.name), field.type,
                        targetIn(fields->CustomFields[i], field.member),
                        customFieldDefault(field, base));
            }
        }
        // The names built here must equal those in LoadSettings and SaveSettings of
        // TZRVDefaultValues, which read and write the same stored values.
        for (const auto &field : defaultValueFields())
            add(u"DefaultValues."_s + QLatin1String(field.name), field.type,
                targetIn(store.DefaultFieldValues, field.member), field.defaultValue);
        add(u"MP3Scan.FindCoversLocally"_s, T::Boolean, &store.MP3ScanFindCoversLocally, true);
        add(u"MP3Scan.LookForBackCover"_s, T::Boolean, &store.MP3ScanLookForBackCover, true);
        add(u"MP3Scan.LookForMediaCover"_s, T::Boolean, &store.MP3ScanLookForMediaCover, true);
        add(u"MP3Scan.ImportOtherImages"_s, T::Boolean, &store.MP3ScanImportOtherImages, false);
        add(u"Articles.Enabled"_s, T::Boolean, &store.ArticlesEnabled, true);
        add(u"Articles.DisplayMode"_s, T::Integer, &store.ArticlesDisplayMode, 0);
        add(u"Articles.SortWithout"_s, T::Boolean, &store.ArticlesSortWithout, true);
        add(u"Articles.List"_s, T::Text, &store.ArticlesList, cDefaultArticlesList);
        add(u"Articles.FieldArtist"_s, T::Boolean, &store.ArticlesFieldArtist, true);
        add(u"Articles.FieldReleaseName"_s, T::Boolean, &store.ArticlesFieldReleaseName, false);
        add(u"Player.TaskbarButtons"_s, T::Boolean, &store.PlayerTaskbarButtons, true);
        add(u"Player.TaskbarProgress"_s, T::Boolean, &store.PlayerTaskbarProgress, true);
        add(u"Player.KeyboardMediaKeys"_s, T::Boolean, &store.PlayerKeyboardMediaKeys, false);
        return e;
    }();
    return entries;
}

// A linear search that ignores case, so "dbpath" finds "DBPath". Gives null for an unknown name.
// Callers go on with the name from the row, so the stored spelling does not depend on how the
// caller wrote it.
const OptionEntry *findEntry(const QString &name)
{
    for (const OptionEntry &entry : optionEntries()) {
        if (entry.info.Name.compare(name, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// Converts to the type of the target. A value that cannot be converted becomes an empty text, 0 or
// false, so callers check beforehand where that matters. Nothing happens for the language or a
// list of files; their callers handle these themselves.
void assign(const OptionTarget &target, const QVariant &value)
{
    if (auto *text = std::get_if<QString *>(&target))
        **text = value.toString();
    else if (auto *number = std::get_if<int *>(&target))
        **number = value.toInt();
    else if (auto *flag = std::get_if<bool *>(&target))
        **flag = value.toBool();
    else if (auto *real = std::get_if<double *>(&target))
        **real = value.toDouble();
}

// The counterpart of assign, and it covers lists too. Whatever has no variable ends at the last
// line, which is right only as long as the language is the one option without a target.
QVariant valueOf(const OptionTarget &target)
{
    if (auto *text = std::get_if<QString *>(&target))
        return **text;
    if (auto *number = std::get_if<int *>(&target))
        return **number;
    if (auto *flag = std::get_if<bool *>(&target))
        return **flag;
    if (auto *real = std::get_if<double *>(&target))
        return **real;
    if (auto *list = std::get_if<QStringList *>(&target))
        return **list;
    return GetCurrentLanguage();
}

const QString kProxyPasswordName = QStringLiteral("ProxyPassword");

// Set when the stored proxy password is sealed under a key this session cannot reach (a
// key file unreadable for now, the Secret Service not up yet): the sealed value is then
// left as it is until the user enters a new password, so that an empty password loaded
// in such a session never overwrites the real one.
bool proxyPasswordKeptSealed = false;

// The proxy password is kept protected for this user: a sealed REG_BINARY of its UTF-16
// text. A plain REG_SZ (an older or hand-made value) is taken as it is and sealed at the
// next save; a blob that cannot be opened gives an empty password.
QString loadProtectedText(const QString &name)
{
    // Cleared before any of the early returns, so that a failure in an earlier load does not keep
    // blocking the saving of an empty password.
    proxyPasswordKeptSealed = false;
    // Goes to the key directly instead of through the settings object, because the type of the
    // stored value decides how it is read.
    const platform::RegistryKey key(store.Settings->RootKey(), store.Settings->Key());
    const auto value = key.value(name);
    if (!value)
        return {};
    if (value->type == REG_SZ)
        return value->text;
    if (value->type != REG_BINARY)
        return {};
    const auto plain = platform::secrets::unprotectData(value->bytes);
    // UTF-16 text has two bytes for each unit, so an odd number of bytes cannot be a password
    // written by saveProtectedText and is treated like a blob that did not open.
    if (!plain || plain->size() % 2 != 0) {
        // An empty blob has nothing worth keeping, so a later save may replace it.
        proxyPasswordKeptSealed = !value->bytes.isEmpty();
        DebugLog(QStringLiteral("[Options] the stored proxy password cannot be unprotected; it "
                                "is kept as stored until a new password is entered"));
        return {};
    }
    // The size is in bytes but fromUtf16 counts 16-bit units: 16 bytes make 8 units.
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(plain->constData()),
                              plain->size() / 2);
}

// Expects an open settings store. The value is written sealed or not at all; a failure is logged
// and not reported to the caller.
void saveProtectedText(const QString &name, const QString &text)
{
    if (text.isEmpty()) {
        // An empty text may only mean that the stored password could not be opened in this
        // session. Writing it then would destroy the sealed value.
        if (!proxyPasswordKeptSealed)
            store.Settings->SetStringValue(name, QString(), QString());
        return;
    }
    // text.size() counts 16-bit units, so the byte length is twice that: 8 units take 16 bytes.
    QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // The bytes are sealed with the low byte first, so "A" goes in as 41 00; a big-endian machine
    // has to swap each pair for that.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qsizetype i = 0; i + 1 < utf16.size(); i += 2)
            std::swap(utf16[i], utf16[i + 1]);
    }
    const QByteArray blob = platform::secrets::protectData(utf16);
    // Overwrites this working copy as soon as the blob has been made, ahead of the early return
    // below.
    utf16.fill('\0');
    platform::RegistryKey key(store.Settings->RootKey(), store.Settings->Key(), true);
    if (blob.isEmpty()) {
        // Never leave the password in clear text; a sealed value from before stays.
        DebugLog(QStringLiteral("[Options] the proxy password cannot be protected; not stored"));
        // A value of another type may be a readable password from before, so it is removed; a
        // sealed one is of no use to a reader without the key and may still be opened later.
        if (key.valueType(name) != REG_BINARY)
            key.deleteValue(name);
        return;
    }
    // The flag falls only after the new value has really been written. If the write fails, the old
    // sealed value is still there and a later save with an empty text must not replace it.
    if (key.setValue(name, platform::RegistryValue::fromBinary(blob)))
        proxyPasswordKeptSealed = false;
}

// The guard in front of stored values. readStored, writeStored and the two password functions use
// the settings object without testing it, so their callers have to come through here first.
bool ensureSettings()
{
    if (store.Settings)
        return true;
    DebugLog(QStringLiteral("[Options] no settings store is open"));
    return false;
}

// Reads one simple value, falling back on the default given. The three types that need special
// handling return the default unread; LoadOptions deals with them before it gets here.
QVariant readStored(const QString &name, TOptionType type, const QVariant &def)
{
    switch (type) {
    case TOptionType::Text:
        return store.Settings->GetStringValue(name, def.toString());
    case TOptionType::Integer:
        return store.Settings->GetIntValue(name, def.toInt());
    case TOptionType::Boolean:
        return store.Settings->GetBoolValue(name, def.toBool());
    case TOptionType::RoundedNumber:
        // Stored as an integer, so the default is rounded before it is passed on: 5.0 becomes 5,
        // and the result is turned back into a double.
        return double(store.Settings->GetIntValue(name, int(std::nearbyint(def.toDouble()))));
    case TOptionType::ProtectedText:
    case TOptionType::FileList:
    case TOptionType::Language:
        break;
    }
    return def;
}

// Hands the default to the settings object together with the value, so it has to be the same
// default that readStored uses for that name. The types with special handling are passed over
// silently.
void writeStored(const QString &name, TOptionType type, const QVariant &def, const QVariant &value)
{
    switch (type) {
    case TOptionType::Text:
        store.Settings->SetStringValue(name, def.toString(), value.toString());
        break;
    case TOptionType::Integer:
        store.Settings->SetIntValue(name, def.toInt(), value.toInt());
        break;
    case TOptionType::Boolean:
        store.Settings->SetBoolValue(name, def.toBool(), value.toBool());
        break;
    case TOptionType::RoundedNumber: {
        const double v = value.toDouble();
        // NaN and infinity become 0, as they have no integer form. In the usual rounding mode
        // halves go to the even neighbour: 4.5 is stored as 4 and 5.5 as 6.
        const double rounded = std::isfinite(v) ? std::nearbyint(v) : 0.0;
        // Limited to the range of int before the cast, because casting a double outside that range
        // is undefined in C++: 3000000000.0 is stored as 2147483647.
        store.Settings->SetIntValue(name, int(def.toDouble()),
                                    int(qBound(-2147483648.0, rounded, 2147483647.0)));
        break;
    }
    case TOptionType::ProtectedText:
    case TOptionType::FileList:
    case TOptionType::Language:
        break;
    }
}

// When the wanted language cannot be loaded, the built-in English table is used. Standard
// exceptions are logged and stop here, so a missing language table does not keep the remaining
// options from loading.
void loadLanguage(const QString &language)
{
    try {
        if (!LoadUILanguage(language))
            LoadUILanguageFromResource(QStringLiteral("ENGLISHLANG"), QStringLiteral("English"));
    } catch (const std::exception &e) {
        DebugLog(
            QStringLiteral("[Options] no language table: %1").arg(QString::fromUtf8(e.what())));
    }
}

// DefaultValues is not in the option table, so both loading and resetting call this in addition to
// walking the table. The users' own Values are left alone.
void setBuiltInDictLists()
{
    for (const DictEntry &entry : kDictEntries)
        (store.Dicts.*entry.member).DefaultValues = entry.builtIn();
}

} // namespace

// Finds the list by comparing member pointers, as in DefaultDictValues(&TZRVDicts::Genres). A
// member that is not among the entries gives an empty text.
QString DefaultDictValues(TDict TZRVDicts::*dict)
{
    for (const DictEntry &entry : kDictEntries)
        if (entry.member == dict)
            return entry.builtIn();
    return QString();
}

// The index counts from 0, so ("Tracks", 0) gives "Tracks.CustomField0". Table, loading and saving
// all build their names here, which keeps them in agreement.
QString CustomFieldSettingsName(const QString &prefix, int index)
{
    return prefix + QStringLiteral(".CustomField") + QString::number(index);
}

// A copy of the descriptions without the addresses: callers can list names, types and defaults in
// table order but have to change values through SetOptionValue.
const std::vector<TOptionInfo> &OptionTable()
{
    static const std::vector<TOptionInfo> table = [] {
        std::vector<TOptionInfo> infos;
        for (const OptionEntry &entry : optionEntries())
            infos.push_back(entry.info);
        return infos;
    }();
    return table;
}

// An unknown name gives an invalid QVariant, which differs from the valid but empty text of an
// option that is not set. For "Language" the result is the current language.
QVariant OptionValue(const QString &name)
{
    const OptionEntry *entry = findEntry(name);
    return entry ? valueOf(entry->target) : QVariant();
}

// Changes the value in memory only; SaveOptionValue or SaveOptions has to follow for it to last.
// False means that nothing was changed.
bool SetOptionValue(const QString &name, const QVariant &value)
{
    const OptionEntry *entry = findEntry(name);
    if (!entry || entry->info.Type == TOptionType::Language)
        return false;
    if (entry->info.Type == TOptionType::FileList) {
        // Insists on a real string list, since a single text would also convert to one. The new
        // list replaces the old one, whereas loading appends.
        if (value.typeId() != QMetaType::QStringList)
            return false;
        *std::get<QStringList *>(entry->target) = value.toStringList();
        return true;
    }
    // Compares types, not contents: the text "abc" passes for an integer option, because texts can
    // convert to numbers in general, and is then assigned as 0.
    if (!value.canConvert(entry->info.Default.metaType()))
        return false;
    assign(entry->target, value);
    // Keeps the parsed list in step with its text. Comparing the name from the table row also
    // covers callers who spelled it in another case.
    if (entry->info.Name == QLatin1String("Articles.List"))
        store.ArticleList = ParseArticleList(store.ArticlesList);
    return true;
}

// Stores a single option as it is in memory now. True means that the value was handed over for
// storing, not that it was written: a password that could not be sealed also ends in true.
bool SaveOptionValue(const QString &name)
{
    const OptionEntry *entry = findEntry(name);
    if (!entry || entry->info.Type == TOptionType::Language || !ensureSettings())
        return false;
    const TOptionInfo &info = entry->info;
    switch (info.Type) {
    case TOptionType::ProtectedText:
        saveProtectedText(info.Name, valueOf(entry->target).toString());
        break;
    case TOptionType::FileList:
        // The list is written as it stands; unlike SaveOptions, this does not drop files that no
        // longer exist.
        store.Settings->SetStringValue(info.Name, info.Default.toString(),
                                       valueOf(entry->target).toStringList().join(u"\r\n"_s));
        break;
    default:
        writeStored(info.Name, info.Type, info.Default, valueOf(entry->target));
        break;
    }
    return true;
}

// Gives each new record the table's defaults, such as Quantity 1 and Spars "DDD". This also runs
// for the record inside the store during static initialisation, so it must not depend on an open
// settings store.
TZRVDefaultValues::TZRVDefaultValues()
{
    for (const auto &field : defaultValueFields())
        assign(targetIn(*this, field.member), field.defaultValue);
}

// Name is the full base name, such as "Releases.CustomField0". The default display name comes from
// it too, so a field that was never saved shows that name. Without an open store the members keep
// their values.
void TZRVCustomField::LoadFromSettings(const QString &Name)
{
    if (!ensureSettings())
        return;
    for (const auto &field : customFieldFields())
        assign(targetIn(*this, field.member),
               readStored(Name + QLatin1String(field.name), field.type,
                          customFieldDefault(field, Name)));
}

void TZRVCustomField::SaveToSettings(const QString &Name) const
{
    if (!ensureSettings())
        return;
    // targetIn works on a record that may be changed, because it also serves loading. The cast is
    // sound here since the pointers are only read through valueOf.
    auto &self = const_cast<TZRVCustomField &>(*this);
    for (const auto &field : customFieldFields())
        writeStored(Name + QLatin1String(field.name), field.type, customFieldDefault(field, Name),
                    valueOf(targetIn(self, field.member)));
}

// The position in the array is the number in the stored name. Reordering the elements would attach
// saved names and types to other fields.
void TZRVCustomFields::LoadFromSettings()
{
    for (size_t i = 0; i < CustomFields.size(); ++i)
        CustomFields[i].LoadFromSettings(CustomFieldSettingsName(NamePrefix, int(i)));
}

void TZRVCustomFields::SaveToSettings() const
{
    for (size_t i = 0; i < CustomFields.size(); ++i)
        CustomFields[i].SaveToSettings(CustomFieldSettingsName(NamePrefix, int(i)));
}

// Reads the same stored values as the rows in the option table but puts them into this record, so
// a separate copy can be loaded without touching the one in the store.
void TZRVDefaultValues::LoadSettings()
{
    if (!ensureSettings())
        return;
    for (const auto &field : defaultValueFields())
        assign(targetIn(*this, field.member),
               readStored(QStringLiteral("DefaultValues.") + QLatin1String(field.name), field.type,
                          field.defaultValue));
}

void TZRVDefaultValues::SaveSettings() const
{
    if (!ensureSettings())
        return;
    // As in TZRVCustomField::SaveToSettings, the const is dropped only to build the addresses;
    // nothing is written through them.
    auto &self = const_cast<TZRVDefaultValues &>(*this);
    for (const auto &field : defaultValueFields())
        writeStored(QStringLiteral("DefaultValues.") + QLatin1String(field.name), field.type,
                    field.defaultValue, valueOf(targetIn(self, field.member)));
}

// Lasts for this session only, and InitializeOptions overwrites it, so a different path has to be
// set after that call.
void SetInfoGrabberFile(const QString &path)
{
    store.InfoGrabberFile = path;
}

// Opens the store but reads nothing; LoadOptions has to follow. When a store is already open it is
// replaced without saving, so changes not yet saved stay in memory and go to the new key at the
// next save.
void OpenSettings(const QString &key)
{
    store.SettingsKey = key;
    store.AppRegKey = key;
    store.Settings = std::make_unique<TKWRegistrySettings>(HKEY_CURRENT_USER, key);
}

// Works in memory alone and needs no open store, which is why it can run during static
// initialisation. The language and the recent files are kept. Stored values change only at the
// next save.
void ResetOptionsToDefaults()
{
    for (const OptionEntry &entry : optionEntries()) {
        if (entry.info.Type != TOptionType::Language && entry.info.Type != TOptionType::FileList)
            assign(entry.target, entry.info.Default);
    }
    setBuiltInDictLists();
    // Has to come after the loop, which has just put the default text into ArticlesList.
    store.ArticleList = ParseArticleList(store.ArticlesList);
}

// Overwrites the values in memory with the stored ones, using the default where nothing is stored.
// Rows are read in table order, so the language is loaded near the start.
void LoadOptions()
{
    if (!ensureSettings())
        return;
    for (const OptionEntry &entry : optionEntries()) {
        const TOptionInfo &info = entry.info;
        switch (info.Type) {
        case TOptionType::Language:
            loadLanguage(store.Settings->GetStringValue(info.Name, info.Default.toString()));
            break;
        case TOptionType::ProtectedText:
            assign(entry.target, loadProtectedText(info.Name));
            break;
        // Splitting an empty text gives one empty piece, so a user without recent files gets one
        // empty entry here. SaveOptions removes such entries before writing.
        case TOptionType::FileList:
            // Every piece is appended, the last one even when empty; the list is not
            // cleared, so a second load (Reset to defaults) keeps the files already listed.
            std::get<QStringList *>(entry.target)
                ->append(store.Settings->GetStringValue(info.Name, info.Default.toString())
                             .split(QStringLiteral("\r\n")));
            break;
        default:
            assign(entry.target, readStored(info.Name, info.Type, info.Default));
            break;
        }
    }
    setBuiltInDictLists();
    // Parsed once the loop has loaded the text; before that it would still reflect the old
    // articles.
    store.ArticleList = ParseArticleList(store.ArticlesList);
}

void SaveOptions()
{
    if (!ensureSettings())
        return;
    // One write of the settings file for all the values.
    platform::RegistryStore::Batch batch;
    // Written apart from the loop because its value comes from the language module. An empty name,
    // as when no language is current, is stored as English.
    QString language = GetCurrentLanguage();
    if (language.isEmpty())
        language = QStringLiteral("English");
    store.Settings->SetStringValue(QStringLiteral("Language"), QStringLiteral("English"), language);

    for (const OptionEntry &entry : optionEntries()) {
        const TOptionInfo &info = entry.info;
        switch (info.Type) {
        case TOptionType::Language:
            break;
        case TOptionType::ProtectedText:
            saveProtectedText(info.Name, valueOf(entry.target).toString());
            break;
        case TOptionType::FileList: {
            // A reference, so removing entries below also shortens the list that the running
            // program uses.
            QStringList &files = *std::get<QStringList *>(entry.target);
            // Runs from the end, because removeAt moves later entries down. With three files and
            // the middle one gone, it visits 2, removes 1 and then visits 0; a forward loop would
            // skip the entry that moved into place 1.
            for (qsizetype i = files.size() - 1; i >= 0; --i) {
                if (files.at(i).isEmpty() || !QFileInfo::exists(files.at(i)))
                    files.removeAt(i);
            }
            store.Settings->SetStringValue(info.Name, info.Default.toString(),
                                           files.join(QStringLiteral("\r\n")));
            break;
        }
        default:
            writeStored(info.Name, info.Type, info.Default, valueOf(entry.target));
            break;
        }
    }
}

void InitializeOptions()
{
    // Reads the names from reg.enc in the program folder and leaves the rest to the other
    // overload, which callers with ready-made information can use directly.
    InitializeOptions(ReadOEMInfo(GetAppFolder() + QStringLiteral("reg.enc")));
}

void InitializeOptions(const TOEMInfo &info)
{
    // Must come first: the settings key below and the InfoGrabber folder are both built from the
    // company and product names in OEMInfo.
    OEMInfo = info;
    OpenSettings(QStringLiteral("Software\\") + OEMInfo.CompanyName + QLatin1Char('\\') +
                 OEMInfo.ProductName);
    LoadOptions();
    CopyDefaultInfoGrabberFiles();
    // Set whether or not the file exists, since copying the defaults can fail or find nothing to
    // copy.
    store.InfoGrabberFile = GetInfoGrabberFolder() + QStringLiteral("infograbber.xml");
}

// A second call does no harm to what is stored: the store is closed by then, so SaveOptions
// returns before it could write the emptied texts.
void FinalizeOptions()
{
    // Has to run before the lines below, as it needs both the open store and the values that are
    // about to be cleared.
    SaveOptions();
    store.Settings.reset();
    // Emptied so that a later LoadOptions, which appends, does not list the files twice.
    store.RecentDBs.clear();
    for (const OptionEntry &entry : optionEntries()) {
        // Clears the text options, the proxy password and the pick lists among them. Numbers and
        // switches keep their last values.
        if (auto *text = std::get_if<QString *>(&entry.target))
            (*text)->clear();
    }
    store.ArticleList.clear();
    store.InfoGrabberFile.clear();
}

// The globals above start at their defaults, taken from the one table.
namespace {
// The comma expression runs the reset for its effect and then yields true. Standing below the
// definition of the store, it runs after the store is constructed. Static initialisers in other
// source files may run earlier and must not rely on option values.
const bool optionsStartAtDefaults = (ResetOptionsToDefaults(), true);
} // namespace

// Returns a path ending in ".chm" even when the help is there only as a folder, so the caller has
// to be ready for both forms. The fallback path is returned without checking that it exists.
QString GetHelpFileName()
{
    const QString help = GetAppFolder() + QStringLiteral("Help/");
    const QString language = GetCurrentLanguage();
    // Translated help is looked for in these two languages; with any other language, or when the
    // translation is not installed, the general help file is used.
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

// Empty when the value was never stored or no store is open. It is not in the option table, so it
// is read from the store at each call and SaveOptions does not write it.
QString GetDefaultDBFolder()
{
    if (!ensureSettings())
        return {};
    return store.Settings->GetStringValue(QStringLiteral("DefaultDBFolder"), QString());
}

// Needs OEMInfo to be filled in, since its names form part of the path. The folder is created at
// each call if it is absent, and the result ends in a slash so that file names can be appended
// directly.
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
    // An infograbber.xml already in place marks the copying as done, so a file the user has
    // changed is not overwritten at the next start. A missing source folder is no error.
    if (QFileInfo::exists(target + QStringLiteral("infograbber.xml")) || !QFileInfo(source).isDir())
        return;
    for (const QString &name : GetFilesInFolder(source)) {
        // The first failure ends the copying, and files copied so far remain. A later start tries
        // again only while infograbber.xml is still absent from the target.
        if (!CopyFileChecked(source + name, target + name)) {
            DebugLog(QStringLiteral("[Options] cannot copy %1 into %2").arg(name, target));
            return;
        }
    }
}

QString GetUTCTimestamp()
{
    // The time is read once, so that date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDate d = now.date();
    const QTime t = now.time();
    // "%%3A" prints as "%3A", the percent-encoded colon, so the text is ready for use in a URL and
    // must not be encoded again: 07:08:09 ends up as "T07%3A08%3A09Z".
    return QString::asprintf("%.2d-%.2d-%.2dT%.2d%%3A%.2d%%3A%.2dZ", d.year(), d.month(), d.day(),
                             t.hour(), t.minute(), t.second());
}

// domainSuffix brings its own leading dot, as in ".de" or ".co.uk". Both arguments go in
// unchanged, so they must not contain characters that would need encoding. The affiliate name from
// OEMInfo forms the last part of the path.
QString BuildBuyNowLink(const QString &domainSuffix, const QString &asin)
{
    return QStringLiteral("http://www.amazon") + domainSuffix +
           QStringLiteral("/exec/obidos/ASIN/") + asin + QLatin1Char('/') +
           OEMInfo.AmazonAffiliateName;
}
