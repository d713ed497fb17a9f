#pragma once
// The catalogues of a test that works through the data module: each open() makes a new
// catalogue file of the current version in the test's own folder, puts the test's rows in
// it and connects a new data module to it.

#include "database/dmMain.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace catfix {

class OpenedCatalogues
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Closes the module on the last file, makes the next one (`stem` and a number), runs
    // `rows` on it and connects a new module; false when a statement fails or the module
    // does not connect.
    bool open(const QString &stem, const QStringList &rows = {});
    void close() { dm.reset(); }

    QString path;
    std::unique_ptr<TDataModuleMain> dm;

private:
    QTemporaryDir m_dir;
    int m_fileNo = 0;
};

} // namespace catfix
