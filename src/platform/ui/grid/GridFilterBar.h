#pragma once
// The bar below a grid view while it has filter conditions: a check box that
// turns the filter on and off, the filter's text, a button that removes every
// condition, and one that opens the filter builder.

#include <QWidget>

class GridController;
class QCheckBox;
class QLabel;

class GridFilterBar : public QWidget
{
    Q_OBJECT
public:
    GridFilterBar(GridController *controller, QWidget *parent = nullptr);

    QString text() const;
    bool isFilterEnabled() const;

signals:
    void builderRequested();

private:
    void sync();

    GridController *m_controller;
    QCheckBox *m_enabled;
    QLabel *m_text;
};
