/*
 * Checks a fetch request against an entity once, turning attribute names into positions and values
 * into normalised form, then builds SQL text from the result and applies the same filter and order
 * to records held in memory. All the statement builders share fromWhereSql() and orderSql(), so
 * the count, the positional read and the seek all filter and order rows the same way. Bound values
 * must be given in placeholder order: whereValues() first, then seekValues() or the offset.
 * matches() and precedes() mirror the WHERE clause and the ORDER BY for records that are not yet
 * saved or were changed in memory.
 */
#include "RecordQuery.h"

#include "ManagedRecord.h"
#include "StoredValue.h"

#include <QStringList>

namespace {

// Attaches the entity name to the error's details under the key "entity".
StoreError requestError(const QString &description, const QString &entityName)
{
    return { description, { { u"entity"_qs, entityName } } };
}

// Each comparison becomes its SQL operator followed by a placeholder, so the value itself is
// always bound and never written into the text.
QString comparisonSql(Condition::Comparison comparison)
{
    switch (comparison) {
    case Condition::Comparison::Equal:
        return u" = ?"_qs;
    case Condition::Comparison::Less:
        return u" < ?"_qs;
    case Condition::Comparison::Greater:
        return u" > ?"_qs;
    }
    return {};
}

// Saved records in id order, then records whose insertion is not saved yet, in the order
// they were made: saving gives them ids in that order, above every id in the store.
std::pair<bool, qint64> identityRank(const ManagedRecord &record)
{
    // The pair compares its bool first, and false sorts before true, so a saved record with id 900
    // still comes before an insertion whose order is 0.
    if (record.state == ManagedRecord::State::Inserted)
        return { true, qint64(record.insertionOrder) };
    return { false, record.id };
}

} // namespace

// Stops at the first bad condition and returns its error alongside a partly filled query.
// Conditions are kept in request order, which both the placeholders and whereValues() follow.
StoreResult<RecordQuery> RecordQuery::resolve(
    const FetchRequest &request, const std::shared_ptr<const EntityDescription> &entity)
{
    StoreResult<RecordQuery> result;
    RecordQuery &query = result.value;
    query.m_entity = entity;
    for (const Condition &condition : request.predicate) {
        const qsizetype attribute = entity->indexOfAttribute(condition.key);
        if (attribute < 0) {
            result.error = requestError(u"Unknown attribute "_qs + condition.key, entity->name);
            return result;
        }
        // Yields nothing when the value cannot take the attribute's type. The stored copy is in
        // the context's form, which is what matches() compares against.
        const auto value = StoredValue::normalised(query.typeOf(attribute), condition.value);
        if (!value) {
            result.error = requestError(u"Wrong type of value for "_qs + condition.key, entity->name);
            return result;
        }
        query.m_conditions.append({ attribute, condition.comparison, *value });
    }
    // indexOfAttribute gives a negative index for an unknown key, and that case is also reported
    // as an error.
    if (request.sort) {
        query.m_sortAttribute = entity->indexOfAttribute(request.sort->key);
        query.m_ascending = request.sort->ascending;
        if (query.m_sortAttribute < 0)
            result.error = requestError(u"Unknown sort attribute "_qs + request.sort->key, entity->name);
    }
    return result;
}

// Names come only from the entity description and are quoted. Conditions are joined with AND, and
// no WHERE is written when there are none; seekSql() relies on that when it chooses between WHERE
// and AND.
QString RecordQuery::fromWhereSql() const
{
    QString sql = u" FROM "_qs + quotedName(m_entity->name);
    QStringList terms;
    for (const ResolvedCondition &condition : m_conditions)
        terms << quotedName(m_entity->attributes.at(condition.attribute).name)
                + comparisonSql(condition.comparison);
    if (!terms.isEmpty())
        sql += u" WHERE "_qs + terms.join(u" AND "_qs);
    return sql;
}

// The id always closes the order, in the same direction, so rows with equal sort values keep a
// fixed order and OFFSET positions stay stable. For example, a descending sort on "name" gives
// ORDER BY "name" DESC, "id" DESC.
QString RecordQuery::orderSql(bool ascending) const
{
    const QString direction = ascending ? u" ASC"_qs : u" DESC"_qs;
    QString sql = u" ORDER BY "_qs;
    if (m_sortAttribute >= 0)
        sql += quotedName(m_entity->attributes.at(m_sortAttribute).name) + direction + u", "_qs;
    return sql + u"\"id\""_qs + direction;
}

