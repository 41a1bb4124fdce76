#include <platform/SqliteForReading.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

namespace {

// The first read is where SQLite looks for the shared-memory file.
bool canRead(const QSqlDatabase &database)
{
    QSqlQuery probe(database);
    return probe.exec(u"SELECT COUNT(*) FROM sqlite_master"_qs) && probe.next();
}

} // namespace

bool openSqliteForReading(QSqlDatabase &database, const QString &path, const QString &options)
{
    database.setDatabaseName(path);
    database.setConnectOptions(options + u";QSQLITE_OPEN_READONLY"_qs);
    if (database.open() && canRead(database))
        return true;
    database.close();
    database.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + u"?immutable=1"_qs);
    database.setConnectOptions(options + u";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"_qs);
    return database.open() && canRead(database);
}
