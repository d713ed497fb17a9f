/*
 * Supplies the editors, icons and lookup lists that the forms share. DataModuleCreate() builds
 * named repository items, and each makes a new editor widget whenever CreateEditor() is called.
 * Open editors of the list, lookup and style items follow later changes through signals, while
 * image combos copy their entries when made. The ellipsis actions open the dictionary form, whose
 * result goes to the options first, then to the item and, for genres, to the style tokens. Icons
 * that cost a file read are wrapped so that they load when first painted or measured.
 */
#include "database/ui/dmImagesRepository.h"

#include "core/uDialogTypes.h"
#include "core/uFileUtils.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/ui/frmSplash.h"
#include "core/ui/uCommandGuard.h"
#include "database/dmImages.h"
#include "database/ui/frmEditSimpleDictionary.h"
#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/forms/Editors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QIconEngine>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QUrl>

#include <limits>
#include <memory>
#include <optional>

// Points to the first module constructed and is cleared by that module's destructor; further
// modules leave it alone.
TDataModuleImages *DataModuleImages = nullptr;

namespace {

// A custom number without a value shows blank: its lowest value stands for none. One
// space, since an empty special text would turn that off.
const QString kNoValueText = QStringLiteral(" ");

// An icon made on first use: each of the 250 flags costs file checks and a decode, and
// the blank disc a drawing, which a start that never shows them should not pay.
class LazyIconEngine : public QIconEngine
{
public:
    // The function is only stored here; it runs at the first call that needs the real icon, so
    // whatever it captures must still be valid then.
    explicit LazyIconEngine(std::function<QIcon()> make) : m_state(std::make_shared<State>())
    {
        m_state->make = std::move(make);
    }
    // The copy shares the state, so an icon made through one copy serves the others as well.
    QIconEngine *clone() const override { return new LazyIconEngine(m_state); }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // The scale goes on as the device pixel ratio, so the real icon chooses its pixmap for
        // that screen.
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // Asking whether the icon is null makes it, for there is no other way to know. A check over
    // all flags would therefore load them all.
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("zrv-lazy"); }

private:
    // Shared by the copies Qt makes, so the icon is made once.
    struct State {
        std::function<QIcon()> make;
        // No value means not made yet; a null icon is a value too, so a flag without a file is
        // looked for only once.
        std::optional<QIcon> icon;
    };
    explicit LazyIconEngine(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    const QIcon &icon()
    {
        if (!m_state->icon) {
            m_state->icon = m_state->make ? m_state->make() : QIcon();
            // The function is not needed again, and dropping it frees what it captured.
            m_state->make = nullptr;
        }
        return *m_state->icon;
    }
    std::shared_ptr<State> m_state;
};

// The QIcon takes ownership of the engine.
QIcon lazyIcon(std::function<QIcon()> make)
{
    return QIcon(new LazyIconEngine(std::move(make)));
}

// Values stored by the data providers; the text of "MP3 Scan" is translated.
const char *const kProviders[][2] = {
    {"MusicBrainz", "MusicBrainz"},
    {"Discogs", "Discogs"},
    {"Microsoft Metaservices", "Microsoft Meta"},
    {"Last.fm", "Last.fm"},
    {"iTunes", "iTunes"},
    {"MP3 Scan", "MP3 Scan"},
};

// The flags of the regions that have no ISO code of their own.
QString flagFileName(const QString &code)
{
    // The keys are matched in upper case only; other codes are used in lower case as the file
    // name.
    static const QHash<QString, QString> special = {
        {QStringLiteral("CT"), QStringLiteral("catalonia")},
        {QStringLiteral("EN"), QStringLiteral("england")},
        {QStringLiteral("EU"), QStringLiteral("europeanunion")},
        {QStringLiteral("S"), QStringLiteral("scotland")},
        {QStringLiteral("WA"), QStringLiteral("wales")},
    };
    // "WA" gives wales.png and "DE" gives de.png.
    return special.value(code, code.toLower()) + QStringLiteral(".png");
}

// The list's lines: CR LF after each, so the last break ends a line, not an empty one.
QStringList dictLines(const QString &values)
{
    QString text = values;
    // Lists with bare LF breaks are split in the same way as those with CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Just one break is taken off: "CD\r\nVinyl\r\n" gives CD and Vinyl, while a second break at
    // the end would leave an empty line in the list.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Splitting an empty text would give one empty line instead of none.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

// The option that holds a lookup list.
QString dictOptionName(const TDict &dict)
{
    // The list is recognised by its address, so callers must pass the member of Dicts itself; a
    // copy with the same content finds no name.
    const std::pair<const TDict *, const char *> names[] = {
        {&Dicts.MediaTypes, "Dict.MediaTypes"},   {&Dicts.Channels, "Dict.Channels"},
        {&Dicts.Locations, "Dict.Locations"},     {&Dicts.Genres, "Dict.Genres"},
        {&Dicts.Conditions, "Dict.Conditions"},   {&Dicts.Statuses, "Dict.Statuses"},
        {&Dicts.Instruments, "Dict.Instruments"}, {&Dicts.Packaging, "Dict.Packaging"},
    };
    for (const auto &[list, name] : names)
        if (list == &dict)
            return QLatin1String(name);
    return QString();
}

} // namespace

// --- repository items --------------------------------------------------------------------

TEditRepositoryItem::TEditRepositoryItem(const QString &name, Factory factory, QObject *parent)
    : QObject(parent), FFactory(std::move(factory))
{
    setObjectName(name);
}

QWidget *TEditRepositoryItem::CreateEditor(QWidget *parent) const
{
    // The derived items pass no factory and override this method; a plain item without one gives
    // null.
    return FFactory ? FFactory(parent) : nullptr;
}

TEditRepositoryListItem::TEditRepositoryListItem(const QString &name, bool editable,
                                                 QObject *parent)
    : TEditRepositoryItem(name, {}, parent), FEditable(editable)
{
}

// Editors already open take over the new items through the signal; later ones read FItems when
// they are made.
void TEditRepositoryListItem::SetItems(const QStringList &items)
{
    FItems = items;
    emit ItemsChanged(FItems);
}

QWidget *TEditRepositoryListItem::CreateEditor(QWidget *parent) const
{
    auto *editor = new ComboButtonEdit(FEditable, parent);
    editor->setItems(FItems);
    // A new editor starts without a selection, so it does not show the first item as if it were
    // the value.
    editor->comboBox()->setCurrentIndex(-1);
    // The action is looked up once, when the editor is made. An editor made before the action was
    // set keeps its button hidden.
    QAction *action = FAction;
    editor->ellipsisButton()->setVisible(action != nullptr);
    if (action) {
        editor->ellipsisButton()->setToolTip(action->text());
        connect(editor, &ComboButtonEdit::ellipsisClicked, action, &QAction::trigger);
    }
    // The drop-down shows the list as just edited.
    connect(this, &TEditRepositoryListItem::ItemsChanged, editor, &ComboButtonEdit::setItems);
    return editor;
}

TEditRepositoryImageComboItem::TEditRepositoryImageComboItem(const QString &name, QObject *parent)
    : TEditRepositoryItem(name, {}, parent)
{
}

// The entries are copied into the combo, so a later change to Entries, such as a new translation,
// reaches only editors made afterwards.
QWidget *TEditRepositoryImageComboItem::CreateEditor(QWidget *parent) const
{
    auto *combo = new QComboBox(parent);
    combo->setProperty("zrvEditor", true);
    for (const Entry &e : Entries)
        combo->addItem(e.Icon, e.Text, e.Value);
    return combo;
}

// Selects the entry that holds the value; failing that, the entry for null; failing that, nothing.
// With the countries, an unknown code therefore shows the empty entry, while a combo without a
// null entry goes blank.
void TEditRepositoryImageComboItem::SetEditorValue(QComboBox *editor, const QVariant &value)
{
    int found = -1;
    for (int i = 0; i < editor->count(); ++i) {
        const QVariant v = editor->itemData(i);
        // Null matches null alone, checked before the comparison, so that no conversion between
        // types can make a null equal to an entry such as 0.
        if (value.isNull() ? v.isNull() : (!v.isNull() && v == value)) {
            found = i;
            break;
        }
    }
    if (found < 0)
        for (int i = 0; i < editor->count(); ++i)
            if (editor->itemData(i).isNull()) {
                found = i;
                break;
            }
    editor->setCurrentIndex(found);
}

// No selection and a selected null entry both read as null.
QVariant TEditRepositoryImageComboItem::EditorValue(const QComboBox *editor)
{
    return editor->currentIndex() < 0 ? QVariant() : editor->currentData();
}

TEditRepositoryLookupItem::TEditRepositoryLookupItem(const QString &name, QObject *parent)
    : TEditRepositoryItem(name, {}, parent)
{
}

QWidget *TEditRepositoryLookupItem::CreateEditor(QWidget *parent) const
{
    auto *editor = new ComboButtonEdit(false, parent);
    // Fills the combo from Source and is run again at every ListChanged. It may capture the editor
    // because the connection below ends with it.
    const auto fill = [this, editor] {
        QComboBox *combo = editor->comboBox();
        // Taken before clear(), which would lose the selection.
        const QVariant current = combo->currentData();
        combo->clear();
        if (Source)
            for (const auto &[key, name] : Source())
                combo->addItem(name, key);
        // The selection is found again by key, so it survives renaming and reordering; findData()
        // gives -1 for a key that is gone, which leaves the editor blank.
        combo->setCurrentIndex(current.isValid() ? combo->findData(current) : -1);
    };
    fill();
    QAction *action = EllipsisAction;
    editor->ellipsisButton()->setVisible(action != nullptr);
    if (action)
        connect(editor, &ComboButtonEdit::ellipsisClicked, action, &QAction::trigger);
    connect(this, &TEditRepositoryLookupItem::ListChanged, editor, fill);
    return editor;
}

// Builds the page address from a service name and an id. A blank id or an unknown service gives an
// empty text, which the link buttons take as nothing to open.
QString ServicePageUrl(const QString &kind, const QString &value)
{
    // The blanks go first, then the rest is encoded: " 12/3 " becomes the segment 12%2F3.
    const QString id = value.trimmed();
    if (id.isEmpty())
        return {};
    // The value is a path segment: encode it so that "/", "?" or "#" cannot change the
    // address.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(id));
    if (kind == QLatin1String("ASIN"))
        return QStringLiteral("https://www.amazon.com/dp/") + segment;
    if (kind == QLatin1String("Discogs"))
        return QStringLiteral("https://www.discogs.com/release/") + segment;
    if (kind == QLatin1String("MusicBrainz"))
        return QStringLiteral("https://musicbrainz.org/release/") + segment;
    return {};
}

// Searches the folders on each call and keeps nothing; the lazy icons are what saves repeated
// loading. Without a usable file the icon is null.
QIcon CountryFlag(const QString &code)
{
    if (code.isEmpty())
        return {};
    // The build copies the flags beside the program; the Debian package's folder serves
    // a program that runs from elsewhere.
    const QString file = flagFileName(code);
    for (const QString &folder : {GetAppFolder() + QStringLiteral("Flags/"),
                                  QStringLiteral("/usr/share/flags/countries/16x11/")}) {
        const QString path = folder + file;
        if (QFileInfo::exists(path)) {
            QPixmap pixmap;
            // A file that exists but does not load is passed over, and the next folder gets its
            // turn.
            if (pixmap.load(path))
                return QIcon(pixmap);
        }
    }
    return {};
}

// --- the module ------------------------------------------------------------------------

TDataModuleImages::TDataModuleImages(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModuleImages"));
    // Opening a target and showing the dictionary form go through these two functions, read at the
    // moment of use, so replacing one affects editors already made.
    OpenInShell = [](const QString &target) { ShellOpen(target); };
    ShowDictionaryForm = [](TEditSimpleDictionaryForm &form) { return form.exec(); };
    DataModuleCreate();
    // Set after DataModuleCreate(), so code that runs during the creation still finds the pointer
    // null.
    if (!DataModuleImages)
        DataModuleImages = this;
}

TDataModuleImages::~TDataModuleImages()
{
    if (DataModuleImages == this)
        DataModuleImages = nullptr;
}

// The item makes an edit with one arrow button that opens the service page for the text in it.
TEditRepositoryItem *TDataModuleImages::MakeLinkItem(const QString &name, const QString &kind)
{
    return new TEditRepositoryItem(
        name,
        [this, name, kind](QWidget *parent) {
            auto *edit = new ButtonEdit(parent);
            edit->setObjectName(name);
            edit->addButton(QApplication::style()->standardIcon(QStyle::SP_ArrowRight), kind);
            ConnectGuarded(edit, &ButtonEdit::buttonClicked, this, [this, edit, kind] {
                // The text is read at the click, so the page belongs to what the edit shows then,
                // stored or not.
                const QString url = ServicePageUrl(kind, edit->text());
                if (!url.isEmpty() && OpenInShell)
                    OpenInShell(url);
            });
            return edit;
        },
        this);
}

// Starts from an empty list, so it can run again without doubling entries. The null entry has to
// come first, since InitLanguage() looks for it there.
void TDataModuleImages::FillCountries()
{
    repCountries->Entries.clear();
    repCountries->Entries.append({QVariant(), GetLangString(QStringLiteral("cSEmpty")), QIcon()});
    for (const TCountry &c : CountryList()) {
        // The code is captured by value because the flag is loaded long after the loop variable is
        // gone.
        const QIcon flag = lazyIcon([code = c.Code] { return CountryFlag(code); });
        // The map and the combo entry hold the same lazy icon, so a flag loaded for one is there
        // for the other.
        ilCountries.insert(c.Code, flag);
        repCountries->Entries.append({c.Code, c.Name, flag});
    }
}

// Builds everything once, in an order that matters: the items exist before the table that links
// them with lists and actions, and the style tokens come last because they are taken from the
// filled genres. The items and actions have the module as parent and are deleted with it.
void TDataModuleImages::DataModuleCreate()
{
    SetSplashStatus(GetLangString(QStringLiteral("cSSplashLoadingImages")));

    repDataProviders = new TEditRepositoryImageComboItem(QStringLiteral("repDataProviders"), this);
    for (const auto &p : kProviders)
        repDataProviders->Entries.append(
            {QString::fromLatin1(p[0]), QString::fromLatin1(p[1]), QIcon()});

    // The country list comes sorted by name; the empty entry stays first.
    repCountries = new TEditRepositoryImageComboItem(QStringLiteral("repCountries"), this);
    FillCountries();

    // Makes an empty item; the dictionary ones get their lines in the loop over `lists` below, the
    // two fixed ones right here.
    const auto listItem = [this](const char *name, bool editable = true) {
        return new TEditRepositoryListItem(QLatin1String(name), editable, this);
    };
    repMediaTypes = listItem("repMediaTypes");
    repConditions = listItem("repConditions");
    repGenres = listItem("repGenres");
    repInstruments = listItem("repInstruments");
    repChannels = listItem("repChannels");
    repStatuses = listItem("repStatuses");
    repLocations = listItem("repLocations");
    repPackaging = listItem("repPackaging");
    repSpars = listItem("repSpars", false);
    repSpars->SetItems({QStringLiteral("AAD"), QStringLiteral("ADD"), QStringLiteral("DAD"),
                        QStringLiteral("DDD")});
    repServicesMediaTypes = listItem("repServicesMediaTypes", false);
    repServicesMediaTypes->SetItems({QStringLiteral("Any"), QStringLiteral("CD"),
                                     QStringLiteral("Vinyl"), QStringLiteral("Digital"),
                                     QStringLiteral("DVD & BluRay"), QStringLiteral("Cassette")});

    repFriends = new TEditRepositoryLookupItem(QStringLiteral("repFriends"), this);

    // An item whose editors `make` builds, each named after the item.
    const auto editorItem = [this](const char *name, TEditRepositoryItem::Factory make) {
        const QString itemName = QLatin1String(name);
        return new TEditRepositoryItem(
            itemName,
            [itemName, make](QWidget *parent) {
                QWidget *editor = make(parent);
                // The result is used without a check, so `make` must always return a widget.
                editor->setObjectName(itemName);
                return editor;
            },
            this);
    };

    // Custom-field editors by data type.
    repCustomTextEdit =
        editorItem("repCustomTextEdit", [](QWidget *parent) { return new QLineEdit(parent); });
    repCustomNumberEdit = editorItem("repCustomNumberEdit", [](QWidget *parent) {
        auto *spin = new QSpinBox(parent);
        // The range spans all of int, and its lowest number is given up as the sign for no value.
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        spin->setSpecialValueText(kNoValueText);
        return spin;
    });
    repCustomFloatEdit = editorItem("repCustomFloatEdit", [](QWidget *parent) {
        auto *spin = new QDoubleSpinBox(parent);
        // -1e12 shows as blank, so the amounts that can be shown begin just above it.
        spin->setRange(-1e12, 1e12);
        spin->setDecimals(4);
        spin->setSingleStep(0.1);
        spin->setSpecialValueText(kNoValueText);
        return spin;
    });
    edUsersCurrency = editorItem("edUsersCurrency", [](QWidget *parent) {
        auto *spin = new QDoubleSpinBox(parent);
        spin->setRange(-1e12, 1e12);
        spin->setDecimals(2);
        // The symbol is read when an editor is made; one already open keeps its prefix after a
        // change of currency.
        spin->setPrefix(CurrencySymbol.isEmpty() ? QString() : CurrencySymbol + u' ');
        spin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        spin->setSpecialValueText(kNoValueText);
        return spin;
    });
    cbNotNull = editorItem("cbNotNull", [](QWidget *parent) {
        auto *check = new QCheckBox(parent);
        check->setChecked(false); // null shows unchecked
        return check;
    });
    repNo = editorItem("repNo", [](QWidget *parent) {
        auto *spin = new QSpinBox(parent);
        // Here 0 is the lowest value and shows blank; a new spin box starts at 0 and so starts
        // blank.
        spin->setRange(0, std::numeric_limits<int>::max());
        spin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        spin->setSpecialValueText(kNoValueText);
        return spin;
    });
    repDateTimeEdit =
        editorItem("repDateTimeEdit", [](QWidget *parent) { return new DateTimeEditor(parent); });
    cbCustomDataTypes =
        new TEditRepositoryImageComboItem(QStringLiteral("cbCustomDataTypes"), this);
    const char *const dataTypes[] = {"Text (string)", "Number (integer)", "Floating number (float)",
                                     "Currency (float)", "Boolean"};
    // The position in dataTypes is the value the entry carries, so the order of the names is fixed
    // and a new name needs a higher limit here.
    for (int i = 0; i < 5; ++i)
        cbCustomDataTypes->Entries.append({i, QLatin1String(dataTypes[i]), QIcon()});
    repSimplePositiveNumber = editorItem("repSimplePositiveNumber", [](QWidget *parent) {
        auto *spin = new QSpinBox(parent);
        // Unlike in repNo, 0 stays visible as a number, since the blank is one below it.
        spin->setRange(-1, std::numeric_limits<int>::max());
        // -1 stands for null and shows as empty.
        spin->setSpecialValueText(QStringLiteral(" "));
        // A spin box starts at 0, which would show as a real value.
        spin->setValue(-1);
        return spin;
    });
    repRatingControl =
        editorItem("repRatingControl", [](QWidget *parent) { return new RatingEdit(parent); });
    repASIN = MakeLinkItem(QStringLiteral("repASIN"), QStringLiteral("ASIN"));
    repDiscogs = MakeLinkItem(QStringLiteral("repDiscogs"), QStringLiteral("Discogs"));
    repMusicBrainz = MakeLinkItem(QStringLiteral("repMusicBrainz"), QStringLiteral("MusicBrainz"));
    repSelectFolder = editorItem("repSelectFolder", [this](QWidget *parent) {
        auto *edit = new ButtonEdit(parent);
        // The handler knows the buttons by index, 0 for this one and 1 for the next, so the order
        // of the two calls matters.
        edit->addButton(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon),
                        QStringLiteral("Open"));
        edit->addButton(QIcon(), QStringLiteral("Browse"));
        ConnectGuarded(edit, &ButtonEdit::buttonClicked, this, [this, edit](int index) {
            const QString path = edit->text().trimmed();
            if (index == 0) {
                // Only a folder that exists is handed on; an empty path is ruled out first,
                // because QDir takes it as the current folder.
                if (!path.isEmpty() && QDir(path).exists() && OpenInShell)
                    OpenInShell(path);
            } else if (index == 1) {
                TcxShellBrowserDialogEx dialog;
                dialog.Path = path;
                if (dialog.Execute(edit)) {
                    edit->setText(dialog.Path);
                    // Emitted by hand, so that whoever listens for typing learns of the chosen
                    // folder as well.
                    emit edit->textEdited(dialog.Path);
                }
            }
        });
        return edit;
    });
    repStyles = editorItem("repStyles", [this](QWidget *parent) {
        auto *edit = new TokenEdit(parent);
        // The tokens of the moment come first, then the signal keeps the open editor up to date.
        edit->setOfferedTokens(FStyleTokens);
        connect(this, &TDataModuleImages::StyleTokensChanged, edit, &TokenEdit::setOfferedTokens);
        return edit;
    });
    repArtists = editorItem("repArtists", [](QWidget *parent) { return new TokenEdit(parent); });

