/*
 * Gives a test its own SQLite connection to a file, registered with Qt's SQL layer under a unique
 * name. It can run statements and fetch one value. Each SqlFile owns its connection for its
 * lifetime, and the destructor closes and removes it. Free helpers remove a store's files or read
 * a file's bytes.
 */
#include <tests/support/SqlFile.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

SqlFile::SqlFile(const QString &path, int busyTimeoutMs)
{
    static int connections = 0;
    // The process-wide count makes every name unique; the second SqlFile becomes "sql-file-2". Two
    // instances on one file therefore never replace each other's connection.
    m_connectionName = u"sql-file-"_qs + QString::number(++connections);
    QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_qs, m_connectionName);
    database.setDatabaseName(path);
    // Bounds how long a statement waits on a lock held by another connection before it fails. The
    // default is 50 ms.
    database.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_qs + QString::number(busyTimeoutMs));
    if (!database.open())
        qWarning() << "Cannot open" << path << database.lastError().text();
}

SqlFile::~SqlFile()
{
    QSqlDatabase::database(m_connectionName, false).close();
    // No QSqlDatabase copy is kept as a member, and the temporary one above is gone by now, so the
    // connection is not in use when it is removed.
    QSqlDatabase::removeDatabase(m_connectionName);
}

QVariant SqlFile::value(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(sql)) {
        qWarning() << sql << query.lastError().text();
        return {};
    }
    // A query that returns no rows also yields an invalid QVariant, but without a warning.
    return query.next() ? query.value(0) : QVariant();
}

bool SqlFile::exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    const bool done = query.exec(sql);
    if (!done)
        qWarning() << sql << query.lastError().text();
    return done;
}

void removeStoreFiles(const QString &path)
{
    // A folder standing at the path is deleted with its contents. Then the file and its -wal, -shm
    // and -journal companions are removed; missing ones are simply not removed.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    for (const char *suffix : { "", "-wal", "-shm", "-journal" })
        QFile::remove(path + QLatin1StringView(suffix));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // Returns an empty array when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
