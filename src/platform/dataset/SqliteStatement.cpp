/*
 * Calls the SQLite library under an open QSQLITE connection directly, without QtSql in between.
 * handleOf() gets the raw connection from the driver and api() the functions of the loaded
 * library; where either is not to be had, prepare() gives null and the other calls on a connection
 * report failure, so callers can fall back to QtSql. A statement is bound, stepped until step() is
 * false and then reset, which also frees the text its parameters point to. The hooks at the end
 * pass the library's callbacks on to an authoriser and a stop flag that the caller owns.
 */
#include "platform/dataset/SqliteStatement.h"

#include "platform/dataset/Field.h"
#include "platform/dataset/SqlConnection.h"
#include "platform/dataset/SqliteHooks.h"
#include "platform/dataset/VariantNull.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QThread>

#include <algorithm>

#include <dlfcn.h>
#include <sqlite3.h>

namespace {

// The functions of the library that QSQLITE has already loaded; looked up
// with RTLD_NOLOAD so that it is the very same library instance.
struct Api {
    // Set only when every function was found. A SqliteStatement comes from prepare(), which checks
    // this, so its methods call through the table without asking again.
    bool ok = false;
    // decltype takes the signature from the header without using the function, so the table adds
    // no link dependency on the library.
    decltype(&sqlite3_prepare_v2) prepare_v2 = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_column_count) column_count = nullptr;
    decltype(&sqlite3_column_name) column_name = nullptr;
    decltype(&sqlite3_column_decltype) column_decltype = nullptr;
    decltype(&sqlite3_column_type) column_type = nullptr;
    decltype(&sqlite3_column_int64) column_int64 = nullptr;
    decltype(&sqlite3_column_double) column_double = nullptr;
    decltype(&sqlite3_column_text) column_text = nullptr;
    decltype(&sqlite3_column_blob) column_blob = nullptr;
    decltype(&sqlite3_column_bytes) column_bytes = nullptr;
    decltype(&sqlite3_bind_parameter_count) bind_parameter_count = nullptr;
    decltype(&sqlite3_bind_parameter_name) bind_parameter_name = nullptr;
    decltype(&sqlite3_bind_null) bind_null = nullptr;
    decltype(&sqlite3_bind_int64) bind_int64 = nullptr;
    decltype(&sqlite3_bind_double) bind_double = nullptr;
    decltype(&sqlite3_bind_text) bind_text = nullptr;
    decltype(&sqlite3_bind_blob) bind_blob = nullptr;
    decltype(&sqlite3_errmsg) errmsg = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_clear_bindings) clear_bindings = nullptr;
    decltype(&sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
    decltype(&sqlite3_bind_parameter_index) bind_parameter_index = nullptr;
    decltype(&sqlite3_libversion_number) libversion_number = nullptr;
    decltype(&sqlite3_sql) sql = nullptr;
    decltype(&sqlite3_total_changes) total_changes = nullptr;
    decltype(&sqlite3_set_authorizer) set_authorizer = nullptr;
    decltype(&sqlite3_progress_handler) progress_handler = nullptr;
    decltype(&sqlite3_busy_handler) busy_handler = nullptr;
    decltype(&sqlite3_get_autocommit) get_autocommit = nullptr;
    decltype(&sqlite3_busy_timeout) busy_timeout = nullptr;
    decltype(&sqlite3_errcode) errcode = nullptr;
};

