/*
 * Persists notification requests in one SQLite table, through a named Qt SQL connection that each
 * NotificationStore owns. A row is pending while delivered_at_ms is NULL, and delivered once that
 * column holds the delivery instant. fire_at_ms holds the due instant; both are milliseconds since
 * the epoch in UTC. Every write goes through writeInTransaction, which wraps the work in BEGIN
 * IMMEDIATE and COMMIT, and WriteTransaction's destructor rolls back whatever did not commit.
 * Reads select the same column list and rebuild each request with requestFromRow. The badge number
 * lives in a one-row table pinned to id 1.
 */
#include <platform/NotificationStore.h>

#include <platform/PlatformLogging.h>
#include <platform/SqliteForReading.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace {

// The store's own connection may hold the write lock for the length of one save.
constexpr QLatin1StringView connectOptions { "QSQLITE_BUSY_TIMEOUT=5000" };

constexpr QLatin1StringView soundDefault { "default" };
constexpr QLatin1StringView soundNone { "none" };

// requestFromRow and its callers read by position, so this order fixes the indices: 0 identifier
// to 5 interval_ms, 6 fire_at_ms, 7 delivered_at_ms and 8 user_info.
constexpr QLatin1StringView requestColumns {
    "identifier, title, body, sound, badge, interval_ms, fire_at_ms, delivered_at_ms, user_info"
};

QString soundText(NotificationSound sound)
{
    return sound == NotificationSound::Default ? QString(soundDefault) : QString(soundNone);
}

// Any text other than "default", including unknown text found in the file, reads as None.
NotificationSound soundFromText(const QString &text)
{
    return text == soundDefault ? NotificationSound::Default : NotificationSound::None;
}

