#include "platform/ui/ribbon/RibbonTheme.h"

#include <QApplication>
#include <QStyle>

#include <array>

namespace {

struct SchemeColors {
    const char *name;
    QRgb tabArea, tabAreaText, background, backgroundText, highlight, highlightText, border;
    bool dark;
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
    {"Black", 0x535353, 0xFFFFFF, 0x6C6C6C, 0xFFFFFF, 0xFFCE6B, 0x1E1E1E, 0x3F3F3F, true, false},
}};

template <std::size_t N>
const SchemeColors *findScheme(const std::array<SchemeColors, N> &table, const QString &name)
{
    for (const SchemeColors &s : table)
        if (name == QLatin1String(s.name))
            return &s;
    return nullptr;
}

} // namespace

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
    return QColor(0xEA, 0xA5, 0x3E);
}

QColor RibbonColorScheme::accentColor() const
{
    return ribbonAccentColor(accent);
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
        return {};
    }
}

RibbonColorScheme ribbonColorScheme(RibbonStyle style, const QString &name, RibbonAccent accent)
{
    const bool classic = style == RibbonStyle::rs2007 || style == RibbonStyle::rs2010;
    const SchemeColors *s = classic ? findScheme(kClassic, name) : findScheme(kFlat, name);
    if (!s)
        s = classic ? findScheme(kClassic, QStringLiteral("Silver"))
                    : findScheme(kFlat, QStringLiteral("White"));

    RibbonColorScheme scheme;
    scheme.name = QLatin1String(s->name);
    scheme.style = style;
    scheme.accent = accent;
    scheme.tabArea = QColor::fromRgb(s->tabArea);
    scheme.tabAreaText = QColor::fromRgb(s->tabAreaText);
    scheme.background = QColor::fromRgb(s->background);
    scheme.backgroundText = QColor::fromRgb(s->backgroundText);
    scheme.highlight = QColor::fromRgb(s->highlight);
    scheme.highlightText = QColor::fromRgb(s->highlightText);
    scheme.border = QColor::fromRgb(s->border);
    scheme.dark = s->dark;
    scheme.groupCaptionText = scheme.dark ? QColor(0xC8, 0xC8, 0xC8) : QColor(0x66, 0x66, 0x66);
    if (s->accentTabArea)
        scheme.tabArea = scheme.accentColor();
    return scheme;
}

QPalette ribbonSchemePalette(const RibbonColorScheme &scheme)
{
    QPalette p(scheme.background);
    const QColor base = scheme.dark ? scheme.background.darker(130) : QColor(Qt::white);
    const QColor text = scheme.backgroundText;
    p.setColor(QPalette::Window, scheme.background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, scheme.dark ? base.lighter(115) : QColor(228, 241, 250));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, scheme.dark ? scheme.background.lighter(120) : scheme.background);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, scheme.dark ? QColor(0x3C, 0x3C, 0x3C) : QColor(Qt::white));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText,
               scheme.dark ? QColor(0x9A, 0x9A, 0x9A) : QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Highlight, scheme.accentColor());
    p.setColor(QPalette::HighlightedText, scheme.accentTextColor());
    p.setColor(QPalette::Link,
               scheme.dark ? scheme.accentColor().lighter(150) : scheme.accentColor());
    p.setColor(QPalette::Disabled, QPalette::Text,
               scheme.dark ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               scheme.dark ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               scheme.dark ? QColor(0x80, 0x80, 0x80) : QColor(0xA0, 0xA0, 0xA0));
    return p;
}

void applyApplicationScheme(const RibbonColorScheme &scheme)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(ribbonSchemePalette(scheme));
}
