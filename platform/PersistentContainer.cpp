#include "PersistentContainer.h"

#include "PlatformLogging.h"
#include "SqlConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

StoreError fileError(const QString &description, const QString &path)
{
    // Puts the path under the key storeFile, so callers can tell which file failed.
    return { description, { { u"storeFile"_qs, path } } };
}

// Pragmas take no bound parameters; the numbers are this program's own.
QString setPragmaSql(QLatin1StringView pragma, int value)
{
    return u"PRAGMA "_qs + pragma + u" = "_qs + QString::number(value);
}

StoreResult<int> schemaVersion(SqlConnection &connection)
{
    const auto version = connection.value(u"PRAGMA user_version"_qs);
    // A new file reads as version 0. Any error is passed along next to the value.
    return { version.value.toInt(), version.error };
}

std::optional<StoreError> refuseNewer(int version, const ManagedObjectModel &model, const QString &path)
{
    // Equal or older versions pass; an older one is migrated later.
    if (version <= model.version())
        return std::nullopt;
    const QString description = u"The store was written by a newer version of this app (schema version %1, "
                                "this version knows up to %2)"_qs;
    return fileError(description.arg(version).arg(model.version()), path);
}

// Reads without writing: a file this fails on is left exactly as it was.
std::optional<StoreError> inspect(SqlConnection &connection, const ManagedObjectModel &model)
{
    const auto version = schemaVersion(connection);
    if (version.error)
        return version.error;
    const auto check = connection.value(u"PRAGMA quick_check"_qs);
    if (check.error)
        return check.error;
    // Anything other than "ok" is problem text, collapsed by simplified into the message.
    if (check.value.toString() != u"ok")
        return fileError(
            u"The store file is damaged: "_qs + check.value.toString().simplified(), connection.path());
    // A damaged file is reported before a version that is too new.
    return refuseNewer(version.value, model, connection.path());
}

std::optional<StoreError> checkLayout(SqlConnection &connection, const EntityDescription &entity)
{
    QHash<QString, QString> columnTypes;
    const auto error = connection.run(u"SELECT \"name\", \"type\" FROM pragma_table_info(?)"_qs,
        { entity.name }, [&columnTypes](const QSqlQuery &row) {
            columnTypes.insert(row.value(0).toString(), row.value(1).toString());
        });
    if (error)
        return error;
    QStringList problems;
    // Declared types are compared literally, so a column declared "int" does not match "INTEGER".
    if (columnTypes.value(u"id"_qs) != u"INTEGER")
        problems << u"id"_qs;
    for (const AttributeDescription &attribute : entity.attributes) {
        // Every attribute type other than Text is expected as INTEGER.
        const QString expected = attribute.type == AttributeType::Text ? u"TEXT"_qs : u"INTEGER"_qs;
        if (columnTypes.value(attribute.name) != expected)
            problems << attribute.name;
    }
    if (problems.isEmpty())
        return std::nullopt;
    return fileError(
        u"The store's table "_qs + entity.name + u" lacks the columns "_qs + problems.join(u", "_qs),
        connection.path());
}

std::optional<StoreError> checkLayout(SqlConnection &connection, const ManagedObjectModel &model)
{
    for (const EntityDescription &entity : model.entities) {
        if (auto error = checkLayout(connection, entity))
            return error;
    }
    return std::nullopt;
}

std::optional<StoreError> runMigrations(SqlConnection &connection, const ManagedObjectModel &model)
{
    // Another process may have migrated since the file was inspected: read the version again
    // under the write lock.
    const auto version = schemaVersion(connection);
    if (version.error)
        return version.error;
    if (auto newer = refuseNewer(version.value, model, connection.path()))
        return newer;
    // migrations.at(step) holds the statements that take the schema from step to step + 1. A file
    // at version 1 with a model at version 3 runs entries 1 and 2.
    for (int step = version.value; step < model.version(); ++step) {
        for (const QString &statement : model.migrations.at(step)) {
            if (auto error = connection.run(statement))
                return error;
        }
    }
    // The new version is written inside the same transaction, so it is never recorded without its
    // migrations.
    if (auto error = connection.run(setPragmaSql(QLatin1StringView("user_version"), model.version())))
        return error;
    // Checked before COMMIT, so a layout that does not match rolls the migration back.
    return checkLayout(connection, model);
}

