#pragma once
// One column of a Dataset: its metadata and access to its value in the
// dataset's current record.

#include <QByteArray>
#include <QString>
#include <QVariant>

class Dataset;

enum class FieldType {
    Unknown,
    String,
    Memo,
    Integer,
    LargeInt,
    Boolean,
    Float,
    Date,
    DateTime,
    Blob
};

class Field
{
public:
    Field(Dataset *dataset, const QString &name, FieldType type);

    Dataset *dataset() const { return m_dataset; }
    QString name() const { return m_name; }
    FieldType type() const { return m_type; }
    int index() const { return m_index; }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on) { m_readOnly = on; }
    bool isAutoIncrement() const { return m_autoIncrement; }
    bool isRequired() const { return m_required; }
    void setRequired(bool on) { m_required = on; }
    bool isComputed() const { return m_computed; }
    // A blob holds bytes (pictures); memo fields hold text and are not blobs.
    bool isBlob() const { return m_type == FieldType::Blob; }
    bool isMemo() const { return m_type == FieldType::Memo; }
    bool isText() const { return m_type == FieldType::String || m_type == FieldType::Memo; }
    // Read from the update table by key when first asked for, not by the query.
    bool isLazy() const { return m_lazy; }
    // A column of the dataset's update table (written back on post).
    bool isTableColumn() const { return m_tableColumn; }
    QString displayLabel() const { return m_label.isEmpty() ? m_name : m_label; }
    void setDisplayLabel(const QString &label) { m_label = label; }

    // The value in the current record (the edit buffer while editing).
    QVariant value() const;
    void setValue(const QVariant &value);
    void clear() { setValue(QVariant()); }
    bool isNull() const;
    QString asString() const;
    qint64 asLargeInt() const;
    int asInteger() const { return int(asLargeInt()); }
    double asFloat() const;
    bool asBoolean() const;
    QByteArray asBytes() const;

private:
    friend class Dataset;
    Dataset *m_dataset;
    QString m_name;
    FieldType m_type;
    int m_index = -1;
    bool m_readOnly = false;
    bool m_autoIncrement = false;
    bool m_required = false;
    bool m_computed = false;
    bool m_lazy = false;
    bool m_tableColumn = false;
    QString m_label;
};

// Values as the catalogue stores them: dates "yyyy-MM-dd", date-times
// "yyyy-MM-dd HH:mm:ss.zzz" (never with a "T"), Booleans 0 and 1.
QString dateToStorageText(const QDate &date);
QString dateTimeToStorageText(const QDateTime &dateTime);
QDate dateFromStorageText(QStringView text);
QDateTime dateTimeFromStorageText(QStringView text);
// The same for UTF-8 bytes, without building a QDateTime (which would consult
// the time zone for every cell of a large read).
bool parseStorageDateTime(const char *text, int size, QDate *date, int *msecsOfDay);
