/*
 * Turns a ribbon style, a scheme name and an accent into a full set of colours and carries it to
 * the whole application. ribbonColorScheme() picks a row from one of two tables and derives the
 * other colours, passing texts through readableTextOn() to keep them legible.
 * ribbonSchemePalette() translates the result into a QPalette for ordinary widgets.
 * applyApplicationScheme() stores the scheme in the single ApplicationColorScheme object, installs
 * ThemedFusionStyle and the palette, and only then emits changed(), so listeners find everything
 * in place.
 */
#include "platform/ui/ribbon/RibbonTheme.h"

#include "platform/ui/ribbon/ActionIcons.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <array>
#include <cmath>

namespace {

// One row of a colour table. The values carry no alpha; QColor::fromRgb() ignores it and makes
// them opaque. The text colours are wishes that ribbonColorScheme() replaces where they are too
// faint on their background.
struct SchemeColors {
    const char *name;
    QRgb tabArea, tabAreaText, background, backgroundText, highlight, highlightText, border;
    bool dark;
    // When set, the row's own tabArea is not used, and the text on the strip is checked against
    // the accent instead.
    bool accentTabArea; // the "Colorful" schemes paint the tab strip in the accent colour
};

// Flat schemes of the 2013, 2016 and 2019 ribbons.
constexpr std::array<SchemeColors, 7> kFlat{{
    {"White", 0xFFFFFF, 0x444444, 0xFFFFFF, 0x262626, 0xE1E1E1, 0x262626, 0xD4D4D4, false, false},
    {"Colorful", 0x2B579A, 0xFFFFFF, 0xF3F3F3, 0x262626, 0xC5C5C5, 0x262626, 0xD2D0CE, false, true},
    {"LightGray", 0xE6E6E6, 0x444444, 0xF3F3F3, 0x262626, 0xC8C8C8, 0x262626, 0xC6C6C6, false,
     false},
    {"MediumGray", 0x6D6D6D, 0xFFFFFF, 0xB8B8B8, 0x1E1E1E, 0x9D9D9D, 0x1E1E1E, 0x8A8A8A, false,
     false},
    {"DarkGray", 0x444444, 0xF0F0F0, 0x666666, 0xF0F0F0, 0x7E7E7E, 0xFFFFFF, 0x505050, true, false},
    {"Black", 0x1E1E1E, 0xF0F0F0, 0x262626, 0xF0F0F0, 0x4A4A4A, 0xFFFFFF, 0x3C3C3C, true, false},
    {"Blue", 0x2B579A, 0xFFFFFF, 0xF3F3F3, 0x262626, 0xC5C5C5, 0x262626, 0xD2D0CE, false, false},
}};

// Gradient schemes of the 2007 and 2010 ribbons.
constexpr std::array<SchemeColors, 3> kClassic{{
    {"Blue", 0xBFDBFF, 0x15428B, 0xDBE6F4, 0x15428B, 0xFFE38F, 0x15428B, 0x8DB2E3, false, false},
    {"Silver", 0xD0D4DD, 0x3B3B3B, 0xEDF0F4, 0x3B3B3B, 0xFFE38F, 0x3B3B3B, 0xA5ACB5, false, false},
    // Hot items in a dark gold rather than the light amber of old, so the light icons of a
    // dark scheme stay visible on them.
    {"Black", 0x535353, 0xFFFFFF, 0x6C6C6C, 0xFFFFFF, 0x8A6D25, 0xFFFFFF, 0x3F3F3F, true, false},
}};

// Gives null for an unknown name; the comparison is case-sensitive. "Blue" and "Black" occur in
// both tables with different colours, so the caller has to choose the table by style first.
template <std::size_t N>
const SchemeColors *findScheme(const std::array<SchemeColors, N> &table, const QString &name)
{
    for (const SchemeColors &s : table)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

// Undoes the sRGB curve of one channel, from 0..255 to linear light in 0..1. The middle value 128
// gives only about 0.22, which is why contrast can't be worked out from the raw values.
double channel(int c)
{
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

struct ThemeRow {
    RibbonStyle style;
    const char *scheme;
};

// The position of a row is the index RibbonThemeByIndex() takes, so inserting or moving rows
// changes what an index means. Each name has to exist in the table that belongs to its style, or
// the fallback scheme is used.
constexpr std::array<ThemeRow, 18> kThemes{{
    {RibbonStyle::rs2019, "Black"},
    {RibbonStyle::rs2019, "Colorful"},
    {RibbonStyle::rs2019, "DarkGray"},
    {RibbonStyle::rs2019, "White"},
    {RibbonStyle::rs2016, "Colorful"},
    {RibbonStyle::rs2016, "DarkGray"},
    {RibbonStyle::rs2016, "LightGray"},
    {RibbonStyle::rs2016, "MediumGray"},
    {RibbonStyle::rs2016, "White"},
    {RibbonStyle::rs2013, "DarkGray"},
    {RibbonStyle::rs2013, "LightGray"},
    {RibbonStyle::rs2013, "White"},
    {RibbonStyle::rs2010, "Blue"},
    {RibbonStyle::rs2010, "Black"},
    {RibbonStyle::rs2010, "Silver"},
    {RibbonStyle::rs2007, "Blue"},
    {RibbonStyle::rs2007, "Silver"},
    {RibbonStyle::rs2007, "Black"},
}};

} // namespace

double relativeLuminance(const QColor &color)
{
    // toRgb() first, since a colour may be held in another model such as HSV. Alpha plays no part
    // in the result.
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The order of the arguments doesn't matter. The result runs from 1 for equal luminance to
    // 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableTextOn(const QColor &background, const QColor &preferred)
{
    // An invalid `preferred` is allowed and simply skipped. A legible one is returned unchanged,
    // so this only steps in where a table colour or a chosen accent fails.
    if (preferred.isValid() && contrastRatio(preferred, background) >= kMinTextContrast)
        return preferred;
    for (const QColor candidate : {QColor(0x26, 0x26, 0x26), QColor(Qt::white)})
        if (contrastRatio(candidate, background) >= kMinTextContrast)
            return candidate;
    // Reached when neither candidate has enough contrast; black is returned without a test of its
    // own.
    return QColor(Qt::black);
}

QColor markOn(const QColor &background, const QColor &preferred, const QColor &text)
{
    // `text` is returned untested, so callers pass a colour already known to be legible on this
    // background.
    return contrastRatio(preferred, background) >= kMinMarkContrast ? preferred : text;
}

QColor ribbonAccentColor(RibbonAccent accent)
{
    switch (accent) {
    case RibbonAccent::Yellow:
        return QColor(0xEA, 0xA5, 0x3E);
    case RibbonAccent::Blue:
        return QColor(0x2B, 0x57, 0x9A);
    case RibbonAccent::Green:
        return QColor(0x20, 0x72, 0x45);
    case RibbonAccent::Orange:
        return QColor(0xD2, 0x47, 0x26);
    case RibbonAccent::Purple:
        return QColor(0x80, 0x38, 0x7B);
    }
    // Catches a value that is none of the enumerators, and gives it Yellow's colour. With no
    // default in the switch, compilers can warn about an accent that was added but not handled.
    return QColor(0xEA, 0xA5, 0x3E);
}

QColor RibbonColorScheme::partColor(int part) const
{
    switch (part) {
    case rpBackground:
        return background;
    case rpBackgroundText:
        return backgroundText;
    case rpHighlight:
        return highlight;
    case rpHighlightText:
        return highlightText;
    default:
        // An invalid colour, which callers can tell apart with isValid().
        return {};
    }
}

RibbonColorScheme ribbonColorScheme(RibbonStyle style, const QString &name, RibbonAccent accent)
{
    const bool classic = style == RibbonStyle::rs2007 || style == RibbonStyle::rs2010;
    const SchemeColors *s = classic ? findScheme(kClassic, name) : findScheme(kFlat, name);
    // Both fallback names are in their tables, so `s` is not null from here on. Renaming either
    // row would break that.
    if (!s)
        s = classic ? findScheme(kClassic, QStringLiteral("Silver"))
                    : findScheme(kFlat, QStringLiteral("White"));

    RibbonColorScheme scheme;
    // Taken from the row, not from the argument, so after a fallback the scheme carries the name
    // of the colours it really has.
    scheme.name = QLatin1String(s->name);
    scheme.style = style;
    scheme.accent = accent;
    scheme.dark = s->dark;
    // The accent comes first because the tab strip, application button and focus frame below are
    // made from it. The order of the steps matters throughout: each text is fitted to a background
    // set before it.
    scheme.accentBackground = ribbonAccentColor(accent);
    scheme.accentText = readableTextOn(scheme.accentBackground, Qt::white);

    scheme.background = QColor::fromRgb(s->background);
    scheme.backgroundText = readableTextOn(scheme.background, QColor::fromRgb(s->backgroundText));
    scheme.tabArea = s->accentTabArea ? scheme.accentBackground : QColor::fromRgb(s->tabArea);
    scheme.tabAreaText = readableTextOn(scheme.tabArea, QColor::fromRgb(s->tabAreaText));
    // Dark strips get lighter and others darker, so the hover colour shows on both. Lightness 30
    // becomes about 42, and white drops to about 232. The blue accent has a lightness of 98, just
    // over the limit, and so gets darker.
    scheme.tabHover =
        scheme.tabArea.lightness() < 96 ? scheme.tabArea.lighter(140) : scheme.tabArea.darker(110);
    // The "Colorful" schemes and the classic ribbons draw the application button in the
    // accent colour, the others in the colour of the tab strip.
    scheme.appButton = scheme.name == QLatin1String("Colorful") || classic ? scheme.accentBackground
                                                                           : scheme.tabArea;
    // Flat schemes take the first branch, since in "Colorful" the strip is the accent colour too.
    // The button then matches the text of the tabs beside it; classic ribbons get white or
    // whatever reads on the accent.
    scheme.appButtonText = scheme.appButton == scheme.tabArea
                               ? scheme.tabAreaText
                               : readableTextOn(scheme.appButton, Qt::white);
    scheme.highlight = QColor::fromRgb(s->highlight);
    scheme.highlightText = readableTextOn(scheme.highlight, QColor::fromRgb(s->highlightText));
    // A step further in the direction that stands out: a highlight of 225 goes down to about 201,
    // while 74 in a dark scheme goes up to about 89. The text is checked again because the
    // background has moved.
    scheme.pressed = scheme.dark ? scheme.highlight.lighter(120) : scheme.highlight.darker(112);
    scheme.pressedText = readableTextOn(scheme.pressed, scheme.highlightText);
    scheme.border = QColor::fromRgb(s->border);
    scheme.groupCaptionText = readableTextOn(
        scheme.background, scheme.dark ? QColor(0xC8, 0xC8, 0xC8) : QColor(0x5A, 0x5A, 0x5A));
    scheme.disabledText = scheme.dark ? QColor(0x90, 0x90, 0x90) : QColor(0xA6, 0xA6, 0xA6);
    // The accent if it stands out from the page, else the page's text colour, so the focus stays
    // visible for pale accents on light pages.
    scheme.focusFrame = markOn(scheme.background, scheme.accentBackground, scheme.backgroundText);
    // Pop-ups use fixed colours that depend only on `dark`. On the light side the line below works
    // out at 255 * 0.7 + 38 * 0.3, about 190 per channel.
    scheme.popup = scheme.dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(Qt::white);
    scheme.popupText = readableTextOn(scheme.popup, scheme.dark ? QColor(0xF0, 0xF0, 0xF0)
                                                                : QColor(0x26, 0x26, 0x26));
    // Lines between rows of a pop-up: 30 % of the way from its background to its text.
    scheme.popupLine =
        QColor::fromRgbF(float(scheme.popup.redF() * 0.7 + scheme.popupText.redF() * 0.3),
                         float(scheme.popup.greenF() * 0.7 + scheme.popupText.greenF() * 0.3),
                         float(scheme.popup.blueF() * 0.7 + scheme.popupText.blueF() * 0.3));
    return scheme;
}

namespace {

// `color` made darker (under a light text) or lighter (under a dark one) until `text`
// reads on it.
QColor shadedForText(QColor color, const QColor &text)
{
    // The direction is fixed once from the starting colour, so the loop can't swing back and
    // forth.
    const bool lightText = relativeLuminance(text) > relativeLuminance(color);
    // A colour that already has enough contrast is returned as it is. The limit of 40 steps ends
    // the loop where shading has no effect: lighter() leaves pure black black.
    for (int i = 0; i < 40 && contrastRatio(color, text) < kMinTextContrast; ++i)
        color = lightText ? color.darker(106) : color.lighter(106);
    return color;
}

// `faint` when it stands out from `background` at 3:1, else the first step from it
// towards `text` that does.
QColor faintOn(const QColor &background, const QColor &faint, const QColor &text)
{
    // The first pass, at 0, tests `faint` itself. For 160 on white with a text of 38, 160 gives
    // 2.6:1 and 154 gives 2.8:1, and the third pass, about 148, passes with 3.04:1.
    for (float t = 0.0f; t < 1.0f; t += 0.05f) {
        QColor c;
        c.setRgbF(faint.redF() + (text.redF() - faint.redF()) * t,
                  faint.greenF() + (text.greenF() - faint.greenF()) * t,
                  faint.blueF() + (text.blueF() - faint.blueF()) * t);
        if (contrastRatio(c, background) >= kMinMarkContrast)
            return c;
    }
    // No step was enough, so the full text colour is used, whatever its contrast.
    return text;
}

} // namespace

QPalette ribbonSchemePalette(const RibbonColorScheme &scheme)
{
    // Buttons, and the tabs drawn in the button colour, carry the window's text as well as
    // their own.
    const QColor button = shadedForText(
        scheme.dark ? scheme.background.lighter(120) : scheme.background, scheme.backgroundText);
    // Building the palette from the button colour also fills in the roles not set below, such as
    // the light and dark shades used for bevels, so they fit the scheme.
    QPalette p(button);
    const QColor base = scheme.dark ? scheme.background.darker(130) : QColor(Qt::white);
    // The base differs from the window's background, so the text is fitted to it separately.
    const QColor text = readableTextOn(base, scheme.backgroundText);
    p.setColor(QPalette::Window, scheme.background);
    p.setColor(QPalette::WindowText, scheme.backgroundText);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, scheme.dark ? base.lighter(115) : QColor(228, 241, 250));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    // Usually backgroundText unchanged, because shadedForText() has already moved the button
    // colour until that text reads on it.
    p.setColor(QPalette::ButtonText, readableTextOn(button, scheme.backgroundText));
    p.setColor(QPalette::ToolTipBase, scheme.popup);
    p.setColor(QPalette::ToolTipText, scheme.popupText);
    p.setColor(QPalette::PlaceholderText,
               scheme.dark ? QColor(0x9A, 0x9A, 0x9A) : QColor(0x76, 0x76, 0x76));
    p.setColor(QPalette::BrightText, scheme.dark ? QColor(Qt::white) : QColor(Qt::black));
    // The disabled group is left out and keeps the highlight derived from the button colour, so a
    // selection in a disabled view doesn't show the accent.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, scheme.accentColor());
        p.setColor(group, QPalette::HighlightedText, scheme.accentTextColor());
    }
    // Lightened for dark bases, then checked: if the accent still doesn't stand out, links take
    // the text colour.
    const QColor link = scheme.dark ? scheme.accentColor().lighter(150) : scheme.accentColor();
    p.setColor(QPalette::Link, markOn(base, link, text));
    // Disabled texts are faint, yet still there: the grey of the scheme, moved towards the
    // text colour until it stands out from its background as a mark does (3:1).
    const QColor disabled = scheme.dark ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0);
    const struct {
        QPalette::ColorRole text, background;
    } pairs[] = {{QPalette::Text, QPalette::Base},
                 {QPalette::WindowText, QPalette::Window},
                 {QPalette::ButtonText, QPalette::Button}};
    // Has to follow the setColor() calls above: it reads the finished active colours, and a later
    // call without a group would overwrite the disabled ones.
    for (const auto &pair : pairs)
        p.setColor(QPalette::Disabled, pair.text,
                   faintOn(p.color(QPalette::Active, pair.background), disabled,
                           p.color(QPalette::Active, pair.text)));
    return p;
}

