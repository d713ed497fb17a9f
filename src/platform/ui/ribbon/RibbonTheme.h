#pragma once
// The looks of the program: a ribbon style (the generation of its drawing), a named colour
// scheme and an accent resolve to one colour scheme. The application palette, the ribbon's
// looks, the grids and the styles module all take their colours from it, and every
// text colour in it is chosen to be readable on the colour it is drawn on.

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

enum class RibbonStyle { rs2007, rs2010, rs2013, rs2016, rs2019 };

enum class RibbonAccent { Yellow = 0, Blue = 1, Green = 2, Orange = 3, Purple = 4 };

// Part identifiers that callers ask the scheme for.
enum RibbonPart : int {
    rpHighlight = 80,
    rpBackground = 10065,
    rpBackgroundText = 10134,
    rpHighlightText = 10138,
};

// The contrast text needs on its background (the WCAG level for normal text), and the one
// a focus frame or other non-text mark needs.
inline constexpr double kMinTextContrast = 4.5;
inline constexpr double kMinMarkContrast = 3.0;

// Relative luminance (0 black to 1 white) and the contrast ratio of two colours (1 to 21).
double relativeLuminance(const QColor &color);
double contrastRatio(const QColor &a, const QColor &b);
// The preferred text colour when it reaches kMinTextContrast on the background, else the
// first of a dark grey, white and black that does (one of white and black always does).
QColor readableTextOn(const QColor &background, const QColor &preferred);
// A colour for a mark (a focus frame) that stands out from the background: the preferred
// one when it reaches kMinMarkContrast, else the text colour of that background.
QColor markOn(const QColor &background, const QColor &preferred, const QColor &text);

struct RibbonColorScheme {
    QString name; // "White", "Colorful", "DarkGray", ...
    RibbonStyle style = RibbonStyle::rs2016;
    RibbonAccent accent = RibbonAccent::Yellow;

    QColor tabArea;     // the strip behind the tabs and the quick-access bar
    QColor tabAreaText; // captions of inactive tabs and of the quick-access bar
    QColor tabHover;    // an inactive tab under the mouse
    QColor appButton;   // the application button
    QColor appButtonText;
    QColor background; // the tab page and the windows that follow the ribbon
    QColor backgroundText;
    QColor highlight; // hot and pressed items, filter and find boxes
    QColor highlightText;
    QColor pressed; // pressed and checked buttons
    QColor pressedText;
    QColor border;
    QColor groupCaptionText;
    QColor disabledText;
    QColor focusFrame;       // the keyboard focus on the ribbon's buttons and menu rows
    QColor accentBackground; // the accent colour itself
    QColor accentText;       // text on the accent: selections, selected cards and rows
    QColor popup;            // screen tips and the application menu
    QColor popupText;
    QColor popupLine; // separators in pop-ups
    bool dark = false;

    QColor accentColor() const { return accentBackground; }
    QColor accentTextColor() const { return accentText; }
    // The colour of a painter part; invalid for a part the scheme does not know.
    QColor partColor(int part) const;

    bool operator==(const RibbonColorScheme &) const = default;
};

// The colours of a scheme name in a style; an unknown name gives "White" ("Silver" for the
// 2007 and 2010 styles).
RibbonColorScheme ribbonColorScheme(RibbonStyle style, const QString &name, RibbonAccent accent);

// The theme table: the theme option (an index) as a ribbon style and scheme name.
struct TRibbonTheme {
    RibbonStyle Style;
    QString SchemeName;
};

// Theme index 0 to 17; any other index gives the 2016 ribbon with "White".
TRibbonTheme RibbonThemeByIndex(int themeIndex);
// Accent index 0 yellow, 1 blue, 2 green, 3 orange, 4 purple; any other index yellow.
RibbonAccent RibbonAccentByIndex(int accentIndex);

// The accent colours by index: #EAA53E, #2B579A, #207245, #D24726, #80387B.
QColor ribbonAccentColor(RibbonAccent accent);

// A Fusion palette that matches the scheme, for every other window of the program.
QPalette ribbonSchemePalette(const RibbonColorScheme &scheme);

// The scheme the whole program shows. Setting it sets the Fusion style and the scheme's
// palette on the application (and the program's own dialogs in place of the desktop's
// native ones, which would not follow it), picks the icon set for its background and
// tells every ribbon and view that follows the application; setting the same scheme
// again does nothing.
class ApplicationColorScheme : public QObject
{
    Q_OBJECT

public:
    static ApplicationColorScheme *instance();
    // Invalid name until a scheme was applied.
    static const RibbonColorScheme &current();
    static bool isSet();

signals:
    void changed(const RibbonColorScheme &scheme);

private:
    ApplicationColorScheme() = default;
    friend void applyApplicationScheme(const RibbonColorScheme &scheme);
    RibbonColorScheme FScheme;
    bool FSet = false;
};

void applyApplicationScheme(const RibbonColorScheme &scheme);
