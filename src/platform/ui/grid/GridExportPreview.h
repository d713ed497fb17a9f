#pragma once
// The print preview of a grid view: one page at a time, drawn when it is shown, so the
// first page of a large catalogue appears at once; its Print button asks the owner to
// print the same rows.

#include <QDialog>

#include <memory>

class GridPageRenderer;
class GridPrintRows;
class QLabel;
class QScrollArea;
class QToolButton;

class GridPrintPreview : public QDialog
{
    Q_OBJECT
public:
    GridPrintPreview(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                     QWidget *parent = nullptr);
    ~GridPrintPreview() override;

    std::shared_ptr<const GridPrintRows> rows() const { return m_rows; }
    int pageCount() const;
    int currentPage() const { return m_page; } // from 0
    void showPage(int page);
    // The shown page as drawn.
    QImage pageImage() const { return m_image; }

signals:
    void printRequested();

private:
    void updateButtons();

    std::shared_ptr<const GridPrintRows> m_rows;
    std::unique_ptr<QImage> m_metrics; // the screen-resolution device the pages are laid out on
    std::unique_ptr<GridPageRenderer> m_renderer;
    QImage m_image;
    int m_page = -1;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_view = nullptr;
    QLabel *m_pageLabel = nullptr;
    QToolButton *m_first = nullptr;
    QToolButton *m_prior = nullptr;
    QToolButton *m_next = nullptr;
    QToolButton *m_last = nullptr;
};
