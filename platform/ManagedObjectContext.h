#pragma once

#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectModel.h"
#include "StoreError.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QSqlQuery;
class RecordQuery;
class SqlConnection;
struct ManagedRecord;

// The one place where records of a store are read and changed. Insertions, changes and
// deletions stay pending until save(), and every read includes them: a fetch returns pending
// insertions that match, values as changed, and no deleted record. A record is the same
// object in every result for as long as a handle to it lives. Main thread only.
class ManagedObjectContext
{
public:
    explicit ManagedObjectContext(const ManagedObjectModel &model);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext &) = delete;
    ManagedObjectContext &operator=(const ManagedObjectContext &) = delete;

    // A new record with the entity's default values; a null object for an unknown entity.
    ManagedObject insertNewObject(const QString &entityName);
    void deleteObject(const ManagedObject &object);
    bool hasChanges() const;

    StoreResult<QList<ManagedObject>> fetch(const FetchRequest &request);
    // The number of records fetch() would return, without reading them.
    StoreResult<qsizetype> count(const FetchRequest &request);
    // The record at a position of fetch()'s result, or a null object past its end. Without
    // pending changes it reads that one row; walking a list row by row costs a step each.
    StoreResult<ManagedObject> objectAt(const FetchRequest &request, qsizetype position);

    // Writes everything pending in one transaction. On failure nothing is written and
    // everything stays pending for the next save.
    std::optional<StoreError> save();

private:
    friend class ManagedObject;
    friend class PersistentContainer;

    struct ListCursor
    {
        quint64 storeGeneration = 0;
        qsizetype position = 0;
        QVariant storedSortValue;
        qint64 id = 0;
    };

    struct WriteStatements
    {
        WriteStatements() = default;
        explicit WriteStatements(const EntityDescription &entity);
        QString insert;
        QString update;
        QString remove;
    };

    void setStore(SqlConnection *store) { m_store = store; }
    void setValue(const std::shared_ptr<ManagedRecord> &record, const QString &key, const QVariant &value);
    void forget(const ManagedRecord &record);

    StoreResult<RecordQuery> resolve(const FetchRequest &request) const;
    std::optional<StoreError> storeMissing() const;
    bool hasChangesFor(const QString &entityName) const;
    std::shared_ptr<ManagedRecord> newRecord(const std::shared_ptr<const EntityDescription> &entity);
    std::shared_ptr<ManagedRecord> recordFromRow(const std::shared_ptr<const EntityDescription> &entity,
        QHash<qint64, std::weak_ptr<ManagedRecord>> &registered, const QSqlQuery &row);
    StoreResult<std::shared_ptr<ManagedRecord>> firstRecord(
        const RecordQuery &query, const QString &sql, const QVariantList &values);
    StoreResult<std::shared_ptr<ManagedRecord>> storedRecordAt(const RecordQuery &query, qsizetype position);
    std::optional<StoreError> writePending(QList<qint64> &insertedIds, QList<ManagedRecord *> &vanished);
    void acceptSaved(const QList<qint64> &insertedIds, const QList<ManagedRecord *> &vanished);

    QHash<QString, std::shared_ptr<const EntityDescription>> m_entities;
    QHash<QString, WriteStatements> m_writeStatements;
    // Records with a handle somewhere, by entity and id; entries leave with the last handle.
    QHash<QString, QHash<qint64, std::weak_ptr<ManagedRecord>>> m_registered;
    QList<std::shared_ptr<ManagedRecord>> m_inserted;
    QList<std::shared_ptr<ManagedRecord>> m_updated;
    QList<std::shared_ptr<ManagedRecord>> m_deleted;
    SqlConnection *m_store = nullptr;
    quint64 m_nextInsertion = 0;
    // Moves on with every save that wrote something, so that no cursor outlives its rows.
    quint64 m_storeGeneration = 0;
    QHash<QString, ListCursor> m_cursors;
};
