#pragma once

#include <store/StoreError.h>

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

// One Qt SQL connection to an SQLite file. Statements are prepared once and kept, and each
// is reset after its rows were read, so that no statement holds a read snapshot open.
class SqlConnection
{
public:
    enum class Access { ReadOnly, ReadWrite };

    explicit SqlConnection(const QString &path);
    ~SqlConnection();
    SqlConnection(const SqlConnection &) = delete;
    SqlConnection &operator=(const SqlConnection &) = delete;

    std::optional<StoreError> open(Access access, int busyTimeoutMs);

    // Runs one statement with the values bound in order, passing each result row to eachRow.
    std::optional<StoreError> run(const QString &sql, const QVariantList &values = {},
        const std::function<void(const QSqlQuery &)> &eachRow = {});
    // The first column of the first row, or an absent value when there is no row.
    StoreResult<QVariant> value(const QString &sql, const QVariantList &values = {});
    // Rows that the last statement changed.
    int changedRows() const { return m_changedRows; }

    const QString &path() const { return m_path; }
    StoreError error(const QSqlError &sqlError) const;

private:
    QSqlQuery *statement(const QString &sql, std::optional<StoreError> &error);

    QString m_path;
    QString m_connectionName;
    QHash<QString, QSqlQuery> m_statements;
    int m_changedRows = 0;
};
