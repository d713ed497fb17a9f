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
    c.inactiveSelection = p.color(QPalette::Inactive, QPalette::Highlight).lighter(130);
    c.focusFrame = p.color(QPalette::Highlight).darker(140);
    c.cardBackground = p.color(QPalette::Base);
    c.cardBorder = p.color(QPalette::Mid);
    c.cardCaption = p.color(QPalette::Button);
    c.cardCaptionText = p.color(QPalette::ButtonText);
    c.findHighlight = QColor(255, 220, 80);
    return c;
}
