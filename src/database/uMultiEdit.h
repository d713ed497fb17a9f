#pragma once
// Setting chosen fields to chosen values on many rows of a dataset at once:
// the multi-edit dialog's logic, without a window.

#include <QList>
#include <QString>
#include <QVariant>

class Dataset;

// One change: a field of the dataset (by name) and its new value (null
// empties the field).
struct TMultiEditChange {
    QString FieldName;
    QVariant Value;
};
using TMultiEditChangeList = QList<TMultiEditChange>;

// The changes of the dialog's rows, in row order: rows whose field name is
// blank after trimming are left out.
TMultiEditChangeList BuildMultiEditChanges(const QList<QPair<QString, QVariant>> &rows);

// Sets every change, in list order (a later change of a field wins), on the
// rows of `dataset` whose `ID` is in `ids`, in the order of `ids`; ids that
// are not in the dataset are skipped. All rows are written in one
// transaction level of the dataset's connection: on an error none of them
// keeps a change, the dataset's rows are read again and the error is thrown
// again. The dataset's controls are held back for the whole run, so views
// repaint once at the end. Returns the number of rows changed.
int ApplyMultiEditChanges(Dataset &dataset, const QList<qint64> &ids,
                          const TMultiEditChangeList &changes);
