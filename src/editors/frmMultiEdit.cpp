/*
 * The dialog keeps its rows in a two-column tree, and each item carries the chosen field name and
 * the typed value under roles of its own, apart from the text it displays. The delegate builds an
 * editor to suit the row's field and writes both the typed value and its text back on commit. The
 * offered fields have to be set, from a grid view or directly, before rows are edited, because the
 * field combo and the choice of value editor both read them. GetList turns the rows into changes,
 * and ApplyChanges finds the ids of the selected records and hands both to the database code.
 */
#include "editors/frmMultiEdit.h"

#include "core/uKWStrings.h"
#include "core/ui/uCommandGuard.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/Field.h"
#include "platform/ui/forms/Editors.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Set on column 0: the name of the chosen field. The cell's text is the caption, so it cannot
// serve as the key.
constexpr int FieldRole = Qt::UserRole + 1;
// Set on column 1: the value in its own type, such as a bool or a date, where the cell's text is
// only its display form.
constexpr int ValueRole = Qt::UserRole + 2;

} // namespace

// The field column picks among the offered fields; the value column edits
// with the chosen field's editor.
class TMultiEditDelegate : public QStyledItemDelegate
{
public:
    // The form is also the parent, so it frees the delegate and FForm stays valid for the
    // delegate's whole life.
    TMultiEditDelegate(TMultiEditForm *form) : QStyledItemDelegate(form), FForm(form) {}

    // Column 0 gets the field combo. Column 1 gets an editor for the kind of field chosen in the
    // same row, so neighbouring rows can have quite different editors.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        if (index.column() == 0) {
            auto *combo = new QComboBox(parent);
            // The blank entry carries an empty name, which lets a row be set back to no field.
            combo->addItem(QString(), QString());
            for (const TMultiEditOfferedField &f : FForm->FFields)
                combo->addItem(f.Caption, f.FieldName);
            // The field is taken at once, so the value editor follows it.
            ConnectGuarded(combo, &QComboBox::activated, this, [this, combo] {
                // This method is const, but emitting commitData needs a non-const object, hence
                // the cast.
                auto *self = const_cast<TMultiEditDelegate *>(this);
                emit self->commitData(combo);
            });
            return combo;
        }
        // The name is read from the row's stored data and not from the shown caption, which need
        // not match any field name.
        const QString fieldName = index.siblingAtColumn(0).data(FieldRole).toString();
        const TMultiEditOfferedField *f = FForm->offeredField(fieldName);
        // A blank or unknown field gives null and falls to Default, so f is dereferenced only
        // under kinds that came from a real field.
        switch (f ? f->Editor : GridEditorKind::Default) {
        case GridEditorKind::Check:
            return new QCheckBox(parent);
        case GridEditorKind::Integer:
        case GridEditorKind::Rating: {
            auto *spin = new QSpinBox(parent);
            // A rating runs from 0 to 5. Other whole numbers stop at a thousand million either
            // way, which still fits a 32-bit int.
            spin->setRange(f->Editor == GridEditorKind::Rating ? 0 : -1000000000,
                           f->Editor == GridEditorKind::Rating ? 5 : 1000000000);
            return spin;
        }
        case GridEditorKind::Float:
        case GridEditorKind::Currency: {
            auto *spin = new QDoubleSpinBox(parent);
            spin->setRange(-1e12, 1e12);
            // Values are rounded to two places, so 1.239 becomes 1.24.
            spin->setDecimals(2);
            return spin;
        }
        case GridEditorKind::Date:
            return createDateEditor(parent);
        case GridEditorKind::Combo: {
            auto *combo = new QComboBox(parent);
            // The items are suggestions: a value outside the list can be typed, and the blank
            // entry above them clears the value.
            combo->setEditable(true);
            combo->addItem(QString());
            combo->addItems(f->EditorItems);
            return combo;
        }
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    // Fills the editor from the typed role and not from the text, so a date or number is not
    // parsed back from its display form.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant v = index.data(index.column() == 0 ? FieldRole : ValueRole);
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The field combo is searched by its hidden name, a value combo by its visible text.
            // If nothing matches, an editable combo shows the value as typed text.
            const int i = index.column() == 0 ? combo->findData(v) : combo->findText(v.toString());
            if (i >= 0)
                combo->setCurrentIndex(i);
            else if (combo->isEditable())
                combo->setEditText(v.toString());
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            check->setChecked(v.toBool());
        } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            spin->setValue(v.toInt());
        } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor)) {
            dspin->setValue(v.toDouble());
        } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
            // A row without a date yet opens on today.
            date->setDate(v.toDate().isValid() ? v.toDate() : QDate::currentDate());
        } else {
            // A plain line editor is filled by the base class from the cell's own text.
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    // Works out the typed value and its display text from whichever editor was open, then stores
    // the two under separate roles. An editor kind added to createEditor needs a branch here and
    // in setEditorData as well.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        QVariant v;
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            v = index.column() == 0 ? combo->currentData() : QVariant(combo->currentText());
            text = combo->currentText();
            // A cleared value is stored as a null variant and not as an empty string; the line
            // editor below follows the same rule.
            if (index.column() == 1 && text.isEmpty())
                v = QVariant();
        } else if (auto *check = qobject_cast<QCheckBox *>(editor)) {
            v = check->isChecked();
            // An unticked box shows nothing but still stores false, which differs from a row that
            // has no value.
            text = v.toBool() ? QStringLiteral("\u2713") : QString();
        } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
            v = spin->value();
            text = spin->text();
        } else if (auto *dspin = qobject_cast<QDoubleSpinBox *>(editor)) {
            v = dspin->value();
            text = dspin->text();
        } else if (auto *date = qobject_cast<QDateEdit *>(editor)) {
            v = date->date();
            text = date->text();
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            text = line->text();
            v = text.isEmpty() ? QVariant() : QVariant(text);
        }
        model->setData(index, v, index.column() == 0 ? FieldRole : ValueRole);
        model->setData(index, text, Qt::DisplayRole);
        if (index.column() == 0) {
            // Another field: its value starts empty.
            model->setData(index.siblingAtColumn(1), QVariant(), ValueRole);
            // The text goes together with the stored value, or the cell would go on showing
            // something GetList no longer returns.
            model->setData(index.siblingAtColumn(1), QString(), Qt::DisplayRole);
        }
    }

