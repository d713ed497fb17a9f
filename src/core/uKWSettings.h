#pragma once
// The settings store behind typed get and set operations by value name with a default;
// TKWRegistrySettings keeps the values under one registry key.

#include "core/uRegistry.h"

#include <QString>

class TKWCustomSettings
{
public:
    TKWCustomSettings();
    virtual ~TKWCustomSettings();
    TKWCustomSettings(const TKWCustomSettings &) = delete;
    TKWCustomSettings &operator=(const TKWCustomSettings &) = delete;

    // Run by the constructor and the destructor of the concrete store.
    virtual void Init() {}
    virtual void Done() {}

    virtual int GetIntValue(const QString &Name, int DefaultValue) = 0;
    virtual QString GetStringValue(const QString &Name, const QString &DefaultValue) = 0;
    virtual bool GetBoolValue(const QString &Name, bool DefaultValue) = 0;
    virtual double GetFloatValue(const QString &Name, double DefaultValue) = 0;
    // The default is part of the signature only; setters do not use it.
    virtual void SetIntValue(const QString &Name, int DefaultValue, int Value) = 0;
    virtual void SetStringValue(const QString &Name, const QString &DefaultValue,
                                const QString &Value) = 0;
    virtual void SetBoolValue(const QString &Name, bool DefaultValue, bool Value) = 0;
    virtual void SetFloatValue(const QString &Name, double DefaultValue, double Value) = 0;
};

class TKWRegistrySettings : public TKWCustomSettings
{
public:
    TKWRegistrySettings(HKEY rootKey, const QString &key);
    ~TKWRegistrySettings() override;

    HKEY RootKey() const { return FRootKey; }
    QString Key() const { return FKey; }

    int GetIntValue(const QString &Name, int DefaultValue) override;
    QString GetStringValue(const QString &Name, const QString &DefaultValue) override;
    bool GetBoolValue(const QString &Name, bool DefaultValue) override;
    double GetFloatValue(const QString &Name, double DefaultValue) override;
    void SetIntValue(const QString &Name, int DefaultValue, int Value) override;
    void SetStringValue(const QString &Name, const QString &DefaultValue,
                        const QString &Value) override;
    void SetBoolValue(const QString &Name, bool DefaultValue, bool Value) override;
    void SetFloatValue(const QString &Name, double DefaultValue, double Value) override;

private:
    HKEY FRootKey;
    QString FKey;
};
