#pragma once
// Conversion between Windows code-page numbers and Unicode text. The "ANSI" code
// page is Windows-1252; other pages go through iconv.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace platform {

inline constexpr int kAnsiCodePage = 1252;
inline constexpr int kUtf8CodePage = 65001;

// The iconv name of a Windows code-page number, or an empty text when unknown.
QByteArray codePageName(int codePage);

// Bytes that do not decode become U+FFFD; an unknown code page decodes as 1252.
QString decodeCodePage(int codePage, QByteArrayView bytes);
// Characters that the page cannot hold become "?"; an unknown page encodes as 1252.
QByteArray encodeCodePage(int codePage, QStringView text);

inline QString decodeAnsi(QByteArrayView bytes)
{
    return decodeCodePage(kAnsiCodePage, bytes);
}
// Text in the system code page: a Linux desktop writes UTF-8, so bytes that are valid
// UTF-8 are taken as such (a leading byte-order mark dropped); anything else is text of a
// Windows program, in the ANSI code page. Plain ASCII reads the same either way.
QString decodeSystemCodePage(QByteArrayView bytes);
inline QByteArray encodeAnsi(QStringView text)
{
    return encodeCodePage(kAnsiCodePage, text);
}

} // namespace platform
