/*
 * Shows the pages of a printout in a dialog, drawing one into an image when it is asked for. The
 * constructor builds the controls, lays the rows out against a screen-resolution image and shows
 * the first page; the navigation buttons then all go through the same page-changing method. Pages
 * count from 0 inside and from 1 in the label. The dialog does not print: it signals the wish and
 * closes.
 */
#include "platform/ui/grid/GridExportPreview.h"

#include "platform/ui/grid/GridExportPrint.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

QImage pageDevice(const QSize &size, int dpi)
{
    QImage image(size, QImage::Format_RGB32);
    // Makes the image report the wanted resolution, which sets how large fonts in points come out.
    // For 96 dpi this is 96 / 0.0254, rounded to 3780.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

} // namespace

GridPrintPreview::GridPrintPreview(std::shared_ptr<const GridPrintRows> rows, const QFont &font,
                                   QWidget *parent)
    : QDialog(parent), m_rows(std::move(rows))
{
    setObjectName(QStringLiteral("GridPrintPreview"));
    setWindowTitle(tr("Print preview"));

    auto *tools = new QHBoxLayout;
    // Adds each button to the row as it is made, so the order of the calls is the order on screen
    // and the page label lands between Previous and Next.
    auto button = [&](const char *name, const QString &icon, const QString &tip) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon::fromTheme(icon));
        b->setText(tip);
        b->setToolTip(tip);
        b->setAutoRaise(true);
        tools->addWidget(b);
        return b;
    };
    m_first = button("btnFirstPage", QStringLiteral("go-first"), tr("First page"));
    m_prior = button("btnPriorPage", QStringLiteral("go-previous"), tr("Previous page"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("lblPage"));
    tools->addWidget(m_pageLabel);
    m_next = button("btnNextPage", QStringLiteral("go-next"), tr("Next page"));
    m_last = button("btnLastPage", QStringLiteral("go-last"), tr("Last page"));
    tools->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton *print = buttons->addButton(tr("&Print..."), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("btnPrint"));
    tools->addWidget(buttons);

    m_view = new QLabel(this);
    m_view->setObjectName(QStringLiteral("lblPageImage"));
    m_view->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setWidget(m_view);
    // Lets the label grow with the view, so a small page stays centred; a page larger than the
    // view still scrolls.
    m_scroll->setWidgetResizable(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(m_scroll, 1);

    connect(m_first, &QToolButton::clicked, this, [this] { showPage(0); });
    connect(m_prior, &QToolButton::clicked, this, [this] { showPage(m_page - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(m_last, &QToolButton::clicked, this, [this] { showPage(pageCount() - 1); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(print, &QPushButton::clicked, this, [this] {
        // Sent before the dialog closes, so a directly connected owner can still fetch the rows
        // from it.
        emit printRequested();
        accept();
    });

    // The pages are laid out at the screen's resolution, so a point on paper is a point
    // on the screen.
    const int dpi = std::max(logicalDpiY(), 48);
    const QPageLayout page = GridPrintPageLayout();
    // Only as large as the area inside the margins, because the renderer takes its page size from
    // the device. It is measured against but not painted on.
    m_metrics = std::make_unique<QImage>(pageDevice(page.paintRectPixels(dpi).size(), dpi));
    m_renderer = std::make_unique<GridPageRenderer>(m_rows, font, *m_metrics);
    const QSize full = page.fullRectPixels(dpi).size();
    // A Letter page at 96 dpi is 816 by 1056 pixels, which asks for a window of 876 by 900.
    resize(std::min(full.width() + 60, 1000), std::min(full.height() + 100, 900));
    showPage(0);
}

// Defined here because the header only declares the renderer, and deleting it needs the full type.
GridPrintPreview::~GridPrintPreview() = default;

int GridPrintPreview::pageCount() const
{
    return m_renderer->pageCount();
}

void GridPrintPreview::showPage(int page)
{
    // Previous on the first page asks for -1 and gets 0, which the next test then ignores. The
    // renderer counts at least one page, so the range is valid.
    page = std::clamp(page, 0, pageCount() - 1);
    if (page == m_page)
        return;
    m_page = page;
    // Taken from the layout image rather than from the screen, so drawing matches the layout even
    // after the dialog moves to another display.
    const int dpi = m_metrics->logicalDpiY();
    const QPageLayout layout = GridPrintPageLayout();
    m_image = pageDevice(layout.fullRectPixels(dpi).size(), dpi);
    // A new QImage has undefined pixels, and the renderer does not paint a background.
    m_image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is turned into a pixmap.
        QPainter painter(&m_image);
        // The renderer draws from the corner of the printable area, so the margins are added here.
        painter.translate(layout.paintRectPixels(dpi).topLeft());
        m_renderer->drawPage(painter, page);
    }
    m_view->setPixmap(QPixmap::fromImage(m_image));
    m_pageLabel->setText(tr("Page %1 of %2").arg(page + 1).arg(pageCount()));
    updateButtons();
}

void GridPrintPreview::updateButtons()
{
    m_first->setEnabled(m_page > 0);
    m_prior->setEnabled(m_page > 0);
    m_next->setEnabled(m_page + 1 < pageCount());
    m_last->setEnabled(m_page + 1 < pageCount());
}
