/*
 * Lays grid rows out on pages and draws them to any paged device, a PDF or a printer. The texts
 * are first copied into one flat buffer, so drawing does not go back to the grid. A renderer then
 * measures fonts and columns once for a given device, after which it can draw its pages in any
 * order. Printing runs either in one blocking call or as a job that draws short slices from the
 * event loop and reports through signals. PDF files are written under a temporary name and moved
 * to the target only when complete.
 */
#include "platform/ui/grid/GridExportPrint.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridExport.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Gray shading of the caption row, and the rules between rows and columns.
const QColor kCaptionShade(0xE0, 0xE0, 0xE0);
const QColor kRule(0xA0, 0xA0, 0xA0);

// How long one slice of a print job draws before the event loop runs again.
constexpr qint64 kSliceMs = 25;
// How many rows, spread over all of them, set the columns' widths.
constexpr qsizetype kWidthSample = 400;

// Adds one cell as a single line, copying the text only when it holds a line break.
void appendFlat(GridPrintRows &rows, const QString &text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        rows.appendCell(text);
        return;
    }
    QString flat = text;
    // The pair is replaced first so that it gives one space; the single replacements below would
    // give two.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    rows.appendCell(flat);
}

// Puts the reason into *error when asked for it; false, for returning.
bool failed(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Rows are not stored as such: 12 cells under 3 captions make 4 rows. The captions must therefore
// be in place before rows are counted or read.
qsizetype GridPrintRows::rowCount() const
{
    return captions.isEmpty() ? 0 : qsizetype(m_ends.size()) / captions.size();
}

QStringView GridPrintRows::cell(qsizetype row, int column) const
{
    const size_t i = size_t(row * captions.size() + column);
    if (i >= m_ends.size())
        return {};
    // A cell starts where the one before it ends. The texts ab, an empty one and cde have the ends
    // 2, 2 and 5, so the second cell is empty and the third covers 2 to 5. The view returned
    // points into the buffer and is valid only while that stays unchanged.
    const qsizetype begin = i == 0 ? 0 : m_ends[i - 1];
    return QStringView(m_text).mid(begin, m_ends[i] - begin);
}

// There is no mark between rows, so callers must add exactly one cell per caption for each record,
// empty ones included; a missing cell would shift all that follow.
void GridPrintRows::appendCell(QStringView text)
{
    m_text += text;
    m_ends.push_back(m_text.size());
}

GridPrintRows SnapshotGridRows(const GridController &grid, const QString &title)
{
    GridPrintRows rows;
    rows.title = title;
    // Pictures have no text to print.
    QList<int> items;
    const GridRowSource *source = grid.source();
    for (const int item : grid.visibleItems()) {
        const int field = grid.itemField(item);
        if (grid.item(item).editorKind == GridEditorKind::Image ||
            (source && field >= 0 && source->isBlobField(field)))
            continue;
        items << item;
    }
    for (const int item : items)
        rows.captions << grid.item(item).caption;
    grid.forEachRecord([&](int record) {
        for (const int item : items)
            appendFlat(rows, grid.displayText(record, item));
    });
    return rows;
}

GridPrintRows GridPrintRowsFromTable(const GridExportTable &table, const QString &title)
{
    GridPrintRows rows;
    rows.title = title;
    rows.captions = table.captions;
    // Follows the captions, not the row: missing texts become empty cells and surplus ones are
    // dropped, which keeps the cell count a multiple of the columns.
    for (const QStringList &texts : table.texts)
        for (qsizetype c = 0; c < table.captions.size(); ++c)
            appendFlat(rows, texts.value(c));
    return rows;
}

// Preview, PDF and direct printing share this layout. The margins leave 7.945 by 10 inches of a
// Letter page for drawing.
QPageLayout GridPrintPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                       QMarginsF(0.366, 0.5, 0.189, 0.5), QPageLayout::Inch);
}

QFont GridPrintFont(const QFont &viewFont, int viewDpi)
{
    QFont font = viewFont;
    // This is -1 for a font sized in pixels, which is then converted: 12 pixels at 96 dpi are 9
    // points. A font with neither size gets 9, and the result is held between 6 and 12.
    qreal points = viewFont.pointSizeF();
    if (points <= 0 && viewFont.pixelSize() > 0)
        points = viewFont.pixelSize() * 72.0 / std::max(viewDpi, 1);
    if (points <= 0)
        points = 9;
    font.setPointSizeF(std::clamp(points, 6.0, 12.0));
    return font;
}

