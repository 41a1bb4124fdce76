#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

class HostStore;
class QSqlQuery;

// The columns of the table "CheckedHost" after its "id", in table order.
enum class HostColumn {
    expiresOn,
    hostName,
    isChecked,
    isMonitoring,
    isValidCertificate,
    issuedOn,
    issuer,
    lastChecked,
};

// The values of one host record. In the file a boolean is 0 or 1 and a date the milliseconds
// since 1970-01-01 00:00 UTC; an absent value is NULL.
struct HostValues
{
    std::optional<QDateTime> expiresOn;
    QString hostName;
    bool isChecked = false;
    bool isMonitoring = false;
    bool isValidCertificate = false;
    std::optional<QDateTime> issuedOn;
    std::optional<QString> issuer;
    std::optional<QDateTime> lastChecked;

    // The same values as the file gives them back: dates in UTC, an invalid date absent, a
    // present text never a null QString.
    HostValues normalised() const;
    // The column's value as it is bound to a statement.
    QVariant sqlValue(HostColumn column) const;
    // The values of a row whose first column is the id.
    static HostValues fromRow(const QSqlQuery &row);
};

// A date as it is bound to a statement; an invalid date is absent.
QVariant sqlDate(const std::optional<QDateTime> &date);
// A text as it is bound to a statement: present, also when it is a null QString.
QVariant sqlText(const QString &text);

// The store's state of one record, shared by every CheckedHost handle to it.
struct HostRecord
{
    // Cleared when the store goes away; a record without a store takes no more changes.
    HostStore *store = nullptr;
    qint64 id = 0;
    HostValues values;
    bool deleted = false;
};
