/*
 * Reads and writes the "LatestCheck" table through the connection of the HostStore it was given,
 * using its friend access to that store's connection. Each method first checks that connection and
 * fails with a "not open" error until the store has loaded. Reads map each row by column position
 * through latestCheckFrom. keep() does all its work in one transaction: for each outcome it reads
 * the host's prior answering state, writes the outcome, and notes any change; it then purges
 * outcomes of hosts without a record and commits.
 */
#include <store/LatestCheck.h>

#include <store/HostStore.h>
#include <store/SqlConnection.h>

namespace {

// A null column gives no instant; otherwise the value is milliseconds since the epoch in UTC, so 0
// gives 1970-01-01T00:00Z.
std::optional<QDateTime> instantFrom(const QVariant &column)
{
    if (column.isNull())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(column.toLongLong(), Qt::UTC);
}

LatestCheck latestCheckFrom(const QSqlQuery &row)
{
    // Positions follow selectColumns: name, answered_on, unanswered_since, last_error. A null
    // last_error becomes an empty string.
    return { row.value(0).toString(), instantFrom(row.value(1)), instantFrom(row.value(2)),
        row.value(3).toString() };
}

const QString selectColumns
    = u"SELECT \"host_name\", \"answered_on\", \"unanswered_since\", \"last_error\" FROM \"LatestCheck\""_qs;

StoreError notOpen(const HostStore &store)
{
    return { u"The store is not open"_qs, { { u"storeFile"_qs, store.path() } } };
}

} // namespace

LatestCheckStore::LatestCheckStore(HostStore &store)
    : m_store(store)
{
}

StoreResult<QHash<QString, LatestCheck>> LatestCheckStore::unansweredHosts()
{
    StoreResult<QHash<QString, LatestCheck>> result;
    SqlConnection *connection = m_store.m_connection.get();
    if (!connection)
        return { {}, notOpen(m_store) };
    result.error = connection->run(
        selectColumns + u" WHERE \"unanswered_since\" IS NOT NULL"_qs, {}, [&result](const QSqlQuery &row) {
            LatestCheck check = latestCheckFrom(row);
            result.value.insert(check.hostName, check);
        });
    return result;
}

StoreResult<std::optional<LatestCheck>> LatestCheckStore::latestCheck(const QString &hostName)
{
    StoreResult<std::optional<LatestCheck>> result;
    SqlConnection *connection = m_store.m_connection.get();
    if (!connection)
        return { {}, notOpen(m_store) };
    // host_name is the key, so at most one row matches. With no row the value stays empty and
    // there is no error.
    result.error = connection->run(selectColumns + u" WHERE \"host_name\" = ?"_qs, { hostName },
        [&result](const QSqlQuery &row) { result.value = latestCheckFrom(row); });
    return result;
}

StoreResult<QList<AnsweringChange>> LatestCheckStore::keep(const QList<CheckOutcomeEntry> &outcomes)
{
    SqlConnection *connection = m_store.m_connection.get();
    if (!connection)
        return { {}, notOpen(m_store) };
    StoreResult<QList<AnsweringChange>> result;
    // Immediate: the answering read below is the one the write changes, whoever else writes.
    if ((result.error = connection->run(u"BEGIN IMMEDIATE"_qs)))
        return result;
    // Rolls back everything this call wrote, so a failed call keeps no outcome and reports no
    // change.
    const auto fail = [&](StoreError error) {
        connection->run(u"ROLLBACK"_qs);
        return StoreResult<QList<AnsweringChange>> { {}, std::move(error) };
    };
    for (const CheckOutcomeEntry &outcome : outcomes) {
        const auto before = connection->value(
            u"SELECT \"unanswered_since\" IS NULL FROM \"LatestCheck\" WHERE \"host_name\" = ?"_qs,
            { outcome.hostName });
        if (before.error)
            return fail(*before.error);
        // With no row the value is null, which counts as answering.
        const bool wasAnswering = before.value.isNull() || before.value.toBool();
        const QVariant checkedOn = outcome.checkedOn.toMSecsSinceEpoch();
        // A failure keeps the earliest unanswered_since of a run through coalesce: failures at 10
        // and then 20 keep 10. A success sets answered_on and clears the other two columns.
        const auto error = outcome.error
            ? connection->run(
                u"INSERT INTO \"LatestCheck\" (\"host_name\", \"unanswered_since\", \"last_error\") "
                "VALUES (?, ?, ?) ON CONFLICT (\"host_name\") DO UPDATE SET \"unanswered_since\" = "
                "coalesce(\"unanswered_since\", excluded.\"unanswered_since\"), \"last_error\" = "
                "excluded.\"last_error\""_qs,
                { outcome.hostName, checkedOn, *outcome.error })
            : connection->run(
                u"INSERT INTO \"LatestCheck\" (\"host_name\", \"answered_on\") VALUES (?, ?) "
                "ON CONFLICT (\"host_name\") DO UPDATE SET \"answered_on\" = "
                "excluded.\"answered_on\", \"unanswered_since\" = NULL, \"last_error\" = NULL"_qs,
                { outcome.hostName, checkedOn });
        if (error)
            return fail(*error);
        const bool answering = !outcome.error;
        // The prior state is read after this call's earlier writes. So a host that fails and then
        // succeeds within one call yields two changes.
        if (answering != wasAnswering)
            result.value << AnsweringChange { outcome.hostName, answering,
                outcome.error.value_or(QString()) };
    }
    // Null names are excluded because NOT IN over a list containing NULL matches no row, which
    // would purge nothing.
    if (auto error
        = connection->run(u"DELETE FROM \"LatestCheck\" WHERE \"host_name\" NOT IN "
                          "(SELECT \"host_name\" FROM \"CheckedHost\" WHERE \"host_name\" IS NOT NULL)"_qs))
        return fail(*error);
    if (auto error = connection->run(u"COMMIT"_qs))
        return fail(*error);
    return result;
}

std::optional<StoreError> LatestCheckStore::forget(const QString &hostName)
{
    SqlConnection *connection = m_store.m_connection.get();
    if (!connection)
        return notOpen(m_store);
    return connection->run(u"DELETE FROM \"LatestCheck\" WHERE \"host_name\" = ?"_qs, { hostName });
}
