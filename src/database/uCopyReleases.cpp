/*
 * Copies or moves rows from one catalogue to another by walking a tree of tables from the root
 * down. CopyReleases checks both versions, opens a transaction on the target and calls
 * CopyTableRows, which inserts a table's rows, records old key to new key, and calls itself for
 * each detail with that map so children point at their new parents. MoveReleases runs the copy
 * first and then deletes from the source the root rows found in the map. The source connection
 * needs foreign keys on, as OpenSideConnection sets them, for that delete to reach the dependent
 * rows.
 */
#include "database/uCopyReleases.h"

#include "core/uDebug.h"
#include "database/dmMain.h"
#include "database/uDBSchema.h"
#include "platform/dataset/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Makes a name usable as an SQL identifier by doubling inner quotes: a"b becomes "a""b".
QString quoted(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The target table's column names, by lower-case name.
QHash<QString, QString> targetColumns(SqlConnection &target, const QString &table)
{
    QSqlQuery q(target.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        throw DatasetError(q.lastError().text());
    QHash<QString, QString> names;
    while (q.next()) {
        const QString name = q.value(1).toString();
        names.insert(name.toLower(), name);
    }
    if (names.isEmpty())
        throw DatasetError(QStringLiteral("The target has no table %1.").arg(table));
    return names;
}

void requireCurrent(SqlConnection &connection, const QString &side)
{
    const int version = CatalogueVersion(connection);
    if (version != CurrentDBVersion)
        throw DatasetError(
            QStringLiteral("The %1 catalogue %2 is of version %3, not of the current version %4; "
                           "open it in the program once to upgrade it.")
                .arg(side, connection.databaseName())
                .arg(version)
                .arg(CurrentDBVersion));
}

} // namespace

TSMCVTable::TSMCVTable(const QString &tableName, const QString &idFieldName,
                       const QString &parentTableRefIdFieldName)
    : TableName(tableName), IDFieldName(idFieldName),
      ParentTableRefIdFieldName(parentTableRefIdFieldName)
{
}

TSMCVTable *TSMCVTable::addDetail(const QString &tableName, const QString &idFieldName,
                                  const QString &parentTableRefIdFieldName)
{
    DetailTableList.push_back(
        std::make_unique<TSMCVTable>(tableName, idFieldName, parentTableRefIdFieldName));
    // The tree keeps ownership; the pointer stays valid while the parent node lives and keeps this
    // entry, since a growing vector moves only the unique_ptr and not the node.
    return DetailTableList.back().get();
}

std::unique_ptr<TSMCVTable> MakeReleasesCopyTree()
{
    // For the root the parent column is its own key, so the ids given to CopyTableRows pick the
    // releases themselves.
    auto root = std::make_unique<TSMCVTable>(QStringLiteral("Releases2"), QStringLiteral("ID"),
                                             QStringLiteral("ID"));
    TSMCVTable *tracks = root->addDetail(QStringLiteral("Tracks2"), QStringLiteral("ID"),
                                         QStringLiteral("ReleaseID"));
    tracks->addDetail(QStringLiteral("Musicians2"), QStringLiteral("ID"),
                      QStringLiteral("TrackID"));
    root->addDetail(QStringLiteral("OtherPictures2"), QStringLiteral("ID"),
                    QStringLiteral("ReleaseID"));
    root->addDetail(QStringLiteral("Musicians2"), QStringLiteral("ID"),
                    QStringLiteral("ReleaseID"));
    return root;
}

QString JoinIDs(const QList<qint64> &ids)
{
    QStringList parts;
    parts.reserve(ids.size());
    for (const qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(QStringLiteral(", "));
}

QStringList JoinIDsChunked(const QList<qint64> &ids, int chunk)
{
    // A step below 1 would never advance the loop. With the default of 500, 1200 ids give runs of
    // 500, 500 and 200.
    chunk = std::max(1, chunk);
    QStringList out;
    for (qsizetype i = 0; i < ids.size(); i += chunk)
        out.append(JoinIDs(ids.mid(i, chunk)));
    return out;
}

void OpenSideConnection(SqlConnection &connection, const QString &path)
{
    connection.close();
    connection.setDriver(QStringLiteral("QSQLITE"));
    connection.setDatabaseName(path);
    connection.setConnectOptions(CatalogueConnectOptions());
    // SQLite keeps this setting per connection, so it has to be run at each opening; the cascades
    // MoveReleases relies on do nothing without it.
    connection.setOpenStatements({QStringLiteral("PRAGMA foreign_keys=ON")});
    connection.open();
}

int CatalogueVersion(SqlConnection &connection)
{
    QSqlQuery q(connection.database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select version from version")) || !q.next())
        return 0;
    bool ok = false;
    // The version is read as text, so ' 3001 ' gives 3001 and 'abc' gives 0.
    const int v = q.value(0).toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

QHash<qint64, qint64> CopyTableRows(SqlConnection &source, SqlConnection &target,
                                    const QList<qint64> &parentIds, const TSMCVTable &table,
                                    const QHash<qint64, qint64> *parentMap)
{
    QHash<qint64, qint64> map;
    if (parentIds.isEmpty())
        return map;
    const QHash<QString, QString> targetNames = targetColumns(target, table.TableName);

    QString insertSql;
    QList<int> sourceColumns; // source positions, in insert order
    int parentColumn = -1;    // position of the parent column within the insert
    QSqlQuery insert(target.database());

    for (const QString &idList : JoinIDsChunked(parentIds)) {
        QSqlQuery select(source.database());
        select.setForwardOnly(true);
        const QString sql =
            QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3)")
                .arg(quoted(table.TableName), quoted(table.ParentTableRefIdFieldName), idList);
        if (!select.exec(sql))
            throw DatasetError(select.lastError().text());
        const QSqlRecord record = select.record();
        const int keyColumn = record.indexOf(table.IDFieldName);
        if (keyColumn < 0)
            throw DatasetError(QStringLiteral("The source table %1 has no column %2.")
                                   .arg(table.TableName, table.IDFieldName));
        // Built once, from the first run's columns; later runs read the same table and reuse the
        // statement and the positions.
        if (insertSql.isEmpty()) {
            QStringList names, marks;
            for (int i = 0; i < record.count(); ++i) {
                const QString name = record.fieldName(i);
                // Leaving the key out lets the target number the row itself, so a source id that
                // is already taken there cannot collide.
                if (name.compare(table.IDFieldName, Qt::CaseInsensitive) == 0)
                    continue;
                const auto it = targetNames.constFind(name.toLower());
                if (it == targetNames.constEnd())
                    continue; // a column the target does not know
                // The size before the append is this column's place in the insert: for source
                // columns ID, ReleaseId, Artist it is 0. In the root table the parent column is
                // the key, already skipped, so parentColumn stays -1.
                if (name.compare(table.ParentTableRefIdFieldName, Qt::CaseInsensitive) == 0)
                    parentColumn = int(sourceColumns.size());
                sourceColumns.append(i);
                names.append(quoted(*it));
                marks.append(QStringLiteral("?"));
            }
            insertSql =
                names.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table.TableName))
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(table.TableName), names.join(QStringLiteral(", ")),
                               marks.join(QStringLiteral(", ")));
            if (!insert.prepare(insertSql))
                throw DatasetError(insert.lastError().text());
        }
        while (select.next()) {
            for (int n = 0; n < sourceColumns.size(); ++n) {
                QVariant v = select.value(sourceColumns.at(n));
                // If release 7 became 52, a track with 7 in its parent column is inserted with 52.
                if (n == parentColumn && parentMap && !v.isNull()) {
                    const auto mapped = parentMap->constFind(v.toLongLong());
                    if (mapped != parentMap->constEnd())
                        v = QVariant(*mapped);
                }
                insert.bindValue(n, v);
            }
            if (!insert.exec())
                throw DatasetError(insert.lastError().text());
            // Read before the next insert replaces it; the details need this pair to find their
            // new parent.
            map.insert(select.value(keyColumn).toLongLong(), insert.lastInsertId().toLongLong());
        }
        // next() returns false both at the end and on a read error; only lastError tells them
        // apart, and the throw keeps a partial read from being committed.
        if (select.lastError().isValid())
            throw DatasetError(select.lastError().text());
        select.finish();
    }
    insert.finish();

    // Details are selected in the source by the old keys and pointed at the new ones through map.
    // With no rows copied, keys is empty and each call returns at once.
    const QList<qint64> keys = map.keys();
    for (const auto &detail : table.DetailTableList)
        CopyTableRows(source, target, keys, *detail, &map);
    return map;
}

