/*
 * Builds the nine option pages in code, fills them from a TZRVOptions store and two registry
 * values, and writes them back on OK. PrepareShow has to run before each showing: it notes the
 * theme and connection in force, then loads the controls. Some changes act before OK: a theme
 * choice is posted to the main window as a preview, a connection test puts its values into the
 * options, and a language choice is loaded at once. Cancel takes back the preview and the tested
 * connection, but not a language change or a reset to defaults. Captions are held as language keys
 * beside their widgets, so InitLanguage can retranslate the open window.
 */
#include "editors/frmOptions.h"

#include "core/uArticles.h"
#include "core/uDebug.h"
#include "core/uDefaults.h"
#include "core/uKWStrings.h"
#include "core/uOptions.h"
#include "core/uRegistry.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "core/ui/uThemeChangedEvent.h"
#include "database/dmImages.h"
#include "database/dmMain.h"
#include "online/uHTTPDownloader.h"
#include "online/ui/frmServiceUpdater.h"
#include "platform/ui/forms/FlushLayout.h"
#include "platform/ui/ribbon/RibbonTheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

// The destructor sets this back to null when the window it points to goes away.
TOptionsForm *OptionsForm = nullptr;

using namespace Qt::StringLiterals;

namespace {

// The event carries no data, so its receiver recognises it by this number alone.
const QEvent::Type kLanguageChanged = QEvent::Type(QEvent::User + 8);

// The position in this list is what the option ThemeIndex stores. Inserting or moving an entry
// would change the theme that existing settings select.
const char *const kThemes[] = {
    "Office 2019 - Black",      "Office 2019 - Colorful",    "Office 2019 - Dark gray",
    "Office 2019 - White",      "Office 2016 - Colorful",    "Office 2016 - Dark gray",
    "Office 2016 - Light gray", "Office 2016 - Medium gray", "Office 2016 - White",
    "Office 2013 - Dark gray",  "Office 2013 - Light gray",  "Office 2013 - White",
    "Office 2010 - Blue",       "Office 2010 - Black",       "Office 2010 - Silver",
    "Office 2007 - Blue",       "Office 2007 - Silver",      "Office 2007 - Black"};
// Stored by position as well, in ColorSchemeAccentIndex.
const char *const kAccents[] = {"Yellow", "Blue", "Green", "Orange", "Purple"};
// Both search services store a position in this list as their media type.
const char *const kServiceMediaTypes[] = {"Any",     "CD",           "Vinyl",
                                          "Digital", "DVD & BluRay", "Cassette"};
// Here the text itself is stored, so the order is free. The trailing blanks belong to the symbols
// and separate them from the amount.
const char *const kCurrencies[] = {"",   "$",   "€",   "£",  "¥",    "zł ",  "Kč ",  "p",
                                   "R$", "kr ", "Ft ", "₨ ", "грн ", "руб ", "CHF ", "₤"};
// The position is stored as the update interval, 0 to 3. LoadControls clamps to that range, so a
// new entry needs a new upper bound there.
const char *const kUpdateIntervalKeys[] = {"cSUpdateApplicationStarts", "cSUpdate3Days",
                                           "cSUpdateWeekly", "cSUpdateMonthly"};
// The position is stored as Articles.DisplayMode.
const char *const kArticleDisplayKeys[] = {"cSArticlesDisplayAsIs", "cSArticlesDisplayBeginning",
                                           "cSArticlesDisplayEnd", "cSArticlesDisplayRemove"};
// The position is stored as a custom field's DataType. BuildCustomFieldRows accepts 0 to 4, which
// has to agree with the length of this list.
const char *const kCustomTypeKeys[] = {"cScbCustomDataTypesString", "cScbCustomDataTypesInt",
                                       "cScbCustomDataTypesFloat", "cScbCustomDataTypesCurrency",
                                       "cScbCustomDataTypesBool"};
// This value and the next are kept directly in the registry and not in the options store, which is
// why loading, storing and resetting each treat them separately.
const QString kAutoUpdate = QStringLiteral("Auto Update");
const QString kAutoUpdateInterval = QStringLiteral("Auto Update Interval");

QString lang(const char *key)
{
    return GetLangString(QString::fromLatin1(key));
}

// Items refilled from the language table with the selection kept.
void refill(QComboBox *combo, const QStringList &texts)
{
    // The selection is kept by position, because the texts are about to change language.
    const int index = combo->currentIndex();
    // Without the block, filling an empty combo would report a change of selection that nobody
    // made.
    const QSignalBlocker block(combo);
    for (int i = 0; i < texts.size(); ++i) {
        if (i < combo->count())
            combo->setItemText(i, texts.at(i));
        else
            combo->addItem(texts.at(i));
    }
    // Adding the first item to an empty combo selects it; this puts back the earlier index, even
    // if that was -1.
    combo->setCurrentIndex(index);
}

// The array length is deduced from the argument. With translate the items are language keys;
// without it they are UTF-8 literals such as the currency signs.
template <size_t N> QStringList texts(const char *const (&items)[N], bool translate)
{
    QStringList out;
    for (const char *item : items)
        out << (translate ? lang(item) : QString::fromUtf8(item));
    return out;
}

QComboBox *indexCombo(const QStringList &items)
{
    auto *combo = new QComboBox;
    combo->addItems(items);
    return combo;
}

// A country image combo: the empty entry, then every country; item data is the code.
QComboBox *countryCombo()
{
    auto *combo = new QComboBox;
    combo->addItem(QString(), QString());
    for (const TCountry &country : CountryList())
        combo->addItem(country.Name + QStringLiteral(" (") + country.Code + QLatin1Char(')'),
                       country.Code);
    return combo;
}

// Selects the entry with this data, and the first entry when the data is blank and not found. An
// unknown value is appended and selected: with no catalogue open, owner id 7 shows as "7" and OK
// stores 7 again.
void selectData(QComboBox *combo, const QVariant &data)
{
    int index = combo->findData(data);
    if (index < 0 && data.isValid() && !data.toString().isEmpty()) {
        // A stored value the list does not hold stays as it is.
        combo->addItem(data.toString(), data);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index < 0 ? 0 : index);
}

// An editable combo for values that need not be in its list. NoInsert keeps Enter from adding the
// typed text as an item.
QComboBox *listCombo()
{
    auto *combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// Refills the list from a dictionary without losing what the edit field holds, since clear()
// empties that too.
void fillList(QComboBox *combo, const TDict &dict)
{
    const QString text = combo->currentText();
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QString());
    // The dictionary is one string with CRLF between its entries; empty entries are skipped, as
    // the blank item above already stands for no value.
    for (const QString &line : dict.Values.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        combo->addItem(line);
    combo->setEditText(text);
}

QSpinBox *spin(int min, int max)
{
    auto *box = new QSpinBox;
    box->setRange(min, max);
    return box;
}

// Adds a scrollable page and hands back its form layout. The tab gets no title here: InitLanguage
// titles the tabs by position.
QWidget *page(QTabWidget *tabs, QFormLayout **form)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    *form = new QFormLayout(content);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    scroll->setWidget(content);
    tabs->addTab(scroll, QString());
    return content;
}

// Sets the object name and returns the widget in its own type, so a control can be created, named
// and assigned in one expression.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Page tabs down the left side with their captions written across, so that all nine fit
// beside the pages (a left tab bar would turn its captions on end and need scrolling).
class TSideTabBar : public QTabBar
{
public:
    // For a tab bar on the left, the base class measures tabs for upright captions, say 30 wide
    // and 120 high. Swapping the sides gives 120 by 30, enough for a caption written across.
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        size.transpose();
        return size;
    }

protected:
    // Draws each tab's shape as the style does, then its label turned by 90 degrees to cancel the
    // turn the style gives captions on the left side.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionTab option;
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i))
                continue;
            // The option is filled afresh for each tab, so the label rectangle set further down
            // does not carry over into the next one.
            initStyleOption(&option, i);
            painter.drawControl(QStyle::CE_TabBarTabShape, option);
            // The rotation must end with this label, or the following tabs would be drawn turned
            // as well.
            painter.save();
            // The label rectangle is the tab's with its sides swapped, about the same centre. For
            // a tab of 120 by 30 the style writes along the long side of a 30 by 120 area, and the
            // rotation lays that area exactly over the tab.
            QSize size = option.rect.size();
            size.transpose();
            QRect label(QPoint(), size);
            label.moveCenter(option.rect.center());
            option.rect = label;
            const QPoint centre = tabRect(i).center();
            // Moving to the centre and back makes the painter turn about the middle of the tab and
            // not about the corner of the bar.
            painter.translate(centre);
            painter.rotate(90);
            painter.translate(-centre);
            painter.drawControl(QStyle::CE_TabBarTabLabel, option);
            painter.restore();
        }
    }
};

