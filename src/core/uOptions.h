#pragma once
// The one way to change an option: every object of this class reads and writes the same
// option values (core/uDefaults.h), and every change made through any of them is announced
// by all of them, so a view follows an option whoever changed it. The start-up makes the
// one handed to the windows; code without a window at hand may make its own.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class TZRVOptions : public QObject
{
    Q_OBJECT

public:
    explicit TZRVOptions(QObject *parent = nullptr);
    ~TZRVOptions() override;

    // LoadOptions, SaveOptions and ResetOptionsToDefaults; Load and Reset announce Loaded.
    void Load();
    void Save();
    void ResetToDefaults();

    QVariant Value(const QString &name) const;
    // Sets the option in memory and announces it when the value changed; false when the
    // name is unknown or the value does not fit. "RecentDBs" takes a QStringList.
    bool SetValue(const QString &name, const QVariant &value);
    // Puts the catalogue first in the recent list, which keeps eight; announces "RecentDBs".
    void AddRecentDB(const QString &path);
    // Writes one option's value to the settings store now rather than at the end.
    bool SaveValue(const QString &name);

signals:
    void Changed(const QString &name);
    // Every option may have changed (a load or a reset).
    void Loaded();

private:
    void announceChanged(const QString &name);
    void announceLoaded();
};