QHash<qint64, qint64> CopyReleases(SqlConnection &source, SqlConnection &target,
                                   const QList<qint64> &ids, const TSMCVTable &tree)
{
    // Catalogues before 2000 name their tables without the 2, as in Releases, so the tree would
    // not match; a version that cannot be read counts as 0 and is refused too.
    if (CatalogueVersion(source) < 2000)
        throw DatasetError(
            QStringLiteral("The source %1 is not a catalogue that can be copied from.")
                .arg(source.databaseName()));
    requireCurrent(target, QStringLiteral("target"));
    TransactionGuard transaction(target);
    QHash<qint64, qint64> map = CopyTableRows(source, target, ids, tree, nullptr);
    transaction.commit();
    DebugLog(QStringLiteral("[Copy] %1 rows of %2 copied into %3")
                 .arg(map.size())
                 .arg(tree.TableName, target.databaseName()));
    return map;
}

QHash<qint64, qint64> MoveReleases(SqlConnection &source, SqlConnection &target,
                                   const QList<qint64> &ids, const TSMCVTable &tree)
{
    QHash<qint64, qint64> map = CopyReleases(source, target, ids, tree);
    // Only what was copied is deleted; an id that was not found stays put.
    QList<qint64> copied;
    for (const qint64 id : ids)
        if (map.contains(id))
            copied.append(id);
    TransactionGuard transaction(source);
    for (const QString &idList : JoinIDsChunked(copied))
        source.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                        .arg(quoted(tree.TableName), quoted(tree.IDFieldName), idList));
    transaction.commit();
    return map;
}

QString CopyListSql(const TSMCVTable &root, const QStringList &fieldNames)
{
    QStringList columns{quoted(root.IDFieldName)};
    // The key is already first; without this test an ID among the field names would be listed
    // twice.
    for (const QString &name : fieldNames)
        if (name.compare(root.IDFieldName, Qt::CaseInsensitive) != 0)
            columns.append(quoted(name));
    return QStringLiteral("SELECT %1 FROM %2")
        .arg(columns.join(QStringLiteral(", ")), quoted(root.TableName));
}
