#pragma once
// Copying and moving releases with their dependent rows between two catalogue
// files, each reached through a connection of its own; the copy window's logic.

#include "platform/dataset/SqlConnection.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One node of the copy tree: a table, its key, the column that refers to the
// parent node's key (for the root, the key itself) and the tables that hang
// on it, copied after it in list order.
class TSMCVTable
{
public:
    TSMCVTable(const QString &tableName, const QString &idFieldName,
               const QString &parentTableRefIdFieldName);
    TSMCVTable *addDetail(const QString &tableName, const QString &idFieldName,
                          const QString &parentTableRefIdFieldName);

    QString TableName;
    QString IDFieldName;
    QString ParentTableRefIdFieldName;
    std::vector<std::unique_ptr<TSMCVTable>> DetailTableList;
};

// Releases with their tracks (and the tracks' credits), other pictures and
// release credits. Loans and friends stay behind.
std::unique_ptr<TSMCVTable> MakeReleasesCopyTree();

// The ids as decimal integers joined by ", "; empty for none.
QString JoinIDs(const QList<qint64> &ids);
// The ids in runs of at most `chunk` (500 by default), each joined as above,
// so that no statement grows with the selection.
QStringList JoinIDsChunked(const QList<qint64> &ids, int chunk = 500);

// Opens `connection` on the catalogue file at `path` as the copy window's
// sides do: foreign keys on, the file's journal mode left as it is (so
// looking at a file changes nothing in it). Throws DatasetError.
void OpenSideConnection(SqlConnection &connection, const QString &path);

// The catalogue version of the file behind `connection` (0 when the row is
// missing or not a number).
int CatalogueVersion(SqlConnection &connection);

// Copies the rows of `table` whose parent column holds one of `parentIds`,
// then, recursively, its details. Columns are matched by name (a column the
// target lacks is left out, one the source lacks takes the target's
// default); the key is left to the target; with `parentMap`, the parent
// column gets the new key of its parent. Returns the map old key -> new key
// of this table's rows. Runs inside the caller's transaction on `target`.
QHash<qint64, qint64> CopyTableRows(SqlConnection &source, SqlConnection &target,
                                    const QList<qint64> &parentIds, const TSMCVTable &table,
                                    const QHash<qint64, qint64> *parentMap);

// Copies the releases `ids` (root keys of `tree`) from `source` into
// `target` in one transaction of the target: all of them or, on any error,
// none (the error is thrown again as DatasetError). A target whose catalogue
// version is not the current one is refused before anything is written.
// Returns old -> new root keys.
QHash<qint64, qint64> CopyReleases(SqlConnection &source, SqlConnection &target,
                                   const QList<qint64> &ids, const TSMCVTable &tree);

// Copies as above and, only once the copy is committed, deletes the source
// rows in one transaction of the source (cascades remove their details).
// A failure or a stop at any point leaves each release in at least one file.
QHash<qint64, qint64> MoveReleases(SqlConnection &source, SqlConnection &target,
                                   const QList<qint64> &ids, const TSMCVTable &tree);

// The columns a side's list shows (`ID` first), as one statement; never the
// whole row, which would read every picture.
QString CopyListSql(const TSMCVTable &root, const QStringList &fieldNames);