    // The eight lists and their editing actions.
    struct ListAction {
        // Points to the member that receives the action, which lets one loop fill all eight.
        QAction **action;
        const char *name;
        const char *label;
        TEditRepositoryListItem *item;
        // The address of the member of Dicts, which dictOptionName() later compares.
        const TDict *dict;
    };
    const ListAction lists[] = {
        {&actEditMediaTypes, "actEditMediaTypes", "Media types", repMediaTypes, &Dicts.MediaTypes},
        {&actEditChannels, "actEditChannels", "Channels", repChannels, &Dicts.Channels},
        {&actEditStatuses, "actEditStatuses", "Statuses", repStatuses, &Dicts.Statuses},
        {&actEditInstruments, "actEditInstruments", "Instruments", repInstruments,
         &Dicts.Instruments},
        {&actEditLocations, "actEditLocations", "Localtions", repLocations, &Dicts.Locations},
        {&actEditGenres, "actEditGenres", "Genres", repGenres, &Dicts.Genres},
        {&actEditConditions, "actEditConditions", "Conditions", repConditions, &Dicts.Conditions},
        {&actEditPackaging, "actEditPackaging", "Packaging", repPackaging, &Dicts.Packaging},
    };
    for (const ListAction &l : lists) {
        auto *action = new QAction(QStringLiteral("..."), this);
        action->setObjectName(QLatin1String(l.name));
        *l.action = action;
        // The item is filled before its action can be triggered, from the list as it stands now.
        l.item->SetItems(dictLines(l.dict->Values));
        l.item->SetEllipsisAction(action);
        // The values are copied out of `l`, because the click comes after the local table is gone.
        const TDict *dict = l.dict;
        TEditRepositoryListItem *item = l.item;
        const QString label = QLatin1String(l.label);
        ConnectGuarded(action, &QAction::triggered, this,
                       [this, dict, item, label] { LauchDictionaryEditForm(*dict, label, item); });
    }
    actEditFriends = new QAction(QStringLiteral("..."), this);
    actEditFriends->setObjectName(QStringLiteral("actEditFriends"));
    repFriends->EllipsisAction = actEditFriends;
    ConnectGuarded(actEditFriends, &QAction::triggered, this, [this] {
        emit editFriendsRequested();
        // Sent after the request, so changes made by a slot that ran within the emit above appear
        // in the open editors.
        emit repFriends->ListChanged();
    });

