// The theme table, the accents, applying a scheme to the ribbon once, the colours the
// styles module derives from the ribbon, readable text in every theme, and the live
// re-application of a theme to ribbons and grid views that already exist.

#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/grid/GridCardView.h"
#include "platform/ui/grid/GridTableView.h"
#include "platform/ui/ribbon/ActionIcons.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

using namespace Qt::StringLiterals;

// Checks how a theme number and an accent number become a colour scheme and how that scheme
// spreads to ribbons, the application palette, the styles module, grid views and tab pages. Some
// tests compare plain lookups and colour arithmetic, others apply a theme and read back colours or
// pixels, and the readability tests measure contrast across the 18 themes. The two enumerations
// are registered here so that they can serve as test data columns. The styles module is shared by
// the run, and tests that depend on a starting theme apply it first.
Q_DECLARE_METATYPE(RibbonStyle)
Q_DECLARE_METATYPE(RibbonAccent)

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    // A slot ending in _data fills the table for the slot of the same name, which Qt Test then
    // runs once per row. The columns are fetched by name, so the strings in both must match.
    void themeTable_data();
    void themeTable();
    void accents_data();
    void accents();
    void applyColorSchemeSetsStyleSchemeAndAccent();
    void applyingTheSameThemeAgainChangesNothing();
    void windowsColourValues();
    void darkenBy20_data();
    void darkenBy20();
    void ribbonColoursReachTheStyles();

    // Qt Test calls this before the first test and cleanupTestCase after the last, wherever they
    // are declared.
    void initTestCase();
    void cleanupTestCase();
    void everyThemeAndAccentIsReadable_data();
    void everyThemeAndAccentIsReadable();
    void themeSwitchReachesExistingGridViews();
    void themeSwitchReachesExistingRibbons();
    void themeSwitchReachesTabPages();
    void checkBoxFramesShowOnTheBase();
    void readableTextPicksAColourThatReads_data();
    void readableTextPicksAColourThatReads();
};

namespace {

// The lowest contrast among text and background pairs, with the name of the worst one.
struct Worst {
    // The highest ratio there is, black on white, so a pair with less contrast replaces it.
    double ratio = 21.0;
    QString what;
    // Remembers the worst pair instead of failing at the first, so the caller makes one comparison
    // and can name the culprit. An unset colour fails straight away, but QVERIFY2 returns from
    // this function alone, and the caller goes on with its next pair.
    void check(const QString &name, const QColor &text, const QColor &back)
    {
        QVERIFY2(text.isValid() && back.isValid(), qPrintable(name + u" is not set"_s));
        const double r = contrastRatio(text, back);
        if (r < ratio) {
            ratio = r;
            // The names go in with one call, so a "%" inside one is not taken for a placeholder;
            // the ratio follows with two decimals, as in "pop-up: #262626 on #ffffff (15.13:1)".
            what = u"%1: %2 on %3 (%4:1)"_s.arg(name, text.name(), back.name()).arg(r, 0, 'f', 2);
        }
    }
};

// The colour of the widget's pixel, as drawn.
QRgb pixelOf(QWidget *widget, const QPoint &pos)
{
    return widget->grab().toImage().pixel(pos);
}

} // namespace

void TestTheme::initTestCase()
{
    // The program's own icons, so the test does not depend on the desktop.
    ActionIcons::setUseDesktopTheme(false);
    // Creates the module once for the whole run; FreeStylesModule() in cleanupTestCase is its
    // counterpart. Tests that colour styles by hand build their own TDM_Styles, so the shared one
    // keeps the applied theme.
    CreateStylesModule();
}

void TestTheme::cleanupTestCase()
{
    FreeStylesModule();
}

