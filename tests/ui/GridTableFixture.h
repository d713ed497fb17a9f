#pragma once
// A table R in a new catalogue file, read by a dataset named "releases" and offered to
// grids as their rows: the grid tests' common start.

#include "platform/dataset/Dataset.h"
#include "platform/dataset/DatasetModel.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/ui/grid/GridRowSource.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>

struct GridTableFixture {
    enum class Read { AtOnce, InBackground };

    // SCRIPT makes R and its rows; PREPARE sees the dataset before it is opened (computed
    // fields, say). A read in the background needs the log, so the file gets it first.
    GridTableFixture(const QString &connection, const QString &script,
                     const std::function<void(Dataset &)> &prepare = {}, Read read = Read::AtOnce,
                     const QString &sql = QStringLiteral("SELECT * FROM R"))
        : conn(connection), ds(QStringLiteral("releases")),
          opened(open(script, prepare, read, sql)), model(&ds), source(&model)
    {
    }

    QTemporaryDir dir;
    SqlConnection conn;
    Dataset ds;
    bool opened;
    DatasetModel model;
    GridDatasetRowSource source;

private:
    bool open(const QString &script, const std::function<void(Dataset &)> &prepare, Read read,
              const QString &sql)
    {
        conn.setDatabaseName(dir.filePath(QStringLiteral("c.db")));
        conn.open();
        if (read == Read::InBackground)
            conn.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        conn.execScript(script);
        ds.setConnection(&conn);
        ds.setSql(sql);
        ds.setUpdateTable(QStringLiteral("R"));
        if (prepare)
            prepare(ds);
        if (read == Read::InBackground)
            ds.openInBackground();
        else
            ds.open();
        return true;
    }
};