class TSideTabs : public QTabWidget
{
public:
    TSideTabs()
    {
        // Qt wants a custom tab bar set before the first page is added, so it is done in the
        // constructor.
        setTabBar(new TSideTabBar);
        setTabPosition(QTabWidget::West);
    }
};

} // namespace

// Works on the caller's options if given, which then have to outlive the window, or else on a
// store of its own. FOwnOptions has to be declared ahead of FOptions, as members are initialised
// in declaration order. A null mainWindow is allowed and simply means no previews or language
// events are posted.
TOptionsForm::TOptionsForm(QWidget *owner, QObject *mainWindow, TZRVOptions *options)
    : TAbstractLayoutForm(owner), FMainWindow(mainWindow),
      FOwnOptions(options ? nullptr : std::make_unique<TZRVOptions>()),
      FOptions(options ? options : FOwnOptions.get())
{
    setObjectName(QStringLiteral("OptionsForm"));
    // A theme previewed from here restyles the window at once: kept, the colours it was
    // shown with would put the old text colour on the new tabs.
    connect(ApplicationColorScheme::instance(), &ApplicationColorScheme::changed, this, [this] {
        // An empty palette drops the roles set earlier, so the window takes the application's
        // colours again before the background is applied.
        setPalette(QPalette());
        ApplyBackgroundColor();
    });
    // The controls have to exist first: FillLanguages needs cbLang, and InitLanguage returns early
    // as long as tabs is null.
    BuildControls();
    FormCreate();
    FillLanguages();
    resize(780, 760);
}

TOptionsForm::~TOptionsForm()
{
    // The global may point to another window by now, so it is cleared only by the one it names.
    if (OptionsForm == this)
        OptionsForm = nullptr;
}

QVariant TOptionsForm::Option(const QString &name) const
{
    return FOptions->Value(name);
}

// A value the store refuses is logged and dropped, so one bad value does not keep StoreControls
// from writing the rest.
void TOptionsForm::SetOption(const QString &name, const QVariant &value)
{
    if (!FOptions->SetValue(name, value))
        DebugLog(
            QStringLiteral("[Options] the option %1 does not take %2").arg(name, value.toString()));
}

