/*
 * Holds the texts of the current UI language in one shared table and lists the languages a folder
 * offers. A load turns bytes, from a file or a built-in resource, into a TLangTable without
 * holding the lock, then apply puts it in place under the write lock; getters take the read lock,
 * so other threads may look up texts while a load is parsing. The free functions for the current
 * language forward to the single table. Listing reads root attributes only and leaves that table
 * alone.
 */
#include "core/uKWStrings.h"

#include "core/langtable/uLangTable.h"
#include "core/uDebug.h"
#include "core/uFileUtils.h"
#include "core/uStringUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QResource>

#include <algorithm>
#include <optional>

namespace {

// Language files are small; anything far larger is not one.
constexpr qint64 kMaxLanguageFileSize = 32 * 1024 * 1024;

QString langFolder()
{
    return QCoreApplication::instance() ? GetLangFolder() : QString();
}

std::optional<QByteArray> readSmallFile(const QString &path)
{
    // The size is checked after opening but before reading, so an oversized file is never pulled
    // into memory; exactly 32 MiB still passes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileSize)
        return std::nullopt;
    return file.readAll();
}

std::optional<TLangTable> parseLanguage(const QByteArray &xml, bool withStrings)
{
    QString error;
    auto parsed = ParseLanguageXml(xml, withStrings, &error);
    if (!parsed)
        DebugLogFmt("[Lang] language file does not parse: %s", qUtf8Printable(error));
    return parsed;
}

// The bytes of a resource, read in place when it is stored uncompressed.
QByteArray resourceBytes(const QResource &resource)
{
    // The raw form only points at the resource's bytes, so the array must not be used after that
    // resource is unloaded.
    if (resource.compressionAlgorithm() == QResource::NoCompression)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()),
                                       resource.size());
    return resource.uncompressedData();
}

// Root attributes are matched without regard to letter case; an empty one counts as missing.
std::optional<QString> rootAttr(const QList<std::pair<QString, QString>> &attrs, QStringView name)
{
    for (const auto &[attrName, value] : attrs) {
        // The first attribute of that name decides: when it is empty, later ones are not looked
        // at.
        if (attrName.compare(name, Qt::CaseInsensitive) == 0)
            return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    }
    return std::nullopt;
}

std::optional<int> toWholeNumber(const QString &text)
{
    bool ok = false;
    // Spaces around the number are allowed: " 1252 " gives 1252, while "12a", an empty text or a
    // number beyond int gives nothing.
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QByteArray placeholderFlag()
{
    // The grey picture is drawn and encoded once, on the first call; later calls return the same
    // bytes.
    static const QByteArray flag = [] {
        QImage image(16, 11, QImage::Format_RGB32);
        image.fill(QColor(192, 192, 192));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png.toBase64();
    }();
    return flag;
}

} // namespace

