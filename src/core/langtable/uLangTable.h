#pragma once
// What a UI language file holds, read from its XML or from the compact table the build
// makes of each language file built into the program. The build tool zrv-langtable and the
// program share this code, so the table holds exactly what reading the XML gives.
//
// This folder is a library of its own (zrv_langtable, Qt Core only): the build tool links
// it without the core library, whose resources hold the tool's output.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct TLangTable {
    // The attributes of the root element, name and value, in the order of the file.
    QList<std::pair<QString, QString>> RootAttrs;
    // The strings by upper-cased name (left empty when not asked for).
    QHash<QString, QString> Strings;

    friend bool operator==(const TLangTable &, const TLangTable &) = default;
};

// Reads a language file in one pass without building a document tree. The whole file is
// read even without the strings, so that a file that is broken further down is refused.
// As a document tree would have it, the strings are the "String" children of the root (the
// name in any letter case), each with the text of all its descendants, leaving out runs of
// text that are only white space; of two strings of one name the later counts. Gives
// nothing, and the reason in *error, when the bytes do not parse.
std::optional<TLangTable> ParseLanguageXml(const QByteArray &xml, bool withStrings,
                                           QString *error = nullptr);

// The compact form of a parsed table (with its strings) for the language file xml: a
// versioned, checksummed layout of little-endian lengths and UTF-16 texts that also
// records the size and checksum of the XML it was made from.
QByteArray EncodeLanguageTable(const TLangTable &table, QByteArrayView xml);

// The table in data, when data is a table of this layout's version, intact, and made from
// exactly these xml bytes; nothing otherwise (the caller then parses the XML).
std::optional<TLangTable> DecodeLanguageTable(QByteArrayView data, QByteArrayView xml);