// Does all the measuring, so that drawing a page only reads the results. Lengths are in the
// device's pixels, so pages must be drawn at the resolution and size given here.
GridPageRenderer::GridPageRenderer(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                                   const QPaintDevice &device)
    : m_rows(std::move(rows)), m_font(font, &device)
{
    m_bold = m_font;
    m_bold.setBold(true);
    m_titleFont = m_bold;
    m_titleFont.setPointSizeF(m_font.pointSizeF() * 1.4);
    const qreal dpi = device.logicalDpiY();
    m_width = device.width();
    m_height = device.height();
    const QFontMetricsF metrics(m_font, &device);
    const QFontMetricsF title(m_titleFont, &device);
    m_ascent = metrics.ascent();
    m_titleAscent = title.ascent();
    // At 300 dpi the padding is 9 pixels and a rule 2; at 96 dpi they are 3 and 1. The lower bound
    // keeps both visible on coarse devices.
    m_padding = std::max(1.0, std::round(dpi * 0.03));
    m_rowHeight = std::ceil(metrics.height() + m_padding);
    m_line = std::max(1.0, std::round(dpi / 144));
    // Header and footer are 0.2" each, or more when their text needs it.
    m_headerHeight = std::max(dpi * 0.2, std::ceil(title.height() * 1.3));
    m_footerHeight = std::max(dpi * 0.2, std::ceil(metrics.height() * 1.3));

    // A column needs its caption and its widest sampled text, but no more than half the
    // page, so one long value cannot squeeze the others.
    const int columns = std::max(m_rows->columnCount(), 1);
    const QFontMetricsF boldMetrics(m_bold, &device);
    // With no columns at all one placeholder remains, so the total below is above zero.
    QList<qreal> needs(columns, 2 * m_padding + 1);
    const qsizetype count = m_rows->rowCount();
    // Up to 799 rows all are measured; 1,000 rows give a step of 2 and 10,000 a step of 25, which
    // measures 400. Wider texts in skipped rows are shortened when drawn.
    const qsizetype step = std::max<qsizetype>(1, count / kWidthSample);
    for (int c = 0; c < m_rows->columnCount(); ++c) {
        qreal need = boldMetrics.horizontalAdvance(m_rows->captions[c]);
        for (qsizetype r = 0; r < count; r += step)
            need = std::max(need, metrics.horizontalAdvance(m_rows->cell(r, c).toString()));
        needs[c] = std::min(need, m_width / 2) + 2 * m_padding + 1;
    }
    qreal total = 0;
    for (const qreal need : needs)
        total += need;
    qreal left = 0;
    for (int c = 0; c < columns; ++c) {
        m_columnLeft << std::round(left);
        // Shares the whole page width in proportion to the needs: 100 and 300 on a page 800 wide
        // become 200 and 600. The running sum stays unrounded so that rounding errors do not build
        // up.
        left += m_width * needs[c] / total;
    }
    // One extra entry for the right edge, so that the width of the last column can be read like
    // the others.
    m_columnLeft << m_width;

    // The last height taken off is the caption row, which is repeated on each page.
    const qreal body = m_height - m_headerHeight - m_footerHeight - m_rowHeight;
    // At least one row, even on a page too short for it, so that the division below is valid.
    m_rowsPerPage = std::max(1, int(body / m_rowHeight));
    // Rounds up: 101 rows at 50 a page need 3 pages. No rows still give one page with title and
    // captions.
    m_pageCount = std::max<qsizetype>(1, (count + m_rowsPerPage - 1) / m_rowsPerPage);
}

