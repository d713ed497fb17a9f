#pragma once
// The looks of the ribbon: a style (the generation of its drawing), a named colour
// scheme and an accent. A scheme resolves to the part colours that the ribbon paints
// with and that the rest of the program takes its own colours from.

#include <QColor>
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

struct RibbonColorScheme {
    QString name; // "White", "Colorful", "DarkGray", ...
    RibbonStyle style = RibbonStyle::rs2016;
    RibbonAccent accent = RibbonAccent::Yellow;

    QColor tabArea;     // the strip behind the tabs and the quick-access bar
    QColor tabAreaText; // captions of inactive tabs and of the application button
    QColor background;  // the tab page and the windows that follow the ribbon
    QColor backgroundText;
    QColor highlight; // hot and pressed items, filter and find boxes
    QColor highlightText;
    QColor border;
    QColor groupCaptionText;
    bool dark = false;

    QColor accentColor() const;
    QColor accentTextColor() const { return Qt::white; }
    // The colour of a painter part; invalid for a part the scheme does not know.
    QColor partColor(int part) const;
};

// The colours of a scheme name in a style; an unknown name gives "White".
RibbonColorScheme ribbonColorScheme(RibbonStyle style, const QString &name, RibbonAccent accent);

// The accent colours by index: #EAA53E, #2B579A, #207245, #D24726, #80387B.
QColor ribbonAccentColor(RibbonAccent accent);

// A Fusion palette that matches the scheme, for every other window of the program.
QPalette ribbonSchemePalette(const RibbonColorScheme &scheme);
// Sets the Fusion style and the scheme's palette on the whole application.
void applyApplicationScheme(const RibbonColorScheme &scheme);
