/*
 * Searches a table for rows that share the values of a chosen set of fields, shows them as a tree
 * with one branch for each set of shared values, and collects the keys of the rows marked for
 * deletion. The search fills the tree from a query that the caller lends; marking a row changes
 * only the key list and that row's look. ShowFindDuplicates sets up the dialog for releases, runs
 * it, and deletes the marked releases only after the dialog has closed and given the query back.
 */
#include "editors/frmDuplicates.h"

#include "core/uDialogTypes.h"
#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "core/ui/uDialogs.h"
#include "database/dmMain.h"
#include "platform/dataset/Dataset.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Role under which column 0 of a row item keeps the row's key; paintRow and ToggleFocusedRow read
// it back from there.
constexpr int KeyRole = Qt::UserRole + 1;
const QColor kMarked(255, 200, 200);
const QColor kDeleteColumn(220, 70, 70);

} // namespace

TDuplicatesForm::TDuplicatesForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("DuplicatesForm"));
    resize(900, 560);
    auto *row = new QHBoxLayout;
    liSelectFields = new QLabel(lgContainer);
    row->addWidget(liSelectFields);
    cbFields = new QComboBox(lgContainer);
    cbFields->setObjectName(QStringLiteral("cbFields"));
    btnFindDuplicates = new QPushButton(lgContainer);
    row->addWidget(cbFields, 1);
    row->addWidget(btnFindDuplicates);
    lgContainerLayout->addLayout(row);
    Grid = new QTreeWidget(lgContainer);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    lgContainerLayout->addWidget(Grid, 1);

    pm = new QMenu(this);
    miDelete = pm->addAction(QString());
    ConnectGuarded(miDelete, &QAction::triggered, this, &TDuplicatesForm::ToggleFocusedRow);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm->popup(Grid->viewport()->mapToGlobal(pos)); });
    ConnectGuarded(btnFindDuplicates, &QPushButton::clicked, this,
                   &TDuplicatesForm::btnFindDuplicatesClick);
    // Enter starts the search. OK must not be the default button, because it leads on to the
    // deletion.
    btnFindDuplicates->setDefault(true);
    btnOK->setDefault(false);
    btnOK->setAutoDefault(false);
    SetOKHandler([this] { btnOKClick(); });
    OnConfirm = [this](const QString &text) {
        return MessageBoxByType(this, text, mtInformation, mbYesNo, mbNo) == mrYes;
    };
}

// The query belongs to the caller, so it is closed here but not deleted.
TDuplicatesForm::~TDuplicatesForm()
{
    if (ADQuery)
        ADQuery->close();
}

void TDuplicatesForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSDuplicatesDlgCaption")));
    liSelectFields->setText(GetLangString(QStringLiteral("cSDuplicatesDlgliSelectFields")));
    btnFindDuplicates->setText(GetLangString(QStringLiteral("cSDuplicatesDlgbtnFindDuplicates")));
    miDelete->setText(GetLangString(QStringLiteral("cSDuplicatesDlgDelete")));
    btnOK->setText(GetLangString(QStringLiteral("cSDuplicatesDlgApplyChanges")));
    btnCancel->setText(GetLangString(QStringLiteral("cSDuplicatesDlgCancelChanges")));
}

// Each combo entry carries its preset's index as data, and btnFindDuplicatesClick looks the preset
// up by it. The grid gets one column for each visible field plus a last one for the mark button:
// with four visible fields the button is in column 4.
void TDuplicatesForm::FormShow()
{
    cbFields->clear();
    for (int i = 0; i < DuplicateFieldsPresets.size(); ++i) {
        QStringList names;
        for (const TDuplicateField &f : DuplicateFieldsPresets.at(i))
            names.append(f.FieldDisplayName);
        cbFields->addItem(names.join(QStringLiteral(", ")), i);
    }
    QStringList headers;
    for (const TDuplicateField &f : VisibleFields)
        headers.append(f.FieldDisplayName);
    headers.append(GetLangString(QStringLiteral("cSDuplicatesDlgDelete")));
    Grid->setColumnCount(int(headers.size()));
    Grid->setHeaderLabels(headers);
    if (cbFields->count() > 0)
        cbFields->setCurrentIndex(0);
}

