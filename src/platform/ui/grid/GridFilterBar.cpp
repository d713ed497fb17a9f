#include "platform/ui/grid/GridFilterBar.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridStrings.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

GridFilterBar::GridFilterBar(GridController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_enabled(new QCheckBox(this)),
      m_text(new QLabel(this))
{
    const GridStrings &s = gridStrings();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *clear = new QToolButton(this);
    clear->setText(QStringLiteral("\u00d7"));
    clear->setToolTip(s.clear);
    clear->setAutoRaise(true);
    m_enabled->setToolTip(s.filterEnabled);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *builder = new QPushButton(s.customize, this);
    layout->addWidget(clear);
    layout->addWidget(m_enabled);
    layout->addWidget(m_text, 1);
    layout->addWidget(builder);

    connect(clear, &QToolButton::clicked, this, [this] {
        m_controller->filter().clear();
        m_controller->filter().setActive(false);
        m_controller->filterChanged();
    });
    connect(m_enabled, &QCheckBox::toggled, m_controller, &GridController::setFilterActive);
    connect(builder, &QPushButton::clicked, this, &GridFilterBar::builderRequested);
    connect(m_controller, &GridController::filterCriteriaChanged, this, &GridFilterBar::sync);
    sync();
}

QString GridFilterBar::text() const
{
    return m_text->text();
}

bool GridFilterBar::isFilterEnabled() const
{
    return m_enabled->isChecked();
}

void GridFilterBar::sync()
{
    const FilterCriteria &f = m_controller->filter();
    // The controller captions conditions from their items when it has them.
    FilterCriteria shown = f;
    std::function<void(const FilterNode &)> caption = [&](const FilterNode &node) {
        if (!node.isGroup() && node.caption.isEmpty()) {
            const int item = m_controller->itemByFieldName(node.fieldName);
            if (item >= 0)
                shown.find(node.id())->caption = m_controller->item(item).caption;
        }
        for (const auto &child : node.children())
            caption(*child);
    };
    caption(f.root());
    const QString text = shown.text();
    m_text->setText(text);
    m_text->setToolTip(text);
    const QSignalBlocker block(m_enabled);
    m_enabled->setChecked(f.isActive());
    setVisible(!f.isEmpty());
}
