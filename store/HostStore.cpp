#include <store/HostStore.h>

#include <store/SqlConnection.h>
#include <store/StoreLogging.h>

#include <QStringList>

namespace {

// A list view asks for the rows it shows, a few around each other, many times over.
constexpr qsizetype pageSize = 64;
// Past this many lists the pages are dropped; a screen shows one or two at a time.
constexpr qsizetype maximumPages = 16;
// Records not saved yet get ids from here on: above every id the file gives out, so that in
// the store's own order they come after every saved record, in the order they were made.
constexpr qint64 firstNewId = qint64(1) << 62;

const QString storedTable = u"main.\"CheckedHost\""_qs;
// The stored rows without those that have a row in the pending table, plus the pending rows
// that are not deleted: what the store holds once everything pending is saved.
const QString pendingView = u"temp.\"HostWithPending\""_qs;

QString columnName(HostColumn column)
{
    static const QStringList names { u"\"expires_on\""_qs, u"\"host_name\""_qs, u"\"is_checked\""_qs,
        u"\"is_monitoring\""_qs, u"\"is_valid_certificate\""_qs, u"\"issued_on\""_qs, u"\"issuer\""_qs,
        u"\"last_checked\""_qs };
    return names.at(int(column));
}

constexpr HostColumn allColumns[] { HostColumn::expiresOn, HostColumn::hostName, HostColumn::isChecked,
    HostColumn::isMonitoring, HostColumn::isValidCertificate, HostColumn::issuedOn, HostColumn::issuer,
    HostColumn::lastChecked };

QString valueColumns()
{
    QStringList names;
    for (const HostColumn column : allColumns)
        names << columnName(column);
    return names.join(u", "_qs);
}

const QString rowColumns = u"\"id\", "_qs + valueColumns();

const QStringList pendingTables {
    // In memory: what is pending never touches the disk or the file's locks.
    u"PRAGMA temp_store = MEMORY"_qs,
    // "stored": the record has a row in the file; "deleted": its deletion is pending.
    u"CREATE TEMP TABLE \"PendingHost\" (\"id\" INTEGER PRIMARY KEY, \"stored\" INTEGER NOT NULL, "
    "\"deleted\" INTEGER NOT NULL, \"expires_on\" INTEGER, \"host_name\" TEXT, \"is_checked\" INTEGER NOT "
    "NULL, "
    "\"is_monitoring\" INTEGER NOT NULL, \"is_valid_certificate\" INTEGER NOT NULL, \"issued_on\" INTEGER, "
    "\"issuer\" TEXT, \"last_checked\" INTEGER)"_qs,
    u"CREATE TEMP VIEW \"HostWithPending\" AS SELECT "_qs + rowColumns + u" FROM "_qs + storedTable
        + u" WHERE \"id\" NOT IN (SELECT \"id\" FROM temp.\"PendingHost\") UNION ALL SELECT "_qs + rowColumns
        + u" FROM temp.\"PendingHost\" WHERE \"deleted\" = 0"_qs,
    // A lookup by name while many records are pending (an import) reads one row, not all.
    u"CREATE INDEX temp.\"PendingHost_host_name\" ON \"PendingHost\" (\"host_name\")"_qs,
};

QString placeholders(qsizetype count)
{
    return QStringList(count, u"?"_qs).join(u", "_qs);
}

QString assignmentsFromPending()
{
    QStringList assignments;
    for (const HostColumn column : allColumns)
        assignments << columnName(column) + u" = pending."_qs + columnName(column);
    return assignments.join(u", "_qs);
}

const QString insertPendingSql = u"INSERT INTO temp.\"PendingHost\" (\"id\", \"stored\", \"deleted\", "_qs
    + valueColumns() + u") VALUES (?, 0, 0, "_qs + placeholders(std::size(allColumns)) + u')';
const QString copyToPendingSql
    = u"INSERT OR IGNORE INTO temp.\"PendingHost\" (\"id\", \"stored\", \"deleted\", "_qs + valueColumns()
    + u") SELECT \"id\", 1, 0, "_qs + valueColumns() + u" FROM "_qs + storedTable + u" WHERE \"id\" = ?"_qs;
// Bit i of a column set: allColumns[i].
using ColumnSet = quint8;

bool contains(ColumnSet columns, qsizetype index)
{
    return columns & (1 << index);
}

QString updatePendingSql(ColumnSet columns)
{
    QStringList assignments;
    for (qsizetype i = 0; i < qsizetype(std::size(allColumns)); ++i)
        if (contains(columns, i))
            assignments << columnName(allColumns[i]) + u" = ?"_qs;
    return u"UPDATE temp.\"PendingHost\" SET "_qs + assignments.join(u", "_qs) + u" WHERE \"id\" = ?"_qs;
}

// Copies the stored row with the changed columns' values bound, or changes those columns of
// the pending row the record has already.
QString copyChangedToPendingSql(ColumnSet columns)
{
    QStringList selected;
    QStringList assignments;
    for (qsizetype i = 0; i < qsizetype(std::size(allColumns)); ++i) {
        const QString name = columnName(allColumns[i]);
        selected << (contains(columns, i) ? u"?"_qs : name);
        if (contains(columns, i))
            assignments << name + u" = excluded."_qs + name;
    }
    return u"INSERT INTO temp.\"PendingHost\" (\"id\", \"stored\", \"deleted\", "_qs + valueColumns()
        + u") SELECT \"id\", 1, 0, "_qs + selected.join(u", "_qs) + u" FROM "_qs + storedTable
        + u" WHERE \"id\" = ? ON CONFLICT (\"id\") DO UPDATE SET "_qs + assignments.join(u", "_qs);
}

// The statement for a set of changed columns, made once: building its text costs more than
// running it. Main thread only, as the store.
template<QString (*make)(ColumnSet)> const QString &madeOnce(ColumnSet columns)
{
    static QHash<ColumnSet, QString> made;
    auto found = made.find(columns);
    if (found == made.end())
        found = made.insert(columns, make(columns));
    return *found;
}

const QString deletePendingSql = u"UPDATE temp.\"PendingHost\" SET \"deleted\" = 1 WHERE \"id\" = ?"_qs;
const QString dropNewSql = u"DELETE FROM temp.\"PendingHost\" WHERE \"id\" = ?"_qs;
const QString anyPendingSql = u"SELECT EXISTS (SELECT 1 FROM temp.\"PendingHost\")"_qs;

const QString newIdsSql = u"SELECT \"id\" FROM temp.\"PendingHost\" WHERE \"stored\" = 0 ORDER BY \"id\""_qs;
const QString vanishedIdsSql
    = u"SELECT \"id\" FROM temp.\"PendingHost\" WHERE \"stored\" = 1 AND \"deleted\" = 0 "
      "AND \"id\" NOT IN (SELECT \"id\" FROM main.\"CheckedHost\")"_qs;
const QString saveDeletionsSql = u"DELETE FROM "_qs + storedTable
    + u" WHERE \"id\" IN (SELECT \"id\" FROM temp.\"PendingHost\" WHERE \"deleted\" = 1)"_qs;
const QString saveChangesSql = u"UPDATE "_qs + storedTable + u" SET "_qs + assignmentsFromPending()
    + u" FROM temp.\"PendingHost\" AS pending WHERE pending.\"id\" = \"CheckedHost\".\"id\" "
      "AND pending.\"stored\" = 1 AND pending.\"deleted\" = 0"_qs;
const QString saveInsertionsSql = u"INSERT INTO "_qs + storedTable + u" ("_qs + valueColumns()
    + u") SELECT "_qs + valueColumns()
    + u" FROM temp.\"PendingHost\" WHERE \"stored\" = 0 ORDER BY \"id\""_qs;
const QString clearPendingSql = u"DELETE FROM temp.\"PendingHost\""_qs;

QString pageKey(const HostQuery &query)
{
    QStringList parts { query.condition, query.order };
    for (const QVariant &value : query.values)
        parts << QString::number(value.typeId()) + u':' + value.toString();
    return parts.join(QChar(0x1f));
}

void logPendingError(const StoreError &error)
{
    qCWarning(lcStore).noquote() << "Could not keep a change pending:" << error.description;
}

} // namespace