// Creates the pages in the order InitLanguage lists their titles and TTab numbers them; a new page
// must take the same place in all three. Controls get language keys instead of texts. Signals are
// connected at the end, after the fixed lists have been filled, so filling them starts no preview.
void TOptionsForm::BuildControls()
{
    tabs = named(new TSideTabs, "tabs");
    lgContainerLayout->addWidget(tabs);
    // Pairs a widget with its language key. InitLanguage goes through these pairs each time the
    // language changes.
    const auto caption = [this](QWidget *w, const char *key) {
        FCaptions.append({w, QString::fromLatin1(key)});
        return w;
    };
    // Puts a translated label before the field; the label and not the field is what gets
    // registered.
    const auto row = [&caption](QFormLayout *form, const char *key, QWidget *field) {
        auto *label = new QLabel;
        caption(label, key);
        form->addRow(label, field);
    };
    // A field that spans its row and carries the caption itself (a check box, a button).
    const auto wide = [&caption](QFormLayout *form, const char *key, QWidget *field) {
        caption(field, key);
        form->addRow(field);
    };
    QFormLayout *f = nullptr;

    // User interface
    page(tabs, &f);
    cbLang = named(new QComboBox, "cbLang");
    row(f, "cSLanguage", cbLang);
    cbCurrency = named(new QComboBox, "cbCurrency");
    // Editable, so a currency symbol that is not in the list can be entered too.
    cbCurrency->setEditable(true);
    cbCurrency->setInsertPolicy(QComboBox::NoInsert);
    cbCurrency->addItems(texts(kCurrencies, false));
    row(f, "cSCurrencySymbol", cbCurrency);
    cbTheme = named(indexCombo(texts(kThemes, false)), "cbTheme");
    row(f, "cSTheme", cbTheme);
    cbColorSchemeAccent = named(indexCombo(texts(kAccents, false)), "cbColorSchemeAccent");
    row(f, "cSlColorSchemeAccent", cbColorSchemeAccent);
    auto *size = new QWidget;
    auto *sizeRow = flushRow(size);
    edtTSWidth = named(spin(0, 10000), "edtTSWidth");
    edtTSHeight = named(spin(0, 10000), "edtTSHeight");
    sizeRow->addWidget(edtTSWidth);
    sizeRow->addWidget(new QLabel(QStringLiteral("x")));
    sizeRow->addWidget(edtTSHeight);
    sizeRow->addStretch();
    row(f, "cSThumbSize", size);
    cbNonClientDrawing = named(new QCheckBox, "cbNonClientDrawing");
    wide(f, "cSNonClientDraw", cbNonClientDrawing);

    // Configuration of the search services
    page(tabs, &f);
    FServicesDesc = new QLabel;
    FServicesDesc->setWordWrap(true);
    wide(f, "cSOptionsServicesConfDesc", FServicesDesc);
    // Builds one service's group and returns the new controls through the references, which are
    // the form's members. It captures f by reference, so the group lands on the page being built
    // at the time of the call.
    const auto serviceGroup = [&](const QString &title, QComboBox *&country, QComboBox *&media,
                                  QSpinBox *&results, const char *prefix) {
        auto *group = new QGroupBox(title);
        auto *g = new QFormLayout(group);
        country = countryCombo();
        country->setObjectName(QLatin1String(prefix) + QStringLiteral("Country"));
        row(g, "cSReleasesFieldCountryCode", country);
        media = indexCombo(texts(kServiceMediaTypes, false));
        media->setObjectName(QLatin1String(prefix) + QStringLiteral("MediaTypes"));
        row(g, "cSReleasesFieldMediaTypeId", media);
        results = spin(0, 100);
        // The number box swaps the prefix's first two letters: "cbDiscogs" gives "Discogs" and so
        // "seDiscogsNoOfResults".
        results->setObjectName(QStringLiteral("se") + QLatin1String(prefix).mid(2) +
                               QStringLiteral("NoOfResults"));
        row(g, "cSNumberOfResults", results);
        f->addRow(group);
        return group;
    };
    FDiscogsGroup = serviceGroup(QStringLiteral("Discogs"), cbDiscogsCountry, cbDiscogsMediaTypes,
                                 seDiscogsNoOfResults, "cbDiscogs");
    FMusicBrainzGroup =
        serviceGroup(QStringLiteral("MusicBrainz"), cbMusicBrainzCountry, cbMusicBrainzMediaTypes,
                     seMusicBrainzNoOfResults, "cbMusicBrainz");

    // Auto-updater
    page(tabs, &f);
    chbAutoUpdateSiteList = named(new QCheckBox, "chbAutoUpdateSiteList");
    wide(f, "cSAutoUpdateScript", chbAutoUpdateSiteList);
    cbUpdateInterval = named(indexCombo(texts(kUpdateIntervalKeys, true)), "cbUpdateInterval");
    row(f, "cSUpdateEvery", cbUpdateInterval);
    btUpdate = named(new QPushButton, "btUpdate");
    wide(f, "cSUpdateApplicationScriptNow", btUpdate);
    ConnectGuarded(btUpdate, &QPushButton::clicked, this, &TOptionsForm::btUpdateClick);

    // Digital files scan
    page(tabs, &f);
    // Each tuple holds the address of a member pointer, the object name and the language key, so
    // one loop body can create and assign all four boxes.
    for (auto [box, name, key] :
         {std::tuple{&cbMP3ScanFindCovers, "cbMP3ScanFindCovers", "cSMP3ScanFindCovers"},
          std::tuple{&cbMP3ScanBackCover, "cbMP3ScanBackCover", "cSMP3ScanBackCover"},
          std::tuple{&cbMP3ScanMediaCover, "cbMP3ScanMediaCover", "cSMP3ScanMediaCover"},
          std::tuple{&cbMP3ScanOtherImages, "cbMP3ScanOtherImages", "cSMP3ScanOtherImages"}}) {
        *box = named(new QCheckBox, name);
        wide(f, key, *box);
    }

    // Articles
    page(tabs, &f);
    cbArticlesEnabled = named(new QCheckBox, "cbArticlesEnabled");
    wide(f, "cSArticlesEnabled", cbArticlesEnabled);
    cbArticlesDisplay = named(indexCombo(texts(kArticleDisplayKeys, true)), "cbArticlesDisplay");
    row(f, "cSArticlesDisplayMode", cbArticlesDisplay);
    cbArticlesSortWithout = named(new QCheckBox, "cbArticlesSortWithout");
    wide(f, "cSArticlesSortWithout", cbArticlesSortWithout);
    clbArticlesFields = named(new QListWidget, "clbArticlesFields");
    // Row 0 stands for the artist and row 1 for the release name. Loading, storing and
    // InitLanguage rely on this order.
    for (int i = 0; i < 2; ++i) {
        auto *item = new QListWidgetItem(clbArticlesFields);
        // The rows can be ticked but not selected, as a selection would mean nothing here.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // Just high enough for the two rows: with a row height of 18 this comes to 48.
    clbArticlesFields->setMaximumHeight(clbArticlesFields->sizeHintForRow(0) * 2 + 12);
    row(f, "cSArticlesFields", clbArticlesFields);
    edtArticlesList = named(new QLineEdit, "edtArticlesList");
    row(f, "cSArticlesList", edtArticlesList);

    // Connection settings
    page(tabs, &f);
    rbAutoDetect = named(new QRadioButton, "rbAutoDetect");
    wide(f, "cSProxyAutoDetect", rbAutoDetect);
    rbDirect = named(new QRadioButton, "rbDirect");
    wide(f, "cSProxyDirect", rbDirect);
    rbUseProxy = named(new QRadioButton, "rbUseProxy");
    wide(f, "cSProxyHTTPProxy", rbUseProxy);
    FProxyGroup = new QGroupBox;
    auto *p = new QFormLayout(FProxyGroup);
    edtHost = named(new QLineEdit, "edtHost");
    // This label is fixed text with its own colon, so it is not registered for translation.
    p->addRow(QStringLiteral("Host:"), edtHost);
    edtPort = named(new QLineEdit, "edtPort");
    row(p, "cSProxyLabelPort", edtPort);
    cbAuth = named(new QCheckBox, "cbAuth");
    wide(p, "cSProxyAuth", cbAuth);
    edtUser = named(new QLineEdit, "edtUser");
    row(p, "cSProxyUsername", edtUser);
    edtPassword = named(new QLineEdit, "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, used in place of the style's own masking sign.
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    row(p, "cSProxyPassword", edtPassword);
    f->addRow(FProxyGroup);
    btnTest = named(new QPushButton, "btnTest");
    wide(f, "cSTestConnection", btnTest);
    // The lambda keeps the signal's bool from reaching TestConnection, whose parameters are a
    // callback and an address.
    ConnectGuarded(btnTest, &QPushButton::clicked, this, [this] { TestConnection(); });

    // Default values of new releases
    page(tabs, &f);
    // These seven are free-text combos; FillDefaultValueLists supplies their suggestions before
    // each loading.
    for (auto [combo, name, key] :
         {std::tuple{&vgDefaultValuesChannel, "vgDefaultValuesChannel",
                     "cSReleasesFieldChanellsId"},
          std::tuple{&vgDefaultValuesCondition, "vgDefaultValuesCondition",
                     "cSReleasesFieldConditionId"},
          std::tuple{&vgDefaultValuesMediaCondition, "vgDefaultValuesMediaCondition",
                     "cSReleasesFieldConditionMedia"},
          std::tuple{&vgDefaultValuesGenre, "vgDefaultValuesGenre", "cSTracksFieldGenreId"},
          std::tuple{&vgDefaultValuesLocation, "vgDefaultValuesLocation",
                     "cSReleasesFieldLocation"},
          std::tuple{&vgDefaultValuesMediaTypes, "vgDefaultValuesMediaTypes",
                     "cSReleasesFieldMediaTypeId"},
          std::tuple{&vgDefaultValuesStatus, "vgDefaultValuesStatus", "cSReleasesFieldStatusId"}}) {
        *combo = named(listCombo(), name);
        row(f, key, *combo);
    }
    vgDefaultValuesQuantity = named(spin(0, 1000000), "vgDefaultValuesQuantity");
    row(f, "cSReleasesFieldQuantity", vgDefaultValuesQuantity);
    vgDefaultValuesRating = named(new QDoubleSpinBox, "vgDefaultValuesRating");
    // The rating is shown as 0 to 5 stars in steps of a half but stored doubled, as a whole number
    // from 0 to 10.
    vgDefaultValuesRating->setRange(0, 5);
    vgDefaultValuesRating->setSingleStep(0.5);
    vgDefaultValuesRating->setDecimals(1);
    vgDefaultValuesRating->setSuffix(QStringLiteral(" ★"));
    row(f, "cSTracksFieldRating", vgDefaultValuesRating);
    vgDefaultValuesCountry = named(countryCombo(), "vgDefaultValuesCountry");
    row(f, "cSReleasesFieldCountryCode", vgDefaultValuesCountry);
    vgDefaultValuesOwner = named(new QComboBox, "vgDefaultValuesOwner");
    row(f, "cSReleasesFieldOwnerId", vgDefaultValuesOwner);
    vgDefaultValuesSpars = named(listCombo(), "vgDefaultValuesSpars");
    // The codes are suggestions only, since the combo is editable and its text is what gets
    // stored.
    for (const char *spars : {"", "AAD", "ADD", "DDD", "DAD", "DDA", "ADA", "AAA"})
        vgDefaultValuesSpars->addItem(QString::fromLatin1(spars));
    row(f, "cSReleasesFieldSpars", vgDefaultValuesSpars);
    vgDefaultValuesCurrency = named(new QLineEdit, "vgDefaultValuesCurrency");
    row(f, "cSReleasesFieldCurrency", vgDefaultValuesCurrency);
    vgDefaultValuesPurchaseStore = named(new QLineEdit, "vgDefaultValuesPurchaseStore");
    row(f, "cSReleasesFieldPurchaseStore", vgDefaultValuesPurchaseStore);
    vgDefaultValuesIsLive = named(new QCheckBox, "vgDefaultValuesIsLive");
    row(f, "cSReleasesFieldIsLive", vgDefaultValuesIsLive);
    vgDefaultValuesIsRare = named(new QCheckBox, "vgDefaultValuesIsRare");
    row(f, "cSReleasesFieldIsRare", vgDefaultValuesIsRare);
    vgDefaultValuesBPM = named(spin(0, 1000), "vgDefaultValuesBPM");
    row(f, "cSTracksFieldBPM", vgDefaultValuesBPM);

    // Custom fields
    page(tabs, &f);
    cbEnableCustom = named(new QCheckBox, "cbEnableCustom");
    wide(f, "cScbEnableCustom", cbEnableCustom);
    TLCustom = named(new QTreeWidget, "TLCustom");
    TLCustom->setColumnCount(3);
    TLCustom->setRootIsDecorated(true);
    TLCustom->setSortingEnabled(false);
    TLCustom->setMinimumHeight(360);
    // Two branches of ten rows: branch 0 for releases and branch 1 for tracks. The rows are made
    // once, and BuildCustomFieldRows only refills them.
    for (int kind = 0; kind < 2; ++kind) {
        auto *root = new QTreeWidgetItem(TLCustom);
        root->setFlags(Qt::ItemIsEnabled);
        for (int i = 0; i < 10; ++i) {
            auto *child = new QTreeWidgetItem(root);
            // Column 0 holds the editable name and column 2 the tick that enables the field.
            child->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsUserCheckable |
                            Qt::ItemIsSelectable);
            child->setCheckState(2, Qt::Unchecked);
            auto *type = indexCombo(texts(kCustomTypeKeys, true));
            // The type lives in a combo laid over column 1 and not in the item, so it has to be
            // read through CustomTypeCombo.
            TLCustom->setItemWidget(child, 1, type);
        }
    }
    TLCustom->expandAll();
    TLCustom->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    f->addRow(TLCustom);

    // Player
    page(tabs, &f);
    for (auto [box, name, key] : {std::tuple{&cbPlayerTaskbarButtons, "cbPlayerTaskbarButtons",
                                             "cSOptPlayerTaskbarButtons"},
                                  std::tuple{&cbPlayerTaskbarProgress, "cbPlayerTaskbarProgress",
                                             "cSOptPlayerTaskbarProgress"},
                                  std::tuple{&cbPlayerKeyboardMedia, "cbPlayerKeyboardMedia",
                                             "cSOptPlayerKeyboardMedia"}}) {
        *box = named(new QCheckBox, name);
        wide(f, key, *box);
    }

    btnResetToDefaults = named(new QPushButton, "btnResetToDefaults");
    // The reset button goes to the far left, and the stretch keeps it apart from the buttons
    // already in the row.
    lgBottomButtons->insertWidget(0, btnResetToDefaults);
    lgBottomButtons->insertStretch(1);
    ConnectGuarded(btnResetToDefaults, &QPushButton::clicked, this, [this] { ResetToDefaults(); });

    // Enable rules follow the deciding controls.
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *>{
             rbAutoDetect, rbDirect, rbUseProxy, cbAuth, chbAutoUpdateSiteList, cbMP3ScanFindCovers,
             cbArticlesEnabled, cbEnableCustom})
        ConnectGuarded(b, &QAbstractButton::toggled, this, [this] { ApplyEnableRules(); });
    // These three react while the window is open. Code that changes the combos itself has to block
    // their signals, or it would load a language or post a preview.
    connect(cbLang, &QComboBox::currentIndexChanged, this, [this] { cbLangChange(); });
    connect(cbTheme, &QComboBox::currentIndexChanged, this, [this] { ThemeChange(); });
    connect(cbColorSchemeAccent, &QComboBox::currentIndexChanged, this, [this] { ThemeChange(); });
    // OK goes through btnOKClick, so the controls are stored before the dialog closes.
    SetOKHandler([this] { btnOKClick(); });
}

