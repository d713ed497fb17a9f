#pragma once
// What every grid view shares: its controller, the find panel above it, the
// filter bar below it, colours, the drawing and editor hooks, the
// customisation form and filter builder, and storing its layout. Table and
// card views derive from it and only lay out and paint.

#include "core/uRegistry.h"
#include "platform/ui/grid/GridColors.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridPictures.h"

#include <QImage>
#include <QWidget>

#include <functional>

class QMimeData;
class QVBoxLayout;
class QPainter;
class GridFindPanel;
class GridFilterBar;

// One cell as a drawing hook sees it.
struct GridCellInfo {
    int item = -1;
    int record = -1;
    QVariant value;
    QString text;
    bool selected = false;
    bool focused = false;
    QColor background;
    QColor foreground;
};

class GridView : public QWidget
{
    Q_OBJECT
public:
    // Draws a cell instead of the view; false lets the view draw it.
    using CellDrawHook =
        std::function<bool(QPainter *painter, const QRect &rect, const GridCellInfo &cell)>;
    // Makes the in-place editor of an item; null lets the view pick one by the
    // item's editor kind. The editor's user property carries the value.
    using EditorFactory =
        std::function<QWidget *(QWidget *parent, const GridItem &item, int record)>;

    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    GridController *controller() const { return m_controller; }
    // The name of the view's key in stored layouts.
    QString viewName() const { return objectName(); }

    // Fixed colours that win over the palette and the view style (tools, tests).
    void setColors(const GridColors &colors);
    // The colours to paint with now: the fixed colours, or the view's style (its
    // own or the application default) over its palette.
    const GridColors &colors() const;
    // The view's own style; views without one follow GridViewStyle::applicationDefault().
    void setViewStyle(const GridViewStyle &style);
    void clearViewStyle();
    bool hasOwnViewStyle() const { return m_ownStyle; }
    GridViewStyle viewStyle() const;
    // Called by GridViewStyle::setApplicationDefault for views that follow it.
    void applicationStyleChanged();
    void setCellDrawHook(CellDrawHook hook)
    {
        m_drawHook = std::move(hook);
        update();
    }
    const CellDrawHook &cellDrawHook() const { return m_drawHook; }
    void setEditorFactory(EditorFactory factory) { m_editorFactory = std::move(factory); }
    const EditorFactory &editorFactory() const { return m_editorFactory; }
    // Drawn in picture cells whose value is empty.
    void setBlankPicture(const QImage &image)
    {
        m_blankPicture = image;
        update();
    }

    // In-place editing of the view's cells.
    virtual void setEditing(bool on) { m_editing = on; }
    bool isEditing() const { return m_editing; }

    GridFindPanel *findPanel() const { return m_findPanel; }
    void showFindPanel();
    void hideFindPanel();
    bool isFindPanelVisible() const;
    GridFilterBar *filterBar() const { return m_filterBar; }

    // The customisation form (items offered, their visibility and order).
    void showCustomizationForm();
    // The filter builder; `item` is the column it starts with, -1 for none.
    void showFilterBuilder(int item = -1);

    // Records dragged out of the view: the view's name and the key values of its selected
    // records (the focused one when none is selected), in view order.
    static QString recordsMimeType();
    QMimeData *selectedRecordsMimeData() const;
    // Reads such a drag; false for other data.
    static bool readRecordsMimeData(const QMimeData *mime, QString &viewName, QVariantList &keys);
    // Starts that drag (the views call it when the mouse moves away with a button held).
    void startRecordsDrag(QWidget *source);

    virtual void storeLayout(HKEY root, const QString &key) const;
    virtual void restoreLayout(HKEY root, const QString &key);

    // The text an empty view shows in its middle; none by default.
    void setEmptyText(const QString &text);
    QString emptyText() const { return m_emptyText; }
    // Paints the empty text into a view's area while the view shows no row.
    void paintEmptyText(QPainter *painter, const QRect &area) const;

    // Whether the item's cells show pictures.
    bool isPictureItem(int item) const;
    // Whether the item's cells show a rating as stars (its value: stars, halves allowed).
    bool isRatingItem(int item) const;
    // Paints five stars filled up to the value; on a background close to the stars'
    // colour they are filled with the outline colour.
    void paintRating(QPainter *painter, const QRect &rect, const QVariant &value,
                     const QColor &outline, const QColor &background = QColor()) const;
    // One line of a cell's text, elided to the rect, with the find panel's words
    // marked. True when the text had to be cut.
    bool paintCellText(QPainter *painter, const QRect &rect, int alignment, const QString &text,
                       const QColor &color) const;
    // Paints a picture cell: the picture, the blank picture or nothing.
    void paintPicture(QPainter *painter, const QRect &rect, int record, int item);
    GridPictureCache &pictures() { return m_pictures; }

signals:
    void findPanelVisibilityChanged(bool visible);
    // A double-click on a record's cell (table) or card (card views).
    void recordDoubleClicked(int record, int item);
    // Enter on the focused record.
    void recordActivated(int record);
    // An edit that the row source refused.
    void editFailed(const QString &message);
    // Wheel turns with exactly the Ctrl key held; the view does not scroll.
    void ctrlWheel(int steps);

protected:
    bool event(QEvent *event) override;
    // Views put their content into this layout between find panel and filter bar.
    void setContent(QWidget *content);
    // The palette, the view style or the font changed.
    virtual void colorsChanged() {}
    // A hidden view leaves its layout work for later; this does what is left, once. Called
    // when the view is shown and before a query whose answer depends on that work.
    virtual void catchUp() {}
    // Extra view settings stored with the layout, and taken back.
    virtual void storeSettings(QMap<QString, int> &) const {}
    virtual void restoreSettings(const QMap<QString, int> &) {}

    GridController *m_controller;
    CellDrawHook m_drawHook;
    EditorFactory m_editorFactory;
    QImage m_blankPicture;
    GridPictureCache m_pictures;
    bool m_editing = false;
    QString m_emptyText;

private:
    void restyle();

    mutable GridColors m_colors;
    mutable bool m_colorsDirty = true;
    bool m_fixedColors = false;
    bool m_ownStyle = false;
    GridViewStyle m_style;
    QVBoxLayout *m_layout;
    GridFindPanel *m_findPanel;
    GridFilterBar *m_filterBar;
};
