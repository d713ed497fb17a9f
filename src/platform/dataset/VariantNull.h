#pragma once
// Whether a value is null as QVariant::isNull() tells it, without a call into
// the library: the writers ask it for every value they handle.

#include <QMetaType>
#include <QVariant>

inline bool isNullVariant(const QVariant &value)
{
    const QVariant::Private &d = value.data_ptr();
    if (d.is_null)
        return true;
    const QMetaType type = d.type();
    if (!type.isValid())
        return true;
    if (type.flags() & QMetaType::IsPointer)
        return value.isNull();
    return false;
}
