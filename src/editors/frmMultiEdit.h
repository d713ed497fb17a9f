#pragma once
// The multi-edit dialog: rows of (field, value) that OK sets on every selected
// row of a catalogue view at once. The writing lives in database/uMultiEdit.

#include "core/ui/frmAbstractLayoutForm.h"
#include "database/uMultiEdit.h"
#include "platform/ui/grid/GridItem.h"

#include <QList>
#include <QString>

class Dataset;
class GridController;
class QAction;
class QLabel;
class QTreeWidget;

// A field the dialog offers: the caption the view shows, the field the
// column is bound to and how its values are edited there.
struct TMultiEditOfferedField {
    QString Caption;
    QString FieldName;
    GridEditorKind Editor = GridEditorKind::Default;
    QStringList EditorItems;
};

class TMultiEditForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TMultiEditForm(QWidget *owner = nullptr);

    // Offers the view's columns that the customisation form offers, that may
    // be edited and that are bound to a field, in the view's order.
    void LoadFromCustomGridTableView(const GridController *view);
    void SetOfferedFields(const QList<TMultiEditOfferedField> &fields);
    QList<TMultiEditOfferedField> OfferedFields() const { return FFields; }
    // The changes of the rows, in row order (blank fields left out).
    TMultiEditChangeList GetList() const;
    // Sets the changes on every selected row of the view bound to `dataset`
    // (one transaction, one repaint). Returns the rows changed.
    int ApplyChanges(const GridController *view, Dataset &dataset);

    void InitLanguage() override;

    // Row access for the main window's tests and scripts.
    int AddRow(const QString &fieldName = {}, const QVariant &value = {});

    QLabel *lDesc = nullptr;
    QTreeWidget *TL = nullptr;
    QAction *actAdd = nullptr;
    QAction *actRemove = nullptr;

private:
    QList<TMultiEditOfferedField> FFields;
    const TMultiEditOfferedField *offeredField(const QString &fieldName) const;
    friend class TMultiEditDelegate;
};
