#pragma once
// A query whose rows are held in memory, with a current row, browse/edit/insert
// states, listeners around posting, computed fields and master-detail links.
// Rows hold plain values; blob fields marked lazy are read by key on demand.

#include "platform/dataset/Field.h"
#include "platform/dataset/RowStore.h"
#include "platform/dataset/SqlConnection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class SqliteStatement;

enum class DatasetState { Inactive, Browse, Edit, Insert };

// The listeners of one of a dataset's steps (before a post, after an insert, ...): any
// number, called in the order they were added. A listener that throws ends the call and
// the step with it; that is how a before-step listener refuses. (These are no Qt signals:
// an exception must not pass through a signal's emission.)
template <typename... Args> class DatasetListeners
{
public:
    using Listener = std::function<void(Args...)>;
    // Adds a listener; the id returned removes it again.
    int add(Listener listener)
    {
        m_listeners.push_back({++m_lastId, std::move(listener)});
        return m_lastId;
    }
    void remove(int id)
    {
        std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
    }
    explicit operator bool() const { return !m_listeners.empty(); }
    void operator()(Args... args) const
    {
        // A copy: a listener may add or remove listeners while it runs.
        const auto listeners = m_listeners;
        for (const auto &entry : listeners)
            entry.second(args...);
    }

private:
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_lastId = 0;
};

// One record as a Compute function sees it: a stored row or the edit buffer.
class DatasetRecord
{
public:
    QVariant value(int fieldIndex) const
    {
        return m_values ? m_values->value(fieldIndex) : m_store->value(m_row, fieldIndex);
    }

private:
    friend class Dataset;
    const QList<QVariant> *m_values = nullptr;
    const RowStore *m_store = nullptr;
    int m_row = -1;
};

class Dataset : public QObject
{
    Q_OBJECT
public:
    using Record = DatasetRecord;
    using Handler = std::function<void(Dataset &)>;
    // Computes a field from the other values of one record.
    using Compute = std::function<QVariant(const Dataset &, const Record &)>;
    // Stores a value set on a computed field into the fields it comes from.
    using Store = std::function<void(Dataset &, const QVariant &)>;

    explicit Dataset(const QString &name, QObject *parent = nullptr);
    ~Dataset() override;

    QString name() const { return objectName(); }
    void setConnection(SqlConnection *connection);
    SqlConnection *connection() const { return m_connection; }

    // The query; named parameters (":ReleaseId") keep their values across opens.
    void setSql(const QString &sql) { m_sql = sql; }
    // A second query read beside the first, whose first column is the key
    // (an integer) and whose other columns are added to the row of that key;
    // a row it lacks takes the values set with setInsertedRowValue(). Lets
    // totals over detail rows come from one pass over an index instead of a
    // join. Single rows are read again through the refresh query.
    void setMergedSql(const QString &sql) { m_mergedSql = sql; }
    QString sql() const { return m_sql; }
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;

    // Posting writes to this table; rows are identified by `keyField`.
    void setUpdateTable(const QString &table, const QString &keyField = QStringLiteral("ID"));
    QString updateTable() const { return m_table; }
    QString keyField() const { return m_keyField; }
    // Reads one row again after a post or for refreshRecord(); bound ":KEY".
    // Without one, the update table's row is read and matching fields copied.
    void setRefreshSql(const QString &sql)
    {
        m_refreshSql = sql;
        ++m_fieldsEpoch;
    }
    QString refreshSql() const { return m_refreshSql; }
    // The value a field outside the update table has in a row just inserted
    // (a count of detail rows, say); when every such field has one, a post
    // of a new row does not read it back through the refresh query.
    void setInsertedRowValue(const QString &field, const QVariant &value)
    {
        m_insertedRowValues.insert(field.toLower(), value);
        ++m_fieldsEpoch;
    }
    // Blob columns of the update table that the query leaves out: read by key
    // when first asked for and cached until dropBlobCache().
    void setLazyFields(const QStringList &names)
    {
        m_lazyNames = names;
        ++m_setupVersion;
    }
    // Columns read as text although their storage is blob.
    void setMemoFields(const QStringList &names)
    {
        m_memoNames = names;
        ++m_setupVersion;
    }
    // Field types the query cannot tell (aggregates).
    void setFieldType(const QString &name, FieldType type);
    // A value set on a computed field while editing is kept in the record
    // until the post; `store`, when given, also writes it into its sources.
    void addComputedField(const QString &name, FieldType type, Compute compute, Store store = {});
    // Whether a value set on the computed field `name` is stored in other fields.
    bool storesComputedField(const QString &name) const;
    // Display labels by field name; kept for fields that appear at a later open.
    void setFieldLabel(const QString &name, const QString &label);
    QHash<QString, QString> fieldLabels() const { return m_labels; }