const Api &api()
{
    // Looked up once, and a failure is kept for the rest of the process. Callers therefore test
    // handleOf() first: a handle means that QSQLITE is open and its library loaded before the
    // first lookup.
    static const Api a = [] {
        Api x;
        // A second copy of the library would have its own global state and could not work on the
        // driver's handle. When the library is not loaded under this name the result is null and
        // `ok` stays false.
        void *lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
        if (!lib)
            return x;
        bool all = true;
        // Takes the pointer type from the field it fills, so name and field must belong together;
        // the compiler cannot check that. One missing function turns the whole table off.
        const auto get = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
            all = all && fn;
        };
        get(x.prepare_v2, "sqlite3_prepare_v2");
        get(x.finalize, "sqlite3_finalize");
        get(x.step, "sqlite3_step");
        get(x.column_count, "sqlite3_column_count");
        get(x.column_name, "sqlite3_column_name");
        get(x.column_decltype, "sqlite3_column_decltype");
        get(x.column_type, "sqlite3_column_type");
        get(x.column_int64, "sqlite3_column_int64");
        get(x.column_double, "sqlite3_column_double");
        get(x.column_text, "sqlite3_column_text");
        get(x.column_blob, "sqlite3_column_blob");
        get(x.column_bytes, "sqlite3_column_bytes");
        get(x.bind_parameter_count, "sqlite3_bind_parameter_count");
        get(x.bind_parameter_name, "sqlite3_bind_parameter_name");
        get(x.bind_null, "sqlite3_bind_null");
        get(x.bind_int64, "sqlite3_bind_int64");
        get(x.bind_double, "sqlite3_bind_double");
        get(x.bind_text, "sqlite3_bind_text");
        get(x.bind_blob, "sqlite3_bind_blob");
        get(x.errmsg, "sqlite3_errmsg");
        get(x.reset, "sqlite3_reset");
        get(x.clear_bindings, "sqlite3_clear_bindings");
        get(x.last_insert_rowid, "sqlite3_last_insert_rowid");
        get(x.bind_parameter_index, "sqlite3_bind_parameter_index");
        get(x.libversion_number, "sqlite3_libversion_number");
        get(x.sql, "sqlite3_sql");
        get(x.total_changes, "sqlite3_total_changes");
        get(x.set_authorizer, "sqlite3_set_authorizer");
        get(x.progress_handler, "sqlite3_progress_handler");
        get(x.busy_handler, "sqlite3_busy_handler");
        get(x.get_autocommit, "sqlite3_get_autocommit");
        get(x.busy_timeout, "sqlite3_busy_timeout");
        get(x.errcode, "sqlite3_errcode");
        x.ok = all;
        return x;
    }();
    return a;
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // The variant holds a bare pointer, so its type name is compared before the cast; any other
    // content would be read as a connection.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.constData());
}

} // namespace

// Null means that the library cannot be reached and is no error; SQL that does not compile throws.
// Only the first statement of the text is compiled, since the position of the rest is not asked
// for.
std::unique_ptr<SqliteStatement> SqliteStatement::prepare(const QSqlDatabase &db,
                                                          const QString &sql)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return nullptr;
    std::unique_ptr<SqliteStatement> s(new SqliteStatement);
    s->m_db = handle;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = api().prepare_v2(handle, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt)
            api().finalize(stmt);
        // Built directly and not by fromEngine(), so the message itself names the SQL and the
        // engine's complaint whatever the code is.
        throw DatasetError(QStringLiteral("cannot prepare \"%1\": %2")
                               .arg(sql.left(200), QString::fromUtf8(api().errmsg(handle))),
                           rc);
    }
    s->m_stmt = stmt;
    return s;
}

SqliteStatement::~SqliteStatement()
{
    // Has to happen while the connection is still open, which is why SqlConnection::close() clears
    // its cache before it closes the file.
    if (m_stmt)
        api().finalize(static_cast<sqlite3_stmt *>(m_stmt));
}

bool SqliteStatement::supportsReturning()
{
    // The library packs its version as major * 1000000 + minor * 1000 + patch, so 3035000 is
    // 3.35.0. No connection is asked for here, so the driver must have been loaded before: an
    // earlier call would fix the failed lookup for good.
    return api().ok && api().libversion_number() >= 3035000;
}

qint64 SqliteStatement::totalChanges(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    // -1 keeps "cannot tell" apart from 0, a connection that has changed no rows yet.
    if (!handle || !api().ok)
        return -1;
    return api().total_changes(handle);
}

int SqliteStatement::parameterIndex(const char *name) const
{
    // The name includes its mark, as in ":id". Indexes start at 1, and 0 means that the statement
    // has no such parameter.
    return api().bind_parameter_index(static_cast<sqlite3_stmt *>(m_stmt), name);
}

void SqliteStatement::reset()
{
    auto *stmt = static_cast<sqlite3_stmt *>(m_stmt);
    // The order matters: parameters bound as static point into m_held and the text blocks, so the
    // library must let go of them before that memory is freed or written again. The blocks
    // themselves are kept, and the next binding fills them from the start. The code returned by
    // the library's reset only repeats the error of the last step.
    api().reset(stmt);
    api().clear_bindings(stmt);
    m_held.clear();
    m_textBlock = m_textBlockUsed = 0;
    m_touched = false;
}

qint64 SqliteStatement::lastInsertRowId() const
{
    // The number belongs to the connection, not to this statement, so it has to be read before
    // another insert runs.
    return api().last_insert_rowid(static_cast<sqlite3 *>(m_db));
}

QString SqliteStatement::sql() const
{
    const char *text = api().sql(static_cast<sqlite3_stmt *>(m_stmt));
    return text ? QString::fromUtf8(text) : QString();
}

