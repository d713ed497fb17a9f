#pragma once
// The option values as one object that the start-up makes and hands to the windows:
// load, save and reset through the option table, and a signal for every change made
// through it, so that any number of views can follow an option.

#include <QObject>
#include <QString>
#include <QVariant>

class TZRVOptions : public QObject
{
    Q_OBJECT

public:
    explicit TZRVOptions(QObject *parent = nullptr);

    // LoadOptions, SaveOptions and ResetOptionsToDefaults; Load and Reset announce Loaded.
    void Load();
    void Save();
    void ResetToDefaults();

    QVariant Value(const QString &name) const;
    // Sets the option in memory and announces it when the value changed; false when the
    // name is unknown or the value does not fit (see SetOptionValue).
    bool SetValue(const QString &name, const QVariant &value);
    // For code that changed an option's global directly.
    void NotifyChanged(const QString &name);

signals:
    void Changed(const QString &name);
    // Every option may have changed (a load or a reset).
    void Loaded();
};
