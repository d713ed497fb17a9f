#pragma once
// Another program holding a catalogue's lock: the sqlite3 shell, started on the file in a
// process of its own, takes the lock and keeps it until release() or the object's end.

#include <QProcess>
#include <QString>

namespace testsupport {

class CatalogueLockHolder
{
public:
    enum Kind {
        // BEGIN EXCLUSIVE: writers wait; readers of a write-ahead-log file go on.
        Write,
        // The exclusive locking mode as well: readers are kept out too.
        Everyone,
    };
    CatalogueLockHolder() = default;
    ~CatalogueLockHolder();
    CatalogueLockHolder(const CatalogueLockHolder &) = delete;
    CatalogueLockHolder &operator=(const CatalogueLockHolder &) = delete;

    // Returns once the shell holds the lock; false with the reason when it could not.
    bool hold(const QString &path, Kind kind, QString *error = nullptr);
    // Rolls the shell's transaction back and lets it end.
    void release();

private:
    QProcess m_shell;
};

} // namespace testsupport
