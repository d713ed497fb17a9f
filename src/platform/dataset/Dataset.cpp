/*
 * Runs a query and keeps its rows in memory as an editable, scrollable table whose changes go back
 * to one database table by key. Opening loads what the database says about that table, runs the
 * query, plans the fields from its columns and fills the row store; in the background mode a
 * worker thread delivers the rows in numbered loads instead. Edits collect in a buffer until
 * post() writes them, and the stored row is then completed from known values or read again. Epoch,
 * generation and version counters tell when cached statements, field plans and handed-over rows
 * are out of date. Moves of the cursor pass on to detail datasets through a parameter, and notices
 * to views are held back while controls are disabled.
 */
#include "platform/dataset/Dataset.h"

#include "platform/dataset/SqliteStatement.h"
#include "platform/dataset/VariantNull.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

bool isNullValue(const QVariant &v)
{
    return isNullVariant(v);
}

// Doubling the quotes inside keeps the name one SQL identifier: a"b becomes "a""b".
QString quoteName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// Picks the field type by the first test that matches, so the order of the tests counts. "BIGINT"
// gives LargeInt, "varchar(20)" matches none of them and ends as String, and a column without a
// declared type is String as well.
FieldType typeFromDeclared(const QString &declared)
{
    const QString t = declared.trimmed().toLower();
    if (t.isEmpty())
        return FieldType::String;
    if (t.contains(QLatin1String("bool")))
        return FieldType::Boolean;
    if (t.contains(QLatin1String("int")))
        return FieldType::LargeInt;
    // Tested ahead of the date prefix below, since "datetime" starts with "date" too and would
    // lose its time there.
    if (t.contains(QLatin1String("datetime")) || t.contains(QLatin1String("timestamp")))
        return FieldType::DateTime;
    if (t.startsWith(QLatin1String("date")))
        return FieldType::Date;
    if (t.contains(QLatin1String("real")) || t.contains(QLatin1String("floa")) ||
        t.contains(QLatin1String("doub")) || t.startsWith(QLatin1String("numeric")) ||
        t.startsWith(QLatin1String("decimal")) || t.contains(QLatin1String("money")))
        return FieldType::Float;
    if (t.contains(QLatin1String("blob")))
        return FieldType::Blob;
    // "text" has to be the whole declaration here; "text(50)" falls through to String.
    if (t == QLatin1String("text") || t.contains(QLatin1String("clob")) ||
        t.contains(QLatin1String("memo")))
        return FieldType::Memo;
    return FieldType::String;
}

// Serves QtSql columns and untyped expressions, where a Qt type id is all there is to go by. Dates
// have no case of their own and become String.
FieldType typeFromMeta(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldType::LargeInt;
    case QMetaType::Double:
        return FieldType::Float;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    default:
        return FieldType::String;
    }
}

// Named parameters that occur in a statement, outside quoted text.
QStringList parameterNames(const QString &sql)
{
    QStringList names;
    // A null character here means the scan is outside quotes; otherwise it holds the quote that
    // will close the text.
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote closes the text and opens it again at the next character, so in
            // 'it''s :x' the :x still counts as quoted.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u':' && i + 1 < sql.size() &&
                   (sql.at(i + 1).isLetter() || sql.at(i + 1) == u'_')) {
            // For "a = :id" the colon is at 4 and j stops at 7, so the name is the two characters
            // from 5, "id". A colon before a digit or another colon does not start a name.
            qsizetype j = i + 1;
            while (j < sql.size() && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
            // The loop's own increment then lands on the first character after the name.
            i = j - 1;
        }
    }
    return names;
}

// Equality as the dataset uses it to find rows by key and to tell whether a master value changed.
// Null equals only null, numbers compare by value across types (5, 5.0), and a number against a
// text compares as text, so 5 matches "5".
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    const auto numeric = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            return true;
        default:
            return false;
        }
    };
    if (numeric(a) && numeric(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

// The column affinity SQLite derives from a declared type, by its own rules
// in their order.
enum Affinity : char { IntegerAffinity, TextAffinity, BlobAffinity, RealAffinity, NumericAffinity };

// The first match decides, as in SQLite: "VARCHAR(10)" is text, "DECIMAL(10,2)" and "DATE" reach
// the end as numeric, and a column with no declared type gets blob affinity, which leaves values
// as they are.
Affinity affinityOf(const QString &declared)
{
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("INT")))
        return IntegerAffinity;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT")))
        return TextAffinity;
    if (t.contains(QLatin1String("BLOB")) || t.trimmed().isEmpty())
        return BlobAffinity;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")))
        return RealAffinity;
    return NumericAffinity;
}

// What a read of a column gives back for a bound value, when the column's
// affinity surely stores it as it is: null, the bound value itself, or the
// value put into `converted`; Unknown when only the file can tell.
enum class Stored { Unknown, Null, Bound, Converted };

Stored storedForm(const QVariant &bound, char affinity, QVariant &converted)
{
    // Comes ahead of the type switch because a value that binds as null is stored as null whatever
    // its type and the column's affinity.
    if (SqliteStatement::bindsAsNull(bound))
        return Stored::Null;
    switch (bound.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong: {
        // A text column would store the number as its digits, so what comes back is no longer this
        // integer.
        if (affinity == TextAffinity)
            return Stored::Unknown;
        // The case labels have fixed the exact type, so the value can be read in place without a
        // conversion.
        const void *data = bound.constData();
        const qint64 n = bound.typeId() == QMetaType::Int ? *static_cast<const int *>(data)
                         : bound.typeId() == QMetaType::UInt
                             ? *static_cast<const uint *>(data)
                             : *static_cast<const qlonglong *>(data);
        // A real column gives 5 back as 5.0, so the double has to be what the row shows.
        if (affinity == RealAffinity)
            converted = QVariant(double(n));
        else if (bound.typeId() == QMetaType::LongLong)
            return Stored::Bound;
        else
            converted = QVariant(qlonglong(n));
        // An int or uint is widened here because a read returns integers as 64-bit values; a
        // qlonglong already has that form and left above as Bound.
        return Stored::Converted;
    }
    case QMetaType::Double: {
        const double d = *static_cast<const double *>(bound.constData());
        // NaN is stored as null; whole numbers may become integers.
        if (!std::isfinite(d) || (affinity != RealAffinity && affinity != BlobAffinity))
            return Stored::Unknown;
        return Stored::Bound;
    }
    case QMetaType::QByteArray:
        return Stored::Bound; // blobs are never converted
    case QMetaType::QString: {
        if (affinity == TextAffinity || affinity == BlobAffinity)
            return Stored::Bound;
        // Numeric affinities turn a text that reads as a number into one; a
        // text with other punctuation (a time), or a sign inside that does not
        // follow an exponent (a date), stays text.
        const QString &text = *static_cast<const QString *>(bound.constData());
        // Traces: "-5" has its sign before anything started and ends as Unknown; "2026-01-31"
        // meets '-' after '6' and is Bound; "12:34" is Bound at the colon; "1e-5" has its sign
        // after 'e' and stays Unknown.
        bool started = false;
        QChar previous;
        for (const QChar c : text) {
            if (!c.isLetterOrNumber() && !c.isSpace() && c != u'+' && c != u'-' && c != u'.')
                return Stored::Bound;
            if ((c == u'+' || c == u'-') && started && previous != u'e' && previous != u'E')
                return Stored::Bound;
            started = started || !c.isSpace();
            previous = c;
        }
        return Stored::Unknown;
    }
    // Types not listed, such as bool or unsigned 64-bit, are left for the file to answer by a read
    // back.
    default:
        return Stored::Unknown;
    }
}

// Which of the library's clock values a column default is ("CURRENT_TIMESTAMP",
// also in parentheses and in any case), or 0 for another default.
char clockDefaultKind(const QString &defaultExpression)
{
    QString e = defaultExpression.trimmed();
    // Peels one pair of parentheses per turn and trims again, so "( (current_date) )" ends as
    // "current_date".
    while (e.startsWith(u'(') && e.endsWith(u')'))
        e = e.mid(1, e.size() - 2).trimmed();
    // The letters are private to this function and clockDefaultText(): 'T' is the timestamp, which
    // leaves 'C' for the time alone.
    if (e.compare(QLatin1String("CURRENT_TIMESTAMP"), Qt::CaseInsensitive) == 0)
        return 'T';
    if (e.compare(QLatin1String("CURRENT_DATE"), Qt::CaseInsensitive) == 0)
        return 'D';
    if (e.compare(QLatin1String("CURRENT_TIME"), Qt::CaseInsensitive) == 0)
        return 'C';
    return 0;
}

// What the library stores for a clock default at this moment: the time in
// UTC, read from the same clock, to the second, as text ("2026-01-31
// 12:34:56", "2026-01-31" or "12:34:56"). Writing it spares reading the new
// row back for it.
QString clockDefaultText(char kind)
{
    // Rows written in the same second share their texts.
    thread_local struct {
        // No real second equals this start value, so the first call on each thread fills in the
        // texts.
        qint64 second = std::numeric_limits<qint64>::min();
        QString timestamp, date, time;
    } last;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != last.second) {
        // The clock defaults of SQLite are in UTC, so local time here would store a different
        // moment than the file itself would.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
        last.date = now.date().toString(Qt::ISODate);
        last.time = now.time().toString(Qt::ISODate);
        last.timestamp = last.date + QLatin1Char(' ') + last.time;
        last.second = second;
    }
    return kind == 'T' ? last.timestamp : kind == 'D' ? last.date : last.time;
}

} // namespace

// Reduces a key to a number or a text so that it can index the caches. Integers, booleans and
// whole doubles share the number form; 5.5 or "abc" use the text form, marked by isText so that
// the text "5" and the number 5 stay apart.
Dataset::CacheKey Dataset::cacheKey(const QVariant &key)
{
    CacheKey k;
    switch (key.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        k.number = key.toLongLong();
        return k;
    case QMetaType::Double: {
        // Keys compare as numbers (see sameValue): 5.0 is the row of 5.
        const double d = key.toDouble();
        // The limit of 9.0e18 lies below the largest qint64, about 9.22e18, so the cast cannot
        // overflow; larger or fractional values go on to the text form.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
            k.number = qint64(d);
            return k;
        }
        break;
    }
    default:
        break;
    }
    k.text = key.toString();
    k.isText = true;
    return k;
}

Dataset::Dataset(const QString &name, QObject *parent) : QObject(parent)
{
    // The object name is what the error messages put in front to tell datasets apart.
    setObjectName(name);
}

Dataset::~Dataset()
{
    // A worker still reading hands its rows to this dataset: it ends first.
    stopLoading();
    // Loaders stopped earlier may still be finishing their last step, so the wait covers the whole
    // list and not just the newest one. Entries whose thread object has gone are null.
    for (const QPointer<QThread> &loader : m_loaders)
        if (loader)
            loader->wait();
    // The master keeps a list of its details and would otherwise go on holding an entry for this
    // one.
    if (m_master)
        m_master->m_details.removeAll(this);
}

// Changing the connection closes the dataset first, while the old connection is still set. Setting
// the same connection again does nothing and leaves an open dataset open.
void Dataset::setConnection(SqlConnection *connection)
{
    if (m_connection == connection)
        return;
    close();
    disconnect(m_closeConnection);
    // Statements kept for posts belong to the connection they came from.
    m_insertPlan.reset();
    m_schemaStatement = nullptr;
    m_connection = connection;
    // When the connection is about to close, the dataset closes with it, so no rows or statements
    // outlast the open file.
    if (connection)
        m_closeConnection =
            connect(connection, &SqlConnection::aboutToClose, this, &Dataset::close);
}

// Names are kept in lower case without the colon, so ":Id" and "id" are one parameter. An open
// dataset keeps its rows; the new value counts from the next query that is run.
void Dataset::setParam(const QString &name, const QVariant &value)
{
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    m_params.insert(key, value);
}

// Looks up under the same normalised name as setParam(); a parameter that was not set gives a null
// value.
QVariant Dataset::param(const QString &name) const
{
    QString key = name.toLower();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    return m_params.value(key);
}

// Names the table that posts and deletes write to and the field that identifies a row in it. The
// existing fields and the key index stay as they are until the next fetch plans them again.
void Dataset::setUpdateTable(const QString &table, const QString &keyField)
{
    m_table = table;
    m_keyField = keyField;
    // What was learnt about the table and the statements built for it go.
    m_tableInfoSchema = -1;
    m_writeSql.clear();
    m_readBackSql.clear();
    ++m_fieldsEpoch;
}