// Draws one page, counted from 0, with the painter's origin at the corner of the printable area.
// The painter's state is saved and restored, so callers keep their own pen and font.
void GridPageRenderer::drawPage(QPainter &painter, int page) const
{
    const GridPrintRows &rows = *m_rows;
    const int columns = rows.columnCount();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::black);

    // Title, in the header band of every page.
    painter.setFont(m_titleFont);
    const QFontMetricsF title(painter.fontMetrics());
    // Text drawn at a point sits on its baseline, hence the ascent added to the top of the centred
    // line.
    painter.drawText(QPointF(0, (m_headerHeight - title.height()) / 2 + m_titleAscent),
                     title.elidedText(rows.title, Qt::ElideRight, m_width));

    // Column captions on a shaded row.
    const qreal top = m_headerHeight;
    painter.fillRect(QRectF(0, top, m_width, m_rowHeight), kCaptionShade);
    painter.setFont(m_bold);
    const QFontMetricsF bold(painter.fontMetrics());
    const qreal baseline = m_padding / 2 + m_ascent;
    for (int c = 0; c < columns; ++c) {
        const qreal room = m_columnLeft[c + 1] - m_columnLeft[c] - 2 * m_padding;
        painter.drawText(QPointF(m_columnLeft[c] + m_padding, top + baseline),
                         bold.elidedText(rows.captions[c], Qt::ElideRight, room));
    }

    // The page's rows.
    painter.setFont(m_font);
    const QFontMetricsF metrics(painter.fontMetrics());
    // At 50 rows a page, page 2 starts at row 100. The end is cut to the row count for a last page
    // that is not full.
    const qsizetype first = qsizetype(page) * m_rowsPerPage;
    const qsizetype last = std::min(rows.rowCount(), first + m_rowsPerPage);
    qreal y = top + m_rowHeight;
    // After the loop y is the bottom edge of the last row drawn, which the rules below rely on.
    for (qsizetype r = first; r < last; ++r, y += m_rowHeight) {
        for (int c = 0; c < columns; ++c) {
            const QStringView cell = rows.cell(r, c);
            if (cell.isEmpty())
                continue;
            const qreal room = m_columnLeft[c + 1] - m_columnLeft[c] - 2 * m_padding;
            const QString text = cell.toString();
            // Text is shortened only when it is too wide; text that fits is drawn as it is.
            painter.drawText(QPointF(m_columnLeft[c] + m_padding, y + baseline),
                             metrics.horizontalAdvance(text) <= room
                                 ? text
                                 : metrics.elidedText(text, Qt::ElideRight, room));
        }
    }

    // Rules: a frame round the table, a line under every row, one between columns.
    QPen rule(kRule);
    rule.setWidthF(m_line);
    painter.setPen(rule);
    QList<QLineF> lines;
    // For n rows there are n + 2 horizontal lines, counting the caption row and the frame, and one
    // vertical line more than there are columns.
    lines.reserve(int(last - first) + columns + 3);
    // The half pixel makes up for rounding in the repeated additions, which could otherwise drop
    // the bottom line.
    for (qreal ly = top; ly <= y + 0.5; ly += m_rowHeight)
        lines << QLineF(0, ly, m_width, ly);
    for (int c = 0; c <= columns; ++c) {
        // Pulls the right border in by its own width, so that it is not cut off at the page edge.
        const qreal x = std::min(m_columnLeft[c], m_width - m_line);
        lines << QLineF(x, top, x, y);
    }
    painter.drawLines(lines);

    // Page number, centred in the footer band.
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0, m_height - m_footerHeight, m_width, m_footerHeight), Qt::AlignCenter,
                     QString::number(page + 1));
    painter.restore();
}

bool PrintGridRows(const GridPrintRows &rows, const QFont &font, QPagedPaintDevice &device)
{
    // The layout must be set before the painter begins and the renderer measures, since both take
    // the page size from the device.
    device.setPageLayout(GridPrintPageLayout());
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const GridPageRenderer renderer(std::make_shared<GridPrintRows>(rows), font, device);
    for (int p = 0; p < renderer.pageCount(); ++p) {
        // Beginning the painter has already opened the first page, so a new one is asked for only
        // from the second on.
        if (p > 0 && !device.newPage())
            return false;
        renderer.drawPage(painter, p);
    }
    return painter.end();
}

GridPrintJob::GridPrintJob(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                           QObject *parent)
    : QObject(parent), m_rows(std::move(rows)), m_font(font)
{
}

GridPrintJob::GridPrintJob(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                           std::unique_ptr<QPrinter> printer, QObject *parent)
    : GridPrintJob(std::move(rows), font, parent)
{
    // The job owns the printer through m_device; this second pointer is kept because abort()
    // belongs to QPrinter, not to the general device. It stays null for a PDF.
    m_printer = printer.get();
    m_device = std::move(printer);
}

// Prepares the job without drawing anything. Returns null with the reason when no temporary folder
// can be made beside the target; otherwise the caller connects to the job and starts it.
GridPrintJob *GridPrintJob::toPdf(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                                  const QString &fileName, QString *error, QObject *parent)
{
    const QFileInfo info(fileName);
    auto dir =
        std::make_unique<QTemporaryDir>(info.absolutePath() + QStringLiteral("/.pdf-XXXXXX"));
    if (!dir->isValid()) {
        if (error)
            *error = QStringLiteral("Cannot write in %1").arg(info.absolutePath());
        return nullptr;
    }
    auto *job = new GridPrintJob(std::move(rows), font, parent);
    job->m_fileName = fileName;
    job->m_tempName = dir->filePath(QStringLiteral("export.pdf"));
    // The job keeps the folder for as long as it lives, and an unfinished PDF disappears with it.
    job->m_tempDir = std::move(dir);
    auto writer = std::make_unique<QPdfWriter>(job->m_tempName);
    writer->setResolution(300);
    writer->setTitle(job->m_rows->title);
    job->m_device = std::move(writer);
    job->m_device->setPageLayout(GridPrintPageLayout());
    return job;
}

