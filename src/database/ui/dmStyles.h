#pragma once
// The styles module: the colours and fonts of grids, cards, shelves and tree lists, and
// the dialogs' background, recoloured from the ribbon theme the user picked.

#include "platform/ui/grid/GridColors.h"
#include "platform/ui/ribbon/RibbonTheme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

class GridView;
class QWidget;

// One style: a background colour, a text colour and a font, each set or not.
struct TcxStyle {
    QString Name;
    QColor Color;     // invalid: not set
    QColor TextColor; // invalid: not set
    QFont Font;
    bool HasFont = false;
};

// Which styles a view of each kind takes for its parts.
struct TcxCardViewStyleSheet {
    TcxStyle *Background = nullptr, *Content = nullptr, *FilterBox = nullptr, *FindPanel = nullptr,
             *CaptionRow = nullptr, *CardBorder = nullptr, *Inactive = nullptr,
             *Selection = nullptr;
};
struct TcxTableViewStyleSheet {
    TcxStyle *Background = nullptr, *Content = nullptr, *ContentEven = nullptr,
             *ContentOdd = nullptr, *FilterBox = nullptr, *FindPanel = nullptr, *Footer = nullptr,
             *Group = nullptr, *GroupByBox = nullptr, *GroupSummary = nullptr, *Header = nullptr,
             *Inactive = nullptr, *Selection = nullptr;
};
struct TcxTreeListStyleSheet {
    TcxStyle *Background = nullptr, *Content = nullptr, *Selection = nullptr,
             *ColumnHeader = nullptr, *ContentEven = nullptr, *ContentOdd = nullptr,
             *Footer = nullptr;
};

// A Windows colour value (red in the lowest byte) as a colour, and back.
QColor ColorFromWinValue(quint32 value);
quint32 WinValueFromColor(const QColor &color);
// Each of red, green and blue lowered by 20 % of itself, rounded half up.
QColor DarkenColor20(const QColor &color);

class TDM_Styles : public QObject
{
    Q_OBJECT

public:
    TDM_Styles();

    // Every style takes the font face of the system's tool-tip font, keeping its own
    // weight and size.
    void DataModuleCreate();

    // The ribbon's colours after a theme change (the fourth colour is not used).
    void SetRibbonBGColor(const QColor &BackgroundColor, const QColor &BackgroundTextColor,
                          const QColor &BorderColor, const QColor &BorderTextColor,
                          const QColor &HighlightColor, const QColor &HighlightTextColor,
                          const QColor &AccentColor, const QColor &AccentTextColor);

    // The colour scheme of a theme: its part colours go through SetRibbonBGColor, the
    // styles the ribbon does not colour follow a dark scheme, every text colour is made
    // readable on its background, and the table view's style becomes the grid views'
    // application default. Views and dialogs hear of a theme change from the application's
    // colour scheme (ApplicationColorScheme::changed), which ApplyTheme sets after this.
    void ApplyColorScheme(const RibbonColorScheme &scheme);

    // The grid view styles of the three style sheets.
    enum class ViewKind { Table, Card, Shelf };
    GridViewStyle ViewStyle(ViewKind kind) const;

    // The dialogs' background; invalid until a theme set it.
    QColor BackgroundColor() const { return FBackgroundColor; }

    TcxStyle StyleRibbonBackground, StyleShelveBackground, StyleShelveContent,
        StyleThumbsCardBorder, StyleShelveSelection, StyleShelveCard, StyleCardViewBorder,
        cxStyleBold, tvBackground, tvContent, tvEven, tvOdd, tvHeader, tvSelection, tvGroupByBox,
        tvGroup, tvFooter, tvGroupSummary, tvFilterBox, tvFindPanel, StyleGrayInactiveText,
        sChartTextColor, StyleCardSelection, StyleCardCaptionRow;

    TcxCardViewStyleSheet StyleSheetShelve, StyleSheetCardView;
    TcxTableViewStyleSheet StyleSheetTableView;
    TcxTreeListStyleSheet StyleSheetTL;

    QList<TcxStyle *> Styles();

private:
    void SetRibbonColors(const QColor &BackgroundColor, const QColor &BackgroundTextColor,
                         const QColor &BorderColor, const QColor &BorderTextColor,
                         const QColor &HighlightColor, const QColor &HighlightTextColor,
                         const QColor &AccentColor, const QColor &AccentTextColor);

    QColor FBackgroundColor;
    QColor FBaseColor;     // cells and empty areas of the current scheme; invalid before one
    QColor FGridLineColor; // lines between cells
};

// The one styles module; made by CreateStylesModule (the styles unit's start) and freed
// by FreeStylesModule (its end). Null in between only outside the program.
extern TDM_Styles *DM_Styles;
void CreateStylesModule();
void FreeStylesModule();

// The view takes the styles module's style of its kind now and after every change of the
// application's colour scheme.
void FollowStyles(GridView *view, TDM_Styles::ViewKind kind);

// The colours of the styles module applied to one dialog (its background follows the
// ribbon); nothing until a theme set them.
void ApplyStylesBackground(QWidget *dialog);
