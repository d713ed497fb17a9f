/*
 * Deletes chosen rows and ties a window's changes to one transaction level, which the destructor
 * rolls back unless it was committed first.
 */
#include "editors/uDatasetEdits.h"

#include "database/dmMain.h"
#include "platform/dataset/Dataset.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>

void DeleteRows(Dataset &dataset, QList<int> rows)
{
    // Highest first keeps the remaining numbers valid: with rows 2 and 5, deleting 2 first would
    // move 5 to 4.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    dataset.disableControls();
    const auto enableAgain = qScopeGuard([&] { dataset.enableControls(); });
    for (int row : rows) {
        dataset.setRow(row);
        dataset.deleteRecord();
    }
}

TDatasetLevel::TDatasetLevel(SqlConnection &connection, Dataset *dataset)
    : FLevel(connection), FDataset(dataset)
{
}

TDatasetLevel::~TDatasetLevel()
{
    if (FLevel.isActive())
        Discard();
}

void TDatasetLevel::Commit()
{
    FLevel.commit();
}

void TDatasetLevel::Discard()
{
    TDataModuleMain::CancelIfApplicable(FDataset);
    if (FLevel.isActive())
        FLevel.rollback();
    FDataset->refresh();
}