void TestTheme::themeTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<RibbonStyle>("style");
    QTest::addColumn<QString>("scheme");
    const struct {
        int index;
        RibbonStyle style;
        const char *scheme;
    } rows[] = {
        {0, RibbonStyle::rs2019, "Black"},
        {1, RibbonStyle::rs2019, "Colorful"},
        {2, RibbonStyle::rs2019, "DarkGray"},
        {3, RibbonStyle::rs2019, "White"},
        {4, RibbonStyle::rs2016, "Colorful"},
        {5, RibbonStyle::rs2016, "DarkGray"},
        {6, RibbonStyle::rs2016, "LightGray"},
        {7, RibbonStyle::rs2016, "MediumGray"},
        {8, RibbonStyle::rs2016, "White"},
        {9, RibbonStyle::rs2013, "DarkGray"},
        {10, RibbonStyle::rs2013, "LightGray"},
        {11, RibbonStyle::rs2013, "White"},
        {12, RibbonStyle::rs2010, "Blue"},
        {13, RibbonStyle::rs2010, "Black"},
        {14, RibbonStyle::rs2010, "Silver"},
        {15, RibbonStyle::rs2007, "Blue"},
        {16, RibbonStyle::rs2007, "Silver"},
        {17, RibbonStyle::rs2007, "Black"},
        // Unknown indexes give the 2016 ribbon in white.
        {18, RibbonStyle::rs2016, "White"},
        {42, RibbonStyle::rs2016, "White"},
        {-1, RibbonStyle::rs2016, "White"},
    };
    for (const auto &r : rows)
        QTest::addRow("theme %d", r.index) << r.index << r.style << QString::fromLatin1(r.scheme);
}

void TestTheme::themeTable()
{
    QFETCH(int, index);
    QFETCH(RibbonStyle, style);
    QFETCH(QString, scheme);
    const TRibbonTheme theme = RibbonThemeByIndex(index);
    QCOMPARE(theme.Style, style);
    QCOMPARE(theme.SchemeName, scheme);
}

void TestTheme::accents_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<RibbonAccent>("accent");
    // Held as text and compared with QColor::name(), which gives "#rrggbb" in lower case. An
    // expected value in capitals would fail.
    QTest::addColumn<QString>("colour");
    QTest::newRow("yellow") << 0 << RibbonAccent::Yellow << u"#eaa53e"_s;
    QTest::newRow("blue") << 1 << RibbonAccent::Blue << u"#2b579a"_s;
    QTest::newRow("green") << 2 << RibbonAccent::Green << u"#207245"_s;
    QTest::newRow("orange") << 3 << RibbonAccent::Orange << u"#d24726"_s;
    QTest::newRow("purple") << 4 << RibbonAccent::Purple << u"#80387b"_s;
}

void TestTheme::accents()
{
    QFETCH(int, index);
    QFETCH(RibbonAccent, accent);
    QFETCH(QString, colour);
    QCOMPARE(RibbonAccentByIndex(index), accent);
    QCOMPARE(ribbonAccentColor(accent).name(), colour);
}

void TestTheme::applyColorSchemeSetsStyleSchemeAndAccent()
{
    Ribbon ribbon;
    TdxRibbonHelper::ApplyColorScheme(ribbon, 0, 2);
    QCOMPARE(ribbon.ribbonStyle(), RibbonStyle::rs2019);
    QCOMPARE(ribbon.colorSchemeName(), u"Black"_s);
    QCOMPARE(ribbon.colorSchemeAccent(), RibbonAccent::Green);
    QVERIFY(ribbon.colorScheme().dark);

    // The default option values: theme 4, accent 0.
    const int before = ribbon.styleApplyCount();
    TdxRibbonHelper::ApplyColorScheme(ribbon, 4, 0);
    QCOMPARE(ribbon.ribbonStyle(), RibbonStyle::rs2016);
    QCOMPARE(ribbon.colorSchemeName(), u"Colorful"_s);
    QCOMPARE(ribbon.colorSchemeAccent(), RibbonAccent::Yellow);
    // Three changes inside one update: the looks are applied once.
    QCOMPARE(ribbon.styleApplyCount(), before + 1);
    QVERIFY(!ribbon.colorScheme().dark);
    QCOMPARE(ribbon.colorScheme().partColor(rpBackground), ribbon.colorScheme().background);
    // A part number the scheme does not know gives an invalid colour, not black, so callers can
    // tell the two apart.
    QVERIFY(!ribbon.colorScheme().partColor(12345).isValid());
}

void TestTheme::applyingTheSameThemeAgainChangesNothing()
{
    Ribbon ribbon;
    TdxRibbonHelper::ApplyColorScheme(ribbon, 9, 3);
    const int count = ribbon.styleApplyCount();
    // A copy, not a reference: the scheme has to be compared with its state before the second
    // call.
    const RibbonColorScheme scheme = ribbon.colorScheme();
    // Installed after the first call, whose change of looks must not be counted.
    QSignalSpy looks(&ribbon, &Ribbon::looksChanged);
    TdxRibbonHelper::ApplyColorScheme(ribbon, 9, 3);
    QCOMPARE(ribbon.styleApplyCount(), count);
    QCOMPARE(looks.count(), 0);
    QCOMPARE(ribbon.colorScheme(), scheme);
    // The unknown theme and the one it stands for are the same look.
    TdxRibbonHelper::ApplyColorScheme(ribbon, 8, 3);
    const int white = ribbon.styleApplyCount();
    TdxRibbonHelper::ApplyColorScheme(ribbon, 42, 3);
    QCOMPARE(ribbon.styleApplyCount(), white);
}