// One transaction: a step that fails leaves the file as it was before the first step.
std::optional<StoreError> migrate(SqlConnection &connection, const ManagedObjectModel &model)
{
    if (auto error = connection.run(u"BEGIN IMMEDIATE"_qs))
        return error;
    auto error = runMigrations(connection, model);
    if (!error)
        error = connection.run(u"COMMIT"_qs);
    // Also rolls back after a failed COMMIT; ROLLBACK's own error is ignored and the first error
    // is returned.
    if (error)
        connection.run(u"ROLLBACK"_qs);
    return error;
}

void useWriteAheadLog(SqlConnection &connection)
{
    const auto mode = connection.value(u"PRAGMA journal_mode = WAL"_qs);
    if (mode.error || mode.value.toString() != u"wal")
        qCWarning(lcPlatform) << "The store keeps its rollback journal:" << connection.path()
                              << (mode.error ? mode.error->description : mode.value.toString());
    // Every save that returned survives a power cut, not only a crash.
    connection.run(u"PRAGMA synchronous = FULL"_qs);
}

} // namespace

QString storeFilePath(const QString &name)
{
    // For example, name "Notes" gives <AppDataLocation>/Notes.sqlite.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + name + u".sqlite"_qs;
}

PersistentContainer::PersistentContainer(
    const QString &name, const ManagedObjectModel &model, const QString &storePath)
    : m_name(name)
    , m_model(model)
    , m_description { storePath.isEmpty() ? storeFilePath(name) : storePath }
    , m_viewContext(model)
{
}

PersistentContainer::~PersistentContainer()
{
    // Detaches the view context from the connection before the members are destroyed.
    m_viewContext.setStore(nullptr);
}

void PersistentContainer::loadPersistentStores(const LoadCompletion &completion)
{
    // Once loaded, the completion still runs, with no error and without reloading.
    const auto error = isLoaded() ? std::nullopt : load();
    if (completion)
        completion(m_description, error);
}

void PersistentContainer::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    // Before load the timeout is only stored and passed to open later; after load it is also
    // applied to the live connection.
    if (m_connection)
        m_connection->run(setPragmaSql(QLatin1StringView("busy_timeout"), milliseconds));
}

std::optional<StoreError> PersistentContainer::load()
{
    const QString &path = m_description.path;
    const QFileInfo file(path);
    if (file.exists()) {
        // A read-only look first, so that a file this build cannot use stays untouched. A
        // rollback journal left by a crash needs a writer to replay it.
        const auto access = QFileInfo::exists(path + u"-journal"_qs) ? SqlConnection::Access::ReadWrite
                                                                     : SqlConnection::Access::ReadOnly;
        // The inspector is local to this block, so it is gone before the writer connection opens.
        SqlConnection inspector(path);
        auto error = inspector.open(access, m_busyTimeoutMs);
        if (!error)
            error = inspect(inspector, m_model);
        if (error)
            return error;
    }
    // Also runs for a file that does not exist yet; mkpath succeeds when the folder already
    // exists.
    if (!QDir().mkpath(file.absolutePath()))
        return fileError(u"Cannot make the folder "_qs + file.absolutePath(), path);

    auto connection = std::make_unique<SqlConnection>(path);
    if (auto error = connection->open(SqlConnection::Access::ReadWrite, m_busyTimeoutMs))
        return error;
    // The version is read again on the writer, because the file may be new or may have changed
    // since the inspection.
    const auto version = schemaVersion(*connection);
    if (version.error)
        return version.error;
    // A new file at version 0 with a model at version 1 runs migrations[0]. A newer version is
    // refused again, inside migrate, under the write lock.
    auto error = version.value == m_model.version() ? checkLayout(*connection, m_model)
                                                    : migrate(*connection, m_model);
    if (error)
        return error;
    useWriteAheadLog(*connection);
    // Only a load that got this far keeps the connection; on every earlier return the unique_ptr
    // destroys it.
    m_connection = std::move(connection);
    m_viewContext.setStore(m_connection.get());
    return std::nullopt;
}
