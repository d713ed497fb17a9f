/*
 * Turns pairs of field name and value into a change list, then writes that list to the chosen rows
 * through the dataset's edit and post calls inside one transaction. Rows and fields are looked up
 * once beforehand. Scope guards switch the controls on again and, after an error, bring the rows
 * back in line with the database.
 */
#include "database/uMultiEdit.h"

#include "core/uDebug.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/TransactionGuard.h"

#include <QHash>
#include <QScopeGuard>

TMultiEditChangeList BuildMultiEditChanges(const QList<QPair<QString, QVariant>> &rows)
{
    TMultiEditChangeList changes;
    for (const auto &row : rows) {
        const QString name = row.first.trimmed();
        if (!name.isEmpty())
            changes.append({name, row.second});
    }
    return changes;
}

int ApplyMultiEditChanges(Dataset &dataset, const QList<qint64> &ids,
                          const TMultiEditChangeList &changes)
{
    if (changes.isEmpty() || ids.isEmpty() || !dataset.isOpen() || !dataset.connection())
        return 0;
    const int idIndex = dataset.fieldIndex(QStringLiteral("ID"));
    if (idIndex < 0)
        return 0;
    // One pass over the rows instead of a search per selected id.
    QHash<qint64, int> rowOf;
    rowOf.reserve(dataset.recordCount());
    // The row numbers collected here are used until the last post, so posting must not move rows
    // about.
    for (int r = 0; r < dataset.recordCount(); ++r)
        rowOf.insert(dataset.valueAt(r, idIndex).toLongLong(), r);
    QList<int> fieldIndexes;
    for (const TMultiEditChange &change : changes)
        fieldIndexes.append(dataset.field(change.FieldName) ? dataset.fieldIndex(change.FieldName)
                                                            : -1);

    int changed = 0;
    const int current = dataset.row();
    dataset.disableControls();
    const auto enableAgain = qScopeGuard([&] { dataset.enableControls(); });
    {
        TransactionGuard transaction(*dataset.connection());
        // On an error the transaction's guard rolls back; the rows hold what was posted
        // before it, so they are read back.
        auto readBack = qScopeGuard([&] {
            try {
                if (dataset.isEditing())
                    dataset.cancel();
            } catch (...) {
                DebugLogCaught(QStringLiteral("[Multi-edit] cancelling the edit"));
            }
            try {
                transaction.rollback();
                dataset.refresh();
            } catch (...) {
                DebugLogCaught(QStringLiteral("[Multi-edit] reading the rows back"));
            }
        });
        {
            // An id listed twice is written and counted twice.
            for (const qint64 id : ids) {
                const auto it = rowOf.constFind(id);
                if (it == rowOf.constEnd())
                    continue;
                dataset.setRow(*it);
                dataset.edit();
                for (qsizetype i = 0; i < changes.size(); ++i)
                    dataset.setValue(fieldIndexes.at(i), changes.at(i).Value);
                dataset.post();
                ++changed;
            }
            // Committed while readBack is still armed, so a failing commit also has the rows read
            // again. That guard is declared after the transaction and so runs before it on an
            // error: it cancels the edit, rolls back and then refreshes, since an earlier refresh
            // would read values about to be undone. It catches its own errors because a throw
            // during unwinding would end the program.
            transaction.commit();
        }
        readBack.dismiss();
    }
    if (current >= 0 && current < dataset.recordCount())
        dataset.setRow(current);
    return changed;
}
