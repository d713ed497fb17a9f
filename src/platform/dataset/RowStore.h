#pragma once
// Compact in-memory rows for Dataset: each row's values are packed into a
// few bytes per cell (tag plus varint or text) inside large shared chunks, so
// a million rows of forty columns stay in the low hundreds of megabytes.

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RowStore
{
public:
    int size() const { return int(m_rows.size()); }
    bool empty() const { return m_rows.empty(); }
    void clear();

    // Appends a row cell by cell (fetching builds rows without a value list).
    void beginRow();
    void addCell(const QVariant &value);
    void endRow();
    // Cells without a QVariant, for the bulk read.
    void addNull();
    void addInt(qint64 value);
    void addBool(bool value);
    void addDouble(double value);
    void addUtf8(const char *data, int size);
    void addBytes(const char *data, int size);
    void addDate(qint64 julianDay);
    void addDateTime(qint64 julianDay, int msecsOfDay);

    void append(const QList<QVariant> &values);
    // Takes over the rows of another store (read elsewhere) after these; `other` is left
    // empty.
    void appendRows(RowStore &&other);
    void replace(int row, const QList<QVariant> &values);
    void erase(int row);

    QVariant value(int row, int column) const;
    QList<QVariant> values(int row, int width) const;
    // A cell as it is kept: its tag and bytes, the same for two cells whose values are
    // the same, so equal values are found without making them. Empty when the row has
    // no such cell. Valid until the row is replaced or the store cleared.
    std::string_view cell(int row, int column) const;

private:
    struct Ref {
        const char *data;
        quint32 size;
    };
    Ref store();
    static void encode(std::string &out, const QVariant &value);

    std::vector<std::unique_ptr<char[]>> m_chunks;
    size_t m_used = 0;
    size_t m_capacity = 0;
    std::vector<Ref> m_rows;
    std::string m_scratch; // the row being built
};