HostStore::HostStore(QString path, StoreAccess access)
    : m_path(std::move(path))
    , m_access(access)
    , m_nextNewId(firstNewId)
{
}

HostStore::~HostStore()
{
    m_pages.clear();
    // Handles may outlive the store; their records must stop calling back into it.
    for (const auto &weak : std::as_const(m_records)) {
        if (const auto record = weak.lock())
            record->store = nullptr;
    }
}

std::optional<StoreError> HostStore::load()
{
    if (m_connection)
        return std::nullopt;
    auto opened = m_access == StoreAccess::ReadOnly ? openHostStoreFileForReading(m_path, m_busyTimeoutMs)
                                                    : openHostStoreFile(m_path, m_busyTimeoutMs);
    if (opened.error)
        return opened.error;
    m_connection = std::move(opened.value);
    if (auto error = createPendingTables()) {
        m_connection.reset();
        return error;
    }
    return std::nullopt;
}

std::optional<StoreError> HostStore::createPendingTables()
{
    for (const QString &statement : pendingTables) {
        if (auto error = m_connection->run(statement))
            return error;
    }
    return std::nullopt;
}

void HostStore::setBusyTimeout(int milliseconds)
{
    m_busyTimeoutMs = milliseconds;
    // Pragmas take no bound parameters; the number is this program's own.
    if (m_connection)
        m_connection->run(u"PRAGMA busy_timeout = "_qs + QString::number(milliseconds));
}