// --- the application's style ----------------------------------------------------------

namespace {

// Fusion, with check boxes framed between the base and the text colour (at least 3:1 on the
// base): Fusion's own frame, a shade darker than the window, is faint on a light base and
// vanishes into a dark one, as in the check lists of item views.
class ThemedFusionStyle : public QProxyStyle
{
public:
    ThemedFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        // applyApplicationScheme() recognises the installed style by this name, so the two strings
        // must stay equal.
        setObjectName(QStringLiteral("ZrvFusion"));
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Fusion draws first and the frame goes over it; the other way round its own frame would
        // cover this one.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (!option)
            return;
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
            drawFrame(painter, option->rect, option->palette);
            return;
        }
        // Text boxes on a dark base: Fusion's frame is lost in it.
        if (element == PE_PanelLineEdit && isDark(option->palette)) {
            const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
            // A line edit inside a spin box or combo box is only part of the control.
            // drawComplexControl() frames the whole, so a frame here would draw a second one
            // within it.
            const bool inside = widget && widget->parentWidget() &&
                                (widget->parentWidget()->inherits("QAbstractSpinBox") ||
                                 widget->parentWidget()->inherits("QComboBox"));
            // A line width of 0 means the box was asked to be frameless, and it stays so.
            if (frame && frame->lineWidth > 0 && !inside)
                drawFrame(painter, option->rect, option->palette);
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (!option || !isDark(option->palette))
            return;
        bool framed = false;
        if (control == CC_SpinBox)
            if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option))
                framed = spin->frame;
        // Only editable combo boxes look like text boxes on the base colour; the others are drawn
        // as buttons and need no frame.
        if (control == CC_ComboBox)
            if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option))
                framed = combo->frame && combo->editable;
        if (framed)
            drawFrame(painter, option->rect, option->palette);
    }