// The override takes part in planFields(), so it shows after the next fetch; the raised set-up
// version keeps that fetch from reusing the types worked out before.
void Dataset::setFieldType(const QString &name, FieldType type)
{
    m_typeOverrides.insert(name.toLower(), type);
    ++m_setupVersion;
}

void Dataset::setFieldLabel(const QString &name, const QString &label)
{
    m_labels.insert(name.toLower(), label);
    // The label is kept by name for fields built later, and a field that exists now takes it at
    // once. While controls are disabled the signal waits for enableControls().
    if (Field *f = findField(name)) {
        f->setDisplayLabel(label);
        if (controlsDisabled())
            m_pendingLabels = true;
        else
            emit labelsChanged();
    }
}

// The field comes into being at the next fetch, after the query's columns and the lazy ones.
// `compute` delivers its value; `store`, which may be empty, receives what setValue() is given for
// it.
void Dataset::addComputedField(const QString &name, FieldType type, Compute compute, Store store)
{
    m_computedDefs.append({name, type, std::move(compute), std::move(store)});
    ++m_setupVersion;
}

bool Dataset::storesComputedField(const QString &name) const
{
    return std::any_of(m_computedDefs.cbegin(), m_computedDefs.cend(), [&name](const auto &d) {
        return d.name.compare(name, Qt::CaseInsensitive) == 0 && bool(d.store);
    });
}

// Makes this dataset follow a field of the master through one of its own parameters. It leaves the
// list of the former master before joining the new one, and if it is already open, followMaster()
// reads it again when the parameter's value differs.
void Dataset::setMaster(Dataset *master, const QString &masterField, const QString &paramName)
{
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterField = masterField;
    m_masterParam = paramName;
    if (master) {
        master->m_details.append(this);
        followMaster(false);
    }
}

void Dataset::checkOpen() const
{
    if (m_state == DatasetState::Inactive)
        throw DatasetError(QStringLiteral("%1: dataset is not open").arg(objectName()));
}

// Moves, refreshes and new rows call this first, so a pending edit is posted before the cursor
// leaves it. When the post throws, the calling operation does not take place.
void Dataset::checkBrowseMode()
{
    if (isEditing())
        post();
}

// The state changes at once even while controls are disabled; just the signal is held back, and
// enableControls() sends it.
void Dataset::setState(DatasetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (!controlsDisabled())
        emit stateChanged();
}

// Parameters without a value are bound as null rather than left out, so the statement runs with
// every name it mentions bound.
void Dataset::bindParams(QSqlQuery &query, const QString &sql) const
{
    const QStringList names = parameterNames(sql);
    for (const QString &name : names) {
        const QVariant v = m_params.value(name.toLower());
        query.bindValue(QLatin1Char(':') + name, isNullValue(v) ? QVariant() : v);
    }
}

// Null tells the caller to go through QtSql instead. The statement belongs to the connection's
// cache, so a pointer kept for later holds just as long as statementGeneration() stays the same.
SqliteStatement *Dataset::directStatement(const QString &sql) const
{
    return m_connection->directSqliteReads() ? m_connection->cachedStatement(sql) : nullptr;
}

// SQLite raises this number when the schema changes, which makes it a cheap test for outdated
// table info. The result is -1 when there is no direct read, and callers take that as "cannot
// tell".
qint64 Dataset::schemaVersion() const
{
    // Asked before every insert: the statement is kept while the
    // connection's cache keeps it.
    SqliteStatement *s = m_schemaStatement;
    if (!s || m_schemaStatementGeneration != m_connection->statementGeneration()) {
        s = directStatement(QStringLiteral("PRAGMA schema_version"));
        auto *self = const_cast<Dataset *>(this);
        self->m_schemaStatement = s;
        // Read after the statement was obtained, since preparing it may itself change the
        // generation; an earlier number could look outdated at the next call.
        self->m_schemaStatementGeneration = m_connection->statementGeneration();
    }
    if (!s || !m_connection->directSqliteReads())
        return -1;
    StatementRun run(*s);
    return s->step() ? s->int64(0) : -1;
}

// Returns true when the table was read and false when what is known still holds. Without a schema
// version nothing can be confirmed, so each call reads again. After a true result the
// field-to-column pointers have to be set again by indexTableColumns().
bool Dataset::loadTableInfo()
{
    // Read again only when the table, the open file or its schema changed.
    const qint64 schema = schemaVersion();
    if (schema >= 0 && schema == m_tableInfoSchema && m_table == m_tableInfoTable &&
        m_connection->openCount() == m_tableInfoOpen)
        return false;
    // planFields() and the insert plan compare this count with the one they were built at, so
    // raising it is what tells them that the table info is new.
    ++m_tableInfoReads;
    // Stays -1 until the very end, so a failure half way leaves the info marked as not valid and
    // the next call starts over.
    m_tableInfoSchema = -1;
    // These point into m_tableColumns, which is emptied next, so they go first.
    m_fieldColumns.clear();
    m_tableColumns.clear();
    m_autoIncrementKey = false;
    // Assumed until the check for triggers and generated columns says otherwise. Each early return
    // below keeps this value, and inserts are then read back in full.
    m_tableFillsItself = true;
    if (m_table.isEmpty())
        return true;
    QSqlQuery q =
        m_connection->prepare(QStringLiteral("PRAGMA table_info(%1)").arg(quoteName(m_table)));
    m_connection->execPrepared(q);
    while (q.next()) {
        TableColumn c;
        c.declType = q.value(2).toString();
        c.type = typeFromDeclared(c.declType);
        c.affinity = affinityOf(c.declType);
        c.notNull = q.value(3).toInt() != 0;
        // SQLite gives null here when the column has no default; a default of '' arrives as the
        // quoted text and so still counts.
        c.hasDefault = !isNullValue(q.value(4));
        c.clockDefault = clockDefaultKind(q.value(4).toString());
        c.primaryKey = q.value(5).toInt() != 0;
        const QString name = q.value(1).toString().toLower();
        // A single key column declared exactly INTEGER is SQLite's row id, which the file assigns
        // when none is given. A key declared "INT" or "BIGINT" does not get this, hence the exact
        // comparison.
        if (c.primaryKey && name == m_keyField.toLower() &&
            c.declType.compare(QLatin1String("integer"), Qt::CaseInsensitive) == 0)
            m_autoIncrementKey = true;
        m_tableColumns.insert(name, c);
    }
    q.finish();
    if (schema < 0)
        return true;
    // Triggers and generated columns set values that an insert cannot know.
    SqliteStatement *extra = directStatement(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND "
        "tbl_name = :table COLLATE NOCASE) + (SELECT COUNT(*) FROM pragma_table_xinfo(:table) "
        "WHERE hidden <> 0)"));
    if (!extra)
        return true;
    {
        StatementRun run(*extra);
        extra->bind(extra->parameterIndex(":table"), m_table);
        // No answer counts the same as a positive one: the table is then taken to change its own
        // rows.
        m_tableFillsItself = !extra->step() || extra->int64(0) != 0;
    }
    // Table, open count and schema version are recorded together once everything has succeeded;
    // the test at the top needs all three to match.
    m_tableInfoTable = m_table;
    m_tableInfoOpen = m_connection->openCount();
    m_tableInfoSchema = schema;
    return true;
}

// Gives each field a direct pointer to its table column, or null when the table has none. The
// pointers lead into m_tableColumns and hold until that hash changes, so this runs after the table
// info was read and the fields were built.
void Dataset::indexTableColumns()
{
    ++m_fieldsEpoch;
    m_fieldColumns.assign(m_fields.size(), nullptr);
    for (const auto &f : m_fields) {
        const auto col = m_tableColumns.constFind(f->name().toLower());
        if (col != m_tableColumns.cend())
            m_fieldColumns[f->index()] = &*col;
    }
}

// Builds the field list for the given names but takes over the Field objects of the same names, so
// pointers to them held elsewhere stay valid. Fields whose name is gone are destroyed when this
// returns.
void Dataset::buildFields(const QStringList &names, const QList<FieldType> &types)
{
    std::vector<std::unique_ptr<Field>> old = std::move(m_fields);
    m_fields.clear();
    m_fieldIndex.clear();
    m_fieldIndexExact.clear();
    // The slots remember indexes of the old list; without a remembered address they cannot match
    // and are looked up afresh.
    for (NameSlot &slot : m_nameSlots)
        slot.where = nullptr;
    m_writeSql.clear();
    m_readBackSql.clear();
    ++m_fieldsEpoch;
    // Moves the field out of the old list, so one object cannot be taken twice. Names match in any
    // case.
    const auto take = [&old](const QString &name) -> std::unique_ptr<Field> {
        for (auto &f : old)
            if (f && f->name().compare(name, Qt::CaseInsensitive) == 0)
                return std::move(f);
        return {};
    };
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        if (m_fieldIndex.contains(name.toLower()))
            continue; // a joined column of the same name: the first one counts
        auto f = take(name);
        const bool fresh = !f;
        if (fresh)
            f = std::make_unique<Field>(this, name, types.at(i));
        f->m_type = types.at(i);
        // The index is the place in the list, not in the query: for the columns id, name, id, city
        // the second id is skipped and city gets index 2, though it is column 3.
        f->m_index = int(m_fields.size());
        const auto col = m_tableColumns.constFind(name.toLower());
        f->m_tableColumn = col != m_tableColumns.cend();
        // A computed definition wins over a table column of the same name, which then is not
        // written by a post.
        f->m_computed = std::any_of(m_computedDefs.cbegin(), m_computedDefs.cend(),
                                    [&name](const ComputedDef &d) {
                                        return d.name.compare(name, Qt::CaseInsensitive) == 0;
                                    });
        if (f->m_computed)
            f->m_tableColumn = false;
        f->m_lazy = false;
        // This leaves a new row's key out of the required check in post(), as the file supplies
        // it.
        f->m_autoIncrement = f->m_tableColumn && m_autoIncrementKey &&
                             name.compare(m_keyField, Qt::CaseInsensitive) == 0;
        // Just new fields get these defaults; a field taken over keeps whatever was set on it
        // since. With an update table set, a column that is neither in the table nor computed
        // cannot be written and starts as read-only.
        if (fresh) {
            f->m_required = f->m_tableColumn && col->notNull && !f->m_autoIncrement;
            f->m_readOnly = !m_table.isEmpty() && !f->m_tableColumn && !f->m_computed;
        }
        if (const auto l = m_labels.constFind(name.toLower()); l != m_labels.cend())
            f->m_label = *l;
        m_fieldIndex.insert(name.toLower(), f->m_index);
        m_fieldIndexExact.emplace(name, f->m_index);
        m_fields.push_back(std::move(f));
    }
}

// Turns a value as the database gives it into the form the field type promises. A date text that
// does not parse is returned as it came, so nothing stored is hidden. readDirectRow() follows the
// same rules for direct reads without building a QVariant for each number or text.
QVariant Dataset::convertRead(const QVariant &raw, FieldType type)
{
    if (isNullValue(raw))
        return {};
    switch (type) {
    case FieldType::Boolean:
        if (raw.typeId() == QMetaType::Bool)
            return raw;
        if (raw.typeId() == QMetaType::LongLong)
            return QVariant(*static_cast<const qlonglong *>(raw.constData()) != 0);
        if (raw.typeId() == QMetaType::Int)
            return QVariant(*static_cast<const int *>(raw.constData()) != 0);
        if (raw.typeId() == QMetaType::QString) {
            const QString s = raw.toString();
            // Texts count as true when they say "true" in any case or read as a non-zero whole
            // number, so "1" is true and "0" is false.
            return QVariant(s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
                            s.toLongLong() != 0);
        }
        return QVariant(raw.toBool());
    case FieldType::Date:
        if (raw.typeId() == QMetaType::QString) {
            const QDate d = dateFromStorageText(raw.toString());
            if (d.isValid())
                return d;
        }
        return raw;
    case FieldType::DateTime:
        if (raw.typeId() == QMetaType::QString) {
            const QDateTime d = dateTimeFromStorageText(raw.toString());
            if (d.isValid())
                return d;
        }
        return raw;
    case FieldType::Memo:
    case FieldType::String:
        // Text columns may hold blobs, as SQLite does not enforce declared types; their bytes are
        // taken as UTF-8.
        if (raw.typeId() == QMetaType::QByteArray)
            return QString::fromUtf8(raw.toByteArray());
        return raw;
    case FieldType::Float:
        // A whole number in a float column arrives as an integer and is widened, so 3 reads as
        // 3.0.
        if (raw.typeId() != QMetaType::Double && raw.canConvert<double>())
            return QVariant(raw.toDouble());
        return raw;
    default:
        return raw;
    }
}