void TestTheme::windowsColourValues()
{
    // A Windows colour value keeps red in the lowest byte and blue in the highest of the three:
    // 250 * 65536 + 241 * 256 + 228 is 16445924. Reading it as RGB would swap red and blue.
    QCOMPARE(ColorFromWinValue(16445924), QColor(228, 241, 250));
    QCOMPARE(ColorFromWinValue(13948631), QColor(215, 214, 212));
    QCOMPARE(WinValueFromColor(QColor(228, 241, 250)), 16445924u);
    TDM_Styles styles;
    QCOMPARE(styles.tvEven.Color, QColor(228, 241, 250));
    QCOMPARE(styles.tvHeader.Color, QColor(215, 214, 212));
}

void TestTheme::darkenBy20_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("darker");
    QTest::newRow("white") << QColor(255, 255, 255) << QColor(204, 204, 204);
    QTest::newRow("black") << QColor(0, 0, 0) << QColor(0, 0, 0);
    // c * 20 / 100 rounded: 0.4 down, 0.6 up, 1 exactly.
    QTest::newRow("small bytes") << QColor(2, 3, 5) << QColor(2, 2, 4);
    // 243 gives 48.6, rounded to 49, leaving 194. 37 gives 7.4 and loses 7, 38 gives 7.6 and loses
    // 8, so both end at 30; cutting off the fraction would leave 31 for the last.
    QTest::newRow("mixed") << QColor(243, 37, 38) << QColor(194, 30, 30);
}

void TestTheme::darkenBy20()
{
    QFETCH(QColor, colour);
    QFETCH(QColor, darker);
    QCOMPARE(DarkenColor20(colour), darker);
}

void TestTheme::ribbonColoursReachTheStyles()
{
    TDM_Styles styles;
    const QColor bg(255, 255, 255), bgText(38, 38, 38), border(128, 128, 128), hi(225, 225, 225),
        hiText(10, 10, 10), accent(0xEA, 0xA5, 0x3E), accentText(Qt::white);
    // The fourth colour is left unset on purpose of this call, as none of the comparisons below
    // reads it. The others differ from one another wherever mixing up two arguments should show.
    styles.SetRibbonBGColor(bg, bgText, border, QColor(), hi, hiText, accent, accentText);
    QCOMPARE(styles.BackgroundColor(), bg);
    QCOMPARE(styles.StyleRibbonBackground.Color, bg);
    QCOMPARE(styles.StyleRibbonBackground.TextColor, bgText);
    for (const TcxStyle *s : {&styles.tvFilterBox, &styles.tvFindPanel, &styles.tvGroupByBox}) {
        QCOMPARE(s->Color, hi);
        QCOMPARE(s->TextColor, hiText);
    }
    QCOMPARE(styles.tvContent.Color, bg);
    QCOMPARE(styles.tvBackground.TextColor, bgText);
    QCOMPARE(styles.tvSelection.Color, accent);
    QCOMPARE(styles.StyleCardSelection.TextColor, accentText);
    // The caption row is the background darkened by a fifth, 255 - 51 = 204, and keeps the
    // background's text colour.
    QCOMPARE(styles.StyleCardCaptionRow.Color, QColor(204, 204, 204));
    QCOMPARE(styles.StyleCardCaptionRow.TextColor, bgText);
    QCOMPARE(styles.StyleCardViewBorder.Color, border);
    // Styles the ribbon does not colour keep theirs.
    QCOMPARE(styles.tvEven.Color, QColor(228, 241, 250));
    // Every style takes the tool-tip font's face.
    styles.DataModuleCreate();
    for (const TcxStyle *s : styles.Styles())
        QCOMPARE(s->Font.family(), QToolTip::font().family());
    QVERIFY(styles.StyleShelveContent.Font.bold());
}

