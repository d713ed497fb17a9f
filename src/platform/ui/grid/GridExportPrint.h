#pragma once
// Printing a grid view's records on paper, into a PDF or a preview: the rows are copied
// once in a compact form, then each page is drawn on its own with a painter (title,
// column captions, rows, page number), so memory stays bounded by a page and any page
// can be drawn without the ones before it.

#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class GridController;
struct GridExportTable;
class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;
class QTemporaryDir;

// What the pages show: the captions and every cell's text in one string (row after row),
// a line break inside a value shown as a space.
class GridPrintRows
{
public:
    QString title;
    QStringList captions;

    qsizetype rowCount() const;
    int columnCount() const { return int(captions.size()); }
    QStringView cell(qsizetype row, int column) const;
    void appendCell(QStringView text);

private:
    QString m_text;
    std::vector<qsizetype> m_ends; // end of each cell in m_text
};

// The grid's visible items (no pictures) and its filtered records in view order, groups
// expanded whatever is collapsed on screen.
GridPrintRows SnapshotGridRows(const GridController &grid, const QString &title);
GridPrintRows GridPrintRowsFromTable(const GridExportTable &table, const QString &title);

// The page of every print: Letter, margins top and bottom 0.5", left 0.366", right 0.189".
QPageLayout GridPrintPageLayout();

// The font a view's text is printed in: the view's font at its size in points, kept
// between 6 and 12 points so a page stays readable.
QFont GridPrintFont(const QFont &viewFont, int viewDpi);

// Lays the rows out on the printable area of a device of the page layout above and draws
// one page at a time, in the device's pixels, the painter's origin at the area's top left.
// Columns are as wide as their caption and the widest of a sample of their texts, scaled
// to the width of the page.
class GridPageRenderer
{
public:
    GridPageRenderer(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                     const QPaintDevice &device);
    int pageCount() const { return m_pageCount; }
    int rowsPerPage() const { return m_rowsPerPage; }
    void drawPage(QPainter &painter, int page) const;

private:
    std::shared_ptr<const GridPrintRows> m_rows;
    QFont m_font;
    QFont m_bold;
    QFont m_titleFont;
    qreal m_width = 0;
    qreal m_height = 0;
    qreal m_headerHeight = 0;
    qreal m_footerHeight = 0;
    qreal m_rowHeight = 0;
    qreal m_padding = 0;
    qreal m_ascent = 0;
    qreal m_titleAscent = 0;
    qreal m_line = 1;
    QList<qreal> m_columnLeft; // one more than the columns: the right edge last
    int m_rowsPerPage = 1;
    int m_pageCount = 1;
};

// Draws every page onto a paged device in slices from the event loop, so the window
// stays responsive; reports progress and can be stopped. A PDF goes to a temporary file
// beside the target and replaces it only when complete.
class GridPrintJob : public QObject
{
    Q_OBJECT
public:
    // Prints on `printer`, already set up (by a print dialog or as the current printer).
    GridPrintJob(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                 std::unique_ptr<QPrinter> printer, QObject *parent = nullptr);
    // Writes a PDF file; fails at once (null, reason in `error`) when its folder is not
    // writable.
    static GridPrintJob *toPdf(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                               const QString &fileName, QString *error, QObject *parent = nullptr);
    ~GridPrintJob() override;

    void start();
    // Ends the job at the next page: nothing is printed or written.
    void stop();
    bool isRunning() const { return m_running; }
    bool isStopped() const { return m_stopped; }
    QString fileName() const { return m_fileName; }
    int pageCount() const;

signals:
    void progress(int percent);
    // Sent once: done, stopped (not ok, no error) or failed with the reason.
    void finished(bool ok, const QString &error);

private:
    GridPrintJob(std::shared_ptr<const GridPrintRows> rows, const QFont &font, QObject *parent);
    void drawSlice();
    void finish(bool ok, const QString &error);

    std::shared_ptr<const GridPrintRows> m_rows;
    QFont m_font;
    std::unique_ptr<QTemporaryDir> m_tempDir;
    std::unique_ptr<QPagedPaintDevice> m_device;
    QPrinter *m_printer = nullptr; // m_device when printing
    std::unique_ptr<QPainter> m_painter;
    std::unique_ptr<GridPageRenderer> m_renderer;
    QString m_fileName;
    QString m_tempName;
    int m_nextPage = 0;
    bool m_running = false;
    bool m_stopped = false;
};

// Draws every page onto the device at once; false when the device cannot be painted on.
bool PrintGridRows(const GridPrintRows &rows, const QFont &font, QPagedPaintDevice &device);

// The table printed into a PDF file, replaced whole only when
// complete.
bool ExportGridToPdf(const GridExportTable &table, const QString &title, const QString &fileName,
                     QString *error = nullptr, const QFont &font = QFont());
