/*
 * Forwards each handle call to the shared record: reads come straight from the record's current
 * values, while writes go through the owning context, which checks them and tracks the record as
 * changed.
 */
#include "ManagedObject.h"

#include "ManagedObjectContext.h"
#include "ManagedRecord.h"

ManagedObject::ManagedObject(std::shared_ptr<ManagedRecord> record)
    : m_record(std::move(record))
{
}

QString ManagedObject::entityName() const
{
    return m_record ? m_record->entity->name : QString();
}

QVariant ManagedObject::value(const QString &key) const
{
    if (!m_record)
        return QVariant();
    const qsizetype index = m_record->entity->indexOfAttribute(key);
    return index < 0 ? QVariant() : m_record->current.at(index);
}

void ManagedObject::setValue(const QString &key, const QVariant &value)
{
    // A record with no context, or a null handle, ignores writes.
    if (m_record && m_record->context)
        m_record->context->setValue(m_record, key, value);
}

bool ManagedObject::isDeleted() const
{
    return m_record && m_record->isDeleted();
}