QDateTime instantFromMs(const QVariant &ms)
{
    // Qt::UTC makes the same millisecond count map to the same instant whatever the local time
    // zone.
    return QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

QVariant optionalBadge(const std::optional<int> &badge)
{
    // A null int QVariant binds as SQL NULL, so "no badge" reads back as a null column, not as 0.
    return badge ? QVariant(*badge) : QVariant(QMetaType::fromType<int>());
}

// Logs the failing statement and returns false. Callers chain these calls with &&, so the first
// failure stops the chain.
bool execLogged(QSqlQuery &query)
{
    if (query.exec())
        return true;
    qCWarning(lcPlatform) << "notification store:" << query.lastError().text() << "in" << query.lastQuery();
    return false;
}

bool execStatement(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    qCWarning(lcPlatform) << "notification store:" << query.lastError().text() << "in" << sql;
    return false;
}

// A failed prepare is only logged here; the query is still returned, and its failure surfaces
// again when the caller executes it.
QSqlQuery prepared(const QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        qCWarning(lcPlatform) << "notification store:" << query.lastError().text() << "in" << sql;
    return query;
}

QSqlQuery selectRequests(const QSqlDatabase &db, QLatin1StringView condition)
{
    // `condition` is pasted into the SQL text, so only fixed text from this file is passed in;
    // values travel as bound parameters.
    return prepared(
        db, u"SELECT "_qs + requestColumns + u" FROM notification_requests WHERE "_qs + condition);
}

NotificationRequest requestFromRow(const QSqlQuery &row)
{
    NotificationRequest request;
    request.identifier = row.value(0).toString();
    request.content.title = row.value(1).toString();
    request.content.body = row.value(2).toString();
    request.content.sound = soundFromText(row.value(3).toString());
    // A NULL badge stays nullopt, while a stored 0 becomes badge 0, which sets the badge to zero
    // on delivery.
    if (!row.value(4).isNull())
        request.content.badge = row.value(4).toInt();
    // The instants are not part of the request; callers read columns 6 and 7 themselves.
    request.trigger.timeInterval = std::chrono::milliseconds(row.value(5).toLongLong());
    request.content.userInfo = row.value(8).toString();
    return request;
}

enum class RequestState { Pending, Delivered };

// Deletes the requests of one identifier in that state, prepared once for many.
class RequestDeletion
{
public:
    RequestDeletion(const QSqlDatabase &db, RequestState state)
        : m_query(prepared(db,
            state == RequestState::Pending
                ? u"DELETE FROM notification_requests WHERE delivered_at_ms IS NULL AND identifier = :identifier"_qs
                : u"DELETE FROM notification_requests WHERE delivered_at_ms IS NOT NULL AND identifier = :identifier"_qs))
    {
    }

    // Rebinds the one prepared statement for each identifier. Through std::ref in std::all_of, a
    // single instance serves every identifier instead of a copy per call.
    bool operator()(const QString &identifier)
    {
        m_query.bindValue(u":identifier"_qs, identifier);
        return execLogged(m_query);
    }

private:
    QSqlQuery m_query;
};

// Files written before requests kept their user info lack the column; their requests read
// with none.
bool addUserInfoColumn(const QSqlDatabase &db)
{
    QSqlQuery columns(db);
    if (!columns.exec(
            u"SELECT 1 FROM pragma_table_info('notification_requests') WHERE name = 'user_info'"_qs))
        return false;
    if (columns.next())
        return true;
    // The column is added only when it is missing, so reopening a file does not fail on a
    // duplicate column.
    return execStatement(db, u"ALTER TABLE notification_requests ADD COLUMN user_info TEXT"_qs);
}

QList<PendingNotification> pendingFrom(QSqlQuery &query)
{
    QList<PendingNotification> requests;
    if (!execLogged(query))
        return requests;
    while (query.next())
        requests.append({ requestFromRow(query), instantFromMs(query.value(6)) });
    return requests;
}

// BEGIN IMMEDIATE takes the write lock up front: a read-then-write transaction started with
// a plain BEGIN fails at once, without waiting, when another connection wrote in between.
class WriteTransaction
{
public:
    explicit WriteTransaction(const QSqlDatabase &db)
        : m_db(db)
        , m_begun(execStatement(db, u"BEGIN IMMEDIATE"_qs))
    {
    }
    // Rolls back when the work returned false or COMMIT failed. When BEGIN failed there is nothing
    // to roll back.
    ~WriteTransaction()
    {
        if (m_begun && !m_committed)
            execStatement(m_db, u"ROLLBACK"_qs);
    }
    bool begun() const { return m_begun; }
    bool commit()
    {
        m_committed = execStatement(m_db, u"COMMIT"_qs);
        return m_committed;
    }

private:
    QSqlDatabase m_db;
    bool m_begun = false;
    bool m_committed = false;
};

} // namespace

NotificationStore::NotificationStore(const QString &filePath, Access access)
    : m_connectionName(u"kestrave-notifications-%1"_qs.arg(reinterpret_cast<quintptr>(this), 0, 16))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, m_connectionName);
    if (access == Access::ReadOnly) {
        // The read-only path returns before createTables. If the tables are absent, each read
        // fails, is logged and returns empty.
        const auto error = openSqliteForReading(db, filePath, connectOptions);
        m_open = !error;
        if (error)
            qCWarning(lcPlatform) << "notification store: cannot read" << filePath << error->text();
        return;
    }
    // Makes the folder so that SQLite can create a new file on open.
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    db.setDatabaseName(filePath);
    db.setConnectOptions(connectOptions);
    if (!db.open()) {
        qCWarning(lcPlatform) << "notification store: cannot open" << filePath << db.lastError().text();
        return;
    }
    // The store counts as open only once its tables exist, so a failed schema step leaves every
    // later write refused.
    m_open = createTables();
}

