#pragma once
// The duplicate finder: rows sharing the values of a chosen field set,
// grouped by those values, marked for deletion and removed after a question.

#include "core/ui/frmAbstractLayoutForm.h"
#include "database/uDuplicates.h"

#include <QList>
#include <QString>
#include <functional>

class Dataset;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModuleMain;

class TDuplicatesForm : public TAbstractLayoutForm
{
    Q_OBJECT

public:
    explicit TDuplicatesForm(QWidget *owner = nullptr);
    ~TDuplicatesForm() override;

    Dataset *ADQuery = nullptr; // the query that runs the search (the caller's)
    QString TableName;          // table or parenthesised sub-select of the program's own
    QString IDFieldName;        // the key of a row
    QList<TDuplicateFieldList> DuplicateFieldsPresets;
    TDuplicateFieldList VisibleFields;
    QList<qint64> IDsToDelete; // in marking order
    // Asks whether the marked rows are to be deleted (Yes: true). The
    // message dialog by default; tests answer themselves.
    std::function<bool(const QString &text)> OnConfirm;

    void InitLanguage() override;
    void btnFindDuplicatesClick();
    // Marks or unmarks the focused row.
    void ToggleFocusedRow();
    void btnOKClick();

    QLabel *liSelectFields = nullptr;
    QComboBox *cbFields = nullptr;
    QPushButton *btnFindDuplicates = nullptr;
    QTreeWidget *Grid = nullptr;
    QMenu *pm = nullptr;
    QAction *miDelete = nullptr;

protected:
    void FormShow() override;

private:
    void paintRow(QTreeWidgetItem *item);
};

// The main window's command: the finder for releases on the module's
// connection; after OK with marks, the marked releases are deleted (one
// transaction). Returns the deleted ids; the caller refreshes its views.
QList<qint64> ShowFindDuplicates(QWidget *owner, TDataModuleMain *dm);
