#pragma once

#include <QString>
#include <QVariant>

#include <memory>

struct ManagedRecord;

// A handle to one record of a ManagedObjectContext. Copies refer to the same record, so a
// change through one is seen through all; changes stay pending in the context until it
// saves. A default-constructed handle refers to no record.
class ManagedObject
{
public:
    ManagedObject() = default;

    bool isNull() const { return !m_record; }
    QString entityName() const;

    // The attribute's value; a null QVariant when it is absent or the key is unknown.
    QVariant value(const QString &key) const;
    // Sets the attribute; a null QVariant makes it absent. Does nothing on a deleted record,
    // and warns and does nothing for an unknown key or a value of the wrong type.
    void setValue(const QString &key, const QVariant &value);

    // Deleted in the context, or gone from the store.
    bool isDeleted() const;

    friend bool operator==(const ManagedObject &left, const ManagedObject &right)
    {
        return left.m_record == right.m_record;
    }

private:
    friend class ManagedObjectContext;
    explicit ManagedObject(std::shared_ptr<ManagedRecord> record);

    std::shared_ptr<ManagedRecord> m_record;
};
