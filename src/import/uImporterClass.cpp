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
