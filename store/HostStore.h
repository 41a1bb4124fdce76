#pragma once

#include <store/CheckedHost.h>
#include <store/HostRecord.h>
#include <store/HostStoreFile.h>
#include <store/StoreError.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

class QSqlQuery;
class SqlConnection;

// Which records a read of the store takes, and in which order: an SQL condition and an SQL
// order that this program writes (never built from outside text), with every value bound in
// the order of the condition's placeholders.
struct HostQuery
{
    QString condition;
    QVariantList values;
    QString order;
};

// The host records of one store file, through one SQLite connection. Insertions, changes and
// deletions stay pending until save() and every read includes them: they are kept in a
// temporary table of the connection, and while anything is pending the reads run on a view
// that lays that table over the stored one, so that SQL alone filters and orders. save()
// writes everything pending in one transaction; on failure nothing is written and everything
// stays pending for the next save. A record is the same object in every result for as long
// as a handle to it lives. Main thread only.
class HostStore
{
public:
    static constexpr int defaultBusyTimeoutMs = 2000;

    explicit HostStore(QString path, StoreAccess access = StoreAccess::ReadWrite);
    ~HostStore();
    HostStore(const HostStore &) = delete;
    HostStore &operator=(const HostStore &) = delete;

    const QString &path() const { return m_path; }

    // Opens the file (see openHostStoreFile, or openHostStoreFileForReading for a store made
    // ReadOnly, whose saves then fail); nothing when it is open already. Until it is open,
    // reads and saves fail.
    std::optional<StoreError> load();
    bool isLoaded() const { return m_connection != nullptr; }
    // How long a write waits for another connection's lock before it fails.
    void setBusyTimeout(int milliseconds);

    StoreResult<QList<CheckedHost>> fetch(const HostQuery &query);
    // The number of records fetch() would return, without reading them.
    StoreResult<qsizetype> count(const HostQuery &query);
    // The record at a position of fetch()'s result, or a null handle outside it. Rows are
    // read a page at a time and the page is kept until anything changes, here or in the file.
    StoreResult<CheckedHost> hostAt(const HostQuery &query, qsizetype position);

    // A new record with these values, pending until saved.
    StoreResult<CheckedHost> insertHost(const HostValues &values);
    void deleteHost(const CheckedHost &host);
    bool hasChanges();
    std::optional<StoreError> save();

private:
    friend class CheckedHost;
    // Shares the connection for the table beside the records.
    friend class LatestCheckStore;

    struct Page
    {
        quint64 generation = 0;
        qint64 dataVersion = 0;
        qsizetype start = 0;
        QList<CheckedHost> hosts;
    };

    void change(HostRecord &record, const HostValues &changed);
    bool copyChangedToPending(const QString &sql, const QVariantList &values);
    void forget(qint64 id);
    std::optional<StoreError> storeMissing() const;
    std::optional<StoreError> createPendingTables();
    // Runs the statement on the record's row of the pending table, after copying its stored
    // row there when it has none yet. False when the statement changed nothing: the record is
    // gone from the file and is marked deleted.
    bool updatePending(HostRecord &record, const QString &sql, const QVariantList &values);
    QString source();
    StoreResult<QVariant> countWithPending(const HostQuery &query);
    std::shared_ptr<HostRecord> recordWithId(qint64 id);
    CheckedHost handleFor(const QSqlQuery &row);
    StoreResult<QList<CheckedHost>> select(const QString &sql, const QVariantList &values);
    StoreResult<qint64> dataVersion();
    std::optional<StoreError> writePending(
        QList<qint64> &newIds, QList<qint64> &vanishedIds, qint64 &firstSavedId);
    void acceptSaved(const QList<qint64> &newIds, const QList<qint64> &vanishedIds, qint64 firstSavedId);

    QString m_path;
    StoreAccess m_access;
    int m_busyTimeoutMs = defaultBusyTimeoutMs;
    std::unique_ptr<SqlConnection> m_connection;
    // Records with a handle somewhere, by id; entries leave with the last handle.
    QHash<qint64, std::weak_ptr<HostRecord>> m_records;
    // Ids of records not saved yet, above every id the file gives, in the order they were made.
    qint64 m_nextNewId;
    // Moves on with every change, so that no page outlives the rows it shows.
    quint64 m_generation = 0;
    QHash<QString, Page> m_pages;
};
