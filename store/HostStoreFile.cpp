#include <store/HostStoreFile.h>

#include <store/StoreLogging.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Version 1. The history and the monitoring list are read in index order, so their rows,
// counts and positions never need a sort; the pair of flags finds unlisted records for the
// purge. host_name is not unique on purpose: a re-check may rename a record to a name that
// another record has, and a failed save would then stay pending for good. STRICT: a value
// of the wrong type never reaches the file.
const QStringList firstSchema {
    u"CREATE TABLE \"CheckedHost\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"expires_on\" INTEGER, "
    "\"host_name\" TEXT, \"is_checked\" INTEGER NOT NULL, \"is_monitoring\" INTEGER NOT NULL, "
    "\"is_valid_certificate\" INTEGER NOT NULL, \"issued_on\" INTEGER, \"issuer\" TEXT, "
    "\"last_checked\" INTEGER) STRICT"_qs,
    u"CREATE INDEX \"CheckedHost_host_name\" ON \"CheckedHost\" (\"host_name\")"_qs,
    u"CREATE INDEX \"CheckedHost_history\" ON \"CheckedHost\" (\"is_checked\", \"last_checked\")"_qs,
    u"CREATE INDEX \"CheckedHost_monitoring\" ON \"CheckedHost\" (\"is_monitoring\", \"expires_on\")"_qs,
    u"CREATE INDEX \"CheckedHost_lists\" ON \"CheckedHost\" (\"is_checked\", \"is_monitoring\")"_qs,
};

// Beside the records, added to files of every version without changing it: a build that does
// not know the table leaves it alone (as it does other components' tables), and a file made
// before it gains it at its next open.
const QString latestCheckTable
    = u"CREATE TABLE IF NOT EXISTS \"LatestCheck\" (\"host_name\" TEXT PRIMARY KEY, "
      "\"answered_on\" INTEGER, \"unanswered_since\" INTEGER, \"last_error\" TEXT) STRICT"_qs;

// Every column with the type the table must declare for it.
const QList<std::pair<QString, QString>> columnTypes {
    { u"id"_qs, u"INTEGER"_qs },
    { u"expires_on"_qs, u"INTEGER"_qs },
    { u"host_name"_qs, u"TEXT"_qs },
    { u"is_checked"_qs, u"INTEGER"_qs },
    { u"is_monitoring"_qs, u"INTEGER"_qs },
    { u"is_valid_certificate"_qs, u"INTEGER"_qs },
    { u"issued_on"_qs, u"INTEGER"_qs },
    { u"issuer"_qs, u"TEXT"_qs },
    { u"last_checked"_qs, u"INTEGER"_qs },
};

StoreError fileError(const QString &description, const QString &path)
{
    return { description, { { u"storeFile"_qs, path } } };
}

StoreResult<int> schemaVersion(SqlConnection &connection)
{
    const auto version = connection.value(u"PRAGMA user_version"_qs);
    return { version.value.toInt(), version.error };
}

std::optional<StoreError> refuseNewer(int version, const QString &path)
{
    if (version <= hostStoreSchemaVersion)
        return std::nullopt;
    const QString description = u"The store was written by a newer version of this app (schema version %1, "
                                "this version knows up to %2)"_qs;
    return fileError(description.arg(version).arg(hostStoreSchemaVersion), path);
}

// Reads without writing: a file this fails on is left exactly as it was.
std::optional<StoreError> inspect(SqlConnection &connection)
{
    const auto version = schemaVersion(connection);
    if (version.error)
        return version.error;
    const auto check = connection.value(u"PRAGMA quick_check"_qs);
    if (check.error)
        return check.error;
    if (check.value.toString() != u"ok")
        return fileError(
            u"The store file is damaged: "_qs + check.value.toString().simplified(), connection.path());
    return refuseNewer(version.value, connection.path());
}

std::optional<StoreError> inspectExistingFile(const QString &path, int busyTimeoutMs)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // A rollback journal left by a crash needs a writer to replay it.
    const auto access = QFileInfo::exists(path + u"-journal"_qs) ? SqlConnection::Access::ReadWrite
                                                                 : SqlConnection::Access::ReadOnly;
    SqlConnection inspector(path);
    if (auto error = inspector.open(access, busyTimeoutMs))
        return error;
    return inspect(inspector);
}

