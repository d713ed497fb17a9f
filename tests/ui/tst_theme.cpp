// The theme table, the accents, applying a scheme to the ribbon once, and the colours the
// styles module derives from the ribbon.

#include "database/ui/dmStyles.h"
#include "database/ui/uDxClassHelpers.h"
#include "platform/ui/ribbon/Ribbon.h"

#include <QToolTip>
#include <QtTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(RibbonStyle)
Q_DECLARE_METATYPE(RibbonAccent)

class TestTheme : public QObject
{
    Q_OBJECT

private slots:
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
};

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
    QVERIFY(!ribbon.colorScheme().partColor(12345).isValid());
}

void TestTheme::applyingTheSameThemeAgainChangesNothing()
{
    Ribbon ribbon;
    TdxRibbonHelper::ApplyColorScheme(ribbon, 9, 3);
    const int count = ribbon.styleApplyCount();
    const QString sheet = ribbon.styleSheet();
    QSignalSpy looks(&ribbon, &Ribbon::looksChanged);
    TdxRibbonHelper::ApplyColorScheme(ribbon, 9, 3);
    QCOMPARE(ribbon.styleApplyCount(), count);
    QCOMPARE(looks.count(), 0);
    QCOMPARE(ribbon.styleSheet(), sheet);
    // The unknown theme and the one it stands for are the same look.
    TdxRibbonHelper::ApplyColorScheme(ribbon, 8, 3);
    const int white = ribbon.styleApplyCount();
    TdxRibbonHelper::ApplyColorScheme(ribbon, 42, 3);
    QCOMPARE(ribbon.styleApplyCount(), white);
}

void TestTheme::windowsColourValues()
{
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
    QSignalSpy changed(&styles, &TDM_Styles::StylesChanged);
    const QColor bg(255, 255, 255), bgText(38, 38, 38), border(128, 128, 128), hi(225, 225, 225),
        hiText(10, 10, 10), accent(0xEA, 0xA5, 0x3E), accentText(Qt::white);
    styles.SetRibbonBGColor(bg, bgText, border, QColor(), hi, hiText, accent, accentText);
    QCOMPARE(changed.count(), 1);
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

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
