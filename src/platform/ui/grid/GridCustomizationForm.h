#pragma once
// The customisation form of a grid view: the items the view offers, ticked
// when shown, in display order; OK applies visibility and order.

#include <QDialog>

class GridController;
class QListWidget;

class GridCustomizationForm : public QDialog
{
    Q_OBJECT
public:
    GridCustomizationForm(GridController *controller, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    void apply();

private:
    GridController *m_controller;
    QListWidget *m_list;
};
