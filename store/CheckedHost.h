#pragma once

#include "ManagedObject.h"

#include <QDateTime>
#include <QString>

#include <optional>

// A handle to one host record of the store's context. Copies refer to the same record;
// changes stay pending until the context is saved. Writes to a deleted record do nothing.
class CheckedHost
{
public:
    CheckedHost() = default;
    explicit CheckedHost(ManagedObject object);

    bool isNull() const { return m_object.isNull(); }

    QString hostName() const;
    void setHostName(const QString &hostName);
    std::optional<QString> issuer() const;
    void setIssuer(const std::optional<QString> &issuer);
    std::optional<QDateTime> issuedOn() const;
    void setIssuedOn(const std::optional<QDateTime> &issuedOn);
    std::optional<QDateTime> expiresOn() const;
    void setExpiresOn(const std::optional<QDateTime> &expiresOn);
    std::optional<QDateTime> lastChecked() const;
    void setLastChecked(const std::optional<QDateTime> &lastChecked);

    // In the history.
    bool isChecked() const;
    void setChecked(bool checked);
    // In the monitoring list.
    bool isMonitoring() const;
    void setMonitoring(bool monitoring);
    bool isValidCertificate() const;
    void setValidCertificate(bool valid);

    // Deleted in the context, or gone from the store.
    bool isDeleted() const { return m_object.isDeleted(); }

    const ManagedObject &managedObject() const { return m_object; }

    friend bool operator==(const CheckedHost &left, const CheckedHost &right)
    {
        return left.m_object == right.m_object;
    }

private:
    template<typename T> std::optional<T> optionalValue(const QString &key) const;
    template<typename T> void setOptionalValue(const QString &key, const std::optional<T> &value);

    ManagedObject m_object;
};
