#pragma once
// A large catalogue for the benchmarks, generated inside SQLite (recursive row sources),
// which keeps one of 100,000 releases to a few seconds.

#include "database/dmMain.h"
#include "platform/dataset/SqlConnection.h"

#include <QSqlQuery>
#include <QString>

#include <functional>

namespace bench {

// Creates a new catalogue at `path` and fills it in one transaction: `releasesInsert`
// adds `releases` rows (it binds :count, and whatever `bindReleases` binds besides), then
// `tracksInsert` adds `tracksPerRelease` tracks to each (it binds :count, :per and :per2).
inline bool generateCatalogue(const QString &path, int releases, int tracksPerRelease,
                              const QString &releasesInsert, const QString &tracksInsert,
                              const std::function<void(QSqlQuery &)> &bindReleases = {})
{
    TDataModuleMain dm;
    dm.CreateNewDB(path, TDataModuleMain::GetNewDatabaseSQL());
    SqlConnection c(QStringLiteral("generator"));
    c.setDatabaseName(path);
    c.setOpenStatements({QStringLiteral("PRAGMA synchronous=OFF")});
    c.open();
    c.startTransaction();
    QSqlQuery q = c.prepare(releasesInsert);
    q.bindValue(QStringLiteral(":count"), releases);
    if (bindReleases)
        bindReleases(q);
    c.execPrepared(q);
    q.finish();
    QSqlQuery t = c.prepare(tracksInsert);
    t.bindValue(QStringLiteral(":count"), qint64(releases) * tracksPerRelease);
    t.bindValue(QStringLiteral(":per"), tracksPerRelease);
    t.bindValue(QStringLiteral(":per2"), tracksPerRelease);
    c.execPrepared(t);
    t.finish();
    c.commit();
    c.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    c.close();
    return true;
}

} // namespace bench
