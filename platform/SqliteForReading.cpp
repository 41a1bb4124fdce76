#include <platform/SqliteForReading.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

namespace {

// SQLITE_CANTOPEN, as the first read reports a shared-memory file it cannot make.
const QString cannotOpen = u"14"_qs;

// The first read is where SQLite looks for the shared-memory file.
std::optional<QSqlError> readError(QSqlDatabase &database)
{
    if (!database.open())
        return database.lastError();
    QSqlQuery probe(database);
    if (probe.exec(u"SELECT COUNT(*) FROM sqlite_master"_qs) && probe.next())
        return std::nullopt;
    return probe.lastError();
}

} // namespace

std::optional<QSqlError> openSqliteForReading(
    QSqlDatabase &database, const QString &path, const QString &options)
{
    database.setDatabaseName(path);
    database.setConnectOptions(options + u";QSQLITE_OPEN_READONLY"_qs);
    const auto error = readError(database);
    if (!error || error->nativeErrorCode() != cannotOpen)
        return error;
    database.close();
    database.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + u"?immutable=1"_qs);
    database.setConnectOptions(options + u";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_qs);
    return readError(database);
}
