#pragma once
// A statement run straight on the SQLite library behind a QSQLITE
// connection, so that large reads fill a RowStore without a QVariant per
// cell. Only for reading; writes go through QtSql.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

class SqliteStatement
{
public:
    enum Type { Integer = 1, Float = 2, Text = 3, Blob = 4, Null = 5 };

    // Null when the connection is not QSQLITE or the library is not reachable;
    // throws DatasetError when the statement does not prepare.
    static std::unique_ptr<SqliteStatement> prepare(const QSqlDatabase &db, const QString &sql);
    ~SqliteStatement();

    int parameterCount() const;
    QString parameterName(int index) const; // 1-based, with its ':'
    void bind(int index, const QVariant &value);

    int columnCount() const;
    QString columnName(int column) const;
    QString declaredType(int column) const;

    bool step(); // false at the end; throws DatasetError on an error
    Type type(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // Text as UTF-8 bytes or blob bytes; valid until the next step().
    const char *bytes(int column, int *size) const;
    QVariant value(int column) const;

private:
    SqliteStatement() = default;
    void *m_db = nullptr;
    void *m_stmt = nullptr;
};