// kind is 0 for releases or 1 for tracks and index is 0 to 9, as BuildControls lays out the tree.
QTreeWidgetItem *TOptionsForm::CustomFieldItem(int kind, int index) const
{
    return TLCustom->topLevelItem(kind)->child(index);
}

QComboBox *TOptionsForm::CustomTypeCombo(int kind, int index) const
{
    return qobject_cast<QComboBox *>(TLCustom->itemWidget(CustomFieldItem(kind, index), 1));
}

// Sets or renews each text of the window. It runs again while the window is open, so it changes
// texts in place and leaves selections and entered values alone.
void TOptionsForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    // Until BuildControls has run there is nothing to translate.
    if (!tabs)
        return;
    setWindowTitle(lang("cSactOptions"));
    // One key for each page, in the order BuildControls adds them; the loop below indexes this by
    // tab number.
    const char *const tabKeys[] = {
        "cSTabUserInterface",  "cSTabConfiguration", "cStsAutoUpdater",
        "cSTabMP3ScanOptions", "cSTabArticles",      "cSTabConnectionSettings",
        "cSTabDefaultValues",  "cStsCustomFields",   "cSTabPlayer"};
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabText(i, lang(tabKeys[i]));
    for (const auto &[widget, key] : std::as_const(FCaptions)) {
        const QString text = GetLangString(key);
        // Labels get a colon, so "Theme" becomes "Theme:", unless the text is empty, already ends
        // in one or is the description of the services page. Buttons and boxes take the text as it
        // is.
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setText(qobject_cast<QLabel *>(widget) == FServicesDesc || text.isEmpty() ||
                                   text.endsWith(u':')
                               ? text
                               : text + u':');
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            button->setText(text);
    }
    FProxyGroup->setTitle(lang("cSProxyHTTPProxy"));
    btnResetToDefaults->setText(lang("cSResetToDefaults"));
    // Combos whose entries are translated get new texts with their index kept, because the index
    // is the stored value.
    refill(cbUpdateInterval, texts(kUpdateIntervalKeys, true));
    refill(cbArticlesDisplay, texts(kArticleDisplayKeys, true));
    clbArticlesFields->item(0)->setText(lang("cSReleasesFieldArtist"));
    clbArticlesFields->item(1)->setText(lang("cSReleasesFieldReleaseName"));
    TLCustom->setHeaderLabels({lang("cSTLCustomColName"), lang("cSTLCustomColType"), QString()});
    TLCustom->topLevelItem(0)->setText(0, lang("cSTLCustomReleases"));
    TLCustom->topLevelItem(1)->setText(0, lang("cSTLCustomTracks"));
    for (int kind = 0; kind < 2; ++kind)
        for (int i = 0; i < 10; ++i)
            refill(CustomTypeCombo(kind, i), texts(kCustomTypeKeys, true));
}

