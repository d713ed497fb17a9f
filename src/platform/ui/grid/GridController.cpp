#include "platform/ui/grid/GridController.h"

#include "platform/ui/grid/GridRowSource.h"
#include "platform/ui/grid/GridValues.h"

#include <QCollator>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace {

bool isNumber(const QVariant &v)
{
    return grid::isNumberType(v.typeId());
}

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

QCollator makeCollator(const QLocale &locale)
{
    QCollator made(locale);
    made.setCaseSensitivity(Qt::CaseInsensitive);
    return made;
}

bool isPrintableAscii(QStringView text)
{
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
            return false;
    return true;
}

// The collation of texts, and what lets printable ASCII texts skip it: the rank each
// such character has in the collation. Where the collation of these texts is
// nothing but their characters' ranks in turn (no contractions, nothing ignored),
// a text compares as its ranks; the locale is checked for that once.
struct Collation {
    QCollator collator;
    bool asciiChecked = false;
    bool asciiByRank = false;
    quint8 rank[128] = {};

    // The collation of two printable ASCII texts from the ranks alone.
    int compareByRank(QStringView a, QStringView b) const
    {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            const int x = rank[a[i].unicode()], y = rank[b[i].unicode()];
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }

    void checkAscii()
    {
        asciiChecked = true;
        std::vector<char16_t> chars;
        for (char16_t u = 0x20; u <= 0x7e; ++u)
            chars.push_back(u);
        const auto one = [](const char16_t &u) { return QStringView(&u, 1); };
        std::stable_sort(chars.begin(), chars.end(), [&](const char16_t &a, const char16_t &b) {
            return collator.compare(one(a), one(b)) < 0;
        });
        int r = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (i == 0 || collator.compare(one(chars[i - 1]), one(chars[i])) != 0)
                ++r;
            rank[chars[i]] = quint8(r);
        }
        // Every text of one or two characters, in collation order: neighbours must
        // compare alike by rank, else the locale joins or skips characters.
        QStringList samples;
        samples.reserve(int(chars.size() * (chars.size() + 1)));
        for (const char16_t a : chars) {
            samples.append(QString(QChar(a)));
            for (const char16_t b : chars)
                samples.append(QString(QChar(a)) + QChar(b));
        }
        std::vector<QCollatorSortKey> keys;
        keys.reserve(size_t(samples.size()));
        for (const QString &s : std::as_const(samples))
            keys.push_back(collator.sortKey(s));
        std::vector<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
        const auto sign = [](int v) { return (v > 0) - (v < 0); };
        for (size_t i = 1; i < order.size(); ++i) {
            const int a = order[i - 1], b = order[i];
            if (sign(keys[size_t(a)].compare(keys[size_t(b)])) !=
                sign(compareByRank(samples[a], samples[b])))
                return;
        }
        asciiByRank = true;
    }
};