bool SqliteStatement::setBusyTimeout(const QSqlDatabase &db, int ms)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return false;
    // SQLite has one busy handler per connection, and a time-out is such a handler: this call
    // replaces the one set by SqliteHooks::setStopFlag(), and the other way round.
    return api().busy_timeout(handle, ms) == SQLITE_OK;
}

bool SqliteStatement::lastErrorWasBusy(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return false;
    // Masked to the primary code, so 517, an extended busy code, counts as 5. The answer is about
    // the latest library call on the connection and must be asked for before the next one.
    const int code = api().errcode(handle) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

int SqliteStatement::transactionState(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return -1;
    // Autocommit is off exactly while a transaction is open. -1 above means unknown, so that
    // callers do not take another driver for one without a transaction.
    return api().get_autocommit(handle) == 0 ? 1 : 0;
}

int SqliteStatement::lastErrorCode(const QSqlDatabase &db, QString *text)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return 0;
    // `text` is left untouched when the library cannot be reached; the result is then 0, the same
    // as for no error.
    if (text)
        *text = QString::fromUtf8(api().errmsg(handle));
    return api().errcode(handle);
}

int SqliteStatement::parameterCount() const
{
    return api().bind_parameter_count(static_cast<sqlite3_stmt *>(m_stmt));
}

QString SqliteStatement::parameterName(int index) const
{
    // Counted from 1. A plain "?" has no name and gives a null string.
    const char *n = api().bind_parameter_name(static_cast<sqlite3_stmt *>(m_stmt), index);
    return n ? QString::fromUtf8(n) : QString();
}

bool SqliteStatement::bindsAsNull(const QVariant &value)
{
    // Looks inside the value as well as at the variant: a null QString binds as NULL, while an
    // empty one that is not null binds as text of length 0.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull() || isNullVariant(value);
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull() || isNullVariant(value);
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull() || isNullVariant(value);
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(value.constData())->isNull() || isNullVariant(value);
    default:
        return isNullVariant(value);
    }
}

void SqliteStatement::bindUtf8(int index, QByteArray &&text)
{
    // Held until the reset, so the library reads the text in place.
    m_held.push_back(std::move(text));
    // The pointer stays good when m_held grows later: moving a byte array does not move the text
    // it owns on the heap.
    const QByteArray &held = m_held.back();
    api().bind_text(static_cast<sqlite3_stmt *>(m_stmt), index, held.constData(), int(held.size()),
                    SQLITE_STATIC);
}

void SqliteStatement::bindText(int index, const QString &text)
{
    // Short ASCII text is copied into shared blocks to spare an allocation for each value. With
    // 4000 bytes used, a text of 100 needs 101 with its zero; 4101 is over 4096, so it starts the
    // next block. The longest text taken here needs 257 bytes and so always fits into a fresh
    // block.
    constexpr size_t blockSize = 4096;
    constexpr qsizetype longest = 256;
    const qsizetype size = text.size();
    const auto *chars = reinterpret_cast<const char16_t *>(text.constData());
    // The length is tested first, so long text is not scanned. Below 0x80 a UTF-16 unit and its
    // UTF-8 byte are the same number, which makes the plain copy further down a correct
    // conversion.
    const bool ascii =
        size <= longest && std::all_of(chars, chars + size, [](char16_t c) { return c < 0x80; });
    if (!ascii) {
        bindUtf8(index, text.toUtf8());
        return;
    }
    if (m_textBlockUsed + size_t(size) + 1 > blockSize) {
        ++m_textBlock;
        m_textBlockUsed = 0;
    }
    // m_textBlock moves on by one at a time, so it is at most one past the end and a single new
    // block is enough. After a reset it points to blocks that exist already.
    if (m_textBlock == m_textBlocks.size())
        m_textBlocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
    char *out = m_textBlocks[m_textBlock].get() + m_textBlockUsed;
    std::transform(chars, chars + size, out, [](char16_t c) { return char(c); });
    // Ended by a zero, as a byte array's text is, so that nothing reading it
    // sees a difference from the other path.
    out[size] = 0;
    m_textBlockUsed += size_t(size) + 1;
    // The size leaves out the closing zero, which would otherwise become part of the stored value.
    api().bind_text(static_cast<sqlite3_stmt *>(m_stmt), index, out, int(size), SQLITE_STATIC);
}

