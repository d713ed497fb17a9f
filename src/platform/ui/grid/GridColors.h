#pragma once
// The colours a grid view paints with. A view takes them, at paint time, from
// its palette and a GridViewStyle: every colour the style sets wins, every
// colour it leaves invalid comes from the palette. The styles module fills the
// style from the colour scheme of the theme; views that were given no style of
// their own follow the application-wide default, also after it changes.

#include <QColor>
#include <QFont>
#include <QPalette>

struct GridColors {
    QColor background; // empty area and cells
    QColor alternate;  // every other data row of a table
    QColor text;
    QColor gridLine;
    QColor header; // column headers, card row captions
    QColor headerText;
    QColor groupRow;
    QColor groupRowText;
    QColor groupByBox;
    QColor groupByBoxText;
    QColor selection;
    QColor selectionText;
    QColor inactiveSelection; // selection while the grid has no focus
    QColor focusFrame;
    QColor cardBackground;
    QColor cardBorder;
    QColor cardCaption; // the card's title row
    QColor cardCaptionText;
    QColor findHighlight;
    QColor findHighlightText;
    QColor shelfBand; // behind a card's title on a shelf
    QColor shelfText;
    QColor ratingStar;

    static GridColors fromPalette(const QPalette &palette);
};

// What a theme sets for the grid views. Invalid colours (and unset fonts) are
// taken from the view's palette and font.
struct GridViewStyle {
    QColor base;          // cells and the empty area
    QColor alternate;     // every other data row
    QColor text;          // cell text
    QColor selection;     // selected rows and cards
    QColor selectionText; // text on the selection
    QColor groupRow;      // group rows and the group indent
    QColor groupRowText;
    QColor header; // column headers, group-by box buttons
    QColor headerText;
    QColor groupByBox; // the box above a table that takes grouping columns
    QColor groupByBoxText;
    QColor gridLine;
    QColor card;        // a card's background
    QColor cardBorder;  // a card's frame
    QColor cardCaption; // a card's title row
    QColor cardCaptionText;
    QColor shelfBand; // shelves: the band behind a card's title (black by default)
    QColor shelfText; // shelves: the title's text (white by default)
    QColor findHighlight;
    QColor findHighlightText;
    QFont font;
    bool hasFont = false;

    // The colours to paint with: this style over the palette.
    GridColors resolve(const QPalette &palette) const;

    // The style of views that were given none; changing it re-applies it to every
    // such view at once, also to views created earlier.
    static void setApplicationDefault(const GridViewStyle &style);
    static GridViewStyle applicationDefault();

    bool operator==(const GridViewStyle &) const = default;
};
