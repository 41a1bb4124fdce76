#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// attribute <op> value; a record whose attribute is absent matches no condition.
struct Condition
{
    enum class Comparison { Equal, Less, Greater };

    QString key;
    Comparison comparison = Comparison::Equal;
    QVariant value;
};

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

// Records of one entity that meet every condition, in the order of the sort. Absent values
// sort before every other value. Records with equal sort values keep the store's order, by
// identity in the sort's direction, where a record not yet saved counts as newer than every
// saved one. Without a sort, the store's order is the whole order.
struct FetchRequest
{
    QString entityName;
    QList<Condition> predicate;
    std::optional<SortDescriptor> sort;
};

inline Condition equals(const QString &key, const QVariant &value)
{
    return { key, Condition::Comparison::Equal, value };
}
