/*
 * Wraps one named Qt SQL connection to an SQLite file and runs statements on it. open registers
 * the connection under a name unique in the process, then opens it read-only through
 * openSqliteForReading or read-write directly, both with a busy timeout. run gets each statement
 * from a cache keyed by its SQL text, binds the values by position, executes it, hands each row to
 * a callback and finishes it; value builds on run to read one cell. Errors come back as StoreError
 * values that carry the file's path.
 */
#include <store/SqlConnection.h>

#include <platform/SqliteForReading.h>

#include <QSqlDatabase>
#include <QSqlError>

#include <atomic>
#include <utility>

namespace {

QString uniqueConnectionName()
{
    // One counter for every instance, and atomic, so connections made on different threads still
    // get distinct names; the first is kestrave-store-1.
    static std::atomic<quint64> counter { 0 };
    return u"kestrave-store-"_qs + QString::number(++counter);
}

} // namespace

SqlConnection::SqlConnection(const QString &path)
    : m_path(path)
    , m_connectionName(uniqueConnectionName())
{
}

SqlConnection::~SqlConnection()
{
    // Qt SQL wants every query and handle of a connection gone before it is removed.
    m_statements.clear();
    // Only a name that open added is registered, so a connection never opened has nothing to close
    // or remove; false asks for the connection without opening it.
    if (QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

std::optional<StoreError> SqlConnection::open(Access access, int busyTimeoutMs)
{
    // addDatabase registers the name even when the open below fails, which is why the destructor
    // checks contains.
    QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_qs, m_connectionName);
    // QSQLITE_BUSY_TIMEOUT makes SQLite wait up to this many milliseconds for a lock before
    // failing as busy.
    const QString options = u"QSQLITE_BUSY_TIMEOUT="_qs + QString::number(busyTimeoutMs);
    if (access == Access::ReadOnly) {
        if (const auto failure = openSqliteForReading(database, m_path, options))
            return error(*failure);
        return std::nullopt;
    }
    database.setDatabaseName(m_path);
    database.setConnectOptions(options);
    if (!database.open())
        return error(database.lastError());
    return std::nullopt;
}

StoreError SqlConnection::error(const QSqlError &sqlError) const
{
    return StoreError::fromSqlError(sqlError, m_path);
}

QSqlQuery *SqlConnection::statement(const QString &sql, std::optional<StoreError> &failure)
{
    // A statement is prepared once per SQL text; later calls reuse the same query, which run
    // rebinds.
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return &it.value();
    // Fetched without opening, so a connection that is not open fails here with a StoreError
    // instead of being opened.
    const QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
    if (!database.isOpen()) {
        failure = StoreError { u"The store is not open"_qs, { { u"storeFile"_qs, m_path } } };
        return nullptr;
    }
    QSqlQuery query(database);
    // Forward-only lets rows stream without the driver keeping the whole result.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        failure = error(query.lastError());
        return nullptr;
    }
    return &m_statements.insert(sql, query).value();
}

std::optional<StoreError> SqlConnection::run(
    const QString &sql, const QVariantList &values, const std::function<void(const QSqlQuery &)> &eachRow)
{
    std::optional<StoreError> failure;
    QSqlQuery *query = statement(sql, failure);
    if (!query)
        return failure;
    // Values bind by position: the first to the first placeholder.
    for (qsizetype i = 0; i < values.size(); ++i)
        query->bindValue(int(i), values.at(i));
    if (!query->exec()) {
        failure = error(query->lastError());
        // finish resets the statement on failure too, so a failed run leaves no statement active.
        query->finish();
        return failure;
    }
    // Taken before the rows are read; -1 when the driver cannot tell.
    m_changedRows = query->numRowsAffected();
    // Without a callback no row is stepped through.
    while (eachRow && query->next())
        eachRow(*query);
    // An error met while stepping through rows only shows here, after next returned false.
    if (query->lastError().isValid())
        failure = error(query->lastError());
    query->finish();
    return failure;
}

StoreResult<QVariant> SqlConnection::value(const QString &sql, const QVariantList &values)
{
    StoreResult<QVariant> result;
    bool first = true;
    result.error = run(sql, values, [&](const QSqlQuery &row) {
        // std::exchange keeps only the first row's value; later rows are stepped through and
        // ignored, and with no row the value stays an invalid QVariant.
        if (std::exchange(first, false))
            result.value = row.value(0);
    });
    return result;
}
