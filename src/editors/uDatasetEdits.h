#pragma once
// How the windows that edit one dataset in a list change it: the transaction level they
// hold while open, and deleting the rows the user chose.

#include "platform/dataset/TransactionGuard.h"

#include <QList>

class Dataset;
class SqlConnection;

// Deletes the rows (in any order) from the last up, the dataset's views held back until
// all are gone.
void DeleteRows(Dataset &dataset, QList<int> rows);

// The level a window holds over its dataset while it is open; every way out but Commit
// drops what the window changed.
class TDatasetLevel
{
public:
    TDatasetLevel(SqlConnection &connection, Dataset *dataset);
    // Discards while the level is still open.
    ~TDatasetLevel();
    TDatasetLevel(const TDatasetLevel &) = delete;
    TDatasetLevel &operator=(const TDatasetLevel &) = delete;

    void Commit();
    // The row being edited is cancelled, the level rolled back when it is still open, and
    // the dataset read again as the catalogue holds it.
    void Discard();

private:
    TransactionGuard FLevel;
    Dataset *FDataset;
};
