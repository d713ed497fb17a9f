#include "platform/ui/grid/GridView.h"

#include "platform/ui/grid/GridCustomizationForm.h"
#include "platform/ui/grid/GridFilterBar.h"
#include "platform/ui/grid/GridFilterBuilder.h"
#include "platform/ui/grid/GridFindPanel.h"
#include "platform/ui/grid/GridLayout.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QPainter>
#include <QVBoxLayout>

GridView::GridView(QWidget *parent)
    : QWidget(parent), m_controller(new GridController(this)),
      m_colors(GridColors::fromPalette(palette())), m_layout(new QVBoxLayout(this)),
      m_findPanel(new GridFindPanel(m_controller, this)),
      m_filterBar(new GridFilterBar(m_controller, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_findPanel);
    m_layout->addWidget(m_filterBar);
    m_findPanel->hide();
    connect(m_findPanel, &GridFindPanel::closeRequested, this, &GridView::hideFindPanel);
    connect(m_filterBar, &GridFilterBar::builderRequested, this, [this] { showFilterBuilder(-1); });
    connect(m_controller, &GridController::recordChanged, this, [this](int record) {
        m_pictures.remove(record);
        update();
    });
    connect(m_controller, &GridController::layoutChanged, this, [this] {
        if (m_controller->source() && m_controller->source()->rowCount() == 0)
            m_pictures.clear();
    });
}

GridView::~GridView()
{
    // Nothing the controller says can reach a view that is half gone.
    m_controller->blockSignals(true);
}

void GridView::setContent(QWidget *content)
{
    m_layout->insertWidget(1, content, 1);
}

void GridView::setColors(const GridColors &colors)
{
    m_colors = colors;
    colorsChanged();
    update();
}

void GridView::showFindPanel()
{
    if (!m_findPanel->isHidden()) {
        m_findPanel->focusEditor();
        return;
    }
    m_findPanel->show();
    m_findPanel->focusEditor();
    emit findPanelVisibilityChanged(true);
}

void GridView::hideFindPanel()
{
    if (m_findPanel->isHidden())
        return;
    // A hidden panel must not keep filtering the records.
    m_findPanel->clearText();
    m_findPanel->hide();
    emit findPanelVisibilityChanged(false);
}

bool GridView::isFindPanelVisible() const
{
    return !m_findPanel->isHidden();
}

void GridView::showCustomizationForm()
{
    GridCustomizationForm form(m_controller, this);
    form.exec();
}

void GridView::showFilterBuilder(int item)
{
    GridFilterBuilder builder(m_controller, item, this);
    builder.exec();
}

void GridView::storeLayout(HKEY root, const QString &key) const
{
    GridLayout layout = GridLayout::capture(*m_controller);
    storeSettings(layout.settings);
    layout.store(root, key, viewName());
}

void GridView::restoreLayout(HKEY root, const QString &key)
{
    const auto layout = GridLayout::load(root, key, viewName());
    if (!layout)
        return;
    layout->applyTo(*m_controller);
    restoreSettings(layout->settings);
}

bool GridView::isPictureItem(int item) const
{
    if (item < 0 || item >= m_controller->itemCount())
        return false;
    if (m_controller->item(item).editorKind == GridEditorKind::Image)
        return true;
    const int field = m_controller->itemField(item);
    return field >= 0 && m_controller->source() && m_controller->source()->isBlobField(field);
}

void GridView::paintPicture(QPainter *painter, const QRect &rect, int record, int item)
{
    const QVariant value = m_controller->value(record, item);
    const QRect inner = rect.adjusted(2, 2, -2, -2);
    const QImage image = m_pictures.picture(record, value, inner.size());
    if (!image.isNull())
        drawGridPicture(painter, inner, image, false);
    else if (!m_blankPicture.isNull())
        drawGridPicture(painter, inner, m_blankPicture, false);
}