bool TXMLLanguage::LoadLanguage(const QString &aLanguage)
{
    const QString folder = CustomLangFolder().isEmpty() ? langFolder() : CustomLangFolder();
    const QString path = folder + aLanguage + QStringLiteral(".xml");
    // Without a name the path would end in a bare ".xml", so an empty name is refused before the
    // disk is asked.
    if (aLanguage.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const auto bytes = readSmallFile(path);
    if (!bytes) {
        DebugLogFmt("[Lang] cannot read %s", qUtf8Printable(path));
        return false;
    }
    return LoadFromData(*bytes, aLanguage);
}

bool TXMLLanguage::InitLanguageFromResources(const QString &aResourseName, const QString &LangName)
{
    const QResource xml(QStringLiteral(":/rcdata/") + aResourseName);
    if (!xml.isValid())
        throw EResNotFound("resource not found: " + aResourseName.toStdString());
    // The table is optional, but the language file is always needed: it is what the table is
    // checked against and what is read instead.
    const QResource table(QStringLiteral(":/langtable/") + aResourseName);
    return LoadFromResourceData(resourceBytes(xml),
                                table.isValid() ? resourceBytes(table) : QByteArray(), LangName);
}

bool TXMLLanguage::LoadFromData(const QByteArray &xml, const QString &langName)
{
    auto parsed = parseLanguage(xml, true);
    // A failed parse returns before apply, so the language loaded earlier stays complete.
    if (!parsed)
        return false;
    apply(std::move(*parsed), langName);
    return true;
}

bool TXMLLanguage::LoadFromResourceData(const QByteArray &xml, QByteArrayView table,
                                        const QString &langName)
{
    if (auto decoded = DecodeLanguageTable(table, xml)) {
        apply(std::move(*decoded), langName);
        return true;
    }
    if (!table.isEmpty())
        DebugLog(QStringLiteral(
            "[Lang] the built-in table does not match its language file; reading the file"));
    return LoadFromData(xml, langName);
}

void TXMLLanguage::apply(TLangTable &&parsed, const QString &langName)
{
    const auto &root = parsed.RootAttrs;

    QWriteLocker lock(&FLock);
    // Only Strings is moved out; root still refers to parsed.RootAttrs, which the lines below
    // read.
    FList = std::move(parsed.Strings);
    FCurrentLanguage = langName;
    FCurrentLanguageInThatLanguage = rootAttr(root, u"name").value_or(langName);
    // A number that is present but not whole keeps the field as it was.
    if (const auto n = toWholeNumber(rootAttr(root, u"CodePage").value_or(QStringLiteral("0"))))
        FCodePage = *n;
    if (const auto n = toWholeNumber(rootAttr(root, u"LocaleId").value_or(QStringLiteral("0"))))
        FCurrentLocaleId = *n;
    if (const auto n = toWholeNumber(rootAttr(root, u"Charset").value_or(QStringLiteral("1"))))
        FFontCharset = *n;
    // A missing attribute resets this to left to right, so the direction of the previous language
    // does not linger.
    FIsRightToLeft = SameTextAscii(rootAttr(root, u"BiDiMode").value_or(QString()), u"righttoleft");
}

QString TXMLLanguage::GetValue(const QString &aName) const
{
    QReadLocker lock(&FLock);
    // Upper-casing lets callers write the key in any letter case; it relies on FList holding
    // upper-case keys.
    return FList.value(aName.toUpper());
}

void TXMLLanguage::Clear()
{
    // FCustomLangFolder is kept, so a later load still looks in the folder set before.
    QWriteLocker lock(&FLock);
    FList.clear();
    FCurrentLanguage.clear();
    FCurrentLanguageInThatLanguage.clear();
    FFontCharset = 1;
    FCodePage = 0;
    FCurrentLocaleId = 0;
    FIsRightToLeft = false;
}

void TXMLLanguage::SetCustomLangFolder(const QString &folder)
{
    QWriteLocker lock(&FLock);
    FCustomLangFolder = folder;
}

TXMLLanguage &XMLLanguage()
{
    static TXMLLanguage table;
    return table;
}

void TLanguagesListEx2::SortByValues()
{
    // Names that compare equal keep the order in which the folder listed them.
    std::stable_sort(begin(), end(), [](const TLang &a, const TLang &b) {
        return QString::compare(a.LanguageInThatLanguage, b.LanguageInThatLanguage,
                                Qt::CaseInsensitive) < 0;
    });
}

bool LoadUILanguage(const QString &name)
{
    return XMLLanguage().LoadLanguage(name);
}

bool LoadUILanguageFromResource(const QString &resourceName, const QString &languageName)
{
    return XMLLanguage().InitLanguageFromResources(resourceName, languageName);
}

QString GetLangString(const QString &key)
{
    return XMLLanguage().GetValue(key);
}

QString GetCurrentLanguage()
{
    return XMLLanguage().CurrentLanguage();
}

int GetCurrentLocaleId()
{
    return XMLLanguage().CurrentLocaleId();
}

int GetCurrentFontCharset()
{
    return XMLLanguage().CurrentFontCharset();
}

bool IsRightToLeftLanguage()
{
    return XMLLanguage().IsRightToLeft();
}

QStringList GetLanguageFileNames(const QString &folder)
{
    const QString dir = folder.isEmpty() ? langFolder() : folder;
    QStringList names;
    if (dir.isEmpty())
        return names;
    // Extensions are not filtered here; GetInstalledLanguages checks for itself that the name with
    // ".xml" is a file.
    for (const QString &file : GetFilesInFolder(AddPathDelimiter(dir)))
        names << ExtractFileNameWithoutExt(file);
    return names;
}

TLanguagesListEx2 GetInstalledLanguages(const QString &folder)
{
    QString dir = folder.isEmpty() ? langFolder() : folder;
    TLanguagesListEx2 list;
    if (dir.isEmpty())
        return list;
    dir = AddPathDelimiter(dir);
    for (const QString &name : GetLanguageFileNames(dir)) {
        const QString path = dir + name + QStringLiteral(".xml");
        if (!QFileInfo(path).isFile())
            continue;
        // A file that cannot be read or parsed is left out, and the others are still listed.
        const auto bytes = readSmallFile(path);
        if (!bytes)
            continue;
        const auto parsed = parseLanguage(*bytes, false);
        if (!parsed)
            continue;
        const auto &root = parsed->RootAttrs;
        TLang lang;
        lang.Language = name;
        lang.LanguageInThatLanguage = rootAttr(root, u"name").value_or(name);
        const auto flag = rootAttr(root, u"FlagImage");
        lang.Base64FlagImg = flag ? flag->toLatin1() : placeholderFlag();
        // A number that is not whole gives the list's default.
        const auto number = [&root](QStringView attr, int fallback) {
            // A missing attribute and a bad number both end at the fallback: CodePage "abc" gives
            // 1252 here, whereas apply would keep its old value.
            const auto text = rootAttr(root, attr);
            return text ? toWholeNumber(*text).value_or(fallback) : fallback;
        };
        lang.FontCharset = number(u"Charset", 1);
        lang.CodePage = number(u"CodePage", 1252);
        // The spelling differs from "LocaleId" in apply, but rootAttr ignores letter case, so both
        // read the same attribute.
        lang.LocaleId = number(u"LocaleID", 1033);
        list.append(lang);
    }
    list.SortByValues();
    return list;
}
