#pragma once
// One transaction level held for the life of a scope: it is opened by the
// constructor, commit() ends it, and leaving the scope without a commit
// rolls back exactly that level, whatever happened inside.

#include "platform/dataset/SqlConnection.h"

class TransactionGuard
{
public:
    // Writers start the outermost level IMMEDIATE (see TransactionMode).
    explicit TransactionGuard(SqlConnection &connection,
                              TransactionMode mode = TransactionMode::Immediate);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard &) = delete;
    TransactionGuard &operator=(const TransactionGuard &) = delete;

    // Ends the level with its work kept. Throws DatasetError when a level
    // opened inside it is still open, or when it was already ended.
    void commit();
    // Ends the level with its work discarded (levels left open inside it go
    // with it, as they cannot outlive it). Nothing when it was already ended.
    void rollback();
    // True while the level this guard opened is still open.
    bool isActive() const;
    int level() const { return m_level; }

private:
    SqlConnection &m_connection;
    int m_level = 0;
    quint64 m_serial = 0;
    quint64 m_openCount = 0;
};