QLocale collationLocale()
{
    // The C locale collates by code unit and ignores the case setting; English
    // rules give the order a user expects when no language is set.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

Collation &collation()
{
    // One per thread: QCollator is not safe to share, and exports may sort off the main thread.
    thread_local Collation c{makeCollator(collationLocale())};
    return c;
}

QCollator &collator()
{
    return collation().collator;
}

// Printable ASCII texts compare by rank when the locale allows; null when it does not.
const Collation *asciiCollation()
{
    Collation &c = collation();
    if (!c.asciiChecked)
        c.checkAscii();
    return c.asciiByRank ? &c : nullptr;
}

// Workers for large batches: as many as the cores this process may run on.
int workerCount()
{
    int cores = int(std::thread::hardware_concurrency());
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        cores = CPU_COUNT(&set);
#endif
    return std::clamp(cores, 1, 8);
}

// Runs fn(begin, end) over [0, count) in chunks on several threads when the batch is
// large enough to gain from it; on this thread alone otherwise.
template <typename Fn> void inParallel(int count, int minPerThread, Fn &&fn)
{
    const int threads = std::min(workerCount(), count / std::max(minPerThread, 1));
    if (threads <= 1) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    const int chunk = (count + threads - 1) / threads;
    for (int t = 1; t < threads; ++t) {
        const int begin = t * chunk, end = std::min(count, begin + chunk);
        if (begin >= end)
            continue;
        try {
            pool.emplace_back([&fn, begin, end] { fn(begin, end); });
        } catch (const std::system_error &) {
            fn(begin, end); // no thread to be had: this one does the chunk
        }
    }
    fn(0, std::min(count, chunk));
    for (std::thread &t : pool)
        t.join();
}

// Tables from this size on are worth reading on several threads.
constexpr int kParallelRows = 20000;

// std::sort for a strict total order: in parts on several threads when there are many,
// the sorted parts then merged in pairs.
template <typename T, typename Less> void sortInParts(std::vector<T> &v, Less less)
{
    const int parts = v.size() >= 8192 ? workerCount() : 1;
    if (parts <= 1) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (int p = 0; p <= parts; ++p)
        bounds.push_back(v.size() * size_t(p) / size_t(parts));
    inParallel(parts, 1, [&](int begin, int end) {
        for (int p = begin; p < end; ++p)
            std::sort(v.begin() + std::ptrdiff_t(bounds[size_t(p)]),
                      v.begin() + std::ptrdiff_t(bounds[size_t(p) + 1]), less);
    });
    std::vector<T> out(v.size());
    while (bounds.size() > 2) {
        const int runs = int(bounds.size()) - 1;
        const int pairs = (runs + 1) / 2;
        const auto at = [&](int i) { return std::ptrdiff_t(bounds[size_t(std::min(i, runs))]); };
        inParallel(pairs, 1, [&](int begin, int end) {
            for (int q = begin; q < end; ++q)
                std::merge(v.begin() + at(2 * q), v.begin() + at(2 * q + 1),
                           v.begin() + at(2 * q + 1), v.begin() + at(2 * q + 2),
                           out.begin() + at(2 * q), less);
        });
        std::vector<size_t> merged;
        for (int q = 0; q < pairs; ++q)
            merged.push_back(size_t(at(2 * q)));
        merged.push_back(v.size());
        bounds.swap(merged);
        v.swap(out);
    }
}

// Dates and times as numbers that order them; false for other values.
bool asNumber(const QVariant &v, double &number)
{
    if (isNumber(v)) {
        number = v.toDouble();
        // Not-a-number sorts first among numbers, so the order stays total.
        if (std::isnan(number))
            number = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (v.typeId() == QMetaType::QDate) {
        number = double(v.toDate().toJulianDay()) * 86400000.0;
        return true;
    }
    if (v.typeId() == QMetaType::QDateTime) {
        number = double(v.toDateTime().toMSecsSinceEpoch()) + 2440588.0 * 86400000.0;
        return true;
    }
    return false;
}

// A number's bits turned so that they order as the numbers do (zero of either sign alike).
quint64 orderedBits(double number)
{
    number += 0.0;
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    return bits & (quint64(1) << 63) ? ~bits : bits | (quint64(1) << 63);
}

// Sorts by the bits, keeping the order of equal ones: a byte at a time from the lowest,
// bytes that every entry shares skipped.
void sortByBits(std::vector<std::pair<quint64, int>> &v)
{
    std::vector<std::pair<quint64, int>> out(v.size());
    for (int shift = 0; shift < 64; shift += 8) {
        size_t start[257] = {};
        for (const auto &e : v)
            ++start[((e.first >> shift) & 0xff) + 1];
        if (std::find(std::begin(start), std::end(start), v.size()) != std::end(start))
            continue;
        for (int i = 1; i < 257; ++i)
            start[i] += start[i - 1];
        for (const auto &e : v)
            out[start[(e.first >> shift) & 0xff]++] = e;
        v.swap(out);
    }
}

// A text value without copying it when the variant holds a string.
QString textOfVariant(const QVariant &v)
{
    if (v.userType() == QMetaType::QString)
        return *static_cast<const QString *>(v.constData());
    return v.toString();
}

// The item no longer sorts the rows.
void unsort(GridItem &it)
{
    it.sortOrder = GridSortOrder::None;
    it.sortIndex = -1;
}

// An open table of entries by their hash, to find one noted before. An entry has a
// `hash` and a `value`; a slot whose value is below zero is empty.
template <typename Entry> class HashedEntries
{
public:
    explicit HashedEntries(size_t expected = 0)
    {
        size_t size = 1024;
        while (size < expected)
            size *= 2;
        m_table.resize(size);
    }
    // The entry of this hash that `same` takes for the one looked for; when there is
    // none, `fresh` is noted and the answer is null.
    template <typename Same> const Entry *find(const Entry &fresh, const Same &same)
    {
        const size_t mask = m_table.size() - 1;
        size_t at = slot(fresh.hash, mask);
        for (;; at = (at + 1) & mask) {
            const Entry &e = m_table[at];
            if (e.value < 0)
                break;
            if (e.hash == fresh.hash && same(e))
                return &e;
        }
        m_table[at] = fresh;
        if (++m_used * 2 > m_table.size())
            grow();
        return nullptr;
    }

private:
    static size_t slot(size_t hash, size_t mask)
    {
        return (hash * 0x9e3779b97f4a7c15ull) >> 20 & mask;
    }
    void grow()
    {
        std::vector<Entry> larger(m_table.size() * 2);
        const size_t mask = larger.size() - 1;
        for (const Entry &e : m_table)
            if (e.value >= 0) {
                size_t to = slot(e.hash, mask);
                while (larger[to].value >= 0)
                    to = (to + 1) & mask;
                larger[to] = e;
            }
        m_table.swap(larger);
    }
    std::vector<Entry> m_table;
    size_t m_used = 0;
};

// Rows by the text they hold, to find a text met before: each text's first row, whose
// value keeps the code units.
class TextRows
{
public:
    // The first row noted with this text; -1 when there is none, and `row` is noted.
    template <typename Units>
    int firstOf(size_t hash, std::u16string_view text, int row, const Units &units)
    {
        const Entry *known =
            m_rows.find({hash, row}, [&](const Entry &e) { return units(e.value) == text; });
        return known ? known->value : -1;
    }

private:
    struct Entry {
        size_t hash = 0;
        int value = -1; // the row
    };
    HashedEntries<Entry> m_rows;
};

// Values by the bytes they are kept as, to find one met before, numbered in the order
// first met.
class ByteValues
{
public:
    explicit ByteValues(int expected) : m_values(size_t(std::max(expected, 0)) / 4) {}
    // The number of the value with these bytes; -1 when new, which then gets `next`.
    int find(size_t hash, std::string_view bytes, int next)
    {
        const Entry *known =
            m_values.find({hash, bytes, next}, [&](const Entry &e) { return e.bytes == bytes; });
        return known ? known->value : -1;
    }

private:
    struct Entry {
        size_t hash = 0;
        std::string_view bytes;
        int value = -1;
    };
    HashedEntries<Entry> m_values;
};

// A number as valueToText() shows it. Formatting a double is slow and a column holds few
// distinct ones (ratings, prices), so each thread keeps the texts of those it met last.
const QString &numberText(double number)
{
    struct Slot {
        quint64 bits = 0;
        bool used = false;
        QString text;
    };
    thread_local std::array<Slot, 256> recent;
    quint64 bits;
    std::memcpy(&bits, &number, sizeof bits);
    Slot &slot = recent[size_t((bits * 0x9e3779b97f4a7c15ull) >> 56)];
    if (!slot.used || slot.bits != bits) {
        slot.used = true;
        slot.bits = bits;
        slot.text = QString::number(number, 'g', 15);
    }
    return slot.text;
}

} // namespace

// Sort keys of one item for every source row, kept between layouts and made
// again only for rows that change. Each key also gets a rank: rows compare by
// rank alone, and equal ranks mean equal keys (the same group).
//
// Texts are kept once each, however many rows hold them. A printable ASCII text
// (when the locale allows) gets a key of its characters' collation ranks, a zero
// and the text in lower case, so keys compare as bytes; any other text gets the
// collator's sort key, and the two kinds meet through the collator itself.
struct GridController::KeyCache {
    struct Value {
        enum Kind : quint8 { Null, Number, Text };
        Kind kind = Null;
        int text = -1; // index into texts
        double number = 0;
    };
    struct Text {
        QString text;      // after the sort key hook
        QString folded;    // without case: the group key, and the last word between texts
        quint32 keyAt = 0; // the ASCII key in asciiKeys, of 2 * size + 1 bytes
        bool byRank = false;
        bool prepared = false;                      // folded and keyed
        std::unique_ptr<QCollatorSortKey> collated; // texts compared by the collator
    };

    bool built = false;
    int field = -1;
    std::vector<QVariant> raw;    // the value as read: group captions
    std::vector<Value> keys;      // after the sort key hook
    std::vector<QVariant> hooked; // after the sort key hook, for a compare hook
    std::vector<qint64> rank;     // per row
    std::vector<int> byKey;       // rows in key order
    std::vector<int> valueRows;   // the first row of each distinct value, while keys are made
    QHash<qint64, int> captions;  // rank -> the row whose value a group shows
    std::vector<Text> texts;
    QHash<QString, int> textIndex;
    qsizetype unindexed = 0;     // the last texts, added without a look-up and not in textIndex
    bool valuesDistinct = false; // setKey() meets each value once: its text is not sought
    std::string asciiKeys;
    const Collation *ascii = nullptr; // the ranks of ASCII texts, where the locale allows them

    // Ranks leave room between neighbours, so a changed key mostly fits in a gap.
    static constexpr qint64 kGap = qint64(1) << 24;

    void clearTexts()
    {
        texts.clear();
        textIndex.clear();
        asciiKeys.clear();
        unindexed = 0;
    }
    // The text's index, added when new; its folded form and keys are made by makeKeys().
    // With `seek` false the text is added without a look-up, which finds it again later:
    // a text added twice sorts as one, so only memory is lost when it was there.
    int textOf(const QString &s, bool seek = true)
    {
        if (!seek) {
            ++unindexed;
            return addText(s);
        }
        if (unindexed > 0) {
            // Texts added without a look-up are found from now on.
            for (size_t i = texts.size() - size_t(unindexed); i < texts.size(); ++i)
                if (!textIndex.contains(texts[i].text))
                    textIndex.insert(texts[i].text, int(i));
            unindexed = 0;
        }
        const auto known = textIndex.constFind(s);
        if (known != textIndex.constEnd())
            return known.value();
        const int index = addText(s);
        textIndex.insert(s, index);
        return index;
    }
    int addText(const QString &s)
    {
        Text t;
        t.text = s;
        if (ascii && isPrintableAscii(s)) {
            t.byRank = true;
            t.keyAt = quint32(asciiKeys.size());
            asciiKeys.resize(asciiKeys.size() + size_t(2 * s.size() + 1));
        }
        texts.push_back(std::move(t));
        return int(texts.size()) - 1;
    }
    // A new text's folded form, and its ASCII key or its key from `own` (unused for ASCII).
    void prepare(Text &t, QCollator *own)
    {
        t.prepared = true;
        const QString &s = t.text;
        if (!t.byRank) {
            t.folded = s.toCaseFolded();
            t.collated = std::make_unique<QCollatorSortKey>(own->sortKey(s));
            return;
        }
        const qsizetype n = s.size();
        char *out = asciiKeys.data() + t.keyAt;
        QString folded(n, Qt::Uninitialized);
        char16_t *f = reinterpret_cast<char16_t *>(folded.data());
        bool lower = true;
        for (qsizetype i = 0; i < n; ++i) {
            char16_t u = s[i].unicode();
            out[i] = char(ascii->rank[u]);
            if (u >= u'A' && u <= u'Z') {
                u = char16_t(u + 32);
                lower = false;
            }
            out[n + 1 + i] = char(u);
            f[i] = u;
        }
        out[n] = 0;
        t.folded = lower ? s : folded;
    }
    // Folded forms and keys of the texts added since `from`, on several threads for many.
    void makeKeys(int from)
    {
        std::vector<int> fresh;
        for (int i = from; i < int(texts.size()); ++i)
            if (!texts[size_t(i)].prepared)
                fresh.push_back(i);
        if (fresh.empty())
            return;
        if (fresh.size() < 2048) {
            for (const int i : fresh)
                prepare(texts[size_t(i)], &collator());
            return;
        }
        const QLocale locale = collator().locale();
        inParallel(int(fresh.size()), 1024, [&](int begin, int end) {
            // A collator per thread, made as the caller's is, when a text needs one.
            std::optional<QCollator> own;
            for (int m = begin; m < end; ++m) {
                Text &t = texts[size_t(fresh[size_t(m)])];
                if (!t.byRank && !own)
                    own.emplace(makeCollator(locale));
                prepare(t, own ? &*own : nullptr);
            }
        });
    }
    std::string_view asciiKey(const Text &t) const
    {
        return std::string_view(asciiKeys).substr(t.keyAt, size_t(2 * t.text.size() + 1));
    }
    // The collation alone.
    int collateTexts(int a, int b) const
    {
        if (a == b)
            return 0;
        const Text &x = texts[size_t(a)], &y = texts[size_t(b)];
        if (x.byRank && y.byRank) {
            const std::string_view p = asciiKey(x).substr(0, size_t(x.text.size()));
            const std::string_view q = asciiKey(y).substr(0, size_t(y.text.size()));
            const int c = p.compare(q);
            return (c > 0) - (c < 0);
        }
        if (x.collated && y.collated)
            return x.collated->compare(*y.collated);
        return collator().compare(x.text, y.text);
    }
    // The collation, then case-folded code units: equal only for one group.
    int compareTexts(int a, int b) const
    {
        if (a == b)
            return 0;
        const Text &x = texts[size_t(a)], &y = texts[size_t(b)];
        if (x.byRank && y.byRank) {
            const int c = asciiKey(x).compare(asciiKey(y));
            return (c > 0) - (c < 0);
        }
        const int c = collateTexts(a, b);
        return c != 0 ? c : x.folded.compare(y.folded);
    }
    // Null first; numbers before texts when a column mixes them.
    int collate(int a, int b) const
    {
        const Value &x = keys[size_t(a)], &y = keys[size_t(b)];
        if (x.kind != y.kind)
            return x.kind < y.kind ? -1 : 1;
        switch (x.kind) {
        case Value::Null:
            return 0;
        case Value::Number:
            return x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
        case Value::Text:
            return collateTexts(x.text, y.text);
        }
        return 0;
    }
    int compare(int a, int b) const
    {
        const Value &x = keys[size_t(a)], &y = keys[size_t(b)];
        if (x.kind == Value::Text && y.kind == Value::Text)
            return compareTexts(x.text, y.text);
        return collate(a, b);
    }
    const QString &folded(int row) const
    {
        static const QString none;
        const Value &v = keys[size_t(row)];
        return v.kind == Value::Text ? texts[size_t(v.text)].folded : none;
    }
    // Of the rows with this rank, the one whose text is first in code-unit order:
    // "Beka" for {"beka", "Beka"}, whatever the sorting or filtering.
    // `all`: every row of the rank in any order (the records of a top-level group when
    // nothing is filtered out), which spares the search for them.
    int captionRow(qint64 r, const int *all = nullptr, int count = 0)
    {
        const auto known = captions.constFind(r);
        if (known != captions.constEnd())
            return known.value();
        const auto units = [](const QVariant &v) {
            const QString &s = *static_cast<const QString *>(v.constData());
            return std::u16string_view(reinterpret_cast<const char16_t *>(s.constData()),
                                       size_t(s.size()));
        };
        const auto least = [&](auto begin, auto end) {
            int best = begin != end ? *begin : -1;
            for (auto it = begin; it != end; ++it) {
                const QVariant &v = raw[size_t(*it)];
                const QVariant &b = raw[size_t(best)];
                if (v.userType() == QMetaType::QString && b.userType() == QMetaType::QString &&
                    units(v) < units(b))
                    best = *it;
            }
            return best;
        };
        int best = -1;
        const bool texts = all && std::all_of(all, all + count, [this](int row) {
                               return raw[size_t(row)].userType() == QMetaType::QString;
                           });
        if (texts) {
            // The least text, and the first row of it: found as fast as a kept one.
            for (const int *it = all; it != all + count; ++it) {
                if (best < 0) {
                    best = *it;
                    continue;
                }
                const std::u16string_view a = units(raw[size_t(*it)]), b = units(raw[size_t(best)]);
                // Rows of one text mostly share it.
                const int order = a.data() == b.data() && a.size() == b.size() ? 0 : a.compare(b);
                if (order < 0 || (order == 0 && *it < best))
                    best = *it;
            }
        } else {
            const auto from =
                std::lower_bound(byKey.begin(), byKey.end(), r,
                                 [this](int a, qint64 value) { return rank[size_t(a)] < value; });
            auto to = from;
            while (to != byKey.end() && rank[size_t(*to)] == r)
                ++to;
            best = least(from, to);
        }
        if (!texts)
            captions.insert(r, best);
        return best;
    }
    // The caption rows of every rank at once, from the first row of each distinct value
    // in row order: the rows that repeat a value add nothing.
    void noteCaptions(const std::vector<int> &valueRows)
    {
        const auto units = [](const QVariant &v) {
            const QString &s = *static_cast<const QString *>(v.constData());
            return std::u16string_view(reinterpret_cast<const char16_t *>(s.constData()),
                                       size_t(s.size()));
        };
        captions.clear();
        captions.reserve(qsizetype(valueRows.size()));
        for (const int row : valueRows) {
            const auto known = captions.find(rank[size_t(row)]);
            if (known == captions.end()) {
                captions.insert(rank[size_t(row)], row);
                continue;
            }
            const QVariant &v = raw[size_t(row)], &best = raw[size_t(known.value())];
            if (v.userType() == QMetaType::QString && best.userType() == QMetaType::QString &&
                units(v) < units(best))
                known.value() = row;
        }
    }
    void renumber()
    {
        captions.clear();
        qint64 r = 0;
        for (size_t i = 0; i < byKey.size(); ++i) {
            if (i == 0 || compare(byKey[i - 1], byKey[i]) != 0)
                r += kGap;
            rank[size_t(byKey[i])] = r;
        }
    }
    // Texts in key order: those by rank and the others each sorted their own way,
    // then merged, the collator called only where the two kinds meet.
    std::vector<int> textOrder() const
    {
        // The ASCII keys side by side, so the sort compares them without a look-up.
        std::vector<std::pair<std::string_view, int>> byRank;
        std::vector<int> slow;
        byRank.reserve(texts.size());
        for (int i = 0; i < int(texts.size()); ++i) {
            if (texts[size_t(i)].byRank)
                byRank.emplace_back(asciiKey(texts[size_t(i)]), i);
            else
                slow.push_back(i);
        }
        sortInParts(byRank, [](const std::pair<std::string_view, int> &a,
                               const std::pair<std::string_view, int> &b) {
            const int c = a.first.compare(b.first);
            return c != 0 ? c < 0 : a.second < b.second;
        });
        std::vector<int> fast(byRank.size());
        for (size_t i = 0; i < byRank.size(); ++i)
            fast[i] = byRank[i].second;
        std::sort(slow.begin(), slow.end(), [this](int a, int b) {
            const int c = compareTexts(a, b);
            return c != 0 ? c < 0 : a < b;
        });
        if (slow.empty())
            return fast;
        std::vector<int> order;
        order.reserve(texts.size());
        const auto less = [this](int a, int b) {
            const int c = compareTexts(a, b);
            return c != 0 ? c < 0 : a < b;
        };
        auto at = fast.begin();
        for (const int s : slow) {
            // Galloping: the next slow text usually lands a little further on.
            size_t step = 1;
            auto lo = at;
            auto hi = at;
            while (hi != fast.end() && less(*hi, s)) {
                lo = hi + 1;
                hi = size_t(fast.end() - hi) > step ? hi + ptrdiff_t(step) : fast.end();
                step *= 2;
            }
            const auto to = std::lower_bound(lo, hi, s, less);
            order.insert(order.end(), at, to);
            order.push_back(s);
            at = to;
        }
        order.insert(order.end(), at, fast.end());
        return order;
    }
    // Ranks and key order of every row at once, after all keys were filled.
    void rankAll()
    {
        const size_t n = keys.size();
        captions.clear();
        byKey.clear();
        byKey.reserve(n);
        rank.assign(n, 0);
        qint64 r = 0;
        // Null values, in row order.
        bool any = false;
        for (size_t row = 0; row < n; ++row)
            if (keys[row].kind == Value::Null) {
                if (!any)
                    r += kGap;
                any = true;
                rank[row] = r;
                byKey.push_back(int(row));
            }
        // Numbers.
        std::vector<std::pair<quint64, int>> numbers;
        for (size_t row = 0; row < n; ++row)
            if (keys[row].kind == Value::Number)
                numbers.emplace_back(orderedBits(keys[row].number), int(row));
        sortByBits(numbers);
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (i == 0 || numbers[i].first != numbers[i - 1].first)
                r += kGap;
            rank[size_t(numbers[i].second)] = r;
            byKey.push_back(numbers[i].second);
        }
        // Texts: a rank per text, then the rows counted into place by it.
        if (texts.empty())
            return;
        const std::vector<int> order = textOrder();
        std::vector<int> slot(texts.size()); // text -> index of its rank among texts
        std::vector<qint64> textRank;
        textRank.reserve(order.size());
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || compareTexts(order[i - 1], order[i]) != 0)
                textRank.push_back(r += kGap);
            slot[size_t(order[i])] = int(textRank.size()) - 1;
        }
        std::vector<int> start(textRank.size() + 1, 0);
        for (size_t row = 0; row < n; ++row)
            if (keys[row].kind == Value::Text)
                ++start[size_t(slot[size_t(keys[row].text)]) + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        const size_t base = byKey.size();
        byKey.resize(base + size_t(start.back()));
        for (size_t row = 0; row < n; ++row)
            if (keys[row].kind == Value::Text) {
                const int s = slot[size_t(keys[row].text)];
                rank[row] = textRank[size_t(s)];
                byKey[base + size_t(start[size_t(s)]++)] = int(row);
            }
    }
    // Places a row whose key is new (not in byKey yet).
    void place(int row)
    {
        auto it = std::lower_bound(byKey.begin(), byKey.end(), row,
                                   [this](int a, int r) { return compare(a, r) < 0; });
        if (it != byKey.end() && compare(*it, row) == 0) {
            rank[size_t(row)] = rank[size_t(*it)];
        } else {
            const auto gap = [&] {
                const qint64 lo = it != byKey.begin() ? rank[size_t(*(it - 1))] : 0;
                const qint64 hi = it != byKey.end() ? rank[size_t(*it)] : lo + 2 * kGap;
                return std::pair(lo, hi);
            };
            auto [lo, hi] = gap();
            if (hi - lo < 2) {
                renumber();
                std::tie(lo, hi) = gap();
            }
            rank[size_t(row)] = lo + (hi - lo) / 2;
        }
        captions.remove(rank[size_t(row)]);
        byKey.insert(it, row);
    }
    // Takes a row out of byKey before its key changes.
    void unplace(int row)
    {
        const qint64 r = rank[size_t(row)];
        captions.remove(r);
        auto it = std::lower_bound(byKey.begin(), byKey.end(), r,
                                   [this](int a, qint64 value) { return rank[size_t(a)] < value; });
        for (; it != byKey.end() && rank[size_t(*it)] == r; ++it)
            if (*it == row) {
                byKey.erase(it);
                return;
            }
    }
};