std::optional<StoreError> HostStore::storeMissing() const
{
    if (m_connection)
        return std::nullopt;
    return StoreError { u"The store is not open"_qs, { { u"storeFile"_qs, m_path } } };
}

bool HostStore::hasChanges()
{
    return m_connection && m_connection->value(anyPendingSql).value.toBool();
}

QString HostStore::source()
{
    // Without anything pending the stored table is the whole answer, and its indexes serve
    // every list directly.
    return hasChanges() ? pendingView : storedTable;
}

std::shared_ptr<HostRecord> HostStore::recordWithId(qint64 id)
{
    std::weak_ptr<HostRecord> &slot = m_records[id];
    if (auto known = slot.lock())
        return known;
    // A record leaves the registry with its last handle.
    auto record = std::shared_ptr<HostRecord>(new HostRecord, [](HostRecord *unused) {
        if (unused->store)
            unused->store->forget(unused->id);
        delete unused;
    });
    record->store = this;
    record->id = id;
    slot = record;
    return record;
}

CheckedHost HostStore::handleFor(const QSqlQuery &row)
{
    auto record = recordWithId(row.value(0).toLongLong());
    // What the file holds now, pending changes included.
    record->values = HostValues::fromRow(row);
    return CheckedHost(std::move(record));
}

void HostStore::forget(qint64 id)
{
    const auto it = m_records.constFind(id);
    if (it != m_records.cend() && it->expired())
        m_records.erase(it);
}

StoreResult<QList<CheckedHost>> HostStore::select(const QString &sql, const QVariantList &values)
{
    StoreResult<QList<CheckedHost>> result;
    result.error
        = m_connection->run(sql, values, [&](const QSqlQuery &row) { result.value << handleFor(row); });
    if (result.error)
        result.value.clear();
    return result;
}

StoreResult<QList<CheckedHost>> HostStore::fetch(const HostQuery &query)
{
    if (auto missing = storeMissing())
        return { {}, missing };
    return select(u"SELECT "_qs + rowColumns + u" FROM "_qs + source() + u" WHERE "_qs + query.condition
            + u" ORDER BY "_qs + query.order,
        query.values);
}

