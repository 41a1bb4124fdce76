/*
 * Forwards each read to the shared record's values, or to an empty default for a null handle. Each
 * setter copies the values, changes one field, and passes the whole set to the owning store. The
 * store works out which columns differ and whether the change takes.
 */
#include <store/CheckedHost.h>

#include <store/HostRecord.h>
#include <store/HostStore.h>

CheckedHost::CheckedHost(std::shared_ptr<HostRecord> record)
    : m_record(std::move(record))
{
}

const HostValues &CheckedHost::values() const
{
    // This static default lets a null handle return a reference. Its flags are false and its dates
    // and issuer are absent.
    static const HostValues none;
    return m_record ? m_record->values : none;
}

template<typename Change> void CheckedHost::change(Change change)
{
    // A default-constructed handle, or a record whose store was destroyed, makes every setter a
    // no-op.
    if (!m_record || !m_record->store)
        return;
    // The change is made on a copy because the store writes the new values into the record only
    // after the pending write succeeds. A refused change therefore leaves the old values visible.
    HostValues changed = m_record->values;
    change(changed);
    m_record->store->change(*m_record, changed);
}

QString CheckedHost::hostName() const
{
    return values().hostName;
}

void CheckedHost::setHostName(const QString &hostName)
{
    change([&](HostValues &values) { values.hostName = hostName; });
}

std::optional<QString> CheckedHost::issuer() const
{
    return values().issuer;
}

void CheckedHost::setIssuer(const std::optional<QString> &issuer)
{
    change([&](HostValues &values) { values.issuer = issuer; });
}

std::optional<QDateTime> CheckedHost::issuedOn() const
{
    return values().issuedOn;
}

void CheckedHost::setIssuedOn(const std::optional<QDateTime> &issuedOn)
{
    change([&](HostValues &values) { values.issuedOn = issuedOn; });
}

std::optional<QDateTime> CheckedHost::expiresOn() const
{
    return values().expiresOn;
}

void CheckedHost::setExpiresOn(const std::optional<QDateTime> &expiresOn)
{
    change([&](HostValues &values) { values.expiresOn = expiresOn; });
}

std::optional<QDateTime> CheckedHost::lastChecked() const
{
    return values().lastChecked;
}

void CheckedHost::setLastChecked(const std::optional<QDateTime> &lastChecked)
{
    change([&](HostValues &values) { values.lastChecked = lastChecked; });
}

bool CheckedHost::isChecked() const
{
    return values().isChecked;
}

void CheckedHost::setChecked(bool checked)
{
    change([&](HostValues &values) { values.isChecked = checked; });
}

bool CheckedHost::isMonitoring() const
{
    return values().isMonitoring;
}

void CheckedHost::setMonitoring(bool monitoring)
{
    change([&](HostValues &values) { values.isMonitoring = monitoring; });
}

bool CheckedHost::isValidCertificate() const
{
    return values().isValidCertificate;
}

void CheckedHost::setValidCertificate(bool valid)
{
    change([&](HostValues &values) { values.isValidCertificate = valid; });
}

void CheckedHost::setValues(const HostValues &values)
{
    // All fields go to the store in one call, so every column that differs is written as one
    // pending change.
    change([&](HostValues &changed) { changed = values; });
}

bool CheckedHost::isDeleted() const
{
    // A null handle counts as not deleted.
    return m_record && m_record->deleted;
}