GridController::GridController(QObject *parent) : QObject(parent) {}

GridController::~GridController() = default;

void GridController::setSource(GridRowSource *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_selected.clear();
    m_focusedRecord = -1;
    m_focusedGroup = -1;
    m_changedRecords.clear();
    if (source) {
        connect(source, &GridRowSource::reset, this, [this] {
            // Rows may have been renumbered: keep only what the key field can find again.
            m_selected.clear();
            if (m_focusedKey.isNull())
                m_focusedRecord = -1;
            m_changedRecords.clear();
            invalidateCaches();
            m_pending = true;
            requestApply();
        });
        connect(source, &GridRowSource::rowsInserted, this, &GridController::sourceRowsInserted);
        connect(source, &GridRowSource::rowsRemoved, this, &GridController::sourceRowsRemoved);
        connect(source, &GridRowSource::rowChanged, this, &GridController::sourceRowChanged);
        connect(source, &QObject::destroyed, this, [this] {
            m_records.clear();
            m_rows.clear();
            m_groups.clear();
            m_rootGroups.clear();
            m_rowOfRecord.clear();
            m_positionOfRecord.clear();
            m_knownRows = 0;
        });
    }
    invalidateCaches();
    m_pending = true;
    requestApply();
}

int GridController::addItem(const GridItem &item)
{
    m_items.push_back(item);
    m_fields.push_back(m_source ? m_source->fieldIndex(item.fieldName) : -1);
    const int index = int(m_items.size()) - 1;
    m_order.append(index);
    m_pendingItems = true;
    m_pending = true;
    requestApply();
    return index;
}

void GridController::clearItems()
{
    m_keyCaches.clear();
    m_items.clear();
    m_fields.clear();
    m_order.clear();
    m_pendingItems = true;
    m_pending = true;
    requestApply();
}

void GridController::updateItem(int index, const std::function<void(GridItem &)> &change)
{
    if (index < 0 || index >= itemCount())
        return;
    GridItem &it = m_items[size_t(index)];
    const GridItem before = it;
    change(it);
    // Shown texts change with the field, visibility or text hook, not with widths or sorting.
    if (it.fieldName != before.fieldName || it.visible != before.visible ||
        bool(it.displayText) != bool(before.displayText) ||
        (it.displayText && it.displayText.target_type() != before.displayText.target_type()))
        invalidateSearch();
    if (it.groupIndex != before.groupIndex)
        m_pendingGrouping = true;
    m_pendingItems = true;
    if (it.fieldName != before.fieldName || it.sortOrder != before.sortOrder ||
        it.sortIndex != before.sortIndex || it.groupIndex != before.groupIndex ||
        it.visible != before.visible)
        m_pending = true;
    requestApply();
}

int GridController::itemByName(const QString &name) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[size_t(i)].name == name)
            return i;
    return -1;
}

int GridController::itemByFieldName(const QString &fieldName) const
{
    for (const int i : m_order)
        if (m_items[size_t(i)].fieldName == fieldName)
            return i;
    return -1;
}

int GridController::itemField(int index) const
{
    return index >= 0 && index < int(m_fields.size()) ? m_fields[size_t(index)] : -1;
}

void GridController::moveItem(int index, int position)
{
    const int from = int(m_order.indexOf(index));
    if (from < 0)
        return;
    position = std::clamp(position, 0, int(m_order.size()) - 1);
    if (from == position)
        return;
    m_order.move(from, position);
    m_pendingItems = true;
    requestApply();
}

QList<int> GridController::visibleItems() const
{
    QList<int> list;
    for (const int i : m_order)
        if (m_items[size_t(i)].visible)
            list.append(i);
    return list;
}

void GridController::setItemVisible(int index, bool visible)
{
    updateItem(index, [visible](GridItem &it) { it.visible = visible; });
}

void GridController::setItemWidth(int index, int width)
{
    updateItem(index, [width](GridItem &it) { it.width = std::max(width, it.minWidth); });
}

void GridController::setSortOrder(int index, GridSortOrder order, bool add)
{
    if (index < 0 || index >= itemCount())
        return;
    beginUpdate();
    QList<int> sorted = sortedItems();
    if (!add) {
        for (const int i : sorted)
            if (i != index)
                updateItem(i, unsort);
        sorted.clear();
        if (m_items[size_t(index)].sortIndex >= 0)
            sorted.append(index);
    }
    sorted.removeAll(index);
    if (order != GridSortOrder::None && m_items[size_t(index)].groupIndex < 0)
        sorted.append(index);
    for (int pos = 0; pos < sorted.size(); ++pos)
        updateItem(sorted[pos], [pos](GridItem &it) { it.sortIndex = pos; });
    updateItem(index, [order](GridItem &it) {
        it.sortOrder = order;
        if (order == GridSortOrder::None)
            it.sortIndex = -1;
    });
    endUpdate();
}

void GridController::clearSorting(bool includingGrouped)
{
    beginUpdate();
    for (int i = 0; i < itemCount(); ++i) {
        if (!includingGrouped && m_items[size_t(i)].groupIndex >= 0)
            continue;
        updateItem(i, unsort);
    }
    endUpdate();
}