private:
    TMultiEditForm *FForm;
};

// Builds the controls without their texts, which InitLanguage sets. Add and remove exist as
// actions, and the two buttons merely trigger and mirror them.
TMultiEditForm::TMultiEditForm(QWidget *owner) : TAbstractLayoutForm(owner)
{
    setObjectName(QStringLiteral("MultiEditForm"));
    resize(560, 400);
    lDesc = new QLabel(lgContainer);
    lDesc->setWordWrap(true);
    auto *descRow = new QHBoxLayout;
    auto *picture = new QLabel(lgContainer);
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("document-edit")).pixmap(32, 32));
    descRow->addWidget(picture, 0, Qt::AlignTop);
    descRow->addWidget(lDesc, 1);
    lgContainerLayout->addLayout(descRow);
    auto *line = new QFrame(lgContainer);
    line->setFrameShape(QFrame::HLine);
    lgContainerLayout->addWidget(line);

    TL = new QTreeWidget(lgContainer);
    TL->setObjectName(QStringLiteral("TL"));
    TL->setColumnCount(2);
    TL->setRootIsDecorated(false);
    TL->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TL->setEditTriggers(QAbstractItemView::AllEditTriggers);
    TL->header()->setSectionResizeMode(QHeaderView::Stretch);
    // A view does not own its delegate, so the form is given as the delegate's parent.
    TL->setItemDelegate(new TMultiEditDelegate(this));
    lgContainerLayout->addWidget(TL, 1);

    actAdd = new QAction(this);
    actAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
    actRemove = new QAction(this);
    actRemove->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // The actions are added to the form itself so that their shortcuts work wherever the focus is
    // in the dialog.
    addAction(actAdd);
    addAction(actRemove);
    // A new row opens at once on its field cell, ready for a choice.
    ConnectGuarded(actAdd, &QAction::triggered, this, [this] {
        const int row = AddRow();
        TL->setCurrentItem(TL->topLevelItem(row), 0);
        TL->editItem(TL->topLevelItem(row), 0);
    });
    // Deleting an item takes it out of the tree. The list walked here is a copy, so it does not
    // shrink on the way.
    ConnectGuarded(actRemove, &QAction::triggered, this,
                   [this] { qDeleteAll(TL->selectedItems()); });
    const auto updateRemove = [this] { actRemove->setEnabled(!TL->selectedItems().isEmpty()); };
    connect(TL, &QTreeWidget::itemSelectionChanged, this, updateRemove);
    updateRemove();

    auto *btnAdd = new QPushButton(this);
    auto *btnRemove = new QPushButton(this);
    connect(btnAdd, &QPushButton::clicked, actAdd, &QAction::trigger);
    connect(btnRemove, &QPushButton::clicked, actRemove, &QAction::trigger);
    // InitLanguage sets texts on the actions only; this signal carries them on to the buttons.
    connect(actAdd, &QAction::changed, btnAdd, [btnAdd, this] { btnAdd->setText(actAdd->text()); });
    connect(actRemove, &QAction::changed, btnRemove, [btnRemove, this] {
        btnRemove->setText(actRemove->text());
        btnRemove->setEnabled(actRemove->isEnabled());
    });
    // updateRemove ran before the button was connected to the action, so the starting state is set
    // by hand.
    btnRemove->setEnabled(false);
    lgBottomButtons->insertWidget(0, btnAdd);
    lgBottomButtons->insertWidget(1, btnRemove);
    lgBottomButtons->insertStretch(2);
    // Enter adds a row; OK is not the default here.
    btnOK->setDefault(false);
    // With autoDefault on, the button would become the default again as soon as it took the focus.
    btnOK->setAutoDefault(false);
    btnAdd->setDefault(true);
}

