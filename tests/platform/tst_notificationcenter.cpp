/*
 * Tests NotificationCenter, which keeps pending requests, delivered notifications and a badge
 * number in an SQLite file. It delivers requests whose fire date has come, shows them through a
 * desktop notifications service over D-Bus, and publishes the badge as a launcher-entry update.
 * Each test gets a fresh temporary store, a clock the test moves by hand through m_now, and a fake
 * notifications service on a private session bus. Centres made without a bus argument get a
 * connection to a socket path that does not exist. A restart is modelled by destroying one centre
 * and making another on the same store path, and bus effects are checked by polling because they
 * arrive asynchronously.
 */
#include <platform/NotificationCenter.h>
#include <store/AppDelegate.h>
#include <store/HostDataModel.h>
#include <store/HostStore.h>
#include <store/SavedHostManager.h>
#include <tests/support/FakeNotificationsService.h>
#include <tests/support/PrivateSessionBus.h>
#include <tests/support/TestMain.h>

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace std::chrono_literals;

namespace {

// Body and info are derived from the identifier, so two calls with the same arguments compare
// equal. For example, request("a.test", 1h) gives title "Title", body "Body of a.test", the
// default sound, no badge and a one-hour interval trigger.
NotificationRequest request(const QString &identifier, std::chrono::milliseconds interval,
    std::optional<int> badge = std::nullopt, const QString &title = u"Title"_qs)
{
    return { identifier,
        { title, u"Body of "_qs + identifier, NotificationSound::Default, badge,
            u"info of "_qs + identifier },
        { interval } };
}

// Keeps the centre's order, so comparing these lists also checks ordering.
QStringList identifiers(const QList<PendingNotification> &pending)
{
    QStringList names;
    for (const PendingNotification &notification : pending)
        names << notification.request.identifier;
    return names;
}

QStringList identifiers(const QList<DeliveredNotification> &delivered)
{
    QStringList names;
    for (const DeliveredNotification &notification : delivered)
        names << notification.request.identifier;
    return names;
}

// Keeps the platform's log lines, so tests can wait for one that is written asynchronously.
class PlatformLogCapture
{
public:
    // s_lines is static because a Qt message handler is a plain function. It is cleared on
    // construction, so a capture sees only lines from its own lifetime. The previous handler is
    // restored on destruction but receives nothing while the capture is installed, and two live
    // captures would share one list.
    PlatformLogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&record); }
    ~PlatformLogCapture() { qInstallMessageHandler(m_previous); }
    bool contains(const QString &text) const { return s_lines.filter(text).size() > 0; }