void TDuplicatesForm::btnFindDuplicatesClick()
{
    EnsureFormShown();
    // An empty combo box has no data, which reads as 0; with no presets the size check then ends
    // the search here.
    const int presetIndex = cbFields->currentData().toInt();
    if (!ADQuery || presetIndex < 0 || presetIndex >= DuplicateFieldsPresets.size())
        return;
    const TDuplicateFieldList &preset = DuplicateFieldsPresets.at(presetIndex);
    ADQuery->close();
    ADQuery->setSql(BuildDuplicatesSQL(TableName, preset));
    ADQuery->open();

    Grid->clear();
    // Field positions are looked up once for the whole result. A negative index means that the
    // result lacks the field: it counts as null in the group key and leaves its cell empty.
    QList<int> groupFields, shownFields;
    for (const TDuplicateField &f : preset)
        groupFields.append(ADQuery->fieldIndex(f.FieldName));
    for (const TDuplicateField &f : VisibleFields)
        shownFields.append(ADQuery->fieldIndex(f.FieldName));
    const int keyField = ADQuery->fieldIndex(IDFieldName);
    QTreeWidgetItem *group = nullptr;
    QVariantList lastKey;
    for (int r = 0; r < ADQuery->recordCount(); ++r) {
        QVariantList key;
        QStringList caption;
        for (qsizetype i = 0; i < groupFields.size(); ++i) {
            const QVariant v =
                groupFields.at(i) >= 0 ? ADQuery->valueAt(r, groupFields.at(i)) : QVariant();
            key.append(v);
            caption.append(preset.at(i).FieldDisplayName + QStringLiteral(": ") + v.toString());
        }
        // A new branch starts when the key differs from the row before, so equal keys must arrive
        // next to each other: keys A, A, B, B give two branches of two rows. The test for a null
        // group makes sure that the first row gets a branch.
        if (!group || key != lastKey) {
            group = new QTreeWidgetItem(Grid);
            group->setFirstColumnSpanned(true);
            group->setText(0, caption.join(QStringLiteral(", ")));
            group->setFlags(Qt::ItemIsEnabled);
            lastKey = key;
        }
        auto *item = new QTreeWidgetItem(group);
        for (qsizetype c = 0; c < shownFields.size(); ++c)
            if (shownFields.at(c) >= 0)
                item->setText(int(c), ADQuery->valueAt(r, shownFields.at(c)).toString());
        item->setData(0, KeyRole, keyField >= 0 ? ADQuery->valueAt(r, keyField) : QVariant());
        const int deleteColumn = int(VisibleFields.size());
        auto *button = new QPushButton(Grid);
        button->setFlat(true);
        button->setAutoFillBackground(true);
        QPalette p = button->palette();
        p.setColor(QPalette::Button, kDeleteColumn);
        p.setColor(QPalette::ButtonText, Qt::white);
        button->setPalette(p);
        // The button's row is made current first, because ToggleFocusedRow works on the current
        // item.
        ConnectGuarded(button, &QPushButton::clicked, this, [this, item] {
            Grid->setCurrentItem(item);
            ToggleFocusedRow();
        });
        Grid->setItemWidget(item, deleteColumn, button);
        // Must follow setItemWidget, since paintRow finds the button through the grid to set its
        // text. Marks from an earlier search are still in IDsToDelete and show again here.
        paintRow(item);
    }
    if (Grid->topLevelItemCount() == 0) {
        auto *none = new QTreeWidgetItem(Grid);
        none->setFirstColumnSpanned(true);
        none->setFlags(Qt::NoItemFlags);
        none->setText(0, GetLangString(QStringLiteral("cSDuplicatesDlgNoDataToDisplay")));
    }
    Grid->expandAll();
    for (int c = 0; c < Grid->columnCount(); ++c)
        Grid->resizeColumnToContents(c);
}

void TDuplicatesForm::paintRow(QTreeWidgetItem *item)
{
    const qint64 id = item->data(0, KeyRole).toLongLong();
    const bool marked = IDsToDelete.contains(id);
    for (int c = 0; c < Grid->columnCount(); ++c)
        item->setBackground(c, marked ? QBrush(kMarked) : QBrush());
    if (auto *button =
            qobject_cast<QPushButton *>(Grid->itemWidget(item, int(VisibleFields.size()))))
        button->setText(GetLangString(marked ? QStringLiteral("cSDuplicatesDlgUndo")
                                             : QStringLiteral("cSDuplicatesDlgDelete")));
}

void TDuplicatesForm::ToggleFocusedRow()
{
    // Group rows and the line saying there is no data have no parent, so they can't be marked.
    QTreeWidgetItem *item = Grid->currentItem();
    if (!item || !item->parent())
        return;
    ToggleDuplicateMark(IDsToDelete, item->data(0, KeyRole).toLongLong());
    paintRow(item);
}

// With nothing marked the dialog closes without a question. With marks it closes only when
// OnConfirm is set and answers true; otherwise it stays open with the marks kept.
void TDuplicatesForm::btnOKClick()
{
    if (IDsToDelete.isEmpty() ||
        (OnConfirm &&
         OnConfirm(GetLangString(QStringLiteral("cSDuplicatesDlgDeleteConfirmation")))))
        accept();
}

QList<qint64> ShowFindDuplicates(QWidget *owner, TDataModuleMain *dm)
{
    if (!dm || !dm->IsConnected())
        return {};
    std::unique_ptr<TDuplicatesForm> form(TAbstractLayoutForm::Create<TDuplicatesForm>(owner));
    form->ADQuery = dm->qRunQuery;
    form->TableName = ReleasesDuplicatesTable();
    form->IDFieldName = QStringLiteral("ID");
    form->VisibleFields = ReleasesDuplicatesVisibleFields();
    form->DuplicateFieldsPresets = ReleasesDuplicatesPresets();
    if (form->exec() != QDialog::Accepted || form->IDsToDelete.isEmpty())
        return {};
    const QList<qint64> ids = form->IDsToDelete;
    // The form goes first, so that its destructor closes qRunQuery before the deletion runs. That
    // is why the ids were copied out of it above.
    form.reset();
    DeleteReleasesByIds(*dm->ADConnection, ids);
    return ids;
}