    DatasetListeners<Dataset &> beforeOpen, afterOpen, beforePost, afterPost, afterInsert,
        afterScroll, beforeDelete, afterDelete;
    // After a field's value was set while editing.
    DatasetListeners<Dataset &, Field &> afterFieldChange;

    // Follows `master`: whenever its current row changes, the parameter takes
    // the master's `masterField` value and this dataset is read again.
    void setMaster(Dataset *master, const QString &masterField, const QString &paramName);
    void clearMaster() { setMaster(nullptr, {}, {}); }
    Dataset *master() const { return m_master; }
    QString masterField() const { return m_masterField; }

    void open();
    // Opens at once without rows and reads them on a worker, over a read-only connection of
    // its own to the same file, handing them over in chunks (rowsAppended) until
    // loadingFinished; the dataset works meanwhile, and a row posted, refreshed or deleted
    // here while loading stays as it was made here. Reads as open() does where a worker
    // could not see what this connection sees: another driver, a merged query, an open
    // transaction, a file outside write-ahead logging.
    void openInBackground();
    bool isLoading() const { return m_loading; }
    void close();
    bool isOpen() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }
    bool isEditing() const
    {
        return m_state == DatasetState::Edit || m_state == DatasetState::Insert;
    }
    void refresh();
    // Reads the current row (or the row of `key`) again; false when it is gone.
    bool refreshRecord();
    bool refreshRecord(const QVariant &key);

    int recordCount() const { return m_store.size(); }
    bool isEmpty() const { return m_store.empty(); }
    int row() const { return m_row; } // 0-based; -1 without rows or while inserting
    int recNo() const { return m_row + 1; }
    bool eof() const { return m_eof; }
    void first();
    void last();
    void next();
    void prior();
    void setRow(int row);
    bool locate(const QString &field, const QVariant &value);

    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();

    QList<Field *> fields() const;
    int fieldCount() const { return int(m_fields.size()); }
    Field *fieldAt(int index) const { return m_fields.at(index).get(); }
    Field *findField(const QString &name) const; // case-insensitive
    Field *field(const QString &name) const;     // throws when missing
    int fieldIndex(const QString &name) const;   // -1 when missing

    QVariant value(const QString &field) const;
    void setValue(const QString &field, const QVariant &value);
    QVariant value(int fieldIndex) const;
    void setValue(int fieldIndex, const QVariant &value);
    // A value of any row, for views.
    QVariant valueAt(int row, int fieldIndex) const;
    // The bytes a stored value is kept as (RowStore::cell), where valueAt() reads the
    // value from them alone: false for computed and lazy fields and the row being edited.
    bool storedCell(int row, int fieldIndex, std::string_view &bytes) const;
    // Field value inside a record given to a Compute function.
    QVariant recordValue(const Record &record, const QString &field) const;
    bool isModified(int fieldIndex) const;

    // Counted: change signals are held back until the last enableControls().
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }
    // True while a reset is announced that changed no row (the controls were
    // enabled again after nothing but moves of the cursor).
    bool resetKeepsRows() const { return m_resetKeepsRows; }

    void dropBlobCache() { m_blobCache.clear(); }
    // Rows whose lazy values stay cached; beyond it the cache starts afresh,
    // so scrolling through a large catalogue does not keep every picture.
    void setBlobCacheLimit(int rows) { m_blobCacheLimit = std::max(1, rows); }

    // Whether reads and writes go straight to the SQLite library is the
    // connection's setting (SqlConnection::setDirectSqliteReads).

signals:
    // Views follow these: a posted, appended, deleted or refreshed row comes
    // as a change of that one row; a reset when the rows are read anew (open,
    // close, refresh) and when the controls are enabled again (see
    // resetKeepsRows()).
    void aboutToReset();
    void reset();
    void rowChanged(int row);
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    void aboutToRemoveRow(int row);
    void rowRemoved(int row);
    void currentChanged(int row);
    void stateChanged();
    void labelsChanged();
    // Rows read in the background were added at the end (not while the controls are
    // disabled: their enabling resets instead).
    void aboutToAppendRows(int first, int last);
    void rowsAppended(int first, int last);
    // The background read ended: every row is in, or it failed with `error`.
    void loadingFinished(const QString &error);

