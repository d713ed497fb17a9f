/*
 * Keeps one shared set of colour and font styles and turns it into the view styles that tables,
 * cards and shelves draw with. The style sheets hold pointers to the module's own style objects,
 * so recolouring a style in place changes each sheet that uses it. A colour scheme goes in through
 * ApplyColorScheme, which recolours the styles, corrects unreadable text and publishes the table
 * style as the application default. ViewStyle copies colours out by value, so a view must be given
 * a new style after each scheme change, which FollowStyles arranges. The module has to be created
 * before views follow it or dialogs take its background.
 */
#include "database/ui/dmStyles.h"

#include "platform/ui/grid/GridView.h"

#include <QApplication>
#include <QToolTip>
#include <QWidget>

#include <cmath>

TDM_Styles *DM_Styles = nullptr;

namespace {

// Starting colours; kMenuBar is also what the light branch of ApplyColorScheme puts back.
const QColor kSkyBlue(166, 202, 240);
const QColor kMenuBar(240, 240, 240);

// A colour left out stays an invalid QColor, which means "not set": later code tests isValid() to
// choose a fallback or to skip the style. Only bold styles get a font here; DataModuleCreate gives
// the others theirs.
TcxStyle makeStyle(const char *name, QColor color = {}, QColor text = {}, bool bold = false)
{
    TcxStyle s;
    s.Name = QLatin1String(name);
    s.Color = color;
    s.TextColor = text;
    if (bold) {
        s.Font = QFont(QStringLiteral("Tahoma"));
        s.Font.setBold(true);
        s.HasFont = true;
    }
    return s;
}

void setColors(TcxStyle &style, const QColor &color, const QColor &text)
{
    style.Color = color;
    style.TextColor = text;
}

// A part of a view takes the background and text colours of its style.
void takeColors(QColor &color, QColor &text, const TcxStyle *style)
{
    color = style->Color;
    text = style->TextColor;
}

// The view's font is the content style's, when that has one.
void takeFont(GridViewStyle &v, const TcxStyle *content)
{
    if (content->HasFont) {
        v.font = content->Font;
        v.hasFont = true;
    }
}

} // namespace