QList<int> GridController::sortedItems() const
{
    QList<int> list;
    for (int i = 0; i < itemCount(); ++i) {
        const GridItem &it = m_items[size_t(i)];
        if (it.groupIndex < 0 && it.sortOrder != GridSortOrder::None)
            list.append(i);
    }
    // Items without a sort index (set directly) go last, in item order.
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        const int x = m_items[size_t(a)].sortIndex, y = m_items[size_t(b)].sortIndex;
        return (x < 0 ? INT_MAX : x) < (y < 0 ? INT_MAX : y);
    });
    return list;
}

void GridController::resort()
{
    // Stale keys are let go at once rather than kept until they are made again.
    for (auto &cache : m_keyCaches)
        cache.reset();
    m_pending = true;
    requestApply();
}

void GridController::setCompareHook(CompareHook hook)
{
    m_compareHook = std::move(hook);
    resort();
}

void GridController::setSortKeyHook(SortKeyHook hook)
{
    m_sortKeyHook = std::move(hook);
    resort();
}

int GridController::defaultCompare(const QVariant &a, const QVariant &b)
{
    // Null first; numbers, dates and times before texts when a column mixes them.
    const auto kind = [](const QVariant &v, double &number) {
        return isNull(v) ? 0 : asNumber(v, number) ? 1 : 2;
    };
    double x = 0, y = 0;
    const int ka = kind(a, x), kb = kind(b, y);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    if (ka == 1)
        return x < y ? -1 : (x > y ? 1 : 0);
    if (ka == 2)
        return collator().compare(textOfVariant(a), textOfVariant(b));
    return 0;
}

void GridController::setGroupIndex(int index, int position)
{
    if (index < 0 || index >= itemCount())
        return;
    QList<int> grouped = groupedItems();
    grouped.removeAll(index);
    if (position >= 0)
        grouped.insert(std::clamp(position, 0, int(grouped.size())), index);
    beginUpdate();
    updateItem(index, [](GridItem &it) { it.groupIndex = -1; });
    for (int pos = 0; pos < grouped.size(); ++pos)
        updateItem(grouped[pos], [pos](GridItem &it) {
            it.groupIndex = pos;
            // A grouped column always sorts; ascending unless the user chose otherwise.
            if (it.sortOrder == GridSortOrder::None)
                it.sortOrder = GridSortOrder::Ascending;
            it.sortIndex = -1;
        });
    if (position < 0)
        updateItem(index, unsort);
    endUpdate();
}

QList<int> GridController::groupedItems() const
{
    QList<int> list;
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[size_t(i)].groupIndex >= 0)
            list.append(i);
    std::stable_sort(list.begin(), list.end(), [this](int a, int b) {
        return m_items[size_t(a)].groupIndex < m_items[size_t(b)].groupIndex;
    });
    return list;
}

void GridController::clearGrouping()
{
    beginUpdate();
    for (const int i : groupedItems())
        setGroupIndex(i, -1);
    endUpdate();
}

void GridController::filterChanged()
{
    m_pending = true;
    requestApply();
    emit filterCriteriaChanged();
}

void GridController::setFilterActive(bool on)
{
    if (m_filter.isActive() == on)
        return;
    m_filter.setActive(on);
    filterChanged();
}

void GridController::setFindText(const QString &text)
{
    if (text == m_findText)
        return;
    m_findText = text;
    m_findWords = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    m_foldedWords.clear();
    m_asciiWords.clear();
    for (const QString &word : std::as_const(m_findWords)) {
        m_foldedWords.append(word.toCaseFolded());
        const QString &folded = m_foldedWords.back();
        const bool ascii =
            std::all_of(folded.begin(), folded.end(), [](QChar ch) { return ch.unicode() < 0x80; });
        m_asciiWords.push_back(ascii ? std::optional(folded.toStdString()) : std::nullopt);
    }
    m_pending = true;
    requestApply();
}

void GridController::beginUpdate()
{
    ++m_updateDepth;
}

void GridController::endUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        requestApply();
}

void GridController::refresh()
{
    // Values may have changed behind the source's back: make every kept key anew.
    invalidateCaches();
    m_pending = true;
    requestApply();
}

void GridController::requestApply()
{
    if (m_updateDepth > 0)
        return;
    const bool items = m_pendingItems;
    const bool grouping = m_pendingGrouping;
    m_pendingItems = m_pendingGrouping = false;
    if (m_pending) {
        m_pending = false;
        apply();
    }
    if (items)
        emit itemsChanged();
    if (grouping)
        emit groupingChanged();
}

void GridController::resolveFields()
{
    m_fields.assign(m_items.size(), -1);
    if (!m_source)
        return;
    for (size_t i = 0; i < m_items.size(); ++i)
        m_fields[i] = m_source->fieldIndex(m_items[i].fieldName);
}

void GridController::invalidateCaches()
{
    for (auto &cache : m_keyCaches)
        cache.reset();
    m_knownRows = m_source ? m_source->rowCount() : 0;
    m_searchTexts.clear();
    m_searchTexts.reserve(size_t(m_knownRows) + size_t(m_knownRows) / 8 + 64);
    m_searchTexts.resize(size_t(m_knownRows));
    m_searchValid.assign(size_t(m_knownRows), NoSearchText);
    m_keyHashValid = false;
    m_keyHash.clear();
    m_recordKeys.clear();
}

void GridController::invalidateSearch()
{
    std::fill(m_searchValid.begin(), m_searchValid.end(), NoSearchText);
}

GridController::KeyCache &GridController::keys(int item)
{
    if (m_keyCaches.size() < m_items.size())
        m_keyCaches.resize(m_items.size());
    auto &slot = m_keyCaches[size_t(item)];
    if (!slot)
        slot = std::make_unique<KeyCache>();
    KeyCache &c = *slot;
    const int field = m_fields[size_t(item)];
    const size_t n = size_t(m_knownRows);
    if (!c.built || c.field != field || c.keys.size() != n) {
        c.built = true;
        c.field = field;
        c.ascii = asciiCollation();
        c.clearTexts();
        // Room for rows added later, so one new row rarely moves them all.
        const size_t room = n + n / 8 + 64;
        c.raw.reserve(room);
        c.keys.reserve(room);
        c.rank.reserve(room);
        c.byKey.reserve(room);
        c.raw.assign(n, QVariant());
        c.keys.assign(n, KeyCache::Value());
        c.hooked.assign(m_compareHook ? n : 0, QVariant());
        fillAllKeys(c, item);
        c.makeKeys(0);
        c.rankAll();
        if (!c.valueRows.empty()) {
            c.noteCaptions(c.valueRows);
            c.valueRows = std::vector<int>();
        }
    }
    return c;
}

bool GridController::fillKeysByBytes(KeyCache &c, int item)
{
    const int n = int(c.keys.size());
    std::string_view probe;
    if (n == 0 || c.field < 0 || !m_source || !m_source->valueBytes(0, c.field, probe))
        return false;
    const bool threads = n >= kParallelRows && m_source->fieldReadableFromAnyThread(c.field);
    const auto run = [threads, n](auto &&fn) {
        if (threads)
            inParallel(n, kParallelRows / 2, fn);
        else
            fn(0, n);
    };
    // Each row's bytes and their hash, the rows dealt into parts by the hash: a part's
    // values are found on one thread, in a table of its own. Rows are read in as many
    // chunks as there are parts, so a part's rows are in row order chunk after chunk.
    // A row the source keeps no bytes of is read alone.
    const size_t rows = size_t(n);
    const int parts = threads ? workerCount() : 1;
    std::vector<std::string_view> cells(rows);
    std::vector<size_t> hashes(rows);
    std::vector<std::vector<std::vector<int>>> dealt(static_cast<size_t>(parts)); // chunk, part
    const auto partOf = [parts](size_t hash) { return int((hash >> 40) % size_t(parts)); };
    inParallel(parts, 1, [&](int begin, int end) {
        for (int chunk = begin; chunk < end; ++chunk) {
            std::vector<std::vector<int>> &mine = dealt[size_t(chunk)];
            mine.resize(size_t(parts));
            for (auto &part : mine)
                part.reserve(rows / size_t(parts * parts) + 16);
            const int from = int(rows * size_t(chunk) / size_t(parts));
            const int to = int(rows * size_t(chunk + 1) / size_t(parts));
            for (int row = from; row < to; ++row) {
                std::string_view &bytes = cells[size_t(row)];
                if (!m_source->valueBytes(row, c.field, bytes) || bytes.empty())
                    continue;
                const size_t hash = std::hash<std::string_view>()(bytes);
                hashes[size_t(row)] = hash;
                mine[size_t(partOf(hash))].push_back(row);
            }
        }
    });
    // The distinct values: `firstOf` gives each row the first row holding its value.
    std::vector<int> firstOf(rows, -1);
    std::vector<std::vector<int>> firstRows(dealt.size()); // per part
    inParallel(parts, 1, [&](int begin, int end) {
        for (int part = begin; part < end; ++part) {
            ByteValues seen(n / parts);
            std::vector<int> &firsts = firstRows[size_t(part)];
            for (const auto &chunk : dealt)
                for (const int row : chunk[size_t(part)]) {
                    const int known =
                        seen.find(hashes[size_t(row)], cells[size_t(row)], int(firsts.size()));
                    if (known < 0)
                        firsts.push_back(row);
                    firstOf[size_t(row)] = known < 0 ? row : firsts[size_t(known)];
                }
        }
    });
    // Each distinct value read once and keyed at its first row, in row order; the rows
    // without bytes on their own.
    std::vector<int> keyed;
    for (const std::vector<int> &firsts : firstRows)
        keyed.insert(keyed.end(), firsts.begin(), firsts.end());
    std::sort(keyed.begin(), keyed.end());
    // On worker threads for a large table: the values read and turned into keys.
    std::vector<QVariant> values(keyed.size());
    std::vector<std::optional<QVariant>> hookedKeys(keyed.size());
    const GridItem &it = m_items[size_t(item)];
    const auto readValues = [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            values[size_t(i)] = m_source->value(keyed[size_t(i)], c.field);
            if (m_sortKeyHook)
                hookedKeys[size_t(i)] = m_sortKeyHook(it, values[size_t(i)]);
        }
    };
    if (threads)
        inParallel(int(keyed.size()), 1024, readValues);
    else
        readValues(0, int(keyed.size()));
    // Distinct values mostly make distinct texts: they are added without a look-up.
    c.texts.reserve(c.texts.size() + keyed.size());
    c.valuesDistinct = true;
    for (size_t i = 0; i < keyed.size(); ++i)
        setKey(c, keyed[i], std::move(values[i]), std::move(hookedKeys[i]), true);
    c.valuesDistinct = false;
    for (int row = 0; row < n; ++row)
        if (cells[size_t(row)].empty()) {
            setKey(c, item, row, m_source->value(row, c.field), true);
            keyed.push_back(row);
        }
    if (keyed.size() > values.size())
        std::sort(keyed.begin(), keyed.end());
    c.valueRows.swap(keyed);
    // Every other row shares its value's key and value.
    run([&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const int first = firstOf[size_t(row)];
            if (first < 0 || first == row)
                continue;
            c.keys[size_t(row)] = c.keys[size_t(first)];
            c.raw[size_t(row)] = c.raw[size_t(first)];
            if (!c.hooked.empty())
                c.hooked[size_t(row)] = c.hooked[size_t(first)];
        }
    });
    return true;
}