StoreResult<qsizetype> HostStore::count(const HostQuery &query)
{
    if (auto missing = storeMissing())
        return { 0, missing };
    const auto counted = hasChanges()
        ? countWithPending(query)
        : m_connection->value(
            u"SELECT COUNT(*) FROM "_qs + storedTable + u" WHERE "_qs + query.condition, query.values);
    return { counted.value.toLongLong(), counted.error };
}

StoreResult<QVariant> HostStore::countWithPending(const HostQuery &query)
{
    // The stored rows that match, less the stored ones that have a pending row, plus the
    // pending rows that match: each term a count on an index, where a count of the view
    // would read every row.
    const QString condition = u" AND ("_qs + query.condition + u')';
    return m_connection->value(u"SELECT (SELECT COUNT(*) FROM "_qs + storedTable + u" WHERE 1"_qs + condition
            + u") - (SELECT COUNT(*) FROM "_qs + storedTable
            + u" WHERE \"id\" IN (SELECT \"id\" FROM temp.\"PendingHost\")"_qs + condition
            + u") + (SELECT COUNT(*) FROM temp.\"PendingHost\" WHERE \"deleted\" = 0"_qs + condition + u')',
        query.values + query.values + query.values);
}

StoreResult<qint64> HostStore::dataVersion()
{
    const auto version = m_connection->value(u"PRAGMA data_version"_qs);
    return { version.value.toLongLong(), version.error };
}

StoreResult<CheckedHost> HostStore::hostAt(const HostQuery &query, qsizetype position)
{
    if (auto missing = storeMissing())
        return { {}, missing };
    if (position < 0)
        return {};
    // Another connection's commit moves the data version; the pages go with it.
    const auto version = dataVersion();
    if (version.error)
        return { {}, version.error };
    const QString key = pageKey(query);
    const auto kept = m_pages.constFind(key);
    if (kept != m_pages.cend() && kept->generation == m_generation && kept->dataVersion == version.value
        && position >= kept->start && position < kept->start + pageSize)
        return { kept->hosts.value(position - kept->start), std::nullopt };

    const qsizetype start = position - position % pageSize;
    auto page = select(u"SELECT "_qs + rowColumns + u" FROM "_qs + source() + u" WHERE "_qs + query.condition
            + u" ORDER BY "_qs + query.order + u" LIMIT ? OFFSET ?"_qs,
        query.values + QVariantList { pageSize, start });
    if (page.error)
        return { {}, page.error };
    if (m_pages.size() >= maximumPages && !m_pages.contains(key))
        m_pages.clear();
    const CheckedHost host = page.value.value(position - start);
    m_pages.insert(key, { m_generation, version.value, start, std::move(page.value) });
    return { host, std::nullopt };
}

StoreResult<CheckedHost> HostStore::insertHost(const HostValues &values)
{
    if (auto missing = storeMissing())
        return { {}, missing };
    const HostValues normalised = values.normalised();
    QVariantList row { m_nextNewId };
    for (const HostColumn column : allColumns)
        row << normalised.sqlValue(column);
    if (auto error = m_connection->run(insertPendingSql, row))
        return { {}, error };
    ++m_generation;
    auto record = recordWithId(m_nextNewId++);
    record->values = normalised;
    return { CheckedHost(std::move(record)), std::nullopt };
}

bool HostStore::updatePending(HostRecord &record, const QString &sql, const QVariantList &values)
{
    auto error = m_connection->run(copyToPendingSql, { record.id });
    if (!error)
        error = m_connection->run(sql, values);
    if (error) {
        logPendingError(*error);
        return false;
    }
    ++m_generation;
    // Neither pending nor stored: another process deleted it, and a change must not revive it.
    if (m_connection->changedRows() == 0) {
        record.deleted = true;
        return false;
    }
    return true;
}

