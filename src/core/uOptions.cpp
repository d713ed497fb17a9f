#include "core/uOptions.h"

#include "core/uDefaults.h"
#include "core/uOptionsStore.h"

#include <QList>

namespace {
// Every live object, so that a change made through one is announced by all. Options are
// changed on the main thread only.
QList<TZRVOptions *> &instances()
{
    static QList<TZRVOptions *> list;
    return list;
}
} // namespace

TZRVOptions::TZRVOptions(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("Options"));
    instances().append(this);
}

TZRVOptions::~TZRVOptions()
{
    instances().removeOne(this);
}

void TZRVOptions::announceChanged(const QString &name)
{
    // A listener may make or free an options object while it is told.
    const QList<TZRVOptions *> listeners = instances();
    for (TZRVOptions *options : listeners) {
        if (instances().contains(options))
            emit options->Changed(name);
    }
}

void TZRVOptions::announceLoaded()
{
    const QList<TZRVOptions *> listeners = instances();
    for (TZRVOptions *options : listeners) {
        if (instances().contains(options))
            emit options->Loaded();
    }
}

void TZRVOptions::Load()
{
    LoadOptions();
    announceLoaded();
}

void TZRVOptions::Save()
{
    SaveOptions();
}

void TZRVOptions::ResetToDefaults()
{
    ResetOptionsToDefaults();
    announceLoaded();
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
        announceChanged(name);
    return true;
}

void TZRVOptions::AddRecentDB(const QString &path)
{
    QStringList files = RecentDBs;
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > 8)
        files.removeLast();
    SetValue(QStringLiteral("RecentDBs"), files);
}

bool TZRVOptions::SaveValue(const QString &name)
{
    return SaveOptionValue(name);
}