void GridController::fillAllKeys(KeyCache &c, int item)
{
    if (fillKeysByBytes(c, item))
        return;
    const int n = int(c.keys.size());
    // The hook turns a value into its key: rows that hold the same text share the key
    // made for the first of them, and its value.
    const bool memo = m_sortKeyHook && !m_compareHook;
    const auto units = [&c](int row) {
        const QString &s = *static_cast<const QString *>(c.raw[size_t(row)].constData());
        return std::u16string_view(reinterpret_cast<const char16_t *>(s.constData()),
                                   size_t(s.size()));
    };
    const auto hashOf = [](std::u16string_view text) {
        return std::hash<std::u16string_view>()(text);
    };
    // A large table's values are read on several threads where the source allows it;
    // each thread already finds the texts met again in its own rows.
    const bool readAhead = n >= kParallelRows && c.field >= 0 && m_source &&
                           m_source->fieldReadableFromAnyThread(c.field);
    std::vector<size_t> hashes(readAhead && memo ? size_t(n) : 0);
    std::vector<int> sameAs(hashes.size()); // the first row of the text in its thread's rows
    if (readAhead)
        inParallel(n, kParallelRows / 2, [&](int begin, int end) {
            TextRows seen;
            for (int row = begin; row < end; ++row) {
                QVariant &v = c.raw[size_t(row)];
                v = m_source->value(row, c.field);
                if (hashes.empty())
                    continue;
                sameAs[size_t(row)] = row;
                if (v.userType() != QMetaType::QString)
                    continue;
                const std::u16string_view text = units(row);
                hashes[size_t(row)] = hashOf(text);
                const int first = seen.firstOf(hashes[size_t(row)], text, row, units);
                if (first >= 0) {
                    v = c.raw[size_t(first)];
                    sameAs[size_t(row)] = first;
                }
            }
        });
    const auto read = [&](int row) {
        if (readAhead)
            return c.raw[size_t(row)];
        return c.field >= 0 && m_source ? m_source->value(row, c.field) : QVariant();
    };
    if (!memo) {
        for (int row = 0; row < n; ++row)
            setKey(c, item, row, read(row), true);
        return;
    }
    TextRows seen;
    int firstNull = -1;
    for (int row = 0; row < n; ++row) {
        if (!sameAs.empty() && sameAs[size_t(row)] != row) {
            c.keys[size_t(row)] = c.keys[size_t(sameAs[size_t(row)])];
            continue;
        }
        if (!readAhead)
            c.raw[size_t(row)] = read(row);
        const QVariant &v = c.raw[size_t(row)];
        if (v.userType() != QMetaType::QString) {
            if (isNull(v) && firstNull >= 0 &&
                v.metaType() == c.raw[size_t(firstNull)].metaType()) {
                c.keys[size_t(row)] = c.keys[size_t(firstNull)];
                c.raw[size_t(row)] = c.raw[size_t(firstNull)];
                continue;
            }
            if (isNull(v) && firstNull < 0)
                firstNull = row;
            setKey(c, item, row, QVariant(v), true);
            continue;
        }
        const std::u16string_view text = units(row);
        const size_t hash = hashes.empty() ? hashOf(text) : hashes[size_t(row)];
        const int first = seen.firstOf(hash, text, row, units);
        if (first >= 0) {
            c.keys[size_t(row)] = c.keys[size_t(first)];
            c.raw[size_t(row)] = c.raw[size_t(first)];
            continue;
        }
        setKey(c, item, row, QVariant(v), true);
    }
}

void GridController::fillKeys(KeyCache &c, int item, int row, bool bulk)
{
    setKey(c, item, row, c.field >= 0 && m_source ? m_source->value(row, c.field) : QVariant(),
           bulk);
}

void GridController::setKey(KeyCache &c, int item, int row, QVariant v, bool bulk)
{
    std::optional<QVariant> hookedKey;
    if (m_sortKeyHook)
        hookedKey = m_sortKeyHook(m_items[size_t(item)], v);
    setKey(c, row, std::move(v), std::move(hookedKey), bulk);
}

void GridController::setKey(KeyCache &c, int row, QVariant v, std::optional<QVariant> hookedKey,
                            bool bulk)
{
    const QVariant &k = hookedKey ? *hookedKey : v;
    KeyCache::Value &key = c.keys[size_t(row)];
    key = KeyCache::Value();
    if (isNull(k)) {
        key.kind = KeyCache::Value::Null;
    } else if (asNumber(k, key.number)) {
        key.kind = KeyCache::Value::Number;
    } else {
        key.kind = KeyCache::Value::Text;
        const int before = int(c.texts.size());
        key.text = k.userType() == QMetaType::QString
                       ? c.textOf(*static_cast<const QString *>(k.constData()), !c.valuesDistinct)
                       : c.textOf(k.toString(), !c.valuesDistinct);
        if (!bulk)
            c.makeKeys(before);
    }
    if (!c.hooked.empty())
        c.hooked[size_t(row)] = k;
    if (!hookedKey && key.kind == KeyCache::Value::Text && v.userType() == QMetaType::QString)
        c.raw[size_t(row)] = c.texts[size_t(key.text)].text; // one copy of each text
    else
        c.raw[size_t(row)] = std::move(v);
}

void GridController::prepareSortColumns()
{
    m_sortColumns.clear();
    for (const int i : groupedItems())
        m_sortColumns.push_back(
            {i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, true, nullptr});
    for (const int i : sortedItems())
        m_sortColumns.push_back(
            {i, m_items[size_t(i)].sortOrder == GridSortOrder::Descending, false, nullptr});
    for (SortColumn &col : m_sortColumns)
        col.rank = keys(col.item).rank.data();
}

bool GridController::lessRecord(int a, int b) const
{
    if (!m_compareHook) {
        for (const SortColumn &col : m_sortColumns) {
            const qint64 x = col.rank[a], y = col.rank[b];
            if (x != y)
                return col.descending ? x > y : x < y;
        }
        return a < b;
    }
    for (const SortColumn &col : m_sortColumns) {
        const KeyCache &c = *m_keyCaches[size_t(col.item)];
        std::optional<int> hooked;
        if (m_compareHook)
            hooked =
                m_compareHook(m_items[size_t(col.item)], c.hooked[size_t(a)], c.hooked[size_t(b)]);
        int r = hooked ? *hooked : c.collate(a, b);
        // Values a group joins stay together even where the collation calls
        // different texts equal.
        if (r == 0 && col.group)
            r = c.folded(a).compare(c.folded(b));
        if (r != 0)
            return col.descending ? r > 0 : r < 0;
    }
    // Equal rows keep the source's order: the order is total, so a record placed
    // alone lands where a full sort would put it.
    return a < b;
}

void GridController::makeSearchText(int row) const
{
    // The shown texts, one per line, without case. While they are ASCII they are
    // folded straight into bytes, values shown as stored read without the round
    // trip through displayText(); other characters start again the general way.
    thread_local std::string bytes;
    bytes.clear();
    const auto addAscii = [](QStringView s) {
        const size_t at = bytes.size();
        bytes.resize(at + size_t(s.size()));
        char *p = bytes.data() + at;
        for (const QChar ch : s) {
            char16_t u = ch.unicode();
            if (u >= 0x80)
                return false;
            if (u >= u'A' && u <= u'Z')
                u = char16_t(u + 32);
            *p++ = char(u);
        }
        return true;
    };
    bool ascii = true;
    char digits[24];
    for (const int i : m_searchItems) {
        const GridItem &it = m_items[size_t(i)];
        const int field = m_fields[size_t(i)];
        const QVariant v = field >= 0 ? m_source->value(row, field) : QVariant();
        if (isNull(v)) {
            // Shown as nothing: an empty text never reaches a text hook.
        } else if (it.displayText) {
            ascii = addAscii(displayText(row, i));
        } else {
            switch (v.typeId()) {
            case QMetaType::QString:
                ascii = addAscii(*static_cast<const QString *>(v.constData()));
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
                bytes.append(digits,
                             std::to_chars(digits, digits + sizeof digits, v.toLongLong()).ptr);
                break;
            case QMetaType::Double:
                ascii = addAscii(numberText(*static_cast<const double *>(v.constData())));
                break;
            default:
                ascii = addAscii(valueToText(v));
            }
        }
        if (!ascii)
            break;
        bytes.push_back('\n');
    }
    SearchText &out = m_searchTexts[size_t(row)];
    if (ascii) {
        out.ascii.assign(bytes);
        out.text = QString();
        m_searchValid[size_t(row)] = AsciiSearchText;
        return;
    }
    QString text;
    for (const int i : m_searchItems) {
        text += displayText(row, i);
        text += QChar(u'\n');
    }
    out.ascii = std::string();
    out.text = text.toCaseFolded();
    m_searchValid[size_t(row)] = OtherSearchText;
}

bool GridController::searchTextsFromAnyThread() const
{
    if (!m_source)
        return false;
    for (const int i : m_searchItems)
        if (m_items[size_t(i)].displayText ||
            !m_source->fieldReadableFromAnyThread(m_fields[size_t(i)]))
            return false;
    return true;
}

bool GridController::findMatches(int row) const
{
    if (m_foldedWords.isEmpty())
        return true;
    if (m_searchValid[size_t(row)] == NoSearchText)
        makeSearchText(row);
    const SearchText &t = m_searchTexts[size_t(row)];
    if (m_searchValid[size_t(row)] == AsciiSearchText) {
        // A word with other characters cannot occur in an ASCII text.
        const std::string_view text(t.ascii);
        for (const std::optional<std::string> &word : m_asciiWords)
            if (!word || text.find(*word) == std::string_view::npos)
                return false;
        return true;
    }
    for (const QString &word : m_foldedWords)
        if (!t.text.contains(word))
            return false;
    return true;
}

bool GridController::passes(int row, const CompiledFilter &compiled) const
{
    return compiled.matches(row) && findMatches(row);
}

QString GridController::keyText(int row) const
{
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    return field >= 0 ? valueToText(m_source->value(row, field)) : QString();
}