void TOptionsForm::ApplyBackgroundColor()
{
    TAbstractLayoutForm::ApplyBackgroundColor();
}

void TOptionsForm::FillLanguages()
{
    // Clearing and adding both move the selection, which would otherwise run cbLangChange and load
    // a language.
    const QSignalBlocker block(cbLang);
    cbLang->clear();
    TLanguagesListEx2 languages = GetInstalledLanguages();
    languages.SortByValues();
    for (const TLang &language : std::as_const(languages)) {
        QPixmap flag;
        // A flag that cannot be read leaves an empty picture, and the language is still listed.
        if (!flag.loadFromData(QByteArray::fromBase64(language.Base64FlagImg)))
            flag = QPixmap();
        cbLang->addItem(QIcon(flag), language.LanguageInThatLanguage, language.Language);
    }
    // A current language that is not among the installed ones is added under its own name, so that
    // LoadControls can still select it.
    if (cbLang->findData(GetCurrentLanguage()) < 0 && !GetCurrentLanguage().isEmpty())
        cbLang->addItem(GetCurrentLanguage(), GetCurrentLanguage());
}

// Runs at each loading, so that the lists follow the dictionaries and the friends table as they
// are now.
void TOptionsForm::FillDefaultValueLists()
{
    fillList(vgDefaultValuesChannel, Dicts.Channels);
    fillList(vgDefaultValuesCondition, Dicts.Conditions);
    // The release and its medium share one list of conditions.
    fillList(vgDefaultValuesMediaCondition, Dicts.Conditions);
    fillList(vgDefaultValuesGenre, Dicts.Genres);
    fillList(vgDefaultValuesLocation, Dicts.Locations);
    fillList(vgDefaultValuesMediaTypes, Dicts.MediaTypes);
    fillList(vgDefaultValuesStatus, Dicts.Statuses);
    // The friends combo lists the open catalogue's friends; without one only the stored id.
    vgDefaultValuesOwner->clear();
    // Id 0 stands for no owner. It is also what an unset option reads as, so that case selects
    // this entry.
    vgDefaultValuesOwner->addItem(QString(), 0);
    // The order of the tests matters: the module must exist before it is asked for its connection,
    // and the table must be open before its rows are read.
    if (DataModuleMain && DataModuleMain->IsConnected() && DataModuleMain->qFriends->isOpen()) {
        Dataset *friends = DataModuleMain->qFriends;
        const int id = friends->fieldIndex(QStringLiteral("ID"));
        const int name = friends->fieldIndex(QStringLiteral("Name"));
        for (int r = 0; r < friends->recordCount(); ++r)
            vgDefaultValuesOwner->addItem(friends->valueAt(r, name).toString(),
                                          friends->valueAt(r, id).toInt());
    }
}

// Asks for a single page at the next showing and opens nothing itself. PrepareShow uses the
// request up, so the showing after that has all the pages again.
void TOptionsForm::ShowForTab(TTab tab)
{
    FRequestedTab = tab;
    FHideOtherTabs = true;
}

// Brings the kept window up to date before it is shown: theme, visible pages, the values Cancel
// goes back to, and then the controls. Showing the window by some way other than exec needs this
// call first.
void TOptionsForm::PrepareShow()
{
    FormCreate();
    // The one window is kept for the whole run: each showing takes the theme of now.
    setPalette(QPalette());
    ApplyBackgroundColor();
    // Painting is held back until the controls are filled, so the old values do not flash by.
    setUpdatesEnabled(false);
    tabs->setCurrentIndex(FRequestedTab == tsNone ? tsGeneral : FRequestedTab);
    tabs->tabBar()->setVisible(!FHideOtherTabs);
    // Visibility is set on each tab, shown or hidden, so a full showing brings back the tabs a
    // single-page one hid.
    for (int i = 0; i < tabs->count(); ++i)
        tabs->setTabVisible(i, !FHideOtherTabs || i == tabs->currentIndex());
    // A reset touches the settings of each page, so it is not offered when only one of them can be
    // seen.
    btnResetToDefaults->setEnabled(!FHideOtherTabs);
    FRequestedTab = tsNone;
    FHideOtherTabs = false;

    // These copies are taken before the user can preview a theme or test a connection, since both
    // would blur what Cancel has to restore.
    FShownTheme = Option(u"ThemeIndex"_s).toInt();
    FShownAccent = Option(u"ColorSchemeAccentIndex"_s).toInt();
    FShownConnection = {Option(u"InetAccess"_s).toInt(), Option(u"ProxyHost"_s).toString(),
                        Option(u"ProxyPort"_s).toInt(), Option(u"ProxyUsername"_s).toString(),
                        Option(u"ProxyPassword"_s).toString()};
    // Both flags start clear, so a Cancel with no preview and no test leaves the main window and
    // the options untouched.
    FPreviewPosted = false;
    FConnectionTested = false;
    LoadControls();
    setUpdatesEnabled(true);
}

int TOptionsForm::exec()
{
    PrepareShow();
    return TAbstractLayoutForm::exec();
}

