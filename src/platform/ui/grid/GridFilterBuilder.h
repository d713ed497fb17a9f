#pragma once
// The filter builder dialog: the view's filter criteria as a tree of AND and
// OR groups and conditions, edited on a copy; OK puts the copy in place.

#include "platform/ui/grid/GridFilter.h"

#include <QDialog>

class GridController;
class QComboBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class GridFilterBuilder : public QDialog
{
    Q_OBJECT
public:
    // `item`: the column a first new condition uses; -1 for the first offered one.
    GridFilterBuilder(GridController *controller, int item = -1, QWidget *parent = nullptr);

    FilterCriteria &criteria() { return m_criteria; }
    QTreeWidget *tree() const { return m_tree; }
    // Adds under the selected group (or the selected condition's group).
    int addCondition();
    int addGroup();
    void removeSelected();
    void selectNode(int id);
    QComboBox *operatorBox() const { return m_operator; }
    QLineEdit *valueEdit() const { return m_value; }
    void apply();

private:
    void rebuild(int selectId);
    int selectedId() const;
    int targetGroup() const;
    void loadEditors();
    void storeEditors();
    QString textOf(const FilterNode &node) const;

    GridController *m_controller;
    FilterCriteria m_criteria;
    QString m_firstField;
    QTreeWidget *m_tree;
    QWidget *m_conditionEditors;
    QComboBox *m_field;
    QComboBox *m_operator;
    QLineEdit *m_value;
    QComboBox *m_group;
    bool m_loading = false;
};