void GridController::ensureKeyHash() const
{
    if (m_keyHashValid)
        return;
    m_keyHash.clear();
    m_recordKeys.clear();
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    if (field >= 0) {
        const int n = m_source->rowCount();
        m_keyHash.reserve(n);
        m_recordKeys.resize(size_t(n));
        // From the end, so the first of equal keys wins.
        for (int row = n - 1; row >= 0; --row) {
            m_recordKeys[size_t(row)] = valueToText(m_source->value(row, field));
            m_keyHash.insert(m_recordKeys[size_t(row)], row);
        }
    }
    m_keyHashValid = true;
}

void GridController::apply()
{
    resolveFields();
    const int previousFocus = m_focusedRecord;
    const int n = m_source ? m_source->rowCount() : 0;
    if (n != m_knownRows || int(m_searchValid.size()) != n)
        invalidateCaches();
    m_changedRecords.clear();
    QList<int> searchItems;
    for (const int i : m_order) {
        const int field = m_fields[size_t(i)];
        if (m_items[size_t(i)].visible && field >= 0 && !m_source->isBlobField(field))
            searchItems.append(i);
    }
    if (searchItems != m_searchItems) {
        m_searchItems = searchItems;
        invalidateSearch();
    }
    m_records.clear();

    // Filter and find.
    if (n > 0) {
        const CompiledFilter compiled(m_filter, *m_source);
        m_records.reserve(size_t(n));
        if (!m_foldedWords.isEmpty() && n >= kParallelRows && searchTextsFromAnyThread()) {
            // A large table: search texts made and matched on several threads, each
            // for its own rows.
            std::vector<char> found(size_t(n), 0);
            inParallel(n, kParallelRows / 2, [&](int begin, int end) {
                for (int row = begin; row < end; ++row)
                    found[size_t(row)] = findMatches(row);
            });
            for (int row = 0; row < n; ++row)
                if (found[size_t(row)] && compiled.matches(row))
                    m_records.push_back(row);
        } else {
            for (int row = 0; row < n; ++row)
                if (passes(row, compiled))
                    m_records.push_back(row);
        }
    }

    prepareSortColumns();
    if (!m_sortColumns.empty() && m_records.size() > 1) {
        if (!m_compareHook) {
            // Each column's keys numbered densely in key order, then the records counted
            // into place by one column after another from the least significant. The
            // counting keeps order, so equal records stay in source order.
            std::vector<int> dense(size_t(m_knownRows), 0);
            std::vector<int> placed(m_records.size());
            std::vector<int> start;
            for (auto col = m_sortColumns.rbegin(); col != m_sortColumns.rend(); ++col) {
                const KeyCache &c = *m_keyCaches[size_t(col->item)];
                int d = -1;
                for (size_t i = 0; i < c.byKey.size(); ++i) {
                    const int row = c.byKey[i];
                    if (i == 0 || c.rank[size_t(row)] != c.rank[size_t(c.byKey[i - 1])])
                        ++d;
                    dense[size_t(row)] = d;
                }
                if (col->descending)
                    for (int &v : dense)
                        v = d - v;
                start.assign(size_t(d) + 2, 0);
                for (const int r : m_records)
                    ++start[size_t(dense[size_t(r)]) + 1];
                for (size_t i = 1; i < start.size(); ++i)
                    start[i] += start[i - 1];
                for (const int r : m_records)
                    placed[size_t(start[size_t(dense[size_t(r)])]++)] = r;
                m_records.swap(placed);
            }
        } else {
            std::sort(m_records.begin(), m_records.end(),
                      [this](int a, int b) { return lessRecord(a, b); });
        }
    }

    buildGroups();
    buildRows();
    restoreFocus();
    emit layoutChanged();
    if (m_focusedRecord != previousFocus)
        emit focusChanged(previousFocus, m_focusedRecord);
}

void GridController::buildGroups()
{
    m_groups.clear();
    m_rootGroups.clear();
    int levels = 0;
    while (levels < int(m_sortColumns.size()) && m_sortColumns[size_t(levels)].group)
        ++levels;
    if (levels == 0)
        return;
    // Groups are runs of records whose values are equal without regard to case. The
    // caption and the key of the expand state come from the values, not from which
    // record happens to come first.
    const bool everyRecord = m_source && int(m_records.size()) == m_source->rowCount();
    const std::function<void(int, int, int, int, const QString &)> build =
        [&](int level, int lo, int hi, int parent, const QString &parentKey) {
            KeyCache &c = *m_keyCaches[size_t(m_sortColumns[size_t(level)].item)];
            const qint64 *rank = c.rank.data();
            const QString levelTag = QChar(0x1f) + QString::number(level) + u':';
            int start = lo;
            while (start < hi) {
                const int first = m_records[size_t(start)];
                const qint64 r = rank[first];
                int end = start + 1;
                while (end < hi && rank[m_records[size_t(end)]] == r)
                    ++end;
                Group g;
                g.level = level;
                g.item = m_sortColumns[size_t(level)].item;
                g.captionRecord = everyRecord && level == 0
                                      ? c.captionRow(r, m_records.data() + start, end - start)
                                      : c.captionRow(r);
                g.value = c.raw[size_t(g.captionRecord)];
                g.first = start;
                g.count = end - start;
                g.parent = parent;
                QString shown;
                if (c.keys[size_t(first)].kind != KeyCache::Value::Text)
                    shown = valueToText(g.value);
                const QString &part = shown.isNull() ? c.folded(first) : shown;
                g.key.reserve(parentKey.size() + levelTag.size() + part.size());
                g.key.append(parentKey).append(levelTag).append(part);
                g.expanded = m_expanded.isEmpty() ? m_expandedByDefault
                                                  : m_expanded.value(g.key, m_expandedByDefault);
                const int index = int(m_groups.size());
                m_groups.push_back(std::move(g));
                if (parent >= 0)
                    m_groups[size_t(parent)].children.push_back(index);
                else
                    m_rootGroups.push_back(index);
                if (level + 1 < levels) {
                    const QString path = m_groups[size_t(index)].key;
                    build(level + 1, start, end, index, path);
                }
                start = end;
            }
        };
    build(0, 0, int(m_records.size()), -1, QString());
}

void GridController::buildRows()
{
    buildRowsInto(m_rows, m_rowOfRecord);
    m_positionOfRecord.assign(m_rowOfRecord.size(), -1);
    for (size_t p = 0; p < m_records.size(); ++p)
        m_positionOfRecord[size_t(m_records[p])] = int(p);
}

void GridController::buildRowsInto(std::vector<DisplayRow> &rows,
                                   std::vector<int> &rowOfRecord) const
{
    rows.clear();
    const int n = m_source ? m_source->rowCount() : 0;
    rowOfRecord.assign(size_t(n), -1);
    int dataLevel = 0;
    while (dataLevel < int(m_sortColumns.size()) && m_sortColumns[size_t(dataLevel)].group)
        ++dataLevel;
    const auto addRecords = [&](int first, int count) {
        for (int p = first; p < first + count; ++p) {
            const int record = m_records[size_t(p)];
            rowOfRecord[size_t(record)] = int(rows.size());
            rows.push_back({-1, record, dataLevel});
        }
    };
    rows.reserve(m_records.size() + m_groups.size());
    if (m_groups.empty()) {
        addRecords(0, int(m_records.size()));
        return;
    }
    const std::function<void(int)> addGroup = [&](int index) {
        const Group &g = m_groups[size_t(index)];
        rows.push_back({index, -1, g.level});
        if (!g.expanded)
            return;
        if (g.children.empty())
            addRecords(g.first, g.count);
        else
            for (const int child : g.children)
                addGroup(child);
    };
    for (const int g : m_rootGroups)
        addGroup(g);
}

void GridController::restoreFocus()
{
    if (m_focusedGroup >= 0) {
        // A focused group row is found again by its key after a re-layout.
        m_focusedGroup = -1;
    }
    int record = m_focusedRecord;
    const int n = m_source ? m_source->rowCount() : 0;
    if (!m_focusedKey.isNull() && !m_keyField.isEmpty()) {
        // A record that still holds the key keeps the focus without a look-up by key,
        // which would read the key of every record.
        const int keyField = m_source ? m_source->fieldIndex(m_keyField) : -1;
        if (record < 0 || record >= n || keyField < 0 ||
            m_source->value(record, keyField) != m_focusedKey)
            record = recordByKey(m_focusedKey);
    }
    if (record >= n)
        record = -1;
    if (positionOfRecord(record) < 0)
        record = m_records.empty() ? -1 : m_records.front();
    m_focusedRecord = record;
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    m_focusedKey = record >= 0 && field >= 0 ? m_source->value(record, field) : QVariant();
    QSet<int> kept;
    for (const int r : std::as_const(m_selected))
        if (r < n)
            kept.insert(r);
    m_selected = kept;
}

int GridController::positionOfRecord(int record) const
{
    return record >= 0 && record < int(m_positionOfRecord.size())
               ? m_positionOfRecord[size_t(record)]
               : -1;
}

void GridController::sourceRowsInserted(int first, int count)
{
    if (!m_source || count <= 0)
        return;
    const int n = m_source->rowCount();
    if (m_pending || m_knownRows + count != n || first < 0 || first > m_knownRows) {
        // Settings are waiting to be applied, or the source skipped a step: lay out anew.
        invalidateCaches();
        m_pending = false;
        apply();
        return;
    }
    std::vector<Group> oldGroups = std::move(m_groups);
    std::vector<DisplayRow> oldRows = std::move(m_rows);
    m_groups.clear();
    m_rows.clear();
    const auto shift = [first, count](int &r) {
        if (r >= first)
            r += count;
    };
    for (int &r : m_records)
        shift(r);
    for (DisplayRow &row : oldRows)
        if (row.record >= 0)
            shift(row.record);
    QSet<int> selected;
    for (int r : std::as_const(m_selected)) {
        shift(r);
        selected.insert(r);
    }
    m_selected = selected;
    shift(m_focusedRecord);
    for (int &r : m_changedRecords)
        shift(r);
    m_knownRows = n;
    for (auto &slot : m_keyCaches) {
        if (!slot || !slot->built)
            continue;
        KeyCache &c = *slot;
        c.raw.insert(c.raw.begin() + first, size_t(count), QVariant());
        c.keys.insert(c.keys.begin() + first, size_t(count), KeyCache::Value());
        c.rank.insert(c.rank.begin() + first, size_t(count), 0);
        if (!c.hooked.empty())
            c.hooked.insert(c.hooked.begin() + first, size_t(count), QVariant());
        for (int &r : c.byKey)
            shift(r);
        for (auto it = c.captions.begin(); it != c.captions.end(); ++it)
            shift(it.value());
        const int item = int(&slot - m_keyCaches.data());
        for (int row = first; row < first + count; ++row) {
            fillKeys(c, item, row);
            c.place(row);
        }
    }
    m_searchTexts.insert(m_searchTexts.begin() + first, size_t(count), SearchText());
    m_searchValid.insert(m_searchValid.begin() + first, size_t(count), NoSearchText);
    if (m_keyHashValid) {
        if (first < n - count) // rows after the new ones move down; an append moves none
            for (auto it = m_keyHash.begin(); it != m_keyHash.end(); ++it)
                shift(it.value());
        m_recordKeys.insert(m_recordKeys.begin() + first, size_t(count), QString());
        for (int row = first; row < first + count; ++row) {
            const QString key = keyText(row);
            m_recordKeys[size_t(row)] = key;
            if (!m_keyHash.contains(key))
                m_keyHash.insert(key, row);
        }
    }
    emit recordsRenumbered(first, count);
    if (first + count == n && m_changedRecords.empty() && m_groups.empty() && oldGroups.empty() &&
        groupedItems().isEmpty() && sortedItems().isEmpty()) {
        // Rows added at the end of a list in the source's order (a read in chunks): they
        // go below the others, and nothing else moves.
        m_rows = std::move(oldRows);
        appendRecords(first, count);
        return;
    }
    std::vector<int> changed = std::move(m_changedRecords);
    m_changedRecords.clear();
    for (int row = first; row < first + count; ++row)
        changed.push_back(row);
    relayoutIncrementally(std::move(oldGroups), std::move(oldRows), changed);
}