// The id comes first, then the attributes in entity order, so result column n+1 holds attribute n.
QString RecordQuery::columnsSql() const
{
    QStringList columns { u"\"id\""_qs };
    for (const AttributeDescription &attribute : m_entity->attributes)
        columns << quotedName(attribute.name);
    return u"SELECT "_qs + columns.join(u", "_qs);
}

QString RecordQuery::selectSql() const
{
    return columnsSql() + fromWhereSql() + orderSql(m_ascending);
}

// The offset is bound after whereValues().
QString RecordQuery::rowAtSql() const
{
    return selectSql() + u" LIMIT 1 OFFSET ?"_qs;
}

// Uses the same FROM and WHERE as selectSql() without an ORDER BY, so it counts exactly the rows
// that selectSql() lists.
QString RecordQuery::countSql() const
{
    return u"SELECT COUNT(*)"_qs + fromWhereSql();
}

QString RecordQuery::seekSql(Walk walk) const
{
    // Walking toward larger keys is a range above the known row, toward smaller ones a range
    // below it; both stay on the index that serves the list's order. Absent sort values are
    // never inside such a range, so a walk that meets none gives way to a plain position.
    const bool ascendingWalk = (walk == Walk::Forward) == m_ascending;
    // Example: a descending list walked forward moves toward smaller keys, so ascendingWalk is
    // false, the bound is <= and the rows are ordered DESC.
    const QString bound = ascendingWalk ? u" >= "_qs : u" <= "_qs;
    // The row-value comparison on (sort, id) keeps the id tiebreak, so a row with an equal sort
    // value and a larger id lies beyond the known row. The bound includes the known row itself,
    // which makes it OFFSET 0.
    const QString place = m_sortAttribute >= 0
        ? u"("_qs + quotedName(m_entity->attributes.at(m_sortAttribute).name) + u", \"id\")"_qs + bound
            + u"(?, ?)"_qs
        : u"\"id\""_qs + bound + u'?';
    // Uses AND when fromWhereSql() has already opened a WHERE clause.
    return columnsSql() + fromWhereSql() + (m_conditions.isEmpty() ? u" WHERE "_qs : u" AND "_qs) + place
        + orderSql(ascendingWalk) + u" LIMIT 1 OFFSET ?"_qs;
}

QVariantList RecordQuery::whereValues() const
{
    QVariantList values;
    for (const ResolvedCondition &condition : m_conditions)
        values << StoredValue::toSql(typeOf(condition.attribute), condition.value);
    return values;
}

QVariantList RecordQuery::seekValues(const QVariant &storedSortValue, qint64 id) const
{
    // Must match seekSql()'s placeholders: one for the id alone, or two for the (sort, id) pair.
    if (m_sortAttribute < 0)
        return { id };
    return { storedSortValue, id };
}

QString RecordQuery::signature() const
{
    // Combines the statement with each bound value's type id and text, so the type id keeps, for
    // example, integer 1 apart from text "1".
    QStringList parts { selectSql() };
    for (const QVariant &value : whereValues())
        parts << QString::number(value.typeId()) + u':' + value.toString();
    return parts.join(QChar(0x1f));
}

// values holds the record's attributes in entity order, without the id.
bool RecordQuery::matches(const QVariantList &values) const
{
    for (const ResolvedCondition &condition : m_conditions) {
        const QVariant &value = values.at(condition.attribute);
        // A null attribute fails every condition, as NULL does in SQL comparisons.
        if (value.isNull())
            return false;
        // A negative, zero or positive result places the record's value relative to the
        // condition's value. For example, Less with a record value of 3 and a condition value of 5
        // gives a negative order, so the record passes.
        const int order = StoredValue::compare(typeOf(condition.attribute), value, condition.value);
        switch (condition.comparison) {
        case Condition::Comparison::Equal:
            if (order != 0)
                return false;
            break;
        case Condition::Comparison::Less:
            if (order >= 0)
                return false;
            break;
        case Condition::Comparison::Greater:
            if (order <= 0)
                return false;
            break;
        }
    }
    return true;
}

// Follows orderSql(): the sort value decides first, in the list's direction, then identity decides
// in that same direction.
bool RecordQuery::precedes(const ManagedRecord &left, const ManagedRecord &right) const
{
    if (m_sortAttribute >= 0) {
        const int order = StoredValue::compare(
            typeOf(m_sortAttribute), left.current.at(m_sortAttribute), right.current.at(m_sortAttribute));
        if (order != 0)
            return m_ascending ? order < 0 : order > 0;
    }
    return m_ascending ? identityRank(left) < identityRank(right) : identityRank(right) < identityRank(left);
}
