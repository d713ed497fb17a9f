#include "platform/dataset/TransactionGuard.h"

#include <QtDebug>

#include <exception>

TransactionGuard::TransactionGuard(SqlConnection &connection, TransactionMode mode)
    : m_connection(connection)
{
    m_connection.startTransaction(mode);
    m_level = m_connection.depth();
    m_serial = m_connection.levelSerial(m_level);
    m_openCount = m_connection.openCount();
}

TransactionGuard::~TransactionGuard()
{
    try {
        rollback();
    } catch (const std::exception &e) {
        // A destructor must not throw; the level has ended in any case.
        qWarning("[DB] rollback failed: %s", e.what());
    }
}

bool TransactionGuard::isActive() const
{
    // After a reopen, or once the level was ended by someone else (a vacuum
    // commits every level), a level at the same depth is not this one.
    return m_serial != 0 && m_connection.isOpen() && m_connection.openCount() == m_openCount &&
           m_connection.depth() >= m_level && m_connection.levelSerial(m_level) == m_serial;
}

void TransactionGuard::commit()
{
    if (!isActive())
        throw DatasetError(
            QStringLiteral("the transaction level %1 has already ended").arg(m_level));
    if (m_connection.depth() != m_level)
        throw DatasetError(
            QStringLiteral("a transaction level inside level %1 is still open").arg(m_level));
    m_connection.commit();
    m_serial = 0;
}

void TransactionGuard::rollback()
{
    if (!isActive()) {
        m_serial = 0;
        return;
    }
    m_serial = 0;
    // Each rollback ends its level even when its statement fails, so every
    // level down to this one ends; the first error is passed on.
    std::exception_ptr first;
    while (m_connection.isOpen() && m_connection.depth() >= m_level) {
        try {
            m_connection.rollback();
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}