private:
    static bool isDark(const QPalette &palette)
    {
        // Judged by the palette passed in, not by the application's scheme, so a widget with a
        // palette of its own is treated by what it really shows.
        return palette.color(QPalette::Base).lightnessF() < 0.5;
    }

    // A frame between the base and the text colour: the lightest step from the base towards
    // the text that reaches 3:1 on the base.
    static void drawFrame(QPainter *painter, const QRect &rect, const QPalette &palette)
    {
        const QColor base = palette.color(QPalette::Base);
        const QColor text = palette.color(QPalette::Text);
        // Stays the full text colour if no step reaches the ratio.
        QColor frame = text;
        // Starts at 0.4, so the frame is never fainter than that even where less would do. From a
        // base of 255 to a text of 38 it tries about 168 (2.4:1) and 157 (2.7:1), then keeps 146
        // (3.1:1).
        for (float t = 0.4f; t < 1.0f; t += 0.05f) {
            QColor c;
            c.setRgbF(base.redF() + (text.redF() - base.redF()) * t,
                      base.greenF() + (text.greenF() - base.greenF()) * t,
                      base.blueF() + (text.blueF() - base.blueF()) * t);
            if (contrastRatio(c, base) >= 3.0) {
                frame = c;
                break;
            }
        }
        painter->save();
        painter->setPen(frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

// --- the application's scheme ---------------------------------------------------------

ApplicationColorScheme *ApplicationColorScheme::instance()
{
    // Made on first use and never deleted, so the pointer stays valid through shutdown, when other
    // objects may still disconnect from it.
    static ApplicationColorScheme *one = new ApplicationColorScheme;
    return one;
}

const RibbonColorScheme &ApplicationColorScheme::current()
{
    // Refers to the live object: its contents change with the next applyApplicationScheme(), so a
    // caller that needs the old colours has to copy them. Before the first call it holds a default
    // scheme; isSet() tells the difference.
    return instance()->FScheme;
}

bool ApplicationColorScheme::isSet()
{
    return instance()->FSet;
}

void applyApplicationScheme(const RibbonColorScheme &scheme)
{
    ApplicationColorScheme *app = ApplicationColorScheme::instance();
    // Applying the same scheme again costs nothing and emits nothing. FSet is tested too, since
    // the first scheme applied could equal the default one and would otherwise be skipped.
    if (app->FSet && app->FScheme == scheme)
        return;
    // Stored before the style and palette change, so code that runs in answer to those already
    // reads the new scheme from current().
    app->FScheme = scheme;
    app->FSet = true;
    // False when there is no application object or only one without widgets. The scheme is still
    // stored and announced then.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // The icon set first: the palette change below repaints every window once.
        ActionIcons::setDarkBackground(scheme.dark);
        // Installed once; later schemes only change the palette. QApplication takes ownership of
        // the style.
        if (QApplication::style()->objectName() != QLatin1String("ZrvFusion"))
            QApplication::setStyle(new ThemedFusionStyle);
        // The program's own file and message dialogs follow the scheme; the desktop's
        // native ones would stay in the desktop's colours.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // After the style, because setting a style can bring in that style's own palette.
        QApplication::setPalette(ribbonSchemePalette(scheme));
    }
    emit app->changed(scheme);
}

TRibbonTheme RibbonThemeByIndex(int themeIndex)
{
    // Any index outside 0 to 17 gives the same theme as row 8, so a bad value still yields a
    // usable one.
    if (themeIndex < 0 || themeIndex >= int(kThemes.size()))
        return {RibbonStyle::rs2016, QStringLiteral("White")};
    const ThemeRow &row = kThemes[std::size_t(themeIndex)];
    return {row.style, QLatin1String(row.scheme)};
}

RibbonAccent RibbonAccentByIndex(int accentIndex)
{
    // The cast counts on the accents being numbered 0 to 4. A new accent needs this limit raised
    // and a colour in ribbonAccentColor().
    if (accentIndex < 0 || accentIndex > 4)
        return RibbonAccent::Yellow;
    return RibbonAccent(accentIndex);
}
