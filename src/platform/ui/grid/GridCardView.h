#pragma once
// The card view of the grid engine: one card per record with a picture, a
// title row and caption-value rows, laid out in rows of cards that fill the
// width (auto card width). The same view serves as thumbnail view (large
// picture rows) and as shelf view (a background picture behind the cards).
// Rows can be hidden and moved through the customisation form.

#include "platform/ui/grid/GridView.h"

class QAbstractScrollArea;
class GridCardArea;

class GridCardView : public GridView
{
    Q_OBJECT
public:
    explicit GridCardView(QWidget *parent = nullptr);
    ~GridCardView() override;

    void setCardWidth(int width);
    int cardWidth() const { return m_cardWidth; }
    void setAutoCardWidth(bool on);
    bool autoCardWidth() const { return m_autoWidth; }
    void setCardIndent(int pixels); // space around cards
    int cardIndent() const { return m_indent; }
    void setCardBorderWidth(int pixels);
    int cardBorderWidth() const { return m_border; }
    void setLayerSeparator(int pixels); // extra space between rows of cards
    // Shelf: a picture tiled behind the cards, which then draw no background of their own.
    void setBackgroundImage(const QImage &image);
    QImage backgroundImage() const { return m_background; }

    // Geometry the program sizes picture rows by.
    int lineHeight() const;        // one line of a card row
    int rowHeight(int item) const; // a card row: its lines
    int cardHeight() const;
    int shownCardWidth() const; // after auto width
    int valueCellWidth(int item) const;
    int cardsPerRow() const;
    // Card rows (items) shown, in order.
    QList<int> cardRows() const;

    // The record of the card under a point of the cards' area; -1 when none.
    int recordAt(const QPoint &pos) const;
    int itemAt(const QPoint &pos) const;
    // The whole value under a point of the cards' area when its cell cuts it off;
    // empty otherwise.
    QString cutOffText(const QPoint &pos) const;
    QRect cardRect(int position) const; // in the area's viewport
    QAbstractScrollArea *area() const;
    void ensureVisible(int record);

signals:
    // The cards were laid out again (size, card width, rows).
    void cardLayoutChanged();

protected:
    void storeSettings(QMap<QString, int> &settings) const override;
    void restoreSettings(const QMap<QString, int> &settings) override;
    void catchUp() override;

private:
    friend class GridCardArea;
    // Lays the cards out now when the view is visible, else when it is shown.
    void relayout();
    void layOut();
    int captionWidth() const;

    GridCardArea *m_area;
    int m_cardWidth = 200;
    bool m_autoWidth = true;
    int m_indent = 7;
    int m_border = 2;
    int m_layerSeparator = 0;
    QImage m_background;
    int m_anchor = -1;          // where Shift-selection starts, a position in records()
    bool m_staleLayout = false; // laid out while hidden: done when shown
};
