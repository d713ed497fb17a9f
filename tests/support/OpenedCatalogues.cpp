/*
 * Opens numbered test catalogues one at a time: the earlier data module goes first, then the SQL
 * rows are applied, and only then a new module connects.
 */
#include "support/OpenedCatalogues.h"

#include "support/CatalogueFixtures.h"

namespace catfix {

bool OpenedCatalogues::open(const QString &stem, const QStringList &rows)
{
    dm.reset();
    path = m_dir.filePath(QStringLiteral("%1%2.db").arg(stem).arg(++m_fileNo));
    makeCurrent(path);
    if (!rows.isEmpty() && !runSql(path, rows))
        return false;
    dm = std::make_unique<TDataModuleMain>();
    return dm->ConnectToDB(path);
}

} // namespace catfix
