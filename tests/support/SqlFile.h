#pragma once

#include <QString>
#include <QVariant>

// A plain connection of its own to an SQLite file, as another component of the app or the
// sqlite3 tool would hold it: to look at what a store wrote, or to get in its way.
class SqlFile
{
public:
    explicit SqlFile(const QString &path, int busyTimeoutMs = 50);
    ~SqlFile();
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    // The first column of the first row; an invalid QVariant (and a warning) on failure.
    QVariant value(const QString &sql);
    bool exec(const QString &sql);

private:
    QString m_connectionName;
};

// Removes a store file with its journal files, or a folder made in its place.
void removeStoreFiles(const QString &path);
// The file's bytes, to show that something left it exactly as it was.
QByteArray fileBytes(const QString &path);