NotificationStore::~NotificationStore()
{
    // Closes before removing. The handle from database() is a temporary that is already gone when
    // removeDatabase runs.
    database().close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase NotificationStore::database() const
{
    // false: never reopens a connection whose open failed, so queries on it fail and are logged.
    return QSqlDatabase::database(m_connectionName, false);
}

bool NotificationStore::createTables()
{
    const QSqlDatabase db = database();
    // Each statement uses IF NOT EXISTS, so all of them run safely on every open. The && chain
    // stops at the first failure. CHECK (id = 1) keeps the badge table to a single row.
    return execStatement(db,
               u"CREATE TABLE IF NOT EXISTS notification_requests ("
               "id INTEGER PRIMARY KEY, identifier TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, "
               "sound TEXT NOT NULL, badge INTEGER, interval_ms INTEGER NOT NULL, fire_at_ms INTEGER NOT "
               "NULL, "
               "delivered_at_ms INTEGER, user_info TEXT)"_qs)
        && addUserInfoColumn(db)
        // The next fire date and the requests of one identifier, without reading every request.
        && execStatement(db,
            u"CREATE INDEX IF NOT EXISTS notification_requests_due "
            "ON notification_requests (delivered_at_ms, fire_at_ms)"_qs)
        && execStatement(db,
            u"CREATE INDEX IF NOT EXISTS notification_requests_identifier "
            "ON notification_requests (identifier)"_qs)
        && execStatement(db,
            u"CREATE TABLE IF NOT EXISTS notification_badge ("
            "id INTEGER PRIMARY KEY CHECK (id = 1), number INTEGER NOT NULL)"_qs);
}

template<typename Work> bool NotificationStore::writeInTransaction(Work work)
{
    if (!m_open)
        return false;
    const QSqlDatabase db = database();
    WriteTransaction transaction(db);
    // BEGIN must succeed before the work runs. If the work returns false, the commit is skipped
    // and the destructor rolls back.
    return transaction.begun() && work(db) && transaction.commit();
}

bool NotificationStore::replacePending(
    const QStringList &removedIdentifiers, const QList<PendingNotification> &added)
{
    return writeInTransaction([&](const QSqlDatabase &db) {
        QSqlQuery insert = prepared(db,
            u"INSERT INTO notification_requests (identifier, title, body, sound, badge, interval_ms, "
            u"fire_at_ms, user_info) "
            "VALUES (:identifier, :title, :body, :sound, :badge, :interval, :fireAt, :userInfo)"_qs);
        RequestDeletion deletePending(db, RequestState::Pending);
        const auto add = [&](const PendingNotification &pending) {
            const NotificationRequest &request = pending.request;
            insert.bindValue(u":identifier"_qs, request.identifier);
            insert.bindValue(u":title"_qs, request.content.title);
            insert.bindValue(u":body"_qs, request.content.body);
            insert.bindValue(u":sound"_qs, soundText(request.content.sound));
            insert.bindValue(u":badge"_qs, optionalBadge(request.content.badge));
            insert.bindValue(u":interval"_qs, qint64(request.trigger.timeInterval.count()));
            insert.bindValue(u":fireAt"_qs, pending.fireDate.toMSecsSinceEpoch());
            insert.bindValue(u":userInfo"_qs, request.content.userInfo);
            // Deleting the pending rows of the identifier before inserting turns every add into a
            // replace. For example, adding "a" twice in one batch leaves only the second.
            // Delivered rows with that identifier stay.
            return deletePending(request.identifier) && execLogged(insert);
        };
        // Removals run before adds, so an identifier both removed and added ends up pending with
        // the new request. all_of stops at the first failure, which fails the transaction.
        return std::all_of(removedIdentifiers.cbegin(), removedIdentifiers.cend(), std::ref(deletePending))
            && std::all_of(added.cbegin(), added.cend(), add);
    });
}

QList<PendingNotification> NotificationStore::pending() const
{
    if (!m_open)
        return {};
    QSqlQuery query
        = selectRequests(database(), QLatin1StringView("delivered_at_ms IS NULL ORDER BY fire_at_ms, id"));
    return pendingFrom(query);
}

QList<DeliveredNotification> NotificationStore::delivered() const
{
    QList<DeliveredNotification> notifications;
    if (!m_open)
        return notifications;
    QSqlQuery query = selectRequests(
        database(), QLatin1StringView("delivered_at_ms IS NOT NULL ORDER BY delivered_at_ms DESC, id DESC"));
    if (!execLogged(query))
        return notifications;
    while (query.next())
        notifications.append(
            { requestFromRow(query), instantFromMs(query.value(7)), instantFromMs(query.value(6)) });
    return notifications;
}

std::optional<PendingNotification> NotificationStore::pending(const QString &identifier) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery query = selectRequests(
        database(), QLatin1StringView("delivered_at_ms IS NULL AND identifier = :identifier ORDER BY id"));
    query.bindValue(u":identifier"_qs, identifier);
    const QList<PendingNotification> found = pendingFrom(query);
    // Because each add replaces, at most one row normally matches; ORDER BY id makes the earliest
    // inserted win otherwise.
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<DeliveredNotification> NotificationStore::lastDelivered(const QString &identifier) const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery query = selectRequests(database(),
        QLatin1StringView("delivered_at_ms IS NOT NULL AND identifier = :identifier ORDER BY delivered_at_ms "
                          "DESC, id DESC"));
    query.bindValue(u":identifier"_qs, identifier);
    if (!execLogged(query) || !query.next())
        return std::nullopt;
    // The descending order puts the latest delivery in the first row.
    return DeliveredNotification { requestFromRow(query), instantFromMs(query.value(7)),
        instantFromMs(query.value(6)) };
}

