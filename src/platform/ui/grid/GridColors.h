#pragma once
// The colours a grid view paints with. Themes fill one (the styles module
// recolours it from the ribbon theme); without one the widget palette is used.

#include <QColor>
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

    static GridColors fromPalette(const QPalette &palette);
};
