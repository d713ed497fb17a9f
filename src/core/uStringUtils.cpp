/*
 * Stand-alone helpers that split, trim, count, compare, decode and format text. They keep no state
 * between calls, and GetResourceText alone reads anything beyond its arguments. The two
 * comparisons fold letters through the same LowerCaseAscii, so they agree on which texts are
 * equal.
 */
#include "core/uStringUtils.h"

#include "platform/codepage/CodePage.h"

#include <QFile>

#include <algorithm>
#include <stdexcept>

QStringList SplitByString(const QString &separator, const QString &text)
{
    if (separator.isEmpty())
        return {text};
    QStringList pieces;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            break;
        // Neighbouring separators give an empty piece: "a,,b" split at "," is "a", "" and "b".
        pieces.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    pieces.append(text.mid(from));
    return pieces;
}

QString SecondsToMinSec(qint64 seconds)
{
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    // The smallest qint64 has no positive counterpart, so 1 is added before the sign is turned and
    // again afterwards as unsigned: -5 becomes 4, then 5.
    const quint64 magnitude = seconds < 0 ? quint64(-(seconds + 1)) + 1 : quint64(seconds);
    return sign +
           QStringLiteral("%1:%2").arg(magnitude / 60).arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

QByteArray DecodeBase64Ansi(const QByteArray &text)
{
    if (text.size() % 4 != 0)
        return {};
    auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    for (qsizetype i = 0; i < text.size(); i += 4) {
        quint32 bits = 0;
        int outside = 0;
        for (int k = 0; k < 4; ++k) {
            const int v = sextet(text.at(i + k));
            if (v < 0)
                ++outside;
            // A character outside the alphabet fills its place with zero bits, so the others keep
            // their positions: "TWE=" gives 4D6100, of which the first two bytes, "Ma", are kept.
            bits = (bits << 6) | quint32(v < 0 ? 0 : v);
        }
        // Four outside characters make this -1, and the loop then adds nothing.
        const int count = 3 - outside;
        for (int k = 0; k < count; ++k)
            out.append(char((bits >> (16 - 8 * k)) & 0xFF));
    }
    return out;
}

QString IntToHexStr(int value, int digits)
{
    // The padding never shortens: 255 with one digit gives "FF", and -1 gives "FFFFFFFF".
    return QString::number(quint32(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString IntToHexStr(qint64 value, int digits)
{
    return QString::number(quint64(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString GetResourceText(const QString &resourceName)
{
    QFile file(QStringLiteral(":/rcdata/") + resourceName.toUpper());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("resource not found: " + resourceName.toStdString());
    return platform::decodeAnsi(file.readAll());
}

int CountOccurrences(const QString &subText, const QString &text)
{
    if (subText.isEmpty())
        return 0;
    int count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(subText, from);
        if (at < 0)
            return count;
        ++count;
        // The search goes on behind the match, so "aa" occurs twice in "aaaa", not three times.
        from = at + subText.size();
    }
}

QString TrimLow(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    // Stopping at `begin` keeps the length from going negative when the text is all blanks.
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool IsNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool SameTextAscii(QStringView a, QStringView b)
{
    // Folding never changes the length, so unequal lengths settle the answer and keep b[i] below
    // in range.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (LowerCaseAscii(a[i].unicode()) != LowerCaseAscii(b[i].unicode()))
            return false;
    }
    return true;
}

int CompareTextAscii(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = LowerCaseAscii(a[i].unicode());
        const char16_t y = LowerCaseAscii(b[i].unicode());
        // Letters are compared in their small form, so "_" (95) sorts before "Z", which counts as
        // "z" (122).
        if (x != y)
            return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter text comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