    ImageBlankCDLarge = lazyIcon([] {
        QPixmap blank;
        // Picture data that cannot be decoded gives a null icon, which is then kept like any
        // other.
        return blank.loadFromData(GetBlankCDPicture().toByteArray()) ? QIcon(blank) : QIcon();
    });

    InitLanguage();
    RebuildStyleTokens();
}

// Puts the translated texts into the entries and may be called again after a change of language.
void TDataModuleImages::InitLanguage()
{
    // The first entry is changed only if it is the null one, so a list without it keeps its first
    // country.
    if (!repCountries->Entries.isEmpty() && repCountries->Entries.first().Value.isNull())
        repCountries->Entries.first().Text = GetLangString(QStringLiteral("cSEmpty"));
    for (auto &e : repDataProviders->Entries)
        if (e.Value.toString() == QLatin1String("MP3 Scan"))
            e.Text = GetLangString(QStringLiteral("cSMP3Scan"));
}

// The styles offer the lines of the genre list, so this has to run after each change to it.
void TDataModuleImages::RebuildStyleTokens()
{
    FStyleTokens = repGenres->Items();
    emit StyleTokensChanged(FStyleTokens);
}

// Edits one lookup list in a dialog and returns whether the user kept the changes. `Dict` must be
// a member of Dicts, since the option name is found by its address; the repository item may be
// null.
bool TDataModuleImages::LauchDictionaryEditForm(const TDict &Dict, const QString &FieldDisplayName,
                                                TEditRepositoryListItem *RepositoryProperties)
{
    // Without an owner set for the dialogs, the active window takes its place.
    QWidget *owner = DialogOwner ? DialogOwner.data() : QApplication::activeWindow();
    auto form = std::unique_ptr<TEditSimpleDictionaryForm>(
        TAbstractLayoutForm::Create<TEditSimpleDictionaryForm>(owner));
    form->SetValues(Dict);
    form->SetDictionaryFieldName(FieldDisplayName);
    // Any other result leaves the options, the list and the item untouched.
    if (ShowDictionaryForm(*form) != mrOk)
        return false;
    TZRVOptions options;
    options.SetValue(dictOptionName(Dict), form->ValuesText());
    // The lines come from Dict.Values and not from the form, so this step relies on SetValue()
    // having run before it.
    if (RepositoryProperties)
        RepositoryProperties->SetItems(dictLines(Dict.Values));
    options.Save();
    // Comes after SetItems(), because the tokens are read from the item.
    if (RepositoryProperties == repGenres)
        RebuildStyleTokens();
    return true;
}

// Returns the shared item of the module, which the caller must not delete; an unknown data type
// gives null.
TEditRepositoryItem *TDataModuleImages::GetCustomFieldRepositoryItem(int DataType) const
{
    switch (DataType) {
    case cfdtText:
        return repCustomTextEdit;
    case cfdtInteger:
        return repCustomNumberEdit;
    case cfdtFloat:
        return repCustomFloatEdit;
    case cfdtCurrency:
        return edUsersCurrency;
    case cfdtBoolean:
        return cbNotNull;
    default:
        return nullptr;
    }
}
