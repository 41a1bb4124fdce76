#pragma once

#include "ManagedObjectModel.h"

#include <QVariant>

#include <optional>

// Values as the context holds them: an absent value is a null QVariant, a Text a QString,
// a Boolean a bool and a Date a QDateTime in UTC. In the file a Boolean is 0 or 1 and a
// Date the milliseconds since 1970-01-01 00:00 UTC.
namespace StoredValue {

// The value in the context's form, or nothing when it is of another type. An invalid
// QDateTime counts as absent.
std::optional<QVariant> normalised(AttributeType type, const QVariant &value);
QVariant toSql(AttributeType type, const QVariant &value);
QVariant fromSql(AttributeType type, const QVariant &column);
// Orders two values as SQLite orders their stored forms: absent first, texts by their
// UTF-8 bytes.
int compare(AttributeType type, const QVariant &left, const QVariant &right);

} // namespace StoredValue
