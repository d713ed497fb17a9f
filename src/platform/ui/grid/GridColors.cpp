/*
 * Builds the paint colours in two layers: fromPalette() fills every field from the palette or a
 * fixed value, then resolve() lays the style's valid colours over that. Since the first layer
 * leaves no field out, a style may set just a few. Colours without a style field of their own
 * follow the style's selection or stay as first filled.
 */
#include "platform/ui/grid/GridColors.h"

GridColors GridColors::fromPalette(const QPalette &p)
{
    GridColors c;
    c.background = p.color(QPalette::Base);
    c.alternate = p.color(QPalette::AlternateBase);
    c.text = p.color(QPalette::Text);
    c.gridLine = p.color(QPalette::Mid);
    c.header = p.color(QPalette::Button);
    c.headerText = p.color(QPalette::ButtonText);
    c.groupRow = p.color(QPalette::Window);
    c.groupRowText = p.color(QPalette::WindowText);
    c.groupByBox = p.color(QPalette::Dark);
    c.groupByBoxText = p.color(QPalette::BrightText);
    c.selection = p.color(QPalette::Highlight);
    c.selectionText = p.color(QPalette::HighlightedText);
    // The other look-ups use the palette's current colour group; this one names the inactive
    // group.
    c.inactiveSelection = p.color(QPalette::Inactive, QPalette::Highlight).lighter(130);
    c.focusFrame = p.color(QPalette::Highlight).darker(140);
    c.cardBackground = p.color(QPalette::Base);
    c.cardBorder = p.color(QPalette::Mid);
    c.cardCaption = p.color(QPalette::Button);
    c.cardCaptionText = p.color(QPalette::ButtonText);
    // From here on the colours are fixed, whatever the palette.
    c.findHighlight = QColor(255, 220, 80);
    c.findHighlightText = Qt::black;
    c.shelfBand = Qt::black;
    c.shelfText = Qt::white;
    c.ratingStar = QColor(230, 160, 20);
    return c;
}

GridColors GridViewStyle::resolve(const QPalette &palette) const
{
    GridColors c = GridColors::fromPalette(palette);
    const auto take = [](QColor &target, const QColor &set) {
        if (set.isValid())
            target = set;
    };
    take(c.background, base);
    take(c.alternate, alternate);
    // Otherwise the palette's alternate rows would show between rows of the style's base; now both
    // look the same.
    if (base.isValid() && !alternate.isValid())
        c.alternate = base;
    take(c.text, text);
    take(c.selection, selection);
    if (selection.isValid()) {
        // Without focus the selection keeps its hue, a little paler.
        c.inactiveSelection = selection.lighter(115);
        // A factor of 140 divides the brightness by 1.4, so 210 becomes 150.
        c.focusFrame = selection.darker(140);
    }
    take(c.selectionText, selectionText);
    take(c.groupRow, groupRow);
    take(c.groupRowText, groupRowText);
    take(c.header, header);
    take(c.headerText, headerText);
    take(c.gridLine, gridLine);
    take(c.groupByBox, groupByBox);
    take(c.groupByBoxText, groupByBoxText);
    // With neither set, the palette's Base stays.
    take(c.cardBackground, card.isValid() ? card : base);
    take(c.cardBorder, cardBorder);
    take(c.cardCaption, cardCaption);
    take(c.cardCaptionText, cardCaptionText);
    take(c.shelfBand, shelfBand);
    take(c.shelfText, shelfText);
    take(c.findHighlight, findHighlight);
    take(c.findHighlightText, findHighlightText);
    return c;
}