void HostStore::change(HostRecord &record, const HostValues &changed)
{
    if (record.deleted)
        return;
    const HostValues normalised = changed.normalised();
    ColumnSet columns = 0;
    QVariantList values;
    for (qsizetype i = 0; i < qsizetype(std::size(allColumns)); ++i) {
        const QVariant value = normalised.sqlValue(allColumns[i]);
        if (value != record.values.sqlValue(allColumns[i])) {
            columns |= 1 << i;
            values << value;
        }
    }
    if (columns == 0)
        return;
    values << record.id;
    if ((record.id < firstNewId && copyChangedToPending(madeOnce<copyChangedToPendingSql>(columns), values))
        || updatePending(record, madeOnce<updatePendingSql>(columns), values))
        record.values = normalised;
}

// The common change in one statement. False when the stored row is gone, or on an error,
// which the two-statement way then meets and reports.
bool HostStore::copyChangedToPending(const QString &sql, const QVariantList &values)
{
    if (m_connection->run(sql, values) || m_connection->changedRows() == 0)
        return false;
    ++m_generation;
    return true;
}

void HostStore::deleteHost(const CheckedHost &host)
{
    HostRecord *record = host.m_record.get();
    if (!record || record->store != this || record->deleted)
        return;
    if (record->id >= firstNewId) {
        // Never saved: it leaves nothing behind.
        if (const auto error = m_connection->run(dropNewSql, { record->id })) {
            logPendingError(*error);
            return;
        }
        ++m_generation;
        record->deleted = true;
        return;
    }
    if (updatePending(*record, deletePendingSql, { record->id }))
        record->deleted = true;
}

std::optional<StoreError> HostStore::save()
{
    if (!hasChanges())
        return std::nullopt;
    if (auto error = m_connection->run(u"BEGIN IMMEDIATE"_qs))
        return error;
    QList<qint64> newIds;
    QList<qint64> vanishedIds;
    qint64 firstSavedId = 0;
    auto error = writePending(newIds, vanishedIds, firstSavedId);
    if (!error)
        error = m_connection->run(u"COMMIT"_qs);
    if (error) {
        // The pending table was emptied inside the transaction: it is back as it was.
        m_connection->run(u"ROLLBACK"_qs);
        return error;
    }
    acceptSaved(newIds, vanishedIds, firstSavedId);
    return std::nullopt;
}

std::optional<StoreError> HostStore::writePending(
    QList<qint64> &newIds, QList<qint64> &vanishedIds, qint64 &firstSavedId)
{
    const auto collect = [](QList<qint64> &ids) {
        return [&ids](const QSqlQuery &row) { ids << row.value(0).toLongLong(); };
    };
    if (auto error = m_connection->run(newIdsSql, {}, collect(newIds)))
        return error;
    if (auto error = m_connection->run(vanishedIdsSql, {}, collect(vanishedIds)))
        return error;
    for (const QString &statement : { saveDeletionsSql, saveChangesSql }) {
        if (auto error = m_connection->run(statement))
            return error;
    }
    if (!newIds.isEmpty()) {
        if (auto error = m_connection->run(saveInsertionsSql))
            return error;
        // Under the write lock, AUTOINCREMENT numbers the rows of one statement one after the
        // other, in the order they were inserted.
        const auto last = m_connection->value(u"SELECT last_insert_rowid()"_qs);
        if (last.error)
            return last.error;
        firstSavedId = last.value.toLongLong() - newIds.size() + 1;
    }
    return m_connection->run(clearPendingSql);
}

void HostStore::acceptSaved(
    const QList<qint64> &newIds, const QList<qint64> &vanishedIds, qint64 firstSavedId)
{
    ++m_generation;
    for (qsizetype i = 0; i < newIds.size(); ++i) {
        const std::weak_ptr<HostRecord> weak = m_records.take(newIds.at(i));
        if (const auto record = weak.lock()) {
            record->id = firstSavedId + i;
            m_records.insert(record->id, weak);
        }
    }
    // A changed record whose row someone else removed is gone; the change did not revive it.
    for (const qint64 id : vanishedIds) {
        if (const auto record = m_records.value(id).lock())
            record->deleted = true;
    }
}
