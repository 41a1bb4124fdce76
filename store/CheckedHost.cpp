#include "CheckedHost.h"

#include "HostDataModel.h"

using namespace HostData;

CheckedHost::CheckedHost(ManagedObject object)
    : m_object(std::move(object))
{
}

template<typename T> std::optional<T> CheckedHost::optionalValue(const QString &key) const
{
    const QVariant value = m_object.value(key);
    if (value.isNull())
        return std::nullopt;
    return value.value<T>();
}

template<typename T> void CheckedHost::setOptionalValue(const QString &key, const std::optional<T> &value)
{
    m_object.setValue(key, value ? QVariant::fromValue(*value) : QVariant());
}

QString CheckedHost::hostName() const
{
    return m_object.value(Key::hostName).toString();
}

void CheckedHost::setHostName(const QString &hostName)
{
    m_object.setValue(Key::hostName, hostName);
}

std::optional<QString> CheckedHost::issuer() const
{
    return optionalValue<QString>(Key::issuer);
}

void CheckedHost::setIssuer(const std::optional<QString> &issuer)
{
    setOptionalValue(Key::issuer, issuer);
}

std::optional<QDateTime> CheckedHost::issuedOn() const
{
    return optionalValue<QDateTime>(Key::issuedOn);
}

void CheckedHost::setIssuedOn(const std::optional<QDateTime> &issuedOn)
{
    setOptionalValue(Key::issuedOn, issuedOn);
}

std::optional<QDateTime> CheckedHost::expiresOn() const
{
    return optionalValue<QDateTime>(Key::expiresOn);
}

void CheckedHost::setExpiresOn(const std::optional<QDateTime> &expiresOn)
{
    setOptionalValue(Key::expiresOn, expiresOn);
}

std::optional<QDateTime> CheckedHost::lastChecked() const
{
    return optionalValue<QDateTime>(Key::lastChecked);
}

void CheckedHost::setLastChecked(const std::optional<QDateTime> &lastChecked)
{
    setOptionalValue(Key::lastChecked, lastChecked);
}

bool CheckedHost::isChecked() const
{
    return m_object.value(Key::isChecked).toBool();
}

void CheckedHost::setChecked(bool checked)
{
    m_object.setValue(Key::isChecked, checked);
}

bool CheckedHost::isMonitoring() const
{
    return m_object.value(Key::isMonitoring).toBool();
}

void CheckedHost::setMonitoring(bool monitoring)
{
    m_object.setValue(Key::isMonitoring, monitoring);
}

bool CheckedHost::isValidCertificate() const
{
    return m_object.value(Key::isValidCertificate).toBool();
}

void CheckedHost::setValidCertificate(bool valid)
{
    m_object.setValue(Key::isValidCertificate, valid);
}