// The reverse of convertRead(): brings a buffer value into the form the file stores. The value's
// own type is looked at first, and just what is neither date nor boolean is decided by the field's
// type.
QVariant Dataset::convertWrite(const QVariant &value, FieldType type) const
{
    if (isNullValue(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        // A plain date in a date-time field is written with midnight as its time; below, a
        // date-time in a date field loses its time.
        return type == FieldType::DateTime
                   ? dateTimeToStorageText(QDateTime(value.toDate(), QTime(0, 0)))
                   : dateToStorageText(value.toDate());
    case QMetaType::QDateTime:
        return type == FieldType::Date ? dateToStorageText(value.toDateTime().date())
                                       : dateTimeToStorageText(value.toDateTime());
    case QMetaType::Bool:
        return QVariant(*static_cast<const bool *>(value.constData()) ? 1 : 0);
    default:
        break;
    }
    switch (type) {
    case FieldType::Boolean:
        // Goes through convertRead() so that texts and numbers follow the same rule for truth as
        // when they are read; the text "true" is stored as 1.
        return QVariant(convertRead(value, FieldType::Boolean).toBool() ? 1 : 0);
    case FieldType::String:
    case FieldType::Memo:
        if (value.typeId() == QMetaType::QString)
            return value;
        if (value.typeId() == QMetaType::QByteArray)
            return QString::fromUtf8(value.toByteArray());
        return value.toString();
    default:
        return value;
    }
}

// The query being read: straight on the SQLite library, or through QtSql
// for other drivers (and when the connection asks for it).
struct Dataset::QuerySource {
    SqliteStatement *direct = nullptr;
    std::optional<StatementRun> directRun;
    QSqlQuery query;
    QStringList columnNames;
    QStringList decls;            // declared types (direct reads only)
    QList<FieldType> driverTypes; // what the driver tells (QtSql only)
    // The merged query's rows by key, sorted; its columns follow the main
    // query's in columnNames (from mainCount on).
    int mainCount = 0;
    // The key's place among the main query's columns; -1 means there is no merged query, and the
    // row readers test for just that.
    int keyColumn = -1;
    std::vector<std::pair<qint64, Values>> merged;
    Values missing; // for rows the merged query lacks
    // Needs `merged` sorted by key. With the keys 3, 5, 5, 9 a search for 5 finds the first of the
    // two, and one for 4 lands on 5, does not match and gives the row of fallback values.
    const Values *mergedFor(qint64 key) const
    {
        const auto it = std::lower_bound(
            merged.cbegin(), merged.cend(), key,
            [](const std::pair<qint64, Values> &e, qint64 k) { return e.first < k; });
        return it != merged.cend() && it->first == key ? &it->second : &missing;
    }
};

// Reads a second query whose first column is a key and joins its other columns to the main query's
// rows in memory. All its rows are read here, before the main rows are, and its columns are
// appended to those of the source.
void Dataset::runMergedQuery(QuerySource &source)
{
    QStringList names, decls;
    QList<FieldType> types;
    const auto take = [&](qint64 key, Values &&values) {
        source.merged.emplace_back(key, std::move(values));
    };
    if (SqliteStatement *s = directStatement(m_mergedSql)) {
        StatementRun run(*s);
        // Statement parameters count from 1, and mid(1) drops the marker in front of the name to
        // match the form in which setParam() keeps it.
        for (int i = 1; i <= s->parameterCount(); ++i)
            s->bind(i, m_params.value(s->parameterName(i).mid(1).toLower()));
        // Column 0 is the joining key and does not become a field, so value i goes to place i - 1.
        for (int i = 1; i < s->columnCount(); ++i) {
            names << s->columnName(i);
            decls << s->declaredType(i);
            types << (decls.last().isEmpty() ? FieldType::Unknown : typeFromDeclared(decls.last()));
        }
        while (s->step()) {
            Values v(s->columnCount() - 1);
            for (int i = 1; i < s->columnCount(); ++i)
                v[i - 1] = s->value(i);
            take(s->int64(0), std::move(v));
        }
    } else {
        QSqlQuery q = m_connection->prepare(m_mergedSql);
        bindParams(q, m_mergedSql);
        m_connection->execPrepared(q);
        const QSqlRecord rec = q.record();
        for (int i = 1; i < rec.count(); ++i) {
            names << rec.fieldName(i);
            decls << QString();
            types << typeFromMeta(rec.field(i).metaType().id());
        }
        while (q.next()) {
            Values v(rec.count() - 1);
            for (int i = 1; i < rec.count(); ++i)
                v[i - 1] = q.value(i);
            take(q.value(0).toLongLong(), std::move(v));
        }
        q.finish();
    }
    // mergedFor() searches by halving and needs this order. The stable sort keeps the first row
    // read for a repeated key in front, which is the one it returns.
    std::stable_sort(source.merged.begin(), source.merged.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Searches just the main query's columns, because the key is read from its rows.
    source.keyColumn = -1;
    for (int i = 0; i < source.mainCount; ++i)
        if (source.columnNames.at(i).compare(m_keyField, Qt::CaseInsensitive) == 0) {
            source.keyColumn = i;
            break;
        }
    if (source.keyColumn < 0)
        throw DatasetError(QStringLiteral("%1: the query lacks the key the merged query joins on")
                               .arg(objectName()));
    // A main row without a partner shows the values set for newly inserted rows, or null where
    // none is given.
    for (const QString &name : std::as_const(names))
        source.missing << m_insertedRowValues.value(name.toLower());
    // Appended after the main columns, so a column number c from mainCount on stands for merged
    // value c - mainCount.
    source.columnNames << names;
    if (source.direct)
        source.decls << decls;
    else
        source.driverTypes << types;
}

// mainCount has to be taken between the two queries: runMergedQuery() looks for the key below that
// bound and then lengthens columnNames.
void Dataset::runQuery(QuerySource &source)
{
    runMainQuery(source);
    source.mainCount = int(source.columnNames.size());
    if (!m_mergedSql.isEmpty())
        runMergedQuery(source);
}

// Prepares the main query and notes its columns. A direct statement is just bound here and not yet
// stepped, with its run kept open in the source for the row readers; a QtSql query has already
// been executed when this returns.
void Dataset::runMainQuery(QuerySource &source)
{
    source.direct = directStatement(m_sql);
    if (source.direct) {
        SqliteStatement &s = *source.direct;
        source.directRun.emplace(s);
        for (int i = 1; i <= s.parameterCount(); ++i)
            s.bind(i, m_params.value(s.parameterName(i).mid(1).toLower()));
        for (int i = 0; i < s.columnCount(); ++i) {
            source.columnNames << s.columnName(i);
            source.decls << s.declaredType(i);
        }
        return;
    }
    source.query = m_connection->prepare(m_sql);
    bindParams(source.query, m_sql);
    m_connection->execPrepared(source.query);
    const QSqlRecord rec = source.query.record();
    for (int i = 0; i < rec.count(); ++i) {
        source.columnNames << rec.fieldName(i);
        source.driverTypes << typeFromMeta(rec.field(i).metaType().id());
    }
}

// Decides names, types and order of the fields: the query's columns, then lazy columns the query
// leaves out, then computed fields. It rebuilds the Field objects only when that outcome differs
// from the last one, and sets the key index and the width of a stored row.
void Dataset::planFields(const QuerySource &source, bool tableChanged)
{
    const QStringList &columnNames = source.columnNames;
    const int queryCount = int(columnNames.size());
    // A refresh reads the same columns again: the names and types worked out
    // for them last time still hold unless the table or the set-up changed.
    const bool sameColumns = source.direct && !tableChanged &&
                             m_setupVersion == m_builtSetupVersion &&
                             columnNames == m_builtColumns && source.decls == m_builtDecls;
    QStringList names;
    QList<FieldType> types;
    if (sameColumns) {
        names = m_builtNames;
        types = m_builtTypes;
    } else {
        for (int i = 0; i < queryCount; ++i) {
            const QString &name = columnNames.at(i);
            const QString lower = name.toLower();
            FieldType type;
            // The order is from the most explicit source to the least: a type set by the caller, a
            // memo name, the update table's column, and last the statement's own declaration or
            // the driver's type.
            if (const auto o = m_typeOverrides.constFind(lower); o != m_typeOverrides.cend())
                type = *o;
            else if (m_memoNames.contains(name, Qt::CaseInsensitive))
                type = FieldType::Memo;
            else if (const auto col = m_tableColumns.constFind(lower); col != m_tableColumns.cend())
                type = col->type;
            else if (source.direct)
                type = source.decls.at(i).isEmpty() ? FieldType::Unknown
                                                    : typeFromDeclared(source.decls.at(i));
            else
                type = source.driverTypes.at(i);
            names << name;
            types << type;
        }
        // A lazy column that the query does select is an ordinary one: its value is stored with
        // the row.
        for (const QString &lazy : std::as_const(m_lazyNames)) {
            if (names.contains(lazy, Qt::CaseInsensitive))
                continue;
            names << lazy;
            types << (m_memoNames.contains(lazy, Qt::CaseInsensitive) ? FieldType::Memo
                                                                      : FieldType::Blob);
        }
        for (const ComputedDef &def : std::as_const(m_computedDefs)) {
            names << def.name;
            types << def.type;
        }
    }
    // The table info can change a field's flags while names and types stay equal, so a changed
    // table forces the rebuild too.
    if (tableChanged || names != m_builtNames || types != m_builtTypes || m_fields.empty()) {
        buildFields(names, types);
        m_builtTableInfoReads = m_tableInfoReads;
        m_builtNames = names;
        m_builtTypes = types;
        m_builtFieldTypes.clear();
        // Indexed by field, unlike m_builtTypes, which still has an entry for each repeated column
        // name.
        for (const auto &f : m_fields)
            m_builtFieldTypes << f->m_type;
        indexTableColumns();
    } else {
        // The same columns again: the fields stay, with their types as built.
        for (const auto &f : m_fields)
            f->m_type = m_builtFieldTypes.at(f->index());
    }
    m_builtColumns = columnNames;
    m_builtDecls = source.decls;
    m_builtSetupVersion = m_setupVersion;
    for (const QString &lazy : std::as_const(m_lazyNames))
        if (Field *f = findField(lazy); f && f->index() >= queryCount)
            f->m_lazy = true;
    m_keyIndex = m_keyField.isEmpty() ? -1 : fieldIndex(m_keyField);

    // Stored fields are the query's columns without repeated names, in order.
    m_rowWidth = 0;
    // Stored fields come first, so the last one gives the width: four query columns, one lazy and
    // two computed fields make seven fields but a width of four.
    for (const auto &f : m_fields)
        if (!f->m_lazy && !f->m_computed)
            m_rowWidth = std::max(m_rowWidth, f->index() + 1);
    // Raised even when the fields stayed, since lazy flags, key index and row width were just set
    // and an insert plan rests on them.
    ++m_fieldsEpoch;
}

// Adds one row to a store from the statement's current row. It works on its arguments alone,
// because the loader calls it on its own thread as well. `merged` may be null as long as no column
// number reaches mainCount.
void Dataset::readDirectRow(SqliteStatement &s, RowStore &store, const QList<int> &fieldColumn,
                            const QList<FieldType> &fieldTypes, int rowWidth, int mainCount,
                            const Values *merged)
{
    store.beginRow();
    for (int f = 0; f < rowWidth; ++f) {
        const int c = fieldColumn[f];
        // No query column feeds this field; the cell is still added so that the later ones keep
        // their places.
        if (c < 0) {
            store.addNull();
            continue;
        }
        const FieldType type = fieldTypes[f];
        // With three main columns, column 4 is the merged row's value 1.
        if (c >= mainCount) {
            store.addCell(convertRead(merged->value(c - mainCount), type));
            continue;
        }
        // SQLite types each value and not the column, so the stored type of this very cell is
        // asked for and then fitted to the field's type.
        switch (s.type(c)) {
        case SqliteStatement::Integer: {
            const qint64 v = s.int64(c);
            if (type == FieldType::Boolean)
                store.addBool(v != 0);
            else if (type == FieldType::Float)
                store.addDouble(double(v));
            else
                store.addInt(v);
            break;
        }
        case SqliteStatement::Float: {
            const double d = s.real(c);
            if (type == FieldType::Boolean)
                store.addBool(d != 0);
            else
                store.addDouble(d);
            break;
        }
        case SqliteStatement::Text: {
            int n = 0;
            const char *d = s.bytes(c, &n);
            QDate date;
            int ms = 0;
            // Dates are kept as day numbers, with milliseconds for a date-time. A text that does
            // not parse falls through and is stored as the text it is.
            if ((type == FieldType::Date || type == FieldType::DateTime) &&
                parseStorageDateTime(d, n, &date, &ms)) {
                if (type == FieldType::Date)
                    store.addDate(date.toJulianDay());
                else
                    store.addDateTime(date.toJulianDay(), ms);
            } else if (type == FieldType::Boolean) {
                store.addCell(convertRead(QString::fromUtf8(d, n), type));
            } else {
                store.addUtf8(d, n);
            }
            break;
        }
        case SqliteStatement::Blob: {
            int n = 0;
            const char *d = s.bytes(c, &n);
            if (type == FieldType::String || type == FieldType::Memo)
                store.addUtf8(d, n);
            else
                store.addBytes(d, n);
            break;
        }
        default:
            store.addNull();
            break;
        }
    }
    store.endRow();
}

void Dataset::readRowsDirect(const QuerySource &source, const QList<int> &fieldColumn,
                             const QList<FieldType> &fieldTypes)
{
    SqliteStatement &s = *source.direct;
    // Without a merged query the key column is -1 and must not be read from the statement.
    const bool merging = source.keyColumn >= 0;
    while (s.step())
        readDirectRow(s, m_store, fieldColumn, fieldTypes, m_rowWidth, source.mainCount,
                      merging ? source.mergedFor(s.int64(source.keyColumn)) : nullptr);
}

void Dataset::readRowsQtSql(QuerySource &source, const QList<int> &fieldColumn,
                            const QList<FieldType> &fieldTypes)
{
    QSqlQuery &q = source.query;
    const bool merging = source.keyColumn >= 0;
    // One set of cells serves all rows; the loop below assigns each cell for each row, so nothing
    // is carried over from the row before.
    Values cells(m_rowWidth);
    while (q.next()) {
        const Values *merged =
            merging ? source.mergedFor(q.value(source.keyColumn).toLongLong()) : nullptr;
        for (int f = 0; f < m_rowWidth; ++f) {
            const int c = fieldColumn[f];
            if (c < 0)
                cells[f] = QVariant();
            else if (c >= source.mainCount)
                cells[f] = convertRead(merged->value(c - source.mainCount), fieldTypes[f]);
            else
                cells[f] = convertRead(q.value(c), fieldTypes[f]);
        }
        m_store.append(cells);
    }
    q.finish();
}

void Dataset::settleUntypedFields()
{
    // Expressions without a declared type take the type of their first value.
    for (int f = 0; f < m_rowWidth; ++f) {
        if (m_fields[f]->m_type != FieldType::Unknown)
            continue;
        // Looks down the column for the first value that is not null and stops there; later values
        // of another type do not change the result.
        for (int r = 0; r < m_store.size(); ++r) {
            const QVariant v = m_store.value(r, f);
            if (isNullValue(v))
                continue;
            m_fields[f]->m_type = typeFromMeta(v.typeId());
            break;
        }
        // A column with no value at all still needs a usable type, also when the query gave no
        // rows.
        if (m_fields[f]->m_type == FieldType::Unknown)
            m_fields[f]->m_type = FieldType::String;
    }
}

// Puts the cursor on the row with the given key, or on the first row when the key is null or no
// longer there. An empty store has row -1.
void Dataset::placeCursor(const QVariant &keepKey)
{
    m_row = m_store.empty() ? -1 : 0;
    if (!isNullValue(keepKey) && m_keyIndex >= 0) {
        for (int i = 0; i < m_store.size(); ++i)
            if (sameValue(m_store.value(i, m_keyIndex), keepKey)) {
                m_row = i;
                break;
            }
    }
    m_bof = true;
    m_eof = m_store.empty();
}

void Dataset::announceReset()
{
    if (controlsDisabled())
        m_pendingReset = true;
    else
        emit reset();
}

// Works out which query column fills each stored field. For id, name, id, city the result is 0, 1,
// 3: the second id finds its field already taken, which agrees with buildFields() keeping the
// first of equal names.
void Dataset::planColumns(const QuerySource &source, QList<int> &fieldColumn,
                          QList<FieldType> &fieldTypes) const
{
    const int queryCount = int(source.columnNames.size());
    fieldColumn = QList<int>(m_rowWidth, -1);
    for (int i = 0; i < queryCount; ++i) {
        const int idx = fieldIndex(source.columnNames.at(i));
        if (idx >= 0 && idx < m_rowWidth && fieldColumn[idx] < 0)
            fieldColumn[idx] = i;
    }
    fieldTypes = QList<FieldType>(m_rowWidth);
    for (int f = 0; f < m_rowWidth; ++f)
        fieldTypes[f] = m_fields[f]->type();
}

// Reads all rows anew and puts the cursor back on `keepKey` if it is still there. The order
// matters: table info before the field plan, the plan before the column map, and the types of
// untyped fields after the rows they are taken from.
void Dataset::fetch(const QVariant &keepKey)
{
    // A worker still running would otherwise append its rows to the ones read here.
    stopLoading();
    if (!m_connection || !m_connection->isOpen())
        throw DatasetError(QStringLiteral("%1: the database is not open").arg(objectName()));
    loadTableInfo();
    // Also when a post read the table info again since the fields were built.
    const bool tableChanged = m_tableInfoReads != m_builtTableInfoReads;

    QuerySource source;
    // Runs before the old rows are cleared, so when the query fails its error leaves them in
    // place.
    runQuery(source);
    planFields(source, tableChanged);

    QList<int> fieldColumn;
    QList<FieldType> fieldTypes;
    planColumns(source, fieldColumn, fieldTypes);

    if (!controlsDisabled())
        emit aboutToReset();
    m_store.clear();
    m_blobCache.clear();
    // Every row is read before the query ends: a ROLLBACK would abort a
    // statement that still has rows pending.
    if (source.direct) {
        readRowsDirect(source, fieldColumn, fieldTypes);
        source.directRun.reset();
    } else {
        readRowsQtSql(source, fieldColumn, fieldTypes);
    }
    settleUntypedFields();
    placeCursor(keepKey);
    announceReset();
}

// Opening an open dataset does nothing. The state changes to Browse after the fetch, so a failed
// query leaves the dataset inactive.
void Dataset::open()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (isOpen())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    // Comes after beforeOpen so that it has the last word on the master's parameter.
    bindMasterParam();
    fetch(QVariant());
    setState(DatasetState::Browse);
    if (afterOpen)
        afterOpen(*this);
    scrolled();
}

// Reads a query's rows on its own thread over a read-only connection of its own, in chunks
// that start at a screen's worth and grow, so the first rows show at once and the hand-overs
// stay few.
class Dataset::Loader : public QThread
{
public:
    // The dataset sets these before the thread starts and does not touch them afterwards; once it
    // runs, just `stop` is shared.
    QString path, sql;
    QVariantMap params;
    QList<int> fieldColumn;
    QList<FieldType> fieldTypes;
    int rowWidth = 0;
    // Sent along with each chunk, so the dataset can tell this load's rows from those of a later
    // one.
    quint64 generation = 0;
    Dataset *target = nullptr;
    std::atomic_bool stop{false};

protected:
    void run() override
    {
        QString error;
        // QtSql finds connections by name, so each loader takes its own address as part of it; two
        // loaders can be alive at once.
        const QString name = QStringLiteral("zrv-loader-%1").arg(quintptr(this));
        {
            // Lives in an inner block because removeDatabase() below needs the last QSqlDatabase
            // object for the name to be gone.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                // An exception must not leave the thread's run(), which would end the program; its
                // text is handed over with the closing message instead.
                try {
                    read(db);
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        // The closing message goes out after success and failure alike, and is what makes the
        // dataset leave its loading state. A stopped worker keeps quiet, as nobody waits for it.
        if (!stop)
            hand(nullptr, true, error.isEmpty() ? QString() : error);
    }

private:
    void read(const QSqlDatabase &db)
    {
        // Prepared on this thread's own connection; the statements in the dataset's cache belong
        // to the other one.
        const auto s = SqliteStatement::prepare(db, sql);
        if (!s)
            throw DatasetError(QStringLiteral("the file cannot be read directly"));
        for (int i = 1; i <= s->parameterCount(); ++i)
            s->bind(i, params.value(s->parameterName(i).mid(1).toLower()));
        // Chunks grow by four: 256, 1024, 4096, 16384 and then 65536 rows at a time.
        int limit = 256;
        auto rows = std::make_unique<RowStore>();
        while (!stop && s->step()) {
            // With this bound no column counts as merged, which is why null can be given for the
            // merged row.
            readDirectRow(*s, *rows, fieldColumn, fieldTypes, rowWidth,
                          std::numeric_limits<int>::max(), nullptr);
            if (rows->size() >= limit) {
                hand(std::move(rows), false, {});
                rows = std::make_unique<RowStore>();
                limit = std::min(limit * 4, 65536);
            }
        }
        s->reset();
        // Hands over the last, partly filled chunk.
        if (!stop && rows->size() > 0)
            hand(std::move(rows), false, {});
    }
    void hand(std::unique_ptr<RowStore> rows, bool last, const QString &error)
    {
        // The dataset waits for this thread before it goes, so it is there to take them;
        // rows whose hand-over never runs go with the event.
        QMetaObject::invokeMethod(
            target,
            [target = target, generation = generation,
             rows = std::shared_ptr<RowStore>(std::move(rows)), last,
             error] { target->takeLoadedRows(generation, rows.get(), last, error); },
            Qt::QueuedConnection);
    }
};

// A background read uses a connection of its own on the same file, so it is ruled out for merged
// queries, while depth() is above zero, and for databases that a path alone does not reach.
// openInBackground() then falls back to open().
bool Dataset::canLoadInBackground()
{
    if (!m_connection || !m_connection->isOpen() || !m_mergedSql.isEmpty() ||
        m_connection->depth() > 0 || !m_connection->directSqliteReads())
        return false;
    const QString path = m_connection->databaseName();
    // A second connection to ":memory:" would get an empty database of its own, and a "file:" name
    // is a URI rather than a plain path.
    if (path.isEmpty() || path.startsWith(QLatin1Char(':')) || path.startsWith(u"file:"))
        return false;
    // Without the log a reader's lock would hold up this connection's writes.
    return m_connection->scalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower() ==
           QLatin1String("wal");
}

// Opens with no rows and lets a worker bring them. Fields, state and the afterOpen handler are in
// place before the first chunk, so handlers run here must expect an empty dataset.
void Dataset::openInBackground()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (isOpen())
        return;
    if (!canLoadInBackground()) {
        open();
        return;
    }
    if (beforeOpen)
        beforeOpen(*this);
    bindMasterParam();
    loadTableInfo();
    const bool tableChanged = m_tableInfoReads != m_builtTableInfoReads;
    QList<int> fieldColumn;
    QList<FieldType> fieldTypes;
    {
        // The fields come from the statement's columns; its rows are the worker's.
        QuerySource source;
        // Needed for the column names and declared types. The statement is not stepped here, and
        // its run ends with this block.
        runQuery(source);
        planFields(source, tableChanged);
        planColumns(source, fieldColumn, fieldTypes);
        if (!source.direct)
            throw DatasetError(QStringLiteral("%1: no direct read").arg(objectName()));
    }
    if (!controlsDisabled())
        emit aboutToReset();
    m_store.clear();
    m_blobCache.clear();
    // Leaves the cursor at -1 with the store empty; takeLoadedRows() moves it to row 0 when the
    // first chunk arrives.
    placeCursor(QVariant());
    announceReset();
    setState(DatasetState::Browse);
    // Follows the cleared store and the reset notice, so chunks are appended to what views already
    // know as empty.
    startLoading(fieldColumn, fieldTypes);
    if (afterOpen)
        afterOpen(*this);
    scrolled();
}

// Gives the worker copies of all it needs, so it does not read the dataset's members while they
// change here.
void Dataset::startLoading(const QList<int> &fieldColumn, const QList<FieldType> &fieldTypes)
{
    auto *loader = new Loader;
    loader->path = m_connection->databaseName();
    loader->sql = m_sql;
    loader->params = m_params;
    loader->fieldColumn = fieldColumn;
    loader->fieldTypes = fieldTypes;
    loader->rowWidth = m_rowWidth;
    // The new number makes whatever an earlier worker still hands over count as outdated.
    loader->generation = ++m_loadGeneration;
    loader->target = this;
    // The thread object removes itself when done, which clears its QPointer in m_loaders; the next
    // line drops such entries.
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    std::erase_if(m_loaders, [](const QPointer<QThread> &l) { return l.isNull(); });
    m_loaders.emplace_back(loader);
    m_loadTouched.clear();
    m_loading = true;
    loader->start(QThread::LowPriority);
}

// Asks the worker to stop but does not wait for it; a row being read is still finished. Does
// nothing when no load is under way.
void Dataset::stopLoading()
{
    if (!m_loading)
        return;
    m_loading = false;
    ++m_loadGeneration; // what a stopped worker still hands over is dropped
    m_loadTouched.clear();
    for (const QPointer<QThread> &l : m_loaders)
        if (auto *loader = static_cast<Loader *>(l.data()))
            loader->stop = true;
}

// Remembers a row that was settled here while the worker reads, as its copy may be older. True
// means the row is already in the store and the copy is to be dropped; false means it is to be
// read again when the copy comes. Without a load running nothing needs remembering.
void Dataset::noteTouchedWhileLoading(const QVariant &key, bool present)
{
    if (m_loading && !isNullValue(key))
        m_loadTouched.insert(cacheKey(key), present);
}

// Receives a chunk on the dataset's own thread. `rows` is null in the closing message, which sets
// `last` and may carry an error text.
void Dataset::takeLoadedRows(quint64 generation, RowStore *rows, bool last, const QString &error)
{
    // Chunks queued before a stop, a close or a new load still arrive and are dropped here by
    // their number.
    if (generation != m_loadGeneration || !m_loading)
        return;
    if (rows && rows->size() > 0) {
        if (!m_loadTouched.isEmpty() && m_keyIndex >= 0 && m_keyIndex < m_rowWidth) {
            // Rows settled here while loading: this dataset's version wins over the copy.
            RowStore kept;
            for (int r = 0; r < rows->size(); ++r) {
                const QVariant key = rows->value(r, m_keyIndex);
                const auto touched = m_loadTouched.constFind(cacheKey(key));
                if (touched == m_loadTouched.cend()) {
                    kept.append(rows->values(r, m_rowWidth));
                } else if (!*touched) {
                    // Starts from the worker's values, so fields that the read does not deliver
                    // keep them. A row that is gone from the file meanwhile is left out.
                    Values again = rows->values(r, m_rowWidth);
                    if (readRow(key, again))
                        kept.append(again);
                }
            }
            *rows = std::move(kept);
        }
        const int first = m_store.size();
        const int lastRow = first + rows->size() - 1;
        // Asked again because every row of the chunk may have been left out above.
        if (rows->size() > 0) {
            const bool quiet = controlsDisabled();
            if (quiet)
                m_pendingReset = true;
            else
                emit aboutToAppendRows(first, lastRow);
            m_store.appendRows(std::move(*rows));
            // Untyped fields settle on the first chunk; one that holds just nulls there becomes
            // String and keeps that type for the later chunks.
            if (first == 0)
                settleUntypedFields();
            if (!quiet)
                emit rowsAppended(first, lastRow);
            // The first rows give the cursor a place. In an insert it stays where it is, so
            // cancel() still returns to the row it started from.
            if (m_row < 0 && m_state == DatasetState::Browse) {
                m_row = 0;
                m_eof = false;
                scrolled();
            }
        }
    }
    if (last) {
        m_loading = false;
        m_loadTouched.clear();
        emit loadingFinished(error);
    }
}

// Drops rows, cached values and an edit that was not posted. A running load is stopped first, even
// if the dataset does not count as open.
void Dataset::close()
{
    stopLoading();
    if (!isOpen())
        return;
    if (!controlsDisabled())
        emit aboutToReset();
    m_store.clear();
    m_blobCache.clear();
    m_buffer.clear();
    m_modified.clear();
    m_row = -1;
    m_bof = m_eof = true;
    setState(DatasetState::Inactive);
    if (controlsDisabled())
        m_pendingReset = true;
    else
        emit reset();
    // With the master closed the details see a null parameter and read again, so they do not go on
    // showing rows of a master that is gone.
    syncDetails();
}

// Reads the query again after posting a pending edit, and keeps the cursor on the same key. While
// a background load runs it starts that over instead, and the cursor begins at the top.
void Dataset::refresh()
{
    Q_ASSERT(QThread::currentThread() == thread());
    checkOpen();
    checkBrowseMode();
    if (m_loading) {
        // Read again from the start, in the background as the first read.
        stopLoading();
        // Without this openInBackground() would return at once, as the dataset still counts as
        // open.
        setState(DatasetState::Inactive);
        openInBackground();
        return;
    }
    fetch(m_row >= 0 ? keyOf(m_row) : QVariant());
    if (afterScroll)
        afterScroll(*this);
    if (!controlsDisabled())
        emit currentChanged(m_row);
    // Details read again even when they stay on the same master row.
    syncDetails(true);
}

// Reads one row by key into `into` and returns false when the file has none. Just the fields
// delivered by the query are replaced, so `into` should come with values for the others. The
// caller's refresh query takes the key as :KEY; without one, the table itself is read.
bool Dataset::readRow(const QVariant &key, Values &into)
{
    QString sql = m_refreshSql;
    if (sql.isEmpty()) {
        if (m_table.isEmpty())
            throw DatasetError(QStringLiteral("%1: no table to read a row from").arg(objectName()));
        sql = QStringLiteral("SELECT * FROM %1 WHERE %2 = :KEY")
                  .arg(quoteName(m_table), quoteName(m_keyField));
    }
    Values lazy;
    bool haveLazy = false;
    // Sorts one column into its place: unknown and computed names are skipped, lazy values collect
    // in a row of their own, and the rest goes to `into`.
    const auto take = [&](const QString &column, const QVariant &raw) {
        const int idx = fieldIndex(column);
        if (idx < 0)
            return;
        Field *f = m_fields[idx].get();
        if (f->m_computed)
            return;
        const QVariant v = convertRead(raw, f->type());
        if (f->m_lazy) {
            // The row of lazy values is made when the first of them turns up, so a query without
            // any costs nothing.
            if (!haveLazy) {
                lazy = Values(fieldCount());
                haveLazy = true;
            }
            lazy[idx] = v;
        } else if (idx < into.size()) {
            into[idx] = v;
        }
    };
    // Keep only a complete set of lazy values, else read them on demand.
    const auto keepLazy = [&](const QStringList &columns) {
        if (!haveLazy)
            return;
        for (const QString &name : std::as_const(m_lazyNames))
            if (!columns.contains(name, Qt::CaseInsensitive))
                return;
        // Stored under the row's key, so lazyValue() finds the values and needs no query for this
        // row.
        m_blobCache.insert(cacheKey(key), lazy);
    };
    if (SqliteStatement *s = directStatement(sql)) {
        StatementRun run(*s);
        // A zero index means that the query does not use :KEY; it is then run without it.
        if (const int k = s->parameterIndex(":KEY"))
            s->bind(k, key);
        if (!s->step())
            return false;
        QStringList columns;
        for (int i = 0; i < s->columnCount(); ++i) {
            columns << s->columnName(i);
            take(columns.last(), s->value(i));
        }
        keepLazy(columns);
        return true;
    }
    QSqlQuery q = m_connection->prepare(sql);
    q.bindValue(QStringLiteral(":KEY"), key);
    m_connection->execPrepared(q);
    if (!q.next()) {
        q.finish();
        return false;
    }
    const QSqlRecord rec = q.record();
    QStringList columns;
    for (int i = 0; i < rec.count(); ++i) {
        columns << rec.fieldName(i);
        take(columns.last(), q.value(i));
    }
    q.finish();
    keepLazy(columns);
    return true;
}

bool Dataset::refreshRecord()
{
    checkOpen();
    if (m_row < 0)
        return false;
    return refreshRecord(keyOf(m_row));
}

// Reads one row again and returns whether it is there. If the file no longer has it, it leaves the
// store and the cursor stays within the rows that remain. A key that is not in the store gives
// false.
bool Dataset::refreshRecord(const QVariant &key)
{
    checkOpen();
    checkBrowseMode();
    if (m_keyIndex < 0)
        throw DatasetError(QStringLiteral("%1: no key field").arg(objectName()));
    int row = -1;
    // The current row is the usual one to be asked for, so it is tried before searching from the
    // top.
    if (m_row >= 0 && sameValue(m_store.value(m_row, m_keyIndex), key))
        row = m_row;
    for (int i = 0; row < 0 && i < m_store.size(); ++i)
        if (sameValue(m_store.value(i, m_keyIndex), key))
            row = i;
    if (row < 0) {
        // Not read yet: read when the worker's copy comes, which may be older.
        noteTouchedWhileLoading(key, false);
        return false;
    }
    // Goes before the read, because readRow() may put fresh lazy values under the same key.
    m_blobCache.remove(cacheKey(key));
    Values r = m_store.values(row, m_rowWidth);
    if (!readRow(key, r)) {
        rowNotice(&Dataset::aboutToRemoveRow, row);
        m_store.erase(row);
        // After removing the last row the cursor moves up by one, and to -1 when none is left.
        if (m_row >= m_store.size())
            m_row = m_store.size() - 1;
        rowNotice(&Dataset::rowRemoved, row);
        scrolled();
        return false;
    }
    m_store.replace(row, r);
    rowNotice(&Dataset::rowChanged, row);
    if (row == m_row)
        syncDetails();
    return true;
}

QVariant Dataset::keyOf(int row) const
{
    if (m_keyIndex < 0 || row < 0 || row >= m_store.size())
        return {};
    return m_store.value(row, m_keyIndex);
}

// The common end of a cursor move: first the handler, then the signal for views, and last the
// details, which may run queries of their own.
void Dataset::scrolled()
{
    if (afterScroll)
        afterScroll(*this);
    if (!controlsDisabled())
        emit currentChanged(m_row);
    syncDetails();
}

void Dataset::syncDetails(bool force)
{
    // Skipped while controls are disabled, which spares the details a query for each row passed
    // over; enableControls() makes up for it once.
    if (controlsDisabled())
        return;
    // A copy, since handlers that run in a detail may add or remove details while the loop goes
    // on.
    const auto details = m_details;
    for (const QPointer<Dataset> &d : details)
        if (d)
            d->followMaster(force);
}

void Dataset::bindMasterParam()
{
    if (!m_master || m_masterParam.isEmpty())
        return;
    QVariant v;
    // A master that is inserting its first row has no row number yet but does have a buffer to
    // take the value from. A closed or empty master gives null.
    if (m_master->isOpen() && (m_master->row() >= 0 || m_master->isEditing()))
        v = m_master->value(m_masterField);
    setParam(m_masterParam, v);
}

// Brings the parameter in line with the master's current row and reads again if it changed, or in
// any case when forced. Does nothing while this dataset is closed; open() then binds the value
// itself.
void Dataset::followMaster(bool force)
{
    if (!m_master || m_masterParam.isEmpty() || !isOpen())
        return;
    // Stays null while the master inserts, since the new row has no stored details yet. In an edit
    // the buffer's value counts.
    QVariant v;
    if (m_master->isOpen() && m_master->row() >= 0 && !m_master->isEditing())
        v = m_master->value(m_masterField);
    else if (m_master->state() == DatasetState::Edit)
        v = m_master->value(m_masterField);
    if (!force && sameValue(v, param(m_masterParam)) && !isEditing())
        return;
    // Posts a pending detail edit before the parameter changes, so it is still written for the
    // master row it was made under.
    checkBrowseMode();
    setParam(m_masterParam, v);
    fetch(QVariant());
    scrolled();
}

void Dataset::first()
{
    checkOpen();
    checkBrowseMode();
    m_row = m_store.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_store.empty();
    scrolled();
}

void Dataset::last()
{
    checkOpen();
    checkBrowseMode();
    // In an empty store this gives -1, the number for no row.
    m_row = m_store.size() - 1;
    m_eof = true;
    m_bof = m_store.empty();
    scrolled();
}

// At the last row the cursor stays and just the end flag is set. With three rows, calls from row 0
// move to 1 and 2, and the third sets m_eof, which ends a loop that tests for it; no scroll notice
// is sent then.
void Dataset::next()
{
    checkOpen();
    checkBrowseMode();
    if (m_row + 1 < m_store.size()) {
        ++m_row;
        m_bof = false;
        m_eof = false;
        scrolled();
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    checkOpen();
    checkBrowseMode();
    if (m_row > 0) {
        --m_row;
        m_bof = false;
        m_eof = false;
        scrolled();
    } else {
        // The mirror of next(): the first row stays current, and the flag tells that there was
        // nothing before it.
        m_bof = true;
    }
}

void Dataset::setRow(int row)
{
    checkOpen();
    checkBrowseMode();
    // A row out of range or already current is ignored, but a pending edit has been posted by
    // then.
    if (row < 0 || row >= m_store.size() || row == m_row)
        return;
    m_row = row;
    m_bof = m_eof = false;
    scrolled();
}

// Moves to the first row whose value equals the given one and returns false with the cursor
// unmoved if there is none. An unknown field name throws.
bool Dataset::locate(const QString &fieldName, const QVariant &value)
{
    checkOpen();
    checkBrowseMode();
    const int idx = field(fieldName)->index();
    for (int i = 0; i < m_store.size(); ++i) {
        // Goes through valueAt() so that computed and lazy fields can be searched too; for those,
        // each row may cost a calculation or a query.
        if (sameValue(valueAt(i, idx), value)) {
            m_row = i;
            m_bof = m_eof = false;
            scrolled();
            return true;
        }
    }
    return false;
}

// Starts a new row in the buffer alone; the store and the cursor change when it is posted. An edit
// already under way is posted first.
void Dataset::append()
{
    Q_ASSERT(QThread::currentThread() == thread());
    checkOpen();
    checkBrowseMode();
    // The buffer keeps its storage from the last post.
    m_buffer.clear();
    m_buffer.resize(fieldCount());
    m_modified.fill(false, fieldCount());
    // Remembers where the cursor stood, which is where cancel() puts it back.
    m_editRow = m_row;
    setState(DatasetState::Insert);
    if (afterInsert)
        afterInsert(*this);
}

void Dataset::edit()
{
    checkOpen();
    if (isEditing())
        return;
    if (m_row < 0)
        throw DatasetError(QStringLiteral("%1: no record to edit").arg(objectName()));
    // The buffer has a cell for each field, lazy and computed ones included, so that setValue()
    // can hold values for them. Until they are set, value() sees by m_modified that their cells do
    // not count.
    m_buffer = m_store.values(m_row, fieldCount());
    m_modified = QList<bool>(fieldCount(), false);
    m_editRow = m_row;
    setState(DatasetState::Edit);
}

void Dataset::cancel()
{
    if (!isEditing())
        return;
    const bool inserting = m_state == DatasetState::Insert;
    m_buffer.clear();
    m_modified.clear();
    m_row = m_editRow;
    setState(DatasetState::Browse);
    // Views have shown the buffer's values for this row and have to return to the stored ones.
    if (!inserting && m_row >= 0)
        rowNotice(&Dataset::rowChanged, m_row);
    if (inserting)
        scrolled();
}

// Builds the statement once for each set of columns and keeps it until the table or the fields
// change. Values are bound by position, so the caller has to pass them in the order of `columns`.
QString Dataset::writeSql(WriteKind kind, const QList<int> &columns, const QList<int> &returning)
{
    QList<int> cacheKey;
    cacheKey.reserve(columns.size() + returning.size() + 2);
    // The -1 cannot be a field index and so keeps the two lists apart: columns 1, 2 give 1, 2, -1,
    // while column 1 returning 2 gives 1, -1, 2.
    cacheKey << int(kind) << columns << -1 << returning;
    if (const auto it = m_writeSql.constFind(cacheKey); it != m_writeSql.cend())
        return *it;
    QString sql;
    if (kind == WriteKind::Insert) {
        if (columns.isEmpty()) {
            // An insert without columns cannot be written with an empty list in SQLite, so it asks
            // for the defaults by name.
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(m_table));
        } else {
            QStringList quoted, marks;
            for (const int c : columns) {
                quoted << quoteName(m_fields[c]->name());
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteName(m_table), quoted.join(QLatin1String(", ")),
                           marks.join(QLatin1String(", ")));
        }
        if (!returning.isEmpty()) {
            QStringList quoted;
            for (const int c : returning)
                quoted << quoteName(m_fields[c]->name());
            sql += QStringLiteral(" RETURNING ") + quoted.join(QLatin1String(", "));
        }
    } else {
        QStringList sets;
        for (const int c : columns)
            sets << quoteName(m_fields[c]->name()) + QStringLiteral(" = ?");
        // The key is the last placeholder, so post() adds it after the values.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                  .arg(quoteName(m_table), sets.join(QLatin1String(", ")), quoteName(m_keyField));
    }
    m_writeSql.insert(cacheKey, sql);
    return sql;
}

// Reads the given columns of one row by key, with the single placeholder for the key; kept per
// column list like writeSql().
QString Dataset::readBackSql(const QList<int> &columns)
{
    if (const auto it = m_readBackSql.constFind(columns); it != m_readBackSql.cend())
        return *it;
    QStringList quoted;
    for (const int c : columns)
        quoted << quoteName(m_fields[c]->name());
    const QString sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(quoted.join(QLatin1String(", ")), quoteName(m_table), quoteName(m_keyField));
    m_readBackSql.insert(columns, sql);
    return sql;
}

// Runs an insert or update with positional values; an insert returns the new
// row id.
QVariant Dataset::execWrite(const QString &sql, const QVariantList &values, bool inserting)
{
    if (SqliteStatement *s = directStatement(sql)) {
        StatementRun run(*s);
        // Direct statements count their parameters from 1, QtSql's positional ones further down
        // from 0.
        for (int i = 0; i < values.size(); ++i)
            s->bind(i + 1, values.at(i));
        // The write takes effect by stepping; going on to the end finishes the statement, and rows
        // it might return are not wanted here.
        while (s->step()) {
        }
        return inserting ? QVariant(s->lastInsertRowId()) : QVariant();
    }
    QSqlQuery q = m_connection->prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    m_connection->execPrepared(q);
    const QVariant id = inserting ? q.lastInsertId() : QVariant();
    q.finish();
    return id;
}

// The plan for inserting `columns`, built at the first post of that set of
// columns and reused while nothing it rests on changed. Null when a field of
// the table has no column in the table info.
const Dataset::InsertPlan *Dataset::insertPlan(const QList<int> &columns)
{
    const quint64 openCount = m_connection->openCount();
    if (InsertPlan *p = m_insertPlan.get();
        p && p->statementGeneration == m_connection->statementGeneration() &&
        p->openCount == openCount && p->tableInfoReads == m_tableInfoReads &&
        p->fieldsEpoch == m_fieldsEpoch && p->setupVersion == m_setupVersion &&
        p->keyIndex == m_keyIndex && p->columns == columns)
        return p;
    // The old plan no longer fits. If building the new one fails, none is kept and the next post
    // tries again.
    m_insertPlan.reset();
    auto plan = std::make_unique<InsertPlan>();
    const int count = fieldCount();
    plan->written.assign(count, 0);
    plan->filledByFile.assign(count, 0);
    for (const int i : columns) {
        // Without the column's affinity nothing can be said about how the value is stored, so
        // there is no plan.
        if (!m_fieldColumns[i])
            return nullptr;
        plan->written[i] = 1;
    }
    for (const auto &f : m_fields) {
        const int i = f->index();
        if (!f->m_tableColumn || f->m_computed)
            continue;
        const TableColumn *col = m_fieldColumns[i];
        if (!col)
            return nullptr;
        plan->tableFields << i;
        // Unwritten columns hold their default, or null; a row id the file picks.
        if (!plan->written[i] && (col->hasDefault || col->primaryKey || i == m_keyIndex)) {
            plan->filledByFile[i] = 1;
            // The key is left out, as the insert itself reports it; the others have to be read
            // after the write.
            if (i != m_keyIndex)
                plan->readBack << i;
        }
    }
    for (const auto &f : m_fields) {
        // What remains are stored fields from outside the table, such as joined columns, whose
        // values an insert cannot produce.
        if (f->m_tableColumn || f->m_computed || f->m_lazy)
            continue;
        const auto v = m_insertedRowValues.constFind(f->name().toLower());
        // Just marks the gap: with a refresh query the row must then be read through it, while
        // without one null will do.
        if (v == m_insertedRowValues.cend())
            plan->refreshCovered = false;
        plan->insertedRowValues.append(
            {f->index(),
             convertRead(v == m_insertedRowValues.cend() ? QVariant() : *v, f->type())});
    }
    // Lazy values may be cached for a new row only as a complete set, the same rule that readRow()
    // follows.
    for (const QString &name : std::as_const(m_lazyNames))
        plan->allLazyInTable = plan->allLazyInTable && m_tableColumns.contains(name.toLower());
    // Preparing the second statement may trim the connection's cache and
    // drop the first: then both are asked for again, and found.
    const QString insertSql = writeSql(WriteKind::Insert, columns, {});
    const QString readSql = plan->readBack.isEmpty() ? QString() : readBackSql(plan->readBack);
    for (int attempt = 0;; ++attempt) {
        const quint64 before = m_connection->statementGeneration();
        plan->insert = directStatement(insertSql);
        if (!plan->insert)
            return nullptr;
        if (!readSql.isEmpty()) {
            plan->readBackStatement = directStatement(readSql);
            if (!plan->readBackStatement)
                return nullptr;
        }
        plan->statementGeneration = m_connection->statementGeneration();
        // An unchanged generation shows that neither lookup dropped a statement, so both pointers
        // hold. After a second failure the caller does without a plan.
        if (plan->statementGeneration == before)
            break;
        if (attempt > 0)
            return nullptr;
    }
    // The stamps that the test at the top compares; the plan serves as long as none of them has
    // moved.
    plan->columns = columns;
    plan->openCount = openCount;
    plan->tableInfoReads = m_tableInfoReads;
    plan->fieldsEpoch = m_fieldsEpoch;
    plan->setupVersion = m_setupVersion;
    plan->keyIndex = m_keyIndex;
    m_insertPlan = std::move(plan);
    return m_insertPlan.get();
}

// Whether the connection and the key let an insert know its row without
// reading it back (see insertKnowingValues()).
bool Dataset::canInsertKnowingValues() const
{
    // The key has to be a column of the table, since the new row is found and completed by it.
    if (!m_connection->directSqliteReads() || m_keyIndex < 0 ||
        !m_fields[m_keyIndex]->m_tableColumn || !SqliteStatement::supportsReturning())
        return false;
    const bool keyGiven = !isNullValue(m_buffer.value(m_keyIndex));
    // If no key was entered, the file must be the one to assign it as a row id; otherwise there
    // would be nothing to identify the new row by.
    return keyGiven || m_autoIncrementKey;
}

// Whether the table info still describes the table: after a schema change
// or another open it is read again; false when that changed what an insert
// relies on (the columns, the key). Asked before every insert.
bool Dataset::tableInfoHolds()
{
    // The table info is what the fields were built from; after a schema
    // change (a new trigger, say) it is read again before it is trusted.
    const qint64 schema = schemaVersion();
    if (schema >= 0 && schema == m_tableInfoSchema && m_connection->openCount() == m_tableInfoOpen)
        return true;
    const QHash<QString, TableColumn> columnsBefore = m_tableColumns;
    const bool autoIncrementBefore = m_autoIncrementKey;
    loadTableInfo();
    // Reading the table info emptied the hash the field pointers lead into, so they are set again
    // before anyone uses them.
    indexTableColumns();
    const bool same =
        m_tableColumns.size() == columnsBefore.size() && m_autoIncrementKey == autoIncrementBefore;
    // A version of -1 after reading means that the info could not be confirmed, which rules out
    // the short way just as a changed table does.
    return same && m_tableInfoSchema >= 0;
}

// Inserts the row and completes `row` (which comes in with every value null)
// from what was written, reading back only what the file fills in itself:
// the new key, column defaults and values whose stored form depends on the
// column. False, with nothing written, when the table or the connection does
// not allow it (a refresh query, triggers, generated columns, another
// driver). Called only when canInsertKnowingValues() and tableInfoHolds()
// said yes.
bool Dataset::insertKnowingValues(const QList<int> &columns, const QVariantList &values,
                                  Values &row, QVariant &key)
{
    const bool keyGiven = !isNullValue(m_buffer.value(m_keyIndex));
    // The loops below index m_fieldColumns by field, so it has to cover the present list.
    if (m_fieldColumns.size() != m_fields.size())
        return false;
    if (m_tableFillsItself)
        return false;
    // A new row is known without reading it back through a refresh query
    // only when every stored field outside the table has its value for new
    // rows.
    const InsertPlan *plan = insertPlan(columns);
    if (!plan || (!m_refreshSql.isEmpty() && !plan->refreshCovered))
        return false;

    // The row as a read of it would give it: each table field takes its
    // stored value when that is known from what is written, else what the
    // file filled in, read back after the insert. Lazy values are kept when
    // the table holds all of them, as a read of the row would keep them.
    const int count = fieldCount();
    Values lazy;
    // Puts a value where a read would leave it: lazy ones in the row for the cache, the others in
    // the stored row.
    const auto place = [&](int i, QVariant &&v) {
        if (m_fields[i]->m_lazy) {
            if (lazy.isEmpty())
                lazy = Values(count);
            lazy[i] = std::move(v);
        } else if (i < row.size()) {
            row[i] = std::move(v);
        }
    };
    if (int(m_unknown.size()) < count)
        m_unknown.resize(count);
    // m_unknown is reused between posts and just grows, so the entries in use are set afresh from
    // the plan each time.
    for (const int i : plan->tableFields)
        m_unknown[i] = plan->filledByFile[i];
    bool valueDependent = false;
    for (int n = 0; n < columns.size(); ++n) {
        const int i = columns.at(n);
        const QVariant &written = values.at(n);
        QVariant converted;
        const Stored stored = storedForm(written, m_fieldColumns[i]->affinity, converted);
        // An example is the text "12" for an INTEGER column: the file stores the number 12, so the
        // value is read back instead of guessed.
        if (stored == Stored::Unknown) {
            m_unknown[i] = 1;
            valueDependent = true;
            continue;
        }
        const FieldType type = m_fields[i]->type();
        // A local date-time reads back as the same date and time; taking it
        // as it is spares working out the zone again for every row.
        const QVariant &given = m_buffer.at(i);
        if (type == FieldType::DateTime && given.typeId() == QMetaType::QDateTime) {
            const QDateTime &dt = *static_cast<const QDateTime *>(given.constData());
            if (dt.isValid() && dt.timeSpec() == Qt::LocalTime && dt.date().year() >= 1000 &&
                dt.date().year() <= 9999) {
                place(i, QVariant(given));
                continue;
            }
        }
        // A clock default comes this way too, as the buffer has no date-time for it: its text is
        // converted just as a read would convert it.
        place(i, stored == Stored::Null    ? QVariant()
                 : stored == Stored::Bound ? convertRead(written, type)
                                           : convertRead(converted, type));
    }
    // Unwritten columns without a default are null: the row comes in with
    // every value null, so only lazy values need placing.
    for (const int i : plan->tableFields)
        if (!plan->written[i] && !plan->filledByFile[i] && m_fields[i]->m_lazy)
            place(i, QVariant());

    // The new key comes from the library; what else the file filled in is
    // read by key afterwards, which costs the library less than RETURNING.
    {
        SqliteStatement *s = plan->insert;
        StatementRun run(*s);
        for (int n = 0; n < values.size(); ++n)
            s->bind(n + 1, values.at(n));
        while (s->step()) {
        }
        // Taken right after the insert, before another statement on the connection can change the
        // last row id.
        key = keyGiven ? m_buffer.value(m_keyIndex) : QVariant(s->lastInsertRowId());
    }
    QList<int> dependentReadBack;
    const QList<int> *readBack = &plan->readBack;
    SqliteStatement *r = plan->readBackStatement;
    // Values that the file may have converted change the set to be read, so the plan's ready
    // statement does not fit and one for this set is asked for.
    if (valueDependent) {
        // A given key is included if its stored form is in doubt; a generated one is already known
        // from the insert.
        for (const int i : plan->tableFields)
            if (m_unknown[i] && (i != m_keyIndex || keyGiven))
                dependentReadBack << i;
        readBack = &dependentReadBack;
        r = dependentReadBack.isEmpty() ? nullptr : directStatement(readBackSql(dependentReadBack));
    }
    if (!readBack->isEmpty()) {
        std::optional<StatementRun> run;
        bool found = false;
        if (r) {
            run.emplace(*r);
            r->bind(1, key);
            found = r->step();
        }
        // The values come in the order of the list that the SELECT was built from. If the row is
        // not found they are placed as null.
        for (int n = 0; n < readBack->size(); ++n) {
            const int i = readBack->at(n);
            place(i, found ? convertRead(r->value(n), m_fields[i]->type()) : QVariant());
        }
    }
    // The key goes into the row in the form of its field's type, and the caller gets it in that
    // form as well.
    if (!keyGiven) {
        const bool noKey = isNullValue(key);
        QVariant read = convertRead(key, m_fields[m_keyIndex]->type());
        if (!noKey)
            key = read;
        place(m_keyIndex, std::move(read));
    }
    for (const auto &[i, v] : plan->insertedRowValues)
        if (i < row.size())
            row[i] = v;
    // The same key may have belonged to a row that is gone, and its cached values must not show
    // for the new one.
    m_blobCache.remove(cacheKey(key));
    if (!lazy.isEmpty() && plan->allLazyInTable)
        m_blobCache.insert(cacheKey(key), lazy);
    return true;
}

// Writes the buffer to the table and then brings the stored row up to date. An exception from a
// handler, the required check or the write leaves the dataset in edit or insert state with the
// buffer as it was, so the user can correct it and post again. Without an edit under way it does
// nothing.
void Dataset::post()
{
    Q_ASSERT(QThread::currentThread() == thread());
    checkOpen();
    if (!isEditing())
        return;
    if (m_table.isEmpty())
        throw DatasetError(QStringLiteral("%1: dataset cannot be modified").arg(objectName()));
    // Runs before the required check, so the handler can still fill in fields.
    if (beforePost)
        beforePost(*this);
    for (const auto &f : m_fields) {
        if (f->m_required && isNullValue(value(f->index())))
            throw DatasetError(QStringLiteral("Field '%1' must have a value").arg(f->name()));
    }
    const bool inserting = m_state == DatasetState::Insert;
    // An insert whose row is known without reading it back needs table info
    // that still holds; with it, a value stored as null goes unwritten where
    // the column has no default, which leaves the same row.
    const bool knowing = inserting && canInsertKnowingValues() && tableInfoHolds();
    const bool infoIndexed = knowing && m_fieldColumns.size() == m_fields.size();
    // Kept between posts for their storage; no handler runs while they are used.
    QList<int> &columns = m_postColumns;
    QVariantList &values = m_postValues;
    columns.clear();
    values.clear();
    const QVariant noValue;
    for (const auto &f : m_fields) {
        const int i = f->index();
        if (!f->m_tableColumn || f->m_computed)
            continue;
        const QVariant &v = i < m_buffer.size() ? m_buffer.at(i) : noValue;
        // An insert writes what has a value, and an edit writes what was set; a field set to null
        // in an edit is therefore written as null.
        if (inserting ? isNullValue(v) : !m_modified.value(i)) {
            // A clock default left to the file is written as the file would
            // take it, so that the new row is known without reading it back.
            if (inserting && infoIndexed && !f->m_lazy && i != m_keyIndex)
                if (const TableColumn *col = m_fieldColumns[i]; col && col->clockDefault) {
                    columns << i;
                    values << clockDefaultText(col->clockDefault);
                }
            continue;
        }
        if (f->m_lazy && !m_modified.value(i))
            continue;
        QVariant written = convertWrite(v, f->type());
        if (infoIndexed && i != m_keyIndex && SqliteStatement::bindsAsNull(written)) {
            const TableColumn *col = m_fieldColumns[i];
            if (col && !col->hasDefault && !col->primaryKey)
                continue;
        }
        columns << i;
        values << std::move(written);
    }
    // An insert whose row is known sets every value of it; otherwise the
    // row starts from the buffer and is read again.
    Values r(m_rowWidth);
    QVariant key;
    bool readBack = true;
    if (inserting) {
        // The knowing insert returns false before it writes anything, so the plain insert below
        // cannot add the row twice.
        if (knowing && insertKnowingValues(columns, values, r, key)) {
            readBack = false;
        } else {
            r = m_buffer.mid(0, m_rowWidth);
            const QVariant id = execWrite(writeSql(WriteKind::Insert, columns, {}), values, true);
            // A key that was entered wins; the id reported by the database counts only when there
            // is none.
            key = m_keyIndex >= 0 && !isNullValue(m_buffer.value(m_keyIndex))
                      ? m_buffer.value(m_keyIndex)
                      : id;
        }
    } else {
        r = m_buffer.mid(0, m_rowWidth);
        // keyOf() reads the store and not the buffer, so the UPDATE looks for the row under the
        // key it was read with.
        key = keyOf(m_editRow);
        // When no table column was set there is nothing to write, but the row is still read again
        // below.
        if (!columns.isEmpty()) {
            if (m_keyIndex < 0)
                throw DatasetError(QStringLiteral("%1: no key field").arg(objectName()));
            values << key;
            execWrite(writeSql(WriteKind::Update, columns, {}), values, false);
        }
    }
    values.clear(); // holds no picture longer than the post

    if (readBack) {
        // A key assigned by the file is not in the buffer, and a refresh query need not return it,
        // so it is set here.
        if (m_keyIndex >= 0 && m_keyIndex < m_rowWidth)
            r[m_keyIndex] = key;
        m_blobCache.remove(cacheKey(key));
        if (!isNullValue(key))
            readRow(key, r);
    }
    m_buffer.clear();
    m_modified.clear();
    if (inserting) {
        const int row = m_store.size();
        // If a load is running, its snapshot may already include this row; the note keeps
        // takeLoadedRows() from adding it a second time.
        if (m_keyIndex >= 0 && m_keyIndex < m_rowWidth)
            noteTouchedWhileLoading(r.value(m_keyIndex), true);
        // Views need the notice before and after the row is added, and the store must change just
        // between the two.
        rowNotice(&Dataset::aboutToInsertRow, row);
        m_store.append(r);
        m_row = row;
        m_bof = m_eof = false;
        rowNotice(&Dataset::rowInserted, row);
    } else {
        m_store.replace(m_editRow, r);
        // The cursor returns to the row the edit began on before listeners are told.
        m_row = m_editRow;
    }
    // Listeners read the posted row back, so it must no longer count as edited.
    setState(DatasetState::Browse);
    if (!inserting)
        rowNotice(&Dataset::rowChanged, m_row);
    if (afterPost)
        afterPost(*this);
    // An insert moved the cursor to a new row, so the full scroll notice follows; an edit stayed
    // on its row and just the details may need another parameter value.
    if (inserting)
        scrolled();
    else
        syncDetails();
}

// Deletes the current row from the table and the store. In an insert it simply drops the new row,
// and a pending edit is cancelled instead of posted, as its row is about to go.
void Dataset::deleteRecord()
{
    Q_ASSERT(QThread::currentThread() == thread());
    checkOpen();
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DatasetState::Edit)
        cancel();
    if (m_row < 0)
        throw DatasetError(QStringLiteral("%1: no record to delete").arg(objectName()));
    if (m_table.isEmpty() || m_keyIndex < 0)
        throw DatasetError(QStringLiteral("%1: dataset cannot be modified").arg(objectName()));
    if (beforeDelete)
        beforeDelete(*this);
    // Taken while the row still exists; the statement and the cache both need it afterwards.
    const QVariant key = keyOf(m_row);
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                            .arg(quoteName(m_table), quoteName(m_keyField));
    if (SqliteStatement *s = directStatement(sql)) {
        StatementRun run(*s);
        s->bind(1, key);
        while (s->step()) {
        }
    } else {
        m_connection->exec(sql, QVariantList{key});
    }
    const int row = m_row;
    rowNotice(&Dataset::aboutToRemoveRow, row);
    m_store.erase(row);
    m_blobCache.remove(cacheKey(key));
    // The row after the deleted one moves up to the same index and becomes current. Of three rows,
    // deleting row 2 leaves the cursor on row 1, and deleting the only row leaves -1.
    if (m_row >= m_store.size())
        m_row = m_store.size() - 1;
    m_eof = m_store.empty();
    rowNotice(&Dataset::rowRemoved, row);
    if (afterDelete)
        afterDelete(*this);
    scrolled();
}

// The record points at the store and copies nothing, so it is meant for use at once, before rows
// change.
Dataset::Record Dataset::recordOf(int row) const
{
    Record r;
    r.m_store = &m_store;
    r.m_row = row;
    return r;
}

Dataset::Record Dataset::bufferRecord() const
{
    Record r;
    r.m_values = &m_buffer;
    return r;
}

QList<Field *> Dataset::fields() const
{
    QList<Field *> out;
    out.reserve(int(m_fields.size()));
    for (const auto &f : m_fields)
        out << f.get();
    return out;
}

// Returns null for an unknown name, where field() throws. The dataset owns the object;
// buildFields() keeps it as long as its name stays in the query or the set-up.
Field *Dataset::findField(const QString &name) const
{
    const int idx = fieldIndex(name);
    return idx < 0 ? nullptr : m_fields[idx].get();
}

Field *Dataset::field(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        throw DatasetError(QStringLiteral("%1: field '%2' not found").arg(objectName(), name));
    return f;
}

// Tries the exact spelling first, which avoids making a lower-case copy, and falls back to any
// case. -1 means that there is no such field.
int Dataset::fieldIndexByName(const QString &name) const
{
    if (const auto it = m_fieldIndexExact.find(name); it != m_fieldIndexExact.cend())
        return it->second;
    return m_fieldIndex.value(name.toLower(), -1);
}

int Dataset::fieldIndex(const QString &name) const
{
    // Views read computed values on worker threads, and these look fields up
    // too: the slots serve the dataset's own thread only.
    if (QThread::currentThread() != thread())
        return fieldIndexByName(name);
    const qsizetype size = name.size();
    // The slot is chosen by the address of the name's characters, not by their content: code that
    // asks for the same constant again presents the same address, and no hashing of the text is
    // needed. Characters are two bytes wide, so the lowest address bit says nothing and is shifted
    // out.
    quintptr where = quintptr(name.constData());
    where ^= (where >> 4) ^ (where >> 9);
    NameSlot &slot = m_nameSlots[(where >> 1) % m_nameSlots.size()];
    // The address alone proves nothing, as memory freed by one string may serve another, so the
    // length and the characters have to match as well.
    if (slot.where == name.constData() && slot.text.size() == size &&
        std::memcmp(slot.text.constData(), name.constData(), size_t(size) * sizeof(QChar)) == 0)
        return slot.index;
    const int index = fieldIndexByName(name);
    // The slot's own copy of the text, in the storage it already has.
    slot.text.resize(size);
    std::memcpy(slot.text.data(), name.constData(), size_t(size) * sizeof(QChar));
    slot.where = name.constData();
    // A result of -1 is remembered too; buildFields() clears the addresses, so a name that becomes
    // a field later is found.
    slot.index = index;
    return index;
}

QVariant Dataset::value(const QString &fieldName) const
{
    return value(field(fieldName)->index());
}

void Dataset::setValue(const QString &fieldName, const QVariant &v)
{
    setValue(field(fieldName)->index(), v);
}

// Gets the value of a field by its kind. Computed ones are worked out from the record at each
// call, lazy ones are read by the row's key, and others come from the record. A row of -1 stands
// for a new row, whose lazy values cannot be in the file yet.
QVariant Dataset::computeOrStored(const Record &record, int index, int row) const
{
    const Field *f = m_fields[index].get();
    if (f->m_computed) {
        for (const ComputedDef &def : m_computedDefs)
            if (def.name.compare(f->name(), Qt::CaseInsensitive) == 0)
                return def.compute ? def.compute(*this, record) : QVariant();
        return {};
    }
    if (f->m_lazy)
        return row >= 0 ? lazyValue(row, index) : QVariant();
    return record.value(index);
}

// The current record's value, which during an edit or insert is the buffer's. An index out of
// range or a missing row gives null.
QVariant Dataset::value(int index) const
{
    if (index < 0 || index >= fieldCount())
        return {};
    if (isEditing()) {
        // Computed and lazy cells of the buffer count only once they were set; before that they
        // are empty, and the value is computed from the buffer or read from the file.
        if (m_modified.value(index) || (!m_fields[index]->m_computed && !m_fields[index]->m_lazy))
            return m_buffer.value(index);
        return computeOrStored(bufferRecord(), index,
                               m_state == DatasetState::Edit ? m_editRow : -1);
    }
    if (m_row < 0)
        return {};
    return valueAt(m_row, index);
}

QVariant Dataset::valueAt(int row, int index) const
{
    if (row < 0 || row >= m_store.size() || index < 0 || index >= fieldCount())
        return {};
    // The row being edited shows the buffer, so views follow the typing before it is posted.
    if (m_state == DatasetState::Edit && row == m_editRow)
        return value(index);
    const Field *f = m_fields[index].get();
    if (!f->m_computed && !f->m_lazy)
        return m_store.value(row, index);
    return computeOrStored(recordOf(row), index, row);
}

// Gives the cell's stored bytes without making a QVariant. False sends the caller to valueAt():
// for the row in edit, for computed and lazy fields, and when the cell has no bytes. The view does
// not own the bytes, so it should be used before the store changes.
bool Dataset::storedCell(int row, int index, std::string_view &bytes) const
{
    if (row < 0 || row >= m_store.size() || index < 0 || index >= fieldCount())
        return false;
    if (m_state == DatasetState::Edit && row == m_editRow)
        return false;
    const Field *f = m_fields[index].get();
    if (f->m_computed || f->m_lazy)
        return false;
    bytes = m_store.cell(row, index);
    return !bytes.empty();
}

QVariant Dataset::recordValue(const Record &record, const QString &fieldName) const
{
    const int idx = fieldIndex(fieldName);
    // A record over the store has just m_rowWidth cells, so lazy and computed fields beyond them
    // give null; a record over the buffer has one for each field.
    if (idx < 0 || (!record.m_values && idx >= m_rowWidth))
        return {};
    return record.value(idx);
}

bool Dataset::isModified(int index) const
{
    return isEditing() && m_modified.value(index);
}

// Puts a value into the buffer, in the form of the field's type, and marks the field as modified
// even if the value is the same as before. Needs edit or insert mode and a field that is not
// read-only, and throws otherwise.
void Dataset::setValue(int index, const QVariant &v)
{
    checkOpen();
    if (index < 0 || index >= fieldCount())
        throw DatasetError(QStringLiteral("%1: no field %2").arg(objectName()).arg(index));
    Field *f = m_fields[index].get();
    if (!isEditing())
        throw DatasetError(
            QStringLiteral("%1: dataset not in edit or insert mode").arg(objectName()));
    if (f->m_readOnly)
        throw DatasetError(QStringLiteral("Field '%1' cannot be modified").arg(f->name()));
    const bool null = isNullValue(v);
    QVariant stored = null ? QVariant() : v;
    if (!null) {
        switch (f->type()) {
        case FieldType::Date:
        case FieldType::DateTime:
        case FieldType::Boolean:
            // Brings texts and numbers into the type a read would give, so the buffer and the
            // store hold alike values; a date field then drops the time of a date-time.
            stored = convertRead(stored, f->type());
            if (f->type() == FieldType::Date && stored.typeId() == QMetaType::QDateTime)
                stored = stored.toDateTime().date();
            break;
        case FieldType::Memo:
        case FieldType::String:
            // Numbers and dates become text for a text field; byte arrays stay as they are until
            // convertWrite() takes them as UTF-8.
            if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
                stored = stored.toString();
            break;
        default:
            break;
        }
    }
    m_buffer[index] = std::move(stored);
    m_modified[index] = true;
    if (f->m_computed) {
        for (const ComputedDef &def : std::as_const(m_computedDefs))
            if (def.store && def.name.compare(f->name(), Qt::CaseInsensitive) == 0) {
                // Gets a copy, because the function may set other fields of the dataset and so
                // change the buffer while it runs.
                def.store(*this, QVariant(m_buffer.at(index)));
                break;
            }
    }
    if (afterFieldChange)
        afterFieldChange(*this, *f);
    // A row being inserted is not in the store yet, so there is no row number to announce.
    if (m_state == DatasetState::Edit && m_editRow >= 0)
        rowNotice(&Dataset::rowChanged, m_editRow);
}

// Reads the lazy fields of a row when one is first asked for and keeps them under the row's key,
// so the cache stays right when rows move. A null key or a closed connection gives null.
QVariant Dataset::lazyValue(int row, int index) const
{
    const QVariant key = keyOf(row);
    if (isNullValue(key) || !m_connection || !m_connection->isOpen())
        return {};
    const CacheKey k = cacheKey(key);
    auto it = m_blobCache.constFind(k);
    if (it == m_blobCache.cend()) {
        // All lazy columns of the row are fetched together, so asking for the next one finds it in
        // the cache.
        QStringList cols;
        QList<int> idx;
        for (const auto &f : m_fields)
            if (f->m_lazy) {
                cols << quoteName(f->name());
                idx << f->index();
            }
        Values r(fieldCount());
        try {
            const QString sql =
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                    .arg(cols.join(QLatin1String(", ")), quoteName(m_table), quoteName(m_keyField));
            if (SqliteStatement *s = directStatement(sql)) {
                StatementRun run(*s);
                s->bind(1, key);
                // If the row is gone the nulls are cached all the same, and the query is not
                // repeated for each call.
                if (s->step())
                    for (int i = 0; i < idx.size(); ++i)
                        r[idx[i]] = convertRead(s->value(i), m_fields[idx[i]]->type());
                // At the limit the whole cache is emptied rather than single entries; rows still
                // on view are read again when needed.
                if (m_blobCache.size() >= m_blobCacheLimit)
                    m_blobCache.clear();
                return m_blobCache.insert(k, r)->value(index);
            }
            QSqlQuery q = m_connection->prepare(sql);
            q.bindValue(0, key);
            m_connection->execPrepared(q);
            if (q.next())
                for (int i = 0; i < idx.size(); ++i)
                    r[idx[i]] = convertRead(q.value(i), m_fields[idx[i]]->type());
            q.finish();
        } catch (const DatasetError &e) {
            qWarning("[Dataset] reading a large value: %s", e.what());
            // Nothing is cached after an error, so the next request tries again; views get a null
            // instead of an exception.
            return {};
        }
        if (m_blobCache.size() >= m_blobCacheLimit)
            m_blobCache.clear();
        it = m_blobCache.insert(k, r);
    }
    return it->value(index);
}

void Dataset::rowNotice(void (Dataset::*signal)(int), int row)
{
    // Views see the change when the controls are enabled again, as a reset.
    if (controlsDisabled())
        m_pendingReset = true;
    else
        emit(this->*signal)(row);
}

// Calls may be nested; notices resume when enableControls() has been called as often.
void Dataset::disableControls()
{
    ++m_disableCount;
}

void Dataset::enableControls()
{
    // A call without a matching disableControls() is ignored, which keeps the count from going
    // below zero.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    // Listeners catch up with everything held back; when no row changed
    // meanwhile, the reset says so and views keep their rows and selection.
    m_resetKeepsRows = !m_pendingReset;
    m_pendingReset = false;
    emit aboutToReset();
    emit reset();
    // The flag is meant for listeners during the two signals above and has no meaning outside
    // them.
    m_resetKeepsRows = false;
    if (m_pendingLabels) {
        m_pendingLabels = false;
        emit labelsChanged();
    }
    // State and cursor may both have changed silently, so they are announced without checking, and
    // the details catch up last.
    emit stateChanged();
    emit currentChanged(m_row);
    syncDetails();
}