void GridController::appendRecords(int first, int count)
{
    resolveFields();
    const CompiledFilter compiled(m_filter, *m_source);
    std::vector<int> incoming;
    for (int r = first; r < first + count; ++r)
        if (passes(r, compiled))
            incoming.push_back(r);
    m_rowOfRecord.resize(size_t(m_knownRows), -1);
    m_positionOfRecord.resize(size_t(m_knownRows), -1);
    if (!incoming.empty()) {
        const int from = int(m_rows.size());
        const int to = from + int(incoming.size()) - 1;
        emit rowsAboutToBeInserted(from, to);
        m_records.reserve(m_records.size() + incoming.size());
        m_rows.reserve(m_rows.size() + incoming.size());
        for (const int r : incoming) {
            m_positionOfRecord[size_t(r)] = int(m_records.size());
            m_records.push_back(r);
            m_rowOfRecord[size_t(r)] = int(m_rows.size());
            m_rows.push_back(DisplayRow{-1, r, 0});
        }
        emit rowsInserted(from, to);
    }
    emit rowsUpdated();
}

void GridController::sourceRowsRemoved(int first, int count)
{
    if (!m_source || count <= 0)
        return;
    const int n = m_source->rowCount();
    if (m_pending || m_knownRows - count != n || first < 0 || first + count > m_knownRows) {
        invalidateCaches();
        m_pending = false;
        apply();
        return;
    }
    const int last = first + count; // one past
    std::vector<Group> oldGroups = std::move(m_groups);
    std::vector<DisplayRow> oldRows = std::move(m_rows);
    m_groups.clear();
    m_rows.clear();
    // Removed records: -2, the rest renumbered.
    const auto shift = [first, last, count](int &r) {
        if (r >= last)
            r -= count;
        else if (r >= first)
            r = -2;
    };
    int focusPosition = positionOfRecord(m_focusedRecord);
    for (DisplayRow &row : oldRows)
        if (row.record >= 0)
            shift(row.record);
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](int r) { return r >= first && r < last; }),
                    m_records.end());
    for (int &r : m_records)
        shift(r);
    QSet<int> selected;
    for (int r : std::as_const(m_selected)) {
        shift(r);
        if (r >= 0)
            selected.insert(r);
    }
    const bool selectionChangedNow = selected.size() != m_selected.size();
    m_selected = selected;
    shift(m_focusedRecord);
    if (m_focusedRecord == -2) {
        // The focused record went: its neighbour in view order takes the focus.
        focusPosition = std::min(focusPosition, int(m_records.size()) - 1);
        m_focusedRecord = focusPosition >= 0 ? m_records[size_t(focusPosition)] : -1;
    }
    std::vector<int> changed;
    for (int r : m_changedRecords) {
        shift(r);
        if (r >= 0)
            changed.push_back(r);
    }
    m_changedRecords.clear();
    m_knownRows = n;
    for (auto &slot : m_keyCaches) {
        if (!slot || !slot->built)
            continue;
        KeyCache &c = *slot;
        c.raw.erase(c.raw.begin() + first, c.raw.begin() + last);
        c.keys.erase(c.keys.begin() + first, c.keys.begin() + last);
        c.rank.erase(c.rank.begin() + first, c.rank.begin() + last);
        c.byKey.erase(std::remove_if(c.byKey.begin(), c.byKey.end(),
                                     [&](int r) { return r >= first && r < last; }),
                      c.byKey.end());
        for (int &r : c.byKey)
            shift(r);
        // Captions are kept by row: renumbered, or made again where their row went.
        for (auto it = c.captions.begin(); it != c.captions.end();) {
            shift(it.value());
            if (it.value() < 0)
                it = c.captions.erase(it);
            else
                ++it;
        }
        if (!c.hooked.empty())
            c.hooked.erase(c.hooked.begin() + first, c.hooked.begin() + last);
    }
    m_searchTexts.erase(m_searchTexts.begin() + first, m_searchTexts.begin() + last);
    m_searchValid.erase(m_searchValid.begin() + first, m_searchValid.begin() + last);
    if (m_keyHashValid) {
        for (auto it = m_keyHash.begin(); it != m_keyHash.end();) {
            shift(it.value());
            if (it.value() < 0)
                it = m_keyHash.erase(it);
            else
                ++it;
        }
        m_recordKeys.erase(m_recordKeys.begin() + first, m_recordKeys.begin() + last);
    }
    emit recordsRenumbered(first, -count);
    relayoutIncrementally(std::move(oldGroups), std::move(oldRows), changed);
    if (selectionChangedNow)
        emit selectionChanged();
}

void GridController::sourceRowChanged(int row)
{
    emit recordChanged(row);
    m_changedRecords.push_back(row);
    // Laid out again once control returns to the event loop: an edit changes a row
    // several times (each field, then the post), and a source may still be between
    // states while it reports the change.
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QMetaObject::invokeMethod(this, &GridController::processChanged, Qt::QueuedConnection);
}

void GridController::processChanged()
{
    m_applyQueued = false;
    if (m_changedRecords.empty() || !m_source)
        return;
    std::vector<int> changed = std::move(m_changedRecords);
    m_changedRecords.clear();
    if (m_knownRows != m_source->rowCount()) {
        invalidateCaches();
        m_pending = true;
        requestApply();
        return;
    }
    // The records' keys, search texts and key-field entries are made again; nothing else.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    changed.erase(std::remove_if(changed.begin(), changed.end(),
                                 [this](int r) { return r < 0 || r >= m_knownRows; }),
                  changed.end());
    for (const int r : changed) {
        for (auto &slot : m_keyCaches)
            if (slot && slot->built) {
                slot->unplace(r);
                fillKeys(*slot, int(&slot - m_keyCaches.data()), r);
                slot->place(r);
            }
        m_searchValid[size_t(r)] = NoSearchText;
    }
    if (m_keyHashValid) {
        for (const int r : changed) {
            const QString key = keyText(r);
            QString &old = m_recordKeys[size_t(r)];
            if (key == old)
                continue;
            if (m_keyHash.value(old, -1) == r)
                m_keyHash.remove(old);
            old = key;
            if (!m_keyHash.contains(key))
                m_keyHash.insert(key, r);
        }
    }
    if (m_pending || m_updateDepth > 0) {
        m_pending = true;
        requestApply();
        return;
    }
    relayoutIncrementally(std::move(m_groups), std::move(m_rows), changed);
}