private:
    static void record(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // Keeps only messages from the platform's logging category; every other message is
        // dropped.
        if (qstrcmp(context.category, "kestrave.platform") == 0)
            s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Receives the launcher-entry Update signal. The first argument is ignored, and the property maps
// are stored in arrival order.
class LauncherEntryObserver : public QObject
{
    Q_OBJECT

public:
    QList<QVariantMap> updates;

public Q_SLOTS:
    void update(const QString &, const QVariantMap &properties) { updates << properties; }
};

class TestNotificationCenter : public QObject
{
    Q_OBJECT

private:
    PrivateSessionBus m_bus;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_storePath;
    QDateTime m_now;
    std::unique_ptr<FakeNotificationsService> m_service;
    LauncherEntryObserver m_launcher;

    // Count and visibility of the latest launcher-entry update seen. Updates from one
    // connection arrive in order, so the last one seen is the latest sent.
    QVariantList lastPublishedCount() const
    {
        // value() with index -1 on an empty list returns an empty map, so before any update this
        // yields two invalid variants instead of failing.
        const QVariantMap update = m_launcher.updates.value(m_launcher.updates.size() - 1);
        return { update.value(u"count"_qs), update.value(u"count-visible"_qs) };
    }

    // Two named connections to the same private bus make the centre and the service side separate
    // peers, so calls and signals really cross the bus.
    QDBusConnection centreBus() const { return m_bus.connect(u"centre"_qs); }
    QDBusConnection serviceBus() const { return m_bus.connect(u"service"_qs); }

    std::unique_ptr<NotificationCenter> makeCentre(const QDBusConnection &bus)
    {
        // The clock lambda reads m_now on every call, so moving m_now moves the centre's time
        // without waiting.
        return std::make_unique<NotificationCenter>(
            m_storePath, [this] { return m_now; }, bus);
    }
    // Tests that are not about the desktop leave it out.
    std::unique_ptr<NotificationCenter> makeCentre() { return makeCentre(absentBus()); }
    // Connecting to a socket that does not exist gives a disconnected connection, which exercises
    // the centre's no-bus path.
    static QDBusConnection absentBus()
    {
        return QDBusConnection::connectToBus(u"unix:path=/nonexistent/kestrave-bus"_qs, u"absent"_qs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!m_bus.address().isEmpty(), qPrintable(m_bus.errorString()));
        // Empty service and path match Update signals from any sender. The subscription is made
        // once for the whole test case, and init clears what it collected.
        QVERIFY(serviceBus().connect(QString(), QString(), u"com.canonical.Unity.LauncherEntry"_qs,
            u"Update"_qs, &m_launcher, SLOT(update(QString, QVariantMap))));
    }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_storePath = m_folder->filePath(u"HostData.sqlite"_qs);
        // A fixed UTC start lets fire dates be computed exactly from the intervals.
        m_now = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);
        // Each test gets its own fake service; cleanup destroys it before the next init makes a
        // new one.
        m_service = std::make_unique<FakeNotificationsService>(serviceBus());
        QVERIFY(m_service->isRegistered());
        m_launcher.updates.clear();
    }

    void cleanup() { m_service.reset(); }

    void deliversDueRequestsThroughTheDesktopService()
    {
        auto centre = makeCentre(centreBus());
        QSignalSpy badgeChanges(centre.get(), &NotificationCenter::applicationIconBadgeNumberChanged);
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 1h, 4, u"SSL cert expires soon"_qs)));

        // One millisecond before the one-hour interval ends nothing is delivered. Adding that last
        // millisecond makes the request due, so delivery happens exactly at the fire date.
        m_now = m_now.addSecs(3600).addMSecs(-1);
        centre->deliverDueNotifications();
        QVERIFY(centre->deliveredNotifications().isEmpty());

        m_now = m_now.addMSecs(1);
        centre->deliverDueNotifications();
        QVERIFY(centre->pendingNotificationRequests().isEmpty());
        const QList<DeliveredNotification> delivered = centre->deliveredNotifications();
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered[0].request, request(u"a.test"_qs, 1h, 4, u"SSL cert expires soon"_qs));
        QCOMPARE(delivered[0].deliveryDate, m_now);
        // Delivering a request that carries a badge sets the application badge to that number, and
        // the change signal fires once.
        QCOMPARE(centre->applicationIconBadgeNumber(), 4);
        QCOMPARE(badgeChanges.size(), 1);

        QTRY_COMPARE(m_service->shown().size(), 1);
        const ShownNotification shown = m_service->shown().constFirst();
        QCOMPARE(shown.appName, u"Kestrave");
        QCOMPARE(shown.appIcon, u"kestrave");
        QCOMPARE(shown.summary, u"SSL cert expires soon");
        QCOMPARE(shown.body, u"Body of a.test");
        QCOMPARE(shown.hints.value(u"sound-name"_qs).toString(), u"message-new-instant");
        // The count is published as a qint64 and marked visible.
        QTRY_COMPARE(lastPublishedCount(), (QVariantList { qint64(4), true }));
    }

    void itsTimerDeliversWhileTheAppRuns()
    {
        // Uses the real clock, so delivery has to come from the centre's own timer after 200 ms,
        // with no call to deliverDueNotifications.
        NotificationCenter centre(
            m_storePath, [] { return QDateTime::currentDateTimeUtc(); }, centreBus());
        QVERIFY(centre.addNotificationRequest(request(u"a.test"_qs, 200ms)));
        QVERIFY(centre.deliveredNotifications().isEmpty());
        QTRY_COMPARE(m_service->shown().size(), 1);
        QCOMPARE(identifiers(centre.deliveredNotifications()), QStringList { u"a.test"_qs });
    }

    void requestsThatFellDueWhileClosedAreDeliveredAtStart()
    {
        // The temporary centre only stores the request and is destroyed at the end of the
        // statement. The next centre, made three days later with a bus, delivers the overdue
        // request at start.
        makeCentre()->addNotificationRequest(request(u"a.test"_qs, 1h, 2));
        m_now = m_now.addDays(3);
        auto centre = makeCentre(centreBus());
        QTRY_COMPARE(m_service->shown().size(), 1);
        QCOMPARE(identifiers(centre->deliveredNotifications()), QStringList { u"a.test"_qs });
        QCOMPARE(centre->applicationIconBadgeNumber(), 2);
    }

    void pendingRequestsAndTheBadgeSurviveARestart()
    {
        QList<PendingNotification> before;
        {
            auto centre = makeCentre();
            QVERIFY(centre->addNotificationRequest(request(u"b.test"_qs, 48h)));
            QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 24h, 7)));
            centre->setApplicationIconBadgeNumber(3);
            before = centre->pendingNotificationRequests();
        }
        auto centre = makeCentre();
        const QList<PendingNotification> after = centre->pendingNotificationRequests();
        // Pending requests are ordered by fire date, not by insertion: a.test (24h) comes before
        // b.test (48h) although it was added second.
        QCOMPARE(identifiers(after), (QStringList { u"a.test"_qs, u"b.test"_qs }));
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].request, before[i].request);
            QCOMPARE(after[i].fireDate, before[i].fireDate);
        }
        // Fire date = clock at the time of adding + interval, so 24h gives m_now.addDays(1).
        QCOMPARE(after[0].fireDate, m_now.addDays(1));
        QCOMPARE(centre->applicationIconBadgeNumber(), 3);
    }

    void addingReplacesThePendingRequestWithTheSameIdentifier()
    {
        auto centre = makeCentre();
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 240h)));
        QVERIFY(centre->addNotificationRequest(request(u"b.test"_qs, 24h)));
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 48h, 1, u"second"_qs)));
        const QList<PendingNotification> pending = centre->pendingNotificationRequests();
        // Re-adding a.test replaces its entry and computes the fire date again from the current
        // clock. Its new 48h date is later than b.test's 24h date, so a.test moves behind it.
        QCOMPARE(identifiers(pending), (QStringList { u"b.test"_qs, u"a.test"_qs }));
        QCOMPARE(pending[1].request, request(u"a.test"_qs, 48h, 1, u"second"_qs));
        QCOMPARE(pending[1].fireDate, m_now.addDays(2));
    }

    void removingPendingRequestsLeavesDeliveredOnes()
    {
        auto centre = makeCentre();
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 1h)));
        m_now = m_now.addSecs(3600);
        centre->deliverDueNotifications();
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 24h)));
        QVERIFY(centre->addNotificationRequest(request(u"b.test"_qs, 24h)));

        // Identifiers that are not scheduled are ignored. Removal affects only pending requests,
        // so the delivered a.test stays while the pending a.test goes.
        centre->removePendingNotificationRequests({ u"a.test"_qs, u"not.scheduled"_qs });
        QCOMPARE(identifiers(centre->pendingNotificationRequests()), QStringList { u"b.test"_qs });
        QCOMPARE(identifiers(centre->deliveredNotifications()), QStringList { u"a.test"_qs });
    }

    void theDeliveredListKeepsTheLatestPerIdentifier()
    {
        auto centre = makeCentre();
        // The same identifier is delivered twice with different titles; the delivered list must
        // keep only the second.
        for (const QString &title : { u"first"_qs, u"second"_qs }) {
            QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 1h, std::nullopt, title)));
            m_now = m_now.addSecs(3600);
            centre->deliverDueNotifications();
        }
        const QList<DeliveredNotification> delivered = centre->deliveredNotifications();
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered[0].request.content.title, u"second");
    }

    void refusesRequestsItCannotSchedule_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<qint64>("intervalMs");
        // The refused cases: an empty identifier, a zero interval and a negative interval. Each
        // must log a warning and store nothing.
        QTest::addRow("empty identifier") << QString() << qint64(1000);
        QTest::addRow("zero interval") << u"a.test"_qs << qint64(0);
        QTest::addRow("negative interval") << u"a.test"_qs << qint64(-1000);
    }

    void refusesRequestsItCannotSchedule()
    {
        QFETCH(QString, identifier);
        QFETCH(qint64, intervalMs);
        auto centre = makeCentre();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"notification request refused"_qs));
        QVERIFY(!centre->addNotificationRequest(request(identifier, std::chrono::milliseconds(intervalMs))));
        QVERIFY(centre->pendingNotificationRequests().isEmpty());
    }

    void badgeNumberChangesAreSignalledPublishedAndKept()
    {
        {
            auto centre = makeCentre(centreBus());
            QSignalSpy changes(centre.get(), &NotificationCenter::applicationIconBadgeNumberChanged);
            centre->setApplicationIconBadgeNumber(5);
            // Setting the same value again emits nothing, and -2 is clamped to 0 with the count
            // hidden. So the values 5, 0 and 6 give three signals, the second carrying 0.
            centre->setApplicationIconBadgeNumber(5);
            QTRY_COMPARE(lastPublishedCount(), (QVariantList { qint64(5), true }));
            centre->setApplicationIconBadgeNumber(-2);
            QCOMPARE(centre->applicationIconBadgeNumber(), 0);
            QTRY_COMPARE(lastPublishedCount(), (QVariantList { qint64(0), false }));
            centre->setApplicationIconBadgeNumber(6);
            QCOMPARE(changes.size(), 3);
            QCOMPARE(changes.at(1).at(0).toInt(), 0);
        }
        // A new centre on the same store reads back the last badge, so the badge is persisted.
        QCOMPARE(makeCentre()->applicationIconBadgeNumber(), 6);
    }

    void withoutBusOrServiceDeliveryIsLogged_data()
    {
        QTest::addColumn<bool>("busConnected");
        QTest::addRow("no session bus") << false;
        QTest::addRow("no notification service") << true;
    }

    void withoutBusOrServiceDeliveryIsLogged()
    {
        QFETCH(bool, busConnected);
        // With the fake service gone, the connected row has a bus but no notifications service on
        // it.
        m_service.reset();
        const QDBusConnection bus = busConnected ? centreBus() : absentBus();
        QCOMPARE(bus.isConnected(), busConnected);
        PlatformLogCapture log;
        auto centre = makeCentre(bus);
        QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 1h, 1, u"SSL cert expires soon"_qs)));
        m_now = m_now.addSecs(3600);
        centre->deliverDueNotifications();
        QCOMPARE(identifiers(centre->deliveredNotifications()), QStringList { u"a.test"_qs });
        QCOMPARE(centre->applicationIconBadgeNumber(), 1);
        // Delivery is still recorded and the badge still set; the notification text is written to
        // the platform log instead of being shown.
        QTRY_VERIFY(log.contains(u"not shown on the desktop): SSL cert expires soon - Body of a.test"_qs));
    }

    void leavesTheRestOfTheStoreFileAlone()
    {
        {
            // A separate "owner" connection creates an unrelated table and sets user_version
            // before the centre ever opens the file.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_qs, u"owner"_qs);
            db.setDatabaseName(m_storePath);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(u"CREATE TABLE hosts (name TEXT)"_qs));
            QVERIFY(query.exec(u"INSERT INTO hosts VALUES ('a.test')"_qs));
            QVERIFY(query.exec(u"PRAGMA user_version = 7"_qs));
        }
        {
            auto centre = makeCentre();
            QVERIFY(centre->addNotificationRequest(request(u"a.test"_qs, 1h)));
            centre->setApplicationIconBadgeNumber(2);
        }
        {
            QSqlQuery query(QSqlDatabase::database(u"owner"_qs));
            QVERIFY(query.exec(u"PRAGMA user_version"_qs) && query.next());
            // The centre left both user_version and the hosts row untouched.
            QCOMPARE(query.value(0).toInt(), 7);
            QVERIFY(query.exec(u"SELECT name FROM hosts"_qs) && query.next());
            QCOMPARE(query.value(0).toString(), u"a.test");
            QVERIFY(!query.next());
        }
        // Called after the scopes above have ended, so no QSqlDatabase or QSqlQuery object still
        // uses the connection.
        QSqlDatabase::removeDatabase(u"owner"_qs);
    }

    void sharesTheFileWithTheHostStore()
    {
        // Points the centre at the host store's own file, so both write to one SQLite file.
        m_storePath = storeFilePath(HostData::containerName);
        QVERIFY(makeCentre()->addNotificationRequest(request(u"a.test"_qs, 1h)));
        {
            // The callback fails the test if the host store reports an error.
            AppDelegate delegate([](int, const QString &) { QFAIL("the host store did not open"); });
            SavedHostManager manager(delegate);
            manager.saveCheck(u"a.test"_qs, u"2025-06-01 00:00:00Z"_qs, m_now, true, true, true);
            QCOMPARE(manager.fetchMonitoredHosts().size(), 1);
        }
        auto centre = makeCentre();
        QCOMPARE(identifiers(centre->pendingNotificationRequests()), QStringList { u"a.test"_qs });
        m_now = m_now.addSecs(3600);
        centre->deliverDueNotifications();
        QCOMPARE(identifiers(centre->deliveredNotifications()), QStringList { u"a.test"_qs });
    }

    void aStoreThatCannotBeOpenedRefusesWrites()
    {
        m_storePath = m_folder->path(); // a folder, not a database file
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"notification store"_qs));
        auto centre = makeCentre();
        // With the store unopenable, adding a request is refused and nothing is listed as pending.
        QVERIFY(!centre->addNotificationRequest(request(u"a.test"_qs, 1h)));
        QVERIFY(centre->pendingNotificationRequests().isEmpty());
        centre->setApplicationIconBadgeNumber(2);
        // The badge is still kept in memory even though it cannot be saved.
        QCOMPARE(centre->applicationIconBadgeNumber(), 2);
    }
};

KESTRAVE_TEST_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"