// The lowest byte is red, then green, then blue; the top byte is ignored and the result is opaque.
// For example 16445924 is 0xFAF1E4, which gives red 228, green 241, blue 250.
QColor ColorFromWinValue(quint32 value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Inverse of ColorFromWinValue for values up to 0xFFFFFF. Alpha is dropped, and an invalid colour
// gives 0, the same as black.
quint32 WinValueFromColor(const QColor &color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

// Takes a rounded 20 percent off each channel: 255 loses 51 and becomes 204, 128 loses 26 and
// becomes 102, while 2 loses nothing. The result is opaque, and an invalid colour comes out as
// valid black.
QColor DarkenColor20(const QColor &color)
{
    // c * 20 / 100 rounded half up, in integers.
    const auto darken = [](int c) { return c - (c * 20 + 50) / 100; };
    return QColor(darken(color.red()), darken(color.green()), darken(color.blue()));
}

TDM_Styles::TDM_Styles()
    : StyleRibbonBackground(makeStyle("StyleRibbonBackground")),
      StyleShelveBackground(makeStyle("StyleShelveBackground")),
      StyleShelveContent(makeStyle("StyleShelveContent", {}, Qt::black, true)),
      StyleThumbsCardBorder(makeStyle("StyleThumbsCardBorder", kSkyBlue)),
      StyleShelveSelection(makeStyle("StyleShelveSelection", kSkyBlue, Qt::white)),
      StyleShelveCard(makeStyle("StyleShelveCard", Qt::black, Qt::white)),
      StyleCardViewBorder(makeStyle("StyleCardViewBorder", kSkyBlue)),
      cxStyleBold(makeStyle("cxStyleBold", {}, {}, true)),
      tvBackground(makeStyle("tvBackground", Qt::white)),
      tvContent(makeStyle("tvContent", Qt::white, QColor(0, 128, 0))),
      tvEven(makeStyle("tvEven", ColorFromWinValue(16445924))),
      tvOdd(makeStyle("tvOdd", Qt::white)),
      tvHeader(makeStyle("tvHeader", ColorFromWinValue(13948631))),
      tvSelection(makeStyle("tvSelection", kSkyBlue)), tvGroupByBox(makeStyle("tvGroupByBox")),
      tvGroup(makeStyle("tvGroup", kMenuBar, {}, true)), tvFooter(makeStyle("tvFooter", kMenuBar)),
      tvGroupSummary(makeStyle("tvGroupSummary", kMenuBar, {}, true)),
      tvFilterBox(makeStyle("tvFilterBox")), tvFindPanel(makeStyle("tvFindPanel")),
      StyleGrayInactiveText(makeStyle("StyleGrayInactiveText", {}, QColor(128, 128, 128))),
      sChartTextColor(makeStyle("sChartTextColor", {}, Qt::black)),
      StyleCardSelection(makeStyle("StyleCardSelection")),
      StyleCardCaptionRow(makeStyle("StyleCardCaptionRow", QColor(0, 128, 0)))
{
    setObjectName(QStringLiteral("DM_Styles"));
    // The sheets are filled by position, so the order here must match the field order of the sheet
    // types. They store addresses of this object's members and are valid only as long as it lives.
    // One style may fill several slots, as StyleShelveCard does, and a null slot has no style at
    // all.
    StyleSheetShelve = {&StyleShelveBackground, &StyleShelveContent,  nullptr,
                        &StyleShelveCard,       &StyleShelveCard,     &StyleShelveCard,
                        &StyleShelveSelection,  &StyleShelveSelection};
    StyleSheetCardView = {&tvBackground,       &tvContent,           &tvFilterBox,
                          &tvFindPanel,        &StyleCardCaptionRow, &StyleCardViewBorder,
                          &StyleCardSelection, &StyleCardSelection};
    StyleSheetTableView = {&tvBackground, &tvContent,      &tvEven,         &tvOdd,
                           &tvFilterBox,  &tvFindPanel,    &tvGroupSummary, &tvGroup,
                           &tvGroupByBox, &tvGroupSummary, &tvHeader,       &tvSelection,
                           &tvSelection};
    StyleSheetTL = {&tvBackground, &tvContent, &tvSelection, &tvHeader, &tvEven, &tvOdd, &tvFooter};
}

// DataModuleCreate and the readability pass of ApplyColorScheme both walk this list. A style
// missing from it would keep its old font family and its unchecked text colour.
QList<TcxStyle *> TDM_Styles::Styles()
{
    return {&StyleRibbonBackground,
            &StyleShelveBackground,
            &StyleShelveContent,
            &StyleThumbsCardBorder,
            &StyleShelveSelection,
            &StyleShelveCard,
            &StyleCardViewBorder,
            &cxStyleBold,
            &tvBackground,
            &tvContent,
            &tvEven,
            &tvOdd,
            &tvHeader,
            &tvSelection,
            &tvGroupByBox,
            &tvGroup,
            &tvFooter,
            &tvGroupSummary,
            &tvFilterBox,
            &tvFindPanel,
            &StyleGrayInactiveText,
            &sChartTextColor,
            &StyleCardSelection,
            &StyleCardCaptionRow};
}

// Run once after construction. Styles without a font get the default one, then all take the same
// family, so the bold styles lose Tahoma but stay bold. Afterwards HasFont is true for every
// listed style.
void TDM_Styles::DataModuleCreate()
{
    // QToolTip belongs to the widgets library, so its font is asked for only when the running
    // application is a QApplication.
    const QString face = qobject_cast<QApplication *>(QCoreApplication::instance())
                             ? QToolTip::font().family()
                             : QFont().family();
    for (TcxStyle *style : Styles()) {
        if (!style->HasFont) {
            style->Font = QFont();
            style->HasFont = true;
        }
        style->Font.setFamily(face);
    }
}

void TDM_Styles::SetRibbonBGColor(const QColor &BackgroundColor, const QColor &BackgroundTextColor,
                                  const QColor &BorderColor, const QColor &BorderTextColor,
                                  const QColor &HighlightColor, const QColor &HighlightTextColor,
                                  const QColor &AccentColor, const QColor &AccentTextColor)
{
    SetRibbonColors(BackgroundColor, BackgroundTextColor, BorderColor, BorderTextColor,
                    HighlightColor, HighlightTextColor, AccentColor, AccentTextColor);
}

// Recolours only the styles that follow the ribbon; row, header, group and shelf styles are left
// alone. An invalid colour is stored as it is and leaves that part of the style unset.
void TDM_Styles::SetRibbonColors(const QColor &BackgroundColor, const QColor &BackgroundTextColor,
                                 const QColor &BorderColor, const QColor &BorderTextColor,
                                 const QColor &HighlightColor, const QColor &HighlightTextColor,
                                 const QColor &AccentColor, const QColor &AccentTextColor)
{
    // Kept apart from the styles for callers that need just the window background.
    FBackgroundColor = BackgroundColor;
    setColors(StyleRibbonBackground, BackgroundColor, BackgroundTextColor);
    setColors(tvFilterBox, HighlightColor, HighlightTextColor);
    setColors(tvFindPanel, HighlightColor, HighlightTextColor);
    setColors(tvGroupByBox, HighlightColor, HighlightTextColor);
    setColors(tvContent, BackgroundColor, BackgroundTextColor);
    setColors(tvSelection, AccentColor, AccentTextColor);
    setColors(tvBackground, BackgroundColor, BackgroundTextColor);
    setColors(StyleCardSelection, AccentColor, AccentTextColor);
    setColors(StyleCardCaptionRow, DarkenColor20(BackgroundColor), BackgroundTextColor);
    setColors(StyleCardViewBorder, BorderColor, BorderTextColor);
}

// The order matters: ribbon colours first, then the row and header colours that depend on dark or
// light, then text, then the readability pass over the finished pairs, and the application default
// last.
void TDM_Styles::ApplyColorScheme(const RibbonColorScheme &scheme)
{
    // The border is the ribbon's grey and the fourth colour none, as the main window
    // hands them over.
    SetRibbonColors(scheme.partColor(rpBackground), scheme.partColor(rpBackgroundText),
                    QColor(0x80, 0x80, 0x80), QColor(), scheme.partColor(rpHighlight),
                    scheme.partColor(rpHighlightText), scheme.accentColor(),
                    scheme.accentTextColor());
    const QPalette palette = ribbonSchemePalette(scheme);
    FBaseColor = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    if (scheme.dark) {
        // The light row, header and group colours of the module would leave white tables
        // in a dark window; a dark scheme shades them from its own base instead.
        tvOdd.Color = FBaseColor;
        tvEven.Color = FBaseColor.lighter(118);
        tvHeader.Color = scheme.background.lighter(125);
        for (TcxStyle *s : {&tvGroup, &tvFooter, &tvGroupSummary})
            s->Color = scheme.background.lighter(112);
        FGridLineColor = scheme.background.lighter(140);
    } else {
        // The constructor's light values are set again because an earlier dark scheme may have
        // overwritten them.
        tvOdd.Color = Qt::white;
        tvEven.Color = ColorFromWinValue(16445924);
        tvHeader.Color = ColorFromWinValue(13948631);
        for (TcxStyle *s : {&tvGroup, &tvFooter, &tvGroupSummary})
            s->Color = kMenuBar;
        FGridLineColor = QColor(0xD4, 0xD4, 0xD4);
    }
    for (TcxStyle *s : {&tvOdd, &tvEven, &tvHeader, &tvGroup, &tvFooter, &tvGroupSummary})
        s->TextColor = text;
    // Shelves draw their titles on the black band of the shelf card; text that sits on
    // the view's own background follows it.
    StyleShelveContent.TextColor =
        StyleShelveBackground.Color.isValid() ? StyleShelveContent.TextColor : text;
    // Needs both colours, so styles with an unset background or text are skipped. It must follow
    // every colour assignment above, or a later one would undo the correction.
    for (TcxStyle *s : Styles())
        if (s->Color.isValid() && s->TextColor.isValid())
            s->TextColor = readableTextOn(s->Color, s->TextColor);
    // Comes last because ViewStyle takes a copy; an earlier call would publish half-updated
    // colours.
    GridViewStyle::setApplicationDefault(ViewStyle(ViewKind::Table));
}

// Builds a snapshot from the sheet of the given kind. Fields that a kind does not set keep the
// defaults of GridViewStyle; cards, for instance, take no font from their content style.
GridViewStyle TDM_Styles::ViewStyle(ViewKind kind) const
{
    GridViewStyle v;
    v.gridLine = FGridLineColor;
    v.findHighlight = QColor(255, 220, 80);
    v.findHighlightText = readableTextOn(v.findHighlight, Qt::black);
    switch (kind) {
    case ViewKind::Table: {
        const TcxTableViewStyleSheet &t = StyleSheetTableView;
        // Odd rows supply the base colour and even rows the alternate one. The view background and
        // content text step in only when the odd style has none.
        v.base = t.ContentOdd->Color.isValid() ? t.ContentOdd->Color : t.Background->Color;
        v.alternate = t.ContentEven->Color;
        v.text = t.ContentOdd->TextColor.isValid() ? t.ContentOdd->TextColor : t.Content->TextColor;
        takeColors(v.selection, v.selectionText, t.Selection);
        takeColors(v.groupRow, v.groupRowText, t.Group);
        takeColors(v.header, v.headerText, t.Header);
        takeFont(v, t.Content);
        break;
    }
    case ViewKind::Card: {
        const TcxCardViewStyleSheet &c = StyleSheetCardView;
        v.base = c.Background->Color;
        v.card = c.Content->Color;
        v.text = c.Content->TextColor;
        v.cardBorder = c.CardBorder->Color;
        takeColors(v.cardCaption, v.cardCaptionText, c.CaptionRow);
        takeColors(v.selection, v.selectionText, c.Selection);
        break;
    }
    case ViewKind::Shelf: {
        const TcxCardViewStyleSheet &s = StyleSheetShelve;
        // The shelf background starts without a colour, so the base colour of the current scheme
        // is used until one is set.
        v.base = s.Background->Color.isValid() ? s.Background->Color : FBaseColor;
        v.text = s.Content->TextColor;
        v.cardBorder = s.CardBorder->Color;
        takeColors(v.cardCaption, v.cardCaptionText, s.CaptionRow);
        // The band reuses the caption style, so shelf titles and card captions always match.
        takeColors(v.shelfBand, v.shelfText, s.CaptionRow);
        takeColors(v.selection, v.selectionText, s.Selection);
        takeFont(v, s.Content);
        break;
    }
    }
    return v;
}

// Does nothing without a view or a module, so CreateStylesModule must come first; a view passed
// too early is not connected either. Each call adds another connection, so call it once per view.
void FollowStyles(GridView *view, TDM_Styles::ViewKind kind)
{
    if (!view || !DM_Styles)
        return;
    view->setViewStyle(DM_Styles->ViewStyle(kind));
    // ApplyTheme has recoloured the styles module when the scheme is announced.
    QObject::connect(ApplicationColorScheme::instance(), &ApplicationColorScheme::changed, view,
                     [view, kind] {
                         // The module may be freed while the view still exists. The view is the
                         // connection's context object, so Qt drops the connection when the view
                         // is destroyed.
                         if (DM_Styles)
                             view->setViewStyle(DM_Styles->ViewStyle(kind));
                     });
}

// Calling it again keeps the existing module and the colours already applied.
void CreateStylesModule()
{
    if (!DM_Styles) {
        DM_Styles = new TDM_Styles;
        DM_Styles->DataModuleCreate();
    }
}

void FreeStylesModule()
{
    delete DM_Styles;
    // Clearing the pointer lets the null checks in FollowStyles and ApplyStylesBackground work
    // after shutdown, and lets the module be created again.
    DM_Styles = nullptr;
}

// Applies the current colours once; an open dialog does not follow later scheme changes through
// this call.
void ApplyStylesBackground(QWidget *dialog)
{
    if (!dialog || !DM_Styles || !DM_Styles->BackgroundColor().isValid())
        return;
    // Starts from the dialog's own palette so that its other colour roles survive.
    QPalette p = dialog->palette();
    p.setColor(QPalette::Window, DM_Styles->BackgroundColor());
    if (DM_Styles->StyleRibbonBackground.TextColor.isValid())
        p.setColor(QPalette::WindowText, DM_Styles->StyleRibbonBackground.TextColor);
    dialog->setPalette(p);
    // A child widget does not paint its Window colour unless this is on.
    dialog->setAutoFillBackground(true);
}