void TestTheme::everyThemeAndAccentIsReadable_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<int>("accent");
    // 18 themes times 5 accents give 90 rows. Indexes from 18 up are left out, since they stand
    // for theme 8, which is covered.
    for (int theme = 0; theme < 18; ++theme)
        for (int accent = 0; accent < 5; ++accent)
            QTest::addRow("theme %d accent %d", theme, accent) << theme << accent;
}

void TestTheme::everyThemeAndAccentIsReadable()
{
    QFETCH(int, theme);
    QFETCH(int, accent);
    Ribbon ribbon;
    // The scheme is returned, set on the ribbon and kept as the application's current one. The two
    // comparisons that follow make sure the three agree, so the checks below can read any of them.
    const RibbonColorScheme s = ApplyTheme(&ribbon, theme, accent);
    QCOMPARE(s, ribbon.colorScheme());
    QCOMPARE(ApplicationColorScheme::current(), s);

    Worst text;
    // The tab strip: inactive tabs, the selected tab, the application button, a hot tab.
    text.check(u"tab strip"_s, s.tabAreaText, s.tabArea);
    text.check(u"selected tab"_s, s.backgroundText, s.background);
    text.check(u"application button"_s, s.appButtonText, s.appButton);
    // The ribbon draws in them: the strip behind the tabs and the application button.
    auto *strip = ribbon.findChild<QWidget *>(u"ribbonTabRow"_s);
    auto *app = ribbon.findChild<QToolButton *>(u"ribbonAppButton"_s);
    QVERIFY(strip && app);
    // The ribbon is never shown, so it gets a size by hand; grab() then lays it out and draws it.
    ribbon.resize(600, 130);
    const QImage drawn = ribbon.grab().toImage();
    // The picture covers the whole ribbon, so points of the child widgets are mapped to it first.
    // They are taken close to an edge, away from the caption.
    const QPoint appAt = app->mapTo(&ribbon, QPoint(app->width() / 2, 2));
    QCOMPARE(QColor(drawn.pixel(appAt)).rgb(), s.appButton.rgb());
    QCOMPARE(QColor(drawn.pixel(strip->mapTo(&ribbon, QPoint(strip->width() - 2, 2)))).rgb(),
             s.tabArea.rgb());
    // The text colour is read from the palette because smoothed letters need not contain a pixel
    // of the pure colour.
    QCOMPARE(app->palette().color(QPalette::ButtonText).rgb(), s.appButtonText.rgb());
    // Selections: the palette, the styles module and the grids' default.
    const QPalette palette = QApplication::palette();
    text.check(u"palette selection"_s, palette.color(QPalette::HighlightedText),
               palette.color(QPalette::Highlight));
    text.check(u"palette text"_s, palette.color(QPalette::Text), palette.color(QPalette::Base));
    text.check(u"palette window text"_s, palette.color(QPalette::WindowText),
               palette.color(QPalette::Window));
    text.check(u"accent"_s, s.accentTextColor(), s.accentColor());
    const GridViewStyle grid = GridViewStyle::applicationDefault();
    text.check(u"grid selection"_s, grid.selectionText, grid.selection);
    text.check(u"grid rows"_s, grid.text, grid.base);
    text.check(u"grid alternate rows"_s, grid.text, grid.alternate);
    text.check(u"grid header"_s, grid.headerText, grid.header);
    text.check(u"grid group rows"_s, grid.groupRowText, grid.groupRow);
    const GridViewStyle cards = DM_Styles->ViewStyle(TDM_Styles::ViewKind::Card);
    text.check(u"card selection"_s, cards.selectionText, cards.selection);
    text.check(u"card caption"_s, cards.cardCaptionText, cards.cardCaption);
    text.check(u"card text"_s, cards.text, cards.card);
    const GridViewStyle shelf = DM_Styles->ViewStyle(TDM_Styles::ViewKind::Shelf);
    text.check(u"shelf title"_s, shelf.shelfText, shelf.shelfBand);
    text.check(u"shelf selection"_s, shelf.selectionText, shelf.selection);
    // Styles that set just one of the two colours are passed over. They have no pair of their own
    // to measure, and the missing colour would fail as not set.
    for (const TcxStyle *style : DM_Styles->Styles())
        if (style->Color.isValid() && style->TextColor.isValid())
            text.check(style->Name, style->TextColor, style->Color);
    // Ribbon items: hot, pressed and checked buttons, group captions, pop-ups.
    text.check(u"hot item"_s, s.highlightText, s.highlight);
    text.check(u"pressed item"_s, s.pressedText, s.pressed);
    text.check(u"group caption"_s, s.groupCaptionText, s.background);
    text.check(u"pop-up"_s, s.popupText, s.popup);
    // One verdict for the pairs gathered above; on failure the message names the worst of them.
    QVERIFY2(text.ratio >= kMinTextContrast, qPrintable(text.what));
    // The keyboard focus stands out from the page.
    QVERIFY2(contrastRatio(s.focusFrame, s.background) >= kMinMarkContrast,
             qPrintable(s.focusFrame.name()));
}

