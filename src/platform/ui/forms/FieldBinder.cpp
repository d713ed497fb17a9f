/*
 * Moves values both ways between a dataset's current record and the bound widgets. Dataset signals
 * lead to load(), which passes each binding to loadOne() to set the editor's state and value;
 * editor signals lead to write(), which stores the value and reloads the editors of other fields.
 * Both directions share FLoading: while it is above zero, write() ignores what the editors report,
 * so showing a value never counts as an edit. Editors can be bound before or after the dataset is
 * set, since either step loads what it can.
 */
#include "platform/ui/forms/FieldBinder.h"

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"
#include "platform/ui/forms/Editors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>

#include <cmath>

namespace {

// An invalid variant and a typed but null one count alike as "no value".
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QString text(const QVariant &v)
{
    return isNull(v) ? QString() : v.toString();
}

// An empty text stores null, so a cleared field reads as "not given" everywhere.
QVariant textValue(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Setting a text moves the cursor to the end, so an editor that already shows the right text is
// left alone; a reload while the user types then does not disturb it.
template <class W> void setIfDifferent(W *w, const QString &s)
{
    if (w->text() != s)
        w->setText(s);
}

// The same for memos, where setting the text would also drop the undo history.
template <class W> void setPlainIfDifferent(W *w, const QString &s)
{
    if (w->toPlainText() != s)
        w->setPlainText(s);
}

} // namespace

FieldBinder::FieldBinder(Dataset *dataset, QObject *parent) : QObject(parent)
{
    setDataset(dataset);
}

// The old connections go first, or the former dataset would still trigger reloads here. With a
// null dataset nothing is connected, and load() empties the editors and locks them.
void FieldBinder::setDataset(Dataset *dataset)
{
    for (const auto &c : std::as_const(FDatasetConnections))
        disconnect(c);
    FDatasetConnections.clear();
    FDataset = dataset;
    connectDataset();
    load();
}

void FieldBinder::connectDataset()
{
    if (!FDataset)
        return;
    auto reload = [this] { load(); };
    FDatasetConnections << connect(FDataset, &Dataset::currentChanged, this, reload)
                        << connect(FDataset, &Dataset::reset, this, reload)
                        << connect(FDataset, &Dataset::stateChanged, this, reload)
                        << connect(FDataset, &Dataset::rowChanged, this, [this](int row) {
                               // Only the current row is on show, so changes to other rows need no
                               // reload.
                               if (FDataset && row == FDataset->row())
                                   load();
                           });
}

// The editor is held by a QPointer, so one that is destroyed later is simply skipped. Binding also
// shows the value at once.
void FieldBinder::bind(QWidget *editor, const QString &fieldName)
{
    if (!editor)
        return;
    FBindings.append({editor, fieldName, {}});
    connectEditor(editor, fieldName);
    loadOne(FBindings.last());
}

// Connects no signal, so the caller has to pass changes to write(). The function runs at once, and
// it gets a null value when there is no record.
void FieldBinder::bindCustom(QWidget *editor, const QString &fieldName,
                             std::function<void(const QVariant &)> load)
{
    if (!editor)
        return;
    FBindings.append({editor, fieldName, std::move(load)});
    loadOne(FBindings.last());
}

// The first matching class wins, so a derived class must be tested before its base. A token editor
// is handled as the QLineEdit it is; labels and unknown widgets get no connection.
void FieldBinder::connectEditor(QWidget *editor, const QString &f)
{
    // Every signal below also fires when load() sets a value; write() ignores those.
    auto put = [this, f](const QVariant &v) { write(f, v); };
    if (auto *w = qobject_cast<ButtonEdit *>(editor)) {
        connect(w, &ButtonEdit::textEdited, this, [put](const QString &s) { put(textValue(s)); });
    } else if (auto *w = qobject_cast<ComboButtonEdit *>(editor)) {
        connect(w->comboBox(), &QComboBox::currentTextChanged, this,
                [put](const QString &s) { put(textValue(s)); });
    } else if (auto *w = qobject_cast<RatingEdit *>(editor)) {
        connect(w, &RatingEdit::valueChanged, this, [put](double v) { put(v); });
    } else if (auto *w = qobject_cast<DateTimeEditor *>(editor)) {
        connect(w, &DateTimeEditor::valueChanged, this, [put](const QVariant &v) { put(v); });
    } else if (auto *w = qobject_cast<QLineEdit *>(editor)) {
        connect(w, &QLineEdit::textEdited, this, [put](const QString &s) { put(textValue(s)); });
    } else if (auto *w = qobject_cast<QPlainTextEdit *>(editor)) {
        // This signal carries no text, so the lambda reads it from the widget.
        connect(w, &QPlainTextEdit::textChanged, this,
                [put, w] { put(textValue(w->toPlainText())); });
    } else if (auto *w = qobject_cast<QTextEdit *>(editor)) {
        connect(w, &QTextEdit::textChanged, this, [put, w] { put(textValue(w->toPlainText())); });
    } else if (auto *w = qobject_cast<QCheckBox *>(editor)) {
        connect(w, &QCheckBox::toggled, this, [put](bool on) { put(on); });
    } else if (auto *w = qobject_cast<QDoubleSpinBox *>(editor)) {
        connect(w, &QDoubleSpinBox::valueChanged, this, [put, w](double v) {
            put(v == w->minimum() && !w->specialValueText().isEmpty() ? QVariant() : QVariant(v));
        });
    } else if (auto *w = qobject_cast<QSpinBox *>(editor)) {
        // The lowest value stands for "not given" (shown as the special-value text).
        connect(w, &QSpinBox::valueChanged, this, [put, w](int v) {
            // Without a special-value text the minimum is an ordinary number: with a range from 0
            // to 10, a 0 is then stored as 0, not as null.
            put(v == w->minimum() && !w->specialValueText().isEmpty() ? QVariant() : QVariant(v));
        });
    } else if (auto *w = qobject_cast<QDateEdit *>(editor)) {
        // Must stay ahead of QDateTimeEdit, its base class, or a pure date would be stored with a
        // time.
        connect(w, &QDateEdit::dateChanged, this, [put](const QDate &d) { put(d); });
    } else if (auto *w = qobject_cast<QDateTimeEdit *>(editor)) {
        connect(w, &QDateTimeEdit::dateTimeChanged, this, [put](const QDateTime &d) { put(d); });
    } else if (auto *w = qobject_cast<QComboBox *>(editor)) {
        connect(w, &QComboBox::currentTextChanged, this,
                [put](const QString &s) { put(textValue(s)); });
    }
}

void FieldBinder::load()
{
    // A counter and not a flag, because loadOne() raises it again: it goes from 1 to 2 and back to
    // 1 for each binding, and writing stays blocked until the whole pass ends.
    ++FLoading;
    for (const Binding &b : std::as_const(FBindings))
        loadOne(b);
    --FLoading;
}

// Shows one field's value, or the empty state when the dataset is missing or closed, the field is
// unknown or there is no record. Each raise of FLoading needs its matching decrease, or write()
// would ignore edits from then on; the early return therefore comes before it.
void FieldBinder::loadOne(const Binding &b)
{
    QWidget *editor = b.editor;
    if (!editor)
        return;
    ++FLoading;
    const Field *field = FDataset && FDataset->isOpen() ? FDataset->findField(b.field) : nullptr;
    // Edit state counts as a record even when no row is current, and write() accepts values under
    // the same condition.
    const bool hasRecord = field && (FDataset->row() >= 0 || FDataset->isEditing());
    const QVariant v = hasRecord ? field->value() : QVariant();
    // Without a record the metadata is applied as if there were no field, which locks the editor.
    applyMetadata(b, hasRecord ? field : nullptr);
    if (b.load) {
        // A custom function takes precedence, even when the widget is of a known class.
        b.load(v);
    } else if (auto *w = qobject_cast<ButtonEdit *>(editor)) {
        setIfDifferent(w, text(v));
    } else if (auto *w = qobject_cast<ComboButtonEdit *>(editor)) {
        setIfDifferent(w, text(v));
    } else if (auto *w = qobject_cast<RatingEdit *>(editor)) {
        // The editor snaps to half stars, so a stored 3.3 shows as 3.5; FLoading keeps that
        // rounding from being written back.
        w->setValue(isNull(v) ? 0.0 : v.toDouble());
    } else if (auto *w = qobject_cast<DateTimeEditor *>(editor)) {
        if (w->value() != v)
            w->setValue(v);
    } else if (auto *w = qobject_cast<QLineEdit *>(editor)) {
        setIfDifferent(w, text(v));
    } else if (auto *w = qobject_cast<QPlainTextEdit *>(editor)) {
        setPlainIfDifferent(w, text(v));
    } else if (auto *w = qobject_cast<QTextEdit *>(editor)) {
        setPlainIfDifferent(w, text(v));
    } else if (auto *w = qobject_cast<QCheckBox *>(editor)) {
        w->setChecked(!isNull(v) && v.toBool());
    } else if (auto *w = qobject_cast<QDoubleSpinBox *>(editor)) {
        w->setValue(isNull(v) ? w->minimum() : v.toDouble());
    } else if (auto *w = qobject_cast<QSpinBox *>(editor)) {
        // Rounds to the nearest whole number, so 2.6 shows as 3 where a plain cast would give 2.
        w->setValue(isNull(v) ? w->minimum() : int(std::lround(v.toDouble())));
    } else if (auto *w = qobject_cast<QDateEdit *>(editor)) {
        w->setDate(isNull(v) ? w->minimumDate() : v.toDate());
    } else if (auto *w = qobject_cast<QDateTimeEdit *>(editor)) {
        w->setDateTime(isNull(v) ? w->minimumDateTime() : v.toDateTime());
    } else if (auto *w = qobject_cast<QComboBox *>(editor)) {
        // An editable combo can show any text. A fixed list can only select an item, and an
        // unlisted text gives index -1, which shows no selection.
        if (w->isEditable())
            w->setCurrentText(text(v));
        else
            w->setCurrentIndex(w->findText(text(v)));
    } else if (auto *w = qobject_cast<QLabel *>(editor)) {
        w->setText(v.typeId() == QMetaType::QDateTime
                       ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : text(v));
    }
    --FLoading;
}

// Runs at every load, so the editor follows the field when the dataset changes. The widget's class
// decides, for custom bindings too. Text and spin editors, dates included, become read-only and so
// can still be selected and copied; a ButtonEdit locks only its text and keeps its buttons
// working; labels are left alone; the rest are disabled.
void FieldBinder::applyMetadata(const Binding &b, const Field *field)
{
    QWidget *editor = b.editor;
    // A computed field with a store (the star rating) is written through its sources.
    const bool readOnly = !field || field->isReadOnly() || field->isAutoIncrement();
    const bool required = field && field->isRequired();
    editor->setProperty("zrvRequired", required);
    if (auto *w = qobject_cast<QLineEdit *>(editor))
        w->setReadOnly(readOnly);
    else if (auto *w = qobject_cast<QPlainTextEdit *>(editor))
        w->setReadOnly(readOnly);
    else if (auto *w = qobject_cast<QTextEdit *>(editor))
        w->setReadOnly(readOnly);
    else if (auto *w = qobject_cast<QAbstractSpinBox *>(editor))
        w->setReadOnly(readOnly);
    else if (auto *w = qobject_cast<ButtonEdit *>(editor))
        w->lineEdit()->setReadOnly(readOnly);
    else if (!qobject_cast<QLabel *>(editor))
        editor->setEnabled(!readOnly);
}

// Returns without a trace when a load is running, the dataset is closed, the field cannot be
// written or there is no record; the signal at the end is sent only after a value was really
// stored.
void FieldBinder::write(const QString &fieldName, const QVariant &value)
{
    if (FLoading > 0 || !FDataset || !FDataset->isOpen())
        return;
    const Field *field = FDataset->findField(fieldName);
    // The same test as in applyMetadata(), needed here because custom editors and other callers
    // can call write() directly.
    if (!field || field->isReadOnly() || field->isAutoIncrement())
        return;
    if (!FDataset->isEditing() && FDataset->row() < 0)
        return;
    try {
        if (!FDataset->isEditing())
            FDataset->edit();
        // An unchanged value is not stored again, and no edited() follows.
        if (FDataset->value(fieldName) == value)
            return;
        FDataset->setValue(fieldName, value);
    } catch (const std::exception &e) {
        qWarning("[Form] %s refused the value: %s", qUtf8Printable(fieldName), e.what());
        // Puts the stored values back into the editors, so the refused one does not stay on
        // screen.
        load();
        return;
    }
    // Other editors may show values derived from this one.
    ++FLoading;
    // The field just written is left out, so the editor in use is not set again from here. Names
    // are compared without case: "Title" and "title" are one field.
    for (const Binding &b : std::as_const(FBindings))
        if (b.field.compare(fieldName, Qt::CaseInsensitive) != 0)
            loadOne(b);
    --FLoading;
    // Sent last, so listeners find the value stored and the other editors up to date.
    emit edited(fieldName);
}

// Gives the first match in the order of binding, whatever the case of the name. The result is null
// when the field has no binding or its editor was destroyed.
QWidget *FieldBinder::editorFor(const QString &fieldName) const
{
    for (const Binding &b : FBindings)
        if (b.field.compare(fieldName, Qt::CaseInsensitive) == 0)
            return b.editor;
    return nullptr;
}