void GridController::relayoutIncrementally(std::vector<Group> oldGroups,
                                           std::vector<DisplayRow> oldRows,
                                           const std::vector<int> &changed)
{
    const int n = m_knownRows;
    const int previousFocus = m_focusedRecord;
    const int focusPosition =
        int(std::find(m_records.begin(), m_records.end(), m_focusedRecord) - m_records.begin());
    std::vector<char> mark(size_t(n), 0);
    for (const int r : changed)
        if (r >= 0 && r < n)
            mark[size_t(r)] = 1;

    // Records: take the changed ones out and put back those that pass, each where a
    // full sort would put it.
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [&](int r) { return mark[size_t(r)] != 0; }),
                    m_records.end());
    resolveFields();
    prepareSortColumns();
    const CompiledFilter compiled(m_filter, *m_source);
    const auto less = [this](int a, int b) { return lessRecord(a, b); };
    std::vector<int> incoming;
    for (const int r : changed) {
        if (r < 0 || r >= n || mark[size_t(r)] != 1)
            continue;
        mark[size_t(r)] = 2;
        if (passes(r, compiled))
            incoming.push_back(r);
    }
    if (incoming.size() <= 16) {
        for (const int r : incoming)
            m_records.insert(std::lower_bound(m_records.begin(), m_records.end(), r, less), r);
    } else {
        // Many at once (rows read in chunks): sorted among themselves and merged in one
        // pass, not moved into place one by one.
        std::stable_sort(incoming.begin(), incoming.end(), less);
        const auto middle = std::ptrdiff_t(m_records.size());
        m_records.insert(m_records.end(), incoming.begin(), incoming.end());
        std::inplace_merge(m_records.begin(), m_records.begin() + middle, m_records.end(), less);
    }
    buildGroups();
    std::vector<DisplayRow> newRows;
    std::vector<int> newRowOfRecord;
    buildRowsInto(newRows, newRowOfRecord);

    // Old groups by their key in the new layout; groups that went stay as ghosts at
    // the end while their rows are being removed.
    const int groupCount = int(m_groups.size());
    QHash<QString, int> byKey;
    byKey.reserve(groupCount);
    for (int g = 0; g < groupCount; ++g)
        byKey.insert(m_groups[size_t(g)].key, g);
    std::vector<int> oldToNew(oldGroups.size(), -1);
    std::vector<char> groupExisted(size_t(groupCount), 0);
    std::vector<int> groupCaptionChanged;
    for (size_t g = 0; g < oldGroups.size(); ++g) {
        const int to = byKey.value(oldGroups[g].key, -1);
        if (to >= 0) {
            oldToNew[g] = to;
            groupExisted[size_t(to)] = 1;
            const Group &now = m_groups[size_t(to)];
            if (now.count != oldGroups[g].count || now.value != oldGroups[g].value)
                groupCaptionChanged.push_back(to);
        } else {
            oldToNew[g] = groupCount + int(g);
        }
    }
    std::vector<char> oldShown(size_t(n), 0);
    for (DisplayRow &row : oldRows) {
        if (row.group >= 0)
            row.group = oldToNew[size_t(row.group)];
        else if (row.record >= 0)
            oldShown[size_t(row.record)] = 1;
    }
    for (size_t g = 0; g < oldGroups.size(); ++g)
        if (oldToNew[g] >= groupCount) {
            oldGroups[g].children.clear();
            m_groups.resize(size_t(oldToNew[g]) + 1);
            m_groups[size_t(oldToNew[g])] = oldGroups[g];
        }
    const auto sameRows = [](const std::vector<DisplayRow> &a, const std::vector<DisplayRow> &b) {
        return a.size() == b.size() &&
               std::equal(
                   a.begin(), a.end(), b.begin(), [](const DisplayRow &x, const DisplayRow &y) {
                       return x.group == y.group && x.record == y.record && x.level == y.level;
                   });
    };

    std::vector<int> changedRows;
    if (sameRows(oldRows, newRows)) {
        // Nothing moved: the changed records' rows are only drawn again.
        m_groups.resize(size_t(groupCount));
        m_rows.swap(newRows);
        for (const int r : changed)
            if (r >= 0 && r < n && newRowOfRecord[size_t(r)] >= 0)
                changedRows.push_back(newRowOfRecord[size_t(r)]);
    } else {
        m_rows.swap(oldRows);
        // Removals, from the bottom, in runs.
        const auto goes = [&](const DisplayRow &row) {
            if (row.group >= 0)
                return row.group >= groupCount;
            return row.record < 0 || mark[size_t(row.record)] != 0 ||
                   newRowOfRecord[size_t(row.record)] < 0;
        };
        for (int i = int(m_rows.size()) - 1; i >= 0;) {
            if (!goes(m_rows[size_t(i)])) {
                --i;
                continue;
            }
            int from = i;
            while (from > 0 && goes(m_rows[size_t(from - 1)]))
                --from;
            emit rowsAboutToBeRemoved(from, i);
            m_rows.erase(m_rows.begin() + from, m_rows.begin() + i + 1);
            emit rowsRemoved(from, i);
            i = from - 1;
        }
        m_groups.resize(size_t(groupCount));
        // Insertions, from the top, in runs.
        const auto comes = [&](const DisplayRow &row) {
            if (row.group >= 0)
                return !groupExisted[size_t(row.group)];
            return mark[size_t(row.record)] != 0 || !oldShown[size_t(row.record)];
        };
        for (int j = 0; j < int(newRows.size());) {
            if (!comes(newRows[size_t(j)])) {
                ++j;
                continue;
            }
            int to = j;
            while (to + 1 < int(newRows.size()) && comes(newRows[size_t(to + 1)]))
                ++to;
            if (j > int(m_rows.size()))
                break; // cannot happen when the order argument holds; checked below
            emit rowsAboutToBeInserted(j, to);
            m_rows.insert(m_rows.begin() + j, newRows.begin() + j, newRows.begin() + to + 1);
            emit rowsInserted(j, to);
            j = to + 1;
        }
        if (!sameRows(m_rows, newRows)) {
            // Unchanged records keep their order, so this is a fault: show the truth.
            m_rows.swap(newRows);
            m_rowOfRecord.swap(newRowOfRecord);
            buildRows();
            restoreFocus();
            emit layoutChanged();
            if (m_focusedRecord != previousFocus)
                emit focusChanged(previousFocus, m_focusedRecord);
            return;
        }
    }
    m_rowOfRecord.swap(newRowOfRecord);
    m_positionOfRecord.assign(size_t(n), -1);
    for (size_t p = 0; p < m_records.size(); ++p)
        m_positionOfRecord[size_t(m_records[p])] = int(p);
    for (const int g : groupCaptionChanged)
        for (int row = 0; row < int(m_rows.size()); ++row)
            if (m_rows[size_t(row)].group == g) {
                changedRows.push_back(row);
                break;
            }
    std::sort(changedRows.begin(), changedRows.end());
    for (const int row : changedRows)
        emit rowsChanged(row, row);

    if (m_focusedRecord >= 0 && positionOfRecord(m_focusedRecord) < 0) {
        // Filtered out now: the focus goes to the record that took its place.
        m_focusedRecord =
            m_records.empty()
                ? -1
                : m_records[size_t(std::min(focusPosition, int(m_records.size()) - 1))];
    }
    const int keyField = m_source->fieldIndex(m_keyField);
    m_focusedKey = m_focusedRecord >= 0 && keyField >= 0
                       ? m_source->value(m_focusedRecord, keyField)
                       : QVariant();
    emit rowsUpdated();
    if (m_focusedRecord != previousFocus)
        emit focusChanged(previousFocus, m_focusedRecord);
}

void GridController::forEachRecord(const std::function<void(int)> &fn) const
{
    for (const int r : m_records)
        fn(r);
}

int GridController::rowOfRecord(int record) const
{
    return record >= 0 && record < int(m_rowOfRecord.size()) ? m_rowOfRecord[size_t(record)] : -1;
}

int GridController::recordOfRow(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[size_t(row)].record : -1;
}

int GridController::recordByKey(const QVariant &key) const
{
    if (!m_source || isNull(key) || m_keyField.isEmpty())
        return -1;
    ensureKeyHash();
    const int row = m_keyHash.value(valueToText(key), -1);
    return row < m_source->rowCount() ? row : -1;
}

void GridController::setGroupExpanded(int group, bool expanded, bool recursive)
{
    if (group < 0 || group >= int(m_groups.size()))
        return;
    const std::function<void(int)> set = [&](int g) {
        m_groups[size_t(g)].expanded = expanded;
        m_expanded.insert(m_groups[size_t(g)].key, expanded);
        if (recursive)
            for (const int child : m_groups[size_t(g)].children)
                set(child);
    };
    set(group);
    buildRows();
    emit layoutChanged();
    emit groupExpansionChanged(group);
}

void GridController::expandAll()
{
    setAllExpanded(true);
}

void GridController::collapseAll()
{
    setAllExpanded(false);
}

void GridController::setAllExpanded(bool expanded)
{
    m_expandedByDefault = expanded;
    m_expanded.clear();
    bool changed = false;
    for (Group &g : m_groups) {
        changed = changed || g.expanded != expanded;
        g.expanded = expanded;
    }
    if (!changed)
        return;
    buildRows();
    emit layoutChanged();
    emit groupExpansionChanged(-1);
}

QVariant GridController::value(int record, int item) const
{
    const int field = itemField(item);
    return m_source && field >= 0 ? m_source->value(record, field) : QVariant();
}

QString GridController::valueToText(const QVariant &value)
{
    if (isNull(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case QMetaType::QByteArray:
        return {};
    case QMetaType::Double:
        return numberText(*static_cast<const double *>(value.constData()));
    default:
        return value.toString();
    }
}

QString GridController::displayText(int record, int item) const
{
    if (item < 0 || item >= itemCount())
        return {};
    const int field = itemField(item);
    if (field >= 0 && m_source->isBlobField(field))
        return {};
    const QString text = valueToText(value(record, item));
    // An empty value shows nothing: no "0" or currency symbol from the hook.
    if (text.isEmpty())
        return text;
    const GridItem &it = m_items[size_t(item)];
    return it.displayText ? it.displayText(record, text) : text;
}

QString GridController::groupText(int group) const
{
    if (group < 0 || group >= int(m_groups.size()))
        return {};
    const Group &g = m_groups[size_t(group)];
    const GridItem &it = m_items[size_t(g.item)];
    const QString text = valueToText(g.value);
    const QString value =
        it.displayText && !text.isEmpty() ? it.displayText(g.captionRecord, text) : text;
    const QString count = groupCountText ? groupCountText(g.count) : QString::number(g.count);
    return QStringLiteral("%1: %2 (%3)").arg(it.caption, value, count);
}

int GridController::focusedRow() const
{
    if (m_focusedGroup >= 0) {
        for (int row = 0; row < rowCount(); ++row)
            if (m_rows[size_t(row)].group == m_focusedGroup)
                return row;
    }
    return rowOfRecord(m_focusedRecord);
}

void GridController::setFocusedRecord(int record)
{
    const int n = m_source ? m_source->rowCount() : 0;
    if (record < -1 || record >= n)
        return;
    if (record >= 0 && rowOfRecord(record) < 0 && !m_groups.empty()) {
        // Find the record's groups and open them, so the focused row is shown.
        const int pos = positionOfRecord(record);
        if (pos < 0)
            return;
        bool changed = false;
        for (Group &g : m_groups)
            if (pos >= g.first && pos < g.first + g.count && !g.expanded) {
                g.expanded = true;
                m_expanded.insert(g.key, true);
                changed = true;
            }
        if (changed) {
            buildRows();
            emit layoutChanged();
        }
    }
    m_focusedGroup = -1;
    if (record == m_focusedRecord)
        return;
    const int previous = m_focusedRecord;
    m_focusedRecord = record;
    const int field = m_source ? m_source->fieldIndex(m_keyField) : -1;
    m_focusedKey = record >= 0 && field >= 0 ? m_source->value(record, field) : QVariant();
    emit focusChanged(previous, record);
}

void GridController::setFocusedRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    const DisplayRow &r = m_rows[size_t(row)];
    if (r.record >= 0)
        setFocusedRecord(r.record);
    else
        m_focusedGroup = r.group;
}

bool GridController::isFocusedFirst() const
{
    return m_records.empty() || m_focusedRecord == m_records.front();
}

bool GridController::isFocusedLast() const
{
    return m_records.empty() || m_focusedRecord == m_records.back();
}

bool GridController::focusNext()
{
    const int pos = positionOfRecord(m_focusedRecord);
    if (pos < 0 || pos + 1 >= recordCount())
        return false;
    setFocusedRecord(m_records[size_t(pos + 1)]);
    return true;
}

bool GridController::focusPrior()
{
    const int pos = positionOfRecord(m_focusedRecord);
    if (pos <= 0)
        return false;
    setFocusedRecord(m_records[size_t(pos - 1)]);
    return true;
}

void GridController::selectRecord(int record, bool on)
{
    if (record < 0 || (m_source && record >= m_source->rowCount()))
        return;
    const bool changed = on ? !m_selected.contains(record) : m_selected.remove(record);
    if (on)
        m_selected.insert(record);
    if (changed)
        emit selectionChanged();
}

void GridController::selectRow(int row, bool on)
{
    if (row < 0 || row >= rowCount())
        return;
    const DisplayRow &r = m_rows[size_t(row)];
    if (r.record >= 0) {
        selectRecord(r.record, on);
        return;
    }
    const Group &g = m_groups[size_t(r.group)];
    for (int p = g.first; p < g.first + g.count; ++p) {
        if (on)
            m_selected.insert(m_records[size_t(p)]);
        else
            m_selected.remove(m_records[size_t(p)]);
    }
    emit selectionChanged();
}

void GridController::selectAll()
{
    for (const int r : m_records)
        m_selected.insert(r);
    emit selectionChanged();
}

void GridController::clearSelection()
{
    if (m_selected.isEmpty())
        return;
    m_selected.clear();
    emit selectionChanged();
}

void GridController::setSelectedRecords(const QSet<int> &records)
{
    if (records == m_selected)
        return;
    m_selected = records;
    emit selectionChanged();
}
