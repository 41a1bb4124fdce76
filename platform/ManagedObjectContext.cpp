/*
 * Keeps records of the model's entities in memory and writes their changes to the store in one
 * transaction. Rows read from the store are registered per entity and id as weak pointers, so
 * every handle to a row shares one ManagedRecord, and a record leaves that registry with its last
 * handle. New, changed and deleted records wait in three lists; fetch and count merge them with
 * what the store returns, and save writes them and marks them saved only after COMMIT succeeds.
 * objectAt keeps a cursor per query so that stepping through positions can seek from the last row
 * found instead of counting from the start.
 */
#include "ManagedObjectContext.h"

#include "ManagedRecord.h"
#include "PlatformLogging.h"
#include "RecordQuery.h"
#include "SqlConnection.h"
#include "StoredValue.h"

#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace {

// Past this many lists the cursors are dropped; a screen walks one or two at a time.
constexpr qsizetype maximumCursors = 16;

QStringList quotedAttributeNames(const EntityDescription &entity)
{
    QStringList names;
    for (const AttributeDescription &attribute : entity.attributes)
        names << quotedName(attribute.name);
    return names;
}

// Columns are all attributes in model order with one placeholder each; the RETURNING clause hands
// the new row's id to writePending.
QString insertSql(const EntityDescription &entity)
{
    const QStringList names = quotedAttributeNames(entity);
    const QStringList placeholders(names.size(), u"?"_qs);
    return u"INSERT INTO "_qs + quotedName(entity.name) + u" ("_qs + names.join(u", "_qs) + u") VALUES ("_qs
        + placeholders.join(u", "_qs) + u") RETURNING \"id\""_qs;
}

// The id comes last, after the attribute values, matching sqlValues(...) << id in writePending.
QString updateSql(const EntityDescription &entity)
{
    QStringList assignments;
    for (const QString &name : quotedAttributeNames(entity))
        assignments << name + u" = ?"_qs;
    return u"UPDATE "_qs + quotedName(entity.name) + u" SET "_qs + assignments.join(u", "_qs)
        + u" WHERE \"id\" = ?"_qs;
}

QString deleteSql(const EntityDescription &entity)
{
    return u"DELETE FROM "_qs + quotedName(entity.name) + u" WHERE \"id\" = ?"_qs;
}

// Values follow attribute order, the same as the columns of insertSql and updateSql; the extra
// reserved slot is for the id an update appends.
QVariantList sqlValues(const ManagedRecord &record)
{
    QVariantList values;
    values.reserve(record.current.size() + 1);
    for (qsizetype i = 0; i < record.current.size(); ++i)
        values << StoredValue::toSql(record.entity->attributes.at(i).type, record.current.at(i));
    return values;
}

// A record without a context stops calling back into it, e.g. from the deleter set in newRecord.
void leaveContext(ManagedRecord &record, ManagedRecord::State state)
{
    record.state = state;
    record.context = nullptr;
}

} // namespace

// Built once per entity, so a save only looks them up by name.
ManagedObjectContext::WriteStatements::WriteStatements(const EntityDescription &entity)
    : insert(insertSql(entity))
    , update(updateSql(entity))
    , remove(deleteSql(entity))
{
}

// Each entity gets one shared description; fetch and count compare records' entities by pointer,
// so they must all come from here.
ManagedObjectContext::ManagedObjectContext(const ManagedObjectModel &model)
{
    for (const EntityDescription &entity : model.entities) {
        m_entities.insert(entity.name, std::make_shared<const EntityDescription>(entity));
        m_writeStatements.insert(entity.name, WriteStatements(entity));
    }
}

ManagedObjectContext::~ManagedObjectContext()
{
    // Handles may outlive the context; their records must stop calling back into it.
    for (const auto &registered : std::as_const(m_registered)) {
        // Only records still held by some handle can be reached; expired slots are skipped.
        for (const auto &weak : registered) {
            if (const auto record = weak.lock())
                record->context = nullptr;
        }
    }
    // Pending records are held by the lists, and new inserts are in no registry slot, so they are
    // cleared here too.
    for (const auto *pending : { &m_inserted, &m_updated, &m_deleted }) {
        for (const auto &record : *pending)
            record->context = nullptr;
    }
}

