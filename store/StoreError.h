#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

class QSqlError;

// Why a store operation failed: a one-line description and details for the log.
struct StoreError
{
    QString description;
    QVariantMap userInfo;

    // The details as one line, "{key = value; ...}" in key order.
    QString userInfoDescription() const;

    static StoreError fromSqlError(const QSqlError &error, const QString &storeFile);
};

// The result of a store read: the value, or the error that stopped it.
template<typename T> struct StoreResult
{
    T value {};
    std::optional<StoreError> error;
};