GridPrintJob::~GridPrintJob()
{
    // A job ended with its owner leaves no printout and no file.
    if (m_running) {
        // The abort comes before the painter ends, because ending it normally would complete the
        // print job.
        if (m_printer)
            m_printer->abort();
        if (m_painter && m_painter->isActive())
            m_painter->end();
    }
}

// Gives 0 until the first slice has opened the device and laid out the pages.
int GridPrintJob::pageCount() const
{
    return m_renderer ? m_renderer->pageCount() : 0;
}

// Returns before anything is drawn, so signals may still be connected after the call. A second
// call during a run does nothing.
void GridPrintJob::start()
{
    if (m_running)
        return;
    m_running = true;
    QTimer::singleShot(0, this, &GridPrintJob::drawSlice);
}

// Only leaves a note; the next slice acts on it and reports finished with false and an empty text,
// which tells a stop from a failure.
void GridPrintJob::stop()
{
    m_stopped = true;
}

// Opens the device on the first run, draws pages until the time is up, then either queues itself
// again or closes the output. The painter stays open between slices, which keeps them all in one
// document.
void GridPrintJob::drawSlice()
{
    if (!m_running)
        return;
    if (m_stopped) {
        if (m_printer)
            m_printer->abort();
        finish(false, {});
        return;
    }
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_device.get())) {
            finish(false, m_printer ? QStringLiteral("The printer cannot print.")
                                    : QStringLiteral("Cannot write %1").arg(m_fileName));
            return;
        }
        m_renderer = std::make_unique<GridPageRenderer>(m_rows, m_font, *m_device);
    }
    const int pages = m_renderer->pageCount();
    QElapsedTimer slice;
    slice.start();
    // Tests the time after drawing, so each slice completes at least one page even when a page
    // takes longer than the slice.
    do {
        if (m_nextPage > 0 && !m_device->newPage()) {
            finish(false, QStringLiteral("Cannot start page %1").arg(m_nextPage + 1));
            return;
        }
        m_renderer->drawPage(*m_painter, m_nextPage++);
    } while (m_nextPage < pages && slice.elapsed() < kSliceMs);
    // Reaches 100 before the output is closed and moved into place, so only the finished signal
    // tells that the result is there.
    emit progress(int(qint64(m_nextPage) * 100 / pages));
    if (m_nextPage < pages) {
        // Going back through the event loop lets the window repaint and a call of stop() take
        // effect between slices.
        QTimer::singleShot(0, this, &GridPrintJob::drawSlice);
        return;
    }
    if (!m_painter->end()) {
        finish(false, m_printer ? QStringLiteral("The printer cannot print.")
                                : QStringLiteral("Cannot write %1").arg(m_fileName));
        return;
    }
    // Only PDF jobs have a file name; a printer is done once its painter has ended.
    if (!m_fileName.isEmpty()) {
        m_device.reset(); // closes the file
        // The old file is removed because QFile::rename refuses to overwrite one.
        QFile::remove(m_fileName);
        if (!QFile::rename(m_tempName, m_fileName)) {
            finish(false, QStringLiteral("Cannot write %1").arg(m_fileName));
            return;
        }
    }
    finish(true, {});
}

// The common end of a run, good or bad. The painter is released and the running mark cleared
// before the signal, so a receiver sees the job as over and the destructor has nothing left to
// abort.
void GridPrintJob::finish(bool ok, const QString &error)
{
    if (m_painter && m_painter->isActive())
        m_painter->end();
    m_painter.reset();
    m_running = false;
    emit finished(ok, error);
}

// The blocking way to a PDF: returns once the file is in place or the attempt has failed.
bool ExportGridToPdf(const GridExportTable &table, const QString &title, const QString &fileName,
                     QString *error, const QFont &font)
{
    const QFileInfo info(fileName);
    QTemporaryDir dir(info.absolutePath() + QStringLiteral("/.pdf-XXXXXX"));
    if (!dir.isValid())
        return failed(error, QStringLiteral("Cannot write in %1").arg(info.absolutePath()));
    const QString temp = dir.filePath(QStringLiteral("export.pdf"));
    {
        // The inner block destroys the writer, and so closes the file, before it is renamed.
        QPdfWriter writer(temp);
        writer.setResolution(300);
        writer.setTitle(title);
        // The 96 serves only to convert a font sized in pixels; the page itself is drawn at 300
        // dpi.
        if (!PrintGridRows(GridPrintRowsFromTable(table, title), GridPrintFont(font, 96), writer))
            return failed(error, QStringLiteral("Cannot write %1").arg(fileName));
    }
    QFile::remove(fileName);
    if (!QFile::rename(temp, fileName))
        return failed(error, QStringLiteral("Cannot write %1").arg(fileName));
    return true;
}
