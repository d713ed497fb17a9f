#pragma once
// Ties editor widgets to the fields of a dataset: each editor shows its field's value in
// the current record (again after every scroll, refresh or state change), writes what the
// user changes into that record (putting the dataset into edit state first), and is made
// read-only or marked required from the field's metadata. No window copies values by hand.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>

class Dataset;
class Field;
class QWidget;

class FieldBinder : public QObject
{
    Q_OBJECT

public:
    explicit FieldBinder(Dataset *dataset = nullptr, QObject *parent = nullptr);

    // Binds every editor to the fields of another dataset (or none) and loads them.
    void setDataset(Dataset *dataset);
    Dataset *dataset() const { return FDataset; }

    // Known editors: line edits (also token editors), plain and rich text memos, spin
    // boxes, check boxes (null shows unchecked), combo boxes, date and date-time edits,
    // labels (shown only), and the shared RatingEdit, DateTimeEditor, ButtonEdit and
    // ComboButtonEdit. A widget of another kind needs bindCustom().
    void bind(QWidget *editor, const QString &fieldName);
    // An editor the binder does not know: `load` shows a value in it; the editor hands
    // the user's changes to write().
    void bindCustom(QWidget *editor, const QString &fieldName,
                    std::function<void(const QVariant &)> load);

    // Shows the current record's values in every editor (done by itself on scrolls,
    // refreshes and state changes; call it after code changed a value).
    void load();
    // Writes a value the user gave into the current record: edit state first (a dataset
    // without rows gets nothing), then the value; editors of other fields are reloaded
    // so values computed from it show.
    void write(const QString &fieldName, const QVariant &value);

    QWidget *editorFor(const QString &fieldName) const;

signals:
    // The user changed a field through its editor.
    void edited(const QString &fieldName);

private:
    struct Binding {
        QPointer<QWidget> editor;
        QString field;
        std::function<void(const QVariant &)> load; // custom editors only
    };
    void connectEditor(QWidget *editor, const QString &fieldName);
    void loadOne(const Binding &binding);
    void applyMetadata(const Binding &binding, const Field *field);
    void connectDataset();

    QPointer<Dataset> FDataset;
    QList<Binding> FBindings;
    QList<QMetaObject::Connection> FDatasetConnections;
    int FLoading = 0;
};