std::optional<QDateTime> NotificationStore::nextFireDate() const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery query = prepared(
        database(), u"SELECT MIN(fire_at_ms) FROM notification_requests WHERE delivered_at_ms IS NULL"_qs);
    // MIN over no rows still returns one row, holding NULL; hence the isNull test in addition to
    // next().
    if (!execLogged(query) || !query.next() || query.value(0).isNull())
        return std::nullopt;
    return instantFromMs(query.value(0));
}

QList<PendingNotification> NotificationStore::takeDue(const QDateTime &now)
{
    QList<PendingNotification> due;
    // The select and the update share one immediate transaction, so no other connection can take
    // the same requests in between.
    const bool taken = writeInTransaction([&](const QSqlDatabase &db) {
        QSqlQuery select = selectRequests(
            db, QLatin1StringView("delivered_at_ms IS NULL AND fire_at_ms <= :now ORDER BY fire_at_ms, id"));
        select.bindValue(u":now"_qs, now.toMSecsSinceEpoch());
        due = pendingFrom(select);
        QSqlQuery markDelivered = prepared(db,
            u"UPDATE notification_requests SET delivered_at_ms = :now "
            "WHERE delivered_at_ms IS NULL AND identifier = :identifier"_qs);
        markDelivered.bindValue(u":now"_qs, now.toMSecsSinceEpoch());
        // The desktop shows one notification per identifier; the delivered list follows it.
        RequestDeletion deleteDelivered(db, RequestState::Delivered);
        return std::all_of(due.cbegin(), due.cend(), [&](const PendingNotification &notification) {
            markDelivered.bindValue(u":identifier"_qs, notification.request.identifier);
            // Earlier delivered rows are deleted before marking; deleting after marking would also
            // remove the row just delivered.
            return deleteDelivered(notification.request.identifier) && execLogged(markDelivered);
        });
    });
    // When the transaction fails, the caller gets nothing to show while the rows stay pending.
    return taken ? due : QList<PendingNotification> {};
}

int NotificationStore::badgeNumber() const
{
    if (!m_open)
        return 0;
    QSqlQuery query = prepared(database(), u"SELECT number FROM notification_badge WHERE id = 1"_qs);
    // A badge never set has no row and reads as 0.
    if (!execLogged(query) || !query.next())
        return 0;
    return query.value(0).toInt();
}

bool NotificationStore::setBadgeNumber(int number)
{
    if (!m_open)
        return false;
    QSqlQuery query = prepared(database(),
        u"INSERT INTO notification_badge (id, number) VALUES (1, :number) "
        "ON CONFLICT (id) DO UPDATE SET number = excluded.number"_qs);
    query.bindValue(u":number"_qs, number);
    return execLogged(query);
}