void SqliteStatement::bind(int index, const QVariant &value)
{
    m_touched = true;
    auto *stmt = static_cast<sqlite3_stmt *>(m_stmt);
    const Api &a = api();
    // Comes before the switch, because a null variant of type int would otherwise be read as 0 and
    // stored as a number.
    if (isNullVariant(value)) {
        a.bind_null(stmt, index);
        return;
    }
    // The common types read in place, without a conversion through QMetaType.
    switch (value.typeId()) {
    case QMetaType::Bool:
        a.bind_int64(stmt, index, *static_cast<const bool *>(value.constData()) ? 1 : 0);
        return;
    case QMetaType::Int:
        a.bind_int64(stmt, index, *static_cast<const int *>(value.constData()));
        return;
    case QMetaType::UInt:
        a.bind_int64(stmt, index, *static_cast<const uint *>(value.constData()));
        return;
    case QMetaType::LongLong:
        a.bind_int64(stmt, index, *static_cast<const qlonglong *>(value.constData()));
        return;
    case QMetaType::ULongLong:
        a.bind_int64(stmt, index, value.toLongLong());
        return;
    case QMetaType::Double:
        a.bind_double(stmt, index, *static_cast<const double *>(value.constData()));
        return;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(value.constData());
        if (text.isNull()) {
            a.bind_null(stmt, index);
            return;
        }
        bindText(index, text);
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray &b = *static_cast<const QByteArray *>(value.constData());
        if (b.isNull()) {
            a.bind_null(stmt, index);
            return;
        }
        // Transient makes the library take its own copy, so unlike text a blob need not be held
        // until the reset.
        a.bind_blob(stmt, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
        return;
    }
    // Dates and times get the storage text of the data layer, not Qt's default format; other types
    // go in as whatever toString() gives.
    default: {
        if (bindsAsNull(value)) {
            a.bind_null(stmt, index);
            return;
        }
        QString text;
        if (value.typeId() == QMetaType::QDate)
            text = dateToStorageText(value.toDate());
        else if (value.typeId() == QMetaType::QDateTime)
            text = dateTimeToStorageText(value.toDateTime());
        else
            text = value.toString();
        bindText(index, text);
        return;
    }
    }
}

int SqliteStatement::columnCount() const
{
    return api().column_count(static_cast<sqlite3_stmt *>(m_stmt));
}

QString SqliteStatement::columnName(int column) const
{
    const char *n = api().column_name(static_cast<sqlite3_stmt *>(m_stmt), column);
    return n ? QString::fromUtf8(n) : QString();
}

QString SqliteStatement::declaredType(int column) const
{
    // Null for a column that is an expression, such as count(*), since only table columns have a
    // declaration.
    const char *t = api().column_decltype(static_cast<sqlite3_stmt *>(m_stmt), column);
    return t ? QString::fromUtf8(t) : QString();
}

bool SqliteStatement::step()
{
    m_touched = true;
    const int rc = api().step(static_cast<sqlite3_stmt *>(m_stmt));
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error stays readable until the statement is reset.
    const QString message = QString::fromUtf8(api().errmsg(static_cast<sqlite3 *>(m_db)));
    // Lets a failed statement release its locks and be run again. Only the library's side is
    // reset: bindings and held text stay until reset() is called.
    api().reset(static_cast<sqlite3_stmt *>(m_stmt));
    throw DatasetError::fromEngine(
        QStringLiteral("statement failed \"%1\": %2").arg(sql().left(200), message), rc);
}

SqliteStatement::Type SqliteStatement::type(int column) const
{
    // The cast relies on Type having the library's own numbers. Ask before reading the column in
    // another form, since a conversion leaves the reported type undefined.
    return Type(api().column_type(static_cast<sqlite3_stmt *>(m_stmt), column));
}

qint64 SqliteStatement::int64(int column) const
{
    // The library converts where it must: the text "12" reads as 12 and NULL as 0, so only type()
    // tells NULL from a real zero.
    return api().column_int64(static_cast<sqlite3_stmt *>(m_stmt), column);
}

double SqliteStatement::real(int column) const
{
    return api().column_double(static_cast<sqlite3_stmt *>(m_stmt), column);
}

// Data is fetched before the size because reading as text may convert the value, and the size has
// to be that of the converted form: the integer 42 gives "42" and 2. The pointer belongs to the
// library and is good only until the next step, reset or conversion of this column. NULL gives a
// null pointer and size 0.
const char *SqliteStatement::bytes(int column, int *size) const
{
    auto *stmt = static_cast<sqlite3_stmt *>(m_stmt);
    const char *data = type(column) == Blob
                           ? static_cast<const char *>(api().column_blob(stmt, column))
                           : reinterpret_cast<const char *>(api().column_text(stmt, column));
    *size = api().column_bytes(stmt, column);
    return data;
}

