#include "core/uOptions.h"

#include "core/uDefaults.h"

TZRVOptions::TZRVOptions(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("Options"));
}

void TZRVOptions::Load()
{
    LoadOptions();
    emit Loaded();
}

void TZRVOptions::Save()
{
    SaveOptions();
}

void TZRVOptions::ResetToDefaults()
{
    ResetOptionsToDefaults();
    emit Loaded();
}

QVariant TZRVOptions::Value(const QString &name) const
{
    return OptionValue(name);
}

bool TZRVOptions::SetValue(const QString &name, const QVariant &value)
{
    const QVariant before = OptionValue(name);
    if (!SetOptionValue(name, value))
        return false;
    if (OptionValue(name) != before)
        emit Changed(name);
    return true;
}

void TZRVOptions::NotifyChanged(const QString &name)
{
    emit Changed(name);
}
