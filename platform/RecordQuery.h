#pragma once

#include "FetchRequest.h"
#include "ManagedObjectModel.h"
#include "StoreError.h"

#include <QString>
#include <QVariantList>

#include <memory>

struct ManagedRecord;

// A fetch request checked against its entity, with its values in the context's form. It
// writes the request as SQL (every value a bound parameter, names only from the model) and
// applies the same conditions and order to records held in memory.
class RecordQuery
{
public:
    enum class Walk { Forward, Backward };

    static StoreResult<RecordQuery> resolve(
        const FetchRequest &request, const std::shared_ptr<const EntityDescription> &entity);

    const std::shared_ptr<const EntityDescription> &entity() const { return m_entity; }

    // "id" and every attribute, in list order.
    QString selectSql() const;
    // The row at a position (bound: LIMIT 1 OFFSET ?).
    QString rowAtSql() const;
    QString countSql() const;
    // The row a number of places (bound last) from a known row, walking the list forward or
    // backward; the known row itself is place 0. Takes seekValues() after whereValues().
    QString seekSql(Walk walk) const;

    QVariantList whereValues() const;
    // The known row's place for seekSql(): its stored sort value (when the list is sorted)
    // and its id.
    QVariantList seekValues(const QVariant &storedSortValue, qint64 id) const;
    // The sort attribute's position among the entity's attributes, or -1 when unsorted.
    qsizetype sortAttribute() const { return m_sortAttribute; }
    // Identifies the request's list, whatever object it came from.
    QString signature() const;

    bool matches(const QVariantList &values) const;
    // Whether the left record comes before the right one in the list.
    bool precedes(const ManagedRecord &left, const ManagedRecord &right) const;

private:
    struct ResolvedCondition
    {
        qsizetype attribute;
        Condition::Comparison comparison;
        QVariant value;
    };

    QString columnsSql() const;
    QString fromWhereSql() const;
    QString orderSql(bool ascending) const;
    AttributeType typeOf(qsizetype attribute) const { return m_entity->attributes.at(attribute).type; }

    std::shared_ptr<const EntityDescription> m_entity;
    QList<ResolvedCondition> m_conditions;
    qsizetype m_sortAttribute = -1;
    bool m_ascending = true;
};