ManagedObject ManagedObjectContext::insertNewObject(const QString &entityName)
{
    // An unknown entity gives a null handle after a warning.
    const auto entity = m_entities.value(entityName);
    if (!entity) {
        qCWarning(lcPlatform) << "No entity named" << entityName;
        return {};
    }
    auto record = newRecord(entity);
    record->state = ManagedRecord::State::Inserted;
    record->insertionOrder = m_nextInsertion++;
    // Defaults pass through normalised; a default it refuses becomes a null value.
    for (const AttributeDescription &attribute : entity->attributes)
        record->current
            << StoredValue::normalised(attribute.type, attribute.defaultValue).value_or(QVariant());
    m_inserted << record;
    return ManagedObject(record);
}

void ManagedObjectContext::deleteObject(const ManagedObject &object)
{
    const auto &record = object.m_record;
    // Handles from another context, or records that have left this one, are ignored.
    if (!record || record->context != this)
        return;
    switch (record->state) {
    // An unsaved insert never reached the store, so it simply drops out and is Gone.
    case ManagedRecord::State::Inserted:
        m_inserted.removeOne(record);
        leaveContext(*record, ManagedRecord::State::Gone);
        break;
    // The pending update is dropped; the delete works by id, which the change did not touch.
    case ManagedRecord::State::Updated:
        m_updated.removeOne(record);
        record->state = ManagedRecord::State::Deleted;
        m_deleted << record;
        break;
    case ManagedRecord::State::Saved:
        record->state = ManagedRecord::State::Deleted;
        m_deleted << record;
        break;
    case ManagedRecord::State::Deleted:
    case ManagedRecord::State::Gone:
        break;
    }
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

bool ManagedObjectContext::hasChangesFor(const QString &entityName) const
{
    // Linear in the number of pending records; fetch and objectAt use it to decide whether the
    // in-memory merge is needed.
    for (const auto *pending : { &m_inserted, &m_updated, &m_deleted }) {
        for (const auto &record : *pending) {
            if (record->entity->name == entityName)
                return true;
        }
    }
    return false;
}

void ManagedObjectContext::setValue(
    const std::shared_ptr<ManagedRecord> &record, const QString &key, const QVariant &value)
{
    // A deleted record takes no more changes: a late write must not bring it back.
    if (record->isDeleted())
        return;
    const qsizetype index = record->entity->indexOfAttribute(key);
    if (index < 0) {
        qCWarning(lcPlatform) << "No attribute" << key << "in" << record->entity->name;
        return;
    }
    const AttributeDescription &attribute = record->entity->attributes.at(index);
    const auto normalised = StoredValue::normalised(attribute.type, value);
    // Refused: a value normalised cannot convert, or null for an attribute that is not optional.
    if (!normalised || (normalised->isNull() && !attribute.optional)) {
        qCWarning(lcPlatform) << "Refused value for" << record->entity->name << key << value;
        return;
    }
    QVariant &current = record->current[index];
    // An equal value is no change, so setting a field back to what it was leaves a Saved record
    // unwritten; null and non-null never count as equal here.
    if (current.isNull() == normalised->isNull()
        && StoredValue::compare(attribute.type, current, *normalised) == 0)
        return;
    current = *normalised;
    // Inserted and already Updated records are listed already, so each record sits in one list at
    // most once.
    if (record->state == ManagedRecord::State::Saved) {
        record->state = ManagedRecord::State::Updated;
        m_updated << record;
    }
}

// Called from a record's deleter; only an expired slot is erased, so a live record registered
// under the same id stays.
void ManagedObjectContext::forget(const ManagedRecord &record)
{
    auto registered = m_registered.find(record.entity->name);
    if (registered == m_registered.end())
        return;
    const auto it = registered->constFind(record.id);
    if (it != registered->cend() && it->expired())
        registered->erase(it);
}

// Query errors come first; after a valid query a closed store is still an error, so callers may
// use m_store once this succeeds.
StoreResult<RecordQuery> ManagedObjectContext::resolve(const FetchRequest &request) const
{
    const auto entity = m_entities.value(request.entityName);
    if (!entity)
        return { {}, StoreError { u"No entity named "_qs + request.entityName, {} } };
    auto resolved = RecordQuery::resolve(request, entity);
    if (!resolved.error)
        resolved.error = storeMissing();
    return resolved;
}

std::optional<StoreError> ManagedObjectContext::storeMissing() const
{
    if (m_store)
        return std::nullopt;
    return StoreError { u"The store is not open"_qs, {} };
}

std::shared_ptr<ManagedRecord> ManagedObjectContext::newRecord(
    const std::shared_ptr<const EntityDescription> &entity)
{
    // A record leaves the registry with its last handle.
    auto record = std::shared_ptr<ManagedRecord>(new ManagedRecord, [](ManagedRecord *unused) {
        // The record is freed in every case; the registry is tidied only while it still belongs to
        // a context.
        if (unused->context)
            unused->context->forget(*unused);
        delete unused;
    });
    record->entity = entity;
    record->context = this;
    return record;
}

std::shared_ptr<ManagedRecord> ManagedObjectContext::recordFromRow(
    const std::shared_ptr<const EntityDescription> &entity,
    QHash<qint64, std::weak_ptr<ManagedRecord>> &registered, const QSqlQuery &row)
{
    const qint64 id = row.value(0).toLongLong();
    // operator[] makes an empty slot for an unseen id, which lock turns into null.
    std::weak_ptr<ManagedRecord> &slot = registered[id];
    // A row already in memory returns the existing record, keeping its unsaved edits rather than
    // the stored values.
    if (auto known = slot.lock())
        return known;
    auto record = newRecord(entity);
    record->id = id;
    record->current.reserve(entity->attributes.size());
    for (qsizetype i = 0; i < entity->attributes.size(); ++i)
        record->current << StoredValue::fromSql(entity->attributes.at(i).type, row.value(int(i + 1)));
    // committed keeps the stored values; count uses them to tell which rows the store already
    // counted.
    record->committed = record->current;
    slot = record;
    return record;
}

StoreResult<QList<ManagedObject>> ManagedObjectContext::fetch(const FetchRequest &request)
{
    const auto query = resolve(request);
    if (query.error)
        return { {}, query.error };
    const auto &entity = query.value.entity();
    auto &registered = m_registered[entity->name];
    QList<std::shared_ptr<ManagedRecord>> records;
    // Rows of records with pending changes or deletion are judged from memory below.
    const auto error
        = m_store->run(query.value.selectSql(), query.value.whereValues(), [&](const QSqlQuery &row) {
              auto record = recordFromRow(entity, registered, row);
              if (record->state == ManagedRecord::State::Saved)
                  records << std::move(record);
          });
    if (error)
        return { {}, error };
    // Without pending changes for this entity the store's rows and order are already right, so
    // nothing is merged or sorted.
    if (hasChangesFor(entity->name)) {
        for (const auto *pending : { &m_inserted, &m_updated }) {
            for (const auto &record : *pending) {
                // Updated records are judged by their current values: one whose stored row matched
                // but whose edits no longer match drops out.
                if (record->entity == entity && query.value.matches(record->current))
                    records << record;
            }
        }
        // Stable, so records the query ranks equal keep their order, stored rows before pending
        // ones appended after them.
        std::stable_sort(records.begin(), records.end(),
            [&query](const auto &left, const auto &right) { return query.value.precedes(*left, *right); });
    }
    StoreResult<QList<ManagedObject>> result;
    result.value.reserve(records.size());
    for (auto &record : records)
        result.value << ManagedObject(std::move(record));
    return result;
}

StoreResult<qsizetype> ManagedObjectContext::count(const FetchRequest &request)
{
    const auto query = resolve(request);
    if (query.error)
        return { 0, query.error };
    const auto stored = m_store->value(query.value.countSql(), query.value.whereValues());
    if (stored.error)
        return { 0, stored.error };
    qsizetype count = stored.value.toLongLong();
    // The store's count, less pending records that it counted, plus those that match now.
    const auto &entity = query.value.entity();
    // Example: the store counts 10; an updated record that matched before but not now (−1), a
    // deleted one that matched (−1) and a matching insert (+1) give 9.
    for (const auto *pending : { &m_updated, &m_deleted }) {
        for (const auto &record : *pending) {
            if (record->entity == entity && query.value.matches(record->committed))
                --count;
        }
    }
    for (const auto *pending : { &m_inserted, &m_updated }) {
        for (const auto &record : *pending) {
            if (record->entity == entity && query.value.matches(record->current))
                ++count;
        }
    }
    return { count, std::nullopt };
}

StoreResult<ManagedObject> ManagedObjectContext::objectAt(const FetchRequest &request, qsizetype position)
{
    // A negative position gives a null handle and no error.
    if (position < 0)
        return {};
    const auto query = resolve(request);
    if (query.error)
        return { {}, query.error };
    // With pending changes the whole merged list is fetched and indexed, since the store alone
    // cannot place pending records.
    if (hasChangesFor(request.entityName)) {
        auto all = fetch(request);
        // A position past the end gives a null handle and no error.
        if (all.error || position >= all.value.size())
            return { {}, all.error };
        return { all.value.at(position), std::nullopt };
    }
    auto found = storedRecordAt(query.value, position);
    return { found.value ? ManagedObject(std::move(found.value)) : ManagedObject(), found.error };
}

StoreResult<std::shared_ptr<ManagedRecord>> ManagedObjectContext::firstRecord(
    const RecordQuery &query, const QString &sql, const QVariantList &values)
{
    StoreResult<std::shared_ptr<ManagedRecord>> result;
    auto &registered = m_registered[query.entity()->name];
    // Only the first row the callback sees becomes a record.
    result.error = m_store->run(sql, values, [&](const QSqlQuery &row) {
        if (!result.value)
            result.value = recordFromRow(query.entity(), registered, row);
    });
    return result;
}

StoreResult<std::shared_ptr<ManagedRecord>> ManagedObjectContext::storedRecordAt(
    const RecordQuery &query, qsizetype position)
{
    // Cursors are keyed by the query's signature, so each distinct list remembers its own last
    // position.
    const QString signature = query.signature();
    const qsizetype sortAttribute = query.sortAttribute();
    const auto cursor = m_cursors.constFind(signature);
    // A cursor is usable only if nothing was saved since it was made (same generation) and, for a
    // sorted query, its row had a sort value to seek from.
    const bool canWalk = cursor != m_cursors.cend() && cursor->storeGeneration == m_storeGeneration
        && (sortAttribute < 0 || !cursor->storedSortValue.isNull());

    StoreResult<std::shared_ptr<ManagedRecord>> found;
    if (canWalk) {
        // Example: with the cursor at 20, position 23 walks forward 3 rows from the cursor's row,
        // and position 18 walks back 2.
        const auto walk
            = position >= cursor->position ? RecordQuery::Walk::Forward : RecordQuery::Walk::Backward;
        const QVariantList values = query.whereValues()
            + query.seekValues(cursor->storedSortValue, cursor->id)
            + QVariantList { qint64(std::abs(position - cursor->position)) };
        found = firstRecord(query, query.seekSql(walk), values);
    }
    // Without a cursor, or where a walk ran out (absent sort values lie outside its range),
    // count the rows from the start.
    if (!canWalk || (!found.error && !found.value))
        found = firstRecord(query, query.rowAtSql(), query.whereValues() + QVariantList { qint64(position) });
    // Errors and positions past the end leave the cursors as they were.
    if (found.error || !found.value)
        return found;

    // At 16 cursors a new signature clears all of them rather than choosing one to evict.
    if (m_cursors.size() >= maximumCursors && !m_cursors.contains(signature))
        m_cursors.clear();
    const auto &record = *found.value;
    // The sort value is kept in its SQL form, the form seekValues takes.
    const QVariant storedSortValue = sortAttribute < 0
        ? QVariant()
        : StoredValue::toSql(
            record.entity->attributes.at(sortAttribute).type, record.current.at(sortAttribute));
    m_cursors.insert(signature, { m_storeGeneration, position, storedSortValue, record.id });
    return found;
}

std::optional<StoreError> ManagedObjectContext::save()
{
    // Nothing pending means no transaction at all, even with the store closed.
    if (!hasChanges())
        return std::nullopt;
    if (const auto missing = storeMissing())
        return missing;
    // BEGIN IMMEDIATE takes the store's write lock before any statement runs.
    if (const auto error = m_store->run(u"BEGIN IMMEDIATE"_qs))
        return error;
    QList<qint64> insertedIds;
    QList<ManagedRecord *> vanished;
    auto error = writePending(insertedIds, vanished);
    if (!error)
        error = m_store->run(u"COMMIT"_qs);
    // On any failure the transaction is rolled back and the pending lists are left as they were,
    // so the same changes can be saved again.
    if (error) {
        m_store->run(u"ROLLBACK"_qs);
        return error;
    }
    // Records are marked saved only after COMMIT succeeded.
    acceptSaved(insertedIds, vanished);
    return std::nullopt;
}

std::optional<StoreError> ManagedObjectContext::writePending(
    QList<qint64> &insertedIds, QList<ManagedRecord *> &vanished)
{
    // Inserts run in m_inserted order and each returned id is appended, so insertedIds[i] belongs
    // to m_inserted[i].
    for (const auto &record : std::as_const(m_inserted)) {
        const auto error = m_store->run(m_writeStatements[record->entity->name].insert, sqlValues(*record),
            [&insertedIds](const QSqlQuery &row) { insertedIds << row.value(0).toLongLong(); });
        if (error)
            return error;
    }
    for (const auto &record : std::as_const(m_updated)) {
        if (const auto error
            = m_store->run(m_writeStatements[record->entity->name].update, sqlValues(*record) << record->id))
            return error;
        // An update that touched no row means the row no longer exists; the record is noted and
        // made Gone after the commit.
        if (m_store->changedRows() == 0)
            vanished << record.get();
    }
    for (const auto &record : std::as_const(m_deleted)) {
        if (const auto error = m_store->run(m_writeStatements[record->entity->name].remove, { record->id }))
            return error;
    }
    return std::nullopt;
}

void ManagedObjectContext::acceptSaved(
    const QList<qint64> &insertedIds, const QList<ManagedRecord *> &vanished)
{
    for (qsizetype i = 0; i < m_inserted.size(); ++i) {
        ManagedRecord &record = *m_inserted.at(i);
        record.id = insertedIds.value(i);
        record.state = ManagedRecord::State::Saved;
        record.committed = record.current;
        // Registered only now that it has an id, so later fetches of that row find this record.
        m_registered[record.entity->name].insert(record.id, m_inserted.at(i));
    }
    for (const auto &record : std::as_const(m_updated)) {
        // A changed record whose row someone else removed is gone; the change does not revive it.
        if (vanished.contains(record.get())) {
            m_registered[record->entity->name].remove(record->id);
            leaveContext(*record, ManagedRecord::State::Gone);
        } else {
            record->state = ManagedRecord::State::Saved;
            record->committed = record->current;
        }
    }
    for (const auto &record : std::as_const(m_deleted)) {
        m_registered[record->entity->name].remove(record->id);
        leaveContext(*record, ManagedRecord::State::Gone);
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    // A new generation invalidates every cursor, as saved changes may have moved positions.
    ++m_storeGeneration;
}
