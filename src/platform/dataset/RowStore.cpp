/*
 * Packs each row into a run of bytes and unpacks single cells or whole rows on request. A row is
 * built in m_scratch, one cell after another in column order, then store() copies it into the
 * current chunk and m_rows keeps a pointer and length. Building must follow the order beginRow(),
 * the add calls, endRow(). Rows hold no column offsets, so a reader walks from the first cell to
 * the one it wants. The encoder, the add methods and the Reader must agree on the layout behind
 * each tag.
 */
#include "platform/dataset/RowStore.h"

#include "platform/dataset/VariantNull.h"

#include <QDate>
#include <QDateTime>

#include <cstring>

namespace {

// The first byte of each cell. Booleans and nulls consist of the tag alone; text and bytes carry a
// length before their content. TagLatin1 is written just for text whose characters are all at most
// 0x7f.
enum Tag : unsigned char {
    TagNull = 0,
    TagInt = 1,
    TagDouble = 2,
    TagText = 3,
    TagBytes = 4,
    TagTrue = 5,
    TagFalse = 6,
    TagDate = 7,
    TagDateTime = 8,
    TagLatin1 = 9,
};

constexpr size_t kChunkSize = 1 << 20;
constexpr size_t kFirstChunkSize = 4096;

// Writes seven bits per byte, lowest first, with the high bit set while more follow. 300 becomes
// 0xAC 0x02; a full 64-bit value takes ten bytes.
void putVarint(std::string &out, quint64 v)
{
    while (v >= 0x80) {
        out.push_back(char((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

// Maps signed to unsigned so that small negative numbers stay short too: 0, -1, 1, -2 become 0, 1,
// 2, 3. Without it, -1 would need ten bytes.
quint64 zigzag(qint64 v)
{
    return (quint64(v) << 1) ^ quint64(v >> 63);
}

qint64 unzigzag(quint64 v)
{
    return qint64(v >> 1) ^ -qint64(v & 1);
}

// A cursor over one row's bytes. After a successful skip() or read(), p stands on the tag of the
// next cell.
struct Reader {
    const unsigned char *p;
    const unsigned char *end;

    // Fails when the bytes end before a final byte, or when ten bytes all ask for more.
    bool varint(quint64 &v)
    {
        v = 0;
        for (int shift = 0; p < end && shift < 64; shift += 7) {
            const unsigned char b = *p++;
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    }
    // Moves past one cell; false on a damaged row.
    bool skip()
    {
        if (p >= end)
            return false;
        const unsigned char tag = *p++;
        quint64 v = 0;
        switch (tag) {
        case TagNull:
        case TagTrue:
        case TagFalse:
            return true;
        case TagInt:
        case TagDate:
            return varint(v);
        case TagDateTime:
            // Day and time are two varints; both values are discarded, so v serves twice.
            return varint(v) && varint(v);
        case TagDouble:
            if (end - p < 8)
                return false;
            p += 8;
            return true;
        case TagText:
        case TagBytes:
        case TagLatin1:
            // The length is compared with what remains before p moves, so a damaged length cannot
            // carry p past the end.
            if (!varint(v) || quint64(end - p) < v)
                return false;
            p += v;
            return true;
        default:
            return false;
        }
    }
    // Decodes the cell that skip() would pass over. A null, an unknown tag and cut-off data all
    // give an invalid QVariant.
    QVariant read()
    {
        if (p >= end)
            return {};
        const unsigned char tag = *p++;
        quint64 v = 0, w = 0;
        switch (tag) {
        case TagTrue:
            return QVariant(true);
        case TagFalse:
            return QVariant(false);
        case TagInt:
            // Integers come back as qlonglong, whatever integer type was stored.
            return varint(v) ? QVariant(qlonglong(unzigzag(v))) : QVariant();
        case TagDate:
            return varint(v) ? QVariant(QDate::fromJulianDay(unzigzag(v))) : QVariant();
        case TagDateTime:
            if (!varint(v) || !varint(w))
                return {};
            // The cell holds just a day and a time of day, so the result is in local time.
            return QDateTime(QDate::fromJulianDay(unzigzag(v)),
                             QTime::fromMSecsSinceStartOfDay(int(w)));
        case TagDouble: {
            if (end - p < 8)
                return {};
            double d;
            // Cells are packed without padding, so the double may be unaligned and has to be
            // copied out.
            std::memcpy(&d, p, 8);
            p += 8;
            return QVariant(d);
        }
        case TagText:
        case TagBytes:
        case TagLatin1: {
            if (!varint(v) || quint64(end - p) < v)
                return {};
            const char *s = reinterpret_cast<const char *>(p);
            p += v;
            if (tag == TagBytes)
                return QByteArray(s, qsizetype(v));
            if (tag == TagLatin1)
                return QString::fromLatin1(s, qsizetype(v));
            return QString::fromUtf8(s, qsizetype(v));
        }
        default:
            return {};
        }
    }
};

} // namespace

void RowStore::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_chunks.clear();
    // Zero capacity makes the next row with cells allocate a chunk instead of writing into a freed
    // one.
    m_used = m_capacity = 0;
    m_scratch.clear();
}

void RowStore::encode(std::string &out, const QVariant &value)
{
    // The type of a null is not kept: a null date and a null string become the same byte.
    if (isNullVariant(value)) {
        out.push_back(char(TagNull));
        return;
    }
    // The common types are read in place, without a conversion.
    const void *data = value.constData();
    // Each cast below relies on its case label naming the exact type held at data.
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.push_back(char(*static_cast<const bool *>(data) ? TagTrue : TagFalse));
        return;
    case QMetaType::Int:
        out.push_back(char(TagInt));
        putVarint(out, zigzag(*static_cast<const int *>(data)));
        return;
    case QMetaType::UInt:
        out.push_back(char(TagInt));
        putVarint(out, zigzag(*static_cast<const uint *>(data)));
        return;
    case QMetaType::LongLong:
        out.push_back(char(TagInt));
        putVarint(out, zigzag(*static_cast<const qlonglong *>(data)));
        return;
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        out.push_back(char(TagInt));
        putVarint(out, zigzag(value.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        out.push_back(char(TagDouble));
        // A float is widened first, since the payload is eight bytes for both types.
        const double d = value.typeId() == QMetaType::Double ? *static_cast<const double *>(data)
                                                             : value.toDouble();
        out.append(reinterpret_cast<const char *>(&d), 8);
        return;
    }
    case QMetaType::QDate:
        out.push_back(char(TagDate));
        putVarint(out, zigzag(static_cast<const QDate *>(data)->toJulianDay()));
        return;
    case QMetaType::QDateTime: {
        const QDateTime &dt = *static_cast<const QDateTime *>(data);
        out.push_back(char(TagDateTime));
        putVarint(out, zigzag(dt.date().toJulianDay()));
        putVarint(out, quint64(dt.time().msecsSinceStartOfDay()));
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray &b = *static_cast<const QByteArray *>(data);
        out.push_back(char(TagBytes));
        putVarint(out, quint64(b.size()));
        out.append(b.constData(), size_t(b.size()));
        return;
    }
    // Types without a case of their own are stored as their toString() text and come back as
    // strings.
    default: {
        QString converted;
        // The reference avoids copying a QString; converted is declared outside so that other
        // types' text outlives this statement.
        const QString &s = value.typeId() == QMetaType::QString
                               ? *static_cast<const QString *>(data)
                               : (converted = value.toString());
        // Text within 0x7f has the same single byte per character in Latin-1 and UTF-8. addUtf8()
        // makes the same choice, so equal text gives equal bytes by either route.
        bool latin1 = true;
        for (const QChar c : s)
            if (c.unicode() > 0x7f) {
                latin1 = false;
                break;
            }
        if (latin1) {
            out.push_back(char(TagLatin1));
            putVarint(out, quint64(s.size()));
            const size_t at = out.size();
            out.resize(at + size_t(s.size()));
            // Taken after the resize, which may move the buffer.
            char *p = out.data() + at;
            for (const QChar c : s)
                *p++ = char(c.unicode());
        } else {
            const QByteArray u = s.toUtf8();
            out.push_back(char(TagText));
            putVarint(out, quint64(u.size()));
            out.append(u.constData(), size_t(u.size()));
        }
        return;
    }
    }
}

// Copies the scratch row into the last chunk. Chunks are not resized once allocated, so pointers
// held by earlier rows stay valid.
RowStore::Ref RowStore::store()
{
    const size_t n = size_t(m_scratch.size());
    if (n > m_capacity - m_used) {
        // Chunks grow from small ones, so that the many datasets of a row or
        // two (a release's details) do not each hold a large one.
        const size_t size =
            std::max(std::min(kChunkSize, std::max(kFirstChunkSize, m_capacity * 2)), n);
        // Sizes run 4096, 8192 and so on up to 1 MiB; a 3 MiB row gets a chunk of exactly its
        // size, and the next chunk is 1 MiB again. Space left in the previous chunk stays unused.
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_capacity = size;
        m_used = 0;
    }
    char *dest = m_chunks.back().get() + m_used;
    if (n)
        std::memcpy(dest, m_scratch.data(), n);
    m_used += n;
    return {dest, quint32(n)};
}

void RowStore::beginRow()
{
    // endRow() leaves the scratch filled, so without this the previous row's cells would lead the
    // new one.
    m_scratch.clear();
}

void RowStore::addCell(const QVariant &value)
{
    encode(m_scratch, value);
}

void RowStore::addNull()
{
    m_scratch.push_back(char(TagNull));
}

void RowStore::addInt(qint64 value)
{
    m_scratch.push_back(char(TagInt));
    putVarint(m_scratch, zigzag(value));
}

void RowStore::addBool(bool value)
{
    m_scratch.push_back(char(value ? TagTrue : TagFalse));
}

void RowStore::addDouble(double value)
{
    m_scratch.push_back(char(TagDouble));
    m_scratch.append(reinterpret_cast<const char *>(&value), 8);
}

// The stored length counts bytes, not characters, and the bytes are taken as UTF-8 without a
// check.
void RowStore::addUtf8(const char *data, int size)
{
    bool ascii = true;
    for (int i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) > 0x7f) {
            ascii = false;
            break;
        }
    m_scratch.push_back(char(ascii ? TagLatin1 : TagText));
    putVarint(m_scratch, quint64(size));
    m_scratch.append(data, size_t(size));
}

void RowStore::addBytes(const char *data, int size)
{
    m_scratch.push_back(char(TagBytes));
    putVarint(m_scratch, quint64(size));
    m_scratch.append(data, size_t(size));
}

void RowStore::addDate(qint64 julianDay)
{
    m_scratch.push_back(char(TagDate));
    putVarint(m_scratch, zigzag(julianDay));
}

// msecsOfDay must not be negative, as it is written without zigzag; the day may be.
void RowStore::addDateTime(qint64 julianDay, int msecsOfDay)
{
    m_scratch.push_back(char(TagDateTime));
    putVarint(m_scratch, zigzag(julianDay));
    putVarint(m_scratch, quint64(msecsOfDay));
}

void RowStore::endRow()
{
    m_rows.push_back(store());
}

void RowStore::append(const QList<QVariant> &values)
{
    beginRow();
    for (const QVariant &v : values)
        encode(m_scratch, v);
    endRow();
}

void RowStore::appendRows(RowStore &&other)
{
    // The rows point into their chunks, which keep their place when moved; the other
    // store's last chunk becomes the one new rows fill.
    m_rows.insert(m_rows.end(), other.m_rows.begin(), other.m_rows.end());
    // m_used and m_capacity describe the last chunk, so they change only when chunks were taken
    // over.
    if (!other.m_chunks.empty()) {
        for (auto &chunk : other.m_chunks)
            m_chunks.push_back(std::move(chunk));
        m_used = other.m_used;
        m_capacity = other.m_capacity;
    }
    other.clear();
}

void RowStore::replace(int row, const QList<QVariant> &values)
{
    // The old bytes stay in their chunk until the rows are read again.
    beginRow();
    for (const QVariant &v : values)
        encode(m_scratch, v);
    // Cell lengths vary, so the whole row is written anew and its reference swapped. The row must
    // exist.
    m_rows[size_t(row)] = store();
}

// Drops just the reference: the bytes stay in their chunk, and later rows move down by one. The
// row must exist.
void RowStore::erase(int row)
{
    m_rows.erase(m_rows.begin() + row);
}

QVariant RowStore::value(int row, int column) const
{
    const std::string_view kept = cell(row, column);
    // A stored null is not empty here, as it has its tag byte; a missing cell is.
    if (kept.empty())
        return {};
    Reader reader{reinterpret_cast<const unsigned char *>(kept.data()),
                  reinterpret_cast<const unsigned char *>(kept.data()) + kept.size()};
    return reader.read();
}

std::string_view RowStore::cell(int row, int column) const
{
    if (row < 0 || row >= size() || column < 0)
        return {};
    const Ref &r = m_rows[size_t(row)];
    Reader reader{reinterpret_cast<const unsigned char *>(r.data),
                  reinterpret_cast<const unsigned char *>(r.data) + r.size};
    // For a row holding 5, null and true, the bytes are 01 0A, 00, 05. Column 2 skips three bytes
    // and yields 05.
    for (int i = 0; i < column; ++i)
        if (!reader.skip())
            return {};
    const unsigned char *from = reader.p;
    if (!reader.skip())
        return {};
    return std::string_view(reinterpret_cast<const char *>(from), size_t(reader.p - from));
}

// Decodes the row in one pass, where value() would start from the first cell for each column. The
// result has width entries: a shorter row leaves the rest invalid, and further cells are ignored.
QList<QVariant> RowStore::values(int row, int width) const
{
    QList<QVariant> out(width);
    if (row < 0 || row >= size())
        return out;
    const Ref &r = m_rows[size_t(row)];
    Reader reader{reinterpret_cast<const unsigned char *>(r.data),
                  reinterpret_cast<const unsigned char *>(r.data) + r.size};
    for (int i = 0; i < width && reader.p < reader.end; ++i)
        out[i] = reader.read();
    return out;
}
