#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

struct HostRecord;
struct HostValues;

// A handle to one host record of the store. Copies refer to the same record, and every read
// of the store hands out handles to that same record, so a change through one is seen
// through all; changes stay pending until the store is saved. Writes to a deleted record do
// nothing.
class CheckedHost
{
public:
    CheckedHost() = default;

    bool isNull() const { return !m_record; }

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

    // Deleted in the store, or gone from the file.
    bool isDeleted() const;

    // Every value at once. Each setter is a step of its own in the store; setValues() makes
    // any number of changes in one.
    const HostValues &values() const;
    void setValues(const HostValues &values);

    friend bool operator==(const CheckedHost &left, const CheckedHost &right)
    {
        return left.m_record == right.m_record;
    }

private:
    friend class HostStore;
    explicit CheckedHost(std::shared_ptr<HostRecord> record);

    template<typename Change> void change(Change change);

    std::shared_ptr<HostRecord> m_record;
};