// Fills the controls from the options and the registry; StoreControls is its counterpart and has
// to use the same names and conversions. It also runs after a reset.
void TOptionsForm::LoadControls()
{
    // While this is set, the toggles fired by filling do not run the enable rules on half-loaded
    // controls.
    FLoading = true;
    FillDefaultValueLists();
    {
        // Showing the current language must not count as choosing one.
        const QSignalBlocker block(cbLang);
        cbLang->setCurrentIndex(cbLang->findData(GetCurrentLanguage()));
    }
    {
        // Selecting the stored theme previews nothing.
        const QSignalBlocker a(cbTheme), b(cbColorSchemeAccent);
        const int theme = Option(u"ThemeIndex"_s).toInt();
        const int accent = Option(u"ColorSchemeAccentIndex"_s).toInt();
        // A stored index outside the list selects nothing: with 18 themes, 25 leaves the combo
        // blank.
        cbTheme->setCurrentIndex(theme >= 0 && theme < cbTheme->count() ? theme : -1);
        cbColorSchemeAccent->setCurrentIndex(
            accent >= 0 && accent < cbColorSchemeAccent->count() ? accent : -1);
    }
    // Set as text and not by index, so a symbol the user made up shows as well.
    cbCurrency->setEditText(Option(u"CurrencySymbol"_s).toString());
    edtTSWidth->setValue(Option(u"LargeWidth"_s).toInt());
    edtTSHeight->setValue(Option(u"LargeHeight"_s).toInt());
    cbNonClientDrawing->setChecked(Option(u"NonClientDrawing"_s).toBool());

    selectData(cbDiscogsCountry, Option(u"DiscogsCountry"_s).toString());
    cbDiscogsMediaTypes->setCurrentIndex(Option(u"DiscogsMediaType"_s).toInt());
    seDiscogsNoOfResults->setValue(Option(u"DiscogsResultsPerPage"_s).toInt());
    selectData(cbMusicBrainzCountry, Option(u"MusicBrainzCountry"_s).toString());
    cbMusicBrainzMediaTypes->setCurrentIndex(Option(u"MusicBrainzMediaType"_s).toInt());
    seMusicBrainzNoOfResults->setValue(Option(u"MusicBrainzResultsPerPage"_s).toInt());

    // A missing registry value counts as switched on.
    chbAutoUpdateSiteList->setChecked(
        RegistryReadBool(HKEY_CURRENT_USER, AppRegKey, kAutoUpdate, true));
    // Out-of-range values go to the nearest end: 7 becomes 3 and -1 becomes 0.
    cbUpdateInterval->setCurrentIndex(std::clamp(
        RegistryReadInteger(HKEY_CURRENT_USER, AppRegKey, kAutoUpdateInterval, 0), 0, 3));

    cbMP3ScanFindCovers->setChecked(Option(u"MP3Scan.FindCoversLocally"_s).toBool());
    cbMP3ScanBackCover->setChecked(Option(u"MP3Scan.LookForBackCover"_s).toBool());
    cbMP3ScanMediaCover->setChecked(Option(u"MP3Scan.LookForMediaCover"_s).toBool());
    cbMP3ScanOtherImages->setChecked(Option(u"MP3Scan.ImportOtherImages"_s).toBool());

    cbArticlesEnabled->setChecked(Option(u"Articles.Enabled"_s).toBool());
    cbArticlesDisplay->setCurrentIndex(Option(u"Articles.DisplayMode"_s).toInt());
    cbArticlesSortWithout->setChecked(Option(u"Articles.SortWithout"_s).toBool());
    const auto checked = [this](const QString &name) {
        return Option(name).toBool() ? Qt::Checked : Qt::Unchecked;
    };
    clbArticlesFields->item(0)->setCheckState(checked(u"Articles.FieldArtist"_s));
    clbArticlesFields->item(1)->setCheckState(checked(u"Articles.FieldReleaseName"_s));
    edtArticlesList->setText(Option(u"Articles.List"_s).toString());

    // Any other mode selects no button.
    for (QRadioButton *rb : {rbAutoDetect, rbDirect, rbUseProxy})
        rb->setAutoExclusive(false), rb->setChecked(false), rb->setAutoExclusive(true);
    // 0 is automatic detection, 1 a direct connection and 2 the proxy entered below;
    // ConnectionFromControls maps back the same way.
    const int access = Option(u"InetAccess"_s).toInt();
    if (access == 0)
        rbAutoDetect->setChecked(true);
    else if (access == 1)
        rbDirect->setChecked(true);
    else if (access == 2)
        rbUseProxy->setChecked(true);
    const QString user = Option(u"ProxyUsername"_s).toString();
    edtHost->setText(Option(u"ProxyHost"_s).toString());
    edtPort->setText(QString::number(Option(u"ProxyPort"_s).toInt()));
    // No option exists for this box, so its state is derived: it is ticked when a proxy is in use
    // and a user name is stored. The name and password are filled in either way.
    cbAuth->setChecked(access == 2 && !user.isEmpty());
    edtUser->setText(user);
    edtPassword->setText(Option(u"ProxyPassword"_s).toString());

    // Prefixes the name, so d("Genre") reads the option DefaultValues.Genre.
    const auto d = [this](const char *field) {
        return Option(u"DefaultValues."_s + QLatin1String(field));
    };
    vgDefaultValuesChannel->setEditText(d("Channels").toString());
    vgDefaultValuesCondition->setEditText(d("Condition").toString());
    vgDefaultValuesMediaCondition->setEditText(d("MediaCondition").toString());
    vgDefaultValuesGenre->setEditText(d("Genre").toString());
    vgDefaultValuesLocation->setEditText(d("Location").toString());
    vgDefaultValuesMediaTypes->setEditText(d("MediaType").toString());
    vgDefaultValuesStatus->setEditText(d("Status").toString());
    vgDefaultValuesQuantity->setValue(d("Quantity").toInt());
    // The stored rating is in half stars: 7 shows as 3.5.
    vgDefaultValuesRating->setValue(d("Rating").toDouble() / 2.0);
    selectData(vgDefaultValuesCountry, d("Country").toString());
    // An owner missing from the friends list is added under its number, so that OK does not lose
    // it.
    selectData(vgDefaultValuesOwner, d("Owner").toInt());
    vgDefaultValuesSpars->setEditText(d("Spars").toString());
    vgDefaultValuesCurrency->setText(d("Currency").toString());
    vgDefaultValuesPurchaseStore->setText(d("PurchaseStore").toString());
    vgDefaultValuesIsLive->setChecked(d("IsLive").toBool());
    vgDefaultValuesIsRare->setChecked(d("IsRare").toBool());
    vgDefaultValuesBPM->setValue(d("BPM").toInt());

    cbEnableCustom->setChecked(Option(u"CustomFieldsEnabled"_s).toBool());
    BuildCustomFieldRows();

    cbPlayerTaskbarButtons->setChecked(Option(u"Player.TaskbarButtons"_s).toBool());
    cbPlayerTaskbarProgress->setChecked(Option(u"Player.TaskbarProgress"_s).toBool());
    cbPlayerKeyboardMedia->setChecked(Option(u"Player.KeyboardMediaKeys"_s).toBool());
    FLoading = false;
    // Runs once over the finished state. FLoading has to be off by now, because the method returns
    // at once while it is set.
    ApplyEnableRules();
}

// Copies the stored name, tick and type of each custom field into the rows that BuildControls
// made.
void TOptionsForm::BuildCustomFieldRows()
{
    const TZRVCustomFields *kinds[] = {&ReleasesCustomFields, &TracksCustomFields};
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < 10; ++i) {
            const QString base = CustomFieldSettingsName(kinds[kind]->NamePrefix, i);
            QTreeWidgetItem *item = CustomFieldItem(kind, i);
            item->setText(0, Option(base + u".DisplayName"_s).toString());
            item->setCheckState(2, Option(base + u".Enabled"_s).toBool() ? Qt::Checked
                                                                         : Qt::Unchecked);
            const int type = Option(base + u".DataType"_s).toInt();
            // A type outside 0 to 4 falls back to the first entry, text.
            CustomTypeCombo(kind, i)->setCurrentIndex(type >= 0 && type <= 4 ? type : 0);
        }
    }
    TLCustom->expandAll();
}

