#pragma once
// How a ribbon draws itself in its colour scheme: a style set on the ribbon's own widgets
// (its tabs, buttons, pages and groups) that paints them in the scheme's colours, and the
// palettes of its captions. A style sheet would do the same, but styles every widget of
// the ribbon through a rule search of its own, which costs the first window more than all
// the rest of the ribbon.

#include "platform/ui/ribbon/RibbonTheme.h"

#include <QBrush>
#include <QProxyStyle>

class RibbonLooks : public QProxyStyle
{
    Q_OBJECT

public:
    // What a widget is to the ribbon, which decides how it is drawn.
    enum class Part {
        Ribbon,       // the whole ribbon: the tab strip's colour behind everything
        TabRow,       // the strip with the tabs and the quick-access bar
        Tabs,         // the tab bar
        TabScroll,    // the tab bar's scroll arrows
        TabRowButton, // quick-access and tab-area buttons
        AppButton,    // the application button
        Pages,        // the stack of tab pages
        Page,         // one tab page
        Group,        // a group, with the line at its right
        GroupCaption,
        ItemCaption, // the caption beside a widget in a group
        Separator,
        GroupButton,
        GroupPopup, // the drop-down of a collapsed group
    };

    explicit RibbonLooks(QObject *parent = nullptr);

    const RibbonColorScheme &scheme() const { return FScheme; }
    // Draws every widget of the ribbon in the scheme from now on.
    void setScheme(const RibbonColorScheme &scheme, QWidget *ribbon);

    // Gives a widget the ribbon's looks as the part it plays.
    void adopt(QWidget *widget, Part part);
    // The same for every tool button in a widget that joins the ribbon, the widget too.
    void adoptButtons(QWidget *widget, Part part);
    // The looks of the ribbon a widget was given; null for a widget outside a ribbon.
    static RibbonLooks *of(const QWidget *widget);
    // The looks of `source`'s ribbon given to a new widget; nothing outside a ribbon.
    static void adoptLike(const QWidget *source, QWidget *widget, Part part);

    // The colour of a button's caption when it is not hot, pressed or disabled.
    QColor buttonText(const QWidget *button) const;

    void polish(QWidget *widget) override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                            QPainter *painter, const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;

private:
    static Part partOf(const QWidget *widget);
    QBrush pageBrush(const QRect &rect) const;
    int radius() const;
    void colour(QWidget *widget) const;
    void drawToolButton(const class QStyleOptionToolButton *option, QPainter *painter,
                        const QWidget *widget) const;

    RibbonColorScheme FScheme;
};
