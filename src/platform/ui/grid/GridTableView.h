#pragma once
// The table view of the grid engine: columns with multi-column sorting from
// the header (click, Shift+click adds, Ctrl+click removes), column moving and
// sizing, a group-by box that takes dragged headers, group rows with counts,
// best fit, and in-place editing through the view's editor factory.

#include "platform/ui/grid/GridView.h"

#include <optional>

class QTableView;
class GridDisplayModel;
class GridTableHeader;

// The box above the table that holds the grouping columns.
class GridGroupByBox : public QWidget
{
    Q_OBJECT
public:
    GridGroupByBox(GridView *view, QWidget *parent = nullptr);

    void setHintText(const QString &text);
    QString hintText() const { return m_hint; }
    // Where the buttons of the grouped items are, outermost first.
    QList<QRect> buttonRects() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int buttonAt(const QPoint &pos) const;
    int dropPosition(const QPoint &pos) const;

    GridView *m_view;
    QString m_hint;
    int m_pressed = -1;
    QPoint m_pressPos;
};

class GridTableView : public GridView
{
    Q_OBJECT
public:
    explicit GridTableView(QWidget *parent = nullptr);
    ~GridTableView() override;

    // The table and its model, caught up with the controller.
    QTableView *tableView() const;
    GridDisplayModel *displayModel() const;
    GridGroupByBox *groupByBox() const { return m_groupBox; }
    void setGroupByBoxVisible(bool on);

    // Columns share the width of the view in the proportion of their widths.
    void setColumnAutoWidth(bool on);
    void bestFit(int item);
    void bestFitAll();
    // The width an item's content needs (header and shown values).
    int bestFitWidth(int item) const;

    void setEditing(bool on) override;

    // Row and item under a point of the table's viewport; -1 when none.
    int rowAt(const QPoint &viewportPos) const;
    int itemAt(const QPoint &viewportPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void colorsChanged() override;
    void catchUp() override;

private:
    void syncColumns();
    void syncSpans();
    // Spans the group rows near the viewport that have no span yet.
    void spanShownRows();
    void syncFromController(bool scroll = true);
    void syncSelectionToController();
    void applyAutoWidth();
    // While the table is hidden its columns wait: true (and marked stale) then.
    bool holdsColumns();
    // The table takes its model when first shown or asked: a table that stays hidden
    // never pays for joining them.
    void attachModel();
    // The table does not show the controller's rows yet.
    bool isStale() const;
    int indentOf(int logical) const;
    void headerMoved();
    void toggleGroupAt(int row);
    void showHeaderMenu(const QPoint &pos);

    QTableView *m_table;
    GridDisplayModel *m_model;
    GridTableHeader *m_header;
    GridGroupByBox *m_groupBox;
    bool m_autoWidth = false;
    bool m_closing = false;
    bool m_attached = false;     // the table has taken the model
    bool m_staleColumns = false; // the columns wait for the table to be shown
    int m_syncing = 0;
    bool m_incremental = false; // the model is taking the controller's steps
    int m_spanColumns = -1;     // the columns the group rows span; -1: rows changed
    int m_spannedFirst = 0;     // the rows whose group rows carry their span
    int m_spannedLast = -1;
    std::optional<QPoint> m_dragStart; // a press on a selected row that may become a drag
};