// Recomputes each dependent control from the deciding ones instead of reacting to the one that
// changed, so the order of clicks does not matter.
void TOptionsForm::ApplyEnableRules()
{
    if (FLoading)
        return;
    const bool manual = rbUseProxy->isChecked();
    edtHost->setEnabled(manual);
    edtPort->setEnabled(manual);
    cbAuth->setEnabled(manual);
    // The user name and password need both the proxy and the authentication box. A ticked box
    // under another mode leaves them disabled.
    const bool auth = manual && cbAuth->isChecked();
    edtUser->setEnabled(auth);
    edtPassword->setEnabled(auth);
    // Their labels are greyed along with them. The form layout is found through the field's
    // parent, since the labels are not kept as members.
    for (QWidget *w : {static_cast<QWidget *>(edtUser), static_cast<QWidget *>(edtPassword)}) {
        if (auto *form = qobject_cast<QFormLayout *>(w->parentWidget()->layout()))
            if (QWidget *label = form->labelForField(w))
                label->setEnabled(auth);
    }
    cbUpdateInterval->setEnabled(chbAutoUpdateSiteList->isChecked());
    // The other picture options refine the search for covers and mean nothing without it.
    for (QCheckBox *b : {cbMP3ScanBackCover, cbMP3ScanMediaCover, cbMP3ScanOtherImages})
        b->setEnabled(cbMP3ScanFindCovers->isChecked());
    const bool articles = cbArticlesEnabled->isChecked();
    cbArticlesDisplay->setEnabled(articles);
    cbArticlesSortWithout->setEnabled(articles);
    clbArticlesFields->setEnabled(articles);
    edtArticlesList->setEnabled(articles);
    TLCustom->setEnabled(cbEnableCustom->isChecked());
}

// Reads the connection page without changing any option. portValid may be null when the caller has
// no use for it.
TOptionsForm::TConnectionValues TOptionsForm::ConnectionFromControls(bool *portValid) const
{
    TConnectionValues v;
    // With no button selected the result is 0, automatic detection.
    v.InetAccess = rbDirect->isChecked() ? 1 : rbUseProxy->isChecked() ? 2 : 0;
    v.Host = edtHost->text();
    // A blank port counts as a valid 0, while text such as "80a" gives 0 with portValid set to
    // false.
    const QString portText =
        edtPort->text().trimmed().isEmpty() ? QStringLiteral("0") : edtPort->text().trimmed();
    bool ok = false;
    v.Port = portText.toInt(&ok);
    if (!ok)
        v.Port = 0;
    if (portValid)
        *portValid = ok;
    v.User = edtUser->text();
    v.Password = edtPassword->text();
    return v;
}

// Storing comes before accept, so whoever waits on exec finds the new values in the options.
// Nothing is restored on this way out, and a previewed theme stays.
void TOptionsForm::btnOKClick()
{
    StoreControls();
    accept();
}

// Writes each page back under the names LoadControls reads. The language is left out, because
// cbLangChange has already loaded it.
void TOptionsForm::StoreControls()
{
    SetOption(u"ThemeIndex"_s, cbTheme->currentIndex());
    SetOption(u"ColorSchemeAccentIndex"_s, cbColorSchemeAccent->currentIndex());
    SetOption(u"LargeWidth"_s, edtTSWidth->value());
    SetOption(u"LargeHeight"_s, edtTSHeight->value());
    SetOption(u"NonClientDrawing"_s, cbNonClientDrawing->isChecked());

    // These two go straight to the registry, past the options store.
    RegistryWriteBool(HKEY_CURRENT_USER, AppRegKey, kAutoUpdate,
                      chbAutoUpdateSiteList->isChecked());
    RegistryWriteInteger(HKEY_CURRENT_USER, AppRegKey, kAutoUpdateInterval,
                         cbUpdateInterval->currentIndex());

    // The authentication box does not clear the stored user name and password.
    SetConnection(ConnectionFromControls());

    // The text is taken and not the index, since the symbol may not be in the list.
    SetOption(u"CurrencySymbol"_s, cbCurrency->currentText());
    const auto d = [this](const char *field, const QVariant &value) {
        SetOption(u"DefaultValues."_s + QLatin1String(field), value);
    };
    d("Channels", vgDefaultValuesChannel->currentText());
    d("Condition", vgDefaultValuesCondition->currentText());
    d("MediaCondition", vgDefaultValuesMediaCondition->currentText());
    d("Genre", vgDefaultValuesGenre->currentText());
    d("Location", vgDefaultValuesLocation->currentText());
    d("MediaType", vgDefaultValuesMediaTypes->currentText());
    d("Status", vgDefaultValuesStatus->currentText());
    d("Quantity", vgDefaultValuesQuantity->value());
    // Turns stars back into half stars, rounded to a whole number: 3.5 gives 7, and a typed 3.7
    // gives 7.4 and so 7, which shows as 3.5 next time.
    d("Rating", std::nearbyint(vgDefaultValuesRating->value() * 2.0));
    // The code is stored and not the visible text, which also contains the country's name.
    d("Country", vgDefaultValuesCountry->currentData().toString());
    // The blank entry carries 0, which stores as no owner.
    d("Owner", vgDefaultValuesOwner->currentData().toInt());
    d("Spars", vgDefaultValuesSpars->currentText());
    d("Currency", vgDefaultValuesCurrency->text());
    d("PurchaseStore", vgDefaultValuesPurchaseStore->text());
    d("IsLive", vgDefaultValuesIsLive->isChecked());
    d("IsRare", vgDefaultValuesIsRare->isChecked());
    d("BPM", vgDefaultValuesBPM->value());

    SetOption(u"CustomFieldsEnabled"_s, cbEnableCustom->isChecked());
    const TZRVCustomFields *kinds[] = {&ReleasesCustomFields, &TracksCustomFields};
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < 10; ++i) {
            // The same prefix and number as in BuildCustomFieldRows, so a row goes back to the
            // settings it came from.
            const QString base = CustomFieldSettingsName(kinds[kind]->NamePrefix, i);
            SetOption(base + u".DisplayName"_s, CustomFieldItem(kind, i)->text(0));
            SetOption(base + u".DataType"_s, CustomTypeCombo(kind, i)->currentIndex());
            SetOption(base + u".Enabled"_s, CustomFieldItem(kind, i)->checkState(2) == Qt::Checked);
        }
    }

    SetOption(u"DiscogsCountry"_s, cbDiscogsCountry->currentData().toString());
    SetOption(u"DiscogsMediaType"_s, cbDiscogsMediaTypes->currentIndex());
    SetOption(u"DiscogsResultsPerPage"_s, seDiscogsNoOfResults->value());
    SetOption(u"MusicBrainzCountry"_s, cbMusicBrainzCountry->currentData().toString());
    SetOption(u"MusicBrainzMediaType"_s, cbMusicBrainzMediaTypes->currentIndex());
    SetOption(u"MusicBrainzResultsPerPage"_s, seMusicBrainzNoOfResults->value());

    SetOption(u"MP3Scan.FindCoversLocally"_s, cbMP3ScanFindCovers->isChecked());
    SetOption(u"MP3Scan.LookForBackCover"_s, cbMP3ScanBackCover->isChecked());
    SetOption(u"MP3Scan.LookForMediaCover"_s, cbMP3ScanMediaCover->isChecked());
    SetOption(u"MP3Scan.ImportOtherImages"_s, cbMP3ScanOtherImages->isChecked());
    SetOption(u"Articles.Enabled"_s, cbArticlesEnabled->isChecked());
    SetOption(u"Articles.DisplayMode"_s, cbArticlesDisplay->currentIndex());
    SetOption(u"Articles.SortWithout"_s, cbArticlesSortWithout->isChecked());
    SetOption(u"Articles.FieldArtist"_s, clbArticlesFields->item(0)->checkState() == Qt::Checked);
    SetOption(u"Articles.FieldReleaseName"_s,
              clbArticlesFields->item(1)->checkState() == Qt::Checked);
    // The parsed article list follows the text (see TZRVOptions::SetValue).
    SetOption(u"Articles.List"_s, edtArticlesList->text());
    SetOption(u"Player.TaskbarButtons"_s, cbPlayerTaskbarButtons->isChecked());
    SetOption(u"Player.TaskbarProgress"_s, cbPlayerTaskbarProgress->isChecked());
    SetOption(u"Player.KeyboardMediaKeys"_s, cbPlayerKeyboardMedia->isChecked());
}