std::optional<StoreError> checkLayout(SqlConnection &connection)
{
    QHash<QString, QString> declared;
    const auto error = connection.run(u"SELECT \"name\", \"type\" FROM pragma_table_info('CheckedHost')"_qs,
        {}, [&declared](const QSqlQuery &row) {
            declared.insert(row.value(0).toString(), row.value(1).toString());
        });
    if (error)
        return error;
    QStringList problems;
    for (const auto &[column, type] : columnTypes) {
        if (declared.value(column) != type)
            problems << column;
    }
    if (problems.isEmpty())
        return std::nullopt;
    return fileError(
        u"The store's table CheckedHost lacks the columns "_qs + problems.join(u", "_qs), connection.path());
}

std::optional<StoreError> createSchema(SqlConnection &connection)
{
    // Another process may have made the schema since the file was inspected: read the version
    // again under the write lock.
    const auto version = schemaVersion(connection);
    if (version.error)
        return version.error;
    if (auto newer = refuseNewer(version.value, connection.path()))
        return newer;
    if (version.value == 0) {
        for (const QString &statement : firstSchema) {
            if (auto error = connection.run(statement))
                return error;
        }
        // Pragmas take no bound parameters; the number is this program's own.
        if (auto error
            = connection.run(u"PRAGMA user_version = "_qs + QString::number(hostStoreSchemaVersion)))
            return error;
    }
    return checkLayout(connection);
}

// One transaction: a step that fails leaves the file as it was before the first step.
std::optional<StoreError> createSchemaOnce(SqlConnection &connection)
{
    if (auto error = connection.run(u"BEGIN IMMEDIATE"_qs))
        return error;
    auto error = createSchema(connection);
    if (!error)
        error = connection.run(u"COMMIT"_qs);
    if (error)
        connection.run(u"ROLLBACK"_qs);
    return error;
}

void useWriteAheadLog(SqlConnection &connection)
{
    const auto mode = connection.value(u"PRAGMA journal_mode = WAL"_qs);
    if (mode.error || mode.value.toString() != u"wal")
        qCWarning(lcStore) << "The store keeps its rollback journal:" << connection.path()
                           << (mode.error ? mode.error->description : mode.value.toString());
    // Every save that returned survives a power cut, not only a crash.
    connection.run(u"PRAGMA synchronous = FULL"_qs);
}

} // namespace

QString storeFilePath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + name + u".sqlite"_qs;
}

StoreResult<std::unique_ptr<SqlConnection>> openHostStoreFileForReading(
    const QString &path, int busyTimeoutMs)
{
    if (!QFileInfo::exists(path))
        return openHostStoreFile(path, busyTimeoutMs);
    auto connection = std::make_unique<SqlConnection>(path);
    if (auto error = connection->open(SqlConnection::Access::ReadOnly, busyTimeoutMs))
        return { nullptr, error };
    if (auto error = inspect(*connection))
        return { nullptr, error };
    const auto version = schemaVersion(*connection);
    if (version.error)
        return { nullptr, version.error };
    if (version.value == 0) {
        connection.reset();
        return openHostStoreFile(path, busyTimeoutMs);
    }
    if (auto error = checkLayout(*connection))
        return { nullptr, error };
    return { std::move(connection), std::nullopt };
}

StoreResult<std::unique_ptr<SqlConnection>> openHostStoreFile(const QString &path, int busyTimeoutMs)
{
    // A read-only look first, so that a file this build cannot use stays untouched.
    if (auto error = inspectExistingFile(path, busyTimeoutMs))
        return { nullptr, error };
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return { nullptr, fileError(u"Cannot make the folder "_qs + folder, path) };

    auto connection = std::make_unique<SqlConnection>(path);
    if (auto error = connection->open(SqlConnection::Access::ReadWrite, busyTimeoutMs))
        return { nullptr, error };
    const auto version = schemaVersion(*connection);
    if (version.error)
        return { nullptr, version.error };
    const auto error
        = version.value == hostStoreSchemaVersion ? checkLayout(*connection) : createSchemaOnce(*connection);
    if (error)
        return { nullptr, error };
    // Without it the records still serve; the outcomes of checks are then not kept.
    if (const auto tableError = connection->run(latestCheckTable))
        qCWarning(lcStore) << "The store cannot keep the outcomes of checks:" << tableError->description;
    useWriteAheadLog(*connection);
    return { std::move(connection), std::nullopt };
}
