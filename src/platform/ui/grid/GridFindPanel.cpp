/*
 * Hands the typed text to the controller, either after a pause in typing or at once on Return, the
 * find button, the clear button or setText(). These paths meet in applyNow(), which also stops a
 * pending delay so the same text is not applied a second time. Closing is only requested through a
 * signal; the panel does not hide itself.
 */
#include "platform/ui/grid/GridFindPanel.h"

#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridStrings.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

GridFindPanel::GridFindPanel(GridController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_edit(new QLineEdit(this)),
      m_delay(new QTimer(this))
{
    const GridStrings &s = gridStrings();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("\u00d7"));
    close->setToolTip(s.close);
    close->setAutoRaise(true);
    m_edit->setPlaceholderText(s.findPanelHint);
    m_edit->setClearButtonEnabled(false);
    auto *find = new QPushButton(s.find, this);
    auto *clear = new QPushButton(s.clear, this);
    layout->addWidget(close);
    layout->addWidget(m_edit, 1);
    layout->addWidget(find);
    layout->addWidget(clear);

    // Searching 100,000 records per key stroke would stutter: wait for a pause.
    m_delay->setSingleShot(true);
    m_delay->setInterval(300);
    connect(m_delay, &QTimer::timeout, this, &GridFindPanel::applyNow);
    // Starting a running timer restarts it, so changes at 0, 200 and 350 ms lead to one search at
    // about 650 ms.
    connect(m_edit, &QLineEdit::textChanged, m_delay, qOverload<>(&QTimer::start));
    connect(m_edit, &QLineEdit::returnPressed, this, &GridFindPanel::applyNow);
    connect(find, &QPushButton::clicked, this, &GridFindPanel::applyNow);
    connect(clear, &QPushButton::clicked, this, &GridFindPanel::clearText);
    connect(close, &QToolButton::clicked, this, &GridFindPanel::closeRequested);
    m_edit->installEventFilter(this);
}

QString GridFindPanel::text() const
{
    return m_edit->text();
}

void GridFindPanel::setText(const QString &text)
{
    // A changed text starts the delay through textChanged; applyNow() then cancels it and applies
    // immediately.
    m_edit->setText(text);
    applyNow();
}

void GridFindPanel::clearText()
{
    setText(QString());
}

void GridFindPanel::focusEditor()
{
    m_edit->setFocus();
    // Selecting the old text lets the next key typed replace it.
    m_edit->selectAll();
}

void GridFindPanel::applyNow()
{
    m_delay->stop();
    m_controller->setFindText(m_edit->text());
}

bool GridFindPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes Escape, so the line edit never receives it. Other events pass
    // through unchanged.
    if (watched == m_edit && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        emit closeRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
