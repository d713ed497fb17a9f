#pragma once
// Text routines shared by every subsystem; they never raise except GetResourceText.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

// The pieces between occurrences of the separator, left to right; the rest after the last
// separator is always appended (also when empty). An empty separator, or a text without it,
// gives the whole text as one piece.
QStringList SplitByString(const QString &separator, const QString &text);

// "m:ss": 185 gives "3:05".
QString SecondsToMinSec(qint64 seconds);

// Standard base64 decoded in groups of four characters; each group gives three bytes less
// one per character outside the alphabet (so each "=" drops one). Empty when the length is
// not a multiple of 4.
QByteArray DecodeBase64Ansi(const QByteArray &text);

// Upper-case hexadecimal with at least `digits` digits; a negative int as its 32-bit form.
QString IntToHexStr(int value, int digits);
QString IntToHexStr(qint64 value, int digits);

// The built-in resource ":/rcdata/" + the upper-cased name, decoded as ANSI text. Raises
// std::runtime_error when there is no such resource.
QString GetResourceText(const QString &resourceName);

// Removes characters up to code 32 at both ends, control characters included, where
// QString::trimmed stops at white space.
QString TrimLow(const QString &text);

// Non-overlapping occurrences, searched from the left; an empty substring counts 0.
int CountOccurrences(const QString &subText, const QString &text);

// True for a missing value: an invalid (empty) or null variant.
bool IsNullValue(const QVariant &value);

// The character with an ASCII capital letter made small; every other character as it is.
constexpr char16_t LowerCaseAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Equal when ASCII letters are folded; other characters compare as they are, as the
// file formats and the settings names expect (no locale, no Unicode case folding).
bool SameTextAscii(QStringView a, QStringView b);
// Ordering with ASCII letters folded to lower case: negative, 0 or positive.
int CompareTextAscii(QStringView a, QStringView b);
