/*
 * Answers the wizard's questions about an importer, looking language texts up at each call rather
 * than storing them.
 */
#include "import/uImporterClass.h"

#include "core/uKWStrings.h"

QString TZRVImporterClass::GetDisplayName() const
{
    return DisplayNameIsKey ? GetLangString(DisplayName) : DisplayName;
}

QString TZRVImporterClass::GetImporterFileExtFilter() const
{
    return FileExtFilter ? FileExtFilter() : QString();
}

std::function<QString()> ImporterLangText(const QString &key, const QString &english)
{
    // Both texts are captured by copy, because the returned function outlives this call.
    return [key, english] {
        const QString text = GetLangString(key);
        return text.isEmpty() ? english : text;
    };
}

std::function<QString()> ImporterFixedText(const QString &text)
{
    return [text] { return text; };
}
