/*
 * Keeps typed settings as values under one registry key: each getter and setter hands the root key
 * and key path fixed at construction, with the value name, to the matching registry routine.
 * Nothing is cached here, so every read goes to that routine again.
 */
#include "core/uKWSettings.h"

TKWCustomSettings::TKWCustomSettings() = default;
TKWCustomSettings::~TKWCustomSettings() = default;

TKWRegistrySettings::TKWRegistrySettings(HKEY rootKey, const QString &key)
    : FRootKey(rootKey), FKey(key)
{
    // A virtual call in a constructor stops at this class, so an Init override in a further
    // derived class is not run from here.
    Init();
}

TKWRegistrySettings::~TKWRegistrySettings()
{
    Done();
}

int TKWRegistrySettings::GetIntValue(const QString &Name, int DefaultValue)
{
    return RegistryReadInteger(FRootKey, FKey, Name, DefaultValue);
}

QString TKWRegistrySettings::GetStringValue(const QString &Name, const QString &DefaultValue)
{
    return RegistryReadString(FRootKey, FKey, Name, DefaultValue);
}

bool TKWRegistrySettings::GetBoolValue(const QString &Name, bool DefaultValue)
{
    return RegistryReadBool(FRootKey, FKey, Name, DefaultValue);
}

double TKWRegistrySettings::GetFloatValue(const QString &Name, double DefaultValue)
{
    return RegistryReadFloat(FRootKey, FKey, Name, DefaultValue);
}

void TKWRegistrySettings::SetIntValue(const QString &Name, int, int Value)
{
    RegistryWriteInteger(FRootKey, FKey, Name, Value);
}

void TKWRegistrySettings::SetStringValue(const QString &Name, const QString &, const QString &Value)
{
    RegistryWriteString(FRootKey, FKey, Name, Value);
}

void TKWRegistrySettings::SetBoolValue(const QString &Name, bool, bool Value)
{
    RegistryWriteBool(FRootKey, FKey, Name, Value);
}

void TKWRegistrySettings::SetFloatValue(const QString &Name, double, double Value)
{
    RegistryWriteFloat(FRootKey, FKey, Name, Value);
}