QVariant SqliteStatement::value(int column) const
{
    // Text and blobs are copied out of the library's memory, so the result outlives the next step.
    // NULL becomes an invalid variant.
    switch (type(column)) {
    case Integer:
        return QVariant(qlonglong(int64(column)));
    case Float:
        return QVariant(real(column));
    case Text: {
        int n = 0;
        const char *d = bytes(column, &n);
        return QString::fromUtf8(d, n);
    }
    case Blob: {
        int n = 0;
        const char *d = bytes(column, &n);
        return QByteArray(d, n);
    }
    default:
        return {};
    }
}

namespace {

QString utf8OrEmpty(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

int authorize(void *context, int code, const char *a, const char *b, const char *schema,
              const char *)
{
    // The context is the pointer given to setAuthorizer(), not a copy, so the function must still
    // exist whenever a statement is prepared. The library passes null for details that do not
    // apply to a code; they arrive as null strings.
    const auto &authorizer = *static_cast<const SqliteAuthorizer *>(context);
    SqliteAction action;
    action.schema = utf8OrEmpty(schema);
    action.name = utf8OrEmpty(a);
    switch (code) {
    case SQLITE_DROP_TABLE:
        action.kind = SqliteAction::DropTable;
        break;
    case SQLITE_ALTER_TABLE:
        // The library gives the schema first and the table second.
        action.kind = SqliteAction::AlterTable;
        action.schema = utf8OrEmpty(a);
        action.name = utf8OrEmpty(b);
        break;
    case SQLITE_PRAGMA:
        action.kind = SqliteAction::Pragma;
        action.argument = utf8OrEmpty(b);
        action.hasArgument = b != nullptr;
        break;
    case SQLITE_ATTACH:
        action.kind = SqliteAction::Attach;
        break;
    case SQLITE_DETACH:
        action.kind = SqliteAction::Detach;
        break;
    case SQLITE_TRANSACTION:
        action.kind = SqliteAction::Transaction;
        break;
    case SQLITE_SAVEPOINT:
        action.kind = SqliteAction::Savepoint;
        // The library gives the operation first, such as RELEASE, and the save point's name
        // second.
        action.argument = utf8OrEmpty(b);
        break;
    default:
        action.kind = SqliteAction::Other;
        action.argument = utf8OrEmpty(b);
        break;
    }
    // Deny fails the whole statement while it is prepared, so no part of it runs.
    return authorizer(action) ? SQLITE_OK : SQLITE_DENY;
}

int progress(void *context)
{
    // Anything but 0 ends the running statement. The flag is atomic because another thread sets it
    // while this one is inside the library.
    return static_cast<const SqliteStop *>(context)->requested.load() ? 1 : 0;
}

// Waits in short steps, so that a stop ends the wait at once.
int busy(void *context, int calls)
{
    constexpr int kStepMs = 10;
    const auto *stop = static_cast<const SqliteStop *>(context);
    // `calls` is the number of earlier calls for the same lock, so calls * 10 is the time slept so
    // far. With 5000 ms, calls 0 to 499 sleep and call 500 gives up; with 0 the first call does.
    // Returning 0 lets the statement fail as busy.
    if (stop->requested.load() || calls * kStepMs >= stop->busyTimeoutMs)
        return 0;
    QThread::msleep(kStepMs);
    return 1;
}

} // namespace

bool SqliteHooks::setAuthorizer(const QSqlDatabase &db, const SqliteAuthorizer *authorizer)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return false;
    // An empty function is treated like null, since calling it from inside the library would
    // throw.
    if (authorizer && *authorizer)
        api().set_authorizer(handle, authorize, const_cast<SqliteAuthorizer *>(authorizer));
    else
        api().set_authorizer(handle, nullptr, nullptr);
    return true;
}

bool SqliteHooks::setStopFlag(const QSqlDatabase &db, SqliteStop *stop)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || !api().ok)
        return false;
    // Both callbacks get the same `stop`: progress() reaches a statement that is computing, busy()
    // one that waits for a lock.
    if (stop) {
        api().progress_handler(handle, 1000, progress, stop);
        api().busy_handler(handle, busy, stop);
    } else {
        api().progress_handler(handle, 0, nullptr, nullptr);
        // This leaves no busy handler at all, not the earlier time-out: a locked statement fails
        // at once until a time-out is set again.
        api().busy_handler(handle, nullptr, nullptr);
    }
    return true;
}

bool SqliteHooks::inTransaction(const QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    // False also when the connection is closed or not QSQLITE; SqliteStatement::transactionState()
    // keeps that case apart as -1.
    return handle && api().ok && api().get_autocommit(handle) == 0;
}