// Tab pages painted in the styles' colours take a new theme from its one announcement.
void TestTheme::themeSwitchReachesTabPages()
{
    // No ribbon is passed: the theme is still applied and announced, and this test needs nothing
    // else.
    ApplyTheme(nullptr, 8, 1); // white
    QTabWidget tabs;
    tabs.addTab(new QWidget, u"One"_s);
    ApplyCustomPageControlStyle(&tabs);
    const QString light = DM_Styles->StyleRibbonBackground.Color.name();
    QVERIFY2(tabs.styleSheet().contains(light), qPrintable(tabs.styleSheet()));
    ApplyTheme(nullptr, 0, 1); // black
    const QString dark = DM_Styles->StyleRibbonBackground.Color.name();
    // Without a difference between the two colours, the search for the dark one would succeed in
    // an unchanged style sheet.
    QVERIFY(dark != light);
    QVERIFY2(tabs.styleSheet().contains(dark), qPrintable(tabs.styleSheet()));
    ApplyTheme(nullptr, 8, 1);
    QVERIFY2(tabs.styleSheet().contains(light), qPrintable(tabs.styleSheet()));
}

void TestTheme::themeSwitchReachesExistingGridViews()
{
    ApplyTheme(nullptr, 8, 1); // the white theme
    GridTableView table;
    GridCardView cards;
    // The card view is told which kind of styles to follow. The table gets no such call and is
    // still expected to change with the theme.
    FollowStyles(&cards, TDM_Styles::ViewKind::Card);
    table.resize(300, 200);
    cards.resize(300, 200);
    table.show();
    cards.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QColor lightBase = DM_Styles->ViewStyle(TDM_Styles::ViewKind::Table).base;
    QCOMPARE(table.colors().background, lightBase);
    QCOMPARE(lightBase, QColor(Qt::white));

    // The options window previews a theme live: views made before follow at once.
    ApplyTheme(nullptr, 0, 1); // black
    const QColor darkBase = DM_Styles->ViewStyle(TDM_Styles::ViewKind::Table).base;
    QVERIFY(darkBase.lightness() < 64);
    QCOMPARE(table.colors().background, darkBase);
    QCOMPARE(table.colors().selection, ribbonAccentColor(RibbonAccent::Blue));
    // The table is empty, so this point of its viewport shows the bare base colour. The colours
    // change at once but the repaint comes through the event loop, hence the retry.
    QTRY_COMPARE(pixelOf(table.tableView()->viewport(), QPoint(5, 150)), darkBase.rgb());
    const GridViewStyle cardStyle = DM_Styles->ViewStyle(TDM_Styles::ViewKind::Card);
    QCOMPARE(cards.colors().background, cardStyle.base);
    QCOMPARE(cards.colors().cardBackground, cardStyle.card);
    QVERIFY(cards.colors().background.lightness() < 64);

    // And back.
    ApplyTheme(nullptr, 8, 1);
    QCOMPARE(table.colors().background, lightBase);
    QTRY_COMPARE(pixelOf(table.tableView()->viewport(), QPoint(5, 150)), lightBase.rgb());
}