private:
    using Values = QList<QVariant>;
    Record recordOf(int row) const;
    Record bufferRecord() const;
    // A read of the whole query, in steps: run the query, work out the
    // fields from its columns, read the rows, then settle what only the rows
    // can tell and place the cursor.
    struct QuerySource;
    void fetch(const QVariant &keepKey);
    void runQuery(QuerySource &source);
    void runMainQuery(QuerySource &source);
    void runMergedQuery(QuerySource &source);
    void planFields(const QuerySource &source, bool tableChanged);
    void readRowsDirect(const QuerySource &source, const QList<int> &fieldColumn,
                        const QList<FieldType> &fieldTypes);
    void readRowsQtSql(QuerySource &source, const QList<int> &fieldColumn,
                       const QList<FieldType> &fieldTypes);
    void settleUntypedFields();
    // A detail opening: its parameter takes the master's current value (null without one).
    void bindMasterParam();
    void planColumns(const QuerySource &source, QList<int> &fieldColumn,
                     QList<FieldType> &fieldTypes) const;
    bool canLoadInBackground();
    void startLoading(const QList<int> &fieldColumn, const QList<FieldType> &fieldTypes);
    void stopLoading();
    void takeLoadedRows(quint64 generation, RowStore *rows, bool last, const QString &error);
    void noteTouchedWhileLoading(const QVariant &key, bool present);
    class Loader;
    friend class Loader;
    // One row of a direct read, its cells converted to the fields' types.
    static void readDirectRow(SqliteStatement &s, RowStore &store, const QList<int> &fieldColumn,
                              const QList<FieldType> &fieldTypes, int rowWidth, int mainCount,
                              const Values *merged);
    void placeCursor(const QVariant &keepKey);
    void announceReset();
    void rowNotice(void (Dataset::*signal)(int), int row);
    void buildFields(const QStringList &names, const QList<FieldType> &types);
    int fieldIndexByName(const QString &name) const; // without the slots
    bool loadTableInfo();                            // false when what was read before still holds
    void indexTableColumns();
    static QVariant convertRead(const QVariant &raw, FieldType type);
    QVariant convertWrite(const QVariant &value, FieldType type) const;
    QVariant computeOrStored(const Record &record, int index, int row) const;
    QVariant lazyValue(int row, int index) const;
    QVariant keyOf(int row) const;
    bool readRow(const QVariant &key, Values &into);
    SqliteStatement *directStatement(const QString &sql) const;
    qint64 schemaVersion() const;
    enum class WriteKind { Insert, Update };
    QString writeSql(WriteKind kind, const QList<int> &columns, const QList<int> &returning);
    QString readBackSql(const QList<int> &columns);
    bool canInsertKnowingValues() const;
    bool tableInfoHolds();
    bool insertKnowingValues(const QList<int> &columns, const QVariantList &values, Values &row,
                             QVariant &key);
    struct InsertPlan;
    const InsertPlan *insertPlan(const QList<int> &columns);
    QVariant execWrite(const QString &sql, const QVariantList &values, bool inserting);
    void checkOpen() const;
    void checkBrowseMode();
    void setState(DatasetState state);
    void scrolled();
    void syncDetails(bool force = false);
    void followMaster(bool force);
    void bindParams(QSqlQuery &query, const QString &sql) const;

    QPointer<SqlConnection> m_connection;
    QString m_sql, m_table, m_keyField, m_refreshSql, m_mergedSql;
    QHash<QString, QVariant> m_insertedRowValues; // lower-case names
    QStringList m_lazyNames, m_memoNames;
    QHash<QString, FieldType> m_typeOverrides;
    QHash<QString, QString> m_labels; // lower-case names
    struct ComputedDef {
        QString name;
        FieldType type;
        Compute compute;
        Store store;
    };
    QList<ComputedDef> m_computedDefs;
    QVariantMap m_params; // keys lower-case, without ':'
    std::vector<std::unique_ptr<Field>> m_fields;
    QHash<QString, int> m_fieldIndex; // lower-case names
    // Names as the query spells them, under a light hash: callers look
    // fields up by name for every value they set.
    struct NameHash {
        size_t operator()(const QString &name) const noexcept
        {
            size_t h = 1469598103934665603ull;
            for (const QChar c : name)
                h = (h ^ c.unicode()) * 1099511628211ull;
            return h;
        }
    };
    std::unordered_map<QString, int, NameHash> m_fieldIndexExact;
    // The names looked up last, by where their text lives: handlers ask for
    // the same few names, written once in their code, for every row they
    // post. A slot keeps a copy of the text it answers for and answers only
    // for the same text, so a name whose storage is reused for another text
    // is looked up again.
    struct NameSlot {
        const QChar *where = nullptr;
        QString text;
        int index = -1;
    };
    mutable std::array<NameSlot, 16> m_nameSlots;
    struct TableColumn {
        QString declType;
        FieldType type = FieldType::String;
        char affinity = 0; // SQLite's column affinity (see Dataset.cpp)
        bool notNull = false;
        bool primaryKey = false;
        bool hasDefault = false;
        // A default the library takes from its clock (see clockDefaultText in
        // Dataset.cpp): 'T' CURRENT_TIMESTAMP, 'D' CURRENT_DATE, 'C' CURRENT_TIME.
        char clockDefault = 0;
    };
    QHash<QString, TableColumn> m_tableColumns;      // lower-case names
    std::vector<const TableColumn *> m_fieldColumns; // by field index; null: no column
    bool m_autoIncrementKey = false;
    // What the table info was read for: the table, the connection's open and
    // the file's schema version; with triggers or generated columns an insert
    // cannot tell what the file fills in.
    QString m_tableInfoTable;
    quint64 m_tableInfoOpen = 0;
    qint64 m_tableInfoSchema = -1;
    bool m_tableFillsItself = true;
    // What the fields were last built from, so a refresh that reads the same
    // columns keeps them.
    QStringList m_builtNames, m_builtColumns, m_builtDecls;
    int m_setupVersion = 0, m_builtSetupVersion = -1;
    quint64 m_tableInfoReads = 0, m_builtTableInfoReads = 0;
    QList<FieldType> m_builtTypes, m_builtFieldTypes;
    // Write statements by kind and column set (field indexes).
    QHash<QList<int>, QString> m_writeSql;
    QHash<QList<int>, QString> m_readBackSql; // what an insert reads back, by columns
    int m_keyIndex = -1;
    // What inserting one set of columns takes besides the values, worked
    // out at the first post of that set and kept while the fields, the table
    // info, the set-up and the connection's statements stay the same.
    struct InsertPlan {
        QList<int> columns;
        quint64 statementGeneration = 0, openCount = 0, tableInfoReads = 0, fieldsEpoch = 0;
        int setupVersion = -1;
        int keyIndex = -1;
        SqliteStatement *insert = nullptr;
        // Table fields (not computed) in field order; which of them are
        // written; which unwritten ones the file fills in (their default, the
        // key) and are read back, in field order, without the key.
        QList<int> tableFields;
        std::vector<char> written, filledByFile;
        QList<int> readBack;
        SqliteStatement *readBackStatement = nullptr;
        // Stored fields outside the table and the value a new row has there.
        QList<std::pair<int, QVariant>> insertedRowValues;
        bool allLazyInTable = true;
        bool refreshCovered = true; // a refresh query's own fields all have a value
    };
    std::unique_ptr<InsertPlan> m_insertPlan;
    quint64 m_fieldsEpoch = 0; // counts changes of the fields' set-up (builds, plans)
    // Per post, by field index: whether only the file can tell the value a
    // read of the new row gives (kept for its storage, as are the lists of
    // columns and values a post writes).
    std::vector<char> m_unknown;
    QList<int> m_postColumns;
    QVariantList m_postValues;
    SqliteStatement *m_schemaStatement = nullptr;
    quint64 m_schemaStatementGeneration = 0;

    RowStore m_store;
    int m_rowWidth = 0; // stored fields: the query's columns
    int m_row = -1;
    bool m_bof = true, m_eof = true;
    DatasetState m_state = DatasetState::Inactive;
    Values m_buffer;
    QList<bool> m_modified;
    int m_editRow = -1;
    int m_disableCount = 0;
    bool m_pendingReset = false;  // rows changed while controls were disabled
    bool m_pendingLabels = false; // display labels changed meanwhile
    bool m_resetKeepsRows = false;
    // Lazy values by the row's key (a whole number, or else its text), so a
    // cached value follows its row whatever rows come and go.
    struct CacheKey {
        qint64 number = 0;
        QString text;
        bool isText = false;
        bool operator==(const CacheKey &o) const
        {
            return isText == o.isText && (isText ? text == o.text : number == o.number);
        }
        friend size_t qHash(const CacheKey &k, size_t seed = 0) noexcept
        {
            return k.isText ? qHash(k.text, seed) : qHash(k.number, seed);
        }
    };
    static CacheKey cacheKey(const QVariant &key);
    mutable QHash<CacheKey, Values> m_blobCache;
    int m_blobCacheLimit = 2048;

    // The background read: its workers (a stopped one ends on its own), the read's number
    // (rows of an earlier one are dropped) and the keys whose rows this dataset settled
    // while loading: true, it holds the row (a worker's copy is dropped); false, the row is
    // read again here when the worker's copy comes.
    std::vector<QPointer<QThread>> m_loaders;
    quint64 m_loadGeneration = 0;
    bool m_loading = false;
    QHash<CacheKey, bool> m_loadTouched;

    QPointer<Dataset> m_master;
    QString m_masterField, m_masterParam;
    QList<QPointer<Dataset>> m_details;
    QMetaObject::Connection m_closeConnection;
};