void TMultiEditForm::InitLanguage()
{
    TAbstractLayoutForm::InitLanguage();
    setWindowTitle(GetLangString(QStringLiteral("cSMultiEditDlgCaption")));
    TL->setHeaderLabels({GetLangString(QStringLiteral("cSMultiEditDlgField")),
                         GetLangString(QStringLiteral("cSMultiEditDlgValue"))});
    actAdd->setText(GetLangString(QStringLiteral("cSMultiEditDlgAdd")));
    actRemove->setText(GetLangString(QStringLiteral("cSMultiEditDlgRemove")));
    lDesc->setText(GetLangString(QStringLiteral("cSMultiEditDlgDesc")));
}

// Collects the columns that pass the grid's own flags and, where the view shows a dataset, the
// field test as well. A null view leaves the offer empty.
void TMultiEditForm::LoadFromCustomGridTableView(const GridController *view)
{
    QList<TMultiEditOfferedField> fields;
    // Over a dataset a column qualifies only when its field takes a value: not the key,
    // a picture, a count or a text made from other fields.
    const auto *model = view && dynamic_cast<const GridModelRowSource *>(view->source())
                            ? qobject_cast<const DatasetModel *>(
                                  static_cast<const GridModelRowSource *>(view->source())->model())
                            : nullptr;
    const Dataset *dataset = model ? model->dataset() : nullptr;
    const auto writable = [dataset](const QString &fieldName) {
        // Without a dataset behind the view there is no field to ask, so the grid's flags decide
        // alone.
        if (!dataset)
            return true;
        const ::Field *f = dataset->findField(fieldName);
        return f && !f->isReadOnly() && !f->isAutoIncrement() && !f->isBlob() &&
               (f->isTableColumn() || dataset->storesComputedField(fieldName)) &&
               fieldName.compare(QLatin1String("ID"), Qt::CaseInsensitive) != 0;
    };
    if (view)
        for (int i = 0; i < view->itemCount(); ++i) {
            const GridItem &item = view->item(i);
            if (item.offered && item.editable && !item.fieldName.isEmpty() &&
                writable(item.fieldName))
                fields.append({item.caption, item.fieldName, item.editorKind, item.editorItems});
        }
    SetOfferedFields(fields);
}

// Replaces the whole offer, so pointers got earlier from offeredField are no longer valid. Rows
// already in the tree keep their field names.
void TMultiEditForm::SetOfferedFields(const QList<TMultiEditOfferedField> &fields)
{
    FFields = fields;
}

// Matches the exact name, case included, and returns null for a blank or unknown one. The result
// points into FFields.
const TMultiEditOfferedField *TMultiEditForm::offeredField(const QString &fieldName) const
{
    for (const TMultiEditOfferedField &f : FFields)
        if (f.FieldName == fieldName)
            return &f;
    return nullptr;
}

// Appends a row and returns its index. A field that is not offered is accepted too: its name
// stands in for the caption and its value gets the default editor.
int TMultiEditForm::AddRow(const QString &fieldName, const QVariant &value)
{
    auto *item = new QTreeWidgetItem(TL);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    const TMultiEditOfferedField *f = offeredField(fieldName);
    item->setData(0, FieldRole, fieldName.isEmpty() ? QVariant() : QVariant(fieldName));
    item->setText(0, f ? f->Caption : fieldName);
    item->setData(1, ValueRole, value);
    item->setText(1, value.toString());
    return TL->indexOfTopLevelItem(item);
}

// Reads the stored roles, so an edit counts once its editor has committed. Blank rows are passed
// on as well, and leaving them out is up to BuildMultiEditChanges.
TMultiEditChangeList TMultiEditForm::GetList() const
{
    QList<QPair<QString, QVariant>> rows;
    for (int i = 0; i < TL->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = TL->topLevelItem(i);
        rows.append({item->data(0, FieldRole).toString(), item->data(1, ValueRole)});
    }
    return BuildMultiEditChanges(rows);
}

// Returns 0 without writing when there is no view, no source or no ID field in the source.
int TMultiEditForm::ApplyChanges(const GridController *view, Dataset &dataset)
{
    if (!view || !view->source())
        return 0;
    const GridRowSource *source = view->source();
    int idField = -1;
    for (int f = 0; f < source->fieldCount(); ++f)
        if (source->fieldName(f).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
            idField = f;
    if (idField < 0)
        return 0;
    // Sorting puts the records in the source's order, whatever order values() gives them in.
    QList<int> records = view->selectedRecords().values();
    std::sort(records.begin(), records.end());
    // The ids are gathered before anything is written, since a record's position could shift once
    // rows change while its id goes on naming the same row.
    QList<qint64> ids;
    for (const int r : std::as_const(records))
        ids.append(source->value(r, idField).toLongLong());
    return ApplyMultiEditChanges(dataset, ids, GetList());
}
