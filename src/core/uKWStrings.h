#pragma once
// The UI language table: every caption and message of the program by its "cS..." key,
// filled from an XML language file of the "Lang" folder or from the built-in English table.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Raised when a built-in language resource does not exist (a build fault, not bad input).
class EResNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TLangTable;

class TXMLLanguage
{
public:
    TXMLLanguage() = default;
    TXMLLanguage(const TXMLLanguage &) = delete;
    TXMLLanguage &operator=(const TXMLLanguage &) = delete;

    // Loads aLanguage + ".xml" from CustomLangFolder, or from the "Lang" folder beside the
    // program. False (table unchanged) when the file is missing or does not parse.
    bool LoadLanguage(const QString &aLanguage);
    // Loads the language file of the resource ":/rcdata/" + aResourseName, through the
    // compact table the build made of it (":/langtable/" + aResourseName) when that table
    // is there and matches the file; raises EResNotFound when the file does not exist,
    // gives false when it does not parse.
    bool InitLanguageFromResources(const QString &aResourseName, const QString &LangName);
    // Fills the table from the bytes of a language file; false when they do not parse.
    bool LoadFromData(const QByteArray &xml, const QString &langName);
    // Fills the table from the compact table made of the language file xml, or from xml
    // itself when the table is missing, damaged, of another layout or made from other
    // bytes; either way as LoadFromData(xml, langName) would.
    bool LoadFromResourceData(const QByteArray &xml, QByteArrayView table, const QString &langName);

    // The text under the upper-cased key, or an empty text.
    QString GetValue(const QString &aName) const;
    // Empties the table (start and end of the program).
    void Clear();

    // A folder that replaces the "Lang" folder when not empty; ends with "/".
    QString CustomLangFolder() const { return locked(FCustomLangFolder); }
    void SetCustomLangFolder(const QString &folder);

    QString CurrentLanguage() const { return locked(FCurrentLanguage); }
    QString CurrentLanguageInThatLanguage() const { return locked(FCurrentLanguageInThatLanguage); }
    int CurrentFontCharset() const { return locked(FFontCharset); }
    int CurrentCodePage() const { return locked(FCodePage); }
    int CurrentLocaleId() const { return locked(FCurrentLocaleId); }
    bool IsRightToLeft() const { return locked(FIsRightToLeft); }
    // Every string of the table by its upper-cased key.
    QHash<QString, QString> Strings() const { return locked(FList); }

private:
    void apply(TLangTable &&parsed, const QString &langName);

    // A field read under the table's lock, for callers on any thread.
    template <typename T> T locked(const T &field) const
    {
        QReadLocker lock(&FLock);
        return field;
    }

    mutable QReadWriteLock FLock;
    QString FCustomLangFolder;
    QString FCurrentLanguage;
    QString FCurrentLanguageInThatLanguage;
    int FFontCharset = 1;
    int FCodePage = 0;
    int FCurrentLocaleId = 0;
    bool FIsRightToLeft = false;
    QHash<QString, QString> FList;
};

// The one language table of the program.
TXMLLanguage &XMLLanguage();

// One installed language as the options window lists it.
struct TLang {
    QString Language;               // the file's base name, stored in the option "Language"
    QString LanguageInThatLanguage; // the language's own name for itself
    int FontCharset = 1;
    int CodePage = 1252;
    int LocaleId = 1033;
    bool IsRightToLeft = false;
    QByteArray Base64FlagImg; // base64 of a PNG flag
};

class TLanguagesListEx2 : public QList<TLang>
{
public:
    // Sorts by LanguageInThatLanguage, ignoring ASCII letter case.
    void SortByValues();
};

bool LoadUILanguage(const QString &name);
bool LoadUILanguageFromResource(const QString &resourceName, const QString &languageName);
QString GetLangString(const QString &key);
QString GetCurrentLanguage();
int GetCurrentLocaleId();
int GetCurrentFontCharset();
bool IsRightToLeftLanguage();

// Base names of the files in the folder (default the "Lang" folder), as the file system
// lists them.
QStringList GetLanguageFileNames(const QString &folder = QString());
// The readable language files of the folder (default the "Lang" folder), sorted by their
// own names.
TLanguagesListEx2 GetInstalledLanguages(const QString &folder = QString());