void TestTheme::themeSwitchReachesExistingRibbons()
{
    Ribbon main;
    Ribbon own;
    // Set before the first ApplyTheme() call, which would otherwise restyle this ribbon along with
    // the rest.
    own.setFollowsApplicationScheme(false);
    TdxRibbonHelper::ApplyColorScheme(own, 11, 2);
    ApplyTheme(&main, 5, 4);
    // Created after the theme was applied and given no colours by hand, so what it reports can
    // come only from the application's current scheme.
    Ribbon other; // a window opened later starts in the theme
    QCOMPARE(other.colorSchemeName(), u"DarkGray"_s);
    QCOMPARE(other.colorSchemeAccent(), RibbonAccent::Purple);

    const int before = other.styleApplyCount();
    ApplyTheme(&main, 15, 3);
    QCOMPARE(main.ribbonStyle(), RibbonStyle::rs2007);
    QCOMPARE(other.ribbonStyle(), RibbonStyle::rs2007);
    QCOMPARE(other.colorSchemeName(), u"Blue"_s);
    QCOMPARE(other.colorSchemeAccent(), RibbonAccent::Orange);
    QCOMPARE(other.styleApplyCount(), before + 1); // restyled once for three changes
    QCOMPARE(other.colorScheme(), main.colorScheme());
    // A ribbon told to keep its own looks keeps them.
    QCOMPARE(own.colorSchemeName(), u"White"_s);
    QCOMPARE(own.ribbonStyle(), RibbonStyle::rs2013);

    // The same theme again restyles nothing.
    const int count = other.styleApplyCount();
    ApplyTheme(&main, 15, 3);
    QCOMPARE(other.styleApplyCount(), count);
}

void TestTheme::readableTextPicksAColourThatReads_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("chosen");
    QTest::newRow("white on blue stays")
        << QColor(0x2B, 0x57, 0x9A) << QColor(Qt::white) << QColor(Qt::white);
    // White on the yellow accent is 2.1:1; dark grey reads.
    QTest::newRow("white on yellow")
        << QColor(0xEA, 0xA5, 0x3E) << QColor(Qt::white) << QColor(0x26, 0x26, 0x26);
    // White on the orange accent is 4.47:1, dark grey 3.4:1: only black reaches 4.5.
    QTest::newRow("white on orange")
        << QColor(0xD2, 0x47, 0x26) << QColor(Qt::white) << QColor(Qt::black);
    // The preferred colour is nearly the background itself, and the dark grey that helps on yellow
    // is no better here, so the choice falls on white.
    QTest::newRow("dark on black")
        << QColor(0x1E, 0x1E, 0x1E) << QColor(0x1F, 0x1F, 0x1F) << QColor(Qt::white);
}

void TestTheme::readableTextPicksAColourThatReads()
{
    QFETCH(QColor, background);
    QFETCH(QColor, preferred);
    QFETCH(QColor, chosen);
    QCOMPARE(readableTextOn(background, preferred), chosen);
    // Checks the expected colour itself, so a row of the table cannot ask for a text that does not
    // read.
    QVERIFY(contrastRatio(chosen, background) >= kMinTextContrast);
    // Pins the scale: white has luminance 1 and black 0, and (1 + 0.05) / (0 + 0.05) is 21.
    QCOMPARE(contrastRatio(Qt::black, Qt::white), 21.0);
}

QTEST_MAIN(TestTheme)
// The empty check box of an item view (a check list) in every theme: its frame stands out
// from the base colour it is drawn on, as focus frames do (3:1).
void TestTheme::checkBoxFramesShowOnTheBase()
{
    for (int theme = 0; theme < 18; ++theme) {
        Ribbon ribbon;
        ApplyTheme(&ribbon, theme, 0);
        const QPalette palette = QApplication::palette();
        const QColor base = palette.color(QPalette::Base);
        // Filled with the base colour and larger than the 16 pixel box, which leaves a margin of 4
        // pixels. Whatever differs from the base was drawn by the style.
        QImage image(24, 24, QImage::Format_RGB32);
        image.fill(base);
        QStyleOptionViewItem option;
        option.palette = palette;
        option.rect = QRect(4, 4, 16, 16);
        // Enabled and off: an empty box has no tick, so the frame alone has to make it visible.
        option.state = QStyle::State_Enabled | QStyle::State_Off;
        {
            // The inner block ends the painter before the image is read; a QImage should not be
            // examined while a painter is still active on it.
            QPainter painter(&image);
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &option,
                                                 &painter);
        }
        // Starts at the lowest ratio possible, that of a colour with itself. The strongest pixel
        // decides, since smoothing can leave paler ones along the frame.
        double best = 1.0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, contrastRatio(QColor(image.pixel(x, y)), base));
        QVERIFY2(best >= 3.0, qPrintable(u"theme %1: the frame reaches %2:1 on %3"_s.arg(theme)
                                             .arg(best, 0, 'f', 2)
                                             .arg(base.name())));
    }
}

#include "tst_theme.moc"
