/*
 * Moves attribute values between the form callers pass, the form the context holds and the column
 * values in SQLite, and orders them. normalised checks and cleans an incoming value, toSql and
 * fromSql map the held form to storage and back, and compare follows SQLite's order of the stored
 * forms. A null QVariant means absent at every step and passes through unchanged.
 */
#include "StoredValue.h"

#include <QDateTime>

namespace StoredValue {

namespace {

// Qt binds a null QString as NULL: a text that is present is kept as a non-null string, so
// that an empty text is written as one and never turns into an absent value.
QVariant presentText(const QString &text)
{
    return QVariant(text.isNull() ? QString(u""_qs) : text);
}

} // namespace

std::optional<QVariant> normalised(AttributeType type, const QVariant &value)
{
    // Checked first, so an absent value is accepted for any attribute type.
    if (value.isNull())
        return QVariant();
    switch (type) {
    case AttributeType::Text:
        if (value.metaType() == QMetaType::fromType<QString>())
            return presentText(value.toString());
        break;
    case AttributeType::Boolean:
        if (value.metaType() == QMetaType::fromType<bool>())
            return value;
        break;
    case AttributeType::Date:
        if (value.metaType() == QMetaType::fromType<QDateTime>()) {
            const QDateTime instant = value.toDateTime();
            // Held in UTC, so equal instants stored from different time zones match.
            return instant.isValid() ? QVariant(instant.toUTC()) : QVariant();
        }
        break;
    }
    // A type that differs from the attribute's is refused, not converted: an int given for a
    // Boolean yields nothing.
    return std::nullopt;
}

QVariant toSql(AttributeType type, const QVariant &value)
{
    if (value.isNull())
        return QVariant();
    switch (type) {
    case AttributeType::Text:
        return value;
    case AttributeType::Boolean:
        // Stored as the integer 1 or 0.
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case AttributeType::Date:
        return QVariant(value.toDateTime().toMSecsSinceEpoch());
    }
    return QVariant();
}

QVariant fromSql(AttributeType type, const QVariant &column)
{
    if (column.isNull())
        return QVariant();
    switch (type) {
    case AttributeType::Text:
        return QVariant(column.toString());
    case AttributeType::Boolean:
        return QVariant(column.toLongLong() != 0);
    case AttributeType::Date:
        // Read back as UTC, matching the form normalised produces.
        return QVariant(QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC));
    }
    return QVariant();
}

int compare(AttributeType type, const QVariant &left, const QVariant &right)
{
    if (left.isNull() || right.isNull())
        return left.isNull() == right.isNull() ? 0 : (left.isNull() ? -1 : 1);
    switch (type) {
    case AttributeType::Text: {
        // UTF-8 bytes, not QString's UTF-16 units, which put characters above U+FFFF before those
        // from U+E000 to U+FFFF.
        const QByteArray a = left.toString().toUtf8();
        const QByteArray b = right.toString().toUtf8();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    case AttributeType::Boolean:
        // false before true: -1, 0 or 1.
        return int(left.toBool()) - int(right.toBool());
    case AttributeType::Date: {
        const qint64 a = left.toDateTime().toMSecsSinceEpoch();
        const qint64 b = right.toDateTime().toMSecsSinceEpoch();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    }
    return 0;
}

} // namespace StoredValue