// Shared by OK, the connection test and its undoing, so the five values change together and no mix
// of old and new is left behind.
void TOptionsForm::SetConnection(const TConnectionValues &values)
{
    SetOption(u"InetAccess"_s, values.InetAccess);
    SetOption(u"ProxyHost"_s, values.Host);
    SetOption(u"ProxyPort"_s, values.Port);
    SetOption(u"ProxyUsername"_s, values.User);
    SetOption(u"ProxyPassword"_s, values.Password);
}

// The old state is put back before the base class closes the dialog.
void TOptionsForm::reject()
{
    RestoreShownState();
    TAbstractLayoutForm::reject();
}

// Cancel leaves the options as they were shown: a previewed theme goes back on the main
// window, and the connection values a test put into effect are restored.
void TOptionsForm::RestoreShownState()
{
    // The options were not touched by the preview, so only the main window has to be told. The
    // event queue takes over and frees the event.
    if (FPreviewPosted && FMainWindow)
        QCoreApplication::postEvent(FMainWindow, new TThemeChangedEvent(FShownTheme, FShownAccent));
    FPreviewPosted = false;
    if (FConnectionTested) {
        // The test wrote into the options themselves, so the values noted at showing time are
        // written over them.
        SetConnection(FShownConnection);
        FConnectionTested = false;
    }
}

// Loads the chosen language at once, retranslates this window and tells the main window to do
// likewise. Cancel does not reverse it.
void TOptionsForm::cbLangChange()
{
    const QString language = cbLang->currentData().toString();
    // Nothing selected, or the language already in use, needs no loading.
    if (cbLang->currentIndex() < 0 || language == GetCurrentLanguage())
        return;
    if (!LoadUILanguage(language))
        DebugLog(QStringLiteral("[Options] the language %1 could not be loaded").arg(language));
    // This window is retranslated directly, while the main window gets an event and follows once
    // control is back in the event loop.
    InitLanguage();
    if (FMainWindow)
        QCoreApplication::postEvent(FMainWindow, new QEvent(kLanguageChanged));
}

// Previews the theme by sending both indices to the main window. The options keep the old ones
// until OK, which is what lets Cancel drop the choice.
void TOptionsForm::ThemeChange()
{
    if (FLoading || !FMainWindow)
        return;
    // Noted so that RestoreShownState knows there is a theme to put back.
    FPreviewPosted = true;
    QCoreApplication::postEvent(
        FMainWindow,
        new TThemeChangedEvent(cbTheme->currentIndex(), cbColorSchemeAccent->currentIndex()));
}

// Tries the connection as entered on the page. With done set, the result goes to that callback and
// no result message appears; without it the user gets a message. An empty url means the standard
// test page.
void TOptionsForm::TestConnection(std::function<void(bool ok)> done, const QString &url)
{
    // One test at a time; a second call returns without calling done.
    if (FTestRunning)
        return;
    bool portValid = true;
    TConnectionValues c = ConnectionFromControls(&portValid);
    if (!portValid)
        InfoBox(this, lang("cSProxyPortInvalid"));
    // Without authentication the test must not send the name and password still standing in the
    // disabled fields. Only this copy is cleared, so OK can still store them.
    if (!cbAuth->isChecked()) {
        c.User.clear();
        c.Password.clear();
    }
    // The values go into the options before the test starts, and the flag lets Cancel take them
    // out again.
    SetConnection(c);
    FConnectionTested = true;

    // The test downloads a page and blocks, so it runs on a worker.
    FTestRunning = true;
    btnTest->setEnabled(false);
    const QString target = url.isEmpty() ? QString::fromLatin1(kInternetTestURL) : url;
    TestInternetConnectionAsync(this, target, [this, done](bool ok, const QString &error) {
        // Both are reset before the guarded part, so an error thrown in there does not leave the
        // button disabled.
        FTestRunning = false;
        btnTest->setEnabled(true);
        RunGuarded(
            QStringLiteral("btnTest"),
            [this, done, ok, error] {
                // A test that broke off with an error differs from one that merely found no
                // connection. The callback hears false first, then the text is thrown for
                // RunGuarded to deal with.
                if (!error.isEmpty()) {
                    if (done)
                        done(false);
                    throw std::runtime_error(error.toStdString());
                }
                if (done) {
                    done(ok);
                    return;
                }
                if (ok)
                    MessageBoxByType(this, lang("cSInternetOK"), mtInformation, mbOKOnly, mbOK);
                else
                    MessageBoxByType(this, lang("cSInternetFail"), mtWarning, mbOKOnly, mbOK);
            },
            this);
    });
}

void TOptionsForm::btUpdateClick()
{
    RunServicesUpdater(false, this);
}

// Takes effect at once and does not wait for OK. With ask false the question is skipped.
void TOptionsForm::ResetToDefaults(bool ask)
{
    if (ask && MessageBoxByType(this, lang("cSConfirmResetToDefaults"), mtConfirmation, mbYesNo,
                                mbNo) != mrYes)
        return;
    // The database path is the one option that survives a reset, so it is read before the registry
    // key is deleted.
    const QVariant dbPath = Option(u"DBPath"_s);
    RegistryDeleteKey(HKEY_CURRENT_USER, AppRegKey);
    // Loading after the deletion finds no stored values and so brings back the defaults. The path
    // is then put back and the whole set saved.
    FOptions->Load();
    SetOption(u"DBPath"_s, dbPath);
    FOptions->Save();
    // With these two gone, LoadControls falls back to its own defaults: updates on, and interval
    // 0.
    RegistryDeleteValue(HKEY_CURRENT_USER, AppRegKey, kAutoUpdate);
    RegistryDeleteValue(HKEY_CURRENT_USER, AppRegKey, kAutoUpdateInterval);
    // The language list and the captions are renewed before LoadControls, which looks up the
    // current language in that list.
    FillLanguages();
    InitLanguage();
    // The controls show the reset values, so that OK does not store the old ones again.
    LoadControls();
}
